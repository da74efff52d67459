// Zorvan. Licensed under the BSD 2-Clause licence.
// decoder_core.cpp: the access-unit driver: access-unit start and integrity, the per-picture decoding
// frame over the pool and the output decision
#include "decoder/decoder_core.h"

#include <string.h>

#include "common/memory_align.h"
#include "decoder/au_parser.h"
#include "decoder/deblocking.h"
#include "decoder/decode_slice.h"
#include "decoder/decoder.h"
#include "decoder/dq_layer.h"
#include "decoder/error_con.h"
#include "decoder/frame_thread.h"
#include "decoder/manage_dec_ref.h"
#include "decoder/mb_errors.h"
#include "decoder/mv_pred.h"
#include "decoder/pic_queue.h"
#include "decoder/poc.h"
#include "decoder/rec_mb.h"
#include "decoder/slice_header.h"

namespace QuelDec {

namespace {

// Turns the slice units of an access unit into a decoded picture, or into re-emitted units in
// parse-only mode. Slice-header parsing fills the newest listed unit with pointers into the
// parameter-set tables; ConstructAccessUnit then detects a new sequence, sizes the pool and layer
// arrays, decodes, and stores the last headers for the next boundary test. A picture may span
// several calls: pCurPicture and iTotalNumMbRec describe it until FinishPicture or a drop clears
// both. CheckAndFinishLastPic closes a picture that can get no more slices, and DecodeFinishUpdate
// installs parameter sets held back meanwhile. Failures travel both as return codes and as bits
// gathered in iDecodeState.
inline TagLogContext* LogCtx(TagQuelDecoderContext* pCtx) { return &pCtx->sLogCtx; }
// A context without parameters counts as having concealment off, so the error paths below take the
// branch that drops a damaged picture instead of repairing it.
inline bool ConcealmentOn(const TagQuelDecoderContext* kpCtx) {
  return kpCtx->pParam && kpCtx->pParam->eErrorConMethod != 0;
}
inline bool ParseOnly(const TagQuelDecoderContext* kpCtx) { return kpCtx->pParam && kpCtx->pParam->bParseOnly; }

// Gathers the sequence-level inputs of the picture-order-count functions. The reference-frame
// offsets are pointed at rather than copied, so the result must not be used after the SPS it was
// made from has gone or changed.
TagPocSps MakePocSps(const TagSps* kpSps) {
  TagPocSps s = {};
  s.iPocType = static_cast<int32_t>(kpSps->uiPocType);
  s.iLog2MaxPocLsb = kpSps->iLog2MaxPocLsb;
  s.iLog2MaxFrameNum = kpSps->uiLog2MaxFrameNum;
  s.bDeltaPicOrderAlwaysZero = kpSps->bDeltaPicOrderAlwaysZeroFlag;
  s.iOffsetForNonRefPic = kpSps->iOffsetForNonRefPic;
  s.iOffsetForTopToBottomField = kpSps->iOffsetForTopToBottomField;
  s.iNumRefFramesInPocCycle = kpSps->iNumRefFramesInPocCycle;
  s.pOffsetForRefFrame = kpSps->iOffsetForRefFrame;
  return s;
}

// Gathers the per-slice inputs of the picture-order-count functions. It reads the parsed marking
// commands (bMmco5), so the whole slice header must be parsed first. The same inputs are needed
// twice: when a picture starts, to get its count, and in FinishPicture, to advance the stored
// state.
TagPocSlice MakePocSlice(const TagNalUnit* kpNal) {
  const TagSliceHeaders* kpSh = &kpNal->sSliceHeader;
  TagPocSlice s = {};
  s.bIdr = kpSh->bIdrFlag;
  s.iNalRefIdc = kpNal->sNalHeaderExt.sNalUnitHeader.uiNalRefIdc;
  s.iFrameNum = kpSh->iFrameNum;
  s.iPocLsb = kpSh->iPicOrderCntLsb;
  s.iDeltaPocBottom = kpSh->iDeltaPicOrderCntBottom;
  s.iDeltaPoc[0] = kpSh->iDeltaPicOrderCnt[0];
  s.iDeltaPoc[1] = kpSh->iDeltaPicOrderCnt[1];
  s.bMmco5 = kpSh->sRefMarking.bMmco5;
  return s;
}

int32_t CropWidth(const TagSps* kpSps) {
  return static_cast<int32_t>(16 * kpSps->iMbWidth) -
         2 * static_cast<int32_t>(kpSps->uiFrameCropLeftOffset + kpSps->uiFrameCropRightOffset);
}
// Crop offsets count pairs of luma samples, hence the factor 2. Example: 68 macroblock rows with a
// bottom offset of 4 give 16 * 68 - 2 * 4 = 1080 lines.
int32_t CropHeight(const TagSps* kpSps) {
  return static_cast<int32_t>(16 * kpSps->iMbHeight) -
         2 * static_cast<int32_t>(kpSps->uiFrameCropTopOffset + kpSps->uiFrameCropBottomOffset);
}

}  // namespace


void GetVclNalTemporalId(TagQuelDecoderContext* pCtx) {
  TagAccessUnits* pAu = pCtx->pAccessUnitList;
  // With no units the feedback fields keep their earlier values. Otherwise they describe the first
  // unit of the access unit, falling back to index 0 when uiAuFirst points past the list.
  if (pAu->uiListUnitCount == 0) return;
  const uint32_t k = pAu->uiAuFirst < pAu->uiListUnitCount ? pAu->uiAuFirst : 0;
  const TagNalUnit* kpNal = pAu->pUnits[k];
  pCtx->iVclNalFeedback = 1;
  pCtx->iTemporalIdFeedback = kpNal->sNalHeaderExt.uiTemporalId;
  pCtx->iNalRefIdcFeedback = kpNal->sNalHeaderExt.sNalUnitHeader.uiNalRefIdc;
}

QuelCommon::QuelStatus UpdateAccessUnit(TagQuelDecoderContext* pCtx) {
  TagAccessUnits* pAu = pCtx->pAccessUnitList;
  if (pAu->uiAuLast >= pAu->uiListUnitCount) pAu->uiAuLast = pAu->uiListUnitCount - 1;
  pCtx->uiAuTargetDqId = pAu->pUnits[pAu->uiAuLast]->sNalHeaderExt.uiLayerDqId;
  pAu->uiAuUnitCount = pAu->uiAuLast + 1;
  pAu->bAuClosed = true;
  if (pCtx->bParamSetsLost || pCtx->bNewSequence) {
    bool bIdr = false;
    for (uint32_t i = 0; i <= pAu->uiAuLast; i++) {
      const TagNalUnit* kpNal = pAu->pUnits[i];
      if (kpNal->sNalHeaderExt.sNalUnitHeader.eNalUnitType == NAL_UNIT_CODED_SLICE_IDR ||
          kpNal->sNalHeaderExt.bIdrFlag) {
        bIdr = true;
        break;
      }
    }
    if (!bIdr) {
      if (pCtx->pStatistics) pCtx->pStatistics->uiIDRLostNum++;
      if (!pCtx->bParamSetsLost)
        QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING,
                "UpdateAccessUnit():::::Key frame lost.....CAN NOT find IDR from current AU.");
      pCtx->iDecodeState |= DS_REF_LOST;
      if (!ConcealmentOn(pCtx)) {
        pCtx->iDecodeState |= DS_NO_PARAM_SETS;
        return GenerateErrorCode(ERR_LEVEL_AU, ERR_INFO_NO_PARAM_SETS);
      }
    }
  }
  return 0;
}

QuelCommon::QuelStatus CheckIntegrityNalUnitsList(TagQuelDecoderContext* pCtx) {
  // The target layer's units must be contiguous at the end and agree among themselves; lower
  // layers not needed by the target (no inter-layer prediction) are skipped by the decoding loop.
  TagAccessUnits* pAu = pCtx->pAccessUnitList;
  const int32_t iLast = static_cast<int32_t>(pAu->uiAuLast);
  const TagNalUnit* kpLast = pAu->pUnits[iLast];
  int32_t i = iLast - 1;
  while (i >= 0 && pAu->pUnits[i]->sNalHeaderExt.uiLayerDqId == kpLast->sNalHeaderExt.uiLayerDqId) {
    const TagNalUnit* kp = pAu->pUnits[i];
    if (kp->sNalHeaderExt.uiTemporalId != kpLast->sNalHeaderExt.uiTemporalId ||
        kp->sSliceHeader.iFrameNum != kpLast->sSliceHeader.iFrameNum ||
        kp->sSliceHeader.iPicOrderCntLsb != kpLast->sSliceHeader.iPicOrderCntLsb)
      return GenerateErrorCode(ERR_LEVEL_AU, ERR_INFO_INVALID_ACCESS);
    i--;
  }
  for (; i >= 0; i--) {
    if (pAu->pUnits[i]->sNalHeaderExt.uiLayerDqId == kpLast->sNalHeaderExt.uiLayerDqId)
      return GenerateErrorCode(ERR_LEVEL_AU, ERR_INFO_INVALID_ACCESS);
  }
  return 0;
}

