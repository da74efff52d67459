// Zorvan. Licensed under the BSD 2-Clause licence.
// parse_mb_syn_cavlc.cpp: CAVLC macroblock layer of I, P and B slices (H.264 7.3.5)
#include "decoder/parse_mb_syn_cavlc.h"

#include <string.h>

#include "decoder/cavlc_residual.h"
#include "decoder/coeff_clear.h"
#include "decoder/dec_bit_reader.h"
#include "decoder/decoder_context.h"
#include "decoder/mb_neighbor.h"
#include "decoder/mv_pred.h"

namespace QuelDec {

// Reads one CAVLC macroblock per call from the slice's bit reader into the layer's per-macroblock
// arrays and the current picture's motion arrays. DecodeMbCavlc first settles skip runs, then
// picks the parser for the slice type. Intra types go to ParseIntraMb; inter types fill a motion
// cache, read references and vectors, then go to ParseInterResidual. Apart from I_PCM, coded
// macroblocks finish in ParseQpAndResidual. iMbSkipRun and iLastMbQp carry over from one
// macroblock to the next, so macroblocks must be parsed in decoding order. The intra-mode parsers
// read through callbacks and so do not depend on the entropy coder.
const uint8_t g_kuiIntra4x4CbpTable[48] = {47, 31, 15, 0,  23, 27, 29, 30, 7,  11, 13, 14, 39, 43, 45, 46,
                                           16, 3,  5,  10, 12, 19, 21, 26, 28, 35, 37, 42, 44, 1,  2,  4,
                                           8,  17, 18, 20, 24, 6,  9,  22, 25, 32, 33, 34, 36, 40, 38, 41};
const uint8_t g_kuiInterCbpTable[48] = {0,  16, 1,  2,  4,  8,  32, 3,  5,  10, 12, 15, 47, 7,  11, 13,
                                        14, 6,  9,  31, 35, 37, 42, 44, 33, 34, 36, 40, 39, 43, 45, 46,
                                        17, 18, 20, 24, 19, 21, 26, 28, 23, 27, 29, 30, 22, 25, 38, 41};
// Monochrome variants have 16 entries because no chroma level is coded, so their values stay
// within 0..15. Callers must limit the code to 15 before indexing them, against 47 for the larger
// tables.
const uint8_t g_kuiIntra4x4CbpTable400[16] = {15, 0, 7, 11, 13, 14, 3, 5, 10, 12, 1, 2, 4, 8, 6, 9};
const uint8_t g_kuiInterCbpTable400[16] = {0, 1, 2, 4, 8, 3, 5, 10, 12, 15, 7, 11, 13, 14, 6, 9};
// Indexed by (mb_type - 1) >> 2 for Intra16x16. Luma is all or nothing here, so the low four bits
// are 0 or 15: type 13 gives index 3 and pattern 15, type 24 gives index 5 and pattern 47.
const uint8_t g_kuiI16CbpTable[6] = {0, 16, 32, 15, 31, 47};

namespace {

// The four chroma DC values are taken in coded order, so this scan is the identity.
const uint8_t g_kuiChromaDcScan[4] = {0, 1, 2, 3};

// The three callbacks get the bit reader as pUser, which is what QuelInitCavlcIntraModeReader
// stores there. Passing another object through pUser would break the cast.
int32_t CavlcPrevIntraPredModeFlag(void* pUser, uint32_t* pFlag) {
  return BsGetOneBit(static_cast<TagBitStringAux*>(pUser), pFlag);
}
// Three fixed bits give 0..7, which ReadNxNMode stretches to the nine modes by leaving out the
// predicted one.
int32_t CavlcRemIntraPredMode(void* pUser, uint32_t* pRem) {
  return BsGetBits(static_cast<TagBitStringAux*>(pUser), 3, pRem);
}
// CAVLC needs no neighbour context, hence the unused parameter. The ue(v) value has no upper bound
// here; ParseChromaMode rejects values above 3.
int32_t CavlcIntraChromaPredMode(void* pUser, TagNeighborAvail* /*pNeighAvail*/, uint32_t* pMode) {
  return BsGetUe(static_cast<TagBitStringAux*>(pUser), pMode);
}

// A context without pParam counts as full decoding, so samples are then written.
inline bool IsParseOnly(const TagQuelDecoderContext* kpCtx) { return kpCtx->pParam && kpCtx->pParam->bParseOnly; }

// Takes 64 bits so that predictor plus difference cannot wrap before the clamp: 32000 + 1000 =
// 33000 is stored as 32767.
inline int16_t ClipMv(int64_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v)); }

// Each chroma plane adds its own PPS offset to the luma QP. The clamp keeps the table index in
// 0..51: QP 50 with offset 4 gives 54, which is looked up as 51.
void SetChromaQp(TagDqLayer* pLayer, int32_t iMbXy, int32_t iQp) {
  const TagPps* kpPps = pLayer->sLayerInfo.sSliceHeader.pPps;
  for (int32_t c = 0; c < 2; c++) {
    int32_t q = iQp + kpPps->iChromaQpIndexOffset[c];
    q = q < 0 ? 0 : (q > 51 ? 51 : q);
    pLayer->pChromaQp[iMbXy][c] = static_cast<int8_t>(g_kuiChromaQpTable[q]);
  }
}

// The layer's own picture wins over the context's. The result can be null, so users test it before
// touching its arrays.
inline SPicture* CurPic(TagQuelDecoderContext* pCtx) {
  return pCtx->pCurrentLayer->pDec ? pCtx->pCurrentLayer->pDec : pCtx->pCurPicture;
}

// Writes the type to the layer array and, when it is a separate array, to the picture's.
void StoreMbType(TagQuelDecoderContext* pCtx, int32_t iMbXy, uint32_t uiType) {
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  pLayer->pMbType[iMbXy] = uiType;
  SPicture* pPic = CurPic(pCtx);
  // The pointer comparison avoids a second store when picture and layer share one array.
  if (pPic && pPic->pMbType && pPic->pMbType != pLayer->pMbType) pPic->pMbType[iMbXy] = uiType;
}

// Both lists unused and zero motion (intra macroblocks of any slice).
void ClearMotion(TagQuelDecoderContext* pCtx, int32_t iMbXy, int32_t iFirstList) {
  SPicture* pPic = CurPic(pCtx);
  if (!pPic) return;
  // iFirstList selects the range: 0 resets both lists, while 1 leaves list 0 alone, which P
  // macroblocks rely on after writing their list 0 motion. Filling the bytes with -1 works because
  // a reference index is a single signed byte.
  for (int32_t l = iFirstList; l < LIST_A; l++) {
    if (pPic->pMv[l]) memset(pPic->pMv[l][iMbXy], 0, sizeof(pPic->pMv[l][iMbXy]));
    if (pPic->pRefIndex[l]) memset(pPic->pRefIndex[l][iMbXy], -1, sizeof(pPic->pRefIndex[l][iMbXy]));
  }
}

