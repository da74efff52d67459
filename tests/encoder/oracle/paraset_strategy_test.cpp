// Zorvan. Licensed under the BSD 2-Clause licence.
// paraset_strategy_test.cpp: each parameter-set id strategy over many IDR pictures and two resolution changes,
// through the public encoder: the ids ffmpeg's header tracer reads, every slice's PPS and SPS matching the picture,
// and the whole stream decoded by ffmpeg without error
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/encoder/oracle/trace_headers.h"
#include "tests/support/test_support.h"
#include "zorvan/zorvan_encoder.h"

namespace {

using QuelTest::TracedUnit;

struct EncoderDeleter {
  void operator()(ISVCEncoder* p) const {
    if (p) {
      p->Uninitialize();
      QuelDestroySVCEncoder(p);
    }
  }
};

// A picture with a gradient and a moving block, so that the pictures differ.
std::vector<uint8_t> Picture(int w, int h, int f) {
  std::vector<uint8_t> v(static_cast<size_t>(w) * h * 3 / 2);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      v[static_cast<size_t>(y) * w + x] = static_cast<uint8_t>(((x + 3 * f) & 31) * 4 + (y & 63));
  for (size_t i = static_cast<size_t>(w) * h; i < v.size(); ++i) v[i] = static_cast<uint8_t>(128 + (i % 7));
  return v;
}

// One phase of the run: iFrames IDR pictures of the size.
struct Phase {
  int iWidth, iHeight, iFrames;
};

struct StrategyCase {
  const char* kpName;
  int eStrategy;
};
void PrintTo(const StrategyCase& c, std::ostream* os) {
  *os << c.kpName;
}

class ParasetStrategy : public ::testing::TestWithParam<StrategyCase> {};

// What each access unit of the traced stream carried.
struct AccessUnit {
  std::map<long long, long long> mSpsWidth;  // seq_parameter_set_id -> pic_width_in_mbs_minus1
  std::map<long long, long long> mPpsSps;    // pic_parameter_set_id -> seq_parameter_set_id
  std::vector<long long> vSlicePps;          // pic_parameter_set_id of each slice
  std::vector<long long> vIdrPicId;
};

// Encodes the phases with the strategy (every picture an IDR), traces the stream and groups its units
// into access units; checks that every slice's PPS is in its access unit and names an SPS of the
// picture's size there, and that consecutive IDRs differ in idr_pic_id. The stream is kept at kPath.
void EncodeAndTrace(int eStrategy, const std::vector<Phase>& kPhases, const std::string& kPath,
                    std::vector<AccessUnit>* pAus) {
  ISVCEncoder* pRaw = nullptr;
  ASSERT_EQ(0, QuelCreateSVCEncoder(&pRaw));
  std::unique_ptr<ISVCEncoder, EncoderDeleter> enc(pRaw);
  int iLevel = LOG_LEVEL_ERROR;
  enc->SetOption(ENCODER_OPTION_LOG_LEVEL, &iLevel);
  std::vector<uint8_t> vStream;
  std::vector<int> vWidthMbs;  // per picture
  int iFrame = 0;
  for (size_t p = 0; p < kPhases.size(); ++p) {
    const Phase& ph = kPhases[p];
    SEncParamExt s;
    ASSERT_EQ(0, enc->GetDefaultParams(&s));
    s.iPicWidth = ph.iWidth;
    s.iPicHeight = ph.iHeight;
    s.fMaxFrameRate = 25;
    s.iRCMode = RC_DISABLED_MODE;
    s.iTargetBitrate = 500000;
    s.uiIntraPeriod = 1;
    s.eSpsPpsIdStrategy = eStrategy;
    s.sSpatialLayers[0].iVideoWidth = ph.iWidth;
    s.sSpatialLayers[0].iVideoHeight = ph.iHeight;
    s.sSpatialLayers[0].fFrameRate = 25;
    s.sSpatialLayers[0].iSpatialBitrate = 500000;
    s.sSpatialLayers[0].iDLayerQp = 36;
    if (p == 0)
      ASSERT_EQ(0, enc->InitializeExt(&s));
    else
      ASSERT_EQ(0, enc->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &s));
    for (int f = 0; f < ph.iFrames; ++f, ++iFrame) {
      std::vector<uint8_t> vPic = Picture(ph.iWidth, ph.iHeight, iFrame);
      SSourcePicture sPic;
      memset(&sPic, 0, sizeof(sPic));
      sPic.iColorFormat = videoFormatPlanarI420;
      sPic.iPicWidth = ph.iWidth;
      sPic.iPicHeight = ph.iHeight;
      sPic.iStride[0] = ph.iWidth;
      sPic.iStride[1] = sPic.iStride[2] = ph.iWidth / 2;
      sPic.pData[0] = vPic.data();
      sPic.pData[1] = vPic.data() + ph.iWidth * ph.iHeight;
      sPic.pData[2] = sPic.pData[1] + ph.iWidth * ph.iHeight / 4;
      sPic.uiTimeStamp = iFrame * 40;
      SFrameBSInfo sInfo;
      memset(&sInfo, 0, sizeof(sInfo));
      enc->ForceIntraFrame(true);
      ASSERT_EQ(0, enc->EncodeFrame(&sPic, &sInfo)) << "picture " << iFrame;
      ASSERT_EQ(videoFrameTypeIDR, sInfo.eFrameType) << "picture " << iFrame;
      for (int l = 0; l < sInfo.iLayerNum; ++l) {
        const SLayerBSInfo& kL = sInfo.sLayerBsInfo[l];
        size_t n = 0;
        for (int k = 0; k < kL.iNalCount; ++k) n += static_cast<size_t>(kL.pNalLengths[k]);
        vStream.insert(vStream.end(), kL.pBsBuf, kL.pBsBuf + n);
      }
      vWidthMbs.push_back(ph.iWidth / 16);
    }
  }

