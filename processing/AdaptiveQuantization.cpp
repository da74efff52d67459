// Zorvan. Licensed under the BSD 2-Clause licence.
// AdaptiveQuantization.cpp: motion and texture indices per macroblock and their QP offsets
#include "processing/AdaptiveQuantization.h"

#include <stdlib.h>
#include <string.h>

#include "common/cpu.h"
#include "processing/x86/vaa_x86.h"

namespace QuelVP {

namespace {

// Rates each macroblock of a picture by how much it moved and how textured it is, then turns each
// rating, relative to the picture's average, into a QP offset. Set supplies the output arrays and
// optional VAA statistics, Process fills the arrays, and Get returns the mean offset, so they are
// called in that order. Process needs two passes: the averages must be known before an index can
// be scaled, so the first pass stores the indices and the second maps them. All arithmetic is in
// scaled integers.
const int64_t kAverageScale = 10000000;   // averages in units of 1e-7
const int64_t kIndexScale = 100000000000;  // 1e11
const int64_t kLogScale = 58185;           // hundredths of a QP step per mapping unit, x 10 000

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

}  // namespace

// Each index is mean square minus squared mean, with both means truncated. If every sample differs
// by 4, SAD >> 8 is 4 and SSD >> 8 is 16, so the motion index is 0: a uniform change counts as no
// motion. Neither subtraction can go below 0 or above 65025, so the 16-bit casts lose nothing.
void SampleVariance16x16_c(const uint8_t* pRef, int32_t iRefStride, const uint8_t* pSrc, int32_t iSrcStride,
                           SMotionTextureUnit* pUnit) {
  uint32_t uiSad = 0, uiSsd = 0, uiSum = 0, uiSqSum = 0;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      const uint32_t d = static_cast<uint32_t>(abs(pSrc[x] - pRef[x]));
      uiSad += d;
      uiSsd += d * d;
      uiSum += pSrc[x];
      uiSqSum += pSrc[x] * pSrc[x];
    }
    pRef += iRefStride;
    pSrc += iSrcStride;
  }
  pUnit->uiMotionIndex = static_cast<uint16_t>((uiSsd >> 8) - (uiSad >> 8) * (uiSad >> 8));
  pUnit->uiTextureIndex = static_cast<uint16_t>((uiSqSum >> 8) - (uiSum >> 8) * (uiSum >> 8));
}

// Computes 100 * (x - 10000) / (x + 9910), with half the divisor added for rounding. For x >= 0
// the result runs from -100 to 100: 0 gives -100, 10000 gives 0 and 20000 gives 33.
int64_t AqIndexMapping(int64_t x) {
  // Here the divisor would be zero, so the numerator is returned undivided.
  if (x == -9910) return -1991000;
  return (100 * x + (x + 9910) / 2 - 1000000) / (x + 9910);
}

PVarFunc PickVarianceFunc(uint32_t uiCpuFlag) {
#if ZORVAN_HAVE_X86
  if (uiCpuFlag & CPU_SSE2) return SampleVariance16x16_sse2;
#else
  (void)uiCpuFlag;
#endif
  return SampleVariance16x16_c;
}

CAdaptiveQuantization::CAdaptiveQuantization(uint32_t uiCpuFlag) : m_pfnVar(PickVarianceFunc(uiCpuFlag)) {
  m_eMethod = METHOD_ADAPTIVE_QUANT;
  // With the pointers null, Process refuses to run until Set has supplied the arrays.
  memset(&m_sAdaptiveQuantParam, 0, sizeof(m_sAdaptiveQuantParam));
}

EResult CAdaptiveQuantization::Set(int32_t iType, void* pParam) {
  (void)iType;
  if (pParam == nullptr) return RET_INVALIDPARAM;
  const SAdaptiveQuantizationParam* p = static_cast<const SAdaptiveQuantizationParam*>(pParam);
  // Only the inputs are copied, so the average from the last Process survives a Set. The arrays
  // stay the caller's and must outlive the next Process.
  m_sAdaptiveQuantParam.iAdaptiveQuantMode = p->iAdaptiveQuantMode;
  m_sAdaptiveQuantParam.pCalcResult = p->pCalcResult;
  m_sAdaptiveQuantParam.pMotionTextureUnit = p->pMotionTextureUnit;
  m_sAdaptiveQuantParam.pMotionTextureIndexToDeltaQp = p->pMotionTextureIndexToDeltaQp;
  return RET_SUCCESS;
}

EResult CAdaptiveQuantization::Get(int32_t iType, void* pParam) {
  (void)iType;
  if (pParam == nullptr) return RET_INVALIDPARAM;
  static_cast<SAdaptiveQuantizationParam*>(pParam)->iAverMotionTextureIndexToDeltaQp =
      m_sAdaptiveQuantParam.iAverMotionTextureIndexToDeltaQp;
  return RET_SUCCESS;
}

