// Zorvan. Licensed under the BSD 2-Clause licence.
// picture.cpp: allocation and release of the encoder's picture records
#include "encoder/picture.h"

#include <string.h>

#include "encoder/screen_feature_search.h"

namespace QuelEnc {

TagPicture* AllocPicture(QuelCommon::CMemoryAlign* pMa, int32_t iWidth, int32_t iHeight, bool bNeedMbInfo,
                         int32_t iNeedFeatureStorage) {
  if (!pMa || iWidth <= 0 || iHeight <= 0) return nullptr;
  TagPicture* pPic = static_cast<TagPicture*>(pMa->QuelMallocz(sizeof(TagPicture), "pPic"));
  if (!pPic) return nullptr;
  // Planes cover whole macroblocks plus the borders the motion compensation reads.
  const int32_t iMbW = (iWidth + 15) >> 4;
  const int32_t iMbH = (iHeight + 15) >> 4;
  const int32_t iLumaW = (iMbW << 4) + 2 * PADDING_LENGTH;
  const int32_t iLumaH = (iMbH << 4) + 2 * PADDING_LENGTH;
  const int32_t iLumaStride = (iLumaW + 31) & ~31;
  const int32_t iChromaStride = ((iLumaW >> 1) + 31) & ~31;
  const int32_t iChromaH = iLumaH >> 1;
  const uint32_t uiLumaSize = static_cast<uint32_t>(iLumaStride) * static_cast<uint32_t>(iLumaH);
  const uint32_t uiChromaSize = static_cast<uint32_t>(iChromaStride) * static_cast<uint32_t>(iChromaH);
  pPic->pBuffer = static_cast<uint8_t*>(pMa->QuelMallocz(uiLumaSize + 2 * uiChromaSize, "pPic->pBuffer"));
  if (!pPic->pBuffer) {
    FreePicture(pMa, &pPic);
    return nullptr;
  }
  pPic->iLineSize[0] = iLumaStride;
  pPic->iLineSize[1] = pPic->iLineSize[2] = iChromaStride;
  pPic->pData[0] = pPic->pBuffer + PADDING_LENGTH * iLumaStride + PADDING_LENGTH;
  pPic->pData[1] = pPic->pBuffer + uiLumaSize + (PADDING_LENGTH / 2) * iChromaStride + PADDING_LENGTH / 2;
  pPic->pData[2] = pPic->pData[1] + uiChromaSize;
  pPic->iWidthInPixel = iWidth;
  pPic->iHeightInPixel = iHeight;
  pPic->iPictureType = -1;
  pPic->iPoc = -1;
  pPic->iFrameNum = -1;
  pPic->iMarkFrameNum = -1;
  pPic->iLongTermPicNum = -1;
  pPic->uiRecieveConfirmed = 2;
  pPic->uiTemporalId = 255;
  pPic->uiSpatialId = 255;
  if (bNeedMbInfo) {
    const uint32_t uiMbs = static_cast<uint32_t>(iMbW * iMbH);
    pPic->uiRefMbType = static_cast<uint32_t*>(pMa->QuelMallocz(uiMbs * sizeof(uint32_t), "pPic->uiRefMbType"));
    pPic->pRefMbQp = static_cast<uint8_t*>(pMa->QuelMallocz(uiMbs, "pPic->pRefMbQp"));
    pPic->pMbSkipSad = static_cast<int32_t*>(pMa->QuelMallocz(uiMbs * sizeof(int32_t), "pPic->pMbSkipSad"));
    pPic->sMvList = static_cast<TagMV*>(pMa->QuelMallocz(uiMbs * sizeof(TagMV), "pPic->sMvList"));
    if (!pPic->uiRefMbType || !pPic->pRefMbQp || !pPic->pMbSkipSad || !pPic->sMvList) {
      FreePicture(pMa, &pPic);
      return nullptr;
    }
  }
  if (iNeedFeatureStorage) {
    TagScreenBlockFeatureStorage* pStorage = static_cast<TagScreenBlockFeatureStorage*>(
        pMa->QuelMallocz(sizeof(TagScreenBlockFeatureStorage), "pScreenBlockFeatureStorage"));
    if (!pStorage) {
      FreePicture(pMa, &pPic);
      return nullptr;
    }
    pPic->pScreenBlockFeatureStorage = pStorage;
    const int32_t kiRet = RequestScreenBlockFeatureStorage(pMa, iWidth, iHeight, iNeedFeatureStorage, pStorage);
    if (kiRet == 1) {
      FreePicture(pMa, &pPic);
      return nullptr;
    }
    // A refused size keeps an empty storage: the picture is then never searched by features.
  }
  return pPic;
}

void FreePicture(QuelCommon::CMemoryAlign* pMa, TagPicture** ppPic) {
  if (!pMa || !ppPic || !*ppPic) return;
  TagPicture* pPic = *ppPic;
  if (pPic->pBuffer) pMa->QuelFree(pPic->pBuffer, "pPic->pBuffer");
  if (pPic->uiRefMbType) pMa->QuelFree(pPic->uiRefMbType, "pPic->uiRefMbType");
  if (pPic->pRefMbQp) pMa->QuelFree(pPic->pRefMbQp, "pPic->pRefMbQp");
  if (pPic->pMbSkipSad) pMa->QuelFree(pPic->pMbSkipSad, "pPic->pMbSkipSad");
  if (pPic->sMvList) pMa->QuelFree(pPic->sMvList, "pPic->sMvList");
  if (pPic->pScreenBlockFeatureStorage) {
    TagScreenBlockFeatureStorage* pStorage = static_cast<TagScreenBlockFeatureStorage*>(pPic->pScreenBlockFeatureStorage);
    (void)ReleaseScreenBlockFeatureStorage(pMa, pStorage);
    pMa->QuelFree(pStorage, "pScreenBlockFeatureStorage");
  }
  pMa->QuelFree(pPic, "pPic");
  *ppPic = nullptr;
}

}  // namespace QuelEnc
