// Zorvan. Licensed under the BSD 2-Clause licence.
// paraset_trace_test.cpp: the encoder's parameter sets and slice headers read back by ffmpeg's header tracer:
// profiles, levels by size and rate, cropping, VUI, and the id strategies over several IDRs and a resolution change
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "encoder/nal_encap.h"
#include "encoder/paraset_output.h"
#include "encoder/slice.h"
#include "encoder/slice_header_writer.h"
#include "tests/encoder/oracle/trace_headers.h"
#include "tests/encoder/syntax_test_context.h"
#include "tests/support/test_support.h"

using namespace QuelEnc;
using QuelTest::SyntaxContext;
using QuelTest::SyntaxParams;
using QuelTest::TracedUnit;
using QuelTest::TraceHeaders;
using QuelTest::TracerComplained;

namespace {

// Writes the IDR slice header of layer d (no macroblock data) as the next NAL unit of the access unit.
void AppendIdrSliceHeader(SyntaxContext* pS, int d, std::vector<uint8_t>* pStream) {
  TagQuelEncCtx* pCtx = pS->Ctx();
  std::unique_ptr<TagSlice> pSlice(new TagSlice());
  memset(pSlice.get(), 0, sizeof(TagSlice));
  TagDqLayer* pLayer = pCtx->ppDqLayerList[d];
  pLayer->iLoopFilterDisableIdc = 0;
  pCtx->pCurDqLayer = pLayer;
  pCtx->eSliceType = I_SLICE;
  pCtx->eLayerNalType = NAL_UNIT_CODED_SLICE_IDR;
  pCtx->eLayerNalRefIdc = NRI_PRI_HIGHEST;
  pCtx->iPictureQp = 30;
  QuelSliceHeaderExtInit(pCtx, pLayer, pSlice.get());
  SQuelEncoderOutput* pOut = pCtx->pOut;
  ASSERT_EQ(0, QuelLoadNal(pOut, NAL_UNIT_CODED_SLICE_IDR, NRI_PRI_HIGHEST));
  QuelSliceHeaderWrite(pCtx, &pOut->sBsWrite, pLayer, pSlice.get(), pS->Strategy());
  // A few bits stand for the slice data, which the header reader keeps without parsing (CABAC data
  // starts byte-aligned after cabac_alignment_one_bit).
  if (pCtx->pSvcParam->iEntropyCodingModeFlag)
    while (QuelCommon::BsWriterBitsPos(&pOut->sBsWrite) & 7) QuelCommon::BsWriteOneBit(&pOut->sBsWrite, 1);
  QuelCommon::BsWriteBits(&pOut->sBsWrite, 16, 0xA5A5);
  QuelCommon::BsRbspTrailingBits(&pOut->sBsWrite);
  ASSERT_EQ(0, QuelUnloadNal(pOut));
  int32_t iLen = 0;
  ASSERT_EQ(0, QuelEncodeNal(&pOut->sNalList[pOut->iNalIndex - 1], nullptr, pCtx->iFrameBsSize - pCtx->iPosBsBuffer,
                             pCtx->pFrameBs + pCtx->iPosBsBuffer, &iLen));
  pCtx->iPosBsBuffer += iLen;
  const std::vector<uint8_t> kAu = pS->Written();
  pStream->insert(pStream->end(), kAu.begin(), kAu.end());
}

// One IDR access unit: the sets as the frame driver writes them, then a slice header per layer.
void AppendIdr(SyntaxContext* pS, std::vector<uint8_t>* pStream) {
  TagQuelEncCtx* pCtx = pS->Ctx();
  pS->NewAccessUnit();
  SFrameBSInfo* pFbi = new SFrameBSInfo();
  memset(pFbi, 0, sizeof(*pFbi));
  SLayerBSInfo* pLayer = &pFbi->sLayerBsInfo[0];
  pLayer->pBsBuf = pCtx->pFrameBs;
  pLayer->pNalLengths = pCtx->pOut->pNalLen;
  int32_t iLayerNum = 0, iFrameSize = 0;
  const int32_t eStrategy = pCtx->pSvcParam->eSpsPpsIdStrategy;
  const bool bListing =
      eStrategy == SPS_LIST_ID || eStrategy == SPS_LIST_PPS_INCREASING_ID || eStrategy == SPS_PPS_LIST_ID;
  int32_t iRet = 0;
  if (bListing)
    iRet = WriteSavcParaset_Listing(pCtx, pCtx->pSvcParam->iSpatialLayerNum, pLayer, iLayerNum, iFrameSize);
  else if (pCtx->pSvcParam->bSimulcastAVC)
    iRet = WriteSavcParaset(pCtx, 0, pLayer, iLayerNum, iFrameSize);
  else
    iRet = WriteSsvcParaset(pCtx, pCtx->pSvcParam->iSpatialLayerNum, pLayer, iLayerNum, iFrameSize);
  delete pFbi;
  ASSERT_EQ(0, iRet);
  // The frame driver keeps writing after the sets; only the slice is added here.
  const int32_t iSetsEnd = pCtx->iPosBsBuffer;
  ASSERT_EQ(iSetsEnd, iFrameSize);
  const std::vector<uint8_t> kSets = pS->Written();
  pStream->insert(pStream->end(), kSets.begin(), kSets.end());
  pCtx->iPosBsBuffer = 0;
  AppendIdrSliceHeader(pS, 0, pStream);
}

struct ParasetCase {
  const char* kpName;
  int iWidth, iHeight;
  float fFps;
  int iProfile;  // 0: encoder's choice
  int iLevel;    // configured level, 0: none
  int iBitrate;  // layer bit rate, 0: none
  int iNumRef;
  bool bCrop;
  bool bCabac;
  int iVuiKind;  // 0 none, 1 video signal with colour, 2 aspect ratio 255 (sar 4:3), 3 aspect ratio idc 1
  // Expected values, worked out by hand from H.264 Table A-1 and 7.4.2.1.1.
  int iWantProfile, iWantLevel, iWantCs0, iWantCs1, iWantCs3;
  int iWantWidthMbs, iWantHeightMbs;
  int iWantCropRight, iWantCropBottom;  // -1: no cropping window
};
void PrintTo(const ParasetCase& c, std::ostream* os) {
  *os << c.kpName;
}

SEncParamExt ParamsOf(const ParasetCase& c) {
  SEncParamExt s = SyntaxParams(c.iWidth, c.iHeight, c.fFps);
  s.iNumRefFrame = c.iNumRef;
  s.bWriteCropWindow = c.bCrop;
  s.iEntropyCodingModeFlag = c.bCabac ? 1 : 0;
  s.eSpsPpsIdStrategy = CONSTANT_ID;
  SSpatialLayerConfig& l = s.sSpatialLayers[0];
  l.uiProfileIdc = c.iProfile;
  l.uiLevelIdc = c.iLevel;
  // 64 kbit/s fits every level; larger rates choose the level.
  l.iSpatialBitrate = c.iBitrate ? c.iBitrate : 64000;
  s.iTargetBitrate = l.iSpatialBitrate;
  l.iMaxSpatialBitrate = 0;
  if (c.iVuiKind == 1) {
    l.bVuiSignalTypeFlag = true;
    l.uiVuiVideoFormat = 5;
    l.bVuiFullRange = true;
    l.bVuiColourDescFlag = true;
    l.uiVuiColourPrimaries = 1;
    l.uiVuiTransfer = 6;
    l.uiVuiMatrix = 5;
  } else if (c.iVuiKind == 2) {
    l.bVuiAspectRatioFlag = true;
    l.eAspectRatio = 255;
    l.uiSarWidth = 4;
    l.uiSarHeight = 3;
  } else if (c.iVuiKind == 3) {
    l.bVuiAspectRatioFlag = true;
    l.eAspectRatio = 1;
  }
  return s;
}

class ParasetTrace : public ::testing::TestWithParam<ParasetCase> {};

TEST_P(ParasetTrace, FfmpegReadsTheExpectedFields) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const ParasetCase& c = GetParam();
  SyntaxContext s;
  ASSERT_TRUE(s.Build(ParamsOf(c)));
  std::vector<uint8_t> vStream;
  AppendIdr(&s, &vStream);
  if (HasFatalFailure()) return;
  QuelTest::TempDir dir;
  const std::string kPath = dir.File("sets.264");
  ASSERT_TRUE(QuelTest::WriteFile(kPath, vStream.data(), vStream.size()));
  std::vector<TracedUnit> vUnits;
  std::string sLog;
  ASSERT_TRUE(TraceHeaders(kPath, &vUnits, &sLog)) << sLog;
  EXPECT_FALSE(TracerComplained(sLog)) << sLog;
  ASSERT_EQ(3u, vUnits.size()) << sLog;
  const TracedUnit& sps = vUnits[0];
  const TracedUnit& pps = vUnits[1];
  const TracedUnit& sh = vUnits[2];
  ASSERT_EQ("Sequence Parameter Set", sps.sTitle);
  ASSERT_EQ("Picture Parameter Set", pps.sTitle);
  ASSERT_EQ("Slice Header", sh.sTitle);

