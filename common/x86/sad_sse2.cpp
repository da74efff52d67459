// Zorvan. Licensed under the BSD 2-Clause licence.
// sad_sse2.cpp: SSE2 SAD, four-neighbour SAD and SATD kernels
#include <immintrin.h>
#include <string.h>

#include "common/x86/sad_x86.h"

namespace QuelCommon {

namespace {

inline __m128i Load4(const uint8_t* p) {
  int32_t v;
  memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

template <int H>
int32_t Sad16(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  __m128i acc = _mm_setzero_si128();
  for (int y = 0; y < H; ++y) {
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
    acc = _mm_add_epi64(acc, _mm_sad_epu8(Load4(a), Load4(b)));
    a += sa;
    b += sb;
  }
  return _mm_cvtsi128_si32(acc);
}

template <int32_t (*kSad)(const uint8_t*, int32_t, const uint8_t*, int32_t)>
void SadFour(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t* out) {
  out[0] = kSad(s, ss, r - rs, rs);
  out[1] = kSad(s, ss, r + rs, rs);
  out[2] = kSad(s, ss, r - 1, rs);
  out[3] = kSad(s, ss, r + 1, rs);
}

inline __m128i Abs16(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }

inline void Hadamard4(__m128i& x0, __m128i& x1, __m128i& x2, __m128i& x3) {
  const __m128i s01 = _mm_add_epi16(x0, x1), d01 = _mm_sub_epi16(x0, x1);
  const __m128i s23 = _mm_add_epi16(x2, x3), d23 = _mm_sub_epi16(x2, x3);
  x0 = _mm_add_epi16(s01, s23);
  x1 = _mm_sub_epi16(s01, s23);
  x2 = _mm_add_epi16(d01, d23);
  x3 = _mm_sub_epi16(d01, d23);
}

// Differences of four rows, 8 columns = two 4x4 blocks side by side (16-bit lanes 0..3 and
// 4..7); returns the two rounded 4x4 SATDs added.
int32_t SatdTwo4x4(__m128i r0, __m128i r1, __m128i r2, __m128i r3) {
  Hadamard4(r0, r1, r2, r3);
  const __m128i t0 = _mm_unpacklo_epi16(r0, r1), t1 = _mm_unpackhi_epi16(r0, r1);
  const __m128i t2 = _mm_unpacklo_epi16(r2, r3), t3 = _mm_unpackhi_epi16(r2, r3);
  const __m128i u0 = _mm_unpacklo_epi32(t0, t2), u1 = _mm_unpackhi_epi32(t0, t2);
  const __m128i u2 = _mm_unpacklo_epi32(t1, t3), u3 = _mm_unpackhi_epi32(t1, t3);
  __m128i v0 = _mm_unpacklo_epi64(u0, u2), v1 = _mm_unpackhi_epi64(u0, u2);
  __m128i v2 = _mm_unpacklo_epi64(u1, u3), v3 = _mm_unpackhi_epi64(u1, u3);
  Hadamard4(v0, v1, v2, v3);
  const __m128i sum = _mm_add_epi16(_mm_add_epi16(Abs16(v0), Abs16(v1)), _mm_add_epi16(Abs16(v2), Abs16(v3)));
  const __m128i e = _mm_madd_epi16(sum, _mm_set1_epi16(1));
  alignas(16) int32_t w[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(w), e);
  return ((w[0] + w[1] + 1) >> 1) + ((w[2] + w[3] + 1) >> 1);
}

inline __m128i Diff8(const uint8_t* a, const uint8_t* b) {
  const __m128i z = _mm_setzero_si128();
  return _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)), z),
                       _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)), z));
}

template <int W, int H>
int32_t Satd(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  int32_t iSatd = 0;
  for (int y = 0; y < H; y += 4)
    for (int x = 0; x < W; x += 8) {
      const uint8_t* pa = a + y * sa + x;
      const uint8_t* pb = b + y * sb + x;
      iSatd += SatdTwo4x4(Diff8(pa, pb), Diff8(pa + sa, pb + sb), Diff8(pa + 2 * sa, pb + 2 * sb),
                          Diff8(pa + 3 * sa, pb + 3 * sb));
    }
  return iSatd;
}

inline __m128i Diff4(const uint8_t* a, const uint8_t* b) {
  const __m128i z = _mm_setzero_si128();
  return _mm_sub_epi16(_mm_unpacklo_epi8(Load4(a), z), _mm_unpacklo_epi8(Load4(b), z));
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

void QuelSampleSadFour16x16_sse2(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t* o) { SadFour<Sad16<16>>(s, ss, r, rs, o); }
void QuelSampleSadFour16x8_sse2(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t* o) { SadFour<Sad16<8>>(s, ss, r, rs, o); }
void QuelSampleSadFour8x16_sse2(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t* o) { SadFour<Sad8<16>>(s, ss, r, rs, o); }
void QuelSampleSadFour8x8_sse2(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t* o) { SadFour<Sad8<8>>(s, ss, r, rs, o); }
void QuelSampleSadFour4x4_sse2(const uint8_t* s, int32_t ss, const uint8_t* r, int32_t rs, int32_t* o) { SadFour<Sad4x4>(s, ss, r, rs, o); }

int32_t QuelSampleSatd4x4_sse2(const uint8_t* a, int32_t sa, const uint8_t* b, int32_t sb) {
  return SatdTwo4x4(Diff4(a, b), Diff4(a + sa, b + sb), Diff4(a + 2 * sa, b + 2 * sb), Diff4(a + 3 * sa, b + 3 * sb));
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

}  // namespace QuelCommon
