// Zorvan. Licensed under the BSD 2-Clause licence.
// preprocess_analysis.cpp: the per-layer analyses of the pre-processing driver: scene change of camera video, the
// 8x8 statistics, background map and adaptive quantisation of a layer picture, and its complexity for rate control
#include <string.h>

#include "encoder/encoder_context.h"
#include "encoder/quel_preprocess.h"
#include "encoder/ratectl.h"
#include "encoder/slice.h"

namespace QuelEnc {

namespace {

// Temporal slot of the analysis reference by the number of GOP stages and the position in the GOP.
const uint8_t g_kuiRefTemporalIdx[4][8] = {
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 1, 0, 0, 0, 0},
    {0, 0, 0, 2, 0, 1, 1, 2},
};

// The per-macroblock types of the reference the complexity analysis counts intra macroblocks of: a confirmed
// long-term reference while a recovery is requested at temporal level 0, else the first short-term reference
// of the current level or below.
uint32_t* RefMbTypeForComplexity(TagQuelEncCtx* pCtx, int32_t iDid) {
  const TagRefList* kpList = pCtx->ppRefPicListExt ? pCtx->ppRefPicListExt[iDid] : nullptr;
  if (!kpList) return nullptr;
  const TagQuelSvcCodingParam* kpParam = pCtx->pSvcParam;
  if (kpParam->bEnableLongTermReference && pCtx->pLtr && pCtx->pLtr[iDid].bRecoveryRequested &&
      pCtx->uiTemporalId == 0) {
    for (int32_t i = 0; i < kpList->uiLongCount; ++i) {
      const TagPicture* kpRef = kpList->pLongRefs[i];
      if (kpRef && kpRef->uiRecieveConfirmed == 1) return kpRef->uiRefMbType;
    }
    return nullptr;
  }
  for (int32_t i = 0; i < kpList->uiShortCount; ++i) {
    const TagPicture* kpRef = kpList->pShortRefs[i];
    if (kpRef && kpRef->bUsedAsRef && kpRef->iPoc >= 0 && kpRef->uiTemporalId <= pCtx->uiTemporalId)
      return kpRef->uiRefMbType;
  }
  return nullptr;
}

}  // namespace

int32_t CQuelPreProcessVideo::DetectSceneChange(TagPicture* pCur, TagPicture* pRef) {
  if (!m_pVp || !pCur || !pRef) return SIMILAR_SCENE;
  SPixMap sCur = QuelPixMapOf(pCur, pCur->iWidthInPixel, pCur->iHeightInPixel, true);
  SPixMap sRef = QuelPixMapOf(pRef, pRef->iWidthInPixel, pRef->iHeightInPixel, true);
  if (m_pVp->Process(METHOD_SCENE_CHANGE_DETECTION_VIDEO, &sCur, &sRef) != RET_SUCCESS) return SIMILAR_SCENE;
  SSceneChangeResult sResult;
  memset(&sResult, 0, sizeof(sResult));
  if (m_pVp->Get(METHOD_SCENE_CHANGE_DETECTION_VIDEO, &sResult) != RET_SUCCESS) return SIMILAR_SCENE;

  return sResult.eSceneChangeIdc;
}

TagPicture* CQuelPreProcess::AnalysisReference(TagQuelEncCtx* pCtx, int32_t iDid) {
  const TagQuelSvcCodingParam* kpParam = pCtx->pSvcParam;
  const TagVAAFrameInfo* kpVaa = pCtx->pVaa;
  if (kpParam->iUsageType == SCREEN_CONTENT_USAGE) {
    const SRefInfoParam& kInfo =
        pCtx->bCurFrameMarkedAsSceneLtr ? kpVaa->sSceneLtrCandidate[0] : kpVaa->sRefCandidate[0];
    return SrcPic(0, kInfo.iSrcPos);
  }
  const int32_t S = m_uiSlotCount[iDid];
  if (pCtx->uiTemporalId == 0 && pCtx->pLtr && pCtx->pLtr[iDid].bRecoveryRequested) {
    TagPicture* pLtrSrc = SrcPic(iDid, S + kpVaa->uiLtrRefIdx);
    if (pLtrSrc && S + kpVaa->uiLtrRefIdx < m_uiPicCount[iDid]) return pLtrSrc;
  }
  const uint32_t kuiGopMask = kpParam->uiGopSize > 0 ? kpParam->uiGopSize - 1 : 0;
  const int32_t kiStages = kpParam->iGopStages > 3 ? 3 : kpParam->iGopStages;
  const int32_t kiPos = (kpParam->sDLayers[iDid].iGopPosition & kuiGopMask) & 7;
  return SrcPic(iDid, g_kuiRefTemporalIdx[kiStages][kiPos]);
}

