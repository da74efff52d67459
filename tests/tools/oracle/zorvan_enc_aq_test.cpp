// Zorvan. Licensed under the BSD 2-Clause licence.
// zorvan_enc_aq_test.cpp: zorvan-enc with adaptive quantisation on and off in bit-rate mode: the macroblock QPs
// ffmpeg reads back vary inside the macroblock rows of P pictures only with it on, stay inside the asked range,
// and the rate holds the target either way
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/tools/oracle/camera_sources.h"

namespace {

using QuelTest::CameraSource;

// The macroblock QPs ffmpeg prints with -debug qp, one row of two-digit values per line, pictures one after the
// other.
std::vector<int> MacroblockQps(const std::string& kStream) {
  std::string sOut;
  QuelTest::RunCommand("ffmpeg -nostdin -threads 1 -debug qp -i " + QuelTest::ShellQuote(kStream) + " -f null - 2>&1",
                       &sOut);
  std::vector<int> qps;
  size_t iPos = 0;
  while (iPos < sOut.size()) {
    size_t iEnd = sOut.find('\n', iPos);
    if (iEnd == std::string::npos) iEnd = sOut.size();
    const std::string kLine = sOut.substr(iPos, iEnd - iPos);
    iPos = iEnd + 1;
    const size_t kBracket = kLine.find("] ");
    if (kLine.compare(0, 6, "[h264 ") != 0 || kBracket == std::string::npos) continue;
    const std::string kRow = kLine.substr(kBracket + 2);
    if (kRow.empty() || kRow.size() % 2 != 0 || kRow.find_first_not_of("0123456789") != std::string::npos) continue;
    for (size_t i = 0; i < kRow.size(); i += 2) qps.push_back(std::stoi(kRow.substr(i, 2)));
  }
  return qps;
}

struct AqRun {
  double dKbps = 0;
  std::vector<int> vQps;
  size_t iPictures = 0;
};

AqRun Encode(CameraSource eSource, int iW, int iH, int iFrames, int iKbps, const std::string& kArgs) {
  AqRun r;
  QuelTest::TempDir dir;
  EXPECT_TRUE(QuelTest::MakeCameraClip(eSource, iW, iH, iFrames, dir.File("in.y4m")));
  const std::string kCmd = QuelTest::ShellQuote(QuelTest::ToolPath("zorvan-enc")) + " --quiet -i " +
                           QuelTest::ShellQuote(dir.File("in.y4m")) + " -o " + QuelTest::ShellQuote(dir.File("out.264")) +
                           " --bitrate " + std::to_string(iKbps) + " --no-frame-skip --no-scene-detect " + kArgs;
  EXPECT_EQ(QuelTest::RunCommand(kCmd), 0) << kCmd;
  std::vector<uint8_t> stream, decoded;
  EXPECT_TRUE(QuelTest::ReadFile(dir.File("out.264"), &stream));
  r.dKbps = stream.size() * 8.0 * 30 / iFrames / 1000.0;
  EXPECT_TRUE(QuelTest::FfmpegDecodesCleanly(dir.File("out.264"), &decoded)) << kCmd;
  r.iPictures = decoded.size() / QuelTest::I420Size(iW, iH);
  r.vQps = MacroblockQps(dir.File("out.264"));
  return r;
}

// Share of the macroblock rows of the P pictures (the last iPictures - 1 pictures ffmpeg printed) with more than
// two QPs. Without offsets a row holds at most two: the QP a GOM starts with takes over at the row's first
// macroblock with residual, the ones before it keep the QP of the row above.
double RowsWithManyQps(const AqRun& kRun, int iMbW, int iMbH) {
  const size_t kMbs = static_cast<size_t>(iMbW) * iMbH;
  const size_t kFirst = kRun.vQps.size() - (kRun.iPictures - 1) * kMbs;
  size_t iRows = 0, iMany = 0;
  for (size_t r = kFirst; r + iMbW <= kRun.vQps.size(); r += iMbW) {
    std::vector<int> vSeen;
    for (int x = 0; x < iMbW; ++x)
      if (std::find(vSeen.begin(), vSeen.end(), kRun.vQps[r + x]) == vSeen.end()) vSeen.push_back(kRun.vQps[r + x]);
    ++iRows;
    iMany += vSeen.size() > 2;
  }
  return iRows ? static_cast<double>(iMany) / iRows : 0;
}

struct AqCase {
  const char* kpName;
  CameraSource eSource;
  int iKbps;
};

class ZorvanEncAq : public ::testing::TestWithParam<AqCase> {};

// 320 x 180 (a GOM is one macroblock row): without adaptive quantisation the QP changes only from row to row;
// with it the macroblocks of a row take their own QPs. Both runs stay within 5 % of the target and inside 12..42.
TEST_P(ZorvanEncAq, OffsetsVaryTheMacroblockQpsAndTheRateHolds) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const AqCase& c = GetParam();
  const int kW = 320, kH = 180, kFrames = 90, kMbW = 20, kMbH = 12;
  const AqRun kOn = Encode(c.eSource, kW, kH, kFrames, c.iKbps, "--aq");
  const AqRun kOff = Encode(c.eSource, kW, kH, kFrames, c.iKbps, "--no-aq");
  ASSERT_EQ(kOn.iPictures, static_cast<size_t>(kFrames));
  ASSERT_EQ(kOff.iPictures, static_cast<size_t>(kFrames));
  ASSERT_GE(kOn.vQps.size(), static_cast<size_t>(kFrames) * kMbW * kMbH);
  ASSERT_GE(kOff.vQps.size(), static_cast<size_t>(kFrames) * kMbW * kMbH);
  const double kdOn = RowsWithManyQps(kOn, kMbW, kMbH), kdOff = RowsWithManyQps(kOff, kMbW, kMbH);
  printf("%s: %.1f kbit/s with adaptive quantisation (%.1f %% of the P-picture macroblock rows with more than two "
         "QPs), %.1f kbit/s without (%.1f %%)\n",
         c.kpName, kOn.dKbps, 100 * kdOn, kOff.dKbps, 100 * kdOff);
  EXPECT_EQ(kdOff, 0.0);
  EXPECT_GT(kdOn, 0.2);
  EXPECT_NEAR(kOn.dKbps, c.iKbps, c.iKbps * 0.05);
  EXPECT_NEAR(kOff.dKbps, c.iKbps, c.iKbps * 0.05);
  for (int q : kOn.vQps) {
    ASSERT_GE(q, 12);
    ASSERT_LE(q, 42);
  }
}

const AqCase kAqCases[] = {
    {"testsrc2_300k", CameraSource::kTestsrc2, 300},
    {"mandelbrot_500k", CameraSource::kMandelbrot, 500},
};

INSTANTIATE_TEST_SUITE_P(Tools, ZorvanEncAq, ::testing::ValuesIn(kAqCases),
                         [](const ::testing::TestParamInfo<AqCase>& i) { return std::string(i.param.kpName); });

}  // namespace
