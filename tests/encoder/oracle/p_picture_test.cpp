// Zorvan. Licensed under the BSD 2-Clause licence.
// p_picture_test.cpp: P pictures of static and moving content in every slice mode and decision complexity, decoded
// by ffmpeg and our decoder to the reconstruction; a static picture is coded as skips, and a picture that moves by a
// known whole- or quarter-sample step is found by the motion search
#include <gtest/gtest.h>
#include <math.h>

#include <string>
#include <vector>

#include "encoder/dq_layer.h"
#include "encoder/quel_preprocess.h"
#include "tests/encoder/oracle/api_roundtrip.h"

namespace {

const int kW = 176, kH = 144, kFrames = 6, kQp = 28;

enum class Motion { kStatic, kWhole, kQuarter };

/// Motion per picture in quarter samples.
void MotionOf(Motion e, int* pDx, int* pDy) {
  *pDx = e == Motion::kWhole ? 8 : (e == Motion::kQuarter ? 5 : 0);
  *pDy = e == Motion::kWhole ? -4 : (e == Motion::kQuarter ? -2 : 0);
}

// A smooth textured picture sampled at (x + ox, y + oy): the H.264 interpolation of the previous picture predicts a
// shifted one closely, so the true vector is the cheapest.
double Texture(double x, double y) {
  return 128 + 40 * sin(0.21 * x + 0.05 * y) + 35 * cos(0.17 * y - 0.07 * x) + 20 * sin(0.31 * x) * cos(0.23 * y);
}

std::vector<uint8_t> MovingPicture(int iFrame, int iDxQuarter, int iDyQuarter) {
  std::vector<uint8_t> v(static_cast<size_t>(kW) * kH * 3 / 2);
  // Picture k shows the content moved by k times the step: sample k x step behind.
  const double kOx = -iFrame * iDxQuarter / 4.0, kOy = -iFrame * iDyQuarter / 4.0;
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) v[y * kW + x] = static_cast<uint8_t>(lround(Texture(x + kOx, y + kOy)));
  uint8_t* pU = v.data() + kW * kH;
  uint8_t* pV = pU + kW * kH / 4;
  for (int y = 0; y < kH / 2; ++y)
    for (int x = 0; x < kW / 2; ++x) {
      const double cx = 2 * x + kOx, cy = 2 * y + kOy;
      pU[y * kW / 2 + x] = static_cast<uint8_t>(lround(128 + 20 * sin(0.1 * cx) + 10 * cos(0.08 * cy)));
      pV[y * kW / 2 + x] = static_cast<uint8_t>(lround(128 + 15 * cos(0.09 * cx + 0.04 * cy)));
    }
  return v;
}

struct PCase {
  const char* kpName;
  Motion eMotion;
  int iSliceMode;
  int iComplexity;
};

class PPictures : public ::testing::TestWithParam<PCase> {};

// The skipped macroblocks ("S" in ffmpeg's macroblock-type map) of the last iPictures P pictures ffmpeg reports
// (its probe decodes the stream once more first); *pPMbs counts their macroblocks.
int CountSkipsByFfmpeg(const std::vector<uint8_t>& kStream, int iPictures, int* pPMbs) {
  QuelTest::TempDir dir;
  const std::string kPath = dir.File("s.264");
  EXPECT_TRUE(QuelTest::WriteFile(kPath, kStream.data(), kStream.size()));
  std::string sOut;
  EXPECT_EQ(
      QuelTest::RunCommand(
          "ffmpeg -nostdin -threads 1 -debug mb_type -i " + QuelTest::ShellQuote(kPath) + " -f null - 2>&1", &sOut),
      0);
  std::vector<std::string> vMaps;  // the cells of each P picture, one letter per macroblock
  bool bInP = false;
  size_t iPos = 0;
  while (iPos < sOut.size()) {
    size_t iEnd = sOut.find('\n', iPos);
    if (iEnd == std::string::npos) iEnd = sOut.size();
    const std::string kLine = sOut.substr(iPos, iEnd - iPos);
    iPos = iEnd + 1;
    if (kLine.find("New frame, type:") != std::string::npos) {
      bInP = kLine.find("type: P") != std::string::npos;
      if (bInP) vMaps.emplace_back();
      continue;
    }
    const size_t kBracket = kLine.find("] ");
    if (!bInP || kBracket == std::string::npos || kLine.find(':') != std::string::npos) continue;
    const std::string kRow = kLine.substr(kBracket + 2);
    for (size_t c = 0; c < kRow.size() && c / 3 < static_cast<size_t>(kW / 16); c += 3) vMaps.back() += kRow[c];
  }
  int iSkips = 0, iMbs = 0;
  for (size_t i = vMaps.size() > static_cast<size_t>(iPictures) ? vMaps.size() - iPictures : 0; i < vMaps.size(); ++i)
    for (char ch : vMaps[i]) {
      ++iMbs;
      iSkips += ch == 'S';
    }
  *pPMbs = iMbs;
  return iSkips;
}

