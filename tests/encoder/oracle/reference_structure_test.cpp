// Zorvan. Licensed under the BSD 2-Clause licence.
// reference_structure_test.cpp: P pictures over temporal layers, IDR periods, reference counts, long-term
// references and slice modes: the slice headers read back by ffmpeg's header tracer against a model of the
// prediction structure (nal_ref_idc, frame_num, list modification, marking, IDR spacing), and every picture
// decoded by ffmpeg and our decoder to the reconstruction
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/encoder/oracle/api_roundtrip.h"
#include "tests/encoder/oracle/trace_headers.h"

namespace {

struct StructureCase {
  const char* kpName;
  int iTemporalLayers;
  unsigned uiIntraPeriod;
  int iNumRef;
  bool bLtr;
  int iSliceMode;
  int iFrames;
};

// A reference picture of the model: its frame_num, temporal id and long-term index (-1 short-term).
struct ModelRef {
  int iFrameNum;
  int iTid;
  int iLongIdx;
};

// What the slice headers of one picture must carry.
struct ModelPicture {
  bool bIdr;
  int iRefIdc;
  int iFrameNum;
  int iNumRef;                   // P pictures: num_ref_idx_l0_active_minus1 + 1
  std::vector<long long> vMod;   // modification fields in order (idc, value, ..., 3)
  std::vector<long long> vMmco;  // marking operations with their fields in order (ending 0); empty: no marking
};

// The camera structure written from the H.264 standard's rules and the design's choices: dyadic temporal ids,
// the top layer no reference, frame_num up by one after each reference picture, the newest references of no
// higher temporal id since the last temporal-id-0 picture, the IDR long-term with index 0 and (without receiver
// feedback) one marking of the temporal-id-0 picture that follows a marking period, index 1.
std::vector<ModelPicture> Model(const StructureCase& c, int iLtrPeriod, int iMaxFrameNum) {
  const int kiTop = c.iTemporalLayers - 1;
  const int kiGop = 1 << kiTop;
  const int kiD = kiGop >= 4 ? kiGop / 2 : 1;
  int iPeriod = static_cast<int>(c.uiIntraPeriod);
  if (iPeriod % kiGop) iPeriod = (iPeriod / kiGop + 1) * kiGop;
  std::vector<ModelPicture> v;
  std::vector<ModelRef> refs;  // newest first
  int iLastIdr = 0, iFrameNum = 0, iT0Count = 0;
  bool bPrevRef = false, bMarked = false;
  for (int f = 0; f < c.iFrames; ++f) {
    ModelPicture m;
    m.bIdr = f == 0 || (iPeriod > 0 && (f - iLastIdr) % iPeriod == 0);
    if (m.bIdr) iLastIdr = f;
    const int kiPos = (f - iLastIdr) % kiGop;
    int iTid = 0;
    if (kiPos) {
      int z = 0;
      while (((kiPos >> z) & 1) == 0) ++z;
      iTid = kiTop - z;
    }
    m.iRefIdc = (m.bIdr || iTid == 0) ? 3 : (iTid == kiTop ? 0 : (iTid == kiTop - 1 ? 1 : 2));
    iFrameNum = m.bIdr ? 0 : (iFrameNum + (bPrevRef ? 1 : 0)) % iMaxFrameNum;
    m.iFrameNum = iFrameNum;
    m.iNumRef = 0;
    int iLongIdx = -1;
    if (m.bIdr) {
      refs.clear();
      iT0Count = 0;
      bMarked = false;
      if (c.bLtr) iLongIdx = 0;
    } else {
      std::vector<ModelRef> use;
      for (const ModelRef& r : refs)
        if (r.iTid <= iTid) use.push_back(r);
      m.iNumRef = static_cast<int>(use.size());
      if (c.bLtr && use[0].iLongIdx >= 0) {
        for (const ModelRef& r : use) m.vMod.insert(m.vMod.end(), {2, r.iLongIdx});
      } else {
        m.vMod = {0, (iFrameNum - use[0].iFrameNum - 1 + iMaxFrameNum) % iMaxFrameNum};
      }
      m.vMod.push_back(3);
      if (iTid == 0) {
        ++iT0Count;
        if (c.bLtr && !bMarked && iT0Count - 1 > iLtrPeriod) {
          bMarked = true;
          iLongIdx = 1;
          // max_long_term_frame_idx_plus1 2; the short-term picture D back unused; the current one long-term 1.
          m.vMmco = {4, 2, 1, kiD - 1, 6, 1, 0};
        }
      }
    }
    if (m.iRefIdc != 0) {
      if (iTid == 0) refs.clear();
      refs.insert(refs.begin(), ModelRef{iFrameNum, iTid, iLongIdx});
    }
    bPrevRef = m.iRefIdc != 0;
    v.push_back(m);
  }
  return v;
}

bool IsModField(const std::string& k) {
  return k == "modification_of_pic_nums_idc" || k == "abs_diff_pic_num_minus1" || k == "long_term_pic_num";
}
bool IsMmcoField(const std::string& k) {
  return k == "memory_management_control_operation" || k == "difference_of_pic_nums_minus1" ||
         k == "long_term_frame_idx" || k == "max_long_term_frame_idx_plus1" || k == "long_term_pic_num";
}

class ReferenceStructure : public ::testing::TestWithParam<StructureCase> {};

TEST_P(ReferenceStructure, HeadersFollowTheModelAndPicturesDecodeToTheReconstruction) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const StructureCase& c = GetParam();
  const int kiLtrPeriod = 1;  // 0 would mean the default of 30
  QuelTest::ApiRoundTrip rt;
  TagEncParamExt p = rt.Params(64, 48, 32);
  p.bEnableSceneChangeDetect = false;  // the small synthetic pictures change wholly from one to the next
  p.iTemporalLayerNum = c.iTemporalLayers;
  p.uiIntraPeriod = c.uiIntraPeriod;
  p.iNumRefFrame = c.iNumRef;
  p.bEnableLongTermReference = c.bLtr;
  p.iLTRRefNum = c.bLtr ? 2 : 0;
  p.iLtrMarkPeriod = kiLtrPeriod;
  p.sSpatialLayers[0].sSliceArgument.uiSliceMode = c.iSliceMode;
  p.sSpatialLayers[0].sSliceArgument.uiSliceNum = 3;
  p.sSpatialLayers[0].sSliceArgument.uiSliceSizeConstraint = 500;
  ASSERT_EQ(rt.Encoder()->InitializeExt(&p), 0);
  for (int f = 0; f < c.iFrames; ++f) {
    SFrameBSInfo out;
    ASSERT_EQ(rt.Encode(f, &out), 0) << f;
  }
  rt.ExpectStreamDecodesToRecon();

