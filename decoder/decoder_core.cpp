// Zorvan. Licensed under the BSD 2-Clause licence.
// decoder_core.cpp: slice headers (7.3.3), access-unit start and integrity, the per-picture decoding
// frame over the pool, layer records and the output decision
#include "decoder/decoder_core.h"
#include "decoder/parse_mb_syn_cavlc.h"
#include "decoder/frame_thread.h"

#include <string.h>

#include "common/memory_align.h"
#include "decoder/au_parser.h"
#include "decoder/decode_slice.h"
#include "decoder/deblocking.h"
#include "decoder/decoder.h"
#include "decoder/error_con.h"
#include "decoder/manage_dec_ref.h"
#include "decoder/mv_pred.h"
#include "decoder/pic_queue.h"
#include "decoder/poc.h"
#include "decoder/rec_mb.h"

namespace QuelDec {

namespace {

inline TagLogContext* LogCtx(TagQuelDecoderContext* pCtx) { return &pCtx->sLogCtx; }
inline bool ConcealmentOn(const TagQuelDecoderContext* kpCtx) {
  return kpCtx->pParam && kpCtx->pParam->eErrorConMethod != 0;
}
inline bool ParseOnly(const TagQuelDecoderContext* kpCtx) { return kpCtx->pParam && kpCtx->pParam->bParseOnly; }

const int32_t kiErrSh = GenerateErrorCode(ERR_LEVEL_SLICE_HEADER, ERR_INFO_INVALID_ACCESS);

inline int32_t ShErr(int32_t iInfo) { return GenerateErrorCode(ERR_LEVEL_SLICE_HEADER, iInfo); }

TagPocSps MakePocSps(const TagSps* kpSps) {
  TagPocSps s = {};
  s.iPocType = static_cast<int32_t>(kpSps->uiPocType);
  s.iLog2MaxPocLsb = kpSps->iLog2MaxPocLsb;
  s.iLog2MaxFrameNum = kpSps->uiLog2MaxFrameNum;
  s.bDeltaPicOrderAlwaysZero = kpSps->bDeltaPicOrderAlwaysZeroFlag;
  s.iOffsetForNonRefPic = kpSps->iOffsetForNonRefPic;
  s.iOffsetForTopToBottomField = kpSps->iOffsetForTopToBottomField;
  s.iNumRefFramesInPocCycle = kpSps->iNumRefFramesInPocCycle;
  s.pOffsetForRefFrame = kpSps->iOffsetForRefFrame;
  return s;
}

TagPocSlice MakePocSlice(const TagNalUnit* kpNal) {
  const TagSliceHeaders* kpSh = &kpNal->sSliceHeader;
  TagPocSlice s = {};
  s.bIdr = kpSh->bIdrFlag;
  s.iNalRefIdc = kpNal->sNalHeaderExt.sNalUnitHeader.uiNalRefIdc;
  s.iFrameNum = kpSh->iFrameNum;
  s.iPocLsb = kpSh->iPicOrderCntLsb;
  s.iDeltaPocBottom = kpSh->iDeltaPicOrderCntBottom;
  s.iDeltaPoc[0] = kpSh->iDeltaPicOrderCnt[0];
  s.iDeltaPoc[1] = kpSh->iDeltaPicOrderCnt[1];
  s.bMmco5 = kpSh->sRefMarking.bMmco5;
  return s;
}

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

int32_t CropWidth(const TagSps* kpSps) {
  return static_cast<int32_t>(16 * kpSps->iMbWidth) -
         2 * static_cast<int32_t>(kpSps->uiFrameCropLeftOffset + kpSps->uiFrameCropRightOffset);
}
int32_t CropHeight(const TagSps* kpSps) {
  return static_cast<int32_t>(16 * kpSps->iMbHeight) -
         2 * static_cast<int32_t>(kpSps->uiFrameCropTopOffset + kpSps->uiFrameCropBottomOffset);
}

}  // namespace

// ---- slice header ----

int32_t ParseRefPicListReordering(TagBitStringAux* pBs, TagSliceHeaders* pSh) {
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

int32_t ParsePredWeightedTable(TagBitStringAux* pBs, TagSliceHeaders* pSh) {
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

int32_t ParseDecRefPicMarking(TagQuelDecoderContext* pCtx, TagBitStringAux* pBs, TagSliceHeaders* pSh,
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

int32_t ParseSliceHeaderSyntaxs(TagQuelDecoderContext* pCtx, TagBitStringAux* pBs, bool bExt) {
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
    pCtx->iDecodeState |= DS_NO_PARAM_SETS;
    return ShErr(ERR_INFO_INVALID_PPS_ID);
  }
  pT->iLastInvalidPpsId = -1;
  TagPps* pPps = &pT->sPpsBuffer[iPpsId];
  if (pPps->uiNumSliceGroups == 0) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "Invalid PPS referenced");
    pCtx->iDecodeState |= DS_NO_PARAM_SETS;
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
      pCtx->iDecodeState |= DS_NO_PARAM_SETS;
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
      pCtx->iDecodeState |= DS_NO_PARAM_SETS;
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

// ---- layer records ----

namespace {

template <typename T>
bool AllocArray(QuelCommon::CMemoryAlign* pMa, T** pp, int32_t iCount, const char* kpTag) {
  const uint64_t uiBytes = static_cast<uint64_t>(sizeof(T)) * static_cast<uint64_t>(iCount);
  if (uiBytes > 0x7FFFFFF0) return false;
  *pp = static_cast<T*>(pMa->QuelMallocz(static_cast<uint32_t>(uiBytes), kpTag));
  return *pp != nullptr;
}

template <typename T>
void FreeArray(QuelCommon::CMemoryAlign* pMa, T** pp, const char* kpTag) {
  if (*pp) pMa->QuelFree(*pp, kpTag);
  *pp = nullptr;
}

void FreeMbArrays(TagQuelDecoderContext* pCtx) {
  QuelCommon::CMemoryAlign* pMa = pCtx->pAllocator;
  TagMbArrays* pMb = &pCtx->sMb;
  for (int32_t i = 0; i < LAYER_NUM_EXCHANGEABLE; i++) {
    FreeArray(pMa, &pMb->pMbType[i], "pCtx->sMb.pMbType[]");
    FreeArray(pMa, &pMb->pMv[i][0], "pCtx->sMb.pMv[][]");
    FreeArray(pMa, &pMb->pMv[i][1], "pCtx->sMb.pMv[][]");
    FreeArray(pMa, &pMb->pRefIndex[i][0], "pCtx->sMb.pRefIndex[][]");
    FreeArray(pMa, &pMb->pRefIndex[i][1], "pCtx->sMb.pRefIndex[][]");
    FreeArray(pMa, &pMb->pDirect[i], "pCtx->sMb.pDirect[]");
    FreeArray(pMa, &pMb->pLumaQp[i], "pCtx->sMb.pLumaQp[]");
    FreeArray(pMa, &pMb->pChromaQp[i], "pCtx->sMb.pChromaQp[]");
    FreeArray(pMa, &pMb->pNoSubMbPartSizeLessThan8x8Flag[i], "pCtx->sMb.pNoSubMbPartSizeLessThan8x8Flag[]");
    FreeArray(pMa, &pMb->pTransformSize8x8Flag[i], "pCtx->sMb.pTransformSize8x8Flag[]");
    FreeArray(pMa, &pMb->pMvd[i][0], "pCtx->sMb.pMvd[][]");
    FreeArray(pMa, &pMb->pMvd[i][1], "pCtx->sMb.pMvd[][]");
    FreeArray(pMa, &pMb->pCbfDc[i], "pCtx->sMb.pCbfDc[]");
    FreeArray(pMa, &pMb->pNzc[i], "pCtx->sMb.pNzc[]");
    FreeArray(pMa, &pMb->pNzcRs[i], "pCtx->sMb.pNzcRs[]");
    FreeArray(pMa, &pMb->pScaledTCoeff[i], "pCtx->sMb.pScaledTCoeff[]");
    FreeArray(pMa, &pMb->pIntraPredMode[i], "pCtx->sMb.pIntraPredMode[]");
    FreeArray(pMa, &pMb->pIntra4x4FinalMode[i], "pCtx->sMb.pIntra4x4FinalMode[]");
    FreeArray(pMa, &pMb->pIntraNxNAvailFlag[i], "pCtx->sMb.pIntraNxNAvailFlag[]");
    FreeArray(pMa, &pMb->pChromaPredMode[i], "pCtx->sMb.pChromaPredMode[]");
    FreeArray(pMa, &pMb->pCbp[i], "pCtx->sMb.pCbp[]");
    FreeArray(pMa, &pMb->pSubMbType[i], "pCtx->sMb.pSubMbType[]");
    FreeArray(pMa, &pMb->pSliceIdc[i], "pCtx->sMb.pSliceIdc[]");
    FreeArray(pMa, &pMb->pResidualPredFlag[i], "pCtx->sMb.pResidualPredFlag[]");
    FreeArray(pMa, &pMb->pInterPredictionDoneFlag[i], "pCtx->sMb.pInterPredictionDoneFlag[]");
    FreeArray(pMa, &pMb->pMbCorrectlyDecodedFlag[i], "pCtx->sMb.pMbCorrectlyDecodedFlag[]");
    FreeArray(pMa, &pMb->pMbRefConcealedFlag[i], "pCtx->sMb.pMbRefConcealedFlag[]");
  }
}

bool AllocMbArrays(TagQuelDecoderContext* pCtx, int32_t n) {
  QuelCommon::CMemoryAlign* pMa = pCtx->pAllocator;
  TagMbArrays* pMb = &pCtx->sMb;
  bool b = true;
  for (int32_t i = 0; i < LAYER_NUM_EXCHANGEABLE && b; i++) {
    b = b && AllocArray(pMa, &pMb->pMbType[i], n, "pCtx->sMb.pMbType[]");
    b = b && AllocArray(pMa, &pMb->pMv[i][0], n, "pCtx->sMb.pMv[][]");
    b = b && AllocArray(pMa, &pMb->pMv[i][1], n, "pCtx->sMb.pMv[][]");
    b = b && AllocArray(pMa, &pMb->pRefIndex[i][0], n, "pCtx->sMb.pRefIndex[][]");
    b = b && AllocArray(pMa, &pMb->pRefIndex[i][1], n, "pCtx->sMb.pRefIndex[][]");
    b = b && AllocArray(pMa, &pMb->pDirect[i], n, "pCtx->sMb.pDirect[]");
    b = b && AllocArray(pMa, &pMb->pLumaQp[i], n, "pCtx->sMb.pLumaQp[]");
    b = b && AllocArray(pMa, &pMb->pChromaQp[i], n, "pCtx->sMb.pChromaQp[]");
    b = b && AllocArray(pMa, &pMb->pNoSubMbPartSizeLessThan8x8Flag[i], n, "pCtx->sMb.pNoSubMbPartSizeLessThan8x8Flag[]");
    b = b && AllocArray(pMa, &pMb->pTransformSize8x8Flag[i], n, "pCtx->sMb.pTransformSize8x8Flag[]");
    b = b && AllocArray(pMa, &pMb->pMvd[i][0], n, "pCtx->sMb.pMvd[][]");
    b = b && AllocArray(pMa, &pMb->pMvd[i][1], n, "pCtx->sMb.pMvd[][]");
    b = b && AllocArray(pMa, &pMb->pCbfDc[i], n, "pCtx->sMb.pCbfDc[]");
    b = b && AllocArray(pMa, &pMb->pNzc[i], n, "pCtx->sMb.pNzc[]");
    b = b && AllocArray(pMa, &pMb->pNzcRs[i], n, "pCtx->sMb.pNzcRs[]");
    b = b && AllocArray(pMa, &pMb->pScaledTCoeff[i], n, "pCtx->sMb.pScaledTCoeff[]");
    b = b && AllocArray(pMa, &pMb->pIntraPredMode[i], n, "pCtx->sMb.pIntraPredMode[]");
    b = b && AllocArray(pMa, &pMb->pIntra4x4FinalMode[i], n, "pCtx->sMb.pIntra4x4FinalMode[]");
    b = b && AllocArray(pMa, &pMb->pIntraNxNAvailFlag[i], n, "pCtx->sMb.pIntraNxNAvailFlag[]");
    b = b && AllocArray(pMa, &pMb->pChromaPredMode[i], n, "pCtx->sMb.pChromaPredMode[]");
    b = b && AllocArray(pMa, &pMb->pCbp[i], n, "pCtx->sMb.pCbp[]");
    b = b && AllocArray(pMa, &pMb->pSubMbType[i], n, "pCtx->sMb.pSubMbType[]");
    b = b && AllocArray(pMa, &pMb->pSliceIdc[i], n, "pCtx->sMb.pSliceIdc[]");
    b = b && AllocArray(pMa, &pMb->pResidualPredFlag[i], n, "pCtx->sMb.pResidualPredFlag[]");
    b = b && AllocArray(pMa, &pMb->pInterPredictionDoneFlag[i], n, "pCtx->sMb.pInterPredictionDoneFlag[]");
    b = b && AllocArray(pMa, &pMb->pMbCorrectlyDecodedFlag[i], n, "pCtx->sMb.pMbCorrectlyDecodedFlag[]");
    b = b && AllocArray(pMa, &pMb->pMbRefConcealedFlag[i], n, "pCtx->sMb.pMbRefConcealedFlag[]");
    if (b) memset(pMb->pSliceIdc[i], 0xFF, sizeof(int32_t) * n);
  }
  return b;
}

// Points a layer record at the per-macroblock arrays (set 0; the three motion arrays are pointed
// at the picture's own arrays when a picture is decoded).
void BindLayerArrays(TagQuelDecoderContext* pCtx, TagDqLayer* pL) {
  TagMbArrays* pMb = &pCtx->sMb;
  pL->pMbType = pMb->pMbType[0];
  for (int32_t k = 0; k < LIST_A; k++) {
    pL->pMv[k] = pMb->pMv[0][k];
    pL->pRefIndex[k] = pMb->pRefIndex[0][k];
    pL->pMvd[k] = pMb->pMvd[0][k];
  }
  pL->pDirect = pMb->pDirect[0];
  pL->pLumaQp = pMb->pLumaQp[0];
  pL->pChromaQp = pMb->pChromaQp[0];
  pL->pNoSubMbPartSizeLessThan8x8Flag = pMb->pNoSubMbPartSizeLessThan8x8Flag[0];
  pL->pTransformSize8x8Flag = pMb->pTransformSize8x8Flag[0];
  pL->pCbfDc = pMb->pCbfDc[0];
  pL->pNzc = pMb->pNzc[0];
  pL->pNzcRs = pMb->pNzcRs[0];
  pL->pScaledTCoeff = pMb->pScaledTCoeff[0];
  pL->pIntraPredMode = pMb->pIntraPredMode[0];
  pL->pIntra4x4FinalMode = pMb->pIntra4x4FinalMode[0];
  pL->pIntraNxNAvailFlag = pMb->pIntraNxNAvailFlag[0];
  pL->pChromaPredMode = pMb->pChromaPredMode[0];
  pL->pCbp = pMb->pCbp[0];
  pL->pSubMbType = pMb->pSubMbType[0];
  pL->pSliceIdc = pMb->pSliceIdc[0];
  pL->pResidualPredFlag = pMb->pResidualPredFlag[0];
  pL->pInterPredictionDoneFlag = pMb->pInterPredictionDoneFlag[0];
  pL->pMbCorrectlyDecodedFlag = pMb->pMbCorrectlyDecodedFlag[0];
  pL->pMbRefConcealedFlag = pMb->pMbRefConcealedFlag[0];
}

}  // namespace

QuelCommon::QuelStatus InitialDqLayersContext(TagQuelDecoderContext* pCtx, int32_t iWidth, int32_t iHeight) {
  if (!pCtx || !pCtx->pAllocator || iWidth <= 0 || iHeight <= 0) return 1;
  const int32_t iMbW = (iWidth + 15) >> 4, iMbH = (iHeight + 15) >> 4;
  if (iMbW > MAX_MB_SIZE || iMbH > MAX_MB_SIZE || static_cast<int64_t>(iMbW) * iMbH > 36864 * 16) {
    pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
    return 1;
  }
  if (pCtx->bInitialDqLayersMem && pCtx->iMbWidthAllocated == iMbW && pCtx->iMbHeightAllocated == iMbH) return 0;
  UninitialDqLayersContext(pCtx);
  const int32_t n = iMbW * iMbH;
  if (!AllocMbArrays(pCtx, n)) {
    UninitialDqLayersContext(pCtx);
    pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
    return 1;
  }
  for (int32_t i = 0; i < MAX_LAYER_NUM; i++) {
    TagDqLayer* pL = static_cast<TagDqLayer*>(pCtx->pAllocator->QuelMallocz(sizeof(TagDqLayer), "PDqLayer"));
    if (!pL) {
      UninitialDqLayersContext(pCtx);
      pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
      return 1;
    }
    pL->iMbWidth = iMbW;
    pL->iMbHeight = iMbH;
    BindLayerArrays(pCtx, pL);
    pCtx->pDqLayersList[i] = pL;
  }
  if (QuelDeblockingInitState(pCtx, n) != 0) {
    UninitialDqLayersContext(pCtx);
    pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
    return 1;
  }
  pCtx->iMbWidthAllocated = iMbW;
  pCtx->iMbHeightAllocated = iMbH;
  pCtx->bInitialDqLayersMem = true;
  pCtx->pCurrentLayer = pCtx->pDqLayersList[0];
  return 0;
}

void UninitialDqLayersContext(TagQuelDecoderContext* pCtx) {
  if (!pCtx || !pCtx->pAllocator) return;
  for (int32_t i = 0; i < MAX_LAYER_NUM; i++) {
    if (pCtx->pDqLayersList[i]) pCtx->pAllocator->QuelFree(pCtx->pDqLayersList[i], "PDqLayer");
    pCtx->pDqLayersList[i] = nullptr;
  }
  FreeMbArrays(pCtx);
  QuelDeblockingUninitState(pCtx);
  pCtx->pCurrentLayer = nullptr;
  pCtx->bInitialDqLayersMem = false;
  pCtx->iMbWidthAllocated = pCtx->iMbHeightAllocated = 0;
}

void QuelFreeDecoderCoreMemory(TagQuelDecoderContext* pCtx) {
  if (!pCtx || !pCtx->pAllocator) return;
  UninitialDqLayersContext(pCtx);
  UninitFmoList(pCtx->sFmoList, FMO_LIST_SIZE, pCtx->iActiveFmoNum, pCtx->pAllocator);
  pCtx->iActiveFmoNum = 0;
  if (pCtx->pCabacDecEngine) pCtx->pAllocator->QuelFree(pCtx->pCabacDecEngine, "pCtx->pCabacDecEngine");
  pCtx->pCabacDecEngine = nullptr;
}

// ---- access units ----

void GetVclNalTemporalId(TagQuelDecoderContext* pCtx) {
  TagAccessUnits* pAu = pCtx->pAccessUnitList;
  if (pAu->uiListUnitCount == 0) return;
  const uint32_t k = pAu->uiAuFirst < pAu->uiListUnitCount ? pAu->uiAuFirst : 0;
  const TagNalUnit* kpNal = pAu->pUnits[k];
  pCtx->iVclNalFeedback = 1;
  pCtx->iTemporalIdFeedback = kpNal->sNalHeaderExt.uiTemporalId;
  pCtx->iNalRefIdcFeedback = kpNal->sNalHeaderExt.sNalUnitHeader.uiNalRefIdc;
}

int32_t UpdateAccessUnit(TagQuelDecoderContext* pCtx) {
  TagAccessUnits* pAu = pCtx->pAccessUnitList;
  if (pAu->uiAuLast >= pAu->uiListUnitCount) pAu->uiAuLast = pAu->uiListUnitCount - 1;
  pCtx->uiAuTargetDqId = pAu->pUnits[pAu->uiAuLast]->sNalHeaderExt.uiLayerDqId;
  pAu->uiAuUnitCount = pAu->uiAuLast + 1;
  pAu->bAuClosed = true;
  if (pCtx->bParamSetsLost || pCtx->bNewSequence) {
    bool bIdr = false;
    for (uint32_t i = 0; i <= pAu->uiAuLast; i++) {
      const TagNalUnit* kpNal = pAu->pUnits[i];
      if (kpNal->sNalHeaderExt.sNalUnitHeader.eNalUnitType == NAL_UNIT_CODED_SLICE_IDR ||
          kpNal->sNalHeaderExt.bIdrFlag) {
        bIdr = true;
        break;
      }
    }
    if (!bIdr) {
      if (pCtx->pStatistics) pCtx->pStatistics->uiIDRLostNum++;
      if (!pCtx->bParamSetsLost)
        QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING,
                "UpdateAccessUnit():::::Key frame lost.....CAN NOT find IDR from current AU.");
      pCtx->iDecodeState |= DS_REF_LOST;
      if (!ConcealmentOn(pCtx)) {
        pCtx->iDecodeState |= DS_NO_PARAM_SETS;
        return GenerateErrorCode(ERR_LEVEL_AU, ERR_INFO_NO_PARAM_SETS);
      }
    }
  }
  return 0;
}

int32_t CheckIntegrityNalUnitsList(TagQuelDecoderContext* pCtx) {
  // The target layer's units must be contiguous at the end and agree among themselves; lower
  // layers not needed by the target (no inter-layer prediction) are skipped by the decoding loop.
  TagAccessUnits* pAu = pCtx->pAccessUnitList;
  const int32_t iLast = static_cast<int32_t>(pAu->uiAuLast);
  const TagNalUnit* kpLast = pAu->pUnits[iLast];
  int32_t i = iLast - 1;
  while (i >= 0 && pAu->pUnits[i]->sNalHeaderExt.uiLayerDqId == kpLast->sNalHeaderExt.uiLayerDqId) {
    const TagNalUnit* kp = pAu->pUnits[i];
    if (kp->sNalHeaderExt.uiTemporalId != kpLast->sNalHeaderExt.uiTemporalId ||
        kp->sSliceHeader.iFrameNum != kpLast->sSliceHeader.iFrameNum ||
        kp->sSliceHeader.iPicOrderCntLsb != kpLast->sSliceHeader.iPicOrderCntLsb)
      return GenerateErrorCode(ERR_LEVEL_AU, ERR_INFO_INVALID_ACCESS);
    i--;
  }
  for (; i >= 0; i--) {
    if (pAu->pUnits[i]->sNalHeaderExt.uiLayerDqId == kpLast->sNalHeaderExt.uiLayerDqId)
      return GenerateErrorCode(ERR_LEVEL_AU, ERR_INFO_INVALID_ACCESS);
  }
  return 0;
}

int32_t QuelDecodeAccessUnitStart(TagQuelDecoderContext* pCtx) {
  int32_t iRet = UpdateAccessUnit(pCtx);
  pCtx->pAccessUnitList->uiAuFirst = 0;
  if (iRet) return iRet;
  if (!pCtx->sParamSetTables.bPlainAvcOnly) {
    iRet = CheckIntegrityNalUnitsList(pCtx);
    if (iRet) {
      pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
      return iRet;
    }
  }
  return 0;
}

int32_t QuelDecodeInitAccessUnitStart(TagQuelDecoderContext* pCtx, SBufferInfo* pDstInfo) {
  TagAccessUnits* pAu = pCtx->pAccessUnitList;
  TagParamSetTables* pT = &pCtx->sParamSetTables;
  pCtx->bAuComplete = false;
  if (pAu->uiAuLast >= pAu->uiListUnitCount) pAu->uiAuLast = pAu->uiListUnitCount - 1;
  TagSps* pLayerSps[MAX_DQ_LAYER_NUM] = {};
  bool bIdr = false;
  int32_t iHighest = -1;
  const uint8_t kuiLimit = pCtx->pParam ? pCtx->pParam->uiTargetDqLimit : 255;
  for (uint32_t i = pAu->uiAuFirst; i <= pAu->uiAuLast; i++) {
    const TagNalUnit* kpNal = pAu->pUnits[i];
    // Layers above the target take no part in the decoding, nor in its sequence changes.
    if (!ParseOnly(pCtx) && kpNal->sNalHeaderExt.uiLayerDqId > kuiLimit) continue;
    const int32_t d = kpNal->sNalHeaderExt.uiDependencyId;
    pLayerSps[d] = kpNal->sSliceHeader.pSps;
    // An IDR picture decoded in several fragments starts one sequence, with its first fragment.
    bIdr = bIdr || (kpNal->sNalHeaderExt.bIdrFlag && pCtx->iTotalNumMbRec == 0);
    if (d > iHighest) iHighest = d;
  }
  int32_t iActiveHighest = -1;
  for (int32_t d = 0; d < MAX_DQ_LAYER_NUM; d++)
    if (pT->pActiveLayerSps[d]) iActiveHighest = d;
  if (iHighest != iActiveHighest || (iHighest >= 0 && pT->pActiveLayerSps[iHighest] != pLayerSps[iHighest]) || bIdr) {
    for (int32_t d = 0; d < MAX_DQ_LAYER_NUM; d++) pT->pActiveLayerSps[d] = pLayerSps[d];
    if (pCtx->pSharedSequenceNo)
      ++*pCtx->pSharedSequenceNo;
    else
      pCtx->iSequenceNo++;
    pCtx->bNewSequence = true;
  } else {
    for (int32_t d = 0; d < MAX_DQ_LAYER_NUM; d++)
      if (!pT->pActiveLayerSps[d]) pT->pActiveLayerSps[d] = pLayerSps[d];
  }
  int32_t iRet = QuelDecodeAccessUnitStart(pCtx);
  GetVclNalTemporalId(pCtx);
  if (iRet) {
    ForceResetCurrentAccessUnit(pAu);
    if (!ParseOnly(pCtx) && pDstInfo) pDstInfo->iFrameReady = 0;
    if (pCtx->bNewSequence) {
      pCtx->bNewSequence = false;
      if (pCtx->iTotalNumMbRec == 0) memset(pT->pActiveLayerSps, 0, sizeof(pT->pActiveLayerSps));
    }
    return iRet;
  }
  const TagNalUnit* kpFirst = pAu->pUnits[pAu->uiAuFirst];
  pCtx->pSps = kpFirst->sSliceHeader.pSps;
  pCtx->pPps = kpFirst->sSliceHeader.pPps;
  pCtx->pSubsetSps = kpFirst->sSliceHeader.pSubsetSps;
  if (pCtx->pStatistics && pCtx->pSps) {
    pCtx->pStatistics->uiProfile = pCtx->pSps->uiProfileIdc;
    pCtx->pStatistics->uiLevel = pCtx->pSps->uiLevelIdc;
    pCtx->pStatistics->iCurrentActiveSpsId = pCtx->pSps->iSpsId;
    pCtx->pStatistics->iCurrentActivePpsId = pCtx->pPps ? pCtx->pPps->iPpsId : 0;
  }
  return 0;
}

int32_t InitConstructAccessUnit(TagQuelDecoderContext* pCtx, SBufferInfo* pDstInfo) {
  int32_t iRet = QuelDecodeInitAccessUnitStart(pCtx, pDstInfo);
  if (iRet) return iRet;
  if (pCtx->bNewSequence) return AllocPicBuffOnNewSeqBegin(pCtx);
  return 0;
}

int32_t AllocPicBuffOnNewSeqBegin(TagQuelDecoderContext* pCtx) {
  if (!pCtx->pSps) return 1;
  // The pool may be rebuilt: no worker may still be reading or writing its pictures.
  QuelFrameThreadingDrain(pCtx);
  QuelResetRefPic(pCtx);
  if (ParseOnly(pCtx)) {
    return InitialDqLayersContext(pCtx, 16 * pCtx->pSps->iMbWidth, 16 * pCtx->pSps->iMbHeight);
  }
  const int32_t iRet =
      SyncPictureResolutionExt(pCtx, static_cast<int32_t>(pCtx->pSps->iMbWidth), static_cast<int32_t>(pCtx->pSps->iMbHeight));
  if (iRet) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "sync picture resolution ext failed,  the error is %d", iRet);
    pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
  }
  return iRet;
}

