// Zorvan. Licensed under the BSD 2-Clause licence.
// mc.h: luma and chroma interpolation, averaging, weighted prediction, block copy, border expansion
#ifndef ZORVAN_COMMON_MC_H
#define ZORVAN_COMMON_MC_H

#include <stdint.h>

namespace QuelCommon {

/// Luma border of a reference plane in samples (every side); chroma planes have half.
enum { kiLumaBorder = 32, kiChromaBorder = 16 };

/// Half-sample plane kernel (McHorVer20/02/22): writes iWidth x iHeight samples of the
/// half-sample position into pDst. pSrc points at the integer sample of the block's top-left;
/// the kernel reads columns -2 .. iWidth + 2 and rows -2 .. iHeight + 2 around it (only the
/// direction it filters). Any width and height >= 1; no alignment; strides may differ from the
/// width; pDst must not overlap the source window.
typedef void (*PMcHalfFunc)(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride,
                            int32_t iWidth, int32_t iHeight);

/// Luma prediction at a quarter-sample vector (8.4.2.2.1). pSrc points at the integer part
/// (mv >> 2); only iMvX & 3 and iMvY & 3 are used. Reads columns -2 .. iWidth + 2 and rows
/// -2 .. iHeight + 2 of pSrc. iWidth and iHeight are 16, 8 or 4 for prediction (the kernels accept
/// any size > 0). No alignment; pDst must not overlap the window.
typedef void (*PMcLumaFunc)(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride,
                            int32_t iMvX, int32_t iMvY, int32_t iWidth, int32_t iHeight);

/// Chroma prediction at an eighth-sample vector (8.4.2.2.2, 4:2:0): pSrc at the integer part;
/// only iMvX & 7 and iMvY & 7 are used. Reads the block plus one column to the right and one row
/// below. iWidth 8, 4 or 2, iHeight 8, 4 or 2. No alignment; pDst must not overlap the window.
typedef void (*PMcChromaFunc)(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride,
                              int32_t iMvX, int32_t iMvY, int32_t iWidth, int32_t iHeight);

/// Both chroma planes of one block at the same eighth-sample vector: the pfnMcChroma prediction of
/// pSrcU into pDstU and of pSrcV into pDstV, the two sources sharing iSrcStride and the two
/// destinations iDstStride. Same window, sizes and overlap rules as PMcChromaFunc for each plane.
typedef void (*PMcChroma2Func)(const uint8_t* pSrcU, const uint8_t* pSrcV, int32_t iSrcStride, uint8_t* pDstU,
                               uint8_t* pDstV, int32_t iDstStride, int32_t iMvX, int32_t iMvY, int32_t iWidth,
                               int32_t iHeight);

/// Rounded average (a + b + 1) >> 1 of two blocks into pDst; iWidth 16, 8, 4 or 2 (any width > 0
/// works). pDst may be the same block as pSrcA (same pointer and stride), no other overlap.
typedef void (*PPixelAvgFunc)(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrcA, int32_t iSrcAStride,
                              const uint8_t* pSrcB, int32_t iSrcBStride, int32_t iWidth, int32_t iHeight);

/// Motion-compensation table; the slot order is fixed (callers index it).
/// pfnMcLumaAvg and pfnMcChromaAvg take the arguments and read the window of pfnMcLuma and
/// pfnMcChroma, but average their prediction p into the block at pDst instead of storing it:
/// pDst = (pDst + p + 1) >> 1 (the default bi-prediction of 8.4.2.3.1 in one pass, pDst holding
/// the list-0 prediction on entry). pDst must not overlap the source window. pfnMcChroma2 and
/// pfnMcChroma2Avg are pfnMcChroma and pfnMcChromaAvg on both chroma planes in one call.
struct TagMcFunc {
  PMcHalfFunc pfnMcHorVer20;     // 0: horizontal half-sample plane (b)
  PMcHalfFunc pfnMcHorVer02;     // 1: vertical half-sample plane (h)
  PMcHalfFunc pfnMcHorVer22;     // 2: centre half-sample plane (j)
  PMcChromaFunc pfnMcChroma;     // 3
  PMcLumaFunc pfnMcLuma;         // 4
  PPixelAvgFunc pfnPixelAvg;     // 5
  PMcLumaFunc pfnMcLumaAvg;      // 6
  PMcChromaFunc pfnMcChromaAvg;  // 7
  PMcChroma2Func pfnMcChroma2;     // 8
  PMcChroma2Func pfnMcChroma2Avg;  // 9
};

/// Fills the table with the reference kernels, then the variants uiCpuFlag allows.
void InitMcFunc(TagMcFunc* pMcFuncs, uint32_t uiCpuFlag);

/// Reference kernels.
void McCopy_c(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iWidth,
              int32_t iHeight);
void McHorVer20_c(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iWidth,
                  int32_t iHeight);
void McHorVer02_c(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iWidth,
                  int32_t iHeight);
void McHorVer22_c(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iWidth,
                  int32_t iHeight);
void McLuma_c(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iMvX, int32_t iMvY,
              int32_t iWidth, int32_t iHeight);
void McChroma_c(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iMvX,
                int32_t iMvY, int32_t iWidth, int32_t iHeight);
void PixelAvg_c(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrcA, int32_t iSrcAStride, const uint8_t* pSrcB,
                int32_t iSrcBStride, int32_t iWidth, int32_t iHeight);
void McLumaAvg_c(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iMvX,
                 int32_t iMvY, int32_t iWidth, int32_t iHeight);
void McChromaAvg_c(const uint8_t* pSrc, int32_t iSrcStride, uint8_t* pDst, int32_t iDstStride, int32_t iMvX,
                   int32_t iMvY, int32_t iWidth, int32_t iHeight);
void McChroma2_c(const uint8_t* pSrcU, const uint8_t* pSrcV, int32_t iSrcStride, uint8_t* pDstU, uint8_t* pDstV,
                 int32_t iDstStride, int32_t iMvX, int32_t iMvY, int32_t iWidth, int32_t iHeight);
void McChroma2Avg_c(const uint8_t* pSrcU, const uint8_t* pSrcV, int32_t iSrcStride, uint8_t* pDstU, uint8_t* pDstV,
                    int32_t iDstStride, int32_t iMvX, int32_t iMvY, int32_t iWidth, int32_t iHeight);

/// The 16 luma fraction kernels indexed [mvx & 3][mvy & 3] (McCopy_c at [0][0]); each has the
/// PMcHalfFunc signature and reads the same window as PMcLumaFunc.
extern const PMcHalfFunc g_kpfnMcLumaFraction_c[4][4];

/// Explicit weighting of one prediction in place (8.4.2.3.2):
/// s = clip(((s * iWeight + 2^(iLogWD - 1)) >> iLogWD) + iOffset), or clip(s * iWeight + iOffset)
/// when iLogWD is 0. iLogWD 0..7, iWeight and iOffset any value in -128..127 (wider values are
/// computed in 32 bits too). iWidth 16, 8, 4 or 2 (any width > 0 works). No alignment.
typedef void (*PWeightPredFunc)(uint8_t* pDst, int32_t iDstStride, int32_t iWidth, int32_t iHeight,
                                int32_t iLogWD, int32_t iWeight, int32_t iOffset);

/// Bi-predictive weighting (8.4.2.3.2): pDst holds the list-0 prediction s0 on entry and the
/// result on return, pSrc the list-1 prediction s1:
/// clip(((s0 * iWeight0 + s1 * iWeight1 + 2^iLogWD) >> (iLogWD + 1)) + iOffset), where iOffset is
/// already (o0 + o1 + 1) >> 1. iLogWD 0..7, weights -128..128, computed in 32 bits. pSrc must not
/// overlap pDst. No alignment.
typedef void (*PBiWeightPredFunc)(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride,
                                  int32_t iWidth, int32_t iHeight, int32_t iLogWD, int32_t iWeight0,
                                  int32_t iWeight1, int32_t iOffset);

struct TagWeightPredFunc {
  PWeightPredFunc pfnWeightPred;      // 0
  PBiWeightPredFunc pfnBiWeightPred;  // 1
};

void InitWeightPredFunc(TagWeightPredFunc* pFuncs, uint32_t uiCpuFlag);
void WeightPred_c(uint8_t* pDst, int32_t iDstStride, int32_t iWidth, int32_t iHeight, int32_t iLogWD,
                  int32_t iWeight, int32_t iOffset);
void BiWeightPred_c(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride, int32_t iWidth,
                    int32_t iHeight, int32_t iLogWD, int32_t iWeight0, int32_t iWeight1, int32_t iOffset);

/// Block copy of a fixed size (width x height in the name). No alignment; no overlap.
typedef void (*PCopyFunc)(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride);

struct TagCopyFunc {
  PCopyFunc pfnCopy4x4;    // 0
  PCopyFunc pfnCopy8x4;    // 1
  PCopyFunc pfnCopy4x8;    // 2
  PCopyFunc pfnCopy8x8;    // 3
  PCopyFunc pfnCopy8x16;   // 4
  PCopyFunc pfnCopy16x8;   // 5
  PCopyFunc pfnCopy16x16;  // 6
};

void InitCopyFunc(TagCopyFunc* pFuncs, uint32_t uiCpuFlag);
void QuelCopy4x4_c(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride);
void QuelCopy8x4_c(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride);
void QuelCopy4x8_c(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride);
void QuelCopy8x8_c(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride);
void QuelCopy8x16_c(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride);
void QuelCopy16x8_c(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride);
void QuelCopy16x16_c(uint8_t* pDst, int32_t iDstStride, const uint8_t* pSrc, int32_t iSrcStride);

/// Border expansion of one plane in place: pDst is the plane's sample (0, 0); the plane has
/// iPicW x iPicH samples and a border of 32 (luma) or 16 (chroma) samples on every side inside
/// the same allocation, which the kernel writes completely. iStride >= iPicW + 2 * border.
typedef void (*PExpandPictureFunc)(uint8_t* pDst, int32_t iStride, int32_t iPicW, int32_t iPicH);

struct TagExpandPicFunc {
  PExpandPictureFunc pfnExpandLumaPicture;       // 0: luma, border 32
  PExpandPictureFunc pfnExpandChromaPicture[2];  // 1: chroma width not a multiple of 16, 2: multiple of 16
};

void InitExpandPictureFunc(TagExpandPicFunc* pFuncs, uint32_t uiCpuFlag);
void ExpandPictureLuma_c(uint8_t* pDst, int32_t iStride, int32_t iPicW, int32_t iPicH);
void ExpandPictureChroma_c(uint8_t* pDst, int32_t iStride, int32_t iPicW, int32_t iPicH);

/// Expands the borders of a whole picture (luma iWidth x iHeight, chroma half size) in place.
/// pData are the planes' samples (0, 0) and iStride their strides.
void ExpandReferencingPicture(uint8_t* pData[3], int32_t iWidth, int32_t iHeight, const int32_t iStride[3],
                              PExpandPictureFunc pfnExpLuma, const PExpandPictureFunc pfnExpChrom[2]);

/// Border fill around one macroblock at (iMbX, iMbY) of a plane whose sample (0, 0) is pPlane:
/// only macroblocks of the first or last column or row write anything; the result over all border
/// macroblocks equals the whole-plane expansion. iPicW, iPicH are the plane's size in samples,
/// iMbWidth, iMbHeight the picture's size in macroblocks. Luma uses 16x16 blocks and border 32,
/// chroma 8x8 blocks and border 16.
void PadMBLuma_c(uint8_t* pPlane, int32_t iStride, int32_t iPicW, int32_t iPicH, int32_t iMbX, int32_t iMbY,
                 int32_t iMbWidth, int32_t iMbHeight);
void PadMBChroma_c(uint8_t* pPlane, int32_t iStride, int32_t iPicW, int32_t iPicH, int32_t iMbX, int32_t iMbY,
                   int32_t iMbWidth, int32_t iMbHeight);

/// Chroma bilinear weights A, B, C, D for index dy * 8 + dx.
extern const uint8_t g_kuiABCD[64][4];

}  // namespace QuelCommon

#endif
