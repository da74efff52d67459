// Zorvan. Licensed under the BSD 2-Clause licence.
// deblocking.cpp: the decoder's deblocking driver: per-macroblock slice records, boundary strength
// (8.7.2.1), edge QPs and thresholds (8.7.2.2), the edge order of 8.7 over the whole picture
#include "decoder/deblocking.h"

#include <string.h>

#include "common/deblocking_mb.h"
#include "common/memory_align.h"
#include "decoder/decoder_context.h"
#include "decoder/mb_cache.h"
#include "decoder/mb_neighbor.h"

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
  v.iIntra = IsIntraMbType(kpMb->uiMbType);
  return v;
}

// One decoder's deblocking view of a picture.
struct TagPicView {
  // MakeView fills all the fields or returns false. The pointers are borrowed and serve a single
  // filtering call.
  TagQuelDecoderContext* pCtx;
  TagDqLayer* pLayer;
  TagDeblockPicState* pState;
  SPicture* pPic;
  const QuelCommon::TagDeblockingFunc* kpFunc;
  int32_t iMbWidth;
  int32_t iMbHeight;
};

// Gathers what the strength rules need from two places: types, coefficient counts and vectors from
// the layer, reference identities from the deblocking state, where RecordMbWithIds put them while
// the slice's lists were current.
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
  // Both tests are needed: the slice index must be set, and iReserved serves as the "recorded for
  // this picture" flag that RecordMbWithIds sets and QuelDeblockingFilterPicture clears.
  return v.pLayer->pSliceIdc[iMbXy] >= 0 && v.pState->pParam[iMbXy].iReserved != 0;
}

// Filters macroblock iMbXy (8.7) with its own slice's parameters: which macroblock edges are
// filtered (slice boundaries with idc 2, neighbours not decoded), the strengths and the QPs of the
// macroblock and its neighbours, then the shared macroblock filter.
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
  QuelCommon::TagDeblockBsMb sBsQ = BsView(&sQ), sBsP[2];
  for (int32_t d = 0; d < 2; d++)
    if (bEdge[d]) sBsP[d] = BsView(&sP[d]);
  QuelCommon::QuelDeblockingMbBs(v.kpFunc->pfnBsInter, &sBsQ, bEdge[0] ? &sBsP[0] : nullptr,
                                 bEdge[1] ? &sBsP[1] : nullptr, uiBs);

  SPicture* pPic = v.pPic;
  QuelCommon::TagDeblockMbEdges sMb;
  sMb.iStrideY = pPic->iStrides[0];
  sMb.iStrideC = pPic->iStrides[1];
  sMb.pY = pPic->pData[0] + 16 * (iMbY * sMb.iStrideY + iMbX);
  sMb.pCb = sMb.pCr = nullptr;
  const bool bChroma = pLayer->sLayerInfo.sSliceHeader.pSps == nullptr ||
                       pLayer->sLayerInfo.sSliceHeader.pSps->uiChromaFormatIdc != 0;
  if (bChroma && pPic->pData[1] && pPic->pData[2]) {
    sMb.pCb = pPic->pData[1] + 8 * (iMbY * sMb.iStrideC + iMbX);
    sMb.pCr = pPic->pData[2] + 8 * (iMbY * sMb.iStrideC + iMbX);
  }
  sMb.iOffsetA = kParam.iOffsetA;
  sMb.iOffsetB = kParam.iOffsetB;
  sMb.bTransform8x8 = sQ.bTransform8x8;
  sMb.iQp = pLayer->pLumaQp[iMbXy];
  sMb.iQpc[0] = pLayer->pChromaQp[iMbXy][0];
  sMb.iQpc[1] = pLayer->pChromaQp[iMbXy][1];
  for (int32_t d = 0; d < 2; d++) {
    const int32_t n = bEdge[d] ? iNeigh[d] : iMbXy;
    sMb.iQpNeigh[d] = pLayer->pLumaQp[n];
    sMb.iQpcNeigh[d][0] = pLayer->pChromaQp[n][0];
    sMb.iQpcNeigh[d][1] = pLayer->pChromaQp[n][1];
  }
  QuelCommon::QuelDeblockingFilterMbEdges(v.kpFunc, &sMb, uiBs);
}

