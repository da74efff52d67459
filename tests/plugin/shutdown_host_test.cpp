// Zorvan. Licensed under the BSD 2-Clause licence.
// shutdown_host_test.cpp: threading, shutdown and refused host services through the test host:
// results only on the main thread and never inside the host's call, DecodingComplete and
// EncodingComplete with work in flight, failed initialisation, no frame or thread left behind
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/plugin/plugin_fixture.h"
#include "tests/plugin/plugin_streams.h"
#include "tests/support/test_support.h"

namespace QuelTest {
namespace {

// The repository's sample stream (12 pictures, 128x96) twice over, one access unit per frame.
std::vector<std::vector<uint8_t>> SampleFrames() {
  std::vector<uint8_t> vStream;
  if (!ReadFile(std::string(ZORVAN_SOURCE_DIR) + "/tests/data/sample.264", &vStream)) return {};
  std::vector<std::vector<uint8_t>> vFrames;
  for (int r = 0; r < 2; ++r)
    for (const auto& kAu : GroupAccessUnits(SplitNalUnits(vStream))) vFrames.push_back(AnnexB(kAu));
  return vFrames;
}

size_t Count(const std::vector<HostEvent>& kEvents, HostEvent::Kind eKind, int iError = -1) {
  size_t n = 0;
  for (const auto& kE : kEvents)
    if (kE.eKind == eKind && (iError < 0 || kE.iError == iError)) ++n;
  return n;
}

// A grey I420 frame of the given size with a moving bar, so that pictures differ.
GMPVideoi420Frame* GreyFrame(int iWidth, int iHeight, int iIndex, uint64_t uiTimestamp) {
  std::vector<uint8_t> vY(static_cast<size_t>(iWidth) * iHeight, 128);
  for (int y = 0; y < iHeight; ++y)
    for (int x = 0; x < 8; ++x) vY[static_cast<size_t>(y) * iWidth + (x + 4 * iIndex) % iWidth] = 235;
  const size_t kC = static_cast<size_t>((iWidth + 1) / 2) * ((iHeight + 1) / 2);
  std::vector<uint8_t> vU(kC, 128), vV(kC, 128);
  return TestHost::Get().NewI420Frame(iWidth, iHeight, vY.data(), vU.data(), vV.data(), uiTimestamp);
}

TEST_F(PluginHostTest, GetApiKnowsTheTwoNames) {
  void* pOut = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(Host().GetApiResult("decode-videos", &pOut), GMPGenericErr);
  EXPECT_EQ(pOut, reinterpret_cast<void*>(0x1)) << "left alone for an unknown name";
  EXPECT_EQ(Host().GetApiResult("", &pOut), GMPGenericErr);
  GMPVideoDecoder* pDecoder = NewDecoder();
  GMPVideoEncoder* pEncoder = NewEncoder();
  ASSERT_NE(pDecoder, nullptr);
  ASSERT_NE(pEncoder, nullptr);
  // Objects that were never initialised complete cleanly.
  Complete(pDecoder);
  Complete(pEncoder);
}

// No frame-type list means no particular request; the frame is encoded and released all the same.
TEST_F(PluginHostTest, EncodeWithoutFrameTypes) {
  GMPVideoEncoder* pEncoder = NewEncoder();
  ASSERT_NE(pEncoder, nullptr);
  const GMPVideoCodec kSettings = HostCodecSettings(35, 64, 48);
  Host().Call([&] { pEncoder->InitEncode(kSettings, nullptr, 0, Host().EncoderCallback(), 1, 0); });
  for (int i = 0; i < 3; ++i) {
    GMPVideoi420Frame* pFrame = GreyFrame(64, 48, i, i * 33333);
    Host().Call([&] { pEncoder->Encode(pFrame, nullptr, 0, nullptr, 0); });
  }
  ASSERT_TRUE(Host().PumpUntil([&] { return Host().LiveFrames() == 0; }));
  EXPECT_EQ(Count(Host().Events(), HostEvent::kError), 0u);
  Complete(pEncoder);
}

struct ResetCase {
  const char* kpName;
  uint32_t uiApiVersion;
};

std::string ResetName(const ::testing::TestParamInfo<ResetCase>& kInfo) {
  return kInfo.param.kpName;
}

const ResetCase kResets[] = {{"api33_answers_at_once", 33}, {"api34_drops_held_pictures", 34}};

class PluginReset : public PluginHostTest, public ::testing::WithParamInterface<ResetCase> {};

// The sample stream has B pictures, so pictures are still held for reordering after the last Decode.
// Version 34 flushes and drops them before answering; version 33 answers at once and leaves them, so
// that Drain still hands them out.
TEST_P(PluginReset, HeldPicturesByVersion) {
  auto vFrames = SampleFrames();
  ASSERT_EQ(vFrames.size(), 24u);
  vFrames.resize(12);
  GMPVideoDecoder* pDecoder = NewDecoder();
  ASSERT_NE(pDecoder, nullptr);
  const GMPVideoCodec kSettings = HostCodecSettings(GetParam().uiApiVersion, 128, 96);
  Host().Call([&] { pDecoder->InitDecode(kSettings, nullptr, 0, Host().DecoderCallback(), 1); });
  for (size_t i = 0; i < vFrames.size(); ++i) {
    GMPVideoEncodedFrame* pFrame = Host().NewEncodedFrame(vFrames[i], GMP_BufferLength32, i * 1000);
    Host().Call([&] { pDecoder->Decode(pFrame, false, nullptr, 0, -1); });
  }
  ASSERT_TRUE(Host().PumpUntil([&] { return Host().EventCount() >= vFrames.size(); }));
  const size_t kDecoded = Count(Host().Events(), HostEvent::kDecoded);
  ASSERT_LT(kDecoded, vFrames.size()) << "the stream should leave pictures held";
  Host().Call([&] { pDecoder->Reset(); });
  ASSERT_TRUE(Host().PumpUntil([&] { return Count(Host().Events(), HostEvent::kResetComplete) == 1; }));
  Host().Call([&] { pDecoder->Drain(); });
  ASSERT_TRUE(Host().PumpUntil([&] { return Count(Host().Events(), HostEvent::kDrainComplete) == 1; }));
  const size_t kAfter = Count(Host().Events(), HostEvent::kDecoded) - kDecoded;
  if (GetParam().uiApiVersion >= 34) {
    EXPECT_EQ(kAfter, 0u);
  } else {
    EXPECT_EQ(kDecoded + kAfter, vFrames.size());
  }
  // Decoding goes on after a reset: the stream starts again at its IDR picture.
  GMPVideoEncodedFrame* pFrame = Host().NewEncodedFrame(vFrames[0], GMP_BufferLength32, 99000);
  Host().Call([&] { pDecoder->Decode(pFrame, false, nullptr, 0, -1); });
  ASSERT_TRUE(Host().PumpUntil([&] { return Host().LiveFrames() == 0; }));
  EXPECT_EQ(Count(Host().Events(), HostEvent::kError), 0u);
  Complete(pDecoder);
}

INSTANTIATE_TEST_SUITE_P(Plugin, PluginReset, ::testing::ValuesIn(kResets), ResetName);

struct DamagedCase {
  const char* kpName;
  std::vector<uint8_t> vData;
  GMPBufferType eType;
};

std::string DamagedName(const ::testing::TestParamInfo<DamagedCase>& kInfo) {
  return kInfo.param.kpName;
}

const DamagedCase kDamaged[] = {
    {"empty", {}, GMP_BufferLength32},
    {"three_bytes", {0, 0, 1}, GMP_BufferLength32},
    {"length_past_end", {0x40, 0, 0, 0, 0x65, 0x88}, GMP_BufferLength32},
    {"length_zero", {0, 0, 0, 0, 0x65, 0x88, 0x84}, GMP_BufferLength32},
    {"negative_length", {0xF0, 0xFF, 0xFF, 0xFF, 0x65, 0x88}, GMP_BufferLength32},
    {"noise",
     {0x17, 0x00, 0x00, 0x00, 0x65, 0xFF, 0x13, 0x77, 0x00, 0x00, 0x03, 0x01,
      0x99, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42, 0x42},
     GMP_BufferLength32},
    {"single_unit_type", {0x65, 0x88, 0x84, 0x00}, GMP_BufferSingle},
};

class PluginDamaged : public PluginHostTest, public ::testing::WithParamInterface<DamagedCase> {};

// Damaged frames (before and between good ones) give one outcome each and decoding goes on.
TEST_P(PluginDamaged, OneOutcomeEachAndDecodingGoesOn) {
  const auto kFrames = SampleFrames();
  ASSERT_FALSE(kFrames.empty());
  GMPVideoDecoder* pDecoder = NewDecoder();
  ASSERT_NE(pDecoder, nullptr);
  const GMPVideoCodec kSettings = HostCodecSettings(34, 128, 96);
  Host().Call([&] { pDecoder->InitDecode(kSettings, nullptr, 0, Host().DecoderCallback(), 1); });
  std::vector<std::vector<uint8_t>> vInputs = {GetParam().vData};
  std::vector<GMPBufferType> vTypes = {GetParam().eType};
  for (int i = 0; i < 12; ++i) {
    vInputs.push_back(kFrames[i]);
    vTypes.push_back(GMP_BufferLength32);
    if (i == 5) {
      vInputs.push_back(GetParam().vData);
      vTypes.push_back(GetParam().eType);
    }
  }
  for (size_t i = 0; i < vInputs.size(); ++i) {
    GMPVideoEncodedFrame* pFrame = Host().NewEncodedFrame(vInputs[i], vTypes[i], i * 1000);
    Host().Call([&] { pDecoder->Decode(pFrame, false, nullptr, 0, -1); });
  }
  ASSERT_TRUE(Host().PumpUntil([&] { return Host().EventCount() >= vInputs.size(); }));
  Host().PumpQuiet(50);
  const auto kEvents = Host().Events();
  EXPECT_EQ(kEvents.size(), vInputs.size()) << "one outcome per Decode";
  EXPECT_GT(Count(kEvents, HostEvent::kDecoded), 0u);
  for (const HostEvent& kE : kEvents) {
    if (kE.eKind == HostEvent::kError) {
      EXPECT_EQ(kE.iError, GMPDecodeErr);
    }
  }
  Complete(pDecoder);
}

INSTANTIATE_TEST_SUITE_P(Plugin, PluginDamaged, ::testing::ValuesIn(kDamaged), DamagedName);

enum Moment { kAtOnce, kWhileWorkerWaits, kAfterSomeResults };

struct InFlightCase {
  const char* kpName;
  bool bEncoder;
  Moment eMoment;
  bool bWithReset;
  bool bJoinDestroysQueued;  // the host's Join destroys queued tasks without running them
};

std::string InFlightName(const ::testing::TestParamInfo<InFlightCase>& kInfo) {
  return kInfo.param.kpName;
}

const InFlightCase kInFlight[] = {
    {"decoder_at_once", false, kAtOnce, false, false},
    {"decoder_while_worker_waits", false, kWhileWorkerWaits, false, false},
    {"decoder_after_some_results", false, kAfterSomeResults, false, false},
    {"decoder_reset_in_flight", false, kWhileWorkerWaits, true, false},
    {"decoder_join_destroys_queued", false, kAtOnce, false, true},
    {"encoder_at_once", true, kAtOnce, false, false},
    {"encoder_while_worker_waits", true, kWhileWorkerWaits, false, false},
    {"encoder_after_some_results", true, kAfterSomeResults, false, false},
    {"encoder_join_destroys_queued", true, kAtOnce, false, true},
};

class PluginInFlight : public PluginHostTest, public ::testing::WithParamInterface<InFlightCase> {};

// Completion with requests queued on the worker returns (the watchdog fails a deadlock), no result
// reaches the host afterwards, and every input frame is released exactly once.
TEST_P(PluginInFlight, CompleteReturnsAndReleasesEverything) {
  const InFlightCase& kC = GetParam();
  Host().sFaults.bJoinDestroysQueued = kC.bJoinDestroysQueued;
  const int kRequests = 24;
  size_t iEventsBefore = 0;
  if (!kC.bEncoder) {
    const auto kFrames = SampleFrames();
    ASSERT_EQ(kFrames.size(), 24u);
    GMPVideoDecoder* pDecoder = NewDecoder();
    ASSERT_NE(pDecoder, nullptr);
    const GMPVideoCodec kSettings = HostCodecSettings(34, 128, 96);
    Host().Call([&] { pDecoder->InitDecode(kSettings, nullptr, 0, Host().DecoderCallback(), 1); });
    for (int i = 0; i < kRequests; ++i) {
      GMPVideoEncodedFrame* pFrame = Host().NewEncodedFrame(kFrames[i], GMP_BufferLength32, i * 1000);
      Host().Call([&] { pDecoder->Decode(pFrame, false, nullptr, 0, -1); });
      if (kC.bWithReset && i == kRequests / 2) Host().Call([&] { pDecoder->Reset(); });
    }
    if (kC.eMoment == kWhileWorkerWaits) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (kC.eMoment == kAfterSomeResults) {
      ASSERT_TRUE(Host().PumpUntil([&] { return Host().EventCount() >= 5; }));
    }
    iEventsBefore = Host().EventCount();
    Complete(pDecoder);
  } else {
    GMPVideoEncoder* pEncoder = NewEncoder();
    ASSERT_NE(pEncoder, nullptr);
    const GMPVideoCodec kSettings = HostCodecSettings(36, 64, 48);
    Host().Call([&] { pEncoder->InitEncode(kSettings, nullptr, 0, Host().EncoderCallback(), 1, 0); });
    ASSERT_EQ(Count(Host().Events(), HostEvent::kError), 0u);
    for (int i = 0; i < kRequests; ++i) {
      GMPVideoi420Frame* pFrame = GreyFrame(64, 48, i, i * 33333);
      const GMPVideoFrameType kType = i == 0 ? kGMPKeyFrame : kGMPDeltaFrame;
      Host().Call([&] { pEncoder->Encode(pFrame, nullptr, 0, &kType, 1); });
      if (i == 3) Host().Call([&] { pEncoder->SetRates(200, 15); });
    }
    if (kC.eMoment == kWhileWorkerWaits) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (kC.eMoment == kAfterSomeResults) {
      Host().PumpUntil([&] { return Host().LiveFrames() <= kRequests - 5; });
    }
    iEventsBefore = Host().EventCount();
    Complete(pEncoder);
  }
  EXPECT_EQ(Host().EventCount(), iEventsBefore) << "results after completion";
}

INSTANTIATE_TEST_SUITE_P(Plugin, PluginInFlight, ::testing::ValuesIn(kInFlight), InFlightName);

enum Fault {
  kNone,
  kRefuseThread,
  kThreadNeverStarts,
  kRefuseMutex,
  kRefuseSyncRun,
  kRefuseFrame,
  kRefuseFrameBuffer,
  kCodecRefusesSettings,
  kNoPlatform
};

struct FaultCase {
  const char* kpName;
  bool bEncoder;
  Fault eFault;
  bool bInitFails;  // error 1 at initialisation, and for every later request
  bool bDelivers;   // pictures (decoder) reach the host
};

std::string FaultName(const ::testing::TestParamInfo<FaultCase>& kInfo) {
  return kInfo.param.kpName;
}

const FaultCase kFaults[] = {
    {"decoder_none", false, kNone, false, true},
    {"decoder_thread_refused", false, kRefuseThread, true, false},
    {"decoder_thread_never_starts", false, kThreadNeverStarts, false, false},
    {"decoder_mutex_refused", false, kRefuseMutex, false, true},
    {"decoder_sync_run_refused", false, kRefuseSyncRun, false, false},
    {"decoder_frame_refused", false, kRefuseFrame, false, false},
    {"decoder_frame_buffer_refused", false, kRefuseFrameBuffer, false, false},
    {"decoder_no_platform", false, kNoPlatform, true, false},
    {"encoder_none", true, kNone, false, true},
    {"encoder_thread_refused", true, kRefuseThread, true, false},
    {"encoder_thread_never_starts", true, kThreadNeverStarts, false, false},
    {"encoder_mutex_refused", true, kRefuseMutex, true, false},
    {"encoder_sync_run_refused", true, kRefuseSyncRun, false, false},
    {"encoder_frame_refused", true, kRefuseFrame, false, false},
    {"encoder_frame_buffer_refused", true, kRefuseFrameBuffer, false, false},
    {"encoder_settings_refused", true, kCodecRefusesSettings, true, false},
    {"encoder_no_platform", true, kNoPlatform, true, false},
};

class PluginFaults : public PluginHostTest, public ::testing::WithParamInterface<FaultCase> {};

// A refused host service or codec: initialisation failures report error 1 once and every later
// request error 1 again; nothing crashes, every input frame is released, the worker is joined.
TEST_P(PluginFaults, RefusalsAreReportedAndNothingLeaks) {
  const FaultCase& kC = GetParam();
  HostFaults& rF = Host().sFaults;
  switch (kC.eFault) {
    case kRefuseThread:
      rF.bRefuseThread = true;
      break;
    case kThreadNeverStarts:
      rF.bThreadNeverStarts = true;
      break;
    case kRefuseMutex:
      rF.bRefuseMutex = true;
      break;
    case kRefuseSyncRun:
      rF.bRefuseSyncRun = true;
      break;
    case kRefuseFrame:
      rF.bRefuseFrame = true;
      break;
    case kRefuseFrameBuffer:
      rF.bRefuseFrameBuffer = true;
      break;
    case kNoPlatform:
      Host().Shutdown();
      break;
    default:
      break;
  }
  const int kRequests = 6;
  if (!kC.bEncoder) {
    const auto kFrames = SampleFrames();
    ASSERT_FALSE(kFrames.empty());
    GMPVideoDecoder* pDecoder = NewDecoder();
    ASSERT_NE(pDecoder, nullptr);
    const GMPVideoCodec kSettings = HostCodecSettings(34, 128, 96);
    Host().Call([&] { pDecoder->InitDecode(kSettings, nullptr, 0, Host().DecoderCallback(), 1); });
    for (int i = 0; i < kRequests; ++i) {
      GMPVideoEncodedFrame* pFrame = Host().NewEncodedFrame(kFrames[i], GMP_BufferLength32, i * 1000);
      Host().Call([&] { pDecoder->Decode(pFrame, false, nullptr, 0, -1); });
    }
    Host().Call([&] { pDecoder->Reset(); });
    Host().Call([&] { pDecoder->Drain(); });
    Host().PumpQuiet(300);
    const auto kEvents = Host().Events();
    if (kC.bInitFails) {
      ASSERT_FALSE(kEvents.empty());
      EXPECT_EQ(kEvents[0].eKind, HostEvent::kError);
      EXPECT_EQ(kEvents[0].iError, GMPGenericErr);
      EXPECT_EQ(Count(kEvents, HostEvent::kError, GMPGenericErr), 1u + kRequests);
      EXPECT_EQ(Count(kEvents, HostEvent::kResetComplete), 1u);
      EXPECT_EQ(Count(kEvents, HostEvent::kDrainComplete), 1u);
    } else {
      EXPECT_EQ(Count(kEvents, HostEvent::kError), 0u);
    }
    EXPECT_EQ(Count(kEvents, HostEvent::kDecoded) > 0, kC.bDelivers);
    if (kC.eFault == kNone || kC.eFault == kRefuseMutex) {
      EXPECT_EQ(Count(kEvents, HostEvent::kDecoded) + Count(kEvents, HostEvent::kInputExhausted),
                static_cast<size_t>(kRequests));
    }
    Complete(pDecoder);
  } else {
    GMPVideoEncoder* pEncoder = NewEncoder();
    ASSERT_NE(pEncoder, nullptr);
    GMPVideoCodec sSettings = HostCodecSettings(35, 64, 48);
    if (kC.eFault == kCodecRefusesSettings) sSettings.mMode = kGMPStreamingVideo;  // usage type 3
    Host().Call([&] { pEncoder->InitEncode(sSettings, nullptr, 0, Host().EncoderCallback(), 1, 0); });
    for (int i = 0; i < kRequests; ++i) {
      GMPVideoi420Frame* pFrame = GreyFrame(64, 48, i, i * 33333);
      const GMPVideoFrameType kType = i == 0 ? kGMPKeyFrame : kGMPDeltaFrame;
      Host().Call([&] { pEncoder->Encode(pFrame, nullptr, 0, &kType, 1); });
    }
    Host().Call([&] { pEncoder->SetRates(300, 20); });
    Host().Call([&] { pEncoder->SetChannelParameters(0, 10); });
    Host().Call([&] { pEncoder->SetPeriodicKeyFrames(true); });
    Host().PumpQuiet(300);
    const auto kEvents = Host().Events();
    if (kC.bInitFails) {
      ASSERT_FALSE(kEvents.empty());
      EXPECT_EQ(kEvents[0].eKind, HostEvent::kError);
      EXPECT_EQ(Count(kEvents, HostEvent::kError, GMPGenericErr), 1u + kRequests);
    } else {
      EXPECT_EQ(Count(kEvents, HostEvent::kError), 0u);
    }
    EXPECT_EQ(Count(kEvents, HostEvent::kEncoded), kC.bDelivers ? static_cast<size_t>(kRequests) : 0u);
    Complete(pEncoder);
  }
  if (kC.eFault == kNoPlatform) {
    EXPECT_EQ(Host().Init(), GMPNoErr);
  }
}

INSTANTIATE_TEST_SUITE_P(Plugin, PluginFaults, ::testing::ValuesIn(kFaults), FaultName);

}  // namespace
}  // namespace QuelTest
