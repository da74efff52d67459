// Zorvan. Licensed under the BSD 2-Clause licence.
// intra_pred_sse2.cpp: SSE2 intra predictors, in place (16x16, chroma, 4x4 and 8x8) and into packed blocks
// (16x16, chroma, 4x4)
#include <immintrin.h>

#include "common/x86/intra_pred_x86.h"

namespace {

inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Loadu(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Storeu(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void Store4(uint8_t* p, uint32_t v) { __builtin_memcpy(p, &v, 4); }
inline uint32_t Load4(const uint8_t* p) {
  uint32_t v;
  __builtin_memcpy(&v, p, 4);
  return v;
}
inline __m128i Splat(int32_t v) { return _mm_set1_epi8(static_cast<char>(v)); }

// Sum of 16 (or the low 8) bytes.
inline int32_t Sum16(__m128i v) {
  const __m128i s = _mm_sad_epu8(v, _mm_setzero_si128());
  return _mm_cvtsi128_si32(s) + _mm_cvtsi128_si32(_mm_srli_si128(s, 8));
}

inline int32_t LeftSum(const uint8_t* p, int32_t s, int32_t n) {
  int32_t iSum = 0;
  for (int32_t i = 0; i < n; i++) iSum += p[i * s - 1];
  return iSum;
}

inline void Fill16(uint8_t* p, int32_t s, __m128i v) {
  for (int32_t y = 0; y < 16; y++) Storeu(p + y * s, v);
}
inline void Fill8(uint8_t* p, int32_t s, __m128i v) {
  for (int32_t y = 0; y < 8; y++) Store8(p + y * s, v);
}

// Every core reads the neighbours around r (stride rs) and writes the prediction at d (stride
// ds): the in-place predictors pass the block for both, the packed ones a destination of pitch N.
// All neighbours are read before the first sample is written.

inline void I16V(uint8_t* d, int32_t ds, const uint8_t* r, int32_t rs) { Fill16(d, ds, Loadu(r - rs)); }

inline void I16Dc(uint8_t* d, int32_t ds, const uint8_t* r, int32_t rs) {
  const int32_t kiSum = Sum16(Loadu(r - rs)) + LeftSum(r, rs, 16);
  Fill16(d, ds, Splat((kiSum + 16) >> 5));
}

inline void I16DcTop(uint8_t* d, int32_t ds, const uint8_t* r, int32_t rs) {
  Fill16(d, ds, Splat((Sum16(Loadu(r - rs)) + 8) >> 4));
}

inline void I16DcLeft(uint8_t* d, int32_t ds, const uint8_t* r, int32_t rs) {
  Fill16(d, ds, Splat((LeftSum(r, rs, 16) + 8) >> 4));
}

inline void I16DcNA(uint8_t* d, int32_t ds, const uint8_t*, int32_t) { Fill16(d, ds, Splat(128)); }

// Every intermediate of (a + b (x - 7) + c (y - 7) + 16) fits in 16 bits (|b|, |c| <= 717).
inline void I16Plane(uint8_t* d, int32_t ds, const uint8_t* r, int32_t rs) {
  const uint8_t* kpTop = r - rs;
  int32_t iH = 0, iV = 0;
  for (int32_t i = 1; i <= 8; i++) {
    iH += i * (kpTop[7 + i] - kpTop[7 - i]);
    iV += i * (r[(7 + i) * rs - 1] - r[(7 - i) * rs - 1]);
  }
  const int32_t a = 16 * (r[15 * rs - 1] + kpTop[15]);
  const int32_t b = (5 * iH + 32) >> 6, c = (5 * iV + 32) >> 6;
  const __m128i vb = _mm_set1_epi16(static_cast<int16_t>(b)), vc = _mm_set1_epi16(static_cast<int16_t>(c));
  const __m128i kX0 = _mm_set_epi16(0, -1, -2, -3, -4, -5, -6, -7), kX1 = _mm_set_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  const __m128i base = _mm_set1_epi16(static_cast<int16_t>(a - 7 * c + 16));
  __m128i r0 = _mm_add_epi16(base, _mm_mullo_epi16(vb, kX0));
  __m128i r1 = _mm_add_epi16(base, _mm_mullo_epi16(vb, kX1));
  for (int32_t y = 0; y < 16; y++) {
    Storeu(d + y * ds, _mm_packus_epi16(_mm_srai_epi16(r0, 5), _mm_srai_epi16(r1, 5)));
    r0 = _mm_add_epi16(r0, vc);
    r1 = _mm_add_epi16(r1, vc);
  }
}

inline void CDc(uint8_t* d, int32_t ds, const uint8_t* r, int32_t rs) {
  const uint8_t* kpTop = r - rs;
  const int32_t t0 = kpTop[0] + kpTop[1] + kpTop[2] + kpTop[3], t1 = kpTop[4] + kpTop[5] + kpTop[6] + kpTop[7];
  const int32_t l0 = LeftSum(r, rs, 4), l1 = LeftSum(r + 4 * rs, rs, 4);
  const __m128i kTopRow = _mm_unpacklo_epi32(Splat((t0 + l0 + 4) >> 3), Splat((t1 + 2) >> 2));
  const __m128i kBottomRow = _mm_unpacklo_epi32(Splat((l1 + 2) >> 2), Splat((t1 + l1 + 4) >> 3));
  for (int32_t y = 0; y < 4; y++) {
    Store8(d + y * ds, kTopRow);
    Store8(d + (y + 4) * ds, kBottomRow);
  }
}

inline void CDcTop(uint8_t* d, int32_t ds, const uint8_t* r, int32_t rs) {
  const uint8_t* kpTop = r - rs;
  const int32_t t0 = kpTop[0] + kpTop[1] + kpTop[2] + kpTop[3], t1 = kpTop[4] + kpTop[5] + kpTop[6] + kpTop[7];
  Fill8(d, ds, _mm_unpacklo_epi32(Splat((t0 + 2) >> 2), Splat((t1 + 2) >> 2)));
}

inline void CDcLeft(uint8_t* d, int32_t ds, const uint8_t* r, int32_t rs) {
  const __m128i v0 = Splat((LeftSum(r, rs, 4) + 2) >> 2);
  const __m128i v1 = Splat((LeftSum(r + 4 * rs, rs, 4) + 2) >> 2);
  for (int32_t y = 0; y < 4; y++) {
    Store8(d + y * ds, v0);
    Store8(d + (y + 4) * ds, v1);
  }
}

inline void CDcNA(uint8_t* d, int32_t ds, const uint8_t*, int32_t) { Fill8(d, ds, Splat(128)); }

inline void CV(uint8_t* d, int32_t ds, const uint8_t* r, int32_t rs) { Fill8(d, ds, Load8(r - rs)); }

// Row y reads only its own left sample, which lies outside the block: in place it is still intact.
inline void CH(uint8_t* d, int32_t ds, const uint8_t* r, int32_t rs) {
  for (int32_t y = 0; y < 8; y++) Store8(d + y * ds, Splat(r[y * rs - 1]));
}

// |b|, |c| <= 1355 keep (a + b (x - 3) + c (y - 3) + 16) within 16 bits.
inline void CPlane(uint8_t* d, int32_t ds, const uint8_t* r, int32_t rs) {
  const uint8_t* kpTop = r - rs;
  int32_t iH = 0, iV = 0;
  for (int32_t i = 1; i <= 4; i++) {
    iH += i * (kpTop[3 + i] - kpTop[3 - i]);
    iV += i * (r[(3 + i) * rs - 1] - r[(3 - i) * rs - 1]);
  }
  const int32_t a = 16 * (r[7 * rs - 1] + kpTop[7]);
  const int32_t b = (17 * iH + 16) >> 5, c = (17 * iV + 16) >> 5;
  const __m128i vc = _mm_set1_epi16(static_cast<int16_t>(c));
  const __m128i kX = _mm_set_epi16(4, 3, 2, 1, 0, -1, -2, -3);
  __m128i v = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(a - 3 * c + 16)),
                            _mm_mullo_epi16(_mm_set1_epi16(static_cast<int16_t>(b)), kX));
  for (int32_t y = 0; y < 8; y++) {
    Store8(d + y * ds, _mm_packus_epi16(_mm_srai_epi16(v, 5), v));
    v = _mm_add_epi16(v, vc);
  }
}

inline void I4V(uint8_t* d, int32_t ds, const uint8_t* r, int32_t rs) {
  const uint32_t v = Load4(r - rs);
  for (int32_t y = 0; y < 4; y++) Store4(d + y * ds, v);
}

// Exact (a + 2b + c + 2) >> 2 on bytes: pavgb(b, (a + c) >> 1), with (a + c) >> 1 as pavgb minus
// the rounding bit.
inline __m128i F3(__m128i a, __m128i b, __m128i c) {
  const __m128i kFloor = _mm_sub_epi8(_mm_avg_epu8(a, c), _mm_and_si128(_mm_xor_si128(a, c), _mm_set1_epi8(1)));
  return _mm_avg_epu8(b, kFloor);
}

inline void StoreRows(uint8_t* p, int32_t s, __m128i r0, __m128i r1, __m128i r2, __m128i r3) {
  Store4(p, static_cast<uint32_t>(_mm_cvtsi128_si32(r0)));
  Store4(p + s, static_cast<uint32_t>(_mm_cvtsi128_si32(r1)));
  Store4(p + 2 * s, static_cast<uint32_t>(_mm_cvtsi128_si32(r2)));
  Store4(p + 3 * s, static_cast<uint32_t>(_mm_cvtsi128_si32(r3)));
}

// Row -1 as T0..T7; bTopRight false repeats T3 in T4..T7 (the Top variants).
inline __m128i TopRow(const uint8_t* r, int32_t rs, bool bTopRight) {
  const uint8_t* kpTop = r - rs;
  if (bTopRight) return Load8(kpTop);
  const uint32_t kuiT3 = 0x01010101u * kpTop[3];
  return _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(Load4(kpTop))),
                            _mm_cvtsi32_si128(static_cast<int32_t>(kuiT3)));
}

