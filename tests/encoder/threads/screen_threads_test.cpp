// Zorvan. Licensed under the BSD 2-Clause licence.
// screen_threads_test.cpp: screen content coded in fixed slices on several threads gives the stream of one thread
// (the screen searches, skips and the feature-search switch read only what is set before the slices start)
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/encoder/oracle/api_roundtrip.h"
#include "tests/support/desktop_clips.h"

namespace {

using namespace QuelTest;

struct ScreenThreadCase {
  const char* kpName;
  DesktopClip eClip;
  int iSlices;
};

class ScreenThreads : public ::testing::TestWithParam<ScreenThreadCase> {};

std::vector<uint8_t> EncodeOnThreads(const ScreenThreadCase& c, int iThreads, ApiRoundTrip* pRt) {
  const int kiW = 192, kiH = 128;
  TagEncParamExt p = pRt->Params(kiW, kiH, 26);
  p.iUsageType = SCREEN_CONTENT_USAGE;
  p.uiIntraPeriod = 0;
  p.iMultipleThreadIdc = static_cast<unsigned short>(iThreads);
  p.iLoopFilterDisableIdc = 2;
  p.sSpatialLayers[0].uiLevelIdc = LEVEL_3_1;
  p.sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
  p.sSpatialLayers[0].sSliceArgument.uiSliceNum = static_cast<unsigned int>(c.iSlices);
  EXPECT_EQ(pRt->Encoder()->InitializeExt(&p), 0);
  for (int i = 0; i < 6; ++i) {
    SFrameBSInfo sInfo;
    EXPECT_EQ(pRt->EncodePicture(DesktopPicture(c.eClip, kiW, kiH, i, 21), i, &sInfo), 0) << i;
  }
  return pRt->Stream();
}

TEST_P(ScreenThreads, SameStreamAsOneThread) {
  ApiRoundTrip sOne, sThree;
  const std::vector<uint8_t> kOne = EncodeOnThreads(GetParam(), 1, &sOne);
  const std::vector<uint8_t> kThree = EncodeOnThreads(GetParam(), 3, &sThree);
  EXPECT_FALSE(kOne.empty());
  EXPECT_TRUE(kOne == kThree) << "3 threads: " << kThree.size() << " bytes, 1 thread: " << kOne.size();
  EXPECT_TRUE(sOne.Recon() == sThree.Recon());
}

const ScreenThreadCase kCases[] = {
    {"scrolling_document_fixed4", DesktopClip::kScrollingDocument, 4},
    {"moving_windows_fixed3", DesktopClip::kMovingWindows, 3},
};
INSTANTIATE_TEST_SUITE_P(Screen, ScreenThreads, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ScreenThreadCase>& i) { return std::string(i.param.kpName); });

}  // namespace
