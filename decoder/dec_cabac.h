// Zorvan. Licensed under the BSD 2-Clause licence.
// dec_cabac.h: the CABAC arithmetic decoding engine and context initialisation (H.264 9.3.1, 9.3.3.2)
#ifndef ZORVAN_DECODER_DEC_CABAC_H
#define ZORVAN_DECODER_DEC_CABAC_H

#include <stdint.h>

#include "common/bit_stream.h"
#include "common/cabac_tables.h"

namespace QuelDec {

struct TagQuelDecoderContext;
struct SQuelCabacDecEngine;

/// Forces inlining of the engine's bin functions: a call that is not inlined would take the
/// address of the caller's local engine and so keep it in memory for the whole caller.
#define ZORVAN_CABAC_INLINE __attribute__((always_inline)) inline

using QuelCommon::kiCabacCtxCount;
using QuelCommon::kiCabacModelCount;

/// Engine and syntax errors of CABAC slices.
enum : int32_t {
  ERR_CABAC_NO_DATA = 2,                 ///< not enough slice data to start the engine
  ERR_CABAC_NO_BS_TO_READ = 0x7271E,     ///< slice data exhausted while bits are still needed
  ERR_CABAC_UNEXPECTED_VALUE = 0x7271F   ///< an Exp-Golomb bypass prefix of 16 or more
};

using QuelCommon::g_kiCabacInitMN;
using QuelCommon::g_kuiCabacRangeLps;
using QuelCommon::g_kuiStateTransTable;
using QuelCommon::QuelCabacInitElement;
using QuelCommon::SQuel_Cabac_Element;

/// Left shifts that bring a range value 1..255 to 256 or more (entry 0 is 0).
extern const uint8_t g_kuiRenormTable256[256];
/// Table 9-43 (frame coded): ctxIdxInc of significant_coeff_flag and last_significant_coeff_flag of
/// 8x8 blocks by scan position 0..63 (position 63 repeats 62; it never carries a flag).
extern const uint8_t g_kuiSignificantCoeffFlagOffset8x8[64];
extern const uint8_t g_kuiLastCoeffFlagOffset8x8[64];

/// The initial context variables of every model at every slice QP: [model][QP 0..51][ctxIdx],
/// built once per process (thread-safe) by the formula of 9.3.1.1.
const SQuel_Cabac_Element* QuelGetCabacInitContexts();
/// Copies the 460 initial contexts of (I model for an I slice (eSliceType not 0 or 1), else model
/// cabac_init_idc + 1) at iSliceQp (clipped to 0..51) into pCtxArray.
void QuelCabacContextInitArray(SQuel_Cabac_Element* pCtxArray, int32_t eSliceType, int32_t iCabacInitIdc,
                               int32_t iSliceQp);
/// The same into the decoder context's context array.
void QuelCabacContextInit(TagQuelDecoderContext* pCtx, int32_t eSliceType, int32_t iCabacInitIdc, int32_t iSliceQp);

/// Starts the engine on [kpStart, kpEnd): needs at least 2 bytes. Returns 0 or ERR_CABAC_NO_DATA.
int32_t InitCabacDecEngine(SQuelCabacDecEngine* pEngine, const uint8_t* kpStart, const uint8_t* kpEnd);
/// Starts the engine at the bit reader's position, first rounded up to a byte boundary
/// (cabac_alignment_one_bit). Returns 0 or ERR_CABAC_NO_DATA.
int32_t InitCabacDecEngineFromBS(SQuelCabacDecEngine* pEngine, TagBitStringAux* pBs);
/// Byte offset, from the engine start, of the first byte not read by the arithmetic decoder
/// (after a terminate bin of value 1 this is where pcm samples or the next data start).
int32_t CabacConsumedBytes(const SQuelCabacDecEngine* pEngine);
/// Gives the position after the bits the engine has read back to the bit reader (rounded up to
/// a byte). Returns 0 or the reader's error.
int32_t RestoreCabacDecEngineToBS(SQuelCabacDecEngine* pEngine, TagBitStringAux* pBs);

/// The arithmetic decoder. uiOffset holds (iBitsLeft + 9) significant stream bits: the 9-bit
/// codIOffset of 9.3.1.2 followed by iBitsLeft bits already fetched but not yet used; a bin is
/// decided by comparing uiOffset with uiRange << iBitsLeft. Bytes are fetched only inside
/// [pBuffStart, pBuffEnd). Once a bin needs bits beyond pBuffEnd, zero bits stand in for them and
/// iExhausted stays 1: every later bin reports ERR_CABAC_NO_BS_TO_READ.
struct SQuelCabacDecEngine {
  uint64_t uiRange;    ///< codIRange, 256..510 between bins
  uint64_t uiOffset;
  int32_t iBitsLeft;   ///< never negative between bins
  int32_t iExhausted;  ///< 1 once the data ran out
  const uint8_t* pBuffStart;  ///< first byte of the arithmetic-coded data
  const uint8_t* pBuffCurr;   ///< next byte to fetch
  const uint8_t* pBuffEnd;    ///< one past the last byte of the slice data
};

/// Tables of the engine derived from the standard's (built once when the library loads).
struct SQuelCabacEngineTables {
  /// g_kuiCabacRangeLps by [pStateIdx][codIRange >> 6] (columns 4..7; codIRange is 256..510).
  uint8_t uiLps[64][8];
  /// The left shift that renormalises each of those entries, and the renormalised value (codIRange
  /// after an LPS).
  uint8_t uiLpsShift[64][8];
  uint16_t uiLpsRange[64][8];
  SQuelCabacEngineTables();
};
extern const SQuelCabacEngineTables g_ksCabacEngineTables;

/// What a refill near the end of the data gives back: the new offset and bit count and the
/// number of bytes taken (0 when none was left).
struct SQuelCabacTail {
  uint64_t uiOffset;
  int32_t iBitsLeft;
  int32_t iBytes;
};
/// Fetches up to four bytes of [kpCurr, kpEnd) below uiOffset (the refill of the last bytes).
SQuelCabacTail CabacRefillTail(uint64_t uiOffset, int32_t iBitsLeft, const uint8_t* kpCurr, const uint8_t* kpEnd);

/// The engine held in local variables by code that decodes many bins, so that the compiler keeps
/// it in registers (stores to the context bytes could otherwise alias the engine and force a
/// reload for every bin): Take(), the bins, then Put() before any other engine call. A bin that
/// runs out of data sets iExhausted and decodes on zero bits, so loops need no check per bin;
/// callers test Failed() before they use what they decoded.
struct SQuelCabacLocal {
  uint64_t uiRange;
  uint64_t uiOffset;
  int32_t iBitsLeft;
  int32_t iExhausted;
  const uint8_t* pCurr;
  const uint8_t* pEnd;

