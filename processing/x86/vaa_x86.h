// Zorvan. Licensed under the BSD 2-Clause licence.
// vaa_x86.h: prototypes of the vectorised block statistics kernels
#ifndef ZORVAN_PROCESSING_X86_VAA_X86_H
#define ZORVAN_PROCESSING_X86_VAA_X86_H

#include <stdint.h>

#include "zorvan/zorvan_vp.h"

namespace QuelVP {

/// Same contract and results as SampleVariance16x16_c; no alignment needed.
void SampleVariance16x16_sse2(const uint8_t* pRef, int32_t iRefStride, const uint8_t* pSrc, int32_t iSrcStride,
                              SMotionTextureUnit* pUnit);

/// Same contracts and results as the VAACalc*_c kernels of processing/vaacalculation.h.
void VAACalcSad_sse2(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, SVAACalcResult*);
void VAACalcSadVar_sse2(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, SVAACalcResult*);
void VAACalcSadSsd_sse2(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, SVAACalcResult*);
void VAACalcSadBgd_sse2(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, SVAACalcResult*);
void VAACalcSadSsdBgd_sse2(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, SVAACalcResult*);
void VAACalcSad_avx2(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, SVAACalcResult*);
void VAACalcSadVar_avx2(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, SVAACalcResult*);
void VAACalcSadSsd_avx2(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, SVAACalcResult*);
void VAACalcSadBgd_avx2(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, SVAACalcResult*);
void VAACalcSadSsdBgd_avx2(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, SVAACalcResult*);

}  // namespace QuelVP

#endif
