// Zorvan. Licensed under the BSD 2-Clause licence.
// slice_threads_test.cpp: slices coded on the worker pool: fixed slices give the bytes of one thread on 2, 3 and 4
// threads, run after run; balanced and size-limited slices decode in ffmpeg and our decoder to the reconstruction
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/encoder/oracle/intra_roundtrip.h"

namespace {

using QuelTest::Encoded;
using QuelTest::RoundTripCase;

/// Slicing of a threaded case.
enum class Cut { kFixed, kRows, kSize };

struct ThreadCase {
  const char* kpName;
  QuelTest::Source eSource;
  int iWidth;
  int iHeight;
  int iQp;
  Cut eCut;
  unsigned int uiArg;  ///< slices (fixed), bytes (size); rows: one macroblock row each
  int iDeblock;        ///< loop-filter mode asked for
  int iFrames;
};

void PrintTo(const ThreadCase& c, std::ostream* os) { *os << c.kpName; }

// Parameters of a case at a thread count, with or without load balancing.
std::function<void(SEncParamExt*)> Tweak(const ThreadCase& c, int iThreads, bool bBalance, int iDeblock) {
  return [=](SEncParamExt* p) {
    p->iMultipleThreadIdc = static_cast<unsigned short>(iThreads);
    p->bBalanceSliceLoad = bBalance;
    p->iLoopFilterDisableIdc = iDeblock;
    p->uiIntraPeriod = 0;
    SSliceArgument& s = p->sSpatialLayers[0].sSliceArgument;
    memset(&s, 0, sizeof(s));
    switch (c.eCut) {
      case Cut::kFixed:
        s.uiSliceMode = SM_FIXEDSLCNUM_SLICE;
        s.uiSliceNum = c.uiArg;
        break;
      case Cut::kRows:
        s.uiSliceMode = SM_RASTER_SLICE;
        s.uiSliceNum = static_cast<unsigned int>((c.iHeight + 15) / 16);
        for (unsigned int i = 0; i < s.uiSliceNum && i < MAX_SLICES_NUM_TMP; ++i)
          s.uiSliceMbNum[i] = static_cast<unsigned int>((c.iWidth + 15) / 16);
        break;
      case Cut::kSize:
        s.uiSliceMode = SM_SIZELIMITED_SLICE;
        s.uiSliceSizeConstraint = c.uiArg;
        p->uiMaxNalSize = c.uiArg;
        break;
    }
  };
}

RoundTripCase AsRoundTrip(const ThreadCase& c) {
  RoundTripCase r;
  r.strName = c.kpName;
  r.eSource = c.eSource;
  r.iWidth = c.iWidth;
  r.iHeight = c.iHeight;
  r.iQp = c.iQp;
  r.eSlicing = QuelTest::Slicing::kSingle;
  r.iDeblock = c.iDeblock;
  r.iFrames = c.iFrames;
  return r;
}

void Encode(const ThreadCase& c, const std::vector<uint8_t>& kRaw, int iThreads, bool bBalance, int iDeblock,
            Encoded* pOut) {
  QuelTest::EncodeCase(AsRoundTrip(c), kRaw, pOut, Tweak(c, iThreads, bBalance, iDeblock));
}

// Both decoders show exactly the encoder's reconstruction.
void ExpectDecodesToRecon(const ThreadCase& c, const Encoded& kEnc) {
  QuelTest::TempDir dir;
  const std::string kPath = dir.File("stream.264");
  ASSERT_TRUE(QuelTest::WriteFile(kPath, kEnc.sStream.data(), kEnc.sStream.size()));
  std::vector<uint8_t> ffmpegRaw;
  ASSERT_TRUE(QuelTest::FfmpegDecodesCleanly(kPath, &ffmpegRaw));
  EXPECT_TRUE(QuelTest::SameAsRecon("ffmpeg", ffmpegRaw, kEnc, c.iWidth, c.iHeight));
  std::vector<QuelTest::DecodedFrame> ours;
  int iStates = 0;
  ASSERT_TRUE(QuelTest::DecodeWithZorvan(kPath, &ours, &iStates));
  EXPECT_EQ(iStates, 0);
  std::vector<uint8_t> oursRaw;
  for (const QuelTest::DecodedFrame& f : ours) oursRaw.insert(oursRaw.end(), f.sData.begin(), f.sData.end());
  EXPECT_TRUE(QuelTest::SameAsRecon("our decoder", oursRaw, kEnc, c.iWidth, c.iHeight));
}

bool GetContent(const ThreadCase& c, std::vector<uint8_t>* pRaw, std::string* pWhy) {
  return QuelTest::MakeContent(c.eSource, c.iWidth, c.iHeight, c.iFrames, pRaw, pWhy);
}

// ---------------------------------------------------------------------------------------------------------------
// Fixed slices without load balancing: the stream does not depend on the thread count or on the run.

class SameBytes : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(SameBytes, TwoThreeAndFourThreadsGiveTheBytesOfOneThread) {
  const ThreadCase& c = GetParam();
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  std::vector<uint8_t> raw;
  std::string why;
  ASSERT_TRUE(GetContent(c, &raw, &why)) << why;
  // Several threads turn loop-filter mode 0 into 2 (no filtering across slice edges): one thread asked for 2 is
  // the reference of a case asking for 0.
  const int kiReferenceDeblock = c.iDeblock == 0 ? 2 : c.iDeblock;
  Encoded one;
  Encode(c, raw, 1, false, kiReferenceDeblock, &one);
  ASSERT_EQ(one.iInitCode, 0);
  ASSERT_EQ(one.iFailedFrame, -1) << one.iFailCode;
  ASSERT_FALSE(one.sStream.empty());
  for (int iThreads = 2; iThreads <= 4; ++iThreads) {
    for (int iRun = 0; iRun < 2; ++iRun) {
      Encoded many;
      Encode(c, raw, iThreads, false, c.iDeblock, &many);
      ASSERT_EQ(many.iInitCode, 0);
      ASSERT_EQ(many.iFailedFrame, -1) << many.iFailCode;
      EXPECT_TRUE(many.sStream == one.sStream) << iThreads << " threads, run " << iRun << ": " << many.sStream.size()
                                               << " bytes against " << one.sStream.size();
      ASSERT_EQ(many.sRecon.size(), one.sRecon.size());
      for (size_t f = 0; f < one.sRecon.size(); ++f)
        EXPECT_TRUE(many.sRecon[f] == one.sRecon[f]) << iThreads << " threads, picture " << f;
      if (iThreads == 4 && iRun == 0) ExpectDecodesToRecon(c, many);
    }
  }
}

const ThreadCase kSameBytesCases[] = {
    {"fixed4_filter_inside_slices", QuelTest::Source::kTestsrc2, 176, 144, 26, Cut::kFixed, 4, 2, 3},
    {"fixed4_filter_off", QuelTest::Source::kMandelbrot, 176, 144, 12, Cut::kFixed, 4, 1, 2},
    {"fixed3_filter_asked_on", QuelTest::Source::kTestsrc2, 208, 128, 32, Cut::kFixed, 3, 0, 2},
    {"fixed8_noise_qp4", QuelTest::Source::kNoise, 128, 96, 4, Cut::kFixed, 8, 2, 2},
    {"rows_odd_size", QuelTest::Source::kMandelbrot, 130, 98, 22, Cut::kRows, 0, 2, 2},
};
INSTANTIATE_TEST_SUITE_P(Threads, SameBytes, ::testing::ValuesIn(kSameBytesCases),
                         [](const ::testing::TestParamInfo<ThreadCase>& i) { return std::string(i.param.kpName); });

// ---------------------------------------------------------------------------------------------------------------
// Outputs that may depend on timing (balanced slices) or on the partitions (size-limited slices): every one
// decodes to the reconstruction; size-limited slices stay within their limit.

struct TimedCase {
  ThreadCase sCase;
  int iThreads;
  bool bBalance;
};

void PrintTo(const TimedCase& c, std::ostream* os) { *os << c.sCase.kpName << "_" << c.iThreads; }

class DecodesToRecon : public ::testing::TestWithParam<TimedCase> {};

TEST_P(DecodesToRecon, BothDecodersShowTheReconstruction) {
  const TimedCase& t = GetParam();
  const ThreadCase& c = t.sCase;
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  std::vector<uint8_t> raw;
  std::string why;
  ASSERT_TRUE(GetContent(c, &raw, &why)) << why;
  Encoded enc;
  Encode(c, raw, t.iThreads, t.bBalance, c.iDeblock, &enc);
  ASSERT_EQ(enc.iInitCode, 0);
  ASSERT_EQ(enc.iFailedFrame, -1) << enc.iFailCode;
  ASSERT_EQ(enc.sRecon.size(), static_cast<size_t>(c.iFrames));
  const unsigned int kMbW = static_cast<unsigned int>((c.iWidth + 15) / 16);
  const unsigned int kMbs = kMbW * static_cast<unsigned int>((c.iHeight + 15) / 16);
  const std::vector<QuelTest::SliceUnit> kUnits = QuelTest::SliceUnits(enc.sStream);
  for (size_t s = 0; s < kUnits.size(); ++s) {
    ASSERT_LT(kUnits[s].uiFirstMb, kMbs);
    if (s + 1 < kUnits.size() && kUnits[s + 1].uiFirstMb != 0)
      ASSERT_GT(kUnits[s + 1].uiFirstMb, kUnits[s].uiFirstMb) << "slices out of raster order";
    if (c.eCut == Cut::kSize) {
      const unsigned int kEnd = s + 1 < kUnits.size() && kUnits[s + 1].uiFirstMb != 0 ? kUnits[s + 1].uiFirstMb : kMbs;
      if (kEnd - kUnits[s].uiFirstMb > 1) EXPECT_LE(kUnits[s].uiBytes, c.uiArg) << "slice " << s;
    }
  }
  ExpectDecodesToRecon(c, enc);
}

const TimedCase kTimedCases[] = {
    {{"balanced_fixed4", QuelTest::Source::kMandelbrot, 320, 192, 20, Cut::kFixed, 4, 2, 8}, 4, true},
    {{"balanced_fixed2", QuelTest::Source::kTestsrc2, 176, 144, 26, Cut::kFixed, 2, 0, 8}, 2, true},
    {{"size1200_two", QuelTest::Source::kMandelbrot, 352, 288, 16, Cut::kSize, 1200, 2, 3}, 2, false},
    {{"size1200_three", QuelTest::Source::kTestsrc2, 352, 288, 12, Cut::kSize, 1200, 0, 3}, 3, false},
    {{"size500_four", QuelTest::Source::kNoise, 176, 144, 30, Cut::kSize, 500, 1, 2}, 4, false},
    {{"size_tiny_picture_four", QuelTest::Source::kTestsrc2, 48, 32, 20, Cut::kSize, 600, 2, 3}, 4, false},
    // About 400 slices a picture: every partition's slice records grow many times while the others code.
    {{"size500_noise_grows_records_four", QuelTest::Source::kNoise, 352, 288, 20, Cut::kSize, 500, 2, 2}, 4, false},
};
INSTANTIATE_TEST_SUITE_P(Threads, DecodesToRecon, ::testing::ValuesIn(kTimedCases),
                         [](const ::testing::TestParamInfo<TimedCase>& i) {
                           return std::string(i.param.sCase.kpName) + "_" + std::to_string(i.param.iThreads);
                         });

// ---------------------------------------------------------------------------------------------------------------
// A hundred small pictures in every slice mode on four threads (the ThreadSanitizer run's workload).

class HundredPictures : public ::testing::TestWithParam<TimedCase> {};

TEST_P(HundredPictures, EveryPictureDecodesToTheReconstruction) {
  const TimedCase& t = GetParam();
  const ThreadCase& c = t.sCase;
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  std::vector<uint8_t> raw;
  std::string why;
  ASSERT_TRUE(GetContent(c, &raw, &why)) << why;
  Encoded enc;
  Encode(c, raw, t.iThreads, t.bBalance, c.iDeblock, &enc);
  ASSERT_EQ(enc.iInitCode, 0);
  ASSERT_EQ(enc.iFailedFrame, -1) << enc.iFailCode;
  ASSERT_EQ(enc.sRecon.size(), static_cast<size_t>(c.iFrames));
  ExpectDecodesToRecon(c, enc);
}

const TimedCase kHundredCases[] = {
    {{"fixed4", QuelTest::Source::kTestsrc2, 96, 64, 26, Cut::kFixed, 4, 2, 100}, 4, false},
    {{"fixed4_balanced", QuelTest::Source::kTestsrc2, 96, 64, 26, Cut::kFixed, 4, 0, 100}, 4, true},
    {{"rows", QuelTest::Source::kTestsrc2, 96, 64, 26, Cut::kRows, 0, 2, 100}, 4, false},
    {{"size", QuelTest::Source::kTestsrc2, 96, 64, 16, Cut::kSize, 420, 2, 100}, 4, false},
};
INSTANTIATE_TEST_SUITE_P(Threads, HundredPictures, ::testing::ValuesIn(kHundredCases),
                         [](const ::testing::TestParamInfo<TimedCase>& i) { return std::string(i.param.sCase.kpName); });


// ---------------------------------------------------------------------------------------------------------------
// Several spatial layers, each cut into fixed slices: the threads code one layer after the other, and the stream
// still does not depend on the thread count.

class LayersSameBytes : public ::testing::TestWithParam<bool> {};

TEST_P(LayersSameBytes, TwoAndFourThreadsGiveTheBytesOfOneThread) {
  const bool kbSimulcast = GetParam();
  const ThreadCase kCase = {"layers", QuelTest::Source::kTestsrc2, 192, 128, 26, Cut::kFixed, 3, 2, 20};
  std::vector<uint8_t> raw;
  std::string why;
  ASSERT_TRUE(GetContent(kCase, &raw, &why)) << why;
  auto fnLayers = [&](int iThreads) {
    return [=](SEncParamExt* p) {
      Tweak(kCase, iThreads, false, 2)(p);
      p->iSpatialLayerNum = 2;
      p->bSimulcastAVC = kbSimulcast;
      p->iTemporalLayerNum = 2;
      p->sSpatialLayers[1] = p->sSpatialLayers[0];
      p->sSpatialLayers[0].iVideoWidth = 96;
      p->sSpatialLayers[0].iVideoHeight = 64;
      p->sSpatialLayers[1].iVideoWidth = 192;
      p->sSpatialLayers[1].iVideoHeight = 128;
    };
  };
  Encoded one;
  QuelTest::EncodeCase(AsRoundTrip(kCase), raw, &one, fnLayers(1));
  ASSERT_EQ(one.iInitCode, 0);
  ASSERT_EQ(one.iFailedFrame, -1) << one.iFailCode;
  for (int iThreads : {2, 4}) {
    Encoded many;
    QuelTest::EncodeCase(AsRoundTrip(kCase), raw, &many, fnLayers(iThreads));
    ASSERT_EQ(many.iInitCode, 0);
    ASSERT_EQ(many.iFailedFrame, -1) << many.iFailCode;
    EXPECT_TRUE(many.sStream == one.sStream) << iThreads << " threads: " << many.sStream.size() << " bytes against "
                                             << one.sStream.size();
  }
}

INSTANTIATE_TEST_SUITE_P(Threads, LayersSameBytes, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "simulcast" : "scalable");
                         });

}  // namespace
