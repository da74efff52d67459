// Zorvan. Licensed under the BSD 2-Clause licence.
// gmp_encoder_settings.cpp: the host's codec settings translated into trace levels and encoder parameters
#include "plugin/gmp_encoder_settings.h"

#include <math.h>

int GMPLogLevelToTraceLevel(int iHostLogLevel) {
  switch (iHostLogLevel) {
    case kGMPLogQuiet:
      return LOG_LEVEL_QUIET;
    case kGMPLogError:
      return LOG_LEVEL_ERROR;
    case kGMPLogWarning:
      return LOG_LEVEL_WARNING;
    case kGMPLogInfo:
      return LOG_LEVEL_INFO;
    case kGMPLogDebug:
      return LOG_LEVEL_DEBUG;
    case kGMPLogDetail:
      return LOG_LEVEL_DETAIL;
    default:
      return LOG_LEVEL_WARNING;
  }
}

int GMPProfileToQuelProfile(int iHostProfile) {
  static const int kProfiles[11] = {0, 66, 77, 88, 100, 110, 122, 144, 244, 83, 86};
  return iHostProfile >= 0 && iHostProfile <= 10 ? kProfiles[iHostProfile] : 0;
}

int GMPLevelToQuelLevel(int iHostLevel) {
  static const int kLevels[18] = {0, 10, 9, 11, 12, 13, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51, 52};
  return iHostLevel >= 0 && iHostLevel <= 17 ? kLevels[iHostLevel] : 0;
}

int GMPSliceToQuelSliceMode(int iHostSliceMode) {
  switch (iHostSliceMode) {
    case kGMPSliceFixedSlcNum:
      return SM_FIXEDSLCNUM_SLICE;
    case kGMPSliceRaster:
      return SM_RASTER_SLICE;
    case kGMPSliceSizeLimited:
      return SM_SIZELIMITED_SLICE;
    default:
      return SM_SINGLE_SLICE;
  }
}

namespace {

int UsageType(uint32_t uiVersion, int iMode) {
  if (uiVersion < kGMPVersion35) return iMode == kGMPScreensharing ? SCREEN_CONTENT_USAGE : CAMERA_VIDEO_USAGE;
  switch (iMode) {
    case kGMPScreensharing:
      return SCREEN_CONTENT_USAGE;
    case kGMPStreamingVideo:
      return 3;
    case kGMPNonRealtimeVideo:
      return 2;
    default:
      return CAMERA_VIDEO_USAGE;
  }
}

int RateControlMode(uint32_t uiVersion, int iMode) {
  if (uiVersion < kGMPVersion35) return RC_BITRATE_MODE;
  switch (iMode) {
    case kGMPRateControlQuality:
      return RC_QUALITY_MODE;
    case kGMPRateControlBufferBased:
      return RC_BUFFER_MODE;
    case kGMPRateControlTimestamp:
      return RC_TIMESTAMP_MODE;
    case kGMPRateControlBitratePostskip:
      return RC_BITRATE_SKIPCHECK_MODE;
    case kGMPRateControlOff:
      return RC_DISABLED_MODE;
    default:
      return RC_BITRATE_MODE;
  }
}

int KbpsToBps(uint32_t uiKbps) {
  const uint64_t kBps = static_cast<uint64_t>(uiKbps) * 1000;
  return kBps > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(kBps);
}

}  // namespace

void TranslateEncoderSettings(const GMPVideoCodec& kSettings, int32_t iNumberOfCores, uint32_t uiMaxPayloadSize,
                              SEncParamExt* pParam) {
  const uint32_t kVersion = kSettings.mGMPApiVersion;
  pParam->iUsageType = UsageType(kVersion, kSettings.mMode);
  pParam->iPicWidth = static_cast<int>(kSettings.mWidth > 0x7FFFFFFF ? 0x7FFFFFFF : kSettings.mWidth);
  pParam->iPicHeight = static_cast<int>(kSettings.mHeight > 0x7FFFFFFF ? 0x7FFFFFFF : kSettings.mHeight);
  pParam->iRCMode = RateControlMode(kVersion, kSettings.mRateControlMode);
  pParam->iTargetBitrate = KbpsToBps(kSettings.mStartBitrate);
  pParam->iMaxBitrate = KbpsToBps(kSettings.mMaxBitrate);
  pParam->uiMaxNalSize = uiMaxPayloadSize;
  pParam->fMaxFrameRate = static_cast<float>(kSettings.mMaxFramerate);

  // Layer 0 holds at most 36864 macroblocks: a larger picture is scaled down keeping its shape.
  SSpatialLayerConfig& rLayer = pParam->sSpatialLayers[0];
  const double kMbW = ceil(kSettings.mWidth / 16.0);
  const double kMbH = ceil(kSettings.mHeight / 16.0);
  if (kMbW * kMbH > 36864.0) {
    const double kScale = sqrt(36864.0 / (kMbW * kMbH));
    rLayer.iVideoWidth = static_cast<int>(kMbW * 16 * kScale);
    rLayer.iVideoHeight = static_cast<int>(kMbH * 16 * kScale);
  } else {
    rLayer.iVideoWidth = pParam->iPicWidth;
    rLayer.iVideoHeight = pParam->iPicHeight;
  }
  if (rLayer.iVideoWidth < 16) rLayer.iVideoWidth = 16;
  if (rLayer.iVideoHeight < 16) rLayer.iVideoHeight = 16;
  rLayer.fFrameRate = pParam->fMaxFrameRate;
  rLayer.iSpatialBitrate = pParam->iTargetBitrate;
  rLayer.iMaxSpatialBitrate = pParam->iMaxBitrate;

  if (kVersion >= kGMPVersion35) {
    rLayer.uiProfileIdc = GMPProfileToQuelProfile(kSettings.mProfile);
    rLayer.uiLevelIdc = GMPLevelToQuelLevel(kSettings.mLevel);
    rLayer.sSliceArgument.uiSliceMode = GMPSliceToQuelSliceMode(kSettings.mSliceMode);
    const int32_t kThreads = iNumberOfCores < 1 ? 1 : (iNumberOfCores > 0xFFFF ? 0xFFFF : iNumberOfCores);
    pParam->iMultipleThreadIdc = static_cast<unsigned short>(kSettings.mUseThreadedEncode ? kThreads : 1);
  }
  if (uiMaxPayloadSize != 0) {
    rLayer.sSliceArgument.uiSliceSizeConstraint = uiMaxPayloadSize;
    rLayer.sSliceArgument.uiSliceMode = SM_SIZELIMITED_SLICE;
  }
}
