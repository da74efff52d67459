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
  // The view only borrows the macroblock's pointers, so it is valid no longer than the arrays
  // behind them. Reference pictures go in as identities rather than indices, which lets blocks of
  // different slices be compared.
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
  // An intra q needs no motion comparison, so the inter kernel is skipped. All 32 strengths become
  // 3 first, then row 0 of each direction is overwritten with 4, or with 0 where there is no
  // neighbour. The order of the two memsets matters.
  if (bIntraQ) {
    memset(uiBs, 3, 2 * 4 * 4);
    for (int32_t d = 0; d < 2; d++) memset(uiBs[d][0], kpP[d] ? 4 : 0, 4);
    return;
  }
  bool bIntraP[2];
  QuelCommon::TagDeblockBsMb sQ = BsView(kpQ), sP[2];
  for (int32_t d = 0; d < 2; d++) {
    // sP[d] stays unset for a missing or intra neighbour, so it may only be passed on under the
    // same condition, as the call below does.
    bIntraP[d] = kpP[d] && IsIntraMbType(kpP[d]->uiMbType);
    if (kpP[d] && !bIntraP[d]) sP[d] = BsView(kpP[d]);
  }
  // An intra neighbour is handed over as null as well. The loop after the call then replaces that
  // edge's strengths with 4, so it must run after the kernel has written uiBs.
  pfnBsInter(&sQ, kpLeft && !bIntraP[0] ? &sP[0] : nullptr, kpTop && !bIntraP[1] ? &sP[1] : nullptr, uiBs);
  // 8.7.2.1: a macroblock edge of frame macroblocks with an intra side.
  for (int32_t d = 0; d < 2; d++)
    if (bIntraP[d]) memset(uiBs[d][0], 4, 4);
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

// Thresholds of an edge at a QP (8.7.2.2): alpha, beta and the tC0 row by bS.
struct TagEdgeQp {
  int32_t iAlpha;
  int32_t iBeta;
  // Row of g_kiTc0Table indexed by bS 0..3; the strong filter for bS 4 takes no tC0.
  const int8_t* kpTc0;
};

inline TagEdgeQp EdgeQp(int32_t iQp, const TagDeblockSliceParam& kParam) {
  // The tables are entered with a bias of 12 so that negative offsets need no clipping.
  // RecordMbWithIds limits the offsets to -12..12, so QP 0..51 gives indices 0..75; QP 30 with
  // offset -6 reads entry 36.
  const int32_t iIndexA = iQp + kParam.iOffsetA + 12;
  return TagEdgeQp{g_kuiAlphaTable[iIndexA], g_kiBetaTable[iQp + kParam.iOffsetB + 12], g_kiTc0Table[iIndexA]};
}

// One luma edge: the strong filter for bS 4, else the normal one with the segments' tC0.
void FilterLumaEdge(const QuelCommon::TagDeblockingFunc* f, uint8_t* pPix, int32_t iStride, int32_t iDir,
                    const TagEdgeQp& kQp, const uint8_t uiBs[4], bool bStrong) {
  // Samples are filtered only where their differences are below alpha and beta, so a zero
  // threshold means the edge cannot change.
  if (!kQp.iAlpha || !kQp.iBeta) return;
  if (bStrong) {
    if (iDir == 0)
      f->pfnLumaDeblockingEQ4Hor(pPix, iStride, kQp.iAlpha, kQp.iBeta);
    else
      f->pfnLumaDeblockingEQ4Ver(pPix, iStride, kQp.iAlpha, kQp.iBeta);
    return;
  }
  // One tC0 for each quarter of the edge, that is four luma samples. The strengths are at most 3
  // here, because edges of strength 4 have left through the branch above.
  const int8_t iTc[4] = {kQp.kpTc0[uiBs[0]], kQp.kpTc0[uiBs[1]], kQp.kpTc0[uiBs[2]], kQp.kpTc0[uiBs[3]]};
  if (iDir == 0)
    f->pfnLumaDeblockingLT4Hor(pPix, iStride, kQp.iAlpha, kQp.iBeta, iTc);
  else
    f->pfnLumaDeblockingLT4Ver(pPix, iStride, kQp.iAlpha, kQp.iBeta, iTc);
}

