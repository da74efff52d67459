// Zorvan. Licensed under the BSD 2-Clause licence.
// svc_motion_estimate.h: motion search of one block against one reference (initial point with candidates and early
// stop, small diamond, SATD re-costing, half- and quarter-sample refinement), the motion-vector and mvd-cost ranges
// and the mvd cost table
#ifndef ZORVAN_ENCODER_SVC_MOTION_ESTIMATE_H
#define ZORVAN_ENCODER_SVC_MOTION_ESTIMATE_H

#include <stdint.h>

#include "encoder/md.h"

namespace QuelEnc {

struct TagQuelEncCtx;
struct TagQuelFuncPointerList;

/// The largest motion-vector component the encoder writes at a level, in whole samples: the vertical limit MaxVmvR of
/// the level (Table A-1 of the H.264 standard: 64 at level 1 and 1b, 128 up to level 2, 256 up to level 3, 512 from
/// level 3.1), used for both components. The search window keeps 2 samples inside it, so that a vector refined by up to
/// 3/4 sample beyond the integer search still lies within the level's range.
int32_t QuelMvRangeOfLevel(int32_t iLevelIdc);
/// The mvd-cost range R in whole samples: twice the largest vector range, so that no difference between two vectors
/// of the range (a vector and its prediction) falls outside the table.
const int32_t kiMvdCostRange = 2 * 512;
/// Row stride of the mvd cost table (8R + 1 quarter-sample differences) and the centre of a row (4R).
const int32_t kiMvdCostRowStride = 8 * kiMvdCostRange + 1;
const int32_t kiMvdCostRowCentre = 4 * kiMvdCostRange;

/// Allocates pCtx->pMvdCostTable ("pMvdCostTable") and fills it: entry d of row q is g_kiQpCostTable[q] x the length
/// in bits of the signed Exp-Golomb code of d. 0, or 1 when the allocation fails.
int32_t QuelInitMvdCostTable(TagQuelEncCtx* pCtx);
void QuelFreeMvdCostTable(TagQuelEncCtx* pCtx);
/// The centre of the mvd cost row of QP iQp (0..51).
uint16_t* QuelMvdCostRow(const TagQuelEncCtx* kpCtx, int32_t iQp);

/// Mvd cost of vector kMv against prediction kMvp (quarter samples) on a row centre.
inline uint32_t MvdCost(const uint16_t* kpRow, TagMV kMv, TagMV kMvp) {
  return static_cast<uint32_t>(kpRow[kMv.iMvX - kMvp.iMvX]) + kpRow[kMv.iMvY - kMvp.iMvY];
}

/// Early-termination cost of a 16x16 block from the left (A), top (B), top-right (C, or top-left D when C is
/// unavailable) neighbours' reference indices (kpRef[4]: A, B, C, D) and costs: the single neighbour with reference
/// iRef, A alone when B and C are unavailable, else the median; scaled by 58/64 with rounding.
int32_t PredictSad(const int8_t* kpRef, const int32_t* kpSad, int8_t iRef);

/// The whole integer search of one block (initial point, then unless it stops early the table's search method of the
/// block size, the small diamond by default), the vector converted to quarter samples, then the SATD re-costing when
/// bSatd. The window comes from pMbCache.
void QuelMotionEstimateSearch(const TagQuelFuncPointerList* kpFuncs, TagQuelME* pMe, TagMbCache* pMbCache,
                              int32_t iEncStride, int32_t iRefStride, bool bSatd);
/// Costs the clipped prediction, the cache's candidates and the table's directional check; true (vector stored in quarter samples) when the best
/// cost is below the record's predicted cost.
bool QuelMotionEstimateInitialPoint(const TagQuelFuncPointerList* kpFuncs, TagQuelME* pMe, const TagMbCache* kpMbCache,
                                    int32_t iEncStride, int32_t iRefStride);
/// Small diamond from the record's best integer vector: at most 16 steps, stopping when no neighbour is strictly
/// cheaper or when the position leaves the window.
void QuelDiamondSearch(const TagQuelFuncPointerList* kpFuncs, TagQuelME* pMe, const TagMbCache* kpMbCache,
                       int32_t iEncStride, int32_t iRefStride);
/// Final cost = SATD at the best position + mvd cost; the raw SATD is kept in uiSadPred.
void CalculateSatdCost(const TagQuelFuncPointerList* kpFuncs, TagQuelME* pMe, int32_t iEncStride, int32_t iRefStride);
/// Half- then quarter-sample refinement around the record's vector (SATD + mvd cost, strictly cheaper wins), with the
/// decoder's luma interpolation; the winning iWidth x iHeight prediction goes to pPredOut (line size 16) and the
/// record keeps the final vector and cost. The half-sample planes around the integer position are interpolated once
/// into pWork (the cache's 2560-byte buffer) and the quarter samples averaged from them. bSatdKnown: the record's
/// uiSadPred already holds the SATD at the integer position (the search re-costed it), so it is not computed again.
void MeRefineFracPixel(const TagQuelFuncPointerList* kpFuncs, uint8_t* pPredOut, TagQuelME* pMe, uint8_t* pWork,
                       int32_t iWidth, int32_t iHeight, int32_t iEncStride, int32_t iRefStride,
                       bool bSatdKnown = false);

}  // namespace QuelEnc

#endif
