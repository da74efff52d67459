// Zorvan. Licensed under the BSD 2-Clause licence.
// au_parser.cpp: byte-stream scan, emulation-prevention removal, NAL header routing, access-unit
// boundaries, raw and parse-only buffers, the NAL unit list
#include "decoder/au_parser.h"

#include <stddef.h>
#include <string.h>

#include "common/memory_align.h"
#include "decoder/decoder_core.h"
#include "decoder/slice_header.h"

namespace QuelDec {

namespace {

// Splits a start-code-delimited byte stream into NAL units, copies them without
// emulation-prevention bytes into a raw buffer, and collects slice units in a list until an access
// unit is complete and goes to ConstructAccessUnit. Parameter sets are parsed as they arrive.
// Listed units keep pointers into the raw buffer, and in parse-only mode into a second buffer of
// re-emitted slices, so moving either buffer must relocate them. QuelInitStaticMemory has to run
// before QuelDecodeBs, which otherwise reports DS_INIT_EXPECTED.
inline TagLogContext* LogCtx(TagQuelDecoderContext* pCtx) { return &pCtx->sLogCtx; }

// Without a parameter block concealment counts as off, so damaged units then complete the pending
// access unit.
inline bool ConcealmentOn(const TagQuelDecoderContext* kpCtx) {
  return kpCtx->pParam && kpCtx->pParam->eErrorConMethod != 0;
}

inline bool ParseOnly(const TagQuelDecoderContext* kpCtx) { return kpCtx->pParam && kpCtx->pParam->bParseOnly; }

// Ends the pending access unit at the last unit in the list. bOnlyWithoutConcealment: the completion
// flag is set only when concealment is off (damaged-unit paths).
void EndPendingAccessUnit(TagQuelDecoderContext* pCtx, bool bOnlyWithoutConcealment) {
  TagAccessUnits* pAu = pCtx->pAccessUnitList;
  // An empty list must leave here: the unsigned count minus 1 would wrap to a huge index.
  if (pAu->uiListUnitCount == 0) return;
  pAu->uiAuLast = pAu->uiListUnitCount - 1;
  // With concealment on, the damaged-unit paths still record uiAuLast but leave bAuComplete alone,
  // so this call does not trigger decoding.
  if (!bOnlyWithoutConcealment || !ConcealmentOn(pCtx)) pCtx->bAuComplete = true;
}

// Total capacity from head to limit, not the room left behind pWritePos.
int32_t BufferSize(const TagDataBuffer* kpBuf) { return static_cast<int32_t>(kpBuf->pBufLimit - kpBuf->pHead); }

// Moves every pointer into [pOld, pOld + iSize) by iDelta bytes: the readers of the pending units
// and their parse-only positions.
void RelocatePendingUnits(TagQuelDecoderContext* pCtx, bool bSaved, const uint8_t* kpOld, int32_t iSize,
                          ptrdiff_t iDelta) {
  // Must run while kpOld still describes the old address range, because membership is decided by
  // comparing the stored pointers with it.
  TagAccessUnits* pAu = pCtx->pAccessUnitList;
  for (uint32_t i = 0; i < pAu->uiListUnitCount; i++) {
    TagNalUnit* pNal = pAu->pUnits[i];
    if (bSaved) {
      if (pNal->pNalPos >= kpOld && pNal->pNalPos < kpOld + iSize) pNal->pNalPos += iDelta;
    } else {
      TagBitStringAux* pBs = &pNal->sSliceBitsRead;
      // The end is inclusive here, unlike the test for saved positions: a reader starting exactly
      // at kpOld + iSize is moved too.
      if (pBs->pBufStart >= kpOld && pBs->pBufStart <= kpOld + iSize) {
        // Start, end and cursor shift by the same amount, so the reader keeps its position within
        // the unit.
        pBs->pBufStart += iDelta;
        pBs->pBufEnd += iDelta;
        pBs->pBufCur += iDelta;
      }
    }
  }
}

// Lowest position in the buffer still used by a pending unit, or null when none is.
uint8_t* LowestPendingPos(TagQuelDecoderContext* pCtx, bool bSaved) {
  TagAccessUnits* pAu = pCtx->pAccessUnitList;
  TagDataBuffer* pBuf = bSaved ? &pCtx->sSavedData : &pCtx->sRawData;
  uint8_t* pLow = nullptr;
  for (uint32_t i = 0; i < pAu->uiListUnitCount; i++) {
    TagNalUnit* pNal = pAu->pUnits[i];
    uint8_t* p = bSaved ? pNal->pNalPos : pNal->sSliceBitsRead.pBufStart;
    // Units without a position, or with one outside this buffer, do not hold back its reuse.
    if (!p || p < pBuf->pHead || p >= pBuf->pBufLimit) continue;
    // The slice reader starts after the NAL header (at most 4 bytes in).
    if (!bSaved) p = p - 4 < pBuf->pHead ? pBuf->pHead : p - 4;
    // For raw data p has been backed up by 4 bytes but not past the head: a reader at head + 10
    // gives head + 6, one at head + 2 gives the head itself.
    if (!pLow || p < pLow) pLow = p;
  }
  return pLow;
}

// Grows one buffer to iNewSize, keeping its contents and every pointer into it.
int32_t GrowBuffer(TagQuelDecoderContext* pCtx, bool bSaved, int32_t iNewSize) {
  // iNewSize must not be below the current capacity, since the whole old capacity is copied,
  // whatever pWritePos says.
  TagDataBuffer* pBuf = bSaved ? &pCtx->sSavedData : &pCtx->sRawData;
  const char* kpTag = bSaved ? "pCtx->sSavedData.pHead" : "pCtx->sRawData.pHead";
  uint8_t* pNew = static_cast<uint8_t*>(pCtx->pAllocator->QuelMalloc(iNewSize, kpTag));
  // On failure the old buffer and the pointers into it stay as they were; the caller just gets the
  // error and the state bit.
  if (!pNew) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR,
            bSaved ? "ExpandBsBuffer() Failed for malloc pNewSavedBsBuff (%d)" : "ExpandBsBuffer() Failed for malloc pNewBsBuff (%d)",
            iNewSize);
    pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
    return ERR_INFO_OUT_OF_MEMORY;
  }
  const int32_t iOldSize = BufferSize(pBuf);
  memcpy(pNew, pBuf->pHead, iOldSize);
  memset(pNew + iOldSize, 0, iNewSize - iOldSize);
  const ptrdiff_t iDelta = pNew - pBuf->pHead;
  // Needs the old pHead to recognise affected units, so it comes before pHead is replaced below.
  RelocatePendingUnits(pCtx, bSaved, pBuf->pHead, iOldSize, iDelta);
  // Adding the same distance keeps the offsets of both positions: a write position 500 bytes into
  // the old buffer is 500 bytes into the new one.
  pBuf->pDataStart += iDelta;
  pBuf->pWritePos += iDelta;
  pCtx->pAllocator->QuelFree(pBuf->pHead, kpTag);
  pBuf->pHead = pNew;
  pBuf->pBufLimit = pNew + iNewSize;
  return 0;
}

