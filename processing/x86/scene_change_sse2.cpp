// Zorvan. Licensed under the BSD 2-Clause licence.
// scene_change_sse2.cpp: SSE2 moving-block count, two 8x8 blocks per 16-sample load
#include <immintrin.h>

#include "processing/x86/scene_change_x86.h"

namespace QuelVP {

// The 64-bit halves of the SAD instruction keep the left and the right block of each pair apart.
int32_t MotionBlockCount8x8_sse2(const uint8_t* pCur, int32_t iCurStride, const uint8_t* pRef, int32_t iRefStride,
                                 int32_t iBlocks, int32_t iThreshold) {
  int32_t iCount = 0, bx = 0;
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
