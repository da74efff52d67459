// Zorvan. Licensed under the BSD 2-Clause licence.
// rate_control_api_test.cpp: rate control through the public interface: a bit-rate change in the middle of a
// stream followed without an IDR, a switch from fixed QP to bit-rate mode, the time-stamp mode with jittered and
// paused time stamps, and the cascaded QPs of four temporal layers read back by ffmpeg
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/encoder/oracle/api_roundtrip.h"
#include "tests/encoder/oracle/intra_roundtrip.h"

namespace {

// Camera-like I420 content: a gradient moving one sample per picture under two boxes moving at other speeds,
// with light noise.
std::vector<uint8_t> MovingScene(int iW, int iH, int iFrame) {
  std::vector<uint8_t> v(static_cast<size_t>(iW) * iH * 3 / 2);
  uint32_t s = 0x2545F491u ^ static_cast<uint32_t>(iFrame * 7919);
  for (int y = 0; y < iH; ++y)
    for (int x = 0; x < iW; ++x) {
      s = s * 1664525u + 1013904223u;
      int l = (x + iFrame) * 2 + y + ((s >> 29) & 3);
      if (x >= (iFrame * 3) % iW && x < (iFrame * 3) % iW + 24 && y >= 20 && y < 50) l = 220 - y;
      if (x >= 40 && x < 72 && y >= (iFrame * 2) % iH && y < (iFrame * 2) % iH + 20) l = 30 + x;
      v[static_cast<size_t>(y) * iW + x] = static_cast<uint8_t>(l & 255);
    }
  for (size_t i = static_cast<size_t>(iW) * iH; i < v.size(); ++i)
    v[i] = static_cast<uint8_t>(110 + ((i + iFrame) % 40));
  return v;
}

size_t AccessUnitBytes(const SFrameBSInfo& kOut) {
  size_t iBytes = 0;
  for (int l = 0; l < kOut.iLayerNum; ++l)
    for (int n = 0; n < kOut.sLayerBsInfo[l].iNalCount; ++n) iBytes += kOut.sLayerBsInfo[l].pNalLengths[n];
  return iBytes;
}

TagEncParamExt RateParams(QuelTest::ApiRoundTrip* pRt, int iRcMode, int iBitrate) {
  TagEncParamExt p = pRt->Params(176, 144, 30);
  p.iRCMode = iRcMode;
  p.uiIntraPeriod = 0;
  p.fMaxFrameRate = p.sSpatialLayers[0].fFrameRate = 25.0f;
  p.iTargetBitrate = p.sSpatialLayers[0].iSpatialBitrate = iBitrate;
  p.bEnableFrameSkip = false;
  return p;
}

double Kbps(const std::vector<size_t>& kSizes, int iFrom, int iTo, double dFps) {
  double dBytes = 0;
  for (int f = iFrom; f < iTo; ++f) dBytes += kSizes[f];
  return dBytes * 8 * dFps / (iTo - iFrom) / 1000.0;
}

// 150 kbit/s for 3 s, then 400 kbit/s: from 2 s after the change on the rate is within 10 % of the new target,
// every picture after the first is a P picture, and the stream decodes to the reconstruction.
TEST(RateControlApi, BitrateChangeIsFollowedWithinTwoSecondsWithoutAnIdr) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  QuelTest::ApiRoundTrip rt;
  TagEncParamExt p = RateParams(&rt, RC_BITRATE_MODE, 150000);
  ASSERT_EQ(rt.Encoder()->InitializeExt(&p), 0);
  std::vector<size_t> sizes;
  for (int f = 0; f < 175; ++f) {
    if (f == 75) {
      SLayerBitrate br = {0, 400000};
      ASSERT_EQ(rt.Encoder()->SetOption(ENCODER_OPTION_BITRATE, &br), 0);
    }
    SFrameBSInfo out;
    ASSERT_EQ(rt.EncodePicture(MovingScene(176, 144, f), f, &out), 0) << f;
    EXPECT_EQ(out.eFrameType, f == 0 ? videoFrameTypeIDR : videoFrameTypeInter) << "picture " << f;
    sizes.push_back(AccessUnitBytes(out));
  }
  EXPECT_NEAR(Kbps(sizes, 25, 75, 25), 150, 15);
  EXPECT_NEAR(Kbps(sizes, 125, 175, 25), 400, 40);
  rt.ExpectStreamDecodesToRecon();
}

// Fixed QP 45 for a second, then bit-rate mode at 300 kbit/s through the options: no IDR, no P picture below the
// range's QP 12 (records left from fixed QP would give QP 0 to 5), and the new rate within 10 % after 2 s.
TEST(RateControlApi, SwitchFromFixedQpToBitrateModeStartsFromFreshRecords) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  QuelTest::ApiRoundTrip rt;
  TagEncParamExt p = RateParams(&rt, RC_DISABLED_MODE, 300000);
  p.sSpatialLayers[0].iDLayerQp = 45;
  ASSERT_EQ(rt.Encoder()->InitializeExt(&p), 0);
  std::vector<size_t> sizes;
  for (int f = 0; f < 125; ++f) {
    if (f == 25) {
      int iMode = RC_BITRATE_MODE;
      ASSERT_EQ(rt.Encoder()->SetOption(ENCODER_OPTION_RC_MODE, &iMode), 0);
    }
    SFrameBSInfo out;
    ASSERT_EQ(rt.EncodePicture(MovingScene(176, 144, f), f, &out), 0) << f;
    EXPECT_EQ(out.eFrameType, f == 0 ? videoFrameTypeIDR : videoFrameTypeInter) << "picture " << f;
    if (f >= 25) {
      EXPECT_GE(rt.Ctx()->iPictureQp, 12) << "picture " << f;
    }
    sizes.push_back(AccessUnitBytes(out));
  }
  EXPECT_NEAR(Kbps(sizes, 75, 125, 25), 300, 30);
  rt.ExpectStreamDecodesToRecon();
}

