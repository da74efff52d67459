// Zorvan. Licensed under the BSD 2-Clause licence.
// mv_pred.cpp: motion-vector prediction (8.4.1.3), P_Skip (8.4.1.1), B direct modes (8.4.1.2), motion stores
#include "decoder/mv_pred.h"

#include <string.h>

#include "decoder/decoder_context.h"

namespace QuelDec {

namespace {

// The bits are MbPart0L1, MbPart0L0, MbDirect and SubMb8x8 (0x4000 + 0x1000 + 0x800 + 0x1).
// Spatial prediction later clears the bit of a list it does not use, so this value is the starting
// point and not always the final type.
const uint32_t kuiDirectSub8x8 = 0x5801;  // direct 8x8 sub-blocks, both lists
const uint32_t kuiDirectSub4x4 = 0x5808;  // direct 4x4 sub-blocks, both lists
// All four MbPart bits plus MbInter8x8; kuiPart16x16Bits has the same four plus MbInter16x16. The
// bits are ORed into the macroblock type, so they add to what the parser has already stored there.
const uint32_t kuiPart8x8Bits = 0xF040;
const uint32_t kuiPart16x16Bits = 0xF008;
// Non-zero result shared by both direct modes for a co-located macroblock that cannot be read;
// callers test only for a value other than 0.
const int32_t kiColocatedLost = 0x60433;

// The mask 0x207 covers MbIntra4x4, MbIntra16x16, MbIntra8x8 and MbIntraPcm.
inline bool IsIntra(uint32_t uiType) {
  return (uiType & 0x207u) != 0;
}

// Smaller of two valid indices, or the valid one if the other is negative: (2, 0) gives 0, (-1, 3)
// gives 3. Two negative inputs give a negative result, which the spatial direct mode reads as
// "list not used".
inline int8_t MinPositive(int8_t x, int8_t y) {
  return (x >= 0 && y >= 0) ? (x < y ? x : y) : (x > y ? x : y);
}

inline void SetMv(int16_t pDst[2], int32_t iX, int32_t iY) {
  pDst[0] = static_cast<int16_t>(iX);
  pDst[1] = static_cast<int16_t>(iY);
}

// Clip3 with the 16-bit vector range: a damaged stream may push sums past it.
inline int16_t ClipMv(int32_t iValue) {
  return static_cast<int16_t>(iValue < -32768 ? -32768 : iValue > 32767 ? 32767 : iValue);
}

// Block of the co-located data that stands for raster block iBlk: the block itself,
// or the corner of its 8x8 quadrant with direct_8x8_inference_flag.
inline int32_t ColBlock(int32_t iBlk, bool b8x8Inference) {
  if (!b8x8Inference)
    return iBlk;
  // Raster blocks 0, 3, 12 and 15 are the outer corners of the four quadrants, so block 5 maps to
  // 0, block 6 to 3, block 9 to 12 and block 10 to 15.
  static const uint8_t kCorner[16] = {0, 0, 3, 3, 0, 0, 3, 3, 12, 12, 15, 15, 12, 12, 15, 15};
  return kCorner[iBlk];
}

// Rectangle store on the picture arrays (raster) and one list of the cache.
void StoreRect(SPicture* pPic, int32_t iMbXy, int16_t (*pMvCache)[2], int8_t* pRefCache, int32_t iList,
               int32_t iBlk, int32_t iW, int32_t iH, const int16_t* pMv, const int8_t* pRef) {
  const int32_t kiRaster = g_kuiScan4[iBlk];
  const int32_t kiCache = g_kuiCache30ScanIdx[iBlk];
  if (pMv != nullptr) {
    uint32_t uiMv;
    memcpy(&uiMv, pMv, sizeof(uiMv));
    int16_t(*pPicMv)[2] = pPic != nullptr ? pPic->pMv[iList][iMbXy] : nullptr;
    for (int32_t y = 0; y < iH; ++y) {
      for (int32_t x = 0; x < iW; ++x) {
        if (pPicMv != nullptr)
          memcpy(pPicMv[kiRaster + 4 * y + x], &uiMv, sizeof(uiMv));
        if (pMvCache != nullptr)
          memcpy(pMvCache[kiCache + kMvCacheStride * y + x], &uiMv, sizeof(uiMv));
      }
    }
  }
  if (pRef != nullptr) {
    int8_t* pPicRef = pPic != nullptr ? pPic->pRefIndex[iList][iMbXy] : nullptr;
    for (int32_t y = 0; y < iH; ++y) {
      if (pPicRef != nullptr)
        memset(pPicRef + kiRaster + 4 * y, *pRef, static_cast<size_t>(iW));
      if (pRefCache != nullptr)
        memset(pRefCache + kiCache + kMvCacheStride * y, *pRef, static_cast<size_t>(iW));
    }
  }
}

}  // namespace

// ---------------- neighbours from the picture arrays ----------------

namespace {

// QuelGetMbNeighbourMotion for the first iLists lists (P_Skip needs only list 0); the other list
// is left not available.
void GetNeighbourMotion(const SPicture* pPic, int32_t iMbXy, int32_t iMbWidth, const bool kbAvail[4], int32_t iLists,
                        TagMbNeighbourMotion* pNeigh) {
  // Order A, B, C, D, matching kbAvail. On a picture edge these indices can point outside the
  // picture or into the wrong row, so they may be used only after the matching kbAvail flag has
  // been checked.
  const int32_t kiMb[4] = {iMbXy - 1, iMbXy - iMbWidth, iMbXy - iMbWidth + 1, iMbXy - iMbWidth - 1};
  // The 4x4 block of each neighbour that touches the current macroblock: the top right block of A,
  // the bottom left of B and of C, and the bottom right of D. This makes the record fit for
  // predicting a whole 16x16 partition only.
  static const uint8_t kBlk[4] = {3, 12, 12, 15};
  // Clearing first gives every entry without a valid reference a zero vector, which the median in
  // MedianPredict depends on.
  memset(pNeigh->iMv, 0, sizeof(pNeigh->iMv));
  for (int32_t n = 0; n < 4; ++n) {
    // The type is read only when the neighbour is available. An intra neighbour is reported as
    // kiRefUnused whatever its motion arrays hold, and stays distinct from an unavailable one,
    // since only the latter is replaced by D or forces a zero P_Skip vector.
    const bool kbIntra = kbAvail[n] && IsIntra(pPic->pMbType[kiMb[n]]);
    for (int32_t iList = 0; iList < LIST_A; ++iList) {
      if (!kbAvail[n] || iList >= iLists) {
        pNeigh->iRef[iList][n] = kiRefNotAvail;
        continue;
      }
      if (kbIntra || pPic->pRefIndex[iList] == nullptr) {
        pNeigh->iRef[iList][n] = kiRefUnused;
        continue;
      }
      const int8_t kiRef = pPic->pRefIndex[iList][kiMb[n]][kBlk[n]];
      // Any negative stored index becomes -1, so that a stored -2 cannot make an available
      // neighbour look unavailable.
      pNeigh->iRef[iList][n] = kiRef < 0 ? static_cast<int8_t>(kiRefUnused) : kiRef;
      if (kiRef >= 0) {
        pNeigh->iMv[iList][n][0] = pPic->pMv[iList][kiMb[n]][kBlk[n]][0];
        pNeigh->iMv[iList][n][1] = pPic->pMv[iList][kiMb[n]][kBlk[n]][1];
      }
    }
  }
}

}  // namespace

// The caller decides availability, including the same-slice condition; nothing is checked against
// the picture bounds here.
void QuelGetMbNeighbourMotion(const SPicture* pPic, int32_t iMbXy, int32_t iMbWidth, bool bLeftAvail,
                              bool bTopAvail, bool bTopRightAvail, bool bTopLeftAvail,
                              TagMbNeighbourMotion* pNeigh) {
  const bool kbAvail[4] = {bLeftAvail, bTopAvail, bTopRightAvail, bTopLeftAvail};
  GetNeighbourMotion(pPic, iMbXy, iMbWidth, kbAvail, LIST_A, pNeigh);
}

namespace {

// The co-located macroblock of kParam is usable (8.4.1.2.1): picture, type and list-0 motion present.
inline bool ColocatedPresent(const TagDirectParam& kParam) {
  // List 1 is left out on purpose, as a co-located picture may lack those arrays; the readers test
  // them separately and treat them as unused.
  const SPicture* pColPic = kParam.pColPic;
  return pColPic != nullptr && pColPic->pMbType != nullptr && pColPic->pMv[LIST_0] != nullptr &&
         pColPic->pRefIndex[LIST_0] != nullptr && kParam.iMbXy >= 0 && kParam.iMbXy < pColPic->iMbNum;
}

// Partition bits and sub-macroblock type of a direct macroblock from the co-located type.
inline void ColocatedTypeBits(const TagDirectParam& kParam, uint32_t uiColType, uint32_t* pMbTypeBits,
                              uint32_t* pSubMbType) {
  // The mask 0x20F holds the intra types and MbInter16x16, whose motion is uniform over the
  // macroblock. The plain P skip is compared for equality, so MbBSkip, which also carries
  // MbDirect, does not pass through that test.
  const bool kbCol16x16 = (uiColType & 0x20Fu) != 0 || uiColType == MbSkip;
  // Only an 8x8 co-located macroblock without direct_8x8_inference can have motion that varies per
  // 4x4 block. Otherwise 8x8 sub-blocks are enough, and the macroblock becomes 16x16 unless the
  // current type is already 8x8 or the co-located one is split.
  if ((uiColType & MbInter8x8) != 0 && !kParam.bDirect8x8Inference) {
    *pSubMbType = kuiDirectSub4x4;
    *pMbTypeBits = kuiPart8x8Bits;
  } else {
    *pSubMbType = kuiDirectSub8x8;
    *pMbTypeBits = ((kParam.uiMbType & MbInter8x8) != 0 || !kbCol16x16) ? kuiPart8x8Bits : kuiPart16x16Bits;
  }
}

// True when a co-located vector has both components within -1 .. 1.
inline bool SmallMv(const int16_t* pMv) {
  // Adding 1 and comparing as unsigned tests both bounds at once: -1, 0 and 1 become 0, 1 and 2,
  // while -2 wraps to 65535 and fails.
  return static_cast<uint16_t>(pMv[0] + 1) <= 2 && static_cast<uint16_t>(pMv[1] + 1) <= 2;
}

// 8.4.1.2.2 colZeroFlag of every raster block of the macroblock as a 16-bit mask, read straight
// from the co-located picture (the same values ColZero gives on GetColocatedMbCore's record; the
// caller has checked ColocatedPresent and that the picture is short-term).
uint32_t ColZeroMask(const TagDirectParam& kParam) {
  const SPicture* pColPic = kParam.pColPic;
  const int32_t kiXy = kParam.iMbXy;
  const uint32_t kuiColType = pColPic->pMbType[kiXy];
  // An intra co-located macroblock never sets colZeroFlag, and its motion arrays are not
  // consulted.
  if (IsIntra(kuiColType))
    return 0;
  const int8_t* kpRef0 = pColPic->pRefIndex[LIST_0][kiXy];
  const int16_t(*kpMv0)[2] = pColPic->pMv[LIST_0][kiXy];
  // P macroblock types carry no list bits; their list-1 arrays may hold stale values.
  const bool kbList1 = pColPic->pRefIndex[LIST_1] != nullptr && pColPic->pMv[LIST_1] != nullptr &&
                       (kuiColType & (MbPart0L0 | MbPart1L0 | MbPart0L1 | MbPart1L1)) != 0;
  const int8_t* kpRef1 = kbList1 ? pColPic->pRefIndex[LIST_1][kiXy] : nullptr;
  const int16_t(*kpMv1)[2] = kbList1 ? pColPic->pMv[LIST_1][kiXy] : nullptr;
  // List 0 decides whenever it has a valid reference, even if the answer is no; list 1 is looked
  // at only when the list-0 index is negative. Reference 0 and a small vector are both needed.
  auto Zero = [&](int32_t iBlk) -> bool {
    if (kpRef0[iBlk] >= 0)
      return kpRef0[iBlk] == 0 && SmallMv(kpMv0[iBlk]);
    return kbList1 && kpRef1[iBlk] == 0 && SmallMv(kpMv1[iBlk]);
  };
  uint32_t uiMask = 0;
  if (kParam.bDirect8x8Inference) {
    // Each 8x8 quadrant takes its corner block.
    static const uint8_t kCorner[4] = {0, 3, 12, 15};
    // Bit i stands for raster block i, so 0x0033 is blocks 0, 1, 4 and 5, the top left quadrant. A
    // quadrant is set or left clear as a whole, by its corner block.
    static const uint16_t kQuadrant[4] = {0x0033, 0x00CC, 0x3300, 0xCC00};
    for (int32_t q = 0; q < 4; ++q)
      if (Zero(kCorner[q]))
        uiMask |= kQuadrant[q];
    return uiMask;
  }
  for (int32_t i = 0; i < 16; ++i)
    if (Zero(i))
      uiMask |= 1u << i;
  return uiMask;
}

// GetColocatedMbCore; with bCornersOnly only the corner blocks 0, 3, 12 and 15 of the record are
// filled (all that temporal direct reads under direct_8x8_inference).
int32_t GetColocatedBlocks(const TagDirectParam& kParam, TagColocated* pCol, uint32_t* pMbTypeBits,
                           uint32_t* pSubMbType, bool bCornersOnly) {
  // 8.4.1.2.1
  if (!ColocatedPresent(kParam))
    return kiColocatedLost;
  const SPicture* pColPic = kParam.pColPic;
  const uint32_t kuiColType = pColPic->pMbType[kParam.iMbXy];
  // The type bits come from the co-located type alone and are set for intra macroblocks as well,
  // before any motion is read.
  ColocatedTypeBits(kParam, kuiColType, pMbTypeBits, pSubMbType);
  const bool kbIntra = IsIntra(kuiColType);
  // A list is read when the macroblock is inter and the list's arrays exist; P macroblock types
  // carry no list bits, and their list-1 arrays may hold stale values.
  const int8_t* kpRef[LIST_A] = {nullptr, nullptr};
  const int16_t(*kpMv[LIST_A])[2] = {nullptr, nullptr};
  for (int32_t iList = 0; iList < LIST_A; ++iList) {
    const bool kbRead = !kbIntra && pColPic->pRefIndex[iList] != nullptr && pColPic->pMv[iList] != nullptr &&
                        (iList == LIST_0 || (kuiColType & (MbPart0L0 | MbPart1L0 | MbPart0L1 | MbPart1L1)) != 0);
    if (kbRead) {
      kpRef[iList] = pColPic->pRefIndex[iList][kParam.iMbXy];
      kpMv[iList] = pColPic->pMv[iList][kParam.iMbXy];
    }
  }
  static const uint8_t kAll[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  static const uint8_t kCorners[4] = {0, 3, 12, 15};
  const uint8_t* kpBlocks = bCornersOnly ? kCorners : kAll;
  const int32_t kiBlocks = bCornersOnly ? 4 : 16;
  for (int32_t k = 0; k < kiBlocks; ++k) {
    const int32_t i = kpBlocks[k];
    pCol->bIntra[i] = kbIntra;
    // With inference on, the source is the quadrant's corner, so a full fill repeats the corner's
    // motion through the quadrant. Asking for the corners only maps each of them to itself.
    const int32_t kiSrc = ColBlock(i, kParam.bDirect8x8Inference);
    for (int32_t iList = 0; iList < LIST_A; ++iList) {
      // A list that is not read gives reference -1 and a zero vector, so callers see the same
      // thing for an intra macroblock, a missing array and a P macroblock's list 1.
      if (kpRef[iList] == nullptr) {
        pCol->iRef[iList][i] = -1;
        pCol->iMv[iList][i][0] = pCol->iMv[iList][i][1] = 0;
        continue;
      }
      pCol->iRef[iList][i] = kpRef[iList][kiSrc];
      pCol->iMv[iList][i][0] = kpMv[iList][kiSrc][0];
      pCol->iMv[iList][i][1] = kpMv[iList][kiSrc][1];
    }
  }
  return 0;
}

}  // namespace

int32_t GetColocatedMbCore(const TagDirectParam& kParam, TagColocated* pCol, uint32_t* pMbTypeBits,
                           uint32_t* pSubMbType) {
  return GetColocatedBlocks(kParam, pCol, pMbTypeBits, pSubMbType, false);
}

int32_t PredDirectSpatialCore(const TagMbNeighbourMotion& kN, const TagDirectParam& kParam, TagDirectResult* pRes) {
  if (!ColocatedPresent(kParam))
    return kiColocatedLost;
  uint32_t uiBits = 0, uiSub = 0;
  ColocatedTypeBits(kParam, kParam.pColPic->pMbType[kParam.iMbXy], &uiBits, &uiSub);
  int8_t iRef[LIST_A];
  int16_t iMv[LIST_A][2];
  for (int32_t iList = 0; iList < LIST_A; ++iList) {
    int8_t iRefC = kN.iRef[iList][kNeighC];
    if (iRefC == kiRefNotAvail)
      iRefC = kN.iRef[iList][kNeighD];
    iRef[iList] = MinPositive(kN.iRef[iList][kNeighA], MinPositive(kN.iRef[iList][kNeighB], iRefC));
  }
  bool bUse[LIST_A] = {true, true};
  bool bZeroPred = false;
  if (iRef[LIST_0] < 0 && iRef[LIST_1] < 0) {
    // directZeroPrediction
    bZeroPred = true;
    iRef[LIST_0] = iRef[LIST_1] = 0;
    SetMv(iMv[LIST_0], 0, 0);
    SetMv(iMv[LIST_1], 0, 0);
  } else {
    for (int32_t iList = 0; iList < LIST_A; ++iList) {
      if (iRef[iList] < 0) {
        bUse[iList] = false;
        iRef[iList] = -1;
        SetMv(iMv[iList], 0, 0);
      } else {
        PredMv16x16FromNeighbours(kN, iList, iRef[iList], iMv[iList]);
      }
    }
  }
  uint32_t uiListBits = 0;
  if (!bUse[LIST_0])
    uiListBits |= MbPart0L0 | MbPart1L0;
  if (!bUse[LIST_1])
    uiListBits |= MbPart0L1 | MbPart1L1;
  pRes->uiMbType = kParam.uiMbType | uiBits;
  if ((kParam.uiMbType & MbInter8x8) == 0)
    pRes->uiMbType &= ~uiListBits;
  pRes->uiSubMbType = uiSub & ~(uiListBits & (MbPart0L0 | MbPart0L1));
  for (int32_t iList = 0; iList < LIST_A; ++iList) {
    pRes->iMvp[iList][0] = iMv[iList][0];
    pRes->iMvp[iList][1] = iMv[iList][1];
    pRes->iRefIdx[iList] = iRef[iList];
  }
  // colZeroFlag only changes a list with reference 0 and a non-zero vector, and needs a
  // short-term first list-1 picture.
  bool bZeroable[LIST_A];
  for (int32_t iList = 0; iList < LIST_A; ++iList)
    bZeroable[iList] = iRef[iList] == 0 && (iMv[iList][0] != 0 || iMv[iList][1] != 0);
  const uint32_t kuiZero = !bZeroPred && (bZeroable[LIST_0] || bZeroable[LIST_1]) && !kParam.pColPic->bIsLongRef
                               ? ColZeroMask(kParam)
                               : 0;
  for (int32_t iList = 0; iList < LIST_A; ++iList) {
    memset(pRes->iRef[iList], iRef[iList], sizeof(pRes->iRef[iList]));
    uint32_t uiMv;
    int16_t iPair[2] = {iMv[iList][0], iMv[iList][1]};
    memcpy(&uiMv, iPair, sizeof(uiMv));
    const uint32_t kuiListZero = bZeroable[iList] ? kuiZero : 0;
    for (int32_t i = 0; i < 16; ++i) {
      const uint32_t kuiV = (kuiListZero >> i) & 1 ? 0u : uiMv;
      memcpy(pRes->iMv[iList][i], &kuiV, sizeof(kuiV));
    }
  }
  return 0;
}

int32_t PredDirectTemporalCore(const TagDirectParam& kParam, TagDirectResult* pRes) {
  TagColocated sCol;
  uint32_t uiBits = 0, uiSub = 0;
  // Under direct_8x8_inference only the corner blocks are predicted (and read from sCol).
  const int32_t kiRet = GetColocatedBlocks(kParam, &sCol, &uiBits, &uiSub, kParam.bDirect8x8Inference);
  if (kiRet != 0)
    return kiRet;
  pRes->uiMbType = kParam.uiMbType | uiBits;
  pRes->uiSubMbType = uiSub;
  const SPicture* pColPic = kParam.pColPic;
  // The bound keeps the search inside pRefLists and inside the scale factors that
  // ComputeColocatedTemporalScaling fills, which stop at the same limit.
  const int32_t kiNumActive = kParam.iNumRefIdxL0Active < kMaxRefListEntries - 1 ? kParam.iNumRefIdxL0Active
                                                                                  : kMaxRefListEntries - 1;
  // For an intra co-located block the defaults remain: reference 0 in both lists and zero vectors.
  auto Predict = [&](int32_t i) {
    int32_t iRefL0 = 0;
    int16_t iMvCol[2] = {0, 0};
    if (!sCol.bIntra[i]) {
      // The list-0 motion of the co-located block is preferred; its list-1 motion is used only
      // when it has no list-0 reference.
      const int32_t kiList = sCol.iRef[LIST_0][i] >= 0 ? LIST_0 : LIST_1;
      const int32_t kiRefCol = sCol.iRef[kiList][i];
      iMvCol[0] = sCol.iMv[kiList][i][0];
      iMvCol[1] = sCol.iMv[kiList][i][1];
      // MapColToList0: the lowest list-0 index showing the picture the co-located
      // block predicted from (its reference-list snapshot; 8.4.1.2.3).
      if (kiRefCol >= 0 && kiRefCol < kMaxRefListEntries && !kParam.bRefLost && kParam.pRefPic != nullptr) {
        const SPicture* pRefCol = pColPic->pRefSnapshot[kiList][kiRefCol];
        const int32_t kiPocCol = pColPic->iRefSnapshotPoc[kiList][kiRefCol];
        if (pRefCol != nullptr) {
          for (int32_t j = 0; j < kiNumActive; ++j) {
            const SPicture* pCand = kParam.pRefPic->pRefLists[LIST_0][j];
            // The snapshot index belongs to the co-located picture's own lists, so it is
            // translated by finding the same picture in the current list 0. The POC must match
            // too, because a picture object may since have come to hold another frame. Without a
            // match the index stays 0.
            if (pCand == pRefCol && pCand->iPoc == kiPocCol) {
              iRefL0 = j;
              break;
            }
          }
        }
      }
    }
    // A factor of 256 leaves the vector unchanged. With a factor of 128 and a co-located component
    // of 10, list 0 gets (1280 + 128) >> 8 = 5 and list 1 gets 5 - 10 = -5.
    const int32_t kiScale = kParam.pTemporalScale != nullptr ? kParam.pTemporalScale[iRefL0] : 256;
    const int32_t kiMvL0x = (kiScale * iMvCol[0] + 128) >> 8;
    const int32_t kiMvL0y = (kiScale * iMvCol[1] + 128) >> 8;
    pRes->iRef[LIST_0][i] = static_cast<int8_t>(iRefL0);
    pRes->iRef[LIST_1][i] = 0;
    SetMv(pRes->iMv[LIST_0][i], ClipMv(kiMvL0x), ClipMv(kiMvL0y));
    // The list-1 difference uses the unclipped list-0 value, and each result is clipped on its own
    // just before it is narrowed to 16 bits.
    SetMv(pRes->iMv[LIST_1][i], ClipMv(kiMvL0x - iMvCol[0]), ClipMv(kiMvL0y - iMvCol[1]));
  };
  if (kParam.bDirect8x8Inference) {
    // Every block of a quadrant takes the co-located corner block's motion: predict the corners,
    // copy them to the rest of their quadrants.
    static const uint8_t kCorner[4] = {0, 3, 12, 15};
    for (int32_t q = 0; q < 4; ++q)
      Predict(kCorner[q]);
    // Only the corners were filled in sCol, so the other twelve blocks must be copied from the
    // result and never passed to Predict.
    for (int32_t i = 0; i < 16; ++i) {
      const int32_t kiSrc = ColBlock(i, true);
      if (kiSrc == i)
        continue;
      for (int32_t iList = 0; iList < LIST_A; ++iList) {
        pRes->iRef[iList][i] = pRes->iRef[iList][kiSrc];
        pRes->iMv[iList][i][0] = pRes->iMv[iList][kiSrc][0];
        pRes->iMv[iList][i][1] = pRes->iMv[iList][kiSrc][1];
      }
    }
  } else {
    for (int32_t i = 0; i < 16; ++i)
      Predict(i);
  }
  // Block 0 is predicted in both branches, which makes it a valid source for the macroblock-level
  // summary; the other blocks may hold different motion.
  for (int32_t iList = 0; iList < LIST_A; ++iList) {
    pRes->iRefIdx[iList] = pRes->iRef[iList][0];
    pRes->iMvp[iList][0] = pRes->iMv[iList][0][0];
    pRes->iMvp[iList][1] = pRes->iMv[iList][0][1];
  }
  return 0;
}

// ---------------- entry points on the decoder context ----------------

namespace {

// The layer's picture takes precedence over the context's; the result is null when neither is set,
// which MotionArraysPresent catches.
SPicture* CurPicture(TagQuelDecoderContext* pCtx) {
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  return pLayer != nullptr && pLayer->pDec != nullptr ? pLayer->pDec : pCtx->pCurPicture;
}

// The layer and picture arrays the motion stores and the neighbour look-ups need are present.
bool MotionArraysPresent(const TagDqLayer* pLayer, const SPicture* pPic) {
  // Only list 0 is required here; RunDirect adds its own test for list 1, since P pictures use
  // this check as well.
  return pLayer != nullptr && pPic != nullptr && pPic->pMbType != nullptr && pPic->pMv[0] != nullptr &&
         pPic->pRefIndex[0] != nullptr && pLayer->pSliceIdc != nullptr;
}

// Neighbours A, B, C, D of the layer's current macroblock: inside the picture and in
// the same slice.
bool GatherNeighbours(TagQuelDecoderContext* pCtx, SPicture* pPic, TagMbNeighbourMotion* pNeigh,
                      int32_t iLists = LIST_A) {
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  if (!MotionArraysPresent(pLayer, pPic))
    return false;
  const int32_t kiW = pLayer->iMbWidth, kiX = pLayer->iMbX, kiY = pLayer->iMbY, kiXy = pLayer->iMbXyIndex;
  const int32_t kiSlice = pLayer->pSliceIdc[kiXy];
  const bool kbLeft = kiX > 0 && pLayer->pSliceIdc[kiXy - 1] == kiSlice;
  const bool kbTop = kiY > 0 && pLayer->pSliceIdc[kiXy - kiW] == kiSlice;
  // In the last column the index kiXy - kiW + 1 is the first macroblock of the current row, which
  // may well be in the same slice. The column test is therefore needed as well as the slice
  // comparison; the kiX > 0 tests guard the left edge in the same way.
  const bool kbTopRight = kiY > 0 && kiX + 1 < kiW && pLayer->pSliceIdc[kiXy - kiW + 1] == kiSlice;
  const bool kbTopLeft = kiY > 0 && kiX > 0 && pLayer->pSliceIdc[kiXy - kiW - 1] == kiSlice;
  const bool kbAvail[4] = {kbLeft, kbTop, kbTopRight, kbTopLeft};
  GetNeighbourMotion(pPic, kiXy, kiW, kbAvail, iLists, pNeigh);
  return true;
}

void FillDirectParam(TagQuelDecoderContext* pCtx, SPicture* pPic, TagDirectParam* pParam) {
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  const TagSliceHeaders& kSh = pLayer->sLayerInfo.sSliceHeader;
  memset(pParam, 0, sizeof(*pParam));
  // An empty list 1 leaves pColPic null, which both cores report as kiColocatedLost.
  pParam->pColPic = pCtx->sRefPic.uiRefListCount[LIST_1] > 0 ? pCtx->sRefPic.pRefLists[LIST_1][0] : nullptr;
  pParam->iMbXy = pLayer->iMbXyIndex;
  const TagSps* kpSps = kSh.pSps != nullptr ? kSh.pSps : pCtx->pSps;
  pParam->bDirect8x8Inference = kpSps != nullptr && kpSps->bDirect8x8InferenceFlag;
  // The type is taken from the picture, so the parser must have stored the direct macroblock's
  // type there before it calls a direct mode.
  pParam->uiMbType = pPic->pMbType[pLayer->iMbXyIndex];
  pParam->pRefPic = &pCtx->sRefPic;
  pParam->iNumRefIdxL0Active = kSh.uiRefCount[LIST_0];
  pParam->pTemporalScale = pCtx->sRefPic.iTemporalScale;
  // With a reference lost, the temporal mode skips its search for the co-located reference and
  // uses list-0 index 0.
  pParam->bRefLost = (pCtx->iDecodeState & DS_REF_LOST) != 0;
}

// Writes the picture arrays only; the parser's motion cache is left as it was, and
// QuelCopyMbQuadrantToCache can bring the stored motion into it.
void StoreDirect(TagQuelDecoderContext* pCtx, SPicture* pPic, const TagDirectResult& kRes) {
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  const int32_t kiXy = pLayer->iMbXyIndex;
  for (int32_t iList = 0; iList < LIST_A; ++iList) {
    if (pPic->pMv[iList] == nullptr || pPic->pRefIndex[iList] == nullptr)
      continue;
    memcpy(pPic->pMv[iList][kiXy], kRes.iMv[iList], sizeof(kRes.iMv[iList]));
    memcpy(pPic->pRefIndex[iList][kiXy], kRes.iRef[iList], sizeof(kRes.iRef[iList]));
  }
  pPic->pMbType[kiXy] = kRes.uiMbType;
  // The layer's type array may be the picture's own array; a separate one is kept equal to it.
  if (pLayer->pMbType != nullptr && pLayer->pMbType != pPic->pMbType)
    pLayer->pMbType[kiXy] = kRes.uiMbType;
}

int32_t RunDirect(TagQuelDecoderContext* pCtx, bool bSpatial, int16_t iMvp[LIST_A][2], int8_t iRef[LIST_A],
                  uint32_t& uiSubMbType) {
  SPicture* pPic = CurPicture(pCtx);
  TagMbNeighbourMotion sNeigh;
  // Temporal prediction does not look at the neighbours.
  const bool kbArrays =
      bSpatial ? GatherNeighbours(pCtx, pPic, &sNeigh) : MotionArraysPresent(pCtx->pCurrentLayer, pPic);
  // Direct modes write both lists, so the list-1 arrays must exist in the current picture. This
  // and the failure below return before the picture or the output arguments are changed.
  if (pCtx->pCurrentLayer == nullptr || !kbArrays || pPic->pMv[1] == nullptr || pPic->pRefIndex[1] == nullptr)
    return kiColocatedLost;
  TagDirectParam sParam;
  FillDirectParam(pCtx, pPic, &sParam);
  TagDirectResult sRes;
  const int32_t kiRet = bSpatial ? PredDirectSpatialCore(sNeigh, sParam, &sRes) : PredDirectTemporalCore(sParam, &sRes);
  if (kiRet != 0) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR,
            "Colocated Ref Picture for B-Slice is lost, B-Slice decoding cannot be continued!");
    return kiRet;
  }
  StoreDirect(pCtx, pPic, sRes);
  for (int32_t iList = 0; iList < LIST_A; ++iList) {
    iMvp[iList][0] = sRes.iMvp[iList][0];
    iMvp[iList][1] = sRes.iMvp[iList][1];
    iRef[iList] = sRes.iRefIdx[iList];
  }
  uiSubMbType = sRes.uiSubMbType;
  return 0;
}

}  // namespace