// Edge E = L3 L2 L1 L0 C T0 T1 T2 T3 (bytes 0..8), the order in which DDR, VR and HD walk it.
inline __m128i EdgeLeftTop(const uint8_t* r, int32_t rs) {
  const uint8_t* kpTop = r - rs;
  const uint32_t kuiL = static_cast<uint32_t>(r[3 * rs - 1]) | (static_cast<uint32_t>(r[2 * rs - 1]) << 8) |
                        (static_cast<uint32_t>(r[rs - 1]) << 16) | (static_cast<uint32_t>(r[-1]) << 24);
  const uint32_t kuiCT = static_cast<uint32_t>(kpTop[-1]) | (Load4(kpTop) << 8);
  const __m128i lo = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(kuiL)),
                                        _mm_cvtsi32_si128(static_cast<int32_t>(kuiCT)));
  return _mm_unpacklo_epi64(lo, _mm_cvtsi32_si128(kpTop[3]));
}

// 8.3.1.2.4: row y is F3 of T[y + x .. y + x + 2] with T8 = T7.
template <bool bTopRight>
inline void I4Ddl(uint8_t* d, int32_t ds, const uint8_t* r, int32_t rs) {
  const __m128i t = TopRow(r, rs, bTopRight);
  const __m128i t1 = _mm_or_si128(_mm_srli_si128(t, 1), _mm_slli_si128(_mm_srli_si128(t, 7), 7));
  const __m128i t2 = _mm_srli_si128(t1, 1);
  const __m128i f = F3(t, t1, t2);
  StoreRows(d, ds, f, _mm_srli_si128(f, 1), _mm_srli_si128(f, 2), _mm_srli_si128(f, 3));
}

