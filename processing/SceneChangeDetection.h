// Zorvan. Licensed under the BSD 2-Clause licence.
// SceneChangeDetection.h: scene-change strategies for camera video (method 3) and screen content (method 4)
#ifndef ZORVAN_PROCESSING_SCENE_CHANGE_DETECTION_H
#define ZORVAN_PROCESSING_SCENE_CHANGE_DETECTION_H

#include <stdint.h>

#include "common/sad_common.h"
#include "processing/IStrategy.h"

namespace QuelVP {

/// 8x8 SADs above this count a block as moving.
const int32_t kSceneChangeMotionSad = 320;

/// Number of the iBlocks 8x8 blocks side by side at pCur and pRef (one row of blocks) whose SAD is above
/// iThreshold. Reads exactly 8 rows of 8 x iBlocks samples of each picture; any alignment and line sizes.
typedef int32_t (*PMotionBlockCountFunc)(const uint8_t* pCur, int32_t iCurStride, const uint8_t* pRef,
                                         int32_t iRefStride, int32_t iBlocks, int32_t iThreshold);
int32_t MotionBlockCount8x8_c(const uint8_t* pCur, int32_t iCurStride, const uint8_t* pRef, int32_t iRefStride,
                              int32_t iBlocks, int32_t iThreshold);
/// The counting kernel the CPU flags allow.
PMotionBlockCountFunc PickMotionBlockCountFunc(uint32_t uiCpuFlag);

/// Per-call state of the screen detector.
struct SLocalParam {
  int32_t iWidth;
  int32_t iHeight;
  int32_t iBlock8x8Width;
  int32_t iBlock8x8Height;
  const uint8_t* pRefY;
  const uint8_t* pCurY;
  int32_t iRefStride;
  int32_t iCurStride;
  uint8_t* pStaticBlockIdc;
};

/// Camera video: counts moving 8x8 blocks against the co-located reference block.
class CSceneChangeDetectorVideo {
 public:
  CSceneChangeDetectorVideo(SSceneChangeResult& sParam, QuelCommon::PSampleSadSatdCostFunc, uint32_t uiCpuFlag)
      : m_sParam(sParam), m_pfnCount(PickMotionBlockCountFunc(uiCpuFlag)) {}
  void operator()(const SLocalParam& sLocal);
  static float LargeRatio() { return 0.85f; }

 private:
  SSceneChangeResult& m_sParam;
  PMotionBlockCountFunc m_pfnCount;
};

/// Screen content: classifies each 8x8 block as static, scrolled or changed.
class CSceneChangeDetectorScreen {
 public:
  /// The screen detector classifies blocks one by one with the 8x8 SAD; it needs no other kernel.
  CSceneChangeDetectorScreen(SSceneChangeResult& sParam, QuelCommon::PSampleSadSatdCostFunc pfnSad, uint32_t)
      : m_sParam(sParam), m_pfnSad(pfnSad) {}
  void operator()(SLocalParam& sLocal);
  static float LargeRatio() { return 0.8f; }

 private:
  SSceneChangeResult& m_sParam;
  QuelCommon::PSampleSadSatdCostFunc m_pfnSad;
};

/// The strategy of methods 3 and 4 over one of the detectors.
template <typename TDetector>
class CSceneChangeDetection : public IStrategy {
 public:
  CSceneChangeDetection(EMethods eMethod, uint32_t uiCpuFlag);
  EResult Process(int32_t iType, SPixMap* pSrc, SPixMap* pRef) override;
  EResult Get(int32_t iType, void* pParam) override;
  EResult Set(int32_t iType, void* pParam) override;

 private:
  SSceneChangeResult m_sSceneChangeParam;
  SLocalParam m_sLocalParam;
  float m_fSceneChangeMotionRatioLarge;
  float m_fSceneChangeMotionRatioMedium;
  QuelCommon::PSampleSadSatdCostFunc m_pfnSad;
  TDetector m_cDetector;
};

/// Threshold of B blocks at a ratio: (int)(fmaf(B, ratio, 0.5) + 1e-6).
int32_t SceneChangeThreshold(int32_t iBlocks, float fRatio);

/// The strategy for method 3 or 4 (null for any other method).
IStrategy* BuildSceneChangeDetection(EMethods eMethod, uint32_t uiCpuFlag);

}  // namespace QuelVP

#endif
