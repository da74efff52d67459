// Zorvan. Licensed under the BSD 2-Clause licence.
// vp_interface_test.cpp: creation, both interface forms, method numbers and the refusal of bad arguments
#include <stdint.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/processing/vp_picture.h"
#include "zorvan/zorvan_vp.h"

using QuelTest::VaaArrays;
using QuelTest::VpHandle;
using QuelTest::VpPicture;

namespace {

// Drives the pre-processing library through its C++ object and its table of C functions, and
// checks the codes returned for good and bad versions, method numbers, pictures and parameter
// records. Most cases come from a table: MakeBadCases pairs each method with functions that spoil
// a valid pair of picture maps, and VpBadArgument first proves that the unspoilt call works, then
// expects the spoilt one to be refused with the destination luma unchanged. Parameters go in
// through Set before Process uses them, and results come back through Get or through arrays the
// caller owns.
TEST(VpInterface, CreateAndDestroyBothForms) {
  void* p = nullptr;
  ASSERT_EQ(RET_SUCCESS, QuelCreateVpInterface(&p, ZORVAN_VP_INTERFACE_VERSION));
  ASSERT_NE(nullptr, p);
  EXPECT_EQ(RET_SUCCESS, QuelDestroyVpInterface(p, ZORVAN_VP_INTERFACE_VERSION));

  void* t = nullptr;
  // Version 0x0101 selects the function-table form, so the returned pointer is an IQuelVPc whose
  // functions take pCtx as their first argument. The same version is passed again when it is
  // destroyed.
  ASSERT_EQ(RET_SUCCESS, QuelCreateVpInterface(&t, 0x0101));
  IQuelVPc* c = static_cast<IQuelVPc*>(t);
  ASSERT_NE(nullptr, c->pCtx);
  // The function-table form forwards: a flat pair of pictures has no moving block.
  VpPicture a(32, 32, 10), b(32, 32, 10);
  SPixMap ma = a.Map(false), mb = b.Map(false);
  SSceneChangeResult r;
  // Filling the record with 0xff makes the block count nonzero beforehand, so the 0 checked below
  // has to come from the calls.
  memset(&r, 0xff, sizeof(r));
  EXPECT_EQ(RET_SUCCESS, c->Set(c->pCtx, METHOD_SCENE_CHANGE_DETECTION_VIDEO, &r));
  EXPECT_EQ(RET_SUCCESS, c->Process(c->pCtx, METHOD_SCENE_CHANGE_DETECTION_VIDEO, &ma, &mb));
  EXPECT_EQ(RET_SUCCESS, c->Get(c->pCtx, METHOD_SCENE_CHANGE_DETECTION_VIDEO, &r));
  EXPECT_EQ(0, r.iMotionBlockNum);
  EXPECT_EQ(SIMILAR_SCENE, r.eSceneChangeIdc);
  // A null context must come back as a code from each of these seven calls instead of being
  // dereferenced.
  EXPECT_EQ(RET_INVALIDPARAM, c->Process(nullptr, METHOD_SCENE_CHANGE_DETECTION_VIDEO, &ma, &mb));
  EXPECT_EQ(RET_INVALIDPARAM, c->Init(nullptr, 3, nullptr));
  EXPECT_EQ(RET_INVALIDPARAM, c->Uninit(nullptr, 3));
  EXPECT_EQ(RET_INVALIDPARAM, c->Flush(nullptr, 3));
  EXPECT_EQ(RET_INVALIDPARAM, c->Get(nullptr, 3, &r));
  EXPECT_EQ(RET_INVALIDPARAM, c->Set(nullptr, 3, &r));
  EXPECT_EQ(RET_INVALIDPARAM, c->SpecialFeature(nullptr, 3, nullptr, nullptr));
  EXPECT_EQ(RET_SUCCESS, c->Flush(c->pCtx, 3));
  EXPECT_EQ(RET_SUCCESS, QuelDestroyVpInterface(t, 0x0101));
}

TEST(VpInterface, BadVersionsAndOutPointer) {
  // Starts as a non-null value to show that a refused creation clears the pointer, which leaves
  // the caller no stale address to use or destroy.
  void* p = reinterpret_cast<void*>(0x1);
  EXPECT_EQ(RET_INVALIDPARAM, QuelCreateVpInterface(&p, 0));
  EXPECT_EQ(nullptr, p);
  EXPECT_EQ(RET_INVALIDPARAM, QuelCreateVpInterface(nullptr, ZORVAN_VP_INTERFACE_VERSION));
  // The version matters even when there is nothing to destroy: 0 is refused, while both known
  // versions accept a null pointer.
  EXPECT_EQ(RET_INVALIDPARAM, QuelDestroyVpInterface(nullptr, 0));
  EXPECT_EQ(RET_SUCCESS, QuelDestroyVpInterface(nullptr, ZORVAN_VP_INTERFACE_VERSION));
  EXPECT_EQ(RET_SUCCESS, QuelDestroyVpInterface(nullptr, 0x0101));
}

TEST(VpInterface, MethodNumbersAreClamped) {
  VpHandle vp;
  ASSERT_NE(nullptr, vp.p);
  VpPicture a(32, 32, 10), b(32, 32, 10);
  SPixMap ma = a.Map(false), mb = b.Map(false);
  // 0 and 1 address the empty slot.
  EXPECT_EQ(RET_NOTSUPPORTED, vp->Process(METHOD_NULL, &ma, &mb));
  // The maps are null here, yet the answer is still RET_NOTSUPPORTED, so the empty slot takes
  // precedence over the refusal of null maps.
  EXPECT_EQ(RET_NOTSUPPORTED, vp->Process(METHOD_COLORSPACE_CONVERT, nullptr, nullptr));
  // Only Process reports the empty slot as unsupported; Init, Uninit, Get and Set succeed on it.
  EXPECT_EQ(RET_SUCCESS, vp->Init(METHOD_NULL, nullptr));
  EXPECT_EQ(RET_SUCCESS, vp->Uninit(METHOD_NULL));
  int iDummy = 0;
  EXPECT_EQ(RET_SUCCESS, vp->Get(METHOD_NULL, &iDummy));
  EXPECT_EQ(RET_SUCCESS, vp->Set(METHOD_NULL, &iDummy));
  // 13 and 255 mean 12 (scroll); 0x10C keeps only the low byte, 12.
  SScrollDetectionParam s;
  memset(&s, 0, sizeof(s));
  s.bScrolled = true;
  // A recognisable value: stored through number 13 and read back through 255, it shows that both
  // numbers reach the same slot.
  s.iMvY = 77;
  EXPECT_EQ(RET_SUCCESS, vp->Set(13, &s));
  SScrollDetectionParam g;
  memset(&g, 0, sizeof(g));
  EXPECT_EQ(RET_SUCCESS, vp->Get(255, &g));
  EXPECT_EQ(77, g.iMvY);
  EXPECT_EQ(RET_SUCCESS, vp->Get(0x10C, &g));
  EXPECT_EQ(77, g.iMvY);
  EXPECT_EQ(RET_SUCCESS, vp->Flush(5));
  EXPECT_EQ(RET_SUCCESS, vp->SpecialFeature(5, nullptr, nullptr));
}

TEST(VpInterface, PictureSizeLimit) {
  VpHandle vp;
  VpPicture big(4096, 2304, 1), big2(4096, 2304, 1);
  SPixMap a = big.Map(false), b = big2.Map(false);
  SSceneChangeResult r;
  memset(&r, 0, sizeof(r));
  ASSERT_EQ(RET_SUCCESS, vp->Set(METHOD_SCENE_CHANGE_DETECTION_VIDEO, &r));
  EXPECT_EQ(RET_SUCCESS, vp->Process(METHOD_SCENE_CHANGE_DETECTION_VIDEO, &a, &b));
  // Only the described height grows, as the pictures were created with 2304 rows. The refusal has
  // to come from the map itself, before row 2305 is touched.
  a.sRect.iRectHeight = 2305;
  // Both heights change together, because a size mismatch would be refused for a different reason.
  b.sRect.iRectHeight = 2305;
  EXPECT_EQ(RET_INVALIDPARAM, vp->Process(METHOD_SCENE_CHANGE_DETECTION_VIDEO, &a, &b));
}

TEST(VpInterface, FormatsAccepted) {
  VpHandle vp;
  VpPicture p(32, 32, 10), q(32, 32, 10);
  SSceneChangeResult r;
  memset(&r, 0, sizeof(r));
  ASSERT_EQ(RET_SUCCESS, vp->Set(METHOD_SCENE_CHANGE_DETECTION_VIDEO, &r));
  for (int f : {23, 24}) {
    SPixMap a = p.Map(false), b = q.Map(false);
    // Both maps get the same format, since a destination format that differs from the source is
    // itself a refused case in VpBadArgument.
    a.eFormat = b.eFormat = f;
    EXPECT_EQ(RET_SUCCESS, vp->Process(METHOD_SCENE_CHANGE_DETECTION_VIDEO, &a, &b)) << f;
  }
}

// One kind of bad argument for one method: the maps are built from valid pictures, then spoilt.
struct BadCase {
  // Used as the gtest parameter name, so it must be unique and hold only letters, digits and
  // underscores.
  std::string sName;
  int iMethod;
  // Receives the source map first and the destination second, so one function can spoil either map
  // or make the two disagree.
  std::function<void(SPixMap&, SPixMap&)> fnSpoil;
  // fnSpoil works on references and cannot make a map itself null, so these two flags tell the
  // test to pass nullptr instead.
  bool bNullSrc = false;
  bool bNullDst = false;
  int iExpected = RET_INVALIDPARAM;
};

// The ten faults from null_src_map to format_25 apply to all eleven methods and give 110 cases.
// The conditions on m then add faults only for the methods expected to refuse them.
std::vector<BadCase> MakeBadCases() {
  std::vector<BadCase> v;
  // Both arrays are read with the same index, so a new method needs an entry at the same position
  // in each.
  const int kMethods[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  const char* kNames[] = {"denoise", "scvideo", "scscreen", "downsample", "vaa", "bgd",
                          "aq", "complexity", "screencomplexity", "rotate", "scroll"};
  for (size_t i = 0; i < sizeof(kMethods) / sizeof(kMethods[0]); ++i) {
    const int m = kMethods[i];
    const std::string n = kNames[i];
    auto add = [&](const std::string& what, std::function<void(SPixMap&, SPixMap&)> f, bool ns = false,
                   bool nd = false) {
      BadCase c;
      c.sName = n + "_" + what;
      c.iMethod = m;
      c.fnSpoil = f;
      c.bNullSrc = ns;
      c.bNullDst = nd;
      v.push_back(c);
    };
    add("null_src_map", [](SPixMap&, SPixMap&) {}, true, false);
    add("null_src_luma", [](SPixMap& s, SPixMap&) { s.pPixel[0] = nullptr; });
    add("stride_below_width", [](SPixMap& s, SPixMap&) { s.iStride[0] = s.sRect.iRectWidth - 1; });
    add("left_outside_line", [](SPixMap& s, SPixMap&) { s.sRect.iRectLeft = 8; });
    add("top_beyond_height", [](SPixMap& s, SPixMap&) { s.sRect.iRectTop = s.sRect.iRectHeight; });
    add("negative_top", [](SPixMap& s, SPixMap&) { s.sRect.iRectTop = -1; });
    add("zero_width", [](SPixMap& s, SPixMap&) { s.sRect.iRectWidth = 0; });
    add("negative_height", [](SPixMap& s, SPixMap&) { s.sRect.iRectHeight = -16; });
    // The luma stride grows along with the width, so a line that is too short cannot be the cause
    // of the refusal.
    add("too_large", [](SPixMap& s, SPixMap&) {
      s.sRect.iRectWidth = 4096;
      s.sRect.iRectHeight = 2305;
      s.iStride[0] = 4096;
    });
    add("format_25", [](SPixMap& s, SPixMap&) { s.eFormat = 25; });
    if (m == 2 || m == 5 || m == 7 || m == 11) {
      add("null_src_chroma", [](SPixMap& s, SPixMap&) { s.pPixel[2] = nullptr; });
      // For the 64-wide source this sets 64 / 2 - 1 = 31, one less than the 32 chroma samples of a
      // line.
      add("chroma_stride_below_width", [](SPixMap& s, SPixMap&) { s.iStride[1] = s.sRect.iRectWidth / 2 - 1; });
    }
    // Methods 9 and 10 get no null-destination case, but a second picture of another size is still
    // refused for them under size_mismatch below.
    if (m != 2 && m != 9 && m != 10) {
      add("null_dst_map", [](SPixMap&, SPixMap&) {}, false, true);
      add("dst_stride_below_width", [](SPixMap&, SPixMap& d) { d.iStride[0] = d.sRect.iRectWidth - 1; });
      // Format 24 is accepted when both maps use it, as FormatsAccepted shows, so what is refused
      // here is the disagreement.
      add("dst_format_differs", [](SPixMap&, SPixMap& d) { d.eFormat = 24; });
    }
    if (m == 5 || m == 7 || m == 11) add("null_dst_chroma", [](SPixMap&, SPixMap& d) { d.pPixel[1] = nullptr; });
    // The destination drops from 32 rows to 16, which still meets the 16-row minimum of method 8,
    // so only the difference in size is wrong. Methods 5 and 11 are absent because their two
    // pictures differ in size by design.
    if (m == 3 || m == 4 || m == 6 || m == 7 || m == 8 || m == 9 || m == 10 || m == 12)
      add("size_mismatch", [](SPixMap&, SPixMap& d) { d.sRect.iRectHeight -= 16; });
    // The destination must be smaller in both directions: from a 64x32 source, 64x16 and 32x32 are
    // both refused.
    if (m == 5) {
      add("dst_as_wide", [](SPixMap& s, SPixMap& d) { d.sRect.iRectWidth = s.sRect.iRectWidth; });
      add("dst_as_high", [](SPixMap& s, SPixMap& d) { d.sRect.iRectHeight = s.sRect.iRectHeight; });
    }
    if (m == 11) add("dst_not_rotated", [](SPixMap& s, SPixMap& d) { d.sRect = s.sRect; });
    if (m == 8) {
      // Both heights become 15 so that the sizes still agree, leaving the missing sixteenth row as
      // the only fault.
      add("fewer_than_16_rows", [](SPixMap& s, SPixMap& d) { s.sRect.iRectHeight = d.sRect.iRectHeight = 15; });
    }
  }
  return v;
}

// Test output names the case, not the bytes of the record.
void PrintTo(const BadCase& kCase, std::ostream* pOs) {
  *pOs << kCase.sName;
}

// Holds no state of its own; each case creates its own object, so settings made for one method
// cannot affect another case.
class VpBadArgument : public ::testing::TestWithParam<BadCase> {};

TEST_P(VpBadArgument, RefusedWithInvalidParam) {
  const BadCase& c = GetParam();
  VpHandle vp;
  ASSERT_NE(nullptr, vp.p);
  // Valid pictures: 64 x 32 source; the destination is half size for downsampling, rotated
  // for rotation, equal otherwise.
  VpPicture src(64, 32, 50);
  VpPicture dst = c.iMethod == 5 ? VpPicture(32, 16, 0) : c.iMethod == 11 ? VpPicture(32, 64, 0) : VpPicture(64, 32, 60);
  for (int i = 0; i < 64 * 32; ++i) src.vPlane[0][i] = static_cast<uint8_t>(i * 7);
  // Records that make each method's call valid with good maps.
  VaaArrays vaa(64, 32);
  // A 64x32 picture has 32 blocks of 8x8, one byte each here. The arrays of 8 below match its 4 x
  // 2 macroblocks of 16x16.
  std::vector<uint8_t> vStatic(64 * 32 / 64);
  std::vector<int8_t> vBg(8), vDqp(8);
  std::vector<SMotionTextureUnit> vMt(8);
  std::vector<int32_t> vGom(8), vCount(8);
  SSceneChangeResult sc;
  memset(&sc, 0, sizeof(sc));
  sc.pStaticBlockIdc = vStatic.data();
  SVAACalcParam vp6;
  memset(&vp6, 0, sizeof(vp6));
  vp6.iCalcBgd = 1;
  vp6.iCalcSsd = 1;
  // The same result record is handed to bgd and cx below, so what method 6 writes is what methods
  // 7 and 9 are given. It must outlive all of these calls.
  vp6.pCalcResult = &vaa.sResult;
  SBGDInterface bgd = {vBg.data(), &vaa.sResult};
  SAdaptiveQuantizationParam aq;
  memset(&aq, 0, sizeof(aq));
  aq.pMotionTextureUnit = vMt.data();
  aq.pMotionTextureIndexToDeltaQp = vDqp.data();
  SComplexityAnalysisParam cx;
  memset(&cx, 0, sizeof(cx));
  cx.iComplexityAnalysisMode = GOM_SAD;
  cx.iMbNumInGom = 2;
  cx.pGomComplexity = vGom.data();
  cx.pGomForegroundBlockNum = vCount.data();
  cx.pCalcResult = &vaa.sResult;
  SComplexityAnalysisScreenParam cs;
  memset(&cs, 0, sizeof(cs));
  cs.iMbRowInGom = 8;
  cs.pGomComplexity = vGom.data();
  // Methods 2, 5, 11 and 12 run without a Set. Rotation therefore uses the object's initial angle,
  // which turns 64x32 into 32x64.
  switch (c.iMethod) {
    case 3: case 4: ASSERT_EQ(RET_SUCCESS, vp->Set(c.iMethod, &sc)); break;
    case 6: ASSERT_EQ(RET_SUCCESS, vp->Set(6, &vp6)); break;
    case 7: ASSERT_EQ(RET_SUCCESS, vp->Set(7, &bgd)); break;
    case 8: ASSERT_EQ(RET_SUCCESS, vp->Set(8, &aq)); break;
    case 9: ASSERT_EQ(RET_SUCCESS, vp->Set(9, &cx)); break;
    case 10: ASSERT_EQ(RET_SUCCESS, vp->Set(10, &cs)); break;
    default: break;
  }
  // The unspoilt call works (and fills the statistics the later methods read).
  {
    // If this call failed, the refusal further down could be due to the record instead of the
    // spoilt map, so the test stops here on any error.
    SPixMap s = src.Map(), d = dst.Map();
    if (c.iMethod == 7) {
      SPixMap s6 = src.Map(false), d6 = dst.Map(false);
      // Parameters are kept per method, so setting method 6 leaves the record already set for
      // method 7 in place.
      ASSERT_EQ(RET_SUCCESS, vp->Set(6, &vp6));
      ASSERT_EQ(RET_SUCCESS, vp->Process(6, &s6, &d6));
    }
    if (c.iMethod == 9 || c.iMethod == 10) {
      ASSERT_EQ(RET_SUCCESS, vp->Set(6, &vp6));
      ASSERT_EQ(RET_SUCCESS, vp->Process(6, &s, &d));
    }
    ASSERT_EQ(RET_SUCCESS, vp->Process(c.iMethod, &s, &d)) << "valid call refused";
  }
  // Copied after the valid call, which may itself have written the destination. Only the luma
  // plane is compared.
  std::vector<uint8_t> vBefore = dst.vPlane[0];
  // Fresh maps are taken from the pictures, so each case differs from the accepted call only by
  // what fnSpoil or the null flags change.
  SPixMap s = src.Map(), d = dst.Map();
  c.fnSpoil(s, d);
  EXPECT_EQ(c.iExpected, vp->Process(c.iMethod, c.bNullSrc ? nullptr : &s, c.bNullDst ? nullptr : &d));
  EXPECT_TRUE(vBefore == dst.vPlane[0]) << "a refused call wrote the destination";
}

// Each record becomes a separate test, for example
// AllMethods/VpBadArgument.RefusedWithInvalidParam/denoise_null_src_map, which can be run alone
// with --gtest_filter.
INSTANTIATE_TEST_SUITE_P(AllMethods, VpBadArgument, ::testing::ValuesIn(MakeBadCases()),
                         [](const ::testing::TestParamInfo<BadCase>& i) { return i.param.sName; });

TEST(VpBadRecord, NullAndIncompleteRecords) {
  VpHandle vp;
  VpPicture a(32, 32, 10), b(32, 32, 20);
  SPixMap ma = a.Map(), mb = b.Map();
  // The loop starts at 1, the empty slot: it accepts a real record in MethodNumbersAreClamped but
  // still refuses a null one.
  for (int m = 1; m <= 12; ++m) {
    EXPECT_EQ(RET_INVALIDPARAM, vp->Get(m, nullptr)) << m;
    EXPECT_EQ(RET_INVALIDPARAM, vp->Set(m, nullptr)) << m;
  }
  // VAA without a result record.
  SVAACalcParam p6;
  memset(&p6, 0, sizeof(p6));
  EXPECT_EQ(RET_INVALIDPARAM, vp->Set(METHOD_VAA_STATISTICS, &p6));
  // No usable record has been stored in this object for the method, so Process has nothing to
  // write to and must refuse as well.
  EXPECT_EQ(RET_INVALIDPARAM, vp->Process(METHOD_VAA_STATISTICS, &ma, &mb));
  // Screen scene change without its static map.
  SSceneChangeResult sc;
  memset(&sc, 0, sizeof(sc));
  // Unlike the VAA statistics, Set accepts this incomplete record, and the missing map is reported
  // only by Process. The background, quantisation and complexity records below behave the same
  // way.
  ASSERT_EQ(RET_SUCCESS, vp->Set(METHOD_SCENE_CHANGE_DETECTION_SCREEN, &sc));
  EXPECT_EQ(RET_INVALIDPARAM, vp->Process(METHOD_SCENE_CHANGE_DETECTION_SCREEN, &ma, &mb));
  // Background detection without statistics.
  std::vector<int8_t> vBg(4);
  SBGDInterface bgd = {vBg.data(), nullptr};
  ASSERT_EQ(RET_SUCCESS, vp->Set(METHOD_BACKGROUND_DETECTION, &bgd));
  EXPECT_EQ(RET_INVALIDPARAM, vp->Process(METHOD_BACKGROUND_DETECTION, &ma, &mb));
  // Adaptive quantisation without output arrays.
  SAdaptiveQuantizationParam aq;
  memset(&aq, 0, sizeof(aq));
  ASSERT_EQ(RET_SUCCESS, vp->Set(METHOD_ADAPTIVE_QUANT, &aq));
  EXPECT_EQ(RET_INVALIDPARAM, vp->Process(METHOD_ADAPTIVE_QUANT, &ma, &mb));
  // Complexity: unknown kind, GOM kind without a GOM size, no statistics.
  VaaArrays vaa(32, 32);
  std::vector<int32_t> vGom(4), vCount(4);
  SComplexityAnalysisParam cx;
  memset(&cx, 0, sizeof(cx));
  cx.pCalcResult = &vaa.sResult;
  cx.pGomComplexity = vGom.data();
  cx.pGomForegroundBlockNum = vCount.data();
  cx.iComplexityAnalysisMode = 5;
  // The group size is valid here, so the unknown kind is the only fault. The next two steps
  // likewise repair the previous fault before adding their own.
  cx.iMbNumInGom = 2;
  ASSERT_EQ(RET_SUCCESS, vp->Set(METHOD_COMPLEXITY_ANALYSIS, &cx));
  EXPECT_EQ(RET_INVALIDPARAM, vp->Process(METHOD_COMPLEXITY_ANALYSIS, &ma, &mb));
  cx.iComplexityAnalysisMode = GOM_SAD;
  cx.iMbNumInGom = 0;
  // The record is set again after each change, so the test does not depend on whether the object
  // copies it or keeps the pointer.
  ASSERT_EQ(RET_SUCCESS, vp->Set(METHOD_COMPLEXITY_ANALYSIS, &cx));
  EXPECT_EQ(RET_INVALIDPARAM, vp->Process(METHOD_COMPLEXITY_ANALYSIS, &ma, &mb));
  cx.iMbNumInGom = 2;
  cx.pCalcResult = nullptr;
  ASSERT_EQ(RET_SUCCESS, vp->Set(METHOD_COMPLEXITY_ANALYSIS, &cx));
  EXPECT_EQ(RET_INVALIDPARAM, vp->Process(METHOD_COMPLEXITY_ANALYSIS, &ma, &mb));
  // Screen complexity of a P picture without a reference.
  SComplexityAnalysisScreenParam cs;
  memset(&cs, 0, sizeof(cs));
  cs.iMbRowInGom = 8;
  cs.pGomComplexity = vGom.data();
  ASSERT_EQ(RET_SUCCESS, vp->Set(METHOD_COMPLEXITY_ANALYSIS_SCREEN, &cs));
  // VpBadArgument has the same field values accepted when a second map is given, so the missing
  // reference is what gets refused.
  EXPECT_EQ(RET_INVALIDPARAM, vp->Process(METHOD_COMPLEXITY_ANALYSIS_SCREEN, &ma, nullptr));
  // Rotation by an angle that is not a multiple of 90.
  SImageRotateParam rp = {45};
  // The angle is refused by Set already, so no Process call is needed to show it.
  EXPECT_EQ(RET_INVALIDPARAM, vp->Set(METHOD_IMAGE_ROTATE, &rp));
}

}  // namespace
