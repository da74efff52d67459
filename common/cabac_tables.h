// Zorvan. Licensed under the BSD 2-Clause licence.
// cabac_tables.h: the CABAC tables both codecs use (initialisation (m, n), LPS ranges, state transitions) and the
// initial state of a context (H.264 9.3.1.1)
#ifndef ZORVAN_COMMON_CABAC_TABLES_H
#define ZORVAN_COMMON_CABAC_TABLES_H

#include <stdint.h>

namespace QuelCommon {

/// Number of context variables of an 8-bit 4:2:0 frame slice (ctxIdx 0..459).
enum { kiCabacCtxCount = 460 };
/// Initialisation models: I slices, then cabac_init_idc 0, 1, 2.
enum { kiCabacModelCount = 4 };

/// (m, n) of H.264 Tables 9-12 to 9-24 for ctxIdx 0..459: [ctxIdx][model][0 = m, 1 = n], model 0 =
/// I slices, 1..3 = cabac_init_idc 0..2. Contexts without values in a model (end_of_slice, 276,
/// and the P/B-only contexts in the I model) hold (0, 0).
extern const int8_t g_kiCabacInitMN[kiCabacCtxCount][kiCabacModelCount][2];
/// rangeTabLPS[pStateIdx][qCodIRangeIdx] (Table 9-44).
extern const uint8_t g_kuiCabacRangeLps[64][4];
/// Table 9-45: [pStateIdx][0 = transIdxLPS, 1 = transIdxMPS].
extern const uint8_t g_kuiStateTransTable[64][2];

/// One context variable: probability state index 0..63 and the most probable symbol 0/1.
struct SQuel_Cabac_Element {
  uint8_t uiState;
  uint8_t uiMPS;
};

/// Initial state of one context for (m, n) at SliceQPY (clipped to 0..51), 9.3.1.1.
inline SQuel_Cabac_Element QuelCabacInitElement(int32_t iM, int32_t iN, int32_t iSliceQp) {
  const int32_t iQp = iSliceQp < 0 ? 0 : (iSliceQp > 51 ? 51 : iSliceQp);
  // The right shift of a negative product is arithmetic (floor), as the standard's >> is.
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

}  // namespace QuelCommon

#endif
