// Zorvan. Licensed under the BSD 2-Clause licence.
// sad_common_test.cpp: known answers of the SAD, SATD, four-neighbour SAD and combined intra kernels
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "common/cpu.h"
#include "common/sad_common.h"

using namespace QuelCommon;

namespace {

const int kW[BLOCK_SIZE_ALL] = {16, 16, 8, 8, 4, 8, 4};
const int kH[BLOCK_SIZE_ALL] = {16, 8, 16, 8, 4, 4, 8};

// Sum of the absolute 4x4 Hadamard coefficients written as the matrix product H D H^T.
int HadamardModel(const int d[4][4]) {
  static const int H[4][4] = {{1, 1, 1, 1}, {1, 1, -1, -1}, {1, -1, -1, 1}, {1, -1, 1, -1}};
  int t[4][4], s = 0;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      t[i][j] = 0;
      for (int k = 0; k < 4; ++k) t[i][j] += H[i][k] * d[k][j];
    }
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      int v = 0;
      for (int k = 0; k < 4; ++k) v += t[i][k] * H[j][k];
      s += abs(v);
    }
  return s;
}

TEST(SadCommon, SatdKnownAnswers) {
  TagSampleDealingFunc f;
  QuelInitSampleSadFunc(&f, 0);
  uint8_t a[16 * 16], b[16 * 16];
  memset(a, 50, sizeof(a));
  memset(b, 50, sizeof(b));
  for (int i = 0; i < BLOCK_SIZE_ALL; ++i) EXPECT_EQ(0, f.pfnSampleSatd[i](a, 16, b, 16)) << i;
  // +1 in one sample: every coefficient is +/-1: (16 + 1) >> 1 = 8.
  a[16 + 1] = 51;
  EXPECT_EQ(8, f.pfnSampleSatd[BLOCK_4x4](a, 16, b, 16));
  EXPECT_EQ(1, f.pfnSampleSad[BLOCK_4x4](a, 16, b, 16));
  // One +1 in each 4x4 block of a 16x16: sixteen separately rounded 8s = 128 (one rounded total
  // would give (256 + 1) >> 1 = 128 as well, so use +1 and +2 in alternate blocks: 8 and 16).
  memset(a, 50, sizeof(a));
  for (int by = 0; by < 4; ++by)
    for (int bx = 0; bx < 4; ++bx) a[(by * 4) * 16 + bx * 4] = static_cast<uint8_t>(50 + 1 + ((bx + by) & 1));
  EXPECT_EQ(8 * 8 + 8 * 16, f.pfnSampleSatd[BLOCK_16x16](a, 16, b, 16));
  // A difference of 3 in one sample: each 4x4 rounds (48 + 1) >> 1 = 24 on its own.
  memset(a, 50, sizeof(a));
  a[0] = 53;
  a[4] = 53;
  EXPECT_EQ(48, f.pfnSampleSatd[BLOCK_8x4](a, 16, b, 16));
}

TEST(SadCommon, RandomBlocksAgainstModels) {
  TagSampleDealingFunc f;
  QuelInitSampleSadFunc(&f, 0);
  srand(11);
  uint8_t a[20 * 40], b[24 * 40];
  for (int it = 0; it < 50; ++it) {
    for (auto& v : a) v = static_cast<uint8_t>(it % 5 == 0 ? (rand() & 1) * 255 : rand());
    for (auto& v : b) v = static_cast<uint8_t>(it % 5 == 0 ? (rand() & 1) * 255 : rand());
    for (int i = 0; i < BLOCK_SIZE_ALL; ++i) {
      int iSad = 0, iSatd = 0;
      for (int y = 0; y < kH[i]; ++y)
        for (int x = 0; x < kW[i]; ++x) iSad += abs(a[y * 20 + x] - b[(y + 1) * 24 + x + 1]);
      for (int by = 0; by < kH[i]; by += 4)
        for (int bx = 0; bx < kW[i]; bx += 4) {
          int d[4][4];
          for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x) d[y][x] = a[(by + y) * 20 + bx + x] - b[(by + y + 1) * 24 + bx + x + 1];
          iSatd += (HadamardModel(d) + 1) >> 1;
        }
      ASSERT_EQ(iSad, f.pfnSampleSad[i](a, 20, b + 24 + 1, 24)) << i;
      ASSERT_EQ(iSatd, f.pfnSampleSatd[i](a, 20, b + 24 + 1, 24)) << i;
      int four[4];
      f.pfnSample4Sad[i](a, 20, b + 2 * 24 + 2, 24, four);
      EXPECT_EQ(f.pfnSampleSad[i](a, 20, b + 1 * 24 + 2, 24), four[0]);
      EXPECT_EQ(f.pfnSampleSad[i](a, 20, b + 3 * 24 + 2, 24), four[1]);
      EXPECT_EQ(f.pfnSampleSad[i](a, 20, b + 2 * 24 + 1, 24), four[2]);
      EXPECT_EQ(f.pfnSampleSad[i](a, 20, b + 2 * 24 + 3, 24), four[3]);
    }
  }
}

