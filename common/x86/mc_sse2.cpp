// Zorvan. Licensed under the BSD 2-Clause licence.
// mc_sse2.cpp: SSE2 interpolation, averaging, weighting, block copy and border expansion
#include <immintrin.h>

#include "common/x86/mc_x86.h"

namespace QuelCommon {

namespace {

inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
// Going through memcpy reads exactly 4 bytes and needs neither alignment nor a type-punned
// pointer. The upper 12 bytes of the register are zero.
inline __m128i Load4(const uint8_t* p) {
  int32_t v;
  __builtin_memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
inline void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
// Only the lowest 4 bytes are written, so a 4-wide block leaves its right neighbours untouched.
inline void Store4(uint8_t* p, __m128i v) {
  const int32_t i = _mm_cvtsi128_si32(v);
  __builtin_memcpy(p, &i, 4);
}
inline __m128i Loadu(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Storeu(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
// Only the low 8 bytes are widened, which matches what Load8 and Load4 fill.
inline __m128i U16(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }

// This is the scalar counterpart of the packus saturation, so the leftover columns clamp just like
// the vector ones.
inline uint8_t Clip1(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Six-tap sum (E + J) - 5 (F + I) + 20 (G + H) of 16-bit lanes, exact in 16 bits for 8-bit input.
inline __m128i Tap6(__m128i e, __m128i f, __m128i g, __m128i h, __m128i i, __m128i j) {
  // The weights are built from shifts and adds on the three paired sums. At a step from 0, 0, 0 to
  // 255, 255, 255 the sum is 255 - 1275 + 5100 = 4080, which Round5 turns into 4096 >> 5 = 128.
  const __m128i a = _mm_add_epi16(e, j), b = _mm_add_epi16(f, i), c = _mm_add_epi16(g, h);
  const __m128i b5 = _mm_add_epi16(_mm_slli_epi16(b, 2), b);
  const __m128i c20 = _mm_add_epi16(_mm_slli_epi16(c, 4), _mm_slli_epi16(c, 2));
  return _mm_add_epi16(_mm_sub_epi16(a, b5), c20);
}

// The result is still 16 bits wide and may lie outside 0 .. 255; the clamp happens later, when it
// is packed to bytes.
inline __m128i Round5(__m128i t) { return _mm_srai_epi16(_mm_add_epi16(t, _mm_set1_epi16(16)), 5); }

// Unrounded horizontal / vertical sums of 8 (bWide) or 4 outputs starting at p.
inline __m128i SumH(const uint8_t* p, bool bWide) {
  // Six unaligned loads replace shifting within a register. The wide form touches columns -2 .. 10
  // and the narrow one -2 .. 6, so a 4-wide block reads no more than its taps need.
  if (bWide) return Tap6(U16(Load8(p - 2)), U16(Load8(p - 1)), U16(Load8(p)), U16(Load8(p + 1)), U16(Load8(p + 2)),
                         U16(Load8(p + 3)));
  return Tap6(U16(Load4(p - 2)), U16(Load4(p - 1)), U16(Load4(p)), U16(Load4(p + 1)), U16(Load4(p + 2)),
              U16(Load4(p + 3)));
}
// The same split by width applies here, over rows -2 .. 3. In the narrow form the upper four lanes
// come out as 0 and are not stored.
inline __m128i SumV(const uint8_t* p, int32_t s, bool bWide) {
  if (bWide)
    return Tap6(U16(Load8(p - 2 * s)), U16(Load8(p - s)), U16(Load8(p)), U16(Load8(p + s)), U16(Load8(p + 2 * s)),
                U16(Load8(p + 3 * s)));
  return Tap6(U16(Load4(p - 2 * s)), U16(Load4(p - s)), U16(Load4(p)), U16(Load4(p + s)), U16(Load4(p + 2 * s)),
              U16(Load4(p + 3 * s)));
}

// st selects the direction: 1 filters along the row, the stride filters down the column. HalfC
// uses the second form for its first pass.
inline int32_t Tap6Scalar(const uint8_t* p, int32_t st) {
  return p[-2 * st] - 5 * p[-st] + 20 * p[0] + 20 * p[st] - 5 * p[2 * st] + p[3 * st];
}

// Column positions of the groups covering a row of iWidth outputs: groups of 8 (or 4 below 8),
// the last one moved back to end at the row's end (overlapping writes are identical).
template <typename Fn>
inline void ForGroups(int32_t iWidth, Fn fn) {
  // A width of 13 gives groups at 0 and 5, and a width of 6 gives groups of 4 at 0 and 2. Below 4
  // fn is not called at all, so callers must handle those widths themselves. As columns can be
  // visited twice, fn must not read what it writes.
  if (iWidth >= 8) {
    int32_t x = 0;
    for (; x + 8 <= iWidth; x += 8) fn(x, true);
    if (x < iWidth) fn(iWidth - 8, true);
  } else if (iWidth >= 4) {
    fn(0, false);
    if (iWidth > 4) fn(iWidth - 4, false);
  }
}

inline void StoreGroup(uint8_t* p, __m128i w16, bool bWide) {
  // packus clamps to 0 .. 255 and leaves the same 8 bytes in both halves, so either store finds
  // its data at the bottom.
  const __m128i b = _mm_packus_epi16(w16, w16);
  if (bWide)
    Store8(p, b);
  else
    Store4(p, b);
}

void HalfH(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iWidth,
           int32_t iHeight) {
  for (int32_t y = 0; y < iHeight; y++, pSrc += iSrcStride, pDst += iDstStride) {
    // A row of fewer than 4 outputs cannot take even a 4-byte store without writing past its end,
    // so it is filtered sample by sample.
    if (iWidth < 4) {
      for (int32_t x = 0; x < iWidth; x++) pDst[x] = Clip1((Tap6Scalar(pSrc + x, 1) + 16) >> 5);
      continue;
    }
    ForGroups(iWidth, [&](int32_t x, bool bWide) { StoreGroup(pDst + x, Round5(SumH(pSrc + x, bWide)), bWide); });
  }
}

void HalfV(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iWidth,
           int32_t iHeight) {
  for (int32_t y = 0; y < iHeight; y++, pSrc += iSrcStride, pDst += iDstStride) {
    if (iWidth < 4) {
      // The source stride serves as the tap distance, which makes the scalar filter vertical.
      for (int32_t x = 0; x < iWidth; x++) pDst[x] = Clip1((Tap6Scalar(pSrc + x, iSrcStride) + 16) >> 5);
      continue;
    }
    ForGroups(iWidth, [&](int32_t x, bool bWide) {
      StoreGroup(pDst + x, Round5(SumV(pSrc + x, iSrcStride, bWide)), bWide);
    });
  }
}

// Centre positions of up to 8 outputs from 16-bit vertical sums t[0 .. 12] (t[k] is column k - 2):
// ((t0 + t5) - 5 (t1 + t4) + 20 (t2 + t3) + 512) >> 10 in 32 bits.
inline __m128i CentreFromSums(const int16_t* t) {
  // Six overlapping loads read t[0 .. 12] whichever outputs are used, so the buffer must extend
  // that far even when only 4 results are kept.
  const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t));
  const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 1));
  const __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 2));
  const __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 3));
  const __m128i i = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 4));
  const __m128i j = _mm_loadu_si128(reinterpret_cast<const __m128i*>(t + 5));
  // Each vertical sum lies in -2550 .. 10710, so a sum of two fits in 16 bits, while 20 times it
  // may not. That is why the weighting below runs in 32 bits.
  const __m128i a = _mm_add_epi16(e, j), b = _mm_add_epi16(f, i), c = _mm_add_epi16(g, h);
  // _mm_set_epi16 lists the highest lane first, so the 1 lands on a and the -5 on b after the
  // unpack. In kC the 20 goes to c and the 1 to the rounding term.
  const __m128i kAB = _mm_set_epi16(-5, 1, -5, 1, -5, 1, -5, 1);
  const __m128i kC = _mm_set_epi16(1, 20, 1, 20, 1, 20, 1, 20);
  const __m128i kRound = _mm_set1_epi16(512);
  const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), kAB),
                                   _mm_madd_epi16(_mm_unpacklo_epi16(c, kRound), kC));
  const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), kAB),
                                   _mm_madd_epi16(_mm_unpackhi_epi16(c, kRound), kC));
  // After the shift by 10 the values are small enough that packs_epi32 only narrows them; the
  // clamp to bytes is left to StoreGroup.
  return _mm_packs_epi32(_mm_srai_epi32(lo, 10), _mm_srai_epi32(hi, 10));
}

