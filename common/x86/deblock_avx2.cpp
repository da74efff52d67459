// Zorvan. Licensed under the BSD 2-Clause licence.
// deblock_avx2.cpp: AVX2 edge filters (8.7.2.3, 8.7.2.4), 16 lines in one register
#include <immintrin.h>

#include "common/x86/deblock_x86.h"

namespace QuelCommon {

namespace {

// Touches exactly 8 bytes and zeroes the upper half, so a row of one chroma plane is read without
// running into the samples after it.
inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Load4(const uint8_t* p) {
  int32_t v;
  // The copy allows any alignment and keeps to the aliasing rules; the other 12 bytes of the
  // register become zero.
  __builtin_memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
inline __m128i Loadu(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Storeu(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// The choice is made bit by bit, so m must come from a compare that leaves each lane all ones or
// all zeros.
inline __m256i Sel(__m256i m, __m256i a, __m256i b) { return _mm256_or_si256(_mm256_and_si256(m, a), _mm256_andnot_si256(m, b)); }
inline __m256i AbsDiff(__m256i a, __m256i b) { return _mm256_abs_epi16(_mm256_sub_epi16(a, b)); }
// The upper bound is applied last, so crossed bounds, as a negative tc gives, yield hi; the
// filters mask those lanes out afterwards.
inline __m256i Clip(__m256i v, __m256i lo, __m256i hi) { return _mm256_min_epi16(_mm256_max_epi16(v, lo), hi); }

// The per-line sample test of 8.7.2.2 on 16-bit lanes.
inline __m256i EdgeMask(__m256i p1, __m256i p0, __m256i q0, __m256i q1, __m256i alpha, __m256i beta) {
  // The comparisons are strict, so an alpha or beta of 0 switches the filter off. With alpha 15 a
  // step from 60 to 74 passes and one from 60 to 75 does not.
  const __m256i m = _mm256_cmpgt_epi16(alpha, AbsDiff(p0, q0));
  return _mm256_and_si256(m, _mm256_and_si256(_mm256_cmpgt_epi16(beta, AbsDiff(p1, p0)), _mm256_cmpgt_epi16(beta, AbsDiff(q1, q0))));
}

// Eight lines of the normal luma filter (bS < 4); v[0..7] are p3 .. q3.
inline void LumaLt4W(__m256i* v, __m256i alpha, __m256i beta, __m256i tc0) {
  const __m256i p2 = v[1], p1 = v[2], p0 = v[3], q0 = v[4], q1 = v[5], q2 = v[6];
  // A negative tC0 marks lines to leave alone. Zero must still pass, because ap and aq can raise
  // the limit for p0 and q0 above it.
  __m256i mask = _mm256_and_si256(EdgeMask(p1, p0, q0, q1, alpha, beta), _mm256_cmpgt_epi16(tc0, _mm256_set1_epi16(-1)));
  const __m256i ap = _mm256_and_si256(mask, _mm256_cmpgt_epi16(beta, AbsDiff(p2, p0)));
  const __m256i aq = _mm256_and_si256(mask, _mm256_cmpgt_epi16(beta, AbsDiff(q2, q0)));
  // A set mask lane reads as -1, so subtracting it adds one: tC0 2 becomes 3 with one smooth side
  // and 4 with both.
  const __m256i tc = _mm256_sub_epi16(_mm256_sub_epi16(tc0, ap), aq);
  const __m256i ntc0 = _mm256_sub_epi16(_mm256_setzero_si256(), tc0);
  const __m256i avg = _mm256_avg_epu16(p0, q0);
  // p1 moves by at most tC0, not the widened tc. With p2 = p1 = 10, p0 = 12 and q0 = 20, avg is 16
  // and (10 + 16 - 20) >> 1 is 3, which a tC0 of 2 cuts to 2.
  const __m256i dp1 = Clip(_mm256_srai_epi16(_mm256_sub_epi16(_mm256_add_epi16(p2, avg), _mm256_slli_epi16(p1, 1)), 1), ntc0, tc0);
  const __m256i dq1 = Clip(_mm256_srai_epi16(_mm256_sub_epi16(_mm256_add_epi16(q2, avg), _mm256_slli_epi16(q1, 1)), 1), ntc0, tc0);
  __m256i d = _mm256_add_epi16(_mm256_slli_epi16(_mm256_sub_epi16(q0, p0), 2), _mm256_sub_epi16(p1, q1));
  // For 60, 60 | 70, 70 this is (40 - 10 + 4) >> 3 = 4; a tc of 3 then limits it, giving p0 = 63
  // and q0 = 67.
  d = _mm256_srai_epi16(_mm256_add_epi16(d, _mm256_set1_epi16(4)), 3);
  d = _mm256_and_si256(Clip(d, _mm256_sub_epi16(_mm256_setzero_si256(), tc), tc), mask);
  v[2] = _mm256_add_epi16(p1, _mm256_and_si256(dp1, ap));
  v[5] = _mm256_add_epi16(q1, _mm256_and_si256(dq1, aq));
  // The sums may leave 0..255 here; the lanes stay signed and Pack does the clamping.
  v[3] = _mm256_add_epi16(p0, d);
  v[4] = _mm256_sub_epi16(q0, d);
}

// Eight lines of the strong luma filter (bS == 4).
inline void LumaEq4W(__m256i* v, __m256i alpha, __m256i beta) {
  const __m256i p3 = v[0], p2 = v[1], p1 = v[2], p0 = v[3], q0 = v[4], q1 = v[5], q2 = v[6], q3 = v[7];
  const __m256i mask = EdgeMask(p1, p0, q0, q1, alpha, beta);
  // The long filter also needs a small step across the edge: alpha 40 gives a limit of 12, so a
  // step of 11 qualifies and 12 does not.
  const __m256i small = _mm256_cmpgt_epi16(_mm256_add_epi16(_mm256_srai_epi16(alpha, 2), _mm256_set1_epi16(2)), AbsDiff(p0, q0));
  const __m256i ap = _mm256_and_si256(_mm256_and_si256(mask, small), _mm256_cmpgt_epi16(beta, AbsDiff(p2, p0)));
  const __m256i aq = _mm256_and_si256(_mm256_and_si256(mask, small), _mm256_cmpgt_epi16(beta, AbsDiff(q2, q0)));
  const __m256i k2 = _mm256_set1_epi16(2), k4 = _mm256_set1_epi16(4);
  const __m256i s = _mm256_add_epi16(_mm256_add_epi16(p1, p0), q0);       // p1 + p0 + q0
  const __m256i t = _mm256_add_epi16(_mm256_add_epi16(q1, q0), p0);       // q1 + q0 + p0
  const __m256i p0s = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(p2, _mm256_slli_epi16(s, 1)), _mm256_add_epi16(q1, k4)), 3);
  const __m256i p1s = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(p2, s), k2), 2);
  const __m256i p2s = _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(p3, 1), _mm256_add_epi16(_mm256_slli_epi16(p2, 1), p2)), _mm256_add_epi16(s, k4)),
      3);
  // The short filter serves a side that fails the ap or aq test. For 60, 60 | 80, 80 it gives p0 =
  // (120 + 60 + 80 + 2) >> 2 = 65, and q0w gives 75.
  const __m256i p0w = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(p1, 1), p0), _mm256_add_epi16(q1, k2)), 2);
  const __m256i q0s = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(q2, _mm256_slli_epi16(t, 1)), _mm256_add_epi16(p1, k4)), 3);
  const __m256i q1s = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(q2, t), k2), 2);
  const __m256i q2s = _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(q3, 1), _mm256_add_epi16(_mm256_slli_epi16(q2, 1), q2)), _mm256_add_epi16(t, k4)),
      3);
  const __m256i q0w = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(q1, 1), q0), _mm256_add_epi16(p1, k2)), 2);
  // mask decides whether p0 changes at all and ap which filter supplies it. p1 and p2 need only
  // ap, which already includes mask.
  v[3] = Sel(mask, Sel(ap, p0s, p0w), p0);
  v[2] = Sel(ap, p1s, p1);
  v[1] = Sel(ap, p2s, p2);
  v[4] = Sel(mask, Sel(aq, q0s, q0w), q0);
  v[5] = Sel(aq, q1s, q1);
  v[6] = Sel(aq, q2s, q2);
}

