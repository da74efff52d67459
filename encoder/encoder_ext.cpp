// Zorvan. Licensed under the BSD 2-Clause licence.
// encoder_ext.cpp: encoder context construction and release, IDR requests and the frame-driver entry point
#include "encoder/encoder_ext.h"

#include <string.h>

#include <new>

namespace QuelEnc {

namespace {

void ReleaseContextRecord(TagQuelEncCtx* pCtx) {
  delete pCtx->pMemAlign;
  pCtx->pMemAlign = nullptr;
  QuelCommon::QuelFree(pCtx, "TagQuelEncCtx");
}

}  // namespace

int32_t QuelInitEncoderExt(TagQuelEncCtx** ppCtx, TagQuelSvcCodingParam* pCodingParam, TagLogContext* pLogCtx,
                           TagExistingParasetList* /*pExistingParasets*/) {
  if (!ppCtx || !pCodingParam) {
    QuelLog(pLogCtx, LOG_LEVEL_ERROR, "QuelInitEncoderExt(), NULL == ppCtx(0x%p) or NULL == pCodingParam(0x%p).",
            static_cast<void*>(ppCtx), static_cast<void*>(pCodingParam));
    return ENC_RESULT_NO_MEMORY;
  }
  int32_t iRet = ParamValidationExt(pLogCtx, pCodingParam);
  if (iRet != 0) {
    QuelLog(pLogCtx, LOG_LEVEL_ERROR, "QuelInitEncoderExt(), ParamValidationExt failed return %d.", iRet);
    return iRet;
  }
  iRet = pCodingParam->DetermineTemporalSettings();
  if (iRet != 0) {
    QuelLog(pLogCtx, LOG_LEVEL_ERROR,
            "QuelInitEncoderExt(), DetermineTemporalSettings failed return %d (check in/out frame rate and temporal "
            "layer setting! -- in/out = 2^x, x <= temppral_layer_num)",
            iRet);
    return iRet;
  }
  int16_t iSliceNum = 1;
  int32_t iCacheLineSize = 16;
  uint32_t uiCpuFlags = 0;
  iRet = GetMultipleThreadIdc(pLogCtx, pCodingParam, iSliceNum, iCacheLineSize, uiCpuFlags);
  if (iRet != 0) {
    QuelLog(pLogCtx, LOG_LEVEL_ERROR, "QuelInitEncoderExt(), GetMultipleThreadIdc failed return %d.", iRet);
    return ENC_RESULT_NO_MEMORY;
  }

  TagQuelEncCtx* pCtx = static_cast<TagQuelEncCtx*>(QuelCommon::QuelMallocz(sizeof(TagQuelEncCtx), "TagQuelEncCtx"));
  if (!pCtx) return ENC_RESULT_NO_MEMORY;
  pCtx->sLogCtx = *pLogCtx;
  pCtx->pMemAlign = new (std::nothrow) QuelCommon::CMemoryAlign(static_cast<unsigned int>(iCacheLineSize));
  if (!pCtx->pMemAlign) {
    ReleaseContextRecord(pCtx);
    return ENC_RESULT_NO_MEMORY;
  }
  void* pParamBlock = pCtx->pMemAlign->QuelMallocz(sizeof(TagQuelSvcCodingParam), "SQuelSvcCodingParam");
  if (!pParamBlock) {
    ReleaseContextRecord(pCtx);
    return ENC_RESULT_NO_MEMORY;
  }
  pCtx->pSvcParam = new (pParamBlock) TagQuelSvcCodingParam(*pCodingParam);
  pCtx->uiCpuFlags = uiCpuFlags;
  pCtx->iSliceThreadsInUse = pCodingParam->iMultipleThreadIdc;
  pCtx->iSliceCapacity = iSliceNum;
  pCtx->iCodingError = 0;
  pCtx->iStatisticsLogInterval = 5000;
  pCtx->iLastRcTimeStamp = -1;
  pCtx->iStartTimestamp = -1;
  pCtx->iLastStatisticsLogTs = 0;
  pCtx->bDeliveryFlag = true;
  for (int i = 0; i < MAX_SPATIAL_LAYER_NUM; ++i) pCtx->pSvcParam->sDLayers[i].bEncCurFrmAsIdrFlag = true;

  QuelLog(pLogCtx, LOG_LEVEL_INFO, "QuelInitEncoderExt() exit, overall memory usage: %llu bytes",
          static_cast<unsigned long long>(pCtx->pMemAlign->QuelGetMemoryUsage() + sizeof(TagQuelEncCtx)));
  *ppCtx = pCtx;
  QuelLog(pLogCtx, LOG_LEVEL_INFO, "QuelInitEncoderExt(), pCtx= 0x%p.", static_cast<void*>(pCtx));
  return 0;
}

void FreeMemorySvc(TagQuelEncCtx** ppCtx) {
  if (!ppCtx || !*ppCtx) return;
  TagQuelEncCtx* pCtx = *ppCtx;
  if (!pCtx->pMemAlign) return;
  if (pCtx->pSvcParam) {
    pCtx->pSvcParam->~TagQuelSvcCodingParam();
    pCtx->pMemAlign->QuelFree(pCtx->pSvcParam, "SQuelSvcCodingParam");
    pCtx->pSvcParam = nullptr;
  }
  const unsigned int uiLeft = pCtx->pMemAlign->QuelGetMemoryUsage();
  if (uiLeft != 0)
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR, "FreeMemorySvc(), verify memory usage (%d bytes) after free..",
            static_cast<int>(uiLeft));
}

