// Zorvan. Licensed under the BSD 2-Clause licence.
// decoder_thread.h: frame-threading pieces of the decoder: per-picture row-ready events, the rows a
// motion-compensated block must wait for, the thread slots with their worker loop, and the hand-over
#ifndef ZORVAN_DECODER_DECODER_THREAD_H
#define ZORVAN_DECODER_DECODER_THREAD_H

#include <stdint.h>

#include "common/status.h"

#include "common/QuelPoolThread.h"
#include "common/QuelSync.h"
#include "decoder/picture.h"
#include "zorvan/zorvan_decoder.h"

namespace QuelCommon {
class CMemoryAlign;
}

namespace QuelDec {

struct TagQuelDecoderContext;

/// Most worker threads (and thread slots) of one decoder object.
enum { kMaxFrameThreads = 3 };

// ---------------------------------------------------------------------------------------------
// Row-ready events of a picture (SPicture::pReadyEvent): one manual-reset event per macroblock row.

/// Row events of a picture; the block lives in the picture's allocator.
struct TagPicRowEvents {
  int32_t iRows;
  QuelCommon::SDecEvent* pEvents;
  /// Decoding-state bits of the worker that decoded the picture, written before its last row is
  /// posted (read only after waiting for that row).
  int32_t iDecodeState;
};

/// Macroblock rows of a picture of iPicHeight pixels: max(1, (height + 15) / 16).
int32_t QuelPicRowCount(int32_t iPicHeight);
/// Gives the picture iRows unsignalled row events (replacing any it had). 0, or 1 on failure (the
/// picture then has none).
QuelCommon::QuelStatus QuelPicRowEventsCreate(SPicture* pPic, int32_t iRows, QuelCommon::CMemoryAlign* pMa);
/// Frees the picture's row events; a picture without events is left alone.
void QuelPicRowEventsDestroy(SPicture* pPic, QuelCommon::CMemoryAlign* pMa);
/// Rows of the picture's events (0 when it has none).
int32_t QuelPicRowEventCount(const SPicture* kpPic);
/// Clears every row event (a picture about to be decoded again).
void QuelPicRowEventsReset(SPicture* pPic);
/// Posts every row event (a finished picture, or one that will never be decoded).
void QuelPicRowEventsPostAll(SPicture* pPic);
/// The worker's decoding-state bits kept with the events (0 for a picture without events).
void QuelPicRowEventsSetState(SPicture* pPic, int32_t iState);
int32_t QuelPicRowEventsState(const SPicture* kpPic);
/// Posts the event of one row; the row is clamped into the picture.
void QuelPicRowPost(SPicture* pPic, int32_t iRow);
/// Waits without limit until the row is posted; the row is clamped into the picture (never below 0,
/// never past the last row). A picture without events does not block.
void QuelPicRowWait(SPicture* pPic, int32_t iRow);
/// True when the row (clamped) is already posted, or the picture has no events.
bool QuelPicRowReady(SPicture* pPic, int32_t iRow);

/// Macroblock row of a reference that a motion-compensated block must wait for: the lowest luma
/// row it reads is (iPosYQuarter >> 2) + iBlockHeight + 2 (the block's last row and the three the
/// six-tap filter takes below it), as a macroblock row clamped to [0, iMbRows - 1]. A row's event
/// is posted once the row is final: filtered, and its borders extended.
/// iPosYQuarter is the block's top in quarter samples including the motion vector.
int32_t QuelRefRowNeeded(int32_t iPosYQuarter, int32_t iBlockHeight, int32_t iMbRows);

/// The highest rows already awaited by the picture being decoded, per list and reference index, and
/// for the co-located picture of direct prediction. -1 = none yet.
struct TagAwaitedRows {
  int32_t iRow[LIST_A][kMaxRefListEntries];
  int32_t iColocatedRow;
};
void QuelAwaitedRowsReset(TagAwaitedRows* pRows);
/// Waits for row iRow of the reference at (iList, iRefIdx) unless a row at least that low was already
/// awaited. iRefIdx < 0 (concealment copies) and out-of-range indices never wait.
void QuelWaitRefRow(TagAwaitedRows* pRows, int32_t iList, int32_t iRefIdx, SPicture* pRef, int32_t iRow);
/// The same for the co-located picture.
void QuelWaitColocatedRow(TagAwaitedRows* pRows, SPicture* pColoc, int32_t iRow);

// ---------------------------------------------------------------------------------------------
// Thread slots and the worker loop.

struct tagSQuelDecThreadCtx;
struct TagDecThreads;

/// Decodes the access unit handed to the slot; returns the decoder state bits of that access unit.
/// Runs on the slot's worker. pSlot->pfnStarted must be called (through QuelThreadSignalStarted)
/// when the first slice starts; the loop calls it anyway on every exit path.
typedef int32_t (*PFrameJob)(tagSQuelDecThreadCtx* pSlot, void* pJobArg);

/// One thread slot.
struct tagSQuelDecThreadCtx {
  QuelCommon::SDecSemaphore sWorkSem;  ///< (0, max 1): released by the caller to hand work over
  QuelCommon::SDecSemaphore sIdleSem;  ///< (0, max 1): released by the worker when it goes idle
  QuelCommon::SDecThread hThread;
  bool bThreadStarted;
  int32_t iCommand;  ///< 0 decode the handed-over access unit, 1 leave the thread
  int32_t iThreadIndex;
  int32_t iThreadCount;
  TagQuelDecoderContext* pCtx;
  void* pDecoder;
  const uint8_t* pSrc;
  int32_t iSrcLen;
  uint8_t** ppDst;
  SBufferInfo sDstInfo;
  SPicture* pPicture;
  int32_t iPicIndex;
  uint32_t uiDecodeOrder;  ///< order number of the access unit in the slot (1, 2, ... in hand-over order)
  int32_t iResult;         ///< state bits of the slot's last access unit
  QuelCommon::SDecEvent sStartedEvent;   ///< posted when the access unit's first slice starts
  QuelCommon::SDecEvent sFinishedEvent;  ///< posted when the access unit is done (success or failure)
  tagSQuelDecThreadCtx* pPrevSlot;       ///< slot of the previous access unit (null: none)
  TagDecThreads* pOwner;
  bool bStartedPosted;  ///< this access unit already posted sStartedEvent (worker-only)
};
typedef tagSQuelDecThreadCtx SQuelDecThreadCtx;

/// The slots of one decoder object and the objects they share.
struct TagDecThreads {
  tagSQuelDecThreadCtx sSlots[kMaxFrameThreads];
  int32_t iThreadCount;  ///< 0 when closed
  tagSQuelDecThreadCtx* pActiveSlots[kMaxFrameThreads];  ///< oldest first
  int32_t iActiveSlotCount;
  tagSQuelDecThreadCtx* pLastSlot;
  QuelCommon::SDecEvent sBufferingEvent;  ///< posted after a worker put a picture into the reorder list
  QuelCommon::SDecEvent sReleaseEvent;    ///< lets workers start their NAL scan
  QuelCommon::QUEL_MUTEX csDecoder;              ///< the decoder lock: reorder list, its state and the statistics
  PFrameJob pfnJob;
  void* pJobArg;
  uint32_t uiDecodeCounter;  ///< order numbers given out by the hand-over (caller's thread only)
  /// Access units finish in decoding order: every order number up to this one is done. A counter
  /// (not a per-slot event that its worker resets for the next access unit) so that a waiter that
  /// has not woken yet can never miss the finish it waits for.
  uint32_t uiFinishedThrough;
  QuelCommon::QUEL_MUTEX csFinished;
  QuelCommon::QUEL_COND cFinished;
};

/// Zeroes the record (closed, no threads).
void QuelDecThreadsInit(TagDecThreads* pThreads);
/// Creates the lock, the two decoder events (posted), the slots' semaphores and events, and starts
/// iCount (1 to kMaxFrameThreads) workers running pfnJob. 0, or 1 when anything failed (everything
/// made so far is torn down again).
QuelCommon::QuelStatus OpenDecoderThreads(TagDecThreads* pThreads, int32_t iCount, PFrameJob pfnJob, void* pJobArg);
/// Waits until every worker is idle, tells each to leave, joins it and destroys everything.
/// Closed records are left alone.
void CloseDecoderThreads(TagDecThreads* pThreads);
/// True between a successful open and the close.
bool QuelDecThreadsOpen(const TagDecThreads* kpThreads);

/// Hands an access unit to a slot (on the caller's thread): the next unused slot while fewer than
/// the thread count are active, else the oldest active one (after waiting until it is idle). The slot
/// moves to the end of the active list, is linked to the previous access unit's slot and gets the
/// data and a copy of *kpInfo; then its worker is released. pfnParse, when given, runs on the caller's
/// thread before the release (the parse into the slot's context); its nonzero result is kept in the
/// slot's result and the worker still runs (so that its events are posted). The call returns once the
/// worker is released, without waiting for any access unit to finish: the caller hands out pictures
/// and parses the next access unit while every worker decodes. Returns the slot.
typedef int32_t (*PParseAccessUnit)(tagSQuelDecThreadCtx* pSlot, void* pArg);
tagSQuelDecThreadCtx* ThreadDecodeFrameInternal(TagDecThreads* pThreads, const uint8_t* kpSrc, int32_t iSrcLen,
                                                uint8_t** ppDst, const SBufferInfo* kpInfo,
                                                PParseAccessUnit pfnParse, void* pParseArg);
/// Waits until every active slot is idle (then leaves them so).
void QuelDecThreadsWaitIdle(TagDecThreads* pThreads);
/// Blocks until every access unit handed over before the slot's one has finished (a job calls it
/// before constructing its output; the worker loop calls it again before finishing the slot).
void QuelThreadWaitEarlierFinished(tagSQuelDecThreadCtx* pSlot);
/// Called by a job when its first slice starts: waits for nothing, posts the slot's started event once.
void QuelThreadSignalStarted(tagSQuelDecThreadCtx* pSlot);

}  // namespace QuelDec

#endif
