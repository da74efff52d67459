// Zorvan. Licensed under the BSD 2-Clause licence.
// picture.h: the encoder's picture record (input pictures of pre-processing and reconstruction buffers)
#ifndef ZORVAN_ENCODER_PICTURE_H
#define ZORVAN_ENCODER_PICTURE_H

#include <stdint.h>

#include "common/memory_align.h"
#include "encoder/mb_cache.h"

namespace QuelEnc {

/// Luma border around every picture plane, in samples (chroma: half).
const int32_t PADDING_LENGTH = 32;

/// One picture: the three planes inside one block with borders, and per-macroblock data of a
/// reconstruction.
struct TagPicture {
  uint8_t* pBuffer;          ///< the block holding the three planes with their borders
  uint8_t* pData[3];         ///< Y, U, V of the visible picture
  int32_t iLineSize[3];      ///< luma, then the two chroma line sizes
  int32_t iWidthInPixel;     ///< width in samples as requested
  int32_t iHeightInPixel;    ///< height in samples as requested
  int32_t iPictureType;      ///< slice type of the picture
  int32_t iPoc;              ///< picture order count; -1 unused
  int32_t iFrameNum;         ///< frame_num; -1 unused
  uint32_t* uiRefMbType;     ///< type per macroblock (reconstructions only)
  uint8_t* pRefMbQp;         ///< QP per macroblock
  int32_t* pMbSkipSad;       ///< skip SAD per macroblock
  TagMV* sMvList;            ///< one vector per macroblock
  int32_t iMarkFrameNum;     ///< frame_num of the picture that carried the long-term marking; -1
  int32_t iLongTermPicNum;   ///< long-term index; -1
  bool bUsedAsRef;
  bool bIsLongRef;
  bool bIsSceneLTR;
  uint8_t uiRecieveConfirmed;  ///< 0 not confirmed, 1 confirmed, 2 slot unused
  uint8_t uiTemporalId;        ///< 255 unused
  uint8_t uiSpatialId;         ///< 255 unused
  int32_t iFrameAverageQp;     ///< average QP of the coded picture
  void* pScreenBlockFeatureStorage;  ///< feature storage of the screen-content search
};

/// A picture of iWidth x iHeight samples (planes padded to whole macroblocks plus the borders),
/// zero-filled; with bNeedMbInfo the per-macroblock arrays too, and with a non-zero iNeedFeatureStorage (the control
/// word of the screen-content feature search) a block-feature storage when the size allows one. Null when an
/// allocation fails.
TagPicture* AllocPicture(QuelCommon::CMemoryAlign* pMa, int32_t iWidth, int32_t iHeight, bool bNeedMbInfo,
                         int32_t iNeedFeatureStorage = 0);
/// Frees *ppPic and everything it holds and sets it to null; null is ignored.
void FreePicture(QuelCommon::CMemoryAlign* pMa, TagPicture** ppPic);

}  // namespace QuelEnc

#endif
