// Zorvan. Licensed under the BSD 2-Clause licence.
// preprocess_screen.cpp: the pre-processing of screen content: scroll detection, the ranking of the candidate
// references by their block changes, the static-index maps mode decision reads, and the screen source list
#include "encoder/preprocess_screen.h"

#include <string.h>

#include "encoder/encoder_context.h"

namespace QuelEnc {

namespace {

const int64_t kiJudgementStart = 0x7FFFFFFF;

void LumaPixMap(const TagPicture* kpPic, SPixMap* pMap) {
  memset(pMap, 0, sizeof(*pMap));
  pMap->pPixel[0] = kpPic->pData[0];
  pMap->iStride[0] = kpPic->iLineSize[0];
  pMap->iSizeInBits = 8;
  pMap->sRect.iRectWidth = kpPic->iWidthInPixel;
  pMap->sRect.iRectHeight = kpPic->iHeightInPixel;
  pMap->eFormat = VIDEO_FORMAT_I420;
}

// Marks a source picture unused (as the reference lists mark their pictures).
void SetSourceUnused(TagPicture* pPic) {
  if (!pPic) return;
  pPic->iPoc = -1;
  pPic->iFrameNum = -1;
  pPic->uiTemporalId = 255;
  pPic->uiSpatialId = 255;
  pPic->uiRecieveConfirmed = 2;
  pPic->iMarkFrameNum = -1;
  pPic->iLongTermPicNum = -1;
  pPic->bUsedAsRef = false;
  pPic->bIsLongRef = false;
  pPic->bIsSceneLTR = false;
}

}  // namespace

void InitRefJudgement(SRefJudgement* pJudgement) {
  pJudgement->iMinComplexity = kiJudgementStart;
  pJudgement->iComplexity08 = kiJudgementStart;
  pJudgement->iComplexity11 = kiJudgementStart;
  pJudgement->iMinQp = static_cast<int32_t>(kiJudgementStart);
}

bool JudgeBestRef(const SRefJudgement& kJudgement, int64_t iComplexity, int32_t iQp, bool bIsClosestLtrFrame) {
  if (bIsClosestLtrFrame) return iComplexity < kJudgement.iComplexity11;
  return iComplexity < kJudgement.iComplexity08 || (iComplexity <= kJudgement.iComplexity11 && iQp < kJudgement.iMinQp);
}

void SaveBestRefToJudgement(int32_t iQp, int64_t iComplexity, SRefJudgement* pJudgement) {
  pJudgement->iMinQp = iQp;
  pJudgement->iMinComplexity = iComplexity;
  pJudgement->iComplexity08 = static_cast<int32_t>(static_cast<double>(iComplexity) * 0.8);
  pJudgement->iComplexity11 = static_cast<int32_t>(static_cast<double>(iComplexity) * 1.1);
}

CQuelPreProcessScreen::CQuelPreProcessScreen(TagQuelEncCtx* pCtx)
    : CQuelPreProcess(pCtx),
      m_pStaticIdcBlock(nullptr),
      m_iStaticIdcWidth(0),
      m_iStaticIdcHeight(0),
      m_iAvailableRefs(0),
      m_bAvailableRefsSet(false) {}

CQuelPreProcessScreen::~CQuelPreProcessScreen() { FreeScreenResources(); }

TagPicture* CQuelPreProcessScreen::GetCurrentOrigFrame(int32_t iDid) {
  if (iDid < 0 || iDid >= MAX_SPATIAL_LAYER_NUM || m_uiPicCount[iDid] == 0) return nullptr;
  return m_pSrcPics[iDid][0];
}

TagPicture* CQuelPreProcessScreen::SourcePicture(int32_t iPos) const {
  if (iPos < 0 || iPos >= m_uiPicCount[0]) return nullptr;
  return m_pSrcPics[0][iPos];
}

void CQuelPreProcessScreen::FreeScreenResources() {
  if (m_pStaticIdcBlock && m_pCtx && m_pCtx->pMemAlign) m_pCtx->pMemAlign->QuelFree(m_pStaticIdcBlock, "pVaaBlockStaticIdc");
  m_pStaticIdcBlock = nullptr;
  if (m_pCtx && m_pCtx->pVaa) {
    for (int32_t i = 0; i < kiMaxScreenRefCandidates; ++i) m_pCtx->pVaa->pVaaBlockStaticIdc[i] = nullptr;
    m_pCtx->pVaa->pBestStaticIdc = nullptr;
  }
}

// The pre-processing object (made with the first input) and one static map per candidate, (width / 8) x
// (height / 8) bytes each.
bool CQuelPreProcessScreen::EnsureScreenResources(int32_t iWidth, int32_t iHeight) {
  TagVAAFrameInfo* pVaa = m_pCtx->pVaa;
  if (!m_pVp) return false;
  if (m_pStaticIdcBlock && m_iStaticIdcWidth == iWidth && m_iStaticIdcHeight == iHeight) return true;
  if (m_pStaticIdcBlock) m_pCtx->pMemAlign->QuelFree(m_pStaticIdcBlock, "pVaaBlockStaticIdc");
  const int32_t kiBlocks = (iWidth >> 3) * (iHeight >> 3);
  m_pStaticIdcBlock = static_cast<uint8_t*>(
      m_pCtx->pMemAlign->QuelMallocz(static_cast<uint32_t>(kiBlocks) * kiMaxScreenRefCandidates, "pVaaBlockStaticIdc"));
  if (!m_pStaticIdcBlock) {
    for (int32_t i = 0; i < kiMaxScreenRefCandidates; ++i) pVaa->pVaaBlockStaticIdc[i] = nullptr;
    return false;
  }
  m_iStaticIdcWidth = iWidth;
  m_iStaticIdcHeight = iHeight;
  for (int32_t i = 0; i < kiMaxScreenRefCandidates; ++i) pVaa->pVaaBlockStaticIdc[i] = m_pStaticIdcBlock + i * kiBlocks;
  pVaa->iStaticIdcStride = iWidth >> 3;
  pVaa->iStaticIdcRows = iHeight >> 3;
  return true;
}

// Without long-term references: the source positions from the farthest down to 1 that hold a reference of no
// higher temporal level. (The lossless long-term mode keeps its references as long-term pictures only.)
int32_t CQuelPreProcessScreen::CandidateList(TagPicture* /*pCur*/, int32_t iTid, int32_t iClosestLtrIdx,
                                             SRefInfoParam* pList, int32_t* pSceneLtrCount) {
  const TagQuelSvcCodingParam* kpParam = m_pCtx->pSvcParam;
  const int32_t kiLast = m_iAvailableRefs < m_uiPicCount[0] - 1 ? m_iAvailableRefs : m_uiPicCount[0] - 1;
  int32_t n = 0;
  *pSceneLtrCount = 0;
  if (kpParam->bEnableLongTermReference) {
    if (kiLast < 1) return 0;
    n = 1;
    bool bClosest = false;
    const bool kbSceneLtr = m_pCtx->bCurFrameMarkedAsSceneLtr;
    for (int32_t p = kiLast; p >= 1 && n < kiMaxScreenRefCandidates; --p) {
      TagPicture* pPic = m_pSrcPics[0][p];
      if (!pPic || !pPic->bUsedAsRef || !pPic->bIsLongRef) continue;
      const bool kbTake = kbSceneLtr ? pPic->bIsSceneLTR
                                     : (pPic->bIsSceneLTR || (pPic->uiTemporalId == 0 && iTid == 0) ||
                                        pPic->uiTemporalId < iTid);
      if (!kbTake) continue;
      SRefInfoParam* pEntry = (!bClosest && pPic->iLongTermPicNum == iClosestLtrIdx) ? &pList[0] : &pList[n++];
      if (pEntry == &pList[0]) bClosest = true;
      pEntry->pPicture = pPic;
      pEntry->iSrcPos = p;
      if (pPic->bIsSceneLTR) ++*pSceneLtrCount;
    }
    if (!bClosest) {
      for (int32_t i = 0; i + 1 < n; ++i) pList[i] = pList[i + 1];
      --n;
    }
    return n;
  }
  for (int32_t p = kiLast; p >= 1 && n < kiMaxScreenRefCandidates; --p) {
    TagPicture* pPic = m_pSrcPics[0][p];
    if (!pPic || !pPic->bUsedAsRef || pPic->uiTemporalId > iTid) continue;
    pList[n].pPicture = pPic;
    pList[n].iSrcPos = p;
    ++n;
  }
  return n;
}

int32_t CQuelPreProcessScreen::DetectSceneChange(TagPicture* pCur, TagPicture* /*pRef*/) {
  TagQuelEncCtx* pCtx = m_pCtx;
  TagVAAFrameInfo* pVaa = pCtx->pVaa;
  const TagQuelSvcCodingParam* kpParam = pCtx->pSvcParam;
  if (!pCur || !pVaa || kpParam->iSpatialLayerNum != 1) return LARGE_CHANGED_SCENE;
  pVaa->bRefSelected = false;
  pVaa->pBestStaticIdc = nullptr;
  memset(&pVaa->sScrollResult, 0, sizeof(pVaa->sScrollResult));
  const TagDLayerParam* kpLayer = &kpParam->sDLayers[0];
  const uint32_t kuiGopMask = kpParam->uiGopSize > 0 ? kpParam->uiGopSize - 1 : 0;
  const int32_t kiTid = kpLayer->uiTemporalIdByCodingIdx[kpLayer->iGopPosition & kuiGopMask];
  if (kiTid == 255) return LARGE_CHANGED_SCENE;
  if (!m_bAvailableRefsSet) {
    m_iAvailableRefs = kpParam->iMaxNumRefFrame;
    m_bAvailableRefsSet = true;
  }
  if (!EnsureScreenResources(pCur->iWidthInPixel, pCur->iHeightInPixel)) return LARGE_CHANGED_SCENE;
  const int32_t kiClosest = pCtx->pLtr ? pCtx->pLtr[0].iLastLtrIdx[kiTid & 3] : 0;

  SRefInfoParam sList[kiMaxScreenRefCandidates];
  memset(sList, 0, sizeof(sList));
  int32_t iSceneLtrNum = 0;
  const int32_t kiCandidates = CandidateList(pCur, kiTid, kiClosest, sList, &iSceneLtrNum);
  if (kiCandidates == 0) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR, "SceneChangeDetect() iAvailableRefNum=0 but not I.");
    return LARGE_CHANGED_SCENE;
  }
  const int32_t kiNearIdentical =
      static_cast<int32_t>(static_cast<float>((pCur->iWidthInPixel / 8) * (pCur->iHeightInPixel / 8)) * 0.01f);
  SRefJudgement sAll, sSceneLtr;
  InitRefJudgement(&sAll);
  InitRefJudgement(&sSceneLtr);
  const SRefInfoParam* kpBestAll = nullptr;
  const SRefInfoParam* kpBestSceneLtr = nullptr;
  int64_t iBestSad = 0;
  int32_t iLarge = 0, iSceneLtrChanged = 0;
  SPixMap sCur, sRef;
  LumaPixMap(pCur, &sCur);
  for (int32_t i = 0; i < kiCandidates; ++i) {
    SRefInfoParam* pCand = &sList[i];
    pCand->pStaticIdc = pVaa->pVaaBlockStaticIdc[i];
    LumaPixMap(pCand->pPicture, &sRef);
    SSceneChangeResult sResult;
    memset(&sResult, 0, sizeof(sResult));
    sResult.pStaticBlockIdc = pCand->pStaticIdc;
    if (i == 0) {
      // Only the first candidate is compared with the scroll compensated.
      SScrollDetectionParam sScroll;
      memset(&sScroll, 0, sizeof(sScroll));
      m_pVp->Set(METHOD_SCROLL_DETECTION, &sScroll);
      if (m_pVp->Process(METHOD_SCROLL_DETECTION, &sCur, &sRef) == RET_SUCCESS)
        m_pVp->Get(METHOD_SCROLL_DETECTION, &sScroll);
      pVaa->sScrollResult = sScroll;
      sResult.sScrollResult = sScroll;
    } else {
      sResult.sScrollResult = pVaa->sScrollResult;
      sResult.sScrollResult.bScrolled = false;
    }
    m_pVp->Set(METHOD_SCENE_CHANGE_DETECTION_SCREEN, &sResult);
    if (m_pVp->Process(METHOD_SCENE_CHANGE_DETECTION_SCREEN, &sCur, &sRef) != RET_SUCCESS) continue;
    m_pVp->Get(METHOD_SCENE_CHANGE_DETECTION_SCREEN, &sResult);
    const int64_t kiComplexity = sResult.iFrameComplexity;
    const int32_t kiQp = pCand->pPicture->iFrameAverageQp;
    const bool kbClosest = pCand->pPicture->iLongTermPicNum == kiClosest;
    if (JudgeBestRef(sAll, kiComplexity, kiQp, kbClosest)) {
      SaveBestRefToJudgement(kiQp, kiComplexity, &sAll);
      kpBestAll = pCand;
      iBestSad = kiComplexity;
    }
    if (pCand->pPicture->bIsSceneLTR && JudgeBestRef(sSceneLtr, kiComplexity, kiQp, kbClosest)) {
      SaveBestRefToJudgement(kiQp, kiComplexity, &sSceneLtr);
      kpBestSceneLtr = pCand;
    }
    iLarge += sResult.eSceneChangeIdc == LARGE_CHANGED_SCENE ? 1 : 0;
    iSceneLtrChanged += (sResult.eSceneChangeIdc != SIMILAR_SCENE && pCand->pPicture->bIsSceneLTR) ? 1 : 0;
    if (sResult.iMotionBlockNum <= kiNearIdentical) break;
  }
  int32_t iLevel = SIMILAR_SCENE;
  if (iLarge == kiCandidates)
    iLevel = LARGE_CHANGED_SCENE;
  else if (iSceneLtrNum > 0 && iSceneLtrChanged == iSceneLtrNum)
    iLevel = MEDIUM_CHANGED_SCENE;
  QuelLog(&pCtx->sLogCtx, LOG_LEVEL_DEBUG, "iVaaFrameSceneChangeIdc = %d,codingIdx = %d", iLevel, kpLayer->iGopPosition);
  if (kpBestAll) {
    pVaa->sRefCandidate[0] = *kpBestAll;
    pVaa->iBestRefFrameNum = kpBestAll->pPicture->iFrameNum;
    pVaa->pBestStaticIdc = kpBestAll->pStaticIdc;
    pVaa->iScreenFrameSad = iBestSad;
    pVaa->bRefSelected = true;
  }
  if (iSceneLtrNum > 0 && kpBestSceneLtr) pVaa->sSceneLtrCandidate[0] = *kpBestSceneLtr;
  return iLevel;
}

