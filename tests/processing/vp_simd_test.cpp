// Zorvan. Licensed under the BSD 2-Clause licence.
// vp_simd_test.cpp: every vectorised downsampling, variance and VAA entry of pre-processing against its reference kernel
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "common/cpu.h"
#include "processing/AdaptiveQuantization.h"
#include "processing/downsample.h"
#include "processing/vaacalculation.h"
#include "tests/processing/vp_picture.h"


namespace {

const uint32_t kSeed = 20261222;

// Cumulative masks from the oldest instruction set up to what the processor has.
std::vector<uint32_t> CpuMasks() {
  // The detected features cap every mask, so no kernel is picked that needs an instruction the
  // processor lacks.
  const uint32_t uiAll = QuelCPUFeatureDetectUnmasked(nullptr);
  std::vector<uint32_t> v;
  const uint32_t kSteps[] = {CPU_MMX | CPU_MMXEXT | CPU_SSE | CPU_SSE2, CPU_SSE3 | CPU_SSSE3, CPU_SSE41 | CPU_SSE42,
                             CPU_AVX | CPU_FMA | CPU_AVX2};
  uint32_t m = 0;
  for (uint32_t s : kSteps) {
    m |= s;
    // A step that adds nothing on this processor is still pushed, so the list has four masks and
    // may repeat one. Entries are then checked and counted again under the repeated mask.
    v.push_back(uiAll & m);
  }
  return v;
}

// Input kinds aimed at the arithmetic: full range, small range around a level, 0 against 255.
void Fill(std::mt19937& rng, std::vector<uint8_t>& a, std::vector<uint8_t>& b, int iKind) {
  for (auto* v : {&a, &b}) {
    for (auto& x : *v) {
      switch (iKind) {
        case 0: x = static_cast<uint8_t>(rng()); break;
        case 1: x = static_cast<uint8_t>(120 + rng() % 8); break;
        default: x = (rng() & 1) ? 255 : 0; break;
      }
    }
  }
  // The complement goes by index, so pixels meet as 0 against 255 where both buffers are read at
  // the same offset with the same stride.
  if (iKind == 2)  // all 0 against all 255 where the two overlap
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) b[i] = 255 - a[i];
}

TEST(VpSimd, DownsampleMatchesReference) {
  QuelVP::SDownsampleFuncs sRef;
  QuelVP::InitDownsampleFuncs(&sRef, 0);
  int iChecked = 0;
  for (uint32_t uiMask : CpuMasks()) {
    QuelVP::SDownsampleFuncs sOpt;
    QuelVP::InitDownsampleFuncs(&sOpt, uiMask);
    const QuelVP::PDownsampleFunc kRef[4] = {sRef.pfnHalfX32, sRef.pfnHalfX16, sRef.pfnOneThird, sRef.pfnQuarter};
    const QuelVP::PDownsampleFunc kOpt[4] = {sOpt.pfnHalfX32, sOpt.pfnHalfX16, sOpt.pfnOneThird, sOpt.pfnQuarter};
    for (int e = 0; e < 4; ++e) {
      if (kRef[e] == kOpt[e]) continue;
      ++iChecked;
      std::mt19937 rng(kSeed + 100 + e);
      for (int it = 0; it < 200; ++it) {
        // Widths of 2 to 151 and heights of 2 to 13 include sizes that are no multiple of a vector
        // length, which exercises the handling of leftover columns.
        const int w = 2 + static_cast<int>(rng() % 150), h = 2 + static_cast<int>(rng() % 12);
        const int ss = w + static_cast<int>(rng() % 20);
        std::vector<uint8_t> src(ss * h), other(ss * h);
        Fill(rng, src, other, it % 3);
        // Destinations inside a larger sentinel buffer: nothing outside the block may change.
        const int ds = w / 2 + 8 + static_cast<int>(rng() % 8), dh = h / 2 + 2;
        // For w 20 and h 6 the buffer has 7 rows; a halved picture of 10x3 starts at row 1, column
        // 4, leaving rows 0 and 4 to 6 and at least 4 columns on either side at 0xA5.
        std::vector<uint8_t> d1(ds * (dh + 2), 0xA5), d2(ds * (dh + 2), 0xA5);
        kRef[e](d1.data() + ds + 4, ds, src.data(), ss, w, h);
        kOpt[e](d2.data() + ds + 4, ds, src.data(), ss, w, h);
        // Whole buffers are compared, margins included, so both kernels must also agree on the
        // bytes they leave untouched.
        ASSERT_EQ(d1, d2) << "entry " << e << " mask " << uiMask << " " << w << "x" << h;
      }
    }
  }
  printf("seed %u: %d vectorised downsampling entries checked\n", kSeed, iChecked);
}

}  // namespace

