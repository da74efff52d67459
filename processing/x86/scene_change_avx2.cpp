// Zorvan. Licensed under the BSD 2-Clause licence.
// scene_change_avx2.cpp: AVX2 moving-block count, four 8x8 blocks per 32-sample load
#include <immintrin.h>

#include "processing/x86/scene_change_x86.h"

namespace QuelVP {

// Each 64-bit quarter of the SAD instruction is one block; the rest of the row goes two blocks, then one, at a time.
int32_t MotionBlockCount8x8_avx2(const uint8_t* pCur, int32_t iCurStride, const uint8_t* pRef, int32_t iRefStride,
                                 int32_t iBlocks, int32_t iThreshold) {
  int32_t iCount = 0, bx = 0;
  const __m256i kThreshold = _mm256_set1_epi64x(iThreshold);
  for (; bx + 4 <= iBlocks; bx += 4) {
    __m256i acc = _mm256_setzero_si256();
    for (int y = 0; y < 8; ++y)
      acc = _mm256_add_epi64(
          acc, _mm256_sad_epu8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pCur + y * iCurStride + 8 * bx)),
                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pRef + y * iRefStride + 8 * bx))));
    iCount += __builtin_popcount(static_cast<uint32_t>(_mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpgt_epi64(acc, kThreshold)))));
  }
  for (; bx + 2 <= iBlocks; bx += 2) {
    __m128i acc = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y)
      acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pCur + y * iCurStride + 8 * bx)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(pRef + y * iRefStride + 8 * bx))));
    iCount += (_mm_cvtsi128_si32(acc) > iThreshold) + (_mm_cvtsi128_si32(_mm_srli_si128(acc, 8)) > iThreshold);
  }
  if (bx < iBlocks) {
    __m128i acc = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y)
      acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pCur + y * iCurStride + 8 * bx)),
                                            _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pRef + y * iRefStride + 8 * bx))));
    iCount += _mm_cvtsi128_si32(acc) > iThreshold;
  }
  return iCount;
}

}  // namespace QuelVP
