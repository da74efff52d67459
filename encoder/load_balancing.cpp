// Zorvan. Licensed under the BSD 2-Clause licence.
// load_balancing.cpp: slice coding costs, the unevenness judgement and the moved slice boundaries of fixed slices
#include "encoder/load_balancing.h"

#include <math.h>

#include "encoder/encoder_context.h"

namespace QuelEnc {

void CalcSliceComplexRatio(TagDqLayer* pCurDq) {
  const int32_t kiSlices = pCurDq->sSliceEncCtx.iSlicesInPicture;
  if (kiSlices < 1 || kiSlices > pCurDq->iMaxSliceNum || kiSlices > MAX_SLICES_NUM) return;
  int32_t iRate[MAX_SLICES_NUM];
  int32_t iSum = 0;
  for (int32_t i = 0; i < kiSlices; ++i) {
    const TagSlice* kpSlice = pCurDq->ppSliceInLayer[i];
    const int32_t kiTime = static_cast<int32_t>(kpSlice->uiSliceConsumeTime);
    const int32_t kiMbs100 = 100 * kpSlice->iMbsInSlice;
    iRate[i] = kiTime > 0 ? (kiMbs100 + kiTime / 2) / kiTime : kiMbs100;
    iSum += iRate[i];
  }
  for (int32_t i = 0; i < kiSlices; ++i)
    pCurDq->ppSliceInLayer[i]->iSliceComplexRatio = iSum > 0 ? (100 * iRate[i] + iSum / 2) / iSum : 100 * iRate[i];
}

bool NeedDynamicAdjust(TagSlice** ppSliceInLayer, int32_t iSliceNum) {
  if (!ppSliceInLayer || iSliceNum <= 0) return false;
  uint32_t uiTotal = 0;
  for (int32_t i = 0; i < iSliceNum; ++i) {
    if (!ppSliceInLayer[i]) return false;
    uiTotal += ppSliceInLayer[i]->uiSliceConsumeTime;
  }
  if (uiTotal == 0) return false;
  const float kfMean = 1.0f / static_cast<float>(iSliceNum);
  const int32_t kiJudged = iSliceNum - 1 > 1 ? iSliceNum - 1 : 1;
  float fSum = 0.0f;
  for (int32_t i = 0; i < kiJudged; ++i) {
    const float kfShare = static_cast<float>(ppSliceInLayer[i]->uiSliceConsumeTime) / static_cast<float>(uiTotal);
    fSum += (kfShare - kfMean) * (kfShare - kfMean);
  }
  const float kfRmse = sqrtf(fSum / static_cast<float>(iSliceNum));
  float fThreshold;
  if (iSliceNum >= 8)
    fThreshold = 0.032001f;
  else if (iSliceNum >= 4)
    fThreshold = 0.021501f;
  else if (iSliceNum >= 2)
    fThreshold = 0.020001f;
  else
    fThreshold = 1.0f;
  return kfRmse > fThreshold;
}

int32_t DynamicAdjustSlicePEncCtxAll(TagDqLayer* pCurDq, const int32_t* kpRunLengthForSlice) {
  SlicepEncCtx_s* pSeg = &pCurDq->sSliceEncCtx;
  const int32_t kiSlices = pSeg->iSlicesInPicture;
  const int32_t kiMbs = pSeg->iMbsInPicture;
  bool bSame = true;
  for (int32_t i = 0; i < kiSlices; ++i)
    if (kpRunLengthForSlice[i] != pCurDq->pCountMbNumInSlice[i]) bSame = false;
  if (bSame) return 1;
  int32_t iFirst = 0;
  for (int32_t i = 0; i < kiSlices && iFirst < kiMbs; ++i) {
    int32_t iCount = kpRunLengthForSlice[i];
    if (iCount > kiMbs - iFirst) iCount = kiMbs - iFirst;
    pCurDq->pFirstMbIdxOfSlice[i] = iFirst;
    pCurDq->pCountMbNumInSlice[i] = iCount;
    for (int32_t k = iFirst; k < iFirst + iCount; ++k) pSeg->pOverallMbMap[k] = static_cast<uint16_t>(i);
    iFirst += iCount;
  }
  return 0;
}

void DynamicAdjustSlicing(TagQuelEncCtx* pCtx, TagDqLayer* pCurDq, int32_t iCurDid) {
  SlicepEncCtx_s* pSeg = &pCurDq->sSliceEncCtx;
  const int32_t kiSlices = pSeg->iSlicesInPicture;
  const int32_t kiMbs = pSeg->iMbsInPicture;
  // The rate control's GOM is one macroblock row: with it on, boundaries stay on whole GOMs.
  const bool kbRc = pCtx->pSvcParam->iRCMode != RC_DISABLED_MODE;
  const int32_t kiGom = pSeg->iMbWidth;
  if (kiGom < 1) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR,
            "[MT] DynamicAdjustSlicing(), invalid iNumMbInEachGom= %d from RC, iDid= %d, iCountNumMb= %d", kiGom, iCurDid,
            kiMbs);
    return;
  }
  if (kbRc && kiSlices * kiGom >= kiMbs) return;
  if (kiSlices < 2 || (kiSlices & 1) != 0 || kiSlices > MAX_THREADS_NUM || kiSlices > pCurDq->iMaxSliceNum) return;
  int32_t iCounts[MAX_THREADS_NUM];
  int32_t iRemaining = kiMbs;
  for (int32_t i = 0; i < kiSlices - 1; ++i) {
    int32_t iCount = (kiMbs * pCurDq->ppSliceInLayer[i]->iSliceComplexRatio + 50) / 100;
    if (kbRc) iCount -= iCount % kiGom;
    const int32_t kiMax = iRemaining - kiGom * (kiSlices - 1 - i);
    if (iCount > kiMax) iCount = kiMax;
    if (iCount < kiGom) iCount = kiGom;
    iRemaining -= iCount;
    if (iRemaining <= 0) return;
    iCounts[i] = iCount;
  }
  iCounts[kiSlices - 1] = iRemaining;
  pCurDq->bMbMapUpdated = DynamicAdjustSlicePEncCtxAll(pCurDq, iCounts) == 0;
}

