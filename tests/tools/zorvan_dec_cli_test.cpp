// Zorvan. Licensed under the BSD 2-Clause licence.
// zorvan_dec_cli_test.cpp: zorvan-dec options, usage errors, failures and exit codes
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/h264_test_writer.h"
#include "tests/support/test_support.h"

namespace {

using QuelTest::ShellQuote;

// Pins down how zorvan-dec behaves as a command: exit codes, messages, and which files it leaves.
// RunDec runs it inside a fresh TempDir, collects both output streams and deletes its own capture
// file, so that a later FilesIn shows just what the tool or the test put there. A table of bad
// command lines drives one parameterised test, and the separate tests cover directories,
// permissions, help, version and damaged input.
struct Result {
  int iExit;
  std::string strOut;
  std::string strErr;
};

// Runs zorvan-dec in dir with the arguments (already quoted where needed).
Result RunDec(const QuelTest::TempDir& dir, const std::string& kArgs) {
  Result r;
  const std::string kErrFile = dir.File("stderr.txt");
  // The cd makes relative names in the arguments land in dir, where leftovers can be seen. The
  // tool path is looked up after the cd as well, so a relative one would be resolved from there.
  const std::string kCmd = "cd " + ShellQuote(dir.Path()) + " && " + ShellQuote(QuelTest::ToolPath("zorvan-dec")) +
                           " " + kArgs + " 2>" + ShellQuote(kErrFile) + " </dev/null";
  r.iExit = QuelTest::RunCommand(kCmd, &r.strOut);
  std::vector<uint8_t> err;
  QuelTest::ReadFile(kErrFile, &err);
  r.strErr.assign(err.begin(), err.end());
  // Otherwise the capture file would count as something the tool left behind.
  remove(kErrFile.c_str());
  return r;
}

// Names come in the order readdir gives them, which is not sorted. A folder that cannot be opened
// gives an empty list, the same as an empty folder.
std::vector<std::string> FilesIn(const std::string& kPath) {
  std::vector<std::string> names;
  if (DIR* d = opendir(kPath.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string kName = e->d_name;
      if (kName != "." && kName != "..") names.push_back(kName);
    }
    closedir(d);
  }
  return names;
}

std::string Sample() {
  return std::string(ZORVAN_SOURCE_DIR) + "/tests/data/sample.264";
}

// One failing command line. Exit code 2 stands for a usage error, which also prints the help, and
// 1 for a failure while running.
struct CliCase {
  const char* name;
  std::string args;
  int iExit;
  const char* kpStderr;  // text expected on standard error
};

void PrintTo(const CliCase& c, std::ostream* os) {
  *os << c.name;
}

class ZorvanDecUsage : public ::testing::TestWithParam<CliCase> {};

TEST_P(ZorvanDecUsage, FailsWithAClearMessageTheExitCodeAndNoOutputLeft) {
  const CliCase& c = GetParam();
  QuelTest::TempDir dir;
  const Result kR = RunDec(dir, c.args);
  EXPECT_EQ(kR.iExit, c.iExit) << kR.strErr;
  EXPECT_NE(kR.strErr.find(c.kpStderr), std::string::npos) << "stderr: " << kR.strErr;
  EXPECT_TRUE(kR.strOut.empty()) << "stdout carries data only: " << kR.strOut;
  EXPECT_TRUE(FilesIn(dir.Path()).empty()) << "left behind: " << FilesIn(dir.Path())[0];
  if (c.iExit == 2) {
    // The reason and one line pointing at the help, not the whole help.
    EXPECT_NE(kR.strErr.find("Try 'zorvan-dec -h' for the options."), std::string::npos) << kR.strErr;
    EXPECT_EQ(kR.strErr.find("usage: zorvan-dec"), std::string::npos) << kR.strErr;
    EXPECT_EQ(std::count(kR.strErr.begin(), kR.strErr.end(), '\n'), 2) << kR.strErr;
  }
}

const CliCase kCliCases[] = {
    {"no_arguments", "", 2, "no input given"},
    {"unknown_option", "--bogus -i x.264 -o x.yuv", 2, "unknown option '--bogus'"},
    {"unexpected_argument", "stray.264", 2, "unexpected argument 'stray.264'"},
    {"missing_option_argument", "-o out.yuv -i", 2, "option -i needs an argument"},
    {"no_output", "-i " + ShellQuote(Sample()), 2, "no output given"},
    {"unknown_output_kind", "-i " + ShellQuote(Sample()) + " -o out.txt", 2,
     "cannot tell the output kind of 'out.txt'"},
    {"bad_threads", "--threads many -i x.264 -o x.yuv", 2, "--threads needs a number from 0 to 3"},
    {"threads_above_range", "--threads 4 -i x.264 -o x.yuv", 2, "--threads needs a number from 0 to 3, not '4'"},
    {"bad_muxer", "--muxer mp4 -i x.264 -o -", 2, "--muxer needs yuv, y4m, md5 or null, not 'mp4'"},
    {"parse_only_with_muxer", "-i x.264 --parse-only p.264 --muxer y4m", 2, "--parse-only writes NAL units"},
    {"bad_conceal", "--conceal 8 -i x.264 -o x.yuv", 2, "--conceal needs a method from 0 to 7"},
    {"bad_target_dq", "--target-dq 256 -i x.264 -o x.yuv", 2, "--target-dq needs a number from 0 to 255"},
    {"bad_cpumask", "--cpumask zz -i x.264 -o x.yuv", 2, "--cpumask needs a hexadecimal mask"},
    {"bad_verify", "--verify 1234 -i x.264 -o x.yuv", 2, "--verify needs 32 hexadecimal digits"},
    {"bad_frames", "--frames -1 -i x.264 -o x.yuv", 2, "--frames needs a non-negative number"},
    {"flag_with_value", "--quiet=1 -i x.264 -o x.yuv", 2, "option --quiet takes no argument"},
    {"parse_only_with_output", "-i x.264 --parse-only p.264 -o x.yuv", 2, "--parse-only writes NAL units"},
    {"missing_input_file", "-i missing.264 -o out.yuv", 1, "cannot open input 'missing.264'"},
    {"empty_standard_input", "-i - -o out.yuv", 1, "the input standard input is empty: there is nothing to decode"},
    {"wrong_md5_without_output", "--verify 00000000000000000000000000000000 -i " + ShellQuote(Sample()), 1,
     "MD5 mismatch: expected 00000000000000000000000000000000"},
    {"input_is_a_directory", "-i . -o out.yuv", 1, "cannot read input '.': it is a directory"},
    {"output_folder_missing", "-i " + ShellQuote(Sample()) + " -o no/such/dir/out.yuv", 1,
     "cannot write output 'no/such/dir/out.yuv'"},
    {"parse_only_output_folder_missing", "-i " + ShellQuote(Sample()) + " --parse-only no/such/p.264", 1,
     "cannot write output 'no/such/p.264'"},
};

INSTANTIATE_TEST_SUITE_P(Tools, ZorvanDecUsage, ::testing::ValuesIn(kCliCases),
                         [](const ::testing::TestParamInfo<CliCase>& info) { return std::string(info.param.name); });

TEST(ZorvanDecCli, OutputThatIsADirectoryIsRefusedAndLeftAlone) {
  QuelTest::TempDir dir;
  ASSERT_EQ(mkdir(dir.File("out.yuv").c_str(), 0755), 0);
  const Result kR = RunDec(dir, "-i " + ShellQuote(Sample()) + " -o out.yuv");
  EXPECT_EQ(kR.iExit, 1);
  EXPECT_NE(kR.strErr.find("cannot write output 'out.yuv': it is a directory"), std::string::npos) << kR.strErr;
  // Comparing the whole list also shows that no temporary file was created beside the directory.
  EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"out.yuv"});
}

