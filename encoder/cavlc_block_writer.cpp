// Zorvan. Licensed under the BSD 2-Clause licence.
// cavlc_block_writer.cpp: coeff_token, trailing-one signs, levels with escape codes, total_zeros and run_before
#include "encoder/cavlc_block_writer.h"

#include "common/bit_writer.h"
#include "common/cpu.h"
#include "encoder/param_svc.h"
#include "encoder/vlc_encoder_tables.h"
#if ZORVAN_HAVE_X86
#include "encoder/x86/cavlc_x86.h"
#endif

namespace QuelEnc {

using QuelCommon::BsWriteBits;

namespace {

// Largest escape value that level_prefix 15 carries here: kept at 11 bits of the 12-bit suffix so
// that every level written is inside the range all profiles allow.
const int32_t kiMaxEscapeValue = 2047;

// Codes of one block gathered in a 64-bit word and handed to the writer 32 bits at a time, so that a
// block costs a few writer calls rather than two per level.
class BlockBits {
 public:
  explicit BlockBits(TagBitStringAux* pBs) : m_pBs(pBs) {}
  // Appends the n low bits of uiValue (n <= 32).
  void Put(int32_t n, uint32_t uiValue) {
    m_uiAcc = (m_uiAcc << n) | uiValue;
    m_iBits += n;
    if (m_iBits >= 32) {
      m_iBits -= 32;
      BsWriteBits(m_pBs, 32, static_cast<uint32_t>(m_uiAcc >> m_iBits));
      m_uiAcc &= (static_cast<uint64_t>(1) << m_iBits) - 1;
    }
  }
  void Flush() {
    BsWriteBits(m_pBs, m_iBits, static_cast<uint32_t>(m_uiAcc));
    m_uiAcc = 0;
    m_iBits = 0;
  }

