// Zorvan. Licensed under the BSD 2-Clause licence.
// transform_quant_sse2.cpp: SSE2 forward 4x4 transforms and dead-zone quantisers
#include <immintrin.h>
#include <string.h>

#include "encoder/x86/transform_quant_x86.h"

namespace QuelEnc {

namespace {

// Residual of one row of 8 samples (two 4x4 blocks side by side) as 16-bit values.
inline __m128i Residual8(const uint8_t* pSrc, const uint8_t* pPred) {
  const __m128i z = _mm_setzero_si128();
  const __m128i s = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pSrc)), z);
  const __m128i p = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pPred)), z);
  return _mm_sub_epi16(s, p);
}

// Transposes the 4x4 block in each 64-bit half of r0..r3 (row i of both blocks in ri).
inline void Transpose2x4x4(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
  const __m128i a01 = _mm_unpacklo_epi16(r0, r1), a23 = _mm_unpacklo_epi16(r2, r3);
  const __m128i b01 = _mm_unpackhi_epi16(r0, r1), b23 = _mm_unpackhi_epi16(r2, r3);
  const __m128i ac01 = _mm_unpacklo_epi32(a01, a23), ac23 = _mm_unpackhi_epi32(a01, a23);
  const __m128i bc01 = _mm_unpacklo_epi32(b01, b23), bc23 = _mm_unpackhi_epi32(b01, b23);
  r0 = _mm_unpacklo_epi64(ac01, bc01);
  r1 = _mm_unpackhi_epi64(ac01, bc01);
  r2 = _mm_unpacklo_epi64(ac23, bc23);
  r3 = _mm_unpackhi_epi64(ac23, bc23);
}

// One pass of the core transform across the four vectors (exact in 16 bits for 8-bit residuals).
inline void CorePass(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
  const __m128i s0 = _mm_add_epi16(r0, r3), s1 = _mm_add_epi16(r1, r2);
  const __m128i d0 = _mm_sub_epi16(r0, r3), d1 = _mm_sub_epi16(r1, r2);
  r0 = _mm_add_epi16(s0, s1);
  r2 = _mm_sub_epi16(s0, s1);
  r1 = _mm_add_epi16(_mm_add_epi16(d0, d0), d1);
  r3 = _mm_sub_epi16(d0, _mm_add_epi16(d1, d1));
}

// Y = Cf X Cf^T for the two blocks in the halves: transpose, pass, transpose, pass.
inline void Dct2x4x4(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
  Transpose2x4x4(r0, r1, r2, r3);
  CorePass(r0, r1, r2, r3);
  Transpose2x4x4(r0, r1, r2, r3);
  CorePass(r0, r1, r2, r3);
}

inline void DctPair(int16_t* pOutA, int16_t* pOutB, const uint8_t* pSrc, int32_t iSrcStride, const uint8_t* pPred,
                    int32_t iPredStride) {
  __m128i r0 = Residual8(pSrc, pPred);
  __m128i r1 = Residual8(pSrc + iSrcStride, pPred + iPredStride);
  __m128i r2 = Residual8(pSrc + 2 * iSrcStride, pPred + 2 * iPredStride);
  __m128i r3 = Residual8(pSrc + 3 * iSrcStride, pPred + 3 * iPredStride);
  Dct2x4x4(r0, r1, r2, r3);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pOutA), _mm_unpacklo_epi64(r0, r1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pOutA + 8), _mm_unpacklo_epi64(r2, r3));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pOutB), _mm_unpackhi_epi64(r0, r1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pOutB + 8), _mm_unpackhi_epi64(r2, r3));
}

inline __m128i Load4(const uint8_t* p) {
  int32_t v;
  memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}

// sign(x) x (((|x| + f) x m) >> 16) on eight values; |x| + f stays below 65536, so the unsigned high product is exact.
inline __m128i Quant8(__m128i x, __m128i ff, __m128i mf) {
  const __m128i sign = _mm_srai_epi16(x, 15);
  const __m128i ax = _mm_sub_epi16(_mm_xor_si128(x, sign), sign);
  const __m128i l = _mm_mulhi_epu16(_mm_add_epi16(ax, ff), mf);
  return _mm_sub_epi16(_mm_xor_si128(l, sign), sign);
}

