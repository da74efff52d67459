// Zorvan. Licensed under the BSD 2-Clause licence.
// zorvan_video_decoder.cpp: the host's video decoder ("decode-video") on top of the library's decoder
#include "plugin/zorvan_video_decoder.h"

#include <limits.h>
#include <string.h>

#include <new>
#include <vector>

#include "plugin/gmp_encoder_settings.h"
#include "plugin/gmp_entry.h"
#include "plugin/gmp_nal_repack.h"

namespace {

// Flushing stops here even if the decoder kept handing out pictures.
const int kMaxFlushedPictures = 256;

}  // namespace

ZorvanVideoDecoder::ZorvanVideoDecoder(GMPVideoHost* pHost) : m_pHost(pHost) {
  AddRef();
}

ZorvanVideoDecoder::~ZorvanVideoDecoder() {
  m_cWorker.Join();
  DestroyDecoder();
}

void ZorvanVideoDecoder::DestroyDecoder() {
  if (m_pDecoder) QuelDestroyDecoder(m_pDecoder);
  m_pDecoder = nullptr;
}

void ZorvanVideoDecoder::SendError(GMPErr eError) {
  if (m_pCallback) m_pCallback->Error(eError);
}

void ZorvanVideoDecoder::InitDecode(const GMPVideoCodec& kCodecSettings, const uint8_t* kpCodecSpecific,
                                    uint32_t uiCodecSpecificLength, GMPVideoDecoderCallback* pCallback,
                                    int32_t iCoreCount) {
  try {
    if (m_bCompleted || m_cWorker.Started()) return;
    m_uiApiVersion = kCodecSettings.mGMPApiVersion;
    m_pCallback = pCallback;
    if (m_cWorker.Start() != GMPNoErr) {
      SendError(GMPGenericErr);
      return;
    }
    if (QuelCreateDecoder(&m_pDecoder) != 0 || !m_pDecoder) {
      m_pDecoder = nullptr;
      SendError(GMPGenericErr);
      return;
    }
    if (m_uiApiVersion >= kGMPVersion34) {
      if (kCodecSettings.mUseThreadedDecode) {
        int iThreads = iCoreCount;
        (void)m_pDecoder->SetOption(DECODER_OPTION_THREAD_COUNT, &iThreads);
      }
      int iTraceLevel = GMPLogLevelToTraceLevel(kCodecSettings.mLogLevel);
      (void)m_pDecoder->SetOption(DECODER_OPTION_LOG_LEVEL, &iTraceLevel);
    }
    SDecodingParam sParam;
    memset(&sParam, 0, sizeof(sParam));
    sParam.uiTargetDqLimit = 255;
    sParam.eErrorConMethod = ERROR_CON_SLICE_MV_COPY_CROSS_IDR_FREEZE_RES_CHANGE;
    sParam.bParseOnly = false;
    sParam.sStreamProperty.uiPropertySize = sizeof(SVideoProperty);
    sParam.sStreamProperty.eVideoType = VIDEO_BITSTREAM_SVC;
    if (m_pDecoder->Initialize(&sParam) != 0) {
      // Later calls see no decoder and report the failure instead of decoding with a broken one.
      DestroyDecoder();
      SendError(GMPGenericErr);
      return;
    }
    if (kpCodecSpecific && uiCodecSpecificLength >= 7) {
      std::vector<uint8_t> vBlock;
      ParameterSetsFromConfig(kpCodecSpecific, uiCodecSpecificLength, &vBlock);
      SBufferInfo sInfo;
      memset(&sInfo, 0, sizeof(sInfo));
      unsigned char* pPlanes[3] = {nullptr, nullptr, nullptr};
      static const unsigned char kEmpty = 0;
      const unsigned char* kpBlock = vBlock.empty() ? &kEmpty : vBlock.data();
      (void)m_pDecoder->DecodeFrame2(kpBlock, static_cast<int>(vBlock.size()), pPlanes, &sInfo);
    }
  } catch (...) {
    SendError(GMPGenericErr);
  }
}

