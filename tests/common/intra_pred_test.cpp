// Zorvan. Licensed under the BSD 2-Clause licence.
// intra_pred_test.cpp: known answers of the intra predictors (H.264 8.3) worked by hand
#include <stdint.h>
#include <string.h>

#include <gtest/gtest.h>

#include <vector>

#include "common/intra_pred.h"

using namespace QuelDec;

namespace {

// Checks the intra predictors against samples worked out by hand from small sets of neighbours. A
// test writes the row above and the column left of a block inside a zeroed picture, runs a
// predictor in place, and reads samples back by block coordinates. Predictors write the block and
// leave its neighbours alone, so several can run in turn over one set of edges, each overwriting
// the last result. The closing test turns from sample values to the function table that
// InitPredFunc fills.
constexpr int kStride = 40;

// A picture area with the block at (8, 8); neighbours are set per test.
struct Area {
  uint8_t uiPix[kStride * 32];
  // Zero is part of the test data: the plane saturation test and the 8x8 filter test both rely on
  // neighbours they leave unset being 0.
  Area() { memset(uiPix, 0, sizeof(uiPix)); }
  uint8_t* Blk() { return uiPix + 8 * kStride + 8; }
  // Coordinates are relative to the block, so -1 reaches the row above or the column to the left.
  // The 8-sample margin keeps x from -8 to 31 and y from -8 to 23 inside the array; nothing checks
  // this.
  uint8_t& At(int x, int y) { return Blk()[y * kStride + x]; }
  void SetTop(const int* v, int n) {
    for (int i = 0; i < n; i++) At(i, -1) = static_cast<uint8_t>(v[i]);
  }
  void SetLeft(const int* v, int n) {
    for (int i = 0; i < n; i++) At(-1, i) = static_cast<uint8_t>(v[i]);
  }
};

TEST(Intra4x4, DcAndDdlWorkedByHand) {
  Area a;
  const int kTop[8] = {0, 8, 16, 24, 32, 40, 48, 56}, kLeft[4] = {1, 2, 3, 4};
  a.SetTop(kTop, 8);
  a.SetLeft(kLeft, 4);
  QuelI4x4LumaPredDc_c(a.Blk(), kStride);  // (0 + 8 + 16 + 24 + 1 + 2 + 3 + 4 + 4) >> 3 = 7
  EXPECT_EQ(a.At(0, 0), (48 + 10 + 4) >> 3);
  EXPECT_EQ(a.At(3, 3), 7);
  // DDL on a linear top row: interior samples are T[x + y + 1]; (3, 3) = (T6 + 3 T7 + 2) >> 2 = 54.
  QuelI4x4LumaPredDDL_c(a.Blk(), kStride);
  // With T[i] = 8i the three-tap filter returns its middle sample, 8(x + y + 1). The last corner
  // has no T8 to read and repeats T7, which gives (48 + 168 + 2) >> 2 = 54 instead of 56.
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) EXPECT_EQ(a.At(x, y), (x == 3 && y == 3) ? 54 : 8 * (x + y + 1)) << x << y;
}

TEST(Intra4x4, TopVariantsIgnoreTheTopRightSamples) {
  Area a;
  // The four 255s are bait: a Top variant that read them instead of repeating T[3] would give
  // values well above 24.
  const int kTop[8] = {0, 8, 16, 24, 255, 255, 255, 255};
  a.SetTop(kTop, 8);
  QuelI4x4LumaPredDDLTop_c(a.Blk(), kStride);
  // T[4..7] = T[3] = 24: (0, 0) = F3(0, 8, 16) = 8, (2, 0) = F3(16, 24, 24) = 22, then 24.
  EXPECT_EQ(a.At(0, 0), 8);
  EXPECT_EQ(a.At(1, 0), 16);
  EXPECT_EQ(a.At(2, 0), 22);
  EXPECT_EQ(a.At(3, 0), 24);
  EXPECT_EQ(a.At(3, 3), 24);
  QuelI4x4LumaPredVLTop_c(a.Blk(), kStride);
  EXPECT_EQ(a.At(3, 0), 24);  // (T3 + T4 + 1) >> 1 with T4 = T3
  EXPECT_EQ(a.At(0, 0), 4);   // (T0 + T1 + 1) >> 1
  // DDLTop equals DDL when the top-right samples already equal T[3].
  Area b, c;
  const int kFlat[8] = {0, 8, 16, 24, 24, 24, 24, 24};
  b.SetTop(kFlat, 8);
  c.SetTop(kFlat, 8);
  QuelI4x4LumaPredDDL_c(b.Blk(), kStride);
  QuelI4x4LumaPredDDLTop_c(c.Blk(), kStride);
  // Comparing the whole area, not just the 4x4 block, also catches a stray write made by only one
  // of the two.
  EXPECT_EQ(memcmp(b.uiPix, c.uiPix, sizeof(b.uiPix)), 0);
}

