// Zorvan. Licensed under the BSD 2-Clause licence.
// cabac_damaged_test.cpp: truncated, bit-flipped and overwritten CABAC streams (I, P, B, I_PCM, 8x8,
// matrices, slices) decode without a crash, a bad access or a hang, with concealment on and off
#include <stdint.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/decoder/oracle/intra_oracle_util.h"
#include "tests/support/test_support.h"

using namespace QuelTest;

namespace {

struct DamageCase {
  const char* kpName;
  const char* kpOptions;
  Content eContent;
};
void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.kpName; }

// Positions of the NAL unit payloads (after the start code and header byte) of slice units.
std::vector<std::pair<size_t, size_t>> SlicePayloads(const std::vector<uint8_t>& s) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 < s.size(); i++)
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) starts.push_back(i + 3);
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t k = 0; k < starts.size(); k++) {
    const size_t b = starts[k], e = k + 1 < starts.size() ? starts[k + 1] - 3 : s.size();
    const int t = s[b] & 31;
    if ((t == 1 || t == 5) && e > b + 4) out.push_back({b + 1, e});
  }
  return out;
}

class DamagedCabac : public ::testing::TestWithParam<DamageCase> {};

// Under the sanitizer build any bad access or undefined behaviour aborts the test; here decoding
// must go on, every picture handed out must be whole, and no stream may take long.
TEST_P(DamagedCabac, SurvivesDamageInSliceData) {
  ZORVAN_REQUIRE_TOOL("x264");
  const DamageCase& c = GetParam();
  TempDir sDir;
  const X264Case kCase = {c.kpName, 64, 48, 6, c.eContent, c.kpOptions, nullptr};
  const std::string kStream = EncodeCase(kCase, sDir);
  ASSERT_FALSE(kStream.empty());
  std::vector<uint8_t> sOrig;
  ASSERT_TRUE(ReadFile(kStream, &sOrig));
  const auto kSlices = SlicePayloads(sOrig);
  ASSERT_FALSE(kSlices.empty());
  uint32_t uiSeed = 7;
  auto Next = [&uiSeed]() {
    uiSeed = uiSeed * 1103515245u + 12345u;
    return uiSeed >> 8;
  };
  const std::string kBad = sDir.File("bad.264");
  for (int t = 0; t < 30; t++) {
    std::vector<uint8_t> sBad = sOrig;
    const auto& kSl = kSlices[Next() % kSlices.size()];
    const size_t kLen = kSl.second - kSl.first;
    switch (t % 5) {
      case 0:  // cut the stream inside a slice
        sBad.resize(kSl.first + Next() % kLen);
        break;
      case 1:  // single bit flips in the arithmetic-coded data
      case 2:
        for (int k = 0; k < 1 + t % 4; k++) sBad[kSl.first + Next() % kLen] ^= static_cast<uint8_t>(1u << (Next() % 8));
        break;
      case 3: {  // a run of random bytes
        const size_t kPos = kSl.first + Next() % kLen;
        for (size_t i = kPos; i < kPos + 8 && i < kSl.second; i++) sBad[i] = static_cast<uint8_t>(Next());
        break;
      }
      default: {  // drop the tail of one slice (the next unit follows at once)
        const size_t kCut = kSl.first + Next() % kLen;
        sBad.erase(sBad.begin() + kCut, sBad.begin() + kSl.second);
        break;
      }
    }
    ASSERT_TRUE(WriteFile(kBad, sBad.data(), sBad.size()));
    for (int iEc = 0; iEc < 2; iEc++) {
      std::vector<DecodedFrame> sFrames;
      int iErrors = 0;
      const auto kStart = std::chrono::steady_clock::now();
      ASSERT_TRUE(DecodeWithZorvan(kBad, &sFrames, &iErrors, iEc ? 2 : 0)) << "case " << t;
      const double kSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - kStart).count();
      EXPECT_LT(kSeconds, 20.0) << "case " << t;
      for (auto& f : sFrames) {
        EXPECT_EQ(64, f.iWidth);
        EXPECT_EQ(static_cast<size_t>(f.iWidth) * f.iHeight * 3 / 2, f.sData.size());
      }
    }
  }
}

const DamageCase kDamageCases[] = {
    {"intra", "--keyint 1 --cabac --qp 20", Content::kNoise},
    {"intra_8x8_cqm", "--keyint 1 --cabac --profile high --8x8dct --cqm jvt --qp 12", Content::kMovingBoxes},
    {"ipcm", "--keyint 2 --bframes 0 --cabac --qp 1 --subme 9 --no-psy", Content::kNoise},
    {"p_b", "--cabac --bframes 2 --ref 3 --qp 26", Content::kMovingBoxes},
    {"b_temporal_8x8", "--cabac --profile high --8x8dct --bframes 3 --direct temporal --qp 24", Content::kMovingBoxes},
    {"slices_weighted", "--cabac --bframes 2 --slices 3 --weightp 2 --weightb --qp 26", Content::kFade},
};

INSTANTIATE_TEST_SUITE_P(Streams, DamagedCabac, ::testing::ValuesIn(kDamageCases),
                         [](const ::testing::TestParamInfo<DamageCase>& i) { return std::string(i.param.kpName); });

}  // namespace
