// Zorvan. Licensed under the BSD 2-Clause licence.
// screen_feature_search_test.cpp: the block-feature search of screen content: feature kernels against a direct sum,
// the bucketed location store, the scan of one bucket, the per-layer switch and its good-frame counter
#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "common/memory_align.h"
#include "common/sad_common.h"
#include "encoder/dq_layer.h"
#include "encoder/encoder_context.h"
#include "encoder/function_table.h"
#include "encoder/screen_feature_search.h"

namespace {

using namespace QuelEnc;

std::vector<uint8_t> NoisePlane(int iW, int iH, int iStride, uint32_t uiSeed) {
  std::vector<uint8_t> v(static_cast<size_t>(iStride) * iH, 0);
  for (int y = 0; y < iH; ++y)
    for (int x = 0; x < iW; ++x) {
      uiSeed = uiSeed * 1664525u + 1013904223u;
      v[y * iStride + x] = static_cast<uint8_t>(uiSeed >> 24);
    }
  return v;
}

// Every position's 8x8 sum as a direct double loop, and the counts per value.
TEST(ScreenFeature, BlockSumsMatchDirectSums) {
  const int kiW = 40, kiH = 27, kiStride = 48;
  const std::vector<uint8_t> kPlane = NoisePlane(kiW, kiH, kiStride, 7);
  std::vector<uint16_t> vFeature((kiW - 8) * (kiH - 8));
  std::vector<uint32_t> vTimes(kiFeatureListSize8x8, 0);
  SumOf8x8BlockOfFrame_c(kPlane.data(), kiW, kiH, kiStride, vFeature.data(), vTimes.data());
  std::vector<uint32_t> vExpectTimes(kiFeatureListSize8x8, 0);
  for (int y = 0; y < kiH - 8; ++y)
    for (int x = 0; x < kiW - 8; ++x) {
      int iSum = 0;
      for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i) iSum += kPlane[(y + j) * kiStride + x + i];
      ASSERT_EQ(vFeature[y * (kiW - 8) + x], iSum) << x << "," << y;
      ASSERT_EQ(SumOf8x8SingleBlock_c(&kPlane[y * kiStride + x], kiStride), iSum);
      ++vExpectTimes[iSum];
    }
  EXPECT_TRUE(vTimes == vExpectTimes);
}

// 16 x the quantiser step: 0.625 at QP 0, doubling every six QPs (10 ... 3584).
TEST(ScreenFeature, QuantiserStepTimesSixteen) {
  const int kiQp[] = {0, 1, 2, 3, 4, 5, 6, 26, 50, 51};
  const int kiExpect[] = {10, 11, 13, 14, 16, 18, 20, 208, 3328, 3584};
  for (size_t i = 0; i < sizeof(kiQp) / sizeof(kiQp[0]); ++i) EXPECT_EQ(QStepx16ByQp(kiQp[i]), kiExpect[i]);
}

// A reference of two copies of one block: the store lists both positions in raster order under their sum, the
// thresholds follow the reference's QP, and the scan finds the copy far away, skipping the block's own row.
struct FeatureFixture {
  QuelCommon::CMemoryAlign sMa{16};
  TagQuelFuncPointerList sFuncs;
  TagPicture sRef;
  std::vector<uint8_t> vPlane;
  TagScreenBlockFeatureStorage sStorage;
  std::vector<uint16_t> vFeature;
  static const int kiW = 64, kiH = 48, kiStride = 64;
  FeatureFixture() {
    memset(&sFuncs, 0, sizeof(sFuncs));
    QuelCommon::QuelInitSampleSadFunc(&sFuncs.sSampleDealingFuncs, 0);
    QuelInitFeatureSearchFuncs(&sFuncs.sFeatureSearchFuncs, 0);
    vPlane.assign(kiStride * kiH, 0);
    // Two copies of a block with sum 64 x 200 at (4, 6) and (40, 30) on black.
    for (int j = 0; j < 8; ++j)
      for (int i = 0; i < 8; ++i) vPlane[(6 + j) * kiStride + 4 + i] = vPlane[(30 + j) * kiStride + 40 + i] = 200;
    memset(&sRef, 0, sizeof(sRef));
    sRef.pData[0] = vPlane.data();
    sRef.iLineSize[0] = kiStride;
    sRef.iWidthInPixel = kiW;
    sRef.iHeightInPixel = kiH;
    sRef.iFrameAverageQp = 26;
    vFeature.resize((kiW - 8) * (kiH - 8));
    EXPECT_EQ(RequestScreenBlockFeatureStorage(&sMa, kiW, kiH, kiScreenFeatureStorageControl, &sStorage), 0);
  }
  ~FeatureFixture() { EXPECT_EQ(ReleaseScreenBlockFeatureStorage(&sMa, &sStorage), 0); }
};

