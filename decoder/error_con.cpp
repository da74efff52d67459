// Zorvan. Licensed under the BSD 2-Clause licence.
// error_con.cpp: error concealment of pictures with missing macroblocks (frame copy, co-located copy,
// motion-compensated copy) and the completeness bookkeeping of concealed references
#include "decoder/error_con.h"

#include <string.h>

#include "common/mc.h"
#include "decoder/deblocking.h"
#include "decoder/decoder.h"
#include "decoder/decoder_context.h"
#include "decoder/fmo.h"
#include "decoder/manage_dec_ref.h"
#include "decoder/mb_cache.h"
#include "decoder/rec_mb.h"

namespace QuelDec {

namespace {

// Written to luma and both chroma planes whenever there is no picture to copy from. It is the
// middle of the 8-bit range, and in the chroma planes that means no colour.
const uint8_t kuiGrey = 128;

inline TagLogContext* LogCtx(TagQuelDecoderContext* pCtx) {
  return &pCtx->sLogCtx;
}

inline int32_t Method(const TagQuelDecoderContext* kpCtx) {
  // The parameter block wins over the context's own field whenever it is present, so a change made
  // only to iErrorConMethod has no effect while pParam is set.
  return kpCtx->pParam != nullptr ? kpCtx->pParam->eErrorConMethod : kpCtx->iErrorConMethod;
}

// May return null when there is neither a current picture nor a current layer. Callers pass the
// result on to Geometry, which rejects null, or test it themselves.
SPicture* CurrentPicture(TagQuelDecoderContext* pCtx) {
  if (pCtx->pCurPicture != nullptr) return pCtx->pCurPicture;
  return pCtx->pCurrentLayer != nullptr ? pCtx->pCurrentLayer->pDec : nullptr;
}

SPicture* PreviousPicture(TagQuelDecoderContext* pCtx) {
  // When pLastDecodedInfo exists its pointer decides even if it is null; there is no second try
  // with the context's field.
  return pCtx->pLastDecodedInfo != nullptr ? pCtx->pLastDecodedInfo->pPreviousDecodedPictureInDpb
                                           : pCtx->pPreviousDecodedPictureInDpb;
}

inline bool HasPlanes(const SPicture* kpPic) {
  return kpPic != nullptr && kpPic->pData[0] != nullptr && kpPic->pData[1] != nullptr && kpPic->pData[2] != nullptr;
}

// A previous picture can only be read when it has the current picture's size: after a size change
// (or before the first picture) the concealment falls back to grey.
SPicture* UsablePrevious(SPicture* pPrev, const SPicture* kpCur) {
  // Sizes must be equal, not just large enough, because the copies use one set of macroblock
  // coordinates for both pictures.
  if (!HasPlanes(pPrev) || pPrev->iWidth != kpCur->iWidth || pPrev->iHeight != kpCur->iHeight) return nullptr;
  return pPrev;
}

// Macroblock size of the picture being concealed, checked against the layer arrays and the picture's
// samples so that no loop below leaves them.
bool Geometry(TagQuelDecoderContext* pCtx, const SPicture* kpCur, int32_t* pMbW, int32_t* pMbH) {
  // Shared gate of the concealment functions. The outputs are written only on success, so callers
  // must return when it fails. The flag array is indexed as iMbY * width + iMbX, hence the test
  // for equality with the allocated size: a different width would pair flags with the wrong
  // macroblocks.
  const TagSps* kpSps = pCtx->pSps;
  if (kpSps == nullptr || !HasPlanes(kpCur) || pCtx->sMb.pMbCorrectlyDecodedFlag[0] == nullptr) return false;
  const int32_t iMbW = static_cast<int32_t>(kpSps->iMbWidth), iMbH = static_cast<int32_t>(kpSps->iMbHeight);
  if (iMbW < 1 || iMbH < 1) return false;
  if (iMbW != pCtx->iMbWidthAllocated || iMbH != pCtx->iMbHeightAllocated) return false;
  // For 11x9 macroblocks the picture has to hold at least 176x144 luma samples.
  if (kpCur->iWidth < 16 * iMbW || kpCur->iHeight < 16 * iMbH) return false;
  *pMbW = iMbW;
  *pMbH = iMbH;
  return true;
}

void FillBlock(uint8_t* pDst, int32_t iStride, int32_t iSize) {
  for (int32_t y = 0; y < iSize; y++) memset(pDst + static_cast<intptr_t>(y) * iStride, kuiGrey, iSize);
}

// Planes are 4:2:0, so a macroblock covers 16x16 luma and 8x8 samples in each chroma plane.
// Macroblock (3, 2) starts at luma row 32, column 48 and at chroma row 16, column 24.
void GreyMb(SPicture* pCur, int32_t iMbX, int32_t iMbY) {
  FillBlock(pCur->pData[0] + 16 * iMbY * pCur->iStrides[0] + 16 * iMbX, pCur->iStrides[0], 16);
  FillBlock(pCur->pData[1] + 8 * iMbY * pCur->iStrides[1] + 8 * iMbX, pCur->iStrides[1], 8);
  FillBlock(pCur->pData[2] + 8 * iMbY * pCur->iStrides[2] + 8 * iMbX, pCur->iStrides[2], 8);
}

inline QuelCommon::PCopyFunc Copy16(const TagQuelDecoderContext* kpCtx) {
  // The plain C kernel stands in when nothing is bound, so a copy works for methods whose setup
  // leaves the pointers null.
  return kpCtx->pfnCopyLuma16x16 != nullptr ? kpCtx->pfnCopyLuma16x16 : QuelCommon::QuelCopy16x16_c;
}
inline QuelCommon::PCopyFunc Copy8(const TagQuelDecoderContext* kpCtx) {
  return kpCtx->pfnCopyChroma8x8 != nullptr ? kpCtx->pfnCopyChroma8x8 : QuelCommon::QuelCopy8x8_c;
}

// Co-located copy of one macroblock from the source planes of pMem into pCur.
void CopyMb(const TagQuelDecoderContext* kpCtx, SPicture* pCur, const uint8_t* kpSrcY, const uint8_t* kpSrcU,
            const uint8_t* kpSrcV, int32_t iSrcLuma, int32_t iSrcChroma, int32_t iMbX, int32_t iMbY) {
  // The source pointers are plane origins: the macroblock offset is added here for source and
  // destination alike, each with its own stride, so callers must not add it beforehand. Both
  // source chroma planes are read with the one stride iSrcChroma.
  const intptr_t kLy = 16 * iMbY, kLx = 16 * iMbX, kCy = 8 * iMbY, kCx = 8 * iMbX;
  Copy16(kpCtx)(pCur->pData[0] + kLy * pCur->iStrides[0] + kLx, pCur->iStrides[0], kpSrcY + kLy * iSrcLuma + kLx,
                iSrcLuma);
  Copy8(kpCtx)(pCur->pData[1] + kCy * pCur->iStrides[1] + kCx, pCur->iStrides[1], kpSrcU + kCy * iSrcChroma + kCx,
               iSrcChroma);
  Copy8(kpCtx)(pCur->pData[2] + kCy * pCur->iStrides[2] + kCx, pCur->iStrides[2], kpSrcV + kCy * iSrcChroma + kCx,
               iSrcChroma);
}

inline void CountConcealed(TagQuelDecoderContext* pCtx, SPicture* pCur) {
  // Adds to the count the picture already carries and mirrors it in the context. The
  // per-macroblock methods build their total this way, while the frame copy sets it outright.
  ++pCur->iMbEcedNum;
  pCtx->iMbEcedNum = pCur->iMbEcedNum;
}

// Raster 4x4 blocks that start the partitions of an inter macroblock (direct macroblocks may carry
// other references per 8x8 quarter, so all four quarters are looked at).
int32_t PartitionStartBlocks(uint32_t uiType, int32_t iBlocks[4]) {
  // Tested before the skip and 16x16 bits: a type word that has the direct bit as well as one of
  // those must still have all four quarters looked at.
  if (uiType & MbDirect) {
    iBlocks[0] = 0, iBlocks[1] = 2, iBlocks[2] = 8, iBlocks[3] = 10;
    return 4;
  }
  if (uiType & (MbInter16x16 | MbSkip)) {
    iBlocks[0] = 0;
    return 1;
  }
  if (uiType & MbInter16x8) {
    iBlocks[0] = 0, iBlocks[1] = 8;
    return 2;
  }
  if (uiType & MbInter8x16) {
    iBlocks[0] = 0, iBlocks[1] = 2;
    return 2;
  }
  if (uiType & (MbInter8x8 | MbInter8x8Ref0)) {
    iBlocks[0] = 0, iBlocks[1] = 2, iBlocks[2] = 8, iBlocks[3] = 10;
    return 4;
  }
  // Types without one of these bits yield no blocks, and iBlocks is then left unset; callers may
  // read only as many entries as the return value says.
  return 0;
}

// Clamps one coordinate of the concealment vector (quarter samples) so that the 16x16 block and its
// interpolation window stay inside the picture: near the low edge the position drops to a whole sample
// not below iLow, near the high edge to a whole sample not beyond iHigh.
int32_t ClampConcealPos(int32_t iPos, int32_t iLow, int32_t iHigh) {
  // The 8 quarter samples are the two whole samples the six-tap luma filter needs before a
  // fractional position. With iLow 0, position 9 keeps its fraction, 5 becomes 4 (whole sample 1),
  // and -3 is rounded down to -4 and then raised to 0. Whole positions need no neighbouring
  // samples, which is why dropping the fraction is enough near an edge.
  if (iPos < iLow + 8) {
    iPos &= ~3;
    if (iPos < iLow) iPos = iLow;
  } else if (iPos > iHigh - 8) {
    iPos &= ~3;
    if (iPos > iHigh) iPos = iHigh;
  }
  return iPos;
}

}  // namespace

void InitErrorCon(TagQuelDecoderContext* pCtx) {
  QuelBindErrorConKernels(pCtx);
}

bool NeedErrorCon(TagQuelDecoderContext* pCtx) {
  if (pCtx == nullptr || pCtx->pSps == nullptr || pCtx->sMb.pMbCorrectlyDecodedFlag[0] == nullptr) return false;
  // Multiplied in 64 bits, since both factors come from the SPS and have not been checked against
  // the arrays yet.
  const int64_t kN = static_cast<int64_t>(pCtx->pSps->iMbWidth) * pCtx->pSps->iMbHeight;
  if (kN < 1) return false;
  const int64_t kAllocated = static_cast<int64_t>(pCtx->iMbWidthAllocated) * pCtx->iMbHeightAllocated;
  const bool* kpFlags = pCtx->sMb.pMbCorrectlyDecodedFlag[0];
  for (int64_t i = 0; i < kN && i < kAllocated; i++)
    if (!kpFlags[i]) return true;
  // With every available flag set, a picture larger than the arrays still counts as incomplete, as
  // the macroblocks beyond them have no flag. ConcealIncompletePicture then turns such a picture
  // away through Geometry.
  return kN > kAllocated;
}

void DoErrorConFrameCopy(TagQuelDecoderContext* pCtx) {
  SPicture* pCur = CurrentPicture(pCtx);
  int32_t iMbW = 0, iMbH = 0;
  if (!Geometry(pCtx, pCur, &iMbW, &iMbH)) return;
  SPicture* pPrev = PreviousPicture(pCtx);
  // Every macroblock is replaced, so none counts as concealed by propagation any more.
  pCur->iMbEcedNum = iMbW * iMbH;
  pCur->iMbEcedPropNum = 0;
  pCtx->iMbEcedNum = pCur->iMbEcedNum;
  pCtx->iMbEcedPropNum = 0;
  // Method ERROR_CON_FRAME_COPY does not carry content across an IDR picture, while its CROSS_IDR
  // variant does. The grey decision comes before the overlap test because filling needs no source.
  const bool kGrey = pPrev == nullptr || (Method(pCtx) == ERROR_CON_FRAME_COPY && pCur->bIdrFlag);
  if (!kGrey && pPrev == pCur) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "DoErrorConFrameCopy()::EC memcpy overlap.");
    return;
  }
  // A previous picture of another size also ends in grey, through the null source.
  const SPicture* kpSrc = kGrey ? nullptr : UsablePrevious(pPrev, pCur);
  for (int32_t p = 0; p < 3; p++) {
    const int32_t kRows = p == 0 ? 16 * iMbH : 8 * iMbH;
    const int32_t kCols = p == 0 ? 16 * iMbW : 8 * iMbW;
    // Copied row by row because the two pictures may have different strides and only the visible
    // kCols samples of a row are to be replaced.
    for (int32_t y = 0; y < kRows; y++) {
      uint8_t* pDst = pCur->pData[p] + static_cast<intptr_t>(y) * pCur->iStrides[p];
      if (kpSrc != nullptr)
        memcpy(pDst, kpSrc->pData[p] + static_cast<intptr_t>(y) * kpSrc->iStrides[p], kCols);
      else
        memset(pDst, kuiGrey, kCols);
    }
  }
}

