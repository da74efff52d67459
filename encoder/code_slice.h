// Zorvan. Licensed under the BSD 2-Clause licence.
// code_slice.h: one slice from header to slice end (the framing around the macroblock loop)
#ifndef ZORVAN_ENCODER_CODE_SLICE_H
#define ZORVAN_ENCODER_CODE_SLICE_H

#include <stdint.h>

#include "encoder/slice.h"

namespace QuelEnc {

struct TagQuelEncCtx;

/// Codes slice pSlice of the current layer as a NAL unit of type iNalType (1, 5 or 20; the caller
/// opens and closes the NAL unit): fills and writes the slice header with pSlice->pSliceBsWriter,
/// runs the macroblock loop of the slice type and slicing mode and, when it succeeds, writes the
/// slice end. Returns the loop's code, or ENC_RESULT_VLC_OVERFLOW (64) when the writer has no room
/// for the header.
int32_t QuelCodeOneSlice(TagQuelEncCtx* pCtx, TagSlice* pSlice, int32_t iNalType);

}  // namespace QuelEnc

#endif
