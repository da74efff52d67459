// Zorvan. Licensed under the BSD 2-Clause licence.
// mb_cache.h: the encoder's macroblock record and the per-slice macroblock cache with its neighbour caches
#ifndef ZORVAN_ENCODER_MB_CACHE_H
#define ZORVAN_ENCODER_MB_CACHE_H

#include <stdint.h>

#include "common/mb_block_index.h"
#include "common/memory_align.h"

namespace QuelEnc {

/// Macroblock type word; the values are those of the decoder (the encoder makes only the first
/// group: intra 4x4, intra 16x16, P 16x16, 16x8, 8x16, 8x8 and skip).
enum EMbType : uint32_t {
  MB_TYPE_INTRA4x4 = 0x001,
  MB_TYPE_INTRA16x16 = 0x002,
  MB_TYPE_INTRA8x8 = 0x004,
  MB_TYPE_16x16 = 0x008,
  MB_TYPE_16x8 = 0x010,
  MB_TYPE_8x16 = 0x020,
  MB_TYPE_8x8 = 0x040,
  MB_TYPE_8x8_REF0 = 0x080,
  MB_TYPE_SKIP = 0x100,
  MB_TYPE_INTRA_PCM = 0x200,
  MB_TYPE_DIRECT = 0x800
};
/// Any intra type.
inline bool IsIntraMb(uint32_t uiType) { return (uiType & 0x207u) != 0; }
/// An inter macroblock whose residual is added after the syntax is written (not skip).
inline bool IsInterMbNeedingRec(uint32_t uiType) { return (uiType & 0x9F8u) != 0 && (uiType & 0x100u) == 0; }

/// Neighbour-availability bits of a macroblock (`UpdateMbNeighbor`).
enum ENeighborAvail : uint8_t { LEFT_MB_POS = 0x01, TOP_MB_POS = 0x02, TOPRIGHT_MB_POS = 0x04, TOPLEFT_MB_POS = 0x08 };

/// Sub-macroblock partition of a P 8x8 quadrant.
enum ESubMbType : uint8_t { SUB_MB_TYPE_8x8 = 1, SUB_MB_TYPE_8x4 = 2, SUB_MB_TYPE_4x8 = 4, SUB_MB_TYPE_4x4 = 8 };

/// A motion vector in quarter samples.
struct TagMV {
  int16_t iMvX;
  int16_t iMvY;
};

/// One macroblock of a layer. The arrays point into the context's macroblock-level blocks, sized
/// for the largest layer (pNonZeroCountBlocks 24 bytes, pIntra4x4PredModeBlocks 8, pMvUnitBlock4x4
/// 128, pRefIndexBlock4x4 8, pSadCostMb 4 per macroblock).
struct TagMB {
  uint32_t uiMbType;        ///< EMbType bits
  int32_t iMbXY;            ///< index in the layer, raster order
  int16_t iMbX;             ///< column
  int16_t iMbY;             ///< row
  uint8_t uiLumaQp;         ///< luma QP 0..51
  uint8_t uiChromaQp;       ///< chroma QP (g_kuiChromaQpTable of luma QP + chroma_qp_index_offset)
  uint8_t uiCbp;            ///< coded_block_pattern: bits 0-3 luma quadrants, bits 4-5 chroma (0, 1 DC, 2 AC)
  uint8_t uiNeighborAvail;  ///< ENeighborAvail bits of the neighbours in the same slice
  uint16_t uiSliceIdc;      ///< slice index of the macroblock
  /// 24 non-zero counts: 16 luma blocks by raster position (row by row), then Cb 0,1, Cr 0,1,
  /// Cb 2,3, Cr 2,3.
  int8_t* pNonZeroCount;
  /// 8 intra 4x4 modes kept for the neighbours: 0-3 the bottom row left to right, 4-6 the right
  /// column of block rows 0-2 (byte 3 is the bottom-right block).
  int8_t* pIntra4x4PredMode;
  TagMV* sMv;                ///< 16 vectors, one per 4x4 block in raster order
  int8_t* pRefIndex;         ///< 4 reference indices, one per 8x8 quadrant in raster order
  int32_t* pSadCost;         ///< SAD cost of the macroblock (motion estimation, rate control)
  int32_t iSadPredMb;        ///< inter SAD value (0 for intra macroblocks)
  int32_t uiChromPredMode;   ///< mapped intra chroma prediction mode
  uint8_t uiSubMbType[4];    ///< ESubMbType of the four quadrants (P 8x8)
  TagMV sP16x16Mv;           ///< the 16x16 vector of the inter decision
  int8_t iLumaDQp;           ///< adaptive-quantisation QP delta of the macroblock
  uint8_t uiCbfDc;           ///< CABAC: coded DC blocks (bit 0 luma DC, bit 1 Cb DC, bit 2 Cr DC)
  TagMV sMvd[16];            ///< CABAC: motion-vector difference written for each 4x4 block (raster order); 0 for
                             ///< skipped and intra macroblocks
  bool bBaseLayerAvailable;  ///< the layer below has this macroblock (inter-layer prediction)
};

/// Motion-vector prediction cache: 5 rows of 6 (row 0 above the macroblock with the top-left
/// neighbour at column 0 and the top-right at column 5; column 0 of rows 1-4 to the left; the
/// macroblock's blocks at rows 1-4, columns 1-4). Reference index -2: unavailable, -1: intra.
struct TagMVComponentUnit {
  TagMV sMotionVectorCache[30];
  int8_t iRefIndexCache[30];
};

/// Per-slice macroblock working buffers and neighbour caches (`AllocMbCacheAligned`).
struct TagMbCache {
  // The eight allocated buffers, in allocation order.
  uint8_t* pMemPredMb;        ///< 512: luma 16x16 prediction at 0 and 256 (two buffers used in turn); chroma
                              ///< prediction (Cb 64 then Cr 64) from the spare half
  int16_t* pCoeffLevel;       ///< 384 coefficients: luma blocks 0-15 (8x8-quadrant order), Cb at 256, Cr at 320;
                              ///< transform output, dequantised in place for reconstruction
  uint8_t* pSkipMb;           ///< 384: P-skip prediction, luma 256 then Cb 64 and Cr 64
  uint8_t* pMemPredBlk4;      ///< 32: two 4x4 prediction blocks of 16 bytes used in turn
  uint8_t* pBufferInterPredMe;  ///< 2560: sub-pixel search buffer of motion estimation
  int8_t* pPrevIntra4x4PredModeFlag;  ///< 16: prev_intra4x4_pred_mode_flag per block (quadrant order)
  int8_t* pRemIntra4x4PredModeFlag;   ///< 16: rem_intra4x4_pred_mode per block (quadrant order)
  int16_t* pDct;  ///< 408 levels, the syntax writers' input: luma 16 x 16 in zigzag order at 0 (intra 16x16:
                  ///< 15 AC then 0), luma DC at 256, Cb AC at 272/288/304/320, Cr AC at 336/352/368/384,
                  ///< Cb DC at 400, Cr DC at 404