// Motion caches of an inter macroblock from its neighbours in the picture: unavailable
// kiRefNotAvail, intra kiRefUnused with zero vectors; the inner entries start unavailable.
void FillMotionCache(TagQuelDecoderContext* pCtx, const TagNeighborAvail* kpN, TagMbCache* pCache, int32_t iLists) {
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  SPicture* pPic = CurPic(pCtx);
  const int32_t iMbXy = pLayer->iMbXyIndex, iW = pLayer->iMbWidth;
  for (int32_t l = 0; l < LIST_A; l++) {
    // The cache is six entries wide: entry 0 is the top-left neighbour, 1..4 the row above, 5 the
    // top-right, and 6, 12, 18 and 24 the left column. The rest belong to the current macroblock
    // and are filled as its partitions are parsed.
    memset(pCache->iMvCache[l], 0, sizeof(pCache->iMvCache[l]));
    memset(pCache->iRefIdxCache[l], kiRefNotAvail, sizeof(pCache->iRefIdxCache[l]));
    // A list beyond iLists, or one without motion arrays, keeps the reset state: zero vectors and
    // unavailable references.
    if (l >= iLists || !pPic || !pPic->pMv[l] || !pPic->pRefIndex[l]) continue;
    auto Take = [&](bool bAvail, uint32_t uiType, int32_t iMb, int32_t iRaster, int32_t iPos) {
      if (!bAvail) return;
      // An intra neighbour exists but has no motion. It gets kiRefUnused rather than
      // kiRefNotAvail, and its vector stays at the zero set by the memset above.
      if (IsIntraMbType(uiType)) {
        pCache->iRefIdxCache[l][iPos] = kiRefUnused;
        return;
      }
      pCache->iRefIdxCache[l][iPos] = pPic->pRefIndex[l][iMb][iRaster];
      pCache->iMvCache[l][iPos][0] = pPic->pMv[l][iMb][iRaster][0];
      pCache->iMvCache[l][iPos][1] = pPic->pMv[l][iMb][iRaster][1];
    };
    // The raster indices pick the 4x4 blocks that touch this macroblock: 15 is the bottom-right
    // block of the top-left neighbour, 12..15 the bottom row of the one above, 12 the bottom-left
    // block of the top-right one, and 3, 7, 11, 15 the right column of the left one.
    Take(kpN->iLeftTopAvail, kpN->iLeftTopType, iMbXy - iW - 1, 15, 0);
    for (int32_t i = 0; i < 4; i++) Take(kpN->iTopAvail, kpN->iTopType, iMbXy - iW, 12 + i, 1 + i);
    Take(kpN->iRightTopAvail, kpN->iRightTopType, iMbXy - iW + 1, 12, 5);
    for (int32_t i = 0; i < 4; i++) Take(kpN->iLeftAvail, kpN->iLeftType, iMbXy - 1, 3 + 4 * i, 6 + 6 * i);
  }
}

// End of slice after a macroblock: only the stop bit (and alignment zeros) remain and no skip is pending.
int32_t CheckEndOfSlice(TagQuelDecoderContext* pCtx, uint32_t* pEosFlag, const char* kpWho) {
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  TagBitStringAux* pBs = pLayer->pBitStringAux;
  const int32_t iUsed = BsGetBitsPos(pBs);
  // Catches a macroblock whose syntax ran beyond the slice data, before its result is accepted as
  // complete.
  if (iUsed > pBs->iBits) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING, "%s()::::pBs incomplete, iUsedBits:%lld > pBs->iBits:%d, MUST stop decoding.",
            kpWho, static_cast<long long>(iUsed), pBs->iBits);
    return ERR_MB_BS_INCOMPLETE;
  }
  // Skipped macroblocks have no bits of their own, so the slice goes on while a run is pending
  // even if the data is used up. With a final run of 3, the counter reads 2, 1 and 0 after each
  // skip, and the flag is set only after the third. The flag is never cleared here; DecodeMbCavlc
  // does that at its start.
  if (!BsMoreRbspData(pBs) && pLayer->sLayerInfo.iMbSkipRun < 1) *pEosFlag = 1;
  return 0;
}

// Reads one reference index (te(v) / ue(v), 7.4.5.1) and applies the validity and concealment rules.
int32_t ReadRefIdx(TagQuelDecoderContext* pCtx, TagBitStringAux* pBs, int32_t iList, int8_t* pRef) {
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  const int32_t iCount = pLayer->sLayerInfo.sSliceHeader.uiRefCount[iList];
  uint32_t uiCode = 0;
  int32_t iRet = 0;
  int64_t iRef = 0;
  // With two entries te(v) is a single inverted bit: 1 means index 0 and 0 means index 1. With one
  // entry nothing is read and index 0 is implied.
  if (iCount == 2) {
    iRet = BsGetOneBit(pBs, &uiCode);
    iRef = uiCode ? 0 : 1;
  } else if (iCount > 2) {
    iRet = BsGetUe(pBs, &uiCode);
    iRef = uiCode;
  }
  if (iRet) return iRet;
  // Becomes null both for an index outside the list and for an empty list entry, so the block
  // below handles the two cases alike.
  SPicture* pRefPic = (iRef >= 0 && iRef < iCount && iRef < kMaxRefListEntries)
                          ? pCtx->sRefPic.pRefLists[iList][iRef]
                          : nullptr;
  // Without error concealment the macroblock fails. Otherwise the stream is marked as damaged and
  // parsing goes on with index 0, whose picture may itself be null; the next statement takes that
  // into account.
  if (!pRefPic) {
    pCtx->bMbRefConcealed = true;
    if (pCtx->iErrorConMethod == 0) return ERR_MB_REF_INDEX;
    pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
    iRef = 0;
    pRefPic = pCtx->sRefPic.pRefLists[iList][0];
  }
  // The mark is sticky: one bad reference keeps it set for later calls. An incomplete reference
  // picture counts only when threading is off.
  pCtx->bMbRefConcealed = pCtx->bMbRefConcealed || pLayer->bRefListIncomplete || !pRefPic ||
                          (!pRefPic->bComplete && !pCtx->bThreadActive);
  *pRef = static_cast<int8_t>(iRef);
  return 0;
}

// Reads the horizontal difference, then the vertical one, and adds each to the predictor with
// clamping. iMv is written only when both reads succeed.
int32_t ReadMvd(TagBitStringAux* pBs, int16_t iMvp[2], int16_t iMv[2]) {
  int32_t iDx = 0, iDy = 0;
  int32_t iRet = BsGetSe(pBs, &iDx);
  if (iRet) return iRet;
  if ((iRet = BsGetSe(pBs, &iDy))) return iRet;
  iMv[0] = ClipMv(static_cast<int64_t>(iMvp[0]) + iDx);
  iMv[1] = ClipMv(static_cast<int64_t>(iMvp[1]) + iDy);
  return 0;
}

// Reports the value but does not reject or change it, so parsing continues with the vector as
// decoded.
void CheckVerticalMv(TagQuelDecoderContext* pCtx, int16_t iMvY) {
  if (iMvY < -2048 || iMvY > 2047) QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING, "invalid syntax vertical mv %d", iMvY);
}

// The bit exists only when the slice carries the adaptive flag; otherwise nothing is consumed. A
// set bit ends the macroblock with an error, so success means that ordinary motion prediction
// applies.
int32_t ReadMotionPredFlag(TagQuelDecoderContext* pCtx, TagBitStringAux* pBs) {
  if (!pCtx->pCurrentLayer->sLayerInfo.bAdaptiveMotionPredFlag) return 0;
  uint32_t uiFlag = 0;
  int32_t iRet = BsGetOneBit(pBs, &uiFlag);
  if (iRet) return iRet;
  if (uiFlag) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING, "inter parse: iMotionPredFlag = 1 not supported. ");
    return ERR_MB_UNSUPPORTED_PRED_FLAG;
  }
  return 0;
}

