// Zorvan. Licensed under the BSD 2-Clause licence.
// zorvan_extract_test.cpp: every layer zorvan-extract takes out of a scalable or simulcast stream decodes
// in ffmpeg, with its strictest checks, to exactly the pictures of the plain stream the layer was made
// from; layers that cannot stand alone are refused
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "tests/encoder/oracle/intra_roundtrip.h"
#include "tests/support/layered_streams.h"
#include "tests/support/test_support.h"

namespace {

using QuelTest::ShellQuote;

const int kFrames = 8;

struct ToolRun {
  int iExit = -1;
  std::string strOut;
  std::string strErr;
};

ToolRun Extract(const QuelTest::TempDir& dir, const std::string& kArgs) {
  ToolRun r;
  const std::string kErr = dir.File("extract-err.txt");
  r.iExit = QuelTest::RunCommand("cd " + ShellQuote(dir.Path()) + " && " +
                                     ShellQuote(QuelTest::ToolPath("zorvan-extract")) + " " + kArgs + " 2>" +
                                     ShellQuote(kErr) + " </dev/null",
                                 &r.strOut);
  std::vector<uint8_t> err;
  QuelTest::ReadFile(kErr, &err);
  r.strErr.assign(err.begin(), err.end());
  return r;
}

// Two plain x264 streams of one clip with the same options and so the same picture types and order:
// 160x96 (parameter set ids 1) and 320x192 (ids 3).
struct PlainPair {
  std::vector<uint8_t> sLow, sHigh;
  std::vector<uint8_t> sLowPictures, sHighPictures;  // as ffmpeg decodes them
};

void MakePair(const QuelTest::TempDir& dir, const std::string& kOptions, PlainPair* pPair) {
  ASSERT_EQ(QuelTest::RunCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=320x192:rate=25 -frames:v " +
                                 std::to_string(kFrames) + " -pix_fmt yuv420p -f yuv4mpegpipe " +
                                 ShellQuote(dir.File("high.y4m")) + " && ffmpeg -nostdin -v error -i " +
                                 ShellQuote(dir.File("high.y4m")) + " -vf scale=160:96:flags=area -pix_fmt yuv420p " +
                                 "-f yuv4mpegpipe " + ShellQuote(dir.File("low.y4m"))),
            0);
  ASSERT_TRUE(QuelTest::X264Encode(dir.File("low.y4m"), dir.File("low.264"), kOptions + " --keyint 4 --b-adapt 0 --sps-id 1"));
  ASSERT_TRUE(QuelTest::X264Encode(dir.File("high.y4m"), dir.File("high.264"), kOptions + " --keyint 4 --b-adapt 0 --sps-id 3"));
  ASSERT_TRUE(QuelTest::ReadFile(dir.File("low.264"), &pPair->sLow));
  ASSERT_TRUE(QuelTest::ReadFile(dir.File("high.264"), &pPair->sHigh));
  ASSERT_TRUE(QuelTest::FfmpegDecodesCleanly(dir.File("low.264"), &pPair->sLowPictures));
  ASSERT_TRUE(QuelTest::FfmpegDecodesCleanly(dir.File("high.264"), &pPair->sHighPictures));
  ASSERT_EQ(pPair->sLowPictures.size(), QuelTest::I420Size(160, 96) * kFrames);
  ASSERT_EQ(pPair->sHighPictures.size(), QuelTest::I420Size(320, 192) * kFrames);
}

// zorvan-extract --layer iLayer gives a stream that ffmpeg and our decoder decode to kExpected.
void ExpectLayer(const QuelTest::TempDir& dir, const std::string& kIn, int iLayer,
                 const std::vector<uint8_t>& kExpected) {
  const std::string kOut = "layer" + std::to_string(iLayer) + ".264";
  const ToolRun kR = Extract(dir, "-q -i " + kIn + " --layer " + std::to_string(iLayer) + " -o " + kOut);
  ASSERT_EQ(kR.iExit, 0) << kR.strErr;
  EXPECT_TRUE(kR.strErr.empty()) << kR.strErr;
  std::vector<uint8_t> pictures;
  ASSERT_TRUE(QuelTest::FfmpegDecodesCleanly(dir.File(kOut), &pictures)) << "layer " << iLayer;
  EXPECT_TRUE(pictures == kExpected) << "ffmpeg's pictures of layer " << iLayer << " differ";
  ASSERT_EQ(QuelTest::RunCommand(ShellQuote(QuelTest::ToolPath("zorvan-dec")) + " -q -i " +
                                 ShellQuote(dir.File(kOut)) + " -o " + ShellQuote(dir.File("ours.yuv"))),
            0);
  std::vector<uint8_t> ours;
  ASSERT_TRUE(QuelTest::ReadFile(dir.File("ours.yuv"), &ours));
  EXPECT_TRUE(ours == kExpected) << "our decoder's pictures of layer " << iLayer << " differ";
}