  ZORVAN_CABAC_INLINE void Take(const SQuelCabacDecEngine* kpEngine) {
    uiRange = kpEngine->uiRange;
    uiOffset = kpEngine->uiOffset;
    iBitsLeft = kpEngine->iBitsLeft;
    iExhausted = kpEngine->iExhausted;
    pCurr = kpEngine->pBuffCurr;
    pEnd = kpEngine->pBuffEnd;
  }
  ZORVAN_CABAC_INLINE void Put(SQuelCabacDecEngine* pEngine) const {
    pEngine->uiRange = uiRange;
    pEngine->uiOffset = uiOffset;
    pEngine->iBitsLeft = iBitsLeft;
    pEngine->iExhausted = iExhausted;
    pEngine->pBuffCurr = pCurr;
  }
  ZORVAN_CABAC_INLINE bool Failed() const { return iExhausted != 0; }

  /// Brings iBitsLeft back to 0 or more (called when it went negative, or is 0 before a bypass
  /// bin). Away from the end of the data six bytes come in one big-endian load: the engine holds
  /// at most 9 + 7 bits before a refill, so 48 more stay inside 64 bits.
  ZORVAN_CABAC_INLINE void Refill() {
    if (pEnd - pCurr >= 8) {
      uint64_t uiWord;
      __builtin_memcpy(&uiWord, pCurr, 8);
      pCurr += 6;
      uiOffset = (uiOffset << 48) | (__builtin_bswap64(uiWord) >> 16);
      iBitsLeft += 48;
      return;
    }
    const SQuelCabacTail kTail = CabacRefillTail(uiOffset, iBitsLeft, pCurr, pEnd);
    uiOffset = kTail.uiOffset;
    iBitsLeft = kTail.iBitsLeft;
    pCurr += kTail.iBytes;
    if (kTail.iBytes == 0) iExhausted = 1;
  }

