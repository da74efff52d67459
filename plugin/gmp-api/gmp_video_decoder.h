// Zorvan. Licensed under the BSD 2-Clause licence.
// gmp_video_decoder.h: the plug-in's video decoder interface and the host's decoder callback
#ifndef ZORVAN_PLUGIN_GMP_API_GMP_VIDEO_DECODER_H
#define ZORVAN_PLUGIN_GMP_API_GMP_VIDEO_DECODER_H

#include <stdint.h>

#include "plugin/gmp-api/gmp_video_codec.h"
#include "plugin/gmp-api/gmp_video_frame.h"

/// Results of a decoder, implemented by the host. Main thread only; the plug-in never deletes it.
class GMPVideoDecoderCallback {
 public:
  virtual ~GMPVideoDecoderCallback() {}
  virtual void Decoded(GMPVideoi420Frame* pFrame) = 0;  ///< the frame passes to the host
  virtual void ReceivedDecodedReferenceFrame(uint64_t uiPictureId) = 0;
  virtual void ReceivedDecodedFrame(uint64_t uiPictureId) = 0;
  virtual void InputDataExhausted() = 0;
  virtual void DrainComplete() = 0;
  virtual void ResetComplete() = 0;
  virtual void Error(GMPErr eError) = 0;  ///< fatal: no more input follows
};

/// A decoder as the host sees it ("decode-video"). Every method is called on the main thread.
class GMPVideoDecoder {
 public:
  virtual ~GMPVideoDecoder() {}
  virtual void InitDecode(const GMPVideoCodec& kCodecSettings, const uint8_t* kpCodecSpecific,
                          uint32_t uiCodecSpecificLength, GMPVideoDecoderCallback* pCallback, int32_t iCoreCount) = 0;
  virtual void Decode(GMPVideoEncodedFrame* pInputFrame, bool bMissingFrames, const uint8_t* kpCodecSpecificInfo,
                      uint32_t uiCodecSpecificInfoLength, int64_t iRenderTimeMs) = 0;
  virtual void Reset() = 0;
  virtual void Drain() = 0;
  virtual void DecodingComplete() = 0;  ///< the object may be deleted during the call
};

#endif