void QuelDecodeAccessUnitEnd(TagQuelDecoderContext* pCtx) {
  TagAccessUnits* pAu = pCtx->pAccessUnitList;
  if (pAu->uiAuUnitCount > 0 && pAu->uiAuUnitCount <= pAu->uiListUnitCount) {
    const TagNalUnit* kpLast = pAu->pUnits[pAu->uiAuUnitCount - 1];
    TagLastDecPicInfo* pLast = pCtx->pLastDecodedInfo;
    if (pLast) {
      pLast->sLastNalHdrExt = kpLast->sNalHeaderExt;
      pLast->sLastSliceHeader = kpLast->sSliceHeader;
      pLast->sLastSliceHeaderExt = kpLast->sSliceHeaderExt;
      if (kpLast->sSliceHeader.pSps) pLast->sLastSps = *kpLast->sSliceHeader.pSps;
      if (kpLast->sSliceHeader.pPps) pLast->sLastPps = *kpLast->sSliceHeader.pPps;
      pLast->bLastValid = true;
    }
  }
  ResetCurrentAccessUnit(pCtx);
}

namespace {

// A picture completed earlier in this call still waits in the output record: it goes to the decoder
// object's queue before the next access unit reuses (or clears) the record, with the sequence and
// reference state it was completed in.
void HandOverWaitingPicture(TagQuelDecoderContext* pCtx, uint8_t** ppDst, SBufferInfo* pDstInfo) {
  if (pDstInfo == nullptr || pDstInfo->iFrameReady != 1 || pCtx->pfnHandOverPicture == nullptr) return;
  pCtx->pfnHandOverPicture(pCtx->pHandOverArg, pCtx, ppDst, pDstInfo);
}

}  // namespace

