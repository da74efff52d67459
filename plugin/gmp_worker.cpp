// Zorvan. Licensed under the BSD 2-Clause licence.
// gmp_worker.cpp: an adapter object's host worker thread, its main-thread runs and its shutdown
#include "plugin/gmp_worker.h"

#include <new>

#include "plugin/gmp_entry.h"

namespace {

class CReleaseFrameTask : public gmp_args_base {
 public:
  explicit CReleaseFrameTask(GMPVideoFrame* pFrame) : m_pFrame(pFrame) {}
  void Run() override { m_pFrame->Destroy(); }

 private:
  GMPVideoFrame* m_pFrame;
};

// Joins the worker and ends the object once the worker is out of its main-thread run, else asks the
// main loop to try again.
void FinishWhenWorkerIsFree(CGmpWorker* pWorker, RefCounted* pObject, const std::function<void()>& fnTeardown);

class CFinishTask : public gmp_args_base {
 public:
  CFinishTask(CGmpWorker* pWorker, RefCounted* pObject, std::function<void()> fnTeardown)
      : m_pWorker(pWorker), m_pObject(pObject), m_fnTeardown(std::move(fnTeardown)) {}
  void Run() override {
    try {  // the host calls Run: nothing may escape into it
      FinishWhenWorkerIsFree(m_pWorker, m_pObject, m_fnTeardown);
    } catch (...) {
    }
  }

 private:
  CGmpWorker* m_pWorker;
  RefCounted* m_pObject;
  std::function<void()> m_fnTeardown;
};

void FinishWhenWorkerIsFree(CGmpWorker* pWorker, RefCounted* pObject, const std::function<void()>& fnTeardown) {
  if (pWorker->InMainRun()) {
    const GMPPlatformAPI* kpPlatform = PluginPlatform();
    GMPTask* pTask = new CFinishTask(pWorker, pObject, fnTeardown);
    if (kpPlatform && kpPlatform->runonmainthread && kpPlatform->runonmainthread(pTask) == GMPNoErr) return;
    pTask->Destroy();
  }
  pWorker->Join();
  fnTeardown();
  pObject->Release();
}

}  // namespace

void FinishAdapter(CGmpWorker* pWorker, RefCounted* pObject, std::function<void()> fnTeardown) {
  // A stopped worker enters no new main-thread run: once out of the present one it can be joined.
  (void)pWorker->Stop();
  FinishWhenWorkerIsFree(pWorker, pObject, fnTeardown);
}

void ReleaseFrameOnMainThread(GMPVideoFrame* pFrame) {
  if (!pFrame) return;
  const GMPPlatformAPI* kpPlatform = PluginPlatform();
  if (!kpPlatform || !kpPlatform->runonmainthread) return;
  CReleaseFrameTask* pTask = new (std::nothrow) CReleaseFrameTask(pFrame);
  if (!pTask) return;
  if (kpPlatform->runonmainthread(pTask) != GMPNoErr) pTask->Destroy();
}

void RefCountTaskWrapper::Destroy() {
  if (m_pOwner) m_pOwner->Forget(this);
  // A host may destroy queued tasks unrun when it stops the thread: the frame still goes back, from
  // the main thread.
  if (!m_bRan) ReleaseFrameOnMainThread(m_pFrame);
  m_pTask->Destroy();
  delete this;  // drops the reference to the adapter object last
}

void RefCountTaskWrapper::Discard() {
  if (!m_bRan && m_pFrame) m_pFrame->Destroy();
  m_pTask->Destroy();
  delete this;
}

CGmpWorker::~CGmpWorker() {
  if (m_pThread) Join();
}

GMPErr CGmpWorker::Start() {
  const GMPPlatformAPI* kpPlatform = PluginPlatform();
  if (!kpPlatform || !kpPlatform->createthread) return GMPGenericErr;
  GMPThread* pThread = nullptr;
  if (kpPlatform->createthread(&pThread) != GMPNoErr || !pThread) return GMPGenericErr;
  m_pThread = pThread;
  return GMPNoErr;
}

void CGmpWorker::Post(GMPTask* pTask, RefCounted* pObject, GMPVideoFrame* pFrame) {
  RefCountTaskWrapper* pWrapper = new (std::nothrow) RefCountTaskWrapper(pTask, pObject, pFrame);
  if (!pWrapper) {
    pTask->Destroy();
    if (pFrame) pFrame->Destroy();
    return;
  }
  {
    // Listed before the host sees it: the host may run and destroy it before Post returns.
    QuelCommon::CQuelAutoLock guard(m_cLock);
    pWrapper->m_pOwner = this;
    pWrapper->m_pNext = m_pPending;
    if (m_pPending) m_pPending->m_pPrev = pWrapper;
    m_pPending = pWrapper;
  }
  m_pThread->Post(pWrapper);
}

void CGmpWorker::Forget(RefCountTaskWrapper* pTask) {
  QuelCommon::CQuelAutoLock guard(m_cLock);
  if (pTask->m_pPrev)
    pTask->m_pPrev->m_pNext = pTask->m_pNext;
  else if (m_pPending == pTask)
    m_pPending = pTask->m_pNext;
  if (pTask->m_pNext) pTask->m_pNext->m_pPrev = pTask->m_pPrev;
  pTask->m_pPrev = pTask->m_pNext = nullptr;
  pTask->m_pOwner = nullptr;
}

bool CGmpWorker::RunOnMainSync(GMPTask* pTask, GMPVideoFrame* pFrame) {
  const GMPPlatformAPI* kpPlatform = PluginPlatform();
  bool bRun = kpPlatform && kpPlatform->syncrunonmainthread;
  {
    QuelCommon::CQuelAutoLock guard(m_cLock);
    if (m_bStopped) bRun = false;
    m_bInMainRun = bRun;
  }
  GMPErr eResult = GMPGenericErr;
  if (bRun) {
    eResult = kpPlatform->syncrunonmainthread(pTask);
    QuelCommon::CQuelAutoLock guard(m_cLock);
    m_bInMainRun = false;
  }
  if (eResult == GMPNoErr) return true;
  // Not handed over, or refused: the host neither ran nor destroyed it.
  pTask->Destroy();
  ReleaseFrameOnMainThread(pFrame);
  return false;
}

bool CGmpWorker::Stop() {
  QuelCommon::CQuelAutoLock guard(m_cLock);
  m_bStopped = true;
  return !m_bInMainRun;
}

bool CGmpWorker::Stopped() {
  QuelCommon::CQuelAutoLock guard(m_cLock);
  return m_bStopped;
}

bool CGmpWorker::InMainRun() {
  QuelCommon::CQuelAutoLock guard(m_cLock);
  return m_bInMainRun;
}

void CGmpWorker::Join() {
  if (!m_pThread) return;
  {
    QuelCommon::CQuelAutoLock guard(m_cLock);
    m_bStopped = true;
  }
  m_pThread->Join();  // deletes the host thread object
  m_pThread = nullptr;
  RefCountTaskWrapper* pLeft;
  {
    QuelCommon::CQuelAutoLock guard(m_cLock);
    pLeft = m_pPending;
    m_pPending = nullptr;
  }
  while (pLeft) {
    RefCountTaskWrapper* pNext = pLeft->m_pNext;
    pLeft->m_pOwner = nullptr;
    pLeft->Discard();
    pLeft = pNext;
  }
}
