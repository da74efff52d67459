// Zorvan. Licensed under the BSD 2-Clause licence.
// encode_frame.cpp: the frame-encoding driver: pre-processing, frame type, parameter sets, slices of every layer,
// deblocking and the output record of one access unit
#include <string.h>

#include "common/bit_writer.h"
#include "common/mc.h"
#include "encoder/deblocking_filter.h"
#include "encoder/encoder_ext.h"
#include "encoder/load_balancing.h"
#include "encoder/md_inter.h"
#include "encoder/md_intra.h"
#include "encoder/nal_encap.h"
#include "encoder/paraset_output.h"
#include "encoder/paraset_strategy.h"
#include "encoder/quel_preprocess.h"
#include "encoder/ratectl.h"
#include "encoder/ref_list.h"
#include "encoder/screen_feature_search.h"
#include "encoder/code_slice.h"
#include "encoder/slicing.h"
#include "encoder/task_manage.h"

namespace QuelEnc {

namespace {

/// Extra QP of each new attempt at a picture whose output did not fit its buffers.
const int32_t kiOverflowQpStep = 12;
const int32_t kiMaxOverflowAttempts = 4;

int64_t GetTimestampForRc(int64_t iTimeStamp, int64_t iLastTimeStamp, float fFrameRate) {
  if (iTimeStamp <= iLastTimeStamp || (iTimeStamp == 0 && iLastTimeStamp != -1))
    return iLastTimeStamp + static_cast<int64_t>(1000.0f / (fFrameRate > 0 ? fFrameRate : 30.0f));
  return iTimeStamp;
}

void InitBitStream(TagQuelEncCtx* pCtx) {
  SQuelEncoderOutput* pOut = pCtx->pOut;
  pOut->iNalIndex = 0;
  pOut->iLayerBsIndex = 0;
  QuelCommon::BsInitWriter(&pOut->sBsWrite, pOut->pBsBuffer, pOut->uiSize);
  pCtx->iPosBsBuffer = 0;
}

// 4.17 frame-type decision for camera video and screen content (no scene change detection yet).
EVideoFrameType DecideFrameType(TagQuelEncCtx* pCtx, int32_t iSpatialNum, int32_t iDid, bool bSkipFrameFlag) {
  TagQuelSvcCodingParam* pParam = pCtx->pSvcParam;
  TagDLayerParam* pLayer = &pParam->sDLayers[iDid];
  const TagVAAFrameInfo* kpVaa = pCtx->pVaa;
  const bool kbAllLayers = iSpatialNum == pParam->iSpatialLayerNum;
  EVideoFrameType eType;
  if (pParam->iUsageType == SCREEN_CONTENT_USAGE) {
    const bool kbSceneChange = pParam->bEnableSceneChangeDetect && kbAllLayers && kpVaa->bSceneChangeFlag;
    if (kpVaa->bIdrPeriodFlag || pLayer->bEncCurFrmAsIdrFlag || (!pParam->bEnableLongTermReference && kbSceneChange &&
                                                                  !bSkipFrameFlag)) {
      eType = videoFrameTypeIDR;
    } else {
      eType = bSkipFrameFlag ? videoFrameTypeSkipped : videoFrameTypeInter;
      // With long-term references a new scene is kept as a scene long-term reference; only when every long-term
      // reference already holds a scene does a scene change make an IDR.
      if (pParam->bEnableLongTermReference && (kbSceneChange || kpVaa->eSceneChangeIdc == LARGE_CHANGED_SCENE)) {
        const TagRefList* kpList = pCtx->ppRefPicListExt[iDid];
        int32_t iSceneLtrs = 0;
        for (int32_t i = 0; i <= MAX_REF_PIC_COUNT; ++i) {
          const TagPicture* kpRef = kpList->pLongRefs[i];
          if (kpRef && kpRef->bUsedAsRef && kpRef->bIsLongRef && kpRef->bIsSceneLTR) ++iSceneLtrs;
        }
        if (kbSceneChange && iSceneLtrs == pParam->iLTRRefNum)
          eType = videoFrameTypeIDR;
        else
          pCtx->bCurFrameMarkedAsSceneLtr = true;
      }
    }
  } else {
    const bool kbSceneChange = pParam->bEnableSceneChangeDetect && !kpVaa->bIdrPeriodFlag && kbAllLayers &&
                               pLayer->iFrameIndex > 15 && kpVaa->bSceneChangeFlag;
    if (kpVaa->bIdrPeriodFlag || kbSceneChange || pLayer->bEncCurFrmAsIdrFlag) {
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_DEBUG,
              "encoding videoFrameTypeIDR due to ( bIdrPeriodFlag %d, bSceneChangeFlag %d, bEncCurFrmAsIdrFlag %d )",
              kpVaa->bIdrPeriodFlag, kbSceneChange, pLayer->bEncCurFrmAsIdrFlag);
      eType = videoFrameTypeIDR;
    } else {
      eType = bSkipFrameFlag ? videoFrameTypeSkipped : videoFrameTypeInter;
    }
  }
  if (eType == videoFrameTypeIDR) {
    pLayer->iGopPosition = 0;
    if (pParam->iUsageType == SCREEN_CONTENT_USAGE) pCtx->bCurFrameMarkedAsSceneLtr = true;
  }
  return eType;
}

// Frame type and, for an IDR, the parameter sets of the access unit.
EVideoFrameType PrepareEncodeFrame(TagQuelEncCtx* pCtx, SLayerBSInfo*& pLayerBsInfo, int32_t iSpatialNum, int32_t iDid,
                                   int32_t& iLayerNum, int32_t& iFrameSize) {
  TagQuelSvcCodingParam* pParam = pCtx->pSvcParam;
  const bool kbSkip = QuelRcCheckFrameStatus(pCtx, pCtx->iLastRcTimeStamp, iSpatialNum, iDid);
  const EVideoFrameType eType = DecideFrameType(pCtx, iSpatialNum, iDid, kbSkip);
  if (eType == videoFrameTypeSkipped) {
    const int32_t kiLayers = pParam->bSimulcastAVC ? 1 : iSpatialNum;
    for (int32_t i = 0; i < kiLayers; ++i) {
      const int32_t kiSkipDid = pParam->bSimulcastAVC ? iDid : pCtx->sSpatialIndexMap[i].iDid;
      if (pCtx->pFuncList->pfnRcSkippedFrameUpdate) pCtx->pFuncList->pfnRcSkippedFrameUpdate(pCtx, kiSkipDid);
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_DEBUG,
              "[Rc] Frame timestamp = %lld, iDid = %d,skip one frame due to target_br, continual skipped %d frames",
              static_cast<long long>(pCtx->iLastRcTimeStamp), kiSkipDid,
              pCtx->pQuelSvcRc ? pCtx->pQuelSvcRc[kiSkipDid].iContinualSkipFrames : 0);
    }
    return eType;
  }
  const TagDLayerParam* kpLayer = &pParam->sDLayers[iDid];
  pCtx->uiTemporalId = static_cast<uint8_t>(GetTemporalLevel(kpLayer, kpLayer->iGopPosition, pParam->uiGopSize));
  if (eType == videoFrameTypeIDR) {
    const int32_t kiStrategy = pParam->eSpsPpsIdStrategy;
    int32_t iRet;
    if (kiStrategy == SPS_LIST_ID || kiStrategy == SPS_LIST_PPS_INCREASING_ID || kiStrategy == SPS_PPS_LIST_ID) {
      iRet = WriteSavcParaset_Listing(pCtx, iSpatialNum, pLayerBsInfo, iLayerNum, iFrameSize);
    } else if (pParam->bSimulcastAVC) {
      iRet = WriteSavcParaset(pCtx, iDid, pLayerBsInfo, iLayerNum, iFrameSize);
      ++pParam->sDLayers[iDid].uiIdrPicId;
    } else {
      iRet = WriteSsvcParaset(pCtx, iSpatialNum, pLayerBsInfo, iLayerNum, iFrameSize);
    }
    // A frame buffer without room for the sets is a lack of room like any other, not a lost allocation.
    pCtx->iCodingError = iRet == ENC_RESULT_NO_MEMORY ? ENC_RESULT_MEM_OVERFLOW : iRet;
  }
  return eType;
}

