// Zorvan. Licensed under the BSD 2-Clause licence.
// vaa_sse2.cpp: SSE2 per-macroblock statistics and the motion and texture variance of a 16x16 block
#include <immintrin.h>
#include <stdint.h>

#include "processing/x86/vaa_x86.h"

namespace QuelVP {

namespace {

// Computes block statistics of 8-bit samples with SSE2: the motion and texture variance of a
// single 16x16 block, and per-macroblock figures for a whole frame. Rows are accumulated in vector
// registers, and the lanes are folded to scalars only when a block or half block is finished. The
// frame entry points share one template and differ in its flags, so result arrays outside the
// chosen set stay untouched. SADs are written per 8x8 block whatever the flags.
inline uint32_t HorizontalSum32(__m128i v) {
  v = _mm_add_epi32(v, _mm_srli_si128(v, 8));
  v = _mm_add_epi32(v, _mm_srli_si128(v, 4));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(v));
}

}  // namespace

void SampleVariance16x16_sse2(const uint8_t* pRef, int32_t iRefStride, const uint8_t* pSrc, int32_t iSrcStride,
                              SMotionTextureUnit* pUnit) {
  const __m128i z = _mm_setzero_si128();
  __m128i vSad = z, vSum = z, vSsd = z, vSq = z;
  for (int y = 0; y < 16; ++y) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pSrc));
    const __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pRef));
    // Absolute difference of unsigned bytes: at least one of the two saturating subtractions is
    // zero, so OR yields the other. For s = 10 and r = 13 this is 0 | 3 = 3.
    const __m128i d = _mm_or_si128(_mm_subs_epu8(s, r), _mm_subs_epu8(r, s));
    vSad = _mm_add_epi64(vSad, _mm_sad_epu8(s, r));
    vSum = _mm_add_epi64(vSum, _mm_sad_epu8(s, z));
    // madd needs 16-bit lanes, and zero-extended samples stay within 0 to 255, so the signed
    // multiply is exact. Over 256 samples the squares total at most 16,646,400, well inside 32
    // bits.
    const __m128i dLo = _mm_unpacklo_epi8(d, z), dHi = _mm_unpackhi_epi8(d, z);
    const __m128i sLo = _mm_unpacklo_epi8(s, z), sHi = _mm_unpackhi_epi8(s, z);
    vSsd = _mm_add_epi32(vSsd, _mm_add_epi32(_mm_madd_epi16(dLo, dLo), _mm_madd_epi16(dHi, dHi)));
    vSq = _mm_add_epi32(vSq, _mm_add_epi32(_mm_madd_epi16(sLo, sLo), _mm_madd_epi16(sHi, sHi)));
    pSrc += iSrcStride;
    pRef += iRefStride;
  }
  const uint32_t uiSad = static_cast<uint32_t>(_mm_cvtsi128_si32(vSad) + _mm_cvtsi128_si32(_mm_srli_si128(vSad, 8)));
  const uint32_t uiSum = static_cast<uint32_t>(_mm_cvtsi128_si32(vSum) + _mm_cvtsi128_si32(_mm_srli_si128(vSum, 8)));
  const uint32_t uiSsd = HorizontalSum32(vSsd), uiSq = HorizontalSum32(vSq);
  // Mean of squares minus square of the mean, with >> 8 dividing by the 256 samples. An SSD of
  // 2048 with a SAD of 512 gives 8 - 2 * 2 = 4. The mean is rounded down, so the difference never
  // drops below zero, and it cannot pass 65025, so 16 bits suffice.
  pUnit->uiMotionIndex = static_cast<uint16_t>((uiSsd >> 8) - (uiSad >> 8) * (uiSad >> 8));
  pUnit->uiTextureIndex = static_cast<uint16_t>((uiSq >> 8) - (uiSum >> 8) * (uiSum >> 8));
}

}  // namespace QuelVP

