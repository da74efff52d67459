// Zorvan. Licensed under the BSD 2-Clause licence.
// sad_sse2.cpp: SSE2 SAD, four-neighbour SAD and SATD kernels
#include <immintrin.h>
#include <string.h>

#include "common/x86/sad_x86.h"

namespace QuelCommon {

namespace {

// Measures how far two 8-bit sample blocks differ, as a plain sum of absolute differences (SAD) or
// after a 4x4 Hadamard transform (SATD). The SAD templates accumulate row sums, and SadFour runs
// one of them against the reference shifted by one sample in four directions. The SATD path turns
// rows into 16-bit differences and feeds them four at a time to SatdTwo4x4. No state outlives a
// call.
inline __m128i Load4(const uint8_t* p) {
  int32_t v;
  memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

template <int H>
int32_t Sad16(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  __m128i acc = _mm_setzero_si128();
  for (int y = 0; y < H; ++y) {
    // A row gives two partial sums, one per 64-bit half, kept apart until the return adds them.
    // The largest total, 16 * 16 * 255 = 65280, fits in the low 32 bits that are read out.
    acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(b))));
    a += sa;
    b += sb;
  }
  return _mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8));
}

template <int H>
int32_t Sad8(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  __m128i acc = _mm_setzero_si128();
  for (int y = 0; y < H; ++y) {
    // The 8-byte load zeroes the upper half, so the low sum is already the full result.
    acc = _mm_add_epi64(acc, _mm_sad_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b))));
    a += sa;
    b += sb;
  }
  return _mm_cvtsi128_si32(acc);
}

int32_t Sad4x4(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  __m128i acc = _mm_setzero_si128();
  for (int y = 0; y < 4; ++y) {
    // Load4 clears bytes 4..15 in both operands, so just the four wanted samples count.
    acc = _mm_add_epi64(acc, _mm_sad_epu8(Load4(a), Load4(b)));
    a += sa;
    b += sb;
  }
  return _mm_cvtsi128_si32(acc);
}

template <int32_t (*kSad)(const uint8_t*, int32_t, const uint8_t*, int32_t)>
void SadFour(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t* out) {
  // Output order is above, below, left, right of r. The caller must provide one readable sample
  // row or column on each side of the reference block.
  out[0] = kSad(s, ss, r - rs, rs);
  out[1] = kSad(s, ss, r + rs, rs);
  out[2] = kSad(s, ss, r - 1, rs);
  out[3] = kSad(s, ss, r + 1, rs);
}

// SSE2 has no 16-bit absolute value, so the larger of x and -x is taken. That fails for -32768
// alone, far outside the coefficient limit of 16 * 255 = 4080.
inline __m128i Abs16(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }

// In-place butterfly without scaling. Inputs 5, 3, 2, 1 give 11, 5, 3 and 1.
inline void Hadamard4(__m128i& x0, __m128i& x1, __m128i& x2, __m128i& x3) {
  const __m128i s01 = _mm_add_epi16(x0, x1), d01 = _mm_sub_epi16(x0, x1);
  const __m128i s23 = _mm_add_epi16(x2, x3), d23 = _mm_sub_epi16(x2, x3);
  x0 = _mm_add_epi16(s01, s23);
  x1 = _mm_sub_epi16(s01, s23);
  x2 = _mm_add_epi16(d01, d23);
  x3 = _mm_sub_epi16(d01, d23);
}

