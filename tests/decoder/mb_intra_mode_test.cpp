// Zorvan. Licensed under the BSD 2-Clause licence.
// mb_intra_mode_test.cpp: intra prediction modes against neighbour availability (H.264 8.3.1.2, 8.3.3, 8.3.4)
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "common/intra_pred.h"
#include "decoder/mb_cache.h"
#include "decoder/parse_mb_syn_cavlc.h"

using namespace QuelDec;

namespace {

// One neighbour-availability pattern for a block with the mode read from the stream. The four
// flags are copied into the availability cache as 0 or 1.
struct NxNCase {
  const char* kpName;
  int32_t iMode;   // bit-stream mode 0..8 (9 = out of range)
  bool bLeft, bTop, bTopLeft, bTopRight;
  bool b8x8;
  // On success this value is expected twice, as the return value and written back over the mode.
  int32_t iExpect;  // predictor index, -1 = not allowed
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of NxNCase;
// otherwise failures print the raw bytes of the record.
void PrintTo(const NxNCase& c, std::ostream* os) { *os << c.kpName; }

class IntraNxNMode : public ::testing::TestWithParam<NxNCase> {};

// The block sits at motion-cache position 8 (luma block 1, top row, second column) for 4x4, and at
// 7 (block 0) for 8x8, so its neighbours are entries -1, -6, -7 and -5 (-4 for 8x8).
TEST_P(IntraNxNMode, MapsToPredictor) {
  const NxNCase& c = GetParam();
  int32_t iAvail[30];
  // Neighbours that a case does not set stay unavailable.
  memset(iAvail, 0, sizeof(iAvail));
  const int32_t iPos = c.b8x8 ? 7 : 8;
  iAvail[iPos - 1] = c.bLeft;
  iAvail[iPos - 6] = c.bTop;
  iAvail[iPos - 7] = c.bTopLeft;
  // An 8x8 block is two entries wide, so its top-right neighbour lies one entry further on: 8 - 6
  // + 1 = 3 for 4x4, and 7 - 6 + 2 = 3 for 8x8.
  iAvail[iPos - 6 + (c.b8x8 ? 2 : 1)] = c.bTopRight;
  int8_t iMode = static_cast<int8_t>(c.iMode);
  EXPECT_EQ(c.iExpect, CheckIntraNxNPredMode(iAvail, &iMode, iPos, c.b8x8));
  // After a rejection only the return value is checked, not what is left in iMode.
  if (c.iExpect >= 0) {
    EXPECT_EQ(c.iExpect, iMode);
  }
}

// A rejected mode 0 to 8 has a neighbour it needs switched off; mode 9 has all four on, so only
// its range can reject it.
const NxNCase kNxN[] = {
    {"dc_both", 2, true, true, false, false, false, I4_PRED_DC},
    {"dc_left_only", 2, true, false, false, false, false, I4_PRED_DC_L},
    {"dc_top_only", 2, false, true, false, false, false, I4_PRED_DC_T},
    {"dc_none", 2, false, false, false, false, false, I4_PRED_DC_128},
    {"vertical_needs_top", 0, true, false, true, true, false, -1},
    {"horizontal_needs_left", 1, false, true, true, true, false, -1},
    {"ddl_with_top_right", 3, false, true, false, true, false, I4_PRED_DDL},
    {"ddl_without_top_right", 3, false, true, false, false, false, I4_PRED_DDL_TOP},
    {"vl_without_top_right", 7, true, true, true, false, false, I4_PRED_VL_TOP},
    {"ddr_needs_top_left", 4, true, true, false, true, false, -1},
    {"vr_all", 5, true, true, true, false, false, I4_PRED_VR},
    {"hd_needs_top", 6, true, false, true, false, false, -1},
    {"hu_left", 8, true, false, false, false, false, I4_PRED_HU},
    {"mode_out_of_range", 9, true, true, true, true, false, -1},
    {"8x8_top_right_two_blocks_on", 3, false, true, false, true, true, I4_PRED_DDL},
    {"8x8_top_right_missing", 3, false, true, false, false, true, I4_PRED_DDL_TOP},
};

// The case name becomes the test name, as in Modes/IntraNxNMode.MapsToPredictor/dc_both, so names
// must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Modes, IntraNxNMode, ::testing::ValuesIn(kNxN),
                         [](const ::testing::TestParamInfo<NxNCase>& i) { return std::string(i.param.kpName); });

// 3-bit sets: 4 left, 2 top-left, 1 top.
TEST(Intra16x16Mode, FallbacksAndRequirements) {
  int8_t m = 2;
  EXPECT_EQ(0, CheckIntra16x16PredMode(4 | 2 | 1, &m));
  EXPECT_EQ(I16_PRED_DC, m);
  // The check overwrites m with the predictor index, so the mode is set again before each call.
  m = 2;
  EXPECT_EQ(0, CheckIntra16x16PredMode(4, &m));
  EXPECT_EQ(I16_PRED_DC_L, m);
  m = 2;
  EXPECT_EQ(0, CheckIntra16x16PredMode(1, &m));
  EXPECT_EQ(I16_PRED_DC_T, m);
  m = 2;
  EXPECT_EQ(0, CheckIntra16x16PredMode(0, &m));
  EXPECT_EQ(I16_PRED_DC_128, m);
  m = 3;
  EXPECT_EQ(ERR_MB_I16x16_PRED_MODE, CheckIntra16x16PredMode(4 | 1, &m)) << "plane needs the top-left sample";
  // Vertical needs the top row, and 4 | 2 = 6 lacks bit 1.
  m = 0;
  EXPECT_EQ(ERR_MB_I16x16_PRED_MODE, CheckIntra16x16PredMode(4 | 2, &m));
  // With every neighbour present, mode 4 fails only because the modes end at 3.
  m = 4;
  EXPECT_EQ(ERR_MB_I16x16_PRED_MODE, CheckIntra16x16PredMode(7, &m));
}

TEST(IntraChromaMode, FallbacksAndRequirements) {
  // Chroma numbers its modes differently from Intra16x16: DC is 0 here, not 2.
  int8_t m = 0;
  EXPECT_EQ(0, CheckIntraChromaPredMode(7, &m));
  EXPECT_EQ(C_PRED_DC, m);
  m = 0;
  EXPECT_EQ(0, CheckIntraChromaPredMode(4, &m));
  EXPECT_EQ(C_PRED_DC_L, m);
  m = 0;
  EXPECT_EQ(0, CheckIntraChromaPredMode(1, &m));
  EXPECT_EQ(C_PRED_DC_T, m);
  m = 0;
  // The top-left sample alone does not help DC, so the result is the same as with no neighbours.
  EXPECT_EQ(0, CheckIntraChromaPredMode(2, &m));
  EXPECT_EQ(C_PRED_DC_128, m);
  m = 1;
  EXPECT_EQ(ERR_MB_CHROMA_PRED_MODE, CheckIntraChromaPredMode(1, &m)) << "horizontal needs the left column";
  m = 2;
  EXPECT_EQ(ERR_MB_CHROMA_PRED_MODE, CheckIntraChromaPredMode(4, &m)) << "vertical needs the top row";
  // Plane again: 5 = 4 | 1 has left and top but no corner.
  m = 3;
  EXPECT_EQ(ERR_MB_CHROMA_PRED_MODE, CheckIntraChromaPredMode(5, &m));
}

// 8.3.1.1: an unavailable left or top neighbour (-1) predicts DC (2); otherwise the smaller mode.
TEST(IntraNxNMode, PredictedModeFromCache) {
  // Rows are eight entries wide here, so the entry above position 9 is 9 - 8 = 1.
  int8_t iCache[48];
  memset(iCache, -1, sizeof(iCache));
  iCache[8] = 7;   // left of position 9
  iCache[1] = 5;   // top of position 9
  EXPECT_EQ(5, PredIntra4x4Mode(iCache, 9));
  // The left mode 7 is still present, yet one missing neighbour is enough to force DC.
  iCache[1] = -1;
  EXPECT_EQ(2, PredIntra4x4Mode(iCache, 9));
  // Mode 0 is a real mode, not a missing neighbour, so min(3, 0) = 0 is expected.
  iCache[1] = 0;
  iCache[8] = 3;
  EXPECT_EQ(0, PredIntra4x4Mode(iCache, 9));
}

}  // namespace
