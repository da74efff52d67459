// Zorvan. Licensed under the BSD 2-Clause licence.
// mb_block_index.h: the block index maps of a macroblock shared by both codecs (4x4 block order, the
// non-zero count layout, the 48-entry count cache and the 30-entry motion cache)
#ifndef ZORVAN_COMMON_MB_BLOCK_INDEX_H
#define ZORVAN_COMMON_MB_BLOCK_INDEX_H

#include <stdint.h>

namespace QuelCommon {

/// Luma block index in 8x8-quadrant order (the coding order, 0..15) to raster 4x4 index.
inline constexpr uint8_t g_kuiScan4[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};
/// Block index (0..23: luma in quadrant order, Cb 16..19, Cr 20..23) to the 24-entry non-zero
/// count layout of a macroblock (luma raster, Cb 16, 17, 20, 21, Cr 18, 19, 22, 23).
inline constexpr uint8_t g_kuiMbCountScan4Idx[24] = {0,  1,  4,  5,  2,  3,  6,  7,  8,  9,  12, 13,
                                                     10, 11, 14, 15, 16, 17, 20, 21, 18, 19, 22, 23};
/// Block index (0..23) to its position in the 48-entry count cache (8 columns x 6 rows; the left
/// neighbour at -1, the top one at -8).
inline constexpr uint8_t g_kuiCache48CountScan4Idx[24] = {9,  10, 17, 18, 11, 12, 19, 20, 25, 26, 33, 34,
                                                          27, 28, 35, 36, 14, 15, 22, 23, 38, 39, 46, 47};
/// Luma block index in quadrant order (0..15) to its position in the 30-entry motion cache (6 x 5).
inline constexpr uint8_t g_kuiCache30ScanIdx[16] = {7, 8, 13, 14, 9, 10, 15, 16, 19, 20, 25, 26, 21, 22, 27, 28};
/// Raster 4x4 index (0..15) to its position in the 30-entry motion cache.
inline constexpr uint8_t g_kuiCache30RasterIdx[16] = {7, 8, 9, 10, 13, 14, 15, 16, 19, 20, 21, 22, 25, 26, 27, 28};

}  // namespace QuelCommon

#endif
