// Zorvan. Licensed under the BSD 2-Clause licence.
// ref_list_test.cpp: frame_num ordering, the short-term lists of four temporal layers, the buffer of the next
// reconstruction when every buffer is a reference, list modification across the frame_num wrap, and the receiver's
// recovery requests and marking reports
#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "encoder/encoder_context.h"
#include "encoder/quelEncoderExt.h"
#include "encoder/ref_list.h"
#include "encoder/slice.h"
#include "zorvan/zorvan_encoder.h"

namespace {

using QuelEnc::TagPicture;
using QuelEnc::TagQuelEncCtx;
using QuelEnc::TagRefList;

struct FrameNumCase {
  const char* kpName;
  int a, b, m;
  int iExpected;
};

class FrameNumOrder : public ::testing::TestWithParam<FrameNumCase> {};

TEST_P(FrameNumOrder, ShorterWayRoundDecides) {
  const FrameNumCase& c = GetParam();
  EXPECT_EQ(QuelEnc::CompareFrameNum(c.a, c.b, c.m), c.iExpected);
}

// 1 equal, 2 a later, 4 a earlier, -2 out of range.
const FrameNumCase kFrameNumCases[] = {
    {"earlier_across_wrap", 15, 1, 16, 4}, {"later_across_wrap", 1, 15, 16, 2}, {"equal", 3, 3, 16, 1},
    {"a_out_of_range", 17, 3, 16, -2},     {"b_out_of_range", 3, 17, 16, -2},   {"earlier_plain", 2, 5, 16, 4},
    {"later_plain", 5, 2, 16, 2},          {"half_cycle_earlier", 0, 8, 16, 4}, {"half_cycle_later", 8, 0, 16, 2},
    {"next_after_wrap", 0, 15, 16, 2},
};

INSTANTIATE_TEST_SUITE_P(RefList, FrameNumOrder, ::testing::ValuesIn(kFrameNumCases),
                         [](const ::testing::TestParamInfo<FrameNumCase>& i) { return i.param.kpName; });

// An encoder of small pictures with fixed QP; pictures of a ramp that moves with the frame index.
class RefListEncoder : public ::testing::Test {
 protected:
  void TearDown() override {
    if (m_pEnc) {
      m_pEnc->Uninitialize();
      QuelDestroySVCEncoder(m_pEnc);
    }
  }
  void Init(int iTemporalLayers, int iNumRef, bool bLtr) {
    ASSERT_EQ(QuelCreateSVCEncoder(&m_pEnc), 0);
    int iLevel = LOG_LEVEL_QUIET;
    m_pEnc->SetOption(ENCODER_OPTION_LOG_LEVEL, &iLevel);
    SEncParamExt p;
    ASSERT_EQ(m_pEnc->GetDefaultParams(&p), 0);
    p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = kiW;
    p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = kiH;
    p.iRCMode = RC_DISABLED_MODE;
    p.sSpatialLayers[0].iDLayerQp = 30;
    p.iTemporalLayerNum = iTemporalLayers;
    p.uiIntraPeriod = 0;
    p.iNumRefFrame = iNumRef;
    p.bEnableLongTermReference = bLtr;
    p.iLTRRefNum = bLtr ? 2 : 0;
    ASSERT_EQ(m_pEnc->InitializeExt(&p), 0);
  }
  TagQuelEncCtx* Ctx() { return static_cast<QuelEnc::CQuelH264SVCEncoder*>(m_pEnc)->GetEncoderContext(); }
  TagRefList* List() { return Ctx()->ppRefPicListExt[0]; }
  int Encode(SFrameBSInfo* pOut) {
    std::vector<uint8_t> v(kiW * kiH * 3 / 2);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i * 3 + m_iFrame * 11);
    SSourcePicture s;
    memset(&s, 0, sizeof(s));
    s.iColorFormat = videoFormatPlanarI420;
    s.iPicWidth = kiW;
    s.iPicHeight = kiH;
    s.iStride[0] = kiW;
    s.iStride[1] = s.iStride[2] = kiW / 2;
    s.pData[0] = v.data();
    s.pData[1] = v.data() + kiW * kiH;
    s.pData[2] = v.data() + kiW * kiH * 5 / 4;
    s.uiTimeStamp = m_iFrame * 33;
    ++m_iFrame;
    memset(pOut, 0, sizeof(*pOut));
    return m_pEnc->EncodeFrame(&s, pOut);
  }
  // Picture indexes (POC / 2) of the short-term list, newest first.
  std::vector<int> ShortTerm() {
    std::vector<int> v;
    for (int i = 0; i < List()->uiShortCount; ++i) v.push_back(List()->pShortRefs[i]->iPoc / 2);
    return v;
  }
  std::vector<int> RefList0() {
    std::vector<int> v;
    for (int i = 0; i < Ctx()->iNumRef0; ++i) v.push_back(Ctx()->pRefList0[i]->iPoc / 2);
    return v;
  }
  // No buffer sits twice in the lists, and the next reconstruction's buffer is in neither.
  void ExpectListsConsistent() {
    std::vector<const TagPicture*> seen;
    for (int i = 0; i < List()->uiShortCount; ++i) seen.push_back(List()->pShortRefs[i]);
    for (int i = 0; i < List()->uiLongCount; ++i) seen.push_back(List()->pLongRefs[i]);
    for (size_t i = 0; i < seen.size(); ++i) {
      EXPECT_NE(seen[i], List()->pNextRecBuffer) << "entry " << i << " is the next reconstruction's buffer";
      EXPECT_TRUE(seen[i]->bUsedAsRef) << "entry " << i;
      for (size_t k = i + 1; k < seen.size(); ++k) EXPECT_NE(seen[i], seen[k]) << "entries " << i << " and " << k;
    }
  }

