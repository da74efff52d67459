// Zorvan. Licensed under the BSD 2-Clause licence.
// quel_preprocess.cpp: the encoder's pre-processing driver: the picture slots of every layer, the input copy, the
// scaling decision and the scaling of every layer, scene change, and the rotation of the slots after coding
#include "encoder/quel_preprocess.h"

#include <string.h>

#include <new>

#include "encoder/encoder_context.h"
#include "encoder/preprocess_screen.h"

namespace QuelEnc {

CQuelPreProcess::CQuelPreProcess(TagQuelEncCtx* pCtx)
    : m_pVp(nullptr), m_pCtx(pCtx), m_bInitialised(false) {
  memset(m_uiSlotCount, 0, sizeof(m_uiSlotCount));
  memset(&m_sScaled, 0, sizeof(m_sScaled));
  memset(m_pLastPic, 0, sizeof(m_pLastPic));
  memset(m_uiPicCount, 0, sizeof(m_uiPicCount));
  memset(m_pSrcPics, 0, sizeof(m_pSrcPics));
}

CQuelPreProcess::~CQuelPreProcess() {
  if (m_pCtx) {
    FreePicture(m_pCtx->pMemAlign, &m_sScaled.pScaledInput);
    FreeSpatialPictures(m_pCtx);
  }
  QuelPreprocessDestroy();
}

TagPicture* CQuelPreProcess::GetCurrentOrigFrame(int32_t iDid) {
  if (iDid < 0 || iDid >= MAX_SPATIAL_LAYER_NUM || m_uiSlotCount[iDid] == 0) return nullptr;
  return m_pSrcPics[iDid][m_uiSlotCount[iDid] - 1];
}

TagPicture* CQuelPreProcess::SrcPic(int32_t iDid, int32_t iIdx) const {
  if (iDid < 0 || iDid >= MAX_SPATIAL_LAYER_NUM || iIdx < 0 || iIdx >= kiMaxSrcPicsPerLayer) return nullptr;
  return m_pSrcPics[iDid][iIdx];
}

TagPicture* CQuelPreProcess::LastPic(int32_t iDid, int32_t iWhich) const {
  if (iDid < 0 || iDid >= MAX_SPATIAL_LAYER_NUM || iWhich < 0 || iWhich > 1) return nullptr;
  return m_pLastPic[iDid][iWhich];
}

int32_t CQuelPreProcess::AllocSpatialPictures(TagQuelEncCtx* pCtx, TagQuelSvcCodingParam* pParam) {
  const int32_t kiLayers = pParam->iSpatialLayerNum < 1 ? 1 : pParam->iSpatialLayerNum;
  for (int32_t d = 0; d < kiLayers && d < MAX_SPATIAL_LAYER_NUM; ++d) {
    const int32_t kiTop = pParam->sDLayers[d].iTopTemporalId;
    const int32_t kiSlots = (kiTop > 1 ? kiTop : 1) + 2;
    int32_t iCount = pParam->iLTRRefNum + kiSlots;
    if (iCount > kiMaxSrcPicsPerLayer) iCount = kiMaxSrcPicsPerLayer;
    m_uiPicCount[d] = static_cast<uint8_t>(iCount);
    for (int32_t i = 0; i < iCount; ++i) {
      m_pSrcPics[d][i] = AllocPicture(pCtx->pMemAlign, pParam->sSpatialLayers[d].iVideoWidth,
                                      pParam->sSpatialLayers[d].iVideoHeight, false);
      if (!m_pSrcPics[d][i]) return 1;
    }
    m_uiSlotCount[d] = static_cast<uint8_t>(pParam->iUsageType == SCREEN_CONTENT_USAGE ? 1 : kiSlots);
  }
  return 0;
}

void CQuelPreProcess::FreeSpatialPictures(TagQuelEncCtx* pCtx) {
  for (int32_t d = 0; d < MAX_SPATIAL_LAYER_NUM; ++d) {
    for (int32_t i = 0; i < kiMaxSrcPicsPerLayer; ++i) FreePicture(pCtx->pMemAlign, &m_pSrcPics[d][i]);
    m_uiSlotCount[d] = 0;
    m_uiPicCount[d] = 0;
    m_pLastPic[d][0] = m_pLastPic[d][1] = nullptr;
  }
}

int32_t CQuelPreProcess::QuelPreprocessCreate() {
  if (m_pVp) return 0;
  void* pVp = nullptr;
  if (QuelCreateVpInterface(&pVp, ZORVAN_VP_INTERFACE_VERSION) != RET_SUCCESS || !pVp) return -1;
  m_pVp = static_cast<IQuelVP*>(pVp);
  return 0;
}

void CQuelPreProcess::QuelPreprocessDestroy() {
  if (m_pVp) QuelDestroyVpInterface(m_pVp, ZORVAN_VP_INTERFACE_VERSION);
  m_pVp = nullptr;
}

void CQuelPreProcess::InitLastSpatialPictures(TagQuelEncCtx* pCtx) {
  const TagQuelSvcCodingParam* kpParam = pCtx->pSvcParam;
  memset(m_pLastPic, 0, sizeof(m_pLastPic));
  if (kpParam->iUsageType == SCREEN_CONTENT_USAGE) return;
  for (int32_t d = 0; d < kpParam->iSpatialLayerNum && d < MAX_SPATIAL_LAYER_NUM; ++d) {
    m_pLastPic[d][0] = GetCurrentOrigFrame(d);
    m_pLastPic[d][1] = nullptr;
  }
}

// The aspect-preserving size of the input in every layer, and the input-sized picture that receives an input
// larger than the top layer before it is scaled down.
int32_t CQuelPreProcess::QuelInitScaledPic(TagQuelEncCtx* pCtx) {
  const TagQuelSvcCodingParam* kpParam = pCtx->pSvcParam;
  const int32_t kiSw = kpParam->sUsedPicRect.iWidth, kiSh = kpParam->sUsedPicRect.iHeight;
  const int32_t kiTop = kpParam->iSpatialLayerNum - 1;
  const bool kbNeedScaling = kiSw > kpParam->sDLayers[kiTop].iCodedWidth || kiSh > kpParam->sDLayers[kiTop].iCodedHeight;
  for (int32_t d = kiTop; d >= 0; --d) {
    const int64_t W = kpParam->sDLayers[d].iCodedWidth, H = kpParam->sDLayers[d].iCodedHeight;
    int64_t iW, iH;
    if (W * kiSh < H * kiSw) {
      iW = W;
      iH = W * kiSh / kiSw;
    } else {
      iW = H * kiSw / kiSh;
      iH = H;
    }
    m_sScaled.iScaledWidth[d] = iW < 5 ? 4 : static_cast<int32_t>(iW);
    m_sScaled.iScaledHeight[d] = iH < 5 ? 4 : static_cast<int32_t>(iH);
  }
  if (kbNeedScaling) {
    m_sScaled.pScaledInput = AllocPicture(pCtx->pMemAlign, kiSw, kiSh, false);
    if (!m_sScaled.pScaledInput) return -1;
    TagPicture* pPic = m_sScaled.pScaledInput;
    for (int32_t r = 0; r < kiSh; ++r) memset(pPic->pData[0] + r * pPic->iLineSize[0] + kiSw, 0, pPic->iLineSize[0] - kiSw);
    for (int32_t p = 1; p < 3; ++p)
      for (int32_t r = 0; r < kiSh / 2; ++r)
        memset(pPic->pData[p] + r * pPic->iLineSize[p] + kiSw / 2, 0, pPic->iLineSize[p] - kiSw / 2);
  }
  return 0;
}

int32_t CQuelPreProcess::QuelPreprocessReset(TagQuelEncCtx* pCtx, int32_t iWidth, int32_t iHeight) {
  if (iWidth < 16 || iHeight < 16) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR, "Don't support width(%d) or height(%d) which is less than 16 ", iWidth,
            iHeight);
    return -1;
  }
  TagQuelSvcCodingParam* pParam = pCtx->pSvcParam;
  pParam->sUsedPicRect.iLeft = 0;
  pParam->sUsedPicRect.iTop = 0;
  pParam->sUsedPicRect.iWidth = iWidth;
  pParam->sUsedPicRect.iHeight = iHeight;
  FreePicture(pCtx->pMemAlign, &m_sScaled.pScaledInput);
  InitLastSpatialPictures(pCtx);
  return QuelInitScaledPic(pCtx);
}

