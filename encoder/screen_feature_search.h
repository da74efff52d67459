// Zorvan. Licensed under the BSD 2-Clause licence.
// screen_feature_search.h: the block-feature motion search of screen content: per-picture feature storage, the
// per-layer preparation and switch, the feature kernels and the search itself
#ifndef ZORVAN_ENCODER_SCREEN_FEATURE_SEARCH_H
#define ZORVAN_ENCODER_SCREEN_FEATURE_SEARCH_H

#include <stdint.h>

#include "common/memory_align.h"
#include "common/sad_common.h"
#include "encoder/md.h"

namespace QuelEnc {

struct TagPicture;
struct TagQuelFuncPointerList;
struct TagQuelEncCtx;
struct TagDqLayer;

/// Feature-storage control word of screen content (8x8 block features, strategy 0).
const int32_t kiScreenFeatureStorageControl = 0x307;
/// Control bit: 8x8 block features (clear: 16x16).
const int32_t kiFeatureStorage8x8Bit = 0x4;
/// Control bit that cannot go with 8x8 features.
const int32_t kiFeatureStorageRefusedBit = 0x400;
/// Entries of the value lists: largest 8x8 sum 64 x 255 plus one, largest 16x16 sum 256 x 255 plus one, and the
/// list of a strategy index.
const int32_t kiFeatureListSize8x8 = 16321;
const int32_t kiFeatureListSize16x16 = 65281;
const int32_t kiFeatureListSizeStrategy = 256;
/// Largest picture side whose quarter-sample positions fit the 16-bit coordinates of the location store.
const int32_t kiMaxFeatureSearchPictureSide = 16383;

/// Block features of one reference picture: every position's block sum, the positions grouped by value.
struct TagScreenBlockFeatureStorage {
  uint16_t* pFeatureOfBlockPointer;  ///< the preparation buffer that holds the features once computed
  bool bIsFeature16x16;
  uint8_t uiFeatureStrategyIndex;
  int32_t iActualListSize;           ///< entries of the two value lists
  uint32_t* pTimesOfFeatureValue;    ///< per value: positions with that feature
  uint16_t** pLocationOfFeature;     ///< per value: its first location (pairs x * 4, y * 4) in pLocationPointer
  uint16_t* pLocationPointer;        ///< the location store, (width - d) x (height - d) pairs
  uint16_t** pFeatureValuePointerList;  ///< fill pointers while bucketing (kiFeatureListSize16x16 entries)
  uint32_t uiSadCostThreshold[QuelCommon::BLOCK_SIZE_ALL];  ///< feature-search threshold per block size
  bool bRefBlockFeatureCalculated;
};

/// The feature search state of one layer.
struct TagFeatureSearchPreparation {
  TagScreenBlockFeatureStorage* pRefBlockFeature;  ///< storage of the reference in use
  uint16_t* pFeatureOfBlock;                        ///< feature buffer of the layer
  uint8_t uiFeatureStrategyIndex;
  uint8_t uiFMEGoodFrameCount;                      ///< confidence 0..5; 2 at the start and after an I picture
  bool bFMESwitchFlag;                              ///< the feature search is on for the current picture
  int32_t iHighFreMbCount;
};

/// Good-frame counter: start value and range.
const uint8_t kuiFmeGoodFrameCountStart = 2;
const uint8_t kuiFmeGoodFrameCountMax = 5;
/// Average VAA SAD per macroblock from which a picture without scroll uses the feature search.
const int32_t kiFmeSadPerMbThreshold = 31;
/// Average cost reduction per macroblock below which a picture counts against the feature search.
const int32_t kiFmeCostReductionPerMbThreshold = 3;

// Kernels.
/// Sums of every d x d block at (x, y), 0 <= x < iWidth - d, 0 <= y < iHeight - d, written at
/// y * (iWidth - d) + x of pFeatureOfBlock, and counted per value in pTimesOfFeatureValue (not cleared).
typedef void (*PCalculateBlockFeatureOfFrame)(const uint8_t* kpRef, int32_t iWidth, int32_t iHeight, int32_t iRefStride,
                                              uint16_t* pFeatureOfBlock, uint32_t* pTimesOfFeatureValue);
/// The sum of one d x d block.
typedef int32_t (*PCalculateSingleBlockFeature)(const uint8_t* kpRef, int32_t iRefStride);
/// Bucket starts: pLocationOfFeature[v] = pFeatureValuePointerList[v] = pLocation + 2 x (count of smaller values).
typedef void (*PInitializeHashforFeature)(uint32_t* pTimesOfFeatureValue, uint16_t* pLocation, int32_t iListSize,
                                          uint16_t** pLocationOfFeature, uint16_t** pFeatureValuePointerList);
/// Appends (4x, 4y) of every position, in raster order, to the bucket of its feature.
typedef void (*PFillQpelLocationByFeatureValue)(const uint16_t* kpFeatureOfBlock, int32_t iWidth, int32_t iHeight,
                                                uint16_t** pFeatureValuePointerList);

void SumOf8x8BlockOfFrame_c(const uint8_t* kpRef, int32_t iWidth, int32_t iHeight, int32_t iRefStride,
                            uint16_t* pFeatureOfBlock, uint32_t* pTimesOfFeatureValue);
void SumOf16x16BlockOfFrame_c(const uint8_t* kpRef, int32_t iWidth, int32_t iHeight, int32_t iRefStride,
                              uint16_t* pFeatureOfBlock, uint32_t* pTimesOfFeatureValue);
int32_t SumOf8x8SingleBlock_c(const uint8_t* kpRef, int32_t iRefStride);
int32_t SumOf16x16SingleBlock_c(const uint8_t* kpRef, int32_t iRefStride);
void InitializeHashforFeature_c(uint32_t* pTimesOfFeatureValue, uint16_t* pLocation, int32_t iListSize,
                                uint16_t** pLocationOfFeature, uint16_t** pFeatureValuePointerList);
/// iWidth and iHeight are the picture's: the positions are (iWidth - 8) x (iHeight - 8).
void FillQpelLocationByFeatureValue_c(const uint16_t* kpFeatureOfBlock, int32_t iWidth, int32_t iHeight,
                                      uint16_t** pFeatureValuePointerList);

/// The kernels of the feature search, filled with the reference forms.
struct TagFeatureSearchFuncs {
  PCalculateBlockFeatureOfFrame pfnCalculateBlockFeatureOfFrame[2];  ///< [0] 8x8, [1] 16x16
  PCalculateSingleBlockFeature pfnCalculateSingleBlockFeature[2];
  PInitializeHashforFeature pfnInitializeHashforFeature;
  PFillQpelLocationByFeatureValue pfnFillQpelLocationByFeatureValue;
};
void QuelInitFeatureSearchFuncs(TagFeatureSearchFuncs* pFuncs, uint32_t uiCpuFlags);

/// 16 x the quantiser step of QP q (0..51): 10 11 13 14 16 18, doubling every six QPs.
int32_t QStepx16ByQp(int32_t iQp);

/// Allocates the arrays of a storage for a iWidth x iHeight picture. 0; 1 when an allocation fails (nothing is kept);
/// 2 when the control word is refused (8x8 with 0x400) or the picture is too small or too large for it.
int32_t RequestScreenBlockFeatureStorage(QuelCommon::CMemoryAlign* pMa, int32_t iWidth, int32_t iHeight,
                                         int32_t iControl, TagScreenBlockFeatureStorage* pStorage);
/// Frees the arrays. 0; 4 without an allocator or storage.
int32_t ReleaseScreenBlockFeatureStorage(QuelCommon::CMemoryAlign* pMa, TagScreenBlockFeatureStorage* pStorage);
/// Allocates the layer's feature buffer and sets the initial switch state. 0, 1 when out of memory, 2 refused.
int32_t RequestFeatureSearchPreparation(QuelCommon::CMemoryAlign* pMa, int32_t iWidth, int32_t iHeight, int32_t iControl,
                                        TagFeatureSearchPreparation* pPrep);
/// 0; 4 without an allocator or buffer.
int32_t ReleaseFeatureSearchPreparation(QuelCommon::CMemoryAlign* pMa, TagFeatureSearchPreparation* pPrep);

/// Computes the features of pRef into pFeatureBuffer and the storage's buckets; marks it calculated. True when done.
bool CalculateFeatureOfBlock(const TagFeatureSearchFuncs* kpFuncs, const TagPicture* kpRef, uint16_t* pFeatureBuffer,
                             TagScreenBlockFeatureStorage* pStorage);
/// CalculateFeatureOfBlock and the thresholds from the reference's QP (t = QStepx16 x 30 + 4800; 16x16 t >> 3,
/// 8x8 t >> 5, the other sizes the largest value).
void PerformFMEPreprocess(const TagFeatureSearchFuncs* kpFuncs, const TagPicture* kpRef, uint16_t* pFeatureBuffer,
                          TagScreenBlockFeatureStorage* pStorage);

/// What one block's feature search reads.
struct TagFeatureSearchIn {
  QuelCommon::PSampleSadSatdCostFunc pfnSampleSadFunc;
  int32_t iFeatureOfCurrent;
  const uint8_t* pEnc;
  const uint8_t* pColoRef;  ///< the reference at vector (0, 0)
  int32_t iEncStride;
  int32_t iRefStride;
  uint16_t uiSadCostThresh;
  int32_t iCurPixX, iCurPixY;        ///< block position in samples
  int32_t iCurPixXQpel, iCurPixYQpel;  ///< the same in quarter samples
  const uint32_t* pTimesOfFeature;
  uint16_t** pQpelLocationOfFeature;
  const uint16_t* pMvdCostX;  ///< mvd cost rows offset by the block position and the predicted vector
  const uint16_t* pMvdCostY;
  int32_t iMinQpelX, iMinQpelY, iMaxQpelX, iMaxQpelY;  ///< window in quarter-sample positions (inclusive)
};
struct TagFeatureSearchOut {
  TagMV sBestMv;  ///< quarter samples
  uint32_t uiBestSadCost;
  const uint8_t* pBestRef;
};

/// Fills kIn for the block of pMe; false when the storage lacks what the search needs or the feature is too large.
bool SetFeatureSearchIn(const TagQuelFuncPointerList* kpFuncs, const TagQuelME* kpMe, const TagMbCache* kpMbCache,
                        const TagScreenBlockFeatureStorage* kpStorage, int32_t iEncStride, int32_t iRefStride,
                        TagFeatureSearchIn* pIn);
/// Scans the bucket of (own feature + iFeatureDifference), at most iMaxSearchPoint locations, improving pOut.
/// True when the scan stopped below the threshold (also when the bucket index is beyond the list).
bool FeatureSearchOne(const TagFeatureSearchIn& kIn, int32_t iFeatureDifference, uint32_t uiMaxSearchPoint,
                      TagFeatureSearchOut* pOut);
/// FeatureSearchOne with difference 0 from the record's result; a strictly better result replaces it.
void MotionEstimateFeatureFullSearch(const TagFeatureSearchIn& kIn, uint32_t uiMaxSearchPoint, TagQuelME* pMe);
void SaveFeatureSearchOut(TagMV sBestMv, uint32_t uiBestSadCost, const uint8_t* kpRef, TagFeatureSearchOut* pOut);

/// The 8x8 search while the feature search is on: small diamond, the vertical and horizontal line searches while
/// the cost stays at or above the threshold, then the feature search; the slice accumulator gains the reduction.
void QuelDiamondCrossFeatureSearch(const TagQuelFuncPointerList* kpFuncs, TagQuelME* pMe, TagMbCache* pMbCache,
                                   int32_t iEncStride, int32_t iRefStride);

/// Per-layer decision before the slices of a P picture of screen content: the switch (on with a scroll, else on
/// when the counter is not 0 and the VAA SAD per macroblock is at least 31), the reference's features computed when
/// needed, and the 8x8 search method and switch update installed in the function table.
void QuelPrepareFeatureSearchForLayer(TagQuelEncCtx* pCtx, bool bScrolled, int64_t iFrameSad);
/// Per layer picture after the reference list: for screen content the switch of a P picture from the pre-processing's
/// scroll and SAD, or the reset of an I picture; nothing for camera video.
void QuelInitFeatureSearchForLayer(TagQuelEncCtx* pCtx);
/// I pictures of screen content: switch on, counter 2.
void QuelResetFeatureSearchForIntra(TagDqLayer* pLayer);
/// After the layer's slices: the counter falls by 1 (not below 0) when the summed cost reduction per macroblock is
/// below 3, else rises by 1 (not above 5).
void UpdateFMESwitch(TagDqLayer* pLayer);
void UpdateFMESwitchNull(TagDqLayer* pLayer);

}  // namespace QuelEnc

#endif
