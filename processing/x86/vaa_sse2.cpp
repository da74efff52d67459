// Zorvan. Licensed under the BSD 2-Clause licence.
// vaa_sse2.cpp: SSE2 motion and texture variance of a 16x16 block
#include <immintrin.h>

#include "processing/x86/vaa_x86.h"

namespace QuelVP {

namespace {

inline uint32_t HorizontalSum32(__m128i v) {
  v = _mm_add_epi32(v, _mm_srli_si128(v, 8));
  v = _mm_add_epi32(v, _mm_srli_si128(v, 4));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

}  // namespace

void SampleVariance16x16_sse2(const uint8_t* pRef, int32_t iRefStride, const uint8_t* pSrc, int32_t iSrcStride,
                              SMotionTextureUnit* pUnit) {
  const __m128i z = _mm_setzero_si128();
  __m128i vSad = z, vSum = z, vSsd = z, vSq = z;
  for (int y = 0; y < 16; ++y) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pRef));
    const __m128i d = _mm_or_si128(_mm_subs_epu8(s, r), _mm_subs_epu8(r, s));
    vSad = _mm_add_epi64(vSad, _mm_sad_epu8(s, r));
    vSum = _mm_add_epi64(vSum, _mm_sad_epu8(s, z));
    const __m128i dLo = _mm_unpacklo_epi8(d, z), dHi = _mm_unpackhi_epi8(d, z);
    const __m128i sLo = _mm_unpacklo_epi8(s, z), sHi = _mm_unpackhi_epi8(s, z);
    vSsd = _mm_add_epi32(vSsd, _mm_add_epi32(_mm_madd_epi16(dLo, dLo), _mm_madd_epi16(dHi, dHi)));
    vSq = _mm_add_epi32(vSq, _mm_add_epi32(_mm_madd_epi16(sLo, sLo), _mm_madd_epi16(sHi, sHi)));
    pSrc += iSrcStride;
    pRef += iRefStride;
  }
  const uint32_t uiSad = static_cast<uint32_t>(_mm_cvtsi128_si32(vSad) + _mm_cvtsi128_si32(_mm_srli_si128(vSad, 8)));
  const uint32_t uiSum = static_cast<uint32_t>(_mm_cvtsi128_si32(vSum) + _mm_cvtsi128_si32(_mm_srli_si128(vSum, 8)));
  const uint32_t uiSsd = HorizontalSum32(vSsd), uiSq = HorizontalSum32(vSq);
  pUnit->uiMotionIndex = static_cast<uint16_t>((uiSsd >> 8) - (uiSad >> 8) * (uiSad >> 8));
  pUnit->uiTextureIndex = static_cast<uint16_t>((uiSq >> 8) - (uiSum >> 8) * (uiSum >> 8));
}

}  // namespace QuelVP