// Sub-partition j of a quadrant whose first block is iBlk: its first block and size in 4x4 blocks.
inline void SubPartition(int32_t iBlk, int32_t iCount, int32_t iWidth, int32_t j, int32_t* pBlk, int32_t* pW,
                         int32_t* pH) {
  // Blocks in a quadrant are numbered left to right, then down, so a step of 2 goes down a row and
  // a step of 1 goes right. For quadrant 1 (iBlk 4), the second 8x4 part starts at block 6 and the
  // second 4x8 part at block 5.
  if (iCount == 1) {
    *pBlk = iBlk, *pW = 2, *pH = 2;
  } else if (iCount == 2 && iWidth == 2) {
    *pBlk = iBlk + 2 * j, *pW = 2, *pH = 1;
  } else if (iCount == 2) {
    *pBlk = iBlk + j, *pW = 1, *pH = 2;
  } else {
    *pBlk = iBlk + j, *pW = 1, *pH = 1;
  }
}

// QP and residual of a macroblock whose type and pattern are set (7.3.5.3).
int32_t ParseQpAndResidual(TagQuelDecoderContext* pCtx, TagMbCache* pCache, uint32_t uiMbType, uint8_t uiCbp) {
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  TagBitStringAux* pBs = pLayer->pBitStringAux;
  const int32_t iMbXy = pLayer->iMbXyIndex;
  TagSliceWork* pSlice = &pLayer->sLayerInfo;
  const bool bMono = pSlice->sSliceHeader.pSps->uiChromaFormatIdc == 0;
  memset(pLayer->pNzc[iMbXy], 0, 24);
  const bool bI16 = (uiMbType & MbIntra16x16) != 0;
  if (uiCbp == 0 && !bI16) {
    pLayer->pLumaQp[iMbXy] = static_cast<int8_t>(pSlice->iLastMbQp);
    SetChromaQp(pLayer, iMbXy, pSlice->iLastMbQp);
    return 0;
  }
  int16_t* pCoeff = pLayer->pScaledTCoeff[iMbXy];
  // The chroma coefficients are read only when the pattern has chroma residual (as the
  // coefficients of a macroblock without any residual are not read at all).
  const bool bChromaCoeff = (uiCbp >> 4) != 0;
  QuelClearReadCoeffs(pCoeff, bI16 ? 15u : (uiCbp & 15u), bChromaCoeff);
  int32_t iDelta = 0;
  int32_t iRet = BsGetSe(pBs, &iDelta);
  if (iRet) return iRet;
  if (iDelta < -26 || iDelta > 25) return ERR_MB_QP_DELTA;
  const int32_t iQp = (iDelta + pSlice->iLastMbQp + 52) % 52;
  pSlice->iLastMbQp = iQp;
  pLayer->pLumaQp[iMbXy] = static_cast<int8_t>(iQp);
  SetChromaQp(pLayer, iMbXy, iQp);

  const TagVlcTable* kpVlc = pCtx->pVlcTable;
  const TagDequantTables* kpDeq = &pCtx->sDequantTables;
  uint8_t* pNzcCache = pCache->uiNzcCache;
  const bool bIntra = IsIntraMbType(uiMbType);
  const uint8_t uiQp = static_cast<uint8_t>(iQp);
  // One bit window for all blocks; the reader moves to its end once the residual is complete.
  TagCavlcBits sBits;
  QuelCavlcBitsOpen(&sBits, pBs);
  if (bI16) {
    if ((iRet = QuelResidualBlockCavlcBits(kpVlc, pNzcCache, &sBits, 0, 16, g_kuiZigzagScan4x4, ResI16LumaDc, pCoeff,
                                           uiQp, kpDeq)))
      return iRet;
    if ((uiCbp & 15) && (iRet = QuelResidualBlocksCavlcBits(kpVlc, pNzcCache, &sBits, 0, 16, 15, g_kuiZigzagScan4x4 + 1,
                                                            ResI16LumaAc, pCoeff, uiQp, kpDeq)))
      return iRet;
  } else {
    const bool b8x8 = pLayer->pTransformSize8x8Flag[iMbXy];
    for (int32_t q = 0; q < 4; q++) {
      if (!(uiCbp & (1 << q))) {
        for (int32_t k = 4 * q; k < 4 * q + 4; k++) pNzcCache[g_kuiCache48CountScan4Idx[k]] = 0;
        continue;
      }
      if (b8x8) {
        const int32_t iKind = bIntra ? ResLuma8x8Intra : ResLuma8x8Inter;
        for (int32_t i = 0; i < 4; i++)
          if ((iRet = QuelResidualBlockCavlc8x8Bits(kpVlc, pNzcCache, &sBits, 4 * q + i, 16, g_kuiZigzagScan8x8, iKind,
                                                    pCoeff + 64 * q, i, uiQp, kpDeq)))
            return iRet;
      } else {
        const int32_t iKind = bIntra ? ResLuma4x4Intra : ResLuma4x4Inter;
        if ((iRet = QuelResidualBlocksCavlcBits(kpVlc, pNzcCache, &sBits, 4 * q, 4, 16, g_kuiZigzagScan4x4, iKind,
                                                pCoeff + 64 * q, uiQp, kpDeq)))
          return iRet;
      }
    }
  }
  for (int32_t k = 0; k < 16; k++)
    pLayer->pNzc[iMbXy][g_kuiMbCountScan4Idx[k]] = static_cast<int8_t>(pNzcCache[g_kuiCache48CountScan4Idx[k]]);
  const int32_t iChromaCbp = uiCbp >> 4;
  if (!bMono && iChromaCbp) {
    const uint8_t uiQpCb = static_cast<uint8_t>(pLayer->pChromaQp[iMbXy][0]);
    const uint8_t uiQpCr = static_cast<uint8_t>(pLayer->pChromaQp[iMbXy][1]);
    if ((iRet = QuelResidualBlockCavlcBits(kpVlc, pNzcCache, &sBits, 16, 4, g_kuiChromaDcScan,
                                           bIntra ? ResCbDcIntra : ResCbDcInter, pCoeff + 256, uiQpCb, kpDeq)))
      return iRet;
    if ((iRet = QuelResidualBlockCavlcBits(kpVlc, pNzcCache, &sBits, 20, 4, g_kuiChromaDcScan,
                                           bIntra ? ResCrDcIntra : ResCrDcInter, pCoeff + 320, uiQpCr, kpDeq)))
      return iRet;
    if (iChromaCbp == 2) {
      for (int32_t c = 0; c < 2; c++) {
        const int32_t iKind = c == 0 ? (bIntra ? ResCbAcIntra : ResCbAcInter) : (bIntra ? ResCrAcIntra : ResCrAcInter);
        if ((iRet = QuelResidualBlocksCavlcBits(kpVlc, pNzcCache, &sBits, 16 + 4 * c, 4, 15, g_kuiZigzagScan4x4 + 1,
                                                iKind, pCoeff + 256 + 64 * c, c == 0 ? uiQpCb : uiQpCr, kpDeq)))
          return iRet;
      }
      for (int32_t k = 16; k < 24; k++)
        pLayer->pNzc[iMbXy][g_kuiMbCountScan4Idx[k]] = static_cast<int8_t>(pNzcCache[g_kuiCache48CountScan4Idx[k]]);
    }
  }
  return QuelCavlcBitsClose(&sBits, pBs);
}

