// Zorvan. Licensed under the BSD 2-Clause licence.
// base_layer_mv_test.cpp: the vector the top layer of a scalable stream inherits from the layer below as the first
// candidate of its motion searches
#include <gtest/gtest.h>

#include <vector>

#include "encoder/dq_layer.h"
#include "encoder/md_inter.h"
#include "encoder/mb_cache.h"

namespace {

using QuelEnc::TagDqLayer;
using QuelEnc::TagMB;
using QuelEnc::TagMV;

struct BaseMvCase {
  const char* name;
  int iBaseMbW, iBaseMbH;  // layer below, in macroblocks
  int iCurMbW, iCurMbH;    // this layer
  int iCurMbX, iCurMbY;    // the macroblock asking
  uint32_t uiBaseType;     // type of the macroblock below
  int iBaseMbIdx;          // which macroblock below must be read (by hand), and which of its 4x4 blocks
  int iBlock;
  int iExpX, iExpY;        // the vector (5, -3) of that block scaled to this layer, by hand
};

void PrintTo(const BaseMvCase& c, std::ostream* os) { *os << c.name; }

class BaseLayerMv : public ::testing::TestWithParam<BaseMvCase> {};

TEST_P(BaseLayerMv, TakesTheBlockUnderTheMacroblockScaledToTheLayer) {
  const BaseMvCase& c = GetParam();
  const int kBaseMbs = c.iBaseMbW * c.iBaseMbH;
  std::vector<TagMB> baseMbs(kBaseMbs);
  std::vector<TagMV> mvs(16 * kBaseMbs);
  for (int m = 0; m < kBaseMbs; ++m) {
    baseMbs[m].uiMbType = QuelEnc::MB_TYPE_16x16;
    baseMbs[m].sMv = &mvs[16 * m];
    // Every other block holds a vector that no case expects.
    for (int b = 0; b < 16; ++b) mvs[16 * m + b] = TagMV{static_cast<int16_t>(100 + m), static_cast<int16_t>(b)};
  }
  baseMbs[c.iBaseMbIdx].uiMbType = c.uiBaseType;
  mvs[16 * c.iBaseMbIdx + c.iBlock] = TagMV{5, -3};
  TagDqLayer base = {};
  base.iMbWidth = static_cast<int16_t>(c.iBaseMbW);
  base.iMbHeight = static_cast<int16_t>(c.iBaseMbH);
  base.sMbDataP = baseMbs.data();
  TagDqLayer cur = {};
  cur.iMbWidth = static_cast<int16_t>(c.iCurMbW);
  cur.iMbHeight = static_cast<int16_t>(c.iCurMbH);
  cur.pRefLayer = &base;
  TagMB mb = {};
  mb.iMbX = static_cast<int16_t>(c.iCurMbX);
  mb.iMbY = static_cast<int16_t>(c.iCurMbY);
  const TagMV kMv = QuelEnc::QuelBaseLayerMv(&cur, &mb);
  EXPECT_EQ(kMv.iMvX, c.iExpX);
  EXPECT_EQ(kMv.iMvY, c.iExpY);
}

const BaseMvCase kBaseMvCases[] = {
    // Twice the size: macroblock (3, 1) lies over macroblock (1, 0) below, its bottom-left quadrant, block 10.
    {"ratio2_doubles", 2, 2, 4, 4, 3, 1, QuelEnc::MB_TYPE_16x16, 1, 10, 10, -6},
    {"ratio2_origin", 2, 2, 4, 4, 0, 0, QuelEnc::MB_TYPE_16x8, 0, 0, 10, -6},
    {"ratio2_skip_below", 2, 2, 4, 4, 2, 3, QuelEnc::MB_TYPE_SKIP, 3, 8, 10, -6},
    // Four times: macroblock (7, 7) at sample (28, 28) below, macroblock 3, block 15; the vector times four.
    {"ratio4", 2, 2, 8, 8, 7, 7, QuelEnc::MB_TYPE_16x16, 3, 15, 20, -12},
    // One and a half: macroblock (2, 0) at sample x 21 below (macroblock 1, column 1); 7.5 and -4.5 toward zero.
    {"ratio1_5", 2, 2, 3, 3, 2, 0, QuelEnc::MB_TYPE_16x16, 1, 1, 7, -4},
    // An intra macroblock below gives no vector.
    {"intra_below", 2, 2, 4, 4, 3, 1, QuelEnc::MB_TYPE_INTRA16x16, 1, 10, 0, 0},
};

INSTANTIATE_TEST_SUITE_P(Encoder, BaseLayerMv, ::testing::ValuesIn(kBaseMvCases),
                         [](const ::testing::TestParamInfo<BaseMvCase>& info) { return std::string(info.param.name); });

TEST(BaseLayerMvNoLayerBelow, IsZero) {
  TagDqLayer cur = {};
  cur.iMbWidth = 4;
  cur.iMbHeight = 4;
  TagMB mb = {};
  const TagMV kMv = QuelEnc::QuelBaseLayerMv(&cur, &mb);
  EXPECT_EQ(kMv.iMvX, 0);
  EXPECT_EQ(kMv.iMvY, 0);
}

}  // namespace
