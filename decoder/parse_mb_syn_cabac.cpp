// Zorvan. Licensed under the BSD 2-Clause licence.
// parse_mb_syn_cabac.cpp: CABAC macroblock layer of I, P and B slices: binarizations, context selection
// (H.264 9.3.2, 9.3.3.1), residual blocks with dequantisation, I_PCM and the skip paths
#include "decoder/parse_mb_syn_cabac.h"

#include <string.h>

#include "decoder/cavlc_residual.h"
#include "decoder/coeff_clear.h"
#include "decoder/dec_bit_reader.h"
#include "decoder/decoder_context.h"
#include "decoder/mb_errors.h"
#include "decoder/mb_neighbor.h"
#include "decoder/mv_pred.h"
#include "decoder/parse_intra_mode.h"

namespace QuelDec {

namespace {

// ctxIdxOffset of the syntax elements (Table 9-34).
enum {
  kCtxMbTypeI = 3,
  kCtxSkipP = 11,
  kCtxMbTypeP = 14,
  kCtxMbTypePIntra = 17,
  kCtxSubMbTypeP = 21,
  kCtxSkipB = 24,
  kCtxMbTypeB = 27,
  kCtxMbTypeBIntra = 32,
  kCtxSubMbTypeB = 36,
  kCtxMvdX = 40,
  kCtxMvdY = 47,
  kCtxRefIdx = 54,
  kCtxQpDelta = 60,
  kCtxChromaPred = 64,
  kCtxPrevIntraPred = 68,
  kCtxRemIntraPred = 69,
  kCtxCbpLuma = 73,
  kCtxCbpChroma = 77,
  kCtxCbf = 85,
  kCtxSig = 105,
  kCtxLast = 166,
  kCtxLevel = 227,
  kCtxTransform8x8 = 399,
  kCtxSig8x8 = 402,
  kCtxLast8x8 = 417,
  kCtxLevel8x8 = 426
};

// ctxBlockCat offsets (Table 9-40) and the greater-than-one cap of 9.3.3.1.3 per category 0..5.
const uint8_t kuiCbfOffset[6] = {0, 4, 8, 12, 16, 0};
const uint8_t kuiSigOffset[6] = {0, 15, 29, 44, 47, 0};
const uint8_t kuiLevelOffset[6] = {0, 10, 20, 30, 39, 0};
const uint8_t kuiGt1Cap[6] = {4, 4, 4, 3, 4, 4};

// Coefficients of a block of ctxBlockCat iCat (maxNumCoeff of 7.3.5.3.3).
constexpr int32_t BlockCoeffCount(int32_t iCat) {
  return iCat == 5 ? 64 : (iCat == 3 ? 4 : ((iCat == 1 || iCat == 4) ? 15 : 16));
}

// Significance map of one block of category kCat on the local engine: the scan positions of the
// coefficients in increasing order into puiFound; returns their count (1..maxNumCoeff). The
// context increments of 9.3.3.1.3 are fixed per category at compile time: levelListIdx for 4x4
// blocks, Min(levelListIdx, 2) for chroma DC, Table 9-43 for 8x8 blocks.
template <int32_t kCat>
ZORVAN_CABAC_INLINE int32_t SignificanceMap(SQuelCabacLocal* pEng, SQuel_Cabac_Element* pCabacCtx, uint8_t* puiFound) {
  constexpr int32_t kiMax = BlockCoeffCount(kCat);
  SQuel_Cabac_Element* pSig = pCabacCtx + (kCat == 5 ? kCtxSig8x8 : kCtxSig + kuiSigOffset[kCat]);
  SQuel_Cabac_Element* pLast = pCabacCtx + (kCat == 5 ? kCtxLast8x8 : kCtxLast + kuiSigOffset[kCat]);
  SQuelCabacLocal sEng = *pEng;
  int32_t iCount = 0;
  for (int32_t i = 0; i < kiMax - 1; i++) {
    const int32_t iSigInc = kCat == 5 ? g_kuiSignificantCoeffFlagOffset8x8[i] : (kCat == 3 ? (i < 2 ? i : 2) : i);
    if (sEng.Bin(pSig + iSigInc)) {
      puiFound[iCount++] = static_cast<uint8_t>(i);
      const int32_t iLastInc = kCat == 5 ? g_kuiLastCoeffFlagOffset8x8[i] : iSigInc;
      if (sEng.Bin(pLast + iLastInc)) {
        *pEng = sEng;
        return iCount;
      }
    }
  }
  puiFound[iCount++] = static_cast<uint8_t>(kiMax - 1);
  *pEng = sEng;
  return iCount;
}

// coeff_abs_level_minus1 and coeff_sign_flag of iCount coefficients (highest position first) of
// a block of category kCat. Returns 0 or ERR_CABAC_UNEXPECTED_VALUE.
template <int32_t kCat>
ZORVAN_CABAC_INLINE int32_t CoefficientLevels(SQuelCabacLocal* pEng, SQuel_Cabac_Element* pCabacCtx, int32_t iCount,
                                 int32_t* piLevels) {
  SQuel_Cabac_Element* pLevel = pCabacCtx + (kCat == 5 ? kCtxLevel8x8 : kCtxLevel + kuiLevelOffset[kCat]);
  constexpr int32_t kiCap = kCat == 3 ? 3 : 4;
  SQuelCabacLocal sEng = *pEng;
  int32_t iEq1 = 0, iGt1 = 0;
  for (int32_t k = 0; k < iCount; k++) {
    // 9.3.3.1.3: bin 0 at 0 once a level above 1 was seen, else 1 + the count of ones (max 4).
    const int32_t iInc0 = iGt1 ? 0 : (iEq1 < 3 ? 1 + iEq1 : 4);
    int32_t iAbs = 1;
    if (sEng.Bin(pLevel + iInc0)) {
      uint32_t uiVal = 0;
      const int32_t iRet = CabacLevelMinus1(&sEng, pLevel + 5 + (iGt1 < kiCap ? iGt1 : kiCap), &uiVal);
      if (iRet) {
        *pEng = sEng;
        return iRet;
      }
      // 8-bit coefficient levels lie in -2^15 .. 2^15 - 1 (7.4.5.3.3); larger values are damage.
      iAbs = uiVal >= 32767 ? 32768 : static_cast<int32_t>(uiVal) + 1;
      iGt1++;
    } else {
      iEq1++;
    }
    piLevels[k] = sEng.Bypass() ? -iAbs : (iAbs > 32767 ? 32767 : iAbs);
  }
  *pEng = sEng;
  return 0;
}

// Bits of pCbfDc.
enum { kCbfDcLuma = 1, kCbfDcCb = 2, kCbfDcCr = 4 };

// Intra16x16 coded block pattern by (I-slice mb_type - 1) >> 2.
const uint8_t kuiI16Cbp[6] = {0, 16, 32, 15, 31, 47};

inline int32_t Clip3(int32_t iMin, int32_t iMax, int32_t v) { return v < iMin ? iMin : (v > iMax ? iMax : v); }

// Everything the element parsers of one macroblock share.
struct TagCabacMb {
  TagQuelDecoderContext* pCtx;
  TagDqLayer* pLayer;
  SQuelCabacDecEngine* pEngine;
  SQuel_Cabac_Element* pCabacCtx;
  SPicture* pPic;
  int32_t iMbXy;
  TagNeighborAvail sNeigh;
  TagMbCache sCache;
  bool bMonochrome;
};

SPicture* CurrentPicture(TagQuelDecoderContext* pCtx) {
  return pCtx->pCurrentLayer->pDec ? pCtx->pCurrentLayer->pDec : pCtx->pCurPicture;
}

bool SingleThreaded(const TagQuelDecoderContext* pCtx) { return pCtx->pThreadSlot == nullptr; }

int32_t ErrorConMethod(const TagQuelDecoderContext* pCtx) { return pCtx->pParam ? pCtx->pParam->eErrorConMethod : 0; }

// --- intra-mode readers for the shared mode parsers ---------------------------------------------

int32_t ReadPrevIntraFlag(void* pUser, uint32_t* pFlag) {
  TagCabacMb* pMb = static_cast<TagCabacMb*>(pUser);
  return DecodeBinCabac(pMb->pEngine, pMb->pCabacCtx + kCtxPrevIntraPred, pFlag);
}

int32_t ReadRemIntraMode(void* pUser, uint32_t* pRem) {
  TagCabacMb* pMb = static_cast<TagCabacMb*>(pUser);
  *pRem = 0;
  // Three bins, least significant first (9.3.2.x FL binarization).
  for (int32_t i = 0; i < 3; i++) {
    uint32_t uiBin = 0;
    int32_t iRet = DecodeBinCabac(pMb->pEngine, pMb->pCabacCtx + kCtxRemIntraPred, &uiBin);
    if (iRet) return iRet;
    *pRem |= uiBin << i;
  }
  return 0;
}

// 9.3.3.1.1.8: a neighbour adds 1 when it is intra (not I_PCM) with a chroma mode other than DC.
int32_t ChromaPredCond(const TagDqLayer* pLayer, bool bAvail, uint32_t uiType, int32_t iMbXy) {
  if (!bAvail || !IsIntraMbType(uiType) || (uiType & MbIntraPcm)) return 0;
  const int32_t iMode = pLayer->pChromaPredMode[iMbXy];
  return (iMode >= 1 && iMode <= 3) ? 1 : 0;
}

int32_t ReadIntraChromaMode(void* pUser, TagNeighborAvail* pNeighAvail, uint32_t* pMode) {
  TagCabacMb* pMb = static_cast<TagCabacMb*>(pUser);
  const TagDqLayer* kpLayer = pMb->pLayer;
  const int32_t iInc = ChromaPredCond(kpLayer, pNeighAvail->iLeftAvail, pNeighAvail->iLeftType, pMb->iMbXy - 1) +
                       ChromaPredCond(kpLayer, pNeighAvail->iTopAvail, pNeighAvail->iTopType,
                                      pMb->iMbXy - kpLayer->iMbWidth);
  int32_t iMode = 0;
  int32_t iRet = ParseIntraPredModeChromaCabac(pMb->pEngine, pMb->pCabacCtx, iInc, &iMode);
  *pMode = static_cast<uint32_t>(iMode);
  return iRet;
}

void InitCabacIntraModeReader(TagIntraModeReader* pReader, TagCabacMb* pMb) {
  pReader->pUser = pMb;
  pReader->pfnPrevIntraPredModeFlag = ReadPrevIntraFlag;
  pReader->pfnRemIntraPredMode = ReadRemIntraMode;
  pReader->pfnIntraChromaPredMode = ReadIntraChromaMode;
}

// --- per-macroblock array helpers ----------------------------------------------------------------

void SetChromaQps(TagDqLayer* pLayer, int32_t iMbXy, int32_t iQp) {
  const TagPps* kpPps = pLayer->sLayerInfo.sSliceHeader.pPps;
  for (int32_t c = 0; c < 2; c++)
    pLayer->pChromaQp[iMbXy][c] =
        static_cast<int8_t>(g_kuiChromaQpTable[Clip3(0, 51, iQp + kpPps->iChromaQpIndexOffset[c])]);
}

// Motion of an intra macroblock: no list used.
void ClearMotion(SPicture* pPic, TagDqLayer* pLayer, int32_t iMbXy) {
  for (int32_t l = 0; l < LIST_A; l++) {
    if (pPic && pPic->pRefIndex[l]) memset(pPic->pRefIndex[l][iMbXy], -1, 16);
    if (pPic && pPic->pMv[l]) memset(pPic->pMv[l][iMbXy], 0, sizeof(pPic->pMv[l][iMbXy]));
    if (pLayer->pRefIndex[l] && (!pPic || pLayer->pRefIndex[l] != pPic->pRefIndex[l]))
      memset(pLayer->pRefIndex[l][iMbXy], -1, 16);
    if (pLayer->pMv[l] && (!pPic || pLayer->pMv[l] != pPic->pMv[l]))
      memset(pLayer->pMv[l][iMbXy], 0, sizeof(pLayer->pMv[l][iMbXy]));
  }
}

// Motion, motion-vector-difference and direct caches of an inter macroblock from the left, top,
// top-left and top-right neighbours (8.4.1.3.2 neighbour positions; 9.3.3.1.1.6/7 for the CABAC
// caches).
// Fills kN bytes (at least 16) with uiValue by 16-byte vector stores, the last one overlapping: a
// memset of these sizes becomes a string instruction whose slow start costs more than the stores.
template <size_t kN>
ZORVAN_CABAC_INLINE void FillBytes(void* pDst, uint8_t uiValue) {
  static_assert(kN >= 16, "at least one vector");
  typedef uint8_t TagVec16 __attribute__((vector_size(16)));
  const TagVec16 kFill = TagVec16{} + uiValue;
  uint8_t* p = static_cast<uint8_t*>(pDst);
  for (size_t i = 0; i + 16 <= kN; i += 16) {
    __asm__("" : "+r"(p));  // keeps the compiler from merging the stores back into the memset
    __builtin_memcpy(p + i, &kFill, 16);
  }
  if (kN % 16) __builtin_memcpy(p + kN - 16, &kFill, 16);
}

void QuelFillCacheInterCabac(TagCabacMb* pMb, int32_t iListCount) {
  TagDqLayer* pLayer = pMb->pLayer;
  TagMbCache* pCache = &pMb->sCache;
  const TagNeighborAvail& n = pMb->sNeigh;
  const int32_t iMbXy = pMb->iMbXy, iW = pLayer->iMbWidth;
  FillBytes<sizeof(pCache->iDirectCache)>(pCache->iDirectCache, 0);
  FillBytes<sizeof(pCache->iMvCache)>(pCache->iMvCache, 0);
  FillBytes<sizeof(pCache->iMvdCache)>(pCache->iMvdCache, 0);
  FillBytes<sizeof(pCache->iRefIdxCache)>(pCache->iRefIdxCache, static_cast<uint8_t>(kiRefNotAvail));
  struct Src {
    bool bAvail;
    uint32_t uiType;
    int32_t iMb;
  };
  const Src kLeft = {n.iLeftAvail != 0, n.iLeftType, iMbXy - 1};
  const Src kTop = {n.iTopAvail != 0, n.iTopType, iMbXy - iW};
  const Src kTopLeft = {n.iLeftTopAvail != 0, n.iLeftTopType, iMbXy - iW - 1};
  const Src kTopRight = {n.iRightTopAvail != 0, n.iRightTopType, iMbXy - iW + 1};
  for (int32_t l = 0; l < LIST_A; l++) {
    if (l >= iListCount) continue;
    // One cache entry from raster block iBlk of neighbour s.
    auto put = [&](int32_t iEntry, const Src& s, int32_t iBlk) {
      if (!s.bAvail) return;  // kiRefNotAvail from the clear above
      if (!IsInterMbType(s.uiType)) {
        pCache->iRefIdxCache[l][iEntry] = kiRefUnused;
        return;
      }
      pCache->iRefIdxCache[l][iEntry] = pLayer->pRefIndex[l][s.iMb][iBlk];
      memcpy(pCache->iMvCache[l][iEntry], pLayer->pMv[l][s.iMb][iBlk], 4);
      memcpy(pCache->iMvdCache[l][iEntry], pLayer->pMvd[l][s.iMb][iBlk], 4);
      if (l == 0) pCache->iDirectCache[iEntry] = pLayer->pDirect[s.iMb][iBlk];
    };
    put(0, kTopLeft, 15);
    // The bottom row of the top neighbour (blocks 12..15) into entries 1..4, as fixed-size copies.
    if (kTop.bAvail) {
      if (IsInterMbType(kTop.uiType)) {
        memcpy(&pCache->iRefIdxCache[l][1], &pLayer->pRefIndex[l][kTop.iMb][12], 4);
        memcpy(pCache->iMvCache[l][1], pLayer->pMv[l][kTop.iMb][12], 16);
        memcpy(pCache->iMvdCache[l][1], pLayer->pMvd[l][kTop.iMb][12], 16);
        if (l == 0) memcpy(&pCache->iDirectCache[1], &pLayer->pDirect[kTop.iMb][12], 4);
      } else {
        memset(&pCache->iRefIdxCache[l][1], kiRefUnused, 4);
      }
    }
    put(5, kTopRight, 12);
    for (int32_t i = 0; i < 4; i++) put(6 + 6 * i, kLeft, 3 + 4 * i);
  }
}

// Resets the inside reference entries of one list to "not yet decoded" (8.4.1.3.2: partitions
// later in decoding order are not available).
void ResetInsideRefs(TagMbCache* pCache, int32_t iList) {
  for (int32_t k = 0; k < 16; k++) pCache->iRefIdxCache[iList][g_kuiCache30ScanIdx[k]] = kiRefNotAvail;
}

// One (x, y) pair of int16 values into the iW x iH rectangle at raster position iRaster of a
// 16-entry macroblock row and at cache position iCache of a 30-entry cache row (6 per line), as
// 32-bit stores.
void StorePairRect(int16_t (*pMbRow)[2], int16_t (*pCacheRow)[2], int32_t iRaster, int32_t iCache, int32_t iW,
                   int32_t iH, const int16_t kiPair[2]) {
  uint32_t uiRow[4];
  memcpy(&uiRow[0], kiPair, 4);
  uiRow[1] = uiRow[2] = uiRow[3] = uiRow[0];
  // Widths are 1, 2 or 4 blocks: one store of that many pairs per line.
  for (int32_t y = 0; y < iH; y++) {
    if (iW == 4) {
      memcpy(pMbRow[iRaster + 4 * y], uiRow, 16);
      memcpy(pCacheRow[iCache + 6 * y], uiRow, 16);
    } else if (iW == 2) {
      memcpy(pMbRow[iRaster + 4 * y], uiRow, 8);
      memcpy(pCacheRow[iCache + 6 * y], uiRow, 8);
    } else {
      memcpy(pMbRow[iRaster + 4 * y], uiRow, 4);
      memcpy(pCacheRow[iCache + 6 * y], uiRow, 4);
    }
  }
}

void StoreMvdRect(TagCabacMb* pMb, int32_t iList, int32_t iBlk, int32_t iW, int32_t iH, const int16_t iMvd[2]) {
  StorePairRect(pMb->pLayer->pMvd[iList][pMb->iMbXy], pMb->sCache.iMvdCache[iList], g_kuiScan4[iBlk],
                g_kuiCache30ScanIdx[iBlk], iW, iH, iMvd);
}

void StoreRefRect(TagCabacMb* pMb, int32_t iList, int32_t iBlk, int32_t iW, int32_t iH, int8_t iRef) {
  const int32_t iRaster = g_kuiScan4[iBlk];
  const int32_t iCache = g_kuiCache30ScanIdx[iBlk];
  int8_t* pRefMb = pMb->pLayer->pRefIndex[iList][pMb->iMbXy];
  // Widths are 1, 2 or 4 blocks: one store per line (no call for a variable-length memset).
  const uint32_t uiQuad = 0x01010101u * static_cast<uint8_t>(iRef);
  int8_t* pRefCache = pMb->sCache.iRefIdxCache[iList];
  for (int32_t y = 0; y < iH; y++) {
    if (iW == 4) {
      memcpy(pRefMb + iRaster + 4 * y, &uiQuad, 4);
      memcpy(pRefCache + iCache + 6 * y, &uiQuad, 4);
    } else if (iW == 2) {
      memcpy(pRefMb + iRaster + 4 * y, &uiQuad, 2);
      memcpy(pRefCache + iCache + 6 * y, &uiQuad, 2);
    } else {
      pRefMb[iRaster + 4 * y] = iRef;
      pRefCache[iCache + 6 * y] = iRef;
    }
  }
}

void StoreMvRect(TagCabacMb* pMb, int32_t iList, int32_t iBlk, int32_t iW, int32_t iH, const int16_t iMv[2]) {
  StorePairRect(pMb->pLayer->pMv[iList][pMb->iMbXy], pMb->sCache.iMvCache[iList], g_kuiScan4[iBlk],
                g_kuiCache30ScanIdx[iBlk], iW, iH, iMv);
}

// The reference-concealed rule after a valid index (Part of the macroblock layer's error handling).
void UpdateRefConcealed(TagQuelDecoderContext* pCtx, const SPicture* kpRef) {
  if (pCtx->bMbRefConcealed || pCtx->pCurrentLayer->bRefListIncomplete || !kpRef ||
      (!kpRef->bComplete && SingleThreaded(pCtx)))
    pCtx->bMbRefConcealed = true;
}

// ref_idx of list iList for the partition whose first block has decoding index iBlk; checks it
// against the list (error concealment decides whether a bad index fails).
int32_t ParseRefIdx(TagCabacMb* pMb, int32_t iList, int32_t iBlk, int8_t* pRef) {
  TagQuelDecoderContext* pCtx = pMb->pCtx;
  const TagSliceHeaders& kSh = pMb->pLayer->sLayerInfo.sSliceHeader;
  const int32_t iActive = kSh.uiRefCount[iList];
  int32_t iRef = 0;
  if (iActive > 1) {
    const int32_t iCache = g_kuiCache30ScanIdx[iBlk];
    const int8_t* kpRefs = pMb->sCache.iRefIdxCache[iList];
    const int8_t* kpDirect = pMb->sCache.iDirectCache;
    const int32_t iA = (kpRefs[iCache - 1] > 0 && !kpDirect[iCache - 1]) ? 1 : 0;
    const int32_t iB = (kpRefs[iCache - 6] > 0 && !kpDirect[iCache - 6]) ? 1 : 0;
    int32_t iRet = ParseRefIdxCabac(pMb->pEngine, pMb->pCabacCtx, iA + 2 * iB, &iRef);
    if (iRet) return iRet;
  }
  const SPicture* kpRef =
      (iRef >= 0 && iRef < kMaxRefListEntries - 1) ? pCtx->sRefPic.pRefLists[iList][iRef] : nullptr;
  if (iRef < 0 || iRef >= iActive || !kpRef) {
    pCtx->bMbRefConcealed = true;
    if (ErrorConMethod(pCtx) == 0) return ERR_MB_REF_INDEX;
    pCtx->iDecodeState |= DS_BITSTREAM_ERROR;
    iRef = 0;
  } else {
    UpdateRefConcealed(pCtx, kpRef);
  }
  *pRef = static_cast<int8_t>(iRef);
  return 0;
}

int16_t ClipMv(int32_t v) { return static_cast<int16_t>(Clip3(-32768, 32767, v)); }

void CheckVerticalMv(TagQuelDecoderContext* pCtx, int32_t iMvY) {
  const TagSps* kpSps = pCtx->pCurrentLayer->sLayerInfo.sSliceHeader.pSps;
  if (kpSps && kpSps->pSLevelLimits &&
      (iMvY < kpSps->pSLevelLimits->iMinVmv || iMvY > kpSps->pSLevelLimits->iMaxVmv))
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING, "invalid syntax vertical mv %d", iMvY);
}

// mvd of one partition (both components) with the contexts of 9.3.3.1.1.7, then the vector.
int32_t ParseMvdAndStore(TagCabacMb* pMb, int32_t iList, int32_t iBlk, int32_t iW, int32_t iH,
                         const int16_t iMvp[2]) {
  const int32_t iCache = g_kuiCache30ScanIdx[iBlk];
  const int16_t (*kpMvd)[2] = pMb->sCache.iMvdCache[iList];
  int16_t iMvd[2], iMv[2];
  SQuelCabacLocal sEng;  // both components on the engine in registers
  sEng.Take(pMb->pEngine);
  int32_t iRet = 0;
  for (int32_t c = 0; c < 2 && !iRet; c++) {
    const int32_t iA = kpMvd[iCache - 1][c] < 0 ? -kpMvd[iCache - 1][c] : kpMvd[iCache - 1][c];
    const int32_t iB = kpMvd[iCache - 6][c] < 0 ? -kpMvd[iCache - 6][c] : kpMvd[iCache - 6][c];
    // 9.3.3.1.1.7: increment 0 below 3, 1 up to 32, 2 above.
    const int32_t iSum = iA + iB;
    int32_t iVal = 0;
    iRet = CabacMvd(&sEng, pMb->pCabacCtx + (c ? kCtxMvdY : kCtxMvdX), iSum < 3 ? 0 : (iSum > 32 ? 2 : 1), &iVal);
    iMvd[c] = ClipMv(iVal);
    iMv[c] = ClipMv(iMvp[c] + iVal);
  }
  sEng.Put(pMb->pEngine);
  if (sEng.Failed()) return ERR_CABAC_NO_BS_TO_READ;
  if (iRet) return iRet;
  CheckVerticalMv(pMb->pCtx, iMv[1]);
  StoreMvdRect(pMb, iList, iBlk, iW, iH, iMvd);
  StoreMvRect(pMb, iList, iBlk, iW, iH, iMv);
  return 0;
}

// --- inter motion ----------------------------------------------------------------------------

// Partition geometry of a 16x16 / 16x8 / 8x16 macroblock: first decoding block, width, height.
void PartGeometry(uint32_t uiType, int32_t iPart, int32_t* pBlk, int32_t* pW, int32_t* pH) {
  if (uiType & MbInter16x8) {
    *pBlk = iPart * 8;
    *pW = 4;
    *pH = 2;
  } else if (uiType & MbInter8x16) {
    *pBlk = iPart * 4;
    *pW = 2;
    *pH = 4;
  } else {
    *pBlk = 0;
    *pW = 4;
    *pH = 4;
  }
}

void PredPartMv(TagCabacMb* pMb, uint32_t uiType, int32_t iList, int32_t iBlk, int8_t iRef, int16_t iMvp[2]) {
  TagMbCache* c = &pMb->sCache;
  if (uiType & MbInter16x8)
    PredInter16x8Mv(c->iMvCache, c->iRefIdxCache, iList, iBlk, iRef, iMvp);
  else if (uiType & MbInter8x16)
    PredInter8x16Mv(c->iMvCache, c->iRefIdxCache, iList, iBlk, iRef, iMvp);
  else
    PredMv(c->iMvCache, c->iRefIdxCache, iList, iBlk, 4, iRef, iMvp);
}

// 16x16, 16x8 and 8x16 partitions (P and B): references of list 0 then list 1, then the
// differences of list 0 then list 1 (7.3.5.1).
int32_t ParsePartitionMotion(TagCabacMb* pMb, uint32_t uiType, int32_t iPartCount, int32_t iListCount) {
  int8_t iRef[LIST_A][2] = {{-1, -1}, {-1, -1}};
  const uint32_t kuiUse[LIST_A][2] = {{MbPart0L0, MbPart1L0}, {MbPart0L1, MbPart1L1}};
  const bool bP = iListCount == 1;
  for (int32_t l = 0; l < iListCount; l++)
    for (int32_t p = 0; p < iPartCount; p++) {
      int32_t iBlk, iW, iH;
      PartGeometry(uiType, p, &iBlk, &iW, &iH);
      if (bP || (uiType & kuiUse[l][p])) {
        int32_t iRet = ParseRefIdx(pMb, l, iBlk, &iRef[l][p]);
        if (iRet) return iRet;
      } else {
        static const int16_t kiZero[2] = {0, 0};
        StoreMvRect(pMb, l, iBlk, iW, iH, kiZero);
      }
      StoreRefRect(pMb, l, iBlk, iW, iH, iRef[l][p]);
    }
  for (int32_t l = 0; l < iListCount; l++)
    for (int32_t p = 0; p < iPartCount; p++) {
      int32_t iBlk, iW, iH;
      PartGeometry(uiType, p, &iBlk, &iW, &iH);
      if (!bP && !(uiType & kuiUse[l][p])) continue;
      int16_t iMvp[2];
      PredPartMv(pMb, uiType, l, iBlk, iRef[l][p], iMvp);
      int32_t iRet = ParseMvdAndStore(pMb, l, iBlk, iW, iH, iMvp);
      if (iRet) return iRet;
    }
  return 0;
}

// Sub-macroblock partition geometry: (first block offset within the quadrant, width, height).
void SubPartGeometry(uint32_t uiSubType, int32_t iSub, int32_t* pOff, int32_t* pW, int32_t* pH) {
  if (uiSubType & SubMb8x4) {
    *pOff = iSub * 2;
    *pW = 2;
    *pH = 1;
  } else if (uiSubType & SubMb4x8) {
    *pOff = iSub;
    *pW = 1;
    *pH = 2;
  } else if (uiSubType & SubMb4x4) {
    *pOff = iSub;
    *pW = 1;
    *pH = 1;
  } else {
    *pOff = 0;
    *pW = 2;
    *pH = 2;
  }
}

int32_t SubPartCount(uint32_t uiSubType) {
  if (uiSubType & (SubMb8x4 | SubMb4x8)) return 2;
  if (uiSubType & SubMb4x4) return 4;
  return 1;
}

// The four 8x8 sub-macroblocks (P_8x8, P_8x8ref0, B_8x8): sub types are read by the caller;
// bDirect[q] marks B_Direct_8x8 quadrants whose motion is already in the picture arrays.
int32_t ParseSubMbMotion(TagCabacMb* pMb, const uint32_t kuiSubType[4], const bool kbDirect[4], int32_t iListCount,
                         bool bRef0) {
  int8_t iRef[LIST_A][4];
  const uint32_t kuiUse[LIST_A] = {MbPart0L0, MbPart0L1};
  const bool bP = iListCount == 1;
  TagMbCache* c = &pMb->sCache;
  for (int32_t l = 0; l < iListCount; l++)
    for (int32_t q = 0; q < 4; q++) {
      iRef[l][q] = -1;
      if (kbDirect[q]) continue;
      if (bP || (kuiSubType[q] & kuiUse[l])) {
        if (bRef0) {
          iRef[l][q] = 0;
          UpdateRefConcealed(pMb->pCtx, pMb->pCtx->sRefPic.pRefLists[l][0]);
        } else {
          int32_t iRet = ParseRefIdx(pMb, l, 4 * q, &iRef[l][q]);
          if (iRet) return iRet;
        }
      }
      // The contexts of later quadrants read this reference.
      for (int32_t k = 0; k < 4; k++) c->iRefIdxCache[l][g_kuiCache30ScanIdx[4 * q + k]] = iRef[l][q];
    }
  for (int32_t l = 0; l < iListCount; l++) {
    // Motion-vector prediction sees only the quadrants decoded before (8.4.1.3.2).
    ResetInsideRefs(c, l);
    for (int32_t q = 0; q < 4; q++) {
      if (kbDirect[q]) {
        QuelCopyMbQuadrantToCache(pMb->pPic, pMb->iMbXy, q, c->iMvCache, c->iRefIdxCache);
        continue;
      }
      StoreRefRect(pMb, l, 4 * q, 2, 2, iRef[l][q]);
      if (!bP && !(kuiSubType[q] & kuiUse[l])) {
        static const int16_t kiZero[2] = {0, 0};
        StoreMvRect(pMb, l, 4 * q, 2, 2, kiZero);
        continue;
      }
      const int32_t iCount = SubPartCount(kuiSubType[q]);
      for (int32_t s = 0; s < iCount; s++) {
        int32_t iOff, iW, iH;
        SubPartGeometry(kuiSubType[q], s, &iOff, &iW, &iH);
        const int32_t iBlk = 4 * q + iOff;
        int16_t iMvp[2];
        PredMv(c->iMvCache, c->iRefIdxCache, l, iBlk, iW, iRef[l][q], iMvp);
        int32_t iRet = ParseMvdAndStore(pMb, l, iBlk, iW, iH, iMvp);
        if (iRet) return iRet;
      }
    }
  }
  return 0;
}

// P inter macroblock (mb_type 0..4): ParseInterPMotionInfoCabac.
int32_t ParseInterPMotionInfoCabac(TagCabacMb* pMb, uint32_t uiMbType) {
  TagDqLayer* pLayer = pMb->pLayer;
  const TagPartMbInfo& kInfo = g_ksInterPMbTypeInfo[uiMbType];
  pLayer->pMbType[pMb->iMbXy] = kInfo.uiType;
  QuelFillCacheInterCabac(pMb, 1);
  // List 1 is not used by P macroblocks.
  memset(pLayer->pRefIndex[LIST_1][pMb->iMbXy], -1, 16);
  memset(pLayer->pMv[LIST_1][pMb->iMbXy], 0, sizeof(pLayer->pMv[LIST_1][pMb->iMbXy]));
  if (kInfo.iPartCount < 4) return ParsePartitionMotion(pMb, kInfo.uiType, kInfo.iPartCount, 1);
  uint32_t uiSub[4];
  const bool kbNoDirect[4] = {false, false, false, false};
  for (int32_t q = 0; q < 4; q++) {
    uint32_t v = 0;
    int32_t iRet = ParseSubMBTypeCabac(pMb->pEngine, pMb->pCabacCtx, &v);
    if (iRet) return iRet;
    uiSub[q] = g_ksInterPSubMbTypeInfo[v].uiType;
    pLayer->pSubMbType[pMb->iMbXy][q] = uiSub[q];
    if (uiSub[q] != SubMb8x8) pLayer->pNoSubMbPartSizeLessThan8x8Flag[pMb->iMbXy] = false;
  }
  return ParseSubMbMotion(pMb, uiSub, kbNoDirect, 1, kInfo.uiType == MbInter8x8Ref0);
}

int32_t RunDirectPrediction(TagCabacMb* pMb, uint32_t* pSubMbType) {
  int16_t iMvp[LIST_A][2];
  int8_t iRef[LIST_A];
  uint32_t uiSub = 0;
  const bool bSpatial = pMb->pLayer->sLayerInfo.sSliceHeader.bDirectSpatialMvPredFlag;
  int32_t iRet = bSpatial ? PredMvBDirectSpatial(pMb->pCtx, iMvp, iRef, uiSub)
                          : PredBDirectTemporal(pMb->pCtx, iMvp, iRef, uiSub);
  if (pSubMbType) *pSubMbType = uiSub;
  return iRet;
}

bool FirstList1Missing(TagQuelDecoderContext* pCtx) {
  if (pCtx->sRefPic.pRefLists[LIST_1][0]) return false;
  QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR,
          "Colocated Ref Picture for B-Slice is lost, B-Slice decoding cannot be continued!");
  return true;
}