QuelCommon::QuelStatus RefineIdxNoInterLayerPred(TagQuelDecoderContext* pCtx) {
  // The target is the highest layer present that the caller's limit admits. Coded without inter-layer
  // prediction it needs no other layer: decoding starts at its first unit, with its own parameter
  // sets, size and references. A target that predicts from a lower layer cannot be decoded here.
  TagAccessUnits* pAu = pCtx->pAccessUnitList;
  const uint8_t kuiLimit = pCtx->pParam ? pCtx->pParam->uiTargetDqLimit : 255;
  int32_t iTarget = -1;
  for (uint32_t i = 0; i <= pAu->uiAuLast; i++) {
    const uint8_t d = pAu->pUnits[i]->sNalHeaderExt.uiLayerDqId;
    if (d <= kuiLimit && d > iTarget) iTarget = d;
  }
  if (iTarget < 0) return 0;
  pCtx->uiAuTargetDqId = static_cast<uint8_t>(iTarget);
  if (iTarget == 0) return 0;
  uint32_t uiFirst = pAu->uiAuLast + 1;
  for (uint32_t i = 0; i <= pAu->uiAuLast; i++) {
    const TagNalUnit* kpNal = pAu->pUnits[i];
    if (kpNal->sNalHeaderExt.uiLayerDqId != iTarget) continue;
    if (!kpNal->sNalHeaderExt.bNoInterLayerPredFlag) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING,
              "DecodeCurrentAccessUnit(): layer DQId %d uses inter-layer prediction, not supported.", iTarget);
      return GenerateErrorCode(ERR_LEVEL_AU, ERR_INFO_UNSUPPORTED_ILP);
    }
    if (i < uiFirst) uiFirst = i;
  }
  pAu->uiAuFirst = uiFirst;
  return 0;
}

QuelCommon::QuelStatus QuelDecodeAccessUnitStart(TagQuelDecoderContext* pCtx) {
  int32_t iRet = UpdateAccessUnit(pCtx);
  pCtx->pAccessUnitList->uiAuFirst = 0;
  if (iRet) return iRet;
  if (!pCtx->sParamSetTables.bPlainAvcOnly) {
    iRet = CheckIntegrityNalUnitsList(pCtx);
    if (iRet == 0 && !ParseOnly(pCtx)) iRet = RefineIdxNoInterLayerPred(pCtx);
    if (iRet) {
      pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
      return iRet;
    }
  }
  return 0;
}

QuelCommon::QuelStatus QuelDecodeInitAccessUnitStart(TagQuelDecoderContext* pCtx, SBufferInfo* pDstInfo) {
  TagAccessUnits* pAu = pCtx->pAccessUnitList;
  TagParamSetTables* pT = &pCtx->sParamSetTables;
  pCtx->bAuComplete = false;
  if (pAu->uiAuLast >= pAu->uiListUnitCount) pAu->uiAuLast = pAu->uiListUnitCount - 1;
  TagSps* pLayerSps[MAX_DQ_LAYER_NUM] = {};
  bool bIdr = false;
  int32_t iHighest = -1;
  const uint8_t kuiLimit = pCtx->pParam ? pCtx->pParam->uiTargetDqLimit : 255;
  for (uint32_t i = pAu->uiAuFirst; i <= pAu->uiAuLast; i++) {
    const TagNalUnit* kpNal = pAu->pUnits[i];
    // Layers above the target take no part in the decoding, nor in its sequence changes.
    if (!ParseOnly(pCtx) && kpNal->sNalHeaderExt.uiLayerDqId > kuiLimit) continue;
    const int32_t d = kpNal->sNalHeaderExt.uiDependencyId;
    pLayerSps[d] = kpNal->sSliceHeader.pSps;
    // An IDR picture decoded in several fragments starts one sequence, with its first fragment.
    bIdr = bIdr || (kpNal->sNalHeaderExt.bIdrFlag && pCtx->iTotalNumMbRec == 0);
    if (d > iHighest) iHighest = d;
  }
  int32_t iActiveHighest = -1;
  for (int32_t d = 0; d < MAX_DQ_LAYER_NUM; d++)
    if (pT->pActiveLayerSps[d]) iActiveHighest = d;
  if (iHighest != iActiveHighest || (iHighest >= 0 && pT->pActiveLayerSps[iHighest] != pLayerSps[iHighest]) || bIdr) {
    for (int32_t d = 0; d < MAX_DQ_LAYER_NUM; d++) pT->pActiveLayerSps[d] = pLayerSps[d];
    if (pCtx->pSharedSequenceNo)
      ++*pCtx->pSharedSequenceNo;
    else
      pCtx->iSequenceNo++;
    pCtx->bNewSequence = true;
  } else {
    for (int32_t d = 0; d < MAX_DQ_LAYER_NUM; d++)
      if (!pT->pActiveLayerSps[d]) pT->pActiveLayerSps[d] = pLayerSps[d];
  }
  int32_t iRet = QuelDecodeAccessUnitStart(pCtx);
  GetVclNalTemporalId(pCtx);
  if (iRet) {
    ForceResetCurrentAccessUnit(pAu);
    if (!ParseOnly(pCtx) && pDstInfo) pDstInfo->iFrameReady = 0;
    if (pCtx->bNewSequence) {
      pCtx->bNewSequence = false;
      if (pCtx->iTotalNumMbRec == 0) memset(pT->pActiveLayerSps, 0, sizeof(pT->pActiveLayerSps));
    }
    return iRet;
  }
  const TagNalUnit* kpFirst = pAu->pUnits[pAu->uiAuFirst];
  pCtx->pSps = kpFirst->sSliceHeader.pSps;
  pCtx->pPps = kpFirst->sSliceHeader.pPps;
  pCtx->pSubsetSps = kpFirst->sSliceHeader.pSubsetSps;
  if (pCtx->pStatistics && pCtx->pSps) {
    pCtx->pStatistics->uiProfile = pCtx->pSps->uiProfileIdc;
    pCtx->pStatistics->uiLevel = pCtx->pSps->uiLevelIdc;
    pCtx->pStatistics->iCurrentActiveSpsId = pCtx->pSps->iSpsId;
    pCtx->pStatistics->iCurrentActivePpsId = pCtx->pPps ? pCtx->pPps->iPpsId : 0;
  }
  return 0;
}

QuelCommon::QuelStatus InitConstructAccessUnit(TagQuelDecoderContext* pCtx, SBufferInfo* pDstInfo) {
  int32_t iRet = QuelDecodeInitAccessUnitStart(pCtx, pDstInfo);
  if (iRet) return iRet;
  if (pCtx->bNewSequence) return AllocPicBuffOnNewSeqBegin(pCtx);
  return 0;
}

QuelCommon::QuelStatus AllocPicBuffOnNewSeqBegin(TagQuelDecoderContext* pCtx) {
  if (!pCtx->pSps) return 1;
  // The pool may be rebuilt: no worker may still be reading or writing its pictures.
  QuelFrameThreadingDrain(pCtx);
  QuelResetRefPic(pCtx);
  if (ParseOnly(pCtx)) {
    const QuelCommon::QuelStatus kStatus =
        InitialDqLayersContext(pCtx, 16 * pCtx->pSps->iMbWidth, 16 * pCtx->pSps->iMbHeight);
    if (!kStatus.Ok()) pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
    return kStatus;
  }
  const int32_t iRet =
      SyncPictureResolutionExt(pCtx, static_cast<int32_t>(pCtx->pSps->iMbWidth), static_cast<int32_t>(pCtx->pSps->iMbHeight));
  if (iRet) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "sync picture resolution ext failed,  the error is %d", iRet);
    pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
  }
  return iRet;
}

void QuelDecodeAccessUnitEnd(TagQuelDecoderContext* pCtx) {
  TagAccessUnits* pAu = pCtx->pAccessUnitList;
  // The headers must be saved before the reset at the end empties the list. The test skips access
  // units that were never opened by UpdateAccessUnit.
  if (pAu->uiAuUnitCount > 0 && pAu->uiAuUnitCount <= pAu->uiListUnitCount) {
    const TagNalUnit* kpLast = pAu->pUnits[pAu->uiAuUnitCount - 1];
    TagLastDecPicInfo* pLast = pCtx->pLastDecodedInfo;
    if (pLast) {
      pLast->sLastNalHdrExt = kpLast->sNalHeaderExt;
      pLast->sLastSliceHeader = kpLast->sSliceHeader;
      pLast->sLastSliceHeaderExt = kpLast->sSliceHeaderExt;
      // Copied by value, since the table entry may be overwritten before the next picture.
      // CheckAndFinishLastPic compares these copies with the new unit's sets to notice changed
      // content under an unchanged id.
      if (kpLast->sSliceHeader.pSps) pLast->sLastSps = *kpLast->sSliceHeader.pSps;
      if (kpLast->sSliceHeader.pPps) pLast->sLastPps = *kpLast->sSliceHeader.pPps;
      pLast->bLastValid = true;
    }
  }
  ResetCurrentAccessUnit(pCtx);
}

