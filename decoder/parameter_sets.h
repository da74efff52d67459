// Zorvan. Licensed under the BSD 2-Clause licence.
// parameter_sets.h: sequence, subset sequence and picture parameter sets: records, parsing, level limits
#ifndef ZORVAN_DECODER_PARAMETER_SETS_H
#define ZORVAN_DECODER_PARAMETER_SETS_H

#include <stdint.h>

#include "common/status.h"

#include "common/bit_stream.h"
#include "common/level_limits.h"

namespace QuelDec {

struct TagQuelDecoderContext;
struct TagRefBasePicMarking;

enum {
  MAX_SPS_COUNT = 32,         ///< seq_parameter_set_id 0..31
  MAX_PPS_COUNT = 256,        ///< pic_parameter_set_id 0..255
  MAX_SLICEGROUP_IDS = 8,     ///< slice groups supported
  MAX_REF_PIC_COUNT = 16,     ///< max_num_ref_frames limit
  MAX_POC_CYCLE_REFS = 256,   ///< offset_for_ref_frame entries
  MAX_DQ_LAYER_NUM = 8,       ///< dependency layers (dependency_id 0..7)
  MAX_MB_SIZE = 36864,        ///< pic_width/height_in_mbs limit
  SPS_PPS_BS_SIZE = 1024,     ///< parse-only copy of one parameter set, start code included
  MAX_SPS_PAYLOAD_PARSE_ONLY = 1020, ///< larger parameter sets are refused in parse-only mode
};

using QuelCommon::g_ksLevelLimits;
using QuelCommon::LEVEL_NUMBER;
using QuelCommon::TagLevelLimits;

/// Default_4x4_Intra then Default_4x4_Inter (Table 7-3), raster order.
extern const uint8_t g_kuiDequantScaling4x4Default[2][16];
/// Default_8x8_Intra then Default_8x8_Inter (Table 7-4), raster order.
extern const uint8_t g_kuiDequantScaling8x8Default[2][64];

/// VUI values kept (H.264 Annex E).
struct TagVui {
  bool bAspectRatioInfoPresentFlag;
  uint32_t uiAspectRatioIdc;
  uint32_t uiSarWidth;
  uint32_t uiSarHeight;
  bool bOverscanInfoPresentFlag;
  bool bOverscanAppropriateFlag;
  bool bVideoSignalTypePresentFlag;
  uint8_t uiVideoFormat;
  bool bVideoFullRangeFlag;
  bool bColourDescriptionPresentFlag;
  uint8_t uiColourPrimaries;
  uint8_t uiTransferCharacteristics;
  uint8_t uiMatrixCoeffs;
  bool bChromaLocInfoPresentFlag;
  uint32_t uiChromaSampleLocTypeTopField;
  uint32_t uiChromaSampleLocTypeBottomField;
  bool bTimingInfoPresentFlag;
  uint32_t uiNumUnitsInTick;
  uint32_t uiTimeScale;
  bool bFixedFrameRateFlag;
  bool bNalHrdParamPresentFlag;
  bool bVclHrdParamPresentFlag;
  bool bPicStructPresentFlag;
  bool bBitstreamRestrictionFlag;
  bool bMotionVectorsOverPicBoundariesFlag;
  uint32_t uiMaxBytesPerPicDenom;
  uint32_t uiMaxBitsPerMbDenom;
  uint32_t uiLog2MaxMvLengthHorizontal;
  uint32_t uiLog2MaxMvLengthVertical;
  uint32_t uiMaxNumReorderFrames;
  uint32_t uiMaxDecFrameBuffering;
};

/// Sequence parameter set (7.3.2.1.1), values as used by the decoder.
struct TagSps {
  int32_t iSpsId;
  uint32_t iMbWidth;                  ///< pic_width_in_mbs
  uint32_t iMbHeight;                 ///< pic_height_in_map_units (frames only)
  uint32_t uiTotalMbCount;            ///< iMbWidth x iMbHeight
  int32_t uiLog2MaxFrameNum;          ///< coded + 4 (4..16)
  uint32_t uiPocType;                 ///< pic_order_cnt_type 0..2
  int32_t iLog2MaxPocLsb;             ///< coded + 4 (4..16)
  int32_t iOffsetForNonRefPic;
  int32_t iOffsetForTopToBottomField;
  int32_t iNumRefFramesInPocCycle;    ///< 0..255
  int32_t iOffsetForRefFrame[MAX_POC_CYCLE_REFS];  ///< full-width offsets (8.2.1.2)
  int32_t iNumRefFrames;              ///< max_num_ref_frames 0..16
  uint32_t uiFrameCropLeftOffset;     ///< in units of two luma samples
  uint32_t uiFrameCropTopOffset;
  uint32_t uiFrameCropRightOffset;
  uint32_t uiFrameCropBottomOffset;
  uint8_t uiProfileIdc;
  uint8_t uiLevelIdc;
  uint8_t uiChromaFormatIdc;          ///< 1 when absent
  uint8_t uiChromaArrayType;
  uint8_t uiBitDepthLuma;             ///< 8
  uint8_t uiBitDepthChroma;           ///< 8
  bool bDeltaPicOrderAlwaysZeroFlag;
  bool bGapsInFrameNumValueAllowedFlag;
  bool bFrameMbsOnlyFlag;
  bool bMbaffFlag;
  bool bDirect8x8InferenceFlag;
  bool bFrameCroppingFlag;
  bool bVuiParamPresentFlag;
  bool bConstraintSet0Flag;
  bool bConstraintSet1Flag;
  bool bConstraintSet2Flag;
  bool bConstraintSet3Flag;
  bool bQpPrimeYZeroTransfBypassFlag;
  bool bSeqScalingMatrixPresentFlag;
  bool bSeqScalingListPresentFlag[12];
  uint8_t iScalingList4x4[6][16];     ///< raster order
  uint8_t iScalingList8x8[6][64];     ///< raster order
  TagVui sVui;
  const TagLevelLimits* pSLevelLimits;
};

/// Subset sequence parameter set (7.3.2.1.3): the SPS and its scalable extension (G.7.3.2.1.4).
struct TagSpsSvcExt {
  int32_t iSeqScaledRefLayerLeftOffset;
  int32_t iSeqScaledRefLayerTopOffset;
  int32_t iSeqScaledRefLayerRightOffset;
  int32_t iSeqScaledRefLayerBottomOffset;
  bool bInterLayerDeblockingFilterCtrlPresentFlag;
  uint8_t uiExtendedSpatialScalability;  ///< 0..2
  bool bChromaPhaseXPlus1Flag;           ///< default 0
  uint8_t uiChromaPhaseYPlus1;           ///< default 1
  bool bSeqRefLayerChromaPhaseXPlus1Flag;
  uint8_t uiSeqRefLayerChromaPhaseYPlus1;
  bool bSeqTCoeffLevelPredFlag;
  bool bAdaptiveTCoeffLevelPredFlag;
  bool bSliceHeaderRestrictionFlag;
};

struct TagSubsetSps {
  TagSps sSps;
  TagSpsSvcExt sSpsSvcExt;
  bool bSvcVuiParamPresentFlag;
};

/// Picture parameter set (7.3.2.2).
struct TagPps {
  int32_t iSpsId;
  int32_t iPpsId;
  uint32_t uiNumSliceGroups;                          ///< num_slice_groups_minus1 + 1 (1..8)
  uint32_t uiSliceGroupMapType;                       ///< 0 or 1
  uint32_t uiRunLength[MAX_SLICEGROUP_IDS];           ///< run_length_minus1 + 1
  uint32_t uiNumRefIdxL0Active;                       ///< default, minus1 + 1 (1..16 after checks)
  uint32_t uiNumRefIdxL1Active;
  int32_t iPicInitQp;                                 ///< 0..51
  int32_t iPicInitQs;                                 ///< 0..51
  int32_t iChromaQpIndexOffset[2];                    ///< Cb, Cr (-12..12)
  bool bEntropyCodingModeFlag;
  bool bPicOrderPresentFlag;                          ///< bottom_field_pic_order_in_frame_present_flag
  bool bWeightedPredFlag;
  uint8_t uiWeightedBipredIdc;                        ///< 0..2 (3 is kept as read and refused per slice)
  bool bDeblockingFilterControlPresentFlag;
  bool bConstainedIntraPredFlag;
  bool bRedundantPicCntPresentFlag;
  bool bTransform8x8ModeFlag;
  bool bPicScalingMatrixPresentFlag;
  bool bPicScalingListPresentFlag[12];
  uint8_t iScalingList4x4[6][16];                     ///< raster order
  uint8_t iScalingList8x8[6][64];                     ///< raster order
};

/// Parse-only copy of one parameter set: the NAL unit with a four-byte start code.
struct TagParamSetBsInfo {
  uint8_t pBsBuf[SPS_PPS_BS_SIZE];
  int32_t iBsLen;
  int32_t iId;
};

/// Parameter-set tables of one context; entry [MAX_xxx_COUNT] holds a set waiting to overwrite an
/// active one (applied once the pending picture is done).
struct TagParamSetTables {
  TagSps sSpsBuffer[MAX_SPS_COUNT + 1];
  TagSubsetSps sSubsetSpsBuffer[MAX_SPS_COUNT + 1];
  TagPps sPpsBuffer[MAX_PPS_COUNT + 1];
  bool bSpsPresent[MAX_SPS_COUNT];          ///< availability per id
  bool bSubsetSpsPresent[MAX_SPS_COUNT];
  bool bPpsPresent[MAX_PPS_COUNT];
  bool bAnySpsSeen;
  bool bAnySubsetSpsSeen;
  bool bAnyPpsSeen;
  int32_t iSpsMissingRun;                   ///< units of the current run without any SPS
  int32_t iPpsMissingRun;                   ///< units of the current run without any PPS
  bool bPlainAvcOnly;                       ///< no profile 83/86 SPS seen yet
  int32_t iPendingOverwrites;               ///< 0x1 PPS, 0x2 SPS, 0x4 subset SPS waiting
  TagSps* pActiveLayerSps[MAX_DQ_LAYER_NUM];  ///< per dependency_id; may point into either SPS table
  int32_t iLastInvalidPpsId;                ///< -1 when none
  int32_t iLastInvalidPpsIdCount;
  int32_t iLastInvalidSpsId;
  int32_t iLastInvalidSpsIdCount;
  int32_t iLastInvalidSubsetSpsId;
  int32_t iLastInvalidSubsetSpsIdCount;
  /// Waiting-overwrite target ids (valid while the matching bit of iPendingOverwrites is set).
  int32_t iOverwriteSpsId;
  int32_t iOverwriteSubsetSpsId;
  int32_t iOverwritePpsId;
  /// Parse-only copies (re-emitted before an IDR access unit).
  TagParamSetBsInfo sSpsBsInfo[MAX_SPS_COUNT];
  TagParamSetBsInfo sSubsetSpsBsInfo[MAX_SPS_COUNT];
  TagParamSetBsInfo sPpsBsInfo[MAX_PPS_COUNT];
};

/// Reference-base-picture marking of the scalable extension (G.7.3.3.5).
struct TagRefBasePicMarking {
  bool bAdaptiveRefBasePicMarkingModeFlag;
  struct {
    uint32_t uiMmcoType;
    int32_t iShortFrameNum;   ///< difference_of_base_pic_nums_minus1 + 1
    uint32_t uiLongTermPicNum;
  } mmco_base[66 + 1];
};

/// Sets the defaults of the tables: bPlainAvcOnly 1, presence and run counters 0, invalid ids -1.
void QuelDecoderSpsPpsDefaults(TagParamSetTables* pTables);

/// Table A-1 row for level_idc (11 with constraint_set3 is level 1b); null when unknown.
const TagLevelLimits* GetLevelLimits(int32_t iLevelIdc, bool bConstraintSet3);

/// Reads an SPS (NAL type 7) or subset SPS (type 15) from pBs; srcNal/srcLen is the unit as it came
/// in (emulation bytes kept, header included) for the parse-only copy. Outputs the size in pixels.
/// Returns 0 or an internal error number.
QuelCommon::QuelStatus ParseSps(TagQuelDecoderContext* pCtx, TagBitStringAux* pBs, int32_t* pPicWidth, int32_t* pPicHeight,
                 const uint8_t* pSrcNal, int32_t iSrcNalLen);
QuelCommon::QuelStatus DecodeSpsSvcExt(TagQuelDecoderContext* pCtx, TagSubsetSps* pSpsExt, TagBitStringAux* pBs);
QuelCommon::QuelStatus ParseVui(TagQuelDecoderContext* pCtx, TagSps* pSps, TagBitStringAux* pBs);
/// Reads a PPS (NAL type 8) into the tables (pPpsList: the context's table).
QuelCommon::QuelStatus ParsePps(TagQuelDecoderContext* pCtx, TagPps* pPpsList, TagBitStringAux* pBs, const uint8_t* pSrcNal,
                 int32_t iSrcNalLen);
/// Reads the scaling lists of an SPS (bIsPps false) or PPS (7.3.2.1.1.1), with fall-back rule A
/// or B. pSps is the SPS the PPS refers to (for rule B), or the SPS being read.
QuelCommon::QuelStatus ParseScalingList(const TagSps* pSps, TagBitStringAux* pBs, bool bIsPps, bool bTransform8x8,
                         bool* pPresentFlags, uint8_t (*pLists4x4)[16], uint8_t (*pLists8x8)[64]);
/// True when the set is in use (by an active layer, the picture in progress or pending units).
bool CheckSpsActive(TagQuelDecoderContext* pCtx, TagSps* pSps, bool bUseSubsetFlag);
QuelCommon::QuelStatus ParseRefBasePicMarking(TagBitStringAux* pBs, TagRefBasePicMarking* pRefBasePicMarking);
/// Copies all parameter-set tables from one context to another and re-points the destination's
/// active-layer pointers into its own tables.
void CopySpsPps(TagQuelDecoderContext* pFromCtx, TagQuelDecoderContext* pToCtx);
/// Re-inserts emulation-prevention bytes; returns the bytes written (at most iDstCap, else -1).
int32_t RBSP2EBSP(uint8_t* pDst, int32_t iDstCap, const uint8_t* pSrc, int32_t iSrcLen);

}  // namespace QuelDec

#endif
