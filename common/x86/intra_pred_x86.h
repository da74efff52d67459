// Zorvan. Licensed under the BSD 2-Clause licence.
// intra_pred_x86.h: prototypes of the vectorised intra predictors (in place and packed)
#ifndef ZORVAN_COMMON_X86_INTRA_PRED_X86_H
#define ZORVAN_COMMON_X86_INTRA_PRED_X86_H

#include <stdint.h>

namespace QuelDec {

// Same contracts as the reference kernels of common/intra_pred.h. (The 16x16 H, 4x4 H and
// 4x4 DC references, which the compiler vectorises well, have no variant.)
void QuelI16x16LumaPredV_sse2(uint8_t* pPred, const int32_t kiStride);
void QuelI16x16LumaPredDc_sse2(uint8_t* pPred, const int32_t kiStride);
void QuelI16x16LumaPredPlane_sse2(uint8_t* pPred, const int32_t kiStride);
void QuelI16x16LumaPredDcLeft_sse2(uint8_t* pPred, const int32_t kiStride);
void QuelI16x16LumaPredDcTop_sse2(uint8_t* pPred, const int32_t kiStride);
void QuelI16x16LumaPredDcNA_sse2(uint8_t* pPred, const int32_t kiStride);
void QuelIChromaPredDc_sse2(uint8_t* pPred, const int32_t kiStride);
void QuelIChromaPredH_sse2(uint8_t* pPred, const int32_t kiStride);
void QuelIChromaPredV_sse2(uint8_t* pPred, const int32_t kiStride);
void QuelIChromaPredPlane_sse2(uint8_t* pPred, const int32_t kiStride);
void QuelIChromaPredDcLeft_sse2(uint8_t* pPred, const int32_t kiStride);
void QuelIChromaPredDcTop_sse2(uint8_t* pPred, const int32_t kiStride);
void QuelIChromaPredDcNA_sse2(uint8_t* pPred, const int32_t kiStride);
void QuelI4x4LumaPredV_sse2(uint8_t* pPred, const int32_t kiStride);
void QuelI4x4LumaPredDDL_sse2(uint8_t* pPred, const int32_t kiStride);
void QuelI4x4LumaPredDDLTop_sse2(uint8_t* pPred, const int32_t kiStride);
void QuelI4x4LumaPredDDR_sse2(uint8_t* pPred, const int32_t kiStride);
void QuelI4x4LumaPredVR_sse2(uint8_t* pPred, const int32_t kiStride);
void QuelI4x4LumaPredHD_sse2(uint8_t* pPred, const int32_t kiStride);
void QuelI4x4LumaPredVL_sse2(uint8_t* pPred, const int32_t kiStride);
void QuelI4x4LumaPredVLTop_sse2(uint8_t* pPred, const int32_t kiStride);
void QuelI4x4LumaPredHU_sse2(uint8_t* pPred, const int32_t kiStride);
void QuelI8x8LumaPredV_sse2(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail);
void QuelI8x8LumaPredH_sse2(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail);
void QuelI8x8LumaPredDc_sse2(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail);
void QuelI8x8LumaPredDcLeft_sse2(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail);
void QuelI8x8LumaPredDcTop_sse2(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail);
void QuelI8x8LumaPredDDL_sse2(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail);
void QuelI8x8LumaPredDDLTop_sse2(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail);
void QuelI8x8LumaPredVL_sse2(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail);
void QuelI8x8LumaPredVLTop_sse2(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail);
void QuelI8x8LumaPredDDR_sse2(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail);
void QuelI8x8LumaPredVR_sse2(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail);
void QuelI8x8LumaPredHD_sse2(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail);
void QuelI8x8LumaPredHU_sse2(uint8_t* pPred, const int32_t kiStride, bool bTLAvail, bool bTRAvail);

}  // namespace QuelDec

namespace QuelEnc {

// Same contracts as the packed reference kernels of common/intra_pred.h.
void QuelEncI16x16LumaPredV_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI16x16LumaPredDc_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI16x16LumaPredDcTop_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI16x16LumaPredDcLeft_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI16x16LumaPredDcNA_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI16x16LumaPredPlane_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncIChromaPredDc_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncIChromaPredDcTop_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncIChromaPredDcLeft_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncIChromaPredDcNA_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncIChromaPredV_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncIChromaPredH_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncIChromaPredPlane_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI4x4LumaPredV_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI4x4LumaPredDDL_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI4x4LumaPredDDLTop_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI4x4LumaPredVL_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI4x4LumaPredVLTop_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI4x4LumaPredDDR_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI4x4LumaPredVR_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI4x4LumaPredHD_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);
void QuelEncI4x4LumaPredHU_sse2(uint8_t* pPred, const uint8_t* pRef, const int32_t kiStride);

}  // namespace QuelEnc

#endif
