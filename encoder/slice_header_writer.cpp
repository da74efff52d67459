// Zorvan. Licensed under the BSD 2-Clause licence.
// slice_header_writer.cpp: slice header values and the base and scalable slice-header syntax
#include "encoder/slice_header_writer.h"

#include "common/bit_writer.h"
#include "encoder/encoder_context.h"
#include "encoder/nal_encap.h"
#include "encoder/paraset_strategy.h"

namespace QuelEnc {

using QuelCommon::BsWriteBits;
using QuelCommon::BsWriteOneBit;
using QuelCommon::BsWriteSE;
using QuelCommon::BsWriteUE;

namespace {

// Deblocking mode as written: the base header knows only 0, 1 and 2.
uint32_t BaseDeblockingIdc(uint32_t uiStored) {
  switch (uiStored) {
    case 1:
      return 1;
    case 2:
    case 5:
      return 2;
    default:
      return 0;
  }
}

// A stored mode above 6 is not a mode: the encoder's deblocking leaves such a layer unfiltered, so
// the header says so rather than leaving out the field the PPS announces.
uint32_t CheckedDeblockingMode(TagQuelEncCtx* pCtx, uint32_t uiStored) {
  if (uiStored <= kuiMaxStoredDeblockingMode) return uiStored;
  if (pCtx && pCtx->sLogCtx.pLogFunc)
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR, "Invalid uiDisableDeblockingFilterIdc %d", static_cast<int32_t>(uiStored));
  return 1;
}

// The header fields shared by both syntaxes up to and including the marking.
void WriteHeaderStart(TagBitStringAux* pBs, TagSliceHeader* h, const TagQuelSPS* kpSps, bool bIdr,
                      IQuelParametersetStrategy* pStrategy) {
  BsWriteUE(pBs, static_cast<uint32_t>(h->iFirstMbInSlice));
  BsWriteUE(pBs, static_cast<uint32_t>(h->eSliceType));
  const int32_t iPpsOffset = pStrategy ? pStrategy->GetPpsIdOffset(static_cast<int32_t>(h->iPpsId)) : 0;
  BsWriteUE(pBs, static_cast<uint32_t>(static_cast<int32_t>(h->iPpsId) + iPpsOffset));
  const uint32_t uiFrameNumBits = kpSps->uiLog2MaxFrameNum;
  BsWriteBits(pBs, static_cast<int32_t>(uiFrameNumBits),
              static_cast<uint32_t>(h->iFrameNum) & ((1u << uiFrameNumBits) - 1));
  if (bIdr) BsWriteUE(pBs, h->uiIdrPicId);
  if (kpSps->uiPocType == 0) {
    const uint32_t uiPocBits = kpSps->iLog2MaxPocLsb;
    BsWriteBits(pBs, static_cast<int32_t>(uiPocBits),
                static_cast<uint32_t>(h->iPicOrderCntLsb) & ((1u << uiPocBits) - 1));
  }
  if (h->eSliceType == P_SLICE) {
    BsWriteOneBit(pBs, h->bNumRefIdxActiveOverrideFlag);
    if (h->bNumRefIdxActiveOverrideFlag) {
      int32_t iMinus1 = static_cast<int32_t>(h->uiNumRefIdxL0Active) - 1;
      iMinus1 = iMinus1 < 0 ? 0 : (iMinus1 > 15 ? 15 : iMinus1);
      BsWriteUE(pBs, static_cast<uint32_t>(iMinus1));
    }
  }
  WriteReferenceReorder(pBs, h);
  if (h->uiNalRefIdc != 0) WriteRefPicMarking(pBs, h, bIdr);
}

void WriteHeaderEnd(TagBitStringAux* pBs, TagSliceHeader* h, const TagQuelPPS* kpPps, uint32_t uiDeblockIdc) {
  if (kpPps->bEntropyCodingModeFlag && h->eSliceType != I_SLICE) BsWriteUE(pBs, h->iCabacInitIdc);
  BsWriteSE(pBs, h->iSliceQpDelta);
  if (kpPps->bDeblockingFilterControlPresentFlag) {
    BsWriteUE(pBs, uiDeblockIdc);
    if (uiDeblockIdc != 1) {
      BsWriteSE(pBs, h->iSliceAlphaC0Offset / 2);
      BsWriteSE(pBs, h->iSliceBetaOffset / 2);
    }
  }
}

}  // namespace