// 8.3.1.2.8: rows alternate the two-tap and three-tap filters of the top row.
template <bool bTopRight>
inline void I4Vl(uint8_t* d, int32_t ds, const uint8_t* r, int32_t rs) {
  const __m128i t = TopRow(r, rs, bTopRight);
  const __m128i t1 = _mm_srli_si128(t, 1), t2 = _mm_srli_si128(t, 2);
  const __m128i a = _mm_avg_epu8(t, t1), f = F3(t, t1, t2);
  StoreRows(d, ds, a, f, _mm_srli_si128(a, 1), _mm_srli_si128(f, 1));
}

// 8.3.1.2.5: pred(x, y) is F3 centred at E[4 + x - y].
inline void I4Ddr(uint8_t* d, int32_t ds, const uint8_t* r, int32_t rs) {
  const __m128i e = EdgeLeftTop(r, rs);
  const __m128i g = F3(e, _mm_srli_si128(e, 1), _mm_srli_si128(e, 2));  // g[j] centred at E[j + 1]
  StoreRows(d, ds, _mm_srli_si128(g, 3), _mm_srli_si128(g, 2), _mm_srli_si128(g, 1), g);
}

// 8.3.1.2.6: rows 0 and 1 are the two- and three-tap filters along the top; rows 2 and 3 repeat
// them one sample to the right behind a left-column value.
inline void I4Vr(uint8_t* d, int32_t ds, const uint8_t* r, int32_t rs) {
  const __m128i e = EdgeLeftTop(r, rs);
  const __m128i e1 = _mm_srli_si128(e, 1);
  const __m128i a2 = _mm_avg_epu8(e, e1);                   // a2[j] = F2(E[j], E[j + 1])
  const __m128i g = F3(e, e1, _mm_srli_si128(e, 2));       // g[j] centred at E[j + 1]
  const uint32_t r0 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(a2, 4)));
  const uint32_t r1 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(g, 3)));
  const uint32_t kuiG = static_cast<uint32_t>(_mm_cvtsi128_si32(g));
  const uint32_t r2 = (r0 << 8) | ((kuiG >> 16) & 0xFF);  // g centred at E[3]
  const uint32_t r3 = (r1 << 8) | ((kuiG >> 8) & 0xFF);   // g centred at E[2]
  Store4(d, r0);
  Store4(d + ds, r1);
  Store4(d + 2 * ds, r2);
  Store4(d + 3 * ds, r3);
}

