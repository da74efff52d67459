// Zorvan. Licensed under the BSD 2-Clause licence.
// transform_quant_ssse3.cpp: SSSE3 zig-zag scans of 4x4 blocks
#include <immintrin.h>

#include "encoder/x86/transform_quant_x86.h"

namespace QuelEnc {

namespace {

// Byte shuffles taking 16-bit value i of a register to a slot (-1: zero); the scan order is
// 0 1 4 8 5 2 3 6 | 9 12 13 10 7 11 14 15 over the two registers (values 0-7 and 8-15).
inline __m128i Pick(int a0, int a1, int a2, int a3, int a4, int a5, int a6, int a7) {
  const int v[8] = {a0, a1, a2, a3, a4, a5, a6, a7};
  char b[16];
  for (int i = 0; i < 8; ++i) {
    b[2 * i] = static_cast<char>(v[i] < 0 ? -1 : 2 * v[i]);
    b[2 * i + 1] = static_cast<char>(v[i] < 0 ? -1 : 2 * v[i] + 1);
  }
  return _mm_setr_epi8(b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                       b[15]);
}

}  // namespace

void QuelScan4x4DcAc_ssse3(int16_t* pLevel, const int16_t* pBlock) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pBlock));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pBlock + 8));
  const __m128i o0 = _mm_or_si128(_mm_shuffle_epi8(a, Pick(0, 1, 4, -1, 5, 2, 3, 6)),
                                  _mm_shuffle_epi8(b, Pick(-1, -1, -1, 0, -1, -1, -1, -1)));
  const __m128i o1 = _mm_or_si128(_mm_shuffle_epi8(a, Pick(-1, -1, -1, -1, 7, -1, -1, -1)),
                                  _mm_shuffle_epi8(b, Pick(1, 4, 5, 2, -1, 3, 6, 7)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pLevel), o0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pLevel + 8), o1);
}

void QuelScan4x4Ac_ssse3(int16_t* pLevel, const int16_t* pBlock) {
  const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pBlock));
  const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pBlock + 8));
  const __m128i o0 = _mm_or_si128(_mm_shuffle_epi8(a, Pick(1, 4, -1, 5, 2, 3, 6, -1)),
                                  _mm_shuffle_epi8(b, Pick(-1, -1, 0, -1, -1, -1, -1, 1)));
  const __m128i o1 = _mm_or_si128(_mm_shuffle_epi8(a, Pick(-1, -1, -1, 7, -1, -1, -1, -1)),
                                  _mm_shuffle_epi8(b, Pick(4, 5, 2, -1, 3, 6, 7, -1)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pLevel), o0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pLevel + 8), o1);
}

}  // namespace QuelEnc
