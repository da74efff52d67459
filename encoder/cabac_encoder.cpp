// Zorvan. Licensed under the BSD 2-Clause licence.
// cabac_encoder.cpp: the CABAC arithmetic coder of the encoder (H.264 9.3.4.2 to 9.3.4.6) on a 64-bit low register
// with deferred renormalisation and carries resolved in the output, and the initial context tables
#include "encoder/cabac_encoder.h"

#include <string.h>

namespace QuelEnc {

using QuelCommon::g_kuiCabacRangeLps;
using QuelCommon::g_kuiStateTransTable;
using QuelCommon::kiCabacCtxCount;
using QuelCommon::kiCabacModelCount;

const int8_t g_kiClz5Table[32] = {6, 5, 4, 4, 3, 3, 3, 3, 2, 2, 2, 2, 2, 2, 2, 2,
                                  1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

namespace {

struct TagCabacInitTable {
  uint8_t uiState[kiCabacModelCount][52][kiCabacCtxCount];
  TagCabacInitTable() {
    for (int32_t m = 0; m < kiCabacModelCount; ++m)
      for (int32_t q = 0; q < 52; ++q)
        for (int32_t c = 0; c < kiCabacCtxCount; ++c) {
          const QuelCommon::SQuel_Cabac_Element e = QuelCommon::QuelCabacInitElement(
              QuelCommon::g_kiCabacInitMN[c][m][0], QuelCommon::g_kiCabacInitMN[c][m][1], q);
          uiState[m][q][c] = static_cast<uint8_t>((e.uiState << 1) | e.uiMPS);
        }
  }
};

// Adds the carry out of the register to the bytes already written: the last byte and, while they wrap
// from 255 to 0, the ones before it.
void PropagateCarry(TagCabacCtx* pCabac) {
  uint8_t* p = pCabac->pBufCur;
  while (p > pCabac->pBufStart) {
    --p;
    if (++*p != 0) break;
  }
}

// Writes the register's bits 62..15 (iLowBits 63) as six bytes and keeps the low 15.
void WriteSixBytes(TagCabacCtx* pCabac) {
  if (pCabac->uiLowReg >> 63) PropagateCarry(pCabac);
  if (pCabac->pBufEnd - pCabac->pBufCur >= 6) {
    const uint64_t v = pCabac->uiLowReg >> 15;
    uint8_t* p = pCabac->pBufCur;
    p[0] = static_cast<uint8_t>(v >> 40);
    p[1] = static_cast<uint8_t>(v >> 32);
    p[2] = static_cast<uint8_t>(v >> 24);
    p[3] = static_cast<uint8_t>(v >> 16);
    p[4] = static_cast<uint8_t>(v >> 8);
    p[5] = static_cast<uint8_t>(v);
    pCabac->pBufCur += 6;
  } else {
    pCabac->bOverflow = true;
  }
  pCabac->uiLowReg &= 0x7FFFu;
  pCabac->iLowBits = 15;
}

}  // namespace

const uint8_t* QuelCabacInitTable() {
  static const TagCabacInitTable s_kTable;
  return &s_kTable.uiState[0][0][0];
}

void QuelCabacInit(TagQuelEncCtx* /*pCtx*/) {
  (void)QuelCabacInitTable();
}

void QuelCabacContextInit(TagCabacCtx* pCabac, int32_t eSliceType, int32_t iCabacInitIdc, int32_t iSliceQp) {
  int32_t iModel = 0;
  if (eSliceType != I_SLICE) iModel = 1 + (iCabacInitIdc < 0 ? 0 : (iCabacInitIdc > 2 ? 2 : iCabacInitIdc));
  const int32_t iQp = iSliceQp < 0 ? 0 : (iSliceQp > 51 ? 51 : iSliceQp);
  memcpy(pCabac->uiCtxState, QuelCabacInitTable() + (iModel * 52 + iQp) * kiCabacCtxCount, kiCabacCtxCount);
}

void QuelCabacEncodeInit(TagCabacCtx* pCabac, uint8_t* pStart, uint8_t* pEnd) {
  pCabac->uiLowReg = 0;
  pCabac->iLowBits = 9;
  pCabac->iPendingShift = 0;
  pCabac->uiRangeReg = 510;
  pCabac->bOverflow = false;
  pCabac->iMbsWritten = 0;
  pCabac->iLastDQp = 0;
  pCabac->pBufStart = pStart;
  pCabac->pBufCur = pStart;
  pCabac->pBufEnd = pEnd;
}

void QuelCabacEncodeUpdateLowNontrivial_(TagCabacCtx* pCabac) {
  int32_t n = pCabac->iPendingShift;
  pCabac->iPendingShift = 0;
  while (pCabac->iLowBits + n > 63) {
    const int32_t s = 63 - pCabac->iLowBits;
    pCabac->uiLowReg <<= s;  // the register holds iLowBits bits and the carry bit: at most 64 after the shift
    n -= s;
    WriteSixBytes(pCabac);
  }
  pCabac->uiLowReg <<= n;
  pCabac->iLowBits += n;
}

void QuelCabacEncodeDecisionLps_(TagCabacCtx* pCabac, int32_t iCtx) {
  const uint32_t uiState = pCabac->uiCtxState[iCtx];
  const uint32_t uiP = uiState >> 1;
  const uint32_t uiMps = uiState & 1u;
  const uint32_t r = g_kuiCabacRangeLps[uiP][(pCabac->uiRangeReg >> 6) & 3];
  pCabac->uiCtxState[iCtx] =
      static_cast<uint8_t>((g_kuiStateTransTable[uiP][0] << 1) | (uiP == 0 ? uiMps ^ 1u : uiMps));
  QuelCabacEncodeApplyShift(pCabac);
  pCabac->uiLowReg += pCabac->uiRangeReg - r;
  const int32_t s = g_kiClz5Table[r >> 3];
  pCabac->uiRangeReg = r << s;
  pCabac->iPendingShift = s;
}

void QuelCabacEncodeTerminate(TagCabacCtx* pCabac, uint32_t uiBin) {
  pCabac->uiRangeReg -= 2;
  if (!uiBin) {
    if (pCabac->uiRangeReg < 256) {
      pCabac->uiRangeReg <<= 1;
      ++pCabac->iPendingShift;
    }
    return;
  }
  QuelCabacEncodeApplyShift(pCabac);
  pCabac->uiLowReg += pCabac->uiRangeReg;
  // 9.3.4.5: codIRange 2 renormalised by seven shifts; the last bit put is the rbsp_stop_one_bit.
  pCabac->iPendingShift = 7;
  QuelCabacEncodeApplyShift(pCabac);
  pCabac->uiRangeReg = 256;
  pCabac->uiLowReg |= 0x80u;
}

void QuelCabacEncodeUeBypass(TagCabacCtx* pCabac, int32_t iK, uint32_t uiValue) {
  while (iK < 31 && uiValue >= (1u << iK)) {
    QuelCabacEncodeBypass(pCabac, 1);
    uiValue -= 1u << iK;
    ++iK;
  }
  QuelCabacEncodeBypass(pCabac, 0);
  while (iK-- > 0) QuelCabacEncodeBypass(pCabac, (uiValue >> iK) & 1u);
}

void QuelCabacEncodeFlush(TagCabacCtx* pCabac) {
  QuelCabacEncodeTerminate(pCabac, 1);
  // Bits iLowBits - 1 down to 7 remain to be written, padded with zero bits to a byte boundary.
  if ((pCabac->uiLowReg >> pCabac->iLowBits) & 1u) PropagateCarry(pCabac);
  const int32_t iBits = pCabac->iLowBits - 7;
  const int32_t iBytes = (iBits + 7) >> 3;
  const uint64_t uiMask = (uint64_t(1) << iBits) - 1u;
  const uint64_t v = ((pCabac->uiLowReg >> 7) & uiMask) << (iBytes * 8 - iBits);
  if (pCabac->pBufEnd - pCabac->pBufCur >= iBytes) {
    for (int32_t i = 0; i < iBytes; ++i) pCabac->pBufCur[i] = static_cast<uint8_t>(v >> (8 * (iBytes - 1 - i)));
    pCabac->pBufCur += iBytes;
  } else {
    pCabac->bOverflow = true;
  }
  pCabac->uiLowReg = 0;
  pCabac->iLowBits = 9;
}

}  // namespace QuelEnc
