// Zorvan. Licensed under the BSD 2-Clause licence.
// transform_quant.h: forward transforms, DC Hadamards, the dead-zone quantiser, scans, coefficient costs,
// dequantisation and reconstruction kernels of the encoder, with their function table
#ifndef ZORVAN_ENCODER_TRANSFORM_QUANT_H
#define ZORVAN_ENCODER_TRANSFORM_QUANT_H

#include <stdint.h>

namespace QuelEnc {

/// Residual source - prediction of a 4x4 block and its H.264 forward core transform Y = Cf X Cf^T (no
/// scaling) into pOut (16 values, raster). Reads 4x4 samples of each block; any alignment and strides.
typedef void (*PDctFunc)(int16_t* pOut, const uint8_t* pSrc, int32_t iSrcStride, const uint8_t* pPred,
                         int32_t iPredStride);
/// Luma DC transform of intra 16x16: the DC of the 16 blocks of pCoeffs (256 values, blocks in 8x8-quadrant
/// order) gathered by raster block position, 4x4 Hadamard, (v + 1) >> 1 saturated to 16 bits into pDc
/// (16 values, raster).
typedef void (*PHadamardT4DcFunc)(int16_t* pDc, const int16_t* pCoeffs);
/// Dead-zone quantisation in place: level = sign(x) x (((|x| + f) x m) >> 16), position k using
/// pFF[k & 7] and pMF[k & 7]. The Four form quantises 64 consecutive values.
typedef void (*PQuantizationFunc)(int16_t* pBlock, const int16_t* pFF, const int16_t* pMF);
/// As PQuantizationFunc over four blocks; pMax[i] receives the largest absolute level of block i.
typedef void (*PQuantizationMaxFunc)(int16_t* pBlock, const int16_t* pFF, const int16_t* pMF, int16_t* pMax);
/// Quantisation of 16 values with one offset and one multiplier.
typedef void (*PQuantizationDcFunc)(int16_t* pBlock, int16_t iFF, int16_t iMF);
/// Chroma DC: takes coefficient 0 of the four 4x4 blocks at pCoeffs, +16, +32, +48, sets it to 0 there,
/// applies the 2x2 Hadamard, quantises with iFF and iMF and writes the four levels (raster) to pLevels and
/// pDcOut. Returns the number of non-zero levels.
typedef int32_t (*PQuantizationHadamardFunc)(int16_t* pCoeffs, int16_t iFF, int16_t iMF, int16_t* pLevels,
                                             int16_t* pDcOut);
/// True when some chroma DC level of the four blocks at pCoeffs would be non-zero; reads only.
typedef bool (*PQuantizationSkipFunc)(const int16_t* pCoeffs, int16_t iFF, int16_t iMF);
/// Zig-zag scan of a 4x4 block (raster) into 16 levels; the Ac form writes positions 1-15 then a 0.
typedef void (*PScanFunc)(int16_t* pLevel, const int16_t* pBlock);
/// Coefficient cost of 16 scanned levels (all within -1..1 where the callers use it).
typedef int32_t (*PCalculateSingleCtrFunc)(const int16_t* pLevel);
/// Number of non-zero values among 16.
typedef int32_t (*PGetNoneZeroCountFunc)(const int16_t* pLevel);
/// Dequantisation in place with a g_kuiDequantCoeff row (16 or 64 values), clipped to 16 bits.
typedef void (*PDequantizationFunc)(int16_t* pBlock, const uint16_t* kpRow);
/// Reconstruction: pRec = clip(pPred + inverse transform of pBlock) for one 4x4 block, or four (top-left,
/// top-right, bottom-left, bottom-right of an 8x8 block, coefficients at +0, +16, +32, +48). pPred may equal
/// pRec with the same stride (reconstruction in place); otherwise the two must not overlap.
typedef void (*PIDctFunc)(uint8_t* pRec, int32_t iRecStride, const uint8_t* pPred, int32_t iPredStride,
                          const int16_t* pBlock);
/// Reconstruction of a 16x16 block whose only coefficients are the 16 DCs (pDc: 16 values, blocks in
/// 8x8-quadrant order): each 4x4 block gets clip(pred + ((dc + 32) >> 6)). Same aliasing rule as PIDctFunc.
typedef void (*PIDctDcFunc)(uint8_t* pRec, int32_t iRecStride, const uint8_t* pPred, int32_t iPredStride,
                            const int16_t* pDc);

/// The transform and quantisation table of a context; every entry is set by QuelInitTransformQuantFuncs.
struct TagTransformQuantFuncs {
  PDctFunc pfnDctT4;
  PDctFunc pfnDctFourT4;
  PHadamardT4DcFunc pfnTransformHadamard4x4Dc;
  PQuantizationFunc pfnQuantization4x4;
  PQuantizationFunc pfnQuantizationFour4x4;
  PQuantizationMaxFunc pfnQuantizationFour4x4Max;
  PQuantizationDcFunc pfnQuantizationDc4x4;
  PQuantizationHadamardFunc pfnQuantizationHadamard2x2;
  PQuantizationSkipFunc pfnQuantizationHadamard2x2Skip;
  PScanFunc pfnScan4x4;
  PScanFunc pfnScan4x4Ac;
  PCalculateSingleCtrFunc pfnCalculateSingleCtr4x4;
  PGetNoneZeroCountFunc pfnGetNoneZeroCount;
  PDequantizationFunc pfnDequantization4x4;
  PDequantizationFunc pfnDequantizationFour4x4;
  PIDctFunc pfnIDctT4;
  PIDctFunc pfnIDctFourT4;
  PIDctDcFunc pfnIDctI16x16Dc;
};

/// Fills the table with the reference kernels, then with the variants uiCpuFlag allows.
void QuelInitTransformQuantFuncs(TagTransformQuantFuncs* pFuncs, uint32_t uiCpuFlag);

void QuelDctT4_c(int16_t* pOut, const uint8_t* pSrc, int32_t iSrcStride, const uint8_t* pPred, int32_t iPredStride);
void QuelDctFourT4_c(int16_t* pOut, const uint8_t* pSrc, int32_t iSrcStride, const uint8_t* pPred,
                     int32_t iPredStride);
void QuelHadamardT4Dc_c(int16_t* pDc, const int16_t* pCoeffs);
void QuelQuant4x4_c(int16_t* pBlock, const int16_t* pFF, const int16_t* pMF);
void QuelQuantFour4x4_c(int16_t* pBlock, const int16_t* pFF, const int16_t* pMF);
void QuelQuantFour4x4Max_c(int16_t* pBlock, const int16_t* pFF, const int16_t* pMF, int16_t* pMax);
void QuelQuant4x4Dc_c(int16_t* pBlock, int16_t iFF, int16_t iMF);
int32_t QuelHadamardQuant2x2_c(int16_t* pCoeffs, int16_t iFF, int16_t iMF, int16_t* pLevels, int16_t* pDcOut);
bool QuelHadamardQuant2x2Skip_c(const int16_t* pCoeffs, int16_t iFF, int16_t iMF);
void QuelScan4x4DcAc_c(int16_t* pLevel, const int16_t* pBlock);
void QuelScan4x4Ac_c(int16_t* pLevel, const int16_t* pBlock);
/// The full zig-zag scan of the 16 luma DC values (raster 4x4 of the DCs).
inline void QuelScan4x4Dc(int16_t* pLevel, const int16_t* pDc) { QuelScan4x4DcAc_c(pLevel, pDc); }
int32_t QuelCalculateSingleCtr4x4_c(const int16_t* pLevel);
int32_t QuelGetNoneZeroCount_c(const int16_t* pLevel);
void QuelDequant4x4_c(int16_t* pBlock, const uint16_t* kpRow);
void QuelDequantFour4x4_c(int16_t* pBlock, const uint16_t* kpRow);
void QuelIDctT4Rec_c(uint8_t* pRec, int32_t iRecStride, const uint8_t* pPred, int32_t iPredStride,
                     const int16_t* pBlock);
void QuelIDctFourT4Rec_c(uint8_t* pRec, int32_t iRecStride, const uint8_t* pPred, int32_t iPredStride,
                         const int16_t* pBlock);
void QuelIDctRecI16x16Dc_c(uint8_t* pRec, int32_t iRecStride, const uint8_t* pPred, int32_t iPredStride,
                           const int16_t* pDc);

}  // namespace QuelEnc

#endif
