// Zorvan. Licensed under the BSD 2-Clause licence.
// pic_reorder.cpp: the output reorder stage (buffering, POC-order and decoding-order release, flush)
#include "decoder/pic_reorder.h"

#include <string.h>

namespace QuelDec {

namespace {

// Occupancy rests on iPoc alone: an entry with a null pPicture still counts as waiting, so freeing
// one means writing the marker.
bool IsFree(const ReorderEntry& kEntry) {
  return kEntry.iPoc == kReorderEmptyPoc;
}

// a - b as a signed 32-bit difference, so that counters compare correctly across a wrap.
int32_t SignedDiff(int32_t a, int32_t b) {
  // The subtraction is done unsigned because signed overflow is undefined. Just past a wrap,
  // -2147483648 minus 2147483647 gives 1, so the wrapped counter still ranks as the later one.
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

}  // namespace

CPicReorder::CPicReorder() {
  memset(m_sList, 0, sizeof(m_sList));
  memset(&m_sState, 0, sizeof(m_sState));
  m_iLastBufferedSlot = -1;
  m_bBaselineStream = false;
  m_iCurrentPoc = kReorderEmptyPoc;
  m_iCurrentSequenceNo = 0;
  m_iReorderDepth = -1;
  m_sState.iMinSequenceNo = 0;
  m_sState.iLastOutSequenceNo = 0;
  // The memset left every iPoc at 0, a valid POC that reads as occupied. The full reset writes the
  // free marker into all entries.
  Reset(true);
}

// Takes no pool, so holds on waiting pictures are not given back here; DropAll does that and has
// to run while the entries still carry their pointers.
void CPicReorder::Reset(bool bFull) {
  // Read before iHighestSlot is cleared below. Entries above that slot have not been filled since
  // the last reset, so a partial reset can stop there.
  const int32_t kLast = bFull ? kReorderListSize - 1 : m_sState.iHighestSlot;
  m_sState.iPickedSlot = 0;
  m_sState.iMinPoc = kReorderEmptyPoc;
  m_sState.iBufferedCount = 0;
  m_sState.iLastOutPoc = kReorderEmptyPoc;
  m_sState.iHighestSlot = 0;
  for (int32_t i = 0; i <= kLast && i < kReorderListSize; ++i) {
    m_sList[i].iPoc = kReorderEmptyPoc;
    m_sList[i].pPicture = nullptr;
    m_sList[i].iPicBufIndex = -1;
  }
  m_sList[0].sBufferInfo.iFrameReady = 0;
  m_sState.bHasBSlice = false;
  m_iLastBufferedSlot = -1;
}

int32_t CPicReorder::BufferingReadyPicture(const ReorderPicture& kPic, SBufferInfo* pInfo, IReorderPicturePool* pPool,
                                           bool bHoldPicture) {
  if (pInfo == nullptr || pInfo->iFrameReady == 0) return -1;
  m_bBaselineStream = kPic.iProfileIdc == 66 || kPic.iProfileIdc == 83;
  // Sticky until Reset: one B slice switches later releases to POC order, even for pictures that
  // have none.
  if (!m_bBaselineStream && kPic.bBSlice) m_sState.bHasBSlice = true;
  // A POC equal to the free marker cannot be stored as such; the next value keeps the order.
  const int32_t kPoc = kPic.iPoc == kReorderEmptyPoc ? kReorderEmptyPoc + 1 : kPic.iPoc;
  // These three are set before the search for a slot, so they describe the newest picture even
  // when the list turns out to be full.
  m_iCurrentPoc = kPoc;
  m_iCurrentSequenceNo = kPic.iSequenceNo;
  m_iReorderDepth = kPic.iReorderDepth;

  int32_t iSlot = -1;
  for (int32_t i = 0; i < kReorderListSize; ++i) {
    if (IsFree(m_sList[i])) {
      iSlot = i;
      break;
    }
  }
  if (iSlot < 0) return -1;

  ReorderEntry& sEntry = m_sList[iSlot];
  sEntry.sBufferInfo = *pInfo;
  sEntry.iPoc = kPoc;
  sEntry.iSequenceNo = kPic.iSequenceNo;
  sEntry.uiDecodeOrder = kPic.uiDecodeOrder;
  sEntry.iPicBufIndex = kPic.iPicBufIndex;
  sEntry.pPicture = kPic.pPicture;
  if (bHoldPicture && pPool != nullptr && kPic.pPicture != nullptr)
    pPool->HoldPicture(kPic.pPicture, kPic.iPicBufIndex);

  m_iLastBufferedSlot = iSlot;
  // Cleared only after the record was copied, so the entry keeps its ready flag and ReleaseEntry
  // hands it back set. Until then the caller sees no picture.
  pInfo->iFrameReady = 0;
  ++m_sState.iBufferedCount;
  if (iSlot > m_sState.iHighestSlot) m_sState.iHighestSlot = iSlot;
  return iSlot;
}

// Expects an occupied slot, since the count drops unconditionally. The record and plane pointers
// are copied out before the hold is dropped and the entry is marked free.
void CPicReorder::ReleaseEntry(int32_t iSlot, unsigned char** ppDst, SBufferInfo* pInfo, IReorderPicturePool* pPool) {
  ReorderEntry& sEntry = m_sList[iSlot];
  if (pInfo != nullptr) *pInfo = sEntry.sBufferInfo;
  if (ppDst != nullptr) {
    for (int i = 0; i < 3; ++i) ppDst[i] = sEntry.sBufferInfo.pPlanes[i];
  }
  if (pPool != nullptr && sEntry.pPicture != nullptr) pPool->ReleasePicture(sEntry.pPicture, sEntry.iPicBufIndex);
  sEntry.iPoc = kReorderEmptyPoc;
  sEntry.pPicture = nullptr;
  sEntry.iPicBufIndex = -1;
  sEntry.sBufferInfo.iFrameReady = 0;
  --m_sState.iBufferedCount;
}

bool CPicReorder::ReleaseBufferedReadyPictureReorder(unsigned char** ppDst, SBufferInfo* pInfo, bool bFlush,
                                                     IReorderPicturePool* pPool) {
  if (m_sState.iBufferedCount <= 0) return false;
  m_sState.iMinPoc = kReorderEmptyPoc;
  int32_t iFirst = -1;
  for (int32_t i = 0; i <= m_sState.iHighestSlot && i < kReorderListSize; ++i) {
    if (!IsFree(m_sList[i])) {
      iFirst = i;
      break;
    }
  }
  if (iFirst < 0) return false;
  m_sState.iPickedSlot = iFirst;
  m_sState.iMinPoc = m_sList[iFirst].iPoc;
  m_sState.iMinSequenceNo = m_sList[iFirst].iSequenceNo;
  // A smaller sequence number always wins, so an older coded video sequence drains first.
  for (int32_t i = iFirst + 1; i < kReorderListSize; ++i) {
    const ReorderEntry& kEntry = m_sList[i];
    if (IsFree(kEntry)) continue;
    const int32_t kSeqDiff = SignedDiff(kEntry.iSequenceNo, m_sState.iMinSequenceNo);
    // Equal counts (a repeated picture of a damaged stream) leave in decoding order, whatever entries
    // they sit in.
    const bool kEarlier = kEntry.iPoc == m_sState.iMinPoc &&
                          SignedDiff(static_cast<int32_t>(kEntry.uiDecodeOrder),
                                     static_cast<int32_t>(m_sList[m_sState.iPickedSlot].uiDecodeOrder)) < 0;
    if (kSeqDiff < 0 || (kSeqDiff == 0 && (kEntry.iPoc < m_sState.iMinPoc || kEarlier))) {
      m_sState.iPickedSlot = i;
      m_sState.iMinPoc = kEntry.iPoc;
      m_sState.iMinSequenceNo = kEntry.iSequenceNo;
    }
  }

  if (!bFlush) {
    const int64_t kMin = m_sState.iMinPoc;
    const bool kFollowsLast =
        m_sState.iLastOutPoc != kReorderEmptyPoc && kMin - static_cast<int64_t>(m_sState.iLastOutPoc) <= 1;
    const bool kBeforeCurrent = m_iCurrentPoc != kReorderEmptyPoc && kMin < m_iCurrentPoc;
    const bool kOlderSequence = SignedDiff(m_sState.iMinSequenceNo, m_iCurrentSequenceNo) < 0;
    // A picture right after the last one released, or from an older sequence, cannot be overtaken; any
    // other waits until more pictures wait than may still come before it.
    const bool kDepthReached = m_iReorderDepth < 0 || m_sState.iBufferedCount > m_iReorderDepth;
    if (!kFollowsLast && !(kBeforeCurrent && kDepthReached) && !kOlderSequence) return false;
  }

  m_sState.iLastOutPoc = m_sState.iMinPoc;
  m_sState.iLastOutSequenceNo = m_sState.iMinSequenceNo;
  ReleaseEntry(m_sState.iPickedSlot, ppDst, pInfo, pPool);
  m_sState.iMinPoc = kReorderEmptyPoc;
  return true;
}

// Makes no readiness test, so callers decide beforehand whether a picture may leave. The last POC
// is still recorded, which lets a later POC-order release continue from it.
bool CPicReorder::ReleaseBufferedReadyPictureNoReorder(unsigned char** ppDst, SBufferInfo* pInfo,
                                                       IReorderPicturePool* pPool) {
  if (m_sState.iBufferedCount <= 0) return false;
  int32_t iPicked = -1;
  for (int32_t i = 0; i < kReorderListSize; ++i) {
    if (IsFree(m_sList[i])) continue;
    // Signed difference: the decoding-order counter may wrap after 2^32 calls.
    if (iPicked < 0 || SignedDiff(static_cast<int32_t>(m_sList[i].uiDecodeOrder),
                                  static_cast<int32_t>(m_sList[iPicked].uiDecodeOrder)) < 0) {
      iPicked = i;
    }
  }
  if (iPicked < 0) return false;
  m_sState.iPickedSlot = iPicked;
  m_sState.iLastOutPoc = m_sList[iPicked].iPoc;
  m_sState.iLastOutSequenceNo = m_sList[iPicked].iSequenceNo;
  ReleaseEntry(iPicked, ppDst, pInfo, pPool);
  return true;
}

// On return, iFrameReady tells the caller the outcome: set means pInfo holds a picture to show,
// either a released one or the incoming one passed through, and 0 means none this time. At most
// one picture leaves per call.
void CPicReorder::ReorderPicturesInDisplay(bool bHasActiveSps, const ReorderPicture& kPic, unsigned char** ppDst,
                                           SBufferInfo* pInfo, IReorderPicturePool* pPool) {
  if (!bHasActiveSps || pInfo == nullptr) return;
  m_bBaselineStream = kPic.iProfileIdc == 66 || kPic.iProfileIdc == 83;
  if (m_iMinBuffered > 1) {
    if (pInfo->iFrameReady != 1) return;
    if (BufferingReadyPicture(kPic, pInfo, pPool, true) < 0) return;
    // With a minimum of 4, the first three pictures produce no output; from the fourth on, each
    // call may release one.
    if (m_sState.iBufferedCount < m_iMinBuffered) return;
    const bool kDepthReached = kPic.iReorderDepth < 0 || m_sState.iBufferedCount > kPic.iReorderDepth;
    // Baseline pictures skip the depth test here, but a B slice remembered from an earlier
    // sequence still forces POC order.
    if (!m_sState.bHasBSlice && (m_bBaselineStream || kDepthReached)) {
      ReleaseBufferedReadyPictureNoReorder(ppDst, pInfo, pPool);
    } else {
      ReleaseBufferedReadyPictureReorder(ppDst, pInfo, false, pPool);
    }
    return;
  }
  if (m_bBaselineStream) {
    // Pictures left from an earlier non-Baseline sequence go first, in their own order.
    if (m_sState.iBufferedCount > 0 && pInfo->iFrameReady == 1) {
      if (BufferingReadyPicture(kPic, pInfo, pPool, true) >= 0) {
        if (m_sState.bHasBSlice) {
          // Flushing skips the readiness test, so one picture goes in and one comes out: three
          // waiting pictures remain three until FlushOne drains them.
          ReleaseBufferedReadyPictureReorder(ppDst, pInfo, true, pPool);
        } else {
          ReleaseBufferedReadyPictureNoReorder(ppDst, pInfo, pPool);
        }
      }
    }
    return;
  }
  if (pInfo->iFrameReady != 1) return;
  // A full list leaves the picture in pInfo to be handed out at once; releasing another one now would
  // overwrite it and lose it.
  if (BufferingReadyPicture(kPic, pInfo, pPool, true) < 0) return;
  const bool kDepthReached = kPic.iReorderDepth < 0 || m_sState.iBufferedCount > kPic.iReorderDepth;
  // A lone picture takes the POC branch, where it is not below its own POC and normally waits.
  // With depth 0 and POCs 0 then 2, the second arrival makes two and releases the first.
  if (!m_sState.bHasBSlice && m_sState.iBufferedCount >= 2 && kDepthReached) {
    ReleaseBufferedReadyPictureNoReorder(ppDst, pInfo, pPool);
  } else {
    ReleaseBufferedReadyPictureReorder(ppDst, pInfo, false, pPool);
  }
}

// Hands out one picture per call, so draining the list means calling until it returns false.
bool CPicReorder::FlushOne(unsigned char** ppDst, SBufferInfo* pInfo, IReorderPicturePool* pPool) {
  if (m_sState.iBufferedCount <= 0) return false;
  if (m_sState.bHasBSlice) return ReleaseBufferedReadyPictureReorder(ppDst, pInfo, true, pPool);
  return ReleaseBufferedReadyPictureNoReorder(ppDst, pInfo, pPool);
}

void CPicReorder::DropAll(IReorderPicturePool* pPool) {
  for (int32_t i = 0; i < kReorderListSize; ++i) {
    ReorderEntry& sEntry = m_sList[i];
    // Skipping free entries gives each hold back once; a repeated call finds nothing to release.
    if (IsFree(sEntry)) continue;
    if (pPool != nullptr && sEntry.pPicture != nullptr) pPool->ReleasePicture(sEntry.pPicture, sEntry.iPicBufIndex);
    sEntry.iPoc = kReorderEmptyPoc;
    sEntry.pPicture = nullptr;
    sEntry.iPicBufIndex = -1;
  }
  // The B-slice flag, last output POC and highest slot stay as they were; Reset clears those.
  m_sState.iBufferedCount = 0;
}

}  // namespace QuelDec
