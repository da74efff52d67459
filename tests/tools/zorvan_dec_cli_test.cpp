// Zorvan. Licensed under the BSD 2-Clause licence.
// zorvan_dec_cli_test.cpp: zorvan-dec options, usage errors, failures and exit codes
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ostream>
#include <string>
#include <vector>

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
  // Standard output may be a pipe that carries frames, so messages must not appear on it.
  EXPECT_TRUE(kR.strOut.empty()) << "stdout carries data only: " << kR.strOut;
  // The message, with its [0], is evaluated only when the expectation fails, that is, when the
  // list has an entry.
  EXPECT_TRUE(FilesIn(dir.Path()).empty()) << "left behind: " << FilesIn(dir.Path())[0];
  if (c.iExit == 2) {
    EXPECT_NE(kR.strErr.find("usage: zorvan-dec"), std::string::npos) << "help follows a usage error";
  }
}

// Rows rejected while parsing can name an x.264 that does not exist, as the input is not opened
// yet. The unknown_output_kind row needs the real sample: the input is read before the extension
// is judged, and a missing file would give exit code 1 instead. Each row runs in its own empty
// folder.
const CliCase kCliCases[] = {
    {"no_arguments", "", 2, "no input given"},
    {"unknown_option", "--bogus -i x.264 -o x.yuv", 2, "unknown option '--bogus'"},
    {"unexpected_argument", "stray.264", 2, "unexpected argument 'stray.264'"},
    {"missing_option_argument", "-o out.yuv -i", 2, "option -i needs an argument"},
    {"no_output", "-i " + ShellQuote(Sample()), 2, "no output given"},
    {"unknown_output_kind", "-i " + ShellQuote(Sample()) + " -o out.txt", 2,
     "cannot tell the output kind of 'out.txt'"},
    {"bad_threads", "--threads many -i x.264 -o x.yuv", 2, "--threads needs a number"},
    {"bad_conceal", "--conceal 8 -i x.264 -o x.yuv", 2, "--conceal needs a method from 0 to 7"},
    {"bad_target_dq", "--target-dq 256 -i x.264 -o x.yuv", 2, "--target-dq needs a number from 0 to 255"},
    {"bad_cpumask", "--cpumask zz -i x.264 -o x.yuv", 2, "--cpumask needs a hexadecimal mask"},
    {"bad_verify", "--verify 1234 -i x.264 -o x.yuv", 2, "--verify needs 32 hexadecimal digits"},
    {"bad_frames", "--frames -1 -i x.264 -o x.yuv", 2, "--frames needs a non-negative number"},
    {"flag_with_value", "--quiet=1 -i x.264 -o x.yuv", 2, "option --quiet takes no argument"},
    {"parse_only_with_output", "-i x.264 --parse-only p.264 -o x.yuv", 2, "--parse-only writes NAL units"},
    {"missing_input_file", "-i missing.264 -o out.yuv", 1, "cannot open input 'missing.264'"},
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
  // Help that was asked for goes to standard output with exit code 0; after a usage error the same
  // text goes to standard error with 2.
  EXPECT_EQ(kR.iExit, 0);
  for (const char* kOpt :
       {"usage: zorvan-dec", "-i, --input IN.264", "-o, --output OUT", "--verify MD5", "--threads N", "--conceal N",
        "--target-dq N", "--cpumask HEX", "--frames N", "--parse-only OUT.264", "--quiet", "--version", "-h, --help"}) {
    EXPECT_NE(kR.strOut.find(kOpt), std::string::npos) << kOpt;
  }
  EXPECT_TRUE(kR.strErr.empty());
  EXPECT_EQ(RunDec(dir, "--help").strOut, kR.strOut);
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
  // There is no start code in these bytes, so all 3000 reach the decoder as a single unit.
  const std::string kJunk(3000, 'Z');
  ASSERT_TRUE(QuelTest::WriteFile(dir.File("junk.264"), kJunk.data(), kJunk.size()));
  const Result kR = RunDec(dir, "-i junk.264 -o out.md5");
  EXPECT_EQ(kR.iExit, 1) << kR.strErr;
  // The words come from the summary line, which --quiet would suppress.
  EXPECT_NE(kR.strErr.find("error bits"), std::string::npos) << kR.strErr;
  EXPECT_EQ(kR.strErr.find('\r'), std::string::npos) << "no progress line when standard error is not a terminal";
  // The .md5 file itself may stay: decoding errors set the exit code but do not withdraw a
  // finished output. Only a temporary name would be wrong here.
  for (const std::string& kName : FilesIn(dir.Path())) EXPECT_EQ(kName.find(".tmp-"), std::string::npos) << kName;
}

}  // namespace
