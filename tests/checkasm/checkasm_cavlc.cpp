// Zorvan. Licensed under the BSD 2-Clause licence.
// checkasm_cavlc.cpp: the encoder's CAVLC level/run analysis against its reference
#include <string.h>

#include <vector>

#include "encoder/cavlc_block_writer.h"
#include "tests/checkasm/checkasm.h"

using namespace QuelEnc;
using namespace QuelCheckasm;

namespace {

// Levels of blocks with DC (16), AC blocks (15) and chroma DC (4), each read from the end of an exact-size array
// so that a read beyond iEndIdx leaves it; densities from empty to full, small and full-range values.
void CheckParamCal(PCavlcParamCalFunc pfnNew) {
  PCavlcParamCalFunc pfnRef = CheckFunc(pfnNew, "CavlcParamCal");
  if (!pfnRef) return;
  static const int kEnd[] = {15, 14, 3, 7, 8, 0};
  for (int iIter = 0; iIter < 6000 && !Failed(); iIter++) {
    const int iEndIdx = kEnd[iIter % 6];
    std::vector<int16_t> v(iEndIdx + 1);
    const uint32_t uiDensity = 1 + (iIter / 6) % 9;
    for (auto& x : v)
      x = static_cast<int16_t>(Rand() % uiDensity ? 0 : (iIter & 64 ? static_cast<int16_t>(Rand()) : RandRange(-3, 3)));
    if (iIter % 29 == 0) std::fill(v.begin(), v.end(), static_cast<int16_t>(iIter & 1 ? 0 : -1));
    uint8_t rr[16 + 4], rn[16 + 4];
    int16_t lr[16 + 4], ln[16 + 4];
    memset(rr, kSentinel, sizeof(rr));
    memset(rn, kSentinel, sizeof(rn));
    memset(lr, kSentinel, sizeof(lr));
    memset(ln, kSentinel, sizeof(ln));
    int32_t tr = -1, tn = -2;
    std::vector<int16_t> w = v;
    const int32_t zr = pfnRef(v.data(), rr, lr, &tr, iEndIdx);
    const int32_t zn = pfnNew(w.data(), rn, ln, &tn, iEndIdx);
    if (zr != zn || tr != tn || memcmp(rr, rn, sizeof(rr)) != 0 || memcmp(lr, ln, sizeof(lr)) != 0 || v != w)
      Fail("end %d: total_zeros %d count %d against %d %d", iEndIdx, zn, tn, zr, tr);
  }
  Report("%s", "");
}

void CheckCavlc(uint32_t uiCpuFlag) {
  CheckParamCal(QuelGetCavlcParamCalFunc(uiCpuFlag));
}

}  // namespace

CHECKASM_FAMILY("cavlc", CheckCavlc);