namespace {

// A picture completed earlier in this call still waits in the output record: it goes to the decoder
// object's queue before the next access unit reuses (or clears) the record, with the sequence and
// reference state it was completed in.
void HandOverWaitingPicture(TagQuelDecoderContext* pCtx, uint8_t** ppDst, SBufferInfo* pDstInfo) {
  if (pDstInfo == nullptr || pDstInfo->iFrameReady != 1 || pCtx->pfnHandOverPicture == nullptr) return;
  pCtx->pfnHandOverPicture(pCtx->pHandOverArg, pCtx, ppDst, pDstInfo);
}

}  // namespace

void ConstructAccessUnit(TagQuelDecoderContext* pCtx, uint8_t** ppDst, SBufferInfo* pDstInfo) {
  if (!ParseOnly(pCtx)) HandOverWaitingPicture(pCtx, ppDst, pDstInfo);
  if (!pCtx->pAccessUnitList || pCtx->pAccessUnitList->uiListUnitCount == 0) {
    pCtx->bAuComplete = false;
    return;
  }
  if (!ParseOnly(pCtx) && pCtx->pParam) {
    TagAccessUnits* pAu = pCtx->pAccessUnitList;
    if (pAu->uiAuLast >= pAu->uiListUnitCount) pAu->uiAuLast = pAu->uiListUnitCount - 1;
    bool bWithinTarget = false;
    for (uint32_t i = pAu->uiAuFirst; i <= pAu->uiAuLast && !bWithinTarget; i++)
      bWithinTarget = pAu->pUnits[i]->sNalHeaderExt.uiLayerDqId <= pCtx->pParam->uiTargetDqLimit;
    if (!bWithinTarget) {
      // Only units of layers above the target (a caller feeding unit by unit): nothing to decode,
      // and the picture of the target layer is left as it is.
      ForceResetCurrentAccessUnit(pAu);
      pCtx->bAuComplete = false;
      return;
    }
  }
  int32_t iRet = QuelDecodeInitAccessUnitStart(pCtx, pDstInfo);
  if (iRet) return;
  if (pCtx->bNewSequence) {
    iRet = AllocPicBuffOnNewSeqBegin(pCtx);
    if (iRet) {
      ForceResetCurrentAccessUnit(pCtx->pAccessUnitList);
      return;
    }
  }
  if (!pCtx->bInitialDqLayersMem && pCtx->pSps) {
    iRet = InitialDqLayersContext(pCtx, 16 * pCtx->pSps->iMbWidth, 16 * pCtx->pSps->iMbHeight);
    if (iRet) {
      pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
      ForceResetCurrentAccessUnit(pCtx->pAccessUnitList);
      return;
    }
  }
  if (!pCtx->pCabacDecEngine && !ParseOnly(pCtx)) {
    pCtx->pCabacDecEngine = static_cast<SQuelCabacDecEngine*>(
        pCtx->pAllocator->QuelMallocz(sizeof(SQuelCabacDecEngine), "pCtx->pCabacDecEngine"));
    if (!pCtx->pCabacDecEngine) {
      pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
      ForceResetCurrentAccessUnit(pCtx->pAccessUnitList);
      return;
    }
  }
  iRet = DecodeCurrentAccessUnit(pCtx, ppDst, pDstInfo);
  QuelDecodeAccessUnitEnd(pCtx);
  if (iRet) QuelLog(LogCtx(pCtx), LOG_LEVEL_DEBUG, "returned error from decoding:[0x%x]", iRet);
}

namespace {

// Parse-only: makes the output buffer hold at least iNeed bytes (at most MAX_ACCESS_UNIT_CAPACITY),
// keeping the iUsed bytes already composed; the output record follows the buffer.
bool GrowParserDst(TagQuelDecoderContext* pCtx, int64_t iUsed, int64_t iNeed) {
  int64_t iCap = 2 * static_cast<int64_t>(pCtx->iParserDstCap);
  if (iCap < iNeed) iCap = iNeed;
  if (iCap > MAX_ACCESS_UNIT_CAPACITY) iCap = MAX_ACCESS_UNIT_CAPACITY;
  uint8_t* pNew = static_cast<uint8_t*>(
      pCtx->pAllocator->QuelMalloc(static_cast<uint32_t>(iCap), "pCtx->pParserBsInfo->pDstBuff"));
  if (!pNew) {
    pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
    return false;
  }
  if (iUsed > 0) memcpy(pNew, pCtx->pParserDst, static_cast<size_t>(iUsed));
  pCtx->pAllocator->QuelFree(pCtx->pParserDst, "pCtx->pParserBsInfo->pDstBuff");
  pCtx->pParserDst = pNew;
  pCtx->iParserDstCap = static_cast<int32_t>(iCap);
  if (pCtx->pParserBsInfo) pCtx->pParserBsInfo->pDstBuff = pNew;
  return true;
}

// Parse-only output of one access unit: queued parameter sets in stream order, the stored sets
// of an IDR access unit, then the re-emitted slices of the target layer.
int32_t ParseOnlyEmit(TagQuelDecoderContext* pCtx, uint32_t uiFirst, uint32_t uiLast, uint8_t uiTargetDqId) {
  TagAccessUnits* pAu = pCtx->pAccessUnitList;
  SParserBsInfo* pInfo = pCtx->pParserBsInfo;
  if (!pInfo || !pCtx->pParserDst) return ERR_INFO_INVALID_ACCESS;
  int64_t iPos = 0;
  for (int32_t k = 0; k < pInfo->iNalCount; k++) iPos += pCtx->pParserNalLen[k];
  auto Append = [&](const uint8_t* kpData, int32_t iLen) -> bool {
    if (iLen <= 0) return true;
    if (pInfo->iNalCount >= pCtx->iUnitCapacity) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_INFO,
              "DecodeFrameConstruction(): current NAL num (%d) exceeds permitted num (%d). Will expand",
              pInfo->iNalCount, pCtx->iUnitCapacity);
      if (ExpandBsLenBuffer(pCtx, pInfo->iNalCount + 2) != 0) return false;
      pInfo->pNalLenInByte = pCtx->pParserNalLen;
    }
    if (iPos + iLen > MAX_ACCESS_UNIT_CAPACITY) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR,
              "DecodeFrameConstruction(): composed output size (%ld) exceeds (%d). Failed to parse. current data pos "
              "%d out of %d:, previously accumulated num: %d, total num: %d, previously accumulated len: %d, current "
              "len: %d, current buf pos: %p, header buf pos: %p \n",
              static_cast<long>(iPos + iLen), MAX_ACCESS_UNIT_CAPACITY, 0, 0, pInfo->iNalCount, pInfo->iNalCount,
              static_cast<int32_t>(iPos), iLen, static_cast<const void*>(kpData),
              static_cast<const void*>(pCtx->pParserDst));
      pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
      return false;
    }
    if (iPos + iLen > pCtx->iParserDstCap && !GrowParserDst(pCtx, iPos, iPos + iLen)) return false;
    memcpy(pCtx->pParserDst + iPos, kpData, iLen);
    pCtx->pParserNalLen[pInfo->iNalCount++] = iLen;
    iPos += iLen;
    return true;
  };
  bool bEmittedPs = false;
  const bool bIdr = pAu->pUnits[uiFirst]->sNalHeaderExt.bIdrFlag;
  for (uint32_t i = uiFirst; i <= uiLast; i++) {
    const TagNalUnit* kpNal = pAu->pUnits[i];
    // Parameter sets that arrived before this unit.
    int32_t iDone = 0;
    while (iDone < pCtx->iPsQueueCount && pCtx->uiPsQueueTag[iDone] <= kpNal->uiUnitOrdinal) {
      if (!Append(pCtx->sPsQueue[iDone].pBsBuf, pCtx->sPsQueue[iDone].iBsLen)) return ERR_INFO_OUT_OF_MEMORY;
      bEmittedPs = true;
      iDone++;
    }
    if (iDone > 0) {
      memmove(&pCtx->sPsQueue[0], &pCtx->sPsQueue[iDone], sizeof(pCtx->sPsQueue[0]) * (pCtx->iPsQueueCount - iDone));
      memmove(&pCtx->uiPsQueueTag[0], &pCtx->uiPsQueueTag[iDone], sizeof(uint32_t) * (pCtx->iPsQueueCount - iDone));
      pCtx->iPsQueueCount -= iDone;
    }
    if (kpNal->sNalHeaderExt.uiLayerDqId != uiTargetDqId) continue;
    if (bIdr && !bEmittedPs && kpNal->sSliceHeader.pSps) {
      // An IDR access unit carries its parameter sets.
      TagParamSetTables* pT = &pCtx->sParamSetTables;
      const bool bExt = kpNal->sNalHeaderExt.sNalUnitHeader.eNalUnitType == NAL_UNIT_CODED_SLICE_EXT;
      const TagParamSetBsInfo* kpSps =
          bExt ? &pT->sSubsetSpsBsInfo[kpNal->sSliceHeader.iSpsId] : &pT->sSpsBsInfo[kpNal->sSliceHeader.iSpsId];
      const TagParamSetBsInfo* kpPps = &pT->sPpsBsInfo[kpNal->sSliceHeader.iPpsId];
      if (kpSps->iBsLen + kpPps->iBsLen > MAX_ACCESS_UNIT_CAPACITY - 1) {
        QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "DecodeFrameConstruction(): sps pps size: (%d %d) too large. Failed to parse. \n",
                kpSps->iBsLen, kpPps->iBsLen);
        pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
        return ERR_INFO_OUT_OF_MEMORY;
      }
      if (!Append(kpSps->pBsBuf, kpSps->iBsLen) || !Append(kpPps->pBsBuf, kpPps->iBsLen)) return ERR_INFO_OUT_OF_MEMORY;
      bEmittedPs = true;
    }
    if (!kpNal->pNalPos || kpNal->iNalLength <= 0) continue;
    if (!Append(kpNal->pNalPos, kpNal->iNalLength)) return ERR_INFO_OUT_OF_MEMORY;
  }
  return 0;
}

