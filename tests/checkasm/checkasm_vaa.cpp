// Zorvan. Licensed under the BSD 2-Clause licence.
// checkasm_vaa.cpp: the pre-processing block statistics (VAA kernels, the 16x16 variance) against their references
#include <limits.h>
#include <string.h>

#include <vector>

#include "processing/AdaptiveQuantization.h"
#include "processing/vaacalculation.h"
#include "tests/checkasm/checkasm.h"

using namespace QuelVP;
using namespace QuelCheckasm;

namespace {

constexpr int kGuard = 4;  // entries before and after every result array, which no kernel may touch

// The caller-owned result arrays of one run, each inside guard entries holding a sentinel.
struct VaaOut {
  int iMbs;
  std::vector<int32_t> vSad, vSsd, vSum, vSqSum, vSd;
  std::vector<uint8_t> vMad;
  SVAACalcResult sResult;
  explicit VaaOut(int iMbCount) : iMbs(iMbCount) {
    const int32_t kiFill = static_cast<int32_t>(0xA7A7A7A7u);
    vSad.assign(4 * iMbs + 2 * kGuard, kiFill);
    vSd.assign(4 * iMbs + 2 * kGuard, kiFill);
    vSsd.assign(iMbs + 2 * kGuard, kiFill);
    vSum.assign(iMbs + 2 * kGuard, kiFill);
    vSqSum.assign(iMbs + 2 * kGuard, kiFill);
    vMad.assign(4 * iMbs + 2 * kGuard, kSentinel);
    memset(&sResult, 0, sizeof(sResult));
    sResult.sad8x8 = reinterpret_cast<int32_t(*)[4]>(vSad.data() + kGuard);
    sResult.pSumOfDiff8x8 = reinterpret_cast<int32_t(*)[4]>(vSd.data() + kGuard);
    sResult.pSsd16x16 = vSsd.data() + kGuard;
    sResult.pSum16x16 = vSum.data() + kGuard;
    sResult.pSumOfSquare16x16 = vSqSum.data() + kGuard;
    sResult.pMad8x8 = reinterpret_cast<uint8_t(*)[4]>(vMad.data() + kGuard);
    sResult.iFrameSad = -7;
  }
  bool operator==(const VaaOut& o) const {
    return vSad == o.vSad && vSd == o.vSd && vSsd == o.vSsd && vSum == o.vSum && vSqSum == o.vSqSum &&
           vMad == o.vMad && sResult.iFrameSad == o.sResult.iFrameSad;
  }
};

// Current and reference pictures of the given size with line sizes of their own (never a multiple of 16 on odd
// iterations); on the extreme pattern the reference is the complement of the current picture.
struct VaaPictures {
  int32_t iWidth, iHeight, iCurStride, iRefStride;
  std::vector<uint8_t> cur, ref;
  void Make(int32_t w, int32_t h, int iIter) {
    iWidth = w;
    iHeight = h;
    iCurStride = w + ((iIter & 1) ? RandRange(1, 21) : 0);
    iRefStride = w + ((iIter & 2) ? RandRange(1, 37) : 16);
    cur.assign(static_cast<size_t>(iCurStride) * h, 0);
    ref.assign(static_cast<size_t>(iRefStride) * h, 0);
    const EPattern e = static_cast<EPattern>(iIter % kPatternCount);
    FillPattern(cur.data(), cur.size(), e);
    FillPattern(ref.data(), ref.size(), e);
    if (e == kExtremes)
      for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) ref[y * iRefStride + x] = static_cast<uint8_t>(255 - cur[y * iCurStride + x]);
  }
};

