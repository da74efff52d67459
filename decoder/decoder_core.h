// Zorvan. Licensed under the BSD 2-Clause licence.
// decoder_core.h: slice-header parsing and the access-unit decoding driver
#ifndef ZORVAN_DECODER_DECODER_CORE_H
#define ZORVAN_DECODER_DECODER_CORE_H

#include <stdint.h>

#include "common/status.h"

#include "decoder/decoder_context.h"

namespace QuelDec {

/// Reads the header of the last NAL unit in the access-unit list into its record. Returns 0 or an
/// internal error; ERR_INFO_UNSUPPORTED_REDUNDANT_PIC (detail) means a redundant slice to skip.
int32_t ParseSliceHeaderSyntaxs(TagQuelDecoderContext* pCtx, TagBitStringAux* pBs, bool bExtensionFlag);
int32_t ParsePredWeightedTable(TagBitStringAux* pBs, TagSliceHeaders* pSh);
int32_t ParseRefPicListReordering(TagBitStringAux* pBs, TagSliceHeaders* pSh);
int32_t ParseDecRefPicMarking(TagQuelDecoderContext* pCtx, TagBitStringAux* pBs, TagSliceHeaders* pSh,
                              const TagSps* kpSps, bool bIdrFlag);
/// Implicit bi-prediction weights of the current B slice (8.4.2.3.1) into its header.
void CreateImplicitWeightTable(TagQuelDecoderContext* pCtx);
void FillDefaultSliceHeaderExt(TagSliceHeaderExt* pShExt, const TagNalUnit* kpNal);

/// Decodes the complete access unit (entry from the NAL layer).
int32_t ConstructAccessUnit(TagQuelDecoderContext* pCtx, uint8_t** ppDst, SBufferInfo* pDstInfo);
int32_t InitConstructAccessUnit(TagQuelDecoderContext* pCtx, SBufferInfo* pDstInfo);
int32_t QuelDecodeInitAccessUnitStart(TagQuelDecoderContext* pCtx, SBufferInfo* pDstInfo);
int32_t QuelDecodeAccessUnitStart(TagQuelDecoderContext* pCtx);
int32_t UpdateAccessUnit(TagQuelDecoderContext* pCtx);
int32_t CheckIntegrityNalUnitsList(TagQuelDecoderContext* pCtx);
int32_t DecodeCurrentAccessUnit(TagQuelDecoderContext* pCtx, uint8_t** ppDst, SBufferInfo* pDstInfo);
/// Copies the slice's header into the layer record and binds the layer to the picture.
void QuelSetupLayerForSlice(TagQuelDecoderContext* pCtx, TagDqLayer* pL, TagNalUnit* pNal, SPicture* pPic);
int32_t DecodeFrameConstruction(TagQuelDecoderContext* pCtx, uint8_t** ppDst, SBufferInfo* pDstInfo);
/// Finishes a previous picture that misses macroblocks when a new picture or a marker arrives.
void CheckAndFinishLastPic(TagQuelDecoderContext* pCtx, uint8_t** ppDst, SBufferInfo* pDstInfo);
void QuelDecodeAccessUnitEnd(TagQuelDecoderContext* pCtx);
/// After every NAL unit: applies waiting parameter sets and the new-sequence bookkeeping.
void DecodeFinishUpdate(TagQuelDecoderContext* pCtx);
int32_t AllocPicBuffOnNewSeqBegin(TagQuelDecoderContext* pCtx);
/// Builds (or rebuilds) the layer records and their per-macroblock arrays for a picture of
/// iWidth x iHeight pixels; 1 on failure (0x4000 set).
QuelCommon::QuelStatus InitialDqLayersContext(TagQuelDecoderContext* pCtx, int32_t iWidth, int32_t iHeight);
void UninitialDqLayersContext(TagQuelDecoderContext* pCtx);
void GetVclNalTemporalId(TagQuelDecoderContext* pCtx);

/// Frees everything this layer allocates during decoding (layers, slice-group maps, CABAC engine);
/// the pool and the references belong to the picture-buffer functions.
void QuelFreeDecoderCoreMemory(TagQuelDecoderContext* pCtx);

}  // namespace QuelDec

#endif
