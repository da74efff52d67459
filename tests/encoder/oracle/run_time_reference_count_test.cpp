// Zorvan. Licensed under the BSD 2-Clause licence.
// run_time_reference_count_test.cpp: a reference count raised through the options after the sequence started stays
// within the max_num_ref_frames its parameter sets announced, so the stream still decodes to the reconstruction
#include <gtest/gtest.h>

#include <string>

#include "tests/encoder/oracle/api_roundtrip.h"

namespace {

struct RefCountCase {
  const char* kpName;
  int iUsage;
  bool bLtr;
  int iTemporalLayers;
  bool bLossless;  ///< a lossless link (the screen strategy that marks long-term references itself)
  int iNewCount;   ///< set after the first picture
};

void PrintTo(const RefCountCase& c, std::ostream* os) { *os << c.kpName; }

const RefCountCase kCases[] = {
    {"screen_lossless_ltr_two_temporal_layers_to_8", SCREEN_CONTENT_USAGE, true, 2, true, 8},
    {"screen_lossless_ltr_to_8", SCREEN_CONTENT_USAGE, true, 1, true, 8},
    {"screen_ltr_two_temporal_layers_to_8", SCREEN_CONTENT_USAGE, true, 2, false, 8},
    {"camera_ltr_to_6", CAMERA_VIDEO_USAGE, true, 1, false, 6},
    {"camera_lossless_ltr_to_6", CAMERA_VIDEO_USAGE, true, 1, true, 6},
    {"camera_two_temporal_layers_to_6", CAMERA_VIDEO_USAGE, false, 2, false, 6},
};

class RunTimeReferenceCount : public ::testing::TestWithParam<RefCountCase> {};

TEST_P(RunTimeReferenceCount, StreamStaysDecodable) {
  const RefCountCase& c = GetParam();
  QuelTest::ApiRoundTrip rt;
  SEncParamExt p = rt.Params(64, 48, 30);
  p.uiIntraPeriod = 0;
  p.iUsageType = c.iUsage;
  p.bEnableLongTermReference = c.bLtr;
  p.iLtrMarkPeriod = 2;
  p.iTemporalLayerNum = c.iTemporalLayers;
  p.bIsLosslessLink = c.bLossless;
  ASSERT_EQ(rt.Encoder()->InitializeExt(&p), 0);
  SFrameBSInfo info;
  ASSERT_EQ(rt.Encode(0, &info), 0);
  int iCount = c.iNewCount;
  ASSERT_EQ(rt.Encoder()->SetOption(ENCODER_OPTION_NUMBER_REF, &iCount), 0);
  for (int f = 1; f < 12; ++f) ASSERT_EQ(rt.Encode(f, &info), 0) << "picture " << f;
  rt.ExpectStreamDecodesToRecon();
}

INSTANTIATE_TEST_SUITE_P(Options, RunTimeReferenceCount, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RefCountCase>& i) { return std::string(i.param.kpName); });

}  // namespace