void ZorvanVideoDecoder::Decode(GMPVideoEncodedFrame* pInputFrame, bool bMissingFrames, const uint8_t*, uint32_t,
                                int64_t iRenderTimeMs) {
  if (!pInputFrame) return;
  try {
    if (!Ready()) {
      SendError(GMPGenericErr);
      pInputFrame->Destroy();
      return;
    }
    uint8_t* pData = pInputFrame->Buffer();
    const uint32_t kSize = pInputFrame->Size();
    if (pData && pInputFrame->BufferType() == GMP_BufferLength32 && !StartsWithStartCode(pData, kSize))
      LengthPrefixToStartCodes(pData, kSize);
    GMPTask* pTask =
        WrapTask(this, &ZorvanVideoDecoder::Decode_w, pInputFrame, bMissingFrames, DS_NO_ERROR, iRenderTimeMs);
    m_cWorker.Post(pTask, this, pInputFrame);
  } catch (...) {
    pInputFrame->Destroy();
  }
}

void ZorvanVideoDecoder::Decode_w(GMPVideoEncodedFrame* pInputFrame, bool, DECODING_STATE& eState,
                                  int64_t iRenderTimeMs) {
  if (m_cWorker.Stopped()) {  // DecodingComplete came first: nothing will be delivered
    ReleaseFrameOnMainThread(pInputFrame);
    return;
  }
  SBufferInfo sInfo;
  memset(&sInfo, 0, sizeof(sInfo));
  unsigned char* pPlanes[3] = {nullptr, nullptr, nullptr};
  // Carried with the picture, so that one handed out later (reordering, Drain) keeps its own time.
  sInfo.uiInputTimeStamp = pInputFrame->TimeStamp();
  const uint8_t* kpData = pInputFrame->Buffer();
  const uint32_t kSize = pInputFrame->Size();
  if (!kpData || kSize > static_cast<uint32_t>(INT_MAX)) {
    eState = DS_INVALID_ARGUMENT;
  } else {
    eState = m_pDecoder->DecodeFrameNoDelay(kpData, static_cast<int>(kSize), pPlanes, &sInfo);
  }
  GMPTask* pTask = WrapTask(this, &ZorvanVideoDecoder::Decode_m, pInputFrame, &sInfo,
                            static_cast<unsigned char**>(pPlanes), iRenderTimeMs, eState == DS_NO_ERROR);
  (void)m_cWorker.RunOnMainSync(pTask, pInputFrame);
}

void ZorvanVideoDecoder::Decode_m(GMPVideoEncodedFrame* pInputFrame, SBufferInfo* pInfo, unsigned char** ppPlanes,
                                  int64_t, bool bValid) {
  try {
    if (m_pHost && m_pCallback) {
      if (!bValid) {
        m_pCallback->Error(GMPDecodeErr);
      } else if (pInfo->iFrameReady != 1) {
        m_pCallback->InputDataExhausted();
      } else {
        Deliver_m(pInfo, ppPlanes, pInputFrame->TimeStamp(), pInputFrame->Duration());
      }
    }
  } catch (...) {
  }
  pInputFrame->Destroy();
}

// Copies a decoded picture into a new host frame and hands it to the host; nothing is delivered when
// the host refuses the frame or its planes (the new frame is then destroyed).
void ZorvanVideoDecoder::Deliver_m(SBufferInfo* pInfo, unsigned char** ppPlanes, uint64_t uiTimestamp,
                                   uint64_t uiDuration) {
  if (!m_pHost || !m_pCallback) return;
  const int64_t kWidth = pInfo->sPlaneLayout.iWidth;
  const int64_t kHeight = pInfo->sPlaneLayout.iHeight;
  const int64_t kStrideY = pInfo->sPlaneLayout.iStride[0];
  const int64_t kStrideC = pInfo->sPlaneLayout.iStride[1];
  const int64_t kSizeY = kStrideY * kHeight;
  const int64_t kSizeC = kStrideC * ((kHeight + 1) / 2);  // 4:2:0 chroma of an odd height has (H + 1) / 2 rows
  if (kWidth <= 0 || kHeight <= 0 || kSizeY > INT32_MAX || kSizeC > INT32_MAX || !ppPlanes[0] || !ppPlanes[1] ||
      !ppPlanes[2])
    return;
  GMPVideoFrame* pNew = nullptr;
  if (m_pHost->CreateFrame(kGMPI420VideoFrame, &pNew) != GMPNoErr || !pNew) return;
  GMPVideoi420Frame* pFrame = static_cast<GMPVideoi420Frame*>(pNew);
  if (pFrame->CreateFrame(static_cast<int32_t>(kSizeY), ppPlanes[0], static_cast<int32_t>(kSizeC), ppPlanes[1],
                          static_cast<int32_t>(kSizeC), ppPlanes[2], static_cast<int32_t>(kWidth),
                          static_cast<int32_t>(kHeight), static_cast<int32_t>(kStrideY), static_cast<int32_t>(kStrideC),
                          static_cast<int32_t>(kStrideC)) != GMPNoErr) {
    pFrame->Destroy();
    return;
  }
  pFrame->SetTimestamp(uiTimestamp);
  if (m_uiApiVersion >= kGMPVersion34) pFrame->SetUpdatedTimestamp(pInfo->uiOutputTimeStamp);
  pFrame->SetDuration(uiDuration);
  m_pCallback->Decoded(pFrame);
}