// Finishes the picture in progress: records it, marks it as a reference, extends its borders and
// advances the picture-order-count state.
void FinishPicture(TagQuelDecoderContext* pCtx, const TagNalUnit* kpFirst, bool bExtend = true) {
  SPicture* pPic = pCtx->pCurPicture;
  TagLastDecPicInfo* pLast = pCtx->pLastDecodedInfo;
  if (!pPic) return;
  const bool bRef = kpFirst->sNalHeaderExt.sNalUnitHeader.uiNalRefIdc != 0;
  if (pLast) pLast->pPreviousDecodedPictureInDpb = pPic;
  pCtx->pPreviousDecodedPictureInDpb = pPic;
  pCtx->bLastHasMmco5 = false;
  if (bRef) {
    const int32_t iRet = QuelMarkAsRef(pCtx, pPic);
    // A full list and a repeated frame_num (the older entry replaced) are both damage to the stream.
    if (iRet == ERR_INFO_REF_LIST_FULL || iRet == ERR_INFO_DUPLICATE_FRAME_NUM) pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
    // A picture decoded by a worker has its borders extended there, row by row.
    if (bExtend && !ParseOnly(pCtx) && pPic->pData[0]) {
      QuelCommon::ExpandReferencingPicture(pPic->pData, pPic->iWidth, pPic->iHeight, pPic->iStrides,
                               pCtx->sExpandPicFunc.pfnExpandLumaPicture, pCtx->sExpandPicFunc.pfnExpandChromaPicture);
    }
  }
  if (pLast && kpFirst->sSliceHeader.pSps) {
    const TagPocSps kSps = MakePocSps(kpFirst->sSliceHeader.pSps);
    const TagPocSlice kSlice = MakePocSlice(kpFirst);
    TagPocResult sRes;
    if (QuelComputePoc(kSps, kSlice, pLast->sPocState, &sRes) == 0) {
      QuelPocUpdateAfterPicture(kSps, kSlice, &sRes, &pLast->sPocState);
    }
    pLast->iPrevPicOrderCntMsb = pLast->sPocState.iPrevPocMsb;
    pLast->iPrevPicOrderCntLsb = pLast->sPocState.iPrevPocLsb;
    if (bRef) pLast->iPrevFrameNum = kpFirst->sSliceHeader.iFrameNum;
    if (kpFirst->sSliceHeader.sRefMarking.bMmco5) {
      pLast->iPrevFrameNum = 0;
      pLast->bLastHasMmco5 = true;
    }
  }
  pCtx->iFrameNumFeedback = kpFirst->sSliceHeader.iFrameNum;
  pCtx->bLastPicComplete = pCtx->pSps != nullptr && pCtx->iTotalNumMbRec == static_cast<int32_t>(pCtx->pSps->uiTotalMbCount);
  pCtx->pCurPicture = nullptr;
  pCtx->iTotalNumMbRec = 0;
}

// A new layer size takes effect for the next picture.
void ResizeLayersForNextPicture(TagQuelDecoderContext* pCtx) {
  if (pCtx->iTotalNumMbRec == 0 && pCtx->pCurPicture == nullptr && pCtx->pSps && pCtx->pSps->uiTotalMbCount > 0) {
    const bool kResized = pCtx->iMbWidthAllocated != static_cast<int32_t>(pCtx->pSps->iMbWidth) ||
                          pCtx->iMbHeightAllocated != static_cast<int32_t>(pCtx->pSps->iMbHeight);
    // The failure is the call's: reported as memory now, not as damage when the next picture starts.
    if (kResized && !InitialDqLayersContext(pCtx, 16 * pCtx->pSps->iMbWidth, 16 * pCtx->pSps->iMbHeight).Ok())
      pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
  }
}

// Frame threading: the assembled picture goes to a worker. Its output record and statistics are made
// first (the worker reports its own errors through the picture when it is handed out), then it is
// marked, so that the next picture's lists can be built while it is decoded. With bDropOnError a
// failed output decision drops the picture instead (it is neither decoded nor marked).
int32_t SubmitThreadedPicture(TagQuelDecoderContext* pCtx, const TagNalUnit* kpFirst, uint8_t** ppDst,
                              SBufferInfo* pDstInfo, bool bDropOnError) {
  pCtx->iTotalNumMbRec = static_cast<int32_t>(pCtx->pSps->uiTotalMbCount);
  const bool kFrozenBefore = pCtx->bOutputFrozen;
  const bool kCleanIdr = pCtx->pCurPicture != nullptr && pCtx->pCurPicture->bIdrFlag && pCtx->iDecodeState == 0;
  const int32_t iRet = DecodeFrameConstruction(pCtx, ppDst, pDstInfo);
  QuelFrameJobSetOutputState(pCtx, kFrozenBefore, pCtx->bOutputFrozen, kCleanIdr);
  if (pCtx->pCurPicture != nullptr) pCtx->pCurPicture->iThreadFrontState |= pCtx->iDecodeState;
  if (iRet != 0 && bDropOnError) {
    QuelFrameJobDiscard(pCtx);
    pCtx->pCurPicture = nullptr;
    pCtx->iTotalNumMbRec = 0;
    return iRet;
  }
  if (QuelFrameJobSubmit(pCtx) != 0) {
    pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
    if (pDstInfo) pDstInfo->iFrameReady = 0;
    pCtx->pCurPicture = nullptr;
    pCtx->iTotalNumMbRec = 0;
    return ERR_INFO_OUT_OF_MEMORY;
  }
  FinishPicture(pCtx, kpFirst, false);
  ResizeLayersForNextPicture(pCtx);
  return iRet;
}

}  // namespace