// The layer record, its NAL header values and the slice headers' picture-level fields.
void QuelInitCurrentLayer(TagQuelEncCtx* pCtx, EVideoFrameType eType) {
  TagDqLayer* pCurDq = pCtx->pCurDqLayer;
  const int32_t kiDid = pCtx->uiDependencyId;
  TagQuelSvcCodingParam* pParam = pCtx->pSvcParam;
  pCurDq->pEncPic = pCtx->pEncPic;
  pCurDq->pDecPic = pCtx->pDecPic;
  pCurDq->pRefPic = pCtx->pRefPic;
  for (int32_t p = 0; p < 3; ++p) {
    pCurDq->iEncStride[p] = pCtx->pEncPic->iLineSize[p];
    pCurDq->iCsStride[p] = pCtx->pDecPic->iLineSize[p];
  }
  pCurDq->uiTemporalId = pCtx->uiTemporalId;
  TagNalUnitHeaderExt* pNalExt = &pCurDq->sLayerInfo.sNalHeaderExt;
  pNalExt->sNalUnitHeader.uiNalRefIdc = static_cast<uint8_t>(pCtx->eLayerNalRefIdc);
  pNalExt->sNalUnitHeader.eNalUnitType = pCtx->eLayerNalType;
  pNalExt->bIdrFlag = eType == videoFrameTypeIDR;
  pNalExt->uiDependencyId = static_cast<uint8_t>(kiDid);
  pNalExt->uiTemporalId = pCtx->uiTemporalId;
  pNalExt->bDiscardableFlag = false;

  IQuelParametersetStrategy* pStrategy = pCtx->pFuncList->pParametersetStrategy;
  const int32_t kiPpsIdx = pCtx->sSpsPpsIdMap[kiDid].iPpsId;
  const int32_t kiPpsId = pStrategy->GetCurrentPpsId(kiPpsIdx, pParam->sDLayers[kiDid].uiIdrPicId);
  TagQuelPPS* pPps = (kiPpsId >= 0 && kiPpsId < pCtx->iPpsNum) ? &pCtx->pPPSArray[kiPpsId] : pCurDq->sLayerInfo.pPpsP;
  TagQuelSPS* pSps = pCurDq->sLayerInfo.pSpsP;
  if (!pSps && pCurDq->sLayerInfo.pSubsetSpsP) pSps = &pCurDq->sLayerInfo.pSubsetSpsP->pSps;
  for (int32_t i = 0; i < pCurDq->iMaxSliceNum; ++i) {
    TagSlice* pSlice = pCurDq->ppSliceInLayer[i];
    TagSliceHeaderExt* pShExt = &pSlice->sSliceHeaderExt;
    TagSliceHeader* pSh = &pShExt->sSliceHeader;
    pSh->eSliceType = pCtx->eSliceType;
    pSh->pPps = pPps;
    pSh->pSps = pSps;
    pSh->iPpsId = pPps ? pPps->iPpsId : 0;
    pSh->uiNalRefIdc = static_cast<uint8_t>(pCtx->eLayerNalRefIdc);
    pSh->uiDisableDeblockingFilterIdc = static_cast<uint8_t>(pCurDq->iLoopFilterDisableIdc);
    pSh->iSliceAlphaC0Offset = static_cast<int8_t>(pCurDq->iLoopFilterAlphac0Offset);
    pSh->iSliceBetaOffset = static_cast<int8_t>(pCurDq->iLoopFilterBetaOffset);
    pShExt->pSubsetSps = pCurDq->sLayerInfo.pSubsetSpsP;
    pShExt->bSliceHeaderExtFlag = pCtx->eLayerNalType == 20;
    pSlice->uiThreadIdx = 0;
  }
}

// The last slice NAL unit opened is closed and encapsulated into the frame buffer; its length joins the layer.
int32_t EncapsulateLastNal(TagQuelEncCtx* pCtx, SLayerBSInfo* pLayerBsInfo, int32_t* pNalIdxInLayer,
                           int32_t* pLayerSize) {
  SQuelEncoderOutput* pOut = pCtx->pOut;
  if (QuelUnloadNal(pOut) != 0) return ENC_RESULT_UNEXPECTED;
  if ((pLayerBsInfo->pNalLengths - pOut->pNalLen) + *pNalIdxInLayer >= pOut->iCountNals) return ENC_RESULT_MEM_OVERFLOW;
  int32_t iSize = 0;
  if (QuelEncodeNal(&pOut->sNalList[pOut->iNalIndex - 1], &pCtx->pCurDqLayer->sLayerInfo.sNalHeaderExt,
                    pCtx->iFrameBsSize - pCtx->iPosBsBuffer, pCtx->pFrameBs + pCtx->iPosBsBuffer, &iSize) != 0)
    return ENC_RESULT_MEM_OVERFLOW;
  pLayerBsInfo->pNalLengths[(*pNalIdxInLayer)++] = iSize;
  *pLayerSize += iSize;
  pCtx->iPosBsBuffer += iSize;
  return 0;
}

