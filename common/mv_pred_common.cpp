// Zorvan. Licensed under the BSD 2-Clause licence.
// mv_pred_common.cpp: median and directional motion-vector prediction (8.4.1.3), the P_Skip vector (8.4.1.1),
// temporal direct scale factors (8.4.1.2.3)
#include "common/mv_pred_common.h"

namespace QuelCommon {

namespace {

inline int32_t Median3(int32_t a, int32_t b, int32_t c) {
  const int32_t kiMin = a < b ? (a < c ? a : c) : (b < c ? b : c);
  const int32_t kiMax = a > b ? (a > c ? a : c) : (b > c ? b : c);
  return a + b + c - kiMin - kiMax;
}

// 8.4.1.3.1 on three neighbours (C already replaced by D when unavailable).
void MedianPredict(int8_t iRefA, const int16_t* pMvA, int8_t iRefB, const int16_t* pMvB, int8_t iRefC,
                   const int16_t* pMvC, int8_t iRef, int16_t iMvp[2]) {
  if (iRefB == kiRefNotAvail && iRefC == kiRefNotAvail && iRefA != kiRefNotAvail) {
    iMvp[0] = pMvA[0];
    iMvp[1] = pMvA[1];
    return;
  }
  const int32_t kiMatch = (iRefA == iRef ? 1 : 0) + (iRefB == iRef ? 2 : 0) + (iRefC == iRef ? 4 : 0);
  const int16_t* pOnly = kiMatch == 1 ? pMvA : kiMatch == 2 ? pMvB : kiMatch == 4 ? pMvC : nullptr;
  if (pOnly != nullptr) {
    iMvp[0] = pOnly[0];
    iMvp[1] = pOnly[1];
    return;
  }
  iMvp[0] = static_cast<int16_t>(Median3(pMvA[0], pMvB[0], pMvC[0]));
  iMvp[1] = static_cast<int16_t>(Median3(pMvA[1], pMvB[1], pMvC[1]));
}

}  // namespace

// ---------------- prediction on the caches ----------------

void PredMv(int16_t iMotionVector[LIST_A][kMvCacheSize][2], int8_t iRefIndex[LIST_A][kMvCacheSize],
            int32_t iListIdx, int32_t iPartIdx, int32_t iPartWidth, int8_t iRef, int16_t iMVP[2]) {
  const int32_t kiX = g_kuiCache30ScanIdx[iPartIdx & 15];
  const int32_t kiA = kiX - 1, kiB = kiX - kMvCacheStride, kiD = kiX - kMvCacheStride - 1;
  int32_t iC = kiX - kMvCacheStride + iPartWidth;
  if (iRefIndex[iListIdx][iC] == kiRefNotAvail)
    iC = kiD;
  MedianPredict(iRefIndex[iListIdx][kiA], iMotionVector[iListIdx][kiA], iRefIndex[iListIdx][kiB],
                iMotionVector[iListIdx][kiB], iRefIndex[iListIdx][iC], iMotionVector[iListIdx][iC], iRef, iMVP);
}

void PredInter16x8Mv(int16_t iMotionVector[LIST_A][kMvCacheSize][2], int8_t iRefIndex[LIST_A][kMvCacheSize],
                     int32_t iListIdx, int32_t iPartIdx, int8_t iRef, int16_t iMVP[2]) {
  // 8.4.1.3: upper partition from B, lower from A, when they use the same reference.
  const int32_t kiX = g_kuiCache30ScanIdx[iPartIdx == 0 ? 0 : 8];
  const int32_t kiN = iPartIdx == 0 ? kiX - kMvCacheStride : kiX - 1;
  if (iRefIndex[iListIdx][kiN] == iRef) {
    iMVP[0] = iMotionVector[iListIdx][kiN][0];
    iMVP[1] = iMotionVector[iListIdx][kiN][1];
    return;
  }
  PredMv(iMotionVector, iRefIndex, iListIdx, iPartIdx == 0 ? 0 : 8, 4, iRef, iMVP);
}

void PredInter8x16Mv(int16_t iMotionVector[LIST_A][kMvCacheSize][2], int8_t iRefIndex[LIST_A][kMvCacheSize],
                     int32_t iListIdx, int32_t iPartIdx, int8_t iRef, int16_t iMVP[2]) {
  // 8.4.1.3: left partition from A, right from C (or D), when they use the same reference.
  int32_t iN;
  if (iPartIdx == 0) {
    iN = g_kuiCache30ScanIdx[0] - 1;
  } else {
    const int32_t kiX = g_kuiCache30ScanIdx[4];
    iN = kiX - kMvCacheStride + 2;
    if (iRefIndex[iListIdx][iN] == kiRefNotAvail)
      iN = kiX - kMvCacheStride - 1;
  }
  if (iRefIndex[iListIdx][iN] == iRef) {
    iMVP[0] = iMotionVector[iListIdx][iN][0];
    iMVP[1] = iMotionVector[iListIdx][iN][1];
    return;
  }
  PredMv(iMotionVector, iRefIndex, iListIdx, iPartIdx == 0 ? 0 : 4, 2, iRef, iMVP);
}

// The 16x16 partition's median: C is replaced by D when it is not available.
void PredMv16x16FromNeighbours(const TagMbNeighbourMotion& kN, int32_t iList, int8_t iRef, int16_t iMvp[2]) {
  int8_t iRefC = kN.iRef[iList][kNeighC];
  const int16_t* pMvC = kN.iMv[iList][kNeighC];
  if (iRefC == kiRefNotAvail) {
    iRefC = kN.iRef[iList][kNeighD];
    pMvC = kN.iMv[iList][kNeighD];
  }
  MedianPredict(kN.iRef[iList][kNeighA], kN.iMv[iList][kNeighA], kN.iRef[iList][kNeighB], kN.iMv[iList][kNeighB],
                iRefC, pMvC, iRef, iMvp);
}

void PredPSkipMvCore(const TagMbNeighbourMotion& kN, int16_t iMvp[2]) {
  // 8.4.1.1
  iMvp[0] = iMvp[1] = 0;
  if (kN.iRef[LIST_0][kNeighA] == kiRefNotAvail || kN.iRef[LIST_0][kNeighB] == kiRefNotAvail)
    return;
  if (kN.iRef[LIST_0][kNeighA] == 0 && kN.iMv[LIST_0][kNeighA][0] == 0 && kN.iMv[LIST_0][kNeighA][1] == 0)
    return;
  if (kN.iRef[LIST_0][kNeighB] == 0 && kN.iMv[LIST_0][kNeighB][0] == 0 && kN.iMv[LIST_0][kNeighB][1] == 0)
    return;
  PredMv16x16FromNeighbours(kN, LIST_0, 0, iMvp);
}

void QuelComputeTemporalScaleCore(int32_t iCurPoc, int32_t iPocL1, const int32_t* pPocL0, const bool* pLongL0,
                                  int32_t iCount, int16_t* pScale) {
  // 8.4.1.2.3: DistScaleFactor per list-0 reference.
  for (int32_t i = 0; i < iCount; ++i) {
    const int64_t kiTd64 = static_cast<int64_t>(iPocL1) - pPocL0[i];
    const int64_t kiTb64 = static_cast<int64_t>(iCurPoc) - pPocL0[i];
    const int32_t kiTd = static_cast<int32_t>(kiTd64 < -128 ? -128 : kiTd64 > 127 ? 127 : kiTd64);
    const int32_t kiTb = static_cast<int32_t>(kiTb64 < -128 ? -128 : kiTb64 > 127 ? 127 : kiTb64);
    if (pLongL0[i] || kiTd == 0) {
      pScale[i] = 256;
      continue;
    }
    const int32_t kiTx = (16384 + (kiTd / 2 < 0 ? -(kiTd / 2) : kiTd / 2)) / kiTd;
    int32_t iScale = (kiTb * kiTx + 32) >> 6;
    iScale = iScale < -1024 ? -1024 : iScale > 1023 ? 1023 : iScale;
    pScale[i] = static_cast<int16_t>(iScale);
  }
}

}  // namespace QuelCommon
