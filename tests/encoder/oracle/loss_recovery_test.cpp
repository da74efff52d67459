// Zorvan. Licensed under the BSD 2-Clause licence.
// loss_recovery_test.cpp: access units lost between a confirmed long-term reference and the receiver's recovery
// request: the stream without them decodes, in ffmpeg and our decoder, to the reconstruction from the recovery on;
// without long-term references the request gives an IDR
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/encoder/oracle/api_roundtrip.h"
#include "tests/encoder/oracle/trace_headers.h"

namespace {

struct RecoveryCase {
  const char* kpName;
  int iTemporalLayers;
  bool bLtr;
};

class LossRecovery : public ::testing::TestWithParam<RecoveryCase> {};

TEST_P(LossRecovery, PicturesAfterTheRequestDecodeToTheReconstruction) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const RecoveryCase& c = GetParam();
  const int kiW = 64, kiH = 48;
  const size_t kuiFrameBytes = kiW * kiH * 3 / 2;
  QuelTest::ApiRoundTrip rt;
  TagEncParamExt p = rt.Params(kiW, kiH, 30);
  p.bEnableSceneChangeDetect = false;  // the small synthetic pictures change wholly from one to the next
  p.iTemporalLayerNum = c.iTemporalLayers;
  p.uiIntraPeriod = 0;
  p.bEnableLongTermReference = c.bLtr;
  p.iLTRRefNum = c.bLtr ? 2 : 0;
  p.iLtrMarkPeriod = 1;
  ASSERT_EQ(rt.Encoder()->InitializeExt(&p), 0);
  QuelEnc::TagQuelEncCtx* pCtx = rt.Ctx();
  const int kiGop = 1 << (c.iTemporalLayers - 1);

  // Code until a long-term marking has been made, report it received, and code one more temporal-id-0 picture,
  // which takes the report.
  int f = 0, iMarkedFrameNum = -1, iConfirmedAt = -1;
  SFrameBSInfo out;
  for (; f < 64 && iConfirmedAt < 0; ++f) {
    ASSERT_EQ(rt.Encode(f, &out), 0) << f;
    const auto& kMarking = pCtx->pCurDqLayer->ppSliceInLayer[0]->sSliceHeaderExt.sSliceHeader.sRefMarking;
    if (iMarkedFrameNum < 0 && out.eFrameType == videoFrameTypeInter && kMarking.bAdaptiveRefPicMarkingModeFlag) {
      iMarkedFrameNum = pCtx->pSvcParam->sDLayers[0].iFrameNum;
      SLTRMarkingFeedback fb = {4, pCtx->pSvcParam->sDLayers[0].uiIdrPicId, iMarkedFrameNum, 0};
      ASSERT_EQ(rt.Encoder()->SetOption(ENCODER_OPTION_LTR_MARK_CONFIRM, &fb), 0);
    } else if (iMarkedFrameNum >= 0 && f % kiGop == 0) {
      iConfirmedAt = f;
    }
    if (!c.bLtr && f == 2 * kiGop) iConfirmedAt = f;
  }
  ASSERT_GE(iConfirmedAt, 0) << "no long-term marking was made";
  const int kiLastCorrectFrameNum = pCtx->pSvcParam->sDLayers[0].iFrameNum;

  // The next pictures are lost, up to the next temporal-id-0 picture, before which the request arrives.
  const int kiFirstLost = f;
  for (; f % kiGop != 0 || f == kiFirstLost; ++f) ASSERT_EQ(rt.Encode(f, &out), 0) << f;
  const int kiRecovery = f;
  ASSERT_LT(kiFirstLost, kiRecovery);
  SLTRRecoverRequest r = {1, pCtx->pSvcParam->sDLayers[0].uiIdrPicId, kiLastCorrectFrameNum,
                          pCtx->pSvcParam->sDLayers[0].iFrameNum, 0};
  ASSERT_EQ(rt.Encoder()->SetOption(ENCODER_OPTION_LTR_RECOVERY, &r), 0);
  const int kiEnd = kiRecovery + 2 * kiGop + 1;
  for (; f < kiEnd; ++f) {
    ASSERT_EQ(rt.Encode(f, &out), 0) << f;
    if (f == kiRecovery) {
      if (c.bLtr) {
        EXPECT_EQ(out.eFrameType, videoFrameTypeInter);
        ASSERT_EQ(pCtx->iNumRef0, 1);
        EXPECT_TRUE(pCtx->pRefList0[0]->bIsLongRef) << "predicted from the confirmed long-term picture only";
        EXPECT_EQ(pCtx->pRefList0[0]->iFrameNum, iMarkedFrameNum);
      } else {
        EXPECT_EQ(out.eFrameType, videoFrameTypeIDR) << "without long-term references the request gives an IDR";
      }
    }
  }

  const std::vector<uint8_t>& kStream = rt.Stream();
  const std::vector<size_t>& kEnds = rt.AccessUnitEnds();
  std::vector<uint8_t> kept(kStream.begin(), kStream.begin() + kEnds[kiFirstLost - 1]);
  kept.insert(kept.end(), kStream.begin() + kEnds[kiRecovery - 1], kStream.end());
  const int kiTail = kiEnd - kiRecovery;
  const std::vector<uint8_t> kWant(rt.Recon().end() - kiTail * kuiFrameBytes, rt.Recon().end());

