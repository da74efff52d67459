// Zorvan. Licensed under the BSD 2-Clause licence.
// transform_quant_x86.h: prototypes of the vectorised forward transform and quantisation kernels
#ifndef ZORVAN_ENCODER_X86_TRANSFORM_QUANT_X86_H
#define ZORVAN_ENCODER_X86_TRANSFORM_QUANT_X86_H

#include <stdint.h>

namespace QuelEnc {

// Same contracts and results as the _c kernels of encoder/transform_quant.h; no alignment needed.
void QuelDctT4_sse2(int16_t* pOut, const uint8_t* pSrc, int32_t iSrcStride, const uint8_t* pPred, int32_t iPredStride);
void QuelDctFourT4_sse2(int16_t* pOut, const uint8_t* pSrc, int32_t iSrcStride, const uint8_t* pPred,
                        int32_t iPredStride);
void QuelQuant4x4_sse2(int16_t* pBlock, const int16_t* pFF, const int16_t* pMF);
void QuelQuantFour4x4_sse2(int16_t* pBlock, const int16_t* pFF, const int16_t* pMF);
void QuelQuantFour4x4Max_sse2(int16_t* pBlock, const int16_t* pFF, const int16_t* pMF, int16_t* pMax);
void QuelQuant4x4Dc_sse2(int16_t* pBlock, int16_t iFF, int16_t iMF);
void QuelDequant4x4_sse2(int16_t* pBlock, const uint16_t* kpRow);
void QuelDequantFour4x4_sse2(int16_t* pBlock, const uint16_t* kpRow);
int32_t QuelGetNoneZeroCount_sse2(const int16_t* pLevel);
void QuelHadamardT4Dc_sse2(int16_t* pDc, const int16_t* pCoeffs);
int32_t QuelHadamardQuant2x2_sse2(int16_t* pCoeffs, int16_t iFF, int16_t iMF, int16_t* pLevels, int16_t* pDcOut);
bool QuelHadamardQuant2x2Skip_sse2(const int16_t* pCoeffs, int16_t iFF, int16_t iMF);
int32_t QuelCalculateSingleCtr4x4_sse2(const int16_t* pLevel);

void QuelScan4x4DcAc_ssse3(int16_t* pLevel, const int16_t* pBlock);
void QuelScan4x4Ac_ssse3(int16_t* pLevel, const int16_t* pBlock);

void QuelDctFourT4_avx2(int16_t* pOut, const uint8_t* pSrc, int32_t iSrcStride, const uint8_t* pPred,
                        int32_t iPredStride);

}  // namespace QuelEnc

#endif
