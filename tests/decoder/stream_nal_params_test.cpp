// Zorvan. Licensed under the BSD 2-Clause licence.
// stream_nal_params_test.cpp: byte-stream scan, emulation prevention, parameter-set gates, SPS
// limits (level, cropping, references), VUI aspect ratios, PPS ranges, slice-group maps
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/memory_align.h"
#include "decoder/fmo.h"
#include "stream_harness.h"
#include "tests/support/test_support.h"

namespace {

using QuelTest::BitWriter;
using QuelTest::StreamContext;

// ---- byte-stream scan ----

std::vector<uint8_t> RawUnitBytes(StreamContext* pS, size_t n) {
  // The copy starts at the head of the buffer, so it shows the first unit kept by a fresh context.
  // The caller must choose n no larger than what the decoder wrote there.
  const uint8_t* p = pS->Ctx()->sRawData.pHead;
  return std::vector<uint8_t>(p, p + n);
}

// An SEI unit passes the parameter-set gate and is kept in the raw buffer as its payload with the
// emulation-prevention bytes removed: 00 00 03 xx drops only the 03 for every xx, and four zero
// bytes follow the unit.
TEST(StreamScan, EmulationPreventionDropsOnlyThe03Byte) {
  StreamContext s(false);
  ASSERT_TRUE(s.Opened());
  // Besides 01, the three escapes are followed by 05 and FF, values that need no escape; the 03
  // has to go there too.
  const std::vector<uint8_t> kIn = {0, 0, 0, 1, 0x06, 0xAA, 0, 0, 3, 0x05, 0xBB, 0, 0, 3, 0x01,
                                    0xCC, 0, 0, 3, 0xFF, 0x80};
  SBufferInfo sInfo;
  EXPECT_EQ(0, s.Decode(kIn.data(), static_cast<int>(kIn.size()), &sInfo));
  // Of 21 input bytes the 4 of the start code and three 03 bytes go, which leaves 14, header byte
  // included; the 4 zeros make 18.
  const std::vector<uint8_t> kWant = {0x06, 0xAA, 0, 0, 0x05, 0xBB, 0, 0, 0x01, 0xCC, 0, 0, 0xFF, 0x80, 0, 0, 0, 0};
  EXPECT_EQ(kWant, RawUnitBytes(&s, kWant.size()));
  EXPECT_EQ(0u, s.Close());
}

// Three zero bytes end a NAL unit (no unit holds them); what follows them up to the next start
// code is no unit and is skipped, so 00 00 00 03 after a unit neither damages it nor fails the scan.
TEST(StreamScan, ThreeZeroBytesEndTheUnit) {
  StreamContext s(false);
  ASSERT_TRUE(s.Opened());
  const std::vector<uint8_t> kIn = {0, 0, 0, 1, 0x06, 0xAA, 0, 0, 0, 3, 0xFF, 0x12, 0, 0, 0, 0,
                                    0, 0, 1, 0x06, 0xBB, 0, 0, 0};
  SBufferInfo sInfo;
  EXPECT_EQ(0, s.Decode(kIn.data(), static_cast<int>(kIn.size()), &sInfo));
  const std::vector<uint8_t> kWant = {0x06, 0xAA, 0, 0, 0, 0, 0x06, 0xBB, 0, 0, 0, 0};
  EXPECT_EQ(kWant, RawUnitBytes(&s, kWant.size()));
  EXPECT_EQ(0u, s.Close());
}

struct ScanCase {
  const char* kpName;
  std::vector<uint8_t> vInput;
  // Compared with the whole return value, not as a mask, so an extra state bit fails the case.
  int iWantState;
};

// GoogleTest prints the parameter of a failing case through this; without it the output would be a
// dump of the object's bytes.
std::ostream& operator<<(std::ostream& os, const ScanCase& c) { return os << c.kpName; }

class StreamScanStates : public ::testing::TestWithParam<ScanCase> {};

// Each case gets its own context, so neither parameter sets nor error states carry over from one
// input to the next.
TEST_P(StreamScanStates, RunningState) {
  StreamContext s(false);
  SBufferInfo sInfo;
  const ScanCase& c = GetParam();
  EXPECT_EQ(c.iWantState, s.Decode(c.vInput.data(), static_cast<int>(c.vInput.size()), &sInfo));
  EXPECT_EQ(0, sInfo.iFrameReady);
  EXPECT_EQ(0u, s.Close());
}

// The low five bits of the byte after the start code give the unit type: 0x65 is an IDR slice (5),
// 0x68 a PPS (8), 0x09 a delimiter (9), which needs no SPS and returns 0. 0x86 has the top bit
// set, which must be zero. The names become test names, so they must be unique and hold just
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, StreamScanStates,
    ::testing::Values(ScanCase{"no_start_code", {0x12, 0x34, 0x00, 0x00, 0x02, 0x67}, DS_BITSTREAM_ERROR},
                      ScanCase{"zero_zero_two_inside", {0, 0, 1, 0x06, 0x11, 0, 0, 2, 0x22}, DS_BITSTREAM_ERROR},
                      ScanCase{"junk_before_start_code", {0xFF, 0x7F, 0, 0, 1, 0x09, 0xF0}, 0},
                      ScanCase{"slice_before_sps", {0, 0, 0, 1, 0x65, 0x88, 0x84}, DS_NO_PARAM_SETS},
                      ScanCase{"pps_before_sps", {0, 0, 0, 1, 0x68, 0xCE, 0x38, 0x80}, DS_NO_PARAM_SETS},
                      ScanCase{"forbidden_bit", {0, 0, 1, 0x86, 0x11}, DS_BITSTREAM_ERROR}),
    [](const ::testing::TestParamInfo<ScanCase>& i) { return std::string(i.param.kpName); });

