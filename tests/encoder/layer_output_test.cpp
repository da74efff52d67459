// Zorvan. Licensed under the BSD 2-Clause licence.
// layer_output_test.cpp: the output record of access units with several spatial layers: one entry per layer with
// its spatial and temporal ids, the parameter sets before them, and the NAL units each layer consists of
#include <string.h>

#include <gtest/gtest.h>

#include <vector>

#include "encoder/encoder_context.h"
#include "encoder/encoder_ext.h"
#include "encoder/quelEncoderExt.h"
#include "tests/encoder/oracle/api_roundtrip.h"
#include "zorvan/zorvan_encoder.h"

namespace {

// What one entry of the output record must hold, by hand from the layer model: kind (0 parameter sets, 1 coded
// video), spatial and temporal ids, and the nal_unit_type of each of its NAL units.
struct ExpectedLayer {
  int iKind;
  int iSpatial;
  int iTemporal;
  std::vector<int> nalTypes;
};

struct LayerRecordCase {
  const char* name;
  bool bSimulcast;
  int iTemporalLayers;
  // Expected entries of the first two access units (the IDR, then the first P picture).
  std::vector<ExpectedLayer> idr;
  std::vector<ExpectedLayer> p;
  int iPNalRefIdc;  // nal_ref_idc of the first P picture's slices
};

void PrintTo(const LayerRecordCase& c, std::ostream* os) { *os << c.name; }

// Three layers of 80x48, 160x96 and 320x192 samples (5 x 3, 10 x 6 and 20 x 12 macroblocks).
const int kW[3] = {80, 160, 320};
const int kH[3] = {48, 96, 192};

class LayerRecords : public ::testing::TestWithParam<LayerRecordCase> {};

std::vector<int> NalTypesOf(const SLayerBSInfo& kL) {
  std::vector<int> v;
  const uint8_t* p = kL.pBsBuf;
  for (int n = 0; n < kL.iNalCount; ++n) {
    // Each unit starts with a four-byte start code.
    v.push_back(p[4] & 31);
    p += kL.pNalLengths[n];
  }
  return v;
}

TEST_P(LayerRecords, EachLayerIsAnEntryWithItsIdsAndUnits) {
  const LayerRecordCase& c = GetParam();
  QuelTest::ApiRoundTrip rt;
  TagEncParamExt p = rt.Params(kW[2], kH[2], 30);
  p.uiIntraPeriod = 0;
  p.iSpatialLayerNum = 3;
  p.bSimulcastAVC = c.bSimulcast;
  p.iTemporalLayerNum = c.iTemporalLayers;
  for (int d = 0; d < 3; ++d) {
    p.sSpatialLayers[d] = p.sSpatialLayers[0];
    p.sSpatialLayers[d].iVideoWidth = kW[d];
    p.sSpatialLayers[d].iVideoHeight = kH[d];
    p.sSpatialLayers[d].iDLayerQp = 30;
  }
  ASSERT_EQ(rt.Encoder()->InitializeExt(&p), 0);

  for (int f = 0; f < 2; ++f) {
    SCOPED_TRACE(f == 0 ? "IDR access unit" : "P access unit");
    const std::vector<ExpectedLayer>& kExp = f == 0 ? c.idr : c.p;
    SFrameBSInfo info;
    ASSERT_EQ(rt.Encode(f, &info), 0);
    ASSERT_EQ(info.iLayerNum, static_cast<int>(kExp.size()));
    EXPECT_EQ(info.eFrameType, f == 0 ? videoFrameTypeIDR : videoFrameTypeInter);
    for (int l = 0; l < info.iLayerNum; ++l) {
      SCOPED_TRACE("entry " + std::to_string(l));
      const SLayerBSInfo& kL = info.sLayerBsInfo[l];
      EXPECT_EQ(kL.uiLayerKind, kExp[l].iKind);
      EXPECT_EQ(NalTypesOf(kL), kExp[l].nalTypes);
      if (kExp[l].iKind != 1) continue;
      EXPECT_EQ(kL.uiSpatialId, kExp[l].iSpatial);
      EXPECT_EQ(kL.uiTemporalId, kExp[l].iTemporal);
      // The scalable extension header of prefix and enhancement units: no inter-layer prediction, the layer's
      // dependency id, quality 0 and the temporal id.
      const uint8_t* u = kL.pBsBuf;
      for (int n = 0; n < kL.iNalCount; ++n) {
        const int kType = u[4] & 31;
        if (f == 1 && kType != 14) {
          EXPECT_EQ((u[4] >> 5) & 3, c.iPNalRefIdc) << "nal_ref_idc";
        }
        if (kType == 14 || kType == 20) {
          EXPECT_EQ(u[5] >> 7, 1) << "svc_extension_flag";
          EXPECT_EQ((u[5] >> 6) & 1, f == 0 ? 1 : 0) << "idr_flag";
          EXPECT_EQ(u[6] >> 7, 1) << "no_inter_layer_pred_flag";
          EXPECT_EQ((u[6] >> 4) & 7, kExp[l].iSpatial) << "dependency_id";
          EXPECT_EQ(u[6] & 15, 0) << "quality_id";
          EXPECT_EQ(u[7] >> 5, kExp[l].iTemporal) << "temporal_id";
        }
        u += kL.pNalLengths[n];
      }
      // Each layer's reconstruction is kept at the layer's size.
      const QuelEnc::TagPicture* kpRec = QuelEnc::QuelEncoderGetLayerReconPicture(rt.Ctx(), kL.uiSpatialId);
      ASSERT_NE(kpRec, nullptr);
      EXPECT_GE(kpRec->iWidthInPixel, kW[kL.uiSpatialId]);
      EXPECT_LT(kpRec->iWidthInPixel, kW[kL.uiSpatialId] + 16);
    }
  }
}

// Scalable: one parameter-set entry (SPS, two subset SPS, three PPS), the base layer with a prefix unit before its
// slice, then the two enhancement layers. With two temporal layers the P picture is in temporal layer 1, the top
// one, and no reference (nal_ref_idc 0); in temporal layer 0 it has nal_ref_idc 3. Simulcast: every layer is a
// plain stream with its own SPS and PPS (an entry each) before its IDR picture; P pictures are plain slices.
const LayerRecordCase kRecordCases[] = {
    {"scalable_one_temporal_layer", false, 1,
     {{0, 0, 0, {7, 15, 15, 8, 8, 8}}, {1, 0, 0, {14, 5}}, {1, 1, 0, {20}}, {1, 2, 0, {20}}},
     {{1, 0, 0, {14, 1}}, {1, 1, 0, {20}}, {1, 2, 0, {20}}},
     3},
    {"scalable_two_temporal_layers", false, 2,
     {{0, 0, 0, {7, 15, 15, 8, 8, 8}}, {1, 0, 0, {14, 5}}, {1, 1, 0, {20}}, {1, 2, 0, {20}}},
     {{1, 0, 1, {14, 1}}, {1, 1, 1, {20}}, {1, 2, 1, {20}}},
     0},
    {"simulcast_two_temporal_layers", true, 2,
     {{0, 0, 0, {7}}, {0, 0, 0, {8}}, {1, 0, 0, {5}}, {0, 0, 0, {7}}, {0, 0, 0, {8}}, {1, 1, 0, {5}},
      {0, 0, 0, {7}}, {0, 0, 0, {8}}, {1, 2, 0, {5}}},
     {{1, 0, 1, {1}}, {1, 1, 1, {1}}, {1, 2, 1, {1}}},
     0},
};

INSTANTIATE_TEST_SUITE_P(Encoder, LayerRecords, ::testing::ValuesIn(kRecordCases),
                         [](const ::testing::TestParamInfo<LayerRecordCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace

namespace {

// A simulcast layer far below its rate skips pictures that the other layer codes: such an access unit has only the
// other layer's entry, reports the mixed frame type, and keeps no reconstruction for the skipped layer.
TEST(LayerRecordsSimulcastSkip, AnAccessUnitWithASkippedLayerIsMixed) {
  QuelTest::ApiRoundTrip rt;
  TagEncParamExt p = rt.Params(kW[1], kH[1], 30);
  p.uiIntraPeriod = 0;
  p.iSpatialLayerNum = 2;
  p.bSimulcastAVC = true;
  p.iRCMode = RC_BITRATE_MODE;
  p.bEnableFrameSkip = true;
  p.fMaxFrameRate = 25;
  p.sSpatialLayers[1] = p.sSpatialLayers[0];
  p.sSpatialLayers[0].iVideoWidth = kW[0];
  p.sSpatialLayers[0].iVideoHeight = kH[0];
  p.sSpatialLayers[0].iSpatialBitrate = 8000;
  p.sSpatialLayers[1].iVideoWidth = kW[1];
  p.sSpatialLayers[1].iVideoHeight = kH[1];
  p.sSpatialLayers[1].iSpatialBitrate = 2000000;
  for (int d = 0; d < 2; ++d) p.sSpatialLayers[d].fFrameRate = 25;
  p.iTargetBitrate = 2008000;
  ASSERT_EQ(rt.Encoder()->InitializeExt(&p), 0);
  int iMixed = 0, iBoth = 0;
  for (int f = 0; f < 20; ++f) {
    SFrameBSInfo info;
    ASSERT_EQ(rt.Encode(f, &info), 0);
    bool bLayer[2] = {false, false};
    for (int l = 0; l < info.iLayerNum; ++l)
      if (info.sLayerBsInfo[l].uiLayerKind == 1) bLayer[info.sLayerBsInfo[l].uiSpatialId] = true;
    ASSERT_TRUE(bLayer[1]) << "picture " << f << ": the layer with room to spare codes every picture";
    EXPECT_EQ(QuelEnc::QuelEncoderGetLayerReconPicture(rt.Ctx(), 0) != nullptr, bLayer[0]) << "picture " << f;
    if (bLayer[0]) {
      ++iBoth;
      EXPECT_NE(info.eFrameType, videoFrameTypeMixed) << "picture " << f;
    } else {
      ++iMixed;
      EXPECT_EQ(info.eFrameType, videoFrameTypeMixed) << "picture " << f;
    }
  }
  EXPECT_GT(iMixed, 0) << "the starved layer never skipped";
  EXPECT_GT(iBoth, 0);
}

}  // namespace

namespace {

// The public record has room for four spatial layers; asking for five is refused, not coded with four.
TEST(LayerCount, FiveSpatialLayersAreRefusedAtInitialisation) {
  std::vector<std::string> messages;
  QuelTest::ApiRoundTrip rt;
  int iLevel = LOG_LEVEL_ERROR;
  rt.Encoder()->SetOption(ENCODER_OPTION_LOG_LEVEL, &iLevel);
  QuelTraceCallback fnTrace = [](void* pCtx, int, const char* kpMessage) {
    static_cast<std::vector<std::string>*>(pCtx)->push_back(kpMessage);
  };
  void* pTraceCtx = &messages;
  rt.Encoder()->SetOption(ENCODER_OPTION_TRACE_CALLBACK_CTX, &pTraceCtx);
  rt.Encoder()->SetOption(ENCODER_OPTION_TRACE_CALLBACK, &fnTrace);
  TagEncParamExt p = rt.Params(kW[2], kH[2], 30);
  p.iSpatialLayerNum = 5;
  for (int d = 0; d < 3; ++d) {
    p.sSpatialLayers[d] = p.sSpatialLayers[0];
    p.sSpatialLayers[d].iVideoWidth = kW[d];
    p.sSpatialLayers[d].iVideoHeight = kH[d];
  }
  p.sSpatialLayers[3] = p.sSpatialLayers[2];
  EXPECT_NE(rt.Encoder()->InitializeExt(&p), 0);
  bool bFound = false;
  for (const std::string& m : messages)
    bFound = bFound || m.find("invalid iSpatialLayerNum= 5, valid at range of [1, 4].") != std::string::npos;
  EXPECT_TRUE(bFound);
  // Four are taken.
  p.iSpatialLayerNum = 4;
  EXPECT_EQ(rt.Encoder()->InitializeExt(&p), 0);
}

}  // namespace