// B inter macroblock (mb_type 0..22): ParseInterBMotionInfoCabac.
int32_t ParseInterBMotionInfoCabac(TagCabacMb* pMb, uint32_t uiMbType) {
  TagDqLayer* pLayer = pMb->pLayer;
  const int32_t iMbXy = pMb->iMbXy;
  const TagPartMbInfo& kInfo = g_ksInterBMbTypeInfo[uiMbType];
  pLayer->pMbType[iMbXy] = kInfo.uiType;
  QuelFillCacheInterCabac(pMb, 2);
  if (uiMbType == 0) {  // B_Direct_16x16
    if (FirstList1Missing(pMb->pCtx)) return ERR_MB_COLOCATED_LOST;
    memset(pLayer->pDirect[iMbXy], 1, 16);
    uint32_t uiSub = 0;
    int32_t iRet = RunDirectPrediction(pMb, &uiSub);
    for (int32_t q = 0; q < 4; q++) pLayer->pSubMbType[iMbXy][q] = uiSub;
    return iRet;
  }
  if (kInfo.iPartCount < 4) return ParsePartitionMotion(pMb, kInfo.uiType, kInfo.iPartCount, 2);
  if (FirstList1Missing(pMb->pCtx)) return ERR_MB_COLOCATED_LOST;
  uint32_t uiSub[4];
  bool bDirect[4];
  bool bAnyDirect = false;
  const bool bInfer8x8 = pLayer->sLayerInfo.sSliceHeader.pSps->bDirect8x8InferenceFlag;
  for (int32_t q = 0; q < 4; q++) {
    uint32_t v = 0;
    int32_t iRet = ParseBSubMBTypeCabac(pMb->pEngine, pMb->pCabacCtx, &v);
    if (iRet) return iRet;
    uiSub[q] = g_ksInterBSubMbTypeInfo[v].uiType;
    bDirect[q] = v == 0;
    bAnyDirect |= bDirect[q];
    pLayer->pSubMbType[iMbXy][q] = uiSub[q];
    if (v >= 4 || (v == 0 && !bInfer8x8)) pLayer->pNoSubMbPartSizeLessThan8x8Flag[iMbXy] = false;
    if (bDirect[q]) {
      for (int32_t k = 0; k < 4; k++) {
        const int32_t iRaster = g_kuiScan4[4 * q + k];
        pLayer->pDirect[iMbXy][iRaster] = 1;
        pMb->sCache.iDirectCache[g_kuiCache30ScanIdx[4 * q + k]] = 1;
      }
    }
  }
  if (bAnyDirect) {
    uint32_t uiDirectSub = 0;
    int32_t iRet = RunDirectPrediction(pMb, &uiDirectSub);
    if (iRet) return iRet;
    for (int32_t q = 0; q < 4; q++)
      if (bDirect[q]) pLayer->pSubMbType[iMbXy][q] = uiDirectSub;
  }
  return ParseSubMbMotion(pMb, uiSub, bDirect, 2, false);
}

