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
    // An input larger than the top layer is scaled down into it.
    {"scaled_input_two_cavlc", 640, 360, {{160, 90}, {320, 180}}, "160x90,320x180", "--qp 26", 4},
    // The lower layer is too small for three slices and is coded as one, on the driver's thread.
    {"small_base_one_slice_threads", 192, 128, {{96, 64}, {192, 128}}, "96x64,192x128",
     "--slice-mode fixed:3 --threads 2 --qp 26", 4},
};

INSTANTIATE_TEST_SUITE_P(Tools, ZorvanEncLayers, ::testing::ValuesIn(kLayersCases),
                         [](const ::testing::TestParamInfo<LayersCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Each layer's own bit rate, measured on the layer taken out of the stream, is held within a tenth over four
// seconds of pictures.
class ZorvanEncLayerRates : public ::testing::TestWithParam<bool> {};

TEST_P(ZorvanEncLayerRates, EachLayerHoldsItsOwnRate) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const bool kbSimulcast = GetParam();
  QuelTest::TempDir dir;
  const std::string kSource = dir.File("in.y4m");
  ASSERT_EQ(QuelTest::RunCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=640x360:rate=25 -frames:v 100 "
                                 "-pix_fmt yuv420p -f yuv4mpegpipe " +
                                 QuelTest::ShellQuote(kSource)),
            0);
  const int kW[3] = {160, 320, 640}, kH[3] = {90, 180, 360}, kKbps[3] = {150, 400, 1200};
  const std::string kCmd = QuelTest::ShellQuote(QuelTest::ToolPath("zorvan-enc")) + " --quiet -i " +
                           QuelTest::ShellQuote(kSource) + " -o " + QuelTest::ShellQuote(dir.File("out.264")) +
                           " --layers 160x90@150,320x180@400,640x360@1200" + (kbSimulcast ? " --simulcast" : "");
  ASSERT_EQ(QuelTest::RunCommand(kCmd), 0) << kCmd;
  std::vector<uint8_t> stream;
  ASSERT_TRUE(QuelTest::ReadFile(dir.File("out.264"), &stream));
  for (int d = 0; d < 3; ++d) {
    const std::vector<uint8_t> kLayer = QuelTest::ExtractLayerStream(stream, kbSimulcast, d, kW[d], kH[d]);
    ASSERT_FALSE(kLayer.empty());
    // 100 pictures at 25 per second: four seconds.
    const double kKbpsSeen = kLayer.size() * 8.0 / 4.0 / 1000.0;
    printf("layer %d %dx%d: %.1f kbit/s for a target of %d\n", d, kW[d], kH[d], kKbpsSeen, kKbps[d]);
    EXPECT_NEAR(kKbpsSeen, kKbps[d], kKbps[d] * 0.1) << "layer " << d;
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, ZorvanEncLayerRates, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "simulcast" : "scalable");
                         });

}  // namespace
