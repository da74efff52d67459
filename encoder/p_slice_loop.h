// Zorvan. Licensed under the BSD 2-Clause licence.
// p_slice_loop.h: the macroblock loops of P slices (plain and size-limited)
#ifndef ZORVAN_ENCODER_P_SLICE_LOOP_H
#define ZORVAN_ENCODER_P_SLICE_LOOP_H

#include <stdint.h>

#include "encoder/slice.h"

namespace QuelEnc {

struct TagQuelEncCtx;

/// Decides, codes, writes and reconstructs every macroblock of a P slice, then the pending skip run. 0 or an encoder
/// return code (ENC_RESULT_VLC_OVERFLOW when a macroblock does not fit even coarser).
int32_t QuelMdInterMbLoop(TagQuelEncCtx* pCtx, TagSlice* pSlice);
/// The same for a size-limited layer: the slice ends before the macroblock that makes it too long.
int32_t QuelMdInterMbLoopOverDynamicSlice(TagQuelEncCtx* pCtx, TagSlice* pSlice);

}  // namespace QuelEnc

#endif