// I_PCM (7.3.5): byte-aligned samples; the 384 (256) bytes must be inside the slice data.
int32_t ParseIPcm(TagQuelDecoderContext* pCtx, const char* kpMsg) {
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  TagBitStringAux* pBs = pLayer->pBitStringAux;
  const int32_t iMbXy = pLayer->iMbXyIndex;
  const bool bMono = pLayer->sLayerInfo.sSliceHeader.pSps->uiChromaFormatIdc == 0;
  QuelLog(&pCtx->sLogCtx, LOG_LEVEL_DEBUG, "%s", kpMsg);
  StoreMbType(pCtx, iMbXy, MbIntraPcm);
  // Samples start at the next byte boundary: position 13 becomes 16, while 16 stays 16.
  const int32_t iPos = (BsGetBitsPos(pBs) + 7) & ~7;
  const int32_t iBytes = bMono ? 256 : 384;
  // The size is checked in 64 bits before a sample is read, so a truncated slice leaves the
  // picture untouched. With chroma the macroblock needs 384 * 8 = 3072 bits.
  if (static_cast<int64_t>(iPos) + iBytes * 8 > pBs->iBits) return ERR_MB_BS_INCOMPLETE;
  const uint8_t* kpSrc = pBs->pBufStart + (iPos >> 3);
  SPicture* pPic = CurPic(pCtx);
  // When only parsing, or without a sample buffer, the copy is left out, but the reader must still
  // move past the samples below.
  if (!IsParseOnly(pCtx) && pPic && pPic->pData[0]) {
    const int32_t iLs = pPic->iStrides[0], iCs = pPic->iStrides[1];
    // The factor 16 covers both directions: 16 * iMbX samples to the right and 16 * iMbY rows
    // down.
    uint8_t* pY = pPic->pData[0] + 16 * (pLayer->iMbX + pLayer->iMbY * iLs);
    for (int32_t y = 0; y < 16; y++) memcpy(pY + y * iLs, kpSrc + 16 * y, 16);
    if (!bMono) {
      for (int32_t c = 1; c < 3; c++) {
        uint8_t* pC = pPic->pData[c] + 8 * (pLayer->iMbX + pLayer->iMbY * iCs);
        // In the stream the 64 Cb samples follow the 256 luma samples, and Cr follows Cb at offset
        // 320.
        const uint8_t* kpC = kpSrc + 256 + 64 * (c - 1);
        for (int32_t y = 0; y < 8; y++) memcpy(pC + y * iCs, kpC + 8 * y, 8);
      }
    }
  }
  int32_t iRet = BsSeekBits(pBs, iPos + iBytes * 8);
  if (iRet) return iRet;
  // QP 0 is recorded for this macroblock alone. iLastMbQp is left as it is, so the next
  // mb_qp_delta still builds on the QP before the I_PCM macroblock.
  pLayer->pLumaQp[iMbXy] = 0;
  SetChromaQp(pLayer, iMbXy, 0);
  // Neighbours must see a fully coded macroblock, so each block counts as having 16 coefficients
  // and the pattern is 47.
  memset(pLayer->pNzc[iMbXy], 16, 24);
  pLayer->pCbp[iMbXy] = 47;
  pLayer->pTransformSize8x8Flag[iMbXy] = false;
  return 0;
}

// Intra macroblock of any slice; iType is the I-slice mb_type (0 I_NxN, 1..24 Intra16x16, 25 I_PCM).
int32_t ParseIntraMb(TagQuelDecoderContext* pCtx, TagNeighborAvail* pNeigh, uint32_t uiType, const char* kpPcmMsg) {
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  TagBitStringAux* pBs = pLayer->pBitStringAux;
  const int32_t iMbXy = pLayer->iMbXyIndex;
  const TagSliceHeaders* kpSh = &pLayer->sLayerInfo.sSliceHeader;
  const TagPps* kpPps = kpSh->pPps;
  const bool bMono = kpSh->pSps->uiChromaFormatIdc == 0;
  // Motion is reset before the type is examined, so old vectors and references do not remain in
  // the picture, whichever intra type follows.
  ClearMotion(pCtx, iMbXy, 0);
  pLayer->pNoSubMbPartSizeLessThan8x8Flag[iMbXy] = true;
  pLayer->pTransformSize8x8Flag[iMbXy] = false;
  if (uiType > 25) return ERR_MB_TYPE;
  if (uiType == 25) return ParseIPcm(pCtx, kpPcmMsg);
  TagMbCache sCache;
  TagIntraModeReader sReader;
  QuelInitCavlcIntraModeReader(&sReader, pBs);
  int32_t iRet = 0;
  uint32_t uiMbType;
  uint8_t uiCbp;
  if (uiType == 0) {
    uint32_t uiT8 = 0;
    // The flag is in the stream only if the PPS enables the 8x8 transform; otherwise uiT8 stays 0
    // and the macroblock is Intra4x4.
    if (kpPps->bTransform8x8ModeFlag && (iRet = BsGetOneBit(pBs, &uiT8))) return iRet;
    uiMbType = uiT8 ? MbIntra8x8 : MbIntra4x4;
    pLayer->pTransformSize8x8Flag[iMbXy] = uiT8 != 0;
    StoreMbType(pCtx, iMbXy, uiMbType);
    // The caches must be filled before the modes are parsed, since each mode is predicted from
    // cached neighbour modes. The same call prepares the coefficient counts used by the residual.
    if (kpPps->bConstainedIntraPredFlag)
      QuelFillCacheConstrain1IntraNxN(pNeigh, sCache.uiNzcCache, sCache.iIntraPredModeCache, pLayer);
    else
      QuelFillCacheConstrain0IntraNxN(pNeigh, sCache.uiNzcCache, sCache.iIntraPredModeCache, pLayer);
    iRet = uiT8 ? ParseIntra8x8Mode(pCtx, pNeigh, &sCache, &sReader, pLayer)
                : ParseIntra4x4Mode(pCtx, pNeigh, &sCache, &sReader, pLayer);
    if (iRet) return iRet;
    uint32_t uiCode = 0;
    if ((iRet = BsGetUe(pBs, &uiCode))) return iRet;
    // Checked before the lookup because ue(v) can yield numbers beyond the end of the table.
    if (uiCode > (bMono ? 15u : 47u)) return ERR_MB_CBP;
    uiCbp = bMono ? g_kuiIntra4x4CbpTable400[uiCode] : g_kuiIntra4x4CbpTable[uiCode];
  } else {
    // Types 1..24 pack two values: the low two bits of type - 1 are the prediction mode and the
    // rest selects the pattern. Type 15 gives 14, hence mode 2 and group 3, which is pattern 15.
    const uint32_t uiGroup = (uiType - 1) >> 2;
    uiCbp = g_kuiI16CbpTable[uiGroup];
    // Monochrome has no chroma residual, so the types whose pattern includes chroma are invalid.
    if (bMono && (uiCbp >> 4)) return ERR_MB_TYPE;
    uiMbType = MbIntra16x16;
    StoreMbType(pCtx, iMbXy, uiMbType);
    // Entry 7 holds the 16x16 mode. It must be set before ParseIntra16x16Mode, which checks it and
    // may replace it in place.
    pLayer->pIntraPredMode[iMbXy][7] = static_cast<int8_t>((uiType - 1) & 3);
    QuelFillCacheNonZeroCount(pNeigh, sCache.uiNzcCache, pLayer);
    if ((iRet = ParseIntra16x16Mode(pCtx, pNeigh, &sReader, pLayer))) return iRet;
  }
  pLayer->pCbp[iMbXy] = uiCbp;
  return ParseQpAndResidual(pCtx, &sCache, uiMbType, uiCbp);
}

