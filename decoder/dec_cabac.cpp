// Zorvan. Licensed under the BSD 2-Clause licence.
// dec_cabac.cpp: CABAC context initialisation and the arithmetic decoding engine (H.264 9.3.1, 9.3.3.2)
#include "decoder/dec_cabac.h"

#include <string.h>

#include "decoder/dec_bit_reader.h"

namespace QuelDec {

namespace {

// Prepares and drives the H.264 arithmetic decoder: it derives the engine's lookup tables and the
// initial contexts, starts an engine on a byte range or at a bit reader's position, and wraps bin
// decoding in calls that report exhausted data. The decode calls copy the shared engine into a
// SQuelCabacLocal with Take, decode there, and write it back with Put before they look at errors.
// An engine must be started successfully, and the contexts filled, before context-coded bins are
// read. RestoreCabacDecEngineToBS finally hands the position back to the bit reader.
struct TagRenormTable {
  uint8_t v[256];
  constexpr TagRenormTable() : v() {
    // Starts at 1 because 0 never reaches 256 by shifting; entry 0 keeps its zero. Entry 6 becomes
    // 6, as 6 << 6 = 384.
    for (int32_t i = 1; i < 256; i++) {
      int32_t s = 0;
      while ((i << s) < 256) s++;
      v[i] = static_cast<uint8_t>(s);
    }
  }
};
// Being constexpr, it is ready before the constructor of g_ksCabacEngineTables reads it at load
// time.
constexpr TagRenormTable g_ksRenorm;

// The index order puts the contexts of one model and QP next to each other, so a slice's set can
// be copied as one block.
struct TagInitContexts {
  SQuel_Cabac_Element e[kiCabacModelCount][52][kiCabacCtxCount];
  TagInitContexts() {
    for (int32_t m = 0; m < kiCabacModelCount; m++)
      for (int32_t q = 0; q < 52; q++)
        for (int32_t c = 0; c < kiCabacCtxCount; c++)
          e[m][q][c] = QuelCabacInitElement(g_kiCabacInitMN[c][m][0], g_kiCabacInitMN[c][m][1], q);
  }
};

}  // namespace

const uint8_t g_kuiRenormTable256[256] = {
#define R8(i) g_ksRenorm.v[i], g_ksRenorm.v[i + 1], g_ksRenorm.v[i + 2], g_ksRenorm.v[i + 3], \
              g_ksRenorm.v[i + 4], g_ksRenorm.v[i + 5], g_ksRenorm.v[i + 6], g_ksRenorm.v[i + 7]
#define R32(i) R8(i), R8(i + 8), R8(i + 16), R8(i + 24)
    R32(0), R32(32), R32(64), R32(96), R32(128), R32(160), R32(192), R32(224)
#undef R32
#undef R8
};

SQuelCabacEngineTables::SQuelCabacEngineTables() : uiLps(), uiLpsShift(), uiLpsRange() {
  for (int32_t s = 0; s < 64; s++) {
    // Bin indexes the columns with uiRange >> 6, which is 4..7 for ranges 256..510, hence the 4 +
    // q; columns 0..3 stay zero.
    for (int32_t q = 0; q < 4; q++) {
      uiLps[s][4 + q] = g_kuiCabacRangeLps[s][q];
      uiLpsShift[s][4 + q] = g_ksRenorm.v[g_kuiCabacRangeLps[s][q]];
      // An LPS range of 176 has shift 1 and is stored as 352, which no longer fits in 8 bits.
      uiLpsRange[s][4 + q] = static_cast<uint16_t>(g_kuiCabacRangeLps[s][q] << uiLpsShift[s][4 + q]);
    }
  }
}

// Filled by a constructor at load, so static initialisers in other source files must not decode
// bins: their order is unspecified.
const SQuelCabacEngineTables g_ksCabacEngineTables;

SQuelCabacTail CabacRefillTail(uint64_t uiOffset, int32_t iBitsLeft, const uint8_t* kpCurr, const uint8_t* kpEnd) {
  SQuelCabacTail sTail;
  const intptr_t kiAvail = kpEnd - kpCurr;
  if (kiAvail <= 0) {
    // Past the end: zero bits stand in (the caller marks the engine exhausted).
    sTail.uiOffset = uiOffset << 48;
    // The count grows by the same 48 bits as the shift, so uiOffset still holds iBitsLeft + 9
    // bits. The zero byte count makes Refill set iExhausted.
    sTail.iBitsLeft = iBitsLeft + 48;
    sTail.iBytes = 0;
    return sTail;
  }
  // Between bins iBitsLeft drops to -7 at the lowest, so even a single byte makes it non-negative
  // again.
  const int32_t iBytes = kiAvail < 4 ? static_cast<int32_t>(kiAvail) : 4;
  uint64_t uiVal = 0;
  for (int32_t i = 0; i < iBytes; i++) uiVal = (uiVal << 8) | kpCurr[i];
  sTail.uiOffset = (uiOffset << (8 * iBytes)) | uiVal;
  sTail.iBitsLeft = iBitsLeft + 8 * iBytes;
  sTail.iBytes = iBytes;
  return sTail;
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
  // Both inputs are clamped, so the offset stays inside the table: model 3 at QP 30 starts at
  // element (3 * 52 + 30) * 460 = 85560.
  const SQuel_Cabac_Element* kpSrc = QuelGetCabacInitContexts() + (iModel * 52 + iQp) * kiCabacCtxCount;
  memcpy(pCtxArray, kpSrc, sizeof(SQuel_Cabac_Element) * kiCabacCtxCount);
}

int32_t InitCabacDecEngine(SQuelCabacDecEngine* pEngine, const uint8_t* kpStart, const uint8_t* kpEnd) {
  // The 9-bit start value needs two bytes.
  if (!kpStart || kpEnd - kpStart < 2) return ERR_CABAC_NO_DATA;
  pEngine->pBuffStart = kpStart;
  pEngine->pBuffCurr = kpStart;
  pEngine->pBuffEnd = kpEnd;
  pEngine->uiOffset = 0;
  // No stream bits are held yet, so iBitsLeft + 9 is 0. The first refill brings it to 39 from six
  // bytes, or to 7 from two.
  pEngine->iBitsLeft = -9;  // 9.3.1.2: codIOffset = read_bits(9)
  pEngine->iExhausted = 0;
  pEngine->uiRange = 510;
  SQuelCabacLocal sEng;
  sEng.Take(pEngine);
  sEng.Refill();  // at least 2 bytes: 16 bits
  sEng.Put(pEngine);
  // A codIOffset of 510 or 511 cannot start a conforming slice.
  if ((pEngine->uiOffset >> pEngine->iBitsLeft) >= 510) return ERR_CABAC_NO_DATA;
  return 0;
}

int32_t InitCabacDecEngineFromBS(SQuelCabacDecEngine* pEngine, TagBitStringAux* pBs) {
  // Rounds up to the next whole byte: bit position 13 starts the engine at byte 2.
  const int32_t iBytePos = (BsGetBitsPos(pBs) + 7) >> 3;
  const int32_t iBytes = (pBs->iBits + 7) >> 3;
  if (iBytePos < 0 || iBytePos >= iBytes) return ERR_CABAC_NO_DATA;
  return InitCabacDecEngine(pEngine, pBs->pBufStart + iBytePos, pBs->pBufStart + iBytes);
}

int32_t CabacConsumedBytes(const SQuelCabacDecEngine* pEngine) {
  const int32_t iFetched = static_cast<int32_t>(pEngine->pBuffCurr - pEngine->pBuffStart);
  const int32_t iLeft = pEngine->iBitsLeft > 0 ? pEngine->iBitsLeft : 0;
  // Only whole unused bytes are given back. After a six-byte first fetch iBitsLeft is 39, so 6 - 4
  // = 2 bytes count as consumed for the 9 bits used.
  return iFetched - (iLeft >> 3);
}

int32_t RestoreCabacDecEngineToBS(SQuelCabacDecEngine* pEngine, TagBitStringAux* pBs) {
  // Requires the engine's data to lie in the same buffer as pBs, because the two start pointers
  // are subtracted.
  const int32_t iPos = static_cast<int32_t>(pEngine->pBuffStart - pBs->pBufStart) + CabacConsumedBytes(pEngine);
  // Rounding to a byte can pass iBits when the data ends inside a byte; BsSeekBits would refuse
  // that, so the position is capped.
  return BsSeekBits(pBs, iPos * 8 > pBs->iBits ? pBs->iBits : iPos * 8);
}

int32_t DecodeTerminateCabac(SQuelCabacDecEngine* pEngine, uint32_t* pBin) {
  SQuelCabacLocal sEng;
  sEng.Take(pEngine);
  *pBin = sEng.Terminate();
  sEng.Put(pEngine);
  return sEng.Failed() ? ERR_CABAC_NO_BS_TO_READ : 0;
}

int32_t DecodeUnaryBinCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCtx, int32_t iCtxStep,
                            uint32_t uiMaxCount, uint32_t* pCount) {
  *pCount = 0;
  if (uiMaxCount == 0) return 0;
  SQuelCabacLocal sEng;
  sEng.Take(pEngine);
  uint32_t uiCount = 0;
  if (sEng.Bin(pCtx)) {
    pCtx += iCtxStep;
    // The count is tested before the next bin is decoded, so nothing is read beyond uiMaxCount.
    // Bins 1, 1, 0 give 2; with a maximum of 2 the 0 is left unread.
    do {
      uiCount++;
    } while (uiCount < uiMaxCount && sEng.Bin(pCtx));
  }
  sEng.Put(pEngine);
  if (sEng.Failed()) return ERR_CABAC_NO_BS_TO_READ;
  *pCount = uiCount;
  return 0;
}

