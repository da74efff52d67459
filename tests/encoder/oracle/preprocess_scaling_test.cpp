// Zorvan. Licensed under the BSD 2-Clause licence.
// preprocess_scaling_test.cpp: input pictures larger than the layer are scaled aspect-preserving and padded, odd
// sizes are cropped, lower layers are scaled from the layer above (checked against ffmpeg's area scaling), and a
// hard cut starts an IDR picture only with scene-change detection on
#include <math.h>
#include <stdio.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encoder/quel_preprocess.h"
#include "tests/encoder/oracle/api_roundtrip.h"
#include "tests/support/test_support.h"

namespace {

// Smooth I420 content of iW x iH: low-frequency waves in luma and gradients in chroma, moving slowly with iFrame.
std::vector<uint8_t> SmoothPicture(int iW, int iH, int iFrame) {
  const int kiCw = (iW + 1) / 2, kiCh = (iH + 1) / 2;
  std::vector<uint8_t> v(static_cast<size_t>(iW) * iH + 2 * static_cast<size_t>(kiCw) * kiCh);
  for (int y = 0; y < iH; ++y)
    for (int x = 0; x < iW; ++x)
      v[static_cast<size_t>(y) * iW + x] = static_cast<uint8_t>(
          128 + 60 * sin((x + 2 * iFrame) / 41.0) + 50 * cos(y / 29.0) + 10 * sin((x + y) / 13.0));
  uint8_t* pU = v.data() + static_cast<size_t>(iW) * iH;
  uint8_t* pV = pU + static_cast<size_t>(kiCw) * kiCh;
  for (int y = 0; y < kiCh; ++y)
    for (int x = 0; x < kiCw; ++x) {
      pU[y * kiCw + x] = static_cast<uint8_t>(70 + (x * 100) / kiCw);
      pV[y * kiCw + x] = static_cast<uint8_t>(180 - (y * 90) / kiCh);
    }
  return v;
}

// A second scene: a sharp checkerboard with a diagonal ramp that drifts slowly, nothing like SmoothPicture.
std::vector<uint8_t> CheckerPicture(int iW, int iH, int iFrame) {
  std::vector<uint8_t> v(static_cast<size_t>(iW) * iH * 3 / 2);
  for (int y = 0; y < iH; ++y)
    for (int x = 0; x < iW; ++x)
      v[static_cast<size_t>(y) * iW + x] =
          static_cast<uint8_t>((((x / 8) ^ (y / 8)) & 1) ? 230 - (x + y + iFrame) % 40 : 20 + (x + y + iFrame) % 40);
  for (size_t i = static_cast<size_t>(iW) * iH; i < v.size(); ++i) v[i] = static_cast<uint8_t>(60 + (i % 7) * 20);
  return v;
}

double PsnrY(const uint8_t* kpA, int iStrideA, const uint8_t* kpB, int iStrideB, int iW, int iH) {
  double dSse = 0;
  for (int y = 0; y < iH; ++y)
    for (int x = 0; x < iW; ++x) {
      const int d = kpA[y * iStrideA + x] - kpB[y * iStrideB + x];
      dSse += d * d;
    }
  if (dSse == 0) return 99.0;
  return 10.0 * log10(255.0 * 255.0 * iW * iH / dSse);
}

// ffmpeg's area scaling of the iW x iH I420 picture kPic to iDw x iDh.
bool FfmpegAreaScale(const std::vector<uint8_t>& kPic, int iW, int iH, int iDw, int iDh, std::vector<uint8_t>* pOut) {
  QuelTest::TempDir dir;
  const std::string kIn = dir.File("in.yuv"), kOut = dir.File("out.yuv");
  if (!QuelTest::WriteFile(kIn, kPic.data(), kPic.size())) return false;
  std::string sLog;
  const std::string kCmd = "ffmpeg -nostdin -v error -f rawvideo -pix_fmt yuv420p -s " + std::to_string(iW) + "x" +
                           std::to_string(iH) + " -i " + QuelTest::ShellQuote(kIn) + " -vf scale=" +
                           std::to_string(iDw) + ":" + std::to_string(iDh) +
                           ":flags=area -f rawvideo -pix_fmt yuv420p -y " + QuelTest::ShellQuote(kOut) + " 2>&1";
  if (QuelTest::RunCommand(kCmd, &sLog) != 0) return false;
  return QuelTest::ReadFile(kOut, pOut);
}

// The layer picture the encoder coded last for layer iDid (the previous input once the slots have turned).
const QuelEnc::TagPicture* CodedSource(QuelTest::ApiRoundTrip* pRt, int iDid) {
  return pRt->Ctx()->pVpp->LastPic(iDid, 0);
}

TEST(PreprocessScaling, WideInputIsScaledIntoTheLayerAndPaddedBelow) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  QuelTest::ApiRoundTrip rt;
  TagEncParamExt p = rt.Params(640, 480, 22);
  p.iPicWidth = 1280;
  p.iPicHeight = 720;
  rt.SetInputSize(1280, 720);
  ASSERT_EQ(rt.Encoder()->InitializeExt(&p), 0);
  const std::vector<uint8_t> kSrc = SmoothPicture(1280, 720, 0);
  SFrameBSInfo out;
  ASSERT_EQ(rt.EncodePicture(kSrc, 0, &out), 0);
  ASSERT_EQ(out.eFrameType, videoFrameTypeIDR);
  // 640 x 720 < 480 x 1280: the width decides, 640 x (640 x 720 / 1280) = 640 x 360.
  const QuelEnc::Scaled_Picture& kScaled = rt.Ctx()->pVpp->ScaledPicture();
  EXPECT_NE(kScaled.pScaledInput, nullptr);
  EXPECT_EQ(kScaled.iScaledWidth[0], 640);
  EXPECT_EQ(kScaled.iScaledHeight[0], 360);
  const QuelEnc::TagPicture* kpPic = CodedSource(&rt, 0);
  ASSERT_NE(kpPic, nullptr);
  int iBadLuma = 0, iBadChroma = 0;
  for (int y = 360; y < 480; ++y)
    for (int x = 0; x < 640; ++x) iBadLuma += kpPic->pData[0][y * kpPic->iLineSize[0] + x] != 0;
  for (int c = 1; c < 3; ++c)
    for (int y = 180; y < 240; ++y)
      for (int x = 0; x < 320; ++x) iBadChroma += kpPic->pData[c][y * kpPic->iLineSize[c] + x] != 128;
  EXPECT_EQ(iBadLuma, 0);
  EXPECT_EQ(iBadChroma, 0);
  std::vector<uint8_t> ref;
  ASSERT_TRUE(FfmpegAreaScale(kSrc, 1280, 720, 640, 360, &ref));
  const double kdPsnr = PsnrY(kpPic->pData[0], kpPic->iLineSize[0], ref.data(), 640, 640, 360);
  printf("Y-PSNR of the 640x360 layer picture against ffmpeg area scaling of the 1280x720 source: %.2f dB\n", kdPsnr);
  RecordProperty("scaled_y_psnr_db", std::to_string(kdPsnr));
  EXPECT_GT(kdPsnr, 35.0);
  // The stream shows the padding too: ffmpeg and our decoder decode to the reconstruction, whose rows below the
  // picture's last macroblock row with content stay black.
  rt.ExpectStreamDecodesToRecon();
  const std::vector<uint8_t>& kRec = rt.Recon();
  ASSERT_EQ(kRec.size(), 640u * 480 * 3 / 2);
  int iDark = 0;
  for (int y = 368; y < 480; ++y)
    for (int x = 0; x < 640; ++x) iDark += kRec[y * 640 + x] <= 2;
  EXPECT_GE(iDark * 100, 112 * 640 * 99);
}

