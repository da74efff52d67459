// Zorvan. Licensed under the BSD 2-Clause licence.
// deblocking_common.cpp: edge filters (8.7.2.3, 8.7.2.4), inter boundary strengths (8.7.2.1), kernel table, thresholds
#include "common/deblocking_common.h"

#include <stdlib.h>

#if ZORVAN_HAVE_X86
#include "common/cpu.h"
#include "common/x86/deblock_x86.h"
#endif

namespace QuelCommon {

// Generated from H.264 Table 8-16 (alpha', beta') and Table 8-17 (tC0), index I = indexA + 12.
const uint8_t g_kuiAlphaTable[76] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 5, 6,
    7, 8, 9, 10, 12, 13, 15, 17, 20, 22, 25, 28, 32, 36, 40, 45,
    50, 56, 63, 71, 80, 90, 101, 113, 127, 144, 162, 182, 203, 226, 255, 255,
    255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255,
};
// Indexed by indexB + 12. A QP of 0 to 51 plus an offset of -12 to 12 spans -12 to 63, which is
// exactly 76 entries, so the padding at both ends takes the place of clamping the index.
const int8_t g_kiBetaTable[76] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 3,
    3, 3, 3, 4, 4, 4, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10,
    11, 11, 12, 12, 13, 13, 14, 14, 15, 15, 16, 16, 17, 17, 18, 18,
    18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18, 18,
};
// The second index is bS from 0 to 3. Column 0 holds -1, which the luma filter reads as "leave
// this segment alone"; a 0 in the other columns still allows filtering. For example, indexA 51
// with bS 3 reads row 63 and gives 25.
const int8_t g_kiTc0Table[76][4] = {
    {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0},
    {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0},
    {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0},
    {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0},
    {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0},
    {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0},
    {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0}, {-1, 0, 0, 0},
    {-1, 0, 0, 0}, {-1, 0, 0, 1}, {-1, 0, 0, 1}, {-1, 0, 0, 1},
    {-1, 0, 0, 1}, {-1, 0, 1, 1}, {-1, 0, 1, 1}, {-1, 1, 1, 1},
    {-1, 1, 1, 1}, {-1, 1, 1, 1}, {-1, 1, 1, 1}, {-1, 1, 1, 2},
    {-1, 1, 1, 2}, {-1, 1, 1, 2}, {-1, 1, 1, 2}, {-1, 1, 2, 3},
    {-1, 1, 2, 3}, {-1, 2, 2, 3}, {-1, 2, 2, 4}, {-1, 2, 3, 4},
    {-1, 2, 3, 4}, {-1, 3, 3, 5}, {-1, 3, 4, 6}, {-1, 3, 4, 6},
    {-1, 4, 5, 7}, {-1, 4, 5, 8}, {-1, 4, 6, 9}, {-1, 5, 7, 10},
    {-1, 6, 8, 11}, {-1, 6, 8, 13}, {-1, 7, 10, 14}, {-1, 8, 11, 16},
    {-1, 9, 12, 18}, {-1, 10, 13, 20}, {-1, 11, 15, 23}, {-1, 13, 17, 25},
    {-1, 13, 17, 25}, {-1, 13, 17, 25}, {-1, 13, 17, 25}, {-1, 13, 17, 25},
    {-1, 13, 17, 25}, {-1, 13, 17, 25}, {-1, 13, 17, 25}, {-1, 13, 17, 25},
    {-1, 13, 17, 25}, {-1, 13, 17, 25}, {-1, 13, 17, 25}, {-1, 13, 17, 25},
};

namespace {

// Requires iMin <= iMax; the filters meet this by passing -t and t with t not negative.
inline int32_t Clip3(int32_t iMin, int32_t iMax, int32_t iValue) {
  return iValue < iMin ? iMin : (iValue > iMax ? iMax : iValue);
}

inline uint8_t Clip1(int32_t iValue) { return static_cast<uint8_t>(Clip3(0, 255, iValue)); }

}  // namespace

