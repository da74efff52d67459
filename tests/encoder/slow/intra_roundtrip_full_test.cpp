// Zorvan. Licensed under the BSD 2-Clause licence.
// intra_roundtrip_full_test.cpp: the whole cross product of QPs, sizes, slice modes and loop-filter modes
// of all-intra CAVLC round trips through ffmpeg and our decoder, and noise at 1080p
#include "tests/encoder/oracle/intra_roundtrip.h"

namespace {

using QuelTest::RoundTripCase;
using QuelTest::Slicing;
using QuelTest::Source;

std::vector<RoundTripCase> AllCases() {
  struct Size {
    int w, h;
    Source eSource;
  };
  const Size kSizes[] = {{176, 144, Source::kCarphone},
                         {640, 360, Source::kTestsrc2},
                         {1920, 1080, Source::kBbb},
                         {642, 362, Source::kMandelbrot}};
  std::vector<RoundTripCase> cases;
  for (int qp : {0, 12, 22, 32, 42, 51})
    for (const Size& kS : kSizes)
      for (Slicing s : {Slicing::kSingle, Slicing::kFixed4, Slicing::kRows, Slicing::kSize1200})
        for (int db : {0, 1, 2})
          cases.push_back(RoundTripCase{QuelTest::CaseName(kS.eSource, kS.w, kS.h, qp, s, db), kS.eSource, kS.w, kS.h,
                                        qp, s, db, kS.w > 1000 ? 1 : 2});
  for (int qp : {0, 12})
    for (Slicing s : {Slicing::kSingle, Slicing::kFixed4, Slicing::kRows, Slicing::kSize1200})
      cases.push_back(RoundTripCase{QuelTest::CaseName(Source::kNoise, 1920, 1080, qp, s, 0), Source::kNoise, 1920,
                                    1080, qp, s, 0, 1});
  return cases;
}

class IntraRoundTripFull : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(IntraRoundTripFull, FfmpegAndOurDecoderGiveTheReconstruction) {
  QuelTest::RunRoundTrip(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Encoder, IntraRoundTripFull, ::testing::ValuesIn(AllCases()),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) { return info.param.strName; });

}  // namespace
