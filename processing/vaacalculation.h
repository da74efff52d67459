// Zorvan. Licensed under the BSD 2-Clause licence.
// vaacalculation.h: per-macroblock SAD, variance, SSD and background statistics (method 6)
#ifndef ZORVAN_PROCESSING_VAACALCULATION_H
#define ZORVAN_PROCESSING_VAACALCULATION_H

#include <stdint.h>

#include "processing/IStrategy.h"

namespace QuelVP {

/// Fills the arrays of pResult its name lists, for every macroblock of the (height / 16) x
/// (width / 16) grid (nothing when either is below 16), and the frame SAD (accumulated in 64
/// bits, saturated to INT32_MAX). Reads exactly the grid's samples of both pictures.
typedef void (*PVAACalcFunc)(const uint8_t* pCur, const uint8_t* pRef, int32_t iWidth, int32_t iHeight,
                             int32_t iCurStride, int32_t iRefStride, SVAACalcResult* pResult);

void VAACalcSad_c(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, SVAACalcResult*);
void VAACalcSadVar_c(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, SVAACalcResult*);
void VAACalcSadSsd_c(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, SVAACalcResult*);
void VAACalcSadBgd_c(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, SVAACalcResult*);
void VAACalcSadSsdBgd_c(const uint8_t*, const uint8_t*, int32_t, int32_t, int32_t, int32_t, SVAACalcResult*);

struct SVaaFuncs {
  PVAACalcFunc pfnVAACalcSad;
  PVAACalcFunc pfnVAACalcSadVar;
  PVAACalcFunc pfnVAACalcSadSsd;
  PVAACalcFunc pfnVAACalcSadBgd;
  PVAACalcFunc pfnVAACalcSadSsdBgd;
};

void InitVaaFuncs(SVaaFuncs* pFuncs, uint32_t uiCpuFlag);

class CVAACalculation : public IStrategy {
 public:
  explicit CVAACalculation(uint32_t uiCpuFlag);
  EResult Process(int32_t iType, SPixMap* pCur, SPixMap* pRef) override;
  EResult Set(int32_t iType, void* pParam) override;
  EResult Get(int32_t iType, void* pParam) override;

 private:
  SVaaFuncs m_sFuncs;
  SVAACalcParam m_sCalcParam;
};

}  // namespace QuelVP

#endif
