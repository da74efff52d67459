// Zorvan. Licensed under the BSD 2-Clause licence.
// mc_avx2.cpp: AVX2 luma interpolation (plain and averaged into the destination), both-plane chroma
// interpolation and weighted prediction
#include <immintrin.h>

#include "common/x86/mc_x86.h"

namespace QuelCommon {

namespace {

// Widening with cvtepu8 keeps the 16 samples in column order across both lanes, which a 256-bit
// unpack would not do. It reads exactly 16 bytes, with no alignment needed.
inline __m256i L16(const uint8_t* p) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}
inline void Storeu(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline __m128i Loadu(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Six-tap sum of 16-bit lanes, exact for 8-bit input.
inline __m256i Tap6(__m256i e, __m256i f, __m256i g, __m256i h, __m256i i, __m256i j) {
  // The outer, middle and inner taps are paired first, so the weights 5 and 20 are each applied
  // once, as 4 + 1 and 16 + 4. For samples 0 .. 255 the result lies between -5 x 510 = -2550 and
  // 510 + 20 x 510 = 10710, well within a signed 16-bit lane.
  const __m256i a = _mm256_add_epi16(e, j), b = _mm256_add_epi16(f, i), c = _mm256_add_epi16(g, h);
  const __m256i b5 = _mm256_add_epi16(_mm256_slli_epi16(b, 2), b);
  const __m256i c20 = _mm256_add_epi16(_mm256_slli_epi16(c, 4), _mm256_slli_epi16(c, 2));
  return _mm256_add_epi16(_mm256_sub_epi16(a, b5), c20);
}

// Packing the two 128-bit halves keeps the 16 results in column order; a 256-bit pack would
// interleave the lanes. The unsigned saturation is also the clip to 0 .. 255 that the
// interpolation needs.
inline __m128i Pack(__m256i w) {
  return _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
}
// The taps add up to 32, so a shift by 5 normalises. A flat area of 100 sums to 3200, and (3200 +
// 16) >> 5 = 100. The shift is arithmetic because sums can be negative: -2550 becomes -80, which
// Pack turns into 0.
inline __m128i Round5(__m256i t) { return Pack(_mm256_srai_epi16(_mm256_add_epi16(t, _mm256_set1_epi16(16)), 5)); }

// The sum stays unrounded because RowC filters it a second time; RowV rounds it for a plain
// vertical half sample. Rows -2 .. 3 around p must be readable.
inline __m256i SumV(const uint8_t* p, int32_t s) {
  return Tap6(L16(p - 2 * s), L16(p - s), L16(p), L16(p + s), L16(p + 2 * s), L16(p + 3 * s));
}

// 16 horizontal (b), vertical (h) and centre (j) half samples starting at p.
inline __m128i RowH(const uint8_t* p) { return Round5(Tap6(L16(p - 2), L16(p - 1), L16(p), L16(p + 1), L16(p + 2), L16(p + 3))); }
inline __m128i RowV(const uint8_t* p, int32_t s) { return Round5(SumV(p, s)); }

// Exactly 8 bytes are read. RowC relies on this to stop at column 18, the last one its taps need.
inline __m128i L8(const uint8_t* p) {
  return _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)));
}

