// Zorvan. Licensed under the BSD 2-Clause licence.
// svc_motion_estimate.cpp: the integer motion search, SATD re-costing, sub-sample refinement and the mvd cost table
#include "encoder/svc_motion_estimate.h"

#include <assert.h>
#include <string.h>

#include <new>

#include "common/level_limits.h"
#include "encoder/encoder_context.h"
#include "encoder/function_table.h"
#include "encoder/qp_tables.h"

namespace QuelEnc {

namespace {

// Length in bits of the se(v) code of d (9.1.1: codeNum 2|d| - 1 for d > 0, 2|d| otherwise).
int32_t SignedExpGolombBits(int32_t d) {
  const uint32_t kuiCodeNum = d > 0 ? static_cast<uint32_t>(2 * d - 1) : static_cast<uint32_t>(-2 * d);
  return 2 * (31 - __builtin_clz(kuiCodeNum + 1)) + 1;
}

inline int32_t Clip3(int32_t v, int32_t iMin, int32_t iMax) {
  return v < iMin ? iMin : (v > iMax ? iMax : v);
}

inline TagMV MakeMv(int32_t x, int32_t y) {
  TagMV s;
  s.iMvX = static_cast<int16_t>(x);
  s.iMvY = static_cast<int16_t>(y);
  return s;
}

// Integer position of a quarter-sample vector ((v + 2) >> 2) clipped into the window.
TagMV ToIntegerInWindow(TagMV kMv, const TagMbCache* kpMbCache) {
  return MakeMv(Clip3((kMv.iMvX + 2) >> 2, kpMbCache->iMvWindowMin[0], kpMbCache->iMvWindowMax[0]),
                Clip3((kMv.iMvY + 2) >> 2, kpMbCache->iMvWindowMin[1], kpMbCache->iMvWindowMax[1]));
}

inline uint32_t IntegerMvdCost(const uint16_t* kpRow, TagMV kIntMv, TagMV kMvp) {
  return MvdCost(kpRow, MakeMv(kIntMv.iMvX * 4, kIntMv.iMvY * 4), kMvp);
}

}  // namespace

int32_t QuelMvRangeOfLevel(int32_t iLevelIdc) {
  for (int32_t i = 0; i < QuelCommon::LEVEL_NUMBER; ++i)
    if (QuelCommon::g_ksLevelLimits[i].uiLevelIdc == iLevelIdc) return -QuelCommon::g_ksLevelLimits[i].iMinVmv / 4;
  return 64;  // an unknown level: the smallest range
}

namespace {

// Fills the 52 rows of the table: each code length is found once and used for all rows.
void FillMvdCostTable(uint16_t* pTable) {
  uint16_t* pCentre = pTable + kiMvdCostRowCentre;
  for (int32_t d = -kiMvdCostRowCentre; d <= kiMvdCostRowCentre; ++d) {
    const int32_t kiBits = SignedExpGolombBits(d);
    for (int32_t q = 0; q < 52; ++q) {
      const int32_t iCost = g_kiQpCostTable[q] * kiBits;
      pCentre[q * kiMvdCostRowStride + d] = static_cast<uint16_t>(iCost > 65535 ? 65535 : iCost);
    }
  }
}

// The table every encoder starts from, made once per process (null when that allocation failed).
const uint16_t* ProcessMvdCostTable() {
  static const uint16_t* s_kpTable = [] {
    uint16_t* p = new (std::nothrow) uint16_t[52 * kiMvdCostRowStride];
    if (p) FillMvdCostTable(p);
    return p;
  }();
  return s_kpTable;
}

}  // namespace

int32_t QuelInitMvdCostTable(TagQuelEncCtx* pCtx) {
  const uint32_t kuiBytes = static_cast<uint32_t>(sizeof(uint16_t) * 52 * kiMvdCostRowStride);
  // Not cleared: every entry is set below.
  pCtx->pMvdCostTable = static_cast<uint16_t*>(pCtx->pMemAlign->QuelMalloc(kuiBytes, "pMvdCostTable"));
  if (!pCtx->pMvdCostTable) return 1;
  pCtx->iMvdCostTableSize = 52 * kiMvdCostRowStride;
  pCtx->iMvdCostTableStride = kiMvdCostRowStride;
  if (const uint16_t* kpShared = ProcessMvdCostTable())
    memcpy(pCtx->pMvdCostTable, kpShared, kuiBytes);
  else
    FillMvdCostTable(pCtx->pMvdCostTable);
  return 0;
}

void QuelFreeMvdCostTable(TagQuelEncCtx* pCtx) {
  if (pCtx->pMvdCostTable) pCtx->pMemAlign->QuelFree(pCtx->pMvdCostTable, "pMvdCostTable");
  pCtx->pMvdCostTable = nullptr;
}

uint16_t* QuelMvdCostRow(const TagQuelEncCtx* kpCtx, int32_t iQp) {
  return kpCtx->pMvdCostTable + Clip3(iQp, 0, 51) * kiMvdCostRowStride + kiMvdCostRowCentre;
}

int32_t PredictSad(const int8_t* kpRef, const int32_t* kpSad, int8_t iRef) {
  const bool kbCAvail = kpRef[2] != -2;
  const int8_t kiRefC = kbCAvail ? kpRef[2] : kpRef[3];
  const int32_t kiSadC = kbCAvail ? kpSad[2] : kpSad[3];
  int32_t iCost;
  if (kpRef[1] == -2 && kiRefC == -2 && kpRef[0] != -2) {
    iCost = kpSad[0];
  } else {
    const int32_t kiMatch = (kpRef[0] == iRef ? 1 : 0) + (kpRef[1] == iRef ? 2 : 0) + (kiRefC == iRef ? 4 : 0);
    if (kiMatch == 1)
      iCost = kpSad[0];
    else if (kiMatch == 2)
      iCost = kpSad[1];
    else if (kiMatch == 4)
      iCost = kiSadC;
    else {
      const int32_t a = kpSad[0], b = kpSad[1], c = kiSadC;
      iCost = a + b + c - (a < b ? (a < c ? a : c) : (b < c ? b : c)) - (a > b ? (a > c ? a : c) : (b > c ? b : c));
    }
  }
  return (iCost * 64 - iCost * 6 + 32) >> 6;
}

bool QuelMotionEstimateInitialPoint(const TagQuelFuncPointerList* kpFuncs, TagQuelME* pMe, const TagMbCache* kpMbCache,
                                    int32_t iEncStride, int32_t iRefStride) {
  const QuelCommon::PSampleSadSatdCostFunc pfnSad = kpFuncs->sSampleDealingFuncs.pfnSampleSad[pMe->uiBlockSize];
  const uint16_t* kpRow = pMe->pMvdCost;
  const TagMV kMvp = pMe->sMvp;
  const TagMV kPred = ToIntegerInWindow(kMvp, kpMbCache);
  TagMV sBest = kPred;
  uint8_t* pBestRef = pMe->pColoRefMb + kPred.iMvY * iRefStride + kPred.iMvX;
  uint32_t uiBest =
      static_cast<uint32_t>(pfnSad(pMe->pEncMb, iEncStride, pBestRef, iRefStride)) + IntegerMvdCost(kpRow, kPred, kMvp);
  for (int32_t i = 0; i < kpMbCache->iMvCandidateNum; ++i) {
    const TagMV kCand = ToIntegerInWindow(kpMbCache->sMvCandidates[i], kpMbCache);
    if (kCand.iMvX == kPred.iMvX && kCand.iMvY == kPred.iMvY) continue;
    uint8_t* pRef = pMe->pColoRefMb + kCand.iMvY * iRefStride + kCand.iMvX;
    const uint32_t kuiCost =
        static_cast<uint32_t>(pfnSad(pMe->pEncMb, iEncStride, pRef, iRefStride)) + IntegerMvdCost(kpRow, kCand, kMvp);
    if (kuiCost < uiBest) {
      uiBest = kuiCost;
      sBest = kCand;
      pBestRef = pRef;
    }
  }
  if (kpFuncs->pfnCheckDirectionalMv &&
      kpFuncs->pfnCheckDirectionalMv(pfnSad, pMe, kpMbCache, iEncStride, iRefStride, &uiBest)) {
    sBest = pMe->sDirectionalMv;
    pBestRef = pMe->pColoRefMb + sBest.iMvY * iRefStride + sBest.iMvX;
  }
  pMe->sMv = sBest;
  pMe->pRefMb = pBestRef;
  pMe->uiSadCost = uiBest;
  if (uiBest < pMe->uiSadPred) {
    pMe->sMv = MakeMv(sBest.iMvX * 4, sBest.iMvY * 4);
    pMe->uiSatdCost = uiBest;
    return true;
  }
  return false;
}

void QuelDiamondSearch(const TagQuelFuncPointerList* kpFuncs, TagQuelME* pMe, const TagMbCache* kpMbCache,
                       int32_t iEncStride, int32_t iRefStride) {
  const QuelCommon::PSample4SadCostFunc pfnSad4 = kpFuncs->sSampleDealingFuncs.pfnSample4Sad[pMe->uiBlockSize];
  const uint16_t* kpRow = pMe->pMvdCost;
  const TagMV kMvp = pMe->sMvp;
  TagMV sBest = pMe->sMv;
  uint8_t* pBestRef = pMe->pRefMb;
  uint32_t uiBest = pMe->uiSadCost;
  static const int32_t kiDx[4] = {0, 0, -1, 1};  // up, down, left, right
  static const int32_t kiDy[4] = {-1, 1, 0, 0};
  for (int32_t iStep = 0; iStep < 16; ++iStep) {
    if (sBest.iMvX < kpMbCache->iMvWindowMin[0] || sBest.iMvX >= kpMbCache->iMvWindowMax[0] ||
        sBest.iMvY < kpMbCache->iMvWindowMin[1] || sBest.iMvY >= kpMbCache->iMvWindowMax[1])
      break;
    int32_t iSad[4];
    pfnSad4(pMe->pEncMb, iEncStride, pBestRef, iRefStride, iSad);
    int32_t iWinner = -1;
    uint32_t uiWinner = uiBest;
    for (int32_t k = 0; k < 4; ++k) {
      const TagMV kMv = MakeMv(sBest.iMvX + kiDx[k], sBest.iMvY + kiDy[k]);
      const uint32_t kuiCost = static_cast<uint32_t>(iSad[k]) + IntegerMvdCost(kpRow, kMv, kMvp);
      if (kuiCost < uiWinner) {
        uiWinner = kuiCost;
        iWinner = k;
      }
    }
    if (iWinner < 0) break;
    sBest = MakeMv(sBest.iMvX + kiDx[iWinner], sBest.iMvY + kiDy[iWinner]);
    pBestRef += kiDy[iWinner] * iRefStride + kiDx[iWinner];
    uiBest = uiWinner;
  }
  pMe->sMv = sBest;
  pMe->pRefMb = pBestRef;
  pMe->uiSadCost = uiBest;
  pMe->uiSatdCost = uiBest;
}

void CalculateSatdCost(const TagQuelFuncPointerList* kpFuncs, TagQuelME* pMe, int32_t iEncStride, int32_t iRefStride) {
  const QuelCommon::PSampleSadSatdCostFunc pfnSatd = kpFuncs->sSampleDealingFuncs.pfnSampleSatd[pMe->uiBlockSize];
  pMe->uiSadPred = static_cast<uint32_t>(pfnSatd(pMe->pEncMb, iEncStride, pMe->pRefMb, iRefStride));
  pMe->uiSatdCost = pMe->uiSadPred + MvdCost(pMe->pMvdCost, pMe->sMv, pMe->sMvp);
}

void QuelMotionEstimateSearch(const TagQuelFuncPointerList* kpFuncs, TagQuelME* pMe, TagMbCache* pMbCache,
                              int32_t iEncStride, int32_t iRefStride, bool bSatd) {
  if (!QuelMotionEstimateInitialPoint(kpFuncs, pMe, pMbCache, iEncStride, iRefStride)) {
    const PSearchMethodFunc kpfnMethod = kpFuncs->pfnSearchMethod[pMe->uiBlockSize];
    if (kpfnMethod)
      kpfnMethod(kpFuncs, pMe, pMbCache, iEncStride, iRefStride);
    else
      QuelDiamondSearch(kpFuncs, pMe, pMbCache, iEncStride, iRefStride);
    pMe->sMv = MakeMv(pMe->sMv.iMvX * 4, pMe->sMv.iMvY * 4);
    pMe->uiSatdCost = pMe->uiSadCost;
  }
  if (bSatd) CalculateSatdCost(kpFuncs, pMe, iEncStride, iRefStride);
}

namespace {

// The half-sample planes of one refinement around the integer position G (stride 32, origin one row and one
// column before G), each covering what the eight candidates read: b (horizontal half samples) rows 0 .. h - 1,
// columns -1 .. w - 1; h (vertical) rows -1 .. h - 1, columns 0 .. w - 1; j (centre) rows -1 .. h - 1, columns
// -1 .. w - 1, computed only when a candidate needs it.
struct TagRefinePlanes {
  static constexpr int32_t kiStride = 32;
  const QuelCommon::TagMcFunc* kpMc;
  const uint8_t* kpInt;  ///< G in the reference picture
  int32_t iRefStride;
  int32_t iWidth, iHeight;
  uint8_t* pB;
  uint8_t* pH;
  uint8_t* pJ;
  bool bHaveJ;

