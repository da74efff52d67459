// Zorvan. Licensed under the BSD 2-Clause licence.
// zorvan_dec_formats_test.cpp: zorvan-dec on everyday files: containers refused with a command that
// converts them, unsupported formats named, the y4m header as ffmpeg writes it, scalable streams
#include <gtest/gtest.h>
#include <unistd.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using QuelTest::ShellQuote;

struct DecRun {
  int iExit;
  std::string strOut;
  std::string strErr;
};

DecRun RunDec(const QuelTest::TempDir& dir, const std::string& kArgs) {
  DecRun r;
  const std::string kErr = dir.File("stderr.txt");
  r.iExit = QuelTest::RunCommand("cd " + ShellQuote(dir.Path()) + " && " + ShellQuote(QuelTest::ToolPath("zorvan-dec")) +
                                     " " + kArgs + " 2>" + ShellQuote(kErr) + " </dev/null",
                                 &r.strOut);
  std::vector<uint8_t> e;
  QuelTest::ReadFile(kErr, &e);
  r.strErr.assign(e.begin(), e.end());
  remove(kErr.c_str());
  return r;
}

class ZorvanDecFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ZORVAN_REQUIRE_TOOL("x264");
    ZORVAN_REQUIRE_TOOL("ffmpeg");
    ASSERT_TRUE(QuelTest::WriteSyntheticY4m(m_dir.File("src.y4m"), 64, 48, 6, QuelTest::Content::kMovingBoxes, 9));
  }
  std::string Encode(const std::string& kName, const std::string& kOptions) {
    EXPECT_TRUE(QuelTest::X264Encode(m_dir.File("src.y4m"), m_dir.File(kName), kOptions)) << kOptions;
    return kName;
  }
  QuelTest::TempDir m_dir;
};

// Formats outside the decoder's scope are named, and no output appears.
struct FormatCase {
  const char* name;
  const char* kpX264;
  const char* kpNamed;
};

void PrintTo(const FormatCase& c, std::ostream* os) {
  *os << c.name;
}

class ZorvanDecUnsupported : public ZorvanDecFiles, public ::testing::WithParamInterface<FormatCase> {};

TEST_P(ZorvanDecUnsupported, NamesWhatIsNotSupported) {
  const FormatCase& c = GetParam();
  Encode("in.264", std::string("--quiet --qp 30 ") + c.kpX264);
  for (const char* kQuiet : {"", "--quiet "}) {
    const DecRun kR = RunDec(m_dir, std::string(kQuiet) + "-i in.264 -o out.y4m");
    EXPECT_EQ(kR.iExit, 1);
    EXPECT_NE(kR.strErr.find("cannot decode 'in.264': the stream uses " + std::string(c.kpNamed)), std::string::npos)
        << kR.strErr;
    EXPECT_NE(access(m_dir.File("out.y4m").c_str(), F_OK), 0) << "an output appeared";
  }
}

const FormatCase kFormats[] = {
    {"interlaced", "--interlaced", "interlaced coding"},
    {"chroma_422", "--output-csp i422", "4:2:2 chroma"},
    {"chroma_444", "--output-csp i444", "4:4:4 chroma"},
    {"ten_bit", "--output-depth 10", "10-bit samples"},
};

INSTANTIATE_TEST_SUITE_P(Tools, ZorvanDecUnsupported, ::testing::ValuesIn(kFormats),
                         [](const ::testing::TestParamInfo<FormatCase>& i) { return std::string(i.param.name); });

// An MP4 or Matroska file is refused with the ffmpeg command that converts it; that command, run as
// printed, gives a stream that decodes as ffmpeg decodes the original.
TEST_F(ZorvanDecFiles, ContainersAreRefusedWithACommandThatConvertsThem) {
  Encode("in.264", "--quiet --qp 28 --bframes 2");
  std::vector<uint8_t> reference;
  ASSERT_TRUE(QuelTest::FfmpegDecodeRaw(m_dir.File("in.264"), &reference));
  // The Matroska file is made from the MP4 one, which carries the time stamps it needs.
  ASSERT_EQ(QuelTest::RunCommand("cd " + ShellQuote(m_dir.Path()) +
                                 " && ffmpeg -loglevel error -y -i in.264 -c:v copy clip.mp4"
                                 " && ffmpeg -loglevel error -y -i clip.mp4 -c:v copy clip.mkv"),
            0);
  for (const char* kContainer : {"clip.mp4", "clip.mkv"}) {
    const DecRun kR = RunDec(m_dir, std::string("-i ") + kContainer + " -o out.yuv");
    EXPECT_EQ(kR.iExit, 1) << kContainer;
    const std::string kMarker = "convert it with: ";
    const size_t kAt = kR.strErr.find(kMarker);
    ASSERT_NE(kAt, std::string::npos) << kR.strErr;
    std::string command = kR.strErr.substr(kAt + kMarker.size());
    command = command.substr(0, command.find('\n'));
    EXPECT_EQ(command.compare(0, 10, "ffmpeg -i "), 0) << command;
    EXPECT_NE(command.find("-c:v copy -bsf:v h264_mp4toannexb"), std::string::npos) << command;
    const size_t kOut = command.rfind("OUT.264");
    ASSERT_NE(kOut, std::string::npos) << command;
    command.replace(kOut, 7, "converted.264");
    ASSERT_EQ(QuelTest::RunCommand("cd " + ShellQuote(m_dir.Path()) + " && " + command + " -y -loglevel error"), 0)
        << command;
    const DecRun kDecoded = RunDec(m_dir, "-q -i converted.264 -o -");
    EXPECT_EQ(kDecoded.iExit, 0) << kDecoded.strErr;
    EXPECT_TRUE(std::vector<uint8_t>(kDecoded.strOut.begin(), kDecoded.strOut.end()) == reference) << kContainer;
  }
}

