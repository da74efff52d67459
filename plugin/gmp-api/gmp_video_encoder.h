// Zorvan. Licensed under the BSD 2-Clause licence.
// gmp_video_encoder.h: the plug-in's video encoder interface and the host's encoder callback
#ifndef ZORVAN_PLUGIN_GMP_API_GMP_VIDEO_ENCODER_H
#define ZORVAN_PLUGIN_GMP_API_GMP_VIDEO_ENCODER_H

#include <stdint.h>

#include "plugin/gmp-api/gmp_video_codec.h"
#include "plugin/gmp-api/gmp_video_frame.h"

/// Results of an encoder, implemented by the host. Main thread only; the plug-in never deletes it.
class GMPVideoEncoderCallback {
 public:
  virtual ~GMPVideoEncoderCallback() {}
  virtual void Encoded(GMPVideoEncodedFrame* pEncodedFrame, const uint8_t* kpCodecSpecificInfo,
                       uint32_t uiCodecSpecificInfoLength) = 0;  ///< the frame passes to the host
  virtual void Error(GMPErr eError) = 0;
};

/// An encoder as the host sees it ("encode-video"). Every method is called on the main thread.
class GMPVideoEncoder {
 public:
  virtual ~GMPVideoEncoder() {}
  virtual void InitEncode(const GMPVideoCodec& kCodecSettings, const uint8_t* kpCodecSpecific,
                          uint32_t uiCodecSpecificLength, GMPVideoEncoderCallback* pCallback, int32_t iNumberOfCores,
                          uint32_t uiMaxPayloadSize) = 0;
  virtual void Encode(GMPVideoi420Frame* pInputFrame, const uint8_t* kpCodecSpecificInfo,
                      uint32_t uiCodecSpecificInfoLength, const GMPVideoFrameType* kpFrameTypes,
                      uint32_t uiFrameTypesLength) = 0;
  virtual void SetChannelParameters(uint32_t uiPacketLoss, uint32_t uiRttMs) = 0;  ///< loss in 1/255
  virtual void SetRates(uint32_t uiNewBitRateKbps, uint32_t uiFrameRate) = 0;
  virtual void SetPeriodicKeyFrames(bool bEnable) = 0;
  virtual void EncodingComplete() = 0;  ///< the object may be deleted during the call
};

#define GMP_API_VIDEO_DECODER "decode-video"
#define GMP_API_VIDEO_ENCODER "encode-video"

#endif