// 8.3.1.2.7: the left column's two- and three-tap filters interleaved, row 0 ending on the top's.
inline void I4Hd(uint8_t* d, int32_t ds, const uint8_t* r, int32_t rs) {
  const __m128i e = EdgeLeftTop(r, rs);
  const __m128i e1 = _mm_srli_si128(e, 1);
  const __m128i a2 = _mm_avg_epu8(e, e1);                   // a2[j] = F2(E[j], E[j + 1])
  const __m128i g = F3(e, e1, _mm_srli_si128(e, 2));       // g[j] centred at E[j + 1]
  const __m128i i = _mm_unpacklo_epi8(a2, g);              // a2[j], then g centred at E[j + 1]
  const uint32_t r0 = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(a2, 3))) & 0xFF;
  const uint32_t kuiTop = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(g, 3)));  // centred E[4..6]
  Store4(d, r0 | (kuiTop << 8));
  Store4(d + ds, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(i, 4))));
  Store4(d + 2 * ds, static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(i, 2))));
  Store4(d + 3 * ds, static_cast<uint32_t>(_mm_cvtsi128_si32(i)));
}

// 8.3.1.2.9: the sequence two-tap, three-tap, ... of L0 L1 L2 L3 L3 L3 .., row y from item 2y.
inline void I4Hu(uint8_t* d, int32_t ds, const uint8_t* r, int32_t rs) {
  const uint32_t l3 = r[3 * rs - 1];
  const uint32_t kuiL = static_cast<uint32_t>(r[-1]) | (static_cast<uint32_t>(r[rs - 1]) << 8) |
                        (static_cast<uint32_t>(r[2 * rs - 1]) << 16) | (l3 << 24);
  const __m128i l = _mm_unpacklo_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(kuiL)),
                                       _mm_cvtsi32_si128(static_cast<int32_t>(0x01010101u * l3)));
  const __m128i l1 = _mm_srli_si128(l, 1), l2 = _mm_srli_si128(l, 2);
  const __m128i sq = _mm_unpacklo_epi8(_mm_avg_epu8(l, l1), F3(l, l1, l2));
  StoreRows(d, ds, sq, _mm_srli_si128(sq, 2), _mm_srli_si128(sq, 4), _mm_srli_si128(sq, 6));
}

}  // namespace

