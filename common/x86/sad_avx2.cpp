// Zorvan. Licensed under the BSD 2-Clause licence.
// sad_avx2.cpp: AVX2 SATD kernels
#include <immintrin.h>

#include "common/x86/sad_x86.h"

namespace QuelCommon {

namespace {

inline __m256i Abs16(__m256i x) { return _mm256_abs_epi16(x); }

inline void Hadamard4(__m256i& x0, __m256i& x1, __m256i& x2, __m256i& x3) {
  const __m256i s01 = _mm256_add_epi16(x0, x1), d01 = _mm256_sub_epi16(x0, x1);
  const __m256i s23 = _mm256_add_epi16(x2, x3), d23 = _mm256_sub_epi16(x2, x3);
  x0 = _mm256_add_epi16(s01, s23);
  x1 = _mm256_sub_epi16(s01, s23);
  x2 = _mm256_add_epi16(d01, d23);
  x3 = _mm256_sub_epi16(d01, d23);
}

// Four rows of 16 differences = four 4x4 blocks (two per 128-bit lane): the rounded 4x4 SATDs as 32-bit
// partial sums. The unpacks work inside each lane exactly as the SSE2 kernel does, and the last butterfly stage
// is folded into a maximum in the same way (|a + b| + |a - b| = 2 max(|a|, |b|), so the sum of a block's 16
// absolute coefficients is even and its rounded half is the sum of its eight maxima).
inline __m256i SatdFour4x4(__m256i r0, __m256i r1, __m256i r2, __m256i r3) {
  Hadamard4(r0, r1, r2, r3);
  const __m256i t0 = _mm256_unpacklo_epi16(r0, r1), t1 = _mm256_unpackhi_epi16(r0, r1);
  const __m256i t2 = _mm256_unpacklo_epi16(r2, r3), t3 = _mm256_unpackhi_epi16(r2, r3);
  const __m256i u0 = _mm256_unpacklo_epi32(t0, t2), u1 = _mm256_unpackhi_epi32(t0, t2);
  const __m256i u2 = _mm256_unpacklo_epi32(t1, t3), u3 = _mm256_unpackhi_epi32(t1, t3);
  const __m256i v0 = _mm256_unpacklo_epi64(u0, u2), v1 = _mm256_unpackhi_epi64(u0, u2);
  const __m256i v2 = _mm256_unpacklo_epi64(u1, u3), v3 = _mm256_unpackhi_epi64(u1, u3);
  const __m256i s01 = _mm256_add_epi16(v0, v1), d01 = _mm256_sub_epi16(v0, v1);
  const __m256i s23 = _mm256_add_epi16(v2, v3), d23 = _mm256_sub_epi16(v2, v3);
  const __m256i m = _mm256_add_epi16(_mm256_max_epi16(Abs16(s01), Abs16(s23)), _mm256_max_epi16(Abs16(d01), Abs16(d23)));
  return _mm256_madd_epi16(m, _mm256_set1_epi16(1));
}

inline int32_t Sum32(__m256i v) {
  __m128i x = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  x = _mm_add_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(1, 0, 3, 2)));
  x = _mm_add_epi32(x, _mm_shuffle_epi32(x, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(x);
}

inline __m256i Diff16(const uint8_t* a, const uint8_t* b) {
  return _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a))),
                          _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(b))));
}

// Eight columns of two rows groups: rows y..y+3 in the low lane and y+4..y+7 in the high lane.
inline __m256i Diff8Pair(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  const __m128i la = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + 4 * sa)));
  const __m128i lb = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)),
                                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + 4 * sb)));
  return _mm256_sub_epi16(_mm256_cvtepu8_epi16(la), _mm256_cvtepu8_epi16(lb));
}

template <int H>
int32_t Satd16(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  __m256i acc = _mm256_setzero_si256();
  for (int y = 0; y < H; y += 4) {
    const uint8_t* pa = a + y * sa;
    const uint8_t* pb = b + y * sb;
    acc = _mm256_add_epi32(acc, SatdFour4x4(Diff16(pa, pb), Diff16(pa + sa, pb + sb), Diff16(pa + 2 * sa, pb + 2 * sb),
                                            Diff16(pa + 3 * sa, pb + 3 * sb)));
  }
  return Sum32(acc);
}

template <int H>
int32_t Satd8(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  __m256i acc = _mm256_setzero_si256();
  for (int y = 0; y < H; y += 8) {
    const uint8_t* pa = a + y * sa;
    const uint8_t* pb = b + y * sb;
    acc = _mm256_add_epi32(acc, SatdFour4x4(Diff8Pair(pa, sa, pb, sb), Diff8Pair(pa + sa, sa, pb + sb, sb),
                                            Diff8Pair(pa + 2 * sa, sa, pb + 2 * sb, sb),
                                            Diff8Pair(pa + 3 * sa, sa, pb + 3 * sb, sb)));
  }
  return Sum32(acc);
}

}  // namespace

int32_t QuelSampleSatd8x8_avx2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Satd8<8>(a, sa, b, sb); }
int32_t QuelSampleSatd8x16_avx2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Satd8<16>(a, sa, b, sb); }
int32_t QuelSampleSatd16x8_avx2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Satd16<8>(a, sa, b, sb); }
int32_t QuelSampleSatd16x16_avx2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Satd16<16>(a, sa, b, sb); }

}  // namespace QuelCommon
