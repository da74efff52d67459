// Zorvan. Licensed under the BSD 2-Clause licence.
// deblocking_filter_test.cpp: the encoder's boundary strengths of P-picture macroblocks (intra
// neighbours, coefficients, reference pictures named by different or equal indices, vectors one
// and four quarter samples apart), worked out by hand
#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "common/cpu.h"
#include "encoder/deblocking_filter.h"

using namespace QuelEnc;

namespace {

// A 2 x 2 macroblock layer whose macroblocks are set up by each case; every block starts as
// P 16x16 with vector 0, reference index 0 and no coefficients.
struct Layer {
  TagDqLayer sDq;
  TagMB sMb[4];
  int8_t iNzc[4][24];
  TagMV sMv[4][16];
  int8_t iRef[4][4];
  Layer() {
    memset(&sDq, 0, sizeof(sDq));
    memset(sMb, 0, sizeof(sMb));
    memset(iNzc, 0, sizeof(iNzc));
    memset(sMv, 0, sizeof(sMv));
    memset(iRef, 0, sizeof(iRef));
    sDq.iMbWidth = sDq.iMbHeight = 2;
    sDq.sMbDataP = sMb;
    for (int i = 0; i < 4; ++i) {
      sMb[i].uiMbType = MB_TYPE_16x16;
      sMb[i].iMbX = static_cast<int16_t>(i % 2);
      sMb[i].iMbY = static_cast<int16_t>(i / 2);
      sMb[i].iMbXY = i;
      sMb[i].pNonZeroCount = iNzc[i];
      sMb[i].sMv = sMv[i];
      sMb[i].pRefIndex = iRef[i];
    }
  }
};

struct StrengthCase {
  const char* kpName;
  void (*pfnSetUp)(Layer*, TagDeblockRefIds*);
  int iMb;               // the macroblock whose strengths are read (3: left neighbour 2, top neighbour 1)
  uint8_t uiLeft[4];     // left macroblock edge, rows 0-3 of 4x4 blocks
  uint8_t uiTop[4];      // top macroblock edge, columns 0-3
  uint8_t uiInnerV1[4];  // the first inner vertical edge
  uint8_t uiInnerH2[4];  // the middle inner horizontal edge
};

void TwoPictures(TagDeblockRefIds* pIds) {
  pIds->iCount = 2;
  pIds->uiId[0] = 1;
  pIds->uiId[1] = 2;
}

const StrengthCase kCases[] = {
    {"same_motion_no_coefficients", [](Layer*, TagDeblockRefIds* pIds) { TwoPictures(pIds); }, 3,
     {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"intra_left_neighbour",
     [](Layer* l, TagDeblockRefIds* pIds) {
       TwoPictures(pIds);
       l->sMb[2].uiMbType = MB_TYPE_INTRA16x16;
     },
     3, {4, 4, 4, 4}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"intra_macroblock_itself",
     [](Layer* l, TagDeblockRefIds* pIds) {
       TwoPictures(pIds);
       l->sMb[3].uiMbType = MB_TYPE_INTRA4x4;
     },
     3, {4, 4, 4, 4}, {4, 4, 4, 4}, {3, 3, 3, 3}, {3, 3, 3, 3}},
    {"coefficients_on_either_side",
     [](Layer* l, TagDeblockRefIds* pIds) {
       TwoPictures(pIds);
       l->iNzc[2][7] = 3;  // left neighbour, raster block 7: right column, row 1
       l->iNzc[3][8] = 1;  // raster block 8: left column, row 2
       l->iNzc[1][13] = 1; // top neighbour, bottom row, column 1
     },
     3, {0, 2, 2, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {2, 0, 0, 0}},
    {"different_reference_pictures",
     [](Layer* l, TagDeblockRefIds* pIds) {
       TwoPictures(pIds);
       l->iRef[3][1] = 1;  // top-right quadrant refers to the second picture
     },
     3, {0, 0, 0, 0}, {0, 0, 1, 1}, {0, 0, 0, 0}, {0, 0, 1, 1}},
    {"two_indices_one_picture",
     [](Layer* l, TagDeblockRefIds* pIds) {
       pIds->iCount = 2;
       pIds->uiId[0] = pIds->uiId[1] = 1;
       l->iRef[3][1] = 1;
     },
     3, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"vectors_four_quarter_samples_apart",
     [](Layer* l, TagDeblockRefIds* pIds) {
       TwoPictures(pIds);
       for (int b = 0; b < 16; ++b) l->sMv[3][b].iMvY = 4;
       l->sMv[3][0].iMvY = 3;  // block 0 differs by 3 from its neighbours, 1 from block 1
     },
     3, {0, 1, 1, 1}, {0, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    {"horizontal_vector_inside",
     [](Layer* l, TagDeblockRefIds* pIds) {
       TwoPictures(pIds);
       for (int b = 0; b < 16; ++b)
         if (b % 4 >= 1) l->sMv[3][b].iMvX = -4;  // columns 1-3 move left by one sample
     },
     3, {0, 0, 0, 0}, {0, 1, 1, 1}, {1, 1, 1, 1}, {0, 0, 0, 0}},
};

class Strengths : public testing::TestWithParam<StrengthCase> {};

TEST_P(Strengths, AsWorkedOutByHand) {
  const StrengthCase& c = GetParam();
  Layer l;
  TagDeblockRefIds sIds;
  memset(&sIds, 0, sizeof(sIds));
  c.pfnSetUp(&l, &sIds);
  for (uint32_t uiMask : {0u, QuelCPUFeatureDetect(nullptr)}) {
    QuelCommon::TagDeblockingFunc sFunc;
    QuelCommon::DeblockingInit(&sFunc, uiMask);
    uint8_t uiBs[2][4][4];
    memset(uiBs, 0xEE, sizeof(uiBs));
    DeblockingMbStrengths(&sFunc, &l.sDq, &sIds, &l.sMb[c.iMb], true, true, uiBs);
    const std::string kWhere = " (cpu mask " + std::to_string(uiMask) + ")";
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(c.uiLeft[k], uiBs[0][0][k]) << "left edge, segment " << k << kWhere;
      EXPECT_EQ(c.uiTop[k], uiBs[1][0][k]) << "top edge, segment " << k << kWhere;
      EXPECT_EQ(c.uiInnerV1[k], uiBs[0][1][k]) << "vertical edge 1, segment " << k << kWhere;
      EXPECT_EQ(c.uiInnerH2[k], uiBs[1][2][k]) << "horizontal edge 2, segment " << k << kWhere;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Deblock, Strengths, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<StrengthCase>& i) { return std::string(i.param.kpName); });

// A macroblock edge that is not filtered (picture edge, slice boundary with idc 2) has strength 0,
// also towards an intra neighbour.
TEST(DeblockStrengths, UnfilteredMacroblockEdgesAreZero) {
  Layer l;
  TagDeblockRefIds sIds;
  TwoPictures(&sIds);
  l.sMb[2].uiMbType = MB_TYPE_INTRA4x4;
  l.sMb[1].uiMbType = MB_TYPE_INTRA4x4;
  QuelCommon::TagDeblockingFunc sFunc;
  QuelCommon::DeblockingInit(&sFunc, 0);
  uint8_t uiBs[2][4][4];
  DeblockingMbStrengths(&sFunc, &l.sDq, &sIds, &l.sMb[3], false, false, uiBs);
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(0, uiBs[0][0][k]);
    EXPECT_EQ(0, uiBs[1][0][k]);
  }
}

}  // namespace
