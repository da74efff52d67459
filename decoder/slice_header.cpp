// Zorvan. Licensed under the BSD 2-Clause licence.
// slice_header.cpp: slice headers (7.3.3): list reordering, prediction weights, reference marking,
// the scalable extension, and the implicit bi-prediction weights
#include "decoder/slice_header.h"

#include <string.h>

#include "decoder/dec_bit_reader.h"

namespace QuelDec {

namespace {

inline TagLogContext* LogCtx(TagQuelDecoderContext* pCtx) { return &pCtx->sLogCtx; }

const int32_t kiErrSh = GenerateErrorCode(ERR_LEVEL_SLICE_HEADER, ERR_INFO_INVALID_ACCESS);

inline int32_t ShErr(int32_t iInfo) { return GenerateErrorCode(ERR_LEVEL_SLICE_HEADER, iInfo); }

// Reports an unavailable parameter-set id once per run of the same id.
void ReportInvalidId(TagQuelDecoderContext* pCtx, const char* kpFormat, int32_t iId, int32_t* pLastId,
                     int32_t* pCount) {
  if (iId == *pLastId) {
    ++*pCount;
    return;
  }
  QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, kpFormat, iId, *pLastId, *pCount);
  *pLastId = iId;
  *pCount = 0;
}

}  // namespace

QuelCommon::QuelStatus ParseRefPicListReordering(TagBitStringAux* pBs, TagSliceHeaders* pSh) {
  TagRefPicListReorderSyntax* pR = &pSh->pRefPicListReordering;
  memset(pR, 0, sizeof(*pR));
  if (pSh->eSliceType == I_SLICE || pSh->eSliceType == SI_SLICE) return 0;
  const int32_t iLists = pSh->eSliceType == B_SLICE ? 2 : 1;
  const uint32_t uiMaxFrameNum = 1u << pSh->pSps->uiLog2MaxFrameNum;
  uint32_t v;
  for (int32_t iList = 0; iList < iLists; iList++) {
    QUEL_READ_FLAG(pBs, v, ShErr(ERR_INFO_INVALID_REF_REORDERING));
    pR->bRefPicListReorderingFlag[iList] = v;
    if (!v) continue;
    int32_t iCount = 0;
    for (;;) {
      uint32_t uiIdc;
      QUEL_READ_UE(pBs, uiIdc, ShErr(ERR_INFO_INVALID_REF_REORDERING));
      if (uiIdc > 3) return ShErr(ERR_INFO_INVALID_REF_REORDERING);
      pR->sReorderingSyn[iList][iCount].uiReorderingOfPicNumsIdc = static_cast<uint16_t>(uiIdc);
      if (uiIdc == 3) break;
      if (iCount >= MAX_REF_PIC_COUNT || iCount >= pSh->uiRefCount[iList]) return ShErr(ERR_INFO_INVALID_REF_REORDERING);
      QUEL_READ_UE(pBs, v, ShErr(ERR_INFO_INVALID_REF_REORDERING));
      if (uiIdc < 2) {
        if (v > uiMaxFrameNum) return ShErr(ERR_INFO_INVALID_REF_REORDERING);
        pR->sReorderingSyn[iList][iCount].uiAbsDiffPicNumMinus1 = v + 1;
      } else {
        if (v > 0xFFFF) return ShErr(ERR_INFO_INVALID_REF_REORDERING);
        pR->sReorderingSyn[iList][iCount].uiLongTermPicNum = static_cast<uint16_t>(v);
      }
      iCount++;
    }
    pR->uiReorderingCount[iList] = static_cast<uint8_t>(iCount);
  }
  return 0;
}

