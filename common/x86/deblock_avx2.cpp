// Zorvan. Licensed under the BSD 2-Clause licence.
// deblock_avx2.cpp: AVX2 edge filters (8.7.2.3, 8.7.2.4), 16 lines in one register
#include <immintrin.h>

#include "common/x86/deblock_x86.h"

namespace QuelCommon {

namespace {

inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Load4(const uint8_t* p) {
  int32_t v;
  __builtin_memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
inline __m128i Loadu(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Storeu(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

inline __m256i Sel(__m256i m, __m256i a, __m256i b) { return _mm256_or_si256(_mm256_and_si256(m, a), _mm256_andnot_si256(m, b)); }
inline __m256i AbsDiff(__m256i a, __m256i b) { return _mm256_abs_epi16(_mm256_sub_epi16(a, b)); }
inline __m256i Clip(__m256i v, __m256i lo, __m256i hi) { return _mm256_min_epi16(_mm256_max_epi16(v, lo), hi); }

// The per-line sample test of 8.7.2.2 on 16-bit lanes.
inline __m256i EdgeMask(__m256i p1, __m256i p0, __m256i q0, __m256i q1, __m256i alpha, __m256i beta) {
  const __m256i m = _mm256_cmpgt_epi16(alpha, AbsDiff(p0, q0));
  return _mm256_and_si256(m, _mm256_and_si256(_mm256_cmpgt_epi16(beta, AbsDiff(p1, p0)), _mm256_cmpgt_epi16(beta, AbsDiff(q1, q0))));
}

// Eight lines of the normal luma filter (bS < 4); v[0..7] are p3 .. q3.
inline void LumaLt4W(__m256i* v, __m256i alpha, __m256i beta, __m256i tc0) {
  const __m256i p2 = v[1], p1 = v[2], p0 = v[3], q0 = v[4], q1 = v[5], q2 = v[6];
  __m256i mask = _mm256_and_si256(EdgeMask(p1, p0, q0, q1, alpha, beta), _mm256_cmpgt_epi16(tc0, _mm256_set1_epi16(-1)));
  const __m256i ap = _mm256_and_si256(mask, _mm256_cmpgt_epi16(beta, AbsDiff(p2, p0)));
  const __m256i aq = _mm256_and_si256(mask, _mm256_cmpgt_epi16(beta, AbsDiff(q2, q0)));
  const __m256i tc = _mm256_sub_epi16(_mm256_sub_epi16(tc0, ap), aq);
  const __m256i ntc0 = _mm256_sub_epi16(_mm256_setzero_si256(), tc0);
  const __m256i avg = _mm256_avg_epu16(p0, q0);
  const __m256i dp1 = Clip(_mm256_srai_epi16(_mm256_sub_epi16(_mm256_add_epi16(p2, avg), _mm256_slli_epi16(p1, 1)), 1), ntc0, tc0);
  const __m256i dq1 = Clip(_mm256_srai_epi16(_mm256_sub_epi16(_mm256_add_epi16(q2, avg), _mm256_slli_epi16(q1, 1)), 1), ntc0, tc0);
  __m256i d = _mm256_add_epi16(_mm256_slli_epi16(_mm256_sub_epi16(q0, p0), 2), _mm256_sub_epi16(p1, q1));
  d = _mm256_srai_epi16(_mm256_add_epi16(d, _mm256_set1_epi16(4)), 3);
  d = _mm256_and_si256(Clip(d, _mm256_sub_epi16(_mm256_setzero_si256(), tc), tc), mask);
  v[2] = _mm256_add_epi16(p1, _mm256_and_si256(dp1, ap));
  v[5] = _mm256_add_epi16(q1, _mm256_and_si256(dq1, aq));
  v[3] = _mm256_add_epi16(p0, d);
  v[4] = _mm256_sub_epi16(q0, d);
}

// Eight lines of the strong luma filter (bS == 4).
inline void LumaEq4W(__m256i* v, __m256i alpha, __m256i beta) {
  const __m256i p3 = v[0], p2 = v[1], p1 = v[2], p0 = v[3], q0 = v[4], q1 = v[5], q2 = v[6], q3 = v[7];
  const __m256i mask = EdgeMask(p1, p0, q0, q1, alpha, beta);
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
  const __m256i p0w = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(p1, 1), p0), _mm256_add_epi16(q1, k2)), 2);
  const __m256i q0s = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(q2, _mm256_slli_epi16(t, 1)), _mm256_add_epi16(p1, k4)), 3);
  const __m256i q1s = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(q2, t), k2), 2);
  const __m256i q2s = _mm256_srli_epi16(
      _mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(q3, 1), _mm256_add_epi16(_mm256_slli_epi16(q2, 1), q2)), _mm256_add_epi16(t, k4)),
      3);
  const __m256i q0w = _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(_mm256_slli_epi16(q1, 1), q0), _mm256_add_epi16(p1, k2)), 2);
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
  const __m256i mask = _mm256_and_si256(EdgeMask(p1, p0, q0, q1, alpha, beta), _mm256_cmpgt_epi16(tc, _mm256_setzero_si256()));
  __m256i d = _mm256_add_epi16(_mm256_slli_epi16(_mm256_sub_epi16(q0, p0), 2), _mm256_sub_epi16(p1, q1));
  d = _mm256_srai_epi16(_mm256_add_epi16(d, _mm256_set1_epi16(4)), 3);
  d = _mm256_and_si256(Clip(d, _mm256_sub_epi16(_mm256_setzero_si256(), tc), tc), mask);
  v[1] = _mm256_add_epi16(p0, d);
  v[2] = _mm256_sub_epi16(q0, d);
}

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
  for (int i = 0; i < N; i++) b[i] = Pack(v[i]);
}

