// Zorvan. Licensed under the BSD 2-Clause licence.
// scalable_target_test.cpp: the encoder's scalable streams (spatial layers without inter-layer
// prediction) decoded through the public API with every target layer and every way of feeding the
// stream: each target gives exactly the encoder's reconstruction of that layer, the base layer also as
// ffmpeg decodes the stream; a top layer that predicts from the layer below is refused, never shown
#include <gtest/gtest.h>
#include <string.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "tests/support/layered_streams.h"
#include "tests/support/test_support.h"
#include "zorvan/zorvan_decoder.h"

namespace {

using QuelTest::ShellQuote;

enum class Feed { kWhole, kChunks, kNalUnits, kNalUnitsWaiting, kAccessUnits };

const char* FeedName(Feed e) {
  switch (e) {
    case Feed::kWhole: return "whole";
    case Feed::kChunks: return "chunks";
    case Feed::kNalUnits: return "nal_units";
    case Feed::kNalUnitsWaiting: return "nal_units_decode_frame2";
    case Feed::kAccessUnits: return "access_units";
  }
  return "?";
}

struct Decoded {
  std::vector<uint8_t> raw;
  int iPictures = 0;
  int iStates = 0;
  int iWidth = 0, iHeight = 0;
  bool bOneSize = true;  // every picture handed out had the size of the first
};

void AppendPicture(const SBufferInfo& kInfo, Decoded* pOut) {
  const int kW = kInfo.sPlaneLayout.iWidth, kH = kInfo.sPlaneLayout.iHeight;
  if (pOut->iPictures == 0) {
    pOut->iWidth = kW;
    pOut->iHeight = kH;
  } else if (kW != pOut->iWidth || kH != pOut->iHeight) {
    pOut->bOneSize = false;
  }
  ++pOut->iPictures;
  for (int y = 0; y < kH; ++y) {
    const uint8_t* p = kInfo.pPlanes[0] + static_cast<ptrdiff_t>(y) * kInfo.sPlaneLayout.iStride[0];
    pOut->raw.insert(pOut->raw.end(), p, p + kW);
  }
  for (int c = 1; c < 3; ++c) {
    for (int y = 0; y < (kH + 1) / 2; ++y) {
      const uint8_t* p = kInfo.pPlanes[c] + static_cast<ptrdiff_t>(y) * kInfo.sPlaneLayout.iStride[1];
      pOut->raw.insert(pOut->raw.end(), p, p + (kW + 1) / 2);
    }
  }
}

struct Unit {
  size_t iBegin, iLen;
  int iType;
};

std::vector<Unit> NalUnits(const std::vector<uint8_t>& kData) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 < kData.size(); ++i) {
    if (kData[i] == 0 && kData[i + 1] == 0 && kData[i + 2] == 1) {
      starts.push_back(i > 0 && kData[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  }
  std::vector<Unit> units;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t kEnd = k + 1 < starts.size() ? starts[k + 1] : kData.size();
    size_t iHead = starts[k];
    while (kData[iHead] == 0) ++iHead;
    units.push_back({starts[k], kEnd - starts[k], kData[iHead + 1] & 0x1F});
  }
  return units;
}

// Runs of units, one access unit each, as an application that knows the stream's structure passes
// them: an access unit of this encoder starts with its parameter sets or with the base layer's prefix
// unit.
std::vector<std::pair<size_t, size_t>> AccessUnits(const std::vector<uint8_t>& kData) {
  std::vector<std::pair<size_t, size_t>> aus;
  bool bSliceSeen = false;
  for (const Unit& kU : NalUnits(kData)) {
    const bool kStarts = kU.iType == 7 || kU.iType == 15 || kU.iType == 8 || kU.iType == 14 || kU.iType == 9;
    const bool kIsSlice = kU.iType == 1 || kU.iType == 5 || kU.iType == 20;
    if (aus.empty() || (kStarts && bSliceSeen)) {
      aus.push_back({kU.iBegin, 0});
      bSliceSeen = false;
    }
    aus.back().second = kU.iBegin + kU.iLen - aus.back().first;
    bSliceSeen = bSliceSeen || kIsSlice;
  }
  return aus;
}

// Decodes the stream as fed, then ends it and flushes while pictures are buffered.
Decoded DecodeAsFed(const std::vector<uint8_t>& kStream, int iTargetDq, Feed eFeed, int iThreads = 0) {
  Decoded r;
  ISVCDecoder* pDec = nullptr;
  EXPECT_EQ(QuelCreateDecoder(&pDec), 0);
  if (pDec == nullptr) return r;
  int iLevel = 0;
  pDec->SetOption(DECODER_OPTION_LOG_LEVEL, &iLevel);
  pDec->SetOption(DECODER_OPTION_THREAD_COUNT, &iThreads);
  SDecodingParam sParam = {};
  sParam.uiTargetDqLimit = static_cast<unsigned char>(iTargetDq);
  sParam.sStreamProperty.eVideoType = VIDEO_BITSTREAM_SVC;
  EXPECT_EQ(pDec->Initialize(&sParam), 0);
  auto fnDecode = [&](const uint8_t* kpData, size_t iLen, bool bNoDelay) {
    unsigned char* pDst[3] = {};
    SBufferInfo sInfo = {};
    r.iStates |= bNoDelay ? pDec->DecodeFrameNoDelay(kpData, static_cast<int>(iLen), pDst, &sInfo)
                          : pDec->DecodeFrame2(kpData, static_cast<int>(iLen), pDst, &sInfo);
    if (sInfo.iFrameReady == 1) AppendPicture(sInfo, &r);
  };
  if (eFeed == Feed::kWhole) {
    fnDecode(kStream.data(), kStream.size(), false);
  } else if (eFeed == Feed::kNalUnits) {
    for (const Unit& kU : NalUnits(kStream)) fnDecode(kStream.data() + kU.iBegin, kU.iLen, true);
  } else if (eFeed == Feed::kNalUnitsWaiting) {
    // One unit per DecodeFrame2 call: each access unit is decoded when the next one begins.
    for (const Unit& kU : NalUnits(kStream)) fnDecode(kStream.data() + kU.iBegin, kU.iLen, false);
  } else if (eFeed == Feed::kAccessUnits) {
    for (const auto& kAu : AccessUnits(kStream)) fnDecode(kStream.data() + kAu.first, kAu.second, true);
  } else {
    // Runs of one to five whole NAL units per call, cutting access units anywhere.
    const std::vector<Unit> kUnits = NalUnits(kStream);
    std::mt19937 rng(77);
    for (size_t k = 0; k < kUnits.size();) {
      const size_t kEnd = std::min(kUnits.size(), k + 1 + rng() % 5);
      const size_t kFrom = kUnits[k].iBegin, kTo = kUnits[kEnd - 1].iBegin + kUnits[kEnd - 1].iLen;
      fnDecode(kStream.data() + kFrom, kTo - kFrom, false);
      k = kEnd;
    }
  }
  unsigned char* pDst[3] = {};
  SBufferInfo sInfo = {};
  r.iStates |= pDec->DecodeFrame2(nullptr, 0, pDst, &sInfo);
  if (sInfo.iFrameReady == 1) AppendPicture(sInfo, &r);
  for (int iGuard = 0; iGuard < 64; ++iGuard) {
    int iBuffered = 0;
    if (pDec->GetOption(DECODER_OPTION_BUFFERED_FRAMES, &iBuffered) != 0 || iBuffered <= 0) break;
    SBufferInfo sFlush = {};
    r.iStates |= pDec->FlushFrame(pDst, &sFlush);
    if (sFlush.iFrameReady != 1) break;
    AppendPicture(sFlush, &r);
  }
  QuelDestroyDecoder(pDec);
  return r;
}

struct LayerSize {
  int w, h;
};

struct ScalableCase {
  const char* name;
  std::vector<LayerSize> layers;  // lowest first
  int iTemporalLayers;
  const char* kpEntropy;
  int iIntraPeriod;
};

void PrintTo(const ScalableCase& c, std::ostream* os) {
  *os << c.name;
}

size_t I420Bytes(const LayerSize& k) {
  return static_cast<size_t>(k.w) * k.h + 2 * static_cast<size_t>((k.w + 1) / 2) * ((k.h + 1) / 2);
}

const int kFrames = 8;

// Encodes the case's clip with zorvan-enc; pRecon receives the reconstruction of each layer.
void MakeStream(const QuelTest::TempDir& dir, const ScalableCase& c, std::vector<uint8_t>* pStream,
                std::vector<std::vector<uint8_t>>* pRecon) {
  const LayerSize& kTop = c.layers.back();
  ASSERT_TRUE(QuelTest::WriteSyntheticY4m(dir.File("src.y4m"), kTop.w, kTop.h, kFrames,
                                          QuelTest::Content::kMovingBoxes, 3));
  std::string layers;
  for (const LayerSize& k : c.layers)
    layers += (layers.empty() ? "" : ",") + std::to_string(k.w) + "x" + std::to_string(k.h);
  const std::string kCmd = ShellQuote(QuelTest::ToolPath("zorvan-enc")) + " -q --qp 30 --layers " + layers +
                           " --temporal-layers " + std::to_string(c.iTemporalLayers) + " --entropy " + c.kpEntropy +
                           " --intra-period " + std::to_string(c.iIntraPeriod) + " -i " +
                           ShellQuote(dir.File("src.y4m")) + " -o " + ShellQuote(dir.File("svc.264")) +
                           " --dump-recon " + ShellQuote(dir.File("rec%d.yuv"));
  ASSERT_EQ(QuelTest::RunCommand(kCmd), 0) << kCmd;
  ASSERT_TRUE(QuelTest::ReadFile(dir.File("svc.264"), pStream));
  pRecon->assign(c.layers.size(), {});
  for (size_t d = 0; d < c.layers.size(); ++d) {
    ASSERT_TRUE(QuelTest::ReadFile(dir.File("rec" + std::to_string(d) + ".yuv"), &(*pRecon)[d]));
    ASSERT_EQ((*pRecon)[d].size(), I420Bytes(c.layers[d]) * kFrames) << "layer " << d;
  }
}

class ScalableTarget : public ::testing::TestWithParam<ScalableCase> {};

// Every target (each dependency_id, and 255 for the default, the top layer) under every feeding, with
// and without frame threads, gives
// the encoder's reconstruction of exactly that layer, with no error; ffmpeg, which decodes the base
// layer of a scalable stream, agrees with the reconstruction of layer 0.
TEST_P(ScalableTarget, EachTargetDecodesToItsLayersReconstruction) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const ScalableCase& c = GetParam();
  QuelTest::TempDir dir;
  std::vector<uint8_t> stream;
  std::vector<std::vector<uint8_t>> recon;
  MakeStream(dir, c, &stream, &recon);
  if (HasFatalFailure()) return;

  std::vector<uint8_t> ffmpeg;
  ASSERT_TRUE(QuelTest::FfmpegDecodeRaw(dir.File("svc.264"), &ffmpeg));
  EXPECT_TRUE(ffmpeg == recon[0]) << "ffmpeg's base layer differs from the reconstruction of layer 0";

  const int kLayers = static_cast<int>(c.layers.size());
  for (int d = 0; d <= kLayers; ++d) {
    const int kTarget = d < kLayers ? 16 * d : 255;
    const int kLayer = d < kLayers ? d : kLayers - 1;
    for (Feed eFeed : {Feed::kWhole, Feed::kChunks, Feed::kNalUnits, Feed::kNalUnitsWaiting, Feed::kAccessUnits}) {
      SCOPED_TRACE(std::string("target ") + std::to_string(kTarget) + ", fed " + FeedName(eFeed));
      const Decoded kR = DecodeAsFed(stream, kTarget, eFeed);
      EXPECT_EQ(kR.iStates, 0);
      EXPECT_EQ(kR.iPictures, kFrames);
      EXPECT_TRUE(kR.bOneSize) << "pictures of several sizes were handed out";
      EXPECT_EQ(kR.iWidth, c.layers[kLayer].w);
      EXPECT_EQ(kR.iHeight, c.layers[kLayer].h);
      EXPECT_TRUE(kR.raw == recon[kLayer]) << "pictures differ from the reconstruction of layer " << kLayer;
    }
    // Frame threads decode the same pictures.
    for (Feed eFeed : {Feed::kNalUnits, Feed::kAccessUnits}) {
      SCOPED_TRACE(std::string("target ") + std::to_string(kTarget) + ", 3 threads, fed " + FeedName(eFeed));
      const Decoded kR = DecodeAsFed(stream, kTarget, eFeed, 3);
      EXPECT_EQ(kR.iStates, 0);
      EXPECT_EQ(kR.iPictures, kFrames);
      EXPECT_TRUE(kR.raw == recon[kLayer]) << "pictures differ from the reconstruction of layer " << kLayer;
    }
  }
}