TEST(ZorvanDecCli, UnwritableFolderLeavesNothingBehind) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes through directory permissions";
  QuelTest::TempDir dir;
  const std::string kRo = dir.File("ro");
  // Without write permission the temporary file cannot be created in the folder, so the tool fails
  // before it decodes anything.
  ASSERT_EQ(mkdir(kRo.c_str(), 0555), 0);
  const Result kR = RunDec(dir, "-i " + ShellQuote(Sample()) + " -o ro/out.y4m");
  EXPECT_EQ(kR.iExit, 1);
  EXPECT_NE(kR.strErr.find("cannot write output 'ro/out.y4m'"), std::string::npos) << kR.strErr;
  EXPECT_TRUE(FilesIn(kRo).empty());
}

TEST(ZorvanDecCli, HelpListsEveryOptionOnStandardOutput) {
  QuelTest::TempDir dir;
  const Result kR = RunDec(dir, "-h");
  EXPECT_EQ(kR.iExit, 0);
  for (const char* kOpt :
       {"usage: zorvan-dec", "-i, --input IN.264", "-o, --output OUT", "--muxer KIND", "--verify MD5", "--threads N",
        "--conceal N", "--target-dq N", "--cpumask HEX", "--frames N", "--parse-only OUT.264", "--quiet", "--version",
        "-h, --help"}) {
    EXPECT_NE(kR.strOut.find(kOpt), std::string::npos) << kOpt;
  }
  EXPECT_TRUE(kR.strErr.empty());
  EXPECT_EQ(RunDec(dir, "--help").strOut, kR.strOut);
}

