// Zorvan. Licensed under the BSD 2-Clause licence.
// stream_params_oracle_test.cpp: profile, level, size, cropping and sample aspect ratio as ffprobe
// reports them; unsupported streams (field, MBAFF/PAFF, 10-bit, 4:2:2, 4:4:4) refused cleanly
#include <stdio.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../stream_harness.h"
#include "tests/support/test_support.h"

namespace {

using QuelTest::TempDir;

// Runs ffprobe on the first video stream and turns its "key=value" lines into a map. The command's
// result is not looked at here: a run that prints nothing gives an empty map, which MatchFfprobe
// asserts against before it reads keys with at(), since at() throws on a missing key.
std::map<std::string, std::string> Ffprobe(const std::string& kPath) {
  std::string sOut;
  QuelTest::RunCommand("ffprobe -v error -select_streams v:0 -show_entries "
                       "stream=profile,level,width,height,coded_width,coded_height,sample_aspect_ratio "
                       "-of default=noprint_wrappers=1 " +
                           QuelTest::ShellQuote(kPath),
                       &sOut);
  std::map<std::string, std::string> m;
  std::stringstream ss(sOut);
  std::string sLine;
  while (std::getline(ss, sLine)) {
    // Splits at the first '=' and skips lines without one, so "width=64" becomes m["width"] = "64"
    // and a later '=' would stay in the value.
    const size_t k = sLine.find('=');
    if (k != std::string::npos) m[sLine.substr(0, k)] = sLine.substr(k + 1);
  }
  return m;
}

// Maps ffprobe's profile name to the profile_idc stored in the SPS. Both Baseline names give 66
// because the constrained form differs only in a constraint flag. An unlisted name gives -1, which
// is no profile_idc, so the caller's comparison fails instead of passing by chance.
int ProfileIdcOfName(const std::string& kName) {
  if (kName == "Baseline" || kName == "Constrained Baseline") return 66;
  if (kName == "Main") return 77;
  if (kName == "Extended") return 88;
  if (kName == "High") return 100;
  return -1;
}

struct ParamCase {
  const char* kpName;
  int iWidth;
  int iHeight;
  const char* kpOptions;
};

// The last three rows make cropping necessary. 50x38 is no multiple of 16, so it is coded as 4x3
// macroblocks (64x48) and cropped back. The --crop-rect values are left, top, right, bottom, so
// 96x64 shows 86x54.
const ParamCase kParamCases[] = {
    {"baseline_level_13", 64, 48, "--profile baseline --level 1.3"},
    {"main_level_21", 64, 48, "--profile main --level 2.1"},
    {"high_level_30", 80, 64, "--profile high --level 3"},
    {"sar_16_11", 64, 48, "--sar 16:11"},
    {"sar_40_33", 64, 48, "--sar 40:33"},
    {"sar_custom", 64, 48, "--sar 7:5"},
    {"crop_rect", 96, 64, "--crop-rect 4,2,6,8"},
    {"odd_size", 50, 38, "--bframes 1"},
    {"odd_size_2", 66, 18, "--profile baseline"},
};

// Test output names the case, not the bytes of the record.
void PrintTo(const ParamCase& kCase, std::ostream* pOs) {
  *pOs << kCase.kpName;
}

class StreamParams : public ::testing::TestWithParam<ParamCase> {};

// The active SPS of the decoder and the parse-only output size agree with ffprobe.
TEST_P(StreamParams, MatchFfprobe) {
  const ParamCase& c = GetParam();
  ZORVAN_REQUIRE_TOOL("x264");
  ZORVAN_REQUIRE_TOOL("ffprobe");
  TempDir sDir;
  ASSERT_TRUE(QuelTest::WriteSyntheticY4m(sDir.File("in.y4m"), c.iWidth, c.iHeight, 3, QuelTest::Content::kNoise));
  ASSERT_TRUE(QuelTest::X264Encode(sDir.File("in.y4m"), sDir.File("s.264"), c.kpOptions));
  std::vector<uint8_t> vStream;
  ASSERT_TRUE(QuelTest::ReadFile(sDir.File("s.264"), &vStream));
  const auto kProbe = Ffprobe(sDir.File("s.264"));
  ASSERT_FALSE(kProbe.empty());

  QuelTest::StreamContext sCtx(true);
  ASSERT_TRUE(sCtx.Opened());
  int iFrames = 0;
  EXPECT_EQ(0, sCtx.DecodeStream(vStream, &iFrames));
  const QuelDec::TagSps* kpSps = sCtx.Ctx()->pSps;
  ASSERT_NE(nullptr, kpSps);
  EXPECT_EQ(ProfileIdcOfName(kProbe.at("profile")), kpSps->uiProfileIdc);
  EXPECT_EQ(std::stoi(kProbe.at("level")), kpSps->uiLevelIdc);
  // The SPS counts size in 16-sample macroblocks, and in 4:2:0 frame coding one crop unit is two
  // luma samples in both directions. For 50x38 the crop offsets must add up to 7 and 5: 64 - 14 =
  // 50 and 48 - 10 = 38.
  const int iVisW = 16 * kpSps->iMbWidth - 2 * (kpSps->uiFrameCropLeftOffset + kpSps->uiFrameCropRightOffset);
  const int iVisH = 16 * kpSps->iMbHeight - 2 * (kpSps->uiFrameCropTopOffset + kpSps->uiFrameCropBottomOffset);
  EXPECT_EQ(std::stoi(kProbe.at("width")), iVisW);
  EXPECT_EQ(std::stoi(kProbe.at("height")), iVisH);
  // The parser must report the cropped size, not the coded one; the two differ only in the cases
  // that crop.
  EXPECT_EQ(iVisW, sCtx.Ctx()->pParserBsInfo->iSpsWidth);
  EXPECT_EQ(iVisH, sCtx.Ctx()->pParserBsInfo->iSpsHeight);
  // An absent entry, "N/A" and "0:1" all mean that the stream gives no ratio; count() comes first
  // because at() throws on a missing key.
  const std::string kSar = kProbe.count("sample_aspect_ratio") ? kProbe.at("sample_aspect_ratio") : "";
  if (kSar.empty() || kSar == "N/A" || kSar == "0:1") {
    EXPECT_EQ(0u, kpSps->sVui.uiSarWidth);
  } else {
    // ffprobe reduces the ratio; compare cross products.
    const size_t k = kSar.find(':');
    const unsigned uiW = std::stoul(kSar.substr(0, k)), uiH = std::stoul(kSar.substr(k + 1));
    EXPECT_TRUE(kpSps->sVui.bAspectRatioInfoPresentFlag);
    // For example, 16:11 matches a stored 32:22, since 16 * 22 = 11 * 32 = 352. The casts widen
    // the factors before multiplying, so large terms cannot overflow 32 bits.
    EXPECT_EQ(static_cast<uint64_t>(uiW) * kpSps->sVui.uiSarHeight, static_cast<uint64_t>(uiH) * kpSps->sVui.uiSarWidth)
        << kSar << " vs " << kpSps->sVui.uiSarWidth << ":" << kpSps->sVui.uiSarHeight;
  }
  // Closing comes last, after the final read through kpSps and the context.
  EXPECT_EQ(0u, sCtx.Close());
}

// kpName becomes the test name's suffix, so it must be unique and use only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(X264, StreamParams, ::testing::ValuesIn(kParamCases),
                         [](const ::testing::TestParamInfo<ParamCase>& i) { return std::string(i.param.kpName); });

