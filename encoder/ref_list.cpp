// Zorvan. Licensed under the BSD 2-Clause licence.
// ref_list.cpp: reference pictures of each layer: list building, long-term marking, update after coding, the
// next reconstruction buffer and the receiver's feedback
#include "encoder/ref_list.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "common/mc.h"
#include "encoder/encoder_context.h"
#include "encoder/preprocess_screen.h"
#include "encoder/quel_preprocess.h"

namespace QuelEnc {

namespace {

const uint8_t kuiUnusedId = 255;
const uint8_t kuiConfirmUnused = 2;

int32_t MaxFrameNum(const TagQuelEncCtx* kpCtx) {
  const TagDqLayer* kpDq = kpCtx->pCurDqLayer;
  const TagQuelSPS* kpSps = kpDq ? kpDq->sLayerInfo.pSpsP : nullptr;
  if (!kpSps && kpDq && kpDq->sLayerInfo.pSubsetSpsP) kpSps = &kpDq->sLayerInfo.pSubsetSpsP->pSps;
  const uint32_t uiLog2 = kpSps ? kpSps->uiLog2MaxFrameNum : 15;
  return 1 << (uiLog2 < 4 ? 4 : (uiLog2 > 16 ? 16 : uiLog2));
}

// The marking distance: the frame_num step between two pictures of temporal id 0.
int32_t MarkDistance(const TagQuelSvcCodingParam* kpParam) {
  return kpParam->uiGopSize >= 4 ? static_cast<int32_t>(kpParam->uiGopSize / 2) : 1;
}

// The reference count the pictures use. A count raised through the options after the sequence started stays
// within the max_num_ref_frames its parameter sets announced: more references, or long-term indices beyond it
// (MMCO 4), would make the stream invalid.
int32_t NumRefFrame(const TagQuelSvcCodingParam* kpParam) {
  int32_t n = kpParam->iNumRefFrame > 0 ? kpParam->iNumRefFrame : kpParam->iMaxNumRefFrame;
  if (kpParam->iMaxNumRefFrame > 0 && n > kpParam->iMaxNumRefFrame) n = kpParam->iMaxNumRefFrame;
  return n < 1 ? 1 : (n > MAX_REF_PIC_COUNT ? MAX_REF_PIC_COUNT : n);
}

// Every slice of the layer carries the picture's reference marking.
void SetMarkingOfAllSlices(TagDqLayer* pDq, const TagRefPicMarking& kMarking) {
  for (int32_t i = 0; i < pDq->iMaxSliceNum; ++i)
    if (pDq->ppSliceInLayer[i]) pDq->ppSliceInLayer[i]->sSliceHeaderExt.sSliceHeader.sRefMarking = kMarking;
}

// The reconstruction that becomes a reference: borders extended when a later picture can predict from it, and its
// layer, frame number and POC recorded.
void ExpandAndStampRecon(TagQuelEncCtx* pCtx, const TagDqLayer* kpDq, const TagDLayerParam* kpLayer,
                         TagPicture* pRecon, int32_t iDid) {
  if (kpLayer->iTopTemporalId == 0 || pCtx->uiTemporalId < kpLayer->iTopTemporalId)
    QuelCommon::ExpandReferencingPicture(pRecon->pData, kpDq->iMbWidth << 4, kpDq->iMbHeight << 4, pRecon->iLineSize,
                                         pCtx->pFuncList->sExpandPicFunc.pfnExpandLumaPicture,
                                         pCtx->pFuncList->sExpandPicFunc.pfnExpandChromaPicture);
  pRecon->uiTemporalId = pCtx->uiTemporalId;
  pRecon->uiSpatialId = static_cast<uint8_t>(iDid);
  pRecon->iFrameNum = kpLayer->iFrameNum;
  pRecon->iPoc = kpLayer->iPicOrderCnt;
}

void SetUnref(TagPicture* pRef) {
  if (!pRef) return;
  pRef->iPoc = -1;
  pRef->iFrameNum = -1;
  pRef->uiTemporalId = kuiUnusedId;
  pRef->uiSpatialId = kuiUnusedId;
  pRef->uiRecieveConfirmed = kuiConfirmUnused;
  pRef->iMarkFrameNum = -1;
  pRef->iLongTermPicNum = -1;
  pRef->bUsedAsRef = false;
  pRef->bIsLongRef = false;
}

// Removes entry i of a list of iCount, moving the later entries forward.
void RemoveEntry(TagPicture** ppList, uint8_t* pCount, int32_t i) {
  for (int32_t k = i; k + 1 < *pCount; ++k) ppList[k] = ppList[k + 1];
  if (*pCount > 0) ppList[--*pCount] = nullptr;
}

void RemoveFromList(TagPicture** ppList, uint8_t* pCount, const TagPicture* kpPic) {
  for (int32_t i = *pCount - 1; i >= 0; --i)
    if (ppList[i] == kpPic) RemoveEntry(ppList, pCount, i);
}

int32_t NumBuffers(const TagRefList* kpList, const TagQuelSvcCodingParam* kpParam) {
  int32_t n = NumRefFrame(kpParam) + 1;
  if (n > MAX_REF_PIC_COUNT + 1) n = MAX_REF_PIC_COUNT + 1;
  int32_t i = 0;
  while (i < n && kpList->pRefBuffers[i]) ++i;
  return i;
}

void ResetRefList(TagQuelEncCtx* pCtx, int32_t iDid) {
  TagRefList* pList = pCtx->ppRefPicListExt[iDid];
  memset(pList->pShortRefs, 0, sizeof(pList->pShortRefs));
  memset(pList->pLongRefs, 0, sizeof(pList->pLongRefs));
  for (int32_t i = 0; i < MAX_REF_PIC_COUNT + 1; ++i) SetUnref(pList->pRefBuffers[i]);
  pList->uiShortCount = 0;
  pList->uiLongCount = 0;
  pList->pNextRecBuffer = pList->pRefBuffers[0];
}

// A marking may not name a frame_num a long-term picture already carries.
bool CheckCurMarkFrameNumUsed(TagQuelEncCtx* pCtx) {
  const int32_t d = pCtx->uiDependencyId;
  const TagRefList* kpList = pCtx->ppRefPicListExt[d];
  const TagLTRState* kpLtr = &pCtx->pLtr[d];
  const int32_t kiFrameNum = pCtx->pSvcParam->sDLayers[d].iFrameNum;
  const int32_t M = MaxFrameNum(pCtx);
  const int32_t D = MarkDistance(pCtx->pSvcParam);
  for (int32_t i = 0; i < kpList->uiLongCount; ++i) {
    const TagPicture* kpRef = kpList->pLongRefs[i];
    if (!kpRef) continue;
    if (kpLtr->iLtrMarkMode == 0 && kpRef->iFrameNum == kiFrameNum) return false;
    if (kpLtr->iLtrMarkMode == 1 && CompareFrameNum(kpRef->iFrameNum, (kiFrameNum + D) % M, M) == 1) return false;
  }
  return true;
}

// Puts the short-term picture at position t into the long-term list (dropping the oldest long-term picture
// beyond the layer's count).
void MoveToLongTerm(TagQuelEncCtx* pCtx, TagRefList* pList, int32_t t) {
  const int32_t d = pCtx->uiDependencyId;
  TagPicture* pPic = pList->pShortRefs[t];
  pCtx->pLtr[d].bLastRefIsLtr[pCtx->uiTemporalId & 3] = true;
  if (pList->uiLongCount >= MAX_REF_PIC_COUNT + 1) {
    SetUnref(pList->pLongRefs[pList->uiLongCount - 1]);
    RemoveEntry(pList->pLongRefs, &pList->uiLongCount, pList->uiLongCount - 1);
  }
  for (int32_t k = pList->uiLongCount; k > 0; --k) pList->pLongRefs[k] = pList->pLongRefs[k - 1];
  pList->pLongRefs[0] = pPic;
  ++pList->uiLongCount;
  if (pList->uiLongCount > pCtx->pSvcParam->iLTRRefNum) {
    SetUnref(pList->pLongRefs[pList->uiLongCount - 1]);
    RemoveEntry(pList->pLongRefs, &pList->uiLongCount, pList->uiLongCount - 1);
  }
  RemoveEntry(pList->pShortRefs, &pList->uiShortCount, t);
}

// The long-term marking of the picture just coded: which picture is marked and which moves to the long-term list.
void LTRMarkProcess(TagQuelEncCtx* pCtx) {
  const int32_t d = pCtx->uiDependencyId;
  TagRefList* pList = pCtx->ppRefPicListExt[d];
  TagLTRState* pLtr = &pCtx->pLtr[d];
  const int32_t kiFrameNum = pCtx->pSvcParam->sDLayers[d].iFrameNum;
  const int32_t M = MaxFrameNum(pCtx);
  const int32_t D = MarkDistance(pCtx->pSvcParam);
  const bool kbIntra = pCtx->eSliceType == I_SLICE;
  int32_t t = 0;
  bool bFound = true;
  if (kbIntra) {
    if (pList->uiShortCount > 0) pList->pShortRefs[0]->uiRecieveConfirmed = 1;
  } else if (pLtr->bLTRMarkingFlag) {
    pCtx->pVaa->uiLtrMarkIdx = static_cast<uint8_t>(pLtr->iCurLtrIdx);
    if (pLtr->iLtrMarkMode == 1) {
      bFound = false;
      for (int32_t i = 0; i < pList->uiShortCount; ++i) {
        const TagPicture* kpRef = pList->pShortRefs[i];
        if (kpRef->iFrameNum >= 0 && CompareFrameNum((kpRef->iFrameNum + D) % M, kiFrameNum, M) == 1) {
          t = i;
          bFound = true;
          break;
        }
      }
    }
  }
  if (pList->uiShortCount == 0) return;
  if ((kbIntra || pLtr->bLTRMarkingFlag) && bFound) {
    TagPicture* pPic = pList->pShortRefs[t];
    pPic->bIsLongRef = true;
    pPic->iLongTermPicNum = pLtr->iCurLtrIdx;
    pPic->iMarkFrameNum = kiFrameNum;
  }
  if (pLtr->iLtrMarkMode == 0) {
    if (kbIntra || pLtr->bLTRMarkingFlag) return;
    for (int32_t i = 0; i < pList->uiShortCount; ++i) {
      if (pList->pShortRefs[i]->bIsLongRef) {
        MoveToLongTerm(pCtx, pList, i);
        return;
      }
    }
  } else if (pLtr->bLTRMarkingFlag && bFound) {
    MoveToLongTerm(pCtx, pList, t);
  }
}

// Long-term pictures the receiver cannot hold (coded after its last correct picture) are removed.
void RemoveInvalidLtr(TagQuelEncCtx* pCtx) {
  const int32_t d = pCtx->uiDependencyId;
  TagRefList* pList = pCtx->ppRefPicListExt[d];
  TagLTRState* pLtr = &pCtx->pLtr[d];
  const int32_t M = MaxFrameNum(pCtx);
  const int32_t C = pLtr->iLastCorrectFrameNum;
  const int32_t R = pLtr->iCurDecFrameNum;
  auto Invalid = [&](int32_t iFrameNum) {
    return CompareFrameNum(iFrameNum, C, M) == 2 && CompareFrameNum(iFrameNum, R, M) != 2;
  };
  for (int32_t i = 0; i < 2 && i < pList->uiLongCount;) {
    TagPicture* pRef = pList->pLongRefs[i];
    const char* kpWhy = nullptr;
    if (Invalid(pRef->iFrameNum))
      kpWhy = "LTR ,invalid LTR delete ,long_term_idx = %d , iFrameNum =%d ";
    else if (pLtr->iLtrMarkMode == 1 && Invalid(pRef->iMarkFrameNum))
      kpWhy = "LTR ,iMarkFrameNum invalid LTR delete ,long_term_idx = %d , iFrameNum =%d ";
    if (!kpWhy) {
      ++i;
      continue;
    }
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING, kpWhy, pRef->iLongTermPicNum, pRef->iFrameNum);
    SetUnref(pRef);
    RemoveEntry(pList->pLongRefs, &pList->uiLongCount, i);
    pLtr->bLTRMarkEnable = true;
    if (pList->uiLongCount == 0) pCtx->pSvcParam->sDLayers[d].bEncCurFrmAsIdrFlag = true;
  }
}

// The receiver's report on the last marking: a received one is confirmed and becomes the only long-term picture
// of its kind, a lost one is dropped.
void HandleMarkingFeedback(TagQuelEncCtx* pCtx) {
  const int32_t d = pCtx->uiDependencyId;
  TagRefList* pList = pCtx->ppRefPicListExt[d];
  TagLTRState* pLtr = &pCtx->pLtr[d];
  if (pLtr->uiLtrMarkState == 4) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING,
            "pLtr->uiLtrMarkState = %d, pLtr.iCurLtrIdx = %d , pLtr->iLtrMarkFbFrameNum = %d ,pCtx->iFrameNum = %d ",
            pLtr->uiLtrMarkState, pLtr->iCurLtrIdx, pLtr->iLtrMarkFbFrameNum, pCtx->pSvcParam->sDLayers[d].iFrameNum);
    for (int32_t i = 0; i < pList->uiLongCount; ++i) {
      TagPicture* pRef = pList->pLongRefs[i];
      if (pRef->iFrameNum != pLtr->iLtrMarkFbFrameNum || pRef->uiRecieveConfirmed != 0) continue;
      pRef->uiRecieveConfirmed = 1;
      pCtx->pVaa->uiLtrRefIdx = static_cast<uint8_t>(pRef->iLongTermPicNum);
      pLtr->iLastRecoverFrameNum = pLtr->iLtrMarkFbFrameNum;
      pLtr->iLastCorrectFrameNum = pLtr->iLtrMarkFbFrameNum;
      pLtr->iCurDecFrameNum = pLtr->iLtrMarkFbFrameNum;
      for (int32_t k = pList->uiLongCount - 1; k >= 0; --k) {
        if (pList->pLongRefs[k]->iLongTermPicNum != pLtr->iCurLtrIdx) {
          SetUnref(pList->pLongRefs[k]);
          RemoveEntry(pList->pLongRefs, &pList->uiLongCount, k);
        }
      }
      const int32_t kiBefore = pLtr->iLtrMarkSuccessCount;
      ++pLtr->iLtrMarkSuccessCount;
      pLtr->iCurLtrIdx = (pLtr->iCurLtrIdx + 1) % 2;
      pLtr->iLtrMarkMode = kiBefore >= 1 ? 1 : 0;
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING, "LTR mark mode =%d", pLtr->iLtrMarkMode);
      pLtr->bLTRMarkEnable = true;
      break;
    }
    pLtr->uiLtrMarkState = 3;
  } else if (pLtr->uiLtrMarkState == 5) {
    for (int32_t i = 0; i < pList->uiLongCount; ++i) {
      if (pList->pLongRefs[i]->iFrameNum == pLtr->iLtrMarkFbFrameNum) {
        SetUnref(pList->pLongRefs[i]);
        RemoveEntry(pList->pLongRefs, &pList->uiLongCount, i);
        break;
      }
    }
    pLtr->uiLtrMarkState = 3;
    pLtr->bLTRMarkEnable = true;
    if (pLtr->iLtrMarkSuccessCount == 0) pCtx->pSvcParam->sDLayers[d].bEncCurFrmAsIdrFlag = true;
  }
}