// Makes room for iNeed bytes at the write position. The buffer restarts at its head only when no
// pending unit lives there; otherwise the pending bytes move to the head (compaction) or the
// buffer grows, so that a unit waiting for its access unit is never overwritten.
int32_t EnsureRoom(TagQuelDecoderContext* pCtx, bool bSaved, int32_t iNeed) {
  TagDataBuffer* pBuf = bSaved ? &pCtx->sSavedData : &pCtx->sRawData;
  // Enough room at the tail, so nothing moves. On the other paths the buffer may move or restart,
  // and callers must read pWritePos again after this call.
  if (pBuf->pBufLimit - pBuf->pWritePos >= iNeed) return 0;
  uint8_t* pLow = LowestPendingPos(pCtx, bSaved);
  if (!pLow) {
    pBuf->pWritePos = pBuf->pDataStart = pBuf->pHead;
    if (pBuf->pBufLimit - pBuf->pWritePos >= iNeed) return 0;
    // Reached when iNeed exceeds the whole capacity, since writing already restarts at the head. A
    // need of 1000 bytes in an 800-byte buffer asks for 2000.
    return GrowBuffer(pCtx, bSaved, iNeed * 2 > BufferSize(pBuf) * 2 ? iNeed * 2 : BufferSize(pBuf) * 2);
  }
  // The span from the oldest pending byte to the write position has to survive; what lies before
  // pLow can be given up.
  const int32_t iKeep = static_cast<int32_t>(pBuf->pWritePos - pLow);
  // Compaction pays off only if the kept bytes and the new ones fit together and there is a gap at
  // the head to reclaim.
  if (iKeep + iNeed <= BufferSize(pBuf) && pLow > pBuf->pHead) {
    const ptrdiff_t iDelta = pBuf->pHead - pLow;
    // Source and destination can overlap, hence memmove. The relocation afterwards is given the
    // old place, pLow, because the units still point there.
    memmove(pBuf->pHead, pLow, iKeep);
    RelocatePendingUnits(pCtx, bSaved, pLow, iKeep, iDelta);
    pBuf->pDataStart = pBuf->pHead;
    pBuf->pWritePos = pBuf->pHead + iKeep;
    if (pBuf->pBufLimit - pBuf->pWritePos >= iNeed) return 0;
  }
  // Computed in 64 bits so that the doubling cannot wrap. With 300 bytes kept, 500 needed and a
  // capacity of 600, the choice is between 1600 and 1200, and 1600 wins.
  const int64_t iWant = 2 * (static_cast<int64_t>(iKeep) + iNeed);
  const int64_t iDouble = 2 * static_cast<int64_t>(BufferSize(pBuf));
  const int64_t iSize = iWant > iDouble ? iWant : iDouble;
  // GrowBuffer takes a 32-bit size, so anything larger is reported as out of memory instead of
  // being truncated.
  if (iSize > 0x7FFFFFF0) {
    pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
    return ERR_INFO_OUT_OF_MEMORY;
  }
  return GrowBuffer(pCtx, bSaved, static_cast<int32_t>(iSize));
}

// Parse-only re-emission of a slice unit: four-byte start code, the unit as received without its
// trailing zero bytes; a scalable unit becomes a single-layer slice (header byte rewritten, the
// three extension bytes dropped).
int32_t ReEmitSliceUnit(TagQuelDecoderContext* pCtx, TagNalUnit* pNal, const uint8_t* kpSrcNal, int32_t iSrcLen) {
  while (iSrcLen > 0 && kpSrcNal[iSrcLen - 1] == 0) iSrcLen--;
  // A unit made of zero bytes alone has nothing left to emit.
  if (iSrcLen <= 0) return ERR_INFO_INVALID_ACCESS;
  const bool bExt = pNal->sNalHeaderExt.sNalUnitHeader.eNalUnitType == NAL_UNIT_CODED_SLICE_EXT;
  // One header byte and three extension bytes must be present before they can be taken apart.
  if (bExt && iSrcLen < 4) return ERR_INFO_INVALID_ACCESS;
  // A 100-byte scalable unit becomes 4 + 97 = 101 bytes, a plain slice of the same size 4 + 100 =
  // 104.
  const int32_t iOutLen = 4 + (bExt ? iSrcLen - 3 : iSrcLen);
  // This may move the saved buffer, so the destination is taken from pWritePos only afterwards.
  if (EnsureRoom(pCtx, true, iOutLen + NAL_PADDING_BYTES)) return ERR_INFO_OUT_OF_MEMORY;
  uint8_t* pDst = pCtx->sSavedData.pWritePos;
  pDst[0] = pDst[1] = pDst[2] = 0;
  pDst[3] = 1;
  if (bExt) {
    const uint8_t uiType = pNal->sNalHeaderExt.bIdrFlag ? NAL_UNIT_CODED_SLICE_IDR : NAL_UNIT_CODED_SLICE;
    // The mask 0xE0 keeps the top three bits, among them the reference indication, and the low
    // five receive the plain slice type. A header byte of 0x74 with the IDR flag clear becomes
    // 0x60 | NAL_UNIT_CODED_SLICE.
    pDst[4] = static_cast<uint8_t>((kpSrcNal[0] & 0xE0) | uiType);
    // Skips the old header byte and the three extension bytes. The source is the unit as received,
    // so its emulation-prevention bytes are carried over unchanged.
    memcpy(pDst + 5, kpSrcNal + 4, iSrcLen - 4);
  } else {
    memcpy(pDst + 4, kpSrcNal, iSrcLen);
  }
  pNal->pNalPos = pDst;
  pNal->iNalLength = iOutLen;
  // Advances by the emitted bytes alone; the padding was just reserved, and the next unit
  // overwrites it.
  pCtx->sSavedData.pWritePos += iOutLen;
  return 0;
}

// Parse-only: keeps a received parameter set for re-emission before the next slice unit.
void QueueParamSetCopy(TagQuelDecoderContext* pCtx, const TagParamSetBsInfo* kpInfo) {
  if (kpInfo->iBsLen <= 0) return;
  // A full queue gives up its oldest entry. Sets and tags are separate arrays with a shared index,
  // so both shift together.
  if (pCtx->iPsQueueCount == MAX_QUEUED_PARAM_SETS) {
    memmove(&pCtx->sPsQueue[0], &pCtx->sPsQueue[1], sizeof(pCtx->sPsQueue[0]) * (MAX_QUEUED_PARAM_SETS - 1));
    memmove(&pCtx->uiPsQueueTag[0], &pCtx->uiPsQueueTag[1], sizeof(uint32_t) * (MAX_QUEUED_PARAM_SETS - 1));
    pCtx->iPsQueueCount--;
  }
  pCtx->sPsQueue[pCtx->iPsQueueCount] = *kpInfo;
  // The tag places the set in the stream: one arriving after five accepted slice units gets tag 5,
  // the ordinal the next slice unit will carry.
  pCtx->uiPsQueueTag[pCtx->iPsQueueCount] = pCtx->uiSliceUnitsReceived;
  pCtx->iPsQueueCount++;
}

}  // namespace

// Length in bits without the trailing bits found in the last byte. That byte must be the real end
// of the payload, which is why ParseNalHeader cuts trailing zero bytes and counts them as
// consumed.
int32_t RbspBitLength(const uint8_t* kpBuf, int32_t iLen) {
  if (iLen <= 0) return 0;
  return iLen * 8 - BsGetTrailingBits(kpBuf + iLen - 1);
}

// Finds the first 1 that follows at least two zeros and returns the position behind it, so three-
// and four-byte start codes are both accepted. For 00 00 00 01 67 the offset is 4. A start code at
// the very end yields an offset equal to iBufSize.
const uint8_t* DetectStartCodePrefix(const uint8_t* kpBuf, int32_t* pOffset, int32_t iBufSize) {
  int32_t iZeros = 0;
  for (int32_t i = 0; i < iBufSize; i++) {
    if (kpBuf[i] == 0) {
      iZeros++;
    } else {
      if (kpBuf[i] == 1 && iZeros >= 2) {
        *pOffset = i + 1;
        return kpBuf + i + 1;
      }
      iZeros = 0;
    }
  }
  *pOffset = 0;
  return nullptr;
}

// Reads three bytes, so the caller checks the payload length first. The embedded sNalUnitHeader is
// left alone.
void DecodeNalHeaderExt(TagNalUnit* pNal, const uint8_t* kpSrc) {
  TagNalUnitHeaderExt* pExt = &pNal->sNalHeaderExt;
  pExt->bIdrFlag = (kpSrc[0] >> 6) & 1;
  pExt->uiPriorityId = kpSrc[0] & 0x3F;
  pExt->bNoInterLayerPredFlag = (kpSrc[1] >> 7) & 1;
  pExt->uiDependencyId = (kpSrc[1] >> 4) & 0x07;
  pExt->uiQualityId = kpSrc[1] & 0x0F;
  pExt->uiTemporalId = (kpSrc[2] >> 5) & 0x07;
  pExt->bUseRefBasePicFlag = (kpSrc[2] >> 4) & 1;
  pExt->bDiscardableFlag = (kpSrc[2] >> 3) & 1;
  pExt->bOutputFlag = (kpSrc[2] >> 2) & 1;
  pExt->uiReservedThree2Bits = kpSrc[2] & 0x03;
  // Dependency and quality id together as one number. With kpSrc[1] = 0x92 the dependency id is 1,
  // the quality id 2 and this value 0x12 = 18.
  pExt->uiLayerDqId = kpSrc[1] & 0x7F;
}