TEST(PreprocessScaling, OddInputOneSampleLargerIsCroppedNotScaled) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  QuelTest::ApiRoundTrip rt;
  TagEncParamExt p = rt.Params(640, 480, 22);
  p.iPicWidth = 641;
  p.iPicHeight = 481;
  rt.SetInputSize(641, 481);
  ASSERT_EQ(rt.Encoder()->InitializeExt(&p), 0);
  const std::vector<uint8_t> kSrc = SmoothPicture(641, 481, 0);
  SFrameBSInfo out;
  ASSERT_EQ(rt.EncodePicture(kSrc, 0, &out), 0);
  const QuelEnc::TagQuelSvcCodingParam* kpParam = rt.Ctx()->pSvcParam;
  EXPECT_EQ(kpParam->sUsedPicRect.iWidth, 640);
  EXPECT_EQ(kpParam->sUsedPicRect.iHeight, 480);
  EXPECT_EQ(rt.Ctx()->pVpp->ScaledPicture().pScaledInput, nullptr);
  // The coded picture is the top-left 640 x 480 of the input, sample for sample, in all three planes.
  const QuelEnc::TagPicture* kpPic = CodedSource(&rt, 0);
  ASSERT_NE(kpPic, nullptr);
  const uint8_t* kpU = kSrc.data() + 641 * 481;
  const uint8_t* kpV = kpU + 321 * 241;
  int iDiff = 0;
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) iDiff += kpPic->pData[0][y * kpPic->iLineSize[0] + x] != kSrc[y * 641 + x];
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      iDiff += kpPic->pData[1][y * kpPic->iLineSize[1] + x] != kpU[y * 321 + x];
      iDiff += kpPic->pData[2][y * kpPic->iLineSize[2] + x] != kpV[y * 321 + x];
    }
  EXPECT_EQ(iDiff, 0);
  rt.ExpectStreamDecodesToRecon();
  // ffmpeg's decoding (the reconstruction) is close to the cropped input: nothing was resampled.
  std::vector<uint8_t> crop(640 * 480);
  for (int y = 0; y < 480; ++y) memcpy(&crop[y * 640], &kSrc[y * 641], 640);
  EXPECT_GT(PsnrY(rt.Recon().data(), 640, crop.data(), 640, 640, 480), 40.0);
}

