// Zorvan. Licensed under the BSD 2-Clause licence.
// mb_errors.h: error codes of the macroblock layer, its parsers and its reconstruction
#ifndef ZORVAN_DECODER_MB_ERRORS_H
#define ZORVAN_DECODER_MB_ERRORS_H

#include <stdint.h>

namespace QuelDec {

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

}  // namespace QuelDec

#endif
