// Zorvan. Licensed under the BSD 2-Clause licence.
// deblocking_common.h: the H.264 in-loop edge filters of one luma or chroma segment, inter boundary strengths,
// threshold tables
#ifndef ZORVAN_COMMON_DEBLOCKING_COMMON_H
#define ZORVAN_COMMON_DEBLOCKING_COMMON_H

#include <stdint.h>

namespace QuelCommon {

// Every kernel gets the first q sample of the segment's first line (row 0 below a horizontal
// edge for V kernels, column 0 right of a vertical edge for H kernels) and the plane's stride.
// Luma kernels read p3..q3 (4 samples each side) of 16 lines and write at most p2..q2; chroma
// kernels read p1..q1 of 8 lines and write p0 and q0. No alignment. The Cb and Cr segments of
// the two-plane kernels must not overlap. alpha and beta are the table values (0..255, 0..18).

/// Normal luma filter, bS < 4 (8.7.2.3): pTc[k] is tC0 of lines 4k..4k+3, negative = skip.
typedef void (*PLumaDeblockingLT4Func)(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta,
                                       const int8_t* pTc);
/// Strong luma filter, bS == 4 (8.7.2.4).
typedef void (*PLumaDeblockingEQ4Func)(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta);
/// Normal chroma filter on Cb and Cr with the same thresholds: pTc[k] is tC0 + 1 of lines 2k, 2k+1
/// (0 or less = skip).
typedef void (*PChromaDeblockingLT4Func)(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStride, int32_t iAlpha,
                                         int32_t iBeta, const int8_t* pTc);
/// Strong chroma filter on Cb and Cr.
typedef void (*PChromaDeblockingEQ4Func)(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStride, int32_t iAlpha,
                                         int32_t iBeta);
/// One-plane chroma filters (Cb and Cr with different QPs).
typedef void (*PChromaDeblockingLT4Func2)(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta,
                                          const int8_t* pTc);
typedef void (*PChromaDeblockingEQ4Func2)(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta);

/// Threshold tables of both codecs indexed by I = qp + offset + 12 (0..75, qp 0..51, offset
/// -12..12): entries 12..63 hold H.264 Table 8-16 for indexA = clip(0, 51, qp + offset), entries
/// below 12 are 0 and above 63 repeat index 51.
extern const uint8_t g_kuiAlphaTable[76];
extern const int8_t g_kiBetaTable[76];
/// Row I, column bS (0..3): column 0 is -1 (no filtering), columns 1..3 tC0 of Table 8-17 for
/// indexA = clip(0, 51, I - 12).
extern const int8_t g_kiTc0Table[76][4];

/// What the inter boundary-strength rules read of one macroblock; every array is in raster 4x4
/// block order (block 4y + x).
struct TagDeblockBsMb {
  const uint8_t* pNzc;        ///< 16 luma coefficient counts or 0/1 flags; non-zero = coded
  const int16_t* pMv[2];      ///< per list 16 vectors (x, y) in quarter samples: 64 bytes
  const uint8_t* pRefPic[2];  ///< per list 16 picture identities, 0 = the list is not used
  int32_t iTransform8x8;      ///< non-zero: a block counts as coded when any block of its quadrant is
  int32_t iIntra;             ///< non-zero: an intra macroblock (the macroblock strengths, not the inter kernel)
};

/// Boundary strengths (8.7.2.1, bS < 4, frame macroblocks) of an inter macroblock kpQ whose left
/// and top neighbours kpLeft and kpTop are inter macroblocks or null: pBs[iDir][edge][segment],
/// iDir 0 = vertical edges (segment k = rows 4k..4k+3), 1 = horizontal edges (segment k =
/// columns 4k..4k+3); edge 0 is the macroblock edge (strengths 0 for a null neighbour), edges 1..3
/// the inner ones. 2 for coefficients on either side, 1 for a different set of pictures or
/// vectors four quarter samples apart, else 0; pictures are compared by identity. Reads 16 bytes
/// of each pNzc and pRefPic and 64 bytes of each pMv, no alignment; writes the 32 bytes of pBs.
typedef void (*PDeblockBsInterFunc)(const TagDeblockBsMb* kpQ, const TagDeblockBsMb* kpLeft,
                                    const TagDeblockBsMb* kpTop, uint8_t pBs[2][4][4]);

/// Edge kernel table; the order is fixed. A V kernel filters across a horizontal edge, an H kernel
/// across a vertical edge.
struct TagDeblockingFunc {
  PLumaDeblockingLT4Func pfnLumaDeblockingLT4Ver;       // 0
  PLumaDeblockingEQ4Func pfnLumaDeblockingEQ4Ver;       // 1
  PLumaDeblockingLT4Func pfnLumaDeblockingLT4Hor;       // 2
  PLumaDeblockingEQ4Func pfnLumaDeblockingEQ4Hor;       // 3
  PChromaDeblockingLT4Func pfnChromaDeblockingLT4Ver;   // 4
  PChromaDeblockingEQ4Func pfnChromaDeblockingEQ4Ver;   // 5
  PChromaDeblockingLT4Func pfnChromaDeblockingLT4Hor;   // 6
  PChromaDeblockingEQ4Func pfnChromaDeblockingEQ4Hor;   // 7
  PChromaDeblockingLT4Func2 pfnChromaDeblockingLT4Ver2;  // 8
  PChromaDeblockingEQ4Func2 pfnChromaDeblockingEQ4Ver2;  // 9
  PChromaDeblockingLT4Func2 pfnChromaDeblockingLT4Hor2;  // 10
  PChromaDeblockingEQ4Func2 pfnChromaDeblockingEQ4Hor2;  // 11
  PDeblockBsInterFunc pfnBsInter;                        // 12
};

/// Fills the table with the reference kernels, then the variants uiCpuFlag allows.
void DeblockingInit(TagDeblockingFunc* pFunc, uint32_t uiCpuFlag);

/// Generic forms: iStrideX steps across the edge, iStrideY along it.
void DeblockLumaLt4_c(uint8_t* pPix, int32_t iStrideX, int32_t iStrideY, int32_t iAlpha, int32_t iBeta,
                      const int8_t* pTc);
void DeblockLumaEq4_c(uint8_t* pPix, int32_t iStrideX, int32_t iStrideY, int32_t iAlpha, int32_t iBeta);
void DeblockChromaLt4_c(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStrideX, int32_t iStrideY, int32_t iAlpha,
                        int32_t iBeta, const int8_t* pTc);
void DeblockChromaEq4_c(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStrideX, int32_t iStrideY, int32_t iAlpha,
                        int32_t iBeta);
void DeblockChromaLt42_c(uint8_t* pPix, int32_t iStrideX, int32_t iStrideY, int32_t iAlpha, int32_t iBeta,
                         const int8_t* pTc);
void DeblockChromaEq42_c(uint8_t* pPix, int32_t iStrideX, int32_t iStrideY, int32_t iAlpha, int32_t iBeta);

void DeblockBsInter_c(const TagDeblockBsMb* kpQ, const TagDeblockBsMb* kpLeft, const TagDeblockBsMb* kpTop,
                      uint8_t pBs[2][4][4]);

void DeblockLumaLt4V_c(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc);
void DeblockLumaEq4V_c(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta);
void DeblockLumaLt4H_c(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc);
void DeblockLumaEq4H_c(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta);
void DeblockChromaLt4V_c(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStride, int32_t iAlpha, int32_t iBeta,
                         const int8_t* pTc);
void DeblockChromaEq4V_c(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStride, int32_t iAlpha, int32_t iBeta);
void DeblockChromaLt4H_c(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStride, int32_t iAlpha, int32_t iBeta,
                         const int8_t* pTc);
void DeblockChromaEq4H_c(uint8_t* pPixCb, uint8_t* pPixCr, int32_t iStride, int32_t iAlpha, int32_t iBeta);
void DeblockChromaLt4V2_c(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc);
void DeblockChromaEq4V2_c(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta);
void DeblockChromaLt4H2_c(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta, const int8_t* pTc);
void DeblockChromaEq4H2_c(uint8_t* pPix, int32_t iStride, int32_t iAlpha, int32_t iBeta);

}  // namespace QuelCommon

#endif
