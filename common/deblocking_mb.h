// Zorvan. Licensed under the BSD 2-Clause licence.
// deblocking_mb.h: one macroblock's deblocking for both codecs: its boundary strengths and the filtering
// of its edges from the strengths and QPs (H.264 8.7, frame macroblocks)
#ifndef ZORVAN_COMMON_DEBLOCKING_MB_H
#define ZORVAN_COMMON_DEBLOCKING_MB_H

#include <stdint.h>

#include "common/deblocking_common.h"

namespace QuelCommon {

/// All strengths of macroblock q (8.7.2.1): uiBs[iDir][edge][segment] as PDeblockBsInterFunc
/// writes them, edge 0 towards kpLeft (iDir 0) or kpTop (iDir 1), null when that edge is not
/// filtered (strengths 0). An intra q gets 4 on its filtered macroblock edges and 3 inside; an
/// inter q gets pfnBsInter's strengths, with 4 on a macroblock edge towards an intra neighbour.
void QuelDeblockingMbBs(PDeblockBsInterFunc pfnBsInter, const TagDeblockBsMb* kpQ, const TagDeblockBsMb* kpLeft,
                        const TagDeblockBsMb* kpTop, uint8_t uiBs[2][4][4]);

/// What filtering one macroblock's edges needs: its plane positions and QPs and those of the
/// neighbours whose edges are filtered.
struct TagDeblockMbEdges {
  uint8_t* pY;          ///< the macroblock's top-left luma sample
  uint8_t* pCb;         ///< its top-left Cb sample, null: no chroma (monochrome)
  uint8_t* pCr;         ///< its top-left Cr sample
  int32_t iStrideY;     ///< luma line size
  int32_t iStrideC;     ///< chroma line size
  int32_t iOffsetA;     ///< FilterOffsetA = slice_alpha_c0_offset_div2 x 2 (-12..12)
  int32_t iOffsetB;     ///< FilterOffsetB = slice_beta_offset_div2 x 2 (-12..12)
  bool bTransform8x8;   ///< transform_size_8x8_flag: the inner edges 4 and 12 are not filtered
  int32_t iQp;          ///< the macroblock's luma QP (0..51)
  int32_t iQpc[2];      ///< its Cb and Cr QPs (0..51)
  int32_t iQpNeigh[2];  ///< luma QP of the left (0) and top (1) neighbour, read when that edge is filtered
  int32_t iQpcNeigh[2][2];  ///< [neighbour][Cb, Cr] QPs
};

/// Filters the edges of one macroblock with its strengths uiBs (as QuelDeblockingMbBs gives them;
/// an edge whose four strengths are 0 is not touched, bS 4 on a macroblock edge selects the strong
/// kernels): luma and chroma vertical edges left to right, then horizontal edges top to bottom
/// (8.7), macroblock edges with the averaged QPs (8.7.2.2), the inner chroma edge with the
/// strengths of luma edge 8. Cb and Cr are filtered together when their edge QPs are equal. The
/// samples the kernels read around the edges (3 beyond a luma edge, 1 beyond a chroma edge) must
/// exist; the left and top neighbours' samples are final.
void QuelDeblockingFilterMbEdges(const TagDeblockingFunc* kpFunc, const TagDeblockMbEdges* kpMb,
                                 const uint8_t uiBs[2][4][4]);

}  // namespace QuelCommon

#endif
