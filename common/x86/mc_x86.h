// Zorvan. Licensed under the BSD 2-Clause licence.
// mc_x86.h: prototypes of the vectorised motion-compensation, weighting, copy and expansion kernels
#ifndef ZORVAN_COMMON_X86_MC_X86_H
#define ZORVAN_COMMON_X86_MC_X86_H

#include <stdint.h>

namespace QuelCommon {

// Same contracts as the reference kernels of common/mc.h.
void McHorVer20_sse2(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iWidth,
                     int32_t iHeight);
// Like the other McHorVer kernels, it takes no motion vector: the caller selects the sample
// position by choosing the kernel.
void McHorVer02_sse2(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iWidth,
                     int32_t iHeight);
void McHorVer22_sse2(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iWidth,
                     int32_t iHeight);
// Takes the vector itself, unlike the McHorVer kernels, so the choice of position happens behind
// this call.
void McLuma_sse2(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iMvX,
                 int32_t iMvY, int32_t iWidth, int32_t iHeight);
// Also the fallback of McChroma_ssse3 and McChroma2_ssse3 for widths other than 8, 4 and 2; they
// hand over iMvX and iMvY unmasked, and the two-plane kernel calls it once for each plane.
void McChroma_sse2(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iMvX,
                   int32_t iMvY, int32_t iWidth, int32_t iHeight);
void McLumaAvg_sse2(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iMvX,
                    int32_t iMvY, int32_t iWidth, int32_t iHeight);
// Fallback of the averaging SSSE3 kernels. pDst is input as well as output, so the first
// prediction must be there before the call.
void McChromaAvg_sse2(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iMvX,
                      int32_t iMvY, int32_t iWidth, int32_t iHeight);
// The destination comes first here, and each of the two sources has its own stride, so they may
// lie in buffers of different layout.
void PixelAvg_sse2(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrcA, int32_t iSrcAStride,
                   const uint8_t* pSrcB, int32_t iSrcBStride, int32_t iWidth, int32_t iHeight);
// There is no source pointer: the block at pDst is weighted in place, so the prediction must be
// written there beforehand.
void WeightPred_sse2(uint8_t* pDst, int32_t iDstStride, int32_t iWidth, int32_t iHeight, int32_t iLogWD,
                     int32_t iWeight, int32_t iOffset);
// Two weights but one const source: pDst supplies the other prediction and receives the result, so
// its earlier contents are lost.
void BiWeightPred_sse2(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride, int32_t iWidth,
                       int32_t iHeight, int32_t iLogWD, int32_t iWeight0, int32_t iWeight1, int32_t iOffset);
// The copy kernels take the destination before the source, the reverse of the Mc kernels. All the
// pointers are bytes, but const on pSrc makes the compiler reject a swapped call that passes a
// const source as pDst. The block size is fixed by the name, so there is no width or height to
// pass.
void QuelCopy4x4_sse2(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride);
void QuelCopy8x4_sse2(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride);
void QuelCopy4x8_sse2(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride);
void QuelCopy8x8_sse2(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride);
void QuelCopy8x16_sse2(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride);
void QuelCopy16x8_sse2(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride);
void QuelCopy16x16_sse2(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride);
// Works on a single plane through one pointer and stride; iPicW and iPicH give the picture size,
// and the border has no parameter of its own.
void ExpandPictureLuma_sse2(uint8_t* pDst, int32_t iStride, int32_t iPicW, int32_t iPicH);
void ExpandPictureChroma_sse2(uint8_t* pDst, int32_t iStride, int32_t iPicW, int32_t iPicH);

// SSSE3: 8-, 4- and 2-wide chroma blocks with byte multiply-adds (others go to the SSE2 kernel).
void McChroma_ssse3(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iMvX,
                    int32_t iMvY, int32_t iWidth, int32_t iHeight);
// Rounds the average up, so 100 in pDst and a prediction of 103 give 102. Calling it twice on one
// block averages twice.
void McChromaAvg_ssse3(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iMvX,
                       int32_t iMvY, int32_t iWidth, int32_t iHeight);
// Both chroma planes at once: 4- and 2-wide blocks of the two planes share one register.
void McChroma2_ssse3(const uint8_t* pSrcU, const uint8_t* pSrcV, int32_t iSrcStride, uint8_t* pDstU, uint8_t* pDstV,
                     int32_t iDstStride, int32_t iMvX, int32_t iMvY, int32_t iWidth, int32_t iHeight);
// Averages each plane into its own destination; both must already hold the first prediction. The
// planes share one source stride, one destination stride, one vector and one size, so planes that
// differ in any of these need separate McChromaAvg_ssse3 calls.
void McChroma2Avg_ssse3(const uint8_t* pSrcU, const uint8_t* pSrcV, int32_t iSrcStride, uint8_t* pDstU,
                        uint8_t* pDstV, int32_t iDstStride, int32_t iMvX, int32_t iMvY, int32_t iWidth,
                        int32_t iHeight);

// AVX2: 16 outputs per step; narrower blocks go to the SSE2 kernels.
void McHorVer20_avx2(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iWidth,
                     int32_t iHeight);
void McHorVer02_avx2(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iWidth,
                     int32_t iHeight);
void McHorVer22_avx2(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iWidth,
                     int32_t iHeight);
// Has the same parameter list as McLuma_sse2, so one function pointer type can hold either.
void McLuma_avx2(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iMvX,
                 int32_t iMvY, int32_t iWidth, int32_t iHeight);
void McLumaAvg_avx2(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iMvX,
                    int32_t iMvY, int32_t iWidth, int32_t iHeight);
// Both chroma planes of an 8-wide block in the two lanes (others go to the SSSE3 kernels).
void McChroma2_avx2(const uint8_t* pSrcU, const uint8_t* pSrcV, int32_t iSrcStride, uint8_t* pDstU, uint8_t* pDstV,
                    int32_t iDstStride, int32_t iMvX, int32_t iMvY, int32_t iWidth, int32_t iHeight);
// Matches McChroma2Avg_ssse3 parameter for parameter, so the two can be exchanged behind one
// function pointer. As there, both destinations are read before they are written.
void McChroma2Avg_avx2(const uint8_t* pSrcU, const uint8_t* pSrcV, int32_t iSrcStride, uint8_t* pDstU,
                       uint8_t* pDstV, int32_t iDstStride, int32_t iMvX, int32_t iMvY, int32_t iWidth,
                       int32_t iHeight);
// In place like WeightPred_sse2, with the same parameters in the same order.
void WeightPred_avx2(uint8_t* pDst, int32_t iDstStride, int32_t iWidth, int32_t iHeight, int32_t iLogWD,
                     int32_t iWeight, int32_t iOffset);
// As in BiWeightPred_sse2, pDst is both an input and the output, so a second call on the same
// block would weight an already combined result.
void BiWeightPred_avx2(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride, int32_t iWidth,
                       int32_t iHeight, int32_t iLogWD, int32_t iWeight0, int32_t iWeight1, int32_t iOffset);

}  // namespace QuelCommon

#endif
