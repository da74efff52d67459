// Zorvan. Licensed under the BSD 2-Clause licence.
// mb_cache.h: macroblock type bits, block index maps, neighbour record and per-macroblock caches
#ifndef ZORVAN_DECODER_MB_CACHE_H
#define ZORVAN_DECODER_MB_CACHE_H

#include <stdint.h>

#include "common/mb_block_index.h"
#include "common/mv_pred_common.h"

namespace QuelDec {

/// Macroblock type word (the same values in decoder and encoder), stored per macroblock in pMbType.
enum : uint32_t {
  MbIntra4x4 = 0x1,
  MbIntra16x16 = 0x2,
  MbIntra8x8 = 0x4,
  MbInter16x16 = 0x8,
  MbInter16x8 = 0x10,
  MbInter8x16 = 0x20,
  MbInter8x8 = 0x40,
  MbInter8x8Ref0 = 0x80,
  MbSkip = 0x100,
  MbIntraPcm = 0x200,
  MbDirect = 0x800,
  MbPart0L0 = 0x1000,
  MbPart1L0 = 0x2000,
  MbPart0L1 = 0x4000,
  MbPart1L1 = 0x8000,
  MbBSkip = MbSkip | MbDirect  ///< B_Skip (0x900)
};

/// Sub-macroblock types (pSubMbType, one per 8x8 quadrant); B adds MbDirect, MbPart0L0 and MbPart0L1.
enum : uint32_t { SubMb8x8 = 0x1, SubMb8x4 = 0x2, SubMb4x8 = 0x4, SubMb4x4 = 0x8 };

inline bool IsIntraMbType(uint32_t uiType) { return (uiType & 0x207u) != 0; }
inline bool IsInterMbType(uint32_t uiType) { return (uiType & 0x9F8u) != 0; }
inline bool IsIntraNxNMbType(uint32_t uiType) { return (uiType & (MbIntra4x4 | MbIntra8x8)) != 0; }

/// One entry of the mb_type / sub_mb_type partition tables: type bits, partition count and
/// partition width in 4x4 blocks.
struct TagPartMbInfo {
  uint32_t uiType;
  int8_t iPartCount;
  int8_t iPartWidth;
};
extern const TagPartMbInfo g_ksInterPMbTypeInfo[5];
extern const TagPartMbInfo g_ksInterPSubMbTypeInfo[4];
extern const TagPartMbInfo g_ksInterBMbTypeInfo[23];
extern const TagPartMbInfo g_ksInterBSubMbTypeInfo[13];

/// The block index maps shared with the encoder: decoding index (luma 0..15 in 8x8-quadrant order)
/// to raster 4x4 index, to the pNzc layout, to the 48-entry count cache; luma decoding index and
/// raster index to the 30-entry motion cache.
using QuelCommon::g_kuiScan4;
using QuelCommon::g_kuiMbCountScan4Idx;
using QuelCommon::g_kuiCache48CountScan4Idx;
using QuelCommon::g_kuiCache30ScanIdx;
using QuelCommon::g_kuiCache30RasterIdx;

/// Neighbours of the current macroblock (filled per macroblock by GetNeighborAvailMbType).
/// A neighbour is available when it lies in the picture and belongs to the same slice.
struct TagNeighborAvail {
  int32_t iTopAvail;
  int32_t iLeftAvail;
  int32_t iRightTopAvail;  ///< never available in the last column
  int32_t iLeftTopAvail;
  uint32_t iTopType;  ///< macroblock types, 0 when unavailable
  uint32_t iLeftType;
  uint32_t iRightTopType;
  uint32_t iLeftTopType;
  uint8_t iLeftCbp;  ///< pCbp of the neighbours, 0 when unavailable
  uint8_t iTopCbp;
};

/// Value of an unavailable entry in the count cache.
enum { kiNzcUnavailable = 255 };
/// Reference index of an unavailable motion-cache entry (-1 = list not used).
using QuelCommon::kiRefNotAvail;
using QuelCommon::kiRefUnused;

/// Caches of the macroblock being parsed (local to the parser; no other macroblock is looked at
/// once they are filled).
/// - uiNzcCache: 8 x 6 counts; luma block k at g_kuiCache48CountScan4Idx[k], left = -1, top = -8.
/// - iIntraPredModeCache: the same layout (luma entries only); -1 = unavailable.
/// - iMvCache / iRefIdxCache: per list 6 x 5; 0 top-left, 1..4 top, 5 top-right, 6/12/18/24 left;
///   luma block k at g_kuiCache30ScanIdx[k]. Filled by the motion-vector prediction.
/// - iSampleAvail: the motion-cache layout, 1 where neighbouring samples may feed intra prediction.
/// - uiSampleAvail16x16: 4 left, 2 top-left, 1 top (Intra16x16 and chroma).
struct TagMbCache {
  uint8_t uiNzcCache[48];
  int8_t iIntraPredModeCache[48];
  int16_t iMvCache[2][30][2];
  int8_t iRefIdxCache[2][30];
  int16_t iMvdCache[2][30][2];  ///< CABAC only
  int8_t iDirectCache[30];      ///< CABAC only
  int32_t iSampleAvail[30];
  int32_t iSampleAvail16x16;
};

}  // namespace QuelDec

#endif
