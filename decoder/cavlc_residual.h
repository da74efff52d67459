// Zorvan. Licensed under the BSD 2-Clause licence.
// cavlc_residual.h: CAVLC residual blocks (H.264 9.2) with dequantisation at placement
#ifndef ZORVAN_DECODER_CAVLC_RESIDUAL_H
#define ZORVAN_DECODER_CAVLC_RESIDUAL_H

#include <stdint.h>

#include "common/bit_stream.h"
#include "common/dequant.h"
#include "common/scan_tables.h"

namespace QuelDec {

// The residual kinds, dequantisation and tables of both codecs.
using QuelCommon::ResI16LumaDc;
using QuelCommon::ResI16LumaAc;
using QuelCommon::ResCbDcIntra;
using QuelCommon::ResCrDcIntra;
using QuelCommon::ResCbAcIntra;
using QuelCommon::ResCrAcIntra;
using QuelCommon::ResLuma4x4Intra;
using QuelCommon::ResLuma4x4Inter;
using QuelCommon::ResCbDcInter;
using QuelCommon::ResCrDcInter;
using QuelCommon::ResCbAcInter;
using QuelCommon::ResCrAcInter;
using QuelCommon::ResLuma8x8Intra;
using QuelCommon::ResLuma8x8Inter;
using QuelCommon::ResKindCount;
using QuelCommon::g_kiResKindList;
using QuelCommon::TagDequantTables;
using QuelCommon::TagDequant4x4Flat;
using QuelCommon::g_ksDequant4x4Flat;
using QuelCommon::g_kuiNormAdjust8x8;
using QuelCommon::g_kuiDefaultScaling4x4;
using QuelCommon::g_kuiDefaultScaling8x8;
using QuelCommon::g_kuiChromaQpTable;
using QuelCommon::g_kuiZigzagScan4x4;
using QuelCommon::g_kuiZigzagScan8x8;
using QuelCommon::QuelSetDequantLists;
using QuelCommon::QuelDequant4x4Row;
using QuelCommon::QuelDequant4x4Flat;
using QuelCommon::QuelDequant4x4;
using QuelCommon::QuelDequant8x8;
using QuelCommon::QuelLumaDcDequantIdct;
using QuelCommon::QuelChromaDcIdct;
using QuelCommon::QuelChromaDcDequant;

struct TagQuelDecoderContext;


/// Residual block errors.
enum : int32_t {
  ERR_CAVLC_LEVEL_PREFIX = 0x70418,  ///< level_prefix too large for a 16-bit coefficient
  ERR_CAVLC_COEFF_TOKEN = 0x70419,   ///< invalid coeff_token
  ERR_CAVLC_TOTAL_ZEROS = 0x7041A,   ///< TotalCoeff + total_zeros above the block's maximum
  ERR_CAVLC_RUN_BEFORE = 0x7041B     ///< run_before above the zeros left
};

/// One lookup entry: the decoded value and the code length in bits (0 = escape to a second
/// level or an invalid code).
struct TagVlcEntry {
  uint8_t uiValue;
  uint8_t uiLen;
};

/// A two-level lookup on a 16-bit peek: pLevel1[peek >> 8]; an entry with length 0 and value v
/// sends codes longer than 8 bits to pLevel2[v * 256 + (peek & 0xff)] (length counted from the
/// first bit). Codes up to 16 bits.
struct TagVlcLookup {
  const TagVlcEntry* pLevel1;
  const TagVlcEntry* pLevel2;
};

/// The CAVLC lookup tables (constant after InitCavlcTables).
/// coeff_token values are (TotalCoeff << 2) | TrailingOnes.
struct TagVlcTable {
  TagVlcLookup sCoeffToken[4];     ///< nC classes 0..3 (0 <= nC < 2, 2..3, 4..7, >= 8)
  TagVlcLookup sCoeffTokenChromaDc;
  TagVlcLookup sTotalZeros[16];    ///< TotalCoeff 1..15
  TagVlcLookup sTotalZerosChromaDc[4];  ///< TotalCoeff 1..3
  TagVlcLookup sRunBefore[8];      ///< zerosLeft 1..6, [7] for zerosLeft > 6
};

/// The process-wide CAVLC tables, built once (thread-safe) from the H.264 tables 9-5, 9-7 to 9-10.
const TagVlcTable* QuelGetCavlcTables();

/// A bit window on the slice data for residual blocks: iPos is the absolute position of the first
/// bit of uiWin (most significant first, iValid valid bits); reads past the end of the data give
/// zeros (the block decoders then report ERR_READER_OVERRUN).
struct TagCavlcBits {
  const uint8_t* pBuf;
  int32_t iBufLen;  ///< bytes
  int32_t iBits;    ///< data length in bits
  int32_t iPos;     ///< next bit
  int32_t iValid;   ///< valid bits in uiWin
  uint64_t uiWin;
};

/// Opens a window at the reader's position.
void QuelCavlcBitsOpen(TagCavlcBits* pB, const TagBitStringAux* kpBs);
/// Moves the reader to the window's position: 0, or ERR_READER_OVERRUN past the data.
int32_t QuelCavlcBitsClose(const TagCavlcBits* kpB, TagBitStringAux* pBs);

/// Luma DC scan: DC value k goes to coefficient 0 of luma block g_kuiLumaDcScan[k] (decoding index).
extern const uint8_t g_kuiLumaDcScan[16];

/// Selects flat or scaled dequantisation for the current slice from its SPS and PPS (PPS lists
/// when pic_scaling_matrix_present_flag, else SPS lists) and rebuilds the scaled tables when the
/// lists changed.
void QuelCalcDeqCoeffScalingList(TagQuelDecoderContext* pCtx);

/// Decodes one 4x4-style block (coeff_token ... run_before) at the reader's position, dequantises
/// into pTCoeff (16 values; chroma DC: coefficient 0 of the plane's four blocks at pTCoeff + 16 k;
/// luma DC: coefficient 0 of the macroblock's 16 blocks) and writes TotalCoeff into uiNzcCache at
/// the block's position (not for DC kinds). iIndex is the block decoding index (0..23); kpScan
/// maps scan index to raster position. Returns 0 or an ERR_CAVLC_* code; the reader advances only
/// on success.
int32_t QuelResidualBlockCavlc(const TagVlcTable* kpVlc, uint8_t* pNzcCache, TagBitStringAux* pBs, int32_t iIndex,
                               int32_t iMaxNumCoeff, const uint8_t* kpScan, int32_t iResProperty, int16_t* pTCoeff,
                               uint8_t uiQp, const TagDequantTables* kpDeq);

/// QuelResidualBlockCavlc on an open window (several blocks without touching the reader): 0, an
/// ERR_CAVLC_* code or ERR_READER_OVERRUN when the block ends past the data; after an error the
/// window's position is undefined.
int32_t QuelResidualBlockCavlcBits(const TagVlcTable* kpVlc, uint8_t* pNzcCache, TagCavlcBits* pB, int32_t iIndex,
                                   int32_t iMaxNumCoeff, const uint8_t* kpScan, int32_t iResProperty, int16_t* pTCoeff,
                                   uint8_t uiQp, const TagDequantTables* kpDeq);

/// iCount consecutive blocks (indices iFirstIndex.., coefficients at pTCoeff + 16 k) of one kind
/// that is neither luma DC nor chroma DC, on an open window; stops at the first error.
int32_t QuelResidualBlocksCavlcBits(const TagVlcTable* kpVlc, uint8_t* pNzcCache, TagCavlcBits* pB, int32_t iFirstIndex,
                                    int32_t iCount, int32_t iMaxNumCoeff, const uint8_t* kpScan, int32_t iResProperty,
                                    int16_t* pTCoeff, uint8_t uiQp, const TagDequantTables* kpDeq);

/// One interleaved 4x4 part (iPart 0..3) of an 8x8 block: coefficient n of the part goes to 8x8
/// scan position 4n + iPart; pTCoeff is the 64 raster values of the 8x8 block; the count is
/// stored at block index iIndex (4 x quadrant + iPart).
int32_t QuelResidualBlockCavlc8x8(const TagVlcTable* kpVlc, uint8_t* pNzcCache, TagBitStringAux* pBs, int32_t iIndex,
                                  int32_t iMaxNumCoeff, const uint8_t* kpScan, int32_t iResProperty,
                                  int16_t* pTCoeff, int32_t iPart, uint8_t uiQp, const TagDequantTables* kpDeq);

/// QuelResidualBlockCavlc8x8 on an open window (as QuelResidualBlockCavlcBits).
int32_t QuelResidualBlockCavlc8x8Bits(const TagVlcTable* kpVlc, uint8_t* pNzcCache, TagCavlcBits* pB, int32_t iIndex,
                                      int32_t iMaxNumCoeff, const uint8_t* kpScan, int32_t iResProperty,
                                      int16_t* pTCoeff, int32_t iPart, uint8_t uiQp, const TagDequantTables* kpDeq);

}  // namespace QuelDec

#endif
