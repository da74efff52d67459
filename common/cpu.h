// Zorvan. Licensed under the BSD 2-Clause licence.
// cpu.h: processor feature flags, their detection and the hidden mask that forces reference kernels
#ifndef ZORVAN_COMMON_CPU_H
#define ZORVAN_COMMON_CPU_H

#include <stdint.h>

#define CPU_MMX 0x00000001
#define CPU_MMXEXT 0x00000002
#define CPU_SSE 0x00000004
#define CPU_SSE2 0x00000008
#define CPU_SSE3 0x00000010
#define CPU_SSE41 0x00000020
#define CPU_3DNOW 0x00000040
#define CPU_3DNOWEXT 0x00000080
#define CPU_SSSE3 0x00000200
#define CPU_SSE42 0x00000400
#define CPU_AVX 0x00000800
#define CPU_FPU 0x00001000
#define CPU_HTT 0x00002000
#define CPU_CMOV 0x00004000
#define CPU_MOVBE 0x00008000
#define CPU_AES 0x00010000
#define CPU_FMA 0x00020000
#define CPU_AVX2 0x00040000
#define CPU_AVX512F 0x00080000
#define CPU_AVX512CD 0x00100000
#define CPU_AVX512DQ 0x00200000
#define CPU_AVX512BW 0x00400000
#define CPU_AVX512VL 0x00800000
#define CPU_CACHELINE_16 0x10000000
#define CPU_CACHELINE_32 0x20000000
#define CPU_CACHELINE_64 0x40000000
#define CPU_CACHELINE_128 0x80000000

/// The processor's feature flags, ANDed with the hidden mask (see below).
/// When pNumberOfLogicProcessors is given it receives the core count of
/// CPUID (left untouched when CPUID is not available).
uint32_t QuelCPUFeatureDetect(int* pNumberOfLogicProcessors);

/// Clears the MMX state when any MMX-class flag is set.
void QuelCPURestore(uint32_t uiFlags);

/// Logical processors reported by the system, 1 when it reports nothing.
int GetCPUCount();

/// Hidden CPU-flag mask for tests, the kernel checker and the tools: every
/// detected flag set is ANDed with it (0 = reference kernels only). The default
/// is all ones. Not exported; not thread-safe against a concurrent detection.
void QuelSetCpuFlagMask(uint32_t uiMask);
uint32_t QuelGetCpuFlagMask();

/// Flags straight from the processor, ignoring the mask (for tests).
uint32_t QuelCPUFeatureDetectUnmasked(int* pNumberOfLogicProcessors);

#endif