TEST(Intra4x4, HorizontalUpWorkedByHand) {
  Area a;
  const int kLeft[4] = {10, 20, 30, 40};
  a.SetLeft(kLeft, 4);
  QuelI4x4LumaPredHU_c(a.Blk(), kStride);
  // Values depend on x + 2y. Even positions average two left samples, (10 + 20 + 1) >> 1 = 15, and
  // odd ones filter three, (10 + 40 + 30 + 2) >> 2 = 20. Position 5 repeats the last sample, (30 +
  // 120 + 2) >> 2 = 38, and everything past it is L3 = 40.
  const uint8_t kExpected[4][4] = {{15, 20, 25, 30}, {25, 30, 35, 38}, {35, 38, 40, 40}, {40, 40, 40, 40}};
  for (int y = 0; y < 4; y++)
    for (int x = 0; x < 4; x++) EXPECT_EQ(a.At(x, y), kExpected[y][x]) << x << y;
}

TEST(Intra4x4, DiagonalDownRightAndVerticalRightWorkedByHand) {
  Area a;
  const int kTop[4] = {20, 40, 60, 80}, kLeft[4] = {12, 14, 16, 18};
  a.SetTop(kTop, 4);
  a.SetLeft(kLeft, 4);
  // SetTop and SetLeft start at index 0, so the corner that both diagonal modes read must be set
  // separately.
  a.At(-1, -1) = 10;
  QuelI4x4LumaPredDDR_c(a.Blk(), kStride);
  EXPECT_EQ(a.At(0, 0), (20 + 20 + 12 + 2) >> 2);  // F3(T0, corner, L0)
  EXPECT_EQ(a.At(1, 0), (10 + 40 + 40 + 2) >> 2);  // F3(corner, T0, T1) = 23
  EXPECT_EQ(a.At(0, 1), (10 + 24 + 14 + 2) >> 2);  // F3(corner, L0, L1) = 12
  EXPECT_EQ(a.At(0, 3), (14 + 32 + 18 + 2) >> 2);  // F3(L1, L2, L3) = 16
  QuelI4x4LumaPredVR_c(a.Blk(), kStride);
  EXPECT_EQ(a.At(0, 0), 15);                       // (corner + T0 + 1) >> 1
  EXPECT_EQ(a.At(0, 1), (12 + 20 + 20 + 2) >> 2);  // zVR = -1: F3(L0, corner, T0) = 13
  EXPECT_EQ(a.At(0, 2), (10 + 24 + 14 + 2) >> 2);  // zVR = -2: F3(corner, L0, L1) = 12
  EXPECT_EQ(a.At(3, 0), 70);                       // (T2 + T3 + 1) >> 1
}

TEST(Intra16x16, PlaneOnALinearEdge) {
  // Edges of p(x, y) = 2x + 3y + 50: H = 4 x 204, V = 6 x 204, b = 64, c = 96, a = 16 x (93 + 77).
  Area a;
  // Starting at -1 writes the corner from both formulas; they agree there, -2 - 3 + 50 = 45, so
  // the order of the two writes does not matter.
  for (int i = -1; i < 16; i++) {
    a.At(i, -1) = static_cast<uint8_t>(2 * i - 3 + 50);
    a.At(-1, i) = static_cast<uint8_t>(-2 + 3 * i + 50);
  }
  QuelI16x16LumaPredPlane_c(a.Blk(), kStride);
  EXPECT_EQ(a.At(0, 0), 50);    // (2720 - 448 - 672 + 16) >> 5
  EXPECT_EQ(a.At(15, 15), 125);  // (2720 + 512 + 768 + 16) >> 5
  // A linear edge must reproduce p itself: 2576 >> 5 = 80 = 2 x 15 + 50. Using a corner where x
  // and y differ would expose swapped gradients.
  EXPECT_EQ(a.At(15, 0), (2720 + 64 * 8 - 96 * 7 + 16) >> 5);
}

