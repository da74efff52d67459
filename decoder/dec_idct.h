// Zorvan. Licensed under the BSD 2-Clause licence.
// dec_idct.h: the decoder's inverse transforms with residual addition and the residual block functions
#ifndef ZORVAN_DECODER_DEC_IDCT_H
#define ZORVAN_DECODER_DEC_IDCT_H

#include <stdint.h>

namespace QuelDec {

/// Inverse transform of dequantised coefficients (raster order, 16 for 4x4 (8.5.12), 64 for 8x8
/// (8.5.13)) added to the prediction at pPred in place: pPred[x] = clip(pPred[x] + ((r + 32) >> 6)).
/// Only the N x N block at pPred is read and written; no alignment. The coefficients are read, not
/// cleared. Every intermediate, including the rounding (r + 32), is kept in 16 bits with
/// wrap-around, which is exact for every conforming stream and defined for any other input.
typedef void (*PIdctResAddPredFunc)(uint8_t* pPred, const int32_t kiStride, const int16_t* pRs);
/// Four 4x4 blocks of one 8x8 area (offsets 0, 4, 4 * stride, 4 * stride + 4; coefficients at +0,
/// +16, +32, +48); a block is transformed when pNzc[0], [1], [4] or [5] (its count in the
/// macroblock's raster-ordered count layout) is non-zero or its DC coefficient is non-zero.
typedef void (*PIdctFourResAddPredFunc)(uint8_t* pPred, int32_t iStride, const int16_t* pRs,
                                        const int8_t* pNzc);

void IdctResAddPred_c(uint8_t* pPred, const int32_t kiStride, const int16_t* pRs);
void IdctResAddPred8x8_c(uint8_t* pPred, const int32_t kiStride, const int16_t* pRs);
void IdctFourResAddPred_c(uint8_t* pPred, int32_t iStride, const int16_t* pRs, const int8_t* pNzc);

/// Residual block functions (per decoder).
/// Turns each of the 24 counts into 1 when non-zero, else 0.
typedef void (*PNonZeroCountFunc)(int8_t* pNonZeroCount);
/// Zeroes a 16x16 (8x8) block of 16-bit values whose rows are iStride values apart.
typedef void (*PBlockZeroFunc)(int16_t* pBlock, int32_t iStride);

struct TagBlockFunc {
  PNonZeroCountFunc pfnNonZeroCount;  // 0
  PBlockZeroFunc pfnBlockZero16x16;   // 1
  PBlockZeroFunc pfnBlockZero8x8;     // 2
};

void InitBlockFunc(TagBlockFunc* pFuncs, uint32_t uiCpuFlag);
/// Fills the three residual entries (4x4, four 4x4, 8x8) with the reference kernels and then the
/// variants uiCpuFlag allows; InitPredFunc calls it for its table.
void InitIdctFunc(PIdctResAddPredFunc* pfnIdct4x4, PIdctFourResAddPredFunc* pfnIdctFour,
                  PIdctResAddPredFunc* pfnIdct8x8, uint32_t uiCpuFlag);
void QuelNonZeroCount_c(int8_t* pNonZeroCount);
void QuelBlockZero16x16_c(int16_t* pBlock, int32_t iStride);
void QuelBlockZero8x8_c(int16_t* pBlock, int32_t iStride);

}  // namespace QuelDec

#endif
