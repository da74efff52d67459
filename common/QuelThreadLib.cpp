// Zorvan. Licensed under the BSD 2-Clause licence.
// QuelThreadLib.cpp: POSIX threads, mutexes, unnamed semaphores and the processor count
#include "common/QuelThreadLib.h"

#include <errno.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

namespace QuelCommon {

int QuelMutexInit(QUEL_MUTEX* pMutex) { return pthread_mutex_init(pMutex, nullptr); }
int QuelMutexLock(QUEL_MUTEX* pMutex) { return pthread_mutex_lock(pMutex); }
int QuelMutexUnlock(QUEL_MUTEX* pMutex) { return pthread_mutex_unlock(pMutex); }
int QuelMutexDestroy(QUEL_MUTEX* pMutex) { return pthread_mutex_destroy(pMutex); }

// Threads ask for system contention scope and the FIFO policy (inherited
// scheduling stays on, so the policy request never needs privileges). Where the
// system refuses the attributes, the thread is made with default attributes so
// that an unprivileged process still gets its workers.
int QuelThreadCreate(QUEL_THREAD_HANDLE* pThread, LPQUEL_THREAD_ROUTINE pRoutine, void* pArg, void* /*pAttr*/) {
  pthread_attr_t attr;
  int iRet = pthread_attr_init(&attr);
  if (iRet) return iRet;
  bool bAttrOk = pthread_attr_setscope(&attr, PTHREAD_SCOPE_SYSTEM) == 0 &&
                 pthread_attr_setschedpolicy(&attr, SCHED_FIFO) == 0;
  iRet = pthread_create(pThread, bAttrOk ? &attr : nullptr, pRoutine, pArg);
  if (iRet == EPERM || iRet == EINVAL) iRet = pthread_create(pThread, nullptr, pRoutine, pArg);
  pthread_attr_destroy(&attr);
  return iRet;
}

int QuelThreadJoin(QUEL_THREAD_HANDLE hThread) { return pthread_join(hThread, nullptr); }

int QuelEventOpen(QUEL_EVENT* pEvent, const char* /*kpName*/) {
  sem_t* p = static_cast<sem_t*>(malloc(sizeof(sem_t)));
  if (!p) {
    *pEvent = nullptr;
    return -1;
  }
  if (sem_init(p, 0, 0) != 0) {
    free(p);
    *pEvent = nullptr;
    return -1;
  }
  *pEvent = p;
  return 0;
}

int QuelEventClose(QUEL_EVENT* pEvent, const char* /*kpName*/) {
  if (!pEvent || !*pEvent) return 0;
  int iRet = sem_destroy(*pEvent);
  free(*pEvent);
  *pEvent = nullptr;
  return iRet;
}

int QuelEventSignal(QUEL_EVENT* pEvent, QUEL_MUTEX* /*pMutex*/, int* pCounter) {
  (*pCounter)--;
  if (*pCounter <= 0 && pEvent && *pEvent) return sem_post(*pEvent);
  return 0;
}

int QuelEventWait(QUEL_EVENT* pEvent, QUEL_MUTEX* /*pMutex*/, int* /*pCounter*/) {
  if (!pEvent || !*pEvent) return -1;
  int iRet;
  do {
    iRet = sem_wait(*pEvent);
  } while (iRet != 0 && errno == EINTR);
  return iRet;
}

void QuelSleep(uint32_t uiMilliseconds) { usleep(uiMilliseconds * 1000); }

int QuelQueryLogicalProcessInfo(int* pCount) {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  *pCount = n > 0 ? static_cast<int>(n) : 1;
  return 0;
}

}  // namespace QuelCommon
