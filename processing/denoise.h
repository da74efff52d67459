// Zorvan. Licensed under the BSD 2-Clause licence.
// denoise.h: in-place edge-preserving luma and smoothing chroma filters (method 2)
#ifndef ZORVAN_PROCESSING_DENOISE_H
#define ZORVAN_PROCESSING_DENOISE_H

#include <stdint.h>

#include "processing/IStrategy.h"

namespace QuelVP {

/// Filters eight samples in place, left to right; reads one sample around each.
typedef void (*PDenoiseFilterFunc)(uint8_t* pSample, int32_t iStride);
/// Edge-preserving 3x3 average of eight consecutive luma samples.
void BilateralLumaFilter8_c(uint8_t* pSample, int32_t iStride);
/// 5x5 weighted average of eight consecutive chroma samples (reads two samples around).
void WaverageChromaFilter8_c(uint8_t* pSample, int32_t iStride);
/// 3x3 Gaussian of one sample.
void Gauss3x3Filter(uint8_t* pSample, int32_t iStride);

class CDenoiser : public IStrategy {
 public:
  explicit CDenoiser(uint32_t uiCpuFlag);
  EResult Process(int32_t iType, SPixMap* pSrc, SPixMap* pDst) override;

 private:
  void BilateralDenoiseLuma(uint8_t* pY, int32_t iWidth, int32_t iHeight, int32_t iStride);
  void WaverageDenoiseChroma(uint8_t* pC, int32_t iWidth, int32_t iHeight, int32_t iStride);

  PDenoiseFilterFunc m_pfnLuma;
  PDenoiseFilterFunc m_pfnChroma;
};

}  // namespace QuelVP

#endif
