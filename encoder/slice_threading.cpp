// Zorvan. Licensed under the BSD 2-Clause licence.
// slice_threading.cpp: thread slots of slice-parallel coding and the most-severe-result rule for task codes
#include "encoder/slice_threading.h"

#include "encoder/encoder_context.h"

namespace QuelEnc {

int32_t EncResultSeverity(int32_t iResult) {
  switch (iResult) {
    case ENC_RESULT_SUCCESS:
      return 0;
    case ENC_RESULT_UNSUPPORTED:
      return 1;
    case ENC_RESULT_UNEXPECTED:
      return 2;
    case ENC_RESULT_INVALID_INPUT:
      return 3;
    case ENC_RESULT_CORRECTED:
      return 4;
    case ENC_RESULT_VLC_OVERFLOW:
      return 5;
    case ENC_RESULT_MEM_OVERFLOW:
      return 6;
    case ENC_RESULT_NO_MEMORY:
      return 8;
    default:
      // A code outside the table is an inconsistent state: the picture must fail, never pass as success.
      return 7;
  }
}

int32_t MoreSevereEncResult(int32_t iKept, int32_t iNew) {
  return EncResultSeverity(iNew) > EncResultSeverity(iKept) ? iNew : iKept;
}

void ReportCodingError(TagQuelEncCtx* pCtx, int32_t iResult) {
  if (iResult == ENC_RESULT_SUCCESS) return;
  const bool kbLocked = pCtx->pSliceThreading != nullptr;
  if (kbLocked) QuelCommon::QuelMutexLock(&pCtx->mutexEncoderError);
  pCtx->iCodingError = MoreSevereEncResult(pCtx->iCodingError, iResult);
  if (kbLocked) QuelCommon::QuelMutexUnlock(&pCtx->mutexEncoderError);
}

int32_t AcquireThreadSlot(SSliceThreading* pSmt) {
  if (!pSmt || !pSmt->bLocksMade || pSmt->iThreadSlotNum < 1) return -1;
  QuelCommon::SemWait(&pSmt->sFreeSlots, -1);
  int32_t iSlot = -1;
  QuelCommon::QuelMutexLock(&pSmt->mutexThreadSlot);
  for (int32_t i = 0; i < pSmt->iThreadSlotNum; ++i) {
    if (!pSmt->bThreadBsBufferUsage[i]) {
      pSmt->bThreadBsBufferUsage[i] = true;
      iSlot = i;
      break;
    }
  }
  QuelCommon::QuelMutexUnlock(&pSmt->mutexThreadSlot);
  if (iSlot < 0) QuelCommon::SemRelease(&pSmt->sFreeSlots, nullptr);
  return iSlot;
}

void ReleaseThreadSlot(SSliceThreading* pSmt, int32_t iSlot) {
  if (!pSmt || iSlot < 0 || iSlot >= pSmt->iThreadSlotNum) return;
  QuelCommon::QuelMutexLock(&pSmt->mutexThreadSlot);
  pSmt->bThreadBsBufferUsage[iSlot] = false;
  QuelCommon::QuelMutexUnlock(&pSmt->mutexThreadSlot);
  QuelCommon::SemRelease(&pSmt->sFreeSlots, nullptr);
}

}  // namespace QuelEnc
