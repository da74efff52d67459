// Zorvan. Licensed under the BSD 2-Clause licence.
// QuelSync.h: the library's one event and one counting semaphore (decoder frame threads, the worker pool's wake-ups,
// the encoder's task waits), and the pool threads' wake event built on the semaphore
#ifndef ZORVAN_COMMON_QUEL_SYNC_H
#define ZORVAN_COMMON_QUEL_SYNC_H

#include <stdint.h>

#include "common/QuelThreadLib.h"

namespace QuelCommon {

/// An event: auto-reset (the flag clears when a wait succeeds) or manual-reset.
typedef struct TagDecEvent {
  int32_t iManualReset;
  int32_t iSignaled;
  QUEL_COND cCond;
  QUEL_MUTEX cMutex;
} SDecEvent;

/// A counting semaphore with a maximum.
typedef struct TagDecSemaphore {
  int64_t iMax;
  int64_t iCount;
  QUEL_COND cCond;  ///< blocks waiters until the count is positive
  QUEL_MUTEX cMutex;
} SDecSemaphore;

/// 0, 1 when the mutex cannot be made, 2 when the condition variable cannot.
int32_t EventCreate(SDecEvent* pEvent, int32_t iManualReset, int32_t iInitialState);
void EventPost(SDecEvent* pEvent);
void EventReset(SDecEvent* pEvent);
/// ms < 0 waits without limit; ms = 0 only tests. 4 when signalled, 60 on time-out.
int32_t EventWait(SDecEvent* pEvent, int32_t iMs);
void EventDestroy(SDecEvent* pEvent);

/// 0, 1 mutex failure, 2 semaphore failure.
int32_t SemCreate(SDecSemaphore* pSem, int64_t iInitial, int64_t iMaximum);
/// ms < 0 waits without limit; ms = 0 only tries. 4 when a unit was taken, 60 otherwise.
int32_t SemWait(SDecSemaphore* pSem, int32_t iMs);
void SemRelease(SDecSemaphore* pSem, int64_t* pPrevious);
void SemDestroy(SDecSemaphore* pSem);

/// The wake event of a pool thread: a counting semaphore on the heap, initial value 0 (null when creation failed).
typedef SDecSemaphore* QUEL_EVENT;

/// 0, or -1 when the semaphore cannot be made. The name is not used.
int QuelEventOpen(QUEL_EVENT* pEvent, const char* kpName);
int QuelEventClose(QUEL_EVENT* pEvent, const char* kpName);
/// Decrements *pCounter; posts the event when it is now 0 or less. The caller holds pMutex when the counter is
/// shared.
int QuelEventSignal(QUEL_EVENT* pEvent, QUEL_MUTEX* pMutex, int* pCounter);
/// Posts the event whatever a counter says (a thread told to stop).
int QuelEventPost(QUEL_EVENT* pEvent);
/// Waits for one post of the event. 0, or -1 without an event.
int QuelEventWait(QUEL_EVENT* pEvent, QUEL_MUTEX* pMutex, int* pCounter);

}  // namespace QuelCommon

#endif
