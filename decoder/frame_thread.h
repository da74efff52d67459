// Zorvan. Licensed under the BSD 2-Clause licence.
// frame_thread.h: frame-threaded decoding. The calling thread's context does everything that must
// follow decoding order (NAL units, parameter sets, slice headers, picture order counts, reference
// lists and marking, output order); the slice data of each picture is decoded, filtered and
// border-extended on a worker with a context of its own, which waits for the rows of its reference
// pictures that other workers are still decoding.
#ifndef ZORVAN_DECODER_FRAME_THREAD_H
#define ZORVAN_DECODER_FRAME_THREAD_H

#include <stdint.h>

#include "common/status.h"

#include "decoder/decoder_context.h"
#include "decoder/decoder_thread.h"
#include "decoder/frame_rows.h"
#include "decoder/nal_unit.h"
#include "decoder/parameter_sets.h"
#include "decoder/picture.h"

namespace QuelDec {

struct TagQuelDecoderContext;

/// One slice handed to a worker: its header as the calling thread resolved it (reference lists,
/// weights), copies of its parameter sets and of its slice data.
struct TagFrameSliceJob {
  TagNalUnit sNal;  ///< the header points at sSps / sPps, the reader at pData
  TagSps sSps;
  TagPps sPps;
  SPicture* pRefLists[LIST_A][kMaxRefListEntries];
  uint8_t uiRefListCount[LIST_A];
  int16_t iTemporalScale[kMaxRefListEntries];
  bool bRefListIncomplete;
  uint8_t* pData;     ///< slice data from the first byte the reader still needs
  int32_t iDataCap;
};

/// One picture handed to a worker.
struct TagFramePicJob {
  SPicture* pPic;
  TagFrameSliceJob** ppSlices;
  int32_t iSliceCount;
  int32_t iSliceCap;
  SPicture* pPrevDecoded;  ///< the picture decoded before (concealment source), or null
  SPicture** ppHolds;      ///< pictures whose use count the job holds (kMaxHolds entries)
  int32_t iHoldCount;
  /// The worker's copies of the held pictures, made at the hand-over: the same sample and motion
  /// memory, with the order counts, marking and snapshots frozen as the calling thread had them
  /// then (its marking of later pictures changes the originals while the worker runs). The slice
  /// lists, pWorkPic and pWorkPrev point at these.
  SPicture* pProxies;
  SPicture* pWorkPic;
  SPicture* pWorkPrev;
  bool bReference;         ///< extend the borders (a reference picture)
  bool bFrozenBefore;      ///< the calling thread's output was frozen before this picture's output decision
  bool bFrozenAfter;       ///< and after it
  bool bCleanIdr;          ///< an IDR picture whose access unit had no error (it ends a freeze if it decodes)
  int32_t iMbWidth;
  int32_t iMbHeight;
};

/// A picture handed to a worker, in decoding order, until its output is decided.
struct TagFrameOrderEntry {
  SPicture* pPic;
  uint32_t uiDecodeOrder;
  bool bReference;
  bool bIdr;
  bool bFrozenBefore;
  bool bFrozenAfter;
  bool bCleanIdr;
  bool bDone;      ///< its worker has finished; iState holds what it reported
  int32_t iState;
};

enum {
  kFrameOrderLogSize = 64,
  /// A worker's state bits (above the public ones): a slice was dropped from a complete picture;
  /// macroblocks were missing at the end of the picture.
  kFrameStateSliceDropped = 0x10000,
  kFrameStateIncomplete = 0x20000
};

/// Frame threading of one decoder object.
struct TagFrameThreading {
  TagDecThreads sThreads;
  TagQuelDecoderContext* pWorkerCtx[kMaxFrameThreads];
  TagFramePicJob sSlotJobs[kMaxFrameThreads];  ///< the job each slot works on (or last worked on)
  TagFramePicJob sPending;                     ///< the picture the calling thread is assembling
  bool bPending;
  TagQuelDecoderContext* pFrontCtx;
  int32_t iThreadCount;
  TagLastDecPicInfo* pWorkerLast[kMaxFrameThreads];      ///< each worker context's own record
  SDecoderStatistics* pWorkerStats[kMaxFrameThreads];    ///< and statistics (never reported)
  /// Handed-over pictures in decoding order whose fate is not decided yet (calling thread only).
  TagFrameOrderEntry sOrderLog[kFrameOrderLogSize];
  int32_t iOrderHead;
  int32_t iOrderCount;
  bool bFailedReference;  ///< without concealment a picture failed: later pictures wait for an IDR
  bool bFrozen;           ///< the output freeze as it is without threads (an IDR ends it only if it decodes)
  int32_t iUnreported;    ///< worker state bits of decided pictures that are never handed out
  void (*pfnFreeWorker)(TagQuelDecoderContext* pCtx, void* pArg);
  void* pWorkerArg;
};

/// Worker contexts are made by the decoder object (same parameters as the calling thread's one).
typedef TagQuelDecoderContext* (*PMakeWorkerCtx)(void* pArg);
typedef void (*PFreeWorkerCtx)(TagQuelDecoderContext* pCtx, void* pArg);

/// Opens iCount (1 to kMaxFrameThreads) workers for the front context; their contexts come from
/// pfnMake and go back through pfnFree (both called with pArg). Null when anything failed (nothing
/// is left open or allocated).
TagFrameThreading* QuelFrameThreadingOpen(TagQuelDecoderContext* pFront, int32_t iCount, PMakeWorkerCtx pfnMake,
                                          PFreeWorkerCtx pfnFree, void* pArg);
/// Waits for every worker, releases every hold, closes the threads and frees the worker contexts.
void QuelFrameThreadingClose(TagFrameThreading** ppFt);

/// True when the access unit can be decoded by a worker: one layer (base layer only, no
/// inter-layer prediction), not parse-only.
bool QuelFrameThreadingUsable(const TagQuelDecoderContext* kpFront);

/// Calling thread, picture start: prepares the pending job for the picture (row events reset).
/// Returns 0, or an error (out of memory).
QuelCommon::QuelStatus QuelFrameJobBegin(TagQuelDecoderContext* pFront, SPicture* pPic, bool bReference);
/// Calling thread, after the slice's header, lists and weights are resolved in the front context's
/// current layer: copies everything the worker needs. Returns 0, or an error.
QuelCommon::QuelStatus QuelFrameJobAddSlice(TagQuelDecoderContext* pFront, const TagNalUnit* kpNal);
/// True while a picture is being assembled.
bool QuelFrameJobPending(const TagQuelDecoderContext* kpFront);
/// Drops the pending picture (nothing was handed over).
void QuelFrameJobDiscard(TagQuelDecoderContext* pFront);
/// Calling thread: the output-freeze decision made for the pending picture (before and after it, and
/// whether it is an IDR picture that ends a freeze when it decodes).
/// Calling thread: the state bits the workers reported for decided pictures that are never handed
/// out (a frozen output), taken once, so that a decoding call reports them as without threads.
int32_t QuelFrameTakeUnreported(TagQuelDecoderContext* pFront);
void QuelFrameJobSetOutputState(TagQuelDecoderContext* pFront, bool bFrozenBefore, bool bFrozenAfter, bool bCleanIdr);
/// Hands the pending picture to a worker. Blocks while every worker is busy. Returns 0 or an error.
QuelCommon::QuelStatus QuelFrameJobSubmit(TagQuelDecoderContext* pFront);

/// Waits until every handed-over picture is decoded and releases the workers' holds.
void QuelFrameThreadingDrain(TagQuelDecoderContext* pFront);
/// Waits until the picture is decoded (returns at once for a picture no worker decodes) and returns
/// the decoding-state bits its worker reported.
int32_t QuelFrameWaitPicture(SPicture* pPic);

/// Calling thread, before a picture is handed out: decides, in decoding order, every handed-over
/// picture up to pPic (waiting for their workers), as the decoder without threads decides them once
/// it knows whether each decodes. Without concealment (bWaitIdr) a picture whose worker reported an
/// error withholds every later picture up to the next IDR picture, since the decoder without threads
/// waits for an IDR picture after any error; and a frozen output ends only at an IDR picture that
/// decodes. True when pPic is so withheld.
bool QuelFrameWithheldAfterFailure(TagQuelDecoderContext* pFront, SPicture* pPic, bool bWaitIdr);

}  // namespace QuelDec

#endif
