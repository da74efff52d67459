// Zorvan. Licensed under the BSD 2-Clause licence.
// transform_quant.cpp: reference forward transforms, quantisers, scans, coefficient costs, dequantisation and
// reconstruction kernels, table set-up
#include "encoder/transform_quant.h"

#include <stdlib.h>
#include <string.h>

#include "common/cpu.h"
#include "common/idct.h"
#include "common/mb_block_index.h"
#include "common/scan_tables.h"
#if ZORVAN_HAVE_X86
#include "common/x86/idct_x86.h"
#include "encoder/x86/transform_quant_x86.h"
#endif

namespace QuelEnc {

namespace {

inline int16_t Saturate16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

// Dead-zone quantisation of one value; the product of (|x| + f) and m fits in 32 bits for any 16-bit input.
inline int16_t Quant(int32_t x, int32_t f, int32_t m) {
  const int32_t l = static_cast<int32_t>((static_cast<uint32_t>(abs(x) + f) * static_cast<uint32_t>(m)) >> 16);
  return static_cast<int16_t>(x < 0 ? -l : l);
}

// Cost of a level +-1 after a run of r zeros (r >= 6 costs nothing).
const int8_t kiTRunTable[16] = {3, 2, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

}  // namespace

// 8.5.12 in reverse: rows then columns of the core transform, exact in 16 bits for 8-bit residuals.
void QuelDctT4_c(int16_t* pOut, const uint8_t* pSrc, int32_t iSrcStride, const uint8_t* pPred,
                 int32_t iPredStride) {
  int16_t t[16];
  for (int y = 0; y < 4; ++y) {
    const uint8_t* s = pSrc + y * iSrcStride;
    const uint8_t* p = pPred + y * iPredStride;
    const int32_t x0 = s[0] - p[0], x1 = s[1] - p[1], x2 = s[2] - p[2], x3 = s[3] - p[3];
    const int32_t s0 = x0 + x3, s1 = x1 + x2, d0 = x0 - x3, d1 = x1 - x2;
    t[y * 4 + 0] = static_cast<int16_t>(s0 + s1);
    t[y * 4 + 1] = static_cast<int16_t>(2 * d0 + d1);
    t[y * 4 + 2] = static_cast<int16_t>(s0 - s1);
    t[y * 4 + 3] = static_cast<int16_t>(d0 - 2 * d1);
  }
  for (int x = 0; x < 4; ++x) {
    const int32_t s0 = t[x] + t[12 + x], s1 = t[4 + x] + t[8 + x];
    const int32_t d0 = t[x] - t[12 + x], d1 = t[4 + x] - t[8 + x];
    pOut[x] = static_cast<int16_t>(s0 + s1);
    pOut[4 + x] = static_cast<int16_t>(2 * d0 + d1);
    pOut[8 + x] = static_cast<int16_t>(s0 - s1);
    pOut[12 + x] = static_cast<int16_t>(d0 - 2 * d1);
  }
}

void QuelDctFourT4_c(int16_t* pOut, const uint8_t* pSrc, int32_t iSrcStride, const uint8_t* pPred,
                     int32_t iPredStride) {
  QuelDctT4_c(pOut, pSrc, iSrcStride, pPred, iPredStride);
  QuelDctT4_c(pOut + 16, pSrc + 4, iSrcStride, pPred + 4, iPredStride);
  QuelDctT4_c(pOut + 32, pSrc + 4 * iSrcStride, iSrcStride, pPred + 4 * iPredStride, iPredStride);
  QuelDctT4_c(pOut + 48, pSrc + 4 * iSrcStride + 4, iSrcStride, pPred + 4 * iPredStride + 4, iPredStride);
}

void QuelHadamardT4Dc_c(int16_t* pDc, const int16_t* pCoeffs) {
  // Quadrant-order index of the block at each raster position: the common quadrant-to-raster map,
  // which is its own inverse.
  constexpr const uint8_t (&kuiRasterToQuadrant)[16] = QuelCommon::g_kuiScan4;
  int32_t t[16];
  for (int y = 0; y < 4; ++y) {
    const int32_t c0 = pCoeffs[16 * kuiRasterToQuadrant[4 * y + 0]], c1 = pCoeffs[16 * kuiRasterToQuadrant[4 * y + 1]];
    const int32_t c2 = pCoeffs[16 * kuiRasterToQuadrant[4 * y + 2]], c3 = pCoeffs[16 * kuiRasterToQuadrant[4 * y + 3]];
    const int32_t s01 = c0 + c1, d01 = c0 - c1, s23 = c2 + c3, d23 = c2 - c3;
    t[4 * y + 0] = s01 + s23;
    t[4 * y + 1] = s01 - s23;
    t[4 * y + 2] = d01 - d23;
    t[4 * y + 3] = d01 + d23;
  }
  for (int x = 0; x < 4; ++x) {
    const int32_t s01 = t[x] + t[4 + x], d01 = t[x] - t[4 + x], s23 = t[8 + x] + t[12 + x], d23 = t[8 + x] - t[12 + x];
    pDc[x] = Saturate16((s01 + s23 + 1) >> 1);
    pDc[4 + x] = Saturate16((s01 - s23 + 1) >> 1);
    pDc[8 + x] = Saturate16((d01 - d23 + 1) >> 1);
    pDc[12 + x] = Saturate16((d01 + d23 + 1) >> 1);
  }
}

void QuelQuant4x4_c(int16_t* pBlock, const int16_t* pFF, const int16_t* pMF) {
  for (int i = 0; i < 16; ++i) pBlock[i] = Quant(pBlock[i], pFF[i & 7], pMF[i & 7]);
}

void QuelQuantFour4x4_c(int16_t* pBlock, const int16_t* pFF, const int16_t* pMF) {
  for (int i = 0; i < 64; ++i) pBlock[i] = Quant(pBlock[i], pFF[i & 7], pMF[i & 7]);
}

void QuelQuantFour4x4Max_c(int16_t* pBlock, const int16_t* pFF, const int16_t* pMF, int16_t* pMax) {
  for (int b = 0; b < 4; ++b) {
    int32_t iMax = 0;
    for (int i = 0; i < 16; ++i) {
      const int16_t l = Quant(pBlock[16 * b + i], pFF[i & 7], pMF[i & 7]);
      pBlock[16 * b + i] = l;
      if (abs(l) > iMax) iMax = abs(l);
    }
    pMax[b] = static_cast<int16_t>(iMax);
  }
}

void QuelQuant4x4Dc_c(int16_t* pBlock, int16_t iFF, int16_t iMF) {
  for (int i = 0; i < 16; ++i) pBlock[i] = Quant(pBlock[i], iFF, iMF);
}

int32_t QuelHadamardQuant2x2_c(int16_t* pCoeffs, int16_t iFF, int16_t iMF, int16_t* pLevels, int16_t* pDcOut) {
  const int32_t c0 = pCoeffs[0], c1 = pCoeffs[16], c2 = pCoeffs[32], c3 = pCoeffs[48];
  pCoeffs[0] = pCoeffs[16] = pCoeffs[32] = pCoeffs[48] = 0;
  const int32_t h[4] = {c0 + c1 + c2 + c3, c0 - c1 + c2 - c3, c0 + c1 - c2 - c3, c0 - c1 - c2 + c3};
  int32_t iCount = 0;
  for (int i = 0; i < 4; ++i) {
    const int16_t l = Quant(h[i], iFF, iMF);
    pLevels[i] = pDcOut[i] = l;
    iCount += l != 0;
  }
  return iCount;
}

bool QuelHadamardQuant2x2Skip_c(const int16_t* pCoeffs, int16_t iFF, int16_t iMF) {
  const int32_t c0 = pCoeffs[0], c1 = pCoeffs[16], c2 = pCoeffs[32], c3 = pCoeffs[48];
  const int32_t h[4] = {c0 + c1 + c2 + c3, c0 - c1 + c2 - c3, c0 + c1 - c2 - c3, c0 - c1 - c2 + c3};
  // ((|h| + f) x m) >> 16 is non-zero exactly when |h| + f >= ceil(65536 / m), that is |h| > 65535 / m - f.
  const int16_t iThreshold = static_cast<int16_t>(65535 / iMF - iFF);
  for (int i = 0; i < 4; ++i)
    if (abs(h[i]) > iThreshold) return true;
  return false;
}

void QuelScan4x4DcAc_c(int16_t* pLevel, const int16_t* pBlock) {
  for (int i = 0; i < 16; ++i) pLevel[i] = pBlock[QuelCommon::g_kuiZigzagScan4x4[i]];
}

void QuelScan4x4Ac_c(int16_t* pLevel, const int16_t* pBlock) {
  for (int i = 1; i < 16; ++i) pLevel[i - 1] = pBlock[QuelCommon::g_kuiZigzagScan4x4[i]];
  pLevel[15] = 0;
}

int32_t QuelCalculateSingleCtr4x4_c(const int16_t* pLevel) {
  int32_t iCost = 0, iRun = 0;
  for (int i = 0; i < 16; ++i) {
    if (pLevel[i] == 0) {
      ++iRun;
      continue;
    }
    iCost += kiTRunTable[iRun & 15];
    iRun = 0;
  }
  return iCost;
}

int32_t QuelGetNoneZeroCount_c(const int16_t* pLevel) {
  int32_t n = 0;
  for (int i = 0; i < 16; ++i) n += pLevel[i] != 0;
  return n;
}

void QuelDequant4x4_c(int16_t* pBlock, const uint16_t* kpRow) {
  for (int i = 0; i < 16; ++i) pBlock[i] = Saturate16(pBlock[i] * kpRow[i & 7]);
}

void QuelDequantFour4x4_c(int16_t* pBlock, const uint16_t* kpRow) {
  for (int i = 0; i < 64; ++i) pBlock[i] = Saturate16(pBlock[i] * kpRow[i & 7]);
}

namespace {

inline void CopyBlock(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride, int32_t iSize) {
  if (pDst == pSrc) return;
  for (int y = 0; y < iSize; ++y) memcpy(pDst + y * iDstStride, pSrc + y * iSrcStride, iSize);
}

}  // namespace

namespace {

// The reconstruction entries: the prediction copied to the destination (unless it is the destination), then one of
// the common inverse transforms (the decoder's own kernels) adds the residual in place.
template <QuelCommon::PIdctResAddPredFunc kIdct>
void IDctT4Rec(uint8_t* pRec, int32_t iRecStride, const uint8_t* pPred, int32_t iPredStride, const int16_t* pBlock) {
  CopyBlock(pRec, iRecStride, pPred, iPredStride, 4);
  kIdct(pRec, iRecStride, pBlock);
}

// All four blocks transformed: counts of 1 at the four positions the kernel looks at.
template <QuelCommon::PIdctFourResAddPredFunc kIdctFour>
void IDctFourT4Rec(uint8_t* pRec, int32_t iRecStride, const uint8_t* pPred, int32_t iPredStride,
                   const int16_t* pBlock) {
  static const int8_t kiAll[8] = {1, 1, 0, 0, 1, 1, 0, 0};
  CopyBlock(pRec, iRecStride, pPred, iPredStride, 8);
  kIdctFour(pRec, iRecStride, pBlock, kiAll);
}

template <QuelCommon::PIdctResAddPredFunc kIdct>
void IDctRecI16x16Dc(uint8_t* pRec, int32_t iRecStride, const uint8_t* pPred, int32_t iPredStride,
                     const int16_t* pDc) {
  CopyBlock(pRec, iRecStride, pPred, iPredStride, 16);
  int16_t iBlock[16] = {0};
  for (int k = 0; k < 16; ++k) {
    iBlock[0] = pDc[k];
    const int32_t x = ((k & 1) | ((k >> 1) & 2)) * 4, y = (((k >> 1) & 1) | ((k >> 2) & 2)) * 4;
    kIdct(pRec + y * iRecStride + x, iRecStride, iBlock);
  }
}

}  // namespace

void QuelIDctT4Rec_c(uint8_t* pRec, int32_t iRecStride, const uint8_t* pPred, int32_t iPredStride,
                     const int16_t* pBlock) {
  IDctT4Rec<QuelCommon::IdctResAddPred_c>(pRec, iRecStride, pPred, iPredStride, pBlock);
}

void QuelIDctFourT4Rec_c(uint8_t* pRec, int32_t iRecStride, const uint8_t* pPred, int32_t iPredStride,
                         const int16_t* pBlock) {
  IDctFourT4Rec<QuelCommon::IdctFourResAddPred_c>(pRec, iRecStride, pPred, iPredStride, pBlock);
}

void QuelIDctRecI16x16Dc_c(uint8_t* pRec, int32_t iRecStride, const uint8_t* pPred, int32_t iPredStride,
                           const int16_t* pDc) {
  IDctRecI16x16Dc<QuelCommon::IdctResAddPred_c>(pRec, iRecStride, pPred, iPredStride, pDc);
}

void QuelInitTransformQuantFuncs(TagTransformQuantFuncs* pFuncs, uint32_t uiCpuFlag) {
  pFuncs->pfnDctT4 = QuelDctT4_c;
  pFuncs->pfnDctFourT4 = QuelDctFourT4_c;
  pFuncs->pfnTransformHadamard4x4Dc = QuelHadamardT4Dc_c;
  pFuncs->pfnQuantization4x4 = QuelQuant4x4_c;
  pFuncs->pfnQuantizationFour4x4 = QuelQuantFour4x4_c;
  pFuncs->pfnQuantizationFour4x4Max = QuelQuantFour4x4Max_c;
  pFuncs->pfnQuantizationDc4x4 = QuelQuant4x4Dc_c;
  pFuncs->pfnQuantizationHadamard2x2 = QuelHadamardQuant2x2_c;
  pFuncs->pfnQuantizationHadamard2x2Skip = QuelHadamardQuant2x2Skip_c;
  pFuncs->pfnScan4x4 = QuelScan4x4DcAc_c;
  pFuncs->pfnScan4x4Ac = QuelScan4x4Ac_c;
  pFuncs->pfnCalculateSingleCtr4x4 = QuelCalculateSingleCtr4x4_c;
  pFuncs->pfnGetNoneZeroCount = QuelGetNoneZeroCount_c;
  pFuncs->pfnDequantization4x4 = QuelDequant4x4_c;
  pFuncs->pfnDequantizationFour4x4 = QuelDequantFour4x4_c;
  pFuncs->pfnIDctT4 = QuelIDctT4Rec_c;
  pFuncs->pfnIDctFourT4 = QuelIDctFourT4Rec_c;
  pFuncs->pfnIDctI16x16Dc = QuelIDctRecI16x16Dc_c;
#if ZORVAN_HAVE_X86
  if (uiCpuFlag & CPU_SSE2) {
    pFuncs->pfnDctT4 = QuelDctT4_sse2;
    pFuncs->pfnDctFourT4 = QuelDctFourT4_sse2;
    pFuncs->pfnQuantization4x4 = QuelQuant4x4_sse2;
    pFuncs->pfnQuantizationFour4x4 = QuelQuantFour4x4_sse2;
    pFuncs->pfnQuantizationFour4x4Max = QuelQuantFour4x4Max_sse2;
    pFuncs->pfnQuantizationDc4x4 = QuelQuant4x4Dc_sse2;
    pFuncs->pfnDequantization4x4 = QuelDequant4x4_sse2;
    pFuncs->pfnDequantizationFour4x4 = QuelDequantFour4x4_sse2;
    pFuncs->pfnGetNoneZeroCount = QuelGetNoneZeroCount_sse2;
    pFuncs->pfnTransformHadamard4x4Dc = QuelHadamardT4Dc_sse2;
    pFuncs->pfnQuantizationHadamard2x2 = QuelHadamardQuant2x2_sse2;
    pFuncs->pfnQuantizationHadamard2x2Skip = QuelHadamardQuant2x2Skip_sse2;
    pFuncs->pfnCalculateSingleCtr4x4 = QuelCalculateSingleCtr4x4_sse2;
    pFuncs->pfnIDctT4 = IDctT4Rec<QuelCommon::IdctResAddPred_sse2>;
    pFuncs->pfnIDctFourT4 = IDctFourT4Rec<QuelCommon::IdctFourResAddPred_sse2>;
    pFuncs->pfnIDctI16x16Dc = IDctRecI16x16Dc<QuelCommon::IdctResAddPred_sse2>;
  }
  if (uiCpuFlag & CPU_SSSE3) {
    pFuncs->pfnScan4x4 = QuelScan4x4DcAc_ssse3;
    pFuncs->pfnScan4x4Ac = QuelScan4x4Ac_ssse3;
  }
  if (uiCpuFlag & CPU_AVX2) {
    pFuncs->pfnIDctFourT4 = IDctFourT4Rec<QuelCommon::IdctFourResAddPred_avx2>;
    pFuncs->pfnDctFourT4 = QuelDctFourT4_avx2;
  }
#else
  (void)uiCpuFlag;
#endif
}

}  // namespace QuelEnc