  EXPECT_EQ(3, sps.Get("nal_ref_idc"));
  EXPECT_EQ(c.iWantProfile, sps.Get("profile_idc"));
  EXPECT_EQ(c.iWantCs0, sps.Get("constraint_set0_flag"));
  EXPECT_EQ(c.iWantCs1, sps.Get("constraint_set1_flag"));
  EXPECT_EQ(0, sps.Get("constraint_set2_flag"));
  EXPECT_EQ(c.iWantCs3, sps.Get("constraint_set3_flag"));
  EXPECT_EQ(c.iWantLevel, sps.Get("level_idc"));
  EXPECT_EQ(0, sps.Get("seq_parameter_set_id"));
  EXPECT_EQ(c.iWantProfile == 100, sps.Has("chroma_format_idc"));
  if (c.iWantProfile == 100) {
    EXPECT_EQ(1, sps.Get("chroma_format_idc"));
    EXPECT_EQ(0, sps.Get("bit_depth_luma_minus8"));
  }
  EXPECT_EQ(11, sps.Get("log2_max_frame_num_minus4"));
  EXPECT_EQ(2, sps.Get("pic_order_cnt_type"));
  EXPECT_EQ(c.iNumRef, sps.Get("max_num_ref_frames"));
  EXPECT_EQ(c.iNumRef == 1 ? 0 : 1, sps.Get("gaps_in_frame_num_allowed_flag"));
  EXPECT_EQ(c.iWantWidthMbs - 1, sps.Get("pic_width_in_mbs_minus1"));
  EXPECT_EQ(c.iWantHeightMbs - 1, sps.Get("pic_height_in_map_units_minus1"));
  EXPECT_EQ(1, sps.Get("frame_mbs_only_flag"));
  EXPECT_EQ(c.iWantLevel >= 30 ? 1 : 0, sps.Get("direct_8x8_inference_flag"));
  EXPECT_EQ(c.iWantCropRight >= 0 ? 1 : 0, sps.Get("frame_cropping_flag"));
  if (c.iWantCropRight >= 0) {
    EXPECT_EQ(0, sps.Get("frame_crop_left_offset"));
    EXPECT_EQ(c.iWantCropRight, sps.Get("frame_crop_right_offset"));
    EXPECT_EQ(0, sps.Get("frame_crop_top_offset"));
    EXPECT_EQ(c.iWantCropBottom, sps.Get("frame_crop_bottom_offset"));
  }
  EXPECT_EQ(1, sps.Get("vui_parameters_present_flag"));
  EXPECT_EQ(c.iVuiKind >= 2 ? 1 : 0, sps.Get("aspect_ratio_info_present_flag"));
  if (c.iVuiKind == 2) {
    EXPECT_EQ(255, sps.Get("aspect_ratio_idc"));
    EXPECT_EQ(4, sps.Get("sar_width"));
    EXPECT_EQ(3, sps.Get("sar_height"));
  }
  if (c.iVuiKind == 3) {
    EXPECT_EQ(1, sps.Get("aspect_ratio_idc"));
  }
  EXPECT_EQ(c.iVuiKind == 1 ? 1 : 0, sps.Get("video_signal_type_present_flag"));
  if (c.iVuiKind == 1) {
    EXPECT_EQ(5, sps.Get("video_format"));
    EXPECT_EQ(1, sps.Get("video_full_range_flag"));
    EXPECT_EQ(1, sps.Get("colour_description_present_flag"));
    EXPECT_EQ(1, sps.Get("colour_primaries"));
    EXPECT_EQ(6, sps.Get("transfer_characteristics"));
    EXPECT_EQ(5, sps.Get("matrix_coefficients"));
  }
  EXPECT_EQ(0, sps.Get("timing_info_present_flag"));
  EXPECT_EQ(1, sps.Get("bitstream_restriction_flag"));
  EXPECT_EQ(0, sps.Get("max_num_reorder_frames"));
  EXPECT_EQ(c.iNumRef, sps.Get("max_dec_frame_buffering"));