  const uint8_t* B(int32_t x, int32_t y) const { return pB + (y + 1) * kiStride + x + 1; }
  const uint8_t* H(int32_t x, int32_t y) const { return pH + (y + 1) * kiStride + x + 1; }
  const uint8_t* J(int32_t x, int32_t y) {
    if (!bHaveJ) {
      const uint8_t* kpOrigin = kpInt - iRefStride - 1;
      kpMc->pfnMcHorVer22(kpOrigin, iRefStride, pJ, kiStride, iWidth, iHeight + 1);
      kpMc->pfnMcHorVer22(kpOrigin + iWidth, iRefStride, pJ + iWidth, kiStride, 1, iHeight + 1);
      bHaveJ = true;
    }
    return pJ + (y + 1) * kiStride + x + 1;
  }
  const uint8_t* G(int32_t x, int32_t y) const { return kpInt + y * iRefStride + x; }

  // The prediction at quarter-sample offset (qx, qy) from G (each -3 .. 3), as the luma interpolation of the
  // H.264 standard forms it: a plane block when the position is a whole or half sample, else the rounded mean of
  // its two neighbours written to pTmp (line size 16). *pStride receives the line size of the returned block.
  // The planes cover every offset with |qx| + |qy| <= 3, which holds all the refinement's candidates.
  const uint8_t* Predict(int32_t qx, int32_t qy, uint8_t* pTmp, int32_t* pStride) {
    assert((qx < 0 ? -qx : qx) + (qy < 0 ? -qy : qy) <= 3);
    const int32_t x = qx >> 2, y = qy >> 2, fx = qx & 3, fy = qy & 3;
    const uint8_t* kpA = nullptr;
    const uint8_t* kpC = nullptr;
    int32_t iStrideA = kiStride, iStrideC = kiStride;
    switch (fx * 4 + fy) {
      case 0: *pStride = iRefStride; return G(x, y);
      case 2 * 4 + 0: *pStride = kiStride; return B(x, y);
      case 0 * 4 + 2: *pStride = kiStride; return H(x, y);
      case 2 * 4 + 2: *pStride = kiStride; return J(x, y);
      case 1 * 4 + 0: kpA = G(x, y); iStrideA = iRefStride; kpC = B(x, y); break;
      case 3 * 4 + 0: kpA = B(x, y); kpC = G(x + 1, y); iStrideC = iRefStride; break;
      case 0 * 4 + 1: kpA = G(x, y); iStrideA = iRefStride; kpC = H(x, y); break;
      case 0 * 4 + 3: kpA = H(x, y); kpC = G(x, y + 1); iStrideC = iRefStride; break;
      case 1 * 4 + 1: kpA = B(x, y); kpC = H(x, y); break;
      case 3 * 4 + 1: kpA = B(x, y); kpC = H(x + 1, y); break;
      case 1 * 4 + 3: kpA = B(x, y + 1); kpC = H(x, y); break;
      case 3 * 4 + 3: kpA = B(x, y + 1); kpC = H(x + 1, y); break;
      case 2 * 4 + 1: kpA = B(x, y); kpC = J(x, y); break;
      case 2 * 4 + 3: kpA = J(x, y); kpC = B(x, y + 1); break;
      case 1 * 4 + 2: kpA = H(x, y); kpC = J(x, y); break;
      default: kpA = J(x, y); kpC = H(x + 1, y); break;  // (3, 2)
    }
    kpMc->pfnPixelAvg(pTmp, 16, kpA, iStrideA, kpC, iStrideC, iWidth, iHeight);
    *pStride = 16;
    return pTmp;
  }
};

}  // namespace

void MeRefineFracPixel(const TagQuelFuncPointerList* kpFuncs, uint8_t* pPredOut, TagQuelME* pMe, uint8_t* pWork,
                       int32_t iWidth, int32_t iHeight, int32_t iEncStride, int32_t iRefStride, bool bSatdKnown) {
  const QuelCommon::PSampleSadSatdCostFunc pfnSatd = kpFuncs->sSampleDealingFuncs.pfnSampleSatd[pMe->uiBlockSize];
  const uint16_t* kpRow = pMe->pMvdCost;
  const TagMV kInt = pMe->sMv;
  TagRefinePlanes sPlanes;
  sPlanes.kpMc = &kpFuncs->sMcFuncs;
  sPlanes.kpInt = pMe->pColoRefMb + (kInt.iMvY >> 2) * iRefStride + (kInt.iMvX >> 2);
  sPlanes.iRefStride = iRefStride;
  sPlanes.iWidth = iWidth;
  sPlanes.iHeight = iHeight;
  sPlanes.pB = pWork;
  sPlanes.pH = pWork + 640;
  sPlanes.pJ = pWork + 1280;
  sPlanes.bHaveJ = false;
  uint8_t* pTmp[2] = {pWork + 1920, pWork + 2176};
  // The integer position: its SATD is the one the search stored when it re-costed by SATD.
  const uint8_t* kpBest = sPlanes.kpInt;
  int32_t iBestStride = iRefStride, iBestTmp = -1;
  TagMV sBest = kInt;
  const uint32_t kuiIntSatd =
      bSatdKnown ? pMe->uiSadPred : static_cast<uint32_t>(pfnSatd(pMe->pEncMb, iEncStride, kpBest, iRefStride));
  uint32_t uiBest = kuiIntSatd + MvdCost(kpRow, sBest, pMe->sMvp);
  // Only what the candidates read: b at rows 0 .. h - 1, columns -1 .. w - 1 (a block of the partition's width, the
  // kernels' fast width, and the last column on its own); h at rows -1 .. h - 1, columns 0 .. w - 1.
  const int32_t kiPs = TagRefinePlanes::kiStride;
  const uint8_t* kpLeft = sPlanes.kpInt - 1;
  uint8_t* pB0 = sPlanes.pB + kiPs;
  kpFuncs->sMcFuncs.pfnMcHorVer20(kpLeft, iRefStride, pB0, kiPs, iWidth, iHeight);
  kpFuncs->sMcFuncs.pfnMcHorVer20(kpLeft + iWidth, iRefStride, pB0 + iWidth, kiPs, 1, iHeight);
  kpFuncs->sMcFuncs.pfnMcHorVer02(sPlanes.kpInt - iRefStride, iRefStride, sPlanes.pH + 1, kiPs, iWidth, iHeight + 1);
  // Half samples around the integer position, then quarter samples around the winner: up, down, left, right.
  for (int32_t iStepSize = 2; iStepSize >= 1; --iStepSize) {
    const TagMV kCentre = sBest;
    const int32_t kiDx[4] = {0, 0, -iStepSize, iStepSize};
    const int32_t kiDy[4] = {-iStepSize, iStepSize, 0, 0};
    for (int32_t k = 0; k < 4; ++k) {
      const TagMV kMv = MakeMv(kCentre.iMvX + kiDx[k], kCentre.iMvY + kiDy[k]);
      const int32_t iTmp = iBestTmp == 0 ? 1 : 0;
      int32_t iStride = 16;
      const uint8_t* kpPred =
          sPlanes.Predict(kMv.iMvX - kInt.iMvX, kMv.iMvY - kInt.iMvY, pTmp[iTmp], &iStride);
      const uint32_t kuiCost =
          static_cast<uint32_t>(pfnSatd(pMe->pEncMb, iEncStride, kpPred, iStride)) + MvdCost(kpRow, kMv, pMe->sMvp);
      if (kuiCost < uiBest) {
        uiBest = kuiCost;
        sBest = kMv;
        kpBest = kpPred;
        iBestStride = iStride;
        iBestTmp = kpPred == pTmp[iTmp] ? iTmp : -1;
      }
    }
  }
  pMe->sMv = sBest;
  pMe->uiSatdCost = uiBest;
  for (int32_t y = 0; y < iHeight; ++y) memcpy(pPredOut + 16 * y, kpBest + y * iBestStride, iWidth);
}

}  // namespace QuelEnc
