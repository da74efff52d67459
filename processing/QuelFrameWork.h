// Zorvan. Licensed under the BSD 2-Clause licence.
// QuelFrameWork.h: the pre-processing frame-work object: one strategy per method, map checks, one lock
#ifndef ZORVAN_PROCESSING_QUEL_FRAME_WORK_H
#define ZORVAN_PROCESSING_QUEL_FRAME_WORK_H

#include <stdint.h>

#include "common/QuelLock.h"
#include "processing/IStrategy.h"
#include "zorvan/zorvan_vp.h"

namespace QuelVP {

const int32_t kMaxStrategyNum = METHOD_SCROLL_DETECTION - METHOD_COLORSPACE_CONVERT + 1;
/// Largest picture a map may describe, in samples (4096 x 2304).
const int64_t kMaxPixMapSamples = 0x900000;

/// Slot index of a method argument: its low 8 bits clamped to 1..12, minus 1.
int32_t MethodSlot(int32_t iMethod);

class CVpFrameWork : public IQuelVP {
 public:
  CVpFrameWork();
  ~CVpFrameWork() override;

  /// False when a strategy could not be allocated.
  bool IsComplete() const { return m_bComplete; }

  EResult Init(int32_t iType, void* pCfg) override;
  EResult Uninit(int32_t iType) override;
  EResult Flush(int32_t iType) override;
  EResult Process(int32_t iType, SPixMap* pSrc, SPixMap* pDst) override;
  EResult Get(int32_t iType, void* pParam) override;
  EResult Set(int32_t iType, void* pParam) override;
  EResult SpecialFeature(int32_t iType, void* pIn, void* pOut) override;

  /// The map checks of Process as a predicate (false for method 0).
  bool CheckValid(int32_t iMethod, const SPixMap& sSrc, const SPixMap& sDst) const;

 private:
  EResult CheckMaps(int32_t iMethod, const SPixMap& sSrc, const SPixMap& sDst) const;
  IStrategy* CreateStrategy(int32_t iMethod, uint32_t uiCpuFlag);

  IStrategy* m_pStgChain[kMaxStrategyNum];
  QuelCommon::CQuelLock m_mutes;  ///< held around every strategy call
  uint32_t m_uiCpuFlag;
  bool m_bComplete;
};

/// Function-table forms of the object's calls; RET_INVALIDPARAM for a null handle.
EResult Init(void* h, int32_t iType, void* pCfg);
EResult Uninit(void* h, int32_t iType);
EResult Flush(void* h, int32_t iType);
EResult Process(void* h, int32_t iType, SPixMap* pSrc, SPixMap* pDst);
EResult Get(void* h, int32_t iType, void* pParam);
EResult Set(void* h, int32_t iType, void* pParam);
EResult SpecialFeature(void* h, int32_t iType, void* pIn, void* pOut);

}  // namespace QuelVP

#endif