// Each option line that takes a value or a flag states its default; two example command lines follow.
TEST(ZorvanDecCli, HelpGivesEveryDefaultTwoExamplesAndExplainsConcealment) {
  QuelTest::TempDir dir;
  const std::string kHelp = RunDec(dir, "-h").strOut;
  for (const char* kOpt : {"--output OUT", "--muxer KIND", "--verify MD5", "--threads N", "--conceal N",
                           "--target-dq N", "--cpumask HEX", "--frames N", "--parse-only OUT.264", "--quiet"}) {
    const size_t kAt = kHelp.find(kOpt);
    ASSERT_NE(kAt, std::string::npos) << kOpt;
    const std::string kLine = kHelp.substr(kAt, kHelp.find('\n', kAt) - kAt);
    EXPECT_NE(kLine.find("(default: "), std::string::npos) << kLine;
  }
  const size_t kExamples = kHelp.find("examples:\n");
  ASSERT_NE(kExamples, std::string::npos);
  const std::string kAfter = kHelp.substr(kExamples);
  size_t iLines = 0;
  for (size_t i = kAfter.find("\n  zorvan-dec "); i != std::string::npos; i = kAfter.find("\n  ", i + 1)) ++iLines;
  EXPECT_GE(iLines, 2u) << kAfter;
  // Concealment: off by default, and what turning it on does.
  EXPECT_NE(kHelp.find("(default: 0, off)"), std::string::npos);
  EXPECT_NE(kHelp.find("a damaged picture is dropped"), std::string::npos);
  EXPECT_NE(kHelp.find("damaged parts are filled from earlier pictures"), std::string::npos);
}

// One thread range: the one the tool enforces, in its help, its error message and the README.
TEST(ZorvanDecCli, TheThreadRangeIsTheSameInHelpErrorAndReadme) {
  QuelTest::TempDir dir;
  const std::string kHelp = RunDec(dir, "-h").strOut;
  const size_t kAt = kHelp.find("--threads N");
  ASSERT_NE(kAt, std::string::npos);
  EXPECT_NE(kHelp.substr(kAt, kHelp.find('\n', kAt) - kAt).find("0 to 3"), std::string::npos);
  EXPECT_EQ(RunDec(dir, "--threads 3 --muxer null -i " + ShellQuote(Sample())).iExit, 0);
  EXPECT_NE(RunDec(dir, "--threads 4 --muxer null -i x.264").strErr.find("from 0 to 3"), std::string::npos);
  std::vector<uint8_t> readme;
  ASSERT_TRUE(QuelTest::ReadFile(std::string(ZORVAN_SOURCE_DIR) + "/README.md", &readme));
  const std::string kReadme(readme.begin(), readme.end());
  const size_t kOpt = kReadme.find("`--threads N`");
  ASSERT_NE(kOpt, std::string::npos);
  EXPECT_NE(kReadme.substr(kOpt, 120).find("0 to 3"), std::string::npos) << kReadme.substr(kOpt, 120);
}

