// Zorvan. Licensed under the BSD 2-Clause licence.
// deblocking_mb_test.cpp: which edges of a macroblock the shared macroblock filter touches, by QP and transform
#include <stdint.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "common/deblocking_mb.h"

using namespace QuelCommon;

namespace {

constexpr int kStride = 48;

// A luma plane of 48 x 32 with the macroblock at (16, 16), flat 100 with a step to 100 + iStep
// from column iStepColumn (relative to the macroblock) on; no chroma.
struct Plane {
  std::vector<uint8_t> uiPix = std::vector<uint8_t>(kStride * 40, 100);
  uint8_t* Mb() { return uiPix.data() + 16 * kStride + 16; }
  void Step(int iStepColumn, int iStep) {
    for (int y = 0; y < 40; y++)
      for (int x = 16 + iStepColumn; x < kStride; x++) uiPix[y * kStride + x] = static_cast<uint8_t>(100 + iStep);
  }
};

struct EdgeCase {
  const char* kpName;
  int iStepColumn;      // the vertical edge the step sits on (0 = macroblock edge, 4, 8)
  int iStep;            // p0 - q0 difference across it
  int iQp;              // the macroblock's QP
  int iQpNeigh;         // the left neighbour's QP
  bool bTransform8x8;
  bool bFiltered;       // expected: samples around the edge change
};

// Thresholds from H.264 Table 8-16 (indexA = QP with offsets 0): alpha'(15) = 0, alpha'(26) = 15,
// alpha'(51) = 255, beta'(26) = 6, beta'(51) = 18. Strengths: 4 on the macroblock edge, 3 inside.
const EdgeCase kEdgeCases[] = {
    {"qp15_nothing_filtered", 0, 2, 15, 15, false, false},
    {"mb_edge_own_qp51", 0, 20, 51, 51, false, true},
    // (0 + 51 + 1) >> 1 = 26: alpha 15 is below the step of 20, so the edge stays.
    {"mb_edge_qp_averaged_with_neighbour", 0, 20, 51, 0, false, false},
    {"inner_edge4_4x4_transform", 4, 4, 40, 40, false, true},
    {"inner_edge4_absent_with_8x8_transform", 4, 4, 40, 40, true, false},
    {"inner_edge8_with_8x8_transform", 8, 4, 40, 40, true, true},
};

void PrintTo(const EdgeCase& kCase, std::ostream* pOs) { *pOs << kCase.kpName; }

class MbEdges : public ::testing::TestWithParam<EdgeCase> {};

TEST_P(MbEdges, FilterTheEdgesTheStandardFilters) {
  const EdgeCase& c = GetParam();
  TagDeblockingFunc sFunc;
  DeblockingInit(&sFunc, 0);
  Plane p;
  p.Step(c.iStepColumn, c.iStep);
  const std::vector<uint8_t> kBefore = p.uiPix;
  uint8_t uiBs[2][4][4];
  memset(uiBs, 3, sizeof(uiBs));
  memset(uiBs[0][0], 4, 4);
  memset(uiBs[1][0], 0, 4);  // no top neighbour
  TagDeblockMbEdges m;
  memset(&m, 0, sizeof(m));
  m.pY = p.Mb();
  m.iStrideY = kStride;
  m.bTransform8x8 = c.bTransform8x8;
  m.iQp = c.iQp;
  m.iQpNeigh[0] = c.iQpNeigh;
  QuelDeblockingFilterMbEdges(&sFunc, &m, uiBs);
  // Row 5 of the macroblock crosses every vertical edge; only the columns next to the step matter
  // (the horizontal inner edges see no step and leave the flat rows as they are).
  const uint8_t* kpRow = p.Mb() + 5 * kStride;
  const uint8_t* kpOld = kBefore.data() + 21 * kStride + 16;
  const bool bChanged =
      kpRow[c.iStepColumn - 1] != kpOld[c.iStepColumn - 1] || kpRow[c.iStepColumn] != kpOld[c.iStepColumn];
  EXPECT_EQ(bChanged, c.bFiltered);
  if (c.bFiltered) EXPECT_LT(kpRow[c.iStepColumn] - kpRow[c.iStepColumn - 1], c.iStep);
}

INSTANTIATE_TEST_SUITE_P(Deblock, MbEdges, ::testing::ValuesIn(kEdgeCases),
                         [](const ::testing::TestParamInfo<EdgeCase>& kInfo) { return kInfo.param.kpName; });

// An intra macroblock: 4 on the macroblock edges it has neighbours on, 3 on every inner edge; an
// inter one next to an intra neighbour: 4 on that edge, the inter rules inside.
TEST(MbStrength, IntraRulesAroundTheInterKernel) {
  static const uint8_t kuiNzc[16] = {0};
  static const int16_t kiMv[32] = {0};
  static const uint8_t kuiRef[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  TagDeblockBsMb sInter = {kuiNzc, {kiMv, kiMv}, {kuiRef, kuiRef}, 0, 0};
  TagDeblockBsMb sIntra = sInter;
  sIntra.iIntra = 1;
  uint8_t uiBs[2][4][4];
  QuelDeblockingMbBs(DeblockBsInter_c, &sIntra, &sInter, nullptr, uiBs);
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(uiBs[0][0][k], 4);
    EXPECT_EQ(uiBs[1][0][k], 0);
    for (int e = 1; e < 4; e++) {
      EXPECT_EQ(uiBs[0][e][k], 3);
      EXPECT_EQ(uiBs[1][e][k], 3);
    }
  }
  QuelDeblockingMbBs(DeblockBsInter_c, &sInter, &sInter, &sIntra, uiBs);
  for (int k = 0; k < 4; k++) {
    EXPECT_EQ(uiBs[0][0][k], 0);  // same picture, same vectors, no coefficients
    EXPECT_EQ(uiBs[1][0][k], 4);
    for (int e = 1; e < 4; e++) {
      EXPECT_EQ(uiBs[0][e][k], 0);
      EXPECT_EQ(uiBs[1][e][k], 0);
    }
  }
}

}  // namespace
