// Zorvan. Licensed under the BSD 2-Clause licence.
// slicing.cpp: slice segmentation of a layer, its slice records and buffers, slice boundaries and their growth
#include "encoder/slicing.h"

#include <string.h>

#include "common/bit_writer.h"
#include "encoder/encoder_context.h"
#include "encoder/slice_threading.h"

namespace QuelEnc {

int32_t GetInitialSliceNum(const SSliceArgument* kpSliceArgument) {
  if (!kpSliceArgument) return -1;
  switch (kpSliceArgument->uiSliceMode) {
    case SM_SINGLE_SLICE:
    case SM_FIXEDSLCNUM_SLICE:
    case SM_RASTER_SLICE:
      return static_cast<int32_t>(kpSliceArgument->uiSliceNum);
    case SM_SIZELIMITED_SLICE:
      return MAX_SLICES_NUM;
    default:
      return -1;
  }
}

namespace {

// Builds the macroblock-to-slice map of a layer for its slice mode.
int32_t InitSliceSegment(TagDqLayer* pCurDq, QuelCommon::CMemoryAlign* pMa, SSliceArgument* pSliceArgument,
                         int32_t iMbWidth, int32_t iMbHeight) {
  SlicepEncCtx_s* pSliceSeg = &pCurDq->sSliceEncCtx;
  if (!pSliceArgument || iMbWidth <= 0 || iMbHeight <= 0) return 1;
  const int32_t iMbsInPicture = iMbWidth * iMbHeight;
  const int32_t iMode = static_cast<int32_t>(pSliceArgument->uiSliceMode);
  if (pSliceSeg->pOverallMbMap) {
    if (pSliceSeg->iMbWidth == iMbWidth && pSliceSeg->iMbHeight == iMbHeight && pSliceSeg->uiSliceMode == iMode)
      return 0;
    pMa->QuelFree(pSliceSeg->pOverallMbMap, "pSliceSeg->pOverallMbMap");
    pSliceSeg->pOverallMbMap = nullptr;
  }
  if (iMode < SM_SINGLE_SLICE || iMode > SM_SIZELIMITED_SLICE) {
    pSliceSeg->iSlicesInPicture = -1;
    return 1;
  }
  pSliceSeg->pOverallMbMap = static_cast<uint16_t*>(
      pMa->QuelMallocz(static_cast<uint32_t>(iMbsInPicture) * sizeof(uint16_t), "pSliceSeg->pOverallMbMap"));
  if (!pSliceSeg->pOverallMbMap) return 1;
  pSliceSeg->uiSliceMode = iMode;
  pSliceSeg->iMbWidth = static_cast<int16_t>(iMbWidth);
  pSliceSeg->iMbHeight = static_cast<int16_t>(iMbHeight);
  pSliceSeg->iMbsInPicture = iMbsInPicture;
  pSliceSeg->iMaxSliceNumConstraint = MAX_SLICES_NUM;
  if (iMode == SM_SINGLE_SLICE) {
    pSliceSeg->iSlicesInPicture = 1;
    pSliceSeg->uiSliceSizeConstraint = 1200;
    return 0;
  }
  if (iMode == SM_SIZELIMITED_SLICE) {
    if (pSliceArgument->uiSliceSizeConstraint == 0) return 1;
    pSliceSeg->iSlicesInPicture = MAX_SLICES_NUM;
    pSliceSeg->uiSliceSizeConstraint = pSliceArgument->uiSliceSizeConstraint;
    return 0;
  }
  pSliceSeg->iSlicesInPicture = static_cast<int32_t>(pSliceArgument->uiSliceNum);
  pSliceSeg->uiSliceSizeConstraint = 1200;
  if (pSliceSeg->iSlicesInPicture <= 0 || pSliceSeg->iSlicesInPicture > MAX_SLICES_NUM) return 1;
  if (iMode == SM_RASTER_SLICE && pSliceArgument->uiSliceMbNum[0] == 0) {
    const int32_t iRows = pSliceSeg->iSlicesInPicture < iMbHeight ? pSliceSeg->iSlicesInPicture : iMbHeight;
    for (int32_t r = 0; r < iRows; ++r)
      for (int32_t x = 0; x < iMbWidth; ++x) pSliceSeg->pOverallMbMap[r * iMbWidth + x] = static_cast<uint16_t>(r);
    return 0;
  }
  int32_t iMb = 0;
  for (int32_t i = 0; i < pSliceSeg->iSlicesInPicture && iMb < iMbsInPicture; ++i) {
    int32_t iCount = static_cast<int32_t>(pSliceArgument->uiSliceMbNum[i]);
    if (iCount < 1) iCount = 1;
    for (int32_t k = 0; k < iCount && iMb < iMbsInPicture; ++k) pSliceSeg->pOverallMbMap[iMb++] = static_cast<uint16_t>(i);
  }
  return 0;
}

// Sets up one slice record: its index, buffers, writer and macroblock cache.
int32_t InitSliceRecord(TagQuelEncCtx* pCtx, TagDqLayer* pDqLayer, TagSlice* pSlice, int32_t iIdx,
                        int32_t iSliceBufferSize, QuelCommon::CMemoryAlign* pMa) {
  pSlice->iSliceIdx = iIdx;
  pSlice->uiThreadIdx = 0;
  pSlice->iMbsInSlice = 0;
  pSlice->sSliceHeaderExt.sSliceHeader.iFirstMbInSlice = 0;
  pSlice->sSliceBs.uiSize = static_cast<uint32_t>(iSliceBufferSize);
  pSlice->sSliceBs.uiBsPos = 0;
  if (pDqLayer->bSliceBsBuffers) {
    // Not cleared: a slice's NAL units are written before they are read, and untouched pages cost nothing.
    pSlice->sSliceBs.pBs = static_cast<uint8_t*>(
        pMa->QuelMalloc(SliceBsCapacity(static_cast<uint32_t>(iSliceBufferSize)), "sSliceBs.pBs"));
    if (!pSlice->sSliceBs.pBs) return 1;
    pSlice->pSliceBsWriter = &pSlice->sSliceBs.sBsWrite;
  } else {
    pSlice->sSliceBs.pBs = nullptr;
    pSlice->pSliceBsWriter = &pCtx->pOut->sBsWrite;
  }
  return AllocMbCacheAligned(&pSlice->sMbCacheInfo, pMa);
}

void FreeSliceRecord(TagSlice* pSlice, QuelCommon::CMemoryAlign* pMa) {
  if (pSlice->sSliceBs.pBs) pMa->QuelFree(pSlice->sSliceBs.pBs, "sSliceBs.pBs");
  pSlice->sSliceBs.pBs = nullptr;
  FreeMbCache(&pSlice->sMbCacheInfo, pMa);
}

// Rebuilds ppSliceInLayer slot after slot.
void ListSlicesOfSlots(TagQuelEncCtx* pCtx, TagDqLayer* pDqLayer) {
  int32_t k = 0;
  const int32_t iSlots = pDqLayer->bThreadSliceBuffers ? pCtx->iSliceThreadsInUse : 1;
  for (int32_t t = 0; t < iSlots && t < MAX_THREADS_NUM; ++t)
    for (int32_t i = 0; i < pDqLayer->sSliceBufferInfo[t].iMaxSliceNum && k < pDqLayer->iMaxSliceNum; ++i)
      pDqLayer->ppSliceInLayer[k++] = &pDqLayer->sSliceBufferInfo[t].pSliceBuffer[i];
}

}  // namespace

int32_t InitSlicePEncCtx(TagDqLayer* pCurDq, QuelCommon::CMemoryAlign* pMa, bool /*bFmoUseFlag*/, int32_t iMbWidth,
                         int32_t iMbHeight, SSliceArgument* pSliceArgument, void* /*pPpsArg*/) {
  if (!pCurDq || !pMa) return 1;
  return InitSliceSegment(pCurDq, pMa, pSliceArgument, iMbWidth, iMbHeight);
}

void UninitSlicePEncCtx(TagDqLayer* pCurDq, QuelCommon::CMemoryAlign* pMa) {
  if (!pCurDq || !pMa) return;
  SlicepEncCtx_s* pSliceSeg = &pCurDq->sSliceEncCtx;
  if (pSliceSeg->pOverallMbMap) pMa->QuelFree(pSliceSeg->pOverallMbMap, "pSliceSeg->pOverallMbMap");
  memset(pSliceSeg, 0, sizeof(*pSliceSeg));
}

int32_t GetCurrentSliceNum(const TagDqLayer* kpCurDq) { return kpCurDq ? kpCurDq->sSliceEncCtx.iSlicesInPicture : -1; }

uint16_t QuelMbToSliceIdc(const TagDqLayer* kpCurDq, int32_t iMbXY) {
  if (!kpCurDq) return 0xFFFF;
  const SlicepEncCtx_s* kpSeg = &kpCurDq->sSliceEncCtx;
  if (!kpSeg->pOverallMbMap || iMbXY < 0 || iMbXY >= kpSeg->iMbsInPicture) return 0xFFFF;
  return kpSeg->pOverallMbMap[iMbXY];
}

int32_t QuelGetNextMbOfSlice(const TagDqLayer* kpCurDq, int32_t iMbXY) {
  if (!kpCurDq) return -1;
  const SlicepEncCtx_s* kpSeg = &kpCurDq->sSliceEncCtx;
  if (iMbXY < 0 || iMbXY >= kpSeg->iMbsInPicture) return -1;
  const int32_t iNext = iMbXY + 1;
  if (kpSeg->uiSliceMode == SM_SINGLE_SLICE) return iNext < kpSeg->iMbsInPicture ? iNext : -1;
  if (kpSeg->uiSliceMode < SM_SINGLE_SLICE || kpSeg->uiSliceMode > SM_SIZELIMITED_SLICE || !kpSeg->pOverallMbMap)
    return -1;
  if (iNext < kpSeg->iMbsInPicture && kpSeg->pOverallMbMap[iNext] == kpSeg->pOverallMbMap[iMbXY]) return iNext;
  return -1;
}

void UpdateMbNeighbor(const TagDqLayer* kpCurDq, TagMB* pMb, int32_t iMbWidth, uint16_t uiSliceIdc) {
  const int32_t iX = pMb->iMbX;
  const int32_t iY = pMb->iMbY;
  const int32_t iXY = pMb->iMbXY;
  uint8_t uiAvail = 0;
  pMb->uiSliceIdc = uiSliceIdc;
  if (iX > 0 && QuelMbToSliceIdc(kpCurDq, iXY - 1) == uiSliceIdc) uiAvail |= LEFT_MB_POS;
  if (iY > 0) {
    if (QuelMbToSliceIdc(kpCurDq, iXY - iMbWidth) == uiSliceIdc) uiAvail |= TOP_MB_POS;
    if (iX < iMbWidth - 1 && QuelMbToSliceIdc(kpCurDq, iXY - iMbWidth + 1) == uiSliceIdc) uiAvail |= TOPRIGHT_MB_POS;
    if (iX > 0 && QuelMbToSliceIdc(kpCurDq, iXY - iMbWidth - 1) == uiSliceIdc) uiAvail |= TOPLEFT_MB_POS;
  }
  pMb->uiNeighborAvail = uiAvail;
}

int32_t InitSliceInLayer(TagQuelEncCtx* pCtx, TagDqLayer* pDqLayer, int32_t iDlayerIndex,
                         QuelCommon::CMemoryAlign* pMa) {
  if (!pCtx || !pDqLayer || !pMa || iDlayerIndex < 0 || iDlayerIndex >= MAX_SPATIAL_LAYER_NUM) return 4;
  const SSliceArgument* kpArg = &pCtx->pSvcParam->sSpatialLayers[iDlayerIndex].sSliceArgument;
  const int32_t iMode = static_cast<int32_t>(kpArg->uiSliceMode);
  const int32_t iThreads = pCtx->pSvcParam->iMultipleThreadIdc;
  const int32_t iPlanned = pDqLayer->iMaxSliceNum < 1 ? 1 : pDqLayer->iMaxSliceNum;
  pDqLayer->bSliceBsBuffers = iThreads >= 2 && iMode != SM_SINGLE_SLICE;
  pDqLayer->bThreadSliceBuffers = iThreads >= 2 && iMode == SM_SIZELIMITED_SLICE;
  const int32_t iSliceBufferSize = pCtx->iSliceBufferSize[iDlayerIndex];
  if (iSliceBufferSize <= 0) return 4;

  const int32_t iSlots = pDqLayer->bThreadSliceBuffers ? (iThreads > MAX_THREADS_NUM ? MAX_THREADS_NUM : iThreads) : 1;
  const int32_t iPerSlot = pDqLayer->bThreadSliceBuffers ? iPlanned / iSlots + 1 : iPlanned;
  for (int32_t t = 0; t < iSlots; ++t) {
    SSliceBufferInfo* pInfo = &pDqLayer->sSliceBufferInfo[t];
    pInfo->iMaxSliceNum = iPerSlot;
    pInfo->iCodedSliceNum = 0;
    pInfo->pSliceBuffer = static_cast<TagSlice*>(
        pMa->QuelMallocz(static_cast<uint32_t>(sizeof(TagSlice) * iPerSlot), "pSliceBuffer"));
    if (!pInfo->pSliceBuffer) {
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR,
              "CQuelH264SVCEncoder::InitSliceThreadInfo: pSliceThreadInfo->pSliceBuffer[iIdx] is NULL");
      return 1;
    }
    for (int32_t k = 0; k < iPerSlot; ++k)
      if (InitSliceRecord(pCtx, pDqLayer, &pInfo->pSliceBuffer[k], k, iSliceBufferSize, pMa) != 0) return 1;
  }
  for (int32_t t = iSlots; t < MAX_THREADS_NUM; ++t) memset(&pDqLayer->sSliceBufferInfo[t], 0, sizeof(SSliceBufferInfo));