// tC0 of lines 0..7 and 8..15 for luma (tc[j >> 2]).
inline void LumaTc(const int8_t* pTc, __m128i* pOut) {
  pOut[0] = _mm_set_epi16(pTc[1], pTc[1], pTc[1], pTc[1], pTc[0], pTc[0], pTc[0], pTc[0]);
  pOut[1] = _mm_set_epi16(pTc[3], pTc[3], pTc[3], pTc[3], pTc[2], pTc[2], pTc[2], pTc[2]);
}
// Chroma: 8 lines of one plane use tc[j >> 1]; both halves get the same pattern.
inline void ChromaTc(const int8_t* pTc, __m128i* pOut) {
  pOut[0] = pOut[1] = _mm_set_epi16(pTc[3], pTc[3], pTc[2], pTc[2], pTc[1], pTc[1], pTc[0], pTc[0]);
}

// Transposes 16 rows of 8 bytes into 8 vectors of 16 bytes (one per column) and back.
inline void Transpose16x8(const uint8_t* p, int32_t s, __m128i* c) {
  __m128i a[8];
  for (int k = 0; k < 8; k++) a[k] = _mm_unpacklo_epi8(Load8(p + 2 * k * s), Load8(p + (2 * k + 1) * s));
  __m128i b[8];
  for (int k = 0; k < 4; k++) {
    b[2 * k] = _mm_unpacklo_epi16(a[2 * k], a[2 * k + 1]);
    b[2 * k + 1] = _mm_unpackhi_epi16(a[2 * k], a[2 * k + 1]);
  }
  // b[0]: cols 0..3 rows 0..3, b[1]: cols 4..7 rows 0..3, b[2], b[3]: rows 4..7, ...
  __m128i d[8];
  for (int k = 0; k < 2; k++) {
    d[4 * k + 0] = _mm_unpacklo_epi32(b[4 * k], b[4 * k + 2]);      // cols 0, 1 of 8 rows
    d[4 * k + 1] = _mm_unpackhi_epi32(b[4 * k], b[4 * k + 2]);      // cols 2, 3
    d[4 * k + 2] = _mm_unpacklo_epi32(b[4 * k + 1], b[4 * k + 3]);  // cols 4, 5
    d[4 * k + 3] = _mm_unpackhi_epi32(b[4 * k + 1], b[4 * k + 3]);  // cols 6, 7
  }
  for (int k = 0; k < 4; k++) {
    c[2 * k] = _mm_unpacklo_epi64(d[k], d[4 + k]);
    c[2 * k + 1] = _mm_unpackhi_epi64(d[k], d[4 + k]);
  }
}

