// Zorvan. Licensed under the BSD 2-Clause licence.
// downsample_sse2.cpp: SSE2 2:1 downsampling kernel
#include <immintrin.h>

#include "processing/x86/downsample_x86.h"

namespace QuelVP {

// 16 outputs per step from 32 samples of two rows; the tail is done one sample at a time so
// that nothing past the row's width is read or written.
void DyadicBilinearDownsampler_sse2(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride,
                                    int32_t iSrcWidth, int32_t iSrcHeight) {
  if (iSrcWidth < 2) return;
  const int32_t iCols = iSrcWidth >> 1, iRows = iSrcHeight >> 1;
  const __m128i kMask = _mm_set1_epi16(0x00FF);
  for (int32_t i = 0; i < iRows; ++i) {
    const uint8_t* p0 = pSrc + static_cast<intptr_t>(2 * i) * iSrcStride;
    const uint8_t* p1 = p0 + iSrcStride;
    uint8_t* d = pDst + static_cast<intptr_t>(i) * iDstStride;
    int32_t j = 0;
    for (; j + 16 <= iCols; j += 16) {
      const __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + 2 * j));
      const __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p0 + 2 * j + 16));
      const __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + 2 * j));
      const __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p1 + 2 * j + 16));
      const __m128i aEven = _mm_packus_epi16(_mm_and_si128(a0, kMask), _mm_and_si128(a1, kMask));
      const __m128i aOdd = _mm_packus_epi16(_mm_srli_epi16(a0, 8), _mm_srli_epi16(a1, 8));
      const __m128i bEven = _mm_packus_epi16(_mm_and_si128(b0, kMask), _mm_and_si128(b1, kMask));
      const __m128i bOdd = _mm_packus_epi16(_mm_srli_epi16(b0, 8), _mm_srli_epi16(b1, 8));
      const __m128i r = _mm_avg_epu8(_mm_avg_epu8(aEven, aOdd), _mm_avg_epu8(bEven, bOdd));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + j), r);
    }
    for (; j < iCols; ++j) {
      const int s0 = (p0[2 * j] + p0[2 * j + 1] + 1) >> 1;
      const int s1 = (p1[2 * j] + p1[2 * j + 1] + 1) >> 1;
      d[j] = static_cast<uint8_t>((s0 + s1 + 1) >> 1);
    }
  }
}

}  // namespace QuelVP

namespace QuelVP {

namespace {

// Samples 4j (a) and 4j + 1 (b) of 64 source bytes, 16 of each.
inline void Pick4(const uint8_t* p, __m128i* pA, __m128i* pB) {
  const __m128i kMask = _mm_set1_epi32(0xFF);
  __m128i a[4], b[4];
  for (int k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
    a[k] = _mm_and_si128(x, kMask);
    b[k] = _mm_and_si128(_mm_srli_epi32(x, 8), kMask);
  }
  *pA = _mm_packus_epi16(_mm_packs_epi32(a[0], a[1]), _mm_packs_epi32(a[2], a[3]));
  *pB = _mm_packus_epi16(_mm_packs_epi32(b[0], b[1]), _mm_packs_epi32(b[2], b[3]));
}

}  // namespace

// 16 outputs per step; the last columns go one at a time so no sample past the width is read.
void DyadicBilinearQuarterDownsampler_sse2(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc,
                                           int32_t iSrcStride, int32_t iSrcWidth, int32_t iSrcHeight) {
  if (iSrcHeight < 4) return;
  const int32_t iCols = iSrcWidth >> 2, iRows = iSrcHeight >> 2;
  for (int32_t i = 0; i < iRows; ++i) {
    const uint8_t* p0 = pSrc + static_cast<intptr_t>(4 * i) * iSrcStride;
    const uint8_t* p1 = p0 + iSrcStride;
    uint8_t* d = pDst + static_cast<intptr_t>(i) * iDstStride;
    int32_t j = 0;
    for (; j + 16 <= iCols; j += 16) {
      __m128i a, b, c, e;
      Pick4(p0 + 4 * j, &a, &b);
      Pick4(p1 + 4 * j, &c, &e);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(d + j), _mm_avg_epu8(_mm_avg_epu8(a, b), _mm_avg_epu8(c, e)));
    }
    for (; j < iCols; ++j) {
      const int s0 = (p0[4 * j] + p0[4 * j + 1] + 1) >> 1;
      const int s1 = (p1[4 * j] + p1[4 * j + 1] + 1) >> 1;
      d[j] = static_cast<uint8_t>((s0 + s1 + 1) >> 1);
    }
  }
}

}  // namespace QuelVP
