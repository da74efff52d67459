// Zorvan. Licensed under the BSD 2-Clause licence.
// paraset_output.cpp: parameter-set NAL units into the frame buffer and the output layers
#include "encoder/paraset_output.h"

#include <stddef.h>

#include "common/bit_writer.h"
#include "encoder/au_set.h"
#include "encoder/encoder_context.h"
#include "encoder/nal_encap.h"
#include "encoder/paraset_strategy.h"

namespace QuelEnc {

namespace {

// Staging room for one parameter set: the largest SPS with VUI is well below this.
const ptrdiff_t kiParasetRbspRoom = 256;

enum EParasetKind { kSps, kSubsetSps, kPps };

int32_t WriteOneSet(TagQuelEncCtx* pCtx, EParasetKind eKind, int32_t iIdx, int32_t& iSize) {
  iSize = 0;
  if (!pCtx || !pCtx->pOut || !pCtx->pFuncList || !pCtx->pFuncList->pParametersetStrategy) return ENC_RESULT_UNEXPECTED;
  SQuelEncoderOutput* pOut = pCtx->pOut;
  IQuelParametersetStrategy* pStrategy = pCtx->pFuncList->pParametersetStrategy;
  TagBitStringAux* pBs = &pOut->sBsWrite;
  if (pBs->pBufEnd - pBs->pBufCur < kiParasetRbspRoom) return ENC_RESULT_MEM_OVERFLOW;
  int32_t iRet = 0;
  switch (eKind) {
    case kSps:
      if (iIdx < 0 || iIdx >= pCtx->iSpsNum) return ENC_RESULT_UNEXPECTED;
      iRet = QuelLoadNal(pOut, NAL_UNIT_SPS, NRI_PRI_HIGHEST);
      if (iRet) return iRet;
      QuelWriteSpsNal(&pCtx->pSpsArray[iIdx], pBs, pStrategy->GetSpsIdOffsetList(PARA_SET_TYPE_AVCSPS));
      break;
    case kSubsetSps:
      if (iIdx < 0 || iIdx >= pCtx->iSubsetSpsNum) return ENC_RESULT_UNEXPECTED;
      iRet = QuelLoadNal(pOut, NAL_UNIT_SUBSET_SPS, NRI_PRI_HIGHEST);
      if (iRet) return iRet;
      QuelWriteSubsetSpsSyntax(&pCtx->pSubsetArray[iIdx], pBs, pStrategy->GetSpsIdOffsetList(PARA_SET_TYPE_SUBSETSPS));
      break;
    case kPps:
      if (iIdx < 0 || iIdx >= pCtx->iPpsNum) return ENC_RESULT_UNEXPECTED;
      iRet = QuelLoadNal(pOut, NAL_UNIT_PPS, NRI_PRI_HIGHEST);
      if (iRet) return iRet;
      QuelWritePpsSyntax(&pCtx->pPPSArray[iIdx], pBs, pStrategy);
      break;
  }
  return QuelUnloadNalIntoFrame(pCtx, nullptr, iSize);
}

// Fills a parameter-set output layer and prepares the next layer record.
int32_t CloseParasetLayer(TagQuelEncCtx* pCtx, int32_t iSpatialId, int32_t iNalCount, int32_t iLayerBytes,
                          SLayerBSInfo*& pLayerBsInfo, int32_t& iLayerNum, int32_t& iFrameSize, int32_t iFailCode) {
  pLayerBsInfo->uiTemporalId = 0;
  pLayerBsInfo->uiSpatialId = static_cast<unsigned char>(iSpatialId);
  pLayerBsInfo->uiQualityId = 0;
  pLayerBsInfo->uiLayerKind = 0;
  pLayerBsInfo->eFrameType = videoFrameTypeIDR;
  pLayerBsInfo->iSubSeqId = 0;
  pLayerBsInfo->iNalCount = iNalCount;
  iFrameSize += iLayerBytes;
  if (iLayerNum + 1 >= MAX_LAYER_NUM_OF_FRAME) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR, "WriteSavcParaset(), iLayerNum(%d) > MAX_LAYER_NUM_OF_FRAME(%d)!",
            iLayerNum + 1, MAX_LAYER_NUM_OF_FRAME);
    return iFailCode;
  }
  SLayerBSInfo* pNext = pLayerBsInfo + 1;
  pNext->pBsBuf = pCtx->pFrameBs + pCtx->iPosBsBuffer;
  pNext->pNalLengths = pLayerBsInfo->pNalLengths + iNalCount;
  pLayerBsInfo = pNext;
  ++iLayerNum;
  return 0;
}

}  // namespace

int32_t QuelWriteOneSPS(TagQuelEncCtx* pCtx, int32_t iIdx, int32_t& iSize) {
  return WriteOneSet(pCtx, kSps, iIdx, iSize);
}

int32_t QuelWriteOnePPS(TagQuelEncCtx* pCtx, int32_t iIdx, int32_t& iSize) {
  return WriteOneSet(pCtx, kPps, iIdx, iSize);
}