  static const int kiW = 48;
  static const int kiH = 32;
  ISVCEncoder* m_pEnc = nullptr;
  int m_iFrame = 0;
};

// Prediction structure of 8 pictures: temporal ids 0 3 2 3 1 3 2 3; the top one is no reference.
TEST_F(RefListEncoder, FourTemporalLayersKeepTheReferencesOfTheStructure) {
  Init(4, 4, false);
  const std::vector<std::vector<int>> kUses = {{}, {0}, {0}, {2, 0}, {0}, {4, 2, 0}, {4, 2, 0}, {6, 4, 2, 0}, {0}};
  const std::vector<std::vector<int>> kAfter = {{0},       {0},       {2, 0},       {2, 0},      {4, 2, 0},
                                                {4, 2, 0}, {6, 4, 2, 0}, {6, 4, 2, 0}, {8}};
  for (int f = 0; f <= 8; ++f) {
    SFrameBSInfo out;
    ASSERT_EQ(Encode(&out), 0) << f;
    EXPECT_EQ(RefList0(), kUses[f]) << "references of picture " << f;
    EXPECT_EQ(ShortTerm(), kAfter[f]) << "short-term list after picture " << f;
    ExpectListsConsistent();
  }
}

// When every buffer holds a reference, the oldest short-term picture gives its buffer up and leaves the list; the
// picture coded into it then sits in the list once, and the one just coded keeps its buffer.
TEST_F(RefListEncoder, BufferTakenFromTheOldestShortTermPictureLeavesTheList) {
  Init(1, 1, false);
  SFrameBSInfo out;
  ASSERT_EQ(Encode(&out), 0);
  TagRefList* pList = List();
  TagPicture* pOld = Ctx()->pDecPic;  // the IDR, a short-term reference
  TagPicture* pNew = pOld == pList->pRefBuffers[0] ? pList->pRefBuffers[1] : pList->pRefBuffers[0];
  ASSERT_NE(pNew, nullptr);
  ASSERT_EQ(pList->pRefBuffers[2], nullptr) << "two buffers for one reference";
  // Both buffers referenced: the newer one was just coded.
  pNew->bUsedAsRef = true;
  pNew->iPoc = 2;
  pNew->iFrameNum = 1;
  pNew->uiTemporalId = 0;
  pList->pShortRefs[0] = pNew;
  pList->pShortRefs[1] = pOld;
  pList->uiShortCount = 2;
  Ctx()->pDecPic = pNew;
  Ctx()->pRefListStrategy->EndofUpdateRefList();
  EXPECT_EQ(pList->pNextRecBuffer, pOld);
  EXPECT_FALSE(pOld->bUsedAsRef);
  ASSERT_EQ(pList->uiShortCount, 1);
  EXPECT_EQ(pList->pShortRefs[0], pNew);
  ExpectListsConsistent();
}

