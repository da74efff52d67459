// Zorvan. Licensed under the BSD 2-Clause licence.
// idct_x86.h: prototypes of the vectorised inverse transforms and residual block functions
#ifndef ZORVAN_DECODER_X86_IDCT_X86_H
#define ZORVAN_DECODER_X86_IDCT_X86_H

#include <stdint.h>

namespace QuelDec {

// Same contracts as the reference kernels of decoder/dec_idct.h.
void IdctResAddPred_sse2(uint8_t* pPred, const int32_t kiStride, const int16_t* pRs);
void IdctResAddPred8x8_sse2(uint8_t* pPred, const int32_t kiStride, const int16_t* pRs);
void IdctFourResAddPred_sse2(uint8_t* pPred, int32_t iStride, const int16_t* pRs, const int8_t* pNzc);
void IdctResAddPred8x8_avx2(uint8_t* pPred, const int32_t kiStride, const int16_t* pRs);
void IdctFourResAddPred_avx2(uint8_t* pPred, int32_t iStride, const int16_t* pRs, const int8_t* pNzc);
void QuelNonZeroCount_sse2(int8_t* pNonZeroCount);
void QuelBlockZero16x16_sse2(int16_t* pBlock, int32_t iStride);
void QuelBlockZero8x8_sse2(int16_t* pBlock, int32_t iStride);

}  // namespace QuelDec

#endif
