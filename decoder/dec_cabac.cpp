// Zorvan. Licensed under the BSD 2-Clause licence.
// dec_cabac.cpp: CABAC context initialisation and the arithmetic decoding engine (H.264 9.3.1, 9.3.3.2)
#include "decoder/dec_cabac.h"

#include <string.h>

#include "decoder/dec_bit_reader.h"

namespace QuelDec {

namespace {

struct TagRenormTable {
  uint8_t v[256];
  constexpr TagRenormTable() : v() {
    for (int32_t i = 1; i < 256; i++) {
      int32_t s = 0;
      while ((i << s) < 256) s++;
      v[i] = static_cast<uint8_t>(s);
    }
  }
};
constexpr TagRenormTable g_ksRenorm;

struct TagInitContexts {
  SQuel_Cabac_Element e[kiCabacModelCount][52][kiCabacCtxCount];
  TagInitContexts() {
    for (int32_t m = 0; m < kiCabacModelCount; m++)
      for (int32_t q = 0; q < 52; q++)
        for (int32_t c = 0; c < kiCabacCtxCount; c++)
          e[m][q][c] = QuelCabacInitElement(g_kiCabacInitMN[c][m][0], g_kiCabacInitMN[c][m][1], q);
  }
};

// Fetches up to four more bytes below the held bits; false when none is left.
// Away from the end of the data six bytes come in one big-endian load (the engine holds at most
// 9 + 7 bits before a refill, so 48 more stay inside 64 bits).
inline bool Refill(SQuelCabacDecEngine* pEngine) {
  const intptr_t iAvail = pEngine->pBuffEnd - pEngine->pBuffCurr;
  if (iAvail >= 8) {
    uint64_t uiWord;
    memcpy(&uiWord, pEngine->pBuffCurr, 8);
    uiWord = __builtin_bswap64(uiWord) >> 16;
    pEngine->pBuffCurr += 6;
    pEngine->uiOffset = (pEngine->uiOffset << 48) | uiWord;
    pEngine->iBitsLeft += 48;
    return true;
  }
  if (iAvail <= 0) return false;
  const int32_t iBytes = iAvail < 4 ? static_cast<int32_t>(iAvail) : 4;
  uint64_t uiVal = 0;
  for (int32_t i = 0; i < iBytes; i++) uiVal = (uiVal << 8) | pEngine->pBuffCurr[i];
  pEngine->pBuffCurr += iBytes;
  pEngine->uiOffset = (pEngine->uiOffset << (8 * iBytes)) | uiVal;
  pEngine->iBitsLeft += 8 * iBytes;
  return true;
}

}  // namespace

const uint8_t g_kuiRenormTable256[256] = {
#define R8(i) g_ksRenorm.v[i], g_ksRenorm.v[i + 1], g_ksRenorm.v[i + 2], g_ksRenorm.v[i + 3], \
              g_ksRenorm.v[i + 4], g_ksRenorm.v[i + 5], g_ksRenorm.v[i + 6], g_ksRenorm.v[i + 7]
#define R32(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24)
    R32(0), R32(32), R32(64), R32(96), R32(128), R32(160), R32(192), R32(224)
#undef R32
#undef R8
};

SQuel_Cabac_Element QuelCabacInitElement(int32_t iM, int32_t iN, int32_t iSliceQp) {
  const int32_t iQp = iSliceQp < 0 ? 0 : (iSliceQp > 51 ? 51 : iSliceQp);
  // 9.3.1.1: the right shift of a negative product is arithmetic (floor), as the standard's >> is.
  int32_t iPre = ((iM * iQp) >> 4) + iN;
  iPre = iPre < 1 ? 1 : (iPre > 126 ? 126 : iPre);
  SQuel_Cabac_Element sElem;
  if (iPre <= 63) {
    sElem.uiState = static_cast<uint8_t>(63 - iPre);
    sElem.uiMPS = 0;
  } else {
    sElem.uiState = static_cast<uint8_t>(iPre - 64);
    sElem.uiMPS = 1;
  }
  return sElem;
}

const SQuel_Cabac_Element* QuelGetCabacInitContexts() {
  static const TagInitContexts s_kInit;
  return &s_kInit.e[0][0][0];
}

void QuelCabacContextInitArray(SQuel_Cabac_Element* pCtxArray, int32_t eSliceType, int32_t iCabacInitIdc,
                               int32_t iSliceQp) {
  int32_t iModel = 0;
  if (eSliceType == 0 || eSliceType == 1) iModel = 1 + (iCabacInitIdc < 0 ? 0 : (iCabacInitIdc > 2 ? 2 : iCabacInitIdc));
  const int32_t iQp = iSliceQp < 0 ? 0 : (iSliceQp > 51 ? 51 : iSliceQp);
  const SQuel_Cabac_Element* kpSrc = QuelGetCabacInitContexts() + (iModel * 52 + iQp) * kiCabacCtxCount;
  memcpy(pCtxArray, kpSrc, sizeof(SQuel_Cabac_Element) * kiCabacCtxCount);
}

int32_t InitCabacDecEngine(SQuelCabacDecEngine* pEngine, const uint8_t* kpStart, const uint8_t* kpEnd) {
  if (!kpStart || kpEnd - kpStart < 2) return ERR_CABAC_NO_DATA;
  pEngine->pBuffStart = kpStart;
  pEngine->pBuffCurr = kpStart;
  pEngine->pBuffEnd = kpEnd;
  pEngine->uiOffset = 0;
  pEngine->iBitsLeft = -9;  // 9.3.1.2: codIOffset = read_bits(9)
  pEngine->uiRange = 510;
  Refill(pEngine);
  // A codIOffset of 510 or 511 cannot start a conforming slice.
  if ((pEngine->uiOffset >> pEngine->iBitsLeft) >= 510) return ERR_CABAC_NO_DATA;
  return 0;
}

int32_t InitCabacDecEngineFromBS(SQuelCabacDecEngine* pEngine, TagBitStringAux* pBs) {
  const int32_t iBytePos = (BsGetBitsPos(pBs) + 7) >> 3;
  const int32_t iBytes = (pBs->iBits + 7) >> 3;
  if (iBytePos < 0 || iBytePos >= iBytes) return ERR_CABAC_NO_DATA;
  return InitCabacDecEngine(pEngine, pBs->pBufStart + iBytePos, pBs->pBufStart + iBytes);
}

int32_t CabacConsumedBytes(const SQuelCabacDecEngine* pEngine) {
  const int32_t iFetched = static_cast<int32_t>(pEngine->pBuffCurr - pEngine->pBuffStart);
  const int32_t iLeft = pEngine->iBitsLeft > 0 ? pEngine->iBitsLeft : 0;
  return iFetched - (iLeft >> 3);
}

int32_t RestoreCabacDecEngineToBS(SQuelCabacDecEngine* pEngine, TagBitStringAux* pBs) {
  const int32_t iPos = static_cast<int32_t>(pEngine->pBuffStart - pBs->pBufStart) + CabacConsumedBytes(pEngine);
  return BsSeekBits(pBs, iPos * 8 > pBs->iBits ? pBs->iBits : iPos * 8);
}

bool CabacRefill(SQuelCabacDecEngine* pEngine) { return Refill(pEngine); }

int32_t DecodeTerminateCabac(SQuelCabacDecEngine* pEngine, uint32_t* pBin) {
  pEngine->uiRange -= 2;
  const uint64_t uiScaled = pEngine->uiRange << pEngine->iBitsLeft;
  if (pEngine->uiOffset >= uiScaled) {
    *pBin = 1;
    return 0;
  }
  *pBin = 0;
  if (pEngine->uiRange < 256) {
    const int32_t iShift = g_kuiRenormTable256[pEngine->uiRange];
    pEngine->uiRange <<= iShift;
    pEngine->iBitsLeft -= iShift;
    if (pEngine->iBitsLeft < 0 && !Refill(pEngine)) return ERR_CABAC_NO_BS_TO_READ;
  }
  return 0;
}

int32_t DecodeUnaryBinCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCtx, int32_t iCtxStep,
                            uint32_t uiMaxCount, uint32_t* pCount) {
  uint32_t uiBin = 0;
  *pCount = 0;
  if (uiMaxCount == 0) return 0;
  int32_t iRet = DecodeBinCabac(pEngine, pCtx, &uiBin);
  if (iRet) return iRet;
  pCtx += iCtxStep;
  while (uiBin) {
    ++*pCount;
    if (*pCount >= uiMaxCount) break;
    iRet = DecodeBinCabac(pEngine, pCtx, &uiBin);
    if (iRet) return iRet;
  }
  return 0;
}