void WriteReferenceReorder(TagBitStringAux* pBs, TagSliceHeader* pSliceHeader) {
  const int32_t iType = pSliceHeader->eSliceType % 5;
  if (iType == I_SLICE || iType == SI_SLICE) return;
  BsWriteOneBit(pBs, 1);  // ref_pic_list_modification_flag_l0
  for (int32_t i = 0; i < MAX_REFERENCE_REORDER_COUNT_NUM; ++i) {
    const auto& e = pSliceHeader->sRefReordering.SReorderingSyntax[i];
    const uint32_t uiIdc = e.uiReorderingOfPicNumsIdc;
    if (uiIdc >= 3) break;
    BsWriteUE(pBs, uiIdc);
    if (uiIdc == 2)
      BsWriteUE(pBs, e.iLongTermPicNum);
    else
      BsWriteUE(pBs, e.uiAbsDiffPicNumMinus1);
  }
  BsWriteUE(pBs, 3);
}

void WriteRefPicMarking(TagBitStringAux* pBs, TagSliceHeader* pSliceHeader, bool bIdr) {
  TagRefPicMarking& m = pSliceHeader->sRefMarking;
  if (bIdr) {
    BsWriteOneBit(pBs, m.bNoOutputOfPriorPicsFlag);
    BsWriteOneBit(pBs, m.bLongTermRefFlag);
    return;
  }
  BsWriteOneBit(pBs, m.bAdaptiveRefPicMarkingModeFlag);
  if (!m.bAdaptiveRefPicMarkingModeFlag) return;
  const int32_t iCount = m.uiMmcoCount < 0 ? 0 : (m.uiMmcoCount > MAX_MMCO_COUNT ? MAX_MMCO_COUNT : m.uiMmcoCount);
  for (int32_t i = 0; i < iCount; ++i) {
    const auto& o = m.SMmcoRef[i];
    if (o.iMmcoType <= 0 || o.iMmcoType > 6) break;
    BsWriteUE(pBs, static_cast<uint32_t>(o.iMmcoType));
    if (o.iMmcoType == 1 || o.iMmcoType == 3) BsWriteUE(pBs, static_cast<uint32_t>(o.iDiffOfPicNum - 1));
    if (o.iMmcoType == 2) BsWriteUE(pBs, static_cast<uint32_t>(o.iLongTermPicNum));
    if (o.iMmcoType == 3 || o.iMmcoType == 6) BsWriteUE(pBs, static_cast<uint32_t>(o.iLongTermFrameIdx));
    if (o.iMmcoType == 4) BsWriteUE(pBs, static_cast<uint32_t>(o.iMaxLongTermFrameIdx + 1));
  }
  BsWriteUE(pBs, 0);
}

void QuelSliceHeaderWrite(TagQuelEncCtx* pCtx, TagBitStringAux* pBs, TagDqLayer* pCurLayer, TagSlice* pSlice,
                          IQuelParametersetStrategy* pStrategy) {
  TagSliceHeader* h = &pSlice->sSliceHeaderExt.sSliceHeader;
  const bool bIdr = pCtx->eLayerNalType == NAL_UNIT_CODED_SLICE_IDR;
  (void)pCurLayer;
  WriteHeaderStart(pBs, h, h->pSps, bIdr, pStrategy);
  WriteHeaderEnd(pBs, h, h->pPps, BaseDeblockingIdc(CheckedDeblockingMode(pCtx, h->uiDisableDeblockingFilterIdc)));
}

void QuelSliceHeaderExtWrite(TagQuelEncCtx* pCtx, TagBitStringAux* pBs, TagDqLayer* pCurLayer, TagSlice* pSlice,
                             IQuelParametersetStrategy* pStrategy) {
  TagSliceHeaderExt* pExt = &pSlice->sSliceHeaderExt;
  TagSliceHeader* h = &pExt->sSliceHeader;
  const TagSubsetSps* kpSubset = pExt->pSubsetSps ? pExt->pSubsetSps : pCurLayer->sLayerInfo.pSubsetSpsP;
  const TagQuelSPS* kpSps = kpSubset ? &kpSubset->pSps : h->pSps;
  const bool bIdr = pCurLayer->sLayerInfo.sNalHeaderExt.bIdrFlag;
  const bool bRestricted = kpSubset ? kpSubset->sSpsSvcExt.bSliceHeaderRestrictionFlag : true;
  WriteHeaderStart(pBs, h, kpSps, bIdr, pStrategy);
  if (h->uiNalRefIdc != 0 && !bRestricted) BsWriteOneBit(pBs, pExt->bStoreRefBasePicFlag);
  WriteHeaderEnd(pBs, h, h->pPps, CheckedDeblockingMode(pCtx, h->uiDisableDeblockingFilterIdc));
  if (!bRestricted) {
    BsWriteBits(pBs, 4, pExt->uiScanIdxStart & 15u);
    BsWriteBits(pBs, 4, pExt->uiScanIdxEnd & 15u);
  }
}

const PQuelWriteSliceHeader g_pQuelWriteSliceHeader[2] = {QuelSliceHeaderWrite, QuelSliceHeaderExtWrite};

