// Zorvan. Licensed under the BSD 2-Clause licence.
// cavlc_sse2.cpp: SSE2 CAVLC level/run analysis (the non-zero levels found through a bit mask)
#include <immintrin.h>

#include "encoder/x86/cavlc_x86.h"

namespace QuelEnc {

namespace {

// Bit i set when the level i of the eight at p is non-zero.
inline uint32_t NonZeroMask8(const int16_t* p) {
  const __m128i e = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
  return ~static_cast<uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(e, e))) & 0xFF;
}

}  // namespace

// The non-zero levels are walked from the highest set bit down; the run of each is the distance to the next lower
// set bit (or to the start of the block for the lowest).
int32_t CavlcParamCal_sse2(int16_t* pLevels, uint8_t* pRun, int16_t* pLevel, int32_t* pTotalCoeff, int32_t iEndIdx) {
  uint32_t uiMask = 0;
  int32_t i = 0;
  if (iEndIdx >= 7) {
    uiMask = NonZeroMask8(pLevels);
    i = 8;
    if (iEndIdx >= 15) {
      uiMask |= NonZeroMask8(pLevels + 8) << 8;
      i = 16;
    }
  }
  for (; i <= iEndIdx; ++i) uiMask |= static_cast<uint32_t>(pLevels[i] != 0) << i;
  if (!uiMask) {
    *pTotalCoeff = 0;
    return 0;
  }
  const int32_t iHighest = 31 - __builtin_clz(uiMask);
  int32_t iCount = 0, iPos = iHighest;
  for (;;) {
    pLevel[iCount++] = pLevels[iPos];
    uiMask &= ~(1u << iPos);
    if (!uiMask) {
      pRun[iCount - 1] = static_cast<uint8_t>(iPos);
      break;
    }
    const int32_t iNext = 31 - __builtin_clz(uiMask);
    pRun[iCount - 1] = static_cast<uint8_t>(iPos - iNext - 1);
    iPos = iNext;
  }
  *pTotalCoeff = iCount;
  return iHighest + 1 - iCount;
}

}  // namespace QuelEnc