// One chroma edge of both planes with their thresholds kQp[0] (Cb) and kQp[1] (Cr); bSame when
// both planes have the same QP.
void FilterChromaEdge(const QuelCommon::TagDeblockingFunc* f, uint8_t* pCb, uint8_t* pCr, int32_t iStride, int32_t iDir,
                      const TagEdgeQp kQp[2], bool bSame, const uint8_t uiBs[4], bool bStrong) {
  // Both planes use the same slice offsets, so equal QPs mean equal thresholds and one kernel call
  // can handle Cb and Cr together.
  if (bSame) {
    if (!kQp[0].iAlpha || !kQp[0].iBeta) return;
    if (bStrong) {
      if (iDir == 0)
        f->pfnChromaDeblockingEQ4Hor(pCb, pCr, iStride, kQp[0].iAlpha, kQp[0].iBeta);
      else
        f->pfnChromaDeblockingEQ4Ver(pCb, pCr, iStride, kQp[0].iAlpha, kQp[0].iBeta);
      return;
    }
    const int8_t* t = kQp[0].kpTc0;
    const int8_t iTc[4] = {static_cast<int8_t>(t[uiBs[0]] + 1), static_cast<int8_t>(t[uiBs[1]] + 1),
                           static_cast<int8_t>(t[uiBs[2]] + 1), static_cast<int8_t>(t[uiBs[3]] + 1)};
    if (iDir == 0)
      f->pfnChromaDeblockingLT4Hor(pCb, pCr, iStride, kQp[0].iAlpha, kQp[0].iBeta, iTc);
    else
      f->pfnChromaDeblockingLT4Ver(pCb, pCr, iStride, kQp[0].iAlpha, kQp[0].iBeta, iTc);
    return;
  }
  uint8_t* pPlane[2] = {pCb, pCr};
  for (int32_t c = 0; c < 2; c++) {
    const TagEdgeQp& q = kQp[c];
    // This skips one plane only: with different QPs, Cb can have zero thresholds while Cr still
    // needs filtering.
    if (!q.iAlpha || !q.iBeta) continue;
    if (bStrong) {
      if (iDir == 0)
        f->pfnChromaDeblockingEQ4Hor2(pPlane[c], iStride, q.iAlpha, q.iBeta);
      else
        f->pfnChromaDeblockingEQ4Ver2(pPlane[c], iStride, q.iAlpha, q.iBeta);
      continue;
    }
    const int8_t iTc[4] = {static_cast<int8_t>(q.kpTc0[uiBs[0]] + 1), static_cast<int8_t>(q.kpTc0[uiBs[1]] + 1),
                           static_cast<int8_t>(q.kpTc0[uiBs[2]] + 1), static_cast<int8_t>(q.kpTc0[uiBs[3]] + 1)};
    if (iDir == 0)
      f->pfnChromaDeblockingLT4Hor2(pPlane[c], iStride, q.iAlpha, q.iBeta, iTc);
    else
      f->pfnChromaDeblockingLT4Ver2(pPlane[c], iStride, q.iAlpha, q.iBeta, iTc);
  }
}

// Loads four strengths at once so that an edge can be tested for "all zero" with one comparison.
// The byte order does not matter for that test, and memcpy avoids any alignment demand on uiBs.
inline uint32_t Word(const uint8_t* kpBs) {
  uint32_t w;
  memcpy(&w, kpBs, 4);
  return w;
}