TEST(ZorvanDecCli, VersionPrintsTheLibraryVersion) {
  QuelTest::TempDir dir;
  const Result kR = RunDec(dir, "--version");
  EXPECT_EQ(kR.iExit, 0);
  // The whole line is compared, so this text has to change together with the library version.
  EXPECT_EQ(kR.strOut, "zorvan-dec 2.5.0.2411\n");
}

TEST(ZorvanDecCli, GarbageInputFailsWithExit1AndLeavesNoTemporaryFile) {
  QuelTest::TempDir dir;
  const std::string kJunk(3000, 'Z');
  ASSERT_TRUE(QuelTest::WriteFile(dir.File("junk.264"), kJunk.data(), kJunk.size()));
  const Result kR = RunDec(dir, "-i junk.264 -o out.md5");
  EXPECT_EQ(kR.iExit, 1) << kR.strErr;
  EXPECT_NE(kR.strErr.find("is not an H.264 Annex B byte stream: no start code in its first 3000 bytes"),
            std::string::npos)
      << kR.strErr;
  EXPECT_EQ(kR.strErr.find('\r'), std::string::npos) << "no progress line when standard error is not a terminal";
  for (const std::string& kName : FilesIn(dir.Path())) EXPECT_EQ(kName.find(".tmp-"), std::string::npos) << kName;
}

std::vector<uint8_t> SampleBytes() {
  std::vector<uint8_t> data;
  EXPECT_TRUE(QuelTest::ReadFile(Sample(), &data));
  return data;
}

std::string FileText(const std::string& kPath) {
  std::vector<uint8_t> data;
  QuelTest::ReadFile(kPath, &data);
  return std::string(data.begin(), data.end());
}

// A run that fails for any reason leaves a file already at the output path exactly as it was, says why
// (also with --quiet) and leaves no temporary file.
struct KeepCase {
  const char* name;
  std::function<std::vector<uint8_t>()> fnInput;
  std::string extraArgs;
  const char* kpReason;
};

void PrintTo(const KeepCase& c, std::ostream* os) {
  *os << c.name;
}

class ZorvanDecKeepsExistingOutput : public ::testing::TestWithParam<KeepCase> {};

TEST_P(ZorvanDecKeepsExistingOutput, FailureSaysWhyAndLeavesTheFileAsItWas) {
  const KeepCase& c = GetParam();
  QuelTest::TempDir dir;
  const std::vector<uint8_t> kInput = c.fnInput();
  ASSERT_TRUE(QuelTest::WriteFile(dir.File("in.264"), kInput.empty() ? "" : static_cast<const void*>(kInput.data()),
                                  kInput.size()));
  const std::string kPrecious = "precious earlier output\n";
  ASSERT_TRUE(QuelTest::WriteFile(dir.File("out.y4m"), kPrecious.data(), kPrecious.size()));
  const Result kR = RunDec(dir, "--quiet " + c.extraArgs + " -i in.264 -o out.y4m");
  EXPECT_EQ(kR.iExit, 1) << kR.strErr;
  EXPECT_NE(kR.strErr.find(c.kpReason), std::string::npos) << kR.strErr;
  EXPECT_EQ(std::count(kR.strErr.begin(), kR.strErr.end(), '\n'), 1) << "one line says why: " << kR.strErr;
  EXPECT_EQ(FileText(dir.File("out.y4m")), kPrecious);
  std::vector<std::string> files = FilesIn(dir.Path());
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, (std::vector<std::string>{"in.264", "out.y4m"}));
}

