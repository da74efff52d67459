// Zorvan. Licensed under the BSD 2-Clause licence.
// rec_mb.cpp: macroblock reconstruction: intra prediction and residual, motion compensation, weighted prediction
#include "decoder/rec_mb.h"

#include <string.h>

#include "decoder/decoder_context.h"
#include "decoder/mb_cache.h"
#include "decoder/mb_errors.h"
#include "decoder/mb_neighbor.h"

namespace QuelDec {

namespace {

// The layer's own picture comes first and the context's current picture is the fallback. Both can
// be null, so callers test the result before they touch its planes.
inline SPicture* CurPic(TagQuelDecoderContext* pCtx) {
  return pCtx->pCurrentLayer->pDec ? pCtx->pCurrentLayer->pDec : pCtx->pCurPicture;
}

inline int32_t Clip3(int32_t v, int32_t lo, int32_t hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Makes sure the kernel tables are filled (the decoder fills them at set-up; tests may not).
void EnsureFuncTables(TagQuelDecoderContext* pCtx) {
  // One or two entries of each table stand for the whole table: if they are set, the table counts
  // as filled and keeps its kernels. The test is cheap enough to repeat for each slice.
  if (!pCtx->sIntraPredFunc.pfnGetI4x4LumaPred[0] || !pCtx->sIntraPredFunc.pfnIdctResAddPred)
    InitPredFunc(&pCtx->sIntraPredFunc, pCtx->uiCpuFlag);
  if (!pCtx->sMcFunc.pfnMcLuma || !pCtx->sMcFunc.pfnMcChroma2) QuelCommon::InitMcFunc(&pCtx->sMcFunc, pCtx->uiCpuFlag);
  if (!pCtx->sWeightPredFunc.pfnWeightPred) QuelCommon::InitWeightPredFunc(&pCtx->sWeightPredFunc, pCtx->uiCpuFlag);
}

// Current picture's POC and a reference's (frame pictures).
inline int32_t CurPoc(TagQuelDecoderContext* pCtx) {
  SPicture* pPic = CurPic(pCtx);
  return pPic ? pPic->iPoc : pCtx->pCurrentLayer->sLayerInfo.sSliceHeader.iPoc;
}

// Weights of the slice being reconstructed (8.4.2.3): which rule B slices use, and the implicit table.
void PrepareSliceWeights(TagQuelDecoderContext* pCtx) {
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  const TagSliceHeaders* kpSh = &pLayer->sLayerInfo.sSliceHeader;
  // Reset before the slice type is looked at, so that a P slice never sees the rule left behind by
  // an earlier B slice. PredictPart reads this value for every B block: 0 plain average, 1
  // explicit weights, 2 the implicit table.
  pCtx->iBipredIdc = 0;
  if (kpSh->eSliceType != B_SLICE) return;
  pCtx->iBipredIdc = kpSh->pPps->uiWeightedBipredIdc == 1 ? 1 : (kpSh->pPps->uiWeightedBipredIdc == 2 ? 2 : 0);
  if (pCtx->iBipredIdc == 2) QuelCreateImplicitWeightTable(pCtx);
}

// Where a prediction is written: either the current picture or the temporary buffer of
// PredictPart. U and V share iStrideC.
struct TagPredDst {
  uint8_t* pY;
  uint8_t* pU;
  uint8_t* pV;
  int32_t iStrideY;
  int32_t iStrideC;
};

// One list's motion compensation of a w x h block at absolute luma position (iX, iY); with bAvg
// the prediction is averaged into what kDst holds (the list-0 prediction of a bi-predicted block).
bool McBlock(TagQuelDecoderContext* pCtx, const SPicture* kpRef, int32_t iX, int32_t iY, int32_t iW, int32_t iH,
             const int16_t* kpMv, const TagPredDst& kDst, bool bAvg = false) {
  if (!kpRef || !kpRef->pData[0] || !kpRef->pData[1] || !kpRef->pData[2]) return false;
  // The position is in quarter luma samples and is clamped so that a wild vector reads at most a
  // bounded distance outside the reference: the block starts no more than 30 samples before the
  // left or top edge and 13 past the right or bottom one. The reference planes need a border wide
  // enough for that plus the reach of the interpolation filter.
  const int32_t iPx = Clip3(4 * iX + kpMv[0], -120, 4 * kpRef->iWidth + 52);
  const int32_t iPy = Clip3(4 * iY + kpMv[1], -120, 4 * kpRef->iHeight + 52);
  const int32_t iLs = kpRef->iStrides[0], iCs = kpRef->iStrides[1];
  const QuelCommon::TagMcFunc& kF = pCtx->sMcFunc;
  const QuelCommon::PMcLumaFunc pfnLuma = bAvg ? kF.pfnMcLumaAvg : kF.pfnMcLuma;
  // The same number serves chroma in eighth samples, since chroma has half the resolution. With iX
  // 16 and a vector of 5, iPx is 69: luma column 17 with fraction 1, chroma column 8 with fraction
  // 5. For negative positions the shift rounds down and the mask stays positive: -5 gives column
  // -2 and fraction 3.
  const int32_t iCOff = (iPy >> 3) * iCs + (iPx >> 3);
  pfnLuma(kpRef->pData[0] + (iPy >> 2) * iLs + (iPx >> 2), iLs, kDst.pY, kDst.iStrideY, iPx & 3, iPy & 3, iW, iH);
  if (kpRef->iStrides[2] == iCs) {
    // Both chroma planes at the same position in one call.
    const QuelCommon::PMcChroma2Func pfnChroma2 = bAvg ? kF.pfnMcChroma2Avg : kF.pfnMcChroma2;
    pfnChroma2(kpRef->pData[1] + iCOff, kpRef->pData[2] + iCOff, iCs, kDst.pU, kDst.pV, kDst.iStrideC, iPx & 7,
               iPy & 7, iW >> 1, iH >> 1);
    return true;
  }
  const QuelCommon::PMcChromaFunc pfnChroma = bAvg ? kF.pfnMcChromaAvg : kF.pfnMcChroma;
  pfnChroma(kpRef->pData[1] + iCOff, iCs, kDst.pU, kDst.iStrideC, iPx & 7, iPy & 7, iW >> 1, iH >> 1);
  pfnChroma(kpRef->pData[2] + (iPy >> 3) * kpRef->iStrides[2] + (iPx >> 3), kpRef->iStrides[2], kDst.pV,
            kDst.iStrideC, iPx & 7, iPy & 7, iW >> 1, iH >> 1);
  return true;
}

// 8.4.2.3.2 with weight 2^logWD and offset 0 gives back the prediction itself.
inline bool IsIdentityWeight(int32_t iLogWD, int32_t iWeight, int32_t iOffset) {
  return iOffset == 0 && iLogWD >= 0 && iLogWD < 31 && iWeight == (1 << iLogWD);
}

// Weights a one-list prediction in place, so the motion compensation must already have written
// kDst. Each plane is tested on its own, because luma may carry a real weight while a chroma plane
// has the identity one (32 when the log2 denominator is 5), and the kernel is then skipped for
// that plane.
void ExplicitWeight(TagQuelDecoderContext* pCtx, const TagPredWeightTabSyntax* kpWt, int32_t iList, int32_t iRef,
                    const TagPredDst& kDst, int32_t iW, int32_t iH) {
  const QuelCommon::TagWeightPredFunc& kF = pCtx->sWeightPredFunc;
  const auto& kL = kpWt->sPredList[iList];
  const int32_t iLd = static_cast<int32_t>(kpWt->uiLumaLog2WeightDenom);
  const int32_t iCd = static_cast<int32_t>(kpWt->uiChromaLog2WeightDenom);
  if (!IsIdentityWeight(iLd, kL.iLumaWeight[iRef], kL.iLumaOffset[iRef]))
    kF.pfnWeightPred(kDst.pY, kDst.iStrideY, iW, iH, iLd, kL.iLumaWeight[iRef], kL.iLumaOffset[iRef]);
  if (!IsIdentityWeight(iCd, kL.iChromaWeight[iRef][0], kL.iChromaOffset[iRef][0]))
    kF.pfnWeightPred(kDst.pU, kDst.iStrideC, iW >> 1, iH >> 1, iCd, kL.iChromaWeight[iRef][0],
                     kL.iChromaOffset[iRef][0]);
  if (!IsIdentityWeight(iCd, kL.iChromaWeight[iRef][1], kL.iChromaOffset[iRef][1]))
    kF.pfnWeightPred(kDst.pV, kDst.iStrideC, iW >> 1, iH >> 1, iCd, kL.iChromaWeight[iRef][1],
                     kL.iChromaOffset[iRef][1]);
}

// Bi-prediction weights of one plane: w0, w1, the combined offset and logWD of 8.4.2.3.2.
struct TagBiWeight {
  int32_t iW0, iW1, iOffset, iLogWD;
  // Equal weights 2^logWD and no offset: ((s0 + s1) 2^logWD + 2^logWD) >> (logWD + 1) is the
  // plain rounded average of 8.4.2.3.1.
  bool IsAverage() const {
    // The bound of 30 keeps the shift inside a positive int32_t. With iLogWD 5 the average needs
    // both weights to be 32.
    return iOffset == 0 && iLogWD >= 0 && iLogWD < 30 && iW0 == (1 << iLogWD) && iW1 == iW0;
  }
};

// Bi-predicted block whose list-0 prediction is in kDst and list-1 prediction in kTmp (strides
// 16 and 8): every plane weighted with its explicit or implicit weights.
void WeightBiPrediction(TagQuelDecoderContext* pCtx, const TagBiWeight kWt[3], const TagPredDst& kDst,
                        const TagPredDst& kTmp, int32_t iW, int32_t iH) {
  uint8_t* const kpDst[3] = {kDst.pY, kDst.pU, kDst.pV};
  const uint8_t* const kpTmp[3] = {kTmp.pY, kTmp.pU, kTmp.pV};
  for (int32_t c = 0; c < 3; c++) {
    // Plane 0 is luma; planes 1 and 2 use the chroma strides and half the width and height. The
    // result overwrites the list-0 prediction in kDst.
    const int32_t iDs = c ? kDst.iStrideC : kDst.iStrideY, iTs = c ? kTmp.iStrideC : kTmp.iStrideY;
    const int32_t iCw = c ? iW >> 1 : iW, iCh = c ? iH >> 1 : iH;
    if (kWt[c].IsAverage())
      pCtx->sMcFunc.pfnPixelAvg(kpDst[c], iDs, kpDst[c], iDs, kpTmp[c], iTs, iCw, iCh);
    else
      pCtx->sWeightPredFunc.pfnBiWeightPred(kpDst[c], iDs, kpTmp[c], iTs, iCw, iCh, kWt[c].iLogWD, kWt[c].iW0,
                                            kWt[c].iW1, kWt[c].iOffset);
  }
}

// What the predictions of one macroblock's parts share, worked out once per macroblock.
struct TagMbPred {
  // PredictInterMb fills this, and PredictPart adds the block's offsets to a copy of sDst, so the
  // same record serves all parts of the macroblock.
  TagQuelDecoderContext* pCtx;
  const TagSliceHeaders* kpSh;
  SPicture* pPic;
  int32_t iMbXy;
  int32_t iX, iY;   // luma position of the macroblock
  TagPredDst sDst;  // its top-left sample in each plane
  bool bB;
};

// Prediction of the block of 4x4 blocks (iBx, iBy, iBw, iBh) of the current macroblock from the
// motion stored for its first block. 0 or 0x60433.
int32_t PredictPart(const TagMbPred& kMb, int32_t iBx, int32_t iBy, int32_t iBw, int32_t iBh) {
  TagQuelDecoderContext* pCtx = kMb.pCtx;
  SPicture* pPic = kMb.pPic;
  const TagSliceHeaders* kpSh = kMb.kpSh;
  const int32_t iMbXy = kMb.iMbXy;
  // Motion is read only at this raster index, so every 4x4 block in the part must share it.
  // Callers split the macroblock until that holds. For iBx 2 and iBy 1 the index is 6, and the
  // block starts 8 samples right and 4 down.
  const int32_t iRaster = iBy * 4 + iBx;
  const int32_t iX = kMb.iX + 4 * iBx, iY = kMb.iY + 4 * iBy, iW = 4 * iBw, iH = 4 * iBh;
  TagPredDst sDst = kMb.sDst;
  sDst.pY += 4 * iBy * sDst.iStrideY + 4 * iBx;
  sDst.pU += 2 * iBy * sDst.iStrideC + 2 * iBx;
  sDst.pV += 2 * iBy * sDst.iStrideC + 2 * iBx;
  const bool bB = kMb.bB;
  // List 1 is read only in B slices; PredictInterMb checks that its arrays exist only for those.
  int8_t iRef[2] = {pPic->pRefIndex[0][iMbXy][iRaster], bB ? pPic->pRefIndex[1][iMbXy][iRaster] : int8_t(-1)};
  const SPicture* kpRef[2] = {nullptr, nullptr};
  for (int32_t l = 0; l < 2; l++) {
    if (iRef[l] < 0) continue;
    // The index is checked before the list is read, and an empty entry is an error too. A negative
    // index just means that the list is unused, but a block with both lists unused has nothing to
    // predict from and fails below.
    if (iRef[l] >= kMaxRefListEntries - 1) return ERR_MB_COLOCATED_LOST;
    kpRef[l] = pCtx->sRefPic.pRefLists[l][iRef[l]];
    if (!kpRef[l]) return ERR_MB_COLOCATED_LOST;
  }
  if (iRef[0] < 0 && iRef[1] < 0) return ERR_MB_COLOCATED_LOST;
  if (iRef[0] >= 0 && iRef[1] >= 0) {
    // The list-0 prediction goes straight into the picture. If list 1 then fails, those samples
    // stay written and only the error code tells the caller that the block is unfinished.
    if (!McBlock(pCtx, kpRef[0], iX, iY, iW, iH, pPic->pMv[0][iMbXy][iRaster], sDst)) return ERR_MB_COLOCATED_LOST;
    TagBiWeight sWt[3];
    bool bAverage = true;
    if (pCtx->iBipredIdc == 1) {
      const TagPredWeightTabSyntax* kpWt = &kpSh->sPredWeightTable;
      const auto& kL0 = kpWt->sPredList[0];
      const auto& kL1 = kpWt->sPredList[1];
      const int32_t iLd = static_cast<int32_t>(kpWt->uiLumaLog2WeightDenom);
      const int32_t iCd = static_cast<int32_t>(kpWt->uiChromaLog2WeightDenom);
      // The two offsets are merged with upward rounding: offsets 3 and 4 give (3 + 4 + 1) >> 1 =
      // 4. The weights stay separate, one for each list.
      sWt[0] = {kL0.iLumaWeight[iRef[0]], kL1.iLumaWeight[iRef[1]],
                (kL0.iLumaOffset[iRef[0]] + kL1.iLumaOffset[iRef[1]] + 1) >> 1, iLd};
      for (int32_t c = 0; c < 2; c++)
        sWt[1 + c] = {kL0.iChromaWeight[iRef[0]][c], kL1.iChromaWeight[iRef[1]][c],
                      (kL0.iChromaOffset[iRef[0]][c] + kL1.iChromaOffset[iRef[1]][c] + 1) >> 1, iCd};
      bAverage = sWt[0].IsAverage() && sWt[1].IsAverage() && sWt[2].IsAverage();
    } else if (pCtx->iBipredIdc == 2) {
      // The weights are filled only when they are not the plain average (most implicit pairs are).
      const int32_t iW0 = pCtx->iImplicitWeight[iRef[0] & 15][iRef[1] & 15];
      bAverage = iW0 == 32;
      if (!bAverage) sWt[0] = sWt[1] = sWt[2] = {iW0, 64 - iW0, 0, 5};
    }
    if (bAverage) {
      // List 1 interpolated and averaged into the list-0 prediction in one pass.
      if (!McBlock(pCtx, kpRef[1], iX, iY, iW, iH, pPic->pMv[1][iMbXy][iRaster], sDst, true))
        return ERR_MB_COLOCATED_LOST;
      return 0;
    }
    // Room for the largest part: 256 bytes of luma, then two chroma blocks of 64 bytes. List 1
    // needs its own buffer here because real weights must be applied to both predictions at full
    // value, not to a running average.
    uint8_t uiTmp[16 * 16 + 2 * 8 * 8];
    const TagPredDst sTmp = {uiTmp, uiTmp + 256, uiTmp + 256 + 64, 16, 8};
    if (!McBlock(pCtx, kpRef[1], iX, iY, iW, iH, pPic->pMv[1][iMbXy][iRaster], sTmp)) return ERR_MB_COLOCATED_LOST;
    WeightBiPrediction(pCtx, sWt, sDst, sTmp, iW, iH);
    return 0;
  }
  const int32_t l = iRef[0] >= 0 ? 0 : 1;
  if (!McBlock(pCtx, kpRef[l], iX, iY, iW, iH, pPic->pMv[l][iMbXy][iRaster], sDst)) return ERR_MB_COLOCATED_LOST;
  // With one list, P slices follow the weighted-prediction flag and B slices weight only under the
  // explicit rule. Implicit weights depend on a pair of references, so a one-list block keeps its
  // plain prediction.
  if ((!bB && kpSh->pPps->bWeightedPredFlag) || (bB && pCtx->iBipredIdc == 1))
    ExplicitWeight(pCtx, &kpSh->sPredWeightTable, l, iRef[l], sDst, iW, iH);
  return 0;
}

// A quadrant whose four 4x4 blocks may carry different motion (direct): one 8x8 block when they
// agree, else four 4x4 blocks (the prediction is per sample, so both give the same samples).
int32_t PredictQuadrantAuto(const TagMbPred& kMb, int32_t q) {
  const SPicture* pPic = kMb.pPic;
  const int32_t iMbXy = kMb.iMbXy;
  const bool bB = kMb.bB;
  const int32_t iBx = 2 * (q & 1), iBy = 2 * (q >> 1);
  const int32_t r0 = iBy * 4 + iBx;
  // Raster indices of the quadrant's four blocks in a grid four wide. For quadrant 3 iBx and iBy
  // are both 2, r0 is 10, and the set is 10, 11, 14 and 15.
  const int32_t kiR[4] = {r0, r0 + 1, r0 + 4, r0 + 5};
  bool bSame = true;
  // Outside B slices only list 0 is compared, because the list-1 arrays may not exist there.
  for (int32_t l = 0; l < (bB ? 2 : 1) && bSame; l++)
    for (int32_t k = 1; k < 4 && bSame; k++)
      bSame = pPic->pRefIndex[l][iMbXy][kiR[k]] == pPic->pRefIndex[l][iMbXy][r0] &&
              pPic->pMv[l][iMbXy][kiR[k]][0] == pPic->pMv[l][iMbXy][r0][0] &&
              pPic->pMv[l][iMbXy][kiR[k]][1] == pPic->pMv[l][iMbXy][r0][1];
  if (bSame) return PredictPart(kMb, iBx, iBy, 2, 2);
  for (int32_t k = 0; k < 4; k++) {
    int32_t iRet = PredictPart(kMb, iBx + (k & 1), iBy + (k >> 1), 1, 1);
    if (iRet) return iRet;
  }
  return 0;
}

// True when all 16 4x4 blocks of the macroblock carry the same reference and vector in each of
// the first iLists lists (a direct macroblock then predicts as one 16x16 block).
bool HasOneMotion(const SPicture* kpPic, int32_t iMbXy, int32_t iLists) {
  for (int32_t l = 0; l < iLists; l++) {
    const int8_t* kpRef = kpPic->pRefIndex[l][iMbXy];
    const int16_t(*kpMv)[2] = kpPic->pMv[l][iMbXy];
    uint64_t uiRefLo, uiRefHi;
    memcpy(&uiRefLo, kpRef, 8);
    memcpy(&uiRefHi, kpRef + 8, 8);
    // Sixteen one-byte indices are compared as two 64-bit words against the first index repeated
    // in every byte. The cast to uint8_t matters: an unused index of -1 becomes 255 and fills the
    // word with ones, whereas a sign-extended value would spoil the product. Below, each vector is
    // likewise compared as one 32-bit word holding both components.
    if (uiRefLo != uiRefHi || uiRefLo != static_cast<uint8_t>(kpRef[0]) * 0x0101010101010101ull) return false;
    uint32_t uiMv0;
    memcpy(&uiMv0, kpMv[0], 4);
    for (int32_t k = 1; k < 16; k++) {
      uint32_t uiMv;
      memcpy(&uiMv, kpMv[k], 4);
      if (uiMv != uiMv0) return false;
    }
  }
  return true;
}

// Predicts the whole macroblock into the current picture by splitting it according to its type.
// The parser must already have stored the references and vectors in the picture. The first part
// that fails ends the work, leaving earlier parts written and later ones untouched.
int32_t PredictInterMb(TagQuelDecoderContext* pCtx) {
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  SPicture* pPic = CurPic(pCtx);
  const int32_t iMbXy = pLayer->iMbXyIndex;
  const uint32_t uiType = pLayer->pMbType[iMbXy];
  const bool bB = pLayer->sLayerInfo.sSliceHeader.eSliceType == B_SLICE;
  if (!pPic || !pPic->pData[0] || !pPic->pMv[0] || !pPic->pRefIndex[0] || (bB && (!pPic->pMv[1] || !pPic->pRefIndex[1])))
    return ERR_MB_CONSTRUCTION;
  TagMbPred sMb;
  sMb.pCtx = pCtx;
  sMb.kpSh = &pLayer->sLayerInfo.sSliceHeader;
  sMb.pPic = pPic;
  sMb.iMbXy = iMbXy;
  int32_t iMbX = pLayer->iMbX, iMbY = pLayer->iMbY;
  // iMbXyIndex decides. If the column and row do not match it, they are derived from it again, so
  // a caller that sets only the index still gets the right position.
  if (iMbY * pLayer->iMbWidth + iMbX != iMbXy) {
    iMbX = iMbXy % pLayer->iMbWidth;
    iMbY = iMbXy / pLayer->iMbWidth;
  }
  sMb.iX = 16 * iMbX;
  sMb.iY = 16 * iMbY;
  sMb.sDst.iStrideY = pPic->iStrides[0];
  sMb.sDst.iStrideC = pPic->iStrides[1];
  sMb.sDst.pY = pPic->pData[0] + sMb.iY * sMb.sDst.iStrideY + sMb.iX;
  sMb.sDst.pU = pPic->pData[1] + (sMb.iY >> 1) * sMb.sDst.iStrideC + (sMb.iX >> 1);
  sMb.sDst.pV = pPic->pData[2] + (sMb.iY >> 1) * sMb.sDst.iStrideC + (sMb.iX >> 1);
  sMb.bB = bB;
  int32_t iRet = 0;
  if (uiType & (MbInter8x8 | MbInter8x8Ref0)) {
    for (int32_t q = 0; q < 4 && !iRet; q++) {
      const uint32_t uiSub = pLayer->pSubMbType[iMbXy][q];
      const int32_t iBx = 2 * (q & 1), iBy = 2 * (q >> 1);
      // Direct is tested before the partition bits because a direct quadrant's motion may differ
      // from one 4x4 block to the next; PredictQuadrantAuto looks at the stored motion instead of
      // trusting a shape.
      if (uiSub & MbDirect)
        iRet = PredictQuadrantAuto(sMb, q);
      else if (uiSub & SubMb8x8)
        iRet = PredictPart(sMb, iBx, iBy, 2, 2);
      else if (uiSub & SubMb8x4) {
        if (!(iRet = PredictPart(sMb, iBx, iBy, 2, 1)))
          iRet = PredictPart(sMb, iBx, iBy + 1, 2, 1);
      } else if (uiSub & SubMb4x8) {
        if (!(iRet = PredictPart(sMb, iBx, iBy, 1, 2)))
          iRet = PredictPart(sMb, iBx + 1, iBy, 1, 2);
      } else {
        for (int32_t k = 0; k < 4 && !iRet; k++)
          iRet = PredictPart(sMb, iBx + (k & 1), iBy + (k >> 1), 1, 1);
      }
    }
  } else if (uiType & MbDirect) {
    if (HasOneMotion(pPic, iMbXy, bB ? 2 : 1)) return PredictPart(sMb, 0, 0, 4, 4);
    for (int32_t q = 0; q < 4 && !iRet; q++) iRet = PredictQuadrantAuto(sMb, q);
  } else if (uiType & MbInter16x8) {
    if (!(iRet = PredictPart(sMb, 0, 0, 4, 2))) iRet = PredictPart(sMb, 0, 2, 4, 2);
  } else if (uiType & MbInter8x16) {
    if (!(iRet = PredictPart(sMb, 0, 0, 2, 4))) iRet = PredictPart(sMb, 2, 0, 2, 4);
  } else {
    // Any type without one of the bits tested above is predicted as a single 16x16 block from the
    // motion of its first 4x4 block.
    iRet = PredictPart(sMb, 0, 0, 4, 4);
  }
  return iRet;
}

inline void FourBlockResidual(TagQuelDecoderContext* pCtx, uint8_t* pDst, int32_t iStride, const int16_t* kpCoeff,
                              const int8_t* kpNzc) {
  pCtx->sIntraPredFunc.pfnIdctFourResAddPred(pDst, iStride, kpCoeff, kpNzc);
}

}  // namespace

// Entries 0 to 15 are the luma blocks in decoding order, 16 to 19 and 20 to 23 the two chroma
// planes. A block at raster index 6 gets 8 + 4 * iLumaStride. The offsets contain the strides, so
// the table must be rebuilt when a picture with other strides is decoded; the slice set-up does
// this each time.
void GetI4LumaIChromaAddrTable(int32_t* pBlockOffset, int32_t iLumaStride, int32_t iChromaStride) {
  for (int32_t k = 0; k < 16; k++) {
    const int32_t r = g_kuiScan4[k];
    pBlockOffset[k] = 4 * (r & 3) + 4 * (r >> 2) * iLumaStride;
  }
  for (int32_t c = 0; c < 2; c++) {
    pBlockOffset[16 + 4 * c + 0] = 0;
    pBlockOffset[16 + 4 * c + 1] = 4;
    pBlockOffset[16 + 4 * c + 2] = 4 * iChromaStride;
    pBlockOffset[16 + 4 * c + 3] = 4 * iChromaStride + 4;
  }
}

namespace {

int32_t ClipPocDistance(int64_t iDist) {
  return static_cast<int32_t>(iDist < -128 ? -128 : iDist > 127 ? 127 : iDist);
}

}  // namespace

void QuelCreateImplicitWeightTable(TagQuelDecoderContext* pCtx) {
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  const TagSliceHeaders* kpSh = &pLayer->sLayerInfo.sSliceHeader;
  const int32_t iCount0 = Clip3(kpSh->uiRefCount[0], 0, 16), iCount1 = Clip3(kpSh->uiRefCount[1], 0, 16);
  const int32_t iPoc = CurPoc(pCtx);
  for (int32_t i = 0; i < 16; i++)
    for (int32_t j = 0; j < 16; j++) pCtx->iImplicitWeight[i][j] = 32;
  for (int32_t i = 0; i < iCount0; i++) {
    const SPicture* kpR0 = pCtx->sRefPic.pRefLists[0][i];
    if (!kpR0) continue;
    for (int32_t j = 0; j < iCount1; j++) {
      const SPicture* kpR1 = pCtx->sRefPic.pRefLists[1][j];
      if (!kpR1 || kpR0->bIsLongRef || kpR1->bIsLongRef) continue;
      // The distances of a damaged stream may exceed 32 bits: formed in 64 bits, then clipped (8.4.2.3.1).
      const int32_t iTb = ClipPocDistance(static_cast<int64_t>(iPoc) - kpR0->iPoc);
      const int32_t iTd = ClipPocDistance(static_cast<int64_t>(kpR1->iPoc) - kpR0->iPoc);
      if (iTd == 0) continue;
      const int32_t iTx = (16384 + (iTd < 0 ? -iTd : iTd) / 2) / iTd;
      const int32_t iScale = Clip3((iTb * iTx + 32) >> 6, -1024, 1023);
      const int32_t u = iScale >> 2;
      if (u >= -64 && u <= 128) pCtx->iImplicitWeight[i][j] = 64 - u;
    }
  }
}

int32_t RecI4x4Mb(int32_t iMbXy, TagQuelDecoderContext* pCtx, int16_t* pScoeffLevel, TagDqLayer* pDqLayer) {
  uint8_t* pY = pDqLayer->pPred[0];
  const int32_t iStride = pDqLayer->iLumaStride;
  const int8_t* kpNzc = pDqLayer->pNzc[iMbXy];
  const int8_t* kpMode = pDqLayer->pIntra4x4FinalMode[iMbXy];
  for (int32_t k = 0; k < 16; k++) {
    const int32_t r = g_kuiScan4[k];
    uint8_t* pBlk = pY + pDqLayer->iBlockOffset[k];
    const int32_t iMode = kpMode[r];
    if (iMode < 0 || iMode > 13) return ERR_MB_CONSTRUCTION;
    // Prediction and residual alternate block by block, because a block is predicted from the
    // finished samples of its neighbours. Predicting all 16 first would read samples that lack
    // their residual. Coefficients are stored in decoding order (16 * k), while modes and nonzero
    // counts are stored by raster index r.
    pCtx->sIntraPredFunc.pfnGetI4x4LumaPred[iMode](pBlk, iStride);
    if (kpNzc[r]) pCtx->sIntraPredFunc.pfnIdctResAddPred(pBlk, iStride, pScoeffLevel + 16 * k);
  }
  return 0;
}

int32_t RecI8x8Mb(int32_t iMbXy, TagQuelDecoderContext* pCtx, int16_t* pScoeffLevel, TagDqLayer* pDqLayer) {
  uint8_t* pY = pDqLayer->pPred[0];
  const int32_t iStride = pDqLayer->iLumaStride;
  const int8_t* kpNzc = pDqLayer->pNzc[iMbXy];
  const uint8_t uiAvail = pDqLayer->pIntraNxNAvailFlag[iMbXy];
  const bool bTop = uiAvail & 1, bTopLeft = uiAvail & 2, bLeft = uiAvail & 4, bTopRight = uiAvail & 8;
  // Whether the top-left and top-right samples exist for each quadrant. Quadrant 1 finds its
  // top-left in the macroblock above and quadrant 2 in the one to the left. For the top-right,
  // quadrant 2 uses quadrant 1, which is already rebuilt, while quadrant 3 would need a macroblock
  // decoded later, so it is false.
  const bool kbTL[4] = {bTopLeft, bTop, bLeft, true};
  const bool kbTR[4] = {bTop, bTopRight, true, false};
  for (int32_t q = 0; q < 4; q++) {
    uint8_t* pBlk = pY + pDqLayer->iBlockOffset[4 * q];
    const int32_t iMode = pDqLayer->pIntra4x4FinalMode[iMbXy][g_kuiScan4[4 * q]];
    if (iMode < 0 || iMode > 13) return ERR_MB_CONSTRUCTION;
    pCtx->sIntraPredFunc.pfnGetI8x8LumaPred[iMode](pBlk, iStride, kbTL[q], kbTR[q]);
    const int32_t r = g_kuiScan4[4 * q];
    // The nonzero counts are kept per 4x4 block, so the 8x8 transform runs if any of the
    // quadrant's four counts is set. Its 64 coefficients start at 64 * q.
    if (kpNzc[r] || kpNzc[r + 1] || kpNzc[r + 4] || kpNzc[r + 5])
      pCtx->sIntraPredFunc.pfnIdctResAddPred8x8(pBlk, iStride, pScoeffLevel + 64 * q);
  }
  return 0;
}

int32_t RecI16x16Mb(int32_t iMbXy, TagQuelDecoderContext* pCtx, int16_t* pScoeffLevel, TagDqLayer* pDqLayer) {
  uint8_t* pY = pDqLayer->pPred[0];
  const int32_t iStride = pDqLayer->iLumaStride;
  const int32_t iMode = pDqLayer->pIntraPredMode[iMbXy][7];
  if (iMode < 0 || iMode > 6) return ERR_MB_CONSTRUCTION;
  // The prediction uses only samples outside the macroblock, so it is made once for all 256
  // samples and the residuals can follow quadrant by quadrant. The bases 0, 2, 8 and 10 are the
  // raster indices of each quadrant's first block.
  pCtx->sIntraPredFunc.pfnGetI16x16LumaPred[iMode](pY, iStride);
  static const int32_t kiNzcBase[4] = {0, 2, 8, 10};
  for (int32_t q = 0; q < 4; q++)
    FourBlockResidual(pCtx, pY + pDqLayer->iBlockOffset[4 * q], iStride, pScoeffLevel + 64 * q,
                      pDqLayer->pNzc[iMbXy] + kiNzcBase[q]);
  return 0;
}

int32_t RecChroma(int32_t iMbXy, TagQuelDecoderContext* pCtx, int16_t* pScoeffLevel, TagDqLayer* pDqLayer) {
  if (pDqLayer->sLayerInfo.sSliceHeader.pSps->uiChromaFormatIdc == 0) return 0;
  const int32_t iMode = pDqLayer->pChromaPredMode[iMbXy];
  if (iMode < 0 || iMode > 6) return ERR_MB_CONSTRUCTION;
  const int32_t iStride = pDqLayer->iChromaStride;
  pCtx->sIntraPredFunc.pfnGetIChromaPred[iMode](pDqLayer->pPred[1], iStride);
  pCtx->sIntraPredFunc.pfnGetIChromaPred[iMode](pDqLayer->pPred[2], iStride);
  // The low four bits of the coded block pattern belong to the luma quadrants, so a value of 16 or
  // more means chroma has coefficients. They follow the 256 luma ones: the first plane at 256, the
  // second 64 later at 320.
  if (pDqLayer->pCbp[iMbXy] >= 16) {
    FourBlockResidual(pCtx, pDqLayer->pPred[1], iStride, pScoeffLevel + 256, pDqLayer->pNzc[iMbXy] + 16);
    FourBlockResidual(pCtx, pDqLayer->pPred[2], iStride, pScoeffLevel + 320, pDqLayer->pNzc[iMbXy] + 18);
  }
  return 0;
}

// pPred and the strides must already point at this macroblock, as QuelTargetMbConstruction
// arranges. Types other than 4x4 and 8x8 intra are taken as 16x16. A luma error returns before
// chroma is touched.
int32_t QuelMbIntraPredictionConstruction(TagQuelDecoderContext* pCtx, TagDqLayer* pCurDqLayer, bool /*bOutput*/) {
  const int32_t iMbXy = pCurDqLayer->iMbXyIndex;
  const uint32_t uiType = pCurDqLayer->pMbType[iMbXy];
  int16_t* pCoeff = pCurDqLayer->pScaledTCoeff[iMbXy];
  int32_t iRet;
  if (uiType & MbIntra4x4)
    iRet = RecI4x4Mb(iMbXy, pCtx, pCoeff, pCurDqLayer);
  else if (uiType & MbIntra8x8)
    iRet = RecI8x8Mb(iMbXy, pCtx, pCoeff, pCurDqLayer);
  else
    iRet = RecI16x16Mb(iMbXy, pCtx, pCoeff, pCurDqLayer);
  if (iRet) return iRet;
  return RecChroma(iMbXy, pCtx, pCoeff, pCurDqLayer);
}

void QuelMbInterSampleConstruction(TagQuelDecoderContext* pCtx, TagDqLayer* pCurDqLayer, uint8_t* pDstY,
                                   uint8_t* pDstU, uint8_t* pDstV, int32_t iStrideL, int32_t iStrideC) {
  const int32_t iMbXy = pCurDqLayer->iMbXyIndex;
  const int16_t* kpCoeff = pCurDqLayer->pScaledTCoeff[iMbXy];
  const int8_t* kpNzc = pCurDqLayer->pNzc[iMbXy];
  static const int32_t kiNzcBase[4] = {0, 2, 8, 10};
  // A luma quadrant outside the coded block pattern has no coefficient at all (an inter macroblock
  // has no separate DC): it is not looked at.
  const uint32_t kCbp = static_cast<uint32_t>(pCurDqLayer->pCbp[iMbXy]);
  for (int32_t q = 0; q < 4; q++) {
    if (!(kCbp & (1u << q))) continue;
    uint8_t* pBlk = pDstY + pCurDqLayer->iBlockOffset[4 * q];
    const int8_t* kpQ = kpNzc + kiNzcBase[q];
    if (pCurDqLayer->pTransformSize8x8Flag[iMbXy]) {
      if (kpQ[0] || kpQ[1] || kpQ[4] || kpQ[5])
        pCtx->sIntraPredFunc.pfnIdctResAddPred8x8(pBlk, iStrideL, kpCoeff + 64 * q);
    } else {
      FourBlockResidual(pCtx, pBlk, iStrideL, kpCoeff + 64 * q, kpQ);
    }
  }
  if (pCurDqLayer->sLayerInfo.sSliceHeader.pSps->uiChromaFormatIdc == 0) return;
  if (kCbp >= 16) {
    FourBlockResidual(pCtx, pDstU, iStrideC, kpCoeff + 256, kpNzc + 16);
    FourBlockResidual(pCtx, pDstV, iStrideC, kpCoeff + 320, kpNzc + 18);
  }
}

// The layer argument is ignored: the prediction works on pCtx->pCurrentLayer and writes into the
// current picture. GetInterPred and GetInterBPred ignore their buffer arguments in the same way.
int32_t QuelMbInterPrediction(TagQuelDecoderContext* pCtx, TagDqLayer* /*pCurDqLayer*/) {
  return PredictInterMb(pCtx);
}

int32_t QuelMbInterConstruction(TagQuelDecoderContext* pCtx, TagDqLayer* pCurDqLayer) {
  int32_t iRet = PredictInterMb(pCtx);
  // No residual is added to a failed prediction.
  if (iRet) return iRet;
  QuelMbInterSampleConstruction(pCtx, pCurDqLayer, pCurDqLayer->pPred[0], pCurDqLayer->pPred[1], pCurDqLayer->pPred[2],
                                pCurDqLayer->iLumaStride, pCurDqLayer->iChromaStride);
  return 0;
}

int32_t GetInterPred(uint8_t* /*pPredY*/, uint8_t* /*pPredCb*/, uint8_t* /*pPredCr*/, TagQuelDecoderContext* pCtx) {
  return PredictInterMb(pCtx);
}

int32_t GetInterBPred(uint8_t* /*pPredYCbCr*/[3], uint8_t* /*pTempPredYCbCr*/[3], TagQuelDecoderContext* pCtx) {
  return PredictInterMb(pCtx);
}

// Rebuilds the macroblock that iMbXyIndex, iMbX and iMbY select, so all three must be set and
// agree. The slice set-up must have run before, since the block offsets, kernels and weights come
// from it.
int32_t QuelTargetMbConstruction(TagQuelDecoderContext* pCtx) {
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  SPicture* pPic = CurPic(pCtx);
  const int32_t iMbXy = pLayer->iMbXyIndex;
  const uint32_t uiType = pLayer->pMbType[iMbXy];
  // A PCM macroblock has neither prediction nor residual, so there is nothing to rebuild here.
  if (uiType & MbIntraPcm) return 0;
  if (!pPic || !pPic->pData[0]) return ERR_MB_CONSTRUCTION;
  pLayer->iLumaStride = pPic->iStrides[0];
  pLayer->iChromaStride = pPic->iStrides[1];
  pLayer->pPred[0] = pPic->pData[0] + 16 * (pLayer->iMbX + pLayer->iMbY * pLayer->iLumaStride);
  pLayer->pPred[1] = pPic->pData[1] + 8 * (pLayer->iMbX + pLayer->iMbY * pLayer->iChromaStride);
  pLayer->pPred[2] = pPic->pData[2] + 8 * (pLayer->iMbX + pLayer->iMbY * pLayer->iChromaStride);
  if (IsIntraMbType(uiType)) return QuelMbIntraPredictionConstruction(pCtx, pLayer, true);
  if (!IsInterMbType(uiType) && !(uiType & MbSkip)) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING, "QuelTargetMbConstruction():::::Unknown MB type: %d", uiType);
    return ERR_MB_CONSTRUCTION;
  }
  if (pLayer->pCbp[iMbXy]) return QuelMbInterConstruction(pCtx, pLayer);
  return QuelMbInterPrediction(pCtx, pLayer);
}