// Slices before any SPS: each one is counted, the warning is written once per run.
TEST(StreamScan, MissingSpsWarnsOncePerRun) {
  StreamContext s(false);
  const std::vector<uint8_t> kSlice = {0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00, 0x21};
  SBufferInfo sInfo;
  // The same context takes all three slices; a new one per call would start a new run and hide a
  // repeated warning.
  for (int i = 0; i < 3; i++) EXPECT_EQ(DS_NO_PARAM_SETS, s.Decode(kSlice.data(), 9, &sInfo));
  int iWarnings = 0;
  // Adds 1 for each log line holding the text. LogHas would not do here, since it cannot tell one
  // warning from three.
  for (const auto& kLine : s.Log())
    iWarnings += kLine.find("no exist Sequence Parameter Sets") != std::string::npos;
  EXPECT_EQ(1, iWarnings);
  EXPECT_EQ(3, s.Ctx()->pStatistics->iSpsNoExistNalNum);
  EXPECT_EQ(0u, s.Close());
}

// ---- sequence parameter sets ----

struct SpsFields {
  // The defaults describe a 64 x 48 picture that the decoder accepts, so a test sets just the
  // field it is about.
  int iProfile = 66;
  int iLevel = 30;
  int iSpsId = 0;
  int iPocType = 2;
  int iNumRefFrames = 1;
  // Sizes in macroblocks, as real counts: MakeSps subtracts 1, so 0 would wrap to a huge value.
  // The 64-bit type leaves room for values beyond what the decoder may accept.
  uint64_t uiWidthMbs = 4;
  uint64_t uiHeightMbs = 3;
  bool bFrameMbsOnly = true;
  bool bCrop = false;
  uint64_t uiCrop[4] = {0, 0, 0, 0};  // left, right, top, bottom
  int iAspectIdc = -1;                // -1: no VUI
  // Written to the stream only when iAspectIdc is 255, the code for an explicit ratio.
  int iSarW = 0, iSarH = 0;
};