int32_t DecodeExpBypassCabac(SQuelCabacDecEngine* pEngine, int32_t iK, uint32_t* pValue) {
  uint32_t uiValue = 0;
  uint32_t uiBin = 1;
  int32_t iPrefix = 0;
  *pValue = 0;
  // 9.3.2.3: unary prefix of 2^k steps, then k suffix bits.
  while (true) {
    int32_t iRet = DecodeBypassCabac(pEngine, &uiBin);
    if (iRet) return iRet;
    if (!uiBin) break;
    uiValue += 1u << iK;
    iK++;
    if (++iPrefix >= 16) return ERR_CABAC_UNEXPECTED_VALUE;
  }
  uint32_t uiSuffix = 0;
  while (iK-- > 0) {
    int32_t iRet = DecodeBypassCabac(pEngine, &uiBin);
    if (iRet) return iRet;
    uiSuffix = (uiSuffix << 1) | uiBin;
  }
  *pValue = uiValue + uiSuffix;
  return 0;
}

int32_t DecodeUEGLevelCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCtx, uint32_t* pValue) {
  uint32_t uiCount = 0;
  *pValue = 0;
  // Bins 1..13 of the TU prefix (cMax 14; bin 0 was 1).
  int32_t iRet = DecodeUnaryBinCabac(pEngine, pCtx, 0, 13, &uiCount);
  if (iRet) return iRet;
  if (uiCount < 13) {
    *pValue = 1 + uiCount;
    return 0;
  }
  uint32_t uiSuffix = 0;
  iRet = DecodeExpBypassCabac(pEngine, 0, &uiSuffix);
  if (iRet) return iRet;
  *pValue = 14 + uiSuffix;
  return 0;
}

