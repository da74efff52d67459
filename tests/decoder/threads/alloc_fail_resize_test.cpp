// Zorvan. Licensed under the BSD 2-Clause licence.
// alloc_fail_resize_test.cpp: an allocation that fails while the decoder adapts to a new picture size is
// reported as a memory failure, never as a damaged stream or as success
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "common/memory_align.h"
#include "tests/support/test_support.h"
#include "zorvan/zorvan_decoder.h"

namespace {

std::vector<std::pair<size_t, size_t>> NalUnits(const std::vector<uint8_t>& kData) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 2 < kData.size(); ++i) {
    if (kData[i] == 0 && kData[i + 1] == 0 && kData[i + 2] == 1) {
      starts.push_back(i > 0 && kData[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  }
  std::vector<std::pair<size_t, size_t>> units;
  for (size_t k = 0; k < starts.size(); ++k)
    units.push_back({starts[k], (k + 1 < starts.size() ? starts[k + 1] : kData.size()) - starts[k]});
  return units;
}

struct Outcome {
  int iPictures = 0;
  int iStates = 0;
};

// Decodes stream A, then stream B with the iFailAt-th allocation from B's start failing (0: none).
Outcome Decode(const std::vector<uint8_t>& kA, const std::vector<uint8_t>& kB, int iFailAt, int iThreads) {
  Outcome o;
  ISVCDecoder* pDec = nullptr;
  EXPECT_EQ(QuelCreateDecoder(&pDec), 0);
  int iLevel = 0;
  pDec->SetOption(DECODER_OPTION_LOG_LEVEL, &iLevel);
  pDec->SetOption(DECODER_OPTION_THREAD_COUNT, &iThreads);
  SDecodingParam sParam = {};
  sParam.uiTargetDqLimit = 255;
  EXPECT_EQ(pDec->Initialize(&sParam), 0);
  auto fnFeed = [&](const std::vector<uint8_t>& kData, int* pStates) {
    for (const auto& kUnit : NalUnits(kData)) {
      unsigned char* pDst[3] = {};
      SBufferInfo sInfo = {};
      *pStates |= pDec->DecodeFrameNoDelay(kData.data() + kUnit.first, static_cast<int>(kUnit.second), pDst, &sInfo);
      o.iPictures += sInfo.iFrameReady == 1;
    }
  };
  int iBefore = 0;
  fnFeed(kA, &iBefore);
  EXPECT_EQ(iBefore, 0);
  QuelCommon::QuelSetAllocFailAfter(iFailAt);
  fnFeed(kB, &o.iStates);
  QuelCommon::QuelSetAllocFailAfter(0);
  unsigned char* pDst[3] = {};
  SBufferInfo sInfo = {};
  o.iStates |= pDec->DecodeFrame2(nullptr, 0, pDst, &sInfo);
  o.iPictures += sInfo.iFrameReady == 1;
  for (int iGuard = 0; iGuard < 64; ++iGuard) {
    int iBuffered = 0;
    if (pDec->GetOption(DECODER_OPTION_BUFFERED_FRAMES, &iBuffered) != 0 || iBuffered <= 0) break;
    SBufferInfo sFlush = {};
    o.iStates |= pDec->FlushFrame(pDst, &sFlush);
    if (sFlush.iFrameReady != 1) break;
    ++o.iPictures;
  }
  QuelDestroyDecoder(pDec);
  return o;
}

class DecoderAllocFailResize : public ::testing::TestWithParam<int> {};

TEST_P(DecoderAllocFailResize, EveryFailedAllocationAfterASizeChangeIsReportedAsMemory) {
  const int kThreads = GetParam();
  ZORVAN_REQUIRE_TOOL("x264");
  QuelTest::TempDir dir;
  std::vector<uint8_t> a, b;
  for (int k = 0; k < 2; ++k) {
    const std::string kSrc = dir.File("s" + std::to_string(k) + ".y4m"), kOut = dir.File("s" + std::to_string(k) + ".264");
    ASSERT_TRUE(QuelTest::WriteSyntheticY4m(kSrc, k ? 96 : 48, k ? 64 : 32, 4, QuelTest::Content::kMovingBoxes, 3));
    ASSERT_TRUE(QuelTest::X264Encode(kSrc, kOut, "--profile baseline --preset veryfast --qp 30"));
    ASSERT_TRUE(QuelTest::ReadFile(kOut, k ? &b : &a));
  }
  const Outcome kClean = Decode(a, b, 0, kThreads);
  ASSERT_EQ(kClean.iStates, 0);
  ASSERT_EQ(kClean.iPictures, 8);
  int iFailures = 0;
  for (int iFailAt = 1; iFailAt <= 400; ++iFailAt) {
    const Outcome kO = Decode(a, b, iFailAt, kThreads);
    if (kO.iStates == 0 && kO.iPictures == kClean.iPictures) break;  // past the last allocation
    ++iFailures;
    EXPECT_NE(kO.iStates & DS_OUT_OF_MEMORY, 0) << "allocation " << iFailAt << " failed unreported: state 0x"
                                                 << std::hex << kO.iStates << std::dec << ", " << kO.iPictures
                                                 << " pictures";
  }
  EXPECT_GT(iFailures, 0) << "the size change made no allocation";
}

INSTANTIATE_TEST_SUITE_P(Decoder, DecoderAllocFailResize, ::testing::Values(0, 2),
                         [](const ::testing::TestParamInfo<int>& i) { return "threads" + std::to_string(i.param); });

}  // namespace
