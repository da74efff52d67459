// Zorvan. Licensed under the BSD 2-Clause licence.
// encode_mb.h: transform, quantisation and reconstruction of a macroblock: intra 16x16 and 4x4 luma, chroma,
// inter luma and the P-skip tests
#ifndef ZORVAN_ENCODER_ENCODE_MB_H
#define ZORVAN_ENCODER_ENCODE_MB_H

#include <stdint.h>

#include "encoder/mb_cache.h"
#include "encoder/transform_quant.h"

namespace QuelEnc {

struct TagQuelEncCtx;
struct TagDqLayer;
struct TagQuelFuncPointerList;
struct TagSlice;

/// Residual transform of a 16x16 luma block (prediction pitch 16) into pCoeffs in 8x8-quadrant block order.
void QuelDctMb(int16_t* pCoeffs, const uint8_t* pSrc, int32_t iSrcStride, const uint8_t* pPred,
               PDctFunc pfnDctFourT4);

/// Codes and reconstructs intra 16x16 luma against pMbCache->pBestPredI16x16Blk: levels into pDct (AC at
/// 16k, DC at 256), the 16 luma counts (AC only) into pCurMb->pNonZeroCount, the luma bits of uiCbp (0 or 15),
/// the reconstruction into pDecMb[0].
void QuelEncRecI16x16Y(TagQuelEncCtx* pCtx, TagMB* pCurMb, TagMbCache* pMbCache);
/// Codes and reconstructs 4x4 block iBlock (8x8-quadrant order) against pMbCache->pBestPredI4x4Blk4: levels
/// at 16 x iBlock in pDct, its count, the coded-block-pattern bit of its quadrant, the reconstruction.
void QuelEncRecI4x4Y(TagQuelEncCtx* pCtx, TagMB* pCurMb, TagMbCache* pMbCache, int32_t iBlock);
/// Quantises one chroma plane (iPlane 1 Cb, 2 Cr) whose transform is at pCoeffs (64 values): DC levels at 400
/// (Cb) or 404 (Cr) of pDct, AC levels at 272 or 336, counts, chroma bits of uiCbp; pCoeffs is left
/// dequantised for the reconstruction. Inter planes of coefficient cost 6 or less are dropped (DC kept).
void QuelEncRecUV(const TagQuelFuncPointerList* pFuncList, TagMB* pCurMb, TagMbCache* pMbCache, int16_t* pCoeffs,
                  int32_t iPlane);
/// Intra chroma: for Cb then Cr, transform against pBestPredIntraChroma, QuelEncRecUV and reconstruction into
/// pDecMb[1] / pDecMb[2].
void QuelIMbChromaEncode(TagQuelEncCtx* pCtx, TagMB* pCurMb, TagMbCache* pMbCache);
/// Inter luma after QuelDctMb: quantisation, the sparse-residual drops, counts, luma bits of uiCbp; the kept
/// quadrants of pCoeffLevel are dequantised for the reconstruction after the syntax is written.
void QuelEncInterY(const TagQuelFuncPointerList* pFuncList, TagMB* pCurMb, TagMbCache* pMbCache);
/// Inter luma of the slice's macroblock: transform of source - the prediction at pMemPredMb (pitch 16) into
/// pCoeffLevel, then QuelEncInterY.
void QuelInterMbEncode(TagQuelEncCtx* pCtx, TagSlice* pSlice, TagMB* pCurMb);
/// Inter chroma: transforms of source - prediction (Cb at pMemPredMb + 256, Cr at + 320, pitch 8) into values 256
/// and 320 of pCoeffLevel, then QuelEncRecUV for Cb and Cr (reconstructed after the syntax is written).
void QuelPMbChromaEncode(TagQuelEncCtx* pCtx, TagSlice* pSlice, TagMB* pCurMb);
/// True when the luma residual in pCoeffLevel (transform of source - skip prediction) may be dropped.
bool QuelTryPYskip(TagQuelEncCtx* pCtx, TagMB* pCurMb, TagMbCache* pMbCache);
/// True when the chroma residual of plane iPlane (1 Cb at 256, 2 Cr at 320 of pCoeffLevel) may be dropped.
bool QuelTryPUVskip(TagQuelEncCtx* pCtx, TagMB* pCurMb, TagMbCache* pMbCache, int32_t iPlane);
/// Copies the skip prediction (pSkipMb) into the reconstruction and clears the 24 counts.
void QuelRecPskip(TagDqLayer* pCurLayer, const TagQuelFuncPointerList* pFuncList, TagMB* pCurMb,
                  TagMbCache* pMbCache);
/// Copies the macroblock's 24 counts into the 48-entry neighbour cache.
void UpdateNonZeroCountCache(TagMB* pCurMb, TagMbCache* pMbCache);
/// Offsets of the 16 luma 4x4 blocks in quadrant order for line size iLumaStride, then of the four 4x4 blocks of
/// Cb and of Cr for iChromaStride (24 values).
void QuelGetEncBlockStrideOffset(int32_t* pBlock, int32_t iLumaStride, int32_t iChromaStride);

}  // namespace QuelEnc

#endif
