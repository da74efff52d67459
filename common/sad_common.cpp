// Zorvan. Licensed under the BSD 2-Clause licence.
// sad_common.cpp: reference SAD, SATD, four-neighbour SAD and combined intra cost kernels, table set-up
#include "common/sad_common.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "common/cpu.h"
#include "common/intra_pred.h"
#if ZORVAN_HAVE_X86
#include "common/x86/sad_x86.h"
#endif

namespace QuelCommon {

namespace {

// Measures how much two pixel blocks differ and uses that to choose between intra predictions.
// SampleSad adds absolute sample differences, SampleSatd adds transformed differences in 4x4
// tiles, and SampleSadFour repeats the SAD at four one-sample shifts of the reference. The
// combined kernels build vertical, horizontal and DC predictions from decoded neighbours, score
// each against the source block, add a lambda-based mode penalty and report the cheapest.
// QuelInitSampleSadFunc has to run before the cost tables are used: it fills them with the
// portable versions and then overwrites entries according to the CPU flags.
template <int W, int H>
int32_t SampleSad(const uint8_t* pA, int32_t iStrideA, const uint8_t* pB, int32_t iStrideB) {
  int32_t iSad = 0;
  for (int y = 0; y < H; ++y) {
    for (int x = 0; x < W; ++x) iSad += abs(pA[x] - pB[x]);
    pA += iStrideA;
    pB += iStrideB;
  }
  return iSad;
}

// Unrounded sum of the absolute 4x4 Hadamard coefficients of the difference A - B.
int32_t HadamardSum4x4(const uint8_t* pA, int32_t iStrideA, const uint8_t* pB, int32_t iStrideB) {
  // Differences range from -255 to 255, so they need a signed type wider than the samples; 32 bits
  // leave ample room for the two transform passes.
  int32_t d[16];
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) d[y * 4 + x] = pA[y * iStrideA + x] - pB[y * iStrideB + x];
  // The first pass transforms each row and the second each column. The order of the four outputs
  // within a pass does not matter, since only absolute values are summed at the end.
  int32_t t[16];
  for (int y = 0; y < 4; ++y) {
    const int32_t* r = d + y * 4;
    const int32_t s01 = r[0] + r[1], d01 = r[0] - r[1], s23 = r[2] + r[3], d23 = r[2] - r[3];
    t[y * 4 + 0] = s01 + s23;
    t[y * 4 + 1] = s01 - s23;
    t[y * 4 + 2] = d01 - d23;
    t[y * 4 + 3] = d01 + d23;
  }
  // A flat difference of 2 gives 8 in the first column of t and 0 elsewhere; the column pass then
  // yields a single coefficient of 32, so the sum is 32.
  int32_t iSum = 0;
  for (int x = 0; x < 4; ++x) {
    const int32_t s01 = t[x] + t[4 + x], d01 = t[x] - t[4 + x];
    const int32_t s23 = t[8 + x] + t[12 + x], d23 = t[8 + x] - t[12 + x];
    iSum += abs(s01 + s23) + abs(s01 - s23) + abs(d01 - d23) + abs(d01 + d23);
  }
  return iSum;
}

template <int W, int H>
int32_t SampleSatd(const uint8_t* pA, int32_t iStrideA, const uint8_t* pB, int32_t iStrideB) {
  // Each 4x4 tile is halved on its own before being added, so any replacement has to halve per
  // tile to return the same numbers. A flat difference of 2 costs 16 per tile, against a SAD of
  // 32. W and H must be multiples of 4.
  int32_t iSatd = 0;
  for (int y = 0; y < H; y += 4)
    for (int x = 0; x < W; x += 4)
      iSatd += (HadamardSum4x4(pA + y * iStrideA + x, iStrideA, pB + y * iStrideB + x, iStrideB) + 1) >> 1;
  return iSatd;
}

template <int W, int H>
void SampleSadFour(const uint8_t* pSample, int32_t iStride, const uint8_t* pRef, int32_t iRefStride, int32_t* pSad) {
  // The result order is up, down, left, right, and callers depend on it. The reference needs one
  // readable row above and below the block and one readable column on each side; the unshifted
  // position is not measured.
  pSad[0] = SampleSad<W, H>(pSample, iStride, pRef - iRefStride, iRefStride);
  pSad[1] = SampleSad<W, H>(pSample, iStride, pRef + iRefStride, iRefStride);
  pSad[2] = SampleSad<W, H>(pSample, iStride, pRef - 1, iRefStride);
  pSad[3] = SampleSad<W, H>(pSample, iStride, pRef + 1, iRefStride);
}

template <bool kSatd>
int32_t Intra16x16Combined3(const uint8_t* pDec, int32_t iDecStride, const uint8_t* pEnc, int32_t iEncStride,
                            int32_t* pBestMode, int32_t iLambda, uint8_t* pDst) {
  uint8_t uiV[256], uiH[256];
  QuelEnc::QuelEncI16x16LumaPredV_c(uiV, pDec, iDecStride);
  QuelEnc::QuelEncI16x16LumaPredH_c(uiH, pDec, iDecStride);
  QuelEnc::QuelEncI16x16LumaPredDc_c(pDst, pDec, iDecStride);
  auto metric = [&](const uint8_t* p) {
    return kSatd ? SampleSatd<16, 16>(p, 16, pEnc, iEncStride) : SampleSad<16, 16>(p, 16, pEnc, iEncStride);
  };
  const int32_t iCostV = metric(uiV);
  const int32_t iCostH = metric(uiH) + 2 * iLambda;
  const int32_t iCostDc = metric(pDst) + 2 * iLambda;
  int32_t iBest = iCostV;
  int32_t iMode = iCostV == INT_MAX ? -1 : 0;
  if (iCostH < iBest) {
    iBest = iCostH;
    iMode = 1;
  }
  if (iCostDc < iBest) {
    iBest = iCostDc;
    iMode = 2;
  }
  *pBestMode = iMode;
  return iBest;
}

template <bool kSatd>
int32_t Intra8x8Combined3(const uint8_t* pDecCb, int32_t iDecStride, const uint8_t* pEncCb, int32_t iEncStride,
                          int32_t* pBestMode, int32_t iLambda, uint8_t* pDst, const uint8_t* pDecCr,
                          const uint8_t* pEncCr) {
  uint8_t uiV[128], uiH[128];
  QuelEnc::QuelEncIChromaPredV_c(uiV, pDecCb, iDecStride);
  QuelEnc::QuelEncIChromaPredH_c(uiH, pDecCb, iDecStride);
  QuelEnc::QuelEncIChromaPredDc_c(pDst, pDecCb, iDecStride);
  QuelEnc::QuelEncIChromaPredV_c(uiV + 64, pDecCr, iDecStride);
  QuelEnc::QuelEncIChromaPredH_c(uiH + 64, pDecCr, iDecStride);
  QuelEnc::QuelEncIChromaPredDc_c(pDst + 64, pDecCr, iDecStride);
  auto metric = [&](const uint8_t* p) {
    if (kSatd)
      return SampleSatd<8, 8>(p, 8, pEncCb, iEncStride) + SampleSatd<8, 8>(p + 64, 8, pEncCr, iEncStride);
    return SampleSad<8, 8>(p, 8, pEncCb, iEncStride) + SampleSad<8, 8>(p + 64, 8, pEncCr, iEncStride);
  };
  const int32_t iCostV = metric(uiV) + 2 * iLambda;
  const int32_t iCostH = metric(uiH) + 2 * iLambda;
  const int32_t iCostDc = metric(pDst);
  if (iCostDc < iCostV && iCostDc < iCostH) {
    *pBestMode = 0;
    return iCostDc;
  }
  if (iCostH < iCostV) {
    *pBestMode = 1;
    return iCostH;
  }
  *pBestMode = iCostV == INT_MAX ? -1 : 2;
  return iCostV;
}

}  // namespace

