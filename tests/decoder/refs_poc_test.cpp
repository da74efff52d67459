// Zorvan. Licensed under the BSD 2-Clause licence.
// refs_poc_test.cpp: picture order count of types 0, 1 and 2 on hand-built picture sequences
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoder/poc.h"

namespace {

using QuelDec::TagPocResult;
using QuelDec::TagPocSlice;
using QuelDec::TagPocSps;
using QuelDec::TagPocState;

// One picture of a sequence: what the slice header says and the POC the H.264
// rules give for it (worked out by hand in the case tables below).
struct PocPic {
  bool bIdr;
  int iNalRefIdc;
  int iFrameNum;
  int iLsb;          // type 0
  int iDeltaBottom;  // type 0
  int iDelta0;       // type 1
  int iDelta1;       // type 1
  bool bMmco5;
  int iExpectedPoc;       // PicOrderCnt before the operation-5 adjustment
  int iExpectedFinalPoc;  // after it (equal unless bMmco5)
};

struct PocCase {
  const char* kpName;
  TagPocSps sSps;
  std::vector<int32_t> vOffsets;
  std::vector<PocPic> vPics;
};

std::string CaseName(const testing::TestParamInfo<PocCase>& kInfo) {
  return kInfo.param.kpName;
}

// Test output names the case, not the bytes of the record.
void PrintTo(const PocCase& kCase, std::ostream* pOs) {
  *pOs << kCase.kpName;
}

class PocSequence : public testing::TestWithParam<PocCase> {};

TEST_P(PocSequence, CountsFollowTheStandard) {
  const PocCase& kCase = GetParam();
  TagPocSps sSps = kCase.sSps;
  sSps.pOffsetForRefFrame = kCase.vOffsets.empty() ? nullptr : kCase.vOffsets.data();
  sSps.iNumRefFramesInPocCycle = static_cast<int32_t>(kCase.vOffsets.size());
  TagPocState sState;
  QuelDec::QuelPocReset(&sState);
  for (size_t i = 0; i < kCase.vPics.size(); ++i) {
    const PocPic& kPic = kCase.vPics[i];
    TagPocSlice sSlice = {};
    sSlice.bIdr = kPic.bIdr;
    sSlice.iNalRefIdc = kPic.iNalRefIdc;
    sSlice.iFrameNum = kPic.iFrameNum;
    sSlice.iPocLsb = kPic.iLsb;
    sSlice.iDeltaPocBottom = kPic.iDeltaBottom;
    sSlice.iDeltaPoc[0] = kPic.iDelta0;
    sSlice.iDeltaPoc[1] = kPic.iDelta1;
    sSlice.bMmco5 = kPic.bMmco5;
    TagPocResult sRes;
    ASSERT_EQ(0, QuelDec::QuelComputePoc(sSps, sSlice, sState, &sRes)) << "picture " << i;
    EXPECT_EQ(kPic.iExpectedPoc, sRes.iPoc) << "picture " << i;
    QuelDec::QuelPocUpdateAfterPicture(sSps, sSlice, &sRes, &sState);
    EXPECT_EQ(kPic.iExpectedFinalPoc, sRes.iPoc) << "picture " << i << " after marking";
  }
}

TagPocSps Type0(int iLog2MaxLsb) {
  TagPocSps s = {};
  s.iPocType = 0;
  s.iLog2MaxPocLsb = iLog2MaxLsb;
  s.iLog2MaxFrameNum = 4;
  return s;
}

TagPocSps Type1(int iNonRef, int iTopToBottom) {
  TagPocSps s = {};
  s.iPocType = 1;
  s.iLog2MaxFrameNum = 4;
  s.iOffsetForNonRefPic = iNonRef;
  s.iOffsetForTopToBottomField = iTopToBottom;
  return s;
}

TagPocSps Type2() {
  TagPocSps s = {};
  s.iPocType = 2;
  s.iLog2MaxFrameNum = 4;
  return s;
}

// Fields: idr, ref, frame_num, lsb, delta_bottom, delta0, delta1, mmco5, poc, final poc.
const PocCase kPocCases[] = {
    // MaxLsb 16: lsb 14 then 2 wraps forward (14 - 2 >= 8: MSB 16); a non-reference
    // picture does not move prevPicOrderCntMsb/Lsb; lsb 15 after 6 goes back (9 > 8).
    {"type0_wrap_forward_and_back",
     Type0(4),
     {},
     {{true, 3, 0, 0, 0, 0, 0, false, 0, 0},
      {false, 2, 1, 4, 0, 0, 0, false, 4, 4},
      {false, 2, 2, 8, 0, 0, 0, false, 8, 8},
      {false, 2, 3, 14, 0, 0, 0, false, 14, 14},
      {false, 2, 4, 2, 0, 0, 0, false, 18, 18},
      {false, 0, 5, 0, 0, 0, 0, false, 16, 16},
      {false, 2, 5, 6, 0, 0, 0, false, 22, 22},
      {false, 0, 6, 15, 0, 0, 0, false, 15, 15},
      {false, 2, 6, 10, 0, 0, 0, false, 26, 26}}},
    // A negative delta_pic_order_cnt_bottom makes the bottom count the frame's count.
    {"type0_bottom_delta",
     Type0(4),
     {},
     {{true, 3, 0, 0, 0, 0, 0, false, 0, 0}, {false, 2, 1, 4, -3, 0, 0, false, 1, 1}}},
    // Operation 5: lsb 10 with bottom delta -3 (top 10, bottom 7) becomes 3 / 0, so prevPicOrderCntLsb = 3 and the
    // next lsb 1 gives 1 (not 1 + 16 or 1 + 32).
    {"type0_mmco5_resets_msb",
     Type0(4),
     {},
     {{true, 3, 0, 0, 0, 0, 0, false, 0, 0},
      {false, 2, 1, 8, 0, 0, 0, false, 8, 8},
      {false, 2, 2, 14, 0, 0, 0, false, 14, 14},
      {false, 2, 3, 10, -3, 0, 0, true, 7, 0},
      {false, 2, 1, 1, 0, 0, 0, false, 1, 1}}},
    // MaxLsb 2^16: 65530 after 0 is -6; steps below half the range keep the MSB.
    {"type0_log2_16",
     Type0(16),
     {},
     {{true, 3, 0, 0, 0, 0, 0, false, 0, 0},
      {false, 1, 1, 65530, 0, 0, 0, false, -6, -6},
      {false, 1, 2, 4, 0, 0, 0, false, 4, 4},
      {false, 1, 3, 30000, 0, 0, 0, false, 30000, 30000},
      {false, 1, 4, 60000, 0, 0, 0, false, 60000, 60000},
      {false, 1, 5, 2, 0, 0, 0, false, 65538, 65538}}},
    // Cycle {4, 6} (10 per cycle), non-ref offset -5, top-to-bottom +1.
    // fn1 ref: abs 1 -> 4 (bottom 5); fn2 non-ref: abs 2-1 = 1 -> 4 - 5 + delta0 3 = 2;
    // fn2 ref: abs 2 -> 10; fn3 ref: abs 3 -> 10 + 4 = 14; delta1 -4 gives bottom
    // top + 1 - 4, the frame count top - 3.
    {"type1_cycle",
     Type1(-5, 1),
     {4, 6},
     {{true, 3, 0, 0, 0, 0, 0, false, 0, 0},
      {false, 2, 1, 0, 0, 0, 0, false, 4, 4},
      {false, 0, 2, 0, 0, 3, 0, false, 2, 2},
      {false, 2, 2, 0, 0, 0, 0, false, 10, 10},
      {false, 2, 3, 0, 0, 0, -4, false, 11, 11}}},
    // frame_num 15 -> 0 adds MaxFrameNum to FrameNumOffset: abs 16 -> 7 cycles (70)
    // plus offsets[0..1] = 80.
    {"type1_frame_num_wrap",
     Type1(0, 0),
     {4, 6},
     {{true, 3, 0, 0, 0, 0, 0, false, 0, 0},
      {false, 1, 15, 0, 0, 0, 0, false, 74, 74},
      {false, 1, 0, 0, 0, 0, 0, false, 80, 80}}},
    // Offsets beyond 8 bits: 300 and -70000 (an 8-bit copy would give 44 and -112).
    {"type1_full_width_offsets",
     Type1(0, 0),
     {300, -70000},
     {{true, 3, 0, 0, 0, 0, 0, false, 0, 0},
      {false, 1, 1, 0, 0, 0, 0, false, 300, 300},
      {false, 1, 2, 0, 0, 0, 0, false, -69700, -69700},
      {false, 1, 3, 0, 0, 0, 0, false, -69400, -69400}}},
    // Operation 5 on fn 3 (POC 14 -> 0): the next picture fn 1 counts from offset 0.
    {"type1_mmco5",
     Type1(0, 0),
     {4, 6},
     {{true, 3, 0, 0, 0, 0, 0, false, 0, 0},
      {false, 1, 3, 0, 0, 0, 0, false, 14, 14},
      {false, 1, 7, 0, 0, 0, 0, true, 34, 0},
      {false, 1, 1, 0, 0, 0, 0, false, 4, 4}}},
    // Type 2: 2 x (offset + frame_num), minus 1 for non-reference pictures.
    {"type2_sequence_and_wrap",
     Type2(),
     {},
     {{true, 3, 0, 0, 0, 0, 0, false, 0, 0},
      {false, 1, 1, 0, 0, 0, 0, false, 2, 2},
      {false, 0, 2, 0, 0, 0, 0, false, 3, 3},
      {false, 1, 2, 0, 0, 0, 0, false, 4, 4},
      {false, 1, 15, 0, 0, 0, 0, false, 30, 30},
      {false, 1, 0, 0, 0, 0, 0, false, 32, 32},
      {false, 0, 1, 0, 0, 0, 0, false, 33, 33}}},
    {"type2_mmco5",
     Type2(),
     {},
     {{true, 3, 0, 0, 0, 0, 0, false, 0, 0},
      {false, 1, 15, 0, 0, 0, 0, false, 30, 30},
      {false, 1, 3, 0, 0, 0, 0, true, 38, 0},
      {false, 1, 1, 0, 0, 0, 0, false, 2, 2}}},
};

INSTANTIATE_TEST_SUITE_P(Refs, PocSequence, testing::ValuesIn(kPocCases), CaseName);

TEST(RefsPoc, RejectsOutOfRangeInput) {
  TagPocState sState;
  QuelDec::QuelPocReset(&sState);
  TagPocResult sRes;
  TagPocSlice sSlice = {};
  sSlice.iNalRefIdc = 1;
  TagPocSps sSps = Type0(4);
  sSlice.iPocLsb = 16;  // needs 5 bits
  EXPECT_NE(0, QuelDec::QuelComputePoc(sSps, sSlice, sState, &sRes));
  sSps.iPocType = 3;
  sSlice.iPocLsb = 0;
  EXPECT_NE(0, QuelDec::QuelComputePoc(sSps, sSlice, sState, &sRes));
  TagPocSps sSps1 = Type1(0, 0);
  sSps1.iNumRefFramesInPocCycle = 2;
  sSps1.pOffsetForRefFrame = nullptr;
  EXPECT_NE(0, QuelDec::QuelComputePoc(sSps1, sSlice, sState, &sRes));
  TagPocSps sSps2 = Type2();
  sSlice.iFrameNum = 16;  // frame_num beyond MaxFrameNum
  EXPECT_NE(0, QuelDec::QuelComputePoc(sSps2, sSlice, sState, &sRes));
}

TEST(RefsPoc, ExtremeOffsetsDoNotOverflow) {
  // Damaged SPS: every offset at the 32-bit limit over a 255-entry cycle.
  std::vector<int32_t> vOffsets(255, 2147483647);
  TagPocSps sSps = Type1(-2147483647, 2147483647);
  sSps.iNumRefFramesInPocCycle = 255;
  sSps.pOffsetForRefFrame = vOffsets.data();
  TagPocState sState;
  QuelDec::QuelPocReset(&sState);
  sState.iPrevFrameNum = 15;
  sState.iPrevFrameNumOffset = 2147480000;
  TagPocSlice sSlice = {};
  sSlice.iFrameNum = 3;
  sSlice.iNalRefIdc = 0;
  sSlice.iDeltaPoc[0] = -2147483647;
  TagPocResult sRes;
  EXPECT_EQ(0, QuelDec::QuelComputePoc(sSps, sSlice, sState, &sRes));  // sanitizer build: no overflow
}

}  // namespace
