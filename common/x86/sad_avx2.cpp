// Zorvan. Licensed under the BSD 2-Clause licence.
// sad_avx2.cpp: AVX2 four-neighbour SAD and combined SAD intra cost of 16-wide blocks (two rows per register), SATD kernels
#include <immintrin.h>

#include "common/x86/sad_x86.h"

namespace QuelCommon {

namespace {

// Computes SATD, the sum of absolute Hadamard-transformed differences, for 8-bit blocks 8 or 16
// samples wide and high. The exported kernels walk the block in strips, widen samples to 16-bit
// differences with Diff16 or Diff8Pair, and hand four difference rows to SatdFour4x4. That routine
// transforms, transposes, transforms again and adds magnitudes for four 4x4 blocks at once.
// Nothing is kept between calls.
inline __m256i Abs16(__m256i x) { return _mm256_abs_epi16(x); }

// In-place butterfly: a, b, c, d become a+b+c+d, a+b-c-d, a-b+c-d and a-b-c+d. The output order is
// free because the results are later added by magnitude.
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
  // The 8-byte loads read nothing to the right of the block. Row y fills bytes 0..7 and row y+4
  // bytes 8..15, which the widening splits between the two lanes.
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

// Rows y (low lane) and y + s (high lane) of a 16-wide block.
inline __m256i LoadRows(const uint8_t* p, int32_t s) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + s)), 1);
}

inline int32_t Sum64(__m256i v) {
  const __m128i x = _mm_add_epi64(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  return _mm_cvtsi128_si32(x) + _mm_cvtsi128_si32(_mm_srli_si128(x, 8));
}

// The four neighbour SADs of a 16-wide block, two source rows per step.
template <int H>
void SadFour16(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t* out) {
  __m256i up = _mm256_setzero_si256(), down = up, left = up, right = up;
  for (int y = 0; y < H; y += 2) {
    const __m256i src = LoadRows(s + y * ss, ss);
    const uint8_t* row = r + y * rs;
    up = _mm256_add_epi64(up, _mm256_sad_epu8(src, LoadRows(row - rs, rs)));
    down = _mm256_add_epi64(down, _mm256_sad_epu8(src, LoadRows(row + rs, rs)));
    left = _mm256_add_epi64(left, _mm256_sad_epu8(src, LoadRows(row - 1, rs)));
    right = _mm256_add_epi64(right, _mm256_sad_epu8(src, LoadRows(row + 1, rs)));
  }
  out[0] = Sum64(up);
  out[1] = Sum64(down);
  out[2] = Sum64(left);
  out[3] = Sum64(right);
}

}  // namespace

int32_t QuelSampleSatd8x8_avx2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Satd8<8>(a, sa, b, sb); }
int32_t QuelSampleSatd8x16_avx2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Satd8<16>(a, sa, b, sb); }
int32_t QuelSampleSatd16x8_avx2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Satd16<8>(a, sa, b, sb); }
int32_t QuelSampleSatd16x16_avx2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) { return Satd16<16>(a, sa, b, sb); }

void QuelSampleSadFour16x16_avx2(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t* o) { SadFour16<16>(s, ss, r, rs, o); }
void QuelSampleSadFour16x8_avx2(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t* o) { SadFour16<8>(s, ss, r, rs, o); }