void PredPSkipMvFromNeighbor(TagQuelDecoderContext* pCtx, int16_t iMvp[2]) {
  TagMbNeighbourMotion sNeigh;
  // Zeroed first so that the caller gets a defined vector even when the layer or picture arrays
  // are absent.
  iMvp[0] = iMvp[1] = 0;
  if (!GatherNeighbours(pCtx, CurPicture(pCtx), &sNeigh, 1))
    return;
  PredPSkipMvCore(sNeigh, iMvp);
}

int32_t PredMvBDirectSpatial(TagQuelDecoderContext* pCtx, int16_t iMvp[LIST_A][2], int8_t iRef[LIST_A],
                             uint32_t& uiSubMbType) {
  return RunDirect(pCtx, true, iMvp, iRef, uiSubMbType);
}

// Reads the factors in sRefPic.iTemporalScale, so ComputeColocatedTemporalScaling has to run after
// the slice's lists are final and before its first macroblock.
int32_t PredBDirectTemporal(TagQuelDecoderContext* pCtx, int16_t iMvp[LIST_A][2], int8_t iRef[LIST_A],
                            uint32_t& uiSubMbType) {
  return RunDirect(pCtx, false, iMvp, iRef, uiSubMbType);
}

void ComputeColocatedTemporalScaling(TagQuelDecoderContext* pCtx) {
  TagRefPic* pRefPic = &pCtx->sRefPic;
  // Every factor is reset to the neutral 256 before the early returns, so factors of an earlier
  // slice cannot survive.
  for (int32_t i = 0; i < kMaxRefListEntries; ++i)
    pRefPic->iTemporalScale[i] = 256;
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  if (pLayer == nullptr)
    return;
  const TagSliceHeaders& kSh = pLayer->sLayerInfo.sSliceHeader;
  const SPicture* pL1 = pRefPic->uiRefListCount[LIST_1] > 0 ? pRefPic->pRefLists[LIST_1][0] : nullptr;
  if (kSh.eSliceType != B_SLICE || kSh.bDirectSpatialMvPredFlag || pL1 == nullptr)
    return;
  int32_t iPoc[kMaxRefListEntries];
  bool bLong[kMaxRefListEntries];
  int32_t iCount = 0;
  for (; iCount < kMaxRefListEntries - 1; ++iCount) {
    const SPicture* pRef = pRefPic->pRefLists[LIST_0][iCount];
    // An empty list entry borrows the list-1 POC; the distance then becomes 0 and the factor comes
    // out as 256.
    iPoc[iCount] = pRef != nullptr ? pRef->iPoc : pL1->iPoc;
    bLong[iCount] = pRef != nullptr && pRef->bIsLongRef;
  }
  QuelComputeTemporalScaleCore(kSh.iPoc, pL1->iPoc, iPoc, bLong, iCount, pRefPic->iTemporalScale);
}