 private:
  TagBitStringAux* m_pBs;
  uint64_t m_uiAcc = 0;
  int32_t m_iBits = 0;
};

// 9.2.2.1, inverted: the levelCode of each remaining level as prefix zeros, a 1 and a suffix.
// Returns false when a level exceeds the escape range; the caller then discards the block.
bool WriteLevels(BlockBits* pBits, const int16_t* kpLevel, int32_t iTotalCoeff, int32_t iTrailingOnes) {
  int32_t iSuffixLength = (iTotalCoeff > 10 && iTrailingOnes < 3) ? 1 : 0;
  for (int32_t i = iTrailingOnes; i < iTotalCoeff; ++i) {
    const int32_t iLevel = kpLevel[i];
    const int32_t iAbs = iLevel < 0 ? -iLevel : iLevel;
    int32_t iLevelCode = iLevel > 0 ? 2 * iLevel - 2 : -2 * iLevel - 1;
    if (i == iTrailingOnes && iTrailingOnes < 3) iLevelCode -= 2;
    int32_t iPrefix;
    int32_t iSuffixBits;
    uint32_t uiSuffix;
    if (iSuffixLength == 0 && iLevelCode >= 14 && iLevelCode < 30) {
      iPrefix = 14;
      iSuffixBits = 4;
      uiSuffix = static_cast<uint32_t>(iLevelCode - 14);
    } else if ((iLevelCode >> iSuffixLength) < 15) {
      iPrefix = iLevelCode >> iSuffixLength;
      iSuffixBits = iSuffixLength;
      uiSuffix = static_cast<uint32_t>(iLevelCode - (iPrefix << iSuffixLength));
    } else {
      const int32_t iEscape = iLevelCode - (15 << iSuffixLength);
      if (iEscape > kiMaxEscapeValue) return false;
      iPrefix = 15;
      iSuffixBits = 12;
      uiSuffix = static_cast<uint32_t>(iSuffixLength == 0 ? iEscape - 15 : iEscape);
    }
    // level_prefix zeros, its 1 and the suffix: at most 16 + 12 bits.
    pBits->Put(iPrefix + 1 + iSuffixBits, (1u << iSuffixBits) | uiSuffix);
    if (iSuffixLength == 0) iSuffixLength = 1;
    if (iSuffixLength < 6 && iAbs > (3 << (iSuffixLength - 1))) ++iSuffixLength;
  }
  return true;
}

}  // namespace

int32_t CavlcParamCal_c(int16_t* pLevels, uint8_t* pRun, int16_t* pLevel, int32_t* pTotalCoeff, int32_t iEndIdx) {
  int32_t i = iEndIdx;
  while (i >= 0 && pLevels[i] == 0) --i;
  const int32_t iHighest = i;
  int32_t iCount = 0;
  uint8_t uiRun = 0;
  for (; i >= 0; --i) {
    if (pLevels[i] != 0) {
      if (iCount > 0) pRun[iCount - 1] = uiRun;
      pLevel[iCount++] = pLevels[i];
      uiRun = 0;
    } else {
      ++uiRun;
    }
  }
  if (iCount > 0) pRun[iCount - 1] = uiRun;
  *pTotalCoeff = iCount;
  return iHighest + 1 - iCount;
}

PCavlcParamCalFunc QuelGetCavlcParamCalFunc(uint32_t uiCpuFlag) {
#if ZORVAN_HAVE_X86
  if (uiCpuFlag & CPU_SSE2) return CavlcParamCal_sse2;
#else
  (void)uiCpuFlag;
#endif
  return CavlcParamCal_c;
}

int32_t WriteBlockResidualCavlc(PCavlcParamCalFunc pfnCavlcParamCal, int16_t* pLevels, int32_t iEndIdx, bool bHasCoeffs,
                                int32_t iBlockCat, int32_t iNc, TagBitStringAux* pBs) {
  if (pBs->pBufEnd - pBs->pBufCur < kiCavlcMaxBlockBytes) return ENC_RESULT_VLC_OVERFLOW;
  const int32_t iNcClass = g_kuiEncNcMapTable[iNc < 0 ? 0 : (iNc > kiCavlcChromaDcNc ? 16 : iNc)];
  int32_t iTotalCoeff = 0;
  int32_t iTotalZeros = 0;
  int16_t iLevel[16];
  uint8_t uiRun[16];
  if (bHasCoeffs) iTotalZeros = pfnCavlcParamCal(pLevels, uiRun, iLevel, &iTotalCoeff, iEndIdx);
  if (iTotalCoeff == 0) {
    BsWriteBits(pBs, g_kuiVlcCoeffToken[iNcClass][0][0][1], g_kuiVlcCoeffToken[iNcClass][0][0][0]);
    return 0;
  }

  // Trailing ones: up to three leading levels of magnitude 1, signs first level first.
  int32_t iTrailingOnes = 0;
  uint32_t uiSigns = 0;
  while (iTrailingOnes < iTotalCoeff && iTrailingOnes < 3 &&
         (iLevel[iTrailingOnes] == 1 || iLevel[iTrailingOnes] == -1)) {
    uiSigns = (uiSigns << 1) | (iLevel[iTrailingOnes] < 0 ? 1u : 0u);
    ++iTrailingOnes;
  }

  // Everything is written into a copy of the writer so that a level out of range leaves the output
  // as it was.
  TagBitStringAux sBs = *pBs;
  BlockBits sBits(&sBs);
  const uint8_t* kpToken = g_kuiVlcCoeffToken[iNcClass][iTotalCoeff][iTrailingOnes];
  sBits.Put(kpToken[1] + iTrailingOnes, (static_cast<uint32_t>(kpToken[0]) << iTrailingOnes) | uiSigns);
  if (!WriteLevels(&sBits, iLevel, iTotalCoeff, iTrailingOnes)) {
    // The cache words stored by the copy lie inside the room checked above; they are overwritten
    // by whatever is written next.
    return ENC_RESULT_VLC_OVERFLOW;
  }

  if (iTotalCoeff < iEndIdx + 1) {
    const uint8_t* kpZeros = iBlockCat == kiCavlcChromaDcCat ? g_kuiVlcTotalZerosChromaDc[iTotalCoeff][iTotalZeros]
                                                             : g_kuiVlcTotalZeros[iTotalCoeff][iTotalZeros];
    sBits.Put(kpZeros[1], kpZeros[0]);
  }
  int32_t iZerosLeft = iTotalZeros;
  for (int32_t i = 0; i < iTotalCoeff - 1 && iZerosLeft > 0; ++i) {
    const uint8_t* kpRun = g_kuiVlcRunBefore[g_kuiZeroLeftMap[iZerosLeft]][uiRun[i]];
    sBits.Put(kpRun[1], kpRun[0]);
    iZerosLeft -= uiRun[i];
  }
  sBits.Flush();
  *pBs = sBs;
  return 0;
}

}  // namespace QuelEnc
