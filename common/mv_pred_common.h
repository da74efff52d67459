// Zorvan. Licensed under the BSD 2-Clause licence.
// mv_pred_common.h: motion-vector prediction of both codecs on the 30-entry motion caches and on gathered
// neighbours (H.264 8.4.1.3, P_Skip 8.4.1.1), the temporal direct scale factors (8.4.1.2.3)
#ifndef ZORVAN_COMMON_MV_PRED_COMMON_H
#define ZORVAN_COMMON_MV_PRED_COMMON_H

#include <stdint.h>

#include "common/mb_block_index.h"

namespace QuelCommon {

/// Motion list count (list 0 and list 1).
enum { LIST_0 = 0, LIST_1 = 1, LIST_A = 2 };
/// Reference index of an unavailable motion-cache entry (outside the picture, another slice, a
/// block not yet coded); kiRefUnused: available but the list is not used (intra, other list).
enum { kiRefNotAvail = -2, kiRefUnused = -1 };

/// Motion caches of one macroblock, per list 6 columns x 5 rows: entry 0 top-left, 1..4 top, 5
/// top-right, 6/12/18/24 left; the macroblock's blocks at 7..10, 13..16, 19..22, 25..28.
enum { kMvCacheSize = 30, kMvCacheStride = 6 };
/// (g_kuiCache30ScanIdx of common/mb_block_index.h maps a block to its entry.)

/// The motion of the four neighbouring macroblocks' edge blocks (A = left raster 3, B = top raster
/// 12, C = top-right raster 12, D = top-left raster 15): reference kiRefNotAvail when the macroblock
/// is outside the picture or in another slice, kiRefUnused (vector 0) for intra or other-list blocks.
struct TagMbNeighbourMotion {
  int8_t iRef[LIST_A][4];      ///< [list][A, B, C, D]
  int16_t iMv[LIST_A][4][2];   ///< quarter samples
};
enum { kNeighA = 0, kNeighB = 1, kNeighC = 2, kNeighD = 3 };

/// Median prediction (8.4.1.3) on the caches for the partition whose first block has index
/// iPartIdx (quadrant order) and width iPartWidth (4x4 blocks), reference iRef of list iListIdx:
/// A left, B top, C top-right (D top-left when C is kiRefNotAvail) of that block. Reads the caches
/// only; the result goes to iMVP.
void PredMv(int16_t iMotionVector[LIST_A][kMvCacheSize][2], int8_t iRefIndex[LIST_A][kMvCacheSize],
            int32_t iListIdx, int32_t iPartIdx, int32_t iPartWidth, int8_t iRef, int16_t iMVP[2]);
/// 16x8 directional rule: iPartIdx 0 (upper, from B) or 8 (lower, from A), else PredMv.
void PredInter16x8Mv(int16_t iMotionVector[LIST_A][kMvCacheSize][2], int8_t iRefIndex[LIST_A][kMvCacheSize],
                     int32_t iListIdx, int32_t iPartIdx, int8_t iRef, int16_t iMVP[2]);
/// 8x16 directional rule: iPartIdx 0 (left, from A) or 4 (right, from C or D), else PredMv.
void PredInter8x16Mv(int16_t iMotionVector[LIST_A][kMvCacheSize][2], int8_t iRefIndex[LIST_A][kMvCacheSize],
                     int32_t iListIdx, int32_t iPartIdx, int8_t iRef, int16_t iMVP[2]);

/// Median prediction of a 16x16 partition of list iList, reference iRef, from gathered neighbours.
void PredMv16x16FromNeighbours(const TagMbNeighbourMotion& kNeigh, int32_t iList, int8_t iRef, int16_t iMvp[2]);
/// The P_Skip vector (8.4.1.1) from gathered list-0 neighbours: 0 when A or B is not available or
/// either has reference 0 with vector (0, 0), else the 16x16 median prediction for reference 0.
void PredPSkipMvCore(const TagMbNeighbourMotion& kNeigh, int16_t iMvp[2]);

/// DistScaleFactor (8.4.1.2.3) for iCount list-0 references with POCs pPocL0 (long-term flags
/// pLongL0): 256 for a long-term reference or td = 0, else clip(-1024, 1023, (tb x tx + 32) >> 6).
void QuelComputeTemporalScaleCore(int32_t iCurPoc, int32_t iPocL1, const int32_t* pPocL0, const bool* pLongL0,
                                  int32_t iCount, int16_t* pScale);

}  // namespace QuelCommon

#endif
