// Zorvan. Licensed under the BSD 2-Clause licence.
// deblock_edges_x86.h: the edge loading, transposing and entry points shared by the SSSE3 and
// AVX2 edge filters. Each of those files includes it once, after defining (in its own anonymous
// namespace, so that every copy is compiled for its own instruction set) Filter<F, N>() and the
// kinds kLumaLt4, kLumaEq4, kChromaLt4 and kChromaEq4, and the macro ZORVAN_DEBLOCK_NAME(name)
// that gives an entry point its suffix.
#ifndef ZORVAN_DEBLOCK_NAME
#error "define ZORVAN_DEBLOCK_NAME before including deblock_edges_x86.h"
#endif

namespace QuelCommon {
namespace {

// tC0 of lines 0..7 and 8..15 for luma (tc[j >> 2]).
inline void LumaTc(const int8_t* pTc, __m128i* pOut) {
  pOut[0] = _mm_set_epi16(pTc[1], pTc[1], pTc[1], pTc[1], pTc[0], pTc[0], pTc[0], pTc[0]);
  pOut[1] = _mm_set_epi16(pTc[3], pTc[3], pTc[3], pTc[3], pTc[2], pTc[2], pTc[2], pTc[2]);
}
// Chroma: 8 lines of one plane use tc[j >> 1]; both halves get the same pattern.
inline void ChromaTc(const int8_t* pTc, __m128i* pOut) {
  pOut[0] = pOut[1] = _mm_set_epi16(pTc[3], pTc[3], pTc[2], pTc[2], pTc[1], pTc[1], pTc[0], pTc[0]);
}

// Transposes 16 rows of 8 bytes into 8 vectors of 16 bytes (one per column) and back.
inline void Transpose16x8(const uint8_t* p, int32_t s, __m128i* c) {
  __m128i a[8];
  for (int k = 0; k < 8; k++) a[k] = _mm_unpacklo_epi8(Load8(p + 2 * k * s), Load8(p + (2 * k + 1) * s));
  __m128i b[8];
  for (int k = 0; k < 4; k++) {
    b[2 * k] = _mm_unpacklo_epi16(a[2 * k], a[2 * k + 1]);
    b[2 * k + 1] = _mm_unpackhi_epi16(a[2 * k], a[2 * k + 1]);
  }
  // b[0]: cols 0..3 rows 0..3, b[1]: cols 4..7 rows 0..3, b[2], b[3]: rows 4..7, ...
  __m128i d[8];
  for (int k = 0; k < 2; k++) {
    d[4 * k + 0] = _mm_unpacklo_epi32(b[4 * k], b[4 * k + 2]);      // cols 0, 1 of 8 rows
    d[4 * k + 1] = _mm_unpackhi_epi32(b[4 * k], b[4 * k + 2]);      // cols 2, 3
    d[4 * k + 2] = _mm_unpacklo_epi32(b[4 * k + 1], b[4 * k + 3]);  // cols 4, 5
    d[4 * k + 3] = _mm_unpackhi_epi32(b[4 * k + 1], b[4 * k + 3]);  // cols 6, 7
  }
  for (int k = 0; k < 4; k++) {
    c[2 * k] = _mm_unpacklo_epi64(d[k], d[4 + k]);
    c[2 * k + 1] = _mm_unpackhi_epi64(d[k], d[4 + k]);
  }
}

inline void Transpose8x16Store(const __m128i* c, uint8_t* p, int32_t s) {
  __m128i t[8];
  for (int k = 0; k < 4; k++) {
    t[2 * k] = _mm_unpacklo_epi8(c[2 * k], c[2 * k + 1]);
    t[2 * k + 1] = _mm_unpackhi_epi8(c[2 * k], c[2 * k + 1]);
  }
  for (int h = 0; h < 2; h++) {
    const __m128i u0 = _mm_unpacklo_epi16(t[h], t[h + 2]), u1 = _mm_unpackhi_epi16(t[h], t[h + 2]);
    const __m128i u2 = _mm_unpacklo_epi16(t[h + 4], t[h + 6]), u3 = _mm_unpackhi_epi16(t[h + 4], t[h + 6]);
    const __m128i v[4] = {_mm_unpacklo_epi32(u0, u2), _mm_unpackhi_epi32(u0, u2), _mm_unpacklo_epi32(u1, u3),
                          _mm_unpackhi_epi32(u1, u3)};
    uint8_t* q = p + 8 * h * s;
    for (int k = 0; k < 4; k++) {
      Store8(q + 2 * k * s, v[k]);
      Store8(q + (2 * k + 1) * s, _mm_srli_si128(v[k], 8));
    }
  }
}

template <EFilter F>
void LumaV(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc) {
  __m128i b[8];
  for (int i = 0; i < 8; i++) b[i] = Loadu(pPix + (i - 4) * iStride);
  __m128i tc[2];
  if (F == kLumaLt4) LumaTc(pTc, tc);
  Filter16<F>(b, iAlpha, iBeta, tc);
  for (int i = 1; i < 7; i++) Storeu(pPix + (i - 4) * iStride, b[i]);
}

template <EFilter F>
void LumaH(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc) {
  __m128i b[8];
  Transpose16x8(pPix - 4, iStride, b);
  __m128i tc[2];
  if (F == kLumaLt4) LumaTc(pTc, tc);
  Filter16<F>(b, iAlpha, iBeta, tc);
  Transpose8x16Store(b, pPix - 4, iStride);
}

// Chroma across a horizontal edge: Cb in the low 8 bytes, Cr (or a copy of Cb) in the high 8.
template <EFilter F>
void ChromaV(uint8_t* pCb, uint8_t* pCr, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc) {
  __m128i b[4];
  for (int i = 0; i < 4; i++) b[i] = _mm_unpacklo_epi64(Load8(pCb + (i - 2) * iStride), Load8(pCr + (i - 2) * iStride));
  __m128i tc[2];
  if (F == kChromaLt4) ChromaTc(pTc, tc);
  Filter16<F>(b, iAlpha, iBeta, tc);
  Store8(pCb - iStride, b[1]);
  Store8(pCb, b[2]);
  if (pCr != pCb) {
    Store8(pCr - iStride, _mm_srli_si128(b[1], 8));
    Store8(pCr, _mm_srli_si128(b[2], 8));
  }
}

// Gathers p1, p0, q0, q1 of 8 rows (4 bytes each, starting at column -2) into the 8 bytes of each.
inline void Gather8x4(const uint8_t* p, int32_t s, __m128i* c) {
  const __m128i r01 = _mm_unpacklo_epi8(Load4(p), Load4(p + s));
  const __m128i r23 = _mm_unpacklo_epi8(Load4(p + 2 * s), Load4(p + 3 * s));
  const __m128i r45 = _mm_unpacklo_epi8(Load4(p + 4 * s), Load4(p + 5 * s));
  const __m128i r67 = _mm_unpacklo_epi8(Load4(p + 6 * s), Load4(p + 7 * s));
  const __m128i a = _mm_unpacklo_epi16(r01, r23), b = _mm_unpacklo_epi16(r45, r67);
  const __m128i lo = _mm_unpacklo_epi32(a, b), hi = _mm_unpackhi_epi32(a, b);
  c[0] = lo;                     // p1 in the low 8 bytes
  c[1] = _mm_srli_si128(lo, 8);  // p0
  c[2] = hi;                     // q0
  c[3] = _mm_srli_si128(hi, 8);  // q1
}

// Writes p0, q0 (columns -1, 0) of 8 rows from the low 8 bytes of two vectors.
inline void Scatter8x2(uint8_t* p, int32_t s, __m128i p0, __m128i q0) {
  const __m128i pq = _mm_unpacklo_epi8(p0, q0);
  alignas(16) uint16_t uiPairs[8];
  _mm_store_si128(reinterpret_cast<__m128i*>(uiPairs), pq);
  for (int k = 0; k < 8; k++) __builtin_memcpy(p + k * s - 1, &uiPairs[k], 2);
}

template <EFilter F>
void ChromaH(uint8_t* pCb, uint8_t* pCr, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc) {
  __m128i cb[4], cr[4], b[4];
  Gather8x4(pCb - 2, iStride, cb);
  Gather8x4(pCr - 2, iStride, cr);
  for (int i = 0; i < 4; i++) b[i] = _mm_unpacklo_epi64(cb[i], cr[i]);
  __m128i tc[2];
  if (F == kChromaLt4) ChromaTc(pTc, tc);
  Filter16<F>(b, iAlpha, iBeta, tc);
  Scatter8x2(pCb, iStride, b[1], b[2]);
  if (pCr != pCb) Scatter8x2(pCr, iStride, _mm_srli_si128(b[1], 8), _mm_srli_si128(b[2], 8));
}

}  // namespace

void ZORVAN_DEBLOCK_NAME(DeblockLumaLt4V)(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc) {
  LumaV<kLumaLt4>(pPix, iStride, iAlpha, iBeta, pTc);
}
void ZORVAN_DEBLOCK_NAME(DeblockLumaEq4V)(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  LumaV<kLumaEq4>(pPix, iStride, iAlpha, iBeta, nullptr);
}
void ZORVAN_DEBLOCK_NAME(DeblockLumaLt4H)(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc) {
  LumaH<kLumaLt4>(pPix, iStride, iAlpha, iBeta, pTc);
}
void ZORVAN_DEBLOCK_NAME(DeblockLumaEq4H)(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  LumaH<kLumaEq4>(pPix, iStride, iAlpha, iBeta, nullptr);
}
void ZORVAN_DEBLOCK_NAME(DeblockChromaLt4V)(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStride, int32_t iAlpha, int32_t iBeta,
                             const int8_t* pTc) {
  ChromaV<kChromaLt4>(pPixCb, pPixCr, iStride, iAlpha, iBeta, pTc);
}
void ZORVAN_DEBLOCK_NAME(DeblockChromaEq4V)(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  ChromaV<kChromaEq4>(pPixCb, pPixCr, iStride, iAlpha, iBeta, nullptr);
}
void ZORVAN_DEBLOCK_NAME(DeblockChromaLt4H)(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStride, int32_t iAlpha, int32_t iBeta,
                             const int8_t* pTc) {
  ChromaH<kChromaLt4>(pPixCb, pPixCr, iStride, iAlpha, iBeta, pTc);
}
void ZORVAN_DEBLOCK_NAME(DeblockChromaEq4H)(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  ChromaH<kChromaEq4>(pPixCb, pPixCr, iStride, iAlpha, iBeta, nullptr);
}
void ZORVAN_DEBLOCK_NAME(DeblockChromaLt4V2)(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc) {
  ChromaV<kChromaLt4>(pPix, pPix, iStride, iAlpha, iBeta, pTc);
}
void ZORVAN_DEBLOCK_NAME(DeblockChromaEq4V2)(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  ChromaV<kChromaEq4>(pPix, pPix, iStride, iAlpha, iBeta, nullptr);
}
void ZORVAN_DEBLOCK_NAME(DeblockChromaLt4H2)(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc) {
  ChromaH<kChromaLt4>(pPix, pPix, iStride, iAlpha, iBeta, pTc);
}
void ZORVAN_DEBLOCK_NAME(DeblockChromaEq4H2)(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  ChromaH<kChromaEq4>(pPix, pPix, iStride, iAlpha, iBeta, nullptr);
}

}  // namespace QuelCommon
