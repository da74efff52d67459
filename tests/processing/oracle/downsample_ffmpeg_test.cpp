// Zorvan. Licensed under the BSD 2-Clause licence.
// downsample_ffmpeg_test.cpp: downsampling compared with ffmpeg's area scaling of the same 1080p picture
#include <math.h>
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

// Each test makes one 1080p picture, has ffmpeg scale it with its area filter, runs the same bytes
// through METHOD_DOWNSAMPLE and compares the two results plane by plane. The 2:1 and 4:1
// reductions are held to a largest difference per sample, the other ratios to a PSNR floor for
// each plane. FfmpegArea reads the src.yuv that MakeSource leaves in the shared temporary folder,
// so MakeSource has to run first.
const int kW = 1920, kH = 1080;

// One 1080p picture from ffmpeg's testsrc2 (frame 10, so the moving parts are in view).
bool MakeSource(const QuelTest::TempDir& dir, std::vector<uint8_t>* pRaw) {
  const std::string out = dir.File("src.yuv");
  const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=s=1920x1080:r=25 -vf "
                          "'select=eq(n\\,10),format=yuv420p' -frames:v 1 -f rawvideo " +
                          QuelTest::ShellQuote(out);
  // A short or long file counts as a failure too: 1920 x 1080 x 3 / 2 = 3110400 bytes. Downsample
  // copies planes at fixed offsets and relies on this size.
  return QuelTest::RunCommand(cmd) == 0 && QuelTest::ReadFile(out, pRaw) &&
         pRaw->size() == static_cast<size_t>(kW * kH * 3 / 2);
}

bool FfmpegArea(const QuelTest::TempDir& dir, int w, int h, std::vector<uint8_t>* pRaw) {
  const std::string out = dir.File("area.yuv");
  // Raw video carries no header, so the pixel format and size must be given before the input name.
  const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f rawvideo -pix_fmt yuv420p -s 1920x1080 -i " +
                          QuelTest::ShellQuote(dir.File("src.yuv")) + " -vf scale=" + std::to_string(w) + ":" +
                          std::to_string(h) + ":flags=area -f rawvideo -pix_fmt yuv420p " + QuelTest::ShellQuote(out);
  return QuelTest::RunCommand(cmd) == 0 && QuelTest::ReadFile(out, pRaw) &&
         pRaw->size() == static_cast<size_t>(w * h * 3 / 2);
}

VpPicture Downsample(const std::vector<uint8_t>& vSrc, int w, int h) {
  VpPicture s(kW, kH), d(w, h, 0xEE, 0xEE, 0xEE);
  memcpy(s.Plane(0), vSrc.data(), kW * kH);
  memcpy(s.Plane(1), vSrc.data() + kW * kH, kW * kH / 4);
  // V follows the luma and U planes: 2073600 x 5 / 4 = 2592000 bytes into the picture.
  memcpy(s.Plane(2), vSrc.data() + kW * kH * 5 / 4, kW * kH / 4);
  VpHandle vp;
  SPixMap a = s.Map(), b = d.Map();
  EXPECT_EQ(RET_SUCCESS, vp->Process(METHOD_DOWNSAMPLE, &a, &b));
  return d;
}

double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double dSse = 0;
  for (size_t i = 0; i < n; ++i) dSse += (a[i] - b[i]) * (a[i] - b[i]);
  // Equal planes return 99 instead of dividing by zero. A mean squared error of 1 gives 10 x
  // log10(65025), about 48.13 dB.
  return dSse == 0 ? 99.0 : 10.0 * log10(255.0 * 255.0 * n / dSse);
}

TEST(DownsampleOracle, HalfMatchesAreaWithinOne) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  QuelTest::TempDir dir;
  std::vector<uint8_t> vSrc, vRef;
  ASSERT_TRUE(MakeSource(dir, &vSrc));
  ASSERT_TRUE(FfmpegArea(dir, 960, 540, &vRef));
  VpPicture d = Downsample(vSrc, 960, 540);
  const uint8_t* kPlanes[3] = {vRef.data(), vRef.data() + 960 * 540, vRef.data() + 960 * 540 * 5 / 4};
  int iWorst = 0;
  for (int p = 0; p < 3; ++p) {
    for (size_t i = 0; i < d.vPlane[p].size(); ++i) {
      const int iDiff = abs(d.vPlane[p][i] - kPlanes[p][i]);
      if (iDiff > iWorst) iWorst = iDiff;
      // The assertion ends the test at the first sample that is off by more than 1, so a shifted
      // picture does not print a failure for each of its samples.
      ASSERT_LE(iDiff, 1) << "plane " << p << " sample " << i;
    }
  }
  EXPECT_LE(iWorst, 1);
}

