// Zorvan. Licensed under the BSD 2-Clause licence.
// zorvan_enc_layers_test.cpp: streams of two to four small spatial layers from zorvan-enc --layers, scalable and
// simulcast, with CAVLC and CABAC and one to three temporal layers, each layer checked against ffmpeg
#include <gtest/gtest.h>

#include <string>

#include "tests/tools/oracle/layer_check.h"

namespace {

using QuelTest::LayersCase;

class ZorvanEncLayers : public ::testing::TestWithParam<LayersCase> {};

TEST_P(ZorvanEncLayers, ScalableLayersDecodeToTheirReconstructions) { QuelTest::CheckLayers(GetParam(), false); }

TEST_P(ZorvanEncLayers, SimulcastLayersDecodeToTheirReconstructions) { QuelTest::CheckLayers(GetParam(), true); }

const LayersCase kLayersCases[] = {
    {"two_cavlc_t1", 320, 180, {{160, 90}, {320, 180}}, "160x90,320x180", "--qp 26", 4},
    {"three_cavlc_t3", 640, 360, {{160, 90}, {320, 180}, {640, 360}}, "160x90,320x180,640x360",
     "--temporal-layers 3 --qp 28", 5},
    {"three_cabac_t2", 640, 360, {{160, 90}, {320, 180}, {640, 360}}, "160x90,320x180,640x360",
     "--temporal-layers 2 --entropy cabac --qp 26", 5},
    {"four_cabac_t3", 640, 360, {{160, 90}, {320, 180}, {480, 270}, {640, 360}}, "160x90,320x180,480x270,640x360",
     "--temporal-layers 3 --entropy cabac --qp 30", 5},
    {"three_rates_cavlc", 640, 360, {{160, 90}, {320, 180}, {640, 360}}, "160x90@200,320x180@500,640x360@1500",
     "--temporal-layers 2", 5},
    {"two_slices_threads_cabac", 640, 360, {{320, 180}, {640, 360}}, "320x180,640x360",
     "--entropy cabac --slice-mode fixed:3 --threads 2 --qp 26", 4},
};

INSTANTIATE_TEST_SUITE_P(Tools, ZorvanEncLayers, ::testing::ValuesIn(kLayersCases),
                         [](const ::testing::TestParamInfo<LayersCase>& info) { return std::string(info.param.name); });

}  // namespace
