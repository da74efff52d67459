// Zorvan. Licensed under the BSD 2-Clause licence.
// nal_encap_test.cpp: NAL encapsulation: emulation prevention (hand cases and random payloads read back by the
// decoder's byte-stream scan), header bytes of every NAL unit kind against the H.264 syntax, prefix and filler
// units, the subset SPS bits, and the refusals
// The decoder's harness comes first: the public encoder header defines names that the decoder's
// headers use for their own constants.
// clang-format off
#include "tests/decoder/stream_harness.h"
// clang-format on

#include "encoder/nal_encap.h"

#include <gtest/gtest.h>
#include <stdint.h>
#include <string.h>

#include <random>
#include <string>
#include <vector>

#include "common/bit_writer.h"
#include "encoder/au_set.h"
#include "tests/encoder/syntax_test_context.h"

using namespace QuelEnc;

namespace {

// Encapsulates kPayload as one NAL unit; returns the bytes written (empty on failure).
std::vector<uint8_t> Encapsulate(const std::vector<uint8_t>& kPayload, int32_t iType, int32_t iRefIdc,
                                 const TagNalUnitHeaderExt* kpExt = nullptr, int32_t iRoom = -1) {
  std::vector<uint8_t> vPayload = kPayload;
  TagQuelNalRaw sNal = {};
  sNal.pRawData = vPayload.data();
  sNal.iPayloadSize = static_cast<int32_t>(vPayload.size());
  sNal.sNalHeader.uiNalRefIdc = static_cast<uint8_t>(iRefIdc);
  sNal.sNalHeader.eNalUnitType = iType;
  std::vector<uint8_t> vOut(8 + 2 * vPayload.size() + 16, 0xEE);
  int32_t iLen = 0;
  TagNalUnitHeaderExt sExt = kpExt ? *kpExt : TagNalUnitHeaderExt();
  const int32_t iRet =
      QuelEncodeNal(&sNal, &sExt, iRoom < 0 ? static_cast<int32_t>(vOut.size()) : iRoom, vOut.data(), &iLen);
  if (iRet != 0) return {};
  vOut.resize(static_cast<size_t>(iLen));
  return vOut;
}

struct EpCase {
  const char* kpName;
  std::vector<uint8_t> vIn;
  std::vector<uint8_t> vOut;  // after the 5 header bytes
};
void PrintTo(const EpCase& c, std::ostream* os) {
  *os << c.kpName;
}
class EmulationPrevention : public ::testing::TestWithParam<EpCase> {};

TEST_P(EmulationPrevention, InsertsThe03ByteWhereTheStandardRequires) {
  const EpCase& c = GetParam();
  const std::vector<uint8_t> kOut = Encapsulate(c.vIn, NAL_UNIT_SEI, 0);
  ASSERT_EQ(5 + c.vOut.size(), kOut.size());
  EXPECT_EQ(c.vOut, std::vector<uint8_t>(kOut.begin() + 5, kOut.end()));
}

// H.264 7.4.1: within a NAL unit, 00 00 followed by 00, 01, 02 or 03 takes an
// emulation_prevention_three_byte; the zero count restarts after it.
const EpCase kEpCases[] = {
    {"zero_zero_one", {0, 0, 1}, {0, 0, 3, 1}},
    {"four_zeros", {0, 0, 0, 0}, {0, 0, 3, 0, 0}},
    {"zero_zero_four_untouched", {0, 0, 4}, {0, 0, 4}},
    {"zero_zero_three", {0, 0, 3, 0x80}, {0, 0, 3, 3, 0x80}},
    {"zero_zero_two", {0x11, 0, 0, 2, 0x80}, {0x11, 0, 0, 3, 2, 0x80}},
    {"six_zeros", {0, 0, 0, 0, 0, 0, 0x80}, {0, 0, 3, 0, 0, 3, 0, 0, 0x80}},
    {"single_zeros_untouched", {0, 1, 0, 2, 0, 3}, {0, 1, 0, 2, 0, 3}},
    {"zero_zero_at_end", {0x80, 0, 0}, {0x80, 0, 0}},
};
INSTANTIATE_TEST_SUITE_P(Nal, EmulationPrevention, ::testing::ValuesIn(kEpCases),
                         [](const ::testing::TestParamInfo<EpCase>& i) { return std::string(i.param.kpName); });

// Random payloads rich in zero bytes, encapsulated and scanned by the decoder: the decoder's raw
// unit is the header byte and the payload exactly.
TEST(EmulationPrevention, DecoderScanRestoresRandomPayloads) {
  std::mt19937 rng(77);
  for (int iter = 0; iter < 200; ++iter) {
    const size_t n = 1 + rng() % 300;
    std::vector<uint8_t> vPayload(n);
    for (auto& b : vPayload) {
      const uint32_t r = rng() % 8;
      b = static_cast<uint8_t>(r < 4 ? 0 : (r < 7 ? r - 3 : rng() & 0xFF));
    }
    vPayload.back() = 0x80;  // an RBSP ends with its stop bit
    const std::vector<uint8_t> kNal = Encapsulate(vPayload, NAL_UNIT_SEI, 0);
    ASSERT_FALSE(kNal.empty());
    // No start-code prefix inside the unit after encapsulation.
    for (size_t i = 4; i + 2 < kNal.size(); ++i)
      ASSERT_FALSE(kNal[i] == 0 && kNal[i + 1] == 0 && kNal[i + 2] <= 2) << "iteration " << iter << " at " << i;
    QuelTest::StreamContext s(false);
    ASSERT_TRUE(s.Opened());
    SBufferInfo sInfo;
    s.Decode(kNal.data(), static_cast<int>(kNal.size()), &sInfo);
    const uint8_t* kpRaw = s.Ctx()->sRawData.pHead;
    ASSERT_EQ(0x06, kpRaw[0]);
    ASSERT_EQ(0, memcmp(kpRaw + 1, vPayload.data(), n)) << "iteration " << iter;
    EXPECT_EQ(0u, s.Close());
  }
}

TEST(NalEncapsulation, RefusesATooSmallDestinationAndWritesNothing) {
  const std::vector<uint8_t> kPayload(100, 0);
  // Worst case: 4 + 100 bytes grown by half, plus one.
  EXPECT_EQ(4 + 100 + 52 + 1, QuelNalEncapsulatedMaxSize(NAL_UNIT_SEI, 100));
  EXPECT_TRUE(Encapsulate(kPayload, NAL_UNIT_SEI, 0, nullptr, 156).empty());
  EXPECT_FALSE(Encapsulate(kPayload, NAL_UNIT_SEI, 0, nullptr, 157).empty());
  // A payload of all zeros grows the most: one 03 per two zeros.
  const std::vector<uint8_t> kOut = Encapsulate(kPayload, NAL_UNIT_SEI, 0, nullptr, 157);
  EXPECT_EQ(5u + 100u + 49u, kOut.size());
  EXPECT_LE(static_cast<int32_t>(kOut.size()), QuelNalEncapsulatedMaxSize(NAL_UNIT_SEI, 100));
}

struct HeaderCase {
  const char* kpName;
  int32_t iType, iRefIdc;
  bool bIdr;
  int iDid, iTid;
  bool bDiscardable;
  std::vector<uint8_t> vWant;  // start code and header bytes
};
void PrintTo(const HeaderCase& c, std::ostream* os) {
  *os << c.kpName;
}
class NalHeaderBytes : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(NalHeaderBytes, MatchTheStandardsSyntax) {
  const HeaderCase& c = GetParam();
  TagNalUnitHeaderExt sExt = {};
  sExt.bIdrFlag = c.bIdr;
  sExt.uiDependencyId = static_cast<uint8_t>(c.iDid);
  sExt.uiTemporalId = static_cast<uint8_t>(c.iTid);
  sExt.bDiscardableFlag = c.bDiscardable;
  const std::vector<uint8_t> kOut = Encapsulate({0x80}, c.iType, c.iRefIdc, &sExt);
  ASSERT_EQ(c.vWant.size() + 1, kOut.size());
  EXPECT_EQ(c.vWant, std::vector<uint8_t>(kOut.begin(), kOut.end() - 1));
}

// 7.3.1: forbidden_zero_bit, nal_ref_idc (2 bits), nal_unit_type (5 bits). G.7.3.1.1 for types 14
// and 20: svc_extension_flag 1, idr_flag, priority_id (6) | no_inter_layer_pred_flag 1,
// dependency_id (3), quality_id (4) | temporal_id (3), use_ref_base_pic_flag, discardable_flag,
// output_flag 1, reserved_three_2bits 11.
const HeaderCase kHeaderCases[] = {
    {"sps", NAL_UNIT_SPS, 3, false, 0, 0, false, {0, 0, 0, 1, 0x67}},
    {"pps", NAL_UNIT_PPS, 3, false, 0, 0, false, {0, 0, 0, 1, 0x68}},
    {"subset_sps", NAL_UNIT_SUBSET_SPS, 3, false, 0, 0, false, {0, 0, 0, 1, 0x6F}},
    {"idr_slice", NAL_UNIT_CODED_SLICE_IDR, 3, false, 0, 0, false, {0, 0, 0, 1, 0x65}},
    {"p_slice_ref_idc2", NAL_UNIT_CODED_SLICE, 2, false, 0, 0, false, {0, 0, 0, 1, 0x41}},
    {"non_reference_slice", NAL_UNIT_CODED_SLICE, 0, false, 0, 0, false, {0, 0, 0, 1, 0x01}},
    {"prefix_base_idr", NAL_UNIT_PREFIX, 3, true, 0, 0, false, {0, 0, 0, 1, 0x6E, 0xC0, 0x80, 0x07}},
    {"prefix_t2_non_ref", NAL_UNIT_PREFIX, 0, false, 0, 2, false, {0, 0, 0, 1, 0x0E, 0x80, 0x80, 0x47}},
    {"nal20_d1_idr", NAL_UNIT_CODED_SLICE_EXT, 3, true, 1, 0, false, {0, 0, 0, 1, 0x74, 0xC0, 0x90, 0x07}},
    {"nal20_d3_t1_discardable", NAL_UNIT_CODED_SLICE_EXT, 2, false, 3, 1, true, {0, 0, 0, 1, 0x54, 0x80, 0xB0, 0x2F}},
    {"filler", NAL_UNIT_FILLER_DATA, 0, false, 0, 0, false, {0, 0, 0, 1, 0x0C}},
};
INSTANTIATE_TEST_SUITE_P(Nal, NalHeaderBytes, ::testing::ValuesIn(kHeaderCases),
                         [](const ::testing::TestParamInfo<HeaderCase>& i) { return std::string(i.param.kpName); });

TEST(NalUnits, PrefixAndFillerUnitsAsWrittenIntoTheFrame) {
  QuelTest::SyntaxContext s;
  ASSERT_TRUE(s.Build(QuelTest::SyntaxParams(176, 144)));
  TagQuelEncCtx* pCtx = s.Ctx();
  TagDqLayer* pLayer = pCtx->ppDqLayerList[0];
  pLayer->sLayerInfo.sNalHeaderExt.bIdrFlag = true;
  pCtx->pCurDqLayer = pLayer;
  s.NewAccessUnit();
  SLayerBSInfo sLayer = {};
  int32_t iNalLen[4] = {0};
  sLayer.pNalLengths = iNalLen;
  int32_t iNalIdx = 0, iLayerSize = 0, iSize = 0;
  ASSERT_EQ(0, AddPrefixNal(pCtx, &sLayer, &iNalIdx, &iLayerSize, NAL_UNIT_CODED_SLICE_IDR, 3, iSize));
  // A prefix of a base-layer IDR slice: header, then store_ref_base_pic_flag 0,
  // additional_prefix_nal_unit_extension_flag 0 and the stop bit.
  const std::vector<uint8_t> kPrefix = {0, 0, 0, 1, 0x6E, 0xC0, 0x80, 0x07, 0x20};
  EXPECT_EQ(kPrefix, s.Written());
  EXPECT_EQ(9, iSize);
  EXPECT_EQ(9, iNalLen[0]);
  EXPECT_EQ(1, iNalIdx);
  EXPECT_EQ(9, iLayerSize);
  // With nal_ref_idc 0 the prefix has no payload.
  s.NewAccessUnit();
  pLayer->sLayerInfo.sNalHeaderExt.bIdrFlag = false;
  iNalIdx = 0;
  ASSERT_EQ(0, AddPrefixNal(pCtx, &sLayer, &iNalIdx, &iLayerSize, NAL_UNIT_CODED_SLICE, 0, iSize));
  EXPECT_EQ(std::vector<uint8_t>({0, 0, 0, 1, 0x0E, 0x80, 0x80, 0x07}), s.Written());
  // Filler of 10 bytes: ten 0xFF and the trailing bits.
  s.NewAccessUnit();
  ASSERT_EQ(0, WritePadding(pCtx, 10, iSize));
  std::vector<uint8_t> vFiller = {0, 0, 0, 1, 0x0C};
  vFiller.insert(vFiller.end(), 10, 0xFF);
  vFiller.push_back(0x80);
  EXPECT_EQ(vFiller, s.Written());
  EXPECT_EQ(16, iSize);
  // Filler larger than the staging room is refused.
  s.NewAccessUnit();
  EXPECT_EQ(ENC_RESULT_MEM_OVERFLOW, WritePadding(pCtx, 1 << 16, iSize));
  EXPECT_EQ(0, iSize);
}

TEST(NalUnits, LoadRefusesAFullNalList) {
  std::vector<uint8_t> vBuf(64, 0);
  TagQuelNalRaw sList[2];
  SQuelEncoderOutput sOut = {};
  sOut.pBsBuffer = vBuf.data();
  sOut.uiSize = 64;
  sOut.sNalList = sList;
  sOut.iCountNals = 2;
  QuelCommon::BsInitWriter(&sOut.sBsWrite, vBuf.data(), 64);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(0, QuelLoadNal(&sOut, NAL_UNIT_SEI, 0));
    QuelCommon::BsWriteBits(&sOut.sBsWrite, 8, 0x55);
    QuelCommon::BsRbspTrailingBits(&sOut.sBsWrite);
    ASSERT_EQ(0, QuelUnloadNal(&sOut));
    EXPECT_EQ(2 * i, sList[i].iStartPos);
    EXPECT_EQ(2, sList[i].iPayloadSize);
  }
  EXPECT_EQ(ENC_RESULT_MEM_OVERFLOW, QuelLoadNal(&sOut, NAL_UNIT_SEI, 0));
  EXPECT_EQ(ENC_RESULT_MEM_OVERFLOW, QuelUnloadNal(&sOut));
}