// Time-stamp mode at 300 kbit/s with intervals of 25 to 55 ms and a pause of 3 s in the middle: the bytes over the
// time the pictures stand for (the pause counted as one interval) are within 15 % of the target.
TEST(RateControlApi, TimeStampModeHoldsTheRateOverJitteredAndPausedTimeStamps) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  QuelTest::ApiRoundTrip rt;
  TagEncParamExt p = RateParams(&rt, RC_TIMESTAMP_MODE, 300000);
  p.bEnableFrameSkip = true;
  ASSERT_EQ(rt.Encoder()->InitializeExt(&p), 0);
  std::vector<uint8_t> stream;
  int64_t iTs = 0;
  double dActiveMs = 0;
  size_t iBytes = 0;
  const int kIntervals[6] = {25, 55, 40, 30, 50, 40};
  for (int f = 0; f < 200; ++f) {
    int iStep = kIntervals[f % 6];
    if (f == 100) iStep = 3000;
    iTs += iStep;
    if (f > 0) dActiveMs += f == 100 ? 40 : iStep;
    std::vector<uint8_t> pic = MovingScene(176, 144, f);
    SSourcePicture s;
    memset(&s, 0, sizeof(s));
    s.iColorFormat = videoFormatPlanarI420;
    s.iPicWidth = 176;
    s.iPicHeight = 144;
    s.iStride[0] = 176;
    s.iStride[1] = s.iStride[2] = 88;
    s.pData[0] = pic.data();
    s.pData[1] = pic.data() + 176 * 144;
    s.pData[2] = pic.data() + 176 * 144 * 5 / 4;
    s.uiTimeStamp = iTs;
    SFrameBSInfo out;
    memset(&out, 0, sizeof(out));
    ASSERT_EQ(rt.Encoder()->EncodeFrame(&s, &out), 0) << f;
    for (int l = 0; l < out.iLayerNum; ++l) {
      const SLayerBSInfo& kL = out.sLayerBsInfo[l];
      size_t n = 0;
      for (int k = 0; k < kL.iNalCount; ++k) n += kL.pNalLengths[k];
      stream.insert(stream.end(), kL.pBsBuf, kL.pBsBuf + n);
      if (f > 0) iBytes += n;
    }
  }
  const double kKbps = iBytes * 8.0 / dActiveMs;
  EXPECT_NEAR(kKbps, 300, 45);
  QuelTest::TempDir dir;
  ASSERT_TRUE(QuelTest::WriteFile(dir.File("ts.264"), stream.data(), stream.size()));
  std::vector<uint8_t> decoded;
  EXPECT_TRUE(QuelTest::FfmpegDecodesCleanly(dir.File("ts.264"), &decoded));
}

// Rate control off at QP 26 with four temporal layers: ffmpeg reads QP 21 for temporal id 0 and 24, 25, 26 for
// ids 1, 2, 3 (positions 1..7 of each GOP of 8 have ids 3 2 3 1 3 2 3).
TEST(RateControlApi, FixedQpCascadesOverFourTemporalLayers) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  QuelTest::ApiRoundTrip rt;
  TagEncParamExt p = RateParams(&rt, RC_DISABLED_MODE, 300000);
  p.sSpatialLayers[0].iDLayerQp = 26;
  p.iTemporalLayerNum = 4;
  p.bEnableAdaptiveQuant = false;  // every macroblock at its picture's QP
  ASSERT_EQ(rt.Encoder()->InitializeExt(&p), 0);
  for (int f = 0; f < 16; ++f) {
    SFrameBSInfo out;
    ASSERT_EQ(rt.EncodePicture(MovingScene(176, 144, f), f, &out), 0) << f;
  }
  QuelTest::TempDir dir;
  ASSERT_TRUE(QuelTest::WriteFile(dir.File("tl.264"), rt.Stream().data(), rt.Stream().size()));
  std::string sOut;
  QuelTest::RunCommand("ffmpeg -nostdin -threads 1 -debug qp -i " + QuelTest::ShellQuote(dir.File("tl.264")) +
                           " -f null - 2>&1",
                       &sOut);
  // The first QP row after each "New frame" line belongs to that picture's first macroblock row.
  std::vector<int> qps;
  bool bWant = false;
  size_t iPos = 0;
  while (iPos < sOut.size()) {
    size_t iEnd = sOut.find('\n', iPos);
    if (iEnd == std::string::npos) iEnd = sOut.size();
    const std::string kLine = sOut.substr(iPos, iEnd - iPos);
    iPos = iEnd + 1;
    if (kLine.find("New frame") != std::string::npos) {
      bWant = true;
      continue;
    }
    const size_t kB = kLine.find("] ");
    if (!bWant || kB == std::string::npos) continue;
    const std::string kRow = kLine.substr(kB + 2);
    if (kRow.size() < 2 || kRow.find_first_not_of("0123456789") != std::string::npos) continue;
    qps.push_back(std::stoi(kRow.substr(0, 2)));
    bWant = false;
  }
  const int kTidQp[4] = {21, 24, 25, 26};
  const int kTids[8] = {0, 3, 2, 3, 1, 3, 2, 3};
  ASSERT_GE(qps.size(), 16u);
  // ffmpeg may print pictures of its probe first; the last 16 are the stream's in order.
  const size_t kFirst = qps.size() - 16;
  for (int f = 0; f < 16; ++f) EXPECT_EQ(qps[kFirst + f], kTidQp[kTids[f % 8]]) << "picture " << f;
}

}  // namespace
