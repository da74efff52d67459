// Zorvan. Licensed under the BSD 2-Clause licence.
// deblocking.cpp: the decoder's deblocking driver: per-macroblock slice records, boundary strength
// (8.7.2.1), edge QPs and thresholds (8.7.2.2), the edge order of 8.7 over the whole picture
#include "decoder/deblocking.h"

#include <string.h>

#include "common/memory_align.h"
#include "decoder/decode_slice.h"
#include "decoder/decoder_context.h"
#include "decoder/mb_cache.h"

namespace QuelDec {

namespace {

// The strength kernels' view of a macroblock.
inline QuelCommon::TagDeblockBsMb BsView(const TagDeblockMbData* kpMb) {
  QuelCommon::TagDeblockBsMb v;
  v.pNzc = kpMb->pNzc;
  for (int32_t l = 0; l < 2; l++) {
    v.pMv[l] = &kpMb->pMv[l][0][0];
    v.pRefPic[l] = kpMb->pRefPic[l];
  }
  v.iTransform8x8 = kpMb->bTransform8x8;
  return v;
}

// All strengths of macroblock q with the inter rules computed by pfnBsInter (8.7.2.1): intra
// macroblock edges 4, intra inner edges 3.
void MbStrength(QuelCommon::PDeblockBsInterFunc pfnBsInter, const TagDeblockMbData* kpQ, const TagDeblockMbData* kpLeft,
                const TagDeblockMbData* kpTop, uint8_t uiBs[2][4][4]) {
  const bool bIntraQ = IsIntraMbType(kpQ->uiMbType);
  const TagDeblockMbData* kpP[2] = {kpLeft, kpTop};
  if (bIntraQ) {
    memset(uiBs, 3, 2 * 4 * 4);
    for (int32_t d = 0; d < 2; d++) memset(uiBs[d][0], kpP[d] ? 4 : 0, 4);
    return;
  }
  bool bIntraP[2];
  QuelCommon::TagDeblockBsMb sQ = BsView(kpQ), sP[2];
  for (int32_t d = 0; d < 2; d++) {
    bIntraP[d] = kpP[d] && IsIntraMbType(kpP[d]->uiMbType);
    if (kpP[d] && !bIntraP[d]) sP[d] = BsView(kpP[d]);
  }
  pfnBsInter(&sQ, kpLeft && !bIntraP[0] ? &sP[0] : nullptr, kpTop && !bIntraP[1] ? &sP[1] : nullptr, uiBs);
  // 8.7.2.1: a macroblock edge of frame macroblocks with an intra side.
  for (int32_t d = 0; d < 2; d++)
    if (bIntraP[d]) memset(uiBs[d][0], 4, 4);
}

// One decoder's deblocking view of a picture.
struct TagPicView {
  TagQuelDecoderContext* pCtx;
  TagDqLayer* pLayer;
  TagDeblockPicState* pState;
  SPicture* pPic;
  const QuelCommon::TagDeblockingFunc* kpFunc;
  int32_t iMbWidth;
  int32_t iMbHeight;
};

void MbData(const TagPicView& v, int32_t iMbXy, TagDeblockMbData* pData) {
  TagDqLayer* pLayer = v.pLayer;
  pData->uiMbType = pLayer->pMbType[iMbXy];
  pData->bTransform8x8 = pLayer->pTransformSize8x8Flag[iMbXy];
  pData->pNzc = reinterpret_cast<const uint8_t*>(pLayer->pNzc[iMbXy]);
  for (int32_t l = 0; l < LIST_A; l++) {
    pData->pMv[l] = pLayer->pMv[l][iMbXy];
    pData->pRefPic[l] = v.pState->pRefPic[iMbXy][l];
  }
}

bool MbRecorded(const TagPicView& v, int32_t iMbXy) {
  return v.pLayer->pSliceIdc[iMbXy] >= 0 && v.pState->pParam[iMbXy].iReserved != 0;
}

// Edge QP, thresholds and kernels of one luma edge (8.7.2.2).
void FilterLumaEdge(const TagPicView& v, uint8_t* pPix, int32_t iStride, int32_t iDir, int32_t iQp,
                    const TagDeblockSliceParam& kParam, const uint8_t uiBs[4], bool bStrong) {
  const int32_t iIndexA = iQp + kParam.iOffsetA + 12;
  const int32_t iAlpha = g_kuiAlphaTable[iIndexA];
  const int32_t iBeta = g_kiBetaTable[iQp + kParam.iOffsetB + 12];
  if (!iAlpha || !iBeta) return;
  if (bStrong) {
    if (iDir == 0)
      v.kpFunc->pfnLumaDeblockingEQ4Hor(pPix, iStride, iAlpha, iBeta);
    else
      v.kpFunc->pfnLumaDeblockingEQ4Ver(pPix, iStride, iAlpha, iBeta);
    return;
  }
  int8_t iTc[4];
  for (int32_t k = 0; k < 4; k++) iTc[k] = g_kiTc0Table[iIndexA][uiBs[k]];
  if (iDir == 0)
    v.kpFunc->pfnLumaDeblockingLT4Hor(pPix, iStride, iAlpha, iBeta, iTc);
  else
    v.kpFunc->pfnLumaDeblockingLT4Ver(pPix, iStride, iAlpha, iBeta, iTc);
}

// One chroma edge of both planes; iQp[c] are the edge's Cb and Cr QPs.
void FilterChromaEdge(const TagPicView& v, uint8_t* pCb, uint8_t* pCr, int32_t iStride, int32_t iDir,
                      const int32_t iQp[2], const TagDeblockSliceParam& kParam, const uint8_t uiBs[4],
                      bool bStrong) {
  const QuelCommon::TagDeblockingFunc* f = v.kpFunc;
  if (iQp[0] == iQp[1]) {
    const int32_t iIndexA = iQp[0] + kParam.iOffsetA + 12;
    const int32_t iAlpha = g_kuiAlphaTable[iIndexA];
    const int32_t iBeta = g_kiBetaTable[iQp[0] + kParam.iOffsetB + 12];
    if (!iAlpha || !iBeta) return;
    if (bStrong) {
      if (iDir == 0)
        f->pfnChromaDeblockingEQ4Hor(pCb, pCr, iStride, iAlpha, iBeta);
      else
        f->pfnChromaDeblockingEQ4Ver(pCb, pCr, iStride, iAlpha, iBeta);
      return;
    }
    int8_t iTc[4];
    for (int32_t k = 0; k < 4; k++) iTc[k] = static_cast<int8_t>(g_kiTc0Table[iIndexA][uiBs[k]] + 1);
    if (iDir == 0)
      f->pfnChromaDeblockingLT4Hor(pCb, pCr, iStride, iAlpha, iBeta, iTc);
    else
      f->pfnChromaDeblockingLT4Ver(pCb, pCr, iStride, iAlpha, iBeta, iTc);
    return;
  }
  uint8_t* pPlane[2] = {pCb, pCr};
  for (int32_t c = 0; c < 2; c++) {
    const int32_t iIndexA = iQp[c] + kParam.iOffsetA + 12;
    const int32_t iAlpha = g_kuiAlphaTable[iIndexA];
    const int32_t iBeta = g_kiBetaTable[iQp[c] + kParam.iOffsetB + 12];
    if (!iAlpha || !iBeta) continue;
    if (bStrong) {
      if (iDir == 0)
        f->pfnChromaDeblockingEQ4Hor2(pPlane[c], iStride, iAlpha, iBeta);
      else
        f->pfnChromaDeblockingEQ4Ver2(pPlane[c], iStride, iAlpha, iBeta);
      continue;
    }
    int8_t iTc[4];
    for (int32_t k = 0; k < 4; k++) iTc[k] = static_cast<int8_t>(g_kiTc0Table[iIndexA][uiBs[k]] + 1);
    if (iDir == 0)
      f->pfnChromaDeblockingLT4Hor2(pPlane[c], iStride, iAlpha, iBeta, iTc);
    else
      f->pfnChromaDeblockingLT4Ver2(pPlane[c], iStride, iAlpha, iBeta, iTc);
  }
}

// Filters macroblock iMbXy (8.7): vertical edges then horizontal edges, luma then chroma.
void FilterMb(const TagPicView& v, int32_t iMbXy) {
  TagDqLayer* pLayer = v.pLayer;
  const TagDeblockSliceParam& kParam = v.pState->pParam[iMbXy];
  if (kParam.iDisableIdc != 0 && kParam.iDisableIdc != 2) return;
  const int32_t iMbX = iMbXy % v.iMbWidth, iMbY = iMbXy / v.iMbWidth;
  const int32_t iSliceIdc = pLayer->pSliceIdc[iMbXy];
  bool bEdge[2] = {false, false};
  int32_t iNeigh[2] = {iMbXy - 1, iMbXy - v.iMbWidth};
  if (iMbX > 0 && MbRecorded(v, iNeigh[0]))
    bEdge[0] = kParam.iDisableIdc == 0 || pLayer->pSliceIdc[iNeigh[0]] == iSliceIdc;
  if (iMbY > 0 && MbRecorded(v, iNeigh[1]))
    bEdge[1] = kParam.iDisableIdc == 0 || pLayer->pSliceIdc[iNeigh[1]] == iSliceIdc;

  TagDeblockMbData sQ, sP[2];
  MbData(v, iMbXy, &sQ);
  for (int32_t d = 0; d < 2; d++)
    if (bEdge[d]) MbData(v, iNeigh[d], &sP[d]);
  uint8_t uiBs[2][4][4];
  MbStrength(v.kpFunc->pfnBsInter, &sQ, bEdge[0] ? &sP[0] : nullptr, bEdge[1] ? &sP[1] : nullptr, uiBs);
  const bool bStrong[2] = {bEdge[0] && uiBs[0][0][0] == 4, bEdge[1] && uiBs[1][0][0] == 4};
  // A macroblock edge whose four strengths are 0 changes no sample (tc0 is -1 for bS 0).
  for (int32_t d = 0; d < 2; d++) {
    const uint8_t* b = uiBs[d][0];
    if (!(b[0] | b[1] | b[2] | b[3])) bEdge[d] = false;
  }

  SPicture* pPic = v.pPic;
  const int32_t iStrideY = pPic->iStrides[0], iStrideC = pPic->iStrides[1];
  uint8_t* pY = pPic->pData[0] + 16 * (iMbY * iStrideY + iMbX);
  uint8_t* pCb = pPic->pData[1] + 8 * (iMbY * iStrideC + iMbX);
  uint8_t* pCr = pPic->pData[2] + 8 * (iMbY * iStrideC + iMbX);
  const bool bChroma = pLayer->sLayerInfo.sSliceHeader.pSps == nullptr ||
                       pLayer->sLayerInfo.sSliceHeader.pSps->uiChromaFormatIdc != 0;
  const int32_t iQpQ = pLayer->pLumaQp[iMbXy];
  const int32_t iStep = sQ.bTransform8x8 ? 2 : 1;
  for (int32_t d = 0; d < 2; d++) {
    const int32_t iLumaAlong = d == 0 ? 4 : 4 * iStrideY;  // from one edge to the next
    if (bEdge[d]) {
      const int32_t iQpP = pLayer->pLumaQp[iNeigh[d]];
      FilterLumaEdge(v, pY, iStrideY, d, (iQpP + iQpQ + 1) >> 1, kParam, uiBs[d][0], bStrong[d]);
    }
    for (int32_t e = iStep; e < 4; e += iStep) {
      const uint8_t* b = uiBs[d][e];
      if (!(b[0] | b[1] | b[2] | b[3])) continue;
      FilterLumaEdge(v, pY + e * iLumaAlong, iStrideY, d, iQpQ, kParam, b, false);
    }
  }
  if (!bChroma || !pCb || !pCr) return;
  const int32_t iQpcQ[2] = {pLayer->pChromaQp[iMbXy][0], pLayer->pChromaQp[iMbXy][1]};
  for (int32_t d = 0; d < 2; d++) {
    const int32_t iChromaAlong = d == 0 ? 4 : 4 * iStrideC;
    if (bEdge[d]) {
      const int32_t iQpc[2] = {(pLayer->pChromaQp[iNeigh[d]][0] + iQpcQ[0] + 1) >> 1,
                               (pLayer->pChromaQp[iNeigh[d]][1] + iQpcQ[1] + 1) >> 1};
      FilterChromaEdge(v, pCb, pCr, iStrideC, d, iQpc, kParam, uiBs[d][0], bStrong[d]);
    }
    // The inner chroma edge (chroma 4) takes the strengths of luma edge 8.
    const uint8_t* b = uiBs[d][2];
    if (b[0] | b[1] | b[2] | b[3])
      FilterChromaEdge(v, pCb + iChromaAlong, pCr + iChromaAlong, iStrideC, d, iQpcQ, kParam, b, false);
  }
}

bool MakeView(TagQuelDecoderContext* pCtx, TagPicView* pView) {
  if (pCtx->pParam && pCtx->pParam->bParseOnly) return false;
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  TagDeblockPicState* pState = pCtx->pDeblockState;
  SPicture* pPic = pLayer ? (pLayer->pDec ? pLayer->pDec : pCtx->pCurPicture) : nullptr;
  if (!pLayer || !pState || !pPic || !pPic->pData[0]) return false;
  if (pLayer->iMbWidth * pLayer->iMbHeight > pState->iMbCapacity) return false;
  if (pPic->iWidth < 16 * pLayer->iMbWidth || pPic->iHeight < 16 * pLayer->iMbHeight) return false;
  if (!pCtx->sDeblockingFunc.pfnLumaDeblockingLT4Ver) QuelCommon::DeblockingInit(&pCtx->sDeblockingFunc, pCtx->uiCpuFlag);
  pView->pCtx = pCtx;
  pView->pLayer = pLayer;
  pView->pState = pState;
  pView->pPic = pPic;
  pView->kpFunc = &pCtx->sDeblockingFunc;
  pView->iMbWidth = pLayer->iMbWidth;
  pView->iMbHeight = pLayer->iMbHeight;
  return true;
}

// Identity of a reference picture within the current picture (1..255; 0 when the table is full).
TagRefPicId PictureId(TagDeblockPicState* pState, const SPicture* kpPic) {
  if (!kpPic) return 0;
  for (int32_t i = 0; i < pState->iIdCount; i++)
    if (pState->pIdPics[i] == kpPic) return static_cast<TagRefPicId>(i + 1);
  if (pState->iIdCount >= 255) return 0;
  pState->pIdPics[pState->iIdCount++] = kpPic;
  return static_cast<TagRefPicId>(pState->iIdCount);
}

// Maps the current slice's lists to identities: pIds[list][index].
void SliceIds(TagQuelDecoderContext* pCtx, TagRefPicId pIds[LIST_A][kMaxRefListEntries]) {
  TagDeblockPicState* pState = pCtx->pDeblockState;
  const SPicture* kpCur = pCtx->pCurrentLayer->pDec ? pCtx->pCurrentLayer->pDec : pCtx->pCurPicture;
  if (pState->pOwner != kpCur) {
    pState->pOwner = kpCur;
    pState->iIdCount = 0;
  }
  const int32_t eSliceType = pCtx->pCurrentLayer->sLayerInfo.sSliceHeader.eSliceType;
  for (int32_t l = 0; l < LIST_A; l++)
    for (int32_t i = 0; i < kMaxRefListEntries; i++) {
      const bool bUsed = eSliceType == B_SLICE || (eSliceType == P_SLICE && l == 0);
      pIds[l][i] = bUsed ? PictureId(pState, pCtx->sRefPic.pRefLists[l][i]) : 0;
    }
}

void RecordMbWithIds(TagQuelDecoderContext* pCtx, int32_t iMbXy, TagRefPicId kIds[LIST_A][kMaxRefListEntries]) {
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  TagDeblockPicState* pState = pCtx->pDeblockState;
  const TagSliceHeaders& kSh = pLayer->sLayerInfo.sSliceHeader;
  TagDeblockSliceParam& sParam = pState->pParam[iMbXy];
  sParam.iDisableIdc = static_cast<int8_t>(kSh.uiDisableDeblockingFilterIdc);
  sParam.iOffsetA = static_cast<int8_t>(kSh.iSliceAlphaC0Offset < -12 ? -12 : (kSh.iSliceAlphaC0Offset > 12 ? 12 : kSh.iSliceAlphaC0Offset));
  sParam.iOffsetB = static_cast<int8_t>(kSh.iSliceBetaOffset < -12 ? -12 : (kSh.iSliceBetaOffset > 12 ? 12 : kSh.iSliceBetaOffset));
  sParam.iReserved = 1;
  const uint32_t uiType = pLayer->pMbType[iMbXy];
  for (int32_t l = 0; l < LIST_A; l++) {
    TagRefPicId* pOut = pState->pRefPic[iMbXy][l];
    if (!IsInterMbType(uiType)) {
      memset(pOut, 0, 16);
      continue;
    }
    const int8_t* kpRef = pLayer->pRefIndex[l][iMbXy];
    for (int32_t k = 0; k < 16; k++) {
      const int32_t r = kpRef[k];
      pOut[k] = (r >= 0 && r < kMaxRefListEntries) ? kIds[l][r] : 0;
    }
  }
}

}  // namespace

uint32_t DeblockingBsMarginalMBAvcbase(const TagDeblockMbData* kpP, const TagDeblockMbData* kpQ, int32_t iDir) {
  const QuelCommon::TagDeblockBsMb sP = BsView(kpP), sQ = BsView(kpQ);
  uint8_t uiBs[2][4][4];
  QuelCommon::DeblockBsInter_c(&sQ, iDir == 0 ? &sP : nullptr, iDir == 0 ? nullptr : &sP, uiBs);
  uint32_t uiPacked = 0;
  for (int32_t k = 0; k < 4; k++) uiPacked |= static_cast<uint32_t>(uiBs[iDir][0][k]) << (8 * k);
  return uiPacked;
}

void DeblockingBSliceBSInsideMBNormal(const TagDeblockMbData* kpQ, uint8_t uiBs[2][4][4]) {
  const QuelCommon::TagDeblockBsMb sQ = BsView(kpQ);
  QuelCommon::DeblockBsInter_c(&sQ, nullptr, nullptr, uiBs);
}

void QuelDeblockingMbStrength(const TagDeblockMbData* kpQ, const TagDeblockMbData* kpLeft,
                              const TagDeblockMbData* kpTop, uint8_t uiBs[2][4][4]) {
  MbStrength(QuelCommon::DeblockBsInter_c, kpQ, kpLeft, kpTop, uiBs);
}

int32_t QuelDeblockingInitState(TagQuelDecoderContext* pCtx, int32_t iMbCount) {
  if (iMbCount <= 0) return 1;
  TagDeblockPicState* pState = pCtx->pDeblockState;
  if (pState && pState->iMbCapacity >= iMbCount) return 0;
  QuelDeblockingUninitState(pCtx);
  QuelCommon::CMemoryAlign* pMa = pCtx->pAllocator;
  if (!pMa) return 1;
  pState = static_cast<TagDeblockPicState*>(pMa->QuelMallocz(sizeof(TagDeblockPicState), "pCtx->pDeblockState"));
  if (!pState) return 1;
  pState->pParam = static_cast<TagDeblockSliceParam*>(
      pMa->QuelMallocz(sizeof(TagDeblockSliceParam) * iMbCount, "pCtx->pDeblockState->pParam"));
  pState->pRefPic = static_cast<TagRefPicId(*)[2][16]>(
      pMa->QuelMallocz(sizeof(TagRefPicId) * 32 * iMbCount, "pCtx->pDeblockState->pRefPic"));
  pState->iMbCapacity = iMbCount;
  pCtx->pDeblockState = pState;
  if (!pState->pParam || !pState->pRefPic) {
    QuelDeblockingUninitState(pCtx);
    return 1;
  }
  return 0;
}

void QuelDeblockingUninitState(TagQuelDecoderContext* pCtx) {
  TagDeblockPicState* pState = pCtx->pDeblockState;
  if (!pState) return;
  QuelCommon::CMemoryAlign* pMa = pCtx->pAllocator;
  pMa->QuelFree(pState->pParam, "pCtx->pDeblockState->pParam");
  pMa->QuelFree(pState->pRefPic, "pCtx->pDeblockState->pRefPic");
  pMa->QuelFree(pState, "pCtx->pDeblockState");
  pCtx->pDeblockState = nullptr;
}

int32_t QuelDeblockingRecordMb(TagQuelDecoderContext* pCtx, int32_t iMbXy) {
  TagDeblockPicState* pState = pCtx->pDeblockState;
  if (!pState || !pCtx->pCurrentLayer || iMbXy < 0 || iMbXy >= pState->iMbCapacity) return 1;
  TagRefPicId iIds[LIST_A][kMaxRefListEntries];
  SliceIds(pCtx, iIds);
  RecordMbWithIds(pCtx, iMbXy, iIds);
  return 0;
}

int32_t QuelDeblockingRecordSlice(TagQuelDecoderContext* pCtx) {
  TagDeblockPicState* pState = pCtx->pDeblockState;
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  if (!pState || !pLayer) return 1;
  const int32_t iTotal = pLayer->iMbWidth * pLayer->iMbHeight;
  if (iTotal > pState->iMbCapacity) return 1;
  TagRefPicId iIds[LIST_A][kMaxRefListEntries];
  SliceIds(pCtx, iIds);
  const TagSliceWork& kSlice = pLayer->sLayerInfo;
  int32_t iMbXy = kSlice.sSliceHeader.iFirstMbInSlice;
  for (int32_t n = 0; n < kSlice.iTotalMbInCurSlice && iMbXy >= 0 && iMbXy < iTotal; n++) {
    RecordMbWithIds(pCtx, iMbXy, iIds);
    iMbXy = QuelNextMbAddrInSlice(pCtx, iMbXy);
  }
  return 0;
}

void QuelDeblockingFilterPicture(TagQuelDecoderContext* pCtx) {
  TagPicView v;
  if (MakeView(pCtx, &v)) {
    const int32_t iTotal = v.iMbWidth * v.iMbHeight;
    const int32_t iDone = pCtx->pDeblockState->iFilteredRows;
    const int32_t iFirst = iDone > 0 && iDone <= v.iMbHeight ? iDone * v.iMbWidth : 0;
    for (int32_t iMbXy = iFirst; iMbXy < iTotal; iMbXy++)
      if (MbRecorded(v, iMbXy)) FilterMb(v, iMbXy);
  }
  // The records belong to this picture only.
  TagDeblockPicState* pState = pCtx->pDeblockState;
  if (pState) {
    for (int32_t i = 0; i < pState->iMbCapacity; i++) pState->pParam[i].iReserved = 0;
    pState->iIdCount = 0;
    pState->pOwner = nullptr;
    pState->iFilteredRows = 0;
  }
}

void QuelDeblockingFilterMbAddr(TagQuelDecoderContext* pCtx, int32_t iMbXy) {
  TagPicView v;
  if (!MakeView(pCtx, &v) || iMbXy < 0 || iMbXy >= v.iMbWidth * v.iMbHeight) return;
  if (MbRecorded(v, iMbXy)) FilterMb(v, iMbXy);
}

// Frame threading: row-by-row filtering of a picture decoded in raster order.
void QuelDeblockingFilterRows(TagQuelDecoderContext* pCtx, int32_t iEndRow) {
  TagPicView v;
  if (!MakeView(pCtx, &v)) return;
  TagDeblockPicState* pState = pCtx->pDeblockState;
  if (iEndRow > v.iMbHeight) iEndRow = v.iMbHeight;
  if (pState->iFilteredRows < 0) pState->iFilteredRows = 0;
  for (int32_t y = pState->iFilteredRows; y < iEndRow; y++) {
    for (int32_t x = 0; x < v.iMbWidth; x++) {
      const int32_t iMbXy = y * v.iMbWidth + x;
      if (MbRecorded(v, iMbXy)) FilterMb(v, iMbXy);
    }
  }
  if (iEndRow > pState->iFilteredRows) pState->iFilteredRows = iEndRow;
}

}  // namespace QuelDec
