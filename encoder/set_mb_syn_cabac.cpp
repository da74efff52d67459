// Zorvan. Licensed under the BSD 2-Clause licence.
// set_mb_syn_cabac.cpp: the CABAC slice data: slice start, and the macroblock layer (H.264 7.3.5) with the
// binarizations and context selections of 9.3.2 and 9.3.3
#include "encoder/set_mb_syn_cabac.h"

#include <string.h>

#include "common/bit_writer.h"
#include "common/dequant.h"
#include "encoder/cabac_encoder.h"
#include "encoder/encoder_context.h"
#include "encoder/intra_mode_tables.h"
#include "encoder/param_svc.h"

namespace QuelEnc {

namespace {

// ctxIdxOffset of the syntax elements (Table 9-34) and ctxBlockCatOffset of the residual ones (Table 9-40).
enum : int32_t {
  kCtxMbTypeI = 3,
  kCtxSkipP = 11,
  kCtxMbTypeP = 14,
  kCtxMbTypePIntra = 17,
  kCtxSubMbTypeP = 21,
  kCtxMvdX = 40,
  kCtxMvdY = 47,
  kCtxRefIdx = 54,
  kCtxDQp = 60,
  kCtxChromaPred = 64,
  kCtxPrevIntra = 68,
  kCtxRemIntra = 69,
  kCtxCbpLuma = 73,
  kCtxCbpChroma = 77,
  kCtxCbf = 85,
  kCtxSig = 105,
  kCtxLast = 166,
  kCtxLevel = 227,
  kCtxTerminate = 276
};
const uint8_t uiCodecBlockFlagOffset[5] = {0, 4, 8, 12, 16};
const uint8_t uiLastCoeffFlagOffset[5] = {0, 15, 29, 44, 47};
const uint8_t uiCoeffAbsLevelMinus1Offset[5] = {0, 10, 20, 30, 39};

inline uint8_t ChromaQp(int32_t iLumaQp, int32_t iOffset) {
  int32_t q = iLumaQp + iOffset;
  q = q < 0 ? 0 : (q > 51 ? 51 : q);
  return QuelCommon::g_kuiChromaQpTable[q];
}

int32_t ChromaQpOffset(const TagQuelEncCtx* kpCtx) {
  if (!kpCtx || !kpCtx->pCurDqLayer || !kpCtx->pCurDqLayer->sLayerInfo.pPpsP) return 0;
  return kpCtx->pCurDqLayer->sLayerInfo.pPpsP->uiChromaQpIndexOffset;
}

int32_t ActiveRefCount(const TagSlice* kpSlice) {
  const TagSliceHeader& h = kpSlice->sSliceHeaderExt.sSliceHeader;
  return h.bNumRefIdxActiveOverrideFlag && h.uiNumRefIdxL0Active > 0 ? h.uiNumRefIdxL0Active : 1;
}

inline void Bin(TagCabacCtx* c, int32_t iCtx, uint32_t uiBin) {
  QuelCabacEncodeDecision(c, iCtx, uiBin);
}

// The left and upper macroblocks of the current one when they are available (same slice), else null.
struct TagNeighbours {
  const TagMB* pLeft;
  const TagMB* pTop;
};

inline bool IsSkip(const TagMB* kpMb) {
  return kpMb->uiMbType == MB_TYPE_SKIP;
}

// 9.3.3.1.1.6: a neighbouring partition counts when its macroblock is available, neither skipped nor intra,
// and its reference index is above 0.
inline uint32_t RefAboveZero(const TagMB* kpMb, int32_t iQuadrant) {
  if (!kpMb || IsSkip(kpMb) || IsIntraMb(kpMb->uiMbType)) return 0;
  return kpMb->pRefIndex[iQuadrant] > 0 ? 1u : 0u;
}

inline int32_t QuadrantOf(int32_t x4, int32_t y4) {
  return (y4 >> 1) * 2 + (x4 >> 1);
}

// mb_skip_flag: ctxIdxInc counts the available neighbours that are not skipped (9.3.3.1.1.1).
void QuelMbSkipCabac(TagCabacCtx* c, const TagNeighbours& kN, uint32_t uiBin) {
  const uint32_t a = kN.pLeft && !IsSkip(kN.pLeft) ? 1u : 0u;
  const uint32_t b = kN.pTop && !IsSkip(kN.pTop) ? 1u : 0u;
  Bin(c, kCtxSkipP + static_cast<int32_t>(a + b), uiBin);
}

void QuelCabacMbRef(TagCabacCtx* c, const TagMB* kpCur, const TagNeighbours& kN, int32_t iBlk) {
  const int32_t x4 = iBlk & 3, y4 = iBlk >> 2;
  const uint32_t a = x4 > 0 ? RefAboveZero(kpCur, QuadrantOf(x4 - 1, y4)) : RefAboveZero(kN.pLeft, QuadrantOf(3, y4));
  const uint32_t b = y4 > 0 ? RefAboveZero(kpCur, QuadrantOf(x4, y4 - 1)) : RefAboveZero(kN.pTop, QuadrantOf(x4, 3));
  const int32_t iRef = kpCur->pRefIndex[QuadrantOf(x4, y4)];
  const int32_t iValue = iRef < 0 ? 0 : iRef;
  // Unary: iValue ones and a closing zero; bin 0 by the neighbours, bin 1 at 58, the rest at 59.
  int32_t iCtx = kCtxRefIdx + static_cast<int32_t>(a + 2 * b);
  for (int32_t i = 0; i < iValue; ++i) {
    Bin(c, iCtx, 1);
    iCtx = i == 0 ? kCtxRefIdx + 4 : kCtxRefIdx + 5;
  }
  Bin(c, iCtx, 0);
}

inline int32_t Abs(int32_t v) {
  return v < 0 ? -v : v;
}

// The mvd of the partition whose top-left block is iBlk and which covers iW x iH 4x4 blocks; the written difference
// is stored in every covered block for the contexts of later partitions and macroblocks (9.3.3.1.1.7) and returned.
TagMV QuelCabacMbMvd(TagCabacCtx* c, TagMB* pCur, const TagNeighbours& kN, int32_t iBlk, int32_t iW, int32_t iH,
                     const TagMV& kMv, const TagMV& kMvp) {
  const int32_t x4 = iBlk & 3, y4 = iBlk >> 2;
  static const TagMV kZero = {0, 0};
  const TagMV& kA = x4 > 0 ? pCur->sMvd[iBlk - 1] : (kN.pLeft ? kN.pLeft->sMvd[iBlk + 3] : kZero);
  const TagMV& kB = y4 > 0 ? pCur->sMvd[iBlk - 4] : (kN.pTop ? kN.pTop->sMvd[iBlk + 12] : kZero);
  TagMV sMvd;
  sMvd.iMvX = static_cast<int16_t>(kMv.iMvX - kMvp.iMvX);
  sMvd.iMvY = static_cast<int16_t>(kMv.iMvY - kMvp.iMvY);
  QuelCabacMbMvdLx(c, sMvd.iMvX, kCtxMvdX, Abs(kA.iMvX) + Abs(kB.iMvX));
  QuelCabacMbMvdLx(c, sMvd.iMvY, kCtxMvdY, Abs(kA.iMvY) + Abs(kB.iMvY));
  for (int32_t y = 0; y < iH; ++y)
    for (int32_t x = 0; x < iW; ++x) pCur->sMvd[iBlk + 4 * y + x] = sMvd;
  return sMvd;
}

// 9.3.3.1.1.9: coded_block_flag increment of a 4x4 block from the non-zero counts to its left and above
// (-1: unavailable, which counts as coded for an intra macroblock).
inline int32_t CbfIncOfBlock(const int8_t* kpNzc, int32_t iPos, bool bIntra) {
  const int32_t iL = kpNzc[iPos - 1];
  const int32_t iT = kpNzc[iPos - 8];
  const int32_t a = iL < 0 ? (bIntra ? 1 : 0) : (iL != 0 ? 1 : 0);
  const int32_t b = iT < 0 ? (bIntra ? 1 : 0) : (iT != 0 ? 1 : 0);
  return a + 2 * b;
}

// The same for a DC block from the neighbours' coded-DC bits.
inline int32_t CbfIncOfDc(const TagNeighbours& kN, uint32_t uiBit, bool bIntra) {
  const int32_t a = kN.pLeft ? ((kN.pLeft->uiCbfDc & uiBit) ? 1 : 0) : (bIntra ? 1 : 0);
  const int32_t b = kN.pTop ? ((kN.pTop->uiCbfDc & uiBit) ? 1 : 0) : (bIntra ? 1 : 0);
  return a + 2 * b;
}

void WriteIntraChromaPred(TagCabacCtx* c, const TagMB* kpCur, const TagNeighbours& kN) {
  const uint32_t a = kN.pLeft && IsIntraMb(kN.pLeft->uiMbType) && kN.pLeft->uiChromPredMode != 0 ? 1u : 0u;
  const uint32_t b = kN.pTop && IsIntraMb(kN.pTop->uiMbType) && kN.pTop->uiChromPredMode != 0 ? 1u : 0u;
  const int32_t iMode = kpCur->uiChromPredMode;
  // Truncated unary, cMax 3.
  Bin(c, kCtxChromaPred + static_cast<int32_t>(a + b), iMode > 0 ? 1u : 0u);
  if (iMode > 0) {
    Bin(c, kCtxChromaPred + 3, iMode > 1 ? 1u : 0u);
    if (iMode > 1) Bin(c, kCtxChromaPred + 3, iMode > 2 ? 1u : 0u);
  }
}

// The bins of an intra 16x16 type after the terminate bin (Table 9-36): luma pattern, chroma pattern, mode, with
// the contexts of the I-slice type (ctxIdxOffset 3) or of the intra suffix in P slices (17), Table 9-39.
void WriteI16x16Suffix(TagCabacCtx* c, bool bISlice, uint32_t uiCbp, uint32_t uiMode) {
  const uint32_t uiChroma = (uiCbp >> 4) & 3u;
  if (bISlice) {
    Bin(c, 6, (uiCbp & 15u) ? 1u : 0u);
    Bin(c, 7, uiChroma != 0 ? 1u : 0u);
    if (uiChroma != 0) Bin(c, 8, uiChroma == 2 ? 1u : 0u);
    Bin(c, 9, (uiMode >> 1) & 1u);
    Bin(c, 10, uiMode & 1u);
  } else {
    Bin(c, kCtxMbTypePIntra + 1, (uiCbp & 15u) ? 1u : 0u);
    Bin(c, kCtxMbTypePIntra + 2, uiChroma != 0 ? 1u : 0u);
    if (uiChroma != 0) Bin(c, kCtxMbTypePIntra + 2, uiChroma == 2 ? 1u : 0u);
    Bin(c, kCtxMbTypePIntra + 3, (uiMode >> 1) & 1u);
    Bin(c, kCtxMbTypePIntra + 3, uiMode & 1u);
  }
}

void WriteMbTypeIntra(TagCabacCtx* c, const TagMB* kpCur, const TagMbCache* kpCache, const TagNeighbours& kN,
                      bool bISlice) {
  const bool bI16 = kpCur->uiMbType == MB_TYPE_INTRA16x16;
  if (bISlice) {
    const int32_t a = kN.pLeft && kN.pLeft->uiMbType != MB_TYPE_INTRA4x4 ? 1 : 0;
    const int32_t b = kN.pTop && kN.pTop->uiMbType != MB_TYPE_INTRA4x4 ? 1 : 0;
    Bin(c, kCtxMbTypeI + a + b, bI16 ? 1u : 0u);
  } else {
    Bin(c, kCtxMbTypeP, 1);  // the intra prefix
    Bin(c, kCtxMbTypePIntra, bI16 ? 1u : 0u);
  }
  if (!bI16) return;
  QuelCabacEncodeTerminate(c, 0);  // not I_PCM
  const uint32_t uiMode = static_cast<uint32_t>(g_kiMapModeI16x16[kpCache->uiLumaI16x16Mode]) & 3u;
  WriteI16x16Suffix(c, bISlice, kpCur->uiCbp, uiMode);
}

void WriteIntra4x4Modes(TagCabacCtx* c, const TagMbCache* kpCache) {
  for (int32_t i = 0; i < 16; ++i) {
    const bool bPrev = kpCache->pPrevIntra4x4PredModeFlag[i] != 0;
    Bin(c, kCtxPrevIntra, bPrev ? 1u : 0u);
    if (!bPrev) {
      const uint32_t uiRem = static_cast<uint32_t>(kpCache->pRemIntra4x4PredModeFlag[i]) & 7u;
      Bin(c, kCtxRemIntra, uiRem & 1u);
      Bin(c, kCtxRemIntra, (uiRem >> 1) & 1u);
      Bin(c, kCtxRemIntra, (uiRem >> 2) & 1u);
    }
  }
}

void WriteSubMbType(TagCabacCtx* c, uint8_t uiSub) {
  switch (uiSub) {
    case SUB_MB_TYPE_8x4:
      Bin(c, kCtxSubMbTypeP, 0);
      Bin(c, kCtxSubMbTypeP + 1, 0);
      break;
    case SUB_MB_TYPE_4x8:
      Bin(c, kCtxSubMbTypeP, 0);
      Bin(c, kCtxSubMbTypeP + 1, 1);
      Bin(c, kCtxSubMbTypeP + 2, 1);
      break;
    case SUB_MB_TYPE_4x4:
      Bin(c, kCtxSubMbTypeP, 0);
      Bin(c, kCtxSubMbTypeP + 1, 1);
      Bin(c, kCtxSubMbTypeP + 2, 0);
      break;
    default:
      Bin(c, kCtxSubMbTypeP, 1);
      break;
  }
}

// mb_type, ref_idx and mvd of an inter macroblock (7.3.5.1 and 7.3.5.2).
void WriteInterPred(TagCabacCtx* c, TagSlice* pSlice, TagMB* pCur, const TagNeighbours& kN) {
  const TagMV* kpMvp = pSlice->sMbCacheInfo.sMvp;
  const bool bRefs = ActiveRefCount(pSlice) > 1;
  switch (pCur->uiMbType) {
    case MB_TYPE_16x16:
      Bin(c, kCtxMbTypeP, 0);
      Bin(c, kCtxMbTypeP + 1, 0);
      Bin(c, kCtxMbTypeP + 2, 0);
      if (bRefs) QuelCabacMbRef(c, pCur, kN, 0);
      QuelCabacMbMvd(c, pCur, kN, 0, 4, 4, pCur->sMv[0], kpMvp[0]);
      break;
    case MB_TYPE_16x8:
      Bin(c, kCtxMbTypeP, 0);
      Bin(c, kCtxMbTypeP + 1, 1);
      Bin(c, kCtxMbTypeP + 3, 1);
      if (bRefs) {
        QuelCabacMbRef(c, pCur, kN, 0);
        QuelCabacMbRef(c, pCur, kN, 8);
      }
      QuelCabacMbMvd(c, pCur, kN, 0, 4, 2, pCur->sMv[0], kpMvp[0]);
      QuelCabacMbMvd(c, pCur, kN, 8, 4, 2, pCur->sMv[8], kpMvp[1]);
      break;
    case MB_TYPE_8x16:
      Bin(c, kCtxMbTypeP, 0);
      Bin(c, kCtxMbTypeP + 1, 1);
      Bin(c, kCtxMbTypeP + 3, 0);
      if (bRefs) {
        QuelCabacMbRef(c, pCur, kN, 0);
        QuelCabacMbRef(c, pCur, kN, 2);
      }
      QuelCabacMbMvd(c, pCur, kN, 0, 2, 4, pCur->sMv[0], kpMvp[0]);
      QuelCabacMbMvd(c, pCur, kN, 2, 2, 4, pCur->sMv[2], kpMvp[1]);
      break;
    default: {  // P 8x8 (P_8x8ref0 is not used with CABAC: the reference indices are written when counted)
      Bin(c, kCtxMbTypeP, 0);
      Bin(c, kCtxMbTypeP + 1, 0);
      Bin(c, kCtxMbTypeP + 2, 1);
      for (int32_t q = 0; q < 4; ++q) WriteSubMbType(c, pCur->uiSubMbType[q]);
      if (bRefs)
        for (int32_t q = 0; q < 4; ++q) QuelCabacMbRef(c, pCur, kN, ((q & 1) << 1) + ((q >> 1) << 3));
      for (int32_t q = 0; q < 4; ++q) {
        const int32_t b = ((q & 1) << 1) + ((q >> 1) << 3);  // raster index of the quadrant's top-left block
        switch (pCur->uiSubMbType[q]) {
          case SUB_MB_TYPE_8x4:
            QuelCabacMbMvd(c, pCur, kN, b, 2, 1, pCur->sMv[b], kpMvp[b]);
            QuelCabacMbMvd(c, pCur, kN, b + 4, 2, 1, pCur->sMv[b + 4], kpMvp[b + 4]);
            break;
          case SUB_MB_TYPE_4x8:
            QuelCabacMbMvd(c, pCur, kN, b, 1, 2, pCur->sMv[b], kpMvp[b]);
            QuelCabacMbMvd(c, pCur, kN, b + 1, 1, 2, pCur->sMv[b + 1], kpMvp[b + 1]);
            break;
          case SUB_MB_TYPE_4x4:
            QuelCabacMbMvd(c, pCur, kN, b, 1, 1, pCur->sMv[b], kpMvp[b]);
            QuelCabacMbMvd(c, pCur, kN, b + 1, 1, 1, pCur->sMv[b + 1], kpMvp[b + 1]);
            QuelCabacMbMvd(c, pCur, kN, b + 4, 1, 1, pCur->sMv[b + 4], kpMvp[b + 4]);
            QuelCabacMbMvd(c, pCur, kN, b + 5, 1, 1, pCur->sMv[b + 5], kpMvp[b + 5]);
            break;
          default:
            QuelCabacMbMvd(c, pCur, kN, b, 2, 2, pCur->sMv[b], kpMvp[b]);
            break;
        }
      }
      break;
    }
  }
}

// 9.3.3.1.1.4: coded_block_pattern, the four luma bins by the neighbouring 8x8 blocks' bits, then the chroma
// bins by the neighbours' chroma patterns.
void WriteCbp(TagCabacCtx* c, const TagMB* kpCur, const TagNeighbours& kN) {
  const uint32_t uiCbp = kpCur->uiCbp;
  for (int32_t q = 0; q < 4; ++q) {
    const int32_t x = q & 1, y = q >> 1;
    uint32_t a, b;
    // A neighbouring 8x8 block with a zero bit counts (an unavailable one does not; a skipped one has pattern 0).
    if (x > 0)
      a = (uiCbp >> (q - 1)) & 1u ? 0u : 1u;
    else
      a = kN.pLeft ? ((kN.pLeft->uiCbp >> (q + 1)) & 1u ? 0u : 1u) : 0u;
    if (y > 0)
      b = (uiCbp >> (q - 2)) & 1u ? 0u : 1u;
    else
      b = kN.pTop ? ((kN.pTop->uiCbp >> (q + 2)) & 1u ? 0u : 1u) : 0u;
    Bin(c, kCtxCbpLuma + static_cast<int32_t>(a + 2 * b), (uiCbp >> q) & 1u);
  }
  const uint32_t uiChroma = (uiCbp >> 4) & 3u;
  const uint32_t uiLeftC = kN.pLeft ? (kN.pLeft->uiCbp >> 4) & 3u : 0u;
  const uint32_t uiTopC = kN.pTop ? (kN.pTop->uiCbp >> 4) & 3u : 0u;
  const uint32_t a0 = uiLeftC != 0 ? 1u : 0u, b0 = uiTopC != 0 ? 1u : 0u;
  Bin(c, kCtxCbpChroma + static_cast<int32_t>(a0 + 2 * b0), uiChroma != 0 ? 1u : 0u);
  if (uiChroma != 0) {
    const uint32_t a1 = uiLeftC == 2 ? 1u : 0u, b1 = uiTopC == 2 ? 1u : 0u;
    Bin(c, kCtxCbpChroma + 4 + static_cast<int32_t>(a1 + 2 * b1), uiChroma == 2 ? 1u : 0u);
  }
}

// mb_qp_delta (Table 9-3 mapping, unary): bin 0 at 60 or 61 after a non-zero delta of the previous macroblock,
// bin 1 at 62, the rest at 63.
void WriteDQp(TagCabacCtx* c, int32_t iDelta) {
  const uint32_t k = iDelta > 0 ? static_cast<uint32_t>(2 * iDelta - 1) : static_cast<uint32_t>(-2 * iDelta);
  int32_t iCtx = kCtxDQp + (c->iLastDQp != 0 ? 1 : 0);
  for (uint32_t i = 0; i < k; ++i) {
    Bin(c, iCtx, 1);
    iCtx = i == 0 ? kCtxDQp + 2 : kCtxDQp + 3;
  }
  Bin(c, iCtx, 0);
  c->iLastDQp = iDelta;
}

void WriteResidual(TagCabacCtx* c, TagMB* pCur, const TagMbCache* kpCache, const TagNeighbours& kN) {
  const int16_t* kpLevel = kpCache->pDct;
  const int8_t* kpNzc = kpCache->iNonZeroCoeffCount;
  const uint32_t uiCbp = pCur->uiCbp;
  const bool bIntra = IsIntraMb(pCur->uiMbType);
  if (pCur->uiMbType == MB_TYPE_INTRA16x16) {
    if (QuelWriteBlockResidualCabac(c, CABAC_CAT_LUMA_DC, CbfIncOfDc(kN, 1u, true), kpLevel + 256, 16))
      pCur->uiCbfDc |= 1u;
    if (uiCbp & 15u) {
      for (int32_t k = 0; k < 16; ++k)
        QuelWriteBlockResidualCabac(c, CABAC_CAT_LUMA_AC, CbfIncOfBlock(kpNzc, g_kuiCache48CountScan4Idx[k], true),
                                    kpLevel + 16 * k, 15);
    }
  } else {
    for (int32_t q = 0; q < 4; ++q) {
      if (!(uiCbp & (1u << q))) continue;
      for (int32_t k = 4 * q; k < 4 * q + 4; ++k)
        QuelWriteBlockResidualCabac(c, CABAC_CAT_LUMA_4x4, CbfIncOfBlock(kpNzc, g_kuiCache48CountScan4Idx[k], bIntra),
                                    kpLevel + 16 * k, 16);
    }
  }
  const uint32_t uiChroma = (uiCbp >> 4) & 3u;
  if (uiChroma != 0) {
    if (QuelWriteBlockResidualCabac(c, CABAC_CAT_CHROMA_DC, CbfIncOfDc(kN, 2u, bIntra), kpLevel + 400, 4))
      pCur->uiCbfDc |= 2u;
    if (QuelWriteBlockResidualCabac(c, CABAC_CAT_CHROMA_DC, CbfIncOfDc(kN, 4u, bIntra), kpLevel + 404, 4))
      pCur->uiCbfDc |= 4u;
  }
  if (uiChroma == 2) {
    for (int32_t k = 16; k < 24; ++k)
      QuelWriteBlockResidualCabac(c, CABAC_CAT_CHROMA_AC, CbfIncOfBlock(kpNzc, g_kuiCache48CountScan4Idx[k], bIntra),
                                  kpLevel + 272 + 16 * (k - 16), 15);
  }
}

inline int32_t RoomResult(const TagCabacCtx* kpCabac) {
  return kpCabac->bOverflow || kpCabac->pBufEnd - kpCabac->pBufCur < kiCabacMbMargin ? ENC_RESULT_VLC_OVERFLOW : 0;
}

}  // namespace

void QuelCabacMbMvdLx(TagCabacCtx* c, int32_t iMvd, int32_t iCtxBase, int32_t iAbsSum) {
  const int32_t iInc0 = iAbsSum < 3 ? 0 : (iAbsSum > 32 ? 2 : 1);
  const uint32_t uiAbs = static_cast<uint32_t>(Abs(iMvd));
  if (uiAbs == 0) {
    Bin(c, iCtxBase + iInc0, 0);
    return;
  }
  Bin(c, iCtxBase + iInc0, 1);
  // Truncated unary prefix, cMax 9: bins 1, 2, 3 at increments 3, 4, 5, the rest at 6.
  const uint32_t uiPrefix = uiAbs < 9 ? uiAbs : 9;
  for (uint32_t i = 1; i < uiPrefix; ++i) Bin(c, iCtxBase + (i < 4 ? static_cast<int32_t>(i) + 2 : 6), 1);
  if (uiAbs < 9)
    Bin(c, iCtxBase + (uiAbs < 4 ? static_cast<int32_t>(uiAbs) + 2 : 6), 0);
  else
    QuelCabacEncodeUeBypass(c, 3, uiAbs - 9);
  QuelCabacEncodeBypass(c, iMvd < 0 ? 1u : 0u);
}

bool QuelWriteBlockResidualCabac(TagCabacCtx* c, int32_t iCat, int32_t iCbfInc, const int16_t* kpLevel,
                                 int32_t iMaxCoeff) {
  int32_t iLast = -1;
  for (int32_t i = iMaxCoeff - 1; i >= 0; --i)
    if (kpLevel[i] != 0) {
      iLast = i;
      break;
    }
  Bin(c, kCtxCbf + uiCodecBlockFlagOffset[iCat] + iCbfInc, iLast >= 0 ? 1u : 0u);
  if (iLast < 0) return false;
  // Significance map: every position below the last of the block carries significant_coeff_flag, and a
  // significant one last_significant_coeff_flag; the last position of the block needs neither.
  const int32_t iSig = kCtxSig + uiLastCoeffFlagOffset[iCat];
  const int32_t iLastCtx = kCtxLast + uiLastCoeffFlagOffset[iCat];
  for (int32_t i = 0; i < iMaxCoeff - 1; ++i) {
    const bool bSig = kpLevel[i] != 0;
    Bin(c, iSig + i, bSig ? 1u : 0u);
    if (bSig) {
      Bin(c, iLastCtx + i, i == iLast ? 1u : 0u);
      if (i == iLast) break;
    }
  }
  // Levels from the last one down: coeff_abs_level_minus1 (UEG0, uCoff 14) and the sign.
  const int32_t iLevelCtx = kCtxLevel + uiCoeffAbsLevelMinus1Offset[iCat];
  const int32_t iGt1Cap = iCat == CABAC_CAT_CHROMA_DC ? 3 : 4;
  int32_t iNumEq1 = 0, iNumGt1 = 0;
  for (int32_t i = iLast; i >= 0; --i) {
    const int32_t v = kpLevel[i];
    if (v == 0) continue;
    const uint32_t uiAbsM1 = static_cast<uint32_t>(Abs(v) - 1);
    const int32_t iInc0 = iNumGt1 != 0 ? 0 : (1 + iNumEq1 < 4 ? 1 + iNumEq1 : 4);
    if (uiAbsM1 == 0) {
      Bin(c, iLevelCtx + iInc0, 0);
      ++iNumEq1;
    } else {
      Bin(c, iLevelCtx + iInc0, 1);
      const int32_t iCtxN = iLevelCtx + 5 + (iNumGt1 < iGt1Cap ? iNumGt1 : iGt1Cap);
      const uint32_t uiPrefix = uiAbsM1 < 14 ? uiAbsM1 : 14;
      for (uint32_t k = 1; k < uiPrefix; ++k) Bin(c, iCtxN, 1);
      if (uiAbsM1 < 14)
        Bin(c, iCtxN, 0);
      else
        QuelCabacEncodeUeBypass(c, 0, uiAbsM1 - 14);
      ++iNumGt1;
    }
    QuelCabacEncodeBypass(c, v < 0 ? 1u : 0u);
  }
  return true;
}

void QuelInitSliceCabac(TagQuelEncCtx* /*pCtx*/, TagSlice* pSlice) {
  TagBitStringAux* pBs = pSlice->pSliceBsWriter;
  // cabac_alignment_one_bit up to the byte boundary, then the whole bytes of the cache are stored.
  const int32_t iPending = 32 - pBs->iCacheLeft;
  const int32_t iPad = (8 - (iPending & 7)) & 7;
  if (iPad) QuelCommon::BsWriteBits(pBs, iPad, (1u << iPad) - 1u);
  const int32_t iBytes = (32 - pBs->iCacheLeft) >> 3;
  for (int32_t i = 0; i < iBytes; ++i)
    pBs->pBufCur[i] = static_cast<uint8_t>(pBs->uiCacheWord >> (8 * (iBytes - 1 - i)));
  pBs->pBufCur += iBytes;
  pBs->uiCacheWord = 0;
  pBs->iCacheLeft = 32;
  const TagSliceHeader& h = pSlice->sSliceHeaderExt.sSliceHeader;
  TagCabacCtx* pCabac = &pSlice->sCabacCtx;
  QuelCabacContextInit(pCabac, h.eSliceType, h.iCabacInitIdc, pSlice->uiLastMbQp);
  QuelCabacEncodeInit(pCabac, pBs->pBufCur, pBs->pBufEnd);
}

int32_t QuelSpatialWriteMbSynCabac(TagQuelEncCtx* pCtx, TagSlice* pSlice, TagMB* pCurMb) {
  TagCabacCtx* c = &pSlice->sCabacCtx;
  TagMbCache* pMbCache = &pSlice->sMbCacheInfo;
  const bool bISlice = pSlice->sSliceHeaderExt.sSliceHeader.eSliceType == I_SLICE;
  const int32_t iMbWidth = pCtx->pCurDqLayer->iMbWidth;
  TagNeighbours sN;
  sN.pLeft = (pCurMb->uiNeighborAvail & LEFT_MB_POS) ? pCurMb - 1 : nullptr;
  sN.pTop = (pCurMb->uiNeighborAvail & TOP_MB_POS) ? pCurMb - iMbWidth : nullptr;
  const int32_t iChromaOffset = ChromaQpOffset(pCtx);
  const uint32_t uiType = pCurMb->uiMbType;

  if (c->iMbsWritten > 0) QuelCabacEncodeTerminate(c, 0);  // end_of_slice_flag of the previous macroblock
  ++c->iMbsWritten;
  pCurMb->uiCbfDc = 0;
  if (uiType == MB_TYPE_SKIP || IsIntraMb(uiType)) memset(pCurMb->sMvd, 0, sizeof(pCurMb->sMvd));
  if (!IsIntraMb(uiType)) pCurMb->uiChromPredMode = 0;

  if (!bISlice) {
    QuelMbSkipCabac(c, sN, uiType == MB_TYPE_SKIP ? 1u : 0u);
    if (uiType == MB_TYPE_SKIP) {
      pCurMb->uiLumaQp = pSlice->uiLastMbQp;
      pCurMb->uiChromaQp = ChromaQp(pCurMb->uiLumaQp, iChromaOffset);
      pCurMb->uiCbp = 0;
      c->iLastDQp = 0;
      return RoomResult(c);
    }
  }

  if (IsIntraMb(uiType)) {
    WriteMbTypeIntra(c, pCurMb, pMbCache, sN, bISlice);
    if (uiType == MB_TYPE_INTRA4x4) WriteIntra4x4Modes(c, pMbCache);
    WriteIntraChromaPred(c, pCurMb, sN);
  } else {
    WriteInterPred(c, pSlice, pCurMb, sN);
  }

  const bool bI16 = uiType == MB_TYPE_INTRA16x16;
  if (!bI16) WriteCbp(c, pCurMb, sN);
  if (pCurMb->uiCbp != 0 || bI16) {
    // 7.4.5: mb_qp_delta lies in [-26, 25]; QP wraps modulo 52.
    int32_t iDelta = static_cast<int32_t>(pCurMb->uiLumaQp) - static_cast<int32_t>(pSlice->uiLastMbQp);
    if (iDelta > 25) iDelta -= 52;
    if (iDelta < -26) iDelta += 52;
    WriteDQp(c, iDelta);
    pSlice->uiLastMbQp = pCurMb->uiLumaQp;
    WriteResidual(c, pCurMb, pMbCache, sN);
  } else {
    pCurMb->uiLumaQp = pSlice->uiLastMbQp;
    pCurMb->uiChromaQp = ChromaQp(pCurMb->uiLumaQp, iChromaOffset);
    c->iLastDQp = 0;
  }
  return RoomResult(c);
}

}  // namespace QuelEnc