// Centre samples: the vertical sums of columns -2 .. 13 (one 16-lane vector) and 14 .. 18 (from
// an 8-column sum at 11 .. 18) give the six shifted operands by lane-crossing byte alignment.
inline __m128i RowC(const uint8_t* p, int32_t s) {
  // Sixteen centre samples need the vertical sums of 21 columns, -2 .. 18, five more than one
  // vector holds.
  const __m256i v0 = SumV(p - 2, s);
  // The second sum starts at column 11, not 14, so that its eight columns end at 18 and nothing
  // beyond the filter's reach is read.
  const __m128i e0 = L8(p + 11 - 2 * s), e1 = L8(p + 11 - s), e2 = L8(p + 11), e3 = L8(p + 11 + s);
  const __m128i e4 = L8(p + 11 + 2 * s), e5 = L8(p + 11 + 3 * s);
  const __m128i a8 = _mm_add_epi16(e0, e5), b8 = _mm_add_epi16(e1, e4), c8 = _mm_add_epi16(e2, e3);
  const __m128i v1 = _mm_add_epi16(_mm_sub_epi16(a8, _mm_add_epi16(_mm_slli_epi16(b8, 2), b8)),
                                   _mm_add_epi16(_mm_slli_epi16(c8, 4), _mm_slli_epi16(c8, 2)));
  // The byte shift drops columns 11 .. 13, which v0 already has. That makes x the continuation of
  // v0 in each lane: columns 6 .. 13 in the low lane, 14 .. 18 followed by zeros in the high one.
  const __m256i x = _mm256_inserti128_si256(_mm256_castsi128_si256(_mm256_extracti128_si256(v0, 1)),
                                            _mm_srli_si128(v1, 6), 1);
  // alignr works within each lane, and x supplies what follows v0 there, so t1 .. t5 are the sums
  // starting 1 .. 5 columns further right. For t1 the low lane holds columns -1 .. 6 and the high
  // lane 7 .. 14.
  const __m256i t1 = _mm256_alignr_epi8(x, v0, 2), t2 = _mm256_alignr_epi8(x, v0, 4);
  const __m256i t3 = _mm256_alignr_epi8(x, v0, 6), t4 = _mm256_alignr_epi8(x, v0, 8);
  const __m256i t5 = _mm256_alignr_epi8(x, v0, 10);
  // A pair of sums is at most 2 x 10710 = 21420, so these additions still fit in 16 bits. The
  // weighting by 20 does not, hence the 32-bit multiply-adds below.
  const __m256i a = _mm256_add_epi16(v0, t5), b = _mm256_add_epi16(t1, t4), c = _mm256_add_epi16(t2, t3);
  const __m256i kAB = _mm256_set1_epi32(static_cast<int32_t>(0xFFFB0001u));  // (1, -5)
  const __m256i kC = _mm256_set1_epi32((1 << 16) | 20);                      // (20, 1)
  const __m256i kRound = _mm256_set1_epi16(512);
  // Each 32-bit lane gets a - 5b + 20c + 512, the rounding term riding along as the partner of c.
  // In a flat area of 100 the vertical sums are 3200 and a = b = c = 6400, so 6400 - 32000 +
  // 128000 + 512 = 102912, and 102912 >> 10 = 100.
  const __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), kAB),
                                      _mm256_madd_epi16(_mm256_unpacklo_epi16(c, kRound), kC));
  const __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), kAB),
                                      _mm256_madd_epi16(_mm256_unpackhi_epi16(c, kRound), kC));
  // unpacklo and unpackhi split each lane in two, and packs_epi32 rejoins the halves lane by lane,
  // so the column order is restored before Pack joins the lanes.
  return Pack(_mm256_packs_epi32(_mm256_srai_epi32(lo, 10), _mm256_srai_epi32(hi, 10)));
}

// Source kind of one operand of a quarter position: integer samples, b, h or j.
enum EKind { kG, kB, kH, kJ };

// K is a compile-time constant, so each instantiation keeps one branch and the row loops carry no
// dispatch cost. The stride matters only for kH and kJ, which read rows above and below p.
template <EKind K>
inline __m128i Row(const uint8_t* p, int32_t s) {
  if (K == kG) return Loadu(p);
  if (K == kB) return RowH(p);
  if (K == kH) return RowV(p, s);
  return RowC(p, s);
}

