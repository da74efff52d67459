// Zorvan. Licensed under the BSD 2-Clause licence.
// motion_estimate_test.cpp: the mvd cost table, the early-termination cost, the window rules of the integer search
// and the sub-sample refinement against hand-worked cases and the decoder's interpolation
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "common/mc.h"
#include "common/memory_align.h"
#include "common/sad_common.h"
#include "encoder/encoder_context.h"
#include "encoder/function_table.h"
#include "encoder/mv_pred_enc.h"
#include "encoder/qp_tables.h"
#include "encoder/svc_motion_estimate.h"

namespace {

using namespace QuelEnc;

// The length of the se(v) code of d worked out by hand from 9.1: 1, 3, 5, 5, 7 ... bits.
struct MvdCase {
  const char* kpName;
  int iDiff;
  int iBits;
};

class MvdCostTable : public ::testing::TestWithParam<MvdCase> {};

TEST_P(MvdCostTable, CostsLambdaTimesCodeLength) {
  const MvdCase& c = GetParam();
  std::unique_ptr<TagQuelEncCtx> pCtx(new TagQuelEncCtx());
  QuelCommon::CMemoryAlign sMa(16);
  pCtx->pMemAlign = &sMa;
  ASSERT_EQ(QuelInitMvdCostTable(pCtx.get()), 0);
  for (int q : {0, 26, 51})
    EXPECT_EQ(QuelMvdCostRow(pCtx.get(), q)[c.iDiff], g_kiQpCostTable[q] * c.iBits) << "QP " << q;
  QuelFreeMvdCostTable(pCtx.get());
  EXPECT_EQ(pCtx->pMvdCostTable, nullptr);
}

const MvdCase kMvdCases[] = {
    {"zero", 0, 1},          {"plus_one", 1, 3},         {"minus_one", -1, 3},   {"plus_three", 3, 5},
    {"minus_two", -2, 5},    {"plus_four", 4, 7},        {"minus_seven", -7, 7}, {"plus_eight", 8, 9},
    {"table_end", 4096, 27}, {"table_start", -4096, 27},
};
INSTANTIATE_TEST_SUITE_P(MotionEstimate, MvdCostTable, ::testing::ValuesIn(kMvdCases),
                         [](const ::testing::TestParamInfo<MvdCase>& i) { return std::string(i.param.kpName); });

// The level's vertical vector limit of Table A-1, in samples.
TEST(MotionEstimate, VectorRangeOfLevel) {
  EXPECT_EQ(QuelMvRangeOfLevel(10), 64);
  EXPECT_EQ(QuelMvRangeOfLevel(9), 64);
  EXPECT_EQ(QuelMvRangeOfLevel(20), 128);
  EXPECT_EQ(QuelMvRangeOfLevel(30), 256);
  EXPECT_EQ(QuelMvRangeOfLevel(31), 512);
  EXPECT_EQ(QuelMvRangeOfLevel(51), 512);
  EXPECT_GE(kiMvdCostRange, 2 * 512);
}

// Neighbour costs A, B, C, D with their references; expected (58 x chosen + 32) >> 6 worked by hand.
struct PredSadCase {
  const char* kpName;
  int8_t iRef[4];
  int32_t iSad[4];
  int32_t iExpected;
};

class PredictSadRule : public ::testing::TestWithParam<PredSadCase> {};

TEST_P(PredictSadRule, ChoosesAndScales) {
  const PredSadCase& c = GetParam();
  EXPECT_EQ(PredictSad(c.iRef, c.iSad, 0), c.iExpected);
}

const PredSadCase kPredSadCases[] = {
    {"left_only", {0, -2, -2, -2}, {100, 0, 0, 0}, 91},  // 5832 >> 6
    {"single_matching_reference", {0, -1, -1, -1}, {100, 50, 70, 0}, 91},
    {"median_of_three", {0, 0, 0, 0}, {100, 50, 70, 0}, 63},                    // median 70: 4092 >> 6
    {"top_left_for_missing_top_right", {0, 0, -2, 0}, {10, 200, 999, 40}, 36},  // median 40: 2352 >> 6
    {"all_unavailable", {-2, -2, -2, -2}, {0, 0, 0, 0}, 0},
};
INSTANTIATE_TEST_SUITE_P(MotionEstimate, PredictSadRule, ::testing::ValuesIn(kPredSadCases),
                         [](const ::testing::TestParamInfo<PredSadCase>& i) { return std::string(i.param.kpName); });

// A reference picture with borders, a function table of reference kernels and a zero mvd row.
struct SearchFixture {
  static const int kStride = 128, kPad = 40;
  std::vector<uint8_t> ref = std::vector<uint8_t>(kStride * kStride, 0);
  std::vector<uint8_t> src = std::vector<uint8_t>(16 * 16, 0);
  std::vector<uint16_t> zeroRow = std::vector<uint16_t>(2 * kiMvdCostRowCentre + 1, 0);
  TagQuelFuncPointerList funcs{};
  TagMbCache cache{};
  TagQuelME me{};
  SearchFixture() {
    QuelCommon::QuelInitSampleSadFunc(&funcs.sSampleDealingFuncs, 0);
    QuelCommon::InitMcFunc(&funcs.sMcFuncs, 0);
    me.pMvdCost = zeroRow.data() + kiMvdCostRowCentre;
    me.uiBlockSize = QuelCommon::BLOCK_16x16;
    me.pEncMb = src.data();
    me.pColoRefMb = ref.data() + kPad * kStride + kPad;
    cache.iMvWindowMin[0] = cache.iMvWindowMin[1] = -20;
    cache.iMvWindowMax[0] = cache.iMvWindowMax[1] = 20;
  }
  uint8_t& Ref(int x, int y) { return ref[(kPad + y) * kStride + kPad + x]; }
};

// A predicted vector far outside the window is clipped to the window edge before it is costed; with no early
// stop the search continues from there (integer samples).
TEST(MotionEstimate, PredictionOutsideTheWindowIsClipped) {
  SearchFixture fx;
  fx.me.sMvp.iMvX = 400 * 4;
  fx.me.sMvp.iMvY = -3 * 4;
  fx.me.uiSadPred = 0;
  EXPECT_FALSE(QuelMotionEstimateInitialPoint(&fx.funcs, &fx.me, &fx.cache, 16, SearchFixture::kStride));
  EXPECT_EQ(fx.me.sMv.iMvX, 20);
  EXPECT_EQ(fx.me.sMv.iMvY, -3);
  EXPECT_EQ(fx.me.pRefMb, fx.me.pColoRefMb - 3 * SearchFixture::kStride + 20);
}

// A candidate that matches the source exactly wins, and a cost below the predicted one stops the search there with
// the vector in quarter samples.
TEST(MotionEstimate, MatchingCandidateStopsEarly) {
  SearchFixture fx;
  uint32_t s = 12345;
  for (auto& v : fx.ref) v = static_cast<uint8_t>((s = s * 1664525u + 1013904223u) >> 24);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) fx.src[y * 16 + x] = fx.Ref(x + 7, y - 5);
  fx.cache.sMvCandidates[0].iMvX = 0, fx.cache.sMvCandidates[0].iMvY = 0;
  fx.cache.sMvCandidates[1].iMvX = 7 * 4, fx.cache.sMvCandidates[1].iMvY = -5 * 4;
  fx.cache.iMvCandidateNum = 2;
  fx.me.uiSadPred = 1;
  EXPECT_TRUE(QuelMotionEstimateInitialPoint(&fx.funcs, &fx.me, &fx.cache, 16, SearchFixture::kStride));
  EXPECT_EQ(fx.me.sMv.iMvX, 28);
  EXPECT_EQ(fx.me.sMv.iMvY, -20);
  EXPECT_EQ(fx.me.uiSatdCost, 0u);
}