QuelCommon::QuelStatus DecodeFrameConstruction(TagQuelDecoderContext* pCtx, uint8_t** ppDst, SBufferInfo* pDstInfo) {
  TagDqLayer* pL = pCtx->pCurrentLayer;
  const TagSps* kpSps = pCtx->pSps;
  if (!kpSps) return ERR_INFO_INVALID_ACCESS;
  if (pCtx->bNewSequence || (pCtx->pCurPicture && pCtx->pCurPicture->bStartsSequence)) {
    pCtx->iCropLeft = static_cast<int32_t>(kpSps->uiFrameCropLeftOffset);
    pCtx->iCropRight = static_cast<int32_t>(kpSps->uiFrameCropRightOffset);
    pCtx->iCropTop = static_cast<int32_t>(kpSps->uiFrameCropTopOffset);
    pCtx->iCropBottom = static_cast<int32_t>(kpSps->uiFrameCropBottomOffset);
    pCtx->bFrameCropping = kpSps->bFrameCroppingFlag;
    pCtx->bParamSetsLost = false;
    if (ParseOnly(pCtx) || pCtx->iTotalNumMbRec == static_cast<int32_t>(kpSps->uiTotalMbCount)) {
      pCtx->bReportNextError = true;
      QuelLog(LogCtx(pCtx), LOG_LEVEL_INFO,
              "DecodeFrameConstruction(): will output first frame of new sequence, %d x %d, crop_left:%d, "
              "crop_right:%d, crop_top:%d, crop_bottom:%d, ignored error packet:%d.",
              16 * kpSps->iMbWidth, 16 * kpSps->iMbHeight, pCtx->iCropLeft, pCtx->iCropRight, pCtx->iCropTop,
              pCtx->iCropBottom, pCtx->iIgnoredErrorCount);
      pCtx->iIgnoredErrorCount = 0;
    }
  }
  const int32_t iWidth = CropWidth(kpSps);
  const int32_t iHeight = CropHeight(kpSps);

  if (ParseOnly(pCtx)) {
    SParserBsInfo* pInfo = pCtx->pParserBsInfo;
    if (pCtx->iDecodeState != 0) {
      if (pInfo) {
        pInfo->iNalCount = 0;
        pInfo->iSpsWidth = pInfo->iSpsHeight = 0;
      }
      return ERR_INFO_PARSEONLY_ERROR;
    }
    if (pInfo) {
      pInfo->iSpsWidth = iWidth;
      pInfo->iSpsHeight = iHeight;
      pInfo->uiOutputTimeStamp = pCtx->pAccessUnitList->uiAuUnitCount > 0
                                     ? pCtx->pAccessUnitList->pUnits[0]->uiTimeStamp
                                     : pCtx->uiInputTimeStamp;
    }
    pCtx->bFrameFinish = true;
    return 0;
  }

  SPicture* pPic = pCtx->pCurPicture;
  if (!pPic || !pL) return ERR_INFO_INVALID_ACCESS;
  const int32_t iTotal = static_cast<int32_t>(kpSps->uiTotalMbCount);
  if (pCtx->iTotalNumMbRec != iTotal) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_DEBUG,
            "DecodeFrameConstruction(): iTotalNumMbRec:%d, total_num_mb_sps:%d, cur_layer_mb_width:%d, "
            "cur_layer_mb_height:%d ",
            pCtx->iTotalNumMbRec, iTotal, pL->iMbWidth, pL->iMbHeight);
    if (pCtx->bDecodeNow) {
      // The picture is given up short of macroblocks: that is damage, not a quiet drop.
      pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
      return ERR_INFO_MB_RECON_INCOMPLETE;
    }
  } else if (pPic->bIdrFlag && pCtx->iDecodeState == 0) {
    pCtx->bOutputFrozen = false;
    pPic->bComplete = true;
  }
  if (!pDstInfo) return 0;
  pDstInfo->uiOutputTimeStamp = pPic->uiTimeStamp;
  const int32_t iLumaOff = 2 * pCtx->iCropLeft + 2 * pCtx->iCropTop * pPic->iStrides[0];
  const int32_t iChromaOff = pCtx->iCropLeft + pCtx->iCropTop * pPic->iStrides[1];
  if (pPic->pData[0]) {
    pDstInfo->pPlanes[0] = pPic->pData[0] + iLumaOff;
    pDstInfo->pPlanes[1] = pPic->pData[1] + iChromaOff;
    pDstInfo->pPlanes[2] = pPic->pData[2] + iChromaOff;
  }
  if (ppDst) {
    ppDst[0] = pDstInfo->pPlanes[0];
    ppDst[1] = pDstInfo->pPlanes[1];
    ppDst[2] = pDstInfo->pPlanes[2];
  }
  pDstInfo->sPlaneLayout.iFormat = videoFormatPlanarI420;
  pDstInfo->sPlaneLayout.iWidth = iWidth;
  pDstInfo->sPlaneLayout.iHeight = iHeight;
  pDstInfo->sPlaneLayout.iStride[0] = pPic->iStrides[0];
  pDstInfo->sPlaneLayout.iStride[1] = pPic->iStrides[1];
  const bool bWhole = pCtx->iTotalNumMbRec == iTotal;
  // Without concealment only a whole picture predicted from complete pictures is handed out.
  if (pCtx->pParam->eErrorConMethod == 0 && (!bWhole || !pPic->bComplete)) {
    if (!bWhole) pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
    pDstInfo->iFrameReady = 0;
    return ERR_INFO_MB_RECON_INCOMPLETE;
  }
  if (!bWhole) {
    pDstInfo->iFrameReady = 0;
    return ERR_INFO_MB_RECON_INCOMPLETE;
  }
  // Methods 5 and 7: a new picture size reached with errors freezes the output until a complete IDR.
  const int32_t kMethod = pCtx->pParam->eErrorConMethod;
  const bool kSizeChanged = pCtx->iLastImgWidthInPixel > 0 &&
                            (pCtx->iLastImgWidthInPixel != iWidth || pCtx->iLastImgHeightInPixel != iHeight);
  if ((kMethod == ERROR_CON_SLICE_COPY_CROSS_IDR_FREEZE_RES_CHANGE ||
       kMethod == ERROR_CON_SLICE_MV_COPY_CROSS_IDR_FREEZE_RES_CHANGE) &&
      kSizeChanged && (pCtx->iDecodeState != 0 || !pPic->bComplete))
    pCtx->bOutputFrozen = true;
  pDstInfo->iFrameReady = pCtx->bOutputFrozen ? 0 : 1;
  if (pCtx->bOutputFrozen && pPic->bStartsSequence)
    QuelLog(LogCtx(pCtx), LOG_LEVEL_INFO,
            "DecodeFrameConstruction():New sequence detected, but freezed, correct MBs (%d) out of whole MBs (%d).",
            pCtx->iTotalNumMbRec, iTotal);
  pCtx->iLastImgWidthInPixel = iWidth;
  pCtx->iLastImgHeightInPixel = iHeight;
  // The picture's concealment counts feed the statistics of the decoding call.
  pCtx->iMbEcedNum = pPic->iMbEcedNum;
  pCtx->iMbEcedPropNum = pPic->iMbEcedPropNum;
  pCtx->iMbNum = pPic->iMbNum;
  // Size and luma-QP statistics: with concealment on for every output decision (frozen pictures are
  // counted as such), without it for the pictures handed out.
  const bool kConceal = ConcealmentOn(pCtx);
  if (kConceal || pDstInfo->iFrameReady == 1) {
    SDecoderStatistics* pStats = pCtx->pStatistics;
    if (pStats && (pStats->uiWidth != static_cast<uint32_t>(iWidth) || pStats->uiHeight != static_cast<uint32_t>(iHeight))) {
      ++pStats->uiResolutionChangeTimes;
      pStats->uiWidth = static_cast<uint32_t>(iWidth);
      pStats->uiHeight = static_cast<uint32_t>(iHeight);
    }
    UpdateDecStat(pCtx, pDstInfo->iFrameReady == 1);
  }
  return 0;
}

