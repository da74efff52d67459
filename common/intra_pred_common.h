// Zorvan. Licensed under the BSD 2-Clause licence.
// intra_pred_common.h: the 16x16 vertical and horizontal intra predictors shared by both codecs
#ifndef ZORVAN_COMMON_INTRA_PRED_COMMON_H
#define ZORVAN_COMMON_INTRA_PRED_COMMON_H

#include <stdint.h>

/// Packed 16x16 prediction (row pitch 16) from the reconstructed picture: pRef is the block's
/// top-left sample, V reads the 16 samples of row -1, H the 16 samples of column -1. No
/// alignment; pPred must not overlap the picture.
void QuelI16x16LumaPredV_c(uint8_t* pPred, uint8_t* pRef, const int32_t kiStride);
void QuelI16x16LumaPredH_c(uint8_t* pPred, uint8_t* pRef, const int32_t kiStride);

#endif
