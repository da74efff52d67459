// Zorvan. Licensed under the BSD 2-Clause licence.
// slice_header_writer.h: slice header values of a picture and the base and scalable slice-header writers with
// their reference-list modification and marking parts
#ifndef ZORVAN_ENCODER_SLICE_HEADER_WRITER_H
#define ZORVAN_ENCODER_SLICE_HEADER_WRITER_H

#include <stdint.h>

#include "common/bit_stream.h"
#include "encoder/dq_layer.h"
#include "encoder/slice.h"

namespace QuelEnc {

struct TagQuelEncCtx;
class IQuelParametersetStrategy;

/// Largest stored deblocking mode (0..6; the base header maps 3, 4, 6 to 0 and 5 to 2).
const uint32_t kuiMaxStoredDeblockingMode = 6;

/// Writes a slice header with the slice's SPS and PPS into pBs.
typedef void (*PQuelWriteSliceHeader)(TagQuelEncCtx* pCtx, TagBitStringAux* pBs, TagDqLayer* pCurLayer,
                                      TagSlice* pSlice, IQuelParametersetStrategy* pStrategy);
/// [0] the base header (nal_unit_type 1 and 5), [1] the scalable header (nal_unit_type 20); the index
/// is the slice's bSliceHeaderExtFlag.
extern const PQuelWriteSliceHeader g_pQuelWriteSliceHeader[2];

/// slice_header (H.264 7.3.3) of a slice in nal_unit_type 1 or 5 (IDR when the layer's NAL unit
/// type is 5). A stored deblocking mode above 6 is logged and written as 1 (filter off), the
/// encoder's own handling of such a mode.
void QuelSliceHeaderWrite(TagQuelEncCtx* pCtx, TagBitStringAux* pBs, TagDqLayer* pCurLayer, TagSlice* pSlice,
                          IQuelParametersetStrategy* pStrategy);
/// slice_header_in_scalable_extension (G.7.3.3.4) with no_inter_layer_pred_flag 1, field widths from
/// the subset SPS, IDR from the layer's NAL header extension; the stored deblocking mode unchanged
/// (above 6: logged and written as 1).
void QuelSliceHeaderExtWrite(TagQuelEncCtx* pCtx, TagBitStringAux* pBs, TagDqLayer* pCurLayer, TagSlice* pSlice,
                             IQuelParametersetStrategy* pStrategy);

/// Fills the slice header for the current picture of the layer: type, PPS (the strategy's copy for
/// this IDR round) and SPS, frame_num, idr_pic_id, POC, the active reference count, slice_qp_delta,
/// deblocking mode and offsets; clears the scalable-only fields. first_mb_in_slice and the
/// reference-list and marking parts are left as they are.
void QuelSliceHeaderExtInit(TagQuelEncCtx* pCtx, TagDqLayer* pCurLayer, TagSlice* pSlice);
/// Clears the scalable-extension fields.
void QuelSliceHeaderScalExtInit(TagDqLayer* pCurLayer, TagSlice* pSlice);

/// ref_pic_list_modification (7.3.3.1) of list 0; nothing for I and SI slices.
void WriteReferenceReorder(TagBitStringAux* pBs, TagSliceHeader* pSliceHeader);
/// dec_ref_pic_marking (7.3.3.3).
void WriteRefPicMarking(TagBitStringAux* pBs, TagSliceHeader* pSliceHeader, bool bIdr);

/// Bytes a slice header can take at most with its current lists (room to check before writing it).
int32_t QuelSliceHeaderMaxBytes(const TagSliceHeader* kpSliceHeader);

}  // namespace QuelEnc

#endif
