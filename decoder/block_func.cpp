// Zorvan. Licensed under the BSD 2-Clause licence.
// block_func.cpp: the decoder's residual block functions and their table
#include "decoder/block_func.h"

#include <string.h>

#if ZORVAN_HAVE_X86
#include "common/cpu.h"
#include "decoder/x86/block_func_x86.h"
#endif

namespace QuelDec {

void QuelNonZeroCount_c(int8_t* pNonZeroCount) {
  for (int32_t i = 0; i < 24; i++) pNonZeroCount[i] = pNonZeroCount[i] != 0 ? 1 : 0;
}

void QuelBlockZero16x16_c(int16_t* pBlock, int32_t iStride) {
  for (int32_t y = 0; y < 16; y++, pBlock += iStride) memset(pBlock, 0, 16 * sizeof(int16_t));
}

void QuelBlockZero8x8_c(int16_t* pBlock, int32_t iStride) {
  for (int32_t y = 0; y < 8; y++, pBlock += iStride) memset(pBlock, 0, 8 * sizeof(int16_t));
}

void InitBlockFunc(TagBlockFunc* pFuncs, uint32_t uiCpuFlag) {
  pFuncs->pfnNonZeroCount = QuelNonZeroCount_c;
  pFuncs->pfnBlockZero16x16 = QuelBlockZero16x16_c;
  pFuncs->pfnBlockZero8x8 = QuelBlockZero8x8_c;
#if ZORVAN_HAVE_X86
  if (uiCpuFlag & CPU_SSE2) {
    pFuncs->pfnNonZeroCount = QuelNonZeroCount_sse2;
    pFuncs->pfnBlockZero16x16 = QuelBlockZero16x16_sse2;
    pFuncs->pfnBlockZero8x8 = QuelBlockZero8x8_sse2;
  }
#else
  (void)uiCpuFlag;
#endif
}

}  // namespace QuelDec