namespace {

void PicSliceStartsClear(TagQuelDecoderContext* pCtx) {
  if (pCtx->bPicSliceStartsUsed) memset(pCtx->uiPicSliceStarts, 0, sizeof(pCtx->uiPicSliceStarts));
  pCtx->bPicSliceStartsUsed = false;
}

void PicSliceStartsAdd(TagQuelDecoderContext* pCtx, int32_t iFirstMb) {
  if (iFirstMb < 0 || iFirstMb >= MAX_MB_SIZE) return;
  pCtx->uiPicSliceStarts[iFirstMb >> 3] |= static_cast<uint8_t>(1u << (iFirstMb & 7));
  pCtx->bPicSliceStartsUsed = true;
}

bool PicSliceStartsHas(const TagQuelDecoderContext* kpCtx, int32_t iFirstMb) {
  if (iFirstMb < 0 || iFirstMb >= MAX_MB_SIZE) return false;
  return (kpCtx->uiPicSliceStarts[iFirstMb >> 3] >> (iFirstMb & 7)) & 1;
}

// True when kpCur belongs to the last picture begun (the extended boundary rule, the same parameter
// sets, and no repeat of one of its slices' first macroblocks).
bool ContinuesLastPicture(const TagQuelDecoderContext* kpCtx, const TagNalUnit* kpCur) {
  const TagLastDecPicInfo* kpLast = kpCtx->pLastDecodedInfo;
  if (kpLast == nullptr || !kpLast->bLastValid) return false;
  return !(CheckAccessUnitBoundaryExt(&kpLast->sLastNalHdrExt, &kpCur->sNalHeaderExt, &kpLast->sLastSliceHeader,
                                      &kpCur->sSliceHeader) ||
           (kpCur->sSliceHeader.pSps && memcmp(&kpLast->sLastSps, kpCur->sSliceHeader.pSps, sizeof(TagSps)) != 0) ||
           (kpCur->sSliceHeader.pPps && memcmp(&kpLast->sLastPps, kpCur->sSliceHeader.pPps, sizeof(TagPps)) != 0) ||
           (kpCur->sNalHeaderExt.uiLayerDqId == kpLast->sLastNalHdrExt.uiLayerDqId &&
            PicSliceStartsHas(kpCtx, kpCur->sSliceHeader.iFirstMbInSlice)));
}

// Parse-only: the units of one layer are re-emitted, the highest layer not above the target that
// decodes on its own as a single-layer stream (the base layer, or a layer without inter-layer
// prediction).
int32_t ParseOnlyAccessUnit(TagQuelDecoderContext* pCtx, uint8_t** ppDst, SBufferInfo* pDstInfo, uint8_t uiTarget) {
  TagAccessUnits* pAu = pCtx->pAccessUnitList;
  const uint32_t uiFirst = pAu->uiAuFirst, uiLast = pAu->uiAuLast;
  uint8_t uiEmit = 0;
  for (uint32_t i = uiFirst; i <= uiLast; i++) {
    const TagNalUnitHeaderExt* kpHdr = &pAu->pUnits[i]->sNalHeaderExt;
    const uint8_t d = kpHdr->uiLayerDqId;
    if (d <= uiTarget && d >= uiEmit && (d == 0 || kpHdr->bNoInterLayerPredFlag)) uiEmit = d;
  }
  int32_t iRet = DecodeFrameConstruction(pCtx, ppDst, pDstInfo);
  if (iRet == 0) iRet = ParseOnlyEmit(pCtx, uiFirst, uiLast, uiEmit);
  return iRet;
}

// Threading: worker threads decode single-layer pictures; anything else is decoded here once they
// are idle (a picture being assembled for them is dropped).
void LeaveFrameThreads(TagQuelDecoderContext* pCtx) {
  if (QuelFrameJobPending(pCtx)) {
    QuelFrameJobDiscard(pCtx);
    pCtx->pCurPicture = nullptr;
    pCtx->iTotalNumMbRec = 0;
  }
  QuelFrameThreadingDrain(pCtx);
}

// Takes a picture from the pool for the access unit that starts with pFirst and sets up its record,
// its picture order count (8.2.1) and, for a new picture, the per-macroblock state. Returns 0 or
// ERR_INFO_OUT_OF_MEMORY (state bits set).
int32_t BeginPicture(TagQuelDecoderContext* pCtx, const TagNalUnit* pFirst, bool bThreaded) {
  PicSliceStartsClear(pCtx);
  pCtx->bLastPicComplete = false;
  SPicture* pPic = PrefetchPic(pCtx->pPicBuff);
  SPicture* pPrevDecoded = pCtx->pLastDecodedInfo ? pCtx->pLastDecodedInfo->pPreviousDecodedPictureInDpb : nullptr;
  if (pPic && pPic == pPrevDecoded && ConcealmentOn(pCtx)) {
    // Concealment reads the previous picture: decode into another one when the pool has it.
    ++pPic->iUseCount;
    SPicture* pOther = PrefetchPic(pCtx->pPicBuff);
    --pPic->iUseCount;
    if (pOther) pPic = pOther;
  }
  if (!pPic) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "DecodeCurrentAccessUnit()::::::PrefetchPic ERROR, pSps->iNumRefFrames:%d.",
            pCtx->pSps->iNumRefFrames);
    pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
    return ERR_INFO_OUT_OF_MEMORY;
  }
  QuelPicRowEventsSetState(pPic, 0);
  pPic->bWithheldAfterFailure = false;
  pPic->iThreadFrontState = 0;
  if (bThreaded && QuelFrameJobBegin(pCtx, pPic, pFirst->sNalHeaderExt.sNalUnitHeader.uiNalRefIdc != 0) != 0) {
    pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
    return ERR_INFO_OUT_OF_MEMORY;
  }
  pCtx->pCurPicture = pPic;
  pPic->bStartsSequence = pCtx->bNewSequence;
  pPic->uiTimeStamp = pFirst->uiTimeStamp;
  // Pictures get strictly increasing numbers even when one call finishes several of them (or a
  // call without data finishes the last one), so that decoding order is never ambiguous.
  pPic->uiDecodeOrder = static_cast<int32_t>(pCtx->uiDecodeOrder - pCtx->uiLastPicDecodeOrder) > 0
                            ? pCtx->uiDecodeOrder
                            : pCtx->uiLastPicDecodeOrder + 1;
  if (pPic->uiDecodeOrder == 0) pPic->uiDecodeOrder = 1;
  pCtx->uiLastPicDecodeOrder = pPic->uiDecodeOrder;
  pPic->bIdrFlag = pFirst->sNalHeaderExt.bIdrFlag;
  pPic->bComplete = true;
  pPic->iFrameNum = pFirst->sSliceHeader.iFrameNum;
  pPic->eSliceType = pFirst->sSliceHeader.eSliceType;
  pPic->iTemporalId = static_cast<int8_t>(pFirst->sNalHeaderExt.uiTemporalId);
  pPic->iSpatialId = static_cast<int8_t>(pFirst->sNalHeaderExt.uiDependencyId);
  pPic->iQualityId = static_cast<int8_t>(pFirst->sNalHeaderExt.uiQualityId);
  // 8.2.1: the picture order count from the state left by the previous picture.
  if (pCtx->pLastDecodedInfo) {
    TagPocResult sRes = {};
    const TagPocSps kPocSps = MakePocSps(pFirst->sSliceHeader.pSps);
    const TagPocSlice kPocSlice = MakePocSlice(pFirst);
    if (QuelComputePoc(kPocSps, kPocSlice, pCtx->pLastDecodedInfo->sPocState, &sRes) == 0) pPic->iPoc = sRes.iPoc;
  }
  if (pCtx->iTotalNumMbRec == 0 && pCtx->bInitialDqLayersMem) {
    const int32_t n = static_cast<int32_t>(pCtx->pSps->uiTotalMbCount);
    memset(pCtx->sMb.pSliceIdc[0], 0xFF, sizeof(int32_t) * n);
    memset(pCtx->sMb.pMbCorrectlyDecodedFlag[0], 0, n);
    memset(pCtx->sMb.pMbRefConcealedFlag[0], 0, n);
    if (pPic->pMbCorrectlyDecodedFlag) memset(pPic->pMbCorrectlyDecodedFlag, 0, n);
    memset(pPic->pRefSnapshot, 0, sizeof(pPic->pRefSnapshot));
    pCtx->iMbEcedNum = pCtx->iMbEcedPropNum = 0;
    pCtx->iMbNum = n;
    pPic->iMbEcedNum = pPic->iMbEcedPropNum = 0;
    pPic->iMbNum = n;
  }
  return 0;
}

// What one slice of the access unit leaves for the ones after it.
enum class ESliceStep {
  kNext,    ///< go on with the next slice
  kStop,    ///< the picture cannot go on: the rest of the access unit is not decoded
  kNoLayer  ///< no layer record for the slice: the rest is not decoded, without an error
};

// Per-slice state of the access unit's slice walk.
struct TagAuSliceWalk {
  SPicture* pPic;
  uint8_t uiTarget;
  bool bThreaded;
  bool bFirstSliceOfPicture;
  bool bRefsComplete;  ///< every reference of the target layer's slices so far is complete
};