// Prefix NAL (when the layer needs it), slice NAL, slice coding, encapsulation.
int32_t CodeSliceIntoFrame(TagQuelEncCtx* pCtx, SLayerBSInfo* pLayerBsInfo, TagSlice* pSlice, int32_t* pNalIdxInLayer,
                           int32_t* pLayerSize) {
  SQuelEncoderOutput* pOut = pCtx->pOut;
  if ((pLayerBsInfo->pNalLengths - pOut->pNalLen) + *pNalIdxInLayer + 2 > pOut->iCountNals ||
      pOut->iNalIndex + 2 > pOut->iCountNals)
    return ENC_RESULT_MEM_OVERFLOW;
  if (pCtx->bWithPrefixNal) {
    int32_t iPayload = 0;
    const int32_t iRet = AddPrefixNal(pCtx, pLayerBsInfo, pNalIdxInLayer, pLayerSize, pCtx->eLayerNalType,
                                      pCtx->eLayerNalRefIdc, iPayload);
    if (iRet != 0) return iRet == 1 ? ENC_RESULT_MEM_OVERFLOW : iRet;
  }
  int32_t iRet = QuelLoadNal(pOut, pCtx->eLayerNalType, pCtx->eLayerNalRefIdc);
  if (iRet != 0) return iRet;
  if (pCtx->pQuelSvcRc && pCtx->pQuelSvcRc[pCtx->uiDependencyId].bGomRc)
    GomRCInitForOneSlice(pSlice, pCtx->pQuelSvcRc[pCtx->uiDependencyId].iBitsPerMb);
  iRet = QuelCodeOneSlice(pCtx, pSlice, pCtx->eLayerNalType);
  if (iRet != 0) return iRet;
  return EncapsulateLastNal(pCtx, pLayerBsInfo, pNalIdxInLayer, pLayerSize);
}

// Size-limited slices of one partition on the driver's thread.
int32_t QuelCodeOnePicPartition(TagQuelEncCtx* pCtx, SFrameBSInfo* pFbi, SLayerBSInfo* pLayerBsInfo,
                                int32_t* pNalIdxInLayer, int32_t* pLayerSize, int32_t iFirstMbIdx, int32_t iEndMbIdx,
                                int32_t iStartSliceIdx) {
  TagDqLayer* pCurDq = pCtx->pCurDqLayer;
  const int32_t kiThreads = pCtx->iSliceThreadsInUse < 1 ? 1 : pCtx->iSliceThreadsInUse;
  const int32_t kiPartition = iStartSliceIdx % kiThreads;
  int32_t iSliceIdx = iStartSliceIdx;
  pCurDq->ppSliceInLayer[iSliceIdx]->sSliceHeaderExt.sSliceHeader.iFirstMbInSlice = iFirstMbIdx;
  for (;;) {
    if (iSliceIdx >= pCurDq->iMaxSliceNum - kiThreads) {
      if (kiThreads == 1) {
        if (DynSliceRealloc(pCtx, pFbi, pLayerBsInfo) != 0) {
          QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR,
                  "CQuelH264SVCEncoder::QuelCodeOnePicPartition: DynSliceRealloc not successful");
          return ENC_RESULT_NO_MEMORY;
        }
      } else if (iSliceIdx >= pCurDq->iMaxSliceNum) {
        QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::QuelCodeOnePicPartition: iSliceIdx(%d) over iMaxSliceNum(%d)",
                iSliceIdx, pCurDq->iMaxSliceNum);
        return ENC_RESULT_NO_MEMORY;
      }
    }
    TagSlice* pSlice = pCurDq->ppSliceInLayer[iSliceIdx];
    pSlice->iSliceIdx = iSliceIdx;
    const int32_t iRet = CodeSliceIntoFrame(pCtx, pLayerBsInfo, pSlice, pNalIdxInLayer, pLayerSize);
    if (iRet != 0) return iRet;
    iSliceIdx += kiThreads;
    if (pCurDq->LastCodedMbIdxOfPartition[kiPartition] >= iEndMbIdx) break;
  }
  return 0;
}

// Filler data owed by the rate control, as much as the staging buffer, the frame buffer and the NAL list hold; what
// does not fit stays owed for the next picture. The coded picture is never failed for it. Returns the bytes written.
int32_t WritePaddingLayer(TagQuelEncCtx* pCtx, SLayerBSInfo* pLayerBsInfo, int32_t* pOwed, EVideoFrameType eFrameType,
                          int32_t iSubSeqId) {
  SQuelEncoderOutput* pOut = pCtx->pOut;
  const TagBitStringAux* kpBs = &pOut->sBsWrite;
  const int64_t kiStaging = static_cast<int64_t>(kpBs->pBufEnd - kpBs->pBufCur) - 16;
  // A filler NAL unit of n bytes takes a start code, a header, n bytes and a trailing byte in the frame buffer.
  const int64_t kiFrame = static_cast<int64_t>(pCtx->iFrameBsSize) - pCtx->iPosBsBuffer - 16;
  const int64_t kiNals = static_cast<int64_t>(pOut->iCountNals) - (pLayerBsInfo->pNalLengths - pOut->pNalLen);
  int64_t iLen = *pOwed;
  if (iLen > kiStaging) iLen = kiStaging;
  if (iLen > kiFrame) iLen = kiFrame;
  if (iLen <= 0 || kiNals < 1 || pOut->iNalIndex >= pOut->iCountNals) return 0;
  int32_t iSize = 0;
  if (WritePadding(pCtx, static_cast<int32_t>(iLen), iSize) != 0 || iSize <= 0) return 0;
  pLayerBsInfo->uiLayerKind = 0;
  pLayerBsInfo->uiSpatialId = 0;
  pLayerBsInfo->uiTemporalId = 0;
  pLayerBsInfo->uiQualityId = 0;
  pLayerBsInfo->iNalCount = 1;
  pLayerBsInfo->pNalLengths[0] = iSize;
  pLayerBsInfo->eFrameType = eFrameType;
  pLayerBsInfo->iSubSeqId = iSubSeqId;
  *pOwed -= static_cast<int32_t>(iLen);
  return iSize;
}