int32_t CQuelPreProcess::BuildSpatialPicList(TagQuelEncCtx* pCtx, const SSourcePicture* kpSrcPic) {
  if (!kpSrcPic) return -1;
  TagQuelSvcCodingParam* pParam = pCtx->pSvcParam;
  const int32_t kiW = kpSrcPic->iPicWidth & ~1;
  const int32_t kiH = kpSrcPic->iPicHeight & ~1;
  if (!m_bInitialised) {
    if (QuelPreprocessCreate() != 0) return -1;
    if (QuelPreprocessReset(pCtx, kiW, kiH) != 0) return -1;
    m_bInitialised = true;
  } else if (kiW != pParam->sUsedPicRect.iWidth || kiH != pParam->sUsedPicRect.iHeight) {
    if (QuelPreprocessReset(pCtx, kiW, kiH) != 0) {
      // The next input starts again from the reset, so a refused size is refused every time it arrives.
      m_bInitialised = false;
      return -1;
    }
  }
  if (!m_pVp) return -1;
  pCtx->pVaa->bIdrPeriodFlag = false;
  pCtx->pVaa->bSceneChangeFlag = false;
  return SingleLayerPreprocess(pCtx, kpSrcPic);
}

// The input copy, the top layer's picture, scene change, the scaling of every lower layer and the index map.
int32_t CQuelPreProcess::SingleLayerPreprocess(TagQuelEncCtx* pCtx, const SSourcePicture* kpSrc) {
  TagQuelSvcCodingParam* pParam = pCtx->pSvcParam;
  TagVAAFrameInfo* pVaa = pCtx->pVaa;
  const int32_t kiTop = pParam->iSpatialLayerNum - 1;
  const int32_t kiSw = pParam->sUsedPicRect.iWidth, kiSh = pParam->sUsedPicRect.iHeight;
  const int32_t kiLw = pParam->sSpatialLayers[kiTop].iVideoWidth, kiLh = pParam->sSpatialLayers[kiTop].iVideoHeight;
  const uint32_t kuiGopMask = pParam->uiGopSize > 0 ? pParam->uiGopSize - 1 : 0;
  TagDLayerParam* pTop = &pParam->sDLayers[kiTop];

  if (pParam->uiIntraPeriod != 0) {
    pVaa->bIdrPeriodFlag = static_cast<uint32_t>(pTop->iFrameIndex + 1) >= pParam->uiIntraPeriod;
    if (pVaa->bIdrPeriodFlag)
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_DEBUG, "pSvcParam->uiIntraPeriod=%d, pCtx->pVaa->bIdrPeriodFlag=%d",
              pParam->uiIntraPeriod, 1);
  }
  const bool kbScaling = m_sScaled.pScaledInput != nullptr;
  TagPicture* pCopy = kbScaling ? m_sScaled.pScaledInput : GetCurrentOrigFrame(kiTop);
  if (!pCopy) return -1;
  if (!QuelMoveMemoryWrapper(pParam, pCopy, kpSrc, kiSw, kiSh)) return -1;
  if (pParam->bEnableDenoise) {
    SPixMap sMap = QuelPixMapOf(pCopy, kiSw, kiSh, false);
    m_pVp->Process(METHOD_DENOISE, &sMap, nullptr);
  }
  TagPicture* pTopPic = kbScaling ? GetCurrentOrigFrame(kiTop) : pCopy;
  const int32_t kiTopW = kbScaling ? m_sScaled.iScaledWidth[kiTop] : kiSw;
  const int32_t kiTopH = kbScaling ? m_sScaled.iScaledHeight[kiTop] : kiSh;
  if (QuelDownsamplePadding(m_pVp, pCopy, pTopPic, kiSw, kiSh, kiTopW, kiTopH, kiLw, kiLh, false) != RET_SUCCESS)
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING, "SingleLayerPreprocess(), scaling %dx%d to %dx%d failed", kiSw, kiSh,
            kiTopW, kiTopH);

  if (pParam->bEnableSceneChangeDetect && !pVaa->bIdrPeriodFlag) {
    if (pParam->iUsageType == SCREEN_CONTENT_USAGE) {
      const int32_t kiLevel = pTop->bEncCurFrmAsIdrFlag ? LARGE_CHANGED_SCENE : DetectSceneChange(pTopPic, nullptr);
      pVaa->eSceneChangeIdc = kiLevel;
      pVaa->bSceneChangeFlag = kiLevel == LARGE_CHANGED_SCENE;
    } else if (!pTop->bEncCurFrmAsIdrFlag && (pTop->iGopPosition & kuiGopMask) == 0) {
      TagPicture* pRef = m_pLastPic[kiTop][0];
      if (pCtx->pLtr && pCtx->pLtr[kiTop].bRecoveryRequested) {
        const int32_t kiSlot = m_uiSlotCount[kiTop] + pVaa->uiLtrRefIdx;
        if (kiSlot < m_uiPicCount[kiTop]) pRef = m_pSrcPics[kiTop][kiSlot];
      }
      pVaa->bSceneChangeFlag = pRef && pRef != pTopPic && DetectSceneChange(pTopPic, pRef) == LARGE_CHANGED_SCENE;
    }
  }

  int32_t iN = 0;
  for (int32_t d = 0; d <= kiTop; ++d) {
    const TagDLayerParam* kpL = &pParam->sDLayers[d];
    if (kpL->uiTemporalIdByCodingIdx[kpL->iGopPosition & kuiGopMask] != 255) ++iN;
  }
  int32_t iIdx = iN - 1;
  if (pTop->uiTemporalIdByCodingIdx[pTop->iGopPosition & kuiGopMask] != 255 && iIdx >= 0) {
    pCtx->sSpatialIndexMap[iIdx].pSrc = pTopPic;
    pCtx->sSpatialIndexMap[iIdx].iDid = kiTop;
    --iIdx;
  }
  m_pLastPic[kiTop][1] = GetCurrentOrigFrame(kiTop);
  for (int32_t d = kiTop - 1; d >= 0; --d) {
    TagPicture* pSrc = m_pLastPic[d + 1][1];
    TagPicture* pDst = GetCurrentOrigFrame(d);
    if (!pSrc || !pDst) return -1;
    const int32_t kiDw = m_sScaled.iScaledWidth[d], kiDh = m_sScaled.iScaledHeight[d];
    if (QuelDownsamplePadding(m_pVp, pSrc, pDst, m_sScaled.iScaledWidth[d + 1], m_sScaled.iScaledHeight[d + 1], kiDw,
                              kiDh, pParam->sSpatialLayers[d].iVideoWidth, pParam->sSpatialLayers[d].iVideoHeight,
                              true) != RET_SUCCESS)
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING, "SingleLayerPreprocess(), scaling layer %d to %dx%d failed", d, kiDw,
              kiDh);
    const TagDLayerParam* kpL = &pParam->sDLayers[d];
    if (kpL->uiTemporalIdByCodingIdx[kpL->iGopPosition & kuiGopMask] != 255 && iIdx >= 0) {
      pCtx->sSpatialIndexMap[iIdx].pSrc = pDst;
      pCtx->sSpatialIndexMap[iIdx].iDid = d;
      --iIdx;
    }
    m_pLastPic[d][1] = pDst;
  }
  return iN;
}

