// Zorvan. Licensed under the BSD 2-Clause licence.
// vlc_encoder_tables.h: CAVLC code words of the H.264 standard as (code value, length in bits) pairs
#ifndef ZORVAN_ENCODER_VLC_ENCODER_TABLES_H
#define ZORVAN_ENCODER_VLC_ENCODER_TABLES_H

#include <stdint.h>

namespace QuelEnc {

/// coeff_token (Table 9-5): [nC class][TotalCoeff 0..16][TrailingOnes 0..3] = {code, length}.
/// Classes 0 <= nC < 2, 2 <= nC < 4, 4 <= nC < 8, 8 <= nC, and 4 for chroma DC (nC = -1).
/// Impossible combinations (TrailingOnes > TotalCoeff) hold {0, 0}.
extern const uint8_t g_kuiVlcCoeffToken[5][17][4][2];
/// nC 0..16 to its coeff_token class; index 17 selects the chroma DC class 4.
extern const uint8_t g_kuiEncNcMapTable[18];
/// total_zeros of 4x4 blocks (Tables 9-7, 9-8): [TotalCoeff 1..15][total_zeros] = {code, length}.
extern const uint8_t g_kuiVlcTotalZeros[16][16][2];
/// total_zeros of 2x2 chroma DC blocks (Table 9-9 a): [TotalCoeff 1..3][total_zeros].
extern const uint8_t g_kuiVlcTotalZerosChromaDc[4][4][2];
/// run_before (Table 9-10): [zerosLeft class 1..7][run_before 0..14]; class 7 is zerosLeft > 6.
extern const uint8_t g_kuiVlcRunBefore[8][15][2];
/// zerosLeft 0..15 to its run_before class.
extern const uint8_t g_kuiZeroLeftMap[16];
/// coded_block_pattern 0..47 to codeNum (the inverse of Table 9-4, 4:2:0): Intra_4x4 macroblocks.
extern const uint32_t g_kuiIntra4x4CbpMap[48];
/// coded_block_pattern 0..47 to codeNum: inter macroblocks.
extern const uint32_t g_kuiInterCbpMap[48];

}  // namespace QuelEnc

#endif