namespace QuelVP {

namespace {

enum { kVar = 1, kSsd = 2, kBgd = 4 };

// Reading 32 bits of a 64-bit half loses nothing here: the sum over an 8x8 block is at most 64 *
// 255 = 16320.
inline int32_t Low64(__m128i v) { return _mm_cvtsi128_si32(v); }
inline int32_t High64(__m128i v) { return _mm_cvtsi128_si32(_mm_srli_si128(v, 8)); }

// Two 8x8 blocks side by side per pass of 8 rows of 16 samples; the 64-bit halves of the SAD
// instructions keep the left and the right block apart.
template <int kFlags>
void VaaCalcSse2(const uint8_t* pCur, const uint8_t* pRef, int32_t iWidth, int32_t iHeight, int32_t iCurStride,
                 int32_t iRefStride, SVAACalcResult* r) {
  const int32_t iMbW = iWidth >> 4, iMbH = iHeight >> 4;
  int64_t iFrameSad = 0;
  const __m128i z = _mm_setzero_si128();
  for (int32_t my = 0; my < iMbH; ++my) {
    for (int32_t mx = 0; mx < iMbW; ++mx) {
      const int32_t iMb = my * iMbW + mx;
      __m128i vSqSum = z, vSsd = z;
      int32_t iSum = 0;
      for (int half = 0; half < 2; ++half) {
        const uint8_t* c = pCur + static_cast<intptr_t>(my * 16 + half * 8) * iCurStride + mx * 16;
        const uint8_t* f = pRef + static_cast<intptr_t>(my * 16 + half * 8) * iRefStride + mx * 16;
        __m128i vSad = z, vSumC = z, vSumR = z, vMad = z;
        for (int y = 0; y < 8; ++y) {
          const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(c));
          const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(f));
          vSad = _mm_add_epi64(vSad, _mm_sad_epu8(a, b));
          if (kFlags & (kVar | kSsd | kBgd)) vSumC = _mm_add_epi64(vSumC, _mm_sad_epu8(a, z));
          if (kFlags & kBgd) {
            vSumR = _mm_add_epi64(vSumR, _mm_sad_epu8(b, z));
            vMad = _mm_max_epu8(vMad, _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)));
          }
          if (kFlags & (kVar | kSsd)) {
            const __m128i aLo = _mm_unpacklo_epi8(a, z), aHi = _mm_unpackhi_epi8(a, z);
            vSqSum = _mm_add_epi32(vSqSum, _mm_add_epi32(_mm_madd_epi16(aLo, aLo), _mm_madd_epi16(aHi, aHi)));
            if (kFlags & kSsd) {
              const __m128i dLo = _mm_sub_epi16(aLo, _mm_unpacklo_epi8(b, z));
              const __m128i dHi = _mm_sub_epi16(aHi, _mm_unpackhi_epi8(b, z));
              vSsd = _mm_add_epi32(vSsd, _mm_add_epi32(_mm_madd_epi16(dLo, dLo), _mm_madd_epi16(dHi, dHi)));
            }
          }
          c += iCurStride;
          f += iRefStride;
        }
        r->sad8x8[iMb][2 * half] = Low64(vSad);
        r->sad8x8[iMb][2 * half + 1] = High64(vSad);
        iFrameSad += Low64(vSad) + High64(vSad);
        iSum += Low64(vSumC) + High64(vSumC);
        if (kFlags & kBgd) {
          r->pSumOfDiff8x8[iMb][2 * half] = Low64(vSumC) - Low64(vSumR);
          r->pSumOfDiff8x8[iMb][2 * half + 1] = High64(vSumC) - High64(vSumR);
          // The largest byte of each 64-bit half ends in its lowest byte.
          vMad = _mm_max_epu8(vMad, _mm_srli_epi64(vMad, 32));
          vMad = _mm_max_epu8(vMad, _mm_srli_epi64(vMad, 16));
          vMad = _mm_max_epu8(vMad, _mm_srli_epi64(vMad, 8));
          r->pMad8x8[iMb][2 * half] = static_cast<uint8_t>(_mm_cvtsi128_si32(vMad));
          r->pMad8x8[iMb][2 * half + 1] = static_cast<uint8_t>(_mm_cvtsi128_si32(_mm_srli_si128(vMad, 8)));
        }
      }
      if (kFlags & (kVar | kSsd)) {
        r->pSum16x16[iMb] = iSum;
        r->pSumOfSquare16x16[iMb] = static_cast<int32_t>(HorizontalSum32(vSqSum));
      }
      if (kFlags & kSsd) r->pSsd16x16[iMb] = static_cast<int32_t>(HorizontalSum32(vSsd));
    }
  }
  r->iFrameSad = iFrameSad > INT32_MAX ? INT32_MAX : static_cast<int32_t>(iFrameSad);
}

}  // namespace

void VAACalcSad_sse2(const uint8_t* c, const uint8_t* f, int32_t w, int32_t h, int32_t cs, int32_t fs,
                     SVAACalcResult* r) {
  VaaCalcSse2<0>(c, f, w, h, cs, fs, r);
}
void VAACalcSadVar_sse2(const uint8_t* c, const uint8_t* f, int32_t w, int32_t h, int32_t cs, int32_t fs,
                        SVAACalcResult* r) {
  VaaCalcSse2<kVar>(c, f, w, h, cs, fs, r);
}
// Also fills pSum16x16 and pSumOfSquare16x16, since the template writes them for kSsd as well as
// for kVar.
void VAACalcSadSsd_sse2(const uint8_t* c, const uint8_t* f, int32_t w, int32_t h, int32_t cs, int32_t fs,
                        SVAACalcResult* r) {
  VaaCalcSse2<kSsd>(c, f, w, h, cs, fs, r);
}
void VAACalcSadBgd_sse2(const uint8_t* c, const uint8_t* f, int32_t w, int32_t h, int32_t cs, int32_t fs,
                        SVAACalcResult* r) {
  VaaCalcSse2<kBgd>(c, f, w, h, cs, fs, r);
}
void VAACalcSadSsdBgd_sse2(const uint8_t* c, const uint8_t* f, int32_t w, int32_t h, int32_t cs, int32_t fs,
                           SVAACalcResult* r) {
  VaaCalcSse2<kSsd | kBgd>(c, f, w, h, cs, fs, r);
}

}  // namespace QuelVP