// Plain functions around the templates, giving each block size a fixed name and signature whose
// address can go into the function tables.
int32_t QuelSampleSad16x16_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SampleSad<16, 16>(a, sa, b, sb); }
int32_t QuelSampleSad16x8_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SampleSad<16, 8>(a, sa, b, sb); }
int32_t QuelSampleSad8x16_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SampleSad<8, 16>(a, sa, b, sb); }
int32_t QuelSampleSad8x8_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SampleSad<8, 8>(a, sa, b, sb); }
int32_t QuelSampleSad4x4_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SampleSad<4, 4>(a, sa, b, sb); }
int32_t QuelSampleSad8x4_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SampleSad<8, 4>(a, sa, b, sb); }
int32_t QuelSampleSad4x8_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SampleSad<4, 8>(a, sa, b, sb); }

int32_t QuelSampleSatd16x16_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SampleSatd<16, 16>(a, sa, b, sb); }
int32_t QuelSampleSatd16x8_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SampleSatd<16, 8>(a, sa, b, sb); }
int32_t QuelSampleSatd8x16_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SampleSatd<8, 16>(a, sa, b, sb); }
int32_t QuelSampleSatd8x8_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SampleSatd<8, 8>(a, sa, b, sb); }
int32_t QuelSampleSatd4x4_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SampleSatd<4, 4>(a, sa, b, sb); }
int32_t QuelSampleSatd8x4_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SampleSatd<8, 4>(a, sa, b, sb); }
int32_t QuelSampleSatd4x8_c(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return SampleSatd<4, 8>(a, sa, b, sb); }

