// Zorvan. Licensed under the BSD 2-Clause licence.
// mb_slice_group_test.cpp: pictures written with slice groups (map types 0 and 1) and slices in any
// order decode like the same picture written without slice groups
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/bit_writer.h"
#include "tests/decoder/oracle/intra_oracle_util.h"
#include "tests/support/test_support.h"

using namespace QuelTest;

namespace {

enum { kMbW = 4, kMbH = 3 };

// One RBSP under construction.
class Rbsp {
 public:
  Rbsp() : m_sBuf(64 * 1024, 0) { QuelCommon::BsInitWriter(&m_sBs, m_sBuf.data(), static_cast<int32_t>(m_sBuf.size())); }
  void U(int32_t n, uint32_t v) { QuelCommon::BsWriteBits(&m_sBs, n, v); }
  void Ue(uint32_t v) { QuelCommon::BsWriteUE(&m_sBs, v); }
  void Se(int32_t v) { QuelCommon::BsWriteSE(&m_sBs, v); }
  void Align() {
    while (QuelCommon::BsWriterBitsPos(&m_sBs) & 7) U(1, 0);
  }
  // Appends the NAL unit (start code, header, emulation prevention) to pOut.
  void Finish(uint8_t uiHeader, std::vector<uint8_t>* pOut) {
    QuelCommon::BsRbspTrailingBits(&m_sBs);
    const size_t kLen = static_cast<size_t>(m_sBs.pBufCur - m_sBs.pBufStart);
    pOut->insert(pOut->end(), {0, 0, 0, 1, uiHeader});
    int iZeros = 0;
    for (size_t i = 0; i < kLen; i++) {
      const uint8_t b = m_sBuf[i];
      if (iZeros >= 2 && b <= 3) {
        pOut->push_back(3);
        iZeros = 0;
      }
      pOut->push_back(b);
      iZeros = b == 0 ? iZeros + 1 : 0;
    }
  }

