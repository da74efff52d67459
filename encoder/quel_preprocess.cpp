// Zorvan. Licensed under the BSD 2-Clause licence.
// quel_preprocess.cpp: the encoder's pre-processing driver: the caller's picture copied (cropped to even sizes and
// padded) into the encoder's layer pictures, and the per-input flags for the frame-type decision
#include "encoder/quel_preprocess.h"

#include <string.h>

#include <new>

#include "encoder/encoder_context.h"
#include "encoder/preprocess_screen.h"

namespace QuelEnc {

bool QuelInputPictureCopyable(const SSourcePicture* kpSrc) {
  if (!kpSrc || kpSrc->iColorFormat != videoFormatPlanarI420) return false;
  if (!kpSrc->pData[0] || !kpSrc->pData[1] || !kpSrc->pData[2]) return false;
  const int32_t kiW = kpSrc->iPicWidth & ~1;
  const int32_t kiH = kpSrc->iPicHeight & ~1;
  if (kiW <= 0 || kiH / 2 <= 0) return false;
  if (static_cast<int64_t>(kiW) * kiH > kiMaxInputPictureArea) return false;
  return kpSrc->iStride[0] >= kiW;
}

void QuelPadPicture(TagPicture* pPic, int32_t iWidth, int32_t iHeight, int32_t iTargetWidth, int32_t iTargetHeight) {
  const int32_t kiW = iWidth & ~1;
  const int32_t kiH = iHeight & ~1;
  uint8_t* pY = pPic->pData[0];
  uint8_t* pU = pPic->pData[1];
  uint8_t* pV = pPic->pData[2];
  const int32_t kiSY = pPic->iLineSize[0];
  const int32_t kiSU = pPic->iLineSize[1];
  const int32_t kiSV = pPic->iLineSize[2];
  for (int32_t r = kiH; r < iTargetHeight; ++r) {
    memset(pY + r * kiSY, 0, kiW);
    if ((r & 1) == 0) {
      memset(pU + (r / 2) * kiSU, 128, kiW / 2);
      memset(pV + (r / 2) * kiSV, 128, kiW / 2);
    }
  }
  if (kiW < iTargetWidth) {
    for (int32_t r = 0; r < iTargetHeight; ++r) {
      memset(pY + r * kiSY + kiW, 0, iTargetWidth - kiW);
      if ((r & 1) == 0) {
        memset(pU + (r / 2) * kiSU + kiW / 2, 128, (iTargetWidth - kiW) / 2);
        memset(pV + (r / 2) * kiSV + kiW / 2, 128, (iTargetWidth - kiW) / 2);
      }
    }
  }
}

bool QuelMoveMemoryWrapper(const TagQuelSvcCodingParam* kpParam, TagPicture* pDst, const SSourcePicture* kpSrc,
                           int32_t iWidth, int32_t iHeight) {
  if (!kpSrc || !pDst || kpSrc->iColorFormat != videoFormatPlanarI420) return false;
  const int32_t kiX0 = kpParam->sUsedPicRect.iLeft;
  const int32_t kiY0 = kpParam->sUsedPicRect.iTop;
  const int32_t kiHc = (kpSrc->iPicHeight < iHeight ? kpSrc->iPicHeight : iHeight) & ~1;
  const int32_t kiWc = (kpSrc->iPicWidth < iWidth ? kpSrc->iPicWidth : iWidth) & ~1;
  if (kiWc <= 0 || kiHc / 2 <= 0 || static_cast<int64_t>(kiWc) * kiHc > kiMaxInputPictureArea) return false;
  if (kiY0 >= kiHc || kiX0 >= kiWc || kpSrc->iStride[0] < kiWc) return false;
  if (iWidth <= 0 || iHeight <= 0 || static_cast<int64_t>(iWidth) * iHeight > kiMaxInputPictureArea) return false;
  if (pDst->iLineSize[0] < iWidth) return false;
  if (!kpSrc->pData[0] || !kpSrc->pData[1] || !kpSrc->pData[2] || !pDst->pData[0] || !pDst->pData[1] ||
      !pDst->pData[2])
    return false;
  // The destination planes were allocated for the layer's size; never write past them.
  if (iWidth > ((pDst->iWidthInPixel + 15) & ~15) || iHeight > ((pDst->iHeightInPixel + 15) & ~15)) return false;
  for (int32_t r = 0; r < kiHc; ++r)
    memcpy(pDst->pData[0] + r * pDst->iLineSize[0], kpSrc->pData[0] + (kiY0 + r) * kpSrc->iStride[0] + kiX0, kiWc);
  for (int32_t p = 1; p < 3; ++p)
    for (int32_t r = 0; r < kiHc / 2; ++r)
      memcpy(pDst->pData[p] + r * pDst->iLineSize[p],
             kpSrc->pData[p] + (kiY0 / 2 + r) * kpSrc->iStride[p] + kiX0 / 2, kiWc / 2);
  if (kiWc < iWidth || kiHc < iHeight) QuelPadPicture(pDst, kiWc, kiHc, iWidth, iHeight);
  return true;
}

CQuelPreProcess::CQuelPreProcess(TagQuelEncCtx* pCtx) : m_pCtx(pCtx), m_bInitialised(false) {
  memset(m_uiSlotCount, 0, sizeof(m_uiSlotCount));
  memset(m_uiPicCount, 0, sizeof(m_uiPicCount));
  memset(m_pSrcPics, 0, sizeof(m_pSrcPics));
  memset(m_pLastPic, 0, sizeof(m_pLastPic));
}

CQuelPreProcess::~CQuelPreProcess() {
  if (m_pCtx) FreeSpatialPictures(m_pCtx);
}

TagPicture* CQuelPreProcess::GetCurrentOrigFrame(int32_t iDid) {
  if (iDid < 0 || iDid >= MAX_SPATIAL_LAYER_NUM || m_uiSlotCount[iDid] == 0) return nullptr;
  return m_pSrcPics[iDid][m_uiSlotCount[iDid] - 1];
}

int32_t CQuelPreProcess::AllocSpatialPictures(TagQuelEncCtx* pCtx, TagQuelSvcCodingParam* pParam) {
  const int32_t kiLayers = pParam->iSpatialLayerNum < 1 ? 1 : pParam->iSpatialLayerNum;
  for (int32_t d = 0; d < kiLayers && d < MAX_SPATIAL_LAYER_NUM; ++d) {
    const int32_t kiTop = pParam->sDLayers[d].iTopTemporalId;
    const int32_t kiSlots = (kiTop > 1 ? kiTop : 1) + 2;
    int32_t iCount = pParam->iLTRRefNum + kiSlots;
    if (iCount > 17) iCount = 17;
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
    for (int32_t i = 0; i < 17; ++i) FreePicture(pCtx->pMemAlign, &m_pSrcPics[d][i]);
    m_uiSlotCount[d] = 0;
    m_uiPicCount[d] = 0;
  }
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
  for (int32_t d = 0; d < MAX_SPATIAL_LAYER_NUM; ++d) {
    m_pLastPic[d][0] = GetCurrentOrigFrame(d);
    m_pLastPic[d][1] = nullptr;
  }
  return 0;
}

int32_t CQuelPreProcess::BuildSpatialPicList(TagQuelEncCtx* pCtx, const SSourcePicture* kpSrcPic) {
  TagQuelSvcCodingParam* pParam = pCtx->pSvcParam;
  const int32_t kiW = kpSrcPic->iPicWidth & ~1;
  const int32_t kiH = kpSrcPic->iPicHeight & ~1;
  if (!m_bInitialised || kiW != pParam->sUsedPicRect.iWidth || kiH != pParam->sUsedPicRect.iHeight) {
    if (QuelPreprocessReset(pCtx, kiW, kiH) != 0) return -1;
    m_bInitialised = true;
  }
  TagVAAFrameInfo* pVaa = pCtx->pVaa;
  pVaa->bIdrPeriodFlag = false;
  pVaa->bSceneChangeFlag = false;
  const int32_t kiTop = pParam->iSpatialLayerNum - 1;
  const TagDLayerParam* kpTopParam = &pParam->sDLayers[kiTop];
  if (pParam->uiIntraPeriod != 0) {
    pVaa->bIdrPeriodFlag = static_cast<uint32_t>(kpTopParam->iFrameIndex + 1) >= pParam->uiIntraPeriod;
    if (pVaa->bIdrPeriodFlag)
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_DEBUG, "pSvcParam->uiIntraPeriod=%d, pCtx->pVaa->bIdrPeriodFlag=%d",
              pParam->uiIntraPeriod, 1);
  }
  TagPicture* pDst = GetCurrentOrigFrame(kiTop);
  if (!pDst) return -1;
  const int32_t kiLayerW = pParam->sSpatialLayers[kiTop].iVideoWidth;
  const int32_t kiLayerH = pParam->sSpatialLayers[kiTop].iVideoHeight;
  // Scaling into the layer is not built: a larger input than the layer is refused before this point.
  if (!QuelMoveMemoryWrapper(pParam, pDst, kpSrcPic, kiW, kiH)) return -1;
  QuelPadPicture(pDst, kiW, kiH, kiLayerW, kiLayerH);
  const uint32_t kuiGopMask = pParam->uiGopSize > 0 ? pParam->uiGopSize - 1 : 0;
  int32_t iN = 0;
  if (kpTopParam->uiTemporalIdByCodingIdx[kpTopParam->iGopPosition & kuiGopMask] != 255) {
    pCtx->sSpatialIndexMap[0].pSrc = pDst;
    pCtx->sSpatialIndexMap[0].iDid = kiTop;
    iN = 1;
  }
  m_pLastPic[kiTop][1] = pDst;
  // Screen content compares every input with its candidate references (camera video: not built yet).
  if (pParam->bEnableSceneChangeDetect && !pVaa->bIdrPeriodFlag && pParam->iUsageType == SCREEN_CONTENT_USAGE) {
    const int32_t kiLevel = kpTopParam->bEncCurFrmAsIdrFlag ? LARGE_CHANGED_SCENE : DetectSceneChange(pDst, nullptr);
    pVaa->eSceneChangeIdc = kiLevel;
    pVaa->bSceneChangeFlag = kiLevel == LARGE_CHANGED_SCENE;
  }
  return iN;
}

int32_t CQuelPreProcess::DetectSceneChange(TagPicture* /*pCur*/, TagPicture* /*pRef*/) { return SIMILAR_SCENE; }

int32_t CQuelPreProcess::AnalyzeSpatialPic(TagQuelEncCtx* /*pCtx*/, int32_t /*iDid*/) { return 0; }

int32_t CQuelPreProcess::UpdateSpatialPictures(TagQuelEncCtx* /*pCtx*/, TagQuelSvcCodingParam* /*pParam*/,
                                                int8_t /*iTid*/, int32_t /*iDid*/) {
  return 0;
}

CQuelPreProcess* CreatePreProcess(TagQuelEncCtx* pCtx) {
  if (pCtx->pSvcParam && pCtx->pSvcParam->iUsageType == SCREEN_CONTENT_USAGE)
    return new (std::nothrow) CQuelPreProcessScreen(pCtx);
  return new (std::nothrow) CQuelPreProcess(pCtx);
}

}  // namespace QuelEnc