QuelCommon::QuelStatus ParsePredWeightedTable(TagBitStringAux* pBs, TagSliceHeaders* pSh) {
  TagPredWeightTabSyntax* pW = &pSh->sPredWeightTable;
  const int32_t kiErr = ShErr(ERR_INFO_INVALID_PRED_WEIGHT);
  uint32_t v;
  int32_t iSe;
  QUEL_READ_UE(pBs, v, kiErr);
  if (v > 7) return kiErr;
  pW->uiLumaLog2WeightDenom = v;
  const bool bChroma = pSh->pSps->uiChromaFormatIdc != 0;
  if (bChroma) {
    QUEL_READ_UE(pBs, v, kiErr);
    if (v > 7) return kiErr;
    pW->uiChromaLog2WeightDenom = v;
  }
  const int32_t iLists = pSh->eSliceType == B_SLICE ? 2 : 1;
  for (int32_t iList = 0; iList < iLists; iList++) {
    const int32_t iCount = pSh->uiRefCount[iList];
    for (int32_t i = 0; i < iCount && i < MAX_REF_WEIGHTS; i++) {
      QUEL_READ_FLAG(pBs, v, kiErr);
      pW->sPredList[iList].bLumaWeightPresent[i] = v;
      if (v) {
        pW->sPredList[iList].bLumaWeightFlag = true;
        QUEL_READ_SE(pBs, iSe, kiErr);
        if (iSe < -128 || iSe > 127) return kiErr;
        pW->sPredList[iList].iLumaWeight[i] = iSe;
        QUEL_READ_SE(pBs, iSe, kiErr);
        if (iSe < -128 || iSe > 127) return kiErr;
        pW->sPredList[iList].iLumaOffset[i] = iSe;
      } else {
        pW->sPredList[iList].iLumaWeight[i] = 1 << pW->uiLumaLog2WeightDenom;
        pW->sPredList[iList].iLumaOffset[i] = 0;
      }
      v = 0;
      if (bChroma) QUEL_READ_FLAG(pBs, v, kiErr);
      pW->sPredList[iList].bChromaWeightPresent[i] = v;
      for (int32_t j = 0; j < 2; j++) {
        if (v) {
          pW->sPredList[iList].bChromaWeightFlag = true;
          QUEL_READ_SE(pBs, iSe, kiErr);
          if (iSe < -128 || iSe > 127) return kiErr;
          pW->sPredList[iList].iChromaWeight[i][j] = iSe;
          QUEL_READ_SE(pBs, iSe, kiErr);
          if (iSe < -128 || iSe > 127) return kiErr;
          pW->sPredList[iList].iChromaOffset[i][j] = iSe;
        } else {
          pW->sPredList[iList].iChromaWeight[i][j] = 1 << pW->uiChromaLog2WeightDenom;
          pW->sPredList[iList].iChromaOffset[i][j] = 0;
        }
      }
    }
  }
  return 0;
}

QuelCommon::QuelStatus ParseDecRefPicMarking(TagQuelDecoderContext* pCtx, TagBitStringAux* pBs, TagSliceHeaders* pSh,
                              const TagSps* kpSps, bool bIdrFlag) {
  (void)pCtx;
  TagRefPicMarking* pM = &pSh->sRefMarking;
  const int32_t kiErr = ShErr(ERR_INFO_INVALID_MMCO_OPCODE);
  uint32_t v;
  if (bIdrFlag) {
    QUEL_READ_FLAG(pBs, v, kiErr);
    pM->bNoOutputOfPriorPicsFlag = v;
    QUEL_READ_FLAG(pBs, v, kiErr);
    pM->bLongTermRefFlag = v;
    return 0;
  }
  QUEL_READ_FLAG(pBs, v, kiErr);
  pM->bAdaptiveRefPicMarkingModeFlag = v;
  if (!v) return 0;
  const int64_t iMaxFrameNum = int64_t(1) << kpSps->uiLog2MaxFrameNum;
  bool bSeen4 = false, bSeen5 = false, bSeen6 = false, bSeen123 = false;
  for (int32_t i = 0; i <= MAX_MMCO_COUNT; i++) {
    uint32_t uiOp;
    QUEL_READ_UE(pBs, uiOp, kiErr);
    if (uiOp > 6) return kiErr;
    if (uiOp == 0) {
      pM->sMmcoRef[i].uiMmcoType = 0;
      pM->iMmcoCount = i;
      return 0;
    }
    if (i == MAX_MMCO_COUNT) return ShErr(ERR_INFO_INVALID_MMCO_NUM);
    TagMmcoSyntax* pOp = &pM->sMmcoRef[i];
    pOp->uiMmcoType = uiOp;
    pOp->iMaxLongTermFrameIdx = -1;
    if ((uiOp == 4 && bSeen4) || (uiOp == 5 && bSeen5) || (uiOp == 6 && bSeen6)) return kiErr;
    if (uiOp == 5 && bSeen123) return kiErr;
    bSeen4 |= uiOp == 4;
    bSeen5 |= uiOp == 5;
    bSeen6 |= uiOp == 6;
    bSeen123 |= uiOp >= 1 && uiOp <= 3;
    if (uiOp == 1 || uiOp == 3) {
      QUEL_READ_UE(pBs, v, kiErr);
      if (v >= iMaxFrameNum) return kiErr;
      pOp->iDiffOfPicNum = static_cast<int32_t>(v) + 1;
      int64_t iPicNumX = (static_cast<int64_t>(pSh->iFrameNum) - v - 1) % iMaxFrameNum;
      if (iPicNumX < 0) iPicNumX += iMaxFrameNum;
      pOp->iPicNumX = static_cast<int32_t>(iPicNumX);
    }
    if (uiOp == 2) {
      QUEL_READ_UE(pBs, v, kiErr);
      if (v > 0xFFFF) return kiErr;
      pOp->uiLongTermPicNum = v;
    }
    if (uiOp == 3 || uiOp == 6) {
      QUEL_READ_UE(pBs, v, kiErr);
      if (v >= MAX_REF_PIC_COUNT) return ShErr(ERR_INFO_INVALID_MMCO_LONG_TERM_IDX_EXCEED_MAX);
      pOp->uiLongTermFrameIdx = v;
    }
    if (uiOp == 4) {
      QUEL_READ_UE(pBs, v, kiErr);
      if (v > static_cast<uint32_t>(kpSps->iNumRefFrames) + 1) return ShErr(ERR_INFO_INVALID_MMCO_LONG_TERM_IDX_EXCEED_MAX);
      pOp->iMaxLongTermFrameIdx = static_cast<int32_t>(v) - 1;
    }
    if (uiOp == 5) pM->bMmco5 = true;
  }
  return ShErr(ERR_INFO_INVALID_MMCO_NUM);
}

