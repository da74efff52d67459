// Zorvan. Licensed under the BSD 2-Clause licence.
// rate_window.h: bit-rate mode with a maximum bit rate over a camera-like clip made by ffmpeg: the bytes of every
// input picture (0 for a skipped one) and the largest rate over any window of one second of input pictures
#ifndef ZORVAN_TESTS_ENCODER_ORACLE_RATE_WINDOW_H
#define ZORVAN_TESTS_ENCODER_ORACLE_RATE_WINDOW_H

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/encoder/oracle/intra_roundtrip.h"
#include "tests/support/test_support.h"
#include "zorvan/zorvan_encoder.h"

namespace QuelTest {

struct RateWindowRun {
  std::vector<size_t> vBytes;  ///< per input picture; 0 when the encoder skipped it
  std::vector<uint8_t> vStream;
  int iSkipped = 0;
};

/// Encodes iFrames pictures of ffmpeg's lavfi source kSource (e.g. "mandelbrot") at iW x iH, 30 pictures a second,
/// in bit-rate mode at iKbps with the maximum iMaxKbps and frame skipping on.
inline bool EncodeRateWindowClip(const std::string& kSource, int iW, int iH, int iFrames, int iKbps, int iMaxKbps,
                                 RateWindowRun* pRun) {
  TempDir dir;
  const std::string kRaw = dir.File("in.yuv");
  if (RunCommand("ffmpeg -nostdin -v error -f lavfi -i " + kSource + "=size=" + std::to_string(iW) + "x" +
                 std::to_string(iH) + ":rate=30 -frames:v " + std::to_string(iFrames) +
                 " -pix_fmt yuv420p -f rawvideo -y " + ShellQuote(kRaw)) != 0)
    return false;
  std::vector<uint8_t> raw;
  const size_t kFrame = I420Size(iW, iH);
  if (!ReadFile(kRaw, &raw) || raw.size() != kFrame * iFrames) return false;
  ISVCEncoder* pEnc = nullptr;
  if (QuelCreateSVCEncoder(&pEnc) != 0) return false;
  int iLevel = LOG_LEVEL_QUIET;
  pEnc->SetOption(ENCODER_OPTION_LOG_LEVEL, &iLevel);
  TagEncParamExt p;
  pEnc->GetDefaultParams(&p);
  p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = iW;
  p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = iH;
  p.fMaxFrameRate = p.sSpatialLayers[0].fFrameRate = 30.0f;
  p.iRCMode = RC_BITRATE_MODE;
  p.iTargetBitrate = p.sSpatialLayers[0].iSpatialBitrate = iKbps * 1000;
  p.iMaxBitrate = p.sSpatialLayers[0].iMaxSpatialBitrate = iMaxKbps * 1000;
  p.bEnableFrameSkip = true;
  p.uiIntraPeriod = 0;
  bool bOk = pEnc->InitializeExt(&p) == 0;
  for (int f = 0; bOk && f < iFrames; ++f) {
    SSourcePicture s;
    memset(&s, 0, sizeof(s));
    s.iColorFormat = videoFormatPlanarI420;
    s.iPicWidth = iW;
    s.iPicHeight = iH;
    s.iStride[0] = iW;
    s.iStride[1] = s.iStride[2] = iW / 2;
    s.pData[0] = raw.data() + kFrame * f;
    s.pData[1] = s.pData[0] + iW * iH;
    s.pData[2] = s.pData[1] + iW * iH / 4;
    s.uiTimeStamp = static_cast<long long>(f) * 1000 / 30;
    SFrameBSInfo out;
    memset(&out, 0, sizeof(out));
    bOk = pEnc->EncodeFrame(&s, &out) == 0;
    size_t iBytes = 0;
    for (int l = 0; l < out.iLayerNum; ++l) {
      size_t iLayerBytes = 0;
      for (int n = 0; n < out.sLayerBsInfo[l].iNalCount; ++n) iLayerBytes += out.sLayerBsInfo[l].pNalLengths[n];
      pRun->vStream.insert(pRun->vStream.end(), out.sLayerBsInfo[l].pBsBuf, out.sLayerBsInfo[l].pBsBuf + iLayerBytes);
      iBytes += iLayerBytes;
    }
    if (out.eFrameType == videoFrameTypeSkipped) ++pRun->iSkipped;
    pRun->vBytes.push_back(iBytes);
  }
  pEnc->Uninitialize();
  QuelDestroySVCEncoder(pEnc);
  return bOk;
}

/// The largest rate, kbit/s, over any iWindow consecutive input pictures at 30 pictures a second.
inline double LargestWindowKbps(const std::vector<size_t>& kBytes, int iWindow) {
  double dMax = 0;
  size_t iSum = 0;
  for (size_t i = 0; i < kBytes.size(); ++i) {
    iSum += kBytes[i];
    if (i >= static_cast<size_t>(iWindow)) iSum -= kBytes[i - iWindow];
    if (i + 1 >= static_cast<size_t>(iWindow)) {
      const double kd = iSum * 8.0 * 30 / iWindow / 1000.0;
      if (kd > dMax) dMax = kd;
    }
  }
  return dMax;
}

}  // namespace QuelTest

#endif
