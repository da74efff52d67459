// Zorvan. Licensed under the BSD 2-Clause licence.
// task_manage.cpp: per-layer slice and neighbour-refresh tasks queued on the worker pool, and the wait for them
#include "encoder/task_manage.h"

#include <new>

#include "encoder/encoder_context.h"
#include "encoder/slice_threading.h"

namespace QuelEnc {

IQuelTaskManage* CreateTaskManage(TagQuelEncCtx* pCtx, int32_t /*iSpatialLayer*/, bool /*bNeedLock*/) {
  if (!pCtx) return nullptr;
  CQuelTaskManageBase* pManager = new (std::nothrow) CQuelTaskManageBase();
  if (!pManager) return nullptr;
  if (pManager->Init(pCtx) != 0) {
    pManager->Uninit();
    delete pManager;
    return nullptr;
  }
  return pManager;
}

CQuelTaskManageBase::CQuelTaskManageBase()
    : m_pCtx(nullptr), m_pThreadPool(nullptr), m_iThreadNum(0), m_iCurDid(0), m_iWaitTaskNum(0), m_bEventMade(false) {
  for (int32_t d = 0; d < MAX_SPATIAL_LAYER_NUM; ++d) {
    m_iTaskNum[d] = 0;
    m_cEncodingTaskList[d] = nullptr;
    m_cPreEncodingTaskList[d] = nullptr;
  }
}

CQuelTaskManageBase::~CQuelTaskManageBase() { Uninit(); }

int32_t CQuelTaskManageBase::Init(TagQuelEncCtx* pCtx) {
  m_pCtx = pCtx;
  m_iThreadNum = pCtx->pSvcParam->iMultipleThreadIdc;
  if (QuelCommon::EventCreate(&m_hTaskEvent, 1, 0) != 0) return 1;
  m_bEventMade = true;
  const int32_t kiSetRet = QuelCommon::CQuelThreadPool::SetThreadNum(m_iThreadNum);
  m_pThreadPool = QuelCommon::CQuelThreadPool::AddReference();
  if (!m_pThreadPool) return 1;
  if (kiSetRet != 0 && m_pThreadPool->GetThreadNum() != m_iThreadNum)
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING, "Set Thread Num to %d did not succeed, current thread num in use: %d",
            m_iThreadNum, m_pThreadPool->GetThreadNum());
  int32_t iRet = 0;
  for (int32_t d = 0; d < MAX_SPATIAL_LAYER_NUM; ++d) {
    m_cEncodingTaskList[d] = new (std::nothrow) QuelCommon::CQuelNonDuplicatedList<CQuelBaseTask>();
    m_cPreEncodingTaskList[d] = new (std::nothrow) QuelCommon::CQuelNonDuplicatedList<CQuelBaseTask>();
    if (!m_cEncodingTaskList[d] || !m_cPreEncodingTaskList[d]) return 1;
    if (d < pCtx->pSvcParam->iSpatialLayerNum) iRet |= CreateTasks(pCtx, d);
  }
  return iRet != 0 ? 1 : 0;
}

int32_t CQuelTaskManageBase::CreateTasks(TagQuelEncCtx* pCtx, int32_t iCurDid) {
  const SSliceArgument* kpArg = &pCtx->pSvcParam->sSpatialLayers[iCurDid].sSliceArgument;
  const bool kbSizeLimited = kpArg->uiSliceMode == SM_SIZELIMITED_SLICE;
  const int32_t kiTasks = kbSizeLimited ? pCtx->iSliceThreadsInUse : static_cast<int32_t>(kpArg->uiSliceNum);
  m_iTaskNum[iCurDid] = 0;
  for (int32_t i = 0; i < kiTasks; ++i) {
    CQuelBaseTask* pTask = new (std::nothrow) CQuelUpdateMbMapTask(this, pCtx, i);
    if (!pTask) return 1;
    if (!m_cPreEncodingTaskList[iCurDid]->push_back(pTask)) {
      delete pTask;
      return 1;
    }
  }
  for (int32_t i = 0; i < kiTasks; ++i) {
    CQuelBaseTask* pTask;
    if (kbSizeLimited)
      pTask = new (std::nothrow) CQuelConstrainedSizeSlicingEncodingTask(this, pCtx, i);
    else if (pCtx->pSvcParam->bBalanceSliceLoad)
      pTask = new (std::nothrow) CQuelLoadBalancingSlicingEncodingTask(this, pCtx, i);
    else
      pTask = new (std::nothrow) CQuelSliceEncodingTask(this, pCtx, i);
    if (!pTask) return 1;
    if (!m_cEncodingTaskList[iCurDid]->push_back(pTask)) {
      delete pTask;
      return 1;
    }
  }
  m_iTaskNum[iCurDid] = kiTasks;
  return 0;
}