  // Current macroblock in the pictures (set by the intra and inter initialisation).
  uint8_t* pEncMb[3];  ///< source Y, U, V
  uint8_t* pDecMb[3];  ///< reconstruction Y, U, V
  uint8_t* pRefMb[3];  ///< reference Y, U, V (P pictures)

  /// Non-zero counts, 6 rows of 8: luma at rows 1-4 columns 1-4, Cb rows 1-2 and Cr rows 4-5 at
  /// columns 6-7; row 0 / column 0 (and row 3 / column 5 for chroma) hold the neighbours, -1 when
  /// unavailable. Block k (quadrant order, then Cb, Cr) is at g_kuiCache48CountScan4Idx[k].
  int8_t iNonZeroCoeffCount[48];
  /// Intra 4x4 modes, 8 per row: row 0 columns 1-4 above, column 0 rows 1-4 to the left, the
  /// macroblock's own modes at rows 1-4 columns 1-4; -1 when unavailable.
  int8_t iIntraPredMode[48];
  TagMVComponentUnit sMvComponents;  ///< inter neighbour caches (Part of the inter decision)
  TagMV sMvp[16];                    ///< predicted vectors per partition entry (writer's mvd base)

  uint8_t uiNeighborIntra;      ///< 0x1 left, 0x2 top, 0x4 top-left, 0x8 top-right available
  uint8_t* pBestPredI16x16Blk;  ///< winner of the 16x16 luma decision (inside pMemPredMb)
  uint8_t* pSparePredBlk;       ///< the other 16x16 buffer
  uint8_t* pBestPredIntraChroma;  ///< winner of the chroma decision (Cb 64 then Cr 64)
  uint8_t* pBestPredI4x4Blk4;     ///< winner of the current 4x4 block (inside pMemPredBlk4)
  uint8_t uiLumaI16x16Mode;       ///< chosen 16x16 predictor index
  uint8_t uiChmaI8x8Mode;         ///< chosen chroma predictor index

  int32_t iMvWindowMin[2];   ///< motion-vector window (x, y) in integer samples
  int32_t iMvWindowMax[2];
  TagMV sMvCandidates[5];    ///< motion-search candidates, quarter samples
  int32_t iMvCandidateNum;
  bool bCollocatedPredFlag;  ///< the co-located macroblock of the reference serves as prediction (background)
  uint32_t uiRefMbType;      ///< type of the co-located macroblock in the reference
  int32_t iSkipSad;          ///< SAD of the skip candidate (inter decision)
  uint32_t uiFeatureSearchCostReduction;  ///< screen content: cost the feature search saved in the slice
};

/// The block index maps are the decoder's (common/mb_block_index.h): g_kuiCache48CountScan4Idx gives the cache
/// position of the 24 blocks (luma in 8x8-quadrant order, then Cb 0-3, Cr 0-3), g_kuiMbCountScan4Idx their position
/// in TagMB::pNonZeroCount.
using QuelCommon::g_kuiCache48CountScan4Idx;
using QuelCommon::g_kuiMbCountScan4Idx;

/// Allocates and zero-fills the eight buffers of *pMbCache. 0, or 1 at the first failed
/// allocation (buffers obtained so far stay for FreeMbCache).
int32_t AllocMbCacheAligned(TagMbCache* pMbCache, QuelCommon::CMemoryAlign* pMa);
/// Frees the buffers of *pMbCache and clears their pointers; null pointers are skipped.
void FreeMbCache(TagMbCache* pMbCache, QuelCommon::CMemoryAlign* pMa);

}  // namespace QuelEnc

#endif
