// Zorvan. Licensed under the BSD 2-Clause licence.
// deblock_ssse3.cpp: SSSE3 edge filters (8.7.2.3, 8.7.2.4) on 16 lines at once
#include <immintrin.h>

#include "common/x86/deblock_x86.h"

namespace QuelCommon {

namespace {

// Loads the low half only and clears the rest; Transpose16x8 and the chroma loaders rely on
// reading no more than 8 bytes per row.
inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
// Gather8x4 fetches the four samples around a vertical chroma edge with this, at whatever
// alignment the column has.
inline __m128i Load4(const uint8_t* p) {
  int32_t v;
  __builtin_memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
inline __m128i Loadu(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Storeu(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Stands in for a branch per line: both candidates are computed and the mask keeps one for each
// lane.
inline __m128i Sel(__m128i m, __m128i a, __m128i b) { return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b)); }
// The 16-bit absolute value is the SSSE3 instruction these filters depend on. Differences of
// widened samples lie in -255..255, so the subtraction cannot overflow.
inline __m128i AbsDiff(__m128i a, __m128i b) { return _mm_abs_epi16(_mm_sub_epi16(a, b)); }
inline __m128i Clip(__m128i v, __m128i lo, __m128i hi) { return _mm_min_epi16(_mm_max_epi16(v, lo), hi); }

// The per-line sample test of 8.7.2.2 on 16-bit lanes.
inline __m128i EdgeMask(__m128i p1, __m128i p0, __m128i q0, __m128i q1, __m128i alpha, __m128i beta) {
  const __m128i m = _mm_cmpgt_epi16(alpha, AbsDiff(p0, q0));
  // All three tests must hold for a line to be filtered; a large step inside either side counts as
  // picture detail and stops it.
  return _mm_and_si128(m, _mm_and_si128(_mm_cmpgt_epi16(beta, AbsDiff(p1, p0)), _mm_cmpgt_epi16(beta, AbsDiff(q1, q0))));
}

// Eight lines of the normal luma filter (bS < 4); v[0..7] are p3 .. q3.
inline void LumaLt4W(__m128i* v, __m128i alpha, __m128i beta, __m128i tc0) {
  const __m128i p2 = v[1], p1 = v[2], p0 = v[3], q0 = v[4], q1 = v[5], q2 = v[6];
  // Comparing with -1 lets a tC0 of 0 through and drops negative values, so each group of four
  // lines can be switched off through its own entry.
  __m128i mask = _mm_and_si128(EdgeMask(p1, p0, q0, q1, alpha, beta), _mm_cmpgt_epi16(tc0, _mm_set1_epi16(-1)));
  // Including mask here keeps p1 untouched on lines that fail the edge test, and keeps their tc
  // from growing.
  const __m128i ap = _mm_and_si128(mask, _mm_cmpgt_epi16(beta, AbsDiff(p2, p0)));
  const __m128i aq = _mm_and_si128(mask, _mm_cmpgt_epi16(beta, AbsDiff(q2, q0)));
  const __m128i tc = _mm_sub_epi16(_mm_sub_epi16(tc0, ap), aq);
  const __m128i ntc0 = _mm_sub_epi16(_mm_setzero_si128(), tc0);
  const __m128i avg = _mm_avg_epu16(p0, q0);
  const __m128i dp1 = Clip(_mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(p2, avg), _mm_slli_epi16(p1, 1)), 1), ntc0, tc0);
  // With q2 = 80, q1 = 74, p0 = 70 and q0 = 76, avg is 73 and (80 + 73 - 148) >> 1 is 2; a tC0 of
  // 1 then moves q1 to 75.
  const __m128i dq1 = Clip(_mm_srai_epi16(_mm_sub_epi16(_mm_add_epi16(q2, avg), _mm_slli_epi16(q1, 1)), 1), ntc0, tc0);
  __m128i d = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2), _mm_sub_epi16(p1, q1));
  // The shift must be arithmetic because the step can fall as well as rise: for 70, 70 | 60, 60 it
  // is (-40 + 10 + 4) >> 3 = -4.
  d = _mm_srai_epi16(_mm_add_epi16(d, _mm_set1_epi16(4)), 3);
  d = _mm_and_si128(Clip(d, _mm_sub_epi16(_mm_setzero_si128(), tc), tc), mask);
  v[2] = _mm_add_epi16(p1, _mm_and_si128(dp1, ap));
  v[5] = _mm_add_epi16(q1, _mm_and_si128(dq1, aq));
  // p0 and q0 move by the same amount in opposite directions, towards each other when d follows
  // the step.
  v[3] = _mm_add_epi16(p0, d);
  v[4] = _mm_sub_epi16(q0, d);
}

