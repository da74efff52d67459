// Zorvan. Licensed under the BSD 2-Clause licence.
// vp_methods_test.cpp: hand-computed fixtures of every pre-processing method through the exported interface
#include <limits.h>
#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/processing/vp_picture.h"
#include "zorvan/zorvan_vp.h"

using QuelTest::VaaArrays;
using QuelTest::VpHandle;
using QuelTest::VpPicture;

namespace {

// ---- Method 2: denoise -------------------------------------------------------------------------

TEST(VpDenoise, EdgePreservingLumaAndGaussianTail) {
  VpHandle vp;
  VpPicture p(16, 16, 100, 128, 90);
  // (5,5) lies in the first group of eight (columns 1..8): all eight neighbours are 100, each at
  // distance 10 with weight (22 * 22) >> 5 = 15; centre weight 256 - 120 = 136:
  // (120 * 100 + 136 * 110) >> 8 = 26960 >> 8 = 105. Its neighbours stay 100 (e.g. (5,6):
  // (22 * 105 + 224 * 100 + 10 * 100) >> 8 = 100).
  p.Y(5, 5) = 110;
  // (12,5) is in the Gaussian tail (columns 9..14), filtered in raster order: row 4 sees it first,
  // (11,4) = (800 + 400 + 416) >> 4 = 101, (12,4) = (832 + 400 + 400) >> 4 = 102, (13,4) = 101;
  // then (11,5) = 1632 >> 4 = 102 and (12,5) = (2 * (102 + 102 + 100 + 100) + 4 * 116 + 402) >> 4
  // = 1674 >> 4 = 104, its filtered left and upper neighbours included. All others stay 100.
  p.Y(12, 5) = 116;
  SPixMap m = p.Map();
  ASSERT_EQ(RET_SUCCESS, vp->Process(METHOD_DENOISE, &m, nullptr));
  std::vector<uint8_t> vExpected(256, 100);
  vExpected[5 * 16 + 5] = 105;
  vExpected[4 * 16 + 11] = 101;
  vExpected[4 * 16 + 12] = 102;
  vExpected[4 * 16 + 13] = 101;
  vExpected[5 * 16 + 11] = 102;
  vExpected[5 * 16 + 12] = 104;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) ASSERT_EQ(vExpected[y * 16 + x], p.Y(x, y)) << x << "," << y;
  // Flat chroma stays flat.
  for (int i = 0; i < 64; ++i) {
    ASSERT_EQ(128, p.vPlane[1][i]);
    ASSERT_EQ(90, p.vPlane[2][i]);
  }
}

TEST(VpDenoise, ChromaGaussianOnSmallPlane) {
  VpHandle vp;
  VpPicture p(16, 16, 0);
  // 8x8 chroma: rows 2..5 are filtered; no group of eight fits, so columns 2..5 take the 3x3
  // Gaussian in raster order. A single 144 at (4,4) first reaches (3,3) as a diagonal:
  // (2 * 512 + 4 * 128 + 3 * 128 + 144) >> 4 = 2064 >> 4 = 129.
  p.C(1, 4, 4) = 144;
  SPixMap m = p.Map();
  ASSERT_EQ(RET_SUCCESS, vp->Process(METHOD_DENOISE, &m, nullptr));
  EXPECT_EQ(129, p.C(1, 3, 3));
  EXPECT_EQ(128, p.C(1, 1, 1));   // row 1 is not filtered
  EXPECT_EQ(128, p.C(1, 6, 4));   // column 6 is not filtered
  EXPECT_EQ(128, p.C(1, 2, 2));   // too far from the 144
}

// ---- Method 3: scene change of camera video ---------------------------------------------------

struct SceneCase {
  std::string sName;
  int iWidth, iHeight;
  int iMoving;    // blocks changed by +6 everywhere (SAD 384 > 320)
  int iBorder;    // blocks changed by +5 (SAD 320, not moving)
  int iExpected;  // level
};

// Test output names the case, not the bytes of the record.
void PrintTo(const SceneCase& kCase, std::ostream* pOs) {
  *pOs << kCase.sName;
}

class VpSceneChangeVideo : public ::testing::TestWithParam<SceneCase> {};

