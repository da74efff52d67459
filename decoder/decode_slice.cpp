// Zorvan. Licensed under the BSD 2-Clause licence.
// decode_slice.cpp: the slice macroblock loop, neighbour availability, count/mode/sample caches and block maps
#include "decoder/decode_slice.h"
#include "decoder/frame_thread.h"
#include "decoder/decoder_thread.h"

#include <string.h>

#include "decoder/cavlc_residual.h"
#include "decoder/dec_bit_reader.h"
#include "decoder/deblocking.h"
#include "decoder/decoder_context.h"
#include "decoder/fmo.h"
#include "decoder/parse_mb_syn_cabac.h"
#include "decoder/parse_mb_syn_cavlc.h"
#include "decoder/rec_mb.h"

namespace QuelDec {

const TagPartMbInfo g_ksInterPMbTypeInfo[5] = {
    {MbInter16x16, 1, 4}, {MbInter16x8, 2, 4}, {MbInter8x16, 2, 2}, {MbInter8x8, 4, 4}, {MbInter8x8Ref0, 4, 4}};
const TagPartMbInfo g_ksInterPSubMbTypeInfo[4] = {{SubMb8x8, 1, 2}, {SubMb8x4, 2, 2}, {SubMb4x8, 2, 1}, {SubMb4x4, 4, 1}};
const TagPartMbInfo g_ksInterBMbTypeInfo[23] = {
    {MbDirect, 1, 4},          {0x1008, 1, 4}, {0x4008, 1, 4}, {0x5008, 1, 4}, {0x3010, 2, 4}, {0x3020, 2, 2},
    {0xC010, 2, 4},            {0xC020, 2, 2}, {0x9010, 2, 4}, {0x9020, 2, 2}, {0x6010, 2, 4}, {0x6020, 2, 2},
    {0xB010, 2, 4},            {0xB020, 2, 2}, {0xE010, 2, 4}, {0xE020, 2, 2}, {0x7010, 2, 4}, {0x7020, 2, 2},
    {0xD010, 2, 4},            {0xD020, 2, 2}, {0xF010, 2, 4}, {0xF020, 2, 2}, {0xF040, 4, 4}};
const TagPartMbInfo g_ksInterBSubMbTypeInfo[13] = {
    {MbDirect, 1, 2}, {0x1001, 1, 2}, {0x4001, 1, 2}, {0x5001, 1, 2}, {0x1002, 2, 2}, {0x1004, 2, 1}, {0x4002, 2, 2},
    {0x4004, 2, 1},   {0x5002, 2, 2}, {0x5004, 2, 1}, {0x1008, 4, 1}, {0x4008, 4, 1}, {0x5008, 4, 1}};

void GetNeighborAvailMbType(TagNeighborAvail* pNeighAvail, TagDqLayer* pCurDqLayer) {
  const int32_t iMbX = pCurDqLayer->iMbX, iMbY = pCurDqLayer->iMbY;
  const int32_t iMbXy = pCurDqLayer->iMbXyIndex, iW = pCurDqLayer->iMbWidth;
  const int32_t iCurIdc = pCurDqLayer->pSliceIdc[iMbXy];
  memset(pNeighAvail, 0, sizeof(*pNeighAvail));
  if (iMbX > 0 && pCurDqLayer->pSliceIdc[iMbXy - 1] == iCurIdc) {
    pNeighAvail->iLeftAvail = 1;
    pNeighAvail->iLeftType = pCurDqLayer->pMbType[iMbXy - 1];
    pNeighAvail->iLeftCbp = pCurDqLayer->pCbp[iMbXy - 1];
  }
  if (iMbY > 0) {
    const int32_t iTop = iMbXy - iW;
    if (pCurDqLayer->pSliceIdc[iTop] == iCurIdc) {
      pNeighAvail->iTopAvail = 1;
      pNeighAvail->iTopType = pCurDqLayer->pMbType[iTop];
      pNeighAvail->iTopCbp = pCurDqLayer->pCbp[iTop];
    }
    if (iMbX > 0 && pCurDqLayer->pSliceIdc[iTop - 1] == iCurIdc) {
      pNeighAvail->iLeftTopAvail = 1;
      pNeighAvail->iLeftTopType = pCurDqLayer->pMbType[iTop - 1];
    }
    if (iMbX < iW - 1 && pCurDqLayer->pSliceIdc[iTop + 1] == iCurIdc) {
      pNeighAvail->iRightTopAvail = 1;
      pNeighAvail->iRightTopType = pCurDqLayer->pMbType[iTop + 1];
    }
  }
}

void QuelFillCacheNonZeroCount(TagNeighborAvail* pNeighAvail, uint8_t* pNonZeroCount, TagDqLayer* pCurDqLayer) {
  const int32_t iMbXy = pCurDqLayer->iMbXyIndex;
  memset(pNonZeroCount, 0, 48);
  if (pNeighAvail->iTopAvail) {
    const int8_t* kpTop = pCurDqLayer->pNzc[iMbXy - pCurDqLayer->iMbWidth];
    for (int32_t i = 0; i < 4; i++) pNonZeroCount[1 + i] = static_cast<uint8_t>(kpTop[12 + i]);
    pNonZeroCount[6] = static_cast<uint8_t>(kpTop[20]);
    pNonZeroCount[7] = static_cast<uint8_t>(kpTop[21]);
    pNonZeroCount[30] = static_cast<uint8_t>(kpTop[22]);
    pNonZeroCount[31] = static_cast<uint8_t>(kpTop[23]);
  } else {
    memset(pNonZeroCount, kiNzcUnavailable, 8);
    pNonZeroCount[29] = pNonZeroCount[30] = pNonZeroCount[31] = kiNzcUnavailable;
  }
  if (pNeighAvail->iLeftAvail) {
    const int8_t* kpLeft = pCurDqLayer->pNzc[iMbXy - 1];
    pNonZeroCount[8] = static_cast<uint8_t>(kpLeft[3]);
    pNonZeroCount[16] = static_cast<uint8_t>(kpLeft[7]);
    pNonZeroCount[24] = static_cast<uint8_t>(kpLeft[11]);
    pNonZeroCount[32] = static_cast<uint8_t>(kpLeft[15]);
    pNonZeroCount[13] = static_cast<uint8_t>(kpLeft[17]);
    pNonZeroCount[21] = static_cast<uint8_t>(kpLeft[21]);
    pNonZeroCount[37] = static_cast<uint8_t>(kpLeft[19]);
    pNonZeroCount[45] = static_cast<uint8_t>(kpLeft[23]);
  } else {
    pNonZeroCount[8] = pNonZeroCount[16] = pNonZeroCount[24] = pNonZeroCount[32] = kiNzcUnavailable;
    pNonZeroCount[13] = pNonZeroCount[21] = pNonZeroCount[37] = pNonZeroCount[45] = kiNzcUnavailable;
  }
}

namespace {

// Intra-mode cache: top row 1..4 and left column 8, 16, 24, 32 (8.3.1.1 neighbour modes).
void FillCacheIntraNxN(TagNeighborAvail* pNeighAvail, int8_t* pIntraPredMode, TagDqLayer* pCurDqLayer,
                       bool bConstrained) {
  const int32_t iMbXy = pCurDqLayer->iMbXyIndex;
  memset(pIntraPredMode, -1, 48);
  if (pNeighAvail->iTopAvail) {
    const uint32_t uiType = pNeighAvail->iTopType;
    if (IsIntraNxNMbType(uiType)) {
      const int8_t* kpTop = pCurDqLayer->pIntraPredMode[iMbXy - pCurDqLayer->iMbWidth];
      for (int32_t i = 0; i < 4; i++) pIntraPredMode[1 + i] = kpTop[i];
    } else {
      const int8_t iMode = (bConstrained && !IsIntraMbType(uiType)) ? -1 : 2;
      for (int32_t i = 0; i < 4; i++) pIntraPredMode[1 + i] = iMode;
    }
  }
  if (pNeighAvail->iLeftAvail) {
    const uint32_t uiType = pNeighAvail->iLeftType;
    if (IsIntraNxNMbType(uiType)) {
      const int8_t* kpLeft = pCurDqLayer->pIntraPredMode[iMbXy - 1];
      pIntraPredMode[8] = kpLeft[4];
      pIntraPredMode[16] = kpLeft[5];
      pIntraPredMode[24] = kpLeft[6];
      pIntraPredMode[32] = kpLeft[3];
    } else {
      const int8_t iMode = (bConstrained && !IsIntraMbType(uiType)) ? -1 : 2;
      pIntraPredMode[8] = pIntraPredMode[16] = pIntraPredMode[24] = pIntraPredMode[32] = iMode;
    }
  }
}

void MapNxNNeighToSample(TagNeighborAvail* pNeighAvail, int32_t* pSampleAvail, bool bConstrained) {
  memset(pSampleAvail, 0, 30 * sizeof(int32_t));
  const bool bLeft = pNeighAvail->iLeftAvail && (!bConstrained || IsIntraMbType(pNeighAvail->iLeftType));
  const bool bTop = pNeighAvail->iTopAvail && (!bConstrained || IsIntraMbType(pNeighAvail->iTopType));
  const bool bTopLeft = pNeighAvail->iLeftTopAvail && (!bConstrained || IsIntraMbType(pNeighAvail->iLeftTopType));
  const bool bTopRight =
      pNeighAvail->iRightTopAvail && (!bConstrained || IsIntraMbType(pNeighAvail->iRightTopType));
  pSampleAvail[0] = bTopLeft;
  pSampleAvail[1] = pSampleAvail[2] = pSampleAvail[3] = pSampleAvail[4] = bTop;
  pSampleAvail[5] = bTopRight;
  pSampleAvail[6] = pSampleAvail[12] = pSampleAvail[18] = pSampleAvail[24] = bLeft;
}

void Map16x16NeighToSample(TagNeighborAvail* pNeighAvail, int32_t* pSampleAvail, bool bConstrained) {
  const bool bLeft = pNeighAvail->iLeftAvail && (!bConstrained || IsIntraMbType(pNeighAvail->iLeftType));
  const bool bTop = pNeighAvail->iTopAvail && (!bConstrained || IsIntraMbType(pNeighAvail->iTopType));
  const bool bTopLeft = pNeighAvail->iLeftTopAvail && (!bConstrained || IsIntraMbType(pNeighAvail->iLeftTopType));
  *pSampleAvail = (bLeft ? 4 : 0) | (bTopLeft ? 2 : 0) | (bTop ? 1 : 0);
}

}  // namespace

void QuelFillCacheConstrain0IntraNxN(TagNeighborAvail* pNeighAvail, uint8_t* pNonZeroCount, int8_t* pIntraPredMode,
                                     TagDqLayer* pCurDqLayer) {
  QuelFillCacheNonZeroCount(pNeighAvail, pNonZeroCount, pCurDqLayer);
  FillCacheIntraNxN(pNeighAvail, pIntraPredMode, pCurDqLayer, false);
}

void QuelFillCacheConstrain1IntraNxN(TagNeighborAvail* pNeighAvail, uint8_t* pNonZeroCount, int8_t* pIntraPredMode,
                                     TagDqLayer* pCurDqLayer) {
  QuelFillCacheNonZeroCount(pNeighAvail, pNonZeroCount, pCurDqLayer);
  FillCacheIntraNxN(pNeighAvail, pIntraPredMode, pCurDqLayer, true);
}

void QuelMapNxNNeighToSampleNormal(TagNeighborAvail* pNeighAvail, int32_t* pSampleAvail) {
  MapNxNNeighToSample(pNeighAvail, pSampleAvail, false);
}
void QuelMapNxNNeighToSampleConstrain1(TagNeighborAvail* pNeighAvail, int32_t* pSampleAvail) {
  MapNxNNeighToSample(pNeighAvail, pSampleAvail, true);
}
void QuelMap16x16NeighToSampleNormal(TagNeighborAvail* pNeighAvail, int32_t* pSampleAvail) {
  Map16x16NeighToSample(pNeighAvail, pSampleAvail, false);
}
void QuelMap16x16NeighToSampleConstrain1(TagNeighborAvail* pNeighAvail, int32_t* pSampleAvail) {
  Map16x16NeighToSample(pNeighAvail, pSampleAvail, true);
}

int32_t QuelNextMbAddrInSlice(TagQuelDecoderContext* pCtx, int32_t iMbXy) {
  TagDqLayer* pCurDqLayer = pCtx->pCurrentLayer;
  const TagPps* kpPps = pCurDqLayer->sLayerInfo.sSliceHeader.pPps;
  const int32_t iTotal = pCurDqLayer->iMbWidth * pCurDqLayer->iMbHeight;
  if (kpPps && kpPps->uiNumSliceGroups >= 2) {
    const int32_t iPpsId = kpPps->iPpsId;
    if (iPpsId < 0 || iPpsId >= FMO_LIST_SIZE) return -1;
    return FmoNextMb(&pCtx->sFmoList[iPpsId], iMbXy);
  }
  const int32_t iNext = iMbXy + 1;
  return iNext < iTotal ? iNext : -1;
}

void QuelCalcDeqCoeffScalingList(TagQuelDecoderContext* pCtx) {
  TagDqLayer* pCurDqLayer = pCtx->pCurrentLayer;
  const TagSps* kpSps = pCurDqLayer->sLayerInfo.sSliceHeader.pSps;
  const TagPps* kpPps = pCurDqLayer->sLayerInfo.sSliceHeader.pPps;
  if (!kpSps || !kpPps || (!kpSps->bSeqScalingMatrixPresentFlag && !kpPps->bPicScalingMatrixPresentFlag)) {
    QuelSetDequantLists(&pCtx->sDequantTables, nullptr, nullptr);
    return;
  }
  if (kpPps->bPicScalingMatrixPresentFlag)
    QuelSetDequantLists(&pCtx->sDequantTables, kpPps->iScalingList4x4, kpPps->iScalingList8x8);
  else
    QuelSetDequantLists(&pCtx->sDequantTables, kpSps->iScalingList4x4, kpSps->iScalingList8x8);
}

namespace {

// Frame threading: waits for the row of reference (iList, iIdx) that a 4x4 block whose top is at
// iPosYQuarter (quarter samples, motion included) reaches, unless a row at least that low was awaited.
inline void WaitBlockRow(TagQuelDecoderContext* pCtx, int32_t iList, int32_t iIdx, int32_t iPosYQuarter) {
  // The block's last row and the three rows the six-tap filter takes below it.
  int32_t iRow = ((iPosYQuarter >> 2) + 4 + 2) >> 4;
  if (iRow < 0) iRow = 0;
  if (iRow <= pCtx->pAwaitedRows->iRow[iList][iIdx]) return;
  QuelFrameWaitRef(pCtx, iList, iIdx, pCtx->sRefPic.pRefLists[iList][iIdx], iPosYQuarter, 4);
}

// Frame threading: waits for the rows of each reference that the macroblock's 4x4 blocks reach
// (the lowest block per reference; most macroblocks use one reference per list).
void WaitMbReferenceRows(TagQuelDecoderContext* pCtx, TagDqLayer* pLayer, int32_t iMbXy) {
  const uint32_t kType = pLayer->pMbType[iMbXy];
  if (kType & (MbIntra4x4 | MbIntra16x16 | MbIntra8x8 | MbIntraPcm)) return;
  const int32_t kTopQ = 64 * pLayer->iMbY;
  for (int32_t l = 0; l < LIST_A; l++) {
    if (!pLayer->pRefIndex[l] || !pLayer->pMv[l]) continue;
    const int8_t* kpRef = pLayer->pRefIndex[l][iMbXy];
    const int16_t(*kpMv)[2] = pLayer->pMv[l][iMbXy];
    uint64_t uiLo, uiHi;
    memcpy(&uiLo, kpRef, 8);
    memcpy(&uiHi, kpRef + 8, 8);
    const uint64_t kSplat = 0x0101010101010101ull * static_cast<uint8_t>(kpRef[0]);
    if (uiLo == kSplat && uiHi == kSplat) {
      const int32_t kIdx = kpRef[0];
      if (kIdx < 0 || kIdx >= kMaxRefListEntries) continue;
      int32_t iLowest = kpMv[0][1];
      for (int32_t b = 1; b < 16; b++) {
        const int32_t kY = 16 * (b >> 2) + kpMv[b][1];
        iLowest = kY > iLowest ? kY : iLowest;
      }
      WaitBlockRow(pCtx, l, kIdx, kTopQ + iLowest);
      continue;
    }
    int32_t iIdx[16], iLowest[16], iCount = 0;
    for (int32_t b = 0; b < 16; b++) {
      const int32_t kIdx = kpRef[b];
      if (kIdx < 0 || kIdx >= kMaxRefListEntries) continue;
      const int32_t kY = 16 * (b >> 2) + kpMv[b][1];
      int32_t k = 0;
      while (k < iCount && iIdx[k] != kIdx) k++;
      if (k == iCount) {
        iIdx[iCount] = kIdx;
        iLowest[iCount++] = kY;
      } else if (kY > iLowest[k]) {
        iLowest[k] = kY;
      }
    }
    for (int32_t k = 0; k < iCount; k++) WaitBlockRow(pCtx, l, iIdx[k], kTopQ + iLowest[k]);
  }
}

// The slice loop of QuelDecodeSlice; with bConstruct the macroblocks are also reconstructed and
// recorded for the picture's deblocking shortly after they are parsed (a row at a time).
int32_t DecodeSliceLoop(TagQuelDecoderContext* pCtx, TagNalUnit* pNalCur, bool bConstruct) {
  TagDqLayer* pCurDqLayer = pCtx->pCurrentLayer;
  TagSliceWork* pSlice = &pCurDqLayer->sLayerInfo;
  TagSliceHeaders* pSh = &pSlice->sSliceHeader;
  const TagPps* kpPps = pSh->pPps;
  if (!kpPps || !pSh->pSps) return ERR_MB_CONSTRUCTION;
  if (pNalCur) pCurDqLayer->pBitStringAux = &pNalCur->sSliceBitsRead;
  if (!pCurDqLayer->pBitStringAux) return ERR_MB_CONSTRUCTION;
  const bool bCabac = kpPps->bEntropyCodingModeFlag;
  pSlice->bEntropyCodingModeFlag = bCabac;
  if (bCabac && (pSlice->bAdaptiveBaseModeFlag || pSlice->bAdaptiveMotionPredFlag || pSlice->bAdaptiveResidualPredFlag)) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR, "QuelDecodeSlice()::::ILP flag exist, not supported with CABAC enabled!");
    pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
    return 4;
  }
  const int32_t eSliceType = pSh->eSliceType;
  if (eSliceType == P_SLICE)
    pCtx->pDecodeMbFunc = bCabac ? QuelDecodeMbCabacPSlice : QuelDecodeMbCavlcPSlice;
  else if (eSliceType == B_SLICE)
    pCtx->pDecodeMbFunc = bCabac ? QuelDecodeMbCabacBSlice : QuelDecodeMbCavlcBSlice;
  else
    pCtx->pDecodeMbFunc = bCabac ? QuelDecodeMbCabacISlice : QuelDecodeMbCavlcISlice;
  pCtx->eSliceType = eSliceType;
  pSlice->eSliceType = eSliceType;
  if (!pCtx->pVlcTable) pCtx->pVlcTable = QuelGetCavlcTables();
  pSlice->iLastMbQp = pSh->iSliceQp;
  pSlice->iTotalMbInCurSlice = 0;
  if (bCabac) {
    int32_t iRet = QuelCabacSliceStart(pCtx, pCurDqLayer->pBitStringAux);
    if (iRet) return iRet;
    pSlice->iLastDeltaQp = 0;
  }
  QuelCalcDeqCoeffScalingList(pCtx);

