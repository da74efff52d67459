// Zorvan. Licensed under the BSD 2-Clause licence.
// intra_oracle_util.h: decode a stream with the public decoder and compare it frame by frame with ffmpeg
#ifndef ZORVAN_TESTS_DECODER_ORACLE_INTRA_ORACLE_UTIL_H
#define ZORVAN_TESTS_DECODER_ORACLE_INTRA_ORACLE_UTIL_H

#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "zorvan/zorvan_decoder.h"

namespace QuelTest {

/// One decoded picture in planar I420 (cropped size).
struct DecodedFrame {
  int iWidth = 0;
  int iHeight = 0;
  std::vector<uint8_t> sData;
};

inline void AppendFrame(unsigned char* pDst[3], const SBufferInfo& kInfo, std::vector<DecodedFrame>* pFrames) {
  DecodedFrame f;
  f.iWidth = kInfo.sPlaneLayout.iWidth;
  f.iHeight = kInfo.sPlaneLayout.iHeight;
  const int cw = (f.iWidth + 1) / 2, ch = (f.iHeight + 1) / 2;
  for (int p = 0; p < 3; p++) {
    const int w = p ? cw : f.iWidth, h = p ? ch : f.iHeight, s = kInfo.sPlaneLayout.iStride[p ? 1 : 0];
    const unsigned char* kpSrc = pDst[p] ? pDst[p] : kInfo.pPlanes[p];
    for (int y = 0; y < h; y++) f.sData.insert(f.sData.end(), kpSrc + static_cast<size_t>(y) * s, kpSrc + static_cast<size_t>(y) * s + w);
  }
  pFrames->push_back(std::move(f));
}

/// Decodes an Annex B file NAL unit by NAL unit with DecodeFrame2, then drains the decoder.
/// Returns false when the decoder could not be made; *pErrors collects the OR of the states.
/// iThreads > 0 decodes with that many worker threads (frame threading).
inline bool DecodeWithZorvan(const std::string& kPath, std::vector<DecodedFrame>* pFrames, int* pErrors,
                             int iErrorCon = 0, int iThreads = 0) {
  std::vector<uint8_t> sStream;
  if (!ReadFile(kPath, &sStream)) return false;
  ISVCDecoder* pDec = nullptr;
  if (QuelCreateDecoder(&pDec) != 0 || !pDec) return false;
  if (iThreads > 0) pDec->SetOption(DECODER_OPTION_THREAD_COUNT, &iThreads);
  SDecodingParam sParam;
  memset(&sParam, 0, sizeof(sParam));
  sParam.uiTargetDqLimit = 255;
  sParam.eErrorConMethod = iErrorCon;
  if (pDec->Initialize(&sParam) != 0) {
    QuelDestroyDecoder(pDec);
    return false;
  }
  int iLogLevel = 0;
  pDec->SetOption(DECODER_OPTION_LOG_LEVEL, &iLogLevel);
  *pErrors = 0;
  std::vector<size_t> sStarts;
  for (size_t i = 0; i + 3 <= sStream.size(); i++)
    if (sStream[i] == 0 && sStream[i + 1] == 0 && sStream[i + 2] == 1) sStarts.push_back(i);
  if (sStarts.empty()) sStarts.push_back(0);
  sStarts.push_back(sStream.size());
  for (size_t k = 0; k + 1 < sStarts.size(); k++) {
    unsigned char* pDst[3] = {nullptr, nullptr, nullptr};
    SBufferInfo sInfo;
    memset(&sInfo, 0, sizeof(sInfo));
    *pErrors |= pDec->DecodeFrame2(sStream.data() + sStarts[k], static_cast<int>(sStarts[k + 1] - sStarts[k]), pDst,
                                   &sInfo);
    if (sInfo.iFrameReady) AppendFrame(pDst, sInfo, pFrames);
  }
  for (int iRound = 0; iRound < 64; iRound++) {
    unsigned char* pDst[3] = {nullptr, nullptr, nullptr};
    SBufferInfo sInfo;
    memset(&sInfo, 0, sizeof(sInfo));
    if (iRound == 0)
      *pErrors |= pDec->DecodeFrame2(nullptr, 0, pDst, &sInfo);
    else
      *pErrors |= pDec->FlushFrame(pDst, &sInfo);
    if (sInfo.iFrameReady)
      AppendFrame(pDst, sInfo, pFrames);
    else if (iRound > 0)
      break;
  }
  pDec->Uninitialize();
  QuelDestroyDecoder(pDec);
  return true;
}

/// Compares the decoder's frames with ffmpeg's raw output of the same stream; the message lists
/// per-frame MD5s of both sides.
inline ::testing::AssertionResult MatchesFfmpeg(const std::string& kStream, int iWidth, int iHeight) {
  std::vector<uint8_t> sRef;
  if (!FfmpegDecodeRaw(kStream, &sRef)) return ::testing::AssertionFailure() << "ffmpeg could not decode " << kStream;
  std::vector<DecodedFrame> sFrames;
  int iErrors = 0;
  if (!DecodeWithZorvan(kStream, &sFrames, &iErrors)) return ::testing::AssertionFailure() << "no decoder";
  const size_t kFrameBytes = static_cast<size_t>(iWidth) * iHeight + 2 * static_cast<size_t>((iWidth + 1) / 2) * ((iHeight + 1) / 2);
  const size_t kRefFrames = kFrameBytes ? sRef.size() / kFrameBytes : 0;
  bool bOk = kRefFrames == sFrames.size() && kRefFrames > 0;
  std::ostringstream sMsg;
  sMsg << "frames: ours " << sFrames.size() << ", ffmpeg " << kRefFrames << ", decoder state bits 0x" << std::hex
       << iErrors << std::dec << "\n";
  for (size_t i = 0; i < std::max(kRefFrames, sFrames.size()); i++) {
    std::string sOurs = "-", sTheirs = "-";
    if (i < sFrames.size()) {
      sOurs = Md5Hex(sFrames[i].sData.data(), sFrames[i].sData.size());
      if (sFrames[i].iWidth != iWidth || sFrames[i].iHeight != iHeight) {
        bOk = false;
        sOurs += " (" + std::to_string(sFrames[i].iWidth) + "x" + std::to_string(sFrames[i].iHeight) + ")";
      }
    }
    if (i < kRefFrames) sTheirs = Md5Hex(sRef.data() + i * kFrameBytes, kFrameBytes);
    if (sOurs != sTheirs) bOk = false;
    sMsg << "  frame " << i << ": " << sOurs << (sOurs == sTheirs ? " == " : " != ") << sTheirs << "\n";
  }
  // Frame threading: two and three workers give the very same pictures in the same order.
  for (int iThreads = 2; bOk && iThreads <= 3; iThreads++) {
    std::vector<DecodedFrame> sThreaded;
    int iThreadErrors = 0;
    if (!DecodeWithZorvan(kStream, &sThreaded, &iThreadErrors, 0, iThreads))
      return ::testing::AssertionFailure() << "no decoder with " << iThreads << " threads";
    bool bSame = sThreaded.size() == sFrames.size() && iThreadErrors == iErrors;
    for (size_t i = 0; bSame && i < sFrames.size(); i++) bSame = sThreaded[i].sData == sFrames[i].sData;
    if (!bSame) {
      bOk = false;
      sMsg << "with " << iThreads << " threads: " << sThreaded.size() << " frames, state bits 0x" << std::hex
           << iThreadErrors << std::dec << ", not the same pictures as without threads\n";
    }
  }
  if (bOk) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << kStream << "\n" << sMsg.str();
}

/// A synthetic clip encoded by x264 for an oracle case.
struct X264Case {
  const char* kpName;
  int iWidth;
  int iHeight;
  int iFrames;
  Content eContent;
  const char* kpOptions;
  const char* kpCqm;  ///< contents of a --cqmfile, or null
};

inline void PrintTo(const X264Case& c, std::ostream* os) { *os << c.kpName; }

/// Encodes the case into dir and returns the stream path ("" on failure).
inline std::string EncodeCase(const X264Case& c, const TempDir& kDir) {
  const std::string kY4m = kDir.File("in.y4m"), kOut = kDir.File("out.264");
  if (!WriteSyntheticY4m(kY4m, c.iWidth, c.iHeight, c.iFrames, c.eContent, 7)) return "";
  std::string sOpts = std::string("--threads 1 ") + c.kpOptions;
  if (c.kpCqm) {
    const std::string kCqm = kDir.File("matrix.cfg");
    if (!WriteFile(kCqm, c.kpCqm, strlen(c.kpCqm))) return "";
    sOpts += " --cqmfile " + ShellQuote(kCqm);
  }
  if (!X264Encode(kY4m, kOut, sOpts)) return "";
  return kOut;
}

}  // namespace QuelTest

#endif