// --- residual ----------------------------------------------------------------------------------

// coded_block_flag condition of a 4x4 (AC) neighbour from the count cache (9.3.3.1.1.9).
inline int32_t CbfCond(uint8_t uiCount, bool bIntra) {
  if (uiCount == kiNzcUnavailable) return bIntra ? 1 : 0;
  return uiCount != 0 ? 1 : 0;
}

// coded_block_flag condition of a DC neighbour macroblock.
int32_t CbfDcCond(const TagDqLayer* kpLayer, bool bAvail, uint32_t uiType, int32_t iMbXy, uint16_t uiBit,
                  bool bIntra) {
  if (!bAvail) return bIntra ? 1 : 0;
  if (uiType & MbIntraPcm) return 1;
  return (kpLayer->pCbfDc[iMbXy] & uiBit) ? 1 : 0;
}

struct TagResidualCtx {
  TagCabacMb* pMb;
  int16_t* pCoeff;  // the macroblock's 384 coefficients
  const TagDequantTables* kpDeq;
  bool bScaled;  // scaling lists active (else the flat factors inline)
  bool bIntra;
  uint8_t uiQp[3];  // luma, Cb, Cr
};

// The block parsers below work on the engine ParseResidualCabac holds in local variables for the
// whole residual of a macroblock; they are inlined into it so that the engine stays in registers.
// Each returns 0 or ERR_CABAC_UNEXPECTED_VALUE; running out of data shows in pEng->Failed(), and
// nothing is stored from a block decoded on data that ran out.