// AVG: the result is averaged into what pDst holds (bi-prediction, one pass over the destination).
template <EKind A, EKind B, bool TWO, bool AVG>
void QuarterRows(const uint8_t* pSrc, int32_t s, uint8_t* pDst, int32_t iDstStride, int32_t iOffA, int32_t iOffB,
                 int32_t iWidth, int32_t iHeight) {
  for (int32_t y = 0; y < iHeight; y++, pSrc += s, pDst += iDstStride) {
    // Every step stores 16 whole bytes, so iWidth must be a multiple of 16; a width of 20 would
    // write 32 bytes. Luma sends the other widths elsewhere.
    for (int32_t x = 0; x < iWidth; x += 16) {
      __m128i r = Row<A>(pSrc + x + iOffA, s);
      // The order of the two averages matters because each rounds up. With A = 10, B = 11 and 12
      // in the destination, A and B give 11 and then 12; averaging B with the destination first
      // would end in 11.
      if (TWO) r = _mm_avg_epu8(r, Row<B>(pSrc + x + iOffB, s));
      if (AVG) r = _mm_avg_epu8(r, Loadu(pDst + x));
      Storeu(pDst + x, r);
    }
  }
}

// Two rows of 8 at once: row y in the low lane, row y + 1 in the high lane.
inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
// Each row contributes exactly 8 bytes, and the widening puts one row in each lane. Later per-lane
// operations thus treat the rows independently.
inline __m256i L2R(const uint8_t* p, int32_t s) { return _mm256_cvtepu8_epi16(_mm_unpacklo_epi64(Load8(p), Load8(p + s))); }

// The two rows together read seven source rows, from p - 2s to p + 4s.
inline __m256i SumV2(const uint8_t* p, int32_t s) {
  return Tap6(L2R(p - 2 * s, s), L2R(p - s, s), L2R(p, s), L2R(p + s, s), L2R(p + 2 * s, s), L2R(p + 3 * s, s));
}

// j of two rows of 8: per lane the sums of columns -2 .. 5 and (moved down) 6 .. 10.
inline __m128i RowC2(const uint8_t* p, int32_t s) {
  // With one row per lane, no lane crossing is needed as in RowC: the in-lane shift by 6 bytes
  // drops columns 3 .. 5, which v0 already holds, and alignr then forms the five shifted operands
  // for both rows at once.
  const __m256i v0 = SumV2(p - 2, s);
  const __m256i v1 = _mm256_srli_si256(SumV2(p + 3, s), 6);
  const __m256i t1 = _mm256_alignr_epi8(v1, v0, 2), t2 = _mm256_alignr_epi8(v1, v0, 4);
  const __m256i t3 = _mm256_alignr_epi8(v1, v0, 6), t4 = _mm256_alignr_epi8(v1, v0, 8);
  const __m256i t5 = _mm256_alignr_epi8(v1, v0, 10);
  const __m256i a = _mm256_add_epi16(v0, t5), b = _mm256_add_epi16(t1, t4), c = _mm256_add_epi16(t2, t3);
  const __m256i kAB = _mm256_set1_epi32(static_cast<int32_t>(0xFFFB0001u));  // (1, -5)
  const __m256i kC = _mm256_set1_epi32((1 << 16) | 20);                      // (20, 1)
  const __m256i kRound = _mm256_set1_epi16(512);
  const __m256i lo = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), kAB),
                                      _mm256_madd_epi16(_mm256_unpacklo_epi16(c, kRound), kC));
  const __m256i hi = _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), kAB),
                                      _mm256_madd_epi16(_mm256_unpackhi_epi16(c, kRound), kC));
  return Pack(_mm256_packs_epi32(_mm256_srai_epi32(lo, 10), _mm256_srai_epi32(hi, 10)));
}

template <EKind K>
inline __m128i Row2(const uint8_t* p, int32_t s) {
  // All four kinds return the first row in bytes 0 .. 7 and the second in bytes 8 .. 15, so
  // QuarterRows8 can average any two of them directly.
  if (K == kG) return _mm_unpacklo_epi64(Load8(p), Load8(p + s));
  if (K == kB) return Round5(Tap6(L2R(p - 2, s), L2R(p - 1, s), L2R(p, s), L2R(p + 1, s), L2R(p + 2, s), L2R(p + 3, s)));
  if (K == kH) return Round5(SumV2(p, s));
  return RowC2(p, s);
}

