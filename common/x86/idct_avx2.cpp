// Zorvan. Licensed under the BSD 2-Clause licence.
// idct_avx2.cpp: AVX2 inverse transforms with residual addition (four 4x4 blocks of an 8x8 area, 8x8)
#include <immintrin.h>

#include "common/x86/idct_x86.h"

namespace QuelCommon {

namespace {

inline __m128i Load8(const void* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void Store8(void* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline void Store8High(void* p, __m128i v) { _mm_storeh_pd(reinterpret_cast<double*>(p), _mm_castsi128_pd(v)); }

// Two 128-bit loads, the first in the low lane.
inline __m256i Load2x16(const int16_t* kpLow, const int16_t* kpHigh) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(kpLow))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(kpHigh)), 1);
}

// 8.5.12.2 butterfly on four vectors of 16-bit lanes (wrapping like the reference).
inline void Butterfly4(__m256i& x0, __m256i& x1, __m256i& x2, __m256i& x3) {
  const __m256i e = _mm256_add_epi16(x0, x2), f = _mm256_sub_epi16(x0, x2);
  const __m256i g = _mm256_sub_epi16(_mm256_srai_epi16(x1, 1), x3);
  const __m256i h = _mm256_add_epi16(x1, _mm256_srai_epi16(x3, 1));
  x0 = _mm256_add_epi16(e, h);
  x1 = _mm256_add_epi16(f, g);
  x2 = _mm256_sub_epi16(f, g);
  x3 = _mm256_sub_epi16(e, h);
}

inline __m256i Descale(__m256i r) { return _mm256_srai_epi16(_mm256_add_epi16(r, _mm256_set1_epi16(32)), 6); }

// Rows y (low lane) and y + 4 (high lane) of the 8x8 area widened to 16 bits.
inline __m256i LoadPredRows(const uint8_t* kpRow, int32_t iStride) {
  return _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(Load8(kpRow), Load8(kpRow + 4 * iStride)));
}

#include "common/x86/idct8_x86.h"

}  // namespace

// The low 128-bit lane carries the top pair of blocks (0 and 1), the high lane the bottom pair
// (2 and 3), each pair side by side as in the SSE2 variant; a block that is not to be transformed
// enters as all zero, which adds nothing.
void IdctFourResAddPred_avx2(uint8_t* pPred, int32_t iStride, const int16_t* pRs, const int8_t* pNzc) {
  uint16_t uiNzc01, uiNzc45;
  __builtin_memcpy(&uiNzc01, pNzc, 2);
  __builtin_memcpy(&uiNzc45, pNzc + 4, 2);
  if ((uiNzc01 | uiNzc45 | static_cast<uint16_t>(pRs[0] | pRs[16] | pRs[32] | pRs[48])) == 0) return;
  const bool b0 = pNzc[0] || pRs[0], b1 = pNzc[1] || pRs[16];
  const bool b2 = pNzc[4] || pRs[32], b3 = pNzc[5] || pRs[48];
  __m256i a01 = Load2x16(pRs, pRs + 32), a23 = Load2x16(pRs + 8, pRs + 40);
  __m256i b01 = Load2x16(pRs + 16, pRs + 48), b23 = Load2x16(pRs + 24, pRs + 56);
  if (!(b0 && b1 && b2 && b3)) {
    const int64_t m0 = b0 ? -1 : 0, m1 = b1 ? -1 : 0, m2 = b2 ? -1 : 0, m3 = b3 ? -1 : 0;
    const __m256i mA = _mm256_setr_epi64x(m0, m0, m2, m2), mB = _mm256_setr_epi64x(m1, m1, m3, m3);
    a01 = _mm256_and_si256(a01, mA);
    a23 = _mm256_and_si256(a23, mA);
    b01 = _mm256_and_si256(b01, mB);
    b23 = _mm256_and_si256(b23, mB);
  }
  __m256i c0, c1, c2, c3;
  {
    // Each block's columns; then column k of both blocks of a lane in one vector (rows in the lanes).
    const __m256i ta0 = _mm256_unpacklo_epi16(a01, a23), ta1 = _mm256_unpackhi_epi16(a01, a23);
    const __m256i tb0 = _mm256_unpacklo_epi16(b01, b23), tb1 = _mm256_unpackhi_epi16(b01, b23);
    const __m256i ka01 = _mm256_unpacklo_epi16(ta0, ta1), ka23 = _mm256_unpackhi_epi16(ta0, ta1);
    const __m256i kb01 = _mm256_unpacklo_epi16(tb0, tb1), kb23 = _mm256_unpackhi_epi16(tb0, tb1);
    c0 = _mm256_unpacklo_epi64(ka01, kb01);
    c1 = _mm256_unpackhi_epi64(ka01, kb01);
    c2 = _mm256_unpacklo_epi64(ka23, kb23);
    c3 = _mm256_unpackhi_epi64(ka23, kb23);
  }
  Butterfly4(c0, c1, c2, c3);  // along every row
  {
    // Back to rows: row y of both blocks of a lane in one vector (columns in the lanes).
    const __m256i t0 = _mm256_unpacklo_epi16(c0, c1), t1 = _mm256_unpackhi_epi16(c0, c1);
    const __m256i t2 = _mm256_unpacklo_epi16(c2, c3), t3 = _mm256_unpackhi_epi16(c2, c3);
    const __m256i ua = _mm256_unpacklo_epi32(t0, t2), va = _mm256_unpackhi_epi32(t0, t2);
    const __m256i ub = _mm256_unpacklo_epi32(t1, t3), vb = _mm256_unpackhi_epi32(t1, t3);
    c0 = _mm256_unpacklo_epi64(ua, ub);
    c1 = _mm256_unpackhi_epi64(ua, ub);
    c2 = _mm256_unpacklo_epi64(va, vb);
    c3 = _mm256_unpackhi_epi64(va, vb);
  }
  Butterfly4(c0, c1, c2, c3);  // down every column
  uint8_t* p1 = pPred + iStride;
  uint8_t* p2 = pPred + 2 * iStride;
  uint8_t* p3 = p2 + iStride;
  // Lanes of o01: rows 0 and 1 | rows 4 and 5; of o23: rows 2 and 3 | rows 6 and 7.
  const __m256i o01 = _mm256_packus_epi16(_mm256_add_epi16(LoadPredRows(pPred, iStride), Descale(c0)),
                                          _mm256_add_epi16(LoadPredRows(p1, iStride), Descale(c1)));
  const __m256i o23 = _mm256_packus_epi16(_mm256_add_epi16(LoadPredRows(p2, iStride), Descale(c2)),
                                          _mm256_add_epi16(LoadPredRows(p3, iStride), Descale(c3)));
  const __m128i lo01 = _mm256_castsi256_si128(o01), hi01 = _mm256_extracti128_si256(o01, 1);
  const __m128i lo23 = _mm256_castsi256_si128(o23), hi23 = _mm256_extracti128_si256(o23, 1);
  const int32_t iS4 = 4 * iStride;
  Store8(pPred, lo01);
  Store8High(p1, lo01);
  Store8(p2, lo23);
  Store8High(p3, lo23);
  Store8(pPred + iS4, hi01);
  Store8High(p1 + iS4, hi01);
  Store8(p2 + iS4, hi23);
  Store8High(p3 + iS4, hi23);
}