  ASSERT_TRUE(QuelTest::WriteFile(kPath, vStream.data(), vStream.size()));
  std::vector<TracedUnit> vUnits;
  std::string sLog;
  ASSERT_TRUE(QuelTest::TraceHeaders(kPath, &vUnits, &sLog)) << sLog;
  EXPECT_FALSE(QuelTest::TracerComplained(sLog)) << sLog;

  // Group the units into access units: each starts with its SPS.
  std::vector<AccessUnit>& vAus = *pAus;
  for (const TracedUnit& u : vUnits) {
    if (u.sTitle == "Sequence Parameter Set") {
      if (vAus.empty() || !vAus.back().vSlicePps.empty()) vAus.emplace_back();
      vAus.back().mSpsWidth[u.Get("seq_parameter_set_id")] = u.Get("pic_width_in_mbs_minus1");
    } else if (u.sTitle == "Picture Parameter Set") {
      ASSERT_FALSE(vAus.empty());
      vAus.back().mPpsSps[u.Get("pic_parameter_set_id")] = u.Get("seq_parameter_set_id");
    } else if (u.sTitle == "Slice Header") {
      ASSERT_FALSE(vAus.empty());
      vAus.back().vSlicePps.push_back(u.Get("pic_parameter_set_id"));
      vAus.back().vIdrPicId.push_back(u.Get("idr_pic_id"));
    }
  }
  ASSERT_EQ(vWidthMbs.size(), vAus.size());
  long long iLastIdr = -1;
  for (size_t a = 0; a < vAus.size(); ++a) {
    const AccessUnit& au = vAus[a];
    ASSERT_FALSE(au.vSlicePps.empty()) << "access unit " << a;
    for (long long iPps : au.vSlicePps) {
      // The slice's PPS is in its access unit and refers to an SPS of the picture's size there.
      ASSERT_TRUE(au.mPpsSps.count(iPps)) << "access unit " << a << " slice PPS " << iPps;
      const long long iSps = au.mPpsSps.at(iPps);
      ASSERT_TRUE(au.mSpsWidth.count(iSps)) << "access unit " << a << " SPS " << iSps;
      EXPECT_EQ(vWidthMbs[a] - 1, au.mSpsWidth.at(iSps)) << "access unit " << a;
    }
    // Consecutive IDR pictures differ in idr_pic_id.
    EXPECT_NE(iLastIdr, au.vIdrPicId[0]) << "access unit " << a;
    iLastIdr = au.vIdrPicId[0];
  }
}

