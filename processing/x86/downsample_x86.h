// Zorvan. Licensed under the BSD 2-Clause licence.
// downsample_x86.h: prototypes of the vectorised downsampling kernels
#ifndef ZORVAN_PROCESSING_X86_DOWNSAMPLE_X86_H
#define ZORVAN_PROCESSING_X86_DOWNSAMPLE_X86_H

#include <stdint.h>

namespace QuelVP {

/// Same contract and results as DyadicBilinearDownsampler_c; no alignment needed.
void DyadicBilinearDownsampler_sse2(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride,
                                    int32_t iSrcWidth, int32_t iSrcHeight);
/// Same contract and results as DyadicBilinearQuarterDownsampler_c.
void DyadicBilinearQuarterDownsampler_sse2(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc,
                                           int32_t iSrcStride, int32_t iSrcWidth, int32_t iSrcHeight);
/// Same contract and results as DyadicBilinearDownsampler_c.
void DyadicBilinearDownsampler_avx2(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride,
                                    int32_t iSrcWidth, int32_t iSrcHeight);

}  // namespace QuelVP

#endif
