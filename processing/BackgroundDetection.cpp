// Zorvan. Licensed under the BSD 2-Clause licence.
// BackgroundDetection.cpp: division of macroblocks into background and foreground, dilation and erosion
#include "processing/BackgroundDetection.h"

#include <stdlib.h>
#include <string.h>

#include "common/memory_align.h"

namespace QuelVP {

namespace {

// Marks each macroblock of a picture as background or foreground from its VAA differences to the
// reference picture. Process first judges every unit by its own statistics, then runs a raster
// pass that corrects the flags by their neighbours and consults the chroma samples for doubtful
// ones. Both steps share the unit array pOU, which the object owns and enlarges on demand; the
// flag array and the statistics belong to the caller and must be given through Set before Process.
const int32_t kMaxBgdMad = 63;
const int32_t kSadThreshold = 128;

// These values serve both as indices into the neighbour arrays and as bit positions in the
// foreground mask, so both uses must change together.
enum { kLeft = 0, kRight = 1, kUpper = 2, kLower = 3 };

inline int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }

}  // namespace

bool IsBackgroundUnit(const SBackgroundOU& u) {
  if (u.iMADMax > kMaxBgdMad) return false;
  // A spread above 128 would need a SAD of at least 1032 to pass here, which the next test
  // refuses, so such a unit is foreground.
  if (!((u.iSAD >> 3) >= u.iSDSpread || u.iSDSpread <= kSadThreshold)) return false;
  if (u.iSAD > 1023) return false;
  if (u.iSAD <= kSadThreshold) return true;
  // A signed sum close to the SAD means that the differences mostly share one sign, as with a real
  // change of brightness; noise cancels out. At SAD 400 the sum must stay below 300, and from 512
  // on below half the SAD.
  if (u.iSAD < 512) return u.iSD < (3 * u.iSAD) / 4;
  return 2 * u.iSD < u.iSAD;
}

CBackgroundDetection::CBackgroundDetection(uint32_t uiCpuFlag) : m_iLargestFrameSize(0) {
  (void)uiCpuFlag;
  m_eMethod = METHOD_BACKGROUND_DETECTION;
  memset(&m_sBgdParam, 0, sizeof(m_sBgdParam));
}

CBackgroundDetection::~CBackgroundDetection() { QuelCommon::QuelFree(m_sBgdParam.pOU, "pOU"); }

EResult CBackgroundDetection::Set(int32_t iType, void* pParam) {
  (void)iType;
  if (pParam == nullptr) return RET_INVALIDPARAM;
  const SBGDInterface* p = static_cast<const SBGDInterface*>(pParam);
  m_sBgdParam.pBackgroundMbFlag = p->pBackgroundMbFlag;
  m_sBgdParam.pCalcRes = p->pCalcRes;
  return RET_SUCCESS;
}

EResult CBackgroundDetection::Process(int32_t iType, SPixMap* pCur, SPixMap* pRef) {
  (void)iType;
  if (!HasThreePlanes(pCur) || !HasThreePlanes(pRef) || !SameSize(pCur, pRef)) return RET_INVALIDPARAM;
  const SVAACalcResult* r = m_sBgdParam.pCalcRes;
  if (m_sBgdParam.pBackgroundMbFlag == nullptr || r == nullptr || r->sad8x8 == nullptr ||
      r->pSumOfDiff8x8 == nullptr || r->pMad8x8 == nullptr)
    return RET_INVALIDPARAM;
  const int32_t iWidth = pCur->sRect.iRectWidth, iHeight = pCur->sRect.iRectHeight;
  const int32_t iMbCount = (iWidth >> 4) * (iHeight >> 4);
  if (iMbCount <= 0) return RET_SUCCESS;
  // The array only grows, so smaller pictures reuse it.
  if (iMbCount > m_iLargestFrameSize) {
    QuelCommon::QuelFree(m_sBgdParam.pOU, "pOU");
    m_sBgdParam.pOU = static_cast<SBackgroundOU*>(
        QuelCommon::QuelMalloc(static_cast<unsigned int>(iMbCount * sizeof(SBackgroundOU)), "pOU", 16));
    // Recording 0 after a failed allocation makes the next call try again instead of using a null
    // array.
    m_iLargestFrameSize = m_sBgdParam.pOU ? iMbCount : 0;
    if (m_sBgdParam.pOU == nullptr) return RET_OUTOFMEMORY;
  }
  for (int p = 0; p < 3; ++p) {
    m_sBgdParam.pCur[p] = static_cast<uint8_t*>(pCur->pPixel[p]);
    m_sBgdParam.pRef[p] = static_cast<uint8_t*>(pRef->pPixel[p]);
    m_sBgdParam.iStride[p] = pCur->iStride[p];
    m_sBgdParam.iRefStride[p] = pRef->iStride[p];
  }
  m_sBgdParam.iBgdWidth = iWidth;
  m_sBgdParam.iBgdHeight = iHeight;
  // The division must finish for the whole picture first, because the raster pass reads units to
  // the right and below.
  ForegroundBackgroundDivision();
  ForegroundDilationAndBackgroundErosion();
  return RET_SUCCESS;
}

