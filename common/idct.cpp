// Zorvan. Licensed under the BSD 2-Clause licence.
// idct.cpp: 4x4 and 8x8 inverse transforms with residual addition (8.5.12, 8.5.13) and their table
#include "common/idct.h"

#if ZORVAN_HAVE_X86
#include "common/cpu.h"
#include "common/x86/idct_x86.h"
#endif

namespace QuelCommon {

namespace {

inline int16_t W16(int32_t iValue) { return static_cast<int16_t>(iValue); }

inline uint8_t Clip1(int32_t iValue) {
  return static_cast<uint8_t>(iValue < 0 ? 0 : (iValue > 255 ? 255 : iValue));
}

// 8.5.12.2 on one line of four: e, f, g, h and the butterfly, every value wrapped to 16 bits.
inline void Idct4Line(const int16_t* kpIn, int32_t iInStep, int16_t* pOut, int32_t iOutStep) {
  const int16_t c0 = kpIn[0], c1 = kpIn[iInStep], c2 = kpIn[2 * iInStep], c3 = kpIn[3 * iInStep];
  const int16_t e = W16(c0 + c2), f = W16(c0 - c2);
  const int16_t g = W16((c1 >> 1) - c3), h = W16(c1 + (c3 >> 1));
  pOut[0] = W16(e + h);
  pOut[iOutStep] = W16(f + g);
  pOut[2 * iOutStep] = W16(f - g);
  pOut[3 * iOutStep] = W16(e - h);
}

// 8.5.13.2 on one line of eight, every named value wrapped to 16 bits.
inline void Idct8Line(const int16_t* kpIn, int32_t iInStep, int16_t* pOut, int32_t iOutStep) {
  int16_t d[8];
  for (int32_t i = 0; i < 8; i++) d[i] = kpIn[i * iInStep];
  const int16_t a0 = W16(d[0] + d[4]), a4 = W16(d[0] - d[4]);
  const int16_t a2 = W16((d[2] >> 1) - d[6]), a6 = W16(d[2] + (d[6] >> 1));
  const int16_t b0 = W16(a0 + a6), b2 = W16(a4 + a2), b4 = W16(a4 - a2), b6 = W16(a0 - a6);
  const int16_t a1 = W16(-d[3] + d[5] - d[7] - (d[7] >> 1));
  const int16_t a3 = W16(d[1] + d[7] - d[3] - (d[3] >> 1));
  const int16_t a5 = W16(-d[1] + d[7] + d[5] + (d[5] >> 1));
  const int16_t a7 = W16(d[3] + d[5] + d[1] + (d[1] >> 1));
  const int16_t b1 = W16(a1 + (a7 >> 2)), b7 = W16(a7 - (a1 >> 2));
  const int16_t b3 = W16(a3 + (a5 >> 2)), b5 = W16((a3 >> 2) - a5);
  pOut[0] = W16(b0 + b7);
  pOut[iOutStep] = W16(b2 + b5);
  pOut[2 * iOutStep] = W16(b4 + b3);
  pOut[3 * iOutStep] = W16(b6 + b1);
  pOut[4 * iOutStep] = W16(b6 - b1);
  pOut[5 * iOutStep] = W16(b4 - b3);
  pOut[6 * iOutStep] = W16(b2 - b5);
  pOut[7 * iOutStep] = W16(b0 - b7);
}

inline uint8_t AddResidual(uint8_t uiPred, int16_t iRes) {
  return Clip1(uiPred + (W16(iRes + 32) >> 6));
}

}  // namespace

void IdctResAddPred_c(uint8_t* pPred, const int32_t kiStride, const int16_t* pRs) {
  int16_t iTmp[16], iOut[16];
  for (int32_t i = 0; i < 4; i++) Idct4Line(pRs + 4 * i, 1, iTmp + 4 * i, 1);
  for (int32_t i = 0; i < 4; i++) Idct4Line(iTmp + i, 4, iOut + i, 4);
  for (int32_t y = 0; y < 4; y++, pPred += kiStride)
    for (int32_t x = 0; x < 4; x++) pPred[x] = AddResidual(pPred[x], iOut[4 * y + x]);
}

void IdctResAddPred8x8_c(uint8_t* pPred, const int32_t kiStride, const int16_t* pRs) {
  int16_t iTmp[64], iOut[64];
  for (int32_t i = 0; i < 8; i++) Idct8Line(pRs + 8 * i, 1, iTmp + 8 * i, 1);
  for (int32_t i = 0; i < 8; i++) Idct8Line(iTmp + i, 8, iOut + i, 8);
  for (int32_t y = 0; y < 8; y++, pPred += kiStride)
    for (int32_t x = 0; x < 8; x++) pPred[x] = AddResidual(pPred[x], iOut[8 * y + x]);
}

void IdctFourResAddPred_c(uint8_t* pPred, int32_t iStride, const int16_t* pRs, const int8_t* pNzc) {
  static const int32_t kiNzcIdx[4] = {0, 1, 4, 5};
  for (int32_t i = 0; i < 4; i++) {
    if (pNzc[kiNzcIdx[i]] || pRs[16 * i])
      IdctResAddPred_c(pPred + (i >> 1) * 4 * iStride + (i & 1) * 4, iStride, pRs + 16 * i);
  }
}

void InitIdctFunc(PIdctResAddPredFunc* pfnIdct4x4, PIdctFourResAddPredFunc* pfnIdctFour,
                  PIdctResAddPredFunc* pfnIdct8x8, uint32_t uiCpuFlag) {
  *pfnIdct4x4 = IdctResAddPred_c;
  *pfnIdctFour = IdctFourResAddPred_c;
  *pfnIdct8x8 = IdctResAddPred8x8_c;
#if ZORVAN_HAVE_X86
  if (uiCpuFlag & CPU_SSE2) {
    *pfnIdct4x4 = IdctResAddPred_sse2;
    *pfnIdctFour = IdctFourResAddPred_sse2;
    *pfnIdct8x8 = IdctResAddPred8x8_sse2;
  }
  if (uiCpuFlag & CPU_AVX2) {
    *pfnIdctFour = IdctFourResAddPred_avx2;
    *pfnIdct8x8 = IdctResAddPred8x8_avx2;
  }
#else
  (void)uiCpuFlag;
#endif
}

}  // namespace QuelCommon
