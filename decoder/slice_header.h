// Zorvan. Licensed under the BSD 2-Clause licence.
// slice_header.h: slice-header parsing (7.3.3) and the implicit bi-prediction weights of a B slice
#ifndef ZORVAN_DECODER_SLICE_HEADER_H
#define ZORVAN_DECODER_SLICE_HEADER_H

#include <stdint.h>

#include "common/status.h"

#include "decoder/decoder_context.h"

namespace QuelDec {

/// Reads the header of the last NAL unit in the access-unit list into its record. Returns 0 or an
/// internal error; ERR_INFO_UNSUPPORTED_REDUNDANT_PIC (detail) means a redundant slice to skip. It
/// leaves the decoding state alone: the caller reports the result (SliceHeaderStateBits).
QuelCommon::QuelStatus ParseSliceHeaderSyntaxs(TagQuelDecoderContext* pCtx, TagBitStringAux* pBs, bool bExtensionFlag);
QuelCommon::QuelStatus ParsePredWeightedTable(TagBitStringAux* pBs, TagSliceHeaders* pSh);
QuelCommon::QuelStatus ParseRefPicListReordering(TagBitStringAux* pBs, TagSliceHeaders* pSh);
QuelCommon::QuelStatus ParseDecRefPicMarking(TagQuelDecoderContext* pCtx, TagBitStringAux* pBs, TagSliceHeaders* pSh,
                              const TagSps* kpSps, bool bIdrFlag);
/// Implicit bi-prediction weights of the current B slice (8.4.2.3.1) into its header.
void CreateImplicitWeightTable(TagQuelDecoderContext* pCtx);
void FillDefaultSliceHeaderExt(TagSliceHeaderExt* pShExt, const TagNalUnit* kpNal);
/// The decoding-state bits a failed slice header stands for beyond the bitstream error its slice is:
/// DS_NO_PARAM_SETS when it names a parameter set that is not there, else none.
int32_t SliceHeaderStateBits(QuelCommon::QuelStatus sStatus);

}  // namespace QuelDec

#endif