  QuelTest::TempDir dir;
  const std::string kPath = dir.File("lossy.264");
  ASSERT_TRUE(QuelTest::WriteFile(kPath, kept.data(), kept.size()));
  std::string sOut;
  ASSERT_EQ(QuelTest::RunCommand("ffmpeg -nostdin -v error -i " + QuelTest::ShellQuote(kPath) +
                                     " -f rawvideo -pix_fmt yuv420p -y " + QuelTest::ShellQuote(dir.File("f.yuv")) +
                                     " 2>&1",
                                 &sOut),
            0)
      << sOut;
  std::vector<uint8_t> ff;
  ASSERT_TRUE(QuelTest::ReadFile(dir.File("f.yuv"), &ff));
  ASSERT_GE(ff.size(), kWant.size());
  EXPECT_TRUE(std::vector<uint8_t>(ff.end() - kWant.size(), ff.end()) == kWant)
      << "ffmpeg: the pictures from the recovery on differ from the reconstruction";
  std::vector<QuelTest::DecodedFrame> frames;
  int iErrors = 0;
  ASSERT_TRUE(QuelTest::DecodeWithZorvan(kPath, &frames, &iErrors));
  ASSERT_GE(frames.size(), static_cast<size_t>(kiTail));
  std::vector<uint8_t> ours;
  for (size_t i = frames.size() - kiTail; i < frames.size(); ++i)
    ours.insert(ours.end(), frames[i].sData.begin(), frames[i].sData.end());
  EXPECT_TRUE(ours == kWant) << "our decoder: the pictures from the recovery on differ from the reconstruction";
  // The whole stream, nothing dropped, is also exact.
  rt.ExpectStreamDecodesToRecon();
}

const RecoveryCase kRecoveryCases[] = {
    {"ltr_one_layer", 1, true},
    {"ltr_three_layers", 3, true},
    {"no_ltr_idr", 1, false},
    {"no_ltr_two_layers_idr", 2, false},
};

INSTANTIATE_TEST_SUITE_P(Encoder, LossRecovery, ::testing::ValuesIn(kRecoveryCases),
                         [](const ::testing::TestParamInfo<RecoveryCase>& i) { return i.param.kpName; });

// A receiver that reports every long-term marking back (received, or every other one lost): the markings that
// follow name an earlier picture (memory_management_control_operation 3) or, after a loss, start again; the whole
// stream decodes in ffmpeg and our decoder to the reconstruction.
struct FeedbackCase {
  const char* kpName;
  int iTemporalLayers;
  bool bLoseEveryOther;
};

class MarkingFeedback : public ::testing::TestWithParam<FeedbackCase> {};

TEST_P(MarkingFeedback, ReportedMarkingsKeepTheStreamDecodable) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const FeedbackCase& c = GetParam();
  QuelTest::ApiRoundTrip rt;
  TagEncParamExt p = rt.Params(64, 48, 30);
  p.bEnableSceneChangeDetect = false;  // the small synthetic pictures change wholly from one to the next
  p.iTemporalLayerNum = c.iTemporalLayers;
  p.uiIntraPeriod = 0;
  p.bEnableLongTermReference = true;
  p.iLTRRefNum = 2;
  p.iLtrMarkPeriod = 1;
  ASSERT_EQ(rt.Encoder()->InitializeExt(&p), 0);
  QuelEnc::TagQuelEncCtx* pCtx = rt.Ctx();
  const int kiFrames = 12 * (1 << (c.iTemporalLayers - 1)) + 1;
  int iReports = 0;
  for (int f = 0; f < kiFrames; ++f) {
    SFrameBSInfo out;
    ASSERT_EQ(rt.Encode(f, &out), 0) << f;
    const auto& kMarking = pCtx->pCurDqLayer->ppSliceInLayer[0]->sSliceHeaderExt.sSliceHeader.sRefMarking;
    if (out.eFrameType != videoFrameTypeInter || !kMarking.bAdaptiveRefPicMarkingModeFlag) continue;
    const unsigned kuiType = c.bLoseEveryOther && iReports % 2 == 1 ? 5 : 4;
    SLTRMarkingFeedback fb = {kuiType, pCtx->pSvcParam->sDLayers[0].uiIdrPicId,
                              pCtx->pSvcParam->sDLayers[0].iFrameNum, 0};
    // A delayed marking names the picture one temporal-id-0 step back.
    if (kMarking.SMmcoRef[0].iMmcoType == 3) fb.iLTRFrameNum -= kMarking.SMmcoRef[0].iDiffOfPicNum;
    ASSERT_EQ(rt.Encoder()->SetOption(ENCODER_OPTION_LTR_MARK_CONFIRM, &fb), 0);
    ++iReports;
  }
  EXPECT_GE(iReports, 3) << "markings go on while the receiver reports them";
  rt.ExpectStreamDecodesToRecon();

  QuelTest::TempDir dir;
  ASSERT_TRUE(QuelTest::WriteFile(dir.File("s.264"), rt.Stream().data(), rt.Stream().size()));
  std::vector<QuelTest::TracedUnit> vUnits;
  std::string sLog;
  ASSERT_TRUE(QuelTest::TraceHeaders(dir.File("s.264"), &vUnits, &sLog)) << sLog;
  int iDelayed = 0;
  for (const auto& u : vUnits)
    for (const auto& fld : u.vFields) iDelayed += fld.first == "memory_management_control_operation" && fld.second == 3;
  EXPECT_GE(iDelayed, 1) << "a marking after a confirmed one names the earlier picture";
}

const FeedbackCase kFeedbackCases[] = {
    {"confirm_one_layer", 1, false},
    {"confirm_three_layers", 3, false},
    {"lose_every_other_two_layers", 2, true},
};

INSTANTIATE_TEST_SUITE_P(Encoder, MarkingFeedback, ::testing::ValuesIn(kFeedbackCases),
                         [](const ::testing::TestParamInfo<FeedbackCase>& i) { return i.param.kpName; });

}  // namespace
