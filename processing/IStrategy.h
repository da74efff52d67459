// Zorvan. Licensed under the BSD 2-Clause licence.
// IStrategy.h: the base of the pre-processing strategies and the shared pixel-map helpers
#ifndef ZORVAN_PROCESSING_ISTRATEGY_H
#define ZORVAN_PROCESSING_ISTRATEGY_H

#include <stdint.h>

#include "zorvan/zorvan_vp.h"

namespace QuelVP {

/// One pre-processing method. Strategies keep per-call state and are not reentrant; the
/// frame-work object serialises the calls. Process gets maps that passed the frame-work checks.
class IStrategy {
 public:
  IStrategy() : m_eMethod(METHOD_NULL), m_eFormat(VIDEO_FORMAT_I420) {}
  virtual ~IStrategy() {}

  virtual EResult Init(int32_t iType, void* pCfg) {
    (void)iType;
    (void)pCfg;
    return RET_SUCCESS;
  }
  virtual EResult Uninit(int32_t iType) {
    (void)iType;
    return RET_SUCCESS;
  }
  virtual EResult Flush(int32_t iType) {
    (void)iType;
    return RET_SUCCESS;
  }
  virtual EResult Process(int32_t iType, SPixMap* pSrc, SPixMap* pDst) = 0;
  virtual EResult Get(int32_t iType, void* pParam) {
    (void)iType;
    (void)pParam;
    return RET_SUCCESS;
  }
  virtual EResult Set(int32_t iType, void* pParam) {
    (void)iType;
    (void)pParam;
    return RET_SUCCESS;
  }
  virtual EResult SpecialFeature(int32_t iType, void* pIn, void* pOut) {
    (void)iType;
    (void)pIn;
    (void)pOut;
    return RET_SUCCESS;
  }

  EMethods m_eMethod;        ///< the method number the strategy serves
  EVpVideoFormat m_eFormat;  ///< the sample format it works on
};

/// True when the map has all three planes.
inline bool HasThreePlanes(const SPixMap* p) {
  return p != nullptr && p->pPixel[0] != nullptr && p->pPixel[1] != nullptr && p->pPixel[2] != nullptr;
}

/// True when the two maps describe pictures of the same luma size.
inline bool SameSize(const SPixMap* a, const SPixMap* b) {
  return a->sRect.iRectWidth == b->sRect.iRectWidth && a->sRect.iRectHeight == b->sRect.iRectHeight;
}

}  // namespace QuelVP

#endif