// The current layer's slices on the worker pool: every slice (or size-limited partition) is a task coding into a
// thread slot's staging buffer and its own output buffer; once all have called back, the slices go into the
// frame buffer in slice order. The layer's NAL count and bytes are returned through the pointers.
int32_t CodeLayerSlicesInThreads(TagQuelEncCtx* pCtx, SFrameBSInfo* pFbi, SLayerBSInfo* pLayerBsInfo,
                                 int32_t* pNalIdxInLayer, int32_t* pLayerSize) {
  TagDqLayer* pCurDq = pCtx->pCurDqLayer;
  const int32_t kiDid = pCtx->uiDependencyId;
  const int32_t kiSliceMode = pCtx->pSvcParam->sSpatialLayers[kiDid].sSliceArgument.uiSliceMode;
  if (!pCtx->pSliceTaskManager) return ENC_RESULT_UNEXPECTED;
  if (kiSliceMode == SM_SIZELIMITED_SLICE) {
    if (InitAllSlicesInThread(pCtx) != 0) {
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR, "QuelEncoderEncodeExt(), multi-slice (mode %d) InitAllSlicesInThread() error!",
              kiSliceMode);
      return ENC_RESULT_UNEXPECTED;
    }
  } else {
    const int32_t kiSlices = GetCurrentSliceNum(pCurDq);
    if (kiSlices < 2 || kiSlices > pCurDq->iMaxSliceNum) {
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR,
              "QuelEncoderEncodeExt(), iSliceCount(%d) from GetCurrentSliceNum() is untrusted due stack/heap crupted!",
              kiSlices);
      return ENC_RESULT_UNEXPECTED;
    }
  }
  // The NAL header extension of the layer is shared by the slices coded in parallel: set once, before them.
  TagNalUnitHeaderExt* pNalExt = &pCurDq->sLayerInfo.sNalHeaderExt;
  pNalExt->bIdrFlag = pCtx->eSliceType == I_SLICE && pCtx->eLayerNalType != NAL_UNIT_CODED_SLICE;
  // (QuelCodeOneSlice derives the same value and then leaves the shared header alone.)
  pCtx->pSliceTaskManager->InitFrame(kiDid);
  pCtx->pSliceTaskManager->ExecuteTasks(TASK_SLICE_ENCODING);
  if (pCtx->iCodingError != 0) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR, "QuelEncoderEncodeExt(), multi-slice (mode %d) encoding error = %d!",
            kiSliceMode, pCtx->iCodingError);
    return pCtx->iCodingError;
  }
  int32_t iSlices = GetCurrentSliceNum(pCurDq);
  if (kiSliceMode == SM_SIZELIMITED_SLICE) {
    const int32_t iRet = SliceLayerInfoUpdate(pCtx, pFbi, pLayerBsInfo, kiSliceMode);
    if (iRet != 0) {
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR, "QuelEncoderEncodeExt(), multi-slice (mode %d) InitAllSlicesInThread() error!",
              kiSliceMode);
      return iRet == 1 ? ENC_RESULT_NO_MEMORY : ENC_RESULT_UNEXPECTED;
    }
    iSlices = GetCurrentSliceNum(pCurDq);
  }
  // Slices that do not fit the frame buffer fail the picture before anything is copied; it is coded again coarser.
  const int32_t iBytes = AppendSliceToFrameBs(pCtx, pLayerBsInfo, iSlices);
  if (iBytes < 0) return ENC_RESULT_MEM_OVERFLOW;
  *pNalIdxInLayer = pLayerBsInfo->iNalCount;
  *pLayerSize = iBytes;
  return 0;
}

int32_t AverageQpOfLayer(const TagDqLayer* kpCurDq) {
  int64_t iSum = 0;
  for (int32_t i = 0; i < kpCurDq->iMbNumInFrame; ++i) iSum += kpCurDq->sMbDataP[i].uiLumaQp;
  return kpCurDq->iMbNumInFrame > 0 ? static_cast<int32_t>(iSum / kpCurDq->iMbNumInFrame) : 0;
}

// A layer whose reference state is inconsistent ends the access unit; the next picture is an IDR.
int32_t FailLayerForIdr(TagQuelEncCtx* pCtx, SFrameBSInfo* pFbi, EVideoFrameType eFrameType, int32_t iDid) {
  pCtx->iCodingError = ENC_RESULT_CORRECTED;
  ForceCodingIDR(pCtx, iDid);
  QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR, "QuelEncoderEncodeExt(), Logic Error Found in temporal level. ForceCodingIDR!");
  pFbi->eFrameType = eFrameType;
  return ENC_RESULT_CORRECTED;
}

