// Zorvan. Licensed under the BSD 2-Clause licence.
// QuelFrameWork.cpp: the exported pre-processing factory, the strategy table and the pixel-map checks
#include "processing/QuelFrameWork.h"

#include <string.h>

#include <new>

#include "common/cpu.h"
#include "processing/AdaptiveQuantization.h"
#include "processing/BackgroundDetection.h"
#include "processing/ComplexityAnalysis.h"
#include "processing/SceneChangeDetection.h"
#include "processing/ScrollDetection.h"
#include "processing/denoise.h"
#include "processing/downsample.h"
#include "processing/imagerotate.h"
#include "processing/vaacalculation.h"

// Builds one strategy object per method and routes calls to it by method number, either through a
// C++ object or through a table of functions that forward to the same kind of object. Process
// works on copies of the two pixel maps, checks them against the needs of the method and then
// hands them to the strategy. Calls into the strategies run under one mutex, so work on different
// methods is serialised too. An instance must be destroyed with the same interface form it was
// created with.
static_assert(sizeof(SScrollDetectionParam) == 32, "record of method 12 is 32 bytes");
static_assert(sizeof(SSceneChangeResult) == 56, "record of methods 3 and 4 is 56 bytes");

namespace QuelVP {

namespace {

// Planes each method reads or writes: source luma always; chroma, destination and equal sizes
// as listed. Methods 9 and 10 take an optional reference, which must match when present.
struct SMethodNeeds {
  bool bSrcChroma;
  bool bDst;
  bool bDstChroma;
  bool bSameSize;
};

// Rows are indexed by MethodSlot, so their order must follow the method numbers; a misplaced row
// would silently apply another method's checks.
const SMethodNeeds kNeeds[kMaxStrategyNum] = {
    {false, false, false, false},  // 1 none
    {true, false, false, false},   // 2 denoise (in place)
    {false, true, false, true},    // 3 scene change, camera
    {false, true, false, true},    // 4 scene change, screen
    {true, true, true, false},     // 5 downsample (destination smaller)
    {false, true, false, true},    // 6 VAA
    {true, true, true, true},      // 7 background
    {false, true, false, true},    // 8 adaptive quantisation
    {false, false, false, true},   // 9 complexity
    {false, false, false, true},   // 10 screen complexity
    {true, true, true, false},     // 11 rotation (destination rotated)
    {false, true, false, true},    // 12 scroll
};

bool HasPlanes(const SPixMap& m) { return m.pPixel[0] != nullptr; }

// A map with planes: a sane rectangle inside the luma rows and, with chroma, inside the chroma rows.
bool CheckRect(const SPixMap& m, bool bChroma) {
  const SRect& r = m.sRect;
  if (r.iRectWidth <= 0 || r.iRectHeight <= 0) return false;
  // The product is taken in 64 bits because two large 32-bit sides could overflow. 4096 x 2304
  // equals the limit and passes; 4096 x 2305 fails.
  if (static_cast<int64_t>(r.iRectWidth) * r.iRectHeight > kMaxPixMapSamples) return false;
  if (r.iRectTop < 0 || r.iRectLeft < 0 || r.iRectTop >= r.iRectHeight || r.iRectLeft >= r.iRectWidth) return false;
  // The stride must cover the left offset as well as the width: left 16 and width 640 need at
  // least 656.
  if (static_cast<int64_t>(m.iStride[0]) < static_cast<int64_t>(r.iRectLeft) + r.iRectWidth) return false;
  if (bChroma) {
    // The halves are rounded down separately, so left 3 and width 5 give 1 + 2 = 3 samples. Width
    // 1 at left 0 gives 0, which is why a stride of zero or less is refused by a test of its own.
    const int32_t iChromaWidth = (r.iRectLeft >> 1) + (r.iRectWidth >> 1);
    for (int p = 1; p < 3; ++p)
      if (m.pPixel[p] == nullptr || m.iStride[p] < iChromaWidth || m.iStride[p] <= 0) return false;
  }
  return true;
}

// Turns any C++ exception, such as one from locking the mutex, into RET_UNEXPECTED, so callers of
// the interface see result codes only.
template <typename F>
EResult Guard(F&& f) {
  try {
    return f();
  } catch (...) {
    return RET_UNEXPECTED;
  }
}

}  // namespace

// Out-of-range numbers are clamped, not refused: 0x102 keeps its low byte 2 and gives slot 1, 0
// gives slot 0, and -1 becomes 255 and gives slot 11. The result is therefore a valid index into
// the strategy table and kNeeds.
int32_t MethodSlot(int32_t iMethod) {
  int32_t m = iMethod & 0xff;
  if (m < METHOD_COLORSPACE_CONVERT) m = METHOD_COLORSPACE_CONVERT;
  if (m > METHOD_SCROLL_DETECTION) m = METHOD_SCROLL_DETECTION;
  return m - METHOD_COLORSPACE_CONVERT;
}

CVpFrameWork::CVpFrameWork() : m_uiCpuFlag(0), m_bComplete(true) {
  m_uiCpuFlag = QuelCPUFeatureDetect(nullptr);
  for (int32_t i = 0; i < kMaxStrategyNum; ++i) {
    const int32_t iMethod = i + METHOD_COLORSPACE_CONVERT;
    m_pStgChain[i] = CreateStrategy(iMethod, m_uiCpuFlag);
    // Slot 0 is null by design, so it does not count as a failed allocation. Construction itself
    // carries on after a failure; the creator must ask IsComplete.
    if (m_pStgChain[i] == nullptr && iMethod != METHOD_COLORSPACE_CONVERT) m_bComplete = false;
  }
}

CVpFrameWork::~CVpFrameWork() {
  for (int32_t i = 0; i < kMaxStrategyNum; ++i) {
    delete m_pStgChain[i];
    m_pStgChain[i] = nullptr;
  }
}

// Allocation uses the non-throwing new, so running out of memory shows up as null, the same value
// the default case gives for a method without a strategy.
IStrategy* CVpFrameWork::CreateStrategy(int32_t iMethod, uint32_t uiCpuFlag) {
  switch (iMethod) {
    case METHOD_DENOISE: return new (std::nothrow) CDenoiser(uiCpuFlag);
    case METHOD_SCENE_CHANGE_DETECTION_VIDEO:
    case METHOD_SCENE_CHANGE_DETECTION_SCREEN: return BuildSceneChangeDetection(static_cast<EMethods>(iMethod), uiCpuFlag);
    case METHOD_DOWNSAMPLE: return new (std::nothrow) CDownsampling(uiCpuFlag);
    case METHOD_VAA_STATISTICS: return new (std::nothrow) CVAACalculation(uiCpuFlag);
    case METHOD_BACKGROUND_DETECTION: return new (std::nothrow) CBackgroundDetection(uiCpuFlag);
    case METHOD_ADAPTIVE_QUANT: return new (std::nothrow) CAdaptiveQuantization(uiCpuFlag);
    case METHOD_COMPLEXITY_ANALYSIS: return new (std::nothrow) CComplexityAnalysis(uiCpuFlag);
    case METHOD_COMPLEXITY_ANALYSIS_SCREEN: return new (std::nothrow) CComplexityAnalysisScreen(uiCpuFlag);
    case METHOD_IMAGE_ROTATE: return new (std::nothrow) CImageRotating(uiCpuFlag);
    case METHOD_SCROLL_DETECTION: return new (std::nothrow) CScrollDetection(uiCpuFlag);
    default: return nullptr;
  }
}

EResult CVpFrameWork::Init(int32_t iType, void* pCfg) {
  return Guard([&] {
    Uninit(iType);
    IStrategy* p = m_pStgChain[MethodSlot(iType)];
    if (p == nullptr) return RET_SUCCESS;
    QuelCommon::CQuelAutoLock lock(m_mutes);
    return p->Init(0, pCfg);
  });
}

EResult CVpFrameWork::Uninit(int32_t iType) {
  return Guard([&] {
    IStrategy* p = m_pStgChain[MethodSlot(iType)];
    if (p == nullptr) return RET_SUCCESS;
    QuelCommon::CQuelAutoLock lock(m_mutes);
    return p->Uninit(0);
  });
}

EResult CVpFrameWork::Flush(int32_t iType) {
  (void)iType;
  return RET_SUCCESS;
}

EResult CVpFrameWork::SpecialFeature(int32_t iType, void* pIn, void* pOut) {
  (void)iType;
  (void)pIn;
  (void)pOut;
  return RET_SUCCESS;
}

EResult CVpFrameWork::Get(int32_t iType, void* pParam) {
  return Guard([&] {
    if (pParam == nullptr) return RET_INVALIDPARAM;
    IStrategy* p = m_pStgChain[MethodSlot(iType)];
    if (p == nullptr) return RET_SUCCESS;
    QuelCommon::CQuelAutoLock lock(m_mutes);
    return p->Get(0, pParam);
  });
}

EResult CVpFrameWork::Set(int32_t iType, void* pParam) {
  return Guard([&] {
    if (pParam == nullptr) return RET_INVALIDPARAM;
    IStrategy* p = m_pStgChain[MethodSlot(iType)];
    if (p == nullptr) return RET_SUCCESS;
    QuelCommon::CQuelAutoLock lock(m_mutes);
    return p->Set(0, pParam);
  });
}

// Format, rectangle and line-size checks of both maps, then the planes the method needs.
EResult CVpFrameWork::CheckMaps(int32_t iMethod, const SPixMap& sSrc, const SPixMap& sDst) const {
  const int32_t iSlot = MethodSlot(iMethod);
  // The clamped method number is rebuilt from the slot, so the comparisons below agree with the
  // strategy that will be picked.
  const int32_t m = iSlot + METHOD_COLORSPACE_CONVERT;
  // The luma pointer alone decides whether a map is present; an absent map must then have no
  // chroma pointers either.
  const bool bSrc = HasPlanes(sSrc), bDst = HasPlanes(sDst);
  if ((!bSrc && (sSrc.pPixel[1] || sSrc.pPixel[2])) || (!bDst && (sDst.pPixel[1] || sDst.pPixel[2])))
    return RET_INVALIDPARAM;
  if (m != METHOD_COLORSPACE_CONVERT && bSrc) {
    if (sSrc.eFormat != VIDEO_FORMAT_I420 && sSrc.eFormat != VIDEO_FORMAT_YV12) return RET_INVALIDPARAM;
    if (bDst && sDst.eFormat != sSrc.eFormat) return RET_INVALIDPARAM;
  }
  // Method 1 takes either map as optional and ignores formats. Success here does not mean it can
  // run: Process still finds its slot empty and returns RET_NOTSUPPORTED.
  if (m == METHOD_COLORSPACE_CONVERT) {
    if ((bSrc && !CheckRect(sSrc, false)) || (bDst && !CheckRect(sDst, false))) return RET_INVALIDPARAM;
    return RET_SUCCESS;
  }
  const SMethodNeeds& n = kNeeds[iSlot];
  if (!bSrc || !CheckRect(sSrc, n.bSrcChroma)) return RET_INVALIDPARAM;
  if (n.bDst && !bDst) return RET_INVALIDPARAM;
  // A destination that is given is checked even where the method does not need one, which covers
  // the optional reference of methods 9 and 10.
  if (bDst) {
    if (!CheckRect(sDst, n.bDstChroma)) return RET_INVALIDPARAM;
    if (n.bSameSize && (sSrc.sRect.iRectWidth != sDst.sRect.iRectWidth ||
                        sSrc.sRect.iRectHeight != sDst.sRect.iRectHeight))
      return RET_INVALIDPARAM;
  }
  return RET_SUCCESS;
}

bool CVpFrameWork::CheckValid(int32_t iMethod, const SPixMap& sSrc, const SPixMap& sDst) const {
  // Without this test 0 would be clamped to method 1 and could pass the map checks.
  if (iMethod == METHOD_NULL) return false;
  return CheckMaps(iMethod, sSrc, sDst) == RET_SUCCESS;
}

EResult CVpFrameWork::Process(int32_t iType, SPixMap* pSrcPixMap, SPixMap* pDstPixMap) {
  return Guard([&] {
    SPixMap sSrc, sDst;
    memset(&sSrc, 0, sizeof(sSrc));
    memset(&sDst, 0, sizeof(sDst));
    if (pSrcPixMap) sSrc = *pSrcPixMap;
    if (pDstPixMap) sDst = *pDstPixMap;
    const EResult eCheck = CheckMaps(iType, sSrc, sDst);
    if (eCheck != RET_SUCCESS) return eCheck;
    IStrategy* p = m_pStgChain[MethodSlot(iType)];
    if (p == nullptr) return RET_NOTSUPPORTED;
    QuelCommon::CQuelAutoLock lock(m_mutes);
    return p->Process(0, &sSrc, HasPlanes(sDst) ? &sDst : nullptr);
  });
}

// The handle must be the CVpFrameWork pointer kept in pCtx of the table, not the table itself,
// because the cast from void* cannot detect a wrong type.
EResult Init(void* h, int32_t iType, void* pCfg) {
  return h ? static_cast<CVpFrameWork*>(h)->Init(iType, pCfg) : RET_INVALIDPARAM;
}
EResult Uninit(void* h, int32_t iType) { return h ? static_cast<CVpFrameWork*>(h)->Uninit(iType) : RET_INVALIDPARAM; }
EResult Flush(void* h, int32_t iType) { return h ? static_cast<CVpFrameWork*>(h)->Flush(iType) : RET_INVALIDPARAM; }
EResult Process(void* h, int32_t iType, SPixMap* pSrc, SPixMap* pDst) {
  return h ? static_cast<CVpFrameWork*>(h)->Process(iType, pSrc, pDst) : RET_INVALIDPARAM;
}
EResult Get(void* h, int32_t iType, void* pParam) {
  return h ? static_cast<CVpFrameWork*>(h)->Get(iType, pParam) : RET_INVALIDPARAM;
}
EResult Set(void* h, int32_t iType, void* pParam) {
  return h ? static_cast<CVpFrameWork*>(h)->Set(iType, pParam) : RET_INVALIDPARAM;
}
EResult SpecialFeature(void* h, int32_t iType, void* pIn, void* pOut) {
  return h ? static_cast<CVpFrameWork*>(h)->SpecialFeature(iType, pIn, pOut) : RET_INVALIDPARAM;
}

}  // namespace QuelVP

