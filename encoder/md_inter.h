// Zorvan. Licensed under the BSD 2-Clause licence.
// md_inter.h: the inter mode decision of a P macroblock (neighbour caches, P-skip test, 16x16 and finer partition
// searches, the intra trial, sub-sample refinement, inter coding, the skip double check)
#ifndef ZORVAN_ENCODER_MD_INTER_H
#define ZORVAN_ENCODER_MD_INTER_H

#include <stdint.h>

#include "encoder/md.h"
#include "encoder/slice.h"

namespace QuelEnc {

struct TagQuelEncCtx;
struct TagQuelFuncPointerList;
struct TagQuelSvcCodingParam;
struct TagDqLayer;

/// Per layer picture: the inter decision entries of the function table (pfnInterMbMd).
void QuelInitInterMdForLayer(TagQuelFuncPointerList* pFuncList, const TagQuelSvcCodingParam* kpParam,
                             EQuelSliceType eSliceType);
/// After each macroblock with background detection: the picture's background QP of the macroblock (the reference's
/// when a P macroblock without residual is predicted from the co-located block, else its own QP).
void QuelMdUpdateBGDInfo(TagDqLayer* pCurLayer, TagMB* pCurMb, const bool kbCollocatedPredFlag,
                         const int32_t kiRefPictureType);
/// Per macroblock, after QuelMdIntraInit: the motion caches of the neighbours, the co-located reference type, the
/// motion-vector window, the cleared 16x16 vector.
void QuelMdInterInit(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMB* pCurMb, TagMbCache* pMbCache);
/// Decision and coding of one P macroblock: skip (reconstructed), intra (reconstructed), or inter with its
/// prediction in the reconstruction and its residual in pCoeffLevel, to be added after the syntax is written.
void QuelMdInterMb(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagSlice* pSlice, TagMB* pCurMb, TagMbCache* pMbCache);
/// The same for the top spatial layer of a scalable stream: every search of the macroblock starts from the vector of
/// the layer below (pRefLayer) under it, scaled to this layer, beside the usual candidates.
void QuelMdInterMbEnhancelayer(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagSlice* pSlice, TagMB* pCurMb,
                               TagMbCache* pMbCache);
/// That vector, in quarter samples of this layer; zero without a layer below or when its macroblock is intra.
TagMV QuelBaseLayerMv(const TagDqLayer* kpLayer, const TagMB* kpCurMb);
/// The P-skip test with the skip prediction in pSkipMb; true when skip is acceptable (motion set to the skip vector).
bool QuelMdPSkipEnc(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMB* pCurMb, TagMbCache* pMbCache);
/// Motion searches of the partitions; each returns the summed final cost and leaves the vectors in the records.
int32_t QuelMdP16x16(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMB* pCurMb, TagMbCache* pMbCache);
int32_t QuelMdP16x8(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMbCache* pMbCache);
int32_t QuelMdP8x16(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMbCache* pMbCache);
int32_t QuelMdP8x8(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMbCache* pMbCache);
/// The partition hint of four 8x8 SADs (quadrants in raster order): 15 when they are alike, else one bit per
/// quadrant above the mean (8 top-left, 4 top-right, 2 bottom-left, 1 bottom-right).
int32_t MdInterAnalysisVaaInfo_c(const int32_t* kpSad8x8);
/// A skip decided by the screen, background or neighbour tests: type skip, the skip prediction as reconstruction.
void DecidedSkip(TagQuelEncCtx* pCtx, TagMB* pCurMb, TagMbCache* pMbCache);
/// The luma and chroma predictions of pMemPredMb copied into the reconstruction.
void CopyPredictionToRecon(const TagDqLayer* kpLayer, TagMbCache* pMbCache);
/// Medium and high complexity: 8x8 only when it beats iCost16x16, then 16x8 and 8x16 when not dearer.
void QuelMdInterFinePartition(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMB* pCurMb, TagMbCache* pMbCache,
                              int32_t iCost16x16);
/// The four 8x8 SADs of the macroblock against the co-located reference block (the partition hint's input).
void QuelMdColocatedSad8x8(const TagQuelEncCtx* kpCtx, const TagMbCache* kpMbCache, int32_t* pSad8x8);
/// Sub-sample refinement of the chosen partitions: vectors, the writer's predictions, luma and chroma predictions
/// in pMemPredMb (luma pitch 16, Cb at 256 and Cr at 320 pitch 8).
void QuelMdInterMbRefinement(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMB* pCurMb, TagMbCache* pMbCache);
/// After the decision and the syntax of an inter macroblock: its residual added to the prediction in place.
void QuelMdInterReconstruct(TagQuelEncCtx* pCtx, TagMB* pCurMb, TagMbCache* pMbCache);
/// Per-picture records read by the next picture: type, skip SAD and 16x16 vector of the macroblock.
void QuelMdInterSaveSadAndRefMbType(TagQuelEncCtx* pCtx, TagMB* pCurMb, const TagQuelMD* kpMd);

}  // namespace QuelEnc

#endif