  int32_t iTotal = 0;
  for (int32_t t = 0; t < iSlots && t < (pCtx->iSliceThreadsInUse < 1 ? 1 : pCtx->iSliceThreadsInUse); ++t)
    iTotal += pDqLayer->sSliceBufferInfo[t].iMaxSliceNum;
  if (iTotal < 1) iTotal = pDqLayer->sSliceBufferInfo[0].iMaxSliceNum;
  pDqLayer->iMaxSliceNum = iTotal;

  pDqLayer->ppSliceInLayer =
      static_cast<TagSlice**>(pMa->QuelMallocz(static_cast<uint32_t>(sizeof(TagSlice*) * iTotal), "ppSliceInLayer"));
  if (!pDqLayer->ppSliceInLayer) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::InitSliceInLayer() pDqLayer->ppSliceInLayer is NULL");
    return 1;
  }
  pDqLayer->pFirstMbIdxOfSlice =
      static_cast<int32_t*>(pMa->QuelMallocz(static_cast<uint32_t>(sizeof(int32_t) * iTotal), "pFirstMbIdxOfSlice"));
  if (!pDqLayer->pFirstMbIdxOfSlice) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR,
            "CQuelH264SVCEncoder::InitSliceInLayer() pDqLayer->pFirstMbIdxOfSlice is NULL");
    return 1;
  }
  pDqLayer->pCountMbNumInSlice =
      static_cast<int32_t*>(pMa->QuelMallocz(static_cast<uint32_t>(sizeof(int32_t) * iTotal), "pCountMbNumInSlice"));
  if (!pDqLayer->pCountMbNumInSlice) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR,
            "CQuelH264SVCEncoder::InitSliceInLayer() pDqLayer->pCountMbNumInSlice is NULL");
    return 1;
  }
  const int32_t iMbs = pDqLayer->iMbWidth * pDqLayer->iMbHeight;
  int32_t iFirst = 0;
  for (int32_t i = 0; i < iPlanned && i < iTotal; ++i) {
    int32_t iCount;
    if (iMode == SM_SINGLE_SLICE || iMode == SM_SIZELIMITED_SLICE) {
      iFirst = 0;
      iCount = iMbs;
    } else if (iMode == SM_RASTER_SLICE && kpArg->uiSliceMbNum[0] == 0) {
      iFirst = i * pDqLayer->iMbWidth;
      iCount = pDqLayer->iMbWidth;
    } else {
      iCount = static_cast<int32_t>(kpArg->uiSliceMbNum[i]);
    }
    if (iFirst >= iMbs) return 4;
    pDqLayer->pFirstMbIdxOfSlice[i] = iFirst;
    pDqLayer->pCountMbNumInSlice[i] = iCount;
    if (!(iMode == SM_SINGLE_SLICE || iMode == SM_SIZELIMITED_SLICE || (iMode == SM_RASTER_SLICE && kpArg->uiSliceMbNum[0] == 0)))
      iFirst += iCount;
  }
  ListSlicesOfSlots(pCtx, pDqLayer);
  return 0;
}