// Differences of four rows, 8 columns = two 4x4 blocks side by side (16-bit lanes 0..3 and 4..7): the rounded
// 4x4 SATDs as 32-bit partial sums, lanes 0-1 the first block and lanes 2-3 the second. The last butterfly
// stage is folded into a maximum: |a + b| + |a - b| = 2 max(|a|, |b|), so the sum of the 16 absolute
// coefficients is even and its rounded half is the sum of the eight maxima.
inline __m128i SatdTwo4x4Parts(__m128i r0, __m128i r1, __m128i r2, __m128i r3) {
  Hadamard4(r0, r1, r2, r3);
  const __m128i t0 = _mm_unpacklo_epi16(r0, r1), t1 = _mm_unpackhi_epi16(r0, r1);
  const __m128i t2 = _mm_unpacklo_epi16(r2, r3), t3 = _mm_unpackhi_epi16(r2, r3);
  const __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
  const __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
  const __m128i v0 = _mm_unpacklo_epi64(u0, u2), v1 = _mm_unpackhi_epi64(u0, u2);
  const __m128i v2 = _mm_unpacklo_epi64(u1, u3), v3 = _mm_unpackhi_epi64(u1, u3);
  const __m128i s01 = _mm_add_epi16(v0, v1), d01 = _mm_sub_epi16(v0, v1);
  const __m128i s23 = _mm_add_epi16(v2, v3), d23 = _mm_sub_epi16(v2, v3);
  const __m128i m = _mm_add_epi16(_mm_max_epi16(Abs16(s01), Abs16(s23)), _mm_max_epi16(Abs16(d01), Abs16(d23)));
  return _mm_madd_epi16(m, _mm_set1_epi16(1));
}

inline int32_t Sum32(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(v);
}

// The two rounded 4x4 SATDs added.
inline int32_t SatdTwo4x4(__m128i r0, __m128i r1, __m128i r2, __m128i r3) {
  return Sum32(SatdTwo4x4Parts(r0, r1, r2, r3));
}

inline __m128i Diff8(const uint8_t* a, const uint8_t* b) {
  const __m128i z = _mm_setzero_si128();
  return _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)), z),
                       _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)), z));
}

template <int W, int H>
int32_t Satd(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  __m128i acc = _mm_setzero_si128();
  for (int y = 0; y < H; y += 4)
    for (int x = 0; x < W; x += 8) {
      const uint8_t* pa = a + y * sa + x;
      const uint8_t* pb = b + y * sb + x;
      acc = _mm_add_epi32(acc, SatdTwo4x4Parts(Diff8(pa, pb), Diff8(pa + sa, pb + sb), Diff8(pa + 2 * sa, pb + 2 * sb),
                                               Diff8(pa + 3 * sa, pb + 3 * sb)));
    }
  return Sum32(acc);
}

inline __m128i Diff4(const uint8_t* a, const uint8_t* b) {
  const __m128i z = _mm_setzero_si128();
  // Lanes 4..7 become zero, so SatdTwo4x4 sees an empty right block that contributes (0 + 1) >> 1
  // = 0.
  return _mm_sub_epi16(_mm_unpacklo_epi8(Load4(a), z), _mm_unpacklo_epi8(Load4(b), z));
}

// Two 4-sample rows of each block in one register (row y in bytes 0-3, row y + 1 in bytes 4-7).
inline __m128i Load4x2(const uint8_t* p, int32_t s) { return _mm_unpacklo_epi32(Load4(p), Load4(p + s)); }

template <int H>
int32_t Sad4(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  __m128i acc = _mm_setzero_si128();
  for (int y = 0; y < H; y += 4) {
    const __m128i va = _mm_unpacklo_epi64(Load4x2(a, sa), Load4x2(a + 2 * sa, sa));
    const __m128i vb = _mm_unpacklo_epi64(Load4x2(b, sb), Load4x2(b + 2 * sb, sb));
    acc = _mm_add_epi64(acc, _mm_sad_epu8(va, vb));
    a += 4 * sa;
    b += 4 * sb;
  }
  return _mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8));
}

inline int32_t Total64(__m128i acc) { return _mm_cvtsi128_si32(acc) + _mm_cvtsi128_si32(_mm_srli_si128(acc, 8)); }

// The four neighbour SADs of a 16-wide block with every reference row loaded once: reference row y serves as
// "down" of source row y - 1 and as "up" of source row y + 1.
template <int H>
void SadFour16(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t* out) {
  __m128i up = _mm_setzero_si128(), down = up, left = up, right = up;
  __m128i prev = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r - rs));
  __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r));
  for (int y = 0; y < H; ++y) {
    const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + y * ss));
    const uint8_t* row = r + y * rs;
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + rs));
    up = _mm_add_epi64(up, _mm_sad_epu8(src, prev));
    down = _mm_add_epi64(down, _mm_sad_epu8(src, next));
    left = _mm_add_epi64(left, _mm_sad_epu8(src, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row - 1))));
    right = _mm_add_epi64(right, _mm_sad_epu8(src, _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + 1))));
    prev = cur;
    cur = next;
  }
  out[0] = Total64(up);
  out[1] = Total64(down);
  out[2] = Total64(left);
  out[3] = Total64(right);
}

