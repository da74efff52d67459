// Zorvan. Licensed under the BSD 2-Clause licence.
// parse_intra_mode.cpp: intra prediction modes of a macroblock (H.264 7.3.5.1, 8.3.1.1) read through
// the CAVLC or CABAC syntax reader and checked against the neighbours' availability
#include "decoder/parse_intra_mode.h"

#include "decoder/decoder_context.h"
#include "decoder/mb_errors.h"
#include "decoder/mb_neighbor.h"

namespace QuelDec {

int32_t CheckIntraNxNPredMode(const int32_t* pSampleAvail, int8_t* pMode, int32_t iIndex, bool b8x8) {
  const int32_t iMode = *pMode;
  const bool bTop = pSampleAvail[iIndex - 6] != 0;
  const bool bLeft = pSampleAvail[iIndex - 1] != 0;
  const bool bTopLeft = pSampleAvail[iIndex - 7] != 0;
  const bool bTopRight = pSampleAvail[iIndex - 6 + (b8x8 ? 2 : 1)] != 0;
  int32_t iFinal;
  switch (iMode) {
    case 0: iFinal = bTop ? 0 : -1; break;
    case 1: iFinal = bLeft ? 1 : -1; break;
    case 2: iFinal = bLeft && bTop ? 2 : (bLeft ? 9 : (bTop ? 10 : 11)); break;
    case 3: iFinal = bTop ? (bTopRight ? 3 : 12) : -1; break;
    case 4:
    case 5:
    case 6: iFinal = (bLeft && bTop && bTopLeft) ? iMode : -1; break;
    case 7: iFinal = bTop ? (bTopRight ? 7 : 13) : -1; break;
    case 8: iFinal = bLeft ? 8 : -1; break;
    default: iFinal = -1; break;
  }
  if (iFinal >= 0) *pMode = static_cast<int8_t>(iFinal);
  return iFinal;
}

int32_t CheckIntra16x16PredMode(uint8_t uiSampleAvail, int8_t* pMode) {
  const bool bLeft = uiSampleAvail & 4, bTopLeft = uiSampleAvail & 2, bTop = uiSampleAvail & 1;
  switch (*pMode) {
    case 0: if (!bTop) return ERR_MB_I16x16_PRED_MODE; break;
    case 1: if (!bLeft) return ERR_MB_I16x16_PRED_MODE; break;
    case 2: *pMode = bLeft && bTop ? 2 : (bLeft ? 4 : (bTop ? 5 : 6)); break;
    case 3: if (!(bLeft && bTop && bTopLeft)) return ERR_MB_I16x16_PRED_MODE; break;
    default: return ERR_MB_I16x16_PRED_MODE;
  }
  return 0;
}

int32_t CheckIntraChromaPredMode(uint8_t uiSampleAvail, int8_t* pMode) {
  const bool bLeft = uiSampleAvail & 4, bTopLeft = uiSampleAvail & 2, bTop = uiSampleAvail & 1;
  switch (*pMode) {
    case 0: *pMode = bLeft && bTop ? 0 : (bLeft ? 4 : (bTop ? 5 : 6)); break;
    case 1: if (!bLeft) return ERR_MB_CHROMA_PRED_MODE; break;
    case 2: if (!bTop) return ERR_MB_CHROMA_PRED_MODE; break;
    case 3: if (!(bLeft && bTop && bTopLeft)) return ERR_MB_CHROMA_PRED_MODE; break;
    default: return ERR_MB_CHROMA_PRED_MODE;
  }
  return 0;
}

namespace {

int32_t ParseChromaMode(TagQuelDecoderContext* pCtx, TagNeighborAvail* pNeighAvail, TagIntraModeReader* pReader,
                        TagDqLayer* pLayer) {
  const int32_t iMbXy = pLayer->iMbXyIndex;
  if (pLayer->sLayerInfo.sSliceHeader.pSps->uiChromaFormatIdc == 0) {
    pLayer->pChromaPredMode[iMbXy] = 0;
    return 0;
  }
  uint32_t uiMode = 0;
  int32_t iRet = pReader->pfnIntraChromaPredMode(pReader->pUser, pNeighAvail, &uiMode);
  if (iRet) return iRet;
  if (uiMode > 3) return ERR_MB_CHROMA_PRED_MODE;
  int32_t iAvail = 0;
  if (pLayer->sLayerInfo.sSliceHeader.pPps->bConstainedIntraPredFlag)
    QuelMap16x16NeighToSampleConstrain1(pNeighAvail, &iAvail);
  else
    QuelMap16x16NeighToSampleNormal(pNeighAvail, &iAvail);
  int8_t iMode = static_cast<int8_t>(uiMode);
  if ((iRet = CheckIntraChromaPredMode(static_cast<uint8_t>(iAvail), &iMode))) return iRet;
  pLayer->pChromaPredMode[iMbXy] = iMode;
  (void)pCtx;
  return 0;
}

int32_t ReadNxNMode(TagIntraModeReader* pReader, int32_t iPred, int32_t* pMode) {
  uint32_t uiFlag = 0;
  int32_t iRet = pReader->pfnPrevIntraPredModeFlag(pReader->pUser, &uiFlag);
  if (iRet) return iRet;
  if (uiFlag) {
    *pMode = iPred;
    return 0;
  }
  uint32_t uiRem = 0;
  if ((iRet = pReader->pfnRemIntraPredMode(pReader->pUser, &uiRem))) return iRet;
  *pMode = static_cast<int32_t>(uiRem) < iPred ? static_cast<int32_t>(uiRem) : static_cast<int32_t>(uiRem) + 1;
  return 0;
}

}  // namespace

int32_t ParseIntra4x4Mode(TagQuelDecoderContext* pCtx, TagNeighborAvail* pNeighAvail, TagMbCache* pCache,
                          TagIntraModeReader* pReader, TagDqLayer* pCurDqLayer) {
  const int32_t iMbXy = pCurDqLayer->iMbXyIndex;
  int32_t* pAvail = pCache->iSampleAvail;
  if (pCurDqLayer->sLayerInfo.sSliceHeader.pPps->bConstainedIntraPredFlag)
    QuelMapNxNNeighToSampleConstrain1(pNeighAvail, pAvail);
  else
    QuelMapNxNNeighToSampleNormal(pNeighAvail, pAvail);
  int8_t* pModes = pCache->iIntraPredModeCache;
  for (int32_t i = 0; i < 16; i++) {
    const int32_t iPos48 = g_kuiCache48CountScan4Idx[i];
    const int32_t iPos30 = g_kuiCache30ScanIdx[i];
    int32_t iMode = 0;
    int32_t iRet = ReadNxNMode(pReader, PredIntra4x4Mode(pModes, iPos48), &iMode);
    if (iRet) return iRet;
    int8_t iFinal = static_cast<int8_t>(iMode);
    if (CheckIntraNxNPredMode(pAvail, &iFinal, iPos30, false) < 0) return ERR_MB_I4x4_PRED_MODE;
    pCurDqLayer->pIntra4x4FinalMode[iMbXy][g_kuiScan4[i]] = iFinal;
    pModes[iPos48] = static_cast<int8_t>(iMode);
    pAvail[iPos30] = 1;
  }
  int8_t* pEdge = pCurDqLayer->pIntraPredMode[iMbXy];
  for (int32_t i = 0; i < 4; i++) pEdge[i] = pModes[33 + i];
  pEdge[4] = pModes[12];
  pEdge[5] = pModes[20];
  pEdge[6] = pModes[28];
  return ParseChromaMode(pCtx, pNeighAvail, pReader, pCurDqLayer);
}

int32_t ParseIntra8x8Mode(TagQuelDecoderContext* pCtx, TagNeighborAvail* pNeighAvail, TagMbCache* pCache,
                          TagIntraModeReader* pReader, TagDqLayer* pCurDqLayer) {
  const int32_t iMbXy = pCurDqLayer->iMbXyIndex;
  int32_t* pAvail = pCache->iSampleAvail;
  if (pCurDqLayer->sLayerInfo.sSliceHeader.pPps->bConstainedIntraPredFlag)
    QuelMapNxNNeighToSampleConstrain1(pNeighAvail, pAvail);
  else
    QuelMapNxNNeighToSampleNormal(pNeighAvail, pAvail);
  pCurDqLayer->pIntraNxNAvailFlag[iMbXy] =
      static_cast<uint8_t>((pAvail[5] << 3) | (pAvail[6] << 2) | (pAvail[0] << 1) | pAvail[1]);
  int8_t* pModes = pCache->iIntraPredModeCache;
  for (int32_t q = 0; q < 4; q++) {
    const int32_t i = 4 * q;
    const int32_t iPos48 = g_kuiCache48CountScan4Idx[i];
    const int32_t iPos30 = g_kuiCache30ScanIdx[i];
    int32_t iMode = 0;
    int32_t iRet = ReadNxNMode(pReader, PredIntra4x4Mode(pModes, iPos48), &iMode);
    if (iRet) return iRet;
    int8_t iFinal = static_cast<int8_t>(iMode);
    if (CheckIntraNxNPredMode(pAvail, &iFinal, iPos30, true) < 0) return ERR_MB_I4x4_PRED_MODE;
    for (int32_t k = i; k < i + 4; k++) pCurDqLayer->pIntra4x4FinalMode[iMbXy][g_kuiScan4[k]] = iFinal;
    pModes[iPos48] = pModes[iPos48 + 1] = pModes[iPos48 + 8] = pModes[iPos48 + 9] = static_cast<int8_t>(iMode);
    pAvail[iPos30] = pAvail[iPos30 + 1] = pAvail[iPos30 + 6] = pAvail[iPos30 + 7] = 1;
  }
  int8_t* pEdge = pCurDqLayer->pIntraPredMode[iMbXy];
  for (int32_t i = 0; i < 4; i++) pEdge[i] = pModes[33 + i];
  pEdge[4] = pModes[12];
  pEdge[5] = pModes[20];
  pEdge[6] = pModes[28];
  return ParseChromaMode(pCtx, pNeighAvail, pReader, pCurDqLayer);
}

int32_t ParseIntra16x16Mode(TagQuelDecoderContext* pCtx, TagNeighborAvail* pNeighAvail, TagIntraModeReader* pReader,
                            TagDqLayer* pCurDqLayer) {
  const int32_t iMbXy = pCurDqLayer->iMbXyIndex;
  int32_t iAvail = 0;
  if (pCurDqLayer->sLayerInfo.sSliceHeader.pPps->bConstainedIntraPredFlag)
    QuelMap16x16NeighToSampleConstrain1(pNeighAvail, &iAvail);
  else
    QuelMap16x16NeighToSampleNormal(pNeighAvail, &iAvail);
  int32_t iRet = CheckIntra16x16PredMode(static_cast<uint8_t>(iAvail), &pCurDqLayer->pIntraPredMode[iMbXy][7]);
  if (iRet) return iRet;
  return ParseChromaMode(pCtx, pNeighAvail, pReader, pCurDqLayer);
}

}  // namespace QuelDec
