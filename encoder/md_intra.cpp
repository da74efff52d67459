// Zorvan. Licensed under the BSD 2-Clause licence.
// md_intra.cpp: intra 16x16, 4x4 and chroma decisions by distortion + lambda x mode bits, coding each choice at once
#include "encoder/md_intra.h"

#include <limits.h>
#include <string.h>

#include "common/sad_common.h"
#include "encoder/dq_layer.h"
#include "encoder/encode_mb.h"
#include "encoder/encoder_context.h"
#include "encoder/function_table.h"
#include "encoder/intra_mode_tables.h"
#include "encoder/md.h"
#include "encoder/param_svc.h"
#include "encoder/picture.h"

namespace QuelEnc {

namespace {

// Length in bits of ue(v) of a mapped 16x16 or chroma mode (0..3).
const int8_t kiUeBits[4] = {1, 3, 3, 5};

// Cache positions of the blocks whose modes the neighbours read: the bottom row (raster blocks 12-15), then the
// right column of block rows 0-2 (raster blocks 3, 7, 11).
const uint8_t kuiBottomRowCacheIdx[4] = {33, 34, 35, 36};
const uint8_t kuiRightColCacheIdx[3] = {12, 20, 28};

// Fills the non-zero count and intra-mode borders of the cache from the left and top macroblocks, and the intra
// neighbour code (0x1 left, 0x2 top, 0x4 top-left, 0x8 top-right).
void FillNeighborCacheIntra(TagMbCache* pMbCache, const TagMB* kpCurMb, int32_t iMbWidth) {
  const uint8_t uiAvail = kpCurMb->uiNeighborAvail;
  int8_t* pNzc = pMbCache->iNonZeroCoeffCount;
  int8_t* pMode = pMbCache->iIntraPredMode;
  if (uiAvail & LEFT_MB_POS) {
    const TagMB* kpLeft = kpCurMb - 1;
    const int8_t* n = kpLeft->pNonZeroCount;
    pNzc[8] = n[3], pNzc[16] = n[7], pNzc[24] = n[11], pNzc[32] = n[15];
    pNzc[13] = n[17], pNzc[21] = n[21];  // Cb blocks 1, 3
    pNzc[37] = n[19], pNzc[45] = n[23];  // Cr blocks 1, 3
    if (kpLeft->uiMbType == MB_TYPE_INTRA4x4) {
      const int8_t* m = kpLeft->pIntra4x4PredMode;
      pMode[8] = m[4], pMode[16] = m[5], pMode[24] = m[6], pMode[32] = m[3];
    } else {
      pMode[8] = pMode[16] = pMode[24] = pMode[32] = 2;
    }
  } else {
    pNzc[8] = pNzc[16] = pNzc[24] = pNzc[32] = -1;
    pNzc[13] = pNzc[21] = pNzc[37] = pNzc[45] = -1;
    pMode[8] = pMode[16] = pMode[24] = pMode[32] = -1;
  }
  if (uiAvail & TOP_MB_POS) {
    const TagMB* kpTop = kpCurMb - iMbWidth;
    const int8_t* n = kpTop->pNonZeroCount;
    pNzc[1] = n[12], pNzc[2] = n[13], pNzc[3] = n[14], pNzc[4] = n[15];
    pNzc[6] = n[20], pNzc[7] = n[21];   // Cb blocks 2, 3
    pNzc[30] = n[22], pNzc[31] = n[23];  // Cr blocks 2, 3
    if (kpTop->uiMbType == MB_TYPE_INTRA4x4) {
      const int8_t* m = kpTop->pIntra4x4PredMode;
      pMode[1] = m[0], pMode[2] = m[1], pMode[3] = m[2], pMode[4] = m[3];
    } else {
      pMode[1] = pMode[2] = pMode[3] = pMode[4] = 2;
    }
  } else {
    pNzc[1] = pNzc[2] = pNzc[3] = pNzc[4] = -1;
    pNzc[6] = pNzc[7] = pNzc[30] = pNzc[31] = -1;
    pMode[1] = pMode[2] = pMode[3] = pMode[4] = -1;
  }
  pMbCache->uiNeighborIntra = static_cast<uint8_t>((uiAvail & (LEFT_MB_POS | TOP_MB_POS)) |
                                                   ((uiAvail & TOPLEFT_MB_POS) ? 0x4 : 0) |
                                                   ((uiAvail & TOPRIGHT_MB_POS) ? 0x8 : 0));
}

inline int32_t ModeBitsCost4x4(int32_t iMapped, int32_t iPredMode, int32_t iLambda) {
  return iMapped == iPredMode ? iLambda : 4 * iLambda;
}

// The block's syntax (prev flag, rem), its mode in the cache; then the block is coded and reconstructed, so that
// the next block predicts from reconstructed samples.
void FinishI4x4Block(TagQuelEncCtx* pCtx, TagMB* pCurMb, TagMbCache* pMbCache, int32_t k, int32_t iBestMode,
                     int32_t iPredMode, uint8_t* pBestBuf) {
  const int32_t iMapped = g_kiMapModeI4x4[iBestMode];
  if (iMapped == iPredMode) {
    pMbCache->pPrevIntra4x4PredModeFlag[k] = 1;
    pMbCache->pRemIntra4x4PredModeFlag[k] = -1;
  } else {
    pMbCache->pPrevIntra4x4PredModeFlag[k] = 0;
    pMbCache->pRemIntra4x4PredModeFlag[k] = static_cast<int8_t>(iMapped > iPredMode ? iMapped - 1 : iMapped);
  }
  pMbCache->iIntraPredMode[g_kuiCache48CountScan4Idx[k]] = static_cast<int8_t>(iMapped);
  pMbCache->pBestPredI4x4Blk4 = pBestBuf;
  QuelEncRecI4x4Y(pCtx, pCurMb, pMbCache, k);
}

void StoreI4x4Modes(TagMB* pCurMb, const TagMbCache* kpMbCache) {
  for (int32_t i = 0; i < 4; ++i) pCurMb->pIntra4x4PredMode[i] = kpMbCache->iIntraPredMode[kuiBottomRowCacheIdx[i]];
  for (int32_t i = 0; i < 3; ++i) pCurMb->pIntra4x4PredMode[4 + i] = kpMbCache->iIntraPredMode[kuiRightColCacheIdx[i]];
}

// One 4x4 block search state: trials go to the free half of the 32-byte buffer; a strictly cheaper trial
// becomes the best and the buffers swap, so the best prediction is never overwritten.
struct TagI4x4Trial {
  const TagQuelFuncPointerList* kpFuncs;
  QuelCommon::PSampleSadSatdCostFunc pfnCost;
  const uint8_t* kpSrc;
  int32_t iSrcStride;
  uint8_t* pRec;
  int32_t iRecStride;
  int32_t iPredMode;
  int32_t iLambda;
  uint8_t* pFree;
  uint8_t* pBest;
  int32_t iBestCost = INT_MAX;
  int32_t iBestMode = -1;

