// Zorvan. Licensed under the BSD 2-Clause licence.
// zorvan_video_encoder.h: the host's video encoder ("encode-video") on top of the library's encoder
#ifndef ZORVAN_PLUGIN_ZORVAN_VIDEO_ENCODER_H
#define ZORVAN_PLUGIN_ZORVAN_VIDEO_ENCODER_H

#include <stdint.h>

#include "plugin/gmp-api/gmp_video_encoder.h"
#include "plugin/gmp_task.h"
#include "plugin/gmp_worker.h"
#include "zorvan/zorvan_encoder.h"

/// Encodes on its own worker thread and hands every access unit to the host's main thread
/// synchronously, as 32-bit length-prefixed NAL units. Every call into the encoder object holds the
/// codec lock (a host mutex), since rate changes arrive on the main thread while the worker encodes;
/// the lock is never held across a main-thread run.
class ZorvanVideoEncoder : public GMPVideoEncoder, public RefCounted {
 public:
  explicit ZorvanVideoEncoder(GMPVideoHost* pHost);

  void InitEncode(const GMPVideoCodec& kCodecSettings, const uint8_t* kpCodecSpecific, uint32_t uiCodecSpecificLength,
                  GMPVideoEncoderCallback* pCallback, int32_t iNumberOfCores, uint32_t uiMaxPayloadSize) override;
  void Encode(GMPVideoi420Frame* pInputFrame, const uint8_t* kpCodecSpecificInfo, uint32_t uiCodecSpecificInfoLength,
              const GMPVideoFrameType* kpFrameTypes, uint32_t uiFrameTypesLength) override;
  void SetChannelParameters(uint32_t uiPacketLoss, uint32_t uiRttMs) override;
  void SetRates(uint32_t uiNewBitRateKbps, uint32_t uiFrameRate) override;
  void SetPeriodicKeyFrames(bool bEnable) override;
  void EncodingComplete() override;

  void Encode_w(GMPVideoi420Frame* pInputFrame, GMPVideoFrameType eFrameType);
  void Encode_m(GMPVideoi420Frame* pInputFrame, SFrameBSInfo* pInfo, GMPVideoFrameType eFrameType);
  void DestroyInputFrame_m(GMPVideoi420Frame* pInputFrame);

 private:
  ~ZorvanVideoEncoder() override;
  bool Ready() const { return m_cWorker.Started() && m_pEncoder != nullptr && !m_bCompleted; }
  void SendError(GMPErr eError);
  void DestroyEncoder();

  GMPVideoHost* m_pHost;
  CGmpWorker m_cWorker;
  GMPVideoEncoderCallback* m_pCallback = nullptr;
  ISVCEncoder* m_pEncoder = nullptr;
  GMPMutex* m_pCodecLock = nullptr;
  uint32_t m_uiApiVersion = 33;
  bool m_bCompleted = false;  // main thread only
};

#endif