// The indices come from the VAA statistics when those belong to this very pair of pictures.
// Pictures below 16 x 16 have no macroblock and are refused rather than divided by zero.
EResult CAdaptiveQuantization::Process(int32_t iType, SPixMap* pCur, SPixMap* pRef) {
  (void)iType;
  SAdaptiveQuantizationParam& a = m_sAdaptiveQuantParam;
  if (pCur == nullptr || pRef == nullptr || pCur->pPixel[0] == nullptr || pRef->pPixel[0] == nullptr ||
      !SameSize(pCur, pRef) || a.pMotionTextureUnit == nullptr || a.pMotionTextureIndexToDeltaQp == nullptr)
    return RET_INVALIDPARAM;
  const int32_t iMbW = pCur->sRect.iRectWidth >> 4, iMbH = pCur->sRect.iRectHeight >> 4;
  if (iMbW <= 0 || iMbH <= 0) return RET_INVALIDPARAM;
  const int64_t n = static_cast<int64_t>(iMbW) * iMbH;
  const uint8_t* pCurY = static_cast<const uint8_t*>(pCur->pPixel[0]);
  const uint8_t* pRefY = static_cast<const uint8_t*>(pRef->pPixel[0]);
  const int32_t iCurStride = pCur->iStride[0], iRefStride = pRef->iStride[0];

  const SVAACalcResult* r = a.pCalcResult;
  // Plane addresses identify the pictures: if either differs, or a statistic is absent, the
  // indices are computed from the samples instead.
  const bool bUseVaa = r != nullptr && r->pCurY == pCurY && r->pRefY == pRefY && r->sad8x8 != nullptr &&
                       r->pSsd16x16 != nullptr && r->pSum16x16 != nullptr && r->pSumOfSquare16x16 != nullptr;
  int64_t iMotionSum = 0, iTextureSum = 0;
  for (int32_t my = 0; my < iMbH; ++my) {
    for (int32_t mx = 0; mx < iMbW; ++mx) {
      const int32_t i = my * iMbW + mx;
      SMotionTextureUnit& u = a.pMotionTextureUnit[i];
      if (bUseVaa) {
        const uint32_t uiSad = static_cast<uint32_t>(r->sad8x8[i][0] + r->sad8x8[i][1] + r->sad8x8[i][2] +
                                                     r->sad8x8[i][3]) >> 8;
        u.uiMotionIndex = static_cast<uint16_t>(static_cast<uint32_t>(r->pSsd16x16[i]) / 256 - uiSad * uiSad);
        const uint32_t uiMean = static_cast<uint32_t>(r->pSum16x16[i]) >> 8;
        u.uiTextureIndex =
            static_cast<uint16_t>(static_cast<uint32_t>(r->pSumOfSquare16x16[i]) / 256 - uiMean * uiMean);
      } else {
        m_pfnVar(pRefY + static_cast<intptr_t>(my) * 16 * iRefStride + mx * 16, iRefStride,
                 pCurY + static_cast<intptr_t>(my) * 16 * iCurStride + mx * 16, iCurStride, &u);
      }
      iMotionSum += u.uiMotionIndex;
      iTextureSum += u.uiTextureIndex;
    }
  }

  const int64_t iAverMotion = (kAverageScale * iMotionSum + n / 2) / n;
  const int64_t iAverTexture = (kAverageScale * iTextureSum + n / 2) / n;
  // M is 0.3 of the scaled motion average. An average of almost zero is treated as 1, which keeps
  // the divisor from being zero; the texture line below does the same.
  const int64_t M = Abs64(iAverMotion) <= 10 ? 3000000 : (3000 * iAverMotion + 5000) / 10000;
  // Bitrate mode shrinks the texture divisor to 7/8, which raises the texture ratios and with them
  // the offsets.
  const int64_t T = (Abs64(iAverTexture) > 10 ? iAverTexture : kAverageScale) *
                    (a.iAdaptiveQuantMode == AQ_BITRATE_MODE ? 8750 : 10000);
  const int64_t t = (T + 5000) / 10000, h = (T + 5000) / 20000;

  int64_t iSumOffset = 0;
  for (int64_t i = 0; i < n; ++i) {
    const SMotionTextureUnit& u = a.pMotionTextureUnit[i];
    // Adding half the divisor rounds the ratio. A texture equal to the average gives about 10000,
    // or 11429 in bitrate mode; a motion equal to the average gives 33333.
    const int64_t v = (h + u.uiTextureIndex * kIndexScale) / t;
    const int64_t w = (M / 2 + u.uiMotionIndex * kIndexScale) / M;
    const int64_t e = AqIndexMapping(v) * kLogScale / 10000;
    const int64_t g = AqIndexMapping(w) * kLogScale;
    int64_t iOffset = e;
    // Quality mode lets motion only lower the offset, while bitrate mode lets it act both ways. In
    // bitrate mode a macroblock at both averages gets 40 from texture and 314 from motion, so 354
    // hundredths, stored as 3.
    if (a.iAdaptiveQuantMode == AQ_BITRATE_MODE || (a.iAdaptiveQuantMode == AQ_QUALITY_MODE && g < -1))
      iOffset += g / 10000;
    // Each part stays within 581 hundredths, so the stored value lies between -11 and 11 and fits
    // in 8 bits.
    a.pMotionTextureIndexToDeltaQp[i] = static_cast<int8_t>(iOffset / 100);
    iSumOffset += iOffset;
  }
  // The average is taken over the hundredths, before the truncation to whole steps, and stays in
  // hundredths.
  a.iAverMotionTextureIndexToDeltaQp = iSumOffset / n;
  return RET_SUCCESS;
}

}  // namespace QuelVP
