// Zorvan. Licensed under the BSD 2-Clause licence.
// screen_content_test.cpp: screen content on synthetic desktop clips: every stream decodes in ffmpeg and in our
// decoder to the encoder's reconstruction, is much smaller than camera coding at the same QP, codes a scroll with
// its vector (read back from our decoder), and turns a scene cut into an IDR (read back with trace_headers)
#include <gtest/gtest.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "decoder/decoder_context.h"
#include "decoder/quelDecoderExt.h"
#include "tests/encoder/oracle/api_roundtrip.h"
#include "tests/encoder/oracle/trace_headers.h"
#include "tests/support/desktop_clips.h"

namespace {

using namespace QuelTest;

const int kiQp = 26;

// Fixed-QP parameters with one IDR, then P pictures.
TagEncParamExt ClipParams(ApiRoundTrip* pRt, int iW, int iH, int iUsage) {
  TagEncParamExt p = pRt->Params(iW, iH, kiQp);
  p.iUsageType = iUsage;
  p.uiIntraPeriod = 0;
  // The comparison is with plain camera coding at one QP: the camera background skip, which covers static windows
  // too, and adaptive quantisation stay off.
  if (iUsage == CAMERA_VIDEO_USAGE) p.bEnableBackgroundDetection = p.bEnableAdaptiveQuant = false;
  p.sSpatialLayers[0].uiLevelIdc = LEVEL_3_1;
  return p;
}

struct ClipCase {
  const char* kpName;
  DesktopClip eClip;
  int iScrollRows;         // scrolling document only
  int iMinSavingPercent;   // bytes of the P pictures saved against camera coding at the same QP
};

// Desktop activity as users make it: a document scrolled by the wheel (three lines a notch), windows dragged over
// the desktop, a terminal printing text, a cursor crossing a still desktop. Scrolls are where screen coding saves
// most; at this small size windows dragged diagonally and the cursor save less (18 % and 11 % when this was
// written; at 1280x720 all four clips save at least 30 %, see tests/encoder/slow).
const ClipCase kClips[] = {
    {"scrolling_document", DesktopClip::kScrollingDocument, 39, 30},
    {"moving_windows", DesktopClip::kMovingWindows, 0, 15},
    {"terminal", DesktopClip::kTerminal, 0, 30},
    {"moving_cursor", DesktopClip::kMovingCursor, 0, 8},
};

const int kiW = 320, kiH = 240, kiFrames = 16;

struct ClipSizes {
  size_t iTotal;
  size_t iAfterIdr;  // the P pictures: the IDR is the same intra coding in both usages
};

ClipSizes EncodeClip(ApiRoundTrip* pRt, const ClipCase& c, int iUsage) {
  TagEncParamExt p = ClipParams(pRt, kiW, kiH, iUsage);
  EXPECT_EQ(pRt->Encoder()->InitializeExt(&p), 0);
  size_t iIdr = 0;
  for (int i = 0; i < kiFrames; ++i) {
    SFrameBSInfo sInfo;
    EXPECT_EQ(pRt->EncodePicture(DesktopPicture(c.eClip, kiW, kiH, i, c.iScrollRows), i, &sInfo), 0) << "picture " << i;
    if (i == 0) iIdr = pRt->Stream().size();
  }
  return ClipSizes{pRt->Stream().size(), pRt->Stream().size() - iIdr};
}

class ScreenClip : public ::testing::TestWithParam<ClipCase> {};

// Every reference picture of the screen stream is what ffmpeg and our decoder show, and at the same QP the pictures
// after the IDR take the clip's share fewer bytes than camera coding gives them.
TEST_P(ScreenClip, DecodesToReconstructionAndIsSmallerThanCameraCoding) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  ApiRoundTrip sScreen, sCamera;
  const ClipSizes kScreen = EncodeClip(&sScreen, GetParam(), SCREEN_CONTENT_USAGE);
  const ClipSizes kCamera = EncodeClip(&sCamera, GetParam(), CAMERA_VIDEO_USAGE);
  sScreen.ExpectStreamDecodesToRecon();
  printf("%s: screen %zu bytes (P pictures %zu), camera %zu bytes (P pictures %zu)\n", GetParam().kpName,
         kScreen.iTotal, kScreen.iAfterIdr, kCamera.iTotal, kCamera.iAfterIdr);
  EXPECT_LE(kScreen.iAfterIdr * 100, kCamera.iAfterIdr * (100 - GetParam().iMinSavingPercent));
  EXPECT_LT(kScreen.iTotal, kCamera.iTotal);
}

