// Zorvan. Licensed under the BSD 2-Clause licence.
// threads_harness.h: decoding a stream the way a host does (one NAL unit per call, the end of the
// stream, the flush) with a thread count and concealment method, each call under a watchdog; the
// pictures handed out as MD5s
#ifndef ZORVAN_TESTS_DECODER_THREADS_HARNESS_H
#define ZORVAN_TESTS_DECODER_THREADS_HARNESS_H

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/test_support.h"
#include "zorvan/zorvan_decoder.h"

namespace QuelTest {

// Ends the test program with a message when the guarded scope does not finish in time: a decoding
// call that hangs becomes a failure instead of a stuck suite.
class Watchdog {
 public:
  Watchdog(int iMs, std::string sWhat) : m_sWhat(std::move(sWhat)) {
    m_sThread = std::thread([this, iMs] {
      std::unique_lock<std::mutex> sLock(m_sMutex);
      if (!m_sCond.wait_for(sLock, std::chrono::milliseconds(iMs), [this] { return m_bDone; })) {
        fprintf(stderr, "watchdog: %s did not return within %d ms\n", m_sWhat.c_str(), iMs);
        fflush(stderr);
        std::abort();
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> sLock(m_sMutex);
      m_bDone = true;
    }
    m_sCond.notify_all();
    m_sThread.join();
  }

 private:
  std::string m_sWhat;
  std::mutex m_sMutex;
  std::condition_variable m_sCond;
  bool m_bDone = false;
  std::thread m_sThread;
};

#ifdef ZORVAN_SANITIZED
inline const int kCallLimitMs = 60000;
#else
inline const int kCallLimitMs = 10000;
#endif

// Byte ranges of the NAL units, each from its start code.
inline std::vector<std::pair<size_t, size_t>> NalUnits(const std::vector<uint8_t>& kData) {
  std::vector<size_t> vStarts;
  for (size_t i = 0; i + 2 < kData.size(); i++) {
    if (kData[i] == 0 && kData[i + 1] == 0 && kData[i + 2] == 1) {
      vStarts.push_back(i > 0 && kData[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  }
  std::vector<std::pair<size_t, size_t>> vOut;
  if (vStarts.empty() && !kData.empty()) vOut.push_back({0, kData.size()});
  for (size_t k = 0; k < vStarts.size(); k++) {
    const size_t e = k + 1 < vStarts.size() ? vStarts[k + 1] : kData.size();
    vOut.push_back({vStarts[k], e - vStarts[k]});
  }
  return vOut;
}

// What a decoder handed out: one MD5 per picture (cropped I420), in output order, and the OR of the
// decoding-call results.
struct Output {
  std::vector<std::string> sFrameMd5;
  std::vector<uint8_t> sAll;  // every picture, for the whole-output MD5
  int iStates = 0;
};

inline void Take(const SBufferInfo& kInfo, unsigned char** ppDst, Output* pOut) {
  if (kInfo.iFrameReady != 1) return;
  const int w = kInfo.sPlaneLayout.iWidth, h = kInfo.sPlaneLayout.iHeight;
  std::vector<uint8_t> sPic;
  for (int p = 0; p < 3; p++) {
    const int pw = p ? (w + 1) / 2 : w, ph = p ? (h + 1) / 2 : h, s = kInfo.sPlaneLayout.iStride[p ? 1 : 0];
    const unsigned char* kpSrc = ppDst[p] ? ppDst[p] : kInfo.pPlanes[p];
    if (kpSrc == nullptr) continue;
    for (int y = 0; y < ph; y++) sPic.insert(sPic.end(), kpSrc + static_cast<size_t>(y) * s, kpSrc + static_cast<size_t>(y) * s + pw);
  }
  pOut->sFrameMd5.push_back(Md5Hex(sPic.data(), sPic.size()) + " " + std::to_string(w) + "x" + std::to_string(h));
  pOut->sAll.insert(pOut->sAll.end(), sPic.begin(), sPic.end());
}

// A silent decoder with the thread count and concealment method, initialised; null on failure.
inline ISVCDecoder* MakeDecoder(int iThreads, int iErrorCon) {
  ISVCDecoder* pDec = nullptr;
  if (QuelCreateDecoder(&pDec) != 0 || pDec == nullptr) return nullptr;
  int iLevel = 0;
  pDec->SetOption(DECODER_OPTION_LOG_LEVEL, &iLevel);
  pDec->SetOption(DECODER_OPTION_THREAD_COUNT, &iThreads);
  SDecodingParam sParam;
  memset(&sParam, 0, sizeof(sParam));
  sParam.uiTargetDqLimit = 255;
  sParam.eErrorConMethod = iErrorCon;
  if (pDec->Initialize(&sParam) != 0) {
    QuelDestroyDecoder(pDec);
    return nullptr;
  }
  return pDec;
}

// Decodes the way a host does: DecodeFrameNoDelay per NAL unit, the end of the stream, then FlushFrame
// while option 18 reports pictures. Every call runs under a watchdog.
inline bool DecodeStream(const std::vector<uint8_t>& kData, int iThreads, int iErrorCon, Output* pOut,
                  const std::string& kName) {
  ISVCDecoder* pDec = MakeDecoder(iThreads, iErrorCon);
  if (pDec == nullptr) return false;
  const std::string kWhat = kName + " with " + std::to_string(iThreads) + " threads";
  for (const auto& kUnit : NalUnits(kData)) {
    unsigned char* pDst[3] = {nullptr, nullptr, nullptr};
    SBufferInfo sInfo;
    memset(&sInfo, 0, sizeof(sInfo));
    Watchdog sGuard(kCallLimitMs, "DecodeFrameNoDelay of " + kWhat);
    pOut->iStates |= pDec->DecodeFrameNoDelay(kData.data() + kUnit.first, static_cast<int>(kUnit.second), pDst, &sInfo);
    Take(sInfo, pDst, pOut);
  }
  {
    Watchdog sGuard(kCallLimitMs, "the end of stream of " + kWhat);
    unsigned char* pDst[3] = {nullptr, nullptr, nullptr};
    SBufferInfo sInfo;
    memset(&sInfo, 0, sizeof(sInfo));
    pOut->iStates |= pDec->DecodeFrame2(nullptr, 0, pDst, &sInfo);
    Take(sInfo, pDst, pOut);
    int iEnd = 1;
    pDec->SetOption(DECODER_OPTION_STREAM_END, &iEnd);
  }
  for (int iGuard = 0; iGuard < 64; ++iGuard) {
    Watchdog sGuard(kCallLimitMs, "FlushFrame of " + kWhat);
    int iBuffered = 0;
    if (pDec->GetOption(DECODER_OPTION_BUFFERED_FRAMES, &iBuffered) != 0 || iBuffered <= 0) break;
    unsigned char* pDst[3] = {nullptr, nullptr, nullptr};
    SBufferInfo sInfo;
    memset(&sInfo, 0, sizeof(sInfo));
    pOut->iStates |= pDec->FlushFrame(pDst, &sInfo);
    if (sInfo.iFrameReady != 1) break;
    Take(sInfo, pDst, pOut);
  }
  {
    Watchdog sGuard(kCallLimitMs, "Uninitialize of " + kWhat);
    pDec->Uninitialize();
    QuelDestroyDecoder(pDec);
  }
  return true;
}

}  // namespace QuelTest

#endif