void DoErrorConSliceCopy(TagQuelDecoderContext* pCtx) {
  SPicture* pCur = CurrentPicture(pCtx);
  int32_t iMbW = 0, iMbH = 0;
  if (!Geometry(pCtx, pCur, &iMbW, &iMbH)) return;
  // Only ERROR_CON_SLICE_COPY drops the previous picture on an IDR; other methods that arrive here
  // copy across it.
  SPicture* pPrev = (Method(pCtx) == ERROR_CON_SLICE_COPY && pCur->bIdrFlag) ? nullptr : PreviousPicture(pCtx);
  if (pPrev != nullptr && pPrev == pCur) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "DoErrorConSliceCopy()::EC memcpy overlap.");
    return;
  }
  pPrev = pPrev != nullptr ? UsablePrevious(pPrev, pCur) : nullptr;
  const bool* kpFlags = pCtx->sMb.pMbCorrectlyDecodedFlag[0];
  for (int32_t iMbY = 0; iMbY < iMbH; iMbY++) {
    for (int32_t iMbX = 0; iMbX < iMbW; iMbX++) {
      // Correctly decoded macroblocks keep their samples, unlike in the frame copy, which
      // overwrites them too.
      if (kpFlags[iMbY * iMbW + iMbX]) continue;
      CountConcealed(pCtx, pCur);
      if (pPrev != nullptr)
        CopyMb(pCtx, pCur, pPrev->pData[0], pPrev->pData[1], pPrev->pData[2], pPrev->iStrides[0], pPrev->iStrides[1],
               iMbX, iMbY);
      else
        GreyMb(pCur, iMbX, iMbY);
    }
  }
}

