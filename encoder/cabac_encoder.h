// Zorvan. Licensed under the BSD 2-Clause licence.
// cabac_encoder.h: the CABAC arithmetic coder of the encoder (H.264 9.3.4.2 to 9.3.4.6) on a 64-bit low register
// with deferred renormalisation and carries resolved in the output, and the initial context tables
#ifndef ZORVAN_ENCODER_CABAC_ENCODER_H
#define ZORVAN_ENCODER_CABAC_ENCODER_H

#include <stdint.h>

#include "common/cabac_tables.h"
#include "encoder/slice.h"

namespace QuelEnc {

struct TagQuelEncCtx;

/// Leading zeros of a 5-bit value, counted in a 6-bit field: the shift that brings an LPS range r (6..255) to
/// 256 or more is g_kiClz5Table[r >> 3].
extern const int8_t g_kiClz5Table[32];

/// The initial context variables of every model (0: I slices, k + 1: cabac_init_idc k) at every QP 0..51, each
/// (pStateIdx << 1) | valMPS: [model][QP][ctxIdx]. Built once per process (thread-safe).
const uint8_t* QuelCabacInitTable();
/// Builds the initial context table when the encoder context is created, so that no slice waits for it.
void QuelCabacInit(TagQuelEncCtx* pCtx);
/// Copies the 460 initial contexts of the model (I slice: 0, else cabac_init_idc + 1) at iSliceQp (clipped to
/// 0..51) into pCabac.
void QuelCabacContextInit(TagCabacCtx* pCabac, int32_t eSliceType, int32_t iCabacInitIdc, int32_t iSliceQp);

/// Starts the coder on [pStart, pEnd): low 0 with 9 valid bits, range 510, nothing pending.
void QuelCabacEncodeInit(TagCabacCtx* pCabac, uint8_t* pStart, uint8_t* pEnd);
/// Applies iPendingShift when the register would pass 63 bits: writes it out 48 bits at a time after resolving
/// a carry into the bytes already written.
void QuelCabacEncodeUpdateLowNontrivial_(TagCabacCtx* pCabac);
/// A decision whose bin is not the context's most probable symbol.
void QuelCabacEncodeDecisionLps_(TagCabacCtx* pCabac, int32_t iCtx);
/// The terminate bin (end_of_slice_flag); a 1 also does the standard's flushing steps (9.3.4.5).
void QuelCabacEncodeTerminate(TagCabacCtx* pCabac, uint32_t uiBin);
/// The k-th order Exp-Golomb suffix of uiValue in bypass bins (9.3.2.3).
void QuelCabacEncodeUeBypass(TagCabacCtx* pCabac, int32_t iK, uint32_t uiValue);
/// end_of_slice_flag 1 and the flush: the cursor then points after the last byte of the slice data, whose last
/// bit 1 is the rbsp_stop_one_bit.
void QuelCabacEncodeFlush(TagCabacCtx* pCabac);
/// Output cursor.
inline uint8_t* QuelCabacEncodeGetPtr(const TagCabacCtx* kpCabac) {
  return kpCabac->pBufCur;
}
/// Bits of output so far: written bytes plus the register's pending bits and shifts (9 of which are the coder's
/// window, not output).
inline int32_t QuelCabacEncodeBitsPos(const TagCabacCtx* kpCabac) {
  return static_cast<int32_t>(kpCabac->pBufCur - kpCabac->pBufStart) * 8 + kpCabac->iLowBits + kpCabac->iPendingShift -
         9;
}

/// Applies the pending renormalisation shifts to the low register.
inline void QuelCabacEncodeApplyShift(TagCabacCtx* pCabac) {
  const int32_t n = pCabac->iPendingShift;
  if (pCabac->iLowBits + n <= 63) {
    pCabac->uiLowReg <<= n;
    pCabac->iLowBits += n;
    pCabac->iPendingShift = 0;
  } else {
    QuelCabacEncodeUpdateLowNontrivial_(pCabac);
  }
}

/// 9.3.4.2: one bin with context iCtx; the most probable symbol stays inline.
inline void QuelCabacEncodeDecision(TagCabacCtx* pCabac, int32_t iCtx, uint32_t uiBin) {
  const uint32_t uiState = pCabac->uiCtxState[iCtx];
  if (uiBin != (uiState & 1u)) {
    QuelCabacEncodeDecisionLps_(pCabac, iCtx);
    return;
  }
  const uint32_t uiP = uiState >> 1;
  pCabac->uiRangeReg -= QuelCommon::g_kuiCabacRangeLps[uiP][(pCabac->uiRangeReg >> 6) & 3];
  pCabac->uiCtxState[iCtx] = static_cast<uint8_t>((QuelCommon::g_kuiStateTransTable[uiP][1] << 1) | (uiState & 1u));
  if (pCabac->uiRangeReg < 256) {
    pCabac->uiRangeReg <<= 1;
    ++pCabac->iPendingShift;
  }
}

/// 9.3.4.4: one equiprobable bin.
inline void QuelCabacEncodeBypass(TagCabacCtx* pCabac, uint32_t uiBin) {
  ++pCabac->iPendingShift;
  QuelCabacEncodeApplyShift(pCabac);
  if (uiBin) pCabac->uiLowReg += pCabac->uiRangeReg;
}

}  // namespace QuelEnc

#endif
