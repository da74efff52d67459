// Zorvan. Licensed under the BSD 2-Clause licence.
// preprocess_vaa.cpp: the arrays of the pre-processing result record, allocated for the largest layer
#include "encoder/preprocess_vaa.h"

#include "encoder/encoder_context.h"

namespace QuelEnc {

namespace {

template <typename T>
T* AllocArray(QuelCommon::CMemoryAlign* pMa, int64_t iCount, const char* kpLabel) {
  return static_cast<T*>(pMa->QuelMallocz(static_cast<uint32_t>(iCount * sizeof(T)), kpLabel));
}

template <typename T>
void FreeArray(QuelCommon::CMemoryAlign* pMa, T*& p, const char* kpLabel) {
  if (p) pMa->QuelFree(p, kpLabel);
  p = nullptr;
}

}  // namespace

int32_t QuelAllocVaaBuffers(TagQuelEncCtx* pCtx) {
  TagVAAFrameInfo* pVaa = pCtx->pVaa;
  const TagQuelSvcCodingParam* kpParam = pCtx->pSvcParam;
  QuelCommon::CMemoryAlign* pMa = pCtx->pMemAlign;
  int64_t iMbs = 1;
  const int32_t kiLayers = kpParam->iSpatialLayerNum < 1 ? 1 : kpParam->iSpatialLayerNum;
  for (int32_t d = 0; d < kiLayers && d < MAX_SPATIAL_LAYER_NUM; ++d) {
    const int64_t kiLayerMbs = static_cast<int64_t>((kpParam->sSpatialLayers[d].iVideoWidth + 15) >> 4) *
                               ((kpParam->sSpatialLayers[d].iVideoHeight + 15) >> 4);
    if (kiLayerMbs > iMbs) iMbs = kiLayerMbs;
  }
  pVaa->iMbCapacity = static_cast<int32_t>(iMbs);
  pVaa->pSad8x8 = AllocArray<int32_t[4]>(pMa, iMbs, "pVaa->sVaaCalcInfo.sad8x8");
  pVaa->pSsd16x16 = AllocArray<int32_t>(pMa, iMbs, "pVaa->sVaaCalcInfo.pSsd16x16");
  pVaa->pSum16x16 = AllocArray<int32_t>(pMa, iMbs, "pVaa->sVaaCalcInfo.pSum16x16");
  pVaa->pSumOfSquare16x16 = AllocArray<int32_t>(pMa, iMbs, "pVaa->sVaaCalcInfo.pSumOfSquare16x16");
  pVaa->pSumOfDiff8x8 = AllocArray<int32_t[4]>(pMa, iMbs, "pVaa->sVaaCalcInfo.pSumOfDiff8x8");
  pVaa->pMad8x8 = AllocArray<uint8_t[4]>(pMa, iMbs, "pVaa->sVaaCalcInfo.pMad8x8");
  pVaa->pVaaBackgroundMbFlag = AllocArray<uint8_t>(pMa, iMbs, "pVaa->pVaaBackgroundMbFlag");
  pVaa->pGomForegroundBlockNum = AllocArray<int32_t>(pMa, iMbs, "pVaa->pGomForegroundBlockNum");
  if (!pVaa->pSad8x8 || !pVaa->pSsd16x16 || !pVaa->pSum16x16 || !pVaa->pSumOfSquare16x16 || !pVaa->pSumOfDiff8x8 ||
      !pVaa->pMad8x8 || !pVaa->pVaaBackgroundMbFlag || !pVaa->pGomForegroundBlockNum)
    return 1;
  SVAACalcResult* pCalc = &pVaa->sVaaCalcInfo;
  pCalc->sad8x8 = pVaa->pSad8x8;
  pCalc->pSsd16x16 = pVaa->pSsd16x16;
  pCalc->pSum16x16 = pVaa->pSum16x16;
  pCalc->pSumOfSquare16x16 = pVaa->pSumOfSquare16x16;
  pCalc->pSumOfDiff8x8 = pVaa->pSumOfDiff8x8;
  pCalc->pMad8x8 = pVaa->pMad8x8;
  if (kpParam->bEnableAdaptiveQuant) {
    pVaa->pMotionTextureUnit = AllocArray<SMotionTextureUnit>(pMa, iMbs, "pVaa->sAdaptiveQuantParam.pMotionTextureUnit");
    pVaa->pMotionTextureIndexToDeltaQp =
        AllocArray<int8_t>(pMa, iMbs, "pVaa->sAdaptiveQuantParam.pMotionTextureIndexToDeltaQp");
    if (!pVaa->pMotionTextureUnit || !pVaa->pMotionTextureIndexToDeltaQp) return 1;
    pVaa->sAdaptiveQuantParam.pMotionTextureUnit = pVaa->pMotionTextureUnit;
    pVaa->sAdaptiveQuantParam.pMotionTextureIndexToDeltaQp = pVaa->pMotionTextureIndexToDeltaQp;
  }
  return 0;
}

void QuelFreeVaaBuffers(TagQuelEncCtx* pCtx) {
  TagVAAFrameInfo* pVaa = pCtx->pVaa;
  if (!pVaa) return;
  QuelCommon::CMemoryAlign* pMa = pCtx->pMemAlign;
  FreeArray(pMa, pVaa->pSad8x8, "pVaa->sVaaCalcInfo.sad8x8");
  FreeArray(pMa, pVaa->pSsd16x16, "pVaa->sVaaCalcInfo.pSsd16x16");
  FreeArray(pMa, pVaa->pSum16x16, "pVaa->sVaaCalcInfo.pSum16x16");
  FreeArray(pMa, pVaa->pSumOfSquare16x16, "pVaa->sVaaCalcInfo.pSumOfSquare16x16");
  FreeArray(pMa, pVaa->pSumOfDiff8x8, "pVaa->sVaaCalcInfo.pSumOfDiff8x8");
  FreeArray(pMa, pVaa->pMad8x8, "pVaa->sVaaCalcInfo.pMad8x8");
  FreeArray(pMa, pVaa->pVaaBackgroundMbFlag, "pVaa->pVaaBackgroundMbFlag");
  FreeArray(pMa, pVaa->pGomForegroundBlockNum, "pVaa->pGomForegroundBlockNum");
  FreeArray(pMa, pVaa->pMotionTextureUnit, "pVaa->sAdaptiveQuantParam.pMotionTextureUnit");
  FreeArray(pMa, pVaa->pMotionTextureIndexToDeltaQp, "pVaa->sAdaptiveQuantParam.pMotionTextureIndexToDeltaQp");
  pVaa->sVaaCalcInfo = SVAACalcResult();
  pVaa->sAdaptiveQuantParam.pMotionTextureUnit = nullptr;
  pVaa->sAdaptiveQuantParam.pMotionTextureIndexToDeltaQp = nullptr;
  pVaa->iMbCapacity = 0;
}

}  // namespace QuelEnc