// Chroma lines: v[0..3] are p1, p0, q0, q1.
inline void ChromaLt4W(__m256i* v, __m256i alpha, __m256i beta, __m256i tc) {
  const __m256i p1 = v[0], p0 = v[1], q0 = v[2], q1 = v[3];
  // Here tc is the limit as passed in, with nothing added for smooth sides, so zero can be skipped
  // together with the negative values: it would clip the change to nothing.
  const __m256i mask = _mm256_and_si256(EdgeMask(p1, p0, q0, q1, alpha, beta), _mm256_cmpgt_epi16(tc, _mm256_setzero_si256()));
  __m256i d = _mm256_add_epi16(_mm256_slli_epi16(_mm256_sub_epi16(q0, p0), 2), _mm256_sub_epi16(p1, q1));
  d = _mm256_srai_epi16(_mm256_add_epi16(d, _mm256_set1_epi16(4)), 3);
  d = _mm256_and_si256(Clip(d, _mm256_sub_epi16(_mm256_setzero_si256(), tc), tc), mask);
  v[1] = _mm256_add_epi16(p0, d);
  v[2] = _mm256_sub_epi16(q0, d);
}

// Strong chroma filter: both sides use the three-tap form whatever lies further out, and only p0
// and q0 change.
inline void ChromaEq4W(__m256i* v, __m256i alpha, __m256i beta) {
  const __m256i p1 = v[0], p0 = v[1], q0 = v[2], q1 = v[3];
  const __m256i mask = EdgeMask(p1, p0, q0, q1, alpha, beta);
  const __m256i k2 = _mm256_set1_epi16(2);
  const __m256i p0n = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(p1, 1), p0), _mm256_add_epi16(q1, k2)), 2);
  const __m256i q0n = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(q1, 1), q0), _mm256_add_epi16(p1, k2)), 2);
  v[1] = Sel(mask, p0n, p0);
  v[2] = Sel(mask, q0n, q0);
}

