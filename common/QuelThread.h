// Zorvan. Licensed under the BSD 2-Clause licence.
// QuelThread.h: the base thread object (wake event, start, kill), task threads and their interfaces
#ifndef ZORVAN_COMMON_QUEL_THREAD_H
#define ZORVAN_COMMON_QUEL_THREAD_H

#include <stdint.h>

#include <atomic>

#include "common/QuelLock.h"
#include "common/QuelSync.h"
#include "common/QuelThreadLib.h"

namespace QuelCommon {

class IQuelTaskSink {
 public:
  virtual ~IQuelTaskSink() {}
  virtual int32_t OnTaskExecuted() = 0;
  virtual int32_t OnTaskCancelled() = 0;
};

class IQuelTask {
 public:
  explicit IQuelTask(IQuelTaskSink* pSink = nullptr) : m_pSink(pSink) {}
  virtual ~IQuelTask() {}
  virtual int32_t Execute() = 0;
  IQuelTaskSink* m_pSink;
};

class CQuelTaskThread;

class IQuelTaskThreadSink {
 public:
  virtual ~IQuelTaskThreadSink() {}
  virtual int32_t OnTaskStart(CQuelTaskThread* pThread, IQuelTask* pTask) = 0;
  virtual int32_t OnTaskStop(CQuelTaskThread* pThread, IQuelTask* pTask) = 0;
};

/// Base of every codec thread: sleeps on its wake event and runs ExecuteTask()
/// each time it is woken, until Kill().
class CQuelThread {
 public:
  CQuelThread();
  virtual ~CQuelThread();

  virtual void Thread();
  virtual void ExecuteTask() = 0;
  /// 0 when running (or already running), -1 without a wake event, else the creation error.
  virtual int32_t Start();
  virtual void Kill();

  bool GetRunning() const { return m_bRunning.load(); }
  void SignalThread();

 protected:
  bool GetEndFlag() const { return m_bEndFlag.load(); }

 private:
  static void* TheThread(void* pParam);

  QUEL_MUTEX m_hMutex;
  QUEL_THREAD_HANDLE m_hThread;
  QUEL_EVENT m_hEvent;
  int32_t m_iConVar;
  CQuelLock m_cStatusLock;
  std::atomic<bool> m_bRunning;
  std::atomic<bool> m_bEndFlag;
  bool m_bJoinable;
};

/// A pool worker: runs one task at a time and tells its sink around each run.
class CQuelTaskThread : public CQuelThread {
 public:
  explicit CQuelTaskThread(IQuelTaskThreadSink* pSink);
  ~CQuelTaskThread() override;

  void ExecuteTask() override;
  /// 0 when the thread takes the task, -1 when it is not running.
  int32_t SetTask(IQuelTask* pTask);
  uintptr_t GetID() const { return m_uiID; }

 private:
  CQuelLock m_cTaskLock;
  CQuelLock m_cEventLock;
  IQuelTaskThreadSink* m_pSink;
  IQuelTask* m_pTask;
  uintptr_t m_uiID;
};

}  // namespace QuelCommon

#endif
