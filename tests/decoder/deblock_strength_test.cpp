// Zorvan. Licensed under the BSD 2-Clause licence.
// deblock_strength_test.cpp: boundary strength on hand-built macroblock pairs, reference pictures
// compared across slices by identity, and the picture pass with disable_deblocking_filter_idc 0/1/2
#include <stdint.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/memory_align.h"
#include "decoder/deblocking.h"
#include "decoder/decoder_context.h"
#include "decoder/mb_cache.h"

namespace {

using namespace QuelDec;

// A macroblock for the strength rules, owning its arrays.
struct Mb {
  uint8_t uiNzc[24] = {};
  int16_t iMv[2][16][2] = {};
  TagRefPicId uiRef[2][16] = {};
  TagDeblockMbData d;
  explicit Mb(uint32_t uiType, bool bT8x8 = false) {
    d.uiMbType = uiType;
    d.bTransform8x8 = bT8x8;
    d.pNzc = uiNzc;
    for (int l = 0; l < 2; l++) {
      d.pMv[l] = iMv[l];
      d.pRefPic[l] = uiRef[l];
    }
  }
  Mb(const Mb&) = delete;
  // Every block predicts from picture id0 (list 0) and id1 (list 1; 0 = unused) with the vectors.
  Mb& Motion(TagRefPicId id0, int16_t x0, int16_t y0, TagRefPicId id1 = 0, int16_t x1 = 0, int16_t y1 = 0) {
    for (int k = 0; k < 16; k++) Block(k, id0, x0, y0, id1, x1, y1);
    return *this;
  }
  Mb& Block(int k, TagRefPicId id0, int16_t x0, int16_t y0, TagRefPicId id1 = 0, int16_t x1 = 0, int16_t y1 = 0) {
    uiRef[0][k] = id0;
    uiRef[1][k] = id1;
    iMv[0][k][0] = x0;
    iMv[0][k][1] = y0;
    iMv[1][k][0] = x1;
    iMv[1][k][1] = y1;
    return *this;
  }
};

void Strengths(const Mb& q, const Mb* pLeft, const Mb* pTop, uint8_t bs[2][4][4]) {
  QuelDeblockingMbStrength(&q.d, pLeft ? &pLeft->d : nullptr, pTop ? &pTop->d : nullptr, bs);
}

std::string Row(const uint8_t* b) { return std::to_string(b[0]) + std::to_string(b[1]) + std::to_string(b[2]) + std::to_string(b[3]); }

TEST(DeblockStrength, IntraEdgesAreFourAndInnerEdgesThree) {
  Mb q(MbIntra4x4), left(MbInter16x16), top(MbIntra16x16);
  left.Motion(1, 0, 0);
  uint8_t bs[2][4][4];
  Strengths(q, &left, &top, bs);
  for (int d = 0; d < 2; d++) {
    EXPECT_EQ("4444", Row(bs[d][0])) << d;
    for (int e = 1; e < 4; e++) EXPECT_EQ("3333", Row(bs[d][e])) << d << e;
  }
  // An inter macroblock next to an intra one: 4 on the shared edge only.
  Mb p(MbInter16x16);
  p.Motion(1, 0, 0);
  Strengths(p, &top, &left, bs);
  EXPECT_EQ("4444", Row(bs[0][0]));
  EXPECT_EQ("0000", Row(bs[1][0]));
  for (int e = 1; e < 4; e++) EXPECT_EQ("0000", Row(bs[0][e]));
  // An I_PCM neighbour is intra.
  Mb pcm(MbIntraPcm);
  Strengths(p, nullptr, &pcm, bs);
  EXPECT_EQ("0000", Row(bs[0][0]));
  EXPECT_EQ("4444", Row(bs[1][0]));
}

TEST(DeblockStrength, CoefficientsGiveTwo) {
  Mb q(MbInter16x16), left(MbInter16x16), top(MbSkip);
  q.Motion(1, 0, 0);
  left.Motion(1, 0, 0);
  top.Motion(1, 0, 0);
  q.uiNzc[5] = 3;     // raster block 5 (x 1, y 1)
  left.uiNzc[11] = 1;  // left's raster 11: right column, row 2
  uint8_t bs[2][4][4];
  Strengths(q, &left, &top, bs);
  EXPECT_EQ("0020", Row(bs[0][0]));  // left edge: row 2 from the left macroblock
  EXPECT_EQ("0000", Row(bs[1][0]));
  EXPECT_EQ("0200", Row(bs[0][1]));  // x = 4: block 4 | 5
  EXPECT_EQ("0200", Row(bs[0][2]));  // x = 8: block 5 | 6
  EXPECT_EQ("0000", Row(bs[0][3]));
  EXPECT_EQ("0200", Row(bs[1][1]));  // y = 4: block 1 over 5
  EXPECT_EQ("0200", Row(bs[1][2]));  // y = 8: block 5 over 9
  // With the 8x8 transform a coefficient marks its whole quadrant.
  Mb q8(MbInter16x16, true);
  q8.Motion(1, 0, 0);
  q8.uiNzc[5] = 7;  // quadrant 0 (blocks 0, 1, 4, 5); CABAC stores the count in all four
  Strengths(q8, &left, &top, bs);
  EXPECT_EQ("2220", Row(bs[0][0]));  // rows 0 and 1 of quadrant 0, row 2 from the left
  EXPECT_EQ("2200", Row(bs[1][0]));  // top edge, columns 0 and 1
  EXPECT_EQ("2200", Row(bs[0][2]));  // x = 8 between quadrants 0 and 1
  EXPECT_EQ("2200", Row(bs[1][2]));  // y = 8 between quadrants 0 and 2
}

struct MotionCase {
  const char* name;
  // p: left neighbour, every block; q: current, every block
  TagRefPicId p0, p1;
  int16_t pv[4];
  TagRefPicId q0, q1;
  int16_t qv[4];
  uint8_t uiExpected;
};

const MotionCase kMotionCases[] = {
    {"same_ref_close", 1, 0, {3, -3, 0, 0}, 1, 0, {0, 0, 0, 0}, 0},
    {"same_ref_dx4", 1, 0, {4, 0, 0, 0}, 1, 0, {0, 0, 0, 0}, 1},
    {"same_ref_dy_minus4", 1, 0, {0, -2, 0, 0}, 1, 0, {0, 2, 0, 0}, 1},
    {"different_pictures", 1, 0, {0, 0, 0, 0}, 2, 0, {0, 0, 0, 0}, 1},
    {"same_picture_other_list", 0, 1, {0, 0, 5, 5}, 1, 0, {5, 5, 0, 0}, 0},
    {"one_vs_two_vectors", 1, 0, {0, 0, 0, 0}, 1, 1, {0, 0, 0, 0}, 1},
    {"bi_swapped_lists_match", 1, 2, {8, 0, -8, 0}, 2, 1, {-8, 0, 8, 0}, 0},
    {"bi_swapped_lists_far", 1, 2, {8, 0, -8, 0}, 2, 1, {-8, 0, 12, 0}, 1},
    {"bi_same_picture_cross", 3, 3, {8, 0, -8, 0}, 3, 3, {-8, 0, 8, 0}, 0},
    {"bi_same_picture_straight", 3, 3, {8, 0, -8, 0}, 3, 3, {9, 1, -7, -1}, 0},
    {"bi_same_picture_neither", 3, 3, {8, 0, -8, 0}, 3, 3, {8, 0, 8, 0}, 1},
    {"bi_other_pair", 1, 2, {0, 0, 0, 0}, 1, 3, {0, 0, 0, 0}, 1},
};

// Test output names the case, not the bytes of the record.
void PrintTo(const MotionCase& kCase, std::ostream* pOs) {
  *pOs << kCase.name;
}

class DeblockMotion : public ::testing::TestWithParam<MotionCase> {};

TEST_P(DeblockMotion, LeftEdgeStrength) {
  const MotionCase& c = GetParam();
  Mb p(MbInter16x16), q(MbInter16x16);
  p.Motion(c.p0, c.pv[0], c.pv[1], c.p1, c.pv[2], c.pv[3]);
  q.Motion(c.q0, c.qv[0], c.qv[1], c.q1, c.qv[2], c.qv[3]);
  const uint32_t uiPacked = DeblockingBsMarginalMBAvcbase(&p.d, &q.d, 0);
  const uint32_t uiExpected = c.uiExpected * 0x01010101u;
  EXPECT_EQ(uiExpected, uiPacked);
  EXPECT_EQ(uiExpected, DeblockingBsMarginalMBAvcbase(&q.d, &p.d, 1));  // symmetric, top edge
}

INSTANTIATE_TEST_SUITE_P(Rules, DeblockMotion, ::testing::ValuesIn(kMotionCases),
                         [](const ::testing::TestParamInfo<MotionCase>& i) { return std::string(i.param.name); });

TEST(DeblockStrength, InnerEdgesFollowTheMotionOfEachBlock) {
  // B_8x8-like macroblock: quadrant 1 moves 4 quarter samples right, quadrant 3 uses another picture.
  Mb q(0xF040);
  q.Motion(1, 0, 0);
  for (int k : {2, 3, 6, 7}) q.Block(k, 1, 4, 0);
  for (int k : {10, 11, 14, 15}) q.Block(k, 2, 0, 0);
  uint8_t bs[2][4][4];
  Strengths(q, nullptr, nullptr, bs);
  EXPECT_EQ("0000", Row(bs[0][1]));
  EXPECT_EQ("1111", Row(bs[0][2]));  // x = 8: rows 0, 1 motion, rows 2, 3 picture
  EXPECT_EQ("0000", Row(bs[0][3]));
  EXPECT_EQ("0000", Row(bs[1][1]));
  EXPECT_EQ("0011", Row(bs[1][2]));  // y = 8: quadrant 1 (4, 0) over quadrant 3 (other picture)
  // P_Skip-like macroblock with one vector: nothing inside.
  Mb s(MbSkip);
  s.Motion(1, 7, 7);
  Strengths(s, nullptr, nullptr, bs);
  for (int d = 0; d < 2; d++)
    for (int e = 0; e < 4; e++) EXPECT_EQ("0000", Row(bs[d][e]));
}

// ------------------------------------------------------------------------------------------------
// A two-macroblock picture (32x16) decoded as one or two slices.
class TwoMbPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pMa.reset(new QuelCommon::CMemoryAlign(16));
    m_pCtx.reset(new TagQuelDecoderContext());
    m_pLayer.reset(new TagDqLayer());
    m_pCtx->pAllocator = m_pMa.get();
    m_pCtx->pCurrentLayer = m_pLayer.get();
    m_pCtx->pCurPicture = &m_sCur;
    TagDqLayer* l = m_pLayer.get();
    l->iMbWidth = 2;
    l->iMbHeight = 1;
    l->pDec = &m_sCur;
    l->pMbType = m_uiType;
    l->pSliceIdc = m_iSliceIdc;
    l->pNzc = m_iNzc;
    l->pTransformSize8x8Flag = m_bT8;
    l->pLumaQp = m_iQp;
    l->pChromaQp = m_iQpc;
    for (int i = 0; i < 2; i++) {
      l->pRefIndex[i] = m_iRef[i];
      l->pMv[i] = m_iMv[i];
    }
    memset(m_iRef, -1, sizeof(m_iRef));
    m_sCur.iWidth = 32;
    m_sCur.iHeight = 16;
    m_sCur.iStrides[0] = 40;
    m_sCur.iStrides[1] = m_sCur.iStrides[2] = 24;
    m_vY.assign(40 * 24, 0);
    m_vCb.assign(24 * 16, 128);
    m_vCr.assign(24 * 16, 128);
    m_sCur.pData[0] = m_vY.data() + 4 * 40 + 4;
    m_sCur.pData[1] = m_vCb.data() + 4 * 24 + 4;
    m_sCur.pData[2] = m_vCr.data() + 4 * 24 + 4;
    ASSERT_EQ(0, QuelDeblockingInitState(m_pCtx.get(), 2));
  }
  void TearDown() override {
    QuelDeblockingUninitState(m_pCtx.get());
    EXPECT_EQ(0u, m_pMa->QuelGetMemoryUsage());
  }
  // Records iCount macroblocks from iFirstMb as one slice.
  void DecodeSlice(int iFirstMb, int iCount, int eSliceType, int iIdc) {
    TagSliceHeaders& sh = m_pLayer->sLayerInfo.sSliceHeader;
    sh.iFirstMbInSlice = iFirstMb;
    sh.eSliceType = eSliceType;
    sh.uiDisableDeblockingFilterIdc = iIdc;
    sh.iSliceAlphaC0Offset = 0;
    sh.iSliceBetaOffset = 0;
    m_pLayer->sLayerInfo.iTotalMbInCurSlice = iCount;
    for (int i = iFirstMb; i < iFirstMb + iCount; i++) m_iSliceIdc[i] = iFirstMb << 7;
    ASSERT_EQ(0, QuelDeblockingRecordSlice(m_pCtx.get()));
  }
  int Y(int x, int y) const { return m_sCur.pData[0][y * m_sCur.iStrides[0] + x]; }

  std::unique_ptr<QuelCommon::CMemoryAlign> m_pMa;
  std::unique_ptr<TagQuelDecoderContext> m_pCtx;
  std::unique_ptr<TagDqLayer> m_pLayer;
  SPicture m_sCur = {};
  SPicture m_sRefA = {}, m_sRefB = {};
  uint32_t m_uiType[2] = {};
  int32_t m_iSliceIdc[2] = {-1, -1};
  int8_t m_iNzc[2][24] = {};
  bool m_bT8[2] = {};
  int8_t m_iQp[2] = {30, 30};
  int8_t m_iQpc[2][2] = {{30, 30}, {30, 30}};
  int8_t m_iRef[2][2][16];  // [list][macroblock][block]
  int16_t m_iMv[2][2][16][2] = {};
  std::vector<uint8_t> m_vY, m_vCb, m_vCr;
};

