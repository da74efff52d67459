// Zorvan. Licensed under the BSD 2-Clause licence.
// checkasm_mc_chroma2.cpp: both-plane chroma prediction, plain and averaged, against the references
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <vector>

#include "common/mc.h"
#include "tests/checkasm/checkasm.h"

using namespace QuelCommon;
using namespace QuelCheckasm;

namespace {

// Each source plane has a 32-sample margin around the block origin.
constexpr int kSrcStride = 96;
constexpr int kSrcRows = 96;
constexpr int kSrcOrg = 32 * kSrcStride + 32;
// Each destination plane is sentinel-filled around the block (8 rows, 16 columns in).
constexpr int kDstStride = 48;
constexpr int kDstRows = 32;
constexpr int kDstOrg = 8 * kDstStride + 16;

EPattern PickPattern(int i) { return static_cast<EPattern>(i % kPatternCount); }

// Sentinel plane whose block holds pattern ePattern (the list-0 prediction of the averaging
// kernel; the plain kernel must overwrite it).
void NewDst(std::vector<uint8_t>& dst, int w, int h, EPattern ePattern) {
  std::fill(dst.begin(), dst.end(), kSentinel);
  std::vector<uint8_t> row(static_cast<size_t>(w));
  for (int y = 0; y < h; y++) {
    FillPattern(row.data(), row.size(), ePattern);
    memcpy(dst.data() + kDstOrg + y * kDstStride, row.data(), row.size());
  }
}

// Every fraction, vectors of both signs, every size, two source strides, different contents in
// the two planes; then each plane on a source holding exactly the window it may read.
void CheckChroma2(PMcChroma2Func pfnNew, const char* kpName) {
  PMcChroma2Func pfnRef = CheckFunc(pfnNew, kpName);
  if (!pfnRef) return;
  static const int kSizes[] = {8, 4, 2};
  static const int kWidths[] = {8, 4, 2, 16, 6};
  std::vector<uint8_t> srcU(kSrcStride * kSrcRows), srcV(kSrcStride * kSrcRows);
  std::vector<uint8_t> initU(kDstStride * kDstRows), initV(kDstStride * kDstRows);
  int iIter = 0;
  for (int f = 0; f < 64 && !Failed(); f++)
    for (int iw = 0; iw < 5 && !Failed(); iw++)
      for (int ih = 0; ih < 3 && !Failed(); ih++) {
        const int w = kWidths[iw], h = kSizes[ih];
        const int mx = (f % 8) - ((iIter & 1) ? 8 : 0);
        const int my = (f / 8) - ((iIter & 2) ? 16 : 0);
        FillPattern(srcU.data(), srcU.size(), PickPattern(iIter));
        FillPattern(srcV.data(), srcV.size(), PickPattern(iIter + 1));
        NewDst(initU, w, h, PickPattern(iIter + 2));
        NewDst(initV, w, h, PickPattern(iIter + 3 + (iIter >> 3)));
        const int kiSrcStride = (iIter & 4) ? kSrcStride : kSrcStride - 13;
        iIter++;
        std::vector<uint8_t> refU = initU, refV = initV, outU = initU, outV = initV;
        pfnRef(srcU.data() + kSrcOrg, srcV.data() + kSrcOrg, kiSrcStride, refU.data() + kDstOrg,
               refV.data() + kDstOrg, kDstStride, mx, my, w, h);
        pfnNew(srcU.data() + kSrcOrg, srcV.data() + kSrcOrg, kiSrcStride, outU.data() + kDstOrg,
               outV.data() + kDstOrg, kDstStride, mx, my, w, h);
        char szWhat[48];
        snprintf(szWhat, sizeof(szWhat), "Cb mv (%d, %d) %dx%d", mx, my, w, h);
        if (!CheckRect(initU, refU, outU, kDstOrg, kDstStride, 0, 0, w, h, szWhat)) break;
        snprintf(szWhat, sizeof(szWhat), "Cr mv (%d, %d) %dx%d", mx, my, w, h);
        CheckRect(initV, refV, outV, kDstOrg, kDstStride, 0, 0, w, h, szWhat);
      }
  // Extremes in opposite planes: all-255 Cb source over an all-0 destination, all-0 Cr source
  // over an all-255 destination (rounding at both ends, and the planes kept apart).
  for (int f = 0; f < 64 && !Failed(); f++)
    for (int iw = 0; iw < 3 && !Failed(); iw++) {
      const int w = kWidths[iw], h = 8;
      std::fill(srcU.begin(), srcU.end(), 255);
      std::fill(srcV.begin(), srcV.end(), 0);
      std::fill(initU.begin(), initU.end(), kSentinel);
      std::fill(initV.begin(), initV.end(), kSentinel);
      for (int y = 0; y < h; y++) {
        memset(initU.data() + kDstOrg + y * kDstStride, 0, w);
        memset(initV.data() + kDstOrg + y * kDstStride, 255, w);
      }
      std::vector<uint8_t> refU = initU, refV = initV, outU = initU, outV = initV;
      pfnRef(srcU.data() + kSrcOrg, srcV.data() + kSrcOrg, kSrcStride, refU.data() + kDstOrg, refV.data() + kDstOrg,
             kDstStride, f % 8, f / 8, w, h);
      pfnNew(srcU.data() + kSrcOrg, srcV.data() + kSrcOrg, kSrcStride, outU.data() + kDstOrg, outV.data() + kDstOrg,
             kDstStride, f % 8, f / 8, w, h);
      if (CheckRect(initU, refU, outU, kDstOrg, kDstStride, 0, 0, w, h, "Cb 255 over 0"))
        CheckRect(initV, refV, outV, kDstOrg, kDstStride, 0, 0, w, h, "Cr 0 over 255");
    }
  // Tight windows: (w + 1) x (h + 1) samples per plane, each in its own allocation.
  for (int f = 0; f < 64 && !Failed(); f++)
    for (int iw = 0; iw < 3 && !Failed(); iw++)
      for (int ih = 0; ih < 3 && !Failed(); ih++) {
        const int w = kWidths[iw], h = kSizes[ih];
        const int kiStride = w + 1;
        std::vector<uint8_t> tightU(static_cast<size_t>(kiStride * (h + 1))), tightV(tightU.size());
        FillPattern(tightU.data(), tightU.size(), kFullRange);
        FillPattern(tightV.data(), tightV.size(), kFullRange);
        uint8_t uiRef[2][8 * 8], uiNew[2][8 * 8];
        FillPattern(uiRef[0], sizeof(uiRef), kFullRange);
        memcpy(uiNew, uiRef, sizeof(uiRef));
        pfnRef(tightU.data(), tightV.data(), kiStride, uiRef[0], uiRef[1], 8, f % 8, f / 8, w, h);
        pfnNew(tightU.data(), tightV.data(), kiStride, uiNew[0], uiNew[1], 8, f % 8, f / 8, w, h);
        for (int c = 0; c < 2; c++)
          for (int y = 0; y < h; y++)
            if (memcmp(uiRef[c] + 8 * y, uiNew[c] + 8 * y, static_cast<size_t>(w)) != 0) {
              Fail("tight window %s fraction (%d, %d) %dx%d", c ? "Cr" : "Cb", f % 8, f / 8, w, h);
              c = 2;
              break;
            }
      }
  if (Benching()) {
    std::vector<uint8_t> outU = initU, outV = initV;
    const uint8_t* su = srcU.data() + kSrcOrg;
    const uint8_t* sv = srcV.data() + kSrcOrg;
    uint8_t* du = outU.data() + kDstOrg;
    uint8_t* dv = outV.data() + kDstOrg;
    double dRef = 0, dNew = 0;
    for (int f = 0; f < 64; f++) {
      dRef += TimeCalls([&] { pfnRef(su, sv, kSrcStride, du, dv, kDstStride, f % 8, f / 8, 8, 8); }, 2000);
      dNew += TimeCalls([&] { pfnNew(su, sv, kSrcStride, du, dv, kDstStride, f % 8, f / 8, 8, 8); }, 2000);
    }
    BenchResult(dRef / 64, dNew / 64);
  }
  Report("8x8 both planes over all fractions");
}

void CheckMcChroma2(uint32_t uiCpuFlag) {
  TagMcFunc sMc;
  InitMcFunc(&sMc, uiCpuFlag);
  CheckChroma2(sMc.pfnMcChroma2, "McChroma2");
  CheckChroma2(sMc.pfnMcChroma2Avg, "McChroma2Avg");
}

}  // namespace

CHECKASM_FAMILY("mc_chroma2", CheckMcChroma2);
