// Zorvan. Licensed under the BSD 2-Clause licence.
// decoder_host_test.cpp: decoding through the test host: x264 streams in the forms the host sends,
// every delivered picture against ffmpeg's decoding, one outcome per Decode, Reset and Drain
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/plugin/plugin_fixture.h"
#include "tests/plugin/plugin_streams.h"
#include "tests/support/test_support.h"

namespace QuelTest {
namespace {

enum HostForm {
  kAvccLengthPrefixed,  // parameter sets in the configuration record, units behind N + 4 lengths
  kPlaybackAnnexB,      // Annex B labelled length-prefixed, no configuration record
  kRealtimeWholeLength  // Annex B whose first start code holds the whole frame's size
};

struct DecodeCase {
  const char* kpName;
  const char* kpX264;
  HostForm eForm;
  uint32_t uiApiVersion;
  int iThreads;  // the host's core count with threaded decoding asked for; 0: not asked
};

std::string CaseName(const ::testing::TestParamInfo<DecodeCase>& kInfo) {
  return kInfo.param.kpName;
}

const DecodeCase kCases[] = {
    {"baseline_avcc", "--profile baseline --bframes 0 --keyint 30", kAvccLengthPrefixed, 34, 0},
    {"high_bframes_avcc", "--profile high --bframes 2 --b-pyramid none --keyint 50", kAvccLengthPrefixed, 34, 0},
    {"high_bframes_threads2", "--profile high --bframes 2 --keyint 50", kAvccLengthPrefixed, 34, 2},
    {"main_slices_avcc_v33", "--profile main --slices 3 --bframes 1 --keyint 40", kAvccLengthPrefixed, 33, 0},
    {"high_playback_annexb", "--profile high --bframes 1 --keyint 25", kPlaybackAnnexB, 34, 0},
    {"baseline_realtime", "--profile baseline --bframes 0 --keyint 60", kRealtimeWholeLength, 34, 0},
};

const int kWidth = 176, kHeight = 144, kFrames = 100;

class PluginDecode : public PluginHostTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(PluginDecode, PicturesMatchFfmpeg) {
  ZORVAN_REQUIRE_TOOL("x264");
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const DecodeCase& kC = GetParam();
  TempDir tmp;
  ASSERT_TRUE(WriteSyntheticY4m(tmp.File("in.y4m"), kWidth, kHeight, kFrames, Content::kMovingBoxes, 7));
  ASSERT_TRUE(X264Encode(tmp.File("in.y4m"), tmp.File("s.264"), std::string(kC.kpX264) + " --threads 1"));
  std::vector<uint8_t> vStream, vRaw;
  ASSERT_TRUE(ReadFile(tmp.File("s.264"), &vStream));
  ASSERT_TRUE(FfmpegDecodeRaw(tmp.File("s.264"), &vRaw));
  const std::vector<std::string> kExpected = FrameMd5s(vRaw, kWidth, kHeight);
  ASSERT_EQ(kExpected.size(), static_cast<size_t>(kFrames));

  // The host's frames: one access unit each.
  const auto kAus = GroupAccessUnits(SplitNalUnits(vStream));
  ASSERT_EQ(kAus.size(), static_cast<size_t>(kFrames));
  std::vector<std::vector<uint8_t>> vSps, vPps;
  std::vector<std::vector<uint8_t>> vFrames;
  for (const auto& kAu : kAus) {
    std::vector<std::vector<uint8_t>> vUnits;
    for (const auto& kNal : kAu) {
      const int kType = kNal[0] & 0x1F;
      if (kC.eForm == kAvccLengthPrefixed && (kType == 7 || kType == 8)) {
        (kType == 7 ? vSps : vPps).push_back(kNal);
        continue;
      }
      vUnits.push_back(kNal);
    }
    if (kC.eForm == kAvccLengthPrefixed) {
      vFrames.push_back(HostLengthPrefixed(vUnits));
    } else {
      std::vector<uint8_t> v = AnnexB(vUnits);
      if (kC.eForm == kRealtimeWholeLength) {
        const uint32_t kSize = static_cast<uint32_t>(v.size());
        for (int b = 0; b < 4; ++b) v[b] = static_cast<uint8_t>(kSize >> (8 * b));
      }
      vFrames.push_back(v);
    }
  }
  std::vector<uint8_t> vConfig;
  if (kC.eForm == kAvccLengthPrefixed) {
    ASSERT_FALSE(vSps.empty());
    ASSERT_FALSE(vPps.empty());
    vSps.resize(1);
    vPps.resize(1);
    vConfig = CodecSpecificBlock(vSps, vPps);
  }

