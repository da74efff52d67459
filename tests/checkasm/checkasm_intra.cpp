// Zorvan. Licensed under the BSD 2-Clause licence.
// checkasm_intra.cpp: the decoder's intra predictors against their references
#include <stdio.h>

#include <vector>

#include "common/intra_pred.h"
#include "tests/checkasm/checkasm.h"

using namespace QuelDec;
using namespace QuelCheckasm;

namespace {

// Runs every selected intra predictor and its reference on equal copies of a patterned plane and
// requires the same block with untouched surroundings. The neighbours a predictor reads are simply
// the plane bytes around kOrg, so FillPattern varies them along with the old block contents.
// CheckIntra pairs table entries with names by index; CheckPred serves the 4x4, 16x16 and chroma
// predictors, and CheckPred8x8 those that take two extra flags.
constexpr int kStride = 64;
constexpr int kRows = 48;
// Byte 1040, with 16 rows above and 16 columns to the left, so the row above and the left column
// lie inside the plane even for a 16x16 block.
constexpr int kOrg = 16 * kStride + 16;

const char* const k16Names[7] = {"I16x16LumaPredV",      "I16x16LumaPredH",     "I16x16LumaPredDc",
                                 "I16x16LumaPredPlane",  "I16x16LumaPredDcLeft", "I16x16LumaPredDcTop",
                                 "I16x16LumaPredDcNA"};
// The order must match the predictor table, since index i pairs name and pointer. The 8x8 names
// are derived from this list too, so a change here affects both sets.
const char* const k4Names[14] = {"I4x4LumaPredV",   "I4x4LumaPredH",      "I4x4LumaPredDc",     "I4x4LumaPredDDL",
                                 "I4x4LumaPredDDR", "I4x4LumaPredVR",     "I4x4LumaPredHD",     "I4x4LumaPredVL",
                                 "I4x4LumaPredHU",  "I4x4LumaPredDcLeft", "I4x4LumaPredDcTop",  "I4x4LumaPredDcNA",
                                 "I4x4LumaPredDDLTop", "I4x4LumaPredVLTop"};
// Unlike the luma lists, this one starts with DC and has V third, following the chroma table's own
// indices.
const char* const kCNames[7] = {"IChromaPredDc",     "IChromaPredH",     "IChromaPredV",    "IChromaPredPlane",
                                "IChromaPredDcLeft", "IChromaPredDcTop", "IChromaPredDcNA"};

// The block is the rectangle written; everything around it (the neighbours) must stay.
void CheckPred(PGetIntraPredFunc pfnNew, const char* kpName, int iSize) {
  PGetIntraPredFunc pfnRef = CheckFunc(pfnNew, kpName);
  if (!pfnRef) return;
  std::vector<uint8_t> init(kStride * kRows);
  for (int iIter = 0; iIter < 200 && !Failed(); iIter++) {
    FillPattern(init.data(), init.size(), static_cast<EPattern>(iIter % kPatternCount));
    std::vector<uint8_t> ref = init, out = init;
    pfnRef(ref.data() + kOrg, kStride);
    pfnNew(out.data() + kOrg, kStride);
    CheckRect(init, ref, out, kOrg, kStride, 0, 0, iSize, iSize, kpName);
  }
  if (Benching()) {
    std::vector<uint8_t> b = init;
    BenchResult(TimeCalls([&] { pfnRef(b.data() + kOrg, kStride); }, 20000),
                TimeCalls([&] { pfnNew(b.data() + kOrg, kStride); }, 20000));
  }
  Report("%s", "");
}

void CheckPred8x8(PGetIntraPred8x8Func pfnNew, const char* kpName) {
  PGetIntraPred8x8Func pfnRef = CheckFunc(pfnNew, kpName);
  if (!pfnRef) return;
  std::vector<uint8_t> init(kStride * kRows);
  for (int iIter = 0; iIter < 200 && !Failed(); iIter++) {
    FillPattern(init.data(), init.size(), static_cast<EPattern>(iIter % kPatternCount));
    // The two low bits of the iteration number step through all four flag combinations, starting
    // with both false.
    const bool bTL = iIter & 1, bTR = (iIter >> 1) & 1;
    std::vector<uint8_t> ref = init, out = init;
    pfnRef(ref.data() + kOrg, kStride, bTL, bTR);
    pfnNew(out.data() + kOrg, kStride, bTL, bTR);
    CheckRect(init, ref, out, kOrg, kStride, 0, 0, 8, 8, kpName);
  }
  if (Benching()) {
    std::vector<uint8_t> b = init;
    BenchResult(TimeCalls([&] { pfnRef(b.data() + kOrg, kStride, true, true); }, 20000),
                TimeCalls([&] { pfnNew(b.data() + kOrg, kStride, true, true); }, 20000));
  }
  Report("%s", "");
}

void CheckIntra(uint32_t uiCpuFlag) {
  TagIntraPredFunc f;
  InitPredFunc(&f, uiCpuFlag);
  for (int i = 0; i < 7; i++) CheckPred(f.pfnGetI16x16LumaPred[i], k16Names[i], 16);
  for (int i = 0; i < 14; i++) CheckPred(f.pfnGetI4x4LumaPred[i], k4Names[i], 4);
  for (int i = 0; i < 14; i++) {
    char szName[40];
    // Skipping four characters drops the "I4x4" prefix, so "I4x4LumaPredV" becomes
    // "I8x8LumaPredV".
    snprintf(szName, sizeof(szName), "I8x8%s", k4Names[i] + 4);
    CheckPred8x8(f.pfnGetI8x8LumaPred[i], szName);
  }
  for (int i = 0; i < 7; i++) CheckPred(f.pfnGetIChromaPred[i], kCNames[i], 8);
}

}  // namespace

CHECKASM_FAMILY("intra", CheckIntra);
