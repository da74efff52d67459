// Zorvan. Licensed under the BSD 2-Clause licence.
// screen_feature_search.cpp: the block-feature motion search of screen content: per-picture feature storage, the
// per-layer preparation and switch, the feature kernels and the search itself
#include "encoder/screen_feature_search.h"

#include <string.h>

#include "encoder/dq_layer.h"
#include "encoder/encoder_context.h"
#include "encoder/function_table.h"
#include "encoder/param_svc.h"
#include "encoder/picture.h"
#include "encoder/quel_preprocess.h"
#include "encoder/screen_motion_search.h"
#include "encoder/svc_motion_estimate.h"

namespace QuelEnc {

namespace {

const uint32_t kuiLargestCost = 0xFFFFFFFFu;

inline TagMV MakeMv(int32_t x, int32_t y) {
  TagMV s;
  s.iMvX = static_cast<int16_t>(x);
  s.iMvY = static_cast<int16_t>(y);
  return s;
}

void SumOfBlocks(const uint8_t* kpRef, int32_t iWidth, int32_t iHeight, int32_t iRefStride, int32_t d,
                 uint16_t* pFeatureOfBlock, uint32_t* pTimes) {
  const int32_t kiW = iWidth - d, kiH = iHeight - d;
  for (int32_t y = 0; y < kiH; ++y) {
    const uint8_t* kpRow = kpRef + y * iRefStride;
    // The first sum of the row, then a running sum: one column leaves and one enters per step.
    int32_t iSum = 0;
    for (int32_t j = 0; j < d; ++j)
      for (int32_t i = 0; i < d; ++i) iSum += kpRow[j * iRefStride + i];
    for (int32_t x = 0; x < kiW; ++x) {
      if (x > 0)
        for (int32_t j = 0; j < d; ++j) iSum += kpRow[j * iRefStride + x + d - 1] - kpRow[j * iRefStride + x - 1];
      pFeatureOfBlock[y * kiW + x] = static_cast<uint16_t>(iSum);
      ++pTimes[iSum];
    }
  }
}

int32_t SumOfSingleBlock(const uint8_t* kpRef, int32_t iRefStride, int32_t d) {
  int32_t iSum = 0;
  for (int32_t j = 0; j < d; ++j)
    for (int32_t i = 0; i < d; ++i) iSum += kpRef[j * iRefStride + i];
  return iSum;
}

void FreeStorageArrays(QuelCommon::CMemoryAlign* pMa, TagScreenBlockFeatureStorage* pStorage) {
  if (pStorage->pTimesOfFeatureValue)
    pMa->QuelFree(pStorage->pTimesOfFeatureValue, "pScreenBlockFeatureStorage->pTimesOfFeatureValue");
  if (pStorage->pLocationOfFeature)
    pMa->QuelFree(pStorage->pLocationOfFeature, "pScreenBlockFeatureStorage->pLocationOfFeature");
  if (pStorage->pLocationPointer)
    pMa->QuelFree(pStorage->pLocationPointer, "pScreenBlockFeatureStorage->pLocationPointer");
  if (pStorage->pFeatureValuePointerList)
    pMa->QuelFree(pStorage->pFeatureValuePointerList, "pScreenBlockFeatureStorage->pFeatureValuePointerList");
  pStorage->pTimesOfFeatureValue = nullptr;
  pStorage->pLocationOfFeature = nullptr;
  pStorage->pLocationPointer = nullptr;
  pStorage->pFeatureValuePointerList = nullptr;
  pStorage->bRefBlockFeatureCalculated = false;
}

// Block side of a control word, 0 when the word or the size is refused.
int32_t FeatureBlockSide(int32_t iControl, int32_t iWidth, int32_t iHeight) {
  if ((iControl & kiFeatureStorage8x8Bit) && (iControl & kiFeatureStorageRefusedBit)) return 0;
  const int32_t d = (iControl & kiFeatureStorage8x8Bit) ? 8 : 16;
  // Positions are stored as 16-bit quarter-sample coordinates: larger pictures would wrap them.
  if (iWidth <= d || iHeight <= d || iWidth > kiMaxFeatureSearchPictureSide || iHeight > kiMaxFeatureSearchPictureSide)
    return 0;
  return d;
}

}  // namespace

void SumOf8x8BlockOfFrame_c(const uint8_t* kpRef, int32_t iWidth, int32_t iHeight, int32_t iRefStride,
                            uint16_t* pFeatureOfBlock, uint32_t* pTimesOfFeatureValue) {
  SumOfBlocks(kpRef, iWidth, iHeight, iRefStride, 8, pFeatureOfBlock, pTimesOfFeatureValue);
}

void SumOf16x16BlockOfFrame_c(const uint8_t* kpRef, int32_t iWidth, int32_t iHeight, int32_t iRefStride,
                              uint16_t* pFeatureOfBlock, uint32_t* pTimesOfFeatureValue) {
  SumOfBlocks(kpRef, iWidth, iHeight, iRefStride, 16, pFeatureOfBlock, pTimesOfFeatureValue);
}

int32_t SumOf8x8SingleBlock_c(const uint8_t* kpRef, int32_t iRefStride) { return SumOfSingleBlock(kpRef, iRefStride, 8); }

int32_t SumOf16x16SingleBlock_c(const uint8_t* kpRef, int32_t iRefStride) {
  return SumOfSingleBlock(kpRef, iRefStride, 16);
}

void InitializeHashforFeature_c(uint32_t* pTimesOfFeatureValue, uint16_t* pLocation, int32_t iListSize,
                                uint16_t** pLocationOfFeature, uint16_t** pFeatureValuePointerList) {
  uint16_t* pBucket = pLocation;
  for (int32_t v = 0; v < iListSize; ++v) {
    pLocationOfFeature[v] = pBucket;
    pFeatureValuePointerList[v] = pBucket;
    pBucket += 2 * pTimesOfFeatureValue[v];
  }
}

void FillQpelLocationByFeatureValue_c(const uint16_t* kpFeatureOfBlock, int32_t iWidth, int32_t iHeight,
                                      uint16_t** pFeatureValuePointerList) {
  const int32_t kiW = iWidth - 8, kiH = iHeight - 8;
  for (int32_t y = 0; y < kiH; ++y)
    for (int32_t x = 0; x < kiW; ++x) {
      uint16_t*& pFill = pFeatureValuePointerList[kpFeatureOfBlock[y * kiW + x]];
      pFill[0] = static_cast<uint16_t>(x << 2);
      pFill[1] = static_cast<uint16_t>(y << 2);
      pFill += 2;
    }
}

void QuelInitFeatureSearchFuncs(TagFeatureSearchFuncs* pFuncs, uint32_t /*uiCpuFlags*/) {
  pFuncs->pfnCalculateBlockFeatureOfFrame[0] = SumOf8x8BlockOfFrame_c;
  pFuncs->pfnCalculateBlockFeatureOfFrame[1] = SumOf16x16BlockOfFrame_c;
  pFuncs->pfnCalculateSingleBlockFeature[0] = SumOf8x8SingleBlock_c;
  pFuncs->pfnCalculateSingleBlockFeature[1] = SumOf16x16SingleBlock_c;
  pFuncs->pfnInitializeHashforFeature = InitializeHashforFeature_c;
  pFuncs->pfnFillQpelLocationByFeatureValue = FillQpelLocationByFeatureValue_c;
}

int32_t QStepx16ByQp(int32_t iQp) {
  static const int32_t kiBase[6] = {10, 11, 13, 14, 16, 18};
  const int32_t q = iQp < 0 ? 0 : (iQp > 51 ? 51 : iQp);
  return kiBase[q % 6] << (q / 6);
}

int32_t RequestScreenBlockFeatureStorage(QuelCommon::CMemoryAlign* pMa, int32_t iWidth, int32_t iHeight,
                                         int32_t iControl, TagScreenBlockFeatureStorage* pStorage) {
  if (!pMa || !pStorage) return 1;
  const int32_t d = FeatureBlockSide(iControl, iWidth, iHeight);
  if (d == 0) return 2;
  const uint8_t kuiStrategy = static_cast<uint8_t>(iControl >> 16);
  const int32_t kiListSize =
      kuiStrategy ? kiFeatureListSizeStrategy : (d == 8 ? kiFeatureListSize8x8 : kiFeatureListSize16x16);
  const uint32_t kuiPositions = static_cast<uint32_t>(iWidth - d) * static_cast<uint32_t>(iHeight - d);
  memset(pStorage, 0, sizeof(*pStorage));
  pStorage->pTimesOfFeatureValue = static_cast<uint32_t*>(pMa->QuelMallocz(
      kiListSize * sizeof(uint32_t), "pScreenBlockFeatureStorage->pTimesOfFeatureValue"));
  pStorage->pLocationOfFeature = static_cast<uint16_t**>(
      pMa->QuelMallocz(kiListSize * sizeof(uint16_t*), "pScreenBlockFeatureStorage->pLocationOfFeature"));
  pStorage->pLocationPointer = static_cast<uint16_t*>(
      pMa->QuelMallocz(kuiPositions * 2 * sizeof(uint16_t), "pScreenBlockFeatureStorage->pLocationPointer"));
  pStorage->pFeatureValuePointerList = static_cast<uint16_t**>(pMa->QuelMallocz(
      kiFeatureListSize16x16 * sizeof(uint16_t*), "pScreenBlockFeatureStorage->pFeatureValuePointerList"));
  if (!pStorage->pTimesOfFeatureValue || !pStorage->pLocationOfFeature || !pStorage->pLocationPointer ||
      !pStorage->pFeatureValuePointerList) {
    FreeStorageArrays(pMa, pStorage);
    return 1;
  }
  pStorage->iActualListSize = kiListSize;
  pStorage->bIsFeature16x16 = d == 16;
  pStorage->uiFeatureStrategyIndex = kuiStrategy;
  for (int32_t i = 0; i < QuelCommon::BLOCK_SIZE_ALL; ++i) pStorage->uiSadCostThreshold[i] = kuiLargestCost;
  return 0;
}

int32_t ReleaseScreenBlockFeatureStorage(QuelCommon::CMemoryAlign* pMa, TagScreenBlockFeatureStorage* pStorage) {
  if (!pMa || !pStorage) return 4;
  FreeStorageArrays(pMa, pStorage);
  return 0;
}

int32_t RequestFeatureSearchPreparation(QuelCommon::CMemoryAlign* pMa, int32_t iWidth, int32_t iHeight, int32_t iControl,
                                        TagFeatureSearchPreparation* pPrep) {
  if (!pMa || !pPrep) return 1;
  const int32_t d = FeatureBlockSide(iControl, iWidth, iHeight);
  if (d == 0) return 2;
  const uint8_t kuiStrategy = static_cast<uint8_t>(iControl >> 16);
  uint32_t uiBytes = static_cast<uint32_t>(iWidth - d) * static_cast<uint32_t>(iHeight - d) * sizeof(uint16_t);
  if (kuiStrategy) uiBytes += static_cast<uint32_t>(iWidth - d) * 4 + static_cast<uint32_t>(iWidth) * 8;
  memset(pPrep, 0, sizeof(*pPrep));
  pPrep->pFeatureOfBlock = static_cast<uint16_t*>(pMa->QuelMallocz(uiBytes, "pFeatureOfBlock"));
  if (!pPrep->pFeatureOfBlock) return 1;
  pPrep->uiFeatureStrategyIndex = kuiStrategy;
  pPrep->bFMESwitchFlag = true;
  pPrep->uiFMEGoodFrameCount = kuiFmeGoodFrameCountStart;
  pPrep->iHighFreMbCount = 0;
  return 0;
}

int32_t ReleaseFeatureSearchPreparation(QuelCommon::CMemoryAlign* pMa, TagFeatureSearchPreparation* pPrep) {
  if (!pMa || !pPrep || !pPrep->pFeatureOfBlock) return 4;
  pMa->QuelFree(pPrep->pFeatureOfBlock, "pFeatureOfBlock");
  pPrep->pFeatureOfBlock = nullptr;
  return 0;
}

bool CalculateFeatureOfBlock(const TagFeatureSearchFuncs* kpFuncs, const TagPicture* kpRef, uint16_t* pFeatureBuffer,
                             TagScreenBlockFeatureStorage* pStorage) {
  if (!kpRef || !pFeatureBuffer || !pStorage || !pStorage->pTimesOfFeatureValue || !pStorage->pLocationOfFeature ||
      !pStorage->pLocationPointer || !pStorage->pFeatureValuePointerList || pStorage->bIsFeature16x16) {
    if (pStorage) pStorage->bRefBlockFeatureCalculated = false;
    return false;
  }
  const int32_t kiW = kpRef->iWidthInPixel, kiH = kpRef->iHeightInPixel;
  memset(pStorage->pTimesOfFeatureValue, 0, pStorage->iActualListSize * sizeof(uint32_t));
  kpFuncs->pfnCalculateBlockFeatureOfFrame[0](kpRef->pData[0], kiW, kiH, kpRef->iLineSize[0], pFeatureBuffer,
                                              pStorage->pTimesOfFeatureValue);
  kpFuncs->pfnInitializeHashforFeature(pStorage->pTimesOfFeatureValue, pStorage->pLocationPointer,
                                       pStorage->iActualListSize, pStorage->pLocationOfFeature,
                                       pStorage->pFeatureValuePointerList);
  kpFuncs->pfnFillQpelLocationByFeatureValue(pFeatureBuffer, kiW, kiH, pStorage->pFeatureValuePointerList);
  pStorage->pFeatureOfBlockPointer = pFeatureBuffer;
  pStorage->bRefBlockFeatureCalculated = true;
  return true;
}

void PerformFMEPreprocess(const TagFeatureSearchFuncs* kpFuncs, const TagPicture* kpRef, uint16_t* pFeatureBuffer,
                          TagScreenBlockFeatureStorage* pStorage) {
  if (!CalculateFeatureOfBlock(kpFuncs, kpRef, pFeatureBuffer, pStorage)) return;
  const int32_t kiQp = kpRef->iFrameAverageQp;
  const uint32_t t = static_cast<uint32_t>(QStepx16ByQp(kiQp) * 30 + 4800);
  for (int32_t i = 0; i < QuelCommon::BLOCK_SIZE_ALL; ++i) pStorage->uiSadCostThreshold[i] = kuiLargestCost;
  pStorage->uiSadCostThreshold[QuelCommon::BLOCK_16x16] = t >> 3;
  pStorage->uiSadCostThreshold[QuelCommon::BLOCK_8x8] = t >> 5;
}

bool SetFeatureSearchIn(const TagQuelFuncPointerList* kpFuncs, const TagQuelME* kpMe, const TagMbCache* kpMbCache,
                        const TagScreenBlockFeatureStorage* kpStorage, int32_t iEncStride, int32_t iRefStride,
                        TagFeatureSearchIn* pIn) {
  pIn->pfnSampleSadFunc = kpFuncs->sSampleDealingFuncs.pfnSampleSad[kpMe->uiBlockSize];
  pIn->iFeatureOfCurrent =
      kpFuncs->sFeatureSearchFuncs.pfnCalculateSingleBlockFeature[kpStorage->bIsFeature16x16 ? 1 : 0](kpMe->pEncMb,
                                                                                                     iEncStride);
  pIn->pEnc = kpMe->pEncMb;
  pIn->pColoRef = kpMe->pColoRefMb;
  pIn->iEncStride = iEncStride;
  pIn->iRefStride = iRefStride;
  const uint32_t kuiThreshold = kpMe->uiSadCostThreshold;
  pIn->uiSadCostThresh = static_cast<uint16_t>(kuiThreshold > 0xFFFFu ? 0xFFFFu : kuiThreshold);
  pIn->iCurPixX = kpMe->iCurMeBlockPixX;
  pIn->iCurPixY = kpMe->iCurMeBlockPixY;
  pIn->iCurPixXQpel = kpMe->iCurMeBlockPixX * 4;
  pIn->iCurPixYQpel = kpMe->iCurMeBlockPixY * 4;
  pIn->pTimesOfFeature = kpStorage->pTimesOfFeatureValue;
  pIn->pQpelLocationOfFeature = kpStorage->pLocationOfFeature;
  // Row entry for a location l (quarter samples) is the cost of the vector l - block position against the prediction.
  pIn->pMvdCostX = kpMe->pMvdCost - pIn->iCurPixXQpel - kpMe->sMvp.iMvX;
  pIn->pMvdCostY = kpMe->pMvdCost - pIn->iCurPixYQpel - kpMe->sMvp.iMvY;
  pIn->iMinQpelX = pIn->iCurPixXQpel + kpMbCache->iMvWindowMin[0] * 4;
  pIn->iMinQpelY = pIn->iCurPixYQpel + kpMbCache->iMvWindowMin[1] * 4;
  pIn->iMaxQpelX = pIn->iCurPixXQpel + kpMbCache->iMvWindowMax[0] * 4;
  pIn->iMaxQpelY = pIn->iCurPixYQpel + kpMbCache->iMvWindowMax[1] * 4;
  return pIn->pfnSampleSadFunc && pIn->pTimesOfFeature && pIn->pQpelLocationOfFeature &&
         pIn->iFeatureOfCurrent >= 0 && pIn->iFeatureOfCurrent < kpStorage->iActualListSize;
}

void SaveFeatureSearchOut(TagMV sBestMv, uint32_t uiBestSadCost, const uint8_t* kpRef, TagFeatureSearchOut* pOut) {
  pOut->sBestMv = sBestMv;
  pOut->uiBestSadCost = uiBestSadCost;
  pOut->pBestRef = kpRef;
}

bool FeatureSearchOne(const TagFeatureSearchIn& kIn, int32_t iFeatureDifference, uint32_t uiMaxSearchPoint,
                      TagFeatureSearchOut* pOut) {
  const int32_t kiFeature = kIn.iFeatureOfCurrent + iFeatureDifference;
  if (kiFeature < 0 || kiFeature > 65535) return true;
  const uint32_t kuiTimes = kIn.pTimesOfFeature[kiFeature];
  const uint32_t kuiCount = kuiTimes < uiMaxSearchPoint ? kuiTimes : uiMaxSearchPoint;
  const uint16_t* kpLocation = kIn.pQpelLocationOfFeature[kiFeature];
  TagMV sBestMv = pOut->sBestMv;
  uint32_t uiBest = pOut->uiBestSadCost;
  const uint8_t* kpBestRef = pOut->pBestRef;
  bool bStopped = false;
  for (uint32_t n = 0; n < kuiCount; ++n, kpLocation += 2) {
    const int32_t kiQx = kpLocation[0], kiQy = kpLocation[1];
    if (kiQx < kIn.iMinQpelX || kiQx > kIn.iMaxQpelX || kiQy < kIn.iMinQpelY || kiQy > kIn.iMaxQpelY) continue;
    // The line searches have covered the block's own row and column.
    if (kiQx == kIn.iCurPixXQpel || kiQy == kIn.iCurPixYQpel) continue;
    uint32_t uiCost = static_cast<uint32_t>(kIn.pMvdCostX[kiQx]) + kIn.pMvdCostY[kiQy];
    if (uiCost >= uiBest) continue;
    const int32_t kiDx = (kiQx >> 2) - kIn.iCurPixX, kiDy = (kiQy >> 2) - kIn.iCurPixY;
    const uint8_t* kpRef = kIn.pColoRef + kiDy * kIn.iRefStride + kiDx;
    uiCost += static_cast<uint32_t>(kIn.pfnSampleSadFunc(kIn.pEnc, kIn.iEncStride, kpRef, kIn.iRefStride));
    if (uiCost < uiBest) {
      uiBest = uiCost;
      sBestMv = MakeMv(kiDx * 4, kiDy * 4);
      kpBestRef = kpRef;
      if (uiCost < kIn.uiSadCostThresh) {
        bStopped = true;
        break;
      }
    }
  }
  SaveFeatureSearchOut(sBestMv, uiBest, kpBestRef, pOut);
  return bStopped;
}

void MotionEstimateFeatureFullSearch(const TagFeatureSearchIn& kIn, uint32_t uiMaxSearchPoint, TagQuelME* pMe) {
  TagFeatureSearchOut sOut;
  SaveFeatureSearchOut(MakeMv(pMe->sMv.iMvX * 4, pMe->sMv.iMvY * 4), pMe->uiSadCost, pMe->pRefMb, &sOut);
  FeatureSearchOne(kIn, 0, uiMaxSearchPoint, &sOut);
  if (sOut.uiBestSadCost < pMe->uiSadCost) {
    // The record holds integer samples until the search ends.
    pMe->sMv = MakeMv(sOut.sBestMv.iMvX / 4, sOut.sBestMv.iMvY / 4);
    pMe->pRefMb = const_cast<uint8_t*>(sOut.pBestRef);
    pMe->uiSadCost = sOut.uiBestSadCost;
    pMe->uiSatdCost = sOut.uiBestSadCost;
  }
}

void QuelDiamondCrossFeatureSearch(const TagQuelFuncPointerList* kpFuncs, TagQuelME* pMe, TagMbCache* pMbCache,
                                   int32_t iEncStride, int32_t iRefStride) {
  const TagScreenBlockFeatureStorage* kpStorage =
      static_cast<const TagScreenBlockFeatureStorage*>(pMe->pRefFeatureStorage);
  const uint32_t kuiThreshold = kpStorage ? kpStorage->uiSadCostThreshold[pMe->uiBlockSize] : kuiLargestCost;
  pMe->uiSadCostThreshold = kuiThreshold;
  QuelDiamondSearch(kpFuncs, pMe, pMbCache, iEncStride, iRefStride);
  if (pMe->uiSadCost >= kuiThreshold) {
    LineFullSearch_c(kpFuncs, pMe, pMbCache, iEncStride, iRefStride, pMbCache->iMvWindowMin[1],
                     pMbCache->iMvWindowMax[1], true);
    if (pMe->uiSadCost >= kuiThreshold)
      LineFullSearch_c(kpFuncs, pMe, pMbCache, iEncStride, iRefStride, pMbCache->iMvWindowMin[0],
                       pMbCache->iMvWindowMax[0], false);
  }
  if (pMe->uiSadCost < kuiThreshold || !kpStorage || !kpStorage->bRefBlockFeatureCalculated) return;
  pMbCache->uiFeatureSearchCostReduction += pMe->uiSadCost;
  TagFeatureSearchIn sIn;
  if (SetFeatureSearchIn(kpFuncs, pMe, pMbCache, kpStorage, iEncStride, iRefStride, &sIn))
    MotionEstimateFeatureFullSearch(sIn, kuiLargestCost, pMe);
  pMbCache->uiFeatureSearchCostReduction -= pMe->uiSadCost;
}

void QuelResetFeatureSearchForIntra(TagDqLayer* pLayer) {
  TagFeatureSearchPreparation* pPrep = static_cast<TagFeatureSearchPreparation*>(pLayer->pFeatureSearchPreparation);
  if (!pPrep) return;
  pPrep->bFMESwitchFlag = true;
  pPrep->uiFMEGoodFrameCount = kuiFmeGoodFrameCountStart;
}

void QuelPrepareFeatureSearchForLayer(TagQuelEncCtx* pCtx, bool bScrolled, int64_t iFrameSad) {
  TagDqLayer* pLayer = pCtx->pCurDqLayer;
  TagQuelFuncPointerList* pFuncs = pCtx->pFuncList;
  pFuncs->pfnSearchMethod[QuelCommon::BLOCK_8x8] = nullptr;
  pFuncs->pfnUpdateFMESwitch = UpdateFMESwitchNull;
  TagFeatureSearchPreparation* pPrep = static_cast<TagFeatureSearchPreparation*>(pLayer->pFeatureSearchPreparation);
  if (!pPrep) return;
  pPrep->iHighFreMbCount = 0;
  const int32_t kiMbs = pLayer->iMbNumInFrame > 0 ? pLayer->iMbNumInFrame : 1;
  pPrep->bFMESwitchFlag =
      bScrolled || (pPrep->uiFMEGoodFrameCount > 0 && iFrameSad / kiMbs >= kiFmeSadPerMbThreshold);
  TagPicture* pRef = pLayer->pRefPic;
  TagScreenBlockFeatureStorage* pStorage =
      pRef ? static_cast<TagScreenBlockFeatureStorage*>(pRef->pScreenBlockFeatureStorage) : nullptr;
  pPrep->pRefBlockFeature = pStorage;
  if (pPrep->bFMESwitchFlag && pStorage && !pStorage->bRefBlockFeatureCalculated)
    PerformFMEPreprocess(&pFuncs->sFeatureSearchFuncs, pRef, pPrep->pFeatureOfBlock, pStorage);
  for (int32_t i = 0; i < pLayer->iMaxSliceNum; ++i)
    if (pLayer->ppSliceInLayer && pLayer->ppSliceInLayer[i])
      pLayer->ppSliceInLayer[i]->sMbCacheInfo.uiFeatureSearchCostReduction = 0;
  if (!pPrep->bFMESwitchFlag) return;
  if (pStorage && pStorage->bRefBlockFeatureCalculated && !pStorage->bIsFeature16x16)
    pFuncs->pfnSearchMethod[QuelCommon::BLOCK_8x8] = QuelDiamondCrossFeatureSearch;
  pFuncs->pfnUpdateFMESwitch = UpdateFMESwitch;
}

void QuelInitFeatureSearchForLayer(TagQuelEncCtx* pCtx) {
  TagQuelFuncPointerList* pFuncs = pCtx->pFuncList;
  pFuncs->pfnUpdateFMESwitch = nullptr;
  if (pCtx->pSvcParam->iUsageType != SCREEN_CONTENT_USAGE || !pCtx->pCurDqLayer) return;
  if (pCtx->eSliceType == I_SLICE) {
    QuelResetFeatureSearchForIntra(pCtx->pCurDqLayer);
    return;
  }
  const TagVAAFrameInfo* kpVaa = pCtx->pVaa;
  // The SAD of the VAA statistics against the analysis reference; without them, the ranking's SAD of the blocks
  // that did not scroll.
  const int64_t kiFrameSad = !kpVaa ? 0 : kpVaa->pSad8x8 ? kpVaa->sVaaCalcInfo.iFrameSad : kpVaa->iScreenFrameSad;
  QuelPrepareFeatureSearchForLayer(pCtx, kpVaa && kpVaa->sScrollResult.bScrolled, kiFrameSad);
}

void UpdateFMESwitch(TagDqLayer* pLayer) {
  TagFeatureSearchPreparation* pPrep = static_cast<TagFeatureSearchPreparation*>(pLayer->pFeatureSearchPreparation);
  if (!pPrep) return;
  uint32_t uiSum = 0;
  for (int32_t i = 0; i < pLayer->iMaxSliceNum; ++i)
    if (pLayer->ppSliceInLayer && pLayer->ppSliceInLayer[i])
      uiSum += pLayer->ppSliceInLayer[i]->sMbCacheInfo.uiFeatureSearchCostReduction;
  const uint32_t kuiMbs = pLayer->iMbNumInFrame > 0 ? static_cast<uint32_t>(pLayer->iMbNumInFrame) : 1;
  if (uiSum / kuiMbs < static_cast<uint32_t>(kiFmeCostReductionPerMbThreshold)) {
    if (pPrep->uiFMEGoodFrameCount > 0) --pPrep->uiFMEGoodFrameCount;
  } else if (pPrep->uiFMEGoodFrameCount < kuiFmeGoodFrameCountMax) {
    ++pPrep->uiFMEGoodFrameCount;
  }
}

void UpdateFMESwitchNull(TagDqLayer* /*pLayer*/) {}

}  // namespace QuelEnc
