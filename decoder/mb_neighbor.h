// Zorvan. Licensed under the BSD 2-Clause licence.
// mb_neighbor.h: neighbour availability of the current macroblock, the count, intra-mode and sample
// caches filled from its neighbours, and the next macroblock of a slice
#ifndef ZORVAN_DECODER_MB_NEIGHBOR_H
#define ZORVAN_DECODER_MB_NEIGHBOR_H

#include <stdint.h>

#include "decoder/mb_cache.h"

namespace QuelDec {

struct TagQuelDecoderContext;
struct TagDqLayer;

/// Fills the intra-mode cache from the neighbours (constrained_intra_pred_flag 0 or 1).
typedef void (*PFillCacheIntraNxNFunc)(TagNeighborAvail* pNeighAvail, uint8_t* pNonZeroCount,
                                       int8_t* pIntraPredMode, TagDqLayer* pCurDqLayer);
/// Maps the neighbours to the sample-availability map (NxN) or the 3-bit set (16x16, chroma).
typedef void (*PMapNxNNeighToSampleFunc)(TagNeighborAvail* pNeighAvail, int32_t* pSampleAvail);
typedef void (*PMap16x16NeighToSampleFunc)(TagNeighborAvail* pNeighAvail, int32_t* pSampleAvail);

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
