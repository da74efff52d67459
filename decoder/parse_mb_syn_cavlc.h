// Zorvan. Licensed under the BSD 2-Clause licence.
// parse_mb_syn_cavlc.h: CAVLC macroblock syntax of I, P and B slices and the intra-mode parsing shared with CABAC
#ifndef ZORVAN_DECODER_PARSE_MB_SYN_CAVLC_H
#define ZORVAN_DECODER_PARSE_MB_SYN_CAVLC_H

#include <stdint.h>

#include "common/bit_stream.h"
#include "common/intra_pred.h"
#include "decoder/mb_cache.h"

namespace QuelDec {

struct TagQuelDecoderContext;
struct TagDqLayer;
struct TagNalUnit;


/// Macroblock-layer error codes ((level << 16) | info).
enum : int32_t {
  ERR_MB_BASE_MODE = 0x50429,
  ERR_MB_COLOCATED_LOST = 0x60433,
  ERR_MB_QP_DELTA = 0x70405,
  ERR_MB_TYPE = 0x7040D,
  ERR_MB_SKIP_RUN = 0x7040E,
  ERR_MB_SUB_MB_TYPE = 0x70411,
  ERR_MB_REF_INDEX = 0x70414,
  ERR_MB_CBP = 0x70415,
  ERR_MB_I4x4_PRED_MODE = 0x7041D,
  ERR_MB_I16x16_PRED_MODE = 0x7041E,
  ERR_MB_CHROMA_PRED_MODE = 0x7041F,
  ERR_MB_UNSUPPORTED_PRED_FLAG = 0x70429,
  ERR_MB_BS_INCOMPLETE = 0x72724,
  ERR_MB_CONSTRUCTION = 10018,
  ERR_MB_RECON_OVERFLOW = 10019,
  ERR_MB_SLICE_REDUNDANT = 10020,  ///< the slice starts at a macroblock its picture already decoded
  ERR_MB_CONSTRUCTION_LAYER = 10017
};

/// Reads the intra-mode syntax elements for the shared mode parsers: the CAVLC reader reads bits,
/// the CABAC parser decodes bins. pUser is the caller's state. Each returns 0 or an error code.
struct TagIntraModeReader {
  void* pUser;
  int32_t (*pfnPrevIntraPredModeFlag)(void* pUser, uint32_t* pFlag);
  int32_t (*pfnRemIntraPredMode)(void* pUser, uint32_t* pRem);                    ///< 0..7
  int32_t (*pfnIntraChromaPredMode)(void* pUser, TagNeighborAvail* pNeighAvail, uint32_t* pMode);
};
/// A reader of the CAVLC syntax on pBs (pUser = the TagBitStringAux).
void QuelInitCavlcIntraModeReader(TagIntraModeReader* pReader, TagBitStringAux* pBs);

/// CAVLC per-macroblock functions (signature of PDecodeMbFunc).
int32_t QuelDecodeMbCavlcISlice(TagQuelDecoderContext* pCtx, TagNalUnit* pNalCur, uint32_t* pEosFlag);
int32_t QuelDecodeMbCavlcPSlice(TagQuelDecoderContext* pCtx, TagNalUnit* pNalCur, uint32_t* pEosFlag);
int32_t QuelDecodeMbCavlcBSlice(TagQuelDecoderContext* pCtx, TagNalUnit* pNalCur, uint32_t* pEosFlag);
/// The parsers of a macroblock that is not skipped.
int32_t QuelActualDecodeMbCavlcISlice(TagQuelDecoderContext* pCtx);
int32_t QuelActualDecodeMbCavlcPSlice(TagQuelDecoderContext* pCtx);
int32_t QuelActualDecodeMbCavlcBSlice(TagQuelDecoderContext* pCtx);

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

/// Parses the inter syntax of a P (B) macroblock of type uiMbType (already in pMbType).
int32_t ParseInterInfo(TagQuelDecoderContext* pCtx, TagMbCache* pCache, TagBitStringAux* pBs);
int32_t ParseInterBInfo(TagQuelDecoderContext* pCtx, TagMbCache* pCache, TagBitStringAux* pBs);

/// Coded block pattern tables (Table 9-4): [codeNum] for 4:2:0 intra/inter and monochrome intra/inter.
extern const uint8_t g_kuiIntra4x4CbpTable[48];
extern const uint8_t g_kuiInterCbpTable[48];
extern const uint8_t g_kuiIntra4x4CbpTable400[16];
extern const uint8_t g_kuiInterCbpTable400[16];
/// Intra16x16 coded block pattern by (mb_type - 1) >> 2: 0, 16, 32, 15, 31, 47.
extern const uint8_t g_kuiI16CbpTable[6];

}  // namespace QuelDec

#endif
