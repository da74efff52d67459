// Zorvan. Licensed under the BSD 2-Clause licence.
// deblocking_filter.h: the encoder's in-loop deblocking driver over a layer picture or one slice
#ifndef ZORVAN_ENCODER_DEBLOCKING_FILTER_H
#define ZORVAN_ENCODER_DEBLOCKING_FILTER_H

#include <stdint.h>

#include "common/deblocking_common.h"
#include "encoder/dq_layer.h"
#include "encoder/ref_list.h"

namespace QuelEnc {

struct TagQuelEncCtx;

/// The pictures behind the list-0 reference indices of the picture being deblocked, as the
/// strength rules compare them: uiId[r] is the identity (1..) of reference index r, equal for two
/// indices that name the same picture.
struct TagDeblockRefIds {
  uint8_t uiId[MAX_REF_PIC_COUNT + 1];
  int32_t iCount;  ///< entries of uiId in use; an index at or beyond it counts as a picture of its own
};

/// Identities of pCtx's current reference list (pRefList0, iNumRef0).
void DeblockingRefIds(const TagQuelEncCtx* kpCtx, TagDeblockRefIds* pIds);

/// Deblocks the current layer's reconstruction by its disable_deblocking_filter_idc: 0 the whole
/// picture, 2 each slice on its own, 1 nothing.
void PerformDeblockingFilter(TagQuelEncCtx* pCtx);
/// Every macroblock of the layer in raster order with the first slice's offsets.
void DeblockingFilterFrameAvcbase(TagDqLayer* pCurDq, const QuelCommon::TagDeblockingFunc* kpFunc,
                                  const TagDeblockRefIds* kpIds);
/// The macroblocks of one slice with its own offsets; never across the slice's boundary.
void DeblockingFilterSliceAvcbase(TagDqLayer* pCurDq, const QuelCommon::TagDeblockingFunc* kpFunc,
                                  const TagDeblockRefIds* kpIds, TagSlice* pSlice);
/// The per-slice entry of the function table (pfnDeblockingFilterSlice), called by a slice task right after its
/// slice: DeblockingFilterSliceAvcbase with the context's kernels and reference identities (pEncCtx is the
/// TagQuelEncCtx, only read).
void DeblockingFilterSliceEntry(TagDqLayer* pCurDq, void* pEncCtx, TagSlice* pSlice);
/// Boundary strengths of macroblock kpCurMb of kpCurDq, uiBs[direction][edge][segment] as the decoder
/// computes them; bLeft / bTop: its left / top macroblock edge is filtered.
void DeblockingMbStrengths(const QuelCommon::TagDeblockingFunc* kpFunc, const TagDqLayer* kpCurDq,
                           const TagDeblockRefIds* kpIds, const TagMB* kpCurMb, bool bLeft, bool bTop,
                           uint8_t uiBs[2][4][4]);

}  // namespace QuelEnc

#endif