// One access unit (4.17). Non-zero codes leave the record to the caller to clear.
int32_t EncodeOneAccessUnit(TagQuelEncCtx* pCtx, SFrameBSInfo* pFbi, const SSourcePicture* kpSrcPic) {
  TagQuelSvcCodingParam* pParam = pCtx->pSvcParam;
  ClearFrameBsInfo(pCtx, pFbi);
  memset(pCtx->pLayerRecon, 0, sizeof(pCtx->pLayerRecon));
  const float kfRate = pParam->sDLayers[pParam->iSpatialLayerNum - 1].fOutputFrameRate;
  const int64_t kiTimeStamp = GetTimestampForRc(kpSrcPic->uiTimeStamp, pCtx->iLastRcTimeStamp, kfRate);
  pCtx->iLastRcTimeStamp = kiTimeStamp;
  pFbi->uiTimeStamp = kiTimeStamp;

  const int32_t kiSpatialNum = pCtx->pVpp->BuildSpatialPicList(pCtx, kpSrcPic);
  if (kiSpatialNum < 0) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR, "Failed in allocating memory in BuildSpatialPicList");
    return ENC_RESULT_NO_MEMORY;
  }
  if (kiSpatialNum == 0) {
    for (int32_t d = 0; d < pParam->iSpatialLayerNum; ++d) ++pParam->sDLayers[d].iGopPosition;
    pFbi->eFrameType = videoFrameTypeSkipped;
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_DEBUG,
            "[Rc] Frame timestamp = %lld, skip one frame due to preprocessing return (temporal layer settings or else)",
            static_cast<long long>(kiTimeStamp));
    return 0;
  }
  if (pCtx->pFuncList->pfnRcMaxBrWindowUpdate) pCtx->pFuncList->pfnRcMaxBrWindowUpdate(pCtx, kiSpatialNum, kiTimeStamp);
  InitBitStream(pCtx);
  SLayerBSInfo* pLayerBsInfo = &pFbi->sLayerBsInfo[0];
  pLayerBsInfo->pBsBuf = pCtx->pFrameBs;
  pLayerBsInfo->pNalLengths = pCtx->pOut->pNalLen;
  int32_t iLayerNum = 0;
  int32_t iFrameSize = 0;
  const int32_t kiFirstDid = pCtx->sSpatialIndexMap[0].iDid;
  pCtx->pCurDqLayer = pCtx->ppDqLayerList[kiFirstDid];
  // A layer has a layer below only once that one is coded in this access unit.
  for (int32_t d = 0; d < pParam->iSpatialLayerNum; ++d) pCtx->ppDqLayerList[d]->pRefLayer = nullptr;

  const bool kbSimulcast = pParam->bSimulcastAVC;
  EVideoFrameType eFrameType = videoFrameTypeSkipped;
  if (!kbSimulcast) {
    // One frame type and one set of parameter sets for the whole scalable access unit.
    eFrameType = PrepareEncodeFrame(pCtx, pLayerBsInfo, kiSpatialNum, kiFirstDid, iLayerNum, iFrameSize);
    if (eFrameType == videoFrameTypeSkipped) {
      pFbi->eFrameType = videoFrameTypeSkipped;
      return 0;
    }
    if (pCtx->iCodingError != 0) return pCtx->iCodingError;
  } else {
    // Simulcast layers that code no picture for this input still step through their prediction structure.
    const uint32_t kuiGopMask = pParam->uiGopSize > 0 ? pParam->uiGopSize - 1 : 0;
    for (int32_t d = 0; d < pParam->iSpatialLayerNum; ++d) {
      TagDLayerParam* pL = &pParam->sDLayers[d];
      if (pL->uiTemporalIdByCodingIdx[pL->iGopPosition & kuiGopMask] == 255) ++pL->iGopPosition;
    }
  }

  TagPicture* pLastDecPic = nullptr;
  bool bAnyLayerCoded = false;
  bool bAnyLayerSkipped = false;
  EVideoFrameType eLastCodedType = eFrameType;
  for (int32_t i = 0; i < kiSpatialNum; ++i) {
    const int32_t kiDid = pCtx->sSpatialIndexMap[i].iDid;
    TagDLayerParam* pLayerParam = &pParam->sDLayers[kiDid];
    pCtx->uiDependencyId = static_cast<uint8_t>(kiDid);
    pCtx->pCurDqLayer = pCtx->ppDqLayerList[kiDid];
    TagDqLayer* pCurDq = pCtx->pCurDqLayer;
    if (kbSimulcast) {
      // Each simulcast layer is a stream of its own: its own skip decision, frame type and parameter sets.
      eFrameType = PrepareEncodeFrame(pCtx, pLayerBsInfo, kiSpatialNum, kiDid, iLayerNum, iFrameSize);
      if (eFrameType == videoFrameTypeSkipped) {
        bAnyLayerSkipped = true;
        continue;
      }
      if (pCtx->iCodingError != 0) return pCtx->iCodingError;
    } else {
      pCtx->uiTemporalId = static_cast<uint8_t>(GetTemporalLevel(pLayerParam, pLayerParam->iGopPosition, pParam->uiGopSize));
    }
    bAnyLayerCoded = true;
    eLastCodedType = eFrameType;
    InitFrameCoding(pCtx, eFrameType, kiDid);
    pCtx->pVpp->AnalyzeSpatialPic(pCtx, kiDid);
    pCtx->pEncPic = pCtx->sSpatialIndexMap[i].pSrc;
    pCtx->pEncPic->iPictureType = pCtx->eSliceType;
    pCtx->pEncPic->iPoc = pLayerParam->iPicOrderCnt;

    const int32_t kiSliceMode = pParam->sSpatialLayers[kiDid].sSliceArgument.uiSliceMode;
    if (kiSliceMode == SM_SIZELIMITED_SLICE) {
      pCtx->iSliceThreadsInUse = pParam->iMultipleThreadIdc > 1 ? pParam->iMultipleThreadIdc : 1;
      QuelInitCurrentDlayerMltslc(pCtx, pCtx->iSliceThreadsInUse);
    }
    const SSliceArgument& kSliceArg = pParam->sSpatialLayers[kiDid].sSliceArgument;
    const bool kbBalance = kiSliceMode == SM_FIXEDSLCNUM_SLICE && pParam->iMultipleThreadIdc > 1 &&
                           pParam->bBalanceSliceLoad && kSliceArg.uiSliceNum <= pParam->iMultipleThreadIdc;
    if (kbBalance) {
      if (kiDid == 0)
        AdjustBaseLayer(pCtx);
      else
        AdjustEnhanceLayer(pCtx, kiDid);
    }
    if (iLayerNum >= MAX_LAYER_NUM_OF_FRAME - 1) {
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR, "QuelEncoderEncodeExt(), iLayerNum(%d) overflow(max:%d)!", iLayerNum,
              MAX_LAYER_NUM_OF_FRAME);
      return ENC_RESULT_UNSUPPORTED;
    }
    pCtx->bWithPrefixNal =
        !pParam->bSimulcastAVC && kiDid == 0 && (pParam->bPrefixNalAddingCtrl || pParam->iSpatialLayerNum > 1);
    const int32_t kiTid = pCtx->uiTemporalId;
    const int32_t kiStages = pLayerParam->iLayerGopStages;
    if (kiDid > 0 && !pParam->bSimulcastAVC)
      pCtx->eLayerNalType = 20;
    else
      pCtx->eLayerNalType = eFrameType == videoFrameTypeIDR ? 5 : 1;
    if (kiTid == 0 || pCtx->eSliceType == I_SLICE)
      pCtx->eLayerNalRefIdc = 3;
    else if (kiTid == kiStages)
      pCtx->eLayerNalRefIdc = 0;
    else if (kiTid == kiStages - 1)
      pCtx->eLayerNalRefIdc = 1;
    else if (kiTid == kiStages - 2)
      pCtx->eLayerNalRefIdc = 2;
    else
      pCtx->eLayerNalRefIdc = 3;
    const bool kbReference = pCtx->eLayerNalRefIdc != 0;

    TagRefList* pRefList = pCtx->ppRefPicListExt[kiDid];
    pCtx->pDecPic = pRefList->pNextRecBuffer;
    pCtx->pDecPic->iPictureType = pCtx->eSliceType;
    pCtx->pDecPic->iPoc = pLayerParam->iPicOrderCnt;
    pCtx->pDecPic->iFrameNum = pLayerParam->iFrameNum;
    pCtx->pDecPic->uiTemporalId = pCtx->uiTemporalId;
    pCtx->pDecPic->uiSpatialId = static_cast<uint8_t>(kiDid);
    pCtx->pRefPic = nullptr;
    QuelInitCurrentLayer(pCtx, eFrameType);

    IQuelReferenceStrategy* pRefStrategy = pCtx->pRefListStrategy;
    pRefStrategy->MarkPic();
    if (!pRefStrategy->BuildRefList(pLayerParam->iPicOrderCnt, 0)) {
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING,
              "QuelEncoderEncodeExt(), QuelBuildRefList failed for P frames, pCtx->iNumRef0= %d. ForceCodingIDR!",
              pCtx->iNumRef0);
      return FailLayerForIdr(pCtx, pFbi, eFrameType, kiDid);
    }
    if (pCtx->eSliceType == P_SLICE) pRefStrategy->AfterBuildRefList();
    if (pParam->iRCMode != RC_DISABLED_MODE) {
      // The picture's complexity against its first reference (none for an I picture) for the rate control.
      TagPicture* pComplexityRef = pCtx->eSliceType == P_SLICE ? pCtx->pRefList0[0] : nullptr;
      pCtx->pVpp->AnalyzePictureComplexity(pCtx, pCtx->pEncPic, pComplexityRef, kiDid,
                                           pComplexityRef && pParam->bEnableBackgroundDetection);
    }
    QuelUpdateRefSyntax(pCtx, pLayerParam->iPicOrderCnt, eFrameType);
    pCtx->pRefPic = pCtx->eSliceType == P_SLICE ? pCtx->pRefList0[0] : nullptr;
    pCurDq->pRefPic = pCtx->pRefPic;

    if (pCtx->pFuncList->pfnRcPictureInit) pCtx->pFuncList->pfnRcPictureInit(pCtx, kiTimeStamp);
    pCtx->iPictureQp += pCtx->iOverflowQpBoost;
    if (pCtx->iPictureQp > 51) pCtx->iPictureQp = 51;
    QuelInitIntraMdForLayer(pCtx->pFuncList, pParam, pCtx->eSliceType);
    QuelInitInterMdForLayer(pCtx->pFuncList, pParam, pCtx->eSliceType);
    QuelInitFeatureSearchForLayer(pCtx);
    // The top layer of a scalable stream starts its searches from the motion of the layer below.
    if (pCtx->eSliceType == P_SLICE && !kbSimulcast && pCurDq->pRefLayer && kiDid + 1 == pParam->iSpatialLayerNum)
      pCtx->pFuncList->pfnInterMbMd = QuelMdInterMbEnhancelayer;
    // Slices coded in parallel deblock themselves in their tasks (mode 2 only filters inside a slice).
    pCtx->pFuncList->pfnDeblockingFilterSlice =
        pCurDq->bDeblockingParallelFlag && pCurDq->iLoopFilterDisableIdc != 1 ? DeblockingFilterSliceEntry : nullptr;

    SLayerBSInfo* pCurLayerBs = pLayerBsInfo;
    int32_t iNalIdxInLayer = 0;
    int32_t iLayerSize = 0;
    if (pCurDq->bSliceBsBuffers && pParam->iMultipleThreadIdc > 1) {
      const int32_t iRet = CodeLayerSlicesInThreads(pCtx, pFbi, pCurLayerBs, &iNalIdxInLayer, &iLayerSize);
      if (iRet != 0) {
        pCtx->iCodingError = iRet;
        return iRet;
      }
    } else if (kiSliceMode == SM_SIZELIMITED_SLICE) {
      const int32_t iRet = QuelCodeOnePicPartition(pCtx, pFbi, pCurLayerBs, &iNalIdxInLayer, &iLayerSize, 0,
                                                   pCurDq->iMbNumInFrame - 1, 0);
      if (iRet != 0) {
        pCtx->iCodingError = iRet;
        return iRet;
      }
    } else {
      const int32_t kiSlices = GetCurrentSliceNum(pCurDq);
      if (kiSlices < 1 || kiSlices > pCurDq->iMaxSliceNum) return ENC_RESULT_UNEXPECTED;
      for (int32_t s = 0; s < kiSlices; ++s) {
        TagSlice* pSlice = pCurDq->ppSliceInLayer[s];
        if (SetSliceBoundaryInfo(pCurDq, pSlice, s) != 0) return ENC_RESULT_UNEXPECTED;
        pSlice->iSliceIdx = s;
        const int32_t iRet = CodeSliceIntoFrame(pCtx, pCurLayerBs, pSlice, &iNalIdxInLayer, &iLayerSize);
        if (iRet != 0) return iRet;
      }
    }
    if (pCtx->pFuncList->pfnUpdateFMESwitch) pCtx->pFuncList->pfnUpdateFMESwitch(pCurDq);
    pCurLayerBs->uiLayerKind = 1;
    pCurLayerBs->uiSpatialId = static_cast<unsigned char>(kiDid);
    pCurLayerBs->uiTemporalId = pCtx->uiTemporalId;
    pCurLayerBs->uiQualityId = 0;
    pCurLayerBs->iNalCount = iNalIdxInLayer;
    pCurLayerBs->eFrameType = eFrameType;
    pCurLayerBs->iSubSeqId = GetSubSequenceId(pCtx, eFrameType);

    // The picture is deblocked once all its slices are coded. The H.264 standard filters every picture, also those
    // no picture refers to; filtering them too keeps the reconstruction what a decoder shows.
    if (!pCurDq->bDeblockingParallelFlag) PerformDeblockingFilter(pCtx);
    if (pCtx->pFuncList->pfnRcPictureUpdate) pCtx->pFuncList->pfnRcPictureUpdate(pCtx, iLayerSize);
    RcTraceFrameBits(pCtx, kiTimeStamp, iLayerSize);
    iFrameSize += iLayerSize;
    pCtx->pDecPic->iFrameAverageQp = AverageQpOfLayer(pCurDq);
    pLastDecPic = pCtx->pDecPic;
    pCtx->pLayerRecon[kiDid] = pCtx->pDecPic;
    if (kbReference && !pRefStrategy->UpdateRefList()) {
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING, "QuelEncoderEncodeExt(), QuelUpdateRefList failed. ForceCodingIDR!");
      return FailLayerForIdr(pCtx, pFbi, eFrameType, kiDid);
    }
    pCtx->iLastReconDid = kiDid;

    const int32_t kiW = pParam->sSpatialLayers[kiDid].iVideoWidth;
    const int32_t kiH = pParam->sSpatialLayers[kiDid].iVideoHeight;
    const int32_t kiLevel = pParam->sSpatialLayers[kiDid].uiLevelIdc;
    const int64_t kiLimit = (kiLevel == 31 || kiLevel == 32 || kiLevel == 40) ? static_cast<int64_t>(kiW) * kiH * 3 / 8
                                                                              : static_cast<int64_t>(kiW) * kiH * 3 / 4;
    if (iFrameSize > kiLimit)
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING,
              "QuelEncoderEncodeExt()MinCr Checking,codec bitstream size is larger than Level limitation");

    ++iLayerNum;
    ++pCtx->pOut->iLayerBsIndex;
    pLayerBsInfo = &pFbi->sLayerBsInfo[iLayerNum];
    pLayerBsInfo->pBsBuf = pCtx->pFrameBs + pCtx->iPosBsBuffer;
    pLayerBsInfo->pNalLengths = pCurLayerBs->pNalLengths + pCurLayerBs->iNalCount;
    if (pParam->iPaddingFlag && pCtx->pQuelSvcRc && pCtx->pQuelSvcRc[kiDid].iPaddingSize > 0 &&
        iLayerNum < MAX_LAYER_NUM_OF_FRAME - 1) {
      const int32_t kiPaddingBytes = WritePaddingLayer(pCtx, pLayerBsInfo, &pCtx->pQuelSvcRc[kiDid].iPaddingSize,
                                                       eFrameType, GetSubSequenceId(pCtx, eFrameType));
      if (kiPaddingBytes > 0) {
        iFrameSize += kiPaddingBytes;
        const SLayerBSInfo* kpPadBs = pLayerBsInfo;
        ++iLayerNum;
        ++pCtx->pOut->iLayerBsIndex;
        pLayerBsInfo = &pFbi->sLayerBsInfo[iLayerNum];
        pLayerBsInfo->pBsBuf = pCtx->pFrameBs + pCtx->iPosBsBuffer;
        pLayerBsInfo->pNalLengths = kpPadBs->pNalLengths + kpPadBs->iNalCount;
      }
    }

    if (kbBalance) CalcSliceComplexRatio(pCurDq);
    pCtx->eLastNalPriority[kiDid] = pCtx->eLayerNalRefIdc;
    if (i + 1 < kiSpatialNum) pCtx->ppDqLayerList[pCtx->sSpatialIndexMap[i + 1].iDid]->pRefLayer = pCurDq;
    if (pCtx->pVpp->UpdateSpatialPictures(pCtx, pParam, static_cast<int8_t>(kiTid), kiDid) != 0) {
      ForceCodingIDR(pCtx, kiDid);
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING,
              "QuelEncoderEncodeExt(), Logic Error Found in Preprocess updating. ForceCodingIDR!");
      pFbi->eFrameType = eFrameType;
      return ENC_RESULT_CORRECTED;
    }
    if (kbSimulcast) ++pLayerParam->iGopPosition;
  }
  if (!kbSimulcast)
    for (int32_t d = 0; d < pParam->iSpatialLayerNum; ++d) ++pParam->sDLayers[d].iGopPosition;
  if (!bAnyLayerCoded) {
    pFbi->eFrameType = videoFrameTypeSkipped;
    return 0;
  }
  if (iLayerNum > MAX_LAYER_NUM_OF_FRAME) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR, "QuelEncoderEncodeExt(), iLayerNum(%d) > MAX_LAYER_NUM_OF_FRAME(%d)!",
            iLayerNum, MAX_LAYER_NUM_OF_FRAME);
    return ENC_RESULT_NO_MEMORY;
  }
  pFbi->iLayerNum = iLayerNum;
  pFbi->iFrameBytes = iFrameSize;
  // A simulcast access unit in which some layers were skipped and others coded has layers of different types.
  pFbi->eFrameType = bAnyLayerSkipped ? videoFrameTypeMixed : eLastCodedType;
  QuelLog(&pCtx->sLogCtx, LOG_LEVEL_DEBUG, "QuelEncoderEncodeExt() OutputInfo iLayerNum = %d,iFrameSize = %d", iLayerNum,
          iFrameSize);
  for (int32_t i = 0; i < iLayerNum; ++i) {
    const SLayerBSInfo* kpL = &pFbi->sLayerBsInfo[i];
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_DEBUG,
            "QuelEncoderEncodeExt() OutputInfo iLayerId = %d,iNalType = %d,iNalCount = %d, first Nal Length=%d,uiSpatialId = "
            "%d,uiTemporalId = %d,iSubSeqId = %d",
            i, kpL->uiLayerKind, kpL->iNalCount, kpL->iNalCount > 0 ? kpL->pNalLengths[0] : 0, kpL->uiSpatialId,
            kpL->uiTemporalId, kpL->iSubSeqId);
    if (kpL->uiLayerKind == 1 && kpL->eFrameType != pFbi->eFrameType) pFbi->eFrameType = videoFrameTypeMixed;
  }
  pCtx->pLastRecon = pLastDecPic;
  return 0;
}