inline void Transpose8x16Store(const __m128i* c, uint8_t* p, int32_t s) {
  __m128i t[8];
  for (int k = 0; k < 4; k++) {
    t[2 * k] = _mm_unpacklo_epi8(c[2 * k], c[2 * k + 1]);
    t[2 * k + 1] = _mm_unpackhi_epi8(c[2 * k], c[2 * k + 1]);
  }
  for (int h = 0; h < 2; h++) {
    const __m128i u0 = _mm_unpacklo_epi16(t[h], t[h + 2]), u1 = _mm_unpackhi_epi16(t[h], t[h + 2]);
    const __m128i u2 = _mm_unpacklo_epi16(t[h + 4], t[h + 6]), u3 = _mm_unpackhi_epi16(t[h + 4], t[h + 6]);
    const __m128i v[4] = {_mm_unpacklo_epi32(u0, u2), _mm_unpackhi_epi32(u0, u2), _mm_unpacklo_epi32(u1, u3),
                          _mm_unpackhi_epi32(u1, u3)};
    uint8_t* q = p + 8 * h * s;
    for (int k = 0; k < 4; k++) {
      Store8(q + 2 * k * s, v[k]);
      Store8(q + (2 * k + 1) * s, _mm_srli_si128(v[k], 8));
    }
  }
}

template <EFilter F>
void LumaV(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc) {
  __m128i b[8];
  for (int i = 0; i < 8; i++) b[i] = Loadu(pPix + (i - 4) * iStride);
  __m128i tc[2];
  if (F == kLumaLt4) LumaTc(pTc, tc);
  Filter16<F>(b, iAlpha, iBeta, tc);
  for (int i = 1; i < 7; i++) Storeu(pPix + (i - 4) * iStride, b[i]);
}

template <EFilter F>
void LumaH(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc) {
  __m128i b[8];
  Transpose16x8(pPix - 4, iStride, b);
  __m128i tc[2];
  if (F == kLumaLt4) LumaTc(pTc, tc);
  Filter16<F>(b, iAlpha, iBeta, tc);
  Transpose8x16Store(b, pPix - 4, iStride);
}

// Chroma across a horizontal edge: Cb in the low 8 bytes, Cr (or a copy of Cb) in the high 8.
template <EFilter F>
void ChromaV(uint8_t* pCb, uint8_t* pCr, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc) {
  __m128i b[4];
  for (int i = 0; i < 4; i++) b[i] = _mm_unpacklo_epi64(Load8(pCb + (i - 2) * iStride), Load8(pCr + (i - 2) * iStride));
  __m128i tc[2];
  if (F == kChromaLt4) ChromaTc(pTc, tc);
  Filter16<F>(b, iAlpha, iBeta, tc);
  Store8(pCb - iStride, b[1]);
  Store8(pCb, b[2]);
  if (pCr != pCb) {
    Store8(pCr - iStride, _mm_srli_si128(b[1], 8));
    Store8(pCr, _mm_srli_si128(b[2], 8));
  }
}

// Gathers p1, p0, q0, q1 of 8 rows (4 bytes each, starting at column -2) into the 8 bytes of each.
inline void Gather8x4(const uint8_t* p, int32_t s, __m128i* c) {
  const __m128i r01 = _mm_unpacklo_epi8(Load4(p), Load4(p + s));
  const __m128i r23 = _mm_unpacklo_epi8(Load4(p + 2 * s), Load4(p + 3 * s));
  const __m128i r45 = _mm_unpacklo_epi8(Load4(p + 4 * s), Load4(p + 5 * s));
  const __m128i r67 = _mm_unpacklo_epi8(Load4(p + 6 * s), Load4(p + 7 * s));
  const __m128i a = _mm_unpacklo_epi16(r01, r23), b = _mm_unpacklo_epi16(r45, r67);
  const __m128i lo = _mm_unpacklo_epi32(a, b), hi = _mm_unpackhi_epi32(a, b);
  c[0] = lo;                     // p1 in the low 8 bytes
  c[1] = _mm_srli_si128(lo, 8);  // p0
  c[2] = hi;                     // q0
  c[3] = _mm_srli_si128(hi, 8);  // q1
}