// Writes the elements in the order the parser reads them. There are no tags or lengths between
// them, so one element added, dropped or moved shifts the meaning of all that follow. The unit
// header 0x67 means reference importance 3, type 7.
std::vector<uint8_t> MakeSps(const SpsFields& f) {
  BitWriter w;
  w.Bits(f.iProfile, 8);
  w.Bits(0, 8);
  w.Bits(f.iLevel, 8);
  w.Ue(f.iSpsId);
  if (f.iProfile == 100) {
    w.Ue(1);  // chroma_format_idc
    w.Ue(0);
    w.Ue(0);
    w.Bit(0);
    w.Bit(0);
  }
  // A value of 0 gives frame_num 4 bits. MakePSlice writes it with that width, so the two must
  // change together.
  w.Ue(0);  // log2_max_frame_num_minus4
  // Type 2 derives the output order from frame_num, so slice headers carry no order field;
  // MakePSlice relies on this.
  w.Ue(f.iPocType);
  if (f.iPocType == 0) w.Ue(2);
  w.Ue(f.iNumRefFrames);
  w.Bit(0);
  w.Ue(f.uiWidthMbs - 1);
  w.Ue(f.uiHeightMbs - 1);
  w.Bit(f.bFrameMbsOnly);
  // The macroblock-adaptive flag exists in the stream only when field coding is allowed.
  if (!f.bFrameMbsOnly) w.Bit(0);
  w.Bit(1);  // direct_8x8_inference_flag
  w.Bit(f.bCrop);
  if (f.bCrop)
    for (uint64_t v : f.uiCrop) w.Ue(v);
  w.Bit(f.iAspectIdc >= 0);
  if (f.iAspectIdc >= 0) {
    w.Bit(1);
    w.Bits(f.iAspectIdc, 8);
    if (f.iAspectIdc == 255) {
      w.Bits(f.iSarW, 16);
      w.Bits(f.iSarH, 16);
    }
    // Both HRD flags are among these zeros, so the low-delay flag, which depends on them, is not
    // written.
    for (int i = 0; i < 8; i++) w.Bit(0);  // overscan .. bitstream_restriction flags
  }
  return w.Nal(0x67);
}

struct SpsCase {
  const char* kpName;
  SpsFields sFields;
  // Expected both for the slot of the set's id and for the flag that some SPS has been seen.
  bool bStored;
  const char* kpLog;  // expected log text ("" for none)
};

std::ostream& operator<<(std::ostream& os, const SpsCase& c) { return os << c.kpName; }

// Takes a plain function pointer, so the lambdas in the table cannot capture. Each starts from the
// defaults and lists just its differences.
SpsFields Fields(void (*pfnSet)(SpsFields*)) {
  SpsFields f;
  pfnSet(&f);
  return f;
}

// Level 30 allows 1620 macroblocks a picture and so at most 113 a side (the root of 8 x 1620): 120
// is over, yet stored. 45 x 36 is exactly 1620, and the level's 8100 macroblocks of picture memory
// hold 5 of these, so 16 references warn; 17 breaks the fixed bound of 16. A crop unit is 2 luma
// samples: 48 rows are 24 units, and 20 + 5 exceeds them. The last case is 64 x 16 and loses 31
// units, 62 columns, which leaves 2 x 16.
const SpsCase kSpsCases[] = {
    {"plain", SpsFields(), true, ""},
    {"level_30_1088p_warns_and_stores",
     Fields([](SpsFields* f) { f->uiWidthMbs = 120, f->uiHeightMbs = 68; }), true,
     "the pic_width_in_mbs exceeds the level limits!"},
    {"width_9000_fails", Fields([](SpsFields* f) { f->uiWidthMbs = 9000, f->uiHeightMbs = 1; }), false,
     "the pic_width_in_mbs exceeds the level limits!"},
    {"width_36864_invalid", Fields([](SpsFields* f) { f->uiWidthMbs = 36865; }), false, "pic_width_in_mbs(36865) invalid!"},
    {"sixteen_refs_at_level_30_warns",
     Fields([](SpsFields* f) { f->iNumRefFrames = 16, f->uiWidthMbs = 45, f->uiHeightMbs = 36; }), true,
     " max_num_ref_frames exceeds level limits!"},
    {"seventeen_refs_fail", Fields([](SpsFields* f) { f->iNumRefFrames = 17; }), false, "invalid syntax max_num_ref_frames 17"},
    {"unknown_level_fails", Fields([](SpsFields* f) { f->iLevel = 14; }), false, "ParseSps(): level_idx (14)."},
    {"field_coding_refused", Fields([](SpsFields* f) { f->bFrameMbsOnly = false; }), false,
     "frame_mbs_only_flag (0) not supported."},
    {"profile_122_skipped", Fields([](SpsFields* f) { f->iProfile = 122; }), false, "SPS ID can not be supported!"},
    {"crop_valid", Fields([](SpsFields* f) { f->bCrop = true, f->uiCrop[1] = 3, f->uiCrop[3] = 4; }), true, ""},
    // 2^31 + 2^31 wraps to 0 in 32 bits: the 64-bit check refuses it.
    {"crop_sum_wraps_32_bits",
     Fields([](SpsFields* f) { f->bCrop = true, f->uiCrop[0] = 0x80000000ull, f->uiCrop[1] = 0x80000000ull; }), false,
     "frame_crop_left_offset + frame_crop_right_offset exceeds limits!"},
    {"crop_top_bottom_too_large", Fields([](SpsFields* f) { f->bCrop = true, f->uiCrop[2] = 20, f->uiCrop[3] = 5; }), false,
     "frame_crop_top_offset + frame_crop_bottom_offset exceeds limits!"},
    // 64 x 48 cropped to 2 x 48: fewer than 256 visible samples.
    {"crop_leaves_less_than_a_macroblock",
     Fields([](SpsFields* f) { f->bCrop = true, f->uiCrop[0] = 15, f->uiCrop[1] = 16, f->uiHeightMbs = 1; }), false,
     "less than one macroblock"},
};

