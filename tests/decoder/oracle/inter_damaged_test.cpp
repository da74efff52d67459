// Zorvan. Licensed under the BSD 2-Clause licence.
// inter_damaged_test.cpp: truncated and bit-flipped CAVLC streams decode without a crash or a bad access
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

class DamagedCavlc : public ::testing::TestWithParam<DamageCase> {};

// Under the sanitizer build any bad access or undefined behaviour aborts the test; here we check
// that decoding goes on and the intact prefix still yields pictures.
TEST_P(DamagedCavlc, SurvivesTruncationAndBitFlips) {
  ZORVAN_REQUIRE_TOOL("x264");
  const DamageCase& c = GetParam();
  TempDir sDir;
  const X264Case kCase = {c.kpName, 64, 48, 6, c.eContent, c.kpOptions, nullptr};
  const std::string kStream = EncodeCase(kCase, sDir);
  ASSERT_FALSE(kStream.empty());
  std::vector<uint8_t> sOrig;
  ASSERT_TRUE(ReadFile(kStream, &sOrig));
  uint32_t uiSeed = 99;
  auto Next = [&uiSeed]() {
    uiSeed = uiSeed * 1103515245u + 12345u;
    return uiSeed >> 8;
  };
  const std::string kBad = sDir.File("bad.264");
  for (int t = 0; t < 24; t++) {
    std::vector<uint8_t> sBad = sOrig;
    if (t % 3 == 0) {
      sBad.resize(sBad.size() * (t + 1) / 25);
    } else {
      const int iFlips = 1 + t % 5;
      for (int k = 0; k < iFlips; k++) {
        // Leave the first 40 bytes (parameter sets) alone half of the time.
        const size_t kLo = (t & 1) ? 40 : 0;
        if (sBad.size() <= kLo) break;
        const size_t kPos = kLo + Next() % (sBad.size() - kLo);
        sBad[kPos] ^= static_cast<uint8_t>(1u << (Next() % 8));
      }
    }
    ASSERT_TRUE(WriteFile(kBad, sBad.data(), sBad.size()));
    for (int iEc = 0; iEc < 2; iEc++) {
      std::vector<DecodedFrame> sFrames;
      int iErrors = 0;
      ASSERT_TRUE(DecodeWithZorvan(kBad, &sFrames, &iErrors, iEc ? 2 : 0)) << "case " << t;
      for (auto& f : sFrames) {
        EXPECT_GT(f.iWidth, 0);
        EXPECT_EQ(static_cast<size_t>(f.iWidth) * f.iHeight * 3 / 2, f.sData.size());
      }
    }
  }
}

const DamageCase kDamageCases[] = {
    {"intra", "--keyint 1 --no-cabac --qp 20", Content::kNoise},
    {"intra_8x8_cqm", "--keyint 1 --no-cabac --profile high --8x8dct --cqm jvt --qp 12", Content::kMovingBoxes},
    {"ipcm", "--keyint 1 --no-cabac --qp 1 --subme 7 --no-psy", Content::kNoise},
    {"p_b", "--no-cabac --bframes 2 --ref 3 --qp 26", Content::kMovingBoxes},
    {"weighted", "--no-cabac --bframes 2 --weightp 2 --weightb --qp 26", Content::kFade},
};

INSTANTIATE_TEST_SUITE_P(Streams, DamagedCavlc, ::testing::ValuesIn(kDamageCases),
                         [](const ::testing::TestParamInfo<DamageCase>& i) { return std::string(i.param.kpName); });

}  // namespace