void CQuelTaskManageBase::DestroyTasks() {
  for (int32_t d = 0; d < MAX_SPATIAL_LAYER_NUM; ++d) {
    QuelCommon::CQuelNonDuplicatedList<CQuelBaseTask>* pLists[2] = {m_cEncodingTaskList[d], m_cPreEncodingTaskList[d]};
    for (QuelCommon::CQuelNonDuplicatedList<CQuelBaseTask>* pList : pLists) {
      while (pList && pList->size() > 0) {
        CQuelBaseTask* pTask = pList->begin();
        pList->pop_front();
        delete pTask;
      }
    }
    m_iTaskNum[d] = 0;
  }
}

void CQuelTaskManageBase::Uninit() {
  DestroyTasks();
  if (m_pThreadPool) m_pThreadPool->RemoveInstance();
  m_pThreadPool = nullptr;
  for (int32_t d = 0; d < MAX_SPATIAL_LAYER_NUM; ++d) {
    delete m_cEncodingTaskList[d];
    delete m_cPreEncodingTaskList[d];
    m_cEncodingTaskList[d] = nullptr;
    m_cPreEncodingTaskList[d] = nullptr;
  }
  if (m_bEventMade) QuelCommon::EventDestroy(&m_hTaskEvent);
  m_bEventMade = false;
}

void CQuelTaskManageBase::InitFrame(int32_t iCurDid) {
  m_iCurDid = iCurDid < 0 || iCurDid >= MAX_SPATIAL_LAYER_NUM ? 0 : iCurDid;
  TagDqLayer* pDq = m_pCtx->pCurDqLayer;
  if (pDq && pDq->bMbMapUpdated) {
    ExecuteTasks(TASK_UPDATE_MB_MAP);
    pDq->bMbMapUpdated = false;
  }
}

int32_t CQuelTaskManageBase::ExecuteTasks(ETaskType eTaskType) {
  const int32_t kiTasks = m_iTaskNum[m_iCurDid];
  QuelCommon::CQuelNonDuplicatedList<CQuelBaseTask>* pList =
      eTaskType == TASK_UPDATE_MB_MAP ? m_cPreEncodingTaskList[m_iCurDid] : m_cEncodingTaskList[m_iCurDid];
  if (kiTasks <= 0 || !pList || !m_pThreadPool) return 0;
  {
    QuelCommon::CQuelAutoLock cLock(m_cWaitTaskNumLock);
    m_iWaitTaskNum = kiTasks;
  }
  QuelCommon::EventReset(&m_hTaskEvent);
  for (int32_t i = 0; i < kiTasks && i < pList->size(); ++i) {
    CQuelBaseTask* pTask = pList->getNode(i);
    if (m_pThreadPool->QueueTask(pTask) != 0) {
      // Never run: the picture fails, and the task counts as called back so that the wait ends.
      ReportCodingError(m_pCtx, ENC_RESULT_NO_MEMORY);
      OnTaskMinusOne();
    }
  }
  QuelCommon::EventWait(&m_hTaskEvent, -1);
  return 0;
}

int32_t CQuelTaskManageBase::GetThreadPoolThreadNum() { return m_pThreadPool ? m_pThreadPool->GetThreadNum() : 0; }

void CQuelTaskManageBase::OnTaskMinusOne() {
  QuelCommon::CQuelAutoLock cLock(m_cWaitTaskNumLock);
  if (--m_iWaitTaskNum <= 0) QuelCommon::EventPost(&m_hTaskEvent);
}

int32_t CQuelTaskManageBase::OnTaskExecuted() {
  OnTaskMinusOne();
  return 0;
}

int32_t CQuelTaskManageBase::OnTaskCancelled() {
  // A dropped slice task never coded its slice: the picture must not pass as complete.
  ReportCodingError(m_pCtx, ENC_RESULT_UNEXPECTED);
  OnTaskMinusOne();
  return 0;
}

}  // namespace QuelEnc
