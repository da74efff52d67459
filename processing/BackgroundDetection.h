// Zorvan. Licensed under the BSD 2-Clause licence.
// BackgroundDetection.h: background macroblock detection from the VAA statistics (method 7)
#ifndef ZORVAN_PROCESSING_BACKGROUND_DETECTION_H
#define ZORVAN_PROCESSING_BACKGROUND_DETECTION_H

#include <stdint.h>

#include "processing/IStrategy.h"

namespace QuelVP {

/// One macroblock's unit.
struct SBackgroundOU {
  int32_t iBackgroundFlag;
  int32_t iSAD;       ///< sum of the four 8x8 SADs
  int32_t iSD;        ///< absolute value of the sum of the four signed sums
  int32_t iMADMax;
  int32_t iMADMin;
  int32_t iSDSpread;  ///< largest minus smallest signed 8x8 sum
};

/// The division rule of one unit: background from its own statistics.
bool IsBackgroundUnit(const SBackgroundOU& u);

class CBackgroundDetection : public IStrategy {
 public:
  explicit CBackgroundDetection(uint32_t uiCpuFlag);
  ~CBackgroundDetection() override;
  EResult Process(int32_t iType, SPixMap* pCur, SPixMap* pRef) override;
  EResult Set(int32_t iType, void* pParam) override;

  struct vBGDParam {
    uint8_t* pCur[3];
    uint8_t* pRef[3];
    int32_t iBgdWidth;
    int32_t iBgdHeight;
    int32_t iStride[3];
    int32_t iRefStride[3];
    SBackgroundOU* pOU;
    int8_t* pBackgroundMbFlag;
    SVAACalcResult* pCalcRes;
  };

 private:
  void ForegroundBackgroundDivision();
  void ForegroundDilationAndBackgroundErosion();
  bool ForegroundDilation23Chroma(int8_t iNeighbourForegroundFlags, int32_t iMbX, int32_t iMbY);

  vBGDParam m_sBgdParam;
  int32_t m_iLargestFrameSize;
};

}  // namespace QuelVP

#endif