// coded_block_pattern, transform_size_8x8_flag and residual of an inter macroblock.
int32_t ParseInterResidual(TagQuelDecoderContext* pCtx, TagNeighborAvail* pNeigh, TagMbCache* pCache,
                           uint32_t uiMbType) {
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  TagBitStringAux* pBs = pLayer->pBitStringAux;
  const int32_t iMbXy = pLayer->iMbXyIndex;
  const TagSliceHeaders* kpSh = &pLayer->sLayerInfo.sSliceHeader;
  const bool bMono = kpSh->pSps->uiChromaFormatIdc == 0;
  int32_t iRet;
  // With the adaptive flag the choice is read per macroblock; without it the slice default applies
  // and no bit is consumed. Only a result of 0 can be decoded.
  if (pLayer->sLayerInfo.bAdaptiveResidualPredFlag) {
    uint32_t uiFlag = 0;
    if ((iRet = BsGetOneBit(pBs, &uiFlag))) return iRet;
    if (uiFlag) {
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING, "residual_pred_flag = 1 not supported.");
      return ERR_MB_UNSUPPORTED_PRED_FLAG;
    }
  } else if (pLayer->sLayerInfo.bDefaultResidualPredFlag) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING, "residual_pred_flag = 1 not supported.");
    return ERR_MB_UNSUPPORTED_PRED_FLAG;
  }
  uint32_t uiCode = 0;
  if ((iRet = BsGetUe(pBs, &uiCode))) return iRet;
  if (uiCode > (bMono ? 15u : 47u)) return ERR_MB_CBP;
  const uint8_t uiCbp = bMono ? g_kuiInterCbpTable400[uiCode] : g_kuiInterCbpTable[uiCode];
  pLayer->pCbp[iMbXy] = uiCbp;
  // An 8x8 transform must not cross a partition edge, so partitions smaller than 8x8 rule it out.
  // The parse of the sub-macroblock types has already cleared the flag used here when such a
  // partition exists.
  const bool bPartOk = (uiMbType & (MbInter16x16 | MbInter16x8 | MbInter8x16)) ||
                       (pLayer->pNoSubMbPartSizeLessThan8x8Flag[iMbXy] && (uiMbType & (MbInter8x8 | MbInter8x8Ref0))) ||
                       ((uiMbType & MbDirect) && pLayer->pNoSubMbPartSizeLessThan8x8Flag[iMbXy]);
  const bool bDirect16 = (uiMbType & MbDirect) && !(uiMbType & MbInter8x8);
  // The transform flag is read only if luma residual exists and the PPS allows 8x8. A wholly
  // direct macroblock also needs direct 8x8 inference. Testing a wrong condition here would shift
  // each bit that follows.
  if (bPartOk && (uiCbp & 15) && kpSh->pPps->bTransform8x8ModeFlag &&
      (!bDirect16 || kpSh->pSps->bDirect8x8InferenceFlag)) {
    uint32_t uiT8 = 0;
    if ((iRet = BsGetOneBit(pBs, &uiT8))) return iRet;
    pLayer->pTransformSize8x8Flag[iMbXy] = uiT8 != 0;
  }
  QuelFillCacheNonZeroCount(pNeigh, pCache->uiNzcCache, pLayer);
  return ParseQpAndResidual(pCtx, pCache, uiMbType, uiCbp);
}

}  // namespace

// Binds the reader to pBs without copying it, so pBs must outlive the reader. The mode parsers go
// through these pointers only, which lets another entropy coder supply its own functions.
void QuelInitCavlcIntraModeReader(TagIntraModeReader* pReader, TagBitStringAux* pBs) {
  pReader->pUser = pBs;
  pReader->pfnPrevIntraPredModeFlag = CavlcPrevIntraPredModeFlag;
  pReader->pfnRemIntraPredMode = CavlcRemIntraPredMode;
  pReader->pfnIntraChromaPredMode = CavlcIntraChromaPredMode;
}

int32_t ParseInterInfo(TagQuelDecoderContext* pCtx, TagMbCache* pCache, TagBitStringAux* pBs) {
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  SPicture* pPic = CurPic(pCtx);
  const int32_t iMbXy = pLayer->iMbXyIndex;
  // Relies on the caller having stored the coded type and filled the motion cache for list 0.
  const uint32_t uiMbType = pLayer->pMbType[iMbXy];
  int16_t (*pMv)[kMvCacheSize][2] = pCache->iMvCache;
  int8_t (*pRef)[kMvCacheSize] = pCache->iRefIdxCache;
  int16_t iMvp[2], iMv[2];
  int8_t iRefIdx[4] = {0, 0, 0, 0};
  int32_t iRet;
  if (!pPic || !pPic->pMv[0] || !pPic->pRefIndex[0]) return ERR_MB_CONSTRUCTION;
  if (uiMbType & MbInter16x16) {
    if ((iRet = ReadMotionPredFlag(pCtx, pBs))) return iRet;
    if ((iRet = ReadRefIdx(pCtx, pBs, 0, &iRefIdx[0]))) return iRet;
    // The vector predictor depends on the reference index, so the index has to be read first.
    PredMv(pMv, pRef, 0, 0, 4, iRefIdx[0], iMvp);
    if ((iRet = ReadMvd(pBs, iMvp, iMv))) return iRet;
    CheckVerticalMv(pCtx, iMv[1]);
    UpdateP16x16MotionInfo(pPic, iMbXy, pMv, pRef, 0, iRefIdx[0], iMv);
    return 0;
  }
  if (uiMbType & (MbInter16x8 | MbInter8x16)) {
    const bool b16x8 = (uiMbType & MbInter16x8) != 0;
    // The syntax groups elements by kind: flags of both partitions, then both reference indices,
    // then the vector differences. Merging these loops would read the bits in the wrong order.
    for (int32_t p = 0; p < 2; p++) {
      if ((iRet = ReadMotionPredFlag(pCtx, pBs))) return iRet;
    }
    for (int32_t p = 0; p < 2; p++)
      if ((iRet = ReadRefIdx(pCtx, pBs, 0, &iRefIdx[p]))) return iRet;
    // Partition 0 must be stored before partition 1 is predicted, as it can be a neighbour of it.
    // The first 4x4 block of the second partition is 8 for 16x8 (lower half) and 4 for 8x16 (right
    // half).
    for (int32_t p = 0; p < 2; p++) {
      if (b16x8) {
        PredInter16x8Mv(pMv, pRef, 0, 8 * p, iRefIdx[p], iMvp);
      } else {
        PredInter8x16Mv(pMv, pRef, 0, 4 * p, iRefIdx[p], iMvp);
      }
      if ((iRet = ReadMvd(pBs, iMvp, iMv))) return iRet;
      CheckVerticalMv(pCtx, iMv[1]);
      if (b16x8)
        UpdateP16x8MotionInfo(pPic, iMbXy, pMv, pRef, 0, 8 * p, iRefIdx[p], iMv);
      else
        UpdateP8x16MotionInfo(pPic, iMbXy, pMv, pRef, 0, 4 * p, iRefIdx[p], iMv);
    }
    return 0;
  }
  // P_8x8 / P_8x8ref0.
  uint32_t uiSub[4];
  for (int32_t q = 0; q < 4; q++) {
    uint32_t uiCode = 0;
    if ((iRet = BsGetUe(pBs, &uiCode))) return iRet;
    if (uiCode > 3) return ERR_MB_SUB_MB_TYPE;
    uiSub[q] = uiCode;
    pLayer->pSubMbType[iMbXy][q] = g_ksInterPSubMbTypeInfo[uiCode].uiType;
    // Only code 0 is an undivided 8x8 block. Any other code clears the flag, which later stops
    // ParseInterResidual from reading the 8x8 transform flag.
    if (uiCode != 0) pLayer->pNoSubMbPartSizeLessThan8x8Flag[iMbXy] = false;
  }
  if (uiMbType & MbInter8x8) {
    for (int32_t q = 0; q < 4; q++)
      if ((iRet = ReadMotionPredFlag(pCtx, pBs))) return iRet;
    for (int32_t q = 0; q < 4; q++)
      if ((iRet = ReadRefIdx(pCtx, pBs, 0, &iRefIdx[q]))) return iRet;
  } else {
    // This type has no reference indices: each quadrant uses index 0. ReadRefIdx does not run, so
    // the check for a missing or incomplete reference is made here.
    SPicture* pRef0 = pCtx->sRefPic.pRefLists[0][0];
    pCtx->bMbRefConcealed = pCtx->bMbRefConcealed || pLayer->bRefListIncomplete || !pRef0 ||
                            (!pRef0->bComplete && !pCtx->bThreadActive);
  }
  for (int32_t q = 0; q < 4; q++) {
    // The quadrant's reference goes into the cache before its vectors are predicted, so that its
    // own sub-partitions can serve as neighbours for each other.
    Update8x8RefIdx(pPic, iMbXy, pRef, 0, 4 * q, iRefIdx[q]);
    const TagPartMbInfo& kInfo = g_ksInterPSubMbTypeInfo[uiSub[q]];
    for (int32_t j = 0; j < kInfo.iPartCount; j++) {
      int32_t iBlk, iW, iH;
      SubPartition(4 * q, kInfo.iPartCount, kInfo.iPartWidth, j, &iBlk, &iW, &iH);
      PredMv(pMv, pRef, 0, iBlk, iW, iRefIdx[q], iMvp);
      if ((iRet = ReadMvd(pBs, iMvp, iMv))) return iRet;
      CheckVerticalMv(pCtx, iMv[1]);
      UpdateSubMbMotion(pPic, iMbXy, pMv, 0, iBlk, iW, iH, iMv);
    }
  }
  return 0;
}

