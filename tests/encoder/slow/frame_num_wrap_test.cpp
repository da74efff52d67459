// Zorvan. Licensed under the BSD 2-Clause licence.
// frame_num_wrap_test.cpp: a stream long enough for frame_num to wrap (2^15 reference pictures): the headers
// around the wrap read back by ffmpeg's header tracer, and the whole stream decoded by ffmpeg and our decoder to
// the reconstruction
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/encoder/oracle/api_roundtrip.h"
#include "tests/encoder/oracle/trace_headers.h"

namespace {

struct WrapCase {
  const char* kpName;
  int iTemporalLayers;
  bool bLtr;
};

class FrameNumWrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(FrameNumWrap, FrameNumCountsOnAcrossTheWrap) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const WrapCase& c = GetParam();
  const int kiMaxFrameNum = 1 << 15;
  const int kiGop = 1 << (c.iTemporalLayers - 1);
  // Two pictures per frame_num step with two layers (the top one is no reference).
  const int kiFrames = (kiMaxFrameNum + 8) * (kiGop > 1 ? 2 : 1);
  QuelTest::ApiRoundTrip rt;
  TagEncParamExt p = rt.Params(16, 16, 40);
  p.iTemporalLayerNum = c.iTemporalLayers;
  p.uiIntraPeriod = 0;
  p.bEnableLongTermReference = c.bLtr;
  p.iLTRRefNum = c.bLtr ? 2 : 0;
  p.iLtrMarkPeriod = 1;
  // The test pictures change throughout; scene-change detection would start IDR pictures and reset frame_num.
  p.bEnableSceneChangeDetect = false;
  ASSERT_EQ(rt.Encoder()->InitializeExt(&p), 0);
  const int kiWindow = 24;
  for (int f = 0; f < kiFrames; ++f) {
    SFrameBSInfo out;
    ASSERT_EQ(rt.Encode(f, &out), 0) << f;
  }
  rt.ExpectStreamDecodesToRecon();

  // The parameter sets, then the last pictures (those around the wrap).
  const std::vector<uint8_t>& kStream = rt.Stream();
  const std::vector<size_t>& kEnds = rt.AccessUnitEnds();
  std::vector<uint8_t> part(kStream.begin(), kStream.begin() + kEnds[0]);
  const size_t kFirst = kEnds.size() - kiWindow;
  part.insert(part.end(), kStream.begin() + kEnds[kFirst - 1], kStream.end());
  QuelTest::TempDir dir;
  ASSERT_TRUE(QuelTest::WriteFile(dir.File("w.264"), part.data(), part.size()));
  std::vector<QuelTest::TracedUnit> vUnits;
  std::string sLog;
  ASSERT_TRUE(QuelTest::TraceHeaders(dir.File("w.264"), &vUnits, &sLog)) << sLog;
  int iPrevFrameNum = -1, iPrevRefIdc = -1, iWraps = 0, iPics = 0;
  for (const auto& u : vUnits) {
    if (!u.Has("first_mb_in_slice") || u.Get("nal_unit_type") == 5) continue;
    const int kiFrameNum = static_cast<int>(u.Get("frame_num"));
    const int kiRefIdc = static_cast<int>(u.Get("nal_ref_idc"));
    if (iPrevFrameNum >= 0) {
      EXPECT_EQ(kiFrameNum, (iPrevFrameNum + (iPrevRefIdc != 0 ? 1 : 0)) % kiMaxFrameNum);
      iWraps += kiFrameNum < iPrevFrameNum;
    }
    // The picture of temporal id 0 predicts from the last one: one step back, also across the wrap.
    if (kiRefIdc == 3 && u.Get("modification_of_pic_nums_idc") == 0)
      EXPECT_EQ(u.Get("abs_diff_pic_num_minus1"), kiGop > 2 ? kiGop / 2 - 1 : 0) << "frame_num " << kiFrameNum;
    iPrevFrameNum = kiFrameNum;
    iPrevRefIdc = kiRefIdc;
    ++iPics;
  }
  EXPECT_EQ(iPics, kiWindow);
  EXPECT_EQ(iWraps, 1) << "frame_num wrapped once inside the window";
}

const WrapCase kWrapCases[] = {{"one_layer", 1, false}, {"two_layers_ltr", 2, true}};

INSTANTIATE_TEST_SUITE_P(Encoder, FrameNumWrap, ::testing::ValuesIn(kWrapCases),
                         [](const ::testing::TestParamInfo<WrapCase>& i) { return i.param.kpName; });

}  // namespace