int32_t ConstructAccessUnit(TagQuelDecoderContext* pCtx, uint8_t** ppDst, SBufferInfo* pDstInfo) {
  if (!ParseOnly(pCtx)) HandOverWaitingPicture(pCtx, ppDst, pDstInfo);
  if (!pCtx->pAccessUnitList || pCtx->pAccessUnitList->uiListUnitCount == 0) {
    pCtx->bAuComplete = false;
    return 0;
  }
  if (!ParseOnly(pCtx) && pCtx->pParam) {
    TagAccessUnits* pAu = pCtx->pAccessUnitList;
    if (pAu->uiAuLast >= pAu->uiListUnitCount) pAu->uiAuLast = pAu->uiListUnitCount - 1;
    bool bWithinTarget = false;
    for (uint32_t i = pAu->uiAuFirst; i <= pAu->uiAuLast && !bWithinTarget; i++)
      bWithinTarget = pAu->pUnits[i]->sNalHeaderExt.uiLayerDqId <= pCtx->pParam->uiTargetDqLimit;
    if (!bWithinTarget) {
      // Only units of layers above the target (a caller feeding unit by unit): nothing to decode,
      // and the picture of the target layer is left as it is.
      ForceResetCurrentAccessUnit(pAu);
      pCtx->bAuComplete = false;
      return 0;
    }
  }
  int32_t iRet = QuelDecodeInitAccessUnitStart(pCtx, pDstInfo);
  if (iRet) return iRet;
  if (pCtx->bNewSequence) {
    iRet = AllocPicBuffOnNewSeqBegin(pCtx);
    if (iRet) {
      ForceResetCurrentAccessUnit(pCtx->pAccessUnitList);
      return iRet;
    }
  }
  if (!pCtx->bInitialDqLayersMem && pCtx->pSps) {
    iRet = InitialDqLayersContext(pCtx, 16 * pCtx->pSps->iMbWidth, 16 * pCtx->pSps->iMbHeight);
    if (iRet) {
      ForceResetCurrentAccessUnit(pCtx->pAccessUnitList);
      return iRet;
    }
  }
  if (!pCtx->pCabacDecEngine && !ParseOnly(pCtx)) {
    pCtx->pCabacDecEngine = static_cast<SQuelCabacDecEngine*>(
        pCtx->pAllocator->QuelMallocz(sizeof(SQuelCabacDecEngine), "pCtx->pCabacDecEngine"));
    if (!pCtx->pCabacDecEngine) {
      pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
      ForceResetCurrentAccessUnit(pCtx->pAccessUnitList);
      return ERR_INFO_OUT_OF_MEMORY;
    }
  }
  iRet = DecodeCurrentAccessUnit(pCtx, ppDst, pDstInfo);
  QuelDecodeAccessUnitEnd(pCtx);
  if (iRet) QuelLog(LogCtx(pCtx), LOG_LEVEL_DEBUG, "returned error from decoding:[0x%x]", iRet);
  return iRet;
}