// Centre plane: per row the vertical sums of columns -2 .. w + 2 go to a small buffer, in strips
// of 16 outputs, then the horizontal taps run across them.
void HalfC(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iWidth,
           int32_t iHeight) {
  // A strip uses at most 16 + 5 = 21 sums, but CentreFromSums loads 13 values from wherever it
  // starts. The extra room keeps those loads inside the array, and the zero fill keeps them
  // defined for narrow strips, whose surplus lanes are dropped.
  alignas(16) int16_t iSum[16 + 5 + 11] = {};
  for (int32_t y = 0; y < iHeight; y++, pSrc += iSrcStride, pDst += iDstStride) {
    if (iWidth < 4) {
      for (int32_t x = 0; x < iWidth; x++) {
        int32_t t[6];
        // The six vertical sums stay unrounded. Both passes share one rounding, + 512 and >> 10,
        // since rounding in between would change the result.
        for (int32_t k = 0; k < 6; k++) t[k] = Tap6Scalar(pSrc + x - 2 + k, iSrcStride);
        pDst[x] = Clip1((t[0] - 5 * t[1] + 20 * t[2] + 20 * t[3] - 5 * t[4] + t[5] + 512) >> 10);
      }
      continue;
    }
    // Strips of 16 outputs, the last one moved back to end at the row's end.
    for (int32_t x0 = 0; x0 < iWidth; x0 += 16) {
      // The loop variable itself is moved back. For a width of 20 the strips start at 0 and then
      // at 4 instead of 16; the increment takes x0 to 20 and ends the loop. Widths below 16 use a
      // single shorter strip.
      if (iWidth >= 16 && x0 + 16 > iWidth) x0 = iWidth - 16;
      const int32_t kiW = iWidth - x0 < 16 ? iWidth - x0 : 16;
      // Sums of columns x0 - 2 .. x0 + kiW + 2 (kiW + 5 >= 9 values) in groups of 8, the last
      // group moved back.
      const int32_t kiCols = kiW + 5;
      // Buffer index 0 corresponds to column x0 - 2, the leftmost tap of the strip's first output.
      const uint8_t* kpCol = pSrc + x0 - 2;
      for (int32_t c = 0;; c += 8) {
        // For a full strip kiCols is 21 and the groups start at 0, 8 and 13. The last one overlaps
        // its predecessor instead of reading columns beyond x0 + kiW + 2. Having at least 9 sums
        // guarantees that kiCols - 8 is positive.
        const int32_t cc = c + 8 <= kiCols ? c : kiCols - 8;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(iSum + cc), SumV(kpCol + cc, iSrcStride, true));
        if (cc + 8 >= kiCols) break;
      }
      uint8_t* pOut = pDst + x0;
      // With 9 .. 16 outputs a second group of 8 ends exactly at the strip's end; for 12 it covers
      // outputs 4 .. 11. Its sums start at the same shift in the buffer, as output k needs sums k
      // .. k + 5.
      if (kiW >= 8) {
        StoreGroup(pOut, CentreFromSums(iSum), true);
        if (kiW > 8) StoreGroup(pOut + kiW - 8, CentreFromSums(iSum + kiW - 8), true);
      } else {
        StoreGroup(pOut, CentreFromSums(iSum), false);
        // Widths 5 .. 7 use two overlapping groups of 4 for the same reason.
        if (kiW > 4) StoreGroup(pOut + kiW - 4, CentreFromSums(iSum + kiW - 4), false);
      }
    }
  }
}

