// Zorvan. Licensed under the BSD 2-Clause licence.
// intra_pred.h: the intra predictors of both codecs (in place for the decoder, into packed blocks for the
// encoder) and their tables
#ifndef ZORVAN_COMMON_INTRA_PRED_H
#define ZORVAN_COMMON_INTRA_PRED_H

#include <stdint.h>

#include "common/idct.h"

namespace QuelCommon {
namespace IntraPredIndex {

/// Predictor index values (the final mode index of the mode checks), the same in both codecs.
/// The 8x8 table uses the 4x4 indices.
enum {
  I16_PRED_V = 0, I16_PRED_H = 1, I16_PRED_DC = 2, I16_PRED_P = 3,
  I16_PRED_DC_L = 4, I16_PRED_DC_T = 5, I16_PRED_DC_128 = 6
};
enum {
  I4_PRED_V = 0, I4_PRED_H = 1, I4_PRED_DC = 2, I4_PRED_DDL = 3, I4_PRED_DDR = 4, I4_PRED_VR = 5,
  I4_PRED_HD = 6, I4_PRED_VL = 7, I4_PRED_HU = 8, I4_PRED_DC_L = 9, I4_PRED_DC_T = 10,
  I4_PRED_DC_128 = 11, I4_PRED_DDL_TOP = 12, I4_PRED_VL_TOP = 13
};
enum {
  C_PRED_DC = 0, C_PRED_H = 1, C_PRED_V = 2, C_PRED_P = 3, C_PRED_DC_L = 4, C_PRED_DC_T = 5,
  C_PRED_DC_128 = 6
};

}  // namespace IntraPredIndex

/// The predicted intra 4x4 (and 8x8) mode (8.3.1.1): the smaller of the modes left (iIdx - 1) and
/// above (iIdx - 8) position iIdx of a 48-entry mode cache (8 columns), or 2 (DC) when either is
/// negative (not available, or not coded as an NxN intra macroblock).
int32_t PredIntra4x4Mode(const int8_t* kpModeCache, int32_t iIdx);

}  // namespace QuelCommon

namespace QuelDec {

using namespace QuelCommon::IntraPredIndex;

/// In-place predictor: pPred is the block's top-left sample in the picture being reconstructed,
/// kiStride the plane's stride. It reads the neighbours the mode needs from the picture (row -1
/// columns -1 .. 2N-1, column -1 rows 0 .. N-1) and overwrites the N x N block. The caller picks
/// the index so that every sample it reads exists (8.3). No alignment.
typedef void (*PGetIntraPredFunc)(uint8_t* pPred, const int32_t kiStride);
/// 8x8 predictor with reference filtering (8.3.2.2.1): bTLAvail tells whether the top-left sample
/// may be used for filtering the top row and left column, bTRAvail whether row -1 columns 8..15
/// exist (otherwise column 7 is repeated). DDR, VR and HD read the top-left sample regardless.
typedef void (*PGetIntraPred8x8Func)(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail);

/// The decoder's intra and residual table; index orders as in the enumerations above.
struct TagIntraPredFunc {
  PGetIntraPredFunc pfnGetI16x16LumaPred[7];
  PGetIntraPredFunc pfnGetI4x4LumaPred[14];
  PGetIntraPred8x8Func pfnGetI8x8LumaPred[14];
  PGetIntraPredFunc pfnGetIChromaPred[7];
  QuelCommon::PIdctResAddPredFunc pfnIdctResAddPred;          // 4x4
  QuelCommon::PIdctFourResAddPredFunc pfnIdctFourResAddPred;  // four 4x4 blocks of an 8x8 area
  QuelCommon::PIdctResAddPredFunc pfnIdctResAddPred8x8;       // 8x8
};

/// Fills the decoder's intra tables and the three residual entries with the reference kernels,
/// then the variants uiCpuFlag allows.
void InitPredFunc(TagIntraPredFunc* pFuncs, uint32_t uiCpuFlag);

void QuelI4x4LumaPredV_c(uint8_t* pPred, const int32_t kiStride);
void QuelI4x4LumaPredH_c(uint8_t* pPred, const int32_t kiStride);
void QuelI4x4LumaPredDc_c(uint8_t* pPred, const int32_t kiStride);
void QuelI4x4LumaPredDDL_c(uint8_t* pPred, const int32_t kiStride);
void QuelI4x4LumaPredDDR_c(uint8_t* pPred, const int32_t kiStride);
void QuelI4x4LumaPredVR_c(uint8_t* pPred, const int32_t kiStride);
void QuelI4x4LumaPredHD_c(uint8_t* pPred, const int32_t kiStride);
void QuelI4x4LumaPredVL_c(uint8_t* pPred, const int32_t kiStride);
void QuelI4x4LumaPredHU_c(uint8_t* pPred, const int32_t kiStride);
void QuelI4x4LumaPredDcLeft_c(uint8_t* pPred, const int32_t kiStride);
void QuelI4x4LumaPredDcTop_c(uint8_t* pPred, const int32_t kiStride);
void QuelI4x4LumaPredDcNA_c(uint8_t* pPred, const int32_t kiStride);
void QuelI4x4LumaPredDDLTop_c(uint8_t* pPred, const int32_t kiStride);
void QuelI4x4LumaPredVLTop_c(uint8_t* pPred, const int32_t kiStride);

void QuelI8x8LumaPredV_c(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail);
void QuelI8x8LumaPredH_c(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail);
void QuelI8x8LumaPredDc_c(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail);
void QuelI8x8LumaPredDDL_c(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail);
void QuelI8x8LumaPredDDR_c(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail);
void QuelI8x8LumaPredVR_c(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail);
void QuelI8x8LumaPredHD_c(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail);
void QuelI8x8LumaPredVL_c(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail);
void QuelI8x8LumaPredHU_c(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail);
void QuelI8x8LumaPredDcLeft_c(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail);
void QuelI8x8LumaPredDcTop_c(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail);
void QuelI8x8LumaPredDcNA_c(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail);
void QuelI8x8LumaPredDDLTop_c(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail);
void QuelI8x8LumaPredVLTop_c(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail);

void QuelI16x16LumaPredV_c(uint8_t* pPred, const int32_t kiStride);
void QuelI16x16LumaPredH_c(uint8_t* pPred, const int32_t kiStride);
void QuelI16x16LumaPredDc_c(uint8_t* pPred, const int32_t kiStride);
void QuelI16x16LumaPredPlane_c(uint8_t* pPred, const int32_t kiStride);
void QuelI16x16LumaPredDcLeft_c(uint8_t* pPred, const int32_t kiStride);
void QuelI16x16LumaPredDcTop_c(uint8_t* pPred, const int32_t kiStride);
void QuelI16x16LumaPredDcNA_c(uint8_t* pPred, const int32_t kiStride);

void QuelIChromaPredDc_c(uint8_t* pPred, const int32_t kiStride);
void QuelIChromaPredH_c(uint8_t* pPred, const int32_t kiStride);
void QuelIChromaPredV_c(uint8_t* pPred, const int32_t kiStride);
void QuelIChromaPredPlane_c(uint8_t* pPred, const int32_t kiStride);
void QuelIChromaPredDcLeft_c(uint8_t* pPred, const int32_t kiStride);
void QuelIChromaPredDcTop_c(uint8_t* pPred, const int32_t kiStride);
void QuelIChromaPredDcNA_c(uint8_t* pPred, const int32_t kiStride);

}  // namespace QuelDec