  QuelTest::TempDir dir;
  const std::string kPath = dir.File("s.264");
  ASSERT_TRUE(QuelTest::WriteFile(kPath, rt.Stream().data(), rt.Stream().size()));
  std::vector<QuelTest::TracedUnit> vUnits;
  std::string sLog;
  ASSERT_TRUE(QuelTest::TraceHeaders(kPath, &vUnits, &sLog)) << sLog;
  EXPECT_FALSE(QuelTest::TracerComplained(sLog)) << sLog;
  int iMaxFrameNum = 0;
  for (const auto& u : vUnits)
    if (u.Has("log2_max_frame_num_minus4")) iMaxFrameNum = 1 << (u.Get("log2_max_frame_num_minus4") + 4);
  ASSERT_GT(iMaxFrameNum, 0);
  const std::vector<ModelPicture> kModel = Model(c, kiLtrPeriod, iMaxFrameNum);

  int iPic = -1, iSlices = 0;
  bool bSawMarking = false;
  for (const auto& u : vUnits) {
    if (!u.Has("first_mb_in_slice")) continue;
    if (u.Get("first_mb_in_slice") == 0) ++iPic;
    ASSERT_GE(iPic, 0);
    ASSERT_LT(iPic, c.iFrames);
    ++iSlices;
    const ModelPicture& m = kModel[iPic];
    const std::string kAt = "picture " + std::to_string(iPic);
    EXPECT_EQ(u.Get("nal_unit_type"), m.bIdr ? 5 : 1) << kAt;
    EXPECT_EQ(u.Get("nal_ref_idc"), m.iRefIdc) << kAt;
    EXPECT_EQ(u.Get("frame_num"), m.iFrameNum) << kAt;
    if (m.bIdr) {
      EXPECT_EQ(u.Get("slice_type") % 5, 2) << kAt;
      EXPECT_EQ(u.Get("long_term_reference_flag"), c.bLtr ? 1 : 0) << kAt;
      continue;
    }
    EXPECT_EQ(u.Get("slice_type") % 5, 0) << kAt;
    EXPECT_EQ(u.Get("num_ref_idx_l0_active_minus1", 0) + 1, m.iNumRef) << kAt;
    std::vector<long long> vMod, vMmco;
    bool bInMmco = false;
    for (const auto& fld : u.vFields) {
      if (fld.first == "adaptive_ref_pic_marking_mode_flag") bInMmco = true;
      if (bInMmco && IsMmcoField(fld.first)) vMmco.push_back(fld.second);
      else if (!bInMmco && IsModField(fld.first)) vMod.push_back(fld.second);
    }
    EXPECT_EQ(vMod, m.vMod) << kAt;
    if (m.iRefIdc != 0) EXPECT_EQ(u.Get("adaptive_ref_pic_marking_mode_flag"), m.vMmco.empty() ? 0 : 1) << kAt;
    EXPECT_EQ(vMmco, m.vMmco) << kAt;
    bSawMarking |= !m.vMmco.empty();
  }
  EXPECT_EQ(iPic + 1, c.iFrames);
  EXPECT_GE(iSlices, c.iFrames);
  if (c.bLtr) EXPECT_TRUE(bSawMarking) << "a long-term marking after the IDR";
}