// Rate-control state before a picture, so that another attempt at it plans and learns it once.
struct RcSnapshot {
  TagQuelSvcRc sRc[MAX_SPATIAL_LAYER_NUM];
  TagRcTemporal sTl[MAX_SPATIAL_LAYER_NUM][4];
  bool bWindowStarted;
  int64_t iWindowStart;
  int64_t iWindowLast;
  int32_t iWindowElapsed[2];
  bool bWindowShifted;
  int32_t iPictureQp;
};

void SaveRc(const TagQuelEncCtx* kpCtx, RcSnapshot* pSnap) {
  if (!kpCtx->pQuelSvcRc) return;
  for (int32_t d = 0; d < MAX_SPATIAL_LAYER_NUM; ++d) {
    pSnap->sRc[d] = kpCtx->pQuelSvcRc[d];
    if (kpCtx->pQuelSvcRc[d].pTemporalOverRc) memcpy(pSnap->sTl[d], kpCtx->pQuelSvcRc[d].pTemporalOverRc, sizeof(pSnap->sTl[d]));
  }
  pSnap->bWindowStarted = kpCtx->bMaxBrWindowStarted;
  pSnap->iWindowStart = kpCtx->iMaxBrWindowStart;
  pSnap->iWindowLast = kpCtx->iMaxBrWindowLast;
  memcpy(pSnap->iWindowElapsed, kpCtx->iMaxBrWindowElapsed, sizeof(pSnap->iWindowElapsed));
  pSnap->bWindowShifted = kpCtx->bMaxBrWindowShifted;
  pSnap->iPictureQp = kpCtx->iPictureQp;
}

