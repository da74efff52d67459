// Zorvan. Licensed under the BSD 2-Clause licence.
// screen_motion_search.cpp: the motion searches of screen content: line searches along the block's row and column,
// the diamond-and-cross search, the searches of static and scrolled blocks and the directional candidate
#include "encoder/screen_motion_search.h"

#include "encoder/function_table.h"
#include "encoder/param_svc.h"
#include "encoder/screen_feature_search.h"
#include "encoder/svc_motion_estimate.h"

namespace QuelEnc {

namespace {

inline TagMV MakeMv(int32_t x, int32_t y) {
  TagMV s;
  s.iMvX = static_cast<int16_t>(x);
  s.iMvY = static_cast<int16_t>(y);
  return s;
}

inline uint32_t IntegerMvdCost(const uint16_t* kpRow, int32_t iX, int32_t iY, TagMV kMvp) {
  return static_cast<uint32_t>(kpRow[iX * 4 - kMvp.iMvX]) + kpRow[iY * 4 - kMvp.iMvY];
}

inline bool InWindow(const TagMbCache* kpMbCache, int32_t iX, int32_t iY) {
  return iX >= kpMbCache->iMvWindowMin[0] && iX <= kpMbCache->iMvWindowMax[0] && iY >= kpMbCache->iMvWindowMin[1] &&
         iY <= kpMbCache->iMvWindowMax[1];
}

// The record's threshold of the line searches: that of the reference's feature storage for the block size.
uint32_t LineSearchThreshold(const TagQuelME* kpMe) {
  const TagScreenBlockFeatureStorage* kpStorage =
      static_cast<const TagScreenBlockFeatureStorage*>(kpMe->pRefFeatureStorage);
  return kpStorage ? kpStorage->uiSadCostThreshold[kpMe->uiBlockSize] : 0xFFFFFFFFu;
}

// One fixed integer vector as the whole search result.
void SearchAtVector(const TagQuelFuncPointerList* kpFuncs, TagQuelME* pMe, int32_t iEncStride, int32_t iRefStride,
                    bool bSatd, int32_t iX, int32_t iY) {
  uint8_t* pRef = pMe->pColoRefMb + iY * iRefStride + iX;
  const uint32_t kuiCost =
      static_cast<uint32_t>(kpFuncs->sSampleDealingFuncs.pfnSampleSad[pMe->uiBlockSize](pMe->pEncMb, iEncStride, pRef,
                                                                                         iRefStride)) +
      IntegerMvdCost(pMe->pMvdCost, iX, iY, pMe->sMvp);
  pMe->sMv = MakeMv(iX * 4, iY * 4);
  pMe->pRefMb = pRef;
  pMe->uiSadCost = kuiCost;
  pMe->uiSatdCost = kuiCost;
  if (bSatd) CalculateSatdCost(kpFuncs, pMe, iEncStride, iRefStride);
}

}  // namespace

void LineFullSearch_c(const TagQuelFuncPointerList* kpFuncs, TagQuelME* pMe, TagMbCache* /*pMbCache*/,
                      int32_t iEncStride, int32_t iRefStride, int32_t iFrom, int32_t iTo, bool bVertical) {
  const QuelCommon::PSampleSadSatdCostFunc pfnSad = kpFuncs->sSampleDealingFuncs.pfnSampleSad[pMe->uiBlockSize];
  const uint16_t* kpRow = pMe->pMvdCost;
  const TagMV kMvp = pMe->sMvp;
  // The other component's cost is that of 0 against the prediction.
  const uint32_t kuiFixed = bVertical ? kpRow[-kMvp.iMvX] : kpRow[-kMvp.iMvY];
  const int16_t kiPred = bVertical ? kMvp.iMvY : kMvp.iMvX;
  const int32_t kiStep = bVertical ? iRefStride : 1;
  uint32_t uiBest = 0xFFFFFFFFu;
  int32_t iBest = 0;
  for (int32_t i = iFrom; i < iTo; ++i) {
    const uint32_t kuiMvd = kuiFixed + kpRow[i * 4 - kiPred];
    if (kuiMvd >= uiBest) continue;
    const uint32_t kuiCost =
        kuiMvd + static_cast<uint32_t>(pfnSad(pMe->pEncMb, iEncStride, pMe->pColoRefMb + i * kiStep, iRefStride));
    if (kuiCost < uiBest) {
      uiBest = kuiCost;
      iBest = i;
    }
  }
  if (uiBest < pMe->uiSadCost) {
    pMe->sMv = bVertical ? MakeMv(0, iBest) : MakeMv(iBest, 0);
    pMe->pRefMb = pMe->pColoRefMb + iBest * kiStep;
    pMe->uiSadCost = uiBest;
    pMe->uiSatdCost = uiBest;
  }
}

void QuelMotionCrossSearch(const TagQuelFuncPointerList* kpFuncs, TagQuelME* pMe, TagMbCache* pMbCache,
                           int32_t iEncStride, int32_t iRefStride) {
  LineFullSearch_c(kpFuncs, pMe, pMbCache, iEncStride, iRefStride, pMbCache->iMvWindowMin[1],
                   pMbCache->iMvWindowMax[1], true);
  if (pMe->uiSadCost >= pMe->uiSadCostThreshold)
    LineFullSearch_c(kpFuncs, pMe, pMbCache, iEncStride, iRefStride, pMbCache->iMvWindowMin[0],
                     pMbCache->iMvWindowMax[0], false);
}

void QuelDiamondCrossSearch(const TagQuelFuncPointerList* kpFuncs, TagQuelME* pMe, TagMbCache* pMbCache,
                            int32_t iEncStride, int32_t iRefStride) {
  QuelDiamondSearch(kpFuncs, pMe, pMbCache, iEncStride, iRefStride);
  pMe->uiSadCostThreshold = LineSearchThreshold(pMe);
  if (pMe->uiSadCost >= pMe->uiSadCostThreshold) QuelMotionCrossSearch(kpFuncs, pMe, pMbCache, iEncStride, iRefStride);
}

void QuelMotionEstimateSearchStatic(const TagQuelFuncPointerList* kpFuncs, TagQuelME* pMe, TagMbCache* /*pMbCache*/,
                                    int32_t iEncStride, int32_t iRefStride, bool bSatd) {
  SearchAtVector(kpFuncs, pMe, iEncStride, iRefStride, bSatd, 0, 0);
}

void QuelMotionEstimateSearchScrolled(const TagQuelFuncPointerList* kpFuncs, TagQuelME* pMe, TagMbCache* pMbCache,
                                      int32_t iEncStride, int32_t iRefStride, bool bSatd) {
  const int32_t kiX = pMe->sDirectionalMv.iMvX, kiY = pMe->sDirectionalMv.iMvY;
  // A scroll beyond the vector range of the level cannot be written: the block is searched as any other.
  if (!InWindow(pMbCache, kiX, kiY)) {
    QuelMotionEstimateSearch(kpFuncs, pMe, pMbCache, iEncStride, iRefStride, bSatd);
    return;
  }
  SearchAtVector(kpFuncs, pMe, iEncStride, iRefStride, bSatd, kiX, kiY);
}

bool CheckDirectionalMv(QuelCommon::PSampleSadSatdCostFunc pfnSad, TagQuelME* pMe, const TagMbCache* kpMbCache,
                        int32_t iEncStride, int32_t iRefStride, uint32_t* pBestCost) {
  const int32_t kiX = pMe->sDirectionalMv.iMvX, kiY = pMe->sDirectionalMv.iMvY;
  if (pMe->uiBlockSize == QuelCommon::BLOCK_16x16 || (kiX == 0 && kiY == 0) || !InWindow(kpMbCache, kiX, kiY))
    return false;
  const uint32_t kuiCost =
      static_cast<uint32_t>(pfnSad(pMe->pEncMb, iEncStride, pMe->pColoRefMb + kiY * iRefStride + kiX, iRefStride)) +
      IntegerMvdCost(pMe->pMvdCost, kiX, kiY, pMe->sMvp);
  if (kuiCost >= *pBestCost) return false;
  *pBestCost = kuiCost;
  return true;
}

void QuelInitMotionSearchForLayer(TagQuelFuncPointerList* pFuncList, const TagQuelSvcCodingParam* kpParam) {
  const bool kbScreen = kpParam->iUsageType == SCREEN_CONTENT_USAGE;
  for (int32_t i = 0; i < QuelCommon::BLOCK_SIZE_ALL; ++i) pFuncList->pfnSearchMethod[i] = nullptr;
  pFuncList->pfnSearch[0] = QuelMotionEstimateSearch;
  pFuncList->pfnSearch[1] = kbScreen ? QuelMotionEstimateSearchStatic : QuelMotionEstimateSearch;
  pFuncList->pfnSearch[2] = kbScreen ? QuelMotionEstimateSearchScrolled : QuelMotionEstimateSearch;
  pFuncList->pfnCheckDirectionalMv = kbScreen ? CheckDirectionalMv : nullptr;
  if (kbScreen) pFuncList->pfnSearchMethod[QuelCommon::BLOCK_16x16] = QuelDiamondCrossSearch;
}

}  // namespace QuelEnc
