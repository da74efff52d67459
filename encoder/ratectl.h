// Zorvan. Licensed under the BSD 2-Clause licence.
// ratectl.h: rate control: the function-table hooks by mode and the fixed-QP (rate control off) hooks
#ifndef ZORVAN_ENCODER_RATECTL_H
#define ZORVAN_ENCODER_RATECTL_H

#include <stdint.h>

#include "encoder/mb_cache.h"
#include "encoder/slice.h"

namespace QuelEnc {

struct TagQuelEncCtx;

/// Installs the rate-control entries of the function table for iRCMode. The bit-rate modes are not
/// built yet: every mode codes at the layer's fixed QP (the entries of rate control off).
void QuelRcInitFuncPointers(TagQuelEncCtx* pCtx, int32_t iRCMode);
/// Picture QP = the layer's iDLayerQp, cascaded by temporal id when there are temporal layers, clamped to 0..51.
void QuelRcPictureInitDisable(TagQuelEncCtx* pCtx, int64_t iTimeStamp);
/// The macroblock's luma QP = the picture QP; chroma QP through the chroma QP table.
void QuelRcMbInitDisable(TagQuelEncCtx* pCtx, TagMB* pCurMb, TagSlice* pSlice);
/// Nothing to learn with rate control off.
void QuelRcMbInfoUpdateDisable(TagQuelEncCtx* pCtx, TagMB* pCurMb, int32_t iCostLuma, TagSlice* pSlice);
void QuelRcPictureInfoUpdateDisable(TagQuelEncCtx* pCtx, int32_t iLayerSize);

}  // namespace QuelEnc

#endif