void RestoreRc(TagQuelEncCtx* pCtx, const RcSnapshot* kpSnap) {
  if (!pCtx->pQuelSvcRc) return;
  for (int32_t d = 0; d < MAX_SPATIAL_LAYER_NUM; ++d) {
    pCtx->pQuelSvcRc[d] = kpSnap->sRc[d];
    if (pCtx->pQuelSvcRc[d].pTemporalOverRc) memcpy(pCtx->pQuelSvcRc[d].pTemporalOverRc, kpSnap->sTl[d], sizeof(kpSnap->sTl[d]));
  }
  pCtx->bMaxBrWindowStarted = kpSnap->bWindowStarted;
  pCtx->iMaxBrWindowStart = kpSnap->iWindowStart;
  pCtx->iMaxBrWindowLast = kpSnap->iWindowLast;
  memcpy(pCtx->iMaxBrWindowElapsed, kpSnap->iWindowElapsed, sizeof(pCtx->iMaxBrWindowElapsed));
  pCtx->bMaxBrWindowShifted = kpSnap->bWindowShifted;
  pCtx->iPictureQp = kpSnap->iPictureQp;
}

}  // namespace

void ClearFrameBsInfo(TagQuelEncCtx* pCtx, SFrameBSInfo* pFbi) {
  if (!pFbi) return;
  for (int32_t i = 0; i < MAX_LAYER_NUM_OF_FRAME; ++i) {
    SLayerBSInfo* pL = &pFbi->sLayerBsInfo[i];
    pL->eFrameType = videoFrameTypeSkipped;
    pL->iNalCount = 0;
    pL->uiLayerKind = 0;
    pL->uiSpatialId = 0;
    pL->uiTemporalId = 0;
    pL->uiQualityId = 0;
    pL->iSubSeqId = 0;
  }
  pFbi->sLayerBsInfo[0].pBsBuf = pCtx ? pCtx->pFrameBs : nullptr;
  pFbi->sLayerBsInfo[0].pNalLengths = (pCtx && pCtx->pOut) ? pCtx->pOut->pNalLen : nullptr;
  pFbi->iLayerNum = 0;
  pFbi->iFrameBytes = 0;
  pFbi->eFrameType = videoFrameTypeSkipped;
}

