// Zorvan. Licensed under the BSD 2-Clause licence.
// checkasm_mc.cpp: interpolation, averaging, weighting, copy and border-expansion kernels against references
#include <stdio.h>
#include <string.h>

#include <vector>

#include "common/mc.h"
#include "tests/checkasm/checkasm.h"

using namespace QuelCommon;
using namespace QuelCheckasm;

namespace {

// Source window: a plane with a 32-sample margin around the block origin.
constexpr int kSrcStride = 96;
constexpr int kSrcRows = 96;
// The origin leaves 64 columns and rows from the block's first sample on, so even the 40-sample
// width of CheckHalf has 24 source samples to its right.
constexpr int kSrcOrg = 32 * kSrcStride + 32;
// Destination: the block sits 8 rows and 16 columns inside a sentinel-filled buffer.
constexpr int kDstStride = 80;
constexpr int kDstRows = 56;
constexpr int kDstOrg = 8 * kDstStride + 16;

// One test's buffers: init is the state before the call, and ref and out are the copies that the
// reference and the tested kernel write. CheckRect takes all three. ref and out are empty until
// the first Reset, so pointers into them must be taken after it.
struct Bufs {
  std::vector<uint8_t> src = std::vector<uint8_t>(kSrcStride * kSrcRows);
  std::vector<uint8_t> init = std::vector<uint8_t>(kDstStride * kDstRows, kSentinel);
  std::vector<uint8_t> ref, out;
  void NewSource(EPattern e) { FillPattern(src.data(), src.size(), e); }
  void Reset() {
    ref = init;
    out = init;
  }
};

// Cycles through the patterns as a running counter grows. i must not be negative, since the
// remainder would be negative too.
EPattern PickPattern(int i) { return static_cast<EPattern>(i % kPatternCount); }

// A source holding exactly the window a kernel may read (iLeft/iTop samples before the block,
// iRight/iBottom after it), so that a sanitizer build catches any read outside it.
struct TightSource {
  std::vector<uint8_t> buf;
  int32_t iStride;
  // Points into buf, so a copied TightSource would still refer to the original's buffer.
  const uint8_t* kpBlock;
  // For a 16x16 block with margins 2, 3, 2, 3 the stride is 21, the buffer holds 21 * 21 = 441
  // bytes and kpBlock lies 2 * 21 + 2 = 44 bytes in.
  TightSource(int32_t w, int32_t h, int32_t iLeft, int32_t iRight, int32_t iTop, int32_t iBottom)
      : buf(static_cast<size_t>((w + iLeft + iRight) * (h + iTop + iBottom))), iStride(w + iLeft + iRight) {
    FillPattern(buf.data(), buf.size(), kFullRange);
    kpBlock = buf.data() + iTop * iStride + iLeft;
  }
};

// Compares only the w block columns of each row. The callers' result arrays are uninitialised
// elsewhere, so comparing whole rows would report differences that mean nothing.
bool SameBlock(const uint8_t* a, const uint8_t* b, int32_t iStride, int32_t w, int32_t h) {
  for (int32_t y = 0; y < h; y++)
    if (memcmp(a + y * iStride, b + y * iStride, w) != 0) return false;
  return true;
}

void CheckHalf(PMcHalfFunc pfnNew, const char* kpName) {
  PMcHalfFunc pfnRef = CheckFunc(pfnNew, kpName);
  if (!pfnRef) return;
  Bufs b;
  static const int kW[] = {1, 3, 4, 5, 6, 8, 9, 10, 16, 17, 18, 20, 33, 40};
  static const int kH[] = {1, 4, 5, 8, 9, 16, 17, 24};
  int iIter = 0;
  for (int w : kW)
    for (int h : kH) {
      b.NewSource(PickPattern(iIter++));
      b.Reset();
      pfnRef(b.src.data() + kSrcOrg, kSrcStride, b.ref.data() + kDstOrg, kDstStride, w, h);
      pfnNew(b.src.data() + kSrcOrg, kSrcStride, b.out.data() + kDstOrg, kDstStride, w, h);
      char szWhat[32];
      snprintf(szWhat, sizeof(szWhat), "%dx%d", w, h);
      if (!CheckRect(b.init, b.ref, b.out, kDstOrg, kDstStride, 0, 0, w, h, szWhat)) break;
    }
  for (int w : kW) {
    TightSource t(w, 9, 2, 3, 2, 3);
    uint8_t uiRef[40 * 9], uiNew[40 * 9];
    pfnRef(t.kpBlock, t.iStride, uiRef, 40, w, 9);
    pfnNew(t.kpBlock, t.iStride, uiNew, 40, w, 9);
    if (!SameBlock(uiRef, uiNew, 40, w, 9)) Fail("tight window %dx9", w);
  }
  if (Benching()) {
    b.Reset();
    uint8_t* d = b.out.data() + kDstOrg;
    const uint8_t* s = b.src.data() + kSrcOrg;
    BenchResult(TimeCalls([&] { pfnRef(s, kSrcStride, d, kDstStride, 16, 16); }, 20000),
                TimeCalls([&] { pfnNew(s, kSrcStride, d, kDstStride, 16, 16); }, 20000));
  }
  Report("16x16 bench");
}

void CheckLuma(PMcLumaFunc pfnNew) {
  PMcLumaFunc pfnRef = CheckFunc(pfnNew, "McLuma");
  if (!pfnRef) return;
  Bufs b;
  static const int kSizes[] = {16, 8, 4};
  static const int kWidths[] = {16, 8, 4, 2, 12, 32};
  int iIter = 0;
  // iMv packs the quarter-sample fraction, x in the low two bits and y in the high two: 6 means x
  // 2, y 1. An odd iIter turns that x into -2, and -2 & 3 is 2 again.
  for (int iMv = 0; iMv < 16 && !Failed(); iMv++)
    for (int w : kWidths)
      for (int h : kSizes) {
        // Negative vectors too: only the fraction (& 3) matters.
        const int mx = (iMv & 3) - ((iIter & 1) ? 4 : 0), my = (iMv >> 2) - ((iIter & 2) ? 8 : 0);
        b.NewSource(PickPattern(iIter++));
        b.Reset();
        // iIter has already advanced here, so the stride follows the next counter value while the
        // pattern and vector used the old one. With stride 83 the same kSrcOrg of 3104 falls on
        // row 37, column 33, which still leaves ample margin.
        const int kiSrcStride = (iIter & 4) ? kSrcStride : kSrcStride - 13;
        pfnRef(b.src.data() + kSrcOrg, kiSrcStride, b.ref.data() + kDstOrg, kDstStride, mx, my, w, h);
        pfnNew(b.src.data() + kSrcOrg, kiSrcStride, b.out.data() + kDstOrg, kDstStride, mx, my, w, h);
        char szWhat[48];
        snprintf(szWhat, sizeof(szWhat), "mv (%d, %d) %dx%d", mx, my, w, h);
        if (!CheckRect(b.init, b.ref, b.out, kDstOrg, kDstStride, 0, 0, w, h, szWhat)) break;
      }
  // Vectors here are plain fractions from 0 to 3, because a whole-sample offset would move the
  // read window out of the tight buffer.
  for (int f = 0; f < 16; f++)
    for (int w : kSizes)
      for (int h : kSizes) {
        TightSource t(w, h, 2, 3, 2, 3);
        // Room for the largest entry of kSizes only; the 32-wide blocks of the first pass would
        // not fit.
        uint8_t uiRef[16 * 16], uiNew[16 * 16];
        pfnRef(t.kpBlock, t.iStride, uiRef, 16, f & 3, f >> 2, w, h);
        pfnNew(t.kpBlock, t.iStride, uiNew, 16, f & 3, f >> 2, w, h);
        if (!SameBlock(uiRef, uiNew, 16, w, h)) Fail("tight window fraction (%d, %d) %dx%d", f & 3, f >> 2, w, h);
      }
  if (Benching()) {
    const uint8_t* s = b.src.data() + kSrcOrg;
    uint8_t* d = b.out.data() + kDstOrg;
    double dRef = 0, dNew = 0;
    for (int f = 0; f < 16; f++)
      for (int iSize : {16, 8}) {
        dRef += TimeCalls([&] { pfnRef(s, kSrcStride, d, kDstStride, f & 3, f >> 2, iSize, iSize); }, 2000);
        dNew += TimeCalls([&] { pfnNew(s, kSrcStride, d, kDstStride, f & 3, f >> 2, iSize, iSize); }, 2000);
      }
    // Averages over 16 fractions times 2 block sizes, which makes 32 timings.
    BenchResult(dRef / 32, dNew / 32);
  }
  Report("16x16 and 8x8 over all fractions");
}

// Follows the same two passes as CheckLuma, with eighth-sample fractions and a source window that
// extends only to the right and below.
void CheckChroma(PMcChromaFunc pfnNew) {
  PMcChromaFunc pfnRef = CheckFunc(pfnNew, "McChroma");
  if (!pfnRef) return;
  Bufs b;
  static const int kSizes[] = {8, 4, 2};
  int iIter = 0;
  for (int iMv = 0; iMv < 64 && !Failed(); iMv++)
    for (int w : kSizes)
      for (int h : kSizes) {
        // Adding or subtracting multiples of 8 leaves the low three bits alone. mx lands in 8 to
        // 15 or -8 to -1, and my in 0 to 7 or -16 to -9, so whole-sample offsets of both signs are
        // covered.
        const int mx = (iMv & 7) + ((iIter & 1) ? -8 : 8), my = (iMv >> 3) - ((iIter & 2) ? 16 : 0);
        b.NewSource(PickPattern(iIter++));
        b.Reset();
        pfnRef(b.src.data() + kSrcOrg, kSrcStride, b.ref.data() + kDstOrg, kDstStride, mx, my, w, h);
        pfnNew(b.src.data() + kSrcOrg, kSrcStride, b.out.data() + kDstOrg, kDstStride, mx, my, w, h);
        char szWhat[48];
        snprintf(szWhat, sizeof(szWhat), "mv (%d, %d) %dx%d", mx, my, w, h);
        if (!CheckRect(b.init, b.ref, b.out, kDstOrg, kDstStride, 0, 0, w, h, szWhat)) break;
      }
  for (int f = 0; f < 64; f++)
    for (int w : kSizes)
      for (int h : kSizes) {
        // Bilinear interpolation needs one more column and one more row: an 8x8 block gets 9 * 9 =
        // 81 samples, and kpBlock is the start of the buffer.
        TightSource t(w, h, 0, 1, 0, 1);
        uint8_t uiRef[8 * 8], uiNew[8 * 8];
        pfnRef(t.kpBlock, t.iStride, uiRef, 8, f & 7, f >> 3, w, h);
        pfnNew(t.kpBlock, t.iStride, uiNew, 8, f & 7, f >> 3, w, h);
        if (!SameBlock(uiRef, uiNew, 8, w, h)) Fail("tight window fraction (%d, %d) %dx%d", f & 7, f >> 3, w, h);
      }
  if (Benching()) {
    const uint8_t* s = b.src.data() + kSrcOrg;
    uint8_t* d = b.out.data() + kDstOrg;
    // Both fractions are non-zero, so the timing covers interpolation along both axes.
    BenchResult(TimeCalls([&] { pfnRef(s, kSrcStride, d, kDstStride, 3, 5, 8, 8); }, 20000),
                TimeCalls([&] { pfnNew(s, kSrcStride, d, kDstStride, 3, 5, 8, 8); }, 20000));
  }
  Report("8x8 bench");
}

void CheckAvg(PPixelAvgFunc pfnNew) {
  PPixelAvgFunc pfnRef = CheckFunc(pfnNew, "PixelAvg");
  if (!pfnRef) return;
  // a supplies the first source and both destinations; c supplies only the second source, so its
  // ref and out are never filled.
  Bufs a, c;
  static const int kSizes[] = {16, 8, 4, 2};
  int iIter = 0;
  for (int w : kSizes)
    for (int h : kSizes)
      for (int iAlias = 0; iAlias < 2; iAlias++) {
        a.NewSource(PickPattern(iIter));
        // The growing offset varies which patterns meet: counter 0 pairs patterns 0 and 1, counter
        // 4 pairs 4 and 6, before the wrap in PickPattern.
        c.NewSource(PickPattern(iIter + 1 + (iIter >> 2)));
        iIter++;
        a.Reset();
        if (iAlias) {
          // The destination is also source A: seed the block with source data.
          for (int y = 0; y < h; y++) {
            // Both copies need the same seed, since each kernel reads its own destination as
            // input. init stays unseeded; only the block inside the checked rectangle differs from
            // it.
            memcpy(a.ref.data() + kDstOrg + y * kDstStride, a.src.data() + kSrcOrg + y * kSrcStride, w);
            memcpy(a.out.data() + kDstOrg + y * kDstStride, a.src.data() + kSrcOrg + y * kSrcStride, w);
          }
          pfnRef(a.ref.data() + kDstOrg, kDstStride, a.ref.data() + kDstOrg, kDstStride, c.src.data() + kSrcOrg,
                 kSrcStride, w, h);
          pfnNew(a.out.data() + kDstOrg, kDstStride, a.out.data() + kDstOrg, kDstStride, c.src.data() + kSrcOrg,
                 kSrcStride, w, h);
        } else {
          // The sources have strides 96 and 89 and the destination 80, so a kernel that mixes up
          // its strides gives a different result.
          pfnRef(a.ref.data() + kDstOrg, kDstStride, a.src.data() + kSrcOrg, kSrcStride, c.src.data() + kSrcOrg,
                 kSrcStride - 7, w, h);
          pfnNew(a.out.data() + kDstOrg, kDstStride, a.src.data() + kSrcOrg, kSrcStride, c.src.data() + kSrcOrg,
                 kSrcStride - 7, w, h);
        }
        char szWhat[32];
        snprintf(szWhat, sizeof(szWhat), "%dx%d%s", w, h, iAlias ? " in place" : "");
        // Leaves all three loops at the first mismatch and still ends the kernel's check with a
        // Report call.
        if (!CheckRect(a.init, a.ref, a.out, kDstOrg, kDstStride, 0, 0, w, h, szWhat)) return Report("%s", "");
      }
  if (Benching()) {
    uint8_t* d = a.out.data() + kDstOrg;
    BenchResult(TimeCalls([&] { pfnRef(d, kDstStride, a.src.data(), kSrcStride, c.src.data(), kSrcStride, 16, 16); },
                          20000),
                TimeCalls([&] { pfnNew(d, kDstStride, a.src.data(), kSrcStride, c.src.data(), kSrcStride, 16, 16); },
                          20000));
  }
  Report("16x16 bench");
}

void CheckWeight(const TagWeightPredFunc& f) {
  // Scoping the reference to the if means that a missing one skips only this kernel; the bi-weight
  // check below still runs.
  if (PWeightPredFunc pfnRef = CheckFunc(f.pfnWeightPred, "WeightPred")) {
    PWeightPredFunc pfnNew = f.pfnWeightPred;
    Bufs b;
    static const int kSizes[] = {16, 8, 4, 2};
    for (int iIter = 0; iIter < 400 && !Failed(); iIter++) {
      // Bits 0-1 of the counter choose the width and bits 2-3 the height, so 400 rounds visit each
      // of the 16 sizes 25 times. Counter 6 gives 4x8.
      const int w = kSizes[iIter & 3], h = kSizes[(iIter >> 2) & 3];
      const int d = RandRange(0, 7);
      // Every fifth round forces an extreme weight and every seventh an extreme offset, which
      // random draws would seldom hit together. Round 0 has both at -128; round 10 has weight 127.
      const int wt = (iIter % 5 == 0) ? ((iIter & 8) ? 127 : -128) : RandRange(-128, 127);
      const int o = (iIter % 7 == 0) ? ((iIter & 16) ? 127 : -128) : RandRange(-128, 127);
      // Weighting works in place, so the whole buffer gets sample data instead of the sentinel.
      // Bytes outside the block are then judged against this pattern.
      FillPattern(b.init.data(), b.init.size(), PickPattern(iIter));
      b.Reset();
      pfnRef(b.ref.data() + kDstOrg, kDstStride, w, h, d, wt, o);
      pfnNew(b.out.data() + kDstOrg, kDstStride, w, h, d, wt, o);
      char szWhat[64];
      snprintf(szWhat, sizeof(szWhat), "%dx%d logWD %d w %d o %d", w, h, d, wt, o);
      CheckRect(b.init, b.ref, b.out, kDstOrg, kDstStride, 0, 0, w, h, szWhat);
    }
    if (Benching()) {
      uint8_t* p = b.out.data() + kDstOrg;
      BenchResult(TimeCalls([&] { pfnRef(p, kDstStride, 16, 16, 5, 40, 3); }, 20000),
                  TimeCalls([&] { pfnNew(p, kDstStride, 16, 16, 5, 40, 3); }, 20000));
    }
    Report("16x16 bench");
  }
  if (PBiWeightPredFunc pfnRef = CheckFunc(f.pfnBiWeightPred, "BiWeightPred")) {
    PBiWeightPredFunc pfnNew = f.pfnBiWeightPred;
    Bufs b;
    static const int kSizes[] = {16, 8, 4, 2};
    for (int iIter = 0; iIter < 400 && !Failed(); iIter++) {
      const int w = kSizes[iIter & 3], h = kSizes[(iIter >> 2) & 3];
      const int d = RandRange(0, 7);
      int w0 = RandRange(-128, 128), w1 = RandRange(-128, 128);
      if (iIter % 3 == 0) {  // implicit weights: w0 + w1 = 64, logWD 5
        // The lower bound of -64 keeps the complement in range: w0 = -64 gives w1 = 128, and w0 =
        // 128 gives w1 = -64.
        w0 = RandRange(-64, 128);
        w1 = 64 - w0;
      }
      // Must follow the implicit case, which it overrides. Round 33 is divisible by both 3 and 11
      // and ends with 128 and 128; round 0 ends with -128 twice. These are the largest sums the
      // accumulator sees.
      if (iIter % 11 == 0) w0 = w1 = (iIter & 32) ? 128 : -128;
      const int o = RandRange(-128, 127);
      FillPattern(b.init.data(), b.init.size(), PickPattern(iIter));
      b.NewSource(PickPattern(iIter + 1));
      b.Reset();
      pfnRef(b.ref.data() + kDstOrg, kDstStride, b.src.data() + kSrcOrg, kSrcStride - 5, w, h, d, w0, w1, o);
      pfnNew(b.out.data() + kDstOrg, kDstStride, b.src.data() + kSrcOrg, kSrcStride - 5, w, h, d, w0, w1, o);
      char szWhat[80];
      snprintf(szWhat, sizeof(szWhat), "%dx%d logWD %d w %d %d o %d", w, h, d, w0, w1, o);
      CheckRect(b.init, b.ref, b.out, kDstOrg, kDstStride, 0, 0, w, h, szWhat);
    }
    if (Benching()) {
      uint8_t* p = b.out.data() + kDstOrg;
      const uint8_t* s = b.src.data();
      // Weights 40 and 24 add up to 64, which is 2 to the power logWD + 1, so the timed call has
      // unit gain.
      BenchResult(TimeCalls([&] { pfnRef(p, kDstStride, s, kSrcStride, 16, 16, 5, 40, 24, 0); }, 20000),
                  TimeCalls([&] { pfnNew(p, kDstStride, s, kSrcStride, 16, 16, 5, 40, 24, 0); }, 20000));
    }
    Report("16x16 bench");
  }
}

void CheckCopies(const TagCopyFunc& f) {
  // PCopyFunc takes no size, so each entry carries the block size that its kernel must write; only
  // CheckRect uses it.
  struct {
    PCopyFunc pfn;
    const char* kpName;
    int w, h;
  } const kEntries[] = {{f.pfnCopy4x4, "QuelCopy4x4", 4, 4},     {f.pfnCopy8x4, "QuelCopy8x4", 8, 4},
                        {f.pfnCopy4x8, "QuelCopy4x8", 4, 8},     {f.pfnCopy8x8, "QuelCopy8x8", 8, 8},
                        {f.pfnCopy8x16, "QuelCopy8x16", 8, 16},  {f.pfnCopy16x8, "QuelCopy16x8", 16, 8},
                        {f.pfnCopy16x16, "QuelCopy16x16", 16, 16}};
  for (const auto& e : kEntries) {
    PCopyFunc pfnRef = CheckFunc(e.pfn, e.kpName);
    if (!pfnRef) continue;
    Bufs b;
    // Each round moves the source start by one byte and shortens the stride by one, so that rows
    // begin at varying alignments. Round 3 starts at kSrcOrg + 3 with stride 93.
    for (int i = 0; i < 8 && !Failed(); i++) {
      b.NewSource(PickPattern(i));
      b.Reset();
      pfnRef(b.ref.data() + kDstOrg, kDstStride, b.src.data() + kSrcOrg + i, kSrcStride - i);
      e.pfn(b.out.data() + kDstOrg, kDstStride, b.src.data() + kSrcOrg + i, kSrcStride - i);
      CheckRect(b.init, b.ref, b.out, kDstOrg, kDstStride, 0, 0, e.w, e.h, "copy");
    }
    if (Benching()) {
      uint8_t* d = b.out.data() + kDstOrg;
      const uint8_t* s = b.src.data() + kSrcOrg;
      BenchResult(TimeCalls([&] { pfnRef(d, kDstStride, s, kSrcStride); }, 50000),
                  TimeCalls([&] { e.pfn(d, kDstStride, s, kSrcStride); }, 50000));
    }
    Report("%s", "");
  }
}

// The expansion writes the whole border: the picture plus its border is the checked rectangle.
void CheckExpandOne(PExpandPictureFunc pfnNew, const char* kpName, int iBorder, bool bAligned) {
  PExpandPictureFunc pfnRef = CheckFunc(pfnNew, kpName);
  if (!pfnRef) return;
  static const int kW[] = {8, 16, 24, 40, 48, 64, 88};
  static const int kH[] = {8, 16, 24, 40};
  int iIter = 0;
  for (int w : kW) {
    // The aligned variant gets only widths that are multiples of 16, here 16, 48 and 64.
    if (bAligned && (w & 15)) continue;
    for (int h : kH) {
      // Leaves 8 sentinel columns on each side of the bordered picture, and 16 more on the right
      // in odd rounds. With a border of 16 and w = 8 the stride is 56 or 72.
      const int iStride = w + 2 * iBorder + 16 + (iIter & 1) * 16;
      const int iRows = h + 2 * iBorder + 4;
      std::vector<uint8_t> init(iStride * iRows, kSentinel);
      // Two sentinel rows stay above the border and two below it, so a write past the expanded
      // area shows up.
      const ptrdiff_t iOrg = (iBorder + 2) * iStride + iBorder + 8;
      // Filled row by row, so that the border columns between picture rows keep the sentinel until
      // the kernel writes them.
      for (int y = 0; y < h; y++) FillPattern(init.data() + iOrg + y * iStride, w, PickPattern(iIter));
      iIter++;
      std::vector<uint8_t> ref = init, out = init;
      pfnRef(ref.data() + iOrg, iStride, w, h);
      pfnNew(out.data() + iOrg, iStride, w, h);
      char szWhat[32];
      snprintf(szWhat, sizeof(szWhat), "%dx%d", w, h);
      if (!CheckRect(init, ref, out, iOrg, iStride, -iBorder, -iBorder, w + 2 * iBorder, h + 2 * iBorder, szWhat))
        return Report("%s", "");
    }
  }
  if (Benching()) {
    const int w = 352, h = 288, iStride = w + 2 * iBorder;
    std::vector<uint8_t> buf(iStride * (h + 2 * iBorder), 1);
    uint8_t* p = buf.data() + iBorder * iStride + iBorder;
    BenchResult(TimeCalls([&] { pfnRef(p, iStride, w, h); }, 200), TimeCalls([&] { pfnNew(p, iStride, w, h); }, 200));
  }
  Report("352x288 bench");
}

void CheckMc(uint32_t uiCpuFlag) {
  TagMcFunc sMc;
  // Each table must be filled for uiCpuFlag before its pointers are handed to the checks; the
  // structs start uninitialised.
  InitMcFunc(&sMc, uiCpuFlag);
  CheckHalf(sMc.pfnMcHorVer20, "McHorVer20");
  CheckHalf(sMc.pfnMcHorVer02, "McHorVer02");
  CheckHalf(sMc.pfnMcHorVer22, "McHorVer22");
  CheckChroma(sMc.pfnMcChroma);
  CheckLuma(sMc.pfnMcLuma);
  CheckAvg(sMc.pfnPixelAvg);

  TagWeightPredFunc sWeight;
  InitWeightPredFunc(&sWeight, uiCpuFlag);
  CheckWeight(sWeight);

  TagCopyFunc sCopy;
  InitCopyFunc(&sCopy, uiCpuFlag);
  CheckCopies(sCopy);

  TagExpandPicFunc sExpand;
  InitExpandPictureFunc(&sExpand, uiCpuFlag);
  CheckExpandOne(sExpand.pfnExpandLumaPicture, "ExpandPictureLuma", kiLumaBorder, false);
  CheckExpandOne(sExpand.pfnExpandChromaPicture[0], "ExpandPictureChroma", kiChromaBorder, false);
  CheckExpandOne(sExpand.pfnExpandChromaPicture[1], "ExpandPictureChromaAligned", kiChromaBorder, true);
}

}  // namespace

CHECKASM_FAMILY("mc", CheckMc);