int32_t ParseInterBInfo(TagQuelDecoderContext* pCtx, TagMbCache* pCache, TagBitStringAux* pBs) {
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  SPicture* pPic = CurPic(pCtx);
  const int32_t iMbXy = pLayer->iMbXyIndex;
  const uint32_t uiMbType = pLayer->pMbType[iMbXy];
  const TagSliceHeaders* kpSh = &pLayer->sLayerInfo.sSliceHeader;
  int16_t (*pMv)[kMvCacheSize][2] = pCache->iMvCache;
  int8_t (*pRef)[kMvCacheSize] = pCache->iRefIdxCache;
  static const int16_t kiZeroMv[2] = {0, 0};
  int16_t iMvp[2], iMv[2];
  int32_t iRet;
  // Direct and bi-predicted blocks write both lists, so the motion arrays of both must exist.
  if (!pPic || !pPic->pMv[0] || !pPic->pRefIndex[0] || !pPic->pMv[1] || !pPic->pRefIndex[1])
    return ERR_MB_CONSTRUCTION;

  // Derives direct motion for the macroblock in the mode chosen by the slice header and hands back
  // the sub-macroblock type. The local vectors and indices are not used afterwards.
  auto RunDirect = [&](uint32_t* pSubType) -> int32_t {
    int16_t iDMvp[LIST_A][2];
    int8_t iDRef[LIST_A];
    uint32_t uiSubType = 0;
    const int32_t iR = kpSh->bDirectSpatialMvPredFlag ? PredMvBDirectSpatial(pCtx, iDMvp, iDRef, uiSubType)
                                                       : PredBDirectTemporal(pCtx, iDMvp, iDRef, uiSubType);
    *pSubType = uiSubType;
    return iR;
  };

  // A wholly direct macroblock has no motion syntax, so nothing is read from pBs on this path.
  if ((uiMbType & MbDirect) && !(uiMbType & MbInter8x8)) {
    uint32_t uiSubType = 0;
    if ((iRet = RunDirect(&uiSubType))) return iRet;
    for (int32_t q = 0; q < 4; q++) pLayer->pSubMbType[iMbXy][q] = uiSubType | MbDirect;
    return 0;
  }
  if (uiMbType & (MbInter16x16 | MbInter16x8 | MbInter8x16)) {
    const int32_t iParts = (uiMbType & MbInter16x16) ? 1 : 2;
    const uint32_t kuiL0[2] = {MbPart0L0, MbPart1L0}, kuiL1[2] = {MbPart0L1, MbPart1L1};
    // Index -1 marks a list that a partition does not use; only used entries are overwritten by
    // the reads below.
    int8_t iRefIdx[LIST_A][2] = {{-1, -1}, {-1, -1}};
    // The stream order is list first, then partition, and it is repeated for flags, then
    // references, then vectors.
    for (int32_t l = 0; l < LIST_A; l++)
      for (int32_t p = 0; p < iParts; p++)
        if (uiMbType & (l ? kuiL1[p] : kuiL0[p]))
          if ((iRet = ReadMotionPredFlag(pCtx, pBs))) return iRet;
    for (int32_t l = 0; l < LIST_A; l++)
      for (int32_t p = 0; p < iParts; p++)
        if (uiMbType & (l ? kuiL1[p] : kuiL0[p]))
          if ((iRet = ReadRefIdx(pCtx, pBs, l, &iRefIdx[l][p]))) return iRet;
    for (int32_t l = 0; l < LIST_A; l++) {
      for (int32_t p = 0; p < iParts; p++) {
        const bool bUsed = (uiMbType & (l ? kuiL1[p] : kuiL0[p])) != 0;
        if (bUsed) {
          if (iParts == 1)
            PredMv(pMv, pRef, l, 0, 4, iRefIdx[l][p], iMvp);
          else if (uiMbType & MbInter16x8)
            PredInter16x8Mv(pMv, pRef, l, 8 * p, iRefIdx[l][p], iMvp);
          else
            PredInter8x16Mv(pMv, pRef, l, 4 * p, iRefIdx[l][p], iMvp);
          if ((iRet = ReadMvd(pBs, iMvp, iMv))) return iRet;
          CheckVerticalMv(pCtx, iMv[1]);
        } else {
          iMv[0] = iMv[1] = 0;
        }
        // The unused list is stored too, with index -1 and a zero vector. Otherwise the second
        // partition would see its neighbour in this list as unavailable instead of present but
        // unused.
        if (iParts == 1)
          UpdateP16x16MotionInfo(pPic, iMbXy, pMv, pRef, l, iRefIdx[l][p], bUsed ? iMv : kiZeroMv);
        else if (uiMbType & MbInter16x8)
          UpdateP16x8MotionInfo(pPic, iMbXy, pMv, pRef, l, 8 * p, iRefIdx[l][p], bUsed ? iMv : kiZeroMv);
        else
          UpdateP8x16MotionInfo(pPic, iMbXy, pMv, pRef, l, 4 * p, iRefIdx[l][p], bUsed ? iMv : kiZeroMv);
      }
    }
    return 0;
  }
  // B_8x8.
  if (!pCtx->sRefPic.pRefLists[LIST_1][0]) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR,
            "Colocated Ref Picture for B-Slice is lost, B-Slice decoding cannot be continued!");
    return ERR_MB_COLOCATED_LOST;
  }
  uint32_t uiSub[4];
  bool bHasDirect = false;
  for (int32_t q = 0; q < 4; q++) {
    uint32_t uiCode = 0;
    if ((iRet = BsGetUe(pBs, &uiCode))) return iRet;
    if (uiCode > 12) return ERR_MB_SUB_MB_TYPE;
    uiSub[q] = uiCode;
    pLayer->pSubMbType[iMbXy][q] = g_ksInterBSubMbTypeInfo[uiCode].uiType;
    // Codes 1..3 are undivided 8x8 blocks and higher codes are split further. Code 0 is direct,
    // which has 4x4 motion unless the SPS sets 8x8 inference.
    if (uiCode >= 4 || (uiCode == 0 && !kpSh->pSps->bDirect8x8InferenceFlag))
      pLayer->pNoSubMbPartSizeLessThan8x8Flag[iMbXy] = false;
    if (uiCode == 0) bHasDirect = true;
  }
  if (bHasDirect) {
    uint32_t uiSubType = 0;
    // Direct motion is derived once, before the coded quadrants are parsed, since their vector
    // prediction can use direct quadrants as neighbours. Only quadrants with code 0 take the
    // result into the cache.
    if ((iRet = RunDirect(&uiSubType))) return iRet;
    for (int32_t q = 0; q < 4; q++) {
      if (uiSub[q] != 0) continue;
      pLayer->pSubMbType[iMbXy][q] = uiSubType | MbDirect;
      QuelCopyMbQuadrantToCache(pPic, iMbXy, q, pMv, pRef);
    }
    // 6.4.11.7: quadrants 1 and 3 come later in decoding order than the blocks that use their
    // top-left block as top-right neighbour.
    pRef[0][9] = pRef[1][9] = pRef[0][21] = pRef[1][21] = kiRefNotAvail;
  }
  int8_t iRefIdx[LIST_A][4] = {{-1, -1, -1, -1}, {-1, -1, -1, -1}};
  // Direct quadrants (code 0) have no flag, index or vector in the stream. For the others the
  // partition 0 bits are enough to tell which lists the whole quadrant uses.
  for (int32_t l = 0; l < LIST_A; l++)
    for (int32_t q = 0; q < 4; q++)
      if (uiSub[q] && (g_ksInterBSubMbTypeInfo[uiSub[q]].uiType & (l ? MbPart0L1 : MbPart0L0)))
        if ((iRet = ReadMotionPredFlag(pCtx, pBs))) return iRet;
  for (int32_t l = 0; l < LIST_A; l++)
    for (int32_t q = 0; q < 4; q++)
      if (uiSub[q] && (g_ksInterBSubMbTypeInfo[uiSub[q]].uiType & (l ? MbPart0L1 : MbPart0L0)))
        if ((iRet = ReadRefIdx(pCtx, pBs, l, &iRefIdx[l][q]))) return iRet;
  for (int32_t l = 0; l < LIST_A; l++) {
    for (int32_t q = 0; q < 4; q++) {
      if (uiSub[q] == 0) continue;
      const TagPartMbInfo& kInfo = g_ksInterBSubMbTypeInfo[uiSub[q]];
      const bool bUsed = (kInfo.uiType & (l ? MbPart0L1 : MbPart0L0)) != 0;
      Update8x8RefIdx(pPic, iMbXy, pRef, l, 4 * q, bUsed ? iRefIdx[l][q] : static_cast<int8_t>(-1));
      // The unused list gets a zero vector next to index -1, and no vector difference is read for
      // it.
      if (!bUsed) {
        UpdateSubMbMotion(pPic, iMbXy, pMv, l, 4 * q, 2, 2, kiZeroMv);
        continue;
      }
      for (int32_t j = 0; j < kInfo.iPartCount; j++) {
        int32_t iBlk, iW, iH;
        SubPartition(4 * q, kInfo.iPartCount, kInfo.iPartWidth, j, &iBlk, &iW, &iH);
        PredMv(pMv, pRef, l, iBlk, iW, iRefIdx[l][q], iMvp);
        if ((iRet = ReadMvd(pBs, iMvp, iMv))) return iRet;
        CheckVerticalMv(pCtx, iMv[1]);
        UpdateSubMbMotion(pPic, iMbXy, pMv, l, iBlk, iW, iH, iMv);
      }
    }
  }
  return 0;
}