 private:
  std::vector<uint8_t> m_sBuf;
  TagBitStringAux m_sBs;
};

// Macroblock kinds of the test picture: I_PCM carries its own samples, Intra16x16 DC without
// residual predicts from whichever neighbours its slice makes available.
bool IsPcm(int32_t iMb, int32_t iMapType) {
  const int32_t x = iMb % kMbW, y = iMb / kMbW;
  return iMapType == 1 ? ((x + y) % 2 == 0) : (x == 0 || (x == 2 && y == 1));
}

// bLeftPcm: the left neighbour is in the same slice and is I_PCM (top neighbours never are).
void WriteMb(Rbsp* pR, int32_t iMb, int32_t iMapType, bool bLeftPcm) {
  if (IsPcm(iMb, iMapType)) {
    pR->Ue(25);
    pR->Align();
    for (int32_t i = 0; i < 384; i++) pR->U(8, static_cast<uint32_t>((i * 7 + iMb * 37 + (i >> 4) * 11) & 255));
  } else {
    pR->Ue(3);  // I_16x16_2_0_0: DC prediction, no AC or chroma residual
    pR->Ue(0);  // intra_chroma_pred_mode DC
    pR->Se(0);  // mb_qp_delta
    // The luma DC block with no coefficient: coeff_token for nC 16 (an I_PCM left neighbour) or 0.
    if (bLeftPcm)
      pR->U(6, 3);
    else
      pR->U(1, 1);
  }
}

void WriteSlice(std::vector<uint8_t>* pOut, const std::vector<int32_t>& kMbs, int32_t iMapType) {
  Rbsp r;
  r.Ue(static_cast<uint32_t>(kMbs[0]));  // first_mb_in_slice
  r.Ue(7);                              // I, all slices of the picture
  r.Ue(0);                              // pic_parameter_set_id
  r.U(4, 0);                            // frame_num
  r.Ue(0);                              // idr_pic_id
  r.U(1, 0);                            // no_output_of_prior_pics_flag
  r.U(1, 0);                            // long_term_reference_flag
  r.Se(0);                              // slice_qp_delta
  r.Ue(0);                              // disable_deblocking_filter_idc
  r.Se(0);
  r.Se(0);
  for (size_t i = 0; i < kMbs.size(); i++) {
    const int32_t iMb = kMbs[i];
    bool bLeftPcm = false;
    if (iMb % kMbW != 0)
      for (int32_t iOther : kMbs)
        if (iOther == iMb - 1) bLeftPcm = IsPcm(iMb - 1, iMapType);
    WriteMb(&r, iMb, iMapType, bLeftPcm);
  }
  r.Finish(0x65, pOut);
}

// iGroups 1: no slice groups; slices are given as macroblock lists in writing order.
std::vector<uint8_t> WritePicture(int32_t iGroups, int32_t iMapType, const std::vector<uint32_t>& kRuns,
                                  const std::vector<std::vector<int32_t>>& kSlices, int32_t iPcmLayout) {
  std::vector<uint8_t> sOut;
  Rbsp sps;
  sps.U(8, 66);
  sps.U(8, 0xC0);
  sps.U(8, 30);
  sps.Ue(0);
  sps.Ue(0);  // log2_max_frame_num_minus4
  sps.Ue(2);  // pic_order_cnt_type
  sps.Ue(1);  // max_num_ref_frames
  sps.U(1, 0);
  sps.Ue(kMbW - 1);
  sps.Ue(kMbH - 1);
  sps.U(1, 1);  // frame_mbs_only_flag
  sps.U(1, 1);  // direct_8x8_inference_flag
  sps.U(1, 0);  // frame_cropping_flag
  sps.U(1, 0);  // vui_parameters_present_flag
  sps.Finish(0x67, &sOut);
  Rbsp pps;
  pps.Ue(0);
  pps.Ue(0);
  pps.U(1, 0);  // entropy_coding_mode_flag
  pps.U(1, 0);  // bottom_field_pic_order_in_frame_present_flag
  pps.Ue(static_cast<uint32_t>(iGroups - 1));
  if (iGroups > 1) {
    pps.Ue(static_cast<uint32_t>(iMapType));
    if (iMapType == 0)
      for (uint32_t uiRun : kRuns) pps.Ue(uiRun - 1);
  }
  pps.Ue(0);
  pps.Ue(0);
  pps.U(1, 0);
  pps.U(2, 0);
  pps.Se(0);
  pps.Se(0);
  pps.Se(0);
  pps.U(1, 1);  // deblocking_filter_control_present_flag
  pps.U(1, 0);
  pps.U(1, 0);
  pps.Finish(0x68, &sOut);
  for (auto& s : kSlices) WriteSlice(&sOut, s, iPcmLayout);
  return sOut;
}

std::vector<uint8_t> DecodeBytes(const std::vector<uint8_t>& kStream, const TempDir& kDir, const std::string& kName,
                                 int* pFrames) {
  const std::string kPath = kDir.File(kName);
  EXPECT_TRUE(WriteFile(kPath, kStream.data(), kStream.size()));
  std::vector<DecodedFrame> sFrames;
  int iErrors = 0;
  EXPECT_TRUE(DecodeWithZorvan(kPath, &sFrames, &iErrors));
  // Workers decode slice groups and slices in any order to the same picture (no row-by-row
  // filtering there: the picture is filtered once it is whole).
  std::vector<DecodedFrame> sThreaded;
  int iThreadErrors = 0;
  EXPECT_TRUE(DecodeWithZorvan(kPath, &sThreaded, &iThreadErrors, 0, 3));
  EXPECT_EQ(sThreaded.size(), sFrames.size()) << kName << " with three workers";
  for (size_t i = 0; i < sFrames.size() && i < sThreaded.size(); i++)
    EXPECT_TRUE(sThreaded[i].sData == sFrames[i].sData) << kName << " with three workers, picture " << i;
  *pFrames = static_cast<int>(sFrames.size());
  return sFrames.empty() ? std::vector<uint8_t>() : sFrames[0].sData;
}

std::vector<int32_t> Range(int32_t iFrom, int32_t iTo) {
  std::vector<int32_t> v;
  for (int32_t i = iFrom; i < iTo; i++) v.push_back(i);
  return v;
}

// Decodes one picture written with slice groups and the same picture written without them: both
// give one whole picture, the same one, and ffmpeg decodes the plain one alike.
void ExpectSamePicture(const std::vector<uint8_t>& kFmo, const std::vector<uint8_t>& kPlain, const TempDir& sDir,
                       const std::string& kTag) {
  int iFmoFrames = 0, iPlainFrames = 0;
  const std::vector<uint8_t> kA = DecodeBytes(kFmo, sDir, "fmo" + kTag + ".264", &iFmoFrames);
  const std::vector<uint8_t> kB = DecodeBytes(kPlain, sDir, "plain" + kTag + ".264", &iPlainFrames);
  ASSERT_EQ(1, iFmoFrames);
  ASSERT_EQ(1, iPlainFrames);
  ASSERT_EQ(static_cast<size_t>(kMbW * kMbH * 384), kA.size());
  EXPECT_EQ(Md5Hex(kB.data(), kB.size()), Md5Hex(kA.data(), kA.size()));
  if (HaveTool("ffmpeg")) {
    std::vector<uint8_t> sRef;
    ASSERT_TRUE(FfmpegDecodeRaw(sDir.File("plain" + kTag + ".264"), &sRef));
    EXPECT_EQ(Md5Hex(sRef.data(), sRef.size()), Md5Hex(kB.data(), kB.size())) << "the picture without slice groups";
  }
}

// Map type 0 with one-row runs: rows 0 and 2 form group 0, row 1 group 1. Written group 1 first.
// Without slice groups the same availability comes from one slice per row.
TEST(SliceGroups, InterleavedMapType0MatchesRowSlices) {
  TempDir sDir;
  const std::vector<uint8_t> kFmo = WritePicture(2, 0, {kMbW, kMbW}, {Range(4, 8), {0, 1, 2, 3, 8, 9, 10, 11}}, 0);
  const std::vector<uint8_t> kPlain = WritePicture(1, 0, {}, {Range(0, 4), Range(4, 8), Range(8, 12)}, 0);
  ExpectSamePicture(kFmo, kPlain, sDir, "0");
}

// Map type 1 (dispersed, two groups: a checkerboard): no macroblock has a left or top neighbour in
// its slice, as when every macroblock is its own slice.
TEST(SliceGroups, DispersedMapType1MatchesOneSlicePerMacroblock) {
  TempDir sDir;
  std::vector<int32_t> sG0, sG1;
  for (int32_t i = 0; i < kMbW * kMbH; i++) ((i % kMbW + i / kMbW) % 2 ? sG1 : sG0).push_back(i);
  // Each group split into two slices, written out of order.
  const std::vector<int32_t> kG0a(sG0.begin(), sG0.begin() + 3), kG0b(sG0.begin() + 3, sG0.end());
  const std::vector<int32_t> kG1a(sG1.begin(), sG1.begin() + 2), kG1b(sG1.begin() + 2, sG1.end());
  const std::vector<uint8_t> kFmo = WritePicture(2, 1, {}, {kG1b, kG0b, kG1a, kG0a}, 1);
  std::vector<std::vector<int32_t>> sSingles;
  for (int32_t i = 0; i < kMbW * kMbH; i++) sSingles.push_back({i});
  const std::vector<uint8_t> kPlain = WritePicture(1, 0, {}, sSingles, 1);
  ExpectSamePicture(kFmo, kPlain, sDir, "1");
}

// I_PCM whose 384 bytes are cut off: the decoder must not read past the slice data.
TEST(SliceGroups, TruncatedPcmIsRejectedCleanly) {
  TempDir sDir;
  std::vector<uint8_t> sStream = WritePicture(1, 0, {}, {Range(0, 12)}, 0);
  sStream.resize(sStream.size() - 300);
  int iFrames = 0;
  DecodeBytes(sStream, sDir, "cut.264", &iFrames);
  EXPECT_EQ(0, iFrames);
}

}  // namespace
