// Zorvan. Licensed under the BSD 2-Clause licence.
// preprocess_vaa.h: the record of pre-processing results (per-block statistics, background map, adaptive
// quantisation, complexity, scene change) that mode decision, rate control and the frame driver read
#ifndef ZORVAN_ENCODER_PREPROCESS_VAA_H
#define ZORVAN_ENCODER_PREPROCESS_VAA_H

#include <stdint.h>

#include "encoder/picture.h"
#include "zorvan/zorvan_vp.h"

namespace QuelEnc {

struct TagQuelEncCtx;

/// Largest number of reference candidates the screen-content reference selection ranks.
const int32_t kiMaxScreenRefCandidates = 16;

/// A candidate reference of screen content: its source picture, its position in the source list and the
/// 8x8 static-index map computed against it.
struct SRefInfoParam {
  TagPicture* pPicture;
  int32_t iSrcPos;
  uint8_t* pStaticIdc;
};

/// Pre-processing results of the picture being coded. The arrays are allocated once for the largest layer
/// (QuelAllocVaaBuffers) and hold, after AnalyzeSpatialPic, the values of the layer being coded.
struct TagVAAFrameInfo {
  SVAACalcResult sVaaCalcInfo;                      ///< per-macroblock SADs, sums and differences (method 6)
  SAdaptiveQuantizationParam sAdaptiveQuantParam;   ///< QP offset per macroblock and their average (method 8)
  SComplexityAnalysisParam sComplexityParam;        ///< camera complexity for rate control (method 9)
  SComplexityAnalysisScreenParam sScreenComplexityParam;  ///< screen complexity for rate control (method 10)
  // Geometry and planes of the last background detection.
  int32_t iPicWidth;
  int32_t iPicHeight;
  int32_t iPicStride;
  int32_t iPicStrideUV;
  uint8_t* pCurY;
  uint8_t* pCurU;
  uint8_t* pCurV;
  uint8_t* pRefY;
  uint8_t* pRefU;
  uint8_t* pRefV;
  uint8_t* pVaaBackgroundMbFlag;  ///< one byte per macroblock: 1 background (method 7)
  int32_t* pGomForegroundBlockNum;  ///< per GOM, macroblocks counted by the complexity analysis
  uint8_t uiLtrRefIdx;            ///< long-term indices of the reference strategy
  uint8_t uiLtrMarkIdx;
  int32_t eSceneChangeIdc;        ///< ESceneChangeIdc of the last detection
  bool bSceneChangeFlag;          ///< a large scene change was detected for this input
  bool bIdrPeriodFlag;            ///< the IDR period has come
  SScrollDetectionParam sScrollResult;             ///< screen content: the scroll of the current picture
  SRefInfoParam sRefCandidate[kiMaxScreenRefCandidates];      ///< screen content: best reference (entry 0)
  SRefInfoParam sSceneLtrCandidate[kiMaxScreenRefCandidates];  ///< best scene long-term reference (entry 0)
  bool bRefSelected;              ///< the screen reference selection ran
  int32_t iBestRefFrameNum;       ///< frame_num of the best candidate's picture
  uint8_t* pBestStaticIdc;        ///< its static-index map, (width / 8) per row; null when none was chosen
  int32_t iStaticIdcStride;       ///< blocks per row of the static-index maps
  int32_t iStaticIdcRows;         ///< rows of blocks of the static-index maps
  uint8_t* pVaaBlockStaticIdc[kiMaxScreenRefCandidates];  ///< one static-index map (a byte per 8x8 block) per candidate
  int64_t iScreenFrameSad;        ///< SAD of the picture against the best candidate (blocks not scrolled)
  // The blocks behind the pointers above, kept for the release.
  int32_t (*pSad8x8)[4];
  int32_t* pSsd16x16;
  int32_t* pSum16x16;
  int32_t* pSumOfSquare16x16;
  int32_t (*pSumOfDiff8x8)[4];
  uint8_t (*pMad8x8)[4];
  SMotionTextureUnit* pMotionTextureUnit;
  int8_t* pMotionTextureIndexToDeltaQp;
  int32_t iMbCapacity;            ///< macroblocks the arrays hold
};

/// Allocates the VAA record's arrays for the context's largest layer (the adaptive-quantisation arrays only
/// with bEnableAdaptiveQuant; the screen analysis makes its static-index maps itself). 0, or 1 when an
/// allocation fails.
int32_t QuelAllocVaaBuffers(TagQuelEncCtx* pCtx);
/// Releases them; the record itself stays.
void QuelFreeVaaBuffers(TagQuelEncCtx* pCtx);

/// QP offset of macroblock iMbXY from the adaptive-quantisation map; 0 when there is none.
inline int32_t QuelAqDeltaQp(const TagVAAFrameInfo* kpVaa, int32_t iMbXY) {
  return (kpVaa && kpVaa->sAdaptiveQuantParam.pMotionTextureIndexToDeltaQp && iMbXY >= 0 &&
          iMbXY < kpVaa->iMbCapacity)
             ? kpVaa->sAdaptiveQuantParam.pMotionTextureIndexToDeltaQp[iMbXY]
             : 0;
}

}  // namespace QuelEnc

#endif
