// Zorvan. Licensed under the BSD 2-Clause licence.
// intra_cavlc_test.cpp: all-intra CAVLC streams made by x264 decode exactly as ffmpeg decodes them
#include <string>

#include <gtest/gtest.h>

#include "tests/decoder/oracle/intra_oracle_util.h"
#include "tests/support/test_support.h"

using namespace QuelTest;

namespace {

// A JM-style matrix file: every list a ramp from iBase with step iStep (values 4..255).
std::string MakeCqm(int iBase, int iStep, int iSeed) {
  // The order matters: the first six lists are 4x4 with 16 entries and the last two 8x8 with 64,
  // and the loop picks the length from the index alone.
  static const char* const kNames[8] = {"INTRA4X4_LUMA",    "INTRA4X4_CHROMAU", "INTRA4X4_CHROMAV", "INTER4X4_LUMA",
                                        "INTER4X4_CHROMAU", "INTER4X4_CHROMAV", "INTRA8X8_LUMA",    "INTER8X8_LUMA"};
  std::string s;
  uint32_t uiS = static_cast<uint32_t>(iSeed);
  for (int m = 0; m < 8; m++) {
    s += std::string(kNames[m]) + " =\n";
    const int n = m < 6 ? 16 : 64;
    for (int i = 0; i < n; i++) {
      // A linear congruential step with unsigned wraparound, so the same seed gives the same file
      // on every run. The jitter is taken from the top byte because the low bits of such a
      // generator repeat after short periods.
      uiS = uiS * 1664525u + 1013904223u;
      // Adds a jitter of 0 to 6 and an offset of 3 per list to the ramp, so the lists differ and a
      // mixed-up list shows in the output. Dividing by 4 lets an 8x8 list climb about as far as a
      // 4x4 one: with step 3 the last entry adds 3 * 63 / 4 = 47 against 3 * 15 = 45. The product
      // must come before the division, as 3 / 4 alone would be 0.
      int v = iBase + iStep * i / (n == 16 ? 1 : 4) + static_cast<int>((uiS >> 24) % 7) + 3 * m;
      v = v < 4 ? 4 : (v > 255 ? 255 : v);
      s += std::to_string(v) + (i + 1 < n ? "," : "\n");
    }
  }
  return s;
}

// The static string is built on first use and lives until the program ends, so the c_str() pointer
// stored in a case stays valid.
const std::string& CqmRamp() {
  static const std::string s = MakeCqm(8, 3, 1);
  return s;
}
// A steeper matrix from another seed: its first list runs from about 30 to about 200, and its
// highest possible entry, 30 + 173 + 6 + 21 = 230, is still below the clamp.
const std::string& CqmSteep() {
  static const std::string s = MakeCqm(30, 11, 2);
  return s;
}


// With --keyint 1 every frame is intra coded. The baseline row needs no --no-cabac because that
// profile has no CABAC. In the last field "ramp" and "steep" are only tags, which the test body
// replaces with real matrix text before encoding.
const X264Case kIntraCases[] = {
    {"baseline_qp26", 64, 48, 3, Content::kGradientPan, "--keyint 1 --profile baseline --qp 26", nullptr},
    {"main_qp26", 64, 48, 3, Content::kMovingBoxes, "--keyint 1 --no-cabac --profile main --qp 26", nullptr},
    {"high_8x8_qp26", 64, 48, 3, Content::kMovingBoxes, "--keyint 1 --no-cabac --profile high --8x8dct --qp 26", nullptr},
    {"high_no8x8_qp26", 64, 48, 3, Content::kMovingBoxes, "--keyint 1 --no-cabac --profile high --no-8x8dct --qp 26",
     nullptr},
    {"qp1", 64, 48, 2, Content::kNoise, "--keyint 1 --no-cabac --qp 1", nullptr},
    {"qp10", 64, 48, 2, Content::kMovingBoxes, "--keyint 1 --no-cabac --qp 10", nullptr},
    {"qp40", 64, 48, 2, Content::kMovingBoxes, "--keyint 1 --no-cabac --qp 40", nullptr},
    {"qp51", 64, 48, 2, Content::kGradientPan, "--keyint 1 --no-cabac --qp 51", nullptr},
    {"cqm_jvt", 64, 48, 2, Content::kMovingBoxes, "--keyint 1 --no-cabac --cqm jvt --qp 20", nullptr},
    {"cqmfile_ramp", 64, 48, 2, Content::kMovingBoxes, "--keyint 1 --no-cabac --qp 24", "ramp"},
    {"cqmfile_steep", 64, 48, 2, Content::kNoise, "--keyint 1 --no-cabac --qp 30", "steep"},
    {"slices4", 96, 64, 2, Content::kMovingBoxes, "--keyint 1 --no-cabac --slices 4 --qp 26", nullptr},
    {"slice_max_size", 96, 64, 2, Content::kNoise, "--keyint 1 --no-cabac --slice-max-size 300 --qp 30", nullptr},
    {"deblock_off", 64, 48, 2, Content::kMovingBoxes, "--keyint 1 --no-cabac --no-deblock --qp 30", nullptr},
    {"deblock_m6", 64, 48, 2, Content::kMovingBoxes, "--keyint 1 --no-cabac --deblock -6:-6 --qp 36", nullptr},
    {"deblock_0", 64, 48, 2, Content::kMovingBoxes, "--keyint 1 --no-cabac --deblock 0:0 --qp 36", nullptr},
    {"deblock_p6", 64, 48, 2, Content::kMovingBoxes, "--keyint 1 --no-cabac --deblock 6:6 --qp 36", nullptr},
    {"constrained_intra", 64, 48, 2, Content::kMovingBoxes, "--keyint 1 --no-cabac --constrained-intra --qp 26",
     nullptr},
    {"odd_size_cropped", 70, 46, 2, Content::kGradientPan, "--keyint 1 --no-cabac --qp 26", nullptr},
    {"ipcm_noise", 64, 48, 2, Content::kNoise, "--keyint 1 --no-cabac --qp 1 --subme 7 --no-psy", nullptr},
    {"large_levels_flat", 64, 48, 2, Content::kFlat, "--keyint 1 --profile high --no-cabac --qp 1", nullptr},
    {"cif_qp20", 176, 144, 2, Content::kMovingBoxes, "--keyint 1 --no-cabac --qp 20", nullptr},
};

class IntraCavlc : public ::testing::TestWithParam<X264Case> {};

TEST_P(IntraCavlc, MatchesFfmpeg) {
  ZORVAN_REQUIRE_TOOL("x264");
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  // Taken by value, unlike in the inter tests, because the parameter is const and kpCqm is
  // rewritten below.
  X264Case c = GetParam();
  // EncodeCase writes kpCqm out as the contents of the matrix file, so the tag must be swapped
  // first. Any tag other than "ramp" selects the steep matrix, so a third matrix needs its own
  // branch here. Null stays null and means no --cqmfile.
  if (c.kpCqm) c.kpCqm = std::string(c.kpCqm) == "ramp" ? CqmRamp().c_str() : CqmSteep().c_str();
  TempDir sDir;
  const std::string kStream = EncodeCase(c, sDir);
  ASSERT_FALSE(kStream.empty()) << "x264 failed for " << c.kpName;
  EXPECT_TRUE(MatchesFfmpeg(kStream, c.iWidth, c.iHeight));
}

INSTANTIATE_TEST_SUITE_P(X264, IntraCavlc, ::testing::ValuesIn(kIntraCases),
                         [](const ::testing::TestParamInfo<X264Case>& i) { return std::string(i.param.kpName); });

// Monochrome: the luma must match and the decoder's chroma is 128 (ffmpeg's gray output is
// converted to yuv420p with chroma 128 too).
TEST(IntraCavlcMono, MatchesFfmpeg) {
  ZORVAN_REQUIRE_TOOL("x264");
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  TempDir sDir;
  // Three frames of luma only, 3072 bytes each. The row term keeps counting across frames, so each
  // frame is the previous one plus 48 * 3 = 144 modulo 256 and the pictures are not identical.
  std::vector<uint8_t> sY(64 * 48 * 3);
  for (size_t i = 0; i < sY.size(); i++) sY[i] = static_cast<uint8_t>((i * 7 + (i / 64) * 3) & 255);
  ASSERT_TRUE(WriteFile(sDir.File("in.y"), sY.data(), sY.size()));
  const std::string kOut = sDir.File("mono.264");
  // EncodeCase cannot be used because the input is headerless luma, so the size and the i400
  // format have to be given on the command line. Monochrome also needs the high profile, as
  // baseline and main allow only 4:2:0.
  ASSERT_EQ(0, RunCommand("x264 --quiet --no-progress --threads 1 --input-res 64x48 --input-csp i400 --output-csp i400 "
                          "--keyint 1 --no-cabac --profile high --qp 24 -o " +
                          ShellQuote(kOut) + " " + ShellQuote(sDir.File("in.y")) + " >/dev/null 2>&1"));
  std::string sProbe;
  RunCommand("ffprobe -v error -show_entries stream=pix_fmt -of csv=p=0 " + ShellQuote(kOut), &sProbe);
  // Checks the format actually written, since a zero exit code does not show that the stream is
  // monochrome. If the probe prints nothing, the test is skipped as well.
  if (sProbe.find("gray") == std::string::npos) GTEST_SKIP() << "this x264 does not write 4:0:0 (" << sProbe << ")";
  // The expected frame is 4608 bytes, 3072 of luma and 1536 of chroma, so the constant chroma
  // planes are compared too.
  EXPECT_TRUE(MatchesFfmpeg(kOut, 64, 48));
}

}  // namespace
