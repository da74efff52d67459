// Zorvan. Licensed under the BSD 2-Clause licence.
// mc_test.cpp: known answers of interpolation, averaging, weighting, copies and border expansion
#include <stdint.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "common/mc.h"

using namespace QuelCommon;

namespace {

// A plane with room for the 6-tap window around the block at (kOrg, kOrg).
constexpr int kStride = 48;
constexpr int kOrg = 8;

struct Plane {
  uint8_t uiData[kStride * kStride];
  Plane() { memset(uiData, 0, sizeof(uiData)); }
  uint8_t* At(int x, int y) { return uiData + (kOrg + y) * kStride + kOrg + x; }
};

// Every row of the window repeats 10, 20, 30, 40, 50, 60 at columns -2 .. 3.
Plane RowsOfRamp() {
  Plane p;
  static const uint8_t kRamp[6] = {10, 20, 30, 40, 50, 60};
  for (int y = -4; y < 8; y++)
    for (int x = -2; x <= 3; x++) *p.At(x, y) = kRamp[x + 2];
  return p;
}

TEST(McLuma, SixTapOnAHandWorkedRow) {
  Plane p = RowsOfRamp();
  uint8_t uiOut[1];
  // t = 10 - 100 + 600 + 800 - 250 + 60 = 1120, (1120 + 16) >> 5 = 35.
  McHorVer20_c(p.At(0, 0), kStride, uiOut, 1, 1, 1);
  EXPECT_EQ(uiOut[0], 35);
  // Identical rows: every vertical sum is 32 x the sample, so j = (32 t + 512) >> 10 = b.
  McHorVer22_c(p.At(0, 0), kStride, uiOut, 1, 1, 1);
  EXPECT_EQ(uiOut[0], 35);
  // Quarter positions a = (G + b + 1) >> 1 and c = (H + b + 1) >> 1.
  McLuma_c(p.At(0, 0), kStride, uiOut, 1, 1, 0, 1, 1);
  EXPECT_EQ(uiOut[0], 33);
  McLuma_c(p.At(0, 0), kStride, uiOut, 1, 3, 0, 1, 1);
  EXPECT_EQ(uiOut[0], 38);
  // Vertical filter of constant columns is the sample itself: d = (G + h + 1) >> 1 = G.
  McLuma_c(p.At(0, 0), kStride, uiOut, 1, 0, 1, 1, 1);
  EXPECT_EQ(uiOut[0], 30);
}

TEST(McLuma, HalfSamplesSaturateOnlyAtTheEnd) {
  Plane p;
  *p.At(0, 0) = *p.At(1, 0) = 255;  // 20 x 510 = 10200 -> 319 -> 255
  uint8_t uiOut[1];
  McHorVer20_c(p.At(0, 0), kStride, uiOut, 1, 1, 1);
  EXPECT_EQ(uiOut[0], 255);
  Plane n;
  *n.At(-1, 0) = *n.At(2, 0) = 255;  // -2550 -> 0
  McHorVer20_c(n.At(0, 0), kStride, uiOut, 1, 1, 1);
  EXPECT_EQ(uiOut[0], 0);

  // Centre sample whose vertical sums leave 0..255 x 32: outer columns -2 and 3 hold 255 at rows
  // -1 and 2 (t = -2550), columns 0 and 1 hold 67 at rows 0 and 1 (t = 2680):
  // u = -5100 + 40 x 2680 = 102100, (u + 512) >> 10 = 100. Rounding and clipping t first would give 105.
  Plane c;
  for (int x : {-2, 3}) *c.At(x, -1) = *c.At(x, 2) = 255;
  for (int x : {0, 1}) *c.At(x, 0) = *c.At(x, 1) = 67;
  McHorVer22_c(c.At(0, 0), kStride, uiOut, 1, 1, 1);
  EXPECT_EQ(uiOut[0], 100);
}

TEST(McChroma, BilinearWeightsWorkedByHand) {
  Plane p;
  *p.At(0, 0) = 100;
  *p.At(1, 0) = 200;
  *p.At(0, 1) = 50;
  *p.At(1, 1) = 0;
  uint8_t uiOut[1];
  // dx 3, dy 5: A = 15, B = 9, C = 25, D = 15: (1500 + 1800 + 1250 + 32) >> 6 = 71.
  McChroma_c(p.At(0, 0), kStride, uiOut, 1, 3, 5, 1, 1);
  EXPECT_EQ(uiOut[0], 71);
  // dx 4, dy 0 is (P00 + P01 + 1) >> 1 after the weights 32, 32.
  *p.At(0, 0) = 10;
  *p.At(1, 0) = 21;
  McChroma_c(p.At(0, 0), kStride, uiOut, 1, 4, 8, 1, 1);  // only mv & 7 counts
  EXPECT_EQ(uiOut[0], 16);
  EXPECT_EQ(g_kuiABCD[5 * 8 + 3][0], 15);
  EXPECT_EQ(g_kuiABCD[7 * 8 + 7][3], 49);
}

TEST(McChroma, ZeroFractionCopiesTwoWideBlocks) {
  Plane p;
  for (int i = 0; i < kStride * kStride; i++) p.uiData[i] = static_cast<uint8_t>(i * 7);
  uint8_t uiOut[4 * 3];
  memset(uiOut, 0xAA, sizeof(uiOut));
  McChroma_c(p.At(0, 0), kStride, uiOut, 4, 0, 0, 2, 3);
  for (int y = 0; y < 3; y++) {
    EXPECT_EQ(uiOut[4 * y], *p.At(0, y));
    EXPECT_EQ(uiOut[4 * y + 1], *p.At(1, y));
    EXPECT_EQ(uiOut[4 * y + 2], 0xAA);
  }
}

TEST(PixelAvg, RoundsUp) {
  const uint8_t a[4] = {1, 255, 0, 100}, b[4] = {2, 254, 0, 101};
  uint8_t d[4];
  PixelAvg_c(d, 4, a, 4, b, 4, 4, 1);
  EXPECT_EQ(d[0], 2);
  EXPECT_EQ(d[1], 255);
  EXPECT_EQ(d[2], 0);
  EXPECT_EQ(d[3], 101);
}

TEST(WeightPred, ExplicitFormsWorkedByHand) {
  uint8_t d[2] = {100, 100};
  WeightPred_c(d, 2, 1, 1, 2, 3, -10);  // ((300 + 2) >> 2) - 10 = 65
  EXPECT_EQ(d[0], 65);
  WeightPred_c(d + 1, 2, 1, 1, 0, 2, 60);  // denominator 0: 200 + 60, clipped
  EXPECT_EQ(d[1], 255);
  uint8_t s0[1] = {100};
  const uint8_t s1[1] = {50};
  BiWeightPred_c(s0, 1, s1, 1, 1, 1, 5, 40, 24, 1);  // ((4000 + 1200 + 32) >> 6) + 1 = 82
  EXPECT_EQ(s0[0], 82);
  uint8_t n[1] = {10};
  WeightPred_c(n, 1, 1, 1, 1, -5, 0);  // negative products clip to 0
  EXPECT_EQ(n[0], 0);
}

TEST(BlockCopy, CopiesExactlyTheNamedSize) {
  uint8_t src[32 * 20], dst[32 * 20];
  for (int i = 0; i < 32 * 20; i++) src[i] = static_cast<uint8_t>(i * 13 + 1);
  struct {
    PCopyFunc pfn;
    int w, h;
  } const kCases[] = {{QuelCopy4x4_c, 4, 4},  {QuelCopy8x4_c, 8, 4},   {QuelCopy4x8_c, 4, 8},
                      {QuelCopy8x8_c, 8, 8},  {QuelCopy8x16_c, 8, 16}, {QuelCopy16x8_c, 16, 8},
                      {QuelCopy16x16_c, 16, 16}};
  for (const auto& c : kCases) {
    memset(dst, 0, sizeof(dst));
    c.pfn(dst, 32, src, 32);
    for (int y = 0; y < 20; y++)
      for (int x = 0; x < 32; x++)
        ASSERT_EQ(dst[y * 32 + x], (x < c.w && y < c.h) ? src[y * 32 + x] : 0) << c.w << "x" << c.h;
  }
}

// Border expansion must equal reading the picture with clamped coordinates.
void ExpectClampedBorder(const std::vector<uint8_t>& buf, const uint8_t* kpOrigin, int iStride, int w, int h,
                         int iBorder) {
  for (int y = -iBorder; y < h + iBorder; y++)
    for (int x = -iBorder; x < w + iBorder; x++) {
      const int cx = x < 0 ? 0 : (x >= w ? w - 1 : x), cy = y < 0 ? 0 : (y >= h ? h - 1 : y);
      ASSERT_EQ(kpOrigin[y * iStride + x], kpOrigin[cy * iStride + cx]) << x << "," << y;
    }
  (void)buf;
}

TEST(ExpandPicture, WholePictureAndPerMacroblockEqualClampedReads) {
  const int w = 48, h = 32, cw = w / 2, ch = h / 2;
  const int ls = w + 64 + 16, cs = cw + 32 + 8;
  for (int iMode = 0; iMode < 2; iMode++) {
    std::vector<uint8_t> luma(ls * (h + 64), 0), cb(cs * (ch + 32), 0), cr(cs * (ch + 32), 0);
    uint8_t* pY = luma.data() + 32 * ls + 32;
    uint8_t* pU = cb.data() + 16 * cs + 16;
    uint8_t* pV = cr.data() + 16 * cs + 16;
    for (int y = 0; y < h; y++)
      for (int x = 0; x < w; x++) pY[y * ls + x] = static_cast<uint8_t>(x * 5 + y * 11 + 3);
    for (int y = 0; y < ch; y++)
      for (int x = 0; x < cw; x++) {
        pU[y * cs + x] = static_cast<uint8_t>(x * 9 + y * 3);
        pV[y * cs + x] = static_cast<uint8_t>(200 - x * 2 - y * 7);
      }
    if (iMode == 0) {
      TagExpandPicFunc sFuncs;
      InitExpandPictureFunc(&sFuncs, 0);
      uint8_t* pData[3] = {pY, pU, pV};
      const int32_t iStrides[3] = {ls, cs, cs};
      ExpandReferencingPicture(pData, w, h, iStrides, sFuncs.pfnExpandLumaPicture, sFuncs.pfnExpandChromaPicture);
    } else {
      for (int my = 0; my < h / 16; my++)
        for (int mx = 0; mx < w / 16; mx++) {
          PadMBLuma_c(pY, ls, w, h, mx, my, w / 16, h / 16);
          PadMBChroma_c(pU, cs, cw, ch, mx, my, w / 16, h / 16);
          PadMBChroma_c(pV, cs, cw, ch, mx, my, w / 16, h / 16);
        }
    }
    SCOPED_TRACE(iMode == 0 ? "whole picture" : "per macroblock");
    ExpectClampedBorder(luma, pY, ls, w, h, 32);
    ExpectClampedBorder(cb, pU, cs, cw, ch, 16);
    ExpectClampedBorder(cr, pV, cs, cw, ch, 16);
  }
}

TEST(McLuma, VectorIntoTheBorderPredictsEdgeSamples) {
  const int w = 16, h = 16, s = w + 64;
  std::vector<uint8_t> buf(s * (h + 64));
  uint8_t* p = buf.data() + 32 * s + 32;
  for (int y = 0; y < h; y++)
    for (int x = 0; x < w; x++) p[y * s + x] = static_cast<uint8_t>(x * 11 + 77 + (x ? y : 0));
  ExpandPictureLuma_c(p, s, w, h);
  // An 8x8 block 28 samples left of the picture at fraction (1, 2): its whole window is border
  // copied from column 0, which is 77 on every row.
  uint8_t out[8 * 8];
  McLuma_c(p - 28 + 3 * s, s, out, 8, 1, 2, 8, 8);
  for (int i = 0; i < 64; i++) EXPECT_EQ(out[i], 77) << i;
}

}  // namespace