// Copies the extension fields one by one, not as a struct, so that the slice keeps its own
// sNalUnitHeader with its type and reference value. The caller then sets bIdrFlag from the slice
// type.
void PrefetchNalHeaderExtSyntax(TagQuelDecoderContext* pCtx, TagNalUnit* pNal, const TagPrefixNalUnit* kpPrefix) {
  (void)pCtx;
  TagNalUnitHeaderExt* pDst = &pNal->sNalHeaderExt;
  const TagNalUnitHeaderExt* kpSrc = &kpPrefix->sNalHeaderExt;
  pDst->bIdrFlag = kpSrc->bIdrFlag;
  pDst->uiPriorityId = kpSrc->uiPriorityId;
  pDst->bNoInterLayerPredFlag = kpSrc->bNoInterLayerPredFlag;
  pDst->uiDependencyId = kpSrc->uiDependencyId;
  pDst->uiQualityId = kpSrc->uiQualityId;
  pDst->uiTemporalId = kpSrc->uiTemporalId;
  pDst->bUseRefBasePicFlag = kpSrc->bUseRefBasePicFlag;
  pDst->bDiscardableFlag = kpSrc->bDiscardableFlag;
  pDst->bOutputFlag = kpSrc->bOutputFlag;
  pDst->uiReservedThree2Bits = kpSrc->uiReservedThree2Bits;
  pDst->uiLayerDqId = kpSrc->uiLayerDqId;
  pNal->sSliceHeaderExt.bStoreRefBasePicFlag = kpPrefix->bStoreRefBasePicFlag;
  pNal->sSliceHeaderExt.sRefBasePicMarking = kpPrefix->sRefPicBaseMarking;
}

QuelCommon::QuelStatus ParseSei(TagQuelDecoderContext* pCtx, TagBitStringAux* pBs) {
  (void)pCtx;
  (void)pBs;
  return 0;
}

QuelCommon::QuelStatus ParsePrefixNalUnit(TagQuelDecoderContext* pCtx, TagBitStringAux* pBs) {
  TagPrefixNalUnit* pPrefix = &pCtx->sLastPrefixNal;
  const int32_t kiErr = GenerateErrorCode(ERR_LEVEL_NAL_UNIT_HEADER, ERR_INFO_INVALID_ACCESS);
  uint32_t v;
  if (pPrefix->sNalHeaderExt.sNalUnitHeader.uiNalRefIdc != 0) {
    QUEL_READ_FLAG(pBs, v, kiErr);
    pPrefix->bStoreRefBasePicFlag = v;
    if ((pPrefix->sNalHeaderExt.bUseRefBasePicFlag || pPrefix->bStoreRefBasePicFlag) &&
        !pPrefix->sNalHeaderExt.bIdrFlag) {
      int32_t iRet = ParseRefBasePicMarking(pBs, &pPrefix->sRefPicBaseMarking);
      if (iRet) return iRet;
    }
    QUEL_READ_FLAG(pBs, v, kiErr);
    pPrefix->bPrefixNalUnitAdditionalExtFlag = v;
    if (v) {
      QUEL_READ_FLAG(pBs, v, kiErr);
      pPrefix->bPrefixNalUnitExtFlag = v;
    }
  }
  return 0;
}

// SPS identity is judged by address, not by content. A layer with no active SPS counts as a new
// sequence only through the IDR flag.
bool CheckNextAuNewSeq(TagQuelDecoderContext* pCtx, const TagNalUnit* kpCurNal, const TagSps* kpSps) {
  const TagSps* kpActive = pCtx->sParamSetTables.pActiveLayerSps[kpCurNal->sNalHeaderExt.uiDependencyId];
  return (kpActive && kpActive != kpSps) || kpCurNal->sNalHeaderExt.bIdrFlag;
}

bool CheckAccessUnitBoundary(TagQuelDecoderContext* pCtx, const TagNalUnit* kpCurNal, const TagNalUnit* kpLastNal,
                             const TagSps* kpSps) {
  const TagNalUnitHeaderExt* kpCur = &kpCurNal->sNalHeaderExt;
  const TagNalUnitHeaderExt* kpLast = &kpLastNal->sNalHeaderExt;
  const TagSliceHeaders* kpCurSh = &kpCurNal->sSliceHeader;
  const TagSliceHeaders* kpLastSh = &kpLastNal->sSliceHeader;
  const TagSps* kpActive = pCtx->sParamSetTables.pActiveLayerSps[kpCur->uiDependencyId];
  if (kpActive && kpActive != kpSps) return true;
  if (kpCur->uiTemporalId != kpLast->uiTemporalId) return true;
  // G.7.4.1.2.4: a slice of a higher dependency layer continues the access unit; frame numbers, picture
  // order counts, reference and IDR flags are compared only within one dependency layer.
  if (kpCur->uiDependencyId > kpLast->uiDependencyId) return false;
  if (kpCurSh->iFrameNum != kpLastSh->iFrameNum) return true;
  if (kpCur->uiDependencyId == kpLast->uiDependencyId && kpCurSh->iPpsId != kpLastSh->iPpsId) return true;
  if (kpCur->uiDependencyId < kpLast->uiDependencyId) return true;
  if (kpCurSh->iRedundantPicCnt < kpLastSh->iRedundantPicCnt) return true;
  if (kpCurSh->bFieldPicFlag != kpLastSh->bFieldPicFlag || kpCurSh->bBottomFieldFlag != kpLastSh->bBottomFieldFlag)
    return true;
  if ((kpCur->sNalUnitHeader.uiNalRefIdc != 0) != (kpLast->sNalUnitHeader.uiNalRefIdc != 0)) return true;
  if (kpCur->bIdrFlag != kpLast->bIdrFlag) return true;
  if (kpCur->bIdrFlag && kpCurSh->uiIdrPicId != kpLastSh->uiIdrPicId) return true;
  if (kpSps->uiPocType == 0) {
    if (kpCurSh->iPicOrderCntLsb != kpLastSh->iPicOrderCntLsb ||
        kpCurSh->iDeltaPicOrderCntBottom != kpLastSh->iDeltaPicOrderCntBottom)
      return true;
  } else if (kpSps->uiPocType == 1) {
    if (kpCurSh->iDeltaPicOrderCnt[0] != kpLastSh->iDeltaPicOrderCnt[0] ||
        kpCurSh->iDeltaPicOrderCnt[1] != kpLastSh->iDeltaPicOrderCnt[1])
      return true;
  }
  return false;
}

bool RepeatsSliceStart(const TagAccessUnits* kpAu, const TagNalUnit* kpCur) {
  if (kpAu->uiListUnitCount < 2) return false;
  const uint32_t kuiPrev = kpAu->uiListUnitCount - 2;
  const int32_t kiFirstMb = kpCur->sSliceHeader.iFirstMbInSlice;
  const TagNalUnit* kpLast = kpAu->pUnits[kuiPrev];
  // Slices in address order cannot repeat an earlier start; only a step back needs the search.
  if (kpLast->sNalHeaderExt.uiLayerDqId == kpCur->sNalHeaderExt.uiLayerDqId &&
      kpLast->sSliceHeader.iFirstMbInSlice < kiFirstMb)
    return false;
  for (uint32_t i = 0; i <= kuiPrev; ++i) {
    const TagNalUnit* kpUnit = kpAu->pUnits[i];
    if (kpUnit->sNalHeaderExt.uiLayerDqId == kpCur->sNalHeaderExt.uiLayerDqId &&
        kpUnit->sSliceHeader.iFirstMbInSlice == kiFirstMb)
      return true;
  }
  return false;
}

