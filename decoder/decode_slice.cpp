// Zorvan. Licensed under the BSD 2-Clause licence.
// decode_slice.cpp: the slice macroblock loop, with the reference-row waits of frame threading
#include "decoder/decode_slice.h"

#include <string.h>

#include "decoder/cavlc_residual.h"
#include "decoder/deblocking.h"
#include "decoder/dec_bit_reader.h"
#include "decoder/decoder_context.h"
#include "decoder/decoder_thread.h"
#include "decoder/frame_rows.h"
#include "decoder/mb_neighbor.h"
#include "decoder/parse_mb_syn_cabac.h"
#include "decoder/parse_mb_syn_cavlc.h"
#include "decoder/rec_mb.h"

namespace QuelDec {

// Runs once per slice because slices may refer to different parameter sets, while the
// dequantisation tables belong to the context and keep what the previous slice selected.
void QuelCalcDeqCoeffScalingList(TagQuelDecoderContext* pCtx) {
  TagDqLayer* pCurDqLayer = pCtx->pCurrentLayer;
  const TagSps* kpSps = pCurDqLayer->sLayerInfo.sSliceHeader.pSps;
  const TagPps* kpPps = pCurDqLayer->sLayerInfo.sSliceHeader.pPps;
  // Two null lists are passed both when neither set carries a matrix and when a set is absent.
  if (!kpSps || !kpPps || (!kpSps->bSeqScalingMatrixPresentFlag && !kpPps->bPicScalingMatrixPresentFlag)) {
    QuelSetDequantLists(&pCtx->sDequantTables, nullptr, nullptr);
    return;
  }
  // Lists in the PPS take precedence over those in the SPS when both are present.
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
  // A vector pointing above the picture gives a negative row; row 0 is then the first one needed.
  if (iRow < 0) iRow = 0;
  if (iRow <= pCtx->pAwaitedRows->iRow[iList][iIdx]) return;
  QuelFrameWaitRef(pCtx, iList, iIdx, pCtx->sRefPic.pRefLists[iList][iIdx], iPosYQuarter, 4);
}

// Frame threading: waits for the rows of each reference that the macroblock's 4x4 blocks reach
// (the lowest block per reference; most macroblocks use one reference per list).
void WaitMbReferenceRows(TagQuelDecoderContext* pCtx, TagDqLayer* pLayer, int32_t iMbXy) {
  const uint32_t kType = pLayer->pMbType[iMbXy];
  if (kType & (MbIntra4x4 | MbIntra16x16 | MbIntra8x8 | MbIntraPcm)) return;
  // One macroblock row is 16 lines, or 64 quarter samples, the unit of the vectors.
  const int32_t kTopQ = 64 * pLayer->iMbY;
  for (int32_t l = 0; l < LIST_A; l++) {
    if (!pLayer->pRefIndex[l] || !pLayer->pMv[l]) continue;
    const int8_t* kpRef = pLayer->pRefIndex[l][iMbXy];
    const int16_t(*kpMv)[2] = pLayer->pMv[l][iMbXy];
    uint64_t uiLo, uiHi;
    memcpy(&uiLo, kpRef, 8);
    memcpy(&uiHi, kpRef + 8, 8);
    // Multiplying by the pattern copies the first index into all eight bytes: 2 becomes
    // 0x0202020202020202. The cast to unsigned keeps -1 as 0xFF, so the product has no sign
    // extension to disturb the comparison.
    const uint64_t kSplat = 0x0101010101010101ull * static_cast<uint8_t>(kpRef[0]);
    if (uiLo == kSplat && uiHi == kSplat) {
      const int32_t kIdx = kpRef[0];
      // A negative index means the block does not use this list, so there is nothing to wait for.
      if (kIdx < 0 || kIdx >= kMaxRefListEntries) continue;
      int32_t iLowest = kpMv[0][1];
      for (int32_t b = 1; b < 16; b++) {
        // Each row of 4x4 blocks adds 4 lines, or 16 quarter samples. Block 13 with a vertical
        // vector of -5 reaches 48 - 5 = 43; at iMbY 2 that makes 171, and WaitBlockRow gets (42 +
        // 6) >> 4 = row 3.
        const int32_t kY = 16 * (b >> 2) + kpMv[b][1];
        iLowest = kY > iLowest ? kY : iLowest;
      }
      WaitBlockRow(pCtx, l, kIdx, kTopQ + iLowest);
      continue;
    }
    // With mixed references, the lowest position is gathered per index first, so each reference is
    // waited for at most once per list. Sixteen slots suffice because there are sixteen blocks.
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
    return ERR_MB_UNSUPPORTED_PRED_FLAG;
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

QuelCommon::QuelStatus QuelDecodeSlice(TagQuelDecoderContext* pCtx, bool /*bFirstSliceOfLayer*/, TagNalUnit* pNalCur) {
  return DecodeSliceLoop(pCtx, pNalCur, false);
}

// Reconstruction a row at a time: the macroblock arrays and coefficients of a row are still in the
// processor's cache when they are read back (a whole parsed 1080p slice is several megabytes).
// Without a NAL unit (worker threads) the layer's reader, set by the slice header step, is used. The
// picture is deblocked by the driver once complete (or row by row behind the reconstruction with
// threads), so that intra prediction of later macroblocks reads unfiltered samples (H.264 8.7).
QuelCommon::QuelStatus QuelDecodeAndConstructSlice(TagQuelDecoderContext* pCtx, TagNalUnit* pNalCur) {
  if (pCtx->pCurrentLayer->pPps == nullptr && pCtx->pCurrentLayer->sLayerInfo.sSliceHeader.pPps == nullptr)
    return ERR_MB_CONSTRUCTION;
  return DecodeSliceLoop(pCtx, pNalCur, true);
}

}  // namespace QuelDec