// 32x32: 16 blocks, Large = (int)(16 x 0.85 + 0.5) = 14, Medium = (int)(8 + 0.5) = 8.
// 1280x720: 14 400 blocks, Large = 12 240, Medium = 7 200.
TEST_P(VpSceneChangeVideo, LevelFromMovingBlocks) {
  const SceneCase& c = GetParam();
  VpHandle vp;
  VpPicture cur(c.iWidth, c.iHeight, 50), ref(c.iWidth, c.iHeight, 50);
  const int bw = c.iWidth / 8;
  for (int b = 0; b < c.iMoving + c.iBorder; ++b) {
    const int bx = b % bw, by = b / bw;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) cur.Y(bx * 8 + x, by * 8 + y) = b < c.iMoving ? 56 : 55;
  }
  SSceneChangeResult r;
  memset(&r, 0, sizeof(r));
  r.iFrameComplexity = 1234;
  ASSERT_EQ(RET_SUCCESS, vp->Set(METHOD_SCENE_CHANGE_DETECTION_VIDEO, &r));
  SPixMap a = cur.Map(false), b = ref.Map(false);
  ASSERT_EQ(RET_SUCCESS, vp->Process(METHOD_SCENE_CHANGE_DETECTION_VIDEO, &a, &b));
  ASSERT_EQ(RET_SUCCESS, vp->Get(METHOD_SCENE_CHANGE_DETECTION_VIDEO, &r));
  EXPECT_EQ(c.iMoving, r.iMotionBlockNum);
  EXPECT_EQ(c.iExpected, r.eSceneChangeIdc);
  EXPECT_EQ(0, r.iFrameComplexity);
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, VpSceneChangeVideo,
    ::testing::Values(SceneCase{"small_14_large", 32, 32, 14, 0, 2}, SceneCase{"small_13_medium", 32, 32, 13, 3, 1},
                      SceneCase{"small_8_medium", 32, 32, 8, 0, 1}, SceneCase{"small_7_none", 32, 32, 7, 9, 0},
                      SceneCase{"hd_12240_large", 1280, 720, 12240, 0, 2},
                      SceneCase{"hd_12239_medium", 1280, 720, 12239, 0, 1},
                      SceneCase{"hd_7200_medium", 1280, 720, 7200, 0, 1},
                      SceneCase{"hd_7199_none", 1280, 720, 7199, 100, 0}),
    [](const ::testing::TestParamInfo<SceneCase>& i) { return i.param.sName; });

// ---- Method 4: scene change of screen content -------------------------------------------------

TEST(VpSceneChangeScreen, BlockClassesAndComplexity) {
  VpHandle vp;
  // 32x16: blocks 0..3 in the top row, 4..7 below. The reference's lower row carries a pattern
  // that the current picture shows one block row higher (a scroll of iMvY = 8) in block 3.
  VpPicture cur(32, 16, 40), ref(32, 16, 40);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      cur.Y(8 + x, y) = 41;                                   // block 1: SAD 64, changed
      cur.Y(16 + x, y) = 50;                                  // block 2: SAD 640, moving
      ref.Y(24 + x, 8 + y) = static_cast<uint8_t>(x * 9 + y);  // ref block 7
      cur.Y(24 + x, y) = static_cast<uint8_t>(x * 9 + y);      // block 3 = ref block 7
      cur.Y(24 + x, 8 + y) = static_cast<uint8_t>(x * 9 + y);  // block 7 unchanged
    }
  // Block 3: SAD against ref block 3 (all 40) = sum |9x + y - 40| over the block.
  int iSad3 = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) iSad3 += abs(x * 9 + y - 40);
  std::vector<uint8_t> vMap(8, 0xAA);
  SSceneChangeResult r;
  memset(&r, 0, sizeof(r));
  r.pStaticBlockIdc = vMap.data();
  r.sScrollResult.bScrolled = true;
  r.sScrollResult.iMvY = 8;
  ASSERT_EQ(RET_SUCCESS, vp->Set(METHOD_SCENE_CHANGE_DETECTION_SCREEN, &r));
  SPixMap a = cur.Map(false), b = ref.Map(false);
  ASSERT_EQ(RET_SUCCESS, vp->Process(METHOD_SCENE_CHANGE_DETECTION_SCREEN, &a, &b));
  ASSERT_EQ(RET_SUCCESS, vp->Get(METHOD_SCENE_CHANGE_DETECTION_SCREEN, &r));
  const std::vector<uint8_t> kExpected = {1, 0, 0, 2, 1, 1, 1, 1};
  EXPECT_EQ(kExpected, vMap);
  EXPECT_EQ(64 + 640, r.iFrameComplexity);
  EXPECT_EQ(1, r.iMotionBlockNum);
  // 8 blocks: Large = (int)(6.4 + 0.5) = 6, Medium = 4; one moving block: level 0.
  EXPECT_EQ(SIMILAR_SCENE, r.eSceneChangeIdc);

  // Without the scroll vector block 3 is changed and adds its own SAD.
  r.sScrollResult.bScrolled = false;
  ASSERT_EQ(RET_SUCCESS, vp->Set(METHOD_SCENE_CHANGE_DETECTION_SCREEN, &r));
  ASSERT_EQ(RET_SUCCESS, vp->Process(METHOD_SCENE_CHANGE_DETECTION_SCREEN, &a, &b));
  ASSERT_EQ(RET_SUCCESS, vp->Get(METHOD_SCENE_CHANGE_DETECTION_SCREEN, &r));
  EXPECT_EQ(0, vMap[3]);
  EXPECT_EQ(64 + 640 + iSad3, r.iFrameComplexity);
  EXPECT_GT(iSad3, 320);
  EXPECT_EQ(2, r.iMotionBlockNum);
}