// Eight lines of the strong luma filter (bS == 4).
inline void LumaEq4W(__m128i* v, __m128i alpha, __m128i beta) {
  // The originals are copied out first because every output below is computed from unfiltered
  // samples, while v is overwritten in place.
  const __m128i p3 = v[0], p2 = v[1], p1 = v[2], p0 = v[3], q0 = v[4], q1 = v[5], q2 = v[6], q3 = v[7];
  const __m128i mask = EdgeMask(p1, p0, q0, q1, alpha, beta);
  // With alpha 28 the limit is 9, so a step of 8 can take the long filter while a step of 9 gets
  // the short one.
  const __m128i small = _mm_cmpgt_epi16(_mm_add_epi16(_mm_srai_epi16(alpha, 2), _mm_set1_epi16(2)), AbsDiff(p0, q0));
  const __m128i ap = _mm_and_si128(_mm_and_si128(mask, small), _mm_cmpgt_epi16(beta, AbsDiff(p2, p0)));
  const __m128i aq = _mm_and_si128(_mm_and_si128(mask, small), _mm_cmpgt_epi16(beta, AbsDiff(q2, q0)));
  const __m128i k2 = _mm_set1_epi16(2), k4 = _mm_set1_epi16(4);
  const __m128i s = _mm_add_epi16(_mm_add_epi16(p1, p0), q0);       // p1 + p0 + q0
  const __m128i t = _mm_add_epi16(_mm_add_epi16(q1, q0), p0);       // q1 + q0 + p0
  // For a flat 60 against a flat 68, s is 188 and the long filter gives p0 = 508 >> 3 = 63, p1 =
  // 250 >> 2 = 62 and p2 = 492 >> 3 = 61, a ramp towards the edge. The largest sum, 8 * 255 + 4,
  // fits a lane easily.
  const __m128i p0s = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(p2, _mm_slli_epi16(s, 1)), _mm_add_epi16(q1, k4)), 3);
  const __m128i p1s = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(p2, s), k2), 2);
  const __m128i p2s = _mm_srli_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(p3, 1), _mm_add_epi16(_mm_slli_epi16(p2, 1), p2)), _mm_add_epi16(s, k4)),
      3);
  const __m128i p0w = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(p1, 1), p0), _mm_add_epi16(q1, k2)), 2);
  const __m128i q0s = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(q2, _mm_slli_epi16(t, 1)), _mm_add_epi16(p1, k4)), 3);
  const __m128i q1s = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(q2, t), k2), 2);
  const __m128i q2s = _mm_srli_epi16(
      _mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(q3, 1), _mm_add_epi16(_mm_slli_epi16(q2, 1), q2)), _mm_add_epi16(t, k4)),
      3);
  const __m128i q0w = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(q1, 1), q0), _mm_add_epi16(p1, k2)), 2);
  v[3] = Sel(mask, Sel(ap, p0s, p0w), p0);
  v[2] = Sel(ap, p1s, p1);
  v[1] = Sel(ap, p2s, p2);
  // The q side is chosen by aq alone, so one side may take the long filter while the other takes
  // the short one.
  v[4] = Sel(mask, Sel(aq, q0s, q0w), q0);
  v[5] = Sel(aq, q1s, q1);
  v[6] = Sel(aq, q2s, q2);
}