template <EKind A, EKind B, bool TWO, bool AVG>
void QuarterRows8(const uint8_t* pSrc, int32_t s, uint8_t* pDst, int32_t iDstStride, int32_t iOffA, int32_t iOffB,
                  int32_t iHeight) {
  // Rows are handled in pairs, so iHeight must be even; an odd height would write one row too
  // many. Luma checks this before choosing the kernel.
  for (int32_t y = 0; y < iHeight; y += 2, pSrc += 2 * s, pDst += 2 * iDstStride) {
    __m128i r = Row2<A>(pSrc + iOffA, s);
    if (TWO) r = _mm_avg_epu8(r, Row2<B>(pSrc + iOffB, s));
    // Both destination rows are fetched in the same two-row layout as r before either is
    // overwritten.
    if (AVG) r = _mm_avg_epu8(r, _mm_unpacklo_epi64(Load8(pDst), Load8(pDst + iDstStride)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pDst), r);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pDst + iDstStride), _mm_srli_si128(r, 8));
  }
}

// Groups of 16 covering a row of iWidth >= 16 outputs (the last one moved back).
template <typename Fn>
inline void For16(int32_t iWidth, Fn fn) {
  // A width of 20 calls fn(0) and fn(4), so columns 4 .. 15 are computed twice. That is harmless
  // only while fn depends on the source alone; a callback averaging into the destination would
  // average those columns twice. Below 16 the last offset would be negative, so callers divert
  // those widths first.
  int32_t x = 0;
  for (; x + 16 <= iWidth; x += 16) fn(x);
  if (x < iWidth) fn(iWidth - 16);
}

}  // namespace

void McHorVer20_avx2(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iWidth,
                     int32_t iHeight) {
  // For16 and the 16-byte stores need at least 16 columns, so narrower blocks take the SSE2
  // kernel.
  if (iWidth < 16) return McHorVer20_sse2(pSrc, iSrcStride, pDst, iDstStride, iWidth, iHeight);
  for (int32_t y = 0; y < iHeight; y++, pSrc += iSrcStride, pDst += iDstStride)
    For16(iWidth, [&](int32_t x) { Storeu(pDst + x, RowH(pSrc + x)); });
}

void McHorVer02_avx2(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iWidth,
                     int32_t iHeight) {
  // The width limit is again that of For16. Two rows above and three below the block must be
  // readable.
  if (iWidth < 16) return McHorVer02_sse2(pSrc, iSrcStride, pDst, iDstStride, iWidth, iHeight);
  for (int32_t y = 0; y < iHeight; y++, pSrc += iSrcStride, pDst += iDstStride)
    For16(iWidth, [&](int32_t x) { Storeu(pDst + x, RowV(pSrc + x, iSrcStride)); });
}

void McHorVer22_avx2(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iWidth,
                     int32_t iHeight) {
  // The centre filter reaches in both directions: for each group of 16 it reads columns -2 .. 18
  // of rows -2 .. 3.
  if (iWidth < 16) return McHorVer22_sse2(pSrc, iSrcStride, pDst, iDstStride, iWidth, iHeight);
  for (int32_t y = 0; y < iHeight; y++, pSrc += iSrcStride, pDst += iDstStride)
    For16(iWidth, [&](int32_t x) { Storeu(pDst + x, RowC(pSrc + x, iSrcStride)); });
}