// The instantiated suite runs as Cases/StreamSps, so the plain TEST(StreamSps, ...) tests can
// share the name without sharing this fixture.
class StreamSps : public ::testing::TestWithParam<SpsCase> {};

TEST_P(StreamSps, LimitsAndStorage) {
  const SpsCase& c = GetParam();
  StreamContext s(false);
  const std::vector<uint8_t> kNal = MakeSps(c.sFields);
  SBufferInfo sInfo;
  const int iState = s.Decode(kNal.data(), static_cast<int>(kNal.size()), &sInfo);
  const QuelDec::TagParamSetTables& kT = s.Ctx()->sParamSetTables;
  EXPECT_EQ(c.bStored, kT.bSpsPresent[c.sFields.iSpsId]);
  EXPECT_EQ(c.bStored, kT.bAnySpsSeen);
  // A stored set must decode without any state bit, while a refused one may carry other bits
  // beside the one tested. The profile 122 case enters neither branch, so its return value is left
  // open.
  if (c.bStored) {
    EXPECT_EQ(0, iState);
    const QuelDec::TagSps& kSps = kT.sSpsBuffer[c.sFields.iSpsId];
    EXPECT_EQ(c.sFields.uiWidthMbs, kSps.iMbWidth);
    EXPECT_EQ(c.sFields.uiHeightMbs, kSps.iMbHeight);
    EXPECT_EQ(c.sFields.uiCrop[0], kSps.uiFrameCropLeftOffset);
    EXPECT_EQ(c.sFields.uiCrop[1], kSps.uiFrameCropRightOffset);
    EXPECT_EQ(c.sFields.uiCrop[3], kSps.uiFrameCropBottomOffset);
  } else if (c.sFields.iProfile == 66) {
    // A refused set with concealment off reports missing parameter sets.
    EXPECT_EQ(DS_NO_PARAM_SETS, iState & DS_NO_PARAM_SETS);
  }
  if (*c.kpLog) {
    EXPECT_TRUE(s.LogHas(c.kpLog)) << c.kpLog;
  }
  EXPECT_EQ(0u, s.Close());
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamSps, ::testing::ValuesIn(kSpsCases),
                         [](const ::testing::TestParamInfo<SpsCase>& i) { return std::string(i.param.kpName); });

