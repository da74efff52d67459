// Zorvan. Licensed under the BSD 2-Clause licence.
// mb_neighbor.cpp: neighbour availability of the current macroblock, the count, intra-mode and sample
// caches filled from its neighbours, and the next macroblock of a slice
#include "decoder/mb_neighbor.h"

#include <string.h>

#include "decoder/decoder_context.h"
#include "decoder/fmo.h"

namespace QuelDec {

void GetNeighborAvailMbType(TagNeighborAvail* pNeighAvail, TagDqLayer* pCurDqLayer) {
  const int32_t iMbX = pCurDqLayer->iMbX, iMbY = pCurDqLayer->iMbY;
  const int32_t iMbXy = pCurDqLayer->iMbXyIndex, iW = pCurDqLayer->iMbWidth;
  const int32_t iCurIdc = pCurDqLayer->pSliceIdc[iMbXy];
  memset(pNeighAvail, 0, sizeof(*pNeighAvail));
  if (iMbX > 0 && pCurDqLayer->pSliceIdc[iMbXy - 1] == iCurIdc) {
    pNeighAvail->iLeftAvail = 1;
    pNeighAvail->iLeftType = pCurDqLayer->pMbType[iMbXy - 1];
    pNeighAvail->iLeftCbp = pCurDqLayer->pCbp[iMbXy - 1];
  }
  if (iMbY > 0) {
    const int32_t iTop = iMbXy - iW;
    if (pCurDqLayer->pSliceIdc[iTop] == iCurIdc) {
      pNeighAvail->iTopAvail = 1;
      pNeighAvail->iTopType = pCurDqLayer->pMbType[iTop];
      pNeighAvail->iTopCbp = pCurDqLayer->pCbp[iTop];
    }
    if (iMbX > 0 && pCurDqLayer->pSliceIdc[iTop - 1] == iCurIdc) {
      pNeighAvail->iLeftTopAvail = 1;
      pNeighAvail->iLeftTopType = pCurDqLayer->pMbType[iTop - 1];
    }
    if (iMbX < iW - 1 && pCurDqLayer->pSliceIdc[iTop + 1] == iCurIdc) {
      pNeighAvail->iRightTopAvail = 1;
      pNeighAvail->iRightTopType = pCurDqLayer->pMbType[iTop + 1];
    }
  }
}

void QuelFillCacheNonZeroCount(TagNeighborAvail* pNeighAvail, uint8_t* pNonZeroCount, TagDqLayer* pCurDqLayer) {
  const int32_t iMbXy = pCurDqLayer->iMbXyIndex;
  memset(pNonZeroCount, 0, 48);
  if (pNeighAvail->iTopAvail) {
    const int8_t* kpTop = pCurDqLayer->pNzc[iMbXy - pCurDqLayer->iMbWidth];
    for (int32_t i = 0; i < 4; i++) pNonZeroCount[1 + i] = static_cast<uint8_t>(kpTop[12 + i]);
    pNonZeroCount[6] = static_cast<uint8_t>(kpTop[20]);
    pNonZeroCount[7] = static_cast<uint8_t>(kpTop[21]);
    pNonZeroCount[30] = static_cast<uint8_t>(kpTop[22]);
    pNonZeroCount[31] = static_cast<uint8_t>(kpTop[23]);
  } else {
    memset(pNonZeroCount, kiNzcUnavailable, 8);
    pNonZeroCount[29] = pNonZeroCount[30] = pNonZeroCount[31] = kiNzcUnavailable;
  }
  if (pNeighAvail->iLeftAvail) {
    const int8_t* kpLeft = pCurDqLayer->pNzc[iMbXy - 1];
    pNonZeroCount[8] = static_cast<uint8_t>(kpLeft[3]);
    pNonZeroCount[16] = static_cast<uint8_t>(kpLeft[7]);
    pNonZeroCount[24] = static_cast<uint8_t>(kpLeft[11]);
    pNonZeroCount[32] = static_cast<uint8_t>(kpLeft[15]);
    pNonZeroCount[13] = static_cast<uint8_t>(kpLeft[17]);
    pNonZeroCount[21] = static_cast<uint8_t>(kpLeft[21]);
    pNonZeroCount[37] = static_cast<uint8_t>(kpLeft[19]);
    pNonZeroCount[45] = static_cast<uint8_t>(kpLeft[23]);
  } else {
    pNonZeroCount[8] = pNonZeroCount[16] = pNonZeroCount[24] = pNonZeroCount[32] = kiNzcUnavailable;
    pNonZeroCount[13] = pNonZeroCount[21] = pNonZeroCount[37] = pNonZeroCount[45] = kiNzcUnavailable;
  }
}

namespace {

// Intra-mode cache: top row 1..4 and left column 8, 16, 24, 32 (8.3.1.1 neighbour modes).
void FillCacheIntraNxN(TagNeighborAvail* pNeighAvail, int8_t* pIntraPredMode, TagDqLayer* pCurDqLayer,
                       bool bConstrained) {
  const int32_t iMbXy = pCurDqLayer->iMbXyIndex;
  memset(pIntraPredMode, -1, 48);
  if (pNeighAvail->iTopAvail) {
    const uint32_t uiType = pNeighAvail->iTopType;
    if (IsIntraNxNMbType(uiType)) {
      const int8_t* kpTop = pCurDqLayer->pIntraPredMode[iMbXy - pCurDqLayer->iMbWidth];
      for (int32_t i = 0; i < 4; i++) pIntraPredMode[1 + i] = kpTop[i];
    } else {
      const int8_t iMode = (bConstrained && !IsIntraMbType(uiType)) ? -1 : 2;
      for (int32_t i = 0; i < 4; i++) pIntraPredMode[1 + i] = iMode;
    }
  }
  if (pNeighAvail->iLeftAvail) {
    const uint32_t uiType = pNeighAvail->iLeftType;
    if (IsIntraNxNMbType(uiType)) {
      const int8_t* kpLeft = pCurDqLayer->pIntraPredMode[iMbXy - 1];
      pIntraPredMode[8] = kpLeft[4];
      pIntraPredMode[16] = kpLeft[5];
      pIntraPredMode[24] = kpLeft[6];
      pIntraPredMode[32] = kpLeft[3];
    } else {
      const int8_t iMode = (bConstrained && !IsIntraMbType(uiType)) ? -1 : 2;
      pIntraPredMode[8] = pIntraPredMode[16] = pIntraPredMode[24] = pIntraPredMode[32] = iMode;
    }
  }
}

void MapNxNNeighToSample(TagNeighborAvail* pNeighAvail, int32_t* pSampleAvail, bool bConstrained) {
  memset(pSampleAvail, 0, 30 * sizeof(int32_t));
  const bool bLeft = pNeighAvail->iLeftAvail && (!bConstrained || IsIntraMbType(pNeighAvail->iLeftType));
  const bool bTop = pNeighAvail->iTopAvail && (!bConstrained || IsIntraMbType(pNeighAvail->iTopType));
  const bool bTopLeft = pNeighAvail->iLeftTopAvail && (!bConstrained || IsIntraMbType(pNeighAvail->iLeftTopType));
  const bool bTopRight =
      pNeighAvail->iRightTopAvail && (!bConstrained || IsIntraMbType(pNeighAvail->iRightTopType));
  pSampleAvail[0] = bTopLeft;
  pSampleAvail[1] = pSampleAvail[2] = pSampleAvail[3] = pSampleAvail[4] = bTop;
  pSampleAvail[5] = bTopRight;
  pSampleAvail[6] = pSampleAvail[12] = pSampleAvail[18] = pSampleAvail[24] = bLeft;
}

void Map16x16NeighToSample(TagNeighborAvail* pNeighAvail, int32_t* pSampleAvail, bool bConstrained) {
  const bool bLeft = pNeighAvail->iLeftAvail && (!bConstrained || IsIntraMbType(pNeighAvail->iLeftType));
  const bool bTop = pNeighAvail->iTopAvail && (!bConstrained || IsIntraMbType(pNeighAvail->iTopType));
  const bool bTopLeft = pNeighAvail->iLeftTopAvail && (!bConstrained || IsIntraMbType(pNeighAvail->iLeftTopType));
  *pSampleAvail = (bLeft ? 4 : 0) | (bTopLeft ? 2 : 0) | (bTop ? 1 : 0);
}

}  // namespace

void QuelFillCacheConstrain0IntraNxN(TagNeighborAvail* pNeighAvail, uint8_t* pNonZeroCount, int8_t* pIntraPredMode,
                                     TagDqLayer* pCurDqLayer) {
  QuelFillCacheNonZeroCount(pNeighAvail, pNonZeroCount, pCurDqLayer);
  FillCacheIntraNxN(pNeighAvail, pIntraPredMode, pCurDqLayer, false);
}

void QuelFillCacheConstrain1IntraNxN(TagNeighborAvail* pNeighAvail, uint8_t* pNonZeroCount, int8_t* pIntraPredMode,
                                     TagDqLayer* pCurDqLayer) {
  QuelFillCacheNonZeroCount(pNeighAvail, pNonZeroCount, pCurDqLayer);
  FillCacheIntraNxN(pNeighAvail, pIntraPredMode, pCurDqLayer, true);
}

void QuelMapNxNNeighToSampleNormal(TagNeighborAvail* pNeighAvail, int32_t* pSampleAvail) {
  MapNxNNeighToSample(pNeighAvail, pSampleAvail, false);
}
void QuelMapNxNNeighToSampleConstrain1(TagNeighborAvail* pNeighAvail, int32_t* pSampleAvail) {
  MapNxNNeighToSample(pNeighAvail, pSampleAvail, true);
}
void QuelMap16x16NeighToSampleNormal(TagNeighborAvail* pNeighAvail, int32_t* pSampleAvail) {
  Map16x16NeighToSample(pNeighAvail, pSampleAvail, false);
}
void QuelMap16x16NeighToSampleConstrain1(TagNeighborAvail* pNeighAvail, int32_t* pSampleAvail) {
  Map16x16NeighToSample(pNeighAvail, pSampleAvail, true);
}

int32_t QuelNextMbAddrInSlice(TagQuelDecoderContext* pCtx, int32_t iMbXy) {
  TagDqLayer* pCurDqLayer = pCtx->pCurrentLayer;
  const TagPps* kpPps = pCurDqLayer->sLayerInfo.sSliceHeader.pPps;
  const int32_t iTotal = pCurDqLayer->iMbWidth * pCurDqLayer->iMbHeight;
  if (kpPps && kpPps->uiNumSliceGroups >= 2) {
    const int32_t iPpsId = kpPps->iPpsId;
    if (iPpsId < 0 || iPpsId >= FMO_LIST_SIZE) return -1;
    return FmoNextMb(&pCtx->sFmoList[iPpsId], iMbXy);
  }
  const int32_t iNext = iMbXy + 1;
  return iNext < iTotal ? iNext : -1;
}

}  // namespace QuelDec
