// Zorvan. Licensed under the BSD 2-Clause licence.
// code_slice.cpp: one slice: header values and syntax, the macroblock loop, the slice end
#include "encoder/code_slice.h"

#include "encoder/encoder_context.h"
#include "encoder/nal_encap.h"
#include "encoder/slice_header_writer.h"
#include "encoder/svc_encode_slice.h"

namespace QuelEnc {

int32_t QuelCodeOneSlice(TagQuelEncCtx* pCtx, TagSlice* pSlice, int32_t iNalType) {
  if (!pCtx || !pSlice || !pCtx->pCurDqLayer || !pSlice->pSliceBsWriter || !pCtx->pSvcParam)
    return ENC_RESULT_UNEXPECTED;
  TagDqLayer* pCurLayer = pCtx->pCurDqLayer;
  TagNalUnitHeaderExt* pNalExt = &pCurLayer->sLayerInfo.sNalHeaderExt;
  // An I picture of the base syntax is an IDR only in an IDR NAL unit; the scalable header's idr_flag follows the
  // picture type. The layer's header is shared by slices coded in parallel, whose driver sets it before them: it
  // is written only when it changes.
  const bool kbIdr = pCtx->eSliceType == I_SLICE && iNalType != NAL_UNIT_CODED_SLICE;
  if (pNalExt->bIdrFlag != kbIdr) pNalExt->bIdrFlag = kbIdr;
  if (pCtx->eSliceType == I_SLICE) {
    pSlice->uiTemporalDistance = 0;
  } else {
    const uint8_t uiRefTid = pCtx->pRefPic ? pCtx->pRefPic->uiTemporalId : 0;
    pSlice->uiTemporalDistance =
        (pNalExt->uiTemporalId > 0 && uiRefTid <= pNalExt->uiTemporalId) ? pNalExt->uiTemporalId - uiRefTid : 0;
  }

  QuelSliceHeaderExtInit(pCtx, pCurLayer, pSlice);
  TagSliceHeader* h = &pSlice->sSliceHeaderExt.sSliceHeader;
  pSlice->sSliceHeaderExt.bSliceHeaderExtFlag = iNalType == NAL_UNIT_CODED_SLICE_EXT;
  if (!h->pSps || !h->pPps) return ENC_RESULT_UNEXPECTED;

  TagBitStringAux* pBs = pSlice->pSliceBsWriter;
  if (pBs->pBufEnd - pBs->pBufCur < QuelSliceHeaderMaxBytes(h)) return ENC_RESULT_VLC_OVERFLOW;
  g_pQuelWriteSliceHeader[pSlice->sSliceHeaderExt.bSliceHeaderExtFlag ? 1 : 0](
      pCtx, pBs, pCurLayer, pSlice, pCtx->pFuncList ? pCtx->pFuncList->pParametersetStrategy : nullptr);

  pSlice->uiLastMbQp = static_cast<uint8_t>(h->pPps->iPicInitQp + h->iSliceQpDelta);
  const int32_t d = pCurLayer->uiSpatialId < MAX_SPATIAL_LAYER_NUM ? pCurLayer->uiSpatialId : 0;
  const bool bSizeLimited = pCtx->pSvcParam->sSpatialLayers[d].sSliceArgument.uiSliceMode == SM_SIZELIMITED_SLICE;
  const int32_t iRet = g_pQuelSliceCoding[(pCtx->eSliceType == I_SLICE ? 2 : 0) + (bSizeLimited ? 1 : 0)](pCtx, pSlice);
  if (iRet == 0) QuelWriteSliceEndSyn(pSlice, pCtx->pSvcParam->iEntropyCodingModeFlag != 0);
  return iRet;
}

}  // namespace QuelEnc
