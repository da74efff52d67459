// Zorvan. Licensed under the BSD 2-Clause licence.
// dec_bit_reader.cpp: bounds-checked bit reading; the window is refilled byte by byte and never
// reads outside the buffer it was given
#include "decoder/dec_bit_reader.h"

#include <string.h>

namespace QuelDec {

// The reader state: pBufStart/pBufEnd bound the data; iBits is the data length;
// pBufCur is unused by this implementation beyond mirroring the byte position;
// uiCacheWord holds the next 32 bits MSB-first (zero-padded past the end);
// iCacheLeft is the absolute bit position of the window start.
namespace {

// Reads fixed-width and Exp-Golomb fields from a byte buffer through a 32-bit window kept in the
// caller's TagBitStringAux. DecInitBits has to run first, since it sets the bounds and bit length
// the other calls rely on. Consuming reads check the length, take their value from the top of
// uiCacheWord and then go through Advance, which moves the bit position and rebuilds the window.
// Because the window depends only on that position and the buffer, InitReadBits and BsSeekBits
// reposition by setting iCacheLeft and reloading. A failed read leaves the position unchanged.
inline uint32_t LoadWindow(const TagBitStringAux* pBs, int32_t iPos) {
  // 32 bits starting at bit iPos, zeros beyond the data.
  const int32_t iByte = iPos >> 3;
  const int32_t iShift = iPos & 7;
  const int32_t iLen = static_cast<int32_t>(pBs->pBufEnd - pBs->pBufStart);
  // The 8-byte load needs all eight bytes inside the buffer. A shift of up to 7 still leaves 57
  // loaded bits, enough for the 32 returned.
  if (iByte >= 0 && iByte + 8 <= iLen) {
    uint64_t w;
    memcpy(&w, pBs->pBufStart + iByte, 8);
    w = __builtin_bswap64(w);
    return static_cast<uint32_t>((w << iShift) >> 32);
  }
  // Five bytes hold 40 bits, which covers 32 bits from any offset 0..7 within the first byte.
  uint64_t v = 0;
  for (int32_t i = 0; i < 5; i++) {
    const int32_t k = iByte + i;
    v = (v << 8) | ((k >= 0 && k < iLen) ? pBs->pBufStart[k] : 0u);
  }
  // With iShift 3, the shift by 5 drops the low surplus bits and the cast drops the 3 bits already
  // consumed.
  return static_cast<uint32_t>(v >> (8 - iShift));
}

// Does no bounds check: callers first make sure that n bits remain.
inline void Advance(TagBitStringAux* pBs, int32_t n) {
  pBs->iCacheLeft += n;
  pBs->pBufCur = pBs->pBufStart + (pBs->iCacheLeft >> 3);
  pBs->uiCacheWord = LoadWindow(pBs, pBs->iCacheLeft);
}

const uint8_t g_kuiLeadingZeroTable[256] = {
    8, 7, 6, 6, 5, 5, 5, 5, 4, 4, 4, 4, 4, 4, 4, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// The highest non-zero byte decides: 0x00012000 gives 8 + 7 = 15. Zero gives 24 + 8 = 32.
inline int32_t LeadingZeros32(uint32_t v) {
  if (v >> 24) return g_kuiLeadingZeroTable[v >> 24];
  if (v >> 16) return 8 + g_kuiLeadingZeroTable[v >> 16];
  if (v >> 8) return 16 + g_kuiLeadingZeroTable[v >> 8];
  return 24 + g_kuiLeadingZeroTable[v];
}

}  // namespace

QuelCommon::QuelStatus DecInitBits(TagBitStringAux* pBs, const uint8_t* kpBuf, int32_t iBits) {
  if (!kpBuf || iBits <= 0) return ERR_READER_INVALID_BUFFER;
  pBs->pBufStart = const_cast<uint8_t*>(kpBuf);
  pBs->pBufEnd = pBs->pBufStart + ((iBits + 7) >> 3);
  pBs->iBits = iBits;
  pBs->iCacheLeft = 0;
  pBs->pBufCur = pBs->pBufStart;
  pBs->uiCacheWord = LoadWindow(pBs, 0);
  return ERR_READER_NONE;
}

QuelCommon::QuelStatus InitReadBits(TagBitStringAux* pBs, int32_t iReserveBytes) {
  if (pBs->pBufCur >= pBs->pBufEnd - iReserveBytes) return ERR_READER_INVALID_BUFFER;
  pBs->iCacheLeft = static_cast<int32_t>(pBs->pBufCur - pBs->pBufStart) * 8;
  pBs->uiCacheWord = LoadWindow(pBs, pBs->iCacheLeft);
  return ERR_READER_NONE;
}

QuelCommon::QuelStatus BsGetBits(TagBitStringAux* pBs, int32_t n, uint32_t* pValue) {
  if (n <= 0) {
    *pValue = 0;
    return ERR_READER_NONE;
  }
  if (n > 32) n = 32;
  if (pBs->iCacheLeft + n > pBs->iBits) {
    *pValue = 0;
    return ERR_READER_OVERRUN;
  }
  *pValue = n == 32 ? pBs->uiCacheWord : (pBs->uiCacheWord >> (32 - n));
  Advance(pBs, n);
  return ERR_READER_NONE;
}

QuelCommon::QuelStatus BsGetOneBit(TagBitStringAux* pBs, uint32_t* pValue) { return BsGetBits(pBs, 1, pValue); }

QuelCommon::QuelStatus BsGetUe(TagBitStringAux* pBs, uint32_t* pValue) {
  *pValue = 0;
  if (pBs->uiCacheWord == 0) return ERR_READER_UE_ALL_ZERO;
  const int32_t iZeros = LeadingZeros32(pBs->uiCacheWord);
  if (pBs->iCacheLeft + 2 * iZeros + 1 > pBs->iBits) return ERR_READER_OVERRUN;
  Advance(pBs, iZeros + 1);
  uint32_t uiInfo = 0;
  if (iZeros > 0) {
    QUEL_RETURN_IF_ERROR(BsGetBits(pBs, iZeros, &uiInfo));
  }
  *pValue = static_cast<uint32_t>((1ull << iZeros) - 1 + uiInfo);
  return ERR_READER_NONE;
}

QuelCommon::QuelStatus BsGetSe(TagBitStringAux* pBs, int32_t* pValue) {
  uint32_t k;
  const QuelCommon::QuelStatus kRet = BsGetUe(pBs, &k);
  if (!kRet.Ok()) {
    *pValue = 0;
    return kRet;
  }
  *pValue = (k & 1) ? static_cast<int32_t>((k + 1) >> 1) : -static_cast<int32_t>(k >> 1);
  return ERR_READER_NONE;
}

int32_t BsGetTrailingBits(const uint8_t* kpByte) {
  uint32_t v = *kpByte;
  // Without this test the loop below would never end for a zero byte.
  if (v == 0) return 0;
  int32_t n = 0;
  while (!(v & 1)) {
    v >>= 1;
    n++;
  }
  return n;
}

int32_t BsGetBitsPos(const TagBitStringAux* pBs) { return pBs->iCacheLeft; }

int32_t BsGetBitsLeft(const TagBitStringAux* pBs) { return pBs->iBits - pBs->iCacheLeft; }

bool BsIsByteAligned(const TagBitStringAux* pBs) { return (pBs->iCacheLeft & 7) == 0; }

bool BsMoreRbspData(const TagBitStringAux* pBs) {
  const int32_t iLeft = pBs->iBits - pBs->iCacheLeft;
  if (iLeft <= 0) return false;
  // The window holds 32 bits, so a longer rest is not inspected. Past this point iLeft is 1..32
  // and the shift below stays in 0..31.
  if (iLeft > 32) return true;
  // Data remains unless the rest is exactly the stop bit followed by zeros.
  const uint32_t uiRest = pBs->uiCacheWord >> (32 - iLeft);
  return uiRest != 1u;
}

QuelCommon::QuelStatus BsSeekBits(TagBitStringAux* pBs, int32_t iBitPos) {
  if (iBitPos < 0 || iBitPos > pBs->iBits) return ERR_READER_OVERRUN;
  pBs->iCacheLeft = iBitPos;
  pBs->pBufCur = pBs->pBufStart + (iBitPos >> 3);
  pBs->uiCacheWord = LoadWindow(pBs, iBitPos);
  return ERR_READER_NONE;
}

}  // namespace QuelDec