// Camera video: temporal layers and long-term references.
class CQuelReference_TemporalLayer : public IQuelReferenceStrategy {
 public:
  bool BuildRefList(int32_t iPicOrderCnt, int32_t iBestLtrRefIdx) override;
  void MarkPic() override;
  bool UpdateRefList() override;
  void EndofUpdateRefList() override;
  void AfterBuildRefList() override {}
};

// 8.2.4.2.1: short-term references newest first, no higher temporal id than the current picture; after a
// recovery request only a confirmed long-term picture.
bool CQuelReference_TemporalLayer::BuildRefList(int32_t /*iPicOrderCnt*/, int32_t /*iBestLtrRefIdx*/) {
  TagQuelEncCtx* pCtx = m_pCtx;
  const int32_t d = pCtx->uiDependencyId;
  TagQuelSvcCodingParam* pParam = pCtx->pSvcParam;
  TagRefList* pList = pCtx->ppRefPicListExt[d];
  TagLTRState* pLtr = &pCtx->pLtr[d];
  pCtx->iNumRef0 = 0;
  if (pCtx->eSliceType == I_SLICE) {
    ResetRefList(pCtx, d);
    ResetLtrState(pLtr);
    pCtx->pRefList0[0] = nullptr;
    return true;
  }
  if (pParam->bEnableLongTermReference && pLtr->bRecoveryRequested && pCtx->uiTemporalId == 0) {
    for (int32_t i = 0; i < pList->uiLongCount; ++i) {
      TagPicture* pRef = pList->pLongRefs[i];
      if (pRef && pRef->uiRecieveConfirmed == 1 && pRef->bUsedAsRef) {
        pCtx->pRefList0[pCtx->iNumRef0++] = pRef;
        pLtr->iLastRecoverFrameNum = pParam->sDLayers[d].iFrameNum;
        QuelLog(&pCtx->sLogCtx, LOG_LEVEL_INFO,
                "pRef is int32_t !iLastRecoverFrameNum = %d, pRef iFrameNum = %d,LTR number = %d,",
                pLtr->iLastRecoverFrameNum, pRef->iFrameNum, pList->uiLongCount);
        break;
      }
    }
  } else {
    for (int32_t i = 0; i < pList->uiShortCount; ++i) {
      TagPicture* pRef = pList->pShortRefs[i];
      if (pRef && pRef->bUsedAsRef && pRef->iPoc >= 0 && pRef->uiTemporalId <= pCtx->uiTemporalId) {
        pCtx->pRefList0[pCtx->iNumRef0++] = pRef;
        QuelLog(&pCtx->sLogCtx, LOG_LEVEL_DETAIL,
                "QuelBuildRefList pCtx->uiTemporalId = %d,pRef->iFrameNum = %d,pRef->uiTemporalId = %d",
                pCtx->uiTemporalId, pRef->iFrameNum, pRef->uiTemporalId);
      }
    }
  }
  const int32_t kiMax = NumRefFrame(pParam);
  if (pCtx->iNumRef0 > kiMax) pCtx->iNumRef0 = static_cast<uint8_t>(kiMax);
  for (int32_t i = pCtx->iNumRef0; i < MAX_REF_PIC_COUNT + 1; ++i) pCtx->pRefList0[i] = nullptr;
  return pCtx->iNumRef0 > 0;
}