  int32_t Try(int32_t iMode) {
    kpFuncs->pfnGetLumaI4x4Pred[iMode](pFree, pRec, iRecStride);
    const int32_t iCost =
        pfnCost(pFree, 4, kpSrc, iSrcStride) + ModeBitsCost4x4(g_kiMapModeI4x4[iMode], iPredMode, iLambda);
    if (iCost < iBestCost) {
      iBestCost = iCost;
      iBestMode = iMode;
      uint8_t* t = pBest;
      pBest = pFree;
      pFree = t;
    }
    return iCost;
  }
};

template <bool kbFast>
int32_t MdI4x4(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMB* pCurMb, TagMbCache* pMbCache) {
  const TagQuelFuncPointerList* kpFuncs = pCtx->pFuncList;
  const TagDqLayer* kpLayer = pCtx->pCurDqLayer;
  const int32_t iLambda = pMd->iLambda;
  const int32_t iCostToBeat = pMd->iCostLuma;
  const int32_t iSrcStride = kpLayer->iEncStride[0], iRecStride = kpLayer->iCsStride[0];
  const uint8_t* kpNeighborCodes = g_kiNeighborIntraToI4x4[pMbCache->uiNeighborIntra];
  QuelCommon::PIntraPred4x4Combined3Func pfnCombined = kbFast ? nullptr : kpFuncs->pfnIntra4x4Combined3;
  uint8_t* pBuf[2] = {pMbCache->pMemPredBlk4, pMbCache->pMemPredBlk4 + 16};
  int32_t iTotal = 0;
  pCurMb->uiCbp &= 0xF0;

  for (int32_t k = 0; k < 16; ++k) {
    const int32_t x = g_kiCoordinateIdx4x4X[k], y = g_kiCoordinateIdx4x4Y[k];
    const int32_t iCode = kpNeighborCodes[k];
    const int32_t iCount = g_kiIntra4AvailCount[iCode];
    const int8_t* kpModes = g_kiIntra4AvailMode[iCode];
    const int32_t iPredMode = PredIntra4x4Mode(pMbCache->iIntraPredMode, g_kuiCache48CountScan4Idx[k]);
    TagI4x4Trial t;
    t.kpFuncs = kpFuncs;
    t.pfnCost = kbFast ? kpFuncs->pfnMdCost4x4 : kpFuncs->sSampleDealingFuncs.pfnSampleSatd[QuelCommon::BLOCK_4x4];
    t.kpSrc = pMbCache->pEncMb[0] + y * iSrcStride + x;
    t.iSrcStride = iSrcStride;
    t.pRec = pMbCache->pDecMb[0] + y * iRecStride + x;
    t.iRecStride = iRecStride;
    t.iPredMode = iPredMode;
    t.iLambda = iLambda;
    t.pFree = pBuf[0];
    t.pBest = pBuf[1];

    if (kbFast && (iCount == 7 || iCount == 9)) {
      // DC, H and V first; the cheaper of V and H picks the family whose diagonals are tried, and the third
      // diagonal only when one of the family's two beats its axis.
      t.Try(I4_PRED_DC);
      const int32_t iCostH = t.Try(I4_PRED_H);
      const int32_t iCostV = t.Try(I4_PRED_V);
      if (iCostV < iCostH) {
        if (iCount == 9) {
          const int32_t iCostVR = t.Try(I4_PRED_VR);
          const int32_t iCostVL = t.Try(I4_PRED_VL);
          if (iCostVR < iCostV || iCostVL < iCostV) t.Try(iCostVR < iCostVL ? I4_PRED_DDR : I4_PRED_DDL);
        } else {
          t.Try(I4_PRED_DDR);
          t.Try(I4_PRED_VR);
        }
      } else {
        const int32_t iCostHD = t.Try(I4_PRED_HD);
        const int32_t iCostHU = t.Try(I4_PRED_HU);
        if (iCostHD < iCostH || iCostHU < iCostH) {
          if (iCostHD < iCostHU)
            t.Try(I4_PRED_DDR);
          else if (iCount == 9)
            t.Try(I4_PRED_DDL);
        }
      }
    } else {
      int32_t iFirst = 0;
      if (pfnCombined && iCount > 5) {
        // DC, H and V at once (the first three candidates of these lists); the winner is predicted again
        // with the table's own predictor so that the samples never depend on the kernel.
        int32_t iMode = -1;
        const int32_t iCost = pfnCombined(t.pRec, iRecStride, t.kpSrc, iSrcStride, t.pFree, &iMode,
                                          ModeBitsCost4x4(2, iPredMode, iLambda), ModeBitsCost4x4(1, iPredMode, iLambda),
                                          ModeBitsCost4x4(0, iPredMode, iLambda));
        if (iMode >= 0) {
          kpFuncs->pfnGetLumaI4x4Pred[iMode](t.pFree, t.pRec, iRecStride);
          t.iBestCost = iCost;
          t.iBestMode = iMode;
          uint8_t* p = t.pBest;
          t.pBest = t.pFree;
          t.pFree = p;
          iFirst = 3;
        }
      }
      for (int32_t i = iFirst; i < iCount; ++i) t.Try(kpModes[i]);
    }

    iTotal += t.iBestCost;
    if (iTotal >= iCostToBeat) return iTotal;
    FinishI4x4Block(pCtx, pCurMb, pMbCache, k, t.iBestMode, iPredMode, t.pBest);
    pBuf[0] = t.pFree;
    pBuf[1] = t.pBest;
  }
  StoreI4x4Modes(pCurMb, pMbCache);
  return iTotal + 24 * iLambda;
}

}  // namespace

int32_t AnalysisVaaInfoIntra_c(const uint8_t* pSrc, int32_t iStride) {
  int32_t iSum = 0, iSumSquare = 0;
  for (int32_t by = 0; by < 4; ++by)
    for (int32_t bx = 0; bx < 4; ++bx) {
      int32_t s = 0;
      for (int32_t y = 0; y < 4; ++y)
        for (int32_t x = 0; x < 4; ++x) s += pSrc[(4 * by + y) * iStride + 4 * bx + x];
      const int32_t iMean = s >> 4;
      iSum += iMean;
      iSumSquare += iMean * iMean;
    }
  return iSumSquare - ((iSum * iSum) >> 4);
}

bool MdIntraAnalysisVaaInfo(TagQuelEncCtx* pCtx, const uint8_t* pSrc) {
  return AnalysisVaaInfoIntra_c(pSrc, pCtx->pCurDqLayer->iEncStride[0]) > 149;
}

void QuelInitIntraMdForLayer(TagQuelFuncPointerList* pFuncList, const TagQuelSvcCodingParam* kpParam,
                             EQuelSliceType eSliceType) {
  using namespace QuelCommon;
  const TagSampleDealingFunc& s = pFuncList->sSampleDealingFuncs;
  const bool kbLowComplexity = kpParam->iComplexityMode == 0;
  const bool kbFast = kbLowComplexity && (kpParam->iUsageType == CAMERA_VIDEO_USAGE ||
                                          (kpParam->iUsageType == SCREEN_CONTENT_USAGE && eSliceType == P_SLICE));
  if (kbFast) {
    pFuncList->pfnIntraFineMd = QuelMdIntraFinePartitionVaa;
    pFuncList->pfnMdCost16x16 = s.pfnSampleSad[BLOCK_16x16];
    pFuncList->pfnMdCost8x8 = s.pfnSampleSad[BLOCK_8x8];
    pFuncList->pfnMdCost4x4 = s.pfnSampleSad[BLOCK_4x4];
    pFuncList->pfnIntra16x16Combined3 =
        s.pfnIntra16x16Combined3Sad ? s.pfnIntra16x16Combined3Sad : QuelSampleSadIntra16x16Combined3_c;
    pFuncList->pfnIntra8x8Combined3 = nullptr;
    pFuncList->pfnIntra4x4Combined3 = nullptr;
  } else {
    pFuncList->pfnIntraFineMd = QuelMdIntraFinePartition;
    pFuncList->pfnMdCost16x16 = s.pfnSampleSatd[BLOCK_16x16];
    pFuncList->pfnMdCost8x8 = s.pfnSampleSatd[BLOCK_8x8];
    pFuncList->pfnMdCost4x4 = s.pfnSampleSatd[BLOCK_4x4];
    pFuncList->pfnIntra16x16Combined3 =
        s.pfnIntra16x16Combined3Satd ? s.pfnIntra16x16Combined3Satd : QuelSampleSatdIntra16x16Combined3_c;
    pFuncList->pfnIntra8x8Combined3 =
        s.pfnIntra8x8Combined3Satd ? s.pfnIntra8x8Combined3Satd : QuelSampleSatdIntra8x8Combined3_c;
    pFuncList->pfnIntra4x4Combined3 =
        s.pfnIntra4x4Combined3Satd ? s.pfnIntra4x4Combined3Satd : QuelSampleSatdIntra4x4Combined3_c;
  }
}

void QuelMdIntraInit(TagQuelEncCtx* pCtx, TagMB* pCurMb, TagMbCache* pMbCache, int32_t iFirstMbXY) {
  (void)iFirstMbXY;
  const TagDqLayer* kpLayer = pCtx->pCurDqLayer;
  const int32_t x = pCurMb->iMbX, y = pCurMb->iMbY;
  // The pointers are worked out from the plane origins for every macroblock: the same result as stepping from
  // the previous macroblock, without depending on which macroblock came before.
  for (int32_t i = 0; i < 3; ++i) {
    const int32_t iSize = i == 0 ? 16 : 8;
    pMbCache->pEncMb[i] = kpLayer->pEncPic->pData[i] + y * iSize * kpLayer->iEncStride[i] + x * iSize;
    pMbCache->pDecMb[i] = kpLayer->pDecPic->pData[i] + y * iSize * kpLayer->iCsStride[i] + x * iSize;
    pMbCache->pRefMb[i] = kpLayer->pRefPic ? kpLayer->pRefPic->pData[i] + y * iSize * kpLayer->iCsStride[i] + x * iSize
                                           : nullptr;
  }
  pCurMb->uiCbp = 0;
  FillNeighborCacheIntra(pMbCache, pCurMb, kpLayer->iMbWidth);
  pMbCache->pBestPredI16x16Blk = pMbCache->pMemPredMb;
  pMbCache->pSparePredBlk = pMbCache->pMemPredMb + 256;
}

int32_t QuelMdI16x16(const TagQuelFuncPointerList* kpFuncList, const TagDqLayer* kpLayer, TagMbCache* pMbCache,
                     int32_t iLambda) {
  const int32_t iCode = pMbCache->uiNeighborIntra & 7;
  const uint8_t* kpSrc = pMbCache->pEncMb[0];
  uint8_t* pRec = pMbCache->pDecMb[0];
  const int32_t iSrcStride = kpLayer->iEncStride[0], iRecStride = kpLayer->iCsStride[0];
  uint8_t* pCur = pMbCache->pMemPredMb;
  uint8_t* pOther = pMbCache->pMemPredMb + 256;
  int32_t iBestCost = INT_MAX, iBestMode = g_kiIntra16AvaliMode[iCode][0];

  if (iCode == 7 && kpFuncList->pfnIntra16x16Combined3) {
    int32_t iMode = -1;
    const int32_t iCost3 = kpFuncList->pfnIntra16x16Combined3(pRec, iRecStride, kpSrc, iSrcStride, &iMode, iLambda, pCur);
    kpFuncList->pfnGetLumaI16x16Pred[I16_PRED_P](pCur, pRec, iRecStride);
    const int32_t iCostPlane = kpFuncList->pfnMdCost16x16(pCur, 16, kpSrc, iSrcStride) + 4 * iLambda;
    if (iMode < 0 || iCostPlane < iCost3) {
      iBestMode = I16_PRED_P;
      iBestCost = iCostPlane + iLambda;
    } else {
      kpFuncList->pfnGetLumaI16x16Pred[iMode](pCur, pRec, iRecStride);
      iBestMode = iMode;
      iBestCost = iCost3 + iLambda;
    }
  } else {
    uint8_t* pBest = pOther;
    const int32_t iCount = g_kiIntra16AvaliMode[iCode][4];
    for (int32_t i = 0; i < iCount; ++i) {
      const int32_t iMode = g_kiIntra16AvaliMode[iCode][i];
      kpFuncList->pfnGetLumaI16x16Pred[iMode](pCur, pRec, iRecStride);
      const int32_t iCost =
          kpFuncList->pfnMdCost16x16(pCur, 16, kpSrc, iSrcStride) + iLambda * kiUeBits[g_kiMapModeI16x16[iMode]];
      if (iCost < iBestCost) {
        iBestCost = iCost;
        iBestMode = iMode;
        pBest = pCur;
        pCur = pOther;
        pOther = pBest;
      }
    }
    pCur = pBest;
  }
  pMbCache->pBestPredI16x16Blk = pCur;
  pMbCache->pSparePredBlk = pCur == pMbCache->pMemPredMb ? pMbCache->pMemPredMb + 256 : pMbCache->pMemPredMb;
  pMbCache->uiLumaI16x16Mode = static_cast<uint8_t>(iBestMode);
  return iBestCost;
}

int32_t QuelMdI4x4(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMB* pCurMb, TagMbCache* pMbCache) {
  return MdI4x4<false>(pCtx, pMd, pCurMb, pMbCache);
}

int32_t QuelMdI4x4Fast(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMB* pCurMb, TagMbCache* pMbCache) {
  return MdI4x4<true>(pCtx, pMd, pCurMb, pMbCache);
}

int32_t QuelMdIntraChroma(const TagQuelFuncPointerList* kpFuncList, const TagDqLayer* kpLayer, TagMbCache* pMbCache,
                          int32_t iLambda) {
  const int32_t iCode = pMbCache->uiNeighborIntra & 7;
  const uint8_t* kpSrcCb = pMbCache->pEncMb[1];
  const uint8_t* kpSrcCr = pMbCache->pEncMb[2];
  uint8_t* pRecCb = pMbCache->pDecMb[1];
  uint8_t* pRecCr = pMbCache->pDecMb[2];
  const int32_t iSrcStride = kpLayer->iEncStride[1], iRecStride = kpLayer->iCsStride[1];
  QuelCommon::PSampleSadSatdCostFunc pfnCost = kpFuncList->pfnMdCost8x8;
  uint8_t* pCur = pMbCache->pSparePredBlk;
  uint8_t* pOther = pMbCache->pSparePredBlk + 128;
  int32_t iBestCost = INT_MAX, iBestMode = g_kiIntraChromaAvailMode[iCode][0];

  auto predict = [&](int32_t iMode, uint8_t* pDst) {
    kpFuncList->pfnGetChromaPred[iMode](pDst, pRecCb, iRecStride);
    kpFuncList->pfnGetChromaPred[iMode](pDst + 64, pRecCr, iRecStride);
  };
  auto distortion = [&](const uint8_t* kpPred) {
    return pfnCost(kpPred, 8, kpSrcCb, iSrcStride) + pfnCost(kpPred + 64, 8, kpSrcCr, iSrcStride);
  };

  if (iCode == 7 && kpFuncList->pfnIntra8x8Combined3) {
    int32_t iMode = -1;
    const int32_t iCost3 = kpFuncList->pfnIntra8x8Combined3(pRecCb, iRecStride, kpSrcCb, iSrcStride, &iMode, iLambda,
                                                            pCur, pRecCr, kpSrcCr);
    predict(C_PRED_P, pCur);
    const int32_t iCostPlane = distortion(pCur) + 4 * iLambda;
    if (iMode < 0 || iCostPlane < iCost3) {
      iBestMode = C_PRED_P;
      iBestCost = iCostPlane + iLambda;
    } else {
      predict(iMode, pCur);
      iBestMode = iMode;
      iBestCost = iCost3 + iLambda;
    }
  } else {
    uint8_t* pBest = pOther;
    const int32_t iCount = g_kiIntraChromaAvailMode[iCode][4];
    for (int32_t i = 0; i < iCount; ++i) {
      const int32_t iMode = g_kiIntraChromaAvailMode[iCode][i];
      predict(iMode, pCur);
      const int32_t iCost = distortion(pCur) + iLambda * kiUeBits[g_kiMapModeIntraChroma[iMode]];
      if (iCost < iBestCost) {
        iBestCost = iCost;
        iBestMode = iMode;
        pBest = pCur;
        pCur = pOther;
        pOther = pBest;
      }
    }
    pCur = pBest;
  }
  pMbCache->pBestPredIntraChroma = pCur;
  pMbCache->uiChmaI8x8Mode = static_cast<uint8_t>(iBestMode);
  return iBestCost;
}

void QuelMdIntraFinePartition(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMB* pCurMb, TagMbCache* pMbCache) {
  const int32_t iCost = QuelMdI4x4(pCtx, pMd, pCurMb, pMbCache);
  if (iCost < pMd->iCostLuma) {
    pCurMb->uiMbType = MB_TYPE_INTRA4x4;
    pMd->iCostLuma = iCost;
  }
}

void QuelMdIntraFinePartitionVaa(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMB* pCurMb, TagMbCache* pMbCache) {
  if (!MdIntraAnalysisVaaInfo(pCtx, pMbCache->pEncMb[0])) return;
  const int32_t iCost = QuelMdI4x4Fast(pCtx, pMd, pCurMb, pMbCache);
  if (iCost < pMd->iCostLuma) {
    pCurMb->uiMbType = MB_TYPE_INTRA4x4;
    pMd->iCostLuma = iCost;
  }
}

void QuelMdIntraSecondaryModesEnc(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMB* pCurMb, TagMbCache* pMbCache) {
  const TagQuelFuncPointerList* kpFuncs = pCtx->pFuncList;
  kpFuncs->pfnIntraFineMd(pCtx, pMd, pCurMb, pMbCache);
  if (pCurMb->uiMbType == MB_TYPE_INTRA16x16) {
    pCurMb->uiCbp = 0;
    QuelEncRecI16x16Y(pCtx, pCurMb, pMbCache);
  }
  pMd->iCostChroma = QuelMdIntraChroma(kpFuncs, pCtx->pCurDqLayer, pMbCache, pMd->iLambda);
  QuelIMbChromaEncode(pCtx, pCurMb, pMbCache);
  pCurMb->uiChromPredMode = g_kiMapModeIntraChroma[pMbCache->uiChmaI8x8Mode];
  pCurMb->iSadPredMb = 0;
}

void QuelMdIntraMb(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMB* pCurMb, TagMbCache* pMbCache) {
  pMd->iCostLuma = QuelMdI16x16(pCtx->pFuncList, pCtx->pCurDqLayer, pMbCache, pMd->iLambda);
  pCurMb->uiMbType = MB_TYPE_INTRA16x16;
  QuelMdIntraSecondaryModesEnc(pCtx, pMd, pCurMb, pMbCache);
}

bool QuelMdFirstIntraMode(TagQuelEncCtx* pCtx, TagQuelMD* pMd, TagMB* pCurMb, TagMbCache* pMbCache) {
  const int32_t iCost = QuelMdI16x16(pCtx->pFuncList, pCtx->pCurDqLayer, pMbCache, pMd->iLambda);
  if (iCost >= pMd->iCostLuma) return false;
  pMd->iCostLuma = iCost;
  pCurMb->uiMbType = MB_TYPE_INTRA16x16;
  QuelMdIntraSecondaryModesEnc(pCtx, pMd, pCurMb, pMbCache);
  return true;
}

}  // namespace QuelEnc
