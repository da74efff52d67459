// Zorvan. Licensed under the BSD 2-Clause licence.
// QuelThread.cpp: thread start and stop around a wake event; task threads that report to their sink
#include "common/QuelThread.h"

namespace QuelCommon {

CQuelThread::CQuelThread() : m_hThread(), m_hEvent(nullptr), m_iConVar(1), m_bRunning(false), m_bEndFlag(false),
                             m_bJoinable(false) {
  QuelMutexInit(&m_hMutex);
  QuelEventOpen(&m_hEvent, "");
}

CQuelThread::~CQuelThread() {
  Kill();
  QuelEventClose(&m_hEvent, "");
  QuelMutexDestroy(&m_hMutex);
}

void CQuelThread::Thread() {
  while (true) {
    QuelEventWait(&m_hEvent, &m_hMutex, &m_iConVar);
    if (GetEndFlag()) break;
    QuelMutexLock(&m_hMutex);
    m_iConVar = 1;
    QuelMutexUnlock(&m_hMutex);
    ExecuteTask();
  }
  CQuelAutoLock cLock(m_cStatusLock);
  m_bRunning = false;
}

void* CQuelThread::TheThread(void* pParam) {
  CQuelThread* pThis = static_cast<CQuelThread*>(pParam);
  pThis->Thread();
  return nullptr;
}

int32_t CQuelThread::Start() {
  if (!m_hEvent) return -1;
  if (GetRunning()) return 0;
  // The thread counts as running from its creation: a task or a stop posted before it first waits
  // stays in its wake semaphore, so nothing waits here for the thread to be scheduled.
  {
    CQuelAutoLock cLock(m_cStatusLock);
    m_bEndFlag = false;
    m_bRunning = true;
  }
  int32_t iRet = QuelThreadCreate(&m_hThread, TheThread, this, nullptr);
  if (iRet) {
    CQuelAutoLock cLock(m_cStatusLock);
    m_bRunning = false;
    return iRet;
  }
  m_bJoinable = true;
  return 0;
}

void CQuelThread::SignalThread() {
  QuelMutexLock(&m_hMutex);
  QuelEventSignal(&m_hEvent, &m_hMutex, &m_iConVar);
  QuelMutexUnlock(&m_hMutex);
}

void CQuelThread::Kill() {
  if (!m_bJoinable) return;
  {
    CQuelAutoLock cLock(m_cStatusLock);
    m_bEndFlag = true;
  }
  // Post the event directly: the thread leaves its loop on the next wake-up,
  // whatever the counter says.
  QuelEventPost(&m_hEvent);
  QuelThreadJoin(m_hThread);
  m_bJoinable = false;
}

CQuelTaskThread::CQuelTaskThread(IQuelTaskThreadSink* pSink)
    : m_pSink(pSink), m_pTask(nullptr), m_uiID(reinterpret_cast<uintptr_t>(this)) {}

CQuelTaskThread::~CQuelTaskThread() { Kill(); }

void CQuelTaskThread::ExecuteTask() {
  CQuelAutoLock cLock(m_cTaskLock);
  IQuelTask* pTask;
  {
    CQuelAutoLock cEvent(m_cEventLock);
    pTask = m_pTask;
  }
  if (!pTask) return;
  if (m_pSink) m_pSink->OnTaskStart(this, pTask);
  pTask->Execute();
  {
    CQuelAutoLock cEvent(m_cEventLock);
    m_pTask = nullptr;
  }
  if (m_pSink) m_pSink->OnTaskStop(this, pTask);
}

int32_t CQuelTaskThread::SetTask(IQuelTask* pTask) {
  CQuelAutoLock cLock(m_cTaskLock);
  if (!GetRunning()) return -1;
  {
    CQuelAutoLock cEvent(m_cEventLock);
    m_pTask = pTask;
  }
  SignalThread();
  return 0;
}

}  // namespace QuelCommon