TEST(ScreenFeature, StorageBucketsPositionsAndSetsThresholds) {
  FeatureFixture fx;
  PerformFMEPreprocess(&fx.sFuncs.sFeatureSearchFuncs, &fx.sRef, fx.vFeature.data(), &fx.sStorage);
  ASSERT_TRUE(fx.sStorage.bRefBlockFeatureCalculated);
  const int kiSum = 64 * 200;
  ASSERT_EQ(fx.sStorage.pTimesOfFeatureValue[kiSum], 2u);
  const uint16_t* kpLoc = fx.sStorage.pLocationOfFeature[kiSum];
  EXPECT_EQ(kpLoc[0], 4 * 4);
  EXPECT_EQ(kpLoc[1], 6 * 4);
  EXPECT_EQ(kpLoc[2], 40 * 4);
  EXPECT_EQ(kpLoc[3], 30 * 4);
  // t = 208 x 30 + 4800 = 11040 at QP 26: 16x16 1380, 8x8 345.
  EXPECT_EQ(fx.sStorage.uiSadCostThreshold[QuelCommon::BLOCK_16x16], 1380u);
  EXPECT_EQ(fx.sStorage.uiSadCostThreshold[QuelCommon::BLOCK_8x8], 345u);
  EXPECT_EQ(fx.sStorage.uiSadCostThreshold[QuelCommon::BLOCK_16x8], 0xFFFFFFFFu);
}

// An 8x8 control word with bit 0x400 is refused; a picture side above 16383 samples is refused.
TEST(ScreenFeature, RefusedControlWordsAndSizes) {
  QuelCommon::CMemoryAlign sMa(16);
  TagScreenBlockFeatureStorage s;
  EXPECT_EQ(RequestScreenBlockFeatureStorage(&sMa, 64, 64, 0x404, &s), 2);
  EXPECT_EQ(RequestScreenBlockFeatureStorage(&sMa, 16384, 64, kiScreenFeatureStorageControl, &s), 2);
  EXPECT_EQ(ReleaseScreenBlockFeatureStorage(nullptr, &s), 4);
}

struct ScanCase {
  const char* kpName;
  int iBlockX, iBlockY;  // the current block's position
  int iExpectMvX, iExpectMvY;  // quarter samples; (99, 99): no improvement
};

class FeatureScan : public ::testing::TestWithParam<ScanCase> {};

TEST_P(FeatureScan, FindsTheCopyOffTheOwnRowAndColumn) {
  const ScanCase& c = GetParam();
  FeatureFixture fx;
  PerformFMEPreprocess(&fx.sFuncs.sFeatureSearchFuncs, &fx.sRef, fx.vFeature.data(), &fx.sStorage);
  // The current block is the same 8x8 block of 200.
  std::vector<uint8_t> vCur(16 * 8, 200);
  std::vector<uint16_t> vMvd(8193, 1);  // a flat mvd cost of 1 per component
  TagQuelME sMe;
  memset(&sMe, 0, sizeof(sMe));
  sMe.pMvdCost = vMvd.data() + 4096;
  sMe.uiBlockSize = QuelCommon::BLOCK_8x8;
  sMe.iCurMeBlockPixX = c.iBlockX;
  sMe.iCurMeBlockPixY = c.iBlockY;
  sMe.pEncMb = vCur.data();
  sMe.pColoRefMb = fx.vPlane.data() + c.iBlockY * FeatureFixture::kiStride + c.iBlockX;
  sMe.pRefMb = sMe.pColoRefMb;
  sMe.uiSadCost = 1000000;
  sMe.uiSadCostThreshold = 345;
  TagMbCache sCache;
  memset(&sCache, 0, sizeof(sCache));
  sCache.iMvWindowMin[0] = -c.iBlockX - 5;
  sCache.iMvWindowMin[1] = -c.iBlockY - 5;
  sCache.iMvWindowMax[0] = FeatureFixture::kiW - c.iBlockX;
  sCache.iMvWindowMax[1] = FeatureFixture::kiH - c.iBlockY;
  TagFeatureSearchIn sIn;
  ASSERT_TRUE(SetFeatureSearchIn(&fx.sFuncs, &sMe, &sCache, &fx.sStorage, 16, FeatureFixture::kiStride, &sIn));
  MotionEstimateFeatureFullSearch(sIn, 0xFFFFFFFFu, &sMe);
  if (c.iExpectMvX == 99) {
    EXPECT_EQ(sMe.uiSadCost, 1000000u);
  } else {
    EXPECT_EQ(sMe.sMv.iMvX * 4, c.iExpectMvX);
    EXPECT_EQ(sMe.sMv.iMvY * 4, c.iExpectMvY);
    EXPECT_EQ(sMe.uiSadCost, 2u);  // SAD 0 plus the two flat mvd costs
  }
}

// At (20, 10): the first copy (4, 6) is taken. On row 6 and column 4 that copy is the block's own row or column,
// and the scan takes the other one; on both, the copies lie on the own row and column and nothing is costed.
const ScanCase kScanCases[] = {
    {"first_copy", 20, 10, (4 - 20) * 4, (6 - 10) * 4},
    {"own_row_skipped", 20, 6, (40 - 20) * 4, (30 - 6) * 4},
    {"own_column_skipped", 4, 20, (40 - 4) * 4, (30 - 20) * 4},
    {"both_on_own_lines", 4, 30, 99, 99},
};
INSTANTIATE_TEST_SUITE_P(ScreenFeature, FeatureScan, ::testing::ValuesIn(kScanCases),
                         [](const ::testing::TestParamInfo<ScanCase>& i) { return std::string(i.param.kpName); });