void QuelCopyMbQuadrantToCache(const SPicture* pPic, int32_t iMbXy, int32_t iQuad,
                               int16_t iMvCache[LIST_A][kMvCacheSize][2], int8_t iRefCache[LIST_A][kMvCacheSize]) {
  const int32_t kiBlk = (iQuad & 3) * 4;
  for (int32_t iList = 0; iList < LIST_A; ++iList) {
    for (int32_t k = 0; k < 4; ++k) {
      const int32_t kiR = g_kuiScan4[kiBlk + k];
      const int32_t kiC = g_kuiCache30ScanIdx[kiBlk + k];
      iMvCache[iList][kiC][0] = pPic->pMv[iList][iMbXy][kiR][0];
      iMvCache[iList][kiC][1] = pPic->pMv[iList][iMbXy][kiR][1];
      iRefCache[iList][kiC] = pPic->pRefIndex[iList][iMbXy][kiR];
    }
  }
}

// ---------------- motion stores ----------------

void UpdateP16x16MotionInfo(SPicture* pPic, int32_t iMbXy, int16_t iMvCache[LIST_A][kMvCacheSize][2],
                            int8_t iRefCache[LIST_A][kMvCacheSize], int32_t iListIdx, int8_t iRef,
                            const int16_t iMv[2]) {
  StoreRect(pPic, iMbXy, iMvCache[iListIdx], iRefCache[iListIdx], iListIdx, 0, 4, 4, iMv, &iRef);
}

