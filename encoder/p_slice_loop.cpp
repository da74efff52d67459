// Zorvan. Licensed under the BSD 2-Clause licence.
// p_slice_loop.cpp: the macroblock loops of P slices with the overflow retry and the trailing skip run
#include "encoder/p_slice_loop.h"

#include <string.h>

#include "common/bit_writer.h"
#include "encoder/encode_mb.h"
#include "encoder/encoder_context.h"
#include "encoder/md.h"
#include "encoder/md_inter.h"
#include "encoder/md_intra.h"
#include "encoder/qp_tables.h"
#include "encoder/slicing.h"
#include "encoder/svc_encode_slice.h"
#include "encoder/svc_motion_estimate.h"

namespace QuelEnc {

namespace {

/// A macroblock that still overflows at this luma QP fails its slice.
const int32_t kiMaxOverflowRetryQp = 49;

int8_t ChromaQpOffsetOf(const TagQuelEncCtx* kpCtx) {
  const TagQuelPPS* kpPps = kpCtx->pCurDqLayer->sLayerInfo.pPpsP;
  return kpPps ? kpPps->uiChromaQpIndexOffset : 0;
}

void StashMb(TagQuelEncCtx* pCtx, TagSlice* pSlice, TagDynamicSlicingStack* pDss) {
  pCtx->pFuncList->pfnMbStash(pDss, pSlice, pSlice->iMbSkipRun);
}

void PopMb(TagQuelEncCtx* pCtx, TagSlice* pSlice, TagDynamicSlicingStack* pDss) {
  pSlice->iMbSkipRun = pCtx->pFuncList->pfnMbStashPop(pDss, pSlice);
}

// Decision, coding, syntax and reconstruction of one P macroblock, again two QP steps coarser while the writer
// lacks room; pDss holds the writer state from before the macroblock.
int32_t CodePMbWithRetry(TagQuelEncCtx* pCtx, TagSlice* pSlice, TagMB* pCurMb, TagQuelMD* pMd,
                         TagDynamicSlicingStack* pDss, int32_t iFirstMb) {
  TagQuelFuncPointerList* pFunc = pCtx->pFuncList;
  TagMbCache* pMbCache = &pSlice->sMbCacheInfo;
  for (;;) {
    memset(pMd, 0, sizeof(*pMd));
    pMd->iLambda = g_kiQpCostTable[pCurMb->uiLumaQp];
    pMd->pMvdCost = QuelMvdCostRow(pCtx, pCurMb->uiLumaQp);
    pMd->bMdUsingSad = pCtx->pSvcParam->iComplexityMode == 0;
    pMd->uiRef = 0;
    pMd->uiMvTemporalShift = pSlice->uiTemporalDistance;
    QuelMdIntraInit(pCtx, pCurMb, pMbCache, iFirstMb);
    QuelMdInterInit(pCtx, pMd, pCurMb, pMbCache);
    pFunc->pfnInterMbMd(pCtx, pMd, pSlice, pCurMb, pMbCache);
    UpdateNonZeroCountCache(pCurMb, pMbCache);
    const int32_t iRet = pFunc->pfnWriteMbSyntax(pCtx, pSlice, pCurMb);
    if (iRet == 0) QuelMdInterReconstruct(pCtx, pCurMb, pMbCache);
    if (iRet != ENC_RESULT_VLC_OVERFLOW) return iRet;
    if (pCurMb->uiLumaQp > kiMaxOverflowRetryQp) return ENC_RESULT_VLC_OVERFLOW;
    PopMb(pCtx, pSlice, pDss);
    UpdateQpForOverflow(pCurMb, ChromaQpOffsetOf(pCtx));
  }
}

// What the next macroblocks, the next picture and rate control read of a coded macroblock.
void FinishMb(TagQuelEncCtx* pCtx, TagSlice* pSlice, TagMB* pCurMb, const TagQuelMD* kpMd) {
  TagQuelFuncPointerList* pFunc = pCtx->pFuncList;
  pCurMb->uiSliceIdc = static_cast<uint16_t>(pSlice->iSliceIdx);
  QuelMdInterSaveSadAndRefMbType(pCtx, pCurMb, kpMd);
  if (pFunc->pfnBgdInfoUpdate)
    pFunc->pfnBgdInfoUpdate(pCtx->pCurDqLayer, pCurMb, pSlice->sMbCacheInfo.bCollocatedPredFlag, P_SLICE);
  pFunc->pfnRcMbUpdate(pCtx, pCurMb, kpMd->iCostLuma, pSlice);
}

// A slice that ends in skipped macroblocks carries their count (7.3.4: mb_skip_run before the end of the slice data).
int32_t WritePendingSkipRun(TagSlice* pSlice) {
  if (pSlice->iMbSkipRun <= 0) return 0;
  TagBitStringAux* pBs = pSlice->pSliceBsWriter;
  if (pBs->pBufEnd - pBs->pBufCur < 16) return ENC_RESULT_VLC_OVERFLOW;
  QuelCommon::BsWriteUE(pBs, static_cast<uint32_t>(pSlice->iMbSkipRun));
  pSlice->iMbSkipRun = 0;
  return 0;
}

}  // namespace

int32_t QuelMdInterMbLoop(TagQuelEncCtx* pCtx, TagSlice* pSlice) {
  TagDqLayer* pCurLayer = pCtx->pCurDqLayer;
  TagQuelFuncPointerList* pFunc = pCtx->pFuncList;
  const int32_t kiTotalMb = pCurLayer->iMbWidth * pCurLayer->iMbHeight;
  const int32_t kiFirstMb = pSlice->sSliceHeaderExt.sSliceHeader.iFirstMbInSlice;
  if (kiFirstMb < 0 || kiFirstMb >= kiTotalMb || !pCurLayer->pRefPic || !pFunc->pfnInterMbMd || !pCtx->pMvdCostTable)
    return ENC_RESULT_UNEXPECTED;
  TagDynamicSlicingStack sDss;
  memset(&sDss, 0, sizeof(sDss));
  TagQuelMD sMd;
  pSlice->iMbSkipRun = 0;
  int32_t iNextMb = kiFirstMb;
  int32_t iCoded = 0;
  for (;;) {
    TagMB* pCurMb = &pCurLayer->sMbDataP[iNextMb];
    StashMb(pCtx, pSlice, &sDss);
    pFunc->pfnRcMbInit(pCtx, pCurMb, pSlice);
    const int32_t iRet = CodePMbWithRetry(pCtx, pSlice, pCurMb, &sMd, &sDss, kiFirstMb);
    if (iRet != 0) return iRet;
    FinishMb(pCtx, pSlice, pCurMb, &sMd);
    ++iCoded;
    iNextMb = QuelGetNextMbOfSlice(pCurLayer, pCurMb->iMbXY);
    if (iNextMb == -1 || iNextMb >= kiTotalMb || iCoded >= kiTotalMb) break;
  }
  pSlice->iCountMbNumInSlice = iCoded;
  return WritePendingSkipRun(pSlice);
}

int32_t QuelMdInterMbLoopOverDynamicSlice(TagQuelEncCtx* pCtx, TagSlice* pSlice) {
  TagDqLayer* pCurLayer = pCtx->pCurDqLayer;
  TagQuelFuncPointerList* pFunc = pCtx->pFuncList;
  SlicepEncCtx_s* pSliceCtx = &pCurLayer->sSliceEncCtx;
  const int32_t kiTotalMb = pCurLayer->iMbWidth * pCurLayer->iMbHeight;
  const int32_t kiFirstMb = pSlice->sSliceHeaderExt.sSliceHeader.iFirstMbInSlice;
  if (kiFirstMb < 0 || kiFirstMb >= kiTotalMb || !pCurLayer->pRefPic || !pFunc->pfnInterMbMd || !pCtx->pMvdCostTable)
    return ENC_RESULT_UNEXPECTED;
  const int32_t kiThreads = pCtx->iSliceThreadsInUse < 1 ? 1 : pCtx->iSliceThreadsInUse;
  const int32_t kiPartition = pSlice->iSliceIdx % kiThreads;
  TagDynamicSlicingStack sDss;
  memset(&sDss, 0, sizeof(sDss));
  sDss.iStartPos = pFunc->pfnBsPosition(pSlice);
  TagQuelMD sMd;
  pSlice->iMbSkipRun = 0;
  int32_t iNextMb = kiFirstMb;
  int32_t iCoded = 0;
  for (;;) {
    TagMB* pCurMb = &pCurLayer->sMbDataP[iNextMb];
    StashMb(pCtx, pSlice, &sDss);
    pFunc->pfnRcMbInit(pCtx, pCurMb, pSlice);
    const int32_t iRet = CodePMbWithRetry(pCtx, pSlice, pCurMb, &sMd, &sDss, kiFirstMb);
    if (iRet != 0) return iRet;
    sDss.iCurrentPos = pFunc->pfnBsPosition(pSlice);
    if (DynSlcJudgeSliceBoundaryStepBack(pCtx, pSlice, pSliceCtx, pCurMb, &sDss)) {
      PopMb(pCtx, pSlice, &sDss);
      pCurLayer->LastCodedMbIdxOfPartition[kiPartition] = pCurMb->iMbXY - 1;
      ++pCurLayer->iSliceNumOfPartition[kiPartition];
      pSlice->iCountMbNumInSlice = iCoded;
      return WritePendingSkipRun(pSlice);
    }
    FinishMb(pCtx, pSlice, pCurMb, &sMd);
    ++iCoded;
    iNextMb = QuelGetNextMbOfSlice(pCurLayer, pCurMb->iMbXY);
    if (iNextMb == -1 || iNextMb >= kiTotalMb || iCoded >= kiTotalMb) {
      pCurLayer->LastCodedMbIdxOfPartition[kiPartition] = pCurMb->iMbXY;
      ++pCurLayer->iSliceNumOfPartition[kiPartition];
      break;
    }
  }
  pSlice->iCountMbNumInSlice = iCoded;
  return WritePendingSkipRun(pSlice);
}

}  // namespace QuelEnc
