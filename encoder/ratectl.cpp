// Zorvan. Licensed under the BSD 2-Clause licence.
// ratectl.cpp: rate control: the function-table hooks by mode and the fixed-QP (rate control off) hooks
#include "encoder/ratectl.h"

#include "common/dequant.h"
#include "encoder/encoder_context.h"

namespace QuelEnc {

namespace {

inline int32_t Clip3(int32_t iMin, int32_t iMax, int32_t v) { return v < iMin ? iMin : (v > iMax ? iMax : v); }

}  // namespace

void QuelRcPictureInitDisable(TagQuelEncCtx* pCtx, int64_t /*iTimeStamp*/) {
  const TagQuelSvcCodingParam* kpParam = pCtx->pSvcParam;
  int32_t iQp = kpParam->sSpatialLayers[pCtx->uiDependencyId].iDLayerQp;
  if (kpParam->iGopStages != 0) {
    const int32_t iTid = pCtx->uiTemporalId;
    iQp = Clip3(1, 51, iQp - kpParam->iGopStages + (iTid > 0 ? iTid : -2));
  }
  pCtx->iPictureQp = Clip3(0, 51, iQp);
}

void QuelRcMbInitDisable(TagQuelEncCtx* pCtx, TagMB* pCurMb, TagSlice* /*pSlice*/) {
  const int32_t iQp = Clip3(0, 51, pCtx->iPictureQp);
  pCurMb->uiLumaQp = static_cast<uint8_t>(iQp);
  pCurMb->uiChromaQp = QuelCommon::g_kuiChromaQpTable[iQp];
}

void QuelRcMbInfoUpdateDisable(TagQuelEncCtx* /*pCtx*/, TagMB* /*pCurMb*/, int32_t /*iCostLuma*/, TagSlice* /*pSlice*/) {}

void QuelRcPictureInfoUpdateDisable(TagQuelEncCtx* /*pCtx*/, int32_t /*iLayerSize*/) {}

void QuelRcInitFuncPointers(TagQuelEncCtx* pCtx, int32_t /*iRCMode*/) {
  TagQuelFuncPointerList* pFunc = pCtx->pFuncList;
  pFunc->pfnRcPictureInit = QuelRcPictureInitDisable;
  pFunc->pfnRcFrameDelayJudge = nullptr;
  pFunc->pfnRcPictureUpdate = QuelRcPictureInfoUpdateDisable;
  pFunc->pfnRcMbInit = QuelRcMbInitDisable;
  pFunc->pfnRcMbUpdate = QuelRcMbInfoUpdateDisable;
  pFunc->pfnRcCheckMaxBrSkip = nullptr;
  pFunc->pfnRcSkippedFrameUpdate = nullptr;
  pFunc->pfnRcMaxBrWindowUpdate = nullptr;
  pFunc->pfnRcPostFrameSkipping = nullptr;
}

}  // namespace QuelEnc
