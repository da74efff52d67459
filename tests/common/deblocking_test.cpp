// Zorvan. Licensed under the BSD 2-Clause licence.
// deblocking_test.cpp: edge filters worked by hand from H.264 8.7.2.3 and 8.7.2.4, and the thresholds
#include <stdint.h>
#include <string.h>

#include <gtest/gtest.h>

#include "common/deblocking_common.h"

using namespace QuelCommon;

namespace {

// The line p3 p2 p1 p0 | q0 q1 q2 q3 used in every case.
const uint8_t kLine[8] = {58, 60, 62, 64, 72, 70, 69, 68};

enum EKind { kLumaLt4, kLumaEq4, kChromaLt4, kChromaEq4 };

struct EdgeCase {
  const char* kpName;
  EKind eKind;
  int32_t iAlpha, iBeta;
  int8_t iTc[4];
  uint8_t uiExpected[8];  // p3 .. q3 after filtering
};

const EdgeCase kCases[] = {
    // delta = (4 x 8 - 8 + 4) >> 3 = 3 within tc = 2 + 1 + 1; p1 += clip(2, (60 + 68 - 124) >> 1),
    // q1 += clip(2, (69 + 68 - 140) >> 1) = -2.
    {"lt4_normal", kLumaLt4, 20, 6, {2, 2, 2, 2}, {58, 60, 64, 67, 69, 68, 69, 68}},
    // tc0 = 0 still moves p0/q0 by up to tc = 0 + 1 + 1 = 2.
    {"lt4_tc0_zero", kLumaLt4, 20, 6, {0, 0, 0, 0}, {58, 60, 62, 66, 70, 70, 69, 68}},
    {"lt4_tc_negative", kLumaLt4, 20, 6, {-1, -1, -1, -1}, {58, 60, 62, 64, 72, 70, 69, 68}},
    {"lt4_alpha_fails", kLumaLt4, 8, 6, {2, 2, 2, 2}, {58, 60, 62, 64, 72, 70, 69, 68}},
    {"lt4_beta_fails", kLumaLt4, 20, 2, {2, 2, 2, 2}, {58, 60, 62, 64, 72, 70, 69, 68}},
    {"lt4_alpha_zero", kLumaLt4, 0, 0, {2, 2, 2, 2}, {58, 60, 62, 64, 72, 70, 69, 68}},
    // beta 4: ap = 4 fails, aq = 3 passes: tc = 3, only q1 moves: (69 + 68 - 140) >> 1 = -2.
    {"lt4_one_side", kLumaLt4, 20, 4, {2, 2, 2, 2}, {58, 60, 62, 67, 69, 68, 69, 68}},
    // |p0 - q0| = 8 < (40 >> 2) + 2: p0 = 530 >> 3, p1 = 260 >> 2, p2 = 498 >> 3; q0 = 547 >> 3,
    // q1 = 277 >> 2, q2 = 553 >> 3.
    {"eq4_strong", kLumaEq4, 40, 6, {}, {58, 62, 65, 66, 68, 69, 69, 68}},
    // alpha 24: (24 >> 2) + 2 = 8 is not above |p0 - q0|: three-tap p0 = 260 >> 2, q0 = 276 >> 2.
    {"eq4_at_threshold", kLumaEq4, 24, 6, {}, {58, 60, 62, 65, 69, 70, 69, 68}},
    {"eq4_beta_fails", kLumaEq4, 40, 2, {}, {58, 60, 62, 64, 72, 70, 69, 68}},
    // Chroma tc 1 (tC0 0): delta 3 clipped to 1.
    {"chroma_lt4_tc1", kChromaLt4, 20, 6, {1, 1, 1, 1}, {58, 60, 62, 65, 71, 70, 69, 68}},
    {"chroma_lt4_tc0_skips", kChromaLt4, 20, 6, {0, 0, 0, 0}, {58, 60, 62, 64, 72, 70, 69, 68}},
    {"chroma_eq4", kChromaEq4, 20, 6, {}, {58, 60, 62, 65, 69, 70, 69, 68}},
};

// Test output names the case, not the bytes of the record.
void PrintTo(const EdgeCase& kCase, std::ostream* pOs) {
  *pOs << kCase.kpName;
}

class Deblock : public ::testing::TestWithParam<EdgeCase> {};

constexpr int kStride = 24;

// Writes the line across the edge on every one of iLines lines; bVertEdge puts it along rows.
void Fill(uint8_t* pBuf, bool bAcrossRows, int iLines) {
  memset(pBuf, 0, kStride * kStride);
  for (int l = 0; l < iLines; l++)
    for (int i = 0; i < 8; i++) {
      const int iPos = bAcrossRows ? (i * kStride + 2 + l) : ((2 + l) * kStride + i);
      pBuf[iPos] = kLine[i];
    }
}

uint8_t Sample(const uint8_t* pBuf, bool bAcrossRows, int iLine, int i) {
  return bAcrossRows ? pBuf[i * kStride + 2 + iLine] : pBuf[(2 + iLine) * kStride + i];
}

TEST_P(Deblock, BothDirectionsMatchTheHandResult) {
  const EdgeCase c = GetParam();
  const bool bLuma = c.eKind == kLumaLt4 || c.eKind == kLumaEq4;
  const int iLines = bLuma ? 16 : 8;
  for (int iDir = 0; iDir < 2; iDir++) {
    const bool bAcrossRows = iDir == 0;  // V kernels: p above, q below
    uint8_t uiCb[kStride * kStride], uiCr[kStride * kStride];
    Fill(uiCb, bAcrossRows, iLines);
    Fill(uiCr, bAcrossRows, iLines);
    uint8_t* pQ0Cb = bAcrossRows ? uiCb + 4 * kStride + 2 : uiCb + 2 * kStride + 4;
    uint8_t* pQ0Cr = bAcrossRows ? uiCr + 4 * kStride + 2 : uiCr + 2 * kStride + 4;
    switch (c.eKind) {
      case kLumaLt4:
        (bAcrossRows ? DeblockLumaLt4V_c : DeblockLumaLt4H_c)(pQ0Cb, kStride, c.iAlpha, c.iBeta, c.iTc);
        break;
      case kLumaEq4:
        (bAcrossRows ? DeblockLumaEq4V_c : DeblockLumaEq4H_c)(pQ0Cb, kStride, c.iAlpha, c.iBeta);
        break;
      case kChromaLt4:
        (bAcrossRows ? DeblockChromaLt4V_c : DeblockChromaLt4H_c)(pQ0Cb, pQ0Cr, kStride, c.iAlpha, c.iBeta, c.iTc);
        break;
      case kChromaEq4:
        (bAcrossRows ? DeblockChromaEq4V_c : DeblockChromaEq4H_c)(pQ0Cb, pQ0Cr, kStride, c.iAlpha, c.iBeta);
        break;
    }
    for (int l = 0; l < iLines; l++)
      for (int i = 0; i < 8; i++) {
        ASSERT_EQ(Sample(uiCb, bAcrossRows, l, i), c.uiExpected[i]) << "dir " << iDir << " line " << l << " i " << i;
        if (!bLuma) {
          ASSERT_EQ(Sample(uiCr, bAcrossRows, l, i), c.uiExpected[i]) << "Cr line " << l;
        }
      }
  }
}

INSTANTIATE_TEST_SUITE_P(Edges, Deblock, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<EdgeCase>& i) { return std::string(i.param.kpName); });

