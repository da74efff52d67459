// Zorvan. Licensed under the BSD 2-Clause licence.
// bit_writer.h: the bit-stream writer (fixed widths, Exp-Golomb codes, RBSP trailing bits) over TagBitStringAux
#ifndef ZORVAN_COMMON_BIT_WRITER_H
#define ZORVAN_COMMON_BIT_WRITER_H

#include <stdint.h>

#include "common/bit_stream.h"

namespace QuelCommon {

/// Length in bits of the ue(v) code of i (2 x floor(log2(i + 1)) + 1), for i < 256.
extern const uint32_t g_kuiGolombUELength[256];

/// Starts a writer over iSize bytes at pBuf: nothing pending, 32 free cache bits.
/// The writer never checks the end: the owner keeps at least four spare bytes
/// after the largest RBSP the buffer can receive.
void BsInitWriter(TagBitStringAux* pBs, uint8_t* pBuf, int32_t iSize);

/// Appends the n low bits of uiValue, most significant first (0 <= n <= 32; uiValue < 2^n).
void BsWriteBits(TagBitStringAux* pBs, int32_t n, uint32_t uiValue);
/// Appends one bit (0 or 1).
void BsWriteOneBit(TagBitStringAux* pBs, uint32_t uiBit);
/// Appends ue(v), H.264 9.1. Any 32-bit value is written; the hot path is v <= 65534
/// (a code of at most 31 bits written in one step).
void BsWriteUE(TagBitStringAux* pBs, uint32_t uiValue);
/// Appends se(v), H.264 9.1.1: 0 as 1, v > 0 as ue(2v - 1), v < 0 as ue(-2v).
void BsWriteSE(TagBitStringAux* pBs, int32_t iValue);
/// Appends rbsp_trailing_bits (H.264 7.3.2.11) and stores everything pending;
/// afterwards pBufCur is one past the last byte of the RBSP. May store up to
/// three zero bytes beyond that byte.
void BsRbspTrailingBits(TagBitStringAux* pBs);

/// Bits written so far: (pBufCur - pBufStart) x 8 + 32 - iCacheLeft.
int32_t BsWriterBitsPos(const TagBitStringAux* pBs);

}  // namespace QuelCommon

#endif
