// Zorvan. Licensed under the BSD 2-Clause licence.
// stream_parse_only_roundtrip_test.cpp: the NAL units that parse-only mode re-emits decode in ffmpeg
// to exactly the frames of the original stream (x264/ffmpeg streams made here, conformance streams)
#include <stdio.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "../stream_harness.h"
#include "tests/support/test_support.h"

namespace {

using QuelTest::TempDir;

// Encodes short synthetic clips with x264 or ffmpeg, passes the H.264 bytes through
// ParseOnlyReEmit, and has ffmpeg decode both the original and the re-emitted stream; the raw
// outputs must agree in size and MD5. A table row supplies size, frame count, tool and options for
// one run. The second test walks the conformance streams of a manifest instead and compares with
// the MD5 recorded there. Stages hand over through files in a temporary directory, so a stage must
// have written its output before the next one reads it.
struct EncodeCase {
  const char* kpName;
  int iWidth;
  int iHeight;
  int iFrames;
  const char* kpTool;     // "x264" or "ffmpeg"
  const char* kpOptions;  // x264 options, or ffmpeg output options
};

// gtest prints a failing parameter through this operator; without it the struct would appear as
// raw bytes.
std::ostream& operator<<(std::ostream& os, const EncodeCase& c) { return os << c.kpName; }

// A custom quantisation matrix file for x264 --cqmfile (smooth, so the SPS stays small).
void WriteCqmFile(const std::string& kPath) {
  std::ofstream f(kPath);
  const char* kNames4[] = {"INTRA4X4_LUMA", "INTRA4X4_CHROMA", "INTER4X4_LUMA", "INTER4X4_CHROMA"};
  for (int k = 0; k < 4; k++) {
    f << kNames4[k] << " =\n";
    for (int y = 0; y < 4; y++) {
      // Entries rise along the diagonal and k offsets each list, so no two 4x4 lists are equal:
      // from 12 (k = x = y = 0) up to 12 + 12 + 3 = 27 (k = x = y = 3).
      for (int x = 0; x < 4; x++) f << (12 + 2 * (x + y) + k) << (x < 3 ? "," : "\n");
    }
  }
  const char* kNames8[] = {"INTRA8X8_LUMA", "INTER8X8_LUMA"};
  for (int k = 0; k < 2; k++) {
    f << kNames8[k] << " =\n";
    for (int y = 0; y < 8; y++) {
      // The same ramp with step 1: 14 in the first corner of list 0, 14 + 14 + 2 = 30 in the last
      // corner of list 1.
      for (int x = 0; x < 8; x++) f << (14 + (x + y) + 2 * k) << (x < 7 ? "," : "\n");
    }
  }
}

// kpName becomes the gtest suffix, so names must be unique and use letters, digits and
// underscores. Sizes that are not multiples of 16 need cropping in the SPS: 50x38 is coded as
// 64x48.
const EncodeCase kEncodeCases[] = {
    {"baseline_cavlc", 64, 48, 8, "x264", "--profile baseline --keyint 4"},
    {"main_cabac_b", 64, 48, 10, "x264", "--profile main --bframes 2 --b-adapt 0"},
    {"high_b_pyramid", 80, 48, 12, "x264", "--profile high --bframes 3 --b-pyramid normal --b-adapt 0"},
    {"high_cavlc_8x8", 64, 64, 8, "x264", "--profile high --no-cabac --8x8dct"},
    {"three_slices", 64, 80, 6, "x264", "--slices 3 --bframes 1"},
    {"slice_max_size", 96, 64, 6, "x264", "--slice-max-size 120 --bframes 0"},
    {"aud", 48, 48, 6, "x264", "--aud --bframes 2"},
    {"sar", 64, 48, 5, "x264", "--sar 16:11"},
    {"crop_rect", 64, 64, 5, "x264", "--crop-rect 2,4,6,8"},
    {"cqm_jvt", 64, 48, 6, "x264", "--profile high --cqm jvt --bframes 1"},
    {"cqm_file", 64, 48, 6, "x264", "--profile high --cqmfile @CQM@ --bframes 1"},
    {"odd_size", 50, 38, 6, "x264", "--bframes 2"},
    {"odd_size_small", 18, 30, 5, "x264", "--profile baseline"},
    {"ref_frames_mmco", 64, 48, 12, "x264", "--ref 4 --bframes 2 --b-pyramid strict --keyint 6"},
    {"ffmpeg_default", 64, 48, 8, "ffmpeg", "-c:v libx264 -preset fast -bf 2"},
    {"ffmpeg_cavlc_slices", 64, 48, 8, "ffmpeg", "-c:v libx264 -coder 0 -slices 2 -bf 0"},
};

class ParseOnlyRoundTrip : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(ParseOnlyRoundTrip, ReEmittedUnitsDecodeToTheSameFrames) {
  const EncodeCase& c = GetParam();
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  ZORVAN_REQUIRE_TOOL(c.kpTool);
  TempDir sDir;
  const std::string kY4m = sDir.File("in.y4m");
  const std::string kStream = sDir.File("in.264");
  ASSERT_TRUE(QuelTest::WriteSyntheticY4m(kY4m, c.iWidth, c.iHeight, c.iFrames, QuelTest::Content::kMovingBoxes, 7));
  std::string kOptions = c.kpOptions;
  const size_t kAt = kOptions.find("@CQM@");
  // The path of the matrix file is known once sDir exists, so the table row holds a marker that is
  // swapped for it here.
  if (kAt != std::string::npos) {
    WriteCqmFile(sDir.File("m.cqm"));
    kOptions.replace(kAt, 5, sDir.File("m.cqm"));
  }
  // Wrapped in std::string because comparing the const char* directly would compare addresses.
  if (std::string(c.kpTool) == "x264") {
    ASSERT_TRUE(QuelTest::X264Encode(kY4m, kStream, kOptions)) << kOptions;
  } else {
    // kOptions stays unquoted so that the shell splits it into separate arguments.
    ASSERT_EQ(0, QuelTest::RunCommand("ffmpeg -nostdin -v error -y -i " + QuelTest::ShellQuote(kY4m) + " " + kOptions +
                                      " -f h264 " + QuelTest::ShellQuote(kStream)));
  }
  std::vector<uint8_t> vStream, vOut;
  ASSERT_TRUE(QuelTest::ReadFile(kStream, &vStream));
  int iStates = 0;
  ASSERT_TRUE(QuelTest::ParseOnlyReEmit(vStream, &vOut, &iStates));
  // The states come back apart from the return value, so a call that succeeds can still fail here.
  EXPECT_EQ(0, iStates);
  ASSERT_FALSE(vOut.empty());
  const std::string kOut = sDir.File("out.264");
  ASSERT_TRUE(QuelTest::WriteFile(kOut, vOut.data(), vOut.size()));
  std::vector<uint8_t> vRawIn, vRawOut;
  ASSERT_TRUE(QuelTest::FfmpegDecodeRaw(kStream, &vRawIn));
  ASSERT_TRUE(QuelTest::FfmpegDecodeRaw(kOut, &vRawOut));
  // Two empty outputs would have equal MD5s and pass the comparison below.
  ASSERT_FALSE(vRawIn.empty());
  // Checks for whole frames by count and not by iWidth x iHeight, since crop_rect shows 56x52 of
  // its 64x64 picture.
  EXPECT_EQ(0u, vRawIn.size() % static_cast<size_t>(c.iFrames));
  EXPECT_EQ(vRawIn.size(), vRawOut.size());
  EXPECT_EQ(QuelTest::Md5Hex(vRawIn.data(), vRawIn.size()), QuelTest::Md5Hex(vRawOut.data(), vRawOut.size()));
}

INSTANTIATE_TEST_SUITE_P(Encoders, ParseOnlyRoundTrip, ::testing::ValuesIn(kEncodeCases),
                         [](const ::testing::TestParamInfo<EncodeCase>& i) { return std::string(i.param.kpName); });

struct ManifestRow {
  std::string sFile;
  std::string sFfmpegMd5;  // MD5 of ffmpeg's raw output of the original stream
};

// Returns an empty list when there is no shared directory or the manifest cannot be read; the
// caller asserts that it is not empty.
std::vector<ManifestRow> InScopeStreams() {
  std::vector<ManifestRow> v;
  const std::string kDir = QuelTest::SharedDir();
  if (kDir.empty()) return v;
  std::ifstream f(kDir + "/conformance/MANIFEST.tsv");
  std::string sLine;
  // Drops the first line, so the loop starts at the second.
  std::getline(f, sLine);
  while (std::getline(f, sLine)) {
    std::vector<std::string> vCols;
    std::stringstream ss(sLine);
    std::string sCol;
    while (std::getline(ss, sCol, '\t')) vCols.push_back(sCol);
    // Column 11 is read below, so a row needs 12 columns; shorter and blank lines are skipped.
    if (vCols.size() < 12) continue;
    if (vCols[11] == "yes") v.push_back({vCols[1], vCols[7]});
  }
  return v;
}

// Every in-scope conformance stream: the re-emitted units decode in ffmpeg to the frames of the
// original (the whole raw output compared by MD5 with ffmpeg's MD5 of the original, which the
// manifest records).
TEST(ParseOnlyConformance, ReEmittedUnitsDecodeToTheSameFrames) {
  ZORVAN_REQUIRE_SHARED();
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const std::vector<ManifestRow> kRows = InScopeStreams();
  ASSERT_FALSE(kRows.empty());
  TempDir sDir;
  int iChecked = 0;
  // A failed ASSERT in the loop ends the test and leaves the later streams unchecked; an MD5
  // mismatch is an EXPECT, so the loop goes on.
  for (const ManifestRow& r : kRows) {
    SCOPED_TRACE(r.sFile);
    const std::string kPath = QuelTest::SharedDir() + "/conformance/" + r.sFile;
    std::vector<uint8_t> vStream, vOut, vRawOut;
    ASSERT_TRUE(QuelTest::ReadFile(kPath, &vStream));
    int iStates = 0;
    ASSERT_TRUE(QuelTest::ParseOnlyReEmit(vStream, &vOut, &iStates));
    const std::string kOut = sDir.File("out.264");
    ASSERT_TRUE(QuelTest::WriteFile(kOut, vOut.data(), vOut.size()));
    EXPECT_EQ(0, iStates);
    ASSERT_TRUE(QuelTest::FfmpegDecodeRaw(kOut, &vRawOut));
    EXPECT_EQ(r.sFfmpegMd5, QuelTest::Md5Hex(vRawOut.data(), vRawOut.size()));
    iChecked++;
  }
  EXPECT_EQ(static_cast<int>(kRows.size()), iChecked);
}

}  // namespace