// Rounded average of two blocks (pavgb is (a + b + 1) >> 1).
void Avg(uint8_t* pDst, int32_t iDstStride, const uint8_t* pA, int32_t iAStride, const uint8_t* pB, int32_t iBStride,
         int32_t iWidth, int32_t iHeight) {
  for (int32_t y = 0; y < iHeight; y++, pDst += iDstStride, pA += iAStride, pB += iBStride) {
    // The remainder is taken in steps of 8, 4 and 1 and not with a moved-back group, because
    // callers pass pDst as one of the inputs. A column visited twice would then be averaged twice.
    // A width of 15 runs as 8 + 4 + 1 + 1 + 1.
    int32_t x = 0;
    for (; x + 16 <= iWidth; x += 16) Storeu(pDst + x, _mm_avg_epu8(Loadu(pA + x), Loadu(pB + x)));
    if (x + 8 <= iWidth) {
      Store8(pDst + x, _mm_avg_epu8(Load8(pA + x), Load8(pB + x)));
      x += 8;
    }
    if (x + 4 <= iWidth) {
      Store4(pDst + x, _mm_avg_epu8(Load4(pA + x), Load4(pB + x)));
      x += 4;
    }
    for (; x < iWidth; x++) pDst[x] = static_cast<uint8_t>((pA[x] + pB[x] + 1) >> 1);
  }
}

void Copy(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iWidth,
          int32_t iHeight) {
  for (int32_t y = 0; y < iHeight; y++, pSrc += iSrcStride, pDst += iDstStride) {
    // No load or store extends past iWidth: 16-byte steps come first, then at most one of 8, one
    // of 4 and up to three single bytes.
    int32_t x = 0;
    for (; x + 16 <= iWidth; x += 16) Storeu(pDst + x, Loadu(pSrc + x));
    if (x + 8 <= iWidth) {
      Store8(pDst + x, Load8(pSrc + x));
      x += 8;
    }
    if (x + 4 <= iWidth) {
      Store4(pDst + x, Load4(pSrc + x));
      x += 4;
    }
    for (; x < iWidth; x++) pDst[x] = pSrc[x];
  }
}

// Per-row operands of the quarter positions: 8 (or 4) integer samples, b, h or j starting at p.
enum EKind { kG, kB, kH, kJ };

template <bool W8>
inline __m128i LoadN(const uint8_t* p) {
  // The upper bytes are zero in both forms. W8 is fixed at compile time, so the choice costs
  // nothing per row.
  return W8 ? Load8(p) : Load4(p);
}

