// Zorvan. Licensed under the BSD 2-Clause licence.
// screen_content_full_test.cpp: the synthetic desktop clips at 1280x720: screen coding decodes in ffmpeg and our
// decoder to its reconstruction and, at the same QP, takes at least 30 % fewer bytes than camera coding
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "tests/encoder/oracle/api_roundtrip.h"
#include "tests/support/desktop_clips.h"

namespace {

using namespace QuelTest;

const int kiW = 1280, kiH = 720, kiFrames = 40, kiQp = 26;

struct ClipCase {
  const char* kpName;
  DesktopClip eClip;
};

const ClipCase kClips[] = {
    {"scrolling_document", DesktopClip::kScrollingDocument},
    {"moving_windows", DesktopClip::kMovingWindows},
    {"terminal", DesktopClip::kTerminal},
    {"moving_cursor", DesktopClip::kMovingCursor},
};

struct Sizes {
  size_t iTotal;
  size_t iAfterIdr;
};

Sizes Encode(ApiRoundTrip* pRt, DesktopClip e, int iUsage) {
  TagEncParamExt p = pRt->Params(kiW, kiH, kiQp);
  p.iUsageType = iUsage;
  p.uiIntraPeriod = 0;
  p.sSpatialLayers[0].uiLevelIdc = LEVEL_3_1;
  EXPECT_EQ(pRt->Encoder()->InitializeExt(&p), 0);
  size_t iIdr = 0;
  for (int i = 0; i < kiFrames; ++i) {
    SFrameBSInfo sInfo;
    EXPECT_EQ(pRt->EncodePicture(DesktopPicture(e, kiW, kiH, i, 39), i, &sInfo), 0) << i;
    if (i == 0) iIdr = pRt->Stream().size();
  }
  return Sizes{pRt->Stream().size(), pRt->Stream().size() - iIdr};
}

class ScreenClip720p : public ::testing::TestWithParam<ClipCase> {};

TEST_P(ScreenClip720p, DecodesAndIsAtLeastThirtyPercentSmallerThanCameraCoding) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  ApiRoundTrip sScreen, sCamera;
  const Sizes kScreen = Encode(&sScreen, GetParam().eClip, SCREEN_CONTENT_USAGE);
  const Sizes kCamera = Encode(&sCamera, GetParam().eClip, CAMERA_VIDEO_USAGE);
  sScreen.ExpectStreamDecodesToRecon();
  printf("%s: screen %zu bytes (P pictures %zu), camera %zu bytes (P pictures %zu)\n", GetParam().kpName,
         kScreen.iTotal, kScreen.iAfterIdr, kCamera.iTotal, kCamera.iAfterIdr);
  EXPECT_LE(kScreen.iAfterIdr * 10, kCamera.iAfterIdr * 7);
}

INSTANTIATE_TEST_SUITE_P(Screen, ScreenClip720p, ::testing::ValuesIn(kClips),
                         [](const ::testing::TestParamInfo<ClipCase>& i) { return std::string(i.param.kpName); });

}  // namespace
