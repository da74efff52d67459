// Zorvan. Licensed under the BSD 2-Clause licence.
// deblocking.h: the decoder's picture deblocking driver: edge selection, boundary strength, edge QPs (H.264 8.7)
#ifndef ZORVAN_DECODER_DEBLOCKING_H
#define ZORVAN_DECODER_DEBLOCKING_H

#include <stdint.h>

#include "common/status.h"

#include "common/deblocking_common.h"

namespace QuelDec {

struct TagQuelDecoderContext;
struct TagDqLayer;

struct SPicture;

/// Reference picture identity of a 4x4 block and list, as the strength rules compare them: 0 = the
/// list is not used, otherwise a number that is equal for two blocks exactly when they predict
/// from the same picture (whatever slice, list or index they name it by).
typedef uint8_t TagRefPicId;

/// What the strength rules read of one macroblock.
struct TagDeblockMbData {
  uint32_t uiMbType;           ///< macroblock type word (mb_cache.h)
  bool bTransform8x8;          ///< transform_size_8x8_flag
  const uint8_t* pNzc;         ///< 24 counts or 0/1 flags (pNzc layout); luma entries 0..15 are read
  const int16_t (*pMv[2])[2];  ///< 16 vectors per list, raster 4x4 order, quarter samples
  const TagRefPicId* pRefPic[2];  ///< 16 identities per list, raster 4x4 order
};

/// Boundary strengths of the macroblock edge between p (left or top neighbour) and q, iDir 0 = the
/// vertical left edge, 1 = the horizontal top edge, for inter p and q (8.7.2.1, frame macroblocks;
/// valid for P and B slices and for edges between them). Segment k (luma lines 4k..4k+3) is byte
/// k of the result.
uint32_t DeblockingBsMarginalMBAvcbase(const TagDeblockMbData* kpP, const TagDeblockMbData* kpQ, int32_t iDir);
/// Inner-edge strengths of an inter macroblock: uiBs[iDir][edge 1..3][segment]; edge 0 is left 0.
void DeblockingBSliceBSInsideMBNormal(const TagDeblockMbData* kpQ, uint8_t uiBs[2][4][4]);

/// All strengths of macroblock q: uiBs[iDir][edge][segment], edge 0 = the macroblock edge towards
/// kpLeft (iDir 0) or kpTop (iDir 1), null when that edge is not filtered (strengths 0); intra
/// macroblock edges get 4, intra inner edges 3 (8.7.2.1).
void QuelDeblockingMbStrength(const TagDeblockMbData* kpQ, const TagDeblockMbData* kpLeft,
                              const TagDeblockMbData* kpTop, uint8_t uiBs[2][4][4]);

/// Slice parameters of the deblocking filter, kept per macroblock for the picture pass.
struct TagDeblockSliceParam {
  int8_t iDisableIdc;  ///< disable_deblocking_filter_idc (0..6; only 0 and 2 filter)
  int8_t iOffsetA;     ///< FilterOffsetA = slice_alpha_c0_offset_div2 x 2 (-12..12)
  int8_t iOffsetB;     ///< FilterOffsetB = slice_beta_offset_div2 x 2 (-12..12)
  int8_t iReserved;
};

/// Per-picture deblocking state of one decoder context (sized by the layer's macroblock count).
struct TagDeblockPicState {
  int32_t iMbCapacity;
  TagDeblockSliceParam* pParam;        ///< per macroblock
  TagRefPicId (*pRefPic)[2][16];       ///< per macroblock, list, raster 4x4 block
  const SPicture* pIdPics[255];        ///< picture of identity i + 1 in the current picture
  const SPicture* pIdListPics[2][17];  ///< the lists uiIdByIndex was made from (slice type iIdListsType)
  TagRefPicId uiIdByIndex[2][256];     ///< identities of the last slice's lists [list][uint8_t(ref_idx)], 0 outside
  int32_t iIdListsType;                ///< slice type of uiIdByIndex, -1 = none
  int32_t iIdCount;
  const SPicture* pOwner;              ///< the picture the identities belong to
  int32_t iFilteredRows;               ///< macroblock rows already filtered by QuelDeblockingFilterRows
};

/// Makes sure the context's deblocking state holds iMbCount macroblocks (allocated from the
/// context's allocator, tag "pCtx->pDeblockState"). Returns 0 or 1 (out of memory).
QuelCommon::QuelStatus QuelDeblockingInitState(TagQuelDecoderContext* pCtx, int32_t iMbCount);
/// Releases the context's deblocking state (idempotent).
void QuelDeblockingUninitState(TagQuelDecoderContext* pCtx);

/// Records the current slice's deblocking parameters and the reference pictures of its
/// macroblocks (mapped through the slice's own lists) for the picture pass. Call once per slice
/// after its macroblocks are parsed and before the next slice header is read. Returns 0 or 1.
int32_t QuelDeblockingRecordSlice(TagQuelDecoderContext* pCtx);
/// The same for one macroblock of the current slice (per-macroblock decoding path).
int32_t QuelDeblockingRecordMb(TagQuelDecoderContext* pCtx, int32_t iMbXy);

/// Deblocks the whole current picture once all its macroblocks are decoded: every decoded
/// macroblock in address order with its own slice's parameters, so that slice groups and slices
/// in any order give the result of H.264 8.7. Skipped in parse-only mode.
void QuelDeblockingFilterPicture(TagQuelDecoderContext* pCtx);
/// Deblocks one recorded macroblock of the current picture (per-macroblock decoding path, after
/// its left and top neighbours were filtered).
void QuelDeblockingFilterMbAddr(TagQuelDecoderContext* pCtx, int32_t iMbXy);

// Frame threading: a picture decoded in raster order is filtered row by row while it is decoded,
// a row once the row below it is reconstructed (intra prediction of that row reads the unfiltered
// samples). The result equals the whole-picture pass, which then starts after the filtered rows.
/// Filters the recorded macroblocks of the rows from the first row not yet filtered up to (not
/// including) iEndRow, in address order.
void QuelDeblockingFilterRows(TagQuelDecoderContext* pCtx, int32_t iEndRow);

}  // namespace QuelDec

#endif
