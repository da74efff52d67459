// Zorvan. Licensed under the BSD 2-Clause licence.
// encoder_settings_test.cpp: the host's codec settings translated into encoder parameters by API
// version, against a hand-made table
#include <gtest/gtest.h>
#include <string.h>

#include <string>

#include "plugin/gmp_encoder_settings.h"
#include "zorvan/zorvan_encoder.h"

namespace {

const int kDefault = -1000;  // the field keeps the encoder's default

struct SettingsCase {
  const char* kpName;
  // Host side.
  uint32_t uiVersion;
  uint32_t uiWidth, uiHeight;
  int iMode, iRcMode, iProfile, iLevel, iSliceMode;
  bool bThreaded;
  int32_t iCores;
  uint32_t uiMaxPayload;
  // Expected encoder side.
  int iUsage, iRc, iProfileIdc, iLevelIdc, iSlice, iConstraint, iThreads;
  int iLayerWidth, iLayerHeight;
};

std::string CaseName(const ::testing::TestParamInfo<SettingsCase>& kInfo) {
  return kInfo.param.kpName;
}

// clang-format off
const SettingsCase kCases[] = {
  // name                  ver  width height mode rc prof lvl slice thr cores payload  usage rc  prof lvl slice constraint threads  layer w x h
  {"v33_screen_mode",      33, 640, 480,   1,   6,  9,   2,  4,  true, 4, 0,           1,   1, kDefault, kDefault, kDefault, kDefault, kDefault, 640, 480},
  {"v33_camera_payload",   33, 640, 480,   0,   0,  0,   0,  0,  false, 1, 1200,       0,   1, kDefault, kDefault, 3, 1200, kDefault, 640, 480},
  {"v34_ignores_v35_fields", 34, 320, 240, 1,   2,  9,   2,  1,  true, 4, 0,           1,   1, kDefault, kDefault, kDefault, kDefault, kDefault, 320, 240},
  {"v34_payload_1200",     34, 320, 240,   0,   0,  0,   0,  0,  false, 1, 1200,       0,   1, kDefault, kDefault, 3, 1200, kDefault, 320, 240},
  {"v35_scalable_1b_single", 35, 320, 240, 1,   2,  9,   2,  1,  true, 4, 0,           1,   0, 83, 9, 0, kDefault, 4, 320, 240},
  {"v35_high_52_raster",   35, 320, 240,   0,   3,  4,  17,  3,  false, 4, 0,          0,   2, 100, 52, 2, kDefault, 1, 320, 240},
  {"v35_main_31_fixed",    35, 320, 240,   0,   4,  2,  10,  2,  true, 2, 0,           0,   3, 77, 31, 1, kDefault, 2, 320, 240},
  {"v35_baseline_10_sizelimited", 35, 320, 240, 0, 5, 1, 1, 4, true, 0, 900,          0,   4, 66, 10, 3, 900, 1, 320, 240},
  {"v35_rc_off",           35, 320, 240,   0,   6,  3,   6,  0,  false, 1, 0,          0,  -1, 88, 20, 0, kDefault, 1, 320, 240},
  {"v35_rc_bitrate",       35, 320, 240,   0,   1, 10,  11,  0,  false, 1, 0,          0,   1, 86, 32, 0, kDefault, 1, 320, 240},
  {"v35_unknown_values",   35, 320, 240,   9,  77, 99,  99, 99,  false, 1, 0,          0,   1, 0, 0, 0, kDefault, 1, 320, 240},
  {"v35_streaming_mode",   35, 320, 240,   2,   0,  0,   0,  0,  false, 1, 0,          3,   1, 0, 0, 0, kDefault, 1, 320, 240},
  {"v35_nonrealtime_mode", 35, 320, 240,   3,   0,  0,   0,  0,  false, 1, 0,          2,   1, 0, 0, 0, kDefault, 1, 320, 240},
  // A payload limit means size-limited slices at every version, whatever slice mode the host names.
  {"v35_single_with_payload", 35, 320, 240, 0,  0,  0,   0,  1,  false, 1, 1200,       0,   1, 0, 0, 3, 1200, 1, 320, 240},
  // The real-time host: version 36, the version-35 fields left 0, one core.
  {"v36_realtime_mode0",   36, 320, 240,   0,   0,  0,   0,  0,  false, 1, 1154,       0,   1, 0, 0, 3, 1154, 1, 320, 240},
  {"v36_realtime_mode1",   36, 320, 240,   0,   0,  0,   0,  0,  false, 1, 0,          0,   1, 0, 0, 0, kDefault, 1, 320, 240},
  // Layer 0 holds at most 36864 macroblocks and is at least 16 x 16.
  {"size_3840x2160",       35, 3840, 2160, 0,   0,  0,   0,  0,  false, 1, 0,          0,   1, 0, 0, 0, kDefault, 1, 3840, 2160},
  {"size_7680x4320",       35, 7680, 4320, 0,   0,  0,   0,  0,  false, 1, 0,          0,   1, 0, 0, 0, kDefault, 1, 4096, 2304},
  {"size_4097x2304",       35, 4097, 2304, 0,   0,  0,   0,  0,  false, 1, 0,          0,   1, 0, 0, 0, kDefault, 1, 4103, 2299},
  {"size_8x8",             35, 8, 8,       0,   0,  0,   0,  0,  false, 1, 0,          0,   1, 0, 0, 0, kDefault, 1, 16, 16},
  {"size_8x8_v33",         33, 8, 8,       0,   0,  0,   0,  0,  false, 1, 0,          0,   1, kDefault, kDefault, kDefault, kDefault, kDefault, 16, 16},
};
// clang-format on

class Settings : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(Settings, TranslatedByApiVersion) {
  const SettingsCase& kC = GetParam();
  ISVCEncoder* pEncoder = nullptr;
  ASSERT_EQ(QuelCreateSVCEncoder(&pEncoder), 0);
  SEncParamExt sDefaults, sParam;
  memset(&sDefaults, 0, sizeof(sDefaults));
  ASSERT_EQ(pEncoder->GetDefaultParams(&sDefaults), 0);
  QuelDestroySVCEncoder(pEncoder);
  sParam = sDefaults;

