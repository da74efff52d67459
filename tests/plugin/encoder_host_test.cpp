// Zorvan. Licensed under the BSD 2-Clause licence.
// encoder_host_test.cpp: encoding through the test host: length-prefixed output that ffmpeg decodes,
// key frames on request, rate changes, size-limited NAL units when the host sets a payload limit
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "tests/plugin/plugin_fixture.h"
#include "tests/plugin/plugin_streams.h"
#include "tests/support/test_support.h"

namespace QuelTest {
namespace {

const int kWidth = 160, kHeight = 120, kFrames = 60;

// Picture t of a moving pattern with some texture, so that the bit rate depends on the rate setting.
void Picture(int t, std::vector<uint8_t>* pY, std::vector<uint8_t>* pU, std::vector<uint8_t>* pV) {
  pY->resize(static_cast<size_t>(kWidth) * kHeight);
  pU->resize(static_cast<size_t>(kWidth / 2) * (kHeight / 2));
  pV->resize(pU->size());
  // The texture stays in place while the boxes move: fresh noise in every picture would be a scene change.
  uint32_t s = 12345u;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      s = s * 1103515245u + 12345u;
      const int kBox = (((x + 3 * t) / 20) ^ ((y + t) / 20)) & 1;
      (*pY)[static_cast<size_t>(y) * kWidth + x] = static_cast<uint8_t>((kBox ? 180 : 60) + ((s >> 16) & 15));
    }
  for (size_t i = 0; i < pU->size(); ++i) {
    (*pU)[i] = static_cast<uint8_t>(128 + (i + t) % 32);
    (*pV)[i] = static_cast<uint8_t>(128 - (i + 2 * t) % 32);
  }
}

struct EncodeRun {
  std::vector<HostEvent> vOut;  // encoded frames in order
  std::vector<uint8_t> vAnnexB;
  size_t iLargestUnit = 0;
  bool bWellFormed = true;
};

// Encodes kFrames pictures (key frames requested at 0 and 30); when uiLowRateKbps is not 0 the rate
// is changed to it after the first picture.
void RunEncoder(PluginHostTest* pTest, TestHost& rHost, uint32_t uiStartKbps, uint32_t uiLowRateKbps,
                uint32_t uiMaxPayload, EncodeRun* pRun, GMPVideoEncoder* pEncoder) {
  (void)pTest;
  GMPVideoCodec sSettings = HostCodecSettings(36, kWidth, kHeight);
  sSettings.mStartBitrate = uiStartKbps;
  sSettings.mMaxBitrate = uiStartKbps * 2;
  rHost.Call([&] { pEncoder->InitEncode(sSettings, nullptr, 0, rHost.EncoderCallback(), 1, uiMaxPayload); });
  std::vector<uint8_t> vY, vU, vV;
  const uint64_t kTick = 33333;
  for (int t = 0; t < kFrames; ++t) {
    Picture(t, &vY, &vU, &vV);
    GMPVideoi420Frame* pFrame = rHost.NewI420Frame(kWidth, kHeight, vY.data(), vU.data(), vV.data(), t * kTick);
    const GMPVideoFrameType kType = (t == 0 || t == 30) ? kGMPKeyFrame : kGMPDeltaFrame;
    rHost.Call([&] { pEncoder->Encode(pFrame, nullptr, 0, &kType, 1); });
    if (t == 0 && uiLowRateKbps) rHost.Call([&] { pEncoder->SetRates(uiLowRateKbps, 30); });
    // The real-time host waits for each picture before sending the next.
    rHost.PumpUntil([&] { return rHost.LiveFrames() == 0; });
  }
  for (const HostEvent& kE : rHost.Events()) {
    if (kE.eKind != HostEvent::kEncoded) continue;
    pRun->vOut.push_back(kE);
    // Units behind 32-bit host-order lengths that exclude the length field, each inside the buffer.
    size_t iPos = 0;
    while (iPos < kE.vData.size()) {
      uint32_t uiLen;
      if (kE.vData.size() - iPos < 4) {
        pRun->bWellFormed = false;
        break;
      }
      memcpy(&uiLen, kE.vData.data() + iPos, 4);
      if (uiLen == 0 || uiLen > kE.vData.size() - iPos - 4) {
        pRun->bWellFormed = false;
        break;
      }
      pRun->vAnnexB.insert(pRun->vAnnexB.end(), {0, 0, 0, 1});
      pRun->vAnnexB.insert(pRun->vAnnexB.end(), kE.vData.begin() + iPos + 4, kE.vData.begin() + iPos + 4 + uiLen);
      if (uiLen > pRun->iLargestUnit) pRun->iLargestUnit = uiLen;
      iPos += 4 + uiLen;
    }
  }
}

bool HasIdr(const HostEvent& kE) {
  size_t iPos = 0;
  while (iPos + 5 <= kE.vData.size()) {
    uint32_t uiLen;
    memcpy(&uiLen, kE.vData.data() + iPos, 4);
    if ((kE.vData[iPos + 4] & 0x1F) == 5) return true;
    iPos += 4 + uiLen;
  }
  return false;
}

struct EncodeCase {
  const char* kpName;
  uint32_t uiMaxPayload;  // 0: packetization mode 1
};

std::string CaseName(const ::testing::TestParamInfo<EncodeCase>& kInfo) {
  return kInfo.param.kpName;
}

const EncodeCase kCases[] = {{"packetization_mode1", 0}, {"payload_limit_1154", 1154}};

class PluginEncode : public PluginHostTest, public ::testing::WithParamInterface<EncodeCase> {};

TEST_P(PluginEncode, FfmpegDecodesEveryFrame) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  GMPVideoEncoder* pEncoder = NewEncoder();
  ASSERT_NE(pEncoder, nullptr);
  EncodeRun sRun;
  RunEncoder(this, Host(), 600, 0, GetParam().uiMaxPayload, &sRun, pEncoder);
  Complete(pEncoder);
  ASSERT_EQ(sRun.vOut.size(), static_cast<size_t>(kFrames));
  EXPECT_TRUE(sRun.bWellFormed);
  for (int t = 0; t < kFrames; ++t) {
    const HostEvent& kE = sRun.vOut[t];
    EXPECT_EQ(kE.uiTimestamp, static_cast<uint64_t>(t) * 33333) << "frame " << t;
    EXPECT_EQ(kE.iBufferType, GMP_BufferLength32);
    EXPECT_TRUE(kE.bComplete);
    EXPECT_EQ(kE.iWidth, kWidth);
    EXPECT_EQ(kE.iHeight, kHeight);
    ASSERT_EQ(kE.uiInfoLength, sizeof(GMPCodecSpecificInfo));
    GMPCodecSpecificInfo sInfo;
    memcpy(&sInfo, kE.vInfo.data(), sizeof(sInfo));
    EXPECT_EQ(sInfo.mCodecType, kGMPVideoCodecH264);
    EXPECT_EQ(sInfo.mBufferType, GMP_BufferLength32);
  }
  // Key frames where they were asked for.
  EXPECT_EQ(sRun.vOut[0].iFrameType, kGMPKeyFrame);
  EXPECT_EQ(sRun.vOut[30].iFrameType, kGMPKeyFrame);
  // An IDR picture exactly where one was requested.
  for (int t = 0; t < kFrames; ++t) EXPECT_EQ(HasIdr(sRun.vOut[t]), t == 0 || t == 30) << "frame " << t;
  if (GetParam().uiMaxPayload) {
    EXPECT_LE(sRun.iLargestUnit, GetParam().uiMaxPayload);
  }

