// Zorvan. Licensed under the BSD 2-Clause licence.
// zorvan_dec_vs_ffmpeg_test.cpp: zorvan-dec output kinds and options against ffmpeg on streams made by x264
#include <gtest/gtest.h>
#include <string.h>
#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/support/test_support.h"

namespace {

using QuelTest::ShellQuote;

// Checks that zorvan-dec produces the same pictures as ffmpeg, byte for byte. For each parameter
// set the fixture makes a clip, encodes it with x264 and keeps ffmpeg's raw decode as the
// reference; the tests then run the tool with different outputs and options and compare against
// those bytes. RunDec starts the tool through the shell, with standard output captured in memory
// and standard error sent to a file so that the two never mix. The sample tests use a stream kept
// in the repository and need no encoder.
int RunDec(const std::string& kArgs, std::string* pStdout = nullptr, std::string* pStderr = nullptr) {
  // Removed on return, so the messages have to be read before that.
  QuelTest::TempDir errDir;
  const std::string kErr = errDir.File("err.txt");
  const int kExit = QuelTest::RunCommand(
      ShellQuote(QuelTest::ToolPath("zorvan-dec")) + " " + kArgs + " 2>" + ShellQuote(kErr) + " </dev/null", pStdout);
  if (pStderr) {
    std::vector<uint8_t> e;
    QuelTest::ReadFile(kErr, &e);
    pStderr->assign(e.begin(), e.end());
  }
  return kExit;
}

// One clip and the way to encode it; the sizes also serve the tests to work out the byte length of
// a frame.
struct StreamCase {
  const char* name;
  int iWidth, iHeight, iFrames;
  QuelTest::Content eContent;
  const char* kpX264;  // x264 options
};

// Without this GoogleTest would print the raw bytes of the struct as the parameter value.
void PrintTo(const StreamCase& c, std::ostream* os) {
  *os << c.name;
}

class ZorvanDecOracle : public ::testing::TestWithParam<StreamCase> {
 protected:
  // A skip or a failed assertion here keeps the test body from running, so the tests can rely on a
  // non-empty reference.
  void SetUp() override {
    // The macro returns from the enclosing function when it skips, so it has to stand directly in
    // SetUp and not in a helper.
    ZORVAN_REQUIRE_TOOL("x264");
    ZORVAN_REQUIRE_TOOL("ffmpeg");
    const StreamCase& c = GetParam();
    m_stream = m_dir.File("in.264");
    // The fixed seed gives the noise clip the same samples in every run.
    ASSERT_TRUE(QuelTest::WriteSyntheticY4m(m_dir.File("src.y4m"), c.iWidth, c.iHeight, c.iFrames, c.eContent, 7));
    ASSERT_TRUE(QuelTest::X264Encode(m_dir.File("src.y4m"), m_stream, c.kpX264));
    ASSERT_TRUE(QuelTest::FfmpegDecodeRaw(m_stream, &m_reference));
    // An empty reference would match an equally empty output and prove nothing.
    ASSERT_FALSE(m_reference.empty());
  }
  QuelTest::TempDir m_dir;
  std::string m_stream;
  std::vector<uint8_t> m_reference;
};

TEST_P(ZorvanDecOracle, RawOutputMatchesFfmpegBitExactly) {
  const std::string kOut = m_dir.File("out.yuv");
  std::string err;
  EXPECT_EQ(RunDec("-i " + ShellQuote(m_stream) + " -o " + ShellQuote(kOut), nullptr, &err), 0) << err;
  std::vector<uint8_t> got;
  ASSERT_TRUE(QuelTest::ReadFile(kOut, &got)) << err;
  // Luma plus two quarter-size chroma planes: 50x38 gives 1900 + 2 * 475 = 2850 bytes. The formula
  // holds only for even sizes, which all the listed streams have.
  const size_t kFrame = static_cast<size_t>(GetParam().iWidth) * GetParam().iHeight * 3 / 2;
  // The division ignores a partial last frame; this line only makes a wrong frame count easy to
  // read, and the next one compares the bytes.
  EXPECT_EQ(got.size() / kFrame, m_reference.size() / kFrame) << "frame count";
  EXPECT_TRUE(got == m_reference) << "output differs from ffmpeg; " << err;
}

TEST_P(ZorvanDecOracle, Md5StdoutY4mAndReferenceKernelsAgree) {
  const std::string kMd5 = QuelTest::Md5Hex(m_reference.data(), m_reference.size());
  // .md5 output: the digest as md5sum prints it.
  const std::string kMd5File = m_dir.File("out.md5");
  ASSERT_EQ(RunDec("--quiet -i " + ShellQuote(m_stream) + " -o " + ShellQuote(kMd5File)), 0);
  std::vector<uint8_t> md5Text;
  ASSERT_TRUE(QuelTest::ReadFile(kMd5File, &md5Text));
  // The dash is the name md5sum shows for standard input; with two spaces before it and a newline
  // after it the file is 36 bytes long.
  EXPECT_EQ(std::string(md5Text.begin(), md5Text.end()), kMd5 + "  -\n");
  // --verify with the right and a wrong digest.
  EXPECT_EQ(RunDec("--quiet --verify " + kMd5 + " -i " + ShellQuote(m_stream) + " -o " + ShellQuote(kMd5File)), 0);
  std::string err;
  // A mismatch is a failure of the run and not a usage error, hence 1 and not 2.
  EXPECT_EQ(
      RunDec("--verify 00000000000000000000000000000000 -i " + ShellQuote(m_stream) + " -o " + ShellQuote(kMd5File),
             nullptr, &err),
      1);
  EXPECT_NE(err.find("MD5 mismatch"), std::string::npos) << err;
  // Raw frames on standard output, with the reference kernels only.
  std::string raw;
  // Only standard error is silenced by --quiet, so the captured output is pure frame data.
  EXPECT_EQ(RunDec("--quiet --cpumask 0 -i " + ShellQuote(m_stream) + " -o -", &raw), 0);
  EXPECT_EQ(QuelTest::Md5Hex(raw.data(), raw.size()), kMd5);
  // y4m: a header, then FRAME lines in front of the same frames.
  const std::string kY4m = m_dir.File("out.y4m");
  ASSERT_EQ(RunDec("--quiet -i " + ShellQuote(m_stream) + " -o " + ShellQuote(kY4m)), 0);
  std::vector<uint8_t> y4m;
  ASSERT_TRUE(QuelTest::ReadFile(kY4m, &y4m));
  const std::string kText(y4m.begin(), y4m.end());
  const StreamCase& c = GetParam();
  const std::string kHeader = "YUV4MPEG2 W" + std::to_string(c.iWidth) + " H" + std::to_string(c.iHeight) + " ";
  ASSERT_EQ(kText.compare(0, kHeader.size(), kHeader), 0) << kText.substr(0, 60);
  std::string frames;
  // If there were no newline, npos + 1 would wrap to 0 and the first FRAME check would fail on the
  // header.
  size_t pos = kText.find('\n') + 1;
  const size_t kFrame = static_cast<size_t>(c.iWidth) * c.iHeight * 3 / 2;
  while (pos < kText.size()) {
    ASSERT_EQ(kText.compare(pos, 6, "FRAME\n"), 0);
    pos += 6;
    // On a truncated last frame substr returns what is left and the loop ends; the digest below
    // then differs.
    frames += kText.substr(pos, kFrame);
    pos += kFrame;
  }
  EXPECT_EQ(QuelTest::Md5Hex(frames.data(), frames.size()), kMd5);
}

TEST_P(ZorvanDecOracle, FramesOptionStopsEarlyAndParseOnlyReemitsADecodableStream) {
  const StreamCase& c = GetParam();
  const size_t kFrame = static_cast<size_t>(c.iWidth) * c.iHeight * 3 / 2;
  std::string raw;
  EXPECT_EQ(RunDec("--quiet --frames 3 -i " + ShellQuote(m_stream) + " -o -", &raw), 0);
  // This has to hold before the memcmp, which takes its length from raw.
  ASSERT_EQ(raw.size(), 3 * kFrame);
  EXPECT_EQ(memcmp(raw.data(), m_reference.data(), raw.size()), 0) << "the first three frames differ";
  const std::string kParsed = m_dir.File("parsed.264");
  std::string err;
  // There is no -o here because the tool refuses it together with --parse-only.
  EXPECT_EQ(RunDec("-i " + ShellQuote(m_stream) + " --parse-only " + ShellQuote(kParsed), nullptr, &err), 0) << err;
  std::vector<uint8_t> reparsed;
  ASSERT_TRUE(QuelTest::FfmpegDecodeRaw(kParsed, &reparsed));
  EXPECT_TRUE(reparsed == m_reference) << "the re-emitted NAL units decode differently";
}

// The cases differ in entropy coding, B-frames, transform size and slices. B-frames make the
// output order differ from the decoding order. 50x38 is no multiple of 16, so the stream codes
// 64x48 and carries a cropping window. Each clip needs at least three frames for the --frames 3
// test.
const StreamCase kStreams[] = {
    {"baseline_cavlc", 64, 48, 6, QuelTest::Content::kMovingBoxes,
     "--profile baseline --preset veryfast --keyint 30 --qp 28"},
    {"main_cabac_b_frames", 96, 64, 8, QuelTest::Content::kGradientPan,
     "--profile main --preset medium --bframes 2 --b-pyramid none --qp 30"},
    {"high_8x8_b_pyramid", 80, 48, 9, QuelTest::Content::kMovingBoxes,
     "--profile high --preset medium --bframes 3 --b-pyramid normal --crf 26"},
    {"cropped_odd_size_slices", 50, 38, 5, QuelTest::Content::kNoise,
     "--profile high --preset fast --slices 3 --qp 34"},
};

// GoogleTest requires these names to be unique within the suite.
INSTANTIATE_TEST_SUITE_P(Tools, ZorvanDecOracle, ::testing::ValuesIn(kStreams),
                         [](const ::testing::TestParamInfo<StreamCase>& info) { return std::string(info.param.name); });

TEST(ZorvanDecSample, TheRepositorySampleDecodesAsFfmpegDecodesIt) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const std::string kSample = std::string(ZORVAN_SOURCE_DIR) + "/tests/data/sample.264";
  std::vector<uint8_t> ref;
  ASSERT_TRUE(QuelTest::FfmpegDecodeRaw(kSample, &ref));
  std::string raw, err;
  EXPECT_EQ(RunDec("-i " + ShellQuote(kSample) + " -o -", &raw, &err), 0) << err;
  EXPECT_EQ(raw.size(), ref.size());
  EXPECT_EQ(QuelTest::Md5Hex(raw.data(), raw.size()), QuelTest::Md5Hex(ref.data(), ref.size()));
  // The text comes from the closing summary line, so this run must not use --quiet.
  EXPECT_NE(err.find("12 frames 128x96"), std::string::npos) << err;
}

TEST(ZorvanDecSample, FinishedOutputGetsTheUsualPermissions) {
  QuelTest::TempDir dir;
  const std::string kSample = std::string(ZORVAN_SOURCE_DIR) + "/tests/data/sample.264";
  const std::string kOut = dir.File("sample.y4m");
  ASSERT_EQ(RunDec("--quiet -i " + ShellQuote(kSample) + " -o " + ShellQuote(kOut)), 0);
  struct stat st;
  ASSERT_EQ(stat(kOut.c_str(), &st), 0);
  // The mask can only be read by setting it, so the second call puts it back at once.
  const mode_t kMask = umask(0);
  umask(kMask);
  // With a mask of 022 this expects 0644, where a file straight from mkstemp would have 0600.
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~kMask);
}

}  // namespace