void FreeSliceInLayer(TagDqLayer* pDqLayer, QuelCommon::CMemoryAlign* pMa) {
  if (!pDqLayer || !pMa) return;
  for (int32_t t = 0; t < MAX_THREADS_NUM; ++t) {
    SSliceBufferInfo* pInfo = &pDqLayer->sSliceBufferInfo[t];
    if (!pInfo->pSliceBuffer) continue;
    for (int32_t k = 0; k < pInfo->iMaxSliceNum; ++k) FreeSliceRecord(&pInfo->pSliceBuffer[k], pMa);
    pMa->QuelFree(pInfo->pSliceBuffer, "pSliceBuffer");
    pInfo->pSliceBuffer = nullptr;
    pInfo->iMaxSliceNum = 0;
  }
  if (pDqLayer->ppSliceInLayer) pMa->QuelFree(pDqLayer->ppSliceInLayer, "ppSliceInLayer");
  if (pDqLayer->pFirstMbIdxOfSlice) pMa->QuelFree(pDqLayer->pFirstMbIdxOfSlice, "pFirstMbIdxOfSlice");
  if (pDqLayer->pCountMbNumInSlice) pMa->QuelFree(pDqLayer->pCountMbNumInSlice, "pCountMbNumInSlice");
  pDqLayer->ppSliceInLayer = nullptr;
  pDqLayer->pFirstMbIdxOfSlice = nullptr;
  pDqLayer->pCountMbNumInSlice = nullptr;
  pDqLayer->iMaxSliceNum = 0;
}