// Checks everything the filter relies on before any sample is touched; on false the view is not
// filled and callers must not use it.
bool MakeView(TagQuelDecoderContext* pCtx, TagPicView* pView) {
  if (pCtx->pParam && pCtx->pParam->bParseOnly) return false;
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  TagDeblockPicState* pState = pCtx->pDeblockState;
  SPicture* pPic = pLayer ? (pLayer->pDec ? pLayer->pDec : pCtx->pCurPicture) : nullptr;
  if (!pLayer || !pState || !pPic || !pPic->pData[0]) return false;
  // The records are indexed by macroblock address, and FilterMb computes sample addresses without
  // further checks. The state must therefore hold every macroblock and the picture must be at
  // least as large as the macroblock grid.
  if (pLayer->iMbWidth * pLayer->iMbHeight > pState->iMbCapacity) return false;
  if (pPic->iWidth < 16 * pLayer->iMbWidth || pPic->iHeight < 16 * pLayer->iMbHeight) return false;
  // The kernel table is filled on first use; this one pointer stands for the whole table.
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
  // Identities are positions in pIdPics plus 1, which leaves 0 for "no picture". A picture found
  // again keeps its number, so equal identities in different slices mean the same picture.
  for (int32_t i = 0; i < pState->iIdCount; i++)
    if (pState->pIdPics[i] == kpPic) return static_cast<TagRefPicId>(i + 1);
  if (pState->iIdCount >= 255) return 0;
  pState->pIdPics[pState->iIdCount++] = kpPic;
  return static_cast<TagRefPicId>(pState->iIdCount);
}

// SliceIds copies and compares the lists with the size of pIdListPics, so the two arrays have to
// match in size.
static_assert(sizeof(TagDeblockPicState::pIdListPics) == sizeof(TagRefPic::pRefLists), "list sizes");

// The identities of the current slice's lists by reference index as a byte [list][uint8_t(index)]
// (0 for -1 and every index outside the lists); the lists of the last slice are kept, so that the
// per-macroblock path maps them once per slice.
const TagRefPicId (*SliceIds(TagQuelDecoderContext* pCtx))[256] {
  TagDeblockPicState* pState = pCtx->pDeblockState;
  const SPicture* kpCur = pCtx->pCurrentLayer->pDec ? pCtx->pCurrentLayer->pDec : pCtx->pCurPicture;
  // Identities are numbered per picture. A new current picture restarts the numbering, and -1
  // makes sure the cached map is rebuilt.
  if (pState->pOwner != kpCur) {
    pState->pOwner = kpCur;
    pState->iIdCount = 0;
    pState->iIdListsType = -1;
  }
  const int32_t eSliceType = pCtx->pCurrentLayer->sLayerInfo.sSliceHeader.eSliceType;
  // The slice type is part of the key because identical lists map differently: a P slice uses list
  // 0 only, a B slice both.
  if (pState->iIdListsType == eSliceType &&
      !memcmp(pState->pIdListPics, pCtx->sRefPic.pRefLists, sizeof(pState->pIdListPics)))
    return pState->uiIdByIndex;
  memcpy(pState->pIdListPics, pCtx->sRefPic.pRefLists, sizeof(pState->pIdListPics));
  pState->iIdListsType = eSliceType;
  // Clearing first gives 0 to each index the loop does not reach, among them -1, which is looked
  // up as 255. iIdCount is not reset here, since macroblocks recorded in earlier slices still hold
  // those identities.
  memset(pState->uiIdByIndex, 0, sizeof(pState->uiIdByIndex));
  for (int32_t l = 0; l < LIST_A; l++)
    for (int32_t i = 0; i < kMaxRefListEntries; i++) {
      const bool bUsed = eSliceType == B_SLICE || (eSliceType == P_SLICE && l == 0);
      pState->uiIdByIndex[l][i] = bUsed ? PictureId(pState, pCtx->sRefPic.pRefLists[l][i]) : 0;
    }
  return pState->uiIdByIndex;
}