namespace {

// Parse-only output of one access unit: queued parameter sets in stream order, the stored sets
// of an IDR access unit, then the re-emitted slices of the target layer.
int32_t ParseOnlyEmit(TagQuelDecoderContext* pCtx, uint32_t uiFirst, uint32_t uiLast, uint8_t uiTargetDqId) {
  TagAccessUnits* pAu = pCtx->pAccessUnitList;
  SParserBsInfo* pInfo = pCtx->pParserBsInfo;
  if (!pInfo || !pCtx->pParserDst) return ERR_INFO_INVALID_ACCESS;
  int64_t iPos = 0;
  for (int32_t k = 0; k < pInfo->iNalCount; k++) iPos += pCtx->pParserNalLen[k];
  auto Append = [&](const uint8_t* kpData, int32_t iLen) -> bool {
    if (iLen <= 0) return true;
    if (pInfo->iNalCount >= pCtx->iUnitCapacity) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_INFO,
              "DecodeFrameConstruction(): current NAL num (%d) exceeds permitted num (%d). Will expand",
              pInfo->iNalCount, pCtx->iUnitCapacity);
      if (ExpandBsLenBuffer(pCtx, pInfo->iNalCount + 2) != 0) return false;
      pInfo->pNalLenInByte = pCtx->pParserNalLen;
    }
    if (iPos + iLen > MAX_ACCESS_UNIT_CAPACITY) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR,
              "DecodeFrameConstruction(): composed output size (%ld) exceeds (%d). Failed to parse. current data pos "
              "%d out of %d:, previously accumulated num: %d, total num: %d, previously accumulated len: %d, current "
              "len: %d, current buf pos: %p, header buf pos: %p \n",
              static_cast<long>(iPos + iLen), MAX_ACCESS_UNIT_CAPACITY, 0, 0, pInfo->iNalCount, pInfo->iNalCount,
              static_cast<int32_t>(iPos), iLen, static_cast<const void*>(kpData),
              static_cast<const void*>(pCtx->pParserDst));
      pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
      return false;
    }
    memcpy(pCtx->pParserDst + iPos, kpData, iLen);
    pCtx->pParserNalLen[pInfo->iNalCount++] = iLen;
    iPos += iLen;
    return true;
  };
  bool bEmittedPs = false;
  const bool bIdr = pAu->pUnits[uiFirst]->sNalHeaderExt.bIdrFlag;
  for (uint32_t i = uiFirst; i <= uiLast; i++) {
    const TagNalUnit* kpNal = pAu->pUnits[i];
    // Parameter sets that arrived before this unit.
    int32_t iDone = 0;
    while (iDone < pCtx->iPsQueueCount && pCtx->uiPsQueueTag[iDone] <= kpNal->uiUnitOrdinal) {
      if (!Append(pCtx->sPsQueue[iDone].pBsBuf, pCtx->sPsQueue[iDone].iBsLen)) return ERR_INFO_OUT_OF_MEMORY;
      bEmittedPs = true;
      iDone++;
    }
    if (iDone > 0) {
      memmove(&pCtx->sPsQueue[0], &pCtx->sPsQueue[iDone], sizeof(pCtx->sPsQueue[0]) * (pCtx->iPsQueueCount - iDone));
      memmove(&pCtx->uiPsQueueTag[0], &pCtx->uiPsQueueTag[iDone], sizeof(uint32_t) * (pCtx->iPsQueueCount - iDone));
      pCtx->iPsQueueCount -= iDone;
    }
    if (kpNal->sNalHeaderExt.uiLayerDqId != uiTargetDqId) continue;
    if (bIdr && !bEmittedPs && kpNal->sSliceHeader.pSps) {
      // An IDR access unit carries its parameter sets.
      TagParamSetTables* pT = &pCtx->sParamSetTables;
      const bool bExt = kpNal->sNalHeaderExt.sNalUnitHeader.eNalUnitType == NAL_UNIT_CODED_SLICE_EXT;
      const TagParamSetBsInfo* kpSps =
          bExt ? &pT->sSubsetSpsBsInfo[kpNal->sSliceHeader.iSpsId] : &pT->sSpsBsInfo[kpNal->sSliceHeader.iSpsId];
      const TagParamSetBsInfo* kpPps = &pT->sPpsBsInfo[kpNal->sSliceHeader.iPpsId];
      if (kpSps->iBsLen + kpPps->iBsLen > MAX_ACCESS_UNIT_CAPACITY - 1) {
        QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "DecodeFrameConstruction(): sps pps size: (%d %d) too large. Failed to parse. \n",
                kpSps->iBsLen, kpPps->iBsLen);
        pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
        return ERR_INFO_OUT_OF_MEMORY;
      }
      if (!Append(kpSps->pBsBuf, kpSps->iBsLen) || !Append(kpPps->pBsBuf, kpPps->iBsLen)) return ERR_INFO_OUT_OF_MEMORY;
      bEmittedPs = true;
    }
    if (!kpNal->pNalPos || kpNal->iNalLength <= 0) continue;
    if (!Append(kpNal->pNalPos, kpNal->iNalLength)) return ERR_INFO_OUT_OF_MEMORY;
  }
  return 0;
}

// Prepares the layer record for one slice of the picture being decoded.
void SetupLayerForSlice(TagQuelDecoderContext* pCtx, TagDqLayer* pL, TagNalUnit* pNal, SPicture* pPic) {
  pL->sLayerInfo.sSliceHeader = pNal->sSliceHeader;
  pL->sLayerInfo.sSliceHeaderExt = pNal->sSliceHeaderExt;
  pL->sLayerInfo.eSliceType = pNal->sSliceHeader.eSliceType;
  pL->sLayerInfo.bEntropyCodingModeFlag = pNal->sSliceHeader.pPps->bEntropyCodingModeFlag;
  pL->sLayerInfo.iLastMbQp = pNal->sSliceHeader.iSliceQp;
  pL->sLayerInfo.iMbSkipRun = -1;
  pL->sLayerInfo.iTotalMbInCurSlice = 0;
  pL->sLayerInfo.uiScanIdxStart = pNal->sSliceHeaderExt.uiScanIdxStart;
  pL->sLayerInfo.uiScanIdxEnd = pNal->sSliceHeaderExt.uiScanIdxEnd;
  pL->sLayerInfo.bAdaptiveBaseModeFlag = pNal->sSliceHeaderExt.bAdaptiveBaseModeFlag;
  pL->sLayerInfo.bDefaultBaseModeFlag = pNal->sSliceHeaderExt.bDefaultBaseModeFlag;
  pL->sLayerInfo.bAdaptiveMotionPredFlag = pNal->sSliceHeaderExt.bAdaptiveMotionPredFlag;
  pL->sLayerInfo.bDefaultMotionPredFlag = pNal->sSliceHeaderExt.bDefaultMotionPredFlag;
  pL->sLayerInfo.bAdaptiveResidualPredFlag = pNal->sSliceHeaderExt.bAdaptiveResidualPredFlag;
  pL->sLayerInfo.bDefaultResidualPredFlag = pNal->sSliceHeaderExt.bDefaultResidualPredFlag;
  pL->sLayerInfo.iSliceIdc = (pNal->sSliceHeader.iFirstMbInSlice << 7) + pNal->sNalHeaderExt.uiLayerDqId;
  pL->sNalHeaderExt = pNal->sNalHeaderExt;
  pL->pBitStringAux = &pNal->sSliceBitsRead;
  pL->iMbWidth = pNal->sSliceHeader.iMbWidth;
  pL->iMbHeight = pNal->sSliceHeader.iMbHeight;
  pL->iMbX = pNal->sSliceHeader.iFirstMbInSlice % pL->iMbWidth;
  pL->iMbY = pNal->sSliceHeader.iFirstMbInSlice / pL->iMbWidth;
  pL->iMbXyIndex = pNal->sSliceHeader.iFirstMbInSlice;
  pL->uiLayerDqId = pNal->sNalHeaderExt.uiLayerDqId;
  pL->uiDependencyId = pNal->sNalHeaderExt.uiDependencyId;
  pL->uiQualityId = pNal->sNalHeaderExt.uiQualityId;
  pL->uiRefLayerDqId = pNal->sSliceHeaderExt.uiRefLayerDqId;
  pL->bStoreRefBasePicFlag = pNal->sSliceHeaderExt.bStoreRefBasePicFlag;
  pL->bUseRefBasePicFlag = pNal->sNalHeaderExt.bUseRefBasePicFlag;
  pL->bTCoeffLevelPredFlag = pNal->sSliceHeaderExt.bTCoeffLevelPredFlag;
  pL->pSps = pNal->sSliceHeader.pSps;
  pL->pPps = pNal->sSliceHeader.pPps;
  pL->pSubsetSps = pNal->sSliceHeader.pSubsetSps;
  pL->iSliceAlphaC0Offset = pNal->sSliceHeader.iSliceAlphaC0Offset;
  pL->iSliceBetaOffset = pNal->sSliceHeader.iSliceBetaOffset;
  pL->uiDisableDeblockingFilterIdc = pNal->sSliceHeader.uiDisableDeblockingFilterIdc;
  pL->bRefListIncomplete = false;
  pL->pDec = pPic;
  BindLayerArrays(pCtx, pL);
  if (pPic && pPic->pMbType) {
    pL->pMbType = pPic->pMbType;
    for (int32_t k = 0; k < LIST_A; k++) {
      pL->pMv[k] = pPic->pMv[k];
      pL->pRefIndex[k] = pPic->pRefIndex[k];
    }
  }
  pCtx->eSliceType = pNal->sSliceHeader.eSliceType;
}