// Filters macroblock iMbXy (8.7): vertical edges then horizontal edges of each plane. Luma and
// chroma planes are independent, so each direction filters a luma edge and the chroma edge that
// takes its strengths together; edges whose four strengths are 0 change no sample (tc0 is -1
// for bS 0) and are skipped before any sample is read.
void FilterMb(const TagPicView& v, int32_t iMbXy) {
  TagDqLayer* pLayer = v.pLayer;
  const TagDeblockSliceParam& kParam = v.pState->pParam[iMbXy];
  // disable_deblocking_filter_idc 0 filters across slices, 2 stops at slice boundaries, and other
  // values leave the macroblock untouched. The value is that of the macroblock's own slice, taken
  // from its record.
  if (kParam.iDisableIdc != 0 && kParam.iDisableIdc != 2) return;
  const int32_t iMbX = iMbXy % v.iMbWidth, iMbY = iMbXy / v.iMbWidth;
  const int32_t iSliceIdc = pLayer->pSliceIdc[iMbXy];
  bool bEdge[2] = {false, false};
  // These addresses may lie outside the picture or, for column 0, in the previous row. They are
  // used only after the iMbX and iMbY tests below have set bEdge.
  int32_t iNeigh[2] = {iMbXy - 1, iMbXy - v.iMbWidth};
  if (iMbX > 0 && MbRecorded(v, iNeigh[0]))
    bEdge[0] = kParam.iDisableIdc == 0 || pLayer->pSliceIdc[iNeigh[0]] == iSliceIdc;
  if (iMbY > 0 && MbRecorded(v, iNeigh[1]))
    bEdge[1] = kParam.iDisableIdc == 0 || pLayer->pSliceIdc[iNeigh[1]] == iSliceIdc;

  // sP[d] is filled only when bEdge[d] is set, and MbStrength gets null otherwise.
  TagDeblockMbData sQ, sP[2];
  MbData(v, iMbXy, &sQ);
  for (int32_t d = 0; d < 2; d++)
    if (bEdge[d]) MbData(v, iNeigh[d], &sP[d]);
  uint8_t uiBs[2][4][4];
  MbStrength(v.kpFunc->pfnBsInter, &sQ, bEdge[0] ? &sP[0] : nullptr, bEdge[1] ? &sP[1] : nullptr, uiBs);
  // Edge words (a missing neighbour's edge is 0); the 8x8 transform has no edges 1 and 3.
  uint32_t uiWord[2][4];
  uint32_t uiAny = 0;
  for (int32_t d = 0; d < 2; d++) {
    for (int32_t e = 0; e < 4; e++) uiWord[d][e] = Word(uiBs[d][e]);
    // Only the words are cleared; uiBs keeps its values, 3 for an intra macroblock. The filter
    // loop therefore has to decide by uiWord and not by uiBs.
    if (sQ.bTransform8x8) uiWord[d][1] = uiWord[d][3] = 0;
    uiAny |= uiWord[d][0] | uiWord[d][1] | uiWord[d][2] | uiWord[d][3];
  }
  if (!uiAny) return;

  SPicture* pPic = v.pPic;
  const int32_t iStrideY = pPic->iStrides[0], iStrideC = pPic->iStrides[1];
  uint8_t* pY = pPic->pData[0] + 16 * (iMbY * iStrideY + iMbX);
  uint8_t* pCb = pPic->pData[1] + 8 * (iMbY * iStrideC + iMbX);
  uint8_t* pCr = pPic->pData[2] + 8 * (iMbY * iStrideC + iMbX);
  // Without an SPS the picture is taken to have chroma; only chroma_format_idc 0 turns it off. The
  // plane pointers are checked separately.
  const bool bChroma = pLayer->sLayerInfo.sSliceHeader.pSps == nullptr ||
                       pLayer->sLayerInfo.sSliceHeader.pSps->uiChromaFormatIdc != 0;
  const bool bDoChroma = bChroma && pCb && pCr;
  const QuelCommon::TagDeblockingFunc* f = v.kpFunc;
  const int32_t iQpQ = pLayer->pLumaQp[iMbXy];
  const int32_t iQpcQ[2] = {pLayer->pChromaQp[iMbXy][0], pLayer->pChromaQp[iMbXy][1]};
  const TagEdgeQp kInnerQp = EdgeQp(iQpQ, kParam);
  // The luma thresholds are only a filler to initialise the array; they are replaced whenever
  // chroma is filtered.
  TagEdgeQp sInnerQpc[2] = {kInnerQp, kInnerQp};
  if (bDoChroma) sInnerQpc[0] = EdgeQp(iQpcQ[0], kParam), sInnerQpc[1] = EdgeQp(iQpcQ[1], kParam);
  // Vertical edges (d 0) must be finished before horizontal ones (d 1), since the second pass
  // reads samples the first has changed.
  for (int32_t d = 0; d < 2; d++) {
    const int32_t iLumaAlong = d == 0 ? 4 : 4 * iStrideY;  // from one edge to the next
    const int32_t iChromaAlong = d == 0 ? 4 : 4 * iStrideC;
    if (uiWord[d][0]) {
      // The macroblock edge: QPs averaged with the neighbour's.
      const bool bStrong = uiBs[d][0][0] == 4;
      const int32_t n = iNeigh[d];
      // The average rounds up: QPs 30 and 33 give (30 + 33 + 1) >> 1 = 32. The offsets come from
      // the current macroblock's slice even when the neighbour belongs to another one.
      FilterLumaEdge(f, pY, iStrideY, d, EdgeQp((pLayer->pLumaQp[n] + iQpQ + 1) >> 1, kParam), uiBs[d][0], bStrong);
      if (bDoChroma) {
        // Each plane averages the two macroblocks' own chroma QPs. Deriving the value from the
        // averaged luma QP would differ, as the luma to chroma mapping is not linear.
        const int32_t iQpc[2] = {(pLayer->pChromaQp[n][0] + iQpcQ[0] + 1) >> 1,
                                 (pLayer->pChromaQp[n][1] + iQpcQ[1] + 1) >> 1};
        const TagEdgeQp kQpc[2] = {EdgeQp(iQpc[0], kParam), EdgeQp(iQpc[1], kParam)};
        FilterChromaEdge(f, pCb, pCr, iStrideC, d, kQpc, iQpc[0] == iQpc[1], uiBs[d][0], bStrong);
      }
    }
    // Inner edges never reach strength 4, hence the fixed false for the strong filter. Edge 2
    // survives the 8x8 transform, so the inner chroma edge is still filtered there.
    for (int32_t e = 1; e < 4; e++) {
      if (!uiWord[d][e]) continue;
      FilterLumaEdge(f, pY + e * iLumaAlong, iStrideY, d, kInnerQp, uiBs[d][e], false);
      // The inner chroma edge (chroma 4) takes the strengths of luma edge 8.
      if (e == 2 && bDoChroma)
        FilterChromaEdge(f, pCb + iChromaAlong, pCr + iChromaAlong, iStrideC, d, sInnerQpc, iQpcQ[0] == iQpcQ[1],
                         uiBs[d][2], false);
    }
  }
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
  // Uses the C kernel whatever the CPU offers, while FilterMb takes pfnBsInter from the context's
  // function table.
  MbStrength(QuelCommon::DeblockBsInter_c, kpQ, kpLeft, kpTop, uiBs);
}

