// Zorvan. Licensed under the BSD 2-Clause licence.
// encode_mb.cpp: macroblock transform, quantisation and reconstruction with the decoder's dequantisation and
// inverse transforms
#include "encoder/encode_mb.h"

#include <string.h>

#include "common/dequant.h"
#include "encoder/dq_layer.h"
#include "encoder/encoder_context.h"
#include "encoder/function_table.h"
#include "encoder/intra_mode_tables.h"
#include "encoder/parameter_sets.h"
#include "encoder/qp_tables.h"
#include "encoder/slice.h"

namespace QuelEnc {

namespace {

// Quadrant-order index of the 4x4 block at each raster position of the macroblock: the common
// quadrant-to-raster map, which is its own inverse.
constexpr const uint8_t (&kuiRasterToQuadrant)[16] = QuelCommon::g_kuiScan4;

// Coefficient cost of a block for the sparse-residual drops: 9 for any level above 1, else the run cost.
inline int32_t BlockCost(const TagTransformQuantFuncs& f, const int16_t* pLevel, int16_t iMax) {
  return iMax > 1 ? 9 : f.pfnCalculateSingleCtr4x4(pLevel);
}

void CopyBlock(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride, int32_t iW, int32_t iH) {
  for (int32_t y = 0; y < iH; ++y) memcpy(pDst + y * iDstStride, pSrc + y * iSrcStride, iW);
}

}  // namespace

void QuelDctMb(int16_t* pCoeffs, const uint8_t* pSrc, int32_t iSrcStride, const uint8_t* pPred,
               PDctFunc pfnDctFourT4) {
  pfnDctFourT4(pCoeffs, pSrc, iSrcStride, pPred, 16);
  pfnDctFourT4(pCoeffs + 64, pSrc + 8, iSrcStride, pPred + 8, 16);
  pfnDctFourT4(pCoeffs + 128, pSrc + 8 * iSrcStride, iSrcStride, pPred + 128, 16);
  pfnDctFourT4(pCoeffs + 192, pSrc + 8 * iSrcStride + 8, iSrcStride, pPred + 136, 16);
}

// Intra 16x16: the DCs go through the 4x4 Hadamard (8.5.10 in reverse) and are coded apart; the luma
// coded-block pattern is 15 as soon as one AC level is non-zero, else 0.
void QuelEncRecI16x16Y(TagQuelEncCtx* pCtx, TagMB* pCurMb, TagMbCache* pMbCache) {
  const TagTransformQuantFuncs& f = pCtx->pFuncList->sTransformQuantFuncs;
  const TagDqLayer* kpLayer = pCtx->pCurDqLayer;
  const int32_t q = pCurMb->uiLumaQp;
  const int16_t* kpFF = g_kiQuantInterFF[q + 6];
  const int16_t* kpMF = g_kiQuantMF[q];
  int16_t* pCoeffs = pMbCache->pCoeffLevel;
  int16_t* pLevel = pMbCache->pDct;
  const uint8_t* kpPred = pMbCache->pBestPredI16x16Blk;
  uint8_t* pRec = pMbCache->pDecMb[0];
  const int32_t iRecStride = kpLayer->iCsStride[0];

  QuelDctMb(pCoeffs, pMbCache->pEncMb[0], kpLayer->iEncStride[0], kpPred, f.pfnDctFourT4);

  int16_t iDc[16];  // raster block order
  f.pfnTransformHadamard4x4Dc(iDc, pCoeffs);
  f.pfnQuantizationDc4x4(iDc, static_cast<int16_t>(2 * kpFF[0]), static_cast<int16_t>(kpMF[0] >> 1));
  QuelScan4x4Dc(pLevel + 256, iDc);
  const int32_t iDcCount = f.pfnGetNoneZeroCount(pLevel + 256);

  int32_t iAcCount = 0;
  for (int32_t i = 0; i < 4; ++i) {
    f.pfnQuantizationFour4x4(pCoeffs + 64 * i, kpFF, kpMF);
    for (int32_t b = 0; b < 4; ++b) {
      const int32_t k = 4 * i + b;
      f.pfnScan4x4Ac(pLevel + 16 * k, pCoeffs + 16 * k);
      const int32_t n = f.pfnGetNoneZeroCount(pLevel + 16 * k);
      pCurMb->pNonZeroCount[g_kuiMbCountScan4Idx[k]] = static_cast<int8_t>(n);
      iAcCount += n;
    }
  }
  pCurMb->uiCbp &= 0xF0;

  if (iAcCount == 0) {
    if (iDcCount == 0) {
      CopyBlock(pRec, iRecStride, kpPred, 16, 16, 16);
      return;
    }
    for (int32_t r = 0; r < 16; ++r) pCoeffs[16 * kuiRasterToQuadrant[r]] = iDc[r];
    QuelCommon::QuelLumaDcDequantIdct(pCoeffs, static_cast<uint8_t>(q), nullptr);
    int16_t iDcRec[16];  // quadrant order
    for (int32_t k = 0; k < 16; ++k) iDcRec[k] = pCoeffs[16 * k];
    f.pfnIDctI16x16Dc(pRec, iRecStride, kpPred, 16, iDcRec);
    return;
  }

  pCurMb->uiCbp |= 0x0F;
  for (int32_t i = 0; i < 4; ++i) f.pfnDequantizationFour4x4(pCoeffs + 64 * i, g_kuiDequantCoeff[q]);
  for (int32_t r = 0; r < 16; ++r) pCoeffs[16 * kuiRasterToQuadrant[r]] = iDc[r];
  QuelCommon::QuelLumaDcDequantIdct(pCoeffs, static_cast<uint8_t>(q), nullptr);
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t x = (i & 1) * 8, y = (i >> 1) * 8;
    f.pfnIDctFourT4(pRec + y * iRecStride + x, iRecStride, kpPred + 16 * y + x, 16, pCoeffs + 64 * i);
  }
}