// Finishes the picture in progress: records it, marks it as a reference, extends its borders and
// advances the picture-order-count state.
void FinishPicture(TagQuelDecoderContext* pCtx, const TagNalUnit* kpFirst, bool bExtend = true) {
  SPicture* pPic = pCtx->pCurPicture;
  TagLastDecPicInfo* pLast = pCtx->pLastDecodedInfo;
  if (!pPic) return;
  const bool bRef = kpFirst->sNalHeaderExt.sNalUnitHeader.uiNalRefIdc != 0;
  if (pLast) pLast->pPreviousDecodedPictureInDpb = pPic;
  pCtx->pPreviousDecodedPictureInDpb = pPic;
  pCtx->bLastHasMmco5 = false;
  if (bRef) {
    const int32_t iRet = QuelMarkAsRef(pCtx, pPic);
    // A full list and a repeated frame_num (the older entry replaced) are both damage to the stream.
    if (iRet == ERR_INFO_REF_LIST_FULL || iRet == ERR_INFO_DUPLICATE_FRAME_NUM) pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
    // A picture decoded by a worker has its borders extended there, row by row.
    if (bExtend && !ParseOnly(pCtx) && pPic->pData[0]) {
      QuelCommon::ExpandReferencingPicture(pPic->pData, pPic->iWidth, pPic->iHeight, pPic->iStrides,
                               pCtx->sExpandPicFunc.pfnExpandLumaPicture, pCtx->sExpandPicFunc.pfnExpandChromaPicture);
    }
  }
  if (pLast && kpFirst->sSliceHeader.pSps) {
    const TagPocSps kSps = MakePocSps(kpFirst->sSliceHeader.pSps);
    const TagPocSlice kSlice = MakePocSlice(kpFirst);
    TagPocResult sRes;
    if (QuelComputePoc(kSps, kSlice, pLast->sPocState, &sRes) == 0) {
      QuelPocUpdateAfterPicture(kSps, kSlice, &sRes, &pLast->sPocState);
    }
    pLast->iPrevPicOrderCntMsb = pLast->sPocState.iPrevPocMsb;
    pLast->iPrevPicOrderCntLsb = pLast->sPocState.iPrevPocLsb;
    if (bRef) pLast->iPrevFrameNum = kpFirst->sSliceHeader.iFrameNum;
    if (kpFirst->sSliceHeader.sRefMarking.bMmco5) {
      pLast->iPrevFrameNum = 0;
      pLast->bLastHasMmco5 = true;
    }
  }
  pCtx->iFrameNumFeedback = kpFirst->sSliceHeader.iFrameNum;
  pCtx->bLastPicComplete = pCtx->pSps != nullptr && pCtx->iTotalNumMbRec == static_cast<int32_t>(pCtx->pSps->uiTotalMbCount);
  pCtx->pCurPicture = nullptr;
  pCtx->iTotalNumMbRec = 0;
}

// A new layer size takes effect for the next picture.
void ResizeLayersForNextPicture(TagQuelDecoderContext* pCtx) {
  if (pCtx->iTotalNumMbRec == 0 && pCtx->pCurPicture == nullptr && pCtx->pSps && pCtx->pSps->uiTotalMbCount > 0) {
    const bool kResized = pCtx->iMbWidthAllocated != static_cast<int32_t>(pCtx->pSps->iMbWidth) ||
                          pCtx->iMbHeightAllocated != static_cast<int32_t>(pCtx->pSps->iMbHeight);
    // The failure is the call's: reported as memory now, not as damage when the next picture starts.
    if (kResized && !InitialDqLayersContext(pCtx, 16 * pCtx->pSps->iMbWidth, 16 * pCtx->pSps->iMbHeight).Ok())
      pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
  }
}

// Frame threading: the assembled picture goes to a worker. Its output record and statistics are made
// first (the worker reports its own errors through the picture when it is handed out), then it is
// marked, so that the next picture's lists can be built while it is decoded. With bDropOnError a
// failed output decision drops the picture instead (it is neither decoded nor marked).
int32_t SubmitThreadedPicture(TagQuelDecoderContext* pCtx, const TagNalUnit* kpFirst, uint8_t** ppDst,
                              SBufferInfo* pDstInfo, bool bDropOnError) {
  pCtx->iTotalNumMbRec = static_cast<int32_t>(pCtx->pSps->uiTotalMbCount);
  const bool kFrozenBefore = pCtx->bOutputFrozen;
  const bool kCleanIdr = pCtx->pCurPicture != nullptr && pCtx->pCurPicture->bIdrFlag && pCtx->iDecodeState == 0;
  const int32_t iRet = DecodeFrameConstruction(pCtx, ppDst, pDstInfo);
  QuelFrameJobSetOutputState(pCtx, kFrozenBefore, pCtx->bOutputFrozen, kCleanIdr);
  if (pCtx->pCurPicture != nullptr) pCtx->pCurPicture->iThreadFrontState |= pCtx->iDecodeState;
  if (iRet != 0 && bDropOnError) {
    QuelFrameJobDiscard(pCtx);
    pCtx->pCurPicture = nullptr;
    pCtx->iTotalNumMbRec = 0;
    return iRet;
  }
  if (QuelFrameJobSubmit(pCtx) != 0) {
    pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
    if (pDstInfo) pDstInfo->iFrameReady = 0;
    pCtx->pCurPicture = nullptr;
    pCtx->iTotalNumMbRec = 0;
    return ERR_INFO_OUT_OF_MEMORY;
  }
  FinishPicture(pCtx, kpFirst, false);
  ResizeLayersForNextPicture(pCtx);
  return iRet;
}

}  // namespace

void QuelSetupLayerForSlice(TagQuelDecoderContext* pCtx, TagDqLayer* pL, TagNalUnit* pNal, SPicture* pPic) {
  SetupLayerForSlice(pCtx, pL, pNal, pPic);
}