// 8.7.2.3 for bS < 4: per line the sample tests, then p1/q1 (luma) and p0/q0 corrections.
void DeblockLumaLt4_c(uint8_t* pPix, int32_t iStrideX, int32_t iStrideY, int32_t iAlpha, int32_t iBeta,
                      const int8_t* pTc) {
  // pPix points at q0, the first sample after the edge. iStrideX steps across the edge and
  // iStrideY along it, so one routine serves both directions. Each pTc entry covers four of the 16
  // lines.
  for (int32_t i = 0; i < 16; i++, pPix += iStrideY) {
    const int32_t iTc0 = pTc[i >> 2];
    // Only negative values skip. With tC0 equal to 0 the line may still change, because smooth
    // sides raise iTc below.
    if (iTc0 < 0) continue;
    const int32_t p0 = pPix[-iStrideX], p1 = pPix[-2 * iStrideX], p2 = pPix[-3 * iStrideX];
    const int32_t q0 = pPix[0], q1 = pPix[iStrideX], q2 = pPix[2 * iStrideX];
    // A step of iAlpha or more across the edge, or of iBeta or more beside it, is taken as picture
    // content and kept. Zero thresholds therefore turn the filter off.
    if (abs(p0 - q0) >= iAlpha || abs(p1 - p0) >= iBeta || abs(q1 - q0) >= iBeta) continue;
    const bool bAp = abs(p2 - p0) < iBeta;
    const bool bAq = abs(q2 - q0) < iBeta;
    // Each smooth side widens the limit for p0 and q0 by one, while p1 and q1 stay limited by tC0
    // itself. With p samples 60, q samples 68, tC0 1, alpha 20 and beta 5, iTc is 3 and the line
    // becomes 60 61 63 | 65 67 68.
    const int32_t iTc = iTc0 + (bAp ? 1 : 0) + (bAq ? 1 : 0);
    const int32_t iAvg = (p0 + q0 + 1) >> 1;
    // No clamp to 0..255 is needed: the unclipped correction moves p1 to about halfway between
    // itself and the mean of p2 and iAvg, and clipping only shortens that move.
    if (bAp) pPix[-2 * iStrideX] = static_cast<uint8_t>(p1 + Clip3(-iTc0, iTc0, (p2 + iAvg - 2 * p1) >> 1));
    if (bAq) pPix[iStrideX] = static_cast<uint8_t>(q1 + Clip3(-iTc0, iTc0, (q2 + iAvg - 2 * q1) >> 1));
    // Computed from the saved p1 and q1, not from the values just written to the picture. The same
    // delta is added to p0 and subtracted from q0, so the two move towards each other.
    const int32_t iDelta = Clip3(-iTc, iTc, (4 * (q0 - p0) + (p1 - q1) + 4) >> 3);
    pPix[-iStrideX] = Clip1(p0 + iDelta);
    pPix[0] = Clip1(q0 - iDelta);
  }
}