void CQuelPreProcess::BackgroundDetection(TagVAAFrameInfo* pVaa, TagPicture* pCur, TagPicture* pRef, bool bDetect) {
  const int32_t kiW = pCur->iWidthInPixel, kiH = pCur->iHeightInPixel;
  if (bDetect && pRef && m_pVp) {
    pVaa->iPicWidth = kiW;
    pVaa->iPicHeight = kiH;
    pVaa->iPicStride = pCur->iLineSize[0];
    pVaa->iPicStrideUV = pCur->iLineSize[1];
    pVaa->pCurY = pCur->pData[0];
    pVaa->pCurU = pCur->pData[1];
    pVaa->pCurV = pCur->pData[2];
    pVaa->pRefY = pRef->pData[0];
    pVaa->pRefU = pRef->pData[1];
    pVaa->pRefV = pRef->pData[2];
    SBGDInterface sBgd;
    sBgd.pBackgroundMbFlag = reinterpret_cast<int8_t*>(pVaa->pVaaBackgroundMbFlag);
    sBgd.pCalcRes = &pVaa->sVaaCalcInfo;
    m_pVp->Set(METHOD_BACKGROUND_DETECTION, &sBgd);
    SPixMap sCur = QuelPixMapOf(pCur, kiW, kiH, false);
    SPixMap sRef = QuelPixMapOf(pRef, kiW, kiH, false);
    if (m_pVp->Process(METHOD_BACKGROUND_DETECTION, &sCur, &sRef) == RET_SUCCESS) return;
  }
  const int32_t kiMbs = ((kiW + 15) >> 4) * ((kiH + 15) >> 4);
  memset(pVaa->pVaaBackgroundMbFlag, 0, kiMbs < pVaa->iMbCapacity ? kiMbs : pVaa->iMbCapacity);
}

int32_t CQuelPreProcess::AnalyzeSpatialPic(TagQuelEncCtx* pCtx, int32_t iDid) {
  const TagQuelSvcCodingParam* kpParam = pCtx->pSvcParam;
  TagVAAFrameInfo* pVaa = pCtx->pVaa;
  if (!m_pVp || !pVaa || !pVaa->pSad8x8 || iDid < 0 || iDid >= MAX_SPATIAL_LAYER_NUM) return 0;
  const bool kbScreen = kpParam->iUsageType == SCREEN_CONTENT_USAGE;
  const bool kbP = pCtx->eSliceType == P_SLICE;
  const bool kbBgd = kbP && kpParam->bEnableBackgroundDetection;
  const bool kbAq = kbP && kpParam->bEnableAdaptiveQuant && pVaa->pMotionTextureIndexToDeltaQp;
  TagPicture* pCur = GetCurrentOrigFrame(kbScreen ? 0 : iDid);
  TagPicture* pRef = AnalysisReference(pCtx, iDid);
  if (!pCur || !pRef) return 0;
  const int32_t kiW = pCur->iWidthInPixel, kiH = pCur->iHeightInPixel;
  if (((kiW + 15) >> 4) * ((kiH + 15) >> 4) > pVaa->iMbCapacity) return 0;

  pVaa->sVaaCalcInfo.pCurY = pCur->pData[0];
  pVaa->sVaaCalcInfo.pRefY = pRef->pData[0];
  SVAACalcParam sCalc;
  memset(&sCalc, 0, sizeof(sCalc));
  sCalc.iCalcVar = kpParam->iRCMode > 0 && pCtx->eSliceType == I_SLICE;
  sCalc.iCalcBgd = kbBgd;
  sCalc.iCalcSsd = !kbScreen && kbAq && pRef == m_pLastPic[iDid][0];
  sCalc.pCalcResult = &pVaa->sVaaCalcInfo;
  m_pVp->Set(METHOD_VAA_STATISTICS, &sCalc);
  SPixMap sCurY = QuelPixMapOf(pCur, kiW, kiH, true);
  SPixMap sRefY = QuelPixMapOf(pRef, kiW, kiH, true);
  m_pVp->Process(METHOD_VAA_STATISTICS, &sCurY, &sRefY);

  if (kpParam->bEnableBackgroundDetection)
    BackgroundDetection(pVaa, pCur, pRef, kbBgd && pRef->iPictureType != I_SLICE);

  if (kbAq) {
    SAdaptiveQuantizationParam* pAq = &pVaa->sAdaptiveQuantParam;
    pAq->pCalcResult = &pVaa->sVaaCalcInfo;
    pAq->iAverMotionTextureIndexToDeltaQp = 0;
    m_pVp->Set(METHOD_ADAPTIVE_QUANT, pAq);
    TagPicture* pPrev = kbScreen ? pRef : m_pLastPic[iDid][0];
    if (!pPrev) pPrev = pRef;
    SPixMap sAqCur = QuelPixMapOf(pCur, kiW, kiH, true);
    SPixMap sAqRef = QuelPixMapOf(pPrev, kiW, kiH, true);
    if (m_pVp->Process(METHOD_ADAPTIVE_QUANT, &sAqCur, &sAqRef) == RET_SUCCESS)
      m_pVp->Get(METHOD_ADAPTIVE_QUANT, pAq);
    else
      memset(pAq->pMotionTextureIndexToDeltaQp, 0, pVaa->iMbCapacity);
  }
  return 0;
}