  EXPECT_EQ(0, pps.Get("pic_parameter_set_id"));
  EXPECT_EQ(0, pps.Get("seq_parameter_set_id"));
  EXPECT_EQ(c.bCabac ? 1 : 0, pps.Get("entropy_coding_mode_flag"));
  EXPECT_EQ(0, pps.Get("num_slice_groups_minus1"));
  EXPECT_EQ(0, pps.Get("pic_init_qp_minus26"));
  EXPECT_EQ(0, pps.Get("chroma_qp_index_offset"));
  EXPECT_EQ(1, pps.Get("deblocking_filter_control_present_flag"));

  EXPECT_EQ(5, sh.Get("nal_unit_type"));
  EXPECT_EQ(0, sh.Get("first_mb_in_slice"));
  EXPECT_EQ(2, sh.Get("slice_type"));
  EXPECT_EQ(0, sh.Get("pic_parameter_set_id"));
  EXPECT_EQ(0, sh.Get("frame_num"));
  EXPECT_EQ(1, sh.Get("idr_pic_id"));  // incremented when the sets of the IDR were written
  EXPECT_EQ(4, sh.Get("slice_qp_delta"));
  EXPECT_EQ(0, sh.Get("disable_deblocking_filter_idc"));
}

// Levels: the first Table A-1 row whose MaxMBPS, MaxFS, sqrt(8 MaxFS), MaxDpbMbs and MaxBR fit.
const ParasetCase kParasetCases[] = {
    // 11 x 9 MBs at 30 fps: 2970 MB/s > 1485 (level 1), level 1.1 fits.
    {"qcif_baseline", 176, 144, 30, 0, 0, 0, 1, true, false, 0, 66, 11, 1, 1, 0, 11, 9, -1, -1},
    // At 15 fps exactly 1485 MB/s: level 1.
    {"qcif_15fps_level1", 176, 144, 15, 0, 0, 0, 1, true, false, 0, 66, 10, 1, 1, 0, 11, 9, -1, -1},
    // 100 kbit/s is above level 1 (64 x 1200) and within 1b (128 x 1200): Baseline writes 1b as 11 + cs3.
    {"qcif_level1b", 176, 144, 15, 0, 0, 100000, 1, true, false, 0, 66, 11, 1, 1, 1, 11, 9, -1, -1},
    // 3600 MBs, 108000 MB/s: level 3.1.
    {"hd720_level31", 1280, 720, 30, 0, 0, 0, 1, true, false, 0, 66, 31, 1, 1, 0, 80, 45, -1, -1},
    // 120 x 68 MBs (1088 lines, 4 chroma rows cropped), 244800 MB/s: level 4.
    {"hd1080_crop_level40", 1920, 1080, 30, 0, 0, 0, 1, true, false, 0, 66, 40, 1, 1, 0, 120, 68, 0, 4},
    // The same without the cropping window.
    {"hd1080_no_crop", 1920, 1080, 30, 0, 0, 0, 1, false, false, 0, 66, 40, 1, 1, 0, 120, 68, -1, -1},
    // 60 fps: 489600 MB/s: level 4.2.
    {"hd1080_60fps_level42", 1920, 1080, 60, 0, 0, 0, 1, true, false, 0, 66, 42, 1, 1, 0, 120, 68, 0, 4},
    // 642 x 362 in 41 x 23 MBs (656 x 368): 7 and 3 chroma pairs cropped; 28290 MB/s: level 3.
    {"odd_mb_size_crop", 642, 362, 30, 0, 0, 0, 1, true, false, 0, 66, 30, 1, 1, 0, 41, 23, 7, 3},
    // 641 x 361 is coded as 640 x 360 shown (even sizes): 8 and 4 chroma pairs cropped.
    {"odd_size_rounds_down", 641, 361, 30, 0, 0, 0, 1, true, false, 0, 66, 30, 1, 1, 0, 41, 23, 8, 4},
    // Main profile: constraint_set1 only; CABAC in the PPS.
    {"main_cabac", 640, 480, 30, 77, 0, 0, 1, true, true, 0, 77, 30, 0, 1, 0, 40, 30, -1, -1},
    // High profile carries chroma_format_idc and the bit depths.
    {"high_profile", 640, 480, 30, 100, 0, 0, 1, true, false, 0, 100, 30, 0, 0, 0, 40, 30, -1, -1},
    // 13 Mbit/s is above level 3 (10000 x 1200) and within 3.1.
    {"bitrate_raises_level", 640, 480, 30, 0, 0, 13000000, 1, true, false, 0, 66, 31, 1, 1, 0, 40, 30, -1, -1},
    // A configured level above the need is kept; one below is raised.
    {"configured_level_kept", 176, 144, 30, 0, 41, 0, 1, true, false, 0, 66, 41, 1, 1, 0, 11, 9, -1, -1},
    {"configured_level_raised", 1280, 720, 30, 0, 10, 0, 1, true, false, 0, 66, 31, 1, 1, 0, 80, 45, -1, -1},
    // Four references: gaps allowed, a DPB of 4 x 1200 MBs still within level 3.
    {"four_refs", 640, 480, 30, 0, 0, 0, 4, true, false, 0, 66, 30, 1, 1, 0, 40, 30, -1, -1},
    // VUI: video signal type with colour description; extended and table aspect ratios.
    {"vui_signal_colour", 640, 480, 30, 0, 0, 0, 1, true, false, 1, 66, 30, 1, 1, 0, 40, 30, -1, -1},
    {"vui_sar_extended", 640, 480, 30, 0, 0, 0, 1, true, false, 2, 66, 30, 1, 1, 0, 40, 30, -1, -1},
    // 300 MBs at 30 fps: 9000 MB/s, level 1.3.
    {"vui_sar_square", 320, 240, 30, 0, 0, 0, 1, true, false, 3, 66, 13, 1, 1, 0, 20, 15, -1, -1},
};
INSTANTIATE_TEST_SUITE_P(Sets, ParasetTrace, ::testing::ValuesIn(kParasetCases),
                         [](const ::testing::TestParamInfo<ParasetCase>& i) { return std::string(i.param.kpName); });

}  // namespace
