// Zorvan. Licensed under the BSD 2-Clause licence.
// set_mb_syn_cabac.h: the CABAC slice data: slice start, and the macroblock layer (H.264 7.3.5) with the
// binarizations and context selections of 9.3.2 and 9.3.3
#ifndef ZORVAN_ENCODER_SET_MB_SYN_CABAC_H
#define ZORVAN_ENCODER_SET_MB_SYN_CABAC_H

#include <stdint.h>

#include "encoder/mb_cache.h"
#include "encoder/slice.h"

namespace QuelEnc {

struct TagQuelEncCtx;

/// Bytes that must stay free after a macroblock; less makes the writer report an overflow so that the slice
/// loop codes the macroblock again at a coarser QP (as the CAVLC writer does).
const int32_t kiCabacMbMargin = 800;

/// ctxBlockCat of the residual blocks (Table 9-42).
enum ECabacBlockCat : int32_t {
  CABAC_CAT_LUMA_DC = 0,    ///< luma DC of intra 16x16, 16 coefficients
  CABAC_CAT_LUMA_AC = 1,    ///< luma AC of intra 16x16, 15 coefficients
  CABAC_CAT_LUMA_4x4 = 2,   ///< luma 4x4, 16 coefficients
  CABAC_CAT_CHROMA_DC = 3,  ///< chroma DC, 4 coefficients
  CABAC_CAT_CHROMA_AC = 4   ///< chroma AC, 15 coefficients
};

/// Starts the CABAC data of a slice after its header: cabac_alignment_one_bit (the writer's partial byte is
/// completed with 1 bits and stored), the contexts of the slice type, cabac_init_idc and slice QP (the slice's
/// last coded QP, set from the header), and the coder at the writer's byte position.
void QuelInitSliceCabac(TagQuelEncCtx* pCtx, TagSlice* pSlice);
/// Writes one macroblock with CABAC from pCurMb and pSlice->sMbCacheInfo (the inputs of the CAVLC writer).
/// 0, or ENC_RESULT_VLC_OVERFLOW (64) when the coder ran out of room (nothing is written past the end) or fewer
/// than kiCabacMbMargin bytes remain; the caller then restores the coder (stash) and codes the macroblock again.
int32_t QuelSpatialWriteMbSynCabac(TagQuelEncCtx* pCtx, TagSlice* pSlice, TagMB* pCurMb);
/// residual_block_cabac of one block: coded_block_flag with ctxIdxInc iCbfInc, then the significance map and
/// the levels of kpLevel[0 .. iMaxCoeff - 1] (scan order). Returns the coded_block_flag written.
bool QuelWriteBlockResidualCabac(TagCabacCtx* pCabac, int32_t iCat, int32_t iCbfInc, const int16_t* kpLevel,
                                 int32_t iMaxCoeff);
/// One mvd component (UEG3, signed, uCoff 9) at ctxIdxOffset iCtxBase (40 or 47) for a neighbour absolute sum
/// iAbsSum.
void QuelCabacMbMvdLx(TagCabacCtx* pCabac, int32_t iMvd, int32_t iCtxBase, int32_t iAbsSum);

}  // namespace QuelEnc

#endif