// Two layers from a 1280 x 720 source: the lower layer is the upper one scaled down, close to ffmpeg's area scaling
// of the source.
TEST(PreprocessScaling, LowerLayerIsScaledFromTheLayerAbove) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  QuelTest::ApiRoundTrip rt;
  TagEncParamExt p = rt.Params(1280, 720, 24);
  p.iSpatialLayerNum = 2;
  p.sSpatialLayers[1] = p.sSpatialLayers[0];
  p.sSpatialLayers[0].iVideoWidth = 320;
  p.sSpatialLayers[0].iVideoHeight = 180;
  if (rt.Encoder()->InitializeExt(&p) != 0) GTEST_SKIP() << "this build codes one spatial layer only";
  const std::vector<uint8_t> kSrc = SmoothPicture(1280, 720, 0);
  SFrameBSInfo out;
  ASSERT_EQ(rt.EncodePicture(kSrc, 0, &out), 0);
  const QuelEnc::Scaled_Picture& kScaled = rt.Ctx()->pVpp->ScaledPicture();
  EXPECT_EQ(kScaled.pScaledInput, nullptr);
  EXPECT_EQ(kScaled.iScaledWidth[0], 320);
  EXPECT_EQ(kScaled.iScaledHeight[0], 180);
  const QuelEnc::TagPicture* kpLow = CodedSource(&rt, 0);
  ASSERT_NE(kpLow, nullptr);
  std::vector<uint8_t> ref;
  ASSERT_TRUE(FfmpegAreaScale(kSrc, 1280, 720, 320, 180, &ref));
  const double kdPsnr = PsnrY(kpLow->pData[0], kpLow->iLineSize[0], ref.data(), 320, 320, 180);
  printf("Y-PSNR of the 320x180 layer picture against ffmpeg area scaling of the 1280x720 source: %.2f dB\n", kdPsnr);
  RecordProperty("layer0_y_psnr_db", std::to_string(kdPsnr));
  EXPECT_GT(kdPsnr, 30.0);
  // The layer is padded from 180 to its 192 macroblock rows with luma 0 and chroma 128.
  int iBad = 0;
  for (int y = 180; y < 192; ++y)
    for (int x = 0; x < 320; ++x) iBad += kpLow->pData[0][y * kpLow->iLineSize[0] + x] != 0;
  for (int y = 90; y < 96; ++y)
    for (int x = 0; x < 160; ++x) iBad += kpLow->pData[1][y * kpLow->iLineSize[1] + x] != 128;
  EXPECT_EQ(iBad, 0);
}

