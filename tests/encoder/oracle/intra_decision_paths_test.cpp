// Zorvan. Licensed under the BSD 2-Clause licence.
// intra_decision_paths_test.cpp: every configuration of the intra decision (fast 4x4 search on SAD, full search on
// SATD, screen content) decodes in ffmpeg and in our decoder to the reconstruction, and the stream is the same with
// the vectorised kernels off
#include "tests/encoder/oracle/intra_roundtrip.h"

#include "common/cpu.h"

namespace {

using QuelTest::Encoded;
using QuelTest::Source;

struct PathCase {
  const char* name;
  int iUsage;
  int iComplexity;
  Source eSource;
  int iQp;
};

void PrintTo(const PathCase& c, std::ostream* os) { *os << c.name; }

constexpr int kW = 176, kH = 144, kFrames = 2;

// Encodes kFrames pictures with the case's usage and complexity, the CPU mask applied around the encoding.
void Encode(const PathCase& c, const std::vector<uint8_t>& kRaw, uint32_t uiCpuMask, Encoded* pOut) {
  const uint32_t kuiSaved = QuelGetCpuFlagMask();
  QuelSetCpuFlagMask(uiCpuMask);
  const QuelTest::RoundTripCase kCase{c.name, c.eSource, kW, kH, c.iQp, QuelTest::Slicing::kSingle, 0, kFrames};
  QuelTest::EncodeCase(kCase, kRaw, pOut, [&](SEncParamExt* p) {
    p->iUsageType = static_cast<EUsageType>(c.iUsage);
    p->iComplexityMode = c.iComplexity;
  });
  QuelSetCpuFlagMask(kuiSaved);
}

class IntraDecisionPath : public ::testing::TestWithParam<PathCase> {};

TEST_P(IntraDecisionPath, DecodesToReconstructionOnEveryProcessor) {
  const PathCase& c = GetParam();
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  std::vector<uint8_t> raw;
  std::string why;
  ASSERT_TRUE(QuelTest::MakeContent(c.eSource, kW, kH, kFrames, &raw, &why)) << why;
  Encoded enc, encRef;
  Encode(c, raw, ~0u, &enc);
  ASSERT_EQ(0, enc.iInitCode);
  ASSERT_EQ(static_cast<size_t>(kFrames), enc.sRecon.size());
  ASSERT_EQ(-1, enc.iFailedFrame) << "EncodeFrame returned " << enc.iFailCode;
  Encode(c, raw, 0, &encRef);
  ASSERT_EQ(-1, encRef.iFailedFrame);
  EXPECT_TRUE(enc.sStream == encRef.sStream) << "the stream depends on the vectorised kernels";
  EXPECT_TRUE(enc.sRecon == encRef.sRecon);

  QuelTest::TempDir dir;
  const std::string kStream = dir.File("s.264"), kOurs = dir.File("ours.yuv");
  ASSERT_TRUE(QuelTest::WriteFile(kStream, enc.sStream.data(), enc.sStream.size()));
  std::vector<uint8_t> ff;
  ASSERT_TRUE(QuelTest::FfmpegDecodesCleanly(kStream, &ff));
  EXPECT_TRUE(QuelTest::SameAsRecon("ffmpeg", ff, enc, kW, kH));
  ASSERT_EQ(0, QuelTest::RunCommand(QuelTest::ShellQuote(QuelTest::ToolPath("zorvan-dec")) + " -q -i " +
                                    QuelTest::ShellQuote(kStream) + " -o " + QuelTest::ShellQuote(kOurs)));
  std::vector<uint8_t> ours;
  ASSERT_TRUE(QuelTest::ReadFile(kOurs, &ours));
  EXPECT_TRUE(QuelTest::SameAsRecon("zorvan-dec", ours, enc, kW, kH));
}

const PathCase kPathCases[] = {
    {"camera_fast_testsrc2_qp22", CAMERA_VIDEO_USAGE, 0, Source::kTestsrc2, 22},
    {"camera_fast_noise_qp6", CAMERA_VIDEO_USAGE, 0, Source::kNoise, 6},
    {"camera_full_testsrc2_qp22", CAMERA_VIDEO_USAGE, 1, Source::kTestsrc2, 22},
    {"camera_full_mandelbrot_qp36", CAMERA_VIDEO_USAGE, 1, Source::kMandelbrot, 36},
    {"camera_full_noise_qp12", CAMERA_VIDEO_USAGE, 2, Source::kNoise, 12},
    {"screen_full_testsrc2_qp30", SCREEN_CONTENT_USAGE, 0, Source::kTestsrc2, 30},
    {"screen_full_mandelbrot_qp51", SCREEN_CONTENT_USAGE, 2, Source::kMandelbrot, 51},
};

INSTANTIATE_TEST_SUITE_P(Encoder, IntraDecisionPath, ::testing::ValuesIn(kPathCases),
                         [](const ::testing::TestParamInfo<PathCase>& i) { return std::string(i.param.name); });

// The complexity setting reaches the decision: the full search on SATD and the fast one on SAD choose differently
// on the same pictures.
TEST(IntraDecisionPaths, ComplexityChangesTheDecisions) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  std::vector<uint8_t> raw;
  std::string why;
  ASSERT_TRUE(QuelTest::MakeContent(Source::kTestsrc2, kW, kH, kFrames, &raw, &why)) << why;
  Encoded fast, full;
  Encode(kPathCases[0], raw, ~0u, &fast);
  Encode(kPathCases[2], raw, ~0u, &full);
  ASSERT_EQ(-1, fast.iFailedFrame);
  ASSERT_EQ(-1, full.iFailedFrame);
  EXPECT_FALSE(fast.sStream == full.sStream);
}

}  // namespace
