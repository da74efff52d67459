// Zorvan. Licensed under the BSD 2-Clause licence.
// decoder_feeding_test.cpp: the same pictures however the stream is cut into decoding calls (whole stream,
// random runs of NAL units, one NAL unit per call), compared with ffmpeg on x264 streams
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "zorvan/zorvan_decoder.h"

namespace {

void AppendPicture(const SBufferInfo& kInfo, std::vector<uint8_t>* pOut) {
  const int kW = kInfo.sPlaneLayout.iWidth, kH = kInfo.sPlaneLayout.iHeight;
  for (int y = 0; y < kH; ++y) {
    const uint8_t* p = kInfo.pPlanes[0] + static_cast<ptrdiff_t>(y) * kInfo.sPlaneLayout.iStride[0];
    pOut->insert(pOut->end(), p, p + kW);
  }
  for (int c = 1; c < 3; ++c) {
    for (int y = 0; y < (kH + 1) / 2; ++y) {
      const uint8_t* p = kInfo.pPlanes[c] + static_cast<ptrdiff_t>(y) * kInfo.sPlaneLayout.iStride[1];
      pOut->insert(pOut->end(), p, p + (kW + 1) / 2);
    }
  }
}

// Byte ranges of the NAL units, each with its start code.
std::vector<std::pair<size_t, size_t>> NalUnits(const std::vector<uint8_t>& kData) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 2 < kData.size(); ++i) {
    if (kData[i] == 0 && kData[i + 1] == 0 && kData[i + 2] == 1) {
      starts.push_back(i > 0 && kData[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  }
  std::vector<std::pair<size_t, size_t>> units;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t kEnd = k + 1 < starts.size() ? starts[k + 1] : kData.size();
    units.push_back({starts[k], kEnd - starts[k]});
  }
  return units;
}

enum class Feed { kWhole, kChunks, kNalUnits };
enum class Call { kDecodeFrame2, kNoDelay };

struct FeedCase {
  const char* name;
  const char* kpX264;
  Feed eFeed;
  Call eCall;
  int iThreads;
};

void PrintTo(const FeedCase& c, std::ostream* os) {
  *os << c.name;
}

struct FeedResult {
  std::vector<uint8_t> raw;
  int iPictures = 0;
  int iStates = 0;
  bool bCountsAgree = true;  // option 18 fell by one with every flushed picture
};

// Decodes the stream cut into calls as the case says, then ends the stream and flushes while the
// buffered-frame count says pictures wait: the caller's whole protocol.
FeedResult DecodeAsFed(const std::vector<uint8_t>& kStream, const FeedCase& c) {
  FeedResult r;
  ISVCDecoder* pDec = nullptr;
  EXPECT_EQ(QuelCreateDecoder(&pDec), 0);
  int iLevel = 0;
  pDec->SetOption(DECODER_OPTION_LOG_LEVEL, &iLevel);
  int iThreads = c.iThreads;
  pDec->SetOption(DECODER_OPTION_THREAD_COUNT, &iThreads);
  SDecodingParam sParam = {};
  sParam.uiTargetDqLimit = 255;
  EXPECT_EQ(pDec->Initialize(&sParam), 0);
  auto fnTake = [&](const SBufferInfo& kInfo) {
    if (kInfo.iFrameReady != 1) return;
    AppendPicture(kInfo, &r.raw);
    ++r.iPictures;
  };
  auto fnDecode = [&](const uint8_t* kpData, size_t iLen) {
    unsigned char* pDst[3] = {};
    SBufferInfo sInfo = {};
    if (c.eCall == Call::kNoDelay)
      r.iStates |= pDec->DecodeFrameNoDelay(kpData, static_cast<int>(iLen), pDst, &sInfo);
    else
      r.iStates |= pDec->DecodeFrame2(kpData, static_cast<int>(iLen), pDst, &sInfo);
    fnTake(sInfo);
  };
  if (c.eFeed == Feed::kWhole) {
    fnDecode(kStream.data(), kStream.size());
  } else if (c.eFeed == Feed::kNalUnits) {
    for (const auto& kUnit : NalUnits(kStream)) fnDecode(kStream.data() + kUnit.first, kUnit.second);
  } else {
    // Random runs of one to six whole NAL units per call (a call's data ends its last NAL unit).
    const auto kUnits = NalUnits(kStream);
    std::mt19937 rng(1234);
    for (size_t k = 0; k < kUnits.size();) {
      const size_t kEnd = std::min(kUnits.size(), k + 1 + rng() % 6);
      const size_t kFrom = kUnits[k].first, kTo = kUnits[kEnd - 1].first + kUnits[kEnd - 1].second;
      fnDecode(kStream.data() + kFrom, kTo - kFrom);
      k = kEnd;
    }
  }
  unsigned char* pDst[3] = {};
  SBufferInfo sInfo = {};
  r.iStates |= pDec->DecodeFrame2(nullptr, 0, pDst, &sInfo);
  fnTake(sInfo);
  for (int iGuard = 0; iGuard < 64; ++iGuard) {
    int iBefore = -1;
    EXPECT_EQ(pDec->GetOption(DECODER_OPTION_BUFFERED_FRAMES, &iBefore), 0);
    if (iBefore <= 0) break;
    SBufferInfo sFlush = {};
    r.iStates |= pDec->FlushFrame(pDst, &sFlush);
    int iAfter = -1;
    pDec->GetOption(DECODER_OPTION_BUFFERED_FRAMES, &iAfter);
    if (sFlush.iFrameReady != 1 || iAfter != iBefore - 1) r.bCountsAgree = false;
    if (sFlush.iFrameReady != 1) break;
    fnTake(sFlush);
  }
  QuelDestroyDecoder(pDec);
  return r;
}

class DecoderFeeding : public ::testing::TestWithParam<FeedCase> {};

TEST_P(DecoderFeeding, EveryPictureComesOutAsFfmpegDecodesIt) {
  ZORVAN_REQUIRE_TOOL("x264");
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const FeedCase& c = GetParam();
  QuelTest::TempDir dir;
  const int kFrames = 12;
  ASSERT_TRUE(QuelTest::WriteSyntheticY4m(dir.File("src.y4m"), 96, 64, kFrames, QuelTest::Content::kMovingBoxes, 5));
  ASSERT_TRUE(QuelTest::X264Encode(dir.File("src.y4m"), dir.File("in.264"), c.kpX264));
  std::vector<uint8_t> stream, reference;
  ASSERT_TRUE(QuelTest::ReadFile(dir.File("in.264"), &stream));
  ASSERT_TRUE(QuelTest::FfmpegDecodeRaw(dir.File("in.264"), &reference));
  ASSERT_EQ(reference.size(), static_cast<size_t>(kFrames) * 96 * 64 * 3 / 2);

  const FeedResult kR = DecodeAsFed(stream, c);
  EXPECT_EQ(kR.iStates, 0);
  EXPECT_EQ(kR.iPictures, kFrames);
  EXPECT_TRUE(kR.raw == reference) << "pictures differ from ffmpeg's";
  EXPECT_TRUE(kR.bCountsAgree) << "every FlushFrame while pictures are buffered hands out one and the count falls by one";
}

const char kBaseline[] = "--profile baseline --preset veryfast --qp 30";
const char kPyramid[] = "--profile high --preset medium --bframes 3 --b-pyramid normal --qp 28";
const char kSlices[] = "--profile main --preset fast --bframes 2 --slices 3 --qp 30";

const FeedCase kFeedCases[] = {
    {"baseline_whole", kBaseline, Feed::kWhole, Call::kDecodeFrame2, 0},
    {"baseline_whole_nodelay", kBaseline, Feed::kWhole, Call::kNoDelay, 0},
    {"baseline_chunks", kBaseline, Feed::kChunks, Call::kDecodeFrame2, 0},
    {"baseline_nal_units", kBaseline, Feed::kNalUnits, Call::kDecodeFrame2, 0},
    {"pyramid_whole", kPyramid, Feed::kWhole, Call::kDecodeFrame2, 0},
    {"pyramid_whole_nodelay", kPyramid, Feed::kWhole, Call::kNoDelay, 0},
    {"pyramid_chunks", kPyramid, Feed::kChunks, Call::kDecodeFrame2, 0},
    {"pyramid_chunks_nodelay", kPyramid, Feed::kChunks, Call::kNoDelay, 0},
    {"pyramid_nal_units", kPyramid, Feed::kNalUnits, Call::kDecodeFrame2, 0},
    {"pyramid_nal_units_nodelay", kPyramid, Feed::kNalUnits, Call::kNoDelay, 0},
    {"slices_whole", kSlices, Feed::kWhole, Call::kDecodeFrame2, 0},
    {"slices_chunks", kSlices, Feed::kChunks, Call::kDecodeFrame2, 0},
    {"slices_nal_units_nodelay", kSlices, Feed::kNalUnits, Call::kNoDelay, 0},
    {"pyramid_whole_threads2", kPyramid, Feed::kWhole, Call::kNoDelay, 2},
    {"pyramid_chunks_threads2", kPyramid, Feed::kChunks, Call::kNoDelay, 2},
    {"slices_nal_units_threads2", kSlices, Feed::kNalUnits, Call::kNoDelay, 2},
};

INSTANTIATE_TEST_SUITE_P(Api, DecoderFeeding, ::testing::ValuesIn(kFeedCases),
                         [](const ::testing::TestParamInfo<FeedCase>& i) { return std::string(i.param.name); });

}  // namespace