void QuelEncRecI4x4Y(TagQuelEncCtx* pCtx, TagMB* pCurMb, TagMbCache* pMbCache, int32_t iBlock) {
  const TagTransformQuantFuncs& f = pCtx->pFuncList->sTransformQuantFuncs;
  const TagDqLayer* kpLayer = pCtx->pCurDqLayer;
  const int32_t q = pCurMb->uiLumaQp;
  const int32_t x = g_kiCoordinateIdx4x4X[iBlock], y = g_kiCoordinateIdx4x4Y[iBlock];
  const int32_t iEncStride = kpLayer->iEncStride[0], iRecStride = kpLayer->iCsStride[0];
  uint8_t* pRec = pMbCache->pDecMb[0] + y * iRecStride + x;
  const uint8_t* kpPred = pMbCache->pBestPredI4x4Blk4;
  int16_t* pCoeffs = pMbCache->pCoeffLevel;
  int16_t* pLevel = pMbCache->pDct + 16 * iBlock;

  f.pfnDctT4(pCoeffs, pMbCache->pEncMb[0] + y * iEncStride + x, iEncStride, kpPred, 4);
  f.pfnQuantization4x4(pCoeffs, g_kiQuantInterFF[q + 6], g_kiQuantMF[q]);
  f.pfnScan4x4(pLevel, pCoeffs);
  const int32_t n = f.pfnGetNoneZeroCount(pLevel);
  pCurMb->pNonZeroCount[g_kuiMbCountScan4Idx[iBlock]] = static_cast<int8_t>(n);
  if (n == 0) {
    CopyBlock(pRec, iRecStride, kpPred, 4, 4, 4);
    return;
  }
  pCurMb->uiCbp |= static_cast<uint8_t>(1 << (iBlock >> 2));
  f.pfnDequantization4x4(pCoeffs, g_kuiDequantCoeff[q]);
  f.pfnIDctT4(pRec, iRecStride, kpPred, 4, pCoeffs);
}

