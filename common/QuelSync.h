// Zorvan. Licensed under the BSD 2-Clause licence.
// QuelSync.h: events, counting semaphores and plain threads used by the decoder's frame threading
#ifndef ZORVAN_COMMON_QUEL_SYNC_H
#define ZORVAN_COMMON_QUEL_SYNC_H

#include <pthread.h>
#include <stdint.h>

#include "common/QuelThreadLib.h"

namespace QuelCommon {

/// An event: auto-reset (the flag clears when a wait succeeds) or manual-reset.
typedef struct TagDecEvent {
  int32_t iManualReset;
  int32_t iSignaled;
  pthread_cond_t cCond;
  pthread_mutex_t cMutex;
} SDecEvent;

/// A counting semaphore with a maximum.
typedef struct TagDecSemaphore {
  int64_t iMax;
  int64_t iCount;
  pthread_cond_t cCond;  ///< blocks waiters until the count is positive
  pthread_mutex_t cMutex;
} SDecSemaphore;

typedef pthread_t SDecThread;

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

int32_t ThreadCreate(SDecThread* pThread, LPQUEL_THREAD_ROUTINE pRoutine, void* pArg);
int32_t ThreadWait(SDecThread hThread);

}  // namespace QuelCommon

#endif