// V, H and DC of a 16x16 block costed by SAD, two rows per step; the same rules and outputs as the portable form.
int32_t QuelSampleSadIntra16x16Combined3_avx2(const uint8_t* pDec, int32_t iDecStride, const uint8_t* pEnc,
                                              int32_t iEncStride, int32_t* pBestMode, int32_t iLambda,
                                              uint8_t* pDst) {
  const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pDec - iDecStride));
  const __m128i st = _mm_sad_epu8(top, _mm_setzero_si128());
  int32_t iSum = _mm_cvtsi128_si32(st) + _mm_cvtsi128_si32(_mm_srli_si128(st, 8));
  for (int y = 0; y < 16; ++y) iSum += pDec[y * iDecStride - 1];
  const __m256i dc = _mm256_set1_epi8(static_cast<char>((iSum + 16) >> 5));
  const __m256i top2 = _mm256_broadcastsi128_si256(top);
  __m256i accV = _mm256_setzero_si256(), accH = accV, accDc = accV;
  for (int y = 0; y < 16; y += 2) {
    const __m256i src = LoadRows(pEnc + y * iEncStride, iEncStride);
    const __m256i left = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_set1_epi8(static_cast<char>(pDec[y * iDecStride - 1]))),
        _mm_set1_epi8(static_cast<char>(pDec[(y + 1) * iDecStride - 1])), 1);
    accV = _mm256_add_epi64(accV, _mm256_sad_epu8(src, top2));
    accH = _mm256_add_epi64(accH, _mm256_sad_epu8(src, left));
    accDc = _mm256_add_epi64(accDc, _mm256_sad_epu8(src, dc));
  }
  for (int y = 0; y < 16; y += 2) _mm256_storeu_si256(reinterpret_cast<__m256i*>(pDst + 16 * y), dc);
  const int32_t iCostV = Sum64(accV);
  const int32_t iCostH = Sum64(accH) + 2 * iLambda;
  const int32_t iCostDc = Sum64(accDc) + 2 * iLambda;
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

// V, H and DC of a 16x16 block costed by SATD, four 4x4 blocks per step (V + 0, H + 2 lambda, DC + 2 lambda; V kept
// on ties, then H, then DC only when strictly cheaper); pDst gets the DC prediction.
int32_t QuelSampleSatdIntra16x16Combined3_avx2(const uint8_t* pDec, int32_t iDecStride, const uint8_t* pEnc,
                                               int32_t iEncStride, int32_t* pBestMode, int32_t iLambda,
                                               uint8_t* pDst) {
  const __m128i top = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pDec - iDecStride));
  const __m128i st = _mm_sad_epu8(top, _mm_setzero_si128());
  int32_t iSum = _mm_cvtsi128_si32(st) + _mm_cvtsi128_si32(_mm_srli_si128(st, 8));
  for (int y = 0; y < 16; ++y) iSum += pDec[y * iDecStride - 1];
  const uint8_t kuiDc = static_cast<uint8_t>((iSum + 16) >> 5);
  const __m256i t = _mm256_cvtepu8_epi16(top), dc = _mm256_set1_epi16(kuiDc);
  __m256i accV = _mm256_setzero_si256(), accH = accV, accDc = accV;
  for (int y = 0; y < 16; y += 4) {
    __m256i s[4], l[4];
    for (int i = 0; i < 4; ++i) {
      s[i] = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pEnc + (y + i) * iEncStride)));
      l[i] = _mm256_set1_epi16(pDec[(y + i) * iDecStride - 1]);
    }
    accV = _mm256_add_epi32(accV, SatdFour4x4(_mm256_sub_epi16(t, s[0]), _mm256_sub_epi16(t, s[1]),
                                              _mm256_sub_epi16(t, s[2]), _mm256_sub_epi16(t, s[3])));
    accH = _mm256_add_epi32(accH, SatdFour4x4(_mm256_sub_epi16(l[0], s[0]), _mm256_sub_epi16(l[1], s[1]),
                                              _mm256_sub_epi16(l[2], s[2]), _mm256_sub_epi16(l[3], s[3])));
    accDc = _mm256_add_epi32(accDc, SatdFour4x4(_mm256_sub_epi16(dc, s[0]), _mm256_sub_epi16(dc, s[1]),
                                                _mm256_sub_epi16(dc, s[2]), _mm256_sub_epi16(dc, s[3])));
  }
  const __m256i dc8 = _mm256_set1_epi8(static_cast<char>(kuiDc));
  for (int y = 0; y < 16; y += 2) _mm256_storeu_si256(reinterpret_cast<__m256i*>(pDst + 16 * y), dc8);
  const int32_t iCostV = Sum32(accV);
  const int32_t iCostH = Sum32(accH) + 2 * iLambda;
  const int32_t iCostDc = Sum32(accDc) + 2 * iLambda;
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

}  // namespace QuelCommon