QuelCommon::QuelStatus QuelStartSliceConstruction(TagQuelDecoderContext* pCtx) {
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  const TagSliceHeaders* kpSh = &pLayer->sLayerInfo.sSliceHeader;
  const bool bParseOnly = pCtx->pParam && pCtx->pParam->bParseOnly;
  SPicture* pPic = CurPic(pCtx);
  if (!kpSh->pPps || !kpSh->pSps) return ERR_MB_CONSTRUCTION;
  if (pPic && kpSh->iFirstMbInSlice == 0) {
    pPic->iSpsId = kpSh->iSpsId;
    pPic->iPpsId = kpSh->iPpsId;
    pPic->iFrameNum = kpSh->iFrameNum;
  }
  if (!bParseOnly) {
    EnsureFuncTables(pCtx);
    if (pPic) GetI4LumaIChromaAddrTable(pLayer->iBlockOffset, pPic->iStrides[0], pPic->iStrides[1]);
    PrepareSliceWeights(pCtx);
  }
  return 0;
}

QuelCommon::QuelStatus QuelTargetSliceConstruction(TagQuelDecoderContext* pCtx) {
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  TagSliceWork* pSlice = &pLayer->sLayerInfo;
  const TagSliceHeaders* kpSh = &pSlice->sSliceHeader;
  const bool bParseOnly = pCtx->pParam && pCtx->pParam->bParseOnly;
  SPicture* pPic = CurPic(pCtx);
  const int32_t iTotal = pLayer->iMbWidth * pLayer->iMbHeight;
  QUEL_RETURN_IF_ERROR(QuelStartSliceConstruction(pCtx));
  int32_t iMbXy = kpSh->iFirstMbInSlice;
  for (int32_t n = 0; n < pSlice->iTotalMbInCurSlice && iMbXy >= 0 && iMbXy < iTotal; n++) {
    pLayer->iMbXyIndex = iMbXy;
    pLayer->iMbX = iMbXy % pLayer->iMbWidth;
    pLayer->iMbY = iMbXy / pLayer->iMbWidth;
    if (!bParseOnly && QuelTargetMbConstruction(pCtx)) {
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING,
              "QuelTargetSliceConstruction():::MB(%d, %d) construction error. pCurSlice_type:%d", pLayer->iMbX,
              pLayer->iMbY, kpSh->eSliceType);
      return ERR_MB_CONSTRUCTION;
    }
    if (!pLayer->pMbCorrectlyDecodedFlag[iMbXy]) {
      pLayer->pMbCorrectlyDecodedFlag[iMbXy] = true;
      if (pPic && pPic->pMbCorrectlyDecodedFlag) pPic->pMbCorrectlyDecodedFlag[iMbXy] = 1;
      if (pPic) pPic->iMbEcedPropNum += pLayer->pMbRefConcealedFlag[iMbXy] ? 1 : 0;
      ++pCtx->iTotalNumMbRec;
    }
    if (pCtx->iTotalNumMbRec > iTotal) {
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING,
              "QuelTargetSliceConstruction():::pCtx->iTotalNumMbRec:%d, iTotalMbTargetLayer:%d", pCtx->iTotalNumMbRec,
              iTotal);
      return ERR_MB_RECON_OVERFLOW;
    }
    iMbXy = QuelNextMbAddrInSlice(pCtx, iMbXy);
  }
  return 0;
}

// Frame threading: the per-slice set-up of the reconstruction for a slice whose macroblocks are
// reconstructed as they are parsed (QuelDecodeAndConstructSlice).
void QuelPrepareSliceConstruction(TagQuelDecoderContext* pCtx) {
  // Does the same set-up as QuelTargetSliceConstruction and must run before the slice's first
  // QuelTargetMbConstruction. Without it, the block offsets and B weights would still be those of
  // the previous slice.
  SPicture* pPic = CurPic(pCtx);
  EnsureFuncTables(pCtx);
  if (pPic) GetI4LumaIChromaAddrTable(pCtx->pCurrentLayer->iBlockOffset, pPic->iStrides[0], pPic->iStrides[1]);
  PrepareSliceWeights(pCtx);
}

}  // namespace QuelDec