int32_t SetSliceBoundaryInfo(TagDqLayer* pCurLayer, TagSlice* pSlice, int32_t iSliceIdx) {
  if (!pCurLayer || !pSlice || !pCurLayer->pFirstMbIdxOfSlice || !pCurLayer->pCountMbNumInSlice || iSliceIdx < 0 ||
      iSliceIdx >= pCurLayer->iMaxSliceNum)
    return 4;
  pSlice->sSliceHeaderExt.sSliceHeader.iFirstMbInSlice = pCurLayer->pFirstMbIdxOfSlice[iSliceIdx];
  pSlice->iMbsInSlice = pCurLayer->pCountMbNumInSlice[iSliceIdx];
  return 0;
}

void QuelInitCurrentDlayerMltslc(TagQuelEncCtx* pCtx, int32_t iPartitionNum) {
  TagDqLayer* pCurDq = pCtx->pCurDqLayer;
  SlicepEncCtx_s* pSliceCtx = &pCurDq->sSliceEncCtx;
  const int32_t iMbs = pSliceCtx->iMbsInPicture;
  int32_t iParts = iPartitionNum < 1 ? 1 : (iPartitionNum > MAX_THREADS_NUM ? MAX_THREADS_NUM : iPartitionNum);
  if (iMbs / iParts < 2) iParts = 1;
  pSliceCtx->iSlicesInPicture = iParts;
  const int32_t iPerPart = iMbs / iParts;
  int32_t iFirst = 0;
  for (int32_t p = 0; p < iParts; ++p) {
    const int32_t iCount = p == iParts - 1 ? iMbs - iFirst : iPerPart;
    pCurDq->iFirstMbIdxOfPartition[p] = iFirst;
    pCurDq->iEndMbInPartition[p] = iFirst + iCount - 1;
    pCurDq->iSliceNumOfPartition[p] = 0;
    pCurDq->LastCodedMbIdxOfPartition[p] = 0;
    for (int32_t i = iFirst; i < iFirst + iCount; ++i) pSliceCtx->pOverallMbMap[i] = static_cast<uint16_t>(p);
    iFirst += iCount;
  }
  for (int32_t p = iParts; p < MAX_THREADS_NUM; ++p) {
    pCurDq->iFirstMbIdxOfPartition[p] = 0;
    pCurDq->iEndMbInPartition[p] = 0;
    pCurDq->iSliceNumOfPartition[p] = 0;
    pCurDq->LastCodedMbIdxOfPartition[p] = 0;
  }
  if (pCtx->eSliceType == I_SLICE) {
    const TagQuelSvcCodingParam* kpParam = pCtx->pSvcParam;
    const SSpatialLayerConfig* kpLayer = &kpParam->sSpatialLayers[pCtx->uiDependencyId];
    int64_t iExpected;
    if (kpParam->iRCMode == RC_DISABLED_MODE) {
      iExpected = static_cast<int64_t>(iMbs) * 60;
      if (kpLayer->iDLayerQp < 26)
        iExpected = static_cast<int64_t>(iExpected * (26 - kpLayer->iDLayerQp) * 0.25);
      else if (kpLayer->iDLayerQp > 26)
        iExpected >>= (kpLayer->iDLayerQp - 26) / 4;
    } else {
      const float fRate = kpParam->sDLayers[pCtx->uiDependencyId].fInputFrameRate;
      iExpected = fRate > 0 ? static_cast<int64_t>(kpLayer->iSpatialBitrate / static_cast<int32_t>(fRate)) / 8 : 0;
    }
    if (static_cast<int64_t>(pSliceCtx->uiSliceSizeConstraint) < iExpected / pSliceCtx->iMaxSliceNumConstraint)
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING, "Set-SliceConstraint(%d) too small for current resolution (MB# %d) under QP/BR!",
              pSliceCtx->uiSliceSizeConstraint, iMbs);
  }
  for (int32_t i = 0; i < iMbs; ++i)
    UpdateMbNeighbor(pCurDq, &pCurDq->sMbDataP[i], pCurDq->iMbWidth, pSliceCtx->pOverallMbMap[i]);
}

int32_t AddSliceBoundary(TagQuelEncCtx* pCtx, TagSlice* pCurSlice, SlicepEncCtx_s* pSliceCtx, TagMB* pCurMb,
                         int32_t iFirstMbIdxOfNextSlice, int32_t iLastMbIdxInPartition) {
  TagDqLayer* pCurLayer = pCtx->pCurDqLayer;
  const int32_t iThreads = pCtx->iSliceThreadsInUse < 1 ? 1 : pCtx->iSliceThreadsInUse;
  const uint32_t uiThread = pCurSlice->uiThreadIdx;
  const int32_t iCurId = QuelMbToSliceIdc(pCurLayer, pCurMb->iMbXY);
  const int32_t iNextId = iCurId + iThreads;
  SSliceBufferInfo* pInfo = &pCurLayer->sSliceBufferInfo[uiThread];
  const int32_t iRecord = iThreads == 1 ? iNextId : pInfo->iCodedSliceNum + 1;
  if (iRecord < 0 || iRecord >= pInfo->iMaxSliceNum || iNextId >= 0xFFFF) return 4;
  TagSlice* pNext = &pInfo->pSliceBuffer[iRecord];
  pNext->sSliceHeaderExt = pCurSlice->sSliceHeaderExt;
  pNext->sSliceHeaderExt.sSliceHeader.iFirstMbInSlice = iFirstMbIdxOfNextSlice;
  pNext->sSliceHeaderExt.bSliceHeaderExtFlag = pCtx->eLayerNalType == 20;
  pNext->iSliceIdx = iNextId;
  pNext->uiThreadIdx = uiThread;
  for (int32_t i = iFirstMbIdxOfNextSlice; i <= iLastMbIdxInPartition; ++i)
    pSliceCtx->pOverallMbMap[i] = static_cast<uint16_t>(iNextId);
  const int32_t iWidth = pCurLayer->iMbWidth;
  int32_t iEnd = iFirstMbIdxOfNextSlice + iWidth + ((iFirstMbIdxOfNextSlice % iWidth) != 0 ? 1 : 0);
  if (iEnd > iLastMbIdxInPartition + 1) iEnd = iLastMbIdxInPartition + 1;
  for (int32_t i = iFirstMbIdxOfNextSlice; i < iEnd; ++i)
    UpdateMbNeighbor(pCurLayer, &pCurLayer->sMbDataP[i], iWidth, static_cast<uint16_t>(iNextId));
  return 0;
}