// A scalable stream from outside whose enhancement layers predict from the layers below: those layers
// cannot be decoded here. Asked for, they are refused with an error and no picture, never replaced by
// pictures of another layer; the base layer decodes as ffmpeg decodes the stream.
TEST(ScalableTargetInterLayer, LayersPredictedFromBelowAreRefusedAndTheBaseStillDecodes) {
  ZORVAN_REQUIRE_SHARED();
  const std::string kPath = QuelTest::SharedDir() + "/conformance/extra/riverbed-II-360p-48961.264";
  std::vector<uint8_t> stream;
  if (!QuelTest::ReadFile(kPath, &stream)) GTEST_SKIP() << "no scalable stream in the shared data";
  for (int kTarget : {16, 32, 255}) {
    for (Feed eFeed : {Feed::kWhole, Feed::kNalUnits}) {
      SCOPED_TRACE(std::string("target ") + std::to_string(kTarget) + ", fed " + FeedName(eFeed));
      const Decoded kR = DecodeAsFed(stream, kTarget, eFeed);
      EXPECT_NE(kR.iStates, 0);
      EXPECT_EQ(kR.iPictures, 0) << "a picture of " << kR.iWidth << "x" << kR.iHeight << " was handed out";
    }
  }
  const std::string kFfmpegMd5 = "6459c59c26d975afb7bbdd7cc93b28f3";  // MANIFEST.tsv, column ffmpeg_md5
  for (Feed eFeed : {Feed::kWhole, Feed::kNalUnits}) {
    SCOPED_TRACE(std::string("target 0, fed ") + FeedName(eFeed));
    const Decoded kR = DecodeAsFed(stream, 0, eFeed);
    EXPECT_EQ(kR.iStates, 0);
    EXPECT_EQ(QuelTest::Md5Hex(kR.raw.data(), kR.raw.size()), kFfmpegMd5);
  }
}

