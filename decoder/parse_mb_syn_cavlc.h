// Zorvan. Licensed under the BSD 2-Clause licence.
// parse_mb_syn_cavlc.h: CAVLC macroblock syntax of I, P and B slices
#ifndef ZORVAN_DECODER_PARSE_MB_SYN_CAVLC_H
#define ZORVAN_DECODER_PARSE_MB_SYN_CAVLC_H

#include <stdint.h>

#include "common/bit_stream.h"
#include "decoder/mb_cache.h"
#include "decoder/mb_errors.h"
#include "decoder/parse_intra_mode.h"

namespace QuelDec {

struct TagQuelDecoderContext;
struct TagDqLayer;
struct TagNalUnit;


/// A reader of the CAVLC syntax on pBs (pUser = the TagBitStringAux).
void QuelInitCavlcIntraModeReader(TagIntraModeReader* pReader, TagBitStringAux* pBs);

/// CAVLC per-macroblock functions (signature of PDecodeMbFunc).
int32_t QuelDecodeMbCavlcISlice(TagQuelDecoderContext* pCtx, TagNalUnit* pNalCur, uint32_t* pEosFlag);
int32_t QuelDecodeMbCavlcPSlice(TagQuelDecoderContext* pCtx, TagNalUnit* pNalCur, uint32_t* pEosFlag);
int32_t QuelDecodeMbCavlcBSlice(TagQuelDecoderContext* pCtx, TagNalUnit* pNalCur, uint32_t* pEosFlag);
/// The parsers of a macroblock that is not skipped.
int32_t QuelActualDecodeMbCavlcISlice(TagQuelDecoderContext* pCtx);
int32_t QuelActualDecodeMbCavlcPSlice(TagQuelDecoderContext* pCtx);
int32_t QuelActualDecodeMbCavlcBSlice(TagQuelDecoderContext* pCtx);

/// Parses the inter syntax of a P (B) macroblock of type uiMbType (already in pMbType).
int32_t ParseInterInfo(TagQuelDecoderContext* pCtx, TagMbCache* pCache, TagBitStringAux* pBs);
int32_t ParseInterBInfo(TagQuelDecoderContext* pCtx, TagMbCache* pCache, TagBitStringAux* pBs);

/// Coded block pattern tables (Table 9-4): [codeNum] for 4:2:0 intra/inter and monochrome intra/inter.
extern const uint8_t g_kuiIntra4x4CbpTable[48];
extern const uint8_t g_kuiInterCbpTable[48];
extern const uint8_t g_kuiIntra4x4CbpTable400[16];
extern const uint8_t g_kuiInterCbpTable400[16];
/// Intra16x16 coded block pattern by (mb_type - 1) >> 2: 0, 16, 32, 15, 31, 47.
extern const uint8_t g_kuiI16CbpTable[6];

}  // namespace QuelDec

#endif
