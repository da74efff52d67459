// Zorvan. Licensed under the BSD 2-Clause licence.
// dequant.h: dequantisation of 4x4 and 8x8 coefficients (flat or scaled), the luma and chroma DC transforms,
// the normAdjust, default scaling-list and chroma QP tables
#ifndef ZORVAN_COMMON_DEQUANT_H
#define ZORVAN_COMMON_DEQUANT_H

#include <stdint.h>

namespace QuelCommon {

/// Residual kinds: the block category and the scaling list it is dequantised with (the numbers
/// the macroblock parsers pass to the block decoders).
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

/// 4x4 scaling list (0..5: intra Y, Cb, Cr, inter Y, Cb, Cr) of each residual kind; for the 8x8
/// kinds the 8x8 list (0 intra, 1 inter).
extern const int8_t g_kiResKindList[ResKindCount];

/// Dequantisation state of one coding context: the flat factors are process-wide constants; the
/// scaled ones are rebuilt whenever the active lists change. A zeroed record means flat lists.
struct TagDequantTables {
  bool bScalingActive;       ///< the slice uses scaling matrices
  bool bBuilt;               ///< uiScaled* hold the tables for uiLists4x4/8x8
  uint8_t uiLists4x4[6][16];  ///< raster order: intra Y, Cb, Cr, inter Y, Cb, Cr
  uint8_t uiLists8x8[2][64];  ///< raster order: intra Y, inter Y
  uint32_t uiScaled4x4[6][52][16];  ///< list x normAdjust4x4 << (QP / 6)
  uint16_t uiScaled8x8[2][52][64];  ///< list x normAdjust8x8
};

/// normAdjust4x4 [QP % 6][raster position & 7] (8.5.12.1; positions 8..15 repeat 0..7).
extern const uint16_t g_kuiNormAdjust4x4[6][8];
/// normAdjust8x8 [QP % 6][raster position] (8.5.13.1).
extern const uint8_t g_kuiNormAdjust8x8[6][64];

/// Default scaling lists (H.264 Tables 7-3, 7-4; intra, inter) in zig-zag order.
extern const uint8_t g_kuiDefaultScaling4x4[2][16];
extern const uint8_t g_kuiDefaultScaling8x8[2][64];
/// Chroma QP from qPi (H.264 Table 8-15).
extern const uint8_t g_kuiChromaQpTable[52];

/// Installs the lists for a slice (raster order; null = flat). Rebuilds the scaled tables when the
/// lists differ from those the tables were built for (any SPS or PPS, same id or not).
void QuelSetDequantLists(TagDequantTables* pDeq, const uint8_t (*kpLists4x4)[16], const uint8_t (*kpLists8x8)[64]);

/// Factors of the 4x4 DC/AC dequantisation for a kind at a QP (scaled: 16 uint32 values in raster
/// order with a >> 4 after the product; flat: null).
const uint32_t* QuelDequant4x4Row(const TagDequantTables* kpDeq, int32_t iResProperty, uint8_t uiQp);
/// Flat-list 4x4 factors [QP][raster position & 7] = normAdjust4x4 << (QP / 6) (8.5.12.1), for
/// code that dequantises inline when no scaling list is active.
struct TagDequant4x4Flat {
  uint16_t uiRow[52][8];
};
extern const TagDequant4x4Flat g_ksDequant4x4Flat;
/// QuelDequant4x4 of flat lists: level x factor, clipped to 16 bits.
inline int16_t QuelDequant4x4Flat(const uint16_t* kpRow, int32_t iPos, int32_t iLevel) {
  const int64_t iVal = static_cast<int64_t>(iLevel) * kpRow[iPos & 7];
  return static_cast<int16_t>(iVal < -32768 ? -32768 : (iVal > 32767 ? 32767 : iVal));
}
/// The dequantisation of one 4x4 coefficient (raster position iPos) of kind iResProperty; a null
/// kpDeq means flat lists. The result is clipped to 16 bits.
int16_t QuelDequant4x4(const TagDequantTables* kpDeq, int32_t iResProperty, uint8_t uiQp, int32_t iPos,
                       int32_t iLevel);
/// The dequantisation of one 8x8 coefficient (raster position iPos), clipped to 16 bits.
int16_t QuelDequant8x8(const TagDequantTables* kpDeq, int32_t iResProperty, uint8_t uiQp, int32_t iPos,
                       int32_t iLevel);

/// Luma DC (8.5.10): pTCoeff holds the 256 luma coefficients of a macroblock, block k at 16k in
/// 8x8-quadrant order (the decoding order of the 4x4 blocks); the DC of each block (coefficient 0,
/// a level on entry) is inverse-Hadamard transformed and dequantised in place. Null kpDeq = flat.
void QuelLumaDcDequantIdct(int16_t* pTCoeff, uint8_t uiQp, const TagDequantTables* kpDeq);
/// Chroma DC 2x2 transform of coefficient 0 of the four 4x4 blocks at pTCoeff, +16, +32, +48.
void QuelChromaDcIdct(int16_t* pTCoeff);
/// Chroma DC dequantisation after QuelChromaDcIdct (kind: ResCbDc* or ResCrDc*; null kpDeq = flat).
void QuelChromaDcDequant(int16_t* pTCoeff, const TagDequantTables* kpDeq, int32_t iResProperty, uint8_t uiQp);

}  // namespace QuelCommon

#endif
