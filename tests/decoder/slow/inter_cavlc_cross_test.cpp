// Zorvan. Licensed under the BSD 2-Clause licence.
// inter_cavlc_cross_test.cpp: every B-frame count, pyramid and reference count of CAVLC x264 streams
// decodes exactly as ffmpeg decodes it
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/decoder/oracle/intra_oracle_util.h"
#include "tests/support/test_support.h"

using namespace QuelTest;

namespace {

// The whole cross product of B-frame count, pyramid and reference count. It takes minutes, so it
// carries the label slow (the default suite covers a representative subset in oracle/inter_cavlc_test).
struct CrossCase {
  int iBFrames;
  const char* kpPyramid;
  int iRefs;
};
void PrintTo(const CrossCase& c, std::ostream* os) { *os << c.iBFrames << "_" << c.kpPyramid << "_" << c.iRefs; }

std::vector<CrossCase> MakeCrossCases() {
  std::vector<CrossCase> v;
  for (int b : {0, 1, 3, 8, 16})
    for (const char* p : {"none", "strict", "normal"})
      for (int r : {1, 4, 16}) v.push_back({b, p, r});
  return v;
}

class InterCavlcCross : public ::testing::TestWithParam<CrossCase> {};

TEST_P(InterCavlcCross, MatchesFfmpeg) {
  ZORVAN_REQUIRE_TOOL("x264");
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const CrossCase& c = GetParam();
  const std::string kOpts = "--no-cabac --b-adapt 0 --qp 27 --bframes " + std::to_string(c.iBFrames) +
                            " --b-pyramid " + c.kpPyramid + " --ref " + std::to_string(c.iRefs);
  const X264Case kCase = {"cross", 64, 48, c.iBFrames + 8, Content::kMovingBoxes, kOpts.c_str(), nullptr};
  TempDir sDir;
  const std::string kStream = EncodeCase(kCase, sDir);
  ASSERT_FALSE(kStream.empty()) << kOpts;
  EXPECT_TRUE(MatchesFfmpeg(kStream, 64, 48)) << kOpts;
}

INSTANTIATE_TEST_SUITE_P(X264, InterCavlcCross, ::testing::ValuesIn(MakeCrossCases()),
                         [](const ::testing::TestParamInfo<CrossCase>& i) {
                           return "b" + std::to_string(i.param.iBFrames) + "_" + i.param.kpPyramid + "_ref" +
                                  std::to_string(i.param.iRefs);
                         });

}  // namespace
