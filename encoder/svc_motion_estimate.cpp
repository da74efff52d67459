// Zorvan. Licensed under the BSD 2-Clause licence.
// svc_motion_estimate.cpp: the integer motion search, SATD re-costing, sub-sample refinement and the mvd cost table
#include "encoder/svc_motion_estimate.h"

#include <string.h>

#include "common/level_limits.h"
#include "encoder/encoder_context.h"
#include "encoder/function_table.h"
#include "encoder/qp_tables.h"

namespace QuelEnc {

namespace {

// Length in bits of the se(v) code of d (9.1.1: codeNum 2|d| - 1 for d > 0, 2|d| otherwise).
int32_t SignedExpGolombBits(int32_t d) {
  const uint32_t kuiCodeNum = d > 0 ? static_cast<uint32_t>(2 * d - 1) : static_cast<uint32_t>(-2 * d);
  int32_t iLog = 0;
  for (uint32_t v = kuiCodeNum + 1; v > 1; v >>= 1) ++iLog;
  return 2 * iLog + 1;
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

int32_t QuelInitMvdCostTable(TagQuelEncCtx* pCtx) {
  const uint32_t kuiBytes = static_cast<uint32_t>(sizeof(uint16_t) * 52 * kiMvdCostRowStride);
  pCtx->pMvdCostTable = static_cast<uint16_t*>(pCtx->pMemAlign->QuelMallocz(kuiBytes, "pMvdCostTable"));
  if (!pCtx->pMvdCostTable) return 1;
  pCtx->iMvdCostTableSize = 52 * kiMvdCostRowStride;
  pCtx->iMvdCostTableStride = kiMvdCostRowStride;
  for (int32_t q = 0; q < 52; ++q) {
    uint16_t* pRow = pCtx->pMvdCostTable + q * kiMvdCostRowStride + kiMvdCostRowCentre;
    for (int32_t d = -kiMvdCostRowCentre; d <= kiMvdCostRowCentre; ++d) {
      const int32_t iCost = g_kiQpCostTable[q] * SignedExpGolombBits(d);
      pRow[d] = static_cast<uint16_t>(iCost > 65535 ? 65535 : iCost);
    }
  }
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

void MeRefineFracPixel(const TagQuelFuncPointerList* kpFuncs, uint8_t* pPredOut, TagQuelME* pMe, uint8_t* pWork,
                       int32_t iWidth, int32_t iHeight, int32_t iEncStride, int32_t iRefStride) {
  const QuelCommon::PSampleSadSatdCostFunc pfnSatd = kpFuncs->sSampleDealingFuncs.pfnSampleSatd[pMe->uiBlockSize];
  const QuelCommon::PMcLumaFunc pfnMc = kpFuncs->sMcFuncs.pfnMcLuma;
  const uint16_t* kpRow = pMe->pMvdCost;
  uint8_t* pCand = pWork;
  uint8_t* pBestPred = pWork + 256;
  // The integer position: the block straight from the reference.
  TagMV sBest = pMe->sMv;
  const uint8_t* kpIntRef = pMe->pColoRefMb + (sBest.iMvY >> 2) * iRefStride + (sBest.iMvX >> 2);
  for (int32_t y = 0; y < iHeight; ++y) memcpy(pBestPred + 16 * y, kpIntRef + y * iRefStride, iWidth);
  uint32_t uiBest =
      static_cast<uint32_t>(pfnSatd(pMe->pEncMb, iEncStride, pBestPred, 16)) + MvdCost(kpRow, sBest, pMe->sMvp);
  // Half samples around the integer position, then quarter samples around the winner: up, down, left, right.
  for (int32_t iStepSize = 2; iStepSize >= 1; --iStepSize) {
    const TagMV kCentre = sBest;
    const int32_t kiDx[4] = {0, 0, -iStepSize, iStepSize};
    const int32_t kiDy[4] = {-iStepSize, iStepSize, 0, 0};
    for (int32_t k = 0; k < 4; ++k) {
      const TagMV kMv = MakeMv(kCentre.iMvX + kiDx[k], kCentre.iMvY + kiDy[k]);
      const uint8_t* kpSrc = pMe->pColoRefMb + (kMv.iMvY >> 2) * iRefStride + (kMv.iMvX >> 2);
      pfnMc(kpSrc, iRefStride, pCand, 16, kMv.iMvX, kMv.iMvY, iWidth, iHeight);
      const uint32_t kuiCost =
          static_cast<uint32_t>(pfnSatd(pMe->pEncMb, iEncStride, pCand, 16)) + MvdCost(kpRow, kMv, pMe->sMvp);
      if (kuiCost < uiBest) {
        uiBest = kuiCost;
        sBest = kMv;
        uint8_t* pSwap = pBestPred;
        pBestPred = pCand;
        pCand = pSwap;
      }
    }
  }
  pMe->sMv = sBest;
  pMe->uiSatdCost = uiBest;
  for (int32_t y = 0; y < iHeight; ++y) memcpy(pPredOut + 16 * y, pBestPred + 16 * y, iWidth);
}

}  // namespace QuelEnc
