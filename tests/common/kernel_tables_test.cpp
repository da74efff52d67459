// Zorvan. Licensed under the BSD 2-Clause licence.
// kernel_tables_test.cpp: the CPU-flag mask forces the reference kernels in every pixel-kernel table
#include <stdint.h>

#include <gtest/gtest.h>

#include "common/cpu.h"
#include "common/deblocking_common.h"
#include "common/mc.h"
#include "common/idct.h"
#include "decoder/block_func.h"
#include "common/intra_pred.h"

namespace {

// Restores the hidden mask when a test ends.
class CpuMaskTest : public ::testing::Test {
 protected:
  // The mask outlives a single test, so its value is saved before the body changes it.
  void SetUp() override { m_uiSaved = QuelGetCpuFlagMask(); }
  // GoogleTest runs this after a failed assertion or a skip too, so a test that stops early does
  // not leave its mask to the next one.
  void TearDown() override { QuelSetCpuFlagMask(m_uiSaved); }
  uint32_t m_uiSaved = 0;
};

TEST_F(CpuMaskTest, MaskZeroGivesOnlyReferenceKernels) {
  QuelSetCpuFlagMask(0);
  const uint32_t kuiFlags = QuelCPUFeatureDetect(nullptr);
  EXPECT_EQ(kuiFlags, 0u);
  QuelCommon::TagMcFunc sMc;
  QuelCommon::InitMcFunc(&sMc, kuiFlags);
  EXPECT_EQ(sMc.pfnMcHorVer20, &QuelCommon::McHorVer20_c);
  EXPECT_EQ(sMc.pfnMcHorVer02, &QuelCommon::McHorVer02_c);
  EXPECT_EQ(sMc.pfnMcHorVer22, &QuelCommon::McHorVer22_c);
  EXPECT_EQ(sMc.pfnMcChroma, &QuelCommon::McChroma_c);
  EXPECT_EQ(sMc.pfnMcLuma, &QuelCommon::McLuma_c);
  EXPECT_EQ(sMc.pfnPixelAvg, &QuelCommon::PixelAvg_c);
  QuelCommon::TagWeightPredFunc sW;
  QuelCommon::InitWeightPredFunc(&sW, kuiFlags);
  EXPECT_EQ(sW.pfnWeightPred, &QuelCommon::WeightPred_c);
  EXPECT_EQ(sW.pfnBiWeightPred, &QuelCommon::BiWeightPred_c);
  QuelCommon::TagCopyFunc sC;
  QuelCommon::InitCopyFunc(&sC, kuiFlags);
  EXPECT_EQ(sC.pfnCopy16x16, &QuelCommon::QuelCopy16x16_c);
  EXPECT_EQ(sC.pfnCopy8x8, &QuelCommon::QuelCopy8x8_c);
  QuelCommon::TagExpandPicFunc sE;
  QuelCommon::InitExpandPictureFunc(&sE, kuiFlags);
  EXPECT_EQ(sE.pfnExpandLumaPicture, &QuelCommon::ExpandPictureLuma_c);
  EXPECT_EQ(sE.pfnExpandChromaPicture[0], &QuelCommon::ExpandPictureChroma_c);
  EXPECT_EQ(sE.pfnExpandChromaPicture[1], &QuelCommon::ExpandPictureChroma_c);
  QuelCommon::TagDeblockingFunc sD;
  QuelCommon::DeblockingInit(&sD, kuiFlags);
  EXPECT_EQ(sD.pfnLumaDeblockingLT4Ver, &QuelCommon::DeblockLumaLt4V_c);
  EXPECT_EQ(sD.pfnLumaDeblockingEQ4Hor, &QuelCommon::DeblockLumaEq4H_c);
  EXPECT_EQ(sD.pfnChromaDeblockingLT4Hor, &QuelCommon::DeblockChromaLt4H_c);
  EXPECT_EQ(sD.pfnChromaDeblockingEQ4Hor2, &QuelCommon::DeblockChromaEq4H2_c);
  QuelDec::TagIntraPredFunc sI;
  QuelDec::InitPredFunc(&sI, kuiFlags);
  EXPECT_EQ(sI.pfnGetI16x16LumaPred[QuelDec::I16_PRED_P], &QuelDec::QuelI16x16LumaPredPlane_c);
  EXPECT_EQ(sI.pfnGetIChromaPred[QuelDec::C_PRED_DC], &QuelDec::QuelIChromaPredDc_c);
  EXPECT_EQ(sI.pfnIdctResAddPred, &QuelCommon::IdctResAddPred_c);
  EXPECT_EQ(sI.pfnIdctFourResAddPred, &QuelCommon::IdctFourResAddPred_c);
  EXPECT_EQ(sI.pfnIdctResAddPred8x8, &QuelCommon::IdctResAddPred8x8_c);
  QuelDec::TagBlockFunc sB;
  QuelDec::InitBlockFunc(&sB, kuiFlags);
  EXPECT_EQ(sB.pfnNonZeroCount, &QuelDec::QuelNonZeroCount_c);
  EXPECT_EQ(sB.pfnBlockZero16x16, &QuelDec::QuelBlockZero16x16_c);
}

TEST_F(CpuMaskTest, VectorisedKernelsReplaceReferencesWhenBuiltAndPresent) {
  QuelSetCpuFlagMask(0xFFFFFFFFu);
  const uint32_t kuiFlags = QuelCPUFeatureDetect(nullptr);
  QuelCommon::TagMcFunc sMc;
  QuelCommon::InitMcFunc(&sMc, kuiFlags);
  QuelDec::TagIntraPredFunc sI;
  QuelDec::InitPredFunc(&sI, kuiFlags);
#if ZORVAN_HAVE_X86
  if (!(kuiFlags & CPU_SSE2)) GTEST_SKIP() << "processor without SSE2";
  EXPECT_NE(sMc.pfnMcLuma, &QuelCommon::McLuma_c);
  EXPECT_NE(sI.pfnIdctResAddPred, &QuelCommon::IdctResAddPred_c);
#else
  EXPECT_EQ(sMc.pfnMcLuma, &QuelCommon::McLuma_c);
  EXPECT_EQ(sI.pfnIdctResAddPred, &QuelCommon::IdctResAddPred_c);
#endif
}

}  // namespace
