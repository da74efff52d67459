// Zorvan. Licensed under the BSD 2-Clause licence.
// scan_tables.h: the coefficient scan orders of frame macroblocks (zig-zag 4x4 and 8x8)
#ifndef ZORVAN_COMMON_SCAN_TABLES_H
#define ZORVAN_COMMON_SCAN_TABLES_H

#include <stdint.h>

namespace QuelCommon {

/// Zig-zag scans (frame, H.264 Tables 8-12 and 8-13): scan index to raster position.
extern const uint8_t g_kuiZigzagScan4x4[16];
extern const uint8_t g_kuiZigzagScan8x8[64];

}  // namespace QuelCommon

#endif
