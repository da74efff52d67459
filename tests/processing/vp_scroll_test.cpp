// Zorvan. Licensed under the BSD 2-Clause licence.
// vp_scroll_test.cpp: scroll detection on scrolled and unrelated pictures, and scroll-aware block classes
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/processing/vp_picture.h"
#include "zorvan/zorvan_vp.h"

using QuelTest::VpHandle;
using QuelTest::VpPicture;

namespace {

void FillNoise(VpPicture& p, uint32_t uiSeed) {
  uint32_t s = uiSeed * 2654435761u + 1;
  for (auto& v : p.vPlane[0]) {
    s = s * 1664525u + 1013904223u;
    v = static_cast<uint8_t>(s >> 24);
  }
}

// The current picture is the reference moved up by iShift rows (down for a negative shift); the
// rows that come into view are new noise.
VpPicture Scrolled(VpPicture& ref, int iShift, uint32_t uiSeed) {
  VpPicture cur(ref.iWidth, ref.iHeight);
  FillNoise(cur, uiSeed);
  for (int y = 0; y < ref.iHeight; ++y) {
    const int r = y + iShift;
    if (r >= 0 && r < ref.iHeight) memcpy(&cur.Y(0, y), &ref.Y(0, r), ref.iWidth);
  }
  return cur;
}

SScrollDetectionParam Detect(IQuelVP* vp, VpPicture& cur, VpPicture& ref) {
  SScrollDetectionParam s;
  memset(&s, 0, sizeof(s));
  EXPECT_EQ(RET_SUCCESS, vp->Set(METHOD_SCROLL_DETECTION, &s));
  SPixMap a = cur.Map(false), b = ref.Map(false);
  EXPECT_EQ(RET_SUCCESS, vp->Process(METHOD_SCROLL_DETECTION, &a, &b));
  EXPECT_EQ(RET_SUCCESS, vp->Get(METHOD_SCROLL_DETECTION, &s));
  return s;
}

class VpScroll : public ::testing::TestWithParam<int> {};

// 640 x 1200: the first row of windows has 524 rows below its test row, so 511 is in range.
TEST_P(VpScroll, FindsVerticalShift) {
  VpHandle vp;
  VpPicture ref(640, 1200);
  FillNoise(ref, 7);
  VpPicture cur = Scrolled(ref, GetParam(), 8);
  const SScrollDetectionParam s = Detect(vp.p, cur, ref);
  EXPECT_TRUE(s.bScrolled);
  EXPECT_EQ(GetParam(), s.iMvY);
  EXPECT_EQ(0, s.iMvX);
}

INSTANTIATE_TEST_SUITE_P(Shifts, VpScroll, ::testing::Values(1, 7, 40, 200, 511, -40),
                         [](const ::testing::TestParamInfo<int>& i) {
                           return (i.param < 0 ? "up_" : "down_") + std::to_string(i.param < 0 ? -i.param : i.param);
                         });

TEST(VpScrollNone, UnrelatedPictureLargeShiftAndFlatPicture) {
  VpHandle vp;
  VpPicture ref(640, 1200), other(640, 1200);
  FillNoise(ref, 7);
  FillNoise(other, 99);
  EXPECT_FALSE(Detect(vp.p, other, ref).bScrolled);
  VpPicture far = Scrolled(ref, 600, 8);
  EXPECT_FALSE(Detect(vp.p, far, ref).bScrolled);
  // One colour: every row fails the texture test.
  VpPicture flat(640, 480, 33), flat2(640, 480, 33);
  EXPECT_FALSE(Detect(vp.p, flat, flat2).bScrolled);
}

TEST(VpScrollNone, DifferentSizesRefusedAndRecordKept) {
  VpHandle vp;
  VpPicture a(320, 240), b(320, 224);
  SScrollDetectionParam s;
  memset(&s, 0, sizeof(s));
  s.iMvY = 5;
  s.bScrolled = true;
  ASSERT_EQ(RET_SUCCESS, vp->Set(METHOD_SCROLL_DETECTION, &s));
  SPixMap ma = a.Map(false), mb = b.Map(false);
  EXPECT_EQ(RET_INVALIDPARAM, vp->Process(METHOD_SCROLL_DETECTION, &ma, &mb));
  SScrollDetectionParam g;
  ASSERT_EQ(RET_SUCCESS, vp->Get(METHOD_SCROLL_DETECTION, &g));
  EXPECT_EQ(0, memcmp(&s, &g, sizeof(s)));
}

// The current picture is the reference scrolled up by 40 rows: scroll detection reports 40 and
// the screen classifier marks every block row whose shifted block is inside the picture as
// scrolled (block rows 0..24 of 30), the new rows as changed.
TEST(VpScrollScreen, BlocksFollowTheScroll) {
  VpHandle vp;
  VpPicture ref(320, 240);
  FillNoise(ref, 3);
  VpPicture cur = Scrolled(ref, 40, 4);
  SScrollDetectionParam s = Detect(vp.p, cur, ref);
  ASSERT_TRUE(s.bScrolled);
  ASSERT_EQ(40, s.iMvY);
  std::vector<uint8_t> vMap(40 * 30, 0xAA);
  SSceneChangeResult r;
  memset(&r, 0, sizeof(r));
  r.pStaticBlockIdc = vMap.data();
  r.sScrollResult = s;
  ASSERT_EQ(RET_SUCCESS, vp->Set(METHOD_SCENE_CHANGE_DETECTION_SCREEN, &r));
  SPixMap a = cur.Map(false), b = ref.Map(false);
  ASSERT_EQ(RET_SUCCESS, vp->Process(METHOD_SCENE_CHANGE_DETECTION_SCREEN, &a, &b));
  ASSERT_EQ(RET_SUCCESS, vp->Get(METHOD_SCENE_CHANGE_DETECTION_SCREEN, &r));
  for (int by = 0; by < 30; ++by)
    for (int bx = 0; bx < 40; ++bx) ASSERT_EQ(by <= 24 ? 2 : 0, vMap[by * 40 + bx]) << bx << "," << by;
  // Only the five new block rows count as moving: 200 of 1200 blocks, below Medium (600).
  EXPECT_EQ(200, r.iMotionBlockNum);
  EXPECT_EQ(SIMILAR_SCENE, r.eSceneChangeIdc);
}

}  // namespace

