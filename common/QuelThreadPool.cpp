// Zorvan. Licensed under the BSD 2-Clause licence.
// QuelThreadPool.cpp: worker threads handed queued tasks; idle, busy and waiting lists
#include "common/QuelThreadPool.h"

#include <new>

namespace QuelCommon {

// The reference count and the instance pointer are read and changed only under InitLock().
int32_t CQuelThreadPool::m_iRefCount = 0;
int32_t CQuelThreadPool::m_iMaxThreadNum = CQuelThreadPool::DEFAULT_THREAD_NUM;
CQuelThreadPool* CQuelThreadPool::m_pThreadPoolSelf = nullptr;

CQuelLock& CQuelThreadPool::InitLock() {
  // A local static is built on first use, so the lock is ready even if another static object asks
  // for the pool during start-up.
  static CQuelLock s_cInitLock;
  return s_cInitLock;
}

CQuelThreadPool::CQuelThreadPool()
    : m_cWaitedTasks(nullptr),
      m_cIdleThreads(nullptr),
      m_cBusyThreads(nullptr),
      m_iThreadsCreated(0),
      m_cDedicatedThreads(nullptr) {}

CQuelThreadPool::~CQuelThreadPool() {
  Kill();
  delete m_cWaitedTasks;
  delete m_cIdleThreads;
  delete m_cBusyThreads;
  delete m_cDedicatedThreads;
}

int32_t CQuelThreadPool::SetThreadNum(int32_t iMaxThreadNum) {
  CQuelAutoLock cLock(InitLock());
  if (m_iRefCount != 0) return -1;
  // Takes effect at the next Init(); 0 or a negative count becomes 1.
  m_iMaxThreadNum = iMaxThreadNum < 1 ? 1 : iMaxThreadNum;
  return 0;
}

bool CQuelThreadPool::IsReferenced() {
  CQuelAutoLock cLock(InitLock());
  return m_iRefCount > 0;
}

CQuelThreadPool* CQuelThreadPool::AddReference() {
  CQuelAutoLock cLock(InitLock());
  if (!m_pThreadPoolSelf) {
    m_pThreadPoolSelf = new (std::nothrow) CQuelThreadPool();
    if (!m_pThreadPoolSelf) return nullptr;
  }
  // Also true for an instance kept after its last reference was dropped, which is then initialised
  // again.
  if (m_iRefCount == 0) {
    if (m_pThreadPoolSelf->Init() != 0) {
      // A failed start leaves every created thread idle, so the tear-down cannot fail.
      m_pThreadPoolSelf->Uninit();
      delete m_pThreadPoolSelf;
      m_pThreadPoolSelf = nullptr;
      return nullptr;
    }
    m_iRefCount = 1;
  } else {
    m_iRefCount++;
  }
  return m_pThreadPoolSelf;
}

void CQuelThreadPool::RemoveInstance() {
  CQuelAutoLock cLock(InitLock());
  if (m_iRefCount <= 0) return;
  if (--m_iRefCount > 0) return;
  // Waiting tasks are cancelled before the wait; otherwise the pool thread would keep giving them
  // to workers as these become idle.
  ClearWaitedTasks();
  WaitUntilAllIdle();
  if (Uninit() == 0) {
    delete this;
    m_pThreadPoolSelf = nullptr;
  }
  // A pool whose threads did not all come back stays allocated (and is reused
  // by the next reference) rather than being deleted under a running task.
}

int32_t CQuelThreadPool::Init() {
  CQuelAutoLock cLock(m_cLockPool);
  if (!m_cWaitedTasks) m_cWaitedTasks = new (std::nothrow) CQuelNonDuplicatedList<IQuelTask>();
  if (!m_cIdleThreads) m_cIdleThreads = new (std::nothrow) CQuelNonDuplicatedList<CQuelTaskThread>();
  if (!m_cBusyThreads) m_cBusyThreads = new (std::nothrow) CQuelList<CQuelTaskThread>();
  if (!m_cDedicatedThreads) m_cDedicatedThreads = new (std::nothrow) CQuelList<CQuelTaskThread>();
  if (!m_cWaitedTasks || !m_cIdleThreads || !m_cBusyThreads || !m_cDedicatedThreads) return -1;
  for (int32_t i = m_iThreadsCreated; i < m_iMaxThreadNum; i++) {
    CQuelTaskThread* pThread = new (std::nothrow) CQuelTaskThread(this);
    if (!pThread) return -1;
    if (pThread->Start() != 0) {
      delete pThread;
      return -1;
    }
    m_iThreadsCreated++;
    AddThreadToIdleList(pThread);
  }
  return Start() == 0 ? 0 : -1;
}

int32_t CQuelThreadPool::Uninit() {
  CQuelAutoLock cLock(m_cLockPool);
  ClearWaitedTasks();
  WaitUntilAllIdle();
  if (IdleCount() != m_iThreadsCreated || DedicatedCount() != 0) return -1;
  {
    CQuelAutoLock cIdle(m_cLockIdleTasks);
    while (m_cIdleThreads && m_cIdleThreads->size() > 0) {
      CQuelTaskThread* pThread = m_cIdleThreads->begin();
      m_cIdleThreads->pop_front();
      pThread->Kill();
      delete pThread;
    }
  }
  m_iThreadsCreated = 0;
  Kill();
  delete m_cWaitedTasks;
  delete m_cIdleThreads;
  delete m_cBusyThreads;
  delete m_cDedicatedThreads;
  m_cDedicatedThreads = nullptr;
  m_cWaitedTasks = nullptr;
  m_cIdleThreads = nullptr;
  m_cBusyThreads = nullptr;
  return 0;
}

// A thread is on neither list for a moment between OnTaskStart and the busy
// list, or after OnTaskStop; waiting for "every created thread idle" (not just
// "busy list empty") covers those moments.
void CQuelThreadPool::WaitUntilAllIdle() {
  while (BusyCount() > 0 || IdleCount() < m_iThreadsCreated) QuelSleep(10);
}

int32_t CQuelThreadPool::StartDedicatedThread(IQuelTask* pTask, CQuelTaskThread** ppThread) {
  if (!pTask || !ppThread) return -1;
  *ppThread = nullptr;
  // No sink: the pool's idle and busy lists never see this thread.
  CQuelTaskThread* pThread = new (std::nothrow) CQuelTaskThread(nullptr);
  if (!pThread) return -1;
  if (pThread->Start() != 0) {
    delete pThread;
    return -1;
  }
  {
    CQuelAutoLock cLock(m_cLockDedicated);
    if (!m_cDedicatedThreads || !m_cDedicatedThreads->push_back(pThread)) {
      delete pThread;
      return -1;
    }
  }
  if (pThread->SetTask(pTask) != 0) {
    JoinDedicatedThread(pThread);
    return -1;
  }
  *ppThread = pThread;
  return 0;
}

void CQuelThreadPool::JoinDedicatedThread(CQuelTaskThread* pThread) {
  if (!pThread) return;
  // Kill() joins: the thread leaves its loop only after the task it runs has returned.
  pThread->Kill();
  {
    CQuelAutoLock cLock(m_cLockDedicated);
    if (m_cDedicatedThreads) m_cDedicatedThreads->erase(pThread);
  }
  delete pThread;
}

int32_t CQuelThreadPool::DedicatedCount() {
  CQuelAutoLock cLock(m_cLockDedicated);
  return m_cDedicatedThreads ? m_cDedicatedThreads->size() : 0;
}

int32_t CQuelThreadPool::BusyCount() {
  CQuelAutoLock cLock(m_cLockBusyTasks);
  return m_cBusyThreads ? m_cBusyThreads->size() : 0;
}

int32_t CQuelThreadPool::IdleCount() {
  CQuelAutoLock cLock(m_cLockIdleTasks);
  return m_cIdleThreads ? m_cIdleThreads->size() : 0;
}

void CQuelThreadPool::ClearWaitedTasks() {
  CQuelAutoLock cLock(m_cLockWaitedTasks);
  if (!m_cWaitedTasks) return;
  while (m_cWaitedTasks->size() > 0) {
    IQuelTask* pTask = m_cWaitedTasks->begin();
    m_cWaitedTasks->pop_front();
    // The callback runs with the waiting-list lock held, so a sink must not queue a task from
    // OnTaskCancelled(): the mutex is not recursive.
    if (pTask->m_pSink) pTask->m_pSink->OnTaskCancelled();
  }
}

// The returned worker is on no list. The caller must put it on the busy list or back on the idle
// one, or WaitUntilAllIdle() would never finish.
CQuelTaskThread* CQuelThreadPool::GetIdleThread() {
  CQuelAutoLock cLock(m_cLockIdleTasks);
  if (!m_cIdleThreads || m_cIdleThreads->size() == 0) return nullptr;
  CQuelTaskThread* pThread = m_cIdleThreads->begin();
  m_cIdleThreads->pop_front();
  return pThread;
}

void CQuelThreadPool::AddThreadToIdleList(CQuelTaskThread* pThread) {
  CQuelAutoLock cLock(m_cLockIdleTasks);
  m_cIdleThreads->push_back(pThread);
}

void CQuelThreadPool::AddThreadToBusyList(CQuelTaskThread* pThread) {
  CQuelAutoLock cLock(m_cLockBusyTasks);
  m_cBusyThreads->push_back(pThread);
}

void CQuelThreadPool::RemoveThreadFromBusyList(CQuelTaskThread* pThread) {
  CQuelAutoLock cLock(m_cLockBusyTasks);
  m_cBusyThreads->erase(pThread);
}

bool CQuelThreadPool::AddTaskToWaitedList(IQuelTask* pTask) {
  CQuelAutoLock cLock(m_cLockWaitedTasks);
  // False for a task that is already waiting, which QueueTask() reports as -1.
  return m_cWaitedTasks->push_back(pTask);
}

IQuelTask* CQuelThreadPool::GetWaitedTask() {
  CQuelAutoLock cLock(m_cLockWaitedTasks);
  if (m_cWaitedTasks->size() == 0) return nullptr;
  IQuelTask* pTask = m_cWaitedTasks->begin();
  m_cWaitedTasks->pop_front();
  return pTask;
}

int32_t CQuelThreadPool::QueueTask(IQuelTask* pTask) {
  CQuelAutoLock cLock(m_cLockPool);
  if (!pTask || !m_cWaitedTasks) return -1;
  bool bWaiting;
  {
    CQuelAutoLock cWait(m_cLockWaitedTasks);
    bWaiting = m_cWaitedTasks->size() > 0;
  }
  // Direct hand-over is tried only when nothing waits, so a new task does not pass those already
  // queued.
  if (!bWaiting) {
    CQuelTaskThread* pThread = GetIdleThread();
    if (pThread) {
      // The thread is marked busy before it can finish, so the idle count
      // never misses it.
      AddThreadToBusyList(pThread);
      // SetTask() blocks on the worker's task lock, which is held until OnTaskStop() returns. A
      // worker that has just listed itself idle thus completes its callback before it takes the
      // next task.
      if (pThread->SetTask(pTask) == 0) return 0;
      RemoveThreadFromBusyList(pThread);
      AddThreadToIdleList(pThread);
    }
  }
  if (!AddTaskToWaitedList(pTask)) return -1;
  // A worker may have become idle since the check above; waking the pool thread makes sure the two
  // are paired.
  SignalThread();
  return 0;
}

void CQuelThreadPool::ExecuteTask() {
  // One wake-up hands out as many tasks as it can: with three waiting and two idle workers, two
  // start and the third waits for the signal from OnTaskStop().
  while (true) {
    bool bWaiting;
    {
      CQuelAutoLock cWait(m_cLockWaitedTasks);
      bWaiting = m_cWaitedTasks && m_cWaitedTasks->size() > 0;
    }
    if (!bWaiting) return;
    // The worker is taken before the task, so that without an idle worker the task keeps its place
    // at the front.
    CQuelTaskThread* pThread = GetIdleThread();
    if (!pThread) return;
    IQuelTask* pTask = GetWaitedTask();
    // The list may have been emptied by ClearWaitedTasks() since the check, so the worker goes
    // back.
    if (!pTask) {
      AddThreadToIdleList(pThread);
      return;
    }
    AddThreadToBusyList(pThread);
    if (pThread->SetTask(pTask) != 0) {
      RemoveThreadFromBusyList(pThread);
      AddThreadToIdleList(pThread);
      // The task rejoins at the end of the queue, not at its former place.
      AddTaskToWaitedList(pTask);
      return;
    }
  }
}

int32_t CQuelThreadPool::OnTaskStart(CQuelTaskThread* /*pThread*/, IQuelTask* /*pTask*/) {
  // The thread was put on the busy list when it was handed the task.
  return 0;
}

int32_t CQuelThreadPool::OnTaskStop(CQuelTaskThread* pThread, IQuelTask* pTask) {
  // Read first, so the task itself is not touched once the worker is listed idle.
  IQuelTaskSink* pSink = pTask ? pTask->m_pSink : nullptr;
  RemoveThreadFromBusyList(pThread);
  AddThreadToIdleList(pThread);
  // The worker is already idle here, so WaitUntilAllIdle() can return while this callback still
  // runs; the join in Uninit() covers that.
  if (pSink) pSink->OnTaskExecuted();
  // Wakes the pool thread so that the freed worker can get a waiting task.
  SignalThread();
  return 0;
}

}  // namespace QuelCommon