TEST(Intra16x16, PlaneSaturatesBothWays) {
  Area a;
  // Only the right half of the top row is set, so H = 255 x 36 = 9180 and b = (5 x 9180 + 32) >> 6
  // = 717. Column 0 then comes to -923 >> 5 and column 15 to 9832 >> 5 = 307, both needing the
  // clip.
  for (int i = 8; i < 16; i++) a.At(i, -1) = 255;
  QuelI16x16LumaPredPlane_c(a.Blk(), kStride);  // b = 717, c = 0, a = 4080
  for (int y = 0; y < 16; y++) {
    EXPECT_EQ(a.At(0, y), 0);
    EXPECT_EQ(a.At(15, y), 255);
    EXPECT_EQ(a.At(8, y), (4080 + 717 + 16) >> 5);  // 150
  }
}

TEST(Intra16x16, DcVariantsAndTheSharedPackedForms) {
  Area a;
  for (int i = 0; i < 16; i++) {
    a.At(i, -1) = static_cast<uint8_t>(10 * i);
    a.At(-1, i) = static_cast<uint8_t>(i);
  }
  QuelI16x16LumaPredDc_c(a.Blk(), kStride);
  EXPECT_EQ(a.At(7, 9), (1200 + 120 + 16) >> 5);
  QuelI16x16LumaPredDcTop_c(a.Blk(), kStride);
  EXPECT_EQ(a.At(15, 15), (1200 + 8) >> 4);
  QuelI16x16LumaPredDcLeft_c(a.Blk(), kStride);
  EXPECT_EQ(a.At(0, 0), (120 + 8) >> 4);
  QuelI16x16LumaPredDcNA_c(a.Blk(), kStride);
  EXPECT_EQ(a.At(5, 5), 128);
  // The packed predictions equal the in-place ones.
  uint8_t uiPacked[256];
  Area b = a;
  QuelEnc::QuelEncI16x16LumaPredV_c(uiPacked, b.Blk(), kStride);
  QuelI16x16LumaPredV_c(b.Blk(), kStride);
  for (int y = 0; y < 16; y++) EXPECT_EQ(memcmp(uiPacked + 16 * y, &b.At(0, y), 16), 0);
  QuelEnc::QuelEncI16x16LumaPredH_c(uiPacked, b.Blk(), kStride);
  QuelI16x16LumaPredH_c(b.Blk(), kStride);
  for (int y = 0; y < 16; y++) {
    EXPECT_EQ(memcmp(uiPacked + 16 * y, &b.At(0, y), 16), 0);
    EXPECT_EQ(b.At(9, y), y);
  }
}

TEST(IntraChroma, DcPerQuarterAndPlane) {
  Area a;
  const int kTop[8] = {10, 10, 10, 10, 50, 50, 50, 50}, kLeft[8] = {20, 20, 20, 20, 90, 90, 90, 90};
  a.SetTop(kTop, 8);
  a.SetLeft(kLeft, 8);
  // Each 4x4 quarter has its own DC. The two on the main diagonal average both edges, while the
  // top-right uses the top and the bottom-left uses the left.
  QuelIChromaPredDc_c(a.Blk(), kStride);
  EXPECT_EQ(a.At(0, 0), 15);  // (40 + 80 + 4) >> 3
  EXPECT_EQ(a.At(7, 0), 50);  // top only
  EXPECT_EQ(a.At(0, 7), 90);  // left only
  EXPECT_EQ(a.At(7, 7), 70);  // (200 + 360 + 4) >> 3
  QuelIChromaPredDcLeft_c(a.Blk(), kStride);
  EXPECT_EQ(a.At(7, 3), 20);
  EXPECT_EQ(a.At(0, 4), 90);
  QuelIChromaPredDcTop_c(a.Blk(), kStride);
  EXPECT_EQ(a.At(3, 7), 10);
  EXPECT_EQ(a.At(4, 0), 50);

  Area p;
  for (int i = -1; i < 8; i++) {
    p.At(i, -1) = static_cast<uint8_t>(2 * i - 3 + 50);
    p.At(-1, i) = static_cast<uint8_t>(-2 + 3 * i + 50);
  }
  QuelIChromaPredPlane_c(p.Blk(), kStride);  // b = 64, c = 96, a = 2080
  EXPECT_EQ(p.At(0, 0), 50);
  EXPECT_EQ(p.At(7, 7), 85);
}

