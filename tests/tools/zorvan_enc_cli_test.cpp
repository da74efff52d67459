// Zorvan. Licensed under the BSD 2-Clause licence.
// zorvan_enc_cli_test.cpp: zorvan-enc options, refused inputs, usage errors, exit codes and safe outputs
#include <dirent.h>
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/encoder/oracle/intra_roundtrip.h"
#include "tests/support/test_support.h"

namespace {

using QuelTest::ShellQuote;

struct Result {
  int iExit;
  std::string strOut;
  std::string strErr;
};

// Runs zorvan-enc in dir with the arguments (already quoted where needed); standard input comes from
// kStdin (a file in dir) or /dev/null.
Result RunEnc(const QuelTest::TempDir& dir, const std::string& kArgs, const std::string& kStdin = "") {
  Result r;
  const QuelTest::TempDir kErrDir;  // outside dir, so that the test sees only what the tool left there
  const std::string kErrFile = kErrDir.File("stderr.txt");
  const std::string kCmd = "cd " + ShellQuote(dir.Path()) + " && " + ShellQuote(QuelTest::ToolPath("zorvan-enc")) +
                           " " + kArgs + " 2>" + ShellQuote(kErrFile) + " <" +
                           (kStdin.empty() ? std::string("/dev/null") : ShellQuote(kStdin));
  r.iExit = QuelTest::RunCommand(kCmd, &r.strOut);
  std::vector<uint8_t> err;
  QuelTest::ReadFile(kErrFile, &err);
  r.strErr.assign(err.begin(), err.end());
  return r;
}

std::vector<std::string> FilesIn(const std::string& kPath) {
  std::vector<std::string> names;
  if (DIR* d = opendir(kPath.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string kName = e->d_name;
      if (kName != "." && kName != "..") names.push_back(kName);
    }
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A y4m stream whose header line is kHeader, with iFrames frames of kFrameBytes bytes each.
bool WriteY4mWithHeader(const std::string& kPath, const std::string& kHeader, int iFrames, size_t kFrameBytes) {
  std::string data = kHeader + "\n";
  for (int f = 0; f < iFrames; ++f) data += "FRAME\n" + std::string(kFrameBytes, static_cast<char>(16 + 40 * f));
  return QuelTest::WriteFile(kPath, data.data(), data.size());
}

struct RefusalCase {
  const char* name;
  const char* kpHeader;  // y4m header of in.y4m, made in the test folder; null for none
  std::string args;
  int iExit;
  const char* kpStderr;  // text expected on standard error
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

class ZorvanEncRefusal : public ::testing::TestWithParam<RefusalCase> {};

// Every refusal names the reason, exits with its code, writes nothing to standard output and leaves
// the folder as it was (an existing output file keeps its bytes).
TEST_P(ZorvanEncRefusal, SaysWhyExitsWithItsCodeAndLeavesTheOutputAlone) {
  const RefusalCase& c = GetParam();
  QuelTest::TempDir dir;
  if (c.kpHeader) {
    ASSERT_TRUE(WriteY4mWithHeader(dir.File("in.y4m"), c.kpHeader, 2, 64 * 64 * 3));
  }
  const std::string kOld = "an earlier stream that must survive";
  ASSERT_TRUE(QuelTest::WriteFile(dir.File("out.264"), kOld.data(), kOld.size()));
  const std::vector<std::string> kBefore = FilesIn(dir.Path());
  const Result kR = RunEnc(dir, c.args);
  EXPECT_EQ(kR.iExit, c.iExit) << kR.strErr;
  EXPECT_NE(kR.strErr.find(c.kpStderr), std::string::npos) << "stderr: " << kR.strErr;
  EXPECT_TRUE(kR.strOut.empty()) << "stdout carries data only: " << kR.strOut;
  EXPECT_EQ(FilesIn(dir.Path()), kBefore);
  std::vector<uint8_t> out;
  ASSERT_TRUE(QuelTest::ReadFile(dir.File("out.264"), &out));
  EXPECT_EQ(std::string(out.begin(), out.end()), kOld);
  if (c.iExit == 2) {
    EXPECT_NE(kR.strErr.find("run 'zorvan-enc -h' for the options"), std::string::npos) << "a usage error points at -h";
    EXPECT_EQ(kR.strErr.find("usage:"), std::string::npos) << "a usage error does not repeat the whole help";
  }
}

const char* const kGood = "YUV4MPEG2 W64 H64 F25:1 Ip A1:1 C420jpeg";

const RefusalCase kRefusals[] = {
    // Inputs the encoder cannot take (exit 1).
    {"y4m_422", "YUV4MPEG2 W64 H64 F25:1 Ip C422", "-i in.y4m -o out.264", 1, "4:2:2 (C422)"},
    {"y4m_444", "YUV4MPEG2 W64 H64 F25:1 Ip C444", "-i in.y4m -o out.264", 1, "4:4:4 (C444)"},
    {"y4m_mono", "YUV4MPEG2 W64 H64 F25:1 Ip Cmono", "-i in.y4m -o out.264", 1, "monochrome (Cmono)"},
    {"y4m_10bit", "YUV4MPEG2 W64 H64 F25:1 Ip C420p10", "-i in.y4m -o out.264", 1,
     "4:2:0 of more than 8 bits (C420p10)"},
    {"y4m_interlaced", "YUV4MPEG2 W64 H64 F25:1 It C420jpeg", "-i in.y4m -o out.264", 1,
     "interlaced, top field first (It)"},
    {"y4m_interlaced_hint", "YUV4MPEG2 W64 H64 F25:1 Ib C420jpeg", "-i in.y4m -o out.264", 1,
     "ffmpeg -i IN.y4m -vf yadif -pix_fmt yuv420p OUT.y4m"},
    {"y4m_422_hint", "YUV4MPEG2 W64 H64 F25:1 Ip C422", "-i in.y4m -o out.264", 1,
     "ffmpeg -i IN.y4m -pix_fmt yuv420p OUT.y4m"},
    {"not_y4m", "RIFF....AVI LIST", "-i in.y4m -o out.264", 1, "not a y4m stream (no YUV4MPEG2 signature)"},
    {"picture_8x8", "YUV4MPEG2 W8 H8 F25:1 Ip C420jpeg", "-i in.y4m -o out.264", 1,
     "the input pictures are 8x8, but the encoder needs at least 16x16"},
    {"raw_picture_8x8", nullptr, "--input-res 8x8 -i out.264 --demuxer yuv -o other.264", 1,
     "the input pictures are 8x8"},
    {"picture_4096x4096", "YUV4MPEG2 W4096 H4096 F25:1 Ip C420jpeg", "-i in.y4m -o out.264", 1,
     "the input pictures are 4096x4096, larger than the encoder takes: at most 9437184 samples"},
    {"missing_file", nullptr, "-i missing.y4m -o out.264", 1, "cannot open input 'missing.y4m'"},
    {"input_is_a_directory", nullptr, "--demuxer y4m -i . -o out.264", 1, "cannot read input '.': it is a directory"},
    {"empty_stdin", nullptr, "-i - -o out.264", 1, "standard input: the input is empty"},
    {"output_is_the_input", kGood, "-i in.y4m -o in.y4m", 2, "the output would overwrite the input 'in.y4m'"},
    {"output_folder_missing", kGood, "-i in.y4m -o no/such/dir/out.264", 1,
     "cannot write output 'no/such/dir/out.264'"},
    {"rows_beyond_35_slices", "YUV4MPEG2 W1920 H1080 F25:1 Ip C420jpeg", "-i in.y4m -o out.264 --slice-mode rows", 2,
     "cuts the 68 macroblock rows of a 1920x1080 picture into 68 slices, more than the 35 a picture may have: use "
     "rows:2 or more"},
    // Usage errors (exit 2).
    {"no_arguments", nullptr, "", 2, "no input given"},
    {"no_output", kGood, "-i in.y4m", 2, "no output given"},
    {"unknown_option", nullptr, "--bogus -i in.y4m -o out.264", 2, "unknown option '--bogus'"},
    {"unexpected_argument", nullptr, "stray.y4m", 2, "unexpected argument 'stray.y4m'"},
    {"missing_option_argument", nullptr, "-o out.264 -i", 2, "option -i needs an argument IN"},
    {"flag_with_value", nullptr, "--psnr=1 -i in.y4m -o out.264", 2, "option --psnr takes no argument"},
    {"unknown_input_kind", nullptr, "-i in.avi -o out.264", 2, "cannot tell the input kind of 'in.avi'"},
    {"raw_without_size", nullptr, "-i in.yuv -o out.264", 2, "raw .yuv input needs its picture size: --input-res WxH"},
    {"size_for_y4m", kGood, "-i in.y4m --input-res 64x64 -o out.264", 2, "--input-res is for raw .yuv input"},
    {"container_output", kGood, "-i in.y4m -o out.mp4", 2, "writes an H.264 Annex B stream, not mp4"},
    {"recon_kind", kGood, "-i in.y4m -o out.264 --dump-recon rec.bin", 2, "cannot tell the kind of --dump-recon"},
    {"bad_qp_high", kGood, "-i in.y4m -o out.264 --qp 52", 2, "--qp needs a number from 0 to 51, not '52'"},
    {"bad_qp_text", kGood, "-i in.y4m -o out.264 --qp fine", 2, "--qp needs a number from 0 to 51, not 'fine'"},
    {"bad_intra_period", kGood, "-i in.y4m -o out.264 --intra-period -1", 2,
     "--intra-period needs a non-negative number"},
    {"temporal_layers_5", kGood, "-i in.y4m -o out.264 --temporal-layers 5", 2,
     "--temporal-layers needs a number from 1 to 4, not '5'"},
    {"temporal_layers_0", kGood, "-i in.y4m -o out.264 --temporal-layers 0", 2,
     "--temporal-layers needs a number from 1 to 4, not '0'"},
    {"ref_17", kGood, "-i in.y4m -o out.264 --ref 17", 2, "--ref needs a number from 1 to 16, not '17'"},
    {"ltr_negative", kGood, "-i in.y4m -o out.264 --ltr -2", 2, "--ltr needs a non-negative number, not '-2'"},
    {"bad_frames", kGood, "-i in.y4m -o out.264 --frames 0", 2, "--frames needs a positive number"},
    {"bad_fps", nullptr, "--fps 0 -i in.yuv -o out.264", 2, "--fps needs a positive rate"},
    {"bad_input_res", nullptr, "--input-res 64 -i in.yuv -o out.264", 2, "--input-res needs WIDTHxHEIGHT"},
    {"bad_demuxer", nullptr, "--demuxer mp4 -i in -o out.264", 2, "--demuxer needs y4m or yuv"},
    {"slice_mode_unknown", kGood, "-i in.y4m -o out.264 --slice-mode many", 2, "--slice-mode needs single, fixed:N"},
    {"slice_mode_fixed_0", kGood, "-i in.y4m -o out.264 --slice-mode fixed:0", 2, "not 'fixed:0'"},
    {"slice_mode_fixed_36", kGood, "-i in.y4m -o out.264 --slice-mode fixed:36", 2, "not 'fixed:36'"},
    {"slice_mode_size_400", kGood, "-i in.y4m -o out.264 --slice-mode size:400", 2, "not 'size:400'"},
    {"entropy_unknown", kGood, "-i in.y4m -o out.264 --entropy huffman", 2,
     "--entropy needs cavlc or cabac, not 'huffman'"},
    {"usage_unknown", kGood, "-i in.y4m -o out.264 --usage desktop", 2, "--usage needs camera or screen, not 'desktop'"},
    {"bad_deblock", kGood, "-i in.y4m -o out.264 --deblock 3", 2, "--deblock needs 0, 1 or 2, not '3'"},
    {"bad_cpumask", kGood, "-i in.y4m -o out.264 --cpumask zz", 2, "--cpumask needs a hexadecimal mask"},
    {"threads_5", kGood, "-i in.y4m -o out.264 --threads 5", 2, "--threads needs a number from 0 to 4, not '5'"},
    {"threads_negative", kGood, "-i in.y4m -o out.264 --threads -1", 2, "--threads needs a number from 0 to 4, not '-1'"},
    // Spatial layers the encoder cannot code are usage errors; the encoder's own reason comes first.
    {"layers_five", kGood, "-i in.y4m -o out.264 --layers 16x16,32x32,32x32,48x48,64x64", 2,
     "--layers takes at most 4 layers, not 5"},
    {"layers_not_increasing", kGood, "-i in.y4m -o out.264 --layers 48x32,32x48,64x64", 2,
     "ParamValidation,Invalid resolution layer(0) resolution(48 x 32) should be less than the upper spatial layer "
     "resolution(32 x 48)"},
    {"layers_not_increasing_usage", kGood, "-i in.y4m -o out.264 --layers 48x32,32x48,64x64", 2,
     "the encoder refused the --layers settings"},
    {"layers_rates_above_target", kGood, "-i in.y4m -o out.264 --bitrate 500 --layers 32x32@300,64x64@300", 2,
     "Invalid settings in bitrate. the sum of each layer bitrate(600000) is larger than total bitrate "
     "setting(500000)"},
    {"layers_bad_size", kGood, "-i in.y4m -o out.264 --layers 32x32,64", 2,
     "--layers needs WIDTHxHEIGHT[@KBPS] for each layer (even sizes of at least 16, rates in kbit/s), not '64'"},
    {"layers_odd_size", kGood, "-i in.y4m -o out.264 --layers 33x32,64x64", 2, "not '33x32'"},
    {"layers_top_above_input", kGood, "-i in.y4m -o out.264 --layers 32x32,128x128", 2,
     "the top layer 128x128 is larger than the 64x64 input"},
    {"layers_some_rates", kGood, "-i in.y4m -o out.264 --layers 32x32@100,64x64", 2,
     "some --layers have a rate and others not"},
    {"simulcast_without_layers", kGood, "-i in.y4m -o out.264 --simulcast", 2, "--simulcast needs the layers"},
    {"psnr_of_a_scaled_top_layer", kGood, "-i in.y4m -o out.264 --layers 16x16,32x32 --psnr", 2,
     "--psnr compares the top layer with the input"},
};

INSTANTIATE_TEST_SUITE_P(Tools, ZorvanEncRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(ZorvanEncCli, HelpListsEveryOptionWithItsDefaultAndExamples) {
  QuelTest::TempDir dir;
  const Result kR = RunEnc(dir, "-h");
  EXPECT_EQ(kR.iExit, 0);
  for (const char* kOpt : {"usage: zorvan-enc [options] -i IN -o OUT.264",
                           "-i, --input IN",
                           "-o, --output OUT.264",
                           "--demuxer KIND",
                           "--input-res WxH",
                           "--fps N",
                           "--frames N",
                           "--qp N",
                           "[default: 26]",
                           "--intra-period N",
                           "--temporal-layers N",
                           "--ref N",
                           "[default: auto]",
                           "--ltr N",
                           "--slice-mode MODE",
                           "--entropy CODER",
                           "[default: cavlc]",
                           "--deblock MODE",
                           "--threads N",
                           "[default: 1]",
                           "--balance-slices",
                           "[default: off]",
                           "--layers WxH[@KBPS],...",
                           "--simulcast",
                           "--dump-recon FILE",
                           "--psnr",
                           "--cpumask HEX",
                           "-q, --quiet",
                           "--version",
                           "-h, --help",
                           "examples:",
                           "exit status: 0"}) {
    EXPECT_NE(kR.strOut.find(kOpt), std::string::npos) << kOpt;
  }
  EXPECT_TRUE(kR.strErr.empty());
  EXPECT_EQ(RunEnc(dir, "--help").strOut, kR.strOut);
}

TEST(ZorvanEncCli, VersionPrintsTheLibraryVersion) {
  QuelTest::TempDir dir;
  const Result kR = RunEnc(dir, "--version");
  EXPECT_EQ(kR.iExit, 0);
  EXPECT_EQ(kR.strOut, "zorvan-enc 2.5.0.2411\n");
}

std::string SampleY4m() {
  return std::string(ZORVAN_SOURCE_DIR) + "/tests/data/sample.y4m";
}

// The shipped sample: 96x64, 25 fps, five pictures.
const int kSampleW = 96, kSampleH = 64, kSampleFrames = 5;
const size_t kSampleFrame = kSampleW * kSampleH * 3 / 2;

std::vector<uint8_t> Bytes(const std::string& kPath) {
  std::vector<uint8_t> d;
  QuelTest::ReadFile(kPath, &d);
  return d;
}

// The pictures of a y4m file as packed I420, frame headers removed.
std::vector<uint8_t> Y4mPictures(const std::vector<uint8_t>& kY4m, size_t kFrame) {
  std::vector<uint8_t> out;
  size_t pos = 0;
  auto skipLine = [&]() {
    while (pos < kY4m.size() && kY4m[pos] != '\n') ++pos;
    ++pos;
  };
  skipLine();
  while (pos + 6 + kFrame <= kY4m.size()) {
    skipLine();
    out.insert(out.end(), kY4m.begin() + pos, kY4m.begin() + pos + kFrame);
    pos += kFrame;
  }
  return out;
}

// Decodes a stream with zorvan-dec into raw I420.
std::vector<uint8_t> DecodeWithTool(const QuelTest::TempDir& dir, const std::string& kStream) {
  const std::string kOut = "decoded-" + std::to_string(rand()) + ".yuv";
  const std::string kCmd = "cd " + ShellQuote(dir.Path()) + " && " + ShellQuote(QuelTest::ToolPath("zorvan-dec")) +
                           " --quiet -i " + ShellQuote(kStream) + " -o " + kOut;
  if (QuelTest::RunCommand(kCmd) != 0) return {};
  std::vector<uint8_t> d = Bytes(dir.File(kOut));
  remove(dir.File(kOut).c_str());
  return d;
}

TEST(ZorvanEncCli, Y4mRawAndStandardInputGiveOneStreamThatDecodesToTheDumpedPictures) {
  QuelTest::TempDir dir;
  const std::vector<uint8_t> kPictures = Y4mPictures(Bytes(SampleY4m()), kSampleFrame);
  ASSERT_EQ(kPictures.size(), kSampleFrame * kSampleFrames);
  ASSERT_TRUE(QuelTest::WriteFile(dir.File("in.yuv"), kPictures.data(), kPictures.size()));

  const Result kY4m = RunEnc(dir, "-i " + ShellQuote(SampleY4m()) + " -o a.264 --dump-recon rec.yuv");
  ASSERT_EQ(kY4m.iExit, 0) << kY4m.strErr;
  EXPECT_NE(kY4m.strErr.find("zorvan-enc: 5 frames 96x64"), std::string::npos) << "summary line: " << kY4m.strErr;
  EXPECT_EQ(kY4m.strErr.find('\r'), std::string::npos) << "no progress line when standard error is not a terminal";
  const Result kRaw = RunEnc(dir, "--input-res 96x64 --fps 25 -i in.yuv -o b.264");
  ASSERT_EQ(kRaw.iExit, 0) << kRaw.strErr;
  const Result kStdin = RunEnc(dir, "-i - -o c.264 --quiet", SampleY4m());
  ASSERT_EQ(kStdin.iExit, 0) << kStdin.strErr;
  EXPECT_TRUE(kStdin.strErr.empty()) << "--quiet prints nothing on success: " << kStdin.strErr;
  const Result kStdout = RunEnc(dir, "-i " + ShellQuote(SampleY4m()) + " -o - --quiet");
  ASSERT_EQ(kStdout.iExit, 0) << kStdout.strErr;

  const std::vector<uint8_t> kStream = Bytes(dir.File("a.264"));
  ASSERT_GT(kStream.size(), 100u);
  EXPECT_EQ(Bytes(dir.File("b.264")), kStream) << "raw input with --input-res";
  EXPECT_EQ(Bytes(dir.File("c.264")), kStream) << "y4m on standard input";
  EXPECT_EQ(std::vector<uint8_t>(kStdout.strOut.begin(), kStdout.strOut.end()), kStream) << "stream on standard output";

  const std::vector<uint8_t> kRecon = Bytes(dir.File("rec.yuv"));
  EXPECT_EQ(kRecon.size(), kPictures.size());
  EXPECT_EQ(DecodeWithTool(dir, "a.264"), kRecon) << "zorvan-dec shows the pictures --dump-recon wrote";
}

TEST(ZorvanEncCli, Y4mReconstructionCarriesSizeRateAndChromaSiting) {
  QuelTest::TempDir dir;
  const Result kR = RunEnc(dir, "-i " + ShellQuote(SampleY4m()) + " -o a.264 --dump-recon rec.y4m");
  ASSERT_EQ(kR.iExit, 0) << kR.strErr;
  const std::vector<uint8_t> kY4m = Bytes(dir.File("rec.y4m"));
  const std::string kHeader(kY4m.begin(), std::find(kY4m.begin(), kY4m.end(), '\n'));
  for (const char* kTag : {"YUV4MPEG2 ", " W96 ", " H64 ", " F25:1 ", " C420mpeg2"})
    EXPECT_NE((kHeader + " ").find(kTag), std::string::npos) << kTag << " in " << kHeader;
  EXPECT_EQ(Y4mPictures(kY4m, kSampleFrame), DecodeWithTool(dir, "a.264"));
}

TEST(ZorvanEncCli, PsnrIsTheRunsPsnrOfTheShownPicturesAgainstTheInput) {
  QuelTest::TempDir dir;
  const Result kR =
      RunEnc(dir, "-i " + ShellQuote(SampleY4m()) + " -o a.264 --qp 36 --psnr --dump-recon rec.yuv --quiet");
  ASSERT_EQ(kR.iExit, 0) << kR.strErr;
  const std::vector<uint8_t> kIn = Y4mPictures(Bytes(SampleY4m()), kSampleFrame);
  const std::vector<uint8_t> kRec = Bytes(dir.File("rec.yuv"));
  ASSERT_EQ(kIn.size(), kRec.size());
  // Squared errors per plane over the whole run.
  double sse[3] = {0, 0, 0}, n[3] = {0, 0, 0};
  const size_t kLuma = kSampleW * kSampleH;
  for (size_t i = 0; i < kIn.size(); ++i) {
    const size_t kInFrame = i % kSampleFrame;
    const int p = kInFrame < kLuma ? 0 : kInFrame < kLuma + kLuma / 4 ? 1 : 2;
    const double d = static_cast<double>(kIn[i]) - kRec[i];
    sse[p] += d * d;
    n[p] += 1;
  }
  auto db = [](double e, double c) {
    char t[32];
    snprintf(t, sizeof(t), "%.2f", 10.0 * log10(255.0 * 255.0 * c / e));
    return std::string(t);
  };
  const std::string kExpected = "zorvan-enc: PSNR Y " + db(sse[0], n[0]) + " U " + db(sse[1], n[1]) + " V " +
                                db(sse[2], n[2]) + " overall " + db(sse[0] + sse[1] + sse[2], n[0] + n[1] + n[2]) +
                                " dB\n";
  EXPECT_EQ(kR.strErr, kExpected) << "--psnr is printed even with --quiet";
}

struct TruncationCase {
  const char* name;
  bool bY4m;
  size_t uiTail;  // bytes of the cut-off last frame (for y4m, after its FRAME line)
  const char* kpWarning;
};

void PrintTo(const TruncationCase& c, std::ostream* os) {
  *os << c.name;
}

class ZorvanEncTruncated : public ::testing::TestWithParam<TruncationCase> {};

TEST_P(ZorvanEncTruncated, LastFrameIsWarnedAboutAndDropped) {
  const TruncationCase& c = GetParam();
  QuelTest::TempDir dir;
  const std::vector<uint8_t> kPictures = Y4mPictures(Bytes(SampleY4m()), kSampleFrame);
  std::string data;
  if (c.bY4m) data = "YUV4MPEG2 W96 H64 F25:1 Ip C420jpeg\n";
  for (int f = 0; f < 3; ++f) {
    if (c.bY4m) data += "FRAME\n";
    data.append(reinterpret_cast<const char*>(kPictures.data()) + kSampleFrame * f, kSampleFrame);
  }
  if (c.bY4m) data += c.uiTail == 0 ? "FRA" : "FRAME\n";
  data.append(reinterpret_cast<const char*>(kPictures.data()) + kSampleFrame * 3, c.uiTail);
  const std::string kIn = c.bY4m ? "in.y4m" : "in.yuv";
  ASSERT_TRUE(QuelTest::WriteFile(dir.File(kIn), data.data(), data.size()));
  const Result kR = RunEnc(dir, (c.bY4m ? "" : "--input-res 96x64 ") + std::string("-i ") + kIn + " -o out.264");
  EXPECT_EQ(kR.iExit, 0) << kR.strErr;
  EXPECT_NE(kR.strErr.find(c.kpWarning), std::string::npos) << kR.strErr;
  EXPECT_NE(kR.strErr.find("zorvan-enc: 3 frames"), std::string::npos) << kR.strErr;
  EXPECT_EQ(DecodeWithTool(dir, "out.264").size(), 3 * kSampleFrame);
}

const TruncationCase kTruncations[] = {
    {"y4m_inside_pixels", true, 5000,
     "warning: the input ends inside frame 4 (5000 of 9216 bytes); that frame is dropped"},
    {"y4m_after_frame_header", true, 0, "warning: the input ends inside the header of frame 4; it is dropped"},
    {"yuv_inside_pixels", false, 9215,
     "warning: the input ends inside frame 4 (9215 of 9216 bytes); that frame is dropped"},
};

INSTANTIATE_TEST_SUITE_P(Tools, ZorvanEncTruncated, ::testing::ValuesIn(kTruncations),
                         [](const ::testing::TestParamInfo<TruncationCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(ZorvanEncCli, FramesStopsEarly) {
  QuelTest::TempDir dir;
  const Result kR = RunEnc(dir, "-i " + ShellQuote(SampleY4m()) + " -o out.264 --frames 2");
  ASSERT_EQ(kR.iExit, 0) << kR.strErr;
  EXPECT_EQ(DecodeWithTool(dir, "out.264").size(), 2 * kSampleFrame);
}

TEST(ZorvanEncCli, OddSizeIsCodedCroppedToEvenWithAWarning) {
  QuelTest::TempDir dir;
  ASSERT_TRUE(QuelTest::WriteSyntheticY4m(dir.File("in.y4m"), 45, 33, 2, QuelTest::Content::kMovingBoxes));
  const Result kR = RunEnc(dir, "-i in.y4m -o out.264");
  ASSERT_EQ(kR.iExit, 0) << kR.strErr;
  EXPECT_NE(kR.strErr.find("warning: 45x33 is not even in both directions: 44x32 is coded"), std::string::npos)
      << kR.strErr;
  EXPECT_EQ(DecodeWithTool(dir, "out.264").size(), 2u * 44 * 32 * 3 / 2);
}

TEST(ZorvanEncCli, LayersSmallerThanAnEvenInputGiveNoCroppingWarningAndASummaryPerLayer) {
  QuelTest::TempDir dir;
  ASSERT_TRUE(QuelTest::WriteSyntheticY4m(dir.File("in.y4m"), 64, 48, 2, QuelTest::Content::kMovingBoxes));
  const Result kR = RunEnc(dir, "-i in.y4m -o out.264 --layers 16x16,32x24");
  ASSERT_EQ(kR.iExit, 0) << kR.strErr;
  EXPECT_EQ(kR.strErr.find("not even"), std::string::npos) << kR.strErr;
  EXPECT_NE(kR.strErr.find("2 frames 32x24 (top of 2 layers)"), std::string::npos) << kR.strErr;
  EXPECT_NE(kR.strErr.find("layer 0 16x16: "), std::string::npos) << kR.strErr;
  EXPECT_NE(kR.strErr.find("layer 1 32x24: "), std::string::npos) << kR.strErr;
}

TEST(ZorvanEncCli, SuccessReplacesAnExistingOutputKeepingItsMode) {
  QuelTest::TempDir dir;
  ASSERT_TRUE(QuelTest::WriteFile(dir.File("out.264"), "old", 3));
  ASSERT_EQ(chmod(dir.File("out.264").c_str(), 0640), 0);
  const Result kR = RunEnc(dir, "-i " + ShellQuote(SampleY4m()) + " -o out.264 --quiet");
  ASSERT_EQ(kR.iExit, 0) << kR.strErr;
  EXPECT_GT(Bytes(dir.File("out.264")).size(), 100u);
  struct stat st;
  ASSERT_EQ(stat(dir.File("out.264").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"out.264"});
}

TEST(ZorvanEncCli, SymlinkOutputWritesItsTargetAndStaysALink) {
  QuelTest::TempDir dir;
  ASSERT_EQ(symlink("target.264", dir.File("link.264").c_str()), 0);
  const Result kR = RunEnc(dir, "-i " + ShellQuote(SampleY4m()) + " -o link.264 --quiet");
  ASSERT_EQ(kR.iExit, 0) << kR.strErr;
  struct stat st;
  ASSERT_EQ(lstat(dir.File("link.264").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(DecodeWithTool(dir, "target.264").size(), kSampleFrames * kSampleFrame);
  EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"link.264", "target.264"}));
}

TEST(ZorvanEncCli, FifoOutputIsWrittenDirectly) {
  QuelTest::TempDir dir;
  // The reader gives up after a minute, so that a tool that never opens the FIFO leaves nothing hanging.
  ASSERT_EQ(mkfifo(dir.File("pipe.264").c_str(), 0644), 0);
  const std::string kCmd = "cd " + ShellQuote(dir.Path()) + " && (timeout 60 cat pipe.264 > got.264 &) && " +
                           ShellQuote(QuelTest::ToolPath("zorvan-enc")) + " --quiet -i " + ShellQuote(SampleY4m()) +
                           " -o pipe.264 && " + ShellQuote(QuelTest::ToolPath("zorvan-enc")) + " --quiet -i " +
                           ShellQuote(SampleY4m()) + " -o file.264";
  ASSERT_EQ(QuelTest::RunCommand(kCmd), 0);
  struct stat st;
  ASSERT_EQ(lstat(dir.File("pipe.264").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
  // The reader may still be copying the last bytes.
  for (int i = 0; i < 100 && Bytes(dir.File("got.264")) != Bytes(dir.File("file.264")); ++i) usleep(20000);
  EXPECT_EQ(Bytes(dir.File("got.264")), Bytes(dir.File("file.264")));
}

TEST(ZorvanEncCli, DamagedFrameHeaderAfterACodedFrameFailsAndLeavesTheOldOutput) {
  QuelTest::TempDir dir;
  ASSERT_TRUE(QuelTest::WriteFile(dir.File("out.264"), "old", 3));
  const size_t kFrame = 64 * 64 * 3 / 2;
  std::string data = std::string(kGood) + "\nFRAME\n" + std::string(kFrame, 'a') + "FRAMX\n" + std::string(kFrame, 'b');
  ASSERT_TRUE(QuelTest::WriteFile(dir.File("in.y4m"), data.data(), data.size()));
  const Result kR = RunEnc(dir, "-i in.y4m -o out.264 --quiet");
  EXPECT_EQ(kR.iExit, 1);
  EXPECT_NE(kR.strErr.find("damaged y4m frame header at frame 2"), std::string::npos) << kR.strErr;
  EXPECT_NE(kR.strErr.find("'out.264' not written"), std::string::npos) << kR.strErr;
  EXPECT_EQ(FilesIn(dir.Path()), (std::vector<std::string>{"in.y4m", "out.264"}));
  EXPECT_EQ(Bytes(dir.File("out.264")), (std::vector<uint8_t>{'o', 'l', 'd'}));
}

TEST(ZorvanEncCli, FullDeviceFailsWithTheReason) {
  QuelTest::TempDir dir;
  struct stat st;
  if (stat("/dev/full", &st) != 0) GTEST_SKIP() << "no /dev/full";
  const Result kR = RunEnc(dir, "-i " + ShellQuote(SampleY4m()) + " -o /dev/full --quiet");
  EXPECT_EQ(kR.iExit, 1);
  EXPECT_NE(kR.strErr.find("writing output '/dev/full' failed: No space left on device"), std::string::npos)
      << kR.strErr;
}

TEST(ZorvanEncCli, ReferenceKernelsGiveTheSameStream) {
  QuelTest::TempDir dir;
  ASSERT_TRUE(QuelTest::WriteSyntheticY4m(dir.File("in.y4m"), 128, 96, 3, QuelTest::Content::kMovingBoxes));
  const std::pair<const char*, const char*> kRuns[] = {
      {"out.264", ""}, {"out0.264", "--cpumask 0"}, {"out0x8.264", "--cpumask 0x8"}};
  for (const auto& kRun : kRuns) {
    const Result kR = RunEnc(dir, std::string("-i in.y4m --quiet --qp 20 -o ") + kRun.first + " " + kRun.second);
    ASSERT_EQ(kR.iExit, 0) << kRun.second << ": " << kR.strErr;
  }
  const std::vector<uint8_t> kStream = Bytes(dir.File("out.264"));
  ASSERT_GT(kStream.size(), 100u);
  EXPECT_EQ(Bytes(dir.File("out0.264")), kStream) << "reference kernels only";
  EXPECT_EQ(Bytes(dir.File("out0x8.264")), kStream) << "SSE2 at most";
}

TEST(ZorvanEncCli, ProgressLineOnlyOnATerminal) {
  ZORVAN_REQUIRE_TOOL("script");
  QuelTest::TempDir dir;
  std::string out;
  // script(1) gives the tool a terminal as standard error.
  const std::string kCmd =
      "cd " + ShellQuote(dir.Path()) + " && script -qec " +
      ShellQuote(ShellQuote(QuelTest::ToolPath("zorvan-enc")) + " -i " + ShellQuote(SampleY4m()) + " -o out.264") +
      " /dev/null";
  ASSERT_EQ(QuelTest::RunCommand(kCmd, &out), 0) << out;
  EXPECT_NE(out.find("\rzorvan-enc: 1/5 frames (20%), "), std::string::npos) << out;
  EXPECT_NE(out.find("kbit/s, eta 0:00"), std::string::npos) << out;
  EXPECT_NE(out.find("zorvan-enc: 5 frames 96x64"), std::string::npos) << "summary after the progress line: " << out;
  const Result kQuiet = RunEnc(dir, "-i " + ShellQuote(SampleY4m()) + " -o quiet.264");
  EXPECT_EQ(kQuiet.strErr.find('\r'), std::string::npos) << "no progress line when standard error is a file";
}

TEST(ZorvanEncCli, AnEncoderWarningRepeatedEveryPictureIsPrintedOnceWithItsCount) {
  QuelTest::TempDir dir;
  // Noise at QP 0 outgrows the level's compression ratio on every picture.
  ASSERT_TRUE(QuelTest::WriteSyntheticY4m(dir.File("in.y4m"), 64, 64, 3, QuelTest::Content::kNoise));
  const Result kR = RunEnc(dir, "-i in.y4m -o out.264 --qp 0");
  ASSERT_EQ(kR.iExit, 0) << kR.strErr;
  const std::string kWarning = "MinCr Checking,codec bitstream size is larger than Level limitation";
  size_t uiSeen = 0;
  for (size_t at = kR.strErr.find(kWarning); at != std::string::npos; at = kR.strErr.find(kWarning, at + 1)) ++uiSeen;
  EXPECT_EQ(uiSeen, 2u) << "the warning once, then its count: " << kR.strErr;
  EXPECT_NE(kR.strErr.find("zorvan-enc: the encoder logged this 3 times in all: "), std::string::npos) << kR.strErr;
  const Result kQuiet = RunEnc(dir, "-i in.y4m -o quiet.264 --qp 0 --quiet");
  EXPECT_TRUE(kQuiet.strErr.empty()) << kQuiet.strErr;
}

TEST(ZorvanEncCli, IntraPeriodPlacesTheIdrPictures) {
  QuelTest::TempDir dir;
  const std::pair<const char*, std::vector<int>> kRuns[] = {
      {"0", {5, 1, 1, 1, 1}}, {"1", {5, 5, 5, 5, 5}}, {"2", {5, 1, 5, 1, 5}}, {"3", {5, 1, 1, 5, 1}}};
  for (const auto& kRun : kRuns) {
    const Result kR = RunEnc(dir, "-i " + ShellQuote(SampleY4m()) + " -o out.264 --quiet --dump-recon rec.yuv " +
                                      "--intra-period " + kRun.first);
    ASSERT_EQ(kR.iExit, 0) << kR.strErr;
    std::vector<int> types;
    for (const QuelTest::SliceUnit& kUnit : QuelTest::SliceUnits(Bytes(dir.File("out.264"))))
      types.push_back(kUnit.iNalType);
    EXPECT_EQ(types, kRun.second) << "--intra-period " << kRun.first;
    EXPECT_EQ(DecodeWithTool(dir, "out.264"), Bytes(dir.File("rec.yuv"))) << "--intra-period " << kRun.first;
  }
}

}  // namespace
