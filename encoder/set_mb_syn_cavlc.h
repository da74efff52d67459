// Zorvan. Licensed under the BSD 2-Clause licence.
// set_mb_syn_cavlc.h: the CAVLC macroblock layer writer (skip run, mb_type, prediction, coded_block_pattern,
// mb_qp_delta, residual)
#ifndef ZORVAN_ENCODER_SET_MB_SYN_CAVLC_H
#define ZORVAN_ENCODER_SET_MB_SYN_CAVLC_H

#include <stdint.h>

#include "common/bit_stream.h"
#include "encoder/function_table.h"
#include "encoder/mb_cache.h"
#include "encoder/slice.h"

namespace QuelEnc {

struct TagQuelEncCtx;

/// Room the syntax before the residual needs, in bytes (skip run, types, 16 motion-vector
/// differences at their longest, coded_block_pattern and mb_qp_delta).
const int32_t kiCavlcMaxMbHeaderBytes = 256;
/// Bytes that must stay free after a macroblock; less makes the writer report an overflow so that
/// the slice loop codes the macroblock again at a coarser QP or ends the slice.
const int32_t kiCavlcMbMargin = 800;

/// Writes one macroblock into pSlice->pSliceBsWriter from pCurMb and pSlice->sMbCacheInfo (levels in
/// pDct, the non-zero counts already in the 48-entry cache, the intra modes, the predicted motion
/// vectors). A skipped macroblock only extends the skip run; a macroblock without residual takes
/// the last coded QP. 0, or ENC_RESULT_VLC_OVERFLOW (64) when a level cannot be coded, when the
/// buffer lacks room for the next part (nothing is written past its end) or when fewer than
/// kiCavlcMbMargin bytes remain afterwards. After 64 the caller restores the writer (stash).
int32_t QuelSpatialWriteMbSyn(TagQuelEncCtx* pCtx, TagSlice* pSlice, TagMB* pCurMb);
/// mb_type and the prediction syntax of every type except P 8x8.
void QuelSpatialWriteMbPred(TagQuelEncCtx* pCtx, TagSlice* pSlice, TagMB* pCurMb);
/// mb_type, sub_mb_type, ref_idx and motion-vector differences of a P 8x8 macroblock.
void QuelSpatialWriteSubMbPred(TagQuelEncCtx* pCtx, TagSlice* pSlice, TagMB* pCurMb);
/// All residual blocks of the macroblock. 0, or 64 at the first block that fails.
int32_t QuelWriteMbResidual(TagQuelFuncPointerList* pFuncList, TagMbCache* pMbCache, TagMB* pCurMb,
                            TagBitStringAux* pBs);
/// 64 when fewer than kiCavlcMbMargin + 1 bytes remain before the end of pBs, else 0.
int32_t CheckBitstreamBuffer(TagBitStringAux* pBs);

}  // namespace QuelEnc

#endif
