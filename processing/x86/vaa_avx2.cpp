// Zorvan. Licensed under the BSD 2-Clause licence.
// vaa_avx2.cpp: AVX2 per-macroblock statistics, the four 8x8 blocks of a macroblock in the four 64-bit quarters
#include <immintrin.h>
#include <stdint.h>

#include "processing/x86/vaa_x86.h"

namespace QuelVP {

namespace {

enum { kVar = 1, kSsd = 2, kBgd = 4 };

inline int32_t Sum32(__m256i v) {
  __m128i x = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  x = _mm_add_epi32(x, _mm_srli_si128(x, 8));
  x = _mm_add_epi32(x, _mm_srli_si128(x, 4));
  return _mm_cvtsi128_si32(x);
}

// Row y of the macroblock's upper half in the low lane and row y + 8 in the high lane: the 64-bit quarters are the
// top-left, top-right, bottom-left and bottom-right 8x8 blocks.
inline __m256i LoadHalves(const uint8_t* p, int32_t iStride) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                 _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8 * iStride)), 1);
}

inline __m256i SquareSum16(__m256i a) {
  const __m256i z = _mm256_setzero_si256();
  const __m256i lo = _mm256_unpacklo_epi8(a, z), hi = _mm256_unpackhi_epi8(a, z);
  return _mm256_add_epi32(_mm256_madd_epi16(lo, lo), _mm256_madd_epi16(hi, hi));
}

template <int kFlags>
void VaaCalcAvx2(const uint8_t* pCur, const uint8_t* pRef, int32_t iWidth, int32_t iHeight, int32_t iCurStride,
                 int32_t iRefStride, SVAACalcResult* r) {
  const int32_t iMbW = iWidth >> 4, iMbH = iHeight >> 4;
  int64_t iFrameSad = 0;
  const __m256i z = _mm256_setzero_si256();
  for (int32_t my = 0; my < iMbH; ++my) {
    for (int32_t mx = 0; mx < iMbW; ++mx) {
      const int32_t iMb = my * iMbW + mx;
      const uint8_t* c = pCur + static_cast<intptr_t>(my * 16) * iCurStride + mx * 16;
      const uint8_t* f = pRef + static_cast<intptr_t>(my * 16) * iRefStride + mx * 16;
      __m256i vSad = z, vSumC = z, vSumR = z, vMad = z, vSq = z, vSsd = z;
      for (int y = 0; y < 8; ++y) {
        const __m256i a = LoadHalves(c, iCurStride), b = LoadHalves(f, iRefStride);
        vSad = _mm256_add_epi64(vSad, _mm256_sad_epu8(a, b));
        if (kFlags & (kVar | kSsd | kBgd)) vSumC = _mm256_add_epi64(vSumC, _mm256_sad_epu8(a, z));
        if (kFlags & kBgd) {
          vSumR = _mm256_add_epi64(vSumR, _mm256_sad_epu8(b, z));
          vMad = _mm256_max_epu8(vMad, _mm256_or_si256(_mm256_subs_epu8(a, b), _mm256_subs_epu8(b, a)));
        }
        if (kFlags & (kVar | kSsd)) vSq = _mm256_add_epi32(vSq, SquareSum16(a));
        if (kFlags & kSsd) {
          const __m256i dLo = _mm256_sub_epi16(_mm256_unpacklo_epi8(a, z), _mm256_unpacklo_epi8(b, z));
          const __m256i dHi = _mm256_sub_epi16(_mm256_unpackhi_epi8(a, z), _mm256_unpackhi_epi8(b, z));
          vSsd = _mm256_add_epi32(vSsd, _mm256_add_epi32(_mm256_madd_epi16(dLo, dLo), _mm256_madd_epi16(dHi, dHi)));
        }
        c += iCurStride;
        f += iRefStride;
      }
      alignas(32) int64_t iSad[4];
      _mm256_store_si256(reinterpret_cast<__m256i*>(iSad), vSad);
      for (int k = 0; k < 4; ++k) {
        r->sad8x8[iMb][k] = static_cast<int32_t>(iSad[k]);
        iFrameSad += iSad[k];
      }
      if (kFlags & kBgd) {
        alignas(32) int64_t iSumC[4], iSumR[4];
        _mm256_store_si256(reinterpret_cast<__m256i*>(iSumC), vSumC);
        _mm256_store_si256(reinterpret_cast<__m256i*>(iSumR), vSumR);
        // The largest byte of each 64-bit quarter ends in its lowest byte.
        vMad = _mm256_max_epu8(vMad, _mm256_srli_epi64(vMad, 32));
        vMad = _mm256_max_epu8(vMad, _mm256_srli_epi64(vMad, 16));
        vMad = _mm256_max_epu8(vMad, _mm256_srli_epi64(vMad, 8));
        alignas(32) uint8_t m[32];
        _mm256_store_si256(reinterpret_cast<__m256i*>(m), vMad);
        for (int k = 0; k < 4; ++k) {
          r->pSumOfDiff8x8[iMb][k] = static_cast<int32_t>(iSumC[k] - iSumR[k]);
          r->pMad8x8[iMb][k] = m[8 * k];
        }
      }
      if (kFlags & (kVar | kSsd)) {
        const __m128i s = _mm_add_epi64(_mm256_castsi256_si128(vSumC), _mm256_extracti128_si256(vSumC, 1));
        r->pSum16x16[iMb] = _mm_cvtsi128_si32(s) + _mm_cvtsi128_si32(_mm_srli_si128(s, 8));
        r->pSumOfSquare16x16[iMb] = Sum32(vSq);
      }
      if (kFlags & kSsd) r->pSsd16x16[iMb] = Sum32(vSsd);
    }
  }
  r->iFrameSad = iFrameSad > INT32_MAX ? INT32_MAX : static_cast<int32_t>(iFrameSad);
}

}  // namespace

void VAACalcSad_avx2(const uint8_t* c, const uint8_t* f, int32_t w, int32_t h, int32_t cs, int32_t fs,
                     SVAACalcResult* r) {
  VaaCalcAvx2<0>(c, f, w, h, cs, fs, r);
}
void VAACalcSadVar_avx2(const uint8_t* c, const uint8_t* f, int32_t w, int32_t h, int32_t cs, int32_t fs,
                        SVAACalcResult* r) {
  VaaCalcAvx2<kVar>(c, f, w, h, cs, fs, r);
}
void VAACalcSadSsd_avx2(const uint8_t* c, const uint8_t* f, int32_t w, int32_t h, int32_t cs, int32_t fs,
                        SVAACalcResult* r) {
  VaaCalcAvx2<kSsd>(c, f, w, h, cs, fs, r);
}
void VAACalcSadBgd_avx2(const uint8_t* c, const uint8_t* f, int32_t w, int32_t h, int32_t cs, int32_t fs,
                        SVAACalcResult* r) {
  VaaCalcAvx2<kBgd>(c, f, w, h, cs, fs, r);
}
void VAACalcSadSsdBgd_avx2(const uint8_t* c, const uint8_t* f, int32_t w, int32_t h, int32_t cs, int32_t fs,
                           SVAACalcResult* r) {
  VaaCalcAvx2<kSsd | kBgd>(c, f, w, h, cs, fs, r);
}

}  // namespace QuelVP
