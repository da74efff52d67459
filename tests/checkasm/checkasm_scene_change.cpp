// Zorvan. Licensed under the BSD 2-Clause licence.
// checkasm_scene_change.cpp: the moving-block count of scene-change detection against its reference
#include <vector>

#include "processing/SceneChangeDetection.h"
#include "tests/checkasm/checkasm.h"

using namespace QuelVP;
using namespace QuelCheckasm;

namespace {

// Rows of 1 to 60 blocks in pictures exactly 8 rows high (a read below or beyond the row leaves them), thresholds
// around the SADs the patterns give (small-range pictures have SADs near 0 to 500) and the detector's own.
void CheckCount(PMotionBlockCountFunc pfnNew) {
  PMotionBlockCountFunc pfnRef = CheckFunc(pfnNew, "MotionBlockCount8x8");
  if (!pfnRef) return;
  for (int iIter = 0; iIter < 1500 && !Failed(); iIter++) {
    const int32_t iBlocks = iIter < 60 ? 1 + iIter : RandRange(1, 60);
    const int32_t iCurStride = 8 * iBlocks + RandRange(0, 13), iRefStride = 8 * iBlocks + RandRange(0, 13);
    std::vector<uint8_t> cur(static_cast<size_t>(iCurStride) * 7 + 8 * iBlocks);
    std::vector<uint8_t> ref(static_cast<size_t>(iRefStride) * 7 + 8 * iBlocks);
    const EPattern e = static_cast<EPattern>(iIter % kPatternCount);
    FillPattern(cur.data(), cur.size(), e);
    FillPattern(ref.data(), ref.size(), iIter % 3 ? e : kSmallRange);
    const int32_t iThreshold = iIter % 4 == 0 ? kSceneChangeMotionSad : RandRange(0, 600);
    const int32_t r = pfnRef(cur.data(), iCurStride, ref.data(), iRefStride, iBlocks, iThreshold);
    const int32_t n = pfnNew(cur.data(), iCurStride, ref.data(), iRefStride, iBlocks, iThreshold);
    if (r != n) Fail("%d against %d (%d blocks, threshold %d)", n, r, iBlocks, iThreshold);
  }
  if (Benching()) {
    std::vector<uint8_t> cur(1280 * 8), ref(1280 * 8);
    FillPattern(cur.data(), cur.size(), kFullRange);
    FillPattern(ref.data(), ref.size(), kFullRange);
    BenchResult(TimeCalls([&] { pfnRef(cur.data(), 1280, ref.data(), 1280, 160, kSceneChangeMotionSad); }, 2000),
                TimeCalls([&] { pfnNew(cur.data(), 1280, ref.data(), 1280, 160, kSceneChangeMotionSad); }, 2000));
  }
  Report("%s", "");
}

void CheckSceneChange(uint32_t uiCpuFlag) { CheckCount(PickMotionBlockCountFunc(uiCpuFlag)); }

}  // namespace

CHECKASM_FAMILY("scene_change", CheckSceneChange);