// Works from two headers alone, without the active SPS table. It is stricter than
// CheckAccessUnitBoundary: a drop in quality id and a PPS or SPS id change across layers also
// count as a boundary.
bool CheckAccessUnitBoundaryExt(const TagNalUnitHeaderExt* kpLast, const TagNalUnitHeaderExt* kpCur,
                                const TagSliceHeaders* kpLastSh, const TagSliceHeaders* kpCurSh) {
  if (kpCur->uiTemporalId != kpLast->uiTemporalId) return true;
  if (kpCurSh->iFrameNum != kpLastSh->iFrameNum) return true;
  if (kpCur->uiDependencyId < kpLast->uiDependencyId || kpCur->uiQualityId < kpLast->uiQualityId) return true;
  if (kpCurSh->iPpsId != kpLastSh->iPpsId || kpCurSh->iSpsId != kpLastSh->iSpsId) return true;
  if (kpCurSh->iRedundantPicCnt < kpLastSh->iRedundantPicCnt) return true;
  if (kpCurSh->bFieldPicFlag != kpLastSh->bFieldPicFlag || kpCurSh->bBottomFieldFlag != kpLastSh->bBottomFieldFlag)
    return true;
  if ((kpCur->sNalUnitHeader.uiNalRefIdc != 0) != (kpLast->sNalUnitHeader.uiNalRefIdc != 0)) return true;
  if (kpCur->bIdrFlag != kpLast->bIdrFlag) return true;
  if (kpCur->bIdrFlag && kpCurSh->uiIdrPicId != kpLastSh->uiIdrPicId) return true;
  // A header without its parameter sets cannot be compared further and counts as a boundary. This
  // must precede the use of pSps below.
  if (!kpCurSh->pSps || !kpLastSh->pSps || !kpCurSh->pPps || !kpLastSh->pPps) return true;
  const TagSps* kpSps = kpCurSh->pSps;
  if (kpSps->uiPocType == 0) {
    if (kpCurSh->iPicOrderCntLsb != kpLastSh->iPicOrderCntLsb ||
        kpCurSh->iDeltaPicOrderCntBottom != kpLastSh->iDeltaPicOrderCntBottom)
      return true;
  } else if (kpSps->uiPocType == 1) {
    if (kpCurSh->iDeltaPicOrderCnt[0] != kpLastSh->iDeltaPicOrderCnt[0] ||
        kpCurSh->iDeltaPicOrderCnt[1] != kpLastSh->iDeltaPicOrderCnt[1])
      return true;
  }
  return false;
}

