// Zorvan. Licensed under the BSD 2-Clause licence.
// deblocking_offsets_test.cpp: the encoder's deblocking with every filter mode and the extreme alpha and beta
// offsets, on single- and multi-slice pictures, IDR and P pictures, decoded by ffmpeg and our decoder to the
// reconstruction
#include <gtest/gtest.h>

#include "encoder/dq_layer.h"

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

// The case's filter mode, offsets and slicing (iRows slices of whole rows in the raster mode) on an
// iW x iH stream at the case's QP.
TagEncParamExt CaseParams(QuelTest::ApiRoundTrip* pRt, const DeblockCase& c, int iW, int iH, int iRows) {
  TagEncParamExt p = pRt->Params(iW, iH, c.iQp);
  p.iLoopFilterDisableIdc = c.iIdc;
  p.iLoopFilterAlphaC0Offset = c.iAlpha;
  p.iLoopFilterBetaOffset = c.iBeta;
  p.sSpatialLayers[0].sSliceArgument.uiSliceMode = c.iSliceMode;
  if (c.iSliceMode == SM_RASTER_SLICE) {
    p.sSpatialLayers[0].sSliceArgument.uiSliceNum = iRows;
    for (int i = 0; i < iRows; ++i) p.sSpatialLayers[0].sSliceArgument.uiSliceMbNum[i] = 0;
  }
  return p;
}

class DeblockingOffsets : public ::testing::TestWithParam<DeblockCase> {};

TEST_P(DeblockingOffsets, ReconstructionIsWhatDecodersShow) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const DeblockCase& c = GetParam();
  QuelTest::ApiRoundTrip rt;
  TagEncParamExt p = CaseParams(&rt, c, 80, 48, 3);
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

class DeblockingOffsetsP : public ::testing::TestWithParam<DeblockCase> {};

// P pictures after one IDR: inter macroblocks with assorted vectors, coded and uncoded blocks and intra
// macroblocks beside them, so the edges take every strength.
TEST_P(DeblockingOffsetsP, ReconstructionIsWhatDecodersShow) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const DeblockCase& c = GetParam();
  QuelTest::ApiRoundTrip rt;
  TagEncParamExt p = CaseParams(&rt, c, 96, 64, 4);
  p.uiIntraPeriod = 0;
  ASSERT_EQ(rt.Encoder()->InitializeExt(&p), 0);
  int iInter = 0;
  for (int f = 0; f < 4; ++f) {
    SFrameBSInfo out;
    ASSERT_EQ(rt.Encode(f, &out), 0) << f;
    ASSERT_EQ(out.eFrameType, f == 0 ? videoFrameTypeIDR : videoFrameTypeInter) << f;
    const QuelEnc::TagDqLayer* kpLayer = rt.Ctx()->pCurDqLayer;
    for (int i = 0; f > 0 && i < kpLayer->iMbNumInFrame; ++i) iInter += !QuelEnc::IsIntraMb(kpLayer->sMbDataP[i].uiMbType);
  }
  EXPECT_GT(iInter, 0) << "the P pictures have no inter macroblock";
  rt.ExpectStreamDecodesToRecon();
}

const DeblockCase kDeblockCasesP[] = {
    {"p_on_offsets_max", 0, 6, 6, 36, SM_SINGLE_SLICE},
    {"p_on_offsets_min", 0, -6, -6, 44, SM_SINGLE_SLICE},
    {"p_on_mixed_rows", 0, 6, -3, 30, SM_RASTER_SLICE},
    {"p_inside_slices_rows", 2, 3, -2, 40, SM_RASTER_SLICE},
    {"p_off_single", 1, 6, 6, 40, SM_SINGLE_SLICE},
};

INSTANTIATE_TEST_SUITE_P(Encoder, DeblockingOffsetsP, ::testing::ValuesIn(kDeblockCasesP),
                         [](const ::testing::TestParamInfo<DeblockCase>& i) { return i.param.kpName; });

}  // namespace