// j of 8 (4) outputs: vertical sums of columns -2 .. 5 and of 3 .. 10 (3 .. 6), the second moved
// down to start at column 6, then the shifted operands by byte shifts (columns -2 .. 10 in all).
template <bool W8>
inline __m128i RowJ(const uint8_t* p, int32_t s) {
  // The first sum is 8 columns wide even for 4 outputs, because those need columns -2 .. 6. The
  // second sum then only has to add column 6, which its narrow form covers.
  const __m128i v0 = SumV(p - 2, s, true);
  const __m128i v1 = _mm_srli_si128(SumV(p + 3, s, W8), 6);
  // T(k) is the window starting k columns after v0, made of the top of v0 and the bottom of v1.
  // The two byte shifts always add up to 16, for example 2 and 14 for k = 1. SSE2 has no byte
  // alignment across two registers, hence the shift pair.
  auto T = [&](int k) -> __m128i {
    switch (k) {
      case 1: return _mm_or_si128(_mm_srli_si128(v0, 2), _mm_slli_si128(v1, 14));
      case 2: return _mm_or_si128(_mm_srli_si128(v0, 4), _mm_slli_si128(v1, 12));
      case 3: return _mm_or_si128(_mm_srli_si128(v0, 6), _mm_slli_si128(v1, 10));
      case 4: return _mm_or_si128(_mm_srli_si128(v0, 8), _mm_slli_si128(v1, 8));
      default: return _mm_or_si128(_mm_srli_si128(v0, 10), _mm_slli_si128(v1, 6));
    }
  };
  // From here on the arithmetic is that of CentreFromSums, taken from registers and not from a
  // buffer; a change to the constants or the rounding must be made in both.
  const __m128i a = _mm_add_epi16(v0, T(5)), b = _mm_add_epi16(T(1), T(4)), c = _mm_add_epi16(T(2), T(3));
  const __m128i kAB = _mm_set_epi16(-5, 1, -5, 1, -5, 1, -5, 1);
  const __m128i kC = _mm_set_epi16(1, 20, 1, 20, 1, 20, 1, 20);
  const __m128i kRound = _mm_set1_epi16(512);
  const __m128i lo = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), kAB),
                                   _mm_madd_epi16(_mm_unpacklo_epi16(c, kRound), kC));
  const __m128i hi = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), kAB),
                                   _mm_madd_epi16(_mm_unpackhi_epi16(c, kRound), kC));
  const __m128i w = _mm_packs_epi32(_mm_srai_epi32(lo, 10), _mm_srai_epi32(hi, 10));
  // Packing w with itself clamps the samples and leaves them in the low 8 bytes, where QuarterRows
  // averages and stores them.
  return _mm_packus_epi16(w, w);
}

template <bool W8, EKind K>
inline __m128i RowOf(const uint8_t* p, int32_t s) {
  // Every kind yields finished bytes, already rounded and clamped, because a quarter position is
  // defined as the mean of final samples and not of raw sums.
  if (K == kG) return LoadN<W8>(p);
  if (K == kB) {
    const __m128i t = Round5(SumH(p, W8));
    return _mm_packus_epi16(t, t);
  }
  if (K == kH) {
    const __m128i t = Round5(SumV(p, s, W8));
    return _mm_packus_epi16(t, t);
  }
  return RowJ<W8>(p, s);
}

// AVG: the result is averaged into what pDst holds (bi-prediction, one pass over the destination).
template <EKind A, EKind B, bool TWO, bool AVG>
void QuarterRows(const uint8_t* pSrc, int32_t s, uint8_t* pDst, int32_t iDstStride, int32_t iOffA, int32_t iOffB,
                 int32_t iWidth, int32_t iHeight) {
  for (int32_t y = 0; y < iHeight; y++, pSrc += s, pDst += iDstStride) {
    // Four-wide blocks need their own path, as an 8-byte store would overwrite the 4 columns to
    // their right.
    if (iWidth == 4) {
      __m128i r = RowOf<false, A>(pSrc + iOffA, s);
      if (TWO) r = _mm_avg_epu8(r, RowOf<false, B>(pSrc + iOffB, s));
      if (AVG) r = _mm_avg_epu8(r, Load4(pDst));
      Store4(pDst, r);
      continue;
    }
    // Whole groups of 8 are written, so any width other than 4 has to be a multiple of 8. Quarter
    // is only called with 4, 8 and 16.
    for (int32_t x = 0; x < iWidth; x += 8) {
      __m128i r = RowOf<true, A>(pSrc + x + iOffA, s);
      // The two operands are averaged before the destination is mixed in. Both averages round up,
      // so another order could change the last bit.
      if (TWO) r = _mm_avg_epu8(r, RowOf<true, B>(pSrc + x + iOffB, s));
      if (AVG) r = _mm_avg_epu8(r, Load8(pDst + x));
      Store8(pDst + x, r);
    }
  }
}