  TempDir tmp;
  ASSERT_TRUE(WriteFile(tmp.File("out.264"), sRun.vAnnexB.data(), sRun.vAnnexB.size()));
  std::string sRaw;
  ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -err_detect explode -xerror -i " + ShellQuote(tmp.File("out.264")) +
                           " -f rawvideo -pix_fmt yuv420p - 2>/dev/null",
                       &sRaw),
            0);
  const size_t kFrameBytes = static_cast<size_t>(kWidth) * kHeight * 3 / 2;
  EXPECT_EQ(sRaw.size(), kFrameBytes * kFrames) << "ffmpeg decoded " << sRaw.size() / kFrameBytes << " frames";
}

INSTANTIATE_TEST_SUITE_P(Plugin, PluginEncode, ::testing::ValuesIn(kCases), CaseName);

// Between the requested key frames the encoder predicts: delta frames.
TEST_F(PluginHostTest, KeyFramesOnlyWhereRequested) {
  GMPVideoEncoder* pEncoder = NewEncoder();
  ASSERT_NE(pEncoder, nullptr);
  EncodeRun sRun;
  RunEncoder(this, Host(), 600, 0, 0, &sRun, pEncoder);
  Complete(pEncoder);
  ASSERT_EQ(sRun.vOut.size(), static_cast<size_t>(kFrames));
  for (int t = 0; t < kFrames; ++t) {
    const bool kKey = t == 0 || t == 30;
    EXPECT_EQ(sRun.vOut[t].iFrameType, kKey ? kGMPKeyFrame : kGMPDeltaFrame) << "frame " << t;
  }
}

TEST_F(PluginHostTest, SetRatesLowersTheOutputRate) {
  size_t iBytes[2] = {0, 0};
  for (int r = 0; r < 2; ++r) {
    Host().Reset();
    GMPVideoEncoder* pEncoder = NewEncoder();
    ASSERT_NE(pEncoder, nullptr);
    EncodeRun sRun;
    RunEncoder(this, Host(), 800, r == 1 ? 100 : 0, 0, &sRun, pEncoder);
    Complete(pEncoder);
    ASSERT_GT(sRun.vOut.size(), 0u);
    for (const HostEvent& kE : sRun.vOut) iBytes[r] += kE.vData.size();
  }
  // 100 instead of 800 kbit/s: well under half the bytes.
  EXPECT_LT(iBytes[1] * 2, iBytes[0]) << "800 kbit/s: " << iBytes[0] << " bytes, 100 kbit/s: " << iBytes[1];
}

}  // namespace
}  // namespace QuelTest
