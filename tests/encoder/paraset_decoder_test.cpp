// Zorvan. Licensed under the BSD 2-Clause licence.
// paraset_decoder_test.cpp: the parameter sets of a two-layer scalable stream (SPS, subset SPS, PPS) read back by
// the decoder's parameter-set parser
// The decoder's harness comes first: the public encoder header defines names that the decoder's headers use for
// their own constants.
// clang-format off
#include "tests/decoder/stream_harness.h"
// clang-format on

#include <gtest/gtest.h>
#include <string.h>

#include <memory>

#include "encoder/paraset_output.h"
#include "tests/encoder/syntax_test_context.h"

namespace {

TEST(ScalableParasets, DecoderParsesSpsSubsetSpsAndPps) {
  QuelTest::SyntaxContext sc;
  SEncParamExt s = QuelTest::TwoLayerParams(false, CONSTANT_ID);
  s.iNumRefFrame = 1;
  ASSERT_TRUE(sc.Build(s));
  ASSERT_EQ(1, sc.Ctx()->iSpsNum);
  ASSERT_EQ(1, sc.Ctx()->iSubsetSpsNum);
  std::unique_ptr<SFrameBSInfo> pInfo(new SFrameBSInfo());
  memset(pInfo.get(), 0, sizeof(SFrameBSInfo));
  ASSERT_EQ(0, QuelEnc::QuelEncoderEncodeParameterSets(sc.Ctx(), pInfo.get()));
  const SLayerBSInfo& kL = pInfo->sLayerBsInfo[0];
  ASSERT_GE(kL.iNalCount, 4);
  EXPECT_EQ(0x67, kL.pBsBuf[4]);
  EXPECT_EQ(0x6F, kL.pBsBuf[kL.pNalLengths[0] + 4]);

  QuelTest::StreamContext d(false);
  ASSERT_TRUE(d.Opened());
  SBufferInfo sInfo;
  d.Decode(kL.pBsBuf, pInfo->iFrameBytes, &sInfo);
  d.Decode(nullptr, 0, &sInfo);
  const QuelDec::TagParamSetTables& t = d.Ctx()->sParamSetTables;
  ASSERT_TRUE(t.bSpsPresent[0]);
  const QuelDec::TagSps& sps = t.sSpsBuffer[0];
  EXPECT_EQ(66, sps.uiProfileIdc);
  EXPECT_TRUE(sps.bConstraintSet2Flag);  // base layer of a scalable stream
  EXPECT_EQ(20u, sps.iMbWidth);
  EXPECT_EQ(15u, sps.iMbHeight);
  EXPECT_TRUE(sps.bVuiParamPresentFlag);
  EXPECT_TRUE(sps.bGapsInFrameNumValueAllowedFlag);  // two layers
  ASSERT_TRUE(t.bSubsetSpsPresent[0]);
  const QuelDec::TagSubsetSps& sub = t.sSubsetSpsBuffer[0];
  EXPECT_EQ(83, sub.sSps.uiProfileIdc);
  EXPECT_FALSE(sub.sSps.bConstraintSet2Flag);
  EXPECT_EQ(40u, sub.sSps.iMbWidth);
  EXPECT_EQ(30u, sub.sSps.iMbHeight);
  EXPECT_EQ(1, sub.sSps.uiChromaFormatIdc);
  EXPECT_FALSE(sub.sSps.bVuiParamPresentFlag);
  EXPECT_TRUE(sub.sSpsSvcExt.bInterLayerDeblockingFilterCtrlPresentFlag);
  EXPECT_EQ(0, sub.sSpsSvcExt.uiExtendedSpatialScalability);
  EXPECT_FALSE(sub.sSpsSvcExt.bChromaPhaseXPlus1Flag);
  EXPECT_EQ(1, sub.sSpsSvcExt.uiChromaPhaseYPlus1);
  EXPECT_FALSE(sub.sSpsSvcExt.bSeqTCoeffLevelPredFlag);
  EXPECT_TRUE(sub.sSpsSvcExt.bSliceHeaderRestrictionFlag);
  EXPECT_FALSE(sub.bSvcVuiParamPresentFlag);
  // One PPS per layer, both naming id 0: the base layer's SPS and the enhancement layer's subset SPS.
  ASSERT_TRUE(t.bPpsPresent[0]);
  ASSERT_TRUE(t.bPpsPresent[1]);
  EXPECT_EQ(0, t.sPpsBuffer[0].iSpsId);
  EXPECT_EQ(0, t.sPpsBuffer[1].iSpsId);
  EXPECT_TRUE(t.sPpsBuffer[1].bDeblockingFilterControlPresentFlag);
  EXPECT_EQ(26, t.sPpsBuffer[1].iPicInitQp);
  EXPECT_EQ(0u, d.Close());
}

}  // namespace