int32_t CQuelPreProcessScreen::GetRefFrameInfo(int32_t iRefIdx, bool bCurFrameIsSceneLtr, TagPicture** ppOut) {
  *ppOut = nullptr;
  const TagVAAFrameInfo* kpVaa = m_pCtx->pVaa;
  if (iRefIdx < 0 || iRefIdx >= kiMaxScreenRefCandidates || !kpVaa) return -1;
  const SRefInfoParam& kEntry = bCurFrameIsSceneLtr ? kpVaa->sSceneLtrCandidate[iRefIdx] : kpVaa->sRefCandidate[iRefIdx];
  TagPicture* pPic = SourcePicture(kEntry.iSrcPos);
  if (!pPic || !kEntry.pPicture) return -1;
  *ppOut = pPic;
  return pPic->iLongTermPicNum;
}

int32_t CQuelPreProcessScreen::UpdateBlockIdcForScreen(uint8_t* pStaticMap, const TagPicture* kpRef,
                                                       const TagPicture* kpSrc) {
  if (!m_pVp || !pStaticMap || !kpRef || !kpSrc) return RET_INVALIDPARAM;
  SSceneChangeResult sResult;
  memset(&sResult, 0, sizeof(sResult));
  sResult.pStaticBlockIdc = pStaticMap;
  SPixMap sCur, sRef;
  LumaPixMap(kpSrc, &sCur);
  LumaPixMap(kpRef, &sRef);
  m_pVp->Set(METHOD_SCENE_CHANGE_DETECTION_SCREEN, &sResult);
  const int32_t kiRet = m_pVp->Process(METHOD_SCENE_CHANGE_DETECTION_SCREEN, &sCur, &sRef);
  if (kiRet == RET_SUCCESS) m_pVp->Get(METHOD_SCENE_CHANGE_DETECTION_SCREEN, &sResult);
  return kiRet;
}

