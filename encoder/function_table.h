// Zorvan. Licensed under the BSD 2-Clause licence.
// function_table.h: the encoder's function table: kernels, per-mode entries of the slice loop, the rate-control hooks
#ifndef ZORVAN_ENCODER_FUNCTION_TABLE_H
#define ZORVAN_ENCODER_FUNCTION_TABLE_H

#include <stdint.h>

#include "common/deblocking_common.h"
#include "common/intra_pred.h"
#include "common/mc.h"
#include "common/sad_common.h"
#include "encoder/mb_cache.h"
#include "encoder/screen_feature_search.h"
#include "encoder/slice.h"
#include "encoder/transform_quant.h"

namespace QuelEnc {

struct TagQuelEncCtx;
struct TagDqLayer;
struct TagQuelMD;
struct TagQuelME;
struct TagDynamicSlicingStack;
class IQuelParametersetStrategy;

// Memory.
/// Zero-fills iSize bytes at pDst (Size8: iSize a multiple of 8; Size64Aligned16: a multiple of 64,
/// pDst 16-byte aligned; Size64: a multiple of 64).
typedef void (*PSetMemoryZero)(void* pDst, int32_t iSize);


// CAVLC.
/// Scans levels from iEndIdx down to 0: non-zero levels (highest frequency first) to pLevel, the zero
/// runs below them to pRun, TotalCoeff to *pTotalCoeff; returns total_zeros.
typedef int32_t (*PCavlcParamCalFunc)(int16_t* pCoffLevel, uint8_t* pRun, int16_t* pLevel, int32_t* pTotalCoeff,
                                      int32_t iEndIdx);

// Slice loop entries (by entropy mode).
typedef void (*PStashMBStatus)(TagDynamicSlicingStack* pDss, TagSlice* pSlice, int32_t iMbSkipRun);
typedef int32_t (*PStashPopMBStatus)(TagDynamicSlicingStack* pDss, TagSlice* pSlice);
/// Writes one macroblock; 0 or ENC_RESULT_VLC_OVERFLOW (64).
typedef int32_t (*PWriteMbSyntax)(TagQuelEncCtx* pCtx, TagSlice* pSlice, TagMB* pCurMb);
/// Bit position of the slice's output.
typedef int32_t (*PGetBsPosition)(TagSlice* pSlice);

// Mode decision.
typedef void (*PInterMdFunc)(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagSlice* pSlice, TagMB* pCurMb, TagMbCache* pMbCache);
typedef void (*PIntraFineMdFunc)(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMB* pCurMb, TagMbCache* pMbCache);
typedef void (*PUpdateBGDInfoFunc)(TagDqLayer* pCurLayer, TagMB* pCurMb, const bool kbCollocatedPredFlag,
                                   const int32_t kiRefPictureType);
// Motion search (P pictures).
/// Integer search method of one block size from the record's initial point: the best integer vector, its cost
/// (also as final cost) and reference position go back into the record.
typedef void (*PSearchMethodFunc)(const TagQuelFuncPointerList* kpFuncs, TagQuelME* pMe, TagMbCache* pMbCache,
                                  int32_t iEncStride, int32_t iRefStride);
/// The whole search of one block: vector in quarter samples and final cost in the record; SATD re-costing with bSatd.
typedef void (*PSearchFunc)(const TagQuelFuncPointerList* kpFuncs, TagQuelME* pMe, TagMbCache* pMbCache,
                            int32_t iEncStride, int32_t iRefStride, bool bSatd);
/// True, with the cost in *pBestCost, when the record's directional vector beats *pBestCost (integer positions).
typedef bool (*PCheckDirectionalMvFunc)(QuelCommon::PSampleSadSatdCostFunc pfnSad, TagQuelME* pMe,
                                        const TagMbCache* kpMbCache, int32_t iEncStride, int32_t iRefStride,
                                        uint32_t* pBestCost);
/// Screen-content skips: true when the macroblock was decided.
typedef bool (*PScdSkipJudgeFunc)(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagSlice* pSlice, TagMB* pCurMb,
                                  TagMbCache* pMbCache);
/// Copies the detected scroll vector into the records' directional vectors.
typedef void (*PSetScrollingMvFunc)(const TagQuelEncCtx* kpCtx, TagQuelMD* pMd);
/// The finer partitions after the 16x16 search, given its cost.
typedef void (*PInterFineMdFunc)(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMB* pCurMb, TagMbCache* pMbCache,
                                 int32_t iCost16x16);
/// After the slices of a layer (screen-content feature search switch).
typedef void (*PUpdateFMESwitchFunc)(TagDqLayer* pLayer);

/// Per-slice deblocking inside the slice threads.
typedef void (*PDeblockingFilterSlice)(TagDqLayer* pCurDq, void* pFunc, TagSlice* pSlice);

// Rate control hooks (a null entry is skipped by its caller).
typedef void (*PRcPictureInitFunc)(TagQuelEncCtx* pCtx, int64_t iTimeStamp);
typedef bool (*PRcFrameDelayJudgeFunc)(TagQuelEncCtx* pCtx, int64_t iTimeStamp, int32_t iDid);
typedef void (*PRcPictureUpdateFunc)(TagQuelEncCtx* pCtx, int32_t iLayerSize);
typedef void (*PRcMbInitFunc)(TagQuelEncCtx* pCtx, TagMB* pCurMb, TagSlice* pSlice);
typedef void (*PRcMbUpdateFunc)(TagQuelEncCtx* pCtx, TagMB* pCurMb, int32_t iCostLuma, TagSlice* pSlice);
typedef void (*PRcCheckMaxBrSkipFunc)(TagQuelEncCtx* pCtx, int64_t iTimeStamp, int32_t iDid);
typedef void (*PRcSkippedFrameUpdateFunc)(TagQuelEncCtx* pCtx, int32_t iDid);
typedef void (*PRcMaxBrWindowUpdateFunc)(TagQuelEncCtx* pCtx, int32_t iSpatialNum, int64_t iTimeStamp);
typedef bool (*PRcPostFrameSkippingFunc)(TagQuelEncCtx* pCtx, int32_t iDid, int64_t iTimeStamp);

/// Non-zero counts of a macroblock turned into 0/1 flags (deblocking strengths).
typedef void (*PNonZeroCountFunc)(int8_t* pNonZeroCount);

/// The encoder's function table (`InitFunctionPointers`); one per context.
struct TagQuelFuncPointerList {
  PSetMemoryZero pfnSetMemZeroSize8;
  PSetMemoryZero pfnSetMemZeroSize64Aligned16;
  PSetMemoryZero pfnSetMemZeroSize64;