  const int32_t iTotal = pCurDqLayer->iMbWidth * pCurDqLayer->iMbHeight;
  if (iTotal <= 0) return ERR_MB_CONSTRUCTION;
  int32_t iNextMbXy = pSh->iFirstMbInSlice;
  pSlice->iMbSkipRun = -1;
  pSlice->iSliceIdc = (pSh->iFirstMbInSlice << 7) + pCurDqLayer->uiLayerDqId;
  const bool bParseOnly = pCtx->pParam && pCtx->pParam->bParseOnly;
  // With bConstruct the parsed macroblocks are reconstructed a row (or kChunk) at a time: parsing and
  // reconstruction each stay in their own code and data for a while, and a finished row can still be
  // filtered and posted at once.
  enum { kChunk = 64 };
  int32_t iChunk[kChunk];
  int32_t iChunkCount = 0;
  auto FlushChunk = [&]() -> int32_t {
    for (int32_t c = 0; c < iChunkCount; c++) {
      const int32_t kMbXy = iChunk[c];
      pCurDqLayer->iMbXyIndex = kMbXy;
      pCurDqLayer->iMbX = kMbXy % pCurDqLayer->iMbWidth;
      pCurDqLayer->iMbY = kMbXy / pCurDqLayer->iMbWidth;
      // Frame threading: the reference rows this macroblock's motion reaches must be decoded.
      if (pCtx->pAwaitedRows && eSliceType != I_SLICE) WaitMbReferenceRows(pCtx, pCurDqLayer, kMbXy);
      if (!bParseOnly && QuelTargetMbConstruction(pCtx)) {
        QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING,
                "QuelTargetSliceConstruction():::MB(%d, %d) construction error. pCurSlice_type:%d",
                pCurDqLayer->iMbX, pCurDqLayer->iMbY, eSliceType);
        return ERR_MB_CONSTRUCTION;
      }
      SPicture* pPic = pCurDqLayer->pDec ? pCurDqLayer->pDec : pCtx->pCurPicture;
      if (pPic && pPic->pNzc) memcpy(pPic->pNzc[kMbXy], pCurDqLayer->pNzc[kMbXy], 24);
      if (!bParseOnly && pCtx->pDeblockState) QuelDeblockingRecordMb(pCtx, kMbXy);
      if (pCtx->pRowProgress) QuelFrameRowProgress(pCtx, kMbXy);
      if (!pCurDqLayer->pMbCorrectlyDecodedFlag[kMbXy]) {
        pCurDqLayer->pMbCorrectlyDecodedFlag[kMbXy] = true;
        if (pPic && pPic->pMbCorrectlyDecodedFlag) pPic->pMbCorrectlyDecodedFlag[kMbXy] = 1;
        if (pPic) pPic->iMbEcedPropNum += pCurDqLayer->pMbRefConcealedFlag[kMbXy] ? 1 : 0;
        ++pCtx->iTotalNumMbRec;
      }
      if (pCtx->iTotalNumMbRec > iTotal) {
        QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING,
                "QuelTargetSliceConstruction():::pCtx->iTotalNumMbRec:%d, iTotalMbTargetLayer:%d",
                pCtx->iTotalNumMbRec, iTotal);
        return ERR_MB_RECON_OVERFLOW;
      }
    }
    iChunkCount = 0;
    return 0;
  };
  while (iNextMbXy >= 0 && iNextMbXy < iTotal) {
    if (pCurDqLayer->pSliceIdc[iNextMbXy] >= 0) {
      // An earlier slice of this picture decoded the macroblock: no macroblock (nor a row a
      // frame-threading worker has already posted) is written twice. A slice that starts there adds
      // nothing and is dropped; one that runs into it is damaged and ends here.
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING, "QuelDecodeSlice(): slice at MB %d overlaps an earlier slice at MB %d.",
              pSh->iFirstMbInSlice, iNextMbXy);
      if (iNextMbXy == pSh->iFirstMbInSlice) return ERR_MB_SLICE_REDUNDANT;
      if (bConstruct) static_cast<void>(FlushChunk());
      return ERR_MB_CONSTRUCTION;
    }
    pCurDqLayer->iMbXyIndex = iNextMbXy;
    pCurDqLayer->iMbX = iNextMbXy % pCurDqLayer->iMbWidth;
    pCurDqLayer->iMbY = iNextMbXy / pCurDqLayer->iMbWidth;
    pCurDqLayer->pSliceIdc[iNextMbXy] = pSlice->iSliceIdc;
    pCtx->bMbRefConcealed = false;
    uint32_t uiEosFlag = 0;
    // Frame threading: direct prediction reads the co-located macroblock's motion.
    if (pCtx->pAwaitedRows && eSliceType == B_SLICE)
      QuelFrameWaitColocated(pCtx, pCtx->sRefPic.pRefLists[LIST_1][0], pCurDqLayer->iMbY);
    int32_t iRet = pCtx->pDecodeMbFunc(pCtx, pNalCur, &uiEosFlag);
    pCurDqLayer->pMbRefConcealedFlag[iNextMbXy] = pCtx->bMbRefConcealed;
    if (iRet) {
      // The macroblocks parsed before the damage are kept; the parse error is what is reported.
      if (bConstruct) static_cast<void>(FlushChunk());
      return iRet;
    }
    ++pSlice->iTotalMbInCurSlice;
    const int32_t kThisMb = iNextMbXy;
    if (!uiEosFlag) iNextMbXy = QuelNextMbAddrInSlice(pCtx, iNextMbXy);
    if (bConstruct) {
      iChunk[iChunkCount++] = kThisMb;
      const bool kRowEnd = kThisMb % pCurDqLayer->iMbWidth == pCurDqLayer->iMbWidth - 1;
      if (uiEosFlag || kRowEnd || iChunkCount == kChunk || iNextMbXy < 0 || iNextMbXy >= iTotal) {
        const int32_t kRet = FlushChunk();
        if (kRet) return kRet;
      }
    }
    if (uiEosFlag) break;
  }
  return 0;
}

}  // namespace

int32_t QuelDecodeSlice(TagQuelDecoderContext* pCtx, bool /*bFirstSliceOfLayer*/, TagNalUnit* pNalCur) {
  return DecodeSliceLoop(pCtx, pNalCur, false);
}

// Worker-thread decoding: the per-macroblock parsers do not read the NAL unit, the layer's reader
// (set by the slice header step) is used. The picture is deblocked by the driver once complete, so
// that intra prediction of later macroblocks reads unfiltered samples (H.264 8.7).
int32_t QuelDecodeAndConstructSlice(TagQuelDecoderContext* pCtx) {
  if (pCtx->pCurrentLayer->pPps == nullptr && pCtx->pCurrentLayer->sLayerInfo.sSliceHeader.pPps == nullptr)
    return ERR_MB_CONSTRUCTION;
  return DecodeSliceLoop(pCtx, nullptr, true);
}

}  // namespace QuelDec