void GetAvilInfoFromCorrectMb(TagQuelDecoderContext* pCtx) {
  int32_t iCount[16] = {};
  // Cleared before the first early return, so that DoMbECMvCopy cannot pick up vectors of an
  // earlier picture. A null pConcealRefs[0] is its signal that no motion is known.
  memset(pCtx->iConcealMvs, 0, sizeof(pCtx->iConcealMvs));
  memset(pCtx->pConcealRefs, 0, sizeof(pCtx->pConcealRefs));
  SPicture* pCur = CurrentPicture(pCtx);
  const TagDqLayer* kpLayer = pCtx->pCurrentLayer;
  int32_t iMbW = 0, iMbH = 0;
  if (kpLayer == nullptr || !Geometry(pCtx, pCur, &iMbW, &iMbH)) return;
  const uint32_t* kpMbType = kpLayer->pMbType;
  int16_t(*pMv)[16][2] = kpLayer->pMv[LIST_0];
  int8_t(*pRef)[16] = kpLayer->pRefIndex[LIST_0];
  uint32_t(*pSubType)[4] = kpLayer->pSubMbType;
  if (kpMbType == nullptr || pMv == nullptr || pRef == nullptr || pSubType == nullptr) return;
  const bool* kpFlags = pCtx->sMb.pMbCorrectlyDecodedFlag[0];
  SPicture* const* kpList0 = pCtx->sRefPic.pRefLists[LIST_0];
  // Adds one partition's vector to the sum of its reference index. Each partition has one vote
  // whatever its area: a 16x16 macroblock with x = 8 and a 16x8 one with 2 and 2 give 12 / 3 = 4,
  // not the area-weighted 5.
  auto Take = [&](int32_t iMbXy, int32_t iBlk) {
    // B macroblocks predicting from list 1 only carry index -1 here; such blocks and indices that name
    // no picture tell nothing about list-0 motion.
    const int32_t r = pRef[iMbXy][iBlk];
    if (r < 0 || r >= 16 || kpList0[r] == nullptr) return;
    pCtx->iConcealMvs[r][0] += pMv[iMbXy][iBlk][0];
    pCtx->iConcealMvs[r][1] += pMv[iMbXy][iBlk][1];
    ++iCount[r];
    pCtx->pConcealRefs[r] = kpList0[r];
  };
  const int32_t kN = iMbW * iMbH;
  for (int32_t iMbXy = 0; iMbXy < kN; iMbXy++) {
    if (!kpFlags[iMbXy]) continue;
    const uint32_t kType = kpMbType[iMbXy];
    // Intra macroblocks have no motion and would only distort the mean.
    if (IsIntraMbType(kType)) continue;
    if (kType & (MbInter16x16 | MbSkip)) {
      Take(iMbXy, 0);
    } else if (kType & MbInter16x8) {
      Take(iMbXy, 0);
      Take(iMbXy, 8);
    } else if (kType & MbInter8x16) {
      Take(iMbXy, 0);
      Take(iMbXy, 2);
    } else if (kType & (MbInter8x8 | MbInter8x8Ref0)) {
      for (int32_t q = 0; q < 4; q++) {
        // First 4x4 block of quarter q in raster order: 0, 2, 8, 10. Within a quarter, b + 1 is
        // the block to the right and b + 4 the one below, so each sub-partition is read once at
        // its top-left block.
        const int32_t b = (q & 1) * 2 + (q >> 1) * 8;
        const uint32_t kSub = pSubType[iMbXy][q];
        Take(iMbXy, b);
        if (kSub & SubMb8x4) {
          Take(iMbXy, b + 4);
        } else if (kSub & SubMb4x8) {
          Take(iMbXy, b + 1);
        } else if (kSub & SubMb4x4) {
          Take(iMbXy, b + 1);
          Take(iMbXy, b + 4);
          Take(iMbXy, b + 5);
        }
      }
    }
  }
  for (int32_t r = 0; r < 16; r++) {
    // Also protects the division; an index without votes keeps its zero vector and null picture.
    if (iCount[r] == 0) continue;
    // Integer division truncates towards zero, so a sum of -7 over 2 partitions gives -3.
    pCtx->iConcealMvs[r][0] /= iCount[r];
    pCtx->iConcealMvs[r][1] /= iCount[r];
  }
}

