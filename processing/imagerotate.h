// Zorvan. Licensed under the BSD 2-Clause licence.
// imagerotate.h: rotated copies of a picture (method 11)
#ifndef ZORVAN_PROCESSING_IMAGEROTATE_H
#define ZORVAN_PROCESSING_IMAGEROTATE_H

#include <stdint.h>

#include "processing/IStrategy.h"

namespace QuelVP {

/// Copies the three planes rotated clockwise by the angle set with SImageRotateParam (90 by
/// default); the destination must have the rotated size.
class CImageRotating : public IStrategy {
 public:
  explicit CImageRotating(uint32_t uiCpuFlag);
  EResult Process(int32_t iType, SPixMap* pSrc, SPixMap* pDst) override;
  EResult Set(int32_t iType, void* pParam) override;
  EResult Get(int32_t iType, void* pParam) override;

 private:
  int32_t m_iAngle;
};

}  // namespace QuelVP

#endif
