// Zorvan. Licensed under the BSD 2-Clause licence.
// QuelThreadLib.cpp: POSIX threads, mutexes, condition variables and the processor count
#include "common/QuelThreadLib.h"

#include <errno.h>
#include <sched.h>
#include <unistd.h>

namespace QuelCommon {

int QuelMutexInit(QUEL_MUTEX* pMutex) { return pthread_mutex_init(pMutex, nullptr); }
int QuelMutexLock(QUEL_MUTEX* pMutex) { return pthread_mutex_lock(pMutex); }
int QuelMutexUnlock(QUEL_MUTEX* pMutex) { return pthread_mutex_unlock(pMutex); }
int QuelMutexDestroy(QUEL_MUTEX* pMutex) { return pthread_mutex_destroy(pMutex); }

int QuelCondInit(QUEL_COND* pCond) { return pthread_cond_init(pCond, nullptr); }
int QuelCondWait(QUEL_COND* pCond, QUEL_MUTEX* pMutex) { return pthread_cond_wait(pCond, pMutex); }
int QuelCondTimedWait(QUEL_COND* pCond, QUEL_MUTEX* pMutex, const struct timespec* kpDeadline) {
  return pthread_cond_timedwait(pCond, pMutex, kpDeadline) == ETIMEDOUT ? QUEL_WAIT_TIMEOUT : 0;
}
int QuelCondSignal(QUEL_COND* pCond) { return pthread_cond_signal(pCond); }
int QuelCondBroadcast(QUEL_COND* pCond) { return pthread_cond_broadcast(pCond); }
int QuelCondDestroy(QUEL_COND* pCond) { return pthread_cond_destroy(pCond); }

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

void QuelSleep(uint32_t uiMilliseconds) { usleep(uiMilliseconds * 1000); }

int QuelQueryLogicalProcessInfo(int* pCount) {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  *pCount = n > 0 ? static_cast<int>(n) : 1;
  return 0;
}

}  // namespace QuelCommon