// Samples are read through pMem only; pPrev serves to compare pictures and to supply the picture
// order count. The caller fills source planes, strides and picture size once, and each call works
// out its own destination, so one pMem serves a whole picture.
void DoMbECMvCopy(TagQuelDecoderContext* pCtx, SPicture* pCur, SPicture* pPrev, int32_t iMbX, int32_t iMbY,
                  TagMCRefMember* pMem, int32_t /*iUnused*/) {
  if (pCur == pPrev || pCur == nullptr || pMem == nullptr) return;
  const intptr_t kLy = 16 * iMbY, kLx = 16 * iMbX, kCy = 8 * iMbY, kCx = 8 * iMbX;
  uint8_t* pDstY = pCur->pData[0] + kLy * pMem->iDstLineLuma + kLx;
  uint8_t* pDstU = pCur->pData[1] + kCy * pMem->iDstLineChroma + kCx;
  uint8_t* pDstV = pCur->pData[2] + kCy * pMem->iDstLineChroma + kCx;
  const SPicture* kpRef0 = pCtx->pConcealRefs[0];
  // Without usable list-0 motion this becomes a plain co-located copy. That includes IDR pictures,
  // which therefore show the previous picture here rather than grey.
  if (pCur->bIdrFlag || kpRef0 == nullptr || pPrev == nullptr) {
    CopyMb(pCtx, pCur, pMem->pSrcY, pMem->pSrcU, pMem->pSrcV, pMem->iSrcLineLuma, pMem->iSrcLineChroma, iMbX, iMbY);
    return;
  }
  int64_t iMvX = 0, iMvY = 0;
  // Only the mean of reference index 0 is used. It applies unchanged when that reference is the
  // picture being copied from.
  if (kpRef0 == pPrev) {
    iMvX = pCtx->iConcealMvs[0][0];
    iMvY = pCtx->iConcealMvs[0][1];
  } else {
    // Otherwise the vector is scaled by the ratio of the picture order distances. With the current
    // picture at 10, the reference at 6 and the previous picture at 8, a mean of 12 becomes 12 *
    // -2 / -4 = 6. Equal counts for reference and current picture would divide by zero, so the
    // vector then stays zero.
    const int64_t kD = static_cast<int64_t>(kpRef0->iPoc) - pCur->iPoc;
    if (kD != 0) {
      const int64_t kDist = static_cast<int64_t>(pPrev->iPoc) - pCur->iPoc;
      iMvX = pCtx->iConcealMvs[0][0] * kDist / kD;
      iMvY = kDist * pCtx->iConcealMvs[0][1] / kD;
    }
  }
  const int16_t kMvX = static_cast<int16_t>(iMvX), kMvY = static_cast<int16_t>(iMvY);

  // Limits in quarter samples: the visible (cropped) area when the SPS crops, the picture otherwise;
  // never beyond the decoded picture itself.
  const int32_t kW = pMem->iPicWidth, kH = pMem->iPicHeight;
  int32_t iLeft = 0, iTop = 0, iRight = kW, iBottom = kH;
  const TagSps* kpSps = pCtx->pSps;
  if (kpSps != nullptr && kpSps->bFrameCroppingFlag) {
    // Crop offsets count in units of two luma samples. A height of 1088 with a bottom offset of 4
    // gives kB = 1080.
    const int64_t kL = 2 * static_cast<int64_t>(kpSps->uiFrameCropLeftOffset);
    const int64_t kT = 2 * static_cast<int64_t>(kpSps->uiFrameCropTopOffset);
    const int64_t kR = kW - 2 * static_cast<int64_t>(kpSps->uiFrameCropRightOffset);
    const int64_t kB = kH - 2 * static_cast<int64_t>(kpSps->uiFrameCropBottomOffset);
    // Each axis is taken over on its own, and only if at least one 16-sample block fits between
    // the limits. A narrower window would put the upper limit of the clamp below the lower one.
    if (kR - kL >= 16 && kL >= 0 && kR <= kW) iLeft = static_cast<int32_t>(kL), iRight = static_cast<int32_t>(kR);
    if (kB - kT >= 16 && kT >= 0 && kB <= kH) iTop = static_cast<int32_t>(kT), iBottom = static_cast<int32_t>(kB);
  }
  // A macroblock is 64 quarter samples wide, and the upper limit is the last position at which the
  // whole block fits. With iBottom 1080 that is 4256, or row 1064, so the bottom macroblock row of
  // a 1088-row picture reads from there even with a zero vector.
  int32_t iX = ClampConcealPos(64 * iMbX + kMvX, 4 * iLeft, 4 * iRight - 64);
  int32_t iY = ClampConcealPos(64 * iMbY + kMvY, 4 * iTop, 4 * iBottom - 64);
  if (iX < 0) iX = 0;
  if (iX > 4 * kW - 64) iX = 4 * kW - 64;
  if (iY < 0) iY = 0;
  if (iY > 4 * kH - 64) iY = 4 * kH - 64;

  pMem->pDstY = pDstY;
  pMem->pDstU = pDstU;
  pMem->pDstV = pDstV;
  if (pCtx->sMcFunc.pfnMcLuma == nullptr || pCtx->sMcFunc.pfnMcChroma == nullptr)
    QuelCommon::InitMcFunc(&pCtx->sMcFunc, pCtx->uiCpuFlag);
  // 8.4.2.2 with the clamped position: luma at quarter samples, chroma at eighth samples.
  pCtx->sMcFunc.pfnMcLuma(pMem->pSrcY + static_cast<intptr_t>(iY >> 2) * pMem->iSrcLineLuma + (iX >> 2),
                          pMem->iSrcLineLuma, pDstY, pMem->iDstLineLuma, iX & 3, iY & 3, 16, 16);
  // Chroma has half the resolution, so the same number counts eighths of a chroma sample: 70 is
  // sample 8 plus 6/8. No separate chroma vector is needed.
  const intptr_t kCOff = static_cast<intptr_t>(iY >> 3) * pMem->iSrcLineChroma + (iX >> 3);
  pCtx->sMcFunc.pfnMcChroma(pMem->pSrcU + kCOff, pMem->iSrcLineChroma, pDstU, pMem->iDstLineChroma, iX & 7, iY & 7, 8,
                            8);
  pCtx->sMcFunc.pfnMcChroma(pMem->pSrcV + kCOff, pMem->iSrcLineChroma, pDstV, pMem->iDstLineChroma, iX & 7, iY & 7, 8,
                            8);
}