TEST(Intra8x8, ReferenceFilteringAtTheEdges) {
  // T8 = 0 lies beyond the block and differs sharply from T7 = 200, so column 7 shows whether the
  // top-right flag was obeyed.
  const int kTop[9] = {100, 20, 60, 60, 60, 60, 60, 200, 0};
  struct {
    bool bTL, bTR;
    uint8_t uiCol0, uiCol7;
  } const kCases[] = {
      {false, false, 80, 165},  // (3 T0 + T1 + 2) >> 2, (T6 + 3 T7 + 2) >> 2
      {false, true, 80, 115},   // (T6 + 2 T7 + T8 + 2) >> 2
      {true, false, 55, 165},   // (corner 0 + 2 T0 + T1 + 2) >> 2
  };
  for (const auto& c : kCases) {
    Area a;
    a.SetTop(kTop, 9);
    QuelI8x8LumaPredV_c(a.Blk(), kStride, c.bTL, c.bTR);
    for (int y = 0; y < 8; y++) {
      EXPECT_EQ(a.At(0, y), c.uiCol0) << c.bTL << c.bTR;
      // Columns 1 to 6 have both neighbours inside the row, so neither flag may change them: (100
      // + 40 + 60 + 2) >> 2 = 50.
      EXPECT_EQ(a.At(1, y), 50);
      EXPECT_EQ(a.At(3, y), 60);
      EXPECT_EQ(a.At(6, y), 95);
      EXPECT_EQ(a.At(7, y), c.uiCol7) << c.bTL << c.bTR;
    }
  }
  // DC over filtered flat edges is the edge value; DcNA is 128.
  Area f;
  // The left index is held at 7 once i passes the block height, while the top runs on to 15 to
  // cover the top-right samples.
  for (int i = -1; i < 16; i++) f.At(i, -1) = f.At(-1, i < 8 ? i : 7) = 77;
  QuelI8x8LumaPredDc_c(f.Blk(), kStride, true, true);
  EXPECT_EQ(f.At(4, 4), 77);
  QuelI8x8LumaPredDcNA_c(f.Blk(), kStride, true, true);
  EXPECT_EQ(f.At(7, 7), 128);
}

TEST(IntraTables, EveryEntryIsFilled) {
  TagIntraPredFunc s;
  memset(&s, 0, sizeof(s));
  InitPredFunc(&s, 0);
  for (auto p : s.pfnGetI16x16LumaPred) EXPECT_NE(p, nullptr);
  for (auto p : s.pfnGetI4x4LumaPred) EXPECT_NE(p, nullptr);
  for (auto p : s.pfnGetI8x8LumaPred) EXPECT_NE(p, nullptr);
  for (auto p : s.pfnGetIChromaPred) EXPECT_NE(p, nullptr);
  EXPECT_EQ(s.pfnGetI4x4LumaPred[I4_PRED_VL_TOP], &QuelI4x4LumaPredVLTop_c);
  EXPECT_EQ(s.pfnGetIChromaPred[C_PRED_P], &QuelIChromaPredPlane_c);
  EXPECT_EQ(s.pfnIdctResAddPred, &QuelCommon::IdctResAddPred_c);
}

// The encoder's packed predictors give, for the same neighbours and index, the samples the
// decoder's in-place predictors write, only read the picture and write exactly N x N bytes.
struct PackedCase {
  const char* kpName;
  int iSize;  // 4, 16 (luma) or 8 (chroma)
  int iIndex;
};

