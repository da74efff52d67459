// Zorvan. Licensed under the BSD 2-Clause licence.
// block_func_sse2.cpp: SSE2 residual block functions of the decoder
#include <immintrin.h>

#include "decoder/x86/block_func_x86.h"

namespace QuelDec {

namespace {

inline __m128i Load8(const void* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void Store8(void* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

}  // namespace

void QuelNonZeroCount_sse2(int8_t* pNonZeroCount) {
  const __m128i z = _mm_setzero_si128(), one = _mm_set1_epi8(1);
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pNonZeroCount));
  const __m128i b = Load8(pNonZeroCount + 16);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pNonZeroCount), _mm_andnot_si128(_mm_cmpeq_epi8(a, z), one));
  Store8(pNonZeroCount + 16, _mm_andnot_si128(_mm_cmpeq_epi8(b, z), one));
}

void QuelBlockZero16x16_sse2(int16_t* pBlock, int32_t iStride) {
  const __m128i z = _mm_setzero_si128();
  for (int32_t y = 0; y < 16; y++, pBlock += iStride)
    for (int32_t x = 0; x < 16; x += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(pBlock + x), z);
}

void QuelBlockZero8x8_sse2(int16_t* pBlock, int32_t iStride) {
  const __m128i z = _mm_setzero_si128();
  for (int32_t y = 0; y < 8; y++, pBlock += iStride) _mm_storeu_si128(reinterpret_cast<__m128i*>(pBlock), z);
}

}  // namespace QuelDec
