// Zorvan. Licensed under the BSD 2-Clause licence.
// parameter_sets.h: the encoder's SPS, subset SPS and PPS records, the raw-NAL record and the NAL output record
#ifndef ZORVAN_ENCODER_PARAMETER_SETS_H
#define ZORVAN_ENCODER_PARAMETER_SETS_H

#include <stdint.h>

#include "common/bit_stream.h"

namespace QuelEnc {

/// Array sizes of the listing strategies.
const int32_t MAX_SPS_COUNT = 32;
const int32_t MAX_PPS_COUNT = 57;

/// Sequence parameter set; fields hold the values of the H.264 syntax elements of the same names.
struct TagQuelSPS {
  uint32_t uiSpsId;                ///< internal id (before the strategy's offset)
  int16_t iMbWidth;                ///< pic_width_in_mbs_minus1 + 1
  int16_t iMbHeight;               ///< pic_height_in_map_units_minus1 + 1
  uint32_t uiLog2MaxFrameNum;      ///< 15
  uint32_t uiPocType;              ///< pic_order_cnt_type, 2
  uint32_t iLog2MaxPocLsb;         ///< 16 (not written while the type is 2)
  int16_t iFrameCropLeft;          ///< crop offsets in chroma sample pairs
  int16_t iFrameCropRight;
  int16_t iFrameCropTop;
  int16_t iFrameCropBottom;
  int16_t iNumRefFrames;           ///< max_num_ref_frames
  uint8_t uiProfileIdc;            ///< profile_idc
  uint8_t iLevelIdc;               ///< level_idc
  bool bGapsInFrameNumValueAllowedFlag;
  bool bFrameCroppingFlag;
  bool bVuiParamPresentFlag;
  bool bVideoSignalTypePresent;
  uint8_t uiVideoFormat;
  bool bFullRange;
  bool bColorDescriptionPresent;
  uint8_t uiColorPrimaries;
  uint8_t uiTransferCharacteristics;
  uint8_t uiColorMatrix;
  bool bConstraintSet0Flag;
  bool bConstraintSet1Flag;
  bool bConstraintSet2Flag;
  bool bConstraintSet3Flag;
  bool bAspectRatioPresent;
  int32_t eAspectRatio;            ///< aspect_ratio_idc
  uint16_t sAspectRatioExtWidth;   ///< sar_width (aspect_ratio_idc 255)
  uint16_t sAspectRatioExtHeight;  ///< sar_height
};

/// SVC extension values of a subset SPS.
struct TagSpsSvcExt {
  uint8_t iExtendedSpatialScalability;  ///< extended_spatial_scalability_idc, 0
  bool bAdaptiveTcoeffLevelPredFlag;
  bool bSeqTcoeffLevelPredFlag;
  bool bSliceHeaderRestrictionFlag;     ///< 1
};

/// Subset SPS (H.264 Annex G): the SPS part, then the SVC extension.
struct TagSubsetSps {
  TagQuelSPS pSps;
  TagSpsSvcExt sSpsSvcExt;
};

/// Picture parameter set.
struct TagQuelPPS {
  uint32_t iSpsId;                 ///< SPS or subset SPS it refers to
  uint32_t iPpsId;
  uint8_t iPicInitQp;              ///< 26
  uint8_t iPicInitQs;              ///< 26
  int8_t uiChromaQpIndexOffset;    ///< 0
  bool bEntropyCodingModeFlag;
  bool bDeblockingFilterControlPresentFlag;  ///< always true
};

/// The sets of a listing strategy carried across a rebuild of the context.
struct TagExistingParasetList {
  TagQuelSPS sSps[MAX_SPS_COUNT];
  TagSubsetSps sSubsetSps[MAX_SPS_COUNT];
  TagQuelPPS sPps[MAX_PPS_COUNT];
  uint32_t uiInUseSpsNum;
  uint32_t uiInUseSubsetSpsNum;
  uint32_t uiInUsePpsNum;
};

/// NAL unit header values of a raw NAL unit.
struct TagNalUnitHeader {
  uint8_t uiForbiddenZeroBit;  ///< 0
  uint8_t uiNalRefIdc;         ///< 0..3
  int32_t eNalUnitType;        ///< nal_unit_type
};

/// One NAL unit as RBSP in a staging buffer (`QuelLoadNal` opens, `QuelUnloadNal` closes).
struct TagQuelNalRaw {
  uint8_t* pRawData;           ///< first RBSP byte in the staging buffer
  int32_t iPayloadSize;        ///< RBSP bytes
  TagNalUnitHeader sNalHeader;
  int32_t iStartPos;           ///< byte offset of the payload in the staging buffer
};

/// SVC NAL header extension values (one per layer record); the encoder writes priority_id 0,
/// no_inter_layer_pred_flag 1, quality_id 0, use_ref_base_pic_flag 0 and output_flag 1.
struct TagNalUnitHeaderExt {
  TagNalUnitHeader sNalUnitHeader;
  bool bIdrFlag;
  uint8_t uiDependencyId;
  uint8_t uiTemporalId;
  bool bDiscardableFlag;
};

/// NAL output record of the context: the staging buffer for RBSPs written on the caller's thread,
/// its writer, the list of NAL units of the access unit and their encapsulated lengths.
struct SQuelEncoderOutput {
  uint8_t* pBsBuffer;        ///< staging buffer ("pOut->pBsBuffer")
  int32_t uiSize;            ///< its size in bytes
  TagBitStringAux sBsWrite;  ///< writer over pBsBuffer
  TagQuelNalRaw* sNalList;   ///< iCountNals entries ("pOut->sNalList")
  int32_t* pNalLen;          ///< encapsulated length of each NAL unit ("pOut->pNalLen")
  int32_t iCountNals;        ///< capacity of sNalList and pNalLen
  int32_t iNalIndex;         ///< NAL units opened so far in the access unit
  int32_t iLayerBsIndex;     ///< output layers filled so far
};

}  // namespace QuelEnc

#endif