// Chroma lines: v[0..3] are p1, p0, q0, q1.
inline void ChromaLt4W(__m128i* v, __m128i alpha, __m128i beta, __m128i tc) {
  const __m128i p1 = v[0], p0 = v[1], q0 = v[2], q1 = v[3];
  // A limit of 0 would allow no change, so only positive values pass, unlike in the luma filter.
  const __m128i mask = _mm_and_si128(EdgeMask(p1, p0, q0, q1, alpha, beta), _mm_cmpgt_epi16(tc, _mm_setzero_si128()));
  __m128i d = _mm_add_epi16(_mm_slli_epi16(_mm_sub_epi16(q0, p0), 2), _mm_sub_epi16(p1, q1));
  d = _mm_srai_epi16(_mm_add_epi16(d, _mm_set1_epi16(4)), 3);
  d = _mm_and_si128(Clip(d, _mm_sub_epi16(_mm_setzero_si128(), tc), tc), mask);
  v[1] = _mm_add_epi16(p0, d);
  v[2] = _mm_sub_epi16(q0, d);
}

// Takes no limit: a line passing the edge test gets the full three-tap result, so 60, 60 | 70, 70
// becomes 60, 63 | 68, 70.
inline void ChromaEq4W(__m128i* v, __m128i alpha, __m128i beta) {
  const __m128i p1 = v[0], p0 = v[1], q0 = v[2], q1 = v[3];
  const __m128i mask = EdgeMask(p1, p0, q0, q1, alpha, beta);
  const __m128i k2 = _mm_set1_epi16(2);
  const __m128i p0n = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(p1, 1), p0), _mm_add_epi16(q1, k2)), 2);
  const __m128i q0n = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_slli_epi16(q1, 1), q0), _mm_add_epi16(p1, k2)), 2);
  v[1] = Sel(mask, p0n, p0);
  v[2] = Sel(mask, q0n, q0);
}

// 16 lines held as n byte vectors (one per sample position across the edge) are split into two
// halves of 16-bit lanes, filtered, and packed back.
enum EFilter { kLumaLt4, kLumaEq4, kChromaLt4, kChromaEq4 };

// F is fixed at compile time, so one filter kind runs per instance, called twice because a
// register holds only eight 16-bit lanes.
template <EFilter F>
inline void Filter16(__m128i* b, int32_t iAlpha, int32_t iBeta, const __m128i* kpTcLoHi) {
  constexpr int N = (F == kLumaLt4 || F == kLumaEq4) ? 8 : 4;
  const __m128i z = _mm_setzero_si128();
  const __m128i alpha = _mm_set1_epi16(static_cast<int16_t>(iAlpha)), beta = _mm_set1_epi16(static_cast<int16_t>(iBeta));
  __m128i lo[N], hi[N];
  for (int i = 0; i < N; i++) {
    lo[i] = _mm_unpacklo_epi8(b[i], z);
    hi[i] = _mm_unpackhi_epi8(b[i], z);
  }
  if (F == kLumaLt4) {
    LumaLt4W(lo, alpha, beta, kpTcLoHi[0]);
    LumaLt4W(hi, alpha, beta, kpTcLoHi[1]);
  } else if (F == kLumaEq4) {
    LumaEq4W(lo, alpha, beta);
    LumaEq4W(hi, alpha, beta);
  } else if (F == kChromaLt4) {
    ChromaLt4W(lo, alpha, beta, kpTcLoHi[0]);
    ChromaLt4W(hi, alpha, beta, kpTcLoHi[1]);
  } else {
    ChromaEq4W(lo, alpha, beta);
    ChromaEq4W(hi, alpha, beta);
  }
  // Packing lo before hi restores the line order, and the unsigned saturation is the clamp to
  // 0..255 that the filters omit.
  for (int i = 0; i < N; i++) b[i] = _mm_packus_epi16(lo[i], hi[i]);
}

}  // namespace
}  // namespace QuelCommon

// The suffix keeps these entry points distinct from the AVX2 ones built from the same header.
#define ZORVAN_DEBLOCK_NAME(name) name##_ssse3
#include "common/x86/deblock_edges_x86.h"
#undef ZORVAN_DEBLOCK_NAME
