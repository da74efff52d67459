// Zorvan. Licensed under the BSD 2-Clause licence.
// deblocking_common.cpp: the H.264 edge filters (8.7.2.3, 8.7.2.4), their table and the thresholds
#include "common/deblocking_common.h"

#include <stdlib.h>

#if ZORVAN_HAVE_X86
#include "common/cpu.h"
#include "common/x86/deblock_x86.h"
#endif


namespace QuelDec {

// Generated from H.264 Table 8-16 (alpha', beta') and Table 8-17 (tC0), index I = indexA + 12.
const uint8_t g_kuiAlphaTable[76] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 5, 6,
    7, 8, 9, 10, 12, 13, 15, 17, 20, 22, 25, 28, 32, 36, 40, 45,
    50, 56, 63, 71, 80, 90, 101, 113, 127, 144, 162, 182, 203, 226, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
};
const int8_t g_kiBetaTable[76] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 3,
    3, 3, 3, 4, 4, 4, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10,
    11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18,
    18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18,
};
const int8_t g_kiTc0Table[76][4] = {
    {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0},
    {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0},
    {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0},
    {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0},
    {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0},
    {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0},
    {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0},
    {-1, 0, 0, 0}, {-1, 0, 0, 1}, {-1, 0, 0, 1}, {-1, 0, 0, 1},
    {-1, 0, 0, 1}, {-1, 0, 1, 1}, {-1, 0, 1, 1}, {-1, 1, 1, 1},
    {-1, 1, 1, 1}, {-1, 1, 1, 1}, {-1, 1, 1, 1}, {-1, 1, 1, 2},
    {-1, 1, 1, 2}, {-1, 1, 1, 2}, {-1, 1, 1, 2}, {-1, 1, 2, 3},
    {-1, 1, 2, 3}, {-1, 2, 2, 3}, {-1, 2, 2, 4}, {-1, 2, 3, 4},
    {-1, 2, 3, 4}, {-1, 3, 3, 5}, {-1, 3, 4, 6}, {-1, 3, 4, 6},
    {-1, 4, 5, 7}, {-1, 4, 5, 8}, {-1, 4, 6, 9}, {-1, 5, 7, 10},
    {-1, 6, 8, 11}, {-1, 6, 8, 13}, {-1, 7, 10, 14}, {-1, 8, 11, 16},
    {-1, 9, 12, 18}, {-1, 10, 13, 20}, {-1, 11, 15, 23}, {-1, 13, 17, 25},
    {-1, 13, 17, 25}, {-1, 13, 17, 25}, {-1, 13, 17, 25}, {-1, 13, 17, 25},
    {-1, 13, 17, 25}, {-1, 13, 17, 25}, {-1, 13, 17, 25}, {-1, 13, 17, 25},
    {-1, 13, 17, 25}, {-1, 13, 17, 25}, {-1, 13, 17, 25}, {-1, 13, 17, 25},
};

}  // namespace QuelDec