// Chroma of one plane. The chroma coded-block pattern is 2 when some AC level of either plane is kept,
// else 1 when some DC level is non-zero. The AC levels of a dropped inter plane are cleared with its
// coefficients, so that the writer never sends what the reconstruction left out.
void QuelEncRecUV(const TagQuelFuncPointerList* pFuncList, TagMB* pCurMb, TagMbCache* pMbCache, int16_t* pCoeffs,
                  int32_t iPlane) {
  const TagTransformQuantFuncs& f = pFuncList->sTransformQuantFuncs;
  const bool kbIntra = IsIntraMb(pCurMb->uiMbType);
  const int32_t q = pCurMb->uiChromaQp;
  const int16_t* kpFF = g_kiQuantInterFF[kbIntra ? q + 6 : q];
  const int16_t* kpMF = g_kiQuantMF[q];
  int16_t* pLevelDc = pMbCache->pDct + 400 + 4 * (iPlane - 1);
  int16_t* pLevelAc = pMbCache->pDct + 272 + 64 * (iPlane - 1);
  const int32_t kiNzcBase = 16 + 4 * (iPlane - 1);

  int16_t iDc[4];
  const int32_t iDcCount = f.pfnQuantizationHadamard2x2(pCoeffs, static_cast<int16_t>(2 * kpFF[0]),
                                                        static_cast<int16_t>(kpMF[0] >> 1), pLevelDc, iDc);
  int16_t iMax[4];
  f.pfnQuantizationFour4x4Max(pCoeffs, kpFF, kpMF, iMax);
  int32_t iCost = 0;
  for (int32_t b = 0; b < 4; ++b) {
    if (iMax[b] == 0) {
      memset(pLevelAc + 16 * b, 0, 16 * sizeof(int16_t));
      continue;
    }
    f.pfnScan4x4Ac(pLevelAc + 16 * b, pCoeffs + 16 * b);
    if (!kbIntra && iCost <= 6) iCost += BlockCost(f, pLevelAc + 16 * b, iMax[b]);
  }

  if (kbIntra || iCost > 6) {
    int32_t iAcCount = 0;
    for (int32_t b = 0; b < 4; ++b) {
      const int32_t n = f.pfnGetNoneZeroCount(pLevelAc + 16 * b);
      pCurMb->pNonZeroCount[g_kuiMbCountScan4Idx[kiNzcBase + b]] = static_cast<int8_t>(n);
      iAcCount += n;
    }
    f.pfnDequantizationFour4x4(pCoeffs, g_kuiDequantCoeff[q]);
    if (iAcCount > 0) pCurMb->uiCbp = static_cast<uint8_t>((pCurMb->uiCbp & 0x0F) | 0x20);
  } else {
    memset(pCoeffs, 0, 64 * sizeof(int16_t));
    memset(pLevelAc, 0, 64 * sizeof(int16_t));
    for (int32_t b = 0; b < 4; ++b) pCurMb->pNonZeroCount[g_kuiMbCountScan4Idx[kiNzcBase + b]] = 0;
  }

  if (iDcCount > 0) {
    for (int32_t b = 0; b < 4; ++b) pCoeffs[16 * b] = iDc[b];
    QuelCommon::QuelChromaDcIdct(pCoeffs);
    QuelCommon::QuelChromaDcDequant(pCoeffs, nullptr, iPlane == 1 ? QuelCommon::ResCbDcIntra : QuelCommon::ResCrDcIntra,
                                    static_cast<uint8_t>(q));
    if ((pCurMb->uiCbp >> 4) == 0) pCurMb->uiCbp |= 0x10;
  }
}

void QuelIMbChromaEncode(TagQuelEncCtx* pCtx, TagMB* pCurMb, TagMbCache* pMbCache) {
  const TagQuelFuncPointerList* kpFuncs = pCtx->pFuncList;
  const TagTransformQuantFuncs& f = kpFuncs->sTransformQuantFuncs;
  const TagDqLayer* kpLayer = pCtx->pCurDqLayer;
  pCurMb->uiCbp &= 0x0F;
  for (int32_t iPlane = 1; iPlane <= 2; ++iPlane) {
    int16_t* pCoeffs = pMbCache->pCoeffLevel + 64 * (iPlane - 1);
    const uint8_t* kpPred = pMbCache->pBestPredIntraChroma + 64 * (iPlane - 1);
    f.pfnDctFourT4(pCoeffs, pMbCache->pEncMb[iPlane], kpLayer->iEncStride[iPlane], kpPred, 8);
    QuelEncRecUV(kpFuncs, pCurMb, pMbCache, pCoeffs, iPlane);
    f.pfnIDctFourT4(pMbCache->pDecMb[iPlane], kpLayer->iCsStride[iPlane], kpPred, 8, pCoeffs);
  }
}