// ParseResidualBlockCabac for a 4x4-style block with coded_block_flag: luma 4x4 (cat 2), Intra16x16
// AC (cat 1), chroma AC (cat 4). iBlk is the block decoding index 0..23.
template <int32_t kCat>
ZORVAN_CABAC_INLINE int32_t ParseResidualBlockCabac(TagResidualCtx* r, SQuelCabacLocal* pEng, int32_t iKind,
                                                   int32_t iBlk, int16_t* pDst, uint8_t uiQp) {
  TagCabacMb* pMb = r->pMb;
  uint8_t* pNzcCache = pMb->sCache.uiNzcCache;
  const int32_t iCache = g_kuiCache48CountScan4Idx[iBlk];
  const int32_t iInc = CbfCond(pNzcCache[iCache - 1], r->bIntra) + 2 * CbfCond(pNzcCache[iCache - 8], r->bIntra);
  pNzcCache[iCache] = 0;
  if (!pEng->Bin(pMb->pCabacCtx + kCtxCbf + kuiCbfOffset[kCat] + iInc)) return 0;
  constexpr int32_t kiStart = (kCat == 1 || kCat == 4) ? 1 : 0;
  int32_t iLevels[16];
  uint8_t uiPos[16];
  const int32_t iCount = SignificanceMap<kCat>(pEng, pMb->pCabacCtx, uiPos);
  const int32_t iRet = CoefficientLevels<kCat>(pEng, pMb->pCabacCtx, iCount, iLevels);
  if (iRet || pEng->Failed()) return iRet;
  if (r->bScaled) {
    for (int32_t k = 0; k < iCount; k++) {
      const int32_t iRaster = g_kuiZigzagScan4x4[uiPos[iCount - 1 - k] + kiStart];
      pDst[iRaster] = QuelDequant4x4(r->kpDeq, iKind, uiQp, iRaster, iLevels[k]);
    }
  } else {
    const uint16_t* kpRow = g_ksDequant4x4Flat.uiRow[uiQp];
    for (int32_t k = 0; k < iCount; k++) {
      const int32_t iRaster = g_kuiZigzagScan4x4[uiPos[iCount - 1 - k] + kiStart];
      pDst[iRaster] = QuelDequant4x4Flat(kpRow, iRaster, iLevels[k]);
    }
  }
  pNzcCache[iCache] = static_cast<uint8_t>(iCount);
  return 0;
}

// ParseResidualBlockCabac8x8: one 64-coefficient block (cat 5, no coded_block_flag for 4:2:0).
ZORVAN_CABAC_INLINE int32_t ParseResidualBlockCabac8x8(TagResidualCtx* r, SQuelCabacLocal* pEng, int32_t iKind,
                                                      int32_t iQuad) {
  TagCabacMb* pMb = r->pMb;
  int32_t iLevels[64];
  uint8_t uiPos[64];
  const int32_t iCount = SignificanceMap<5>(pEng, pMb->pCabacCtx, uiPos);
  const int32_t iRet = CoefficientLevels<5>(pEng, pMb->pCabacCtx, iCount, iLevels);
  if (iRet || pEng->Failed()) return iRet;
  int16_t* pDst = r->pCoeff + 64 * iQuad;
  const uint8_t uiQp = r->uiQp[0];
  if (r->kpDeq && r->kpDeq->bScalingActive) {
    for (int32_t k = 0; k < iCount; k++) {
      const int32_t iRaster = g_kuiZigzagScan8x8[uiPos[iCount - 1 - k]];
      pDst[iRaster] = QuelDequant8x8(r->kpDeq, iKind, uiQp, iRaster, iLevels[k]);
    }
  } else {
    // QuelDequant8x8 of flat lists, inline: LevelScale8x8 = 16 x normAdjust8x8 (8.5.13.1).
    const uint8_t* kpNorm = g_kuiNormAdjust8x8[uiQp % 6];
    const int32_t iShift = uiQp / 6;
    for (int32_t k = 0; k < iCount; k++) {
      const int32_t iRaster = g_kuiZigzagScan8x8[uiPos[iCount - 1 - k]];
      const int64_t iProd = static_cast<int64_t>(iLevels[k]) * (16 * kpNorm[iRaster]);
      const int64_t iVal = iShift < 6 ? (iProd + (1 << (5 - iShift))) >> (6 - iShift) : iProd * (int64_t(1) << (iShift - 6));
      pDst[iRaster] = static_cast<int16_t>(iVal < -32768 ? -32768 : (iVal > 32767 ? 32767 : iVal));
    }
  }
  for (int32_t k = 0; k < 4; k++)
    pMb->sCache.uiNzcCache[g_kuiCache48CountScan4Idx[4 * iQuad + k]] = static_cast<uint8_t>(iCount);
  return 0;
}

// A DC block: Intra16x16 luma DC (cat 0) or chroma DC (cat 3) of plane iPlane (1 Cb, 2 Cr).
template <int32_t kCat>
ZORVAN_CABAC_INLINE int32_t ParseResidualBlockCabacDc(TagResidualCtx* r, SQuelCabacLocal* pEng, int32_t iKind,
                                                     int32_t iPlane) {
  TagCabacMb* pMb = r->pMb;
  TagDqLayer* pLayer = pMb->pLayer;
  const uint16_t uiBit = kCat == 0 ? kCbfDcLuma : (iPlane == 1 ? kCbfDcCb : kCbfDcCr);
  const TagNeighborAvail& n = pMb->sNeigh;
  const int32_t iInc =
      CbfDcCond(pLayer, n.iLeftAvail != 0, n.iLeftType, pMb->iMbXy - 1, uiBit, r->bIntra) +
      2 * CbfDcCond(pLayer, n.iTopAvail != 0, n.iTopType, pMb->iMbXy - pLayer->iMbWidth, uiBit, r->bIntra);
  if (!pEng->Bin(pMb->pCabacCtx + kCtxCbf + kuiCbfOffset[kCat] + iInc)) return 0;
  int32_t iLevels[16];
  uint8_t uiPos[16];
  const int32_t iCount = SignificanceMap<kCat>(pEng, pMb->pCabacCtx, uiPos);
  const int32_t iRet = CoefficientLevels<kCat>(pEng, pMb->pCabacCtx, iCount, iLevels);
  if (iRet || pEng->Failed()) return iRet;
  pLayer->pCbfDc[pMb->iMbXy] |= uiBit;
  if (kCat == 0) {
    for (int32_t k = 0; k < iCount; k++)
      r->pCoeff[16 * g_kuiLumaDcScan[uiPos[iCount - 1 - k]]] = static_cast<int16_t>(Clip3(-32768, 32767, iLevels[k]));
    QuelLumaDcDequantIdct(r->pCoeff, r->uiQp[0], r->kpDeq);
  } else {
    int16_t* pPlane = r->pCoeff + 256 + 64 * (iPlane - 1);
    for (int32_t k = 0; k < iCount; k++)
      pPlane[16 * uiPos[iCount - 1 - k]] = static_cast<int16_t>(Clip3(-32768, 32767, iLevels[k]));
    QuelChromaDcIdct(pPlane);
    QuelChromaDcDequant(pPlane, r->kpDeq, iKind, r->uiQp[iPlane]);
  }
  return 0;
}

