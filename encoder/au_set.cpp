// Zorvan. Licensed under the BSD 2-Clause licence.
// au_set.cpp: parameter-set contents (level choice, cropping, VUI) and the SPS, subset SPS and PPS writers
#include "encoder/au_set.h"

#include <string.h>

#include "common/bit_writer.h"
#include "common/level_limits.h"
#include "encoder/paraset_strategy.h"

namespace QuelEnc {

using QuelCommon::BsRbspTrailingBits;
using QuelCommon::BsWriteBits;
using QuelCommon::BsWriteOneBit;
using QuelCommon::BsWriteSE;
using QuelCommon::BsWriteUE;
using QuelCommon::g_ksLevelLimits;
using QuelCommon::LEVEL_NUMBER;

namespace {

const uint32_t kuiMaxBrFactor = 1200;
const uint8_t kuiLevel1b = 9;

// Position of a level id in the level table, or -1.
int32_t LevelRow(int32_t iLevelIdc) {
  for (int32_t i = 0; i < LEVEL_NUMBER; ++i)
    if (g_ksLevelLimits[i].uiLevelIdc == iLevelIdc) return i;
  return -1;
}

// Profiles whose SPS carries chroma_format_idc, the bit depths and the scaling-matrix flag (7.3.2.1.1).
bool HasChromaFormatFields(uint32_t uiProfileIdc) {
  switch (uiProfileIdc) {
    case 100:
    case 110:
    case 122:
    case 244:
    case 44:
    case 83:
    case 86:
    case 144:
      return true;
    default:
      return false;
  }
}

void FillSpsCommon(TagQuelSPS* pSps, SSpatialLayerConfig* pLayerCfg, const TagDLayerParam* kpLayerParam,
                   int32_t iNumRefFrame, uint32_t uiSpsId, bool bWriteCropWindow, int32_t iDlayerCount,
                   bool bSvcBaseLayer, uint8_t uiProfileIdc) {
  memset(pSps, 0, sizeof(*pSps));
  pSps->uiSpsId = uiSpsId;
  pSps->iMbWidth = static_cast<int16_t>((pLayerCfg->iVideoWidth + 15) >> 4);
  pSps->iMbHeight = static_cast<int16_t>((pLayerCfg->iVideoHeight + 15) >> 4);
  pSps->uiLog2MaxFrameNum = 15;
  pSps->uiPocType = 2;
  pSps->iLog2MaxPocLsb = 16;
  pSps->iNumRefFrames = static_cast<int16_t>(iNumRefFrame);

  // Cropping to the even-rounded actual size, in chroma sample pairs (4:2:0: units of 2 samples).
  const int32_t iCodedW = pSps->iMbWidth << 4;
  const int32_t iCodedH = pSps->iMbHeight << 4;
  const int32_t iActualW = kpLayerParam->iCodedWidth & ~1;
  const int32_t iActualH = kpLayerParam->iCodedHeight & ~1;
  if (bWriteCropWindow && iActualW > 0 && iActualH > 0 && iCodedW >= iActualW && iCodedH >= iActualH) {
    pSps->iFrameCropRight = static_cast<int16_t>((iCodedW - iActualW) >> 1);
    pSps->iFrameCropBottom = static_cast<int16_t>((iCodedH - iActualH) >> 1);
    pSps->bFrameCroppingFlag = pSps->iFrameCropRight != 0 || pSps->iFrameCropBottom != 0;
  }

  pSps->uiProfileIdc = uiProfileIdc;
  pSps->bConstraintSet0Flag = uiProfileIdc == 66;
  pSps->bConstraintSet1Flag = uiProfileIdc < 78;
  pSps->bConstraintSet2Flag = iDlayerCount > 1 && bSvcBaseLayer;

  // The layer takes the level its size and rate need when it has none or a lower one.
  const uint8_t uiNeeded = QuelChooseLevel(pSps->iMbWidth, pSps->iMbHeight, kpLayerParam->fOutputFrameRate,
                                           iNumRefFrame, pLayerCfg->iSpatialBitrate);
  const int32_t iLayerRow = LevelRow(pLayerCfg->uiLevelIdc);
  if (pLayerCfg->uiLevelIdc == 0 || iLayerRow < 0 || iLayerRow < LevelRow(uiNeeded)) pLayerCfg->uiLevelIdc = uiNeeded;
  pSps->iLevelIdc = static_cast<uint8_t>(pLayerCfg->uiLevelIdc);
  // Level 1b of Baseline, Main and Extended is level_idc 11 with constraint_set3_flag (A.3.1, A.3.2).
  if (pSps->iLevelIdc == kuiLevel1b && (uiProfileIdc == 66 || uiProfileIdc == 77 || uiProfileIdc == 88)) {
    pSps->iLevelIdc = 11;
    pSps->bConstraintSet3Flag = true;
  }

  pSps->bGapsInFrameNumValueAllowedFlag = !(iDlayerCount == 1 && iNumRefFrame == 1);
  pSps->bVuiParamPresentFlag = true;
  pSps->bVideoSignalTypePresent = pLayerCfg->bVuiSignalTypeFlag;
  pSps->uiVideoFormat = pLayerCfg->uiVuiVideoFormat;
  pSps->bFullRange = pLayerCfg->bVuiFullRange;
  pSps->bColorDescriptionPresent = pLayerCfg->bVuiColourDescFlag;
  pSps->uiColorPrimaries = pLayerCfg->uiVuiColourPrimaries;
  pSps->uiTransferCharacteristics = pLayerCfg->uiVuiTransfer;
  pSps->uiColorMatrix = pLayerCfg->uiVuiMatrix;
  pSps->bAspectRatioPresent = pLayerCfg->bVuiAspectRatioFlag;
  pSps->eAspectRatio = pLayerCfg->eAspectRatio;
  pSps->sAspectRatioExtWidth = pLayerCfg->uiSarWidth;
  pSps->sAspectRatioExtHeight = pLayerCfg->uiSarHeight;
}

// VUI (E.1.1): aspect ratio and video signal type as configured, no timing or HRD, bitstream
// restriction with no reordering.
void WriteVui(const TagQuelSPS* kpSps, TagBitStringAux* pBs) {
  BsWriteOneBit(pBs, kpSps->bAspectRatioPresent);
  if (kpSps->bAspectRatioPresent) {
    BsWriteBits(pBs, 8, static_cast<uint32_t>(kpSps->eAspectRatio) & 0xFF);
    if ((kpSps->eAspectRatio & 0xFF) == 255) {
      BsWriteBits(pBs, 16, kpSps->sAspectRatioExtWidth);
      BsWriteBits(pBs, 16, kpSps->sAspectRatioExtHeight);
    }
  }
  BsWriteOneBit(pBs, 0);  // overscan_info_present_flag
  BsWriteOneBit(pBs, kpSps->bVideoSignalTypePresent);
  if (kpSps->bVideoSignalTypePresent) {
    BsWriteBits(pBs, 3, kpSps->uiVideoFormat & 7u);
    BsWriteOneBit(pBs, kpSps->bFullRange);
    BsWriteOneBit(pBs, kpSps->bColorDescriptionPresent);
    if (kpSps->bColorDescriptionPresent) {
      BsWriteBits(pBs, 8, kpSps->uiColorPrimaries);
      BsWriteBits(pBs, 8, kpSps->uiTransferCharacteristics);
      BsWriteBits(pBs, 8, kpSps->uiColorMatrix);
    }
  }
  BsWriteOneBit(pBs, 0);  // chroma_loc_info_present_flag
  BsWriteOneBit(pBs, 0);  // timing_info_present_flag
  BsWriteOneBit(pBs, 0);  // nal_hrd_parameters_present_flag
  BsWriteOneBit(pBs, 0);  // vcl_hrd_parameters_present_flag
  BsWriteOneBit(pBs, 0);  // pic_struct_present_flag
  BsWriteOneBit(pBs, 1);  // bitstream_restriction_flag
  BsWriteOneBit(pBs, 1);  // motion_vectors_over_pic_boundaries_flag
  BsWriteUE(pBs, 0);      // max_bytes_per_pic_denom
  BsWriteUE(pBs, 0);      // max_bits_per_mb_denom
  BsWriteUE(pBs, 16);     // log2_max_mv_length_horizontal
  BsWriteUE(pBs, 16);     // log2_max_mv_length_vertical
  BsWriteUE(pBs, 0);      // max_num_reorder_frames
  BsWriteUE(pBs,
            static_cast<uint32_t>(kpSps->iNumRefFrames > 0 ? kpSps->iNumRefFrames : 0));  // max_dec_frame_buffering
}

// seq_parameter_set_data (7.3.2.1.1), VUI included when bWithVui.
void WriteSpsData(const TagQuelSPS* kpSps, TagBitStringAux* pBs, const int32_t* kpSpsIdDeltas, bool bWithVui) {
  BsWriteBits(pBs, 8, kpSps->uiProfileIdc);
  BsWriteOneBit(pBs, kpSps->bConstraintSet0Flag);
  BsWriteOneBit(pBs, kpSps->bConstraintSet1Flag);
  BsWriteOneBit(pBs, kpSps->bConstraintSet2Flag);
  BsWriteOneBit(pBs, kpSps->bConstraintSet3Flag);
  BsWriteBits(pBs, 4, 0);  // constraint_set4/5 flags and reserved_zero_2bits
  BsWriteBits(pBs, 8, kpSps->iLevelIdc);
  const int32_t iDelta =
      (kpSpsIdDeltas && kpSps->uiSpsId < static_cast<uint32_t>(MAX_PPS_COUNT)) ? kpSpsIdDeltas[kpSps->uiSpsId] : 0;
  BsWriteUE(pBs, static_cast<uint32_t>(static_cast<int32_t>(kpSps->uiSpsId) + iDelta));
  if (HasChromaFormatFields(kpSps->uiProfileIdc)) {
    BsWriteUE(pBs, 1);      // chroma_format_idc: 4:2:0
    BsWriteUE(pBs, 0);      // bit_depth_luma_minus8
    BsWriteUE(pBs, 0);      // bit_depth_chroma_minus8
    BsWriteOneBit(pBs, 0);  // qpprime_y_zero_transform_bypass_flag
    BsWriteOneBit(pBs, 0);  // seq_scaling_matrix_present_flag
  }
  BsWriteUE(pBs, kpSps->uiLog2MaxFrameNum - 4);
  BsWriteUE(pBs, kpSps->uiPocType);
  if (kpSps->uiPocType == 0) BsWriteUE(pBs, kpSps->iLog2MaxPocLsb - 4);
  BsWriteUE(pBs, static_cast<uint32_t>(kpSps->iNumRefFrames > 0 ? kpSps->iNumRefFrames : 0));
  BsWriteOneBit(pBs, kpSps->bGapsInFrameNumValueAllowedFlag);
  BsWriteUE(pBs, static_cast<uint32_t>(kpSps->iMbWidth - 1));
  BsWriteUE(pBs, static_cast<uint32_t>(kpSps->iMbHeight - 1));
  BsWriteOneBit(pBs, 1);                       // frame_mbs_only_flag
  BsWriteOneBit(pBs, kpSps->iLevelIdc >= 30);  // direct_8x8_inference_flag
  BsWriteOneBit(pBs, kpSps->bFrameCroppingFlag);
  if (kpSps->bFrameCroppingFlag) {
    BsWriteUE(pBs, static_cast<uint32_t>(kpSps->iFrameCropLeft));
    BsWriteUE(pBs, static_cast<uint32_t>(kpSps->iFrameCropRight));
    BsWriteUE(pBs, static_cast<uint32_t>(kpSps->iFrameCropTop));
    BsWriteUE(pBs, static_cast<uint32_t>(kpSps->iFrameCropBottom));
  }
  BsWriteOneBit(pBs, bWithVui);
  if (bWithVui) WriteVui(kpSps, pBs);
}

}  // namespace

uint8_t QuelChooseLevel(int32_t iMbWidth, int32_t iMbHeight, float fFrameRate, int32_t iNumRefFrames,
                        int32_t iBitrate) {
  const uint64_t uiFrameSize = static_cast<uint64_t>(iMbWidth) * static_cast<uint64_t>(iMbHeight);
  const uint64_t uiRate = fFrameRate > 0.0f ? static_cast<uint64_t>(fFrameRate) : 0;
  const uint64_t uiMbps = uiFrameSize * uiRate;
  const uint64_t uiDpb = static_cast<uint64_t>(iNumRefFrames > 0 ? iNumRefFrames : 0) * uiFrameSize;
  const uint64_t uiW2 = static_cast<uint64_t>(iMbWidth) * static_cast<uint64_t>(iMbWidth);
  const uint64_t uiH2 = static_cast<uint64_t>(iMbHeight) * static_cast<uint64_t>(iMbHeight);
  for (int32_t i = 0; i < LEVEL_NUMBER; ++i) {
    const QuelCommon::TagLevelLimits& l = g_ksLevelLimits[i];
    if (l.uiMaxMBPS < uiMbps || l.uiMaxFS < uiFrameSize) continue;
    if (8ull * l.uiMaxFS < uiW2 || 8ull * l.uiMaxFS < uiH2) continue;
    if (l.uiMaxDPBMbs < uiDpb) continue;
    if (iBitrate > 0 && static_cast<uint64_t>(l.uiMaxBR) * kuiMaxBrFactor < static_cast<uint64_t>(iBitrate)) continue;
    return static_cast<uint8_t>(l.uiLevelIdc);
  }
  return 51;
}

int32_t QuelInitSps(TagQuelSPS* pSps, SSpatialLayerConfig* pLayerCfg, const TagDLayerParam* kpLayerParam,
                    uint32_t /*uiIntraPeriod*/, int32_t iNumRefFrame, uint32_t uiSpsId, bool bWriteCropWindow,
                    bool /*bEnableRc*/, int32_t iDlayerCount, bool bSvcBaseLayer) {
  const uint8_t uiProfile = static_cast<uint8_t>(pLayerCfg->uiProfileIdc == 0 ? 66 : pLayerCfg->uiProfileIdc);
  FillSpsCommon(pSps, pLayerCfg, kpLayerParam, iNumRefFrame, uiSpsId, bWriteCropWindow, iDlayerCount, bSvcBaseLayer,
                uiProfile);
  return 0;
}

int32_t QuelInitSubsetSps(TagSubsetSps* pSubsetSps, SSpatialLayerConfig* pLayerCfg, const TagDLayerParam* kpLayerParam,
                          uint32_t /*uiIntraPeriod*/, int32_t iNumRefFrame, uint32_t uiSpsId, bool bWriteCropWindow,
                          bool /*bEnableRc*/, int32_t iDlayerCount, bool bSvcBaseLayer) {
  memset(pSubsetSps, 0, sizeof(*pSubsetSps));
  FillSpsCommon(&pSubsetSps->pSps, pLayerCfg, kpLayerParam, iNumRefFrame, uiSpsId, bWriteCropWindow, iDlayerCount,
                bSvcBaseLayer, static_cast<uint8_t>(pLayerCfg->uiProfileIdc));
  pSubsetSps->sSpsSvcExt.iExtendedSpatialScalability = 0;
  pSubsetSps->sSpsSvcExt.bSeqTcoeffLevelPredFlag = false;
  pSubsetSps->sSpsSvcExt.bAdaptiveTcoeffLevelPredFlag = false;
  pSubsetSps->sSpsSvcExt.bSliceHeaderRestrictionFlag = true;
  return 0;
}

int32_t QuelInitPps(TagQuelPPS* pPps, const TagQuelSPS* kpSps, const TagSubsetSps* kpSubsetSps, uint32_t uiPpsId,
                    bool bDeblockingFilterControlPresent, bool bUseSubsetSps, bool bEntropyCodingModeFlag) {
  if (!pPps || (!kpSps && !kpSubsetSps)) return 1;
  if (bUseSubsetSps ? !kpSubsetSps : !kpSps) return 1;
  memset(pPps, 0, sizeof(*pPps));
  pPps->iSpsId = bUseSubsetSps ? kpSubsetSps->pSps.uiSpsId : kpSps->uiSpsId;
  pPps->iPpsId = uiPpsId;
  pPps->iPicInitQp = 26;
  pPps->iPicInitQs = 26;
  pPps->uiChromaQpIndexOffset = 0;
  pPps->bEntropyCodingModeFlag = bEntropyCodingModeFlag;
  pPps->bDeblockingFilterControlPresentFlag = bDeblockingFilterControlPresent;
  return 0;
}

int32_t QuelWriteSpsNal(const TagQuelSPS* kpSps, TagBitStringAux* pBs, const int32_t* kpSpsIdDeltas) {
  WriteSpsData(kpSps, pBs, kpSpsIdDeltas, true);
  BsRbspTrailingBits(pBs);
  return 0;
}

int32_t QuelWriteSubsetSpsSyntax(const TagSubsetSps* kpSubsetSps, TagBitStringAux* pBs, const int32_t* kpSpsIdDeltas) {
  const TagQuelSPS* kpSps = &kpSubsetSps->pSps;
  WriteSpsData(kpSps, pBs, kpSpsIdDeltas, false);
  if (kpSps->uiProfileIdc == 83 || kpSps->uiProfileIdc == 86) {
    // seq_parameter_set_svc_extension (G.7.3.2.1.4), 4:2:0.
    const TagSpsSvcExt& e = kpSubsetSps->sSpsSvcExt;
    BsWriteOneBit(pBs, 1);  // inter_layer_deblocking_filter_control_present_flag
    BsWriteBits(pBs, 2, e.iExtendedSpatialScalability & 3u);
    BsWriteOneBit(pBs, 0);   // chroma_phase_x_plus1_flag
    BsWriteBits(pBs, 2, 1);  // chroma_phase_y_plus1
    BsWriteOneBit(pBs, e.bSeqTcoeffLevelPredFlag);
    if (e.bSeqTcoeffLevelPredFlag) BsWriteOneBit(pBs, e.bAdaptiveTcoeffLevelPredFlag);
    BsWriteOneBit(pBs, e.bSliceHeaderRestrictionFlag);
    BsWriteOneBit(pBs, 0);  // svc_vui_parameters_present_flag
  }
  BsWriteOneBit(pBs, 0);  // additional_extension2_flag
  BsRbspTrailingBits(pBs);
  return 0;
}

int32_t QuelWritePpsSyntax(const TagQuelPPS* kpPps, TagBitStringAux* pBs, IQuelParametersetStrategy* pStrategy) {
  const int32_t iPpsDelta = pStrategy ? pStrategy->GetPpsIdOffset(static_cast<int32_t>(kpPps->iPpsId)) : 0;
  const int32_t iSpsDelta =
      pStrategy ? pStrategy->GetSpsIdOffset(static_cast<int32_t>(kpPps->iPpsId), static_cast<int32_t>(kpPps->iSpsId))
                : 0;
  BsWriteUE(pBs, static_cast<uint32_t>(static_cast<int32_t>(kpPps->iPpsId) + iPpsDelta));
  BsWriteUE(pBs, static_cast<uint32_t>(static_cast<int32_t>(kpPps->iSpsId) + iSpsDelta));
  BsWriteOneBit(pBs, kpPps->bEntropyCodingModeFlag);
  BsWriteOneBit(pBs, 0);   // bottom_field_pic_order_in_frame_present_flag
  BsWriteUE(pBs, 0);       // num_slice_groups_minus1
  BsWriteUE(pBs, 0);       // num_ref_idx_l0_default_active_minus1
  BsWriteUE(pBs, 0);       // num_ref_idx_l1_default_active_minus1
  BsWriteOneBit(pBs, 0);   // weighted_pred_flag
  BsWriteBits(pBs, 2, 0);  // weighted_bipred_idc
  BsWriteSE(pBs, kpPps->iPicInitQp - 26);
  BsWriteSE(pBs, kpPps->iPicInitQs - 26);
  BsWriteSE(pBs, kpPps->uiChromaQpIndexOffset);
  BsWriteOneBit(pBs, kpPps->bDeblockingFilterControlPresentFlag);
  BsWriteOneBit(pBs, 0);  // constrained_intra_pred_flag
  BsWriteOneBit(pBs, 0);  // redundant_pic_cnt_present_flag
  BsRbspTrailingBits(pBs);
  return 0;
}

bool QuelSpsEqualButId(const TagQuelSPS& a, const TagQuelSPS& b) {
  return a.iMbWidth == b.iMbWidth && a.iMbHeight == b.iMbHeight && a.uiLog2MaxFrameNum == b.uiLog2MaxFrameNum &&
         a.uiPocType == b.uiPocType && a.iLog2MaxPocLsb == b.iLog2MaxPocLsb && a.iFrameCropLeft == b.iFrameCropLeft &&
         a.iFrameCropRight == b.iFrameCropRight && a.iFrameCropTop == b.iFrameCropTop &&
         a.iFrameCropBottom == b.iFrameCropBottom && a.iNumRefFrames == b.iNumRefFrames &&
         a.uiProfileIdc == b.uiProfileIdc && a.iLevelIdc == b.iLevelIdc &&
         a.bGapsInFrameNumValueAllowedFlag == b.bGapsInFrameNumValueAllowedFlag &&
         a.bFrameCroppingFlag == b.bFrameCroppingFlag && a.bVuiParamPresentFlag == b.bVuiParamPresentFlag &&
         a.bVideoSignalTypePresent == b.bVideoSignalTypePresent && a.uiVideoFormat == b.uiVideoFormat &&
         a.bFullRange == b.bFullRange && a.bColorDescriptionPresent == b.bColorDescriptionPresent &&
         a.uiColorPrimaries == b.uiColorPrimaries && a.uiTransferCharacteristics == b.uiTransferCharacteristics &&
         a.uiColorMatrix == b.uiColorMatrix && a.bConstraintSet0Flag == b.bConstraintSet0Flag &&
         a.bConstraintSet1Flag == b.bConstraintSet1Flag && a.bConstraintSet2Flag == b.bConstraintSet2Flag &&
         a.bConstraintSet3Flag == b.bConstraintSet3Flag && a.bAspectRatioPresent == b.bAspectRatioPresent &&
         a.eAspectRatio == b.eAspectRatio && a.sAspectRatioExtWidth == b.sAspectRatioExtWidth &&
         a.sAspectRatioExtHeight == b.sAspectRatioExtHeight;
}

int32_t FindExistingSps(const TagQuelSvcCodingParam* kpParam, bool bUseSubsetSps, int32_t iLayerIdx,
                        int32_t iDlayerCount, int32_t iSpsNumInUse, const TagQuelSPS* kpSpsArray,
                        const TagSubsetSps* kpSubsetArray, bool bSvcBaseLayer) {
  if (iLayerIdx < 0 || iLayerIdx >= MAX_SPATIAL_LAYER_NUM || iSpsNumInUse > MAX_SPS_COUNT) return -1;
  SSpatialLayerConfig sLayer = kpParam->sSpatialLayers[iLayerIdx];
  const TagDLayerParam& kDlayer = kpParam->sDLayers[iLayerIdx];
  if (bUseSubsetSps) {
    if (!kpSubsetArray) return -1;
    TagSubsetSps sWant;
    QuelInitSubsetSps(&sWant, &sLayer, &kDlayer, kpParam->uiIntraPeriod, kpParam->iMaxNumRefFrame, 0,
                      kpParam->bWriteCropWindow, kpParam->iRCMode != RC_DISABLED_MODE, iDlayerCount, bSvcBaseLayer);
    for (int32_t i = 0; i < iSpsNumInUse; ++i) {
      const TagSubsetSps& s = kpSubsetArray[i];
      if (QuelSpsEqualButId(s.pSps, sWant.pSps) &&
          s.sSpsSvcExt.iExtendedSpatialScalability == sWant.sSpsSvcExt.iExtendedSpatialScalability &&
          s.sSpsSvcExt.bAdaptiveTcoeffLevelPredFlag == sWant.sSpsSvcExt.bAdaptiveTcoeffLevelPredFlag &&
          s.sSpsSvcExt.bSeqTcoeffLevelPredFlag == sWant.sSpsSvcExt.bSeqTcoeffLevelPredFlag &&
          s.sSpsSvcExt.bSliceHeaderRestrictionFlag == sWant.sSpsSvcExt.bSliceHeaderRestrictionFlag)
        return i;
    }
    return -1;
  }
  if (!kpSpsArray) return -1;
  TagQuelSPS sWant;
  QuelInitSps(&sWant, &sLayer, &kDlayer, kpParam->uiIntraPeriod, kpParam->iMaxNumRefFrame, 0, kpParam->bWriteCropWindow,
              kpParam->iRCMode != RC_DISABLED_MODE, iDlayerCount, bSvcBaseLayer);
  for (int32_t i = 0; i < iSpsNumInUse; ++i)
    if (QuelSpsEqualButId(kpSpsArray[i], sWant)) return i;
  return -1;
}

int32_t FindExistingPps(const TagQuelSPS* kpSps, const TagSubsetSps* kpSubsetSps, bool bUseSubsetSps, uint32_t uiSpsId,
                        bool bEntropyCabac, int32_t iPpsNumInUse, const TagQuelPPS* kpPpsArray) {
  if (!kpPpsArray || iPpsNumInUse > MAX_PPS_COUNT) return -1;
  TagQuelPPS sWant;
  if (QuelInitPps(&sWant, kpSps, kpSubsetSps, 0, true, bUseSubsetSps, bEntropyCabac) != 0) return -1;
  sWant.iSpsId = uiSpsId;
  for (int32_t i = 0; i < iPpsNumInUse; ++i) {
    const TagQuelPPS& p = kpPpsArray[i];
    if (p.iSpsId == sWant.iSpsId && p.bEntropyCodingModeFlag == sWant.bEntropyCodingModeFlag &&
        p.iPicInitQp == sWant.iPicInitQp && p.iPicInitQs == sWant.iPicInitQs &&
        p.uiChromaQpIndexOffset == sWant.uiChromaQpIndexOffset &&
        p.bDeblockingFilterControlPresentFlag == sWant.bDeblockingFilterControlPresentFlag)
      return i;
  }
  return -1;
}

}  // namespace QuelEnc
