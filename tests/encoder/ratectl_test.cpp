// Zorvan. Licensed under the BSD 2-Clause licence.
// ratectl_test.cpp: rate-control decisions on a built context with a fake complexity record, against numbers
// worked by hand: QStep conversion, cascaded QPs, IDR QP tables, GOM sizes, P-picture QP ranges and temporal
// steps, VGOP budgets, the time-stamp drain, skip warnings, buffer mode, slices at the picture QP, 64-bit budgets
// and a run-time switch from fixed QP to a rate-controlled mode
#include <math.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/quelCodecTrace.h"
#include "encoder/dq_layer.h"
#include "encoder/encoder_context.h"
#include "encoder/encoder_ext.h"
#include "encoder/function_table.h"
#include "encoder/quel_preprocess.h"
#include "encoder/ratectl.h"
#include "encoder/slice.h"

using namespace QuelEnc;

namespace {

std::vector<std::string>* g_pLines = nullptr;

void CollectLog(void* /*pTarget*/, int /*iLevel*/, const char* kpFormat, va_list vl) {
  char text[1024];
  vsnprintf(text, sizeof(text), kpFormat, vl);
  if (g_pLines) g_pLines->push_back(text);
}

struct RcSetup {
  int iWidth = 320;
  int iHeight = 180;
  int iRcMode = RC_BITRATE_MODE;
  int iBitrate = 300000;
  float fFps = 15.0f;
  int iTemporalLayers = 1;
  int iVary = 10;
  bool bLimitOvershoot = true;
  int iSliceMode = SM_SINGLE_SLICE;
  int iSliceNum = 1;
  int iQp = 26;
  int iMinQp = 0;
  int iMaxQp = 51;
};

// A context built through the encoder's own set-up, one spatial layer.
class RcContext {
 public:
  explicit RcContext(const RcSetup& s) {
    m_sTrace.SetTraceLevel(LOG_LEVEL_QUIET);
    TagEncParamExt e;
    TagQuelSvcCodingParam::FillDefault(e);
    e.iPicWidth = e.sSpatialLayers[0].iVideoWidth = s.iWidth;
    e.iPicHeight = e.sSpatialLayers[0].iVideoHeight = s.iHeight;
    e.iRCMode = s.iRcMode;
    e.iTargetBitrate = e.sSpatialLayers[0].iSpatialBitrate = s.iBitrate;
    e.fMaxFrameRate = e.sSpatialLayers[0].fFrameRate = s.fFps;
    e.iTemporalLayerNum = s.iTemporalLayers;
    e.bLimitRcOvershoot = s.bLimitOvershoot;
    e.iMinQp = s.iMinQp;
    e.iMaxQp = s.iMaxQp;
    e.sSpatialLayers[0].iDLayerQp = s.iQp;
    e.sSpatialLayers[0].sSliceArgument.uiSliceMode = s.iSliceMode;
    e.sSpatialLayers[0].sSliceArgument.uiSliceNum = s.iSliceNum;
    TagQuelSvcCodingParam p;
    EXPECT_EQ(p.ParamTranscode(e), 0);
    p.iBitsVaryPercentage = s.iVary;
    EXPECT_EQ(QuelInitEncoderExt(&m_pCtx, &p, &m_sTrace.sLogCtx, nullptr), 0);
    if (!m_pCtx) return;
    m_pCtx->uiDependencyId = 0;
    m_pCtx->pCurDqLayer = m_pCtx->ppDqLayerList[0];
    m_pCtx->sSpatialIndexMap[0].iDid = 0;
  }
  ~RcContext() {
    if (m_pCtx) QuelUninitEncoderExt(&m_pCtx);
  }
  TagQuelEncCtx* operator->() { return m_pCtx; }
  TagQuelEncCtx* Get() { return m_pCtx; }
  TagQuelSvcRc* Rc() { return &m_pCtx->pQuelSvcRc[0]; }
  // The picture initialisation of the installed mode for a picture of this type and temporal id.
  void InitPicture(EQuelSliceType eType, int iTid, int64_t iComplexity = 0, int64_t iTs = 0) {
    m_pCtx->eSliceType = eType;
    m_pCtx->uiTemporalId = static_cast<uint8_t>(iTid);
    m_pCtx->pVaa->sComplexityParam.iFrameComplexity = iComplexity;
    m_pCtx->pFuncList->pfnRcPictureInit(m_pCtx, iTs);
  }

