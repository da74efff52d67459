// Zorvan. Licensed under the BSD 2-Clause licence.
// decode_slice.h: the slice macroblock loop (CAVLC and CABAC), neighbour set-up and cache filling
#ifndef ZORVAN_DECODER_DECODE_SLICE_H
#define ZORVAN_DECODER_DECODE_SLICE_H

#include <stdint.h>

#include "decoder/mb_cache.h"

namespace QuelDec {

struct TagQuelDecoderContext;
struct TagDqLayer;
struct TagNalUnit;


/// Per-macroblock parser of one slice type and entropy mode: parses the macroblock at the layer's
/// current address into the per-macroblock arrays; *pEosFlag becomes 1 at the end of the slice
/// data. Returns 0 or an error code ((level << 16) | info).
typedef int32_t (*PDecodeMbFunc)(TagQuelDecoderContext* pCtx, TagNalUnit* pNalCur, uint32_t* pEosFlag);

/// Fills the intra-mode cache from the neighbours (constrained_intra_pred_flag 0 or 1).
typedef void (*PFillCacheIntraNxNFunc)(TagNeighborAvail* pNeighAvail, uint8_t* pNonZeroCount,
                                       int8_t* pIntraPredMode, TagDqLayer* pCurDqLayer);
/// Maps the neighbours to the sample-availability map (NxN) or the 3-bit set (16x16, chroma).
typedef void (*PMapNxNNeighToSampleFunc)(TagNeighborAvail* pNeighAvail, int32_t* pSampleAvail);
typedef void (*PMap16x16NeighToSampleFunc)(TagNeighborAvail* pNeighAvail, int32_t* pSampleAvail);

/// Parses every macroblock of the current slice (no reconstruction) into the current layer's
/// arrays. bFirstSliceOfLayer is ignored. Returns 0 or the first macroblock error.
int32_t QuelDecodeSlice(TagQuelDecoderContext* pCtx, bool bFirstSliceOfLayer, TagNalUnit* pNalCur);
/// The per-macroblock variant for worker threads: parse, reconstruct, deblock and pad each
/// macroblock right after parsing it.
int32_t QuelDecodeAndConstructSlice(TagQuelDecoderContext* pCtx);

/// Finds the four neighbours of the layer's current macroblock and their types.
void GetNeighborAvailMbType(TagNeighborAvail* pNeighAvail, TagDqLayer* pCurDqLayer);
/// Fills the 48-entry count cache from the left and top neighbours (255 = unavailable).
void QuelFillCacheNonZeroCount(TagNeighborAvail* pNeighAvail, uint8_t* pNonZeroCount, TagDqLayer* pCurDqLayer);
void QuelFillCacheConstrain0IntraNxN(TagNeighborAvail* pNeighAvail, uint8_t* pNonZeroCount, int8_t* pIntraPredMode,
                                     TagDqLayer* pCurDqLayer);
void QuelFillCacheConstrain1IntraNxN(TagNeighborAvail* pNeighAvail, uint8_t* pNonZeroCount, int8_t* pIntraPredMode,
                                     TagDqLayer* pCurDqLayer);
void QuelMapNxNNeighToSampleNormal(TagNeighborAvail* pNeighAvail, int32_t* pSampleAvail);
void QuelMapNxNNeighToSampleConstrain1(TagNeighborAvail* pNeighAvail, int32_t* pSampleAvail);
void QuelMap16x16NeighToSampleNormal(TagNeighborAvail* pNeighAvail, int32_t* pSampleAvail);
void QuelMap16x16NeighToSampleConstrain1(TagNeighborAvail* pNeighAvail, int32_t* pSampleAvail);

/// Address of the macroblock after iMbXy in the slice's walk (raster order, or the next of the same
/// slice group); -1 when there is none.
int32_t QuelNextMbAddrInSlice(TagQuelDecoderContext* pCtx, int32_t iMbXy);

}  // namespace QuelDec

#endif