// aspect_ratio_idc: the table of H.264 E-1 and the explicit form.
TEST(StreamSps, SampleAspectRatio) {
  // Code 0 (unspecified) and 100 (reserved) must both give 0:0. For 255 the 4:3 comes from the
  // stream itself; in the other rows iW and iH are not written at all.
  struct {
    int iIdc, iW, iH;
    unsigned uiWantW, uiWantH;
  } kCases[] = {{0, 0, 0, 0, 0}, {1, 0, 0, 1, 1}, {2, 0, 0, 12, 11}, {13, 0, 0, 160, 99},
                {16, 0, 0, 2, 1}, {255, 4, 3, 4, 3}, {100, 0, 0, 0, 0}};
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.iIdc);
    // A new context for each code keeps slot 0 from showing the ratio of the previous round.
    StreamContext s(false);
    SpsFields f;
    f.iAspectIdc = k.iIdc;
    f.iSarW = k.iW;
    f.iSarH = k.iH;
    const std::vector<uint8_t> kNal = MakeSps(f);
    SBufferInfo sInfo;
    EXPECT_EQ(0, s.Decode(kNal.data(), static_cast<int>(kNal.size()), &sInfo));
    const QuelDec::TagVui& kVui = s.Ctx()->sParamSetTables.sSpsBuffer[0].sVui;
    EXPECT_EQ(k.uiWantW, kVui.uiSarWidth);
    EXPECT_EQ(k.uiWantH, kVui.uiSarHeight);
    EXPECT_EQ(0u, s.Close());
  }
}

// Resending an identical active SPS changes nothing; a different one with the same id waits until
// the pending access unit is done.
TEST(StreamSps, DifferentSetWithSameIdWaitsForPendingAccessUnit) {
  StreamContext s(true);
  const std::vector<uint8_t> kSps = MakeSps(SpsFields());
  SBufferInfo sInfo;
  s.Decode(kSps.data(), static_cast<int>(kSps.size()), &sInfo);
  // A reference into the context, so the checks below see the tables as each later Decode leaves
  // them. No slice is decoded in this test; the set is made active by hand.
  QuelDec::TagParamSetTables& t = s.Ctx()->sParamSetTables;
  // The set is active for layer 0.
  t.pActiveLayerSps[0] = &t.sSpsBuffer[0];
  s.Decode(kSps.data(), static_cast<int>(kSps.size()), &sInfo);
  EXPECT_EQ(0, t.iPendingOverwrites);
  SpsFields f;
  // Width 5 instead of 4 is the single difference, and finding 5 in slot 0 at the end proves that
  // the new set replaced the old one.
  f.uiWidthMbs = 5;
  const std::vector<uint8_t> kOther = MakeSps(f);
  s.Decode(kOther.data(), static_cast<int>(kOther.size()), &sInfo);
  // No unit was pending: the waiting set is applied right after the unit.
  EXPECT_EQ(0, t.iPendingOverwrites);
  EXPECT_EQ(5u, t.sSpsBuffer[0].iMbWidth);
  EXPECT_EQ(0u, s.Close());
}

// ---- picture parameter sets ----

std::vector<uint8_t> MakePps(int iPpsId, int iQpMinus26, int iChromaOffset, int iGroups = 1, int iMapType = 0,
                             uint64_t uiRun = 1, bool bRedundantPicCnt = false) {
  BitWriter w;
  w.Ue(iPpsId);
  w.Ue(0);
  w.Bit(0);
  w.Bit(0);
  w.Ue(iGroups - 1);
  if (iGroups > 1) {
    // Type 0 is followed by one run length per group, coded minus 1; type 1 needs no more data.
    // Type 2 would need rectangles, but the decoder has to refuse it at the type itself.
    w.Ue(iMapType);
    if (iMapType == 0)
      for (int i = 0; i < iGroups; i++) w.Ue(uiRun - 1);
  }
  w.Ue(0);
  w.Ue(0);
  w.Bit(0);
  w.Bits(0, 2);
  w.Se(iQpMinus26);
  w.Se(0);
  w.Se(iChromaOffset);
  // Deblocking control is on, so each slice header carries the filter idc and, unless that is 1,
  // two offsets. The slice bodies below depend on it.
  w.Bit(1);
  w.Bit(0);
  // When set, slice headers gain a redundant_pic_cnt right after frame_num here, which is why two
  // slice cases begin with an extra Ue.
  w.Bit(bRedundantPicCnt);
  return w.Nal(0x68);
}

