// Zorvan. Licensed under the BSD 2-Clause licence.
// QuelThreadPool.h: the process-wide worker pool that runs queued tasks
#ifndef ZORVAN_COMMON_QUEL_THREAD_POOL_H
#define ZORVAN_COMMON_QUEL_THREAD_POOL_H

#include <stdint.h>

#include "common/QuelList.h"
#include "common/QuelLock.h"
#include "common/QuelThread.h"

namespace QuelCommon {

class CQuelThreadPool : public CQuelThread, public IQuelTaskThreadSink {
 public:
  enum { DEFAULT_THREAD_NUM = 4 };

  /// Sets the worker count for the next pool; -1 while the pool has references.
  static int32_t SetThreadNum(int32_t iMaxThreadNum);
  /// Creates and initialises the pool on the first reference; null on failure.
  static CQuelThreadPool* AddReference();
  /// Drops one reference; the last one cancels waiting tasks, waits for running
  /// ones and deletes the pool.
  void RemoveInstance();
  static bool IsReferenced();

  /// 0, or -1 when the task could not be queued.
  int32_t QueueTask(IQuelTask* pTask);
  /// Runs pTask at once on a thread of its own, made for it beside the task threads and not counted among them:
  /// a long-lived worker (a decoder frame thread) must never hold a task thread for its lifetime nor wait behind
  /// queued tasks. The task's sink is not told; the owner learns the end by joining. 0 with *ppThread set, or -1.
  int32_t StartDedicatedThread(IQuelTask* pTask, CQuelTaskThread** ppThread);
  /// Waits until the dedicated thread's task has returned, then ends and deletes the thread.
  void JoinDedicatedThread(CQuelTaskThread* pThread);
  /// Dedicated threads not yet joined.
  int32_t DedicatedCount();
  int32_t GetThreadNum() const { return m_iMaxThreadNum; }

  int32_t OnTaskStart(CQuelTaskThread* pThread, IQuelTask* pTask) override;
  int32_t OnTaskStop(CQuelTaskThread* pThread, IQuelTask* pTask) override;

 protected:
  void ExecuteTask() override;

 private:
  CQuelThreadPool();
  ~CQuelThreadPool() override;

  int32_t Init();
  int32_t Uninit();
  void ClearWaitedTasks();
  void WaitUntilAllIdle();
  CQuelTaskThread* GetIdleThread();
  void AddThreadToIdleList(CQuelTaskThread* pThread);
  void AddThreadToBusyList(CQuelTaskThread* pThread);
  void RemoveThreadFromBusyList(CQuelTaskThread* pThread);
  bool AddTaskToWaitedList(IQuelTask* pTask);
  IQuelTask* GetWaitedTask();
  int32_t BusyCount();
  int32_t IdleCount();

  static CQuelLock& InitLock();
  static int32_t m_iRefCount;
  static int32_t m_iMaxThreadNum;
  static CQuelThreadPool* m_pThreadPoolSelf;

  CQuelNonDuplicatedList<IQuelTask>* m_cWaitedTasks;
  CQuelNonDuplicatedList<CQuelTaskThread>* m_cIdleThreads;
  CQuelList<CQuelTaskThread>* m_cBusyThreads;
  int32_t m_iThreadsCreated;
  CQuelLock m_cLockPool;
  CQuelLock m_cLockWaitedTasks;
  CQuelLock m_cLockIdleTasks;
  CQuelLock m_cLockBusyTasks;
  CQuelList<CQuelTaskThread>* m_cDedicatedThreads;
  CQuelLock m_cLockDedicated;
};

}  // namespace QuelCommon

#endif