namespace {

// New capacity of a slot's slice records: twice the old one with one thread; with several, at least half as
// many again, more when much of partition p is still to be coded.
int32_t CalculateNewSliceNum(TagQuelEncCtx* pCtx, int32_t p, int32_t iOld) {
  const int32_t iThreads = pCtx->iSliceThreadsInUse < 1 ? 1 : pCtx->iSliceThreadsInUse;
  if (iThreads == 1) return iOld * 2;
  const TagDqLayer* kpDq = pCtx->pCurDqLayer;
  if (p < 0 || p >= MAX_THREADS_NUM) p = 0;
  const int32_t iSpan = kpDq->iEndMbInPartition[p] - kpDq->iFirstMbIdxOfPartition[p] + 1;
  int32_t iR = iOld * (((kpDq->iEndMbInPartition[p] - kpDq->LastCodedMbIdxOfPartition[p]) * 100 + 100) / (iSpan > 0 ? iSpan : 1));
  iR = (iR >= -99 && iR <= 99) ? 1 : iR / 100;
  const int32_t iHalf = iOld / 2;
  return iOld + (iHalf > iR ? iHalf : iR);
}

int32_t ReallocateSliceList(TagQuelEncCtx* pCtx, TagSlice*& pSliceList, int32_t iOld, int32_t iNew, int32_t iDid) {
  QuelCommon::CMemoryAlign* pMa = pCtx->pMemAlign;
  TagDqLayer* pDq = pCtx->pCurDqLayer;
  if (!pSliceList || iNew <= iOld) return 16;
  if (pCtx->iPictureQp < 0) return 16;
  TagSlice* pNewList =
      static_cast<TagSlice*>(pMa->QuelMallocz(static_cast<uint32_t>(sizeof(TagSlice) * iNew), "pSliceBuffer"));
  if (!pNewList) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::ReallocateSliceList: pNewSliceList is NULL");
    return 1;
  }
  memcpy(pNewList, pSliceList, sizeof(TagSlice) * iOld);
  if (pDq->bSliceBsBuffers)
    for (int32_t k = 0; k < iOld; ++k) pNewList[k].pSliceBsWriter = &pNewList[k].sSliceBs.sBsWrite;
  for (int32_t k = iOld; k < iNew; ++k) {
    TagSlice* pSlice = &pNewList[k];
    if (InitSliceRecord(pCtx, pDq, pSlice, -1, pCtx->iSliceBufferSize[iDid], pMa) != 0) {
      for (int32_t j = iOld; j <= k; ++j) FreeSliceRecord(&pNewList[j], pMa);
      pMa->QuelFree(pNewList, "pSliceBuffer");
      return 1;
    }
    pSlice->iSliceIdx = -1;
    pSlice->sSliceHeaderExt = pSliceList[0].sSliceHeaderExt;
    memset(&pSlice->sSlicingOverRc, 0, sizeof(pSlice->sSlicingOverRc));
    pSlice->sSlicingOverRc.iSliceQp = pCtx->iPictureQp;
  }
  pMa->QuelFree(pSliceList, "pSliceBuffer");
  pSliceList = pNewList;
  return 0;
}

int32_t ExtendLayerBuffer(TagQuelEncCtx* pCtx, int32_t iOld, int32_t iNew) {
  QuelCommon::CMemoryAlign* pMa = pCtx->pMemAlign;
  TagDqLayer* pDq = pCtx->pCurDqLayer;
  TagSlice** ppSlice = static_cast<TagSlice**>(pMa->QuelMallocz(static_cast<uint32_t>(sizeof(TagSlice*) * iNew), "ppSliceInLayer"));
  if (!ppSlice) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::ExtendLayerBuffer: ppSlice is NULL");
    return 1;
  }
  int32_t* pFirst = static_cast<int32_t*>(pMa->QuelMallocz(static_cast<uint32_t>(sizeof(int32_t) * iNew), "pFirstMbIdxOfSlice"));
  if (!pFirst) {
    pMa->QuelFree(ppSlice, "ppSliceInLayer");
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::ExtendLayerBuffer: pFirstMbIdxOfSlice is NULL");
    return 1;
  }
  int32_t* pCount = static_cast<int32_t*>(pMa->QuelMallocz(static_cast<uint32_t>(sizeof(int32_t) * iNew), "pCountMbNumInSlice"));
  if (!pCount) {
    pMa->QuelFree(ppSlice, "ppSliceInLayer");
    pMa->QuelFree(pFirst, "pFirstMbIdxOfSlice");
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::ExtendLayerBuffer: pCountMbNumInSlice is NULL");
    return 1;
  }
  memcpy(pFirst, pDq->pFirstMbIdxOfSlice, sizeof(int32_t) * iOld);
  memcpy(pCount, pDq->pCountMbNumInSlice, sizeof(int32_t) * iOld);
  pMa->QuelFree(pDq->ppSliceInLayer, "ppSliceInLayer");
  pMa->QuelFree(pDq->pFirstMbIdxOfSlice, "pFirstMbIdxOfSlice");
  pMa->QuelFree(pDq->pCountMbNumInSlice, "pCountMbNumInSlice");
  pDq->ppSliceInLayer = ppSlice;
  pDq->pFirstMbIdxOfSlice = pFirst;
  pDq->pCountMbNumInSlice = pCount;
  pDq->iMaxSliceNum = iNew;
  ListSlicesOfSlots(pCtx, pDq);
  return 0;
}

}  // namespace