// With iK 0, bins 1, 1, 0 add 1 + 2 and raise the order to 2; suffix bits 01 then make the value
// 4.
int32_t DecodeExpBypassCabac(SQuelCabacDecEngine* pEngine, int32_t iK, uint32_t* pValue) {
  SQuelCabacLocal sEng;
  sEng.Take(pEngine);
  uint32_t uiValue = 0;
  const bool kbOk = sEng.ExpGolomb(iK, &uiValue);
  sEng.Put(pEngine);
  *pValue = 0;
  // Exhaustion is tested first, since a long prefix may itself stem from decoding after the data
  // ran out.
  if (sEng.Failed()) return ERR_CABAC_NO_BS_TO_READ;
  if (!kbOk) return ERR_CABAC_UNEXPECTED_VALUE;
  *pValue = uiValue;
  return 0;
}

// Context changes made in pCtx remain even when an error is returned and the value is 0.
int32_t DecodeUEGLevelCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCtx, uint32_t* pValue) {
  SQuelCabacLocal sEng;
  sEng.Take(pEngine);
  uint32_t uiValue = 0;
  const int32_t iRet = CabacLevelMinus1(&sEng, pCtx, &uiValue);
  sEng.Put(pEngine);
  *pValue = 0;
  if (sEng.Failed()) return ERR_CABAC_NO_BS_TO_READ;
  if (iRet) return iRet;
  *pValue = uiValue;
  return 0;
}

// A first bin of 0 means a zero difference, and no sign bin is read. Otherwise the sign comes
// last, after any suffix.
int32_t DecodeUEGMvCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCtx, int32_t iCtxInc0,
                         int32_t* pValue) {
  SQuelCabacLocal sEng;
  sEng.Take(pEngine);
  int32_t iValue = 0;
  const int32_t iRet = CabacMvd(&sEng, pCtx, iCtxInc0, &iValue);
  sEng.Put(pEngine);
  *pValue = 0;
  if (sEng.Failed()) return ERR_CABAC_NO_BS_TO_READ;
  if (iRet) return iRet;
  *pValue = iValue;
  return 0;
}

}  // namespace QuelDec