void RecordMbWithIds(TagQuelDecoderContext* pCtx, int32_t iMbXy, const TagRefPicId kIds[LIST_A][256]) {
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  TagDeblockPicState* pState = pCtx->pDeblockState;
  const TagSliceHeaders& kSh = pLayer->sLayerInfo.sSliceHeader;
  TagDeblockSliceParam& sParam = pState->pParam[iMbXy];
  // The header fields are copied per macroblock because filtering may run after later slices have
  // replaced the layer's header. The clamps keep the table indices of EdgeQp in range.
  sParam.iDisableIdc = static_cast<int8_t>(kSh.uiDisableDeblockingFilterIdc);
  sParam.iOffsetA = static_cast<int8_t>(kSh.iSliceAlphaC0Offset < -12 ? -12 : (kSh.iSliceAlphaC0Offset > 12 ? 12 : kSh.iSliceAlphaC0Offset));
  sParam.iOffsetB = static_cast<int8_t>(kSh.iSliceBetaOffset < -12 ? -12 : (kSh.iSliceBetaOffset > 12 ? 12 : kSh.iSliceBetaOffset));
  sParam.iReserved = 1;
  const uint32_t uiType = pLayer->pMbType[iMbXy];
  for (int32_t l = 0; l < LIST_A; l++) {
    TagRefPicId* pOut = pState->pRefPic[iMbXy][l];
    // Macroblocks that are not inter get identity 0 in both lists, so nothing remains from an
    // earlier record.
    if (!IsInterMbType(uiType)) {
      memset(pOut, 0, 16);
      continue;
    }
    const int8_t* kpRef = pLayer->pRefIndex[l][iMbXy];
    uint64_t uiRef[2];
    memcpy(uiRef, kpRef, 16);
    // The multiplication repeats the first index in all eight bytes: 2 becomes 0x0202020202020202.
    // Two 64-bit comparisons then check all 16 blocks, whatever the byte order.
    const uint64_t uiFirst = static_cast<uint8_t>(kpRef[0]) * 0x0101010101010101ull;
    if (uiRef[0] == uiFirst && uiRef[1] == uiFirst) {
      // One index for the whole macroblock (the common case).
      memset(pOut, kIds[l][static_cast<uint8_t>(kpRef[0])], 16);
      continue;
    }
    for (int32_t k = 0; k < 16; k++) pOut[k] = kIds[l][static_cast<uint8_t>(kpRef[k])];
  }
}

}  // namespace

uint32_t DeblockingBsMarginalMBAvcbase(const TagDeblockMbData* kpP, const TagDeblockMbData* kpQ, int32_t iDir) {
  // Only the inter rules are applied here; the intra cases are handled in MbStrength. iDir also
  // indexes uiBs, so it must be 0 (kpP on the left) or 1 (kpP above).
  const QuelCommon::TagDeblockBsMb sP = BsView(kpP), sQ = BsView(kpQ);
  uint8_t uiBs[2][4][4];
  QuelCommon::DeblockBsInter_c(&sQ, iDir == 0 ? &sP : nullptr, iDir == 0 ? nullptr : &sP, uiBs);
  uint32_t uiPacked = 0;
  // Segment k goes to bits 8k and up: strengths 2, 1, 0, 0 pack to 0x00000102.
  for (int32_t k = 0; k < 4; k++) uiPacked |= static_cast<uint32_t>(uiBs[iDir][0][k]) << (8 * k);
  return uiPacked;
}

void DeblockingBSliceBSInsideMBNormal(const TagDeblockMbData* kpQ, uint8_t uiBs[2][4][4]) {
  const QuelCommon::TagDeblockBsMb sQ = BsView(kpQ);
  // With no neighbours passed, only the inner edges 1..3 carry a result.
  QuelCommon::DeblockBsInter_c(&sQ, nullptr, nullptr, uiBs);
}

void QuelDeblockingMbStrength(const TagDeblockMbData* kpQ, const TagDeblockMbData* kpLeft,
                              const TagDeblockMbData* kpTop, uint8_t uiBs[2][4][4]) {
  const QuelCommon::TagDeblockBsMb sQ = BsView(kpQ);
  QuelCommon::TagDeblockBsMb sLeft, sTop;
  if (kpLeft) sLeft = BsView(kpLeft);
  if (kpTop) sTop = BsView(kpTop);
  QuelCommon::QuelDeblockingMbBs(QuelCommon::DeblockBsInter_c, &sQ, kpLeft ? &sLeft : nullptr, kpTop ? &sTop : nullptr,
                                 uiBs);
}

QuelCommon::QuelStatus QuelDeblockingInitState(TagQuelDecoderContext* pCtx, int32_t iMbCount) {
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
  pState->iIdListsType = -1;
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
  // The arrays go before the state that holds their pointers. Clearing the context's pointer at
  // the end makes a repeated call harmless and lets QuelDeblockingInitState start again.
  pMa->QuelFree(pState->pParam, "pCtx->pDeblockState->pParam");
  pMa->QuelFree(pState->pRefPic, "pCtx->pDeblockState->pRefPic");
  pMa->QuelFree(pState, "pCtx->pDeblockState");
  pCtx->pDeblockState = nullptr;
}

