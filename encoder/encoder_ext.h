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

/// Frame-driver entry point: codes one picture into *pFbi and returns an internal code.
/// The picture coding pipeline is not built yet: with a context this clears the output record
/// (frame type videoFrameTypeSkipped, no layers, the picture's time stamp) and returns
/// ENC_RESULT_CORRECTED (8), which the encoder object reports as cmUnknownError, so that no
/// caller mistakes the call for a coded picture. Without a context it returns ENC_RESULT_NO_MEMORY.
int32_t QuelEncoderEncodeExt(TagQuelEncCtx* pCtx, SFrameBSInfo* pFbi, const SSourcePicture* kpSrcPic);

/// Writes the current parameter sets into layer 0 of *pFbi. 4 (ENC_RESULT_UNEXPECTED) when the
/// context or the record is missing, or, until parameter-set writing is built, always (with the
/// record cleared: no layers, frame type videoFrameTypeInvalid).
int32_t QuelEncoderEncodeParameterSets(TagQuelEncCtx* pCtx, SFrameBSInfo* pFbi);

}  // namespace QuelEnc

#endif
