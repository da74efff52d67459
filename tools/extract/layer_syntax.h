// Zorvan. Licensed under the BSD 2-Clause licence.
// layer_syntax.h: the NAL unit headers, (subset) sequence and picture parameter sets and slice headers of
// a scalable or simulcast stream as far as taking one layer out needs them, with the bit positions of
// the parts that a plain stream writes differently
#ifndef ZORVAN_TOOLS_EXTRACT_LAYER_SYNTAX_H
#define ZORVAN_TOOLS_EXTRACT_LAYER_SYNTAX_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

namespace QuelTools {

/// nal_unit_type values the extractor tells apart.
enum NalType : int {
  kNalSlice = 1,
  kNalIdrSlice = 5,
  kNalSps = 7,
  kNalPps = 8,
  kNalPrefix = 14,
  kNalSubsetSps = 15,
  kNalScalableSlice = 20,
};

/// The NAL unit header (7.3.1) and, for types 14 and 20, its scalable extension (G.7.3.1.1).
struct NalHeader {
  int iRefIdc = 0;
  int iType = 0;
  bool bExtension = false;  ///< the three extension bytes are present (svc_extension_flag 1)
  bool bIdr = false;
  bool bNoInterLayerPred = true;
  int iDependencyId = 0;
  int iQualityId = 0;
  int iTemporalId = 0;
  bool bUseRefBasePic = false;
  size_t iBytes = 1;        ///< header bytes before the RBSP: 1, or 4 with the extension
};

/// False when the bytes (after the start code) are too short for the header their type needs.
bool ParseNalHeader(const uint8_t* kpNal, size_t iLen, NalHeader* pHeader);

/// A sequence parameter set (7.3.2.1.1), or a subset sequence parameter set (7.3.2.1.3) with the
/// fields of its scalable extension (G.7.3.2.1.4) that slice headers depend on.
struct SpsInfo {
  bool bSubset = false;
  int iProfileIdc = 0;
  int iConstraintFlags = 0;  ///< constraint_set0..5 flags and the reserved bits: the byte as written
  int iLevelIdc = 0;
  uint32_t uiId = 0;
  int iChromaFormatIdc = 1;
  bool bSeparateColourPlane = false;
  int iBitDepthLuma = 8;
  int iBitDepthChroma = 8;
  bool bTransformBypass = false;
  bool bScalingMatrix = false;
  uint32_t uiLog2MaxFrameNum = 4;
  uint32_t uiPocType = 0;
  uint32_t uiLog2MaxPocLsb = 4;
  bool bDeltaPicOrderAlwaysZero = false;
  uint32_t uiWidthMbs = 0;
  uint32_t uiHeightMapUnits = 0;
  bool bFrameMbsOnly = true;
  int iWidth = 0;   ///< visible size after cropping, in luma samples
  int iHeight = 0;
  bool bTiming = false;
  uint32_t uiNumUnitsInTick = 0;
  uint32_t uiTimeScale = 0;
  size_t iIdStart = 0;      ///< bit position of seq_parameter_set_id
  size_t iFormatStart = 0;  ///< bit position of chroma_format_idc (where the high-profile fields start)
  size_t iFormatEnd = 0;    ///< bit position after them (log2_max_frame_num_minus4)
  size_t iDataEnd = 0;      ///< bit position after seq_parameter_set_data (with its VUI)
  // Scalable extension (subset sets of profiles 83 and 86).
  bool bInterLayerDeblockingCtrl = false;
  int iExtendedSpatialScalability = 0;
  bool bAdaptiveTcoeffLevelPred = false;
  bool bSliceHeaderRestriction = true;

  int ChromaArrayType() const { return bSeparateColourPlane ? 0 : iChromaFormatIdc; }
  uint32_t PicSizeInMapUnits() const { return uiWidthMbs * uiHeightMapUnits; }
};

/// Parses the RBSP of a type 7 (bSubset false) or 15 unit. False with the reason in *pError.
bool ParseSps(const std::vector<uint8_t>& kRbsp, bool bSubset, SpsInfo* pSps, std::string* pError);

/// A picture parameter set (7.3.2.2), the fields slice headers and the profile choice depend on.
struct PpsInfo {
  uint32_t uiId = 0;
  uint32_t uiSpsId = 0;
  bool bCabac = false;
  bool bBottomFieldPicOrder = false;
  uint32_t uiNumSliceGroups = 1;
  uint32_t uiSliceGroupMapType = 0;
  uint32_t uiSliceGroupChangeRate = 1;
  uint32_t uiNumRefIdxL0Default = 1;
  uint32_t uiNumRefIdxL1Default = 1;
  bool bWeightedPred = false;
  uint32_t uiWeightedBipredIdc = 0;
  bool bDeblockingCtrl = false;
  bool bRedundantPicCnt = false;
  bool bTransform8x8 = false;
  bool bScalingMatrix = false;
};

/// Parses the RBSP of a type 8 unit. False with the reason in *pError.
bool ParsePps(const std::vector<uint8_t>& kRbsp, PpsInfo* pPps, std::string* pError);

/// A slice header (7.3.3, or G.7.3.3.4 for type 20) with the bit positions where a plain header
/// differs from a scalable one without inter-layer prediction.
struct SliceInfo {
  uint32_t uiFirstMb = 0;
  uint32_t uiSliceType = 0;  ///< 0..9 as written
  uint32_t uiPpsId = 0;
  uint32_t uiFrameNum = 0;
  bool bField = false;
  bool bBottomField = false;
  uint32_t uiIdrPicId = 0;
  uint32_t uiPocLsb = 0;
  int32_t iDeltaPocBottom = 0;
  int32_t iDeltaPoc[2] = {0, 0};
  bool bFull = false;          ///< the whole header was read (the positions below are valid)
  uint32_t uiDisableDeblocking = 0;
  uint32_t uiScanIdxStart = 0;
  uint32_t uiScanIdxEnd = 15;
  size_t iMarkingEnd = 0;      ///< after dec_ref_pic_marking: store_ref_base_pic_flag and its marking follow
  size_t iQpStart = 0;         ///< cabac_init_idc or slice_qp_delta: what a plain header continues with
  size_t iDeblockingIdcStart = 0;  ///< disable_deblocking_filter_idc (when present; else = iDeblockingIdcEnd)
  size_t iDeblockingIdcEnd = 0;
  size_t iPlainEnd = 0;        ///< after slice_group_change_cycle: where a plain header ends
  size_t iDataStart = 0;       ///< where slice_data() begins

  /// slice_type mod 5: 0 P, 1 B, 2 I, 3 SP, 4 SI.
  uint32_t Kind() const { return uiSliceType % 5; }
};

/// Parses a slice header of a unit of type 1, 5 or 20 (kHeader) with its parameter sets. For a type 20
/// unit with inter-layer prediction or quality_id above 0 only the fields up to the picture order count
/// are read (bFull false). False with the reason in *pError.
bool ParseSliceHeader(const std::vector<uint8_t>& kRbsp, const NalHeader& kHeader, const SpsInfo& kSps,
                      const PpsInfo& kPps, SliceInfo* pSlice, std::string* pError);

}  // namespace QuelTools

#endif
