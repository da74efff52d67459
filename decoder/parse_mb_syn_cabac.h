// Zorvan. Licensed under the BSD 2-Clause licence.
// parse_mb_syn_cabac.h: CABAC macroblock syntax of I, P and B slices (binarizations and context selection, H.264 9.3.2, 9.3.3.1)
#ifndef ZORVAN_DECODER_PARSE_MB_SYN_CABAC_H
#define ZORVAN_DECODER_PARSE_MB_SYN_CABAC_H

#include <stdint.h>

#include "common/bit_stream.h"
#include "decoder/dec_cabac.h"
#include "decoder/mb_cache.h"

namespace QuelDec {

struct TagQuelDecoderContext;
struct TagDqLayer;
struct TagNalUnit;

/// Slice start of a CABAC slice: initialises the 460 contexts for (slice type, cabac_init_idc,
/// slice QP) of the current slice header, starts the engine at the slice data (after the
/// cabac_alignment_one_bits) of pBs and clears the previous mb_qp_delta. Returns 0 or
/// ERR_CABAC_NO_DATA.
int32_t QuelCabacSliceStart(TagQuelDecoderContext* pCtx, TagBitStringAux* pBs);

/// Per-macroblock functions of CABAC slices (signature of PDecodeMbFunc, decode_slice.h): parse the
/// layer's current macroblock into the per-macroblock arrays, then end_of_slice_flag into
/// *pEosFlag (when it is 1 the engine hands its position back to the bit reader). Return 0 or
/// an error code ((level << 16) | info, or the engine's ERR_CABAC_*).
int32_t QuelDecodeMbCabacISlice(TagQuelDecoderContext* pCtx, TagNalUnit* pNalCur, uint32_t* pEosFlag);
int32_t QuelDecodeMbCabacPSlice(TagQuelDecoderContext* pCtx, TagNalUnit* pNalCur, uint32_t* pEosFlag);
int32_t QuelDecodeMbCabacBSlice(TagQuelDecoderContext* pCtx, TagNalUnit* pNalCur, uint32_t* pEosFlag);
/// The bodies for a macroblock that is not skipped (mb_type onwards, without end_of_slice_flag).
int32_t QuelDecodeMbCabacISliceBaseMode0(TagQuelDecoderContext* pCtx);
int32_t QuelDecodeMbCabacPSliceBaseMode0(TagQuelDecoderContext* pCtx, TagNeighborAvail* pNeighAvail);
int32_t QuelDecodeMbCabacBSliceBaseMode0(TagQuelDecoderContext* pCtx, TagNeighborAvail* pNeighAvail);

/// Residual categories of 9.3.3.1.3 (ctxBlockCat) for the residual kinds of cavlc_residual.h.
int32_t CabacBlockCatOfKind(int32_t iResProperty);

/// Syntax-element parsers (each returns 0 or an error code). pCabacCtx is the slice's array of 460
/// contexts; neighbour data comes from TagNeighborAvail and the filled caches.
int32_t ParseEndOfSliceCabac(SQuelCabacDecEngine* pEngine, uint32_t* pEosFlag);
int32_t ParseSkipFlagCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx,
                           const TagNeighborAvail* pNeighAvail, bool bBSlice, uint32_t* pSkip);
/// mb_type of an I slice (0 I_NxN, 1..24 Intra16x16, 25 I_PCM).
int32_t ParseMBTypeISliceCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx,
                               const TagNeighborAvail* pNeighAvail, uint32_t* pMbType);
/// mb_type of a P slice (0..4 inter, 5..30 intra as 5 + the I-slice value).
int32_t ParseMBTypePSliceCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx, uint32_t* pMbType);
/// mb_type of a B slice (0..22 inter, 23..48 intra as 23 + the I-slice value); a neighbour that is
/// unavailable, B_Skip or B_Direct_16x16 adds nothing to the bin-0 increment.
int32_t ParseMBTypeBSliceCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx,
                               const TagNeighborAvail* pNeighAvail, uint32_t* pMbType);
/// The intra suffix of mb_type with prefix context pCtxBase (P: ctxIdx 17, B: 32): the I-slice value.
int32_t DecodeCabacIntraMbType(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx, int32_t iCtxBase,
                               uint32_t* pMbType);
int32_t ParseSubMBTypeCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx, uint32_t* pSubMbType);
int32_t ParseBSubMBTypeCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx, uint32_t* pSubMbType);
int32_t ParseTransformSize8x8FlagCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx,
                                       int32_t iCtxInc, bool* pFlag);
/// prev_intra_pred_mode_flag and rem_intra_pred_mode (4x4 and 8x8 share the contexts).
int32_t ParseIntraPredModeLumaCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx,
                                    int32_t* pPrevFlagOrRem);
int32_t ParseIntraPredModeChromaCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx,
                                      int32_t iCtxInc, int32_t* pMode);
/// ref_idx with bin-0 increment iCtxInc (0..3).
int32_t ParseRefIdxCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx, int32_t iCtxInc,
                         int32_t* pRefIdx);
/// One mvd component; iAbsSum is the sum of the neighbours' absolute differences of it.
int32_t ParseMvdInfoCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx, int32_t iComponent,
                          int32_t iAbsSum, int32_t* pMvd);
/// coded_block_pattern: bits 0..3 luma, bits 4..5 chroma (0..2). iLeftCbp / iTopCbp are the
/// neighbours' effective patterns for the context rules: the neighbour's pCbp, 0x0F when it is
/// unavailable, 0x2F when it is I_PCM.
int32_t ParseCbpInfoCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx, int32_t iLeftCbp,
                          int32_t iTopCbp, bool bChroma, uint32_t* pCbp);
int32_t ParseDeltaQpCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx, int32_t iPrevDeltaNonZero,
                          int32_t* pDeltaQp);

/// Significance map and levels of one block of ctxBlockCat iCat with iMaxNumCoeff coefficients:
/// on return piLevels[k] / puiPos[k] (k < *pCount) hold the levels and scan positions, highest
/// position first. b8x8 selects the 8x8 context maps (iCat 5).
int32_t ParseSignificantMapCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx, int32_t iCat,
                                 int32_t iMaxNumCoeff, uint8_t* puiPos, int32_t* pCount);
int32_t ParseSignificantCoeffCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx, int32_t iCat,
                                   int32_t iCount, int32_t* piLevels);

}  // namespace QuelDec

#endif