// ---- Method 5: downsampling -------------------------------------------------------------------

TEST(VpDownsample, HalfByHand) {
  VpHandle vp;
  VpPicture s(4, 4, 0, 0, 0), d(2, 2, 0xEE, 0xEE, 0xEE);
  const uint8_t kY[16] = {10, 20, 30, 41, 0, 1, 200, 255, 7, 7, 7, 7, 100, 0, 0, 0};
  memcpy(s.Plane(0), kY, 16);
  s.C(1, 0, 0) = 1; s.C(1, 1, 0) = 2; s.C(1, 0, 1) = 3; s.C(1, 1, 1) = 5;
  s.C(2, 0, 0) = 255; s.C(2, 1, 0) = 255; s.C(2, 0, 1) = 255; s.C(2, 1, 1) = 254;
  SPixMap a = s.Map(), b = d.Map();
  ASSERT_EQ(RET_SUCCESS, vp->Process(METHOD_DOWNSAMPLE, &a, &b));
  // out = ((((a + b + 1) >> 1) + ((c + d + 1) >> 1) + 1) >> 1):
  // (15 + 1 + 1) >> 1 = 8; (36 + 228 + 1) >> 1 = 132; (7 + 50 + 1) >> 1 = 29; (7 + 0 + 1) >> 1 = 4.
  EXPECT_EQ(8, d.Y(0, 0));
  EXPECT_EQ(132, d.Y(1, 0));
  EXPECT_EQ(29, d.Y(0, 1));
  EXPECT_EQ(4, d.Y(1, 1));
  EXPECT_EQ(3, d.C(1, 0, 0));    // (2 + 4 + 1) >> 1
  EXPECT_EQ(255, d.C(2, 0, 0));  // (255 + 255 + 1) >> 1
}

TEST(VpDownsample, QuarterByTwoHalvings) {
  VpHandle vp;
  // Rows of 16 x y: 8x8 -> 4x4 gives 32i + 8, then -> 2x2 gives (64i + 8 + 64i + 40 + 1) >> 1 = 64i + 24.
  VpPicture s(8, 8), d(2, 2, 0xEE);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) s.Y(x, y) = static_cast<uint8_t>(16 * y);
  SPixMap a = s.Map(), b = d.Map();
  ASSERT_EQ(RET_SUCCESS, vp->Process(METHOD_DOWNSAMPLE, &a, &b));
  EXPECT_EQ(24, d.Y(0, 0));
  EXPECT_EQ(24, d.Y(1, 0));
  EXPECT_EQ(88, d.Y(0, 1));
  EXPECT_EQ(88, d.Y(1, 1));
  EXPECT_EQ(128, d.C(1, 0, 0));
}

TEST(VpDownsample, GeneralByHand) {
  VpHandle vp;
  // 3x3 -> 2x2 uses the general kernels: steps 98304 (16.16) and 49152 (17.15). Output (0,0):
  // row 0, column 0 with weights 8191, 8191, 8191, 8192 on 0, 90, 30, 120: s = 1 965 960,
  // ((s >> 14) + 1) >> 1 = 60. The last column takes column 131072 >> 16 = 2 of row 0 (180);
  // the last row takes row 65536 >> 15 = 2 at columns 0 and 2 (60, 240).
  VpPicture s(3, 3), d(2, 2, 0xEE);
  const uint8_t kY[9] = {0, 90, 180, 30, 120, 210, 60, 150, 240};
  memcpy(s.Plane(0), kY, 9);
  s.C(1, 0, 0) = 77;
  SPixMap a = s.Map(), b = d.Map();
  ASSERT_EQ(RET_SUCCESS, vp->Process(METHOD_DOWNSAMPLE, &a, &b));
  EXPECT_EQ(60, d.Y(0, 0));
  EXPECT_EQ(180, d.Y(1, 0));
  EXPECT_EQ(60, d.Y(0, 1));
  EXPECT_EQ(240, d.Y(1, 1));
  EXPECT_EQ(77, d.C(1, 0, 0));  // 1x1 chroma: the unfiltered sample at (0x4000 >> 15, 0x4000 >> 15)
}

// Wider than 3841: the 4:1 and 3:1 kernels run directly. Patterns (x mod k) x 10 + (y mod k) x 50
// put 0, 10, 50, 60 on the four samples averaged: ((5 + 55 + 1) >> 1) = 30 everywhere.
TEST(VpDownsample, DirectQuarterAndThird) {
  VpHandle vp;
  for (int k : {4, 3}) {
    const int W = k == 4 ? 4096 : 3900, H = k == 4 ? 8 : 6;
    VpPicture s(W, H), d(W / k, H / k, 0xEE, 0xEE, 0xEE);
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x) s.Y(x, y) = static_cast<uint8_t>((x % k) * 10 + (y % k) * 50);
    SPixMap a = s.Map(), b = d.Map();
    ASSERT_EQ(RET_SUCCESS, vp->Process(METHOD_DOWNSAMPLE, &a, &b));
    for (int y = 0; y < H / k; ++y)
      for (int x = 0; x < W / k; ++x) ASSERT_EQ(30, d.Y(x, y)) << k << ": " << x << "," << y;
  }
}