  GMPVideoCodec sCodec;
  memset(&sCodec, 0, sizeof(sCodec));
  sCodec.mGMPApiVersion = kC.uiVersion;
  sCodec.mWidth = kC.uiWidth;
  sCodec.mHeight = kC.uiHeight;
  sCodec.mStartBitrate = 288;
  sCodec.mMaxBitrate = 500;
  sCodec.mMinBitrate = 100;
  sCodec.mMaxFramerate = 30;
  sCodec.mKeyFrameInterval = 77;  // ignored
  sCodec.mMode = static_cast<GMPVideoCodecMode>(kC.iMode);
  sCodec.mRateControlMode = static_cast<GMPRateControlMode>(kC.iRcMode);
  sCodec.mProfile = static_cast<GMPProfile>(kC.iProfile);
  sCodec.mLevel = static_cast<GMPLevel>(kC.iLevel);
  sCodec.mSliceMode = static_cast<GMPSliceMode>(kC.iSliceMode);
  sCodec.mUseThreadedEncode = kC.bThreaded;
  TranslateEncoderSettings(sCodec, kC.iCores, kC.uiMaxPayload, &sParam);

  const SSpatialLayerConfig& kL = sParam.sSpatialLayers[0];
  const SSpatialLayerConfig& kD = sDefaults.sSpatialLayers[0];
  auto Want = [](int iExpected, int iDefault) { return iExpected == kDefault ? iDefault : iExpected; };
  EXPECT_EQ(sParam.iUsageType, kC.iUsage);
  EXPECT_EQ(sParam.iRCMode, kC.iRc);
  EXPECT_EQ(sParam.iPicWidth, static_cast<int>(kC.uiWidth));
  EXPECT_EQ(sParam.iPicHeight, static_cast<int>(kC.uiHeight));
  EXPECT_EQ(sParam.iTargetBitrate, 288000);
  EXPECT_EQ(sParam.iMaxBitrate, 500000);
  EXPECT_EQ(sParam.fMaxFrameRate, 30.0f);
  EXPECT_EQ(sParam.uiMaxNalSize, kC.uiMaxPayload);
  EXPECT_EQ(kL.iVideoWidth, kC.iLayerWidth);
  EXPECT_EQ(kL.iVideoHeight, kC.iLayerHeight);
  EXPECT_EQ(kL.fFrameRate, 30.0f);
  EXPECT_EQ(kL.iSpatialBitrate, 288000);
  EXPECT_EQ(kL.iMaxSpatialBitrate, 500000);
  EXPECT_EQ(kL.uiProfileIdc, Want(kC.iProfileIdc, kD.uiProfileIdc));
  EXPECT_EQ(kL.uiLevelIdc, Want(kC.iLevelIdc, kD.uiLevelIdc));
  EXPECT_EQ(kL.sSliceArgument.uiSliceMode, Want(kC.iSlice, kD.sSliceArgument.uiSliceMode));
  EXPECT_EQ(static_cast<int>(kL.sSliceArgument.uiSliceSizeConstraint),
            Want(kC.iConstraint, static_cast<int>(kD.sSliceArgument.uiSliceSizeConstraint)));
  EXPECT_EQ(sParam.iMultipleThreadIdc, Want(kC.iThreads, sDefaults.iMultipleThreadIdc));
  // What the host does not decide keeps its default.
  EXPECT_EQ(sParam.iSpatialLayerNum, sDefaults.iSpatialLayerNum);
  EXPECT_EQ(sParam.iTemporalLayerNum, sDefaults.iTemporalLayerNum);
  EXPECT_EQ(sParam.uiIntraPeriod, sDefaults.uiIntraPeriod);
}

INSTANTIATE_TEST_SUITE_P(Plugin, Settings, ::testing::ValuesIn(kCases), CaseName);

TEST(PluginSettings, LogLevelsToTraceLevels) {
  const int kExpected[8] = {2, 0, 1, 2, 4, 8, 16, 2};  // host levels 0..7
  for (int i = 0; i < 8; ++i) EXPECT_EQ(GMPLogLevelToTraceLevel(i), kExpected[i]) << "host log level " << i;
  EXPECT_EQ(GMPLogLevelToTraceLevel(-1), 2);
  EXPECT_EQ(GMPLogLevelToTraceLevel(1000), 2);
}

TEST(PluginSettings, ProfileLevelAndSliceTables) {
  const int kProfiles[12] = {0, 66, 77, 88, 100, 110, 122, 144, 244, 83, 86, 0};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(GMPProfileToQuelProfile(i), kProfiles[i]) << "host profile " << i;
  const int kLevels[19] = {0, 10, 9, 11, 12, 13, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51, 52, 0};
  for (int i = 0; i < 19; ++i) EXPECT_EQ(GMPLevelToQuelLevel(i), kLevels[i]) << "host level " << i;
  const int kSlices[6] = {0, 0, 1, 2, 3, 0};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(GMPSliceToQuelSliceMode(i), kSlices[i]) << "host slice mode " << i;
  EXPECT_EQ(GMPProfileToQuelProfile(-5), 0);
  EXPECT_EQ(GMPLevelToQuelLevel(-5), 0);
}

}  // namespace