// tests/data/svc_small_base_new_sets.264: a 16x16 base layer under a 100x84 layer without inter-layer
// prediction, 7 access units, new parameter sets before each IDR picture, and IDR access units whose
// enhancement slices have another temporal_id than the base slice. Decoding the base layer, unit by
// unit with either call, whole or in chunks, with or without frame threads, gives ffmpeg's pictures:
// the enhancement slices of an IDR access unit, which start an access unit of their own that is not
// decoded, must not make the decoder forget the base layer's active parameter sets.
TEST(ScalableTargetBase, EnhancementIdrSlicesStartNoSequenceForTheBase) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const std::string kPath = std::string(ZORVAN_SOURCE_DIR) + "/tests/data/svc_small_base_new_sets.264";
  std::vector<uint8_t> stream, ffmpeg;
  ASSERT_TRUE(QuelTest::ReadFile(kPath, &stream)) << kPath;
  ASSERT_TRUE(QuelTest::FfmpegDecodeRaw(kPath, &ffmpeg));
  ASSERT_EQ(ffmpeg.size(), 7u * 16 * 16 * 3 / 2) << "ffmpeg decodes 7 base pictures";
  for (int iThreads : {0, 3}) {
    for (Feed eFeed : {Feed::kWhole, Feed::kChunks, Feed::kNalUnits, Feed::kNalUnitsWaiting, Feed::kAccessUnits}) {
      SCOPED_TRACE(std::to_string(iThreads) + " threads, fed " + FeedName(eFeed));
      const Decoded kR = DecodeAsFed(stream, 0, eFeed, iThreads);
      EXPECT_EQ(kR.iStates, 0);
      EXPECT_EQ(kR.iPictures, 7);
      EXPECT_TRUE(kR.raw == ffmpeg) << "pictures differ from ffmpeg's";
    }
  }
}

const ScalableCase kCases[] = {
    {"two_layers_cavlc", {{48, 32}, {96, 64}}, 1, "cavlc", 0},
    {"two_layers_cabac_t3_idr4", {{64, 48}, {128, 96}}, 3, "cabac", 4},
    {"three_layers_cabac_t2", {{32, 32}, {64, 48}, {128, 96}}, 2, "cabac", 0},
    {"four_layers_cavlc_t3", {{48, 32}, {64, 48}, {96, 64}, {128, 96}}, 3, "cavlc", 0},
};

INSTANTIATE_TEST_SUITE_P(Api, ScalableTarget, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ScalableCase>& i) { return std::string(i.param.name); });

}  // namespace