void QuelUninitEncoderExt(TagQuelEncCtx** ppCtx) {
  if (!ppCtx || !*ppCtx) return;
  TagQuelEncCtx* pCtx = *ppCtx;
  QuelLog(&pCtx->sLogCtx, LOG_LEVEL_INFO, "QuelUninitEncoderExt(), pCtx= %p, iMultipleThreadIdc= %d.",
          static_cast<void*>(pCtx), pCtx->pSvcParam ? pCtx->pSvcParam->iMultipleThreadIdc : 0);
  FreeMemorySvc(ppCtx);
  ReleaseContextRecord(pCtx);
  *ppCtx = nullptr;
}

int32_t ForceCodingIDR(TagQuelEncCtx* pCtx, int32_t iLayerId) {
  if (!pCtx || !pCtx->pSvcParam) return 1;
  TagQuelSvcCodingParam* p = pCtx->pSvcParam;
  auto ResetLayer = [p](int32_t d) {
    TagDLayerParam& l = p->sDLayers[d];
    l.iFrameIndex = 0;
    l.iFrameNum = 0;
    l.iPicOrderCnt = 0;
    l.iGopPosition = 0;
    l.bEncCurFrmAsIdrFlag = true;
  };
  if (p->bSimulcastAVC && iLayerId >= 0 && iLayerId < MAX_SPATIAL_LAYER_NUM) {
    ResetLayer(iLayerId);
    pCtx->sEncoderStatistics[iLayerId].uIDRReqNum++;
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_INFO, "ForceCodingIDR(iDid %d)at InputFrameCount=%d\n", iLayerId,
            pCtx->sEncoderStatistics[iLayerId].uiInputFrameCount);
  } else {
    const int32_t iLayers = p->iSpatialLayerNum < MAX_SPATIAL_LAYER_NUM ? p->iSpatialLayerNum : MAX_SPATIAL_LAYER_NUM;
    for (int32_t d = 0; d < iLayers; ++d) {
      ResetLayer(d);
      pCtx->sEncoderStatistics[0].uIDRReqNum++;
    }
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_INFO, "ForceCodingIDR(iDid 0-%d)at InputFrameCount=%d\n", p->iSpatialLayerNum - 1,
            pCtx->sEncoderStatistics[0].uiInputFrameCount);
  }
  pCtx->bCheckWindowStatusRefreshFlag = true;
  return 0;
}

// ---------------------------------------------------------------------------
// Frame driver. The picture coding pipeline (pre-processing, frame-type
// decision, slices, deblocking, rate control, output) is not built yet: this
// entry point only reports that nothing was coded.

int32_t QuelEncoderEncodeExt(TagQuelEncCtx* pCtx, SFrameBSInfo* pFbi, const SSourcePicture* kpSrcPic) {
  if (!pCtx) return ENC_RESULT_NO_MEMORY;
  pCtx->iCodingError = 0;
  if (pFbi) {
    pFbi->iLayerNum = 0;
    pFbi->iFrameBytes = 0;
    pFbi->eFrameType = videoFrameTypeSkipped;
    pFbi->uiTimeStamp = kpSrcPic ? kpSrcPic->uiTimeStamp : 0;
    for (int i = 0; i < MAX_LAYER_NUM_OF_FRAME; ++i) {
      pFbi->sLayerBsInfo[i].eFrameType = videoFrameTypeSkipped;
      pFbi->sLayerBsInfo[i].iNalCount = 0;
      pFbi->sLayerBsInfo[i].uiLayerKind = 0;
      pFbi->sLayerBsInfo[i].uiSpatialId = 0;
      pFbi->sLayerBsInfo[i].uiTemporalId = 0;
      pFbi->sLayerBsInfo[i].uiQualityId = 0;
    }
  }
  pCtx->iCodingError = ENC_RESULT_CORRECTED;
  return ENC_RESULT_CORRECTED;
}

}  // namespace QuelEnc