// Decodes one slice of the access unit (or, with threads, hands it to the picture's job): layer
// set-up, slice groups, frame-number gaps, reference lists and weights, then the slice data and
// its reconstruction.
ESliceStep DecodeAccessUnitSlice(TagQuelDecoderContext* pCtx, TagNalUnit* pNal, bool bFirstOfAu,
                                 TagAuSliceWalk* pWalk) {
  SPicture* pPic = pWalk->pPic;
  TagDqLayer* pL = pCtx->pDqLayersList[pNal->sNalHeaderExt.uiDependencyId];
  if (!pL) return ESliceStep::kNoLayer;
  pCtx->pCurrentLayer = pL;
  const bool bTargetLayer = pNal->sNalHeaderExt.uiLayerDqId == pWalk->uiTarget;
  QuelSetupLayerForSlice(pCtx, pL, pNal, pPic);
  TagSliceHeaders* pSh = &pL->sLayerInfo.sSliceHeader;
  if (pSh->iMbCount != pCtx->iMbWidthAllocated * pCtx->iMbHeightAllocated) {
    pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
    return ESliceStep::kStop;
  }
  const int32_t iFmoRet =
      FmoParamUpdate(&pCtx->sFmoList[pSh->iPpsId], pSh->pSps, pSh->pPps, &pCtx->iActiveFmoNum, pCtx->pAllocator);
  if (iFmoRet != 0) {
    if (iFmoRet == ERR_FMO_ALLOC && pSh->pPps->uiSliceGroupMapType < 2) {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "DecodeCurrentAccessUnit(), Fmo param alloc failed");
      pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
    } else {
      QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "DecodeCurrentAccessUnit(), FmoParamUpdate failed, eSliceType: %d.",
              pSh->eSliceType);
      pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
    }
    return ESliceStep::kStop;
  }
  if (pWalk->bFirstSliceOfPicture && bTargetLayer && !pSh->bIdrFlag && pCtx->pLastDecodedInfo) {
    const int32_t iMaxFrameNum = 1 << pSh->pSps->uiLog2MaxFrameNum;
    const int32_t iPrev = pCtx->bNewSequence ? 0 : pCtx->pLastDecodedInfo->iPrevFrameNum;
    if (!pSh->pSps->bGapsInFrameNumValueAllowedFlag) {
      if (iPrev >= 0 && iPrev != pSh->iFrameNum && (iPrev + 1) % iMaxFrameNum != pSh->iFrameNum) {
        QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING,
                "referencing pictures lost due frame gaps exist, prev_frame_num: %d, curr_frame_num: %d", iPrev,
                pSh->iFrameNum);
        pCtx->iDecodeState |= DS_REF_LOST;
        if (!ConcealmentOn(pCtx)) {
          pCtx->bParamSetsLost = true;
          return ESliceStep::kStop;
        }
      }
    } else {
      // Inferred frames may borrow samples of the newest reference, which a worker may be decoding.
      if (pCtx->pFrameThreading && iPrev >= 0 && iPrev != pSh->iFrameNum && (iPrev + 1) % iMaxFrameNum != pSh->iFrameNum)
        QuelFrameThreadingDrain(pCtx);
      QuelFillFrameNumGap(pCtx);
    }
  }
  pWalk->bFirstSliceOfPicture = false;
  if (bTargetLayer) PicSliceStartsAdd(pCtx, pSh->iFirstMbInSlice);
  if (pSh->eSliceType == P_SLICE || pSh->eSliceType == B_SLICE) {
    const int32_t iRet = InitRefPicList(pCtx, 0, pPic->iPoc);
    if (iRet != 0) {
      if (iRet == ERR_INFO_REF_SPS_MISMATCH) pCtx->iDecodeState |= DS_NO_PARAM_SETS;
      pL->bRefListIncomplete = true;
      pCtx->iDecodeState |= DS_REF_LOST;
      if (pNal->sNalHeaderExt.uiTemporalId <= 1) pCtx->bReferenceLostAtT0 = true;
      QuelLog(LogCtx(pCtx), LOG_LEVEL_DEBUG,
              "reference picture introduced by this frame is lost during transmission! uiTId: %d",
              pNal->sNalHeaderExt.uiTemporalId);
      if (!ConcealmentOn(pCtx)) return ESliceStep::kStop;
    }
    if (pSh->eSliceType == B_SLICE) {
      if (!pSh->bDirectSpatialMvPredFlag) ComputeColocatedTemporalScaling(pCtx);
      CreateImplicitWeightTable(pCtx);
    }
  }
  if (pWalk->bThreaded) {
    // The worker decodes the slice with the lists and weights resolved here.
    if (QuelFrameJobAddSlice(pCtx, pNal) != 0) {
      pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
      return ESliceStep::kStop;
    }
    ++pCtx->iTotalNumMbRec;  // slices handed over so far, while the picture is assembled
    return ESliceStep::kNext;
  }
  // The target layer's macroblocks are reconstructed a row at a time as they are parsed; a layer
  // below it (or parse-only decoding) is parsed only.
  const bool kConstructRows = bTargetLayer && !(pCtx->pParam && pCtx->pParam->bParseOnly);
  int32_t iRet = 0;
  if (kConstructRows) {
    iRet = QuelStartSliceConstruction(pCtx);
    if (iRet == 0) iRet = QuelDecodeAndConstructSlice(pCtx, pNal);
    if (iRet == ERR_MB_CONSTRUCTION || iRet == ERR_MB_RECON_OVERFLOW) {
      pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
      pPic->bComplete = false;
      return ESliceStep::kStop;
    }
  } else {
    iRet = QuelDecodeSlice(pCtx, bFirstOfAu, pNal);
  }
  if (iRet == ERR_MB_SLICE_REDUNDANT) {
    // It adds nothing to the picture, which keeps its state.
    pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
    return ESliceStep::kNext;
  }
  if (iRet != 0) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "DecodeCurrentAccessUnit() failed (%d) in frame: %d uiDId: %d uiQId: %d",
            iRet, pSh->iFrameNum, pNal->sNalHeaderExt.uiDependencyId, pNal->sNalHeaderExt.uiQualityId);
    pCtx->bReferenceLostAtT0 = true;
    pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
    if (!ConcealmentOn(pCtx)) return ESliceStep::kStop;
  }
  // The macroblocks parsed before damage are reconstructed too (concealment fills only the rest),
  // as the frame-threaded workers do.
  if (!kConstructRows && bTargetLayer && (iRet == 0 || pL->sLayerInfo.iTotalMbInCurSlice > 0)) {
    iRet = QuelTargetSliceConstruction(pCtx);
    if (iRet != 0) {
      pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
      pPic->bComplete = false;
      return ESliceStep::kStop;
    }
    QuelDeblockingRecordSlice(pCtx);
  }
  // A picture predicted from an incomplete (concealed) one is incomplete too.
  if (bTargetLayer && pWalk->bRefsComplete && ConcealmentOn(pCtx))
    pWalk->bRefsComplete = CheckRefPicturesComplete(pCtx);
  return ESliceStep::kNext;
}

// Threading: the assembled picture is handed to a worker, or dropped when nothing of it can be
// decoded.
int32_t HandOverAssembledPicture(TagQuelDecoderContext* pCtx, SPicture* pPic, const TagNalUnit* kpFirst,
                                 bool bStopped, uint8_t** ppDst, SBufferInfo* pDstInfo) {
  if ((bStopped && !ConcealmentOn(pCtx)) || pCtx->iTotalNumMbRec == 0) {
    QuelFrameJobDiscard(pCtx);
    pCtx->pCurPicture = nullptr;
    pCtx->iTotalNumMbRec = 0;
    if (pDstInfo) pDstInfo->iFrameReady = 0;
    return GenerateErrorCode(ERR_LEVEL_SLICE_DATA, ERR_INFO_INVALID_ACCESS);
  }
  // What this call met while assembling the picture is reported with it at its hand-out.
  pPic->iThreadFrontState |= pCtx->iDecodeState;
  // Fed unit by unit, the picture's other slices may still come: it is handed over at its end.
  if (pCtx->bKeepPicOpen && !pCtx->bStreamEnded) return 0;
  return SubmitThreadedPicture(pCtx, kpFirst, ppDst, pDstInfo, false);
}

// Concealment and output of the picture decoded here: a damaged picture is dropped without
// concealment; a picture short of its last macroblock may wait for more slices; missing macroblocks
// are concealed; then the output decision, and the picture is finished.
int32_t ConcealAndOutputPicture(TagQuelDecoderContext* pCtx, SPicture* pPic, const TagNalUnit* kpFirst,
                                bool bStopped, bool bRefsComplete, uint8_t** ppDst, SBufferInfo* pDstInfo) {
  if (!bRefsComplete) {
    pPic->bComplete = false;
    pCtx->iDecodeState |= DS_DATA_CONCEALED;
  }
  if (bStopped && !ConcealmentOn(pCtx)) {
    // The damaged picture is dropped (the pool takes it back since it is not a reference).
    pCtx->pCurPicture = nullptr;
    pCtx->iTotalNumMbRec = 0;
    if (pDstInfo) pDstInfo->iFrameReady = 0;
    return GenerateErrorCode(ERR_LEVEL_SLICE_DATA, ERR_INFO_INVALID_ACCESS);
  }
  const int32_t kiTotalMbs = static_cast<int32_t>(pCtx->pSps->uiTotalMbCount);
  if (pCtx->bKeepPicOpen && pCtx->iTotalNumMbRec < kiTotalMbs && pCtx->sMb.pSliceIdc[0] &&
      pCtx->sMb.pSliceIdc[0][kiTotalMbs - 1] < 0) {
    // Decoded at once, but the picture's other slices may still come (7.4.1.2.4): short of its last
    // macroblock it stays in progress until a picture boundary, a delimiter or the end of the stream.
    return 0;
  }
  // With concealment on, missing macroblocks are filled now (after the decoded ones are deblocked).
  const bool kConcealed = ConcealmentOn(pCtx) && ConcealIncompletePicture(pCtx);
  if (!kConcealed && pCtx->iTotalNumMbRec == static_cast<int32_t>(pCtx->pSps->uiTotalMbCount))
    QuelDeblockingFilterPicture(pCtx);
  int32_t iRet = DecodeFrameConstruction(pCtx, ppDst, pDstInfo);
  if (iRet != 0 && pCtx->iTotalNumMbRec < static_cast<int32_t>(pCtx->pSps->uiTotalMbCount) && !pCtx->bDecodeNow &&
      !pCtx->bStreamEnded) {
    // The rest of the picture may follow in the next access-unit fragment.
    return iRet;
  }
  if (iRet != 0 && !ConcealmentOn(pCtx) && pCtx->iTotalNumMbRec < static_cast<int32_t>(pCtx->pSps->uiTotalMbCount)) {
    // Without concealment an incomplete picture is dropped: it must not become a reference.
    pCtx->pCurPicture = nullptr;
    pCtx->iTotalNumMbRec = 0;
    return iRet;
  }
  FinishPicture(pCtx, kpFirst);
  ResizeLayersForNextPicture(pCtx);
  return iRet;
}

}  // namespace

