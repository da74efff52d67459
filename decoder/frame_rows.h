// Zorvan. Licensed under the BSD 2-Clause licence.
// frame_rows.h: a frame-threading worker's row progress: rows filtered, border-extended and posted as
// the slice loop reconstructs them, and the waits for the rows of reference pictures
#ifndef ZORVAN_DECODER_FRAME_ROWS_H
#define ZORVAN_DECODER_FRAME_ROWS_H

#include <stdint.h>

#include "decoder/picture.h"

namespace QuelDec {

struct TagQuelDecoderContext;

/// Row-by-row progress of the picture a worker decodes (raster order only).
struct TagFrameRowProgress {
  SPicture* pPic;
  int32_t iMbWidth;
  int32_t iMbHeight;
  int32_t iContiguous;   ///< macroblocks 0 .. iContiguous - 1 are reconstructed
  bool bRaster;          ///< decoding has gone in address order without a gap so far
  bool bExtend;          ///< extend the borders of each finished row
  int32_t iFinishedRows; ///< rows 0 .. iFinishedRows - 1 are final and posted
};

/// Rows up to iEndRow (not included) are final: extends their borders (when the progress asks for
/// it) and, with bPost, posts their events.
void QuelFrameFinishRows(TagFrameRowProgress* pProg, int32_t iEndRow, bool bPost);

/// Worker side, from the slice loop: macroblock iMbXy is reconstructed and recorded for filtering.
void QuelFrameRowProgress(TagQuelDecoderContext* pCtx, int32_t iMbXy);
/// Worker side, before motion compensation reads rows of reference (iList, iRefIdx).
void QuelFrameWaitRef(TagQuelDecoderContext* pCtx, int32_t iList, int32_t iRefIdx, SPicture* pRef,
                      int32_t iPosYQuarter, int32_t iBlockHeight);
/// Worker side, before the co-located motion of macroblock row iMbY is read.
void QuelFrameWaitColocated(TagQuelDecoderContext* pCtx, SPicture* pColoc, int32_t iMbY);

}  // namespace QuelDec

#endif
