// Zorvan. Licensed under the BSD 2-Clause licence.
// load_balancing_test.cpp: the load balancing of fixed slices against hand-worked values: which coding times count
// as uneven, the slices' cost shares, and the macroblock counts the boundaries move to
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "encoder/encoder_context.h"
#include "encoder/load_balancing.h"

namespace {

using namespace QuelEnc;

/// Slices with given coding times (microseconds) and macroblock counts.
struct FakeSlices {
  std::vector<TagSlice> sSlices;
  std::vector<TagSlice*> sList;
  explicit FakeSlices(const std::vector<uint32_t>& kTimes, const std::vector<int32_t>& kMbs = {}) {
    sSlices.resize(kTimes.size());
    memset(sSlices.data(), 0, sizeof(TagSlice) * sSlices.size());
    for (size_t i = 0; i < kTimes.size(); ++i) {
      sSlices[i].uiSliceConsumeTime = kTimes[i];
      sSlices[i].iMbsInSlice = i < kMbs.size() ? kMbs[i] : 0;
      sList.push_back(&sSlices[i]);
    }
  }
};

struct UnevenCase {
  const char* kpName;
  std::vector<uint32_t> sTimes;
  bool bExpected;
};

// RMSE = sqrt(sum over all slices but the last of (t_i / total - 1 / n)^2 / n), worked by hand against the
// thresholds 0.020001 (2, 3 slices), 0.021501 (4 to 7), 0.032001 (8 and more), 1.0 (one slice).
const UnevenCase kUneven[] = {
    {"two_3000_1000_rmse_0_177", {3000, 1000}, true},
    {"two_5300_4700_rmse_0_0212", {5300, 4700}, true},
    {"two_5280_4720_rmse_0_0198", {5280, 4720}, false},
    {"three_1150_1000_850_rmse_0_0289", {1150, 1000, 850}, true},
    {"three_1100_1000_900_rmse_0_0192", {1100, 1000, 900}, false},
    {"four_equal", {1000, 1000, 1000, 1000}, false},
    {"four_1300_1000_1000_700_rmse_0_0375", {1300, 1000, 1000, 700}, true},
    {"four_1100_1000_1000_900_rmse_0_0125", {1100, 1000, 1000, 900}, false},
    {"eight_first_1200_last_800_rmse_0_0088", {1200, 1000, 1000, 1000, 1000, 1000, 1000, 800}, false},
    {"eight_first_2000_last_0_rmse_0_0442", {2000, 1000, 1000, 1000, 1000, 1000, 1000, 0}, true},
    {"one_slice_never", {5000}, false},
    {"no_time_measured", {0, 0, 0, 0}, false},
};

class Uneven : public ::testing::TestWithParam<UnevenCase> {};

TEST_P(Uneven, JudgedAgainstTheThresholdOfTheSliceCount) {
  FakeSlices s(GetParam().sTimes);
  EXPECT_EQ(NeedDynamicAdjust(s.sList.data(), static_cast<int32_t>(s.sList.size())), GetParam().bExpected);
}

INSTANTIATE_TEST_SUITE_P(LoadBalancing, Uneven, ::testing::ValuesIn(kUneven),
                         [](const ::testing::TestParamInfo<UnevenCase>& i) { return std::string(i.param.kpName); });

TEST(LoadBalancing, MissingInputIsNeverUneven) {
  FakeSlices s({3000, 1000});
  EXPECT_FALSE(NeedDynamicAdjust(nullptr, 2));
  EXPECT_FALSE(NeedDynamicAdjust(s.sList.data(), 0));
  s.sList[1] = nullptr;
  EXPECT_FALSE(NeedDynamicAdjust(s.sList.data(), 2));
}

/// A layer of iMbW x iMbH macroblocks cut into slices of the given counts.
struct FakeLayer {
  TagDqLayer sDq;
  FakeSlices sSlices;
  std::vector<int32_t> sFirst, sCount;
  std::vector<uint16_t> sMap;
  FakeLayer(int32_t iMbW, int32_t iMbH, const std::vector<int32_t>& kCounts, const std::vector<uint32_t>& kTimes)
      : sSlices(kTimes, kCounts), sFirst(kCounts.size()), sCount(kCounts), sMap(static_cast<size_t>(iMbW * iMbH)) {
    memset(&sDq, 0, sizeof(sDq));
    int32_t f = 0;
    for (size_t i = 0; i < kCounts.size(); ++i) {
      sFirst[i] = f;
      for (int32_t k = 0; k < kCounts[i]; ++k) sMap[static_cast<size_t>(f + k)] = static_cast<uint16_t>(i);
      f += kCounts[i];
    }
    sDq.iMbWidth = static_cast<int16_t>(iMbW);
    sDq.iMbHeight = static_cast<int16_t>(iMbH);
    sDq.iMbNumInFrame = iMbW * iMbH;
    sDq.ppSliceInLayer = sSlices.sList.data();
    sDq.iMaxSliceNum = static_cast<int32_t>(kCounts.size());
    sDq.pFirstMbIdxOfSlice = sFirst.data();
    sDq.pCountMbNumInSlice = sCount.data();
    SlicepEncCtx_s& seg = sDq.sSliceEncCtx;
    seg.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
    seg.iMbWidth = static_cast<int16_t>(iMbW);
    seg.iMbHeight = static_cast<int16_t>(iMbH);
    seg.iSlicesInPicture = static_cast<int32_t>(kCounts.size());
    seg.iMbsInPicture = iMbW * iMbH;
    seg.pOverallMbMap = sMap.data();
  }
};

// a_i = (100 x mbs + t / 2) / t; shares (100 x a_i + S / 2) / S: 100 macroblocks in 3000 and in 1000 us give
// a = 3 and 10, S = 13, shares 23 and 77. A slice without a time counts 100 x mbs.
TEST(LoadBalancing, SharesFollowMacroblocksPerMicrosecond) {
  FakeLayer l(10, 20, {100, 100}, {3000, 1000});
  CalcSliceComplexRatio(&l.sDq);
  EXPECT_EQ(l.sSlices.sSlices[0].iSliceComplexRatio, 23);
  EXPECT_EQ(l.sSlices.sSlices[1].iSliceComplexRatio, 77);
  FakeLayer z(10, 20, {150, 50}, {0, 500});
  // a = 15000 and (5000 + 250) / 500 = 10, S = 15010: shares (1500000 + 7505) / 15010 = 100, (1000 + 7505) / 15010 = 0.
  CalcSliceComplexRatio(&z.sDq);
  EXPECT_EQ(z.sSlices.sSlices[0].iSliceComplexRatio, 100);
  EXPECT_EQ(z.sSlices.sSlices[1].iSliceComplexRatio, 0);
}

struct MoveCase {
  const char* kpName;
  int32_t iMbW, iMbH;
  std::vector<int32_t> sCounts;  ///< the slicing before
  std::vector<int32_t> sRatios;  ///< the slices' shares
  std::vector<int32_t> sExpected;  ///< counts after (equal to sCounts: nothing moves)
  bool bMoved;
};

// Rate control off: a GOM is one row of iMbW macroblocks; slice i gets (M x share + 50) / 100, at least a GOM and
// at most what leaves a GOM for each later slice; the last slice takes the rest.
const MoveCase kMoves[] = {
    {"two_70_30", 20, 10, {100, 100}, {70, 30}, {140, 60}, true},
    {"two_95_5_keeps_a_row_for_the_last", 20, 10, {100, 100}, {95, 5}, {180, 20}, true},
    {"two_2_98_keeps_a_row_for_the_first", 20, 10, {100, 100}, {2, 98}, {20, 180}, true},
    {"four_40_30_20_10", 20, 10, {50, 50, 50, 50}, {40, 30, 20, 10}, {80, 60, 40, 20}, true},
    {"four_equal_shares_nothing_moves", 20, 10, {50, 50, 50, 50}, {25, 25, 25, 25}, {50, 50, 50, 50}, false},
    {"three_slices_are_never_moved", 20, 10, {60, 70, 70}, {80, 10, 10}, {60, 70, 70}, false},
};

class Moves : public ::testing::TestWithParam<MoveCase> {};

TEST_P(Moves, BoundariesAndMapFollowTheShares) {
  const MoveCase& m = GetParam();
  std::vector<uint32_t> times(m.sCounts.size(), 1000);
  FakeLayer l(m.iMbW, m.iMbH, m.sCounts, times);
  for (size_t i = 0; i < m.sRatios.size(); ++i) l.sSlices.sSlices[i].iSliceComplexRatio = m.sRatios[i];
  TagQuelSvcCodingParam sParam;
  sParam.iRCMode = RC_DISABLED_MODE;
  TagQuelEncCtx sCtx;
  memset(&sCtx, 0, sizeof(sCtx));
  sCtx.pSvcParam = &sParam;
  DynamicAdjustSlicing(&sCtx, &l.sDq, 0);
  EXPECT_EQ(l.sDq.bMbMapUpdated, m.bMoved);
  int32_t iFirst = 0;
  for (size_t i = 0; i < m.sExpected.size(); ++i) {
    EXPECT_EQ(l.sCount[i], m.sExpected[i]) << "slice " << i;
    EXPECT_EQ(l.sFirst[i], iFirst) << "slice " << i;
    EXPECT_EQ(l.sMap[static_cast<size_t>(iFirst)], i) << "first macroblock of slice " << i;
    EXPECT_EQ(l.sMap[static_cast<size_t>(iFirst + m.sExpected[i] - 1)], i) << "last macroblock of slice " << i;
    iFirst += m.sExpected[i];
  }
  EXPECT_EQ(iFirst, m.iMbW * m.iMbH);
}

INSTANTIATE_TEST_SUITE_P(LoadBalancing, Moves, ::testing::ValuesIn(kMoves),
                         [](const ::testing::TestParamInfo<MoveCase>& i) { return std::string(i.param.kpName); });

// The base layer is judged on its last picture's times and moved only when they are uneven.
TEST(LoadBalancing, BaseLayerMovesOnlyAfterUnevenTimes) {
  TagQuelSvcCodingParam sParam;
  sParam.iRCMode = RC_DISABLED_MODE;
  TagQuelEncCtx sCtx;
  memset(&sCtx, 0, sizeof(sCtx));
  sCtx.pSvcParam = &sParam;
  FakeLayer even(20, 10, {100, 100}, {1000, 1000});
  TagDqLayer* pList[1] = {&even.sDq};
  sCtx.ppDqLayerList = pList;
  EXPECT_FALSE(AdjustBaseLayer(&sCtx));
  EXPECT_FALSE(even.sDq.bMbMapUpdated);
  FakeLayer uneven(20, 10, {100, 100}, {3000, 1000});
  CalcSliceComplexRatio(&uneven.sDq);  // shares 23 and 77
  pList[0] = &uneven.sDq;
  EXPECT_TRUE(AdjustBaseLayer(&sCtx));
  EXPECT_EQ(sCtx.pCurDqLayer, &uneven.sDq);
  EXPECT_TRUE(uneven.sDq.bMbMapUpdated);
  EXPECT_EQ(uneven.sCount[0], 46);   // (200 x 23 + 50) / 100
  EXPECT_EQ(uneven.sCount[1], 154);
}

}  // namespace
