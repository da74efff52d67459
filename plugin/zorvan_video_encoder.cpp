// Zorvan. Licensed under the BSD 2-Clause licence.
// zorvan_video_encoder.cpp: the host's video encoder ("encode-video") on top of the library's encoder
#include "plugin/zorvan_video_encoder.h"

#include <stdint.h>
#include <string.h>

#include "plugin/gmp_encoder_settings.h"
#include "plugin/gmp_entry.h"
#include "plugin/gmp_nal_repack.h"

namespace {

// Holds a host mutex for the rest of the scope.
class CHostLockGuard {
 public:
  explicit CHostLockGuard(GMPMutex* pMutex) : m_pMutex(pMutex) { m_pMutex->Acquire(); }
  ~CHostLockGuard() { m_pMutex->Release(); }

 private:
  CHostLockGuard(const CHostLockGuard&) = delete;
  CHostLockGuard& operator=(const CHostLockGuard&) = delete;
  GMPMutex* m_pMutex;
};

}  // namespace

ZorvanVideoEncoder::ZorvanVideoEncoder(GMPVideoHost* pHost) : m_pHost(pHost) {
  AddRef();
}

ZorvanVideoEncoder::~ZorvanVideoEncoder() {
  m_cWorker.Join();
  DestroyEncoder();
  if (m_pCodecLock) m_pCodecLock->Destroy();
}

void ZorvanVideoEncoder::DestroyEncoder() {
  if (m_pEncoder) QuelDestroySVCEncoder(m_pEncoder);
  m_pEncoder = nullptr;
}

void ZorvanVideoEncoder::SendError(GMPErr eError) {
  if (m_pCallback) m_pCallback->Error(eError);
}

void ZorvanVideoEncoder::InitEncode(const GMPVideoCodec& kCodecSettings, const uint8_t*, uint32_t,
                                    GMPVideoEncoderCallback* pCallback, int32_t iNumberOfCores,
                                    uint32_t uiMaxPayloadSize) {
  try {
    if (m_bCompleted || m_cWorker.Started()) return;
    m_uiApiVersion = kCodecSettings.mGMPApiVersion;
    m_pCallback = pCallback;
    if (m_cWorker.Start() != GMPNoErr) {
      SendError(GMPGenericErr);
      return;
    }
    const GMPPlatformAPI* kpPlatform = PluginPlatform();
    GMPMutex* pMutex = nullptr;
    if (!kpPlatform || !kpPlatform->createmutex || kpPlatform->createmutex(&pMutex) != GMPNoErr || !pMutex) {
      SendError(GMPGenericErr);
      return;
    }
    m_pCodecLock = pMutex;
    if (QuelCreateSVCEncoder(&m_pEncoder) != 0 || !m_pEncoder) {
      m_pEncoder = nullptr;
      SendError(GMPGenericErr);
      return;
    }
    if (m_uiApiVersion >= kGMPVersion34) {
      int iTraceLevel = GMPLogLevelToTraceLevel(kCodecSettings.mLogLevel);
      (void)m_pEncoder->SetOption(ENCODER_OPTION_LOG_LEVEL, &iTraceLevel);
    }
    SEncParamExt sParam;
    memset(&sParam, 0, sizeof(sParam));
    (void)m_pEncoder->GetDefaultParams(&sParam);
    TranslateEncoderSettings(kCodecSettings, iNumberOfCores, uiMaxPayloadSize, &sParam);
    if (m_pEncoder->InitializeExt(&sParam) != cmSuccess) {
      // Later calls see no encoder and report the failure instead of encoding with a broken one.
      DestroyEncoder();
      SendError(GMPGenericErr);
    }
  } catch (...) {
    SendError(GMPGenericErr);
  }
}

void ZorvanVideoEncoder::Encode(GMPVideoi420Frame* pInputFrame, const uint8_t*, uint32_t,
                                const GMPVideoFrameType* kpFrameTypes, uint32_t uiFrameTypesLength) {
  if (!pInputFrame) return;
  try {
    if (!Ready()) {
      SendError(GMPGenericErr);
      pInputFrame->Destroy();
      return;
    }
    // No frame type given: the host asks for nothing in particular, a delta frame.
    const GMPVideoFrameType kType = kpFrameTypes && uiFrameTypesLength > 0 ? kpFrameTypes[0] : kGMPDeltaFrame;
    m_cWorker.Post(WrapTask(this, &ZorvanVideoEncoder::Encode_w, pInputFrame, kType), this, pInputFrame);
  } catch (...) {
    pInputFrame->Destroy();
  }
}

