// Zorvan. Licensed under the BSD 2-Clause licence.
// ScrollDetection.cpp: vertical scroll search over test rows of the picture, confirmed by a window of rows
#include "processing/ScrollDetection.h"

#include <string.h>

namespace QuelVP {

namespace {

// Finds a vertical scroll by looking for a textured row of the current picture in the reference
// and confirming the hit with the rows around it. Process searches the caller's region if Set
// supplied one, otherwise nine windows across the picture; both routes end in the same core
// search. The result stays in the parameter record until Get copies it out, and the vector counts
// only while bScrolled is set.
const int32_t kCheckedLines = 50;
const int32_t kCheckedLinesHalf = 25;

inline int32_t MinI(int32_t a, int32_t b) { return a < b ? a : b; }
inline int32_t MaxI(int32_t a, int32_t b) { return a > b ? a : b; }

}  // namespace

// A flat row would match in many places and give false vectors. Values 0 0 9 9 0 0 9 9 0 pass with
// two distinct values and four changes; a row with a single edge fails.
bool CheckLine(const uint8_t* pRow, int32_t iWidth) {
  bool bSeen[256];
  memset(bSeen, 0, sizeof(bSeen));
  int32_t iDistinct = 0, iChanges = 0;
  for (int32_t i = 0; i < iWidth; ++i) {
    if (!bSeen[pRow[i]]) {
      bSeen[pRow[i]] = true;
      ++iDistinct;
    }
    if (i > 0 && pRow[i] != pRow[i - 1]) ++iChanges;
  }
  return iDistinct >= 4 || (iDistinct >= 2 && iChanges > 3);
}

bool CompareLine(const uint8_t* pRowA, const uint8_t* pRowB, int32_t iWidth) {
  if (iWidth <= 12) return false;
  return memcmp(pRowA, pRowB, static_cast<size_t>(iWidth)) == 0;
}

CScrollDetection::CScrollDetection(uint32_t uiCpuFlag) {
  (void)uiCpuFlag;
  m_eMethod = METHOD_SCROLL_DETECTION;
  memset(&m_sScrollDetectionParam, 0, sizeof(m_sScrollDetectionParam));
}

EResult CScrollDetection::Get(int32_t iType, void* pParam) {
  (void)iType;
  if (pParam == nullptr) return RET_INVALIDPARAM;
  memcpy(pParam, &m_sScrollDetectionParam, sizeof(m_sScrollDetectionParam));
  return RET_SUCCESS;
}

EResult CScrollDetection::Set(int32_t iType, void* pParam) {
  (void)iType;
  if (pParam == nullptr) return RET_INVALIDPARAM;
  memcpy(&m_sScrollDetectionParam, pParam, sizeof(m_sScrollDetectionParam));
  return RET_SUCCESS;
}

EResult CScrollDetection::Process(int32_t iType, SPixMap* pCur, SPixMap* pRef) {
  (void)iType;
  if (pCur == nullptr || pRef == nullptr || pCur->pPixel[0] == nullptr || pRef->pPixel[0] == nullptr ||
      !SameSize(pCur, pRef))
    return RET_INVALIDPARAM;
  // The flag is part of the record written by Set, which also carries the region.
  if (m_sScrollDetectionParam.bRegionGiven)
    ScrollDetectionWithMask(pCur, pRef);
  else
    ScrollDetectionWithoutMask(pCur, pRef);
  return RET_SUCCESS;
}

void CScrollDetection::ScrollDetectionWithMask(const SPixMap* pCur, const SPixMap* pRef) {
  SScrollDetectionParam& s = m_sScrollDetectionParam;
  s.iMvX = 0;
  s.iMvY = 0;
  s.bScrolled = false;
  // Searches the middle half of the region: left 100 and width 400 give columns 200 to 399.
  // Regions up to 101 wide or 50 high are not searched and keep the cleared result.
  const int32_t iOffsetX = s.iRegionWidth / 4 + s.iRegionLeft;
  if (iOffsetX >= 0 && s.iRegionWidth > 101 && s.iRegionHeight > 50)
    ScrollDetectionCore(pCur, pRef, s.iRegionWidth / 2, s.iRegionHeight, iOffsetX, s.iRegionTop);
}

// Nine test windows in a 3 x 3 layout; the first row of windows starts above the picture and is
// clipped by the core search.
void CScrollDetection::ScrollDetectionWithoutMask(const SPixMap* pCur, const SPixMap* pRef) {
  const int32_t W = pCur->sRect.iRectWidth, H = pCur->sRect.iRectHeight;
  // For 1920 x 1080, M is 67 and Wp 1786, so windows are 297 x 945 at columns 215, 810 and 1405
  // and rows -157, 68 and 293. If the picture is too narrow for its height, the width comes out
  // zero or negative and the core search returns at once.
  const int32_t M = H >> 4;
  const int32_t Wp = W - 2 * M;
  const int32_t iWidth = Wp / 6, iHeight = 7 * H / 8;
  for (int32_t k = 0; k < 9; ++k) {
    const int32_t iOffsetX = M + Wp / 12 + (k % 3) * (Wp / 3);
    const int32_t iOffsetY = (k / 3) * (5 * H / 24) - 7 * H / 48;
    ScrollDetectionCore(pCur, pRef, iWidth, iHeight, iOffsetX, iOffsetY);
    // An unchanged window reports bScrolled with a zero vector, so the search goes on in case
    // another window has moved. The core clears bScrolled on entry; without a hit the last
    // window's outcome remains.
    if (m_sScrollDetectionParam.bScrolled && m_sScrollDetectionParam.iMvY != 0) break;
  }
}

// Picks a textured test row near the middle of the window, then looks for the same row in the
// reference at growing distances, down first, and confirms a candidate over up to 50 rows.
void CScrollDetection::ScrollDetectionCore(const SPixMap* pCur, const SPixMap* pRef, int32_t iWidth,
                                           int32_t iHeight, int32_t iOffsetX, int32_t iOffsetY) {
  SScrollDetectionParam& s = m_sScrollDetectionParam;
  const int32_t iPicWidth = pCur->sRect.iRectWidth, iPicHeight = pCur->sRect.iRectHeight;
  const uint8_t* pCurY = static_cast<const uint8_t*>(pCur->pPixel[0]);
  const uint8_t* pRefY = static_cast<const uint8_t*>(pRef->pPixel[0]);
  const int32_t iCurStride = pCur->iStride[0], iRefStride = pRef->iStride[0];
  s.bScrolled = false;
  if (iHeight < 2 || iWidth <= 0 || iOffsetX < 0 || iOffsetX + iWidth > iPicWidth) return;
  // Rows are counted from the top of the picture and the column offset is built in, so both
  // pictures are compared over the same columns.
  auto curRow = [&](int32_t r) { return pCurY + static_cast<intptr_t>(r) * iCurStride + iOffsetX; };
  auto refRow = [&](int32_t r) { return pRefY + static_cast<intptr_t>(r) * iRefStride + iOffsetX; };

  const int32_t iMiddle = iOffsetY + iHeight / 2;
  // Half the height is enough to cover the window in both directions without leaving it.
  const int32_t iSteps = MaxI(iHeight / 2, 1);
  int32_t iTestRow = -1;
  for (int32_t i = 0; i < iSteps && iTestRow < 0; ++i) {
    const int32_t iDown = iMiddle + i, iUp = iMiddle - i;
    if (iDown >= 0 && iDown < iPicHeight && CheckLine(curRow(iDown), iWidth))
      iTestRow = iDown;
    else if (iUp >= 0 && iUp < iPicHeight && CheckLine(curRow(iUp), iWidth))
      iTestRow = iUp;
  }
  if (iTestRow < 0) return;

  const int32_t iTop = MaxI(iOffsetY, 0);
  const int32_t iBottom = MinI(iOffsetY + iHeight - 1, iPicHeight - 1);
  const int32_t iAbove = iTestRow - iTop, iBelow = iBottom - iTestRow;
  if (iAbove < 0 || iBelow < 0) return;
  // iAbove - 1 is used because the upward candidate lies i + 1 rows away, not i.
  const int32_t iRange = MinI(MaxI(iBelow, iAbove - 1), kMaxScrollRange);
  const uint8_t* pTest = curRow(iTestRow);

  auto windowEqual = [&](int32_t iCurStart, int32_t iRefStart, int32_t n) {
    for (int32_t r = 0; r < n; ++r)
      if (!CompareLine(curRow(iCurStart + r), refRow(iRefStart + r), iWidth)) return false;
    return true;
  };

  for (int32_t i = 0; i <= iRange; ++i) {
    int32_t u = iTestRow + i;
    if (u <= iBottom && CompareLine(refRow(u), pTest, iWidth)) {
      // k counts rows from the test row on, limited by what is left below the candidate; n - k
      // rows come from above. With window rows 0 to 99, test row 50 and i = 30, k is 19 and n is
      // 50, so current rows 19 to 68 are compared with reference rows 49 to 98.
      const int32_t k = MinI(iBelow - i, kCheckedLinesHalf);
      const int32_t n = MinI(iAbove + k, kCheckedLines);
      if (windowEqual(iTestRow - (n - k), u - (n - k), n)) {
        s.bScrolled = true;
        s.iMvX = 0;
        // The vector points from the current row to its place in the reference, the same sense in
        // which the screen scene-change detector applies it.
        s.iMvY = u - iTestRow;
        return;
      }
    }
    u = iTestRow - i - 1;
    if (u >= iTop && CompareLine(refRow(u), pTest, iWidth)) {
      // The mirror case: k is now the rows above the candidate, so neither window starts above
      // iTop.
      const int32_t k = MinI(iAbove - 1 - i, kCheckedLinesHalf);
      const int32_t n = MinI(iBelow + k, kCheckedLines);
      if (windowEqual(iTestRow - k, u - k, n)) {
        s.bScrolled = true;
        s.iMvX = 0;
        s.iMvY = u - iTestRow;
        return;
      }
    }
  }
}

}  // namespace QuelVP