void UpdateP16x8MotionInfo(SPicture* pPic, int32_t iMbXy, int16_t iMvCache[LIST_A][kMvCacheSize][2],
                           int8_t iRefCache[LIST_A][kMvCacheSize], int32_t iListIdx, int32_t iPartIdx, int8_t iRef,
                           const int16_t iMv[2]) {
  // iPartIdx is a partition number here, not a block: 0 is the upper half and any other value the
  // lower half, which begins at block 8.
  StoreRect(pPic, iMbXy, iMvCache[iListIdx], iRefCache[iListIdx], iListIdx, iPartIdx == 0 ? 0 : 8, 4, 2, iMv,
            &iRef);
}

void UpdateP8x16MotionInfo(SPicture* pPic, int32_t iMbXy, int16_t iMvCache[LIST_A][kMvCacheSize][2],
                           int8_t iRefCache[LIST_A][kMvCacheSize], int32_t iListIdx, int32_t iPartIdx, int8_t iRef,
                           const int16_t iMv[2]) {
  // The right half begins at block 4 in decoding order, which is raster block 2 in the top row.
  StoreRect(pPic, iMbXy, iMvCache[iListIdx], iRefCache[iListIdx], iListIdx, iPartIdx == 0 ? 0 : 4, 2, 4, iMv,
            &iRef);
}