void ZorvanVideoDecoder::Reset() {
  try {
    if (m_uiApiVersion < kGMPVersion34 || !Ready()) {
      if (m_pCallback) m_pCallback->ResetComplete();
      return;
    }
    m_cWorker.Post(WrapTask(this, &ZorvanVideoDecoder::Reset_w), this, nullptr);
  } catch (...) {
  }
}

void ZorvanVideoDecoder::Reset_w() {
  int iEnd = 1;
  (void)m_pDecoder->SetOption(DECODER_OPTION_STREAM_END, &iEnd);
  for (int i = 0; i < kMaxFlushedPictures; ++i) {
    SBufferInfo sInfo;
    memset(&sInfo, 0, sizeof(sInfo));
    unsigned char* pPlanes[3] = {nullptr, nullptr, nullptr};
    if (m_pDecoder->FlushFrame(pPlanes, &sInfo) != DS_NO_ERROR || sInfo.iFrameReady != 1) break;
  }
  (void)m_cWorker.RunOnMainSync(WrapTask(this, &ZorvanVideoDecoder::Reset_m), nullptr);
}

void ZorvanVideoDecoder::Reset_m() {
  if (m_pCallback) m_pCallback->ResetComplete();
}

void ZorvanVideoDecoder::Drain() {
  try {
    if (!Ready()) {
      if (m_pCallback) m_pCallback->DrainComplete();
      return;
    }
    m_cWorker.Post(WrapTask(this, &ZorvanVideoDecoder::Drain_w), this, nullptr);
  } catch (...) {
  }
}

// Hands out, in order, the pictures the decoder still holds for reordering (the end of the stream
// would otherwise never be shown), then answers drain-complete after every queued request.
void ZorvanVideoDecoder::Drain_w() {
  int iEnd = 1;
  (void)m_pDecoder->SetOption(DECODER_OPTION_STREAM_END, &iEnd);
  for (int i = 0; i < kMaxFlushedPictures; ++i) {
    SBufferInfo sInfo;
    memset(&sInfo, 0, sizeof(sInfo));
    unsigned char* pPlanes[3] = {nullptr, nullptr, nullptr};
    if (m_pDecoder->FlushFrame(pPlanes, &sInfo) != DS_NO_ERROR || sInfo.iFrameReady != 1) break;
    const uint64_t kTimestamp = sInfo.uiOutputTimeStamp;
    if (!m_cWorker.RunOnMainSync(WrapTask(this, &ZorvanVideoDecoder::Deliver_m, &sInfo,
                                          static_cast<unsigned char**>(pPlanes), kTimestamp, static_cast<uint64_t>(0)),
                                 nullptr))
      return;
  }
  (void)m_cWorker.RunOnMainSync(WrapTask(this, &ZorvanVideoDecoder::Drain_m), nullptr);
}

void ZorvanVideoDecoder::Drain_m() {
  if (m_pCallback) m_pCallback->DrainComplete();
}

void ZorvanVideoDecoder::DecodingComplete() {
  try {
    if (m_bCompleted) return;
    m_bCompleted = true;
    m_pHost = nullptr;
    m_pCallback = nullptr;
    FinishAdapter(&m_cWorker, this, [this] { DestroyDecoder(); });
  } catch (...) {
  }
}
