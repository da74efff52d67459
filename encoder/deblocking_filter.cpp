// Zorvan. Licensed under the BSD 2-Clause licence.
// deblocking_filter.cpp: the encoder's in-loop deblocking driver over a layer picture or one slice
#include "encoder/deblocking_filter.h"

#include <stdlib.h>
#include <string.h>

#include "encoder/encoder_context.h"
#include "encoder/slicing.h"

namespace QuelEnc {

namespace {

// Threshold tables of the common kernels are indexed by QP + offset + 12 (0..75), clipping built in.
inline int32_t AlphaOf(int32_t iQp, int32_t iOffset) { return QuelCommon::g_kuiAlphaTable[iQp + iOffset + 12]; }
inline int32_t BetaOf(int32_t iQp, int32_t iOffset) { return QuelCommon::g_kiBetaTable[iQp + iOffset + 12]; }
inline int8_t Tc0Of(int32_t iQp, int32_t iOffset, int32_t iBs) { return QuelCommon::g_kiTc0Table[iQp + iOffset + 12][iBs]; }

// One luma edge of 16 lines with strengths pBs[4]: bS 4 strong, else normal (0 segments skipped).
void FilterLumaEdge(const QuelCommon::TagDeblockingFunc* kpFunc, const TagDeblockingFilter* kpF, uint8_t* pPix,
                    bool bVerticalEdge, const uint8_t* kpBs) {
  const int32_t iAlpha = AlphaOf(kpF->uiLumaQP, kpF->iSliceAlphaC0Offset);
  const int32_t iBeta = BetaOf(kpF->uiLumaQP, kpF->iSliceBetaOffset);
  if (iAlpha == 0 && iBeta == 0) return;
  const int32_t iStride = kpF->iCsStride[0];
  if (kpBs[0] == 4) {
    if (bVerticalEdge)
      kpFunc->pfnLumaDeblockingEQ4Hor(pPix, iStride, iAlpha, iBeta);
    else
      kpFunc->pfnLumaDeblockingEQ4Ver(pPix, iStride, iAlpha, iBeta);
    return;
  }
  int8_t iTc[4];
  for (int32_t k = 0; k < 4; ++k) iTc[k] = Tc0Of(kpF->uiLumaQP, kpF->iSliceAlphaC0Offset, kpBs[k]);
  if (bVerticalEdge)
    kpFunc->pfnLumaDeblockingLT4Hor(pPix, iStride, iAlpha, iBeta, iTc);
  else
    kpFunc->pfnLumaDeblockingLT4Ver(pPix, iStride, iAlpha, iBeta, iTc);
}

// One chroma edge of 8 lines in both planes; segment k covers chroma lines 2k, 2k + 1.
void FilterChromaEdge(const QuelCommon::TagDeblockingFunc* kpFunc, const TagDeblockingFilter* kpF, uint8_t* pCb,
                      uint8_t* pCr, bool bVerticalEdge, const uint8_t* kpBs) {
  const int32_t iAlpha = AlphaOf(kpF->uiChromaQP, kpF->iSliceAlphaC0Offset);
  const int32_t iBeta = BetaOf(kpF->uiChromaQP, kpF->iSliceBetaOffset);
  if (iAlpha == 0 && iBeta == 0) return;
  const int32_t iStride = kpF->iCsStride[1];
  if (kpBs[0] == 4) {
    if (bVerticalEdge)
      kpFunc->pfnChromaDeblockingEQ4Hor(pCb, pCr, iStride, iAlpha, iBeta);
    else
      kpFunc->pfnChromaDeblockingEQ4Ver(pCb, pCr, iStride, iAlpha, iBeta);
    return;
  }
  int8_t iTc[4];
  for (int32_t k = 0; k < 4; ++k)
    iTc[k] = static_cast<int8_t>(Tc0Of(kpF->uiChromaQP, kpF->iSliceAlphaC0Offset, kpBs[k]) + 1);
  if (bVerticalEdge)
    kpFunc->pfnChromaDeblockingLT4Hor(pCb, pCr, iStride, iAlpha, iBeta, iTc);
  else
    kpFunc->pfnChromaDeblockingLT4Ver(pCb, pCr, iStride, iAlpha, iBeta, iTc);
}

inline bool AllZero(const uint8_t* kpBs) { return (kpBs[0] | kpBs[1] | kpBs[2] | kpBs[3]) == 0; }

// What the common strength kernel reads of a P macroblock: one reference picture for every block.
void FillBsRecord(const TagMB* kpMb, QuelCommon::TagDeblockBsMb* pRec) {
  static const uint8_t kuiOneRef[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  static const uint8_t kuiNoRef[16] = {0};
  pRec->pNzc = reinterpret_cast<const uint8_t*>(kpMb->pNonZeroCount);
  pRec->pMv[0] = reinterpret_cast<const int16_t*>(kpMb->sMv);
  pRec->pMv[1] = reinterpret_cast<const int16_t*>(kpMb->sMv);
  pRec->pRefPic[0] = kuiOneRef;
  pRec->pRefPic[1] = kuiNoRef;
  pRec->iTransform8x8 = 0;
}

// Left and top edge, then the inner vertical and horizontal edges of an intra macroblock.
void DeblockingIntraMb(const QuelCommon::TagDeblockingFunc* kpFunc, const TagDqLayer* kpCurDq, TagMB* pCurMb,
                       TagDeblockingFilter* pF, bool bLeft, bool bTop) {
  static const uint8_t kuiBs4[4] = {4, 4, 4, 4};
  static const uint8_t kuiBs3[4] = {3, 3, 3, 3};
  uint8_t* pY = pF->pCsData[0];
  uint8_t* pU = pF->pCsData[1];
  uint8_t* pV = pF->pCsData[2];
  const int32_t iStrideY = pF->iCsStride[0];
  const int32_t iStrideUV = pF->iCsStride[1];
  if (bLeft) {
    const TagMB* kpLeft = pCurMb - 1;
    pF->uiLumaQP = static_cast<uint8_t>((pCurMb->uiLumaQp + kpLeft->uiLumaQp + 1) >> 1);
    pF->uiChromaQP = static_cast<uint8_t>((pCurMb->uiChromaQp + kpLeft->uiChromaQp + 1) >> 1);
    FilterLumaEdge(kpFunc, pF, pY, true, kuiBs4);
    FilterChromaEdge(kpFunc, pF, pU, pV, true, kuiBs4);
  }
  pF->uiLumaQP = pCurMb->uiLumaQp;
  pF->uiChromaQP = pCurMb->uiChromaQp;
  for (int32_t x = 4; x < 16; x += 4) FilterLumaEdge(kpFunc, pF, pY + x, true, kuiBs3);
  FilterChromaEdge(kpFunc, pF, pU + 4, pV + 4, true, kuiBs3);
  if (bTop) {
    const TagMB* kpTop = pCurMb - kpCurDq->iMbWidth;
    pF->uiLumaQP = static_cast<uint8_t>((pCurMb->uiLumaQp + kpTop->uiLumaQp + 1) >> 1);
    pF->uiChromaQP = static_cast<uint8_t>((pCurMb->uiChromaQp + kpTop->uiChromaQp + 1) >> 1);
    FilterLumaEdge(kpFunc, pF, pY, false, kuiBs4);
    FilterChromaEdge(kpFunc, pF, pU, pV, false, kuiBs4);
  }
  pF->uiLumaQP = pCurMb->uiLumaQp;
  pF->uiChromaQP = pCurMb->uiChromaQp;
  for (int32_t y = 4; y < 16; y += 4) FilterLumaEdge(kpFunc, pF, pY + y * iStrideY, false, kuiBs3);
  FilterChromaEdge(kpFunc, pF, pU + 4 * iStrideUV, pV + 4 * iStrideUV, false, kuiBs3);
}

// An inter macroblock with its strengths; strength 0 everywhere skips an edge.
void DeblockingInterMb(const QuelCommon::TagDeblockingFunc* kpFunc, const TagDqLayer* kpCurDq, TagMB* pCurMb,
                       TagDeblockingFilter* pF, uint8_t pBs[2][4][4], bool bLeft, bool bTop) {
  uint8_t* pY = pF->pCsData[0];
  uint8_t* pU = pF->pCsData[1];
  uint8_t* pV = pF->pCsData[2];
  const int32_t iStrideY = pF->iCsStride[0];
  const int32_t iStrideUV = pF->iCsStride[1];
  if (bLeft && !AllZero(pBs[0][0])) {
    const TagMB* kpLeft = pCurMb - 1;
    pF->uiLumaQP = static_cast<uint8_t>((pCurMb->uiLumaQp + kpLeft->uiLumaQp + 1) >> 1);
    pF->uiChromaQP = static_cast<uint8_t>((pCurMb->uiChromaQp + kpLeft->uiChromaQp + 1) >> 1);
    FilterLumaEdge(kpFunc, pF, pY, true, pBs[0][0]);
    FilterChromaEdge(kpFunc, pF, pU, pV, true, pBs[0][0]);
  }
  pF->uiLumaQP = pCurMb->uiLumaQp;
  pF->uiChromaQP = pCurMb->uiChromaQp;
  for (int32_t e = 1; e < 4; ++e) {
    if (AllZero(pBs[0][e])) continue;
    FilterLumaEdge(kpFunc, pF, pY + 4 * e, true, pBs[0][e]);
    if (e == 2) FilterChromaEdge(kpFunc, pF, pU + 4, pV + 4, true, pBs[0][e]);
  }
  if (bTop && !AllZero(pBs[1][0])) {
    const TagMB* kpTop = pCurMb - kpCurDq->iMbWidth;
    pF->uiLumaQP = static_cast<uint8_t>((pCurMb->uiLumaQp + kpTop->uiLumaQp + 1) >> 1);
    pF->uiChromaQP = static_cast<uint8_t>((pCurMb->uiChromaQp + kpTop->uiChromaQp + 1) >> 1);
    FilterLumaEdge(kpFunc, pF, pY, false, pBs[1][0]);
    FilterChromaEdge(kpFunc, pF, pU, pV, false, pBs[1][0]);
  }
  pF->uiLumaQP = pCurMb->uiLumaQp;
  pF->uiChromaQP = pCurMb->uiChromaQp;
  for (int32_t e = 1; e < 4; ++e) {
    if (AllZero(pBs[1][e])) continue;
    FilterLumaEdge(kpFunc, pF, pY + 4 * e * iStrideY, false, pBs[1][e]);
    if (e == 2) FilterChromaEdge(kpFunc, pF, pU + 4 * iStrideUV, pV + 4 * iStrideUV, false, pBs[1][e]);
  }
}

}  // namespace

void DeblockingBSCalc_c(const QuelCommon::TagDeblockingFunc* kpFunc, const TagDqLayer* kpCurDq, TagMB* pCurMb,
                        uint8_t pBs[2][4][4], bool bLeft, bool bTop) {
  QuelCommon::TagDeblockBsMb sCur, sLeft, sTop;
  FillBsRecord(pCurMb, &sCur);
  const TagMB* kpLeft = bLeft ? pCurMb - 1 : nullptr;
  const TagMB* kpTop = bTop ? pCurMb - kpCurDq->iMbWidth : nullptr;
  const bool kbLeftIntra = kpLeft && IsIntraMb(kpLeft->uiMbType);
  const bool kbTopIntra = kpTop && IsIntraMb(kpTop->uiMbType);
  if (kpLeft && !kbLeftIntra) FillBsRecord(kpLeft, &sLeft);
  if (kpTop && !kbTopIntra) FillBsRecord(kpTop, &sTop);
  kpFunc->pfnBsInter(&sCur, (kpLeft && !kbLeftIntra) ? &sLeft : nullptr, (kpTop && !kbTopIntra) ? &sTop : nullptr, pBs);
  if (kbLeftIntra) memset(pBs[0][0], 4, 4);
  if (kbTopIntra) memset(pBs[1][0], 4, 4);
}

void DeblockingMbAvcbase(const QuelCommon::TagDeblockingFunc* kpFunc, const TagDqLayer* kpCurDq, TagMB* pCurMb,
                         TagDeblockingFilter* pFilter) {
  bool bLeft = pCurMb->iMbX > 0;
  bool bTop = pCurMb->iMbY > 0;
  if (pFilter->uiFilterIdc == 1) {
    bLeft = bLeft && (pCurMb - 1)->uiSliceIdc == pCurMb->uiSliceIdc;
    bTop = bTop && (pCurMb - kpCurDq->iMbWidth)->uiSliceIdc == pCurMb->uiSliceIdc;
  }
  if (IsIntraMb(pCurMb->uiMbType)) {
    DeblockingIntraMb(kpFunc, kpCurDq, pCurMb, pFilter, bLeft, bTop);
    return;
  }
  uint8_t uiBs[2][4][4];
  DeblockingBSCalc_c(kpFunc, kpCurDq, pCurMb, uiBs, bLeft, bTop);
  DeblockingInterMb(kpFunc, kpCurDq, pCurMb, pFilter, uiBs, bLeft, bTop);
}

namespace {

void InitFilterForLayer(TagDeblockingFilter* pF, const TagDqLayer* kpCurDq, const TagSliceHeader* kpSh) {
  const TagPicture* kpPic = kpCurDq->pDecPic;
  pF->iCsStride[0] = kpPic->iLineSize[0];
  pF->iCsStride[1] = kpPic->iLineSize[1];
  pF->iCsStride[2] = kpPic->iLineSize[2];
  pF->iMbStride = kpCurDq->iMbWidth;
  pF->iSliceAlphaC0Offset = kpSh->iSliceAlphaC0Offset;
  pF->iSliceBetaOffset = kpSh->iSliceBetaOffset;
  pF->uiFilterIdc = kpSh->uiDisableDeblockingFilterIdc == 2 ? 1 : 0;
}

void PointFilterAtMb(TagDeblockingFilter* pF, const TagPicture* kpPic, const TagMB* kpMb) {
  pF->pCsData[0] = kpPic->pData[0] + (kpMb->iMbY * pF->iCsStride[0] + kpMb->iMbX) * 16;
  pF->pCsData[1] = kpPic->pData[1] + (kpMb->iMbY * pF->iCsStride[1] + kpMb->iMbX) * 8;
  pF->pCsData[2] = kpPic->pData[2] + (kpMb->iMbY * pF->iCsStride[2] + kpMb->iMbX) * 8;
}

}  // namespace

void DeblockingFilterFrameAvcbase(TagDqLayer* pCurDq, const QuelCommon::TagDeblockingFunc* kpFunc) {
  if (!pCurDq || !pCurDq->ppSliceInLayer || !pCurDq->ppSliceInLayer[0] || !pCurDq->pDecPic) return;
  const TagSliceHeader* kpSh = &pCurDq->ppSliceInLayer[0]->sSliceHeaderExt.sSliceHeader;
  if (kpSh->uiDisableDeblockingFilterIdc == 1) return;
  TagDeblockingFilter sFilter;
  memset(&sFilter, 0, sizeof(sFilter));
  InitFilterForLayer(&sFilter, pCurDq, kpSh);
  sFilter.uiFilterIdc = 0;
  const TagPicture* kpPic = pCurDq->pDecPic;
  for (int32_t y = 0; y < pCurDq->iMbHeight; ++y) {
    for (int32_t x = 0; x < pCurDq->iMbWidth; ++x) {
      TagMB* pMb = &pCurDq->sMbDataP[y * pCurDq->iMbWidth + x];
      PointFilterAtMb(&sFilter, kpPic, pMb);
      DeblockingMbAvcbase(kpFunc, pCurDq, pMb, &sFilter);
    }
  }
}

void DeblockingFilterSliceAvcbase(TagDqLayer* pCurDq, const QuelCommon::TagDeblockingFunc* kpFunc, TagSlice* pSlice) {
  if (!pCurDq || !pSlice || !pCurDq->pDecPic) return;
  const TagSliceHeader* kpSh = &pSlice->sSliceHeaderExt.sSliceHeader;
  if (kpSh->uiDisableDeblockingFilterIdc == 1) return;
  TagDeblockingFilter sFilter;
  memset(&sFilter, 0, sizeof(sFilter));
  InitFilterForLayer(&sFilter, pCurDq, kpSh);
  const int32_t iTotal = pCurDq->iMbWidth * pCurDq->iMbHeight;
  int32_t iMb = kpSh->iFirstMbInSlice;
  for (int32_t n = 0; n < iTotal && iMb >= 0 && iMb < iTotal; ++n) {
    TagMB* pMb = &pCurDq->sMbDataP[iMb];
    PointFilterAtMb(&sFilter, pCurDq->pDecPic, pMb);
    DeblockingMbAvcbase(kpFunc, pCurDq, pMb, &sFilter);
    iMb = QuelGetNextMbOfSlice(pCurDq, iMb);
  }
}

void PerformDeblockingFilter(TagQuelEncCtx* pCtx) {
  TagDqLayer* pCurDq = pCtx->pCurDqLayer;
  const QuelCommon::TagDeblockingFunc* kpFunc = &pCtx->pFuncList->sDeblockingFunc;
  if (pCurDq->iLoopFilterDisableIdc == 0) {
    DeblockingFilterFrameAvcbase(pCurDq, kpFunc);
  } else if (pCurDq->iLoopFilterDisableIdc == 2) {
    int32_t iSlices = GetCurrentSliceNum(pCurDq);
    if (iSlices < 1) iSlices = 1;
    for (int32_t i = 0; i < iSlices && i < pCurDq->iMaxSliceNum; ++i)
      DeblockingFilterSliceAvcbase(pCurDq, kpFunc, pCurDq->ppSliceInLayer[i]);
  }
}

}  // namespace QuelEnc
