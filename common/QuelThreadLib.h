// Zorvan. Licensed under the BSD 2-Clause licence.
// QuelThreadLib.h: the codec's thin layer over POSIX threads, mutexes, semaphores and the processor count
#ifndef ZORVAN_COMMON_QUEL_THREAD_LIB_H
#define ZORVAN_COMMON_QUEL_THREAD_LIB_H

#include <pthread.h>
#include <semaphore.h>
#include <stdint.h>

namespace QuelCommon {

typedef pthread_mutex_t QUEL_MUTEX;
typedef pthread_t QUEL_THREAD_HANDLE;
typedef sem_t* QUEL_EVENT;  ///< heap semaphore, initial value 0; null when creation failed
typedef void* (*LPQUEL_THREAD_ROUTINE)(void*);

/// Wait results.
enum { QUEL_WAIT_SIGNALED = 4, QUEL_WAIT_TIMEOUT = 60 };

int QuelMutexInit(QUEL_MUTEX* pMutex);
int QuelMutexLock(QUEL_MUTEX* pMutex);
int QuelMutexUnlock(QUEL_MUTEX* pMutex);
int QuelMutexDestroy(QUEL_MUTEX* pMutex);

/// Creates a thread; the attributes argument is not used. 0 or the system's error.
int QuelThreadCreate(QUEL_THREAD_HANDLE* pThread, LPQUEL_THREAD_ROUTINE pRoutine, void* pArg, void* pAttr);
int QuelThreadJoin(QUEL_THREAD_HANDLE hThread);

/// 0, or -1 when the semaphore cannot be made. The name is not used.
int QuelEventOpen(QUEL_EVENT* pEvent, const char* kpName);
int QuelEventClose(QUEL_EVENT* pEvent, const char* kpName);
/// Decrements *pCounter; posts the event when it is now 0 or less. The caller
/// holds pMutex when the counter is shared.
int QuelEventSignal(QUEL_EVENT* pEvent, QUEL_MUTEX* pMutex, int* pCounter);
/// Waits for one post of the event.
int QuelEventWait(QUEL_EVENT* pEvent, QUEL_MUTEX* pMutex, int* pCounter);

void QuelSleep(uint32_t uiMilliseconds);
/// Online processors, 1 when the query fails.
int QuelQueryLogicalProcessInfo(int* pCount);

}  // namespace QuelCommon

#endif