// 8.2.4.3.1: abs_diff_pic_num_minus1 counts back round the frame_num cycle: reference 14, current 0, M 16 gives 1.
TEST_F(RefListEncoder, ListModificationCountsBackAcrossTheWrap) {
  Init(1, 1, false);
  SFrameBSInfo out;
  ASSERT_EQ(Encode(&out), 0);
  TagQuelEncCtx* pCtx = Ctx();
  QuelEnc::TagQuelSPS* pSps = pCtx->pCurDqLayer->sLayerInfo.pSpsP;
  ASSERT_NE(pSps, nullptr);
  const uint32_t kuiSaved = pSps->uiLog2MaxFrameNum;
  pSps->uiLog2MaxFrameNum = 4;
  TagPicture* pRef = List()->pShortRefs[0];
  const int kiSavedFrameNum = pRef->iFrameNum;
  pRef->iFrameNum = 14;
  pCtx->pSvcParam->sDLayers[0].iFrameNum = 0;
  pCtx->iNumRef0 = 1;
  pCtx->pRefList0[0] = pRef;
  QuelEnc::QuelUpdateRefSyntax(pCtx, 2, videoFrameTypeInter);
  const QuelEnc::TagSliceHeader& h = pCtx->pCurDqLayer->ppSliceInLayer[0]->sSliceHeaderExt.sSliceHeader;
  EXPECT_EQ(h.uiNumRefIdxL0Active, 1);
  EXPECT_EQ(h.sRefReordering.SReorderingSyntax[0].uiReorderingOfPicNumsIdc, 0);
  EXPECT_EQ(h.sRefReordering.SReorderingSyntax[0].uiAbsDiffPicNumMinus1, 1u);
  EXPECT_EQ(h.sRefReordering.SReorderingSyntax[1].uiReorderingOfPicNumsIdc, 3);
  EXPECT_FALSE(h.sRefMarking.bAdaptiveRefPicMarkingModeFlag);
  pSps->uiLog2MaxFrameNum = kuiSaved;
  pRef->iFrameNum = kiSavedFrameNum;
}

// Without long-term references a recovery request makes the next picture an IDR.
TEST_F(RefListEncoder, RecoveryRequestWithoutLongTermReferencesGivesAnIdr) {
  Init(1, 1, false);
  SFrameBSInfo out;
  for (int f = 0; f < 3; ++f) ASSERT_EQ(Encode(&out), 0);
  EXPECT_EQ(out.eFrameType, videoFrameTypeInter);
  SLTRRecoverRequest r = {1, 0, 1, 2, 0};
  ASSERT_EQ(m_pEnc->SetOption(ENCODER_OPTION_LTR_RECOVERY, &r), 0);
  ASSERT_EQ(Encode(&out), 0);
  EXPECT_EQ(out.eFrameType, videoFrameTypeIDR);
  ASSERT_EQ(Encode(&out), 0);
  EXPECT_EQ(out.eFrameType, videoFrameTypeInter);
}

// With long-term references: a request naming no correct picture gives an IDR; one for another IDR period, or a
// marking report for another IDR period, changes nothing.
TEST_F(RefListEncoder, LongTermFeedbackOfTheCurrentIdrPeriodOnly) {
  Init(1, 3, true);
  SFrameBSInfo out;
  for (int f = 0; f < 3; ++f) ASSERT_EQ(Encode(&out), 0);
  const unsigned kuiIdr = Ctx()->pSvcParam->sDLayers[0].uiIdrPicId;
  SLTRMarkingFeedback fb = {4, kuiIdr + 1, 0, 0};
  ASSERT_EQ(m_pEnc->SetOption(ENCODER_OPTION_LTR_MARK_CONFIRM, &fb), 0);
  EXPECT_EQ(Ctx()->pLtr[0].uiLtrMarkState, 3) << "a report of another IDR period is only logged";
  SLTRRecoverRequest other = {1, kuiIdr + 1, 1, 2, 0};
  ASSERT_EQ(m_pEnc->SetOption(ENCODER_OPTION_LTR_RECOVERY, &other), 0);
  EXPECT_FALSE(Ctx()->pLtr[0].bRecoveryRequested);
  ASSERT_EQ(Encode(&out), 0);
  EXPECT_EQ(out.eFrameType, videoFrameTypeInter);
  SLTRRecoverRequest none = {1, kuiIdr, -1, 2, 0};
  ASSERT_EQ(m_pEnc->SetOption(ENCODER_OPTION_LTR_RECOVERY, &none), 0);
  ASSERT_EQ(Encode(&out), 0);
  EXPECT_EQ(out.eFrameType, videoFrameTypeIDR);
  SLTRRecoverRequest badLayer = {1, kuiIdr, 0, 1, 3};
  EXPECT_EQ(m_pEnc->SetOption(ENCODER_OPTION_LTR_RECOVERY, &badLayer), 0) << "the option always succeeds";
}

}  // namespace
