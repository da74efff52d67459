// Zorvan. Licensed under the BSD 2-Clause licence.
// zorvan_enc_cli_test.cpp: zorvan-enc options, refused inputs, usage errors, exit codes and safe outputs
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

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

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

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
    {"bad_frames", kGood, "-i in.y4m -o out.264 --frames 0", 2, "--frames needs a positive number"},
    {"bad_fps", nullptr, "--fps 0 -i in.yuv -o out.264", 2, "--fps needs a positive rate"},
    {"bad_input_res", nullptr, "--input-res 64 -i in.yuv -o out.264", 2, "--input-res needs WIDTHxHEIGHT"},
    {"bad_demuxer", nullptr, "--demuxer mp4 -i in -o out.264", 2, "--demuxer needs y4m or yuv"},
    {"slice_mode_unknown", kGood, "-i in.y4m -o out.264 --slice-mode many", 2, "--slice-mode needs single, fixed:N"},
    {"slice_mode_fixed_0", kGood, "-i in.y4m -o out.264 --slice-mode fixed:0", 2, "not 'fixed:0'"},
    {"slice_mode_fixed_36", kGood, "-i in.y4m -o out.264 --slice-mode fixed:36", 2, "not 'fixed:36'"},
    {"slice_mode_size_400", kGood, "-i in.y4m -o out.264 --slice-mode size:400", 2, "not 'size:400'"},
    {"entropy_cabac", kGood, "-i in.y4m -o out.264 --entropy cabac", 2,
     "--entropy cabac is not available in this version: only cavlc is built"},
    {"entropy_unknown", kGood, "-i in.y4m -o out.264 --entropy huffman", 2, "--entropy needs cavlc, not 'huffman'"},
    {"bad_deblock", kGood, "-i in.y4m -o out.264 --deblock 3", 2, "--deblock needs 0, 1 or 2, not '3'"},
    {"bad_cpumask", kGood, "-i in.y4m -o out.264 --cpumask zz", 2, "--cpumask needs a hexadecimal mask"},
};

INSTANTIATE_TEST_SUITE_P(Tools, ZorvanEncRefusal, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

TEST(ZorvanEncCli, HelpListsEveryOptionWithItsDefaultAndExamples) {
  QuelTest::TempDir dir;
  const Result kR = RunEnc(dir, "-h");
  EXPECT_EQ(kR.iExit, 0);
  for (const char* kOpt :
       {"usage: zorvan-enc [options] -i IN -o OUT.264", "-i, --input IN", "-o, --output OUT.264", "--demuxer KIND",
        "--input-res WxH", "--fps N", "--frames N", "--qp N", "[default: 26]", "--intra-period N", "--slice-mode MODE",
        "--entropy CODER", "[default: cavlc]", "--deblock MODE", "--dump-recon FILE", "--psnr", "--cpumask HEX",
        "-q, --quiet", "--version", "-h, --help", "examples:", "exit status: 0"}) {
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

}  // namespace
