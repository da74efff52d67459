// Zorvan. Licensed under the BSD 2-Clause licence.
// slice_task.cpp: slice, timed-slice, size-limited-partition and neighbour-refresh tasks run on the worker pool
#include "encoder/slice_task.h"

#include <sys/time.h>

#include "encoder/code_slice.h"
#include "encoder/encoder_context.h"
#include "encoder/nal_encap.h"
#include "encoder/slice_threading.h"
#include "encoder/slicing.h"

namespace QuelEnc {

int64_t QuelTimeInMicroseconds() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

CQuelSliceEncodingTask::CQuelSliceEncodingTask(QuelCommon::IQuelTaskSink* pSink, TagQuelEncCtx* pCtx,
                                               int32_t iSliceIdx)
    : CQuelBaseTask(pSink),
      m_pCtx(pCtx),
      m_iTaskResult(0),
      m_eNalType(0),
      m_eNalRefIdc(0),
      m_bNeedPrefix(false),
      m_pSlice(nullptr),
      m_iSliceIdx(iSliceIdx),
      m_iSliceSize(0),
      m_iThreadIdx(-1) {}

// A task whose set-up fails codes nothing, but gives its slot back and still reports its code, so the picture
// fails instead of coming out with a slice missing.
int32_t CQuelSliceEncodingTask::Execute() {
  m_iTaskResult = InitTask();
  if (m_iTaskResult == 0) {
    m_iTaskResult = ExecuteTask();
    FinishTask();
    return m_iTaskResult;
  }
  if (m_iThreadIdx >= 0) ReleaseThreadSlot(m_pCtx->pSliceThreading, m_iThreadIdx);
  m_iThreadIdx = -1;
  ReportCodingError(m_pCtx, m_iTaskResult);
  return m_iTaskResult;
}

int32_t CQuelSliceEncodingTask::InitTask() {
  m_eNalType = m_pCtx->eLayerNalType;
  m_eNalRefIdc = m_pCtx->eLayerNalRefIdc;
  m_bNeedPrefix = m_pCtx->bWithPrefixNal;
  m_iSliceSize = 0;
  m_pSlice = nullptr;
  m_iThreadIdx = AcquireThreadSlot(m_pCtx->pSliceThreading);
  QuelLog(&m_pCtx->sLogCtx, LOG_LEVEL_DEBUG, "[MT] CQuelSliceEncodingTask()InitTask for m_iSliceIdx %d, lock thread %d",
          m_iSliceIdx, m_iThreadIdx);
  if (m_iThreadIdx < 0) {
    QuelLog(&m_pCtx->sLogCtx, LOG_LEVEL_WARNING,
            "[MT] CQuelSliceEncodingTask InitTask(), Cannot find available thread for m_iSliceIdx = %d", m_iSliceIdx);
    return ENC_RESULT_UNEXPECTED;
  }
  const int32_t kiDid = m_pCtx->uiDependencyId;
  int32_t iRet = InitOneSliceInThread(m_pCtx, m_pSlice, m_iThreadIdx, kiDid, m_iSliceIdx);
  if (iRet != 0) return iRet;
  iRet = SetSliceBoundaryInfo(m_pCtx->pCurDqLayer, m_pSlice, m_iSliceIdx);
  if (iRet != 0) return iRet;
  SetOneSliceBsBufferUnderMultithread(m_pCtx, m_iThreadIdx, m_pSlice);
  return 0;
}

int32_t CQuelSliceEncodingTask::CodeSliceNals(int32_t iLocalSliceIdx, bool* pbWriteFailed) {
  *pbWriteFailed = false;
  TagQuelSliceBs* pBs = &m_pSlice->sSliceBs;
  int32_t iRet;
  if (m_bNeedPrefix) {
    iRet = QuelLoadNalForSlice(pBs, NAL_UNIT_PREFIX, m_eNalRefIdc);
    if (iRet != 0) return iRet;
    if (m_eNalRefIdc != 0) QuelWriteSVCPrefixNal(&pBs->sBsWrite, m_eNalRefIdc, m_eNalType == NAL_UNIT_CODED_SLICE_IDR);
    iRet = QuelUnloadNalForSlice(pBs);
    if (iRet != 0) return iRet;
  }
  iRet = QuelLoadNalForSlice(pBs, m_eNalType, m_eNalRefIdc);
  if (iRet != 0) return iRet;
  iRet = QuelCodeOneSlice(m_pCtx, m_pSlice, m_eNalType);
  if (iRet != 0) return iRet;
  iRet = QuelUnloadNalForSlice(pBs);
  if (iRet != 0) return iRet;
  iRet = WriteSliceBs(m_pCtx, pBs, iLocalSliceIdx, m_iSliceSize);
  *pbWriteFailed = iRet != 0;
  return iRet;
}

int32_t CQuelSliceEncodingTask::ExecuteTask() {
  bool bWriteFailed;
  const int32_t iRet = CodeSliceNals(m_iSliceIdx, &bWriteFailed);
  if (iRet != 0) {
    if (bWriteFailed)
      QuelLog(&m_pCtx->sLogCtx, LOG_LEVEL_WARNING,
              "[MT] CQuelSliceEncodingTask ExecuteTask(), WriteSliceBs not successful: coding_idx %d, um_iSliceIdx %d",
              m_pCtx->pSvcParam->sDLayers[m_pCtx->uiDependencyId].iGopPosition, m_iSliceIdx);
    return iRet;
  }
  if (m_pCtx->pFuncList->pfnDeblockingFilterSlice)
    m_pCtx->pFuncList->pfnDeblockingFilterSlice(m_pCtx->pCurDqLayer, m_pCtx, m_pSlice);
  QuelLog(&m_pCtx->sLogCtx, LOG_LEVEL_DETAIL, "@pSlice=%-6d sliceType:%c idc:%d size:%-6d", m_iSliceIdx,
          m_pCtx->eSliceType == I_SLICE ? 'I' : 'P', m_eNalRefIdc, m_iSliceSize);
  return 0;
}

void CQuelSliceEncodingTask::FinishTask() {
  ReleaseThreadSlot(m_pCtx->pSliceThreading, m_iThreadIdx);
  QuelLog(&m_pCtx->sLogCtx, LOG_LEVEL_DEBUG, "[MT] CQuelSliceEncodingTask()FinishTask for m_iSliceIdx %d, unlock thread %d",
          m_iSliceIdx, m_iThreadIdx);
  m_iThreadIdx = -1;
  ReportCodingError(m_pCtx, m_iTaskResult);
}

int32_t CQuelLoadBalancingSlicingEncodingTask::InitTask() {
  const int32_t iRet = CQuelSliceEncodingTask::InitTask();
  if (iRet != 0) return iRet;
  m_iSliceStart = QuelTimeInMicroseconds();
  QuelLog(&m_pCtx->sLogCtx, LOG_LEVEL_DEBUG, "[MT] CQuelLoadBalancingSlicingEncodingTask()InitTask for m_iSliceIdx %d at time=%lld",
          m_iSliceIdx, static_cast<long long>(m_iSliceStart));
  return 0;
}

// The time goes into the slice before the slot is given back: from then on another task may take the slot and the
// records it holds.
void CQuelLoadBalancingSlicingEncodingTask::FinishTask() {
  TagSlice* pSlice = m_pSlice;
  if (pSlice) {
    const int64_t kiConsumed = QuelTimeInMicroseconds() - m_iSliceStart;
    pSlice->uiSliceConsumeTime = static_cast<uint32_t>(kiConsumed > 0 ? kiConsumed : 0);
    QuelLog(&m_pCtx->sLogCtx, LOG_LEVEL_DEBUG,
            "[MT] CQuelLoadBalancingSlicingEncodingTask()FinishTask, coding_idx %d, um_iSliceIdx %d, uiSliceConsumeTime "
            "%d, m_iSliceSize %d, iFirstMbInSlice %d, count_num_mb_in_slice %d at time=%lld",
            m_pCtx->pSvcParam->sDLayers[m_pCtx->uiDependencyId].iGopPosition, m_iSliceIdx, pSlice->uiSliceConsumeTime,
            m_iSliceSize, pSlice->sSliceHeaderExt.sSliceHeader.iFirstMbInSlice, pSlice->iMbsInSlice,
            static_cast<long long>(m_iSliceStart + pSlice->uiSliceConsumeTime));
  }
  CQuelSliceEncodingTask::FinishTask();
}

int32_t CQuelConstrainedSizeSlicingEncodingTask::ExecuteTask() {
  TagDqLayer* pDq = m_pCtx->pCurDqLayer;
  SSliceThreading* pSmt = m_pCtx->pSliceThreading;
  const int32_t kiDid = m_pCtx->uiDependencyId;
  const int32_t kiThreads = m_pCtx->iSliceThreadsInUse < 1 ? 1 : m_pCtx->iSliceThreadsInUse;
  const int32_t kiPartition = m_iSliceIdx % kiThreads;
  const int32_t kiEndMb = pDq->iEndMbInPartition[kiPartition];
  const int32_t kiFirstMb = pDq->iFirstMbIdxOfPartition[kiPartition];
  m_pSlice->sSliceHeaderExt.sSliceHeader.iFirstMbInSlice = kiFirstMb;
  if (kiFirstMb == kiEndMb) {
    // The picture has fewer partitions than tasks: this one holds none.
    m_pSlice->iSliceIdx = -1;
    return 0;
  }
  SSliceBufferInfo* pInfo = &pDq->sSliceBufferInfo[m_iThreadIdx];
  int32_t iLocalSliceIdx = m_iSliceIdx;
  for (;;) {
    if (pInfo->iCodedSliceNum >= pInfo->iMaxSliceNum - 1) {
      QuelCommon::QuelMutexLock(&pSmt->mutexSliceRealloc);
      const int32_t iRet = ReallocateSliceInThread(m_pCtx, pDq, kiDid, m_iThreadIdx);
      QuelCommon::QuelMutexUnlock(&pSmt->mutexSliceRealloc);
      if (iRet != 0) return iRet;
    }
    int32_t iRet = InitOneSliceInThread(m_pCtx, m_pSlice, m_iThreadIdx, kiDid, iLocalSliceIdx);
    if (iRet != 0) return iRet;
    if (iLocalSliceIdx == m_iSliceIdx) m_pSlice->sSliceHeaderExt.sSliceHeader.iFirstMbInSlice = kiFirstMb;
    SetOneSliceBsBufferUnderMultithread(m_pCtx, m_iThreadIdx, m_pSlice);
    bool bWriteFailed;
    iRet = CodeSliceNals(iLocalSliceIdx, &bWriteFailed);
    if (iRet != 0) {
      if (bWriteFailed)
        QuelLog(&m_pCtx->sLogCtx, LOG_LEVEL_WARNING,
              "[MT] CQuelConstrainedSizeSlicingEncodingTask ExecuteTask(), WriteSliceBs not successful: coding_idx %d, "
              "uiLocalSliceIdx %d, BufferSize %d, m_iSliceSize %d, iPayloadSize %d",
              m_pCtx->pSvcParam->sDLayers[kiDid].iGopPosition, iLocalSliceIdx, m_pSlice->sSliceBs.uiSize, m_iSliceSize,
              m_pSlice->sSliceBs.iNalIndex > 0 ? m_pSlice->sSliceBs.sNalList[m_pSlice->sSliceBs.iNalIndex - 1].iPayloadSize
                                                : 0);
      return iRet;
    }
    if (m_pCtx->pFuncList->pfnDeblockingFilterSlice)
      m_pCtx->pFuncList->pfnDeblockingFilterSlice(pDq, m_pCtx, m_pSlice);
    QuelLog(&m_pCtx->sLogCtx, LOG_LEVEL_DETAIL, "@pSlice=%-6d sliceType:%c idc:%d size:%-6d\n", iLocalSliceIdx,
            m_pCtx->eSliceType == I_SLICE ? 'I' : 'P', m_eNalRefIdc, m_iSliceSize);
    QuelLog(&m_pCtx->sLogCtx, LOG_LEVEL_DEBUG,
            "[MT] CQuelConstrainedSizeSlicingEncodingTask(), coding_idx %d, iPartitionId %d, m_iThreadIdx %d, "
            "iLocalSliceIdx %d, m_iSliceSize %d, ParamValidationExt(), invalid uiMaxNalSizeiEndMbInPartition %d, "
            "pCurDq->LastCodedMbIdxOfPartition[%d] %d\n",
            m_pCtx->pSvcParam->sDLayers[kiDid].iGopPosition, kiPartition, m_iThreadIdx, iLocalSliceIdx, m_iSliceSize,
            kiEndMb, kiPartition, pDq->LastCodedMbIdxOfPartition[kiPartition]);
    ++pInfo->iCodedSliceNum;
    iLocalSliceIdx += kiThreads;
    if (kiEndMb - pDq->LastCodedMbIdxOfPartition[kiPartition] < 1) return 0;
  }
}

int32_t CQuelUpdateMbMapTask::Execute() {
  TagDqLayer* pDq = m_pCtx->pCurDqLayer;
  if (!pDq || m_iSliceIdx < 0 || m_iSliceIdx >= pDq->iMaxSliceNum) return 0;
  const int32_t kiFirst = pDq->pFirstMbIdxOfSlice[m_iSliceIdx];
  const int32_t kiCount = pDq->pCountMbNumInSlice[m_iSliceIdx];
  for (int32_t i = kiFirst; i < kiFirst + kiCount && i < pDq->iMbNumInFrame; ++i)
    UpdateMbNeighbor(pDq, &pDq->sMbDataP[i], pDq->iMbWidth, static_cast<uint16_t>(m_iSliceIdx));
  return 0;
}

}  // namespace QuelEnc