void CQuelPreProcess::AnalyzePictureComplexity(TagQuelEncCtx* pCtx, TagPicture* pCur, TagPicture* pRef, int32_t iDid,
                                               bool bCalculateBGD) {
  const TagQuelSvcCodingParam* kpParam = pCtx->pSvcParam;
  TagVAAFrameInfo* pVaa = pCtx->pVaa;
  if (!m_pVp || !pVaa || !pCur || !pCtx->pQuelSvcRc || iDid < 0 || iDid >= MAX_SPATIAL_LAYER_NUM) return;
  TagQuelSvcRc* pRc = &pCtx->pQuelSvcRc[iDid];
  if (!pRc->pGomComplexity || pRc->iGomCount <= 0) return;
  const bool kbP = pCtx->eSliceType == P_SLICE;
  const int32_t kiW = pCur->iWidthInPixel, kiH = pCur->iHeightInPixel;
  if (kpParam->iUsageType == SCREEN_CONTENT_USAGE) {
    SComplexityAnalysisScreenParam* pScreen = &pVaa->sScreenComplexityParam;
    memset(pScreen, 0, sizeof(*pScreen));
    pScreen->iMbRowInGom = 8;
    pScreen->pGomComplexity = pRc->pGomComplexity;
    memset(pRc->pGomComplexity, 0, sizeof(int32_t) * pRc->iGomCount);
    pScreen->iIdrFlag = !kbP;
    m_pVp->Set(METHOD_COMPLEXITY_ANALYSIS_SCREEN, pScreen);
    SPixMap sCur = QuelPixMapOf(pCur, kiW, kiH, true);
    SPixMap sRef = QuelPixMapOf(pRef, kiW, kiH, true);
    if (m_pVp->Process(METHOD_COMPLEXITY_ANALYSIS_SCREEN, &sCur, pRef ? &sRef : nullptr) == RET_SUCCESS)
      m_pVp->Get(METHOD_COMPLEXITY_ANALYSIS_SCREEN, pScreen);
    return;
  }
  int32_t iKind;
  if (kpParam->iRCMode == RC_QUALITY_MODE && kbP)
    iKind = FRAME_SAD;
  else if ((kpParam->iRCMode == RC_BITRATE_MODE || kpParam->iRCMode == RC_TIMESTAMP_MODE) && kbP)
    iKind = GOM_SAD;
  else if ((kpParam->iRCMode == RC_BITRATE_MODE || kpParam->iRCMode == RC_TIMESTAMP_MODE) && !kbP)
    iKind = GOM_VAR;
  else
    return;
  SComplexityAnalysisParam* pCx = &pVaa->sComplexityParam;
  pCx->iComplexityAnalysisMode = iKind;
  pCx->iCalcBgd = bCalculateBGD;
  pCx->iMbNumInGom = pRc->iMbPerGom;
  pCx->pGomForegroundBlockNum = pVaa->pGomForegroundBlockNum;
  memset(pVaa->pGomForegroundBlockNum, 0, sizeof(int32_t) * pVaa->iMbCapacity);
  pCx->pGomComplexity = pRc->pGomComplexity;
  if (iKind != FRAME_SAD) memset(pRc->pGomComplexity, 0, sizeof(int32_t) * pRc->iGomCount);
  pCx->pBackgroundMbFlag = reinterpret_cast<int8_t*>(pVaa->pVaaBackgroundMbFlag);
  pCx->pCalcResult = &pVaa->sVaaCalcInfo;
  pCx->uiRefMbType = pRef ? RefMbTypeForComplexity(pCtx, iDid) : nullptr;
  // The GOM arrays hold the rate control's GOM count; a GOM size giving more would write beyond them.
  const int32_t kiMbs = (kiW >> 4) * (kiH >> 4);
  if (pCx->iMbNumInGom <= 0 || (kiMbs + pCx->iMbNumInGom - 1) / pCx->iMbNumInGom > pRc->iGomCount) return;
  m_pVp->Set(METHOD_COMPLEXITY_ANALYSIS, pCx);
  SPixMap sCur = QuelPixMapOf(pCur, kiW, kiH, false);
  SPixMap sRef = QuelPixMapOf(pRef, kiW, kiH, true);
  if (m_pVp->Process(METHOD_COMPLEXITY_ANALYSIS, &sCur, pRef ? &sRef : nullptr) == RET_SUCCESS)
    m_pVp->Get(METHOD_COMPLEXITY_ANALYSIS, pCx);
}

}  // namespace QuelEnc