// The output array must hold four values, in the order SampleSadFour writes them.
void QuelSampleSadFour16x16_c(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t* o) { SampleSadFour<16, 16>(s, ss, r, rs, o); }
void QuelSampleSadFour16x8_c(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t* o) { SampleSadFour<16, 8>(s, ss, r, rs, o); }
void QuelSampleSadFour8x16_c(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t* o) { SampleSadFour<8, 16>(s, ss, r, rs, o); }
void QuelSampleSadFour8x8_c(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t* o) { SampleSadFour<8, 8>(s, ss, r, rs, o); }
void QuelSampleSadFour4x4_c(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t* o) { SampleSadFour<4, 4>(s, ss, r, rs, o); }
void QuelSampleSadFour8x4_c(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t* o) { SampleSadFour<8, 4>(s, ss, r, rs, o); }
void QuelSampleSadFour4x8_c(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t* o) { SampleSadFour<4, 8>(s, ss, r, rs, o); }

// DC first; H replaces it only when strictly cheaper, V only when strictly cheaper than both.
int32_t QuelSampleSatdIntra4x4Combined3_c(const uint8_t* pDec, int32_t iDecStride, const uint8_t* pEnc,
                                          int32_t iEncStride, uint8_t* pDst, int32_t* pBestMode, int32_t iLambdaDc,
                                          int32_t iLambdaH, int32_t iLambdaV) {
  uint8_t uiPred[48];
  QuelEnc::QuelEncI4x4LumaPredV_c(uiPred, pDec, iDecStride);
  QuelEnc::QuelEncI4x4LumaPredH_c(uiPred + 16, pDec, iDecStride);
  QuelEnc::QuelEncI4x4LumaPredDc_c(uiPred + 32, pDec, iDecStride);
  const int32_t iCostV = SampleSatd<4, 4>(uiPred, 4, pEnc, iEncStride) + iLambdaV;
  const int32_t iCostH = SampleSatd<4, 4>(uiPred + 16, 4, pEnc, iEncStride) + iLambdaH;
  const int32_t iCostDc = SampleSatd<4, 4>(uiPred + 32, 4, pEnc, iEncStride) + iLambdaDc;
  int32_t iBest = iCostDc, iMode = iCostDc == INT_MAX ? -1 : 2, iOffset = 32;
  if (iCostH < iBest) {
    iBest = iCostH;
    iMode = 1;
    iOffset = 16;
  }
  if (iCostV < iBest) {
    iBest = iCostV;
    iMode = 0;
    iOffset = 0;
  }
  memcpy(pDst, uiPred + iOffset, 16);
  *pBestMode = iMode;
  return iBest;
}