// The 2:1 kernel writes exactly the destination width: a destination line size with spare room
// keeps its sentinel bytes, and planes of exactly the picture size are not overrun (sanitizer).
TEST(VpDownsample, HalfWritesNothingPastThePlaneWidth) {
  VpHandle vp;
  for (int iSrcStride : {50, 64}) {
    VpPicture s(50, 20, 9, 9, 9, iSrcStride, iSrcStride / 2), d(25, 10, 0xEE, 0xEE, 0xEE, 48, 24);
    for (size_t i = 0; i < s.vPlane[0].size(); ++i) s.vPlane[0][i] = static_cast<uint8_t>(i * 13);
    SPixMap a = s.Map(), b = d.Map();
    ASSERT_EQ(RET_SUCCESS, vp->Process(METHOD_DOWNSAMPLE, &a, &b));
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 48; ++x) {
        const uint8_t* r0 = &s.vPlane[0][2 * y * iSrcStride + 2 * x];
        if (x < 25) {
          const int e = ((((r0[0] + r0[1] + 1) >> 1) + ((r0[iSrcStride] + r0[iSrcStride + 1] + 1) >> 1) + 1) >> 1);
          ASSERT_EQ(e, d.Y(x, y)) << x << "," << y;
        } else {
          ASSERT_EQ(0xEE, d.Y(x, y)) << "written past the width at " << x << "," << y;
        }
      }
      for (int x = 12; x < 24; ++x) ASSERT_EQ(0xEE, d.C(1, x, y / 2 < 5 ? y / 2 : 4));
    }
  }
  // Tight planes everywhere (line size = width): only the sanitizer can see an overrun here.
  VpPicture s(33, 18, 200), d(16, 9, 0);
  SPixMap a = s.Map(), b = d.Map();
  ASSERT_EQ(RET_SUCCESS, vp->Process(METHOD_DOWNSAMPLE, &a, &b));
  EXPECT_EQ(200, d.Y(15, 8));
}

// ---- Method 6: VAA statistics -----------------------------------------------------------------

TEST(VpVaa, StatisticsByHand) {
  VpHandle vp;
  VpPicture cur(16, 16, 100), ref(16, 16, 100);
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) {
      cur.Y(x, y) = 104;     // top-left: SAD 256, signed +256, MAD 4
      cur.Y(8 + x, y) = 97;  // top-right: SAD 192, signed -192, MAD 3
    }
  cur.Y(12, 12) = 120;  // bottom-right: SAD 20, signed +20, MAD 20
  VaaArrays v(16, 16);
  SVAACalcParam p;
  memset(&p, 0, sizeof(p));
  p.iCalcBgd = 1;
  p.iCalcSsd = 1;
  p.pCalcResult = &v.sResult;
  ASSERT_EQ(RET_SUCCESS, vp->Set(METHOD_VAA_STATISTICS, &p));
  SPixMap a = cur.Map(false), b = ref.Map(false);
  ASSERT_EQ(RET_SUCCESS, vp->Process(METHOD_VAA_STATISTICS, &a, &b));
  EXPECT_EQ((std::vector<int32_t>{256, 192, 0, 20}), v.vSad);
  EXPECT_EQ((std::vector<int32_t>{256, -192, 0, 20}), v.vSd);
  EXPECT_EQ((std::vector<uint8_t>{4, 3, 0, 20}), v.vMad);
  EXPECT_EQ(64 * 16 + 64 * 9 + 400, v.vSsd[0]);
  EXPECT_EQ(64 * 104 + 64 * 97 + 127 * 100 + 120, v.vSum[0]);
  EXPECT_EQ(64 * 10816 + 64 * 9409 + 127 * 10000 + 14400, v.vSqSum[0]);
  EXPECT_EQ(468, v.sResult.iFrameSad);

  // SAD only: the other arrays are left alone.
  VaaArrays w(16, 16);
  p.iCalcBgd = p.iCalcSsd = 0;
  p.pCalcResult = &w.sResult;
  ASSERT_EQ(RET_SUCCESS, vp->Set(METHOD_VAA_STATISTICS, &p));
  ASSERT_EQ(RET_SUCCESS, vp->Process(METHOD_VAA_STATISTICS, &a, &b));
  EXPECT_EQ((std::vector<int32_t>{256, 192, 0, 20}), w.vSad);
  EXPECT_EQ(-1, w.vSsd[0]);
  EXPECT_EQ(-1, w.vSum[0]);
  EXPECT_EQ(-1, w.vSd[0]);
}

