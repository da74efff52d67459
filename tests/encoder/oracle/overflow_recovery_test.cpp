// Zorvan. Licensed under the BSD 2-Clause licence.
// overflow_recovery_test.cpp: a macroblock writer that runs out of room is recovered from: the macroblock is coded
// again 2 QP steps coarser, a picture that cannot be written at all is coded again coarser or dropped, and the
// streams decode in ffmpeg and in our decoder to the encoder's reconstruction
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encoder/encoder_context.h"
#include "encoder/quelEncoderExt.h"
#include "encoder/set_mb_syn_cavlc.h"
#include "tests/decoder/oracle/intra_oracle_util.h"
#include "tests/support/test_support.h"
#include "tools/util/encoder_recon.h"

using namespace QuelEnc;

namespace {

constexpr int kW = 96, kH = 64;

// The writer of the test reports "no room" for every macroblock whose luma QP is below g_iRefuseBelowQp.
int32_t g_iRefuseBelowQp = 0;
int32_t g_iRefusals = 0;
int32_t RefusingWriter(TagQuelEncCtx* pCtx, TagSlice* pSlice, TagMB* pCurMb) {
  if (pCurMb->uiLumaQp < g_iRefuseBelowQp) {
    ++g_iRefusals;
    return ENC_RESULT_VLC_OVERFLOW;
  }
  return QuelSpatialWriteMbSyn(pCtx, pSlice, pCurMb);
}

std::vector<uint8_t> Gradient(int iFrame) {
  std::vector<uint8_t> v(kW * kH * 3 / 2);
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) v[y * kW + x] = static_cast<uint8_t>((x * 3 + y * 5 + iFrame * 7 + (x * y) % 13) & 255);
  for (size_t i = kW * kH; i < v.size(); ++i) v[i] = static_cast<uint8_t>(100 + (i * 7) % 50);
  return v;
}

class OverflowRecovery : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QuelCreateSVCEncoder(&m_pEnc), 0);
    int iLevel = LOG_LEVEL_QUIET;
    m_pEnc->SetOption(ENCODER_OPTION_LOG_LEVEL, &iLevel);
    TagEncParamExt p;
    ASSERT_EQ(m_pEnc->GetDefaultParams(&p), 0);
    p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = kW;
    p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = kH;
    p.iRCMode = RC_DISABLED_MODE;
    p.sSpatialLayers[0].iDLayerQp = 26;
    p.uiIntraPeriod = 1;
    ASSERT_EQ(m_pEnc->InitializeExt(&p), 0);
    g_iRefuseBelowQp = 0;
    g_iRefusals = 0;
  }
  void TearDown() override {
    if (m_pEnc) {
      m_pEnc->Uninitialize();
      QuelDestroySVCEncoder(m_pEnc);
    }
  }
  TagQuelEncCtx* Ctx() { return static_cast<CQuelH264SVCEncoder*>(m_pEnc)->GetEncoderContext(); }
  // Encodes one picture; appends its bytes to m_sStream and its reconstruction to m_sRecon on success.
  int Encode(int iFrame, SFrameBSInfo* pOut) {
    std::vector<uint8_t> pic = Gradient(iFrame);
    SSourcePicture s;
    memset(&s, 0, sizeof(s));
    s.iColorFormat = videoFormatPlanarI420;
    s.iPicWidth = kW;
    s.iPicHeight = kH;
    s.iStride[0] = kW;
    s.iStride[1] = s.iStride[2] = kW / 2;
    s.pData[0] = pic.data();
    s.pData[1] = pic.data() + kW * kH;
    s.pData[2] = pic.data() + kW * kH * 5 / 4;
    s.uiTimeStamp = iFrame * 40;
    memset(pOut, 0, sizeof(*pOut));
    const int iRet = m_pEnc->EncodeFrame(&s, pOut);
    if (iRet == 0) {
      for (int l = 0; l < pOut->iLayerNum; ++l) {
        const SLayerBSInfo& kL = pOut->sLayerBsInfo[l];
        int iBytes = 0;
        for (int k = 0; k < kL.iNalCount; ++k) iBytes += kL.pNalLengths[k];
        m_sStream.insert(m_sStream.end(), kL.pBsBuf, kL.pBsBuf + iBytes);
      }
      std::vector<uint8_t> rec;
      EXPECT_TRUE(QuelTools::CopyReconstruction(m_pEnc, kW, kH, &rec));
      m_sRecon.insert(m_sRecon.end(), rec.begin(), rec.end());
    }
    return iRet;
  }
  // ffmpeg (failing on any damage) and our decoder give exactly the reconstructions.
  void ExpectStreamDecodesToRecon() {
    QuelTest::TempDir dir;
    const std::string kPath = dir.File("s.264");
    ASSERT_TRUE(QuelTest::WriteFile(kPath, m_sStream.data(), m_sStream.size()));
    std::string sOut;
    ASSERT_EQ(QuelTest::RunCommand("ffmpeg -nostdin -v error -err_detect explode -xerror -i " + QuelTest::ShellQuote(kPath) +
                                       " -f rawvideo -pix_fmt yuv420p -y " + QuelTest::ShellQuote(dir.File("f.yuv")) +
                                       " 2>&1",
                                   &sOut),
              0)
        << sOut;
    EXPECT_EQ(sOut, "");
    std::vector<uint8_t> ff;
    ASSERT_TRUE(QuelTest::ReadFile(dir.File("f.yuv"), &ff));
    EXPECT_TRUE(ff == m_sRecon) << "ffmpeg differs from the reconstruction";
    std::vector<QuelTest::DecodedFrame> frames;
    int iErrors = 0;
    ASSERT_TRUE(QuelTest::DecodeWithZorvan(kPath, &frames, &iErrors));
    EXPECT_EQ(iErrors, 0);
    std::vector<uint8_t> ours;
    for (const auto& f : frames) ours.insert(ours.end(), f.sData.begin(), f.sData.end());
    EXPECT_TRUE(ours == m_sRecon) << "our decoder differs from the reconstruction";
  }

  ISVCEncoder* m_pEnc = nullptr;
  std::vector<uint8_t> m_sStream;
  std::vector<uint8_t> m_sRecon;
};

