// Zorvan. Licensed under the BSD 2-Clause licence.
// nal_encap.cpp: NAL units over the staging writers, encapsulation with emulation prevention, prefix and filler NAL
// units
#include "encoder/nal_encap.h"

#include <stddef.h>

#include "common/bit_writer.h"
#include "encoder/encoder_context.h"
#include "encoder/param_svc.h"

namespace QuelEnc {

namespace {

inline int32_t WriterBytePos(const TagBitStringAux* kpBs) {
  return (QuelCommon::BsWriterBitsPos(kpBs) + 7) >> 3;
}

inline int32_t HeaderBytes(int32_t iNalType) {
  return (iNalType == NAL_UNIT_PREFIX || iNalType == NAL_UNIT_CODED_SLICE_EXT) ? kiNalHeaderExtBytes : kiNalHeaderBytes;
}

void OpenNal(TagQuelNalRaw* pNal, uint8_t* pBuffer, const TagBitStringAux* kpBs, int32_t iNalType, int32_t iNalRefIdc) {
  pNal->sNalHeader.uiForbiddenZeroBit = 0;
  pNal->sNalHeader.uiNalRefIdc = static_cast<uint8_t>(iNalRefIdc & 3);
  pNal->sNalHeader.eNalUnitType = iNalType;
  pNal->iPayloadSize = 0;
  pNal->iStartPos = WriterBytePos(kpBs);
  pNal->pRawData = pBuffer + pNal->iStartPos;
}

}  // namespace

int32_t QuelNalEncapsulatedMaxSize(int32_t iNalType, int32_t iPayloadSize) {
  const int32_t iTotal = HeaderBytes(iNalType) - 1 + (iPayloadSize > 0 ? iPayloadSize : 0);
  return iTotal + (iTotal + 1) / 2 + 1;
}

int32_t QuelLoadNal(SQuelEncoderOutput* pOut, int32_t iNalType, int32_t iNalRefIdc) {
  if (pOut->iNalIndex < 0 || pOut->iNalIndex >= pOut->iCountNals) return ENC_RESULT_MEM_OVERFLOW;
  OpenNal(&pOut->sNalList[pOut->iNalIndex], pOut->pBsBuffer, &pOut->sBsWrite, iNalType, iNalRefIdc);
  return 0;
}

int32_t QuelUnloadNal(SQuelEncoderOutput* pOut) {
  if (pOut->iNalIndex < 0 || pOut->iNalIndex >= pOut->iCountNals) return ENC_RESULT_MEM_OVERFLOW;
  TagQuelNalRaw* pNal = &pOut->sNalList[pOut->iNalIndex];
  pNal->iPayloadSize = WriterBytePos(&pOut->sBsWrite) - pNal->iStartPos;
  ++pOut->iNalIndex;
  return 0;
}

int32_t QuelLoadNalForSlice(TagQuelSliceBs* pSliceBs, int32_t iNalType, int32_t iNalRefIdc) {
  const int32_t kiCapacity = static_cast<int32_t>(sizeof(pSliceBs->sNalList) / sizeof(pSliceBs->sNalList[0]));
  if (pSliceBs->iNalIndex < 0 || pSliceBs->iNalIndex >= kiCapacity) return ENC_RESULT_MEM_OVERFLOW;
  OpenNal(&pSliceBs->sNalList[pSliceBs->iNalIndex], pSliceBs->pBsBuffer, &pSliceBs->sBsWrite, iNalType, iNalRefIdc);
  return 0;
}

int32_t QuelUnloadNalForSlice(TagQuelSliceBs* pSliceBs) {
  const int32_t kiCapacity = static_cast<int32_t>(sizeof(pSliceBs->sNalList) / sizeof(pSliceBs->sNalList[0]));
  if (pSliceBs->iNalIndex < 0 || pSliceBs->iNalIndex >= kiCapacity) return ENC_RESULT_MEM_OVERFLOW;
  TagQuelNalRaw* pNal = &pSliceBs->sNalList[pSliceBs->iNalIndex];
  pNal->iPayloadSize = WriterBytePos(&pSliceBs->sBsWrite) - pNal->iStartPos;
  ++pSliceBs->iNalIndex;
  return 0;
}

int32_t QuelEncodeNal(TagQuelNalRaw* pRawNal, void* pNalHeaderExt, int32_t iDstBufferLen, void* pDst,
                      int32_t* pDstLen) {
  if (pDstLen) *pDstLen = 0;
  if (!pRawNal || !pDst || !pDstLen || pRawNal->iPayloadSize < 0) return 1;
  const int32_t iType = pRawNal->sNalHeader.eNalUnitType;
  if (iDstBufferLen < QuelNalEncapsulatedMaxSize(iType, pRawNal->iPayloadSize)) return 1;
  uint8_t* pOut = static_cast<uint8_t*>(pDst);
  uint8_t* p = pOut;
  *p++ = 0;
  *p++ = 0;
  *p++ = 0;
  *p++ = 1;
  *p++ = static_cast<uint8_t>(((pRawNal->sNalHeader.uiNalRefIdc & 3) << 5) | (iType & 0x1F));
  if (iType == NAL_UNIT_PREFIX || iType == NAL_UNIT_CODED_SLICE_EXT) {
    // nal_unit_header_svc_extension (G.7.3.1.1): priority_id 0, no_inter_layer_pred_flag 1,
    // quality_id 0, use_ref_base_pic_flag 0, output_flag 1, reserved_three_2bits.
    TagNalUnitHeaderExt sZero = {};
    const TagNalUnitHeaderExt* kpExt = pNalHeaderExt ? static_cast<const TagNalUnitHeaderExt*>(pNalHeaderExt) : &sZero;
    *p++ = static_cast<uint8_t>(0x80 | (kpExt->bIdrFlag ? 0x40 : 0));
    *p++ = static_cast<uint8_t>(0x80 | ((kpExt->uiDependencyId & 7) << 4));
    *p++ = static_cast<uint8_t>(((kpExt->uiTemporalId & 7) << 5) | (kpExt->bDiscardableFlag ? 0x08 : 0) | 0x04 | 0x03);
  }
  // 7.4.1: after two zero bytes, a byte of 0x00 to 0x03 is preceded by emulation_prevention_three_byte.
  const uint8_t* kpSrc = pRawNal->pRawData;
  int32_t iZeros = 0;
  for (int32_t i = 0; i < pRawNal->iPayloadSize; ++i) {
    const uint8_t b = kpSrc[i];
    if (iZeros == 2 && b < 4) {
      *p++ = 3;
      iZeros = 0;
    }
    *p++ = b;
    iZeros = b == 0 ? iZeros + 1 : 0;
  }
  *pDstLen = static_cast<int32_t>(p - pOut);
  return 0;
}

int32_t QuelWriteSVCPrefixNal(TagBitStringAux* pBs, int32_t iNalRefIdc, bool /*bIdrFlag*/) {
  if (iNalRefIdc != 0) {
    QuelCommon::BsWriteOneBit(pBs, 0);  // store_ref_base_pic_flag
    QuelCommon::BsWriteOneBit(pBs, 0);  // additional_prefix_nal_unit_extension_flag
    QuelCommon::BsRbspTrailingBits(pBs);
  }
  return 0;
}

int32_t QuelUnloadNalIntoFrame(TagQuelEncCtx* pCtx, void* pNalHeaderExt, int32_t& iSize) {
  iSize = 0;
  SQuelEncoderOutput* pOut = pCtx->pOut;
  int32_t iRet = QuelUnloadNal(pOut);
  if (iRet) return iRet;
  int32_t iNalSize = 0;
  iRet = QuelEncodeNal(&pOut->sNalList[pOut->iNalIndex - 1], pNalHeaderExt, pCtx->iFrameBsSize - pCtx->iPosBsBuffer,
                       pCtx->pFrameBs + pCtx->iPosBsBuffer, &iNalSize);
  if (iRet) return iRet;
  pCtx->iPosBsBuffer += iNalSize;
  iSize = iNalSize;
  return 0;
}

int32_t AddPrefixNal(TagQuelEncCtx* pCtx, SLayerBSInfo* pLayerBsInfo, int32_t* pNalIdxInLayer, int32_t* pLayerSize,
                     int32_t /*eNalType*/, int32_t eNalRefIdc, int32_t& iPayloadSize) {
  iPayloadSize = 0;
  if (!pCtx || !pCtx->pOut || !pCtx->pCurDqLayer || !pLayerBsInfo || !pNalIdxInLayer || !pLayerSize) return 1;
  if (*pNalIdxInLayer < 0 || *pNalIdxInLayer >= MAX_NAL_UNITS_IN_LAYER) return ENC_RESULT_MEM_OVERFLOW;
  SQuelEncoderOutput* pOut = pCtx->pOut;
  int32_t iRet = QuelLoadNal(pOut, NAL_UNIT_PREFIX, eNalRefIdc);
  if (iRet) return iRet;
  QuelWriteSVCPrefixNal(&pOut->sBsWrite, eNalRefIdc, pCtx->pCurDqLayer->sLayerInfo.sNalHeaderExt.bIdrFlag);
  int32_t iNalSize = 0;
  iRet = QuelUnloadNalIntoFrame(pCtx, &pCtx->pCurDqLayer->sLayerInfo.sNalHeaderExt, iNalSize);
  if (iRet) return iRet;
  pLayerBsInfo->pNalLengths[*pNalIdxInLayer] = iNalSize;
  ++*pNalIdxInLayer;
  *pLayerSize += iNalSize;
  iPayloadSize = iNalSize;
  return 0;
}

int32_t WritePadding(TagQuelEncCtx* pCtx, int32_t iLen, int32_t& iSize) {
  iSize = 0;
  if (!pCtx || !pCtx->pOut || iLen < 0) return 1;
  SQuelEncoderOutput* pOut = pCtx->pOut;
  TagBitStringAux* pBs = &pOut->sBsWrite;
  // The payload, its stop bit and the writer's last 4-byte store must fit.
  if (pBs->pBufEnd - pBs->pBufCur < static_cast<ptrdiff_t>(iLen) + 8 || pOut->iNalIndex >= pOut->iCountNals)
    return ENC_RESULT_MEM_OVERFLOW;
  int32_t iRet = QuelLoadNal(pOut, NAL_UNIT_FILLER_DATA, NRI_PRI_LOWEST);
  if (iRet) return iRet;
  for (int32_t i = 0; i < iLen; ++i) QuelCommon::BsWriteBits(pBs, 8, 0xFF);
  QuelCommon::BsRbspTrailingBits(pBs);
  return QuelUnloadNalIntoFrame(pCtx, nullptr, iSize);
}

}  // namespace QuelEnc
