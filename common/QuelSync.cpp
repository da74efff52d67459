// Zorvan. Licensed under the BSD 2-Clause licence.
// QuelSync.cpp: events and semaphores on mutexes and condition variables; waits loop over spurious wake-ups
#include "common/QuelSync.h"

#include <errno.h>
#include <time.h>

namespace QuelCommon {

namespace {
// Absolute deadline iMs milliseconds from now on the wall clock.
struct timespec Deadline(int32_t iMs) {
  // The wall clock is used because condition variables made with null attributes measure timed
  // waits against CLOCK_REALTIME.
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  ts.tv_sec += iMs / 1000;
  ts.tv_nsec += static_cast<long>(iMs % 1000) * 1000000L;
  // One carry is enough, since both parts are below a second: 600000000 ns now plus 1500 ms gives
  // one more second and 1100000000 ns, which becomes two more seconds and 100000000 ns.
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec++;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}
}  // namespace

int32_t EventCreate(SDecEvent* pEvent, int32_t iManualReset, int32_t iInitialState) {
  if (pthread_mutex_init(&pEvent->cMutex, nullptr) != 0) return 1;
  if (pthread_cond_init(&pEvent->cCond, nullptr) != 0) {
    // A failed second step undoes the first, so the caller has nothing to destroy after a non-zero
    // result.
    pthread_mutex_destroy(&pEvent->cMutex);
    return 2;
  }
  pEvent->iManualReset = iManualReset;
  pEvent->iSignaled = iInitialState;
  return 0;
}

void EventPost(SDecEvent* pEvent) {
  pthread_mutex_lock(&pEvent->cMutex);
  pEvent->iSignaled = 1;
  // Every waiter wakes. With manual reset they all pass; with auto-reset the first to get the
  // mutex clears the flag and the others go on waiting.
  pthread_cond_broadcast(&pEvent->cCond);
  pthread_mutex_unlock(&pEvent->cMutex);
}

void EventReset(SDecEvent* pEvent) {
  pthread_mutex_lock(&pEvent->cMutex);
  pEvent->iSignaled = 0;
  pthread_mutex_unlock(&pEvent->cMutex);
}

// A wake-up counts only when the flag is really set: spurious wake-ups of the
// condition variable go back to waiting until the flag or the deadline.
int32_t EventWait(SDecEvent* pEvent, int32_t iMs) {
  pthread_mutex_lock(&pEvent->cMutex);
  int32_t iRet = QUEL_WAIT_SIGNALED;
  // The test leaves the flag as it is, even with auto-reset, so a later wait can still consume the
  // signal.
  if (iMs == 0) {
    iRet = pEvent->iSignaled ? QUEL_WAIT_SIGNALED : QUEL_WAIT_TIMEOUT;
    pthread_mutex_unlock(&pEvent->cMutex);
    return iRet;
  }
  if (iMs < 0) {
    while (!pEvent->iSignaled) pthread_cond_wait(&pEvent->cCond, &pEvent->cMutex);
  } else {
    // Computed once before the loop, so repeated wake-ups do not extend the total wait.
    const struct timespec ts = Deadline(iMs);
    while (!pEvent->iSignaled) {
      if (pthread_cond_timedwait(&pEvent->cCond, &pEvent->cMutex, &ts) == ETIMEDOUT) break;
    }
    // The flag decides, not the time-out code: a post that arrives just as the deadline passes
    // still counts as signalled.
    if (!pEvent->iSignaled) iRet = QUEL_WAIT_TIMEOUT;
  }
  // Still under the mutex, so one post releases at most one auto-reset waiter.
  if (iRet == QUEL_WAIT_SIGNALED && !pEvent->iManualReset) pEvent->iSignaled = 0;
  pthread_mutex_unlock(&pEvent->cMutex);
  return iRet;
}

// No thread may still be waiting on the event or holding its mutex.
void EventDestroy(SDecEvent* pEvent) {
  pthread_cond_destroy(&pEvent->cCond);
  pthread_mutex_destroy(&pEvent->cMutex);
}

int32_t SemCreate(SDecSemaphore* pSem, int64_t iInitial, int64_t iMaximum) {
  if (pthread_mutex_init(&pSem->cMutex, nullptr) != 0) return 1;
  if (pthread_cond_init(&pSem->cCond, nullptr) != 0) {
    pthread_mutex_destroy(&pSem->cMutex);
    return 2;
  }
  pSem->iMax = iMaximum;
  // The initial count is capped: 5 with a maximum of 3 starts at 3.
  pSem->iCount = iInitial < iMaximum ? iInitial : iMaximum;
  return 0;
}

int32_t SemWait(SDecSemaphore* pSem, int32_t iMs) {
  pthread_mutex_lock(&pSem->cMutex);
  int32_t iRet = QUEL_WAIT_SIGNALED;
  if (iMs == 0) {
    if (pSem->iCount > 0) pSem->iCount--;
    else iRet = QUEL_WAIT_TIMEOUT;
  } else if (iMs < 0) {
    while (pSem->iCount <= 0) pthread_cond_wait(&pSem->cCond, &pSem->cMutex);
    pSem->iCount--;
  } else {
    const struct timespec ts = Deadline(iMs);
    while (pSem->iCount <= 0) {
      if (pthread_cond_timedwait(&pSem->cCond, &pSem->cMutex, &ts) == ETIMEDOUT) break;
    }
    // A unit released right at the deadline is still taken.
    if (pSem->iCount > 0) pSem->iCount--;
    else iRet = QUEL_WAIT_TIMEOUT;
  }
  pthread_mutex_unlock(&pSem->cMutex);
  return iRet;
}

void SemRelease(SDecSemaphore* pSem, int64_t* pPrevious) {
  pthread_mutex_lock(&pSem->cMutex);
  const int64_t iBefore = pSem->iCount;
  // At the maximum the release adds nothing: with iMax 2 and iCount 2 the count stays 2 and the
  // previous value reported is 2.
  if (pSem->iCount < pSem->iMax) pSem->iCount++;
  // One release adds at most one unit, so waking one waiter is enough.
  pthread_cond_signal(&pSem->cCond);
  pthread_mutex_unlock(&pSem->cMutex);
  if (pPrevious) *pPrevious = iBefore;
}

void SemDestroy(SDecSemaphore* pSem) {
  pthread_cond_destroy(&pSem->cCond);
  pthread_mutex_destroy(&pSem->cMutex);
}

int32_t ThreadCreate(SDecThread* pThread, LPQUEL_THREAD_ROUTINE pRoutine, void* pArg) {
  return QuelThreadCreate(pThread, pRoutine, pArg, nullptr);
}

// Blocks until the routine returns and discards its result; a thread can be joined only once.
int32_t ThreadWait(SDecThread hThread) { return QuelThreadJoin(hThread); }

}  // namespace QuelCommon