uint8_t* ParseNalHeader(TagQuelDecoderContext* pCtx, TagNalUnitHeader* pNalUnitHeader, uint8_t* pNal,
                        int32_t iNalSize, const uint8_t* kpSrcNal, int32_t iSrcNalLen, int32_t* pConsumedBytes) {
  TagParamSetTables* pT = &pCtx->sParamSetTables;
  TagAccessUnits* pAu = pCtx->pAccessUnitList;
  pNalUnitHeader->eNalUnitType = 0;
  *pConsumedBytes = 0;
  while (iNalSize > 0 && pNal[iNalSize - 1] == 0) {
    iNalSize--;
    ++*pConsumedBytes;
  }
  if (iNalSize <= 0) return nullptr;
  const uint8_t uiHead = pNal[0];
  if (uiHead & 0x80) {
    pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
    return nullptr;
  }
  pNalUnitHeader->uiForbiddenZeroBit = 0;
  pNalUnitHeader->uiNalRefIdc = (uiHead >> 5) & 0x03;
  pNalUnitHeader->eNalUnitType = uiHead & 0x1F;
  ++*pConsumedBytes;
  const int32_t eType = pNalUnitHeader->eNalUnitType;
  pCtx->iCurNalType = eType;
  uint8_t* pPayload = pNal + 1;
  int32_t iPayloadLen = iNalSize - 1;

  if (eType != NAL_UNIT_SEI && eType != NAL_UNIT_SPS && eType != NAL_UNIT_AU_DELIMITER) {
    if (!pT->bAnySpsSeen) {
      if (pCtx->bReportNextError && pT->iSpsMissingRun == 0) {
        QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING,
                "parse_nal(), no exist Sequence Parameter Sets ahead of sequence when try to decode NAL(type:%d).",
                eType);
      }
      pT->iSpsMissingRun++;
      if (pCtx->pStatistics) pCtx->pStatistics->iSpsNoExistNalNum++;
      pCtx->iDecodeState = DS_NO_PARAM_SETS;
      return nullptr;
    }
    pT->iSpsMissingRun = 0;
  }
  if (eType != NAL_UNIT_SEI && eType != NAL_UNIT_SPS && eType != NAL_UNIT_PPS && eType != NAL_UNIT_AU_DELIMITER &&
      eType != NAL_UNIT_SUBSET_SPS) {
    if (!pT->bAnyPpsSeen) {
      if (pCtx->bReportNextError && pT->iPpsMissingRun == 0) {
        QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING,
                "parse_nal(), no exist Picture Parameter Sets ahead of sequence when try to decode NAL(type:%d).",
                eType);
      }
      pT->iPpsMissingRun++;
      if (pCtx->pStatistics) pCtx->pStatistics->iPpsNoExistNalNum++;
      pCtx->iDecodeState = DS_NO_PARAM_SETS;
      return nullptr;
    }
    pT->iPpsMissingRun = 0;
  }

  switch (eType) {
    case NAL_UNIT_SEI:
    case NAL_UNIT_AU_DELIMITER:
      if (pAu->uiListUnitCount > 0) EndPendingAccessUnit(pCtx, false);
      return pPayload;

    case NAL_UNIT_PREFIX: {
      TagPrefixNalUnit* pPrefix = &pCtx->sLastPrefixNal;
      pPrefix->uiTimeStamp = pCtx->uiInputTimeStamp;
      if (iPayloadLen <= 2) {
        EndPendingAccessUnit(pCtx, true);
        pPrefix->bPrefixNalUnitFlag = false;
        pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
        return nullptr;
      }
      TagNalUnit sTmp;
      memset(&sTmp, 0, sizeof(sTmp));
      DecodeNalHeaderExt(&sTmp, pPayload);
      if (sTmp.sNalHeaderExt.uiQualityId != 0 || sTmp.sNalHeaderExt.bUseRefBasePicFlag) {
        QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING,
                "ParseNalHeader() in Prefix Nal Unit:uiQualityId (%d) != 0, bUseRefBasePicFlag (%d) != 0, not supported!",
                sTmp.sNalHeaderExt.uiQualityId, sTmp.sNalHeaderExt.bUseRefBasePicFlag);
        EndPendingAccessUnit(pCtx, true);
        pPrefix->bPrefixNalUnitFlag = false;
        pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
        return nullptr;
      }
      *pConsumedBytes += 3;
      pPrefix->sNalHeaderExt = sTmp.sNalHeaderExt;
      pPrefix->sNalHeaderExt.sNalUnitHeader = *pNalUnitHeader;
      pPrefix->bStoreRefBasePicFlag = false;
      pPrefix->bPrefixNalUnitAdditionalExtFlag = pPrefix->bPrefixNalUnitExtFlag = false;
      memset(&pPrefix->sRefPicBaseMarking, 0, sizeof(pPrefix->sRefPicBaseMarking));
      if (pNalUnitHeader->uiNalRefIdc != 0 && iPayloadLen > 3) {
        TagBitStringAux sBs;
        if (DecInitBits(&sBs, pPayload + 3, RbspBitLength(pPayload + 3, iPayloadLen - 3)) != 0) {
          QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "NAL_UNIT_PREFIX: DecInitBits() fail due invalid access.");
          pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
          return nullptr;
        }
        if (!ParsePrefixNalUnit(pCtx, &sBs).Ok()) {
          // A base-layer decoder may ignore prefix units: the damaged syntax after the header counts
          // as absent (nothing half-read reaches the next slice) and the header is kept.
          QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "NAL_UNIT_PREFIX: ParsePrefixNalUnit() failed, prefix syntax ignored.");
          pPrefix->bStoreRefBasePicFlag = false;
          pPrefix->bPrefixNalUnitAdditionalExtFlag = pPrefix->bPrefixNalUnitExtFlag = false;
          memset(&pPrefix->sRefPicBaseMarking, 0, sizeof(pPrefix->sRefPicBaseMarking));
        }
      }
      pPrefix->bPrefixNalUnitFlag = true;
      return pPayload;
    }

    case NAL_UNIT_CODED_SLICE:
    case NAL_UNIT_CODED_SLICE_IDR:
    case NAL_UNIT_CODED_SLICE_EXT: {
      const bool bHadEarlier = pAu->uiListUnitCount > 0;
      TagNalUnit* pCur = MemGetNextNal(&pCtx->pAccessUnitList, pCtx->pAllocator);
      pAu = pCtx->pAccessUnitList;
      if (!pCur) {
        QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "MemGetNextNal() fail due out of memory.");
        pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
        return nullptr;
      }
      pCur->uiTimeStamp = pCtx->uiInputTimeStamp;
      pCur->sNalHeaderExt.sNalUnitHeader = *pNalUnitHeader;
      pCur->uiUnitOrdinal = pCtx->uiSliceUnitsReceived;
      const bool bExt = eType == NAL_UNIT_CODED_SLICE_EXT;
      if (bExt) {
        bool bDrop = iPayloadLen <= 2;
        if (!bDrop) {
          DecodeNalHeaderExt(pCur, pPayload);
          if (pCur->sNalHeaderExt.uiQualityId != 0) {
            QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "ParseNalHeader():uiQualityId (%d) != 0, MGS not supported!",
                    pCur->sNalHeaderExt.uiQualityId);
            bDrop = true;
          } else if (pCur->sNalHeaderExt.bUseRefBasePicFlag) {
            QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "ParseNalHeader():bUseRefBasePicFlag (%d) != 0, MGS not supported!",
                    1);
            bDrop = true;
          }
        }
        if (bDrop) {
          ForceClearCurrentNal(pAu);
          if (bHadEarlier) EndPendingAccessUnit(pCtx, true);
          pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
          return nullptr;
        }
        *pConsumedBytes += 3;
        pPayload += 3;
        iPayloadLen -= 3;
      } else {
        if (pCtx->sLastPrefixNal.bPrefixNalUnitFlag) {
          PrefetchNalHeaderExtSyntax(pCtx, pCur, &pCtx->sLastPrefixNal);
        } else {
          pCur->sNalHeaderExt.bNoInterLayerPredFlag = true;
          pCur->sNalHeaderExt.bOutputFlag = true;
        }
        pCur->sNalHeaderExt.bIdrFlag = eType == NAL_UNIT_CODED_SLICE_IDR;
        pCur->bAvcBaseFlag = true;
      }
      if (DecInitBits(&pCur->sSliceBitsRead, pPayload, RbspBitLength(pPayload, iPayloadLen)) != 0) {
        ForceClearCurrentNal(pAu);
        if (bHadEarlier) EndPendingAccessUnit(pCtx, true);
        QuelLog(LogCtx(pCtx), LOG_LEVEL_ERROR, "NAL_UNIT_CODED_SLICE: DecInitBits() fail due invalid access.");
        pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
        return nullptr;
      }
      const QuelCommon::QuelStatus kHeader = ParseSliceHeaderSyntaxs(pCtx, &pCur->sSliceBitsRead, bExt);
      const int32_t iRet = kHeader.Code();
      if (iRet != 0) {
        pCtx->iDecodeState |= SliceHeaderStateBits(kHeader);
        ForceClearCurrentNal(pAu);
        // A redundant coded slice is skipped without any error: the primary slices carry the picture.
        if ((iRet & 0xFFFF) == ERR_INFO_UNSUPPORTED_REDUNDANT_PIC) return nullptr;
        if (pAu->uiListUnitCount == 0 && pCur->sNalHeaderExt.bIdrFlag && pCtx->iTotalNumMbRec == 0)
          memset(pT->pActiveLayerSps, 0, sizeof(pT->pActiveLayerSps));
        if (bHadEarlier) EndPendingAccessUnit(pCtx, true);
        pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
        return nullptr;
      }
      if (ParseOnly(pCtx)) {
        if (ReEmitSliceUnit(pCtx, pCur, kpSrcNal, iSrcNalLen) != 0) {
          ForceClearCurrentNal(pAu);
          if (bHadEarlier) EndPendingAccessUnit(pCtx, true);
          if (!(pCtx->iDecodeState & DS_OUT_OF_MEMORY)) pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
          return nullptr;
        }
      }
      pCtx->uiSliceUnitsReceived++;
      const TagSps* kpSps = pCur->sSliceHeader.pSps;
      const TagSps* kpActive = pT->pActiveLayerSps[pCur->sNalHeaderExt.uiDependencyId];
      const bool bNewSeq = (kpActive && kpActive != kpSps) || pCur->sNalHeaderExt.bIdrFlag;
      // A unit of a layer above the target starts no sequence: an access unit begun by it (an
      // enhancement slice after its base picture) is not decoded, and must not make the access unit
      // after it forget the active parameter sets.
      const bool kbAboveTarget = !ParseOnly(pCtx) && pCtx->pParam &&
                                 pCur->sNalHeaderExt.uiLayerDqId > pCtx->pParam->uiTargetDqLimit;
      if (pAu->uiListUnitCount == 1) {
        if (bNewSeq && !kbAboveTarget && pCtx->iTotalNumMbRec == 0)
          memset(pT->pActiveLayerSps, 0, sizeof(pT->pActiveLayerSps));
      } else if (pAu->uiListUnitCount > 1) {
        TagNalUnit* pLast = pAu->pUnits[pAu->uiListUnitCount - 2];
        if (CheckAccessUnitBoundary(pCtx, pCur, pLast, kpSps) || RepeatsSliceStart(pAu, pCur)) {
          pAu->uiAuLast = pAu->uiListUnitCount - 2;
          pCtx->bAuComplete = true;
          pCtx->bNextNewSeqBegin = bNewSeq && !kbAboveTarget;
        }
      }
      return pPayload;
    }

    default:
      return pPayload;
  }
}

QuelCommon::QuelStatus ParseNonVclNal(TagQuelDecoderContext* pCtx, uint8_t* pRbsp, int32_t iRbspLen, const uint8_t* kpSrcNal,
                       int32_t iSrcNalLen) {
  const int32_t eType = pCtx->iCurNalType;
  if (eType != NAL_UNIT_SPS && eType != NAL_UNIT_PPS && eType != NAL_UNIT_SUBSET_SPS) return 0;
  TagBitStringAux sBs;
  int32_t iRet = DecInitBits(&sBs, pRbsp, RbspBitLength(pRbsp, iRbspLen));
  if (iRet == 0) {
    if (eType == NAL_UNIT_PPS) {
      iRet = ParsePps(pCtx, pCtx->sParamSetTables.sPpsBuffer, &sBs, kpSrcNal, iSrcNalLen);
    } else {
      int32_t iW = 0, iH = 0;
      iRet = ParseSps(pCtx, &sBs, &iW, &iH, kpSrcNal, iSrcNalLen);
    }
  } else {
    iRet = GenerateErrorCode(ERR_LEVEL_PARAM_SETS, ERR_INFO_INVALID_ACCESS);
  }
  if (iRet != 0) {
    pCtx->iDecodeState |= ConcealmentOn(pCtx) ? DS_BITSTREAM_ERROR : DS_NO_PARAM_SETS;
    return iRet;
  }
  TagParamSetTables* pT = &pCtx->sParamSetTables;
  if (eType == NAL_UNIT_PPS) pT->bAnyPpsSeen = true;
  if (ParseOnly(pCtx)) {
    // The copy the parser just stored goes out, in stream order, before the next slice unit.
    TagBitStringAux sId;
    uint32_t uiId = 0, v;
    if (DecInitBits(&sId, pRbsp, RbspBitLength(pRbsp, iRbspLen)) == 0) {
      if (eType == NAL_UNIT_PPS) {
        if (BsGetUe(&sId, &uiId) == 0 && uiId < MAX_PPS_COUNT && pT->sPpsBsInfo[uiId].iBsLen > 0)
          QueueParamSetCopy(pCtx, &pT->sPpsBsInfo[uiId]);
      } else if (BsGetBits(&sId, 8, &v) == 0 && (v == 66 || v == 77 || v == 83 || v == 86 || v == 88 || v == 100) &&
                 BsGetBits(&sId, 16, &v) == 0 && BsGetUe(&sId, &uiId) == 0 && uiId < MAX_SPS_COUNT) {
        // A subset SPS is re-emitted (rewritten) only before the IDR units of its layer, where
        // it cannot replace the base layer's set of the same id for the units in between.
        if (eType == NAL_UNIT_SPS && pT->sSpsBsInfo[uiId].iBsLen > 0) QueueParamSetCopy(pCtx, &pT->sSpsBsInfo[uiId]);
      }
    }
  }
  return 0;
}