int32_t QuelEncoderEncodeExt(TagQuelEncCtx* pCtx, SFrameBSInfo* pFbi, const SSourcePicture* kpSrcPic) {
  if (!pCtx) return ENC_RESULT_NO_MEMORY;
  if (!pFbi || !kpSrcPic) return ENC_RESULT_INVALID_INPUT;
  TagQuelSvcCodingParam* pParam = pCtx->pSvcParam;
  // The counters of every layer before the picture, for another attempt at a higher QP.
  TagDLayerParam sSavedLayers[MAX_SPATIAL_LAYER_NUM];
  int32_t iSavedNalPriority[MAX_SPATIAL_LAYER_NUM];
  memcpy(sSavedLayers, pParam->sDLayers, sizeof(sSavedLayers));
  memcpy(iSavedNalPriority, pCtx->eLastNalPriority, sizeof(iSavedNalPriority));
  const int64_t kiSavedRcTimeStamp = pCtx->iLastRcTimeStamp;
  RcSnapshot sRcSaved;
  SaveRc(pCtx, &sRcSaved);
  int32_t iRet = 0;
  pCtx->iOverflowQpBoost = 0;
  for (int32_t iAttempt = 0; iAttempt < kiMaxOverflowAttempts; ++iAttempt) {
    pCtx->iCodingError = 0;
    pCtx->bCurFrameMarkedAsSceneLtr = false;
    iRet = EncodeOneAccessUnit(pCtx, pFbi, kpSrcPic);
    if (iRet != ENC_RESULT_MEM_OVERFLOW && iRet != ENC_RESULT_VLC_OVERFLOW) break;
    // The output did not fit: the picture is coded again, coarser, from the same counters.
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING,
            "QuelEncoderEncodeExt(), the coded picture did not fit its buffers (%d); coding it again at QP + %d.", iRet,
            pCtx->iOverflowQpBoost + kiOverflowQpStep);
    memcpy(pParam->sDLayers, sSavedLayers, sizeof(sSavedLayers));
    memcpy(pCtx->eLastNalPriority, iSavedNalPriority, sizeof(iSavedNalPriority));
    pCtx->iLastRcTimeStamp = kiSavedRcTimeStamp;
    RestoreRc(pCtx, &sRcSaved);
    pCtx->iOverflowQpBoost += kiOverflowQpStep;
  }
  pCtx->iOverflowQpBoost = 0;
  if (iRet != 0) {
    // A failed picture leaves nothing in the output, and the next picture starts the stream again.
    pCtx->iCodingError = iRet;
    ClearFrameBsInfo(pCtx, pFbi);
    pFbi->eFrameType = videoFrameTypeInvalid;
    pCtx->pLastRecon = nullptr;
    memset(pCtx->pLayerRecon, 0, sizeof(pCtx->pLayerRecon));
    if (iRet != ENC_RESULT_CORRECTED) ForceCodingIDR(pCtx, -1);
  }
  return iRet;
}

const TagPicture* QuelEncoderGetReconPicture(const TagQuelEncCtx* kpCtx) { return kpCtx ? kpCtx->pLastRecon : nullptr; }

const TagPicture* QuelEncoderGetLayerReconPicture(const TagQuelEncCtx* kpCtx, int32_t iDid) {
  if (!kpCtx || iDid < 0 || iDid >= MAX_SPATIAL_LAYER_NUM) return nullptr;
  return kpCtx->pLayerRecon[iDid];
}

}  // namespace QuelEnc
