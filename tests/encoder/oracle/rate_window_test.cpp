// Zorvan. Licensed under the BSD 2-Clause licence.
// rate_window_test.cpp: bit-rate mode with a maximum bit rate: no second of input pictures carries more than 5 %
// above the maximum, the rate stays near the target, and ffmpeg decodes the stream without a message
#include <stdio.h>

#include <gtest/gtest.h>

#include "tests/encoder/oracle/rate_window.h"

namespace {

struct WindowCase {
  const char* kpName;
  const char* kpSource;
  int iKbps;
  int iMaxKbps;
};

class RateWindow : public ::testing::TestWithParam<WindowCase> {};

// Ten seconds at 320 x 180: every run of 30 input pictures (skipped ones count with 0 bytes) stays within 5 % above
// the maximum bit rate.
TEST_P(RateWindow, EverySecondStaysUnderTheMaximumBitRate) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const WindowCase& c = GetParam();
  QuelTest::RateWindowRun run;
  ASSERT_TRUE(QuelTest::EncodeRateWindowClip(c.kpSource, 320, 180, 300, c.iKbps, c.iMaxKbps, &run));
  const double kdWindow = QuelTest::LargestWindowKbps(run.vBytes, 30);
  const double kdAll = QuelTest::LargestWindowKbps(run.vBytes, static_cast<int>(run.vBytes.size()));
  printf("%s: %.1f kbit/s over the clip, at most %.1f kbit/s in a second (maximum %d), %d pictures skipped\n",
         c.kpName, kdAll, kdWindow, c.iMaxKbps, run.iSkipped);
  EXPECT_LE(kdWindow, c.iMaxKbps * 1.05);
  EXPECT_LE(kdAll, c.iKbps * 1.05);
  QuelTest::TempDir dir;
  ASSERT_TRUE(QuelTest::WriteFile(dir.File("s.264"), run.vStream.data(), run.vStream.size()));
  std::vector<uint8_t> decoded;
  EXPECT_TRUE(QuelTest::FfmpegDecodesCleanly(dir.File("s.264"), &decoded));
  EXPECT_EQ(decoded.size(), QuelTest::I420Size(320, 180) * (run.vBytes.size() - run.iSkipped));
}

const WindowCase kWindowCases[] = {
    {"mandelbrot_400k_max440k", "mandelbrot", 400, 440},
    {"testsrc2_300k_max360k", "testsrc2", 300, 360},
    {"mandelbrot_600k_max610k", "mandelbrot", 600, 610},
};

INSTANTIATE_TEST_SUITE_P(Encoder, RateWindow, ::testing::ValuesIn(kWindowCases),
                         [](const ::testing::TestParamInfo<WindowCase>& i) { return i.param.kpName; });

}  // namespace
