// Zorvan. Licensed under the BSD 2-Clause licence.
// md_intra.h: intra mode decision: 16x16 luma, 4x4 luma (full and fast searches) and chroma, with the per-layer
// choice of costs
#ifndef ZORVAN_ENCODER_MD_INTRA_H
#define ZORVAN_ENCODER_MD_INTRA_H

#include <stdint.h>

#include "common/intra_pred.h"
#include "encoder/mb_cache.h"
#include "encoder/slice.h"

namespace QuelEnc {

struct TagQuelEncCtx;
struct TagQuelMD;
struct TagDqLayer;
struct TagQuelFuncPointerList;
struct TagQuelSvcCodingParam;

/// Per-layer configuration of the intra decision: the fine-partition entry, the decision costs (SAD on the
/// low-complexity camera path and for screen content in P slices at low complexity, else SATD) and the
/// three-mode entries. A three-mode entry the processor does not accelerate takes its portable form, so that the
/// decisions never depend on the processor.
void QuelInitIntraMdForLayer(TagQuelFuncPointerList* pFuncList, const TagQuelSvcCodingParam* kpParam,
                             EQuelSliceType eSliceType);

/// Per macroblock, before any decision: the picture pointers of the cache, a cleared coded-block pattern, the
/// intra neighbour caches, and the 16x16 prediction buffers.
void QuelMdIntraInit(TagQuelEncCtx* pCtx, TagMB* pCurMb, TagMbCache* pMbCache, int32_t iFirstMbXY);
/// The intra decision, coding and reconstruction of a macroblock of an I slice (lambda in pMd->iLambda).
void QuelMdIntraMb(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMB* pCurMb, TagMbCache* pMbCache);
/// Intra as the alternative of an inter macroblock: true when the 16x16 cost beats pMd->iCostLuma, and the
/// macroblock is then decided, coded and reconstructed as intra; otherwise nothing changes.
bool QuelMdFirstIntraMode(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMB* pCurMb, TagMbCache* pMbCache);
/// What follows the 16x16 decision: the fine partition, the luma coding, the chroma decision and coding.
void QuelMdIntraSecondaryModesEnc(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMB* pCurMb, TagMbCache* pMbCache);

/// Best 16x16 cost + lambda x mode bits; leaves the winner's prediction in pBestPredI16x16Blk and its predictor
/// index in uiLumaI16x16Mode.
int32_t QuelMdI16x16(const TagQuelFuncPointerList* kpFuncList, const TagDqLayer* kpLayer, TagMbCache* pMbCache,
                     int32_t iLambda);
/// Full and fast 4x4 searches: each block is coded and reconstructed once chosen; the search stops once the
/// running total reaches pMd->iCostLuma. Returns the total (+ 24 lambda when complete).
int32_t QuelMdI4x4(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMB* pCurMb, TagMbCache* pMbCache);
int32_t QuelMdI4x4Fast(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMB* pCurMb, TagMbCache* pMbCache);
/// Best chroma cost; leaves the winner's prediction (Cb 64 then Cr 64) in pBestPredIntraChroma and its index in
/// uiChmaI8x8Mode.
int32_t QuelMdIntraChroma(const TagQuelFuncPointerList* kpFuncList, const TagDqLayer* kpLayer, TagMbCache* pMbCache,
                          int32_t iLambda);

/// Fine partitions (pfnIntraFineMd): the full 4x4 search, or the fast one on textured macroblocks only.
void QuelMdIntraFinePartition(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMB* pCurMb, TagMbCache* pMbCache);
void QuelMdIntraFinePartitionVaa(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMB* pCurMb, TagMbCache* pMbCache);

/// Predicted 4x4 mode of the block at cache position iIdx: the decoder's rule (min(left, top), or 2 when either
/// is unavailable).
using QuelCommon::PredIntra4x4Mode;
/// Texture of a 16x16 source block: sum of the squared 4x4 block means minus (sum of means)^2 / 16.
int32_t AnalysisVaaInfoIntra_c(const uint8_t* pSrc, int32_t iStride);
/// True when the macroblock at pSrc is textured enough for the fast 4x4 search (texture above 149).
bool MdIntraAnalysisVaaInfo(TagQuelEncCtx* pCtx, const uint8_t* pSrc);

}  // namespace QuelEnc

#endif