int32_t QuelActualDecodeMbCavlcISlice(TagQuelDecoderContext* pCtx) {
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  const int32_t iMbXy = pLayer->iMbXyIndex;
  TagNeighborAvail sNeigh;
  GetNeighborAvailMbType(&sNeigh, pLayer);
  pLayer->pInterPredictionDoneFlag[iMbXy] = 0;
  pLayer->pNoSubMbPartSizeLessThan8x8Flag[iMbXy] = true;
  pLayer->pTransformSize8x8Flag[iMbXy] = false;
  uint32_t uiType = 0;
  int32_t iRet = BsGetUe(pLayer->pBitStringAux, &uiType);
  if (iRet) return iRet;
  if (uiType > 25) return ERR_MB_TYPE;
  return ParseIntraMb(pCtx, &sNeigh, uiType, "I_PCM mode exists in I slice!");
}

// Types 0..4 are inter; 5..30 are intra shifted by 5, so 8 means intra type 3. On the inter path
// the caller must already have set the sub-partition flag to true and the transform flag to false,
// because the code below only writes the exceptions.
int32_t QuelActualDecodeMbCavlcPSlice(TagQuelDecoderContext* pCtx) {
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  const int32_t iMbXy = pLayer->iMbXyIndex;
  TagNeighborAvail sNeigh;
  GetNeighborAvailMbType(&sNeigh, pLayer);
  pLayer->pInterPredictionDoneFlag[iMbXy] = 0;
  uint32_t uiType = 0;
  int32_t iRet = BsGetUe(pLayer->pBitStringAux, &uiType);
  if (iRet) return iRet;
  if (uiType > 30) return ERR_MB_TYPE;
  if (uiType >= 5) return ParseIntraMb(pCtx, &sNeigh, uiType - 5, "I_PCM mode exists in P slice!");
  const uint32_t uiMbType = g_ksInterPMbTypeInfo[uiType].uiType;
  StoreMbType(pCtx, iMbXy, uiMbType);
  TagMbCache sCache;
  FillMotionCache(pCtx, &sNeigh, &sCache, 1);
  if ((iRet = ParseInterInfo(pCtx, &sCache, pLayer->pBitStringAux))) return iRet;
  // P macroblocks use list 0 only. List 1 is reset so that a reader of both lists finds no stale
  // motion.
  ClearMotion(pCtx, iMbXy, 1);
  return ParseInterResidual(pCtx, &sNeigh, &sCache, uiMbType);
}

// Types 0..22 are inter and 23..48 are intra shifted by 23. As in P slices, the caller must have
// preset the sub-partition and transform flags.
int32_t QuelActualDecodeMbCavlcBSlice(TagQuelDecoderContext* pCtx) {
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  const int32_t iMbXy = pLayer->iMbXyIndex;
  TagNeighborAvail sNeigh;
  GetNeighborAvailMbType(&sNeigh, pLayer);
  pLayer->pInterPredictionDoneFlag[iMbXy] = 0;
  uint32_t uiType = 0;
  int32_t iRet = BsGetUe(pLayer->pBitStringAux, &uiType);
  if (iRet) return iRet;
  if (uiType > 48) return ERR_MB_TYPE;
  if (uiType >= 23) return ParseIntraMb(pCtx, &sNeigh, uiType - 23, "I_PCM mode exists in B slice!");
  const uint32_t uiMbType = g_ksInterBMbTypeInfo[uiType].uiType;
  StoreMbType(pCtx, iMbXy, uiMbType);
  // Direct prediction needs the first list 1 picture as its co-located picture, so the macroblock
  // fails before its motion is parsed.
  if ((uiMbType & MbDirect) && !pCtx->sRefPic.pRefLists[LIST_1][0]) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR,
            "Colocated Ref Picture for B-Slice is lost, B-Slice decoding cannot be continued!");
    return ERR_MB_COLOCATED_LOST;
  }
  TagMbCache sCache;
  FillMotionCache(pCtx, &sNeigh, &sCache, 2);
  if ((iRet = ParseInterBInfo(pCtx, &sCache, pLayer->pBitStringAux))) return iRet;
  // The syntax conditions use the coded type (direct prediction adds partition bits to pMbType).
  return ParseInterResidual(pCtx, &sNeigh, &sCache, uiMbType);
}

