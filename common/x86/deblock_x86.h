// Zorvan. Licensed under the BSD 2-Clause licence.
// deblock_x86.h: prototypes of the vectorised edge filters and boundary strengths
#ifndef ZORVAN_COMMON_X86_DEBLOCK_X86_H
#define ZORVAN_COMMON_X86_DEBLOCK_X86_H

#include <stdint.h>

#include "common/deblocking_common.h"

namespace QuelCommon {

// Same contract as DeblockBsInter_c.
void DeblockBsInter_sse2(const TagDeblockBsMb* kpQ, const TagDeblockBsMb* kpLeft, const TagDeblockBsMb* kpTop,
                         uint8_t pBs[2][4][4]);

// Same contracts as the reference kernels of common/deblocking_common.h. The H (vertical-edge)
// luma kernels rewrite p3 and q3 with their unchanged values.
void DeblockLumaLt4V_ssse3(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc);
// The Eq4 kernels carry no pTc because the strength-4 filter of H.264 has no tc clipping; iAlpha
// and iBeta are the only thresholds they take. The Lt4 kernels need the pTc values on top of both.
void DeblockLumaEq4V_ssse3(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta);
// Since p3 and q3 are written back, four samples on each side of the edge must be writable.
// Nothing else may change them while the kernel runs, or the old values it stores would undo that
// change.
void DeblockLumaLt4H_ssse3(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc);
void DeblockLumaEq4H_ssse3(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta);
// One stride, one pair of thresholds and one pTc serve both planes, so a call fits only when Cb
// and Cr agree on all of them.
void DeblockChromaLt4V_ssse3(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStride, int32_t iAlpha, int32_t iBeta,
                             const int8_t* pTc);
void DeblockChromaEq4V_ssse3(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStride, int32_t iAlpha, int32_t iBeta);
void DeblockChromaLt4H_ssse3(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStride, int32_t iAlpha, int32_t iBeta,
                             const int8_t* pTc);
void DeblockChromaEq4H_ssse3(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStride, int32_t iAlpha, int32_t iBeta);
// With one pixel pointer in place of the Cb and Cr pair, these forms need a function pointer type
// different from that of the kernels above.
void DeblockChromaLt4V2_ssse3(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc);
void DeblockChromaEq4V2_ssse3(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta);
void DeblockChromaLt4H2_ssse3(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc);
void DeblockChromaEq4H2_ssse3(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta);


// The twelve AVX2 prototypes match the SSSE3 ones parameter for parameter, so either set can fill
// the same function pointers. A signature must therefore change in both sets together. The choice
// has to follow the CPU's features, because AVX2 instructions fault on a processor that lacks
// them.
void DeblockLumaLt4V_avx2(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc);
void DeblockLumaEq4V_avx2(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta);
void DeblockLumaLt4H_avx2(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc);
void DeblockLumaEq4H_avx2(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta);
void DeblockChromaLt4V_avx2(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStride, int32_t iAlpha, int32_t iBeta,
                             const int8_t* pTc);
void DeblockChromaEq4V_avx2(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStride, int32_t iAlpha, int32_t iBeta);
void DeblockChromaLt4H_avx2(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStride, int32_t iAlpha, int32_t iBeta,
                             const int8_t* pTc);
void DeblockChromaEq4H_avx2(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStride, int32_t iAlpha, int32_t iBeta);
void DeblockChromaLt4V2_avx2(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc);
void DeblockChromaEq4V2_avx2(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta);
void DeblockChromaLt4H2_avx2(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc);
void DeblockChromaEq4H2_avx2(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta);

}  // namespace QuelCommon

#endif