TEST_P(PPictures, DecodeToTheReconstructionAndFollowTheMotion) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const PCase& c = GetParam();
  int iDx, iDy;
  MotionOf(c.eMotion, &iDx, &iDy);
  QuelTest::ApiRoundTrip rt;
  TagEncParamExt p = rt.Params(kW, kH, kQp);
  p.uiIntraPeriod = 0;
  p.bEnableAdaptiveQuant = false;  // one QP for every macroblock: a static picture is skipped throughout
  p.iComplexityMode = c.iComplexity;
  SSliceArgument& s = p.sSpatialLayers[0].sSliceArgument;
  s.uiSliceMode = c.iSliceMode;
  s.uiSliceNum = c.iSliceMode == SM_FIXEDSLCNUM_SLICE ? 4 : 1;
  s.uiSliceSizeConstraint = 500;
  ASSERT_EQ(rt.Encoder()->InitializeExt(&p), 0);
  const int kiMbW = kW / 16, kiMbH = kH / 16;
  int iInterior = 0, iFollowing = 0, iNear = 0;
  for (int f = 0; f < kFrames; ++f) {
    SFrameBSInfo out;
    ASSERT_EQ(rt.EncodePicture(MovingPicture(f, iDx, iDy), f, &out), 0) << f;
    ASSERT_EQ(out.eFrameType, f == 0 ? videoFrameTypeIDR : videoFrameTypeInter) << f;
    if (f < 2) continue;  // the first P picture still refines the coarse IDR
    // Interior macroblocks (their reference area inside the picture) carry the motion in all 16 blocks: content
    // moved by d is predicted from d behind, the vector -d.
    const QuelEnc::TagDqLayer* kpLayer = rt.Ctx()->pCurDqLayer;
    for (int y = 1; y < kiMbH - 1; ++y)
      for (int x = 1; x < kiMbW - 1; ++x) {
        const QuelEnc::TagMB& kMb = kpLayer->sMbDataP[y * kiMbW + x];
        ++iInterior;
        bool bAll = !QuelEnc::IsIntraMb(kMb.uiMbType), bNear = bAll;
        for (int b = 0; b < 16; ++b) {
          const int kiEx = kMb.sMv[b].iMvX + iDx, kiEy = kMb.sMv[b].iMvY + iDy;
          bAll = bAll && kiEx == 0 && kiEy == 0;
          bNear = bNear && kiEx >= -1 && kiEx <= 1 && kiEy >= -1 && kiEy <= 1;
        }
        iFollowing += bAll;
        iNear += bNear;
      }
  }
  rt.ExpectStreamDecodesToRecon();
  // Nearly every interior macroblock is within a quarter sample of the motion in each component, and most have it
  // exactly (a step both of whose components are fractional is reached by the refinement only on some paths).
  EXPECT_GE(iNear * 10, iInterior * 8) << iNear << " of " << iInterior << " interior macroblocks near the motion";
  EXPECT_GE(iFollowing * 10, iInterior * 6) << iFollowing << " of " << iInterior << " with the motion exactly";
  if (c.eMotion == Motion::kStatic) {
    int iPMbs = 0;
    const int kiSkips = CountSkipsByFfmpeg(rt.Stream(), kFrames - 1, &iPMbs);
    EXPECT_EQ(iPMbs, (kFrames - 1) * kiMbW * kiMbH);
    EXPECT_GE(kiSkips * 100, iPMbs * 95) << kiSkips << " skips of " << iPMbs;
  }
}

