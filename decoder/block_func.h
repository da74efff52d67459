// Zorvan. Licensed under the BSD 2-Clause licence.
// block_func.h: the decoder's residual block functions (count flags, coefficient block clearing)
#ifndef ZORVAN_DECODER_BLOCK_FUNC_H
#define ZORVAN_DECODER_BLOCK_FUNC_H

#include <stdint.h>

namespace QuelDec {

/// Residual block functions (per decoder).
/// Turns each of the 24 counts into 1 when non-zero, else 0.
typedef void (*PNonZeroCountFunc)(int8_t* pNonZeroCount);
/// Zeroes a 16x16 (8x8) block of 16-bit values whose rows are iStride values apart.
typedef void (*PBlockZeroFunc)(int16_t* pBlock, int32_t iStride);

struct TagBlockFunc {
  PNonZeroCountFunc pfnNonZeroCount;  // 0
  PBlockZeroFunc pfnBlockZero16x16;   // 1
  PBlockZeroFunc pfnBlockZero8x8;     // 2
};

void InitBlockFunc(TagBlockFunc* pFuncs, uint32_t uiCpuFlag);
void QuelNonZeroCount_c(int8_t* pNonZeroCount);
void QuelBlockZero16x16_c(int16_t* pBlock, int32_t iStride);
void QuelBlockZero8x8_c(int16_t* pBlock, int32_t iStride);

}  // namespace QuelDec

#endif
