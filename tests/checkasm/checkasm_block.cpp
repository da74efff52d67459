// Zorvan. Licensed under the BSD 2-Clause licence.
// checkasm_block.cpp: the decoder's residual block functions (count flags, coefficient block clearing)
#include <string.h>

#include <vector>

#include "decoder/block_func.h"
#include "tests/checkasm/checkasm.h"

using namespace QuelDec;
using namespace QuelCheckasm;

namespace {

void CheckBlock(const TagBlockFunc& f) {
  if (PNonZeroCountFunc pfnRef = CheckFunc(f.pfnNonZeroCount, "QuelNonZeroCount")) {
    for (int iIter = 0; iIter < 200 && !Failed(); iIter++) {
      int8_t a[32], b[32];
      for (int i = 0; i < 32; i++) a[i] = static_cast<int8_t>(Rand() % 3 ? 0 : Rand());
      memcpy(b, a, sizeof(a));
      pfnRef(a);
      f.pfnNonZeroCount(b);
      if (memcmp(a, b, sizeof(a)) != 0) Fail("counts differ");
    }
    Report("%s", "");
  }
  struct {
    PBlockZeroFunc pfn;
    const char* kpName;
    int iSize;
  } const kZero[] = {{f.pfnBlockZero16x16, "QuelBlockZero16x16", 16}, {f.pfnBlockZero8x8, "QuelBlockZero8x8", 8}};
  for (const auto& z : kZero) {
    PBlockZeroFunc pfnRef = CheckFunc(z.pfn, z.kpName);
    if (!pfnRef) continue;
    for (int iStride : {z.iSize, 24, 33}) {
      std::vector<int16_t> a(40 * 40), b;
      for (int16_t& v : a) v = static_cast<int16_t>(Rand());
      b = a;
      pfnRef(a.data() + 41, iStride);
      z.pfn(b.data() + 41, iStride);
      if (a != b) Fail("stride %d", iStride);
    }
    Report("%s", "");
  }
}

void CheckBlockFamily(uint32_t uiCpuFlag) {
  TagBlockFunc b;
  InitBlockFunc(&b, uiCpuFlag);
  CheckBlock(b);
}

}  // namespace

CHECKASM_FAMILY("block", CheckBlockFamily);