 private:
  quelCodecTrace m_sTrace;
  TagQuelEncCtx* m_pCtx = nullptr;
};

TEST(RateControl, QStepTableIsOneHundredTimesTheH264Step) {
  for (int qp = 0; qp < 52; ++qp)
    EXPECT_EQ(g_kiQpToQstepTable[qp], static_cast<int>(lround(100.0 * pow(2.0, (qp - 4) / 6.0)))) << qp;
  EXPECT_EQ(g_kiQpToQstepTable[0], 63);
  EXPECT_EQ(g_kiQpToQstepTable[26], 1270);
  EXPECT_EQ(g_kiQpToQstepTable[51], 22807);
}

struct QStepCase {
  const char* kpName;
  int iQStep;
  int iQp;
};

class QStepToQp : public ::testing::TestWithParam<QStepCase> {};

TEST_P(QStepToQp, GivesTheHandComputedQp) { EXPECT_EQ(RcConvertQStep2Qp(GetParam().iQStep), GetParam().iQp); }

// 1270: ln(12.7) x 6 / ln 2 + 4.5 = 26.5005, truncated; 40: below the step of QP 0.
const QStepCase kQStepCases[] = {
    {"qstep63_qp0", 63, 0},         {"qstep100_qp4", 100, 4},        {"qstep1270_qp26", 1270, 26},
    {"qstep40_qp0", 40, 0},         {"qstep22807_qp51", 22807, 51}, {"qstep_huge_qp51", 2000000000, 51},
};

INSTANTIATE_TEST_SUITE_P(RateControl, QStepToQp, ::testing::ValuesIn(kQStepCases),
                         [](const ::testing::TestParamInfo<QStepCase>& i) { return std::string(i.param.kpName); });

// Four temporal layers (three stages) at QP 26: 26 - 3 - 2, 26 - 3 + 1, + 2, + 3.
TEST(RateControl, OffCascadesTheQpOverFourTemporalLayers) {
  RcSetup s;
  s.iRcMode = RC_DISABLED_MODE;
  s.iTemporalLayers = 4;
  RcContext ctx(s);
  ASSERT_NE(ctx.Get(), nullptr);
  const int kExpected[4] = {21, 24, 25, 26};
  for (int t = 0; t < 4; ++t) {
    ctx.InitPicture(P_SLICE, t);
    EXPECT_EQ(ctx->iPictureQp, kExpected[t]) << "temporal id " << t;
  }
  RcSetup one = s;
  one.iTemporalLayers = 1;
  RcContext single(one);
  ASSERT_NE(single.Get(), nullptr);
  single.InitPicture(P_SLICE, 0);
  EXPECT_EQ(single->iPictureQp, 26);
}

// 320 x 180 at 300 kbit/s and 15 fps: bpp 300000 / (15 x 57600) = 0.347, class 1, j = 3 (0.347 <= 0.4): QP 26,
// range [23, 35], picture range 26 +- 3. Without the overshoot limit the search starts at j = 1 and ends at 3.
TEST(RateControl, FirstIdrTakesTheQpOfItsRateAndSizeClass) {
  for (bool bLimit : {true, false}) {
    RcSetup s;
    s.bLimitOvershoot = bLimit;
    RcContext ctx(s);
    ASSERT_NE(ctx.Get(), nullptr);
    ctx.InitPicture(I_SLICE, 0);
    EXPECT_EQ(ctx->iPictureQp, 26) << bLimit;
    EXPECT_EQ(ctx.Rc()->iMinFrameQp, 23) << bLimit;
    EXPECT_EQ(ctx.Rc()->iMaxFrameQp, 29) << bLimit;
    // The first IDR's budget is four pictures: (300000 + 7.5) / 15 = 20000 bits each.
    EXPECT_EQ(ctx.Rc()->iTargetBits, 80000) << bLimit;
  }
}

TEST(RateControl, FirstIdrQpStaysInsideTheAskedRange) {
  RcSetup s;
  s.iMinQp = 30;
  s.iMaxQp = 33;
  RcContext ctx(s);
  ASSERT_NE(ctx.Get(), nullptr);
  ctx.InitPicture(I_SLICE, 0);
  EXPECT_EQ(ctx->iPictureQp, 30);
  EXPECT_GE(ctx.Rc()->iMinFrameQp, 30);
  EXPECT_LE(ctx.Rc()->iMaxFrameQp, 33);
}

struct GomCase {
  const char* kpName;
  int iWidth;
  int iVary;
  int iMbPerGom;
  int iDeltaUpper;
  int iDeltaLower;
};

class GomSize : public ::testing::TestWithParam<GomCase> {};

TEST_P(GomSize, RowsPerGomAndQpStepsFollowTheVariation) {
  const GomCase& c = GetParam();
  RcSetup s;
  s.iWidth = c.iWidth;
  s.iHeight = 192;
  s.iVary = c.iVary;
  s.iBitrate = 1000000;
  RcContext ctx(s);
  ASSERT_NE(ctx.Get(), nullptr);
  EXPECT_EQ(ctx.Rc()->iMbPerGom, c.iMbPerGom);
  EXPECT_EQ(ctx.Rc()->iDeltaQpUpper, c.iDeltaUpper);
  EXPECT_EQ(ctx.Rc()->iDeltaQpLower, c.iDeltaLower);
  EXPECT_EQ(ctx.Rc()->iGomCount, (ctx.Rc()->iMbCount + c.iMbPerGom - 1) / c.iMbPerGom);
}

// 640 wide (40 macroblocks): 2 rows at 10 %, 4 rows at 100 %; 320 wide (20): 1 row and 2 rows.
const GomCase kGomCases[] = {
    {"w640_vary10", 640, 10, 80, 5, 3},
    {"w640_vary100", 640, 100, 160, 3, 2},
    {"w320_vary10", 320, 10, 20, 5, 3},
    {"w320_vary100", 320, 100, 40, 3, 2},
};

INSTANTIATE_TEST_SUITE_P(RateControl, GomSize, ::testing::ValuesIn(kGomCases),
                         [](const ::testing::TestParamInfo<GomCase>& i) { return std::string(i.param.kpName); });

// Four temporal layers at 24000 bit/s and 30 fps: 800 bits per picture, a GOP of 8 is 6400 bits; temporal id 3
// gets (6400 x 175 x 55 + 100000) / 200000 = 308 to (6400 x 175 x 150 + 100000) / 200000 = 840 bits.
TEST(RateControl, VgopWeightsOfFourTemporalLayersShareTheGop) {
  RcSetup s;
  s.iTemporalLayers = 4;
  s.iBitrate = 24000;
  s.fFps = 30.0f;
  RcContext ctx(s);
  ASSERT_NE(ctx.Get(), nullptr);
  ctx.InitPicture(I_SLICE, 0);
  const TagRcTemporal* kpTl = ctx.Rc()->pTemporalOverRc;
  EXPECT_EQ(kpTl[0].iWeight + kpTl[1].iWeight + 2 * kpTl[2].iWeight + 4 * kpTl[3].iWeight, 2000);
  EXPECT_EQ(ctx.Rc()->iBitsPerFrame, 800);
  EXPECT_EQ(kpTl[3].iMinBits, 308);
  EXPECT_EQ(kpTl[3].iMaxBits, 840);
  const uint8_t kTids[8] = {0, 3, 2, 3, 1, 3, 2, 3};
  EXPECT_EQ(0, memcmp(ctx.Rc()->uiVGopTidList, kTids, 8));
}

// Three temporal layers (VGOP ids 0 2 1 2 0 2 1 2), last QP 30, steps 5 up and 3 down: a temporal-id-0 picture
// after a temporal-id-2 one has d = 0 - 2 - 1 = -3 (range [24, 32]); temporal id 1 after 0 has d = 1 + 1 = 2
// (range [29, 37]).
TEST(RateControl, PPictureRangeFollowsTheTemporalStep) {
  struct {
    int iTid;
    int iCodedInVGop;
    int iMin;
    int iMax;
  } const kCases[] = {{0, 4, 24, 32}, {1, 1, 29, 37}};
  for (const auto& c : kCases) {
    RcSetup s;
    s.iTemporalLayers = 3;
    RcContext ctx(s);
    ASSERT_NE(ctx.Get(), nullptr);
    ctx.InitPicture(I_SLICE, 0);
    TagQuelSvcRc* pRc = ctx.Rc();
    for (int t = 0; t < 3; ++t) {
      pRc->pTemporalOverRc[t].iPFrameCount = 1;
      pRc->pTemporalOverRc[t].iLinearCmplx = 30000000;
    }
    pRc->iLastQp = 30;
    pRc->iCodedInVGop = c.iCodedInVGop;
    pRc->iGopsInVGop = 1;
    ctx.InitPicture(P_SLICE, c.iTid, 1000);
    EXPECT_EQ(pRc->iMinFrameQp, c.iMin) << "temporal id " << c.iTid;
    EXPECT_EQ(pRc->iMaxFrameQp, c.iMax) << "temporal id " << c.iTid;
    EXPECT_GE(ctx->iPictureQp, c.iMin);
    EXPECT_LE(ctx->iPictureQp, c.iMax);
  }
}

// The model: QStep = learned x ratio / (100 x target). Learned 12 700 000 with the mean complexity equal to the
// picture's (ratio 100) and a budget of 10 000 bits gives QStep 1270, QP 26; twice the complexity is clamped to a
// ratio of 120: QStep 1524, QP truncate(ln(15.24) x 6 / ln 2 + 4.5) = 28.
TEST(RateControl, PPictureQpComesFromTheLearnedModelAndComplexity) {
  struct {
    int64_t iComplexity;
    int iQp;
  } const kCases[] = {{5000, 26}, {10000, 28}};
  for (const auto& c : kCases) {
    RcSetup s;
    RcContext ctx(s);
    ASSERT_NE(ctx.Get(), nullptr);
    ctx.InitPicture(I_SLICE, 0);
    TagQuelSvcRc* pRc = ctx.Rc();
    TagRcTemporal* pTl = &pRc->pTemporalOverRc[0];
    pTl->iPFrameCount = 3;
    pTl->iLinearCmplx = 12700000;
    pTl->iFrameCmplxMean = 5000;
    pTl->iMinBits = pTl->iMaxBits = 10000;
    pRc->iLastQp = 27;
    ctx.InitPicture(P_SLICE, 0, c.iComplexity);
    EXPECT_EQ(pRc->iTargetBits, 10000);
    EXPECT_EQ(ctx->iPictureQp, c.iQp) << c.iComplexity;
  }
}

// A gap of 5 s drains one picture interval: e = truncate(1000 / 15) = 66 ms, 300000 x 0.066 = 19800 bits.
TEST(RateControl, TimeStampGapDrainsOnlyOneInterval) {
  RcSetup s;
  s.iRcMode = RC_TIMESTAMP_MODE;
  RcContext ctx(s);
  ASSERT_NE(ctx.Get(), nullptr);
  TagQuelSvcRc* pRc = ctx.Rc();
  pRc->iLastTimeStamp = 1000;
  pRc->iBufferFullnessSkip = 60000;
  ASSERT_NE(ctx->pFuncList->pfnRcFrameDelayJudge, nullptr);
  ctx->pFuncList->pfnRcFrameDelayJudge(ctx.Get(), 6000, 0);
  EXPECT_EQ(pRc->iBufferFullnessSkip, 60000 - 19800);
  EXPECT_EQ(pRc->iLastTimeStamp, 6000 - 66);
}

TEST(RateControl, EveryThirdConsecutiveSkipIsWarned) {
  RcSetup s;
  RcContext ctx(s);
  ASSERT_NE(ctx.Get(), nullptr);
  std::vector<std::string> lines;
  g_pLines = &lines;
  const PQuelLogFunc kpSaved = ctx->sLogCtx.pLogFunc;
  ctx->sLogCtx.pLogFunc = CollectLog;
  for (int n = 1; n <= 6; ++n) {
    ctx.Rc()->iContinualSkipFrames = n;
    ctx->pFuncList->pfnRcSkippedFrameUpdate(ctx.Get(), 0);
  }
  ctx->sLogCtx.pLogFunc = kpSaved;
  g_pLines = nullptr;
  int iWarnings = 0;
  for (const auto& l : lines) {
    if (l.find("[Rc] iDid = 0,iContinualSkipFrames(3) is large") != std::string::npos ||
        l.find("[Rc] iDid = 0,iContinualSkipFrames(6) is large") != std::string::npos)
      ++iWarnings;
    EXPECT_EQ(l.find("iContinualSkipFrames(4)"), std::string::npos);
  }
  EXPECT_EQ(iWarnings, 2);
  EXPECT_EQ(ctx.Rc()->iSkipFrameNum, 6);
}

TEST(RateControl, BitrateWithSkipCheckNeverDropsACodedPicture) {
  // The mode is set at run time only.
  RcSetup s;
  RcContext ctx(s);
  ASSERT_NE(ctx.Get(), nullptr);
  ctx->pSvcParam->iRCMode = RC_BITRATE_SKIPCHECK_MODE;
  QuelRcInitFuncPointers(ctx.Get(), RC_BITRATE_SKIPCHECK_MODE);
  ASSERT_NE(ctx->pFuncList->pfnRcPostFrameSkipping, nullptr);
  ctx.Rc()->iBufferFullnessSkip = 1LL << 40;
  EXPECT_FALSE(ctx->pFuncList->pfnRcPostFrameSkipping(ctx.Get(), 0, 1000));
}

// Buffer mode with the host delivering: one step down per picture from the context's 26 until iMinQp 20, and a
// large scene change keeps it 2 above.
TEST(RateControl, BufferModeWalksDownToTheMinimumWhileDelivering) {
  RcSetup s;
  s.iRcMode = RC_BUFFER_MODE;
  s.iMinQp = 20;
  RcContext ctx(s);
  ASSERT_NE(ctx.Get(), nullptr);
  ctx->bDeliveryFlag = true;
  const int kExpected[8] = {25, 24, 23, 22, 21, 20, 20, 20};
  for (int i = 0; i < 8; ++i) {
    ctx.InitPicture(P_SLICE, 0);
    EXPECT_EQ(ctx->iPictureQp, kExpected[i]) << "picture " << i;
  }
  ctx->pVaa->eSceneChangeIdc = LARGE_CHANGED_SCENE;
  ctx.InitPicture(P_SLICE, 0);
  EXPECT_EQ(ctx->iPictureQp, 22);
  ctx->bDeliveryFlag = false;
  ctx.InitPicture(P_SLICE, 0);
  EXPECT_EQ(ctx->iPictureQp, 24);
}

// With several slices every macroblock takes the picture QP, also where a GOM would start.
TEST(RateControl, SeveralSlicesKeepThePictureQp) {
  RcSetup s;
  s.iSliceMode = SM_FIXEDSLCNUM_SLICE;
  s.iSliceNum = 3;
  RcContext ctx(s);
  ASSERT_NE(ctx.Get(), nullptr);
  ctx.InitPicture(I_SLICE, 0);
  ctx.InitPicture(P_SLICE, 0);
  EXPECT_EQ(ctx.Rc()->bEnableGomQp, 0);
  TagSlice* pSlice = ctx->pCurDqLayer->ppSliceInLayer[0];
  pSlice->sSlicingOverRc.iSliceQp = ctx->iPictureQp + 7;
  for (int mb = 0; mb < ctx.Rc()->iMbCount; mb += 5) {
    TagMB* pMb = &ctx->pCurDqLayer->sMbDataP[mb];
    ctx->pFuncList->pfnRcMbInit(ctx.Get(), pMb, pSlice);
    EXPECT_EQ(pMb->uiLumaQp, ctx->iPictureQp) << mb;
  }
}

// One picture at 2 000 000 000 bit/s and 1 fps is 2e9 bits; the VGOP holds 8 of them (1.6e10, beyond 32 bits).
TEST(RateControl, BudgetsOfVeryHighRatesDoNotWrap) {
  RcSetup s;
  s.iBitrate = 1000000;
  s.fFps = 1.0f;
  RcContext ctx(s);
  ASSERT_NE(ctx.Get(), nullptr);
  ctx->pSvcParam->sSpatialLayers[0].iSpatialBitrate = 2000000000;
  ctx.InitPicture(I_SLICE, 0);
  EXPECT_EQ(ctx.Rc()->iBitsPerFrame, 2000000000LL);
  EXPECT_EQ(ctx.Rc()->iRemainingBits, 16000000000LL);
  EXPECT_EQ(ctx.Rc()->iTargetBits, 8000000000LL);
  EXPECT_GT(ctx.Rc()->iBitsPerMb, 0);
  EXPECT_GT(ctx.Rc()->pTemporalOverRc[0].iMaxBits, 0);
  // A change of rate in place rescales the VGOP's remaining bits (the product is beyond 64 bits): 1999990000 is
  // 1999990016 in single precision, and 1.6e10 x 1999990016 / 2e9 = 8 x 1999990016 = 15999920128.
  ctx->pSvcParam->sSpatialLayers[0].iSpatialBitrate = 1999990000;
  ctx.InitPicture(P_SLICE, 0);
  EXPECT_EQ(ctx.Rc()->iBitsPerFrame, 1999990016LL);
  EXPECT_EQ(ctx.Rc()->iRemainingBits, 15999920128LL);
}

// Fixed-QP coding then a switch to bit-rate mode at run time: the next P picture starts from the QP of the IDR
// tables (class 1, j 3: 26 at 300 kbit/s), not from records never set up.
TEST(RateControl, SwitchFromOffToBitrateRefreshesTheRecords) {
  RcSetup s;
  s.iRcMode = RC_DISABLED_MODE;
  RcContext ctx(s);
  ASSERT_NE(ctx.Get(), nullptr);
  ctx.InitPicture(I_SLICE, 0);
  ctx->pFuncList->pfnRcPictureUpdate(ctx.Get(), 3000);
  ctx.InitPicture(P_SLICE, 0);
  ctx->pFuncList->pfnRcPictureUpdate(ctx.Get(), 1000);
  ctx->pSvcParam->iRCMode = RC_BITRATE_MODE;
  QuelRcInitFuncPointers(ctx.Get(), RC_BITRATE_MODE);
  ctx.InitPicture(P_SLICE, 0);
  EXPECT_GE(ctx->iPictureQp, 23);
  EXPECT_LE(ctx->iPictureQp, 29);
  EXPECT_EQ(ctx.Rc()->iBitsPerFrame, 20000);
  EXPECT_GT(ctx.Rc()->iTargetBits, 0);
}

// Padding owed by a small picture: 20000 bits per picture, a 4000-bit picture leaves (20000 - 4000) / 8 = 2000
// bytes; what is not written is carried and adds to the next amount.
TEST(RateControl, PaddingIsOwedAndCarried) {
  RcSetup s;
  RcContext ctx(s);
  ASSERT_NE(ctx.Get(), nullptr);
  ctx->pSvcParam->iPaddingFlag = 1;
  ctx.InitPicture(I_SLICE, 0);
  ctx.InitPicture(P_SLICE, 0);
  ctx->pFuncList->pfnRcPictureUpdate(ctx.Get(), 500);
  EXPECT_EQ(ctx.Rc()->iPaddingSize, 2000);
  ctx.InitPicture(P_SLICE, 0);
  ctx->pFuncList->pfnRcPictureUpdate(ctx.Get(), 500);
  EXPECT_EQ(ctx.Rc()->iPaddingSize, 4000);
}

}  // namespace
