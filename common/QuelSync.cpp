// Zorvan. Licensed under the BSD 2-Clause licence.
// QuelSync.cpp: the event and the counting semaphore on mutexes and condition variables (waits loop over spurious
// wake-ups), and the heap semaphore that wakes pool threads
#include "common/QuelSync.h"

#include <stdlib.h>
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
  if (QuelMutexInit(&pEvent->cMutex) != 0) return 1;
  if (QuelCondInit(&pEvent->cCond) != 0) {
    QuelMutexDestroy(&pEvent->cMutex);
    return 2;
  }
  pEvent->iManualReset = iManualReset;
  pEvent->iSignaled = iInitialState;
  return 0;
}

void EventPost(SDecEvent* pEvent) {
  QuelMutexLock(&pEvent->cMutex);
  pEvent->iSignaled = 1;
  QuelCondBroadcast(&pEvent->cCond);
  QuelMutexUnlock(&pEvent->cMutex);
}

void EventReset(SDecEvent* pEvent) {
  QuelMutexLock(&pEvent->cMutex);
  pEvent->iSignaled = 0;
  QuelMutexUnlock(&pEvent->cMutex);
}

// A wake-up counts only when the flag is really set: spurious wake-ups of the
// condition variable go back to waiting until the flag or the deadline.
int32_t EventWait(SDecEvent* pEvent, int32_t iMs) {
  QuelMutexLock(&pEvent->cMutex);
  int32_t iRet = QUEL_WAIT_SIGNALED;
  if (iMs == 0) {
    iRet = pEvent->iSignaled ? QUEL_WAIT_SIGNALED : QUEL_WAIT_TIMEOUT;
    QuelMutexUnlock(&pEvent->cMutex);
    return iRet;
  }
  if (iMs < 0) {
    while (!pEvent->iSignaled) QuelCondWait(&pEvent->cCond, &pEvent->cMutex);
  } else {
    const struct timespec ts = Deadline(iMs);
    while (!pEvent->iSignaled) {
      if (QuelCondTimedWait(&pEvent->cCond, &pEvent->cMutex, &ts) == QUEL_WAIT_TIMEOUT) break;
    }
    if (!pEvent->iSignaled) iRet = QUEL_WAIT_TIMEOUT;
  }
  if (iRet == QUEL_WAIT_SIGNALED && !pEvent->iManualReset) pEvent->iSignaled = 0;
  QuelMutexUnlock(&pEvent->cMutex);
  return iRet;
}

void EventDestroy(SDecEvent* pEvent) {
  QuelCondDestroy(&pEvent->cCond);
  QuelMutexDestroy(&pEvent->cMutex);
}

int32_t SemCreate(SDecSemaphore* pSem, int64_t iInitial, int64_t iMaximum) {
  if (QuelMutexInit(&pSem->cMutex) != 0) return 1;
  if (QuelCondInit(&pSem->cCond) != 0) {
    QuelMutexDestroy(&pSem->cMutex);
    return 2;
  }
  pSem->iMax = iMaximum;
  pSem->iCount = iInitial < iMaximum ? iInitial : iMaximum;
  return 0;
}

int32_t SemWait(SDecSemaphore* pSem, int32_t iMs) {
  QuelMutexLock(&pSem->cMutex);
  int32_t iRet = QUEL_WAIT_SIGNALED;
  if (iMs == 0) {
    if (pSem->iCount > 0) pSem->iCount--;
    else iRet = QUEL_WAIT_TIMEOUT;
  } else if (iMs < 0) {
    while (pSem->iCount <= 0) QuelCondWait(&pSem->cCond, &pSem->cMutex);
    pSem->iCount--;
  } else {
    const struct timespec ts = Deadline(iMs);
    while (pSem->iCount <= 0) {
      if (QuelCondTimedWait(&pSem->cCond, &pSem->cMutex, &ts) == QUEL_WAIT_TIMEOUT) break;
    }
    if (pSem->iCount > 0) pSem->iCount--;
    else iRet = QUEL_WAIT_TIMEOUT;
  }
  QuelMutexUnlock(&pSem->cMutex);
  return iRet;
}

void SemRelease(SDecSemaphore* pSem, int64_t* pPrevious) {
  QuelMutexLock(&pSem->cMutex);
  const int64_t iBefore = pSem->iCount;
  if (pSem->iCount < pSem->iMax) pSem->iCount++;
  QuelCondSignal(&pSem->cCond);
  QuelMutexUnlock(&pSem->cMutex);
  if (pPrevious) *pPrevious = iBefore;
}

void SemDestroy(SDecSemaphore* pSem) {
  QuelCondDestroy(&pSem->cCond);
  QuelMutexDestroy(&pSem->cMutex);
}

int QuelEventOpen(QUEL_EVENT* pEvent, const char* /*kpName*/) {
  SDecSemaphore* p = static_cast<SDecSemaphore*>(malloc(sizeof(SDecSemaphore)));
  if (!p || SemCreate(p, 0, INT64_MAX) != 0) {
    free(p);
    *pEvent = nullptr;
    return -1;
  }
  *pEvent = p;
  return 0;
}

int QuelEventClose(QUEL_EVENT* pEvent, const char* /*kpName*/) {
  if (!pEvent || !*pEvent) return 0;
  SemDestroy(*pEvent);
  free(*pEvent);
  *pEvent = nullptr;
  return 0;
}

int QuelEventSignal(QUEL_EVENT* pEvent, QUEL_MUTEX* /*pMutex*/, int* pCounter) {
  (*pCounter)--;
  if (*pCounter <= 0 && pEvent && *pEvent) SemRelease(*pEvent, nullptr);
  return 0;
}

int QuelEventPost(QUEL_EVENT* pEvent) {
  if (!pEvent || !*pEvent) return -1;
  SemRelease(*pEvent, nullptr);
  return 0;
}

int QuelEventWait(QUEL_EVENT* pEvent, QUEL_MUTEX* /*pMutex*/, int* /*pCounter*/) {
  if (!pEvent || !*pEvent) return -1;
  SemWait(*pEvent, -1);
  return 0;
}

}  // namespace QuelCommon
