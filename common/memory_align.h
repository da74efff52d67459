// Zorvan. Licensed under the BSD 2-Clause licence.
// memory_align.h: the counting aligned allocator of every codec context and the plain aligned functions
#ifndef ZORVAN_COMMON_MEMORY_ALIGN_H
#define ZORVAN_COMMON_MEMORY_ALIGN_H

#include <stdint.h>

namespace QuelCommon {

/// Aligned allocator of one codec context. Each block carries a 12-byte header
/// (32-bit requested size, then the system allocation) right before the returned
/// address. Not thread-safe: one owner thread or the owner's locks.
class CMemoryAlign {
 public:
  /// The alignment is the argument when it is a nonzero multiple of 16, else 16.
  explicit CMemoryAlign(unsigned int uiAlignment);
  virtual ~CMemoryAlign();

  /// Aligned block of uiSize bytes, contents undefined; null on failure or when
  /// the size with its overhead does not fit 32 bits.
  void* QuelMalloc(unsigned int uiSize, const char* kpTag);
  /// The same, cleared to zero.
  void* QuelMallocz(unsigned int uiSize, const char* kpTag);
  /// Releases a block of this allocator; null is ignored.
  void QuelFree(void* pPointer, const char* kpTag);

  unsigned int QuelGetCacheLineSize() const { return m_uiAlignment; }
  unsigned int QuelGetMemoryUsage() const { return m_uiUsageBytes; }

 private:
  unsigned int m_uiAlignment;
  unsigned int m_uiUsageBytes;
};

/// Plain aligned allocation without accounting; uiAlignment a power of two.
void* QuelMalloc(unsigned int uiSize, const char* kpTag, unsigned int uiAlignment);
/// Plain 16-byte aligned allocation, cleared.
void* QuelMallocz(unsigned int uiSize, const char* kpTag);
/// Releases a block from the plain functions; null is ignored.
void QuelFree(void* pPointer, const char* kpTag);

/// Bytes (with overhead) held by all CMemoryAlign allocators of the process
/// right now; a codec object that was destroyed leaves nothing behind.
uint64_t QuelGetGlobalMemoryUsage();

/// Allocation-failure injection for tests: the Nth allocation from now (1-based), on
/// any thread, fails; 0 switches it off. Not exported.
void QuelSetAllocFailAfter(int iCount);

}  // namespace QuelCommon

#endif
