// Zorvan. Licensed under the BSD 2-Clause licence.
// transform_quant_avx2.cpp: AVX2 forward transform of an 8x8 block
#include <immintrin.h>

#include "encoder/x86/transform_quant_x86.h"

namespace QuelEnc {

namespace {

// Residual of row y (low lane) and row y + 4 (high lane) of an 8-wide block as 16-bit values.
inline __m256i ResidualRows(const uint8_t* pSrc, int32_t iSrcStride, const uint8_t* pPred, int32_t iPredStride) {
  const __m128i s = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pSrc)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pSrc + 4 * iSrcStride)));
  const __m128i p = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pPred)),
                                       _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pPred + 4 * iPredStride)));
  return _mm256_sub_epi16(_mm256_cvtepu8_epi16(s), _mm256_cvtepu8_epi16(p));
}

// Transposes the 4x4 block in each 64-bit quarter of r0..r3 (the unpacks stay inside each lane).
inline void Transpose4x4x4(__m256i& r0, __m256i& r1, __m256i& r2, __m256i& r3) {
  const __m256i a01 = _mm256_unpacklo_epi16(r0, r1), a23 = _mm256_unpacklo_epi16(r2, r3);
  const __m256i b01 = _mm256_unpackhi_epi16(r0, r1), b23 = _mm256_unpackhi_epi16(r2, r3);
  const __m256i ac01 = _mm256_unpacklo_epi32(a01, a23), ac23 = _mm256_unpackhi_epi32(a01, a23);
  const __m256i bc01 = _mm256_unpacklo_epi32(b01, b23), bc23 = _mm256_unpackhi_epi32(b01, b23);
  r0 = _mm256_unpacklo_epi64(ac01, bc01);
  r1 = _mm256_unpackhi_epi64(ac01, bc01);
  r2 = _mm256_unpacklo_epi64(ac23, bc23);
  r3 = _mm256_unpackhi_epi64(ac23, bc23);
}

// One pass of the core transform across the four vectors (exact in 16 bits for 8-bit residuals).
inline void CorePass(__m256i& r0, __m256i& r1, __m256i& r2, __m256i& r3) {
  const __m256i s0 = _mm256_add_epi16(r0, r3), s1 = _mm256_add_epi16(r1, r2);
  const __m256i d0 = _mm256_sub_epi16(r0, r3), d1 = _mm256_sub_epi16(r1, r2);
  r0 = _mm256_add_epi16(s0, s1);
  r2 = _mm256_sub_epi16(s0, s1);
  r1 = _mm256_add_epi16(_mm256_add_epi16(d0, d0), d1);
  r3 = _mm256_sub_epi16(d0, _mm256_add_epi16(d1, d1));
}

}  // namespace

// Blocks 0 and 1 (rows 0-3) in the low lanes, blocks 2 and 3 (rows 4-7) in the high lanes.
void QuelDctFourT4_avx2(int16_t* pOut, const uint8_t* pSrc, int32_t iSrcStride, const uint8_t* pPred,
                        int32_t iPredStride) {
  __m256i r0 = ResidualRows(pSrc, iSrcStride, pPred, iPredStride);
  __m256i r1 = ResidualRows(pSrc + iSrcStride, iSrcStride, pPred + iPredStride, iPredStride);
  __m256i r2 = ResidualRows(pSrc + 2 * iSrcStride, iSrcStride, pPred + 2 * iPredStride, iPredStride);
  __m256i r3 = ResidualRows(pSrc + 3 * iSrcStride, iSrcStride, pPred + 3 * iPredStride, iPredStride);
  Transpose4x4x4(r0, r1, r2, r3);
  CorePass(r0, r1, r2, r3);
  Transpose4x4x4(r0, r1, r2, r3);
  CorePass(r0, r1, r2, r3);
  // Rows 0-1 and 2-3 of the left blocks (low 64 bits of each lane) and of the right blocks (high 64 bits).
  const __m256i l01 = _mm256_unpacklo_epi64(r0, r1), l23 = _mm256_unpacklo_epi64(r2, r3);
  const __m256i h01 = _mm256_unpackhi_epi64(r0, r1), h23 = _mm256_unpackhi_epi64(r2, r3);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut), _mm256_permute2x128_si256(l01, l23, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut + 16), _mm256_permute2x128_si256(h01, h23, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut + 32), _mm256_permute2x128_si256(l01, l23, 0x31));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(pOut + 48), _mm256_permute2x128_si256(h01, h23, 0x31));
}

}  // namespace QuelEnc
