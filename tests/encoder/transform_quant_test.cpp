// Zorvan. Licensed under the BSD 2-Clause licence.
// transform_quant_test.cpp: the encoder's QP tables and transform, quantisation, scan, cost and reconstruction
// kernels against hand-computed cases, the H.264 standard's matrices and the standard's tables
#include <math.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/dequant.h"
#include "common/idct.h"
#include "encoder/qp_tables.h"
#include "encoder/transform_quant.h"
#include "tests/encoder/h264_table_file.h"
#include "tests/support/test_support.h"

using namespace QuelEnc;

namespace {

const int kClassOfPos[8] = {0, 2, 0, 2, 2, 1, 2, 1};  // a c a c c b c b (0 a, 1 b, 2 c)

using QuelTest::ReadTableSection;

TEST(QpTables, MultipliersAndOffsetsFollowTheStandardMultipliers) {
  ZORVAN_REQUIRE_SHARED();
  const auto mf = ReadTableSection("informative-forward-quant-mf.txt", "mf4x4");
  ASSERT_EQ(6u, mf.size());
  for (int q = 0; q < 58; ++q) {
    for (int i = 0; i < 8; ++i) {
      const double m = mf[q % 6][1 + kClassOfPos[i]] * pow(2.0, 1 - q / 6);
      if (q < 52) {
        EXPECT_EQ(static_cast<int>(floor(m + 0.5)), g_kiQuantMF[q][i]) << "MF q " << q << " pos " << i;
      }
      EXPECT_EQ(static_cast<int>(floor(65536.0 / (6.0 * m) + 0.5)), g_kiQuantInterFF[q][i])
          << "FF q " << q << " pos " << i;
    }
  }
}

TEST(QpTables, AnchorRows) {
  const int16_t kMF0[8] = {26214, 16132, 26214, 16132, 16132, 10486, 16132, 10486};
  const int16_t kMF51[8] = {73, 46, 73, 46, 46, 28, 46, 28};
  const int16_t kFF0[8] = {0, 1, 0, 1, 1, 1, 1, 1};
  const int16_t kFF28[8] = {11, 17, 11, 17, 17, 26, 17, 26};
  const int16_t kFF57[8] = {299, 480, 299, 480, 480, 767, 480, 767};
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(kMF0[i], g_kiQuantMF[0][i]);
    EXPECT_EQ(kMF51[i], g_kiQuantMF[51][i]);
    EXPECT_EQ(kFF0[i], g_kiQuantInterFF[0][i]);
    EXPECT_EQ(kFF28[i], g_kiQuantInterFF[28][i]);
    EXPECT_EQ(kFF57[i], g_kiQuantInterFF[57][i]);
  }
}

TEST(QpTables, DequantScalesAreNormAdjustShifted) {
  ZORVAN_REQUIRE_SHARED();
  const auto v = ReadTableSection("clause-8-5-9-normadjust-v.txt", "v4x4");
  ASSERT_EQ(6u, v.size());
  for (int q = 0; q < 52; ++q)
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(v[q % 6][1 + kClassOfPos[i]] << (q / 6), g_kuiDequantCoeff[q][i]) << "q " << q << " pos " << i;
}

TEST(QpTables, LambdaIsTheReferenceModelFormula) {
  for (int q = 0; q < 52; ++q) {
    const int iExpected = static_cast<int>(floor(sqrt(0.85 * pow(2.0, (q - 12) / 3.0)) + 0.5));
    EXPECT_EQ(iExpected < 1 ? 1 : iExpected, g_kiQpCostTable[q]) << "q " << q;
  }
}

// The forward core transform written as the matrix product Cf X Cf^T.
void ForwardModel(const int x[16], int y[16]) {
  static const int C[4][4] = {{1, 1, 1, 1}, {2, 1, -1, -2}, {1, -1, -1, 1}, {1, -2, 2, -1}};
  int t[4][4];
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      t[i][j] = 0;
      for (int k = 0; k < 4; ++k) t[i][j] += C[i][k] * x[k * 4 + j];
    }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      y[i * 4 + j] = 0;
      for (int k = 0; k < 4; ++k) y[i * 4 + j] += t[i][k] * C[j][k];
    }
}