namespace QuelDec {

void QuelI16x16LumaPredV_sse2(uint8_t* pPred, const int32_t kiStride) { I16V(pPred, kiStride, pPred, kiStride); }
void QuelI16x16LumaPredDc_sse2(uint8_t* pPred, const int32_t kiStride) { I16Dc(pPred, kiStride, pPred, kiStride); }
void QuelI16x16LumaPredDcTop_sse2(uint8_t* pPred, const int32_t kiStride) {
  I16DcTop(pPred, kiStride, pPred, kiStride);
}
void QuelI16x16LumaPredDcLeft_sse2(uint8_t* pPred, const int32_t kiStride) {
  I16DcLeft(pPred, kiStride, pPred, kiStride);
}
void QuelI16x16LumaPredDcNA_sse2(uint8_t* pPred, const int32_t kiStride) { I16DcNA(pPred, kiStride, pPred, kiStride); }
void QuelI16x16LumaPredPlane_sse2(uint8_t* pPred, const int32_t kiStride) {
  I16Plane(pPred, kiStride, pPred, kiStride);
}
void QuelIChromaPredDc_sse2(uint8_t* pPred, const int32_t kiStride) { CDc(pPred, kiStride, pPred, kiStride); }
void QuelIChromaPredDcTop_sse2(uint8_t* pPred, const int32_t kiStride) { CDcTop(pPred, kiStride, pPred, kiStride); }
void QuelIChromaPredDcLeft_sse2(uint8_t* pPred, const int32_t kiStride) { CDcLeft(pPred, kiStride, pPred, kiStride); }
void QuelIChromaPredDcNA_sse2(uint8_t* pPred, const int32_t kiStride) { CDcNA(pPred, kiStride, pPred, kiStride); }
void QuelIChromaPredV_sse2(uint8_t* pPred, const int32_t kiStride) { CV(pPred, kiStride, pPred, kiStride); }
void QuelIChromaPredH_sse2(uint8_t* pPred, const int32_t kiStride) { CH(pPred, kiStride, pPred, kiStride); }
void QuelIChromaPredPlane_sse2(uint8_t* pPred, const int32_t kiStride) { CPlane(pPred, kiStride, pPred, kiStride); }
void QuelI4x4LumaPredV_sse2(uint8_t* pPred, const int32_t kiStride) { I4V(pPred, kiStride, pPred, kiStride); }
void QuelI4x4LumaPredDDL_sse2(uint8_t* pPred, const int32_t kiStride) { I4Ddl<true>(pPred, kiStride, pPred, kiStride); }
void QuelI4x4LumaPredDDLTop_sse2(uint8_t* pPred, const int32_t kiStride) {
  I4Ddl<false>(pPred, kiStride, pPred, kiStride);
}
void QuelI4x4LumaPredVL_sse2(uint8_t* pPred, const int32_t kiStride) { I4Vl<true>(pPred, kiStride, pPred, kiStride); }
void QuelI4x4LumaPredVLTop_sse2(uint8_t* pPred, const int32_t kiStride) {
  I4Vl<false>(pPred, kiStride, pPred, kiStride);
}
void QuelI4x4LumaPredDDR_sse2(uint8_t* pPred, const int32_t kiStride) { I4Ddr(pPred, kiStride, pPred, kiStride); }
void QuelI4x4LumaPredVR_sse2(uint8_t* pPred, const int32_t kiStride) { I4Vr(pPred, kiStride, pPred, kiStride); }
void QuelI4x4LumaPredHD_sse2(uint8_t* pPred, const int32_t kiStride) { I4Hd(pPred, kiStride, pPred, kiStride); }
void QuelI4x4LumaPredHU_sse2(uint8_t* pPred, const int32_t kiStride) { I4Hu(pPred, kiStride, pPred, kiStride); }

namespace {

// 8.3.2.2.1 on vectors: T'0..T'15 of the top row (T8..T15 = T7 without bTR), each the 3-tap
// filter of its raw neighbours, with T0 (no top-left) or the corner on the left of T0 and T15
// repeated on the right of T15.
inline __m128i FilteredTop8(const uint8_t* pPred, int32_t s, bool bTL, bool bTR) {
  const uint8_t* kpTop = pPred - s;
  const __m128i a = bTR ? Loadu(kpTop) : _mm_unpacklo_epi64(Load8(kpTop), Splat(kpTop[7]));
  const int32_t c = bTL ? kpTop[-1] : kpTop[0];
  const int32_t t15 = bTR ? kpTop[15] : kpTop[7];
  const __m128i l = _mm_or_si128(_mm_slli_si128(a, 1), _mm_cvtsi32_si128(c));
  const __m128i r = _mm_or_si128(_mm_srli_si128(a, 1), _mm_slli_si128(_mm_cvtsi32_si128(t15), 15));
  return F3(l, a, r);
}

// L'0..L'7 in the low 8 bytes (L0 or the corner above L0, L7 repeated below L7).
inline __m128i FilteredLeft8(const uint8_t* pPred, int32_t s, bool bTL) {
  uint64_t v = 0;
  for (int32_t y = 7; y >= 0; y--) v = (v << 8) | pPred[y * s - 1];
  const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v));
  const int32_t c = bTL ? pPred[-s - 1] : pPred[-1];
  const __m128i l = _mm_or_si128(_mm_slli_si128(a, 1), _mm_cvtsi32_si128(c));
  const __m128i r = _mm_or_si128(_mm_srli_si128(a, 1), _mm_slli_si128(_mm_cvtsi32_si128(pPred[7 * s - 1]), 7));
  return F3(l, a, r);
}

