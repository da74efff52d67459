// Zorvan. Licensed under the BSD 2-Clause licence.
// threads_conformance_whole_test.cpp: every in-scope conformance stream, whole, decodes with 1, 2 and 3
// threads to exactly the pictures of the decoder without threads (the default suite cuts the streams
// short in sanitizer builds)
#include <string.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/test_support.h"
#include "zorvan/zorvan_decoder.h"

using namespace QuelTest;

namespace {

// The MD5 of every picture handed out (cropped I420), in output order.
std::vector<std::string> DecodeAll(const std::vector<uint8_t>& kData, int iThreads) {
  std::vector<std::string> sMd5;
  ISVCDecoder* pDec = nullptr;
  if (QuelCreateDecoder(&pDec) != 0 || pDec == nullptr) return sMd5;
  int iLevel = 0;
  pDec->SetOption(DECODER_OPTION_LOG_LEVEL, &iLevel);
  pDec->SetOption(DECODER_OPTION_THREAD_COUNT, &iThreads);
  SDecodingParam sParam = {};
  sParam.uiTargetDqLimit = 255;
  EXPECT_EQ(pDec->Initialize(&sParam), 0);
  auto fnTake = [&](const SBufferInfo& kInfo) {
    if (kInfo.iFrameReady != 1) return;
    const int w = kInfo.sPlaneLayout.iWidth, h = kInfo.sPlaneLayout.iHeight;
    std::vector<uint8_t> sPic;
    for (int p = 0; p < 3; p++) {
      const int pw = p ? (w + 1) / 2 : w, ph = p ? (h + 1) / 2 : h, s = kInfo.sPlaneLayout.iStride[p ? 1 : 0];
      if (kInfo.pPlanes[p] == nullptr) continue;
      for (int y = 0; y < ph; y++)
        sPic.insert(sPic.end(), kInfo.pPlanes[p] + static_cast<size_t>(y) * s,
                    kInfo.pPlanes[p] + static_cast<size_t>(y) * s + pw);
    }
    sMd5.push_back(Md5Hex(sPic.data(), sPic.size()) + " " + std::to_string(w) + "x" + std::to_string(h));
  };
  std::vector<size_t> vStarts;
  for (size_t i = 0; i + 2 < kData.size(); i++) {
    if (kData[i] == 0 && kData[i + 1] == 0 && kData[i + 2] == 1) {
      vStarts.push_back(i > 0 && kData[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  }
  for (size_t k = 0; k < vStarts.size(); ++k) {
    const size_t kEnd = k + 1 < vStarts.size() ? vStarts[k + 1] : kData.size();
    unsigned char* pDst[3] = {};
    SBufferInfo sInfo = {};
    pDec->DecodeFrameNoDelay(kData.data() + vStarts[k], static_cast<int>(kEnd - vStarts[k]), pDst, &sInfo);
    fnTake(sInfo);
  }
  unsigned char* pDst[3] = {};
  SBufferInfo sInfo = {};
  pDec->DecodeFrame2(nullptr, 0, pDst, &sInfo);
  fnTake(sInfo);
  int iEnd = 1;
  pDec->SetOption(DECODER_OPTION_STREAM_END, &iEnd);
  for (int iGuard = 0; iGuard < 64; ++iGuard) {
    int iBuffered = 0;
    if (pDec->GetOption(DECODER_OPTION_BUFFERED_FRAMES, &iBuffered) != 0 || iBuffered <= 0) break;
    SBufferInfo sFlush = {};
    pDec->FlushFrame(pDst, &sFlush);
    if (sFlush.iFrameReady != 1) break;
    fnTake(sFlush);
  }
  QuelDestroyDecoder(pDec);
  return sMd5;
}

TEST(ThreadsConformanceWhole, EveryInScopeStreamDecodesAsWithoutThreads) {
  ZORVAN_REQUIRE_SHARED();
  std::ifstream sIn(SharedDir() + "/conformance/MANIFEST.tsv");
  std::string sLine;
  int iRun = 0;
  for (bool bHeader = true; std::getline(sIn, sLine); bHeader = false) {
    if (bHeader) continue;
    std::vector<std::string> sCols;
    std::stringstream sSplit(sLine);
    for (std::string sCol; std::getline(sSplit, sCol, '\t');) sCols.push_back(sCol);
    if (sCols.size() < 12 || sCols[11] != "yes") continue;
    std::vector<uint8_t> sData;
    ASSERT_TRUE(ReadFile(SharedDir() + "/conformance/" + sCols[1], &sData)) << sCols[1];
    const std::vector<std::string> kNone = DecodeAll(sData, 0);
    for (int iThreads = 1; iThreads <= 3; ++iThreads)
      EXPECT_TRUE(DecodeAll(sData, iThreads) == kNone) << sCols[1] << " with " << iThreads << " threads";
    ++iRun;
  }
  EXPECT_GT(iRun, 0);
}

}  // namespace
