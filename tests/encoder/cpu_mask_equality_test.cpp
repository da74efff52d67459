// Zorvan. Licensed under the BSD 2-Clause licence.
// cpu_mask_equality_test.cpp: the reference kernels alone (CPU mask 0) and every kernel the processor allows give
// the same stream and the same reconstruction in each coding mode of the encoder
#include <stdint.h>
#include <string.h>

#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "common/cpu.h"
#include "tests/encoder/oracle/api_roundtrip.h"

namespace {

struct MaskCase {
  const char* kpName;
  int iWidth;
  int iHeight;
  int iFrames;
  std::function<void(SEncParamExt*)> fnSet;  ///< changes from fixed-QP camera parameters, IDR only at the start
};

void PrintTo(const MaskCase& c, std::ostream* os) { *os << c.kpName; }

void FixedSlices(SEncParamExt* p, unsigned uiSlices, int iThreads) {
  p->sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
  p->sSpatialLayers[0].sSliceArgument.uiSliceNum = uiSlices;
  p->iMultipleThreadIdc = static_cast<unsigned short>(iThreads);
  p->bBalanceSliceLoad = false;  // the slice boundaries would follow measured times
}

void BitRate(SEncParamExt* p, int iMode, int iBitrate) {
  p->iRCMode = iMode;
  p->iTargetBitrate = p->sSpatialLayers[0].iSpatialBitrate = iBitrate;
  p->bEnableFrameSkip = false;
  p->fMaxFrameRate = p->sSpatialLayers[0].fFrameRate = 25.0f;
}

// Two spatial layers: a 48x32 layer under the 96x64 picture, scalable or simulcast.
void TwoLayers(SEncParamExt* p, bool bSimulcast) {
  p->iSpatialLayerNum = 2;
  p->bSimulcastAVC = bSimulcast;
  p->sSpatialLayers[1] = p->sSpatialLayers[0];
  p->sSpatialLayers[0].iVideoWidth = 48;
  p->sSpatialLayers[0].iVideoHeight = 32;
}

const MaskCase kCases[] = {
    {"intra_cavlc", 96, 64, 3, [](SEncParamExt* p) { p->uiIntraPeriod = 1; }},
    {"intra_cabac", 96, 64, 3, [](SEncParamExt* p) { p->uiIntraPeriod = 1, p->iEntropyCodingModeFlag = 1; }},
    {"p_cavlc", 96, 64, 8, [](SEncParamExt*) {}},
    {"p_cabac", 96, 64, 8, [](SEncParamExt* p) { p->iEntropyCodingModeFlag = 1; }},
    {"p_odd_size", 72, 40, 6, [](SEncParamExt*) {}},
    {"p_low_qp", 64, 48, 5, [](SEncParamExt* p) { p->sSpatialLayers[0].iDLayerQp = 4; }},
    {"p_high_qp_complexity_0", 64, 48, 5,
     [](SEncParamExt* p) { p->sSpatialLayers[0].iDLayerQp = 46, p->iComplexityMode = 0; }},
    {"p_complexity_2", 96, 64, 6, [](SEncParamExt* p) { p->iComplexityMode = 2; }},
    {"temporal_layers_3", 64, 48, 9, [](SEncParamExt* p) { p->iTemporalLayerNum = 3; }},
    {"temporal_layers_4_cabac", 64, 48, 9,
     [](SEncParamExt* p) { p->iTemporalLayerNum = 4, p->iEntropyCodingModeFlag = 1; }},
    {"long_term_references", 64, 48, 10,
     [](SEncParamExt* p) { p->bEnableLongTermReference = true, p->iLtrMarkPeriod = 3; }},
    {"idr_period_4_ref_frames_2", 64, 48, 9, [](SEncParamExt* p) { p->uiIntraPeriod = 4, p->iNumRefFrame = 2; }},
    {"screen_content", 96, 64, 6, [](SEncParamExt* p) { p->iUsageType = SCREEN_CONTENT_USAGE; }},
    {"deblocking_off", 64, 48, 4, [](SEncParamExt* p) { p->iLoopFilterDisableIdc = 1; }},
    {"deblocking_inside_slices_offsets", 64, 64, 4,
     [](SEncParamExt* p) {
       FixedSlices(p, 2, 1);
       p->iLoopFilterDisableIdc = 2, p->iLoopFilterAlphaC0Offset = 3, p->iLoopFilterBetaOffset = -2;
     }},
    {"fixed_slices_3", 96, 64, 5, [](SEncParamExt* p) { FixedSlices(p, 3, 1); }},
    {"fixed_slices_4_threads_4", 96, 64, 5, [](SEncParamExt* p) { FixedSlices(p, 4, 4); }},
    {"fixed_slices_4_threads_2_cabac", 96, 64, 5,
     [](SEncParamExt* p) { FixedSlices(p, 4, 2), p->iEntropyCodingModeFlag = 1; }},
    {"raster_rows", 64, 48, 4,
     [](SEncParamExt* p) {
       SSliceArgument& a = p->sSpatialLayers[0].sSliceArgument;
       a.uiSliceMode = SM_RASTER_SLICE;
       a.uiSliceNum = 3;
       a.uiSliceMbNum[0] = 5, a.uiSliceMbNum[1] = 3, a.uiSliceMbNum[2] = 4;
     }},
    {"size_limited_500", 96, 64, 4,
     [](SEncParamExt* p) {
       p->sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_SIZELIMITED_SLICE;
       p->sSpatialLayers[0].sSliceArgument.uiSliceSizeConstraint = 500;
       p->uiMaxNalSize = 500;
     }},
    {"size_limited_500_cabac", 96, 64, 4,
     [](SEncParamExt* p) {
       p->sSpatialLayers[0].sSliceArgument.uiSliceMode = SM_SIZELIMITED_SLICE;
       p->sSpatialLayers[0].sSliceArgument.uiSliceSizeConstraint = 500;
       p->uiMaxNalSize = 500;
       p->iEntropyCodingModeFlag = 1;
     }},
    {"rate_quality", 96, 64, 8, [](SEncParamExt* p) { BitRate(p, RC_QUALITY_MODE, 200000); }},
    {"rate_bitrate", 96, 64, 8, [](SEncParamExt* p) { BitRate(p, RC_BITRATE_MODE, 150000); }},
    {"rate_buffer", 96, 64, 8, [](SEncParamExt* p) { BitRate(p, RC_BUFFER_MODE, 150000); }},
    {"rate_timestamp", 96, 64, 8, [](SEncParamExt* p) { BitRate(p, RC_TIMESTAMP_MODE, 150000); }},
    {"two_spatial_layers", 96, 64, 5, [](SEncParamExt* p) { TwoLayers(p, false); }},
    {"two_spatial_layers_simulcast_cabac", 96, 64, 5,
     [](SEncParamExt* p) { TwoLayers(p, true), p->iEntropyCodingModeFlag = 1; }},
    {"rate_bitrate_cabac_temporal_layers", 96, 64, 8,
     [](SEncParamExt* p) { BitRate(p, RC_BITRATE_MODE, 120000), p->iEntropyCodingModeFlag = 1, p->iTemporalLayerNum = 2; }},
};

struct Coded {
  std::vector<uint8_t> sStream;
  std::vector<uint8_t> sRecon;
  QuelCommon::PSampleSadSatdCostFunc pfnSad16x16 = nullptr;  ///< the SAD kernel the encoder chose
};

// The stream and reconstructions of one case with the given CPU mask in force while the encoder exists.
Coded EncodeWithMask(const MaskCase& c, uint32_t uiMask) {
  const uint32_t kuiSaved = QuelGetCpuFlagMask();
  QuelSetCpuFlagMask(uiMask);
  Coded out;
  {
    QuelTest::ApiRoundTrip rt;
    SEncParamExt p = rt.Params(c.iWidth, c.iHeight, 28);
    p.uiIntraPeriod = 0;
    c.fnSet(&p);
    EXPECT_EQ(rt.Encoder()->InitializeExt(&p), 0);
    for (int f = 0; f < c.iFrames; ++f) {
      SFrameBSInfo info;
      EXPECT_EQ(rt.Encode(f, &info), 0) << "picture " << f;
    }
    out.sStream = rt.Stream();
    out.sRecon = rt.Recon();
    if (rt.Ctx() && rt.Ctx()->pFuncList) out.pfnSad16x16 = rt.Ctx()->pFuncList->sSampleDealingFuncs.pfnSampleSad[QuelCommon::BLOCK_16x16];
  }
  QuelSetCpuFlagMask(kuiSaved);
  return out;
}

class CpuMaskEquality : public ::testing::TestWithParam<MaskCase> {};

TEST_P(CpuMaskEquality, ReferenceKernelsGiveTheSameBytes) {
  const Coded kRef = EncodeWithMask(GetParam(), 0u);
  const Coded kFull = EncodeWithMask(GetParam(), 0xFFFFFFFFu);
  ASSERT_FALSE(kRef.sStream.empty());
  EXPECT_EQ(kRef.sRecon.size(), static_cast<size_t>(GetParam().iWidth) * GetParam().iHeight * 3 / 2 * GetParam().iFrames);
  EXPECT_TRUE(kRef.sStream == kFull.sStream) << "streams of " << kRef.sStream.size() << " and " << kFull.sStream.size()
                                             << " bytes differ";
  EXPECT_TRUE(kRef.sRecon == kFull.sRecon) << "the reconstructions differ";
  // The mask reaches the encoder: with SSE2 the full mask picks another 16x16 SAD than the reference.
  if (QuelCPUFeatureDetectUnmasked(nullptr) & CPU_SSE2) EXPECT_NE(kRef.pfnSad16x16, kFull.pfnSad16x16);
}

INSTANTIATE_TEST_SUITE_P(Modes, CpuMaskEquality, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<MaskCase>& i) { return std::string(i.param.kpName); });

}  // namespace
