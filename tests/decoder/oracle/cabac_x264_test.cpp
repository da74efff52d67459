// Zorvan. Licensed under the BSD 2-Clause licence.
// cabac_x264_test.cpp: CABAC streams made by x264 (intra and inter, matrices, 8x8 transform, slices,
// deblocking offsets, I_PCM in I, P and B slices, monochrome) decode exactly as ffmpeg decodes them
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/decoder/oracle/intra_oracle_util.h"
#include "tests/support/test_support.h"

using namespace QuelTest;

namespace {

// A JM-style matrix file with different intra and inter lists (4x4 and 8x8).
const char kCqmFile[] =
    "INTRA4X4_LUMA =\n6,13,20,28,\n13,20,28,32,\n20,28,32,37,\n28,32,37,42\n"
    "INTRA4X4_CHROMAU =\n8,14,20,28,\n14,20,28,32,\n20,28,32,37,\n28,32,37,40\n"
    "INTRA4X4_CHROMAV =\n10,14,22,28,\n14,22,28,32,\n22,28,32,37,\n28,32,37,44\n"
    "INTER4X4_LUMA =\n10,14,20,24,\n14,20,24,27,\n20,24,27,30,\n24,27,30,34\n"
    "INTER4X4_CHROMAU =\n12,14,20,24,\n14,20,24,27,\n20,24,27,30,\n24,27,30,33\n"
    "INTER4X4_CHROMAV =\n16,16,20,24,\n16,20,24,27,\n20,24,27,30,\n24,27,30,35\n"
    "INTRA8X8_LUMA =\n"
    "6,10,13,16,18,23,25,27,\n10,11,16,18,23,25,27,29,\n13,16,18,23,25,27,29,31,\n16,18,23,25,27,29,31,33,\n"
    "18,23,25,27,29,31,33,36,\n23,25,27,29,31,33,36,38,\n25,27,29,31,33,36,38,40,\n27,29,31,33,36,38,40,42\n"
    "INTER8X8_LUMA =\n"
    "9,13,15,17,19,21,22,24,\n13,13,17,19,21,22,24,25,\n15,17,19,21,22,24,25,27,\n17,19,21,22,24,25,27,28,\n"
    "19,21,22,24,25,27,28,30,\n21,22,24,25,27,28,30,32,\n22,24,25,27,28,30,32,33,\n24,25,27,28,30,32,33,35\n";

// Every row asks for --cabac and adds the tools under test. The last field is null or the text of
// a matrix file. 64x48 is 4 by 3 macroblocks, so --slice-max-mbs 5 splits the 12 macroblocks of a
// picture into at least three slices. 70x46 is no multiple of 16 and is coded as 80x48, so its
// output is right only if the cropping is applied.
const X264Case kCabacCases[] = {
    {"intra_only", 64, 48, 4, Content::kGradientPan, "--cabac --keyint 1 --qp 26", nullptr},
    {"intra_low_qp", 64, 48, 3, Content::kNoise, "--cabac --keyint 1 --qp 6", nullptr},
    {"intra_high_qp", 64, 48, 3, Content::kMovingBoxes, "--cabac --keyint 1 --qp 50", nullptr},
    {"intra_8x8dct", 64, 48, 4, Content::kMovingBoxes, "--cabac --profile high --8x8dct --keyint 1 --qp 22", nullptr},
    {"intra_cqm_jvt", 64, 48, 3, Content::kNoise, "--cabac --profile high --8x8dct --cqm jvt --keyint 1 --qp 24",
     nullptr},
    {"intra_cqm_file", 64, 48, 3, Content::kMovingBoxes, "--cabac --profile high --8x8dct --keyint 1 --qp 24",
     kCqmFile},
    {"intra_constrained", 64, 48, 6, Content::kMovingBoxes, "--cabac --constrained-intra --bframes 0 --qp 26",
     nullptr},
    {"p_ref1", 64, 48, 8, Content::kMovingBoxes, "--cabac --bframes 0 --ref 1 --qp 26", nullptr},
    {"p_ref4_mixed", 64, 48, 8, Content::kMovingBoxes, "--cabac --bframes 0 --ref 4 --mixed-refs --qp 26", nullptr},
    {"p_partitions_all", 64, 48, 8, Content::kMovingBoxes,
     "--cabac --bframes 0 --partitions all --subme 9 --qp 24", nullptr},
    {"b3_pyramid", 64, 48, 10, Content::kMovingBoxes, "--cabac --bframes 3 --b-pyramid normal --ref 4 --qp 26",
     nullptr},
    {"b_direct_spatial", 64, 48, 10, Content::kMovingBoxes, "--cabac --bframes 3 --direct spatial --qp 26", nullptr},
    {"b_direct_temporal", 64, 48, 10, Content::kMovingBoxes, "--cabac --bframes 3 --direct temporal --qp 26",
     nullptr},
    {"b_partitions_all", 64, 48, 10, Content::kMovingBoxes,
     "--cabac --bframes 3 --partitions all --subme 9 --b-adapt 2 --qp 24", nullptr},
    {"weightp_fade", 64, 48, 10, Content::kFade, "--cabac --bframes 0 --weightp 2 --qp 24", nullptr},
    {"weightb_fade", 64, 48, 10, Content::kFade, "--cabac --bframes 3 --weightb --qp 24", nullptr},
    {"inter_8x8dct", 64, 48, 10, Content::kMovingBoxes, "--cabac --profile high --8x8dct --bframes 3 --qp 22",
     nullptr},
    {"inter_cqm_jvt", 64, 48, 10, Content::kMovingBoxes, "--cabac --profile high --8x8dct --cqm jvt --bframes 2 --qp 24",
     nullptr},
    {"inter_cqm_file", 64, 48, 10, Content::kNoise, "--cabac --profile high --8x8dct --bframes 2 --qp 26", kCqmFile},
    {"slices4", 96, 64, 8, Content::kMovingBoxes, "--cabac --bframes 2 --slices 4 --qp 26", nullptr},
    {"slice_max_mbs5", 64, 48, 8, Content::kMovingBoxes, "--cabac --bframes 2 --slice-max-mbs 5 --qp 26", nullptr},
    {"deblock_offsets_plus", 64, 48, 8, Content::kMovingBoxes, "--cabac --bframes 2 --deblock 3:-2 --qp 30", nullptr},
    {"deblock_offsets_minus", 64, 48, 8, Content::kMovingBoxes, "--cabac --bframes 2 --deblock -3:3 --qp 34",
     nullptr},
    {"no_deblock", 64, 48, 8, Content::kMovingBoxes, "--cabac --bframes 2 --no-deblock --qp 30", nullptr},
    {"chroma_qp_offset", 64, 48, 8, Content::kMovingBoxes, "--cabac --bframes 2 --chroma-qp-offset -5 --qp 30",
     nullptr},
    {"trellis2_qp_low", 64, 48, 6, Content::kNoise, "--cabac --bframes 2 --trellis 2 --qp 12", nullptr},
    {"odd_size", 70, 46, 8, Content::kGradientPan, "--cabac --bframes 2 --qp 26", nullptr},
    {"monochrome", 64, 48, 8, Content::kMovingBoxes, "--cabac --profile high --output-csp i400 --bframes 2 --qp 26",
     nullptr},
};

// Holds no state: each case encodes its own stream, so cases can run alone or in any order.
class CabacX264 : public ::testing::TestWithParam<X264Case> {};

TEST_P(CabacX264, MatchesFfmpeg) {
  ZORVAN_REQUIRE_TOOL("x264");
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const X264Case& c = GetParam();
  // Declared first so that it outlives kStream, a path which the last line of the body still
  // reads.
  TempDir sDir;
  const std::string kStream = EncodeCase(c, sDir);
  // An empty path is how a failed encode shows; stopping here keeps it from looking like a decoder
  // mismatch.
  ASSERT_FALSE(kStream.empty()) << "x264 failed for " << c.kpName;
  // This calls the helper from the included headers, not the test: TEST_P joins suite and test
  // name into one class name, so the two do not clash.
  EXPECT_TRUE(MatchesFfmpeg(kStream, c.iWidth, c.iHeight));
}

// The row name becomes the test suffix, as in Streams/CabacX264.MatchesFfmpeg/p_ref1. GoogleTest
// accepts only letters, digits and underscores there and needs each name to be unique.
INSTANTIATE_TEST_SUITE_P(Streams, CabacX264, ::testing::ValuesIn(kCabacCases),
                         [](const ::testing::TestParamInfo<X264Case>& i) { return std::string(i.param.kpName); });

// Noise on the left half (which x264 codes as I_PCM at QP 1 without psychovisual tuning) and a
// still gradient on the right (skipped in P and B pictures).
bool WritePcmClip(const std::string& kPath, int w, int h, int iFrames) {
  // The stream header comes once, then each frame is a FRAME line and the raw Y, U and V planes.
  // 4:2:0 halves both chroma sides, so w and h must be even; 64x48 gives 3072 + 2 * 768 = 4608
  // bytes per frame.
  std::string s = "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " F25:1 Ip A1:1 C420jpeg\n";
  // The fixed seed gives the same clip in each run. It is not reset between frames, so the noise
  // changes and a P or B picture cannot predict it from an earlier one.
  uint32_t r = 12345;
  for (int f = 0; f < iFrames; f++) {
    s += "FRAME\n";
    for (int p = 0; p < 3; p++) {
      const int pw = p ? w / 2 : w, ph = p ? h / 2 : h;
      for (int y = 0; y < ph; y++)
        for (int x = 0; x < pw; x++) {
          // Steps for the gradient samples too, though they ignore it. Unsigned wraparound is
          // intended, and bits 16 to 23 are used because the low bits of such a generator repeat
          // quickly.
          r = r * 1103515245u + 12345u;
          // At 64x48 the luma gradient runs from 40 + 64 + 0 = 104 to 40 + 126 + 47 = 213, so it
          // fits a byte; a much larger clip would wrap. The noise edge at x = 32 (16 in chroma)
          // lies on a macroblock boundary, so no macroblock mixes both halves.
          s += static_cast<char>(x < pw / 2 ? (r >> 16) & 255 : (p ? 128 : 40 + 2 * x + y));
        }
    }
  }
  // The length comes from size() because the samples may contain zero bytes.
  return WriteFile(kPath, s.data(), s.size());
}

struct PcmCase {
  const char* kpName;
  const char* kpOptions;
};
// These options decide which picture types surround the I_PCM macroblocks. --b-adapt 0 places B
// pictures in a fixed pattern whatever the content. With 48 lines there are three macroblock rows,
// so three slices get one row each.
const PcmCase kPcmCases[] = {
    {"pcm_intra", "--keyint 1"},
    {"pcm_p", "--bframes 0"},
    {"pcm_b", "--bframes 2 --b-adapt 0"},
    {"pcm_slices", "--bframes 2 --b-adapt 0 --slices 3"},
};

// Test output names the case, not the bytes of the record.
void PrintTo(const PcmCase& kCase, std::ostream* pOs) {
  *pOs << kCase.kpName;
}

class CabacPcm : public ::testing::TestWithParam<PcmCase> {};

// I_PCM samples bypass the arithmetic coder, which restarts after them. Noise beside gradient
// makes the decoder go through that switch within a row, and an error there would spoil the
// macroblocks that follow.
TEST_P(CabacPcm, MatchesFfmpeg) {
  ZORVAN_REQUIRE_TOOL("x264");
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  TempDir sDir;
  const std::string kY4m = sDir.File("pcm.y4m"), kOut = sDir.File("pcm.264");
  ASSERT_TRUE(WritePcmClip(kY4m, 64, 48, 6));
  // The literal ends in a space because the options of the case are appended directly.
  const std::string kOpts = std::string("--threads 1 --cabac --qp 1 --no-psy --subme 9 ") + GetParam().kpOptions;
  ASSERT_TRUE(X264Encode(kY4m, kOut, kOpts));
  // The stream must really carry I_PCM macroblocks: ffmpeg's macroblock map marks them 'P'
  // at the start of a row entry.
  std::string sMap;
  // ffmpeg logs the map to stderr, hence 2>&1; the null output discards the pictures. A failed run
  // needs no check of its own, as the marker is then absent below.
  RunCommand("ffmpeg -nostdin -debug mb_type -i " + ShellQuote(kOut) + " -f null - 2>&1", &sMap);
  // The left half is noise, so a row's first macroblock is where I_PCM is expected. Without this
  // check the comparison could pass on a stream that has none.
  EXPECT_NE(std::string::npos, sMap.find("] P  ")) << "no I_PCM macroblock in the stream";
  // The size must be the one given to WritePcmClip above.
  EXPECT_TRUE(MatchesFfmpeg(kOut, 64, 48));
}

INSTANTIATE_TEST_SUITE_P(Streams, CabacPcm, ::testing::ValuesIn(kPcmCases),
                         [](const ::testing::TestParamInfo<PcmCase>& i) { return std::string(i.param.kpName); });

}  // namespace
