// Zorvan. Licensed under the BSD 2-Clause licence.
// downsample_avx2.cpp: AVX2 2:1 downsampling kernel
#include <immintrin.h>

#include "processing/x86/downsample_x86.h"

namespace QuelVP {

// 32 outputs per step from 64 samples of two rows; packs work per 128-bit lane, so one
// cross-lane permutation restores the order. The tail goes one sample at a time.
void DyadicBilinearDownsampler_avx2(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride,
                                    int32_t iSrcWidth, int32_t iSrcHeight) {
  if (iSrcWidth < 2) return;
  const int32_t iCols = iSrcWidth >> 1, iRows = iSrcHeight >> 1;
  const __m256i kMask = _mm256_set1_epi16(0x00FF);
  for (int32_t i = 0; i < iRows; ++i) {
    const uint8_t* p0 = pSrc + static_cast<intptr_t>(2 * i) * iSrcStride;
    const uint8_t* p1 = p0 + iSrcStride;
    uint8_t* d = pDst + static_cast<intptr_t>(i) * iDstStride;
    int32_t j = 0;
    for (; j + 32 <= iCols; j += 32) {
      const __m256i a0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p0 + 2 * j));
      const __m256i a1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p0 + 2 * j + 32));
      const __m256i b0 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p1 + 2 * j));
      const __m256i b1 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p1 + 2 * j + 32));
      const __m256i aE = _mm256_packus_epi16(_mm256_and_si256(a0, kMask), _mm256_and_si256(a1, kMask));
      const __m256i aO = _mm256_packus_epi16(_mm256_srli_epi16(a0, 8), _mm256_srli_epi16(a1, 8));
      const __m256i bE = _mm256_packus_epi16(_mm256_and_si256(b0, kMask), _mm256_and_si256(b1, kMask));
      const __m256i bO = _mm256_packus_epi16(_mm256_srli_epi16(b0, 8), _mm256_srli_epi16(b1, 8));
      const __m256i r = _mm256_avg_epu8(_mm256_avg_epu8(aE, aO), _mm256_avg_epu8(bE, bO));
      _mm256_storeu_si256(reinterpret_cast<__m256i*>(d + j), _mm256_permute4x64_epi64(r, 0xD8));
    }
    for (; j < iCols; ++j) {
      const int s0 = (p0[2 * j] + p0[2 * j + 1] + 1) >> 1;
      const int s1 = (p1[2 * j] + p1[2 * j + 1] + 1) >> 1;
      d[j] = static_cast<uint8_t>((s0 + s1 + 1) >> 1);
    }
  }
}

}  // namespace QuelVP