void CBackgroundDetection::ForegroundBackgroundDivision() {
  const SVAACalcResult* r = m_sBgdParam.pCalcRes;
  const int32_t iMbCount = (m_sBgdParam.iBgdWidth >> 4) * (m_sBgdParam.iBgdHeight >> 4);
  for (int32_t i = 0; i < iMbCount; ++i) {
    SBackgroundOU& u = m_sBgdParam.pOU[i];
    int32_t iSdSum = 0, iSdMax = INT32_MIN, iSdMin = INT32_MAX;
    u.iSAD = 0;
    u.iMADMax = 0;
    u.iMADMin = 255;
    for (int b = 0; b < 4; ++b) {
      u.iSAD += r->sad8x8[i][b];
      const int32_t iSd = r->pSumOfDiff8x8[i][b];
      iSdSum += iSd;
      if (iSd > iSdMax) iSdMax = iSd;
      if (iSd < iSdMin) iSdMin = iSd;
      const int32_t iMad = r->pMad8x8[i][b];
      if (iMad > u.iMADMax) u.iMADMax = iMad;
      if (iMad < u.iMADMin) u.iMADMin = iMad;
    }
    // Opposite signs cancel here but not in the spread: block sums of 40, -40, 30 and -30 give an
    // iSD of 0 and a spread of 80.
    u.iSD = abs(iSdSum);
    u.iSDSpread = iSdMax - iSdMin;
    u.iBackgroundFlag = IsBackgroundUnit(u) ? 1 : 0;
  }
}

// True when a side of the macroblock's 8x8 chroma block facing a foreground neighbour changed:
// the eight samples along that side summed in the current and the reference picture differ by
// more than 32 (Cr first, then Cb).
bool CBackgroundDetection::ForegroundDilation23Chroma(int8_t iNeighbourForegroundFlags, int32_t iMbX, int32_t iMbY) {
  static const int kPlanes[2] = {2, 1};
  for (int pi = 0; pi < 2; ++pi) {
    const int p = kPlanes[pi];
    const int32_t iPicStrideUV = m_sBgdParam.iStride[p], iRefStrideUV = m_sBgdParam.iRefStride[p];
    const uint8_t* pC = m_sBgdParam.pCur[p] + static_cast<intptr_t>(iMbY) * 8 * iPicStrideUV + iMbX * 8;
    const uint8_t* pR = m_sBgdParam.pRef[p] + static_cast<intptr_t>(iMbY) * 8 * iRefStrideUV + iMbX * 8;
    for (int side = 0; side < 4; ++side) {
      // Sides facing background are skipped, so a mask of 0 returns false without reading a
      // sample.
      if (!(iNeighbourForegroundFlags & (1 << side))) continue;
      int32_t iSumC = 0, iSumR = 0;
      for (int k = 0; k < 8; ++k) {
        int32_t row, col;
        switch (side) {
          case kLeft: row = k; col = 0; break;
          case kRight: row = k; col = 7; break;
          case kUpper: row = 0; col = k; break;
          default: row = 7; col = k; break;
        }
        iSumC += pC[row * iPicStrideUV + col];
        iSumR += pR[row * iRefStrideUV + col];
      }
      // Over eight samples, 32 is a mean change of 4: a shift of 5 in each sample sums to 40 and
      // counts, a shift of 4 does not.
      if (abs(iSumC - iSumR) > 32) return true;
    }
  }
  return false;
}