namespace {

// The caller's region: a scroll inside it is found; a region reaching outside the picture
// (the search would read past the right edge) finds nothing and reads nothing outside.
TEST(VpScrollRegion, RegionGivenByTheCaller) {
  VpHandle vp;
  VpPicture ref(640, 480);
  FillNoise(ref, 5);
  VpPicture cur = Scrolled(ref, 12, 6);
  struct { int iTop, iLeft, iWidth, iHeight; bool bFound; } kCases[] = {
      {40, 100, 400, 300, true},     // searched columns 200..399
      {0, 0, 640, 480, true},        // whole picture
      {-100, 0, 640, 200, true},     // above the picture: rows are clipped
      {0, 500, 400, 300, false},     // columns 600..799 leave the picture
      {0, 0, 100, 300, false},       // too narrow (width must exceed 101)
      {0, 0, 400, 50, false},        // too low (height must exceed 50)
  };
  for (const auto& c : kCases) {
    SScrollDetectionParam s;
    memset(&s, 0, sizeof(s));
    s.bRegionGiven = true;
    s.iRegionTop = c.iTop;
    s.iRegionLeft = c.iLeft;
    s.iRegionWidth = c.iWidth;
    s.iRegionHeight = c.iHeight;
    s.iMvY = 99;
    ASSERT_EQ(RET_SUCCESS, vp->Set(METHOD_SCROLL_DETECTION, &s));
    SPixMap a = cur.Map(false), b = ref.Map(false);
    ASSERT_EQ(RET_SUCCESS, vp->Process(METHOD_SCROLL_DETECTION, &a, &b));
    ASSERT_EQ(RET_SUCCESS, vp->Get(METHOD_SCROLL_DETECTION, &s));
    EXPECT_EQ(c.bFound, s.bScrolled) << c.iTop << "," << c.iLeft << " " << c.iWidth << "x" << c.iHeight;
    EXPECT_EQ(c.bFound ? 12 : 0, s.iMvY);
  }
}

}  // namespace