int32_t CQuelPreProcess::UpdateSpatialPictures(TagQuelEncCtx* pCtx, TagQuelSvcCodingParam* pParam, int8_t iTid,
                                                int32_t iDid) {
  if (pParam->iUsageType == SCREEN_CONTENT_USAGE) return 0;
  if (iDid < 0 || iDid >= MAX_SPATIAL_LAYER_NUM) return 1;
  const int32_t S = m_uiSlotCount[iDid];
  TagPicture* pTmp = m_pLastPic[iDid][0];
  m_pLastPic[iDid][0] = m_pLastPic[iDid][1];
  m_pLastPic[iDid][1] = pTmp;
  if (iTid >= S - 1 && pParam->iGopStages != 0) return 0;
  if (iTid < 0 || iTid > 3 || S > 5 || S < 1) {
    InitLastSpatialPictures(pCtx);
    return 1;
  }
  TagLTRState* pLtr = pCtx->pLtr ? &pCtx->pLtr[iDid] : nullptr;
  if (pLtr && pLtr->bLastRefIsLtr[iTid]) {
    const int32_t kiLtrSlot = S + pCtx->pVaa->uiLtrMarkIdx;
    if (kiLtrSlot < m_uiPicCount[iDid]) {
      pTmp = m_pSrcPics[iDid][kiLtrSlot];
      m_pSrcPics[iDid][kiLtrSlot] = m_pSrcPics[iDid][iTid];
      m_pSrcPics[iDid][iTid] = pTmp;
    }
    pLtr->bLastRefIsLtr[iTid] = false;
  }
  pTmp = m_pSrcPics[iDid][S - 1];
  m_pSrcPics[iDid][S - 1] = m_pSrcPics[iDid][iTid];
  m_pSrcPics[iDid][iTid] = pTmp;
  return 0;
}

CQuelPreProcess* CreatePreProcess(TagQuelEncCtx* pCtx) {
  if (pCtx->pSvcParam && pCtx->pSvcParam->iUsageType == SCREEN_CONTENT_USAGE)
    return new (std::nothrow) CQuelPreProcessScreen(pCtx);
  return new (std::nothrow) CQuelPreProcessVideo(pCtx);
}

}  // namespace QuelEnc
