// Zorvan. Licensed under the BSD 2-Clause licence.
// intra_pred_common.cpp: the 16x16 vertical and horizontal intra predictors shared by both codecs
#include "common/intra_pred_common.h"

#include <string.h>

void QuelI16x16LumaPredV_c(uint8_t* pPred, uint8_t* pRef, const int32_t kiStride) {
  const uint8_t* kpTop = pRef - kiStride;
  for (int32_t y = 0; y < 16; y++) memcpy(pPred + 16 * y, kpTop, 16);
}

void QuelI16x16LumaPredH_c(uint8_t* pPred, uint8_t* pRef, const int32_t kiStride) {
  for (int32_t y = 0; y < 16; y++) memset(pPred + 16 * y, pRef[y * kiStride - 1], 16);
}