int32_t DecodeFrameConstruction(TagQuelDecoderContext* pCtx, uint8_t** ppDst, SBufferInfo* pDstInfo) {
  TagDqLayer* pL = pCtx->pCurrentLayer;
  const TagSps* kpSps = pCtx->pSps;
  if (!kpSps) return ERR_INFO_INVALID_ACCESS;
  if (pCtx->bNewSequence || (pCtx->pCurPicture && pCtx->pCurPicture->bStartsSequence)) {
    pCtx->iCropLeft = static_cast<int32_t>(kpSps->uiFrameCropLeftOffset);
    pCtx->iCropRight = static_cast<int32_t>(kpSps->uiFrameCropRightOffset);
    pCtx->iCropTop = static_cast<int32_t>(kpSps->uiFrameCropTopOffset);
    pCtx->iCropBottom = static_cast<int32_t>(kpSps->uiFrameCropBottomOffset);
    pCtx->bFrameCropping = kpSps->bFrameCroppingFlag;
    pCtx->bParamSetsLost = false;
    if (ParseOnly(pCtx) || pCtx->iTotalNumMbRec == static_cast<int32_t>(kpSps->uiTotalMbCount)) {
      pCtx->bReportNextError = true;
      QuelLog(LogCtx(pCtx), LOG_LEVEL_INFO,
              "DecodeFrameConstruction(): will output first frame of new sequence, %d x %d, crop_left:%d, "
              "crop_right:%d, crop_top:%d, crop_bottom:%d, ignored error packet:%d.",
              16 * kpSps->iMbWidth, 16 * kpSps->iMbHeight, pCtx->iCropLeft, pCtx->iCropRight, pCtx->iCropTop,
              pCtx->iCropBottom, pCtx->iIgnoredErrorCount);
      pCtx->iIgnoredErrorCount = 0;
    }
  }
  const int32_t iWidth = CropWidth(kpSps);
  const int32_t iHeight = CropHeight(kpSps);

  if (ParseOnly(pCtx)) {
    SParserBsInfo* pInfo = pCtx->pParserBsInfo;
    if (pCtx->iDecodeState != 0) {
      if (pInfo) {
        pInfo->iNalCount = 0;
        pInfo->iSpsWidth = pInfo->iSpsHeight = 0;
      }
      return ERR_INFO_PARSEONLY_ERROR;
    }
    if (pInfo) {
      pInfo->iSpsWidth = iWidth;
      pInfo->iSpsHeight = iHeight;
      pInfo->uiOutputTimeStamp = pCtx->pAccessUnitList->uiAuUnitCount > 0
                                     ? pCtx->pAccessUnitList->pUnits[0]->uiTimeStamp
                                     : pCtx->uiInputTimeStamp;
    }
    pCtx->bFrameFinish = true;
    return 0;
  }

  SPicture* pPic = pCtx->pCurPicture;
  if (!pPic || !pL) return ERR_INFO_INVALID_ACCESS;
  const int32_t iTotal = static_cast<int32_t>(kpSps->uiTotalMbCount);
  if (pCtx->iTotalNumMbRec != iTotal) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_DEBUG,
            "DecodeFrameConstruction(): iTotalNumMbRec:%d, total_num_mb_sps:%d, cur_layer_mb_width:%d, "
            "cur_layer_mb_height:%d ",
            pCtx->iTotalNumMbRec, iTotal, pL->iMbWidth, pL->iMbHeight);
    if (pCtx->bDecodeNow) {
      // The picture is given up short of macroblocks: that is damage, not a quiet drop.
      pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
      return ERR_INFO_MB_RECON_INCOMPLETE;
    }
  } else if (pPic->bIdrFlag && pCtx->iDecodeState == 0) {
    pCtx->bOutputFrozen = false;
    pPic->bComplete = true;
  }
  if (!pDstInfo) return 0;
  pDstInfo->uiOutputTimeStamp = pPic->uiTimeStamp;
  const int32_t iLumaOff = 2 * pCtx->iCropLeft + 2 * pCtx->iCropTop * pPic->iStrides[0];
  const int32_t iChromaOff = pCtx->iCropLeft + pCtx->iCropTop * pPic->iStrides[1];
  if (pPic->pData[0]) {
    pDstInfo->pPlanes[0] = pPic->pData[0] + iLumaOff;
    pDstInfo->pPlanes[1] = pPic->pData[1] + iChromaOff;
    pDstInfo->pPlanes[2] = pPic->pData[2] + iChromaOff;
  }
  if (ppDst) {
    ppDst[0] = pDstInfo->pPlanes[0];
    ppDst[1] = pDstInfo->pPlanes[1];
    ppDst[2] = pDstInfo->pPlanes[2];
  }
  pDstInfo->sPlaneLayout.iFormat = videoFormatPlanarI420;
  pDstInfo->sPlaneLayout.iWidth = iWidth;
  pDstInfo->sPlaneLayout.iHeight = iHeight;
  pDstInfo->sPlaneLayout.iStride[0] = pPic->iStrides[0];
  pDstInfo->sPlaneLayout.iStride[1] = pPic->iStrides[1];
  const bool bWhole = pCtx->iTotalNumMbRec == iTotal;
  // Without concealment only a whole picture predicted from complete pictures is handed out.
  if (pCtx->pParam->eErrorConMethod == 0 && (!bWhole || !pPic->bComplete)) {
    if (!bWhole) pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
    pDstInfo->iFrameReady = 0;
    return ERR_INFO_MB_RECON_INCOMPLETE;
  }
  if (!bWhole) {
    pDstInfo->iFrameReady = 0;
    return ERR_INFO_MB_RECON_INCOMPLETE;
  }
  // Methods 5 and 7: a new picture size reached with errors freezes the output until a complete IDR.
  const int32_t kMethod = pCtx->pParam->eErrorConMethod;
  const bool kSizeChanged = pCtx->iLastImgWidthInPixel > 0 &&
                            (pCtx->iLastImgWidthInPixel != iWidth || pCtx->iLastImgHeightInPixel != iHeight);
  if ((kMethod == ERROR_CON_SLICE_COPY_CROSS_IDR_FREEZE_RES_CHANGE ||
       kMethod == ERROR_CON_SLICE_MV_COPY_CROSS_IDR_FREEZE_RES_CHANGE) &&
      kSizeChanged && (pCtx->iDecodeState != 0 || !pPic->bComplete))
    pCtx->bOutputFrozen = true;
  pDstInfo->iFrameReady = pCtx->bOutputFrozen ? 0 : 1;
  if (pCtx->bOutputFrozen && pPic->bStartsSequence)
    QuelLog(LogCtx(pCtx), LOG_LEVEL_INFO,
            "DecodeFrameConstruction():New sequence detected, but freezed, correct MBs (%d) out of whole MBs (%d).",
            pCtx->iTotalNumMbRec, iTotal);
  pCtx->iLastImgWidthInPixel = iWidth;
  pCtx->iLastImgHeightInPixel = iHeight;
  // The picture's concealment counts feed the statistics of the decoding call.
  pCtx->iMbEcedNum = pPic->iMbEcedNum;
  pCtx->iMbEcedPropNum = pPic->iMbEcedPropNum;
  pCtx->iMbNum = pPic->iMbNum;
  // Size and luma-QP statistics: with concealment on for every output decision (frozen pictures are
  // counted as such), without it for the pictures handed out.
  const bool kConceal = ConcealmentOn(pCtx);
  if (kConceal || pDstInfo->iFrameReady == 1) {
    SDecoderStatistics* pStats = pCtx->pStatistics;
    if (pStats && (pStats->uiWidth != static_cast<uint32_t>(iWidth) || pStats->uiHeight != static_cast<uint32_t>(iHeight))) {
      ++pStats->uiResolutionChangeTimes;
      pStats->uiWidth = static_cast<uint32_t>(iWidth);
      pStats->uiHeight = static_cast<uint32_t>(iHeight);
    }
    UpdateDecStat(pCtx, pDstInfo->iFrameReady == 1);
  }
  return 0;
}

namespace {

void PicSliceStartsClear(TagQuelDecoderContext* pCtx) {
  if (pCtx->bPicSliceStartsUsed) memset(pCtx->uiPicSliceStarts, 0, sizeof(pCtx->uiPicSliceStarts));
  pCtx->bPicSliceStartsUsed = false;
}

void PicSliceStartsAdd(TagQuelDecoderContext* pCtx, int32_t iFirstMb) {
  if (iFirstMb < 0 || iFirstMb >= MAX_MB_SIZE) return;
  pCtx->uiPicSliceStarts[iFirstMb >> 3] |= static_cast<uint8_t>(1u << (iFirstMb & 7));
  pCtx->bPicSliceStartsUsed = true;
}

bool PicSliceStartsHas(const TagQuelDecoderContext* kpCtx, int32_t iFirstMb) {
  if (iFirstMb < 0 || iFirstMb >= MAX_MB_SIZE) return false;
  return (kpCtx->uiPicSliceStarts[iFirstMb >> 3] >> (iFirstMb & 7)) & 1;
}

// True when kpCur belongs to the last picture begun (the extended boundary rule, the same parameter
// sets, and no repeat of one of its slices' first macroblocks).
bool ContinuesLastPicture(const TagQuelDecoderContext* kpCtx, const TagNalUnit* kpCur) {
  const TagLastDecPicInfo* kpLast = kpCtx->pLastDecodedInfo;
  if (kpLast == nullptr || !kpLast->bLastValid) return false;
  return !(CheckAccessUnitBoundaryExt(&kpLast->sLastNalHdrExt, &kpCur->sNalHeaderExt, &kpLast->sLastSliceHeader,
                                      &kpCur->sSliceHeader) ||
           (kpCur->sSliceHeader.pSps && memcmp(&kpLast->sLastSps, kpCur->sSliceHeader.pSps, sizeof(TagSps)) != 0) ||
           (kpCur->sSliceHeader.pPps && memcmp(&kpLast->sLastPps, kpCur->sSliceHeader.pPps, sizeof(TagPps)) != 0) ||
           (kpCur->sNalHeaderExt.uiLayerDqId == kpLast->sLastNalHdrExt.uiLayerDqId &&
            PicSliceStartsHas(kpCtx, kpCur->sSliceHeader.iFirstMbInSlice)));
}

}  // namespace