int32_t QuelWriteOneSubsetSPS(TagQuelEncCtx* pCtx, int32_t iIdx, int32_t& iSize) {
  return WriteOneSet(pCtx, kSubsetSps, iIdx, iSize);
}

int32_t QuelWriteParameterSets(TagQuelEncCtx* pCtx, int32_t* pNalLen, int32_t* pNumNal, int32_t* pTotalSize) {
  if (!pCtx || !pNalLen || !pNumNal || !pTotalSize || !pCtx->pFuncList || !pCtx->pFuncList->pParametersetStrategy)
    return ENC_RESULT_UNEXPECTED;
  IQuelParametersetStrategy* pStrategy = pCtx->pFuncList->pParametersetStrategy;
  *pNumNal = 0;
  *pTotalSize = 0;
  int32_t iCount = 0;
  int32_t iTotal = 0;
  int32_t iSize = 0;
  int32_t iRet = 0;
  auto Record = [&]() {
    pNalLen[iCount++] = iSize;
    iTotal += iSize;
  };
  for (int32_t i = 0; i < pCtx->iSpsNum && iCount < MAX_NAL_UNITS_IN_LAYER; ++i) {
    pStrategy->Update(pCtx->pSpsArray[i].uiSpsId, PARA_SET_TYPE_AVCSPS);
    if ((iRet = QuelWriteOneSPS(pCtx, pStrategy->GetSpsIdx(i), iSize)) != 0) return iRet;
    Record();
  }
  for (int32_t i = 0; i < pCtx->iSubsetSpsNum && iCount < MAX_NAL_UNITS_IN_LAYER; ++i) {
    pStrategy->Update(pCtx->pSubsetArray[i].pSps.uiSpsId, PARA_SET_TYPE_SUBSETSPS);
    if ((iRet = QuelWriteOneSubsetSPS(pCtx, i, iSize)) != 0) return iRet;
    Record();
  }
  pStrategy->UpdatePpsList(pCtx);
  for (int32_t i = 0; i < pCtx->iPpsNum && iCount < MAX_NAL_UNITS_IN_LAYER; ++i) {
    pStrategy->Update(pCtx->pPPSArray[i].iPpsId, PARA_SET_TYPE_PPS);
    if ((iRet = QuelWriteOnePPS(pCtx, i, iSize)) != 0) return iRet;
    Record();
  }
  *pNumNal = iCount;
  *pTotalSize = iTotal;
  return 0;
}

int32_t WriteSsvcParaset(TagQuelEncCtx* pCtx, int32_t iSpatialNum, SLayerBSInfo*& pLayerBsInfo, int32_t& iLayerNum,
                         int32_t& iFrameSize) {
  if (!pCtx || !pLayerBsInfo) return ENC_RESULT_UNEXPECTED;
  int32_t iNalCount = 0, iBytes = 0;
  const int32_t iRet = QuelWriteParameterSets(pCtx, pLayerBsInfo->pNalLengths, &iNalCount, &iBytes);
  if (iRet) return iRet;
  for (int32_t d = 0; d < iSpatialNum && d < MAX_SPATIAL_LAYER_NUM; ++d) ++pCtx->pSvcParam->sDLayers[d].uiIdrPicId;
  return CloseParasetLayer(pCtx, 0, iNalCount, iBytes, pLayerBsInfo, iLayerNum, iFrameSize, ENC_RESULT_NO_MEMORY);
}

int32_t WriteSavcParaset(TagQuelEncCtx* pCtx, int32_t iIdx, SLayerBSInfo*& pLayerBsInfo, int32_t& iLayerNum,
                         int32_t& iFrameSize) {
  if (!pCtx || !pLayerBsInfo || !pCtx->pFuncList || !pCtx->pFuncList->pParametersetStrategy)
    return ENC_RESULT_UNEXPECTED;
  if (iIdx < 0 || iIdx >= MAX_SPATIAL_LAYER_NUM) return ENC_RESULT_UNEXPECTED;
  IQuelParametersetStrategy* pStrategy = pCtx->pFuncList->pParametersetStrategy;
  const int32_t iSpsIdx = pCtx->sSpsPpsIdMap[iIdx].iSpsId;
  const int32_t iPpsIdx = pCtx->sSpsPpsIdMap[iIdx].iPpsId;
  int32_t iSize = 0;
  if (iSpsIdx >= pCtx->iSpsNum || iPpsIdx >= pCtx->iPpsNum) return ENC_RESULT_UNEXPECTED;
  pStrategy->Update(pCtx->pSpsArray[iSpsIdx].uiSpsId, PARA_SET_TYPE_AVCSPS);
  int32_t iRet = QuelWriteOneSPS(pCtx, iSpsIdx, iSize);
  if (iRet) return iRet;
  pLayerBsInfo->pNalLengths[0] = iSize;
  iRet = CloseParasetLayer(pCtx, iIdx, 1, iSize, pLayerBsInfo, iLayerNum, iFrameSize, ENC_RESULT_NO_MEMORY);
  if (iRet) return iRet;
  pStrategy->Update(pCtx->pPPSArray[iPpsIdx].iPpsId, PARA_SET_TYPE_PPS);
  iRet = QuelWriteOnePPS(pCtx, iPpsIdx, iSize);
  if (iRet) return iRet;
  pLayerBsInfo->pNalLengths[0] = iSize;
  return CloseParasetLayer(pCtx, iIdx, 1, iSize, pLayerBsInfo, iLayerNum, iFrameSize, ENC_RESULT_NO_MEMORY);
}