int32_t QuelSampleSatdIntra16x16Combined3_c(const uint8_t* pDec, int32_t iDecStride, const uint8_t* pEnc,
                                            int32_t iEncStride, int32_t* pBestMode, int32_t iLambda, uint8_t* pDst) {
  return Intra16x16Combined3<true>(pDec, iDecStride, pEnc, iEncStride, pBestMode, iLambda, pDst);
}
int32_t QuelSampleSadIntra16x16Combined3_c(const uint8_t* pDec, int32_t iDecStride, const uint8_t* pEnc,
                                           int32_t iEncStride, int32_t* pBestMode, int32_t iLambda, uint8_t* pDst) {
  return Intra16x16Combined3<false>(pDec, iDecStride, pEnc, iEncStride, pBestMode, iLambda, pDst);
}
int32_t QuelSampleSatdIntra8x8Combined3_c(const uint8_t* pDecCb, int32_t iDecStride, const uint8_t* pEncCb,
                                          int32_t iEncStride, int32_t* pBestMode, int32_t iLambda, uint8_t* pDst,
                                          const uint8_t* pDecCr, const uint8_t* pEncCr) {
  return Intra8x8Combined3<true>(pDecCb, iDecStride, pEncCb, iEncStride, pBestMode, iLambda, pDst, pDecCr, pEncCr);
}
int32_t QuelSampleSadIntra8x8Combined3_c(const uint8_t* pDecCb, int32_t iDecStride, const uint8_t* pEncCb,
                                         int32_t iEncStride, int32_t* pBestMode, int32_t iLambda, uint8_t* pDst,
                                         const uint8_t* pDecCr, const uint8_t* pEncCr) {
  return Intra8x8Combined3<false>(pDecCb, iDecStride, pEncCb, iEncStride, pBestMode, iLambda, pDst, pDecCr, pEncCr);
}

