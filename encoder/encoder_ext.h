// Zorvan. Licensed under the BSD 2-Clause licence.
// encoder_ext.h: the encoder context, its construction and release, IDR requests and the frame-driver entry point
#ifndef ZORVAN_ENCODER_ENCODER_EXT_H
#define ZORVAN_ENCODER_ENCODER_EXT_H

#include <stdint.h>

#include "common/memory_align.h"
#include "common/quelCodecTrace.h"
#include "encoder/encoder_context.h"
#include "encoder/param_svc.h"
#include "zorvan/zorvan_encoder.h"

namespace QuelEnc {


/// Builds a context from the parameters (validated and completed here). 0, 1 (null argument or
/// out of memory), or the validation code (2, 16). pExistingParasets is reserved for the
/// parameter-set lists carried over a rebuild and may be null.
int32_t QuelInitEncoderExt(TagQuelEncCtx** ppCtx, TagQuelSvcCodingParam* pCodingParam, TagLogContext* pLogCtx,
                           TagExistingParasetList* pExistingParasets);
/// Releases everything of *ppCtx and sets it to null; a null context is ignored.
void QuelUninitEncoderExt(TagQuelEncCtx** ppCtx);
/// Frees the blocks of the context from its allocator and reports a non-zero remainder.
/// The context record and the allocator stay.
void FreeMemorySvc(TagQuelEncCtx** ppCtx);

/// Asks for an IDR on layer iLayerId (simulcast, 0..3) or on every layer. 0; 1 without a context.
int32_t ForceCodingIDR(TagQuelEncCtx* pCtx, int32_t iLayerId);

/// Frame driver: codes one picture into *pFbi and returns an internal code (0 or an EEncResult). Every
/// failure leaves *pFbi cleared (no layers, frame type invalid) and the next picture an IDR; without a
/// context ENC_RESULT_NO_MEMORY.
int32_t QuelEncoderEncodeExt(TagQuelEncCtx* pCtx, SFrameBSInfo* pFbi, const SSourcePicture* kpSrcPic);

/// Frame counters of layer iDid at the start of a picture of type eType (IDR resets them; I and P step
/// POC by 2 and frame_num by 1 after a reference picture), with the slice type and NAL header values.
void InitFrameCoding(TagQuelEncCtx* pCtx, EVideoFrameType eType, int32_t iDid);
/// Applies and undoes the frame_num step of a layer whose last picture was a reference.
void UpdateFrameNum(TagQuelEncCtx* pCtx, int32_t iDid);
void LoadBackFrameNum(TagQuelEncCtx* pCtx, int32_t iDid);
/// Temporal id at iGopPosition of a prediction structure of iGopSize pictures.
int32_t GetTemporalLevel(const TagDLayerParam* kpLayerParam, int32_t iGopPosition, int32_t iGopSize);
/// Sub-sequence id of an output layer: IDR 0, I 1, P 2 (scene long-term reference) or temporal id + 3.
int32_t GetSubSequenceId(const TagQuelEncCtx* kpCtx, EVideoFrameType eType);
/// Resets an output record: every layer skipped without NAL units, no layers, no bytes.
void ClearFrameBsInfo(TagQuelEncCtx* pCtx, SFrameBSInfo* pFbi);

/// The picture a decoder shows for the last coded picture (deblocked where the stream asks for it), or
/// null before the first picture and after a failed one. Valid until the next encoding call.
const TagPicture* QuelEncoderGetReconPicture(const TagQuelEncCtx* kpCtx);
/// The same for spatial layer iDid of the last access unit; null when that layer coded no picture in it.
const TagPicture* QuelEncoderGetLayerReconPicture(const TagQuelEncCtx* kpCtx, int32_t iDid);

}  // namespace QuelEnc

#endif
