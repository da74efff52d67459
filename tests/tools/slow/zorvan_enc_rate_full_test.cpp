// Zorvan. Licensed under the BSD 2-Clause licence.
// zorvan_enc_rate_full_test.cpp: bit-rate mode at three rates and three sizes (360p, 720p, 1080p) over 10 s of
// camera-like content: the rate from the stream's bytes within 5 % of the target, every 1-second run of pictures
// at most 5 % above the maximum rate, every macroblock QP ffmpeg reads inside the range, a clean ffmpeg decode,
// and no dropped frame with skipping off
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/test_support.h"

namespace {

struct SizeRates {
  const char* kpName;
  int iW;
  int iH;
  int iKbps[3];
};

const SizeRates kSizes[] = {
    {"360p", 640, 360, {400, 800, 1500}},
    {"720p", 1280, 720, {1200, 2500, 4000}},
    {"1080p", 1920, 1080, {2500, 5000, 8000}},
};

class ZorvanEncRateFull : public ::testing::TestWithParam<std::tuple<int /*size*/, int /*rate*/, bool /*skip*/>> {};

TEST_P(ZorvanEncRateFull, TenSecondsHoldTheTargetAndTheMaximum) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  ZORVAN_REQUIRE_TOOL("ffprobe");
  const SizeRates& kS = kSizes[std::get<0>(GetParam())];
  const int kKbps = kS.iKbps[std::get<1>(GetParam())];
  const bool kbSkip = std::get<2>(GetParam());
  const int kMaxKbps = kKbps * 5 / 4;
  const int kFrames = 300;
  QuelTest::TempDir dir;
  const std::string kOut = dir.File("out.264");
  const std::string kCmd = "ffmpeg -nostdin -v error -f lavfi -i mandelbrot=size=" + std::to_string(kS.iW) + "x" +
                           std::to_string(kS.iH) + ":rate=30 -frames:v " + std::to_string(kFrames) +
                           " -pix_fmt yuv420p -f yuv4mpegpipe - | " +
                           QuelTest::ShellQuote(QuelTest::ToolPath("zorvan-enc")) + " --quiet -i - -o " +
                           QuelTest::ShellQuote(kOut) + " --bitrate " + std::to_string(kKbps) + " --max-bitrate " +
                           std::to_string(kMaxKbps) + (kbSkip ? "" : " --no-frame-skip");
  ASSERT_EQ(QuelTest::RunCommand(kCmd), 0) << kCmd;
  std::vector<uint8_t> stream;
  ASSERT_TRUE(QuelTest::ReadFile(kOut, &stream));
  const double kRate = stream.size() * 8.0 * 30 / kFrames / 1000.0;
  EXPECT_GE(kRate, kKbps * 0.95) << kCmd;
  EXPECT_LE(kRate, kKbps * 1.05) << kCmd;

  std::string sOut;
  ASSERT_EQ(QuelTest::RunCommand("ffmpeg -nostdin -v error -err_detect explode -xerror -i " + QuelTest::ShellQuote(kOut) +
                                     " -f null - 2>&1",
                                 &sOut),
            0);
  EXPECT_EQ(sOut, "");

  // Picture sizes in coding order; 30 consecutive pictures span at least a second (skipped pictures take time
  // but no packet), so each such run bounds a 1-second window from above.
  std::string sSizes;
  ASSERT_EQ(QuelTest::RunCommand("ffprobe -v error -show_entries packet=size -of csv=p=0 " + QuelTest::ShellQuote(kOut),
                                 &sSizes),
            0);
  std::vector<long long> sizes;
  std::istringstream in(sSizes);
  for (long long v; in >> v;) sizes.push_back(v);
  if (!kbSkip) EXPECT_EQ(sizes.size(), static_cast<size_t>(kFrames)) << "a frame was dropped with skipping off";
  long long iWindow = 0, iMax = 0;
  for (size_t i = 0; i < sizes.size(); ++i) {
    iWindow += sizes[i];
    if (i >= 30) iWindow -= sizes[i - 30];
    if (i >= 29 && iWindow > iMax) iMax = iWindow;
  }
  EXPECT_LE(iMax * 8 / 1000.0, kMaxKbps * 1.05) << kCmd;

  std::string sQp;
  QuelTest::RunCommand("ffmpeg -nostdin -threads 1 -debug qp -i " + QuelTest::ShellQuote(kOut) + " -f null - 2>&1",
                       &sQp);
  size_t iPos = 0, iCount = 0;
  while (iPos < sQp.size()) {
    size_t iEnd = sQp.find('\n', iPos);
    if (iEnd == std::string::npos) iEnd = sQp.size();
    const std::string kLine = sQp.substr(iPos, iEnd - iPos);
    iPos = iEnd + 1;
    const size_t kB = kLine.find("] ");
    if (kLine.compare(0, 6, "[h264 ") != 0 || kB == std::string::npos) continue;
    const std::string kRow = kLine.substr(kB + 2);
    if (kRow.empty() || kRow.size() % 2 || kRow.find_first_not_of("0123456789") != std::string::npos) continue;
    for (size_t k = 0; k < kRow.size(); k += 2) {
      const int kQp = std::stoi(kRow.substr(k, 2));
      ASSERT_GE(kQp, 12) << kCmd;
      ASSERT_LE(kQp, 42) << kCmd;
      ++iCount;
    }
  }
  EXPECT_GE(iCount, sizes.size() * static_cast<size_t>(kS.iW / 16) * static_cast<size_t>(kS.iH / 16));
}

INSTANTIATE_TEST_SUITE_P(Tools, ZorvanEncRateFull,
                         ::testing::Combine(::testing::Range(0, 3), ::testing::Range(0, 3), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<ZorvanEncRateFull::ParamType>& i) {
                           const SizeRates& kS = kSizes[std::get<0>(i.param)];
                           return std::string(kS.kpName) + "_" + std::to_string(kS.iKbps[std::get<1>(i.param)]) +
                                  "k" + (std::get<2>(i.param) ? "_skip" : "_noskip");
                         });

}  // namespace
