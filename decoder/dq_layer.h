// Zorvan. Licensed under the BSD 2-Clause licence.
// dq_layer.h: the layer records and the per-macroblock arrays they point at
#ifndef ZORVAN_DECODER_DQ_LAYER_H
#define ZORVAN_DECODER_DQ_LAYER_H

#include <stdint.h>

#include "common/status.h"

#include "decoder/decoder_context.h"

namespace QuelDec {

/// Builds (or rebuilds) the layer records and their per-macroblock arrays for a picture of
/// iWidth x iHeight pixels. ERR_INFO_OUT_OF_MEMORY when a picture of that size cannot be held (the
/// caller reports it as DS_OUT_OF_MEMORY), ERR_INFO_INVALID_PTR without a context or size.
QuelCommon::QuelStatus InitialDqLayersContext(TagQuelDecoderContext* pCtx, int32_t iWidth, int32_t iHeight);
void UninitialDqLayersContext(TagQuelDecoderContext* pCtx);
/// Copies the slice's header into the layer record and binds the layer to the picture.
void QuelSetupLayerForSlice(TagQuelDecoderContext* pCtx, TagDqLayer* pL, TagNalUnit* pNal, SPicture* pPic);

/// Frees everything this layer allocates during decoding (layers, slice-group maps, CABAC engine);
/// the pool and the references belong to the picture-buffer functions.
void QuelFreeDecoderCoreMemory(TagQuelDecoderContext* pCtx);

}  // namespace QuelDec

#endif