const KeepCase kKeepCases[] = {
    {"empty_input", [] { return std::vector<uint8_t>(); }, "", "is empty: there is nothing to decode"},
    {"garbage_input", [] { return std::vector<uint8_t>(5000, 0x5A); }, "", "not an H.264 Annex B byte stream"},
    {"mp4_input",
     [] {
       const char kBox[] = "\0\0\0\x18" "ftypisom\0\0\x02\0isomiso2";
       return std::vector<uint8_t>(kBox, kBox + sizeof(kBox) - 1);
     },
     "", "is an MP4/MOV file, not an H.264 Annex B byte stream; convert it with: ffmpeg -i in.264 -c:v copy "
         "-bsf:v h264_mp4toannexb"},
    {"matroska_input", [] { return std::vector<uint8_t>{0x1A, 0x45, 0xDF, 0xA3, 0x9F, 0x42, 0x86, 0x81, 0x01}; }, "",
     "is a Matroska/WebM file"},
    {"no_picture_decodes",
     [] {
       // The sample without its first NAL unit (the sequence parameter set): nothing can be decoded.
       std::vector<uint8_t> data = SampleBytes();
       for (size_t i = 4; i + 3 < data.size(); ++i) {
         if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
           data.erase(data.begin(), data.begin() + static_cast<ptrdiff_t>(i));
           break;
         }
       }
       return data;
     },
     "", "no picture was decoded (a parameter set was missing"},
    {"verify_mismatch", SampleBytes, "--verify 0123456789abcdef0123456789abcdef", "MD5 mismatch"},
    {"frames_zero_with_wrong_md5", SampleBytes, "--frames 0 --verify 0123456789abcdef0123456789abcdef",
     "MD5 mismatch"},
};

INSTANTIATE_TEST_SUITE_P(Tools, ZorvanDecKeepsExistingOutput, ::testing::ValuesIn(kKeepCases),
                         [](const ::testing::TestParamInfo<KeepCase>& i) { return std::string(i.param.name); });

// Raw frames of the sample written to a regular file, for comparing other targets with.
std::string SampleRaw(const QuelTest::TempDir& dir) {
  EXPECT_EQ(RunDec(dir, "-q -i " + ShellQuote(Sample()) + " -o ref.yuv").iExit, 0);
  const std::string kRaw = FileText(dir.File("ref.yuv"));
  EXPECT_EQ(kRaw.size(), 12u * 128 * 96 * 3 / 2);
  return kRaw;
}

