// Zorvan. Licensed under the BSD 2-Clause licence.
// screen_motion_search.h: the motion searches of screen content: line searches along the block's row and column,
// the diamond-and-cross search, the searches of static and scrolled blocks and the directional candidate
#ifndef ZORVAN_ENCODER_SCREEN_MOTION_SEARCH_H
#define ZORVAN_ENCODER_SCREEN_MOTION_SEARCH_H

#include <stdint.h>

#include "common/sad_common.h"
#include "encoder/md.h"

namespace QuelEnc {

struct TagQuelFuncPointerList;
struct TagQuelSvcCodingParam;

/// Every integer position iFrom .. iTo - 1 of one vector component (vertical: y, horizontal: x; the other
/// component 0), costed by SAD + mvd cost; the cheapest replaces the record's best integer result only when
/// strictly cheaper than it.
void LineFullSearch_c(const TagQuelFuncPointerList* kpFuncs, TagQuelME* pMe, TagMbCache* pMbCache, int32_t iEncStride,
                      int32_t iRefStride, int32_t iFrom, int32_t iTo, bool bVertical);
/// The vertical, then (while the cost is not below the record's threshold) the horizontal line search.
void QuelMotionCrossSearch(const TagQuelFuncPointerList* kpFuncs, TagQuelME* pMe, TagMbCache* pMbCache,
                           int32_t iEncStride, int32_t iRefStride);
/// 16x16 blocks of screen content: the small diamond, then the line searches while the cost is not below the
/// threshold of the reference's feature storage.
void QuelDiamondCrossSearch(const TagQuelFuncPointerList* kpFuncs, TagQuelME* pMe, TagMbCache* pMbCache,
                            int32_t iEncStride, int32_t iRefStride);
/// A static block: vector (0, 0) costed at the co-located position, then the SATD re-costing with bSatd.
void QuelMotionEstimateSearchStatic(const TagQuelFuncPointerList* kpFuncs, TagQuelME* pMe, TagMbCache* pMbCache,
                                    int32_t iEncStride, int32_t iRefStride, bool bSatd);
/// A scrolled block: the record's directional (scroll) vector costed the same way; a vector outside the window
/// takes the normal search instead.
void QuelMotionEstimateSearchScrolled(const TagQuelFuncPointerList* kpFuncs, TagQuelME* pMe, TagMbCache* pMbCache,
                                      int32_t iEncStride, int32_t iRefStride, bool bSatd);
/// Blocks other than 16x16 with a non-zero directional vector inside the window: true with its cost in *pBestCost
/// when SAD + mvd cost is strictly below *pBestCost.
bool CheckDirectionalMv(QuelCommon::PSampleSadSatdCostFunc pfnSad, TagQuelME* pMe, const TagMbCache* kpMbCache,
                        int32_t iEncStride, int32_t iRefStride, uint32_t* pBestCost);

/// Fills the function-table entries of the motion search for a P layer: screen content gets the searches above
/// (and the feature search when its switch is on, set separately), camera video the plain ones.
void QuelInitMotionSearchForLayer(TagQuelFuncPointerList* pFuncList, const TagQuelSvcCodingParam* kpParam);

}  // namespace QuelEnc

#endif