// ---- buffers ----

QuelCommon::QuelStatus InitBsBuffer(TagQuelDecoderContext* pCtx) {
  if (!pCtx) return 3;
  QuelCommon::CMemoryAlign* pMa = pCtx->pAllocator;
  // A worker's context decodes slices handed to it and never buffers input: a token buffer.
  const int32_t kRawSize = pCtx->bWorkerContext ? 4096 : RAW_BUFFER_INITIAL_SIZE;
  pCtx->sRawData.pHead = static_cast<uint8_t*>(pMa->QuelMalloc(kRawSize, "pCtx->sRawData.pHead"));
  if (!pCtx->sRawData.pHead) return 1;
  pCtx->sRawData.pDataStart = pCtx->sRawData.pWritePos = pCtx->sRawData.pHead;
  pCtx->sRawData.pBufLimit = pCtx->sRawData.pHead + kRawSize;
  if (ParseOnly(pCtx)) {
    pCtx->pParserBsInfo = static_cast<SParserBsInfo*>(pMa->QuelMallocz(sizeof(SParserBsInfo), "pCtx->pParserBsInfo"));
    if (!pCtx->pParserBsInfo) return 1;
    pCtx->pParserDst = static_cast<uint8_t*>(pMa->QuelMalloc(PARSER_DST_INITIAL_SIZE, "pCtx->pParserBsInfo->pDstBuff"));
    if (!pCtx->pParserDst) return 1;
    pCtx->iParserDstCap = PARSER_DST_INITIAL_SIZE;
    pCtx->sSavedData.pHead = static_cast<uint8_t*>(pMa->QuelMalloc(RAW_BUFFER_INITIAL_SIZE, "pCtx->sSavedData.pHead"));
    if (!pCtx->sSavedData.pHead) return 1;
    pCtx->sSavedData.pDataStart = pCtx->sSavedData.pWritePos = pCtx->sSavedData.pHead;
    pCtx->sSavedData.pBufLimit = pCtx->sSavedData.pHead + RAW_BUFFER_INITIAL_SIZE;
    pCtx->pParserNalLen = static_cast<int32_t*>(
        pMa->QuelMallocz(PARSER_NAL_LEN_INITIAL * sizeof(int32_t), "pCtx->pParserBsInfo->pNalLenInByte"));
    if (!pCtx->pParserNalLen) return 1;
    pCtx->iUnitCapacity = PARSER_NAL_LEN_INITIAL;
    pCtx->iMaxNalNum = PARSER_NAL_LEN_INITIAL;
    pCtx->pParserBsInfo->pDstBuff = pCtx->pParserDst;
    pCtx->pParserBsInfo->pNalLenInByte = pCtx->pParserNalLen;
  }
  return 0;
}

QuelCommon::QuelStatus ExpandBsBuffer(TagQuelDecoderContext* pCtx, int32_t iSize) {
  const int64_t iCur = BufferSize(&pCtx->sRawData);
  const int64_t iNew = 2 * iCur > 3 * static_cast<int64_t>(iSize) ? 2 * iCur : 3 * static_cast<int64_t>(iSize);
  if (iNew > 0x7FFFFFF0) {
    pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
    return ERR_INFO_OUT_OF_MEMORY;
  }
  int32_t iRet = GrowBuffer(pCtx, false, static_cast<int32_t>(iNew));
  if (iRet) return iRet;
  if (ParseOnly(pCtx) && pCtx->sSavedData.pHead && BufferSize(&pCtx->sSavedData) < iNew) {
    iRet = GrowBuffer(pCtx, true, static_cast<int32_t>(iNew));
  }
  return iRet;
}

QuelCommon::QuelStatus ExpandBsLenBuffer(TagQuelDecoderContext* pCtx, int32_t iCount) {
  if (iCount >= MAX_NAL_UNITS_IN_LAYER + 2) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "Current nal num (%d) exceededs %d.", iCount, MAX_NAL_UNITS_IN_LAYER);
    pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
    return ERR_INFO_OUT_OF_MEMORY;
  }
  int32_t iNew = 2 * iCount;
  if (iNew > MAX_NAL_UNITS_IN_LAYER + 2) iNew = MAX_NAL_UNITS_IN_LAYER + 2;
  if (iNew <= pCtx->iUnitCapacity) return 0;
  int32_t* pNew = static_cast<int32_t*>(
      pCtx->pAllocator->QuelMallocz(iNew * sizeof(int32_t), "pCtx->pParserBsInfo->pNalLenInByte"));
  if (!pNew) {
    pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
    return ERR_INFO_OUT_OF_MEMORY;
  }
  memcpy(pNew, pCtx->pParserNalLen, pCtx->iUnitCapacity * sizeof(int32_t));
  pCtx->pAllocator->QuelFree(pCtx->pParserNalLen, "pCtx->pParserBsInfo->pNalLenInByte");
  pCtx->pParserNalLen = pNew;
  pCtx->iUnitCapacity = pCtx->iMaxNalNum = iNew;
  if (pCtx->pParserBsInfo) pCtx->pParserBsInfo->pNalLenInByte = pNew;
  return 0;
}

QuelCommon::QuelStatus CheckBsBuffer(TagQuelDecoderContext* pCtx, int32_t iSize) {
  if (iSize > MAX_ACCESS_UNIT_CAPACITY) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "Max AU size exceeded. Allowed size = %d, current size = %d",
            MAX_ACCESS_UNIT_CAPACITY, iSize);
    pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
    return ERR_INFO_INVALID_ACCESS;
  }
  if (iSize > BufferSize(&pCtx->sRawData) / 3) return ExpandBsBuffer(pCtx, iSize);
  return 0;
}

QuelCommon::QuelStatus QuelInitStaticMemory(TagQuelDecoderContext* pCtx) {
  if (!pCtx) return 3;
  if (MemInitNalList(&pCtx->pAccessUnitList, NAL_LIST_INITIAL_COUNT, pCtx->pAllocator) != 0) return 1;
  if (InitBsBuffer(pCtx) != 0) return 1;
  pCtx->uiLastDecodedDqId[0] = pCtx->uiLastDecodedDqId[1] = 255;
  return 0;
}

void QuelFreeStaticMemory(TagQuelDecoderContext* pCtx) {
  if (!pCtx || !pCtx->pAllocator) return;
  QuelCommon::CMemoryAlign* pMa = pCtx->pAllocator;
  MemFreeNalList(&pCtx->pAccessUnitList, pMa);
  if (pCtx->sRawData.pHead) pMa->QuelFree(pCtx->sRawData.pHead, "pCtx->sRawData.pHead");
  memset(&pCtx->sRawData, 0, sizeof(pCtx->sRawData));
  if (pCtx->sSavedData.pHead) pMa->QuelFree(pCtx->sSavedData.pHead, "pCtx->sSavedData.pHead");
  memset(&pCtx->sSavedData, 0, sizeof(pCtx->sSavedData));
  if (pCtx->pParserNalLen) pMa->QuelFree(pCtx->pParserNalLen, "pCtx->pParserBsInfo->pNalLenInByte");
  pCtx->pParserNalLen = nullptr;
  if (pCtx->pParserDst) pMa->QuelFree(pCtx->pParserDst, "pCtx->pParserBsInfo->pDstBuff");
  pCtx->pParserDst = nullptr;
  pCtx->iParserDstCap = 0;
  if (pCtx->pParserBsInfo) pMa->QuelFree(pCtx->pParserBsInfo, "pCtx->pParserBsInfo");
  pCtx->pParserBsInfo = nullptr;
  pCtx->iUnitCapacity = pCtx->iMaxNalNum = 0;
}