TEST(ZorvanDecTargets, AFifoIsWrittenDirectlyAndStaysAFifo) {
  QuelTest::TempDir dir;
  const std::string kRaw = SampleRaw(dir);
  ASSERT_EQ(mkfifo(dir.File("pipe.yuv").c_str(), 0644), 0);
  // A reader drains the FIFO while the decoder writes into it (and gives up after a minute).
  const std::string kCmd = "cd " + ShellQuote(dir.Path()) + " && (timeout 60 cat pipe.yuv > got.yuv &) && " +
                           ShellQuote(QuelTest::ToolPath("zorvan-dec")) + " -q -i " + ShellQuote(Sample()) +
                           " -o pipe.yuv && wait";
  ASSERT_EQ(QuelTest::RunCommand(kCmd), 0);
  for (int i = 0; i < 100 && FileText(dir.File("got.yuv")).size() < kRaw.size(); ++i) usleep(20000);
  struct stat st;
  ASSERT_EQ(lstat(dir.File("pipe.yuv").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the FIFO was replaced";
  EXPECT_TRUE(FileText(dir.File("got.yuv")) == kRaw);
}

TEST(ZorvanDecTargets, ASymlinkKeepsPointingAtItsTargetWhichGetsTheFrames) {
  QuelTest::TempDir dir;
  const std::string kRaw = SampleRaw(dir);
  ASSERT_TRUE(QuelTest::WriteFile(dir.File("target.yuv"), "old", 3));
  ASSERT_EQ(symlink("target.yuv", dir.File("link.yuv").c_str()), 0);
  // A dangling link: its target is created.
  ASSERT_EQ(symlink("new-target.yuv", dir.File("dangling.yuv").c_str()), 0);
  EXPECT_EQ(RunDec(dir, "-q -i " + ShellQuote(Sample()) + " -o link.yuv").iExit, 0);
  EXPECT_EQ(RunDec(dir, "-q -i " + ShellQuote(Sample()) + " -o dangling.yuv").iExit, 0);
  for (const char* kLink : {"link.yuv", "dangling.yuv"}) {
    struct stat st;
    ASSERT_EQ(lstat(dir.File(kLink).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << kLink << " was replaced by a file";
  }
  EXPECT_TRUE(FileText(dir.File("target.yuv")) == kRaw);
  EXPECT_TRUE(FileText(dir.File("new-target.yuv")) == kRaw);
}

TEST(ZorvanDecTargets, DevNullAndTheNullMuxerDecodeWithoutWriting) {
  QuelTest::TempDir dir;
  for (const char* kArgs : {"-o /dev/null", "--muxer null", "--muxer null -o out.yuv"}) {
    const Result kR = RunDec(dir, std::string(kArgs) + " -i " + ShellQuote(Sample()));
    EXPECT_EQ(kR.iExit, 0) << kArgs << ": " << kR.strErr;
    EXPECT_NE(kR.strErr.find("12 frames 128x96"), std::string::npos) << kArgs << ": " << kR.strErr;
    EXPECT_TRUE(kR.strOut.empty());
    EXPECT_TRUE(FilesIn(dir.Path()).empty()) << kArgs;
  }
  struct stat st;
  ASSERT_EQ(stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

TEST(ZorvanDecTargets, StandardInputAndTheMuxerOverrideGiveTheSameFrames) {
  QuelTest::TempDir dir;
  const std::string kRaw = SampleRaw(dir);
  const std::string kTool = ShellQuote(QuelTest::ToolPath("zorvan-dec"));
  std::string out;
  // -i - reads standard input; -o - writes raw frames.
  ASSERT_EQ(QuelTest::RunCommand(kTool + " -q -i - -o - < " + ShellQuote(Sample()), &out), 0);
  EXPECT_TRUE(out == kRaw);
  // --muxer y4m on standard output: a header and FRAME lines around the same frames.
  out.clear();
  ASSERT_EQ(QuelTest::RunCommand("cat " + ShellQuote(Sample()) + " | " + kTool + " -q -i - -o - --muxer y4m", &out), 0);
  ASSERT_EQ(out.compare(0, 10, "YUV4MPEG2 "), 0);
  std::string frames;
  for (size_t pos = out.find('\n') + 1; pos < out.size(); pos += 128 * 96 * 3 / 2) {
    ASSERT_EQ(out.compare(pos, 6, "FRAME\n"), 0);
    pos += 6;
    frames += out.substr(pos, 128 * 96 * 3 / 2);
  }
  EXPECT_TRUE(frames == kRaw);
  // --muxer md5 overrides the extension: the file called .yuv holds the digest.
  const std::string kMd5 = QuelTest::Md5Hex(kRaw.data(), kRaw.size());
  ASSERT_EQ(RunDec(dir, "-q --muxer md5 -i " + ShellQuote(Sample()) + " -o digest.yuv").iExit, 0);
  EXPECT_EQ(FileText(dir.File("digest.yuv")), kMd5 + "  -\n");
  out.clear();
  ASSERT_EQ(QuelTest::RunCommand(kTool + " -q --muxer md5 -o - -i " + ShellQuote(Sample()), &out), 0);
  EXPECT_EQ(out, kMd5 + "  -\n");
  // --verify needs no output.
  const Result kR = RunDec(dir, "--verify " + kMd5 + " -i " + ShellQuote(Sample()));
  EXPECT_EQ(kR.iExit, 0) << kR.strErr;
}

TEST(ZorvanDecTargets, QuietStillSaysWhyItFailed) {
  QuelTest::TempDir dir;
  const std::string kJunk(2000, 'Q');
  ASSERT_TRUE(QuelTest::WriteFile(dir.File("junk.264"), kJunk.data(), kJunk.size()));
  const Result kR = RunDec(dir, "--quiet -i junk.264 -o out.yuv");
  EXPECT_EQ(kR.iExit, 1);
  EXPECT_EQ(std::count(kR.strErr.begin(), kR.strErr.end(), '\n'), 1) << kR.strErr;
  EXPECT_NE(kR.strErr.find("zorvan-dec: the input 'junk.264' is not an H.264 Annex B byte stream"), std::string::npos)
      << kR.strErr;
}

// On a terminal the progress line shows frames, the share of the input read, the speed and the time left.
TEST(ZorvanDecTargets, ProgressOnATerminalShowsPercentageAndEta) {
  ZORVAN_REQUIRE_TOOL("script");
  QuelTest::TempDir dir;
  std::string terminal;
  const std::string kCmd = ShellQuote(QuelTest::ToolPath("zorvan-dec")) + " -i " + ShellQuote(Sample()) + " -o /dev/null";
  ASSERT_EQ(QuelTest::RunCommand("script -qec " + ShellQuote(kCmd) + " /dev/null", &terminal), 0) << terminal;
  const size_t kAt = terminal.find("\rzorvan-dec: 1 frames, ");
  ASSERT_NE(kAt, std::string::npos) << terminal;
  const std::string kLine = terminal.substr(kAt + 1, terminal.find('\r', kAt + 1) - kAt - 1);
  EXPECT_NE(kLine.find("%, eta 0:00:0"), std::string::npos) << kLine;
  EXPECT_NE(kLine.find(" fps"), std::string::npos) << kLine;
  EXPECT_NE(kLine.find(" kbit/s"), std::string::npos) << kLine;
  EXPECT_NE(terminal.find("zorvan-dec: 12 frames 128x96"), std::string::npos) << "the summary follows";
}

TEST(ZorvanDecTargets, TheInputIsNeverTheOutput) {
  QuelTest::TempDir dir;
  const std::vector<uint8_t> kSample = SampleBytes();
  ASSERT_TRUE(QuelTest::WriteFile(dir.File("in.264"), kSample.data(), kSample.size()));
  ASSERT_EQ(symlink("in.264", dir.File("alias.yuv").c_str()), 0);
  for (const char* kArgs : {"-i in.264 --muxer yuv -o in.264", "-i in.264 -o alias.yuv", "-i in.264 --parse-only in.264"}) {
    const Result kR = RunDec(dir, kArgs);
    EXPECT_EQ(kR.iExit, 2) << kArgs;
    EXPECT_NE(kR.strErr.find("is the input file: it would be replaced"), std::string::npos) << kR.strErr;
    std::vector<uint8_t> now;
    ASSERT_TRUE(QuelTest::ReadFile(dir.File("in.264"), &now));
    EXPECT_TRUE(now == kSample) << kArgs;
  }
}

// A stream whose sequence parameter set carries no VUI timing: the y4m header says 25:1, and the frame
// is the I_PCM picture the stream was written with.
TEST(ZorvanDecTargets, Y4mWithoutVuiTimingSays25FramesPerSecond) {
  QuelTest::TempDir dir;
  QuelTest::H264TestWriter w;
  QuelTest::WriterSps sps;
  sps.iNumReorderFrames = -1;  // no VUI at all
  w.Sps(sps);
  w.Pps(QuelTest::WriterPps());
  QuelTest::WriterSlice slice;
  slice.bIdr = true;
  w.Slice(slice, QuelTest::PcmMbs(7, sps.iMbWidth, sps.iMbHeight));
  ASSERT_TRUE(QuelTest::WriteFile(dir.File("pcm.264"), w.Bytes().data(), w.Bytes().size()));
  std::string out;
  ASSERT_EQ(QuelTest::RunCommand(ShellQuote(QuelTest::ToolPath("zorvan-dec")) + " -q --muxer y4m -o - -i " +
                                     ShellQuote(dir.File("pcm.264")),
                                 &out),
            0);
  const std::string kHeader = "YUV4MPEG2 W32 H32 F25:1 Ip A0:0 C420mpeg2\n";
  ASSERT_EQ(out.compare(0, kHeader.size(), kHeader), 0) << out.substr(0, 60);
  const std::vector<uint8_t> kPicture = QuelTest::PcmPicture(7, sps.iMbWidth, sps.iMbHeight);
  EXPECT_EQ(out.substr(kHeader.size()), "FRAME\n" + std::string(kPicture.begin(), kPicture.end()));
}

}  // namespace
