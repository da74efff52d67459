// Zorvan. Licensed under the BSD 2-Clause licence.
// layer_paraset_ids_test.cpp: streams of three spatial layers with an IDR picture every four pictures under each
// parameter-set id strategy, scalable and simulcast: every layer, taken out with zorvan-extract, decodes in ffmpeg
// to exactly that layer's reconstructions, so each layer's slices name the parameter sets written for that layer
#include <string.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/encoder/oracle/api_roundtrip.h"
#include "tests/encoder/oracle/intra_roundtrip.h"
#include "tests/support/test_support.h"
#include "tools/util/encoder_recon.h"

namespace {

struct IdCase {
  const char* name;
  EParameterSetStrategy eStrategy;
  bool bSimulcast;
};

void PrintTo(const IdCase& c, std::ostream* os) { *os << c.name; }

class LayerParasetIds : public ::testing::TestWithParam<IdCase> {};

TEST_P(LayerParasetIds, EveryLayerDecodesToItsReconstructions) {
  const IdCase& c = GetParam();
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const int kW[3] = {80, 160, 320}, kH[3] = {48, 96, 192};
  const int kFrames = 12;
  QuelTest::ApiRoundTrip rt;
  TagEncParamExt p = rt.Params(kW[2], kH[2], 28);
  p.uiIntraPeriod = 4;
  p.iTemporalLayerNum = 2;
  p.iSpatialLayerNum = 3;
  p.bSimulcastAVC = c.bSimulcast;
  p.eSpsPpsIdStrategy = c.eStrategy;
  for (int d = 0; d < 3; ++d) {
    p.sSpatialLayers[d] = p.sSpatialLayers[0];
    p.sSpatialLayers[d].iVideoWidth = kW[d];
    p.sSpatialLayers[d].iVideoHeight = kH[d];
  }
  ASSERT_EQ(rt.Encoder()->InitializeExt(&p), 0);
  std::vector<uint8_t> recon[3];
  for (int f = 0; f < kFrames; ++f) {
    SFrameBSInfo info;
    ASSERT_EQ(rt.Encode(f, &info), 0);
    for (int d = 0; d < 3; ++d) {
      std::vector<uint8_t> pic;
      ASSERT_TRUE(QuelTools::CopyLayerReconstruction(rt.Encoder(), d, kW[d], kH[d], &pic)) << "picture " << f;
      recon[d].insert(recon[d].end(), pic.begin(), pic.end());
    }
  }
  QuelTest::TempDir dir;
  const std::string kStream = dir.File("layers.264");
  ASSERT_TRUE(QuelTest::WriteFile(kStream, rt.Stream().data(), rt.Stream().size()));
  for (int d = 0; d < 3; ++d) {
    SCOPED_TRACE("layer " + std::to_string(d));
    const std::string kLayer = dir.File("layer" + std::to_string(d) + ".264");
    ASSERT_EQ(QuelTest::RunCommand(QuelTest::ShellQuote(QuelTest::ToolPath("zorvan-extract")) + " -i " +
                                   QuelTest::ShellQuote(kStream) + " --layer " + std::to_string(d) + " -o " +
                                   QuelTest::ShellQuote(kLayer) + " 2>/dev/null"),
              0);
    std::vector<uint8_t> decoded;
    ASSERT_TRUE(QuelTest::FfmpegDecodesCleanly(kLayer, &decoded));
    EXPECT_TRUE(decoded == recon[d]) << decoded.size() << " bytes decoded, " << recon[d].size() << " reconstructed";
  }
}

// The listing strategies are taken as the constant one for scalable streams and as the increasing one for
// simulcast streams; the streams must decode all the same.
const IdCase kIdCases[] = {
    {"constant_scalable", CONSTANT_ID, false},          {"constant_simulcast", CONSTANT_ID, true},
    {"increasing_scalable", INCREASING_ID, false},      {"increasing_simulcast", INCREASING_ID, true},
    {"sps_listing_scalable", SPS_LIST_ID, false},       {"sps_listing_simulcast", SPS_LIST_ID, true},
    {"sps_pps_listing_scalable", SPS_PPS_LIST_ID, false}, {"sps_pps_listing_simulcast", SPS_PPS_LIST_ID, true},
};

INSTANTIATE_TEST_SUITE_P(Encoder, LayerParasetIds, ::testing::ValuesIn(kIdCases),
                         [](const ::testing::TestParamInfo<IdCase>& info) { return std::string(info.param.name); });

}  // namespace