// 4096 x 2304 of 0 against 255: the true frame SAD 2 406 481 920 does not fit 32 bits.
TEST(VpVaa, FrameSadSaturates) {
  VpHandle vp;
  VpPicture cur(4096, 2304, 0), ref(4096, 2304, 255);
  VaaArrays v(4096, 2304);
  SVAACalcParam p;
  memset(&p, 0, sizeof(p));
  p.pCalcResult = &v.sResult;
  ASSERT_EQ(RET_SUCCESS, vp->Set(METHOD_VAA_STATISTICS, &p));
  SPixMap a = cur.Map(false), b = ref.Map(false);
  ASSERT_EQ(RET_SUCCESS, vp->Process(METHOD_VAA_STATISTICS, &a, &b));
  EXPECT_EQ(INT32_MAX, v.sResult.iFrameSad);
  EXPECT_EQ(64 * 255, v.vSad[0]);
  EXPECT_EQ(64 * 255, v.vSad.back());
}

// ---- Method 7: background detection -----------------------------------------------------------

struct BgdRun {
  std::vector<int8_t> vFlag;
};

BgdRun RunBgd(IQuelVP* vp, VpPicture& cur, VpPicture& ref) {
  VaaArrays v(cur.iWidth, cur.iHeight);
  SVAACalcParam p;
  memset(&p, 0, sizeof(p));
  p.iCalcBgd = 1;
  p.pCalcResult = &v.sResult;
  BgdRun r;
  r.vFlag.assign(v.iMbCount, 7);
  EXPECT_EQ(RET_SUCCESS, vp->Set(METHOD_VAA_STATISTICS, &p));
  SPixMap a = cur.Map(false), b = ref.Map(false);
  EXPECT_EQ(RET_SUCCESS, vp->Process(METHOD_VAA_STATISTICS, &a, &b));
  SBGDInterface bgd = {r.vFlag.data(), &v.sResult};
  EXPECT_EQ(RET_SUCCESS, vp->Set(METHOD_BACKGROUND_DETECTION, &bgd));
  SPixMap c = cur.Map(), d = ref.Map();
  EXPECT_EQ(RET_SUCCESS, vp->Process(METHOD_BACKGROUND_DETECTION, &c, &d));
  return r;
}

TEST(VpBackground, IdenticalPicturesAreBackground) {
  VpHandle vp;
  VpPicture cur(48, 48, 77), ref(48, 48, 77);
  for (int i = 0; i < 48 * 48; ++i) cur.vPlane[0][i] = ref.vPlane[0][i] = static_cast<uint8_t>(i * 31);
  EXPECT_EQ(std::vector<int8_t>(9, 1), RunBgd(vp.p, cur, ref).vFlag);
}

TEST(VpBackground, ChangedCentreStaysForeground) {
  VpHandle vp;
  // The centre macroblock changes by +80 (MAD 80 > 63): foreground; its neighbours have SAD 0.
  // Erosion needs (3 x 0) >> 1 >= SAD x 4, which fails: it stays foreground.
  VpPicture cur(48, 48, 60), ref(48, 48, 60);
  for (int y = 16; y < 32; ++y)
    for (int x = 16; x < 32; ++x) cur.Y(x, y) = 140;
  const std::vector<int8_t> kExpected = {1, 1, 1, 1, 0, 1, 1, 1, 1};
  EXPECT_EQ(kExpected, RunBgd(vp.p, cur, ref).vFlag);
}

// One macroblock whose 8x8 blocks have SADs 150, 150, 151, 151 (total 602) and signed sums s, s,
// s + 1, s + 1 (spread 1), made of +4 / -4 / +2 / -2 steps, all within MAD 4.
void MakeUnit(VpPicture& cur, int iPositive, int iNegative) {
  for (int b = 0; b < 4; ++b) {
    const int iSad = b < 2 ? 150 : 151;
    const int iSum = b < 2 ? iPositive : iPositive + 1;
    const int P = (iSad + iSum) / 2, N = (iSad - iSum) / 2;
    std::vector<int> d;
    for (int r = P; r > 0;) { const int s = r >= 4 ? 4 : r; d.push_back(s); r -= s; }
    for (int r = N; r > 0;) { const int s = r >= 4 ? 4 : r; d.push_back(-s); r -= s; }
    (void)iNegative;
    for (size_t i = 0; i < d.size(); ++i) {
      const int x = (b & 1) * 8 + static_cast<int>(i % 8), y = (b >> 1) * 8 + static_cast<int>(i / 8);
      cur.Y(x, y) = static_cast<uint8_t>(100 + d[i]);
    }
  }
}

TEST(VpBackground, SadAndSdRule) {
  VpHandle vp;
  // SD 250 (62 + 62 + 63 + 63): 2 x 250 = 500 < 602, background.
  VpPicture cur(16, 16, 100), ref(16, 16, 100);
  MakeUnit(cur, 62, 0);
  EXPECT_EQ(std::vector<int8_t>{1}, RunBgd(vp.p, cur, ref).vFlag);
  // SD 310 (77 + 77 + 78 + 78) over SADs 149, 149, 150, 150: 620 >= 598, foreground.
  VpPicture cur2(16, 16, 100);
  MakeUnit(cur2, 77, 0);
  EXPECT_EQ(std::vector<int8_t>{0}, RunBgd(vp.p, cur2, ref).vFlag);
}

