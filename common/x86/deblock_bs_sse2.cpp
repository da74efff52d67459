// Zorvan. Licensed under the BSD 2-Clause licence.
// deblock_bs_sse2.cpp: SSE2 boundary strengths of an inter macroblock (8.7.2.1), all 32 block pairs at once
#include <immintrin.h>

#include "common/x86/deblock_x86.h"

namespace QuelCommon {

namespace {

inline __m128i Loadu(const void* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void Storeu(void* p, __m128i v) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// 0xFF for every raster block without coefficients (the 8x8 transform: none in its quadrant).
inline __m128i Uncoded(const TagDeblockBsMb* kpMb) {
  __m128i u = _mm_cmpeq_epi8(Loadu(kpMb->pNzc), _mm_setzero_si128());
  if (kpMb->iTransform8x8) {
    u = _mm_and_si128(u, _mm_or_si128(_mm_srli_epi16(u, 8), _mm_slli_epi16(u, 8)));  // x pairs
    u = _mm_and_si128(u, _mm_shuffle_epi32(u, _MM_SHUFFLE(2, 3, 0, 1)));             // y pairs
  }
  return u;
}

// Byte i of the result holds the block across the horizontal edge above raster block i (the
// row above; row 0 takes row 3 of kTop).
inline __m128i AboveBytes(__m128i q, __m128i top) {
  return _mm_or_si128(_mm_slli_si128(q, 4), _mm_srli_si128(top, 12));
}
// The block across the vertical edge left of raster block i (column 0 takes column 3 of kLeft).
inline __m128i LeftBytes(__m128i q, __m128i left) {
  return _mm_or_si128(_mm_slli_epi32(q, 8), _mm_srli_epi32(left, 24));
}

// Per 32-bit lane (one block's vector): all ones when both components differ by less than 4.
// The saturating difference keeps the sign and at least the magnitude 4 of any far pair.
inline __m128i Near(__m128i a, __m128i b) {
  const __m128i d = _mm_add_epi16(_mm_subs_epi16(a, b), _mm_set1_epi16(3));  // near: 0..6
  return _mm_cmpeq_epi32(_mm_subs_epu16(d, _mm_set1_epi16(6)), _mm_setzero_si128());
}

// The four rows of lane masks as 16 byte masks in raster order.
inline __m128i PackRows(const __m128i n[4]) {
  return _mm_packs_epi16(_mm_packs_epi32(n[0], n[1]), _mm_packs_epi32(n[2], n[3]));
}

struct TagRows {
  __m128i v[4];  // raster rows of 4 vectors
};

inline TagRows LoadMv(const int16_t* kpMv) {
  TagRows r;
  for (int i = 0; i < 4; i++) r.v[i] = Loadu(kpMv + 8 * i);
  return r;
}

// The vectors across the horizontal (bAbove) or vertical edge of every block of q.
inline TagRows Across(const TagRows& q, const TagRows& n, bool bAbove) {
  TagRows r;
  if (bAbove) {
    r.v[0] = n.v[3];
    for (int i = 1; i < 4; i++) r.v[i] = q.v[i - 1];
  } else {
    for (int i = 0; i < 4; i++) r.v[i] = _mm_or_si128(_mm_slli_si128(q.v[i], 4), _mm_srli_si128(n.v[i], 12));
  }
  return r;
}

inline __m128i NearBytes(const TagRows& p, const TagRows& q) {
  __m128i n[4];
  for (int i = 0; i < 4; i++) n[i] = Near(p.v[i], q.v[i]);
  return PackRows(n);
}

// Strengths of the 16 block pairs of one direction from byte masks: 2 when coded, else 0 when
// the motion matches, else 1.
inline __m128i Strength(__m128i uncoded, __m128i zero) {
  const __m128i one = _mm_set1_epi8(1), two = _mm_set1_epi8(2);
  return _mm_or_si128(_mm_andnot_si128(uncoded, two), _mm_and_si128(uncoded, _mm_andnot_si128(zero, one)));
}

// 4x4 byte transpose: byte 4r + c to byte 4c + r.
inline __m128i Transpose4x4(__m128i v) {
  const __m128i a = _mm_unpacklo_epi8(v, _mm_srli_si128(v, 4));
  const __m128i b = _mm_unpacklo_epi8(_mm_srli_si128(v, 8), _mm_srli_si128(v, 12));
  return _mm_unpacklo_epi16(a, b);
}

}  // namespace

void DeblockBsInter_sse2(const TagDeblockBsMb* kpQ, const TagDeblockBsMb* kpLeft, const TagDeblockBsMb* kpTop,
                         uint8_t pBs[2][4][4]) {
  const __m128i kZero = _mm_setzero_si128();
  const TagDeblockBsMb* kpN[2] = {kpLeft, kpTop};
  const __m128i uQ = Uncoded(kpQ);
  const __m128i rQ0 = Loadu(kpQ->pRefPic[0]), rQ1 = Loadu(kpQ->pRefPic[1]);
  // List 1 takes part only when one of the three macroblocks uses it.
  __m128i uiAny1 = rQ1;
  for (int d = 0; d < 2; d++)
    if (kpN[d]) uiAny1 = _mm_or_si128(uiAny1, Loadu(kpN[d]->pRefPic[1]));
  const bool bList1 = _mm_movemask_epi8(_mm_cmpeq_epi8(uiAny1, kZero)) != 0xFFFF;
  const TagRows mQ0 = LoadMv(kpQ->pMv[0]);
  TagRows mQ1;
  if (bList1) mQ1 = LoadMv(kpQ->pMv[1]);
  __m128i bs[2];
  for (int d = 0; d < 2; d++) {
    const bool bAbove = d == 1;
    const TagDeblockBsMb* kpP = kpN[d] ? kpN[d] : kpQ;  // a missing neighbour's edge is cleared below
    const __m128i uN = kpN[d] ? Uncoded(kpP) : uQ;
    const __m128i rN0 = Loadu(kpP->pRefPic[0]);
    const __m128i uP = bAbove ? AboveBytes(uQ, uN) : LeftBytes(uQ, uN);
    const __m128i rP0 = bAbove ? AboveBytes(rQ0, rN0) : LeftBytes(rQ0, rN0);
    const TagRows mP0 = Across(mQ0, LoadMv(kpP->pMv[0]), bAbove);
    const __m128i zP0 = _mm_cmpeq_epi8(rP0, kZero);
    __m128i zero;
    if (!bList1) {
      zero = _mm_and_si128(_mm_cmpeq_epi8(rP0, rQ0), _mm_or_si128(zP0, NearBytes(mP0, mQ0)));
    } else {
      const __m128i rN1 = Loadu(kpP->pRefPic[1]);
      const __m128i rP1 = bAbove ? AboveBytes(rQ1, rN1) : LeftBytes(rQ1, rN1);
      const TagRows mP1 = Across(mQ1, LoadMv(kpP->pMv[1]), bAbove);
      const __m128i zP1 = _mm_cmpeq_epi8(rP1, kZero);
      // The same pictures in the same lists with near vectors, or in swapped lists with the
      // crossed vectors near; an unused list compares no vector. Vectors are compared only
      // where some block pair needs them.
      const __m128i sRef = _mm_and_si128(_mm_cmpeq_epi8(rP0, rQ0), _mm_cmpeq_epi8(rP1, rQ1));
      const __m128i cRef = _mm_and_si128(_mm_cmpeq_epi8(rP0, rQ1), _mm_cmpeq_epi8(rP1, rQ0));
      zero = sRef;
      if (_mm_movemask_epi8(sRef)) {
        if (_mm_movemask_epi8(zP0) != 0xFFFF) zero = _mm_and_si128(zero, _mm_or_si128(zP0, NearBytes(mP0, mQ0)));
        if (_mm_movemask_epi8(zP1) != 0xFFFF) zero = _mm_and_si128(zero, _mm_or_si128(zP1, NearBytes(mP1, mQ1)));
      }
      if (_mm_movemask_epi8(_mm_andnot_si128(zero, cRef))) {
        const __m128i cMv =
            _mm_and_si128(_mm_or_si128(zP0, NearBytes(mP0, mQ1)), _mm_or_si128(zP1, NearBytes(mP1, mQ0)));
        zero = _mm_or_si128(zero, _mm_and_si128(cRef, cMv));
      }
    }
    bs[d] = Strength(_mm_and_si128(uQ, uP), zero);
    if (!kpN[d]) {
      // Edge 0: bytes 0..3 above, bytes 0, 4, 8, 12 on the left.
      const __m128i kEdge0 = bAbove ? _mm_set_epi32(-1, -1, -1, 0) : _mm_set1_epi32(static_cast<int32_t>(0xFFFFFF00u));
      bs[d] = _mm_and_si128(bs[d], kEdge0);
    }
  }
  Storeu(pBs[0], Transpose4x4(bs[0]));
  Storeu(pBs[1], bs[1]);
}

}  // namespace QuelCommon