// Conformance streams of every in-scope kind: size and profile as ffprobe reports them.
TEST(StreamParamsConformance, MatchFfprobe) {
  ZORVAN_REQUIRE_SHARED();
  ZORVAN_REQUIRE_TOOL("ffprobe");
  const char* kFiles[] = {"FRExt/HCAFR1_HHI.264", "FRExt/test8b43.264", "extra/bigbuckbunny_720p_x264.264",
                          "extra/carphone_pristine_x264.264", "FRExt/FRExt1_Panasonic.avc"};
  for (const char* kpFile : kFiles) {
    SCOPED_TRACE(kpFile);
    const std::string kPath = QuelTest::SharedDir() + "/conformance/" + kpFile;
    std::vector<uint8_t> vStream;
    ASSERT_TRUE(QuelTest::ReadFile(kPath, &vStream));
    // The first 64 KiB hold the parameter sets and the first pictures.
    if (vStream.size() > 65536) vStream.resize(65536);
    const auto kProbe = Ffprobe(kPath);
    QuelTest::StreamContext sCtx(true);
    // The returned states are left unchecked because the cut may fall inside a NAL unit; the
    // checks below need only the SPS.
    sCtx.DecodeStream(vStream, nullptr);
    const QuelDec::TagSps* kpSps = sCtx.Ctx()->pSps;
    ASSERT_NE(nullptr, kpSps);
    EXPECT_EQ(ProfileIdcOfName(kProbe.at("profile")), kpSps->uiProfileIdc);
    EXPECT_EQ(std::stoi(kProbe.at("level")), kpSps->uiLevelIdc);
    // The casts keep the arithmetic signed, matching the int from std::stoi.
    EXPECT_EQ(std::stoi(kProbe.at("width")),
              16 * static_cast<int>(kpSps->iMbWidth) -
                  2 * static_cast<int>(kpSps->uiFrameCropLeftOffset + kpSps->uiFrameCropRightOffset));
    EXPECT_EQ(std::stoi(kProbe.at("height")),
              16 * static_cast<int>(kpSps->iMbHeight) -
                  2 * static_cast<int>(kpSps->uiFrameCropTopOffset + kpSps->uiFrameCropBottomOffset));
    EXPECT_EQ(0u, sCtx.Close());
  }
}

// ---- unsupported streams ----

struct RefusalResult {
  int iStates;
  int iFrames;
  unsigned uiLeft;
  // True when at least one of the expected texts was found in the log.
  bool bReason;
};