// A cost that keeps falling to the right: the diamond walks right and stops on reaching the window's maximum.
TEST(MotionEstimate, DiamondStopsAtTheWindowEdge) {
  SearchFixture fx;
  for (int y = -SearchFixture::kPad; y < SearchFixture::kStride - SearchFixture::kPad; ++y)
    for (int x = -SearchFixture::kPad; x < SearchFixture::kStride - SearchFixture::kPad; ++x)
      fx.Ref(x, y) = static_cast<uint8_t>(x < 60 ? 200 - 2 * x : 80);
  for (auto& v : fx.src) v = 80;
  fx.cache.iMvWindowMax[0] = 5;
  fx.me.sMv.iMvX = 0, fx.me.sMv.iMvY = 0;
  fx.me.pRefMb = fx.me.pColoRefMb;
  fx.me.uiSadCost = 0xFFFFFFFFu;
  QuelDiamondSearch(&fx.funcs, &fx.me, &fx.cache, 16, SearchFixture::kStride);
  EXPECT_EQ(fx.me.sMv.iMvX, 5);
  EXPECT_EQ(fx.me.sMv.iMvY, 0);
  EXPECT_EQ(fx.me.pRefMb, fx.me.pColoRefMb + 5);
}

// A source that is the decoder's quarter-sample prediction at (5, -2) (x 1.25, y -0.5) of a smooth reference is
// reached from the integer vector (1, 0) by a vertical half step and a horizontal quarter step, and the prediction
// handed back is the decoder's.
TEST(MotionEstimate, RefinementReachesTheQuarterSamplePrediction) {
  SearchFixture fx;
  for (int y = -SearchFixture::kPad; y < SearchFixture::kStride - SearchFixture::kPad; ++y)
    for (int x = -SearchFixture::kPad; x < SearchFixture::kStride - SearchFixture::kPad; ++x)
      fx.Ref(x, y) = static_cast<uint8_t>(lround(128 + 60 * sin(0.23 * x + 0.11 * y) + 40 * cos(0.19 * y)));
  QuelCommon::McLuma_c(fx.me.pColoRefMb + (-2 >> 2) * SearchFixture::kStride + (5 >> 2), SearchFixture::kStride,
                       fx.src.data(), 16, 5, -2, 16, 16);
  fx.me.sMv.iMvX = 4, fx.me.sMv.iMvY = 0;
  fx.me.sMvp.iMvX = 4, fx.me.sMvp.iMvY = 0;
  std::vector<uint8_t> work(2560), pred(256, 0);
  MeRefineFracPixel(&fx.funcs, pred.data(), &fx.me, work.data(), 16, 16, 16, SearchFixture::kStride);
  EXPECT_EQ(fx.me.sMv.iMvX, 5);
  EXPECT_EQ(fx.me.sMv.iMvY, -2);
  EXPECT_EQ(fx.me.uiSatdCost, 0u);
  EXPECT_TRUE(pred == fx.src);
}