INSTANTIATE_TEST_SUITE_P(Screen, ScreenClip, ::testing::ValuesIn(kClips),
                         [](const ::testing::TestParamInfo<ClipCase>& i) { return std::string(i.param.kpName); });

// The vectors of every picture our decoder decodes, fed one access unit at a time.
struct DecodedMotion {
  std::vector<std::vector<uint32_t>> vTypes;                 // per picture, per macroblock
  std::vector<std::vector<std::pair<int, int>>> vBlock0Mv;   // per picture, per macroblock: 4x4 block 0 vector
  std::vector<std::vector<bool>> vUniform;                   // all 16 vectors of the macroblock equal
};

bool DecodeMotion(const std::vector<uint8_t>& kStream, const std::vector<size_t>& kAuEnds, int iMbs,
                  DecodedMotion* pOut) {
  ISVCDecoder* pDec = nullptr;
  if (QuelCreateDecoder(&pDec) != 0 || !pDec) return false;
  SDecodingParam sParam;
  memset(&sParam, 0, sizeof(sParam));
  sParam.uiTargetDqLimit = 255;
  bool bOk = pDec->Initialize(&sParam) == 0;
  size_t iStart = 0;
  for (size_t k = 0; bOk && k < kAuEnds.size(); ++k) {
    unsigned char* pDst[3] = {nullptr, nullptr, nullptr};
    SBufferInfo sInfo;
    memset(&sInfo, 0, sizeof(sInfo));
    std::vector<uint8_t> au(kStream.begin() + iStart, kStream.begin() + kAuEnds[k]);
    iStart = kAuEnds[k];
    bOk = pDec->DecodeFrameNoDelay(au.data(), static_cast<int>(au.size()), pDst, &sInfo) == 0;
    const QuelDec::TagQuelDecoderContext* kpCtx = static_cast<QuelDec::CQuelDecoder*>(pDec)->SlotContext(0);
    const QuelDec::SPicture* kpPic = kpCtx ? kpCtx->pPreviousDecodedPictureInDpb : nullptr;
    if (!kpPic || !kpPic->pMbType || !kpPic->pMv[0]) return false;
    pOut->vTypes.emplace_back(kpPic->pMbType, kpPic->pMbType + iMbs);
    pOut->vBlock0Mv.emplace_back();
    pOut->vUniform.emplace_back();
    for (int m = 0; m < iMbs; ++m) {
      pOut->vBlock0Mv.back().emplace_back(kpPic->pMv[0][m][0][0], kpPic->pMv[0][m][0][1]);
      bool bSame = true;
      for (int b = 1; b < 16; ++b)
        bSame = bSame && kpPic->pMv[0][m][b][0] == kpPic->pMv[0][m][0][0] &&
                kpPic->pMv[0][m][b][1] == kpPic->pMv[0][m][0][1];
      pOut->vUniform.back().push_back(bSame);
    }
  }
  pDec->Uninitialize();
  QuelDestroyDecoder(pDec);
  return bOk;
}

class ScreenScroll : public ::testing::TestWithParam<int> {};