// Inter luma: a quadrant whose levels are only sparse +-1 costs little to drop (below 4), and so does a whole
// macroblock of total cost 5 or less.
void QuelEncInterY(const TagQuelFuncPointerList* pFuncList, TagMB* pCurMb, TagMbCache* pMbCache) {
  const TagTransformQuantFuncs& f = pFuncList->sTransformQuantFuncs;
  const int32_t q = pCurMb->uiLumaQp;
  const int16_t* kpFF = g_kiQuantInterFF[q];
  const int16_t* kpMF = g_kiQuantMF[q];
  int16_t* pCoeffs = pMbCache->pCoeffLevel;
  int16_t* pLevel = pMbCache->pDct;
  int32_t iQuadCost[4], iTotal = 0;
  for (int32_t i = 0; i < 4; ++i) {
    int16_t iMax[4];
    f.pfnQuantizationFour4x4Max(pCoeffs + 64 * i, kpFF, kpMF, iMax);
    int32_t iCost = 0;
    for (int32_t b = 0; b < 4; ++b) {
      const int32_t k = 4 * i + b;
      if (iMax[b] == 0) {
        memset(pLevel + 16 * k, 0, 16 * sizeof(int16_t));
        continue;
      }
      f.pfnScan4x4(pLevel + 16 * k, pCoeffs + 16 * k);
      if (iMax[b] > 1)
        iCost += 9;
      else if (b == 0 || iCost <= 5)
        iCost += f.pfnCalculateSingleCtr4x4(pLevel + 16 * k);
    }
    iQuadCost[i] = iCost;
    iTotal += iCost;
  }
  for (int32_t k = 0; k < 16; ++k) pCurMb->pNonZeroCount[k] = 0;
  pCurMb->uiCbp &= 0xF0;
  if (iTotal <= 5) {
    memset(pCoeffs, 0, 384 * sizeof(int16_t));
    return;
  }
  for (int32_t i = 0; i < 4; ++i) {
    if (iQuadCost[i] < 4) {
      memset(pCoeffs + 64 * i, 0, 64 * sizeof(int16_t));
      continue;
    }
    for (int32_t b = 0; b < 4; ++b) {
      const int32_t k = 4 * i + b;
      pCurMb->pNonZeroCount[g_kuiMbCountScan4Idx[k]] = static_cast<int8_t>(f.pfnGetNoneZeroCount(pLevel + 16 * k));
    }
    f.pfnDequantizationFour4x4(pCoeffs + 64 * i, g_kuiDequantCoeff[q]);
    pCurMb->uiCbp |= static_cast<uint8_t>(1 << i);
  }
}

void QuelInterMbEncode(TagQuelEncCtx* pCtx, TagSlice* pSlice, TagMB* pCurMb) {
  TagMbCache* pMbCache = &pSlice->sMbCacheInfo;
  QuelDctMb(pMbCache->pCoeffLevel, pMbCache->pEncMb[0], pCtx->pCurDqLayer->iEncStride[0], pMbCache->pMemPredMb,
            pCtx->pFuncList->sTransformQuantFuncs.pfnDctFourT4);
  QuelEncInterY(pCtx->pFuncList, pCurMb, pMbCache);
}

void QuelPMbChromaEncode(TagQuelEncCtx* pCtx, TagSlice* pSlice, TagMB* pCurMb) {
  TagMbCache* pMbCache = &pSlice->sMbCacheInfo;
  const TagTransformQuantFuncs& f = pCtx->pFuncList->sTransformQuantFuncs;
  pCurMb->uiCbp &= 0x0F;
  for (int32_t iPlane = 1; iPlane <= 2; ++iPlane) {
    int16_t* pCoeffs = pMbCache->pCoeffLevel + 256 + 64 * (iPlane - 1);
    f.pfnDctFourT4(pCoeffs, pMbCache->pEncMb[iPlane], pCtx->pCurDqLayer->iEncStride[iPlane],
                   pMbCache->pMemPredMb + 256 + 64 * (iPlane - 1), 8);
    QuelEncRecUV(pCtx->pFuncList, pCurMb, pMbCache, pCoeffs, iPlane);
  }
}