// The dequantisation scales are below 32768, so the signed products of the two halves are exact.
inline __m128i Dequant8(__m128i x, __m128i d) {
  const __m128i lo = _mm_mullo_epi16(x, d), hi = _mm_mulhi_epi16(x, d);
  return _mm_packs_epi32(_mm_unpacklo_epi16(lo, hi), _mm_unpackhi_epi16(lo, hi));
}

inline __m128i Abs16(__m128i x) {
  const __m128i sign = _mm_srai_epi16(x, 15);
  return _mm_sub_epi16(_mm_xor_si128(x, sign), sign);
}

inline int16_t HorizontalMax(__m128i v) {
  v = _mm_max_epi16(v, _mm_srli_si128(v, 8));
  v = _mm_max_epi16(v, _mm_srli_si128(v, 4));
  v = _mm_max_epi16(v, _mm_srli_si128(v, 2));
  return static_cast<int16_t>(_mm_cvtsi128_si32(v));
}

}  // namespace

void QuelDctT4_sse2(int16_t* pOut, const uint8_t* pSrc, int32_t iSrcStride, const uint8_t* pPred,
                    int32_t iPredStride) {
  const __m128i z = _mm_setzero_si128();
  __m128i r[4];
  for (int y = 0; y < 4; ++y)
    r[y] = _mm_sub_epi16(_mm_unpacklo_epi8(Load4(pSrc + y * iSrcStride), z),
                         _mm_unpacklo_epi8(Load4(pPred + y * iPredStride), z));
  Dct2x4x4(r[0], r[1], r[2], r[3]);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut), _mm_unpacklo_epi64(r[0], r[1]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + 8), _mm_unpacklo_epi64(r[2], r[3]));
}

void QuelDctFourT4_sse2(int16_t* pOut, const uint8_t* pSrc, int32_t iSrcStride, const uint8_t* pPred,
                        int32_t iPredStride) {
  DctPair(pOut, pOut + 16, pSrc, iSrcStride, pPred, iPredStride);
  DctPair(pOut + 32, pOut + 48, pSrc + 4 * iSrcStride, iSrcStride, pPred + 4 * iPredStride, iPredStride);
}

void QuelQuant4x4_sse2(int16_t* pBlock, const int16_t* pFF, const int16_t* pMF) {
  const __m128i ff = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pFF));
  const __m128i mf = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pMF));
  for (int i = 0; i < 16; i += 8) {
    __m128i* p = reinterpret_cast<__m128i*>(pBlock + i);
    _mm_storeu_si128(p, Quant8(_mm_loadu_si128(p), ff, mf));
  }
}

void QuelQuantFour4x4_sse2(int16_t* pBlock, const int16_t* pFF, const int16_t* pMF) {
  const __m128i ff = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pFF));
  const __m128i mf = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pMF));
  for (int i = 0; i < 64; i += 8) {
    __m128i* p = reinterpret_cast<__m128i*>(pBlock + i);
    _mm_storeu_si128(p, Quant8(_mm_loadu_si128(p), ff, mf));
  }
}

void QuelQuantFour4x4Max_sse2(int16_t* pBlock, const int16_t* pFF, const int16_t* pMF, int16_t* pMax) {
  const __m128i ff = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pFF));
  const __m128i mf = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pMF));
  for (int b = 0; b < 4; ++b) {
    __m128i* p = reinterpret_cast<__m128i*>(pBlock + 16 * b);
    const __m128i l0 = Quant8(_mm_loadu_si128(p), ff, mf);
    const __m128i l1 = Quant8(_mm_loadu_si128(p + 1), ff, mf);
    _mm_storeu_si128(p, l0);
    _mm_storeu_si128(p + 1, l1);
    pMax[b] = HorizontalMax(_mm_max_epi16(Abs16(l0), Abs16(l1)));
  }
}

void QuelQuant4x4Dc_sse2(int16_t* pBlock, int16_t iFF, int16_t iMF) {
  const __m128i ff = _mm_set1_epi16(iFF), mf = _mm_set1_epi16(iMF);
  for (int i = 0; i < 16; i += 8) {
    __m128i* p = reinterpret_cast<__m128i*>(pBlock + i);
    _mm_storeu_si128(p, Quant8(_mm_loadu_si128(p), ff, mf));
  }
}

// level x D saturated to 16 bits: the 32-bit products from the low and high halves, packed with saturation.
void QuelDequant4x4_sse2(int16_t* pBlock, const uint16_t* kpRow) {
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kpRow));
  for (int i = 0; i < 16; i += 8) {
    __m128i* p = reinterpret_cast<__m128i*>(pBlock + i);
    _mm_storeu_si128(p, Dequant8(_mm_loadu_si128(p), d));
  }
}