// Frame types as ffprobe reads them from the stream.
std::string FrameTypes(const std::vector<uint8_t>& kStream) {
  QuelTest::TempDir dir;
  const std::string kPath = dir.File("s.264");
  EXPECT_TRUE(QuelTest::WriteFile(kPath, kStream.data(), kStream.size()));
  std::string sOut;
  EXPECT_EQ(QuelTest::RunCommand("ffprobe -v error -select_streams v -show_entries frame=pict_type -of csv=p=0 " +
                                     QuelTest::ShellQuote(kPath),
                                 &sOut),
            0);
  std::string sTypes;
  for (char c : sOut)
    if (c == 'I' || c == 'P' || c == 'B') sTypes += c;
  return sTypes;
}

struct CutCase {
  const char* kpName;
  bool bSceneDetect;
  int iRcMode;
};

class SceneCut : public ::testing::TestWithParam<CutCase> {};

// 50 pictures, a hard cut at picture 30: with detection the cut is an I picture; without it only the first is.
TEST_P(SceneCut, HardCutStartsAnIntraPictureOnlyWithDetection) {
  ZORVAN_REQUIRE_TOOL("ffprobe");
  const CutCase& c = GetParam();
  const int kW = 320, kH = 192, kCut = 30, kFrames = 50;
  QuelTest::ApiRoundTrip rt;
  TagEncParamExt p = rt.Params(kW, kH, 28);
  p.uiIntraPeriod = 0;
  p.bEnableSceneChangeDetect = c.bSceneDetect;
  p.iRCMode = c.iRcMode;
  if (c.iRcMode != RC_DISABLED_MODE) {
    p.iTargetBitrate = p.sSpatialLayers[0].iSpatialBitrate = 600000;
    p.bEnableFrameSkip = false;
  }
  ASSERT_EQ(rt.Encoder()->InitializeExt(&p), 0);
  for (int f = 0; f < kFrames; ++f) {
    SFrameBSInfo out;
    ASSERT_EQ(rt.EncodePicture(f < kCut ? SmoothPicture(kW, kH, f) : CheckerPicture(kW, kH, f), f, &out), 0) << f;
  }
  std::string sExpected(kFrames, 'P');
  sExpected[0] = 'I';
  if (c.bSceneDetect) sExpected[kCut] = 'I';
  EXPECT_EQ(FrameTypes(rt.Stream()), sExpected);
  rt.ExpectStreamDecodesToRecon();
}

const CutCase kCutCases[] = {
    {"detection_on_fixed_qp", true, RC_DISABLED_MODE},
    {"detection_off_fixed_qp", false, RC_DISABLED_MODE},
    {"detection_on_bitrate", true, RC_BITRATE_MODE},
    {"detection_off_bitrate", false, RC_BITRATE_MODE},
};

INSTANTIATE_TEST_SUITE_P(Preprocess, SceneCut, ::testing::ValuesIn(kCutCases),
                         [](const ::testing::TestParamInfo<CutCase>& i) { return i.param.kpName; });

struct SmallLayerCase {
  const char* kpName;
  int iInitW, iInitH;  // the size at initialisation
  int iNewW, iNewH;    // a size set while running (0: none)
};

class LayerBelowOneMacroblock : public ::testing::TestWithParam<SmallLayerCase> {};

// A 64 x 48 input would be scaled into a layer that is less than 16 samples high or wide, a stream decoders refuse
// (it shows less than one macroblock): the picture is refused with nothing coded, and once the layer has a size
// again the stream starts with an IDR picture that ffmpeg and our decoder decode to the reconstruction.
TEST_P(LayerBelowOneMacroblock, PicturesAreRefusedUntilTheLayerIsLargeEnough) {
  ZORVAN_REQUIRE_TOOL("ffprobe");
  const SmallLayerCase& c = GetParam();
  const int kW = 64, kH = 48;
  QuelTest::ApiRoundTrip rt;
  TagEncParamExt p = rt.Params(c.iInitW, c.iInitH, 26);
  p.uiIntraPeriod = 0;
  ASSERT_EQ(rt.Encoder()->InitializeExt(&p), 0);
  if (c.iNewW) {
    TagEncParamExt q;
    ASSERT_EQ(rt.Encoder()->GetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &q), 0);
    q.iPicWidth = q.sSpatialLayers[0].iVideoWidth = c.iNewW;
    q.iPicHeight = q.sSpatialLayers[0].iVideoHeight = c.iNewH;
    ASSERT_EQ(rt.Encoder()->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &q), 0);
  }
  rt.SetInputSize(kW, kH);
  for (int f = 0; f < 2; ++f) {
    SFrameBSInfo out;
    EXPECT_EQ(rt.EncodePicture(SmoothPicture(kW, kH, f), f, &out), cmUnsupportedInput) << f;
    EXPECT_EQ(out.iLayerNum, 0) << f;
    EXPECT_EQ(out.iFrameBytes, 0) << f;
  }
  EXPECT_TRUE(rt.Stream().empty());
  TagEncParamExt q = rt.Params(kW, kH, 26);
  q.uiIntraPeriod = 0;
  ASSERT_EQ(rt.Encoder()->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &q), 0);
  for (int f = 2; f < 5; ++f) {
    SFrameBSInfo out;
    ASSERT_EQ(rt.EncodePicture(SmoothPicture(kW, kH, f), f, &out), 0) << f;
  }
  EXPECT_EQ(FrameTypes(rt.Stream()), "IPP");
  rt.ExpectStreamDecodesToRecon();
}

