// Zorvan. Licensed under the BSD 2-Clause licence.
// zorvan_enc_ffmpeg_test.cpp: what zorvan-enc writes for each slicing and loop-filter option decodes in
// ffmpeg to exactly the pictures of --dump-recon, with the slices the option asks for
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/encoder/oracle/intra_roundtrip.h"
#include "tests/support/test_support.h"

namespace {

using QuelTest::ShellQuote;

struct ToolCase {
  const char* name;
  const char* kpArgs;
  int iQp;
  unsigned int uiSlices;    // slices per picture, 0 when not fixed
  unsigned int uiMaxBytes;  // largest slice NAL unit of more than one macroblock, 0 when not limited
};

void PrintTo(const ToolCase& c, std::ostream* os) {
  *os << c.name;
}

class ZorvanEncFfmpeg : public ::testing::TestWithParam<ToolCase> {};

// 320x240 is 20 x 15 macroblocks.
const int kW = 320, kH = 240, kFrames = 3;

TEST_P(ZorvanEncFfmpeg, StreamDecodesToTheDumpedPicturesWithTheAskedSlices) {
  const ToolCase& c = GetParam();
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  QuelTest::TempDir dir;
  ASSERT_EQ(QuelTest::RunCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x240:rate=30 -frames:v 3 "
                                 "-pix_fmt yuv420p -f yuv4mpegpipe " +
                                 ShellQuote(dir.File("in.y4m"))),
            0);
  const std::string kCmd = ShellQuote(QuelTest::ToolPath("zorvan-enc")) + " --quiet -i " +
                           ShellQuote(dir.File("in.y4m")) + " -o " + ShellQuote(dir.File("out.264")) +
                           " --dump-recon " + ShellQuote(dir.File("rec.yuv")) + " --qp " + std::to_string(c.iQp) + " " +
                           c.kpArgs;
  ASSERT_EQ(QuelTest::RunCommand(kCmd), 0) << kCmd;
  std::vector<uint8_t> recon, decoded, stream;
  ASSERT_TRUE(QuelTest::ReadFile(dir.File("rec.yuv"), &recon));
  ASSERT_EQ(recon.size(), QuelTest::I420Size(kW, kH) * kFrames);
  ASSERT_TRUE(QuelTest::FfmpegDecodesCleanly(dir.File("out.264"), &decoded));
  EXPECT_TRUE(decoded == recon) << "ffmpeg's pictures differ from --dump-recon";

  ASSERT_TRUE(QuelTest::ReadFile(dir.File("out.264"), &stream));
  const std::vector<QuelTest::SliceUnit> kSlices = QuelTest::SliceUnits(stream);
  const unsigned int kMbs = (kW / 16) * (kH / 16);
  unsigned int uiPictures = 0;
  for (size_t s = 0; s < kSlices.size(); ++s) {
    if (kSlices[s].uiFirstMb == 0) ++uiPictures;
    const unsigned int kEnd = s + 1 < kSlices.size() && kSlices[s + 1].uiFirstMb != 0 ? kSlices[s + 1].uiFirstMb : kMbs;
    if (c.uiMaxBytes && kEnd - kSlices[s].uiFirstMb > 1) {
      EXPECT_LE(kSlices[s].uiBytes, c.uiMaxBytes) << "slice from macroblock " << kSlices[s].uiFirstMb;
    }
  }
  EXPECT_EQ(uiPictures, static_cast<unsigned int>(kFrames));
  if (c.uiSlices) {
    EXPECT_EQ(kSlices.size(), c.uiSlices * kFrames);
  }
}

const ToolCase kToolCases[] = {
    {"single_deblock0", "--slice-mode single --deblock 0", 26, 1, 0},
    {"fixed3_deblock1", "--slice-mode fixed:3 --deblock 1", 30, 3, 0},
    {"rows_deblock2", "--slice-mode rows --deblock 2", 34, 15, 0},
    {"rows4_deblock0", "--slice-mode rows:4 --deblock 0", 20, 4, 0},
    {"size600_deblock2", "--slice-mode size:600 --deblock 2", 24, 0, 600},
    {"size600_reference_kernels", "--slice-mode size:600 --cpumask 0", 24, 0, 600},
    {"cabac_single_deblock0", "--entropy cabac --slice-mode single --deblock 0", 26, 1, 0},
    {"cabac_rows_deblock2", "--entropy cabac --slice-mode rows --deblock 2", 30, 15, 0},
    {"cabac_size600_deblock1", "--entropy cabac --slice-mode size:600 --deblock 1", 20, 0, 600},
    {"screen_single", "--usage screen --slice-mode single", 26, 1, 0},
    {"screen_cabac_size600", "--usage screen --entropy cabac --slice-mode size:600", 24, 0, 600},
    {"screen_threads_fixed3", "--usage screen --threads 2 --slice-mode fixed:3", 30, 3, 0},
};

INSTANTIATE_TEST_SUITE_P(Tools, ZorvanEncFfmpeg, ::testing::ValuesIn(kToolCases),
                         [](const ::testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

}  // namespace
