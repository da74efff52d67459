// Zorvan. Licensed under the BSD 2-Clause licence.
// stream_pps_update_test.cpp: a PPS that replaces one in use arrives while a slice that uses the old
// one still waits for its access unit; the pictures match ffmpeg's decoding of the same stream
#include <string>
#include <vector>

#include "../stream_harness.h"
#include "decoder/dec_bit_reader.h"
#include "tests/support/picture_md5.h"
#include "tests/support/test_support.h"

namespace {

// Rewrites a Baseline PPS (no optional tail) with pic_init_qp_minus26 and chroma_qp_index_offset
// moved by iDelta (the slice header fixes the slice QP at parse time; the chroma offset is read
// while the picture is decoded).
std::vector<uint8_t> ShiftPpsQp(const std::vector<uint8_t>& kRbsp, int iDelta) {
  TagBitStringAux sBs;
  int32_t iErr = QuelDec::DecInitBits(&sBs, kRbsp.data(), static_cast<int>(kRbsp.size()) * 8);
  uint32_t v;
  int32_t s;
  QuelTest::BitWriter w;
  iErr |= QuelDec::BsGetUe(&sBs, &v), w.Ue(v);
  iErr |= QuelDec::BsGetUe(&sBs, &v), w.Ue(v);
  iErr |= QuelDec::BsGetOneBit(&sBs, &v), w.Bit(v);
  iErr |= QuelDec::BsGetOneBit(&sBs, &v), w.Bit(v);
  iErr |= QuelDec::BsGetUe(&sBs, &v), w.Ue(v);
  iErr |= QuelDec::BsGetUe(&sBs, &v), w.Ue(v);
  iErr |= QuelDec::BsGetUe(&sBs, &v), w.Ue(v);
  iErr |= QuelDec::BsGetOneBit(&sBs, &v), w.Bit(v);
  iErr |= QuelDec::BsGetBits(&sBs, 2, &v), w.Bits(v, 2);
  iErr |= QuelDec::BsGetSe(&sBs, &s), w.Se(s + iDelta);
  iErr |= QuelDec::BsGetSe(&sBs, &s), w.Se(s);
  iErr |= QuelDec::BsGetSe(&sBs, &s), w.Se(s + iDelta);
  for (int i = 0; i < 3; i++) iErr |= QuelDec::BsGetOneBit(&sBs, &v), w.Bit(v);
  EXPECT_EQ(iErr, 0) << "the PPS ends before its last field";
  return w.Nal(0x68);
}

std::vector<std::string> DecodeFrames(const std::vector<uint8_t>& kData) {
  std::vector<std::string> vMd5;
  QuelTest::StreamContext s(false);
  SBufferInfo sInfo;
  auto Collect = [&]() {
    if (sInfo.iFrameReady != 1) return;
    vMd5.push_back(QuelTest::PictureMd5(sInfo));
  };
  for (const auto& kUnit : QuelTest::SplitAnnexB(kData)) {
    s.Decode(kData.data() + kUnit.first, static_cast<int>(kUnit.second), &sInfo);
    Collect();
  }
  s.Decode(nullptr, 0, &sInfo);
  Collect();
  EXPECT_EQ(0u, s.Close());
  return vMd5;
}

TEST(StreamPpsUpdate, NewPpsWaitsForThePendingAccessUnit) {
  ZORVAN_REQUIRE_TOOL("x264");
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  QuelTest::TempDir sDir;
  const int iW = 64, iH = 48, iFrames = 4;
  ASSERT_TRUE(QuelTest::WriteSyntheticY4m(sDir.File("in.y4m"), iW, iH, iFrames, QuelTest::Content::kMovingBoxes, 5));
  ASSERT_TRUE(QuelTest::X264Encode(sDir.File("in.y4m"), sDir.File("in.264"), "--profile baseline --qp 24"));
  std::vector<uint8_t> vIn, vOut;
  ASSERT_TRUE(QuelTest::ReadFile(sDir.File("in.264"), &vIn));
  // The same PPS id with pic_init_qp and chroma_qp_index_offset 4 higher right after the IDR slice, before any unit that would
  // close its access unit.
  std::vector<uint8_t> vPps;
  bool bInserted = false;
  for (const auto& kUnit : QuelTest::SplitAnnexB(vIn)) {
    const size_t uiHead = kUnit.first + (vIn[kUnit.first + 2] == 1 ? 3 : 4);
    const uint8_t uiType = vIn[uiHead] & 0x1F;
    vOut.insert(vOut.end(), vIn.begin() + kUnit.first, vIn.begin() + kUnit.first + kUnit.second);
    if (uiType == 8) {
      std::vector<uint8_t> vRbsp;
      for (size_t i = uiHead + 1; i < kUnit.first + kUnit.second; i++) {
        if (i >= 2 && vIn[i] == 3 && vIn[i - 1] == 0 && vIn[i - 2] == 0) continue;
        vRbsp.push_back(vIn[i]);
      }
      vPps = ShiftPpsQp(vRbsp, 4);
    }
    if (uiType == 5 && !bInserted) {
      ASSERT_FALSE(vPps.empty());
      vOut.insert(vOut.end(), vPps.begin(), vPps.end());
      bInserted = true;
    }
  }
  ASSERT_TRUE(bInserted);
  const std::string kPath = sDir.File("changed.264");
  ASSERT_TRUE(QuelTest::WriteFile(kPath, vOut.data(), vOut.size()));
  std::vector<uint8_t> vRaw;
  ASSERT_TRUE(QuelTest::FfmpegDecodeRaw(kPath, &vRaw));
  const size_t uiFrame = static_cast<size_t>(iW) * iH * 3 / 2;
  ASSERT_EQ(uiFrame * iFrames, vRaw.size());
  std::vector<std::string> vWant;
  for (int i = 0; i < iFrames; i++) vWant.push_back(QuelTest::Md5Hex(vRaw.data() + i * uiFrame, uiFrame));
  // The IDR picture keeps the old quantiser (its frame equals the unchanged stream's first frame),
  // the later pictures take the new one.
  std::vector<uint8_t> vRawOrig;
  ASSERT_TRUE(QuelTest::FfmpegDecodeRaw(sDir.File("in.264"), &vRawOrig));
  EXPECT_EQ(QuelTest::Md5Hex(vRawOrig.data(), uiFrame), vWant[0]);
  EXPECT_EQ(vWant, DecodeFrames(vOut));
}

}  // namespace