const PackedCase kPackedCases[] = {
    {"i4x4_V", 4, 0},
    {"i4x4_H", 4, 1},
    {"i4x4_Dc", 4, 2},
    {"i4x4_DDL", 4, 3},
    {"i4x4_DDR", 4, 4},
    {"i4x4_VR", 4, 5},
    {"i4x4_HD", 4, 6},
    {"i4x4_VL", 4, 7},
    {"i4x4_HU", 4, 8},
    {"i4x4_DcLeft", 4, 9},
    {"i4x4_DcTop", 4, 10},
    {"i4x4_DcNA", 4, 11},
    {"i4x4_DDLTop", 4, 12},
    {"i4x4_VLTop", 4, 13},
    {"i16x16_V", 16, 0},
    {"i16x16_H", 16, 1},
    {"i16x16_Dc", 16, 2},
    {"i16x16_Plane", 16, 3},
    {"i16x16_DcLeft", 16, 4},
    {"i16x16_DcTop", 16, 5},
    {"i16x16_DcNA", 16, 6},
    {"chroma_Dc", 8, 0},
    {"chroma_H", 8, 1},
    {"chroma_V", 8, 2},
    {"chroma_Plane", 8, 3},
    {"chroma_DcLeft", 8, 4},
    {"chroma_DcTop", 8, 5},
    {"chroma_DcNA", 8, 6},
};

void PrintTo(const PackedCase& kCase, std::ostream* pOs) { *pOs << kCase.kpName; }

class PackedPrediction : public ::testing::TestWithParam<PackedCase> {};

TEST_P(PackedPrediction, EqualsTheInPlacePrediction) {
  const PackedCase& c = GetParam();
  QuelDec::TagIntraPredFunc sDec;
  QuelDec::InitPredFunc(&sDec, 0);
  QuelEnc::TagIntraPredPackedFunc sEnc;
  QuelEnc::QuelInitIntraPredFuncs(&sEnc, 0);
  QuelDec::PGetIntraPredFunc pfnDec = c.iSize == 4    ? sDec.pfnGetI4x4LumaPred[c.iIndex]
                                      : c.iSize == 16 ? sDec.pfnGetI16x16LumaPred[c.iIndex]
                                                      : sDec.pfnGetIChromaPred[c.iIndex];
  QuelEnc::PGetIntraPredPackedFunc pfnEnc = c.iSize == 4    ? sEnc.pfnGetLumaI4x4Pred[c.iIndex]
                                            : c.iSize == 16 ? sEnc.pfnGetLumaI16x16Pred[c.iIndex]
                                                            : sEnc.pfnGetChromaPred[c.iIndex];
  ASSERT_NE(pfnEnc, nullptr);
  const int n = c.iSize;
  uint32_t uiSeed = 12345u + 97u * static_cast<uint32_t>(n * 16 + c.iIndex);
  for (int iRound = 0; iRound < 8; iRound++) {
    Area a;
    for (uint8_t& v : a.uiPix) {
      uiSeed = uiSeed * 1664525u + 1013904223u;
      // Rounds 0 and 1 are extremes (all 0, all 255 neighbours), the others random.
      v = iRound == 0 ? 0 : iRound == 1 ? 255 : static_cast<uint8_t>(uiSeed >> 24);
    }
    Area b = a;
    std::vector<uint8_t> packed(n * n + 32, 0xA7);
    pfnEnc(packed.data() + 16, a.Blk(), kStride);
    EXPECT_EQ(memcmp(a.uiPix, b.uiPix, sizeof(a.uiPix)), 0) << "the packed predictor wrote to the picture";
    pfnDec(b.Blk(), kStride);
    for (int y = 0; y < n; y++)
      for (int x = 0; x < n; x++) ASSERT_EQ(packed[16 + y * n + x], b.At(x, y)) << "round " << iRound << " at " << x << "," << y;
    for (int i = 0; i < 16; i++) {
      EXPECT_EQ(packed[i], 0xA7);
      EXPECT_EQ(packed[16 + n * n + i], 0xA7);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Intra, PackedPrediction, ::testing::ValuesIn(kPackedCases),
                         [](const ::testing::TestParamInfo<PackedCase>& kInfo) { return kInfo.param.kpName; });

}  // namespace
