// Zorvan. Licensed under the BSD 2-Clause licence.
// QuelThreadLib.h: the codec's thin layer over POSIX threads, mutexes, condition variables and the processor count
#ifndef ZORVAN_COMMON_QUEL_THREAD_LIB_H
#define ZORVAN_COMMON_QUEL_THREAD_LIB_H

#include <pthread.h>
#include <stdint.h>
#include <time.h>

namespace QuelCommon {

typedef pthread_mutex_t QUEL_MUTEX;
typedef pthread_cond_t QUEL_COND;
typedef pthread_t QUEL_THREAD_HANDLE;
typedef void* (*LPQUEL_THREAD_ROUTINE)(void*);

/// Wait results.
enum { QUEL_WAIT_SIGNALED = 4, QUEL_WAIT_TIMEOUT = 60 };

int QuelMutexInit(QUEL_MUTEX* pMutex);
int QuelMutexLock(QUEL_MUTEX* pMutex);
int QuelMutexUnlock(QUEL_MUTEX* pMutex);
int QuelMutexDestroy(QUEL_MUTEX* pMutex);

/// Condition variables (default attributes): 0 or the system's error. QuelCondWait releases pMutex while it waits
/// and may wake without a signal: the caller tests its condition in a loop. QuelCondTimedWait waits at most until
/// the absolute wall-clock time *kpDeadline; 0 on a wake-up, QUEL_WAIT_TIMEOUT at the deadline.
int QuelCondInit(QUEL_COND* pCond);
int QuelCondWait(QUEL_COND* pCond, QUEL_MUTEX* pMutex);
int QuelCondTimedWait(QUEL_COND* pCond, QUEL_MUTEX* pMutex, const struct timespec* kpDeadline);
int QuelCondSignal(QUEL_COND* pCond);
int QuelCondBroadcast(QUEL_COND* pCond);
int QuelCondDestroy(QUEL_COND* pCond);

/// Creates a thread; the attributes argument is not used. 0 or the system's error.
int QuelThreadCreate(QUEL_THREAD_HANDLE* pThread, LPQUEL_THREAD_ROUTINE pRoutine, void* pArg, void* pAttr);
int QuelThreadJoin(QUEL_THREAD_HANDLE hThread);

void QuelSleep(uint32_t uiMilliseconds);
/// Online processors, 1 when the query fails.
int QuelQueryLogicalProcessInfo(int* pCount);

}  // namespace QuelCommon

#endif