namespace {

TEST(VpSimd, VarianceMatchesReference) {
  const QuelVP::PVarFunc pfnRef = QuelVP::PickVarianceFunc(0);
  int iChecked = 0;
  for (uint32_t uiMask : CpuMasks()) {
    const QuelVP::PVarFunc pfnOpt = QuelVP::PickVarianceFunc(uiMask);
    if (pfnOpt == pfnRef) continue;
    ++iChecked;
    std::mt19937 rng(kSeed + 200);
    for (int it = 0; it < 300; ++it) {
      const int sa = 16 + static_cast<int>(rng() % 30), sb = 16 + static_cast<int>(rng() % 30);
      // Exactly 16 rows are allocated, so at the smallest stride of 16 a 16x16 block fills the
      // buffer with no slack behind it.
      std::vector<uint8_t> a(sa * 16), b(sb * 16);
      Fill(rng, a, b, it % 3);
      SMotionTextureUnit u1, u2;
      pfnRef(b.data(), sb, a.data(), sa, &u1);
      pfnOpt(b.data(), sb, a.data(), sa, &u2);
      ASSERT_EQ(u1.uiMotionIndex, u2.uiMotionIndex) << "mask " << uiMask;
      ASSERT_EQ(u1.uiTextureIndex, u2.uiTextureIndex) << "mask " << uiMask;
    }
  }
  printf("seed %u: %d vectorised variance entries checked\n", kSeed, iChecked);
}

}  // namespace

namespace {

TEST(VpSimd, VaaMatchesReference) {
  QuelVP::SVaaFuncs sRef;
  QuelVP::InitVaaFuncs(&sRef, 0);
  int iChecked = 0;
  for (uint32_t uiMask : CpuMasks()) {
    QuelVP::SVaaFuncs sOpt;
    QuelVP::InitVaaFuncs(&sOpt, uiMask);
    const QuelVP::PVAACalcFunc kRef[5] = {sRef.pfnVAACalcSad, sRef.pfnVAACalcSadVar, sRef.pfnVAACalcSadSsd,
                                          sRef.pfnVAACalcSadBgd, sRef.pfnVAACalcSadSsdBgd};
    // Both tables must keep the same order, because e pairs them and is what the failure message
    // reports: entry 2 is the SAD and SSD kernel.
    const QuelVP::PVAACalcFunc kOpt[5] = {sOpt.pfnVAACalcSad, sOpt.pfnVAACalcSadVar, sOpt.pfnVAACalcSadSsd,
                                          sOpt.pfnVAACalcSadBgd, sOpt.pfnVAACalcSadSsdBgd};
    for (int e = 0; e < 5; ++e) {
      if (kRef[e] == kOpt[e]) continue;
      ++iChecked;
      std::mt19937 rng(kSeed + 300 + e);
      for (int it = 0; it < 40; ++it) {
        // Sizes run from 16x16 to 75x55 and need not be multiples of 16, so both kernels must
        // treat a partial block at the right or bottom edge alike.
        const int w = 16 + static_cast<int>(rng() % 60), h = 16 + static_cast<int>(rng() % 40);
        const int cs = w + static_cast<int>(rng() % 9), fs = w + static_cast<int>(rng() % 9);
        std::vector<uint8_t> cur(cs * h), ref(fs * h);
        Fill(rng, cur, ref, it % 3);
        // Each kernel writes to its own arrays, and all of them are compared whatever the entry,
        // so the two must also agree on arrays the entry does not fill.
        QuelTest::VaaArrays v1(w, h), v2(w, h);
        kRef[e](cur.data(), ref.data(), w, h, cs, fs, &v1.sResult);
        kOpt[e](cur.data(), ref.data(), w, h, cs, fs, &v2.sResult);
        ASSERT_EQ(v1.vSad, v2.vSad) << "entry " << e << " mask " << uiMask;
        ASSERT_EQ(v1.vSsd, v2.vSsd) << "entry " << e;
        ASSERT_EQ(v1.vSum, v2.vSum) << "entry " << e;
        ASSERT_EQ(v1.vSqSum, v2.vSqSum) << "entry " << e;
        ASSERT_EQ(v1.vSd, v2.vSd) << "entry " << e;
        ASSERT_EQ(v1.vMad, v2.vMad) << "entry " << e;
        ASSERT_EQ(v1.sResult.iFrameSad, v2.sResult.iFrameSad) << "entry " << e;
      }
    }
  }
  printf("seed %u: %d vectorised VAA entries checked\n", kSeed, iChecked);
}

}  // namespace
