// Zorvan. Licensed under the BSD 2-Clause licence.
// dec_cabac_tables.cpp: the decoder's CABAC tables of the H.264 standard (Table 9-43),
// written by tests/decoder/cabac_gen_tables.py from the standard's table files
#include "decoder/dec_cabac.h"

namespace QuelDec {

const uint8_t g_kuiSignificantCoeffFlagOffset8x8[64] = {
    0, 1, 2, 3, 4, 5, 5, 4, 4, 3, 3, 4, 4, 4, 5, 5,
    4, 4, 4, 4, 3, 3, 6, 7, 7, 7, 8, 9, 10, 9, 8, 7,
    7, 6, 11, 12, 13, 11, 6, 7, 8, 9, 14, 10, 9, 8, 6, 11,
    12, 13, 11, 6, 9, 14, 10, 9, 11, 12, 13, 11, 14, 10, 12, 12,
};

const uint8_t g_kuiLastCoeffFlagOffset8x8[64] = {
    0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
    2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2,
    3, 3, 3, 3, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4, 4, 4,
    5, 5, 5, 5, 6, 6, 6, 6, 7, 7, 7, 7, 8, 8, 8, 8,
};

}  // namespace QuelDec