namespace {

// Quarter positions of 8.4.2.2.1 as the rounded mean of two operands (table as in the reference).
template <bool AVG>
void Luma(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iMvX, int32_t iMvY,
          int32_t iWidth, int32_t iHeight) {
  // Two 8-wide rows fill one 256-bit register, which is why this path needs an even height. An
  // 8-wide block of odd height falls through to the SSE2 kernels below.
  if (iWidth == 8 && (iHeight & 1) == 0) {
    const int32_t s = iSrcStride, ds = iDstStride, h = iHeight;
    uint8_t* d = pDst;
    // The index is 4 times the horizontal quarter plus the vertical one: a vector (5, 2) gives 1 x
    // 4 + 2 = 6. The mask also works for negative vectors, since -1 & 3 = 3. The whole-sample part
    // of the vector is not applied here, so pSrc must already include it.
    switch ((iMvX & 3) * 4 + (iMvY & 3)) {
      // With TWO false the second kind and both offsets of 0 are mere placeholders.
      case 0: return QuarterRows8<kG, kG, false, AVG>(pSrc, s, d, ds, 0, 0, h);
      case 8: return QuarterRows8<kB, kG, false, AVG>(pSrc, s, d, ds, 0, 0, h);
      case 2: return QuarterRows8<kH, kG, false, AVG>(pSrc, s, d, ds, 0, 0, h);
      case 10: return QuarterRows8<kJ, kG, false, AVG>(pSrc, s, d, ds, 0, 0, h);
      case 4: return QuarterRows8<kG, kB, true, AVG>(pSrc, s, d, ds, 0, 0, h);
      // An offset of 1 selects the operand one column to the right, and an offset of s the one a
      // row below. The position three quarters along thus uses the nearer neighbour on the far
      // side.
      case 12: return QuarterRows8<kG, kB, true, AVG>(pSrc, s, d, ds, 1, 0, h);
      case 1: return QuarterRows8<kG, kH, true, AVG>(pSrc, s, d, ds, 0, 0, h);
      case 3: return QuarterRows8<kG, kH, true, AVG>(pSrc, s, d, ds, s, 0, h);
      case 5: return QuarterRows8<kB, kH, true, AVG>(pSrc, s, d, ds, 0, 0, h);
      case 13: return QuarterRows8<kB, kH, true, AVG>(pSrc, s, d, ds, 0, 1, h);
      case 7: return QuarterRows8<kB, kH, true, AVG>(pSrc, s, d, ds, s, 0, h);
      case 15: return QuarterRows8<kB, kH, true, AVG>(pSrc, s, d, ds, s, 1, h);
      case 9: return QuarterRows8<kB, kJ, true, AVG>(pSrc, s, d, ds, 0, 0, h);
      case 6: return QuarterRows8<kH, kJ, true, AVG>(pSrc, s, d, ds, 0, 0, h);
      case 14: return QuarterRows8<kH, kJ, true, AVG>(pSrc, s, d, ds, 1, 0, h);
      // The only index left for the default is 11, horizontal 2 and vertical 3: b of the row
      // below, averaged with j.
      default: return QuarterRows8<kB, kJ, true, AVG>(pSrc, s, d, ds, s, 0, h);
    }
  }
  // QuarterRows writes in whole groups of 16, so a width that is not a multiple of 16 goes to
  // SSE2, keeping the averaging variant when AVG is set.
  if (iWidth & 15) {
    if (AVG) return McLumaAvg_sse2(pSrc, iSrcStride, pDst, iDstStride, iMvX, iMvY, iWidth, iHeight);
    return McLuma_sse2(pSrc, iSrcStride, pDst, iDstStride, iMvX, iMvY, iWidth, iHeight);
  }
  const int32_t s = iSrcStride;
  uint8_t* d = pDst;
  const int32_t ds = iDstStride, w = iWidth, h = iHeight;
  // This table must stay in step with the 8-wide one above: the same index picks the same operands
  // and offsets, and only the row kernel differs.
  switch ((iMvX & 3) * 4 + (iMvY & 3)) {
    case 0: return QuarterRows<kG, kG, false, AVG>(pSrc, s, d, ds, 0, 0, w, h);
    case 8: return QuarterRows<kB, kG, false, AVG>(pSrc, s, d, ds, 0, 0, w, h);
    case 2: return QuarterRows<kH, kG, false, AVG>(pSrc, s, d, ds, 0, 0, w, h);
    case 10: return QuarterRows<kJ, kG, false, AVG>(pSrc, s, d, ds, 0, 0, w, h);
    case 4: return QuarterRows<kG, kB, true, AVG>(pSrc, s, d, ds, 0, 0, w, h);     // a: G, b
    case 12: return QuarterRows<kG, kB, true, AVG>(pSrc, s, d, ds, 1, 0, w, h);    // c: G + 1, b
    case 1: return QuarterRows<kG, kH, true, AVG>(pSrc, s, d, ds, 0, 0, w, h);     // d: G, h
    case 3: return QuarterRows<kG, kH, true, AVG>(pSrc, s, d, ds, s, 0, w, h);     // n: G + s, h
    case 5: return QuarterRows<kB, kH, true, AVG>(pSrc, s, d, ds, 0, 0, w, h);     // e: b, h
    case 13: return QuarterRows<kB, kH, true, AVG>(pSrc, s, d, ds, 0, 1, w, h);    // g: b, m
    case 7: return QuarterRows<kB, kH, true, AVG>(pSrc, s, d, ds, s, 0, w, h);     // p: s, h
    case 15: return QuarterRows<kB, kH, true, AVG>(pSrc, s, d, ds, s, 1, w, h);    // r: s, m
    case 9: return QuarterRows<kB, kJ, true, AVG>(pSrc, s, d, ds, 0, 0, w, h);     // f: b, j
    case 6: return QuarterRows<kH, kJ, true, AVG>(pSrc, s, d, ds, 0, 0, w, h);     // i: h, j
    case 14: return QuarterRows<kH, kJ, true, AVG>(pSrc, s, d, ds, 1, 0, w, h);    // k: m, j
    default: return QuarterRows<kB, kJ, true, AVG>(pSrc, s, d, ds, s, 0, w, h);    // q: s, j
  }
}

}  // namespace

