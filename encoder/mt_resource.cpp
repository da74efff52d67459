// Zorvan. Licensed under the BSD 2-Clause licence.
// mt_resource.cpp: thread resources of slice-parallel coding (staging buffers, slots, locks, task manager)
#include "encoder/mt_resource.h"

#include "encoder/encoder_context.h"
#include "encoder/slice_threading.h"
#include "encoder/task_manage.h"

namespace QuelEnc {

int32_t RequestMtResource(TagQuelEncCtx** ppCtx, TagQuelSvcCodingParam* pParam, int32_t iFrameBufferSize,
                          int32_t /*iCountBsLen*/, bool /*bDynamicSlice*/) {
  if (!ppCtx || !*ppCtx || !pParam || iFrameBufferSize <= 0) return 1;
  TagQuelEncCtx* pCtx = *ppCtx;
  QuelCommon::CMemoryAlign* pMa = pCtx->pMemAlign;
  SSliceThreading* pSmt = static_cast<SSliceThreading*>(pMa->QuelMallocz(sizeof(SSliceThreading), "SSliceThreading"));
  if (!pSmt) return 1;
  pCtx->pSliceThreading = pSmt;
  if (QuelCommon::QuelMutexInit(&pSmt->mutexSliceUpdate) != 0) return 1;
  if (QuelCommon::QuelMutexInit(&pSmt->mutexThreadSlot) != 0) {
    QuelCommon::QuelMutexDestroy(&pSmt->mutexSliceUpdate);
    return 1;
  }
  if (QuelCommon::QuelMutexInit(&pSmt->mutexSliceRealloc) != 0) {
    QuelCommon::QuelMutexDestroy(&pSmt->mutexThreadSlot);
    QuelCommon::QuelMutexDestroy(&pSmt->mutexSliceUpdate);
    return 1;
  }
  if (QuelCommon::QuelMutexInit(&pCtx->mutexEncoderError) != 0) {
    QuelCommon::QuelMutexDestroy(&pSmt->mutexSliceRealloc);
    QuelCommon::QuelMutexDestroy(&pSmt->mutexThreadSlot);
    QuelCommon::QuelMutexDestroy(&pSmt->mutexSliceUpdate);
    return 1;
  }
  if (QuelCommon::SemCreate(&pSmt->sFreeSlots, 0, MAX_THREADS_NUM) != 0) {
    QuelCommon::QuelMutexDestroy(&pCtx->mutexEncoderError);
    QuelCommon::QuelMutexDestroy(&pSmt->mutexSliceRealloc);
    QuelCommon::QuelMutexDestroy(&pSmt->mutexThreadSlot);
    QuelCommon::QuelMutexDestroy(&pSmt->mutexSliceUpdate);
    return 1;
  }
  pSmt->bLocksMade = true;

  pCtx->pSliceTaskManager = CreateTaskManage(pCtx, pParam->iSpatialLayerNum, false);
  if (!pCtx->pSliceTaskManager) return 1;
  int32_t iSlots = pCtx->pSliceTaskManager->GetThreadPoolThreadNum();
  if (iSlots > MAX_THREADS_NUM) iSlots = MAX_THREADS_NUM;
  if (iSlots < 1) return 1;
  // The staging buffers hold a whole picture's worth each but receive a slice or a partition: they are not
  // cleared, so only the pages a slice writes are ever touched, by the thread that codes it. The bit writers
  // read nothing they have not written.
  for (int32_t t = 0; t < iSlots; ++t) {
    pSmt->pThreadBsBuffer[t] =
        static_cast<uint8_t*>(pMa->QuelMalloc(static_cast<uint32_t>(iFrameBufferSize), "pSmt->pThreadBsBuffer"));
    if (!pSmt->pThreadBsBuffer[t]) return 1;
    pSmt->bThreadBsBufferUsage[t] = false;
    pSmt->iThreadSlotNum = t + 1;
    QuelCommon::SemRelease(&pSmt->sFreeSlots, nullptr);
  }
  return 0;
}

void ReleaseMtResource(TagQuelEncCtx** ppCtx) {
  if (!ppCtx || !*ppCtx) return;
  TagQuelEncCtx* pCtx = *ppCtx;
  delete pCtx->pSliceTaskManager;
  pCtx->pSliceTaskManager = nullptr;
  SSliceThreading* pSmt = pCtx->pSliceThreading;
  if (!pSmt) return;
  QuelCommon::CMemoryAlign* pMa = pCtx->pMemAlign;
  for (int32_t t = 0; t < MAX_THREADS_NUM; ++t) {
    if (pSmt->pThreadBsBuffer[t]) pMa->QuelFree(pSmt->pThreadBsBuffer[t], "pSmt->pThreadBsBuffer");
    pSmt->pThreadBsBuffer[t] = nullptr;
    pSmt->bThreadBsBufferUsage[t] = false;
  }
  if (pSmt->bLocksMade) {
    QuelCommon::SemDestroy(&pSmt->sFreeSlots);
    QuelCommon::QuelMutexDestroy(&pCtx->mutexEncoderError);
    QuelCommon::QuelMutexDestroy(&pSmt->mutexSliceRealloc);
    QuelCommon::QuelMutexDestroy(&pSmt->mutexThreadSlot);
    QuelCommon::QuelMutexDestroy(&pSmt->mutexSliceUpdate);
  }
  pMa->QuelFree(pSmt, "SSliceThreading");
  pCtx->pSliceThreading = nullptr;
}

}  // namespace QuelEnc