const StructureCase kStructureCases[] = {
    {"tl1_idr0_ref1_single", 1, 0, 1, false, SM_SINGLE_SLICE, 12},
    {"tl1_idr30_ref4_ltr_rows", 1, 30, 4, true, SM_RASTER_SLICE, 32},
    {"tl2_idr16_ref2_ltr_fixed", 2, 16, 2, true, SM_FIXEDSLCNUM_SLICE, 20},
    {"tl2_idr0_ref4_size_limited", 2, 0, 4, false, SM_SIZELIMITED_SLICE, 12},
    {"tl3_idr30_ref3_rows", 3, 30, 3, false, SM_RASTER_SLICE, 34},
    {"tl3_idr16_ref1_ltr_single", 3, 16, 1, true, SM_SINGLE_SLICE, 20},
    {"tl4_idr16_ref4_size_limited", 4, 16, 4, false, SM_SIZELIMITED_SLICE, 26},
    {"tl4_idr0_ref2_ltr_fixed", 4, 0, 2, true, SM_FIXEDSLCNUM_SLICE, 26},
    {"tl4_idr30_ref3_ltr_single", 4, 30, 3, true, SM_SINGLE_SLICE, 34},
};

// Screen content with two temporal layers, with and without long-term references: its P pictures decode to the
// reconstruction too. The pictures change in one macroblock from one to the next, so that the screen scene-change
// detection (which makes an IDR of a picture whose blocks all changed) keeps them P pictures.
TEST(ReferenceStructureScreen, ScreenContentUsesTheCameraListsAndDecodes) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  for (const bool kbLtr : {false, true}) {
    QuelTest::ApiRoundTrip rt;
    TagEncParamExt p = rt.Params(64, 48, 30);
    p.bEnableSceneChangeDetect = false;  // the small synthetic pictures change wholly from one to the next
    p.iUsageType = SCREEN_CONTENT_USAGE;
    p.iTemporalLayerNum = 2;
    p.uiIntraPeriod = 0;
    p.bEnableLongTermReference = kbLtr;
    p.bIsLosslessLink = kbLtr;
    ASSERT_EQ(rt.Encoder()->InitializeExt(&p), 0) << kbLtr;
    for (int f = 0; f < 40; ++f) {
      SFrameBSInfo out;
      std::vector<uint8_t> pic = QuelTest::TexturedPicture(64, 48, 0);
      const std::vector<uint8_t> kChange = QuelTest::TexturedPicture(64, 48, f);
      const int kiMb = f % 12;
      for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) {
          const int kiAt = (16 * (kiMb / 4) + y) * 64 + 16 * (kiMb % 4) + x;
          pic[kiAt] = kChange[kiAt];
        }
      ASSERT_EQ(rt.EncodePicture(pic, f, &out), 0) << f;
      EXPECT_EQ(out.eFrameType, f == 0 ? videoFrameTypeIDR : videoFrameTypeInter) << f;
    }
    rt.ExpectStreamDecodesToRecon();
  }
}

INSTANTIATE_TEST_SUITE_P(Encoder, ReferenceStructure, ::testing::ValuesIn(kStructureCases),
                         [](const ::testing::TestParamInfo<StructureCase>& i) { return i.param.kpName; });

}  // namespace
