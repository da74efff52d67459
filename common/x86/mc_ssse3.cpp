// Zorvan. Licensed under the BSD 2-Clause licence.
// mc_ssse3.cpp: SSSE3 chroma interpolation with byte multiply-adds, plain and averaged into the destination
#include <immintrin.h>

#include "common/x86/mc_x86.h"

namespace QuelCommon {

namespace {

inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Load4(const uint8_t* p) {
  int32_t v;
  __builtin_memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
inline __m128i Load2(const uint8_t* p) {
  uint16_t v;
  __builtin_memcpy(&v, p, 2);
  return _mm_cvtsi32_si128(v);
}
inline void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline void Store4(uint8_t* p, __m128i v) {
  const int32_t i = _mm_cvtsi128_si32(v);
  __builtin_memcpy(p, &i, 4);
}

// Pairs (P[x], P[x + 1]) of W samples of one row, as bytes for pmaddubsw.
template <int W>
inline __m128i Pairs(const uint8_t* p) {
  if (W == 8) return _mm_unpacklo_epi8(Load8(p), Load8(p + 1));
  if (W == 4) return _mm_unpacklo_epi8(Load4(p), Load4(p + 1));
  return _mm_unpacklo_epi8(Load2(p), Load2(p + 1));
}

// (A P00 + B P01 + C P10 + D P11 + 32) >> 6 (8.4.2.2.2): the weights are at most 64, so each
// byte multiply-add and the sum stay below 2^15; every row's pairs serve two output rows. AVG
// averages the result into what pDst holds.
template <int W, bool AVG>
void ChromaRows(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iHeight,
                __m128i kAB, __m128i kCD) {
  const __m128i k32 = _mm_set1_epi16(32);
  __m128i cur = Pairs<W>(pSrc);
  for (int32_t y = 0; y < iHeight; y++, pDst += iDstStride) {
    pSrc += iSrcStride;
    const __m128i next = Pairs<W>(pSrc);
    __m128i v = _mm_add_epi16(_mm_maddubs_epi16(cur, kAB), _mm_maddubs_epi16(next, kCD));
    v = _mm_srli_epi16(_mm_add_epi16(v, k32), 6);
    v = _mm_packus_epi16(v, v);
    if (AVG) v = _mm_avg_epu8(v, W == 8 ? Load8(pDst) : W == 4 ? Load4(pDst) : Load2(pDst));
    if (W == 8) {
      Store8(pDst, v);
    } else if (W == 4) {
      Store4(pDst, v);
    } else {
      const uint16_t i = static_cast<uint16_t>(_mm_cvtsi128_si32(v));
      __builtin_memcpy(pDst, &i, 2);
    }
    cur = next;
  }
}

// Whole-sample chroma vector: rows of W samples copied (or averaged into pDst with AVG).
template <int W, bool AVG>
void CopyRows(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iHeight) {
  for (int32_t y = 0; y < iHeight; y++, pSrc += iSrcStride, pDst += iDstStride) {
    __m128i v = W == 8 ? Load8(pSrc) : W == 4 ? Load4(pSrc) : Load2(pSrc);
    if (AVG) v = _mm_avg_epu8(v, W == 8 ? Load8(pDst) : W == 4 ? Load4(pDst) : Load2(pDst));
    if (W == 8) {
      Store8(pDst, v);
    } else if (W == 4) {
      Store4(pDst, v);
    } else {
      const uint16_t i = static_cast<uint16_t>(_mm_cvtsi128_si32(v));
      __builtin_memcpy(pDst, &i, 2);
    }
  }
}

// One block of 8, 4 or 2 columns.
template <bool AVG>
void ChromaBlock(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t dx, int32_t dy,
                 int32_t iWidth, int32_t iHeight) {
  if (dx == 0 && dy == 0) {
    if (iWidth == 8)
      CopyRows<8, AVG>(pSrc, iSrcStride, pDst, iDstStride, iHeight);
    else if (iWidth == 4)
      CopyRows<4, AVG>(pSrc, iSrcStride, pDst, iDstStride, iHeight);
    else
      CopyRows<2, AVG>(pSrc, iSrcStride, pDst, iDstStride, iHeight);
    return;
  }
  const int32_t kA = (8 - dx) * (8 - dy), kB = dx * (8 - dy), kC = (8 - dx) * dy, kD = dx * dy;
  const __m128i kAB = _mm_set1_epi16(static_cast<int16_t>((kB << 8) | kA));
  const __m128i kCD = _mm_set1_epi16(static_cast<int16_t>((kD << 8) | kC));
  if (iWidth == 8)
    ChromaRows<8, AVG>(pSrc, iSrcStride, pDst, iDstStride, iHeight, kAB, kCD);
  else if (iWidth == 4)
    ChromaRows<4, AVG>(pSrc, iSrcStride, pDst, iDstStride, iHeight, kAB, kCD);
  else
    ChromaRows<2, AVG>(pSrc, iSrcStride, pDst, iDstStride, iHeight, kAB, kCD);
}

}  // namespace

void McChroma_ssse3(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iMvX,
                    int32_t iMvY, int32_t iWidth, int32_t iHeight) {
  const int32_t dx = iMvX & 7, dy = iMvY & 7;
  if (iWidth != 8 && iWidth != 4 && iWidth != 2)
    return McChroma_sse2(pSrc, iSrcStride, pDst, iDstStride, iMvX, iMvY, iWidth, iHeight);
  ChromaBlock<false>(pSrc, iSrcStride, pDst, iDstStride, dx, dy, iWidth, iHeight);
}

void McChromaAvg_ssse3(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iMvX,
                       int32_t iMvY, int32_t iWidth, int32_t iHeight) {
  const int32_t dx = iMvX & 7, dy = iMvY & 7;
  if (iWidth != 8 && iWidth != 4 && iWidth != 2)
    return McChromaAvg_sse2(pSrc, iSrcStride, pDst, iDstStride, iMvX, iMvY, iWidth, iHeight);
  ChromaBlock<true>(pSrc, iSrcStride, pDst, iDstStride, dx, dy, iWidth, iHeight);
}

}  // namespace QuelCommon
