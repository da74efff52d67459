// Zorvan. Licensed under the BSD 2-Clause licence.
// block_func_x86.h: prototypes of the vectorised residual block functions of the decoder
#ifndef ZORVAN_DECODER_X86_BLOCK_FUNC_X86_H
#define ZORVAN_DECODER_X86_BLOCK_FUNC_X86_H

#include <stdint.h>

namespace QuelDec {

// Same contracts as the reference functions of decoder/block_func.h.
void QuelNonZeroCount_sse2(int8_t* pNonZeroCount);
void QuelBlockZero16x16_sse2(int16_t* pBlock, int32_t iStride);
void QuelBlockZero8x8_sse2(int16_t* pBlock, int32_t iStride);

}  // namespace QuelDec

#endif