// A document scrolled by a known number of rows: every macroblock whose content was visible in the previous picture
// is coded with the vector of the scroll, as our decoder reads it back, and the stream decodes to the
// reconstruction in ffmpeg and our decoder.
TEST_P(ScreenScroll, ScrolledMacroblocksCarryTheScrollVector) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const int kiRows = GetParam();
  const int kiSW = 320, kiSH = 480, kiPics = 3;
  ApiRoundTrip sRt;
  TagEncParamExt p = ClipParams(&sRt, kiSW, kiSH, SCREEN_CONTENT_USAGE);
  ASSERT_EQ(sRt.Encoder()->InitializeExt(&p), 0);
  for (int i = 0; i < kiPics; ++i) {
    SFrameBSInfo sInfo;
    ASSERT_EQ(sRt.EncodePicture(DesktopPicture(DesktopClip::kScrollingDocument, kiSW, kiSH, i, kiRows), i, &sInfo), 0);
  }
  sRt.ExpectStreamDecodesToRecon();
  const int kiMbW = kiSW / 16, kiMbH = kiSH / 16;
  DecodedMotion sMotion;
  ASSERT_TRUE(DecodeMotion(sRt.Stream(), sRt.AccessUnitEnds(), kiMbW * kiMbH, &sMotion));
  ASSERT_EQ(sMotion.vTypes.size(), static_cast<size_t>(kiPics));
  // Current row r shows the page row the previous picture showed at r + kiRows (below the 16-row tool bar).
  const int kiToolBar = 16;
  for (int i = 1; i < kiPics; ++i) {
    int iScrolled = 0, iWithVector = 0;
    for (int y = 0; y < kiMbH; ++y) {
      if (16 * y < kiToolBar || 16 * y + 15 + kiRows >= kiSH) continue;
      for (int x = 0; x < kiMbW; ++x) {
        const int m = y * kiMbW + x;
        ++iScrolled;
        const bool kbInter = (sMotion.vTypes[i][m] & 0x207u) == 0;
        if (kbInter && sMotion.vUniform[i][m] && sMotion.vBlock0Mv[i][m] == std::make_pair(0, 4 * kiRows))
          ++iWithVector;
      }
    }
    ASSERT_GT(iScrolled, 0);
    EXPECT_EQ(iWithVector, iScrolled) << "picture " << i << ": " << iWithVector << " of " << iScrolled
                                      << " scrolled macroblocks carry (0, " << 4 * kiRows << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(Screen, ScreenScroll, ::testing::Values(1, 7, 40, 200),
                         [](const ::testing::TestParamInfo<int>& i) { return "rows_" + std::to_string(i.param); });

// Without long-term references a scene cut of screen content (every block changed against every candidate
// reference) is coded as an IDR picture; the pictures around it stay P pictures predicting from the previous one.
TEST(ScreenSceneChange, SceneCutBecomesIdr) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  ApiRoundTrip sRt;
  TagEncParamExt p = ClipParams(&sRt, kiW, kiH, SCREEN_CONTENT_USAGE);
  ASSERT_EQ(sRt.Encoder()->InitializeExt(&p), 0);
  const int kiCut = 4, kiPics = 7;
  for (int i = 0; i < kiPics; ++i) {
    SFrameBSInfo sInfo;
    const std::vector<uint8_t> kPic = i < kiCut ? DesktopPicture(DesktopClip::kTerminal, kiW, kiH, i)
                                                : DesktopPicture(DesktopClip::kMovingWindows, kiW, kiH, i);
    ASSERT_EQ(sRt.EncodePicture(kPic, i, &sInfo), 0);
    EXPECT_EQ(sInfo.eFrameType, (i == 0 || i == kiCut) ? videoFrameTypeIDR : videoFrameTypeInter) << "picture " << i;
  }
  sRt.ExpectStreamDecodesToRecon();
  TempDir dir;
  ASSERT_TRUE(WriteFile(dir.File("s.264"), sRt.Stream().data(), sRt.Stream().size()));
  std::vector<TracedUnit> vUnits;
  std::string sLog;
  ASSERT_TRUE(TraceHeaders(dir.File("s.264"), &vUnits, &sLog)) << sLog;
  std::vector<long long> vNalTypes, vFrameNums;
  for (const TracedUnit& u : vUnits) {
    if (!u.Has("first_mb_in_slice")) continue;
    vNalTypes.push_back(u.Get("nal_unit_type"));
    vFrameNums.push_back(u.Get("frame_num"));
  }
  const std::vector<long long> kNalTypes = {5, 1, 1, 1, 5, 1, 1};
  const std::vector<long long> kFrameNums = {0, 1, 2, 3, 0, 1, 2};
  EXPECT_EQ(vNalTypes, kNalTypes) << sLog;
  EXPECT_EQ(vFrameNums, kFrameNums);
}

}  // namespace