void McLuma_avx2(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iMvX,
                 int32_t iMvY, int32_t iWidth, int32_t iHeight) {
  Luma<false>(pSrc, iSrcStride, pDst, iDstStride, iMvX, iMvY, iWidth, iHeight);
}

// pDst is an input too: it must already hold the first prediction, which this call averages with
// the second.
void McLumaAvg_avx2(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iMvX,
                    int32_t iMvY, int32_t iWidth, int32_t iHeight) {
  Luma<true>(pSrc, iSrcStride, pDst, iDstStride, iMvX, iMvY, iWidth, iHeight);
}

// Weighting of 16-wide blocks, and of 8-wide blocks two rows at a time, in 32 bits (the same
// pmaddwd forms as the SSE2 kernels); other widths go to the SSE2 kernels.
void WeightPred_avx2(uint8_t* pDst, int32_t iDstStride, int32_t iWidth, int32_t iHeight, int32_t iLogWD,
                     int32_t iWeight, int32_t iOffset) {
  const bool bPairs = iWidth == 8 && (iHeight & 1) == 0;  // two rows of 8 per step
  if (iWidth != 16 && !bPairs) return WeightPred_sse2(pDst, iDstStride, iWidth, iHeight, iLogWD, iWeight, iOffset);
  // For iLogWD = 0 there is no rounding term, and the test also avoids a shift by -1.
  const int32_t kiRound = iLogWD >= 1 ? 1 << (iLogWD - 1) : 0;
  // Each 32-bit lane holds the weight in its low half and the rounding term in its high half, both
  // read as signed 16-bit values by madd. The term fits for iLogWD up to 15.
  const __m256i kWR =
      _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(kiRound) << 16) | (iWeight & 0xFFFF)));
  const __m256i kOne = _mm256_set1_epi16(1);
  const __m256i kOff = _mm256_set1_epi32(iOffset);
  const __m128i kShift = _mm_cvtsi32_si128(iLogWD);
  const int32_t kiStep = bPairs ? 2 : 1;
  for (int32_t y = 0; y < iHeight; y += kiStep, pDst += kiStep * iDstStride) {
    const __m256i s = bPairs ? L2R(pDst, iDstStride) : L16(pDst);
    // Pairing every sample with 1 makes madd yield s x weight + round in one step. With s = 100,
    // weight 40, iLogWD 5 and offset 3: 4000 + 16 = 4016, shifted to 125, plus 3 gives 128. The
    // offset comes after the shift, and the packs clamp the result.
    const __m256i lo = _mm256_add_epi32(_mm256_sra_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(s, kOne), kWR), kShift), kOff);
    const __m256i hi = _mm256_add_epi32(_mm256_sra_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(s, kOne), kWR), kShift), kOff);
    const __m128i r = Pack(_mm256_packs_epi32(lo, hi));
    if (bPairs) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(pDst), r);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(pDst + iDstStride), _mm_srli_si128(r, 8));
    } else {
      Storeu(pDst, r);
    }
  }
}

