// Zorvan. Licensed under the BSD 2-Clause licence.
// sad_avx2.cpp: AVX2 SATD kernels
#include <immintrin.h>

#include "common/x86/sad_x86.h"

namespace QuelCommon {

namespace {

// Computes SATD, the sum of absolute Hadamard-transformed differences, for 8-bit blocks 8 or 16
// samples wide and high. The exported kernels walk the block in strips, widen samples to 16-bit
// differences with Diff16 or Diff8Pair, and hand four difference rows to SatdFour4x4. That routine
// transforms, transposes, transforms again and adds magnitudes for four 4x4 blocks at once.
// Nothing is kept between calls.
inline __m256i Abs16(__m256i x) { return _mm256_abs_epi16(x); }

// In-place butterfly: a, b, c, d become a+b+c+d, a+b-c-d, a-b+c-d and a-b-c+d. The output order is
// free because the results are later added by magnitude.
inline void Hadamard4(__m256i& x0, __m256i& x1, __m256i& x2, __m256i& x3) {
  const __m256i s01 = _mm256_add_epi16(x0, x1), d01 = _mm256_sub_epi16(x0, x1);
  const __m256i s23 = _mm256_add_epi16(x2, x3), d23 = _mm256_sub_epi16(x2, x3);
  x0 = _mm256_add_epi16(s01, s23);
  x1 = _mm256_sub_epi16(s01, s23);
  x2 = _mm256_add_epi16(d01, d23);
  x3 = _mm256_sub_epi16(d01, d23);
}

// Four rows of 16 differences = four 4x4 blocks (two per 128-bit lane); the four rounded 4x4
// SATDs added. The unpacks work inside each lane exactly as the SSE2 kernel does.
int32_t SatdFour4x4(__m256i r0, __m256i r1, __m256i r2, __m256i r3, bool bOnlyLowLane) {
  Hadamard4(r0, r1, r2, r3);
  // Transposes the 4x4 blocks so that the second Hadamard4 pass covers the other direction.
  // Afterwards each 64-bit quarter of v0..v3 belongs to one block.
  const __m256i t0 = _mm256_unpacklo_epi16(r0, r1), t1 = _mm256_unpackhi_epi16(r0, r1);
  const __m256i t2 = _mm256_unpacklo_epi16(r2, r3), t3 = _mm256_unpackhi_epi16(r2, r3);
  const __m256i u0 = _mm256_unpacklo_epi32(t0, t2), u1 = _mm256_unpackhi_epi32(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi32(t1, t3), u3 = _mm256_unpackhi_epi32(t1, t3);
  __m256i v0 = _mm256_unpacklo_epi64(u0, u2), v1 = _mm256_unpackhi_epi64(u0, u2);
  __m256i v2 = _mm256_unpacklo_epi64(u1, u3), v3 = _mm256_unpackhi_epi64(u1, u3);
  Hadamard4(v0, v1, v2, v3);
  // Fits in 16 bits: a coefficient is at most 16 * 255 = 4080, so four magnitudes reach 16320.
  const __m256i sum =
      _mm256_add_epi16(_mm256_add_epi16(Abs16(v0), Abs16(v1)), _mm256_add_epi16(Abs16(v2), Abs16(v3)));
  // Multiplying by 1 adds neighbours into 32-bit lanes, so w[0] + w[1] is one whole block. A
  // single difference of 1 yields sixteen coefficients of magnitude 1, hence (16 + 1) >> 1 = 8.
  const __m256i e = _mm256_madd_epi16(sum, _mm256_set1_epi16(1));
  alignas(32) int32_t w[8];
  _mm256_store_si256(reinterpret_cast<__m256i*>(w), e);
  int32_t s = ((w[0] + w[1] + 1) >> 1) + ((w[2] + w[3] + 1) >> 1);
  if (!bOnlyLowLane) s += ((w[4] + w[5] + 1) >> 1) + ((w[6] + w[7] + 1) >> 1);
  return s;
}

inline __m256i Diff16(const uint8_t* a, const uint8_t* b) {
  return _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                          _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b))));
}

// Eight columns of two rows groups: rows y..y+3 in the low lane and y+4..y+7 in the high lane.
inline __m256i Diff8Pair(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  // The 8-byte loads read nothing to the right of the block. Row y fills bytes 0..7 and row y+4
  // bytes 8..15, which the widening splits between the two lanes.
  const __m128i la = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + 4 * sa)));
  const __m128i lb = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)),
                                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + 4 * sb)));
  return _mm256_sub_epi16(_mm256_cvtepu8_epi16(la), _mm256_cvtepu8_epi16(lb));
}

template <int H>
int32_t Satd16(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  int32_t s = 0;
  for (int y = 0; y < H; y += 4) {
    const uint8_t* pa = a + y * sa;
    const uint8_t* pb = b + y * sb;
    s += SatdFour4x4(Diff16(pa, pb), Diff16(pa + sa, pb + sb), Diff16(pa + 2 * sa, pb + 2 * sb),
                     Diff16(pa + 3 * sa, pb + 3 * sb), false);
  }
  return s;
}

template <int H>
int32_t Satd8(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  int32_t s = 0;
  // H must be a multiple of 8: the fourth Diff8Pair starts at row 3 and also reads row 3 + 4 = 7.
  for (int y = 0; y < H; y += 8) {
    const uint8_t* pa = a + y * sa;
    const uint8_t* pb = b + y * sb;
    s += SatdFour4x4(Diff8Pair(pa, sa, pb, sb), Diff8Pair(pa + sa, sa, pb + sb, sb),
                     Diff8Pair(pa + 2 * sa, sa, pb + 2 * sb, sb), Diff8Pair(pa + 3 * sa, sa, pb + 3 * sb, sb), false);
  }
  return s;
}

}  // namespace

int32_t QuelSampleSatd8x8_avx2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Satd8<8>(a, sa, b, sb); }
int32_t QuelSampleSatd8x16_avx2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Satd8<16>(a, sa, b, sb); }
int32_t QuelSampleSatd16x8_avx2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Satd16<8>(a, sa, b, sb); }
int32_t QuelSampleSatd16x16_avx2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Satd16<16>(a, sa, b, sb); }

}  // namespace QuelCommon
