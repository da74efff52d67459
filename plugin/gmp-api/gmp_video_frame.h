// Zorvan. Licensed under the BSD 2-Clause licence.
// gmp_video_frame.h: the host's frame objects (raw I420 and encoded) and its video host object
#ifndef ZORVAN_PLUGIN_GMP_API_GMP_VIDEO_FRAME_H
#define ZORVAN_PLUGIN_GMP_API_GMP_VIDEO_FRAME_H

#include <stdint.h>

#include "plugin/gmp-api/gmp_errors.h"

typedef enum : int32_t { kGMPEncodedVideoFrame = 0, kGMPI420VideoFrame = 1 } GMPVideoFrameFormat;

typedef enum : int32_t { kGMPYPlane = 0, kGMPUPlane = 1, kGMPVPlane = 2, kGMPNumOfPlanes = 3 } GMPPlaneType;

typedef enum : int32_t {
  kGMPKeyFrame = 0,
  kGMPDeltaFrame = 1,
  kGMPGoldenFrame = 2,
  kGMPAltRefFrame = 3,
  kGMPSkipFrame = 4,
  kGMPVideoFrameInvalid = 5
} GMPVideoFrameType;

/// How NAL units lie in an encoded frame: one unit, or units each behind an 8/16/24/32-bit length.
typedef enum : int32_t {
  GMP_BufferSingle = 0,
  GMP_BufferLength8 = 1,
  GMP_BufferLength16 = 2,
  GMP_BufferLength24 = 3,
  GMP_BufferLength32 = 4,
  GMP_BufferInvalid = 5
} GMPBufferType;

class GMPPlane;

/// Base of both frame kinds. No virtual destructor: frames are released with Destroy().
class GMPVideoFrame {
 public:
  virtual GMPVideoFrameFormat GetFrameFormat() = 0;
  virtual void Destroy() = 0;
};

/// A raw I420 frame. Creation, copying and destruction on the main thread only.
class GMPVideoi420Frame : public GMPVideoFrame {
 public:
  virtual GMPErr CreateEmptyFrame(int32_t iWidth, int32_t iHeight, int32_t iStrideY, int32_t iStrideU,
                                  int32_t iStrideV) = 0;
  /// Copies the samples; refused unless the sizes and strides cover a width x height picture.
  virtual GMPErr CreateFrame(int32_t iSizeY, const uint8_t* kpBufY, int32_t iSizeU, const uint8_t* kpBufU,
                             int32_t iSizeV, const uint8_t* kpBufV, int32_t iWidth, int32_t iHeight, int32_t iStrideY,
                             int32_t iStrideU, int32_t iStrideV) = 0;
  virtual GMPErr CopyFrame(const GMPVideoi420Frame& kFrame) = 0;
  virtual void SwapFrame(GMPVideoi420Frame* pFrame) = 0;
  virtual uint8_t* Buffer(GMPPlaneType eType) = 0;
  virtual const uint8_t* Buffer(GMPPlaneType eType) const = 0;
  virtual int32_t AllocatedSize(GMPPlaneType eType) const = 0;
  virtual int32_t Stride(GMPPlaneType eType) const = 0;
  virtual GMPErr SetWidth(int32_t iWidth) = 0;
  virtual GMPErr SetHeight(int32_t iHeight) = 0;
  virtual int32_t Width() const = 0;
  virtual int32_t Height() const = 0;
  virtual void SetTimestamp(uint64_t uiTimestamp) = 0;  ///< microseconds
  virtual uint64_t Timestamp() const = 0;
  virtual void SetDuration(uint64_t uiDuration) = 0;  ///< microseconds
  virtual uint64_t Duration() const = 0;
  virtual bool IsZeroSize() const = 0;
  virtual void ResetSize() = 0;
  virtual void SetUpdatedTimestamp(uint64_t uiTimestamp) = 0;  ///< API version 34 and later
  virtual uint64_t UpdatedTimestamp() const = 0;               ///< API version 34 and later
};

/// An encoded frame. New frames are delta frames of buffer type single and size 0.
class GMPVideoEncodedFrame : public GMPVideoFrame {
 public:
  virtual GMPErr CreateEmptyFrame(uint32_t uiSize) = 0;  ///< allocates uiSize bytes and sets Size()
  virtual GMPErr CopyFrame(const GMPVideoEncodedFrame& kFrame) = 0;
  virtual void SetEncodedWidth(uint32_t uiWidth) = 0;
  virtual uint32_t EncodedWidth() = 0;
  virtual void SetEncodedHeight(uint32_t uiHeight) = 0;
  virtual uint32_t EncodedHeight() = 0;
  virtual void SetTimeStamp(uint64_t uiTimestamp) = 0;  ///< microseconds
  virtual uint64_t TimeStamp() = 0;
  virtual void SetDuration(uint64_t uiDuration) = 0;
  virtual uint64_t Duration() const = 0;
  virtual void SetFrameType(GMPVideoFrameType eType) = 0;
  virtual GMPVideoFrameType FrameType() = 0;
  virtual void SetAllocatedSize(uint32_t uiSize) = 0;
  virtual uint32_t AllocatedSize() = 0;
  virtual void SetSize(uint32_t uiSize) = 0;
  virtual uint32_t Size() = 0;
  virtual void SetCompleteFrame(bool bComplete) = 0;
  virtual bool CompleteFrame() = 0;
  virtual const uint8_t* Buffer() const = 0;
  virtual uint8_t* Buffer() = 0;
  virtual GMPBufferType BufferType() const = 0;
  virtual void SetBufferType(GMPBufferType eType) = 0;
};

/// The host's frame factory handed to GMPGetAPI (main thread). The caller owns what it creates.
class GMPVideoHost {
 public:
  virtual GMPErr CreateFrame(GMPVideoFrameFormat eFormat, GMPVideoFrame** ppFrame) = 0;
  virtual GMPErr CreatePlane(GMPPlane** ppPlane) = 0;
};

#endif
