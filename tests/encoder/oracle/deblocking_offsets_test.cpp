// Zorvan. Licensed under the BSD 2-Clause licence.
// deblocking_offsets_test.cpp: the encoder's deblocking with every filter mode and the extreme alpha and beta
// offsets, on single- and multi-slice pictures, decoded by ffmpeg and our decoder to the reconstruction
#include <gtest/gtest.h>

#include "tests/encoder/oracle/api_roundtrip.h"

namespace {

struct DeblockCase {
  const char* kpName;
  int iIdc;
  int iAlpha;  // slice_alpha_c0_offset_div2
  int iBeta;   // slice_beta_offset_div2
  int iQp;
  int iSliceMode;
};

class DeblockingOffsets : public ::testing::TestWithParam<DeblockCase> {};

TEST_P(DeblockingOffsets, ReconstructionIsWhatDecodersShow) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const DeblockCase& c = GetParam();
  QuelTest::ApiRoundTrip rt;
  TagEncParamExt p = rt.Params(80, 48, c.iQp);
  p.iLoopFilterDisableIdc = c.iIdc;
  p.iLoopFilterAlphaC0Offset = c.iAlpha;
  p.iLoopFilterBetaOffset = c.iBeta;
  p.sSpatialLayers[0].sSliceArgument.uiSliceMode = c.iSliceMode;
  if (c.iSliceMode == SM_RASTER_SLICE) {
    p.sSpatialLayers[0].sSliceArgument.uiSliceNum = 3;
    for (int i = 0; i < 3; ++i) p.sSpatialLayers[0].sSliceArgument.uiSliceMbNum[i] = 0;
  }
  ASSERT_EQ(rt.Encoder()->InitializeExt(&p), 0);
  SFrameBSInfo out;
  for (int f = 0; f < 2; ++f) ASSERT_EQ(rt.Encode(f, &out), 0) << f;
  rt.ExpectStreamDecodesToRecon();
}

const DeblockCase kDeblockCases[] = {
    {"on_offsets_max", 0, 6, 6, 30, SM_SINGLE_SLICE},
    {"on_offsets_min", 0, -6, -6, 44, SM_SINGLE_SLICE},
    {"on_mixed_rows", 0, 6, -3, 36, SM_RASTER_SLICE},
    {"inside_slices_rows", 2, 5, 5, 36, SM_RASTER_SLICE},
    {"inside_slices_low_qp", 2, -2, 4, 16, SM_RASTER_SLICE},
    {"off_rows", 1, 6, 6, 40, SM_RASTER_SLICE},
};

INSTANTIATE_TEST_SUITE_P(Encoder, DeblockingOffsets, ::testing::ValuesIn(kDeblockCases),
                         [](const ::testing::TestParamInfo<DeblockCase>& i) { return i.param.kpName; });

}  // namespace