int32_t DecodeUEGMvCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCtx, int32_t iCtxInc0,
                         int32_t* pValue) {
  static const uint8_t kuiInc[9] = {0, 3, 4, 5, 6, 6, 6, 6, 6};
  uint32_t uiBin = 0;
  *pValue = 0;
  int32_t iRet = DecodeBinCabac(pEngine, pCtx + iCtxInc0, &uiBin);
  if (iRet || !uiBin) return iRet;
  // TU prefix with cMax 9 (9.3.2.3, uCoff = 9), then the UEG3 suffix and the sign.
  uint32_t uiPrefix = 1;
  while (uiPrefix < 9) {
    iRet = DecodeBinCabac(pEngine, pCtx + kuiInc[uiPrefix], &uiBin);
    if (iRet) return iRet;
    if (!uiBin) break;
    uiPrefix++;
  }
  uint32_t uiAbs = uiPrefix;
  if (uiPrefix == 9) {
    uint32_t uiSuffix = 0;
    iRet = DecodeExpBypassCabac(pEngine, 3, &uiSuffix);
    if (iRet) return iRet;
    uiAbs += uiSuffix;
  }
  iRet = DecodeBypassCabac(pEngine, &uiBin);
  if (iRet) return iRet;
  *pValue = uiBin ? -static_cast<int32_t>(uiAbs) : static_cast<int32_t>(uiAbs);
  return 0;
}

}  // namespace QuelDec
