// Zorvan. Licensed under the BSD 2-Clause licence.
// sad_x86.h: prototypes of the vectorised SAD, four-neighbour SAD and SATD kernels
#ifndef ZORVAN_PROCESSING_X86_SAD_X86_H
#define ZORVAN_PROCESSING_X86_SAD_X86_H

#include <stdint.h>

namespace QuelCommon {

// Same contracts and results as the _c kernels of common/sad_common.h; no alignment needed, and
// nothing outside the blocks (SAD-four: outside the one-sample ring around the block) is read.
int32_t QuelSampleSad16x16_sse2(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t QuelSampleSad16x8_sse2(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t QuelSampleSad8x16_sse2(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t QuelSampleSad8x8_sse2(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t QuelSampleSad4x4_sse2(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t QuelSampleSad8x4_sse2(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t QuelSampleSad4x8_sse2(const uint8_t*, int32_t, const uint8_t*, int32_t);

void QuelSampleSadFour16x16_sse2(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t*);
void QuelSampleSadFour16x8_sse2(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t*);
void QuelSampleSadFour8x16_sse2(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t*);
void QuelSampleSadFour8x8_sse2(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t*);
void QuelSampleSadFour4x4_sse2(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t*);
void QuelSampleSadFour8x4_sse2(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t*);
void QuelSampleSadFour4x8_sse2(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t*);

int32_t QuelSampleSadIntra16x16Combined3_sse2(const uint8_t* pDec, int32_t iDecStride, const uint8_t* pEnc,
                                              int32_t iEncStride, int32_t* pBestMode, int32_t iLambda, uint8_t* pDst);

int32_t QuelSampleSatdIntra4x4Combined3_sse2(const uint8_t* pDec, int32_t iDecStride, const uint8_t* pEnc,
                                             int32_t iEncStride, uint8_t* pDst, int32_t* pBestMode, int32_t iLambdaDc,
                                             int32_t iLambdaH, int32_t iLambdaV);
int32_t QuelSampleSatdIntra16x16Combined3_sse2(const uint8_t* pDec, int32_t iDecStride, const uint8_t* pEnc,
                                               int32_t iEncStride, int32_t* pBestMode, int32_t iLambda, uint8_t* pDst);
int32_t QuelSampleSatdIntra8x8Combined3_sse2(const uint8_t* pDecCb, int32_t iDecStride, const uint8_t* pEncCb,
                                             int32_t iEncStride, int32_t* pBestMode, int32_t iLambda, uint8_t* pDst,
                                             const uint8_t* pDecCr, const uint8_t* pEncCr);
int32_t QuelSampleSadIntra8x8Combined3_sse2(const uint8_t* pDecCb, int32_t iDecStride, const uint8_t* pEncCb,
                                            int32_t iEncStride, int32_t* pBestMode, int32_t iLambda, uint8_t* pDst,
                                            const uint8_t* pDecCr, const uint8_t* pEncCr);

int32_t QuelSampleSatd4x4_sse2(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t QuelSampleSatd8x4_sse2(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t QuelSampleSatd4x8_sse2(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t QuelSampleSatd8x8_sse2(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t QuelSampleSatd8x16_sse2(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t QuelSampleSatd16x8_sse2(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t QuelSampleSatd16x16_sse2(const uint8_t*, int32_t, const uint8_t*, int32_t);

void QuelSampleSadFour16x16_avx2(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t*);
void QuelSampleSadFour16x8_avx2(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t*);
int32_t QuelSampleSadIntra16x16Combined3_avx2(const uint8_t* pDec, int32_t iDecStride, const uint8_t* pEnc,
                                              int32_t iEncStride, int32_t* pBestMode, int32_t iLambda, uint8_t* pDst);
int32_t QuelSampleSatdIntra16x16Combined3_avx2(const uint8_t* pDec, int32_t iDecStride, const uint8_t* pEnc,
                                               int32_t iEncStride, int32_t* pBestMode, int32_t iLambda, uint8_t* pDst);
int32_t QuelSampleSatd8x8_avx2(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t QuelSampleSatd8x16_avx2(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t QuelSampleSatd16x8_avx2(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t QuelSampleSatd16x16_avx2(const uint8_t*, int32_t, const uint8_t*, int32_t);

}  // namespace QuelCommon

#endif
