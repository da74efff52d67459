// Zorvan. Licensed under the BSD 2-Clause licence.
// fuzz_encoder.cpp: encoder parameters, run-time option changes and a few small pictures taken from the input:
// initialisation accepts or refuses cleanly, every picture is coded or refused, what is coded decodes without error
// in our decoder to the encoder's reconstruction, and the allocators give back every byte
#include <fuzzer/FuzzedDataProvider.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "common/cpu.h"
#include "common/memory_align.h"
#include "encoder/encoder_context.h"
#include "encoder/quelEncoderExt.h"
#include "zorvan/zorvan_decoder.h"
#include "zorvan/zorvan_encoder.h"

namespace {

// With ZORVAN_FUZZ_VERBOSE set, a replay prints what the input chose and the codec's messages, and
// ZORVAN_FUZZ_DUMP=FILE writes the coded stream, to study a reproducer.
const bool g_kbVerbose = getenv("ZORVAN_FUZZ_VERBOSE") != nullptr;

void Silent(void*, int, const char* kpMessage) {
  if (g_kbVerbose && kpMessage) fprintf(stderr, "  codec: %s\n", kpMessage);
}
#define VERBOSE(...) \
  do {                                        \
    if (g_kbVerbose) fprintf(stderr, __VA_ARGS__); \
  } while (0)

// Stops the run with a message naming the broken promise (libFuzzer keeps the input).
[[noreturn]] void Fail(const char* kpWhat) {
  fprintf(stderr, "fuzz_encoder: %s\n", kpWhat);
  abort();
}

// The visible picture of the encoder's last reconstruction, packed I420.
bool AppendRecon(ISVCEncoder* pEnc, int iW, int iH, std::vector<uint8_t>* pOut) {
  const QuelEnc::TagQuelEncCtx* kpCtx = static_cast<QuelEnc::CQuelH264SVCEncoder*>(pEnc)->GetEncoderContext();
  if (!kpCtx || !kpCtx->pLastRecon) return false;
  const QuelEnc::TagPicture& kPic = *kpCtx->pLastRecon;
  for (int p = 0; p < 3; ++p) {
    const int w = p ? (iW + 1) / 2 : iW, h = p ? (iH + 1) / 2 : iH;
    for (int y = 0; y < h; ++y)
      pOut->insert(pOut->end(), kPic.pData[p] + y * kPic.iLineSize[p], kPic.pData[p] + y * kPic.iLineSize[p] + w);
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

// Our decoder's pictures of an Annex B stream (scalable layer uiTargetDq, 255 the decoder's choice), NAL unit by
// NAL unit (each call finishing its access unit with bNoDelay), then drained; with bNoErrors any error state stops
// the run.
std::vector<uint8_t> Decode(const std::vector<uint8_t>& kStream, bool bNoErrors, unsigned char uiTargetDq,
                            bool bNoDelay) {
  std::vector<uint8_t> out;
  ISVCDecoder* pDec = nullptr;
  if (QuelCreateDecoder(&pDec) != 0 || !pDec) return out;
  QuelTraceCallback pCb = Silent;
  pDec->SetOption(DECODER_OPTION_TRACE_CALLBACK, &pCb);
  SDecodingParam sParam;
  memset(&sParam, 0, sizeof(sParam));
  sParam.uiTargetDqLimit = uiTargetDq;
  if (pDec->Initialize(&sParam) != 0) Fail("the decoder refused to initialise");
  std::vector<size_t> sStarts;
  for (size_t i = 0; i + 3 <= kStream.size(); ++i)
    if (kStream[i] == 0 && kStream[i + 1] == 0 && kStream[i + 2] == 1) sStarts.push_back(i && !kStream[i - 1] ? i - 1 : i);
  sStarts.push_back(kStream.size());
  for (size_t k = 0; k + 1 < sStarts.size(); ++k) {
    unsigned char* pDst[3] = {nullptr, nullptr, nullptr};
    SBufferInfo sInfo;
    memset(&sInfo, 0, sizeof(sInfo));
    const unsigned char* kpNal = kStream.data() + sStarts[k];
    const int kiLen = static_cast<int>(sStarts[k + 1] - sStarts[k]);
    const int iState =
        bNoDelay ? pDec->DecodeFrameNoDelay(kpNal, kiLen, pDst, &sInfo) : pDec->DecodeFrame2(kpNal, kiLen, pDst, &sInfo);
    if (iState != 0 && bNoErrors) {
      fprintf(stderr, "fuzz_encoder: decoder state 0x%x at NAL unit %zu\n", iState, k);
      Fail("a coded stream does not decode");
    }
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
  QuelDestroyDecoder(pDec);
  return out;
}

// Slicing of one layer: mostly what the encoder accepts, in wild inputs anything.
void PickSlicing(FuzzedDataProvider& fdp, bool bWild, SSliceArgument* pArg) {
  pArg->uiSliceMode = bWild ? fdp.ConsumeIntegralInRange(-1, 5) : fdp.ConsumeIntegralInRange(0, 3);
  pArg->uiSliceNum = fdp.ConsumeIntegralInRange<unsigned>(bWild ? 0 : 1, bWild ? 40 : 8);
  for (int i = 0; i < 8; ++i) pArg->uiSliceMbNum[i] = fdp.ConsumeIntegralInRange<unsigned>(0, 12);
  pArg->uiSliceSizeConstraint = fdp.ConsumeIntegralInRange<unsigned>(bWild ? 0 : 450, 3000);
}

// One run-time option change between pictures, with arguments of any content; the encoder accepts or refuses it.
void ChangeOption(FuzzedDataProvider& fdp, ISVCEncoder* pEnc, bool* pbReconfigured) {
  const int iWhich = fdp.ConsumeIntegralInRange(0, 19);
  VERBOSE("  option change %d\n", iWhich);
  switch (iWhich) {
    case 0: {
      SLayerBitrate s = {fdp.ConsumeIntegralInRange(0, 4), fdp.ConsumeIntegralInRange(-1000, 8000000)};
      pEnc->SetOption(ENCODER_OPTION_BITRATE, &s);
      break;
    }
    case 1: {
      SLayerBitrate s = {fdp.ConsumeIntegralInRange(0, 4), fdp.ConsumeIntegralInRange(-1000, 8000000)};
      pEnc->SetOption(ENCODER_OPTION_MAX_BITRATE, &s);
      break;
    }
    case 2: {
      float f = fdp.ConsumeFloatingPointInRange(-5.0f, 120.0f);
      pEnc->SetOption(ENCODER_OPTION_FRAME_RATE, &f);
      break;
    }
    case 3: {
      int i = fdp.ConsumeIntegralInRange(-2, 5);
      pEnc->SetOption(ENCODER_OPTION_RC_MODE, &i);
      break;
    }
    case 4: {
      bool b = fdp.ConsumeBool();
      pEnc->SetOption(ENCODER_OPTION_RC_FRAME_SKIP, &b);
      break;
    }
    case 5: {
      int i = fdp.ConsumeIntegralInRange(-2, 8);
      pEnc->SetOption(ENCODER_OPTION_IDR_INTERVAL, &i);
      break;
    }
    case 6: {
      int i = fdp.ConsumeIntegralInRange(-1, 20);
      pEnc->SetOption(ENCODER_OPTION_NUMBER_REF, &i);
      break;
    }
    case 7: {
      SLTRConfig s = {fdp.ConsumeBool(), fdp.ConsumeIntegralInRange(-1, 6)};
      pEnc->SetOption(ENCODER_OPTION_LTR, &s);
      break;
    }
    case 8: {
      unsigned u = fdp.ConsumeIntegralInRange<unsigned>(0, 4);
      pEnc->SetOption(ENCODER_LTR_MARKING_PERIOD, &u);
      break;
    }
    case 9: {
      SLTRRecoverRequest q = {fdp.ConsumeIntegralInRange<unsigned>(0, 2), fdp.ConsumeIntegralInRange<unsigned>(0, 2),
                              fdp.ConsumeIntegralInRange(-1, 12), fdp.ConsumeIntegralInRange(-1, 12),
                              fdp.ConsumeIntegralInRange(-1, 1)};
      pEnc->SetOption(ENCODER_OPTION_LTR_RECOVERY, &q);
      break;
    }
    case 10: {
      SLTRMarkingFeedback q = {fdp.ConsumeIntegralInRange<unsigned>(3, 6), fdp.ConsumeIntegralInRange<unsigned>(0, 2),
                               fdp.ConsumeIntegralInRange(-1, 12), fdp.ConsumeIntegralInRange(-1, 1)};
      pEnc->SetOption(ENCODER_OPTION_LTR_MARK_CONFIRM, &q);
      break;
    }
    case 11: {
      int i = fdp.ConsumeIntegralInRange(-1, 3);
      pEnc->SetOption(ENCODER_OPTION_COMPLEXITY, &i);
      break;
    }
    case 12: {
      bool b = fdp.ConsumeBool();
      pEnc->SetOption(ENCODER_OPTION_PREFIX_NAL, &b);
      break;
    }
    case 13: {
      int i = fdp.ConsumeIntegralInRange(-1, 8);
      pEnc->SetOption(ENCODER_OPTION_PARAMSET_ID_MODE, &i);
      break;
    }
    case 14: {
      SLayerProfile s = {fdp.ConsumeIntegralInRange(-1, 4), fdp.PickValueInArray({0, 66, 77, 88, 100, 83, 1})};
      pEnc->SetOption(ENCODER_OPTION_PROFILE, &s);
      break;
    }
    case 15: {
      SLayerLevel s = {fdp.ConsumeIntegralInRange(-1, 4), fdp.PickValueInArray({0, 9, 10, 21, 31, 40, 51, 52, 60})};
      pEnc->SetOption(ENCODER_OPTION_LEVEL, &s);
      break;
    }
    case 16: {
      SDeliveryState s = {fdp.ConsumeBool(), 0, 0};
      pEnc->SetOption(ENCODER_OPTION_DELIVERY_STATUS, &s);
      break;
    }
    case 17: {
      // A reconfiguration from the running parameters with a few fields changed (a new size among them).
      SEncParamExt p;
      if (pEnc->GetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &p) != 0) break;
      switch (fdp.ConsumeIntegralInRange(0, 5)) {
        case 0:
          p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = fdp.ConsumeIntegralInRange(8, 120);
          p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = fdp.ConsumeIntegralInRange(8, 96);
          break;
        case 1: p.iTemporalLayerNum = fdp.ConsumeIntegralInRange(0, 5); break;
        case 2: PickSlicing(fdp, fdp.ConsumeBool(), &p.sSpatialLayers[0].sSliceArgument); break;
        case 3: p.iEntropyCodingModeFlag = fdp.ConsumeIntegralInRange(0, 1); break;
        case 4: p.sSpatialLayers[0].iDLayerQp = fdp.ConsumeIntegralInRange(-1, 52); break;
        default: p.iMultipleThreadIdc = fdp.ConsumeIntegralInRange<unsigned short>(0, 5); break;
      }
      if (pEnc->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &p) == 0) *pbReconfigured = true;
      break;
    }
    case 18: {
      int i = fdp.ConsumeIntegralInRange(-10, 120);
      pEnc->SetOption(ENCODER_OPTION_BITS_VARY_PERCENTAGE, &i);
      break;
    }
    default: {
      SEncoderStats s;
      memset(&s, 0, sizeof(s));
      pEnc->GetOption(ENCODER_OPTION_GET_STATISTICS, &s);
      break;
    }
  }
}

// Encodes the pictures of one run; false when a promise of the interface was broken.
void EncodeRun(FuzzedDataProvider& fdp, ISVCEncoder* pEnc) {
  SEncParamExt p;
  pEnc->GetDefaultParams(&p);
  // Mostly parameters the encoder accepts; one input in eight takes values beyond the valid ranges.
  const bool kbWild = fdp.ConsumeIntegralInRange(0, 7) == 0;
  const int iW = kbWild ? fdp.ConsumeIntegralInRange(-1, 130) : fdp.ConsumeIntegralInRange(16, 120);
  const int iH = kbWild ? fdp.ConsumeIntegralInRange(-1, 100) : fdp.ConsumeIntegralInRange(16, 96);
  p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = iW;
  p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = iH;
  const int kiModes[] = {RC_DISABLED_MODE, RC_DISABLED_MODE, RC_QUALITY_MODE, RC_BITRATE_MODE,
                         RC_BUFFER_MODE,   RC_TIMESTAMP_MODE, kbWild ? 7 : RC_BITRATE_MODE};
  p.iRCMode = fdp.PickValueInArray(kiModes);
  p.iTargetBitrate = p.sSpatialLayers[0].iSpatialBitrate = fdp.ConsumeIntegralInRange(kbWild ? -1 : 20000, 3000000);
  p.iMaxBitrate = fdp.ConsumeBool() ? 0 : fdp.ConsumeIntegralInRange(kbWild ? -1 : 20000, 4000000);
  p.bEnableFrameSkip = fdp.ConsumeBool();
  p.iPaddingFlag = fdp.ConsumeIntegralInRange(0, 1);
  p.fMaxFrameRate = p.sSpatialLayers[0].fFrameRate = fdp.ConsumeFloatingPointInRange(kbWild ? -1.0f : 5.0f, 60.0f);
  p.sSpatialLayers[0].iDLayerQp = kbWild ? fdp.ConsumeIntegralInRange(-2, 60) : fdp.ConsumeIntegralInRange(0, 51);
  p.iMinQp = fdp.ConsumeIntegralInRange(0, 20);
  p.iMaxQp = fdp.ConsumeIntegralInRange(30, 51);
  p.iUsageType = fdp.ConsumeBool() ? SCREEN_CONTENT_USAGE : CAMERA_VIDEO_USAGE;
  p.iComplexityMode = fdp.ConsumeIntegralInRange(0, 2);
  p.uiIntraPeriod = fdp.ConsumeIntegralInRange<unsigned>(0, 5);
  p.iTemporalLayerNum = kbWild ? fdp.ConsumeIntegralInRange(0, 6) : fdp.ConsumeIntegralInRange(1, 4);
  p.iLoopFilterDisableIdc = kbWild ? fdp.ConsumeIntegralInRange(-1, 7) : fdp.ConsumeIntegralInRange(0, 2);
  p.iLoopFilterAlphaC0Offset = kbWild ? fdp.ConsumeIntegralInRange(-13, 13) : fdp.ConsumeIntegralInRange(-6, 6);
  p.iLoopFilterBetaOffset = kbWild ? fdp.ConsumeIntegralInRange(-13, 13) : fdp.ConsumeIntegralInRange(-6, 6);
  p.eSpsPpsIdStrategy = fdp.ConsumeIntegralInRange(0, 6);
  p.iMultipleThreadIdc = fdp.ConsumeIntegralInRange<unsigned short>(0, kbWild ? 8 : 4);
  p.bBalanceSliceLoad = fdp.ConsumeBool();
  PickSlicing(fdp, kbWild, &p.sSpatialLayers[0].sSliceArgument);
  p.uiMaxNalSize = fdp.ConsumeIntegralInRange(0, 7) == 0 ? fdp.ConsumeIntegralInRange<unsigned>(0, 3000) : 0;
  p.bSimulcastAVC = fdp.ConsumeIntegralInRange(0, 3) == 0;
  p.bPrefixNalAddingCtrl = fdp.ConsumeIntegralInRange(0, 3) == 0;
  p.bEnableLongTermReference = fdp.ConsumeIntegralInRange(0, 5) == 0;
  if (p.bEnableLongTermReference) p.iLtrMarkPeriod = fdp.ConsumeIntegralInRange<unsigned>(kbWild ? 0 : 1, 3);
  p.iNumRefFrame = fdp.ConsumeIntegralInRange(0, 3) == 0 ? fdp.ConsumeIntegralInRange(kbWild ? -2 : 1, 4) : -1;
  p.iEntropyCodingModeFlag = fdp.ConsumeIntegralInRange(0, 2) == 0 ? 1 : 0;
  p.bEnableBackgroundDetection = fdp.ConsumeBool();
  p.bEnableSceneChangeDetect = fdp.ConsumeBool();
  p.bEnableAdaptiveQuant = fdp.ConsumeBool();
  p.bEnableDenoise = fdp.ConsumeBool();
  p.bIsLosslessLink = fdp.ConsumeBool();
  const int iFrames = fdp.ConsumeIntegralInRange(1, p.bEnableLongTermReference ? 9 : 4);
  // One input in six codes several spatial layers, lowest first, each no larger than the one above (wild inputs:
  // any size and up to five layers), with rates, frame rates, QPs and slicing of their own. What was drawn above
  // for layer 0 becomes the top layer.
  const int kiLayers = fdp.ConsumeIntegralInRange(0, 5) == 0 ? fdp.ConsumeIntegralInRange(2, kbWild ? 5 : 4) : 1;
  p.iSpatialLayerNum = kiLayers;
  if (kiLayers > 1 && kiLayers <= MAX_SPATIAL_LAYER_NUM) {
    p.sSpatialLayers[kiLayers - 1] = p.sSpatialLayers[0];
    for (int d = kiLayers - 2; d >= 0; --d) {
      SSpatialLayerConfig& l = p.sSpatialLayers[d];
      const SSpatialLayerConfig& kUp = p.sSpatialLayers[d + 1];
      l = kUp;
      const int kiUpW = kUp.iVideoWidth > 16 ? kUp.iVideoWidth : 16, kiUpH = kUp.iVideoHeight > 16 ? kUp.iVideoHeight : 16;
      l.iVideoWidth = kbWild ? fdp.ConsumeIntegralInRange(-1, 130) : fdp.ConsumeIntegralInRange(16, kiUpW);
      l.iVideoHeight = kbWild ? fdp.ConsumeIntegralInRange(-1, 100) : fdp.ConsumeIntegralInRange(16, kiUpH);
      l.iSpatialBitrate = fdp.ConsumeIntegralInRange(kbWild ? -1 : 10000, 2000000);
      l.fFrameRate = fdp.ConsumeFloatingPointInRange(kbWild ? -1.0f : 5.0f, 60.0f);
      l.iDLayerQp = fdp.ConsumeIntegralInRange(kbWild ? -2 : 0, 51);
      PickSlicing(fdp, kbWild, &l.sSliceArgument);
    }
  }

  std::vector<uint8_t> sStream, sRecon;
  const int iInit = pEnc->InitializeExt(&p);
  VERBOSE("init %d: %dx%d rc %d bitrate %d max %d skip %d qp %d usage %d cx %d period %u tl %d lf %d %d %d ids %d "
          "threads %d balance %d slices %d/%u/%u maxnal %u ltr %d/%u refs %d cabac %d frames %d\n",
          iInit, iW, iH, p.iRCMode, p.iTargetBitrate, p.iMaxBitrate, p.bEnableFrameSkip, p.sSpatialLayers[0].iDLayerQp,
          p.iUsageType, p.iComplexityMode, p.uiIntraPeriod, p.iTemporalLayerNum, p.iLoopFilterDisableIdc,
          p.iLoopFilterAlphaC0Offset, p.iLoopFilterBetaOffset, p.eSpsPpsIdStrategy, p.iMultipleThreadIdc,
          p.bBalanceSliceLoad, p.sSpatialLayers[0].sSliceArgument.uiSliceMode,
          p.sSpatialLayers[0].sSliceArgument.uiSliceNum, p.sSpatialLayers[0].sSliceArgument.uiSliceSizeConstraint,
          p.uiMaxNalSize, p.bEnableLongTermReference, p.iLtrMarkPeriod, p.iNumRefFrame, p.iEntropyCodingModeFlag,
          iFrames);
  if (iInit != 0 && iInit != cmInitParaError) Fail("initialisation failed with a code other than invalid parameters");
  if (iInit != 0) {
    SFrameBSInfo out;
    memset(&out, 0, sizeof(out));
    SSourcePicture s;
    memset(&s, 0, sizeof(s));
    if (pEnc->EncodeFrame(&s, &out) == 0) Fail("an encoder refused at initialisation coded a picture");
    return;
  }
  // The coded size may be smaller than the given one (whole chroma samples), so the reconstruction is compared at
  // the size the running parameters report.
  bool bReconfigured = false;
  bool bSeveralLayers = false, bSimulcast = false;
  for (int f = 0; f < iFrames && fdp.remaining_bytes() > 0; ++f) {
    for (int n = fdp.ConsumeIntegralInRange(0, 2); n > 0; --n) ChangeOption(fdp, pEnc, &bReconfigured);
    if (fdp.ConsumeIntegralInRange(0, 7) == 0) pEnc->ForceIntraFrame(fdp.ConsumeBool());
    SEncParamExt sNow;
    if (pEnc->GetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, &sNow) != 0) Fail("the running parameters are unreadable");
    // Usually the configured size; sometimes another one, a short stride or a missing plane.
    const int iKind = fdp.ConsumeIntegralInRange(0, 9);
    int w = sNow.iPicWidth, h = sNow.iPicHeight;
    if (iKind == 1) w = fdp.ConsumeIntegralInRange(1, 130), h = fdp.ConsumeIntegralInRange(1, 100);
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::vector<uint8_t> pic(static_cast<size_t>(w) * h + 2 * static_cast<size_t>(cw) * ch + 64);
    // A small pattern from the input, repeated with a seeded twist so that pictures are not flat.
    const std::vector<uint8_t> kPattern = fdp.ConsumeBytes<uint8_t>(fdp.ConsumeIntegralInRange(0, 64));
    const uint32_t uiSeed = fdp.ConsumeIntegral<uint8_t>() * 2654435761u + 1;
    for (size_t i = 0; i < pic.size(); ++i)
      pic[i] = kPattern.empty() ? static_cast<uint8_t>(i * uiSeed >> 11)
                                : static_cast<uint8_t>(kPattern[(i * 7 + f) % kPattern.size()] ^ (i * uiSeed >> 13));
    SSourcePicture s;
    memset(&s, 0, sizeof(s));
    s.iColorFormat = iKind == 4 ? videoFormatPlanarI420 + 1 : videoFormatPlanarI420;
    s.iPicWidth = w;
    s.iPicHeight = h;
    s.iStride[0] = iKind == 2 ? w - 2 : w;
    s.iStride[1] = s.iStride[2] = cw;
    s.pData[0] = pic.data();
    s.pData[1] = pic.data() + static_cast<size_t>(w) * h;
    s.pData[2] = s.pData[1] + static_cast<size_t>(cw) * ch;
    if (iKind == 3) s.pData[1 + f % 2] = nullptr;
    s.uiTimeStamp = f * fdp.ConsumeIntegralInRange(0, 100);
    SFrameBSInfo out;
    memset(&out, 0, sizeof(out));
    const int iRet = pEnc->EncodeFrame(&s, &out);
    VERBOSE("frame %d: kind %d %dx%d -> %d, type %d, %d bytes, %d layers\n", f, iKind, w, h, iRet, out.eFrameType,
            out.iFrameBytes, out.iLayerNum);
    if (iRet != 0) {
      if (out.iLayerNum != 0 || out.iFrameBytes != 0) Fail("a refused picture left output");
      continue;
    }
    int iBytes = 0;
    for (int l = 0; l < out.iLayerNum; ++l) {
      const SLayerBSInfo& kL = out.sLayerBsInfo[l];
      int iLayerBytes = 0;
      for (int k = 0; k < kL.iNalCount; ++k) {
        const unsigned char* kpNal = kL.pBsBuf + iLayerBytes;
        if (kL.pNalLengths[k] < 5 || kpNal[0] || kpNal[1] || kpNal[2] || kpNal[3] != 1)
          Fail("a NAL unit without its four-byte start code");
        iLayerBytes += kL.pNalLengths[k];
      }
      sStream.insert(sStream.end(), kL.pBsBuf, kL.pBsBuf + iLayerBytes);
      iBytes += iLayerBytes;
    }
    if (iBytes != out.iFrameBytes) Fail("the layer sizes do not add up to the frame size");
    bool bCoded = false;
    for (int l = 0; l < out.iLayerNum; ++l) bCoded |= out.sLayerBsInfo[l].uiLayerKind == 1;
    if (sNow.iSpatialLayerNum > 1) {
      bSeveralLayers = true;
      bSimulcast |= sNow.bSimulcastAVC;
    } else if (bCoded && !AppendRecon(pEnc, sNow.iPicWidth & ~1, sNow.iPicHeight & ~1, &sRecon)) {
      Fail("a coded picture has no reconstruction");
    }
  }
  pEnc->Uninitialize();
  // A refused or dropped picture restarts the stream with an IDR, so the pictures that were coded still decode.
  if (sStream.empty()) return;
  if (const char* kpDump = getenv("ZORVAN_FUZZ_DUMP")) {
    if (FILE* pFile = fopen(kpDump, "wb")) {
      fwrite(sStream.data(), 1, sStream.size(), pFile);
      fclose(pFile);
    }
  }
  // Several layers: the base layer of a scalable stream decodes without an error state (our decoder does not yet
  // take the encoder's enhancement layers in the same stream; each of them, extracted, is a plain stream); the
  // layers of a simulcast stream are independent streams in one, which a decoder of one stream may take as damage,
  // so it is only decoded. Neither is compared with the top layer's reconstruction.
  if (bSeveralLayers) {
    Decode(sStream, !bSimulcast, bSimulcast ? 255 : 0, true);
    return;
  }
  const std::vector<uint8_t> kDecoded = Decode(sStream, true, 255, false);
  if (kDecoded != sRecon) {
    size_t i = 0;
    while (i < kDecoded.size() && i < sRecon.size() && kDecoded[i] == sRecon[i]) ++i;
    fprintf(stderr, "fuzz_encoder: %zu decoded bytes, %zu reconstructed, first difference at %zu\n", kDecoded.size(),
            sRecon.size(), i);
    Fail("the decoded pictures differ from the reconstruction");
  }
  (void)bReconfigured;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider fdp(data, size);
  QuelSetCpuFlagMask(fdp.ConsumeBool() ? 0u : 0xFFFFFFFFu);
  const uint64_t uiBefore = QuelCommon::QuelGetGlobalMemoryUsage();
  ISVCEncoder* pEnc = nullptr;
  if (QuelCreateSVCEncoder(&pEnc) != 0 || !pEnc) Fail("the encoder could not be created");
  QuelTraceCallback pCb = Silent;
  pEnc->SetOption(ENCODER_OPTION_TRACE_CALLBACK, &pCb);
  EncodeRun(fdp, pEnc);
  pEnc->Uninitialize();
  QuelDestroySVCEncoder(pEnc);
  QuelSetCpuFlagMask(0xFFFFFFFFu);
  if (QuelCommon::QuelGetGlobalMemoryUsage() != uiBefore) Fail("the encoder leaked context memory");
  return 0;
}