// The same for 8-wide blocks, two source rows per register.
template <int H>
void SadFour8(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t* out) {
  __m128i up = _mm_setzero_si128(), down = up, left = up, right = up;
  auto load2 = [](const uint8_t* p, int32_t st) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + st)));
  };
  for (int y = 0; y < H; y += 2) {
    const __m128i src = load2(s + y * ss, ss);
    const uint8_t* row = r + y * rs;
    const __m128i mid = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row));
    const __m128i mid1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + rs));
    const __m128i above = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row - rs));
    const __m128i below = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 2 * rs));
    up = _mm_add_epi64(up, _mm_sad_epu8(src, _mm_unpacklo_epi64(above, mid)));
    down = _mm_add_epi64(down, _mm_sad_epu8(src, _mm_unpacklo_epi64(mid1, below)));
    left = _mm_add_epi64(left, _mm_sad_epu8(src, load2(row - 1, rs)));
    right = _mm_add_epi64(right, _mm_sad_epu8(src, load2(row + 1, rs)));
  }
  out[0] = Total64(up);
  out[1] = Total64(down);
  out[2] = Total64(left);
  out[3] = Total64(right);
}

// Rounded 4x4 SATD of a block whose 16 differences are rows r0..r3 in lanes 0-3; lanes 4-7 of the rows hold a
// second block, whose SATD goes to *pSecond.
inline int32_t SatdPair4x4(__m128i r0, __m128i r1, __m128i r2, __m128i r3, int32_t* pSecond) {
  const __m128i e = SatdTwo4x4Parts(r0, r1, r2, r3);
  const __m128i pairs = _mm_add_epi32(e, _mm_srli_epi64(e, 32));
  *pSecond = _mm_cvtsi128_si32(_mm_srli_si128(pairs, 8));
  return _mm_cvtsi128_si32(pairs);
}

inline __m128i Widen8(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// Total SATD of an 8-wide, 4-high area: source rows against prediction rows given as 16-bit registers.
inline int32_t Satd8x4Pred(const uint8_t* pEnc, int32_t iEncStride, __m128i p0, __m128i p1, __m128i p2, __m128i p3) {
  return SatdTwo4x4(_mm_sub_epi16(p0, Widen8(Load8(pEnc))), _mm_sub_epi16(p1, Widen8(Load8(pEnc + iEncStride))),
                    _mm_sub_epi16(p2, Widen8(Load8(pEnc + 2 * iEncStride))),
                    _mm_sub_epi16(p3, Widen8(Load8(pEnc + 3 * iEncStride))));
}

inline __m128i Splat16(int32_t v) { return _mm_set1_epi16(static_cast<int16_t>(v)); }

// Summed 4x4 SATDs of the V, H and DC predictions of a 16x16 block against the source, and the DC value.
void Intra16x16Satd3(const uint8_t* pDec, int32_t iDecStride, const uint8_t* pEnc, int32_t iEncStride,
                     int32_t* pCostV, int32_t* pCostH, int32_t* pCostDc, uint8_t* pDcValue) {
  const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pDec - iDecStride));
  const __m128i st = _mm_sad_epu8(top, _mm_setzero_si128());
  int32_t iSum = Total64(st);
  for (int y = 0; y < 16; ++y) iSum += pDec[y * iDecStride - 1];
  const int32_t iDc = (iSum + 16) >> 5;
  const __m128i topLo = Widen8(top), topHi = _mm_unpackhi_epi8(top, _mm_setzero_si128());
  const __m128i dc = Splat16(iDc);
  int32_t iV = 0, iH = 0, iD = 0;
  for (int y = 0; y < 16; y += 4) {
    const uint8_t* e = pEnc + y * iEncStride;
    const __m128i l0 = Splat16(pDec[y * iDecStride - 1]), l1 = Splat16(pDec[(y + 1) * iDecStride - 1]);
    const __m128i l2 = Splat16(pDec[(y + 2) * iDecStride - 1]), l3 = Splat16(pDec[(y + 3) * iDecStride - 1]);
    for (int x = 0; x < 16; x += 8) {
      const __m128i t = x ? topHi : topLo;
      const __m128i s0 = Widen8(Load8(e + x)), s1 = Widen8(Load8(e + iEncStride + x));
      const __m128i s2 = Widen8(Load8(e + 2 * iEncStride + x)), s3 = Widen8(Load8(e + 3 * iEncStride + x));
      iV += SatdTwo4x4(_mm_sub_epi16(t, s0), _mm_sub_epi16(t, s1), _mm_sub_epi16(t, s2), _mm_sub_epi16(t, s3));
      iH += SatdTwo4x4(_mm_sub_epi16(l0, s0), _mm_sub_epi16(l1, s1), _mm_sub_epi16(l2, s2), _mm_sub_epi16(l3, s3));
      iD += SatdTwo4x4(_mm_sub_epi16(dc, s0), _mm_sub_epi16(dc, s1), _mm_sub_epi16(dc, s2), _mm_sub_epi16(dc, s3));
    }
  }
  *pCostV = iV;
  *pCostH = iH;
  *pCostDc = iD;
  *pDcValue = static_cast<uint8_t>(iDc);
}

