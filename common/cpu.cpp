// Zorvan. Licensed under the BSD 2-Clause licence.
// cpu.cpp: feature detection from CPUID, the processor count and the hidden flag mask
#include "common/cpu.h"

#include <string.h>
#include <unistd.h>

#include "common/cpu_id.h"

namespace {
// The mask is shared by the whole process and applied only in QuelCPUFeatureDetect. Changing it
// affects later detections, not flag sets that callers already hold.
uint32_t g_uiCpuFlagMask = 0xFFFFFFFFu;
}

void QuelSetCpuFlagMask(uint32_t uiMask) { g_uiCpuFlagMask = uiMask; }
uint32_t QuelGetCpuFlagMask() { return g_uiCpuFlagMask; }

uint32_t QuelCPUFeatureDetectUnmasked(int* pNumberOfLogicProcessors) {
  if (!QuelCPUIdVerify()) return 0;
  uint32_t a, b, c = 0, d;
  QuelCPUId(0, &a, &b, &c, &d);
  const uint32_t uiHighestLeaf = a;
  char szVendor[13];
  // CPUID leaf 0 spreads the vendor text over EBX, EDX and ECX in that order, so EDX is copied
  // before ECX.
  memcpy(szVendor, &b, 4);
  memcpy(szVendor + 4, &d, 4);
  memcpy(szVendor + 8, &c, 4);
  szVendor[12] = '\0';
  if (uiHighestLeaf == 0) return 0;
  const bool bIntel = !strcmp(szVendor, "GenuineIntel");
  const bool bAmd = !strcmp(szVendor, "AuthenticAMD");
  const bool bCyrix = !strcmp(szVendor, "CyrixInstead");

  // QuelCPUId reads c as the subleaf and then overwrites it, so it must be cleared again before
  // the next query.
  c = 0;
  QuelCPUId(1, &a, &b, &c, &d);
  const uint32_t uiEax1 = a, uiEbx1 = b, uiEcx1 = c, uiEdx1 = d;
  // Without MMX the result is an empty flag set, and the processor count is left unwritten.
  if (!(uiEdx1 & (1u << 23))) return 0;

  uint32_t uiFlags = CPU_MMX;
  if (uiEdx1 & (1u << 25)) uiFlags |= CPU_MMXEXT | CPU_SSE;
  if (uiEdx1 & (1u << 26)) uiFlags |= CPU_SSE2;
  if (uiEdx1 & (1u << 0)) uiFlags |= CPU_FPU;
  if (uiEdx1 & (1u << 15)) uiFlags |= CPU_CMOV;
  if ((uiEdx1 & (1u << 28)) && (bIntel || bAmd)) uiFlags |= CPU_HTT;
  if (uiEcx1 & (1u << 0)) uiFlags |= CPU_SSE3;
  if (uiEcx1 & (1u << 9)) uiFlags |= CPU_SSSE3;
  if (uiEcx1 & (1u << 19)) uiFlags |= CPU_SSE41;
  if (uiEcx1 & (1u << 20)) uiFlags |= CPU_SSE42;
  if (uiEcx1 & (1u << 22)) uiFlags |= CPU_MOVBE;
  if (uiEcx1 & (1u << 25)) uiFlags |= CPU_AES;
  if (QuelCPUSupportAVX(uiHighestLeaf, uiEcx1)) uiFlags |= CPU_AVX;
  if (QuelCPUSupportFMA(uiHighestLeaf, uiEcx1)) uiFlags |= CPU_FMA;

  if (uiHighestLeaf >= 7) {
    c = 0;
    QuelCPUId(7, &a, &b, &c, &d);
    // CPU_AVX already includes the check that the operating system enabled YMM state, so AVX2
    // depends on it as well as on its own CPUID bit.
    if ((b & (1u << 5)) && (uiFlags & CPU_AVX)) uiFlags |= CPU_AVX2;
    // The returned bits keep their leaf 7 EBX positions, hence the shifts below.
    const uint32_t uiAvx512 = QuelCPUDetectAVX512();
    if (uiAvx512 & (1u << 16)) uiFlags |= CPU_AVX512F;
    if (uiAvx512 & (1u << 28)) uiFlags |= CPU_AVX512CD;
    if (uiAvx512 & (1u << 17)) uiFlags |= CPU_AVX512DQ;
    if (uiAvx512 & (1u << 30)) uiFlags |= CPU_AVX512BW;
    if (uiAvx512 & (1u << 31)) uiFlags |= CPU_AVX512VL;
  }

  if (pNumberOfLogicProcessors) {
    int iCount = (uiFlags & CPU_HTT) ? static_cast<int>((uiEbx1 >> 16) & 0xFF) : 0;
    if (bIntel && uiHighestLeaf >= 4) {
      c = 0;
      QuelCPUId(4, &a, &b, &c, &d);
      // Leaf 4 stores the core count minus one in the top six EAX bits: a field of 7 gives 8. It
      // replaces the leaf 1 count.
      if (a != 0) iCount = static_cast<int>(a >> 26) + 1;
    }
    *pNumberOfLogicProcessors = iCount;
  }

  if (bAmd) {
    c = 0;
    QuelCPUId(0x80000000u, &a, &b, &c, &d);
    if (a >= 0x80000001u) {
      c = 0;
      QuelCPUId(0x80000001u, &a, &b, &c, &d);
      if (d & (1u << 22)) uiFlags |= CPU_MMXEXT;
      if (d & (1u << 31)) uiFlags |= CPU_3DNOW;
    }
  }

  if (bIntel) {
    const uint32_t uiFamily = ((uiEax1 >> 8) & 0xF) + ((uiEax1 >> 20) & 0xFF);
    // The extended model supplies the high four bits: leaf 1 EAX 0x6D8 gives family 6, model 13,
    // which loses SSE2 and SSE3 below.
    const uint32_t uiModel = ((uiEax1 >> 4) & 0xF) | (((uiEax1 >> 16) & 0xF) << 4);
    if (uiFamily == 6 && (uiModel == 9 || uiModel == 13 || uiModel == 14))
      uiFlags &= ~(CPU_SSE2 | CPU_SSE3);
  }

  if (bIntel || bCyrix) {
    // EBX reports the line size in units of 8 bytes, so 8 means 64. Sizes other than the four
    // tested set no flag.
    const uint32_t uiLine = ((uiEbx1 >> 8) & 0xFF) * 8;
    if (uiLine == 16) uiFlags |= CPU_CACHELINE_16;
    else if (uiLine == 32) uiFlags |= CPU_CACHELINE_32;
    else if (uiLine == 64) uiFlags |= CPU_CACHELINE_64;
    else if (uiLine == 128) uiFlags |= CPU_CACHELINE_128;
  }
  return uiFlags;
}

uint32_t QuelCPUFeatureDetect(int* pNumberOfLogicProcessors) {
  return QuelCPUFeatureDetectUnmasked(pNumberOfLogicProcessors) & g_uiCpuFlagMask;
}

void QuelCPURestore(uint32_t uiFlags) {
  // MMX registers alias the x87 stack, so later floating-point code needs the state cleared.
  if (uiFlags & (CPU_MMX | CPU_MMXEXT | CPU_3DNOW | CPU_3DNOWEXT)) QuelEmms();
}

int GetCPUCount() {
  long n = sysconf(_SC_NPROCESSORS_ONLN);
  return n > 0 ? static_cast<int>(n) : 1;
}