int32_t QuelDeblockingInitState(TagQuelDecoderContext* pCtx, int32_t iMbCount) {
  if (iMbCount <= 0) return 1;
  TagDeblockPicState* pState = pCtx->pDeblockState;
  // A state that is large enough is kept with its contents; a smaller one is released and
  // replaced, so its records are lost.
  if (pState && pState->iMbCapacity >= iMbCount) return 0;
  QuelDeblockingUninitState(pCtx);
  QuelCommon::CMemoryAlign* pMa = pCtx->pAllocator;
  if (!pMa) return 1;
  pState = static_cast<TagDeblockPicState*>(pMa->QuelMallocz(sizeof(TagDeblockPicState), "pCtx->pDeblockState"));
  if (!pState) return 1;
  pState->pParam = static_cast<TagDeblockSliceParam*>(
      pMa->QuelMallocz(sizeof(TagDeblockSliceParam) * iMbCount, "pCtx->pDeblockState->pParam"));
  // 32 identities per macroblock: two lists of 16 blocks.
  pState->pRefPic = static_cast<TagRefPicId(*)[2][16]>(
      pMa->QuelMallocz(sizeof(TagRefPicId) * 32 * iMbCount, "pCtx->pDeblockState->pRefPic"));
  pState->iMbCapacity = iMbCount;
  pState->iIdListsType = -1;
  // The state is attached before its arrays are checked, so that QuelDeblockingUninitState can
  // release a partly built one.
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
