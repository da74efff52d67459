// Zorvan. Licensed under the BSD 2-Clause licence.
// mc_ssse3.cpp: SSSE3 chroma interpolation with byte multiply-adds, plain and averaged into the destination,
// one plane or both
#include <immintrin.h>

#include "common/x86/mc_x86.h"

namespace QuelCommon {

namespace {

// Chroma prediction at eighth-sample positions: every output is a bilinear blend of four
// neighbouring source samples, either stored or averaged with what the destination already holds.
// The public entry points reduce the vector to its fraction and pass widths other than 8, 4 and 2
// to the SSE2 kernels. The block dispatchers then copy when the fraction is zero, and otherwise
// pack the four weights into two registers and pick a row loop by width. These loops interleave
// each row with itself shifted by one sample and carry the pairs of one row over to the next
// output row, so no source row is loaded twice.
inline __m128i Load8(const uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
// Reads exactly 4 bytes and clears the rest of the register. The memcpy makes the load valid at
// any alignment.
inline __m128i Load4(const uint8_t* p) {
  int32_t v;
  __builtin_memcpy(&v, p, 4);
  return _mm_cvtsi32_si128(v);
}
// Reads exactly 2 bytes, so a 2-wide block never touches samples past those it needs. The unsigned
// v leaves the bits above them zero.
inline __m128i Load2(const uint8_t* p) {
  uint16_t v;
  __builtin_memcpy(&v, p, 2);
  return _mm_cvtsi32_si128(v);
}
inline void Store8(uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
// Writes only the low 4 bytes of v, leaving the samples to the right of a 4-wide block untouched.
inline void Store4(uint8_t* p, __m128i v) {
  const int32_t i = _mm_cvtsi128_si32(v);
  __builtin_memcpy(p, &i, 4);
}

// Pairs (P[x], P[x + 1]) of W samples of one row, as bytes for pmaddubsw.
template <int W>
inline __m128i Pairs(const uint8_t* p) {
  // Interleaving puts P[x] in the low byte and P[x + 1] in the high byte of each 16-bit lane, the
  // order in which kAB and kCD hold their weights. The second load starts one sample later, so W +
  // 1 samples of the row must be readable, even when dx is 0.
  if (W == 8) return _mm_unpacklo_epi8(Load8(p), Load8(p + 1));
  if (W == 4) return _mm_unpacklo_epi8(Load4(p), Load4(p + 1));
  return _mm_unpacklo_epi8(Load2(p), Load2(p + 1));
}

// (A P00 + B P01 + C P10 + D P11 + 32) >> 6 (8.4.2.2.2): the weights are at most 64, so each
// byte multiply-add and the sum stay below 2^15; every row's pairs serve two output rows. AVG
// averages the result into what pDst holds.
template <int W, bool AVG>
void ChromaRows(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iHeight,
                __m128i kAB, __m128i kCD) {
  const __m128i k32 = _mm_set1_epi16(32);
  // The row above the first output row is loaded before the loop. In total iHeight + 1 source rows
  // are read, the last one even when dy is 0 and its weights are zero.
  __m128i cur = Pairs<W>(pSrc);
  for (int32_t y = 0; y < iHeight; y++, pDst += iDstStride) {
    // Advancing first makes next the row below cur, which the C and D weights apply to.
    pSrc += iSrcStride;
    const __m128i next = Pairs<W>(pSrc);
    // pmaddubsw takes its first operand as unsigned and its second as signed, so the samples must
    // come first and the weights second. Swapped, samples above 127 would turn negative.
    __m128i v = _mm_add_epi16(_mm_maddubs_epi16(cur, kAB), _mm_maddubs_epi16(next, kCD));
    // Adding 32 rounds to nearest. With all four samples at 255 the sum is 255 * 64 + 32 = 16352,
    // and 16352 >> 6 = 255, so the pack below never has to clamp.
    v = _mm_srli_epi16(_mm_add_epi16(v, k32), 6);
    v = _mm_packus_epi16(v, v);
    // pavgb rounds up: 10 and 13 give (10 + 13 + 1) >> 1 = 12. The old samples have to be loaded
    // before the store below overwrites them.
    if (AVG) v = _mm_avg_epu8(v, W == 8 ? Load8(pDst) : W == 4 ? Load4(pDst) : Load2(pDst));
    if (W == 8) {
      Store8(pDst, v);
    } else if (W == 4) {
      Store4(pDst, v);
    } else {
      // The two samples sit in the low 16 bits; the cast drops the bytes that are not part of the
      // block.
      const uint16_t i = static_cast<uint16_t>(_mm_cvtsi128_si32(v));
      __builtin_memcpy(pDst, &i, 2);
    }
    cur = next;
  }
}

// Whole-sample chroma vector: rows of W samples copied (or averaged into pDst with AVG).
template <int W, bool AVG>
void CopyRows(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iHeight) {
  for (int32_t y = 0; y < iHeight; y++, pSrc += iSrcStride, pDst += iDstStride) {
    // Only W samples of each of iHeight rows are read here, without the extra column and row that
    // interpolation needs.
    __m128i v = W == 8 ? Load8(pSrc) : W == 4 ? Load4(pSrc) : Load2(pSrc);
    if (AVG) v = _mm_avg_epu8(v, W == 8 ? Load8(pDst) : W == 4 ? Load4(pDst) : Load2(pDst));
    if (W == 8) {
      Store8(pDst, v);
    } else if (W == 4) {
      Store4(pDst, v);
    } else {
      const uint16_t i = static_cast<uint16_t>(_mm_cvtsi128_si32(v));
      __builtin_memcpy(pDst, &i, 2);
    }
  }
}

// One block of 8, 4 or 2 columns.
template <bool AVG>
void ChromaBlock(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t dx, int32_t dy,
                 int32_t iWidth, int32_t iHeight) {
  // With no fraction A would be 64 and the others 0, and (64 * P + 32) >> 6 is P again, so a copy
  // gives the same result with fewer reads.
  if (dx == 0 && dy == 0) {
    if (iWidth == 8)
      CopyRows<8, AVG>(pSrc, iSrcStride, pDst, iDstStride, iHeight);
    else if (iWidth == 4)
      CopyRows<4, AVG>(pSrc, iSrcStride, pDst, iDstStride, iHeight);
    else
      CopyRows<2, AVG>(pSrc, iSrcStride, pDst, iDstStride, iHeight);
    return;
  }
  // The weights always sum to 64. For dx = 3, dy = 2 they are A = 30, B = 18, C = 10 and D = 6.
  const int32_t kA = (8 - dx) * (8 - dy), kB = dx * (8 - dy), kC = (8 - dx) * dy, kD = dx * dy;
  // A goes in the low byte to meet P[x], B in the high byte to meet P[x + 1]: 18 and 30 give
  // 0x121E. No weight exceeds 56 once the zero fraction is gone, so each fits a signed byte.
  const __m128i kAB = _mm_set1_epi16(static_cast<int16_t>((kB << 8) | kA));
  const __m128i kCD = _mm_set1_epi16(static_cast<int16_t>((kD << 8) | kC));
  // The last branch takes every remaining width as 2; callers must have filtered out the rest.
  if (iWidth == 8)
    ChromaRows<8, AVG>(pSrc, iSrcStride, pDst, iDstStride, iHeight, kAB, kCD);
  else if (iWidth == 4)
    ChromaRows<4, AVG>(pSrc, iSrcStride, pDst, iDstStride, iHeight, kAB, kCD);
  else
    ChromaRows<2, AVG>(pSrc, iSrcStride, pDst, iDstStride, iHeight, kAB, kCD);
}

// Both planes, W of 4 or 2: the pairs of a Cb row and of the Cr row beside it share one register
// (Cb in the low half), so one multiply-add pass serves both planes.
template <int W>
inline __m128i Pairs2(const uint8_t* pU, const uint8_t* pV) {
  // Four samples make 8 bytes of pairs, so the Cr pairs fill the high half. Two samples make only
  // 4 bytes, and Cr then follows in the second 32-bit lane.
  if (W == 4) return _mm_unpacklo_epi64(Pairs<4>(pU), Pairs<4>(pV));
  return _mm_unpacklo_epi32(Pairs<2>(pU), Pairs<2>(pV));
}

// Lays out the old samples as W of Cb then W of Cr, matching the packed result so that one average
// covers both planes. StoreDst2 relies on the same order.
template <int W>
inline __m128i LoadDst2(const uint8_t* pU, const uint8_t* pV) {
  if (W == 4) return _mm_unpacklo_epi32(Load4(pU), Load4(pV));
  return _mm_unpacklo_epi16(Load2(pU), Load2(pV));
}

// v holds W Cb samples then W Cr samples in its low bytes.
template <int W>
inline void StoreDst2(uint8_t* pU, uint8_t* pV, __m128i v) {
  if (W == 4) {
    Store4(pU, v);
    Store4(pV, _mm_srli_si128(v, 4));
  } else {
    // For result bytes 0x10, 0x20, 0x30, 0x40, i is 0x40302010: Cb takes 0x2010 and Cr takes
    // 0x4030.
    const uint32_t i = static_cast<uint32_t>(_mm_cvtsi128_si32(v));
    const uint16_t iU = static_cast<uint16_t>(i), iV = static_cast<uint16_t>(i >> 16);
    __builtin_memcpy(pU, &iU, 2);
    __builtin_memcpy(pV, &iV, 2);
  }
}

// Two-plane form of ChromaRows for widths 4 and 2. Both planes share the strides, height and
// weights, and each needs its own extra column and row of readable source.
template <int W, bool AVG>
void ChromaRows2(const uint8_t* pSrcU, const uint8_t* pSrcV, int32_t iSrcStride, uint8_t* pDstU, uint8_t* pDstV,
                 int32_t iDstStride, int32_t iHeight, __m128i kAB, __m128i kCD) {
  const __m128i k32 = _mm_set1_epi16(32);
  __m128i cur = Pairs2<W>(pSrcU, pSrcV);
  for (int32_t y = 0; y < iHeight; y++, pDstU += iDstStride, pDstV += iDstStride) {
    pSrcU += iSrcStride;
    pSrcV += iSrcStride;
    const __m128i next = Pairs2<W>(pSrcU, pSrcV);
    __m128i v = _mm_add_epi16(_mm_maddubs_epi16(cur, kAB), _mm_maddubs_epi16(next, kCD));
    v = _mm_srli_epi16(_mm_add_epi16(v, k32), 6);
    v = _mm_packus_epi16(v, v);
    if (AVG) v = _mm_avg_epu8(v, LoadDst2<W>(pDstU, pDstV));
    StoreDst2<W>(pDstU, pDstV, v);
    cur = next;
  }
}

// 8-wide blocks of both planes: two independent chains in one loop.
template <bool AVG>
void ChromaRows2x8(const uint8_t* pSrcU, const uint8_t* pSrcV, int32_t iSrcStride, uint8_t* pDstU, uint8_t* pDstV,
                   int32_t iDstStride, int32_t iHeight, __m128i kAB, __m128i kCD) {
  const __m128i k32 = _mm_set1_epi16(32);
  // Eight samples of pairs fill a whole register, so the planes cannot share one here and each
  // keeps its own carried row.
  __m128i curU = Pairs<8>(pSrcU), curV = Pairs<8>(pSrcV);
  for (int32_t y = 0; y < iHeight; y++, pDstU += iDstStride, pDstV += iDstStride) {
    pSrcU += iSrcStride;
    pSrcV += iSrcStride;
    const __m128i nextU = Pairs<8>(pSrcU), nextV = Pairs<8>(pSrcV);
    __m128i u = _mm_add_epi16(_mm_maddubs_epi16(curU, kAB), _mm_maddubs_epi16(nextU, kCD));
    __m128i v = _mm_add_epi16(_mm_maddubs_epi16(curV, kAB), _mm_maddubs_epi16(nextV, kCD));
    u = _mm_srli_epi16(_mm_add_epi16(u, k32), 6);
    v = _mm_srli_epi16(_mm_add_epi16(v, k32), 6);
    // Packing the two planes together puts Cb in the low half and Cr in the high half, so a single
    // average serves both.
    __m128i uv = _mm_packus_epi16(u, v);
    if (AVG) uv = _mm_avg_epu8(uv, _mm_unpacklo_epi64(Load8(pDstU), Load8(pDstV)));
    Store8(pDstU, uv);
    // Store8 writes the low half, so the Cr samples are moved down first.
    Store8(pDstV, _mm_unpackhi_epi64(uv, uv));
    curU = nextU;
    curV = nextV;
  }
}

// Two-plane counterpart of ChromaBlock, with the same weights and the same need for a width of 8,
// 4 or 2.
template <bool AVG>
void ChromaBlock2(const uint8_t* pSrcU, const uint8_t* pSrcV, int32_t iSrcStride, uint8_t* pDstU, uint8_t* pDstV,
                  int32_t iDstStride, int32_t dx, int32_t dy, int32_t iWidth, int32_t iHeight) {
  if (dx == 0 && dy == 0) {
    // The zero fraction sends each call straight to CopyRows, one plane after the other.
    ChromaBlock<AVG>(pSrcU, iSrcStride, pDstU, iDstStride, 0, 0, iWidth, iHeight);
    ChromaBlock<AVG>(pSrcV, iSrcStride, pDstV, iDstStride, 0, 0, iWidth, iHeight);
    return;
  }
  const int32_t kA = (8 - dx) * (8 - dy), kB = dx * (8 - dy), kC = (8 - dx) * dy, kD = dx * dy;
  const __m128i kAB = _mm_set1_epi16(static_cast<int16_t>((kB << 8) | kA));
  const __m128i kCD = _mm_set1_epi16(static_cast<int16_t>((kD << 8) | kC));
  if (iWidth == 8)
    ChromaRows2x8<AVG>(pSrcU, pSrcV, iSrcStride, pDstU, pDstV, iDstStride, iHeight, kAB, kCD);
  else if (iWidth == 4)
    ChromaRows2<4, AVG>(pSrcU, pSrcV, iSrcStride, pDstU, pDstV, iDstStride, iHeight, kAB, kCD);
  else
    ChromaRows2<2, AVG>(pSrcU, pSrcV, iSrcStride, pDstU, pDstV, iDstStride, iHeight, kAB, kCD);
}

}  // namespace

void McChroma_ssse3(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iMvX,
                    int32_t iMvY, int32_t iWidth, int32_t iHeight) {
  // Only the fraction is used on this path, so pSrc must already point at the whole-sample
  // position. The mask also suits negative vectors: -3 & 7 is 5, five eighths to the right of the
  // sample at -1.
  const int32_t dx = iMvX & 7, dy = iMvY & 7;
  if (iWidth != 8 && iWidth != 4 && iWidth != 2)
    return McChroma_sse2(pSrc, iSrcStride, pDst, iDstStride, iMvX, iMvY, iWidth, iHeight);
  ChromaBlock<false>(pSrc, iSrcStride, pDst, iDstStride, dx, dy, iWidth, iHeight);
}

void McChromaAvg_ssse3(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iMvX,
                       int32_t iMvY, int32_t iWidth, int32_t iHeight) {
  const int32_t dx = iMvX & 7, dy = iMvY & 7;
  // The SSE2 kernel gets the vector unmasked, as the caller passed it.
  if (iWidth != 8 && iWidth != 4 && iWidth != 2)
    return McChromaAvg_sse2(pSrc, iSrcStride, pDst, iDstStride, iMvX, iMvY, iWidth, iHeight);
  ChromaBlock<true>(pSrc, iSrcStride, pDst, iDstStride, dx, dy, iWidth, iHeight);
}

void McChroma2_ssse3(const uint8_t* pSrcU, const uint8_t* pSrcV, int32_t iSrcStride, uint8_t* pDstU, uint8_t* pDstV,
                     int32_t iDstStride, int32_t iMvX, int32_t iMvY, int32_t iWidth, int32_t iHeight) {
  if (iWidth != 8 && iWidth != 4 && iWidth != 2) {
    // The fallback handles one plane per call, with the same strides, vector and size for both.
    McChroma_sse2(pSrcU, iSrcStride, pDstU, iDstStride, iMvX, iMvY, iWidth, iHeight);
    McChroma_sse2(pSrcV, iSrcStride, pDstV, iDstStride, iMvX, iMvY, iWidth, iHeight);
    return;
  }
  ChromaBlock2<false>(pSrcU, pSrcV, iSrcStride, pDstU, pDstV, iDstStride, iMvX & 7, iMvY & 7, iWidth, iHeight);
}

void McChroma2Avg_ssse3(const uint8_t* pSrcU, const uint8_t* pSrcV, int32_t iSrcStride, uint8_t* pDstU,
                        uint8_t* pDstV, int32_t iDstStride, int32_t iMvX, int32_t iMvY, int32_t iWidth,
                        int32_t iHeight) {
  // The width test comes before ChromaBlock2, whose final branch would treat any other width as 2.
  if (iWidth != 8 && iWidth != 4 && iWidth != 2) {
    McChromaAvg_sse2(pSrcU, iSrcStride, pDstU, iDstStride, iMvX, iMvY, iWidth, iHeight);
    McChromaAvg_sse2(pSrcV, iSrcStride, pDstV, iDstStride, iMvX, iMvY, iWidth, iHeight);
    return;
  }
  ChromaBlock2<true>(pSrcU, pSrcV, iSrcStride, pDstU, pDstV, iDstStride, iMvX & 7, iMvY & 7, iWidth, iHeight);
}

}  // namespace QuelCommon