TEST(SadCommon, CombinedIntraEntriesEmptyInPortableSetup) {
  TagSampleDealingFunc f;
  memset(&f, 0xff, sizeof(f));
  QuelInitSampleSadFunc(&f, 0);
  EXPECT_EQ(nullptr, f.pfnIntra4x4Combined3Satd);
  EXPECT_EQ(nullptr, f.pfnIntra16x16Combined3Satd);
  EXPECT_EQ(nullptr, f.pfnIntra16x16Combined3Sad);
  EXPECT_EQ(nullptr, f.pfnIntra8x8Combined3Satd);
  EXPECT_EQ(nullptr, f.pfnIntra8x8Combined3Sad);
}

// Neighbours all 100 make V, H and DC predictions equal: ties keep DC (4x4), V (16x16) and V
// (chroma, whose DC and H need strictly lower costs).
TEST(SadCommon, CombinedIntraTies) {
  uint8_t pic[40 * 40];
  memset(pic, 100, sizeof(pic));
  uint8_t src[16 * 16];
  memset(src, 103, sizeof(src));
  uint8_t out[256];
  int32_t iMode = -9;
  const uint8_t* p = pic + 20 * 40 + 20;
  // 4x4: a constant difference of 3 has only the DC coefficient 48: (48 + 1) >> 1 = 24.
  EXPECT_EQ(24, QuelSampleSatdIntra4x4Combined3_c(p, 40, src, 16, out, &iMode, 0, 0, 0));
  EXPECT_EQ(2, iMode);
  EXPECT_EQ(100, out[15]);
  // A cheaper V by its additive cost.
  EXPECT_EQ(23, QuelSampleSatdIntra4x4Combined3_c(p, 40, src, 16, out, &iMode, 0, 0, -1));
  EXPECT_EQ(0, iMode);
  // 16x16 SAD: V 768, H and DC 768 + 2 x lambda: V kept.
  EXPECT_EQ(768, QuelSampleSadIntra16x16Combined3_c(p, 40, src, 16, &iMode, 0, out));
  EXPECT_EQ(0, iMode);
  EXPECT_EQ(100, out[255]);
  EXPECT_EQ(16 * 24, QuelSampleSatdIntra16x16Combined3_c(p, 40, src, 16, &iMode, 5, out));
  EXPECT_EQ(0, iMode);
  // Chroma with lambda 0: all equal, V (2) kept; with lambda 1, DC (0) is cheaper.
  uint8_t buf[128];
  EXPECT_EQ(2 * 192, QuelSampleSadIntra8x8Combined3_c(p, 40, src, 16, &iMode, 0, buf, p, src));
  EXPECT_EQ(2, iMode);
  EXPECT_EQ(2 * 4 * 24, QuelSampleSatdIntra8x8Combined3_c(p, 40, src, 16, &iMode, 1, buf, p, src));
  EXPECT_EQ(0, iMode);
}

// Distinct neighbours: H wins the 16x16 SAD when the source rows equal the left column.
TEST(SadCommon, CombinedIntraPicksHorizontal) {
  uint8_t pic[40 * 40];
  memset(pic, 0, sizeof(pic));
  uint8_t* p = pic + 20 * 40 + 20;
  uint8_t src[16 * 16];
  for (int y = 0; y < 16; ++y) {
    p[y * 40 - 1] = static_cast<uint8_t>(10 * y);
    memset(src + 16 * y, 10 * y, 16);
  }
  int32_t iMode = -9;
  uint8_t out[256];
  EXPECT_EQ(2 * 3, QuelSampleSadIntra16x16Combined3_c(p, 40, src, 16, &iMode, 3, out));
  EXPECT_EQ(1, iMode);
  // The buffer holds the DC prediction: (0 x 16 + (0 + 10 + ... + 150) + 16) >> 5 = 1216 >> 5 = 38.
  EXPECT_EQ(38, out[0]);
}

}  // namespace