bool AdjustBaseLayer(TagQuelEncCtx* pCtx) {
  TagDqLayer* pDq = pCtx->ppDqLayerList[0];
  pCtx->pCurDqLayer = pDq;
  if (!NeedDynamicAdjust(pDq->ppSliceInLayer, pDq->sSliceEncCtx.iSlicesInPicture)) return false;
  DynamicAdjustSlicing(pCtx, pDq, 0);
  return true;
}

bool AdjustEnhanceLayer(TagQuelEncCtx* pCtx, int32_t iCurDid) {
  TagDqLayer* pCurDq = pCtx->pCurDqLayer;
  const TagDqLayer* kpRef = pCurDq->pRefLayer;
  bool bNeed;
  if (kpRef && iCurDid > 0) {
    const SSliceArgument& kArg = pCtx->pSvcParam->sSpatialLayers[iCurDid - 1].sSliceArgument;
    const TagDqLayer* kpBelow = pCtx->ppDqLayerList[iCurDid - 1];
    // The layer below is judged over the current layer's slice count, but never past its own slices.
    int32_t iCount = pCurDq->sSliceEncCtx.iSlicesInPicture;
    if (iCount > kpBelow->iMaxSliceNum) iCount = kpBelow->iMaxSliceNum;
    if (kArg.uiSliceMode == SM_FIXEDSLCNUM_SLICE && pCtx->pSvcParam->iMultipleThreadIdc >= kArg.uiSliceNum)
      bNeed = NeedDynamicAdjust(kpBelow->ppSliceInLayer, iCount);
    else
      bNeed = NeedDynamicAdjust(pCurDq->ppSliceInLayer, pCurDq->sSliceEncCtx.iSlicesInPicture);
  } else {
    bNeed = NeedDynamicAdjust(pCurDq->ppSliceInLayer, pCurDq->sSliceEncCtx.iSlicesInPicture);
  }
  if (bNeed) DynamicAdjustSlicing(pCtx, pCurDq, iCurDid);
  return bNeed;
}

}  // namespace QuelEnc
