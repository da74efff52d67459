// Zorvan. Licensed under the BSD 2-Clause licence.
// checkasm_idct.cpp: inverse transforms with residual addition
#include <string.h>

#include <vector>

#include "common/idct.h"
#include "tests/checkasm/checkasm.h"

using namespace QuelCommon;
using namespace QuelCheckasm;

namespace {

// Compares the inverse transforms that add a residual to a picture, and the helpers that normalise
// counts and clear blocks, with their references. CheckIdctFamily fills two function tables and
// hands their entries to the three checkers. Each checker first calls CheckFunc, which also
// reseeds the generator, then gives both kernels equal data and closes with Report. MakeCoefs
// supplies the transform input, cycling through its coefficient classes by iteration number.
constexpr int kStride = 40;
constexpr int kRows = 28;
constexpr int kOrg = 8 * kStride + 8;

enum ECoef { kSparse, kDcOnly, kDcOnlyFull, kRealistic, kFullInt16, kExtreme, kCoefCount };

void MakeCoefs(int16_t* pCoef, int iCount, ECoef e) {
  memset(pCoef, 0, iCount * sizeof(int16_t));
  switch (e) {
    case kSparse:
      for (int k = RandRange(1, 4); k > 0; k--) pCoef[RandRange(0, iCount - 1)] = static_cast<int16_t>(RandRange(-2048, 2048));
      break;
    case kDcOnly:
      pCoef[0] = static_cast<int16_t>(RandRange(-4096, 4096));
      break;
    case kDcOnlyFull:  // (DC + 32) wraps near the ends of the 16-bit range
      // The upper draw covers 32703..32767, which straddles the limit: 32735 + 32 still fits in 16
      // bits and 32736 + 32 does not.
      pCoef[0] = static_cast<int16_t>((Rand() & 1) ? 32767 - RandRange(0, 64) : -32768 + RandRange(0, 64));
      break;
    case kRealistic:
      // The shift grows by one every four coefficients, so amplitudes fall along the block: up to
      // 1024 for the first four and 128 for the last four of a 4x4 block. At the end of an 8x8
      // block only 0 or -1 is left.
      for (int i = 0; i < iCount; i++) pCoef[i] = static_cast<int16_t>(RandRange(-1024, 1024) >> (i / 4));
      break;
    case kFullInt16:
      for (int i = 0; i < iCount; i++) pCoef[i] = static_cast<int16_t>(Rand());
      break;
    default:
      for (int i = 0; i < iCount; i++) pCoef[i] = (Rand() & 1) ? 32767 : -32768;
      break;
  }
}

void CheckIdct(PIdctResAddPredFunc pfnNew, const char* kpName, int iSize) {
  PIdctResAddPredFunc pfnRef = CheckFunc(pfnNew, kpName);
  if (!pfnRef) return;
  std::vector<uint8_t> init(kStride * kRows);
  int16_t iCoef[64], iCopy[64];
  for (int iIter = 0; iIter < 2000 && !Failed(); iIter++) {
    FillPattern(init.data(), init.size(), static_cast<EPattern>(iIter % kPatternCount));
    MakeCoefs(iCoef, iSize * iSize, static_cast<ECoef>(iIter % kCoefCount));
    // Each kernel works on its own array, so one that writes to its input cannot disturb the
    // other's run and the difference shows in the memcmp below.
    memcpy(iCopy, iCoef, sizeof(iCoef));
    std::vector<uint8_t> ref = init, out = init;
    pfnRef(ref.data() + kOrg, kStride, iCoef);
    pfnNew(out.data() + kOrg, kStride, iCopy);
    CheckRect(init, ref, out, kOrg, kStride, 0, 0, iSize, iSize, kpName);
    if (memcmp(iCoef, iCopy, sizeof(iCoef)) != 0) Fail("coefficients were changed");
  }
  if (Benching()) {
    std::vector<uint8_t> b = init;
    MakeCoefs(iCoef, iSize * iSize, kRealistic);
    BenchResult(TimeCalls([&] { pfnRef(b.data() + kOrg, kStride, iCoef); }, 20000),
                TimeCalls([&] { pfnNew(b.data() + kOrg, kStride, iCoef); }, 20000));
  }
  Report("%s", "");
}

void CheckIdctFour(PIdctFourResAddPredFunc pfnNew) {
  PIdctFourResAddPredFunc pfnRef = CheckFunc(pfnNew, "IdctFourResAddPred");
  if (!pfnRef) return;
  std::vector<uint8_t> init(kStride * kRows);
  int16_t iCoef[64];
  int8_t iNzc[8];
  for (int iIter = 0; iIter < 2000 && !Failed(); iIter++) {
    FillPattern(init.data(), init.size(), static_cast<EPattern>(iIter % kPatternCount));
    for (int b = 0; b < 4; b++) {
      MakeCoefs(iCoef + 16 * b, 16, static_cast<ECoef>((iIter + b) % kCoefCount));
      // Clearing some DCs leaves blocks with AC coefficients only, for which the count alone has
      // to decide whether they are transformed.
      if (Rand() % 3 == 0) iCoef[16 * b] = 0;
    }
    for (int k = 0; k < 8; k++) iNzc[k] = static_cast<int8_t>(Rand() % 3 == 0 ? RandRange(1, 16) : 0);
    // Bits 0 to 3 of iIter choose the blocks and bit 4 chooses the reason, so 64 iterations cover
    // the 32 cases twice. Iteration 21 (binary 10101) switches on blocks 0 and 2 by DC: all four
    // counts are 0, their DCs are non-zero, and blocks 1 and 3 hold AC only.
    if (iIter < 64) {
      // Every pattern of blocks to transform, each chosen by its count or by its DC alone; a
      // block left out keeps non-zero AC coefficients, which must not reach the picture.
      static const int kiNzcIdx[4] = {0, 1, 4, 5};
      for (int b = 0; b < 4; b++) {
        const bool bOn = (iIter >> b) & 1;
        const bool bByDc = (iIter >> 4) & 1;
        iNzc[kiNzcIdx[b]] = static_cast<int8_t>(bOn && !bByDc ? RandRange(1, 16) : 0);
        // A block chosen by its count also loses its DC, so a kernel that looks only at the DC
        // would skip it and fail.
        if (!bOn || !bByDc) iCoef[16 * b] = 0;
        if (bOn && bByDc && iCoef[16 * b] == 0) iCoef[16 * b] = static_cast<int16_t>(RandRange(1, 2048));
        // The position is 1..15, so the DC cleared above stays zero.
        if (!bOn) iCoef[16 * b + 1 + Rand() % 15] = static_cast<int16_t>(RandRange(1, 2048));
      }
    }
    std::vector<uint8_t> ref = init, out = init;
    pfnRef(ref.data() + kOrg, kStride, iCoef, iNzc);
    pfnNew(out.data() + kOrg, kStride, iCoef, iNzc);
    CheckRect(init, ref, out, kOrg, kStride, 0, 0, 8, 8, "four 4x4");
  }
  if (Benching()) {
    std::vector<uint8_t> b = init;
    for (int k = 0; k < 4; k++) MakeCoefs(iCoef + 16 * k, 16, kRealistic);
    const int8_t kiAll[8] = {1, 1, 0, 0, 1, 1, 0, 0};
    BenchResult(TimeCalls([&] { pfnRef(b.data() + kOrg, kStride, iCoef, kiAll); }, 20000),
                TimeCalls([&] { pfnNew(b.data() + kOrg, kStride, iCoef, kiAll); }, 20000));
  }
  Report("%s", "");
}

void CheckIdctFamily(uint32_t uiCpuFlag) {
  PIdctResAddPredFunc pfnIdct4x4, pfnIdct8x8;
  PIdctFourResAddPredFunc pfnIdctFour;
  InitIdctFunc(&pfnIdct4x4, &pfnIdctFour, &pfnIdct8x8, uiCpuFlag);
  CheckIdct(pfnIdct4x4, "IdctResAddPred", 4);
  CheckIdct(pfnIdct8x8, "IdctResAddPred8x8", 8);
  CheckIdctFour(pfnIdctFour);
}

}  // namespace

CHECKASM_FAMILY("idct", CheckIdctFamily);