// Each failing value is one past its range where a range exists: 26 + 26 = 52 against a maximum QP
// of 51, and 13 against a chroma offset of 12.
TEST(StreamPps, RangesAndSliceGroups) {
  struct {
    const char* kpName;
    std::vector<uint8_t> vNal;
    bool bStored;
    const char* kpLog;
  } kCases[] = {
      {"qp_51", MakePps(0, 25, 0), true, ""},
      {"qp_52_fails", MakePps(0, 26, 0), false, "invalid syntax pic_init_qp_minus26 + 26 52"},
      {"chroma_offset_13_fails", MakePps(0, 0, 13), false, "invalid syntax chroma_qp_index_offset 13"},
      {"eight_groups_type_1", MakePps(3, 0, 0, 8, 1), true, ""},
      {"map_type_2_refused", MakePps(0, 0, 0, 2, 2), false, "slice_group_map_type (2): support only 0,1."},
      {"run_length_huge_fails", MakePps(0, 0, 0, 2, 0, 0xFFFFFFFFull), false, "run_length_minus1"},
  };
  for (const auto& k : kCases) {
    SCOPED_TRACE(k.kpName);
    StreamContext s(false);
    const std::vector<uint8_t> kSps = MakeSps(SpsFields());
    SBufferInfo sInfo;
    // The SPS must come first: a PPS without one gives DS_NO_PARAM_SETS as well, and the range
    // check would not be reached.
    s.Decode(kSps.data(), static_cast<int>(kSps.size()), &sInfo);
    const int iState = s.Decode(k.vNal.data(), static_cast<int>(k.vNal.size()), &sInfo);
    bool bAny = false;
    // Searches all ids because the cases use different ones (0 and 3), and a refused set must not
    // land in any slot.
    for (int i = 0; i < 256; i++) bAny = bAny || s.Ctx()->sParamSetTables.bPpsPresent[i];
    EXPECT_EQ(k.bStored, bAny);
    EXPECT_EQ(k.bStored, s.Ctx()->sParamSetTables.bAnyPpsSeen);
    EXPECT_EQ(k.bStored ? 0 : DS_NO_PARAM_SETS, iState);
    if (*k.kpLog) {
      EXPECT_TRUE(s.LogHas(k.kpLog));
    }
    EXPECT_EQ(0u, s.Close());
  }
}

// ---- slice headers ----

// A P slice header over the SPS of MakeSps (frame_num 4 bits, POC type 2) and a PPS with
// deblocking control; pfnBody writes what follows pic_parameter_set_id and frame_num.
std::vector<uint8_t> MakePSlice(uint8_t uiHeader, void (*pfnBody)(BitWriter*)) {
  BitWriter w;
  w.Ue(0);  // first_mb_in_slice
  w.Ue(5);  // P
  w.Ue(0);  // pic_parameter_set_id
  w.Bits(1, 4);
  pfnBody(&w);
  // Filler in place of macroblock data, so that the unit does not end right at the header.
  for (int i = 0; i < 16; i++) w.Bits(0xA5, 8);
  // Header 0x01 marks a non-reference slice, 0x61 a reference slice. Only the latter has the
  // reference-marking part, so the mmco cases need 0x61.
  return w.Nal(uiHeader);
}

struct SliceCase {
  const char* kpName;
  std::vector<uint8_t> vNal;
  bool bRedundantPps;
  int iWantState;
  // Slices waiting in the access unit list after the call.
  uint32_t uiWantUnits;
  const char* kpLog;
};