// The 8x8 transform on 128-bit vectors (one block fills eight of them), in the three-operand
// encoding. A block whose only non-zero coefficient is the DC one adds the same value,
// (DC + 32) >> 6 in 16 bits, to every sample, as the two passes of 8.5.13.2 then give DC everywhere.
void IdctResAddPred8x8_avx2(uint8_t* pPred, const int32_t kiStride, const int16_t* pRs) {
  __m128i r[8];
  for (int32_t i = 0; i < 8; i++) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pRs + 8 * i));
  const __m128i kAc0 = _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1);
  const __m128i kOr = _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_and_si128(r[0], kAc0), r[1]), _mm_or_si128(r[2], r[3])),
                                   _mm_or_si128(_mm_or_si128(r[4], r[5]), _mm_or_si128(r[6], r[7])));
  if (_mm_testz_si128(kOr, kOr)) {
    const __m256i kDc = _mm256_set1_epi16(static_cast<int16_t>(static_cast<int16_t>(pRs[0] + 32) >> 6));
    for (int32_t y = 0; y < 8; y += 2, pPred += 2 * kiStride) {
      const __m256i p = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(Load8(pPred), Load8(pPred + kiStride)));
      const __m256i s = _mm256_add_epi16(p, kDc);
      const __m128i o = _mm_packus_epi16(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
      Store8(pPred, o);
      Store8High(pPred + kiStride, o);
    }
    return;
  }
  Transpose8(r);
  Butterfly8(r);
  Transpose8(r);
  Butterfly8(r);
  for (int32_t y = 0; y < 8; y += 2, pPred += 2 * kiStride) {
    const __m256i p = _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(Load8(pPred), Load8(pPred + kiStride)));
    const __m256i d = _mm256_srai_epi16(_mm256_add_epi16(_mm256_set_m128i(r[y + 1], r[y]), _mm256_set1_epi16(32)), 6);
    const __m256i s = _mm256_add_epi16(p, d);
    const __m128i o = _mm_packus_epi16(_mm256_castsi256_si128(s), _mm256_extracti128_si256(s, 1));
    Store8(pPred, o);
    Store8High(pPred + kiStride, o);
  }
}

}  // namespace QuelCommon
