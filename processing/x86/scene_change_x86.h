// Zorvan. Licensed under the BSD 2-Clause licence.
// scene_change_x86.h: prototypes of the vectorised moving-block count of scene-change detection
#ifndef ZORVAN_PROCESSING_X86_SCENE_CHANGE_X86_H
#define ZORVAN_PROCESSING_X86_SCENE_CHANGE_X86_H

#include <stdint.h>

namespace QuelVP {

/// Same contract and results as MotionBlockCount8x8_c of processing/SceneChangeDetection.h.
int32_t MotionBlockCount8x8_sse2(const uint8_t* pCur, int32_t iCurStride, const uint8_t* pRef, int32_t iRefStride,
                                 int32_t iBlocks, int32_t iThreshold);
int32_t MotionBlockCount8x8_avx2(const uint8_t* pCur, int32_t iCurStride, const uint8_t* pRef, int32_t iRefStride,
                                 int32_t iBlocks, int32_t iThreshold);

}  // namespace QuelVP

#endif
