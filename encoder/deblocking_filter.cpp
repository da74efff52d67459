// Zorvan. Licensed under the BSD 2-Clause licence.
// deblocking_filter.cpp: the encoder's in-loop deblocking driver over a layer picture or one slice
#include "encoder/deblocking_filter.h"

#include <string.h>

#include "common/deblocking_mb.h"
#include "encoder/encoder_context.h"
#include "encoder/slicing.h"

namespace QuelEnc {

namespace {

// What the common strength rules read of one macroblock, with the identities of the pictures its
// blocks refer to (list 1 is never used by the encoder's P pictures).
struct TagMbBsView {
  QuelCommon::TagDeblockBsMb sView;
  uint8_t uiRefPic[16];
};

const uint8_t kuiNoRefPic[16] = {0};

uint8_t RefIdOf(const TagDeblockRefIds* kpIds, int32_t iRefIdx) {
  if (iRefIdx < 0) return 0;
  if (kpIds && iRefIdx < kpIds->iCount) return kpIds->uiId[iRefIdx];
  return static_cast<uint8_t>(iRefIdx + 1 + MAX_REF_PIC_COUNT + 1);
}

// Blocks in raster order: non-zero counts and vectors as the macroblock keeps them, the reference
// picture of each block from the reference index of its 8x8 quadrant.
void FillBsView(const TagMB* kpMb, const TagDeblockRefIds* kpIds, TagMbBsView* pV) {
  QuelCommon::TagDeblockBsMb& v = pV->sView;
  v.iIntra = IsIntraMb(kpMb->uiMbType) ? 1 : 0;
  v.iTransform8x8 = 0;
  v.pNzc = reinterpret_cast<const uint8_t*>(kpMb->pNonZeroCount);
  v.pMv[0] = v.pMv[1] = reinterpret_cast<const int16_t*>(kpMb->sMv);
  v.pRefPic[1] = kuiNoRefPic;
  if (v.iIntra) {
    memset(pV->uiRefPic, 0, sizeof(pV->uiRefPic));
  } else {
    for (int32_t b = 0; b < 16; ++b) pV->uiRefPic[b] = RefIdOf(kpIds, kpMb->pRefIndex[((b >> 3) << 1) | ((b & 3) >> 1)]);
  }
  v.pRefPic[0] = pV->uiRefPic;
}

// Filters one macroblock: which of its macroblock edges are filtered (not at the picture's edge,
// not across a slice boundary with idc 2), the strengths and QPs, then the decoder's macroblock filter.
void DeblockingMb(const QuelCommon::TagDeblockingFunc* kpFunc, const TagDqLayer* kpCurDq, const TagDeblockRefIds* kpIds,
                  const TagSliceHeader* kpSh, const TagMB* kpMb) {
  const TagMB* kpNeigh[2] = {kpMb->iMbX > 0 ? kpMb - 1 : nullptr, kpMb->iMbY > 0 ? kpMb - kpCurDq->iMbWidth : nullptr};
  // Same slice = available as a neighbour: the macroblock's own availability bits, so that a slice deblocked in
  // its task never reads a macroblock another task is still coding.
  if (kpSh->uiDisableDeblockingFilterIdc == 2) {
    if ((kpMb->uiNeighborAvail & LEFT_MB_POS) == 0) kpNeigh[0] = nullptr;
    if ((kpMb->uiNeighborAvail & TOP_MB_POS) == 0) kpNeigh[1] = nullptr;
  }
  uint8_t uiBs[2][4][4];
  DeblockingMbStrengths(kpFunc, kpCurDq, kpIds, kpMb, kpNeigh[0] != nullptr, kpNeigh[1] != nullptr, uiBs);

  const TagPicture* kpPic = kpCurDq->pDecPic;
  QuelCommon::TagDeblockMbEdges sMb;
  sMb.iStrideY = kpPic->iLineSize[0];
  sMb.iStrideC = kpPic->iLineSize[1];
  sMb.pY = kpPic->pData[0] + 16 * (kpMb->iMbY * sMb.iStrideY + kpMb->iMbX);
  sMb.pCb = kpPic->pData[1] + 8 * (kpMb->iMbY * sMb.iStrideC + kpMb->iMbX);
  sMb.pCr = kpPic->pData[2] + 8 * (kpMb->iMbY * sMb.iStrideC + kpMb->iMbX);
  sMb.iOffsetA = kpSh->iSliceAlphaC0Offset;
  sMb.iOffsetB = kpSh->iSliceBetaOffset;
  sMb.bTransform8x8 = false;
  sMb.iQp = kpMb->uiLumaQp;
  sMb.iQpc[0] = sMb.iQpc[1] = kpMb->uiChromaQp;
  for (int32_t d = 0; d < 2; ++d) {
    const TagMB* kpN = kpNeigh[d] ? kpNeigh[d] : kpMb;
    sMb.iQpNeigh[d] = kpN->uiLumaQp;
    sMb.iQpcNeigh[d][0] = sMb.iQpcNeigh[d][1] = kpN->uiChromaQp;
  }
  QuelCommon::QuelDeblockingFilterMbEdges(kpFunc, &sMb, uiBs);
}

}  // namespace

void DeblockingRefIds(const TagQuelEncCtx* kpCtx, TagDeblockRefIds* pIds) {
  int32_t n = kpCtx->iNumRef0;
  if (n > MAX_REF_PIC_COUNT + 1) n = MAX_REF_PIC_COUNT + 1;
  pIds->iCount = n;
  for (int32_t r = 0; r < n; ++r) {
    int32_t j = 0;
    while (j < r && kpCtx->pRefList0[j] != kpCtx->pRefList0[r]) ++j;
    pIds->uiId[r] = static_cast<uint8_t>(j + 1);
  }
}

void DeblockingMbStrengths(const QuelCommon::TagDeblockingFunc* kpFunc, const TagDqLayer* kpCurDq,
                           const TagDeblockRefIds* kpIds, const TagMB* kpCurMb, bool bLeft, bool bTop,
                           uint8_t uiBs[2][4][4]) {
  TagMbBsView sCur, sLeft, sTop;
  FillBsView(kpCurMb, kpIds, &sCur);
  if (bLeft) FillBsView(kpCurMb - 1, kpIds, &sLeft);
  if (bTop) FillBsView(kpCurMb - kpCurDq->iMbWidth, kpIds, &sTop);
  QuelCommon::QuelDeblockingMbBs(kpFunc->pfnBsInter, &sCur.sView, bLeft ? &sLeft.sView : nullptr,
                                 bTop ? &sTop.sView : nullptr, uiBs);
}

void DeblockingFilterFrameAvcbase(TagDqLayer* pCurDq, const QuelCommon::TagDeblockingFunc* kpFunc,
                                  const TagDeblockRefIds* kpIds) {
  if (!pCurDq || !pCurDq->ppSliceInLayer || !pCurDq->ppSliceInLayer[0] || !pCurDq->pDecPic) return;
  TagSliceHeader sSh = pCurDq->ppSliceInLayer[0]->sSliceHeaderExt.sSliceHeader;
  if (sSh.uiDisableDeblockingFilterIdc == 1) return;
  sSh.uiDisableDeblockingFilterIdc = 0;
  const int32_t iTotal = pCurDq->iMbWidth * pCurDq->iMbHeight;
  for (int32_t i = 0; i < iTotal; ++i) DeblockingMb(kpFunc, pCurDq, kpIds, &sSh, &pCurDq->sMbDataP[i]);
}

void DeblockingFilterSliceAvcbase(TagDqLayer* pCurDq, const QuelCommon::TagDeblockingFunc* kpFunc,
                                  const TagDeblockRefIds* kpIds, TagSlice* pSlice) {
  if (!pCurDq || !pSlice || !pCurDq->pDecPic) return;
  const TagSliceHeader* kpSh = &pSlice->sSliceHeaderExt.sSliceHeader;
  if (kpSh->uiDisableDeblockingFilterIdc == 1) return;
  const int32_t iTotal = pCurDq->iMbWidth * pCurDq->iMbHeight;
  int32_t iMb = kpSh->iFirstMbInSlice;
  for (int32_t n = 0; n < iTotal && iMb >= 0 && iMb < iTotal; ++n) {
    DeblockingMb(kpFunc, pCurDq, kpIds, kpSh, &pCurDq->sMbDataP[iMb]);
    iMb = QuelGetNextMbOfSlice(pCurDq, iMb);
  }
}

void DeblockingFilterSliceEntry(TagDqLayer* pCurDq, void* pEncCtx, TagSlice* pSlice) {
  const TagQuelEncCtx* kpCtx = static_cast<const TagQuelEncCtx*>(pEncCtx);
  TagDeblockRefIds sIds;
  DeblockingRefIds(kpCtx, &sIds);
  DeblockingFilterSliceAvcbase(pCurDq, &kpCtx->pFuncList->sDeblockingFunc, &sIds, pSlice);
}

void PerformDeblockingFilter(TagQuelEncCtx* pCtx) {
  TagDqLayer* pCurDq = pCtx->pCurDqLayer;
  const QuelCommon::TagDeblockingFunc* kpFunc = &pCtx->pFuncList->sDeblockingFunc;
  TagDeblockRefIds sIds;
  DeblockingRefIds(pCtx, &sIds);
  if (pCurDq->iLoopFilterDisableIdc == 0) {
    DeblockingFilterFrameAvcbase(pCurDq, kpFunc, &sIds);
  } else if (pCurDq->iLoopFilterDisableIdc == 2) {
    int32_t iSlices = GetCurrentSliceNum(pCurDq);
    if (iSlices < 1) iSlices = 1;
    for (int32_t i = 0; i < iSlices && i < pCurDq->iMaxSliceNum; ++i)
      DeblockingFilterSliceAvcbase(pCurDq, kpFunc, &sIds, pCurDq->ppSliceInLayer[i]);
  }
}

}  // namespace QuelEnc
