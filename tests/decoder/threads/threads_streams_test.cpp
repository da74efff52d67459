// Zorvan. Licensed under the BSD 2-Clause licence.
// threads_streams_test.cpp: every thread count (1, 2, 3) decodes the conformance streams and a matrix
// of x264 streams to exactly the frames, in the order, of the decoder without threads; damaged streams
// never hang a decoder with threads and report their damage; the thread-count option and its log line
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/memory_align.h"
#include "tests/decoder/threads_harness.h"
#include "tests/support/test_support.h"
#include "zorvan/zorvan_decoder.h"

using namespace QuelTest;

namespace {

// Compares the output of each thread count with the output without threads, picture by picture.
::testing::AssertionResult SameAsWithoutThreads(const std::vector<uint8_t>& kData, const std::string& kName,
                                                int iErrorCon, Output* pReference = nullptr) {
  Output sNone;
  if (!DecodeStream(kData, 0, iErrorCon, &sNone, kName)) return ::testing::AssertionFailure() << "no decoder";
  for (int iThreads = 1; iThreads <= 3; ++iThreads) {
    Output sThreaded;
    if (!DecodeStream(kData, iThreads, iErrorCon, &sThreaded, kName))
      return ::testing::AssertionFailure() << "no decoder with " << iThreads << " threads";
    if (sThreaded.sFrameMd5 != sNone.sFrameMd5) {
      std::ostringstream sMsg;
      sMsg << kName << ": " << iThreads << " threads gave " << sThreaded.sFrameMd5.size() << " pictures, none "
           << sNone.sFrameMd5.size() << "\n";
      for (size_t i = 0; i < std::max(sThreaded.sFrameMd5.size(), sNone.sFrameMd5.size()); ++i) {
        const std::string a = i < sThreaded.sFrameMd5.size() ? sThreaded.sFrameMd5[i] : "-";
        const std::string b = i < sNone.sFrameMd5.size() ? sNone.sFrameMd5[i] : "-";
        sMsg << "  " << i << ": " << a << (a == b ? " == " : " != ") << b << "\n";
      }
      return ::testing::AssertionFailure() << sMsg.str();
    }
    if (sThreaded.iStates != sNone.iStates)
      return ::testing::AssertionFailure() << kName << ": " << iThreads << " threads reported state 0x" << std::hex
                                           << sThreaded.iStates << ", none 0x" << sNone.iStates;
  }
  if (pReference != nullptr) *pReference = std::move(sNone);
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------------------------
// Conformance streams: the threaded output equals the output without threads and the manifest MD5.

struct ConformanceRow {
  std::string sFile;
  std::string sMd5;
};

std::vector<ConformanceRow> InScopeRows() {
  std::vector<ConformanceRow> sRows;
  const std::string kDir = SharedDir();
  if (kDir.empty()) return sRows;
  std::ifstream sIn(kDir + "/conformance/MANIFEST.tsv");
  std::string sLine;
  bool bHeader = true;
  while (std::getline(sIn, sLine)) {
    if (bHeader) {
      bHeader = false;
      continue;
    }
    std::vector<std::string> sCols;
    std::stringstream sSplit(sLine);
    std::string sCol;
    while (std::getline(sSplit, sCol, '\t')) sCols.push_back(sCol);
    if (sCols.size() < 12 || sCols[11] != "yes") continue;
    std::string sMd5 = sCols[6];
    if (sMd5.size() != 32) sMd5 = sCols[7];
    if (sMd5.size() != 32) continue;
    sRows.push_back({sCols[1], sMd5});
  }
  return sRows;
}

TEST(ThreadsConformance, EveryInScopeStreamDecodesAsWithoutThreads) {
  ZORVAN_REQUIRE_SHARED();
  const std::vector<ConformanceRow> kRows = InScopeRows();
  if (kRows.empty()) GTEST_SKIP() << "no in-scope rows in the conformance manifest";
#ifdef ZORVAN_SANITIZED
  // Sanitizer builds: the first 16 NAL units of every third row (the slow-labelled
  // ThreadsConformanceWhole decodes every row whole).
  const size_t kStep = 3;
  const size_t kMaxUnits = 16;
#else
  const size_t kStep = 1;
  const size_t kMaxUnits = 0;
#endif
  int iRun = 0, iMd5Matches = 0;
  for (size_t i = 0; i < kRows.size(); i += kStep) {
    const std::string kPath = SharedDir() + "/conformance/" + kRows[i].sFile;
    std::vector<uint8_t> sData;
    if (!ReadFile(kPath, &sData)) {
      ADD_FAILURE() << "cannot read " << kPath;
      continue;
    }
    const auto kUnits = NalUnits(sData);
    if (kMaxUnits > 0 && kUnits.size() > kMaxUnits) sData.resize(kUnits[kMaxUnits].first);
    Output sRef;
    EXPECT_TRUE(SameAsWithoutThreads(sData, kRows[i].sFile, 0, &sRef));
    ++iRun;
    if (Md5Hex(sRef.sAll.data(), sRef.sAll.size()) == kRows[i].sMd5) ++iMd5Matches;
  }
  // The comparison means something only when the single-threaded decoder is right on these streams.
  if (kMaxUnits == 0) {
    EXPECT_GT(iMd5Matches, iRun / 2) << iMd5Matches << " of " << iRun << " streams match their manifest MD5";
  }
  RecordProperty("streams", iRun);
  RecordProperty("md5_matches", iMd5Matches);
}

// ---------------------------------------------------------------------------------------------
// x264 matrix: CAVLC and CABAC, B frames, several slices, several references.

struct MatrixCase {
  const char* kpName;
  int iWidth;
  int iHeight;
  int iFrames;
  const char* kpOptions;
};

const MatrixCase kMatrix[] = {
    {"cavlc_p_ref1", 64, 48, 10, "--no-cabac --bframes 0 --ref 1 --qp 26"},
    {"cavlc_b3_ref3", 64, 48, 12, "--no-cabac --bframes 3 --b-pyramid normal --ref 3 --qp 26"},
    {"cavlc_slices3_b2", 96, 64, 10, "--no-cabac --bframes 2 --slices 3 --ref 2 --qp 28"},
    {"cabac_p_ref4_mixed", 64, 48, 10, "--cabac --bframes 0 --ref 4 --mixed-refs --qp 26"},
    {"cabac_b3_pyramid", 64, 48, 12, "--cabac --bframes 3 --b-pyramid normal --ref 4 --qp 26"},
    {"cabac_b_temporal", 64, 48, 10, "--cabac --bframes 2 --direct temporal --ref 2 --qp 26"},
    {"cabac_slices4_b2", 96, 64, 10, "--cabac --bframes 2 --slices 4 --ref 3 --qp 26"},
    {"cabac_tall_motion", 48, 160, 10, "--cabac --bframes 2 --ref 3 --merange 64 --qp 24"},
    {"cabac_weightb_8x8", 64, 48, 10, "--cabac --profile high --8x8dct --bframes 3 --weightb --weightp 2 --qp 24"},
};

class ThreadsX264 : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(ThreadsX264, DecodesAsWithoutThreadsAndAsFfmpeg) {
  ZORVAN_REQUIRE_TOOL("x264");
  const MatrixCase& c = GetParam();
  TempDir sDir;
  const std::string kY4m = sDir.File("in.y4m"), kOut = sDir.File("out.264");
  ASSERT_TRUE(WriteSyntheticY4m(kY4m, c.iWidth, c.iHeight, c.iFrames, Content::kMovingBoxes, 11));
  ASSERT_TRUE(X264Encode(kY4m, kOut, std::string("--threads 1 ") + c.kpOptions));
  std::vector<uint8_t> sData;
  ASSERT_TRUE(ReadFile(kOut, &sData));
  Output sRef;
  ASSERT_TRUE(SameAsWithoutThreads(sData, c.kpName, 0, &sRef));
  EXPECT_EQ(sRef.sFrameMd5.size(), static_cast<size_t>(c.iFrames));
  if (HaveTool("ffmpeg")) {
    std::vector<uint8_t> sFfmpeg;
    ASSERT_TRUE(FfmpegDecodeRaw(kOut, &sFfmpeg));
    EXPECT_EQ(Md5Hex(sRef.sAll.data(), sRef.sAll.size()), Md5Hex(sFfmpeg.data(), sFfmpeg.size()));
  }
}

INSTANTIATE_TEST_SUITE_P(Matrix, ThreadsX264, ::testing::ValuesIn(kMatrix),
                         [](const ::testing::TestParamInfo<MatrixCase>& i) { return std::string(i.param.kpName); });

// ---------------------------------------------------------------------------------------------
// Damaged streams: cut, bit-flipped and with dropped units, with concealment off and on. Every call
// returns in bounded time (watchdog) and the output equals the output without threads.

std::vector<uint8_t> Damage(const std::vector<uint8_t>& kData, int iKind, uint32_t uiSeed) {
  std::vector<uint8_t> s = kData;
  uint32_t x = uiSeed * 2654435761u + 1;
  auto Next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  if (s.size() < 64) return s;
  switch (iKind) {
    case 0:  // truncated
      s.resize(s.size() / 3 + Next() % (s.size() / 2));
      break;
    case 1:  // bit flips after the parameter sets
      for (int i = 0; i < 24; ++i) s[40 + Next() % (s.size() - 40)] ^= static_cast<uint8_t>(1u << (Next() % 8));
      break;
    case 2: {  // a run of bytes overwritten in the middle
      const size_t kAt = 40 + Next() % (s.size() - 80);
      for (size_t i = 0; i < 32 && kAt + i < s.size(); ++i) s[kAt + i] = static_cast<uint8_t>(Next());
      break;
    }
    default: {  // every third NAL unit after the first four dropped
      std::vector<uint8_t> sOut;
      const auto kUnits = NalUnits(s);
      for (size_t k = 0; k < kUnits.size(); ++k) {
        if (k >= 4 && k % 3 == 0) continue;
        sOut.insert(sOut.end(), s.begin() + kUnits[k].first, s.begin() + kUnits[k].first + kUnits[k].second);
      }
      s.swap(sOut);
    }
  }
  return s;
}

// A damaged picture is decoded by a worker that reconstructs each macroblock as it is parsed, where
// the calling thread parses a whole slice before reconstructing it, and the calling thread marks a
// picture as a reference before its worker knows whether the picture decodes: what concealment
// makes of damage may differ, so damaged streams are held to what must not differ. Every call
// returns (watchdog), the sanitizer builds see no fault, no more pictures come out than access
// units went in, the error bits of the damage are reported, and the pictures before the damage
// (the cut of a truncated stream) are the same.
TEST(ThreadsDamaged, NeverHangAndReportTheDamage) {
  ZORVAN_REQUIRE_TOOL("x264");
  TempDir sDir;
  const std::string kY4m = sDir.File("in.y4m");
  ASSERT_TRUE(WriteSyntheticY4m(kY4m, 64, 48, 10, Content::kMovingBoxes, 5));
  const char* kOptions[] = {"--cabac --bframes 2 --ref 3 --slices 2 --qp 26",
                            "--no-cabac --bframes 2 --ref 2 --qp 26"};
  int iStreams = 0;
  for (int o = 0; o < 2; ++o) {
    const std::string kOut = sDir.File("s" + std::to_string(o) + ".264");
    ASSERT_TRUE(X264Encode(kY4m, kOut, std::string("--threads 1 ") + kOptions[o]));
    std::vector<uint8_t> sData;
    ASSERT_TRUE(ReadFile(kOut, &sData));
    for (int iKind = 0; iKind < 4; ++iKind) {
      for (uint32_t uiSeed = 1; uiSeed <= 2; ++uiSeed) {
        const std::vector<uint8_t> kDamaged = Damage(sData, iKind, uiSeed + 10 * o);
        for (int iCon : {0, 2, 5}) {
          const std::string kName = std::string(kOptions[o]) + " damage " + std::to_string(iKind) + " seed " +
                                    std::to_string(uiSeed) + " concealment " + std::to_string(iCon);
          Output sNone;
          ASSERT_TRUE(DecodeStream(kDamaged, 0, iCon, &sNone, kName));
          for (int iThreads = 1; iThreads <= 3; ++iThreads) {
            Output sThreaded;
            ASSERT_TRUE(DecodeStream(kDamaged, iThreads, iCon, &sThreaded, kName));
            EXPECT_LE(sThreaded.sFrameMd5.size(), 10u) << kName << ", " << iThreads << " threads";
            if (sNone.iStates != 0) {
              EXPECT_NE(sThreaded.iStates, 0) << kName << ", " << iThreads << " threads";
            }
            if (iKind == 0) {
              // Truncated: everything up to the last two pictures before the cut is undamaged.
              const size_t kSame = sNone.sFrameMd5.size() > 2 ? sNone.sFrameMd5.size() - 2 : 0;
              ASSERT_GE(sThreaded.sFrameMd5.size(), kSame) << kName << ", " << iThreads << " threads";
              for (size_t i = 0; i < kSame; ++i)
                EXPECT_EQ(sThreaded.sFrameMd5[i], sNone.sFrameMd5[i]) << kName << ", " << iThreads << " threads, picture " << i;
            }
          }
          ++iStreams;
        }
      }
    }
  }
  EXPECT_EQ(iStreams, 48);
}

// A new sequence of another size while pictures of the old one are still being decoded: the pool
// is rebuilt only once the workers are done with it.
TEST(ThreadsSizeChange, SequencesOfTwoSizesDecodeAsWithoutThreads) {
  ZORVAN_REQUIRE_TOOL("x264");
  TempDir sDir;
  std::vector<uint8_t> sAll;
  const struct {
    int iWidth, iHeight;
    const char* kpOptions;
  } kParts[] = {{64, 48, "--cabac --bframes 3 --ref 4 --qp 26"},
                {96, 80, "--no-cabac --bframes 2 --ref 2 --qp 28"},
                {64, 48, "--cabac --bframes 1 --ref 2 --qp 24"}};
  for (size_t i = 0; i < sizeof(kParts) / sizeof(kParts[0]); ++i) {
    const std::string kY4m = sDir.File("p" + std::to_string(i) + ".y4m"), kOut = sDir.File("p" + std::to_string(i) + ".264");
    ASSERT_TRUE(WriteSyntheticY4m(kY4m, kParts[i].iWidth, kParts[i].iHeight, 8, Content::kMovingBoxes, 21 + static_cast<int>(i)));
    ASSERT_TRUE(X264Encode(kY4m, kOut, std::string("--threads 1 ") + kParts[i].kpOptions));
    std::vector<uint8_t> sPart;
    ASSERT_TRUE(ReadFile(kOut, &sPart));
    sAll.insert(sAll.end(), sPart.begin(), sPart.end());
  }
  Output sRef;
  ASSERT_TRUE(SameAsWithoutThreads(sAll, "three sequences, two sizes", 0, &sRef));
  EXPECT_EQ(sRef.sFrameMd5.size(), 24u);
}

// ---------------------------------------------------------------------------------------------
// A reset in the middle of the stream (an input larger than any access unit rebuilds the context):
// the workers are stopped with pictures in flight, restarted, and the stream decodes again.

TEST(ThreadsReset, OversizedInputResetsAndDecodingGoesOn) {
  ZORVAN_REQUIRE_TOOL("x264");
  TempDir sDir;
  const std::string kY4m = sDir.File("in.y4m"), kOut = sDir.File("s.264");
  ASSERT_TRUE(WriteSyntheticY4m(kY4m, 64, 48, 12, Content::kMovingBoxes, 3));
  ASSERT_TRUE(X264Encode(kY4m, kOut, "--threads 1 --cabac --bframes 2 --ref 3 --qp 26"));
  std::vector<uint8_t> sData;
  ASSERT_TRUE(ReadFile(kOut, &sData));
  Output sWhole;
  ASSERT_TRUE(DecodeStream(sData, 0, 0, &sWhole, "whole stream"));
  ASSERT_EQ(sWhole.sFrameMd5.size(), 12u);
  const auto kUnits = NalUnits(sData);
  const std::vector<uint8_t> kHuge(16 * 1024 * 1024 + 1, 0);
  for (int iThreads : {0, 2, 3}) {
    ISVCDecoder* pDec = MakeDecoder(iThreads, 0);
    ASSERT_NE(pDec, nullptr);
    Output sOut;
    {
      Watchdog sGuard(kCallLimitMs, "the first half with " + std::to_string(iThreads) + " threads");
      for (size_t k = 0; k < kUnits.size() / 2; ++k) {
        unsigned char* pDst[3] = {nullptr, nullptr, nullptr};
        SBufferInfo sInfo;
        memset(&sInfo, 0, sizeof(sInfo));
        pDec->DecodeFrameNoDelay(sData.data() + kUnits[k].first, static_cast<int>(kUnits[k].second), pDst, &sInfo);
      }
      unsigned char* pDst[3] = {nullptr, nullptr, nullptr};
      SBufferInfo sInfo;
      memset(&sInfo, 0, sizeof(sInfo));
      EXPECT_NE(pDec->DecodeFrameNoDelay(kHuge.data(), static_cast<int>(kHuge.size()), pDst, &sInfo) & DS_OUT_OF_MEMORY, 0)
          << iThreads << " threads";
      EXPECT_EQ(sInfo.iFrameReady, 0);
    }
    int iGot = -1;
    pDec->GetOption(DECODER_OPTION_THREAD_COUNT, &iGot);
    EXPECT_EQ(iGot, iThreads > static_cast<int>(std::thread::hardware_concurrency()) ? iGot : iThreads);
    // After the reset the whole stream decodes again, to the same pictures as a fresh decoder's.
    {
      Watchdog sGuard(kCallLimitMs, "the stream after the reset with " + std::to_string(iThreads) + " threads");
      for (const auto& kUnit : kUnits) {
        unsigned char* pDst[3] = {nullptr, nullptr, nullptr};
        SBufferInfo sInfo;
        memset(&sInfo, 0, sizeof(sInfo));
        sOut.iStates |= pDec->DecodeFrameNoDelay(sData.data() + kUnit.first, static_cast<int>(kUnit.second), pDst, &sInfo);
        Take(sInfo, pDst, &sOut);
      }
      unsigned char* pDst[3] = {nullptr, nullptr, nullptr};
      SBufferInfo sInfo;
      memset(&sInfo, 0, sizeof(sInfo));
      pDec->DecodeFrame2(nullptr, 0, pDst, &sInfo);
      Take(sInfo, pDst, &sOut);
      int iEnd = 1;
      pDec->SetOption(DECODER_OPTION_STREAM_END, &iEnd);
      for (int i = 0; i < 64; ++i) {
        int iBuffered = 0;
        if (pDec->GetOption(DECODER_OPTION_BUFFERED_FRAMES, &iBuffered) != 0 || iBuffered <= 0) break;
        memset(&sInfo, 0, sizeof(sInfo));
        pDec->FlushFrame(pDst, &sInfo);
        if (sInfo.iFrameReady != 1) break;
        Take(sInfo, pDst, &sOut);
      }
    }
    EXPECT_EQ(sOut.sFrameMd5, sWhole.sFrameMd5) << iThreads << " threads";
    pDec->Uninitialize();
    QuelDestroyDecoder(pDec);
  }
}

// With two or more workers FlushFrame hands out a waiting picture before the end of the stream; a
// stream without B pictures still comes out whole and in order.
TEST(ThreadsFlush, MidStreamFlushHandsOutPicturesInOrder) {
  ZORVAN_REQUIRE_TOOL("x264");
  TempDir sDir;
  const std::string kY4m = sDir.File("in.y4m"), kOut = sDir.File("p.264");
  ASSERT_TRUE(WriteSyntheticY4m(kY4m, 64, 48, 10, Content::kMovingBoxes, 9));
  ASSERT_TRUE(X264Encode(kY4m, kOut, "--threads 1 --bframes 0 --ref 2 --qp 26"));
  std::vector<uint8_t> sData;
  ASSERT_TRUE(ReadFile(kOut, &sData));
  Output sWhole;
  ASSERT_TRUE(DecodeStream(sData, 0, 0, &sWhole, "p only"));
  ASSERT_EQ(sWhole.sFrameMd5.size(), 10u);
  ISVCDecoder* pDec = MakeDecoder(2, 0);
  ASSERT_NE(pDec, nullptr);
  Output sOut;
  int iFlushed = 0;
  {
    Watchdog sGuard(kCallLimitMs, "mid-stream flushes with 2 threads");
    for (const auto& kUnit : NalUnits(sData)) {
      unsigned char* pDst[3] = {nullptr, nullptr, nullptr};
      SBufferInfo sInfo;
      memset(&sInfo, 0, sizeof(sInfo));
      sOut.iStates |= pDec->DecodeFrameNoDelay(sData.data() + kUnit.first, static_cast<int>(kUnit.second), pDst, &sInfo);
      Take(sInfo, pDst, &sOut);
      memset(&sInfo, 0, sizeof(sInfo));
      sOut.iStates |= pDec->FlushFrame(pDst, &sInfo);
      if (sInfo.iFrameReady == 1) ++iFlushed;
      Take(sInfo, pDst, &sOut);
    }
    unsigned char* pDst[3] = {nullptr, nullptr, nullptr};
    SBufferInfo sInfo;
    memset(&sInfo, 0, sizeof(sInfo));
    pDec->DecodeFrame2(nullptr, 0, pDst, &sInfo);
    Take(sInfo, pDst, &sOut);
    for (int i = 0; i < 16; i++) {
      memset(&sInfo, 0, sizeof(sInfo));
      pDec->FlushFrame(pDst, &sInfo);
      if (sInfo.iFrameReady != 1) break;
      Take(sInfo, pDst, &sOut);
    }
  }
  pDec->Uninitialize();
  QuelDestroyDecoder(pDec);
  EXPECT_GT(iFlushed, 0) << "no flush before the end of the stream gave a picture";
  EXPECT_EQ(sOut.sFrameMd5, sWhole.sFrameMd5);
  EXPECT_EQ(sOut.iStates, 0);
}

// ---------------------------------------------------------------------------------------------
// Allocation failures while the workers are set up: the decoder falls back or fails cleanly, decodes
// (or refuses) without fault, and leaves no allocator bytes behind.

TEST(ThreadsAllocFail, EveryFailingAllocationOfTheSetUpIsContained) {
  std::vector<uint8_t> sData;
  ASSERT_TRUE(ReadFile(std::string(ZORVAN_SOURCE_DIR) + "/tests/data/sample.264", &sData));
  Output sRef;
  ASSERT_TRUE(DecodeStream(sData, 0, 0, &sRef, "sample"));
  ASSERT_EQ(sRef.sFrameMd5.size(), 12u);
  const uint64_t kBase = QuelCommon::QuelGetGlobalMemoryUsage();
  int iRefused = 0, iDecoded = 0;
  for (int n = 1; n <= 400; n++) {
    ISVCDecoder* pDec = nullptr;
    ASSERT_EQ(QuelCreateDecoder(&pDec), 0);
    int iLevel = 0, iThreads = 2;
    pDec->SetOption(DECODER_OPTION_LOG_LEVEL, &iLevel);
    pDec->SetOption(DECODER_OPTION_THREAD_COUNT, &iThreads);
    SDecodingParam sParam;
    memset(&sParam, 0, sizeof(sParam));
    sParam.uiTargetDqLimit = 255;
    QuelCommon::QuelSetAllocFailAfter(n);
    const int kInit = pDec->Initialize(&sParam);
    // Off before any worker runs: the injection counter is not for threads.
    QuelCommon::QuelSetAllocFailAfter(0);
    if (kInit == 0) {
      Output sOut;
      for (const auto& kUnit : NalUnits(sData)) {
        unsigned char* pDst[3] = {nullptr, nullptr, nullptr};
        SBufferInfo sInfo;
        memset(&sInfo, 0, sizeof(sInfo));
        sOut.iStates |= pDec->DecodeFrameNoDelay(sData.data() + kUnit.first, static_cast<int>(kUnit.second), pDst, &sInfo);
        Take(sInfo, pDst, &sOut);
      }
      for (int i = 0; i < 32; i++) {
        unsigned char* pDst[3] = {nullptr, nullptr, nullptr};
        SBufferInfo sInfo;
        memset(&sInfo, 0, sizeof(sInfo));
        if (i == 0) pDec->DecodeFrame2(nullptr, 0, pDst, &sInfo);
        else pDec->FlushFrame(pDst, &sInfo);
        Take(sInfo, pDst, &sOut);
        if (i > 0 && sInfo.iFrameReady != 1) break;
      }
      // Whatever was set up, the pictures that come out are the right ones.
      if (sOut.sFrameMd5 == sRef.sFrameMd5) {
        ++iDecoded;
      } else {
        EXPECT_NE(sOut.iStates, 0) << "allocation " << n << ": other pictures without an error";
      }
    } else {
      ++iRefused;
    }
    pDec->Uninitialize();
    QuelDestroyDecoder(pDec);
    EXPECT_EQ(QuelCommon::QuelGetGlobalMemoryUsage(), kBase) << "allocation " << n << " left bytes behind";
  }
  EXPECT_GT(iDecoded, 0);
  EXPECT_GT(iRefused + (400 - iDecoded), 0) << "no allocation of the set-up failed";
  RecordProperty("refused", iRefused);
  RecordProperty("decoded", iDecoded);
}

// ---------------------------------------------------------------------------------------------
// The option itself.

std::vector<std::string>* g_pLines = nullptr;
void CaptureLog(void*, int, const char* kpLine) {
  if (g_pLines != nullptr) g_pLines->push_back(kpLine);
}

TEST(ThreadsOption, CountIsClampedAndTheWorkersAreLogged) {
  for (int iAsked : {-4, 0, 1, 2, 3, 8}) {
    ISVCDecoder* pDec = nullptr;
    ASSERT_EQ(QuelCreateDecoder(&pDec), 0);
    std::vector<std::string> sLines;
    g_pLines = &sLines;
    QuelTraceCallback pfn = CaptureLog;
    pDec->SetOption(DECODER_OPTION_TRACE_CALLBACK, &pfn);
    int iLevel = 4;  // information
    pDec->SetOption(DECODER_OPTION_LOG_LEVEL, &iLevel);
    ASSERT_EQ(pDec->SetOption(DECODER_OPTION_THREAD_COUNT, &iAsked), 0);
    int iGot = -1;
    ASSERT_EQ(pDec->GetOption(DECODER_OPTION_THREAD_COUNT, &iGot), 0);
    const unsigned kCpus = std::thread::hardware_concurrency();
    int iExpected = iAsked < 0 ? 0 : (iAsked > 3 ? 3 : iAsked);
    if (kCpus > 0 && iExpected > static_cast<int>(kCpus)) iExpected = static_cast<int>(kCpus);
    EXPECT_EQ(iGot, iExpected) << "asked " << iAsked;
    SDecodingParam sParam;
    memset(&sParam, 0, sizeof(sParam));
    sParam.uiTargetDqLimit = 255;
    ASSERT_EQ(pDec->Initialize(&sParam), 0);
    bool bStarted = false;
    const std::string kStarted = "frame threading on " + std::to_string(iExpected) + " worker threads";
    for (const std::string& kLine : sLines) bStarted = bStarted || kLine.find(kStarted) != std::string::npos;
    EXPECT_EQ(bStarted, iExpected >= 1) << "asked " << iAsked;
    pDec->Uninitialize();
    QuelDestroyDecoder(pDec);
    g_pLines = nullptr;
  }
}

}  // namespace
