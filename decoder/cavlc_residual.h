// Zorvan. Licensed under the BSD 2-Clause licence.
// cavlc_residual.h: CAVLC residual blocks (H.264 9.2), dequantisation tables and the DC transforms
#ifndef ZORVAN_DECODER_CAVLC_RESIDUAL_H
#define ZORVAN_DECODER_CAVLC_RESIDUAL_H

#include <stdint.h>

#include "common/bit_stream.h"

namespace QuelDec {

struct TagQuelDecoderContext;


/// Residual kinds (the macroblock parsers pass them to the block decoders).
enum {
  ResI16LumaDc = 1,
  ResI16LumaAc = 2,
  ResCbDcIntra = 7,
  ResCrDcIntra = 8,
  ResCbAcIntra = 9,
  ResCrAcIntra = 10,
  ResLuma4x4Intra = 11,
  ResLuma4x4Inter = 12,
  ResCbDcInter = 13,
  ResCrDcInter = 14,
  ResCbAcInter = 15,
  ResCrAcInter = 16,
  ResLuma8x8Intra = 17,
  ResLuma8x8Inter = 18,
  ResKindCount = 19
};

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

/// Dequantisation state of one decoder context: flat tables are process-wide constants; the
/// scaled ones are rebuilt whenever the active lists change.
struct TagDequantTables {
  bool bScalingActive;       ///< the slice uses scaling matrices
  bool bBuilt;               ///< uiScaled* hold the tables for uiLists4x4/8x8
  uint8_t uiLists4x4[6][16];  ///< raster order: intra Y, Cb, Cr, inter Y, Cb, Cr
  uint8_t uiLists8x8[2][64];  ///< raster order: intra Y, inter Y
  uint32_t uiScaled4x4[6][52][16];  ///< list x normAdjust4x4 << (QP / 6)
  uint16_t uiScaled8x8[2][52][64];  ///< list x normAdjust8x8
};

/// normAdjust8x8 [QP % 6][raster position].
extern const uint8_t g_kuiNormAdjust8x8[6][64];
/// Zig-zag scans (frame): scan index to raster position.
extern const uint8_t g_kuiZigzagScan4x4[16];
extern const uint8_t g_kuiZigzagScan8x8[64];
/// Default scaling lists (Tables 7-3, 7-4) in zig-zag order.
extern const uint8_t g_kuiDefaultScaling4x4[2][16];
extern const uint8_t g_kuiDefaultScaling8x8[2][64];
/// Chroma QP from qPi (Table 8-15).
extern const uint8_t g_kuiChromaQpTable[52];
/// Luma DC scan: DC value k goes to coefficient 0 of luma block g_kuiLumaDcScan[k] (decoding index).
extern const uint8_t g_kuiLumaDcScan[16];

/// Installs the lists for a slice (raster order; null = flat). Rebuilds the scaled tables when the
/// lists differ from those the tables were built for (any SPS or PPS, same id or not).
void QuelSetDequantLists(TagDequantTables* pDeq, const uint8_t (*kpLists4x4)[16], const uint8_t (*kpLists8x8)[64]);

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

/// Luma DC (8.5.10): pTCoeff holds the 256 luma coefficients (block k at 16k); the DC of each
/// block (coefficient 0) is inverse-Hadamard transformed and dequantised in place.
void QuelLumaDcDequantIdct(int16_t* pTCoeff, uint8_t uiQp, const TagDequantTables* kpDeq);
/// Chroma DC 2x2 transform of coefficient 0 of the four 4x4 blocks at pTCoeff, +16, +32, +48.
void QuelChromaDcIdct(int16_t* pTCoeff);

/// Factors of the 4x4 DC/AC dequantisation for a kind at a QP (scaled: 16 uint32 values in raster
/// order with a >> 4 after the product; flat: null). Shared with the CABAC residual parser.
const uint32_t* QuelDequant4x4Row(const TagDequantTables* kpDeq, int32_t iResProperty, uint8_t uiQp);
/// Flat-list 4x4 factors [QP][raster position & 7] = normAdjust4x4 << (QP / 6) (8.5.12.1), for
/// parsers that dequantise inline when no scaling list is active.
struct TagDequant4x4Flat {
  uint16_t uiRow[52][8];
};
extern const TagDequant4x4Flat g_ksDequant4x4Flat;
/// QuelDequant4x4 of flat lists: level x factor, clipped to 16 bits.
inline int16_t QuelDequant4x4Flat(const uint16_t* kpRow, int32_t iPos, int32_t iLevel) {
  const int64_t iVal = static_cast<int64_t>(iLevel) * kpRow[iPos & 7];
  return static_cast<int16_t>(iVal < -32768 ? -32768 : (iVal > 32767 ? 32767 : iVal));
}
/// The dequantisation of one 4x4 coefficient (raster position iPos) of kind iResProperty.
int16_t QuelDequant4x4(const TagDequantTables* kpDeq, int32_t iResProperty, uint8_t uiQp, int32_t iPos,
                       int32_t iLevel);
/// The dequantisation of one 8x8 coefficient (raster position iPos).
int16_t QuelDequant8x8(const TagDequantTables* kpDeq, int32_t iResProperty, uint8_t uiQp, int32_t iPos,
                       int32_t iLevel);
/// Chroma DC dequantisation after QuelChromaDcIdct (kind: ResCbDc* or ResCrDc*).
void QuelChromaDcDequant(int16_t* pTCoeff, const TagDequantTables* kpDeq, int32_t iResProperty, uint8_t uiQp);

}  // namespace QuelDec

#endif