TEST(StreamSliceHeader, RangeChecksAndRedundantSlices) {
  // The common body is: no reference count override, no list modification, QP delta, filter idc,
  // two filter offsets. With 0x61 a marking flag comes before the QP delta. The QP case adds 40 to
  // the initial 26 of the PPS and gets 66.
  const SliceCase kCases[] = {
      {"valid_p_slice", MakePSlice(0x01, [](BitWriter* w) { w->Bit(0), w->Bit(0), w->Se(0), w->Ue(0), w->Se(0), w->Se(0); }),
       false, 0, 1, ""},
      {"ref_count_overflow", MakePSlice(0x01, [](BitWriter* w) { w->Bit(1), w->Ue(40); }), false, DS_BITSTREAM_ERROR, 0,
       "invalid syntax num_ref_idx_l0_active_minus1 40"},
      {"seventeen_modifications",
       MakePSlice(0x01,
                  [](BitWriter* w) {
                    // 15 + 1 = 16 references are active, so the 17th modification is one too many
                    // even though the list ends properly with a 3.
                    w->Bit(1), w->Ue(15), w->Bit(1);
                    for (int i = 0; i < 17; i++) w->Ue(0), w->Ue(0);
                    w->Ue(3);
                  }),
       false, DS_BITSTREAM_ERROR, 0, "invalid ref pPic list reordering syntaxs!"},
      {"modification_idc_4", MakePSlice(0x01, [](BitWriter* w) { w->Bit(0), w->Bit(1), w->Ue(4); }), false,
       DS_BITSTREAM_ERROR, 0, "invalid ref pPic list reordering syntaxs!"},
      {"mmco_without_end",
       MakePSlice(0x61,
                  [](BitWriter* w) {
                    w->Bit(0), w->Bit(0), w->Bit(1);
                    for (int i = 0; i < 70; i++) w->Ue(1), w->Ue(0);
                  }),
       false, DS_BITSTREAM_ERROR, 0, ""},
      {"mmco_op_7", MakePSlice(0x61, [](BitWriter* w) { w->Bit(0), w->Bit(0), w->Bit(1), w->Ue(7); }), false,
       DS_BITSTREAM_ERROR, 0, ""},
      {"mmco_two_op_5", MakePSlice(0x61, [](BitWriter* w) { w->Bit(0), w->Bit(0), w->Bit(1), w->Ue(5), w->Ue(5), w->Ue(0); }),
       false, DS_BITSTREAM_ERROR, 0, ""},
      {"qp_out_of_range", MakePSlice(0x01, [](BitWriter* w) { w->Bit(0), w->Bit(0), w->Se(40); }), false,
       DS_BITSTREAM_ERROR, 0, "QP 66 out of range"},
      {"deblocking_idc_7", MakePSlice(0x01, [](BitWriter* w) { w->Bit(0), w->Bit(0), w->Se(0), w->Ue(7); }), false,
       DS_BITSTREAM_ERROR, 0, "disable_deblock_filter_idc (7) out of range [0, 6]"},
      {"primary_slice_kept",
       MakePSlice(0x01, [](BitWriter* w) { w->Ue(0), w->Bit(0), w->Bit(0), w->Se(0), w->Ue(0), w->Se(0), w->Se(0); }),
       true, 0, 1, ""},
      {"redundant_slice_skipped_silently", MakePSlice(0x01, [](BitWriter* w) { w->Ue(1), w->Bit(0), w->Bit(0), w->Se(0); }),
       true, 0, 0, ""},
  };
  for (const SliceCase& c : kCases) {
    SCOPED_TRACE(c.kpName);
    StreamContext s(false);
    SBufferInfo sInfo;
    const std::vector<uint8_t> kSps = MakeSps(SpsFields());
    const std::vector<uint8_t> kPps = MakePps(0, 0, 0, 1, 0, 1, c.bRedundantPps);
    // Stops the test on failure, since a slice without its parameter sets would be refused for
    // another reason than the one under test.
    ASSERT_EQ(0, s.Decode(kSps.data(), static_cast<int>(kSps.size()), &sInfo));
    ASSERT_EQ(0, s.Decode(kPps.data(), static_cast<int>(kPps.size()), &sInfo));
    EXPECT_EQ(c.iWantState, s.Decode(c.vNal.data(), static_cast<int>(c.vNal.size()), &sInfo));
    // A skipped redundant slice and a kept slice both return 0; the unit count is what tells them
    // apart.
    EXPECT_EQ(c.uiWantUnits, s.Ctx()->pAccessUnitList->uiListUnitCount);
    if (*c.kpLog) {
      EXPECT_TRUE(s.LogHas(c.kpLog)) << c.kpLog;
    }
    EXPECT_FALSE(s.LogHas("Redundant picture not supported"));
    EXPECT_EQ(0u, s.Close());
  }
}

// ---- slice-group maps ----