  GMPVideoDecoder* pDecoder = NewDecoder();
  ASSERT_NE(pDecoder, nullptr);
  const GMPVideoCodec kSettings = HostCodecSettings(kC.uiApiVersion, kWidth, kHeight);
  Host().Call([&] {
    pDecoder->InitDecode(kSettings, vConfig.empty() ? nullptr : vConfig.data(), static_cast<uint32_t>(vConfig.size()),
                         Host().DecoderCallback(), 1);
  });
  const uint64_t kTick = 40000;  // microseconds
  for (size_t i = 0; i < vFrames.size(); ++i) {
    GMPVideoEncodedFrame* pFrame = Host().NewEncodedFrame(vFrames[i], GMP_BufferLength32, i * kTick);
    Host().Call([&] { pDecoder->Decode(pFrame, false, nullptr, 0, -1); });
  }
  ASSERT_TRUE(Host().PumpUntil([&] { return Host().EventCount() >= vFrames.size(); }));
  Host().Call([&] { pDecoder->Drain(); });
  ASSERT_TRUE(Host().PumpUntil([&] {
    const auto kEvents = Host().Events();
    return !kEvents.empty() && kEvents.back().eKind == HostEvent::kDrainComplete;
  }));

  const std::vector<HostEvent> kEvents = Host().Events();
  std::vector<std::string> vGot;
  size_t iOutcomes = 0;
  for (size_t i = 0; i < kEvents.size(); ++i) {
    const HostEvent& kE = kEvents[i];
    ASSERT_NE(kE.eKind, HostEvent::kError) << "event " << i << " error " << kE.iError;
    if (i < vFrames.size()) {
      // One outcome per Decode, in order: a picture or input-data-exhausted.
      EXPECT_TRUE(kE.eKind == HostEvent::kDecoded || kE.eKind == HostEvent::kInputExhausted) << "event " << i;
      ++iOutcomes;
    }
    if (kE.eKind == HostEvent::kDecoded) {
      EXPECT_EQ(kE.iWidth, kWidth);
      EXPECT_EQ(kE.iHeight, kHeight);
      vGot.push_back(kE.sMd5);
    }
  }
  EXPECT_EQ(iOutcomes, vFrames.size());
  EXPECT_EQ(kEvents.back().eKind, HostEvent::kDrainComplete);
  ASSERT_EQ(vGot.size(), kExpected.size()) << "pictures delivered, Drain included";
  for (size_t i = 0; i < vGot.size(); ++i) EXPECT_EQ(vGot[i], kExpected[i]) << "picture " << i;
  if (kC.uiApiVersion >= 34) {
    // Every picture, reordered or drained, is presented at the time that came in with its own data.
    std::vector<uint64_t> vTimes;
    for (const HostEvent& kE : kEvents)
      if (kE.eKind == HostEvent::kDecoded) vTimes.push_back(kE.uiUpdatedTimestamp);
    std::sort(vTimes.begin(), vTimes.end());
    ASSERT_EQ(vTimes.size(), vFrames.size());
    for (size_t i = 0; i < vTimes.size(); ++i) EXPECT_EQ(vTimes[i], i * kTick) << "picture time " << i;
  }
  if (std::string(kC.kpX264).find("--bframes 0") != std::string::npos && kC.uiApiVersion >= 34) {
    // Without reordering each Decode returns its own picture, stamped with its own time.
    for (size_t i = 0; i < vFrames.size(); ++i) {
      EXPECT_EQ(kEvents[i].uiTimestamp, i * kTick);
      EXPECT_EQ(kEvents[i].uiUpdatedTimestamp, i * kTick);
    }
  }
  Complete(pDecoder);
}

INSTANTIATE_TEST_SUITE_P(Plugin, PluginDecode, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace QuelTest