struct ScalableCase {
  const char* name;
  const char* kpOptions;
  bool bHeaderRestriction;
};

void PrintTo(const ScalableCase& c, std::ostream* os) { *os << c.name; }

class ZorvanExtractScalable : public ::testing::TestWithParam<ScalableCase> {};

TEST_P(ZorvanExtractScalable, EachLayerDecodesAsThePlainStreamItWasMadeFrom) {
  const ScalableCase& c = GetParam();
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  ZORVAN_REQUIRE_TOOL("x264");
  QuelTest::TempDir dir;
  PlainPair pair;
  ASSERT_NO_FATAL_FAILURE(MakePair(dir, c.kpOptions, &pair));
  QuelTest::ScalableLayerOptions options;
  options.bHeaderRestriction = c.bHeaderRestriction;
  const std::vector<uint8_t> kSvc = QuelTest::MakeScalableStream(pair.sLow, pair.sHigh, options);
  ASSERT_FALSE(kSvc.empty());
  ASSERT_TRUE(QuelTest::WriteFile(dir.File("svc.264"), kSvc.data(), kSvc.size()));

  ExpectLayer(dir, "svc.264", 0, pair.sLowPictures);
  ExpectLayer(dir, "svc.264", 1, pair.sHighPictures);

  const ToolRun kList = Extract(dir, "-i svc.264 --list");
  ASSERT_EQ(kList.iExit, 0) << kList.strErr;
  EXPECT_NE(kList.strOut.find("\n0      160x96           8 "), std::string::npos) << kList.strOut;
  EXPECT_NE(kList.strOut.find("\n1      320x192          8 "), std::string::npos) << kList.strOut;
  EXPECT_NE(kList.strOut.find("AVC base layer"), std::string::npos) << kList.strOut;
  EXPECT_NE(kList.strOut.find("scalable, no inter-layer prediction"), std::string::npos) << kList.strOut;
}

const ScalableCase kScalableCases[] = {
    {"cavlc_baseline", "--profile baseline", true},
    {"cabac_high_b_frames_weighted", "--profile high --bframes 2 --weightp 2", true},
    {"cabac_unrestricted_headers", "--profile high --bframes 2", false},
    {"cabac_main_multi_ref", "--profile main --ref 3 --bframes 1", false},
};

INSTANTIATE_TEST_SUITE_P(Tools, ZorvanExtractScalable, ::testing::ValuesIn(kScalableCases),
                         [](const ::testing::TestParamInfo<ScalableCase>& i) { return std::string(i.param.name); });

TEST(ZorvanExtractSimulcast, EachLayerIsPickedOutByItsParameterSets) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  ZORVAN_REQUIRE_TOOL("x264");
  QuelTest::TempDir dir;
  PlainPair pair;
  ASSERT_NO_FATAL_FAILURE(MakePair(dir, "--profile high --bframes 2", &pair));
  // The larger layer first in each access unit: the layers are ordered by size, not by position.
  const std::vector<uint8_t> kSimulcast = QuelTest::MakeSimulcastStream(pair.sHigh, pair.sLow);
  ASSERT_TRUE(QuelTest::WriteFile(dir.File("sim.264"), kSimulcast.data(), kSimulcast.size()));
  ExpectLayer(dir, "sim.264", 0, pair.sLowPictures);
  ExpectLayer(dir, "sim.264", 1, pair.sHighPictures);
  const ToolRun kList = Extract(dir, "-i sim.264 --list");
  ASSERT_EQ(kList.iExit, 0) << kList.strErr;
  EXPECT_NE(kList.strOut.find("\n0      160x96           8 "), std::string::npos) << kList.strOut;
  EXPECT_NE(kList.strOut.find("\n1      320x192          8 "), std::string::npos) << kList.strOut;
  EXPECT_NE(kList.strOut.find("simulcast"), std::string::npos) << kList.strOut;
}