TEST(Deblock, NegativeTcSkipsOnlyItsFourLines) {
  uint8_t uiBuf[kStride * kStride];
  Fill(uiBuf, true, 16);
  const int8_t kTc[4] = {2, -1, 2, 2};
  DeblockLumaLt4V_c(uiBuf + 4 * kStride + 2, kStride, 20, 6, kTc);
  for (int l = 0; l < 16; l++) EXPECT_EQ(Sample(uiBuf, true, l, 3), (l >= 4 && l < 8) ? 64 : 67) << l;
  // One-plane chroma: tc[k] covers lines 2k and 2k + 1.
  Fill(uiBuf, false, 8);
  const int8_t kCTc[4] = {1, 0, 1, 1};
  DeblockChromaLt4H2_c(uiBuf + 2 * kStride + 4, kStride, 20, 6, kCTc);
  for (int l = 0; l < 8; l++) EXPECT_EQ(Sample(uiBuf, false, l, 3), (l == 2 || l == 3) ? 64 : 65) << l;
}

TEST(DeblockTables, ArrangedAroundTheStandardTables) {
  for (int i = 0; i < 12 + 16; i++) {
    EXPECT_EQ(g_kuiAlphaTable[i], 0) << i;
    EXPECT_EQ(g_kiBetaTable[i], 0) << i;
  }
  EXPECT_EQ(g_kuiAlphaTable[12 + 16], 4);
  EXPECT_EQ(g_kuiAlphaTable[12 + 40], 80);  // Table 8-16, indexA 40
  EXPECT_EQ(g_kiBetaTable[12 + 40], 13);
  EXPECT_EQ(g_kiBetaTable[12 + 26], 6);
  for (int i = 12 + 50; i < 76; i++) {
    EXPECT_EQ(g_kuiAlphaTable[i], 255) << i;
    EXPECT_EQ(g_kiBetaTable[i], 18) << i;
  }
  for (int i = 0; i < 76; i++) EXPECT_EQ(g_kiTc0Table[i][0], -1) << i;
  const int8_t kRow51[4] = {-1, 13, 17, 25};
  for (int i = 63; i < 76; i++) EXPECT_EQ(memcmp(g_kiTc0Table[i], kRow51, 4), 0) << i;
  const int8_t kRow40[4] = {-1, 4, 5, 7};  // Table 8-17, indexA 40
  EXPECT_EQ(memcmp(g_kiTc0Table[52], kRow40, 4), 0);
  const int8_t kRow17[4] = {-1, 0, 0, 1};
  EXPECT_EQ(memcmp(g_kiTc0Table[29], kRow17, 4), 0);
}

}  // namespace
