// Zorvan. Licensed under the BSD 2-Clause licence.
// fuzz_encoder.cpp: encoder parameters and a few small pictures taken from the input: initialisation accepts or
// refuses cleanly, every picture is coded or refused, and what is coded decodes with our decoder to the encoder's
// reconstruction
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "encoder/encoder_context.h"
#include "encoder/quelEncoderExt.h"
#include "zorvan/zorvan_decoder.h"
#include "zorvan/zorvan_encoder.h"

namespace {

void Silent(void*, int, const char*) {}

// Reads values from the front of the input; zeros once it is used up.
class Reader {
 public:
  Reader(const uint8_t* kpData, size_t uiSize) : m_kpData(kpData), m_uiSize(uiSize) {}
  uint32_t Byte() { return m_uiPos < m_uiSize ? m_kpData[m_uiPos++] : 0; }
  int32_t Range(int32_t iMin, int32_t iMax) {
    const uint32_t v = (Byte() << 8) | Byte();
    return iMin + static_cast<int32_t>(v % static_cast<uint32_t>(iMax - iMin + 1));
  }
  const uint8_t* Rest(size_t* pSize) const {
    *pSize = m_uiPos < m_uiSize ? m_uiSize - m_uiPos : 0;
    return m_kpData + (m_uiPos < m_uiSize ? m_uiPos : m_uiSize);
  }

