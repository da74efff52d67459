// Zorvan. Licensed under the BSD 2-Clause licence.
// checkasm_mc_bipred.cpp: luma and chroma prediction averaged into the destination against the references
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "common/mc.h"
#include "tests/checkasm/checkasm.h"

using namespace QuelCommon;
using namespace QuelCheckasm;

namespace {

// Source plane with a 32-sample margin around the block origin.
constexpr int kSrcStride = 96;
constexpr int kSrcRows = 96;
constexpr int kSrcOrg = 32 * kSrcStride + 32;
// Destination: sentinel-filled buffer; the block (8 rows, 16 columns in) holds a list-0
// prediction before the call.
constexpr int kDstStride = 80;
constexpr int kDstRows = 56;
constexpr int kDstOrg = 8 * kDstStride + 16;

EPattern PickPattern(int i) { return static_cast<EPattern>(i % kPatternCount); }

// Fresh source and destination: the block of the destination gets pattern ePattern, the rest
// stays sentinel.
void NewInputs(std::vector<uint8_t>& src, std::vector<uint8_t>& init, int w, int h, EPattern eSrc, EPattern eDst) {
  FillPattern(src.data(), src.size(), eSrc);
  std::fill(init.begin(), init.end(), kSentinel);
  std::vector<uint8_t> row(static_cast<size_t>(w));
  for (int y = 0; y < h; y++) {
    FillPattern(row.data(), row.size(), eDst);
    memcpy(init.data() + kDstOrg + y * kDstStride, row.data(), row.size());
  }
}

// Checks an averaging kernel over every fraction (iFracs per axis, vectors both signs), the
// given sizes, two source strides, then on a source holding exactly the window it may read.
void CheckAvgKernel(PMcLumaFunc pfnNew, const char* kpName, int iFracs, const int* kpSizes, int iSizes,
                    const int* kpWidths, int iWidths, int iLeft, int iRight) {
  PMcLumaFunc pfnRef = CheckFunc(pfnNew, kpName);
  if (!pfnRef) return;
  std::vector<uint8_t> src(kSrcStride * kSrcRows), init(kDstStride * kDstRows);
  int iIter = 0;
  for (int f = 0; f < iFracs * iFracs && !Failed(); f++)
    for (int iw = 0; iw < iWidths && !Failed(); iw++)
      for (int ih = 0; ih < iSizes && !Failed(); ih++) {
        const int w = kpWidths[iw], h = kpSizes[ih];
        const int mx = (f % iFracs) - ((iIter & 1) ? iFracs : 0);
        const int my = (f / iFracs) - ((iIter & 2) ? 2 * iFracs : 0);
        NewInputs(src, init, w, h, PickPattern(iIter), PickPattern(iIter + 1 + (iIter >> 3)));
        const int kiSrcStride = (iIter & 4) ? kSrcStride : kSrcStride - 13;
        iIter++;
        std::vector<uint8_t> ref = init, out = init;
        pfnRef(src.data() + kSrcOrg, kiSrcStride, ref.data() + kDstOrg, kDstStride, mx, my, w, h);
        pfnNew(src.data() + kSrcOrg, kiSrcStride, out.data() + kDstOrg, kDstStride, mx, my, w, h);
        char szWhat[48];
        snprintf(szWhat, sizeof(szWhat), "mv (%d, %d) %dx%d", mx, my, w, h);
        CheckRect(init, ref, out, kDstOrg, kDstStride, 0, 0, w, h, szWhat);
      }
  // All-255 destination on an all-0 source and the reverse: the rounding at both ends.
  for (int iCase = 0; iCase < 2 && !Failed(); iCase++)
    for (int f = 0; f < iFracs * iFracs && !Failed(); f++) {
      const int w = kpWidths[0], h = kpSizes[0];
      std::fill(src.begin(), src.end(), iCase ? 255 : 0);
      std::fill(init.begin(), init.end(), kSentinel);
      for (int y = 0; y < h; y++) memset(init.data() + kDstOrg + y * kDstStride, iCase ? 0 : 255, w);
      std::vector<uint8_t> ref = init, out = init;
      pfnRef(src.data() + kSrcOrg, kSrcStride, ref.data() + kDstOrg, kDstStride, f % iFracs, f / iFracs, w, h);
      pfnNew(src.data() + kSrcOrg, kSrcStride, out.data() + kDstOrg, kDstStride, f % iFracs, f / iFracs, w, h);
      CheckRect(init, ref, out, kDstOrg, kDstStride, 0, 0, w, h, iCase ? "0 and 255" : "255 and 0");
    }
  for (int f = 0; f < iFracs * iFracs && !Failed(); f++)
    for (int iw = 0; iw < iWidths; iw++)
      for (int ih = 0; ih < iSizes; ih++) {
        const int w = kpWidths[iw], h = kpSizes[ih];
        if (w > 16 || h > 16) continue;
        const int kiStride = w + iLeft + iRight;
        std::vector<uint8_t> tight(static_cast<size_t>(kiStride * (h + iLeft + iRight)));
        FillPattern(tight.data(), tight.size(), kFullRange);
        const uint8_t* kpBlock = tight.data() + iLeft * kiStride + iLeft;
        uint8_t uiRef[16 * 16], uiNew[16 * 16];
        FillPattern(uiRef, sizeof(uiRef), kFullRange);
        memcpy(uiNew, uiRef, sizeof(uiRef));
        pfnRef(kpBlock, kiStride, uiRef, 16, f % iFracs, f / iFracs, w, h);
        pfnNew(kpBlock, kiStride, uiNew, 16, f % iFracs, f / iFracs, w, h);
        for (int y = 0; y < h; y++)
          if (memcmp(uiRef + 16 * y, uiNew + 16 * y, static_cast<size_t>(w)) != 0) {
            Fail("tight window fraction (%d, %d) %dx%d", f % iFracs, f / iFracs, w, h);
            break;
          }
      }
  if (Benching()) {
    std::vector<uint8_t> out = init;
    const uint8_t* s = src.data() + kSrcOrg;
    uint8_t* d = out.data() + kDstOrg;
    const int w = kpWidths[0], h = kpSizes[0];
    double dRef = 0, dNew = 0;
    for (int f = 0; f < iFracs * iFracs; f++) {
      dRef += TimeCalls([&] { pfnRef(s, kSrcStride, d, kDstStride, f % iFracs, f / iFracs, w, h); }, 2000);
      dNew += TimeCalls([&] { pfnNew(s, kSrcStride, d, kDstStride, f % iFracs, f / iFracs, w, h); }, 2000);
    }
    BenchResult(dRef / (iFracs * iFracs), dNew / (iFracs * iFracs));
  }
  Report("%dx%d over all fractions", kpWidths[0], kpSizes[0]);
}

void CheckMcBipred(uint32_t uiCpuFlag) {
  TagMcFunc sMc;
  InitMcFunc(&sMc, uiCpuFlag);
  // Luma: the codec's sizes, then widths no partition has (the kernels take any size).
  static const int kLumaSizes[] = {16, 8, 4};
  static const int kLumaWidths[] = {16, 8, 4, 2, 12, 32};
  CheckAvgKernel(sMc.pfnMcLumaAvg, "McLumaAvg", 4, kLumaSizes, 3, kLumaWidths, 6, 2, 3);
  static const int kChromaSizes[] = {8, 4, 2};
  static const int kChromaWidths[] = {8, 4, 2, 16, 6};
  CheckAvgKernel(sMc.pfnMcChromaAvg, "McChromaAvg", 8, kChromaSizes, 3, kChromaWidths, 5, 0, 1);
}

}  // namespace

CHECKASM_FAMILY("mc_bipred", CheckMcBipred);