QuelCommon::QuelStatus DecodeCurrentAccessUnit(TagQuelDecoderContext* pCtx, uint8_t** ppDst, SBufferInfo* pDstInfo) {
  TagAccessUnits* pAu = pCtx->pAccessUnitList;
  const uint8_t uiLimit = pCtx->pParam ? pCtx->pParam->uiTargetDqLimit : 255;
  const uint8_t uiTarget = pCtx->uiAuTargetDqId < uiLimit ? pCtx->uiAuTargetDqId : uiLimit;
  const uint32_t uiFirst = pAu->uiAuFirst, uiLast = pAu->uiAuLast;
  if (uiLast >= pAu->uiListUnitCount) return ERR_INFO_INVALID_ACCESS;
  TagNalUnit* pFirst = pAu->pUnits[uiFirst];

  if (ParseOnly(pCtx)) return ParseOnlyAccessUnit(pCtx, ppDst, pDstInfo, uiTarget);

  if (!pCtx->pSps || !pCtx->pPicBuff) {
    pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
    return ERR_INFO_OUT_OF_MEMORY;
  }
  const bool kThreaded = QuelFrameThreadingUsable(pCtx) && uiTarget == 0;
  if (pCtx->pFrameThreading && !kThreaded) LeaveFrameThreads(pCtx);
  if (!pCtx->pCurPicture && !kThreaded && pCtx->bLastPicComplete && ContinuesLastPicture(pCtx, pFirst)) {
    // More slices of a picture already complete and handed on: they start at macroblocks it decoded,
    // so they are dropped as its worker drops them with frame threads.
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "DecodeCurrentAccessUnit(): slice at MB %d of a complete picture dropped.",
            pFirst->sSliceHeader.iFirstMbInSlice);
    pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
    if (pDstInfo) pDstInfo->iFrameReady = 0;
    return GenerateErrorCode(ERR_LEVEL_SLICE_DATA, ERR_INFO_INVALID_ACCESS);
  }
  if (!pCtx->pCurPicture) {
    const int32_t iRet = BeginPicture(pCtx, pFirst, kThreaded);
    if (iRet != 0) return iRet;
  }
  SPicture* pPic = pCtx->pCurPicture;
  for (uint32_t i = uiFirst; i <= uiLast; i++) pAu->pUnits[i]->sSliceHeader.iPoc = pPic->iPoc;

  TagAuSliceWalk sWalk = {pPic, uiTarget, kThreaded, pCtx->iTotalNumMbRec == 0, true};
  bool bStopped = false;
  for (uint32_t i = uiFirst; i <= uiLast; i++) {
    TagNalUnit* pNal = pAu->pUnits[i];
    if (pNal->sNalHeaderExt.uiLayerDqId > uiTarget) continue;
    const ESliceStep eStep = DecodeAccessUnitSlice(pCtx, pNal, i == uiFirst, &sWalk);
    if (eStep == ESliceStep::kNoLayer) break;
    if (eStep == ESliceStep::kStop) {
      bStopped = true;
      break;
    }
  }
  if (pCtx->iDecodeState & DS_REF_LOST) pPic->bComplete = false;

  if (kThreaded) return HandOverAssembledPicture(pCtx, pPic, pFirst, bStopped, ppDst, pDstInfo);
  return ConcealAndOutputPicture(pCtx, pPic, pFirst, bStopped, sWalk.bRefsComplete, ppDst, pDstInfo);
}

void CheckAndFinishLastPic(TagQuelDecoderContext* pCtx, uint8_t** ppDst, SBufferInfo* pDstInfo) {
  TagParamSetTables* pT = &pCtx->sParamSetTables;
  TagAccessUnits* pAu = pCtx->pAccessUnitList;
  const int32_t eType = pCtx->iCurNalType;
  const bool bMarker = eType == NAL_UNIT_AU_DELIMITER || eType == NAL_UNIT_SEI ||
                       (eType == NAL_UNIT_SPS && (pT->iPendingOverwrites & 0x2)) ||
                       (eType == NAL_UNIT_PPS && (pT->iPendingOverwrites & 0x1)) ||
                       (eType == NAL_UNIT_SUBSET_SPS && (pT->iPendingOverwrites & 0x4));
  if (bMarker && pAu->uiListUnitCount > 0 && !pCtx->pThreadSlot) {
    pAu->uiAuLast = pAu->uiListUnitCount - 1;
    pCtx->bAuComplete = true;
    ConstructAccessUnit(pCtx, ppDst, pDstInfo);
  }
  // A picture whose slices all failed at their first macroblock is still a picture in progress.
  if (ParseOnly(pCtx) || !pCtx->pCurPicture || (pCtx->iTotalNumMbRec == 0 && !pCtx->bPicSliceStartsUsed)) return;
  bool bFinish = bMarker || pCtx->bStreamEnded || pCtx->bDecodeNow;
  if (!bFinish && pAu->uiListUnitCount > 0) bFinish = !ContinuesLastPicture(pCtx, pAu->pUnits[0]);
  if (!bFinish) return;
  HandOverWaitingPicture(pCtx, ppDst, pDstInfo);
  if (QuelFrameJobPending(pCtx)) {
    // A picture assembled for a worker: its last slice has come.
    TagNalUnit sFirst;
    memset(&sFirst, 0, sizeof(sFirst));
    if (pCtx->pLastDecodedInfo) {
      sFirst.sNalHeaderExt = pCtx->pLastDecodedInfo->sLastNalHdrExt;
      sFirst.sSliceHeader = pCtx->pLastDecodedInfo->sLastSliceHeader;
    }
    const bool bSavedNow = pCtx->bDecodeNow;
    pCtx->bDecodeNow = true;
    if (SubmitThreadedPicture(pCtx, &sFirst, ppDst, pDstInfo, true) != 0 && pCtx->pCurPicture == nullptr) {
      const TagLastDecPicInfo* kpLast = pCtx->pLastDecodedInfo;
      const bool bNonRef = !kpLast || kpLast->sLastNalHdrExt.sNalUnitHeader.uiNalRefIdc == 0 ||
                           kpLast->sLastNalHdrExt.uiTemporalId > 0;
      pCtx->iDecodeState |= bNonRef ? DS_BITSTREAM_ERROR : DS_NO_PARAM_SETS;
    }
    pCtx->bDecodeNow = bSavedNow;
    return;
  }
  // The previous picture misses macroblocks and no more of it will come.
  if (ConcealmentOn(pCtx)) ConcealIncompletePicture(pCtx);
  const bool bSavedNow = pCtx->bDecodeNow;
  pCtx->bDecodeNow = true;
  const int32_t iRet = DecodeFrameConstruction(pCtx, ppDst, pDstInfo);
  pCtx->bDecodeNow = bSavedNow;
  if (iRet != 0) {
    const TagLastDecPicInfo* kpLast = pCtx->pLastDecodedInfo;
    const bool bNonRef = !kpLast || kpLast->sLastNalHdrExt.sNalUnitHeader.uiNalRefIdc == 0 ||
                         kpLast->sLastNalHdrExt.uiTemporalId > 0;
    pCtx->iDecodeState |= bNonRef ? DS_BITSTREAM_ERROR : DS_NO_PARAM_SETS;
    pCtx->pCurPicture = nullptr;
    pCtx->iTotalNumMbRec = 0;
    return;
  }
  if (pCtx->pLastDecodedInfo) {
    TagNalUnit sFirst;
    memset(&sFirst, 0, sizeof(sFirst));
    sFirst.sNalHeaderExt = pCtx->pLastDecodedInfo->sLastNalHdrExt;
    sFirst.sSliceHeader = pCtx->pLastDecodedInfo->sLastSliceHeader;
    FinishPicture(pCtx, &sFirst);
  } else {
    pCtx->pCurPicture = nullptr;
    pCtx->iTotalNumMbRec = 0;
  }
}

void DecodeFinishUpdate(TagQuelDecoderContext* pCtx) {
  TagParamSetTables* pT = &pCtx->sParamSetTables;
  pCtx->bNewSequence = false;
  // Replacements are parsed into the extra slot behind the regular ones, index MAX_PPS_COUNT or
  // MAX_SPS_COUNT, and copied here once the units that used the old set are done. Bit 0x1 stands
  // for a PPS, 0x2 for an SPS and 0x4 for a subset SPS; several may be pending at once.
  if (pT->iPendingOverwrites) {
    if (pT->iPendingOverwrites & 0x1) {
      const int32_t iId = pT->iOverwritePpsId;
      if (iId >= 0 && iId < MAX_PPS_COUNT) {
        pT->sPpsBuffer[iId] = pT->sPpsBuffer[MAX_PPS_COUNT];
        pT->bPpsPresent[iId] = true;
        // Slice-group maps of this id are rebuilt from the new set.
        pCtx->sFmoList[iId].bActiveFlag = false;
      }
    }
    if (pT->iPendingOverwrites & 0x2) {
      const int32_t iId = pT->iOverwriteSpsId;
      if (iId >= 0 && iId < MAX_SPS_COUNT) {
        pT->sSpsBuffer[iId] = pT->sSpsBuffer[MAX_SPS_COUNT];
        pT->bSpsPresent[iId] = true;
        // A changed SPS can alter size and reference rules, so the next access unit starts a new
        // sequence. A replaced PPS does not have that effect.
        pCtx->bNewSequence = true;
      }
    }
    if (pT->iPendingOverwrites & 0x4) {
      const int32_t iId = pT->iOverwriteSubsetSpsId;
      if (iId >= 0 && iId < MAX_SPS_COUNT) {
        pT->sSubsetSpsBuffer[iId] = pT->sSubsetSpsBuffer[MAX_SPS_COUNT];
        pT->bSubsetSpsPresent[iId] = true;
        pCtx->bNewSequence = true;
      }
    }
    pT->iPendingOverwrites = 0;
  } else {
    // With nothing to install, a sequence start announced earlier is taken over now and the
    // announcement is used up.
    pCtx->bNewSequence = pCtx->bNextNewSeqBegin;
    pCtx->bNextNewSeqBegin = false;
  }
  // Emptying the active table makes QuelDecodeInitAccessUnitStart see a different highest layer
  // and start the sequence. While macroblocks of an open picture exist, the table is left alone.
  if (pCtx->bNewSequence && pCtx->iTotalNumMbRec == 0) memset(pT->pActiveLayerSps, 0, sizeof(pT->pActiveLayerSps));
}

}  // namespace QuelDec
