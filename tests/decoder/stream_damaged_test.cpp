// Zorvan. Licensed under the BSD 2-Clause licence.
// stream_damaged_test.cpp: every prefix of small streams and seeded random bit flips and byte drops,
// in decoding and parse-only mode: no crash, no sanitizer report, every allocated byte returned
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "stream_harness.h"
#include "tests/support/picture_md5.h"
#include "tests/support/test_support.h"

namespace {

struct SmallStream {
  const char* kpName;
  int iWidth;
  int iHeight;
  int iFrames;
  const char* kpOptions;
};

const SmallStream kStreams[] = {
    {"baseline_two_slices", 32, 32, 3, "--profile baseline --slices 2 --qp 30"},
    {"main_cabac_b", 32, 32, 4, "--profile main --bframes 1 --b-adapt 0 --qp 30"},
    {"high_cavlc_8x8_cqm", 48, 32, 3, "--profile high --no-cabac --8x8dct --cqm jvt --bframes 1 --qp 30"},
};

bool MakeStream(const QuelTest::TempDir& kDir, const SmallStream& c, std::vector<uint8_t>* pData) {
  const std::string kY4m = kDir.File(std::string(c.kpName) + ".y4m");
  const std::string kOut = kDir.File(std::string(c.kpName) + ".264");
  return QuelTest::WriteSyntheticY4m(kY4m, c.iWidth, c.iHeight, c.iFrames, QuelTest::Content::kMovingBoxes, 3) &&
         QuelTest::X264Encode(kY4m, kOut, c.kpOptions) &&
         QuelTest::ReadFile(kOut, pData);
}

// One damaged input through a fresh context: whole buffer in one call, then the end of the stream.
// Returns the allocator's remaining bytes after teardown.
unsigned RunOnce(const std::vector<uint8_t>& kData, size_t uiLen, bool bParseOnly, int iErrorCon) {
  QuelTest::StreamContext s(bParseOnly, iErrorCon);
  if (!s.Opened()) return 0xFFFFFFFFu;
  SBufferInfo sInfo;
  if (uiLen > 0) s.Decode(kData.data(), static_cast<int>(uiLen), &sInfo);
  s.Decode(nullptr, 0, &sInfo);
  return s.Close();
}

uint32_t Next(uint32_t* pSeed) {
  *pSeed = *pSeed * 1664525u + 1013904223u;
  return *pSeed >> 8;
}

// A seeded variant: a few bit flips, or a dropped byte run, or a duplicated run.
std::vector<uint8_t> Damage(const std::vector<uint8_t>& kIn, uint32_t* pSeed) {
  std::vector<uint8_t> v = kIn;
  const uint32_t uiKind = Next(pSeed) % 3;
  if (uiKind == 0) {
    const int iFlips = 1 + Next(pSeed) % 8;
    for (int i = 0; i < iFlips; i++) v[Next(pSeed) % v.size()] ^= static_cast<uint8_t>(1u << (Next(pSeed) % 8));
  } else if (uiKind == 1) {
    const size_t uiAt = Next(pSeed) % v.size();
    const size_t uiLen = 1 + Next(pSeed) % 16;
    v.erase(v.begin() + uiAt, v.begin() + std::min(v.size(), uiAt + uiLen));
  } else {
    const size_t uiAt = Next(pSeed) % v.size();
    const size_t uiLen = 1 + Next(pSeed) % 32;
    std::vector<uint8_t> vRun(v.begin() + uiAt, v.begin() + std::min(v.size(), uiAt + uiLen));
    v.insert(v.begin() + Next(pSeed) % v.size(), vRun.begin(), vRun.end());
  }
  if (v.empty()) v.push_back(0);
  return v;
}

std::ostream& operator<<(std::ostream& os, const SmallStream& c) { return os << c.kpName; }

class StreamDamaged : public ::testing::TestWithParam<SmallStream> {};

// Truncation at every byte: decoding with concealment off, decoding with concealment on (every
// third length) and parse-only (every fifth length).
TEST_P(StreamDamaged, EveryPrefix) {
  ZORVAN_REQUIRE_TOOL("x264");
  QuelTest::TempDir sDir;
  std::vector<uint8_t> vData;
  ASSERT_TRUE(MakeStream(sDir, GetParam(), &vData));
  ASSERT_GT(vData.size(), 100u);
  for (size_t uiLen = 0; uiLen <= vData.size(); uiLen++) {
    ASSERT_EQ(0u, RunOnce(vData, uiLen, false, 0)) << "prefix " << uiLen;
    if (uiLen % 3 == 0) {
      ASSERT_EQ(0u, RunOnce(vData, uiLen, false, 5)) << "prefix " << uiLen << " with concealment";
    }
    if (uiLen % 5 == 0) {
      ASSERT_EQ(0u, RunOnce(vData, uiLen, true, 0)) << "parse-only prefix " << uiLen;
    }
  }
}

// Seeded random damage: 800 variants per stream across the three modes.
TEST_P(StreamDamaged, SeededRandomVariants) {
  ZORVAN_REQUIRE_TOOL("x264");
  QuelTest::TempDir sDir;
  std::vector<uint8_t> vData;
  ASSERT_TRUE(MakeStream(sDir, GetParam(), &vData));
  uint32_t uiSeed = 0x5EED0000u + static_cast<uint32_t>(vData.size());
  for (int i = 0; i < 800; i++) {
    const std::vector<uint8_t> v = Damage(vData, &uiSeed);
    const int iMode = i % 3;
    ASSERT_EQ(0u, RunOnce(v, v.size(), iMode == 2, iMode == 1 ? 7 : 0)) << "variant " << i << " seed " << uiSeed;
  }
}

INSTANTIATE_TEST_SUITE_P(X264, StreamDamaged, ::testing::ValuesIn(kStreams),
                         [](const ::testing::TestParamInfo<SmallStream>& i) { return std::string(i.param.kpName); });

// The same stream fed one NAL unit per call while the raw buffer keeps restarting: units waiting
// for their access unit are never overwritten, so the pictures match a run without restarts.
TEST(StreamBuffers, RestartKeepsPendingUnits) {
  ZORVAN_REQUIRE_TOOL("x264");
  QuelTest::TempDir sDir;
  std::vector<uint8_t> vData;
  ASSERT_TRUE(MakeStream(sDir, kStreams[0], &vData));
  auto Decode = [&](int iFiller, std::vector<std::string>* pMd5) {
    QuelTest::StreamContext s(false);
    SBufferInfo sInfo;
    // Filler units (type 12) of iFiller bytes between the units push the write position around
    // the buffer.
    std::vector<uint8_t> vFiller = {0, 0, 0, 1, 0x0C};
    vFiller.insert(vFiller.end(), iFiller, 0xFF);
    vFiller.push_back(0x80);
    auto Collect = [&]() {
      if (sInfo.iFrameReady != 1) return;
      pMd5->push_back(QuelTest::PictureMd5(sInfo));
    };
    bool bSeenPps = false;
    for (const auto& kUnit : QuelTest::SplitAnnexB(vData)) {
      s.Decode(vData.data() + kUnit.first, static_cast<int>(kUnit.second), &sInfo);
      Collect();
      const uint8_t uiType = vData[kUnit.first + (vData[kUnit.first + 2] == 1 ? 3 : 4)] & 0x1F;
      bSeenPps = bSeenPps || uiType == 8;
      for (int k = 0; bSeenPps && iFiller > 0 && k < 4; k++) {
        s.Decode(vFiller.data(), static_cast<int>(vFiller.size()), &sInfo);
        Collect();
      }
    }
    s.Decode(nullptr, 0, &sInfo);
    Collect();
    return s.Close();
  };
  std::vector<std::string> vPlain, vRestarted;
  ASSERT_EQ(0u, Decode(0, &vPlain));
  ASSERT_EQ(static_cast<size_t>(kStreams[0].iFrames), vPlain.size());
  // Four fillers of a little under a third of the 3 MiB raw buffer after every unit: the buffer
  // restarts while a slice of the picture in progress is still waiting in the access-unit list.
  ASSERT_EQ(0u, Decode(1000000, &vRestarted));
  EXPECT_EQ(vPlain, vRestarted);
}

}  // namespace