// ---- Method 8: adaptive quantisation ----------------------------------------------------------

// Macroblock mx of the current picture: a checkerboard mean +/- a (texture index a x a), the
// reference lower by 4 on odd columns (motion index 16 / 2 - (512 >> 8)^2 = 8 - 4 = 4).
void MakeAqPictures(VpPicture& cur, VpPicture& ref, const std::vector<int>& vAmp) {
  for (int y = 0; y < cur.iHeight; ++y)
    for (int x = 0; x < cur.iWidth; ++x) {
      const int a = vAmp[(y / 16) * (cur.iWidth / 16) + x / 16];
      cur.Y(x, y) = static_cast<uint8_t>(((x + y) & 1) ? 110 + a : 110 - a);
      ref.Y(x, y) = static_cast<uint8_t>(cur.Y(x, y) - ((x & 1) ? 4 : 0));
    }
}

TEST(VpAdaptiveQuant, UniformPictureHasNoOffsets) {
  VpHandle vp;
  VpPicture cur(32, 32), ref(32, 32);
  MakeAqPictures(cur, ref, {10, 10, 10, 10});
  std::vector<SMotionTextureUnit> vMt(4);
  std::vector<int8_t> vDqp(4, 99);
  SAdaptiveQuantizationParam aq;
  memset(&aq, 0, sizeof(aq));
  aq.pMotionTextureUnit = vMt.data();
  aq.pMotionTextureIndexToDeltaQp = vDqp.data();
  aq.iAverMotionTextureIndexToDeltaQp = 12345;
  ASSERT_EQ(RET_SUCCESS, vp->Set(METHOD_ADAPTIVE_QUANT, &aq));
  SPixMap a = cur.Map(false), b = ref.Map(false);
  ASSERT_EQ(RET_SUCCESS, vp->Process(METHOD_ADAPTIVE_QUANT, &a, &b));
  ASSERT_EQ(RET_SUCCESS, vp->Get(METHOD_ADAPTIVE_QUANT, &aq));
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(100, vMt[i].uiTextureIndex);
    EXPECT_EQ(4, vMt[i].uiMotionIndex);
    EXPECT_EQ(0, vDqp[i]);
  }
  EXPECT_EQ(0, aq.iAverMotionTextureIndexToDeltaQp);
}

// Textures 100 and 400, motion 4 in both. a_t = 2.5e9, t = 2.5e9, h = 1.25e9:
// MB 0: v = 4000, f = -593045 / 13910 = -42, e = -42 x 58185 / 10000 = -244;
// MB 1: v = 16000, f = 612955 / 25910 = 23, e = 133. The motion term is positive and not added
// in mode 0. Offsets -244 and 133: QP steps -2 and 1; average -111 / 2 = -55.
TEST(VpAdaptiveQuant, TwoTexturesByHand) {
  for (bool bUseVaa : {false, true}) {
    VpHandle vp;
    VpPicture cur(32, 16), ref(32, 16);
    MakeAqPictures(cur, ref, {10, 20});
    VaaArrays v(32, 16);
    if (bUseVaa) {
      SVAACalcParam p;
      memset(&p, 0, sizeof(p));
      p.iCalcSsd = 1;
      p.pCalcResult = &v.sResult;
      v.sResult.pCurY = cur.Plane(0);
      v.sResult.pRefY = ref.Plane(0);
      ASSERT_EQ(RET_SUCCESS, vp->Set(METHOD_VAA_STATISTICS, &p));
      SPixMap a = cur.Map(false), b = ref.Map(false);
      ASSERT_EQ(RET_SUCCESS, vp->Process(METHOD_VAA_STATISTICS, &a, &b));
    }
    std::vector<SMotionTextureUnit> vMt(2);
    std::vector<int8_t> vDqp(2, 99);
    SAdaptiveQuantizationParam aq;
    memset(&aq, 0, sizeof(aq));
    aq.pCalcResult = bUseVaa ? &v.sResult : nullptr;
    aq.pMotionTextureUnit = vMt.data();
    aq.pMotionTextureIndexToDeltaQp = vDqp.data();
    ASSERT_EQ(RET_SUCCESS, vp->Set(METHOD_ADAPTIVE_QUANT, &aq));
    SPixMap a = cur.Map(false), b = ref.Map(false);
    ASSERT_EQ(RET_SUCCESS, vp->Process(METHOD_ADAPTIVE_QUANT, &a, &b));
    ASSERT_EQ(RET_SUCCESS, vp->Get(METHOD_ADAPTIVE_QUANT, &aq));
    EXPECT_EQ(100, vMt[0].uiTextureIndex) << bUseVaa;
    EXPECT_EQ(400, vMt[1].uiTextureIndex) << bUseVaa;
    EXPECT_EQ(4, vMt[1].uiMotionIndex) << bUseVaa;
    EXPECT_EQ(-2, vDqp[0]) << bUseVaa;
    EXPECT_EQ(1, vDqp[1]) << bUseVaa;
    EXPECT_EQ(-55, aq.iAverMotionTextureIndexToDeltaQp) << bUseVaa;
  }
}

