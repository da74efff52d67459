// Zorvan. Licensed under the BSD 2-Clause licence.
// decoder_core.h: the access-unit decoding driver
#ifndef ZORVAN_DECODER_DECODER_CORE_H
#define ZORVAN_DECODER_DECODER_CORE_H

#include <stdint.h>

#include "common/status.h"

#include "decoder/decoder_context.h"

namespace QuelDec {

/// Decodes the complete access unit (entry from the NAL layer). Every step that fails reports its
/// failure in the decoding state (iDecodeState) where it fails, so the caller reads that state.
void ConstructAccessUnit(TagQuelDecoderContext* pCtx, uint8_t** ppDst, SBufferInfo* pDstInfo);
QuelCommon::QuelStatus InitConstructAccessUnit(TagQuelDecoderContext* pCtx, SBufferInfo* pDstInfo);
QuelCommon::QuelStatus QuelDecodeInitAccessUnitStart(TagQuelDecoderContext* pCtx, SBufferInfo* pDstInfo);
QuelCommon::QuelStatus QuelDecodeAccessUnitStart(TagQuelDecoderContext* pCtx);
QuelCommon::QuelStatus UpdateAccessUnit(TagQuelDecoderContext* pCtx);
QuelCommon::QuelStatus CheckIntegrityNalUnitsList(TagQuelDecoderContext* pCtx);
QuelCommon::QuelStatus RefineIdxNoInterLayerPred(TagQuelDecoderContext* pCtx);
QuelCommon::QuelStatus DecodeCurrentAccessUnit(TagQuelDecoderContext* pCtx, uint8_t** ppDst, SBufferInfo* pDstInfo);
QuelCommon::QuelStatus DecodeFrameConstruction(TagQuelDecoderContext* pCtx, uint8_t** ppDst, SBufferInfo* pDstInfo);
/// Finishes a previous picture that misses macroblocks when a new picture or a marker arrives.
void CheckAndFinishLastPic(TagQuelDecoderContext* pCtx, uint8_t** ppDst, SBufferInfo* pDstInfo);
void QuelDecodeAccessUnitEnd(TagQuelDecoderContext* pCtx);
/// After every NAL unit: applies waiting parameter sets and the new-sequence bookkeeping.
void DecodeFinishUpdate(TagQuelDecoderContext* pCtx);
QuelCommon::QuelStatus AllocPicBuffOnNewSeqBegin(TagQuelDecoderContext* pCtx);
void GetVclNalTemporalId(TagQuelDecoderContext* pCtx);

}  // namespace QuelDec

#endif
