// Zorvan. Licensed under the BSD 2-Clause licence.
// slice_header_writer_test.cpp: slice headers worked bit by bit from the H.264 syntax (base and scalable forms,
// list modification, marking, deblocking modes and the refusal of a stored mode out of range)
#include "encoder/slice_header_writer.h"

#include <gtest/gtest.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "common/bit_writer.h"
#include "encoder/nal_encap.h"
#include "tests/encoder/syntax_test_context.h"

using namespace QuelEnc;

namespace {

std::string Strip(const char* kp) {
  std::string s;
  for (; *kp; ++kp)
    if (*kp == '0' || *kp == '1') s += *kp;
  return s;
}

// Records for one slice: SPS (frame_num 15 bits, POC type 2), PPS, subset SPS, layer, slice.
class HeaderFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(&m_sSps, 0, sizeof(m_sSps));
    m_sSps.uiLog2MaxFrameNum = 15;
    m_sSps.uiPocType = 2;
    m_sSps.iLog2MaxPocLsb = 16;
    m_sSps.iNumRefFrames = 4;
    memset(&m_sPps, 0, sizeof(m_sPps));
    m_sPps.iPicInitQp = 26;
    m_sPps.bDeblockingFilterControlPresentFlag = true;
    memset(&m_sSubset, 0, sizeof(m_sSubset));
    m_sSubset.pSps = m_sSps;
    m_sSubset.sSpsSvcExt.bSliceHeaderRestrictionFlag = true;
    memset(&m_sLayer, 0, sizeof(m_sLayer));
    m_sLayer.sLayerInfo.pSpsP = &m_sSps;
    m_sLayer.sLayerInfo.pPpsP = &m_sPps;
    m_sLayer.sLayerInfo.pSubsetSpsP = &m_sSubset;
    m_pSlice.reset(new TagSlice());
    memset(m_pSlice.get(), 0, sizeof(TagSlice));
    TagSliceHeader& h = m_pSlice->sSliceHeaderExt.sSliceHeader;
    h.pSps = &m_sSps;
    h.pPps = &m_sPps;
    m_pSlice->sSliceHeaderExt.pSubsetSps = &m_sSubset;
    memset(&m_sCtx, 0, sizeof(m_sCtx));
    m_sCtx.sLogCtx.pLogFunc = &HeaderFixture::Capture;
    m_sCtx.sLogCtx.pLogTarget = this;
  }
  TagSliceHeader& H() { return m_pSlice->sSliceHeaderExt.sSliceHeader; }
  std::string Write(bool bScalable) {
    std::vector<uint8_t> vBuf(512, 0);
    TagBitStringAux sBs;
    QuelCommon::BsInitWriter(&sBs, vBuf.data(), 500);
    g_pQuelWriteSliceHeader[bScalable ? 1 : 0](&m_sCtx, &sBs, &m_sLayer, m_pSlice.get(), nullptr);
    std::string s;
    for (const uint8_t* p = sBs.pBufStart; p < sBs.pBufCur; ++p)
      for (int b = 7; b >= 0; --b) s += ((*p >> b) & 1) ? '1' : '0';
    for (int b = 31 - sBs.iCacheLeft; b >= 0; --b) s += ((sBs.uiCacheWord >> b) & 1) ? '1' : '0';
    return s;
  }
  static void Capture(void* pTarget, int, const char* kpFormat, va_list vl) {
    char szBuf[512];
    vsnprintf(szBuf, sizeof(szBuf), kpFormat, vl);
    static_cast<HeaderFixture*>(pTarget)->m_vLog.push_back(szBuf);
  }

  TagQuelSPS m_sSps;
  TagQuelPPS m_sPps;
  TagSubsetSps m_sSubset;
  TagDqLayer m_sLayer;
  std::unique_ptr<TagSlice> m_pSlice;
  TagQuelEncCtx m_sCtx;
  std::vector<std::string> m_vLog;
};

// 7.3.3 for an IDR I slice: first_mb 0, slice_type 2, PPS 0, frame_num 0 (15 bits), idr_pic_id 3,
// the two IDR marking flags, slice_qp_delta +4, disable_deblocking_filter_idc 0 with both offsets.
TEST_F(HeaderFixture, IdrSliceBits) {
  m_sCtx.eLayerNalType = NAL_UNIT_CODED_SLICE_IDR;
  H().eSliceType = I_SLICE;
  H().uiIdrPicId = 3;
  H().uiNalRefIdc = 3;
  H().iSliceQpDelta = 4;
  H().iSliceAlphaC0Offset = -4;  // stored doubled: -2 written
  H().iSliceBetaOffset = 6;      // 3 written
  EXPECT_EQ(Strip("1 011 1 000000000000000 00100 0 0 0001000 1 00101 00110"), Write(false));
}