struct RefusalCase {
  const char* name;
  bool bClaimInterLayerPred;
  bool bHeaderRestriction;
  const char* kpOptions;
  const char* kpReason;
};

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class ZorvanExtractRefusal : public ::testing::TestWithParam<RefusalCase> {};

// A layer that cannot stand alone is refused with the reason, exit 1, and no output file.
TEST_P(ZorvanExtractRefusal, LayerIsRefusedWithTheReason) {
  const RefusalCase& c = GetParam();
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  ZORVAN_REQUIRE_TOOL("x264");
  QuelTest::TempDir dir;
  PlainPair pair;
  ASSERT_NO_FATAL_FAILURE(MakePair(dir, c.kpOptions, &pair));
  QuelTest::ScalableLayerOptions options;
  options.bClaimInterLayerPred = c.bClaimInterLayerPred;
  options.bHeaderRestriction = c.bHeaderRestriction;
  const std::vector<uint8_t> kSvc = QuelTest::MakeScalableStream(pair.sLow, pair.sHigh, options);
  ASSERT_FALSE(kSvc.empty());
  ASSERT_TRUE(QuelTest::WriteFile(dir.File("svc.264"), kSvc.data(), kSvc.size()));
  const ToolRun kR = Extract(dir, "-i svc.264 --layer 1 -o out.264");
  EXPECT_EQ(kR.iExit, 1);
  EXPECT_NE(kR.strErr.find("zorvan-extract: cannot extract layer 1: it"), std::string::npos) << kR.strErr;
  EXPECT_NE(kR.strErr.find(c.kpReason), std::string::npos) << kR.strErr;
  struct stat st;
  EXPECT_NE(stat(dir.File("out.264").c_str(), &st), 0) << "a refused layer leaves no output";
  // Without --layer the highest layer that can be extracted is taken: the base layer.
  ExpectLayer(dir, "svc.264", 0, pair.sLowPictures);
}

const RefusalCase kRefusalCases[] = {
    {"inter_layer_prediction", true, true, "--profile baseline", "inter-layer prediction"},
    {"cavlc_unrestricted_headers", false, false, "--profile baseline", "slice_header_restriction_flag 0"},
};

INSTANTIATE_TEST_SUITE_P(Tools, ZorvanExtractRefusal, ::testing::ValuesIn(kRefusalCases),
                         [](const ::testing::TestParamInfo<RefusalCase>& i) { return std::string(i.param.name); });

// The scalable conformance-style stream of the shared data: its base layer comes out as ffmpeg decodes
// the whole stream (ffmpeg plays only the base layer), and its upper layers, which use inter-layer
// prediction, are refused.
TEST(ZorvanExtractShared, ScalableStreamBaseLayerAndRefusedUpperLayers) {
  ZORVAN_REQUIRE_SHARED();
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const std::string kStream = QuelTest::SharedDir() + "/conformance/extra/riverbed-II-360p-48961.264";
  struct stat st;
  if (stat(kStream.c_str(), &st) != 0) GTEST_SKIP() << "riverbed-II-360p-48961.264 absent";
  QuelTest::TempDir dir;
  std::vector<uint8_t> whole;
  ASSERT_TRUE(QuelTest::FfmpegDecodeRaw(kStream, &whole));
  ASSERT_EQ(whole.size(), QuelTest::I420Size(480, 360) * 6);
  ExpectLayer(dir, ShellQuote(kStream), 0, whole);
  for (int iLayer : {1, 2}) {
    const ToolRun kR = Extract(dir, "-i " + ShellQuote(kStream) + " --layer " + std::to_string(iLayer) + " -o up.264");
    EXPECT_EQ(kR.iExit, 1);
    EXPECT_NE(kR.strErr.find("inter-layer prediction"), std::string::npos) << kR.strErr;
  }
  const ToolRun kList = Extract(dir, "-i " + ShellQuote(kStream) + " --list");
  ASSERT_EQ(kList.iExit, 0);
  EXPECT_NE(kList.strOut.find("\n2      480x360          6 "), std::string::npos) << kList.strOut;
}

}  // namespace
