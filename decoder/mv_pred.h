// Zorvan. Licensed under the BSD 2-Clause licence.
// mv_pred.h: motion-vector prediction, P_Skip, B direct spatial and temporal, motion stores
#ifndef ZORVAN_DECODER_MV_PRED_H
#define ZORVAN_DECODER_MV_PRED_H

#include <stdint.h>

#include "common/mv_pred_common.h"
#include "decoder/mb_cache.h"
#include "decoder/picture.h"

namespace QuelDec {

struct TagQuelDecoderContext;
struct TagRefPic;

// The prediction cores shared with the encoder.
using QuelCommon::kMvCacheSize;
using QuelCommon::kMvCacheStride;
using QuelCommon::TagMbNeighbourMotion;
using QuelCommon::kNeighA;
using QuelCommon::kNeighB;
using QuelCommon::kNeighC;
using QuelCommon::kNeighD;
using QuelCommon::PredMv;
using QuelCommon::PredInter16x8Mv;
using QuelCommon::PredInter8x16Mv;
using QuelCommon::PredMv16x16FromNeighbours;
using QuelCommon::PredPSkipMvCore;
using QuelCommon::QuelComputeTemporalScaleCore;

/// Co-located macroblock data for direct prediction (raster 4x4 order).
struct TagColocated {
  int16_t iMv[LIST_A][16][2];
  int8_t iRef[LIST_A][16];
  bool bIntra[16];
};

/// Everything direct prediction reads besides the neighbours.
struct TagDirectParam {
  const SPicture* pColPic;        ///< first list-1 picture (null: missing)
  int32_t iMbXy;                  ///< current macroblock address
  bool bDirect8x8Inference;       ///< direct_8x8_inference_flag
  uint32_t uiMbType;              ///< current type before direct bits (0x900, 0x800 or 0xF040)
  // temporal only
  const TagRefPic* pRefPic;       ///< current lists (POC of list 0 entries)
  int32_t iNumRefIdxL0Active;
  const int16_t* pTemporalScale;  ///< per list-0 index
  bool bRefLost;                  ///< a lost reference is recorded in the error state
};

/// Full motion of a direct macroblock (raster 4x4 order).
struct TagDirectResult {
  int16_t iMv[LIST_A][16][2];
  int8_t iRef[LIST_A][16];
  uint32_t uiMbType;       ///< the type with the direct partition and list bits
  uint32_t uiSubMbType;    ///< 0x5801 (8x8) or 0x5808 (4x4), list bits as used
  int16_t iMvp[LIST_A][2]; ///< macroblock-level vectors (spatial)
  int8_t iRefIdx[LIST_A];  ///< macroblock-level references
};

// ---- neighbours from the picture arrays ----

/// Reads A, B, C, D of macroblock iMbXy from pPic; an availability flag false gives
/// kiRefNotAvail. Intra neighbours give kiRefUnused with zero vectors.
void QuelGetMbNeighbourMotion(const SPicture* pPic, int32_t iMbXy, int32_t iMbWidth, bool bLeftAvail,
                              bool bTopAvail, bool bTopRightAvail, bool bTopLeftAvail,
                              TagMbNeighbourMotion* pNeigh);

/// 8.4.1.2.1: co-located macroblock of kParam; returns 0 or 0x60433.
int32_t GetColocatedMbCore(const TagDirectParam& kParam, TagColocated* pCol, uint32_t* pMbTypeBits,
                           uint32_t* pSubMbType);
/// 8.4.1.2.2 spatial direct for a whole macroblock; returns 0 or 0x60433.
int32_t PredDirectSpatialCore(const TagMbNeighbourMotion& kNeigh, const TagDirectParam& kParam,
                              TagDirectResult* pRes);
/// 8.4.1.2.3 temporal direct for a whole macroblock; returns 0 or 0x60433.
int32_t PredDirectTemporalCore(const TagDirectParam& kParam, TagDirectResult* pRes);
// ---- entry points on the decoder context (current layer and macroblock) ----

void PredPSkipMvFromNeighbor(TagQuelDecoderContext* pCtx, int16_t iMvp[2]);
/// Direct prediction of the current macroblock: writes all 16 blocks of both lists
/// into the current picture's pMv/pRefIndex, ORs the direct bits into its pMbType
/// (spatial may remove list bits for B_Skip/B_Direct_16x16) and returns the
/// macroblock-level vectors and references and the sub-macroblock type.
int32_t PredMvBDirectSpatial(TagQuelDecoderContext* pCtx, int16_t iMvp[LIST_A][2], int8_t iRef[LIST_A],
                             uint32_t& uiSubMbType);
int32_t PredBDirectTemporal(TagQuelDecoderContext* pCtx, int16_t iMvp[LIST_A][2], int8_t iRef[LIST_A],
                            uint32_t& uiSubMbType);
/// Once per B slice with temporal direct prediction, before its macroblocks.
void ComputeColocatedTemporalScaling(TagQuelDecoderContext* pCtx);
/// Copies quadrant iQuad (0..3) of the macroblock's stored motion into the caches
/// (B_8x8 direct sub-macroblocks).
void QuelCopyMbQuadrantToCache(const SPicture* pPic, int32_t iMbXy, int32_t iQuad,
                               int16_t iMvCache[LIST_A][kMvCacheSize][2], int8_t iRefCache[LIST_A][kMvCacheSize]);

// ---- motion stores: picture arrays of macroblock iMbXy and the caches ----

void UpdateP16x16MotionInfo(SPicture* pPic, int32_t iMbXy, int16_t iMvCache[LIST_A][kMvCacheSize][2],
                            int8_t iRefCache[LIST_A][kMvCacheSize], int32_t iListIdx, int8_t iRef,
                            const int16_t iMv[2]);
/// iPartIdx 0 or 8.
void UpdateP16x8MotionInfo(SPicture* pPic, int32_t iMbXy, int16_t iMvCache[LIST_A][kMvCacheSize][2],
                           int8_t iRefCache[LIST_A][kMvCacheSize], int32_t iListIdx, int32_t iPartIdx, int8_t iRef,
                           const int16_t iMv[2]);
/// iPartIdx 0 or 4.
void UpdateP8x16MotionInfo(SPicture* pPic, int32_t iMbXy, int16_t iMvCache[LIST_A][kMvCacheSize][2],
                           int8_t iRefCache[LIST_A][kMvCacheSize], int32_t iListIdx, int32_t iPartIdx, int8_t iRef,
                           const int16_t iMv[2]);
/// Reference index of all 16 blocks (picture and cache).
void UpdateP16x16RefIdx(SPicture* pPic, int32_t iMbXy, int8_t iRefCache[LIST_A][kMvCacheSize], int32_t iListIdx,
                        int8_t iRef);
/// Motion vector of all 16 blocks (picture and cache).
void UpdateP16x16MotionOnly(SPicture* pPic, int32_t iMbXy, int16_t iMvCache[LIST_A][kMvCacheSize][2],
                            int32_t iListIdx, const int16_t iMv[2]);
/// Reference index of the 8x8 quadrant holding decoding block iBlk (0, 4, 8, 12).
void Update8x8RefIdx(SPicture* pPic, int32_t iMbXy, int8_t iRefCache[LIST_A][kMvCacheSize], int32_t iListIdx,
                     int32_t iBlk, int8_t iRef);
/// Sub-partition store: vector iMv over the iW x iH (4x4 blocks) rectangle starting
/// at decoding block iBlk (picture and cache).
void UpdateSubMbMotion(SPicture* pPic, int32_t iMbXy, int16_t iMvCache[LIST_A][kMvCacheSize][2],
                       int32_t iListIdx, int32_t iBlk, int32_t iW, int32_t iH, const int16_t iMv[2]);

// CABAC stores: pMbArr is the macroblock's 16-entry row of the layer array of that list.
void UpdateP16x8RefIdxCabac(SPicture* pPic, int32_t iMbXy, int8_t iRefCache[LIST_A][kMvCacheSize],
                            int32_t iListIdx, int32_t iPartIdx, int8_t iRef);
void UpdateP8x16RefIdxCabac(SPicture* pPic, int32_t iMbXy, int8_t iRefCache[LIST_A][kMvCacheSize],
                            int32_t iListIdx, int32_t iPartIdx, int8_t iRef);
void UpdateP8x8RefIdxCabac(SPicture* pPic, int32_t iMbXy, int8_t iRefCache[LIST_A][kMvCacheSize], int32_t iListIdx,
                           int32_t iBlk, int8_t iRef);
/// Cache only.
void UpdateP8x8RefCacheIdxCabac(int8_t iRefCache[LIST_A][kMvCacheSize], int32_t iListIdx, int32_t iBlk,
                                int8_t iRef);
void UpdateP16x16MvdCabac(int16_t (*pMvdMb)[2], int16_t iMvdCache[kMvCacheSize][2], const int16_t iMvd[2]);
void UpdateP16x8MvdCabac(int16_t (*pMvdMb)[2], int16_t iMvdCache[kMvCacheSize][2], int32_t iPartIdx,
                         const int16_t iMvd[2]);
void UpdateP8x16MvdCabac(int16_t (*pMvdMb)[2], int16_t iMvdCache[kMvCacheSize][2], int32_t iPartIdx,
                         const int16_t iMvd[2]);
/// pDirectMb: the macroblock's 16 direct flags; pDirectCache: 30-entry cache.
void UpdateP16x16DirectCabac(int8_t* pDirectMb, int8_t* pDirectCache);
void UpdateP8x8DirectCabac(int8_t* pDirectMb, int8_t* pDirectCache, int32_t iBlk);

/// Copies a 4-row block; each row holds iCount elements of iElemWidth bytes.
void CopyRectBlock4Cols(void* pDst, const void* kpSrc, int32_t iDstStride, int32_t iSrcStride,
                        int32_t iElemWidth, int32_t iCount);

}  // namespace QuelDec

#endif