void CQuelReference_TemporalLayer::MarkPic() {
  TagQuelEncCtx* pCtx = m_pCtx;
  const int32_t d = pCtx->uiDependencyId;
  TagQuelSvcCodingParam* pParam = pCtx->pSvcParam;
  TagLTRState* pLtr = &pCtx->pLtr[d];
  const int32_t D = MarkDistance(pParam);
  if (pParam->bEnableLongTermReference && pLtr->bLTRMarkEnable && pCtx->uiTemporalId == 0) {
    if (pLtr->bRecoveryRequested || static_cast<int32_t>(pLtr->uiLtrMarkInterval) <= pParam->iLtrMarkPeriod ||
        !CheckCurMarkFrameNumUsed(pCtx)) {
      pLtr->bLTRMarkingFlag = false;
    } else {
      pLtr->bLTRMarkingFlag = true;
      pLtr->bLTRMarkEnable = false;
      pLtr->uiLtrMarkInterval = 0;
      for (int32_t i = 0; i < 4; ++i) pLtr->iLastLtrIdx[i] = pLtr->iCurLtrIdx;
    }
  }
  TagDqLayer* pDq = pCtx->pCurDqLayer;
  if (!pDq || !pDq->ppSliceInLayer || !pDq->ppSliceInLayer[0]) return;
  TagRefPicMarking sMarking;
  memset(&sMarking, 0, sizeof(sMarking));
  if (pParam->bEnableLongTermReference && pLtr->bLTRMarkingFlag) {
    if (pLtr->iLtrMarkMode == 1) {
      sMarking.SMmcoRef[0].iMmcoType = 3;
      sMarking.SMmcoRef[0].iDiffOfPicNum = D;
      sMarking.SMmcoRef[0].iLongTermFrameIdx = pLtr->iCurLtrIdx;
      sMarking.uiMmcoCount = 1;
    } else {
      sMarking.SMmcoRef[0].iMmcoType = 4;
      sMarking.SMmcoRef[0].iMaxLongTermFrameIdx = 1;
      sMarking.SMmcoRef[1].iMmcoType = 1;
      sMarking.SMmcoRef[1].iDiffOfPicNum = D;
      sMarking.SMmcoRef[2].iMmcoType = 6;
      sMarking.SMmcoRef[2].iLongTermFrameIdx = pLtr->iCurLtrIdx;
      sMarking.uiMmcoCount = 3;
    }
  }
  SetMarkingOfAllSlices(pDq, sMarking);
}