// The four DC values of an 8x8 chroma block (top-left, top-right, bottom-left, bottom-right quarters).
void ChromaDc(const uint8_t* pDec, int32_t iDecStride, int32_t* pDc) {
  int32_t iT0 = 0, iT1 = 0, iL0 = 0, iL1 = 0;
  for (int i = 0; i < 4; ++i) {
    iT0 += pDec[i - iDecStride];
    iT1 += pDec[i + 4 - iDecStride];
    iL0 += pDec[i * iDecStride - 1];
    iL1 += pDec[(i + 4) * iDecStride - 1];
  }
  pDc[0] = (iT0 + iL0 + 4) >> 3;
  pDc[1] = (iT1 + 2) >> 2;
  pDc[2] = (iL1 + 2) >> 2;
  pDc[3] = (iT1 + iL1 + 4) >> 3;
}

// V, H and DC costs (SATD or SAD) of one chroma plane; the DC prediction goes to pDst (pitch 8).
template <bool kSatd>
void ChromaCost3(const uint8_t* pDec, int32_t iDecStride, const uint8_t* pEnc, int32_t iEncStride, uint8_t* pDst,
                 int32_t* pCosts) {
  int32_t iDc[4];
  ChromaDc(pDec, iDecStride, iDc);
  const __m128i top8 = Load8(pDec - iDecStride);
  int32_t iV = 0, iH = 0, iD = 0;
  __m128i accV = _mm_setzero_si128(), accH = accV, accD = accV;
  for (int y = 0; y < 8; y += 4) {
    const __m128i dc8 = _mm_unpacklo_epi32(_mm_set1_epi8(static_cast<char>(iDc[(y >> 2) * 2])),
                                           _mm_set1_epi8(static_cast<char>(iDc[(y >> 2) * 2 + 1])));
    for (int i = 0; i < 4; ++i) _mm_storel_epi64(reinterpret_cast<__m128i*>(pDst + 8 * (y + i)), dc8);
    const uint8_t* e = pEnc + y * iEncStride;
    if (kSatd) {
      const __m128i t = Widen8(top8), d = Widen8(dc8);
      __m128i l[4];
      for (int i = 0; i < 4; ++i) l[i] = Splat16(pDec[(y + i) * iDecStride - 1]);
      iV += Satd8x4Pred(e, iEncStride, t, t, t, t);
      iH += Satd8x4Pred(e, iEncStride, l[0], l[1], l[2], l[3]);
      iD += Satd8x4Pred(e, iEncStride, d, d, d, d);
    } else {
      for (int i = 0; i < 4; i += 2) {
        const __m128i src = _mm_unpacklo_epi64(Load8(e + i * iEncStride), Load8(e + (i + 1) * iEncStride));
        const __m128i h = _mm_unpacklo_epi64(_mm_set1_epi8(static_cast<char>(pDec[(y + i) * iDecStride - 1])),
                                             _mm_set1_epi8(static_cast<char>(pDec[(y + i + 1) * iDecStride - 1])));
        accV = _mm_add_epi64(accV, _mm_sad_epu8(src, _mm_unpacklo_epi64(top8, top8)));
        accH = _mm_add_epi64(accH, _mm_sad_epu8(src, h));
        accD = _mm_add_epi64(accD, _mm_sad_epu8(src, _mm_unpacklo_epi64(dc8, dc8)));
      }
    }
  }
  if (!kSatd) {
    iV = Total64(accV);
    iH = Total64(accH);
    iD = Total64(accD);
  }
  pCosts[0] += iV;
  pCosts[1] += iH;
  pCosts[2] += iD;
}

