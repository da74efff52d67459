// Zorvan. Licensed under the BSD 2-Clause licence.
// deblocking_filter.h: the encoder's in-loop deblocking driver over a layer picture or one slice
#ifndef ZORVAN_ENCODER_DEBLOCKING_FILTER_H
#define ZORVAN_ENCODER_DEBLOCKING_FILTER_H

#include <stdint.h>

#include "common/deblocking_common.h"
#include "encoder/dq_layer.h"

namespace QuelEnc {

struct TagQuelEncCtx;

/// One deblocking pass over the reconstruction of a layer.
struct TagDeblockingFilter {
  uint8_t* pCsData[3];          ///< Y, U, V of the current macroblock
  int32_t iCsStride[3];         ///< luma and chroma line sizes
  int16_t iMbStride;            ///< picture width in macroblocks
  int8_t iSliceAlphaC0Offset;   ///< FilterOffsetA (slice_alpha_c0_offset_div2 x 2)
  int8_t iSliceBetaOffset;      ///< FilterOffsetB
  uint8_t uiLumaQP;             ///< QPs of the current edge
  uint8_t uiChromaQP;
  uint8_t uiFilterIdc;          ///< 1: edges only inside the slice (disable_deblocking_filter_idc 2)
};

/// Deblocks the current layer's reconstruction by its disable_deblocking_filter_idc: 0 the whole
/// picture, 2 each slice on its own, 1 nothing.
void PerformDeblockingFilter(TagQuelEncCtx* pCtx);
/// Every macroblock of the layer in raster order with the first slice's offsets.
void DeblockingFilterFrameAvcbase(TagDqLayer* pCurDq, const QuelCommon::TagDeblockingFunc* kpFunc);
/// The macroblocks of one slice with its own offsets; never across the slice's boundary.
void DeblockingFilterSliceAvcbase(TagDqLayer* pCurDq, const QuelCommon::TagDeblockingFunc* kpFunc, TagSlice* pSlice);
/// One macroblock: its left and top edges (where they are filtered) and inner edges.
void DeblockingMbAvcbase(const QuelCommon::TagDeblockingFunc* kpFunc, const TagDqLayer* kpCurDq, TagMB* pCurMb,
                         TagDeblockingFilter* pFilter);
/// Boundary strengths of an inter macroblock, pBs[direction][edge][segment], with the common strength kernel
/// (one reference picture per picture) and 4 against an intra neighbour; bLeft / bTop: the edge is filtered.
void DeblockingBSCalc_c(const QuelCommon::TagDeblockingFunc* kpFunc, const TagDqLayer* kpCurDq, TagMB* pCurMb,
                        uint8_t pBs[2][4][4], bool bLeft, bool bTop);

}  // namespace QuelEnc

#endif
