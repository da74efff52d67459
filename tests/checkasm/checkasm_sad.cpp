// Zorvan. Licensed under the BSD 2-Clause licence.
// checkasm_sad.cpp: the SAD, SATD, four-neighbour SAD and combined intra cost kernels against their references
#include <stdio.h>
#include <string.h>

#include <vector>

#include "common/sad_common.h"
#include "tests/checkasm/checkasm.h"

using namespace QuelCommon;
using namespace QuelCheckasm;

namespace {

const char* const kSizeNames[BLOCK_SIZE_ALL] = {"16x16", "16x8", "8x16", "8x8", "4x4", "8x4", "4x8"};
const int kW[BLOCK_SIZE_ALL] = {16, 16, 8, 8, 4, 8, 4};
const int kH[BLOCK_SIZE_ALL] = {16, 8, 16, 8, 4, 4, 8};

constexpr int kRows = 40;

// Source and reference planes of random strides (never equal to the width); on the extreme pattern the
// reference is the complement of the source (every difference 255).
struct Planes {
  int32_t iStrideA, iStrideB;
  std::vector<uint8_t> a, b;
  void Make(int iIter) {
    iStrideA = RandRange(17, 48);
    iStrideB = RandRange(20, 64);
    a.assign(iStrideA * kRows, 0);
    b.assign(iStrideB * kRows, 0);
    const EPattern e = static_cast<EPattern>(iIter % kPatternCount);
    FillPattern(a.data(), a.size(), e);
    FillPattern(b.data(), b.size(), e);
    if (e == kExtremes)
      for (int y = 0; y < kRows; ++y)
        for (int x = 0; x < iStrideA && x < iStrideB; ++x) b[y * iStrideB + x] = static_cast<uint8_t>(255 - a[y * iStrideA + x]);
  }
  // Block positions one row and column inside, so that the neighbours exist.
  const uint8_t* A() const { return a.data() + 2 * iStrideA + 1; }
  const uint8_t* B() const { return b.data() + 2 * iStrideB + 1; }
};

void CheckMetric(PSampleSadSatdCostFunc pfnNew, const char* kpKind, int iSize) {
  char szName[64];
  snprintf(szName, sizeof(szName), "%s%s", kpKind, kSizeNames[iSize]);
  PSampleSadSatdCostFunc pfnRef = CheckFunc(pfnNew, szName);
  if (!pfnRef) return;
  Planes p;
  for (int iIter = 0; iIter < 1000 && !Failed(); iIter++) {
    p.Make(iIter);
    const int32_t r = pfnRef(p.A(), p.iStrideA, p.B(), p.iStrideB);
    const int32_t n = pfnNew(p.A(), p.iStrideA, p.B(), p.iStrideB);
    if (r != n) Fail("%d against %d (strides %d, %d)", n, r, p.iStrideA, p.iStrideB);
  }
  if (Benching()) {
    BenchResult(TimeCalls([&] { pfnRef(p.A(), p.iStrideA, p.B(), p.iStrideB); }, 50000),
                TimeCalls([&] { pfnNew(p.A(), p.iStrideA, p.B(), p.iStrideB); }, 50000));
  }
  Report("%s", "");
}

void CheckSadFour(PSample4SadCostFunc pfnNew, int iSize) {
  char szName[64];
  snprintf(szName, sizeof(szName), "SampleSadFour%s", kSizeNames[iSize]);
  PSample4SadCostFunc pfnRef = CheckFunc(pfnNew, szName);
  if (!pfnRef) return;
  Planes p;
  for (int iIter = 0; iIter < 1000 && !Failed(); iIter++) {
    p.Make(iIter);
    int32_t r[4], n[4];
    pfnRef(p.A(), p.iStrideA, p.B(), p.iStrideB, r);
    pfnNew(p.A(), p.iStrideA, p.B(), p.iStrideB, n);
    if (memcmp(r, n, sizeof(r)) != 0) Fail("%d %d %d %d against %d %d %d %d", n[0], n[1], n[2], n[3], r[0], r[1], r[2], r[3]);
  }
  if (Benching()) {
    int32_t o[4];
    BenchResult(TimeCalls([&] { pfnRef(p.A(), p.iStrideA, p.B(), p.iStrideB, o); }, 50000),
                TimeCalls([&] { pfnNew(p.A(), p.iStrideA, p.B(), p.iStrideB, o); }, 50000));
  }
  Report("%s", "");
}

// Additive costs that make ties likely (equal) or decide the winner (large, apart).
int32_t RandCost() {
  switch (Rand() % 4) {
    case 0: return 0;
    case 1: return RandRange(0, 8);
    case 2: return RandRange(0, 2000);
    default: return 4 * RandRange(1, 83);
  }
}

void CheckIntra4x4(PIntraPred4x4Combined3Func pfnTable) {
  PIntraPred4x4Combined3Func pfnNew = pfnTable ? pfnTable : QuelSampleSatdIntra4x4Combined3_c;
  PIntraPred4x4Combined3Func pfnRef = CheckFunc(pfnNew, "SampleSatdIntra4x4Combined3");
  if (!pfnRef) return;
  Planes p;
  for (int iIter = 0; iIter < 2000 && !Failed(); iIter++) {
    p.Make(iIter);
    const int32_t c0 = RandCost(), c1 = iIter % 3 ? RandCost() : c0, c2 = iIter % 5 ? RandCost() : c0;
    uint8_t dr[16 + 8], dn[16 + 8];
    memset(dr, kSentinel, sizeof(dr));
    memset(dn, kSentinel, sizeof(dn));
    int32_t mr = -9, mn = -9;
    const int32_t r = pfnRef(p.B(), p.iStrideB, p.A(), p.iStrideA, dr, &mr, c0, c1, c2);
    const int32_t n = pfnNew(p.B(), p.iStrideB, p.A(), p.iStrideA, dn, &mn, c0, c1, c2);
    if (r != n || mr != mn || memcmp(dr, dn, sizeof(dr)) != 0) Fail("cost %d mode %d against %d mode %d", n, mn, r, mr);
  }
  if (Benching()) {
    uint8_t d[16];
    int32_t m;
    BenchResult(TimeCalls([&] { pfnRef(p.B(), p.iStrideB, p.A(), p.iStrideA, d, &m, 4, 8, 8); }, 20000),
                TimeCalls([&] { pfnNew(p.B(), p.iStrideB, p.A(), p.iStrideA, d, &m, 4, 8, 8); }, 20000));
  }
  Report("%s", "");
}

void CheckIntra16x16(PIntraPred16x16Combined3Func pfnTable, PIntraPred16x16Combined3Func pfnC, const char* kpName) {
  PIntraPred16x16Combined3Func pfnNew = pfnTable ? pfnTable : pfnC;
  PIntraPred16x16Combined3Func pfnRef = CheckFunc(pfnNew, kpName);
  if (!pfnRef) return;
  Planes p;
  for (int iIter = 0; iIter < 1000 && !Failed(); iIter++) {
    p.Make(iIter);
    const int32_t iLambda = iIter % 4 ? RandRange(1, 83) : 0;
    uint8_t dr[256 + 16], dn[256 + 16];
    memset(dr, kSentinel, sizeof(dr));
    memset(dn, kSentinel, sizeof(dn));
    int32_t mr = -9, mn = -9;
    const int32_t r = pfnRef(p.B(), p.iStrideB, p.A(), p.iStrideA, &mr, iLambda, dr);
    const int32_t n = pfnNew(p.B(), p.iStrideB, p.A(), p.iStrideA, &mn, iLambda, dn);
    if (r != n || mr != mn || memcmp(dr, dn, sizeof(dr)) != 0) Fail("cost %d mode %d against %d mode %d", n, mn, r, mr);
  }
  if (Benching()) {
    uint8_t d[256];
    int32_t m;
    BenchResult(TimeCalls([&] { pfnRef(p.B(), p.iStrideB, p.A(), p.iStrideA, &m, 20, d); }, 20000),
                TimeCalls([&] { pfnNew(p.B(), p.iStrideB, p.A(), p.iStrideA, &m, 20, d); }, 20000));
  }
  Report("%s", "");
}

void CheckIntraChroma(PIntraPred8x8Combined3Func pfnTable, PIntraPred8x8Combined3Func pfnC, const char* kpName) {
  PIntraPred8x8Combined3Func pfnNew = pfnTable ? pfnTable : pfnC;
  PIntraPred8x8Combined3Func pfnRef = CheckFunc(pfnNew, kpName);
  if (!pfnRef) return;
  Planes p;
  for (int iIter = 0; iIter < 1000 && !Failed(); iIter++) {
    p.Make(iIter);
    const int32_t iLambda = iIter % 4 ? RandRange(1, 83) : 0;
    uint8_t dr[128 + 16], dn[128 + 16];
    memset(dr, kSentinel, sizeof(dr));
    memset(dn, kSentinel, sizeof(dn));
    int32_t mr = -9, mn = -9;
    // Cr neighbours and source 8 columns to the right of Cb's in the same planes.
    const int32_t r = pfnRef(p.B(), p.iStrideB, p.A(), p.iStrideA, &mr, iLambda, dr, p.B() + 8, p.A() + 8);
    const int32_t n = pfnNew(p.B(), p.iStrideB, p.A(), p.iStrideA, &mn, iLambda, dn, p.B() + 8, p.A() + 8);
    if (r != n || mr != mn || memcmp(dr, dn, sizeof(dr)) != 0) Fail("cost %d mode %d against %d mode %d", n, mn, r, mr);
  }
  if (Benching()) {
    uint8_t d[128];
    int32_t m;
    BenchResult(TimeCalls([&] { pfnRef(p.B(), p.iStrideB, p.A(), p.iStrideA, &m, 20, d, p.B() + 8, p.A() + 8); }, 20000),
                TimeCalls([&] { pfnNew(p.B(), p.iStrideB, p.A(), p.iStrideA, &m, 20, d, p.B() + 8, p.A() + 8); }, 20000));
  }
  Report("%s", "");
}

void CheckSad(uint32_t uiCpuFlag) {
  TagSampleDealingFunc f;
  QuelInitSampleSadFunc(&f, uiCpuFlag);
  for (int i = 0; i < BLOCK_SIZE_ALL; i++) {
    CheckMetric(f.pfnSampleSad[i], "SampleSad", i);
    CheckMetric(f.pfnSampleSatd[i], "SampleSatd", i);
    CheckSadFour(f.pfnSample4Sad[i], i);
  }
  // The combined entries are empty in the reference table; their portable definitions stand in for it.
  CheckIntra4x4(f.pfnIntra4x4Combined3Satd);
  CheckIntra16x16(f.pfnIntra16x16Combined3Satd, QuelSampleSatdIntra16x16Combined3_c, "SampleSatdIntra16x16Combined3");
  CheckIntra16x16(f.pfnIntra16x16Combined3Sad, QuelSampleSadIntra16x16Combined3_c, "SampleSadIntra16x16Combined3");
  CheckIntraChroma(f.pfnIntra8x8Combined3Satd, QuelSampleSatdIntra8x8Combined3_c, "SampleSatdIntra8x8Combined3");
  CheckIntraChroma(f.pfnIntra8x8Combined3Sad, QuelSampleSadIntra8x8Combined3_c, "SampleSadIntra8x8Combined3");
}

}  // namespace

CHECKASM_FAMILY("sad", CheckSad);
