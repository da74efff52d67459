// Zorvan. Licensed under the BSD 2-Clause licence.
// api_roundtrip.h: an encoder driven through the public interface on generated pictures, collecting the stream
// and the reconstructions, and the check that ffmpeg and our decoder decode the stream to those reconstructions
#ifndef ZORVAN_TESTS_ENCODER_ORACLE_API_ROUNDTRIP_H
#define ZORVAN_TESTS_ENCODER_ORACLE_API_ROUNDTRIP_H

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "encoder/encoder_context.h"
#include "encoder/quelEncoderExt.h"
#include "tests/decoder/oracle/intra_oracle_util.h"
#include "tests/support/test_support.h"
#include "tools/util/encoder_recon.h"

namespace QuelTest {

/// Textured I420 content that changes from picture to picture (gradients, a product term and noise).
inline std::vector<uint8_t> TexturedPicture(int iW, int iH, int iFrame) {
  std::vector<uint8_t> v(static_cast<size_t>(iW) * iH * 3 / 2);
  uint32_t s = 0x9E3779B9u ^ static_cast<uint32_t>(iFrame);
  for (int y = 0; y < iH; ++y)
    for (int x = 0; x < iW; ++x) {
      s = s * 1664525u + 1013904223u;
      v[y * iW + x] = static_cast<uint8_t>((x * 3 + y * 5 + iFrame * 7 + (x * y) % 13 + ((s >> 24) & 15)) & 255);
    }
  for (size_t i = static_cast<size_t>(iW) * iH; i < v.size(); ++i) v[i] = static_cast<uint8_t>(100 + (i * 7) % 50);
  return v;
}

/// One encoder made by the factory, quiet, with the stream and reconstructions of its successful pictures.
class ApiRoundTrip {
 public:
  ApiRoundTrip() {
    EXPECT_EQ(QuelCreateSVCEncoder(&m_pEnc), 0);
    int iLevel = LOG_LEVEL_QUIET;
    m_pEnc->SetOption(ENCODER_OPTION_LOG_LEVEL, &iLevel);
  }
  ~ApiRoundTrip() {
    if (!m_pEnc) return;
    m_pEnc->Uninitialize();
    QuelDestroySVCEncoder(m_pEnc);
  }
  /// Fixed-QP parameters for an iW x iH camera stream.
  TagEncParamExt Params(int iW, int iH, int iQp) {
    TagEncParamExt p;
    EXPECT_EQ(m_pEnc->GetDefaultParams(&p), 0);
    p.iPicWidth = p.sSpatialLayers[0].iVideoWidth = iW;
    p.iPicHeight = p.sSpatialLayers[0].iVideoHeight = iH;
    p.iRCMode = RC_DISABLED_MODE;
    p.sSpatialLayers[0].iDLayerQp = iQp;
    p.uiIntraPeriod = 1;
    m_iW = m_iInW = iW;
    m_iH = m_iInH = iH;
    return p;
  }
  /// Pictures given to EncodePicture are iW x iH (by default the size of Params, which stays the size of the
  /// reconstructions).
  void SetInputSize(int iW, int iH) {
    m_iInW = iW;
    m_iInH = iH;
  }
  ISVCEncoder* Encoder() { return m_pEnc; }
  QuelEnc::TagQuelEncCtx* Ctx() { return static_cast<QuelEnc::CQuelH264SVCEncoder*>(m_pEnc)->GetEncoderContext(); }
  /// Encodes picture iFrame of TexturedPicture; on success its bytes and reconstruction are kept.
  int Encode(int iFrame, SFrameBSInfo* pOut) { return EncodePicture(TexturedPicture(m_iW, m_iH, iFrame), iFrame, pOut); }
  /// Encodes the I420 picture kPic (the input size) as picture iFrame; kept as Encode keeps it.
  int EncodePicture(const std::vector<uint8_t>& kPic, int iFrame, SFrameBSInfo* pOut) {
    std::vector<uint8_t> pic = kPic;
    SSourcePicture s;
    memset(&s, 0, sizeof(s));
    s.iColorFormat = videoFormatPlanarI420;
    s.iPicWidth = m_iInW;
    s.iPicHeight = m_iInH;
    s.iStride[0] = m_iInW;
    s.iStride[1] = s.iStride[2] = (m_iInW + 1) / 2;
    s.pData[0] = pic.data();
    s.pData[1] = pic.data() + m_iInW * m_iInH;
    s.pData[2] = s.pData[1] + ((m_iInW + 1) / 2) * ((m_iInH + 1) / 2);
    s.uiTimeStamp = iFrame * 40;
    memset(pOut, 0, sizeof(*pOut));
    const int iRet = m_pEnc->EncodeFrame(&s, pOut);
    if (iRet != 0) return iRet;
    for (int l = 0; l < pOut->iLayerNum; ++l) {
      const SLayerBSInfo& kL = pOut->sLayerBsInfo[l];
      int iBytes = 0;
      for (int k = 0; k < kL.iNalCount; ++k) iBytes += kL.pNalLengths[k];
      m_sStream.insert(m_sStream.end(), kL.pBsBuf, kL.pBsBuf + iBytes);
    }
    std::vector<uint8_t> rec;
    EXPECT_TRUE(QuelTools::CopyReconstruction(m_pEnc, m_iW, m_iH, &rec));
    m_sRecon.insert(m_sRecon.end(), rec.begin(), rec.end());
    m_vAuEnd.push_back(m_sStream.size());
    return 0;
  }
  /// The stream so far, the end of each access unit in it, and the reconstructions one after the other.
  const std::vector<uint8_t>& Stream() const { return m_sStream; }
  const std::vector<size_t>& AccessUnitEnds() const { return m_vAuEnd; }
  const std::vector<uint8_t>& Recon() const { return m_sRecon; }
  /// ffmpeg (stopping at any damage, printing nothing, keeping each picture's own size) and our decoder give
  /// exactly the reconstructions. The stream is named H.264 for ffmpeg: its format probe turns away small Annex B
  /// streams whose first kilobytes hold many prefix NAL units.
  void ExpectStreamDecodesToRecon() {
    TempDir dir;
    const std::string kPath = dir.File("s.264");
    ASSERT_TRUE(WriteFile(kPath, m_sStream.data(), m_sStream.size()));
    std::string sOut;
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -err_detect explode -xerror -f h264 -i " + ShellQuote(kPath) +
                             " -autoscale 0 -f rawvideo -pix_fmt yuv420p -y " + ShellQuote(dir.File("f.yuv")) + " 2>&1",
                         &sOut),
              0)
        << sOut;
    EXPECT_EQ(sOut, "");
    std::vector<uint8_t> ff;
    ASSERT_TRUE(ReadFile(dir.File("f.yuv"), &ff));
    EXPECT_TRUE(ff == m_sRecon) << "ffmpeg differs from the reconstruction";
    std::vector<DecodedFrame> frames;
    int iErrors = 0;
    ASSERT_TRUE(DecodeWithZorvan(kPath, &frames, &iErrors));
    EXPECT_EQ(iErrors, 0);
    std::vector<uint8_t> ours;
    for (const auto& f : frames) ours.insert(ours.end(), f.sData.begin(), f.sData.end());
    EXPECT_TRUE(ours == m_sRecon) << "our decoder differs from the reconstruction";
  }

 private:
  ISVCEncoder* m_pEnc = nullptr;
  int m_iW = 0;
  int m_iH = 0;
  int m_iInW = 0;
  int m_iInH = 0;
  std::vector<uint8_t> m_sStream;
  std::vector<uint8_t> m_sRecon;
  std::vector<size_t> m_vAuEnd;
};

}  // namespace QuelTest

#endif
