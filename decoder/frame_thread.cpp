// Zorvan. Licensed under the BSD 2-Clause licence.
// frame_thread.cpp: frame-threaded decoding: the pictures the calling thread assembles, the hand-over
// to the workers and a worker's decoding of one picture
#include "decoder/frame_thread.h"

#include <string.h>

#include "common/mc.h"
#include "common/memory_align.h"
#include "decoder/deblocking.h"
#include "decoder/decode_slice.h"
#include "decoder/decoder_context.h"
#include "decoder/dq_layer.h"
#include "decoder/error_con.h"
#include "decoder/fmo.h"
#include "decoder/mb_errors.h"
#include "decoder/pic_queue.h"
#include "decoder/rec_mb.h"

namespace QuelDec {

namespace {

/// Pictures one job can hold: its own, the previous one and every distinct reference.
const int32_t kMaxHolds = 4 * kMaxRefListEntries;
/// Zero bytes after a copied slice (the readers never go past the data, this is a margin).
const int32_t kSliceDataPadding = 32;

// Looks up the threading state through the untyped pFrameThreading pointer of a front context.
// QuelFrameThreadingOpen returns the state without storing it there, so until the caller has done
// that, the entry points that begin with this lookup see null and either fail, return false or do
// nothing.
TagFrameThreading* Ft(const TagQuelDecoderContext* kpCtx) {
  return kpCtx != nullptr ? static_cast<TagFrameThreading*>(kpCtx->pFrameThreading) : nullptr;
}

// Gives back one use count per held picture. Setting iHoldCount to 0 makes the entries count as
// empty, so a second call releases nothing twice.
void ReleaseHolds(TagFramePicJob* pJob) {
  for (int32_t i = 0; i < pJob->iHoldCount; ++i) QuelReleasePicture(pJob->ppHolds[i]);
  pJob->iHoldCount = 0;
}

// Takes at most one use count per picture, however many list entries name it, so that ReleaseHolds
// balances it. The position in ppHolds matters later: pProxies[i] is the copy of ppHolds[i].
void AddHold(TagFramePicJob* pJob, SPicture* pPic) {
  if (pPic == nullptr || pJob->ppHolds == nullptr) return;
  for (int32_t i = 0; i < pJob->iHoldCount; ++i) {
    if (pJob->ppHolds[i] == pPic) return;
  }
  // InitJob sized ppHolds and pProxies for kMaxHolds entries. The test stands before
  // QuelHoldPicture so that a picture without an entry does not keep a use count that ReleaseHolds
  // would not give back.
  if (pJob->iHoldCount >= kMaxHolds) return;
  QuelHoldPicture(pPic);
  pJob->ppHolds[pJob->iHoldCount++] = pPic;
}

void FreeJob(TagFramePicJob* pJob, QuelCommon::CMemoryAlign* pMa) {
  ReleaseHolds(pJob);
  // Runs to iSliceCap and not iSliceCount, because records above the present count survive from
  // earlier pictures with more slices. The proxies are plain struct copies, so their array is
  // freed but not the sample memory they point at.
  for (int32_t i = 0; pJob->ppSlices != nullptr && i < pJob->iSliceCap; ++i) {
    TagFrameSliceJob* pSlice = pJob->ppSlices[i];
    if (pSlice == nullptr) continue;
    pMa->QuelFree(pSlice->pData, "frame job slice data");
    pMa->QuelFree(pSlice, "frame job slice");
  }
  pMa->QuelFree(pJob->ppSlices, "frame job slices");
  pMa->QuelFree(pJob->ppHolds, "frame job holds");
  pMa->QuelFree(pJob->pProxies, "frame job pictures");
  memset(pJob, 0, sizeof(*pJob));
}

// On failure one of the two arrays may already exist. It stays in the job, and
// QuelFrameThreadingClose frees it through FreeJob. Slice records are made later, by NextSlice.
bool InitJob(TagFramePicJob* pJob, QuelCommon::CMemoryAlign* pMa) {
  memset(pJob, 0, sizeof(*pJob));
  pJob->ppHolds = static_cast<SPicture**>(pMa->QuelMallocz(sizeof(SPicture*) * kMaxHolds, "frame job holds"));
  pJob->pProxies = static_cast<SPicture*>(pMa->QuelMallocz(sizeof(SPicture) * kMaxHolds, "frame job pictures"));
  return pJob->ppHolds != nullptr && pJob->pProxies != nullptr;
}

// A slice record of the pending job, grown on demand (records are kept for reuse).
TagFrameSliceJob* NextSlice(TagFramePicJob* pJob, QuelCommon::CMemoryAlign* pMa) {
  // The capacity goes 8, 16, 32 and so on: the ninth slice finds count 8 and capacity 8 and gets
  // an array of 16. Just the pointers move; the records stay at their addresses, which keeps the
  // header pointers into their sSps and sPps valid.
  if (pJob->iSliceCount >= pJob->iSliceCap) {
    const int32_t kNewCap = pJob->iSliceCap < 8 ? 8 : 2 * pJob->iSliceCap;
    TagFrameSliceJob** ppNew =
        static_cast<TagFrameSliceJob**>(pMa->QuelMallocz(sizeof(TagFrameSliceJob*) * kNewCap, "frame job slices"));
    if (ppNew == nullptr) return nullptr;
    if (pJob->ppSlices != nullptr) memcpy(ppNew, pJob->ppSlices, sizeof(TagFrameSliceJob*) * pJob->iSliceCap);
    pMa->QuelFree(pJob->ppSlices, "frame job slices");
    pJob->ppSlices = ppNew;
    pJob->iSliceCap = kNewCap;
  }
  // Being a reference to the array entry, pSlice stores a new record where FreeJob will find it.
  // The count is not raised here: QuelFrameJobAddSlice does that once the record is filled, so a
  // record whose filling failed is handed out again.
  TagFrameSliceJob*& pSlice = pJob->ppSlices[pJob->iSliceCount];
  if (pSlice == nullptr) {
    pSlice = static_cast<TagFrameSliceJob*>(pMa->QuelMallocz(sizeof(TagFrameSliceJob), "frame job slice"));
    if (pSlice == nullptr) return nullptr;
  }
  return pSlice;
}

// Copies the reader's buffer and points the copy's reader into it.
bool CopySliceData(TagFrameSliceJob* pSlice, const TagBitStringAux& kBs, QuelCommon::CMemoryAlign* pMa) {
  if (kBs.pBufStart == nullptr || kBs.pBufEnd < kBs.pBufStart) return false;
  const int64_t kLen = kBs.pBufEnd - kBs.pBufStart;
  // The limit keeps the sizes below within 32 bits: the largest kNeed is 268435456 + 32 =
  // 268435488, and with half of it added 402653232.
  if (kLen > (1 << 28)) return false;
  const int32_t kNeed = static_cast<int32_t>(kLen) + kSliceDataPadding;
  if (pSlice->iDataCap < kNeed) {
    pMa->QuelFree(pSlice->pData, "frame job slice data");
    // Zeroed before the allocation, so that a failure leaves a null pointer with capacity 0 and
    // the next use of the record allocates again.
    pSlice->iDataCap = 0;
    // Half as much again spares later allocations: 1000 bytes need 1032 and get 1548, enough for a
    // later slice of up to 1516 bytes.
    const int32_t kCap = kNeed + kNeed / 2;
    pSlice->pData = static_cast<uint8_t*>(pMa->QuelMalloc(kCap, "frame job slice data"));
    if (pSlice->pData == nullptr) return false;
    pSlice->iDataCap = kCap;
  }
  memcpy(pSlice->pData, kBs.pBufStart, static_cast<size_t>(kLen));
  memset(pSlice->pData + kLen, 0, kSliceDataPadding);
  TagBitStringAux& sBs = pSlice->sNal.sSliceBitsRead;
  // The whole reader state is taken over first, then its three pointers are moved to the copy. The
  // read position keeps its offset: a pBufCur 5 bytes after pBufStart becomes pData + 5.
  sBs = kBs;
  sBs.pBufStart = pSlice->pData;
  sBs.pBufEnd = pSlice->pData + kLen;
  sBs.pBufCur = pSlice->pData + (kBs.pBufCur - kBs.pBufStart);
  return true;
}

// The worker's copy of a held picture (the picture itself when it is not held).
SPicture* Proxy(TagFramePicJob* pJob, SPicture* pPic) {
  // Null and pictures without a hold come back unchanged. So does a pointer that is already a
  // proxy, as ppHolds contains the originals.
  for (int32_t i = 0; pPic != nullptr && i < pJob->iHoldCount; ++i) {
    if (pJob->ppHolds[i] == pPic) return &pJob->pProxies[i];
  }
  return pPic;
}

bool ConcealmentOn(const TagQuelDecoderContext* kpCtx) {
  return kpCtx->pParam != nullptr && kpCtx->pParam->eErrorConMethod != ERROR_CON_DISABLE;
}

// Decodes one picture job with the worker's context. Returns the decoding-state bits.
int32_t DecodePictureJob(TagQuelDecoderContext* pCtx, TagFramePicJob* pJob) {
  SPicture* pPic = pJob->pWorkPic;
  const int32_t kW = pJob->iMbWidth, kH = pJob->iMbHeight;
  const int32_t kTotal = kW * kH;
  if (pJob->iSliceCount <= 0 || kTotal <= 0) return DS_BITSTREAM_ERROR;
  TagFrameSliceJob* pFirst = pJob->ppSlices[0];
  pCtx->iDecodeState = 0;
  pCtx->pSps = &pFirst->sSps;
  pCtx->pPps = &pFirst->sPps;
  if (!pCtx->bInitialDqLayersMem || pCtx->iMbWidthAllocated != kW || pCtx->iMbHeightAllocated != kH) {
    if (InitialDqLayersContext(pCtx, 16 * kW, 16 * kH) != 0) return DS_OUT_OF_MEMORY;
  }
  if (QuelDeblockingInitState(pCtx, kTotal) != 0 || pCtx->pDqLayersList[0] == nullptr) return DS_OUT_OF_MEMORY;
  if (pCtx->pCabacDecEngine == nullptr) {
    pCtx->pCabacDecEngine = static_cast<SQuelCabacDecEngine*>(
        pCtx->pAllocator->QuelMallocz(sizeof(SQuelCabacDecEngine), "pCtx->pCabacDecEngine"));
    if (pCtx->pCabacDecEngine == nullptr) return DS_OUT_OF_MEMORY;
  }
  memset(pCtx->sMb.pSliceIdc[0], 0xFF, sizeof(int32_t) * kTotal);
  memset(pCtx->sMb.pMbCorrectlyDecodedFlag[0], 0, kTotal);
  memset(pCtx->sMb.pMbRefConcealedFlag[0], 0, kTotal);
  pCtx->pCurPicture = pPic;
  pCtx->iTotalNumMbRec = 0;
  pCtx->iMbEcedNum = pCtx->iMbEcedPropNum = 0;
  pCtx->iMbNum = kTotal;
  if (pCtx->pLastDecodedInfo != nullptr) pCtx->pLastDecodedInfo->pPreviousDecodedPictureInDpb = pJob->pWorkPrev;
  pCtx->pPreviousDecodedPictureInDpb = pJob->pWorkPrev;

  TagAwaitedRows sRows;
  TagFrameRowProgress sProg;
  memset(&sProg, 0, sizeof(sProg));
  sProg.pPic = pPic;
  sProg.iMbWidth = kW;
  sProg.iMbHeight = kH;
  // Frame-copy concealment rewrites every row of an incomplete picture, the decoded ones too, so a
  // row is final only when the whole picture is: none is filtered or posted before the end (as
  // without threads, no other picture sees a row that concealment replaces afterwards).
  const int32_t kMethod = pCtx->pParam != nullptr ? pCtx->pParam->eErrorConMethod : ERROR_CON_DISABLE;
  sProg.bRaster = kMethod != ERROR_CON_FRAME_COPY && kMethod != ERROR_CON_FRAME_COPY_CROSS_IDR;
  sProg.bExtend = pJob->bReference;
  pCtx->pAwaitedRows = &sRows;
  pCtx->pRowProgress = &sProg;

  int32_t iState = 0;
  for (int32_t i = 0; i < pJob->iSliceCount; ++i) {
    TagFrameSliceJob* pSlice = pJob->ppSlices[i];
    TagDqLayer* pL = pCtx->pDqLayersList[0];
    pCtx->pCurrentLayer = pL;
    pCtx->pSps = &pSlice->sSps;
    pCtx->pPps = &pSlice->sPps;
    QuelSetupLayerForSlice(pCtx, pL, &pSlice->sNal, pPic);
    pL->bRefListIncomplete = pSlice->bRefListIncomplete;
    const TagSliceHeaders* kpSh = &pSlice->sNal.sSliceHeader;
    const int32_t kPpsId = kpSh->iPpsId;
    if (kPpsId < 0 || kPpsId >= FMO_LIST_SIZE) {
      iState |= DS_BITSTREAM_ERROR;
      continue;
    }
    // Slice groups: the map is rebuilt from this picture's own copy of the set.
    if (i == 0 && pSlice->sPps.uiNumSliceGroups >= 2) pCtx->sFmoList[kPpsId].bActiveFlag = false;
    const int32_t kFmoRet = FmoParamUpdate(&pCtx->sFmoList[kPpsId], &pSlice->sSps, &pSlice->sPps,
                                           &pCtx->iActiveFmoNum, pCtx->pAllocator);
    if (kFmoRet != 0) {
      // A map that could not be allocated is a memory failure, not damage to the stream.
      const bool kNoMemory = kFmoRet == ERR_FMO_ALLOC && pSlice->sPps.uiSliceGroupMapType < 2;
      iState |= kNoMemory ? DS_OUT_OF_MEMORY : DS_BITSTREAM_ERROR;
      continue;
    }
    memcpy(pCtx->sRefPic.pRefLists, pSlice->pRefLists, sizeof(pCtx->sRefPic.pRefLists));
    memcpy(pCtx->sRefPic.uiRefListCount, pSlice->uiRefListCount, sizeof(pCtx->sRefPic.uiRefListCount));
    memcpy(pCtx->sRefPic.iTemporalScale, pSlice->iTemporalScale, sizeof(pCtx->sRefPic.iTemporalScale));
    // The awaited rows are per list entry, and the lists are the slice's own.
    QuelAwaitedRowsReset(&sRows);
    if (kpSh->iFirstMbInSlice != sProg.iContiguous) sProg.bRaster = false;
    QuelPrepareSliceConstruction(pCtx);
    const int32_t kRet = QuelDecodeAndConstructSlice(pCtx);
    // A slice starting at a macroblock the picture already decoded adds nothing: it is dropped, and
    // the picture keeps its state (as without threads, where the picture was finished before it).
    if (kRet == ERR_MB_SLICE_REDUNDANT) iState |= kFrameStateSliceDropped;
    else if (kRet != 0) iState |= DS_BITSTREAM_ERROR;
  }

  if (pCtx->iTotalNumMbRec != kTotal) {
    // Concealment reads the references and the previous picture anywhere: wait until they are done.
    for (int32_t i = 0; i < pJob->iHoldCount; ++i) {
      SPicture* pHeld = &pJob->pProxies[i];
      if (pHeld != pPic) QuelPicRowWait(pHeld, QuelPicRowEventCount(pHeld) - 1);
    }
    // Missing macroblocks are reported at the hand-out as the decoder without threads reports them:
    // concealed, or (without concealment) a picture short of macroblocks.
    iState |= kFrameStateIncomplete;
    if (ConcealmentOn(pCtx) && ConcealIncompletePicture(pCtx)) {
      iState |= DS_DATA_CONCEALED;
    } else {
      if (ConcealmentOn(pCtx)) iState |= DS_BITSTREAM_ERROR;
      QuelDeblockingFilterPicture(pCtx);
    }
  } else {
    QuelDeblockingFilterPicture(pCtx);
  }
  QuelFrameFinishRows(&sProg, kH, false);
  iState |= pCtx->iDecodeState;
  pCtx->pAwaitedRows = nullptr;
  pCtx->pRowProgress = nullptr;
  pCtx->pCurPicture = nullptr;
  pCtx->iTotalNumMbRec = 0;
  return iState;
}

int32_t OrderDiff(uint32_t uiA, uint32_t uiB) {
  return static_cast<int32_t>(uiA - uiB);
}

// Decides the oldest logged picture (its worker is waited for) and drops it from the log.
void JudgeOldest(TagFrameThreading* pFt, bool bWaitIdr) {
  TagFrameOrderEntry& e = pFt->sOrderLog[pFt->iOrderHead];
  if (!e.bDone) {
    e.iState = QuelFrameWaitPicture(e.pPic);
    e.bDone = true;
  }
  // Without threads any error without concealment makes the decoder wait for an IDR picture.
  const bool kFailed =
      (e.iState & (DS_BITSTREAM_ERROR | DS_OUT_OF_MEMORY | kFrameStateSliceDropped | kFrameStateIncomplete)) != 0;
  const bool kDecoded =
      (e.iState & (DS_BITSTREAM_ERROR | DS_OUT_OF_MEMORY | DS_DATA_CONCEALED | kFrameStateIncomplete)) == 0;
  if (e.bIdr) pFt->bFailedReference = false;
  bool bFrozen = pFt->bFrozen || e.bFrozenBefore;
  if (e.bCleanIdr && kDecoded) bFrozen = false;
  if (e.bFrozenAfter) bFrozen = true;
  pFt->bFrozen = bFrozen;
  if (e.bFrozenAfter) pFt->iUnreported |= e.iState & ~(kFrameStateSliceDropped | kFrameStateIncomplete);
  // A picture already given back to the pool and reused (decided after its output) keeps its new verdict.
  if (e.pPic->uiDecodeOrder == e.uiDecodeOrder) e.pPic->bWithheldAfterFailure = (bWaitIdr && pFt->bFailedReference) || bFrozen;
  if (kFailed && bWaitIdr) pFt->bFailedReference = true;
  pFt->iOrderHead = (pFt->iOrderHead + 1) % kFrameOrderLogSize;
  --pFt->iOrderCount;
}

// The slot's finished picture: its worker's result goes into its log entry before the picture may
// be reused.
void RecordFinished(TagFrameThreading* pFt, SPicture* pPic) {
  if (pPic == nullptr) return;
  for (int32_t k = 0; k < pFt->iOrderCount; ++k) {
    TagFrameOrderEntry& e = pFt->sOrderLog[(pFt->iOrderHead + k) % kFrameOrderLogSize];
    if (e.pPic == pPic && !e.bDone) {
      e.iState = QuelPicRowEventsState(pPic);
      e.bDone = true;
    }
  }
}

// The thread index selects both the job and the worker context, so two workers share neither.
// MoveJobIntoSlot has filled the slot's job beforehand.
int32_t FrameJob(tagSQuelDecThreadCtx* pSlot, void* pArg) {
  TagFrameThreading* pFt = static_cast<TagFrameThreading*>(pArg);
  const int32_t kIdx = pSlot->iThreadIndex;
  TagFramePicJob* pJob = &pFt->sSlotJobs[kIdx];
  // The slot's picture gets all its rows posted on every way out of the job.
  pSlot->pPicture = pJob->pWorkPic;
  QuelThreadSignalStarted(pSlot);
  if (pJob->pPic == nullptr) return 0;
  int32_t iState = DS_OUT_OF_MEMORY;
  // Nothing thrown while decoding leaves the thread function; an exception is reported as out of
  // memory.
  try {
    iState = DecodePictureJob(pFt->pWorkerCtx[kIdx], pJob);
  } catch (...) {
    iState = DS_OUT_OF_MEMORY;
  }
  // Stored before the return, because the last rows are posted after it. A thread woken in
  // QuelFrameWaitPicture reads the state immediately.
  QuelPicRowEventsSetState(pJob->pWorkPic, iState);
  return iState;
}

// Runs on the calling thread once the slot is idle: its last job's holds go, the pending job moves in.
int32_t MoveJobIntoSlot(tagSQuelDecThreadCtx* pSlot, void* pArg) {
  TagFrameThreading* pFt = static_cast<TagFrameThreading*>(pArg);
  TagFramePicJob* pSlotJob = &pFt->sSlotJobs[pSlot->iThreadIndex];
  RecordFinished(pFt, pSlotJob->pPic);
  ReleaseHolds(pSlotJob);
  TagFramePicJob sSwap = *pSlotJob;
  *pSlotJob = pFt->sPending;
  pFt->sPending = sSwap;
  pFt->sPending.pPic = nullptr;
  pFt->sPending.iSliceCount = 0;
  pFt->sPending.iHoldCount = 0;
  pFt->bPending = false;
  return 0;
}

}  // namespace

TagFrameThreading* QuelFrameThreadingOpen(TagQuelDecoderContext* pFront, int32_t iCount, PMakeWorkerCtx pfnMake,
                                          PFreeWorkerCtx pfnFree, void* pArg) {
  if (pFront == nullptr || pFront->pAllocator == nullptr || iCount < 1 || iCount > kMaxFrameThreads ||
      pfnMake == nullptr || pfnFree == nullptr)
    return nullptr;
  QuelCommon::CMemoryAlign* pMa = pFront->pAllocator;
  TagFrameThreading* pFt =
      static_cast<TagFrameThreading*>(pMa->QuelMallocz(sizeof(TagFrameThreading), "frame threading"));
  if (pFt == nullptr) return nullptr;
  pFt->pFrontCtx = pFront;
  pFt->iThreadCount = iCount;
  pFt->pfnFreeWorker = pfnFree;
  pFt->pWorkerArg = pArg;
  // Done before the first step that can fail, because QuelFrameThreadingClose, which cleans up
  // after a partial start, closes sThreads in each case.
  QuelDecThreadsInit(&pFt->sThreads);
  bool bOk = InitJob(&pFt->sPending, pMa);
  for (int32_t i = 0; bOk && i < iCount; ++i) {
    bOk = InitJob(&pFt->sSlotJobs[i], pMa);
    if (bOk) {
      pFt->pWorkerLast[i] = static_cast<TagLastDecPicInfo*>(pMa->QuelMallocz(sizeof(TagLastDecPicInfo), "worker last"));
      pFt->pWorkerStats[i] = static_cast<SDecoderStatistics*>(pMa->QuelMallocz(sizeof(SDecoderStatistics), "worker stats"));
      pFt->pWorkerCtx[i] = pfnMake(pArg);
      bOk = pFt->pWorkerCtx[i] != nullptr && pFt->pWorkerLast[i] != nullptr && pFt->pWorkerStats[i] != nullptr;
      if (bOk) {
        pFt->pWorkerCtx[i]->pLastDecodedInfo = pFt->pWorkerLast[i];
        pFt->pWorkerCtx[i]->pStatistics = pFt->pWorkerStats[i];
        pFt->pWorkerLast[i]->iPrevFrameNum = -1;
      }
    }
  }
  // The threads start last, when each slot has its job buffers and a complete context.
  if (bOk) bOk = OpenDecoderThreads(&pFt->sThreads, iCount, FrameJob, pFt) == 0;
  if (!bOk) {
    QuelFrameThreadingClose(&pFt);
    return nullptr;
  }
  return pFt;
}

void QuelFrameThreadingClose(TagFrameThreading** ppFt) {
  if (ppFt == nullptr || *ppFt == nullptr) return;
  TagFrameThreading* pFt = *ppFt;
  // The workers use the jobs, contexts and records freed below, so they have to be gone first.
  CloseDecoderThreads(&pFt->sThreads);
  QuelCommon::CMemoryAlign* pMa = pFt->pFrontCtx->pAllocator;
  // The pending picture will not be decoded; posting its rows keeps a waiter from blocking
  // forever.
  if (pFt->bPending && pFt->sPending.pPic != nullptr) QuelPicRowEventsPostAll(pFt->sPending.pPic);
  FreeJob(&pFt->sPending, pMa);
  // Covers the full arrays rather than iThreadCount. Slots that were not set up are zero from the
  // allocation, so they have no records, holds or context. A worker context goes before the record
  // and statistics it points at.
  for (int32_t i = 0; i < kMaxFrameThreads; ++i) {
    FreeJob(&pFt->sSlotJobs[i], pMa);
    if (pFt->pWorkerCtx[i] != nullptr) pFt->pfnFreeWorker(pFt->pWorkerCtx[i], pFt->pWorkerArg);
    pFt->pWorkerCtx[i] = nullptr;
    pMa->QuelFree(pFt->pWorkerLast[i], "worker last");
    pMa->QuelFree(pFt->pWorkerStats[i], "worker stats");
    pFt->pWorkerLast[i] = nullptr;
    pFt->pWorkerStats[i] = nullptr;
  }
  if (pFt->pFrontCtx->pFrameThreading == pFt) pFt->pFrontCtx->pFrameThreading = nullptr;
  pMa->QuelFree(pFt, "frame threading");
  *ppFt = nullptr;
}

bool QuelFrameThreadingUsable(const TagQuelDecoderContext* kpFront) {
  if (Ft(kpFront) == nullptr) return false;
  if (kpFront->pParam == nullptr || kpFront->pParam->bParseOnly) return false;
  return true;
}

QuelCommon::QuelStatus QuelFrameJobBegin(TagQuelDecoderContext* pFront, SPicture* pPic, bool bReference) {
  TagFrameThreading* pFt = Ft(pFront);
  if (pFt == nullptr || pPic == nullptr || pFront->pSps == nullptr) return ERR_INFO_INVALID_ACCESS;
  TagFramePicJob* pJob = &pFt->sPending;
  if (pFt->bPending) QuelFrameJobDiscard(pFront);
  pJob->pPic = pPic;
  pJob->iSliceCount = 0;
  pJob->iHoldCount = 0;
  pJob->bReference = bReference;
  pJob->bFrozenBefore = pJob->bFrozenAfter = pJob->bCleanIdr = false;
  pPic->bThreadReference = bReference;
  pJob->iMbWidth = static_cast<int32_t>(pFront->pSps->iMbWidth);
  pJob->iMbHeight = static_cast<int32_t>(pFront->pSps->iMbHeight);
  pJob->pPrevDecoded = pFront->pLastDecodedInfo != nullptr ? pFront->pLastDecodedInfo->pPreviousDecodedPictureInDpb
                                                           : pFront->pPreviousDecodedPictureInDpb;
  const int32_t kRows = QuelPicRowCount(16 * pJob->iMbHeight);
  if (QuelPicRowEventCount(pPic) != kRows && QuelPicRowEventsCreate(pPic, kRows, pPic->pAllocator) != 0)
    return ERR_INFO_OUT_OF_MEMORY;
  QuelPicRowEventsReset(pPic);
  QuelPicRowEventsSetState(pPic, 0);
  pFt->bPending = true;
  return 0;
}

QuelCommon::QuelStatus QuelFrameJobAddSlice(TagQuelDecoderContext* pFront, const TagNalUnit* kpNal) {
  TagFrameThreading* pFt = Ft(pFront);
  if (pFt == nullptr || !pFt->bPending || kpNal == nullptr || pFront->pCurrentLayer == nullptr)
    return ERR_INFO_INVALID_ACCESS;
  const TagDqLayer* kpL = pFront->pCurrentLayer;
  const TagSliceHeaders& kSh = kpL->sLayerInfo.sSliceHeader;
  if (kSh.pSps == nullptr || kSh.pPps == nullptr) return ERR_INFO_INVALID_ACCESS;
  QuelCommon::CMemoryAlign* pMa = pFront->pAllocator;
  TagFramePicJob* pJob = &pFt->sPending;
  TagFrameSliceJob* pSlice = NextSlice(pJob, pMa);
  if (pSlice == nullptr) return ERR_INFO_OUT_OF_MEMORY;
  pSlice->sNal.sNalHeaderExt = kpNal->sNalHeaderExt;
  pSlice->sNal.sSliceHeaderExt = kpNal->sSliceHeaderExt;
  pSlice->sNal.uiTimeStamp = kpNal->uiTimeStamp;
  pSlice->sNal.bAvcBaseFlag = kpNal->bAvcBaseFlag;
  pSlice->sNal.pNalPos = nullptr;
  pSlice->sNal.iNalLength = 0;
  pSlice->sNal.sSliceHeader = kSh;  // with the weights and counts the calling thread resolved
  pSlice->sSps = *kSh.pSps;
  pSlice->sPps = *kSh.pPps;
  pSlice->sNal.sSliceHeader.pSps = &pSlice->sSps;
  pSlice->sNal.sSliceHeader.pPps = &pSlice->sPps;
  pSlice->sNal.sSliceHeader.pSubsetSps = nullptr;
  if (!CopySliceData(pSlice, kpNal->sSliceBitsRead, pMa)) return ERR_INFO_OUT_OF_MEMORY;
  memcpy(pSlice->pRefLists, pFront->sRefPic.pRefLists, sizeof(pSlice->pRefLists));
  memcpy(pSlice->uiRefListCount, pFront->sRefPic.uiRefListCount, sizeof(pSlice->uiRefListCount));
  memcpy(pSlice->iTemporalScale, pFront->sRefPic.iTemporalScale, sizeof(pSlice->iTemporalScale));
  pSlice->bRefListIncomplete = kpL->bRefListIncomplete;
  ++pJob->iSliceCount;
  return 0;
}

bool QuelFrameJobPending(const TagQuelDecoderContext* kpFront) {
  const TagFrameThreading* kpFt = Ft(kpFront);
  return kpFt != nullptr && kpFt->bPending;
}

void QuelFrameJobDiscard(TagQuelDecoderContext* pFront) {
  TagFrameThreading* pFt = Ft(pFront);
  if (pFt == nullptr || !pFt->bPending) return;
  // Nobody waits for a picture that will not be decoded.
  if (pFt->sPending.pPic != nullptr) QuelPicRowEventsPostAll(pFt->sPending.pPic);
  // The arrays and slice records remain for the next picture; just the counts are reset.
  ReleaseHolds(&pFt->sPending);
  pFt->sPending.pPic = nullptr;
  pFt->sPending.iSliceCount = 0;
  pFt->bPending = false;
}

QuelCommon::QuelStatus QuelFrameJobSubmit(TagQuelDecoderContext* pFront) {
  TagFrameThreading* pFt = Ft(pFront);
  if (pFt == nullptr || !pFt->bPending || pFt->sPending.pPic == nullptr) return ERR_INFO_INVALID_ACCESS;
  TagFramePicJob* pJob = &pFt->sPending;
  // Every picture the worker reads stays out of the pool's reach until the slot is reused.
  AddHold(pJob, pJob->pPic);
  AddHold(pJob, pJob->pPrevDecoded);
  for (int32_t s = 0; s < pJob->iSliceCount; ++s) {
    const TagFrameSliceJob* kpSlice = pJob->ppSlices[s];
    for (int32_t l = 0; l < LIST_A; ++l) {
      for (int32_t i = 0; i < kMaxRefListEntries; ++i) AddHold(pJob, kpSlice->pRefLists[l][i]);
    }
  }
  // The worker's frozen copies, and every picture pointer it follows mapped onto them.
  for (int32_t i = 0; i < pJob->iHoldCount; ++i) pJob->pProxies[i] = *pJob->ppHolds[i];
  for (int32_t i = 0; i < pJob->iHoldCount; ++i) {
    SPicture* pProxy = &pJob->pProxies[i];
    for (int32_t l = 0; l < LIST_A; ++l) {
      for (int32_t k = 0; k < kMaxRefListEntries; ++k) pProxy->pRefSnapshot[l][k] = Proxy(pJob, pProxy->pRefSnapshot[l][k]);
    }
  }
  for (int32_t s = 0; s < pJob->iSliceCount; ++s) {
    TagFrameSliceJob* pSlice = pJob->ppSlices[s];
    for (int32_t l = 0; l < LIST_A; ++l) {
      for (int32_t i = 0; i < kMaxRefListEntries; ++i) pSlice->pRefLists[l][i] = Proxy(pJob, pSlice->pRefLists[l][i]);
    }
  }
  pJob->pWorkPic = Proxy(pJob, pJob->pPic);
  pJob->pWorkPrev = Proxy(pJob, pJob->pPrevDecoded);
  // The output of this picture and of later ones depends on whether this one decodes.
  {
    if (pFt->iOrderCount >= kFrameOrderLogSize) JudgeOldest(pFt, !ConcealmentOn(pFront));
      TagFrameOrderEntry& e = pFt->sOrderLog[(pFt->iOrderHead + pFt->iOrderCount) % kFrameOrderLogSize];
    e.pPic = pJob->pPic;
    e.uiDecodeOrder = pJob->pPic->uiDecodeOrder;
    e.bReference = pJob->bReference;
    e.bIdr = pJob->pPic->bIdrFlag;
    e.bFrozenBefore = pJob->bFrozenBefore;
    e.bFrozenAfter = pJob->bFrozenAfter;
    e.bCleanIdr = pJob->bCleanIdr;
    e.bDone = false;
    e.iState = 0;
    ++pFt->iOrderCount;
  }
  if (ThreadDecodeFrameInternal(&pFt->sThreads, nullptr, 0, nullptr, nullptr, MoveJobIntoSlot, pFt) == nullptr) {
    QuelFrameJobDiscard(pFront);
    return ERR_INFO_INVALID_ACCESS;
  }
  return 0;
}

void QuelFrameThreadingDrain(TagQuelDecoderContext* pFront) {
  TagFrameThreading* pFt = Ft(pFront);
  if (pFt == nullptr) return;
  QuelDecThreadsWaitIdle(&pFt->sThreads);
  for (int32_t i = 0; i < pFt->iThreadCount; ++i) RecordFinished(pFt, pFt->sSlotJobs[i].pPic);
  // Every handed-over picture is decided now: the pool may be rebuilt, and the log must not point
  // into it afterwards.
  while (pFt->iOrderCount > 0) JudgeOldest(pFt, !ConcealmentOn(pFront));
  // Without its holds a slot's last picture may be started again on another slot: the slot forgets
  // it, so that its next job does not take the new decoding's log entry for its own finished one.
  for (int32_t i = 0; i < pFt->iThreadCount; ++i) {
    ReleaseHolds(&pFt->sSlotJobs[i]);
    pFt->sSlotJobs[i].pPic = nullptr;
    pFt->sSlotJobs[i].pWorkPic = pFt->sSlotJobs[i].pWorkPrev = nullptr;
  }
}

bool QuelFrameWithheldAfterFailure(TagQuelDecoderContext* pFront, SPicture* pPic, bool bWaitIdr) {
  TagFrameThreading* pFt = Ft(pFront);
  if (pFt == nullptr || pPic == nullptr) return false;
  while (pFt->iOrderCount > 0 &&
         OrderDiff(pFt->sOrderLog[pFt->iOrderHead].uiDecodeOrder, pPic->uiDecodeOrder) <= 0)
    JudgeOldest(pFt, bWaitIdr);
  return pPic->bWithheldAfterFailure;
}

int32_t QuelFrameTakeUnreported(TagQuelDecoderContext* pFront) {
  TagFrameThreading* pFt = Ft(pFront);
  if (pFt == nullptr) return 0;
  const int32_t kState = pFt->iUnreported;
  pFt->iUnreported = 0;
  return kState;
}

void QuelFrameJobSetOutputState(TagQuelDecoderContext* pFront, bool bFrozenBefore, bool bFrozenAfter, bool bCleanIdr) {
  TagFrameThreading* pFt = Ft(pFront);
  if (pFt == nullptr || !pFt->bPending) return;
  pFt->sPending.bFrozenBefore = bFrozenBefore;
  pFt->sPending.bFrozenAfter = bFrozenAfter;
  pFt->sPending.bCleanIdr = bCleanIdr;
}

int32_t QuelFrameWaitPicture(SPicture* pPic) {
  if (pPic == nullptr) return 0;
  const int32_t kRows = QuelPicRowEventCount(pPic);
  if (kRows <= 0) return 0;
  // The last row is enough: QuelFrameRowProgress stops short of the final two rows, so the last
  // one is posted after the job has ended and its state is stored.
  QuelPicRowWait(pPic, kRows - 1);
  return QuelPicRowEventsState(pPic);
}

}  // namespace QuelDec