int32_t ReallocSliceBuffer(TagQuelEncCtx* pCtx) {
  if (!pCtx || !pCtx->pCurDqLayer) return 16;
  TagDqLayer* pDq = pCtx->pCurDqLayer;
  SSliceBufferInfo* pInfo = &pDq->sSliceBufferInfo[0];
  const int32_t iOld = pInfo->iMaxSliceNum;
  if (iOld < 1 || !pInfo->pSliceBuffer) return 16;
  const int32_t iLastIdx = pInfo->pSliceBuffer[iOld - 1].iSliceIdx;
  const int32_t kiThreads = pCtx->iSliceThreadsInUse < 1 ? 1 : pCtx->iSliceThreadsInUse;
  const int32_t iNew = CalculateNewSliceNum(pCtx, iLastIdx < 0 ? 0 : iLastIdx % kiThreads, iOld);
  const int32_t iRet = ReallocateSliceList(pCtx, pInfo->pSliceBuffer, iOld, iNew, pCtx->uiDependencyId);
  if (iRet != 0) return iRet;
  pInfo->iMaxSliceNum = iNew;
  int32_t iTotal = 0;
  const int32_t iSlots = pDq->bThreadSliceBuffers ? pCtx->iSliceThreadsInUse : 1;
  for (int32_t t = 0; t < iSlots && t < MAX_THREADS_NUM; ++t) iTotal += pDq->sSliceBufferInfo[t].iMaxSliceNum;
  return ExtendLayerBuffer(pCtx, pDq->iMaxSliceNum, iTotal);
}

int32_t FrameBsRealloc(TagQuelEncCtx* pCtx, SFrameBSInfo* pFrameBsInfo, SLayerBSInfo* pLayerBsInfo,
                       int32_t iMaxSliceNumOld) {
  if (!pCtx || !pFrameBsInfo || !pLayerBsInfo || !pCtx->pOut) return 16;
  QuelCommon::CMemoryAlign* pMa = pCtx->pMemAlign;
  SQuelEncoderOutput* pOut = pCtx->pOut;
  const bool kbPrefix = pCtx->bWithPrefixNal;
  const int32_t iNew = pOut->iCountNals + iMaxSliceNumOld * (pCtx->pSvcParam->iSpatialLayerNum + (kbPrefix ? 1 : 0));
  TagQuelNalRaw* pNalList =
      static_cast<TagQuelNalRaw*>(pMa->QuelMallocz(static_cast<uint32_t>(sizeof(TagQuelNalRaw) * iNew), "pOut->sNalList"));
  if (!pNalList) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::FrameBsRealloc: pNalList is NULL");
    return 1;
  }
  int32_t* pNalLen = static_cast<int32_t*>(pMa->QuelMallocz(static_cast<uint32_t>(sizeof(int32_t) * iNew), "pOut->pNalLen"));
  if (!pNalLen) {
    pMa->QuelFree(pNalList, "pOut->sNalList");
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::FrameBsRealloc: pNalLen is NULL");
    return 1;
  }
  memcpy(pNalList, pOut->sNalList, sizeof(TagQuelNalRaw) * pOut->iCountNals);
  memcpy(pNalLen, pOut->pNalLen, sizeof(int32_t) * pOut->iCountNals);
  pMa->QuelFree(pOut->sNalList, "pOut->sNalList");
  pMa->QuelFree(pOut->pNalLen, "pOut->pNalLen");
  pOut->sNalList = pNalList;
  pOut->pNalLen = pNalLen;
  pOut->iCountNals = iNew;
  // The output layers up to the given one point into the new length array.
  int32_t* pLen = pNalLen;
  for (SLayerBSInfo* p = &pFrameBsInfo->sLayerBsInfo[0]; p <= pLayerBsInfo; ++p) {
    p->pNalLengths = pLen;
    pLen += p->iNalCount;
  }
  return 0;
}

int32_t DynSliceRealloc(TagQuelEncCtx* pCtx, SFrameBSInfo* pFrameBsInfo, SLayerBSInfo* pLayerBsInfo) {
  if (!pCtx || !pCtx->pCurDqLayer) return 16;
  const int32_t iRet = FrameBsRealloc(pCtx, pFrameBsInfo, pLayerBsInfo, pCtx->pCurDqLayer->iMaxSliceNum);
  if (iRet != 0) return iRet;
  return ReallocSliceBuffer(pCtx);
}

int32_t InitAllSlicesInThread(TagQuelEncCtx* pCtx) {
  TagDqLayer* pDq = pCtx->pCurDqLayer;
  if (!pDq || !pDq->ppSliceInLayer) return 4;
  for (int32_t i = 0; i < pDq->iMaxSliceNum; ++i) {
    if (!pDq->ppSliceInLayer[i]) return 4;
    pDq->ppSliceInLayer[i]->iSliceIdx = -1;
  }
  const int32_t kiSlots = pCtx->iSliceThreadsInUse < 1 ? 1 : pCtx->iSliceThreadsInUse;
  for (int32_t t = 0; t < kiSlots && t < MAX_THREADS_NUM; ++t) pDq->sSliceBufferInfo[t].iCodedSliceNum = 0;
  return 0;
}

uint32_t SliceBsCapacity(uint32_t uiSize) {
  const int32_t kiSize = static_cast<int32_t>(uiSize);
  return static_cast<uint32_t>(QuelNalEncapsulatedMaxSize(NAL_UNIT_CODED_SLICE_EXT, kiSize) +
                               QuelNalEncapsulatedMaxSize(NAL_UNIT_PREFIX, 0) + 16);
}

