// Zorvan. Licensed under the BSD 2-Clause licence.
// memory_align.cpp: aligned allocation with a hidden size/base header and usage accounting
#include "common/memory_align.h"

#include <stdlib.h>
#include <string.h>

#include <atomic>

namespace QuelCommon {

namespace {
const unsigned int kHeaderBytes = 12;
std::atomic<int> g_iAllocFailAfter{0};
std::atomic<uint64_t> g_uiGlobalUsage{0};

bool InjectedFailure() {
  // Counted down atomically: allocations of frame threads count too.
  int iLeft = g_iAllocFailAfter.load(std::memory_order_relaxed);
  while (iLeft > 0 && !g_iAllocFailAfter.compare_exchange_weak(iLeft, iLeft - 1, std::memory_order_relaxed)) {
  }
  return iLeft == 1;
}

// Returns the aligned block, or null when the total size wraps in 32 bits or
// the system allocation fails.
void* AlignedAlloc(unsigned int uiSize, unsigned int uiAlignment) {
  uint64_t uiTotal = static_cast<uint64_t>(uiSize) + uiAlignment + kHeaderBytes - 1;
  if (uiTotal > 0xFFFFFFFFull) return nullptr;
  if (InjectedFailure()) return nullptr;
  uint8_t* pRaw = static_cast<uint8_t*>(malloc(static_cast<size_t>(uiTotal)));
  if (!pRaw) return nullptr;
  // The header is added before rounding down, so it always fits. With alignment 16 and malloc
  // returning 0x1000, 0x101B rounds down to 0x1010 and the header starts at 0x1004.
  uintptr_t uiAddr = reinterpret_cast<uintptr_t>(pRaw) + uiAlignment - 1 + kHeaderBytes;
  uiAddr &= ~static_cast<uintptr_t>(uiAlignment - 1);
  uint8_t* p = reinterpret_cast<uint8_t*>(uiAddr);
  uint32_t uiSize32 = uiSize;
  memcpy(p - kHeaderBytes, &uiSize32, sizeof(uiSize32));
  memcpy(p - 8, &pRaw, sizeof(pRaw));
  return p;
}

void AlignedFree(void* p) {
  uint8_t* pRaw;
  memcpy(&pRaw, static_cast<uint8_t*>(p) - 8, sizeof(pRaw));
  free(pRaw);
}

unsigned int StoredSize(void* p) {
  uint32_t uiSize;
  memcpy(&uiSize, static_cast<uint8_t*>(p) - kHeaderBytes, sizeof(uiSize));
  return uiSize;
}
}  // namespace

void QuelSetAllocFailAfter(int iCount) { g_iAllocFailAfter.store(iCount, std::memory_order_relaxed); }

uint64_t QuelGetGlobalMemoryUsage() { return g_uiGlobalUsage.load(); }

CMemoryAlign::CMemoryAlign(unsigned int uiAlignment) : m_uiAlignment(16), m_uiUsageBytes(0) {
  if (uiAlignment != 0 && (uiAlignment % 16) == 0) m_uiAlignment = uiAlignment;
}

CMemoryAlign::~CMemoryAlign() {}

void* CMemoryAlign::QuelMalloc(unsigned int uiSize, const char* /*kpTag*/) {
  void* p = AlignedAlloc(uiSize, m_uiAlignment);
  if (p) {
    // The added amount cannot wrap, because AlignedAlloc has already refused totals above 32 bits.
    m_uiUsageBytes += uiSize + m_uiAlignment + kHeaderBytes - 1;
    g_uiGlobalUsage += uiSize + m_uiAlignment + kHeaderBytes - 1;
  }
  return p;
}

void* CMemoryAlign::QuelMallocz(unsigned int uiSize, const char* kpTag) {
  void* p = QuelMalloc(uiSize, kpTag);
  if (p) memset(p, 0, uiSize);
  return p;
}

void CMemoryAlign::QuelFree(void* pPointer, const char* /*kpTag*/) {
  if (!pPointer) return;
  // Must rebuild exactly what QuelMalloc added, 127 for 100 bytes at alignment 16, and must run
  // before AlignedFree releases the header.
  const unsigned int uiBytes = m_uiAlignment + StoredSize(pPointer) + kHeaderBytes - 1;
  m_uiUsageBytes -= uiBytes;
  g_uiGlobalUsage -= uiBytes;
  AlignedFree(pPointer);
}

void* QuelMalloc(unsigned int uiSize, const char* /*kpTag*/, unsigned int uiAlignment) {
  if (uiAlignment == 0 || (uiAlignment & (uiAlignment - 1)) != 0) uiAlignment = 16;
  return AlignedAlloc(uiSize, uiAlignment);
}

void* QuelMallocz(unsigned int uiSize, const char* kpTag) {
  void* p = QuelMalloc(uiSize, kpTag, 16);
  if (p) memset(p, 0, uiSize);
  return p;
}

void QuelFree(void* pPointer, const char* /*kpTag*/) {
  if (pPointer) AlignedFree(pPointer);
}

}  // namespace QuelCommon