TEST(TransformQuant, ForwardTransformEqualsMatrixProduct) {
  std::mt19937 rng(5);
  uint8_t src[8 * 12], pred[8 * 12];
  for (int it = 0; it < 400; ++it) {
    for (int i = 0; i < 8 * 12; ++i) {
      // Every fourth block: extreme residuals of +-255.
      src[i] = static_cast<uint8_t>(it % 4 == 0 ? (rng() & 1) * 255 : rng());
      pred[i] = static_cast<uint8_t>(it % 4 == 0 ? 255 - src[i] : rng());
    }
    int16_t out[64];
    QuelDctFourT4_c(out, src, 12, pred, 8);
    for (int b = 0; b < 4; ++b) {
      const int ox = (b & 1) * 4, oy = (b >> 1) * 4;
      int x[16], y[16];
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) x[r * 4 + c] = src[(oy + r) * 12 + ox + c] - pred[(oy + r) * 8 + ox + c];
      ForwardModel(x, y);
      for (int i = 0; i < 16; ++i) ASSERT_EQ(y[i], out[16 * b + i]) << "iteration " << it << " block " << b;
    }
  }
}

TEST(TransformQuant, LumaDcHadamardEqualsMatrixProduct) {
  static const int H[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
  static const int kQuadrantOfRaster[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};
  std::mt19937 rng(9);
  for (int it = 0; it < 200; ++it) {
    int16_t coeffs[256];
    for (auto& c : coeffs) c = static_cast<int16_t>(static_cast<int>(rng() % 8161) - 4080);
    int d[16];
    for (int r = 0; r < 16; ++r) d[r] = coeffs[16 * kQuadrantOfRaster[r]];
    int16_t dc[16];
    QuelHadamardT4Dc_c(dc, coeffs);
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        int v = 0;
        for (int k = 0; k < 4; ++k)
          for (int l = 0; l < 4; ++l) v += H[i][k] * d[k * 4 + l] * H[j][l];
        ASSERT_EQ((v + 1) >> 1, dc[i * 4 + j]) << "iteration " << it;
      }
  }
}

// Residual 10 everywhere at QP 28, intra offsets (row 34): DC 160, f = round(65536 / 3072) = 21, level
// ((160 + 21) x 1024) >> 16 = 2, dequantised 2 x 256 = 512, reconstructed (512 + 32) >> 6 = 8 on every sample.
TEST(TransformQuant, HandComputedFlatBlockRoundTrip) {
  uint8_t src[16], pred[16];
  memset(src, 110, sizeof(src));
  memset(pred, 100, sizeof(pred));
  int16_t c[16];
  QuelDctT4_c(c, src, 4, pred, 4);
  EXPECT_EQ(160, c[0]);
  for (int i = 1; i < 16; ++i) EXPECT_EQ(0, c[i]);
  EXPECT_EQ(1024, g_kiQuantMF[28][0]);
  EXPECT_EQ(21, g_kiQuantInterFF[28 + 6][0]);
  QuelQuant4x4_c(c, g_kiQuantInterFF[34], g_kiQuantMF[28]);
  EXPECT_EQ(2, c[0]);
  QuelDequant4x4_c(c, g_kuiDequantCoeff[28]);
  EXPECT_EQ(512, c[0]);
  uint8_t rec[6 * 6];
  memset(rec, 0xA7, sizeof(rec));
  QuelIDctT4Rec_c(rec + 6 + 1, 6, pred, 4, c);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool bInside = x >= 1 && x <= 4 && y >= 1 && y <= 4;
      EXPECT_EQ(bInside ? 108 : 0xA7, rec[y * 6 + x]) << x << "," << y;
    }
}