namespace {

// The part of the CAVLC wrapper shared by the three slice types.
int32_t DecodeMbCavlc(TagQuelDecoderContext* pCtx, uint32_t* pEosFlag, int32_t eSliceType) {
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  TagSliceWork* pSlice = &pLayer->sLayerInfo;
  TagBitStringAux* pBs = pLayer->pBitStringAux;
  const int32_t iMbXy = pLayer->iMbXyIndex;
  const char* kpWho = eSliceType == B_SLICE ? "QuelDecodeMbCavlcBSlice" : "QuelDecodeMbCavlcISlice";
  int32_t iRet;
  *pEosFlag = 0;
  if (eSliceType == P_SLICE || eSliceType == B_SLICE) {
    pLayer->pNoSubMbPartSizeLessThan8x8Flag[iMbXy] = true;
    pLayer->pTransformSize8x8Flag[iMbXy] = false;
    // -1 means that no run has been read yet. A run of 2 is used up by two calls; the third call
    // finds 0, resets the counter to -1 and parses a coded macroblock, so the call after that
    // reads a new run.
    if (pSlice->iMbSkipRun == -1) {
      uint32_t uiRun = 0;
      if ((iRet = BsGetUe(pBs, &uiRun))) return iRet;
      if (uiRun == 0xFFFFFFFFu) return ERR_MB_SKIP_RUN;
      // Macroblocks left in the picture, the current one included: with 20 x 15 macroblocks at
      // index 290, a B slice run may be at most 10.
      const int64_t iRemain = static_cast<int64_t>(pLayer->iMbWidth) * pLayer->iMbHeight - iMbXy;
      if (eSliceType == B_SLICE && static_cast<int64_t>(uiRun) > iRemain) return ERR_MB_SKIP_RUN;
      // Limits the run to the signed range, so a huge value cannot turn negative and be confused
      // with the -1 marker.
      pSlice->iMbSkipRun = uiRun > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(uiRun);
    }
    if (pSlice->iMbSkipRun > 0) {
      --pSlice->iMbSkipRun;
      SPicture* pPic = CurPic(pCtx);
      // A skipped macroblock has no residual: counts and pattern are zero and it takes the last QP
      // unchanged.
      memset(pLayer->pNzc[iMbXy], 0, 24);
      pLayer->pInterPredictionDoneFlag[iMbXy] = 0;
      pLayer->pLumaQp[iMbXy] = static_cast<int8_t>(pSlice->iLastMbQp);
      SetChromaQp(pLayer, iMbXy, pSlice->iLastMbQp);
      pLayer->pCbp[iMbXy] = 0;
      if (!pPic || !pPic->pMv[0] || !pPic->pRefIndex[0]) return ERR_MB_CONSTRUCTION;
      if (eSliceType == P_SLICE) {
        StoreMbType(pCtx, iMbXy, MbSkip);
        SPicture* pRef0 = pCtx->sRefPic.pRefLists[0][0];
        // Skip always uses index 0 of list 0 without reading an index, so the reference check of
        // ReadRefIdx is repeated here.
        pCtx->bMbRefConcealed = pCtx->bMbRefConcealed || pLayer->bRefListIncomplete || !pRef0 ||
                                (!pRef0->bComplete && !pCtx->bThreadActive);
        int16_t iMvp[2] = {0, 0};
        PredPSkipMvFromNeighbor(pCtx, iMvp);
        // One predicted vector covers the whole macroblock, so it is written to each of the 16
        // blocks.
        for (int32_t i = 0; i < 16; i++) {
          pPic->pMv[0][iMbXy][i][0] = iMvp[0];
          pPic->pMv[0][iMbXy][i][1] = iMvp[1];
        }
        memset(pPic->pRefIndex[0][iMbXy], 0, 16);
        ClearMotion(pCtx, iMbXy, 1);
      } else {
        StoreMbType(pCtx, iMbXy, MbBSkip);
        SPicture* pRef0 = pCtx->sRefPic.pRefLists[0][0];
        SPicture* pRef1 = pCtx->sRefPic.pRefLists[1][0];
        pCtx->bMbRefConcealed = pCtx->bMbRefConcealed || pLayer->bRefListIncomplete || !pRef0 || !pRef1 ||
                                ((!pRef0->bComplete || !pRef1->bComplete) && !pCtx->bThreadActive);
        if (!pRef1) {
          QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR,
                  "Colocated Ref Picture for B-Slice is lost, B-Slice decoding cannot be continued!");
          return ERR_MB_COLOCATED_LOST;
        }
        // Both lists are reset before direct prediction derives the motion of the skipped
        // macroblock.
        ClearMotion(pCtx, iMbXy, 0);
        int16_t iDMvp[LIST_A][2];
        int8_t iDRef[LIST_A];
        uint32_t uiSubType = 0;
        iRet = pSlice->sSliceHeader.bDirectSpatialMvPredFlag ? PredMvBDirectSpatial(pCtx, iDMvp, iDRef, uiSubType)
                                                             : PredBDirectTemporal(pCtx, iDMvp, iDRef, uiSubType);
        if (iRet) return iRet;
        for (int32_t q = 0; q < 4; q++) pLayer->pSubMbType[iMbXy][q] = uiSubType | MbDirect;
      }
      // Skipped macroblocks need this check too, since a slice may end with a run of them.
      return CheckEndOfSlice(pCtx, pEosFlag, kpWho);
    }
    pSlice->iMbSkipRun = -1;
  }
  bool bBaseMode = pSlice->bDefaultBaseModeFlag;
  // When the slice signals the mode per macroblock, the bit replaces the slice default; otherwise
  // no bit is read.
  if (pSlice->bAdaptiveBaseModeFlag) {
    uint32_t uiFlag = 0;
    if ((iRet = BsGetOneBit(pBs, &uiFlag))) return iRet;
    bBaseMode = uiFlag != 0;
  }
  if (bBaseMode) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING, "iBaseModeFlag (%d) != 0, inter-layer prediction not supported.", 1);
    return ERR_MB_BASE_MODE;
  }
  if (eSliceType == P_SLICE)
    iRet = QuelActualDecodeMbCavlcPSlice(pCtx);
  else if (eSliceType == B_SLICE)
    iRet = QuelActualDecodeMbCavlcBSlice(pCtx);
  else
    iRet = QuelActualDecodeMbCavlcISlice(pCtx);
  // An error returns before the end-of-slice test, so *pEosFlag stays 0 for a failed macroblock.
  if (iRet) return iRet;
  return CheckEndOfSlice(pCtx, pEosFlag, kpWho);
}

}  // namespace

// The three entry points differ only in the slice type they pass on. The unused NAL unit parameter
// keeps their signature the same as that of the CABAC functions.
int32_t QuelDecodeMbCavlcISlice(TagQuelDecoderContext* pCtx, TagNalUnit* /*pNalCur*/, uint32_t* pEosFlag) {
  return DecodeMbCavlc(pCtx, pEosFlag, I_SLICE);
}
int32_t QuelDecodeMbCavlcPSlice(TagQuelDecoderContext* pCtx, TagNalUnit* /*pNalCur*/, uint32_t* pEosFlag) {
  return DecodeMbCavlc(pCtx, pEosFlag, P_SLICE);
}
int32_t QuelDecodeMbCavlcBSlice(TagQuelDecoderContext* pCtx, TagNalUnit* /*pNalCur*/, uint32_t* pEosFlag) {
  return DecodeMbCavlc(pCtx, pEosFlag, B_SLICE);
}

}  // namespace QuelDec
