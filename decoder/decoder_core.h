// Zorvan. Licensed under the BSD 2-Clause licence.
// decoder_core.h: the access-unit decoding driver
#ifndef ZORVAN_DECODER_DECODER_CORE_H
#define ZORVAN_DECODER_DECODER_CORE_H

#include <stdint.h>

#include "decoder/decoder_context.h"

namespace QuelDec {

/// Decodes the complete access unit (entry from the NAL layer).
int32_t ConstructAccessUnit(TagQuelDecoderContext* pCtx, uint8_t** ppDst, SBufferInfo* pDstInfo);
int32_t InitConstructAccessUnit(TagQuelDecoderContext* pCtx, SBufferInfo* pDstInfo);
int32_t QuelDecodeInitAccessUnitStart(TagQuelDecoderContext* pCtx, SBufferInfo* pDstInfo);
int32_t QuelDecodeAccessUnitStart(TagQuelDecoderContext* pCtx);
int32_t UpdateAccessUnit(TagQuelDecoderContext* pCtx);
int32_t CheckIntegrityNalUnitsList(TagQuelDecoderContext* pCtx);
int32_t DecodeCurrentAccessUnit(TagQuelDecoderContext* pCtx, uint8_t** ppDst, SBufferInfo* pDstInfo);
int32_t DecodeFrameConstruction(TagQuelDecoderContext* pCtx, uint8_t** ppDst, SBufferInfo* pDstInfo);
/// Finishes a previous picture that misses macroblocks when a new picture or a marker arrives.
void CheckAndFinishLastPic(TagQuelDecoderContext* pCtx, uint8_t** ppDst, SBufferInfo* pDstInfo);
void QuelDecodeAccessUnitEnd(TagQuelDecoderContext* pCtx);
/// After every NAL unit: applies waiting parameter sets and the new-sequence bookkeeping.
void DecodeFinishUpdate(TagQuelDecoderContext* pCtx);
int32_t AllocPicBuffOnNewSeqBegin(TagQuelDecoderContext* pCtx);
void GetVclNalTemporalId(TagQuelDecoderContext* pCtx);

}  // namespace QuelDec

#endif