  /// 9.3.3.2.1: one bin with context pCtx. The MPS/LPS choice is a branch: when it is predicted
  /// well (runs of the most probable symbol, the common case) the next bin starts before this
  /// comparison is resolved, which a select-based form does not allow (measured slower here).
  ZORVAN_CABAC_INLINE uint32_t Bin(SQuel_Cabac_Element* pCtx) {
    const uint32_t uiState = pCtx->uiState & 63u;
    // codIRange stays in 256..510 (it starts at 510 and every renormalisation brings it back
    // there), so its bits 8..6 are 4 + qCodIRangeIdx, a column 4..7 of the tables.
    const uint32_t uiQ = static_cast<uint32_t>(uiRange >> 6);
    const uint64_t uiRMps = uiRange - g_ksCabacEngineTables.uiLps[uiState][uiQ];
    const uint64_t uiScaled = uiRMps << iBitsLeft;
    uint32_t uiBin;
    if (uiOffset < uiScaled) {
      uiBin = pCtx->uiMPS;
      pCtx->uiState = g_kuiStateTransTable[uiState][1];
      const uint32_t uiShift = uiRMps < 256 ? 1u : 0u;
      uiRange = uiRMps << uiShift;
      iBitsLeft -= static_cast<int32_t>(uiShift);
    } else {
      uiOffset -= uiScaled;
      uiBin = pCtx->uiMPS ^ 1u;
      if (uiState == 0) pCtx->uiMPS ^= 1u;
      pCtx->uiState = g_kuiStateTransTable[uiState][0];
      uiRange = g_ksCabacEngineTables.uiLpsRange[uiState][uiQ];
      iBitsLeft -= g_ksCabacEngineTables.uiLpsShift[uiState][uiQ];
    }
    if (iBitsLeft < 0) Refill();
    return uiBin;
  }
  /// 9.3.3.2.3: one equiprobable bin.
  ZORVAN_CABAC_INLINE uint32_t Bypass() {
    if (iBitsLeft <= 0) Refill();
    iBitsLeft--;
    const uint64_t uiScaled = uiRange << iBitsLeft;
    const uint32_t uiOne = uiOffset >= uiScaled ? 1u : 0u;
    uiOffset -= uiOne ? uiScaled : 0;
    return uiOne;
  }
  /// iCount (0..16) bypass bins, the first one the most significant bit of the result.
  ZORVAN_CABAC_INLINE uint32_t BypassBits(int32_t iCount) {
    uint32_t uiValue = 0;
    for (int32_t i = 0; i < iCount; i++) uiValue = (uiValue << 1) | Bypass();
    return uiValue;
  }
  /// 9.3.2.3: a k-th order Exp-Golomb suffix. False when its prefix reaches 16 ones (no 8-bit
  /// stream codes such a value); *pValue is then 0.
  ZORVAN_CABAC_INLINE bool ExpGolomb(int32_t iK, uint32_t* pValue) {
    uint32_t uiValue = 0;
    int32_t iPrefix = 0;
    while (Bypass()) {
      uiValue += 1u << iK;
      iK++;
      if (++iPrefix >= 16) {
        *pValue = 0;
        return false;
      }
    }
    *pValue = uiValue + BypassBits(iK);
    return true;
  }
  /// 9.3.3.2.2: the terminate bin.
  ZORVAN_CABAC_INLINE uint32_t Terminate() {
    uiRange -= 2;
    const uint64_t uiScaled = uiRange << iBitsLeft;
    if (uiOffset >= uiScaled) return 1;
    if (uiRange < 256) {
      uiRange <<= 1;  // codIRange is 254 or 255 here: one bit
      iBitsLeft--;
      if (iBitsLeft < 0) Refill();
    }
    return 0;
  }
};

/// coeff_abs_level_minus1 after its bin 0 was 1: bins 1..13 with pCtx, then the UEG0 suffix.
/// Returns 0 or ERR_CABAC_UNEXPECTED_VALUE (running out of data shows in pEng->Failed()).
ZORVAN_CABAC_INLINE int32_t CabacLevelMinus1(SQuelCabacLocal* pEng, SQuel_Cabac_Element* pCtx, uint32_t* pValue) {
  // Bins 1..13 of the TU prefix (cMax 14; bin 0 was 1), then the UEG0 suffix.
  uint32_t uiCount = 1;
  SQuel_Cabac_Element sCtx = *pCtx;  // one context for all these bins: kept in a register
  while (uiCount < 14 && pEng->Bin(&sCtx)) uiCount++;
  *pCtx = sCtx;
  if (uiCount < 14) {
    *pValue = uiCount;
    return 0;
  }
  uint32_t uiSuffix = 0;
  if (!pEng->ExpGolomb(0, &uiSuffix)) {
    *pValue = 0;
    return ERR_CABAC_UNEXPECTED_VALUE;
  }
  *pValue = 14 + uiSuffix;
  return 0;
}
/// One mvd component (UEG3, signed, uCoff 9) on pCtx at ctxIdxOffset 40 or 47 with bin-0
/// increment iCtxInc0. Returns 0 or ERR_CABAC_UNEXPECTED_VALUE.
ZORVAN_CABAC_INLINE int32_t CabacMvd(SQuelCabacLocal* pEng, SQuel_Cabac_Element* pCtx, int32_t iCtxInc0, int32_t* pValue) {
  *pValue = 0;
  if (!pEng->Bin(pCtx + iCtxInc0)) return 0;
  // TU prefix with cMax 9 (9.3.2.3, uCoff = 9): bins 1, 2, 3 at increments 3, 4, 5, the rest at 6;
  // then the UEG3 suffix and the sign.
  uint32_t uiAbs = 1;
  if (pEng->Bin(pCtx + 3)) {
    uiAbs = 2;
    if (pEng->Bin(pCtx + 4)) {
      uiAbs = 3;
      if (pEng->Bin(pCtx + 5)) {
        uiAbs = 4;
        SQuel_Cabac_Element sCtx6 = pCtx[6];  // bins 4.. share one context: kept in a register
        while (uiAbs < 9 && pEng->Bin(&sCtx6)) uiAbs++;
        pCtx[6] = sCtx6;
      }
    }
  }
  if (uiAbs == 9) {
    uint32_t uiSuffix = 0;
    if (!pEng->ExpGolomb(3, &uiSuffix)) return ERR_CABAC_UNEXPECTED_VALUE;
    uiAbs += uiSuffix;
  }
  *pValue = pEng->Bypass() ? -static_cast<int32_t>(uiAbs) : static_cast<int32_t>(uiAbs);
  return 0;
}


/// 9.3.3.2.1: one bin with context pCtx. Returns 0 or ERR_CABAC_NO_BS_TO_READ. Inline: it runs for
/// every context-coded bin.
inline int32_t DecodeBinCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCtx, uint32_t* pBin) {
  SQuelCabacLocal sEng;
  sEng.Take(pEngine);
  *pBin = sEng.Bin(pCtx);
  sEng.Put(pEngine);
  return sEng.Failed() ? ERR_CABAC_NO_BS_TO_READ : 0;
}
/// 9.3.3.2.3: one equiprobable bin.
inline int32_t DecodeBypassCabac(SQuelCabacDecEngine* pEngine, uint32_t* pBin) {
  SQuelCabacLocal sEng;
  sEng.Take(pEngine);
  const uint32_t uiBin = sEng.Bypass();
  sEng.Put(pEngine);
  *pBin = sEng.Failed() ? 0 : uiBin;
  return sEng.Failed() ? ERR_CABAC_NO_BS_TO_READ : 0;
}
/// 9.3.3.2.2: the terminate bin (end_of_slice_flag, the I_PCM bin of mb_type).
int32_t DecodeTerminateCabac(SQuelCabacDecEngine* pEngine, uint32_t* pBin);
/// Unary bins: the first with pCtx, every following one with pCtx + iCtxStep; *pCount is the
/// number of 1 bins before the first 0, at most uiMaxCount (then no closing 0 is read).
int32_t DecodeUnaryBinCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCtx, int32_t iCtxStep,
                            uint32_t uiMaxCount, uint32_t* pCount);
/// k-th order Exp-Golomb suffix in bypass bins (9.3.2.3). ERR_CABAC_UNEXPECTED_VALUE when the
/// prefix reaches 16.
int32_t DecodeExpBypassCabac(SQuelCabacDecEngine* pEngine, int32_t iK, uint32_t* pValue);
/// coeff_abs_level_minus1 after its bin 0 was 1: the value (>= 1) from bins 1..13 with pCtx and
/// the UEG0 suffix.
int32_t DecodeUEGLevelCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCtx, uint32_t* pValue);
/// One mvd component (UEG3, signed, uCoff 9): pCtx points at ctxIdxOffset 40 or 47, iCtxInc0 is
/// the increment of bin 0 (0..2).
int32_t DecodeUEGMvCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCtx, int32_t iCtxInc0,
                         int32_t* pValue);

}  // namespace QuelDec

#endif
