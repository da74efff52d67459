// Zorvan. Licensed under the BSD 2-Clause licence.
// zorvan_video_decoder.h: the host's video decoder ("decode-video") on top of the library's decoder
#ifndef ZORVAN_PLUGIN_ZORVAN_VIDEO_DECODER_H
#define ZORVAN_PLUGIN_ZORVAN_VIDEO_DECODER_H

#include <stdint.h>

#include "plugin/gmp-api/gmp_video_decoder.h"
#include "plugin/gmp_task.h"
#include "plugin/gmp_worker.h"
#include "zorvan/zorvan_decoder.h"

/// Decodes on its own worker thread and hands every result to the host's main thread synchronously.
/// The host's methods run on the main thread; members ending in _w on the worker, _m on the main
/// thread. Owned by the host through the reference count: DecodingComplete drops the first reference.
class ZorvanVideoDecoder : public GMPVideoDecoder, public RefCounted {
 public:
  explicit ZorvanVideoDecoder(GMPVideoHost* pHost);

  void InitDecode(const GMPVideoCodec& kCodecSettings, const uint8_t* kpCodecSpecific, uint32_t uiCodecSpecificLength,
                  GMPVideoDecoderCallback* pCallback, int32_t iCoreCount) override;
  void Decode(GMPVideoEncodedFrame* pInputFrame, bool bMissingFrames, const uint8_t* kpCodecSpecificInfo,
              uint32_t uiCodecSpecificInfoLength, int64_t iRenderTimeMs) override;
  void Reset() override;
  void Drain() override;
  void DecodingComplete() override;

  void Decode_w(GMPVideoEncodedFrame* pInputFrame, bool bMissingFrames, DECODING_STATE& eState, int64_t iRenderTimeMs);
  void Decode_m(GMPVideoEncodedFrame* pInputFrame, SBufferInfo* pInfo, unsigned char** ppPlanes, int64_t iRenderTimeMs,
                bool bValid);
  void Reset_w();
  void Reset_m();
  void Drain_w();
  void Drain_m();
  void Deliver_m(SBufferInfo* pInfo, unsigned char** ppPlanes, uint64_t uiTimestamp, uint64_t uiDuration);

 private:
  ~ZorvanVideoDecoder() override;
  bool Ready() const { return m_cWorker.Started() && m_pDecoder != nullptr && !m_bCompleted; }
  void SendError(GMPErr eError);
  void DestroyDecoder();

  GMPVideoHost* m_pHost;
  CGmpWorker m_cWorker;
  GMPVideoDecoderCallback* m_pCallback = nullptr;
  ISVCDecoder* m_pDecoder = nullptr;
  uint32_t m_uiApiVersion = 33;
  bool m_bCompleted = false;  // main thread only
};

#endif