const PCase kPCases[] = {
    {"static_single_low", Motion::kStatic, SM_SINGLE_SLICE, 0},
    {"static_rows_high", Motion::kStatic, SM_RASTER_SLICE, 2},
    {"static_size_medium", Motion::kStatic, SM_SIZELIMITED_SLICE, 1},
    {"whole_single_low", Motion::kWhole, SM_SINGLE_SLICE, 0},
    {"whole_fixed4_medium", Motion::kWhole, SM_FIXEDSLCNUM_SLICE, 1},
    {"whole_rows_high", Motion::kWhole, SM_RASTER_SLICE, 2},
    {"whole_size_low", Motion::kWhole, SM_SIZELIMITED_SLICE, 0},
    {"quarter_single_medium", Motion::kQuarter, SM_SINGLE_SLICE, 1},
    {"quarter_fixed4_low", Motion::kQuarter, SM_FIXEDSLCNUM_SLICE, 0},
    {"quarter_rows_low", Motion::kQuarter, SM_RASTER_SLICE, 0},
    {"quarter_size_high", Motion::kQuarter, SM_SIZELIMITED_SLICE, 2},
};

INSTANTIATE_TEST_SUITE_P(Encoder, PPictures, ::testing::ValuesIn(kPCases),
                         [](const ::testing::TestParamInfo<PCase>& i) { return std::string(i.param.kpName); });

// Background detection marks every macroblock as background over a still picture crossed by a moving square: the
// background skips show the co-located reference block, as a decoder's skip does, also right after macroblocks
// whose skip test predicted another vector; the others are coded with vector (0, 0) or decided as usual.
TEST(PPicturesBackground, BackgroundSkipsShowWhatTheDecoderPredicts) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  QuelTest::ApiRoundTrip rt;
  TagEncParamExt p = rt.Params(kW, kH, kQp);
  p.uiIntraPeriod = 0;
  p.bEnableBackgroundDetection = true;
  ASSERT_EQ(rt.Encoder()->InitializeExt(&p), 0);
  std::vector<uint8_t> vBackground((kW / 16) * (kH / 16), 1);
  uint8_t* pOwnMap = rt.Ctx()->pVaa->pVaaBackgroundMbFlag;
  rt.Ctx()->pVaa->pVaaBackgroundMbFlag = vBackground.data();
  for (int f = 0; f < kFrames; ++f) {
    std::vector<uint8_t> pic = MovingPicture(0, 0, 0);
    // A 40x40 square of another texture moving 6 samples right and 3 down per picture.
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        const int px = 20 + 6 * f + x, py = 30 + 3 * f + y;
        if (px < kW && py < kH) pic[py * kW + px] = static_cast<uint8_t>(lround(Texture(3 * x + 7, 2 * y)) ^ 0x55);
      }
    SFrameBSInfo out;
    ASSERT_EQ(rt.EncodePicture(pic, f, &out), 0) << f;
  }
  rt.Ctx()->pVaa->pVaaBackgroundMbFlag = pOwnMap;
  rt.ExpectStreamDecodesToRecon();
  int iPMbs = 0;
  const int kiSkips = CountSkipsByFfmpeg(rt.Stream(), kFrames - 1, &iPMbs);
  EXPECT_GT(kiSkips * 2, iPMbs) << kiSkips << " skips of " << iPMbs;
}

}  // namespace