// The blocks of the residual on the local engine.
int32_t ParseResidualBlocks(TagResidualCtx* r, SQuelCabacLocal* pEng, uint32_t uiMbType, uint8_t uiCbp,
                            bool bTransform8x8) {
  TagCabacMb* pMb = r->pMb;
  uint8_t* pNzcCache = pMb->sCache.uiNzcCache;
  int32_t iRet = 0;
  const bool bIntra = r->bIntra;
  if (uiMbType & MbIntra16x16) {
    iRet = ParseResidualBlockCabacDc<0>(r, pEng, ResI16LumaDc, 0);
    if (iRet || pEng->Failed()) return iRet;
    for (int32_t k = 0; k < 16; k++) {
      pNzcCache[g_kuiCache48CountScan4Idx[k]] = 0;
      if (uiCbp & 15) {
        iRet = ParseResidualBlockCabac<1>(r, pEng, ResI16LumaAc, k, r->pCoeff + 16 * k, r->uiQp[0]);
        if (iRet || pEng->Failed()) return iRet;
      }
    }
  } else {
    for (int32_t q = 0; q < 4; q++) {
      if (!(uiCbp & (1 << q))) {
        for (int32_t k = 0; k < 4; k++) pNzcCache[g_kuiCache48CountScan4Idx[4 * q + k]] = 0;
        continue;
      }
      if (bTransform8x8) {
        iRet = ParseResidualBlockCabac8x8(r, pEng, bIntra ? ResLuma8x8Intra : ResLuma8x8Inter, q);
        if (iRet || pEng->Failed()) return iRet;
      } else {
        for (int32_t k = 0; k < 4; k++) {
          const int32_t iBlk = 4 * q + k;
          iRet = ParseResidualBlockCabac<2>(r, pEng, bIntra ? ResLuma4x4Intra : ResLuma4x4Inter, iBlk,
                                            r->pCoeff + 16 * iBlk, r->uiQp[0]);
          if (iRet || pEng->Failed()) return iRet;
        }
      }
    }
  }
  const uint8_t uiChroma = uiCbp >> 4;
  if (!pMb->bMonochrome && uiChroma) {
    iRet = ParseResidualBlockCabacDc<3>(r, pEng, bIntra ? ResCbDcIntra : ResCbDcInter, 1);
    if (iRet || pEng->Failed()) return iRet;
    iRet = ParseResidualBlockCabacDc<3>(r, pEng, bIntra ? ResCrDcIntra : ResCrDcInter, 2);
    if (iRet || pEng->Failed()) return iRet;
    if (uiChroma == 2) {
      for (int32_t iPlane = 0; iPlane < 2; iPlane++) {
        const int32_t iKind =
            iPlane == 0 ? (bIntra ? ResCbAcIntra : ResCbAcInter) : (bIntra ? ResCrAcIntra : ResCrAcInter);
        for (int32_t k = 0; k < 4; k++) {
          const int32_t iBlk = 16 + 4 * iPlane + k;
          iRet = ParseResidualBlockCabac<4>(r, pEng, iKind, iBlk, r->pCoeff + 256 + 64 * iPlane + 16 * k,
                                            r->uiQp[1 + iPlane]);
          if (iRet || pEng->Failed()) return iRet;
        }
      }
    }
  }
  return 0;
}

// The residual of a macroblock with a non-zero pattern or of type Intra16x16 (7.3.5.3).
int32_t ParseResidualCabac(TagCabacMb* pMb, uint32_t uiMbType, uint8_t uiCbp, bool bTransform8x8) {
  TagDqLayer* pLayer = pMb->pLayer;
  const int32_t iMbXy = pMb->iMbXy;
  TagResidualCtx r;
  r.pMb = pMb;
  r.pCoeff = pLayer->pScaledTCoeff[iMbXy];
  r.kpDeq = &pMb->pCtx->sDequantTables;
  r.bScaled = r.kpDeq->bScalingActive;
  r.bIntra = IsIntraMbType(uiMbType);
  r.uiQp[0] = static_cast<uint8_t>(pLayer->pLumaQp[iMbXy]);
  r.uiQp[1] = static_cast<uint8_t>(pLayer->pChromaQp[iMbXy][0]);
  r.uiQp[2] = static_cast<uint8_t>(pLayer->pChromaQp[iMbXy][1]);
  SQuelCabacLocal sEng;
  sEng.Take(pMb->pEngine);
  const int32_t iRet = ParseResidualBlocks(&r, &sEng, uiMbType, uiCbp, bTransform8x8);
  sEng.Put(pMb->pEngine);
  if (sEng.Failed()) return ERR_CABAC_NO_BS_TO_READ;
  return iRet;
}

// Counts of the cache back into the macroblock's pNzc row.
void StoreCounts(TagCabacMb* pMb) {
  int8_t* pNzc = pMb->pLayer->pNzc[pMb->iMbXy];
  for (int32_t k = 0; k < 24; k++)
    pNzc[g_kuiMbCountScan4Idx[k]] = static_cast<int8_t>(pMb->sCache.uiNzcCache[g_kuiCache48CountScan4Idx[k]]);
}

// --- macroblock flow ---------------------------------------------------------------------------

// Effective neighbour pattern for the coded_block_pattern contexts.
int32_t CbpOfNeighbour(bool bAvail, uint32_t uiType, uint8_t uiCbp) {
  if (!bAvail) return 0x0F;
  if (uiType & MbIntraPcm) return 0x2F;
  if (uiType & MbSkip) return 0;
  return uiCbp;
}

int32_t ParseIPCMInfoCabac(TagCabacMb* pMb) {
  TagQuelDecoderContext* pCtx = pMb->pCtx;
  TagDqLayer* pLayer = pMb->pLayer;
  TagBitStringAux* pBs = pLayer->pBitStringAux;
  const int32_t iMbXy = pMb->iMbXy;
  SQuelCabacDecEngine* pEngine = pMb->pEngine;
  pLayer->pMbType[iMbXy] = MbIntraPcm;
  // The samples start at the byte after the bits the arithmetic decoder read (9.3.1.2).
  const int32_t iStart = static_cast<int32_t>(pEngine->pBuffStart - pBs->pBufStart) + CabacConsumedBytes(pEngine);
  const int32_t iBytes = static_cast<int32_t>(pEngine->pBuffEnd - pBs->pBufStart);
  const int32_t iNeed = pMb->bMonochrome ? 256 : 384;
  if (iStart < 0 || iBytes - iStart < iNeed) return ERR_CABAC_NO_BS_TO_READ;
  const uint8_t* kpSrc = pBs->pBufStart + iStart;
  SPicture* pPic = pMb->pPic;
  const bool bParseOnly = pCtx->pParam && pCtx->pParam->bParseOnly;
  if (!bParseOnly && pPic && pPic->pData[0]) {
    const int32_t iMbX = pLayer->iMbX, iMbY = pLayer->iMbY;
    uint8_t* pY = pPic->pData[0] + 16 * iMbY * pPic->iStrides[0] + 16 * iMbX;
    for (int32_t y = 0; y < 16; y++) memcpy(pY + y * pPic->iStrides[0], kpSrc + 16 * y, 16);
    if (!pMb->bMonochrome)
      for (int32_t c = 1; c < 3; c++) {
        uint8_t* pC = pPic->pData[c] + 8 * iMbY * pPic->iStrides[c] + 8 * iMbX;
        const uint8_t* kpC = kpSrc + 256 + 64 * (c - 1);
        for (int32_t y = 0; y < 8; y++) memcpy(pC + y * pPic->iStrides[c], kpC + 8 * y, 8);
      }
  }
  pLayer->pLumaQp[iMbXy] = 0;
  SetChromaQps(pLayer, iMbXy, 0);
  memset(pLayer->pNzc[iMbXy], 16, 24);
  pLayer->pCbp[iMbXy] = 0x2F;
  pLayer->sLayerInfo.iLastDeltaQp = 0;
  // Restart the bit reader, then the arithmetic decoder, after the samples.
  int32_t iRet = BsSeekBits(pBs, (iStart + iNeed) * 8 > pBs->iBits ? pBs->iBits : (iStart + iNeed) * 8);
  if (iRet) return ERR_CABAC_NO_BS_TO_READ;
  iRet = InitCabacDecEngine(pEngine, kpSrc + iNeed, pEngine->pBuffEnd);
  return iRet ? ERR_CABAC_NO_BS_TO_READ : 0;
}

// Intra macroblock of I-slice mb_type value iIType (0 I_NxN, 1..24 Intra16x16, 25 I_PCM).
int32_t ParseIntraMb(TagCabacMb* pMb, uint32_t iIType, uint32_t* pMbTypeOut, uint8_t* pCbpOut, bool* pDone) {
  TagQuelDecoderContext* pCtx = pMb->pCtx;
  TagDqLayer* pLayer = pMb->pLayer;
  const int32_t iMbXy = pMb->iMbXy;
  const TagPps* kpPps = pLayer->sLayerInfo.sSliceHeader.pPps;
  *pDone = false;
  ClearMotion(pMb->pPic, pLayer, iMbXy);
  if (iIType == 25) {
    *pDone = true;
    *pMbTypeOut = MbIntraPcm;
    return ParseIPCMInfoCabac(pMb);
  }
  TagIntraModeReader sReader;
  InitCabacIntraModeReader(&sReader, pMb);
  TagMbCache* pCache = &pMb->sCache;
  if (iIType == 0) {
    bool bT8x8 = false;
    if (kpPps->bTransform8x8ModeFlag) {
      const int32_t iInc = (pMb->sNeigh.iLeftAvail && pLayer->pTransformSize8x8Flag[iMbXy - 1] ? 1 : 0) +
                           (pMb->sNeigh.iTopAvail && pLayer->pTransformSize8x8Flag[iMbXy - pLayer->iMbWidth] ? 1 : 0);
      int32_t iRet = ParseTransformSize8x8FlagCabac(pMb->pEngine, pMb->pCabacCtx, iInc, &bT8x8);
      if (iRet) return iRet;
    }
    pLayer->pTransformSize8x8Flag[iMbXy] = bT8x8;
    const uint32_t uiType = bT8x8 ? MbIntra8x8 : MbIntra4x4;
    pLayer->pMbType[iMbXy] = uiType;
    *pMbTypeOut = uiType;
    if (kpPps->bConstainedIntraPredFlag)
      QuelFillCacheConstrain1IntraNxN(&pMb->sNeigh, pCache->uiNzcCache, pCache->iIntraPredModeCache, pLayer);
    else
      QuelFillCacheConstrain0IntraNxN(&pMb->sNeigh, pCache->uiNzcCache, pCache->iIntraPredModeCache, pLayer);
    int32_t iRet = bT8x8 ? ParseIntra8x8Mode(pCtx, &pMb->sNeigh, pCache, &sReader, pLayer)
                         : ParseIntra4x4Mode(pCtx, &pMb->sNeigh, pCache, &sReader, pLayer);
    if (iRet) return iRet;
    *pCbpOut = 0xFF;  // coded_block_pattern follows
    return 0;
  }
  // Intra16x16.
  const uint32_t v = iIType - 1;
  if (pMb->bMonochrome && ((v >> 2) % 3) != 0) return ERR_MB_TYPE;
  pLayer->pMbType[iMbXy] = MbIntra16x16;
  *pMbTypeOut = MbIntra16x16;
  pLayer->pIntraPredMode[iMbXy][7] = static_cast<int8_t>(v & 3);
  *pCbpOut = pMb->bMonochrome ? (kuiI16Cbp[v >> 2] & 15) : kuiI16Cbp[v >> 2];
  QuelFillCacheNonZeroCount(&pMb->sNeigh, pCache->uiNzcCache, pLayer);
  return ParseIntra16x16Mode(pCtx, &pMb->sNeigh, &sReader, pLayer);
}