// Stores the index without a vector, so that references can be in place before the vectors are
// predicted; UpdateP16x16MotionOnly is the counterpart for the vector.
void UpdateP16x16RefIdx(SPicture* pPic, int32_t iMbXy, int8_t iRefCache[LIST_A][kMvCacheSize], int32_t iListIdx,
                        int8_t iRef) {
  StoreRect(pPic, iMbXy, nullptr, iRefCache[iListIdx], iListIdx, 0, 4, 4, nullptr, &iRef);
}

void UpdateP16x16MotionOnly(SPicture* pPic, int32_t iMbXy, int16_t iMvCache[LIST_A][kMvCacheSize][2],
                            int32_t iListIdx, const int16_t iMv[2]) {
  StoreRect(pPic, iMbXy, iMvCache[iListIdx], nullptr, iListIdx, 0, 4, 4, iMv, nullptr);
}

void Update8x8RefIdx(SPicture* pPic, int32_t iMbXy, int8_t iRefCache[LIST_A][kMvCacheSize], int32_t iListIdx,
                     int32_t iBlk, int8_t iRef) {
  // Masking with 12 moves any block to the first one of its quadrant, for example 6 to 4, so the
  // 2x2 store cannot straddle two quadrants.
  StoreRect(pPic, iMbXy, nullptr, iRefCache[iListIdx], iListIdx, iBlk & 12, 2, 2, nullptr, &iRef);
}