// A P slice of a reference picture: num_ref_idx override to 2, list modification (idc 0 with
// abs_diff 1, then 3), adaptive marking with operations 1 (difference 3) and 6 (index 2), then 0.
TEST_F(HeaderFixture, PSliceWithListModificationAndMarking) {
  m_sCtx.eLayerNalType = NAL_UNIT_CODED_SLICE;
  TagSliceHeader& h = H();
  h.iFirstMbInSlice = 5;
  h.eSliceType = P_SLICE;
  h.iFrameNum = 9;
  h.uiNalRefIdc = 2;
  h.bNumRefIdxActiveOverrideFlag = true;
  h.uiNumRefIdxL0Active = 2;
  h.sRefReordering.SReorderingSyntax[0].uiReorderingOfPicNumsIdc = 0;
  h.sRefReordering.SReorderingSyntax[0].uiAbsDiffPicNumMinus1 = 1;
  h.sRefReordering.SReorderingSyntax[1].uiReorderingOfPicNumsIdc = 3;
  h.sRefMarking.bAdaptiveRefPicMarkingModeFlag = true;
  h.sRefMarking.uiMmcoCount = 2;
  h.sRefMarking.SMmcoRef[0].iMmcoType = 1;
  h.sRefMarking.SMmcoRef[0].iDiffOfPicNum = 3;
  h.sRefMarking.SMmcoRef[1].iMmcoType = 6;
  h.sRefMarking.SMmcoRef[1].iLongTermFrameIdx = 2;
  h.uiDisableDeblockingFilterIdc = 1;
  EXPECT_EQ(Strip("00110 1 1 000000000001001"  // first_mb 5, slice_type 0, PPS 0, frame_num 9
                  " 1 010"                     // override, num_ref_idx_l0_active_minus1 1
                  " 1 1 010 00100"             // modification flag, idc 0, abs_diff_minus1 1, idc 3
                  " 1 010 011 00111 011 1"     // adaptive, mmco 1, diff-1 2, mmco 6, idx 2, end 0
                  " 1 010"),                   // slice_qp_delta 0, idc 1 (no offsets)
            Write(false));
}

// Without a modification list a P slice still writes the flag and the terminating idc 3.
TEST_F(HeaderFixture, PSliceAlwaysCarriesTheModificationTerminator) {
  m_sCtx.eLayerNalType = NAL_UNIT_CODED_SLICE;
  H().eSliceType = P_SLICE;
  H().sRefReordering.SReorderingSyntax[0].uiReorderingOfPicNumsIdc = 3;
  H().uiDisableDeblockingFilterIdc = 1;
  EXPECT_EQ(Strip("1 1 1 000000000000000 0 1 00100 1 010"), Write(false));
}

struct DeblockCase {
  const char* kpName;
  uint32_t uiStored;
  bool bScalable;
  uint32_t uiWritten;
  bool bLogged;
};
void PrintTo(const DeblockCase& c, std::ostream* os) {
  *os << c.kpName;
}
class HeaderDeblocking : public HeaderFixture, public ::testing::WithParamInterface<DeblockCase> {};

TEST_P(HeaderDeblocking, ModeAsWritten) {
  const DeblockCase& c = GetParam();
  m_sCtx.eLayerNalType = NAL_UNIT_CODED_SLICE;
  H().eSliceType = I_SLICE;
  H().uiDisableDeblockingFilterIdc = static_cast<uint8_t>(c.uiStored);
  const std::string kBits = Write(c.bScalable);
  // Everything before disable_deblocking_filter_idc: first_mb, type, PPS, frame_num, slice_qp_delta.
  const std::string kHead = Strip("1 011 1 000000000000000 1");
  ASSERT_EQ(kHead, kBits.substr(0, kHead.size()));
  std::string sIdc;
  const uint32_t v = c.uiWritten + 1;
  int iLen = 0;
  while ((v >> iLen) > 1) ++iLen;
  sIdc.assign(static_cast<size_t>(iLen), '0');
  for (int b = iLen; b >= 0; --b) sIdc += ((v >> b) & 1) ? '1' : '0';
  const std::string kOffsets = c.uiWritten == 1 ? "" : "11";
  EXPECT_EQ(kHead + sIdc + kOffsets, kBits);
  bool bLogged = false;
  for (const auto& s : m_vLog) bLogged |= s.find("Invalid uiDisableDeblockingFilterIdc") != std::string::npos;
  EXPECT_EQ(c.bLogged, bLogged);
}

// The base header knows 0, 1, 2: stored 3, 4, 6 are written as 0 and 5 as 2; the scalable header
// writes 0..6 as stored. A stored mode above 6 is logged and written as 1 in both.
const DeblockCase kDeblockCases[] = {
    {"base_0", 0, false, 0, false},
    {"base_1", 1, false, 1, false},
    {"base_2", 2, false, 2, false},
    {"base_3", 3, false, 0, false},
    {"base_4", 4, false, 0, false},
    {"base_5", 5, false, 2, false},
    {"base_6", 6, false, 0, false},
    {"base_9_refused", 9, false, 1, true},
    {"scalable_4", 4, true, 4, false},
    {"scalable_6", 6, true, 6, false},
    {"scalable_200_refused", 200, true, 1, true},
};
INSTANTIATE_TEST_SUITE_P(Slice, HeaderDeblocking, ::testing::ValuesIn(kDeblockCases),
                         [](const ::testing::TestParamInfo<DeblockCase>& i) { return std::string(i.param.kpName); });

// The scalable header with slice_header_restriction_flag 0 adds store_ref_base_pic_flag after the
// marking and scan_idx_start / scan_idx_end at the end; IDR follows the NAL header extension.
TEST_F(HeaderFixture, ScalableHeaderWithoutRestriction) {
  m_sSubset.sSpsSvcExt.bSliceHeaderRestrictionFlag = false;
  m_sLayer.sLayerInfo.sNalHeaderExt.bIdrFlag = true;
  H().eSliceType = I_SLICE;
  H().uiIdrPicId = 1;
  H().uiNalRefIdc = 3;
  H().uiDisableDeblockingFilterIdc = 1;
  m_pSlice->sSliceHeaderExt.uiScanIdxStart = 0;
  m_pSlice->sSliceHeaderExt.uiScanIdxEnd = 15;
  EXPECT_EQ(Strip("1 011 1 000000000000000 010 0 0 0 1 010 0000 1111"), Write(true));
}

}  // namespace
