// Zorvan. Licensed under the BSD 2-Clause licence.
// idct.h: the 4x4 and 8x8 inverse transforms with residual addition, shared by both codecs
#ifndef ZORVAN_COMMON_IDCT_H
#define ZORVAN_COMMON_IDCT_H

#include <stdint.h>

namespace QuelCommon {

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

/// Fills the three residual entries (4x4, four 4x4, 8x8) with the reference kernels and then the
/// variants uiCpuFlag allows. The decoder's table set-up calls it for its intra table; an encoder
/// reconstructs with the same entries (prediction copied into the picture, then added to).
void InitIdctFunc(PIdctResAddPredFunc* pfnIdct4x4, PIdctFourResAddPredFunc* pfnIdctFour,
                  PIdctResAddPredFunc* pfnIdct8x8, uint32_t uiCpuFlag);

}  // namespace QuelCommon

#endif