// Raster pass over the units: isolated background with some change becomes foreground
// (dilation), foreground enclosed by quiet background becomes background (erosion).
void CBackgroundDetection::ForegroundDilationAndBackgroundErosion() {
  const int32_t iMbW = m_sBgdParam.iBgdWidth >> 4, iMbH = m_sBgdParam.iBgdHeight >> 4;
  SBackgroundOU* pOU = m_sBgdParam.pOU;
  int8_t* pFlag = m_sBgdParam.pBackgroundMbFlag;
  auto neighbours = [&](int32_t x, int32_t y, SBackgroundOU* n[4]) {
    SBackgroundOU* u = &pOU[y * iMbW + x];
    // At a picture edge the unit stands in for its missing neighbour, so its own flag is counted.
    // A background unit in a corner therefore always has at least two background neighbours.
    n[kLeft] = x > 0 ? u - 1 : u;
    n[kRight] = x < iMbW - 1 ? u + 1 : u;
    n[kUpper] = y > 0 ? u - iMbW : u;
    n[kLower] = y < iMbH - 1 ? u + iMbW : u;
  };
  for (int32_t y = 0; y < iMbH; ++y) {
    for (int32_t x = 0; x < iMbW; ++x) {
      // Flags are changed in place: the left and upper neighbours already carry this pass's
      // decisions, the right and lower ones still those of the division.
      SBackgroundOU& u = pOU[y * iMbW + x];
      SBackgroundOU* n[4];
      neighbours(x, y, n);
      int32_t iBgCount = 0, iBgSad = 0, iFgMaxMad = 0, iBgMaxMad = 0;
      int8_t iFgFlags = 0;
      for (int k = 0; k < 4; ++k) {
        if (n[k]->iBackgroundFlag) {
          ++iBgCount;
          iBgSad += n[k]->iSAD;
          iBgMaxMad = Max(iBgMaxMad, n[k]->iMADMax);
        } else {
          iFgMaxMad = Max(iFgMaxMad, n[k]->iMADMax);
          iFgFlags |= static_cast<int8_t>(1 << k);
        }
      }
      if (u.iBackgroundFlag && u.iSAD > kSadThreshold) {
        if (iBgCount < 2) {
          u.iBackgroundFlag = 0;
        } else if (iBgCount < 4) {
          // Only a unit whose four MADs are uneven is weighed against its neighbours. With MADs
          // from 5 to 20 and a background peak of 6, a foreground peak of 12 gives 18 < 20 and
          // keeps it background; a peak of 18 gives 27 and turns it to foreground.
          if (2 * u.iMADMin < u.iMADMax) {
            if (4 * u.iMADMin < iFgMaxMad)
              u.iBackgroundFlag = 0;
            else if (2 * iBgMaxMad < u.iMADMax)
              u.iBackgroundFlag = ((3 * iFgMaxMad) >> 1) < u.iMADMax ? 1 : 0;
          }
          // With two or three background neighbours at least one side faces foreground, so the
          // mask is not empty.
          if (u.iBackgroundFlag &&
              ForegroundDilation23Chroma(iFgFlags, x, y))
            u.iBackgroundFlag = 0;
        }
      } else if (!u.iBackgroundFlag && u.iSDSpread <= kSadThreshold) {
        // The unit's SAD may be at most 1.5 times the mean SAD of its background neighbours: four
        // with 100 each allow 150. With no background neighbour this holds as 0 >= 0, but neither
        // branch below then applies.
        if (((3 * iBgSad) >> 1) >= u.iSAD * iBgCount) {
          if (iBgCount == 4) {
            u.iBackgroundFlag = 1;
          } else if ((n[kLeft]->iBackgroundFlag && n[kRight]->iBackgroundFlag) ||
                     (n[kUpper]->iBackgroundFlag && n[kLower]->iBackgroundFlag)) {
            // Uneven MADs must pass the same limits as in the dilation above, here as conditions
            // for becoming background.
            if (2 * u.iMADMin < u.iMADMax)
              u.iBackgroundFlag =
                  (4 * u.iMADMin >= iFgMaxMad && (2 * iBgMaxMad >= u.iMADMax || ((3 * iFgMaxMad) >> 1) < u.iMADMax))
                      ? 1
                      : 0;
            else
              u.iBackgroundFlag = 1;
          }
        }
      }
      // The unit above can be rechecked only now that its lower neighbour is decided. Border units
      // are left out, so the four neighbours are real ones.
      if (y >= 2 && x > 0 && x < iMbW - 1) {
        SBackgroundOU& a = pOU[(y - 1) * iMbW + x];
        if (a.iBackgroundFlag && a.iSAD > kSadThreshold) {
          SBackgroundOU* na[4];
          neighbours(x, y - 1, na);
          int32_t iCount = 0;
          for (int k = 0; k < 4; ++k) iCount += na[k]->iBackgroundFlag ? 1 : 0;
          if (iCount <= 1) {
            a.iBackgroundFlag = 0;
            // This flag was already written when its row was passed, so it must be corrected along
            // with the unit.
            pFlag[(y - 1) * iMbW + x] = 0;
          }
        }
      }
      pFlag[y * iMbW + x] = static_cast<int8_t>(u.iBackgroundFlag);
    }
  }
}

}  // namespace QuelVP
