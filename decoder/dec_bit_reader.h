// Zorvan. Licensed under the BSD 2-Clause licence.
// dec_bit_reader.h: the decoder's bit reader (fixed-width, Exp-Golomb) over an RBSP buffer
#ifndef ZORVAN_DECODER_DEC_BIT_READER_H
#define ZORVAN_DECODER_DEC_BIT_READER_H

#include <stdint.h>

#include "common/bit_stream.h"
#include "common/status.h"

namespace QuelDec {

/// The reader's results, returned as a QuelCommon::QuelStatus.
enum {
  ERR_READER_NONE = 0,
  ERR_READER_INVALID_BUFFER = 2,  ///< null or empty buffer, or nothing left to reload
  ERR_READER_OVERRUN = 11,        ///< a read went past the end of the data
  ERR_READER_UE_ALL_ZERO = 12     ///< ue(v) met 32 zero bits
};

/// Starts a reader over iBits bits of pBuf. ERR_READER_INVALID_BUFFER for a null or empty buffer.
/// The reader never touches a byte at or beyond pBuf + ceil(iBits / 8).
QuelCommon::QuelStatus DecInitBits(TagBitStringAux* pBs, const uint8_t* kpBuf, int32_t iBits);
/// Reloads the window at the reader's current byte position (used after the
/// CABAC engine or CAVLC cache consumed bytes directly). ERR_READER_INVALID_BUFFER when
/// fewer than iReserveBytes remain.
QuelCommon::QuelStatus InitReadBits(TagBitStringAux* pBs, int32_t iReserveBytes);
/// Reads n bits (1..32) into *pValue. ERR_READER_OVERRUN when the read passes the end.
QuelCommon::QuelStatus BsGetBits(TagBitStringAux* pBs, int32_t n, uint32_t* pValue);
QuelCommon::QuelStatus BsGetOneBit(TagBitStringAux* pBs, uint32_t* pValue);
/// Unsigned Exp-Golomb, H.264 9.1. ERR_READER_UE_ALL_ZERO for an all-zero window,
/// ERR_READER_OVERRUN past the end.
QuelCommon::QuelStatus BsGetUe(TagBitStringAux* pBs, uint32_t* pValue);
/// Signed Exp-Golomb, H.264 9.1.1.
QuelCommon::QuelStatus BsGetSe(TagBitStringAux* pBs, int32_t* pValue);
/// Number of zero bits below the lowest set bit of a byte (0 for 0).
int32_t BsGetTrailingBits(const uint8_t* kpByte);

/// Bits consumed so far from the start of the buffer.
int32_t BsGetBitsPos(const TagBitStringAux* pBs);
/// Bits left before the end of the data (negative after an overrun).
int32_t BsGetBitsLeft(const TagBitStringAux* pBs);
/// True when the reader sits on a byte boundary.
bool BsIsByteAligned(const TagBitStringAux* pBs);
/// True when more RBSP data follows before the trailing bits (H.264 7.2 more_rbsp_data()).
bool BsMoreRbspData(const TagBitStringAux* pBs);
/// Repositions the reader at an absolute bit position (0..iBits); ERR_READER_OVERRUN outside.
QuelCommon::QuelStatus BsSeekBits(TagBitStringAux* pBs, int32_t iBitPos);

}  // namespace QuelDec

/// Reads a syntax element and returns the error iErr from the enclosing function when the reader
/// fails. The value lands in the given uint32_t / int32_t variable.
#define QUEL_READ_BITS(pBs, n, v, iErr)          \
  do {                                           \
    if (BsGetBits((pBs), (n), &(v)) != 0)        \
      return (iErr);                             \
  } while (0)
#define QUEL_READ_FLAG(pBs, v, iErr)             \
  do {                                           \
    if (BsGetOneBit((pBs), &(v)) != 0)           \
      return (iErr);                             \
  } while (0)
#define QUEL_READ_UE(pBs, v, iErr)               \
  do {                                           \
    if (BsGetUe((pBs), &(v)) != 0)               \
      return (iErr);                             \
  } while (0)
#define QUEL_READ_SE(pBs, v, iErr)               \
  do {                                           \
    if (BsGetSe((pBs), &(v)) != 0)               \
      return (iErr);                             \
  } while (0)

#endif