bool CQuelReference_TemporalLayer::UpdateRefList() {
  TagQuelEncCtx* pCtx = m_pCtx;
  const int32_t d = pCtx->uiDependencyId;
  TagQuelSvcCodingParam* pParam = pCtx->pSvcParam;
  TagDqLayer* pDq = pCtx->pCurDqLayer;
  TagRefList* pList = pCtx->ppRefPicListExt ? pCtx->ppRefPicListExt[d] : nullptr;
  if (!pDq || !pList || !pList->pRefBuffers[0]) return false;
  TagDLayerParam* pLayer = &pParam->sDLayers[d];
  TagLTRState* pLtr = &pCtx->pLtr[d];
  TagPicture* pRecon = pCtx->pDecPic;
  if (pRecon) {
    ExpandAndStampRecon(pCtx, pDq, pLayer, pRecon, d);
    pRecon->uiRecieveConfirmed = 0;
    pRecon->bUsedAsRef = true;
    pRecon->bIsLongRef = false;
    pRecon->iLongTermPicNum = -1;
    pRecon->iMarkFrameNum = -1;
    // A buffer is in at most one list: a picture the list is full of drops out first.
    RemoveFromList(pList->pShortRefs, &pList->uiShortCount, pRecon);
    RemoveFromList(pList->pLongRefs, &pList->uiLongCount, pRecon);
    if (pList->uiShortCount >= MAX_SHORT_REF_COUNT) {
      SetUnref(pList->pShortRefs[pList->uiShortCount - 1]);
      RemoveEntry(pList->pShortRefs, &pList->uiShortCount, pList->uiShortCount - 1);
    }
    for (int32_t k = pList->uiShortCount; k > 0; --k) pList->pShortRefs[k] = pList->pShortRefs[k - 1];
    pList->pShortRefs[0] = pRecon;
    ++pList->uiShortCount;
  }
  if (pCtx->eSliceType == I_SLICE) {
    if (pParam->bEnableLongTermReference) {
      LTRMarkProcess(pCtx);
      pLtr->iCurLtrIdx = (pLtr->iCurLtrIdx + 1) % 2;
      pLtr->iLtrMarkSuccessCount = 1;
      pLtr->bLTRMarkEnable = true;
      pLtr->uiLtrMarkInterval = 0;
      pCtx->pVaa->uiLtrRefIdx = 0;
      pCtx->pVaa->uiLtrMarkIdx = 0;
    }
  } else if (pCtx->uiTemporalId == 0) {
    if (pParam->bEnableLongTermReference) {
      LTRMarkProcess(pCtx);
      RemoveInvalidLtr(pCtx);
      HandleMarkingFeedback(pCtx);
      pLtr->bRecoveryRequested = false;
      pLtr->bLTRMarkingFlag = false;
      ++pLtr->uiLtrMarkInterval;
    }
    for (int32_t i = pList->uiShortCount - 1; i >= 1; --i) {
      SetUnref(pList->pShortRefs[i]);
      RemoveEntry(pList->pShortRefs, &pList->uiShortCount, i);
    }
    if (pList->uiShortCount > 0 &&
        (pList->pShortRefs[0]->uiTemporalId != 0 || pList->pShortRefs[0]->iFrameNum != pLayer->iFrameNum)) {
      SetUnref(pList->pShortRefs[0]);
      RemoveEntry(pList->pShortRefs, &pList->uiShortCount, 0);
    }
  }
  EndofUpdateRefList();
  return true;
}

// The next reconstruction goes to a free buffer; when every buffer holds a reference, the oldest short-term
// picture gives up its buffer and leaves the list, so that no record sits in a list twice.
void CQuelReference_TemporalLayer::EndofUpdateRefList() {
  TagQuelEncCtx* pCtx = m_pCtx;
  const int32_t d = pCtx->uiDependencyId;
  TagRefList* pList = pCtx->ppRefPicListExt[d];
  const int32_t kiBuffers = NumBuffers(pList, pCtx->pSvcParam);
  TagPicture* pNext = nullptr;
  for (int32_t i = 0; i < kiBuffers && !pNext; ++i)
    if (!pList->pRefBuffers[i]->bUsedAsRef) pNext = pList->pRefBuffers[i];
  if (!pNext) {
    // Never the picture just coded: the oldest other short-term picture, else the oldest long-term one.
    for (int32_t i = pList->uiShortCount - 1; i >= 0 && !pNext; --i) {
      if (pList->pShortRefs[i] != pCtx->pDecPic || kiBuffers == 1) {
        pNext = pList->pShortRefs[i];
        RemoveEntry(pList->pShortRefs, &pList->uiShortCount, i);
      }
    }
    if (!pNext && pList->uiLongCount > 0) {
      pNext = pList->pLongRefs[pList->uiLongCount - 1];
      RemoveEntry(pList->pLongRefs, &pList->uiLongCount, pList->uiLongCount - 1);
    }
    if (!pNext) pNext = pList->pRefBuffers[0];
    SetUnref(pNext);
  }
  pList->pNextRecBuffer = pNext;
}

// Screen content without long-term references: the camera lists, and the pre-processing's source list kept in step
// (the coded picture's source becomes the source of its reference) and its static maps made against every
// reference that is not the picture the pre-processing ranked best.
class CQuelReference_Screen : public CQuelReference_TemporalLayer {
 public:
  void EndofUpdateRefList() override;
  void AfterBuildRefList() override;
};