// Writes p0, q0 (columns -1, 0) of 8 rows from the low 8 bytes of two vectors.
inline void Scatter8x2(uint8_t* p, int32_t s, __m128i p0, __m128i q0) {
  const __m128i pq = _mm_unpacklo_epi8(p0, q0);
  alignas(16) uint16_t uiPairs[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(uiPairs), pq);
  for (int k = 0; k < 8; k++) __builtin_memcpy(p + k * s - 1, &uiPairs[k], 2);
}

template <EFilter F>
void ChromaH(uint8_t* pCb, uint8_t* pCr, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc) {
  __m128i cb[4], cr[4], b[4];
  Gather8x4(pCb - 2, iStride, cb);
  Gather8x4(pCr - 2, iStride, cr);
  for (int i = 0; i < 4; i++) b[i] = _mm_unpacklo_epi64(cb[i], cr[i]);
  __m128i tc[2];
  if (F == kChromaLt4) ChromaTc(pTc, tc);
  Filter16<F>(b, iAlpha, iBeta, tc);
  Scatter8x2(pCb, iStride, b[1], b[2]);
  if (pCr != pCb) Scatter8x2(pCr, iStride, _mm_srli_si128(b[1], 8), _mm_srli_si128(b[2], 8));
}

}  // namespace

void DeblockLumaLt4V_avx2(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc) {
  LumaV<kLumaLt4>(pPix, iStride, iAlpha, iBeta, pTc);
}
void DeblockLumaEq4V_avx2(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  LumaV<kLumaEq4>(pPix, iStride, iAlpha, iBeta, nullptr);
}
void DeblockLumaLt4H_avx2(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc) {
  LumaH<kLumaLt4>(pPix, iStride, iAlpha, iBeta, pTc);
}
void DeblockLumaEq4H_avx2(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  LumaH<kLumaEq4>(pPix, iStride, iAlpha, iBeta, nullptr);
}
void DeblockChromaLt4V_avx2(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStride, int32_t iAlpha, int32_t iBeta,
                             const int8_t* pTc) {
  ChromaV<kChromaLt4>(pPixCb, pPixCr, iStride, iAlpha, iBeta, pTc);
}
void DeblockChromaEq4V_avx2(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  ChromaV<kChromaEq4>(pPixCb, pPixCr, iStride, iAlpha, iBeta, nullptr);
}
void DeblockChromaLt4H_avx2(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStride, int32_t iAlpha, int32_t iBeta,
                             const int8_t* pTc) {
  ChromaH<kChromaLt4>(pPixCb, pPixCr, iStride, iAlpha, iBeta, pTc);
}
void DeblockChromaEq4H_avx2(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  ChromaH<kChromaEq4>(pPixCb, pPixCr, iStride, iAlpha, iBeta, nullptr);
}
void DeblockChromaLt4V2_avx2(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc) {
  ChromaV<kChromaLt4>(pPix, pPix, iStride, iAlpha, iBeta, pTc);
}
void DeblockChromaEq4V2_avx2(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  ChromaV<kChromaEq4>(pPix, pPix, iStride, iAlpha, iBeta, nullptr);
}
void DeblockChromaLt4H2_avx2(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc) {
  ChromaH<kChromaLt4>(pPix, pPix, iStride, iAlpha, iBeta, pTc);
}
void DeblockChromaEq4H2_avx2(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  ChromaH<kChromaEq4>(pPix, pPix, iStride, iAlpha, iBeta, nullptr);
}

}  // namespace QuelCommon
