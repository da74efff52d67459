// Zorvan. Licensed under the BSD 2-Clause licence.
// zorvan_enc_camera_test.cpp: camera-like clips through zorvan-enc with temporal layers, IDR periods, reference
// counts, long-term references and every slice mode, decoded by ffmpeg and our decoder to --dump-recon
#include <gtest/gtest.h>

#include <string>

#include "tests/tools/oracle/camera_sources.h"

namespace {

using QuelTest::CameraSource;

struct CameraCase {
  const char* kpName;
  CameraSource eSource;
  const char* kpArgs;
};

class ZorvanEncCamera : public ::testing::TestWithParam<CameraCase> {};

TEST_P(ZorvanEncCamera, DumpedPicturesAreWhatFfmpegAndOurDecoderShow) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const CameraCase& c = GetParam();
  if (QuelTest::SourceNeedsShared(c.eSource)) ZORVAN_REQUIRE_SHARED();
  QuelTest::ExpectToolStreamMatches(c.eSource, 96, 64, 20, c.kpArgs);
}

// Every temporal-layer count, IDR period {0, 16, 30}, reference count 1 to 4, long-term references on and off and
// every slice mode appears at least once.
const CameraCase kCameraCases[] = {
    {"testsrc2_tl1_idr0_ref1", CameraSource::kTestsrc2, "--temporal-layers 1 --intra-period 0 --ref 1"},
    {"mandelbrot_tl2_idr16_ref2_ltr_fixed3", CameraSource::kMandelbrot,
     "--temporal-layers 2 --intra-period 16 --ref 2 --ltr 1 --slice-mode fixed:3"},
    {"life_tl3_idr30_ref3_rows", CameraSource::kLife, "--temporal-layers 3 --intra-period 30 --ref 3 --slice-mode rows"},
    {"pan_tl4_idr16_ref4_ltr_size500", CameraSource::kPan,
     "--temporal-layers 4 --intra-period 16 --ref 4 --ltr 2 --slice-mode size:500"},
    {"carphone_tl4_idr0_ltr_deblock2", CameraSource::kCarphone,
     "--temporal-layers 4 --intra-period 0 --ltr 1 --deblock 2 --qp 30"},
    {"pan_tl2_idr0_ltr_rows2_deblock1", CameraSource::kPan,
     "--temporal-layers 2 --intra-period 0 --ltr 3 --slice-mode rows:2 --deblock 1 --qp 20"},
    {"testsrc2_tl3_idr16_ref1_ltr_single", CameraSource::kTestsrc2,
     "--temporal-layers 3 --intra-period 16 --ref 1 --ltr 1 --qp 36"},
};

INSTANTIATE_TEST_SUITE_P(Tools, ZorvanEncCamera, ::testing::ValuesIn(kCameraCases),
                         [](const ::testing::TestParamInfo<CameraCase>& i) { return std::string(i.param.kpName); });

}  // namespace