// Relies on GetAvilInfoFromCorrectMb having run for this picture, since DoMbECMvCopy reads the
// vectors it leaves in the context.
void DoErrorConSliceMVCopy(TagQuelDecoderContext* pCtx) {
  SPicture* pCur = CurrentPicture(pCtx);
  int32_t iMbW = 0, iMbH = 0;
  if (!Geometry(pCtx, pCur, &iMbW, &iMbH)) return;
  SPicture* pPrev = PreviousPicture(pCtx);
  if (pPrev != nullptr && pPrev == pCur) {
    QuelLog(LogCtx(pCtx), LOG_LEVEL_WARNING, "DoErrorConSliceMVCopy()::EC memcpy overlap.");
    return;
  }
  pPrev = pPrev != nullptr ? UsablePrevious(pPrev, pCur) : nullptr;
  TagMCRefMember sMem;
  memset(&sMem, 0, sizeof(sMem));
  if (pPrev != nullptr) {
    sMem.pSrcY = pPrev->pData[0];
    sMem.pSrcU = pPrev->pData[1];
    sMem.pSrcV = pPrev->pData[2];
    sMem.iSrcLineLuma = pPrev->iStrides[0];
    // One chroma stride stands for both planes, so U and V must share the same stride in the
    // source and likewise in the current picture.
    sMem.iSrcLineChroma = pPrev->iStrides[1];
  }
  sMem.iDstLineLuma = pCur->iStrides[0];
  sMem.iDstLineChroma = pCur->iStrides[1];
  sMem.iPicWidth = 16 * iMbW;
  sMem.iPicHeight = 16 * iMbH;
  const bool* kpFlags = pCtx->sMb.pMbCorrectlyDecodedFlag[0];
  for (int32_t iMbY = 0; iMbY < iMbH; iMbY++) {
    for (int32_t iMbX = 0; iMbX < iMbW; iMbX++) {
      if (kpFlags[iMbY * iMbW + iMbX]) continue;
      CountConcealed(pCtx, pCur);
      // With a usable previous picture the source planes in sMem are set; the grey branch never
      // touches them.
      if (pPrev != nullptr)
        DoMbECMvCopy(pCtx, pCur, pPrev, iMbX, iMbY, &sMem);
      else
        GreyMb(pCur, iMbX, iMbY);
    }
  }
}