int32_t QuelDeblockingRecordMb(TagQuelDecoderContext* pCtx, int32_t iMbXy) {
  TagDeblockPicState* pState = pCtx->pDeblockState;
  // The call must come while the macroblock's slice header and reference lists are still the
  // current ones, because the record is taken from them.
  if (!pState || !pCtx->pCurrentLayer || iMbXy < 0 || iMbXy >= pState->iMbCapacity) return 1;
  RecordMbWithIds(pCtx, iMbXy, SliceIds(pCtx));
  return 0;
}

int32_t QuelDeblockingRecordSlice(TagQuelDecoderContext* pCtx) {
  TagDeblockPicState* pState = pCtx->pDeblockState;
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  if (!pState || !pLayer) return 1;
  const int32_t iTotal = pLayer->iMbWidth * pLayer->iMbHeight;
  if (iTotal > pState->iMbCapacity) return 1;
  // The lists are mapped once here and reused for every macroblock of the slice.
  const TagRefPicId(*kIds)[256] = SliceIds(pCtx);
  const TagSliceWork& kSlice = pLayer->sLayerInfo;
  int32_t iMbXy = kSlice.sSliceHeader.iFirstMbInSlice;
  // Addresses come from QuelNextMbAddrInSlice and need not be consecutive. The walk ends after the
  // slice's macroblock count or at the first address outside the picture.
  for (int32_t n = 0; n < kSlice.iTotalMbInCurSlice && iMbXy >= 0 && iMbXy < iTotal; n++) {
    RecordMbWithIds(pCtx, iMbXy, kIds);
    iMbXy = QuelNextMbAddrInSlice(pCtx, iMbXy);
  }
  return 0;
}

void QuelDeblockingFilterPicture(TagQuelDecoderContext* pCtx) {
  TagPicView v;
  if (MakeView(pCtx, &v)) {
    const int32_t iTotal = v.iMbWidth * v.iMbHeight;
    const int32_t iDone = pCtx->pDeblockState->iFilteredRows;
    // Resumes after the rows QuelDeblockingFilterRows has done, since filtering them twice would
    // change the samples again. With all rows done iFirst equals iTotal and the loop is empty; a
    // count outside the picture starts at 0.
    const int32_t iFirst = iDone > 0 && iDone <= v.iMbHeight ? iDone * v.iMbWidth : 0;
    for (int32_t iMbXy = iFirst; iMbXy < iTotal; iMbXy++)
      if (MbRecorded(v, iMbXy)) FilterMb(v, iMbXy);
  }
  // The records belong to this picture only.
  TagDeblockPicState* pState = pCtx->pDeblockState;
  // This reset also runs when MakeView fails. Otherwise the flags and the row count would carry
  // over and the next picture would be filtered with old records.
  if (pState) {
    for (int32_t i = 0; i < pState->iMbCapacity; i++) pState->pParam[i].iReserved = 0;
    pState->iIdCount = 0;
    pState->iIdListsType = -1;
    pState->pOwner = nullptr;
    pState->iFilteredRows = 0;
  }
}

void QuelDeblockingFilterMbAddr(TagQuelDecoderContext* pCtx, int32_t iMbXy) {
  TagPicView v;
  if (!MakeView(pCtx, &v) || iMbXy < 0 || iMbXy >= v.iMbWidth * v.iMbHeight) return;
  // Neither the record nor iFilteredRows changes here, so a later QuelDeblockingFilterPicture does
  // not know that this macroblock was filtered.
  if (MbRecorded(v, iMbXy)) FilterMb(v, iMbXy);
}

// Frame threading: row-by-row filtering of a picture decoded in raster order.
void QuelDeblockingFilterRows(TagQuelDecoderContext* pCtx, int32_t iEndRow) {
  TagPicView v;
  if (!MakeView(pCtx, &v)) return;
  TagDeblockPicState* pState = pCtx->pDeblockState;
  if (iEndRow > v.iMbHeight) iEndRow = v.iMbHeight;
  if (pState->iFilteredRows < 0) pState->iFilteredRows = 0;
  // Continues where the last call stopped: with 3 rows done and iEndRow 5, rows 3 and 4 are
  // filtered. Their macroblocks must be recorded by then, because rows are not visited again.
  // Filtering row y also alters the lowest samples of row y - 1.
  for (int32_t y = pState->iFilteredRows; y < iEndRow; y++) {
    for (int32_t x = 0; x < v.iMbWidth; x++) {
      const int32_t iMbXy = y * v.iMbWidth + x;
      if (MbRecorded(v, iMbXy)) FilterMb(v, iMbXy);
    }
  }
  // The count only moves forward, so a call with a smaller iEndRow does nothing.
  if (iEndRow > pState->iFilteredRows) pState->iFilteredRows = iEndRow;
}

}  // namespace QuelDec
