// Zorvan. Licensed under the BSD 2-Clause licence.
// rate_window_matrix_test.cpp: bit-rate mode with a maximum bit rate at three sizes and three rates over ten
// seconds: the rate within 5 % of the target, no second more than 5 % above the maximum, ffmpeg decoding cleanly
#include <stdio.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/encoder/oracle/rate_window.h"

namespace {

struct MatrixCase {
  const char* kpName;
  const char* kpSource;
  int iW, iH;
  int iKbps;
};

class RateWindowMatrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(RateWindowMatrix, RateAndEverySecondHold) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const MatrixCase& c = GetParam();
  const int kiMax = c.iKbps * 6 / 5;
  QuelTest::RateWindowRun run;
  ASSERT_TRUE(QuelTest::EncodeRateWindowClip(c.kpSource, c.iW, c.iH, 300, c.iKbps, kiMax, &run));
  const double kdWindow = QuelTest::LargestWindowKbps(run.vBytes, 30);
  const double kdAll = QuelTest::LargestWindowKbps(run.vBytes, static_cast<int>(run.vBytes.size()));
  printf("%s: %.1f kbit/s (target %d), at most %.1f kbit/s in a second (maximum %d), %d pictures skipped\n", c.kpName,
         kdAll, c.iKbps, kdWindow, kiMax, run.iSkipped);
  EXPECT_NEAR(kdAll, c.iKbps, c.iKbps * 0.05);
  EXPECT_LE(kdWindow, kiMax * 1.05);
  QuelTest::TempDir dir;
  ASSERT_TRUE(QuelTest::WriteFile(dir.File("s.264"), run.vStream.data(), run.vStream.size()));
  std::vector<uint8_t> decoded;
  EXPECT_TRUE(QuelTest::FfmpegDecodesCleanly(dir.File("s.264"), &decoded));
}

const MatrixCase kMatrixCases[] = {
    {"mandelbrot_360p_400k", "mandelbrot", 640, 360, 400},   {"mandelbrot_360p_800k", "mandelbrot", 640, 360, 800},
    {"mandelbrot_360p_1500k", "mandelbrot", 640, 360, 1500}, {"testsrc2_720p_1200k", "testsrc2", 1280, 720, 1200},
    {"testsrc2_720p_2500k", "testsrc2", 1280, 720, 2500},    {"testsrc2_720p_4000k", "testsrc2", 1280, 720, 4000},
    {"mandelbrot_1080p_2500k", "mandelbrot", 1920, 1080, 2500}, {"mandelbrot_1080p_5000k", "mandelbrot", 1920, 1080, 5000},
    {"mandelbrot_1080p_8000k", "mandelbrot", 1920, 1080, 8000},
};

INSTANTIATE_TEST_SUITE_P(Encoder, RateWindowMatrix, ::testing::ValuesIn(kMatrixCases),
                         [](const ::testing::TestParamInfo<MatrixCase>& i) { return i.param.kpName; });

}  // namespace