bool QuelTryPYskip(TagQuelEncCtx* pCtx, TagMB* pCurMb, TagMbCache* pMbCache) {
  const TagTransformQuantFuncs& f = pCtx->pFuncList->sTransformQuantFuncs;
  const int32_t q = pCurMb->uiLumaQp;
  int16_t* pCoeffs = pMbCache->pCoeffLevel;
  int32_t iTotal = 0;
  for (int32_t i = 0; i < 4; ++i) {
    int16_t iMax[4];
    f.pfnQuantizationFour4x4Max(pCoeffs + 64 * i, g_kiQuantInterFF[q], g_kiQuantMF[q], iMax);
    for (int32_t b = 0; b < 4; ++b) {
      if (iMax[b] > 1) return false;
      if (iMax[b] == 1) {
        int16_t iLevel[16];
        f.pfnScan4x4(iLevel, pCoeffs + 64 * i + 16 * b);
        iTotal += f.pfnCalculateSingleCtr4x4(iLevel);
        if (iTotal > 5) return false;
      }
    }
  }
  return true;
}

bool QuelTryPUVskip(TagQuelEncCtx* pCtx, TagMB* pCurMb, TagMbCache* pMbCache, int32_t iPlane) {
  const TagTransformQuantFuncs& f = pCtx->pFuncList->sTransformQuantFuncs;
  const TagQuelPPS* kpPps = pCtx->pCurDqLayer->sLayerInfo.pPpsP;
  const int32_t iQpi = pCurMb->uiLumaQp + (kpPps ? kpPps->uiChromaQpIndexOffset : 0);
  const int32_t q = QuelCommon::g_kuiChromaQpTable[iQpi < 0 ? 0 : (iQpi > 51 ? 51 : iQpi)];
  int16_t* pCoeffs = pMbCache->pCoeffLevel + 256 + 64 * (iPlane - 1);
  if (f.pfnQuantizationHadamard2x2Skip(pCoeffs, static_cast<int16_t>(2 * g_kiQuantInterFF[q][0]),
                                       static_cast<int16_t>(g_kiQuantMF[q][0] >> 1)))
    return false;
  int16_t iMax[4];
  f.pfnQuantizationFour4x4Max(pCoeffs, g_kiQuantInterFF[q], g_kiQuantMF[q], iMax);
  int32_t iTotal = 0;
  for (int32_t b = 0; b < 4; ++b) {
    if (iMax[b] > 1) return false;
    if (iMax[b] == 1) {
      int16_t iLevel[16];
      f.pfnScan4x4Ac(iLevel, pCoeffs + 16 * b);
      iTotal += f.pfnCalculateSingleCtr4x4(iLevel);
      if (iTotal > 6) return false;
    }
  }
  return true;
}

void QuelRecPskip(TagDqLayer* pCurLayer, const TagQuelFuncPointerList* pFuncList, TagMB* pCurMb,
                  TagMbCache* pMbCache) {
  (void)pFuncList;
  CopyBlock(pMbCache->pDecMb[0], pCurLayer->iCsStride[0], pMbCache->pSkipMb, 16, 16, 16);
  CopyBlock(pMbCache->pDecMb[1], pCurLayer->iCsStride[1], pMbCache->pSkipMb + 256, 8, 8, 8);
  CopyBlock(pMbCache->pDecMb[2], pCurLayer->iCsStride[2], pMbCache->pSkipMb + 320, 8, 8, 8);
  memset(pCurMb->pNonZeroCount, 0, 24);
}

// The counts are stored by raster position, so each luma row of four and each chroma row of two is one copy into
// its cache row (the same places as g_kuiCache48CountScan4Idx and g_kuiMbCountScan4Idx give block by block).
void UpdateNonZeroCountCache(TagMB* pCurMb, TagMbCache* pMbCache) {
  const int8_t* kpCount = pCurMb->pNonZeroCount;
  int8_t* pCache = pMbCache->iNonZeroCoeffCount;
  for (int32_t i = 0; i < 4; ++i) memcpy(pCache + 9 + 8 * i, kpCount + 4 * i, 4);
  memcpy(pCache + 14, kpCount + 16, 2);
  memcpy(pCache + 22, kpCount + 20, 2);
  memcpy(pCache + 38, kpCount + 18, 2);
  memcpy(pCache + 46, kpCount + 22, 2);
}

void QuelGetEncBlockStrideOffset(int32_t* pBlock, int32_t iLumaStride, int32_t iChromaStride) {
  for (int32_t k = 0; k < 16; ++k) pBlock[k] = g_kiCoordinateIdx4x4Y[k] * iLumaStride + g_kiCoordinateIdx4x4X[k];
  for (int32_t b = 0; b < 8; ++b) pBlock[16 + b] = ((b >> 1) & 1) * 4 * iChromaStride + (b & 1) * 4;
}

}  // namespace QuelEnc
