// Zorvan. Licensed under the BSD 2-Clause licence.
// inter_cavlc_test.cpp: P and B CAVLC streams made by x264 decode exactly as ffmpeg decodes them
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/decoder/oracle/intra_oracle_util.h"
#include "tests/support/test_support.h"

using namespace QuelTest;

namespace {

// Each row gives a name, a size, a frame count, a synthetic picture content and the x264 options,
// with null in the last field because no row here uses a matrix file. Every row passes --no-cabac,
// since without it x264 could choose CABAC and the row would no longer exercise CAVLC. The name
// becomes the test name suffix, so it must be unique in the table and hold only letters, digits
// and underscores. The size is also the one expected of each decoded frame: 70x46 is not a
// multiple of 16, so odd_size depends on cropping and expects 3220 + 2 * 805 = 4830 bytes a frame.
const X264Case kInterCases[] = {
    {"p_only_ref1", 64, 48, 8, Content::kMovingBoxes, "--no-cabac --bframes 0 --ref 1 --qp 26", nullptr},
    {"p_only_ref4", 64, 48, 8, Content::kMovingBoxes, "--no-cabac --bframes 0 --ref 4 --qp 26", nullptr},
    {"b1_none_ref1", 64, 48, 8, Content::kMovingBoxes, "--no-cabac --bframes 1 --b-pyramid none --ref 1 --qp 26",
     nullptr},
    {"b3_strict_ref4", 64, 48, 10, Content::kMovingBoxes, "--no-cabac --bframes 3 --b-pyramid strict --ref 4 --qp 26",
     nullptr},
    {"b3_normal_ref4", 64, 48, 10, Content::kMovingBoxes, "--no-cabac --bframes 3 --b-pyramid normal --ref 4 --qp 26",
     nullptr},
    {"b8_normal_ref16", 64, 48, 12, Content::kMovingBoxes,
     "--no-cabac --bframes 8 --b-pyramid normal --ref 16 --qp 28 --b-adapt 0", nullptr},
    {"b16_none_ref4", 64, 48, 20, Content::kMovingBoxes, "--no-cabac --bframes 16 --b-pyramid none --ref 4 --qp 28 --b-adapt 0",
     nullptr},
    {"direct_spatial", 64, 48, 10, Content::kMovingBoxes, "--no-cabac --bframes 3 --direct spatial --qp 26", nullptr},
    {"direct_temporal", 64, 48, 10, Content::kMovingBoxes, "--no-cabac --bframes 3 --direct temporal --qp 26", nullptr},
    {"weightp1_fade", 64, 48, 10, Content::kFade, "--no-cabac --bframes 0 --weightp 1 --qp 24", nullptr},
    {"weightp2_fade", 64, 48, 10, Content::kFade, "--no-cabac --bframes 0 --weightp 2 --qp 24", nullptr},
    {"weightp0_fade", 64, 48, 10, Content::kFade, "--no-cabac --bframes 0 --weightp 0 --qp 24", nullptr},
    {"weightb_fade", 64, 48, 10, Content::kFade, "--no-cabac --bframes 3 --weightb --qp 24", nullptr},
    {"partitions_all_subme9", 64, 48, 8, Content::kMovingBoxes,
     "--no-cabac --bframes 2 --partitions all --subme 9 --qp 24", nullptr},
    {"slices4", 96, 64, 8, Content::kMovingBoxes, "--no-cabac --bframes 2 --slices 4 --qp 26", nullptr},
    {"keyint_short", 64, 48, 10, Content::kMovingBoxes, "--no-cabac --bframes 2 --keyint 3 --min-keyint 1 --qp 26",
     nullptr},
    {"keyint_infinite", 64, 48, 10, Content::kMovingBoxes, "--no-cabac --bframes 2 --keyint infinite --qp 26",
     nullptr},
    {"open_gop", 64, 48, 12, Content::kMovingBoxes, "--no-cabac --bframes 3 --keyint 4 --open-gop --qp 26", nullptr},
    {"fast_motion_merange64", 176, 144, 6, Content::kNoise, "--no-cabac --bframes 1 --merange 64 --me umh --qp 30",
     nullptr},
    {"odd_size", 70, 46, 8, Content::kGradientPan, "--no-cabac --bframes 2 --qp 26", nullptr},
    {"high_8x8_inter", 64, 48, 8, Content::kMovingBoxes, "--no-cabac --profile high --8x8dct --bframes 2 --qp 22",
     nullptr},
};

class InterCavlc : public ::testing::TestWithParam<X264Case> {};

TEST_P(InterCavlc, MatchesFfmpeg) {
  ZORVAN_REQUIRE_TOOL("x264");
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const X264Case& c = GetParam();
  TempDir sDir;
  // The result is a path inside sDir, not the stream itself, so sDir has to stay in scope until
  // the comparison is done.
  const std::string kStream = EncodeCase(c, sDir);
  ASSERT_FALSE(kStream.empty()) << "x264 failed for " << c.kpName;
  // This first compares a decode without worker threads against ffmpeg, and only when that matches
  // repeats it with two and three threads, so a failure here can also come from frame threading.
  EXPECT_TRUE(MatchesFfmpeg(kStream, c.iWidth, c.iHeight));
}

INSTANTIATE_TEST_SUITE_P(X264, InterCavlc, ::testing::ValuesIn(kInterCases),
                         [](const ::testing::TestParamInfo<X264Case>& i) { return std::string(i.param.kpName); });

// Two streams of different sizes one after the other: every frame of both decodes, and each part
// equals ffmpeg's decoding of that part alone.
TEST(InterCavlcResize, DecodesEveryFrameAcrossSizeChange) {
  ZORVAN_REQUIRE_TOOL("x264");
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  TempDir sDir;
  const X264Case kA = {"a", 64, 48, 5, Content::kMovingBoxes, "--no-cabac --bframes 2 --qp 26", nullptr};
  const X264Case kB = {"b", 96, 80, 4, Content::kGradientPan, "--no-cabac --bframes 1 --qp 26", nullptr};
  // EncodeCase writes to the same file names in whatever directory it gets, so with one shared
  // directory the second stream would overwrite the first.
  TempDir sDirA, sDirB;
  const std::string kSa = EncodeCase(kA, sDirA), kSb = EncodeCase(kB, sDirB);
  ASSERT_FALSE(kSa.empty());
  ASSERT_FALSE(kSb.empty());
  std::vector<uint8_t> sA, sB, sRefA, sRefB;
  ASSERT_TRUE(ReadFile(kSa, &sA) && ReadFile(kSb, &sB));
  // From here on sA holds both streams, while the file kSa still holds only the first, which is
  // why the ffmpeg references are decoded from the files. Annex B streams can be joined byte after
  // byte because start codes delimit their NAL units.
  sA.insert(sA.end(), sB.begin(), sB.end());
  const std::string kJoined = sDir.File("joined.264");
  ASSERT_TRUE(WriteFile(kJoined, sA.data(), sA.size()));
  ASSERT_TRUE(FfmpegDecodeRaw(kSa, &sRefA) && FfmpegDecodeRaw(kSb, &sRefB));
  std::vector<DecodedFrame> sFrames;
  int iErrors = 0;
  ASSERT_TRUE(DecodeWithZorvan(kJoined, &sFrames, &iErrors));
  // The count is 5 frames of the first clip plus 4 of the second. It has to be an ASSERT because
  // the loop below indexes all nine.
  ASSERT_EQ(9u, sFrames.size()) << "state bits 0x" << std::hex << iErrors;
  // I420 sizes of one frame: 4608 bytes for 64x48 and 11520 for 96x80.
  const size_t kA1 = 64 * 48 * 3 / 2, kB1 = 96 * 80 * 3 / 2;
  for (size_t i = 0; i < 9; i++) {
    const bool bFirst = i < 5;
    ASSERT_EQ(bFirst ? 64 : 96, sFrames[i].iWidth) << "frame " << i;
    // The second reference starts again at zero, so frame 6 is compared with the bytes at offset
    // 11520 of sRefB, its second picture.
    const uint8_t* kpRef = bFirst ? sRefA.data() + i * kA1 : sRefB.data() + (i - 5) * kB1;
    const size_t kLen = bFirst ? kA1 : kB1;
    // Must hold before the hash, which reads kLen bytes from the decoded frame.
    ASSERT_EQ(kLen, sFrames[i].sData.size());
    EXPECT_EQ(Md5Hex(kpRef, kLen), Md5Hex(sFrames[i].sData.data(), kLen)) << "frame " << i;
  }
}

}  // namespace