// ---- NAL list ----

QuelCommon::QuelStatus MemInitNalList(TagAccessUnits** ppAu, uint32_t uiCount, QuelCommon::CMemoryAlign* pMa) {
  if (!ppAu || uiCount == 0) return 1;
  const uint32_t uiHead = 32;
  const uint32_t uiPtrs = uiCount * sizeof(TagNalUnit*);
  const uint32_t uiUnitSize = (sizeof(TagNalUnit) + 15) & ~15u;
  const uint64_t uiTotal = static_cast<uint64_t>(uiHead) + ((uiPtrs + 15) & ~15u) + uint64_t(uiUnitSize) * uiCount;
  if (uiTotal > 0x7FFFFFFF) return 1;
  if (*ppAu) MemFreeNalList(ppAu, pMa);
  uint8_t* pBase = static_cast<uint8_t*>(pMa->QuelMallocz(static_cast<uint32_t>(uiTotal), "Access Unit"));
  if (!pBase) return 1;
  static_assert(sizeof(TagAccessUnits) <= 32, "access-unit head exceeds 32 bytes");
  TagAccessUnits* pAu = reinterpret_cast<TagAccessUnits*>(pBase);
  pAu->pUnits = reinterpret_cast<TagNalUnit**>(pBase + uiHead);
  uint8_t* pUnits = pBase + uiHead + ((uiPtrs + 15) & ~15u);
  for (uint32_t i = 0; i < uiCount; i++) pAu->pUnits[i] = reinterpret_cast<TagNalUnit*>(pUnits + i * uiUnitSize);
  pAu->uiCapacity = uiCount;
  *ppAu = pAu;
  return 0;
}

// Clears the caller's pointer too, so a second call does nothing.
int32_t MemFreeNalList(TagAccessUnits** ppAu, QuelCommon::CMemoryAlign* pMa) {
  if (ppAu && *ppAu) {
    pMa->QuelFree(*ppAu, "Access Unit");
    *ppAu = nullptr;
  }
  return 0;
}

QuelCommon::QuelStatus ExpandNalUnitList(TagAccessUnits** ppAu, int32_t iOrgSize, int32_t iExpSize, QuelCommon::CMemoryAlign* pMa) {
  if (iExpSize <= iOrgSize) return 1;
  TagAccessUnits* pOld = *ppAu;
  TagAccessUnits* pNew = nullptr;
  if (MemInitNalList(&pNew, iExpSize, pMa) != 0) return 1;
  // Records are copied in list order, so pointers of the new list keep the old order.
  for (int32_t i = 0; i < iOrgSize; i++) memcpy(pNew->pUnits[i], pOld->pUnits[i], sizeof(TagNalUnit));
  pNew->uiListUnitCount = pOld->uiListUnitCount;
  pNew->uiAuUnitCount = pOld->uiAuUnitCount;
  pNew->uiAuFirst = pOld->uiAuFirst;
  pNew->uiAuLast = pOld->uiAuLast;
  pNew->bAuClosed = pOld->bAuClosed;
  MemFreeNalList(ppAu, pMa);
  *ppAu = pNew;
  return 0;
}

// Hands out the next record, zeroed, and already counts it as listed; a caller that rejects the
// unit must call ForceClearCurrentNal. Since the list may be replaced, the caller has to reload
// its pointer to it.
TagNalUnit* MemGetNextNal(TagAccessUnits** ppAu, QuelCommon::CMemoryAlign* pMa) {
  TagAccessUnits* pAu = *ppAu;
  if (pAu->uiListUnitCount >= pAu->uiCapacity) {
    if (ExpandNalUnitList(ppAu, pAu->uiCapacity, pAu->uiCapacity + NAL_LIST_GROW_COUNT, pMa) != 0) return nullptr;
    pAu = *ppAu;
  }
  TagNalUnit* pNal = pAu->pUnits[pAu->uiListUnitCount];
  memset(pNal, 0, sizeof(TagNalUnit));
  pAu->uiListUnitCount++;
  return pNal;
}

// Drops the newest unit by lowering the count; its record is zeroed only when MemGetNextNal hands
// it out again.
void ForceClearCurrentNal(TagAccessUnits* pAu) {
  if (pAu && pAu->uiListUnitCount > 0) pAu->uiListUnitCount--;
}

void ResetCurrentAccessUnit(TagQuelDecoderContext* pCtx) {
  TagAccessUnits* pAu = pCtx->pAccessUnitList;
  // Clamped to the list length, so the subtraction below cannot wrap.
  const uint32_t uiDone = pAu->uiAuUnitCount > pAu->uiListUnitCount ? pAu->uiListUnitCount : pAu->uiAuUnitCount;
  const uint32_t uiLeft = pAu->uiListUnitCount - uiDone;
  // Swaps the pointers instead of overwriting them, so no record drops out of the table. With five
  // units and three done, the order 0 1 2 3 4 becomes 3 4 2 0 1, leaving units 3 and 4 in front
  // for the next access unit.
  for (uint32_t i = 0; i < uiLeft; i++) {
    TagNalUnit* pTmp = pAu->pUnits[i];
    pAu->pUnits[i] = pAu->pUnits[i + uiDone];
    pAu->pUnits[i + uiDone] = pTmp;
  }
  pAu->uiListUnitCount = pAu->uiAuUnitCount = uiLeft;
  pAu->uiAuFirst = pAu->uiAuLast = 0;
  pAu->bAuClosed = false;
  pCtx->bAuComplete = false;
}

// Unlike ResetCurrentAccessUnit, this takes the finished part from uiAuLast instead of
// uiAuUnitCount, sets the unit count to 0 and leaves bAuComplete to the caller. With four units
// and uiAuLast at 2, three are done and one moves to the front.
void ForceResetCurrentAccessUnit(TagAccessUnits* pAu) {
  const uint32_t uiDone = pAu->uiListUnitCount == 0 ? 0 : (pAu->uiAuLast + 1 > pAu->uiListUnitCount ? pAu->uiListUnitCount : pAu->uiAuLast + 1);
  const uint32_t uiLeft = pAu->uiListUnitCount - uiDone;
  for (uint32_t i = 0; i < uiLeft; i++) {
    TagNalUnit* pTmp = pAu->pUnits[i];
    pAu->pUnits[i] = pAu->pUnits[i + uiDone];
    pAu->pUnits[i + uiDone] = pTmp;
  }
  pAu->uiListUnitCount = uiLeft;
  pAu->uiAuUnitCount = 0;
  pAu->uiAuFirst = pAu->uiAuLast = 0;
  pAu->bAuClosed = false;
}

// ---- the byte-stream scan ----