namespace {

// Every value of a field that a unit repeats (the marking operations), in order.
std::vector<long long> Values(const QuelTest::TracedUnit& kUnit, const std::string& kName) {
  std::vector<long long> v;
  for (const auto& f : kUnit.vFields)
    if (f.first == kName) v.push_back(f.second);
  return v;
}

// The slice-header fields of every picture, from ffmpeg's trace_headers.
std::vector<QuelTest::TracedUnit> SliceHeaders(const std::vector<uint8_t>& kStream, std::string* pLog) {
  QuelTest::TempDir dir;
  std::vector<QuelTest::TracedUnit> vUnits, vSlices;
  if (!QuelTest::WriteFile(dir.File("s.264"), kStream.data(), kStream.size())) return vSlices;
  if (!QuelTest::TraceHeaders(dir.File("s.264"), &vUnits, pLog)) return vSlices;
  for (const QuelTest::TracedUnit& u : vUnits)
    if (u.Has("first_mb_in_slice")) vSlices.push_back(u);
  return vSlices;
}

// With long-term references (a lossless link) every reference is a long-term picture. A scene cut is no IDR: the
// picture becomes a scene long-term reference (index 1 after the IDR's 0) and the pictures of the new scene predict
// from it; when the first scene comes back, its picture predicts from the IDR's long-term index 0 and is almost
// free. The decisions are read back from the slice headers.
TEST(ScreenSceneChange, SceneCutWithLongTermReferencesKeepsBothScenes) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  ApiRoundTrip sRt;
  TagEncParamExt p = ClipParams(&sRt, kiW, kiH, SCREEN_CONTENT_USAGE);
  p.bEnableLongTermReference = true;
  p.bIsLosslessLink = true;
  ASSERT_EQ(sRt.Encoder()->InitializeExt(&p), 0);
  const int kiPics = 10;
  std::vector<size_t> vBytes;
  for (int i = 0; i < kiPics; ++i) {
    // Terminal 0..3, a desktop with windows 4..7, the terminal's first picture again at 8 and 9.
    const std::vector<uint8_t> kPic = i < 4 ? DesktopPicture(DesktopClip::kTerminal, kiW, kiH, i)
                                      : i < 8 ? DesktopPicture(DesktopClip::kMovingWindows, kiW, kiH, i)
                                              : DesktopPicture(DesktopClip::kTerminal, kiW, kiH, 0);
    const size_t kBefore = sRt.Stream().size();
    SFrameBSInfo sInfo;
    ASSERT_EQ(sRt.EncodePicture(kPic, i, &sInfo), 0);
    EXPECT_EQ(sInfo.eFrameType, i == 0 ? videoFrameTypeIDR : videoFrameTypeInter) << "picture " << i;
    vBytes.push_back(sRt.Stream().size() - kBefore);
  }
  sRt.ExpectStreamDecodesToRecon();
  std::string sLog;
  const std::vector<TracedUnit> kSlices = SliceHeaders(sRt.Stream(), &sLog);
  ASSERT_EQ(kSlices.size(), static_cast<size_t>(kiPics)) << sLog;
  EXPECT_EQ(kSlices[0].Get("nal_unit_type"), 5);
  EXPECT_EQ(kSlices[0].Get("long_term_reference_flag"), 1);
  for (int i = 1; i < kiPics; ++i) {
    EXPECT_EQ(kSlices[i].Get("nal_unit_type"), 1) << i;
    // Every P picture is marked long-term: MMCO 4 (four indices), 6 (the current picture's index), end.
    EXPECT_EQ(kSlices[i].Get("adaptive_ref_pic_marking_mode_flag"), 1) << i;
    EXPECT_EQ(Values(kSlices[i], "memory_management_control_operation"), (std::vector<long long>{4, 6, 0})) << i;
    EXPECT_EQ(kSlices[i].Get("max_long_term_frame_idx_plus1"), 4) << i;
    // Its one reference is named by long-term number.
    EXPECT_EQ(Values(kSlices[i], "modification_of_pic_nums_idc"), (std::vector<long long>{2, 3})) << i;
  }
  // The cut at 4 is the second scene long-term reference: index 1.
  EXPECT_EQ(kSlices[4].Get("long_term_frame_idx"), 1);
  // The first scene back at 8 predicts from the IDR, long-term number 0, and costs a fraction of the cut.
  EXPECT_EQ(kSlices[8].Get("long_term_pic_num"), 0);
  EXPECT_LT(vBytes[8] * 10, vBytes[4]);
}

}  // namespace