void QuelDequantFour4x4_sse2(int16_t* pBlock, const uint16_t* kpRow) {
  const __m128i d = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kpRow));
  for (int i = 0; i < 64; i += 8) {
    __m128i* p = reinterpret_cast<__m128i*>(pBlock + i);
    _mm_storeu_si128(p, Dequant8(_mm_loadu_si128(p), d));
  }
}

int32_t QuelGetNoneZeroCount_sse2(const int16_t* pLevel) {
  const __m128i z = _mm_setzero_si128();
  const __m128i e0 = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pLevel)), z);
  const __m128i e1 = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pLevel + 8)), z);
  // One byte of 1 per zero value, summed by the SAD against zero.
  const __m128i ones = _mm_and_si128(_mm_packs_epi16(e0, e1), _mm_set1_epi8(1));
  const __m128i s = _mm_sad_epu8(ones, z);
  return 16 - (_mm_cvtsi128_si32(s) + _mm_cvtsi128_si32(_mm_srli_si128(s, 8)));
}

namespace {

// One Hadamard pass across four vectors of 32-bit values, in the output order of the reference (sum, difference
// of the pair sums, then the two difference combinations).
inline void HadamardPass32(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
  const __m128i s01 = _mm_add_epi32(r0, r1), d01 = _mm_sub_epi32(r0, r1);
  const __m128i s23 = _mm_add_epi32(r2, r3), d23 = _mm_sub_epi32(r2, r3);
  r0 = _mm_add_epi32(s01, s23);
  r1 = _mm_sub_epi32(s01, s23);
  r2 = _mm_sub_epi32(d01, d23);
  r3 = _mm_add_epi32(d01, d23);
}

inline void Transpose4x4x32(__m128i& r0, __m128i& r1, __m128i& r2, __m128i& r3) {
  const __m128i a = _mm_unpacklo_epi32(r0, r1), b = _mm_unpackhi_epi32(r0, r1);
  const __m128i c = _mm_unpacklo_epi32(r2, r3), d = _mm_unpackhi_epi32(r2, r3);
  r0 = _mm_unpacklo_epi64(a, c);
  r1 = _mm_unpackhi_epi64(a, c);
  r2 = _mm_unpacklo_epi64(b, d);
  r3 = _mm_unpackhi_epi64(b, d);
}

inline __m128i Abs32(__m128i x) {
  const __m128i sign = _mm_srai_epi32(x, 31);
  return _mm_sub_epi32(_mm_xor_si128(x, sign), sign);
}

// The low 16 bits of each 32-bit lane, sign-extended, packed into the low four 16-bit lanes (a wrapping cast).
inline __m128i Wrap16(__m128i x) { return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(x, 16), 16), x); }

}  // namespace

// The separable transform is applied columns first: the result is the same matrix product as rows first.
void QuelHadamardT4Dc_sse2(int16_t* pDc, const int16_t* pCoeffs) {
  // Rows of the 4x4 array of block DCs by raster position (blocks stored in 8x8-quadrant order).
  __m128i r0 = _mm_setr_epi32(pCoeffs[0], pCoeffs[16], pCoeffs[64], pCoeffs[80]);
  __m128i r1 = _mm_setr_epi32(pCoeffs[32], pCoeffs[48], pCoeffs[96], pCoeffs[112]);
  __m128i r2 = _mm_setr_epi32(pCoeffs[128], pCoeffs[144], pCoeffs[192], pCoeffs[208]);
  __m128i r3 = _mm_setr_epi32(pCoeffs[160], pCoeffs[176], pCoeffs[224], pCoeffs[240]);
  HadamardPass32(r0, r1, r2, r3);
  Transpose4x4x32(r0, r1, r2, r3);
  HadamardPass32(r0, r1, r2, r3);
  Transpose4x4x32(r0, r1, r2, r3);
  const __m128i one = _mm_set1_epi32(1);
  auto round = [&](__m128i v) { return _mm_srai_epi32(_mm_add_epi32(v, one), 1); };
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pDc), _mm_packs_epi32(round(r0), round(r1)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(pDc + 8), _mm_packs_epi32(round(r2), round(r3)));
}