int32_t WriteSavcParaset_Listing(TagQuelEncCtx* pCtx, int32_t iSpatialNum, SLayerBSInfo*& pLayerBsInfo,
                                 int32_t& iLayerNum, int32_t& iFrameSize) {
  if (!pCtx || !pLayerBsInfo || !pCtx->pFuncList || !pCtx->pFuncList->pParametersetStrategy)
    return ENC_RESULT_UNEXPECTED;
  IQuelParametersetStrategy* pStrategy = pCtx->pFuncList->pParametersetStrategy;
  for (int32_t d = 0; d < iSpatialNum && d < MAX_SPATIAL_LAYER_NUM; ++d) ++pCtx->pSvcParam->sDLayers[d].uiIdrPicId;
  int32_t iCount = 0, iBytes = 0, iSize = 0, iRet = 0;
  for (int32_t i = 0; i < pCtx->iSpsNum && iCount < MAX_NAL_UNITS_IN_LAYER; ++i) {
    pStrategy->Update(pCtx->pSpsArray[i].uiSpsId, PARA_SET_TYPE_AVCSPS);
    if ((iRet = QuelWriteOneSPS(pCtx, i, iSize)) != 0) return iRet;
    pLayerBsInfo->pNalLengths[iCount++] = iSize;
    iBytes += iSize;
  }
  for (int32_t i = 0; i < pCtx->iSubsetSpsNum && iCount < MAX_NAL_UNITS_IN_LAYER; ++i) {
    pStrategy->Update(pCtx->pSubsetArray[i].pSps.uiSpsId, PARA_SET_TYPE_SUBSETSPS);
    if ((iRet = QuelWriteOneSubsetSPS(pCtx, i, iSize)) != 0) return iRet;
    pLayerBsInfo->pNalLengths[iCount++] = iSize;
    iBytes += iSize;
  }
  iRet = CloseParasetLayer(pCtx, 0, iCount, iBytes, pLayerBsInfo, iLayerNum, iFrameSize, ENC_RESULT_UNEXPECTED);
  if (iRet) return iRet;
  pStrategy->UpdatePpsList(pCtx);
  iCount = 0;
  iBytes = 0;
  for (int32_t i = 0; i < pCtx->iPpsNum && iCount < MAX_NAL_UNITS_IN_LAYER; ++i) {
    pStrategy->Update(pCtx->pPPSArray[i].iPpsId, PARA_SET_TYPE_PPS);
    if ((iRet = QuelWriteOnePPS(pCtx, i, iSize)) != 0) return iRet;
    pLayerBsInfo->pNalLengths[iCount++] = iSize;
    iBytes += iSize;
  }
  return CloseParasetLayer(pCtx, 0, iCount, iBytes, pLayerBsInfo, iLayerNum, iFrameSize, ENC_RESULT_UNEXPECTED);
}

int32_t QuelEncoderEncodeParameterSets(TagQuelEncCtx* pCtx, SFrameBSInfo* pFbi) {
  if (pFbi) {
    pFbi->iLayerNum = 0;
    pFbi->iFrameBytes = 0;
    pFbi->eFrameType = videoFrameTypeInvalid;
  }
  if (!pCtx || !pFbi || !pCtx->pOut || !pCtx->pFrameBs) return ENC_RESULT_UNEXPECTED;
  SQuelEncoderOutput* pOut = pCtx->pOut;
  QuelCommon::BsInitWriter(&pOut->sBsWrite, pOut->pBsBuffer, pOut->uiSize);
  pOut->iNalIndex = 0;
  pOut->iLayerBsIndex = 0;
  pCtx->iPosBsBuffer = 0;
  SLayerBSInfo& l = pFbi->sLayerBsInfo[0];
  l.pBsBuf = pCtx->pFrameBs;
  l.pNalLengths = pOut->pNalLen;
  int32_t iNalCount = 0, iBytes = 0;
  const int32_t iRet = QuelWriteParameterSets(pCtx, pOut->pNalLen, &iNalCount, &iBytes);
  if (iRet) {
    l.iNalCount = 0;
    return iRet;
  }
  l.uiTemporalId = 0;
  l.uiSpatialId = 0;
  l.uiQualityId = 0;
  l.uiLayerKind = 0;
  l.eFrameType = videoFrameTypeInvalid;
  l.iSubSeqId = 0;
  l.iNalCount = iNalCount;
  pFbi->iLayerNum = 1;
  pFbi->iFrameBytes = iBytes;
  return 0;
}

}  // namespace QuelEnc