void CQuelReference_Screen::EndofUpdateRefList() {
  TagQuelEncCtx* pCtx = m_pCtx;
  TagPicture* pRecon = pCtx->pDecPic;
  TagPicture* pInput = pCtx->pEncPic;
  if (pRecon && pInput) {
    pInput->iPictureType = pRecon->iPictureType;
    pInput->iPoc = pRecon->iPoc;
    pInput->iFrameNum = pRecon->iFrameNum;
    pInput->uiSpatialId = pRecon->uiSpatialId;
    pInput->uiTemporalId = pRecon->uiTemporalId;
    pInput->iLongTermPicNum = pRecon->iLongTermPicNum;
    pInput->bUsedAsRef = pRecon->bUsedAsRef;
    pInput->bIsLongRef = pRecon->bIsLongRef;
    pInput->bIsSceneLTR = pRecon->bIsSceneLTR;
    pInput->iFrameAverageQp = pRecon->iFrameAverageQp;
  }
  CQuelReference_TemporalLayer::EndofUpdateRefList();
  TagRefList* pList = pCtx->ppRefPicListExt[pCtx->uiDependencyId];
  if (CQuelPreProcessScreen* pVpp = static_cast<CQuelPreProcessScreen*>(pCtx->pVpp))
    pVpp->UpdateSrcList(pInput, pCtx->uiDependencyId, pList->pShortRefs, pList->uiShortCount);
}

void CQuelReference_Screen::AfterBuildRefList() {
  TagQuelEncCtx* pCtx = m_pCtx;
  TagVAAFrameInfo* pVaa = pCtx->pVaa;
  CQuelPreProcessScreen* pVpp = static_cast<CQuelPreProcessScreen*>(pCtx->pVpp);
  if (!pVpp || !pVaa || !pVaa->bRefSelected || !pVaa->pBestStaticIdc) return;
  for (int32_t i = 0; i < pCtx->iNumRef0; ++i) {
    const TagPicture* kpRef = pCtx->pRefList0[i];
    if (kpRef && kpRef->iFrameNum != pVaa->iBestRefFrameNum)
      (void)pVpp->UpdateBlockIdcForScreen(pVaa->pBestStaticIdc, kpRef, pCtx->pEncPic);
  }
}

// Screen content with long-term references (a lossless link): every reference picture is a long-term picture at
// the index its marking names; scene long-term references keep the pictures of earlier scenes, the others are
// replaced oldest first in the highest temporal level that holds two of them.
class CQuelReference_LosslessWithLtr : public CQuelReference_Screen {
 public:
  bool BuildRefList(int32_t iPicOrderCnt, int32_t iBestLtrRefIdx) override;
  void MarkPic() override;
  bool UpdateRefList() override;
  void EndofUpdateRefList() override;

 private:
  void LogRefList(int32_t iPoc);
};

void CQuelReference_LosslessWithLtr::LogRefList(int32_t iPoc) {
  TagQuelEncCtx* pCtx = m_pCtx;
  const TagRefList* kpList = pCtx->ppRefPicListExt[pCtx->uiDependencyId];
  QuelLog(&pCtx->sLogCtx, LOG_LEVEL_DEBUG, "QuelBuildRefListScreen(), CurrentFramePoc=%d, isLTR=%d", iPoc,
          pCtx->pSvcParam->bEnableLongTermReference);
  const int32_t kiN = NumRefFrame(pCtx->pSvcParam);
  for (int32_t i = 0; i < kiN; ++i) {
    const TagPicture* kpRef = kpList->pLongRefs[i];
    if (!kpRef) {
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_DEBUG, "QuelBuildRefListScreen()\tRefLot[%d]: NULL", i);
      continue;
    }
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_DEBUG,
            "QuelBuildRefListScreen()\tRefLot[%d]: iPoc=%d, iPictureType=%d, bUsedAsRef=%d, bIsLongRef=%d, "
            "bIsSceneLTR=%d, uiTemporalId=%d, iFrameNum=%d, iMarkFrameNum=%d, iLongTermPicNum=%d, "
            "uiRecieveConfirmed=%d",
            i, kpRef->iPoc, kpRef->iPictureType, kpRef->bUsedAsRef, kpRef->bIsLongRef, kpRef->bIsSceneLTR,
            kpRef->uiTemporalId, kpRef->iFrameNum, kpRef->iMarkFrameNum, kpRef->iLongTermPicNum,
            kpRef->uiRecieveConfirmed);
  }
}

// The reference the pre-processing ranked best (by its long-term index), else the newest usable long-term picture.
bool CQuelReference_LosslessWithLtr::BuildRefList(int32_t iPicOrderCnt, int32_t /*iBestLtrRefIdx*/) {
  TagQuelEncCtx* pCtx = m_pCtx;
  const int32_t d = pCtx->uiDependencyId;
  TagQuelSvcCodingParam* pParam = pCtx->pSvcParam;
  TagRefList* pList = pCtx->ppRefPicListExt[d];
  TagLTRState* pLtr = &pCtx->pLtr[d];
  const int32_t kiN = NumRefFrame(pParam);
  pCtx->iNumRef0 = 0;
  if (pCtx->eSliceType == I_SLICE) {
    ResetRefList(pCtx, d);
    ResetLtrState(pLtr);
    pCtx->pRefList0[0] = nullptr;
    return true;
  }
  CQuelPreProcessScreen* pVpp = static_cast<CQuelPreProcessScreen*>(pCtx->pVpp);
  const bool kbSceneLtr = pCtx->bCurFrameMarkedAsSceneLtr;
  TagPicture* pSrc = nullptr;
  const int32_t L = pVpp && pCtx->pVaa && pCtx->pVaa->bRefSelected ? pVpp->GetRefFrameInfo(0, kbSceneLtr, &pSrc) : -1;
  if (L < 0 || L > pParam->iLTRRefNum) {
    for (int32_t i = kiN; i >= 0; --i) {
      TagPicture* pRef = pList->pLongRefs[i];
      if (!pRef || !(pRef->uiTemporalId == 0 || pRef->uiTemporalId < pCtx->uiTemporalId)) continue;
      pCtx->pRefList0[pCtx->iNumRef0++] = pRef;
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_DEBUG,
              "QuelBuildRefListScreen(), ref !current iFrameNum = %d, ref iFrameNum = %d,LTR number = %d",
              pParam->sDLayers[d].iFrameNum, pRef->iFrameNum, pList->uiLongCount);
      break;
    }
  } else {
    TagPicture* pRef = pList->pLongRefs[L];
    if (pRef && pRef->bUsedAsRef && pRef->bIsLongRef && pRef->uiTemporalId <= pCtx->uiTemporalId &&
        (!kbSceneLtr || pRef->bIsSceneLTR)) {
      pCtx->pRefList0[pCtx->iNumRef0++] = pRef;
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_DEBUG,
              "QuelBuildRefListScreen(), current iFrameNum = %d, current Tid = %d, ref iFrameNum = %d, ref "
              "uiTemporalId = %d, ref is Scene LTR = %d, LTR count = %d,iNumRef = %d",
              pParam->sDLayers[d].iFrameNum, pCtx->uiTemporalId, pRef->iFrameNum, pRef->uiTemporalId,
              pRef->bIsSceneLTR, pList->uiLongCount, pCtx->iNumRef0);
    }
  }
  LogRefList(iPicOrderCnt);
  if (pCtx->iNumRef0 > kiN) pCtx->iNumRef0 = static_cast<uint8_t>(kiN);
  for (int32_t i = pCtx->iNumRef0; i < MAX_REF_PIC_COUNT + 1; ++i) pCtx->pRefList0[i] = nullptr;
  return pCtx->iNumRef0 > 0;
}

