// Zorvan. Licensed under the BSD 2-Clause licence.
// cpu_id.cpp: CPUID and XGETBV through the compiler's intrinsics
#include "common/cpu_id.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define ZORVAN_HAS_CPUID 1
#else
#define ZORVAN_HAS_CPUID 0
#endif

namespace {
#if ZORVAN_HAS_CPUID
// XCR0 through the xgetbv instruction; only valid when OSXSAVE is set.
uint64_t ReadXcr0() {
  uint32_t uiLo, uiHi;
  __asm__ volatile("xgetbv" : "=a"(uiLo), "=d"(uiHi) : "c"(0));
  return (static_cast<uint64_t>(uiHi) << 32) | uiLo;
}
#endif
}  // namespace

int QuelCPUIdVerify() { return ZORVAN_HAS_CPUID; }

void QuelCPUId(uint32_t uiLeaf, uint32_t* pEax, uint32_t* pEbx, uint32_t* pEcx, uint32_t* pEdx) {
#if ZORVAN_HAS_CPUID
  uint32_t a, b, c, d;
  __cpuid_count(uiLeaf, *pEcx, a, b, c, d);
  *pEax = a;
  *pEbx = b;
  *pEcx = c;
  *pEdx = d;
#else
  (void)uiLeaf;
  *pEax = *pEbx = *pEcx = *pEdx = 0;
#endif
}

int QuelCPUSupportAVX(uint32_t uiHighestLeaf, uint32_t uiEcxOfLeaf1) {
#if ZORVAN_HAS_CPUID
  if (uiHighestLeaf < 1) return 0;
  const uint32_t kOsXsave = 1u << 27, kAvx = 1u << 28;
  if ((uiEcxOfLeaf1 & (kOsXsave | kAvx)) != (kOsXsave | kAvx)) return 0;
  return (ReadXcr0() & 0x6) == 0x6;  // XMM and YMM state enabled by the OS
#else
  (void)uiHighestLeaf;
  (void)uiEcxOfLeaf1;
  return 0;
#endif
}

int QuelCPUSupportFMA(uint32_t uiHighestLeaf, uint32_t uiEcxOfLeaf1) {
  if (!QuelCPUSupportAVX(uiHighestLeaf, uiEcxOfLeaf1)) return 0;
  return (uiEcxOfLeaf1 & (1u << 12)) != 0;
}

uint32_t QuelCPUDetectAVX512() {
#if ZORVAN_HAS_CPUID
  uint32_t a, b, c = 0, d;
  QuelCPUId(0, &a, &b, &c, &d);
  if (a < 7) return 0;
  c = 0;
  QuelCPUId(1, &a, &b, &c, &d);
  if (!(c & (1u << 27))) return 0;
  // opmask, upper ZMM and high ZMM state must all be enabled.
  if ((ReadXcr0() & 0xE6) != 0xE6) return 0;
  c = 0;
  QuelCPUId(7, &a, &b, &c, &d);
  const uint32_t kMask = (1u << 16) | (1u << 17) | (1u << 28) | (1u << 30) | (1u << 31);
  return b & kMask;
#else
  return 0;
#endif
}

void QuelEmms() {
#if ZORVAN_HAS_CPUID
  __asm__ volatile("emms");
#endif
}
