// Zorvan. Licensed under the BSD 2-Clause licence.
// decoder_thread.cpp: row-ready events, awaited reference rows, thread slots, the worker loop and the
// hand-over of access units to the workers
#include "decoder/decoder_thread.h"

#include <string.h>

#include "common/memory_align.h"

namespace QuelDec {

using QuelCommon::EventCreate;
using QuelCommon::EventDestroy;
using QuelCommon::EventPost;
using QuelCommon::EventReset;
using QuelCommon::EventWait;
using QuelCommon::SDecEvent;
using QuelCommon::SemCreate;
using QuelCommon::SemDestroy;
using QuelCommon::SemRelease;
using QuelCommon::SemWait;

namespace {

// Common gate of the row-event functions below except create and destroy. A null picture, a
// missing record and a record without rows all come back as null, which the callers treat as "no
// events": posts do nothing, waits return at once and the row count is 0. A non-null result
// therefore has iRows of at least 1.
TagPicRowEvents* RowEvents(const SPicture* kpPic) {
  if (kpPic == nullptr) return nullptr;
  TagPicRowEvents* pEv = static_cast<TagPicRowEvents*>(kpPic->pReadyEvent);
  return pEv != nullptr && pEv->iRows > 0 && pEv->pEvents != nullptr ? pEv : nullptr;
}

// Needs iRows of at least 1, which RowEvents guarantees. With 68 rows, -3 becomes 0 and 70 becomes
// 67, so a position outside the picture still maps to a row that gets posted.
int32_t ClampRow(const TagPicRowEvents* kpEv, int32_t iRow) {
  if (iRow < 0) return 0;
  if (iRow >= kpEv->iRows) return kpEv->iRows - 1;
  return iRow;
}

}  // namespace

// Rounds up to whole macroblock rows: 1080 pixels give 1095 / 16 = 68. A zero or negative height
// still gives 1, the smallest count QuelPicRowEventsCreate accepts.
int32_t QuelPicRowCount(int32_t iPicHeight) {
  const int32_t kRows = iPicHeight > 0 ? (iPicHeight + 15) / 16 : 0;
  return kRows < 1 ? 1 : kRows;
}

QuelCommon::QuelStatus QuelPicRowEventsCreate(SPicture* pPic, int32_t iRows, QuelCommon::CMemoryAlign* pMa) {
  if (pPic == nullptr || pMa == nullptr || iRows < 1 || iRows > 65536) return 1;
  QuelPicRowEventsDestroy(pPic, pMa);
  TagPicRowEvents* pEv = static_cast<TagPicRowEvents*>(pMa->QuelMallocz(sizeof(TagPicRowEvents), "pPic->pReadyEvent"));
  if (pEv == nullptr) return 1;
  pEv->pEvents = static_cast<SDecEvent*>(
      pMa->QuelMallocz(static_cast<uint32_t>(sizeof(SDecEvent) * static_cast<uint32_t>(iRows)), "pReadyEvent rows"));
  if (pEv->pEvents == nullptr) {
    pMa->QuelFree(pEv, "pPic->pReadyEvent");
    return 1;
  }
  // A picture nobody is decoding is ready: rows start posted and are cleared when a worker takes the
  // picture (QuelPicRowEventsReset), so that a reference no worker will ever decode (a picture of an
  // earlier sequence, a frame inferred for a frame_num gap) never blocks anybody.
  for (int32_t i = 0; i < iRows; ++i) {
    if (EventCreate(&pEv->pEvents[i], 1, 1) != 0) {
      for (int32_t j = 0; j < i; ++j) EventDestroy(&pEv->pEvents[j]);
      pMa->QuelFree(pEv->pEvents, "pReadyEvent rows");
      pMa->QuelFree(pEv, "pPic->pReadyEvent");
      return 1;
    }
  }
  pEv->iRows = iRows;
  pPic->pReadyEvent = pEv;
  return 0;
}

// No thread may still wait on or post these rows, because the events are destroyed and their
// memory freed. Clearing the pointer makes a second call harmless and turns later waits into
// no-ops.
void QuelPicRowEventsDestroy(SPicture* pPic, QuelCommon::CMemoryAlign* pMa) {
  if (pPic == nullptr || pPic->pReadyEvent == nullptr || pMa == nullptr) return;
  TagPicRowEvents* pEv = static_cast<TagPicRowEvents*>(pPic->pReadyEvent);
  for (int32_t i = 0; pEv->pEvents != nullptr && i < pEv->iRows; ++i) EventDestroy(&pEv->pEvents[i]);
  pMa->QuelFree(pEv->pEvents, "pReadyEvent rows");
  pMa->QuelFree(pEv, "pPic->pReadyEvent");
  pPic->pReadyEvent = nullptr;
}

int32_t QuelPicRowEventCount(const SPicture* kpPic) {
  const TagPicRowEvents* kpEv = RowEvents(kpPic);
  return kpEv != nullptr ? kpEv->iRows : 0;
}

void QuelPicRowEventsSetState(SPicture* pPic, int32_t iState) {
  TagPicRowEvents* pEv = RowEvents(pPic);
  if (pEv != nullptr) pEv->iDecodeState = iState;
}

int32_t QuelPicRowEventsState(const SPicture* kpPic) {
  const TagPicRowEvents* kpEv = RowEvents(kpPic);
  return kpEv != nullptr ? kpEv->iDecodeState : 0;
}

// From here on, waits on this picture block until its rows are posted again. The worker that takes
// the picture has to store it in its slot's pPicture, so that FinishSlotWork can post whatever
// rows a failed job left out.
void QuelPicRowEventsReset(SPicture* pPic) {
  TagPicRowEvents* pEv = RowEvents(pPic);
  for (int32_t i = 0; pEv != nullptr && i < pEv->iRows; ++i) EventReset(&pEv->pEvents[i]);
}

void QuelPicRowEventsPostAll(SPicture* pPic) {
  TagPicRowEvents* pEv = RowEvents(pPic);
  for (int32_t i = 0; pEv != nullptr && i < pEv->iRows; ++i) EventPost(&pEv->pEvents[i]);
}

void QuelPicRowPost(SPicture* pPic, int32_t iRow) {
  TagPicRowEvents* pEv = RowEvents(pPic);
  if (pEv != nullptr) EventPost(&pEv->pEvents[ClampRow(pEv, iRow)]);
}

void QuelPicRowWait(SPicture* pPic, int32_t iRow) {
  TagPicRowEvents* pEv = RowEvents(pPic);
  if (pEv != nullptr) EventWait(&pEv->pEvents[ClampRow(pEv, iRow)], -1);
}

bool QuelPicRowReady(SPicture* pPic, int32_t iRow) {
  TagPicRowEvents* pEv = RowEvents(pPic);
  if (pEv == nullptr) return true;
  // A zero timeout only polls. The events are manual-reset, so a successful poll does not use up
  // the signal for other waiters.
  return EventWait(&pEv->pEvents[ClampRow(pEv, iRow)], 0) == QuelCommon::QUEL_WAIT_SIGNALED;
}

// Example: iPosYQuarter 130 and height 16 give 32 + 16 + 2 = 50, so row 50 / 16 = 3. A block
// wholly above the picture, say -200, gives -50 + 18 = -32 and needs row 0; one far below it needs
// the last row.
int32_t QuelRefRowNeeded(int32_t iPosYQuarter, int32_t iBlockHeight, int32_t iMbRows) {
  if (iMbRows < 1) return 0;
  // 64-bit: positions come from motion vectors of a damaged stream too.
  const int64_t kLowest = (static_cast<int64_t>(iPosYQuarter) >> 2) + iBlockHeight + 2;
  int64_t iRow = kLowest >= 0 ? kLowest / 16 : 0;
  if (iRow >= iMbRows) iRow = iMbRows - 1;
  return static_cast<int32_t>(iRow);
}

// Has to run before each new picture: a row number left from the previous one would make the wait
// functions skip a wait on a different reference.
void QuelAwaitedRowsReset(TagAwaitedRows* pRows) {
  for (int32_t l = 0; l < LIST_A; ++l) {
    for (int32_t i = 0; i < kMaxRefListEntries; ++i) pRows->iRow[l][i] = -1;
  }
  pRows->iColocatedRow = -1;
}

void QuelWaitRefRow(TagAwaitedRows* pRows, int32_t iList, int32_t iRefIdx, SPicture* pRef, int32_t iRow) {
  if (pRows == nullptr || pRef == nullptr || iList < 0 || iList >= LIST_A || iRefIdx < 0 ||
      iRefIdx >= kMaxRefListEntries)
    return;
  if (iRow < 0) iRow = 0;
  // Skipping relies on rows being posted from top to bottom: once row 5 has been awaited, requests
  // for rows 0 to 5 return without touching the event. The record is not locked, so it belongs to
  // a single decoding thread.
  if (iRow <= pRows->iRow[iList][iRefIdx]) return;
  QuelPicRowWait(pRef, iRow);
  pRows->iRow[iList][iRefIdx] = iRow;
}

void QuelWaitColocatedRow(TagAwaitedRows* pRows, SPicture* pColoc, int32_t iRow) {
  if (pRows == nullptr || pColoc == nullptr) return;
  if (iRow < 0) iRow = 0;
  if (iRow <= pRows->iColocatedRow) return;
  QuelPicRowWait(pColoc, iRow);
  pRows->iColocatedRow = iRow;
}

// ---------------------------------------------------------------------------------------------

namespace {

// Everything a finished access unit owes the others, whatever way its job ended: the started event
// (the next access unit's worker waits for it), every row of its picture (later pictures wait for
// them) and the finished event.
void FinishSlotWork(tagSQuelDecThreadCtx* pSlot) {
  QuelThreadSignalStarted(pSlot);
  if (pSlot->pPicture != nullptr) QuelPicRowEventsPostAll(pSlot->pPicture);
  // Finish in decoding order: the earlier access units are all done (they wait for nothing later).
  QuelThreadWaitEarlierFinished(pSlot);
  TagDecThreads* pOwner = pSlot->pOwner;
  QuelCommon::QuelMutexLock(&pOwner->csFinished);
  pOwner->uiFinishedThrough = pSlot->uiDecodeOrder;
  QuelCommon::QuelCondBroadcast(&pOwner->cFinished);
  QuelCommon::QuelMutexUnlock(&pOwner->csFinished);
  EventPost(&pSlot->sFinishedEvent);
}

// Each pass releases sIdleSem once and then takes sWorkSem once, so an idle token means that the
// previous unit is completely finished and the slot may be refilled. The slot's fields belong to
// the caller while the worker is idle and to the worker after sWorkSem is released.
void* pThrProcFrame(void* pArg) {
  tagSQuelDecThreadCtx* pSlot = static_cast<tagSQuelDecThreadCtx*>(pArg);
  TagDecThreads* pOwner = pSlot->pOwner;
  for (;;) {
    SemRelease(&pSlot->sIdleSem, nullptr);
    SemWait(&pSlot->sWorkSem, -1);
    if (pSlot->iCommand == 1) break;
    if (pSlot->iCommand != 0) continue;
    tagSQuelDecThreadCtx* pPrev = pSlot->pPrevSlot;
    if (pPrev != nullptr) {
      // The previous access unit posts this on every exit path, so the wait always ends.
      EventWait(&pPrev->sStartedEvent, -1);
      // The event is manual-reset and has this worker as its one waiter. Clearing it here makes it
      // ready for the next unit placed in that slot; left posted, it would let that unit's
      // successor start too early.
      EventReset(&pPrev->sStartedEvent);
    }
    // Forgets the slot's previous picture, so that a job failing before it picks one does not post
    // rows of a picture that may already be in use elsewhere. Anything the parse callback stored
    // here is dropped too.
    pSlot->pPicture = nullptr;
    pSlot->bStartedPosted = false;
    if (pSlot->iThreadCount >= 2) EventReset(&pSlot->sFinishedEvent);
    // Starts from the parse result stored by the hand-over, so parse errors and job errors end up
    // together in iResult.
    int32_t iResult = pSlot->iResult;
    try {
      if (pOwner->pfnJob != nullptr) iResult |= pOwner->pfnJob(pSlot, pOwner->pJobArg);
    } catch (...) {
      iResult |= DS_OUT_OF_MEMORY;
    }
    pSlot->iResult = iResult;
    FinishSlotWork(pSlot);
  }
  return nullptr;
}

void DestroySlot(tagSQuelDecThreadCtx* pSlot) {
  SemDestroy(&pSlot->sWorkSem);
  SemDestroy(&pSlot->sIdleSem);
  EventDestroy(&pSlot->sStartedEvent);
  EventDestroy(&pSlot->sFinishedEvent);
}

// Closes the first iMade slots (threads running for those with bThreadStarted) and the shared objects.
void TearDown(TagDecThreads* pThreads, int32_t iMade) {
  EventPost(&pThreads->sReleaseEvent);
  // Every worker leaves before any slot's objects go: a worker still busy reads the started event
  // of the slot before it.
  for (int32_t i = 0; i < iMade; ++i) {
    tagSQuelDecThreadCtx* pSlot = &pThreads->sSlots[i];
    if (pSlot->bThreadStarted) {
      SemWait(&pSlot->sIdleSem, -1);
      pSlot->iCommand = 1;
      SemRelease(&pSlot->sWorkSem, nullptr);
      QuelCommon::ThreadWait(pSlot->hThread);
      pSlot->bThreadStarted = false;
    }
  }
  for (int32_t i = 0; i < iMade; ++i) DestroySlot(&pThreads->sSlots[i]);
  QuelCommon::QuelMutexDestroy(&pThreads->csDecoder);
  QuelCommon::QuelCondDestroy(&pThreads->cFinished);
  QuelCommon::QuelMutexDestroy(&pThreads->csFinished);
  EventDestroy(&pThreads->sBufferingEvent);
  EventDestroy(&pThreads->sReleaseEvent);
  const uint32_t kCounter = pThreads->uiDecodeCounter;
  QuelDecThreadsInit(pThreads);
  pThreads->uiDecodeCounter = kCounter;
  pThreads->uiFinishedThrough = kCounter;  // every worker was idle: all handed-over units are done
}

}  // namespace

// Only clears memory and destroys nothing, so it must not be used on a record whose threads are
// open.
void QuelDecThreadsInit(TagDecThreads* pThreads) {
  if (pThreads == nullptr) return;
  memset(static_cast<void*>(pThreads), 0, sizeof(*pThreads));
}

bool QuelDecThreadsOpen(const TagDecThreads* kpThreads) { return kpThreads != nullptr && kpThreads->iThreadCount > 0; }

QuelCommon::QuelStatus OpenDecoderThreads(TagDecThreads* pThreads, int32_t iCount, PFrameJob pfnJob, void* pJobArg) {
  if (pThreads == nullptr || iCount < 1 || iCount > kMaxFrameThreads || QuelDecThreadsOpen(pThreads)) return 1;
  const uint32_t kCounter = pThreads->uiDecodeCounter;
  QuelDecThreadsInit(pThreads);
  pThreads->uiDecodeCounter = kCounter;
  pThreads->uiFinishedThrough = kCounter;
  if (QuelCommon::QuelMutexInit(&pThreads->csDecoder) != 0) return 1;
  if (QuelCommon::QuelMutexInit(&pThreads->csFinished) != 0) {
    QuelCommon::QuelMutexDestroy(&pThreads->csDecoder);
    return 1;
  }
  if (QuelCommon::QuelCondInit(&pThreads->cFinished) != 0) {
    QuelCommon::QuelMutexDestroy(&pThreads->csFinished);
    QuelCommon::QuelMutexDestroy(&pThreads->csDecoder);
    return 1;
  }
  if (EventCreate(&pThreads->sBufferingEvent, 1, 1) != 0) {
    QuelCommon::QuelCondDestroy(&pThreads->cFinished);
    QuelCommon::QuelMutexDestroy(&pThreads->csFinished);
    QuelCommon::QuelMutexDestroy(&pThreads->csDecoder);
    return 1;
  }
  if (EventCreate(&pThreads->sReleaseEvent, 1, 1) != 0) {
    EventDestroy(&pThreads->sBufferingEvent);
    QuelCommon::QuelCondDestroy(&pThreads->cFinished);
    QuelCommon::QuelMutexDestroy(&pThreads->csFinished);
    QuelCommon::QuelMutexDestroy(&pThreads->csDecoder);
    return 1;
  }
  pThreads->pfnJob = pfnJob;
  pThreads->pJobArg = pJobArg;
  for (int32_t i = 0; i < iCount; ++i) {
    tagSQuelDecThreadCtx* pSlot = &pThreads->sSlots[i];
    pSlot->iThreadIndex = i;
    pSlot->iThreadCount = iCount;
    pSlot->pOwner = pThreads;
    bool bOk = SemCreate(&pSlot->sWorkSem, 0, 1) == 0;
    if (bOk && SemCreate(&pSlot->sIdleSem, 0, 1) != 0) {
      SemDestroy(&pSlot->sWorkSem);
      bOk = false;
    }
    if (bOk && EventCreate(&pSlot->sStartedEvent, 1, 0) != 0) {
      SemDestroy(&pSlot->sWorkSem);
      SemDestroy(&pSlot->sIdleSem);
      bOk = false;
    }
    if (bOk && EventCreate(&pSlot->sFinishedEvent, 1, 0) != 0) {
      SemDestroy(&pSlot->sWorkSem);
      SemDestroy(&pSlot->sIdleSem);
      EventDestroy(&pSlot->sStartedEvent);
      bOk = false;
    }
    if (!bOk) {
      TearDown(pThreads, i);
      return 1;
    }
    if (QuelCommon::ThreadCreate(&pSlot->hThread, pThrProcFrame, pSlot) != 0) {
      TearDown(pThreads, i + 1);
      return 1;
    }
    pSlot->bThreadStarted = true;
  }
  pThreads->iThreadCount = iCount;
  return 0;
}

void CloseDecoderThreads(TagDecThreads* pThreads) {
  if (!QuelDecThreadsOpen(pThreads)) return;
  TearDown(pThreads, pThreads->iThreadCount);
}

void QuelThreadWaitEarlierFinished(tagSQuelDecThreadCtx* pSlot) {
  if (pSlot == nullptr || pSlot->pOwner == nullptr) return;
  TagDecThreads* pOwner = pSlot->pOwner;
  const uint32_t kBefore = pSlot->uiDecodeOrder - 1;
  QuelCommon::QuelMutexLock(&pOwner->csFinished);
  // Signed distance: order numbers may wrap.
  while (static_cast<int32_t>(kBefore - pOwner->uiFinishedThrough) > 0)
    QuelCommon::QuelCondWait(&pOwner->cFinished, &pOwner->csFinished);
  QuelCommon::QuelMutexUnlock(&pOwner->csFinished);
}

// Posting once per unit matters because the next unit's worker resets the event after its wait. A
// second post after that reset would stay behind and release the successor of this slot's next
// unit too early.
void QuelThreadSignalStarted(tagSQuelDecThreadCtx* pSlot) {
  if (pSlot == nullptr || pSlot->bStartedPosted) return;
  pSlot->bStartedPosted = true;
  EventPost(&pSlot->sStartedEvent);
}

tagSQuelDecThreadCtx* ThreadDecodeFrameInternal(TagDecThreads* pThreads, const uint8_t* kpSrc, int32_t iSrcLen,
                                                uint8_t** ppDst, const SBufferInfo* kpInfo,
                                                PParseAccessUnit pfnParse, void* pParseArg) {
  if (!QuelDecThreadsOpen(pThreads)) return nullptr;
  const int32_t kCount = pThreads->iThreadCount;
  tagSQuelDecThreadCtx* pSlot = pThreads->iActiveSlotCount < kCount ? &pThreads->sSlots[pThreads->iActiveSlotCount]
                                                                    : pThreads->pActiveSlots[0];
  SemWait(&pSlot->sIdleSem, -1);
  // Move the slot to the end of the active list.
  int32_t iAt = -1;
  for (int32_t i = 0; i < pThreads->iActiveSlotCount; ++i) {
    if (pThreads->pActiveSlots[i] == pSlot) iAt = i;
  }
  if (iAt >= 0) {
    for (int32_t i = iAt; i + 1 < pThreads->iActiveSlotCount; ++i)
      pThreads->pActiveSlots[i] = pThreads->pActiveSlots[i + 1];
    pThreads->pActiveSlots[pThreads->iActiveSlotCount - 1] = pSlot;
  } else {
    pThreads->pActiveSlots[pThreads->iActiveSlotCount++] = pSlot;
  }
  pSlot->pPrevSlot = kCount >= 2 ? pThreads->pLastSlot : nullptr;
  pSlot->pSrc = kpSrc;
  pSlot->iSrcLen = iSrcLen;
  pSlot->ppDst = ppDst;
  if (kpInfo != nullptr) memcpy(&pSlot->sDstInfo, kpInfo, sizeof(pSlot->sDstInfo));
  else memset(&pSlot->sDstInfo, 0, sizeof(pSlot->sDstInfo));
  pSlot->uiDecodeOrder = ++pThreads->uiDecodeCounter;
  pSlot->iResult = 0;
  if (pfnParse != nullptr) pSlot->iResult = pfnParse(pSlot, pParseArg);
  if (kCount >= 2) pThreads->pLastSlot = pSlot;
  pSlot->iCommand = 0;
  SemRelease(&pSlot->sWorkSem, nullptr);
  return pSlot;
}

// Taking and returning each token tests for idleness without changing it. Slots never handed any
// work are not in the active list and need no wait. Call it from the hand-over thread, which owns
// that list.
void QuelDecThreadsWaitIdle(TagDecThreads* pThreads) {
  if (!QuelDecThreadsOpen(pThreads)) return;
  for (int32_t i = 0; i < pThreads->iActiveSlotCount; ++i) {
    tagSQuelDecThreadCtx* pSlot = pThreads->pActiveSlots[i];
    SemWait(&pSlot->sIdleSem, -1);
    SemRelease(&pSlot->sIdleSem, nullptr);
  }
}

}  // namespace QuelDec
