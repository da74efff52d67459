// Zorvan. Licensed under the BSD 2-Clause licence.
// frame_driver_roundtrip_test.cpp: the frame driver over several pictures (temporal layers with pictures no other
// refers to, IDR periods, IDR requests, slice modes with the filter inside slices), decoded by ffmpeg and our
// decoder to the reconstruction, with the NAL header values of each picture
#include <gtest/gtest.h>

#include "tests/encoder/oracle/api_roundtrip.h"

namespace {

struct DriverCase {
  const char* kpName;
  int iTemporalLayers;
  unsigned uiIntraPeriod;
  int iSliceMode;
  int iDeblock;
  int iFrames;
  bool bPrefixNal;
};

class FrameDriver : public ::testing::TestWithParam<DriverCase> {};

TEST_P(FrameDriver, EveryPictureDecodesToTheReconstruction) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const DriverCase& c = GetParam();
  QuelTest::ApiRoundTrip rt;
  TagEncParamExt p = rt.Params(64, 48, 30);
  p.iTemporalLayerNum = c.iTemporalLayers;
  p.uiIntraPeriod = c.uiIntraPeriod;
  p.iLoopFilterDisableIdc = c.iDeblock;
  p.sSpatialLayers[0].sSliceArgument.uiSliceMode = c.iSliceMode;
  p.sSpatialLayers[0].sSliceArgument.uiSliceSizeConstraint = 500;
  p.bPrefixNalAddingCtrl = c.bPrefixNal;
  ASSERT_EQ(rt.Encoder()->InitializeExt(&p), 0);
  int iIdrs = 0;
  int iLastIdr = 0;
  for (int f = 0; f < c.iFrames; ++f) {
    if (f == 5) ASSERT_EQ(rt.Encoder()->ForceIntraFrame(true), 0);
    SFrameBSInfo out;
    ASSERT_EQ(rt.Encode(f, &out), 0) << f;
    const SLayerBSInfo& kVideo = out.sLayerBsInfo[out.iLayerNum - 1];
    ASSERT_EQ(kVideo.uiLayerKind, 1);
    const bool kbIdr = out.eFrameType == videoFrameTypeIDR;
    iIdrs += kbIdr;
    // The IDR period counts from the last IDR, also one that was asked for.
    const bool kbExpectIdr =
        f == 0 || f == 5 || (c.uiIntraPeriod != 0 && f - iLastIdr >= static_cast<int>(c.uiIntraPeriod));
    EXPECT_EQ(kbIdr, kbExpectIdr) << "picture " << f;
    if (kbIdr) iLastIdr = f;
    EXPECT_EQ(out.iLayerNum, kbIdr ? 2 : 1) << "parameter sets come with every IDR";
    // With prefix NAL units each slice follows one (nal_unit_type 14, same nal_ref_idc).
    const uint8_t* kpSlice = kVideo.pBsBuf;
    int iPrefixRefIdc = -1;
    if (c.bPrefixNal) {
      ASSERT_EQ(kVideo.iNalCount % 2, 0);
      EXPECT_EQ(kpSlice[4] & 31, 14) << "picture " << f;
      iPrefixRefIdc = kpSlice[4] >> 5;
      kpSlice += kVideo.pNalLengths[0];
    }
    const uint8_t kuiHeader = kpSlice[4];
    if (c.bPrefixNal) EXPECT_EQ(iPrefixRefIdc, kuiHeader >> 5) << "picture " << f;
    EXPECT_EQ(kuiHeader & 31, kbIdr ? 5 : 1) << "picture " << f;
    // The dyadic structure of 2^(L-1) pictures: position p has temporal id L-1 minus the trailing zero bits of
    // p; the top layer is no reference, the next ones get nal_ref_idc 1 and 2, temporal id 0 and IDRs 3.
    const int kiTop = c.iTemporalLayers - 1;
    const int kiPos = (f - iLastIdr) % (1 << kiTop);
    int iTid = 0;
    if (kiPos != 0) {
      int iZeros = 0;
      while (((kiPos >> iZeros) & 1) == 0) ++iZeros;
      iTid = kiTop - iZeros;
    }
    EXPECT_EQ(kVideo.uiTemporalId, iTid) << "picture " << f;
    const int kiRefIdc = (kbIdr || iTid == 0) ? 3 : (iTid == kiTop ? 0 : (iTid == kiTop - 1 ? 1 : 2));
    EXPECT_EQ(kuiHeader >> 5, kiRefIdc) << "picture " << f;
    EXPECT_EQ(out.eFrameType, kbIdr ? videoFrameTypeIDR : videoFrameTypeInter) << "picture " << f;
  }
  EXPECT_GE(iIdrs, 2);
  rt.ExpectStreamDecodesToRecon();
}

const DriverCase kDriverCases[] = {
    {"one_idr_then_intra", 1, 0, SM_SINGLE_SLICE, 0, 8, false},
    {"idr_every_3", 1, 3, SM_SINGLE_SLICE, 0, 8, false},
    {"temporal_3_layers", 3, 0, SM_SINGLE_SLICE, 0, 9, false},
    {"temporal_4_layers_size_limited", 4, 8, SM_SIZELIMITED_SLICE, 2, 10, false},
    {"size_limited_filter_inside", 1, 2, SM_SIZELIMITED_SLICE, 2, 6, false},
    {"rows_filter_off", 2, 0, SM_RASTER_SLICE, 1, 6, false},
    {"prefix_nal_units", 1, 2, SM_SINGLE_SLICE, 0, 6, true},
    {"prefix_nal_units_size_limited", 2, 0, SM_SIZELIMITED_SLICE, 0, 6, true},
};

INSTANTIATE_TEST_SUITE_P(Encoder, FrameDriver, ::testing::ValuesIn(kDriverCases),
                         [](const ::testing::TestParamInfo<DriverCase>& i) { return i.param.kpName; });

// A new picture size rebuilds the context: the next picture is an IDR with parameter sets for the new size.
TEST(FrameDriverRebuild, NewSizeStartsANewSequence) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  QuelTest::ApiRoundTrip rt;
  TagEncParamExt p = rt.Params(96, 64, 28);
  p.uiIntraPeriod = 0;
  ASSERT_EQ(rt.Encoder()->InitializeExt(&p), 0);
  SFrameBSInfo out;
  for (int f = 0; f < 2; ++f) ASSERT_EQ(rt.Encode(f, &out), 0);
  p = rt.Params(80, 48, 28);
  p.uiIntraPeriod = 0;
  ASSERT_EQ(rt.Encoder()->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &p), 0);
  for (int f = 2; f < 4; ++f) {
    ASSERT_EQ(rt.Encode(f, &out), 0);
    EXPECT_EQ(out.eFrameType, f == 2 ? videoFrameTypeIDR : videoFrameTypeInter) << f;
  }
  rt.ExpectStreamDecodesToRecon();
}

}  // namespace
