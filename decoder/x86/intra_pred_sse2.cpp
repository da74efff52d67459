// Zorvan. Licensed under the BSD 2-Clause licence.
// intra_pred_sse2.cpp: SSE2 16x16, chroma and 4x4 vertical intra predictors of the decoder
#include <immintrin.h>

#include "decoder/x86/intra_pred_x86.h"

namespace QuelDec {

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

}  // namespace

void QuelI16x16LumaPredV_sse2(uint8_t* pPred, const int32_t kiStride) { Fill16(pPred, kiStride, Loadu(pPred - kiStride)); }

void QuelI16x16LumaPredDc_sse2(uint8_t* pPred, const int32_t kiStride) {
  const int32_t kiSum = Sum16(Loadu(pPred - kiStride)) + LeftSum(pPred, kiStride, 16);
  Fill16(pPred, kiStride, Splat((kiSum + 16) >> 5));
}

void QuelI16x16LumaPredDcTop_sse2(uint8_t* pPred, const int32_t kiStride) {
  Fill16(pPred, kiStride, Splat((Sum16(Loadu(pPred - kiStride)) + 8) >> 4));
}

void QuelI16x16LumaPredDcLeft_sse2(uint8_t* pPred, const int32_t kiStride) {
  Fill16(pPred, kiStride, Splat((LeftSum(pPred, kiStride, 16) + 8) >> 4));
}

void QuelI16x16LumaPredDcNA_sse2(uint8_t* pPred, const int32_t kiStride) { Fill16(pPred, kiStride, Splat(128)); }

// Every intermediate of (a + b (x - 7) + c (y - 7) + 16) fits in 16 bits (|b|, |c| <= 717).
void QuelI16x16LumaPredPlane_sse2(uint8_t* pPred, const int32_t kiStride) {
  const uint8_t* kpTop = pPred - kiStride;
  int32_t iH = 0, iV = 0;
  for (int32_t i = 1; i <= 8; i++) {
    iH += i * (kpTop[7 + i] - kpTop[7 - i]);
    iV += i * (pPred[(7 + i) * kiStride - 1] - pPred[(7 - i) * kiStride - 1]);
  }
  const int32_t a = 16 * (pPred[15 * kiStride - 1] + kpTop[15]);
  const int32_t b = (5 * iH + 32) >> 6, c = (5 * iV + 32) >> 6;
  const __m128i vb = _mm_set1_epi16(static_cast<int16_t>(b)), vc = _mm_set1_epi16(static_cast<int16_t>(c));
  const __m128i kX0 = _mm_set_epi16(0, -1, -2, -3, -4, -5, -6, -7), kX1 = _mm_set_epi16(8, 7, 6, 5, 4, 3, 2, 1);
  const __m128i base = _mm_set1_epi16(static_cast<int16_t>(a - 7 * c + 16));
  __m128i r0 = _mm_add_epi16(base, _mm_mullo_epi16(vb, kX0));
  __m128i r1 = _mm_add_epi16(base, _mm_mullo_epi16(vb, kX1));
  for (int32_t y = 0; y < 16; y++) {
    Storeu(pPred + y * kiStride, _mm_packus_epi16(_mm_srai_epi16(r0, 5), _mm_srai_epi16(r1, 5)));
    r0 = _mm_add_epi16(r0, vc);
    r1 = _mm_add_epi16(r1, vc);
  }
}

void QuelIChromaPredDc_sse2(uint8_t* pPred, const int32_t kiStride) {
  const uint8_t* kpTop = pPred - kiStride;
  const int32_t t0 = kpTop[0] + kpTop[1] + kpTop[2] + kpTop[3], t1 = kpTop[4] + kpTop[5] + kpTop[6] + kpTop[7];
  const int32_t l0 = LeftSum(pPred, kiStride, 4), l1 = LeftSum(pPred + 4 * kiStride, kiStride, 4);
  const __m128i kTopRow = _mm_unpacklo_epi32(Splat((t0 + l0 + 4) >> 3), Splat((t1 + 2) >> 2));
  const __m128i kBottomRow = _mm_unpacklo_epi32(Splat((l1 + 2) >> 2), Splat((t1 + l1 + 4) >> 3));
  for (int32_t y = 0; y < 4; y++) {
    Store8(pPred + y * kiStride, kTopRow);
    Store8(pPred + (y + 4) * kiStride, kBottomRow);
  }
}

void QuelIChromaPredDcTop_sse2(uint8_t* pPred, const int32_t kiStride) {
  const uint8_t* kpTop = pPred - kiStride;
  const int32_t t0 = kpTop[0] + kpTop[1] + kpTop[2] + kpTop[3], t1 = kpTop[4] + kpTop[5] + kpTop[6] + kpTop[7];
  Fill8(pPred, kiStride, _mm_unpacklo_epi32(Splat((t0 + 2) >> 2), Splat((t1 + 2) >> 2)));
}

void QuelIChromaPredDcLeft_sse2(uint8_t* pPred, const int32_t kiStride) {
  const __m128i v0 = Splat((LeftSum(pPred, kiStride, 4) + 2) >> 2);
  const __m128i v1 = Splat((LeftSum(pPred + 4 * kiStride, kiStride, 4) + 2) >> 2);
  for (int32_t y = 0; y < 4; y++) {
    Store8(pPred + y * kiStride, v0);
    Store8(pPred + (y + 4) * kiStride, v1);
  }
}

void QuelIChromaPredDcNA_sse2(uint8_t* pPred, const int32_t kiStride) { Fill8(pPred, kiStride, Splat(128)); }

void QuelIChromaPredV_sse2(uint8_t* pPred, const int32_t kiStride) { Fill8(pPred, kiStride, Load8(pPred - kiStride)); }

void QuelIChromaPredH_sse2(uint8_t* pPred, const int32_t kiStride) {
  for (int32_t y = 0; y < 8; y++) Store8(pPred + y * kiStride, Splat(pPred[y * kiStride - 1]));
}

// |b|, |c| <= 1355 keep (a + b (x - 3) + c (y - 3) + 16) within 16 bits.
void QuelIChromaPredPlane_sse2(uint8_t* pPred, const int32_t kiStride) {
  const uint8_t* kpTop = pPred - kiStride;
  int32_t iH = 0, iV = 0;
  for (int32_t i = 1; i <= 4; i++) {
    iH += i * (kpTop[3 + i] - kpTop[3 - i]);
    iV += i * (pPred[(3 + i) * kiStride - 1] - pPred[(3 - i) * kiStride - 1]);
  }
  const int32_t a = 16 * (pPred[7 * kiStride - 1] + kpTop[7]);
  const int32_t b = (17 * iH + 16) >> 5, c = (17 * iV + 16) >> 5;
  const __m128i vc = _mm_set1_epi16(static_cast<int16_t>(c));
  const __m128i kX = _mm_set_epi16(4, 3, 2, 1, 0, -1, -2, -3);
  __m128i r = _mm_add_epi16(_mm_set1_epi16(static_cast<int16_t>(a - 3 * c + 16)),
                            _mm_mullo_epi16(_mm_set1_epi16(static_cast<int16_t>(b)), kX));
  for (int32_t y = 0; y < 8; y++) {
    Store8(pPred + y * kiStride, _mm_packus_epi16(_mm_srai_epi16(r, 5), r));
    r = _mm_add_epi16(r, vc);
  }
}

void QuelI4x4LumaPredV_sse2(uint8_t* pPred, const int32_t kiStride) {
  const uint32_t v = Load4(pPred - kiStride);
  for (int32_t y = 0; y < 4; y++) Store4(pPred + y * kiStride, v);
}

}  // namespace QuelDec
