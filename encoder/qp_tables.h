// Zorvan. Licensed under the BSD 2-Clause licence.
// qp_tables.h: the QP-indexed tables of the encoder: quantiser multipliers and rounding offsets, dequantisation
// scales and the mode-decision lambda
#ifndef ZORVAN_ENCODER_QP_TABLES_H
#define ZORVAN_ENCODER_QP_TABLES_H

#include <stdint.h>

namespace QuelEnc {

/// Rows of 8 values cover positions 0-7 of a 4x4 block in raster order (the first two rows) and are reused for
/// positions 8-15. The position classes of a row are a c a c c b c b (a: both coordinates even, b: both odd,
/// c: mixed).

/// Forward multipliers MF(q, class) = round(M(q % 6, class) x 2^(1 - q / 6)), q = 0..51, where M are the usual
/// H.264 forward multipliers; a level is ((|x| + f) x MF) >> 16.
extern const int16_t (&g_kiQuantMF)[52][8];
/// Rounding offsets F(q, class) = round(65536 / (6 x M(q % 6, class) x 2^(1 - q / 6))), one sixth of the
/// quantiser step, q = 0..57: inter coding uses row q, intra coding row q + 6 (a third of the step).
extern const int16_t (&g_kiQuantInterFF)[58][8];
/// Dequantisation scales D(q, class) = V(q % 6, class) << (q / 6) with the H.264 normAdjust values V (flat
/// scaling lists), q = 0..51: a coefficient is level x D. The decoder's flat table itself.
extern const uint16_t (&g_kuiDequantCoeff)[52][8];
/// Lambda of the mode decisions in the SAD domain, by luma QP: round(sqrt(0.85 x 2^((q - 12) / 3))), at least 1.
extern const int32_t g_kiQpCostTable[52];

}  // namespace QuelEnc

#endif
