// Zorvan. Licensed under the BSD 2-Clause licence.
// zorvan_enc_rate_test.cpp: zorvan-enc with rate control on short camera-like clips: the rate measured from the
// stream's bytes against the target, every macroblock QP read back by ffmpeg inside the asked range, every frame
// kept when skipping is off, filler data with --padding, and the stream decoded by ffmpeg to --dump-recon
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/tools/oracle/camera_sources.h"

namespace {

using QuelTest::CameraSource;

struct RateCase {
  const char* kpName;
  CameraSource eSource;
  int iKbps;
  const char* kpArgs;
  int iMinQp;
  int iMaxQp;
  bool bNoSkip;
  double dLow;   // accepted rate, share of the target
  double dHigh;
};

// Every macroblock QP ffmpeg prints with -debug qp (rows of two-digit values).
std::vector<int> MacroblockQps(const std::string& kStream) {
  std::string sOut;
  QuelTest::RunCommand("ffmpeg -nostdin -threads 1 -debug qp -i " + QuelTest::ShellQuote(kStream) + " -f null - 2>&1", &sOut);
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

// NAL unit types of an Annex B stream, in order.
std::vector<int> NalTypes(const std::vector<uint8_t>& kData) {
  std::vector<int> types;
  for (size_t i = 0; i + 3 < kData.size(); ++i) {
    if (kData[i] == 0 && kData[i + 1] == 0 && kData[i + 2] == 1) {
      types.push_back(kData[i + 3] & 31);
      i += 2;
    }
  }
  return types;
}

class ZorvanEncRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(ZorvanEncRate, HoldsTheTargetInsideTheQpRangeAndDecodes) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const RateCase& c = GetParam();
  if (QuelTest::SourceNeedsShared(c.eSource)) ZORVAN_REQUIRE_SHARED();
  const int kW = 320, kH = 180, kFrames = 90;
  QuelTest::TempDir dir;
  ASSERT_TRUE(QuelTest::MakeCameraClip(c.eSource, kW, kH, kFrames, dir.File("in.y4m")));
  const std::string kCmd = QuelTest::ShellQuote(QuelTest::ToolPath("zorvan-enc")) + " --quiet -i " +
                           QuelTest::ShellQuote(dir.File("in.y4m")) + " -o " + QuelTest::ShellQuote(dir.File("out.264")) +
                           " --dump-recon " + QuelTest::ShellQuote(dir.File("rec.yuv")) + " --bitrate " +
                           std::to_string(c.iKbps) + " --min-qp " + std::to_string(c.iMinQp) + " --max-qp " +
                           std::to_string(c.iMaxQp) + (c.bNoSkip ? " --no-frame-skip " : " ") + c.kpArgs;
  ASSERT_EQ(QuelTest::RunCommand(kCmd), 0) << kCmd;
  std::vector<uint8_t> stream, recon, decoded;
  ASSERT_TRUE(QuelTest::ReadFile(dir.File("out.264"), &stream));
  ASSERT_TRUE(QuelTest::ReadFile(dir.File("rec.yuv"), &recon));
  // The rate of the input's duration: skipped frames take their time but no bytes.
  const double kKbps = stream.size() * 8.0 * 30 / kFrames / 1000.0;
  EXPECT_GE(kKbps, c.iKbps * c.dLow) << kCmd;
  EXPECT_LE(kKbps, c.iKbps * c.dHigh) << kCmd;
  const size_t kFrame = QuelTest::I420Size(kW, kH);
  ASSERT_TRUE(QuelTest::FfmpegDecodesCleanly(dir.File("out.264"), &decoded)) << kCmd;
  EXPECT_TRUE(decoded == recon) << "ffmpeg's pictures differ from --dump-recon: " << kCmd;
  if (c.bNoSkip) {
    EXPECT_EQ(decoded.size(), kFrame * kFrames) << "a frame was dropped with skipping off: " << kCmd;
  } else {
    EXPECT_GE(decoded.size(), kFrame * kFrames / 2) << kCmd;
  }
  const std::vector<int> kQps = MacroblockQps(dir.File("out.264"));
  const size_t kMbs = static_cast<size_t>((kW / 16) * ((kH + 15) / 16));
  // ffmpeg also prints the pictures it decodes while probing the stream.
  ASSERT_GE(kQps.size(), kMbs * (decoded.size() / kFrame)) << "ffmpeg printed no QP for some macroblocks";
  for (size_t i = 0; i < kQps.size(); ++i) {
    ASSERT_GE(kQps[i], c.iMinQp) << "macroblock " << i % kMbs << " of picture " << i / kMbs;
    ASSERT_LE(kQps[i], c.iMaxQp) << "macroblock " << i % kMbs << " of picture " << i / kMbs;
  }
  int iFillers = 0;
  for (int t : NalTypes(stream)) iFillers += t == 12;
  if (std::string(c.kpArgs).find("--padding") != std::string::npos)
    EXPECT_GT(iFillers, 0) << "no filler data: " << kCmd;
  else
    EXPECT_EQ(iFillers, 0) << kCmd;
}

// Three rates, two sources, frame skipping on and off, narrow and full QP ranges, a maximum rate, the quality,
// time-stamp and skip-check modes (time stamps here are regular), and padding on content that needs far less.
const RateCase kRateCases[] = {
    {"testsrc2_150k", CameraSource::kTestsrc2, 150, "", 12, 42, false, 0.95, 1.05},
    {"testsrc2_150k_noskip", CameraSource::kTestsrc2, 150, "", 12, 42, true, 0.95, 1.05},
    {"mandelbrot_400k_qp18_44_noskip", CameraSource::kMandelbrot, 400, "", 18, 44, true, 0.95, 1.05},
    {"mandelbrot_1000k_maxbr1200", CameraSource::kMandelbrot, 1000, "--max-bitrate 1200", 12, 42, false, 0.95, 1.05},
    {"testsrc2_400k_tl3_qp20_40", CameraSource::kTestsrc2, 400, "--temporal-layers 3", 20, 40, true, 0.95, 1.05},
    {"life_3000k_quality_qp12_51", CameraSource::kLife, 3000, "--rc-mode quality", 12, 51, false, 0.95, 1.05},
    {"testsrc2_400k_timestamp", CameraSource::kTestsrc2, 400, "--rc-mode timestamp", 12, 42, false, 0.85, 1.15},
    {"mandelbrot_400k_skipcheck", CameraSource::kMandelbrot, 400, "--rc-mode bitrate-skipcheck", 12, 42, true, 0.95,
     1.05},
    {"testsrc2_3000k_padding", CameraSource::kTestsrc2, 3000, "--padding", 12, 42, false, 0.95, 1.05},
};

INSTANTIATE_TEST_SUITE_P(Tools, ZorvanEncRate, ::testing::ValuesIn(kRateCases),
                         [](const ::testing::TestParamInfo<RateCase>& i) { return std::string(i.param.kpName); });

// Far more padding than a 64x48 access unit can hold: every frame is still coded and the stream decodes; the
// filler is cut to the room left.
TEST(ZorvanEncRateLimits, PaddingBeyondTheFrameBufferNeverFailsAPicture) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  QuelTest::TempDir dir;
  const int kFrames = 20;
  ASSERT_TRUE(QuelTest::MakeCameraClip(CameraSource::kTestsrc2, 64, 48, kFrames, dir.File("in.y4m")));
  const std::string kCmd = QuelTest::ShellQuote(QuelTest::ToolPath("zorvan-enc")) + " --quiet -i " +
                           QuelTest::ShellQuote(dir.File("in.y4m")) + " -o " + QuelTest::ShellQuote(dir.File("out.264")) +
                           " --dump-recon " + QuelTest::ShellQuote(dir.File("rec.yuv")) +
                           " --bitrate 20000 --padding --no-frame-skip";
  ASSERT_EQ(QuelTest::RunCommand(kCmd), 0) << kCmd;
  std::vector<uint8_t> stream, recon, decoded;
  ASSERT_TRUE(QuelTest::ReadFile(dir.File("out.264"), &stream));
  ASSERT_TRUE(QuelTest::ReadFile(dir.File("rec.yuv"), &recon));
  ASSERT_EQ(recon.size(), QuelTest::I420Size(64, 48) * kFrames);
  ASSERT_TRUE(QuelTest::FfmpegDecodesCleanly(dir.File("out.264"), &decoded));
  EXPECT_TRUE(decoded == recon);
  int iFillers = 0;
  for (int t : NalTypes(stream)) iFillers += t == 12;
  EXPECT_GE(iFillers, kFrames - 1);
  // Filler fills what the access units can hold, never more than the asked rate.
  const double kKbps = stream.size() * 8.0 * 30 / kFrames / 1000.0;
  EXPECT_LE(kKbps, 20000 * 1.05);
}

}  // namespace
