// Zorvan. Licensed under the BSD 2-Clause licence.
// frame_rows.cpp: a frame-threading worker's row progress: rows filtered, border-extended and posted as
// the slice loop reconstructs them, and the waits for the rows of reference pictures
#include "decoder/frame_rows.h"

#include "common/mc.h"
#include "decoder/deblocking.h"
#include "decoder/decoder_context.h"
#include "decoder/decoder_thread.h"

namespace QuelDec {

namespace {

// Extends the borders of one final row of a reference picture (the top and bottom borders with the
// first and last rows).
void ExtendRow(SPicture* pPic, int32_t iRow, int32_t iMbWidth, int32_t iMbHeight) {
  if (pPic->pData[0] == nullptr) return;
  const bool kEdgeRow = iRow == 0 || iRow == iMbHeight - 1;
  const int32_t kW = pPic->iWidth, kH = pPic->iHeight;
  for (int32_t x = 0; x < iMbWidth; x += (kEdgeRow || x == iMbWidth - 1) ? 1 : iMbWidth - 1) {
    QuelCommon::PadMBLuma_c(pPic->pData[0], pPic->iStrides[0], kW, kH, x, iRow, iMbWidth, iMbHeight);
    QuelCommon::PadMBChroma_c(pPic->pData[1], pPic->iStrides[1], kW >> 1, kH >> 1, x, iRow, iMbWidth, iMbHeight);
    QuelCommon::PadMBChroma_c(pPic->pData[2], pPic->iStrides[2], kW >> 1, kH >> 1, x, iRow, iMbWidth, iMbHeight);
    if (iMbWidth == 1) break;
  }
}

}  // namespace

void QuelFrameFinishRows(TagFrameRowProgress* pProg, int32_t iEndRow, bool bPost) {
  for (int32_t r = pProg->iFinishedRows; r < iEndRow; ++r) {
    if (pProg->bExtend) ExtendRow(pProg->pPic, r, pProg->iMbWidth, pProg->iMbHeight);
    if (bPost) QuelPicRowPost(pProg->pPic, r);
  }
  if (iEndRow > pProg->iFinishedRows) pProg->iFinishedRows = iEndRow;
}

void QuelFrameRowProgress(TagQuelDecoderContext* pCtx, int32_t iMbXy) {
  TagFrameRowProgress* pProg = pCtx->pRowProgress;
  if (pProg == nullptr || !pProg->bRaster) return;
  if (iMbXy != pProg->iContiguous) {
    pProg->bRaster = false;
    return;
  }
  ++pProg->iContiguous;
  if (pProg->iContiguous % pProg->iMbWidth != 0) return;
  const int32_t kRow = pProg->iContiguous / pProg->iMbWidth - 1;  // just reconstructed
  if (kRow < 1) return;
  // The row above is filtered now that nothing predicts from its unfiltered samples any more; the
  // one above that is then final (its last rows were the top edge of the row just filtered).
  QuelDeblockingFilterRows(pCtx, kRow);
  QuelFrameFinishRows(pProg, kRow - 1, true);
}

void QuelFrameWaitRef(TagQuelDecoderContext* pCtx, int32_t iList, int32_t iRefIdx, SPicture* pRef,
                      int32_t iPosYQuarter, int32_t iBlockHeight) {
  if (pCtx->pAwaitedRows == nullptr || pRef == nullptr) return;
  const int32_t kRows = QuelPicRowEventCount(pRef);
  if (kRows <= 0) return;
  QuelWaitRefRow(pCtx->pAwaitedRows, iList, iRefIdx, pRef, QuelRefRowNeeded(iPosYQuarter, iBlockHeight, kRows));
}

void QuelFrameWaitColocated(TagQuelDecoderContext* pCtx, SPicture* pColoc, int32_t iMbY) {
  if (pCtx->pAwaitedRows == nullptr || pColoc == nullptr) return;
  QuelWaitColocatedRow(pCtx->pAwaitedRows, pColoc, iMbY);
}

}  // namespace QuelDec
