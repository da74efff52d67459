// Zorvan. Licensed under the BSD 2-Clause licence.
// overflow_recovery_test.cpp: a macroblock writer that runs out of room is recovered from: the macroblock is coded
// again 2 QP steps coarser, a picture that cannot be written at all is coded again coarser or dropped, and the
// streams decode in ffmpeg and in our decoder to the encoder's reconstruction
#include <stdint.h>
#include <string.h>

#include <gtest/gtest.h>

#include "encoder/set_mb_syn_cavlc.h"
#include "tests/encoder/oracle/api_roundtrip.h"

using namespace QuelEnc;

namespace {

constexpr int kW = 96, kH = 64;

// The writer of the test reports "no room" for every macroblock whose luma QP is below g_iRefuseBelowQp.
int32_t g_iRefuseBelowQp = 0;
int32_t g_iRefusals = 0;
int32_t RefusingWriter(TagQuelEncCtx* pCtx, TagSlice* pSlice, TagMB* pCurMb) {
  if (pCurMb->uiLumaQp < g_iRefuseBelowQp) {
    ++g_iRefusals;
    return ENC_RESULT_VLC_OVERFLOW;
  }
  return QuelSpatialWriteMbSyn(pCtx, pSlice, pCurMb);
}

class OverflowRecovery : public ::testing::Test {
 protected:
  void SetUp() override {
    TagEncParamExt p = m_sRt.Params(kW, kH, 26);
    ASSERT_EQ(m_sRt.Encoder()->InitializeExt(&p), 0);
    g_iRefuseBelowQp = 0;
    g_iRefusals = 0;
  }
  TagQuelEncCtx* Ctx() { return m_sRt.Ctx(); }
  int Encode(int iFrame, SFrameBSInfo* pOut) { return m_sRt.Encode(iFrame, pOut); }
  void ExpectStreamDecodesToRecon() { m_sRt.ExpectStreamDecodesToRecon(); }
  QuelTest::ApiRoundTrip m_sRt;
};

TEST_F(OverflowRecovery, MacroblocksAreCodedAgainTwoStepsCoarser) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  SFrameBSInfo out;
  ASSERT_EQ(Encode(0, &out), 0);
  // Every macroblock is refused at 26 and 28 and written at 30 (mb_qp_delta against the slice QP of 26).
  Ctx()->pFuncList->pfnWriteMbSyntax = RefusingWriter;
  g_iRefuseBelowQp = 30;
  ASSERT_EQ(Encode(1, &out), 0);
  const TagDqLayer* kpLayer = Ctx()->ppDqLayerList[0];
  EXPECT_EQ(g_iRefusals, 2 * kpLayer->iMbNumInFrame);
  for (int i = 0; i < kpLayer->iMbNumInFrame; ++i) ASSERT_EQ(kpLayer->sMbDataP[i].uiLumaQp, 30) << i;
  // The last step a macroblock may take: refused up to 48, written at 50.
  g_iRefuseBelowQp = 50;
  ASSERT_EQ(Encode(2, &out), 0);
  for (int i = 0; i < kpLayer->iMbNumInFrame; ++i) ASSERT_EQ(kpLayer->sMbDataP[i].uiLumaQp, 50) << i;
  ExpectStreamDecodesToRecon();
}

TEST_F(OverflowRecovery, PictureCodedAgainCoarserWhenItsMacroblocksCannotFit) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  // Written only at QP 51: at the picture QPs 26, 38 and 50 every macroblock fails past QP 49, and the picture is
  // coded again 12 steps coarser each time, until it is written at 51.
  Ctx()->pFuncList->pfnWriteMbSyntax = RefusingWriter;
  g_iRefuseBelowQp = 51;
  SFrameBSInfo out;
  ASSERT_EQ(Encode(0, &out), 0);
  EXPECT_EQ(out.eFrameType, videoFrameTypeIDR);
  const TagDqLayer* kpLayer = Ctx()->ppDqLayerList[0];
  for (int i = 0; i < kpLayer->iMbNumInFrame; ++i) ASSERT_EQ(kpLayer->sMbDataP[i].uiLumaQp, 51) << i;
  ExpectStreamDecodesToRecon();
}

TEST_F(OverflowRecovery, PictureThatNeverFitsIsDroppedAndTheNextIsAnIdr) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  SFrameBSInfo out;
  ASSERT_EQ(Encode(0, &out), 0);
  Ctx()->pFuncList->pfnWriteMbSyntax = RefusingWriter;
  g_iRefuseBelowQp = 52;
  EXPECT_EQ(Encode(1, &out), cmUnknownError) << "no QP can be written: the picture is dropped";
  EXPECT_EQ(out.iLayerNum, 0);
  EXPECT_EQ(out.iFrameBytes, 0);
  ASSERT_NE(Ctx(), nullptr) << "lack of room does not release the encoder";
  g_iRefuseBelowQp = 0;
  ASSERT_EQ(Encode(2, &out), 0);
  EXPECT_EQ(out.eFrameType, videoFrameTypeIDR);
  EXPECT_EQ(out.iLayerNum, 2) << "the picture after a dropped one starts with the parameter sets";
  ExpectStreamDecodesToRecon();
}

}  // namespace