TEST_P(ParasetStrategy, EveryIdrCarriesTheSetsItsSlicesReferTo) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const StrategyCase& c = GetParam();
  // Three IDRs, a change to a smaller size for thirty IDRs (past the rounds where a copy of the
  // other size's PPS could be picked), and back for two.
  QuelTest::TempDir dir;
  const std::string kPath = dir.File("ids.264");
  std::vector<AccessUnit> vAus;
  EncodeAndTrace(c.eStrategy, {{320, 240, 3}, {160, 128, 30}, {320, 240, 2}}, kPath, &vAus);
  if (HasFatalFailure()) return;
  ASSERT_EQ(35u, vAus.size());

  // The ids each strategy hands out (H.264 allows SPS ids 0..31, PPS ids 0..255; the encoder
  // wraps at 32 and 57).
  auto SpsIds = [&](size_t a) {
    std::set<long long> s;
    for (auto& e : vAus[a].mSpsWidth) s.insert(e.first);
    return s;
  };
  switch (c.eStrategy) {
    case CONSTANT_ID:
      for (size_t a = 0; a < vAus.size(); ++a) {
        EXPECT_EQ(std::set<long long>({0}), SpsIds(a)) << a;
        EXPECT_EQ(0, vAus[a].vSlicePps[0]) << a;
      }
      break;
    case INCREASING_ID:
      // Every emission takes the next id, also across the rebuilds.
      for (size_t a = 0; a < vAus.size(); ++a) {
        EXPECT_EQ(std::set<long long>({static_cast<long long>(a % 32)}), SpsIds(a)) << a;
        EXPECT_EQ(static_cast<long long>(a % 57), vAus[a].vSlicePps[0]) << a;
      }
      break;
    case SPS_LIST_ID:
    case SPS_LIST_PPS_INCREASING_ID:
      // The first size keeps SPS 0; the second gets SPS 1 and both stay listed; going back reuses 0.
      for (size_t a = 0; a < 3; ++a) EXPECT_EQ(std::set<long long>({0}), SpsIds(a)) << a;
      for (size_t a = 3; a < vAus.size(); ++a) EXPECT_EQ(std::set<long long>({0, 1}), SpsIds(a)) << a;
      for (size_t a = 3; a < 33; ++a) EXPECT_EQ(1, vAus[a].mPpsSps.at(vAus[a].vSlicePps[0])) << a;
      for (size_t a = 33; a < vAus.size(); ++a) EXPECT_EQ(0, vAus[a].mPpsSps.at(vAus[a].vSlicePps[0])) << a;
      for (size_t a = 0; a < vAus.size(); ++a)
        EXPECT_EQ(c.eStrategy == SPS_LIST_ID ? 0 : static_cast<long long>(a % 57), vAus[a].vSlicePps[0]) << a;
      break;
    case SPS_PPS_LIST_ID:
      // All 57 PPS ids are sent at every IDR; successive IDRs refer to different copies.
      for (size_t a = 0; a < vAus.size(); ++a) EXPECT_EQ(57u, vAus[a].mPpsSps.size()) << a;
      for (size_t a = 1; a < 3; ++a) EXPECT_NE(vAus[a - 1].vSlicePps[0], vAus[a].vSlicePps[0]) << a;
      break;
    default:
      break;
  }

  // ffmpeg decodes the whole stream, sizes changing, without a complaint.
  std::string sDecodeLog;
  const int iRc = QuelTest::RunCommand(
      "ffmpeg -nostdin -nostats -hide_banner -loglevel error -err_detect explode "
      "-xerror -i " +
          QuelTest::ShellQuote(kPath) + " -f null - 2>&1",
      &sDecodeLog);
  EXPECT_EQ(0, iRc) << sDecodeLog;
  EXPECT_TRUE(sDecodeLog.empty()) << sDecodeLog;
}

// SPS listing with more sizes than SPS ids: the 33rd size finds the list full, which starts again
// with that size as SPS 0; the stream stays consistent and decodable.
TEST(ParasetStrategyListing, SpsListStartsAgainAfter32Sizes) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  std::vector<Phase> vPhases;
  for (int k = 0; k < 34; ++k) vPhases.push_back(Phase{16 * (k + 1), 32, 1});
  QuelTest::TempDir dir;
  const std::string kPath = dir.File("list.264");
  std::vector<AccessUnit> vAus;
  EncodeAndTrace(SPS_LIST_ID, vPhases, kPath, &vAus);
  if (HasFatalFailure()) return;
  ASSERT_EQ(34u, vAus.size());
  for (size_t a = 0; a < 32; ++a) {
    EXPECT_EQ(a + 1, vAus[a].mSpsWidth.size()) << a;
    EXPECT_EQ(static_cast<long long>(a), vAus[a].mPpsSps.at(vAus[a].vSlicePps[0])) << a;
  }
  EXPECT_EQ(1u, vAus[32].mSpsWidth.size());
  EXPECT_EQ(0, vAus[32].mPpsSps.at(vAus[32].vSlicePps[0]));
  EXPECT_EQ(2u, vAus[33].mSpsWidth.size());
  EXPECT_EQ(1, vAus[33].mPpsSps.at(vAus[33].vSlicePps[0]));
  std::string sDecodeLog;
  EXPECT_EQ(0, QuelTest::RunCommand("ffmpeg -nostdin -nostats -hide_banner -loglevel error -err_detect explode "
                                    "-xerror -i " +
                                        QuelTest::ShellQuote(kPath) + " -f null - 2>&1",
                                    &sDecodeLog))
      << sDecodeLog;
}

const StrategyCase kStrategies[] = {
    {"constant", CONSTANT_ID},         {"increasing", INCREASING_ID},
    {"sps_list", SPS_LIST_ID},         {"sps_list_pps_increasing", SPS_LIST_PPS_INCREASING_ID},
    {"sps_pps_list", SPS_PPS_LIST_ID},
};
INSTANTIATE_TEST_SUITE_P(Ids, ParasetStrategy, ::testing::ValuesIn(kStrategies),
                         [](const ::testing::TestParamInfo<StrategyCase>& i) { return std::string(i.param.kpName); });

}  // namespace
