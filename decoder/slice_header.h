// Zorvan. Licensed under the BSD 2-Clause licence.
// slice_header.h: slice-header parsing (7.3.3) and the implicit bi-prediction weights of a B slice
#ifndef ZORVAN_DECODER_SLICE_HEADER_H
#define ZORVAN_DECODER_SLICE_HEADER_H

#include <stdint.h>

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

}  // namespace QuelDec

#endif