// 16 lines held as n byte vectors (one per sample position across the edge) are widened to one
// register of 16-bit lanes each, filtered, and packed back.
enum EFilter { kLumaLt4, kLumaEq4, kChromaLt4, kChromaEq4 };

inline __m128i Pack(__m256i v) {
  return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

template <EFilter F>
inline void Filter16(__m128i* b, int32_t iAlpha, int32_t iBeta, const __m128i* kpTcLoHi) {
  // Luma needs four samples on each side of the edge, chroma two; b must hold that many vectors.
  constexpr int N = (F == kLumaLt4 || F == kLumaEq4) ? 8 : 4;
  const __m256i alpha = _mm256_set1_epi16(static_cast<int16_t>(iAlpha));
  const __m256i beta = _mm256_set1_epi16(static_cast<int16_t>(iBeta));
  __m256i v[N];
  for (int i = 0; i < N; i++) v[i] = _mm256_cvtepu8_epi16(b[i]);
  if (F == kLumaLt4 || F == kChromaLt4) {
    const __m256i tc = _mm256_inserti128_si256(_mm256_castsi128_si256(kpTcLoHi[0]), kpTcLoHi[1], 1);
    if (F == kLumaLt4)
      LumaLt4W(v, alpha, beta, tc);
    else
      ChromaLt4W(v, alpha, beta, tc);
  } else if (F == kLumaEq4) {
    LumaEq4W(v, alpha, beta);
  } else {
    ChromaEq4W(v, alpha, beta);
  }
  // Positions the filter left alone are packed too, since LumaH stores all eight columns back.
  for (int i = 0; i < N; i++) b[i] = Pack(v[i]);
}

}  // namespace
}  // namespace QuelCommon

// The header's templates call the helpers, EFilter and Filter16 above, so it has to come after
// them.
#define ZORVAN_DEBLOCK_NAME(name) name##_avx2
#include "common/x86/deblock_edges_x86.h"
#undef ZORVAN_DEBLOCK_NAME