void UpdateSubMbMotion(SPicture* pPic, int32_t iMbXy, int16_t iMvCache[LIST_A][kMvCacheSize][2],
                       int32_t iListIdx, int32_t iBlk, int32_t iW, int32_t iH, const int16_t iMv[2]) {
  // Sub-macroblock parts are one or two blocks wide and high; any other size is ignored without a
  // store.
  if (iW < 1 || iH < 1 || iW > 2 || iH > 2)
    return;
  StoreRect(pPic, iMbXy, iMvCache[iListIdx], nullptr, iListIdx, iBlk & 15, iW, iH, iMv, nullptr);
}

void UpdateP16x8RefIdxCabac(SPicture* pPic, int32_t iMbXy, int8_t iRefCache[LIST_A][kMvCacheSize],
                            int32_t iListIdx, int32_t iPartIdx, int8_t iRef) {
  StoreRect(pPic, iMbXy, nullptr, iRefCache[iListIdx], iListIdx, iPartIdx == 0 ? 0 : 8, 4, 2, nullptr, &iRef);
}

void UpdateP8x16RefIdxCabac(SPicture* pPic, int32_t iMbXy, int8_t iRefCache[LIST_A][kMvCacheSize],
                            int32_t iListIdx, int32_t iPartIdx, int8_t iRef) {
  StoreRect(pPic, iMbXy, nullptr, iRefCache[iListIdx], iListIdx, iPartIdx == 0 ? 0 : 4, 2, 4, nullptr, &iRef);
}

