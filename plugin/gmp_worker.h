// Zorvan. Licensed under the BSD 2-Clause licence.
// gmp_worker.h: an adapter object's host worker thread, its main-thread runs and its shutdown
#ifndef ZORVAN_PLUGIN_GMP_WORKER_H
#define ZORVAN_PLUGIN_GMP_WORKER_H

#include <functional>

#include "common/QuelLock.h"
#include "plugin/gmp-api/gmp_platform.h"
#include "plugin/gmp-api/gmp_video_frame.h"
#include "plugin/gmp_task.h"

/// One host thread per adapter object. The main thread starts it, posts to it, stops and joins it;
/// the worker runs its tasks and hands results to the main thread synchronously. The stop flag and
/// the "in a main-thread run" flag share one lock, so that the main thread never joins a worker that
/// waits for it.
class CGmpWorker {
 public:
  CGmpWorker() = default;
  ~CGmpWorker();

  /// Creates the host thread (main thread). GMPGenericErr without a platform record or on refusal.
  GMPErr Start();
  bool Started() const { return m_pThread != nullptr; }
  /// Wraps a task with a reference to pObject and posts it (main thread). pFrame is the request's
  /// input frame, released if the host drops the task unrun.
  void Post(GMPTask* pTask, RefCounted* pObject, GMPVideoFrame* pFrame);
  /// Runs a task on the main thread and waits (worker). Returns false when the task was not run:
  /// the object is stopped, there is no platform record or the host refused; the task is then
  /// destroyed here and pFrame (if any) is handed to the main thread to be released.
  bool RunOnMainSync(GMPTask* pTask, GMPVideoFrame* pFrame);
  /// Sets the stop flag (main thread). Returns true when Join may be called now, false while the
  /// worker waits for a main-thread run that the caller's main loop has yet to perform.
  bool Stop();
  bool Stopped();
  bool InMainRun();
  /// Joins the host thread and destroys every task the host dropped without running (main thread).
  void Join();

 private:
  friend class RefCountTaskWrapper;
  void Forget(RefCountTaskWrapper* pTask);
  CGmpWorker(const CGmpWorker&) = delete;
  CGmpWorker& operator=(const CGmpWorker&) = delete;

  GMPThread* m_pThread = nullptr;
  QuelCommon::CQuelLock m_cLock;  // guards the fields below
  bool m_bStopped = false;
  bool m_bInMainRun = false;
  RefCountTaskWrapper* m_pPending = nullptr;  // tasks posted and not yet destroyed
};

/// The end of an adapter object after DecodingComplete or EncodingComplete (main thread): sets the
/// worker's stop flag and, once the worker no longer waits for a main-thread run (retried from the
/// host's main loop until then, since joining earlier would never return), joins it, runs fnTeardown
/// (which destroys the codec) and drops the host's reference to pObject, which owns pWorker.
void FinishAdapter(CGmpWorker* pWorker, RefCounted* pObject, std::function<void()> fnTeardown);

/// Hands a frame to the main thread to be destroyed there (any thread); leaks it when the host
/// accepts no task, since frames may be destroyed on the main thread only.
void ReleaseFrameOnMainThread(GMPVideoFrame* pFrame);

#endif
