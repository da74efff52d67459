// Zorvan. Licensed under the BSD 2-Clause licence.
// checkasm_intra_packed.cpp: the encoder's packed intra predictors against their references
#include <vector>

#include "common/intra_pred.h"
#include "tests/checkasm/checkasm.h"

using namespace QuelEnc;
using namespace QuelCheckasm;

namespace {

constexpr int kStride = 64;
constexpr int kRows = 48;
constexpr int kOrg = 16 * kStride + 16;

const char* const k16Names[7] = {"EncI16x16LumaPredV",     "EncI16x16LumaPredH",      "EncI16x16LumaPredDc",
                                 "EncI16x16LumaPredPlane", "EncI16x16LumaPredDcLeft", "EncI16x16LumaPredDcTop",
                                 "EncI16x16LumaPredDcNA"};
const char* const k4Names[14] = {
    "EncI4x4LumaPredV",      "EncI4x4LumaPredH",     "EncI4x4LumaPredDc",     "EncI4x4LumaPredDDL",
    "EncI4x4LumaPredDDR",    "EncI4x4LumaPredVR",    "EncI4x4LumaPredHD",     "EncI4x4LumaPredVL",
    "EncI4x4LumaPredHU",     "EncI4x4LumaPredDcLeft", "EncI4x4LumaPredDcTop", "EncI4x4LumaPredDcNA",
    "EncI4x4LumaPredDDLTop", "EncI4x4LumaPredVLTop"};
const char* const kCNames[7] = {"EncIChromaPredDc",     "EncIChromaPredH",      "EncIChromaPredV",
                                "EncIChromaPredPlane",  "EncIChromaPredDcLeft", "EncIChromaPredDcTop",
                                "EncIChromaPredDcNA"};

// The packed block (pitch N) sits between two sentinel rows on each side; the picture is only read.
void CheckPacked(PGetIntraPredPackedFunc pfnNew, const char* kpName, int iSize) {
  PGetIntraPredPackedFunc pfnRef = CheckFunc(pfnNew, kpName);
  if (!pfnRef) return;
  const int kiDstOrg = 2 * iSize;
  std::vector<uint8_t> pic(kStride * kRows), dstInit(iSize * (iSize + 4), kSentinel);
  for (int iIter = 0; iIter < 200 && !Failed(); iIter++) {
    FillPattern(pic.data(), pic.size(), static_cast<EPattern>(iIter % kPatternCount));
    const std::vector<uint8_t> kPicBefore = pic;
    std::vector<uint8_t> ref = dstInit, out = dstInit;
    pfnRef(ref.data() + kiDstOrg, pic.data() + kOrg, kStride);
    pfnNew(out.data() + kiDstOrg, pic.data() + kOrg, kStride);
    if (pic != kPicBefore) Fail("%s wrote to the picture", kpName);
    CheckRect(dstInit, ref, out, kiDstOrg, iSize, 0, 0, iSize, iSize, kpName);
  }
  if (Benching()) {
    std::vector<uint8_t> b = dstInit;
    BenchResult(TimeCalls([&] { pfnRef(b.data() + kiDstOrg, pic.data() + kOrg, kStride); }, 20000),
                TimeCalls([&] { pfnNew(b.data() + kiDstOrg, pic.data() + kOrg, kStride); }, 20000));
  }
  Report("%s", "");
}

void CheckIntraPacked(uint32_t uiCpuFlag) {
  TagIntraPredPackedFunc f;
  QuelInitIntraPredFuncs(&f, uiCpuFlag);
  for (int i = 0; i < 7; i++) CheckPacked(f.pfnGetLumaI16x16Pred[i], k16Names[i], 16);
  for (int i = 0; i < 14; i++) CheckPacked(f.pfnGetLumaI4x4Pred[i], k4Names[i], 4);
  for (int i = 0; i < 7; i++) CheckPacked(f.pfnGetChromaPred[i], kCNames[i], 8);
}

}  // namespace

CHECKASM_FAMILY("intra_packed", CheckIntraPacked);
