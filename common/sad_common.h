// Zorvan. Licensed under the BSD 2-Clause licence.
// sad_common.h: SAD, SATD, four-neighbour SAD and combined intra cost kernels with their function table
#ifndef ZORVAN_COMMON_SAD_COMMON_H
#define ZORVAN_COMMON_SAD_COMMON_H

#include <stdint.h>

namespace QuelCommon {

/// Block sizes, in the index order of every metric table (width x height).
enum EBlockSize {
  BLOCK_16x16 = 0,
  BLOCK_16x8 = 1,
  BLOCK_8x16 = 2,
  BLOCK_8x8 = 3,
  BLOCK_4x4 = 4,
  BLOCK_8x4 = 5,
  BLOCK_4x8 = 6,
  BLOCK_SIZE_ALL = 7
};

/// SAD or SATD of two 8-bit blocks; any alignment, any strides (may be negative); the blocks
/// are only read. The result is non-negative.
typedef int32_t (*PSampleSadSatdCostFunc)(const uint8_t* pSample1, int32_t iStride1, const uint8_t* pSample2,
                                          int32_t iStride2);
/// SAD of the source block against the reference block one row up (pSad[0]), one row down
/// ([1]), one column left ([2]) and one column right ([3]) of pRef; reads one sample around the
/// block in pRef, not the block position itself.
typedef void (*PSample4SadCostFunc)(const uint8_t* pSample, int32_t iStride, const uint8_t* pRef, int32_t iRefStride,
                                    int32_t* pSad);
/// Combined 4x4 intra cost: DC, H and V predicted from the neighbours of pDec (all present),
/// each costed by SATD against pEnc plus its additive cost; the cheapest prediction goes to
/// pDst (16 bytes, pitch 4) and its mode to *pBestMode.
typedef int32_t (*PIntraPred4x4Combined3Func)(const uint8_t* pDec, int32_t iDecStride, const uint8_t* pEnc,
                                              int32_t iEncStride, uint8_t* pDst, int32_t* pBestMode,
                                              int32_t iLambdaDc, int32_t iLambdaH, int32_t iLambdaV);
/// Combined 16x16 intra cost of V, H and DC; pDst (256 bytes) holds the DC prediction afterwards.
typedef int32_t (*PIntraPred16x16Combined3Func)(const uint8_t* pDec, int32_t iDecStride, const uint8_t* pEnc,
                                                int32_t iEncStride, int32_t* pBestMode, int32_t iLambda,
                                                uint8_t* pDst);
/// Combined chroma intra cost of DC, H and V over Cb and Cr; pDst (128 bytes) holds the DC
/// predictions afterwards (Cb then Cr, pitch 8).
typedef int32_t (*PIntraPred8x8Combined3Func)(const uint8_t* pDecCb, int32_t iDecStride, const uint8_t* pEncCb,
                                              int32_t iEncStride, int32_t* pBestMode, int32_t iLambda,
                                              uint8_t* pDst, const uint8_t* pDecCr, const uint8_t* pEncCr);

/// The metric table. The combined intra entries stay null unless a vectorised variant
/// exists; a caller finding null evaluates the modes one by one.
struct TagSampleDealingFunc {
  PSampleSadSatdCostFunc pfnSampleSad[BLOCK_SIZE_ALL];
  PSample4SadCostFunc pfnSample4Sad[BLOCK_SIZE_ALL];
  PSampleSadSatdCostFunc pfnSampleSatd[BLOCK_SIZE_ALL];
  PIntraPred4x4Combined3Func pfnIntra4x4Combined3Satd;
  PIntraPred16x16Combined3Func pfnIntra16x16Combined3Satd;
  PIntraPred16x16Combined3Func pfnIntra16x16Combined3Sad;
  PIntraPred8x8Combined3Func pfnIntra8x8Combined3Satd;
  PIntraPred8x8Combined3Func pfnIntra8x8Combined3Sad;
};

/// Fills every entry with the reference kernels, then with the vectorised variants the flags allow.
void QuelInitSampleSadFunc(TagSampleDealingFunc* pFuncList, uint32_t uiCpuFlag);

int32_t QuelSampleSad16x16_c(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t QuelSampleSad16x8_c(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t QuelSampleSad8x16_c(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t QuelSampleSad8x8_c(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t QuelSampleSad4x4_c(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t QuelSampleSad8x4_c(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t QuelSampleSad4x8_c(const uint8_t*, int32_t, const uint8_t*, int32_t);

int32_t QuelSampleSatd16x16_c(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t QuelSampleSatd16x8_c(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t QuelSampleSatd8x16_c(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t QuelSampleSatd8x8_c(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t QuelSampleSatd4x4_c(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t QuelSampleSatd8x4_c(const uint8_t*, int32_t, const uint8_t*, int32_t);
int32_t QuelSampleSatd4x8_c(const uint8_t*, int32_t, const uint8_t*, int32_t);

void QuelSampleSadFour16x16_c(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t*);
void QuelSampleSadFour16x8_c(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t*);
void QuelSampleSadFour8x16_c(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t*);
void QuelSampleSadFour8x8_c(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t*);
void QuelSampleSadFour4x4_c(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t*);
void QuelSampleSadFour8x4_c(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t*);
void QuelSampleSadFour4x8_c(const uint8_t*, int32_t, const uint8_t*, int32_t, int32_t*);

int32_t QuelSampleSatdIntra4x4Combined3_c(const uint8_t* pDec, int32_t iDecStride, const uint8_t* pEnc,
                                          int32_t iEncStride, uint8_t* pDst, int32_t* pBestMode, int32_t iLambdaDc,
                                          int32_t iLambdaH, int32_t iLambdaV);
int32_t QuelSampleSatdIntra16x16Combined3_c(const uint8_t* pDec, int32_t iDecStride, const uint8_t* pEnc,
                                            int32_t iEncStride, int32_t* pBestMode, int32_t iLambda, uint8_t* pDst);
int32_t QuelSampleSadIntra16x16Combined3_c(const uint8_t* pDec, int32_t iDecStride, const uint8_t* pEnc,
                                           int32_t iEncStride, int32_t* pBestMode, int32_t iLambda, uint8_t* pDst);
int32_t QuelSampleSatdIntra8x8Combined3_c(const uint8_t* pDecCb, int32_t iDecStride, const uint8_t* pEncCb,
                                          int32_t iEncStride, int32_t* pBestMode, int32_t iLambda, uint8_t* pDst,
                                          const uint8_t* pDecCr, const uint8_t* pEncCr);
int32_t QuelSampleSadIntra8x8Combined3_c(const uint8_t* pDecCb, int32_t iDecStride, const uint8_t* pEncCb,
                                         int32_t iEncStride, int32_t* pBestMode, int32_t iLambda, uint8_t* pDst,
                                         const uint8_t* pDecCr, const uint8_t* pEncCr);

}  // namespace QuelCommon

namespace QuelEnc {
using QuelCommon::QuelSampleSatd16x16_c;
using QuelCommon::QuelSampleSatd16x8_c;
using QuelCommon::QuelSampleSatd4x4_c;
using QuelCommon::QuelSampleSatd4x8_c;
using QuelCommon::QuelSampleSatd8x16_c;
using QuelCommon::QuelSampleSatd8x4_c;
using QuelCommon::QuelSampleSatd8x8_c;
}  // namespace QuelEnc

#endif
