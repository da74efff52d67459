// Zorvan. Licensed under the BSD 2-Clause licence.
// output_queue.h: copies of output pictures that wait for later decoding calls (several pictures
// completed within one call)
#ifndef ZORVAN_DECODER_OUTPUT_QUEUE_H
#define ZORVAN_DECODER_OUTPUT_QUEUE_H

#include <stddef.h>
#include <stdint.h>

#include <deque>

#include "zorvan/zorvan_types.h"

namespace QuelDec {

/// Pictures already released for output, in output order, each copied out of the picture pool so that
/// the pool may reuse its picture. A call hands out at most one picture: a call that completes several
/// queues the others here and the following calls (and FlushFrame) hand them out one by one. The
/// picture handed out last stays valid until the next call recycles it. Not thread-safe: the decoder
/// object calls it from the caller's thread.
class COutputQueue {
 public:
  COutputQueue() = default;
  ~COutputQueue();
  COutputQueue(const COutputQueue&) = delete;
  COutputQueue& operator=(const COutputQueue&) = delete;

  /// Appends a copy of the visible area of kInfo's picture (I420). False when memory runs out (nothing
  /// is queued then).
  bool Push(const SBufferInfo& kInfo);
  /// Moves the oldest picture to *pInfo and ppDst (iFrameReady 1). False when the queue is empty.
  bool Pop(unsigned char** ppDst, SBufferInfo* pInfo);
  /// The caller is done with the picture handed out last: its memory is reused.
  void Recycle();
  /// Drops every waiting picture and the one handed out last.
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(m_sWaiting.size()); }

 private:
  struct Entry {
    uint8_t* pBuffer = nullptr;
    size_t uiBytes = 0;
    SBufferInfo sInfo = {};
  };
  bool Allocate(size_t uiBytes, Entry* pEntry);
  static void Free(Entry* pEntry);

  std::deque<Entry> m_sWaiting;
  Entry m_sShown;  ///< handed out last; valid until Recycle
  Entry m_sSpare;  ///< a recycled buffer kept for the next copy
};

}  // namespace QuelDec

#endif
