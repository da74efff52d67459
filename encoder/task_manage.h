// Zorvan. Licensed under the BSD 2-Clause licence.
// task_manage.h: the task manager of slice-parallel coding: the tasks of every spatial layer, queued on the
// process-wide worker pool per picture, and the wait for all of them
#ifndef ZORVAN_ENCODER_TASK_MANAGE_H
#define ZORVAN_ENCODER_TASK_MANAGE_H

#include <stdint.h>

#include "common/QuelList.h"
#include "common/QuelLock.h"
#include "common/QuelSync.h"
#include "common/QuelThread.h"
#include "common/QuelThreadPool.h"
#include "encoder/dq_layer.h"
#include "encoder/slice_task.h"
#include "zorvan/zorvan_encoder.h"

namespace QuelEnc {

struct TagQuelEncCtx;

class IQuelTaskManage {
 public:
  virtual ~IQuelTaskManage() {}
  /// 0, or 1 when the pool or a task could not be made.
  virtual int32_t Init(TagQuelEncCtx* pCtx) = 0;
  virtual void Uninit() = 0;
  /// Makes spatial layer iCurDid current; refreshes its neighbour data first when the load balancing moved
  /// its slices.
  virtual void InitFrame(int32_t iCurDid) = 0;
  /// Queues the current layer's tasks of the given type and returns once every one of them has run or been
  /// dropped. 0; a task that could not be queued counts as run and fails the picture (1).
  virtual int32_t ExecuteTasks(ETaskType eTaskType = TASK_SLICE_ENCODING) = 0;
  virtual int32_t GetThreadPoolThreadNum() = 0;
};

/// The task manager; null without a context or when Init fails.
IQuelTaskManage* CreateTaskManage(TagQuelEncCtx* pCtx, int32_t iSpatialLayer, bool bNeedLock);

class CQuelTaskManageBase : public IQuelTaskManage, public QuelCommon::IQuelTaskSink {
 public:
  CQuelTaskManageBase();
  ~CQuelTaskManageBase() override;

  int32_t Init(TagQuelEncCtx* pCtx) override;
  void Uninit() override;
  void InitFrame(int32_t iCurDid) override;
  int32_t ExecuteTasks(ETaskType eTaskType = TASK_SLICE_ENCODING) override;
  int32_t GetThreadPoolThreadNum() override;

  /// Called on a pool thread after a task has run or was dropped: the last one wakes the waiting driver.
  int32_t OnTaskExecuted() override;
  int32_t OnTaskCancelled() override;

  /// Tasks of layer d and type eType (for tests).
  int32_t GetTaskNum(int32_t d) const { return d >= 0 && d < MAX_SPATIAL_LAYER_NUM ? m_iTaskNum[d] : 0; }

 protected:
  virtual int32_t CreateTasks(TagQuelEncCtx* pCtx, int32_t iCurDid);

 private:
  void DestroyTasks();
  void OnTaskMinusOne();

  TagQuelEncCtx* m_pCtx;
  QuelCommon::CQuelThreadPool* m_pThreadPool;
  int32_t m_iThreadNum;
  int32_t m_iTaskNum[MAX_SPATIAL_LAYER_NUM];
  QuelCommon::CQuelNonDuplicatedList<CQuelBaseTask>* m_cEncodingTaskList[MAX_SPATIAL_LAYER_NUM];
  QuelCommon::CQuelNonDuplicatedList<CQuelBaseTask>* m_cPreEncodingTaskList[MAX_SPATIAL_LAYER_NUM];
  int32_t m_iCurDid;
  int32_t m_iWaitTaskNum;
  QuelCommon::SDecEvent m_hTaskEvent;  ///< manual-reset: posted when the last task of a run has called back
  bool m_bEventMade;
  QuelCommon::CQuelLock m_cWaitTaskNumLock;
};

}  // namespace QuelEnc

#endif