// The long-term index the current picture takes and the marking that puts it there (MMCO 4 then 6).
void CQuelReference_LosslessWithLtr::MarkPic() {
  TagQuelEncCtx* pCtx = m_pCtx;
  const int32_t d = pCtx->uiDependencyId;
  TagQuelSvcCodingParam* pParam = pCtx->pSvcParam;
  TagRefList* pList = pCtx->ppRefPicListExt[d];
  TagLTRState* pLtr = &pCtx->pLtr[d];
  const int32_t n = NumRefFrame(pParam);
  int32_t k = 0;
  while ((1u << (k + 1)) <= pParam->uiGopSize) ++k;
  const int32_t kiTid = pCtx->uiTemporalId;
  if (!pParam->bEnableLongTermReference) {
    pLtr->iCurLtrIdx = kiTid;
  } else {
    const int32_t f = n - (k > 1 ? k : 1) - 2;
    if (f == -1 || kiTid != 0 || !pCtx->bCurFrameMarkedAsSceneLtr) {
      pLtr->bLTRMarkingFlag = false;
      if (pList->uiLongCount < n - 1) {
        for (int32_t i = 0; i < n - 1; ++i)
          if (!pList->pLongRefs[i]) {
            pLtr->iCurLtrIdx = i;
            break;
          }
      } else {
        int32_t c[4] = {0, 0, 0, 0};
        for (int32_t i = 0; i < n; ++i) {
          const TagPicture* kpRef = pList->pLongRefs[i];
          if (kpRef && kpRef->bUsedAsRef && kpRef->bIsLongRef && !kpRef->bIsSceneLTR && kpRef->uiTemporalId < 4)
            ++c[kpRef->uiTemporalId];
        }
        const int32_t T = c[3] >= 2 ? 3 : c[2] >= 2 ? 2 : c[1] >= 2 ? 1 : (k > 0 && c[0] < 2) ? k - 1 : 0;
        const int32_t M = MaxFrameNum(pCtx);
        const int32_t kiFrameNum = pParam->sDLayers[d].iFrameNum;
        int32_t iFarthest = -1;
        for (int32_t i = 0; i < n; ++i) {
          const TagPicture* kpRef = pList->pLongRefs[i];
          if (!kpRef || !kpRef->bUsedAsRef || !kpRef->bIsLongRef || kpRef->bIsSceneLTR || kpRef->uiTemporalId != T)
            continue;
          if (kpRef->iFrameNum > (1 << 30) - 1) {
            QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR, "QuelMarkPicScreen, Invalid Frame Number");
            return;
          }
          int32_t iDistance = kiFrameNum - kpRef->iFrameNum;
          if (iDistance < 0) iDistance += M;
          if (iDistance > iFarthest) {
            iFarthest = iDistance;
            pLtr->iCurLtrIdx = kpRef->iLongTermPicNum;
          }
        }
      }
    } else {
      pLtr->bLTRMarkingFlag = true;
      pLtr->uiLtrMarkInterval = 0;
      pLtr->iCurLtrIdx = pLtr->iSceneLtrCount % (f + 1);
      ++pLtr->iSceneLtrCount;
    }
  }
  if (kiTid == 0) pLtr->iLastLtrIdx[0] = pLtr->iLastLtrIdx[1] = pLtr->iCurLtrIdx;
  if (kiTid < 2) pLtr->iLastLtrIdx[2] = pLtr->iCurLtrIdx;
  if (kiTid <= 2) pLtr->iLastLtrIdx[3] = pLtr->iCurLtrIdx;
  TagDqLayer* pDq = pCtx->pCurDqLayer;
  if (!pDq || !pDq->ppSliceInLayer || !pDq->ppSliceInLayer[0]) return;
  TagRefPicMarking sMarking;
  memset(&sMarking, 0, sizeof(sMarking));
  if (pParam->bEnableLongTermReference) {
    sMarking.SMmcoRef[0].iMmcoType = 4;
    sMarking.SMmcoRef[0].iMaxLongTermFrameIdx = n - 2;
    sMarking.SMmcoRef[1].iMmcoType = 6;
    sMarking.SMmcoRef[1].iLongTermFrameIdx = pLtr->iCurLtrIdx;
    sMarking.uiMmcoCount = 2;
  }
  SetMarkingOfAllSlices(pDq, sMarking);
}

bool CQuelReference_LosslessWithLtr::UpdateRefList() {
  TagQuelEncCtx* pCtx = m_pCtx;
  const int32_t d = pCtx->uiDependencyId;
  TagQuelSvcCodingParam* pParam = pCtx->pSvcParam;
  TagDqLayer* pDq = pCtx->pCurDqLayer;
  TagRefList* pList = pCtx->ppRefPicListExt ? pCtx->ppRefPicListExt[d] : nullptr;
  if (!pDq || !pList || !pList->pRefBuffers[0]) return false;
  TagDLayerParam* pLayer = &pParam->sDLayers[d];
  TagLTRState* pLtr = &pCtx->pLtr[d];
  TagPicture* pRecon = pCtx->pDecPic;
  const int32_t kiN = NumRefFrame(pParam);
  const bool kbIntra = pCtx->eSliceType == I_SLICE;
  if (pRecon) {
    ExpandAndStampRecon(pCtx, pDq, pLayer, pRecon, d);
    pRecon->bUsedAsRef = true;
    pRecon->bIsLongRef = true;
    pRecon->bIsSceneLTR = pLtr->bLTRMarkingFlag || (pParam->bEnableLongTermReference && kbIntra);
    pRecon->iLongTermPicNum = pLtr->iCurLtrIdx;
  }
  if (!kbIntra) {
    for (int32_t i = 0; i < kiN && i <= MAX_REF_PIC_COUNT; ++i) {
      TagPicture* pRef = pList->pLongRefs[i];
      if (!pRef || pRef == pRecon || !pRef->bUsedAsRef || !pRef->bIsLongRef || pRef->bIsSceneLTR) continue;
      if (pRef->uiTemporalId > pCtx->uiTemporalId || (pRecon && pRecon->bIsSceneLTR)) {
        SetUnref(pRef);
        pList->pLongRefs[i] = nullptr;
        if (pList->uiLongCount > 0) --pList->uiLongCount;
      }
    }
  }
  if (pRecon) {
    const int32_t L = pRecon->iLongTermPicNum;
    if (L >= 0 && L <= MAX_REF_PIC_COUNT) {
      pCtx->pVaa->uiLtrMarkIdx = static_cast<uint8_t>(L);
      if (!pList->pLongRefs[L])
        ++pList->uiLongCount;
      else if (pList->pLongRefs[L] != pRecon)
        SetUnref(pList->pLongRefs[L]);
      pList->pLongRefs[L] = pRecon;
    }
  }
  if (!kbIntra) {
    pLtr->bLTRMarkingFlag = false;
    ++pLtr->uiLtrMarkInterval;
  } else {
    pLtr->iCurLtrIdx = 1;
    pLtr->iSceneLtrCount = 1;
    pLtr->uiLtrMarkInterval = 0;
    pCtx->pVaa->uiLtrRefIdx = 0;
  }
  EndofUpdateRefList();
  return true;
}