namespace {

struct SizeCase {
  const char* kpName;
  int iW, iH;
};

class ScreenSize : public ::testing::TestWithParam<SizeCase> {};

// Sizes that are no multiple of 16 (macroblocks reaching past the static maps and the block features) and the
// smallest picture: the screen tools stay inside the pictures and the stream decodes to the reconstruction.
TEST_P(ScreenSize, OddSizesDecodeToReconstruction) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const SizeCase& c = GetParam();
  ApiRoundTrip sRt;
  TagEncParamExt p = ClipParams(&sRt, c.iW, c.iH, SCREEN_CONTENT_USAGE);
  ASSERT_EQ(sRt.Encoder()->InitializeExt(&p), 0);
  for (int i = 0; i < 6; ++i) {
    SFrameBSInfo sInfo;
    const std::vector<uint8_t> kPic = c.iW >= 96 && c.iH >= 96
                                          ? DesktopPicture(i < 3 ? DesktopClip::kScrollingDocument
                                                                 : DesktopClip::kMovingWindows,
                                                           c.iW, c.iH, i, 5)
                                          : TexturedPicture(c.iW, c.iH, i / 2);
    ASSERT_EQ(sRt.EncodePicture(kPic, i, &sInfo), 0) << i;
  }
  sRt.ExpectStreamDecodesToRecon();
}

const SizeCase kSizeCases[] = {
    {"w100_h98", 100, 98},
    {"w136_h104", 136, 104},
    {"w16_h16", 16, 16},
    {"w24_h18", 24, 18},
};
INSTANTIATE_TEST_SUITE_P(Screen, ScreenSize, ::testing::ValuesIn(kSizeCases),
                         [](const ::testing::TestParamInfo<SizeCase>& i) { return std::string(i.param.kpName); });

}  // namespace

namespace {

struct CodingCase {
  const char* kpName;
  int iEntropy;     // 0 CAVLC, 1 CABAC
  int iTemporal;    // temporal layers
  bool bLtr;        // long-term references on a lossless link
};

class ScreenCoding : public ::testing::TestWithParam<CodingCase> {};

// The screen paths with CABAC, with temporal layers (the source list then keeps pictures of several levels) and with
// long-term references, on a clip that scrolls, then moves windows: every stream decodes to the reconstruction.
TEST_P(ScreenCoding, DecodesToReconstruction) {
  ZORVAN_REQUIRE_TOOL("ffmpeg");
  const CodingCase& c = GetParam();
  ApiRoundTrip sRt;
  TagEncParamExt p = ClipParams(&sRt, kiW, kiH, SCREEN_CONTENT_USAGE);
  p.iEntropyCodingModeFlag = c.iEntropy;
  p.iTemporalLayerNum = c.iTemporal;
  p.bEnableLongTermReference = c.bLtr;
  p.bIsLosslessLink = c.bLtr;
  ASSERT_EQ(sRt.Encoder()->InitializeExt(&p), 0);
  for (int i = 0; i < 10; ++i) {
    SFrameBSInfo sInfo;
    const std::vector<uint8_t> kPic = i < 5 ? DesktopPicture(DesktopClip::kScrollingDocument, kiW, kiH, i, 13)
                                            : DesktopPicture(DesktopClip::kMovingWindows, kiW, kiH, i);
    ASSERT_EQ(sRt.EncodePicture(kPic, i, &sInfo), 0) << i;
  }
  sRt.ExpectStreamDecodesToRecon();
}

const CodingCase kCodingCases[] = {
    {"cabac", 1, 1, false},
    {"temporal_layers_3", 0, 3, false},
    {"cabac_temporal_layers_2_ltr", 1, 2, true},
    {"temporal_layers_3_ltr", 0, 3, true},
};
INSTANTIATE_TEST_SUITE_P(Screen, ScreenCoding, ::testing::ValuesIn(kCodingCases),
                         [](const ::testing::TestParamInfo<CodingCase>& i) { return std::string(i.param.kpName); });

}  // namespace
