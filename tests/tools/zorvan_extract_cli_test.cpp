// Zorvan. Licensed under the BSD 2-Clause licence.
// zorvan_extract_cli_test.cpp: zorvan-extract options, usage errors, a layer of I_PCM pictures taken out
// of a scalable stream with its samples intact, and damaged inputs refused cleanly
#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "tests/support/h264_test_writer.h"
#include "tests/support/layered_streams.h"
#include "tests/support/test_support.h"

namespace {

using QuelTest::ShellQuote;

struct Result {
  int iExit;
  std::string strOut;
  std::string strErr;
};

// Runs a tool in dir with the arguments (already quoted where needed).
Result RunTool(const QuelTest::TempDir& dir, const std::string& kTool, const std::string& kArgs,
               const std::string& kStdin = "/dev/null") {
  Result r;
  const std::string kErrFile = dir.File("stderr.txt");
  const std::string kCmd = "cd " + ShellQuote(dir.Path()) + " && " + ShellQuote(QuelTest::ToolPath(kTool)) + " " +
                           kArgs + " 2>" + ShellQuote(kErrFile) + " <" + ShellQuote(kStdin);
  r.iExit = QuelTest::RunCommand(kCmd, &r.strOut);
  std::vector<uint8_t> err;
  QuelTest::ReadFile(kErrFile, &err);
  r.strErr.assign(err.begin(), err.end());
  remove(kErrFile.c_str());
  return r;
}

Result RunExtract(const QuelTest::TempDir& dir, const std::string& kArgs) {
  return RunTool(dir, "zorvan-extract", kArgs);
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

const int kBaseMbW = 2, kBaseMbH = 2, kUpperMbW = 3, kUpperMbH = 2, kPictures = 2;

// A plain stream of kPictures IDR pictures of I_PCM macroblocks (seeds uiSeed, uiSeed + 1, ...).
std::vector<uint8_t> PcmStream(int iId, int iMbW, int iMbH, uint32_t uiSeed) {
  QuelTest::H264TestWriter w;
  QuelTest::WriterSps sps;
  sps.iSpsId = iId;
  sps.iMbWidth = iMbW;
  sps.iMbHeight = iMbH;
  QuelTest::WriterPps pps;
  pps.iPpsId = iId;
  pps.iSpsId = iId;
  w.Sps(sps);
  w.Pps(pps);
  for (int p = 0; p < kPictures; ++p) {
    QuelTest::WriterSlice s;
    s.bIdr = true;
    s.iIdrPicId = p;
    w.Slice(s, QuelTest::PcmMbs(uiSeed + static_cast<uint32_t>(p), iMbW, iMbH));
  }
  return w.Bytes();
}

std::vector<uint8_t> PcmPictures(int iMbW, int iMbH, uint32_t uiSeed) {
  std::vector<uint8_t> out;
  for (int p = 0; p < kPictures; ++p) {
    const std::vector<uint8_t> kPic = QuelTest::PcmPicture(uiSeed + static_cast<uint32_t>(p), iMbW, iMbH);
    out.insert(out.end(), kPic.begin(), kPic.end());
  }
  return out;
}

// Base layer 32x32 (ids 1), layer 1 48x32 (ids 2).
std::vector<uint8_t> PcmScalableStream() {
  return QuelTest::MakeScalableStream(PcmStream(1, kBaseMbW, kBaseMbH, 11), PcmStream(2, kUpperMbW, kUpperMbH, 21));
}

struct CliCase {
  const char* name;
  const char* kpArgs;
  const char* kpStderr;
};

void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

class ZorvanExtractUsage : public ::testing::TestWithParam<CliCase> {};

TEST_P(ZorvanExtractUsage, SaysWhyPointsAtTheHelpAndExitsTwo) {
  const CliCase& c = GetParam();
  QuelTest::TempDir dir;
  const Result kR = RunExtract(dir, c.kpArgs);
  EXPECT_EQ(kR.iExit, 2) << kR.strErr;
  EXPECT_NE(kR.strErr.find(std::string("zorvan-extract: ") + c.kpStderr), std::string::npos) << kR.strErr;
  EXPECT_NE(kR.strErr.find("zorvan-extract: run 'zorvan-extract -h' for the options"), std::string::npos) << kR.strErr;
  EXPECT_EQ(std::count(kR.strErr.begin(), kR.strErr.end(), '\n'), 2) << kR.strErr;
  EXPECT_TRUE(kR.strOut.empty()) << kR.strOut;
  EXPECT_TRUE(FilesIn(dir.Path()).empty());
}

const CliCase kUsageCases[] = {
    {"no_arguments", "", "no input given"},
    {"no_output", "-i in.264 --layer 1", "no output given (-o OUT.264, or --list)"},
    {"list_with_output", "-i in.264 --list -o out.264", "--list prints the layers and writes no stream"},
    {"layer_not_a_number", "-i in.264 --layer top -o out.264", "--layer needs a layer number from 0 to 7, not 'top'"},
    {"layer_above_range", "-i in.264 --layer 8 -o out.264", "--layer needs a layer number from 0 to 7, not '8'"},
    {"bad_fps", "-i in.264 --list --fps 0", "--fps needs a frame rate from 1 to 1000, not '0'"},
    {"unknown_option", "-i in.264 --bogus", "unknown option '--bogus'"},
    {"unexpected_argument", "stray.264", "unexpected argument 'stray.264'"},
    {"missing_option_argument", "-o out.264 -i", "option -i needs an argument IN.264"},
    {"flag_with_value", "--list=1 -i in.264", "option --list takes no argument"},
};

INSTANTIATE_TEST_SUITE_P(Tools, ZorvanExtractUsage, ::testing::ValuesIn(kUsageCases),
                         [](const ::testing::TestParamInfo<CliCase>& i) { return std::string(i.param.name); });

TEST(ZorvanExtractCli, HelpListsEveryOptionWithItsDefaultAndTwoExamples) {
  QuelTest::TempDir dir;
  const Result kR = RunExtract(dir, "-h");
  ASSERT_EQ(kR.iExit, 0);
  EXPECT_TRUE(kR.strErr.empty());
  EXPECT_EQ(kR.strOut.find("usage: zorvan-extract [options] -i IN.264 --layer D -o OUT.264\n"), 0u) << kR.strOut;
  for (const char* kpOption : {"-i, --input IN.264", "-o, --output OUT.264", "--layer D", "--list", "--fps N",
                               "-q, --quiet", "--version", "-h, --help"})
    EXPECT_NE(kR.strOut.find(kpOption), std::string::npos) << kpOption;
  for (const char* kpDefault : {"[default: the highest layer that can be extracted]", "[default: off]",
                                "[default: the stream's VUI"})
    EXPECT_NE(kR.strOut.find(kpDefault), std::string::npos) << kpDefault;
  EXPECT_NE(kR.strOut.find("  zorvan-extract -i layers.264 --list\n"), std::string::npos);
  EXPECT_NE(kR.strOut.find("  zorvan-extract -i layers.264 --layer 1 -o layer1.264"), std::string::npos);
  EXPECT_EQ(RunExtract(dir, "--help").strOut, kR.strOut);
  const Result kV = RunExtract(dir, "--version");
  EXPECT_EQ(kV.iExit, 0);
  EXPECT_EQ(kV.strOut.find("zorvan-extract "), 0u) << kV.strOut;
}

// The I_PCM samples are the pictures any decoder must show: the extracted layer decodes to them.
TEST(ZorvanExtractCli, ScalableLayerOfPcmPicturesKeepsItsSamples) {
  QuelTest::TempDir dir;
  const std::vector<uint8_t> kSvc = PcmScalableStream();
  ASSERT_FALSE(kSvc.empty());
  ASSERT_TRUE(QuelTest::WriteFile(dir.File("svc.264"), kSvc.data(), kSvc.size()));
  const Result kR = RunExtract(dir, "-i svc.264 --layer 1 -o up.264");
  ASSERT_EQ(kR.iExit, 0) << kR.strErr;
  EXPECT_NE(kR.strErr.find("zorvan-extract: layer 1, 48x32, 2 frames, "), std::string::npos) << kR.strErr;
  ASSERT_EQ(RunTool(dir, "zorvan-dec", "-q -i up.264 -o up.yuv").iExit, 0);
  std::vector<uint8_t> decoded;
  ASSERT_TRUE(QuelTest::ReadFile(dir.File("up.yuv"), &decoded));
  EXPECT_TRUE(decoded == PcmPictures(kUpperMbW, kUpperMbH, 21)) << "layer 1's samples changed";

  // The base layer, through standard input and output.
  const Result kBase = RunTool(dir, "zorvan-extract", "-q -i - --layer 0 -o - > base.264", dir.File("svc.264"));
  ASSERT_EQ(kBase.iExit, 0) << kBase.strErr;
  ASSERT_EQ(RunTool(dir, "zorvan-dec", "-q -i base.264 -o base.yuv").iExit, 0);
  ASSERT_TRUE(QuelTest::ReadFile(dir.File("base.yuv"), &decoded));
  EXPECT_TRUE(decoded == PcmPictures(kBaseMbW, kBaseMbH, 11)) << "the base layer's samples changed";

  const Result kList = RunExtract(dir, "-i svc.264 --list --fps 10");
  ASSERT_EQ(kList.iExit, 0) << kList.strErr;
  EXPECT_NE(kList.strOut.find("\n0      32x32            2         1 "), std::string::npos) << kList.strOut;
  EXPECT_NE(kList.strOut.find("\n1      48x32            2         1 "), std::string::npos) << kList.strOut;
  EXPECT_NE(kList.strOut.find("bit rates at 10 fps over 2 frames"), std::string::npos) << kList.strOut;
}

// A plain stream is its own only layer: taken out, it shows the same pictures.
TEST(ZorvanExtractCli, PlainStreamIsItsOwnOnlyLayer) {
  QuelTest::TempDir dir;
  const std::string kSample = ShellQuote(std::string(ZORVAN_SOURCE_DIR) + "/tests/data/sample.264");
  const Result kList = RunExtract(dir, "-i " + kSample + " --list");
  ASSERT_EQ(kList.iExit, 0) << kList.strErr;
  EXPECT_NE(kList.strOut.find("\n0      128x96          12         -"), std::string::npos) << kList.strOut;
  EXPECT_NE(kList.strOut.find("AVC stream, the only layer"), std::string::npos) << kList.strOut;
  ASSERT_EQ(RunExtract(dir, "-q -i " + kSample + " -o only.264").iExit, 0);
  const Result kOriginal = RunTool(dir, "zorvan-dec", "-q -i " + kSample + " -o -");
  const Result kExtracted = RunTool(dir, "zorvan-dec", "-q -i only.264 -o -");
  ASSERT_EQ(kOriginal.iExit, 0);
  ASSERT_EQ(kExtracted.iExit, 0);
  EXPECT_EQ(kOriginal.strOut.size(), 128u * 96 * 3 / 2 * 12);
  EXPECT_TRUE(kOriginal.strOut == kExtracted.strOut);
}

// Offset of the payload of the n-th unit of type iType (after its start code).
size_t UnitOffset(const std::vector<uint8_t>& kStream, int iType, int n) {
  for (size_t i = 0; i + 3 < kStream.size(); ++i) {
    if (kStream[i] == 0 && kStream[i + 1] == 0 && kStream[i + 2] == 1 && (kStream[i + 3] & 31) == iType && n-- == 0)
      return i + 3;
  }
  return kStream.size();
}

struct DamageCase {
  const char* name;
  std::vector<uint8_t> (*fnDamage)(std::vector<uint8_t>);
  const char* kpArgs;
  const char* kpStderr;
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class ZorvanExtractDamage : public ::testing::TestWithParam<DamageCase> {};

// A damaged input is refused with what is wrong and where, exit 1, and nothing written.
TEST_P(ZorvanExtractDamage, IsRefusedCleanly) {
  const DamageCase& c = GetParam();
  QuelTest::TempDir dir;
  const std::vector<uint8_t> kDamaged = c.fnDamage(PcmScalableStream());
  ASSERT_TRUE(QuelTest::WriteFile(dir.File("in.264"), kDamaged.data(), kDamaged.size()));
  const Result kR = RunExtract(dir, c.kpArgs);
  EXPECT_EQ(kR.iExit, 1) << kR.strErr;
  EXPECT_NE(kR.strErr.find(c.kpStderr), std::string::npos) << kR.strErr;
  EXPECT_TRUE(kR.strOut.empty()) << kR.strOut;
  EXPECT_EQ(FilesIn(dir.Path()), std::vector<std::string>{"in.264"}) << "nothing else is written";
}

const DamageCase kDamageCases[] = {
    {"truncated_in_scalable_slice_header",
     [](std::vector<uint8_t> s) {
       s.resize(UnitOffset(s, 20, 0) + 5);
       return s;
     },
     "-i in.264 --layer 1 -o out.264", "(type 20): a damaged slice header: the slice header is cut short"},
    {"garbled_scalable_slice_header",
     [](std::vector<uint8_t> s) {
       // After the four header bytes: escaped zeros, an Exp-Golomb code with no end.
       const size_t kAt = UnitOffset(s, 20, 1) + 4;
       const uint8_t kZeros[] = {0, 0, 3, 0, 0, 3, 0, 0, 3, 0, 0, 3, 0, 0, 3};
       std::copy(kZeros, kZeros + sizeof(kZeros), s.begin() + static_cast<long>(kAt));
       return s;
     },
     "-i in.264 --layer 1 -o out.264", "(type 20): a damaged slice header"},
    {"scalable_slice_type_out_of_range",
     [](std::vector<uint8_t> s) {
       // first_mb_in_slice 0 ("1"), then slice_type 12 ("0001101"): not a slice type.
       const size_t kAt = UnitOffset(s, 20, 0) + 4;
       s[kAt] = 0x8D;
       s[kAt + 1] = 0x60;  // pic_parameter_set_id 2
       return s;
     },
     "-i in.264 --list", "a damaged slice header: slice_type 12 is above 9"},
    {"scalable_header_cut_to_two_bytes",
     [](std::vector<uint8_t> s) {
       s.resize(UnitOffset(s, 20, 0) + 2);
       return s;
     },
     "-i in.264 --list", "(type 20): its header is damaged"},
    {"forbidden_bit_set",
     [](std::vector<uint8_t> s) {
       s[UnitOffset(s, 8, 1)] |= 0x80;
       return s;
     },
     "-i in.264 --layer 0 -o out.264", "its header is damaged"},
    {"garbled_subset_sps",
     [](std::vector<uint8_t> s) {
       const size_t kAt = UnitOffset(s, 15, 0) + 4;  // after profile, flags and level: the id
       const uint8_t kZeros[] = {0, 0, 3, 0, 0, 3, 0, 0, 3};
       std::copy(kZeros, kZeros + sizeof(kZeros), s.begin() + static_cast<long>(kAt));
       return s;
     },
     "-i in.264 --layer 0 -o out.264", "(type 15): a damaged subset sequence parameter set"},
    {"missing_layer_pps",
     [](std::vector<uint8_t> s) {
       // The second picture parameter set (layer 1's) becomes an unspecified unit type.
       s[UnitOffset(s, 8, 1)] = 0x60 | 24;
       return s;
     },
     "-i in.264 --layer 1 -o out.264", "refers to picture parameter set 2, which the stream has not given before it"},
    {"no_such_layer", [](std::vector<uint8_t> s) { return s; }, "-i in.264 --layer 3 -o out.264",
     "the input has no layer 3 (its layers: 0, 1)"},
    {"empty_input", [](std::vector<uint8_t>) { return std::vector<uint8_t>(); }, "-i in.264 --list",
     "the input 'in.264' is empty: there is nothing to extract"},
    {"no_slices",
     [](std::vector<uint8_t> s) {
       s.resize(UnitOffset(s, 14, 0) - 3);
       return s;
     },
     "-i in.264 --list", "the input holds no slice"},
    {"mp4_input",
     [](std::vector<uint8_t>) {
       const char kBox[] = "\0\0\0\x18" "ftypisom\0\0\0\0isommp42";
       return std::vector<uint8_t>(kBox, kBox + sizeof(kBox) - 1);
     },
     "-i in.264 --list", "is an MP4/MOV file, not an H.264 Annex B byte stream; convert it with: ffmpeg -i in.264"},
};

INSTANTIATE_TEST_SUITE_P(Tools, ZorvanExtractDamage, ::testing::ValuesIn(kDamageCases),
                         [](const ::testing::TestParamInfo<DamageCase>& i) { return std::string(i.param.name); });

// Slice data cut short cannot be told from the slice header: the layer is written as it is, and the
// tool neither crashes nor reads beyond the input.
TEST(ZorvanExtractCli, SliceDataCutShortIsCopiedAsItIs) {
  QuelTest::TempDir dir;
  std::vector<uint8_t> s = PcmScalableStream();
  s.resize(s.size() - 40);
  ASSERT_TRUE(QuelTest::WriteFile(dir.File("in.264"), s.data(), s.size()));
  const Result kR = RunExtract(dir, "-q -i in.264 --layer 1 -o out.264");
  EXPECT_EQ(kR.iExit, 0) << kR.strErr;
  std::vector<uint8_t> out;
  ASSERT_TRUE(QuelTest::ReadFile(dir.File("out.264"), &out));
  EXPECT_GT(out.size(), 0u);
}

}  // namespace