// The P_Skip vector (8.4.1.1) of a macroblock from its left (cache entry 6), top (1) and top-right (5) neighbours.
struct SkipCase {
  const char* kpName;
  int8_t iRefA, iRefB, iRefC;
  int16_t iMvA[2], iMvB[2], iMvC[2];
  int16_t iExpected[2];
};

class SkipVector : public ::testing::TestWithParam<SkipCase> {};

TEST_P(SkipVector, FollowsTheStandard) {
  const SkipCase& c = GetParam();
  TagMbCache cache{};
  TagMVComponentUnit& u = cache.sMvComponents;
  for (int i = 0; i < 30; ++i) u.iRefIndexCache[i] = -2;
  const int kEntry[3] = {6, 1, 5};
  const int8_t kRef[3] = {c.iRefA, c.iRefB, c.iRefC};
  const int16_t* kMv[3] = {c.iMvA, c.iMvB, c.iMvC};
  for (int n = 0; n < 3; ++n) {
    u.iRefIndexCache[kEntry[n]] = kRef[n];
    u.sMotionVectorCache[kEntry[n]].iMvX = kMv[n][0];
    u.sMotionVectorCache[kEntry[n]].iMvY = kMv[n][1];
  }
  TagMV s;
  PredSkipMv(&cache, &s);
  EXPECT_EQ(s.iMvX, c.iExpected[0]);
  EXPECT_EQ(s.iMvY, c.iExpected[1]);
}

const SkipCase kSkipCases[] = {
    {"left_column", -2, 0, 0, {0, 0}, {8, 4}, {8, 4}, {0, 0}},
    {"top_row", 0, -2, -2, {8, 4}, {0, 0}, {0, 0}, {0, 0}},
    {"left_still", 0, 0, 0, {0, 0}, {8, 4}, {12, -4}, {0, 0}},
    {"median", 0, 0, 0, {-4, 6}, {8, 4}, {12, -4}, {8, 4}},
    {"only_top_right_reference_0", -1, -1, 0, {0, 0}, {0, 0}, {12, -4}, {12, -4}},
};
INSTANTIATE_TEST_SUITE_P(MotionEstimate, SkipVector, ::testing::ValuesIn(kSkipCases),
                         [](const ::testing::TestParamInfo<SkipCase>& i) { return std::string(i.param.kpName); });

}  // namespace