TEST_F(OverflowRecovery, MacroblocksAreCodedAgainTwoStepsCoarser) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  SFrameBSInfo out;
  ASSERT_EQ(Encode(0, &out), 0);
  // Every macroblock is refused at 26 and 28 and written at 30 (mb_qp_delta against the slice QP of 26).
  Ctx()->pFuncList->pfnWriteMbSyntax = RefusingWriter;
  g_iRefuseBelowQp = 30;
  ASSERT_EQ(Encode(1, &out), 0);
  const TagDqLayer* kpLayer = Ctx()->ppDqLayerList[0];
  EXPECT_EQ(g_iRefusals, 2 * kpLayer->iMbNumInFrame);
  for (int i = 0; i < kpLayer->iMbNumInFrame; ++i) ASSERT_EQ(kpLayer->sMbDataP[i].uiLumaQp, 30) << i;
  // The last step a macroblock may take: refused up to 48, written at 50.
  g_iRefuseBelowQp = 50;
  ASSERT_EQ(Encode(2, &out), 0);
  for (int i = 0; i < kpLayer->iMbNumInFrame; ++i) ASSERT_EQ(kpLayer->sMbDataP[i].uiLumaQp, 50) << i;
  ExpectStreamDecodesToRecon();
}

TEST_F(OverflowRecovery, PictureCodedAgainCoarserWhenItsMacroblocksCannotFit) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  // Written only at QP 51: at the picture QPs 26, 38 and 50 every macroblock fails past QP 49, and the picture is
  // coded again 12 steps coarser each time, until it is written at 51.
  Ctx()->pFuncList->pfnWriteMbSyntax = RefusingWriter;
  g_iRefuseBelowQp = 51;
  SFrameBSInfo out;
  ASSERT_EQ(Encode(0, &out), 0);
  EXPECT_EQ(out.eFrameType, videoFrameTypeIDR);
  const TagDqLayer* kpLayer = Ctx()->ppDqLayerList[0];
  for (int i = 0; i < kpLayer->iMbNumInFrame; ++i) ASSERT_EQ(kpLayer->sMbDataP[i].uiLumaQp, 51) << i;
  ExpectStreamDecodesToRecon();
}

TEST_F(OverflowRecovery, PictureThatNeverFitsIsDroppedAndTheNextIsAnIdr) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  SFrameBSInfo out;
  ASSERT_EQ(Encode(0, &out), 0);
  Ctx()->pFuncList->pfnWriteMbSyntax = RefusingWriter;
  g_iRefuseBelowQp = 52;
  EXPECT_EQ(Encode(1, &out), cmUnknownError) << "no QP can be written: the picture is dropped";
  EXPECT_EQ(out.iLayerNum, 0);
  EXPECT_EQ(out.iFrameBytes, 0);
  ASSERT_NE(Ctx(), nullptr) << "lack of room does not release the encoder";
  g_iRefuseBelowQp = 0;
  ASSERT_EQ(Encode(2, &out), 0);
  EXPECT_EQ(out.eFrameType, videoFrameTypeIDR);
  EXPECT_EQ(out.iLayerNum, 2) << "the picture after a dropped one starts with the parameter sets";
  ExpectStreamDecodesToRecon();
}

}  // namespace