void UpdateP8x8RefIdxCabac(SPicture* pPic, int32_t iMbXy, int8_t iRefCache[LIST_A][kMvCacheSize], int32_t iListIdx,
                           int32_t iBlk, int8_t iRef) {
  StoreRect(pPic, iMbXy, nullptr, iRefCache[iListIdx], iListIdx, iBlk & 12, 2, 2, nullptr, &iRef);
}

void UpdateP8x8RefCacheIdxCabac(int8_t iRefCache[LIST_A][kMvCacheSize], int32_t iListIdx, int32_t iBlk,
                                int8_t iRef) {
  // The null picture limits the store to the cache, so the index kept for later macroblocks stays
  // as it was.
  StoreRect(nullptr, 0, nullptr, iRefCache[iListIdx], iListIdx, iBlk & 12, 2, 2, nullptr, &iRef);
}

namespace {

void StoreMvdRect(int16_t (*pMvdMb)[2], int16_t iMvdCache[kMvCacheSize][2], int32_t iBlk, int32_t iW, int32_t iH,
                  const int16_t iMvd[2]) {
  const int32_t kiRaster = g_kuiScan4[iBlk];
  const int32_t kiCache = g_kuiCache30ScanIdx[iBlk];
  for (int32_t y = 0; y < iH; ++y) {
    for (int32_t x = 0; x < iW; ++x) {
      if (pMvdMb != nullptr) {
        pMvdMb[kiRaster + 4 * y + x][0] = iMvd[0];
        pMvdMb[kiRaster + 4 * y + x][1] = iMvd[1];
      }
      if (iMvdCache != nullptr) {
        iMvdCache[kiCache + kMvCacheStride * y + x][0] = iMvd[0];
        iMvdCache[kiCache + kMvCacheStride * y + x][1] = iMvd[1];
      }
    }
  }
}

}  // namespace

