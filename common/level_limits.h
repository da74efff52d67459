// Zorvan. Licensed under the BSD 2-Clause licence.
// level_limits.h: the H.264 level limits (Table A-1) shared by the decoder's checks and the encoder's level choice
#ifndef ZORVAN_COMMON_LEVEL_LIMITS_H
#define ZORVAN_COMMON_LEVEL_LIMITS_H

#include <stdint.h>

namespace QuelCommon {

/// Rows of g_ksLevelLimits.
const int32_t LEVEL_NUMBER = 17;

/// One row of H.264 Table A-1.
struct TagLevelLimits {
  int32_t uiLevelIdc;    ///< level number as written in level_idc (9 = 1b)
  uint32_t uiMaxMBPS;    ///< macroblocks per second
  uint32_t uiMaxFS;      ///< frame size in macroblocks
  uint32_t uiMaxDPBMbs;  ///< decoded picture buffer size in macroblocks
  uint32_t uiMaxBR;      ///< bit rate, units of 1000 bits/s (Baseline and Main)
  uint32_t uiMaxCPB;     ///< coded picture buffer size, units of 1000 bits
  int16_t iMinVmv;       ///< vertical motion-vector range, quarter samples
  int16_t iMaxVmv;
  uint8_t uiMinCR;  ///< minimum compression ratio
};

/// Table A-1, levels 1 to 5.2 with 1b as its own row (second row), in the order 10, 9, 11, 12,
/// 13, 20, 21, 22, 30, 31, 32, 40, 41, 42, 50, 51, 52.
extern const TagLevelLimits g_ksLevelLimits[LEVEL_NUMBER];

}  // namespace QuelCommon

#endif