// The y4m header carries the stream's frame rate from its VUI timing and C420mpeg2, as ffmpeg writes.
TEST_F(ZorvanDecFiles, Y4mHeaderMatchesFfmpegs) {
  for (const char* kFps : {"30000/1001", "24", "50", "12.5"}) {
    Encode("in.264", std::string("--quiet --qp 30 --fps ") + kFps);
    std::string ours, theirs;
    ASSERT_EQ(QuelTest::RunCommand(ShellQuote(QuelTest::ToolPath("zorvan-dec")) + " -q -i " +
                                       ShellQuote(m_dir.File("in.264")) + " -o - --muxer y4m | head -n 1",
                                   &ours),
              0);
    ASSERT_EQ(QuelTest::RunCommand("ffmpeg -loglevel error -i " + ShellQuote(m_dir.File("in.264")) +
                                       " -f yuv4mpegpipe - | head -n 1",
                                   &theirs),
              0);
    // ffmpeg adds its own X extension fields; everything before them must agree.
    const size_t kX = theirs.find(" X");
    if (kX != std::string::npos) theirs = theirs.substr(0, kX) + "\n";
    EXPECT_EQ(ours, theirs) << "--fps " << kFps;
    EXPECT_NE(ours.find(" C420mpeg2"), std::string::npos) << ours;
  }
}

// A scalable stream whose top layer uses inter-layer prediction: by default the highest layer that
// decodes is decoded (as ffmpeg decodes the stream) and the tool says which; asking for the top layer
// fails and says why and what to pick.
TEST(ZorvanDecScalable, TheHighestDecodableLayerIsChosenAndNamed) {
  ZORVAN_REQUIRE_SHARED();
  const std::string kStream = QuelTest::SharedDir() + "/conformance/extra/riverbed-II-360p-48961.264";
  if (access(kStream.c_str(), R_OK) != 0) GTEST_SKIP() << "no scalable stream in the shared data";
  QuelTest::TempDir dir;
  const std::string kFfmpegMd5 = "6459c59c26d975afb7bbdd7cc93b28f3";  // MANIFEST.tsv, column ffmpeg_md5
  DecRun r = RunDec(dir, "--verify " + kFfmpegMd5 + " -i " + ShellQuote(kStream));
  EXPECT_EQ(r.iExit, 0) << r.strErr;
  EXPECT_NE(r.strErr.find("the top layer (DQId 32) uses inter-layer prediction"), std::string::npos) << r.strErr;
  EXPECT_NE(r.strErr.find("decoding layer DQId 0 instead (--target-dq picks another)"), std::string::npos) << r.strErr;
  r = RunDec(dir, "--quiet --target-dq 255 -i " + ShellQuote(kStream) + " -o out.yuv");
  EXPECT_EQ(r.iExit, 1);
  EXPECT_NE(r.strErr.find("layer DQId 32 uses inter-layer prediction, which this decoder does not support; "
                          "--target-dq 0 decodes the highest layer it can"),
            std::string::npos)
      << r.strErr;
}

// A scalable stream of zorvan-enc (two layers, no inter-layer prediction): the top layer by default and
// with --target-dq 16, the base layer with --target-dq 0, each exactly the encoder's reconstruction of
// that layer, with and without frame threads, and never pictures of both sizes.
TEST(ZorvanDecScalable, EveryLayerOfTheEncodersScalableStreamDecodesToItsReconstruction) {
  QuelTest::TempDir dir;
  ASSERT_TRUE(QuelTest::WriteSyntheticY4m(dir.File("src.y4m"), 96, 64, 6, QuelTest::Content::kMovingBoxes, 9));
  ASSERT_EQ(QuelTest::RunCommand(ShellQuote(QuelTest::ToolPath("zorvan-enc")) + " -q --layers 48x32,96x64 " +
                                 "--temporal-layers 2 -i " + ShellQuote(dir.File("src.y4m")) + " -o " +
                                 ShellQuote(dir.File("svc.264")) + " --dump-recon " + ShellQuote(dir.File("rec%d.yuv"))),
            0);
  const std::string kRec[2] = {QuelTest::Md5OfFile(dir.File("rec0.yuv")), QuelTest::Md5OfFile(dir.File("rec1.yuv"))};
  ASSERT_FALSE(kRec[0].empty());
  ASSERT_FALSE(kRec[1].empty());
  struct Run {
    const char* kpArgs;
    int iLayer;
    const char* kpSize;
  };
  const Run kRuns[] = {{"", 1, "96x64"},
                       {"--target-dq 16", 1, "96x64"},
                       {"--target-dq 0", 0, "48x32"},
                       {"--threads 3", 1, "96x64"},
                       {"--threads 3 --target-dq 0", 0, "48x32"}};
  for (const Run& kRun : kRuns) {
    const DecRun r = RunDec(dir, std::string(kRun.kpArgs) + " -i svc.264 --verify " + kRec[kRun.iLayer]);
    EXPECT_EQ(r.iExit, 0) << kRun.kpArgs << ": " << r.strErr;
    EXPECT_NE(r.strErr.find(std::string("6 frames ") + kRun.kpSize), std::string::npos) << kRun.kpArgs << ": " << r.strErr;
  }
}

}  // namespace