// ---- Method 9: complexity ---------------------------------------------------------------------

struct ComplexityFixture {
  VaaArrays v{32, 32};
  std::vector<int32_t> vGom = std::vector<int32_t>(2, 0), vCount = std::vector<int32_t>(2, 0);
  std::vector<int8_t> vBg = {1, 0, 1, 1};
  std::vector<uint32_t> vRefType = {0, 0, 2, 0};  // MB 2's reference was intra 16x16
  SComplexityAnalysisParam p;
  ComplexityFixture(int iKind, bool bBgd) {
    // Macroblock SADs 10+0+0+0, 100+1+1+1, 1000+0+0+0, 7+7+7+7; sums and squares by hand.
    const int32_t kSad[16] = {10, 0, 0, 0, 100, 1, 1, 1, 1000, 0, 0, 0, 7, 7, 7, 7};
    memcpy(v.vSad.data(), kSad, sizeof(kSad));
    v.sResult.iFrameSad = 1141;
    const int32_t kSum[4] = {256 * 10, 256 * 20, 0, 256 * 255};
    const int32_t kSq[4] = {256 * 100, 256 * 410, 0, 256 * 65025};
    memcpy(v.vSum.data(), kSum, sizeof(kSum));
    memcpy(v.vSqSum.data(), kSq, sizeof(kSq));
    memset(&p, 0, sizeof(p));
    p.iComplexityAnalysisMode = iKind;
    p.iCalcBgd = bBgd;
    p.iMbNumInGom = 3;
    p.pGomComplexity = vGom.data();
    p.pGomForegroundBlockNum = vCount.data();
    p.pBackgroundMbFlag = vBg.data();
    p.uiRefMbType = vRefType.data();
    p.pCalcResult = &v.sResult;
  }
  int64_t Run(IQuelVP* vp) {
    VpPicture cur(32, 32), ref(32, 32);
    EXPECT_EQ(RET_SUCCESS, vp->Set(METHOD_COMPLEXITY_ANALYSIS, &p));
    SPixMap a = cur.Map(), b = ref.Map(false);
    EXPECT_EQ(RET_SUCCESS, vp->Process(METHOD_COMPLEXITY_ANALYSIS, &a, &b));
    SComplexityAnalysisParam g;
    memset(&g, 0, sizeof(g));
    EXPECT_EQ(RET_SUCCESS, vp->Get(METHOD_COMPLEXITY_ANALYSIS, &g));
    return g.iFrameComplexity;
  }
};

TEST(VpComplexity, KindsByHand) {
  VpHandle vp;
  {
    ComplexityFixture f(FRAME_SAD, false);
    EXPECT_EQ(1141, f.Run(vp.p));
  }
  {
    // Counted: MB 1 (foreground) and MB 2 (background but its reference was intra): 103 + 1000.
    ComplexityFixture f(FRAME_SAD, true);
    EXPECT_EQ(1103, f.Run(vp.p));
    EXPECT_EQ((std::vector<int32_t>{2, 0}), f.vCount);
  }
  {
    ComplexityFixture f(GOM_SAD, false);
    EXPECT_EQ(1141, f.Run(vp.p));
    EXPECT_EQ((std::vector<int32_t>{1113, 28}), f.vGom);
    EXPECT_EQ((std::vector<int32_t>{3, 1}), f.vCount);
  }
  {
    ComplexityFixture f(GOM_SAD, true);
    EXPECT_EQ(1103, f.Run(vp.p));
    EXPECT_EQ((std::vector<int32_t>{1103, 0}), f.vGom);
    EXPECT_EQ((std::vector<int32_t>{2, 0}), f.vCount);
  }
  {
    // GOM 0: squares 256 x 510 = 130 560, sums 256 x 30: 130 560 - 7680^2 / 768 = 130 560 - 76 800
    // = 53 760. GOM 1 (one flat macroblock of 255): 256 x 65025 - 65280^2 / 256 = 0.
    ComplexityFixture f(GOM_VAR, false);
    EXPECT_EQ(53760, f.Run(vp.p));
    EXPECT_EQ((std::vector<int32_t>{53760, 0}), f.vGom);
  }
}

