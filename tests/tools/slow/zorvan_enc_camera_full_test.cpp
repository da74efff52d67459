// Zorvan. Licensed under the BSD 2-Clause licence.
// zorvan_enc_camera_full_test.cpp: 300-picture camera-like clips through zorvan-enc over temporal layers 1 to 4,
// IDR periods {0, 16, 30}, reference counts, long-term references and slice modes, decoded by ffmpeg and our
// decoder to --dump-recon
#include <gtest/gtest.h>

#include <string>
#include <tuple>

#include "tests/tools/oracle/camera_sources.h"

namespace {

using QuelTest::CameraSource;

const CameraSource kSources[] = {CameraSource::kTestsrc2, CameraSource::kMandelbrot, CameraSource::kLife,
                                 CameraSource::kPan, CameraSource::kCarphone};
const char* const kSliceModes[] = {"single", "fixed:3", "rows", "size:500"};

class ZorvanEncCameraFull
    : public ::testing::TestWithParam<std::tuple<int /*source*/, int /*layers*/, int /*idr*/, bool /*ltr*/>> {};

TEST_P(ZorvanEncCameraFull, ThreeHundredPicturesDecodeToTheDump) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const CameraSource kSource = kSources[std::get<0>(GetParam())];
  if (QuelTest::SourceNeedsShared(kSource)) ZORVAN_REQUIRE_SHARED();
  const int kiLayers = std::get<1>(GetParam());
  const int kiIdr = std::get<2>(GetParam());
  const bool kbLtr = std::get<3>(GetParam());
  const int kiRef = 1 + (kiLayers + kiIdr / 16 + (kbLtr ? 1 : 0)) % 4;
  const char* kpSlices = kSliceModes[(std::get<0>(GetParam()) + kiLayers + kiIdr / 16) % 4];
  const std::string kArgs = "--temporal-layers " + std::to_string(kiLayers) + " --intra-period " +
                            std::to_string(kiIdr) + " --ref " + std::to_string(kiRef) + " --ltr " +
                            (kbLtr ? "5" : "0") + " --slice-mode " + kpSlices + " --qp 30";
  QuelTest::ExpectToolStreamMatches(kSource, 96, 64, 300, kArgs);
}

INSTANTIATE_TEST_SUITE_P(Tools, ZorvanEncCameraFull,
                         ::testing::Combine(::testing::Range(0, 5), ::testing::Range(1, 5), ::testing::Values(0, 16, 30),
                                            ::testing::Bool()));

}  // namespace
