// Zorvan. Licensed under the BSD 2-Clause licence.
// md_inter_screen.cpp: the inter decision paths of screen content: static and scroll skips, the scroll vector as a
// search candidate, and the low-complexity partition choice that merges equal 8x8 vectors
#include "encoder/md_inter_screen.h"

#include <string.h>

#include "encoder/dq_layer.h"
#include "encoder/encode_mb.h"
#include "encoder/encoder_context.h"
#include "encoder/function_table.h"
#include "encoder/md_inter.h"
#include "encoder/mv_pred_enc.h"
#include "encoder/param_svc.h"
#include "encoder/picture.h"
#include "encoder/quel_preprocess.h"

namespace QuelEnc {

namespace {

using QuelCommon::BLOCK_16x16;
using QuelCommon::BLOCK_16x8;
using QuelCommon::BLOCK_8x16;
using QuelCommon::BLOCK_8x8;

inline bool SameMv(TagMV a, TagMV b) { return a.iMvX == b.iMvX && a.iMvY == b.iMvY; }

// The source picture the pre-processing compared the current picture with, or null.
const TagPicture* ReferenceSource(const TagQuelEncCtx* kpCtx) {
  const TagVAAFrameInfo* kpVaa = kpCtx->pVaa;
  return kpVaa && kpVaa->bRefSelected ? kpVaa->sRefCandidate[0].pPicture : nullptr;
}

// Chroma SAD of the macroblock against a source picture at a chroma offset (samples).
int32_t ChromaSad(const TagQuelEncCtx* kpCtx, const TagMbCache* kpMbCache, const TagMB* kpCurMb,
                  const TagPicture* kpSrc, int32_t iPlane, int32_t iDx, int32_t iDy) {
  const TagDqLayer* kpLayer = kpCtx->pCurDqLayer;
  const int32_t kiStride = kpSrc->iLineSize[iPlane];
  const uint8_t* kpRef = kpSrc->pData[iPlane] + (8 * kpCurMb->iMbY + iDy) * kiStride + 8 * kpCurMb->iMbX + iDx;
  return kpCtx->pFuncList->sSampleDealingFuncs.pfnSampleSad[BLOCK_8x8](kpMbCache->pEncMb[iPlane],
                                                                      kpLayer->iEncStride[iPlane], kpRef, kiStride);
}

}  // namespace

void SetBlockStaticIdcToMd(const TagQuelEncCtx* kpCtx, TagQuelMD* pMd, const TagMB* kpCurMb) {
  const TagVAAFrameInfo* kpVaa = kpCtx->pVaa;
  for (int32_t q = 0; q < 4; ++q) {
    const int32_t kiBx = 2 * kpCurMb->iMbX + (q & 1), kiBy = 2 * kpCurMb->iMbY + (q >> 1);
    // A picture whose size is not a multiple of 16 has macroblocks reaching beyond the map.
    const bool kbInside = kpVaa && kpVaa->pBestStaticIdc && kiBx < kpVaa->iStaticIdcStride && kiBy < kpVaa->iStaticIdcRows;
    pMd->iBlock8x8StaticIdc[q] = kbInside ? kpVaa->pBestStaticIdc[kiBy * kpVaa->iStaticIdcStride + kiBx] : 0;
  }
}

bool JudgeStaticSkip(TagQuelEncCtx* pCtx, const TagQuelMD* kpMd, const TagMB* kpCurMb, const TagMbCache* kpMbCache) {
  for (int32_t q = 0; q < 4; ++q)
    if (kpMd->iBlock8x8StaticIdc[q] != 1) return false;
  const TagPicture* kpSrc = ReferenceSource(pCtx);
  if (!kpSrc) return false;
  return ChromaSad(pCtx, kpMbCache, kpCurMb, kpSrc, 1, 0, 0) == 0 && ChromaSad(pCtx, kpMbCache, kpCurMb, kpSrc, 2, 0, 0) == 0;
}

bool JudgeScrollSkip(TagQuelEncCtx* pCtx, const TagQuelMD* kpMd, const TagMB* kpCurMb, const TagMbCache* kpMbCache) {
  const TagVAAFrameInfo* kpVaa = pCtx->pVaa;
  if (!kpVaa || !kpVaa->sScrollResult.bScrolled) return false;
  for (int32_t q = 0; q < 4; ++q)
    if (kpMd->iBlock8x8StaticIdc[q] != 2) return false;
  const int32_t kiMvX = kpVaa->sScrollResult.iMvX, kiMvY = kpVaa->sScrollResult.iMvY;
  const TagPicture* kpEnc = pCtx->pCurDqLayer->pEncPic;
  const int32_t kiX = 16 * kpCurMb->iMbX + kiMvX, kiY = 16 * kpCurMb->iMbY + kiMvY;
  if (kiX < 0 || kiY < 0 || kiX + 16 > kpEnc->iWidthInPixel || kiY + 16 > kpEnc->iHeightInPixel) return false;
  // A vector beyond the level's range could not be written.
  if (kiMvX < kpMbCache->iMvWindowMin[0] || kiMvX > kpMbCache->iMvWindowMax[0] || kiMvY < kpMbCache->iMvWindowMin[1] ||
      kiMvY > kpMbCache->iMvWindowMax[1])
    return false;
  const TagPicture* kpSrc = ReferenceSource(pCtx);
  if (!kpSrc) return true;
  return ChromaSad(pCtx, kpMbCache, kpCurMb, kpSrc, 1, kiMvX >> 1, kiMvY >> 1) == 0 &&
         ChromaSad(pCtx, kpMbCache, kpCurMb, kpSrc, 2, kiMvX >> 1, kiMvY >> 1) == 0;
}

void SvcMdSCDMbEnc(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagSlice* pSlice, TagMB* pCurMb, TagMbCache* pMbCache,
                   bool bQpSimilar, bool bMbSkipFlag, TagMV kMv) {
  const TagDqLayer* kpLayer = pCtx->pCurDqLayer;
  const TagQuelFuncPointerList* kpFuncs = pCtx->pFuncList;
  const QuelCommon::TagSampleDealingFunc& s = kpFuncs->sSampleDealingFuncs;
  uint8_t* pPred = pMbCache->pSkipMb;
  const int32_t kiRefStride = kpLayer->iCsStride[0], kiRefStrideUV = kpLayer->iCsStride[1];
  kpFuncs->sMcFuncs.pfnMcLuma(pMbCache->pRefMb[0] + (kMv.iMvY >> 2) * kiRefStride + (kMv.iMvX >> 2), kiRefStride, pPred,
                              16, kMv.iMvX, kMv.iMvY, 16, 16);
  for (int32_t p = 1; p <= 2; ++p)
    kpFuncs->sMcFuncs.pfnMcChroma(pMbCache->pRefMb[p] + (kMv.iMvY >> 3) * kiRefStrideUV + (kMv.iMvX >> 3),
                                  kiRefStrideUV, pPred + 256 + 64 * (p - 1), 8, kMv.iMvX, kMv.iMvY, 8, 8);
  const int32_t kiSad = s.pfnSampleSad[BLOCK_16x16](pMbCache->pEncMb[0], kpLayer->iEncStride[0], pPred, 16);
  pCurMb->iSadPredMb = kiSad;
  pCurMb->sP16x16Mv = kMv;
  if (TagMV* pMvList = kpLayer->pDecPic ? kpLayer->pDecPic->sMvList : nullptr) pMvList[pCurMb->iMbXY] = kMv;
  UpdateP16x16MotionInfo(pMbCache, pCurMb, 0, &kMv);
  pMd->iCostLuma = 0;
  if (bQpSimilar && bMbSkipFlag) {
    pMd->iCostSkipMb = kiSad + s.pfnSampleSad[BLOCK_8x8](pMbCache->pEncMb[1], kpLayer->iEncStride[1], pPred + 256, 8) +
                       s.pfnSampleSad[BLOCK_8x8](pMbCache->pEncMb[2], kpLayer->iEncStride[2], pPred + 320, 8);
    DecidedSkip(pCtx, pCurMb, pMbCache);
    return;
  }
  pCurMb->uiMbType = MB_TYPE_16x16;
  PredMv(&pMbCache->sMvComponents, 0, 4, 0, &pMbCache->sMvp[0]);
  pMd->iCostLuma = kiSad;
  memcpy(pMbCache->pMemPredMb, pPred, 384);
  pCurMb->uiCbp = 0;
  QuelInterMbEncode(pCtx, pSlice, pCurMb);
  QuelPMbChromaEncode(pCtx, pSlice, pCurMb);
  CopyPredictionToRecon(kpLayer, pMbCache);
  pMbCache->bCollocatedPredFlag = kMv.iMvX == 0 && kMv.iMvY == 0;
}

bool QuelMdInterJudgeSCDPskip(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagSlice* pSlice, TagMB* pCurMb,
                              TagMbCache* pMbCache) {
  SetBlockStaticIdcToMd(pCtx, pMd, pCurMb);
  const TagPicture* kpRef = pCtx->pCurDqLayer->pRefPic;
  const int32_t kiRefQp = kpRef && kpRef->pRefMbQp ? kpRef->pRefMbQp[pCurMb->iMbXY] : 0;
  const bool kbQpSimilar = kiRefQp - pCurMb->uiLumaQp < 6 || kiRefQp < 27;
  TagMV sSkip;
  PredSkipMv(pMbCache, &sSkip);
  if (JudgeStaticSkip(pCtx, pMd, pCurMb, pMbCache)) {
    TagMV sZero;
    sZero.iMvX = sZero.iMvY = 0;
    SvcMdSCDMbEnc(pCtx, pMd, pSlice, pCurMb, pMbCache, kbQpSimilar, SameMv(sSkip, sZero), sZero);
    return true;
  }
  if (JudgeScrollSkip(pCtx, pMd, pCurMb, pMbCache)) {
    TagMV sScroll;
    sScroll.iMvX = static_cast<int16_t>(pCtx->pVaa->sScrollResult.iMvX * 4);
    sScroll.iMvY = static_cast<int16_t>(pCtx->pVaa->sScrollResult.iMvY * 4);
    SvcMdSCDMbEnc(pCtx, pMd, pSlice, pCurMb, pMbCache, kbQpSimilar, SameMv(sSkip, sScroll), sScroll);
    return true;
  }
  return false;
}

bool QuelMdInterJudgeSCDPskipFalse(TagQuelEncCtx* /*pCtx*/, TagQuelMD* /*pMd*/, TagSlice* /*pSlice*/,
                                   TagMB* /*pCurMb*/, TagMbCache* /*pMbCache*/) {
  return false;
}

void SetScrollingMvToMd(const TagQuelEncCtx* kpCtx, TagQuelMD* pMd) {
  const TagVAAFrameInfo* kpVaa = kpCtx->pVaa;
  if (!kpVaa || !kpVaa->sScrollResult.bScrolled || (kpVaa->sScrollResult.iMvX == 0 && kpVaa->sScrollResult.iMvY == 0))
    return;
  TagMV sMv;
  sMv.iMvX = static_cast<int16_t>(kpVaa->sScrollResult.iMvX);
  sMv.iMvY = static_cast<int16_t>(kpVaa->sScrollResult.iMvY);
  pMd->sMe16x16.sDirectionalMv = sMv;
  for (int32_t i = 0; i < 2; ++i) pMd->sMe16x8[i].sDirectionalMv = pMd->sMe8x16[i].sDirectionalMv = sMv;
  for (int32_t i = 0; i < 4; ++i) {
    pMd->sMe8x8[i].sDirectionalMv = sMv;
    for (int32_t k = 0; k < 4; ++k) pMd->sMe4x4[i][k].sDirectionalMv = sMv;
  }
}

void SetScrollingMvToMdNull(const TagQuelEncCtx* /*kpCtx*/, TagQuelMD* /*pMd*/) {}

void TryModeMerge(TagMbCache* pMbCache, TagQuelMD* pMd, TagMB* pCurMb) {
  const TagQuelME* kpQ = pMd->sMe8x8;
  const bool kbLeft = SameMv(kpQ[0].sMv, kpQ[2].sMv), kbRight = SameMv(kpQ[1].sMv, kpQ[3].sMv);
  const bool kbTop = SameMv(kpQ[0].sMv, kpQ[1].sMv), kbBottom = SameMv(kpQ[2].sMv, kpQ[3].sMv);
  if (kbLeft && kbRight && kbTop) return;  // four equal vectors
  if (kbLeft && kbRight) {
    for (int32_t i = 0; i < 2; ++i) {
      pMd->sMe8x16[i] = kpQ[i];
      pMd->sMe8x16[i].uiBlockSize = BLOCK_8x16;
      PredInter8x16Mv(&pMbCache->sMvComponents, static_cast<int8_t>(4 * i), 0, &pMd->sMe8x16[i].sMvp);
      UpdateP8x16Motion2Cache(pMbCache, 4 * i, 0, &pMd->sMe8x16[i].sMv);
    }
    pCurMb->uiMbType = MB_TYPE_8x16;
  } else if (kbTop && kbBottom) {
    for (int32_t i = 0; i < 2; ++i) {
      pMd->sMe16x8[i] = kpQ[2 * i];
      pMd->sMe16x8[i].uiBlockSize = BLOCK_16x8;
      PredInter16x8Mv(&pMbCache->sMvComponents, static_cast<int8_t>(8 * i), 0, &pMd->sMe16x8[i].sMvp);
      UpdateP16x8Motion2Cache(pMbCache, 8 * i, 0, &pMd->sMe16x8[i].sMv);
    }
    pCurMb->uiMbType = MB_TYPE_16x8;
  }
}

void QuelMdInterFinePartitionVaaOnScreen(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMB* pCurMb, TagMbCache* pMbCache,
                                         int32_t iCost16x16) {
  int32_t iSad[4];
  QuelMdColocatedSad8x8(pCtx, pMbCache, iSad);
  if (MdInterAnalysisVaaInfo_c(iSad) == 15) return;
  const int32_t kiCost8x8 = QuelMdP8x8(pCtx, pMd, pMbCache);
  if (kiCost8x8 >= iCost16x16) return;
  pCurMb->uiMbType = MB_TYPE_8x8;
  pMd->iCostLuma = kiCost8x8;
  TryModeMerge(pMbCache, pMd, pCurMb);
}

void QuelInitScreenInterMdForLayer(TagQuelFuncPointerList* pFuncList, const TagQuelSvcCodingParam* kpParam) {
  const bool kbScreen = kpParam->iUsageType == SCREEN_CONTENT_USAGE;
  pFuncList->pfnScdSkipJudge = kbScreen && kpParam->bEnableSceneChangeDetect && kpParam->iComplexityMode < 2
                                   ? QuelMdInterJudgeSCDPskip
                                   : QuelMdInterJudgeSCDPskipFalse;
  pFuncList->pfnSetScrollingMv = kbScreen ? SetScrollingMvToMd : SetScrollingMvToMdNull;
  pFuncList->pfnInterFineMd = kbScreen && kpParam->iComplexityMode == 0 ? QuelMdInterFinePartitionVaaOnScreen : nullptr;
  // The static and scroll skips read the QP each macroblock of the reference was coded with.
  if (kbScreen) pFuncList->pfnBgdInfoUpdate = QuelMdUpdateBGDInfo;
}

}  // namespace QuelEnc
