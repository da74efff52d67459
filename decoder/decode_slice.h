// Zorvan. Licensed under the BSD 2-Clause licence.
// decode_slice.h: the slice macroblock loop (CAVLC and CABAC)
#ifndef ZORVAN_DECODER_DECODE_SLICE_H
#define ZORVAN_DECODER_DECODE_SLICE_H

#include <stdint.h>

#include "common/status.h"

namespace QuelDec {

struct TagQuelDecoderContext;
struct TagNalUnit;


/// Per-macroblock parser of one slice type and entropy mode: parses the macroblock at the layer's
/// current address into the per-macroblock arrays; *pEosFlag becomes 1 at the end of the slice
/// data. Returns 0 or an error code ((level << 16) | info).
typedef int32_t (*PDecodeMbFunc)(TagQuelDecoderContext* pCtx, TagNalUnit* pNalCur, uint32_t* pEosFlag);

/// Parses every macroblock of the current slice (no reconstruction) into the current layer's
/// arrays. bFirstSliceOfLayer is ignored. Returns 0 or the first macroblock error.
QuelCommon::QuelStatus QuelDecodeSlice(TagQuelDecoderContext* pCtx, bool bFirstSliceOfLayer, TagNalUnit* pNalCur);
/// The variant that reconstructs each macroblock row right after parsing it (and, for worker threads,
/// filters and pads the rows above it), reading pNalCur's slice data, or without it the layer's
/// reader. Returns 0, the first macroblock parse error, or ERR_MB_CONSTRUCTION /
/// ERR_MB_RECON_OVERFLOW when a macroblock cannot be reconstructed.
QuelCommon::QuelStatus QuelDecodeAndConstructSlice(TagQuelDecoderContext* pCtx, TagNalUnit* pNalCur = nullptr);

}  // namespace QuelDec

#endif