namespace QuelEnc {

using namespace QuelCommon::IntraPredIndex;

/// Packed predictor: pRef is the block's top-left sample in the reconstructed picture, kiStride
/// that plane's stride; the kernel reads the neighbours the mode needs exactly as the decoder's
/// in-place predictor of the same index does and writes the N x N prediction to pPred with a row
/// pitch of N (16 bytes for 4x4, 256 for 16x16, 64 for 8x8 chroma). The picture is only read;
/// pPred must not overlap it. No alignment. The samples equal the decoder's in-place prediction.
typedef void (*PGetIntraPredPackedFunc)(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);

/// The encoder's intra tables (no 8x8 family); index orders as in the enumerations above.
struct TagIntraPredPackedFunc {
  PGetIntraPredPackedFunc pfnGetLumaI16x16Pred[7];
  PGetIntraPredPackedFunc pfnGetLumaI4x4Pred[14];
  PGetIntraPredPackedFunc pfnGetChromaPred[7];
};

/// Fills the encoder's intra tables with the reference kernels, then the variants uiCpuFlag
/// allows (SSE2: the same entries as the decoder's table, the 8x8 family aside).
void QuelInitIntraPredFuncs(TagIntraPredPackedFunc* pFuncs, uint32_t uiCpuFlag);

void QuelEncI4x4LumaPredV_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI4x4LumaPredH_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI4x4LumaPredDc_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI4x4LumaPredDDL_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI4x4LumaPredDDR_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI4x4LumaPredVR_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI4x4LumaPredHD_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI4x4LumaPredVL_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI4x4LumaPredHU_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI4x4LumaPredDcLeft_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI4x4LumaPredDcTop_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI4x4LumaPredDcNA_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI4x4LumaPredDDLTop_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI4x4LumaPredVLTop_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);

void QuelEncI16x16LumaPredV_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI16x16LumaPredH_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI16x16LumaPredDc_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI16x16LumaPredPlane_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI16x16LumaPredDcLeft_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI16x16LumaPredDcTop_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI16x16LumaPredDcNA_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);

void QuelEncIChromaPredDc_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncIChromaPredH_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncIChromaPredV_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncIChromaPredPlane_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncIChromaPredDcLeft_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncIChromaPredDcTop_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncIChromaPredDcNA_c(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);

}  // namespace QuelEnc

#endif