// The other widths (never used by the codec) in 16x16 tiles through the plane kernels.
void QuarterTile(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iMvX,
                 int32_t iMvY, int32_t iWidth, int32_t iHeight) {
  // Both buffers use a stride of 16, so a tile may be at most 16 x 16. The callers cut larger
  // blocks down to that size.
  alignas(16) uint8_t uiA[16 * 16], uiB[16 * 16];
  const int32_t s = iSrcStride;
  auto Half = [&](int iKind, const uint8_t* p, uint8_t* pOut) {
    // The kinds are 1 for horizontal, 2 for vertical and 3 for centre half samples. Kind 0,
    // integer samples, is not passed in: iKindB always ends up non-zero, and iKindA is tested
    // before its call.
    if (iKind == 1)
      HalfH(p, s, pOut, 16, iWidth, iHeight);
    else if (iKind == 2)
      HalfV(p, s, pOut, 16, iWidth, iHeight);
    else
      HalfC(p, s, pOut, 16, iWidth, iHeight);
  };
  const int32_t kiFrac = (iMvX & 3) * 4 + (iMvY & 3);
  // The four positions that need just one operand go straight to the destination and use no
  // buffer.
  switch (kiFrac) {
    case 0: Copy(pSrc, s, pDst, iDstStride, iWidth, iHeight); return;
    case 8: HalfH(pSrc, s, pDst, iDstStride, iWidth, iHeight); return;
    case 2: HalfV(pSrc, s, pDst, iDstStride, iWidth, iHeight); return;
    case 10: HalfC(pSrc, s, pDst, iDstStride, iWidth, iHeight); return;
    default: break;
  }
  const uint8_t* pA = pSrc;
  const uint8_t* pB = pSrc;
  int iKindA = 0, iKindB = 0;
  switch (kiFrac) {
    case 4: iKindB = 1; break;
    // Moving a pointer by 1 or by s picks the neighbour to the right or below as that operand, the
    // same choice that Quarter expresses through iOffA and iOffB.
    case 12: pA = pSrc + 1; iKindB = 1; break;
    case 1: iKindB = 2; break;
    case 3: pA = pSrc + s; iKindB = 2; break;
    case 5: iKindA = 1; iKindB = 2; break;
    case 13: iKindA = 1; iKindB = 2; pB = pSrc + 1; break;
    case 7: iKindA = 1; pA = pSrc + s; iKindB = 2; break;
    case 15: iKindA = 1; pA = pSrc + s; iKindB = 2; pB = pSrc + 1; break;
    case 9: iKindA = 1; iKindB = 3; break;
    case 6: iKindA = 2; iKindB = 3; break;
    case 14: iKindA = 2; pA = pSrc + 1; iKindB = 3; break;
    // This is index 11: b of the next row together with j.
    default: iKindA = 1; pA = pSrc + s; iKindB = 3; break;
  }
  Half(iKindB, pB, uiB);
  // An integer operand is averaged directly from the source with the source's own stride, which
  // saves filling uiA.
  if (iKindA == 0) {
    Avg(pDst, iDstStride, pA, s, uiB, 16, iWidth, iHeight);
  } else {
    Half(iKindA, pA, uiA);
    Avg(pDst, iDstStride, uiA, 16, uiB, 16, iWidth, iHeight);
  }
}

// 8.4.2.2.1 quarter positions of blocks 4, 8 or 16 wide, row by row.
template <bool AVG>
void Quarter(const uint8_t* pSrc, int32_t s, uint8_t* pDst, int32_t d, int32_t iMvX, int32_t iMvY, int32_t w,
             int32_t h) {
  // Each index picks its operands, offsets and the TWO flag at compile time, so the row loop has
  // no branching on the position. The low two bits of each vector component form the index; pSrc
  // must already be moved by the whole-sample part.
  switch ((iMvX & 3) * 4 + (iMvY & 3)) {
    case 0: return QuarterRows<kG, kG, false, AVG>(pSrc, s, pDst, d, 0, 0, w, h);
    case 8: return QuarterRows<kB, kG, false, AVG>(pSrc, s, pDst, d, 0, 0, w, h);
    case 2: return QuarterRows<kH, kG, false, AVG>(pSrc, s, pDst, d, 0, 0, w, h);
    case 10: return QuarterRows<kJ, kG, false, AVG>(pSrc, s, pDst, d, 0, 0, w, h);
    case 4: return QuarterRows<kG, kB, true, AVG>(pSrc, s, pDst, d, 0, 0, w, h);     // a: G, b
    case 12: return QuarterRows<kG, kB, true, AVG>(pSrc, s, pDst, d, 1, 0, w, h);    // c: G + 1, b
    case 1: return QuarterRows<kG, kH, true, AVG>(pSrc, s, pDst, d, 0, 0, w, h);     // d: G, h
    case 3: return QuarterRows<kG, kH, true, AVG>(pSrc, s, pDst, d, s, 0, w, h);     // n: G + s, h
    case 5: return QuarterRows<kB, kH, true, AVG>(pSrc, s, pDst, d, 0, 0, w, h);     // e: b, h
    case 13: return QuarterRows<kB, kH, true, AVG>(pSrc, s, pDst, d, 0, 1, w, h);    // g: b, m
    case 7: return QuarterRows<kB, kH, true, AVG>(pSrc, s, pDst, d, s, 0, w, h);     // p: s, h
    case 15: return QuarterRows<kB, kH, true, AVG>(pSrc, s, pDst, d, s, 1, w, h);    // r: s, m
    case 9: return QuarterRows<kB, kJ, true, AVG>(pSrc, s, pDst, d, 0, 0, w, h);     // f: b, j
    case 6: return QuarterRows<kH, kJ, true, AVG>(pSrc, s, pDst, d, 0, 0, w, h);     // i: h, j
    case 14: return QuarterRows<kH, kJ, true, AVG>(pSrc, s, pDst, d, 1, 0, w, h);    // k: m, j
    default: return QuarterRows<kB, kJ, true, AVG>(pSrc, s, pDst, d, s, 0, w, h);    // q: s, j
  }
}

}  // namespace

void McHorVer20_sse2(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iWidth,
                     int32_t iHeight) {
  // Source columns -2 .. iWidth + 2 must be readable, so a block at the picture edge depends on
  // the border around it.
  HalfH(pSrc, iSrcStride, pDst, iDstStride, iWidth, iHeight);
}

void McHorVer02_sse2(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iWidth,
                     int32_t iHeight) {
  // Here the reach is vertical: two rows above the block and three below it.
  HalfV(pSrc, iSrcStride, pDst, iDstStride, iWidth, iHeight);
}