// DC (0) when strictly cheaper than both, else H (1) when strictly cheaper than V, else V (2).
template <bool kSatd>
int32_t IntraChromaCombined3(const uint8_t* pDecCb, int32_t iDecStride, const uint8_t* pEncCb, int32_t iEncStride,
                             int32_t* pBestMode, int32_t iLambda, uint8_t* pDst, const uint8_t* pDecCr,
                             const uint8_t* pEncCr) {
  int32_t iCost[3] = {0, 0, 0};
  ChromaCost3<kSatd>(pDecCb, iDecStride, pEncCb, iEncStride, pDst, iCost);
  ChromaCost3<kSatd>(pDecCr, iDecStride, pEncCr, iEncStride, pDst + 64, iCost);
  const int32_t iCostV = iCost[0] + 2 * iLambda, iCostH = iCost[1] + 2 * iLambda, iCostDc = iCost[2];
  if (iCostDc < iCostV && iCostDc < iCostH) {
    *pBestMode = 0;
    return iCostDc;
  }
  if (iCostH < iCostV) {
    *pBestMode = 1;
    return iCostH;
  }
  *pBestMode = iCostV == 0x7fffffff ? -1 : 2;
  return iCostV;
}

}  // namespace

int32_t QuelSampleSad16x16_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Sad16<16>(a, sa, b, sb); }
int32_t QuelSampleSad16x8_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Sad16<8>(a, sa, b, sb); }
int32_t QuelSampleSad8x16_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Sad8<16>(a, sa, b, sb); }
int32_t QuelSampleSad8x8_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Sad8<8>(a, sa, b, sb); }
// Rows 0-1 and 2-3 of both blocks in one register each.
int32_t QuelSampleSad4x4_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  const __m128i a01 = _mm_unpacklo_epi32(Load4(a), Load4(a + sa));
  const __m128i a23 = _mm_unpacklo_epi32(Load4(a + 2 * sa), Load4(a + 3 * sa));
  const __m128i b01 = _mm_unpacklo_epi32(Load4(b), Load4(b + sb));
  const __m128i b23 = _mm_unpacklo_epi32(Load4(b + 2 * sb), Load4(b + 3 * sb));
  const __m128i s = _mm_sad_epu8(_mm_unpacklo_epi64(a01, a23), _mm_unpacklo_epi64(b01, b23));
  return _mm_cvtsi128_si32(s) + _mm_cvtsi128_si32(_mm_srli_si128(s, 8));
}

int32_t QuelSampleSad8x4_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Sad8<4>(a, sa, b, sb); }
int32_t QuelSampleSad4x8_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Sad4<8>(a, sa, b, sb); }

void QuelSampleSadFour16x16_sse2(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t* o) { SadFour16<16>(s, ss, r, rs, o); }
void QuelSampleSadFour16x8_sse2(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t* o) { SadFour16<8>(s, ss, r, rs, o); }
void QuelSampleSadFour8x16_sse2(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t* o) { SadFour8<16>(s, ss, r, rs, o); }
void QuelSampleSadFour8x8_sse2(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t* o) { SadFour8<8>(s, ss, r, rs, o); }
void QuelSampleSadFour8x4_sse2(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t* o) { SadFour8<4>(s, ss, r, rs, o); }
void QuelSampleSadFour4x4_sse2(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t* o) { SadFour<Sad4x4>(s, ss, r, rs, o); }
void QuelSampleSadFour4x8_sse2(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t* o) { SadFour<Sad4<8>>(s, ss, r, rs, o); }

