// Zorvan. Licensed under the BSD 2-Clause licence.
// slice_threading.h: the thread resources of slice-parallel coding (staging buffers, thread slots, locks) and the
// coding-error record the slice tasks report into
#ifndef ZORVAN_ENCODER_SLICE_THREADING_H
#define ZORVAN_ENCODER_SLICE_THREADING_H

#include <stdint.h>

#include "common/QuelSync.h"
#include "common/QuelThreadLib.h"
#include "encoder/dq_layer.h"
#include "encoder/param_svc.h"

namespace QuelEnc {

struct TagQuelEncCtx;

/// Thread resources of one encoder context ("SSliceThreading"), built when iMultipleThreadIdc is 2 or more.
struct SSliceThreading {
  uint8_t* pThreadBsBuffer[MAX_THREADS_NUM];  ///< staging buffer (RBSP bits) of each thread slot, iFrameBsSize bytes
  bool bThreadBsBufferUsage[MAX_THREADS_NUM]; ///< slot busy flags, under mutexThreadSlot
  int32_t iThreadSlotNum;                     ///< slots that exist: min(4, pool threads)
  QuelCommon::SDecSemaphore sFreeSlots;       ///< counts the free slots: a task waits here rather than finding none
  QuelCommon::QUEL_MUTEX mutexSliceUpdate;    ///< slice map and count of a size-limited layer (AddSliceBoundary)
  QuelCommon::QUEL_MUTEX mutexThreadSlot;     ///< bThreadBsBufferUsage
  QuelCommon::QUEL_MUTEX mutexSliceRealloc;   ///< growth of a slot's slice records (and the shared allocator)
  bool bLocksMade;                            ///< the locks and the slot semaphore exist
};

/// Rank of an encoder result for a picture coded by several tasks: the code that a picture must report when
/// tasks fail with different codes. Codes that release the context (1, 32, 64) rank above the one that forces an
/// IDR (8), which ranks above those reported as success (16, 4, 2); 0 ranks lowest.
int32_t EncResultSeverity(int32_t iResult);
/// The more severe of two encoder results (the first on a tie).
int32_t MoreSevereEncResult(int32_t iKept, int32_t iNew);
/// Records a task's result in pCtx->iCodingError under mutexEncoderError, keeping the most severe code.
void ReportCodingError(TagQuelEncCtx* pCtx, int32_t iResult);

/// Takes a free thread slot (waiting until one is free); its index, or -1 when the resources are missing.
int32_t AcquireThreadSlot(SSliceThreading* pSmt);
/// Gives a slot back.
void ReleaseThreadSlot(SSliceThreading* pSmt, int32_t iSlot);

}  // namespace QuelEnc

#endif