void McHorVer22_sse2(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iWidth,
                     int32_t iHeight) {
  // The centre filter needs both margins at once, including the corners.
  HalfC(pSrc, iSrcStride, pDst, iDstStride, iWidth, iHeight);
}

void McLuma_sse2(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iMvX,
                 int32_t iMvY, int32_t iWidth, int32_t iHeight) {
  // These three widths can be stored in whole groups, so they skip the intermediate buffers of
  // QuarterTile.
  if (iWidth == 4 || iWidth == 8 || iWidth == 16)
    return Quarter<false>(pSrc, iSrcStride, pDst, iDstStride, iMvX, iMvY, iWidth, iHeight);
  // A 20 x 20 block becomes tiles of 16 x 16, 4 x 16, 16 x 4 and 4 x 4. All tiles use the same
  // vector, and each filters from the full source, so no seams appear between them.
  for (int32_t y = 0; y < iHeight; y += 16) {
    const int32_t kiH = iHeight - y < 16 ? iHeight - y : 16;
    for (int32_t x = 0; x < iWidth; x += 16) {
      const int32_t kiW = iWidth - x < 16 ? iWidth - x : 16;
      QuarterTile(pSrc + y * iSrcStride + x, iSrcStride, pDst + y * iDstStride + x, iDstStride, iMvX, iMvY, kiW, kiH);
    }
  }
}

void McLumaAvg_sse2(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iMvX,
                    int32_t iMvY, int32_t iWidth, int32_t iHeight) {
  if (iWidth == 4 || iWidth == 8 || iWidth == 16)
    return Quarter<true>(pSrc, iSrcStride, pDst, iDstStride, iMvX, iMvY, iWidth, iHeight);
  // QuarterTile has no averaging form, so the prediction is built in uiTile first and then
  // averaged into the destination. That works in place because Avg visits each column once.
  alignas(16) uint8_t uiTile[16 * 16];
  for (int32_t y = 0; y < iHeight; y += 16) {
    const int32_t kiH = iHeight - y < 16 ? iHeight - y : 16;
    for (int32_t x = 0; x < iWidth; x += 16) {
      const int32_t kiW = iWidth - x < 16 ? iWidth - x : 16;
      uint8_t* pOut = pDst + y * iDstStride + x;
      QuarterTile(pSrc + y * iSrcStride + x, iSrcStride, uiTile, 16, iMvX, iMvY, kiW, kiH);
      Avg(pOut, iDstStride, pOut, iDstStride, uiTile, 16, kiW, kiH);
    }
  }
}

namespace {

// (A P00 + B P01 + C P10 + D P11 + 32) >> 6 in 16 bits (at most 64 x 255 + 32); AVG averages the
// result into what pDst holds.
template <bool AVG>
void Chroma(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iMvX, int32_t iMvY,
            int32_t iWidth, int32_t iHeight) {
  // Chroma vectors count eighths of a sample; the mask keeps the fraction, and pSrc must already
  // include the whole-sample part.
  const int32_t dx = iMvX & 7, dy = iMvY & 7;
  // Whole-sample vectors are copied or averaged directly. Besides being quicker, this avoids
  // reading the extra row and column that the general path below needs.
  if (dx == 0 && dy == 0) {
    if (AVG)
      Avg(pDst, iDstStride, pDst, iDstStride, pSrc, iSrcStride, iWidth, iHeight);
    else
      Copy(pSrc, iSrcStride, pDst, iDstStride, iWidth, iHeight);
    return;
  }
  // The weights add up to 64. At dx = dy = 4 all four are 16, which makes the result the rounded
  // mean of the four neighbours.
  const int32_t kA = (8 - dx) * (8 - dy), kB = dx * (8 - dy), kC = (8 - dx) * dy, kD = dx * dy;
  const __m128i vA = _mm_set1_epi16(static_cast<int16_t>(kA)), vB = _mm_set1_epi16(static_cast<int16_t>(kB));
  const __m128i vC = _mm_set1_epi16(static_cast<int16_t>(kC)), vD = _mm_set1_epi16(static_cast<int16_t>(kD));
  const __m128i k32 = _mm_set1_epi16(32);
  for (int32_t y = 0; y < iHeight; y++, pSrc += iSrcStride, pDst += iDstStride) {
    // The row below is read for every output row, so iHeight + 1 source rows must be readable even
    // when dy is 0 and its weights vanish.
    const uint8_t* pN = pSrc + iSrcStride;
    int32_t x = 0;
    // The loop takes groups of 8 and then at most one of 4. A width of 14 runs as 8 + 4, leaving 2
    // columns to the scalar loop. No group is moved back, since with AVG a column may be blended
    // only once.
    for (; x + 8 <= iWidth || (x < iWidth && iWidth - x >= 4); ) {
      const bool bWide = x + 8 <= iWidth;
      auto L = [&](const uint8_t* p) { return U16(bWide ? Load8(p) : Load4(p)); };
      __m128i v = _mm_add_epi16(_mm_mullo_epi16(L(pSrc + x), vA), _mm_mullo_epi16(L(pSrc + x + 1), vB));
      v = _mm_add_epi16(v, _mm_mullo_epi16(L(pN + x), vC));
      v = _mm_add_epi16(v, _mm_mullo_epi16(L(pN + x + 1), vD));
      // All terms are non-negative, so a logical shift is enough, and the result never exceeds
      // 255.
      v = _mm_srli_epi16(_mm_add_epi16(v, k32), 6);
      // Averaging in 16-bit lanes gives the same (a + b + 1) >> 1 as on bytes, because both values
      // are already in 0 .. 255.
      if (AVG) v = _mm_avg_epu16(v, L(pDst + x));
      StoreGroup(pDst + x, v, bWide);
      x += bWide ? 8 : 4;
    }
    for (; x < iWidth; x++) {
      // The scalar form repeats the vector formula exactly and also reads one column to the right
      // of the block.
      const int32_t kiP = (kA * pSrc[x] + kB * pSrc[x + 1] + kC * pN[x] + kD * pN[x + 1] + 32) >> 6;
      pDst[x] = static_cast<uint8_t>(AVG ? (kiP + pDst[x] + 1) >> 1 : kiP);
    }
  }
}

}  // namespace

