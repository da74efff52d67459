// Zorvan. Licensed under the BSD 2-Clause licence.
// pic_queue.h: the decoder picture pool (sizing, growth, shrinking, taking a free picture)
#ifndef ZORVAN_DECODER_PIC_QUEUE_H
#define ZORVAN_DECODER_PIC_QUEUE_H

#include <stdint.h>

#include "common/status.h"

#include "decoder/picture.h"

namespace QuelCommon {
class CMemoryAlign;
}

namespace QuelDec {

struct TagQuelDecoderContext;

/// Sample memory and motion arrays for a picture of iPicWidth x iPicHeight pixels;
/// no sample memory when bParseOnly. Null on failure.
SPicture* AllocPictureCore(QuelCommon::CMemoryAlign* pMa, int32_t iPicWidth, int32_t iPicHeight, bool bParseOnly,
                           int32_t iEventRows);
/// Frees a picture and everything it holds; null is ignored.
void FreePicture(SPicture* pPic, QuelCommon::CMemoryAlign* pMa);
/// A free picture (not a reference, not held by the reorder list), or null.
SPicture* PrefetchPic(TagPicBuff* pPicBuff);
/// Pool record with iCount pictures; null on failure.
TagPicBuff* CreatePicBuffCore(QuelCommon::CMemoryAlign* pMa, int32_t iCount, int32_t iPicWidth, int32_t iPicHeight,
                              bool bParseOnly, int32_t iEventRows);
/// Frees the pool; pictures still held by the reorder list are kept alive (their
/// ownership moves to pKeepAlive when given, else they are freed regardless).
void DestroyPicBuffCore(TagPicBuff** ppPicBuff, QuelCommon::CMemoryAlign* pMa, TagPicBuff* pKeepAlive);
/// Frees retired pictures whose use count dropped to 0 at least two PrefetchPic calls ago (the
/// output that released one may still show its planes); only notes fresh releases.
void QuelSweepRetiredPictures(TagPicBuff* pPicBuff, QuelCommon::CMemoryAlign* pMa);
/// Pool count for an SPS with iNumRefFrames references (-1: no SPS yet).
int32_t QuelPicBuffSize(int32_t iNumRefFrames);

/// Holds of the output reorder list (by pointer: pictures may change index when the
/// pool is resized). Release runs the picture's release action when the last hold goes.
void QuelHoldPicture(SPicture* pPic);
void QuelReleasePicture(SPicture* pPic);

SPicture* AllocPicture(TagQuelDecoderContext* pCtx, int32_t iPicWidth, int32_t iPicHeight);
QuelCommon::QuelStatus QuelRequestMem(TagQuelDecoderContext* pCtx, int32_t iMbWidth, int32_t iMbHeight, bool& bReallocFlag);
QuelCommon::QuelStatus IncreasePicBuff(TagQuelDecoderContext* pCtx, TagPicBuff** ppPicBuff, int32_t iOldSize, int32_t iPicWidth,
                        int32_t iPicHeight, int32_t iNewSize);
QuelCommon::QuelStatus DecreasePicBuff(TagQuelDecoderContext* pCtx, TagPicBuff** ppPicBuff, int32_t iOldSize, int32_t iNewSize);
void DestroyPicBuff(TagQuelDecoderContext* pCtx, TagPicBuff** ppPicBuff, QuelCommon::CMemoryAlign* pMa);
/// Brings the spare picture, the pool and the layer records to the new size. ERR_INFO_OUT_OF_MEMORY_PIC
/// when any of them cannot be allocated (the caller reports it as DS_OUT_OF_MEMORY).
QuelCommon::QuelStatus SyncPictureResolutionExt(TagQuelDecoderContext* pCtx, int32_t iMbWidth, int32_t iMbHeight);

}  // namespace QuelDec

#endif
