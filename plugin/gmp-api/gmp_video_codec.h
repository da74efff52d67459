// Zorvan. Licensed under the BSD 2-Clause licence.
// gmp_video_codec.h: the host's codec settings record, its enumerations and the per-frame info record
#ifndef ZORVAN_PLUGIN_GMP_API_GMP_VIDEO_CODEC_H
#define ZORVAN_PLUGIN_GMP_API_GMP_VIDEO_CODEC_H

#include <stdint.h>

#include "plugin/gmp-api/gmp_video_frame.h"

/// Host API versions carried in GMPVideoCodec::mGMPApiVersion (compare with "at least").
typedef enum : int32_t {
  kGMPVersion32 = 1,
  kGMPVersion33 = 33,
  kGMPVersion34 = 34,
  kGMPVersion35 = 35,
  kGMPVersion36 = 36
} GMPApiVersion;

typedef enum : int32_t {
  kGMPVideoCodecVP8 = 0,
  kGMPVideoCodecH264 = 1,
  kGMPVideoCodecVP9 = 2,
  kGMPVideoCodecInvalid = 3
} GMPVideoCodecType;

typedef enum : int32_t {
  kGMPRealtimeVideo = 0,
  kGMPScreensharing = 1,
  kGMPStreamingVideo = 2,
  kGMPNonRealtimeVideo = 3,
  kGMPCodecModeInvalid = 4
} GMPVideoCodecMode;

typedef enum : int32_t {
  kGMPLogDefault = 0,
  kGMPLogQuiet = 1,
  kGMPLogError = 2,
  kGMPLogWarning = 3,
  kGMPLogInfo = 4,
  kGMPLogDebug = 5,
  kGMPLogDetail = 6,
  kGMPLogInvalid = 7
} GMPLogLevel;

typedef enum : int32_t {
  kGMPH264ProfileUnknown = 0,
  kGMPH264ProfileBaseline = 1,
  kGMPH264ProfileMain = 2,
  kGMPH264ProfileExtended = 3,
  kGMPH264ProfileHigh = 4,
  kGMPH264ProfileHigh10 = 5,
  kGMPH264ProfileHigh422 = 6,
  kGMPH264ProfileHigh444 = 7,
  kGMPH264ProfileCavlc444 = 8,
  kGMPH264ProfileScalableBaseline = 9,
  kGMPH264ProfileScalableHigh = 10
} GMPProfile;

typedef enum : int32_t {
  kGMPH264LevelUnknown = 0,
  kGMPH264Level1_0 = 1,
  kGMPH264Level1_B = 2,
  kGMPH264Level1_1 = 3,
  kGMPH264Level1_2 = 4,
  kGMPH264Level1_3 = 5,
  kGMPH264Level2_0 = 6,
  kGMPH264Level2_1 = 7,
  kGMPH264Level2_2 = 8,
  kGMPH264Level3_0 = 9,
  kGMPH264Level3_1 = 10,
  kGMPH264Level3_2 = 11,
  kGMPH264Level4_0 = 12,
  kGMPH264Level4_1 = 13,
  kGMPH264Level4_2 = 14,
  kGMPH264Level5_0 = 15,
  kGMPH264Level5_1 = 16,
  kGMPH264Level5_2 = 17
} GMPLevel;

typedef enum : int32_t {
  kGMPRateControlUnknown = 0,
  kGMPRateControlBitrate = 1,
  kGMPRateControlQuality = 2,
  kGMPRateControlBufferBased = 3,
  kGMPRateControlTimestamp = 4,
  kGMPRateControlBitratePostskip = 5,
  kGMPRateControlOff = 6
} GMPRateControlMode;

typedef enum : int32_t {
  kGMPSliceUnknown = 0,
  kGMPSliceSingle = 1,
  kGMPSliceFixedSlcNum = 2,
  kGMPSliceRaster = 3,
  kGMPSliceSizeLimited = 4
} GMPSliceMode;

#define kGMPPayloadNameSize 32
#define kGMPMaxSimulcastStreams 4

/// One simulcast stream of the settings; bit rates in kbit/s.
struct GMPSimulcastStream {
  uint32_t mWidth;
  uint32_t mHeight;
  uint32_t mNumberOfTemporalLayers;
  uint32_t mMaxBitrate;
  uint32_t mTargetBitrate;
  uint32_t mMinBitrate;
  uint32_t mQPMax;
};

/// Codec settings of InitDecode and InitEncode. Fields are only ever appended: this declaration ends
/// with the version-35 fields and reads the longer version-36 record correctly.
struct GMPVideoCodec {
  uint32_t mGMPApiVersion;  ///< GMPApiVersion
  GMPVideoCodecType mCodecType;
  char mPLName[kGMPPayloadNameSize];  ///< NUL-terminated
  uint32_t mPLType;
  uint32_t mWidth;
  uint32_t mHeight;
  uint32_t mStartBitrate;  ///< kbit/s
  uint32_t mMaxBitrate;    ///< kbit/s
  uint32_t mMinBitrate;    ///< kbit/s
  uint32_t mMaxFramerate;
  bool mFrameDroppingOn;
  int32_t mKeyFrameInterval;
  uint32_t mQPMax;
  uint32_t mNumberOfSimulcastStreams;
  GMPSimulcastStream mSimulcastStream[kGMPMaxSimulcastStreams];
  GMPVideoCodecMode mMode;
  bool mUseThreadedDecode;              ///< version 34
  GMPLogLevel mLogLevel;                ///< version 34
  GMPLevel mLevel;                      ///< version 35
  GMPProfile mProfile;                  ///< version 35
  GMPRateControlMode mRateControlMode;  ///< version 35
  GMPSliceMode mSliceMode;              ///< version 35
  bool mUseThreadedEncode;              ///< version 35
};

/// Per-frame codec-specific record of Decode, Encode and Encoded.
struct GMPCodecSpecificInfoGeneric {
  uint8_t mSimulcastIdx;
};

struct GMPCodecSpecificInfoH264 {
  uint8_t mSimulcastIdx;
};

struct GMPCodecSpecificInfoVP8 {
  bool mHasReceivedSLI;
  uint8_t mPictureIdSLI;
  bool mHasReceivedRPSI;
  uint64_t mPictureIdRPSI;
  int16_t mPictureId;
  bool mNonReference;
  uint8_t mSimulcastIdx;
  uint8_t mTemporalIdx;
  bool mLayerSync;
  int32_t mTL0PicIdx;
  int8_t mKeyIdx;
};

union GMPCodecSpecificInfoUnion {
  GMPCodecSpecificInfoGeneric mGeneric;
  GMPCodecSpecificInfoVP8 mVP8;
  GMPCodecSpecificInfoH264 mH264;
};

struct GMPCodecSpecificInfo {
  GMPVideoCodecType mCodecType;
  GMPBufferType mBufferType;
  GMPCodecSpecificInfoUnion mCodecSpecific;
};

#endif