void FillDefaultSliceHeaderExt(TagSliceHeaderExt* pShExt, const TagNalUnit* kpNal) {
  (void)kpNal;
  pShExt->uiRefLayerDqId = 255;
  pShExt->uiDisableInterLayerDeblockingFilterIdc = 0;
  pShExt->iInterLayerSliceAlphaC0Offset = 0;
  pShExt->iInterLayerSliceBetaOffset = 0;
  pShExt->bConstrainedIntraResamplingFlag = false;
  pShExt->bSliceSkipFlag = false;
  pShExt->bAdaptiveBaseModeFlag = pShExt->bDefaultBaseModeFlag = false;
  pShExt->bAdaptiveMotionPredFlag = pShExt->bDefaultMotionPredFlag = false;
  pShExt->bAdaptiveResidualPredFlag = pShExt->bDefaultResidualPredFlag = false;
  pShExt->bTCoeffLevelPredFlag = false;
  pShExt->uiScanIdxStart = 0;
  pShExt->uiScanIdxEnd = 15;
  pShExt->uiRefLayerChromaPhaseYPlus1 = 1;
}

namespace {

// Reads an alpha/beta offset pair (each se(v) in -6..6) and stores them doubled.
int32_t ReadDeblockingOffsets(TagQuelDecoderContext* pCtx, TagBitStringAux* pBs, const char* kpAlphaName,
                              const char* kpBetaName, int32_t* pAlpha, int32_t* pBeta) {
  const char* const kpNames[2] = {kpAlphaName, kpBetaName};
  const int32_t kiErrors[2] = {ERR_INFO_INVALID_SLICE_ALPHA_C0_OFFSET_DIV2, ERR_INFO_INVALID_SLICE_BETA_OFFSET_DIV2};
  int32_t* const pDst[2] = {pAlpha, pBeta};
  for (int32_t i = 0; i < 2; i++) {
    int32_t iSe;
    QUEL_READ_SE(pBs, iSe, kiErrSh);
    if (iSe < -6 || iSe > 6) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "invalid syntax %s * 2 %lld", kpNames[i], static_cast<long long>(iSe) * 2);
      return ShErr(kiErrors[i]);
    }
    *pDst[i] = iSe * 2;
  }
  return 0;
}

}  // namespace

