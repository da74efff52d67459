// Zorvan. Licensed under the BSD 2-Clause licence.
// AdaptiveQuantization.h: per-macroblock QP offsets from motion and texture (method 8)
#ifndef ZORVAN_PROCESSING_ADAPTIVE_QUANTIZATION_H
#define ZORVAN_PROCESSING_ADAPTIVE_QUANTIZATION_H

#include <stdint.h>

#include "processing/IStrategy.h"

namespace QuelVP {

/// Motion index (variance of |current - reference|) and texture index (variance of the current
/// samples) of one 16x16 block, each truncated to 16 bits.
typedef void (*PVarFunc)(const uint8_t* pRef, int32_t iRefStride, const uint8_t* pSrc, int32_t iSrcStride,
                         SMotionTextureUnit* pUnit);
void SampleVariance16x16_c(const uint8_t* pRef, int32_t iRefStride, const uint8_t* pSrc, int32_t iSrcStride,
                           SMotionTextureUnit* pUnit);

/// The variance kernel for the CPU flags.
PVarFunc PickVarianceFunc(uint32_t uiCpuFlag);

/// The mapping of a scaled index ratio x (10 000 = the picture's average) to hundredths of a QP step.
int64_t AqIndexMapping(int64_t x);

class CAdaptiveQuantization : public IStrategy {
 public:
  explicit CAdaptiveQuantization(uint32_t uiCpuFlag);
  EResult Process(int32_t iType, SPixMap* pCur, SPixMap* pRef) override;
  EResult Set(int32_t iType, void* pParam) override;
  EResult Get(int32_t iType, void* pParam) override;

 private:
  PVarFunc m_pfnVar;
  SAdaptiveQuantizationParam m_sAdaptiveQuantParam;
};

}  // namespace QuelVP

#endif
