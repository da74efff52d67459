// Zorvan. Licensed under the BSD 2-Clause licence.
// deblocking_mb.cpp: one macroblock's boundary strengths (8.7.2.1) and the filtering of its edges with
// their QPs and thresholds (8.7.2.2) in the edge order of 8.7
#include "common/deblocking_mb.h"

#include <string.h>

namespace QuelCommon {

namespace {

// Thresholds of an edge at a QP (8.7.2.2): alpha, beta and the tC0 row by bS.
struct TagEdgeQp {
  int32_t iAlpha;
  int32_t iBeta;
  const int8_t* kpTc0;
};

inline TagEdgeQp EdgeQp(int32_t iQp, const TagDeblockMbEdges& kMb) {
  const int32_t iIndexA = iQp + kMb.iOffsetA + 12;
  return TagEdgeQp{g_kuiAlphaTable[iIndexA], g_kiBetaTable[iQp + kMb.iOffsetB + 12], g_kiTc0Table[iIndexA]};
}

// One luma edge: the strong filter for bS 4, else the normal one with the segments' tC0.
void FilterLumaEdge(const TagDeblockingFunc* f, uint8_t* pPix, int32_t iStride, int32_t iDir,
                    const TagEdgeQp& kQp, const uint8_t uiBs[4], bool bStrong) {
  if (!kQp.iAlpha || !kQp.iBeta) return;
  if (bStrong) {
    if (iDir == 0)
      f->pfnLumaDeblockingEQ4Hor(pPix, iStride, kQp.iAlpha, kQp.iBeta);
    else
      f->pfnLumaDeblockingEQ4Ver(pPix, iStride, kQp.iAlpha, kQp.iBeta);
    return;
  }
  const int8_t iTc[4] = {kQp.kpTc0[uiBs[0]], kQp.kpTc0[uiBs[1]], kQp.kpTc0[uiBs[2]], kQp.kpTc0[uiBs[3]]};
  if (iDir == 0)
    f->pfnLumaDeblockingLT4Hor(pPix, iStride, kQp.iAlpha, kQp.iBeta, iTc);
  else
    f->pfnLumaDeblockingLT4Ver(pPix, iStride, kQp.iAlpha, kQp.iBeta, iTc);
}

// One chroma edge of both planes with their thresholds kQp[0] (Cb) and kQp[1] (Cr); bSame when
// both planes have the same QP.
void FilterChromaEdge(const TagDeblockingFunc* f, uint8_t* pCb, uint8_t* pCr, int32_t iStride, int32_t iDir,
                      const TagEdgeQp kQp[2], bool bSame, const uint8_t uiBs[4], bool bStrong) {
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

inline uint32_t Word(const uint8_t* kpBs) {
  uint32_t w;
  memcpy(&w, kpBs, 4);
  return w;
}

}  // namespace

// 8.7.2.1 for frame macroblocks: intra macroblock edges 4, intra inner edges 3; inter strengths
// from the inter kernel, 4 on a macroblock edge with an intra side.
void QuelDeblockingMbBs(PDeblockBsInterFunc pfnBsInter, const TagDeblockBsMb* kpQ, const TagDeblockBsMb* kpLeft,
                        const TagDeblockBsMb* kpTop, uint8_t uiBs[2][4][4]) {
  const TagDeblockBsMb* kpP[2] = {kpLeft, kpTop};
  if (kpQ->iIntra) {
    memset(uiBs, 3, 2 * 4 * 4);
    for (int32_t d = 0; d < 2; d++) memset(uiBs[d][0], kpP[d] ? 4 : 0, 4);
    return;
  }
  bool bIntraP[2];
  for (int32_t d = 0; d < 2; d++) bIntraP[d] = kpP[d] && kpP[d]->iIntra;
  pfnBsInter(kpQ, kpLeft && !bIntraP[0] ? kpLeft : nullptr, kpTop && !bIntraP[1] ? kpTop : nullptr, uiBs);
  for (int32_t d = 0; d < 2; d++)
    if (bIntraP[d]) memset(uiBs[d][0], 4, 4);
}

void QuelDeblockingFilterMbEdges(const TagDeblockingFunc* kpFunc, const TagDeblockMbEdges* kpMb,
                                 const uint8_t uiBs[2][4][4]) {
  // Edge words; the 8x8 transform has no edges 1 and 3. Edges whose four strengths are 0 change
  // no sample (tc0 is -1 for bS 0) and are skipped before any sample is read.
  uint32_t uiWord[2][4];
  uint32_t uiAny = 0;
  for (int32_t d = 0; d < 2; d++) {
    for (int32_t e = 0; e < 4; e++) uiWord[d][e] = Word(uiBs[d][e]);
    if (kpMb->bTransform8x8) uiWord[d][1] = uiWord[d][3] = 0;
    uiAny |= uiWord[d][0] | uiWord[d][1] | uiWord[d][2] | uiWord[d][3];
  }
  if (!uiAny) return;

  const TagDeblockMbEdges& m = *kpMb;
  const TagDeblockingFunc* f = kpFunc;
  uint8_t* pY = m.pY;
  uint8_t* pCb = m.pCb;
  uint8_t* pCr = m.pCr;
  const int32_t iStrideY = m.iStrideY, iStrideC = m.iStrideC;
  const bool bDoChroma = pCb && pCr;
  const int32_t iQpQ = m.iQp;
  const int32_t iQpcQ[2] = {m.iQpc[0], m.iQpc[1]};
  const TagEdgeQp kInnerQp = EdgeQp(iQpQ, m);
  TagEdgeQp sInnerQpc[2] = {kInnerQp, kInnerQp};
  if (bDoChroma) sInnerQpc[0] = EdgeQp(iQpcQ[0], m), sInnerQpc[1] = EdgeQp(iQpcQ[1], m);
  for (int32_t d = 0; d < 2; d++) {
    const int32_t iLumaAlong = d == 0 ? 4 : 4 * iStrideY;  // from one edge to the next
    const int32_t iChromaAlong = d == 0 ? 4 : 4 * iStrideC;
    if (uiWord[d][0]) {
      // The macroblock edge: QPs averaged with the neighbour's.
      const bool bStrong = uiBs[d][0][0] == 4;
      FilterLumaEdge(f, pY, iStrideY, d, EdgeQp((m.iQpNeigh[d] + iQpQ + 1) >> 1, m), uiBs[d][0], bStrong);
      if (bDoChroma) {
        const int32_t iQpc[2] = {(m.iQpcNeigh[d][0] + iQpcQ[0] + 1) >> 1, (m.iQpcNeigh[d][1] + iQpcQ[1] + 1) >> 1};
        const TagEdgeQp kQpc[2] = {EdgeQp(iQpc[0], m), EdgeQp(iQpc[1], m)};
        FilterChromaEdge(f, pCb, pCr, iStrideC, d, kQpc, iQpc[0] == iQpc[1], uiBs[d][0], bStrong);
      }
    }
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

}  // namespace QuelCommon