// The reference of a neighbour in another slice is the picture its own slice's list names.
TEST_F(TwoMbPicture, ReferencePicturesComparedAcrossSlicesNotIndices) {
  m_uiType[0] = m_uiType[1] = MbInter16x16;
  memset(m_iRef[0][0], 1, 16);  // list 0 of macroblock 0 (slice 1): index 1 of {A, B} = B
  memset(m_iRef[0][1], 0, 16);  // list 0 of macroblock 1 (slice 2): index 0 of {B, A} = B
  m_pCtx->sRefPic.pRefLists[0][0] = &m_sRefA;
  m_pCtx->sRefPic.pRefLists[0][1] = &m_sRefB;
  DecodeSlice(0, 1, P_SLICE, 0);
  m_pCtx->sRefPic.pRefLists[0][0] = &m_sRefB;
  m_pCtx->sRefPic.pRefLists[0][1] = &m_sRefA;
  DecodeSlice(1, 1, P_SLICE, 0);
  TagDeblockPicState* s = m_pCtx->pDeblockState;
  EXPECT_EQ(s->pRefPic[0][0][0], s->pRefPic[1][0][0]);
  EXPECT_NE(0, s->pRefPic[0][0][0]);
  EXPECT_EQ(0, s->pRefPic[0][1][0]);  // P slices use list 0 only
  Mb p(MbInter16x16), q(MbInter16x16);
  memcpy(p.uiRef, s->pRefPic[0], sizeof(p.uiRef));
  memcpy(q.uiRef, s->pRefPic[1], sizeof(q.uiRef));
  EXPECT_EQ(0u, DeblockingBsMarginalMBAvcbase(&p.d, &q.d, 0));
  // The same index naming different pictures in the two slices gives 1.
  memset(m_iRef[0][1], 1, 16);  // index 1 of {B, A} = A
  DecodeSlice(1, 1, P_SLICE, 0);
  memcpy(q.uiRef, s->pRefPic[1], sizeof(q.uiRef));
  EXPECT_EQ(0x01010101u, DeblockingBsMarginalMBAvcbase(&p.d, &q.d, 0));
  QuelDeblockingFilterPicture(m_pCtx.get());
}