// The per-layer switch and the good-frame counter: scroll, counter, VAA SAD per macroblock and the cost reduction.
struct SwitchCase {
  const char* kpName;
  bool bScrolled;
  int iCounterBefore;
  int iSadPerMb;
  int iReductionPerMb;  // summed over the slices, per macroblock
  bool bExpectOn;
  int iExpectCounterAfter;
};

class FmeSwitch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(FmeSwitch, FollowsScrollSadAndCounter) {
  const SwitchCase& c = GetParam();
  const int kiMbs = 20;
  std::unique_ptr<TagQuelEncCtx> pCtx(new TagQuelEncCtx());
  memset(pCtx.get(), 0, sizeof(TagQuelEncCtx));
  std::unique_ptr<TagQuelFuncPointerList> pFuncs(new TagQuelFuncPointerList());
  memset(pFuncs.get(), 0, sizeof(TagQuelFuncPointerList));
  TagDqLayer sLayer;
  memset(&sLayer, 0, sizeof(sLayer));
  TagFeatureSearchPreparation sPrep;
  memset(&sPrep, 0, sizeof(sPrep));
  sPrep.uiFMEGoodFrameCount = static_cast<uint8_t>(c.iCounterBefore);
  sLayer.pFeatureSearchPreparation = &sPrep;
  sLayer.iMbNumInFrame = kiMbs;
  std::unique_ptr<TagSlice> pSlices[2] = {std::unique_ptr<TagSlice>(new TagSlice()),
                                          std::unique_ptr<TagSlice>(new TagSlice())};
  TagSlice* ppSlices[2] = {pSlices[0].get(), pSlices[1].get()};
  sLayer.ppSliceInLayer = ppSlices;
  sLayer.iMaxSliceNum = 2;
  pCtx->pCurDqLayer = &sLayer;
  pCtx->pFuncList = pFuncs.get();
  QuelPrepareFeatureSearchForLayer(pCtx.get(), c.bScrolled, static_cast<int64_t>(c.iSadPerMb) * kiMbs);
  EXPECT_EQ(sPrep.bFMESwitchFlag, c.bExpectOn);
  // No reference storage here: the 8x8 method stays the diamond; the switch update follows the switch.
  EXPECT_EQ(pFuncs->pfnSearchMethod[QuelCommon::BLOCK_8x8], nullptr);
  ASSERT_NE(pFuncs->pfnUpdateFMESwitch, nullptr);
  EXPECT_EQ(pFuncs->pfnUpdateFMESwitch == UpdateFMESwitch, c.bExpectOn);
  // The slices' accumulators start at 0 and gain the reductions the searches make.
  EXPECT_EQ(ppSlices[0]->sMbCacheInfo.uiFeatureSearchCostReduction, 0u);
  const uint32_t kuiTotal = static_cast<uint32_t>(c.iReductionPerMb * kiMbs);
  ppSlices[0]->sMbCacheInfo.uiFeatureSearchCostReduction = kuiTotal / 2;
  ppSlices[1]->sMbCacheInfo.uiFeatureSearchCostReduction = kuiTotal - kuiTotal / 2;
  pFuncs->pfnUpdateFMESwitch(&sLayer);
  EXPECT_EQ(sPrep.uiFMEGoodFrameCount, c.iExpectCounterAfter);
}

const SwitchCase kSwitchCases[] = {
    {"scroll_turns_on_at_counter_0", true, 0, 0, 3, true, 1},
    {"sad_31_per_mb_is_enough", false, 2, 31, 3, true, 3},
    {"sad_30_per_mb_is_not", false, 2, 30, 9, false, 2},
    {"counter_0_stays_off", false, 0, 500, 9, false, 0},
    {"small_reduction_lowers_counter", false, 2, 40, 2, true, 1},
    {"counter_never_below_0", true, 0, 0, 0, true, 0},
    {"counter_never_above_5", false, 5, 40, 100, true, 5},
};
INSTANTIATE_TEST_SUITE_P(ScreenFeature, FmeSwitch, ::testing::ValuesIn(kSwitchCases),
                         [](const ::testing::TestParamInfo<SwitchCase>& i) { return std::string(i.param.kpName); });

// An I picture turns the switch on with the counter back at 2.
TEST(ScreenFeature, IntraPictureResetsTheSwitch) {
  TagDqLayer sLayer;
  memset(&sLayer, 0, sizeof(sLayer));
  TagFeatureSearchPreparation sPrep;
  memset(&sPrep, 0, sizeof(sPrep));
  sLayer.pFeatureSearchPreparation = &sPrep;
  QuelResetFeatureSearchForIntra(&sLayer);
  EXPECT_TRUE(sPrep.bFMESwitchFlag);
  EXPECT_EQ(sPrep.uiFMEGoodFrameCount, 2);
}

}  // namespace