// The next reconstruction takes a buffer no long-term index holds (one always exists: the indices are fewer than
// the buffers); then the pre-processing's source of the coded picture's index follows.
void CQuelReference_LosslessWithLtr::EndofUpdateRefList() {
  TagQuelEncCtx* pCtx = m_pCtx;
  const int32_t d = pCtx->uiDependencyId;
  TagRefList* pList = pCtx->ppRefPicListExt[d];
  TagPicture* pRecon = pCtx->pDecPic;
  TagPicture* pInput = pCtx->pEncPic;
  if (pRecon && pInput) {
    pInput->iPictureType = pRecon->iPictureType;
    pInput->iPoc = pRecon->iPoc;
    pInput->iFrameNum = pRecon->iFrameNum;
    pInput->uiSpatialId = pRecon->uiSpatialId;
    pInput->uiTemporalId = pRecon->uiTemporalId;
    pInput->iLongTermPicNum = pRecon->iLongTermPicNum;
    pInput->bUsedAsRef = pRecon->bUsedAsRef;
    pInput->bIsLongRef = pRecon->bIsLongRef;
    pInput->bIsSceneLTR = pRecon->bIsSceneLTR;
    pInput->iFrameAverageQp = pRecon->iFrameAverageQp;
  }
  const int32_t kiBuffers = NumBuffers(pList, pCtx->pSvcParam);
  TagPicture* pNext = nullptr;
  for (int32_t i = 0; i < kiBuffers && !pNext; ++i)
    if (!pList->pRefBuffers[i]->bUsedAsRef) pNext = pList->pRefBuffers[i];
  if (!pNext) {
    // Every buffer is held: the long-term picture farthest back that is not the one just coded gives its buffer up.
    int32_t iPick = -1;
    for (int32_t i = 0; i <= MAX_REF_PIC_COUNT; ++i) {
      const TagPicture* kpRef = pList->pLongRefs[i];
      if (kpRef && kpRef != pRecon && (iPick < 0 || kpRef->iPoc < pList->pLongRefs[iPick]->iPoc)) iPick = i;
    }
    if (iPick >= 0) {
      pNext = pList->pLongRefs[iPick];
      pList->pLongRefs[iPick] = nullptr;
      if (pList->uiLongCount > 0) --pList->uiLongCount;
    } else {
      pNext = pList->pRefBuffers[0];
    }
    SetUnref(pNext);
  }
  pList->pNextRecBuffer = pNext;
  if (CQuelPreProcessScreen* pVpp = static_cast<CQuelPreProcessScreen*>(pCtx->pVpp))
    pVpp->UpdateSrcListLosslessScreenRefSelectionWithLtr(pInput, d, pCtx->pVaa->uiLtrMarkIdx, pList->pLongRefs);
}

}  // namespace

void ResetLtrState(TagLTRState* pLtr) {
  pLtr->uiLtrMarkState = 3;
  pLtr->iLtrMarkFbFrameNum = -1;
  pLtr->iLastRecoverFrameNum = 0;
  pLtr->iLastCorrectFrameNum = -1;
  pLtr->iCurDecFrameNum = -1;
  pLtr->iLtrMarkMode = 0;
  pLtr->iLtrMarkSuccessCount = 0;
  pLtr->iCurLtrIdx = 0;
  for (int32_t i = 0; i < 4; ++i) {
    pLtr->iLastLtrIdx[i] = 0;
    pLtr->bLastRefIsLtr[i] = false;
  }
  pLtr->uiLtrMarkInterval = 0;
  pLtr->bLTRMarkingFlag = false;
  pLtr->bLTRMarkEnable = false;
  pLtr->bReceivedT0LostFlag = false;
  pLtr->bRecoveryRequested = false;
}

int32_t CompareFrameNum(int32_t a, int32_t b, int32_t M) {
  if (a > M || b > M) return -2;
  const int32_t kiDiff = abs(a - b);
  if (a == b || abs(a + M - b) == 0) return 1;
  if (kiDiff > abs(a + M - b)) return 2;
  if (abs(b + M - a) == 0) return 1;
  if (kiDiff > abs(b + M - a)) return 4;
  return a <= b ? 4 : 2;
}

void QuelUpdateRefSyntax(TagQuelEncCtx* pCtx, int32_t /*iPicOrderCnt*/, int32_t eFrameType) {
  const int32_t d = pCtx->uiDependencyId;
  const TagQuelSvcCodingParam* kpParam = pCtx->pSvcParam;
  TagDqLayer* pDq = pCtx->pCurDqLayer;
  if (!pDq || !pDq->ppSliceInLayer) return;
  const int32_t M = MaxFrameNum(pCtx);
  int32_t A = -1;
  if (pCtx->iNumRef0 > 0 && pCtx->pRefList0[0]) {
    A = kpParam->sDLayers[d].iFrameNum - pCtx->pRefList0[0]->iFrameNum - 1;
    if (A < 0) {
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_INFO, "QuelUpdateRefSyntax():::uiAbsDiffPicNumMinus1:%d", A);
      A += M;
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_INFO, "QuelUpdateRefSyntax():::uiAbsDiffPicNumMinus1< 0, update as:%d", A);
    }
  }
  const bool kbLongFirst =
      pCtx->iNumRef0 > 0 && pCtx->pRefList0[0] && pCtx->pRefList0[0]->bIsLongRef && kpParam->bEnableLongTermReference;
  const bool kbLtrMarking = kpParam->bEnableLongTermReference && pCtx->pLtr[d].bLTRMarkingFlag;
  for (int32_t s = 0; s < pDq->iMaxSliceNum; ++s) {
    TagSlice* pSlice = pDq->ppSliceInLayer[s];
    if (!pSlice) continue;
    TagSliceHeader* h = &pSlice->sSliceHeaderExt.sSliceHeader;
    h->uiNumRefIdxL0Active = pCtx->iNumRef0;
    auto& e = h->sRefReordering.SReorderingSyntax;
    memset(&h->sRefReordering, 0, sizeof(h->sRefReordering));
    int32_t n = 0;
    if (pCtx->iNumRef0 > 0) {
      if (!kbLongFirst) {
        e[n].uiReorderingOfPicNumsIdc = 0;
        e[n++].uiAbsDiffPicNumMinus1 = static_cast<uint32_t>(A);
      } else {
        for (int32_t i = 0; i < pCtx->iNumRef0 && n + 1 < MAX_REFERENCE_REORDER_COUNT_NUM; ++i) {
          e[n].uiReorderingOfPicNumsIdc = 2;
          e[n++].iLongTermPicNum = static_cast<uint16_t>(pCtx->pRefList0[i]->iLongTermPicNum);
        }
      }
    }
    e[n].uiReorderingOfPicNumsIdc = 3;
    TagRefPicMarking& m = h->sRefMarking;
    if (eFrameType == videoFrameTypeIDR) {
      m.bNoOutputOfPriorPicsFlag = false;
      m.bLongTermRefFlag = kpParam->bEnableLongTermReference;
    } else {
      // Screen content with long-term references marks every picture (MMCO 4 and 6); camera video only the
      // pictures MarkPic chose.
      m.bAdaptiveRefPicMarkingModeFlag =
          kpParam->iUsageType == SCREEN_CONTENT_USAGE ? kpParam->bEnableLongTermReference : kbLtrMarking;
    }
  }
}