class TwoIntraMbs : public TwoMbPicture {
 protected:
  void Fill() {
    m_uiType[0] = m_uiType[1] = MbIntra16x16;
    for (int y = 0; y < 16; y++)
      for (int x = 0; x < 32; x++) m_sCur.pData[0][y * 40 + x] = x < 16 ? 60 : (x < 24 ? 66 : 72);
  }
  void ExpectBoundary(bool bFiltered) {
    // 8.7.2.4 by hand at QP 30 (alpha 25, beta 8), bS 4, step 60 | 66: strong 3-tap forms.
    const int kFiltered[6] = {61, 62, 62, 64, 65, 65};
    const int kRaw[6] = {60, 60, 60, 66, 66, 66};
    for (int y = 0; y < 16; y++)
      for (int i = 0; i < 6; i++) EXPECT_EQ(bFiltered ? kFiltered[i] : kRaw[i], Y(13 + i, y)) << y << " " << i;
  }
  void ExpectInner(bool bFiltered) {
    // 8.7.2.3 by hand at QP 30, bS 3 (tC0 2, tC 4), step 66 | 72: p1 67, p0 68, q0 70, q1 70.
    const int kFiltered[4] = {67, 68, 70, 70};
    const int kRaw[4] = {66, 66, 72, 72};
    for (int y = 0; y < 16; y++)
      for (int i = 0; i < 4; i++) EXPECT_EQ(bFiltered ? kFiltered[i] : kRaw[i], Y(22 + i, y)) << y << " " << i;
  }
};