 private:
  const uint8_t* m_kpData;
  size_t m_uiSize;
  size_t m_uiPos = 0;
};

// The visible picture of the encoder's last reconstruction, packed I420.
bool AppendRecon(ISVCEncoder* pEnc, int iW, int iH, std::vector<uint8_t>* pOut) {
  const QuelEnc::TagQuelEncCtx* kpCtx = static_cast<QuelEnc::CQuelH264SVCEncoder*>(pEnc)->GetEncoderContext();
  if (!kpCtx || !kpCtx->pLastRecon) return false;
  const QuelEnc::TagPicture& kPic = *kpCtx->pLastRecon;
  for (int p = 0; p < 3; ++p) {
    const int w = p ? (iW + 1) / 2 : iW, h = p ? (iH + 1) / 2 : iH;
    for (int y = 0; y < h; ++y) pOut->insert(pOut->end(), kPic.pData[p] + y * kPic.iLineSize[p], kPic.pData[p] + y * kPic.iLineSize[p] + w);
  }
  return true;
}

void AppendDecoded(unsigned char* pDst[3], const SBufferInfo& kInfo, std::vector<uint8_t>* pOut) {
  const int iW = kInfo.sPlaneLayout.iWidth, iH = kInfo.sPlaneLayout.iHeight;
  for (int p = 0; p < 3; ++p) {
    const int w = p ? (iW + 1) / 2 : iW, h = p ? (iH + 1) / 2 : iH, s = kInfo.sPlaneLayout.iStride[p ? 1 : 0];
    for (int y = 0; y < h; ++y) pOut->insert(pOut->end(), pDst[p] + y * s, pDst[p] + y * s + w);
  }
}

// Our decoder's pictures of an Annex B stream, NAL unit by NAL unit, then drained.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& kStream) {
  std::vector<uint8_t> out;
  ISVCDecoder* pDec = nullptr;
  if (QuelCreateDecoder(&pDec) != 0 || !pDec) return out;
  QuelTraceCallback pCb = Silent;
  pDec->SetOption(DECODER_OPTION_TRACE_CALLBACK, &pCb);
  SDecodingParam sParam;
  memset(&sParam, 0, sizeof(sParam));
  sParam.uiTargetDqLimit = 255;
  if (pDec->Initialize(&sParam) == 0) {
    std::vector<size_t> sStarts;
    for (size_t i = 0; i + 3 <= kStream.size(); ++i)
      if (kStream[i] == 0 && kStream[i + 1] == 0 && kStream[i + 2] == 1) sStarts.push_back(i);
    sStarts.push_back(kStream.size());
    for (size_t k = 0; k + 1 < sStarts.size(); ++k) {
      unsigned char* pDst[3] = {nullptr, nullptr, nullptr};
      SBufferInfo sInfo;
      memset(&sInfo, 0, sizeof(sInfo));
      pDec->DecodeFrame2(kStream.data() + sStarts[k], static_cast<int>(sStarts[k + 1] - sStarts[k]), pDst, &sInfo);
      if (sInfo.iFrameReady) AppendDecoded(pDst, sInfo, &out);
    }
    for (int iRound = 0; iRound < 64; ++iRound) {
      unsigned char* pDst[3] = {nullptr, nullptr, nullptr};
      SBufferInfo sInfo;
      memset(&sInfo, 0, sizeof(sInfo));
      if (iRound == 0)
        pDec->DecodeFrame2(nullptr, 0, pDst, &sInfo);
      else
        pDec->FlushFrame(pDst, &sInfo);
      if (!sInfo.iFrameReady && iRound > 0) break;
      if (sInfo.iFrameReady) AppendDecoded(pDst, sInfo, &out);
    }
    pDec->Uninitialize();
  }
  QuelDestroyDecoder(pDec);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader r(data, size);
  ISVCEncoder* pEnc = nullptr;
  if (QuelCreateSVCEncoder(&pEnc) != 0 || !pEnc) return 0;
  QuelTraceCallback pCb = Silent;
  pEnc->SetOption(ENCODER_OPTION_TRACE_CALLBACK, &pCb);
  SEncParamExt p;
  pEnc->GetDefaultParams(&p);
  // Mostly parameters the encoder accepts; one input in eight takes values beyond the valid ranges.
  const bool kbWild = r.Range(0, 7) == 0;
  const int iW = kbWild ? r.Range(1, 130) : r.Range(16, 120), iH = kbWild ? r.Range(1, 100) : r.Range(16, 96);
  p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = iW;
  p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = iH;
  p.iRCMode = kbWild ? r.Range(-2, 5) : RC_DISABLED_MODE;
  p.sSpatialLayers[0].iDLayerQp = kbWild ? r.Range(-2, 60) : r.Range(0, 51);
  p.iUsageType = r.Range(0, 1) ? SCREEN_CONTENT_USAGE : CAMERA_VIDEO_USAGE;
  p.iComplexityMode = r.Range(0, 2);
  p.uiIntraPeriod = static_cast<unsigned>(r.Range(0, 5));
  p.iTemporalLayerNum = r.Range(1, 4);
  p.iLoopFilterDisableIdc = kbWild ? r.Range(-1, 7) : r.Range(0, 2);
  p.iLoopFilterAlphaC0Offset = kbWild ? r.Range(-13, 13) : r.Range(-6, 6);
  p.iLoopFilterBetaOffset = kbWild ? r.Range(-13, 13) : r.Range(-6, 6);
  p.eSpsPpsIdStrategy = r.Range(0, 6);
  p.iMultipleThreadIdc = static_cast<unsigned short>(r.Range(0, 2));
  SSliceArgument& a = p.sSpatialLayers[0].sSliceArgument;
  a.uiSliceMode = kbWild ? r.Range(0, 5) : r.Range(0, 3);
  a.uiSliceNum = r.Range(kbWild ? 0 : 1, 8);
  for (int i = 0; i < 8; ++i) a.uiSliceMbNum[i] = r.Range(0, 12);
  a.uiSliceSizeConstraint = kbWild ? r.Range(0, 3000) : r.Range(450, 3000);
  const int iFrames = r.Range(1, 3);
  p.bSimulcastAVC = r.Range(0, 3) == 0;
  p.bPrefixNalAddingCtrl = r.Range(0, 3) == 0;
  p.bEnableLongTermReference = r.Range(0, 5) == 0;
  // With long-term references: a short marking period, more pictures, and receiver reports of any content.
  const int iLtrFrames = p.bEnableLongTermReference ? r.Range(0, 6) : 0;
  if (p.bEnableLongTermReference) p.iLtrMarkPeriod = static_cast<unsigned>(r.Range(1, 2));
  p.iNumRefFrame = r.Range(0, 3) == 0 ? r.Range(1, 4) : -1;
  std::vector<uint8_t> sStream, sRecon;
  bool bFailed = false;
  if (pEnc->InitializeExt(&p) == 0) {
    for (int f = 0; f < iFrames + iLtrFrames; ++f) {
      if (r.Range(0, 5) == 0) {
        SLTRRecoverRequest q = {static_cast<unsigned>(r.Range(0, 2)), static_cast<unsigned>(r.Range(0, 2)),
                                r.Range(-1, 12), r.Range(-1, 12), r.Range(-1, 1)};
        pEnc->SetOption(ENCODER_OPTION_LTR_RECOVERY, &q);
      }
      if (r.Range(0, 3) == 0) {
        SLTRMarkingFeedback q = {static_cast<unsigned>(r.Range(3, 6)), static_cast<unsigned>(r.Range(0, 2)),
                                 r.Range(-1, 12), r.Range(-1, 1)};
        pEnc->SetOption(ENCODER_OPTION_LTR_MARK_CONFIRM, &q);
      }
      // Usually the configured size; sometimes smaller or larger, or with damaged fields.
      const int iKind = r.Range(0, 9);
      int w = iW, h = iH;
      if (iKind == 1) w = r.Range(1, 130), h = r.Range(1, 100);
      if (r.Range(0, 7) == 0) pEnc->ForceIntraFrame(true);
      const int cw = (w + 1) / 2, ch = (h + 1) / 2;
      std::vector<uint8_t> pic(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch + 64);
      size_t uiRest = 0;
      const uint8_t* kpRest = r.Rest(&uiRest);
      const uint32_t uiSeed = r.Byte() * 2654435761u + 1;
      for (size_t i = 0; i < pic.size(); ++i)
        pic[i] = uiRest ? static_cast<uint8_t>(kpRest[(i * 7 + f) % uiRest] ^ (i * uiSeed >> 13)) : static_cast<uint8_t>(i);
      SSourcePicture s;
      memset(&s, 0, sizeof(s));
      s.iColorFormat = videoFormatPlanarI420;
      s.iPicWidth = w;
      s.iPicHeight = h;
      s.iStride[0] = iKind == 2 ? w - 2 : w;
      s.iStride[1] = s.iStride[2] = cw;
      s.pData[0] = pic.data();
      s.pData[1] = pic.data() + static_cast<size_t>(w) * h;
      s.pData[2] = s.pData[1] + static_cast<size_t>(cw) * ch;
      if (iKind == 3) s.pData[1 + f % 2] = nullptr;
      s.uiTimeStamp = f * 33;
      SFrameBSInfo out;
      memset(&out, 0, sizeof(out));
      const int iRet = pEnc->EncodeFrame(&s, &out);
      if (iRet != 0) {
        if (out.iLayerNum != 0 || out.iFrameBytes != 0) abort();  // a failure leaves no output
        bFailed = true;
        continue;
      }
      int iBytes = 0;
      for (int l = 0; l < out.iLayerNum; ++l) {
        const SLayerBSInfo& kL = out.sLayerBsInfo[l];
        int iLayerBytes = 0;
        for (int k = 0; k < kL.iNalCount; ++k) {
          const unsigned char* kpNal = kL.pBsBuf + iLayerBytes;
          if (kL.pNalLengths[k] < 5 || kpNal[0] || kpNal[1] || kpNal[2] || kpNal[3] != 1) abort();
          iLayerBytes += kL.pNalLengths[k];
        }
        sStream.insert(sStream.end(), kL.pBsBuf, kL.pBsBuf + iLayerBytes);
        iBytes += iLayerBytes;
      }
      if (iBytes != out.iFrameBytes) abort();
      if (out.iLayerNum > 0 && !AppendRecon(pEnc, iW & ~1, iH & ~1, &sRecon)) abort();
    }
  }
  pEnc->Uninitialize();
  QuelDestroySVCEncoder(pEnc);
  // A refused or dropped picture restarts the stream with an IDR, so the pictures that were coded still decode.
  if (!sStream.empty() && Decode(sStream) != sRecon) abort();
  (void)bFailed;
  return 0;
}