void ImplementErrorCon(TagQuelDecoderContext* pCtx) {
  if (pCtx == nullptr) return;
  SPicture* pCur = CurrentPicture(pCtx);
  const int32_t kMethod = Method(pCtx);
  // Without a method or a picture nothing is filled: the error is recorded and the picture's
  // bComplete flag is left as it was.
  if (kMethod == ERROR_CON_DISABLE || pCur == nullptr) {
    pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
    return;
  }
  switch (kMethod) {
    case ERROR_CON_FRAME_COPY:
    case ERROR_CON_FRAME_COPY_CROSS_IDR:
      DoErrorConFrameCopy(pCtx);
      break;
    case ERROR_CON_SLICE_MV_COPY_CROSS_IDR:
    case ERROR_CON_SLICE_MV_COPY_CROSS_IDR_FREEZE_RES_CHANGE:
      // Gathering has to come first, while the vectors and flags still describe the decoded
      // macroblocks.
      GetAvilInfoFromCorrectMb(pCtx);
      DoErrorConSliceMVCopy(pCtx);
      break;
    // Also takes values that have no case of their own, so an unknown method falls back to the
    // co-located copy.
    default:
      DoErrorConSliceCopy(pCtx);
      break;
  }
  pCtx->iDecodeState |= DS_DATA_CONCEALED;
  // CheckRefPicturesComplete later reads this flag and reports slices that predict from the
  // concealed picture.
  pCur->bComplete = false;
}

