// Zorvan. Licensed under the BSD 2-Clause licence.
// checkasm_downsample.cpp: the pre-processing downsampling kernels (2:1, 3:1, 4:1, general) against their references
#include <stdio.h>

#include <vector>

#include "processing/downsample.h"
#include "tests/checkasm/checkasm.h"

using namespace QuelVP;
using namespace QuelCheckasm;

namespace {

// One dyadic kernel: iStep source samples per destination sample in both directions. The last argument is the
// source height, except for the 3:1 kernel, which takes the number of destination rows.
void CheckDyadic(PDownsampleFunc pfnNew, const char* kpName, int iStep, bool bDstRows, bool bX32) {
  PDownsampleFunc pfnRef = CheckFunc(pfnNew, kpName);
  if (!pfnRef) return;
  for (int iIter = 0; iIter < 400 && !Failed(); iIter++) {
    // Source widths from 1 to 200 (odd ones too) and heights from 1 to 40.
    const int32_t w = iIter < 40 ? 1 + iIter : RandRange(1, 200), h = RandRange(1, 40);
    const int32_t kiLast = bDstRows ? h / iStep : h;
    int32_t ss = w + RandRange(0, 19);
    if (bX32) ss = (ss + 31) & ~31;  // the kernel for line sizes that are multiples of 32
    std::vector<uint8_t> src(static_cast<size_t>(ss) * h);
    FillPattern(src.data(), src.size(), static_cast<EPattern>(iIter % kPatternCount));
    // The destination inside a sentinel frame of 3 rows and 5 columns.
    const int32_t dw = w / iStep + 1, dh = h / iStep + 1, ds = dw + 10;
    std::vector<uint8_t> init(static_cast<size_t>(ds) * (dh + 6), kSentinel);
    std::vector<uint8_t> r = init, n = init;
    const ptrdiff_t kOrg = 3 * ds + 5;
    pfnRef(r.data() + kOrg, ds, src.data(), ss, w, kiLast);
    pfnNew(n.data() + kOrg, ds, src.data(), ss, w, kiLast);
    char szWhat[48];
    snprintf(szWhat, sizeof(szWhat), "%dx%d, line size %d", w, h, ss);
    if (!CheckRect(init, r, n, kOrg, ds, 0, 0, dw, dh, szWhat)) break;
  }
  if (Benching()) {
    std::vector<uint8_t> src(1280 * 64), dst(640 * 32);
    FillPattern(src.data(), src.size(), kFullRange);
    const int32_t kiLast = bDstRows ? 64 / iStep : 64;
    BenchResult(TimeCalls([&] { pfnRef(dst.data(), 640, src.data(), 1280, 1280, kiLast); }, 2000),
                TimeCalls([&] { pfnNew(dst.data(), 640, src.data(), 1280, 1280, kiLast); }, 2000));
  }
  Report("%s", "");
}

void CheckGeneral(PGeneralDownsampleFunc pfnNew, const char* kpName) {
  PGeneralDownsampleFunc pfnRef = CheckFunc(pfnNew, kpName);
  if (!pfnRef) return;
  for (int iIter = 0; iIter < 300 && !Failed(); iIter++) {
    const int32_t sw = RandRange(2, 160), sh = RandRange(2, 60);
    const int32_t dw = RandRange(1, sw - 1), dh = RandRange(1, sh - 1);
    const int32_t ss = sw + RandRange(0, 9), ds = dw + 10;
    std::vector<uint8_t> src(static_cast<size_t>(ss) * sh);
    FillPattern(src.data(), src.size(), static_cast<EPattern>(iIter % kPatternCount));
    std::vector<uint8_t> init(static_cast<size_t>(ds) * (dh + 6), kSentinel);
    std::vector<uint8_t> r = init, n = init;
    const ptrdiff_t kOrg = 3 * ds + 5;
    pfnRef(r.data() + kOrg, ds, dw, dh, src.data(), ss, sw, sh);
    pfnNew(n.data() + kOrg, ds, dw, dh, src.data(), ss, sw, sh);
    char szWhat[48];
    snprintf(szWhat, sizeof(szWhat), "%dx%d to %dx%d", sw, sh, dw, dh);
    if (!CheckRect(init, r, n, kOrg, ds, 0, 0, dw, dh, szWhat)) break;
  }
  Report("%s", "");
}

void CheckDownsample(uint32_t uiCpuFlag) {
  SDownsampleFuncs f;
  InitDownsampleFuncs(&f, uiCpuFlag);
  CheckDyadic(f.pfnHalfX32, "DyadicBilinearDownsamplerX32", 2, false, true);
  CheckDyadic(f.pfnHalfX16, "DyadicBilinearDownsamplerX16", 2, false, false);
  CheckDyadic(f.pfnOneThird, "DyadicBilinearOneThirdDownsampler", 3, true, false);
  CheckDyadic(f.pfnQuarter, "DyadicBilinearQuarterDownsampler", 4, false, false);
  CheckGeneral(f.pfnGeneralFast, "GeneralBilinearFastDownsampler");
  CheckGeneral(f.pfnGeneralAccurate, "GeneralBilinearAccurateDownsampler");
}

}  // namespace

CHECKASM_FAMILY("downsample", CheckDownsample);
