// Zorvan. Licensed under the BSD 2-Clause licence.
// mv_pred_enc.h: motion-vector prediction of the encoder on its 30-entry motion cache (the common cores), and the
// updates of the macroblock record and the cache once a partition is decided
#ifndef ZORVAN_ENCODER_MV_PRED_ENC_H
#define ZORVAN_ENCODER_MV_PRED_ENC_H

#include <stdint.h>

#include "encoder/mb_cache.h"

namespace QuelEnc {

/// Median prediction (H.264 8.4.1.3) of the partition whose first block is iPartIdx (quadrant order) and whose
/// width is iPartWidth 4x4 blocks, for reference iRef.
void PredMv(const TagMVComponentUnit* kpMvComp, int8_t iPartIdx, int8_t iPartWidth, int8_t iRef, TagMV* pMvp);
/// 16x8 partitions: iPartIdx 0 (upper) or 8 (lower).
void PredInter16x8Mv(const TagMVComponentUnit* kpMvComp, int8_t iPartIdx, int8_t iRef, TagMV* pMvp);
/// 8x16 partitions: iPartIdx 0 (left) or 4 (right).
void PredInter8x16Mv(const TagMVComponentUnit* kpMvComp, int8_t iPartIdx, int8_t iRef, TagMV* pMvp);
/// The P_Skip vector (8.4.1.1): (0, 0) when the left or top neighbour is unavailable or has reference 0 with
/// vector (0, 0), else the 16x16 prediction for reference 0.
void PredSkipMv(const TagMbCache* kpMbCache, TagMV* pMvp);

/// The whole macroblock as one partition: reference per quadrant and the 16 vectors of the record, and the cache.
void UpdateP16x16MotionInfo(TagMbCache* pMbCache, TagMB* pCurMb, int8_t iRef, const TagMV* kpMv);
/// Partition iPartIdx (0 upper, 8 lower) of a 16x8 macroblock, into the record and the cache.
void UpdateP16x8MotionInfo(TagMbCache* pMbCache, TagMB* pCurMb, int32_t iPartIdx, int8_t iRef, const TagMV* kpMv);
/// Partition iPartIdx (0 left, 4 right) of an 8x16 macroblock, into the record and the cache.
void update_P8x16_motion_info(TagMbCache* pMbCache, TagMB* pCurMb, int32_t iPartIdx, int8_t iRef, const TagMV* kpMv);
/// Quadrant iPartIdx (0, 4, 8, 12: quadrant order x 4) of a P 8x8 macroblock, into the record and the cache.
void UpdateP8x8MotionInfo(TagMbCache* pMbCache, TagMB* pCurMb, int32_t iPartIdx, int8_t iRef, const TagMV* kpMv);
/// The cache only (while the partitions are still being tried).
void UpdateP16x8Motion2Cache(TagMbCache* pMbCache, int32_t iPartIdx, int8_t iRef, const TagMV* kpMv);
void UpdateP8x16Motion2Cache(TagMbCache* pMbCache, int32_t iPartIdx, int8_t iRef, const TagMV* kpMv);
void UpdateP8x8Motion2Cache(TagMbCache* pMbCache, int32_t iPartIdx, int8_t iRef, const TagMV* kpMv);
/// Sets the 16 vectors of a macroblock.
void UpdateMbMv_c(TagMV* pMvs, const TagMV* kpMv);

}  // namespace QuelEnc

#endif
