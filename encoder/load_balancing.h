// Zorvan. Licensed under the BSD 2-Clause licence.
// load_balancing.h: load balancing of fixed-count slices coded in threads: the slices' coding costs, the judgement
// whether their times are uneven, and the new macroblock counts for the next picture
#ifndef ZORVAN_ENCODER_LOAD_BALANCING_H
#define ZORVAN_ENCODER_LOAD_BALANCING_H

#include <stdint.h>

#include "encoder/dq_layer.h"

namespace QuelEnc {

struct TagQuelEncCtx;

/// After a picture: each slice's share (percent, iSliceComplexRatio) of the layer's cost from its macroblocks per
/// microsecond of uiSliceConsumeTime; a slice that coded its macroblocks faster gets a larger share.
void CalcSliceComplexRatio(TagDqLayer* pCurDq);
/// True when the coding times of the n slices are uneven: the RMSE of their shares of the total time against
/// 1 / n (over all slices but the last) is above the threshold for n.
bool NeedDynamicAdjust(TagSlice** ppSliceInLayer, int32_t iSliceNum);
/// Before the next picture of layer 0: new slice boundaries when its last picture's times were uneven.
bool AdjustBaseLayer(TagQuelEncCtx* pCtx);
/// The same for layer iCurDid, judged on the layer below when that one was just coded with as many threads as
/// its fixed slices, otherwise on the layer's own previous picture.
bool AdjustEnhanceLayer(TagQuelEncCtx* pCtx, int32_t iCurDid);
/// New macroblock counts from the slices' shares (an even slice count of at least 2; at least a GOM each),
/// applied to the layer's slicing; bMbMapUpdated tells whether anything moved.
void DynamicAdjustSlicing(TagQuelEncCtx* pCtx, TagDqLayer* pCurDq, int32_t iCurDid);
/// Applies new macroblock counts: first macroblocks, counts and the macroblock map. 0 when they changed, 1 when
/// every count was already the layer's.
int32_t DynamicAdjustSlicePEncCtxAll(TagDqLayer* pCurDq, const int32_t* kpRunLengthForSlice);

}  // namespace QuelEnc

#endif
