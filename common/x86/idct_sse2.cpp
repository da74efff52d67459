// Zorvan. Licensed under the BSD 2-Clause licence.
// idct_sse2.cpp: SSE2 inverse transforms with residual addition
#include <immintrin.h>

#include "common/x86/idct_x86.h"

namespace QuelCommon {

namespace {

inline __m128i Load8(const void* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void Store8(void* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Load4(const uint8_t* p) {
  int32_t v;
  __builtin_memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
inline void Store4(uint8_t* p, __m128i v) {
  const int32_t i = _mm_cvtsi128_si32(v);
  __builtin_memcpy(p, &i, 4);
}

// 8.5.12.2 butterfly on four vectors of 16-bit lanes (wrapping like the reference).
inline void Butterfly4(__m128i& x0, __m128i& x1, __m128i& x2, __m128i& x3) {
  const __m128i e = _mm_add_epi16(x0, x2), f = _mm_sub_epi16(x0, x2);
  const __m128i g = _mm_sub_epi16(_mm_srai_epi16(x1, 1), x3), h = _mm_add_epi16(x1, _mm_srai_epi16(x3, 1));
  x0 = _mm_add_epi16(e, h);
  x1 = _mm_add_epi16(f, g);
  x2 = _mm_sub_epi16(f, g);
  x3 = _mm_sub_epi16(e, h);
}

// Transposes a 4x4 block of 16-bit lanes held in the low halves of four vectors.
inline void Transpose4(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
  const __m128i a = _mm_unpacklo_epi16(r0, r1), b = _mm_unpacklo_epi16(r2, r3);
  const __m128i lo = _mm_unpacklo_epi32(a, b), hi = _mm_unpackhi_epi32(a, b);
  r0 = lo;
  r1 = _mm_srli_si128(lo, 8);
  r2 = hi;
  r3 = _mm_srli_si128(hi, 8);
}

inline __m128i Descale(__m128i r) { return _mm_srai_epi16(_mm_add_epi16(r, _mm_set1_epi16(32)), 6); }

void Idct4x4(uint8_t* pPred, int32_t iStride, const int16_t* pRs) {
  __m128i r0 = Load8(pRs), r1 = Load8(pRs + 4), r2 = Load8(pRs + 8), r3 = Load8(pRs + 12);
  Transpose4(r0, r1, r2, r3);  // columns: the butterfly runs along every row at once
  Butterfly4(r0, r1, r2, r3);
  Transpose4(r0, r1, r2, r3);  // rows: the butterfly runs down every column
  Butterfly4(r0, r1, r2, r3);
  const __m128i z = _mm_setzero_si128();
  const __m128i r01 = _mm_unpacklo_epi64(Descale(r0), Descale(r1));
  const __m128i r23 = _mm_unpacklo_epi64(Descale(r2), Descale(r3));
  const __m128i p01 = _mm_unpacklo_epi8(_mm_unpacklo_epi32(Load4(pPred), Load4(pPred + iStride)), z);
  const __m128i p23 = _mm_unpacklo_epi8(_mm_unpacklo_epi32(Load4(pPred + 2 * iStride), Load4(pPred + 3 * iStride)), z);
  const __m128i o = _mm_packus_epi16(_mm_add_epi16(p01, r01), _mm_add_epi16(p23, r23));
  Store4(pPred, o);
  Store4(pPred + iStride, _mm_srli_si128(o, 4));
  Store4(pPred + 2 * iStride, _mm_srli_si128(o, 8));
  Store4(pPred + 3 * iStride, _mm_srli_si128(o, 12));
}

// Two horizontally adjacent 4x4 blocks (coefficients at pRs and pRs + 16) in the two halves of
// every vector; a block whose flag is false is transformed as all zero, so it adds nothing.
void Idct4x4Pair(uint8_t* pPred, int32_t iStride, const int16_t* pRs, bool bLeft, bool bRight) {
  const __m128i* kpIn = reinterpret_cast<const __m128i*>(pRs);
  __m128i a01 = _mm_loadu_si128(kpIn), a23 = _mm_loadu_si128(kpIn + 1);
  __m128i b01 = _mm_loadu_si128(kpIn + 2), b23 = _mm_loadu_si128(kpIn + 3);
  if (!bLeft) a01 = a23 = _mm_setzero_si128();
  if (!bRight) b01 = b23 = _mm_setzero_si128();
  __m128i c0, c1, c2, c3;
  {
    // Each block's columns; then column k of both blocks in one vector (rows in the lanes).
    const __m128i ta0 = _mm_unpacklo_epi16(a01, a23), ta1 = _mm_unpackhi_epi16(a01, a23);
    const __m128i tb0 = _mm_unpacklo_epi16(b01, b23), tb1 = _mm_unpackhi_epi16(b01, b23);
    const __m128i ka01 = _mm_unpacklo_epi16(ta0, ta1), ka23 = _mm_unpackhi_epi16(ta0, ta1);
    const __m128i kb01 = _mm_unpacklo_epi16(tb0, tb1), kb23 = _mm_unpackhi_epi16(tb0, tb1);
    c0 = _mm_unpacklo_epi64(ka01, kb01);
    c1 = _mm_unpackhi_epi64(ka01, kb01);
    c2 = _mm_unpacklo_epi64(ka23, kb23);
    c3 = _mm_unpackhi_epi64(ka23, kb23);
  }
  Butterfly4(c0, c1, c2, c3);  // along every row of both blocks
  {
    // Back to rows: row y of both blocks in one vector (columns in the lanes).
    const __m128i t0 = _mm_unpacklo_epi16(c0, c1), t1 = _mm_unpackhi_epi16(c0, c1);
    const __m128i t2 = _mm_unpacklo_epi16(c2, c3), t3 = _mm_unpackhi_epi16(c2, c3);
    const __m128i ua = _mm_unpacklo_epi32(t0, t2), va = _mm_unpackhi_epi32(t0, t2);
    const __m128i ub = _mm_unpacklo_epi32(t1, t3), vb = _mm_unpackhi_epi32(t1, t3);
    c0 = _mm_unpacklo_epi64(ua, ub);
    c1 = _mm_unpackhi_epi64(ua, ub);
    c2 = _mm_unpacklo_epi64(va, vb);
    c3 = _mm_unpackhi_epi64(va, vb);
  }
  Butterfly4(c0, c1, c2, c3);  // down every column
  const __m128i z = _mm_setzero_si128();
  uint8_t* p1 = pPred + iStride;
  uint8_t* p2 = pPred + 2 * iStride;
  uint8_t* p3 = p2 + iStride;
  const __m128i o01 = _mm_packus_epi16(_mm_add_epi16(_mm_unpacklo_epi8(Load8(pPred), z), Descale(c0)),
                                       _mm_add_epi16(_mm_unpacklo_epi8(Load8(p1), z), Descale(c1)));
  const __m128i o23 = _mm_packus_epi16(_mm_add_epi16(_mm_unpacklo_epi8(Load8(p2), z), Descale(c2)),
                                       _mm_add_epi16(_mm_unpacklo_epi8(Load8(p3), z), Descale(c3)));
  Store8(pPred, o01);
  _mm_storeh_pd(reinterpret_cast<double*>(p1), _mm_castsi128_pd(o01));
  Store8(p2, o23);
  _mm_storeh_pd(reinterpret_cast<double*>(p3), _mm_castsi128_pd(o23));
}

#include "common/x86/idct8_x86.h"

}  // namespace

void IdctResAddPred_sse2(uint8_t* pPred, const int32_t kiStride, const int16_t* pRs) { Idct4x4(pPred, kiStride, pRs); }

void IdctResAddPred8x8_sse2(uint8_t* pPred, const int32_t kiStride, const int16_t* pRs) {
  __m128i r[8];
  for (int32_t i = 0; i < 8; i++) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pRs + 8 * i));
  Transpose8(r);
  Butterfly8(r);
  Transpose8(r);
  Butterfly8(r);
  const __m128i z = _mm_setzero_si128();
  for (int32_t y = 0; y < 8; y++, pPred += kiStride) {
    const __m128i p = _mm_unpacklo_epi8(Load8(pPred), z);
    Store8(pPred, _mm_packus_epi16(_mm_add_epi16(p, Descale(r[y])), z));
  }
}

void IdctFourResAddPred_sse2(uint8_t* pPred, int32_t iStride, const int16_t* pRs, const int8_t* pNzc) {
  uint16_t uiNzc01, uiNzc45;
  __builtin_memcpy(&uiNzc01, pNzc, 2);
  __builtin_memcpy(&uiNzc45, pNzc + 4, 2);
  if ((uiNzc01 | uiNzc45 | static_cast<uint16_t>(pRs[0] | pRs[16] | pRs[32] | pRs[48])) == 0) return;
  const bool b0 = pNzc[0] || pRs[0], b1 = pNzc[1] || pRs[16];
  const bool b2 = pNzc[4] || pRs[32], b3 = pNzc[5] || pRs[48];
  if (b0 || b1) Idct4x4Pair(pPred, iStride, pRs, b0, b1);
  if (b2 || b3) Idct4x4Pair(pPred + 4 * iStride, iStride, pRs + 32, b2, b3);
}

}  // namespace QuelCommon