int32_t InitOneSliceInThread(TagQuelEncCtx* pCtx, TagSlice*& pSlice, int32_t iThreadIdx, int32_t /*iDlayerIndex*/,
                             int32_t iSliceIdx) {
  TagDqLayer* pDq = pCtx->pCurDqLayer;
  SSliceThreading* pSmt = pCtx->pSliceThreading;
  if (!pDq || !pSmt || iThreadIdx < 0 || iThreadIdx >= pSmt->iThreadSlotNum || !pSmt->pThreadBsBuffer[iThreadIdx])
    return 4;
  if (pDq->bThreadSliceBuffers) {
    SSliceBufferInfo* pInfo = &pDq->sSliceBufferInfo[iThreadIdx];
    if (!pInfo->pSliceBuffer || pInfo->iCodedSliceNum < 0 || pInfo->iCodedSliceNum >= pInfo->iMaxSliceNum) return 4;
    pSlice = &pInfo->pSliceBuffer[pInfo->iCodedSliceNum];
  } else {
    SSliceBufferInfo* pInfo = &pDq->sSliceBufferInfo[0];
    if (!pInfo->pSliceBuffer || iSliceIdx < 0 || iSliceIdx >= pInfo->iMaxSliceNum) return 4;
    pSlice = &pInfo->pSliceBuffer[iSliceIdx];
  }
  pSlice->iSliceIdx = iSliceIdx;
  pSlice->uiThreadIdx = static_cast<uint32_t>(iThreadIdx);
  pSlice->sSliceBs.uiBsPos = 0;
  pSlice->sSliceBs.iNalIndex = 0;
  pSlice->sSliceBs.pBsBuffer = pSmt->pThreadBsBuffer[iThreadIdx];
  return 0;
}

void SetOneSliceBsBufferUnderMultithread(TagQuelEncCtx* pCtx, int32_t iThreadIdx, TagSlice* pSlice) {
  SSliceThreading* pSmt = pCtx->pSliceThreading;
  if (!pSmt || iThreadIdx < 0 || iThreadIdx >= pSmt->iThreadSlotNum) return;
  pSlice->sSliceBs.pBsBuffer = pSmt->pThreadBsBuffer[iThreadIdx];
  pSlice->sSliceBs.uiBsPos = 0;
  pSlice->pSliceBsWriter = &pSlice->sSliceBs.sBsWrite;
  QuelCommon::BsInitWriter(&pSlice->sSliceBs.sBsWrite, pSlice->sSliceBs.pBsBuffer,
                           static_cast<int32_t>(pSlice->sSliceBs.uiSize));
}

int32_t ReallocateSliceInThread(TagQuelEncCtx* pCtx, TagDqLayer* pDqLayer, int32_t iDlayerIndex, int32_t iThreadIdx) {
  if (!pCtx || !pDqLayer || iThreadIdx < 0 || iThreadIdx >= MAX_THREADS_NUM) return 16;
  SSliceBufferInfo* pInfo = &pDqLayer->sSliceBufferInfo[iThreadIdx];
  const int32_t iOld = pInfo->iMaxSliceNum;
  if (iOld < 1 || !pInfo->pSliceBuffer) return 16;
  // The slot's records all belong to the partition its task codes: the one of the last used record.
  int32_t iPartition = 0;
  const int32_t kiThreads = pCtx->iSliceThreadsInUse < 1 ? 1 : pCtx->iSliceThreadsInUse;
  for (int32_t k = iOld - 1; k >= 0; --k)
    if (pInfo->pSliceBuffer[k].iSliceIdx >= 0) {
      iPartition = pInfo->pSliceBuffer[k].iSliceIdx % kiThreads;
      break;
    }
  const int32_t iNew = CalculateNewSliceNum(pCtx, iPartition, iOld);
  const int32_t iRet = ReallocateSliceList(pCtx, pInfo->pSliceBuffer, iOld, iNew, iDlayerIndex);
  if (iRet != 0) return iRet;
  pInfo->iMaxSliceNum = iNew;
  return 0;
}

int32_t SliceLayerInfoUpdate(TagQuelEncCtx* pCtx, SFrameBSInfo* pFrameBsInfo, SLayerBSInfo* pLayerBsInfo,
                             int32_t eSliceMode) {
  TagDqLayer* pDq = pCtx->pCurDqLayer;
  const int32_t kiThreads = pCtx->iSliceThreadsInUse < 1 ? 1 : pCtx->iSliceThreadsInUse;
  int32_t iTotal = 0;
  for (int32_t t = 0; t < kiThreads && t < MAX_THREADS_NUM; ++t) iTotal += pDq->sSliceBufferInfo[t].iMaxSliceNum;
  if (iTotal > pDq->iMaxSliceNum && ExtendLayerBuffer(pCtx, pDq->iMaxSliceNum, iTotal) != 0) return 1;
  const int32_t iRet = ReOrderSliceInLayer(pCtx, eSliceMode, kiThreads);
  if (iRet != 0) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::SliceLayerInfoUpdate: ReOrderSliceInLayer failed");
    return iRet;
  }
  int32_t iNals = 0;
  for (int32_t i = 0; i < pDq->sSliceEncCtx.iSlicesInPicture && i < pDq->iMaxSliceNum; ++i)
    if (pDq->ppSliceInLayer[i]->sSliceBs.uiBsPos != 0) iNals += pDq->ppSliceInLayer[i]->sSliceBs.iNalIndex;
  pLayerBsInfo->iNalCount = iNals;
  int32_t iNalsInAu = 0;
  for (SLayerBSInfo* p = &pFrameBsInfo->sLayerBsInfo[0]; p <= pLayerBsInfo; ++p) iNalsInAu += p->iNalCount;
  if (pCtx->pOut->iCountNals < iNalsInAu && FrameBsRealloc(pCtx, pFrameBsInfo, pLayerBsInfo, pDq->iMaxSliceNum) != 0)
    return 1;
  return 0;
}