// Decodes a stream that should be refused and gathers the evidence. kReasons are alternatives, so
// one match is enough. The log is searched before Close(), and r starts zeroed because bReason is
// read by the first OR.
RefusalResult DecodeRefused(const std::vector<uint8_t>& kStream, const std::vector<std::string>& kReasons) {
  RefusalResult r = {};
  QuelTest::StreamContext sCtx(false);
  r.iStates = sCtx.DecodeStream(kStream, &r.iFrames);
  for (const auto& kText : kReasons) r.bReason = r.bReason || sCtx.LogHas(kText);
  r.uiLeft = sCtx.Close();
  return r;
}

// Field, MBAFF and PAFF conformance streams: the SPS is refused (frame_mbs_only_flag 0), every
// later unit reports missing parameter sets, nothing is output, no byte leaks.
TEST(StreamRefusal, InterlacedConformanceStreams) {
  ZORVAN_REQUIRE_SHARED();
  std::ifstream f(QuelTest::SharedDir() + "/conformance/MANIFEST.tsv");
  std::string sLine;
  // Discards the first line of the manifest, so its columns are not taken for a stream.
  std::getline(f, sLine);
  int iChecked = 0;
  while (std::getline(f, sLine)) {
    std::vector<std::string> v;
    std::stringstream ss(sLine);
    std::string s;
    while (std::getline(ss, s, '\t')) v.push_back(s);
    // Keeps rows of at least 12 columns whose last-checked column starts with "no:"; rfind with
    // position 0 matches only at the start of the text.
    if (v.size() < 12 || v[11].rfind("no:", 0) != 0) continue;
    const bool bInterlaced = v[11].find("field") != std::string::npos || v[11].find("MBAFF") != std::string::npos ||
                             v[11].find("PAFF") != std::string::npos;
    const bool bHighBitDepth = v[11].find("high bit depth") != std::string::npos;
    if (!bInterlaced && !bHighBitDepth) continue;
    SCOPED_TRACE(v[1]);
    std::vector<uint8_t> vStream;
    ASSERT_TRUE(QuelTest::ReadFile(QuelTest::SharedDir() + "/conformance/" + v[1], &vStream));
    if (vStream.size() > 200000) vStream.resize(200000);
    // High bit depth decides first: a row that names both it and interlacing must be refused for
    // its profile. For the others either of the two texts will do.
    const RefusalResult r =
        DecodeRefused(vStream, bHighBitDepth ? std::vector<std::string>{"profile_idc 110 is not supported"}
                                             : std::vector<std::string>{"frame_mbs_only_flag (0) not supported",
                                                                        "field and MBAFF/PAFF coding is not supported"});
    EXPECT_TRUE(r.iStates & DS_NO_PARAM_SETS) << std::hex << r.iStates;
    // Running out of memory could also yield no frames, so it is ruled out separately.
    EXPECT_EQ(0, r.iStates & DS_OUT_OF_MEMORY);
    EXPECT_EQ(0, r.iFrames);
    EXPECT_TRUE(r.bReason);
    EXPECT_EQ(0u, r.uiLeft);
    iChecked++;
  }
  // Guards against an empty pass: with an unreadable manifest or reworded notes the loop would
  // check nothing and still succeed.
  EXPECT_GE(iChecked, 20);
}

// 4:2:2 and 4:4:4 streams made by x264: the profile is refused with a log line that says so, and
// nothing is decoded.
TEST(StreamRefusal, ChromaFormatsOtherThan420) {
  ZORVAN_REQUIRE_TOOL("x264");
  TempDir sDir;
  ASSERT_TRUE(QuelTest::WriteSyntheticY4m(sDir.File("in.y4m"), 64, 48, 3, QuelTest::Content::kMovingBoxes));
  const char* kCsp[] = {"i422", "i444"};
  for (const char* kp : kCsp) {
    SCOPED_TRACE(kp);
    const std::string kOut = sDir.File(std::string(kp) + ".264");
    ASSERT_TRUE(QuelTest::X264Encode(sDir.File("in.y4m"), kOut, std::string("--output-csp ") + kp));
    std::vector<uint8_t> vStream;
    ASSERT_TRUE(QuelTest::ReadFile(kOut, &vStream));
    // Makes sure there is a stream to refuse; an almost empty file would output no frames either.
    ASSERT_GT(vStream.size(), 16u);
    const RefusalResult r = DecodeRefused(vStream, {"is not supported (8-bit 4:2:0 profiles"});
    EXPECT_TRUE(r.iStates & DS_NO_PARAM_SETS) << std::hex << r.iStates;
    EXPECT_EQ(0, r.iFrames);
    EXPECT_TRUE(r.bReason);
    EXPECT_EQ(0u, r.uiLeft);
    // Parse-only mode refuses them the same way and re-emits nothing.
    std::vector<uint8_t> vOut;
    int iStates = 0;
    // The call itself must succeed on a refused stream; the refusal shows in the empty output and
    // the state bits.
    ASSERT_TRUE(QuelTest::ParseOnlyReEmit(vStream, &vOut, &iStates));
    EXPECT_TRUE(vOut.empty());
    EXPECT_TRUE(iStates & DS_NO_PARAM_SETS);
  }
}

}  // namespace