int32_t QuelSampleSatd4x4_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return SatdTwo4x4(Diff4(a, b), Diff4(a + sa, b + sb), Diff4(a + 2 * sa, b + 2 * sb), Diff4(a + 3 * sa, b + 3 * sb));
}
// 8x4: one register pair per row holds both 4x4 blocks. 4x8: the upper block in lanes 0-3, the lower in 4-7.
int32_t QuelSampleSatd8x4_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Satd<8, 4>(a, sa, b, sb); }
int32_t QuelSampleSatd4x8_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  __m128i r[4];
  for (int y = 0; y < 4; ++y)
    r[y] = _mm_unpacklo_epi64(Diff4(a + y * sa, b + y * sb), Diff4(a + (y + 4) * sa, b + (y + 4) * sb));
  return SatdTwo4x4(r[0], r[1], r[2], r[3]);
}
int32_t QuelSampleSatd8x8_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Satd<8, 8>(a, sa, b, sb); }
int32_t QuelSampleSatd8x16_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Satd<8, 16>(a, sa, b, sb); }
int32_t QuelSampleSatd16x8_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Satd<16, 8>(a, sa, b, sb); }
int32_t QuelSampleSatd16x16_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Satd<16, 16>(a, sa, b, sb); }

// V, H and DC of a 16x16 block with every neighbour present, costed by SAD as the portable form does (V + 0,
// H + 2 lambda, DC + 2 lambda; V kept on ties, then H, then DC only when strictly cheaper); pDst gets the DC
// prediction.
int32_t QuelSampleSadIntra16x16Combined3_sse2(const uint8_t* pDec, int32_t iDecStride, const uint8_t* pEnc,
                                              int32_t iEncStride, int32_t* pBestMode, int32_t iLambda,
                                              uint8_t* pDst) {
  const __m128i z = _mm_setzero_si128();
  const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pDec - iDecStride));
  const __m128i st = _mm_sad_epu8(top, z);
  int32_t iSum = _mm_cvtsi128_si32(st) + _mm_cvtsi128_si32(_mm_srli_si128(st, 8));
  for (int y = 0; y < 16; ++y) iSum += pDec[y * iDecStride - 1];
  const __m128i dc = _mm_set1_epi8(static_cast<char>((iSum + 16) >> 5));
  __m128i accV = z, accH = z, accDc = z;
  for (int y = 0; y < 16; ++y) {
    const __m128i src = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pEnc + y * iEncStride));
    accV = _mm_add_epi64(accV, _mm_sad_epu8(src, top));
    accH = _mm_add_epi64(accH, _mm_sad_epu8(src, _mm_set1_epi8(static_cast<char>(pDec[y * iDecStride - 1]))));
    accDc = _mm_add_epi64(accDc, _mm_sad_epu8(src, dc));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst + 16 * y), dc);
  }
  auto total = [](__m128i a) { return _mm_cvtsi128_si32(a) + _mm_cvtsi128_si32(_mm_srli_si128(a, 8)); };
  const int32_t iCostV = total(accV);
  const int32_t iCostH = total(accH) + 2 * iLambda;
  const int32_t iCostDc = total(accDc) + 2 * iLambda;
  int32_t iBest = iCostV, iMode = iCostV == 0x7fffffff ? -1 : 0;
  if (iCostH < iBest) {
    iBest = iCostH;
    iMode = 1;
  }
  if (iCostDc < iBest) {
    iBest = iCostDc;
    iMode = 2;
  }
  *pBestMode = iMode;
  return iBest;
}

