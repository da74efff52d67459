// Zorvan. Licensed under the BSD 2-Clause licence.
// pic_reorder.h: the output reorder stage that turns decoding order into display order
#ifndef ZORVAN_DECODER_PIC_REORDER_H
#define ZORVAN_DECODER_PIC_REORDER_H

#include <stdint.h>

#include "zorvan/zorvan_types.h"

namespace QuelDec {

/// Pictures the reorder list can hold; one more is handed out directly.
enum { kReorderListSize = 16 };
/// Marks a free entry and an unknown POC (one more than the smallest int).
constexpr int32_t kReorderEmptyPoc = -2147483647;

/// One picture waiting for output.
struct ReorderEntry {
  SBufferInfo sBufferInfo;  ///< the picture record as the decoding call produced it
  int32_t iPoc;             ///< picture order count; kReorderEmptyPoc marks a free entry
  int32_t iPicBufIndex;     ///< index of the picture in its pool, -1 when unknown
  uint32_t uiDecodeOrder;   ///< decoding-order number of the call that decoded it
  int32_t iSequenceNo;      ///< coded-video-sequence counter at decoding time
  void* pPicture;           ///< the pool's picture (use count held while waiting); may be null
};

/// Bookkeeping of the reorder list.
struct ReorderState {
  int32_t iPickedSlot;         ///< entry chosen by the last search
  int32_t iMinSequenceNo;      ///< sequence number of the picked entry
  int32_t iMinPoc;             ///< POC of the picked entry, kReorderEmptyPoc when none
  int32_t iBufferedCount;      ///< entries in use
  int32_t iLastOutSequenceNo;  ///< sequence number of the picture released last
  int32_t iLastOutPoc;         ///< POC of the picture released last, kReorderEmptyPoc when none
  int32_t iHighestSlot;        ///< largest index filled since the last reset
  bool bHasBSlice;             ///< a B slice was seen in a stream that is not Baseline
};

/// What the reorder stage needs to know about a picture that a decoding call completed.
struct ReorderPicture {
  int32_t iPoc;            ///< picture order count
  int32_t iSequenceNo;     ///< the context's sequence counter
  uint32_t uiDecodeOrder;  ///< the call's decoding-order number
  int32_t iPicBufIndex;    ///< index in the pool, -1 when unknown
  void* pPicture;          ///< the pool's picture, null when unknown
  int32_t iProfileIdc;     ///< profile_idc of the active sequence parameter set
  bool bBSlice;            ///< the picture's current slice is a B slice
  /// Most pictures that may precede a picture in output order while following it in decoding order
  /// (max_num_reorder_frames, or the DPB size when the stream does not say); -1 when unknown. A known
  /// depth holds pictures until more than that many wait, so that no later picture can overtake one
  /// already handed out.
  int32_t iReorderDepth;
};

/// Use counts of pictures held by the reorder list. The decoder adapts its picture pool to this;
/// tests supply their own.
class IReorderPicturePool {
 public:
  virtual ~IReorderPicturePool() {}
  /// Takes a hold on the picture so that the pool does not reuse it.
  virtual void HoldPicture(void* pPicture, int32_t iPicBufIndex) = 0;
  /// Drops the hold; the pool runs the picture's release action when no hold is left.
  virtual void ReleasePicture(void* pPicture, int32_t iPicBufIndex) = 0;
};

/// The reorder list of one decoder object with its bookkeeping. Not thread-safe: the decoder calls it
/// from one thread or under its lock.
class CPicReorder {
 public:
  CPicReorder();

  /// Empties the list: all 16 entries when bFull, else up to the highest slot used. Clears the B-slice
  /// flag; keeps the sequence numbers.
  void Reset(bool bFull);

  /// The whole reorder step for a completed picture: Baseline streams (66, 83) pass through; others
  /// are buffered and one picture released when ready. pInfo/ppDst carry the picture in and the released
  /// one (if any) out. bHasActiveSps false leaves everything untouched.
  void ReorderPicturesInDisplay(bool bHasActiveSps, const ReorderPicture& kPic, unsigned char** ppDst,
                                SBufferInfo* pInfo, IReorderPicturePool* pPool);

  /// Stores the picture of pInfo (when iFrameReady) in the first free entry and clears iFrameReady.
  /// bHoldPicture takes a use count through pPool. Returns the entry, or -1 when the list is full (the
  /// picture then stays in pInfo and is handed out directly) or nothing was ready.
  int32_t BufferingReadyPicture(const ReorderPicture& kPic, SBufferInfo* pInfo, IReorderPicturePool* pPool,
                                bool bHoldPicture);

  /// Releases the picture with the smallest (sequence number, POC) when it is ready or bFlush is set.
  /// Returns true when a picture was copied to pInfo / ppDst.
  bool ReleaseBufferedReadyPictureReorder(unsigned char** ppDst, SBufferInfo* pInfo, bool bFlush,
                                          IReorderPicturePool* pPool);

  /// Releases the picture decoded first. Returns true when a picture was copied out.
  bool ReleaseBufferedReadyPictureNoReorder(unsigned char** ppDst, SBufferInfo* pInfo, IReorderPicturePool* pPool);

  /// One flush step after the end of the stream: releases one picture (POC order when B slices were
  /// seen, else decoding order). Returns true when a picture came out.
  bool FlushOne(unsigned char** ppDst, SBufferInfo* pInfo, IReorderPicturePool* pPool);

  /// Releases every hold without handing pictures out (used when the pool goes away).
  void DropAll(IReorderPicturePool* pPool);

  int32_t BufferedCount() const { return m_sState.iBufferedCount; }
  /// Frame threading: pictures are handed out only once at least this many wait (every picture is
  /// buffered, Baseline ones too), so that the ones still decoding are not the ones asked for.
  /// 0 or 1: the plain rules.
  void SetMinBuffered(int32_t iCount) { m_iMinBuffered = iCount; }
  bool IsBaselineStream() const { return m_bBaselineStream; }
  int32_t LastBufferedSlot() const { return m_iLastBufferedSlot; }
  const ReorderState& State() const { return m_sState; }
  const ReorderEntry& Entry(int32_t i) const { return m_sList[i]; }

 private:
  int32_t m_iMinBuffered = 0;
  void ReleaseEntry(int32_t iSlot, unsigned char** ppDst, SBufferInfo* pInfo, IReorderPicturePool* pPool);

  ReorderEntry m_sList[kReorderListSize];
  ReorderState m_sState;
  int32_t m_iLastBufferedSlot;
  bool m_bBaselineStream;
  int32_t m_iCurrentPoc;         ///< POC of the picture completed last (buffered or not)
  int32_t m_iCurrentSequenceNo;  ///< its sequence number
  int32_t m_iReorderDepth;       ///< of the picture completed last; -1 when unknown
};

}  // namespace QuelDec

#endif
