// Zorvan. Licensed under the BSD 2-Clause licence.
// md_inter.cpp: the inter mode decision of P macroblocks for camera video
#include "encoder/md_inter.h"

#include <string.h>

#include <algorithm>

#include "encoder/dq_layer.h"
#include "encoder/encode_mb.h"
#include "encoder/encoder_context.h"
#include "encoder/function_table.h"
#include "encoder/md_intra.h"
#include "encoder/mv_pred_enc.h"
#include "encoder/param_svc.h"
#include "encoder/picture.h"
#include "encoder/md_inter_screen.h"
#include "encoder/quel_preprocess.h"
#include "encoder/screen_motion_search.h"
#include "encoder/svc_motion_estimate.h"

namespace QuelEnc {

namespace {

using QuelCommon::BLOCK_16x16;
using QuelCommon::BLOCK_16x8;
using QuelCommon::BLOCK_8x16;
using QuelCommon::BLOCK_8x8;

inline TagMV ZeroMv() {
  TagMV s;
  s.iMvX = 0;
  s.iMvY = 0;
  return s;
}

inline bool IsInterMb(uint32_t uiType) {
  return (uiType & 0x9F8u) != 0;
}

// The picture's per-macroblock records exist for reconstructions only.
inline TagMV* MvListOf(TagPicture* pPic) {
  return pPic ? pPic->sMvList : nullptr;
}

// The neighbour choice of PredictSad without its scaling (the predicted skip SAD).
int32_t SelectNeighbourSad(const int8_t* kpRef, const int32_t* kpSad, int8_t iRef) {
  const bool kbCAvail = kpRef[2] != -2;
  const int8_t kiRefC = kbCAvail ? kpRef[2] : kpRef[3];
  const int32_t kiSadC = kbCAvail ? kpSad[2] : kpSad[3];
  if (kpRef[1] == -2 && kiRefC == -2 && kpRef[0] != -2) return kpSad[0];
  const int32_t kiMatch = (kpRef[0] == iRef ? 1 : 0) + (kpRef[1] == iRef ? 2 : 0) + (kiRefC == iRef ? 4 : 0);
  if (kiMatch == 1) return kpSad[0];
  if (kiMatch == 2) return kpSad[1];
  if (kiMatch == 4) return kiSadC;
  const int32_t a = kpSad[0], b = kpSad[1], c = kiSadC;
  return a + b + c - (a < b ? (a < c ? a : c) : (b < c ? b : c)) - (a > b ? (a > c ? a : c) : (b > c ? b : c));
}

// Copies the motion of a neighbour's 4x4 blocks (raster indices) into cache entries; an intra neighbour gets
// reference -1 and vector 0.
void FillNeighbour(TagMVComponentUnit* pC, const TagMB* kpNb, const int32_t* kpBlocks, const int32_t* kpEntries,
                   int32_t iCount) {
  const bool kbInter = IsInterMb(kpNb->uiMbType);
  for (int32_t i = 0; i < iCount; ++i) {
    const int32_t b = kpBlocks[i];
    pC->sMotionVectorCache[kpEntries[i]] = kbInter ? kpNb->sMv[b] : ZeroMv();
    pC->iRefIndexCache[kpEntries[i]] = kbInter ? kpNb->pRefIndex[((b >> 3) << 1) + ((b & 3) >> 1)] : -1;
  }
}

// The motion-estimation record of a partition at (iOffX, iOffY) inside the macroblock.
void SetupMe(TagQuelME* pMe, const TagQuelMD* kpMd, const TagMbCache* kpMbCache, const TagDqLayer* kpLayer,
             int32_t iOffX, int32_t iOffY, uint8_t uiBlockSize, uint32_t uiSadPred) {
  pMe->pMvdCost = kpMd->pMvdCost;
  pMe->uiSadPred = uiSadPred;
  pMe->uiBlockSize = uiBlockSize;
  pMe->iCurMeBlockPixX = kpMd->iMbPixX + iOffX;
  pMe->iCurMeBlockPixY = kpMd->iMbPixY + iOffY;
  pMe->pEncMb = kpMbCache->pEncMb[0] + iOffY * kpLayer->iEncStride[0] + iOffX;
  pMe->pColoRefMb = kpMbCache->pRefMb[0] + iOffY * kpLayer->iCsStride[0] + iOffX;
  pMe->pRefMb = pMe->pColoRefMb;
  pMe->sMvBase = kpMd->sMvBase;
  pMe->sMv = ZeroMv();
  // The directional (scroll) vector stays as the decision set it: zero unless screen content found a scroll.
  pMe->pRefFeatureStorage = kpLayer->pRefPic ? kpLayer->pRefPic->pScreenBlockFeatureStorage : nullptr;
}

// iSearch: the search by static index (0 normal, 1 static, 2 scrolled).
void SearchPartition(TagQuelEncCtx* pCtx, const TagQuelMD* kpMd, TagMbCache* pMbCache, TagQuelME* pMe,
                     int32_t iSearch = 0) {
  pMbCache->sMvCandidates[0] = pMe->sMvBase;
  pMbCache->iMvCandidateNum = 1;
  const PSearchFunc kpfnSearch =
      iSearch >= 0 && iSearch < 3 && pCtx->pFuncList->pfnSearch[iSearch] ? pCtx->pFuncList->pfnSearch[iSearch]
                                                                         : QuelMotionEstimateSearch;
  kpfnSearch(pCtx->pFuncList, pMe, pMbCache, pCtx->pCurDqLayer->iEncStride[0], pCtx->pCurDqLayer->iCsStride[0],
             !kpMd->bMdUsingSad);
}

// The motion of an intra macroblock as the neighbours and the deblocking read it.
void SetIntraMotion(TagMB* pCurMb) {
  const TagMV kZero = ZeroMv();
  UpdateMbMv_c(pCurMb->sMv, &kZero);
  memset(pCurMb->pRefIndex, -1, 4);
  pCurMb->sP16x16Mv = kZero;
  pCurMb->iSadPredMb = 0;
}

}  // namespace

// A skip decided by the tests: the skip prediction is the reconstruction.
void DecidedSkip(TagQuelEncCtx* pCtx, TagMB* pCurMb, TagMbCache* pMbCache) {
  pCurMb->uiMbType = MB_TYPE_SKIP;
  pCurMb->uiCbp = 0;
  QuelRecPskip(pCtx->pCurDqLayer, pCtx->pFuncList, pCurMb, pMbCache);
  pMbCache->bCollocatedPredFlag = pCurMb->sMv[0].iMvX == 0 && pCurMb->sMv[0].iMvY == 0;
}

namespace {

// Chroma prediction of a luma partition (samples) with its quarter-sample vector (eighth samples in chroma).
void PredictChromaPartition(const TagQuelFuncPointerList* kpFuncs, const TagDqLayer* kpLayer, TagMbCache* pMbCache,
                            int32_t iX, int32_t iY, int32_t iW, int32_t iH, TagMV kMv) {
  const int32_t kiStride = kpLayer->iCsStride[1];
  for (int32_t p = 1; p <= 2; ++p) {
    const uint8_t* kpSrc = pMbCache->pRefMb[p] + (iY / 2 + (kMv.iMvY >> 3)) * kiStride + iX / 2 + (kMv.iMvX >> 3);
    uint8_t* pDst = pMbCache->pMemPredMb + 256 + 64 * (p - 1) + (iY / 2) * 8 + iX / 2;
    kpFuncs->sMcFuncs.pfnMcChroma(kpSrc, kiStride, pDst, 8, kMv.iMvX, kMv.iMvY, iW / 2, iH / 2);
  }
}

// Refinement of one partition with its prediction recomputed from the final neighbours.
void RefinePartition(TagQuelEncCtx* pCtx, const TagQuelMD* kpMd, TagMbCache* pMbCache, TagQuelME* pMe, int32_t iX,
                     int32_t iY, int32_t iW, int32_t iH) {
  const TagDqLayer* kpLayer = pCtx->pCurDqLayer;
  MeRefineFracPixel(pCtx->pFuncList, pMbCache->pMemPredMb + 16 * iY + iX, pMe, pMbCache->pBufferInterPredMe, iW, iH,
                    kpLayer->iEncStride[0], kpLayer->iCsStride[0], !kpMd->bMdUsingSad);
  PredictChromaPartition(pCtx->pFuncList, kpLayer, pMbCache, iX, iY, iW, iH, pMe->sMv);
}

}  // namespace

void CopyPredictionToRecon(const TagDqLayer* kpLayer, TagMbCache* pMbCache) {
  for (int32_t y = 0; y < 16; ++y)
    memcpy(pMbCache->pDecMb[0] + y * kpLayer->iCsStride[0], pMbCache->pMemPredMb + 16 * y, 16);
  for (int32_t p = 1; p <= 2; ++p)
    for (int32_t y = 0; y < 8; ++y)
      memcpy(pMbCache->pDecMb[p] + y * kpLayer->iCsStride[p], pMbCache->pMemPredMb + 256 + 64 * (p - 1) + 8 * y, 8);
}

// The fine partitions of medium and high complexity: 8x8 only when it beats 16x16, then 16x8 and 8x16 when not
// dearer than the best so far.
void QuelMdInterFinePartition(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMB* pCurMb, TagMbCache* pMbCache,
                              int32_t iCost16x16) {
  const int32_t kiCost8x8 = QuelMdP8x8(pCtx, pMd, pMbCache);
  if (kiCost8x8 >= iCost16x16) return;
  int32_t iBest = kiCost8x8;
  pCurMb->uiMbType = MB_TYPE_8x8;
  const int32_t kiCost16x8 = QuelMdP16x8(pCtx, pMd, pMbCache);
  if (kiCost16x8 <= iBest) {
    iBest = kiCost16x8;
    pCurMb->uiMbType = MB_TYPE_16x8;
  }
  const int32_t kiCost8x16 = QuelMdP8x16(pCtx, pMd, pMbCache);
  if (kiCost8x16 <= iBest) {
    iBest = kiCost8x16;
    pCurMb->uiMbType = MB_TYPE_8x16;
  }
  pMd->iCostLuma = iBest;
}

void QuelMdColocatedSad8x8(const TagQuelEncCtx* kpCtx, const TagMbCache* kpMbCache, int32_t* pSad8x8) {
  const TagDqLayer* kpLayer = kpCtx->pCurDqLayer;
  const QuelCommon::PSampleSadSatdCostFunc pfnSad8x8 = kpCtx->pFuncList->sSampleDealingFuncs.pfnSampleSad[BLOCK_8x8];
  for (int32_t q = 0; q < 4; ++q) {
    const int32_t kiX = 8 * (q & 1), kiY = 8 * (q >> 1);
    pSad8x8[q] = pfnSad8x8(kpMbCache->pEncMb[0] + kiY * kpLayer->iEncStride[0] + kiX, kpLayer->iEncStride[0],
                           kpMbCache->pRefMb[0] + kiY * kpLayer->iCsStride[0] + kiX, kpLayer->iCsStride[0]);
  }
}

namespace {

// Low complexity: only the partition the four 8x8 SADs point at, measured against the co-located block of the
// reference reconstruction (the pre-processing's 8x8 SADs compare source pictures instead).
void QuelMdInterFinePartitionVaa(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMB* pCurMb, TagMbCache* pMbCache,
                                 int32_t iCost16x16) {
  int32_t iSad[4];
  QuelMdColocatedSad8x8(pCtx, pMbCache, iSad);
  const int32_t kiHint = MdInterAnalysisVaaInfo_c(iSad);
  int32_t iCost;
  switch (kiHint) {
    case 15:
      return;
    case 3:
    case 12:
      iCost = QuelMdP16x8(pCtx, pMd, pMbCache);
      if (iCost < iCost16x16) pCurMb->uiMbType = MB_TYPE_16x8, pMd->iCostLuma = iCost;
      return;
    case 5:
    case 10:
      iCost = QuelMdP8x16(pCtx, pMd, pMbCache);
      if (iCost < iCost16x16) pCurMb->uiMbType = MB_TYPE_8x16, pMd->iCostLuma = iCost;
      return;
    case 6:
    case 9:
      iCost = QuelMdP8x8(pCtx, pMd, pMbCache);
      if (iCost < iCost16x16) pCurMb->uiMbType = MB_TYPE_8x8, pMd->iCostLuma = iCost;
      return;
    default:
      QuelMdInterFinePartition(pCtx, pMd, pCurMb, pMbCache, iCost16x16);
      return;
  }
}

// A skipped background macroblock takes the samples of the background detection's reference source over its own
// source, so that the next picture's detection measures the change against the background as it was coded: slow
// drift adds up until the macroblock is no longer background, instead of passing unnoticed picture by picture.
// Only for the picture the detection ran on, and only inside it.
void KeepBackgroundSource(const TagVAAFrameInfo* kpVaa, const TagPicture* kpSrc, int32_t iMbX, int32_t iMbY) {
  if (!kpVaa || !kpSrc || !kpVaa->pCurY || kpVaa->pCurY != kpSrc->pData[0] || !kpVaa->pRefY || !kpVaa->pRefU ||
      !kpVaa->pRefV || !kpVaa->pCurU || !kpVaa->pCurV)
    return;
  if (iMbX < 0 || iMbY < 0 || iMbX >= (kpVaa->iPicWidth >> 4) || iMbY >= (kpVaa->iPicHeight >> 4)) return;
  const int32_t kiY = kpVaa->iPicStride, kiUV = kpVaa->iPicStrideUV;
  const intptr_t kiLuma = static_cast<intptr_t>(16 * iMbY) * kiY + 16 * iMbX;
  const intptr_t kiChroma = static_cast<intptr_t>(8 * iMbY) * kiUV + 8 * iMbX;
  for (int32_t y = 0; y < 16; ++y) memcpy(kpVaa->pCurY + kiLuma + y * kiY, kpVaa->pRefY + kiLuma + y * kiY, 16);
  for (int32_t y = 0; y < 8; ++y) {
    memcpy(kpVaa->pCurU + kiChroma + y * kiUV, kpVaa->pRefU + kiChroma + y * kiUV, 8);
    memcpy(kpVaa->pCurV + kiChroma + y * kiUV, kpVaa->pRefV + kiChroma + y * kiUV, 8);
  }
}

// Background macroblock coded with vector (0, 0): its prediction goes into the skip buffer, which is what a skip
// reconstructs from, so a background skip shows exactly what a decoder predicts; with a skip vector other than
// (0, 0) it is coded as P 16x16 with vector (0, 0) instead.
void QuelMdBackgroundMbEnc(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagSlice* pSlice, TagMB* pCurMb, TagMbCache* pMbCache,
                           bool bZeroSkipVector) {
  const TagDqLayer* kpLayer = pCtx->pCurDqLayer;
  const TagQuelFuncPointerList* kpFuncs = pCtx->pFuncList;
  const TagMV kZero = ZeroMv();
  uint8_t* pSkip = pMbCache->pSkipMb;
  for (int32_t y = 0; y < 16; ++y) memcpy(pSkip + 16 * y, pMbCache->pRefMb[0] + y * kpLayer->iCsStride[0], 16);
  for (int32_t p = 1; p <= 2; ++p)
    for (int32_t y = 0; y < 8; ++y)
      memcpy(pSkip + 256 + 64 * (p - 1) + 8 * y, pMbCache->pRefMb[p] + y * kpLayer->iCsStride[p], 8);
  const int32_t kiSad =
      kpFuncs->sSampleDealingFuncs.pfnSampleSad[BLOCK_16x16](pMbCache->pEncMb[0], kpLayer->iEncStride[0], pSkip, 16);
  pCurMb->iSadPredMb = kiSad;
  pCurMb->sP16x16Mv = kZero;
  if (TagMV* pMvList = MvListOf(kpLayer->pDecPic)) pMvList[pCurMb->iMbXY] = kZero;
  UpdateP16x16MotionInfo(pMbCache, pCurMb, 0, &kZero);
  pMbCache->bCollocatedPredFlag = true;
  pMd->iCostLuma = 0;
  if (bZeroSkipVector) {
    pMd->iCostSkipMb = kiSad;
    DecidedSkip(pCtx, pCurMb, pMbCache);
    KeepBackgroundSource(pCtx->pVaa, kpLayer->pEncPic, pCurMb->iMbX, pCurMb->iMbY);
    return;
  }
  pCurMb->uiMbType = MB_TYPE_16x16;
  PredMv(&pMbCache->sMvComponents, 0, 4, 0, &pMbCache->sMvp[0]);
  pMd->iCostLuma = pMd->bMdUsingSad ? kiSad
                                    : kpFuncs->sSampleDealingFuncs.pfnSampleSatd[BLOCK_16x16](
                                          pMbCache->pEncMb[0], kpLayer->iEncStride[0], pSkip, 16);
  memcpy(pMbCache->pMemPredMb, pSkip, 384);
  pCurMb->uiCbp = 0;
  QuelInterMbEncode(pCtx, pSlice, pCurMb);
  QuelPMbChromaEncode(pCtx, pSlice, pCurMb);
  CopyPredictionToRecon(kpLayer, pMbCache);
}

// The background skip: a background macroblock whose co-located reference macroblock is inter, whose QP is close
// to the one the background was coded with, and whose chroma barely changed is coded from the co-located block.
// True when it decided the macroblock. Clears *pAllSkipped when a left, top or top-right neighbour is background.
bool QuelMdInterJudgeBGDPskip(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagSlice* pSlice, TagMB* pCurMb,
                              TagMbCache* pMbCache, bool* pAllSkipped) {
  const TagDqLayer* kpLayer = pCtx->pCurDqLayer;
  const uint8_t* kpBg = pCtx->pVaa->pVaaBackgroundMbFlag;
  const int32_t kiXY = pCurMb->iMbXY, kiW = kpLayer->iMbWidth;
  const uint8_t kuiAvail = pCurMb->uiNeighborAvail;
  if (*pAllSkipped && (((kuiAvail & LEFT_MB_POS) && kpBg[kiXY - 1]) || ((kuiAvail & TOP_MB_POS) && kpBg[kiXY - kiW]) ||
                       ((kuiAvail & TOPRIGHT_MB_POS) && kpBg[kiXY - kiW + 1])))
    *pAllSkipped = false;
  const TagPicture* kpRef = kpLayer->pRefPic;
  if (!kpBg[kiXY] || IsIntraMb(pMbCache->uiRefMbType) || !kpRef->pRefMbQp) return false;
  const int32_t kiRefQp = kpRef->pRefMbQp[kiXY];
  if (!(kiRefQp - pCurMb->uiLumaQp <= 3 || kiRefQp <= 26)) return false;
  const QuelCommon::PSampleSadSatdCostFunc pfnSad8x8 = pCtx->pFuncList->sSampleDealingFuncs.pfnSampleSad[BLOCK_8x8];
  const int32_t kiSadCb =
      pfnSad8x8(pMbCache->pEncMb[1], kpLayer->iEncStride[1], pMbCache->pRefMb[1], kpLayer->iCsStride[1]);
  const int32_t kiSadCr =
      pfnSad8x8(pMbCache->pEncMb[2], kpLayer->iEncStride[2], pMbCache->pRefMb[2], kpLayer->iCsStride[2]);
  const int32_t kiChroma = kiSadCb + kiSadCr, kiPred = pMd->iSadPredSkip;
  bool bPass = kiChroma < kiPred || kiPred <= 128;
  if (kpRef->iPictureType == P_SLICE && pMbCache->uiRefMbType == MB_TYPE_SKIP && kpRef->pMbSkipSad) {
    const int32_t kiColSkipSad = kpRef->pMbSkipSad[kiXY];
    bPass = bPass && (kiColSkipSad < 129 || kiChroma < kiColSkipSad);
  }
  if (!bPass || kiSadCb >= 641 || kiSadCr >= 641) return false;
  TagMV sSkip;
  PredSkipMv(pMbCache, &sSkip);
  QuelMdBackgroundMbEnc(pCtx, pMd, pSlice, pCurMb, pMbCache, sSkip.iMvX == 0 && sSkip.iMvY == 0);
  return true;
}

// What follows the 16x16 search or a passed skip test: the intra trial, then skip when it was allowed, else the
// finer partitions, the refinement and the inter coding, and the double check that turns an uncoded P 16x16 with
// the skip vector into a skip.
void QuelMdInterSecondaryModesEnc(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagSlice* pSlice, TagMB* pCurMb,
                                  TagMbCache* pMbCache, bool bSkipAllowed) {
  if (QuelMdFirstIntraMode(pCtx, pMd, pCurMb, pMbCache)) {
    SetIntraMotion(pCurMb);
    return;
  }
  if (bSkipAllowed) {
    DecidedSkip(pCtx, pCurMb, pMbCache);
    return;
  }
  if (pCtx->pFuncList->pfnSetScrollingMv) pCtx->pFuncList->pfnSetScrollingMv(pCtx, pMd);
  if (pCtx->pFuncList->pfnInterFineMd)
    pCtx->pFuncList->pfnInterFineMd(pCtx, pMd, pCurMb, pMbCache, pMd->iCostLuma);
  else if (pCtx->pSvcParam->iComplexityMode == 0)
    QuelMdInterFinePartitionVaa(pCtx, pMd, pCurMb, pMbCache, pMd->iCostLuma);
  else
    QuelMdInterFinePartition(pCtx, pMd, pCurMb, pMbCache, pMd->iCostLuma);
  QuelMdInterMbRefinement(pCtx, pMd, pCurMb, pMbCache);
  pCurMb->uiCbp = 0;
  QuelInterMbEncode(pCtx, pSlice, pCurMb);
  QuelPMbChromaEncode(pCtx, pSlice, pCurMb);
  CopyPredictionToRecon(pCtx->pCurDqLayer, pMbCache);
  if (pCurMb->uiMbType == MB_TYPE_16x16 && pCurMb->uiCbp == 0 && pCurMb->pRefIndex[0] == 0) {
    TagMV sSkip;
    PredSkipMv(pMbCache, &sSkip);
    if (sSkip.iMvX == pCurMb->sMv[0].iMvX && sSkip.iMvY == pCurMb->sMv[0].iMvY) {
      pCurMb->uiMbType = MB_TYPE_SKIP;
      memset(pCurMb->pNonZeroCount, 0, 24);
    }
  }
  pMbCache->bCollocatedPredFlag = pCurMb->sMv[0].iMvX == 0 && pCurMb->sMv[0].iMvY == 0;
}

}  // namespace

void QuelInitInterMdForLayer(TagQuelFuncPointerList* pFuncList, const TagQuelSvcCodingParam* kpParam,
                             EQuelSliceType eSliceType) {
  pFuncList->pfnInterMbMd = eSliceType == P_SLICE ? QuelMdInterMb : nullptr;
  pFuncList->pfnBgdInfoUpdate = kpParam->bEnableBackgroundDetection ? QuelMdUpdateBGDInfo : nullptr;
  QuelInitMotionSearchForLayer(pFuncList, kpParam);
  QuelInitScreenInterMdForLayer(pFuncList, kpParam);
}

void QuelMdUpdateBGDInfo(TagDqLayer* pCurLayer, TagMB* pCurMb, const bool kbCollocatedPredFlag,
                         const int32_t kiRefPictureType) {
  TagPicture* pDec = pCurLayer->pDecPic;
  if (!pDec || !pDec->pRefMbQp) return;
  const TagPicture* kpRef = pCurLayer->pRefPic;
  const bool kbKeep =
      kiRefPictureType != I_SLICE && pCurMb->uiCbp == 0 && kbCollocatedPredFlag && kpRef && kpRef->pRefMbQp;
  pDec->pRefMbQp[pCurMb->iMbXY] = kbKeep ? kpRef->pRefMbQp[pCurMb->iMbXY] : pCurMb->uiLumaQp;
}

void QuelMdInterInit(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMB* pCurMb, TagMbCache* pMbCache) {
  const TagDqLayer* kpLayer = pCtx->pCurDqLayer;
  const int32_t kiW = kpLayer->iMbWidth, kiH = kpLayer->iMbHeight;
  const int32_t kiX = pCurMb->iMbX, kiY = pCurMb->iMbY, kiXY = pCurMb->iMbXY;
  const TagPicture* kpRef = kpLayer->pRefPic;
  // The slice loop of I pictures keeps no types: every macroblock of an I reference is intra.
  pMbCache->uiRefMbType =
      kpRef && kpRef->iPictureType == P_SLICE && kpRef->uiRefMbType ? kpRef->uiRefMbType[kiXY] : MB_TYPE_INTRA16x16;
  pMbCache->bCollocatedPredFlag = false;
  pCurMb->sP16x16Mv = ZeroMv();
  if (TagMV* pMvList = MvListOf(kpLayer->pDecPic)) pMvList[kiXY] = ZeroMv();
  pMd->iMbPixX = 16 * kiX;
  pMd->iMbPixY = 16 * kiY;

  // The window keeps every block within 13 samples of the picture and inside the level's vector range.
  const TagQuelSPS* kpSps = kpLayer->sLayerInfo.pSpsP;
  const int32_t kiRange = QuelMvRangeOfLevel(kpSps ? kpSps->iLevelIdc : 0) - 2;
  const int32_t kiMinX = -16 * kiX - 13, kiMinY = -16 * kiY - 13;
  const int32_t kiMaxX = 16 * (kiW - kiX) - 3, kiMaxY = 16 * (kiH - kiY) - 3;
  pMbCache->iMvWindowMin[0] = kiMinX > -kiRange ? kiMinX : -kiRange;
  pMbCache->iMvWindowMin[1] = kiMinY > -kiRange ? kiMinY : -kiRange;
  pMbCache->iMvWindowMax[0] = kiMaxX < kiRange ? kiMaxX : kiRange;
  pMbCache->iMvWindowMax[1] = kiMaxY < kiRange ? kiMaxY : kiRange;

  // Neighbour motion: A left, B top, C top-right, D top-left; -2 unavailable, -1 intra.
  TagMVComponentUnit* pC = &pMbCache->sMvComponents;
  for (int32_t i = 0; i < 30; ++i) {
    pC->sMotionVectorCache[i] = ZeroMv();
    pC->iRefIndexCache[i] = -2;
  }
  int8_t iRefN[4] = {-2, -2, -2, -2};
  int32_t iSadN[4] = {0, 0, 0, 0}, iSkipSadN[4] = {0, 0, 0, 0};
  const TagPicture* kpDec = kpLayer->pDecPic;
  uint8_t uiSkip = 0;
  const TagMB* kpNb[4] = {(pCurMb->uiNeighborAvail & LEFT_MB_POS) ? pCurMb - 1 : nullptr,
                          (pCurMb->uiNeighborAvail & TOP_MB_POS) ? pCurMb - kiW : nullptr,
                          (pCurMb->uiNeighborAvail & TOPRIGHT_MB_POS) ? pCurMb - kiW + 1 : nullptr,
                          (pCurMb->uiNeighborAvail & TOPLEFT_MB_POS) ? pCurMb - kiW - 1 : nullptr};
  static const int32_t kiLeftBlocks[4] = {3, 7, 11, 15}, kiLeftEntries[4] = {6, 12, 18, 24};
  static const int32_t kiTopBlocks[4] = {12, 13, 14, 15}, kiTopEntries[4] = {1, 2, 3, 4};
  static const int32_t kiTrBlocks[1] = {12}, kiTrEntries[1] = {5};
  static const int32_t kiTlBlocks[1] = {15}, kiTlEntries[1] = {0};
  if (kpNb[0]) FillNeighbour(pC, kpNb[0], kiLeftBlocks, kiLeftEntries, 4);
  if (kpNb[1]) FillNeighbour(pC, kpNb[1], kiTopBlocks, kiTopEntries, 4);
  if (kpNb[2]) FillNeighbour(pC, kpNb[2], kiTrBlocks, kiTrEntries, 1);
  if (kpNb[3]) FillNeighbour(pC, kpNb[3], kiTlBlocks, kiTlEntries, 1);
  static const int32_t kiSkipBit[4] = {1, 2, 4, 8};
  static const int32_t kiNearEntry[4] = {6, 1, 5, 0};
  for (int32_t n = 0; n < 4; ++n) {
    if (!kpNb[n]) continue;
    iRefN[n] = pC->iRefIndexCache[kiNearEntry[n]];
    iSadN[n] = kpNb[n]->iSadPredMb;
    if (kpNb[n]->uiMbType == MB_TYPE_SKIP) {
      uiSkip = static_cast<uint8_t>(uiSkip | kiSkipBit[n]);
      iSkipSadN[n] = kpDec && kpDec->pMbSkipSad ? kpDec->pMbSkipSad[kpNb[n]->iMbXY] : 0;
    }
  }
  pMd->uiNeighborSkip = uiSkip;
  pMd->iSadPredMb = PredictSad(iRefN, iSadN, 0);
  pMd->iSadPredSkip = SelectNeighbourSad(iRefN, iSkipSadN, 0);
}

bool QuelMdPSkipEnc(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMB* pCurMb, TagMbCache* pMbCache) {
  const TagDqLayer* kpLayer = pCtx->pCurDqLayer;
  const TagQuelFuncPointerList* kpFuncs = pCtx->pFuncList;
  const QuelCommon::TagSampleDealingFunc& s = kpFuncs->sSampleDealingFuncs;
  TagMV sSkip;
  PredSkipMv(pMbCache, &sSkip);
  // A skip block may start at most 29 samples before the picture and 12 after the last macroblock position.
  const int32_t kiX = 16 * pCurMb->iMbX + (sSkip.iMvX >> 2), kiY = 16 * pCurMb->iMbY + (sSkip.iMvY >> 2);
  if (kiX < -29 || kiX > 16 * kpLayer->iMbWidth + 12 || kiY < -29 || kiY > 16 * kpLayer->iMbHeight + 12) return false;

  const int32_t kiRefStride = kpLayer->iCsStride[0], kiRefStrideUV = kpLayer->iCsStride[1];
  uint8_t* pSkip = pMbCache->pSkipMb;
  kpFuncs->sMcFuncs.pfnMcLuma(pMbCache->pRefMb[0] + (sSkip.iMvY >> 2) * kiRefStride + (sSkip.iMvX >> 2), kiRefStride,
                              pSkip, 16, sSkip.iMvX, sSkip.iMvY, 16, 16);
  for (int32_t p = 1; p <= 2; ++p)
    kpFuncs->sMcFuncs.pfnMcChroma(pMbCache->pRefMb[p] + (sSkip.iMvY >> 3) * kiRefStrideUV + (sSkip.iMvX >> 3),
                                  kiRefStrideUV, pSkip + 256 + 64 * (p - 1), 8, sSkip.iMvX, sSkip.iMvY, 8, 8);
  const int32_t kiSadY = s.pfnSampleSad[BLOCK_16x16](pMbCache->pEncMb[0], kpLayer->iEncStride[0], pSkip, 16);
  const int32_t kiSadSkip = kiSadY +
                            s.pfnSampleSad[BLOCK_8x8](pMbCache->pEncMb[1], kpLayer->iEncStride[1], pSkip + 256, 8) +
                            s.pfnSampleSad[BLOCK_8x8](pMbCache->pEncMb[2], kpLayer->iEncStride[2], pSkip + 320, 8);

  const TagPicture* kpRef = kpLayer->pRefPic;
  const bool kbColSkip = kpRef->iPictureType == P_SLICE && pMbCache->uiRefMbType == MB_TYPE_SKIP && kpRef->pMbSkipSad;
  bool bAccept =
      kiSadSkip == 0 || kiSadSkip < pMd->iSadPredSkip || (kbColSkip && kiSadSkip < kpRef->pMbSkipSad[pCurMb->iMbXY]);
  if (!bAccept) {
    const TagTransformQuantFuncs& f = kpFuncs->sTransformQuantFuncs;
    QuelDctMb(pMbCache->pCoeffLevel, pMbCache->pEncMb[0], kpLayer->iEncStride[0], pSkip, f.pfnDctFourT4);
    bAccept = QuelTryPYskip(pCtx, pCurMb, pMbCache);
    for (int32_t p = 1; p <= 2 && bAccept; ++p) {
      f.pfnDctFourT4(pMbCache->pCoeffLevel + 256 + 64 * (p - 1), pMbCache->pEncMb[p], kpLayer->iEncStride[p],
                     pSkip + 256 + 64 * (p - 1), 8);
      bAccept = QuelTryPUVskip(pCtx, pCurMb, pMbCache, p);
    }
  }
  if (!bAccept) return false;
  UpdateP16x16MotionInfo(pMbCache, pCurMb, 0, &sSkip);
  pMd->iCostLuma =
      pMd->bMdUsingSad ? kiSadY : s.pfnSampleSatd[BLOCK_16x16](pMbCache->pEncMb[0], kpLayer->iEncStride[0], pSkip, 16);
  pCurMb->iSadPredMb = kiSadY;
  pMd->iCostSkipMb = kiSadSkip;
  pCurMb->sP16x16Mv = sSkip;
  if (TagMV* pMvList = MvListOf(kpLayer->pDecPic)) pMvList[pCurMb->iMbXY] = sSkip;
  return true;
}

int32_t QuelMdP16x16(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMB* pCurMb, TagMbCache* pMbCache) {
  const TagDqLayer* kpLayer = pCtx->pCurDqLayer;
  TagQuelME* pMe = &pMd->sMe16x16;
  SetupMe(pMe, pMd, pMbCache, kpLayer, 0, 0, BLOCK_16x16, static_cast<uint32_t>(pMd->iSadPredMb));
  PredMv(&pMbCache->sMvComponents, 0, 4, 0, &pMe->sMvp);
  // Candidates: the base vector, the left and top 16x16 vectors, and from a P reference the stored vectors of the
  // co-located macroblock's right and bottom neighbours.
  int32_t n = 0;
  pMbCache->sMvCandidates[n++] = pMe->sMvBase;
  if ((pCurMb->uiNeighborAvail & LEFT_MB_POS) && IsInterMb((pCurMb - 1)->uiMbType))
    pMbCache->sMvCandidates[n++] = (pCurMb - 1)->sP16x16Mv;
  if ((pCurMb->uiNeighborAvail & TOP_MB_POS) && IsInterMb((pCurMb - kpLayer->iMbWidth)->uiMbType))
    pMbCache->sMvCandidates[n++] = (pCurMb - kpLayer->iMbWidth)->sP16x16Mv;
  const TagPicture* kpRef = kpLayer->pRefPic;
  if (kpRef->iPictureType == P_SLICE && kpRef->sMvList) {
    // A reference further away in the temporal structure moved by more: its vectors are scaled down.
    const int32_t kiShift = pMd->uiMvTemporalShift;
    const int32_t kiNeighbours[2] = {pCurMb->iMbX < kpLayer->iMbWidth - 1 ? pCurMb->iMbXY + 1 : -1,
                                     pCurMb->iMbY < kpLayer->iMbHeight - 1 ? pCurMb->iMbXY + kpLayer->iMbWidth : -1};
    for (int32_t k = 0; k < 2; ++k) {
      if (kiNeighbours[k] < 0) continue;
      const TagMV kStored = kpRef->sMvList[kiNeighbours[k]];
      pMbCache->sMvCandidates[n].iMvX = static_cast<int16_t>(kStored.iMvX >> kiShift);
      pMbCache->sMvCandidates[n].iMvY = static_cast<int16_t>(kStored.iMvY >> kiShift);
      ++n;
    }
  }
  pMbCache->iMvCandidateNum = n;
  QuelMotionEstimateSearch(pCtx->pFuncList, pMe, pMbCache, kpLayer->iEncStride[0], kpLayer->iCsStride[0],
                           !pMd->bMdUsingSad);
  pCurMb->sP16x16Mv = pMe->sMv;
  if (TagMV* pMvList = MvListOf(kpLayer->pDecPic)) pMvList[pCurMb->iMbXY] = pMe->sMv;
  return static_cast<int32_t>(pMe->uiSatdCost);
}

int32_t QuelMdP16x8(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMbCache* pMbCache) {
  int32_t iCost = 0;
  for (int32_t i = 0; i < 2; ++i) {
    TagQuelME* pMe = &pMd->sMe16x8[i];
    SetupMe(pMe, pMd, pMbCache, pCtx->pCurDqLayer, 0, 8 * i, BLOCK_16x8, static_cast<uint32_t>(pMd->iSadPredMb) >> 1);
    PredInter16x8Mv(&pMbCache->sMvComponents, static_cast<int8_t>(8 * i), 0, &pMe->sMvp);
    SearchPartition(pCtx, pMd, pMbCache, pMe);
    UpdateP16x8Motion2Cache(pMbCache, 8 * i, 0, &pMe->sMv);
    iCost += static_cast<int32_t>(pMe->uiSatdCost);
  }
  return iCost;
}

int32_t QuelMdP8x16(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMbCache* pMbCache) {
  int32_t iCost = 0;
  for (int32_t i = 0; i < 2; ++i) {
    TagQuelME* pMe = &pMd->sMe8x16[i];
    SetupMe(pMe, pMd, pMbCache, pCtx->pCurDqLayer, 8 * i, 0, BLOCK_8x16, static_cast<uint32_t>(pMd->iSadPredMb) >> 1);
    PredInter8x16Mv(&pMbCache->sMvComponents, static_cast<int8_t>(4 * i), 0, &pMe->sMvp);
    SearchPartition(pCtx, pMd, pMbCache, pMe);
    UpdateP8x16Motion2Cache(pMbCache, 4 * i, 0, &pMe->sMv);
    iCost += static_cast<int32_t>(pMe->uiSatdCost);
  }
  return iCost;
}

int32_t QuelMdP8x8(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMbCache* pMbCache) {
  int32_t iCost = 0;
  for (int32_t q = 0; q < 4; ++q) {
    TagQuelME* pMe = &pMd->sMe8x8[q];
    SetupMe(pMe, pMd, pMbCache, pCtx->pCurDqLayer, 8 * (q & 1), 8 * (q >> 1), BLOCK_8x8,
            static_cast<uint32_t>(pMd->iSadPredMb) >> 2);
    PredMv(&pMbCache->sMvComponents, static_cast<int8_t>(4 * q), 2, 0, &pMe->sMvp);
    SearchPartition(pCtx, pMd, pMbCache, pMe, pMd->iBlock8x8StaticIdc[q]);
    UpdateP8x8Motion2Cache(pMbCache, 4 * q, 0, &pMe->sMv);
    iCost += static_cast<int32_t>(pMe->uiSatdCost);
  }
  return iCost;
}

int32_t MdInterAnalysisVaaInfo_c(const int32_t* kpSad8x8) {
  const int32_t kiSum = kpSad8x8[0] + kpSad8x8[1] + kpSad8x8[2] + kpSad8x8[3];
  const int32_t kiMean = kiSum >> 2;
  int32_t iSquare = 0;
  for (int32_t q = 0; q < 4; ++q) {
    const int32_t d = (kpSad8x8[q] >> 6) - (kiSum >> 8);
    iSquare += d * d;
  }
  if (iSquare < 20) return 15;
  return (kpSad8x8[0] > kiMean ? 8 : 0) | (kpSad8x8[1] > kiMean ? 4 : 0) | (kpSad8x8[2] > kiMean ? 2 : 0) |
         (kpSad8x8[3] > kiMean ? 1 : 0);
}

void QuelMdInterMbRefinement(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMB* pCurMb, TagMbCache* pMbCache) {
  TagMVComponentUnit* pC = &pMbCache->sMvComponents;
  int32_t iCost = 0;
  switch (pCurMb->uiMbType) {
    case MB_TYPE_16x8:
      for (int32_t i = 0; i < 2; ++i) {
        TagQuelME* pMe = &pMd->sMe16x8[i];
        PredInter16x8Mv(pC, static_cast<int8_t>(8 * i), 0, &pMe->sMvp);
        RefinePartition(pCtx, pMd, pMbCache, pMe, 0, 8 * i, 16, 8);
        UpdateP16x8MotionInfo(pMbCache, pCurMb, 8 * i, 0, &pMe->sMv);
        pMbCache->sMvp[i] = pMe->sMvp;
        iCost += static_cast<int32_t>(pMe->uiSatdCost);
      }
      break;
    case MB_TYPE_8x16:
      for (int32_t i = 0; i < 2; ++i) {
        TagQuelME* pMe = &pMd->sMe8x16[i];
        PredInter8x16Mv(pC, static_cast<int8_t>(4 * i), 0, &pMe->sMvp);
        RefinePartition(pCtx, pMd, pMbCache, pMe, 8 * i, 0, 8, 16);
        update_P8x16_motion_info(pMbCache, pCurMb, 4 * i, 0, &pMe->sMv);
        pMbCache->sMvp[i] = pMe->sMvp;
        iCost += static_cast<int32_t>(pMe->uiSatdCost);
      }
      break;
    case MB_TYPE_8x8:
      for (int32_t q = 0; q < 4; ++q) {
        TagQuelME* pMe = &pMd->sMe8x8[q];
        PredMv(pC, static_cast<int8_t>(4 * q), 2, 0, &pMe->sMvp);
        RefinePartition(pCtx, pMd, pMbCache, pMe, 8 * (q & 1), 8 * (q >> 1), 8, 8);
        UpdateP8x8MotionInfo(pMbCache, pCurMb, 4 * q, 0, &pMe->sMv);
        pMbCache->sMvp[((q & 1) << 1) + ((q >> 1) << 3)] = pMe->sMvp;
        pCurMb->uiSubMbType[q] = SUB_MB_TYPE_8x8;
        iCost += static_cast<int32_t>(pMe->uiSatdCost);
      }
      break;
    default: {
      TagQuelME* pMe = &pMd->sMe16x16;
      PredMv(pC, 0, 4, 0, &pMe->sMvp);
      RefinePartition(pCtx, pMd, pMbCache, pMe, 0, 0, 16, 16);
      UpdateP16x16MotionInfo(pMbCache, pCurMb, 0, &pMe->sMv);
      pMbCache->sMvp[0] = pMe->sMvp;
      pCurMb->sP16x16Mv = pMe->sMv;
      if (TagMV* pMvList = MvListOf(pCtx->pCurDqLayer->pDecPic)) pMvList[pCurMb->iMbXY] = pMe->sMv;
      iCost = static_cast<int32_t>(pMe->uiSatdCost);
      break;
    }
  }
  pMd->iCostLuma = iCost;
  pCurMb->iSadPredMb = iCost;
}

namespace {

// The decision shared by the base layer and the top layer of a scalable stream, with the record's base vector set.
void DecideInterMb(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagSlice* pSlice, TagMB* pCurMb, TagMbCache* pMbCache) {
  const uint8_t kuiSkip = pMd->uiNeighborSkip;
  bool bAllSkipped = (kuiSkip & 7) == 7;  // left, top and top-right
  if (pCtx->pSvcParam->bEnableBackgroundDetection && pCtx->pVaa && pCtx->pVaa->pVaaBackgroundMbFlag &&
      QuelMdInterJudgeBGDPskip(pCtx, pMd, pSlice, pCurMb, pMbCache, &bAllSkipped))
    return;
  if (pCtx->pFuncList->pfnScdSkipJudge && pCtx->pFuncList->pfnScdSkipJudge(pCtx, pMd, pSlice, pCurMb, pMbCache))
    return;
  const bool kbAllSkipped = bAllSkipped;
  const TagPicture* kpRef = pCtx->pCurDqLayer->pRefPic;
  const bool kbColSkip = kpRef->iPictureType == P_SLICE && pMbCache->uiRefMbType == MB_TYPE_SKIP;
  const bool kbSkip = (kbColSkip || kuiSkip != 0) && QuelMdPSkipEnc(pCtx, pMd, pCurMb, pMbCache);
  if (!kbSkip) {
    pMd->iCostLuma = QuelMdP16x16(pCtx, pMd, pCurMb, pMbCache);
    pCurMb->uiMbType = MB_TYPE_16x16;
    QuelMdInterSecondaryModesEnc(pCtx, pMd, pSlice, pCurMb, pMbCache, false);
  } else if (kbAllSkipped) {
    DecidedSkip(pCtx, pCurMb, pMbCache);
  } else {
    pCurMb->uiMbType = MB_TYPE_SKIP;
    QuelMdInterSecondaryModesEnc(pCtx, pMd, pSlice, pCurMb, pMbCache, true);
  }
}

}  // namespace

void QuelMdInterMb(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagSlice* pSlice, TagMB* pCurMb, TagMbCache* pMbCache) {
  pMd->sMvBase = ZeroMv();
  DecideInterMb(pCtx, pMd, pSlice, pCurMb, pMbCache);
}

TagMV QuelBaseLayerMv(const TagDqLayer* kpLayer, const TagMB* kpCurMb) {
  const TagDqLayer* kpBase = kpLayer->pRefLayer;
  if (!kpBase || !kpBase->sMbDataP || kpBase->iMbWidth <= 0 || kpBase->iMbHeight <= 0 || kpLayer->iMbWidth <= 0 ||
      kpLayer->iMbHeight <= 0)
    return ZeroMv();
  // The sample of the layer below under the macroblock's top-left corner; at a ratio of two this is the
  // macroblock (x / 2, y / 2) and its quadrant. Other ratios scale the same way and never leave the layer below.
  const int32_t kiBaseW = kpBase->iMbWidth * 16, kiBaseH = kpBase->iMbHeight * 16;
  const int32_t kiCurW = kpLayer->iMbWidth * 16, kiCurH = kpLayer->iMbHeight * 16;
  const int32_t kiX = kpCurMb->iMbX * 16 * kiBaseW / kiCurW;
  const int32_t kiY = kpCurMb->iMbY * 16 * kiBaseH / kiCurH;
  const int32_t kiMbX = kiX >> 4 < kpBase->iMbWidth ? kiX >> 4 : kpBase->iMbWidth - 1;
  const int32_t kiMbY = kiY >> 4 < kpBase->iMbHeight ? kiY >> 4 : kpBase->iMbHeight - 1;
  const TagMB* kpBaseMb = &kpBase->sMbDataP[kiMbY * kpBase->iMbWidth + kiMbX];
  if (!IsInterMb(kpBaseMb->uiMbType) || !kpBaseMb->sMv) return ZeroMv();
  const TagMV kMv = kpBaseMb->sMv[((kiY & 15) >> 2) * 4 + ((kiX & 15) >> 2)];
  // A vector far outside the picture only has to stay a vector: the search clips it to its window.
  TagMV sScaled;
  sScaled.iMvX = static_cast<int16_t>(std::max(-32768, std::min(32767, kMv.iMvX * kiCurW / kiBaseW)));
  sScaled.iMvY = static_cast<int16_t>(std::max(-32768, std::min(32767, kMv.iMvY * kiCurH / kiBaseH)));
  return sScaled;
}

void QuelMdInterMbEnhancelayer(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagSlice* pSlice, TagMB* pCurMb,
                               TagMbCache* pMbCache) {
  pMd->sMvBase = QuelBaseLayerMv(pCtx->pCurDqLayer, pCurMb);
  DecideInterMb(pCtx, pMd, pSlice, pCurMb, pMbCache);
}

void QuelMdInterReconstruct(TagQuelEncCtx* pCtx, TagMB* pCurMb, TagMbCache* pMbCache) {
  if (!IsInterMbNeedingRec(pCurMb->uiMbType)) return;
  const TagDqLayer* kpLayer = pCtx->pCurDqLayer;
  const TagTransformQuantFuncs& f = pCtx->pFuncList->sTransformQuantFuncs;
  const int32_t kiStride = kpLayer->iCsStride[0];
  for (int32_t i = 0; i < 4; ++i) {
    if (!(pCurMb->uiCbp & (1 << i))) continue;
    uint8_t* pQ = pMbCache->pDecMb[0] + (i >> 1) * 8 * kiStride + (i & 1) * 8;
    f.pfnIDctFourT4(pQ, kiStride, pQ, kiStride, pMbCache->pCoeffLevel + 64 * i);
  }
  if (pCurMb->uiCbp >> 4) {
    for (int32_t p = 1; p <= 2; ++p)
      f.pfnIDctFourT4(pMbCache->pDecMb[p], kpLayer->iCsStride[p], pMbCache->pDecMb[p], kpLayer->iCsStride[p],
                      pMbCache->pCoeffLevel + 256 + 64 * (p - 1));
  }
}

void QuelMdInterSaveSadAndRefMbType(TagQuelEncCtx* pCtx, TagMB* pCurMb, const TagQuelMD* kpMd) {
  TagPicture* pDec = pCtx->pCurDqLayer->pDecPic;
  if (IsIntraMb(pCurMb->uiMbType)) SetIntraMotion(pCurMb);
  if (pDec->uiRefMbType) pDec->uiRefMbType[pCurMb->iMbXY] = pCurMb->uiMbType;
  if (pDec->pMbSkipSad) pDec->pMbSkipSad[pCurMb->iMbXY] = pCurMb->uiMbType == MB_TYPE_SKIP ? kpMd->iCostSkipMb : 0;
  if (pDec->sMvList) pDec->sMvList[pCurMb->iMbXY] = pCurMb->sP16x16Mv;
}

}  // namespace QuelEnc