bool ConcealIncompletePicture(TagQuelDecoderContext* pCtx) {
  if (pCtx == nullptr || Method(pCtx) == ERROR_CON_DISABLE) return false;
  // In parse-only mode no samples are filled.
  if (pCtx->pParam != nullptr && pCtx->pParam->bParseOnly) return false;
  SPicture* pCur = CurrentPicture(pCtx);
  int32_t iMbW = 0, iMbH = 0;
  // Both tests come before the deblocking, so a false result leaves the picture unchanged.
  if (!NeedErrorCon(pCtx) || !Geometry(pCtx, pCur, &iMbW, &iMbH)) return false;
  // The decoded macroblocks are filtered first (edges towards missing ones are not): the filling
  // below must not pass through the loop filter, so that a copied picture equals its source.
  QuelDeblockingFilterPicture(pCtx);
  ImplementErrorCon(pCtx);
  // Filled macroblocks count as reconstructed too, so the total equals the full picture.
  pCtx->iTotalNumMbRec = iMbW * iMbH;
  if (pCtx->pSps != nullptr) pCur->iSpsId = pCtx->pSps->iSpsId;
  if (pCtx->pPps != nullptr) pCur->iPpsId = pCtx->pPps->iPpsId;
  return true;
}

QuelCommon::QuelStatus MarkECFrameAsRef(TagQuelDecoderContext* pCtx) {
  SPicture* pCur = pCtx != nullptr ? CurrentPicture(pCtx) : nullptr;
  if (pCur == nullptr) return ERR_INFO_INVALID_PTR;
  const int32_t kRet = QuelMarkAsRef(pCtx, pCur);
  if (kRet != 0) return kRet;
  if (HasPlanes(pCur)) {
    if (pCtx->sExpandPicFunc.pfnExpandLumaPicture == nullptr)
      QuelCommon::InitExpandPictureFunc(&pCtx->sExpandPicFunc, pCtx->uiCpuFlag);
    QuelCommon::ExpandReferencingPicture(pCur->pData, pCur->iWidth, pCur->iHeight, pCur->iStrides,
                                         pCtx->sExpandPicFunc.pfnExpandLumaPicture,
                                         pCtx->sExpandPicFunc.pfnExpandChromaPicture);
  }
  return 0;
}

