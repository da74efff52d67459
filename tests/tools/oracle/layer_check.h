// Zorvan. Licensed under the BSD 2-Clause licence.
// layer_check.h: the check of a zorvan-enc stream of several spatial layers: every layer, taken out by
// zorvan-extract as a plain stream, decodes in ffmpeg to exactly that layer's --dump-recon pictures with the entropy coder asked for, our decoder
// gives the base layer of a scalable stream, and each layer's Y-PSNR against the source scaled by ffmpeg's area
// filter is logged and at least 30 dB
#ifndef ZORVAN_TESTS_TOOLS_ORACLE_LAYER_CHECK_H
#define ZORVAN_TESTS_TOOLS_ORACLE_LAYER_CHECK_H

#include <math.h>
#include <stdio.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/encoder/oracle/intra_roundtrip.h"
#include "tests/support/test_support.h"
#include "tests/tools/oracle/layer_streams.h"

namespace QuelTest {


struct LayerSize {
  int iWidth;
  int iHeight;
};

struct LayersCase {
  const char* name;
  int iSourceWidth;
  int iSourceHeight;
  std::vector<LayerSize> layers;
  const char* kpLayersArg;
  const char* kpArgs;
  int iFrames;
};

inline void PrintTo(const LayersCase& c, std::ostream* os) { *os << c.name; }

// Y-PSNR of the first iFrames luma planes of two packed I420 sequences of iW x iH.
inline double LumaPsnr(const std::vector<uint8_t>& kA, const std::vector<uint8_t>& kB, int iW, int iH, int iFrames) {
  const size_t kFrame = QuelTest::I420Size(iW, iH);
  double dSse = 0;
  for (int f = 0; f < iFrames; ++f)
    for (size_t i = 0; i < static_cast<size_t>(iW) * iH; ++i) {
      const double d = static_cast<double>(kA[f * kFrame + i]) - kB[f * kFrame + i];
      dSse += d * d;
    }
  if (dSse == 0) return 99.0;
  return 10.0 * log10(255.0 * 255.0 * iW * iH * iFrames / dSse);
}

// The stream of every case is checked layer by layer against ffmpeg; the lower layers are judged against the
// source as ffmpeg's area filter scales it.
inline void CheckLayers(const LayersCase& c, bool bSimulcast) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  QuelTest::TempDir dir;
  const std::string kSource = dir.File("in.y4m");
  ASSERT_EQ(QuelTest::RunCommand("ffmpeg -nostdin -v error -f lavfi -i testsrc2=size=" +
                                 std::to_string(c.iSourceWidth) + "x" + std::to_string(c.iSourceHeight) +
                                 ":rate=25 -frames:v " + std::to_string(c.iFrames) +
                                 " -pix_fmt yuv420p -f yuv4mpegpipe " + QuelTest::ShellQuote(kSource)),
            0);
  const std::string kCmd = QuelTest::ShellQuote(QuelTest::ToolPath("zorvan-enc")) + " --quiet -i " + QuelTest::ShellQuote(kSource) +
                           " -o " + QuelTest::ShellQuote(dir.File("out.264")) + " --dump-recon " +
                           QuelTest::ShellQuote(dir.File("rec%d.yuv")) + " --layers " + c.kpLayersArg +
                           (bSimulcast ? " --simulcast " : " ") + c.kpArgs;
  ASSERT_EQ(QuelTest::RunCommand(kCmd), 0) << kCmd;
  std::vector<uint8_t> stream;
  ASSERT_TRUE(QuelTest::ReadFile(dir.File("out.264"), &stream));

  for (size_t d = 0; d < c.layers.size(); ++d) {
    SCOPED_TRACE("layer " + std::to_string(d));
    const int kW = c.layers[d].iWidth, kH = c.layers[d].iHeight;
    std::vector<uint8_t> recon, decoded, scaled;
    ASSERT_TRUE(QuelTest::ReadFile(dir.File("rec" + std::to_string(d) + ".yuv"), &recon));
    ASSERT_EQ(recon.size(), QuelTest::I420Size(kW, kH) * c.iFrames);
    // The layer as a plain stream, as users take it out.
    const std::string kLayerPath = dir.File("layer" + std::to_string(d) + ".264");
    const std::string kExtract = QuelTest::ShellQuote(QuelTest::ToolPath("zorvan-extract")) + " -i " +
                                 QuelTest::ShellQuote(dir.File("out.264")) + " --layer " + std::to_string(d) +
                                 " -o " + QuelTest::ShellQuote(kLayerPath) + " 2>/dev/null";
    ASSERT_EQ(QuelTest::RunCommand(kExtract), 0) << kExtract;
    std::vector<uint8_t> layerStream;
    ASSERT_TRUE(QuelTest::ReadFile(kLayerPath, &layerStream));
    // Every layer is coded with the entropy coder asked for.
    EXPECT_EQ(QuelTest::PpsEntropyMode(layerStream), std::string(c.kpArgs).find("--entropy cabac") != std::string::npos);
    ASSERT_TRUE(QuelTest::FfmpegDecodesCleanly(kLayerPath, &decoded));
    EXPECT_TRUE(decoded == recon) << "ffmpeg's pictures of the layer differ from its --dump-recon ("
                                  << decoded.size() << " and " << recon.size() << " bytes)";

    const std::string kScaled = dir.File("scaled" + std::to_string(d) + ".yuv");
    ASSERT_EQ(QuelTest::RunCommand("ffmpeg -nostdin -v error -i " + QuelTest::ShellQuote(kSource) + " -vf scale=" +
                                   std::to_string(kW) + ":" + std::to_string(kH) +
                                   ":flags=area -f rawvideo -pix_fmt yuv420p " + QuelTest::ShellQuote(kScaled)),
              0);
    ASSERT_TRUE(QuelTest::ReadFile(kScaled, &scaled));
    ASSERT_EQ(scaled.size(), recon.size());
    const double kPsnr = LumaPsnr(recon, scaled, kW, kH, c.iFrames);
    printf("%s (%s%s) layer %zu %dx%d: %zu bytes, Y-PSNR %.2f dB against the area-scaled source\n", c.name, c.kpArgs,
           bSimulcast ? " --simulcast" : "", d, kW, kH, layerStream.size(), kPsnr);
    EXPECT_GE(kPsnr, 30.0);
  }

  if (!bSimulcast) {
    // Our decoder takes the base layer out of the whole scalable stream itself.
    const std::string kBase = dir.File("base.yuv");
    ASSERT_EQ(QuelTest::RunCommand(QuelTest::ShellQuote(QuelTest::ToolPath("zorvan-dec")) + " --quiet --target-dq 0 -i " +
                                   QuelTest::ShellQuote(dir.File("out.264")) + " -o " + QuelTest::ShellQuote(kBase)),
              0);
    std::vector<uint8_t> base, recon0;
    ASSERT_TRUE(QuelTest::ReadFile(kBase, &base));
    ASSERT_TRUE(QuelTest::ReadFile(dir.File("rec0.yuv"), &recon0));
    EXPECT_TRUE(base == recon0) << "zorvan-dec --target-dq 0 differs from the base layer's --dump-recon";
  }
}

}  // namespace QuelTest

#endif