namespace {

// The 2x2 Hadamard of the four chroma DCs (c0 + c1 + c2 + c3, c0 - c1 + c2 - c3, c0 + c1 - c2 - c3,
// c0 - c1 - c2 + c3) as four 32-bit lanes.
inline __m128i Hadamard2x2(const int16_t* pCoeffs) {
  const __m128i c = _mm_setr_epi32(pCoeffs[0], pCoeffs[16], pCoeffs[32], pCoeffs[48]);
  // (c0 + c1, c0 - c1, c2 + c3, c2 - c3), then the sums and differences of its two halves.
  const __m128i kNegOdd = _mm_setr_epi32(0, -1, 0, -1), kNegHigh = _mm_setr_epi32(0, 0, -1, -1);
  const __m128i odd = _mm_shuffle_epi32(c, _MM_SHUFFLE(3, 3, 1, 1));
  const __m128i pair = _mm_add_epi32(_mm_shuffle_epi32(c, _MM_SHUFFLE(2, 2, 0, 0)),
                                     _mm_sub_epi32(_mm_xor_si128(odd, kNegOdd), kNegOdd));
  const __m128i hi = _mm_shuffle_epi32(pair, _MM_SHUFFLE(3, 2, 3, 2));
  return _mm_add_epi32(_mm_shuffle_epi32(pair, _MM_SHUFFLE(1, 0, 1, 0)),
                       _mm_sub_epi32(_mm_xor_si128(hi, kNegHigh), kNegHigh));
}

}  // namespace

// ((|h| + f) x m) >> 16 with the product taken modulo 2^32 as the reference's unsigned arithmetic takes it.
int32_t QuelHadamardQuant2x2_sse2(int16_t* pCoeffs, int16_t iFF, int16_t iMF, int16_t* pLevels, int16_t* pDcOut) {
  const __m128i h = Hadamard2x2(pCoeffs);
  pCoeffs[0] = pCoeffs[16] = pCoeffs[32] = pCoeffs[48] = 0;
  const __m128i sign = _mm_srai_epi32(h, 31);
  const __m128i t = _mm_add_epi32(Abs32(h), _mm_set1_epi32(iFF));
  const __m128i m = _mm_set1_epi32(iMF);
  const __m128i p02 = _mm_mul_epu32(t, m);
  const __m128i p13 = _mm_mul_epu32(_mm_srli_epi64(t, 32), m);
  // Bits 16..31 of each product (the low 32 bits shifted right by 16).
  const __m128i l02 = _mm_and_si128(_mm_srli_epi64(p02, 16), _mm_set_epi32(0, 0xFFFF, 0, 0xFFFF));
  const __m128i l13 = _mm_and_si128(_mm_srli_epi64(p13, 16), _mm_set_epi32(0, 0xFFFF, 0, 0xFFFF));
  const __m128i l = _mm_or_si128(l02, _mm_slli_epi64(l13, 32));
  const __m128i v = Wrap16(_mm_sub_epi32(_mm_xor_si128(l, sign), sign));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(pLevels), v);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(pDcOut), v);
  const int32_t iZero = _mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_setzero_si128())) & 0xFF;
  return 4 - __builtin_popcount(static_cast<uint32_t>(iZero)) / 2;
}

bool QuelHadamardQuant2x2Skip_sse2(const int16_t* pCoeffs, int16_t iFF, int16_t iMF) {
  const __m128i h = Hadamard2x2(pCoeffs);
  const int16_t iThreshold = static_cast<int16_t>(65535 / iMF - iFF);
  return _mm_movemask_epi8(_mm_cmpgt_epi32(Abs32(h), _mm_set1_epi32(iThreshold))) != 0;
}

// The cost of the runs before each non-zero level, walked over the set bits of the non-zero mask.
int32_t QuelCalculateSingleCtr4x4_sse2(const int16_t* pLevel) {
  static const int8_t kiTRunTable[16] = {3, 2, 2, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  const __m128i z = _mm_setzero_si128();
  const __m128i e0 = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pLevel)), z);
  const __m128i e1 = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pLevel + 8)), z);
  uint32_t uiNonZero = ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(e0, e1))) & 0xFFFF;
  int32_t iCost = 0, iPrev = -1;
  while (uiNonZero) {
    const int32_t i = __builtin_ctz(uiNonZero);
    iCost += kiTRunTable[(i - iPrev - 1) & 15];
    iPrev = i;
    uiNonZero &= uiNonZero - 1;
  }
  return iCost;
}

}  // namespace QuelEnc