void McChroma_sse2(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iMvX,
                   int32_t iMvY, int32_t iWidth, int32_t iHeight) {
  Chroma<false>(pSrc, iSrcStride, pDst, iDstStride, iMvX, iMvY, iWidth, iHeight);
}

void McChromaAvg_sse2(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iMvX,
                      int32_t iMvY, int32_t iWidth, int32_t iHeight) {
  Chroma<true>(pSrc, iSrcStride, pDst, iDstStride, iMvX, iMvY, iWidth, iHeight);
}

void PixelAvg_sse2(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrcA, int32_t iSrcAStride,
                   const uint8_t* pSrcB, int32_t iSrcBStride, int32_t iWidth, int32_t iHeight) {
  Avg(pDst, iDstStride, pSrcA, iSrcAStride, pSrcB, iSrcBStride, iWidth, iHeight);
}

// s x w + round as a 32-bit pmaddwd of (s, 1) with (w, round), shifted, offset, packed with saturation.
void WeightPred_sse2(uint8_t* pDst, int32_t iDstStride, int32_t iWidth, int32_t iHeight, int32_t iLogWD,
                     int32_t iWeight, int32_t iOffset) {
  // With iLogWD = 0 nothing is shifted out, so no rounding is added; the test also avoids a
  // negative shift count.
  const int32_t kiRound = iLogWD >= 1 ? 1 << (iLogWD - 1) : 0;
  // The mask keeps the sign bits of a negative weight out of the rounding half. For weight -3 and
  // round 16 the lane is 0x0010FFFD, which madd reads as the pair (-3, 16).
  const __m128i kWR = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(kiRound) << 16) | (iWeight & 0xFFFF)));
  const __m128i kOne = _mm_set1_epi16(1);
  const __m128i kOff = _mm_set1_epi32(iOffset);
  const __m128i kShift = _mm_cvtsi32_si128(iLogWD);
  for (int32_t y = 0; y < iHeight; y++, pDst += iDstStride) {
    int32_t x = 0;
    // The block is weighted in place, so a moved-back last group would weight some columns twice.
    // Groups of 8, one of 4 and a scalar tail touch each column once.
    while (x + 4 <= iWidth) {
      const bool bWide = x + 8 <= iWidth;
      const __m128i s = U16(bWide ? Load8(pDst + x) : Load4(pDst + x));
      const __m128i lo = _mm_add_epi32(_mm_sra_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(s, kOne), kWR), kShift), kOff);
      const __m128i hi = _mm_add_epi32(_mm_sra_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(s, kOne), kWR), kShift), kOff);
      StoreGroup(pDst + x, _mm_packs_epi32(lo, hi), bWide);
      x += bWide ? 8 : 4;
    }
    // The tail follows the same order as the vectors: multiply, round, shift, add the offset, and
    // clamp last.
    for (; x < iWidth; x++) pDst[x] = Clip1(((pDst[x] * iWeight + kiRound) >> iLogWD) + iOffset);
  }
}

void BiWeightPred_sse2(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride, int32_t iWidth,
                       int32_t iHeight, int32_t iLogWD, int32_t iWeight0, int32_t iWeight1, int32_t iOffset) {
  // Within each lane iWeight0 is the low half and pairs with pDst, iWeight1 is the high half and
  // pairs with pSrc.
  const __m128i kW = _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(iWeight1) << 16) | (iWeight0 & 0xFFFF)));
  // The offset joins the rounding term, scaled so that the shift by iLogWD + 1 returns it
  // unchanged. For iLogWD 2 and offset -1 the term is 4 - 8 = -4, and subtracting 8 before >> 3
  // equals subtracting 1 after it.
  const __m128i kRound = _mm_set1_epi32((1 << iLogWD) + iOffset * (1 << (iLogWD + 1)));
  const __m128i kShift = _mm_cvtsi32_si128(iLogWD + 1);
  for (int32_t y = 0; y < iHeight; y++, pDst += iDstStride, pSrc += iSrcStride) {
    int32_t x = 0;
    while (x + 4 <= iWidth) {
      const bool bWide = x + 8 <= iWidth;
      const __m128i s0 = U16(bWide ? Load8(pDst + x) : Load4(pDst + x));
      const __m128i s1 = U16(bWide ? Load8(pSrc + x) : Load4(pSrc + x));
      const __m128i lo = _mm_sra_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(s0, s1), kW), kRound), kShift);
      const __m128i hi = _mm_sra_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(s0, s1), kW), kRound), kShift);
      StoreGroup(pDst + x, _mm_packs_epi32(lo, hi), bWide);
      x += bWide ? 8 : 4;
    }
    // The scalar tail adds the offset after the shift, which gives the same value as folding it in
    // beforehand.
    for (; x < iWidth; x++)
      pDst[x] = Clip1(((pDst[x] * iWeight0 + pSrc[x] * iWeight1 + (1 << iLogWD)) >> (iLogWD + 1)) + iOffset);
  }
}

