// Zorvan. Licensed under the BSD 2-Clause licence.
// idct_test.cpp: known answers of the 4x4 and 8x8 inverse transforms with residual addition
#include <stdint.h>
#include <string.h>

#include <gtest/gtest.h>

#include "common/idct.h"

using namespace QuelCommon;

namespace {

constexpr int kStride = 24;

struct Block {
  uint8_t uiPix[kStride * 12];
  explicit Block(uint8_t v) { memset(uiPix, v, sizeof(uiPix)); }
};

struct DcCase {
  const char* kpName;
  int16_t iDc;
  uint8_t uiPred;
  uint8_t uiExpected;
};

// A lone DC c gives r = c everywhere (both butterflies pass it through); the sample gains (c + 32) >> 6.
const DcCase kDcCases[] = {
    {"plus10", 640, 100, 110},   // (640 + 32) >> 6 = 10
    {"minus10", -640, 100, 90},  // (-608) >> 6 = -10 (arithmetic shift rounds down)
    {"clipHigh", 640, 250, 255},
    {"clipLow", -640, 5, 0},
    {"belowHalf", 31, 100, 100},
    {"half", 32, 100, 101},
};

// Test output names the case, not the bytes of the record.
void PrintTo(const DcCase& kCase, std::ostream* pOs) {
  *pOs << kCase.kpName;
}

class IdctDc : public ::testing::TestWithParam<DcCase> {};

TEST_P(IdctDc, FourByFour) {
  const DcCase c = GetParam();
  int16_t iCoef[16] = {c.iDc};
  Block b(c.uiPred);
  IdctResAddPred_c(b.uiPix + kStride + 1, kStride, iCoef);
  for (int y = 0; y < 12; y++)
    for (int x = 0; x < kStride; x++) {
      const bool bIn = y >= 1 && y < 5 && x >= 1 && x < 5;
      ASSERT_EQ(b.uiPix[y * kStride + x], bIn ? c.uiExpected : c.uiPred) << x << "," << y;
    }
}

TEST_P(IdctDc, EightByEight) {
  const DcCase c = GetParam();
  int16_t iCoef[64] = {c.iDc};
  Block b(c.uiPred);
  IdctResAddPred8x8_c(b.uiPix + kStride + 2, kStride, iCoef);
  for (int y = 0; y < 12; y++)
    for (int x = 0; x < kStride; x++) {
      const bool bIn = y >= 1 && y < 9 && x >= 2 && x < 10;
      ASSERT_EQ(b.uiPix[y * kStride + x], bIn ? c.uiExpected : c.uiPred) << x << "," << y;
    }
}

INSTANTIATE_TEST_SUITE_P(Idct, IdctDc, ::testing::ValuesIn(kDcCases),
                         [](const ::testing::TestParamInfo<DcCase>& i) { return std::string(i.param.kpName); });

TEST(Idct, FourByFourFirstAcCoefficient) {
  // c1 = 64 in row 0: e = f = 0, g = 32, h = 64 -> 64, 32, -32, -64, repeated down every column;
  // (r + 32) >> 6 = 1, 1, 0, -1.
  int16_t iCoef[16] = {0, 64};
  Block b(100);
  IdctResAddPred_c(b.uiPix, kStride, iCoef);
  const uint8_t kExpected[4] = {101, 101, 100, 99};
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) EXPECT_EQ(b.uiPix[y * kStride + x], kExpected[x]);
}

TEST(Idct, EightByEightFirstAcCoefficient) {
  // d1 = 64: a3 = 64, a5 = -64, a7 = 96, a1 = 0; b1 = 24, b3 = 48, b5 = 80, b7 = 96
  // -> 96, 80, 48, 24, -24, -48, -80, -96 on every row; (r + 32) >> 6 = 2, 1, 1, 0, 0, -1, -1, -1.
  int16_t iCoef[64] = {0, 64};
  Block b(100);
  IdctResAddPred8x8_c(b.uiPix, kStride, iCoef);
  const uint8_t kExpected[8] = {102, 101, 101, 100, 100, 99, 99, 99};
  for (int y = 0; y < 8; y++)
    for (int x = 0; x < 8; x++) EXPECT_EQ(b.uiPix[y * kStride + x], kExpected[x]);
}

TEST(Idct, FourBlocksFollowCountsAndDc) {
  // Block 0: count set; block 1: DC only (count 0); block 2: AC only with count 0 -> skipped;
  // block 3: nothing.
  int16_t iCoef[64] = {};
  iCoef[0] = 640;
  iCoef[16] = -640;
  iCoef[32 + 1] = 640;
  const int8_t kNzc[8] = {1, 0, 0, 0, 0, 0, 0, 0};
  Block b(100);
  IdctFourResAddPred_c(b.uiPix, kStride, iCoef, kNzc);
  EXPECT_EQ(b.uiPix[0], 110);
  EXPECT_EQ(b.uiPix[4], 90);
  EXPECT_EQ(b.uiPix[4 * kStride], 100);
  EXPECT_EQ(b.uiPix[4 * kStride + 4], 100);
  // Block 2 with its count at +4 set is transformed.
  const int8_t kNzc2[8] = {0, 0, 0, 0, 1, 0, 0, 0};
  Block b2(100);
  IdctFourResAddPred_c(b2.uiPix, kStride, iCoef, kNzc2);
  EXPECT_EQ(b2.uiPix[4 * kStride], 100 + 10);  // c1 = 640: r = 640 at column 0
  EXPECT_EQ(b2.uiPix[4], 90);
  EXPECT_EQ(b2.uiPix[0], 110);
}

}  // namespace
