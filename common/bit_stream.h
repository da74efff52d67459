// Zorvan. Licensed under the BSD 2-Clause licence.
// bit_stream.h: the bit-stream cursor shared by the encoder's writer and the decoder's reader
#ifndef ZORVAN_COMMON_BIT_STREAM_H
#define ZORVAN_COMMON_BIT_STREAM_H

#include <stdint.h>

/// Bit-stream cursor. The writer keeps pending bits right-aligned in
/// uiCacheWord with iCacheLeft free positions; the reader keeps a 32-bit
/// window with the next bit in the most significant position and uses
/// iCacheLeft as its refill counter.
typedef struct TagBitStringAux {
  uint8_t* pBufStart;   ///< first byte of the buffer
  uint8_t* pBufEnd;     ///< one past the last byte of the buffer
  int32_t iBits;        ///< reader: length of the data in bits
  uint8_t* pBufCur;     ///< writer: next store position; reader: next refill position
  uint32_t uiCacheWord; ///< writer: pending bits; reader: 32-bit window
  int32_t iCacheLeft;   ///< writer: free bit positions; reader: refill counter
} TagBitStringAux, *PBitStringAux;

#endif