  QuelCommon::TagExpandPicFunc sExpandPicFunc;  ///< border expansion of reference pictures
  QuelCommon::TagMcFunc sMcFuncs;               ///< motion compensation
  QuelCommon::TagSampleDealingFunc sSampleDealingFuncs;  ///< SAD, SATD, combined intra costs
  QuelCommon::TagDeblockingFunc sDeblockingFunc;         ///< edge kernels
  PNonZeroCountFunc pfnNonZeroCount;

  // Intra prediction (predictor index order of the encoder family).
  PGetIntraPredPackedFunc pfnGetLumaI16x16Pred[7];
  PGetIntraPredPackedFunc pfnGetLumaI4x4Pred[14];
  PGetIntraPredPackedFunc pfnGetChromaPred[7];
  /// Decision costs chosen per layer: SAD or SATD for 16x16, 8x8 (chroma) and 4x4.
  QuelCommon::PSampleSadSatdCostFunc pfnMdCost16x16;
  QuelCommon::PSampleSadSatdCostFunc pfnMdCost8x8;
  QuelCommon::PSampleSadSatdCostFunc pfnMdCost4x4;
  /// Accelerated three-mode costs, null when the processor has none.
  QuelCommon::PIntraPred16x16Combined3Func pfnIntra16x16Combined3;
  QuelCommon::PIntraPred8x8Combined3Func pfnIntra8x8Combined3;
  QuelCommon::PIntraPred4x4Combined3Func pfnIntra4x4Combined3;
  PIntraFineMdFunc pfnIntraFineMd;

  /// Transform, quantisation and reconstruction kernels (`QuelInitTransformQuantFuncs`).
  TagTransformQuantFuncs sTransformQuantFuncs;

  // Entropy coding.
  PCavlcParamCalFunc pfnCavlcParamCal;
  PStashMBStatus pfnMbStash;
  PStashPopMBStatus pfnMbStashPop;
  PWriteMbSyntax pfnWriteMbSyntax;
  PGetBsPosition pfnBsPosition;

  // Inter decision (P pictures).
  PInterMdFunc pfnInterMbMd;
  PUpdateBGDInfoFunc pfnBgdInfoUpdate;
  /// Integer search methods per block size; null entries take the small diamond.
  PSearchMethodFunc pfnSearchMethod[QuelCommon::BLOCK_SIZE_ALL];
  /// Whole searches by 8x8 static index: [0] normal, [1] static, [2] scrolled; null entries take the normal search.
  PSearchFunc pfnSearch[3];
  PCheckDirectionalMvFunc pfnCheckDirectionalMv;  ///< null: no directional candidate
  TagFeatureSearchFuncs sFeatureSearchFuncs;      ///< block-feature kernels of the screen-content search
  PScdSkipJudgeFunc pfnScdSkipJudge;              ///< null: no screen-content skips
  PSetScrollingMvFunc pfnSetScrollingMv;          ///< null: no scroll vector
  PInterFineMdFunc pfnInterFineMd;                ///< null: chosen by complexity for camera video
  PUpdateFMESwitchFunc pfnUpdateFMESwitch;        ///< null: nothing after the layer

  // Deblocking.
  PDeblockingFilterSlice pfnDeblockingFilterSlice;

  // Rate control.
  PRcPictureInitFunc pfnRcPictureInit;
  PRcFrameDelayJudgeFunc pfnRcFrameDelayJudge;
  PRcPictureUpdateFunc pfnRcPictureUpdate;
  PRcMbInitFunc pfnRcMbInit;
  PRcMbUpdateFunc pfnRcMbUpdate;
  PRcCheckMaxBrSkipFunc pfnRcCheckMaxBrSkip;
  PRcSkippedFrameUpdateFunc pfnRcSkippedFrameUpdate;
  PRcMaxBrWindowUpdateFunc pfnRcMaxBrWindowUpdate;
  PRcPostFrameSkippingFunc pfnRcPostFrameSkipping;

  IQuelParametersetStrategy* pParametersetStrategy;  ///< the parameter-set id strategy
};

}  // namespace QuelEnc

#endif
