// Zorvan. Licensed under the BSD 2-Clause licence.
// preprocess_copy.h: moving pictures into the encoder's layer pictures: the caller's picture copied (cropped to
// even sizes), scaled between layers through the pre-processing interface, and padded to the layer size
#ifndef ZORVAN_ENCODER_PREPROCESS_COPY_H
#define ZORVAN_ENCODER_PREPROCESS_COPY_H

#include <stdint.h>

#include "encoder/picture.h"
#include "zorvan/zorvan_encoder.h"
#include "zorvan/zorvan_vp.h"

namespace QuelEnc {

struct TagQuelSvcCodingParam;

/// Largest picture area the input copy takes, in samples.
const int32_t kiMaxInputPictureArea = 0x900000;

/// True when the input can be copied: I420, all three planes present, a positive even-cropped size of at most
/// kiMaxInputPictureArea samples and a luma stride of at least the cropped width.
bool QuelInputPictureCopyable(const SSourcePicture* kpSrc);
/// Copies the caller's I420 picture (cropped to even sizes, at most iWidth x iHeight) into pDst and pads the rest
/// of iWidth x iHeight with luma 0 and chroma 128. Returns false, copying nothing, when the checks fail.
bool QuelMoveMemoryWrapper(const TagQuelSvcCodingParam* kpParam, TagPicture* pDst, const SSourcePicture* kpSrc,
                           int32_t iWidth, int32_t iHeight);
/// Pads a picture of iWidth x iHeight visible samples (made even) to iTargetWidth x iTargetHeight: luma 0 and
/// chroma 128 below and to the right.
void QuelPadPicture(TagPicture* pPic, int32_t iWidth, int32_t iHeight, int32_t iTargetWidth, int32_t iTargetHeight);

/// A pixel map of the top-left iWidth x iHeight samples of pPic: three planes, or the luma plane alone.
SPixMap QuelPixMapOf(const TagPicture* kpPic, int32_t iWidth, int32_t iHeight, bool bLumaOnly);

/// Scales the top-left iSrcWidth x iSrcHeight of pSrc into iDstWidth x iDstHeight of pDst (downsampling of the
/// pre-processing interface; a plain copy at the same size when bForceCopy, nothing at the same size otherwise,
/// in which case pDst is pSrc) and pads the result to iTargetWidth x iTargetHeight. The destination must hold
/// the target size. Returns the downsampling result (RET_SUCCESS for a copy).
EResult QuelDownsamplePadding(IQuelVP* pVp, TagPicture* pSrc, TagPicture* pDst, int32_t iSrcWidth, int32_t iSrcHeight,
                              int32_t iDstWidth, int32_t iDstHeight, int32_t iTargetWidth, int32_t iTargetHeight,
                              bool bForceCopy);

}  // namespace QuelEnc

#endif
