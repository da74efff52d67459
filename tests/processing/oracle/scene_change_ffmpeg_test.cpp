// Zorvan. Licensed under the BSD 2-Clause licence.
// scene_change_ffmpeg_test.cpp: scene changes found exactly at the cuts of a clip made by ffmpeg
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/processing/vp_picture.h"
#include "tests/support/test_support.h"
#include "zorvan/zorvan_vp.h"

using QuelTest::VpHandle;
using QuelTest::VpPicture;

namespace {

const int kW = 352, kH = 288, kSegment = 8;

// Three sources of 8 frames each, concatenated: a slow pan over test bars, a Mandelbrot zoom and
// a pan over SMPTE bars. The cuts are at frames 8 and 16.
bool MakeClip(const QuelTest::TempDir& dir, std::vector<uint8_t>* pRaw) {
  const std::string out = dir.File("clip.yuv");
  const std::string cmd =
      "ffmpeg -nostdin -loglevel error -y "
      "-f lavfi -i testsrc=s=704x288:r=25:d=1 "
      "-f lavfi -i mandelbrot=s=352x288:r=25 "
      "-f lavfi -i smptebars=s=704x288:r=25:d=1 "
      "-filter_complex '"
      "[0:v]crop=352:288:x=3*n:y=0,trim=end_frame=8,setpts=PTS-STARTPTS,format=yuv420p[a];"
      "[1:v]trim=end_frame=8,setpts=PTS-STARTPTS,format=yuv420p[b];"
      "[2:v]crop=352:288:x=2*n:y=0,trim=end_frame=8,setpts=PTS-STARTPTS,format=yuv420p[c];"
      "[a][b][c]concat=n=3:v=1:a=0[v]' -map '[v]' -f rawvideo -pix_fmt yuv420p " +
      QuelTest::ShellQuote(out);
  return QuelTest::RunCommand(cmd) == 0 && QuelTest::ReadFile(out, pRaw) &&
         pRaw->size() == static_cast<size_t>(kW * kH * 3 / 2 * 3 * kSegment);
}

TEST(SceneChangeOracle, ChangesExactlyAtTheCuts) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  QuelTest::TempDir dir;
  std::vector<uint8_t> vClip;
  ASSERT_TRUE(MakeClip(dir, &vClip));
  const size_t kFrame = kW * kH * 3 / 2;
  const int iFrames = static_cast<int>(vClip.size() / kFrame);
  VpHandle vp;
  std::string sLevels;
  int iPanMoving = 0;
  for (int i = 1; i < iFrames; ++i) {
    VpPicture cur(kW, kH), ref(kW, kH);
    memcpy(cur.Plane(0), vClip.data() + i * kFrame, kW * kH);
    memcpy(ref.Plane(0), vClip.data() + (i - 1) * kFrame, kW * kH);
    SSceneChangeResult r;
    memset(&r, 0, sizeof(r));
    ASSERT_EQ(RET_SUCCESS, vp->Set(METHOD_SCENE_CHANGE_DETECTION_VIDEO, &r));
    SPixMap a = cur.Map(false), b = ref.Map(false);
    ASSERT_EQ(RET_SUCCESS, vp->Process(METHOD_SCENE_CHANGE_DETECTION_VIDEO, &a, &b));
    ASSERT_EQ(RET_SUCCESS, vp->Get(METHOD_SCENE_CHANGE_DETECTION_VIDEO, &r));
    sLevels += std::to_string(r.eSceneChangeIdc);
    const bool bCut = i % kSegment == 0;
    if (!bCut && i < kSegment) iPanMoving += r.iMotionBlockNum;
    EXPECT_EQ(bCut ? LARGE_CHANGED_SCENE : SIMILAR_SCENE, r.eSceneChangeIdc)
        << "frame " << i << " moving blocks " << r.iMotionBlockNum << " of " << (kW / 8) * (kH / 8);
  }
  // The pan really moves: its frames do have moving blocks, only not enough for a change.
  EXPECT_GT(iPanMoving, 0);
  printf("moving blocks over the first pan: %d; ", iPanMoving);
  printf("levels of frames 1..%d: %s\n", iFrames - 1, sLevels.c_str());
}

}  // namespace
