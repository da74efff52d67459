// Zorvan. Licensed under the BSD 2-Clause licence.
// checkasm_deblock.cpp: the twelve edge filters against their references on branch-aimed edges
#include <stdio.h>
#include <string.h>

#include <vector>

#include "common/deblocking_common.h"
#include "tests/checkasm/checkasm.h"

using namespace QuelCommon;
using namespace QuelCheckasm;

namespace {

// Runs each selected edge filter and its reference on identical copies of random planes holding
// one edge segment, then compares the filtered samples and the bytes around them. CheckDeblock
// lists the kernels from DeblockingInit, and CheckEntry takes them one by one through a runner
// that restores the kernel's real type. CheckFuncImpl has to come first because it reseeds the
// generator, and PickThresholds has to precede MakeSegment because the steps across the edge are
// sized from alpha and beta.
constexpr int kStride = 48;
constexpr int kRows = 40;
// Byte 16 * 48 + 16 = 784, row 16 and column 16. A 16-line segment ends at row or column 31, so at
// least 8 rows or 16 columns of guard remain beyond it.
constexpr int kOrg = 16 * kStride + 16;  // first q sample of the segment

enum EShape { kRandom, kFlatStep, kWithinThresholds, kBs4Smooth, kExtremeStep, kShapeCount };

// One line across the edge: 8 samples p3..q3 aimed at a branch of the filters.
void MakeLine(uint8_t* pLine, EShape eShape, int32_t iAlpha, int32_t iBeta) {
  switch (eShape) {
    case kRandom:
      for (int i = 0; i < 8; i++) pLine[i] = static_cast<uint8_t>(Rand());
      break;
    case kFlatStep: {
      // The range includes both ends, so the step can equal alpha exactly and a kernel that
      // confuses < with <= shows up. q may leave 0..255 here and is clamped when stored.
      const int p = RandRange(0, 255), q = p + RandRange(-iAlpha, iAlpha);
      for (int i = 0; i < 8; i++) pLine[i] = static_cast<uint8_t>(i < 4 ? p : (q < 0 ? 0 : (q > 255 ? 255 : q)));
      break;
    }
    case kWithinThresholds:
    case kBs4Smooth: {
      // Sides varying by less than beta (sometimes exactly at it), a step below alpha.
      const int b = iBeta > 0 ? iBeta : 1;
      // The smooth shape keeps the step near (alpha >> 2) + 2, the limit for the strong luma
      // filter: alpha 40 gives steps up to 12 instead of 40. With alpha 0 the other shape still
      // gets a span of 1.
      const int iSpan = eShape == kBs4Smooth ? (iAlpha >> 2) + 2 : (iAlpha > 0 ? iAlpha : 1);
      int p0 = RandRange(0, 255);
      int q0 = p0 + RandRange(-iSpan, iSpan);
      q0 = q0 < 0 ? 0 : (q0 > 255 ? 255 : q0);
      int v[8];
      v[3] = p0;
      v[4] = q0;
      // Walks outwards from the edge, p1 from p0 and q1 from q0, then on to p3 and q3. Values stay
      // unclamped until they are stored, which can only shrink the difference between neighbours.
      for (int k = 1; k < 4; k++) {
        v[3 - k] = v[4 - k] + RandRange(-b, b);
        v[4 + k] = v[3 + k] + RandRange(-b, b);
      }
      for (int i = 0; i < 8; i++) pLine[i] = static_cast<uint8_t>(v[i] < 0 ? 0 : (v[i] > 255 ? 255 : v[i]));
      break;
    }
    default:
      // One bit is drawn per sample, so each of the eight is 0 or 255 independently of the others.
      for (int i = 0; i < 8; i++) pLine[i] = (i < 4) == ((Rand() & 1) != 0) ? 255 : 0;
      break;
  }
}

// Builds a segment of iLines lines across a horizontal (bAcrossRows) or vertical edge in pBuf.
void MakeSegment(std::vector<uint8_t>& buf, bool bAcrossRows, int iLines, int32_t iAlpha, int32_t iBeta, int iSeed) {
  FillPattern(buf.data(), buf.size(), kFullRange);
  for (int l = 0; l < iLines; l++) {
    uint8_t uiLine[8];
    MakeLine(uiLine, static_cast<EShape>((iSeed + (Rand() % 3 == 0 ? l : 0)) % kShapeCount), iAlpha, iBeta);
    for (int i = 0; i < 8; i++) {
      const int iPos = bAcrossRows ? kOrg + (i - 4) * kStride + l : kOrg + l * kStride + (i - 4);
      buf[iPos] = uiLine[i];
    }
  }
}

// Thresholds from the decoder tables at a random index, sometimes the extremes.
void PickThresholds(int iIter, int32_t& iAlpha, int32_t& iBeta, int8_t* pTc, bool bChroma) {
  const int iIdxA = (iIter % 9 == 0) ? 75 : RandRange(12 + 15, 75);
  const int iIdxB = (iIter % 13 == 0) ? 75 : RandRange(12 + 15, 75);
  iAlpha = QuelCommon::g_kuiAlphaTable[iIdxA];
  iBeta = QuelCommon::g_kiBetaTable[iIdxB];
  if (iIter % 17 == 0) iAlpha = iBeta = 0;
  for (int k = 0; k < 4; k++) {
    const int iBs = (iIter % 5 == 0) ? 3 : RandRange(0, 3);
    const int iTc0 = QuelCommon::g_kiTc0Table[iIdxA][iBs];
    pTc[k] = static_cast<int8_t>(bChroma ? (iBs == 0 ? 0 : iTc0 + 1) : iTc0);
  }
}

typedef void (*PRunner)(const void* pfn, uint8_t* pA, uint8_t* pB, int32_t iAlpha, int32_t iBeta, const int8_t* pTc);

// The kernel pointer is stored without its type, so pfnRun must be the runner that casts it back
// to the matching signature; a wrong pairing would compile and call the kernel with the wrong
// arguments.
struct Entry {
  const void* kpfn;
  const char* kpName;
  bool bLuma, bAcrossRows, bTwoPlanes;
  PRunner pfnRun;
};

void RunLumaLt4(const void* p, uint8_t* a, uint8_t*, int32_t al, int32_t be, const int8_t* tc) {
  reinterpret_cast<PLumaDeblockingLT4Func>(const_cast<void*>(p))(a, kStride, al, be, tc);
}
void RunLumaEq4(const void* p, uint8_t* a, uint8_t*, int32_t al, int32_t be, const int8_t*) {
  reinterpret_cast<PLumaDeblockingEQ4Func>(const_cast<void*>(p))(a, kStride, al, be);
}
void RunChromaLt4(const void* p, uint8_t* a, uint8_t* b, int32_t al, int32_t be, const int8_t* tc) {
  reinterpret_cast<PChromaDeblockingLT4Func>(const_cast<void*>(p))(a, b, kStride, al, be, tc);
}
void RunChromaEq4(const void* p, uint8_t* a, uint8_t* b, int32_t al, int32_t be, const int8_t*) {
  reinterpret_cast<PChromaDeblockingEQ4Func>(const_cast<void*>(p))(a, b, kStride, al, be);
}
void RunChromaLt42(const void* p, uint8_t* a, uint8_t*, int32_t al, int32_t be, const int8_t* tc) {
  reinterpret_cast<PChromaDeblockingLT4Func2>(const_cast<void*>(p))(a, kStride, al, be, tc);
}
void RunChromaEq42(const void* p, uint8_t* a, uint8_t*, int32_t al, int32_t be, const int8_t*) {
  reinterpret_cast<PChromaDeblockingEQ4Func2>(const_cast<void*>(p))(a, kStride, al, be);
}

void CheckEntry(const Entry& e) {
  const void* kpRef = CheckFuncImpl(e.kpfn, "%s", e.kpName);
  if (!kpRef) return;
  const int iLines = e.bLuma ? 16 : 8;
  // Anything further from the edge counts as outside the rectangle, so a luma kernel that changes
  // p3 or q3 fails.
  const int iDepth = e.bLuma ? 3 : 1;  // samples written on each side
  std::vector<uint8_t> initA(kStride * kRows), initB(kStride * kRows);
  for (int iIter = 0; iIter < 2000 && !Failed(); iIter++) {
    int32_t iAlpha, iBeta;
    int8_t iTc[4];
    PickThresholds(iIter, iAlpha, iBeta, iTc, !e.bLuma);
    MakeSegment(initA, e.bAcrossRows, iLines, iAlpha, iBeta, iIter);
    MakeSegment(initB, e.bAcrossRows, iLines, iAlpha, iBeta, iIter + 1);
    std::vector<uint8_t> refA = initA, refB = initB, newA = initA, newB = initB;
    e.pfnRun(kpRef, refA.data() + kOrg, refB.data() + kOrg, iAlpha, iBeta, iTc);
    e.pfnRun(e.kpfn, newA.data() + kOrg, newB.data() + kOrg, iAlpha, iBeta, iTc);
    char szWhat[96];
    snprintf(szWhat, sizeof(szWhat), "alpha %d beta %d tc %d %d %d %d", iAlpha, iBeta, iTc[0], iTc[1], iTc[2], iTc[3]);
    // The rectangle straddles the edge: for luma it is 16 wide and 6 high from y = -3 across rows,
    // or 6 wide and 16 high from x = -3 across columns.
    const int x0 = e.bAcrossRows ? 0 : -iDepth, y0 = e.bAcrossRows ? -iDepth : 0;
    const int w = e.bAcrossRows ? iLines : 2 * iDepth, h = e.bAcrossRows ? 2 * iDepth : iLines;
    CheckRect(initA, refA, newA, kOrg, kStride, x0, y0, w, h, szWhat);
    if (e.bTwoPlanes) CheckRect(initB, refB, newB, kOrg, kStride, x0, y0, w, h, szWhat);
  }
  if (Benching()) {
    // Fresh, filterable segments every call (the copy is timed for both kernels alike).
    std::vector<uint8_t> a0(kStride * kRows), b0(kStride * kRows), a(kStride * kRows), b(kStride * kRows);
    MakeSegment(a0, e.bAcrossRows, iLines, 40, 8, 2);
    MakeSegment(b0, e.bAcrossRows, iLines, 40, 8, 2);
    const int8_t kTc[4] = {2, 2, 2, 2};
    auto Run = [&](const void* kpfn) {
      memcpy(a.data(), a0.data(), a.size());
      memcpy(b.data(), b0.data(), b.size());
      e.pfnRun(kpfn, a.data() + kOrg, b.data() + kOrg, 40, 8, kTc);
    };
    BenchResult(TimeCalls([&] { Run(kpRef); }, 20000), TimeCalls([&] { Run(e.kpfn); }, 20000));
  }
  Report("%s", "");
}

void CheckDeblock(uint32_t uiCpuFlag) {
  TagDeblockingFunc f;
  DeblockingInit(&f, uiCpuFlag);
  const Entry kEntries[] = {
      {reinterpret_cast<const void*>(f.pfnLumaDeblockingLT4Ver), "DeblockLumaLt4V", true, true, false, RunLumaLt4},
      {reinterpret_cast<const void*>(f.pfnLumaDeblockingEQ4Ver), "DeblockLumaEq4V", true, true, false, RunLumaEq4},
      {reinterpret_cast<const void*>(f.pfnLumaDeblockingLT4Hor), "DeblockLumaLt4H", true, false, false, RunLumaLt4},
      {reinterpret_cast<const void*>(f.pfnLumaDeblockingEQ4Hor), "DeblockLumaEq4H", true, false, false, RunLumaEq4},
      {reinterpret_cast<const void*>(f.pfnChromaDeblockingLT4Ver), "DeblockChromaLt4V", false, true, true,
       RunChromaLt4},
      {reinterpret_cast<const void*>(f.pfnChromaDeblockingEQ4Ver), "DeblockChromaEq4V", false, true, true,
       RunChromaEq4},
      {reinterpret_cast<const void*>(f.pfnChromaDeblockingLT4Hor), "DeblockChromaLt4H", false, false, true,
       RunChromaLt4},
      {reinterpret_cast<const void*>(f.pfnChromaDeblockingEQ4Hor), "DeblockChromaEq4H", false, false, true,
       RunChromaEq4},
      {reinterpret_cast<const void*>(f.pfnChromaDeblockingLT4Ver2), "DeblockChromaLt4V2", false, true, false,
       RunChromaLt42},
      {reinterpret_cast<const void*>(f.pfnChromaDeblockingEQ4Ver2), "DeblockChromaEq4V2", false, true, false,
       RunChromaEq42},
      {reinterpret_cast<const void*>(f.pfnChromaDeblockingLT4Hor2), "DeblockChromaLt4H2", false, false, false,
       RunChromaLt42},
      {reinterpret_cast<const void*>(f.pfnChromaDeblockingEQ4Hor2), "DeblockChromaEq4H2", false, false, false,
       RunChromaEq42},
  };
  for (const Entry& e : kEntries) CheckEntry(e);
}

}  // namespace

CHECKASM_FAMILY("deblock", CheckDeblock);