QuelCommon::QuelStatus ParseSliceHeaderSyntaxs(TagQuelDecoderContext* pCtx, TagBitStringAux* pBs, bool bExt) {
  TagAccessUnits* pAu = pCtx->pAccessUnitList;
  TagNalUnit* pNal = pAu->pUnits[pAu->uiListUnitCount - 1];
  TagSliceHeaders* pSh = &pNal->sSliceHeader;
  TagSliceHeaderExt* pShExt = &pNal->sSliceHeaderExt;
  TagParamSetTables* pT = &pCtx->sParamSetTables;
  const TagNalUnitHeaderExt* kpHdr = &pNal->sNalHeaderExt;
  const int32_t eNalType = kpHdr->sNalUnitHeader.eNalUnitType;
  {
    const bool bStore = pShExt->bStoreRefBasePicFlag;
    TagRefBasePicMarking sKeep = pShExt->sRefBasePicMarking;
    memset(pSh, 0, sizeof(*pSh));
    memset(pShExt, 0, sizeof(*pShExt));
    pShExt->bStoreRefBasePicFlag = bStore;
    pShExt->sRefBasePicMarking = sKeep;
  }
  uint32_t v;
  int32_t iSe;

  QUEL_READ_UE(pBs, v, kiErrSh);
  if (v > MAX_MB_SIZE - 1) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "invalid syntax first_mb_in_slice %u", v);
    return ShErr(ERR_INFO_INVALID_FIRST_MB_IN_SLICE);
  }
  pSh->iFirstMbInSlice = static_cast<int32_t>(v);
  QUEL_READ_UE(pBs, v, kiErrSh);
  if (v > 9) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "slice type too large (%u) at first_mb(%d)", v, pSh->iFirstMbInSlice);
    return ShErr(ERR_INFO_SLICE_TYPE_OVERFLOW);
  }
  pSh->bSliceTypeFixed = v > 4;
  pSh->eSliceType = static_cast<int32_t>(v > 4 ? v - 5 : v);
  if (eNalType == NAL_UNIT_CODED_SLICE_IDR && pSh->eSliceType != I_SLICE) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "Invalid slice type(%d) in IDR picture. ", pSh->eSliceType);
    return ShErr(ERR_INFO_INVALID_SLICE_TYPE_IDR);
  }
  if (bExt && pSh->eSliceType > I_SLICE) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "Invalid slice type(%d).", pSh->eSliceType);
    return ShErr(ERR_INFO_SLICE_TYPE_OVERFLOW);
  }
  QUEL_READ_UE(pBs, v, kiErrSh);
  if (v >= MAX_PPS_COUNT) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "invalid syntax iPpsId out of range %u", v);
    return ShErr(ERR_INFO_PPS_ID_OVERFLOW);
  }
  const int32_t iPpsId = static_cast<int32_t>(v);
  if (!pT->bPpsPresent[iPpsId]) {
    if (pCtx->pStatistics) pCtx->pStatistics->iPpsReportErrorNum++;
    ReportInvalidId(pCtx, "PPS id (%d) is invalid, previous id (%d) error ignored (%d)!", iPpsId,
                    &pT->iLastInvalidPpsId, &pT->iLastInvalidPpsIdCount);
    return ShErr(ERR_INFO_INVALID_PPS_ID);
  }
  pT->iLastInvalidPpsId = -1;
  TagPps* pPps = &pT->sPpsBuffer[iPpsId];
  if (pPps->uiNumSliceGroups == 0) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "Invalid PPS referenced");
    return ShErr(ERR_INFO_INVALID_PPS_ID);
  }
  TagSps* pSps = nullptr;
  TagSubsetSps* pSubsetSps = nullptr;
  const int32_t iSpsId = pPps->iSpsId;
  if (bExt) {
    if (!pT->bSubsetSpsPresent[iSpsId]) {
      if (pCtx->pStatistics) pCtx->pStatistics->iSubSpsReportErrorNum++;
      ReportInvalidId(pCtx, "Sub SPS id (%d) is invalid, previous id (%d) error ignored (%d)!", iSpsId,
                      &pT->iLastInvalidSubsetSpsId, &pT->iLastInvalidSubsetSpsIdCount);
      return ShErr(ERR_INFO_INVALID_SUBSET_SPS_ID);
    }
    pT->iLastInvalidSubsetSpsId = -1;
    pSubsetSps = &pT->sSubsetSpsBuffer[iSpsId];
    pSps = &pSubsetSps->sSps;
  } else {
    if (!pT->bSpsPresent[iSpsId]) {
      if (pCtx->pStatistics) pCtx->pStatistics->iSpsReportErrorNum++;
      ReportInvalidId(pCtx, "SPS id (%d) is invalid, previous id (%d) error ignored (%d)!", iSpsId,
                      &pT->iLastInvalidSpsId, &pT->iLastInvalidSpsIdCount);
      return ShErr(ERR_INFO_INVALID_SPS_ID);
    }
    pT->iLastInvalidSpsId = -1;
    pSps = &pT->sSpsBuffer[iSpsId];
  }
  pSh->pSps = pSps;
  pSh->pPps = pPps;
  pSh->pSubsetSps = pSubsetSps;
  pSh->iSpsId = iSpsId;
  pSh->iPpsId = iPpsId;
  pSh->iMbWidth = static_cast<int32_t>(pSps->iMbWidth);
  pSh->iMbHeight = static_cast<int32_t>(pSps->iMbHeight);
  pSh->iMbCount = static_cast<int32_t>(pSps->uiTotalMbCount);
  pSh->iPicWidth = pSh->iMbWidth * 16;
  pSh->iPicHeight = pSh->iMbHeight * 16;
  if (pSh->iFirstMbInSlice >= pSh->iMbCount) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "invalid syntax first_mb_in_slice %d", pSh->iFirstMbInSlice);
    return ShErr(ERR_INFO_INVALID_FIRST_MB_IN_SLICE);
  }
  const bool bInter = pSh->eSliceType == P_SLICE || pSh->eSliceType == B_SLICE || pSh->eSliceType == SP_SLICE;
  if (bInter && pSps->iNumRefFrames == 0) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "slice_type (%d) not supported for num_ref_frames = 0.",
            pSh->eSliceType);
    return ShErr(ERR_INFO_UNSUPPORTED_NUM_REF_ZERO);
  }
  pSh->bIdrFlag = eNalType == NAL_UNIT_CODED_SLICE_IDR || (bExt && kpHdr->bIdrFlag);
  QUEL_READ_BITS(pBs, pSps->uiLog2MaxFrameNum, v, kiErrSh);
  pSh->iFrameNum = static_cast<int32_t>(v);
  if (!pSps->bFrameMbsOnlyFlag) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "ParseSliceHeaderSyntaxs(): frame_mbs_only_flag = %d not supported. ", 0);
    return ShErr(ERR_INFO_UNSUPPORTED_INTERLACE);
  }
  if (pSh->bIdrFlag) {
    if (pSh->iFrameNum != 0) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING,
              "ParseSliceHeaderSyntaxs(), invaild frame number: %d due to IDR frame introduced!", pSh->iFrameNum);
      return ShErr(ERR_INFO_INVALID_FRAME_NUM);
    }
    QUEL_READ_UE(pBs, v, kiErrSh);
    if (v >= 65536) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "invalid syntax idr_pic_id %u", v);
      return ShErr(ERR_INFO_INVALID_IDR_PIC_ID);
    }
    pSh->uiIdrPicId = static_cast<int32_t>(v);
    pCtx->uiIdrPicIdFeedback = v;
  }
  if (pSps->uiPocType == 0) {
    QUEL_READ_BITS(pBs, pSps->iLog2MaxPocLsb, v, kiErrSh);
    pSh->iPicOrderCntLsb = static_cast<int32_t>(v);
    if (pPps->bPicOrderPresentFlag) {
      QUEL_READ_SE(pBs, iSe, kiErrSh);
      pSh->iDeltaPicOrderCntBottom = iSe;
    }
  } else if (pSps->uiPocType == 1 && !pSps->bDeltaPicOrderAlwaysZeroFlag) {
    QUEL_READ_SE(pBs, iSe, kiErrSh);
    pSh->iDeltaPicOrderCnt[0] = iSe;
    if (pPps->bPicOrderPresentFlag) {
      QUEL_READ_SE(pBs, iSe, kiErrSh);
      pSh->iDeltaPicOrderCnt[1] = iSe;
    }
  }
  if (pPps->bRedundantPicCntPresentFlag) {
    QUEL_READ_UE(pBs, v, kiErrSh);
    if (v >= 128) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "invalid syntax redundant_pic_cnt %u", v);
      return ShErr(ERR_INFO_INVALID_REDUNDANT_PIC_CNT);
    }
    pSh->iRedundantPicCnt = static_cast<int32_t>(v);
    if (v > 0) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_DEBUG, "redundant slice (redundant_pic_cnt %u) skipped", v);
      return ShErr(ERR_INFO_UNSUPPORTED_REDUNDANT_PIC);
    }
  }
  if (pSh->eSliceType == B_SLICE) {
    QUEL_READ_FLAG(pBs, v, kiErrSh);
    pSh->bDirectSpatialMvPredFlag = v;
  }
  pSh->uiRefCount[0] = static_cast<int32_t>(pPps->uiNumRefIdxL0Active);
  pSh->uiRefCount[1] = static_cast<int32_t>(pPps->uiNumRefIdxL1Active);
  if (bInter && (!bExt || kpHdr->uiQualityId == 0)) {
    QUEL_READ_FLAG(pBs, v, kiErrSh);
    pSh->bNumRefIdxActiveOverrideFlag = v;
    if (v) {
      QUEL_READ_UE(pBs, v, kiErrSh);
      if (v >= MAX_REF_PIC_COUNT) {
        QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "invalid syntax num_ref_idx_l0_active_minus1 %u", v);
        return ShErr(ERR_INFO_INVALID_NUM_REF_IDX_OVERRIDE);
      }
      pSh->uiRefCount[0] = static_cast<int32_t>(v) + 1;
      if (pSh->eSliceType == B_SLICE) {
        QUEL_READ_UE(pBs, v, kiErrSh);
        if (v >= MAX_REF_PIC_COUNT) {
          QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "invalid syntax num_ref_idx_l1_active_minus1 %u", v);
          return ShErr(ERR_INFO_INVALID_NUM_REF_IDX_OVERRIDE);
        }
        pSh->uiRefCount[1] = static_cast<int32_t>(v) + 1;
      }
    }
  }
  if (pSh->uiRefCount[0] > MAX_REF_PIC_COUNT || pSh->uiRefCount[1] > MAX_REF_PIC_COUNT) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "reference overflow");
    return ShErr(ERR_INFO_REFERENCE_OVERFLOW);
  }
  if (!bInter) pSh->uiRefCount[0] = pSh->uiRefCount[1] = 0;
  if (pSh->eSliceType != B_SLICE) pSh->uiRefCount[1] = 0;
  if (!bExt || kpHdr->uiQualityId == 0) {
    if (ParseRefPicListReordering(pBs, pSh) != 0) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "invalid ref pPic list reordering syntaxs!");
      return ShErr(ERR_INFO_INVALID_REF_REORDERING);
    }
  }
  if ((pPps->bWeightedPredFlag && pSh->eSliceType == P_SLICE) ||
      (pPps->uiWeightedBipredIdc == 1 && pSh->eSliceType == B_SLICE)) {
    bool bRead = true;
    if (bExt && !kpHdr->bNoInterLayerPredFlag) {
      QUEL_READ_FLAG(pBs, v, kiErrSh);
      pShExt->bBasePredWeightTableFlag = v;
      bRead = !v;
    }
    if (bRead && ParsePredWeightedTable(pBs, pSh) != 0) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "invalid weighted prediction syntaxs!");
      return ShErr(ERR_INFO_INVALID_PRED_WEIGHT);
    }
  }
  if (kpHdr->sNalUnitHeader.uiNalRefIdc != 0) {
    int32_t iRet = ParseDecRefPicMarking(pCtx, pBs, pSh, pSps, pSh->bIdrFlag);
    if (iRet) return iRet;
    if (bExt && !pSubsetSps->sSpsSvcExt.bSliceHeaderRestrictionFlag) {
      QUEL_READ_FLAG(pBs, v, kiErrSh);
      pShExt->bStoreRefBasePicFlag = v;
      if ((kpHdr->bUseRefBasePicFlag || pShExt->bStoreRefBasePicFlag) && !pSh->bIdrFlag) {
        QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING,
                "ParseSliceHeaderSyntaxs(): bUseRefBasePicFlag or bStoreRefBasePicFlag = 1 not supported.");
        return ShErr(ERR_INFO_UNSUPPORTED_ILP);
      }
    }
  }
  if (pPps->bEntropyCodingModeFlag && pSh->eSliceType != I_SLICE && pSh->eSliceType != SI_SLICE) {
    QUEL_READ_UE(pBs, v, kiErrSh);
    if (v > 2) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "invalid syntax cabac_init_idc %u", v);
      return ShErr(ERR_INFO_INVALID_CABAC_INIT_IDC);
    }
    pSh->iCabacInitIdc = static_cast<int32_t>(v);
  }
  QUEL_READ_SE(pBs, iSe, kiErrSh);
  const int64_t iQp = static_cast<int64_t>(pPps->iPicInitQp) + iSe;
  if (iQp < 0 || iQp > 51) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "QP %lld out of range", static_cast<long long>(iQp));
    return ShErr(ERR_INFO_INVALID_QP);
  }
  pSh->iSliceQpDelta = iSe;
  pSh->iSliceQp = static_cast<int32_t>(iQp);
  if (!bExt && (pSh->eSliceType == SP_SLICE || pSh->eSliceType == SI_SLICE)) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "SP/SI not supported");
    return ShErr(ERR_INFO_UNSUPPORTED_SP_SI);
  }
  if (pPps->bDeblockingFilterControlPresentFlag) {
    QUEL_READ_UE(pBs, v, kiErrSh);
    if (v > 6) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "disable_deblock_filter_idc (%u) out of range [0, 6]", v);
      return ShErr(ERR_INFO_INVALID_DBLOCKING_IDC);
    }
    pSh->uiDisableDeblockingFilterIdc = static_cast<int32_t>(v);
    if (v != 1) {
      const int32_t iRet = ReadDeblockingOffsets(pCtx, pBs, "slice_alpha_c0_offset_div2",
                                                 "slice_beta_offset_div2", &pSh->iSliceAlphaC0Offset,
                                                 &pSh->iSliceBetaOffset);
      if (iRet) return iRet;
    }
  }
  if (!bExt) {
    FillDefaultSliceHeaderExt(pShExt, pNal);
    return 0;
  }

  // Scalable extension (G.7.3.3.4).
  const TagSpsSvcExt* kpSvc = &pSubsetSps->sSpsSvcExt;
  FillDefaultSliceHeaderExt(pShExt, pNal);
  pShExt->bRefLayerChromaPhaseXPlus1Flag = kpSvc->bSeqRefLayerChromaPhaseXPlus1Flag;
  pShExt->uiRefLayerChromaPhaseYPlus1 = kpSvc->uiSeqRefLayerChromaPhaseYPlus1;
  pShExt->iScaledRefLayerLeftOffset = kpSvc->iSeqScaledRefLayerLeftOffset;
  pShExt->iScaledRefLayerTopOffset = kpSvc->iSeqScaledRefLayerTopOffset;
  pShExt->iScaledRefLayerRightOffset = kpSvc->iSeqScaledRefLayerRightOffset;
  pShExt->iScaledRefLayerBottomOffset = kpSvc->iSeqScaledRefLayerBottomOffset;
  if (!kpHdr->bNoInterLayerPredFlag) {
    QUEL_READ_UE(pBs, v, kiErrSh);
    if (v > 127) return ShErr(ERR_INFO_UNSUPPORTED_ILP);
    pShExt->uiRefLayerDqId = v;
    if (kpSvc->bInterLayerDeblockingFilterCtrlPresentFlag) {
      QUEL_READ_UE(pBs, v, kiErrSh);
      if (v > 6) {
        QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "disable_inter_layer_deblock_filter_idc (%u) out of range [0, 6]", v);
        return ShErr(ERR_INFO_INVALID_DBLOCKING_IDC);
      }
      pShExt->uiDisableInterLayerDeblockingFilterIdc = v;
      if (v != 1) {
        const int32_t iRet = ReadDeblockingOffsets(pCtx, pBs, "inter_layer_alpha_c0_offset_div2",
                                                   "inter_layer_slice_beta_offset_div2",
                                                   &pShExt->iInterLayerSliceAlphaC0Offset,
                                                   &pShExt->iInterLayerSliceBetaOffset);
        if (iRet) return iRet;
      }
    }
    QUEL_READ_FLAG(pBs, v, kiErrSh);
    pShExt->bConstrainedIntraResamplingFlag = v;
    if (kpSvc->uiExtendedSpatialScalability == 2) {
      if (pSps->uiChromaArrayType > 0) {
        QUEL_READ_FLAG(pBs, v, kiErrSh);
        pShExt->bRefLayerChromaPhaseXPlus1Flag = v;
        QUEL_READ_BITS(pBs, 2, v, kiErrSh);
        pShExt->uiRefLayerChromaPhaseYPlus1 = v;
      }
      int32_t* pOffsets[4] = {&pShExt->iScaledRefLayerLeftOffset, &pShExt->iScaledRefLayerTopOffset,
                              &pShExt->iScaledRefLayerRightOffset, &pShExt->iScaledRefLayerBottomOffset};
      for (int32_t i = 0; i < 4; i++) {
        QUEL_READ_SE(pBs, iSe, kiErrSh);
        if (iSe < -32768 || iSe > 32767) return ShErr(ERR_INFO_UNSUPPORTED_ILP);
        *pOffsets[i] = iSe;
      }
    }
  }
  const int64_t iScaledW = int64_t(pSh->iPicWidth) - pShExt->iScaledRefLayerLeftOffset - pShExt->iScaledRefLayerRightOffset;
  const int64_t iScaledH = int64_t(pSh->iPicHeight) - pShExt->iScaledRefLayerTopOffset - pShExt->iScaledRefLayerBottomOffset;
  pShExt->iScaledRefLayerPicWidthInSampleLuma = static_cast<int32_t>(iScaledW < 0 ? 0 : iScaledW > 1 << 20 ? 1 << 20 : iScaledW);
  pShExt->iScaledRefLayerPicHeightInSampleLuma = static_cast<int32_t>(iScaledH < 0 ? 0 : iScaledH > 1 << 20 ? 1 << 20 : iScaledH);
  if (!kpHdr->bNoInterLayerPredFlag) {
    QUEL_READ_FLAG(pBs, v, kiErrSh);
    pShExt->bSliceSkipFlag = v;
    if (v) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "bSliceSkipFlag == 1 not supported.");
      return ShErr(ERR_INFO_UNSUPPORTED_ILP);
    }
    QUEL_READ_FLAG(pBs, v, kiErrSh);
    pShExt->bAdaptiveBaseModeFlag = v;
    if (!v) {
      QUEL_READ_FLAG(pBs, v, kiErrSh);
      pShExt->bDefaultBaseModeFlag = v;
    }
    if (!pShExt->bDefaultBaseModeFlag) {
      QUEL_READ_FLAG(pBs, v, kiErrSh);
      pShExt->bAdaptiveMotionPredFlag = v;
      if (!v) {
        QUEL_READ_FLAG(pBs, v, kiErrSh);
        pShExt->bDefaultMotionPredFlag = v;
      }
    }
    QUEL_READ_FLAG(pBs, v, kiErrSh);
    pShExt->bAdaptiveResidualPredFlag = v;
    if (!v) {
      QUEL_READ_FLAG(pBs, v, kiErrSh);
      pShExt->bDefaultResidualPredFlag = v;
    }
    if (kpSvc->bAdaptiveTCoeffLevelPredFlag) {
      QUEL_READ_FLAG(pBs, v, kiErrSh);
      pShExt->bTCoeffLevelPredFlag = v;
    }
  }
  if (!kpSvc->bSliceHeaderRestrictionFlag) {
    uint32_t uiStart, uiEnd;
    QUEL_READ_BITS(pBs, 4, uiStart, kiErrSh);
    QUEL_READ_BITS(pBs, 4, uiEnd, kiErrSh);
    pShExt->uiScanIdxStart = uiStart;
    pShExt->uiScanIdxEnd = uiEnd;
    if (uiStart != 0 || uiEnd != 15) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "uiScanIdxStart (%u) != 0 and uiScanIdxEnd (%u) !=15 not supported here",
              uiStart, uiEnd);
      return ShErr(ERR_INFO_UNSUPPORTED_ILP);
    }
  }
  return 0;
}

