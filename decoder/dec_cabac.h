// Zorvan. Licensed under the BSD 2-Clause licence.
// dec_cabac.h: the CABAC arithmetic decoding engine and context initialisation (H.264 9.3.1, 9.3.3.2)
#ifndef ZORVAN_DECODER_DEC_CABAC_H
#define ZORVAN_DECODER_DEC_CABAC_H

#include <stdint.h>

#include "common/bit_stream.h"

namespace QuelDec {

struct TagQuelDecoderContext;

/// Number of context variables of an 8-bit 4:2:0 frame slice (ctxIdx 0..459).
enum { kiCabacCtxCount = 460 };
/// Initialisation models: I slices, then cabac_init_idc 0, 1, 2.
enum { kiCabacModelCount = 4 };

/// Engine and syntax errors of CABAC slices.
enum : int32_t {
  ERR_CABAC_NO_DATA = 2,                 ///< not enough slice data to start the engine
  ERR_CABAC_NO_BS_TO_READ = 0x7271E,     ///< slice data exhausted while bits are still needed
  ERR_CABAC_UNEXPECTED_VALUE = 0x7271F   ///< an Exp-Golomb bypass prefix of 16 or more
};

/// One context variable: probability state index 0..63 and the most probable symbol 0/1.
struct SQuel_Cabac_Element {
  uint8_t uiState;
  uint8_t uiMPS;
};

/// The arithmetic decoder. uiOffset holds (iBitsLeft + 9) significant stream bits: the 9-bit
/// codIOffset of 9.3.1.2 followed by iBitsLeft bits already fetched but not yet used; a bin is
/// decided by comparing uiOffset with uiRange << iBitsLeft. Bytes are fetched only inside
/// [pBuffStart, pBuffEnd).
struct SQuelCabacDecEngine {
  uint64_t uiRange;    ///< codIRange, 256..510 between bins
  uint64_t uiOffset;
  int32_t iBitsLeft;   ///< never negative between successful bins
  const uint8_t* pBuffStart;  ///< first byte of the arithmetic-coded data
  const uint8_t* pBuffCurr;   ///< next byte to fetch
  const uint8_t* pBuffEnd;    ///< one past the last byte of the slice data
};

/// (m, n) of H.264 Tables 9-12 to 9-24 for ctxIdx 0..459: [ctxIdx][model][0 = m, 1 = n], model 0 =
/// I slices, 1..3 = cabac_init_idc 0..2. Contexts without values in a model (end_of_slice, 276,
/// and the P/B-only contexts in the I model) hold (0, 0).
extern const int8_t g_kiCabacInitMN[kiCabacCtxCount][kiCabacModelCount][2];
/// rangeTabLPS[pStateIdx][qCodIRangeIdx] (Table 9-44).
extern const uint8_t g_kuiCabacRangeLps[64][4];
/// Table 9-45: [pStateIdx][0 = transIdxLPS, 1 = transIdxMPS].
extern const uint8_t g_kuiStateTransTable[64][2];
/// Left shifts that bring a range value 1..255 to 256 or more (entry 0 is 0).
extern const uint8_t g_kuiRenormTable256[256];
/// Table 9-43 (frame coded): ctxIdxInc of significant_coeff_flag and last_significant_coeff_flag of
/// 8x8 blocks by scan position 0..63 (position 63 repeats 62; it never carries a flag).
extern const uint8_t g_kuiSignificantCoeffFlagOffset8x8[64];
extern const uint8_t g_kuiLastCoeffFlagOffset8x8[64];

/// The initial context variables of every model at every slice QP: [model][QP 0..51][ctxIdx],
/// built once per process (thread-safe) by the formula of 9.3.1.1.
const SQuel_Cabac_Element* QuelGetCabacInitContexts();
/// Initial state of one context for (m, n) at SliceQPY (9.3.1.1).
SQuel_Cabac_Element QuelCabacInitElement(int32_t iM, int32_t iN, int32_t iSliceQp);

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

/// Fetches more bytes below the held bits; false when the data is exhausted.
bool CabacRefill(SQuelCabacDecEngine* pEngine);
/// 9.3.3.2.1: one bin with context pCtx. Returns 0 or ERR_CABAC_NO_BS_TO_READ. Inline: it runs for
/// every context-coded bin.
inline int32_t DecodeBinCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCtx, uint32_t* pBin) {
  const uint32_t uiState = pCtx->uiState & 63;
  uint64_t uiRange = pEngine->uiRange;
  const uint32_t uiLps = g_kuiCabacRangeLps[uiState][(uiRange >> 6) & 3];
  uiRange -= uiLps;
  const uint64_t uiScaled = uiRange << pEngine->iBitsLeft;
  if (pEngine->uiOffset < uiScaled) {
    *pBin = pCtx->uiMPS;
    pCtx->uiState = g_kuiStateTransTable[uiState][1];
    if (uiRange < 256) {
      uiRange <<= 1;
      pEngine->iBitsLeft--;
    }
  } else {
    pEngine->uiOffset -= uiScaled;
    *pBin = pCtx->uiMPS ^ 1u;
    if (uiState == 0) pCtx->uiMPS ^= 1u;
    pCtx->uiState = g_kuiStateTransTable[uiState][0];
    const int32_t iShift = g_kuiRenormTable256[uiLps];
    uiRange = static_cast<uint64_t>(uiLps) << iShift;
    pEngine->iBitsLeft -= iShift;
  }
  pEngine->uiRange = uiRange;
  if (pEngine->iBitsLeft < 0 && !CabacRefill(pEngine)) return ERR_CABAC_NO_BS_TO_READ;
  return 0;
}
/// The engine's moving fields held in local variables by a loop over many bins, so that the
/// compiler keeps them in registers (stores to the context bytes could otherwise alias the engine
/// and force a reload for every bin). Take(), the bins, then Put() before any other engine call.
struct SQuelCabacLocal {
  uint64_t uiRange;
  uint64_t uiOffset;
  int32_t iBitsLeft;
  void Take(const SQuelCabacDecEngine* kpEngine) {
    uiRange = kpEngine->uiRange;
    uiOffset = kpEngine->uiOffset;
    iBitsLeft = kpEngine->iBitsLeft;
  }
  void Put(SQuelCabacDecEngine* pEngine) const {
    pEngine->uiRange = uiRange;
    pEngine->uiOffset = uiOffset;
    pEngine->iBitsLeft = iBitsLeft;
  }
  /// The bin of DecodeBinCabac; after an error (*pRet set) it decodes nothing and returns 0.
  uint32_t Bin(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCtx, int32_t* pRet) {
    if (*pRet) return 0;
    const uint32_t uiState = pCtx->uiState & 63;
    uint64_t uiR = uiRange;
    const uint32_t uiLps = g_kuiCabacRangeLps[uiState][(uiR >> 6) & 3];
    uiR -= uiLps;
    const uint64_t uiScaled = uiR << iBitsLeft;
    uint32_t uiBin;
    if (uiOffset < uiScaled) {
      uiBin = pCtx->uiMPS;
      pCtx->uiState = g_kuiStateTransTable[uiState][1];
      if (uiR < 256) {
        uiR <<= 1;
        iBitsLeft--;
      }
    } else {
      uiOffset -= uiScaled;
      uiBin = pCtx->uiMPS ^ 1u;
      if (uiState == 0) pCtx->uiMPS ^= 1u;
      pCtx->uiState = g_kuiStateTransTable[uiState][0];
      const int32_t iShift = g_kuiRenormTable256[uiLps];
      uiR = static_cast<uint64_t>(uiLps) << iShift;
      iBitsLeft -= iShift;
    }
    uiRange = uiR;
    if (iBitsLeft < 0) {
      const intptr_t kiAvail = pEngine->pBuffEnd - pEngine->pBuffCurr;
      if (kiAvail >= 8) {
        // The refill of CabacRefill, on the local fields.
        uint64_t uiWord;
        __builtin_memcpy(&uiWord, pEngine->pBuffCurr, 8);
        pEngine->pBuffCurr += 6;
        uiOffset = (uiOffset << 48) | (__builtin_bswap64(uiWord) >> 16);
        iBitsLeft += 48;
      } else {
        Put(pEngine);
        const bool kbOk = CabacRefill(pEngine);
        Take(pEngine);
        if (!kbOk) *pRet = ERR_CABAC_NO_BS_TO_READ;
      }
    }
    return uiBin;
  }
  /// The bin of DecodeBypassCabac, with the same error convention as Bin().
  uint32_t Bypass(SQuelCabacDecEngine* pEngine, int32_t* pRet) {
    if (*pRet) return 0;
    if (iBitsLeft <= 0) {
      Put(pEngine);
      const bool kbOk = CabacRefill(pEngine);
      Take(pEngine);
      if (!kbOk) {
        *pRet = ERR_CABAC_NO_BS_TO_READ;
        return 0;
      }
    }
    iBitsLeft--;
    const uint64_t uiScaled = uiRange << iBitsLeft;
    const bool kbOne = uiOffset >= uiScaled;
    if (kbOne) uiOffset -= uiScaled;
    return kbOne ? 1u : 0u;
  }
};
/// 9.3.3.2.3: one equiprobable bin.
inline int32_t DecodeBypassCabac(SQuelCabacDecEngine* pEngine, uint32_t* pBin) {
  if (pEngine->iBitsLeft <= 0 && !CabacRefill(pEngine)) {
    *pBin = 0;
    return ERR_CABAC_NO_BS_TO_READ;
  }
  pEngine->iBitsLeft--;
  const uint64_t uiScaled = pEngine->uiRange << pEngine->iBitsLeft;
  if (pEngine->uiOffset >= uiScaled) {
    pEngine->uiOffset -= uiScaled;
    *pBin = 1;
  } else {
    *pBin = 0;
  }
  return 0;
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