namespace {

// Handles one copied NAL unit: routing, parameter sets, finishing and decoding access units.
// Returns false when the scan must stop.
bool HandleUnit(TagQuelDecoderContext* pCtx, uint8_t* pNal, int32_t iNalLen, const uint8_t* kpSrcNal,
                int32_t iSrcLen, uint8_t** ppDst, SBufferInfo* pDstInfo) {
  int32_t iConsumed = 0;
  uint8_t* pPayload = ParseNalHeader(pCtx, &pCtx->sCurNalHead.sNalUnitHeader, pNal, iNalLen, kpSrcNal, iSrcLen,
                                     &iConsumed);
  int32_t iPsRet = 0;
  if (pPayload) {
    const int32_t eType = pCtx->iCurNalType;
    if (eType == NAL_UNIT_SPS || eType == NAL_UNIT_PPS || eType == NAL_UNIT_SUBSET_SPS) {
      // iConsumed holds the header byte and the trailing zeros, so this is the exact payload
      // length behind pPayload.
      int32_t iLen = iNalLen - iConsumed;
      iPsRet = ParseNonVclNal(pCtx, pPayload, iLen, kpSrcNal, iSrcLen);
    }
  }
  // The previous picture is finished before ConstructAccessUnit starts the next one. Contexts with
  // a thread slot do not construct here.
  CheckAndFinishLastPic(pCtx, ppDst, pDstInfo);
  if (pCtx->bAuComplete && pCtx->pAccessUnitList->uiListUnitCount > 0 && !pCtx->pThreadSlot)
    ConstructAccessUnit(pCtx, ppDst, pDstInfo);
  DecodeFinishUpdate(pCtx);
  // Missing parameter sets are noted, yet the scan goes on, as a later unit may bring them.
  // Running out of memory stops it.
  if (pCtx->iDecodeState & (DS_OUT_OF_MEMORY | DS_NO_PARAM_SETS)) {
    pCtx->bParamSetsLost = true;
    if (pCtx->iDecodeState & DS_OUT_OF_MEMORY) return false;
  }
  // A parameter set that fails to parse ends the scan, leaving the rest of the input unread.
  if (iPsRet != 0) {
    if (pCtx->iDecodeState & DS_NO_PARAM_SETS) pCtx->bParamSetsLost = true;
    return false;
  }
  return true;
}

// Fed unit by unit, a scalable access unit whose units so far all lie below the caller's target may
// go on with the units of higher layers (G.7.4.1.2.4): it is decoded when its end is seen, not now,
// so that its layers are decoded together and the target layer is the one shown.
bool AwaitsHigherLayer(const TagQuelDecoderContext* kpCtx) {
  const TagAccessUnits* kpAu = kpCtx->pAccessUnitList;
  if (!kpCtx->bKeepPicOpen || kpCtx->bStreamEnded || kpCtx->sParamSetTables.bPlainAvcOnly || !kpCtx->pParam ||
      kpCtx->pParam->bParseOnly || kpAu->uiListUnitCount == 0)
    return false;
  uint8_t uiTop = 0;
  for (uint32_t i = 0; i < kpAu->uiListUnitCount; i++)
    if (kpAu->pUnits[i]->sNalHeaderExt.uiLayerDqId > uiTop) uiTop = kpAu->pUnits[i]->sNalHeaderExt.uiLayerDqId;
  return uiTop < kpCtx->pParam->uiTargetDqLimit;
}

}  // namespace

int32_t QuelDecodeBs(TagQuelDecoderContext* pCtx, const uint8_t* kpSrc, int32_t iSrcLen, uint8_t** ppDst,
                     SBufferInfo* pDstBufInfo, SParserBsInfo* pDstBsInfo) {
  (void)pDstBsInfo;
  if (!pCtx->pAccessUnitList || !pCtx->sRawData.pHead) {
    pCtx->iDecodeState |= DS_INIT_EXPECTED;
    return pCtx->iDecodeState;
  }
  if (pCtx->bStreamEnded || !kpSrc || iSrcLen <= 0) {
    if (AwaitsHigherLayer(pCtx)) return pCtx->iDecodeState;
    if (pCtx->pAccessUnitList->uiListUnitCount > 0) {
      pCtx->pAccessUnitList->uiAuLast = pCtx->pAccessUnitList->uiListUnitCount - 1;
      pCtx->bAuComplete = true;
      ConstructAccessUnit(pCtx, ppDst, pDstBufInfo);
      DecodeFinishUpdate(pCtx);
      if (pCtx->iDecodeState & (DS_OUT_OF_MEMORY | DS_NO_PARAM_SETS)) pCtx->bParamSetsLost = true;
    } else if (pCtx->bDecodeNow || pCtx->bStreamEnded) {
      // A picture left incomplete by the last data is finished now.
      CheckAndFinishLastPic(pCtx, ppDst, pDstBufInfo);
    }
    return pCtx->iDecodeState;
  }
  int32_t iOffset = 0;
  if (!DetectStartCodePrefix(kpSrc, &iOffset, iSrcLen)) {
    pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
    return DS_BITSTREAM_ERROR;
  }
  if (EnsureRoom(pCtx, false, iSrcLen + 2 * NAL_PADDING_BYTES) != 0) return pCtx->iDecodeState;

  int32_t i = iOffset;
  uint8_t* pNalStart = pCtx->sRawData.pWritePos;
  uint8_t* pDst = pNalStart;
  int32_t iSrcNalStart = i;
  while (i < iSrcLen) {
    if (i + 2 < iSrcLen && kpSrc[i] == 0 && kpSrc[i + 1] == 0 && kpSrc[i + 2] <= 3) {
      const uint8_t b = kpSrc[i + 2];
      if (b == 2) {
        pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
        return pCtx->iDecodeState;
      }
      if (b == 3) {
        // Emulation prevention: only the 0x03 is dropped, whatever byte follows.
        *pDst++ = 0;
        *pDst++ = 0;
        i += 3;
        continue;
      }
      // A start code (b == 1) or three zero bytes (b == 0, which no NAL unit holds: B.2) end the
      // current unit.
      const int32_t iNalLen = static_cast<int32_t>(pDst - pNalStart);
      memset(pDst, 0, NAL_PADDING_BYTES);
      pCtx->sRawData.pWritePos = pDst + NAL_PADDING_BYTES;
      const bool bGoOn = iNalLen <= 0 || HandleUnit(pCtx, pNalStart, iNalLen, kpSrc + iSrcNalStart,
                                                    i - iSrcNalStart, ppDst, pDstBufInfo);
      if (!bGoOn) return pCtx->iDecodeState;
      if (b == 1) {
        i += 3;
      } else {
        // Trailing zero bytes, and whatever follows them, up to the next start code are no unit.
        while (i + 2 < iSrcLen && !(kpSrc[i] == 0 && kpSrc[i + 1] == 0 && kpSrc[i + 2] == 1)) ++i;
        i = i + 2 < iSrcLen ? i + 3 : iSrcLen;
      }
      iSrcNalStart = i;
      if (EnsureRoom(pCtx, false, (iSrcLen - i) + 2 * NAL_PADDING_BYTES) != 0) return pCtx->iDecodeState;
      pNalStart = pDst = pCtx->sRawData.pWritePos;
      continue;
    }
    *pDst++ = kpSrc[i++];
  }
  const int32_t iNalLen = static_cast<int32_t>(pDst - pNalStart);
  memset(pDst, 0, NAL_PADDING_BYTES);
  pCtx->sRawData.pWritePos = pDst + NAL_PADDING_BYTES;
  if (iNalLen > 0) {
    int32_t iConsumed = 0;
    uint8_t* pPayload = ParseNalHeader(pCtx, &pCtx->sCurNalHead.sNalUnitHeader, pNalStart, iNalLen,
                                       kpSrc + iSrcNalStart, iSrcLen - iSrcNalStart, &iConsumed);
    int32_t iPsRet = 0;
    if (pPayload) {
      const int32_t eType = pCtx->iCurNalType;
      if (eType == NAL_UNIT_SPS || eType == NAL_UNIT_PPS || eType == NAL_UNIT_SUBSET_SPS)
        iPsRet = ParseNonVclNal(pCtx, pPayload, iNalLen - iConsumed, kpSrc + iSrcNalStart, iSrcLen - iSrcNalStart);
    }
    if (!pCtx->pThreadSlot) {
      CheckAndFinishLastPic(pCtx, ppDst, pDstBufInfo);
      if (pCtx->bAuComplete && pCtx->pAccessUnitList->uiListUnitCount > 0)
        ConstructAccessUnit(pCtx, ppDst, pDstBufInfo);
    }
    DecodeFinishUpdate(pCtx);
    if ((pCtx->iDecodeState & (DS_OUT_OF_MEMORY | DS_NO_PARAM_SETS)) ||
        (iPsRet != 0 && (pCtx->iDecodeState & DS_NO_PARAM_SETS)))
      pCtx->bParamSetsLost = true;
  }
  // Decode now: the pending access unit is complete with the last unit of this call.
  if (pCtx->bDecodeNow && pCtx->pAccessUnitList->uiListUnitCount > 0 && !pCtx->pThreadSlot) {
    pCtx->pAccessUnitList->uiAuLast = pCtx->pAccessUnitList->uiListUnitCount - 1;
    pCtx->bAuComplete = true;
    ConstructAccessUnit(pCtx, ppDst, pDstBufInfo);
    DecodeFinishUpdate(pCtx);
  }
  return pCtx->iDecodeState;
}

}  // namespace QuelDec
