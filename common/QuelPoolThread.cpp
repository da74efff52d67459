// Zorvan. Licensed under the BSD 2-Clause licence.
// QuelPoolThread.cpp: dedicated pool threads running one procedure each, joined through a completion semaphore
#include "common/QuelPoolThread.h"

#include <new>

#include "common/QuelSync.h"
#include "common/QuelThread.h"
#include "common/QuelThreadPool.h"

namespace QuelCommon {

namespace {

// The procedure as a pool task; the semaphore is released once it has returned.
class CRoutineTask : public IQuelTask {
 public:
  CRoutineTask(LPQUEL_THREAD_ROUTINE pRoutine, void* pArg) : IQuelTask(nullptr), m_pRoutine(pRoutine), m_pArg(pArg) {}
  int32_t Execute() override {
    m_pRoutine(m_pArg);
    SemRelease(&m_sDone, nullptr);
    return 0;
  }
  LPQUEL_THREAD_ROUTINE m_pRoutine;
  void* m_pArg;
  SDecSemaphore m_sDone;
};

}  // namespace

struct TagPoolThread {
  CQuelThreadPool* pPool;
  CQuelTaskThread* pThread;
  CRoutineTask* pTask;
};

int32_t ThreadCreate(SDecThread* pThread, LPQUEL_THREAD_ROUTINE pRoutine, void* pArg) {
  if (!pThread) return 1;
  *pThread = nullptr;
  if (!pRoutine) return 1;
  TagPoolThread* p = new (std::nothrow) TagPoolThread();
  if (!p) return 1;
  p->pTask = new (std::nothrow) CRoutineTask(pRoutine, pArg);
  if (!p->pTask || SemCreate(&p->pTask->m_sDone, 0, 1) != 0) {
    delete p->pTask;
    delete p;
    return 1;
  }
  p->pPool = CQuelThreadPool::AddReference();
  if (!p->pPool || p->pPool->StartDedicatedThread(p->pTask, &p->pThread) != 0) {
    if (p->pPool) p->pPool->RemoveInstance();
    SemDestroy(&p->pTask->m_sDone);
    delete p->pTask;
    delete p;
    return 1;
  }
  *pThread = p;
  return 0;
}

int32_t ThreadWait(SDecThread hThread) {
  if (!hThread) return 1;
  SemWait(&hThread->pTask->m_sDone, -1);
  hThread->pPool->JoinDedicatedThread(hThread->pThread);
  hThread->pPool->RemoveInstance();
  SemDestroy(&hThread->pTask->m_sDone);
  delete hThread->pTask;
  delete hThread;
  return 0;
}

}  // namespace QuelCommon
