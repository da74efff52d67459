// Zorvan. Licensed under the BSD 2-Clause licence.
// ComplexityAnalysis.h: picture and GOM complexity for rate control, camera (method 9) and screen (method 10)
#ifndef ZORVAN_PROCESSING_COMPLEXITY_ANALYSIS_H
#define ZORVAN_PROCESSING_COMPLEXITY_ANALYSIS_H

#include <stdint.h>

#include "common/sad_common.h"
#include "processing/IStrategy.h"

namespace QuelVP {

// Declares two strategies that rate how costly a picture is to code, one from ready-made
// statistics and one from the samples themselves. Both are used in the order Set, Process, Get,
// and each keeps its settings and its picture total in one parameter structure.
class CComplexityAnalysis : public IStrategy {
 public:
  explicit CComplexityAnalysis(uint32_t uiCpuFlag);
  EResult Process(int32_t iType, SPixMap* pCur, SPixMap* pRef) override;
  EResult Set(int32_t iType, void* pParam) override;
  EResult Get(int32_t iType, void* pParam) override;

 private:
  EResult AnalyzeFrameComplexityViaSad(int32_t iMbW, int32_t iMbH);
  EResult AnalyzeGomComplexityViaSad(int32_t iMbW, int32_t iMbH);
  EResult AnalyzeGomComplexityViaVar(int32_t iMbW, int32_t iMbH);
  bool IsCountedMb(int32_t iMb) const;

  SComplexityAnalysisParam m_sComplexityAnalysisParam;
};

// Unlike the class above, Process here needs the picture's samples, and a reference picture too
// unless the IDR flag is set.
class CComplexityAnalysisScreen : public IStrategy {
 public:
  explicit CComplexityAnalysisScreen(uint32_t uiCpuFlag);
  EResult Process(int32_t iType, SPixMap* pCur, SPixMap* pRef) override;
  EResult Set(int32_t iType, void* pParam) override;
  EResult Get(int32_t iType, void* pParam) override;

 private:
  // Chosen once in the constructor from the CPU flags.
  QuelCommon::PSampleSadSatdCostFunc m_pfnSad16x16;
  SComplexityAnalysisScreenParam m_sComplexityAnalysisParam;
};

}  // namespace QuelVP

#endif