void BiWeightPred_avx2(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride, int32_t iWidth,
                       int32_t iHeight, int32_t iLogWD, int32_t iWeight0, int32_t iWeight1, int32_t iOffset) {
  const bool bPairs = iWidth == 8 && (iHeight & 1) == 0;
  if (iWidth != 16 && !bPairs)
    return BiWeightPred_sse2(pDst, iDstStride, pSrc, iSrcStride, iWidth, iHeight, iLogWD, iWeight0, iWeight1, iOffset);
  // iWeight0 sits in the low half and applies to pDst, iWeight1 in the high half and applies to
  // pSrc, matching the unpack order of s0 and s1. Swapping either pair would exchange the weights.
  const __m256i kW =
      _mm256_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(iWeight1) << 16) | (iWeight0 & 0xFFFF)));
  // The offset is folded in before the shift: scaled by 2^(iLogWD + 1), it comes out of the shift
  // unchanged. With iLogWD 5, weights 32 and 32, samples 100 and 51 and offset 2: 4832 + 32 + 128
  // = 4992, and 4992 >> 6 = 78. Multiplying rather than shifting keeps negative offsets well
  // defined.
  const __m256i kRound = _mm256_set1_epi32((1 << iLogWD) + iOffset * (1 << (iLogWD + 1)));
  const __m128i kShift = _mm_cvtsi32_si128(iLogWD + 1);
  const int32_t kiStep = bPairs ? 2 : 1;
  for (int32_t y = 0; y < iHeight; y += kiStep, pDst += kiStep * iDstStride, pSrc += kiStep * iSrcStride) {
    const __m256i s0 = bPairs ? L2R(pDst, iDstStride) : L16(pDst);
    const __m256i s1 = bPairs ? L2R(pSrc, iSrcStride) : L16(pSrc);
    const __m256i lo = _mm256_sra_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(s0, s1), kW), kRound), kShift);
    const __m256i hi = _mm256_sra_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(s0, s1), kW), kRound), kShift);
    const __m128i r = Pack(_mm256_packs_epi32(lo, hi));
    if (bPairs) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(pDst), r);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(pDst + iDstStride), _mm_srli_si128(r, 8));
    } else {
      Storeu(pDst, r);
    }
  }
}