bool FilterLTRRecoveryRequest(TagQuelEncCtx* pCtx, const SLTRRecoverRequest* kpRequest) {
  if (!pCtx || !pCtx->pSvcParam || !kpRequest) return false;
  TagQuelSvcCodingParam* pParam = pCtx->pSvcParam;
  if (!pParam->bEnableLongTermReference) {
    for (int32_t d = 0; d < pParam->iSpatialLayerNum && d < MAX_SPATIAL_LAYER_NUM; ++d)
      pParam->sDLayers[d].bEncCurFrmAsIdrFlag = true;
    return true;
  }
  const int32_t d = kpRequest->iLayerId;
  if (d < 0 || d >= pParam->iSpatialLayerNum || d >= MAX_SPATIAL_LAYER_NUM) return false;
  TagLTRState* pLtr = &pCtx->pLtr[d];
  TagDLayerParam* pLayer = &pParam->sDLayers[d];
  const TagDqLayer* kpDq = pCtx->ppDqLayerList ? pCtx->ppDqLayerList[d] : nullptr;
  const TagQuelSPS* kpSps = kpDq ? kpDq->sLayerInfo.pSpsP : nullptr;
  const int32_t M = 1 << (kpSps ? kpSps->uiLog2MaxFrameNum : 15);
  if (kpRequest->uiFeedbackType == 1 && kpRequest->uiIdrPicId == pLayer->uiIdrPicId) {
    if (kpRequest->iLastCorrectFrameNum == -1) {
      pLayer->bEncCurFrmAsIdrFlag = true;
    } else if (kpRequest->iCurrentFrameNum == -1) {
      pLtr->bRecoveryRequested = true;
    } else {
      const int32_t c1 = CompareFrameNum(pLtr->iLastRecoverFrameNum, kpRequest->iLastCorrectFrameNum, M);
      const int32_t c2 = CompareFrameNum(pLtr->iLastRecoverFrameNum, kpRequest->iCurrentFrameNum, M);
      if (c1 == 1 || c1 == 4 || (c1 == 2 && (c2 == 1 || c2 == 4))) {
        pLtr->bRecoveryRequested = true;
        pLtr->iLastCorrectFrameNum = kpRequest->iLastCorrectFrameNum;
        pLtr->iCurDecFrameNum = kpRequest->iCurrentFrameNum;
        QuelLog(&pCtx->sLogCtx, LOG_LEVEL_INFO,
                "Receive valid LTR recovery pRequest,feedback_type = %d ,uiIdrPicId = %d , current_frame_num = %d , "
                "last correct frame num = %d",
                kpRequest->uiFeedbackType, kpRequest->uiIdrPicId, kpRequest->iCurrentFrameNum,
                kpRequest->iLastCorrectFrameNum);
      }
    }
  }
  QuelLog(&pCtx->sLogCtx, LOG_LEVEL_INFO,
          "Receive LTR recovery pRequest,feedback_type = %d ,uiIdrPicId = %d , current_frame_num = %d , last correct "
          "frame num = %d",
          kpRequest->uiFeedbackType, kpRequest->uiIdrPicId, kpRequest->iCurrentFrameNum,
          kpRequest->iLastCorrectFrameNum);
  return true;
}

void FilterLTRMarkingFeedback(TagQuelEncCtx* pCtx, const SLTRMarkingFeedback* kpFeedback) {
  if (!pCtx || !pCtx->pSvcParam || !kpFeedback) return;
  TagQuelSvcCodingParam* pParam = pCtx->pSvcParam;
  const int32_t d = kpFeedback->iLayerId;
  if (!pParam->bEnableLongTermReference || d < 0 || d >= pParam->iSpatialLayerNum || d >= MAX_SPATIAL_LAYER_NUM)
    return;
  const uint32_t kuiIdr = pParam->sDLayers[d].uiIdrPicId;
  if (kpFeedback->uiIdrPicId == kuiIdr && (kpFeedback->uiFeedbackType == 4 || kpFeedback->uiFeedbackType == 5)) {
    pCtx->pLtr[d].uiLtrMarkState = static_cast<int32_t>(kpFeedback->uiFeedbackType);
    pCtx->pLtr[d].iLtrMarkFbFrameNum = kpFeedback->iLTRFrameNum;
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_INFO,
            "Receive valid LTR marking feedback, feedback_type = %d , uiIdrPicId = %d , LTR_frame_num = %d , "
            "cur_idr_pic_id = %d",
            kpFeedback->uiFeedbackType, kpFeedback->uiIdrPicId, kpFeedback->iLTRFrameNum, kuiIdr);
  } else {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_INFO,
            "Receive LTR marking feedback, feedback_type = %d , uiIdrPicId = %d , LTR_frame_num = %d , cur_idr_pic_id "
            "= %d",
            kpFeedback->uiFeedbackType, kpFeedback->uiIdrPicId, kpFeedback->iLTRFrameNum, kuiIdr);
  }
}

IQuelReferenceStrategy* CreateReferenceStrategy(TagQuelEncCtx* pCtx, int32_t iUsageType,
                                                bool bEnableLongTermReference) {
  IQuelReferenceStrategy* pStrategy = nullptr;
  if (iUsageType == SCREEN_CONTENT_USAGE && bEnableLongTermReference)
    pStrategy = new (std::nothrow) CQuelReference_LosslessWithLtr();
  else if (iUsageType == SCREEN_CONTENT_USAGE)
    pStrategy = new (std::nothrow) CQuelReference_Screen();
  else
    pStrategy = new (std::nothrow) CQuelReference_TemporalLayer();
  if (pStrategy) pStrategy->Init(pCtx);
  return pStrategy;
}

}  // namespace QuelEnc