// Negative values quantise symmetrically: -(((|x| + f) x m) >> 16).
TEST(TransformQuant, QuantiserKnownAnswers) {
  struct Case {
    int16_t x, f, m, level;
  };
  const Case kCases[] = {{0, 11, 1024, 0},   {52, 11, 1024, 0},     {53, 11, 1024, 1},   {-53, 11, 1024, -1},
                         {-52, 11, 1024, 0}, {9180, 0, 26214, 3671}, {-9180, 767, 73, -11}};
  for (const Case& k : kCases) {
    int16_t b[16];
    int16_t ff[8], mf[8];
    for (int i = 0; i < 8; ++i) ff[i] = k.f, mf[i] = k.m;
    for (int i = 0; i < 16; ++i) b[i] = k.x;
    QuelQuant4x4_c(b, ff, mf);
    for (int i = 0; i < 16; ++i) ASSERT_EQ(k.level, b[i]) << k.x;
    for (int i = 0; i < 16; ++i) b[i] = k.x;
    QuelQuant4x4Dc_c(b, k.f, k.m);
    EXPECT_EQ(k.level, b[7]);
  }
}

TEST(TransformQuant, FourBlockMaxima) {
  int16_t b[64] = {0};
  b[3] = 7;
  b[16 + 15] = -9;
  b[32] = 1;
  int16_t ff[8] = {0}, mf[8];
  for (auto& m : mf) m = 1 << 14;  // level = |x| / 4
  int16_t iMax[4];
  QuelQuantFour4x4Max_c(b, ff, mf, iMax);
  EXPECT_EQ(1, iMax[0]);
  EXPECT_EQ(2, iMax[1]);
  EXPECT_EQ(0, iMax[2]);
  EXPECT_EQ(0, iMax[3]);
  EXPECT_EQ(-2, b[31]);
  EXPECT_EQ(0, b[32]);
}

TEST(TransformQuant, ZigzagScans) {
  int16_t block[16];
  for (int i = 0; i < 16; ++i) block[i] = static_cast<int16_t>(100 + i);
  const int kOrder[16] = {0, 1, 4, 8, 5, 2, 3, 6, 9, 12, 13, 10, 7, 11, 14, 15};
  int16_t lv[16];
  QuelScan4x4DcAc_c(lv, block);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(100 + kOrder[i], lv[i]);
  QuelScan4x4Ac_c(lv, block);
  for (int i = 0; i < 15; ++i) EXPECT_EQ(100 + kOrder[i + 1], lv[i]);
  EXPECT_EQ(0, lv[15]);
}

struct CostCase {
  const char* name;
  int16_t levels[16];
  int cost;
  int nonzero;
};

class CoefficientCost : public ::testing::TestWithParam<CostCase> {};

TEST_P(CoefficientCost, RunTableSum) {
  const CostCase& c = GetParam();
  EXPECT_EQ(c.cost, QuelCalculateSingleCtr4x4_c(c.levels));
  EXPECT_EQ(c.nonzero, QuelGetNoneZeroCount_c(c.levels));
}

const CostCase kCostCases[] = {
    {"empty", {0}, 0, 0},
    {"first", {1}, 3, 1},
    {"after_two_zeros", {0, 0, -1}, 2, 1},
    {"after_five_zeros", {0, 0, 0, 0, 0, 1}, 1, 1},
    {"after_six_zeros", {0, 0, 0, 0, 0, 0, 1}, 0, 1},
    {"pair", {1, -1}, 6, 2},
    {"spread", {-1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, 3 + 1 + 0, 3},
    {"last_only", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, -1}, 0, 1},
};

INSTANTIATE_TEST_SUITE_P(TransformQuant, CoefficientCost, ::testing::ValuesIn(kCostCases),
                         [](const ::testing::TestParamInfo<CostCase>& i) { return std::string(i.param.name); });

// The chroma DC skip test says "some level non-zero" exactly when the full transform and quantisation
// gives a non-zero level, at every QP and on values around each threshold.
TEST(TransformQuant, ChromaDcSkipAgreesWithQuantisation) {
  std::mt19937 rng(3);
  for (int q = 0; q < 52; ++q) {
    const int16_t f = static_cast<int16_t>(2 * g_kiQuantInterFF[q][0]);
    const int16_t m = static_cast<int16_t>(g_kiQuantMF[q][0] >> 1);
    const int iStep = 65536 / m;
    for (int it = 0; it < 300; ++it) {
      int16_t c[64] = {0};
      const int iRange = it < 150 ? iStep / 2 + 1 : 4080;
      for (int k = 0; k < 4; ++k) c[16 * k] = static_cast<int16_t>(static_cast<int>(rng() % (2 * iRange + 1)) - iRange);
      int16_t copy[64];
      memcpy(copy, c, sizeof(c));
      int16_t lv[4], dc[4];
      const bool bSkip = QuelHadamardQuant2x2Skip_c(c, f, m);
      const int n = QuelHadamardQuant2x2_c(copy, f, m, lv, dc);
      ASSERT_EQ(n > 0, bSkip) << "q " << q << " it " << it;
      for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(0, copy[16 * k]);
        EXPECT_EQ(lv[k], dc[k]);
      }
    }
  }
}

