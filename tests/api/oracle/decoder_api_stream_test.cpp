// Zorvan. Licensed under the BSD 2-Clause licence.
// decoder_api_stream_test.cpp: the decoding calls, reorder stage, flush, feedback options and statistics on x264
// streams
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "zorvan/zorvan_decoder.h"

namespace {

// Short clips are encoded with x264, fed to the decoder one NAL unit per call, and the pictures
// that come out are compared byte for byte with ffmpeg's raw output. SplitNalUnits gives the
// offset and length of each unit by searching for start codes; bytes before the first start code
// belong to no unit. Pictures are appended in the order the decoder hands them out, so a wrong
// output order fails the comparison too. A full run feeds all units, makes one call with null
// input to end the stream, then flushes until no picture is buffered.
std::vector<std::pair<size_t, size_t>> SplitNalUnits(const std::vector<uint8_t>& d) {
  std::vector<size_t> starts;
  for (size_t i = 0; i + 3 < d.size(); ++i) {
    if (d[i] == 0 && d[i + 1] == 0 && d[i + 2] == 1) {
      // A zero byte in front of the three-byte code belongs to the new unit. For 00 00 00 01 at
      // offset 10 the match comes at i = 11 and the stored start is 10, so the previous unit does
      // not keep a stray zero.
      starts.push_back(i > 0 && d[i - 1] == 0 ? i - 1 : i);
      i += 2;
    }
  }
  std::vector<std::pair<size_t, size_t>> units;
  for (size_t k = 0; k < starts.size(); ++k) {
    const size_t kEnd = k + 1 < starts.size() ? starts[k + 1] : d.size();
    units.push_back({starts[k], kEnd - starts[k]});
  }
  return units;
}

// Rows are copied at the visible width, without the stride padding, in the plane order of raw
// 4:2:0 video. Chroma sizes round up for odd dimensions, and both chroma planes share iStride[1].
// A 64x48 picture adds 3072 + 2 * 768 = 4608 bytes.
void AppendPicture(const SBufferInfo& info, std::vector<uint8_t>* pOut) {
  const int w = info.sPlaneLayout.iWidth, h = info.sPlaneLayout.iHeight;
  for (int y = 0; y < h; ++y)
    pOut->insert(pOut->end(), info.pPlanes[0] + y * info.sPlaneLayout.iStride[0],
                 info.pPlanes[0] + y * info.sPlaneLayout.iStride[0] + w);
  for (int p = 1; p < 3; ++p)
    for (int y = 0; y < (h + 1) / 2; ++y)
      pOut->insert(pOut->end(), info.pPlanes[p] + y * info.sPlaneLayout.iStride[1],
                   info.pPlanes[p] + y * info.sPlaneLayout.iStride[1] + (w + 1) / 2);
}

// Collects trace messages through a static callback that gets the Sink as its context pointer. The
// object has to stay alive for as long as the decoder may still log.
struct Sink {
  std::vector<std::string> messages;
  static void Cb(void* p, int, const char* m) { static_cast<Sink*>(p)->messages.push_back(m); }
  // Counts messages that contain the text; one message counts once even if the text occurs in it
  // twice.
  int Count(const std::string& t) const {
    int n = 0;
    for (const auto& m : messages) n += m.find(t) != std::string::npos;
    return n;
  }
};

struct StreamRun {
  std::vector<uint8_t> raw;
  std::vector<int> bufferedAfterCall;  // option 18 after every decoding call
  int iOutputsFromCalls = 0;
  int iOutputsFromFlush = 0;
  // Return codes of the decoding calls ORed together, so one nonzero code is still visible at the
  // end of the run.
  int iErrors = 0;
  int iProfile = -1, iLevel = -1;
  SarInfo sar = {};
  SDecoderStatistics stats = {};
  int iStatLogs = 0;
};

// Decodes a whole file and gathers what the tests check. Failures are recorded with EXPECT because
// ASSERT needs a function that returns void. The decoder is destroyed before the local sink goes
// out of scope.
StreamRun DecodeStream(const std::string& path, int iLogInterval = 1000) {
  StreamRun r;
  std::vector<uint8_t> s;
  EXPECT_TRUE(QuelTest::ReadFile(path, &s));
  ISVCDecoder* dec = nullptr;
  EXPECT_EQ(QuelCreateDecoder(&dec), 0);
  Sink sink;
  QuelTraceCallback cb = &Sink::Cb;
  void* ctx = &sink;
  // SetOption takes the address of a variable that holds the value, hence the pointers to cb and
  // ctx and not the values themselves.
  dec->SetOption(DECODER_OPTION_TRACE_CALLBACK, &cb);
  dec->SetOption(DECODER_OPTION_TRACE_CALLBACK_CTX, &ctx);
  int level = LOG_LEVEL_INFO;
  dec->SetOption(DECODER_OPTION_LOG_LEVEL, &level);
  SDecodingParam p = {};
  p.uiTargetDqLimit = 255;
  EXPECT_EQ(dec->Initialize(&p), 0);
  dec->SetOption(DECODER_OPTION_STATISTICS_LOG_INTERVAL, &iLogInterval);
  for (const auto& u : SplitNalUnits(s)) {
    unsigned char* dst[3] = {};
    SBufferInfo info = {};
    r.iErrors |= dec->DecodeFrameNoDelay(s.data() + u.first, static_cast<int>(u.second), dst, &info);
    if (info.iFrameReady == 1) {
      EXPECT_EQ(dst[0], info.pPlanes[0]);
      EXPECT_EQ(info.sPlaneLayout.iFormat, 23);
      AppendPicture(info, &r.raw);
      ++r.iOutputsFromCalls;
    }
    // The buffered count is sampled after every call, so a test can check it over the whole stream
    // and not just at the end.
    int b = -1;
    dec->GetOption(DECODER_OPTION_BUFFERED_FRAMES, &b);
    r.bufferedAfterCall.push_back(b);
  }
  dec->GetOption(DECODER_OPTION_PROFILE, &r.iProfile);
  dec->GetOption(DECODER_OPTION_LEVEL, &r.iLevel);
  dec->GetOption(DECODER_OPTION_GET_SAR_INFO, &r.sar);
  unsigned char* dst[3] = {};
  SBufferInfo info = {};
  // The null call ends the stream. A picture it hands out is counted with the decoding calls, not
  // with the flush.
  r.iErrors |= dec->DecodeFrame2(nullptr, 0, dst, &info);
  if (info.iFrameReady == 1) {
    AppendPicture(info, &r.raw);
    ++r.iOutputsFromCalls;
  }
  // The bound of 64 ends the loop even if the buffered count never falls, so a broken decoder
  // fails the test and does not hang it.
  for (int guard = 0; guard < 64; ++guard) {
    int before = -1;
    EXPECT_EQ(dec->GetOption(DECODER_OPTION_BUFFERED_FRAMES, &before), 0);
    if (before <= 0) break;
    SBufferInfo f = {};
    unsigned char* fd[3] = {};
    EXPECT_EQ(dec->FlushFrame(fd, &f), 0);
    EXPECT_EQ(f.iFrameReady, 1);
    int after = -1;
    dec->GetOption(DECODER_OPTION_BUFFERED_FRAMES, &after);
    EXPECT_EQ(after, before - 1) << "one FlushFrame releases exactly one picture";
    // Without a ready picture there are no planes to copy, and the count could stay the same, so
    // the loop ends here.
    if (f.iFrameReady != 1) break;
    AppendPicture(f, &r.raw);
    ++r.iOutputsFromFlush;
  }
  // Statistics are read after the flush, but before the decoder is destroyed.
  dec->GetOption(DECODER_OPTION_GET_STATISTICS, &r.stats);
  r.iStatLogs = sink.Count("DecoderStatistics: uiWidth=");
  QuelDestroyDecoder(dec);
  return r;
}

// Gives each test its own temporary folder with a 64x48 source clip of 10 frames. The picture
// counts and sizes expected below come from these numbers.
class DecoderApiStream : public ::testing::Test {
 protected:
  void SetUp() override {
    ZORVAN_REQUIRE_TOOL("x264");
    ZORVAN_REQUIRE_TOOL("ffmpeg");
    ASSERT_TRUE(QuelTest::WriteSyntheticY4m(m_dir.File("src.y4m"), 64, 48, 10, QuelTest::Content::kMovingBoxes, 3));
  }
  // Returns the path even when encoding fails; the failure is recorded here, and the test goes on
  // to its own checks of the file.
  std::string Encode(const std::string& name, const std::string& options) {
    const std::string kOut = m_dir.File(name);
    EXPECT_TRUE(QuelTest::X264Encode(m_dir.File("src.y4m"), kOut, options));
    return kOut;
  }
  QuelTest::TempDir m_dir;
};

// Baseline has no B pictures, so decoding order is display order and nothing needs to wait. All 10
// pictures come from the calls, and the buffered count is 0 after each one.
TEST_F(DecoderApiStream, BaselinePicturesComeOutOfTheCallThatCompletedThem) {
  const std::string kStream = Encode("base.264", "--profile baseline --preset veryfast --qp 30 --sar 5:7");
  std::vector<uint8_t> ref;
  ASSERT_TRUE(QuelTest::FfmpegDecodeRaw(kStream, &ref));
  const StreamRun r = DecodeStream(kStream);
  EXPECT_EQ(r.iErrors, 0);
  EXPECT_TRUE(r.raw == ref);
  EXPECT_EQ(r.iOutputsFromCalls, 10);
  EXPECT_EQ(r.iOutputsFromFlush, 0);
  for (int b : r.bufferedAfterCall) EXPECT_EQ(b, 0);
  EXPECT_EQ(r.iProfile, 66);
  EXPECT_GT(r.iLevel, 0);
  EXPECT_EQ(r.sar.uiAspectWidth, 5u);
  EXPECT_EQ(r.sar.uiAspectHeight, 7u);
  EXPECT_EQ(r.stats.uiDecodedFrameCount, 10u);
  EXPECT_GE(r.stats.iAvgLumaQp, 0);
}

// Fed one NAL unit per call, a picture of three slices stays open until its last slice, which
// hands it out; the luma-QP statistic follows the constant QP of the stream.
TEST_F(DecoderApiStream, SlicesFedOneByOneComeOutWithTheLastSliceOfTheirPicture) {
  // Setting both QP ratios to 1 removes the offset between picture types, so every picture is
  // coded at QP 30 and the average can be compared exactly.
  const std::string kStream =
      Encode("slices.264", "--profile baseline --preset veryfast --slices 3 --qp 30 --ipratio 1 --pbratio 1");
  std::vector<uint8_t> ref;
  ASSERT_TRUE(QuelTest::FfmpegDecodeRaw(kStream, &ref));
  const StreamRun r = DecodeStream(kStream);
  EXPECT_EQ(r.iErrors, 0);
  EXPECT_TRUE(r.raw == ref);
  EXPECT_EQ(r.iOutputsFromCalls, 10);
  EXPECT_EQ(r.iOutputsFromFlush, 0);
  for (int b : r.bufferedAfterCall) EXPECT_EQ(b, 0);
  EXPECT_EQ(r.stats.uiDecodedFrameCount, 10u);
  EXPECT_EQ(r.stats.iAvgLumaQp, 30);
}

// One picture is held back until the next one arrives. With 10 pictures the calls, including the
// null call that ends the stream, give out 9 and the flush gives out the last.
TEST_F(DecoderApiStream, MainWithoutBHoldsOnePictureAndFlushReleasesTheLast) {
  const std::string kStream = Encode("main.264", "--profile main --preset fast --bframes 0 --qp 30");
  std::vector<uint8_t> ref;
  ASSERT_TRUE(QuelTest::FfmpegDecodeRaw(kStream, &ref));
  const StreamRun r = DecodeStream(kStream, 2);
  EXPECT_EQ(r.iErrors, 0);
  EXPECT_TRUE(r.raw == ref);
  EXPECT_EQ(r.iOutputsFromCalls, 9);
  EXPECT_EQ(r.iOutputsFromFlush, 1);
  EXPECT_EQ(r.iProfile, 77);
  // Ten decoded frames at an interval of 2 give 10 / 2 = 5 lines. With the default interval of
  // 1000 used by the other tests, a clip of this length logs none.
  EXPECT_EQ(r.iStatLogs, 5) << "a statistics line every 2 frames";
}

TEST_F(DecoderApiStream, BFramesLeaveInPocOrderAndTheFlushDrainsTheRest) {
  const std::string kStream =
      Encode("high.264", "--profile high --preset medium --bframes 3 --b-pyramid normal --qp 28");
  std::vector<uint8_t> ref;
  ASSERT_TRUE(QuelTest::FfmpegDecodeRaw(kStream, &ref));
  const StreamRun r = DecodeStream(kStream);
  EXPECT_EQ(r.iErrors, 0);
  EXPECT_TRUE(r.raw == ref) << "display order differs from ffmpeg";
  // How many pictures wait at the end depends on the reordering, so just the total is fixed, along
  // with at least one picture from the flush.
  EXPECT_EQ(r.iOutputsFromCalls + r.iOutputsFromFlush, 10);
  EXPECT_GE(r.iOutputsFromFlush, 1);
  EXPECT_EQ(r.iProfile, 100);
  EXPECT_EQ(r.iStatLogs, 0);
}

// In parse-only mode the decoder returns bitstream data and no pictures. The returned access units
// are joined into a new file, and ffmpeg must decode it to the same pictures as the original
// stream.
TEST_F(DecoderApiStream, ParseOnlyReemitsAccessUnitsThatFfmpegDecodesTheSame) {
  const std::string kStream = Encode("p.264", "--profile high --preset fast --bframes 2 --qp 30");
  std::vector<uint8_t> s, ref;
  ASSERT_TRUE(QuelTest::ReadFile(kStream, &s));
  ASSERT_TRUE(QuelTest::FfmpegDecodeRaw(kStream, &ref));
  ISVCDecoder* dec = nullptr;
  ASSERT_EQ(QuelCreateDecoder(&dec), 0);
  SDecodingParam p = {};
  p.bParseOnly = true;
  ASSERT_EQ(dec->Initialize(&p), 0);
  std::vector<uint8_t> out;
  int iAus = 0, iErrors = 0;
  auto take = [&](const SParserBsInfo& info) {
    // A call that completes no access unit reports no NAL units, and is then neither counted nor
    // copied.
    if (info.iNalCount <= 0) return;
    ++iAus;
    size_t n = 0;
    // The units lie back to back in pDstBuff, so the sum of their lengths is the number of bytes
    // to copy.
    for (int k = 0; k < info.iNalCount; ++k) n += static_cast<size_t>(info.pNalLenInByte[k]);
    out.insert(out.end(), info.pDstBuff, info.pDstBuff + n);
    EXPECT_EQ(info.iSpsWidth, 64);
    EXPECT_EQ(info.iSpsHeight, 48);
  };
  for (const auto& u : SplitNalUnits(s)) {
    SParserBsInfo info = {};
    iErrors |= dec->DecodeParser(s.data() + u.first, static_cast<int>(u.second), &info);
    take(info);
  }
  // The last access unit has no unit after it to mark its end, so a final null call collects what
  // may still be pending.
  SParserBsInfo info = {};
  iErrors |= dec->DecodeParser(nullptr, 0, &info);
  take(info);
  SDecoderStatistics st = {};
  ASSERT_EQ(dec->GetOption(DECODER_OPTION_GET_STATISTICS, &st), 0);
  QuelDestroyDecoder(dec);
  EXPECT_EQ(iErrors, 0);
  EXPECT_EQ(iAus, 10);
  EXPECT_EQ(st.uiDecodedFrameCount, 10u);
  ASSERT_TRUE(QuelTest::WriteFile(m_dir.File("reemitted.264"), out.data(), out.size()));
  std::vector<uint8_t> got;
  ASSERT_TRUE(QuelTest::FfmpegDecodeRaw(m_dir.File("reemitted.264"), &got));
  EXPECT_TRUE(got == ref);
}

// Access units of a few hundred kilobytes (noise at QP 1) are larger than the input and parse-only
// buffers a decoder starts with: the buffers grow, and what comes out is what ffmpeg decodes, fed
// one NAL unit per call, parse-only, and as the whole stream in one call.
TEST_F(DecoderApiStream, AccessUnitsLargerThanTheFirstBuffersDecodeAsFfmpeg) {
  ASSERT_TRUE(QuelTest::WriteSyntheticY4m(m_dir.File("noise.y4m"), 320, 240, 3, QuelTest::Content::kNoise, 7));
  const std::string kStream = m_dir.File("noise.264");
  ASSERT_TRUE(QuelTest::X264Encode(m_dir.File("noise.y4m"), kStream, "--preset ultrafast --qp 1 --keyint 1"));
  std::vector<uint8_t> s, ref;
  ASSERT_TRUE(QuelTest::ReadFile(kStream, &s));
  ASSERT_GT(s.size(), 3u * 150000u);
  ASSERT_TRUE(QuelTest::FfmpegDecodeRaw(kStream, &ref));

  const StreamRun r = DecodeStream(kStream);
  EXPECT_EQ(r.iErrors, 0);
  EXPECT_TRUE(r.raw == ref) << "one NAL unit per call";

  ISVCDecoder* dec = nullptr;
  ASSERT_EQ(QuelCreateDecoder(&dec), 0);
  SDecodingParam p = {};
  p.bParseOnly = true;
  ASSERT_EQ(dec->Initialize(&p), 0);
  std::vector<uint8_t> out;
  int iErrors = 0;
  auto take = [&](const SParserBsInfo& info) {
    size_t n = 0;
    for (int k = 0; k < info.iNalCount; ++k) n += static_cast<size_t>(info.pNalLenInByte[k]);
    if (n > 0) out.insert(out.end(), info.pDstBuff, info.pDstBuff + n);
  };
  for (const auto& u : SplitNalUnits(s)) {
    SParserBsInfo info = {};
    iErrors |= dec->DecodeParser(s.data() + u.first, static_cast<int>(u.second), &info);
    take(info);
  }
  SParserBsInfo info = {};
  iErrors |= dec->DecodeParser(nullptr, 0, &info);
  take(info);
  QuelDestroyDecoder(dec);
  EXPECT_EQ(iErrors, 0);
  ASSERT_TRUE(QuelTest::WriteFile(m_dir.File("reemitted.264"), out.data(), out.size()));
  std::vector<uint8_t> got;
  ASSERT_TRUE(QuelTest::FfmpegDecodeRaw(m_dir.File("reemitted.264"), &got));
  EXPECT_TRUE(got == ref) << "parse-only re-emission";

  dec = nullptr;
  ASSERT_EQ(QuelCreateDecoder(&dec), 0);
  SDecodingParam q = {};
  ASSERT_EQ(dec->Initialize(&q), 0);
  std::vector<uint8_t> whole;
  unsigned char* dst[3] = {};
  SBufferInfo bi = {};
  iErrors = dec->DecodeFrame2(s.data(), static_cast<int>(s.size()), dst, &bi);
  if (bi.iFrameReady == 1) AppendPicture(bi, &whole);
  int iEnd = 1;
  dec->SetOption(DECODER_OPTION_STREAM_END, &iEnd);
  for (int i = 0; i < 8; ++i) {
    SBufferInfo fi = {};
    iErrors |= dec->FlushFrame(dst, &fi);
    if (fi.iFrameReady != 1) break;
    AppendPicture(fi, &whole);
  }
  QuelDestroyDecoder(dec);
  EXPECT_EQ(iErrors, 0);
  EXPECT_TRUE(whole == ref) << "the whole stream in one call";
}

// Feeds a stream NAL unit by NAL unit with DecodeFrameNoDelay and appends every picture handed out.
int FeedAll(ISVCDecoder* dec, const std::vector<uint8_t>& s, std::vector<uint8_t>* pOut) {
  int iErrors = 0;
  for (const auto& u : SplitNalUnits(s)) {
    unsigned char* dst[3] = {};
    SBufferInfo info = {};
    iErrors |= dec->DecodeFrameNoDelay(s.data() + u.first, static_cast<int>(u.second), dst, &info);
    if (info.iFrameReady == 1) AppendPicture(info, pOut);
  }
  return iErrors;
}

// Ends the stream and takes out every waiting picture, to be called after FeedAll. It returns the
// ORed codes of the decoding and flush calls, and like DecodeStream it stops after 64 rounds at
// the latest.
int Drain(ISVCDecoder* dec, std::vector<uint8_t>* pOut) {
  unsigned char* dst[3] = {};
  SBufferInfo info = {};
  int iErrors = dec->DecodeFrame2(nullptr, 0, dst, &info);
  if (info.iFrameReady == 1) AppendPicture(info, pOut);
  for (int guard = 0; guard < 64; ++guard) {
    int n = 0;
    dec->GetOption(DECODER_OPTION_BUFFERED_FRAMES, &n);
    if (n <= 0) break;
    SBufferInfo f = {};
    iErrors |= dec->FlushFrame(dst, &f);
    if (f.iFrameReady != 1) break;
    AppendPicture(f, pOut);
  }
  return iErrors;
}

// A prefix NAL unit (type 14, nal_ref_idc 3, non-IDR, dependency 0) goes before the first P slice;
// ffmpeg ignores prefix units. The intact one (store_ref_base_pic_flag 0, no extension) and a damaged
// one (store_ref_base_pic_flag 1, then the end: the reference-base marking it announces is missing)
// are both taken without an error state and the pictures decode as ffmpeg decodes them: a prefix
// carries nothing a base-layer picture needs, so its damage must not cost the pictures after it.
struct PrefixCase {
  const char* kpName;
  uint8_t uiPayload;
  int iPrefixState;
};
void PrintTo(const PrefixCase& c, std::ostream* os) { *os << c.kpName; }

class DecoderApiPrefix : public DecoderApiStream, public ::testing::WithParamInterface<PrefixCase> {};

TEST_P(DecoderApiPrefix, PrefixBeforeAPSliceIsCheckedAndIgnored) {
  const PrefixCase& c = GetParam();
  const std::string kStream = Encode("pfx.264", "--profile baseline --preset veryfast --qp 30 --keyint 30");
  std::vector<uint8_t> s, ref;
  ASSERT_TRUE(QuelTest::ReadFile(kStream, &s));
  ASSERT_TRUE(QuelTest::FfmpegDecodeRaw(kStream, &ref));
  ISVCDecoder* dec = nullptr;
  ASSERT_EQ(QuelCreateDecoder(&dec), 0);
  SDecodingParam p = {};
  p.uiTargetDqLimit = 255;
  ASSERT_EQ(dec->Initialize(&p), 0);
  const uint8_t kPrefix[] = {0, 0, 0, 1, 0x6E, 0x80, 0x80, 0x07, c.uiPayload};
  std::vector<uint8_t> out;
  int iPrefixState = -1, iOthers = 0;
  for (const auto& u : SplitNalUnits(s)) {
    size_t k = u.first;
    while (s[k] == 0) ++k;
    const int kType = s[k + 1] & 0x1F;
    unsigned char* dst[3] = {};
    SBufferInfo info = {};
    if (kType == 1 && iPrefixState < 0) {
      iPrefixState = dec->DecodeFrameNoDelay(kPrefix, sizeof(kPrefix), dst, &info);
      if (info.iFrameReady == 1) AppendPicture(info, &out);
      info = {};
    }
    iOthers |= dec->DecodeFrameNoDelay(s.data() + u.first, static_cast<int>(u.second), dst, &info);
    if (info.iFrameReady == 1) AppendPicture(info, &out);
  }
  iOthers |= Drain(dec, &out);
  QuelDestroyDecoder(dec);
  EXPECT_EQ(iPrefixState, c.iPrefixState);
  EXPECT_EQ(iOthers, 0);
  EXPECT_TRUE(out == ref);
}

// Payload bytes: 0x20 = store_ref_base_pic_flag 0, additional extension 0, stop bit; 0xC0 =
// store_ref_base_pic_flag 1 followed by the stop bit.
INSTANTIATE_TEST_SUITE_P(Prefix, DecoderApiPrefix,
                         ::testing::Values(PrefixCase{"intact", 0x20, 0}, PrefixCase{"truncated_marking", 0xC0, 0}),
                         [](const ::testing::TestParamInfo<PrefixCase>& i) { return std::string(i.param.kpName); });

TEST_F(DecoderApiStream, AfterAnOversizedCallTheRebuiltDecoderDecodesTheStreamAgain) {
  const std::string kStream = Encode("r.264", "--profile high --preset fast --bframes 2 --qp 30");
  std::vector<uint8_t> s, ref;
  ASSERT_TRUE(QuelTest::ReadFile(kStream, &s));
  ASSERT_TRUE(QuelTest::FfmpegDecodeRaw(kStream, &ref));
  ISVCDecoder* dec = nullptr;
  ASSERT_EQ(QuelCreateDecoder(&dec), 0);
  SDecodingParam p = {};
  p.uiTargetDqLimit = 255;
  ASSERT_EQ(dec->Initialize(&p), 0);
  // Half the stream, so that pictures wait in the reorder list when the reset comes.
  std::vector<uint8_t> half(s.begin(), s.begin() + static_cast<long>(s.size() / 2)), ignored;
  // The return value is ignored because the cut at half the size can fall inside a NAL unit and
  // leave it damaged.
  FeedAll(dec, half, &ignored);
  // The buffer starts with 00 00 01 and a NAL header of type 9, an access unit delimiter; the rest
  // is zeros. It is the length of the call that this test is about.
  std::vector<unsigned char> big(7077888 + 16, 0);
  big[2] = 1;
  big[3] = 0x09;
  unsigned char* dst[3] = {};
  SBufferInfo info = {};
  EXPECT_EQ(dec->DecodeFrame2(big.data(), static_cast<int>(big.size()), dst, &info), 0x4000);
  int n = -1;
  EXPECT_EQ(dec->GetOption(DECODER_OPTION_BUFFERED_FRAMES, &n), 0);
  EXPECT_EQ(n, 0) << "the reset empties the reorder list";
  std::vector<uint8_t> out;
  // The same decoder object is used without another Initialize call, so it must have restored its
  // own parameters after the reset.
  EXPECT_EQ(FeedAll(dec, s, &out), 0);
  EXPECT_EQ(Drain(dec, &out), 0);
  EXPECT_TRUE(out == ref);
  QuelDestroyDecoder(dec);
}

TEST_F(DecoderApiStream, InitializeAgainWhilePicturesWaitStartsClean) {
  const std::string kStream = Encode("i.264", "--profile high --preset fast --bframes 3 --qp 30");
  std::vector<uint8_t> s, ref;
  ASSERT_TRUE(QuelTest::ReadFile(kStream, &s));
  ASSERT_TRUE(QuelTest::FfmpegDecodeRaw(kStream, &ref));
  ISVCDecoder* dec = nullptr;
  ASSERT_EQ(QuelCreateDecoder(&dec), 0);
  SDecodingParam p = {};
  p.uiTargetDqLimit = 255;
  ASSERT_EQ(dec->Initialize(&p), 0);
  std::vector<uint8_t> ignored;
  FeedAll(dec, s, &ignored);
  int n = 0;
  dec->GetOption(DECODER_OPTION_BUFFERED_FRAMES, &n);
  EXPECT_GT(n, 0) << "a B stream leaves pictures waiting before the flush";
  // Initialize is repeated with no Uninitialize in between, so it has to drop the waiting pictures
  // itself. Leftovers would show up in front of the second decode and break the comparison.
  ASSERT_EQ(dec->Initialize(&p), 0);
  dec->GetOption(DECODER_OPTION_BUFFERED_FRAMES, &n);
  EXPECT_EQ(n, 0);
  std::vector<uint8_t> out;
  EXPECT_EQ(FeedAll(dec, s, &out), 0);
  EXPECT_EQ(Drain(dec, &out), 0);
  EXPECT_TRUE(out == ref);
  // Uninitialize with pictures waiting, then destroy: nothing may leak or dangle.
  FeedAll(dec, s, &ignored);
  EXPECT_EQ(dec->Uninitialize(), 0);
  QuelDestroyDecoder(dec);
}

// This call has no SBufferInfo: a non-null dst[0] tells that a picture came out, and size and
// strides are returned through the arguments.
TEST_F(DecoderApiStream, OlderDecodeFrameWritesSizeAndStridesBackOnSuccess) {
  const std::string kStream = Encode("d.264", "--profile baseline --preset veryfast --qp 30");
  std::vector<uint8_t> s;
  ASSERT_TRUE(QuelTest::ReadFile(kStream, &s));
  ISVCDecoder* dec = nullptr;
  ASSERT_EQ(QuelCreateDecoder(&dec), 0);
  SDecodingParam p = {};
  ASSERT_EQ(dec->Initialize(&p), 0);
  int iPictures = 0;
  for (const auto& u : SplitNalUnits(s)) {
    unsigned char* dst[3] = {};
    // Starting at -1 makes a value that was not written fail the checks below.
    int stride[2] = {-1, -1}, w = -1, h = -1;
    const int r = dec->DecodeFrame(s.data() + u.first, static_cast<int>(u.second), dst, stride, w, h);
    EXPECT_EQ(r, 0);
    if (dst[0] != nullptr) {
      ++iPictures;
      EXPECT_EQ(w, 64);
      EXPECT_EQ(h, 48);
      // A stride may be larger than the row for padding, but not smaller: 64 luma samples and 64 /
      // 2 = 32 chroma samples.
      EXPECT_GE(stride[0], 64);
      EXPECT_GE(stride[1], 32);
    }
  }
  unsigned char* dst[3] = {};
  int stride[2] = {0, 0}, w = 0, h = 0;
  // A picture that only the final null call hands out still counts towards the 10.
  EXPECT_EQ(dec->DecodeFrame(nullptr, 0, dst, stride, w, h), 0);
  if (dst[0] != nullptr) ++iPictures;
  EXPECT_EQ(iPictures, 10);
  QuelDestroyDecoder(dec);
}

}  // namespace