// DC, H and V of a 4x4 block with all neighbours present, as the portable form: DC first, H when strictly
// cheaper, V when strictly cheaper than both; the V and H predictions share one transform register.
int32_t QuelSampleSatdIntra4x4Combined3_sse2(const uint8_t* pDec, int32_t iDecStride, const uint8_t* pEnc,
                                             int32_t iEncStride, uint8_t* pDst, int32_t* pBestMode, int32_t iLambdaDc,
                                             int32_t iLambdaH, int32_t iLambdaV) {
  const __m128i top = Widen8(Load4(pDec - iDecStride));
  int32_t iLeft[4], iSum = 4;
  for (int y = 0; y < 4; ++y) {
    iLeft[y] = pDec[y * iDecStride - 1];
    iSum += iLeft[y] + pDec[y - iDecStride];
  }
  const int32_t iDc = iSum >> 3;
  __m128i r[4], rd[4];
  const __m128i dc = Splat16(iDc);
  for (int y = 0; y < 4; ++y) {
    const __m128i src = Widen8(Load4(pEnc + y * iEncStride));
    const __m128i src2 = _mm_unpacklo_epi64(src, src);
    // Lanes 0-3: V prediction (the top row); lanes 4-7: H prediction (the left sample of the row).
    r[y] = _mm_sub_epi16(_mm_unpacklo_epi64(top, Splat16(iLeft[y])), src2);
    rd[y] = _mm_sub_epi16(dc, src2);
  }
  int32_t iSatdH = 0, iDummy = 0;
  const int32_t iSatdV = SatdPair4x4(r[0], r[1], r[2], r[3], &iSatdH);
  const int32_t iSatdDc = SatdPair4x4(rd[0], rd[1], rd[2], rd[3], &iDummy);
  const int32_t iCostV = iSatdV + iLambdaV, iCostH = iSatdH + iLambdaH, iCostDc = iSatdDc + iLambdaDc;
  int32_t iBest = iCostDc, iMode = iCostDc == 0x7fffffff ? -1 : 2;
  if (iCostH < iBest) {
    iBest = iCostH;
    iMode = 1;
  }
  if (iCostV < iBest) {
    iBest = iCostV;
    iMode = 0;
  }
  if (iMode == 0) {
    for (int y = 0; y < 4; ++y) memcpy(pDst + 4 * y, pDec - iDecStride, 4);
  } else if (iMode == 1) {
    for (int y = 0; y < 4; ++y) memset(pDst + 4 * y, iLeft[y], 4);
  } else {
    memset(pDst, iDc, 16);
  }
  *pBestMode = iMode;
  return iBest;
}

// V, H and DC of a 16x16 block costed by SATD (V + 0, H + 2 lambda, DC + 2 lambda; V kept on ties, then H, then DC
// only when strictly cheaper); pDst gets the DC prediction.
int32_t QuelSampleSatdIntra16x16Combined3_sse2(const uint8_t* pDec, int32_t iDecStride, const uint8_t* pEnc,
                                               int32_t iEncStride, int32_t* pBestMode, int32_t iLambda,
                                               uint8_t* pDst) {
  int32_t iCostV, iCostH, iCostDc;
  uint8_t uiDc;
  Intra16x16Satd3(pDec, iDecStride, pEnc, iEncStride, &iCostV, &iCostH, &iCostDc, &uiDc);
  memset(pDst, uiDc, 256);
  iCostH += 2 * iLambda;
  iCostDc += 2 * iLambda;
  int32_t iBest = iCostV, iMode = iCostV == 0x7fffffff ? -1 : 0;
  if (iCostH < iBest) {
    iBest = iCostH;
    iMode = 1;
  }
  if (iCostDc < iBest) {
    iBest = iCostDc;
    iMode = 2;
  }
  *pBestMode = iMode;
  return iBest;
}

int32_t QuelSampleSatdIntra8x8Combined3_sse2(const uint8_t* pDecCb, int32_t iDecStride, const uint8_t* pEncCb,
                                             int32_t iEncStride, int32_t* pBestMode, int32_t iLambda, uint8_t* pDst,
                                             const uint8_t* pDecCr, const uint8_t* pEncCr) {
  return IntraChromaCombined3<true>(pDecCb, iDecStride, pEncCb, iEncStride, pBestMode, iLambda, pDst, pDecCr, pEncCr);
}
int32_t QuelSampleSadIntra8x8Combined3_sse2(const uint8_t* pDecCb, int32_t iDecStride, const uint8_t* pEncCb,
                                            int32_t iEncStride, int32_t* pBestMode, int32_t iLambda, uint8_t* pDst,
                                            const uint8_t* pDecCr, const uint8_t* pEncCr) {
  return IntraChromaCombined3<false>(pDecCb, iDecStride, pEncCb, iEncStride, pBestMode, iLambda, pDst, pDecCr, pEncCr);
}

}  // namespace QuelCommon