TEST(VpComplexity, FlatPictureHasNoVariance) {
  VpHandle vp;
  VpPicture cur(64, 32, 90), ref(64, 32, 0);
  VaaArrays v(64, 32);
  SVAACalcParam p6;
  memset(&p6, 0, sizeof(p6));
  p6.iCalcVar = 1;
  p6.pCalcResult = &v.sResult;
  ASSERT_EQ(RET_SUCCESS, vp->Set(METHOD_VAA_STATISTICS, &p6));
  SPixMap a = cur.Map(false), b = ref.Map(false);
  ASSERT_EQ(RET_SUCCESS, vp->Process(METHOD_VAA_STATISTICS, &a, &b));
  std::vector<int32_t> vGom(3, -1);
  SComplexityAnalysisParam p;
  memset(&p, 0, sizeof(p));
  p.iComplexityAnalysisMode = GOM_VAR;
  p.iMbNumInGom = 3;
  p.pGomComplexity = vGom.data();
  p.pCalcResult = &v.sResult;
  ASSERT_EQ(RET_SUCCESS, vp->Set(METHOD_COMPLEXITY_ANALYSIS, &p));
  SPixMap c = cur.Map();
  ASSERT_EQ(RET_SUCCESS, vp->Process(METHOD_COMPLEXITY_ANALYSIS, &c, nullptr));
  EXPECT_EQ((std::vector<int32_t>{0, 0, 0}), vGom);
}

// ---- Method 10: screen complexity -------------------------------------------------------------

TEST(VpScreenComplexity, IntraAndInterByHand) {
  VpHandle vp;
  // 32x48: MB column 0 is 50, column 1 is 60, except MB (1,2) which is 90.
  VpPicture cur(32, 48, 50);
  for (int y = 0; y < 48; ++y)
    for (int x = 16; x < 32; ++x) cur.Y(x, y) = y >= 32 ? 90 : 60;
  std::vector<int32_t> vGom(4, -1);
  SComplexityAnalysisScreenParam p;
  memset(&p, 0, sizeof(p));
  p.iMbRowInGom = 2;
  p.pGomComplexity = vGom.data();
  p.iIdrFlag = 1;
  ASSERT_EQ(RET_SUCCESS, vp->Set(METHOD_COMPLEXITY_ANALYSIS_SCREEN, &p));
  SPixMap a = cur.Map(false);
  ASSERT_EQ(RET_SUCCESS, vp->Process(METHOD_COMPLEXITY_ANALYSIS_SCREEN, &a, nullptr));
  ASSERT_EQ(RET_SUCCESS, vp->Get(METHOD_COMPLEXITY_ANALYSIS_SCREEN, &p));
  // Row 0: MB0 0 (first MB), MB1 horizontal only: 256 x 10. Row 1: MB0 vertical 0, MB1 vertical 0.
  // Row 2: MB0 0; MB1 min(vertical 256 x 30, horizontal 256 x 40) = 7680.
  EXPECT_EQ(2, p.iGomNumInFrame);
  EXPECT_EQ(2560, vGom[0]);
  EXPECT_EQ(7680, vGom[1]);
  EXPECT_EQ(-1, vGom[2]);
  EXPECT_EQ(10240, p.iFrameComplexity);

  // A P picture against itself costs nothing.
  p.iIdrFlag = 0;
  ASSERT_EQ(RET_SUCCESS, vp->Set(METHOD_COMPLEXITY_ANALYSIS_SCREEN, &p));
  VpPicture ref = cur;
  SPixMap b = ref.Map(false);
  ASSERT_EQ(RET_SUCCESS, vp->Process(METHOD_COMPLEXITY_ANALYSIS_SCREEN, &a, &b));
  ASSERT_EQ(RET_SUCCESS, vp->Get(METHOD_COMPLEXITY_ANALYSIS_SCREEN, &p));
  EXPECT_EQ(0, p.iFrameComplexity);
}

// ---- Method 11: rotation ----------------------------------------------------------------------

TEST(VpRotate, QuarterTurnsByHand) {
  VpHandle vp;
  VpPicture s(4, 2);
  const uint8_t kY[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  memcpy(s.Plane(0), kY, 8);
  s.C(1, 0, 0) = 10; s.C(1, 1, 0) = 11;
  struct { int iAngle, w, h; std::vector<uint8_t> vY, vU; } kCases[] = {
      {90, 2, 4, {5, 1, 6, 2, 7, 3, 8, 4}, {10, 11}},
      {180, 4, 2, {8, 7, 6, 5, 4, 3, 2, 1}, {11, 10}},
      {270, 2, 4, {4, 8, 3, 7, 2, 6, 1, 5}, {11, 10}},
  };
  for (auto& c : kCases) {
    SImageRotateParam r = {c.iAngle};
    ASSERT_EQ(RET_SUCCESS, vp->Set(METHOD_IMAGE_ROTATE, &r));
    VpPicture d(c.w, c.h, 0);
    SPixMap a = s.Map(), b = d.Map();
    ASSERT_EQ(RET_SUCCESS, vp->Process(METHOD_IMAGE_ROTATE, &a, &b));
    EXPECT_EQ(c.vY, d.vPlane[0]) << c.iAngle;
    EXPECT_EQ(c.vU, d.vPlane[1]) << c.iAngle;
  }
}

}  // namespace