const SmallLayerCase kSmallLayerCases[] = {
    {"two_rows_at_initialisation", 116, 2, 0, 0},
    {"ten_columns_set_while_running", 64, 48, 10, 18},
    {"eight_rows_set_while_running", 64, 48, 64, 8},
};

INSTANTIATE_TEST_SUITE_P(Preprocess, LayerBelowOneMacroblock, ::testing::ValuesIn(kSmallLayerCases),
                         [](const ::testing::TestParamInfo<SmallLayerCase>& i) { return i.param.kpName; });

}  // namespace

namespace {

struct SizeCase {
  const char* kpName;
  int iInW, iInH;    // input picture
  int iLayerW, iLayerH;
};

class InputSize : public ::testing::TestWithParam<SizeCase> {};

// Pictures far larger, narrower or smaller than the configured size, in either direction: every picture is coded
// into the layer, and ffmpeg and our decoder decode the stream to the reconstruction.
TEST_P(InputSize, AnyInputSizeIsCodedIntoTheLayer) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const SizeCase& c = GetParam();
  QuelTest::ApiRoundTrip rt;
  TagEncParamExt p = rt.Params(c.iLayerW, c.iLayerH, 30);
  p.uiIntraPeriod = 0;
  rt.SetInputSize(c.iInW, c.iInH);
  ASSERT_EQ(rt.Encoder()->InitializeExt(&p), 0);
  for (int f = 0; f < 3; ++f) {
    SFrameBSInfo out;
    ASSERT_EQ(rt.EncodePicture(SmoothPicture(c.iInW, c.iInH, f), f, &out), 0) << f;
    EXPECT_EQ(out.eFrameType, f == 0 ? videoFrameTypeIDR : videoFrameTypeInter) << f;
  }
  rt.ExpectStreamDecodesToRecon();
}

// The picture size changes from picture to picture: each size is taken as it comes (scaled, cropped or padded) and
// the stream stays decodable.
TEST(PreprocessScaling, InputSizeMayChangeBetweenPictures) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  QuelTest::ApiRoundTrip rt;
  TagEncParamExt p = rt.Params(352, 288, 30);
  p.uiIntraPeriod = 0;
  ASSERT_EQ(rt.Encoder()->InitializeExt(&p), 0);
  const int kSizes[][2] = {{352, 288}, {704, 576}, {200, 100}, {353, 289}, {1280, 720}, {352, 288}};
  int f = 0;
  for (const auto& kSize : kSizes) {
    rt.SetInputSize(kSize[0], kSize[1]);
    SFrameBSInfo out;
    ASSERT_EQ(rt.EncodePicture(SmoothPicture(kSize[0], kSize[1], f), f, &out), 0) << kSize[0] << "x" << kSize[1];
    ++f;
  }
  rt.ExpectStreamDecodesToRecon();
}

const SizeCase kSizeCases[] = {
    {"largest_area_into_qcif", 4096, 2304, 176, 144},
    {"wide_strip_into_vga", 1000, 16, 640, 480},
    {"tall_strip_into_vga", 16, 1000, 640, 480},
    {"smaller_than_the_layer", 17, 17, 640, 480},
    {"one_sample_wider", 353, 288, 352, 288},
};

INSTANTIATE_TEST_SUITE_P(Preprocess, InputSize, ::testing::ValuesIn(kSizeCases),
                         [](const ::testing::TestParamInfo<SizeCase>& i) { return i.param.kpName; });

}  // namespace