// Everything after mb_type of a non-skipped macroblock: coded_block_pattern, the inter
// transform_size_8x8_flag, mb_qp_delta and the residual.
int32_t ParseMbTail(TagCabacMb* pMb, uint32_t uiMbType, uint8_t uiCbp) {
  TagDqLayer* pLayer = pMb->pLayer;
  const int32_t iMbXy = pMb->iMbXy;
  TagSliceWork* pSlice = &pLayer->sLayerInfo;
  const TagPps* kpPps = pSlice->sSliceHeader.pPps;
  const TagSps* kpSps = pSlice->sSliceHeader.pSps;
  if (!(uiMbType & MbIntra16x16)) {
    const TagNeighborAvail& n = pMb->sNeigh;
    uint32_t v = 0;
    int32_t iRet = ParseCbpInfoCabac(pMb->pEngine, pMb->pCabacCtx, CbpOfNeighbour(n.iLeftAvail, n.iLeftType, n.iLeftCbp),
                                     CbpOfNeighbour(n.iTopAvail, n.iTopType, n.iTopCbp), !pMb->bMonochrome, &v);
    if (iRet) return iRet;
    uiCbp = static_cast<uint8_t>(v);
    pLayer->pCbp[iMbXy] = uiCbp;
    // 7.3.5: the inter transform_size_8x8_flag (B_Direct_16x16 only with direct_8x8_inference_flag).
    if (IsInterMbType(uiMbType) && pLayer->pNoSubMbPartSizeLessThan8x8Flag[iMbXy] && (uiCbp & 15) &&
        kpPps->bTransform8x8ModeFlag && (!(uiMbType & MbDirect) || kpSps->bDirect8x8InferenceFlag)) {
      const int32_t iInc = (n.iLeftAvail && pLayer->pTransformSize8x8Flag[iMbXy - 1] ? 1 : 0) +
                           (n.iTopAvail && pLayer->pTransformSize8x8Flag[iMbXy - pLayer->iMbWidth] ? 1 : 0);
      bool bT8x8 = false;
      iRet = ParseTransformSize8x8FlagCabac(pMb->pEngine, pMb->pCabacCtx, iInc, &bT8x8);
      if (iRet) return iRet;
      pLayer->pTransformSize8x8Flag[iMbXy] = bT8x8;
    }
  } else {
    pLayer->pCbp[iMbXy] = uiCbp;
  }
  if (IsInterMbType(uiMbType)) QuelFillCacheNonZeroCount(&pMb->sNeigh, pMb->sCache.uiNzcCache, pLayer);
  if (uiCbp == 0 && !(uiMbType & MbIntra16x16)) {
    pLayer->pLumaQp[iMbXy] = static_cast<int8_t>(pSlice->iLastMbQp);
    SetChromaQps(pLayer, iMbXy, pSlice->iLastMbQp);
    pSlice->iLastDeltaQp = 0;
    return 0;
  }
  // Intra16x16 DC reaches all 16 luma blocks: all luma is cleared there.
  static_assert(sizeof(pLayer->pScaledTCoeff[iMbXy]) == 384 * sizeof(int16_t), "384 coefficients");
  QuelClearReadCoeffs(pLayer->pScaledTCoeff[iMbXy], (uiMbType & MbIntra16x16) ? 15u : (uiCbp & 15u), uiCbp >= 16);
  int32_t iDelta = 0;
  int32_t iRet = ParseDeltaQpCabac(pMb->pEngine, pMb->pCabacCtx, pSlice->iLastDeltaQp != 0, &iDelta);
  if (iRet) return iRet;
  if (iDelta < -26 || iDelta > 25) return ERR_MB_QP_DELTA;
  pSlice->iLastDeltaQp = iDelta;
  const int32_t iQp = (pSlice->iLastMbQp + iDelta + 52) % 52;
  pSlice->iLastMbQp = iQp;
  pLayer->pLumaQp[iMbXy] = static_cast<int8_t>(iQp);
  SetChromaQps(pLayer, iMbXy, iQp);
  iRet = ParseResidualCabac(pMb, uiMbType, uiCbp, pLayer->pTransformSize8x8Flag[iMbXy]);
  if (iRet) return iRet;
  StoreCounts(pMb);
  return 0;
}

void InitMbView(TagCabacMb* pMb, TagQuelDecoderContext* pCtx) {
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  pMb->pCtx = pCtx;
  pMb->pLayer = pLayer;
  pMb->pEngine = pCtx->pCabacDecEngine;
  pMb->pCabacCtx = pCtx->sCabacCtx;
  pMb->pPic = CurrentPicture(pCtx);
  pMb->iMbXy = pLayer->iMbXyIndex;
  pMb->bMonochrome = pLayer->sLayerInfo.sSliceHeader.pSps->uiChromaFormatIdc == 0;
}

// Flow step 1: the per-macroblock values every CABAC macroblock starts from.
void ResetMb(TagCabacMb* pMb, TagQuelDecoderContext* pCtx) {
  InitMbView(pMb, pCtx);
  TagDqLayer* pLayer = pMb->pLayer;
  const int32_t iMbXy = pMb->iMbXy;
  pLayer->pCbp[iMbXy] = 0;
  pLayer->pCbfDc[iMbXy] = 0;
  pLayer->pChromaPredMode[iMbXy] = 0;
  pLayer->pNoSubMbPartSizeLessThan8x8Flag[iMbXy] = true;
  pLayer->pTransformSize8x8Flag[iMbXy] = false;
  pLayer->pInterPredictionDoneFlag[iMbXy] = 0;
  memset(pLayer->pNzc[iMbXy], 0, 24);
  memset(pLayer->pDirect[iMbXy], 0, 16);
  for (int32_t l = 0; l < LIST_A; l++) memset(pLayer->pMvd[l][iMbXy], 0, sizeof(pLayer->pMvd[l][iMbXy]));
  GetNeighborAvailMbType(&pMb->sNeigh, pLayer);
}

int32_t FinishMb(TagCabacMb* pMb, uint32_t* pEosFlag) {
  int32_t iRet = ParseEndOfSliceCabac(pMb->pEngine, pEosFlag);
  if (iRet) return iRet;
  if (*pEosFlag) RestoreCabacDecEngineToBS(pMb->pEngine, pMb->pLayer->pBitStringAux);
  return 0;
}

// Skipped macroblock QP.
void SkipCommon(TagCabacMb* pMb) {
  TagDqLayer* pLayer = pMb->pLayer;
  TagSliceWork* pSlice = &pLayer->sLayerInfo;
  pLayer->pLumaQp[pMb->iMbXy] = static_cast<int8_t>(pSlice->iLastMbQp);
  SetChromaQps(pLayer, pMb->iMbXy, pSlice->iLastMbQp);
  pSlice->iLastDeltaQp = 0;
}

int32_t DecodePSkip(TagCabacMb* pMb) {
  TagQuelDecoderContext* pCtx = pMb->pCtx;
  TagDqLayer* pLayer = pMb->pLayer;
  const int32_t iMbXy = pMb->iMbXy;
  pLayer->pMbType[iMbXy] = MbSkip;
  memset(pLayer->pRefIndex[LIST_0][iMbXy], 0, 16);
  memset(pLayer->pRefIndex[LIST_1][iMbXy], -1, 16);
  memset(pLayer->pMv[LIST_1][iMbXy], 0, sizeof(pLayer->pMv[LIST_1][iMbXy]));
  UpdateRefConcealed(pCtx, pCtx->sRefPic.pRefLists[LIST_0][0]);
  int16_t iMvp[2];
  PredPSkipMvFromNeighbor(pCtx, iMvp);
  uint32_t uiMv;
  memcpy(&uiMv, iMvp, 4);
  const uint32_t kuiFour[4] = {uiMv, uiMv, uiMv, uiMv};
  for (int32_t k = 0; k < 16; k += 4) memcpy(pLayer->pMv[LIST_0][iMbXy][k], kuiFour, 16);
  SkipCommon(pMb);
  return 0;
}

// B_Skip: unlike the CAVLC path, a macroblock whose references are lost stops the slice.
int32_t DecodeBSkip(TagCabacMb* pMb) {
  TagQuelDecoderContext* pCtx = pMb->pCtx;
  TagDqLayer* pLayer = pMb->pLayer;
  const int32_t iMbXy = pMb->iMbXy;
  pLayer->pMbType[iMbXy] = MbBSkip;
  memset(pLayer->pRefIndex[LIST_0][iMbXy], 0, 16);
  memset(pLayer->pRefIndex[LIST_1][iMbXy], 0, 16);
  const SPicture* kpRef0 = pCtx->sRefPic.pRefLists[LIST_0][0];
  const SPicture* kpRef1 = pCtx->sRefPic.pRefLists[LIST_1][0];
  // A concealed (incomplete) reference is still a picture to predict from: the macroblock is decoded
  // and counted as concealed by propagation. Only a missing one ends the slice.
  if (!kpRef0 || !kpRef1) {
    pCtx->bMbRefConcealed = true;
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR, "Ref Picture for B-Slice is lost, B-Slice decoding cannot be continued!");
    return ERR_MB_COLOCATED_LOST;
  }
  pCtx->bMbRefConcealed = pCtx->bMbRefConcealed || pLayer->bRefListIncomplete ||
                          ((!kpRef0->bComplete || !kpRef1->bComplete) && SingleThreaded(pCtx));
  memset(pLayer->pDirect[iMbXy], 1, 16);
  uint32_t uiSub = 0;
  int32_t iRet = RunDirectPrediction(pMb, &uiSub);
  if (iRet) return iRet;
  for (int32_t q = 0; q < 4; q++) pLayer->pSubMbType[iMbXy][q] = uiSub;
  SkipCommon(pMb);
  return 0;
}

// The body after mb_type was decoded into the slice-type value uiValue.
int32_t DecodeMbBody(TagCabacMb* pMb, int32_t eSliceType, uint32_t uiValue) {
  uint32_t uiMbType = 0;
  uint8_t uiCbp = 0;
  int32_t iRet = 0;
  const uint32_t kuiIntraBase = eSliceType == P_SLICE ? 5 : (eSliceType == B_SLICE ? 23 : 0);
  if (uiValue >= kuiIntraBase) {
    bool bDone = false;
    iRet = ParseIntraMb(pMb, uiValue - kuiIntraBase, &uiMbType, &uiCbp, &bDone);
    if (iRet || bDone) return iRet;
    if (uiCbp == 0xFF) uiCbp = 0;
  } else if (eSliceType == P_SLICE) {
    iRet = ParseInterPMotionInfoCabac(pMb, uiValue);
    if (iRet) return iRet;
    uiMbType = pMb->pLayer->pMbType[pMb->iMbXy];
  } else {
    iRet = ParseInterBMotionInfoCabac(pMb, uiValue);
    if (iRet) return iRet;
    uiMbType = pMb->pLayer->pMbType[pMb->iMbXy];
  }
  return ParseMbTail(pMb, uiMbType, uiCbp);
}