using QuelVP::CVpFrameWork;

// The object flag in iVersion selects the C++ object; otherwise the low 15 bits must not all be
// zero and a function table is made. Once ppCtx is known to be non-null its target is cleared, so
// a failure leaves the caller with null.
EResult QuelCreateVpInterface(void** ppCtx, int iVersion) {
  try {
    if (ppCtx == nullptr) return RET_INVALIDPARAM;
    *ppCtx = nullptr;
    if (iVersion & ZORVAN_VP_OBJECT_INTERFACE) {
      CVpFrameWork* p = new (std::nothrow) CVpFrameWork();
      if (p == nullptr) return RET_OUTOFMEMORY;
      if (!p->IsComplete()) {
        delete p;
        return RET_OUTOFMEMORY;
      }
      *ppCtx = static_cast<IQuelVP*>(p);
      return RET_SUCCESS;
    }
    if ((iVersion & 0x7fff) == 0) return RET_INVALIDPARAM;
    IQuelVPc* pTable = new (std::nothrow) IQuelVPc;
    if (pTable == nullptr) return RET_OUTOFMEMORY;
    CVpFrameWork* p = new (std::nothrow) CVpFrameWork();
    // Deleting null does nothing, so one branch handles both a failed allocation and an incomplete
    // object.
    if (p == nullptr || !p->IsComplete()) {
      delete p;
      delete pTable;
      return RET_OUTOFMEMORY;
    }
    pTable->pCtx = p;
    pTable->Init = QuelVP::Init;
    pTable->Uninit = QuelVP::Uninit;
    pTable->Flush = QuelVP::Flush;
    pTable->Process = QuelVP::Process;
    pTable->Get = QuelVP::Get;
    pTable->Set = QuelVP::Set;
    pTable->SpecialFeature = QuelVP::SpecialFeature;
    *ppCtx = pTable;
    return RET_SUCCESS;
  } catch (...) {
    return RET_UNEXPECTED;
  }
}

EResult QuelDestroyVpInterface(void* pCtx, int iVersion) {
  try {
    if (iVersion & ZORVAN_VP_OBJECT_INTERFACE) {
      // The cast names IQuelVP because that is the type the pointer had when it was stored as
      // void*; a null pCtx is accepted.
      delete static_cast<IQuelVP*>(pCtx);
      return RET_SUCCESS;
    }
    if ((iVersion & 0x7fff) == 0) return RET_INVALIDPARAM;
    IQuelVPc* pTable = static_cast<IQuelVPc*>(pCtx);
    if (pTable != nullptr) {
      // The object goes first, as its address is held in the table.
      delete static_cast<CVpFrameWork*>(pTable->pCtx);
      delete pTable;
    }
    return RET_SUCCESS;
  } catch (...) {
    return RET_UNEXPECTED;
  }
}
