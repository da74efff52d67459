// Zorvan. Licensed under the BSD 2-Clause licence.
// cpu_id.h: our processor-identification layer (CPUID, XGETBV) used by the feature detection
#ifndef ZORVAN_COMMON_CPU_ID_H
#define ZORVAN_COMMON_CPU_ID_H

#include <stdint.h>

/// Nonzero when the CPUID instruction may be executed.
int QuelCPUIdVerify();
/// Runs CPUID for uiLeaf; *pEcx is the subleaf on input.
void QuelCPUId(uint32_t uiLeaf, uint32_t* pEax, uint32_t* pEbx, uint32_t* pEcx, uint32_t* pEdx);
/// Nonzero when the processor and the operating system allow AVX.
int QuelCPUSupportAVX(uint32_t uiHighestLeaf, uint32_t uiEcxOfLeaf1);
/// Nonzero when the processor and the operating system allow FMA.
int QuelCPUSupportFMA(uint32_t uiHighestLeaf, uint32_t uiEcxOfLeaf1);
/// CPUID(7) EBX bits of the AVX-512 extensions the operating system allows.
uint32_t QuelCPUDetectAVX512();
/// Clears the MMX state.
void QuelEmms();

#endif
