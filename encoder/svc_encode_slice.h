// Zorvan. Licensed under the BSD 2-Clause licence.
// svc_encode_slice.h: the per-slice macroblock loops (plain and size-limited), the entropy-coder stash that undoes a
// macroblock, and the slice end syntax
#ifndef ZORVAN_ENCODER_SVC_ENCODE_SLICE_H
#define ZORVAN_ENCODER_SVC_ENCODE_SLICE_H

#include <stdint.h>

#include "encoder/dq_layer.h"
#include "encoder/slice.h"

namespace QuelEnc {

struct TagQuelEncCtx;
struct TagQuelFuncPointerList;

/// What a size-limited loop saves before a macroblock so that it can undo it.
struct TagDynamicSlicingStack {
  int32_t iStartPos;        ///< bit position at which the slice's macroblock data began
  int32_t iCurrentPos;      ///< bit position after the current macroblock
  uint8_t* pBsStackBufPtr;  ///< saved writer state
  uint32_t uiBsStackCurBits;
  int32_t iBsStackLeftBits;
  TagCabacCtx sStoredCabac;  ///< saved CABAC coder
  uint8_t* pRestoreBuffer;   ///< the partition's CABAC restore buffer, or null
  uint8_t uiLastMbQp;
  int32_t iMbSkipRunStack;
};

/// A slice coder: (context, slice) -> 0 or an encoder return code.
typedef int32_t (*PQuelSliceCodingFunc)(TagQuelEncCtx* pCtx, TagSlice* pSlice);
/// Index 2 x (I slice) + (size-limited layer): P, P size-limited, I, I size-limited.
extern const PQuelSliceCodingFunc g_pQuelSliceCoding[4];

/// The plain I-slice loop.
int32_t QuelISliceMdEnc(TagQuelEncCtx* pCtx, TagSlice* pSlice);
/// The size-limited I-slice loop: the slice ends before the macroblock that takes it past the size limit.
int32_t QuelISliceMdEncDynamic(TagQuelEncCtx* pCtx, TagSlice* pSlice);
/// The P loops are not built yet: ENC_RESULT_UNSUPPORTED.
int32_t QuelCodePSlice(TagQuelEncCtx* pCtx, TagSlice* pSlice);
int32_t QuelCodePOverDynamicSlice(TagQuelEncCtx* pCtx, TagSlice* pSlice);

/// True when the slice must end before pCurMb (its data so far is above the size limit - 100 bytes);
/// the next slice then starts at pCurMb.
bool DynSlcJudgeSliceBoundaryStepBack(TagQuelEncCtx* pCtx, TagSlice* pSlice, SlicepEncCtx_s* pSliceCtx, TagMB* pCurMb,
                                      TagDynamicSlicingStack* pDss);

void StashMBStatusCavlc(TagDynamicSlicingStack* pDss, TagSlice* pSlice, int32_t iMbSkipRun);
int32_t StashPopMBStatusCavlc(TagDynamicSlicingStack* pDss, TagSlice* pSlice);
/// Bit position of the slice's CAVLC output.
int32_t GetBsPosCavlc(TagSlice* pSlice);
/// Installs the stash, writer and bit-position entries for the entropy mode (CAVLC only so far).
void InitCoeffFunc(TagQuelFuncPointerList* pFuncList, int32_t iEntropyCodingModeFlag);

/// Slice end: CAVLC writes rbsp_slice_trailing_bits and leaves the writer empty and byte-aligned.
void QuelWriteSliceEndSyn(TagSlice* pSlice, bool bEntropyCodingModeFlag);
/// Re-coding after an output overflow: luma QP + 2 and the matching chroma QP.
void UpdateQpForOverflow(TagMB* pCurMb, int8_t iChromaQpIndexOffset);

}  // namespace QuelEnc

#endif
