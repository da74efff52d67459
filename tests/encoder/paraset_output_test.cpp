// Zorvan. Licensed under the BSD 2-Clause licence.
// paraset_output_test.cpp: parameter sets in the frame output: the public request, the ids of the increasing
// strategy wrapping at 32 and 57, simulcast layers, and the refusals
#include "encoder/paraset_output.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <memory>
#include <vector>

#include "encoder/nal_encap.h"
#include "tests/encoder/syntax_test_context.h"
#include "zorvan/zorvan_encoder.h"

using namespace QuelEnc;

namespace {

// The first ue(v) of an RBSP starting at bit iBit of kpData (no emulation bytes in these sets).
uint32_t ReadUe(const uint8_t* kpData, int iBit) {
  auto Bit = [&](int i) { return (kpData[i >> 3] >> (7 - (i & 7))) & 1; };
  int iZeros = 0;
  while (Bit(iBit + iZeros) == 0) ++iZeros;
  uint32_t v = 1;
  for (int i = 1; i <= iZeros; ++i) v = (v << 1) | static_cast<uint32_t>(Bit(iBit + iZeros + i));
  return v - 1;
}

// Length in bits of the ue(v) code at bit iBit.
int UeBits(const uint8_t* kpData, int iBit) {
  int iZeros = 0;
  while (((kpData[(iBit + iZeros) >> 3] >> (7 - ((iBit + iZeros) & 7))) & 1) == 0) ++iZeros;
  return 2 * iZeros + 1;
}

struct Nal {
  int iType;
  const uint8_t* kpPayload;  // after the header byte
};

std::vector<Nal> SplitLayer(const SLayerBSInfo& kL) {
  std::vector<Nal> v;
  const uint8_t* p = kL.pBsBuf;
  for (int k = 0; k < kL.iNalCount; ++k) {
    EXPECT_EQ(0, memcmp(p, "\0\0\0\1", 4));
    v.push_back(Nal{p[4] & 0x1F, p + 5});
    p += kL.pNalLengths[k];
  }
  return v;
}

TEST(ParasetOutput, PublicRequestWritesSpsAndPpsIntoLayerZero) {
  ISVCEncoder* pEnc = nullptr;
  ASSERT_EQ(0, QuelCreateSVCEncoder(&pEnc));
  SEncParamExt s = QuelTest::SyntaxParams(320, 240);
  ASSERT_EQ(0, pEnc->InitializeExt(&s));
  std::unique_ptr<SFrameBSInfo> pInfo(new SFrameBSInfo());
  memset(pInfo.get(), 0, sizeof(SFrameBSInfo));
  ASSERT_EQ(0, pEnc->EncodeParameterSets(pInfo.get()));
  ASSERT_EQ(1, pInfo->iLayerNum);
  const SLayerBSInfo& kL = pInfo->sLayerBsInfo[0];
  EXPECT_EQ(0, kL.uiLayerKind);
  EXPECT_EQ(videoFrameTypeInvalid, pInfo->eFrameType);
  ASSERT_EQ(2, kL.iNalCount);
  const std::vector<Nal> kNals = SplitLayer(kL);
  EXPECT_EQ(0x67, kL.pBsBuf[4]);
  EXPECT_EQ(NAL_UNIT_SPS, kNals[0].iType);
  EXPECT_EQ(NAL_UNIT_PPS, kNals[1].iType);
  EXPECT_EQ(kL.pNalLengths[0] + kL.pNalLengths[1], pInfo->iFrameBytes);
  // A null record is refused.
  EXPECT_EQ(ENC_RESULT_UNEXPECTED, pEnc->EncodeParameterSets(nullptr));
  pEnc->Uninitialize();
  QuelDestroySVCEncoder(pEnc);
  EXPECT_EQ(ENC_RESULT_UNEXPECTED, QuelEncoderEncodeParameterSets(nullptr, pInfo.get()));
  EXPECT_EQ(0, pInfo->iLayerNum);
}

// With increasing ids every emission takes the next one: the SPS id wraps after 32, the PPS id
// after 57, and each PPS names the SPS sent with it.
TEST(ParasetOutput, IncreasingIdsWrapAt32And57) {
  QuelTest::SyntaxContext sc;
  SEncParamExt s = QuelTest::SyntaxParams(176, 144);
  s.eSpsPpsIdStrategy = INCREASING_ID;
  ASSERT_TRUE(sc.Build(s));
  std::unique_ptr<SFrameBSInfo> pInfo(new SFrameBSInfo());
  for (uint32_t n = 0; n < 60; ++n) {
    memset(pInfo.get(), 0, sizeof(SFrameBSInfo));
    ASSERT_EQ(0, QuelEncoderEncodeParameterSets(sc.Ctx(), pInfo.get()));
    const std::vector<Nal> kNals = SplitLayer(pInfo->sLayerBsInfo[0]);
    ASSERT_EQ(2u, kNals.size());
    // SPS: profile, flags and level bytes, then seq_parameter_set_id.
    const uint32_t uiSps = ReadUe(kNals[0].kpPayload, 24);
    EXPECT_EQ(n % 32, uiSps) << n;
    const uint32_t uiPps = ReadUe(kNals[1].kpPayload, 0);
    EXPECT_EQ(n % 57, uiPps) << n;
    EXPECT_EQ(uiSps, ReadUe(kNals[1].kpPayload, UeBits(kNals[1].kpPayload, 0))) << n;
    // The slice headers written afterwards use the same PPS offset.
    EXPECT_EQ(static_cast<int32_t>(n % 57), sc.Strategy()->GetPpsIdOffset(0)) << n;
  }
}

// Simulcast with a non-listing strategy: per layer one output layer with its SPS and one with its
// PPS, each of its own size.
TEST(ParasetOutput, SimulcastLayersEachCarryTheirSets) {
  QuelTest::SyntaxContext sc;
  SEncParamExt s = QuelTest::TwoLayerParams(true, CONSTANT_ID);
  ASSERT_TRUE(sc.Build(s));
  TagQuelEncCtx* pCtx = sc.Ctx();
  ASSERT_EQ(2, pCtx->iSpsNum);
  ASSERT_EQ(0, pCtx->iSubsetSpsNum);
  sc.NewAccessUnit();
  std::unique_ptr<SFrameBSInfo> pInfo(new SFrameBSInfo());
  memset(pInfo.get(), 0, sizeof(SFrameBSInfo));
  SLayerBSInfo* pLayer = &pInfo->sLayerBsInfo[0];
  pLayer->pBsBuf = pCtx->pFrameBs;
  pLayer->pNalLengths = pCtx->pOut->pNalLen;
  int32_t iLayerNum = 0, iFrameSize = 0;
  for (int d = 0; d < 2; ++d) ASSERT_EQ(0, WriteSavcParaset(pCtx, d, pLayer, iLayerNum, iFrameSize));
  ASSERT_EQ(4, iLayerNum);
  EXPECT_EQ(pCtx->iPosBsBuffer, iFrameSize);
  for (int l = 0; l < 4; ++l) {
    const SLayerBSInfo& kL = pInfo->sLayerBsInfo[l];
    EXPECT_EQ(l / 2, kL.uiSpatialId) << l;
    EXPECT_EQ(videoFrameTypeIDR, kL.eFrameType) << l;
    ASSERT_EQ(1, kL.iNalCount) << l;
    const std::vector<Nal> kNals = SplitLayer(kL);
    EXPECT_EQ(l % 2 ? NAL_UNIT_PPS : NAL_UNIT_SPS, kNals[0].iType) << l;
    if (l % 2 == 0) {
      // seq_parameter_set_id d, then (Baseline) log2_max_frame_num_minus4, poc type, refs, gaps,
      // then pic_width_in_mbs_minus1: 20 - 1 and 40 - 1.
      EXPECT_EQ(static_cast<uint32_t>(l / 2), ReadUe(kNals[0].kpPayload, 24));
    }
  }
  EXPECT_EQ(320 / 16, pCtx->pSpsArray[pCtx->sSpsPpsIdMap[0].iSpsId].iMbWidth);
  EXPECT_EQ(640 / 16, pCtx->pSpsArray[pCtx->sSpsPpsIdMap[1].iSpsId].iMbWidth);
}

// Simulcast asks for SPS listing: the validation serves it with increasing ids; the listing writer
// still puts the SPS of both layers in one output layer and their PPS in a second, each PPS naming
// the SPS of its layer.
TEST(ParasetOutput, SimulcastListingRequestWritesAllSetsInUse) {
  QuelTest::SyntaxContext sc;
  SEncParamExt s = QuelTest::TwoLayerParams(true, SPS_LIST_ID);
  ASSERT_TRUE(sc.Build(s));
  TagQuelEncCtx* pCtx = sc.Ctx();
  EXPECT_EQ(INCREASING_ID, pCtx->pSvcParam->eSpsPpsIdStrategy);
  ASSERT_EQ(2, pCtx->iSpsNum);
  ASSERT_EQ(2, pCtx->iPpsNum);
  sc.NewAccessUnit();
  std::unique_ptr<SFrameBSInfo> pInfo(new SFrameBSInfo());
  memset(pInfo.get(), 0, sizeof(SFrameBSInfo));
  SLayerBSInfo* pLayer = &pInfo->sLayerBsInfo[0];
  pLayer->pBsBuf = pCtx->pFrameBs;
  pLayer->pNalLengths = pCtx->pOut->pNalLen;
  int32_t iLayerNum = 0, iFrameSize = 0;
  ASSERT_EQ(0, WriteSavcParaset_Listing(pCtx, 2, pLayer, iLayerNum, iFrameSize));
  ASSERT_EQ(2, iLayerNum);
  EXPECT_EQ(pCtx->iPosBsBuffer, iFrameSize);
  EXPECT_EQ(1, pCtx->pSvcParam->sDLayers[0].uiIdrPicId);
  EXPECT_EQ(1, pCtx->pSvcParam->sDLayers[1].uiIdrPicId);
  const std::vector<Nal> kSps = SplitLayer(pInfo->sLayerBsInfo[0]);
  const std::vector<Nal> kPps = SplitLayer(pInfo->sLayerBsInfo[1]);
  ASSERT_EQ(2u, kSps.size());
  ASSERT_EQ(2u, kPps.size());
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(NAL_UNIT_SPS, kSps[i].iType);
    EXPECT_EQ(i, ReadUe(kSps[i].kpPayload, 24));
    EXPECT_EQ(NAL_UNIT_PPS, kPps[i].iType);
    EXPECT_EQ(i, ReadUe(kPps[i].kpPayload, 0));
    EXPECT_EQ(i, ReadUe(kPps[i].kpPayload, UeBits(kPps[i].kpPayload, 0)));  // seq_parameter_set_id
  }
}

// A frame buffer too small for the sets: the encapsulation's refusal comes back, nothing is counted.
TEST(ParasetOutput, FullFrameBufferIsReported) {
  QuelTest::SyntaxContext sc;
  ASSERT_TRUE(sc.Build(QuelTest::SyntaxParams(176, 144)));
  TagQuelEncCtx* pCtx = sc.Ctx();
  sc.NewAccessUnit();
  pCtx->iFrameBsSize = 12;
  int32_t iLen[8] = {0}, iCount = -1, iTotal = -1;
  EXPECT_EQ(1, QuelWriteParameterSets(pCtx, iLen, &iCount, &iTotal));
  EXPECT_EQ(0, pCtx->iPosBsBuffer);
  EXPECT_EQ(ENC_RESULT_UNEXPECTED, QuelWriteParameterSets(pCtx, nullptr, &iCount, &iTotal));
}

}  // namespace
