// Zorvan. Licensed under the BSD 2-Clause licence.
// svc_encode_slice.cpp: the per-slice macroblock loops (plain and size-limited), the entropy-coder stash that undoes a
// macroblock, and the slice end syntax
#include "encoder/svc_encode_slice.h"

#include <string.h>

#include "common/bit_writer.h"
#include "common/dequant.h"
#include "encoder/encode_mb.h"
#include "encoder/encoder_context.h"
#include "encoder/md.h"
#include "encoder/md_intra.h"
#include "encoder/p_slice_loop.h"
#include "encoder/qp_tables.h"
#include "encoder/set_mb_syn_cavlc.h"
#include "encoder/slice_threading.h"
#include "encoder/slicing.h"

namespace QuelEnc {

namespace {

/// A macroblock that still overflows at this luma QP fails its slice.
const int32_t kiMaxOverflowRetryQp = 49;

int8_t ChromaQpOffsetOf(const TagQuelEncCtx* kpCtx) {
  const TagQuelPPS* kpPps = kpCtx->pCurDqLayer->sLayerInfo.pPpsP;
  return kpPps ? kpPps->uiChromaQpIndexOffset : 0;
}

}  // namespace

void StashMBStatusCavlc(TagDynamicSlicingStack* pDss, TagSlice* pSlice, int32_t iMbSkipRun) {
  const TagBitStringAux* kpBs = pSlice->pSliceBsWriter;
  pDss->pBsStackBufPtr = kpBs->pBufCur;
  pDss->uiBsStackCurBits = kpBs->uiCacheWord;
  pDss->iBsStackLeftBits = kpBs->iCacheLeft;
  pDss->uiLastMbQp = pSlice->uiLastMbQp;
  pDss->iMbSkipRunStack = iMbSkipRun;
}

int32_t StashPopMBStatusCavlc(TagDynamicSlicingStack* pDss, TagSlice* pSlice) {
  TagBitStringAux* pBs = pSlice->pSliceBsWriter;
  pBs->pBufCur = pDss->pBsStackBufPtr;
  pBs->uiCacheWord = pDss->uiBsStackCurBits;
  pBs->iCacheLeft = pDss->iBsStackLeftBits;
  pSlice->uiLastMbQp = pDss->uiLastMbQp;
  return pDss->iMbSkipRunStack;
}

int32_t GetBsPosCavlc(TagSlice* pSlice) { return QuelCommon::BsWriterBitsPos(pSlice->pSliceBsWriter); }

void InitCoeffFunc(TagQuelFuncPointerList* pFuncList, int32_t /*iEntropyCodingModeFlag*/) {
  pFuncList->pfnMbStash = StashMBStatusCavlc;
  pFuncList->pfnMbStashPop = StashPopMBStatusCavlc;
  pFuncList->pfnWriteMbSyntax = QuelSpatialWriteMbSyn;
  pFuncList->pfnBsPosition = GetBsPosCavlc;
}

void QuelWriteSliceEndSyn(TagSlice* pSlice, bool /*bEntropyCodingModeFlag*/) {
  QuelCommon::BsRbspTrailingBits(pSlice->pSliceBsWriter);
}

void UpdateQpForOverflow(TagMB* pCurMb, int8_t iChromaQpIndexOffset) {
  pCurMb->uiLumaQp = static_cast<uint8_t>(pCurMb->uiLumaQp + 2);
  int32_t iCq = pCurMb->uiLumaQp + iChromaQpIndexOffset;
  iCq = iCq < 0 ? 0 : (iCq > 51 ? 51 : iCq);
  pCurMb->uiChromaQp = QuelCommon::g_kuiChromaQpTable[iCq];
}

namespace {

// Decision, coding and syntax of one intra macroblock with the overflow retry at QP + 2 (CAVLC);
// pDss holds the writer state from before the macroblock.
int32_t CodeIntraMbWithRetry(TagQuelEncCtx* pCtx, TagSlice* pSlice, TagMB* pCurMb, TagQuelMD* pMd,
                             TagDynamicSlicingStack* pDss) {
  TagQuelFuncPointerList* pFunc = pCtx->pFuncList;
  TagMbCache* pMbCache = &pSlice->sMbCacheInfo;
  for (;;) {
    memset(pMd, 0, sizeof(*pMd));
    pMd->iLambda = g_kiQpCostTable[pCurMb->uiLumaQp];
    QuelMdIntraMb(pCtx, pMd, pCurMb, pMbCache);
    UpdateNonZeroCountCache(pCurMb, pMbCache);
    const int32_t iRet = pFunc->pfnWriteMbSyntax(pCtx, pSlice, pCurMb);
    if (iRet != ENC_RESULT_VLC_OVERFLOW) return iRet;
    if (pCurMb->uiLumaQp > kiMaxOverflowRetryQp) return ENC_RESULT_VLC_OVERFLOW;
    pFunc->pfnMbStashPop(pDss, pSlice);
    UpdateQpForOverflow(pCurMb, ChromaQpOffsetOf(pCtx));
  }
}

}  // namespace

int32_t QuelISliceMdEnc(TagQuelEncCtx* pCtx, TagSlice* pSlice) {
  TagDqLayer* pCurLayer = pCtx->pCurDqLayer;
  TagQuelFuncPointerList* pFunc = pCtx->pFuncList;
  TagMbCache* pMbCache = &pSlice->sMbCacheInfo;
  const int32_t kiTotalMb = pCurLayer->iMbWidth * pCurLayer->iMbHeight;
  const int32_t kiFirstMb = pSlice->sSliceHeaderExt.sSliceHeader.iFirstMbInSlice;
  if (kiFirstMb < 0 || kiFirstMb >= kiTotalMb) return ENC_RESULT_UNEXPECTED;
  TagDynamicSlicingStack sDss;
  memset(&sDss, 0, sizeof(sDss));
  TagQuelMD sMd;
  int32_t iNextMb = kiFirstMb;
  int32_t iCoded = 0;
  for (;;) {
    TagMB* pCurMb = &pCurLayer->sMbDataP[iNextMb];
    pFunc->pfnMbStash(&sDss, pSlice, 0);
    pFunc->pfnRcMbInit(pCtx, pCurMb, pSlice);
    QuelMdIntraInit(pCtx, pCurMb, pMbCache, kiFirstMb);
    const int32_t iRet = CodeIntraMbWithRetry(pCtx, pSlice, pCurMb, &sMd, &sDss);
    if (iRet != 0) return iRet;
    pCurMb->uiSliceIdc = static_cast<uint16_t>(pSlice->iSliceIdx);
    if (pFunc->pfnBgdInfoUpdate) pFunc->pfnBgdInfoUpdate(pCurLayer, pCurMb, pMbCache->bCollocatedPredFlag, I_SLICE);
    pFunc->pfnRcMbUpdate(pCtx, pCurMb, sMd.iCostLuma, pSlice);
    ++iCoded;
    iNextMb = QuelGetNextMbOfSlice(pCurLayer, pCurMb->iMbXY);
    if (iNextMb == -1 || iNextMb >= kiTotalMb || iCoded >= kiTotalMb) break;
  }
  pSlice->iCountMbNumInSlice = iCoded;
  return 0;
}

bool DynSlcJudgeSliceBoundaryStepBack(TagQuelEncCtx* pCtx, TagSlice* pSlice, SlicepEncCtx_s* pSliceCtx, TagMB* pCurMb,
                                      TagDynamicSlicingStack* pDss) {
  TagDqLayer* pCurLayer = pCtx->pCurDqLayer;
  const int32_t kiCurMb = pCurMb->iMbXY;
  const int32_t kiThreads = pCtx->iSliceThreadsInUse < 1 ? 1 : pCtx->iSliceThreadsInUse;
  const int32_t kiPartition = pSlice->iSliceIdx % kiThreads;
  // The first macroblock of a partition never shares a slice with the one before, which belongs to another
  // partition (whose task may be moving its slice ids): the map is read only inside the partition.
  const bool kbSameSliceAsPrev = kiCurMb > pCurLayer->iFirstMbIdxOfPartition[kiPartition] &&
                                 QuelMbToSliceIdc(pCurLayer, kiCurMb) == QuelMbToSliceIdc(pCurLayer, kiCurMb - 1);
  const uint32_t kuiLen = static_cast<uint32_t>((pDss->iCurrentPos - pDss->iStartPos + 7) >> 3);
  const int32_t kiLastMbInPartition = pCurLayer->iEndMbInPartition[kiPartition];
  const uint32_t kuiLimit = pSliceCtx->uiSliceSizeConstraint > 100 ? pSliceCtx->uiSliceSizeConstraint - 100 : 0;
  // The partition's last macroblock may start a slice of its own too: joining it to a full slice would take that
  // slice past the limit, at the end of every partition.
  if (kbSameSliceAsPrev && kuiLen > kuiLimit && kiCurMb <= kiLastMbInPartition) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_DETAIL,
            "DynSlcJudgeSliceBoundaryStepBack: AddSliceBoundary: iCurMbIdx=%d, uiLen=%d, iSliceIdx=%d", kiCurMb,
            static_cast<int32_t>(kuiLen), pSlice->iSliceIdx);
    // Partitions coded in parallel share the slice map and the slice count.
    QuelCommon::QUEL_MUTEX* pLock =
        pCtx->pSliceThreading && kiThreads > 1 ? &pCtx->pSliceThreading->mutexSliceUpdate : nullptr;
    if (pLock) QuelCommon::QuelMutexLock(pLock);
    const bool kbAdded = AddSliceBoundary(pCtx, pSlice, pSliceCtx, pCurMb, kiCurMb, kiLastMbInPartition) == 0;
    if (kbAdded) ++pSliceCtx->iSlicesInPicture;
    if (pLock) QuelCommon::QuelMutexUnlock(pLock);
    return kbAdded;
  }
  return false;
}