int32_t DecodeCurrentAccessUnit(TagQuelDecoderContext* pCtx, uint8_t** ppDst, SBufferInfo* pDstInfo) {
  TagAccessUnits* pAu = pCtx->pAccessUnitList;
  const uint8_t uiLimit = pCtx->pParam ? pCtx->pParam->uiTargetDqLimit : 255;
  const uint8_t uiTarget = pCtx->uiAuTargetDqId < uiLimit ? pCtx->uiAuTargetDqId : uiLimit;
  const uint32_t uiFirst = pAu->uiAuFirst, uiLast = pAu->uiAuLast;
  if (uiLast >= pAu->uiListUnitCount) return ERR_INFO_INVALID_ACCESS;
  TagNalUnit* pFirst = pAu->pUnits[uiFirst];

  if (ParseOnly(pCtx)) {
    // The units of one layer are re-emitted: the highest layer not above the target that decodes
    // on its own as a single-layer stream (the base layer, or a layer without inter-layer
    // prediction).
    uint8_t uiEmit = 0;
    for (uint32_t i = uiFirst; i <= uiLast; i++) {
      const TagNalUnitHeaderExt* kpHdr = &pAu->pUnits[i]->sNalHeaderExt;
      const uint8_t d = kpHdr->uiLayerDqId;
      if (d <= uiTarget && d >= uiEmit && (d == 0 || kpHdr->bNoInterLayerPredFlag)) uiEmit = d;
    }
    int32_t iRet = DecodeFrameConstruction(pCtx, ppDst, pDstInfo);
    if (iRet == 0) iRet = ParseOnlyEmit(pCtx, uiFirst, uiLast, uiEmit);
    return iRet;
  }

  if (!pCtx->pSps || !pCtx->pPicBuff) {
    pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
    return ERR_INFO_OUT_OF_MEMORY;
  }
  // Worker threads decode single-layer pictures; anything else is decoded here once they are idle.
  const bool kThreaded = QuelFrameThreadingUsable(pCtx) && uiTarget == 0;
  if (pCtx->pFrameThreading && !kThreaded) {
    if (QuelFrameJobPending(pCtx)) {
      QuelFrameJobDiscard(pCtx);
      pCtx->pCurPicture = nullptr;
      pCtx->iTotalNumMbRec = 0;
    }
    QuelFrameThreadingDrain(pCtx);
  }
  if (!pCtx->pCurPicture && !kThreaded && pCtx->bLastPicComplete && ContinuesLastPicture(pCtx, pFirst)) {
    // More slices of a picture already complete and handed on: they start at macroblocks it decoded,
    // so they are dropped as its worker drops them with frame threads.
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "DecodeCurrentAccessUnit(): slice at MB %d of a complete picture dropped.",
            pFirst->sSliceHeader.iFirstMbInSlice);
    pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
    if (pDstInfo) pDstInfo->iFrameReady = 0;
    return GenerateErrorCode(ERR_LEVEL_SLICE_DATA, ERR_INFO_INVALID_ACCESS);
  }
  if (!pCtx->pCurPicture) {
    PicSliceStartsClear(pCtx);
    pCtx->bLastPicComplete = false;
    SPicture* pPic = PrefetchPic(pCtx->pPicBuff);
    SPicture* pPrevDecoded = pCtx->pLastDecodedInfo ? pCtx->pLastDecodedInfo->pPreviousDecodedPictureInDpb : nullptr;
    if (pPic && pPic == pPrevDecoded && ConcealmentOn(pCtx)) {
      // Concealment reads the previous picture: decode into another one when the pool has it.
      ++pPic->iUseCount;
      SPicture* pOther = PrefetchPic(pCtx->pPicBuff);
      --pPic->iUseCount;
      if (pOther) pPic = pOther;
    }
    if (!pPic) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "DecodeCurrentAccessUnit()::::::PrefetchPic ERROR, pSps->iNumRefFrames:%d.",
              pCtx->pSps->iNumRefFrames);
      pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
      return ERR_INFO_OUT_OF_MEMORY;
    }
    QuelPicRowEventsSetState(pPic, 0);
    pPic->bWithheldAfterFailure = false;
    pPic->iThreadFrontState = 0;
    if (kThreaded && QuelFrameJobBegin(pCtx, pPic, pFirst->sNalHeaderExt.sNalUnitHeader.uiNalRefIdc != 0) != 0) {
      pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
      return ERR_INFO_OUT_OF_MEMORY;
    }
    pCtx->pCurPicture = pPic;
    pPic->bStartsSequence = pCtx->bNewSequence;
    pPic->uiTimeStamp = pFirst->uiTimeStamp;
    // Pictures get strictly increasing numbers even when one call finishes several of them (or a
    // call without data finishes the last one), so that decoding order is never ambiguous.
    pPic->uiDecodeOrder = static_cast<int32_t>(pCtx->uiDecodeOrder - pCtx->uiLastPicDecodeOrder) > 0
                              ? pCtx->uiDecodeOrder
                              : pCtx->uiLastPicDecodeOrder + 1;
    if (pPic->uiDecodeOrder == 0) pPic->uiDecodeOrder = 1;
    pCtx->uiLastPicDecodeOrder = pPic->uiDecodeOrder;
    pPic->bIdrFlag = pFirst->sNalHeaderExt.bIdrFlag;
    pPic->bComplete = true;
    pPic->iFrameNum = pFirst->sSliceHeader.iFrameNum;
    pPic->eSliceType = pFirst->sSliceHeader.eSliceType;
    pPic->iTemporalId = static_cast<int8_t>(pFirst->sNalHeaderExt.uiTemporalId);
    pPic->iSpatialId = static_cast<int8_t>(pFirst->sNalHeaderExt.uiDependencyId);
    pPic->iQualityId = static_cast<int8_t>(pFirst->sNalHeaderExt.uiQualityId);
    // 8.2.1: the picture order count from the state left by the previous picture.
    if (pCtx->pLastDecodedInfo) {
      TagPocResult sRes = {};
      const TagPocSps kPocSps = MakePocSps(pFirst->sSliceHeader.pSps);
      const TagPocSlice kPocSlice = MakePocSlice(pFirst);
      if (QuelComputePoc(kPocSps, kPocSlice, pCtx->pLastDecodedInfo->sPocState, &sRes) == 0) pPic->iPoc = sRes.iPoc;
    }
    if (pCtx->iTotalNumMbRec == 0 && pCtx->bInitialDqLayersMem) {
      const int32_t n = static_cast<int32_t>(pCtx->pSps->uiTotalMbCount);
      memset(pCtx->sMb.pSliceIdc[0], 0xFF, sizeof(int32_t) * n);
      memset(pCtx->sMb.pMbCorrectlyDecodedFlag[0], 0, n);
      memset(pCtx->sMb.pMbRefConcealedFlag[0], 0, n);
      if (pPic->pMbCorrectlyDecodedFlag) memset(pPic->pMbCorrectlyDecodedFlag, 0, n);
      memset(pPic->pRefSnapshot, 0, sizeof(pPic->pRefSnapshot));
      pCtx->iMbEcedNum = pCtx->iMbEcedPropNum = 0;
      pCtx->iMbNum = n;
      pPic->iMbEcedNum = pPic->iMbEcedPropNum = 0;
      pPic->iMbNum = n;
    }
  }
  SPicture* pPic = pCtx->pCurPicture;
  for (uint32_t i = uiFirst; i <= uiLast; i++) pAu->pUnits[i]->sSliceHeader.iPoc = pPic->iPoc;
  bool bStopped = false;
  bool bRefsComplete = true;
  bool bFirstSliceOfPicture = pCtx->iTotalNumMbRec == 0;
  for (uint32_t i = uiFirst; i <= uiLast && !bStopped; i++) {
    TagNalUnit* pNal = pAu->pUnits[i];
    if (pNal->sNalHeaderExt.uiLayerDqId > uiTarget) continue;
    TagDqLayer* pL = pCtx->pDqLayersList[pNal->sNalHeaderExt.uiDependencyId];
    if (!pL) break;
    pCtx->pCurrentLayer = pL;
    const bool bTargetLayer = pNal->sNalHeaderExt.uiLayerDqId == uiTarget;
    SetupLayerForSlice(pCtx, pL, pNal, pPic);
    TagSliceHeaders* pSh = &pL->sLayerInfo.sSliceHeader;
    if (pSh->iMbCount != pCtx->iMbWidthAllocated * pCtx->iMbHeightAllocated) {
      pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
      bStopped = true;
      break;
    }
    const int32_t iFmoRet =
        FmoParamUpdate(&pCtx->sFmoList[pSh->iPpsId], pSh->pSps, pSh->pPps, &pCtx->iActiveFmoNum, pCtx->pAllocator);
    if (iFmoRet != 0) {
      if (iFmoRet == ERR_FMO_ALLOC && pSh->pPps->uiSliceGroupMapType < 2) {
        QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "DecodeCurrentAccessUnit(), Fmo param alloc failed");
        pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
      } else {
        QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "DecodeCurrentAccessUnit(), FmoParamUpdate failed, eSliceType: %d.",
                pSh->eSliceType);
        pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
      }
      bStopped = true;
      break;
    }
    if (bFirstSliceOfPicture && bTargetLayer && !pSh->bIdrFlag && pCtx->pLastDecodedInfo) {
      const int32_t iMaxFrameNum = 1 << pSh->pSps->uiLog2MaxFrameNum;
      const int32_t iPrev = pCtx->bNewSequence ? 0 : pCtx->pLastDecodedInfo->iPrevFrameNum;
      if (!pSh->pSps->bGapsInFrameNumValueAllowedFlag) {
        if (iPrev >= 0 && iPrev != pSh->iFrameNum && (iPrev + 1) % iMaxFrameNum != pSh->iFrameNum) {
          QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING,
                  "referencing pictures lost due frame gaps exist, prev_frame_num: %d, curr_frame_num: %d", iPrev,
                  pSh->iFrameNum);
          pCtx->iDecodeState |= DS_REF_LOST;
          if (!ConcealmentOn(pCtx)) {
            pCtx->bParamSetsLost = true;
            bStopped = true;
            break;
          }
        }
      } else {
        // Inferred frames may borrow samples of the newest reference, which a worker may be decoding.
        if (pCtx->pFrameThreading && iPrev >= 0 && iPrev != pSh->iFrameNum && (iPrev + 1) % iMaxFrameNum != pSh->iFrameNum)
          QuelFrameThreadingDrain(pCtx);
        QuelFillFrameNumGap(pCtx);
      }
    }
    bFirstSliceOfPicture = false;
    if (bTargetLayer) PicSliceStartsAdd(pCtx, pSh->iFirstMbInSlice);
    if (pSh->eSliceType == P_SLICE || pSh->eSliceType == B_SLICE) {
      const int32_t iRet = InitRefPicList(pCtx, 0, pPic->iPoc);
      if (iRet != 0) {
        pL->bRefListIncomplete = true;
        pCtx->iDecodeState |= DS_REF_LOST;
        if (pNal->sNalHeaderExt.uiTemporalId <= 1) pCtx->bReferenceLostAtT0 = true;
        QuelLog(LogCtx(pCtx), LOG_LEVEL_DEBUG,
                "reference picture introduced by this frame is lost during transmission! uiTId: %d",
                pNal->sNalHeaderExt.uiTemporalId);
        if (!ConcealmentOn(pCtx)) {
          bStopped = true;
          break;
        }
      }
      if (pSh->eSliceType == B_SLICE) {
        if (!pSh->bDirectSpatialMvPredFlag) ComputeColocatedTemporalScaling(pCtx);
        CreateImplicitWeightTable(pCtx);
      }
    }
    if (kThreaded) {
      // The worker decodes the slice with the lists and weights resolved here.
      if (QuelFrameJobAddSlice(pCtx, pNal) != 0) {
        pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
        bStopped = true;
        break;
      }
      ++pCtx->iTotalNumMbRec;  // slices handed over so far, while the picture is assembled
      continue;
    }
    int32_t iRet = QuelDecodeSlice(pCtx, i == uiFirst, pNal);
    if (iRet == ERR_MB_SLICE_REDUNDANT) {
      // It adds nothing to the picture, which keeps its state.
      pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
      continue;
    }
    if (iRet != 0) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "DecodeCurrentAccessUnit() failed (%d) in frame: %d uiDId: %d uiQId: %d",
              iRet, pSh->iFrameNum, pNal->sNalHeaderExt.uiDependencyId, pNal->sNalHeaderExt.uiQualityId);
      pCtx->bReferenceLostAtT0 = true;
      pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
      if (!ConcealmentOn(pCtx)) {
        bStopped = true;
        break;
      }
    }
    // The macroblocks parsed before damage are reconstructed too (concealment fills only the rest),
    // as the frame-threaded workers do.
    if (bTargetLayer && (iRet == 0 || pL->sLayerInfo.iTotalMbInCurSlice > 0)) {
      iRet = QuelTargetSliceConstruction(pCtx);
      if (iRet != 0) {
        pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
        pPic->bComplete = false;
        bStopped = true;
        break;
      }
      QuelDeblockingRecordSlice(pCtx);
    }
    // A picture predicted from an incomplete (concealed) one is incomplete too.
    if (bTargetLayer && bRefsComplete && ConcealmentOn(pCtx)) bRefsComplete = CheckRefPicturesComplete(pCtx);
  }
  if (pCtx->iDecodeState & DS_REF_LOST) pPic->bComplete = false;
  if (kThreaded) {
    if ((bStopped && !ConcealmentOn(pCtx)) || pCtx->iTotalNumMbRec == 0) {
      QuelFrameJobDiscard(pCtx);
      pCtx->pCurPicture = nullptr;
      pCtx->iTotalNumMbRec = 0;
      if (pDstInfo) pDstInfo->iFrameReady = 0;
      return GenerateErrorCode(ERR_LEVEL_SLICE_DATA, ERR_INFO_INVALID_ACCESS);
    }
    // What this call met while assembling the picture is reported with it at its hand-out.
    pPic->iThreadFrontState |= pCtx->iDecodeState;
    // Fed unit by unit, the picture's other slices may still come: it is handed over at its end.
    if (pCtx->bKeepPicOpen && !pCtx->bStreamEnded) return 0;
    return SubmitThreadedPicture(pCtx, pFirst, ppDst, pDstInfo, false);
  }
  if (!bRefsComplete) {
    pPic->bComplete = false;
    pCtx->iDecodeState |= DS_DATA_CONCEALED;
  }
  if (bStopped && !ConcealmentOn(pCtx)) {
    // The damaged picture is dropped (the pool takes it back since it is not a reference).
    pCtx->pCurPicture = nullptr;
    pCtx->iTotalNumMbRec = 0;
    if (pDstInfo) pDstInfo->iFrameReady = 0;
    return GenerateErrorCode(ERR_LEVEL_SLICE_DATA, ERR_INFO_INVALID_ACCESS);
  }
  const int32_t kiTotalMbs = static_cast<int32_t>(pCtx->pSps->uiTotalMbCount);
  if (pCtx->bKeepPicOpen && pCtx->iTotalNumMbRec < kiTotalMbs && pCtx->sMb.pSliceIdc[0] &&
      pCtx->sMb.pSliceIdc[0][kiTotalMbs - 1] < 0) {
    // Decoded at once, but the picture's other slices may still come (7.4.1.2.4): short of its last
    // macroblock it stays in progress until a picture boundary, a delimiter or the end of the stream.
    return 0;
  }
  // With concealment on, missing macroblocks are filled now (after the decoded ones are deblocked).
  const bool kConcealed = ConcealmentOn(pCtx) && ConcealIncompletePicture(pCtx);
  if (!kConcealed && pCtx->iTotalNumMbRec == static_cast<int32_t>(pCtx->pSps->uiTotalMbCount))
    QuelDeblockingFilterPicture(pCtx);
  int32_t iRet = DecodeFrameConstruction(pCtx, ppDst, pDstInfo);
  if (iRet != 0 && pCtx->iTotalNumMbRec < static_cast<int32_t>(pCtx->pSps->uiTotalMbCount) && !pCtx->bDecodeNow &&
      !pCtx->bStreamEnded) {
    // The rest of the picture may follow in the next access-unit fragment.
    return iRet;
  }
  if (iRet != 0 && !ConcealmentOn(pCtx) && pCtx->iTotalNumMbRec < static_cast<int32_t>(pCtx->pSps->uiTotalMbCount)) {
    // Without concealment an incomplete picture is dropped: it must not become a reference.
    pCtx->pCurPicture = nullptr;
    pCtx->iTotalNumMbRec = 0;
    return iRet;
  }
  FinishPicture(pCtx, pFirst);
  ResizeLayersForNextPicture(pCtx);
  return iRet;
}