inline uint8_t Byte(__m128i v, int i) {
  alignas(16) uint8_t b[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(b), v);
  return b[i];
}

// Bytes x < k from a, the others from b.
inline __m128i Blend(__m128i a, __m128i b, int k) {
  const __m128i kIota = _mm_set_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  const __m128i m = _mm_cmpgt_epi8(_mm_set1_epi8(static_cast<char>(k)), kIota);
  return _mm_or_si128(_mm_and_si128(m, a), _mm_andnot_si128(m, b));
}

// E' = L'7 .. L'0, C', T'0 .. T'6 (bytes 0..15) with E'16 = T'7: G[k] is the 3-tap filter centred
// at E'[k + 1], A2[j] the 2-tap filter of E'[j], E'[j + 1].
inline void CornerEdges8(const uint8_t* pPred, int32_t s, bool bTL, bool bTR, __m128i& g, __m128i& a2) {
  const __m128i t = FilteredTop8(pPred, s, bTL, bTR);
  const __m128i l = FilteredLeft8(pPred, s, bTL);
  const uint8_t* kpTop = pPred - s;
  const int32_t kiCorner = (kpTop[0] + 2 * kpTop[-1] + pPred[-1] + 2) >> 2;
  __m128i rev = _mm_shufflelo_epi16(l, 0x1B);
  rev = _mm_or_si128(_mm_slli_epi16(rev, 8), _mm_srli_epi16(rev, 8));
  const __m128i e = _mm_unpacklo_epi64(rev, _mm_or_si128(_mm_cvtsi32_si128(kiCorner), _mm_slli_si128(t, 1)));
  const __m128i e16 = _mm_cvtsi32_si128(Byte(t, 7));
  const __m128i e1 = _mm_or_si128(_mm_srli_si128(e, 1), _mm_slli_si128(e16, 15));
  const __m128i e2 = _mm_or_si128(_mm_srli_si128(e, 2), _mm_slli_si128(e16, 14));
  g = F3(e, e1, e2);
  a2 = _mm_avg_epu8(e, e1);
}

inline void StoreRows8(uint8_t* p, int32_t s, const __m128i* r) {
  for (int32_t y = 0; y < 8; y++) Store8(p + y * s, r[y]);
}

inline void Ddl8(uint8_t* pPred, int32_t s, bool bTL, bool bTR) {
  const __m128i t = FilteredTop8(pPred, s, bTL, bTR);
  const __m128i t1 = _mm_or_si128(_mm_srli_si128(t, 1), _mm_slli_si128(_mm_srli_si128(t, 15), 15));
  const __m128i f = F3(t, t1, _mm_srli_si128(t1, 1));
  const __m128i r[8] = {f, _mm_srli_si128(f, 1), _mm_srli_si128(f, 2), _mm_srli_si128(f, 3),
                        _mm_srli_si128(f, 4), _mm_srli_si128(f, 5), _mm_srli_si128(f, 6), _mm_srli_si128(f, 7)};
  StoreRows8(pPred, s, r);
}

inline void Vl8(uint8_t* pPred, int32_t s, bool bTL, bool bTR) {
  const __m128i t = FilteredTop8(pPred, s, bTL, bTR);
  const __m128i t1 = _mm_srli_si128(t, 1);
  const __m128i a = _mm_avg_epu8(t, t1), f = F3(t, t1, _mm_srli_si128(t, 2));
  const __m128i r[8] = {a, f, _mm_srli_si128(a, 1), _mm_srli_si128(f, 1),
                        _mm_srli_si128(a, 2), _mm_srli_si128(f, 2), _mm_srli_si128(a, 3), _mm_srli_si128(f, 3)};
  StoreRows8(pPred, s, r);
}

inline int32_t SumLow8(__m128i v) { return _mm_cvtsi128_si32(_mm_sad_epu8(_mm_move_epi64(v), _mm_setzero_si128())); }

}  // namespace

void QuelI8x8LumaPredV_sse2(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail) {
  Fill8(pPred, kiStride, FilteredTop8(pPred, kiStride, bTLAvail, bTRAvail));
}

void QuelI8x8LumaPredH_sse2(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool) {
  alignas(16) uint8_t l[16];
  _mm_store_si128(reinterpret_cast<__m128i*>(l), FilteredLeft8(pPred, kiStride, bTLAvail));
  for (int32_t y = 0; y < 8; y++) Store8(pPred + y * kiStride, Splat(l[y]));
}

