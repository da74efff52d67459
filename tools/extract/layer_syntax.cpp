// Zorvan. Licensed under the BSD 2-Clause licence.
// layer_syntax.cpp: NAL unit headers, parameter sets and slice headers read for layer extraction
#include "tools/extract/layer_syntax.h"

#include "tools/util/rbsp.h"

namespace QuelTools {

namespace {

// More entries than any list of the H.264 standard holds: a longer one is damage, not a stream.
const int kMaxListEntries = 100;
// Pictures larger than this many macroblocks in either direction are taken as damage.
const uint32_t kMaxSideMbs = 1024;

bool Fail(std::string* pError, const std::string& kWhat) {
  *pError = kWhat;
  return false;
}

// 7.3.2.1.1.1: a scaling list is read only to be skipped.
void SkipScalingList(RbspReader* r, int iSize) {
  int iLast = 8, iNext = 8;
  for (int j = 0; j < iSize && !r->Failed(); ++j) {
    if (iNext != 0) iNext = (iLast + r->Se() + 256) % 256;
    iLast = iNext == 0 ? iLast : iNext;
  }
}

// E.1.2: hrd_parameters(), read to find the end of the VUI.
bool SkipHrd(RbspReader* r) {
  const uint32_t kCount = r->Ue() + 1;
  if (kCount > 32) return false;
  r->Bits(8);  // bit_rate_scale, cpb_size_scale
  for (uint32_t i = 0; i < kCount && !r->Failed(); ++i) {
    r->Ue();
    r->Ue();
    r->Flag();
  }
  r->Bits(20);  // four delay and offset lengths
  return !r->Failed();
}

// E.1.1: vui_parameters(); keeps the timing.
bool ParseVui(RbspReader* r, SpsInfo* s) {
  if (r->Flag() && r->Bits(8) == 255) r->Bits(32);  // aspect_ratio_idc, sar_width, sar_height
  if (r->Flag()) r->Flag();                         // overscan
  if (r->Flag()) {                                  // video_signal_type
    r->Bits(4);
    if (r->Flag()) r->Bits(24);
  }
  if (r->Flag()) {  // chroma_loc_info
    r->Ue();
    r->Ue();
  }
  if (r->Flag()) {
    s->uiNumUnitsInTick = r->Bits(32);
    s->uiTimeScale = r->Bits(32);
    s->bTiming = true;
    r->Flag();  // fixed_frame_rate_flag
  }
  const bool kNal = r->Flag();
  if (kNal && !SkipHrd(r)) return false;
  const bool kVcl = r->Flag();
  if (kVcl && !SkipHrd(r)) return false;
  if (kNal || kVcl) r->Flag();  // low_delay_hrd_flag
  r->Flag();                    // pic_struct_present_flag
  if (r->Flag()) {              // bitstream_restriction_flag
    r->Flag();
    for (int i = 0; i < 6; ++i) r->Ue();
  }
  return !r->Failed();
}

bool IsHighSyntaxProfile(int p) {
  return p == 100 || p == 110 || p == 122 || p == 244 || p == 44 || p == 83 || p == 86 || p == 118 || p == 128 ||
         p == 138 || p == 139 || p == 134 || p == 135;
}

// 7.3.3.1: ref_pic_list_modification() of one list.
bool SkipListModification(RbspReader* r) {
  if (!r->Flag()) return true;
  for (int i = 0; i < kMaxListEntries && !r->Failed(); ++i) {
    const uint32_t kIdc = r->Ue();
    if (kIdc == 3) return true;
    if (kIdc > 5) return false;
    r->Ue();  // abs_diff_pic_num_minus1, long_term_pic_num or abs_diff_view_idx_minus1
  }
  return false;
}

// 7.3.3.2: pred_weight_table().
bool SkipWeights(RbspReader* r, const SpsInfo& kSps, uint32_t uiL0, uint32_t uiL1, bool bB) {
  r->Ue();  // luma_log2_weight_denom
  const bool kChroma = kSps.ChromaArrayType() != 0;
  if (kChroma) r->Ue();
  for (int iList = 0; iList < (bB ? 2 : 1); ++iList) {
    const uint32_t kN = iList == 0 ? uiL0 : uiL1;
    for (uint32_t i = 0; i < kN && !r->Failed(); ++i) {
      if (r->Flag()) {
        r->Se();
        r->Se();
      }
      if (kChroma && r->Flag()) {
        for (int j = 0; j < 4; ++j) r->Se();
      }
    }
  }
  return !r->Failed();
}

// 7.3.3.3: dec_ref_pic_marking().
bool SkipMarking(RbspReader* r, bool bIdr) {
  if (bIdr) {
    r->Bits(2);
    return !r->Failed();
  }
  if (!r->Flag()) return !r->Failed();
  for (int i = 0; i < kMaxListEntries && !r->Failed(); ++i) {
    const uint32_t kOp = r->Ue();
    if (kOp == 0) return true;
    if (kOp > 6) return false;
    if (kOp == 1 || kOp == 3) r->Ue();
    if (kOp == 2) r->Ue();
    if (kOp == 3 || kOp == 6) r->Ue();
    if (kOp == 4) r->Ue();
  }
  return false;
}

// G.7.3.3.5: dec_ref_base_pic_marking().
bool SkipBaseMarking(RbspReader* r) {
  if (!r->Flag()) return !r->Failed();
  for (int i = 0; i < kMaxListEntries && !r->Failed(); ++i) {
    const uint32_t kOp = r->Ue();
    if (kOp == 0) return true;
    if (kOp > 2) return false;
    r->Ue();
  }
  return false;
}

// Ceil(Log2(x)) for x >= 1.
int CeilLog2(uint64_t x) {
  int n = 0;
  while ((1ull << n) < x) ++n;
  return n;
}

}  // namespace

bool ParseNalHeader(const uint8_t* kpNal, size_t iLen, NalHeader* pHeader) {
  if (iLen < 1 || (kpNal[0] & 0x80) != 0) return false;
  NalHeader h;
  h.iRefIdc = (kpNal[0] >> 5) & 3;
  h.iType = kpNal[0] & 31;
  h.iBytes = 1;
  if (h.iType == kNalPrefix || h.iType == kNalScalableSlice) {
    if (iLen < 4) return false;
    h.iBytes = 4;
    h.bExtension = (kpNal[1] & 0x80) != 0;
    if (h.bExtension) {
      // G.7.3.1.1
      h.bIdr = (kpNal[1] & 0x40) != 0;
      h.bNoInterLayerPred = (kpNal[2] & 0x80) != 0;
      h.iDependencyId = (kpNal[2] >> 4) & 7;
      h.iQualityId = kpNal[2] & 15;
      h.iTemporalId = (kpNal[3] >> 5) & 7;
      h.bUseRefBasePic = (kpNal[3] & 0x10) != 0;
    }
  }
  *pHeader = h;
  return true;
}

bool ParseSps(const std::vector<uint8_t>& kRbsp, bool bSubset, SpsInfo* pSps, std::string* pError) {
  RbspReader r(kRbsp);
  SpsInfo s;
  s.bSubset = bSubset;
  s.iProfileIdc = static_cast<int>(r.Bits(8));
  s.iConstraintFlags = static_cast<int>(r.Bits(8));
  s.iLevelIdc = static_cast<int>(r.Bits(8));
  s.iIdStart = r.Position();
  s.uiId = r.Ue();
  if (s.uiId > 31) return Fail(pError, "seq_parameter_set_id " + std::to_string(s.uiId) + " is above 31");
  s.iFormatStart = r.Position();
  if (IsHighSyntaxProfile(s.iProfileIdc)) {
    const uint32_t kChroma = r.Ue();
    if (kChroma > 3) return Fail(pError, "chroma_format_idc " + std::to_string(kChroma) + " is above 3");
    s.iChromaFormatIdc = static_cast<int>(kChroma);
    if (kChroma == 3) s.bSeparateColourPlane = r.Flag();
    const uint32_t kLuma = r.Ue(), kChromaDepth = r.Ue();
    if (kLuma > 6 || kChromaDepth > 6) return Fail(pError, "a bit depth above 14");
    s.iBitDepthLuma = 8 + static_cast<int>(kLuma);
    s.iBitDepthChroma = 8 + static_cast<int>(kChromaDepth);
    s.bTransformBypass = r.Flag();
    s.bScalingMatrix = r.Flag();
    if (s.bScalingMatrix) {
      const int kLists = kChroma != 3 ? 8 : 12;
      for (int i = 0; i < kLists && !r.Failed(); ++i) {
        if (r.Flag()) SkipScalingList(&r, i < 6 ? 16 : 64);
      }
    }
  }
  s.iFormatEnd = r.Position();
  const uint32_t kLog2FrameNum = r.Ue();
  if (kLog2FrameNum > 12) return Fail(pError, "log2_max_frame_num_minus4 is above 12");
  s.uiLog2MaxFrameNum = kLog2FrameNum + 4;
  s.uiPocType = r.Ue();
  if (s.uiPocType > 2) return Fail(pError, "pic_order_cnt_type is above 2");
  if (s.uiPocType == 0) {
    const uint32_t kLog2Poc = r.Ue();
    if (kLog2Poc > 12) return Fail(pError, "log2_max_pic_order_cnt_lsb_minus4 is above 12");
    s.uiLog2MaxPocLsb = kLog2Poc + 4;
  } else if (s.uiPocType == 1) {
    s.bDeltaPicOrderAlwaysZero = r.Flag();
    r.Se();
    r.Se();
    const uint32_t kCycle = r.Ue();
    if (kCycle > 255) return Fail(pError, "num_ref_frames_in_pic_order_cnt_cycle is above 255");
    for (uint32_t i = 0; i < kCycle && !r.Failed(); ++i) r.Se();
  }
  r.Ue();    // max_num_ref_frames
  r.Flag();  // gaps_in_frame_num_value_allowed_flag
  s.uiWidthMbs = r.Ue() + 1;
  s.uiHeightMapUnits = r.Ue() + 1;
  s.bFrameMbsOnly = r.Flag();
  if (r.Failed()) return Fail(pError, "the set is cut short");
  if (s.uiWidthMbs > kMaxSideMbs || s.uiHeightMapUnits > kMaxSideMbs)
    return Fail(pError, "a picture of " + std::to_string(s.uiWidthMbs) + "x" + std::to_string(s.uiHeightMapUnits) +
                            " macroblocks");
  if (!s.bFrameMbsOnly) r.Flag();  // mb_adaptive_frame_field_flag
  r.Flag();                        // direct_8x8_inference_flag
  uint32_t uiCrop[4] = {0, 0, 0, 0};
  if (r.Flag()) {
    for (uint32_t& c : uiCrop) c = r.Ue();
  }
  // 7.4.2.1.1: cropping in chroma sample units.
  const int kCat = s.ChromaArrayType();
  const uint32_t kCropX = kCat == 0 || kCat == 3 ? 1 : 2;
  const uint32_t kCropY = (kCat == 1 ? 2 : 1) * (s.bFrameMbsOnly ? 1 : 2);
  const uint64_t kW = 16ull * s.uiWidthMbs, kH = 16ull * s.uiHeightMapUnits * (s.bFrameMbsOnly ? 1 : 2);
  const uint64_t kCutX = static_cast<uint64_t>(kCropX) * (uint64_t(uiCrop[0]) + uiCrop[1]);
  const uint64_t kCutY = static_cast<uint64_t>(kCropY) * (uint64_t(uiCrop[2]) + uiCrop[3]);
  if (kCutX >= kW || kCutY >= kH) return Fail(pError, "the cropping leaves no picture");
  s.iWidth = static_cast<int>(kW - kCutX);
  s.iHeight = static_cast<int>(kH - kCutY);
  if (r.Flag() && !ParseVui(&r, &s)) return Fail(pError, "its VUI is damaged or cut short");
  s.iDataEnd = r.Position();
  if (bSubset) {
    if (s.iProfileIdc != 83 && s.iProfileIdc != 86)
      return Fail(pError, "profile_idc " + std::to_string(s.iProfileIdc) + " is not a scalable profile (83 or 86)");
    // G.7.3.2.1.4: seq_parameter_set_svc_extension().
    s.bInterLayerDeblockingCtrl = r.Flag();
    s.iExtendedSpatialScalability = static_cast<int>(r.Bits(2));
    if (kCat == 1 || kCat == 2) r.Flag();  // chroma_phase_x_plus1_flag
    if (kCat == 1) r.Bits(2);              // chroma_phase_y_plus1
    if (s.iExtendedSpatialScalability == 1) {
      if (kCat > 0) r.Bits(3);
      for (int i = 0; i < 4; ++i) r.Se();
    }
    if (r.Flag()) s.bAdaptiveTcoeffLevelPred = r.Flag();
    s.bSliceHeaderRestriction = r.Flag();
  }
  if (r.Failed()) return Fail(pError, "the set is cut short");
  *pSps = s;
  return true;
}

bool ParsePps(const std::vector<uint8_t>& kRbsp, PpsInfo* pPps, std::string* pError) {
  RbspReader r(kRbsp);
  PpsInfo p;
  p.uiId = r.Ue();
  if (p.uiId > 255) return Fail(pError, "pic_parameter_set_id " + std::to_string(p.uiId) + " is above 255");
  p.uiSpsId = r.Ue();
  if (p.uiSpsId > 31) return Fail(pError, "seq_parameter_set_id " + std::to_string(p.uiSpsId) + " is above 31");
  p.bCabac = r.Flag();
  p.bBottomFieldPicOrder = r.Flag();
  p.uiNumSliceGroups = r.Ue() + 1;
  if (p.uiNumSliceGroups > 8) return Fail(pError, "more than 8 slice groups");
  if (p.uiNumSliceGroups > 1) {
    p.uiSliceGroupMapType = r.Ue();
    if (p.uiSliceGroupMapType > 6) return Fail(pError, "slice_group_map_type is above 6");
    if (p.uiSliceGroupMapType == 0) {
      for (uint32_t i = 0; i < p.uiNumSliceGroups; ++i) r.Ue();
    } else if (p.uiSliceGroupMapType == 2) {
      for (uint32_t i = 0; i + 1 < p.uiNumSliceGroups; ++i) {
        r.Ue();
        r.Ue();
      }
    } else if (p.uiSliceGroupMapType <= 5) {
      r.Flag();
      p.uiSliceGroupChangeRate = r.Ue() + 1;
    } else {
      const uint32_t kUnits = r.Ue() + 1;
      if (kUnits > kMaxSideMbs * kMaxSideMbs) return Fail(pError, "too many slice group map units");
      const int kBits = CeilLog2(p.uiNumSliceGroups);
      for (uint32_t i = 0; i < kUnits && !r.Failed(); ++i) r.Bits(kBits);
    }
  }
  p.uiNumRefIdxL0Default = r.Ue() + 1;
  p.uiNumRefIdxL1Default = r.Ue() + 1;
  if (p.uiNumRefIdxL0Default > 32 || p.uiNumRefIdxL1Default > 32)
    return Fail(pError, "more than 32 default reference indices");
  p.bWeightedPred = r.Flag();
  p.uiWeightedBipredIdc = r.Bits(2);
  r.Se();  // pic_init_qp_minus26
  r.Se();  // pic_init_qs_minus26
  r.Se();  // chroma_qp_index_offset
  p.bDeblockingCtrl = r.Flag();
  r.Flag();  // constrained_intra_pred_flag
  p.bRedundantPicCnt = r.Flag();
  if (r.Failed()) return Fail(pError, "the set is cut short");
  if (r.MoreData()) {
    p.bTransform8x8 = r.Flag();
    p.bScalingMatrix = r.Flag();
  }
  *pPps = p;
  return true;
}

bool ParseSliceHeader(const std::vector<uint8_t>& kRbsp, const NalHeader& kHeader, const SpsInfo& kSps,
                      const PpsInfo& kPps, SliceInfo* pSlice, std::string* pError) {
  RbspReader r(kRbsp);
  SliceInfo s;
  const bool kScalable = kHeader.iType == kNalScalableSlice;
  s.uiFirstMb = r.Ue();
  s.uiSliceType = r.Ue();
  if (s.uiSliceType > 9) return Fail(pError, "slice_type " + std::to_string(s.uiSliceType) + " is above 9");
  if (kScalable && s.Kind() > 2)
    return Fail(pError, "slice_type " + std::to_string(s.uiSliceType) + " is not a scalable slice type");
  s.uiPpsId = r.Ue();
  if (kSps.bSeparateColourPlane) r.Bits(2);
  s.uiFrameNum = r.Bits(static_cast<int>(kSps.uiLog2MaxFrameNum));
  if (!kSps.bFrameMbsOnly) {
    s.bField = r.Flag();
    if (s.bField) s.bBottomField = r.Flag();
  }
  const bool kIdr = kScalable ? kHeader.bIdr : kHeader.iType == kNalIdrSlice;
  if (kIdr) s.uiIdrPicId = r.Ue();
  if (kSps.uiPocType == 0) {
    s.uiPocLsb = r.Bits(static_cast<int>(kSps.uiLog2MaxPocLsb));
    if (kPps.bBottomFieldPicOrder && !s.bField) s.iDeltaPocBottom = r.Se();
  } else if (kSps.uiPocType == 1 && !kSps.bDeltaPicOrderAlwaysZero) {
    s.iDeltaPoc[0] = r.Se();
    if (kPps.bBottomFieldPicOrder && !s.bField) s.iDeltaPoc[1] = r.Se();
  }
  if (kPps.bRedundantPicCnt) r.Ue();
  if (r.Failed()) return Fail(pError, "the slice header is cut short");
  if (kScalable && (!kHeader.bNoInterLayerPred || kHeader.iQualityId > 0)) {
    *pSlice = s;
    return true;
  }
  const uint32_t kKind = s.Kind();
  const bool kB = kKind == 1, kP = kKind == 0 || kKind == 3;
  if (kB) r.Flag();  // direct_spatial_mv_pred_flag
  uint32_t uiL0 = kPps.uiNumRefIdxL0Default, uiL1 = kPps.uiNumRefIdxL1Default;
  if (kP || kB) {
    if (r.Flag()) {
      uiL0 = r.Ue() + 1;
      if (kB) uiL1 = r.Ue() + 1;
      if (uiL0 > 32 || uiL1 > 32) return Fail(pError, "more than 32 active reference indices");
    }
  }
  if (kKind != 2 && kKind != 4) {
    if (!SkipListModification(&r)) return Fail(pError, "its reference list modification is damaged");
    if (kB && !SkipListModification(&r)) return Fail(pError, "its reference list modification is damaged");
  }
  if ((kPps.bWeightedPred && kP) || (kPps.uiWeightedBipredIdc == 1 && kB)) {
    if (!SkipWeights(&r, kSps, uiL0, uiL1, kB)) return Fail(pError, "its weight table is damaged");
  }
  if (kHeader.iRefIdc != 0 && !SkipMarking(&r, kIdr)) return Fail(pError, "its reference marking is damaged");
  s.iMarkingEnd = r.Position();
  if (kScalable && kHeader.iRefIdc != 0 && !kSps.bSliceHeaderRestriction) {
    const bool kStoreBase = r.Flag();
    if ((kHeader.bUseRefBasePic || kStoreBase) && !kIdr && !SkipBaseMarking(&r))
      return Fail(pError, "its base picture marking is damaged");
  }
  s.iQpStart = r.Position();
  if (kPps.bCabac && kKind != 2 && kKind != 4 && r.Ue() > 2) return Fail(pError, "cabac_init_idc is above 2");
  r.Se();  // slice_qp_delta
  if (kKind == 3 || kKind == 4) {
    if (kKind == 3) r.Flag();  // sp_for_switch_flag
    r.Se();                    // slice_qs_delta
  }
  s.iDeblockingIdcStart = s.iDeblockingIdcEnd = r.Position();
  if (kPps.bDeblockingCtrl) {
    s.uiDisableDeblocking = r.Ue();
    s.iDeblockingIdcEnd = r.Position();
    if (s.uiDisableDeblocking > (kScalable ? 6u : 2u))
      return Fail(pError, "disable_deblocking_filter_idc " + std::to_string(s.uiDisableDeblocking) + " is out of range");
    if (s.uiDisableDeblocking != 1) {
      r.Se();
      r.Se();
    }
  }
  if (kPps.uiNumSliceGroups > 1 && kPps.uiSliceGroupMapType >= 3 && kPps.uiSliceGroupMapType <= 5) {
    // 7.4.3: Ceil(Log2(PicSizeInMapUnits / SliceGroupChangeRate + 1)) bits.
    const uint64_t kRate = kPps.uiSliceGroupChangeRate;
    int iBits = 0;
    while ((kRate << iBits) < uint64_t(kSps.PicSizeInMapUnits()) + kRate) ++iBits;
    r.Bits(iBits);
  }
  s.iPlainEnd = r.Position();
  if (kScalable && !kSps.bSliceHeaderRestriction) {
    s.uiScanIdxStart = r.Bits(4);
    s.uiScanIdxEnd = r.Bits(4);
  }
  s.iDataStart = r.Position();
  if (r.Failed()) return Fail(pError, "the slice header is cut short");
  s.bFull = true;
  *pSlice = s;
  return true;
}

}  // namespace QuelTools