std::string BitsOf(const uint8_t* p, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i)
    for (int b = 7; b >= 0; --b) s += ((p[i] >> b) & 1) ? '1' : '0';
  return s;
}

std::string Strip(const char* kp) {
  std::string s;
  for (; *kp; ++kp)
    if (*kp == '0' || *kp == '1') s += *kp;
  return s;
}

// A subset SPS for profile 83, level 3, 22 x 18 macroblocks, one reference, two layers, worked bit by
// bit from G.7.3.2.1.4 and 7.3.2.1.1.
TEST(SubsetSps, BitsWorkedByHand) {
  TagSubsetSps sSub = {};
  TagQuelSPS& sps = sSub.pSps;
  sps.uiSpsId = 0;
  sps.uiProfileIdc = 83;
  sps.iLevelIdc = 30;
  sps.iMbWidth = 22;
  sps.iMbHeight = 18;
  sps.uiLog2MaxFrameNum = 15;
  sps.uiPocType = 2;
  sps.iNumRefFrames = 1;
  sps.bGapsInFrameNumValueAllowedFlag = true;
  sps.bVuiParamPresentFlag = true;  // not written inside a subset SPS
  sSub.sSpsSvcExt.bSliceHeaderRestrictionFlag = true;
  std::vector<uint8_t> vBuf(64, 0);
  TagBitStringAux sBs;
  QuelCommon::BsInitWriter(&sBs, vBuf.data(), 60);
  ASSERT_EQ(0, QuelWriteSubsetSpsSyntax(&sSub, &sBs, nullptr));
  const char* kpWant =
      "01010011"     // profile_idc 83
      "0000 0000"    // constraint_set0..5 flags, reserved_zero_2bits
      "00011110"     // level_idc 30
      "1"            // seq_parameter_set_id ue(0)
      "010 1 1 0 0"  // chroma_format_idc 1, bit depths 0, 0, bypass 0, scaling matrix 0
      "0001100"      // log2_max_frame_num_minus4 ue(11)
      "011"          // pic_order_cnt_type ue(2)
      "010"          // max_num_ref_frames ue(1)
      "1"            // gaps_in_frame_num_value_allowed_flag
      "000010110"    // pic_width_in_mbs_minus1 ue(21)
      "000010010"    // pic_height_in_map_units_minus1 ue(17)
      "1 1 0"        // frame_mbs_only_flag, direct_8x8_inference_flag (level 3), frame_cropping_flag
      "0"            // vui_parameters_present_flag
      "1 00 0 01"    // inter_layer_deblocking_filter_control_present_flag, extended_spatial_scalability_idc,
                     // chroma_phase_x_plus1_flag, chroma_phase_y_plus1
      "0 1 0"        // seq_tcoeff_level_prediction_flag, slice_header_restriction_flag, svc_vui_parameters_present_flag
      "0"            // additional_extension2_flag
      "1";           // rbsp_stop_one_bit
  std::string sWant = Strip(kpWant);
  while (sWant.size() % 8) sWant += '0';
  const size_t n = static_cast<size_t>(sBs.pBufCur - sBs.pBufStart);
  EXPECT_EQ(sWant, BitsOf(vBuf.data(), n));
}

}  // namespace