void QuelI8x8LumaPredDc_sse2(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail) {
  const int32_t kiSum = SumLow8(FilteredTop8(pPred, kiStride, bTLAvail, bTRAvail)) +
                        SumLow8(FilteredLeft8(pPred, kiStride, bTLAvail));
  Fill8(pPred, kiStride, Splat((kiSum + 8) >> 4));
}

void QuelI8x8LumaPredDcLeft_sse2(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool) {
  Fill8(pPred, kiStride, Splat((SumLow8(FilteredLeft8(pPred, kiStride, bTLAvail)) + 4) >> 3));
}

void QuelI8x8LumaPredDcTop_sse2(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail) {
  Fill8(pPred, kiStride, Splat((SumLow8(FilteredTop8(pPred, kiStride, bTLAvail, bTRAvail)) + 4) >> 3));
}

void QuelI8x8LumaPredDDL_sse2(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail) {
  Ddl8(pPred, kiStride, bTLAvail, bTRAvail);
}
void QuelI8x8LumaPredDDLTop_sse2(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool) {
  Ddl8(pPred, kiStride, bTLAvail, false);
}
void QuelI8x8LumaPredVL_sse2(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail) {
  Vl8(pPred, kiStride, bTLAvail, bTRAvail);
}
void QuelI8x8LumaPredVLTop_sse2(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool) {
  Vl8(pPred, kiStride, bTLAvail, false);
}

// 8.3.2.2.5: pred(x, y) is the filter centred at E'[8 + x - y], i.e. G[7 + x - y].
void QuelI8x8LumaPredDDR_sse2(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail) {
  __m128i g, a2;
  CornerEdges8(pPred, kiStride, bTLAvail, bTRAvail, g, a2);
  const __m128i r[8] = {_mm_srli_si128(g, 7), _mm_srli_si128(g, 6), _mm_srli_si128(g, 5), _mm_srli_si128(g, 4),
                        _mm_srli_si128(g, 3), _mm_srli_si128(g, 2), _mm_srli_si128(g, 1), g};
  StoreRows8(pPred, kiStride, r);
}

// 8.3.2.2.6: row 2m takes A2 from column m on and every second G (even index) before it; row
// 2m + 1 takes G from column m on and every second G (odd index) before it.
void QuelI8x8LumaPredVR_sse2(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail) {
  __m128i g, a2;
  CornerEdges8(pPred, kiStride, bTLAvail, bTRAvail, g, a2);
  const __m128i z = _mm_setzero_si128();
  const __m128i gev = _mm_packus_epi16(_mm_and_si128(g, _mm_set1_epi16(0xFF)), z);
  const __m128i godd = _mm_packus_epi16(_mm_srli_epi16(g, 8), z);
  const __m128i r[8] = {_mm_srli_si128(a2, 8),
                        _mm_srli_si128(g, 7),
                        Blend(_mm_srli_si128(gev, 3), _mm_srli_si128(a2, 7), 1),
                        Blend(_mm_srli_si128(godd, 2), _mm_srli_si128(g, 6), 1),
                        Blend(_mm_srli_si128(gev, 2), _mm_srli_si128(a2, 6), 2),
                        Blend(_mm_srli_si128(godd, 1), _mm_srli_si128(g, 5), 2),
                        Blend(_mm_srli_si128(gev, 1), _mm_srli_si128(a2, 5), 3),
                        Blend(godd, _mm_srli_si128(g, 4), 3)};
  StoreRows8(pPred, kiStride, r);
}

// 8.3.2.2.7: the left column's 2-tap and 3-tap filters interleaved (I), and for the first rows
// the top's 3-tap filters to the right of column 2y + 1.
void QuelI8x8LumaPredHD_sse2(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail) {
  __m128i g, a2;
  CornerEdges8(pPred, kiStride, bTLAvail, bTRAvail, g, a2);
  const __m128i i = _mm_unpacklo_epi8(a2, g);
  const __m128i r[8] = {Blend(_mm_srli_si128(i, 14), _mm_srli_si128(g, 6), 2),
                        Blend(_mm_srli_si128(i, 12), _mm_srli_si128(g, 4), 4),
                        Blend(_mm_srli_si128(i, 10), _mm_srli_si128(g, 2), 6),
                        _mm_srli_si128(i, 8),
                        _mm_srli_si128(i, 6),
                        _mm_srli_si128(i, 4),
                        _mm_srli_si128(i, 2),
                        i};
  StoreRows8(pPred, kiStride, r);
}

