// Zorvan. Licensed under the BSD 2-Clause licence.
// md.h: the mode-decision record of a slice loop and the motion-estimation record of one partition
#ifndef ZORVAN_ENCODER_MD_H
#define ZORVAN_ENCODER_MD_H

#include <stdint.h>

#include "encoder/mb_cache.h"

namespace QuelEnc {

/// Motion search state of one partition.
struct TagQuelME {
  uint16_t* pMvdCost;           ///< centre of the mvd cost row of the macroblock's QP
  uint32_t uiSadPred;           ///< predicted early-termination cost; the block's SATD after re-costing
  uint32_t uiSadCost;           ///< best integer cost (SAD + mvd cost)
  uint32_t uiSatdCost;          ///< final cost (SATD + mvd cost)
  uint32_t uiSadCostThreshold;  ///< screen-content line and feature searches
  int32_t iCurMeBlockPixX;
  int32_t iCurMeBlockPixY;
  uint8_t uiBlockSize;          ///< QuelCommon::EBlockSize
  uint8_t* pEncMb;              ///< source block
  uint8_t* pRefMb;              ///< best reference position
  uint8_t* pColoRefMb;          ///< co-located reference position (vector 0)
  TagMV sMvp;                   ///< predicted vector, quarter samples
  TagMV sMvBase;                ///< base vector (candidate 0)
  TagMV sDirectionalMv;         ///< screen content
  TagMV sMv;                    ///< best vector
  void* pRefFeatureStorage;     ///< block feature storage of the reference (screen content)
};

/// Mode-decision record; cleared at the start of each P slice.
struct TagQuelMD {
  int32_t iLambda;              ///< g_kiQpCostTable of the macroblock's luma QP
  uint16_t* pMvdCost;           ///< centre of the mvd cost row of that QP
  int32_t iCostLuma;            ///< best luma cost so far (the cost to beat on entry to the 4x4 search)
  int32_t iCostChroma;
  int32_t iSadPredMb;           ///< predicted 16x16 cost (motion-search early termination)
  int32_t iMbPixX;              ///< macroblock position in samples
  int32_t iMbPixY;
  int32_t iBlock8x8StaticIdc[4];  ///< 0 not static, 1 static, 2 scrolled (screen content)
  int32_t iCostSkipMb;          ///< luma + chroma SAD of the skip prediction
  int32_t iSadPredSkip;         ///< its value predicted from the neighbours
  uint8_t uiNeighborSkip;       ///< skipped neighbours: 1 left, 2 top, 4 top-right, 8 top-left
  uint8_t uiRef;                ///< reference index (0)
  uint8_t uiMvTemporalShift;    ///< the reference's stored vectors are shifted right by this as candidates
  bool bMdUsingSad;             ///< decide by SAD (iComplexityMode 0)
  TagMV sMvBase;                ///< base vector of every search of the macroblock: zero, or in the top layer of a
                                ///< scalable stream the vector of the layer below, scaled to this layer
  TagQuelME sMe16x16;
  TagQuelME sMe16x8[2];
  TagQuelME sMe8x16[2];
  TagQuelME sMe8x8[4];
  TagQuelME sMe4x4[4][4];       ///< sub-8x8 shapes (8x4, 4x8, 4x4 use the first entries)
};

}  // namespace QuelEnc

#endif