// A 3:1 ratio is not a power of two, so halving passes alone cannot produce it. The floors of 38
// and 32 dB allow mean squared errors of about 10.3 for luma and 41 for chroma.
TEST(DownsampleOracle, GeneralPathReachesPsnr) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  QuelTest::TempDir dir;
  std::vector<uint8_t> vSrc, vRef;
  ASSERT_TRUE(MakeSource(dir, &vSrc));
  ASSERT_TRUE(FfmpegArea(dir, 640, 360, &vRef));
  VpPicture d = Downsample(vSrc, 640, 360);
  const double dY = Psnr(d.Plane(0), vRef.data(), 640 * 360);
  const double dU = Psnr(d.Plane(1), vRef.data() + 640 * 360, 320 * 180);
  const double dV = Psnr(d.Plane(2), vRef.data() + 640 * 360 * 5 / 4, 320 * 180);
  RecordProperty("psnr_y", std::to_string(dY));
  EXPECT_GE(dY, 38.0);
  EXPECT_GE(dU, 32.0);
  EXPECT_GE(dV, 32.0);
  printf("640x360 against ffmpeg area: Y %.2f dB, U %.2f dB, V %.2f dB\n", dY, dU, dV);
}

}  // namespace

namespace {

// 4:1 by two 2:1 passes (the second from the first intermediate buffer straight into the
// destination): each pass rounds, so the result stays within 2 of ffmpeg's 16-sample average.
TEST(DownsampleOracle, QuarterByTwoHalvingsNearArea) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  QuelTest::TempDir dir;
  std::vector<uint8_t> vSrc, vRef;
  ASSERT_TRUE(MakeSource(dir, &vSrc));
  ASSERT_TRUE(FfmpegArea(dir, 480, 270, &vRef));
  VpPicture d = Downsample(vSrc, 480, 270);
  const uint8_t* kPlanes[3] = {vRef.data(), vRef.data() + 480 * 270, vRef.data() + 480 * 270 * 5 / 4};
  int iWorst = 0;
  for (int p = 0; p < 3; ++p)
    for (size_t i = 0; i < d.vPlane[p].size(); ++i) {
      const int iDiff = abs(d.vPlane[p][i] - kPlanes[p][i]);
      if (iDiff > iWorst) iWorst = iDiff;
    }
  EXPECT_LE(iWorst, 2);
  // Luma with each sample off by 2 would pass the check above at about 42.1 dB. This floor is
  // tighter and limits the mean squared error to about 2.06.
  EXPECT_GE(Psnr(d.Plane(0), vRef.data(), 480 * 270), 45.0);
}

}  // namespace

namespace {

// A three-quarter reduction (1920x1080 -> 1440x810) goes straight to the general kernels.
TEST(DownsampleOracle, ThreeQuarterGeneralPath) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  QuelTest::TempDir dir;
  std::vector<uint8_t> vSrc, vRef;
  ASSERT_TRUE(MakeSource(dir, &vSrc));
  ASSERT_TRUE(FfmpegArea(dir, 1440, 810, &vRef));
  VpPicture d = Downsample(vSrc, 1440, 810);
  const double dY = Psnr(d.Plane(0), vRef.data(), 1440 * 810);
  // The chroma planes are 720 x 405, an odd number of rows. U starts at 1166400 and V at 1166400 +
  // 291600 = 1458000.
  const double dU = Psnr(d.Plane(1), vRef.data() + 1440 * 810, 720 * 405);
  const double dV = Psnr(d.Plane(2), vRef.data() + 1440 * 810 * 5 / 4, 720 * 405);
  printf("1440x810 against ffmpeg area: Y %.2f dB, U %.2f dB, V %.2f dB\n", dY, dU, dV);
  EXPECT_GE(dY, 38.0);
  EXPECT_GE(dU, 32.0);
  EXPECT_GE(dV, 32.0);
}

}  // namespace