// 8.3.2.2.10: the sequence 2-tap, 3-tap, ... of L'0 .. L'7 (then L'7), row y from item 2y.
void QuelI8x8LumaPredHU_sse2(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool) {
  const __m128i l = FilteredLeft8(pPred, kiStride, bTLAvail);
  const __m128i sp7 = Splat(Byte(l, 7));
  const __m128i ls = _mm_unpacklo_epi64(l, sp7);
  const __m128i ls1 = _mm_or_si128(_mm_srli_si128(ls, 1), _mm_slli_si128(sp7, 15));
  const __m128i ls2 = _mm_or_si128(_mm_srli_si128(ls, 2), _mm_slli_si128(sp7, 14));
  const __m128i a = _mm_avg_epu8(ls, ls1), f = F3(ls, ls1, ls2);
  const __m128i lo = _mm_unpacklo_epi8(a, f), hi = _mm_unpackhi_epi8(a, f);
  const __m128i r[8] = {lo,
                        _mm_srli_si128(lo, 2),
                        _mm_srli_si128(lo, 4),
                        _mm_srli_si128(lo, 6),
                        _mm_srli_si128(lo, 8),
                        _mm_or_si128(_mm_srli_si128(lo, 10), _mm_slli_si128(hi, 6)),
                        _mm_or_si128(_mm_srli_si128(lo, 12), _mm_slli_si128(hi, 4)),
                        _mm_or_si128(_mm_srli_si128(lo, 14), _mm_slli_si128(hi, 2))};
  StoreRows8(pPred, kiStride, r);
}

}  // namespace QuelDec

namespace QuelEnc {

void QuelEncI16x16LumaPredV_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  I16V(pPred, 16, pRef, kiStride);
}
void QuelEncI16x16LumaPredDc_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  I16Dc(pPred, 16, pRef, kiStride);
}
void QuelEncI16x16LumaPredDcTop_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  I16DcTop(pPred, 16, pRef, kiStride);
}
void QuelEncI16x16LumaPredDcLeft_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  I16DcLeft(pPred, 16, pRef, kiStride);
}
void QuelEncI16x16LumaPredDcNA_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  I16DcNA(pPred, 16, pRef, kiStride);
}
void QuelEncI16x16LumaPredPlane_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  I16Plane(pPred, 16, pRef, kiStride);
}
void QuelEncIChromaPredDc_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  CDc(pPred, 8, pRef, kiStride);
}
void QuelEncIChromaPredDcTop_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  CDcTop(pPred, 8, pRef, kiStride);
}
void QuelEncIChromaPredDcLeft_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  CDcLeft(pPred, 8, pRef, kiStride);
}
void QuelEncIChromaPredDcNA_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  CDcNA(pPred, 8, pRef, kiStride);
}
void QuelEncIChromaPredV_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  CV(pPred, 8, pRef, kiStride);
}
void QuelEncIChromaPredH_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  CH(pPred, 8, pRef, kiStride);
}
void QuelEncIChromaPredPlane_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  CPlane(pPred, 8, pRef, kiStride);
}
void QuelEncI4x4LumaPredV_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  I4V(pPred, 4, pRef, kiStride);
}
void QuelEncI4x4LumaPredDDL_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  I4Ddl<true>(pPred, 4, pRef, kiStride);
}
void QuelEncI4x4LumaPredDDLTop_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  I4Ddl<false>(pPred, 4, pRef, kiStride);
}
void QuelEncI4x4LumaPredVL_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  I4Vl<true>(pPred, 4, pRef, kiStride);
}
void QuelEncI4x4LumaPredVLTop_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  I4Vl<false>(pPred, 4, pRef, kiStride);
}
void QuelEncI4x4LumaPredDDR_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  I4Ddr(pPred, 4, pRef, kiStride);
}
void QuelEncI4x4LumaPredVR_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  I4Vr(pPred, 4, pRef, kiStride);
}
void QuelEncI4x4LumaPredHD_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  I4Hd(pPred, 4, pRef, kiStride);
}
void QuelEncI4x4LumaPredHU_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride) {
  I4Hu(pPred, 4, pRef, kiStride);
}

}  // namespace QuelEnc