void CQuelPreProcessScreen::UpdateSrcList(TagPicture* pCurPicture, int32_t /*iDid*/, TagPicture** /*ppSrcList*/,
                                          int32_t iTargetPos) {
  if (!pCurPicture || !(pCurPicture->bUsedAsRef || pCurPicture->bIsLongRef)) return;
  const int32_t kiLast = m_uiPicCount[0] - 1;
  if (kiLast < 1) return;
  TagPicture** pList = m_pSrcPics[0];
  if (pCurPicture->iPictureType == P_SLICE && pCurPicture->uiTemporalId != 0) {
    const int32_t t = iTargetPos < 1 ? 1 : (iTargetPos > kiLast ? kiLast : iTargetPos);
    TagPicture* pMoved = pList[t];
    for (int32_t i = t; i > 0; --i) pList[i] = pList[i - 1];
    pList[0] = pMoved;
    m_iAvailableRefs = t;
  } else {
    TagPicture* pSwap = pList[0];
    pList[0] = pList[1];
    pList[1] = pSwap;
    for (int32_t i = 2; i <= 4 && i <= kiLast; ++i) SetSourceUnused(pList[i]);
    m_iAvailableRefs = 1;
  }
  SetSourceUnused(pList[0]);
}

void CQuelPreProcessScreen::UpdateSrcListLosslessScreenRefSelectionWithLtr(TagPicture* /*pCurPicture*/,
                                                                           int32_t /*iDid*/, int32_t iLtrIdx,
                                                                           TagPicture** ppLongRefList) {
  const int32_t kiLast = m_uiPicCount[0] - 1;
  TagPicture** pList = m_pSrcPics[0];
  for (int32_t p = 1; p <= 16 && p <= kiLast; ++p) {
    const TagPicture* kpLong = ppLongRefList ? ppLongRefList[p - 1] : nullptr;
    if (pList[p] && (!kpLong || !kpLong->bUsedAsRef || !kpLong->bIsLongRef)) SetSourceUnused(pList[p]);
  }
  if (iLtrIdx >= 0 && iLtrIdx + 1 <= kiLast) {
    TagPicture* pSwap = pList[0];
    pList[0] = pList[iLtrIdx + 1];
    pList[iLtrIdx + 1] = pSwap;
  }
  m_iAvailableRefs = 16;
  SetSourceUnused(pList[0]);
}

}  // namespace QuelEnc