void UpdateP16x16MvdCabac(int16_t (*pMvdMb)[2], int16_t iMvdCache[kMvCacheSize][2], const int16_t iMvd[2]) {
  StoreMvdRect(pMvdMb, iMvdCache, 0, 4, 4, iMvd);
}

void UpdateP16x8MvdCabac(int16_t (*pMvdMb)[2], int16_t iMvdCache[kMvCacheSize][2], int32_t iPartIdx,
                         const int16_t iMvd[2]) {
  StoreMvdRect(pMvdMb, iMvdCache, iPartIdx == 0 ? 0 : 8, 4, 2, iMvd);
}

void UpdateP8x16MvdCabac(int16_t (*pMvdMb)[2], int16_t iMvdCache[kMvCacheSize][2], int32_t iPartIdx,
                         const int16_t iMvd[2]) {
  StoreMvdRect(pMvdMb, iMvdCache, iPartIdx == 0 ? 0 : 4, 2, 4, iMvd);
}

void UpdateP16x16DirectCabac(int8_t* pDirectMb, int8_t* pDirectCache) {
  for (int32_t k = 0; k < 16; ++k) {
    if (pDirectMb != nullptr)
      pDirectMb[g_kuiScan4[k]] = 1;
    if (pDirectCache != nullptr)
      pDirectCache[g_kuiCache30ScanIdx[k]] = 1;
  }
}

void UpdateP8x8DirectCabac(int8_t* pDirectMb, int8_t* pDirectCache, int32_t iBlk) {
  const int32_t kiFirst = iBlk & 12;
  for (int32_t k = kiFirst; k < kiFirst + 4; ++k) {
    if (pDirectMb != nullptr)
      pDirectMb[g_kuiScan4[k]] = 1;
    if (pDirectCache != nullptr)
      pDirectCache[g_kuiCache30ScanIdx[k]] = 1;
  }
}

void CopyRectBlock4Cols(void* pDst, const void* kpSrc, int32_t iDstStride, int32_t iSrcStride, int32_t iElemWidth,
                        int32_t iCount) {
  uint8_t* pD = static_cast<uint8_t*>(pDst);
  const uint8_t* pS = static_cast<const uint8_t*>(kpSrc);
  // iCount elements of iElemWidth bytes are copied in each of 4 rows, such as 8 bytes for four
  // 2-byte elements. Both strides are in bytes, and source and destination rows must not overlap,
  // as memcpy requires.
  const int32_t kiRowBytes = iElemWidth * iCount;
  for (int32_t y = 0; y < 4; ++y)
    memcpy(pD + y * iDstStride, pS + y * iSrcStride, static_cast<size_t>(kiRowBytes));
}

}  // namespace QuelDec