bool CheckRefPicturesComplete(TagQuelDecoderContext* pCtx) {
  const TagDqLayer* kpLayer = pCtx != nullptr ? pCtx->pCurrentLayer : nullptr;
  if (kpLayer == nullptr || kpLayer->pMbType == nullptr || kpLayer->pRefIndex[LIST_0] == nullptr ||
      kpLayer->pRefIndex[LIST_1] == nullptr)
    return true;
  const TagSliceHeaders* kpSh = &kpLayer->sLayerInfo.sSliceHeader;
  const int32_t kN = pCtx->iMbWidthAllocated * pCtx->iMbHeightAllocated;
  // With a single slice group the macroblocks follow one another in raster order and no map is
  // needed.
  const bool kFmo = kpSh->pPps != nullptr && kpSh->pPps->uiNumSliceGroups >= 2;
  const TagFmo* kpFmo = nullptr;
  if (kFmo) {
    // The PPS id is used as an index into sFoMList's entries, so an id outside the list cannot be
    // followed and counts as incomplete.
    if (kpSh->iPpsId < 0 || kpSh->iPpsId >= FMO_LIST_SIZE) return false;
    kpFmo = &pCtx->sFmoList[kpSh->iPpsId];
  }
  const int32_t kCount = kpLayer->sLayerInfo.iTotalMbInCurSlice;
  int32_t iMbXy = kpSh->iFirstMbInSlice;
  for (int32_t i = 0; i < kCount; i++) {
    // Leaving the picture ends the walk. Without FMO the macroblocks seen so far were fine and the
    // answer is true; with FMO the slice could not be followed, so it is false.
    if (iMbXy < 0 || iMbXy >= kN) return !kFmo;
    int32_t iBlocks[4];
    const uint32_t kType = kpLayer->pMbType[iMbXy];
    const int32_t kParts = IsInterMbType(kType) ? PartitionStartBlocks(kType, iBlocks) : 0;
    for (int32_t k = 0; k < kParts; k++) {
      for (int32_t iList = LIST_0; iList <= LIST_1; iList++) {
        const int32_t r = kpLayer->pRefIndex[iList][iMbXy][iBlocks[k]];
        // A negative index means the partition does not use this list, so a block predicting from
        // one list is judged by that list alone.
        if (r < 0 || r >= 16) continue;
        const SPicture* kpRef = pCtx->sRefPic.pRefLists[iList][r];
        // An empty list slot is passed over; only a picture that is present and marked incomplete
        // fails the check.
        if (kpRef != nullptr && !kpRef->bComplete) return false;
      }
    }
    // The walk does not advance past the last macroblock. When that one is also the last of its
    // slice group, FmoNextMb returns -1, which would be mistaken for a slice that breaks off
    // early.
    if (i + 1 < kCount) {
      iMbXy = kFmo ? FmoNextMb(kpFmo, iMbXy) : iMbXy + 1;
      if (kFmo && iMbXy == -1) return false;
    }
  }
  return true;
}

}  // namespace QuelDec
