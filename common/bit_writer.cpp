// Zorvan. Licensed under the BSD 2-Clause licence.
// bit_writer.cpp: the bit-stream writer: 32-bit cache word stored big-endian, ue/se codes, trailing bits
#include "common/bit_writer.h"

namespace QuelCommon {

namespace {

// floor(log2(x)) for x >= 1.
constexpr uint32_t FloorLog2(uint32_t x) {
  uint32_t n = 0;
  while (x > 1) {
    x >>= 1;
    ++n;
  }
  return n;
}

struct GolombLengthTable {
  uint32_t v[256];
  constexpr GolombLengthTable() : v() {
    for (uint32_t i = 0; i < 256; ++i) v[i] = 2 * FloorLog2(i + 1) + 1;
  }
};

constexpr GolombLengthTable kGolombLengths;

inline void StoreWord(uint8_t* p, uint32_t uiWord) {
  p[0] = static_cast<uint8_t>(uiWord >> 24);
  p[1] = static_cast<uint8_t>(uiWord >> 16);
  p[2] = static_cast<uint8_t>(uiWord >> 8);
  p[3] = static_cast<uint8_t>(uiWord);
}

// Length of the ue(v) code of v for v < 2^32 - 1 (the code of v + 1 < 2^32).
inline uint32_t UeLength(uint32_t v) {
  if (v < 256) return kGolombLengths.v[v];
  uint32_t t = v + 1;
  uint32_t uiLen = 0;
  if (t > 0xFFFF) {
    t >>= 16;
    uiLen += 32;
  }
  if (t > 0xFF) {
    t >>= 8;
    uiLen += 16;
  }
  return (uiLen + kGolombLengths.v[t - 1]) | 1;
}

}  // namespace

const uint32_t g_kuiGolombUELength[256] = {
#define Q(i) kGolombLengths.v[i]
#define Q8(i) Q(i), Q(i + 1), Q(i + 2), Q(i + 3), Q(i + 4), Q(i + 5), Q(i + 6), Q(i + 7)
#define Q64(i) Q8(i), Q8(i + 8), Q8(i + 16), Q8(i + 24), Q8(i + 32), Q8(i + 40), Q8(i + 48), Q8(i + 56)
    Q64(0), Q64(64), Q64(128), Q64(192)
#undef Q64
#undef Q8
#undef Q
};

void BsInitWriter(TagBitStringAux* pBs, uint8_t* pBuf, int32_t iSize) {
  pBs->pBufStart = pBuf;
  pBs->pBufCur = pBuf;
  pBs->pBufEnd = pBuf + (iSize > 0 ? iSize : 0);
  pBs->iBits = 0;
  pBs->uiCacheWord = 0;
  pBs->iCacheLeft = 32;
}

void BsWriteBits(TagBitStringAux* pBs, int32_t n, uint32_t uiValue) {
  if (n <= 0) return;
  if (n < pBs->iCacheLeft) {
    pBs->uiCacheWord = (pBs->uiCacheWord << n) | uiValue;
    pBs->iCacheLeft -= n;
    return;
  }
  const int32_t k = n - pBs->iCacheLeft;  // 0..31: bits that go to the next word
  // With an empty cache (iCacheLeft 32, so n 32) the old word holds nothing and
  // a shift by 32 would be undefined: the new word is the value itself.
  const uint32_t uiHigh = pBs->iCacheLeft >= 32 ? 0u : (pBs->uiCacheWord << pBs->iCacheLeft);
  StoreWord(pBs->pBufCur, uiHigh | (uiValue >> k));
  pBs->pBufCur += 4;
  pBs->uiCacheWord = k == 0 ? 0u : (uiValue & ((1u << k) - 1u));
  pBs->iCacheLeft = 32 - k;
}

void BsWriteOneBit(TagBitStringAux* pBs, uint32_t uiBit) {
  BsWriteBits(pBs, 1, uiBit & 1u);
}

// Slow path for codes longer than 32 bits: ue(v) of any v below 2^33 - 1.
static void WriteLongUe(TagBitStringAux* pBs, uint64_t uiValue) {
  const uint64_t t = uiValue + 1;
  int32_t iZeros = 0;
  while ((t >> (iZeros + 1)) != 0) ++iZeros;
  for (int32_t iLeft = iZeros; iLeft > 0; iLeft -= 16) BsWriteBits(pBs, iLeft < 16 ? iLeft : 16, 0);
  const int32_t iDigits = iZeros + 1;
  if (iDigits > 32) {
    BsWriteBits(pBs, iDigits - 32, static_cast<uint32_t>(t >> 32));
    BsWriteBits(pBs, 32, static_cast<uint32_t>(t));
  } else {
    BsWriteBits(pBs, iDigits, static_cast<uint32_t>(t));
  }
}

void BsWriteUE(TagBitStringAux* pBs, uint32_t uiValue) {
  if (uiValue < 256) {
    BsWriteBits(pBs, static_cast<int32_t>(g_kuiGolombUELength[uiValue]), uiValue + 1);
    return;
  }
  if (uiValue == 0xFFFFFFFFu) {
    WriteLongUe(pBs, uiValue);
    return;
  }
  const uint32_t uiLen = UeLength(uiValue);
  if (uiLen <= 32) {
    BsWriteBits(pBs, static_cast<int32_t>(uiLen), uiValue + 1);
  } else {
    WriteLongUe(pBs, uiValue);
  }
}

void BsWriteSE(TagBitStringAux* pBs, int32_t iValue) {
  if (iValue == 0) {
    BsWriteBits(pBs, 1, 1);
  } else if (iValue > 0) {
    BsWriteUE(pBs, 2u * static_cast<uint32_t>(iValue) - 1u);
  } else {
    // -2v reaches 2^32 for the smallest int32, beyond the 32-bit path.
    const uint64_t uiCode = 2u * static_cast<uint64_t>(-static_cast<int64_t>(iValue));
    if (uiCode < 0xFFFFFFFFu) {
      BsWriteUE(pBs, static_cast<uint32_t>(uiCode));
    } else {
      WriteLongUe(pBs, uiCode);
    }
  }
}

void BsRbspTrailingBits(TagBitStringAux* pBs) {
  BsWriteOneBit(pBs, 1);
  // After a full store nothing is pending (iCacheLeft 32): there is nothing
  // to write, and shifting the word by 32 would be undefined.
  if (pBs->iCacheLeft < 32) {
    StoreWord(pBs->pBufCur, pBs->uiCacheWord << pBs->iCacheLeft);
    pBs->pBufCur += 4 - pBs->iCacheLeft / 8;
  }
  pBs->uiCacheWord = 0;
  pBs->iCacheLeft = 32;
}

int32_t BsWriterBitsPos(const TagBitStringAux* pBs) {
  return static_cast<int32_t>(pBs->pBufCur - pBs->pBufStart) * 8 + 32 - pBs->iCacheLeft;
}

}  // namespace QuelCommon
