// Zorvan. Licensed under the BSD 2-Clause licence.
// parse_intra_mode.h: intra prediction modes of a macroblock, read through the CAVLC or CABAC syntax
// reader and checked against the neighbours' availability
#ifndef ZORVAN_DECODER_PARSE_INTRA_MODE_H
#define ZORVAN_DECODER_PARSE_INTRA_MODE_H

#include <stdint.h>

#include "common/intra_pred.h"
#include "decoder/mb_cache.h"

namespace QuelDec {

struct TagQuelDecoderContext;
struct TagDqLayer;

/// Reads the intra-mode syntax elements for the shared mode parsers: the CAVLC reader reads bits,
/// the CABAC parser decodes bins. pUser is the caller's state. Each returns 0 or an error code.
struct TagIntraModeReader {
  void* pUser;
  int32_t (*pfnPrevIntraPredModeFlag)(void* pUser, uint32_t* pFlag);
  int32_t (*pfnRemIntraPredMode)(void* pUser, uint32_t* pRem);                    ///< 0..7
  int32_t (*pfnIntraChromaPredMode)(void* pUser, TagNeighborAvail* pNeighAvail, uint32_t* pMode);
};
/// Intra 4x4 / 8x8 mode parsing: reads the 16 (4) modes, checks them against the availability map,
/// writes pIntra4x4FinalMode, pIntraPredMode (and pIntraNxNAvailFlag for 8x8), then the chroma
/// mode (unless monochrome). pCache holds the filled intra-mode cache. Returns 0 or
/// ERR_MB_I4x4_PRED_MODE / ERR_MB_CHROMA_PRED_MODE or the reader's error.
int32_t ParseIntra4x4Mode(TagQuelDecoderContext* pCtx, TagNeighborAvail* pNeighAvail, TagMbCache* pCache,
                          TagIntraModeReader* pReader, TagDqLayer* pCurDqLayer);
int32_t ParseIntra8x8Mode(TagQuelDecoderContext* pCtx, TagNeighborAvail* pNeighAvail, TagMbCache* pCache,
                          TagIntraModeReader* pReader, TagDqLayer* pCurDqLayer);
/// Checks the Intra16x16 mode already stored in pIntraPredMode[7], then parses the chroma mode.
int32_t ParseIntra16x16Mode(TagQuelDecoderContext* pCtx, TagNeighborAvail* pNeighAvail,
                            TagIntraModeReader* pReader, TagDqLayer* pCurDqLayer);

/// Predicted intra 4x4/8x8 mode (shared with the encoder).
using QuelCommon::PredIntra4x4Mode;
/// Turns a bit-stream 4x4/8x8 mode into a predictor index; iBlkIdx is the cache position of the
/// block in the 30-entry sample map; b8x8 selects the 8x8 top-right rule. Returns the index or -1.
int32_t CheckIntraNxNPredMode(const int32_t* pSampleAvail, int8_t* pMode, int32_t iIndex, bool b8x8);
/// Mode checks of the 3-bit availability set; return 0 or the error code.
int32_t CheckIntra16x16PredMode(uint8_t uiSampleAvail, int8_t* pMode);
int32_t CheckIntraChromaPredMode(uint8_t uiSampleAvail, int8_t* pMode);

}  // namespace QuelDec

#endif
