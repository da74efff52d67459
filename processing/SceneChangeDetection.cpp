// Zorvan. Licensed under the BSD 2-Clause licence.
// SceneChangeDetection.cpp: moving-block counts and block classes of a picture against its reference
#include "processing/SceneChangeDetection.h"

#include <math.h>
#include <string.h>

#include <new>

#include "common/cpu.h"
#if ZORVAN_HAVE_X86
#include "processing/x86/scene_change_x86.h"
#endif

namespace QuelVP {

namespace {

// Grades how much a picture differs from its reference by comparing 8x8 luma blocks. Process
// clears the counters, describes both pictures in the local record and runs the detector, which
// writes its counts straight into the strategy's result record through a reference. The share of
// moving blocks then selects a similar, medium or large change. For screen content, Set must first
// supply the buffer for block classes and may supply a scroll result; Get returns the finished
// record.
QuelCommon::PSampleSadSatdCostFunc PickSad8x8(uint32_t uiCpuFlag) {
  QuelCommon::TagSampleDealingFunc sFuncs;
  QuelCommon::QuelInitSampleSadFunc(&sFuncs, uiCpuFlag);
  return sFuncs.pfnSampleSad[QuelCommon::BLOCK_8x8];
}

}  // namespace

int32_t MotionBlockCount8x8_c(const uint8_t* pCur, int32_t iCurStride, const uint8_t* pRef, int32_t iRefStride,
                              int32_t iBlocks, int32_t iThreshold) {
  int32_t iCount = 0;
  for (int32_t bx = 0; bx < iBlocks; ++bx)
    iCount += QuelCommon::QuelSampleSad8x8_c(pCur + 8 * bx, iCurStride, pRef + 8 * bx, iRefStride) > iThreshold;
  return iCount;
}

PMotionBlockCountFunc PickMotionBlockCountFunc(uint32_t uiCpuFlag) {
#if ZORVAN_HAVE_X86
  if (uiCpuFlag & CPU_AVX2) return MotionBlockCount8x8_avx2;
  if (uiCpuFlag & CPU_SSE2) return MotionBlockCount8x8_sse2;
#else
  (void)uiCpuFlag;
#endif
  return MotionBlockCount8x8_c;
}

int32_t SceneChangeThreshold(int32_t iBlocks, float fRatio) {
  // Rounds half up with a single rounding of product and sum: 99 blocks at 0.5 give 50, and 14400
  // blocks at 0.85 give 12240.
  const float fProduct = fmaf(static_cast<float>(iBlocks), fRatio, 0.5f);
  return static_cast<int32_t>(static_cast<double>(fProduct) + 1e-6);
}

void CSceneChangeDetectorVideo::operator()(const SLocalParam& sLocal) {
  if (sLocal.iHeight < 8) return;
  for (int32_t by = 0; by < sLocal.iBlock8x8Height; ++by) {
    const uint8_t* pCur = sLocal.pCurY + static_cast<intptr_t>(by) * 8 * sLocal.iCurStride;
    const uint8_t* pRef = sLocal.pRefY + static_cast<intptr_t>(by) * 8 * sLocal.iRefStride;
    m_sParam.iMotionBlockNum += m_pfnCount(pCur, sLocal.iCurStride, pRef, sLocal.iRefStride, sLocal.iBlock8x8Width,
                                           kSceneChangeMotionSad);
  }
}

// A block is scrolled only when the reported vector is one-dimensional, keeps the shifted block
// inside the picture and matches it exactly.
void CSceneChangeDetectorScreen::operator()(SLocalParam& sLocal) {
  // The vector comes from the record the caller passed to Set; no scroll search is run here.
  const SScrollDetectionParam& sScroll = m_sParam.sScrollResult;
  const int32_t iMvX = sScroll.iMvX, iMvY = sScroll.iMvY;
  const bool bTryScroll = sScroll.bScrolled && !(iMvX != 0 && iMvY != 0);
  // One class byte is written per block in raster order, so the caller's buffer needs
  // iBlock8x8Width * iBlock8x8Height bytes, 14400 for 1280 x 720.
  for (int32_t by = 0; by < sLocal.iBlock8x8Height; ++by) {
    const int32_t y = by * 8;
    for (int32_t bx = 0; bx < sLocal.iBlock8x8Width; ++bx) {
      const int32_t x = bx * 8;
      const uint8_t* pCur = sLocal.pCurY + static_cast<intptr_t>(y) * sLocal.iCurStride + x;
      const uint8_t* pRef = sLocal.pRefY + static_cast<intptr_t>(y) * sLocal.iRefStride + x;
      const int32_t iSad = m_pfnSad(pCur, sLocal.iCurStride, pRef, sLocal.iRefStride);
      uint8_t uiIdc;
      // The block in place is tried first, so one that matches both in place and at the vector is
      // marked static, not scrolled.
      if (iSad == 0) {
        uiIdc = 1;
      } else if (bTryScroll && x + iMvX >= 0 && x + iMvX <= sLocal.iWidth - 8 && y + iMvY >= 0 &&
                 y + iMvY <= sLocal.iHeight - 8 &&
                 m_pfnSad(pCur, sLocal.iCurStride,
                          sLocal.pRefY + static_cast<intptr_t>(y + iMvY) * sLocal.iRefStride + x + iMvX,
                          sLocal.iRefStride) == 0) {
        uiIdc = 2;
      } else {
        // Only blocks without an exact match add to complexity and motion, so a cleanly scrolled
        // picture does not count as a scene change.
        uiIdc = 0;
        m_sParam.iFrameComplexity += iSad;
        if (iSad > kSceneChangeMotionSad) ++m_sParam.iMotionBlockNum;
      }
      *sLocal.pStaticBlockIdc++ = uiIdc;
    }
  }
}

template <typename TDetector>
CSceneChangeDetection<TDetector>::CSceneChangeDetection(EMethods eMethod, uint32_t uiCpuFlag)
    : m_fSceneChangeMotionRatioLarge(TDetector::LargeRatio()),
      m_fSceneChangeMotionRatioMedium(0.5f),
      m_pfnSad(PickSad8x8(uiCpuFlag)),
      m_cDetector(m_sSceneChangeParam, m_pfnSad, uiCpuFlag) {
  m_eMethod = eMethod;
  memset(&m_sSceneChangeParam, 0, sizeof(m_sSceneChangeParam));
  memset(&m_sLocalParam, 0, sizeof(m_sLocalParam));
}

template <typename TDetector>
EResult CSceneChangeDetection<TDetector>::Process(int32_t iType, SPixMap* pSrc, SPixMap* pRef) {
  (void)iType;
  if (pSrc == nullptr || pRef == nullptr || pSrc->pPixel[0] == nullptr || pRef->pPixel[0] == nullptr ||
      !SameSize(pSrc, pRef))
    return RET_INVALIDPARAM;
  const bool bScreen = m_eMethod == METHOD_SCENE_CHANGE_DETECTION_SCREEN;
  if (bScreen && m_sSceneChangeParam.pStaticBlockIdc == nullptr) return RET_INVALIDPARAM;

  // Only the outputs are reset; the class buffer and scroll result given through Set have to
  // survive for the detector.
  m_sSceneChangeParam.eSceneChangeIdc = SIMILAR_SCENE;
  m_sSceneChangeParam.iMotionBlockNum = 0;
  m_sSceneChangeParam.iFrameComplexity = 0;

  SLocalParam& s = m_sLocalParam;
  s.iWidth = pSrc->sRect.iRectWidth;
  s.iHeight = pSrc->sRect.iRectHeight;
  s.iBlock8x8Width = s.iWidth >> 3;
  s.iBlock8x8Height = s.iHeight >> 3;
  s.pCurY = static_cast<const uint8_t*>(pSrc->pPixel[0]);
  s.pRefY = static_cast<const uint8_t*>(pRef->pPixel[0]);
  s.iCurStride = pSrc->iStride[0];
  s.iRefStride = pRef->iStride[0];
  // The detector advances this copy of the pointer, leaving the one in the result record at the
  // start of the buffer for the next call.
  s.pStaticBlockIdc = m_sSceneChangeParam.pStaticBlockIdc;

  m_cDetector(s);

  const int32_t iBlocks = s.iBlock8x8Width * s.iBlock8x8Height;
  const int32_t iLarge = SceneChangeThreshold(iBlocks, m_fSceneChangeMotionRatioLarge);
  const int32_t iMedium = SceneChangeThreshold(iBlocks, m_fSceneChangeMotionRatioMedium);
  const int32_t iMoving = m_sSceneChangeParam.iMotionBlockNum;
  // For 1280 x 720, medium starts at 7200 moving blocks of 14400; large starts at 12240 for camera
  // video and 11520 for screen content.
  m_sSceneChangeParam.eSceneChangeIdc =
      iMoving >= iLarge ? LARGE_CHANGED_SCENE : (iMoving >= iMedium ? MEDIUM_CHANGED_SCENE : SIMILAR_SCENE);
  return RET_SUCCESS;
}

template <typename TDetector>
EResult CSceneChangeDetection<TDetector>::Get(int32_t iType, void* pParam) {
  (void)iType;
  if (pParam == nullptr) return RET_INVALIDPARAM;
  memcpy(pParam, &m_sSceneChangeParam, sizeof(m_sSceneChangeParam));
  return RET_SUCCESS;
}

template <typename TDetector>
EResult CSceneChangeDetection<TDetector>::Set(int32_t iType, void* pParam) {
  (void)iType;
  if (pParam == nullptr) return RET_INVALIDPARAM;
  // Replaces the whole record. The class buffer is taken by address, so it must stay valid as long
  // as Process may write to it.
  memcpy(&m_sSceneChangeParam, pParam, sizeof(m_sSceneChangeParam));
  return RET_SUCCESS;
}

// The template's member functions are defined in this source file, so a strategy over a further
// detector has to be instantiated here too.
IStrategy* BuildSceneChangeDetection(EMethods eMethod, uint32_t uiCpuFlag) {
  if (eMethod == METHOD_SCENE_CHANGE_DETECTION_VIDEO)
    return new (std::nothrow) CSceneChangeDetection<CSceneChangeDetectorVideo>(eMethod, uiCpuFlag);
  if (eMethod == METHOD_SCENE_CHANGE_DETECTION_SCREEN)
    return new (std::nothrow) CSceneChangeDetection<CSceneChangeDetectorScreen>(eMethod, uiCpuFlag);
  return nullptr;
}

}  // namespace QuelVP