void CreateImplicitWeightTable(TagQuelDecoderContext* pCtx) {
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  if (!pLayer) return;
  TagSliceHeaders* pSh = &pLayer->sLayerInfo.sSliceHeader;
  if (pSh->eSliceType != B_SLICE || !pSh->pPps || pSh->pPps->uiWeightedBipredIdc != 2) return;
  TagPredWeightTabSyntax* pW = &pSh->sPredWeightTable;
  TagRefPic* pRef = &pCtx->sRefPic;
  const int32_t iPoc = pCtx->pCurPicture ? pCtx->pCurPicture->iPoc : pSh->iPoc;
  const int32_t iCount0 = pSh->uiRefCount[0] > 16 ? 16 : pSh->uiRefCount[0];
  const int32_t iCount1 = pSh->uiRefCount[1] > 16 ? 16 : pSh->uiRefCount[1];
  // No shortcut for one picture per list midway between them: the distances clip to +-127
  // (8.4.2.3.1), which can give 0/64 rather than the plain average.
  pW->uiLumaLog2WeightDenom = pW->uiChromaLog2WeightDenom = 5;
  for (int32_t i = 0; i < iCount0; i++) {
    for (int32_t j = 0; j < iCount1; j++) {
      const SPicture* kp0 = pRef->pRefLists[0][i];
      const SPicture* kp1 = pRef->pRefLists[1][j];
      int32_t w = 32;
      if (kp0 && kp1 && !kp0->bIsLongRef && !kp1->bIsLongRef) {
        auto Clip = [](int64_t x) { return static_cast<int32_t>(x < -128 ? -128 : x > 127 ? 127 : x); };
        const int32_t tb = Clip(static_cast<int64_t>(iPoc) - kp0->iPoc);
        const int32_t td = Clip(static_cast<int64_t>(kp1->iPoc) - kp0->iPoc);
        if (td != 0) {
          const int32_t tx = (16384 + (td < 0 ? -td : td) / 2) / td;
          const int32_t s = tb * tx;
          if (s >= -16416 && s <= 32991) w = 64 - ((s + 32) >> 8);
        }
      }
      pW->iImplicitWeight[i][j] = w;
    }
  }
}

int32_t SliceHeaderStateBits(QuelCommon::QuelStatus sStatus) {
  if (sStatus.Ok()) return DS_NO_ERROR;
  const int32_t kInfo = sStatus.Code() & 0xFFFF;
  if (kInfo == ERR_INFO_INVALID_PPS_ID || kInfo == ERR_INFO_INVALID_SPS_ID || kInfo == ERR_INFO_INVALID_SUBSET_SPS_ID)
    return DS_NO_PARAM_SETS;
  return DS_NO_ERROR;
}

}  // namespace QuelDec