void CheckVaaKernel(PVAACalcFunc pfnNew, const char* kpName) {
  PVAACalcFunc pfnRef = CheckFunc(pfnNew, kpName);
  if (!pfnRef) return;
  VaaPictures p;
  for (int iIter = 0; iIter < 120 && !Failed(); iIter++) {
    // Widths with a ragged right edge and heights below, at and above one macroblock row.
    const int32_t w = RandRange(1, 100), h = iIter % 11 == 0 ? RandRange(1, 15) : RandRange(16, 70);
    p.Make(w, h, iIter);
    const int iMbs = (w / 16) * (h / 16) + 1;
    VaaOut r(iMbs), n(iMbs);
    pfnRef(p.cur.data(), p.ref.data(), w, h, p.iCurStride, p.iRefStride, &r.sResult);
    pfnNew(p.cur.data(), p.ref.data(), w, h, p.iCurStride, p.iRefStride, &n.sResult);
    if (!(r == n)) Fail("results differ at %dx%d (line sizes %d, %d)", w, h, p.iCurStride, p.iRefStride);
  }
  // 0 against 255 over a 4096 x 2176 picture: the frame SAD passes INT32_MAX and saturates.
  if (!Failed()) {
    const int32_t w = 4096, h = 2176;
    std::vector<uint8_t> cur(static_cast<size_t>(w) * h, 0), ref(static_cast<size_t>(w) * h, 255);
    const int iMbs = (w / 16) * (h / 16);
    VaaOut r(iMbs), n(iMbs);
    pfnRef(cur.data(), ref.data(), w, h, w, w, &r.sResult);
    pfnNew(cur.data(), ref.data(), w, h, w, w, &n.sResult);
    if (r.sResult.iFrameSad != INT_MAX) Fail("the reference did not saturate the frame SAD");
    if (!(r == n)) Fail("results differ on the saturating picture");
  }
  if (Benching()) {
    p.Make(320, 192, 0);
    VaaOut o(20 * 12);
    BenchResult(TimeCalls([&] { pfnRef(p.cur.data(), p.ref.data(), 320, 192, p.iCurStride, p.iRefStride, &o.sResult); }, 200),
                TimeCalls([&] { pfnNew(p.cur.data(), p.ref.data(), 320, 192, p.iCurStride, p.iRefStride, &o.sResult); }, 200));
  }
  Report("%s", "");
}

void CheckVariance(PVarFunc pfnNew) {
  PVarFunc pfnRef = CheckFunc(pfnNew, "SampleVariance16x16");
  if (!pfnRef) return;
  VaaPictures p;
  for (int iIter = 0; iIter < 2000 && !Failed(); iIter++) {
    p.Make(16, 16, iIter);
    SMotionTextureUnit r[3], n[3];
    memset(r, kSentinel, sizeof(r));
    memset(n, kSentinel, sizeof(n));
    pfnRef(p.ref.data(), p.iRefStride, p.cur.data(), p.iCurStride, &r[1]);
    pfnNew(p.ref.data(), p.iRefStride, p.cur.data(), p.iCurStride, &n[1]);
    if (memcmp(r, n, sizeof(r)) != 0)
      Fail("motion %u texture %u against %u %u", n[1].uiMotionIndex, n[1].uiTextureIndex, r[1].uiMotionIndex,
           r[1].uiTextureIndex);
  }
  if (Benching()) {
    SMotionTextureUnit u;
    BenchResult(TimeCalls([&] { pfnRef(p.ref.data(), p.iRefStride, p.cur.data(), p.iCurStride, &u); }, 20000),
                TimeCalls([&] { pfnNew(p.ref.data(), p.iRefStride, p.cur.data(), p.iCurStride, &u); }, 20000));
  }
  Report("%s", "");
}

void CheckVaa(uint32_t uiCpuFlag) {
  SVaaFuncs f;
  InitVaaFuncs(&f, uiCpuFlag);
  CheckVaaKernel(f.pfnVAACalcSad, "VAACalcSad");
  CheckVaaKernel(f.pfnVAACalcSadVar, "VAACalcSadVar");
  CheckVaaKernel(f.pfnVAACalcSadSsd, "VAACalcSadSsd");
  CheckVaaKernel(f.pfnVAACalcSadBgd, "VAACalcSadBgd");
  CheckVaaKernel(f.pfnVAACalcSadSsdBgd, "VAACalcSadSsdBgd");
  CheckVariance(PickVarianceFunc(uiCpuFlag));
}

}  // namespace

CHECKASM_FAMILY("vaa", CheckVaa);
