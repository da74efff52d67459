// Zorvan. Licensed under the BSD 2-Clause licence.
// mc.cpp: luma and chroma interpolation, averaging, weighted prediction, block copy, border expansion
#include "common/mc.h"

#include <string.h>

#if ZORVAN_HAVE_X86
#include "common/cpu.h"
#include "common/x86/mc_x86.h"
#endif

namespace QuelCommon {

// A = (8 - dx)(8 - dy), B = dx(8 - dy), C = (8 - dx)dy, D = dx dy for index dy * 8 + dx (8.4.2.2.2).
const uint8_t g_kuiABCD[64][4] = {
    {64, 0, 0, 0}, {56, 8, 0, 0}, {48, 16, 0, 0}, {40, 24, 0, 0}, {32, 32, 0, 0}, {24, 40, 0, 0}, {16, 48, 0, 0}, {8, 56, 0, 0},
    {56, 0, 8, 0}, {49, 7, 7, 1}, {42, 14, 6, 2}, {35, 21, 5, 3}, {28, 28, 4, 4}, {21, 35, 3, 5}, {14, 42, 2, 6}, {7, 49, 1, 7},
    {48, 0, 16, 0}, {42, 6, 14, 2}, {36, 12, 12, 4}, {30, 18, 10, 6}, {24, 24, 8, 8}, {18, 30, 6, 10}, {12, 36, 4, 12}, {6, 42, 2, 14},
    {40, 0, 24, 0}, {35, 5, 21, 3}, {30, 10, 18, 6}, {25, 15, 15, 9}, {20, 20, 12, 12}, {15, 25, 9, 15}, {10, 30, 6, 18}, {5, 35, 3, 21},
    {32, 0, 32, 0}, {28, 4, 28, 4}, {24, 8, 24, 8}, {20, 12, 20, 12}, {16, 16, 16, 16}, {12, 20, 12, 20}, {8, 24, 8, 24}, {4, 28, 4, 28},
    {24, 0, 40, 0}, {21, 3, 35, 5}, {18, 6, 30, 10}, {15, 9, 25, 15}, {12, 12, 20, 20}, {9, 15, 15, 25}, {6, 18, 10, 30}, {3, 21, 5, 35},
    {16, 0, 48, 0}, {14, 2, 42, 6}, {12, 4, 36, 12}, {10, 6, 30, 18}, {8, 8, 24, 24}, {6, 10, 18, 30}, {4, 12, 12, 36}, {2, 14, 6, 42},
    {8, 0, 56, 0}, {7, 1, 49, 7}, {6, 2, 42, 14}, {5, 3, 35, 21}, {4, 4, 28, 28}, {3, 5, 21, 35}, {2, 6, 14, 42}, {1, 7, 7, 49},
};

namespace {

// Clamps before narrowing, because a direct cast would wrap: 300 would become 44 instead of 255,
// and -12 would become 244 instead of 0.
inline uint8_t Clip1(int32_t iValue) {
  return static_cast<uint8_t>(iValue < 0 ? 0 : (iValue > 255 ? 255 : iValue));
}

// Unrounded six-tap sum E - 5F + 20G + 20H - 5I + J around the half position after p[0].
inline int32_t Tap6(const uint8_t* p, int32_t iStep) {
  // iStep is 1 for a row and the stride for a column. The taps sum to 32, so a flat area of value
  // v gives 32v. For byte samples the sum lies in -2550..10710, which is why it stays signed and
  // is clipped later.
  return p[-2 * iStep] - 5 * p[-iStep] + 20 * p[0] + 20 * p[iStep] - 5 * p[2 * iStep] + p[3 * iStep];
}

// Adding 16 and shifting by 5 divides by the tap sum 32 with rounding. For the row 0, 0, 0, 255,
// 255, 255 the sum is 16 * 255 = 4080, and (4080 + 16) >> 5 = 128.
inline uint8_t HalfH(const uint8_t* p) { return Clip1((Tap6(p, 1) + 16) >> 5); }
inline uint8_t HalfV(const uint8_t* p, int32_t iStride) { return Clip1((Tap6(p, iStride) + 16) >> 5); }

// j: the vertical sums of columns -2 .. 3 kept unrounded, then the six taps across them.
inline uint8_t HalfC(const uint8_t* p, int32_t iStride) {
  // One vertical sum per tap of the horizontal pass, so each output depends on a 6 x 6 window:
  // rows and columns -2 .. 3 around p.
  const int32_t t0 = Tap6(p - 2, iStride), t1 = Tap6(p - 1, iStride), t2 = Tap6(p, iStride);
  const int32_t t3 = Tap6(p + 1, iStride), t4 = Tap6(p + 2, iStride), t5 = Tap6(p + 3, iStride);
  // Both passes scale by 32, hence the single rounding by 512 and the shift by 10. Rounding the
  // column sums first would change the result. The total can reach 475320, so it needs more than
  // 16 bits. On a flat area of 100 it is 102400, and (102400 + 512) >> 10 gives back 100.
  return Clip1((t0 - 5 * t1 + 20 * t2 + 20 * t3 - 5 * t4 + t5 + 512) >> 10);
}

// Halves round up, so 10 and 11 give 11. Two bytes average to at most 255, so no clip is needed.
inline uint8_t Avg(int32_t a, int32_t b) { return static_cast<uint8_t>((a + b + 1) >> 1); }

// The quarter positions of 8.4.2.2.1: each output is the rounded mean of two of G, b, h, j and
// their shifted copies (s = b one row down, m = h one column right).
#define ZORVAN_MC_QUARTER(name, expr)                                                                        \
  void name(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iWidth,     \
            int32_t iHeight) {                                                                               \
    for (int32_t y = 0; y < iHeight; y++, pSrc += iSrcStride, pDst += iDstStride) {                          \
      for (int32_t x = 0; x < iWidth; x++) {                                                                 \
        const uint8_t* p = pSrc + x;                                                                         \
        const int32_t s = iSrcStride;                                                                        \
        (void)s;                                                                                             \
        pDst[x] = (expr);                                                                                    \
      }                                                                                                      \
    }                                                                                                        \
  }

// The two digits are the x and y quarter offsets. An x digit of 3 takes the integer sample or h
// from the next column, and a y digit of 3 takes the integer sample or b from the next row.
// McHorVer31_c thus averages b of this row with h one column to the right. The half values are
// already rounded and clipped when they are averaged.
ZORVAN_MC_QUARTER(McHorVer10_c, Avg(p[0], HalfH(p)))
ZORVAN_MC_QUARTER(McHorVer30_c, Avg(p[1], HalfH(p)))
ZORVAN_MC_QUARTER(McHorVer01_c, Avg(p[0], HalfV(p, s)))
ZORVAN_MC_QUARTER(McHorVer03_c, Avg(p[s], HalfV(p, s)))
ZORVAN_MC_QUARTER(McHorVer11_c, Avg(HalfH(p), HalfV(p, s)))
ZORVAN_MC_QUARTER(McHorVer31_c, Avg(HalfH(p), HalfV(p + 1, s)))
ZORVAN_MC_QUARTER(McHorVer13_c, Avg(HalfH(p + s), HalfV(p, s)))
ZORVAN_MC_QUARTER(McHorVer33_c, Avg(HalfH(p + s), HalfV(p + 1, s)))
ZORVAN_MC_QUARTER(McHorVer21_c, Avg(HalfH(p), HalfC(p, s)))
ZORVAN_MC_QUARTER(McHorVer12_c, Avg(HalfV(p, s), HalfC(p, s)))
ZORVAN_MC_QUARTER(McHorVer32_c, Avg(HalfV(p + 1, s), HalfC(p, s)))
ZORVAN_MC_QUARTER(McHorVer23_c, Avg(HalfH(p + s), HalfC(p, s)))

#undef ZORVAN_MC_QUARTER

}  // namespace

// Filters along rows only, so it reads two columns left of the block and three right of it, but no
// extra rows.
void McHorVer20_c(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iWidth,
                  int32_t iHeight) {
  for (int32_t y = 0; y < iHeight; y++, pSrc += iSrcStride, pDst += iDstStride)
    for (int32_t x = 0; x < iWidth; x++) pDst[x] = HalfH(pSrc + x);
}

// The taps step by the source stride, so two rows above and three below the block must be
// readable, but no extra columns.
void McHorVer02_c(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iWidth,
                  int32_t iHeight) {
  for (int32_t y = 0; y < iHeight; y++, pSrc += iSrcStride, pDst += iDstStride)
    for (int32_t x = 0; x < iWidth; x++) pDst[x] = HalfV(pSrc + x, iSrcStride);
}

// Recomputes all six column sums for every sample. That costs time but needs no temporary buffer,
// so the block size is not limited by one.
void McHorVer22_c(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iWidth,
                  int32_t iHeight) {
  for (int32_t y = 0; y < iHeight; y++, pSrc += iSrcStride, pDst += iDstStride)
    for (int32_t x = 0; x < iWidth; x++) pDst[x] = HalfC(pSrc + x, iSrcStride);
}

// Copies iWidth bytes per row (16, 8, 4 and 2 are the sizes the codec uses).
void McCopy_c(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iWidth,
              int32_t iHeight) {
  // memcpy requires that source and destination rows do not overlap, and iWidth must not be
  // negative, since it is converted to an unsigned size.
  for (int32_t y = 0; y < iHeight; y++, pSrc += iSrcStride, pDst += iDstStride) memcpy(pDst, pSrc, iWidth);
}

// The first index is the x fraction and the second the y fraction, so McHorVerXY_c sits at [X][Y].
// Swapping the indices would still compile but would predict from the transposed position.
const PMcHalfFunc g_kpfnMcLumaFraction_c[4][4] = {
    {McCopy_c, McHorVer01_c, McHorVer02_c, McHorVer03_c},
    {McHorVer10_c, McHorVer11_c, McHorVer12_c, McHorVer13_c},
    {McHorVer20_c, McHorVer21_c, McHorVer22_c, McHorVer23_c},
    {McHorVer30_c, McHorVer31_c, McHorVer32_c, McHorVer33_c},
};

void McLuma_c(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iMvX, int32_t iMvY,
              int32_t iWidth, int32_t iHeight) {
  // The mask also suits negative vectors: -1 & 3 is 3, which pairs with the integer part -1 >> 2 =
  // -1, since 4 * -1 + 3 = -1. The caller has already moved pSrc by that integer part.
  g_kpfnMcLumaFraction_c[iMvX & 3][iMvY & 3](pSrc, iSrcStride, pDst, iDstStride, iWidth, iHeight);
}

void McChroma_c(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iMvX,
                int32_t iMvY, int32_t iWidth, int32_t iHeight) {
  const int32_t kiDx = iMvX & 7, kiDy = iMvY & 7;
  // The weights would be 64, 0, 0, 0 here and reproduce the source exactly. Copying gives the same
  // result without touching the extra column and row.
  if (kiDx == 0 && kiDy == 0) {
    McCopy_c(pSrc, iSrcStride, pDst, iDstStride, iWidth, iHeight);
    return;
  }
  // For kiDx = 2 and kiDy = 4 the index is 34, which holds 24, 8, 24, 8.
  const uint8_t* kpW = g_kuiABCD[kiDy * 8 + kiDx];
  for (int32_t y = 0; y < iHeight; y++, pSrc += iSrcStride, pDst += iDstStride) {
    // The row below and the column to the right are read even when their weights are 0, so both
    // must be readable whenever either fraction is non-zero.
    const uint8_t* pNext = pSrc + iSrcStride;
    // The weights sum to 64, so the result stays within 0..255 without a clip. With weights 24, 8,
    // 24, 8 and samples 10, 20 over 30, 40 the sum is 1440, and (1440 + 32) >> 6 = 23.
    for (int32_t x = 0; x < iWidth; x++)
      pDst[x] = static_cast<uint8_t>(
          (kpW[0] * pSrc[x] + kpW[1] * pSrc[x + 1] + kpW[2] * pNext[x] + kpW[3] * pNext[x + 1] + 32) >> 6);
  }
}

void PixelAvg_c(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrcA, int32_t iSrcAStride, const uint8_t* pSrcB,
                int32_t iSrcBStride, int32_t iWidth, int32_t iHeight) {
  // Each position is read before it is written and not read again, which is what lets pDst be the
  // same block as pSrcA.
  for (int32_t y = 0; y < iHeight; y++, pDst += iDstStride, pSrcA += iSrcAStride, pSrcB += iSrcBStride)
    for (int32_t x = 0; x < iWidth; x++) pDst[x] = Avg(pSrcA[x], pSrcB[x]);
}

namespace {

// A prediction kernel's output averaged into pDst, in tiles of at most 16 x 16 samples.
void PredictAndAverage(PMcLumaFunc pfnPredict, const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst,
                       int32_t iDstStride, int32_t iMvX, int32_t iMvY, int32_t iWidth, int32_t iHeight) {
  // pDst still holds the first prediction, so the second one has to go to a buffer of its own
  // before the two can be averaged. The tile's row pitch is 16 even for narrower blocks.
  uint8_t uiTile[16 * 16];
  for (int32_t y = 0; y < iHeight; y += 16) {
    // The last tile of a row or column takes the remainder: a width of 24 is handled as 16 and
    // then 8. Tiling does not alter the samples, because each one depends on its source
    // neighbourhood alone.
    const int32_t kiH = iHeight - y < 16 ? iHeight - y : 16;
    for (int32_t x = 0; x < iWidth; x += 16) {
      const int32_t kiW = iWidth - x < 16 ? iWidth - x : 16;
      uint8_t* pOut = pDst + y * iDstStride + x;
      // The vector is passed on unchanged for every tile: the kernels use its fraction, and the
      // tile's whole-sample offset is already in the source pointer.
      pfnPredict(pSrc + y * iSrcStride + x, iSrcStride, uiTile, 16, iMvX, iMvY, kiW, kiH);
      PixelAvg_c(pOut, iDstStride, pOut, iDstStride, uiTile, 16, kiW, kiH);
    }
  }
}

}  // namespace

void McLumaAvg_c(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iMvX,
                 int32_t iMvY, int32_t iWidth, int32_t iHeight) {
  PredictAndAverage(McLuma_c, pSrc, iSrcStride, pDst, iDstStride, iMvX, iMvY, iWidth, iHeight);
}

// Luma and chroma kernels share one function signature, so the same helper accepts McChroma_c. The
// masks for eighth samples are applied inside that kernel.
void McChromaAvg_c(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iMvX,
                   int32_t iMvY, int32_t iWidth, int32_t iHeight) {
  PredictAndAverage(McChroma_c, pSrc, iSrcStride, pDst, iDstStride, iMvX, iMvY, iWidth, iHeight);
}

void McChroma2_c(const uint8_t* pSrcU, const uint8_t* pSrcV, int32_t iSrcStride, uint8_t* pDstU, uint8_t* pDstV,
                 int32_t iDstStride, int32_t iMvX, int32_t iMvY, int32_t iWidth, int32_t iHeight) {
  // The U plane is written completely before V is read, so pDstU must not overlap the V source
  // window either.
  McChroma_c(pSrcU, iSrcStride, pDstU, iDstStride, iMvX, iMvY, iWidth, iHeight);
  McChroma_c(pSrcV, iSrcStride, pDstV, iDstStride, iMvX, iMvY, iWidth, iHeight);
}

void McChroma2Avg_c(const uint8_t* pSrcU, const uint8_t* pSrcV, int32_t iSrcStride, uint8_t* pDstU, uint8_t* pDstV,
                    int32_t iDstStride, int32_t iMvX, int32_t iMvY, int32_t iWidth, int32_t iHeight) {
  McChromaAvg_c(pSrcU, iSrcStride, pDstU, iDstStride, iMvX, iMvY, iWidth, iHeight);
  McChromaAvg_c(pSrcV, iSrcStride, pDstV, iDstStride, iMvX, iMvY, iWidth, iHeight);
}

// Each CPU block overwrites slots set before it, so the order from plain C to AVX2 decides which
// kernel wins. Moving a block up would let an older variant replace a newer one.
void InitMcFunc(TagMcFunc* pMcFuncs, uint32_t uiCpuFlag) {
  // Filling all ten slots first guarantees a callable kernel wherever the blocks below leave a
  // slot alone.
  pMcFuncs->pfnMcHorVer20 = McHorVer20_c;
  pMcFuncs->pfnMcHorVer02 = McHorVer02_c;
  pMcFuncs->pfnMcHorVer22 = McHorVer22_c;
  pMcFuncs->pfnMcChroma = McChroma_c;
  pMcFuncs->pfnMcLuma = McLuma_c;
  pMcFuncs->pfnPixelAvg = PixelAvg_c;
  pMcFuncs->pfnMcLumaAvg = McLumaAvg_c;
  pMcFuncs->pfnMcChromaAvg = McChromaAvg_c;
  pMcFuncs->pfnMcChroma2 = McChroma2_c;
  pMcFuncs->pfnMcChroma2Avg = McChroma2Avg_c;
#if ZORVAN_HAVE_X86
  // Both two-plane chroma slots keep their C kernels at this level.
  if (uiCpuFlag & CPU_SSE2) {
    pMcFuncs->pfnMcHorVer20 = McHorVer20_sse2;
    pMcFuncs->pfnMcHorVer02 = McHorVer02_sse2;
    pMcFuncs->pfnMcHorVer22 = McHorVer22_sse2;
    pMcFuncs->pfnMcChroma = McChroma_sse2;
    pMcFuncs->pfnMcLuma = McLuma_sse2;
    pMcFuncs->pfnPixelAvg = PixelAvg_sse2;
    pMcFuncs->pfnMcLumaAvg = McLumaAvg_sse2;
    pMcFuncs->pfnMcChromaAvg = McChromaAvg_sse2;
  }
  if (uiCpuFlag & CPU_SSSE3) {
    pMcFuncs->pfnMcChroma = McChroma_ssse3;
    pMcFuncs->pfnMcChromaAvg = McChromaAvg_ssse3;
    pMcFuncs->pfnMcChroma2 = McChroma2_ssse3;
    pMcFuncs->pfnMcChroma2Avg = McChroma2Avg_ssse3;
  }
  // The single-plane chroma slots and pfnPixelAvg are not replaced here and keep what the earlier
  // blocks chose.
  if (uiCpuFlag & CPU_AVX2) {
    pMcFuncs->pfnMcHorVer20 = McHorVer20_avx2;
    pMcFuncs->pfnMcHorVer02 = McHorVer02_avx2;
    pMcFuncs->pfnMcHorVer22 = McHorVer22_avx2;
    pMcFuncs->pfnMcLuma = McLuma_avx2;
    pMcFuncs->pfnMcLumaAvg = McLumaAvg_avx2;
    pMcFuncs->pfnMcChroma2 = McChroma2_avx2;
    pMcFuncs->pfnMcChroma2Avg = McChroma2Avg_avx2;
  }
#else
  (void)uiCpuFlag;
#endif
}

// 8.4.2.3.2, one list: rounding only when the denominator is above 1.
void WeightPred_c(uint8_t* pDst, int32_t iDstStride, int32_t iWidth, int32_t iHeight, int32_t iLogWD,
                  int32_t iWeight, int32_t iOffset) {
  // The test avoids a shift by -1 when iLogWD is 0. The offset is added after the shift, so it
  // counts in whole sample values: sample 100 with iLogWD 5, weight 40 and offset -3 gives (4000 +
  // 16) >> 5 = 125, then 122.
  const int32_t kiRound = iLogWD >= 1 ? 1 << (iLogWD - 1) : 0;
  for (int32_t y = 0; y < iHeight; y++, pDst += iDstStride)
    for (int32_t x = 0; x < iWidth; x++) pDst[x] = Clip1(((pDst[x] * iWeight + kiRound) >> iLogWD) + iOffset);
}

void BiWeightPred_c(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride, int32_t iWidth,
                    int32_t iHeight, int32_t iLogWD, int32_t iWeight0, int32_t iWeight1, int32_t iOffset) {
  // The divisor is 2^(iLogWD + 1), so this is half of it and needs no special case for 0. With
  // iLogWD 5, both weights 32 and offset 0, the formula reduces to the plain average (a + b + 1)
  // >> 1.
  const int32_t kiRound = 1 << iLogWD;
  for (int32_t y = 0; y < iHeight; y++, pDst += iDstStride, pSrc += iSrcStride)
    for (int32_t x = 0; x < iWidth; x++)
      pDst[x] = Clip1(((pDst[x] * iWeight0 + pSrc[x] * iWeight1 + kiRound) >> (iLogWD + 1)) + iOffset);
}

void InitWeightPredFunc(TagWeightPredFunc* pFuncs, uint32_t uiCpuFlag) {
  pFuncs->pfnWeightPred = WeightPred_c;
  pFuncs->pfnBiWeightPred = BiWeightPred_c;
#if ZORVAN_HAVE_X86
  if (uiCpuFlag & CPU_SSE2) {
    pFuncs->pfnWeightPred = WeightPred_sse2;
    pFuncs->pfnBiWeightPred = BiWeightPred_sse2;
  }
  if (uiCpuFlag & CPU_AVX2) {
    pFuncs->pfnWeightPred = WeightPred_avx2;
    pFuncs->pfnBiWeightPred = BiWeightPred_avx2;
  }
#else
  (void)uiCpuFlag;
#endif
}

namespace {

// W and H are template constants, so the memcpy size is known at compile time and can become a few
// plain moves.
template <int W, int H>
void CopyBlock(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride) {
  for (int32_t y = 0; y < H; y++, pDst += iDstStride, pSrc += iSrcStride) memcpy(pDst, pSrc, W);
}

}  // namespace

// These copies take the destination first, while McCopy_c and the interpolation kernels take the
// source first. Check the argument order when switching between the two families.
void QuelCopy4x4_c(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride) {
  CopyBlock<4, 4>(pDst, iDstStride, pSrc, iSrcStride);
}
void QuelCopy8x4_c(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride) {
  CopyBlock<8, 4>(pDst, iDstStride, pSrc, iSrcStride);
}
void QuelCopy4x8_c(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride) {
  CopyBlock<4, 8>(pDst, iDstStride, pSrc, iSrcStride);
}
void QuelCopy8x8_c(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride) {
  CopyBlock<8, 8>(pDst, iDstStride, pSrc, iSrcStride);
}
void QuelCopy8x16_c(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride) {
  CopyBlock<8, 16>(pDst, iDstStride, pSrc, iSrcStride);
}
void QuelCopy16x8_c(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride) {
  CopyBlock<16, 8>(pDst, iDstStride, pSrc, iSrcStride);
}
void QuelCopy16x16_c(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride) {
  CopyBlock<16, 16>(pDst, iDstStride, pSrc, iSrcStride);
}

void InitCopyFunc(TagCopyFunc* pFuncs, uint32_t uiCpuFlag) {
  pFuncs->pfnCopy4x4 = QuelCopy4x4_c;
  pFuncs->pfnCopy8x4 = QuelCopy8x4_c;
  pFuncs->pfnCopy4x8 = QuelCopy4x8_c;
  pFuncs->pfnCopy8x8 = QuelCopy8x8_c;
  pFuncs->pfnCopy8x16 = QuelCopy8x16_c;
  pFuncs->pfnCopy16x8 = QuelCopy16x8_c;
  pFuncs->pfnCopy16x16 = QuelCopy16x16_c;
#if ZORVAN_HAVE_X86
  // SSE2 replaces all seven sizes, so the C copies remain in use only without that flag.
  if (uiCpuFlag & CPU_SSE2) {
    pFuncs->pfnCopy4x4 = QuelCopy4x4_sse2;
    pFuncs->pfnCopy8x4 = QuelCopy8x4_sse2;
    pFuncs->pfnCopy4x8 = QuelCopy4x8_sse2;
    pFuncs->pfnCopy8x8 = QuelCopy8x8_sse2;
    pFuncs->pfnCopy8x16 = QuelCopy8x16_sse2;
    pFuncs->pfnCopy16x8 = QuelCopy16x8_sse2;
    pFuncs->pfnCopy16x16 = QuelCopy16x16_sse2;
  }
#else
  (void)uiCpuFlag;
#endif
}

namespace {

// Edge replication of a plane with a border of iBorder samples on every side.
void ExpandPlane(uint8_t* pDst, int32_t iStride, int32_t iPicW, int32_t iPicH, int32_t iBorder) {
  uint8_t* pRow = pDst;
  // The side borders are filled first, because the rows copied below include them.
  for (int32_t y = 0; y < iPicH; y++, pRow += iStride) {
    memset(pRow - iBorder, pRow[0], iBorder);
    memset(pRow + iPicW, pRow[iPicW - 1], iBorder);
  }
  // The source rows start in the left border and span the full padded width, so each corner square
  // takes the value of the nearest corner sample.
  const uint8_t* kpTop = pDst - iBorder;
  const uint8_t* kpBottom = pDst + (iPicH - 1) * iStride - iBorder;
  for (int32_t k = 1; k <= iBorder; k++) {
    // Each copy covers iPicW + 2 * iBorder bytes: 208 for a width of 176 and a border of 16. A
    // smaller stride would make neighbouring rows overlap.
    memcpy(pDst - k * iStride - iBorder, kpTop, iPicW + 2 * iBorder);
    memcpy(pDst + (iPicH - 1 + k) * iStride - iBorder, kpBottom, iPicW + 2 * iBorder);
  }
}

// Border share of one macroblock (iMb samples square) of a plane with border iBorder.
void PadMB(uint8_t* pPlane, int32_t iStride, int32_t iPicW, int32_t iPicH, int32_t iMbX, int32_t iMbY,
           int32_t iMbWidth, int32_t iMbHeight, int32_t iMb, int32_t iBorder) {
  const int32_t kiX0 = iMbX * iMb, kiY0 = iMbY * iMb;
  // A block that starts outside the plane has no samples to replicate.
  if (kiX0 >= iPicW || kiY0 >= iPicH) return;
  const int32_t kiX1 = kiX0 + iMb < iPicW ? kiX0 + iMb : iPicW;
  const int32_t kiY1 = kiY0 + iMb < iPicH ? kiY0 + iMb : iPicH;
  // In a picture one macroblock wide or high, the same block is on both opposite edges and fills
  // both borders.
  const bool bLeft = iMbX == 0, bRight = iMbX == iMbWidth - 1;
  const bool bTop = iMbY == 0, bBottom = iMbY == iMbHeight - 1;
  // The sides come first here too, since the corner squares are copied from them. Samples are
  // taken as they stand, so edge samples changed after this call do not reach the border.
  for (int32_t y = kiY0; y < kiY1; y++) {
    uint8_t* pRow = pPlane + y * iStride;
    if (bLeft) memset(pRow - iBorder, pRow[0], iBorder);
    if (bRight) memset(pRow + iPicW, pRow[iPicW - 1], iBorder);
  }
  // Rows above or below take the block's columns plus, at a corner, the corner square.
  const int32_t kiCx0 = bLeft ? -iBorder : kiX0;
  // The top-left luma block of a wider picture spans -32..15, which is 48 bytes per border row.
  // Blocks in between copy just their own columns, so neighbours do not write each other's share.
  const int32_t kiCx1 = bRight ? iPicW + iBorder : kiX1;
  if (bTop) {
    const uint8_t* kpSrc = pPlane + kiCx0;
    for (int32_t k = 1; k <= iBorder; k++) memcpy(pPlane - k * iStride + kiCx0, kpSrc, kiCx1 - kiCx0);
  }
  if (bBottom) {
    // The source is the last row of the plane, not of the macroblock, so a bottom block cut by the
    // plane's edge still replicates real samples.
    const uint8_t* kpSrc = pPlane + (iPicH - 1) * iStride + kiCx0;
    for (int32_t k = 1; k <= iBorder; k++)
      memcpy(pPlane + (iPicH - 1 + k) * iStride + kiCx0, kpSrc, kiCx1 - kiCx0);
  }
}

}  // namespace

void ExpandPictureLuma_c(uint8_t* pDst, int32_t iStride, int32_t iPicW, int32_t iPicH) {
  ExpandPlane(pDst, iStride, iPicW, iPicH, kiLumaBorder);
}

void ExpandPictureChroma_c(uint8_t* pDst, int32_t iStride, int32_t iPicW, int32_t iPicH) {
  ExpandPlane(pDst, iStride, iPicW, iPicH, kiChromaBorder);
}

// Both chroma slots receive the same kernel at either level, so the width class chosen by
// ExpandReferencingPicture makes no difference with a table filled here.
void InitExpandPictureFunc(TagExpandPicFunc* pFuncs, uint32_t uiCpuFlag) {
  pFuncs->pfnExpandLumaPicture = ExpandPictureLuma_c;
  pFuncs->pfnExpandChromaPicture[0] = ExpandPictureChroma_c;
  pFuncs->pfnExpandChromaPicture[1] = ExpandPictureChroma_c;
#if ZORVAN_HAVE_X86
  if (uiCpuFlag & CPU_SSE2) {
    pFuncs->pfnExpandLumaPicture = ExpandPictureLuma_sse2;
    pFuncs->pfnExpandChromaPicture[0] = ExpandPictureChroma_sse2;
    pFuncs->pfnExpandChromaPicture[1] = ExpandPictureChroma_sse2;
  }
#else
  (void)uiCpuFlag;
#endif
}

void ExpandReferencingPicture(uint8_t* pData[3], int32_t iWidth, int32_t iHeight, const int32_t iStride[3],
                              PExpandPictureFunc pfnExpLuma, const PExpandPictureFunc pfnExpChrom[2]) {
  if (iWidth <= 0 || iHeight <= 0) return;
  pfnExpLuma(pData[0], iStride[0], iWidth, iHeight);
  // Halving rounds down, so a luma size of 1 leaves no chroma samples. The next check then returns
  // with only luma expanded.
  const int32_t kiCw = iWidth >> 1, kiCh = iHeight >> 1;
  if (kiCw <= 0 || kiCh <= 0) return;
  // Chroma narrower than 16 samples uses the C kernel whatever the caller passed. Otherwise luma
  // 352 is a multiple of 32 and picks slot 1, while 176 leaves 16 and picks slot 0. The luma
  // kernel gets no such width check.
  PExpandPictureFunc pfnChroma = iWidth < 32 ? ExpandPictureChroma_c : pfnExpChrom[(iWidth & 31) == 0 ? 1 : 0];
  pfnChroma(pData[1], iStride[1], kiCw, kiCh);
  pfnChroma(pData[2], iStride[2], kiCw, kiCh);
}

void PadMBLuma_c(uint8_t* pPlane, int32_t iStride, int32_t iPicW, int32_t iPicH, int32_t iMbX, int32_t iMbY,
                 int32_t iMbWidth, int32_t iMbHeight) {
  PadMB(pPlane, iStride, iPicW, iPicH, iMbX, iMbY, iMbWidth, iMbHeight, 16, kiLumaBorder);
}

// The macroblock indices are the same as for luma, but a macroblock covers 8 x 8 chroma samples,
// so iPicW and iPicH must be the chroma plane's size.
void PadMBChroma_c(uint8_t* pPlane, int32_t iStride, int32_t iPicW, int32_t iPicH, int32_t iMbX, int32_t iMbY,
                   int32_t iMbWidth, int32_t iMbHeight) {
  PadMB(pPlane, iStride, iPicW, iPicH, iMbX, iMbY, iMbWidth, iMbHeight, 8, kiChromaBorder);
}

}  // namespace QuelCommon
