// Zorvan. Licensed under the BSD 2-Clause licence.
// intra_mode_tables.h: the intra mode tables of the encoder: predictor-to-syntax maps, candidate lists by
// neighbour availability, 4x4 block neighbour codes and block positions
#ifndef ZORVAN_ENCODER_INTRA_MODE_TABLES_H
#define ZORVAN_ENCODER_INTRA_MODE_TABLES_H

#include <stdint.h>

namespace QuelEnc {

/// Predictor index (position in the intra prediction tables) to the mode written in the stream.
extern const int8_t g_kiMapModeI16x16[7];
extern const int8_t g_kiMapModeI4x4[14];
extern const int8_t g_kiMapModeIntraChroma[7];

/// Candidate 16x16 and chroma predictors by neighbour code (0x1 left, 0x2 top, 0x4 top-left), in trial
/// order; entry [code][4] is the number of candidates.
extern const int8_t g_kiIntra16AvaliMode[8][5];
extern const int8_t g_kiIntraChromaAvailMode[8][5];

/// 4-bit neighbour code (0x1 left, 0x2 top, 0x4 top-left, 0x8 top-right) of each 4x4 block (8x8-quadrant
/// order) by the macroblock's neighbour code.
extern const uint8_t g_kiNeighborIntraToI4x4[16][16];
/// Number and list, in trial order, of the candidate 4x4 predictors by block neighbour code.
extern const int8_t g_kiIntra4AvailCount[16];
extern const int8_t g_kiIntra4AvailMode[16][9];

/// Position in the macroblock of each 4x4 block in 8x8-quadrant order.
extern const uint8_t g_kiCoordinateIdx4x4X[16];
extern const uint8_t g_kiCoordinateIdx4x4Y[16];

}  // namespace QuelEnc

#endif