// W and H are literals at each use, so the width test folds away and one loop of fixed-size moves
// remains. Any W other than 16 or 8 is copied 4 bytes per row. No alignment is needed on either
// side.
#define ZORVAN_COPY(name, W, H)                                                          \
  void name(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride) { \
    for (int32_t y = 0; y < H; y++, pDst += iDstStride, pSrc += iSrcStride) {            \
      if (W == 16)                                                                       \
        Storeu(pDst, Loadu(pSrc));                                                       \
      else if (W == 8)                                                                   \
        Store8(pDst, Load8(pSrc));                                                       \
      else                                                                               \
        Store4(pDst, Load4(pSrc));                                                       \
    }                                                                                    \
  }

// The name gives width before height, so 8x16 means 8 columns and 16 rows, and the two macro
// arguments must follow the same order.
ZORVAN_COPY(QuelCopy4x4_sse2, 4, 4)
ZORVAN_COPY(QuelCopy8x4_sse2, 8, 4)
ZORVAN_COPY(QuelCopy4x8_sse2, 4, 8)
ZORVAN_COPY(QuelCopy8x8_sse2, 8, 8)
ZORVAN_COPY(QuelCopy8x16_sse2, 8, 16)
ZORVAN_COPY(QuelCopy16x8_sse2, 16, 8)
ZORVAN_COPY(QuelCopy16x16_sse2, 16, 16)

#undef ZORVAN_COPY

namespace {

// Border replication with 16-byte stores; a row of iLen >= 16 bytes is copied in 16-byte steps
// with the last step moved back.
inline void CopyRow(uint8_t* pDst, const uint8_t* pSrc, int32_t iLen) {
  // A length of 40 copies at 0 and 16, then at 24. Rewriting bytes 24 .. 31 is harmless because
  // source and destination are different rows. Below 16 the last step would start before the row.
  int32_t x = 0;
  for (; x + 16 <= iLen; x += 16) Storeu(pDst + x, Loadu(pSrc + x));
  if (x < iLen) Storeu(pDst + iLen - 16, Loadu(pSrc + iLen - 16));
}

void ExpandPlane(uint8_t* pDst, int32_t iStride, int32_t iPicW, int32_t iPicH, int32_t iBorder) {
  uint8_t* pRow = pDst;
  // The left and right borders must be filled first: the top and bottom rows are then copied with
  // their side borders included, which fills the four corners with the corner samples.
  for (int32_t y = 0; y < iPicH; y++, pRow += iStride) {
    const __m128i l = _mm_set1_epi8(static_cast<char>(pRow[0]));
    const __m128i r = _mm_set1_epi8(static_cast<char>(pRow[iPicW - 1]));
    // Each side is filled in whole 16-byte stores, so iBorder must be a multiple of 16. The two
    // callers pass 32 and 16.
    for (int32_t k = 0; k < iBorder; k += 16) {
      Storeu(pRow - iBorder + k, l);
      Storeu(pRow + iPicW + k, r);
    }
  }
  // pDst points at the first picture sample, not at the start of the allocation. The buffer must
  // have iBorder columns and rows around the picture on every side, and the stride must cover
  // iPicW + 2 x iBorder.
  const uint8_t* kpTop = pDst - iBorder;
  const uint8_t* kpBottom = pDst + (iPicH - 1) * iStride - iBorder;
  const int32_t kiLen = iPicW + 2 * iBorder;
  // Both sources are the first and last picture rows, already widened above; for iPicH = 1 they
  // are the same row. Each pass writes one row further out, up to iBorder rows.
  for (int32_t k = 1; k <= iBorder; k++) {
    CopyRow(pDst - k * iStride - iBorder, kpTop, kiLen);
    CopyRow(pDst + (iPicH - 1 + k) * iStride - iBorder, kpBottom, kiLen);
  }
}

}  // namespace

// A 32-sample border on every side is written for luma, so the plane must be allocated with at
// least that margin.
void ExpandPictureLuma_sse2(uint8_t* pDst, int32_t iStride, int32_t iPicW, int32_t iPicH) {
  ExpandPlane(pDst, iStride, iPicW, iPicH, 32);
}

// One call handles one plane, with a border of 16 samples, the smallest that ExpandPlane's 16-byte
// stores can fill exactly.
void ExpandPictureChroma_sse2(uint8_t* pDst, int32_t iStride, int32_t iPicW, int32_t iPicH) {
  ExpandPlane(pDst, iStride, iPicW, iPicH, 16);
}

}  // namespace QuelCommon
