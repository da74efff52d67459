// Zorvan. Licensed under the BSD 2-Clause licence.
// intra_roundtrip_test.cpp: all-intra CAVLC streams over QPs, sizes, slice modes and loop-filter modes,
// decoded by ffmpeg and by our decoder to exactly the encoder's reconstruction (a covering subset)
#include "tests/encoder/oracle/intra_roundtrip.h"

namespace {

using QuelTest::RoundTripCase;
using QuelTest::Slicing;
using QuelTest::Source;

RoundTripCase Case(Source eSource, int w, int h, int qp, Slicing eSlicing, int iDeblock, int iFrames) {
  return RoundTripCase{
      QuelTest::CaseName(eSource, w, h, qp, eSlicing, iDeblock), eSource, w, h, qp, eSlicing, iDeblock, iFrames};
}

// Every value of every axis at least once, each slice mode and loop-filter mode at several sizes,
// mostly small pictures; the whole cross product carries the slow label.
std::vector<RoundTripCase> CoveringCases() {
  return {
      Case(Source::kTestsrc2, 176, 144, 0, Slicing::kSingle, 0, 2),
      Case(Source::kMandelbrot, 176, 144, 12, Slicing::kFixed4, 1, 2),
      Case(Source::kCarphone, 176, 144, 22, Slicing::kRows, 2, 3),
      Case(Source::kTestsrc2, 176, 144, 32, Slicing::kSize1200, 0, 2),
      Case(Source::kMandelbrot, 176, 144, 42, Slicing::kSingle, 2, 2),
      Case(Source::kTestsrc2, 176, 144, 51, Slicing::kFixed4, 0, 2),
      Case(Source::kCarphone, 176, 144, 12, Slicing::kSize1200, 1, 2),
      Case(Source::kTestsrc2, 640, 360, 22, Slicing::kSize1200, 1, 2),
      Case(Source::kMandelbrot, 640, 360, 32, Slicing::kRows, 0, 2),
      Case(Source::kBbb, 640, 360, 42, Slicing::kFixed4, 2, 2),
      Case(Source::kTestsrc2, 642, 362, 12, Slicing::kRows, 1, 2),
      Case(Source::kMandelbrot, 642, 362, 42, Slicing::kSize1200, 2, 2),
      Case(Source::kBbb, 642, 362, 51, Slicing::kSingle, 1, 2),
      Case(Source::kTestsrc2, 642, 362, 0, Slicing::kFixed4, 2, 1),
      Case(Source::kTestsrc2, 1920, 1080, 32, Slicing::kFixed4, 2, 1),
      Case(Source::kBbb, 1920, 1080, 22, Slicing::kSize1200, 0, 1),
      Case(Source::kTestsrc2, 1920, 1080, 0, Slicing::kRows, 1, 1),
  };
}

class IntraRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(IntraRoundTrip, FfmpegAndOurDecoderGiveTheReconstruction) {
  QuelTest::RunRoundTrip(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Encoder, IntraRoundTrip, ::testing::ValuesIn(CoveringCases()),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) { return info.param.strName; });

// Noise makes the largest macroblocks: at QP 0 to 12 a macroblock outgrows a 1200-byte slice and
// a picture outgrows any size guessed from typical content. Every slice mode codes it, and the
// stream still decodes to the reconstruction.
std::vector<RoundTripCase> NoiseCases() {
  std::vector<RoundTripCase> cases;
  for (int qp : {0, 6, 12}) {
    for (Slicing s : {Slicing::kSingle, Slicing::kFixed4, Slicing::kRows, Slicing::kSize1200})
      cases.push_back(Case(Source::kNoise, qp == 0 ? 640 : 352, qp == 0 ? 360 : 288, qp, s, qp == 6 ? 1 : 0, 1));
  }
  return cases;
}

class IntraNoise : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(IntraNoise, EncodesWithoutAFatalCodeAndDecodesToTheReconstruction) {
  QuelTest::RunRoundTrip(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Encoder, IntraNoise, ::testing::ValuesIn(NoiseCases()),
                         [](const ::testing::TestParamInfo<RoundTripCase>& info) { return info.param.strName; });

}  // namespace
