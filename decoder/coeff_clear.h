// Zorvan. Licensed under the BSD 2-Clause licence.
// coeff_clear.h: clearing of the macroblock coefficients that reconstruction reads
#ifndef ZORVAN_DECODER_COEFF_CLEAR_H
#define ZORVAN_DECODER_COEFF_CLEAR_H

#include <stdint.h>

namespace QuelDec {

// Clears only the coefficients of a macroblock (384 of them, 16-byte aligned) that reconstruction
// can read before the residual is parsed. Reconstruction reads a 4x4 block whose count is zero when
// the block's first (DC) coefficient is non-zero, a luma 8x8 quadrant whose bit in uiLumaQuadrants is
// clear only at those DC positions (every count there is zero), and chroma only when bChroma is set.
// 16-byte vector stores: a memset of these sizes becomes a string instruction with a slow start.
inline void QuelClearReadCoeffs(int16_t* pCoeff, uint32_t uiLumaQuadrants, bool bChroma) {
  typedef uint8_t TagVec16 __attribute__((vector_size(16)));
  const TagVec16 kZero = {};
  for (int32_t q = 0; q < 4; q++) {
    int16_t* pQuad = pCoeff + 64 * q;
    if (uiLumaQuadrants & (1u << q)) {
      TagVec16* pClear = reinterpret_cast<TagVec16*>(pQuad);
      for (int32_t i = 0; i < 8; i += 4, pClear += 4) {
        __asm__("" : "+r"(pClear));  // keeps the compiler from merging the stores back into a memset
        for (int32_t k = 0; k < 4; k++) __builtin_memcpy(pClear + k, &kZero, sizeof(kZero));
      }
    } else {
      pQuad[0] = pQuad[16] = pQuad[32] = pQuad[48] = 0;
    }
  }
  if (bChroma) {
    TagVec16* pClear = reinterpret_cast<TagVec16*>(pCoeff + 256);
    for (int32_t i = 0; i < 16; i += 4, pClear += 4) {
      __asm__("" : "+r"(pClear));
      for (int32_t k = 0; k < 4; k++) __builtin_memcpy(pClear + k, &kZero, sizeof(kZero));
    }
  }
}

}  // namespace QuelDec

#endif  // ZORVAN_DECODER_COEFF_CLEAR_H