TEST_F(TwoIntraMbs, Idc0FiltersSliceBoundaryAndInnerEdges) {
  Fill();
  DecodeSlice(0, 1, I_SLICE, 0);
  DecodeSlice(1, 1, I_SLICE, 0);
  QuelDeblockingFilterPicture(m_pCtx.get());
  ExpectBoundary(true);
  ExpectInner(true);
}

TEST_F(TwoIntraMbs, Idc2KeepsSliceBoundary) {
  Fill();
  DecodeSlice(0, 1, I_SLICE, 2);
  DecodeSlice(1, 1, I_SLICE, 2);
  QuelDeblockingFilterPicture(m_pCtx.get());
  ExpectBoundary(false);
  ExpectInner(true);
}

TEST_F(TwoIntraMbs, Idc2FiltersInsideOneSlice) {
  Fill();
  DecodeSlice(0, 2, I_SLICE, 2);
  QuelDeblockingFilterPicture(m_pCtx.get());
  ExpectBoundary(true);
  ExpectInner(true);
}

TEST_F(TwoIntraMbs, Idc1FiltersNothingAndSlicesMayComeInAnyOrder) {
  Fill();
  DecodeSlice(1, 1, I_SLICE, 1);
  DecodeSlice(0, 1, I_SLICE, 0);
  QuelDeblockingFilterPicture(m_pCtx.get());
  // Macroblock 1 (idc 1) filters none of its edges; macroblock 0 has no left or top neighbour.
  ExpectBoundary(false);
  ExpectInner(false);
}

TEST_F(TwoIntraMbs, SecondSliceOfTwoDecodedFirstGivesTheSameResult) {
  Fill();
  DecodeSlice(1, 1, I_SLICE, 0);
  DecodeSlice(0, 1, I_SLICE, 0);
  QuelDeblockingFilterPicture(m_pCtx.get());
  ExpectBoundary(true);
  ExpectInner(true);
}

TEST_F(TwoIntraMbs, LowQpSkipsEdges) {
  Fill();
  m_iQp[0] = m_iQp[1] = 15;  // alpha(15) = 0
  DecodeSlice(0, 2, I_SLICE, 0);
  QuelDeblockingFilterPicture(m_pCtx.get());
  ExpectBoundary(false);
  ExpectInner(false);
}

}  // namespace