namespace QuelCommon {

namespace {

inline int32_t Clip3(int32_t iMin, int32_t iMax, int32_t iValue) {
  return iValue < iMin ? iMin : (iValue > iMax ? iMax : iValue);
}

inline uint8_t Clip1(int32_t iValue) { return static_cast<uint8_t>(Clip3(0, 255, iValue)); }

}  // namespace

// 8.7.2.3 for bS < 4: per line the sample tests, then p1/q1 (luma) and p0/q0 corrections.
void DeblockLumaLt4_c(uint8_t* pPix, int32_t iStrideX, int32_t iStrideY, int32_t iAlpha, int32_t iBeta,
                      const int8_t* pTc) {
  for (int32_t i = 0; i < 16; i++, pPix += iStrideY) {
    const int32_t iTc0 = pTc[i >> 2];
    if (iTc0 < 0) continue;
    const int32_t p0 = pPix[-iStrideX], p1 = pPix[-2 * iStrideX], p2 = pPix[-3 * iStrideX];
    const int32_t q0 = pPix[0], q1 = pPix[iStrideX], q2 = pPix[2 * iStrideX];
    if (abs(p0 - q0) >= iAlpha || abs(p1 - p0) >= iBeta || abs(q1 - q0) >= iBeta) continue;
    const bool bAp = abs(p2 - p0) < iBeta;
    const bool bAq = abs(q2 - q0) < iBeta;
    const int32_t iTc = iTc0 + (bAp ? 1 : 0) + (bAq ? 1 : 0);
    const int32_t iAvg = (p0 + q0 + 1) >> 1;
    if (bAp) pPix[-2 * iStrideX] = static_cast<uint8_t>(p1 + Clip3(-iTc0, iTc0, (p2 + iAvg - 2 * p1) >> 1));
    if (bAq) pPix[iStrideX] = static_cast<uint8_t>(q1 + Clip3(-iTc0, iTc0, (q2 + iAvg - 2 * q1) >> 1));
    const int32_t iDelta = Clip3(-iTc, iTc, (4 * (q0 - p0) + (p1 - q1) + 4) >> 3);
    pPix[-iStrideX] = Clip1(p0 + iDelta);
    pPix[0] = Clip1(q0 - iDelta);
  }
}

// 8.7.2.4 for bS == 4: the strong four-tap/five-tap forms where the side is smooth, else three-tap.
void DeblockLumaEq4_c(uint8_t* pPix, int32_t iStrideX, int32_t iStrideY, int32_t iAlpha, int32_t iBeta) {
  for (int32_t i = 0; i < 16; i++, pPix += iStrideY) {
    const int32_t p0 = pPix[-iStrideX], p1 = pPix[-2 * iStrideX], p2 = pPix[-3 * iStrideX];
    const int32_t p3 = pPix[-4 * iStrideX];
    const int32_t q0 = pPix[0], q1 = pPix[iStrideX], q2 = pPix[2 * iStrideX], q3 = pPix[3 * iStrideX];
    const int32_t iD = abs(p0 - q0);
    if (iD >= iAlpha || abs(p1 - p0) >= iBeta || abs(q1 - q0) >= iBeta) continue;
    const bool bSmall = iD < ((iAlpha >> 2) + 2);
    if (bSmall && abs(p2 - p0) < iBeta) {
      pPix[-iStrideX] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
      pPix[-2 * iStrideX] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
      pPix[-3 * iStrideX] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
    } else {
      pPix[-iStrideX] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
    }
    if (bSmall && abs(q2 - q0) < iBeta) {
      pPix[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
      pPix[iStrideX] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
      pPix[2 * iStrideX] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
    } else {
      pPix[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
    }
  }
}

void DeblockChromaLt42_c(uint8_t* pPix, int32_t iStrideX, int32_t iStrideY, int32_t iAlpha, int32_t iBeta,
                         const int8_t* pTc) {
  for (int32_t i = 0; i < 8; i++, pPix += iStrideY) {
    const int32_t iTc = pTc[i >> 1];
    if (iTc <= 0) continue;
    const int32_t p0 = pPix[-iStrideX], p1 = pPix[-2 * iStrideX];
    const int32_t q0 = pPix[0], q1 = pPix[iStrideX];
    if (abs(p0 - q0) >= iAlpha || abs(p1 - p0) >= iBeta || abs(q1 - q0) >= iBeta) continue;
    const int32_t iDelta = Clip3(-iTc, iTc, (4 * (q0 - p0) + (p1 - q1) + 4) >> 3);
    pPix[-iStrideX] = Clip1(p0 + iDelta);
    pPix[0] = Clip1(q0 - iDelta);
  }
}

void DeblockChromaEq42_c(uint8_t* pPix, int32_t iStrideX, int32_t iStrideY, int32_t iAlpha, int32_t iBeta) {
  for (int32_t i = 0; i < 8; i++, pPix += iStrideY) {
    const int32_t p0 = pPix[-iStrideX], p1 = pPix[-2 * iStrideX];
    const int32_t q0 = pPix[0], q1 = pPix[iStrideX];
    if (abs(p0 - q0) >= iAlpha || abs(p1 - p0) >= iBeta || abs(q1 - q0) >= iBeta) continue;
    pPix[-iStrideX] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
    pPix[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
  }
}

void DeblockChromaLt4_c(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStrideX, int32_t iStrideY, int32_t iAlpha,
                        int32_t iBeta, const int8_t* pTc) {
  DeblockChromaLt42_c(pPixCb, iStrideX, iStrideY, iAlpha, iBeta, pTc);
  DeblockChromaLt42_c(pPixCr, iStrideX, iStrideY, iAlpha, iBeta, pTc);
}

void DeblockChromaEq4_c(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStrideX, int32_t iStrideY, int32_t iAlpha,
                        int32_t iBeta) {
  DeblockChromaEq42_c(pPixCb, iStrideX, iStrideY, iAlpha, iBeta);
  DeblockChromaEq42_c(pPixCr, iStrideX, iStrideY, iAlpha, iBeta);
}

void DeblockLumaLt4V_c(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc) {
  DeblockLumaLt4_c(pPix, iStride, 1, iAlpha, iBeta, pTc);
}
void DeblockLumaEq4V_c(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  DeblockLumaEq4_c(pPix, iStride, 1, iAlpha, iBeta);
}
void DeblockLumaLt4H_c(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc) {
  DeblockLumaLt4_c(pPix, 1, iStride, iAlpha, iBeta, pTc);
}
void DeblockLumaEq4H_c(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  DeblockLumaEq4_c(pPix, 1, iStride, iAlpha, iBeta);
}
void DeblockChromaLt4V_c(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStride, int32_t iAlpha, int32_t iBeta,
                         const int8_t* pTc) {
  DeblockChromaLt4_c(pPixCb, pPixCr, iStride, 1, iAlpha, iBeta, pTc);
}
void DeblockChromaEq4V_c(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  DeblockChromaEq4_c(pPixCb, pPixCr, iStride, 1, iAlpha, iBeta);
}
void DeblockChromaLt4H_c(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStride, int32_t iAlpha, int32_t iBeta,
                         const int8_t* pTc) {
  DeblockChromaLt4_c(pPixCb, pPixCr, 1, iStride, iAlpha, iBeta, pTc);
}
void DeblockChromaEq4H_c(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  DeblockChromaEq4_c(pPixCb, pPixCr, 1, iStride, iAlpha, iBeta);
}
void DeblockChromaLt4V2_c(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc) {
  DeblockChromaLt42_c(pPix, iStride, 1, iAlpha, iBeta, pTc);
}
void DeblockChromaEq4V2_c(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  DeblockChromaEq42_c(pPix, iStride, 1, iAlpha, iBeta);
}
void DeblockChromaLt4H2_c(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc) {
  DeblockChromaLt42_c(pPix, 1, iStride, iAlpha, iBeta, pTc);
}
void DeblockChromaEq4H2_c(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  DeblockChromaEq42_c(pPix, 1, iStride, iAlpha, iBeta);
}

void DeblockingInit(TagDeblockingFunc* pFunc, uint32_t uiCpuFlag) {
  pFunc->pfnLumaDeblockingLT4Ver = DeblockLumaLt4V_c;
  pFunc->pfnLumaDeblockingEQ4Ver = DeblockLumaEq4V_c;
  pFunc->pfnLumaDeblockingLT4Hor = DeblockLumaLt4H_c;
  pFunc->pfnLumaDeblockingEQ4Hor = DeblockLumaEq4H_c;
  pFunc->pfnChromaDeblockingLT4Ver = DeblockChromaLt4V_c;
  pFunc->pfnChromaDeblockingEQ4Ver = DeblockChromaEq4V_c;
  pFunc->pfnChromaDeblockingLT4Hor = DeblockChromaLt4H_c;
  pFunc->pfnChromaDeblockingEQ4Hor = DeblockChromaEq4H_c;
  pFunc->pfnChromaDeblockingLT4Ver2 = DeblockChromaLt4V2_c;
  pFunc->pfnChromaDeblockingEQ4Ver2 = DeblockChromaEq4V2_c;
  pFunc->pfnChromaDeblockingLT4Hor2 = DeblockChromaLt4H2_c;
  pFunc->pfnChromaDeblockingEQ4Hor2 = DeblockChromaEq4H2_c;
#if ZORVAN_HAVE_X86
  if (uiCpuFlag & CPU_SSSE3) {
    pFunc->pfnLumaDeblockingLT4Ver = DeblockLumaLt4V_ssse3;
    pFunc->pfnLumaDeblockingEQ4Ver = DeblockLumaEq4V_ssse3;
    pFunc->pfnLumaDeblockingLT4Hor = DeblockLumaLt4H_ssse3;
    pFunc->pfnLumaDeblockingEQ4Hor = DeblockLumaEq4H_ssse3;
    pFunc->pfnChromaDeblockingLT4Ver = DeblockChromaLt4V_ssse3;
    pFunc->pfnChromaDeblockingEQ4Ver = DeblockChromaEq4V_ssse3;
    pFunc->pfnChromaDeblockingLT4Hor = DeblockChromaLt4H_ssse3;
    pFunc->pfnChromaDeblockingEQ4Hor = DeblockChromaEq4H_ssse3;
    pFunc->pfnChromaDeblockingLT4Ver2 = DeblockChromaLt4V2_ssse3;
    pFunc->pfnChromaDeblockingEQ4Ver2 = DeblockChromaEq4V2_ssse3;
    pFunc->pfnChromaDeblockingLT4Hor2 = DeblockChromaLt4H2_ssse3;
    pFunc->pfnChromaDeblockingEQ4Hor2 = DeblockChromaEq4H2_ssse3;
  }
  if (uiCpuFlag & CPU_AVX2) {
    pFunc->pfnLumaDeblockingLT4Ver = DeblockLumaLt4V_avx2;
    pFunc->pfnLumaDeblockingEQ4Ver = DeblockLumaEq4V_avx2;
    pFunc->pfnLumaDeblockingLT4Hor = DeblockLumaLt4H_avx2;
    pFunc->pfnLumaDeblockingEQ4Hor = DeblockLumaEq4H_avx2;
    pFunc->pfnChromaDeblockingLT4Ver = DeblockChromaLt4V_avx2;
    pFunc->pfnChromaDeblockingEQ4Ver = DeblockChromaEq4V_avx2;
    pFunc->pfnChromaDeblockingLT4Hor = DeblockChromaLt4H_avx2;
    pFunc->pfnChromaDeblockingEQ4Hor = DeblockChromaEq4H_avx2;
    pFunc->pfnChromaDeblockingLT4Ver2 = DeblockChromaLt4V2_avx2;
    pFunc->pfnChromaDeblockingEQ4Ver2 = DeblockChromaEq4V2_avx2;
    pFunc->pfnChromaDeblockingLT4Hor2 = DeblockChromaLt4H2_avx2;
    pFunc->pfnChromaDeblockingEQ4Hor2 = DeblockChromaEq4H2_avx2;
  }
#else
  (void)uiCpuFlag;
#endif
}

}  // namespace QuelCommon
