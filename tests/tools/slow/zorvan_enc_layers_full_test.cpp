// Zorvan. Licensed under the BSD 2-Clause licence.
// zorvan_enc_layers_full_test.cpp: the large layer matrix of zorvan-enc: 1080p and 720p sources in up to four spatial
// layers (320x180 to 1920x1080), scalable and simulcast, one to three temporal layers, CAVLC and CABAC, at a fixed
// QP and at layer bit rates, each layer checked against ffmpeg
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "tests/tools/oracle/layer_check.h"

namespace {

using QuelTest::LayersCase;

struct FullCase {
  std::string name;
  LayersCase sCase;
  bool bSimulcast;
};

void PrintTo(const FullCase& c, std::ostream* os) { *os << c.name; }

std::vector<FullCase> FullCases() {
  const std::vector<LayersCase> kBases = {
      {"four_1080p", 1920, 1080, {{320, 180}, {640, 360}, {1280, 720}, {1920, 1080}},
       "320x180,640x360,1280x720,1920x1080", "", 8},
      {"three_720p", 1280, 720, {{320, 180}, {640, 360}, {1280, 720}}, "320x180,640x360,1280x720", "", 8},
      {"two_720p", 1280, 720, {{640, 360}, {1280, 720}}, "640x360,1280x720", "", 8},
      // The 1080p input scaled down into a 720p top layer.
      {"three_from_1080p", 1920, 1080, {{320, 180}, {640, 360}, {1280, 720}}, "320x180,640x360,1280x720", "", 8},
  };
  std::vector<FullCase> cases;
  static std::deque<std::string> s_args;  // the cases point at their argument strings, which never move
  for (const LayersCase& kBase : kBases)
    for (int t = 1; t <= 3; ++t)
      for (const char* kpEntropy : {"cavlc", "cabac"})
        for (bool bSimulcast : {false, true}) {
          FullCase c;
          c.name = std::string(kBase.name) + "_t" + std::to_string(t) + "_" + kpEntropy + (bSimulcast ? "_simulcast" : "_svc");
          c.sCase = kBase;
          s_args.push_back("--qp 28 --intra-period 0 --temporal-layers " + std::to_string(t) + " --entropy " + kpEntropy);
          c.sCase.kpArgs = s_args.back().c_str();
          c.bSimulcast = bSimulcast;
          cases.push_back(c);
        }
  // The layers at bit rates of their own, with rate control.
  s_args.push_back("--temporal-layers 2 --entropy cabac");
  FullCase r;
  r.name = "four_1080p_rates_cabac_svc";
  r.sCase = kBases[0];
  r.sCase.kpLayersArg = "320x180@300,640x360@800,1280x720@2000,1920x1080@4000";
  r.sCase.kpArgs = s_args.back().c_str();
  r.bSimulcast = false;
  cases.push_back(r);
  r.name = "four_1080p_rates_cabac_simulcast";
  r.bSimulcast = true;
  cases.push_back(r);
  return cases;
}

class ZorvanEncLayersFull : public ::testing::TestWithParam<FullCase> {};

TEST_P(ZorvanEncLayersFull, EveryLayerDecodesToItsReconstruction) {
  QuelTest::CheckLayers(GetParam().sCase, GetParam().bSimulcast);
}

INSTANTIATE_TEST_SUITE_P(Tools, ZorvanEncLayersFull, ::testing::ValuesIn(FullCases()),
                         [](const ::testing::TestParamInfo<FullCase>& info) { return info.param.name; });

}  // namespace