void CheckAndFinishLastPic(TagQuelDecoderContext* pCtx, uint8_t** ppDst, SBufferInfo* pDstInfo) {
  TagParamSetTables* pT = &pCtx->sParamSetTables;
  TagAccessUnits* pAu = pCtx->pAccessUnitList;
  const int32_t eType = pCtx->iCurNalType;
  const bool bMarker = eType == NAL_UNIT_AU_DELIMITER || eType == NAL_UNIT_SEI ||
                       (eType == NAL_UNIT_SPS && (pT->iPendingOverwrites & 0x2)) ||
                       (eType == NAL_UNIT_PPS && (pT->iPendingOverwrites & 0x1)) ||
                       (eType == NAL_UNIT_SUBSET_SPS && (pT->iPendingOverwrites & 0x4));
  if (bMarker && pAu->uiListUnitCount > 0 && !pCtx->pThreadSlot) {
    pAu->uiAuLast = pAu->uiListUnitCount - 1;
    pCtx->bAuComplete = true;
    ConstructAccessUnit(pCtx, ppDst, pDstInfo);
  }
  // A picture whose slices all failed at their first macroblock is still a picture in progress.
  if (ParseOnly(pCtx) || !pCtx->pCurPicture || (pCtx->iTotalNumMbRec == 0 && !pCtx->bPicSliceStartsUsed)) return;
  bool bFinish = bMarker || pCtx->bStreamEnded || pCtx->bDecodeNow;
  if (!bFinish && pAu->uiListUnitCount > 0) bFinish = !ContinuesLastPicture(pCtx, pAu->pUnits[0]);
  if (!bFinish) return;
  HandOverWaitingPicture(pCtx, ppDst, pDstInfo);
  if (QuelFrameJobPending(pCtx)) {
    // A picture assembled for a worker: its last slice has come.
    TagNalUnit sFirst;
    memset(&sFirst, 0, sizeof(sFirst));
    if (pCtx->pLastDecodedInfo) {
      sFirst.sNalHeaderExt = pCtx->pLastDecodedInfo->sLastNalHdrExt;
      sFirst.sSliceHeader = pCtx->pLastDecodedInfo->sLastSliceHeader;
    }
    const bool bSavedNow = pCtx->bDecodeNow;
    pCtx->bDecodeNow = true;
    if (SubmitThreadedPicture(pCtx, &sFirst, ppDst, pDstInfo, true) != 0 && pCtx->pCurPicture == nullptr) {
      const TagLastDecPicInfo* kpLast = pCtx->pLastDecodedInfo;
      const bool bNonRef = !kpLast || kpLast->sLastNalHdrExt.sNalUnitHeader.uiNalRefIdc == 0 ||
                           kpLast->sLastNalHdrExt.uiTemporalId > 0;
      pCtx->iDecodeState |= bNonRef ? DS_BITSTREAM_ERROR : DS_NO_PARAM_SETS;
    }
    pCtx->bDecodeNow = bSavedNow;
    return;
  }
  // The previous picture misses macroblocks and no more of it will come.
  if (ConcealmentOn(pCtx)) ConcealIncompletePicture(pCtx);
  const bool bSavedNow = pCtx->bDecodeNow;
  pCtx->bDecodeNow = true;
  const int32_t iRet = DecodeFrameConstruction(pCtx, ppDst, pDstInfo);
  pCtx->bDecodeNow = bSavedNow;
  if (iRet != 0) {
    const TagLastDecPicInfo* kpLast = pCtx->pLastDecodedInfo;
    const bool bNonRef = !kpLast || kpLast->sLastNalHdrExt.sNalUnitHeader.uiNalRefIdc == 0 ||
                         kpLast->sLastNalHdrExt.uiTemporalId > 0;
    pCtx->iDecodeState |= bNonRef ? DS_BITSTREAM_ERROR : DS_NO_PARAM_SETS;
    pCtx->pCurPicture = nullptr;
    pCtx->iTotalNumMbRec = 0;
    return;
  }
  if (pCtx->pLastDecodedInfo) {
    TagNalUnit sFirst;
    memset(&sFirst, 0, sizeof(sFirst));
    sFirst.sNalHeaderExt = pCtx->pLastDecodedInfo->sLastNalHdrExt;
    sFirst.sSliceHeader = pCtx->pLastDecodedInfo->sLastSliceHeader;
    FinishPicture(pCtx, &sFirst);
  } else {
    pCtx->pCurPicture = nullptr;
    pCtx->iTotalNumMbRec = 0;
  }
}

void DecodeFinishUpdate(TagQuelDecoderContext* pCtx) {
  TagParamSetTables* pT = &pCtx->sParamSetTables;
  pCtx->bNewSequence = false;
  if (pT->iPendingOverwrites) {
    if (pT->iPendingOverwrites & 0x1) {
      const int32_t iId = pT->iOverwritePpsId;
      if (iId >= 0 && iId < MAX_PPS_COUNT) {
        pT->sPpsBuffer[iId] = pT->sPpsBuffer[MAX_PPS_COUNT];
        pT->bPpsPresent[iId] = true;
        // Slice-group maps of this id are rebuilt from the new set.
        pCtx->sFmoList[iId].bActiveFlag = false;
      }
    }
    if (pT->iPendingOverwrites & 0x2) {
      const int32_t iId = pT->iOverwriteSpsId;
      if (iId >= 0 && iId < MAX_SPS_COUNT) {
        pT->sSpsBuffer[iId] = pT->sSpsBuffer[MAX_SPS_COUNT];
        pT->bSpsPresent[iId] = true;
        pCtx->bNewSequence = true;
      }
    }
    if (pT->iPendingOverwrites & 0x4) {
      const int32_t iId = pT->iOverwriteSubsetSpsId;
      if (iId >= 0 && iId < MAX_SPS_COUNT) {
        pT->sSubsetSpsBuffer[iId] = pT->sSubsetSpsBuffer[MAX_SPS_COUNT];
        pT->bSubsetSpsPresent[iId] = true;
        pCtx->bNewSequence = true;
      }
    }
    pT->iPendingOverwrites = 0;
  } else {
    pCtx->bNewSequence = pCtx->bNextNewSeqBegin;
    pCtx->bNextNewSeqBegin = false;
  }
  if (pCtx->bNewSequence && pCtx->iTotalNumMbRec == 0) memset(pT->pActiveLayerSps, 0, sizeof(pT->pActiveLayerSps));
}

}  // namespace QuelDec
