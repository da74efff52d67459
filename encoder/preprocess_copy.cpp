// Zorvan. Licensed under the BSD 2-Clause licence.
// preprocess_copy.cpp: moving pictures into the encoder's layer pictures: the caller's picture copied (cropped to
// even sizes), scaled between layers through the pre-processing interface, and padded to the layer size
#include "encoder/preprocess_copy.h"

#include <string.h>

#include "encoder/param_svc.h"

namespace QuelEnc {

bool QuelInputPictureCopyable(const SSourcePicture* kpSrc) {
  if (!kpSrc || kpSrc->iColorFormat != videoFormatPlanarI420) return false;
  if (!kpSrc->pData[0] || !kpSrc->pData[1] || !kpSrc->pData[2]) return false;
  const int32_t kiW = kpSrc->iPicWidth & ~1;
  const int32_t kiH = kpSrc->iPicHeight & ~1;
  if (kiW <= 0 || kiH / 2 <= 0) return false;
  if (static_cast<int64_t>(kiW) * kiH > kiMaxInputPictureArea) return false;
  return kpSrc->iStride[0] >= kiW;
}

void QuelPadPicture(TagPicture* pPic, int32_t iWidth, int32_t iHeight, int32_t iTargetWidth, int32_t iTargetHeight) {
  const int32_t kiW = iWidth & ~1;
  const int32_t kiH = iHeight & ~1;
  uint8_t* pY = pPic->pData[0];
  uint8_t* pU = pPic->pData[1];
  uint8_t* pV = pPic->pData[2];
  const int32_t kiSY = pPic->iLineSize[0];
  const int32_t kiSU = pPic->iLineSize[1];
  const int32_t kiSV = pPic->iLineSize[2];
  for (int32_t r = kiH; r < iTargetHeight; ++r) {
    memset(pY + r * kiSY, 0, kiW);
    if ((r & 1) == 0) {
      memset(pU + (r / 2) * kiSU, 128, kiW / 2);
      memset(pV + (r / 2) * kiSV, 128, kiW / 2);
    }
  }
  if (kiW < iTargetWidth) {
    for (int32_t r = 0; r < iTargetHeight; ++r) {
      memset(pY + r * kiSY + kiW, 0, iTargetWidth - kiW);
      if ((r & 1) == 0) {
        memset(pU + (r / 2) * kiSU + kiW / 2, 128, (iTargetWidth - kiW) / 2);
        memset(pV + (r / 2) * kiSV + kiW / 2, 128, (iTargetWidth - kiW) / 2);
      }
    }
  }
}

bool QuelMoveMemoryWrapper(const TagQuelSvcCodingParam* kpParam, TagPicture* pDst, const SSourcePicture* kpSrc,
                           int32_t iWidth, int32_t iHeight) {
  if (!kpSrc || !pDst || kpSrc->iColorFormat != videoFormatPlanarI420) return false;
  const int32_t kiX0 = kpParam->sUsedPicRect.iLeft;
  const int32_t kiY0 = kpParam->sUsedPicRect.iTop;
  const int32_t kiHc = (kpSrc->iPicHeight < iHeight ? kpSrc->iPicHeight : iHeight) & ~1;
  const int32_t kiWc = (kpSrc->iPicWidth < iWidth ? kpSrc->iPicWidth : iWidth) & ~1;
  if (kiWc <= 0 || kiHc / 2 <= 0 || static_cast<int64_t>(kiWc) * kiHc > kiMaxInputPictureArea) return false;
  if (kiY0 >= kiHc || kiX0 >= kiWc || kpSrc->iStride[0] < kiWc) return false;
  if (iWidth <= 0 || iHeight <= 0 || static_cast<int64_t>(iWidth) * iHeight > kiMaxInputPictureArea) return false;
  if (pDst->iLineSize[0] < iWidth) return false;
  if (!kpSrc->pData[0] || !kpSrc->pData[1] || !kpSrc->pData[2] || !pDst->pData[0] || !pDst->pData[1] ||
      !pDst->pData[2])
    return false;
  // The destination planes were allocated for the layer's size; never write past them.
  if (iWidth > ((pDst->iWidthInPixel + 15) & ~15) || iHeight > ((pDst->iHeightInPixel + 15) & ~15)) return false;
  for (int32_t r = 0; r < kiHc; ++r)
    memcpy(pDst->pData[0] + r * pDst->iLineSize[0], kpSrc->pData[0] + (kiY0 + r) * kpSrc->iStride[0] + kiX0, kiWc);
  for (int32_t p = 1; p < 3; ++p)
    for (int32_t r = 0; r < kiHc / 2; ++r)
      memcpy(pDst->pData[p] + r * pDst->iLineSize[p],
             kpSrc->pData[p] + (kiY0 / 2 + r) * kpSrc->iStride[p] + kiX0 / 2, kiWc / 2);
  if (kiWc < iWidth || kiHc < iHeight) QuelPadPicture(pDst, kiWc, kiHc, iWidth, iHeight);
  return true;
}

SPixMap QuelPixMapOf(const TagPicture* kpPic, int32_t iWidth, int32_t iHeight, bool bLumaOnly) {
  SPixMap sMap;
  memset(&sMap, 0, sizeof(sMap));
  if (!kpPic) return sMap;
  const int32_t kiPlanes = bLumaOnly ? 1 : 3;
  for (int32_t p = 0; p < kiPlanes; ++p) {
    sMap.pPixel[p] = kpPic->pData[p];
    sMap.iStride[p] = kpPic->iLineSize[p];
  }
  sMap.iSizeInBits = 8;
  sMap.sRect.iRectTop = 0;
  sMap.sRect.iRectLeft = 0;
  sMap.sRect.iRectWidth = iWidth;
  sMap.sRect.iRectHeight = iHeight;
  sMap.eFormat = VIDEO_FORMAT_I420;
  return sMap;
}

EResult QuelDownsamplePadding(IQuelVP* pVp, TagPicture* pSrc, TagPicture* pDst, int32_t iSrcWidth, int32_t iSrcHeight,
                              int32_t iDstWidth, int32_t iDstHeight, int32_t iTargetWidth, int32_t iTargetHeight,
                              bool bForceCopy) {
  if (!pSrc || !pDst) return RET_INVALIDPARAM;
  const bool kbSameSize = iSrcWidth == iDstWidth && iSrcHeight == iDstHeight;
  if (kbSameSize && !bForceCopy) pDst = pSrc;
  // Nothing may be written beyond the destination's planes, whatever the sizes say.
  const int32_t kiCapW = (pDst->iWidthInPixel + 15) & ~15, kiCapH = (pDst->iHeightInPixel + 15) & ~15;
  if (iTargetWidth > kiCapW) iTargetWidth = kiCapW;
  if (iTargetHeight > kiCapH) iTargetHeight = kiCapH;
  if (iDstWidth > iTargetWidth) iDstWidth = iTargetWidth;
  if (iDstHeight > iTargetHeight) iDstHeight = iTargetHeight;
  EResult eRet = RET_SUCCESS;
  if (kbSameSize) {
    if (pDst != pSrc) {
      for (int32_t r = 0; r < iDstHeight; ++r)
        memcpy(pDst->pData[0] + r * pDst->iLineSize[0], pSrc->pData[0] + r * pSrc->iLineSize[0], iDstWidth);
      if (iDstHeight > 1)
        for (int32_t p = 1; p < 3; ++p)
          for (int32_t r = 0; r < iDstHeight / 2; ++r)
            memcpy(pDst->pData[p] + r * pDst->iLineSize[p], pSrc->pData[p] + r * pSrc->iLineSize[p], iDstWidth / 2);
    }
  } else {
    if (!pVp) return RET_INVALIDPARAM;
    SPixMap sSrc = QuelPixMapOf(pSrc, iSrcWidth, iSrcHeight, false);
    SPixMap sDst = QuelPixMapOf(pDst, iDstWidth, iDstHeight, false);
    eRet = pVp->Process(METHOD_DOWNSAMPLE, &sSrc, &sDst);
  }
  QuelPadPicture(pDst, iDstWidth, iDstHeight, iTargetWidth, iTargetHeight);
  return eRet;
}

}  // namespace QuelEnc
