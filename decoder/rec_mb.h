// Zorvan. Licensed under the BSD 2-Clause licence.
// rec_mb.h: macroblock reconstruction: intra prediction and residual, motion compensation, weighted prediction
#ifndef ZORVAN_DECODER_REC_MB_H
#define ZORVAN_DECODER_REC_MB_H

#include <stdint.h>

#include "common/status.h"

#include "common/mc.h"

namespace QuelDec {

struct TagQuelDecoderContext;
struct TagDqLayer;


struct SPicture;

/// Prediction source and destination of one list while predicting a partition.
struct TagMCRefMember {
  uint8_t* pSrcY;
  uint8_t* pSrcU;
  uint8_t* pSrcV;
  int32_t iSrcLineLuma;
  int32_t iSrcLineChroma;
  uint8_t* pDstY;
  uint8_t* pDstU;
  uint8_t* pDstV;
  int32_t iDstLineLuma;
  int32_t iDstLineChroma;
  int32_t iPicWidth;   ///< luma samples, for motion-vector clamping
  int32_t iPicHeight;
};

/// Prediction weights of the slice being reconstructed, resolved at its start (explicit from the
/// slice header's pred_weight_table, or the implicit rule).
struct TagMbPredWeights {
  bool bWeightedPredP;   ///< weighted_pred_flag in a P slice
  int32_t iBipredIdc;    ///< B slices: 0 plain average, 1 explicit, 2 implicit (0 in its trivial case)
  int32_t uiLumaLog2WeightDenom;
  int32_t uiChromaLog2WeightDenom;
  struct {
    int32_t iLumaWeight[16];
    int32_t iLumaOffset[16];
    int32_t iChromaWeight[16][2];
    int32_t iChromaOffset[16][2];
  } sPredList[2];
  int32_t iImplicitWeight[16][16];  ///< list-0 weight w0[ref0][ref1] (implicit)
};

/// Reconstructs every macroblock of the slice just parsed (single-threaded decoding); returns 0,
/// 10017, 10018 or 10019. The picture is deblocked by the access-unit driver once complete.
QuelCommon::QuelStatus QuelTargetSliceConstruction(TagQuelDecoderContext* pCtx);
/// Reconstructs the layer's current macroblock; 0, 10018 or the inter prediction's code.
int32_t QuelTargetMbConstruction(TagQuelDecoderContext* pCtx);

int32_t QuelMbIntraPredictionConstruction(TagQuelDecoderContext* pCtx, TagDqLayer* pCurDqLayer, bool bOutput);
int32_t QuelMbInterConstruction(TagQuelDecoderContext* pCtx, TagDqLayer* pCurDqLayer);
int32_t QuelMbInterPrediction(TagQuelDecoderContext* pCtx, TagDqLayer* pCurDqLayer);
void QuelMbInterSampleConstruction(TagQuelDecoderContext* pCtx, TagDqLayer* pCurDqLayer, uint8_t* pDstY,
                                   uint8_t* pDstU, uint8_t* pDstV, int32_t iStrideL, int32_t iStrideC);

int32_t RecI4x4Mb(int32_t iMbXy, TagQuelDecoderContext* pCtx, int16_t* pScoeffLevel, TagDqLayer* pDqLayer);
int32_t RecI8x8Mb(int32_t iMbXy, TagQuelDecoderContext* pCtx, int16_t* pScoeffLevel, TagDqLayer* pDqLayer);
int32_t RecI16x16Mb(int32_t iMbXy, TagQuelDecoderContext* pCtx, int16_t* pScoeffLevel, TagDqLayer* pDqLayer);
int32_t RecChroma(int32_t iMbXy, TagQuelDecoderContext* pCtx, int16_t* pScoeffLevel, TagDqLayer* pDqLayer);

/// P and B prediction of the current macroblock straight into the picture (B: list 1 of
/// bi-predicted partitions through the scratch destinations). 0 or 0x60433.
int32_t GetInterPred(uint8_t* pPredY, uint8_t* pPredCb, uint8_t* pPredCr, TagQuelDecoderContext* pCtx);
int32_t GetInterBPred(uint8_t* pPredYCbCr[3], uint8_t* pTempPredYCbCr[3], TagQuelDecoderContext* pCtx);
/// Motion compensation of one w x h block at luma position (iBlkX, iBlkY) with vector iMv
/// (quarter samples), clamped so the block starts at most 30 samples before and 13 beyond the
/// picture (8.4.2.2 with the 32-sample border).
void BaseMC(TagQuelDecoderContext* pCtx, TagMCRefMember* pMCRefMem, int32_t iListIdx, int32_t iRefIdx,
            int32_t iBlkX, int32_t iBlkY, const QuelCommon::TagMcFunc* pMCFunc, int32_t iBlkWidth,
            int32_t iBlkHeight, const int16_t iMv[2]);

void WeightPrediction(const TagMbPredWeights* pWt, TagMCRefMember* pMCRefMem, int32_t iListIdx, int32_t iRefIdx,
                      int32_t iBlkWidth, int32_t iBlkHeight);
void BiWeightPrediction(const TagMbPredWeights* pWt, TagMCRefMember* pMCRefMem, TagMCRefMember* pTempMCRefMem,
                        int32_t iRefIdx1, int32_t iRefIdx2, bool bWeightedBipredIdcIs1, int32_t iBlkWidth,
                        int32_t iBlkHeight);
void BiPrediction(TagMCRefMember* pMCRefMem, TagMCRefMember* pTempMCRefMem, int32_t iBlkWidth, int32_t iBlkHeight);

/// Builds the implicit bi-prediction table of a B slice (weighted_bipred_idc 2).
void QuelCreateImplicitWeightTable(TagQuelDecoderContext* pCtx);

/// Block offsets of the 24 4x4 blocks from the macroblock's top-left sample (decoding order).
void GetI4LumaIChromaAddrTable(int32_t* pBlockOffset, int32_t iLumaStride, int32_t iChromaStride);

/// The slice-level set-up of QuelTargetSliceConstruction (the picture's parameter-set ids and frame
/// number from its first slice, function tables, block offsets, weights), for a slice reconstructed
/// as it is parsed without threads. 0, or ERR_MB_CONSTRUCTION without parameter sets.
QuelCommon::QuelStatus QuelStartSliceConstruction(TagQuelDecoderContext* pCtx);

/// Frame threading: the slice-level set-up QuelTargetSliceConstruction does (function tables, block
/// offsets, weights), for a slice reconstructed macroblock by macroblock as it is parsed.
void QuelPrepareSliceConstruction(TagQuelDecoderContext* pCtx);

}  // namespace QuelDec

#endif
