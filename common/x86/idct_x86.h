// Zorvan. Licensed under the BSD 2-Clause licence.
// idct_x86.h: prototypes of the vectorised inverse transforms
#ifndef ZORVAN_COMMON_X86_IDCT_X86_H
#define ZORVAN_COMMON_X86_IDCT_X86_H

#include <stdint.h>

namespace QuelCommon {

// Same contracts as the reference kernels of common/idct.h.
void IdctResAddPred_sse2(uint8_t* pPred, const int32_t kiStride, const int16_t* pRs);
void IdctResAddPred8x8_sse2(uint8_t* pPred, const int32_t kiStride, const int16_t* pRs);
void IdctFourResAddPred_sse2(uint8_t* pPred, int32_t iStride, const int16_t* pRs, const int8_t* pNzc);
void IdctResAddPred8x8_avx2(uint8_t* pPred, const int32_t kiStride, const int16_t* pRs);
void IdctFourResAddPred_avx2(uint8_t* pPred, int32_t iStride, const int16_t* pRs, const int8_t* pNzc);

}  // namespace QuelCommon

#endif