// 2x2 Hadamard of the DCs 40, 10, 20, 2 (no rounding, unit multiplier): 72, 48, 28, 12 as levels of
// (h x 65536) >> 16.
TEST(TransformQuant, ChromaDcHadamardKnownAnswer) {
  int16_t c[64] = {0};
  c[0] = 40, c[16] = 10, c[32] = 20, c[48] = 2;
  c[1] = 5;
  int16_t lv[4], dc[4];
  EXPECT_EQ(4, QuelHadamardQuant2x2_c(c, 0, 16384, lv, dc));  // level = h / 4
  EXPECT_EQ(72 / 4, lv[0]);
  EXPECT_EQ(48 / 4, lv[1]);
  EXPECT_EQ(28 / 4, lv[2]);
  EXPECT_EQ(12 / 4, lv[3]);
  EXPECT_EQ(5, c[1]);
}

// The DC-only reconstruction equals the inverse transform of blocks holding only their DC.
TEST(TransformQuant, DcOnlyReconstructionEqualsInverseTransform) {
  std::mt19937 rng(1);
  for (int it = 0; it < 50; ++it) {
    uint8_t pred[256], rec[24 * 20], ref[24 * 20];
    for (auto& p : pred) p = static_cast<uint8_t>(rng());
    int16_t dc[16];
    for (auto& d : dc) d = static_cast<int16_t>(static_cast<int>(rng() % 8001) - 4000);
    memset(rec, 0xA7, sizeof(rec));
    memset(ref, 0xA7, sizeof(ref));
    uint8_t* r = rec + 2 * 24 + 4;
    uint8_t* e = ref + 2 * 24 + 4;
    QuelIDctRecI16x16Dc_c(r, 24, pred, 16, dc);
    for (int y = 0; y < 16; ++y) memcpy(e + y * 24, pred + 16 * y, 16);
    static const int kX[16] = {0, 4, 0, 4, 8, 12, 8, 12, 0, 4, 0, 4, 8, 12, 8, 12};
    static const int kY[16] = {0, 0, 4, 4, 0, 0, 4, 4, 8, 8, 12, 12, 8, 8, 12, 12};
    for (int k = 0; k < 16; ++k) {
      int16_t b[16] = {0};
      b[0] = dc[k];
      QuelCommon::IdctResAddPred_c(e + kY[k] * 24 + kX[k], 24, b);
    }
    ASSERT_EQ(0, memcmp(rec, ref, sizeof(rec))) << "iteration " << it;
  }
}

// Reconstruction in place (prediction = destination) equals reconstruction from a separate prediction.
TEST(TransformQuant, FourBlockReconstructionInPlace) {
  std::mt19937 rng(2);
  uint8_t pic[16 * 12], pic2[16 * 12], pred[64];
  for (auto& p : pic) p = static_cast<uint8_t>(rng());
  memcpy(pic2, pic, sizeof(pic));
  int16_t c[64];
  for (auto& v : c) v = static_cast<int16_t>(static_cast<int>(rng() % 2001) - 1000);
  for (int y = 0; y < 8; ++y) memcpy(pred + 8 * y, pic + (y + 2) * 16 + 3, 8);
  QuelIDctFourT4Rec_c(pic + 2 * 16 + 3, 16, pic + 2 * 16 + 3, 16, c);
  QuelIDctFourT4Rec_c(pic2 + 2 * 16 + 3, 16, pred, 8, c);
  EXPECT_EQ(0, memcmp(pic, pic2, sizeof(pic)));
}

}  // namespace