int32_t DecodeMbCabac(TagQuelDecoderContext* pCtx, uint32_t* pEosFlag, int32_t eSliceType) {
  *pEosFlag = 0;
  if (!pCtx->pCabacDecEngine) return ERR_CABAC_NO_DATA;
  TagCabacMb sMb;
  ResetMb(&sMb, pCtx);
  int32_t iRet = 0;
  if (eSliceType == P_SLICE || eSliceType == B_SLICE) {
    uint32_t uiSkip = 0;
    iRet = ParseSkipFlagCabac(sMb.pEngine, sMb.pCabacCtx, &sMb.sNeigh, eSliceType == B_SLICE, &uiSkip);
    if (iRet) return iRet;
    if (uiSkip) {
      iRet = eSliceType == P_SLICE ? DecodePSkip(&sMb) : DecodeBSkip(&sMb);
    } else {
      iRet = eSliceType == P_SLICE ? QuelDecodeMbCabacPSliceBaseMode0(pCtx, &sMb.sNeigh)
                                   : QuelDecodeMbCabacBSliceBaseMode0(pCtx, &sMb.sNeigh);
    }
  } else {
    iRet = QuelDecodeMbCabacISliceBaseMode0(pCtx);
  }
  if (iRet) return iRet;
  return FinishMb(&sMb, pEosFlag);
}

}  // namespace

// ------------------------------------------------------------------------------------------------

void QuelCabacContextInit(TagQuelDecoderContext* pCtx, int32_t eSliceType, int32_t iCabacInitIdc, int32_t iSliceQp) {
  QuelCabacContextInitArray(pCtx->sCabacCtx, eSliceType, iCabacInitIdc, iSliceQp);
}

int32_t QuelCabacSliceStart(TagQuelDecoderContext* pCtx, TagBitStringAux* pBs) {
  TagDqLayer* pLayer = pCtx->pCurrentLayer;
  const TagSliceHeaders& kSh = pLayer->sLayerInfo.sSliceHeader;
  if (!pCtx->pCabacDecEngine || !pBs) return ERR_CABAC_NO_DATA;
  QuelCabacContextInit(pCtx, kSh.eSliceType, kSh.iCabacInitIdc, kSh.iSliceQp);
  pLayer->sLayerInfo.iLastDeltaQp = 0;
  return InitCabacDecEngineFromBS(pCtx->pCabacDecEngine, pBs);
}

int32_t QuelDecodeMbCabacISlice(TagQuelDecoderContext* pCtx, TagNalUnit* /*pNalCur*/, uint32_t* pEosFlag) {
  return DecodeMbCabac(pCtx, pEosFlag, I_SLICE);
}

int32_t QuelDecodeMbCabacPSlice(TagQuelDecoderContext* pCtx, TagNalUnit* /*pNalCur*/, uint32_t* pEosFlag) {
  return DecodeMbCabac(pCtx, pEosFlag, P_SLICE);
}

int32_t QuelDecodeMbCabacBSlice(TagQuelDecoderContext* pCtx, TagNalUnit* /*pNalCur*/, uint32_t* pEosFlag) {
  return DecodeMbCabac(pCtx, pEosFlag, B_SLICE);
}

int32_t QuelDecodeMbCabacISliceBaseMode0(TagQuelDecoderContext* pCtx) {
  TagCabacMb sMb;
  InitMbView(&sMb, pCtx);
  GetNeighborAvailMbType(&sMb.sNeigh, sMb.pLayer);
  uint32_t v = 0;
  int32_t iRet = ParseMBTypeISliceCabac(sMb.pEngine, sMb.pCabacCtx, &sMb.sNeigh, &v);
  if (iRet) return iRet;
  if (v == 25) QuelLog(&pCtx->sLogCtx, LOG_LEVEL_DEBUG, "I_PCM mode exists in I slice!");
  return DecodeMbBody(&sMb, I_SLICE, v);
}

int32_t QuelDecodeMbCabacPSliceBaseMode0(TagQuelDecoderContext* pCtx, TagNeighborAvail* pNeighAvail) {
  TagCabacMb sMb;
  InitMbView(&sMb, pCtx);
  sMb.sNeigh = *pNeighAvail;
  uint32_t v = 0;
  int32_t iRet = ParseMBTypePSliceCabac(sMb.pEngine, sMb.pCabacCtx, &v);
  if (iRet) return iRet;
  if (v == 30) QuelLog(&pCtx->sLogCtx, LOG_LEVEL_DEBUG, "I_PCM mode exists in P slice!");
  return DecodeMbBody(&sMb, P_SLICE, v);
}

int32_t QuelDecodeMbCabacBSliceBaseMode0(TagQuelDecoderContext* pCtx, TagNeighborAvail* pNeighAvail) {
  TagCabacMb sMb;
  InitMbView(&sMb, pCtx);
  sMb.sNeigh = *pNeighAvail;
  uint32_t v = 0;
  int32_t iRet = ParseMBTypeBSliceCabac(sMb.pEngine, sMb.pCabacCtx, &sMb.sNeigh, &v);
  if (iRet) return iRet;
  if (v == 48) QuelLog(&pCtx->sLogCtx, LOG_LEVEL_DEBUG, "I_PCM mode exists in B slice!");
  return DecodeMbBody(&sMb, B_SLICE, v);
}

int32_t CabacBlockCatOfKind(int32_t iResProperty) {
  switch (iResProperty) {
    case ResI16LumaDc:
      return 0;
    case ResI16LumaAc:
      return 1;
    case ResLuma4x4Intra:
    case ResLuma4x4Inter:
      return 2;
    case ResCbDcIntra:
    case ResCrDcIntra:
    case ResCbDcInter:
    case ResCrDcInter:
      return 3;
    case ResCbAcIntra:
    case ResCrAcIntra:
    case ResCbAcInter:
    case ResCrAcInter:
      return 4;
    default:
      return 5;
  }
}

int32_t ParseEndOfSliceCabac(SQuelCabacDecEngine* pEngine, uint32_t* pEosFlag) {
  return DecodeTerminateCabac(pEngine, pEosFlag);
}

int32_t ParseSkipFlagCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx,
                           const TagNeighborAvail* pNeighAvail, bool bBSlice, uint32_t* pSkip) {
  // 9.3.3.1.1.1: a neighbour adds 1 when it is available and not skipped.
  const int32_t iInc = (pNeighAvail->iLeftAvail && !(pNeighAvail->iLeftType & MbSkip) ? 1 : 0) +
                       (pNeighAvail->iTopAvail && !(pNeighAvail->iTopType & MbSkip) ? 1 : 0);
  return DecodeBinCabac(pEngine, pCabacCtx + (bBSlice ? kCtxSkipB : kCtxSkipP) + iInc, pSkip);
}

// The Intra16x16 part shared by the I-slice mb_type and the P/B intra suffix, after the terminate
// bin: bins for the luma pattern, the chroma pattern and the prediction mode at the contexts
// pCabacCtx + iCtxLuma ... (9.3.3.1.2). Gives the I-slice value 1..24.
static ZORVAN_CABAC_INLINE uint32_t DecodeI16Suffix(SQuelCabacLocal* pEng, SQuel_Cabac_Element* pCabacCtx, int32_t iCtxLuma,
                                int32_t iCtxChroma1, int32_t iCtxChroma2, int32_t iCtxMode0, int32_t iCtxMode1) {
  SQuelCabacLocal sEng = *pEng;
  const uint32_t uiLuma = sEng.Bin(pCabacCtx + iCtxLuma);
  const uint32_t uiChromaNz = sEng.Bin(pCabacCtx + iCtxChroma1);
  uint32_t uiChroma2 = 0;
  if (uiChromaNz) uiChroma2 = sEng.Bin(pCabacCtx + iCtxChroma2);
  const uint32_t uiMode1 = sEng.Bin(pCabacCtx + iCtxMode0);
  const uint32_t uiMode0 = sEng.Bin(pCabacCtx + iCtxMode1);
  *pEng = sEng;
  return 1 + 12 * uiLuma + 4 * uiChromaNz + 4 * uiChroma2 + 2 * uiMode1 + uiMode0;
}

// Engine status at the end of an element parsed on a local engine.
static ZORVAN_CABAC_INLINE int32_t PutBack(const SQuelCabacLocal& kEng, SQuelCabacDecEngine* pEngine) {
  kEng.Put(pEngine);
  return kEng.Failed() ? ERR_CABAC_NO_BS_TO_READ : 0;
}

int32_t ParseMBTypeISliceCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx,
                               const TagNeighborAvail* pNeighAvail, uint32_t* pMbType) {
  // 9.3.3.1.1.3: a neighbour adds 1 when it is available and not I_NxN.
  const int32_t iInc = (pNeighAvail->iLeftAvail && !IsIntraNxNMbType(pNeighAvail->iLeftType) ? 1 : 0) +
                       (pNeighAvail->iTopAvail && !IsIntraNxNMbType(pNeighAvail->iTopType) ? 1 : 0);
  SQuelCabacLocal sEng;
  sEng.Take(pEngine);
  *pMbType = 0;
  if (sEng.Bin(pCabacCtx + kCtxMbTypeI + iInc)) {
    if (sEng.Terminate())
      *pMbType = 25;
    else  // Table 9-39, ctxIdxOffset 3: bins 2..6 at 3+3, 3+4, 3+5 or 3+6, 3+6 or 3+7, 3+7.
      *pMbType = DecodeI16Suffix(&sEng, pCabacCtx, kCtxMbTypeI + 3, kCtxMbTypeI + 4, kCtxMbTypeI + 5,
                                 kCtxMbTypeI + 6, kCtxMbTypeI + 7);
  }
  return PutBack(sEng, pEngine);
}

// The intra suffix of mb_type on the local engine (prefix context iCtxBase: P 17, B 32).
static ZORVAN_CABAC_INLINE uint32_t IntraMbTypeSuffix(SQuelCabacLocal* pEng, SQuel_Cabac_Element* pCabacCtx, int32_t iCtxBase) {
  if (!pEng->Bin(pCabacCtx + iCtxBase)) return 0;
  if (pEng->Terminate()) return 25;
  // Table 9-39, prefix/suffix ctxIdxOffset 17 and 32: bins 2..6 at +1, +2, +2 or +3, +3, +3.
  return DecodeI16Suffix(pEng, pCabacCtx, iCtxBase + 1, iCtxBase + 2, iCtxBase + 2, iCtxBase + 3, iCtxBase + 3);
}

int32_t DecodeCabacIntraMbType(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx, int32_t iCtxBase,
                               uint32_t* pMbType) {
  SQuelCabacLocal sEng;
  sEng.Take(pEngine);
  *pMbType = IntraMbTypeSuffix(&sEng, pCabacCtx, iCtxBase);
  return PutBack(sEng, pEngine);
}

int32_t ParseMBTypePSliceCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx, uint32_t* pMbType) {
  SQuelCabacLocal sEng;
  sEng.Take(pEngine);
  if (sEng.Bin(pCabacCtx + kCtxMbTypeP)) {
    *pMbType = 5 + IntraMbTypeSuffix(&sEng, pCabacCtx, kCtxMbTypePIntra);
  } else {
    // P_L0_16x16 000, P_L0_L0_16x8 011, P_L0_L0_8x16 010, P_8x8 001 (bin 2 at 16 or 17 by bin 1).
    const uint32_t b1 = sEng.Bin(pCabacCtx + kCtxMbTypeP + 1);
    const uint32_t b2 = sEng.Bin(pCabacCtx + kCtxMbTypeP + (b1 ? 3 : 2));
    *pMbType = b1 ? (b2 ? 1 : 2) : (b2 ? 3 : 0);
  }
  return PutBack(sEng, pEngine);
}

int32_t ParseMBTypeBSliceCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx,
                               const TagNeighborAvail* pNeighAvail, uint32_t* pMbType) {
  // 9.3.3.1.1.3: a neighbour adds 1 when it is available and neither B_Skip nor B_Direct_16x16.
  const int32_t iInc = (pNeighAvail->iLeftAvail && !(pNeighAvail->iLeftType & MbDirect) ? 1 : 0) +
                       (pNeighAvail->iTopAvail && !(pNeighAvail->iTopType & MbDirect) ? 1 : 0);
  SQuelCabacLocal sEng;
  sEng.Take(pEngine);
  SQuel_Cabac_Element* pB = pCabacCtx + kCtxMbTypeB;
  *pMbType = 0;
  if (sEng.Bin(pB + iInc)) {
    if (!sEng.Bin(pB + 3)) {
      *pMbType = 1 + sEng.Bin(pB + 5);
    } else {
      uint32_t v = sEng.Bin(pB + 4) << 3;
      v |= sEng.Bin(pB + 5) << 2;
      v |= sEng.Bin(pB + 5) << 1;
      v |= sEng.Bin(pB + 5);
      if (v < 8)
        *pMbType = v + 3;
      else if (v == 13)
        *pMbType = 23 + IntraMbTypeSuffix(&sEng, pCabacCtx, kCtxMbTypeBIntra);
      else if (v == 14)
        *pMbType = 11;
      else if (v == 15)
        *pMbType = 22;
      else
        *pMbType = 2 * v + sEng.Bin(pB + 5) - 4;
    }
  }
  return PutBack(sEng, pEngine);
}

int32_t ParseSubMBTypeCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx, uint32_t* pSubMbType) {
  SQuelCabacLocal sEng;
  sEng.Take(pEngine);
  if (sEng.Bin(pCabacCtx + kCtxSubMbTypeP))
    *pSubMbType = 0;
  else if (!sEng.Bin(pCabacCtx + kCtxSubMbTypeP + 1))
    *pSubMbType = 1;
  else
    *pSubMbType = sEng.Bin(pCabacCtx + kCtxSubMbTypeP + 2) ? 2 : 3;
  return PutBack(sEng, pEngine);
}

int32_t ParseBSubMBTypeCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx, uint32_t* pSubMbType) {
  SQuelCabacLocal sEng;
  sEng.Take(pEngine);
  SQuel_Cabac_Element* pS = pCabacCtx + kCtxSubMbTypeB;
  if (!sEng.Bin(pS)) {
    *pSubMbType = 0;
  } else if (!sEng.Bin(pS + 1)) {
    *pSubMbType = 1 + sEng.Bin(pS + 3);
  } else if (sEng.Bin(pS + 2)) {
    if (sEng.Bin(pS + 3)) {
      *pSubMbType = 11 + sEng.Bin(pS + 3);
    } else {
      const uint32_t a = sEng.Bin(pS + 3);
      const uint32_t b = sEng.Bin(pS + 3);
      *pSubMbType = 7 + 2 * a + b;
    }
  } else {
    const uint32_t a = sEng.Bin(pS + 3);
    const uint32_t b = sEng.Bin(pS + 3);
    *pSubMbType = 3 + 2 * a + b;
  }
  return PutBack(sEng, pEngine);
}

int32_t ParseTransformSize8x8FlagCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx,
                                       int32_t iCtxInc, bool* pFlag) {
  uint32_t uiBin = 0;
  int32_t iRet = DecodeBinCabac(pEngine, pCabacCtx + kCtxTransform8x8 + iCtxInc, &uiBin);
  *pFlag = uiBin != 0;
  return iRet;
}

int32_t ParseIntraPredModeLumaCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx,
                                    int32_t* pPrevFlagOrRem) {
  SQuelCabacLocal sEng;
  sEng.Take(pEngine);
  *pPrevFlagOrRem = -1;
  if (!sEng.Bin(pCabacCtx + kCtxPrevIntraPred)) {
    int32_t iRem = 0;
    for (int32_t i = 0; i < 3; i++) iRem |= static_cast<int32_t>(sEng.Bin(pCabacCtx + kCtxRemIntraPred)) << i;
    *pPrevFlagOrRem = iRem;
  }
  return PutBack(sEng, pEngine);
}

int32_t ParseIntraPredModeChromaCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx,
                                      int32_t iCtxInc, int32_t* pMode) {
  SQuelCabacLocal sEng;
  sEng.Take(pEngine);
  // TU with cMax 3: bin 0 at 64 + increment, bins 1 and 2 at 67.
  int32_t iMode = 0;
  if (sEng.Bin(pCabacCtx + kCtxChromaPred + iCtxInc)) {
    iMode = 1;
    if (sEng.Bin(pCabacCtx + kCtxChromaPred + 3)) iMode = 2 + static_cast<int32_t>(sEng.Bin(pCabacCtx + kCtxChromaPred + 3));
  }
  *pMode = iMode;
  return PutBack(sEng, pEngine);
}

int32_t ParseRefIdxCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx, int32_t iCtxInc,
                         int32_t* pRefIdx) {
  SQuelCabacLocal sEng;
  sEng.Take(pEngine);
  int32_t iRef = 0;
  if (sEng.Bin(pCabacCtx + kCtxRefIdx + iCtxInc)) {
    // Unary: bin 1 at 58, the rest at 59; more ones than any list holds is refused by the caller
    // (and a run of ones on data that ran out ends at 33).
    iRef = 1;
    SQuel_Cabac_Element* pCtx = pCabacCtx + kCtxRefIdx + 4;
    while (sEng.Bin(pCtx) && !sEng.Failed()) {
      pCtx = pCabacCtx + kCtxRefIdx + 5;
      if (++iRef > 32) break;
    }
  }
  *pRefIdx = iRef;
  return PutBack(sEng, pEngine);
}

int32_t ParseMvdInfoCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx, int32_t iComponent,
                          int32_t iAbsSum, int32_t* pMvd) {
  // 9.3.3.1.1.7: increment 0 below 3, 1 up to 32, 2 above.
  const int32_t iInc = iAbsSum < 3 ? 0 : (iAbsSum > 32 ? 2 : 1);
  return DecodeUEGMvCabac(pEngine, pCabacCtx + (iComponent ? kCtxMvdY : kCtxMvdX), iInc, pMvd);
}

int32_t ParseCbpInfoCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx, int32_t iLeftCbp,
                          int32_t iTopCbp, bool bChroma, uint32_t* pCbp) {
  SQuelCabacLocal sEng;
  sEng.Take(pEngine);
  uint32_t uiCbp = 0;
  // 9.3.3.1.1.4: luma quadrant b8 adds 1 for a left quadrant and 2 for a top quadrant without
  // coefficients; quadrants of this macroblock use the bins decoded so far.
  for (int32_t b8 = 0; b8 < 4; b8++) {
    const int32_t iLeftBits = (b8 & 1) ? static_cast<int32_t>(uiCbp) : iLeftCbp;
    const int32_t iLeftB8 = (b8 & 1) ? b8 - 1 : b8 + 1;
    const int32_t iTopBits = (b8 & 2) ? static_cast<int32_t>(uiCbp) : iTopCbp;
    const int32_t iTopB8 = (b8 & 2) ? b8 - 2 : b8 + 2;
    const int32_t iInc = (((iLeftBits >> iLeftB8) & 1) ? 0 : 1) + (((iTopBits >> iTopB8) & 1) ? 0 : 2);
    uiCbp |= sEng.Bin(pCabacCtx + kCtxCbpLuma + iInc) << b8;
  }
  if (bChroma) {
    const int32_t iLeftC = (iLeftCbp >> 4) & 3, iTopC = (iTopCbp >> 4) & 3;
    const int32_t iInc0 = (iLeftC ? 1 : 0) + (iTopC ? 2 : 0);
    if (sEng.Bin(pCabacCtx + kCtxCbpChroma + iInc0)) {
      const int32_t iInc1 = (iLeftC == 2 ? 1 : 0) + (iTopC == 2 ? 2 : 0);
      uiCbp |= (1 + sEng.Bin(pCabacCtx + kCtxCbpChroma + 4 + iInc1)) << 4;
    }
  }
  *pCbp = uiCbp;
  return PutBack(sEng, pEngine);
}

int32_t ParseDeltaQpCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx, int32_t iPrevDeltaNonZero,
                          int32_t* pDeltaQp) {
  SQuelCabacLocal sEng;
  sEng.Take(pEngine);
  *pDeltaQp = 0;
  if (sEng.Bin(pCabacCtx + kCtxQpDelta + (iPrevDeltaNonZero ? 1 : 0))) {
    // Unary k (bin 1 at 62, the rest at 63), mapped by Table 9-3; values beyond 52 are refused.
    int32_t k = 1;
    SQuel_Cabac_Element* pCtx = pCabacCtx + kCtxQpDelta + 2;
    while (sEng.Bin(pCtx) && !sEng.Failed()) {
      pCtx = pCabacCtx + kCtxQpDelta + 3;
      if (++k > 53) break;
    }
    if (!sEng.Failed()) *pDeltaQp = (k & 1) ? (k + 1) / 2 : -(k / 2);
  }
  return PutBack(sEng, pEngine);
}

int32_t ParseSignificantMapCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx, int32_t iCat,
                                 int32_t iMaxNumCoeff, uint8_t* puiPos, int32_t* pCount) {
  *pCount = 0;
  if (iCat < 0 || iCat > 5 || iMaxNumCoeff != BlockCoeffCount(iCat)) return ERR_CABAC_UNEXPECTED_VALUE;
  uint8_t uiFound[64];
  SQuelCabacLocal sEng;
  sEng.Take(pEngine);
  int32_t iCount = 0;
  switch (iCat) {
    case 0: iCount = SignificanceMap<0>(&sEng, pCabacCtx, uiFound); break;
    case 1: iCount = SignificanceMap<1>(&sEng, pCabacCtx, uiFound); break;
    case 2: iCount = SignificanceMap<2>(&sEng, pCabacCtx, uiFound); break;
    case 3: iCount = SignificanceMap<3>(&sEng, pCabacCtx, uiFound); break;
    case 4: iCount = SignificanceMap<4>(&sEng, pCabacCtx, uiFound); break;
    default: iCount = SignificanceMap<5>(&sEng, pCabacCtx, uiFound); break;
  }
  sEng.Put(pEngine);
  if (sEng.Failed()) return ERR_CABAC_NO_BS_TO_READ;
  // Highest position first, the order the levels are coded in.
  for (int32_t k = 0; k < iCount; k++) puiPos[k] = uiFound[iCount - 1 - k];
  *pCount = iCount;
  return 0;
}

int32_t ParseSignificantCoeffCabac(SQuelCabacDecEngine* pEngine, SQuel_Cabac_Element* pCabacCtx, int32_t iCat,
                                   int32_t iCount, int32_t* piLevels) {
  if (iCat < 0 || iCat > 5 || iCount < 0 || iCount > BlockCoeffCount(iCat)) return ERR_CABAC_UNEXPECTED_VALUE;
  SQuelCabacLocal sEng;
  sEng.Take(pEngine);
  int32_t iRet = 0;
  switch (iCat) {
    case 0: iRet = CoefficientLevels<0>(&sEng, pCabacCtx, iCount, piLevels); break;
    case 1: iRet = CoefficientLevels<1>(&sEng, pCabacCtx, iCount, piLevels); break;
    case 2: iRet = CoefficientLevels<2>(&sEng, pCabacCtx, iCount, piLevels); break;
    case 3: iRet = CoefficientLevels<3>(&sEng, pCabacCtx, iCount, piLevels); break;
    case 4: iRet = CoefficientLevels<4>(&sEng, pCabacCtx, iCount, piLevels); break;
    default: iRet = CoefficientLevels<5>(&sEng, pCabacCtx, iCount, piLevels); break;
  }
  sEng.Put(pEngine);
  if (sEng.Failed()) return ERR_CABAC_NO_BS_TO_READ;
  return iRet;
}

}  // namespace QuelDec