// 8.7.2.4 for bS == 4: the strong four-tap/five-tap forms where the side is smooth, else three-tap.
void DeblockLumaEq4_c(uint8_t* pPix, int32_t iStrideX, int32_t iStrideY, int32_t iAlpha, int32_t iBeta) {
  // All eight samples are loaded before anything is stored, since the q side below still needs the
  // unfiltered p0 and p1. Up to three samples change on each side, and p3 and q3 are only read.
  for (int32_t i = 0; i < 16; i++, pPix += iStrideY) {
    const int32_t p0 = pPix[-iStrideX], p1 = pPix[-2 * iStrideX], p2 = pPix[-3 * iStrideX];
    const int32_t p3 = pPix[-4 * iStrideX];
    const int32_t q0 = pPix[0], q1 = pPix[iStrideX], q2 = pPix[2 * iStrideX], q3 = pPix[3 * iStrideX];
    const int32_t iD = abs(p0 - q0);
    if (iD >= iAlpha || abs(p1 - p0) >= iBeta || abs(q1 - q0) >= iBeta) continue;
    // The strong form needs a step well below alpha: alpha 40 gives a limit of 12, so a step of 8
    // qualifies while one of 12 does not.
    const bool bSmall = iD < ((iAlpha >> 2) + 2);
    // Each side chooses its form separately, so one may get the strong filter while the other
    // changes only its edge sample. With p samples 60, q samples 68, alpha 40 and beta 5, both are
    // strong and the line becomes 60 61 62 63 | 65 66 67 68.
    if (bSmall && abs(p2 - p0) < iBeta) {
      pPix[-iStrideX] = static_cast<uint8_t>((p2 + 2 * p1 + 2 * p0 + 2 * q0 + q1 + 4) >> 3);
      pPix[-2 * iStrideX] = static_cast<uint8_t>((p2 + p1 + p0 + q0 + 2) >> 2);
      pPix[-3 * iStrideX] = static_cast<uint8_t>((2 * p3 + 3 * p2 + p1 + p0 + q0 + 4) >> 3);
    } else {
      // The weights add up to 4, so the result is a rounded average that stays within 0..255
      // without clipping.
      pPix[-iStrideX] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
    }
    if (bSmall && abs(q2 - q0) < iBeta) {
      pPix[0] = static_cast<uint8_t>((p1 + 2 * p0 + 2 * q0 + 2 * q1 + q2 + 4) >> 3);
      pPix[iStrideX] = static_cast<uint8_t>((p0 + q0 + q1 + q2 + 2) >> 2);
      pPix[2 * iStrideX] = static_cast<uint8_t>((2 * q3 + 3 * q2 + q1 + q0 + p0 + 4) >> 3);
    } else {
      pPix[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
    }
  }
}

// Filters eight lines of one chroma plane, changing only p0 and q0; p1 and q1 are read for the
// tests and the delta.
void DeblockChromaLt42_c(uint8_t* pPix, int32_t iStrideX, int32_t iStrideY, int32_t iAlpha, int32_t iBeta,
                         const int8_t* pTc) {
  for (int32_t i = 0; i < 8; i++, pPix += iStrideY) {
    // Each entry covers two chroma lines and is the final limit, with nothing added here. For the
    // H.264 result it must already hold tC0 + 1, so a bS of 0 arrives as 0 and is skipped.
    const int32_t iTc = pTc[i >> 1];
    if (iTc <= 0) continue;
    const int32_t p0 = pPix[-iStrideX], p1 = pPix[-2 * iStrideX];
    const int32_t q0 = pPix[0], q1 = pPix[iStrideX];
    if (abs(p0 - q0) >= iAlpha || abs(p1 - p0) >= iBeta || abs(q1 - q0) >= iBeta) continue;
    const int32_t iDelta = Clip3(-iTc, iTc, (4 * (q0 - p0) + (p1 - q1) + 4) >> 3);
    pPix[-iStrideX] = Clip1(p0 + iDelta);
    pPix[0] = Clip1(q0 - iDelta);
  }
}

// There is no strong form for chroma: a line that passes the tests gets the three-tap average on
// both sides. With p samples 60 and q samples 68, p0 becomes 62 and q0 becomes 66.
void DeblockChromaEq42_c(uint8_t* pPix, int32_t iStrideX, int32_t iStrideY, int32_t iAlpha, int32_t iBeta) {
  for (int32_t i = 0; i < 8; i++, pPix += iStrideY) {
    const int32_t p0 = pPix[-iStrideX], p1 = pPix[-2 * iStrideX];
    const int32_t q0 = pPix[0], q1 = pPix[iStrideX];
    if (abs(p0 - q0) >= iAlpha || abs(p1 - p0) >= iBeta || abs(q1 - q0) >= iBeta) continue;
    pPix[-iStrideX] = static_cast<uint8_t>((2 * p1 + p0 + q1 + 2) >> 2);
    pPix[0] = static_cast<uint8_t>((2 * q1 + q0 + p1 + 2) >> 2);
  }
}

// Cb and Cr share one set of thresholds and limits. When the planes need different ones, the
// single-plane variants below take them separately.
void DeblockChromaLt4_c(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStrideX, int32_t iStrideY, int32_t iAlpha,
                        int32_t iBeta, const int8_t* pTc) {
  DeblockChromaLt42_c(pPixCb, iStrideX, iStrideY, iAlpha, iBeta, pTc);
  DeblockChromaLt42_c(pPixCr, iStrideX, iStrideY, iAlpha, iBeta, pTc);
}

void DeblockChromaEq4_c(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStrideX, int32_t iStrideY, int32_t iAlpha,
                        int32_t iBeta) {
  DeblockChromaEq42_c(pPixCb, iStrideX, iStrideY, iAlpha, iBeta);
  DeblockChromaEq42_c(pPixCr, iStrideX, iStrideY, iAlpha, iBeta);
}

// The V variants filter vertically, across a horizontal edge: the p samples lie in the rows above
// pPix, and the loop moves one column at a time.
void DeblockLumaLt4V_c(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc) {
  DeblockLumaLt4_c(pPix, iStride, 1, iAlpha, iBeta, pTc);
}
void DeblockLumaEq4V_c(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  DeblockLumaEq4_c(pPix, iStride, 1, iAlpha, iBeta);
}
// The H variants filter horizontally, across a vertical edge: the p samples lie to the left of
// pPix, and the loop moves down one row at a time.
void DeblockLumaLt4H_c(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc) {
  DeblockLumaLt4_c(pPix, 1, iStride, iAlpha, iBeta, pTc);
}
void DeblockLumaEq4H_c(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  DeblockLumaEq4_c(pPix, 1, iStride, iAlpha, iBeta);
}
void DeblockChromaLt4V_c(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStride, int32_t iAlpha, int32_t iBeta,
                         const int8_t* pTc) {
  DeblockChromaLt4_c(pPixCb, pPixCr, iStride, 1, iAlpha, iBeta, pTc);
}
void DeblockChromaEq4V_c(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  DeblockChromaEq4_c(pPixCb, pPixCr, iStride, 1, iAlpha, iBeta);
}
void DeblockChromaLt4H_c(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStride, int32_t iAlpha, int32_t iBeta,
                         const int8_t* pTc) {
  DeblockChromaLt4_c(pPixCb, pPixCr, 1, iStride, iAlpha, iBeta, pTc);
}
void DeblockChromaEq4H_c(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  DeblockChromaEq4_c(pPixCb, pPixCr, 1, iStride, iAlpha, iBeta);
}
// The variants ending in 2 handle a single chroma plane per call.
void DeblockChromaLt4V2_c(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc) {
  DeblockChromaLt42_c(pPix, iStride, 1, iAlpha, iBeta, pTc);
}
void DeblockChromaEq4V2_c(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  DeblockChromaEq42_c(pPix, iStride, 1, iAlpha, iBeta);
}
void DeblockChromaLt4H2_c(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc) {
  DeblockChromaLt42_c(pPix, 1, iStride, iAlpha, iBeta, pTc);
}
void DeblockChromaEq4H2_c(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta) {
  DeblockChromaEq42_c(pPix, 1, iStride, iAlpha, iBeta);
}

namespace {

// Components are in quarter samples, so a difference of 4 is one whole sample. Either component
// alone is enough: (0,0) against (3,3) is near, against (4,0) far.
inline bool MvFar(const int16_t* a, const int16_t* b) {
  return abs(a[0] - b[0]) >= 4 || abs(a[1] - b[1]) >= 4;
}

// Non-zero coefficients of raster block iBlk; with the 8x8 transform the flag of its quadrant.
inline bool BlockCoded(const TagDeblockBsMb* kpMb, int32_t iBlk) {
  if (!kpMb->iTransform8x8) return kpMb->pNzc[iBlk] != 0;
  // Bit 1 selects the right half and bit 3 the lower half. Block 13 maps to 8, so blocks 8, 9, 12
  // and 13 are tested together and share one answer.
  const int32_t iQ = (iBlk & 2) | ((iBlk >> 3) << 3);  // top-left raster block of the quadrant
  return kpMb->pNzc[iQ] || kpMb->pNzc[iQ + 1] || kpMb->pNzc[iQ + 4] || kpMb->pNzc[iQ + 5];
}

// 8.7.2.1, bS < 4 between inter blocks p (raster iP of kpP) and q (raster iQ of kpQ): 2 for
// coefficients, 1 for different pictures, numbers of vectors or vectors four quarter samples
// apart, else 0.
uint8_t InterBs(const TagDeblockBsMb* kpP, int32_t iP, const TagDeblockBsMb* kpQ, int32_t iQ) {
  // Coefficients are tested first because they outrank any motion difference.
  if (BlockCoded(kpP, iP) || BlockCoded(kpQ, iQ)) return 2;
  // A pRefPic value of 0 means that the list is unused for that block. Other values are compared
  // for equality only, so the same picture must carry the same value in both lists and in both
  // macroblocks.
  const uint8_t p0 = kpP->pRefPic[0][iP], p1 = kpP->pRefPic[1][iP];
  const uint8_t q0 = kpQ->pRefPic[0][iQ], q1 = kpQ->pRefPic[1][iQ];
  const int32_t iCountP = (p0 != 0) + (p1 != 0), iCountQ = (q0 != 0) + (q1 != 0);
  if (iCountP != iCountQ) return 1;
  // With no reference on either side there are no vectors to compare.
  if (iCountP == 0) return 0;
  const int16_t* mp0 = kpP->pMv[0] + 2 * iP;
  const int16_t* mp1 = kpP->pMv[1] + 2 * iP;
  const int16_t* mq0 = kpQ->pMv[0] + 2 * iQ;
  const int16_t* mq1 = kpQ->pMv[1] + 2 * iQ;
  if (iCountP == 1) {
    // The single reference may sit in either list. Block p using list 0 and block q using list 1
    // still match if both name the same picture, and the vector is then taken from the list in
    // use.
    if ((p0 ? p0 : p1) != (q0 ? q0 : q1)) return 1;
    return MvFar(p0 ? mp0 : mp1, q0 ? mq0 : mq1) ? 1 : 0;
  }
  // The two pictures are compared as an unordered pair, so A,B matches B,A.
  if (!((p0 == q0 && p1 == q1) || (p0 == q1 && p1 == q0))) return 1;
  if (p0 != p1) {
    // Two different pictures: compare the vectors that refer to the same picture.
    if (p0 == q0) return (MvFar(mp0, mq0) || MvFar(mp1, mq1)) ? 1 : 0;
    // The lists are swapped between the blocks, so list 0 of one is paired with list 1 of the
    // other.
    return (MvFar(mp0, mq1) || MvFar(mp1, mq0)) ? 1 : 0;
  }
  // Both vectors of both blocks refer to one picture.
  const bool bStraight = !MvFar(mp0, mq0) && !MvFar(mp1, mq1);
  // With one picture in both lists either pairing is valid, and a single near pairing is enough
  // for 0. Vectors (0,0),(8,0) against (8,0),(0,0) are far when paired straight but equal when
  // crossed, so the result is 0.
  const bool bCross = !MvFar(mp0, mq1) && !MvFar(mp1, mq0);
  return (bStraight || bCross) ? 0 : 1;
}

}  // namespace

// Fills pBs[direction][edge][segment], where direction 0 holds the vertical edges and 1 the
// horizontal ones. Results are 0, 1 or 2; the stronger values for intra macroblocks are not
// produced here, so the inputs must describe inter macroblocks. A null neighbour gives 0 along
// that outer edge.
void DeblockBsInter_c(const TagDeblockBsMb* kpQ, const TagDeblockBsMb* kpLeft, const TagDeblockBsMb* kpTop,
                      uint8_t pBs[2][4][4]) {
  for (int32_t k = 0; k < 4; k++) {
    // Segment k: q block k of the first column (row) against the block across the edge.
    pBs[0][0][k] = kpLeft ? InterBs(kpLeft, 4 * k + 3, kpQ, 4 * k) : 0;
    // Raster blocks 12 to 15 are the bottom row of the macroblock above, facing blocks 0 to 3 of
    // this one. The left edge likewise pairs blocks 3, 7, 11 and 15 with 0, 4, 8 and 12.
    pBs[1][0][k] = kpTop ? InterBs(kpTop, 12 + k, kpQ, k) : 0;
  }
  // Inner edges compare blocks of the same macroblock. Edges 1 and 3 are computed even with the
  // 8x8 transform, where they lie inside a transform block.
  for (int32_t e = 1; e < 4; e++)
    for (int32_t k = 0; k < 4; k++) {
      pBs[0][e][k] = InterBs(kpQ, 4 * k + e - 1, kpQ, 4 * k + e);
      pBs[1][e][k] = InterBs(kpQ, 4 * (e - 1) + k, kpQ, 4 * e + k);
    }
}

// Every entry first gets its portable version, so the table is complete for any flag set,
// including 0. Later blocks overwrite earlier ones, so their order runs from least to most
// preferred.
void DeblockingInit(TagDeblockingFunc* pFunc, uint32_t uiCpuFlag) {
  pFunc->pfnLumaDeblockingLT4Ver = DeblockLumaLt4V_c;
  pFunc->pfnLumaDeblockingEQ4Ver = DeblockLumaEq4V_c;
  pFunc->pfnLumaDeblockingLT4Hor = DeblockLumaLt4H_c;
  pFunc->pfnLumaDeblockingEQ4Hor = DeblockLumaEq4H_c;
  pFunc->pfnChromaDeblockingLT4Ver = DeblockChromaLt4V_c;
  pFunc->pfnChromaDeblockingEQ4Ver = DeblockChromaEq4V_c;
  pFunc->pfnChromaDeblockingLT4Hor = DeblockChromaLt4H_c;
  pFunc->pfnChromaDeblockingEQ4Hor = DeblockChromaEq4H_c;
  pFunc->pfnChromaDeblockingLT4Ver2 = DeblockChromaLt4V2_c;
  pFunc->pfnChromaDeblockingEQ4Ver2 = DeblockChromaEq4V2_c;
  pFunc->pfnChromaDeblockingLT4Hor2 = DeblockChromaLt4H2_c;
  pFunc->pfnChromaDeblockingEQ4Hor2 = DeblockChromaEq4H2_c;
  pFunc->pfnBsInter = DeblockBsInter_c;
#if ZORVAN_HAVE_X86
  // This is the only replacement for the strength function, so it stays in use when the wider
  // filters below are selected.
  if (uiCpuFlag & CPU_SSE2) pFunc->pfnBsInter = DeblockBsInter_sse2;
  if (uiCpuFlag & CPU_SSSE3) {
    pFunc->pfnLumaDeblockingLT4Ver = DeblockLumaLt4V_ssse3;
    pFunc->pfnLumaDeblockingEQ4Ver = DeblockLumaEq4V_ssse3;
    pFunc->pfnLumaDeblockingLT4Hor = DeblockLumaLt4H_ssse3;
    pFunc->pfnLumaDeblockingEQ4Hor = DeblockLumaEq4H_ssse3;
    pFunc->pfnChromaDeblockingLT4Ver = DeblockChromaLt4V_ssse3;
    pFunc->pfnChromaDeblockingEQ4Ver = DeblockChromaEq4V_ssse3;
    pFunc->pfnChromaDeblockingLT4Hor = DeblockChromaLt4H_ssse3;
    pFunc->pfnChromaDeblockingEQ4Hor = DeblockChromaEq4H_ssse3;
    pFunc->pfnChromaDeblockingLT4Ver2 = DeblockChromaLt4V2_ssse3;
    pFunc->pfnChromaDeblockingEQ4Ver2 = DeblockChromaEq4V2_ssse3;
    pFunc->pfnChromaDeblockingLT4Hor2 = DeblockChromaLt4H2_ssse3;
    pFunc->pfnChromaDeblockingEQ4Hor2 = DeblockChromaEq4H2_ssse3;
  }
  // Must come after the SSSE3 block, because processors with AVX2 normally report both flags and
  // the last assignment wins.
  if (uiCpuFlag & CPU_AVX2) {
    pFunc->pfnLumaDeblockingLT4Ver = DeblockLumaLt4V_avx2;
    pFunc->pfnLumaDeblockingEQ4Ver = DeblockLumaEq4V_avx2;
    pFunc->pfnLumaDeblockingLT4Hor = DeblockLumaLt4H_avx2;
    pFunc->pfnLumaDeblockingEQ4Hor = DeblockLumaEq4H_avx2;
    pFunc->pfnChromaDeblockingLT4Ver = DeblockChromaLt4V_avx2;
    pFunc->pfnChromaDeblockingEQ4Ver = DeblockChromaEq4V_avx2;
    pFunc->pfnChromaDeblockingLT4Hor = DeblockChromaLt4H_avx2;
    pFunc->pfnChromaDeblockingEQ4Hor = DeblockChromaEq4H_avx2;
    pFunc->pfnChromaDeblockingLT4Ver2 = DeblockChromaLt4V2_avx2;
    pFunc->pfnChromaDeblockingEQ4Ver2 = DeblockChromaEq4V2_avx2;
    pFunc->pfnChromaDeblockingLT4Hor2 = DeblockChromaLt4H2_avx2;
    pFunc->pfnChromaDeblockingEQ4Hor2 = DeblockChromaEq4H2_avx2;
  }
#else
  (void)uiCpuFlag;
#endif
}

}  // namespace QuelCommon
