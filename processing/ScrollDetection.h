// Zorvan. Licensed under the BSD 2-Clause licence.
// ScrollDetection.h: vertical scroll detection of screen content by whole-row matching (method 12)
#ifndef ZORVAN_PROCESSING_SCROLL_DETECTION_H
#define ZORVAN_PROCESSING_SCROLL_DETECTION_H

#include <stdint.h>

#include "processing/IStrategy.h"

namespace QuelVP {

/// Largest displacement searched, in rows.
const int32_t kMaxScrollRange = 511;

/// A row of w samples is a usable test row: at least 4 distinct values, or 2 or 3 with more
/// than 3 changes between neighbours.
bool CheckLine(const uint8_t* pRow, int32_t iWidth);
/// Two rows of w samples are equal; rows of 12 samples or fewer never compare equal.
bool CompareLine(const uint8_t* pRowA, const uint8_t* pRowB, int32_t iWidth);

class CScrollDetection : public IStrategy {
 public:
  explicit CScrollDetection(uint32_t uiCpuFlag);
  EResult Process(int32_t iType, SPixMap* pCur, SPixMap* pRef) override;
  EResult Get(int32_t iType, void* pParam) override;
  EResult Set(int32_t iType, void* pParam) override;

 private:
  void ScrollDetectionCore(const SPixMap* pCur, const SPixMap* pRef, int32_t iWidth, int32_t iHeight,
                           int32_t iOffsetX, int32_t iOffsetY);
  void ScrollDetectionWithoutMask(const SPixMap* pCur, const SPixMap* pRef);
  void ScrollDetectionWithMask(const SPixMap* pCur, const SPixMap* pRef);

  SScrollDetectionParam m_sScrollDetectionParam;
};

}  // namespace QuelVP

#endif