void ZorvanVideoEncoder::Encode_w(GMPVideoi420Frame* pInputFrame, GMPVideoFrameType eFrameType) {
  if (m_cWorker.Stopped()) {  // EncodingComplete came first: nothing will be delivered
    ReleaseFrameOnMainThread(pInputFrame);
    return;
  }
  SFrameBSInfo sInfo;
  memset(&sInfo, 0, sizeof(sInfo));  // a call that fails early leaves videoFrameTypeNone
  {
    CHostLockGuard guard(m_pCodecLock);
    if (eFrameType == kGMPKeyFrame) (void)m_pEncoder->ForceIntraFrame(true, -1);
    SSourcePicture sPicture;
    memset(&sPicture, 0, sizeof(sPicture));
    sPicture.iColorFormat = videoFormatPlanarI420;
    for (int i = 0; i < 3; ++i) {
      sPicture.iStride[i] = pInputFrame->Stride(static_cast<GMPPlaneType>(i));
      sPicture.pData[i] = pInputFrame->Buffer(static_cast<GMPPlaneType>(i));
    }
    sPicture.iPicWidth = pInputFrame->Width();
    sPicture.iPicHeight = pInputFrame->Height();
    sPicture.uiTimeStamp = static_cast<long long>(pInputFrame->Timestamp() / 1000);
    (void)m_pEncoder->EncodeFrame(&sPicture, &sInfo);
  }
  GMPTask* pTask;
  if (sInfo.eFrameType == videoFrameTypeIDR || sInfo.eFrameType == videoFrameTypeIntra) {
    pTask = WrapTask(this, &ZorvanVideoEncoder::Encode_m, pInputFrame, &sInfo, kGMPKeyFrame);
  } else if (sInfo.eFrameType == videoFrameTypeInter) {
    pTask = WrapTask(this, &ZorvanVideoEncoder::Encode_m, pInputFrame, &sInfo, kGMPDeltaFrame);
  } else {
    pTask = WrapTask(this, &ZorvanVideoEncoder::DestroyInputFrame_m, pInputFrame);
  }
  (void)m_cWorker.RunOnMainSync(pTask, pInputFrame);
}

// Hands an access unit to the host as one encoded frame, then releases the input frame (after the
// hand-over: the host counts a frame whose input went first as dropped).
void ZorvanVideoEncoder::Encode_m(GMPVideoi420Frame* pInputFrame, SFrameBSInfo* pInfo, GMPVideoFrameType eFrameType) {
  try {
    const size_t kSize = LengthPrefixedSize(*pInfo);
    GMPVideoFrame* pNew = nullptr;
    if (m_pHost && kSize > 0 && kSize <= UINT32_MAX && m_pHost->CreateFrame(kGMPEncodedVideoFrame, &pNew) == GMPNoErr &&
        pNew) {
      GMPVideoEncodedFrame* pFrame = static_cast<GMPVideoEncodedFrame*>(pNew);
      if (pFrame->CreateEmptyFrame(static_cast<uint32_t>(kSize)) != GMPNoErr || !pFrame->Buffer() ||
          pFrame->Size() < kSize || !m_pCallback) {
        pFrame->Destroy();
      } else {
        WriteLengthPrefixed(*pInfo, pFrame->Buffer());
        pFrame->SetEncodedWidth(static_cast<uint32_t>(pInputFrame->Width()));
        pFrame->SetEncodedHeight(static_cast<uint32_t>(pInputFrame->Height()));
        pFrame->SetTimeStamp(pInputFrame->Timestamp());
        pFrame->SetFrameType(eFrameType);
        pFrame->SetCompleteFrame(true);
        pFrame->SetBufferType(GMP_BufferLength32);
        GMPCodecSpecificInfo sCodecInfo;
        memset(&sCodecInfo, 0, sizeof(sCodecInfo));
        sCodecInfo.mCodecType = kGMPVideoCodecH264;
        sCodecInfo.mBufferType = GMP_BufferLength32;
        m_pCallback->Encoded(pFrame, reinterpret_cast<const uint8_t*>(&sCodecInfo), sizeof(sCodecInfo));
      }
    }
  } catch (...) {
  }
  pInputFrame->Destroy();
}

void ZorvanVideoEncoder::DestroyInputFrame_m(GMPVideoi420Frame* pInputFrame) {
  pInputFrame->Destroy();
}

void ZorvanVideoEncoder::SetChannelParameters(uint32_t, uint32_t) {}

void ZorvanVideoEncoder::SetPeriodicKeyFrames(bool) {}

void ZorvanVideoEncoder::SetRates(uint32_t uiNewBitRateKbps, uint32_t uiFrameRate) {
  try {
    if (!Ready()) return;
    bool bFailed = false;
    {
      CHostLockGuard guard(m_pCodecLock);
      SLayerBitrate sBitrate = {4, 0};
      const long long kWanted = static_cast<long long>(uiNewBitRateKbps) * 1000;
      const int kBitrate = kWanted > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int>(kWanted);
      float fRead = 0.0f;
      const float kFrameRate = static_cast<float>(uiFrameRate);
      bFailed = m_pEncoder->GetOption(ENCODER_OPTION_BITRATE, &sBitrate) != cmSuccess;
      if (!bFailed && sBitrate.iBitrate != kBitrate) {
        sBitrate.iLayer = 4;
        sBitrate.iBitrate = kBitrate;
        bFailed = m_pEncoder->SetOption(ENCODER_OPTION_BITRATE, &sBitrate) != cmSuccess;
      }
      if (!bFailed) bFailed = m_pEncoder->GetOption(ENCODER_OPTION_FRAME_RATE, &fRead) != cmSuccess;
      if (!bFailed && (kFrameRate - fRead > 0.001f || fRead - kFrameRate > 0.001f)) {
        float fNew = kFrameRate;
        bFailed = m_pEncoder->SetOption(ENCODER_OPTION_FRAME_RATE, &fNew) != cmSuccess;
      }
    }
    if (bFailed) SendError(GMPGenericErr);
  } catch (...) {
  }
}

void ZorvanVideoEncoder::EncodingComplete() {
  try {
    if (m_bCompleted) return;
    m_bCompleted = true;
    m_pHost = nullptr;
    m_pCallback = nullptr;
    FinishAdapter(&m_cWorker, this, [this] { DestroyEncoder(); });
  } catch (...) {
  }
}
