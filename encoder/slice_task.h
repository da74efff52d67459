// Zorvan. Licensed under the BSD 2-Clause licence.
// slice_task.h: the tasks of slice-parallel coding: one slice, one slice with its coding time (load balancing),
// one size-limited partition, and the neighbour refresh of one slice after the slicing moved
#ifndef ZORVAN_ENCODER_SLICE_TASK_H
#define ZORVAN_ENCODER_SLICE_TASK_H

#include <stdint.h>

#include "common/QuelThread.h"
#include "encoder/slice.h"

namespace QuelEnc {

struct TagQuelEncCtx;

enum ETaskType { TASK_SLICE_ENCODING = 0, TASK_UPDATE_MB_MAP = 1 };

/// A task of the task manager; the pool runs Execute() on one of its threads and then tells the sink.
class CQuelBaseTask : public QuelCommon::IQuelTask {
 public:
  explicit CQuelBaseTask(QuelCommon::IQuelTaskSink* pSink) : QuelCommon::IQuelTask(pSink) {}
  ~CQuelBaseTask() override {}
  int32_t Execute() override = 0;
  virtual ETaskType GetTaskType() const = 0;
};

/// Codes slice m_iSliceIdx of the current layer into the staging buffer of a free thread slot, encapsulates it
/// into the slice's own buffer and deblocks it when the layer deblocks per slice. The result reaches the
/// context's iCodingError (the most severe code of the picture's tasks), also when the set-up failed.
class CQuelSliceEncodingTask : public CQuelBaseTask {
 public:
  CQuelSliceEncodingTask(QuelCommon::IQuelTaskSink* pSink, TagQuelEncCtx* pCtx, int32_t iSliceIdx);
  ~CQuelSliceEncodingTask() override {}
  int32_t Execute() override;
  ETaskType GetTaskType() const override { return TASK_SLICE_ENCODING; }
  virtual int32_t InitTask();
  virtual int32_t ExecuteTask();
  virtual void FinishTask();
  int32_t GetSliceIdx() const { return m_iSliceIdx; }

 protected:
  /// Opens the prefix NAL (when the layer has them) and the slice NAL, codes the slice, closes and
  /// encapsulates it; m_iSliceSize gets its bytes. 0 or the first failing code; *pbWriteFailed tells that the
  /// encapsulation was the step that failed.
  int32_t CodeSliceNals(int32_t iLocalSliceIdx, bool* pbWriteFailed);

  TagQuelEncCtx* m_pCtx;
  int32_t m_iTaskResult;
  int32_t m_eNalType;
  int32_t m_eNalRefIdc;
  bool m_bNeedPrefix;
  TagSlice* m_pSlice;
  int32_t m_iSliceIdx;
  int32_t m_iSliceSize;
  int32_t m_iThreadIdx;
};

/// A slice task that measures its coding time into the slice's uiSliceConsumeTime (fixed-count load balancing).
class CQuelLoadBalancingSlicingEncodingTask : public CQuelSliceEncodingTask {
 public:
  CQuelLoadBalancingSlicingEncodingTask(QuelCommon::IQuelTaskSink* pSink, TagQuelEncCtx* pCtx, int32_t iSliceIdx)
      : CQuelSliceEncodingTask(pSink, pCtx, iSliceIdx), m_iSliceStart(0) {}
  int32_t InitTask() override;
  void FinishTask() override;

 private:
  int64_t m_iSliceStart;
};

/// One partition of a size-limited layer: its slices one after the other (indices p, p + T, p + 2T, ...),
/// each ending at the size limit.
class CQuelConstrainedSizeSlicingEncodingTask : public CQuelLoadBalancingSlicingEncodingTask {
 public:
  CQuelConstrainedSizeSlicingEncodingTask(QuelCommon::IQuelTaskSink* pSink, TagQuelEncCtx* pCtx, int32_t iSliceIdx)
      : CQuelLoadBalancingSlicingEncodingTask(pSink, pCtx, iSliceIdx) {}
  int32_t ExecuteTask() override;
};

/// Recomputes the neighbour availability of the macroblocks of one slice after the load balancing moved the
/// slice boundaries.
class CQuelUpdateMbMapTask : public CQuelBaseTask {
 public:
  CQuelUpdateMbMapTask(QuelCommon::IQuelTaskSink* pSink, TagQuelEncCtx* pCtx, int32_t iSliceIdx)
      : CQuelBaseTask(pSink), m_pCtx(pCtx), m_iSliceIdx(iSliceIdx) {}
  int32_t Execute() override;
  ETaskType GetTaskType() const override { return TASK_UPDATE_MB_MAP; }

 private:
  TagQuelEncCtx* m_pCtx;
  int32_t m_iSliceIdx;
};

/// Wall-clock time in microseconds (the slices' coding times).
int64_t QuelTimeInMicroseconds();

}  // namespace QuelEnc

#endif