void QuelSliceHeaderScalExtInit(TagDqLayer* /*pCurLayer*/, TagSlice* pSlice) {
  TagSliceHeaderExt* pExt = &pSlice->sSliceHeaderExt;
  pExt->uiDisableInterLayerDeblockingFilterIdc = 0;
  pExt->iInterLayerSliceAlphaC0Offset = 0;
  pExt->iInterLayerSliceBetaOffset = 0;
  pExt->bStoreRefBasePicFlag = false;
  pExt->bAdaptiveBaseModeFlag = false;
  pExt->bDefaultBaseModeFlag = false;
  pExt->bAdaptiveMotionPredFlag = false;
  pExt->bDefaultMotionPredFlag = false;
  pExt->bAdaptiveResidualPredFlag = false;
  pExt->bDefaultResidualPredFlag = false;
  pExt->bTcoeffLevelPredFlag = false;
  pExt->uiScanIdxStart = 0;
  pExt->uiScanIdxEnd = 15;
}

void QuelSliceHeaderExtInit(TagQuelEncCtx* pCtx, TagDqLayer* pCurLayer, TagSlice* pSlice) {
  TagSliceHeaderExt* pExt = &pSlice->sSliceHeaderExt;
  TagSliceHeader* h = &pExt->sSliceHeader;
  const int32_t d = pCurLayer->uiSpatialId < MAX_SPATIAL_LAYER_NUM ? pCurLayer->uiSpatialId : 0;
  const TagDLayerParam& kDl = pCtx->pSvcParam->sDLayers[d];
  IQuelParametersetStrategy* pStrategy = pCtx->pFuncList ? pCtx->pFuncList->pParametersetStrategy : nullptr;

  h->eSliceType = pCtx->eSliceType;
  const int32_t iPpsIndex = pCtx->sSpsPpsIdMap[d].iPpsId;
  int32_t iPpsId = pStrategy ? pStrategy->GetCurrentPpsId(iPpsIndex, kDl.uiIdrPicId) : iPpsIndex;
  if (iPpsId < 0 || iPpsId >= pCtx->iPpsNum) iPpsId = iPpsIndex;
  h->iPpsId = static_cast<uint32_t>(iPpsId);
  h->pPps = pCtx->pPPSArray ? &pCtx->pPPSArray[iPpsId] : pCurLayer->sLayerInfo.pPpsP;
  h->pSps = pCurLayer->sLayerInfo.pSpsP;
  pExt->pSubsetSps = pCurLayer->sLayerInfo.pSubsetSpsP;
  h->iFrameNum = kDl.iFrameNum;
  h->uiIdrPicId = kDl.uiIdrPicId;
  h->iPicOrderCntLsb = pCurLayer->pEncPic ? pCurLayer->pEncPic->iPoc : kDl.iPicOrderCnt;
  h->uiNalRefIdc = static_cast<uint8_t>(pCtx->eLayerNalRefIdc);

  h->bNumRefIdxActiveOverrideFlag = false;
  h->uiNumRefIdxL0Active = 1;
  if (h->eSliceType == P_SLICE && h->pSps) {
    const int32_t iRefs = pCtx->iNumRef0;
    if (iRefs > 0 && iRefs <= h->pSps->iNumRefFrames) {
      h->bNumRefIdxActiveOverrideFlag = true;
      h->uiNumRefIdxL0Active = static_cast<uint8_t>(iRefs);
    }
  }
  const int32_t iPicInitQp = h->pPps ? h->pPps->iPicInitQp : 26;
  h->iSliceQpDelta = static_cast<int8_t>(pCtx->iPictureQp - iPicInitQp);
  h->uiDisableDeblockingFilterIdc = static_cast<uint8_t>(pCurLayer->iLoopFilterDisableIdc);
  h->iSliceAlphaC0Offset = static_cast<int8_t>(pCurLayer->iLoopFilterAlphac0Offset);
  h->iSliceBetaOffset = static_cast<int8_t>(pCurLayer->iLoopFilterBetaOffset);
  QuelSliceHeaderScalExtInit(pCurLayer, pSlice);
}

int32_t QuelSliceHeaderMaxBytes(const TagSliceHeader* kpSliceHeader) {
  // Fixed fields: at most 5 ue(v) of 32-bit values, frame_num, POC and flags; 9 bytes per list
  // entry and 18 per marking operation.
  int32_t iMmco = kpSliceHeader->sRefMarking.uiMmcoCount;
  iMmco = iMmco < 0 ? 0 : (iMmco > MAX_MMCO_COUNT ? MAX_MMCO_COUNT : iMmco);
  return 64 + 9 * MAX_REFERENCE_REORDER_COUNT_NUM + 18 * (iMmco + 1);
}

}  // namespace QuelEnc