int32_t QuelISliceMdEncDynamic(TagQuelEncCtx* pCtx, TagSlice* pSlice) {
  TagDqLayer* pCurLayer = pCtx->pCurDqLayer;
  TagQuelFuncPointerList* pFunc = pCtx->pFuncList;
  TagMbCache* pMbCache = &pSlice->sMbCacheInfo;
  SlicepEncCtx_s* pSliceCtx = &pCurLayer->sSliceEncCtx;
  const int32_t kiTotalMb = pCurLayer->iMbWidth * pCurLayer->iMbHeight;
  const int32_t kiFirstMb = pSlice->sSliceHeaderExt.sSliceHeader.iFirstMbInSlice;
  if (kiFirstMb < 0 || kiFirstMb >= kiTotalMb) return ENC_RESULT_UNEXPECTED;
  const int32_t kiThreads = pCtx->iSliceThreadsInUse < 1 ? 1 : pCtx->iSliceThreadsInUse;
  const int32_t kiPartition = pSlice->iSliceIdx % kiThreads;
  TagDynamicSlicingStack sDss;
  memset(&sDss, 0, sizeof(sDss));
  sDss.iStartPos = pFunc->pfnBsPosition(pSlice);
  TagQuelMD sMd;
  int32_t iNextMb = kiFirstMb;
  int32_t iCoded = 0;
  for (;;) {
    TagMB* pCurMb = &pCurLayer->sMbDataP[iNextMb];
    pFunc->pfnMbStash(&sDss, pSlice, 0);
    pFunc->pfnRcMbInit(pCtx, pCurMb, pSlice);
    QuelMdIntraInit(pCtx, pCurMb, pMbCache, kiFirstMb);
    const int32_t iRet = CodeIntraMbWithRetry(pCtx, pSlice, pCurMb, &sMd, &sDss);
    if (iRet != 0) return iRet;
    sDss.iCurrentPos = pFunc->pfnBsPosition(pSlice);
    if (DynSlcJudgeSliceBoundaryStepBack(pCtx, pSlice, pSliceCtx, pCurMb, &sDss)) {
      pFunc->pfnMbStashPop(&sDss, pSlice);
      pCurLayer->LastCodedMbIdxOfPartition[kiPartition] = pCurMb->iMbXY - 1;
      ++pCurLayer->iSliceNumOfPartition[kiPartition];
      pSlice->iCountMbNumInSlice = iCoded;
      return 0;
    }
    pCurMb->uiSliceIdc = static_cast<uint16_t>(pSlice->iSliceIdx);
    pFunc->pfnRcMbUpdate(pCtx, pCurMb, sMd.iCostLuma, pSlice);
    ++iCoded;
    iNextMb = QuelGetNextMbOfSlice(pCurLayer, pCurMb->iMbXY);
    if (iNextMb == -1 || iNextMb >= kiTotalMb || iCoded >= kiTotalMb) {
      pCurLayer->LastCodedMbIdxOfPartition[kiPartition] = pCurMb->iMbXY;
      ++pCurLayer->iSliceNumOfPartition[kiPartition];
      break;
    }
  }
  pSlice->iCountMbNumInSlice = iCoded;
  return 0;
}

int32_t QuelCodePSlice(TagQuelEncCtx* pCtx, TagSlice* pSlice) { return QuelMdInterMbLoop(pCtx, pSlice); }
int32_t QuelCodePOverDynamicSlice(TagQuelEncCtx* pCtx, TagSlice* pSlice) {
  return QuelMdInterMbLoopOverDynamicSlice(pCtx, pSlice);
}

const PQuelSliceCodingFunc g_pQuelSliceCoding[4] = {QuelCodePSlice, QuelCodePOverDynamicSlice, QuelISliceMdEnc,
                                                     QuelISliceMdEncDynamic};

}  // namespace QuelEnc