namespace {

// Pairs (P[x], P[x + 1]) of 8 samples of a Cb row (low lane) and of a Cr row (high lane).
inline __m256i Pairs2x8(const uint8_t* pU, const uint8_t* pV) {
  // Eight overlapping pairs need nine samples, so one column to the right of the block is read in
  // each plane.
  const __m128i u = _mm_unpacklo_epi8(Load8(pU), Load8(pU + 1));
  const __m128i v = _mm_unpacklo_epi8(Load8(pV), Load8(pV + 1));
  return _mm256_inserti128_si256(_mm256_castsi128_si256(u), v, 1);
}

// (A P00 + B P01 + C P10 + D P11 + 32) >> 6 (8.4.2.2.2) on 8-wide blocks of both planes, one
// plane per lane; the weights are at most 64, so the byte multiply-adds stay below 2^15.
template <bool AVG>
void ChromaRows2x8(const uint8_t* pSrcU, const uint8_t* pSrcV, int32_t iSrcStride, uint8_t* pDstU, uint8_t* pDstV,
                   int32_t iDstStride, int32_t iHeight, int32_t dx, int32_t dy) {
  // The four weights always add up to 64, which the shift by 6 removes. For dx = 3 and dy = 2 they
  // are 30, 18, 10 and 6.
  const int32_t kA = (8 - dx) * (8 - dy), kB = dx * (8 - dy), kC = (8 - dx) * dy, kD = dx * dy;
  // The low byte weights P[x] and the high byte P[x + 1], the order Pairs2x8 produces. maddubs
  // takes its second operand as signed bytes, which weights up to 64 fit.
  const __m256i kAB = _mm256_set1_epi16(static_cast<int16_t>((kB << 8) | kA));
  const __m256i kCD = _mm256_set1_epi16(static_cast<int16_t>((kD << 8) | kC));
  const __m256i k32 = _mm256_set1_epi16(32);
  // Each source row serves as the lower row of one output and the upper row of the next, so it is
  // loaded once and carried over in cur. In all iHeight + 1 rows are read, even when dy is 0.
  __m256i cur = Pairs2x8(pSrcU, pSrcV);
  for (int32_t y = 0; y < iHeight; y++, pDstU += iDstStride, pDstV += iDstStride) {
    pSrcU += iSrcStride;
    pSrcV += iSrcStride;
    const __m256i next = Pairs2x8(pSrcU, pSrcV);
    __m256i w = _mm256_add_epi16(_mm256_maddubs_epi16(cur, kAB), _mm256_maddubs_epi16(next, kCD));
    w = _mm256_srli_epi16(_mm256_add_epi16(w, k32), 6);
    // After packing, the low 8 bytes are the Cb row and the high 8 bytes the Cr row; the average
    // and the two stores below rely on that split.
    __m128i uv = _mm_packus_epi16(_mm256_castsi256_si128(w), _mm256_extracti128_si256(w, 1));
    if (AVG) uv = _mm_avg_epu8(uv, _mm_unpacklo_epi64(Load8(pDstU), Load8(pDstV)));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pDstU), uv);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(pDstV), _mm_unpackhi_epi64(uv, uv));
    cur = next;
  }
}

}  // namespace

void McChroma2_avx2(const uint8_t* pSrcU, const uint8_t* pSrcV, int32_t iSrcStride, uint8_t* pDstU, uint8_t* pDstV,
                    int32_t iDstStride, int32_t iMvX, int32_t iMvY, int32_t iWidth, int32_t iHeight) {
  // OR-ing the vectors tests both fractions at once: the result is 0 only if neither component has
  // an eighth-sample part. Such whole-sample blocks, and widths other than 8, are left to the
  // SSSE3 kernel.
  if (iWidth != 8 || ((iMvX | iMvY) & 7) == 0)
    return McChroma2_ssse3(pSrcU, pSrcV, iSrcStride, pDstU, pDstV, iDstStride, iMvX, iMvY, iWidth, iHeight);
  ChromaRows2x8<false>(pSrcU, pSrcV, iSrcStride, pDstU, pDstV, iDstStride, iHeight, iMvX & 7, iMvY & 7);
}

void McChroma2Avg_avx2(const uint8_t* pSrcU, const uint8_t* pSrcV, int32_t iSrcStride, uint8_t* pDstU,
                       uint8_t* pDstV, int32_t iDstStride, int32_t iMvX, int32_t iMvY, int32_t iWidth,
                       int32_t iHeight) {
  // The condition must mirror that of McChroma2_avx2, because ChromaRows2x8 handles exactly 8
  // columns whether or not it averages.
  if (iWidth != 8 || ((iMvX | iMvY) & 7) == 0)
    return McChroma2Avg_ssse3(pSrcU, pSrcV, iSrcStride, pDstU, pDstV, iDstStride, iMvX, iMvY, iWidth, iHeight);
  ChromaRows2x8<true>(pSrcU, pSrcV, iSrcStride, pDstU, pDstV, iDstStride, iHeight, iMvX & 7, iMvY & 7);
}

}  // namespace QuelCommon