TEST(StreamFmo, DispersedAndInterleavedMaps) {
  // All map memory comes from this allocator, so its usage at the end shows whether any map was
  // left behind.
  QuelCommon::CMemoryAlign sMa(16);
  QuelDec::TagPps sPps;
  memset(&sPps, 0, sizeof(sPps));
  sPps.uiNumSliceGroups = 2;
  sPps.uiSliceGroupMapType = 1;
  QuelDec::TagFmo sFmo;
  memset(&sFmo, 0, sizeof(sFmo));
  // Each row starts one group further on: 0 1 0, then 1 0 1, then 0 1 0.
  ASSERT_EQ(0, QuelDec::InitFmo(&sFmo, &sPps, 3, 3, &sMa));
  const uint8_t kDispersed[9] = {0, 1, 0, 1, 0, 1, 0, 1, 0};
  EXPECT_EQ(0, memcmp(kDispersed, sFmo.pMbAllocMap, 9));
  // Macroblock 1 belongs to group 1, so the next one in the group of 0 is 2. Nothing follows 8,
  // and 9 lies outside the map; both give -1.
  EXPECT_EQ(2, QuelDec::FmoNextMb(&sFmo, 0));
  EXPECT_EQ(-1, QuelDec::FmoNextMb(&sFmo, 8));
  EXPECT_EQ(-1, QuelDec::FmoMbToSliceGroup(&sFmo, 9));
  // Interleaved runs 2, 3, 1 over 10 macroblocks: 0 0 1 1 1 2 0 0 1 1.
  sPps.uiNumSliceGroups = 3;
  sPps.uiSliceGroupMapType = 0;
  // The parsed PPS holds real run lengths here, not the minus 1 values of the stream.
  sPps.uiRunLength[0] = 2;
  sPps.uiRunLength[1] = 3;
  sPps.uiRunLength[2] = 1;
  // The same sFmo is set up again with a new size, so InitFmo also has to deal with the map it
  // already holds.
  ASSERT_EQ(0, QuelDec::InitFmo(&sFmo, &sPps, 5, 2, &sMa));
  const uint8_t kInterleaved[10] = {0, 0, 1, 1, 1, 2, 0, 0, 1, 1};
  EXPECT_EQ(0, memcmp(kInterleaved, sFmo.pMbAllocMap, 10));
  // A run far longer than the picture stays inside the map.
  sPps.uiRunLength[0] = 0x7FFFFFFF;
  ASSERT_EQ(0, QuelDec::InitFmo(&sFmo, &sPps, 5, 2, &sMa));
  for (int i = 0; i < 10; i++) EXPECT_EQ(0, sFmo.pMbAllocMap[i]);
  // Types 2..6 are refused.
  sPps.uiSliceGroupMapType = 4;
  EXPECT_NE(0, QuelDec::InitFmo(&sFmo, &sPps, 5, 2, &sMa));
  // Must run before the usage check, and has to work although the last InitFmo was refused.
  QuelDec::UninitFmoList(&sFmo, 1, 1, &sMa);
  EXPECT_EQ(0u, sMa.QuelGetMemoryUsage());
}

// RBSP2EBSP re-inserts 0x03 before any byte of value 3 or less after two zeros and respects the
// room it is given.
TEST(StreamParseOnly, EmulationBytesPutBackWithinRoom) {
  // The zero count restarts after an inserted 03: the five zeros in the middle become 0 0 3 0 0 3
  // 0, and the 4 after a single zero needs none. The two zeros at the end get none either, as no
  // byte follows. 12 bytes plus 3 make 15, which is also the return value.
  const uint8_t kIn[] = {0x67, 0, 0, 1, 0, 0, 0, 0, 0, 4, 0, 0};
  uint8_t uiOut[32];
  const uint8_t kWant[] = {0x67, 0, 0, 3, 1, 0, 0, 3, 0, 0, 3, 0, 4, 0, 0};
  ASSERT_EQ(static_cast<int>(sizeof(kWant)), QuelDec::RBSP2EBSP(uiOut, sizeof(uiOut), kIn, sizeof(kIn)));
  EXPECT_EQ(0, memcmp(kWant, uiOut, sizeof(kWant)));
  // One byte short: refused instead of writing past the end.
  EXPECT_EQ(-1, QuelDec::RBSP2EBSP(uiOut, sizeof(kWant) - 1, kIn, sizeof(kIn)));
}

}  // namespace