void QuelInitSampleSadFunc(TagSampleDealingFunc* pFuncList, uint32_t uiCpuFlag) {
  static const PSampleSadSatdCostFunc kSad[BLOCK_SIZE_ALL] = {
      QuelSampleSad16x16_c, QuelSampleSad16x8_c, QuelSampleSad8x16_c, QuelSampleSad8x8_c,
      QuelSampleSad4x4_c,   QuelSampleSad8x4_c,  QuelSampleSad4x8_c};
  static const PSampleSadSatdCostFunc kSatd[BLOCK_SIZE_ALL] = {
      QuelSampleSatd16x16_c, QuelSampleSatd16x8_c, QuelSampleSatd8x16_c, QuelSampleSatd8x8_c,
      QuelSampleSatd4x4_c,   QuelSampleSatd8x4_c,  QuelSampleSatd4x8_c};
  static const PSample4SadCostFunc kSadFour[BLOCK_SIZE_ALL] = {
      QuelSampleSadFour16x16_c, QuelSampleSadFour16x8_c, QuelSampleSadFour8x16_c, QuelSampleSadFour8x8_c,
      QuelSampleSadFour4x4_c,   QuelSampleSadFour8x4_c,  QuelSampleSadFour4x8_c};
  for (int i = 0; i < BLOCK_SIZE_ALL; ++i) {
    pFuncList->pfnSampleSad[i] = kSad[i];
    pFuncList->pfnSampleSatd[i] = kSatd[i];
    pFuncList->pfnSample4Sad[i] = kSadFour[i];
  }
  pFuncList->pfnIntra4x4Combined3Satd = nullptr;
  pFuncList->pfnIntra16x16Combined3Satd = nullptr;
  pFuncList->pfnIntra16x16Combined3Sad = nullptr;
  pFuncList->pfnIntra8x8Combined3Satd = nullptr;
  pFuncList->pfnIntra8x8Combined3Sad = nullptr;
#if ZORVAN_HAVE_X86
  if (uiCpuFlag & CPU_SSE2) {
    pFuncList->pfnSampleSad[BLOCK_16x16] = QuelSampleSad16x16_sse2;
    pFuncList->pfnSampleSad[BLOCK_16x8] = QuelSampleSad16x8_sse2;
    pFuncList->pfnSampleSad[BLOCK_8x16] = QuelSampleSad8x16_sse2;
    pFuncList->pfnSampleSad[BLOCK_8x8] = QuelSampleSad8x8_sse2;
    pFuncList->pfnSampleSad[BLOCK_4x4] = QuelSampleSad4x4_sse2;
    pFuncList->pfnSampleSad[BLOCK_8x4] = QuelSampleSad8x4_sse2;
    pFuncList->pfnSampleSad[BLOCK_4x8] = QuelSampleSad4x8_sse2;
    pFuncList->pfnIntra16x16Combined3Sad = QuelSampleSadIntra16x16Combined3_sse2;
    pFuncList->pfnSample4Sad[BLOCK_16x16] = QuelSampleSadFour16x16_sse2;
    pFuncList->pfnSample4Sad[BLOCK_16x8] = QuelSampleSadFour16x8_sse2;
    pFuncList->pfnSample4Sad[BLOCK_8x16] = QuelSampleSadFour8x16_sse2;
    pFuncList->pfnSample4Sad[BLOCK_8x8] = QuelSampleSadFour8x8_sse2;
    pFuncList->pfnSample4Sad[BLOCK_4x4] = QuelSampleSadFour4x4_sse2;
    pFuncList->pfnSample4Sad[BLOCK_8x4] = QuelSampleSadFour8x4_sse2;
    pFuncList->pfnSample4Sad[BLOCK_4x8] = QuelSampleSadFour4x8_sse2;
    pFuncList->pfnSampleSatd[BLOCK_8x4] = QuelSampleSatd8x4_sse2;
    pFuncList->pfnSampleSatd[BLOCK_4x8] = QuelSampleSatd4x8_sse2;
    pFuncList->pfnIntra4x4Combined3Satd = QuelSampleSatdIntra4x4Combined3_sse2;
    pFuncList->pfnIntra16x16Combined3Satd = QuelSampleSatdIntra16x16Combined3_sse2;
    pFuncList->pfnIntra8x8Combined3Satd = QuelSampleSatdIntra8x8Combined3_sse2;
    pFuncList->pfnIntra8x8Combined3Sad = QuelSampleSadIntra8x8Combined3_sse2;
    pFuncList->pfnSampleSatd[BLOCK_4x4] = QuelSampleSatd4x4_sse2;
    pFuncList->pfnSampleSatd[BLOCK_8x8] = QuelSampleSatd8x8_sse2;
    pFuncList->pfnSampleSatd[BLOCK_8x16] = QuelSampleSatd8x16_sse2;
    pFuncList->pfnSampleSatd[BLOCK_16x8] = QuelSampleSatd16x8_sse2;
    pFuncList->pfnSampleSatd[BLOCK_16x16] = QuelSampleSatd16x16_sse2;
  }
  if (uiCpuFlag & CPU_AVX2) {
    pFuncList->pfnSample4Sad[BLOCK_16x16] = QuelSampleSadFour16x16_avx2;
    pFuncList->pfnSample4Sad[BLOCK_16x8] = QuelSampleSadFour16x8_avx2;
    pFuncList->pfnIntra16x16Combined3Sad = QuelSampleSadIntra16x16Combined3_avx2;
    pFuncList->pfnIntra16x16Combined3Satd = QuelSampleSatdIntra16x16Combined3_avx2;
    pFuncList->pfnSampleSatd[BLOCK_8x8] = QuelSampleSatd8x8_avx2;
    pFuncList->pfnSampleSatd[BLOCK_8x16] = QuelSampleSatd8x16_avx2;
    pFuncList->pfnSampleSatd[BLOCK_16x8] = QuelSampleSatd16x8_avx2;
    pFuncList->pfnSampleSatd[BLOCK_16x16] = QuelSampleSatd16x16_avx2;
  }
#else
  (void)uiCpuFlag;
#endif
}

}  // namespace QuelCommon