int32_t WriteSliceBs(TagQuelEncCtx* pCtx, TagQuelSliceBs* pSliceBs, int32_t /*iSliceIdx*/, int32_t& iSliceSize) {
  iSliceSize = 0;
  if (!pSliceBs->pBs) return 4;
  for (int32_t i = 0; i < pSliceBs->iNalIndex && i < 2; ++i) {
    int32_t iNalSize = 0;
    const int32_t kiRoom = static_cast<int32_t>(SliceBsCapacity(pSliceBs->uiSize)) - iSliceSize;
    const int32_t iRet = QuelEncodeNal(&pSliceBs->sNalList[i], &pCtx->pCurDqLayer->sLayerInfo.sNalHeaderExt, kiRoom,
                                       pSliceBs->pBs + iSliceSize, &iNalSize);
    // The buffer holds the worst encapsulation of a full staging buffer, so no room left is an overrun of
    // the slice's own limits: the picture is coded again coarser rather than the context released.
    if (iRet != 0) return ENC_RESULT_MEM_OVERFLOW;
    pSliceBs->iNalLen[i] = iNalSize;
    iSliceSize += iNalSize;
  }
  pSliceBs->uiBsPos = static_cast<uint32_t>(iSliceSize);
  return 0;
}

int32_t ReOrderSliceInLayer(TagQuelEncCtx* pCtx, int32_t eSliceMode, int32_t iThreadNum) {
  TagDqLayer* pDq = pCtx->pCurDqLayer;
  const int32_t kiSlices = pDq->sSliceEncCtx.iSlicesInPicture;
  const int32_t kiParts = eSliceMode == SM_SIZELIMITED_SLICE ? iThreadNum : 1;
  if (kiParts < 1 || kiParts > MAX_THREADS_NUM || iThreadNum < 1 || iThreadNum > MAX_THREADS_NUM) return 4;
  int32_t iBase[MAX_THREADS_NUM + 1] = {0};
  for (int32_t p = 0; p < kiParts; ++p)
    iBase[p + 1] = iBase[p] + (eSliceMode == SM_SIZELIMITED_SLICE ? pDq->iSliceNumOfPartition[p] : kiSlices);
  if (iBase[kiParts] != kiSlices) return 4;
  int32_t iUsed = 0, iUnused = 0;
  for (int32_t t = 0; t < iThreadNum; ++t) {
    SSliceBufferInfo* pInfo = &pDq->sSliceBufferInfo[t];
    for (int32_t k = 0; k < pInfo->iMaxSliceNum && pInfo->pSliceBuffer; ++k) {
      TagSlice* pSlice = &pInfo->pSliceBuffer[k];
      if (pSlice->iSliceIdx < 0) {
        ++iUnused;
        continue;
      }
      const int32_t kiNew = iBase[pSlice->iSliceIdx % kiParts] + pSlice->iSliceIdx / kiParts;
      if (kiNew < 0 || kiNew >= pDq->iMaxSliceNum) return 4;
      pSlice->iSliceIdx = kiNew;
      pDq->ppSliceInLayer[kiNew] = pSlice;
      ++iUsed;
    }
  }
  if (iUsed != kiSlices || iUsed + iUnused != pDq->iMaxSliceNum) return 4;
  int32_t iNext = iUsed;
  for (int32_t t = 0; t < iThreadNum; ++t) {
    SSliceBufferInfo* pInfo = &pDq->sSliceBufferInfo[t];
    for (int32_t k = 0; k < pInfo->iMaxSliceNum && pInfo->pSliceBuffer; ++k)
      if (pInfo->pSliceBuffer[k].iSliceIdx < 0) pDq->ppSliceInLayer[iNext++] = &pInfo->pSliceBuffer[k];
  }
  for (int32_t i = 0; i < iUsed; ++i)
    if (pDq->ppSliceInLayer[i]->iSliceIdx != i) return 4;
  return 0;
}

int32_t AppendSliceToFrameBs(TagQuelEncCtx* pCtx, SLayerBSInfo* pLayerBsInfo, int32_t iSliceCount) {
  TagDqLayer* pDq = pCtx->pCurDqLayer;
  SQuelEncoderOutput* pOut = pCtx->pOut;
  if (iSliceCount > pDq->iMaxSliceNum) iSliceCount = pDq->iMaxSliceNum;
  // Room first: the frame buffer and the NAL length array must take every slice, or nothing is copied.
  int64_t iBytes = 0;
  int32_t iNals = 0;
  for (int32_t i = 0; i < iSliceCount; ++i) {
    const TagQuelSliceBs* kpBs = &pDq->ppSliceInLayer[i]->sSliceBs;
    if (kpBs->uiBsPos == 0) continue;
    iBytes += kpBs->uiBsPos;
    iNals += kpBs->iNalIndex;
  }
  if (pCtx->iPosBsBuffer + iBytes > pCtx->iFrameBsSize ||
      (pLayerBsInfo->pNalLengths - pOut->pNalLen) + iNals > pOut->iCountNals)
    return -1;
  pLayerBsInfo->iNalCount = 0;
  int32_t iSize = 0;
  for (int32_t i = 0; i < iSliceCount; ++i) {
    const TagQuelSliceBs* kpBs = &pDq->ppSliceInLayer[i]->sSliceBs;
    if (kpBs->uiBsPos == 0) continue;
    memcpy(pCtx->pFrameBs + pCtx->iPosBsBuffer, kpBs->pBs, kpBs->uiBsPos);
    pCtx->iPosBsBuffer += static_cast<int32_t>(kpBs->uiBsPos);
    iSize += static_cast<int32_t>(kpBs->uiBsPos);
    for (int32_t n = 0; n < kpBs->iNalIndex; ++n) pLayerBsInfo->pNalLengths[pLayerBsInfo->iNalCount++] = kpBs->iNalLen[n];
  }
  return iSize;
}

}  // namespace QuelEnc
