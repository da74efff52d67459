// Zorvan. Licensed under the BSD 2-Clause licence.
// set_mb_syn_cavlc.cpp: the CAVLC macroblock layer (H.264 7.3.5): skip runs, mb_type and prediction syntax,
// coded_block_pattern, mb_qp_delta and the residual blocks in their order
#include "encoder/set_mb_syn_cavlc.h"

#include "common/bit_writer.h"
#include "common/dequant.h"
#include "encoder/cavlc_block_writer.h"
#include "encoder/encoder_context.h"
#include "encoder/intra_mode_tables.h"
#include "encoder/param_svc.h"
#include "encoder/vlc_encoder_tables.h"

namespace QuelEnc {

using QuelCommon::BsWriteBits;
using QuelCommon::BsWriteOneBit;
using QuelCommon::BsWriteSE;
using QuelCommon::BsWriteUE;

namespace {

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

// ref_idx_l0 as te(v): nothing for one reference, the inverted bit for two, ue(v) beyond.
inline void WriteRefIdx(TagBitStringAux* pBs, int32_t iActive, int32_t iRefIdx) {
  if (iActive <= 1) return;
  if (iActive == 2)
    BsWriteOneBit(pBs, iRefIdx == 0 ? 1u : 0u);
  else
    BsWriteUE(pBs, static_cast<uint32_t>(iRefIdx < 0 ? 0 : iRefIdx));
}

inline void WriteMvd(TagBitStringAux* pBs, const TagMV& kMv, const TagMV& kMvp) {
  BsWriteSE(pBs, kMv.iMvX - kMvp.iMvX);
  BsWriteSE(pBs, kMv.iMvY - kMvp.iMvY);
}

// nC of block k (9.2.1) from the 48-entry cache: the average of the available left and top counts.
inline int32_t PredNc(const int8_t* kpNzc, int32_t k) {
  const int32_t iPos = g_kuiCache48CountScan4Idx[k];
  const int32_t iLeft = kpNzc[iPos - 1];
  const int32_t iTop = kpNzc[iPos - 8];
  if (iLeft >= 0 && iTop >= 0) return (iLeft + iTop + 1) >> 1;
  if (iLeft >= 0) return iLeft;
  if (iTop >= 0) return iTop;
  return 0;
}

inline bool BlockHasCoeffs(const int8_t* kpNzc, int32_t k) {
  return kpNzc[g_kuiCache48CountScan4Idx[k]] > 0;
}

}  // namespace

int32_t CheckBitstreamBuffer(TagBitStringAux* pBs) {
  return (pBs->pBufEnd - pBs->pBufCur - 1) < kiCavlcMbMargin ? ENC_RESULT_VLC_OVERFLOW : 0;
}

void QuelSpatialWriteMbPred(TagQuelEncCtx* /*pCtx*/, TagSlice* pSlice, TagMB* pCurMb) {
  TagBitStringAux* pBs = pSlice->pSliceBsWriter;
  TagMbCache* pMbCache = &pSlice->sMbCacheInfo;
  const uint32_t uiOffset = pSlice->sSliceHeaderExt.sSliceHeader.eSliceType == I_SLICE ? 0 : 5;
  const uint32_t uiType = pCurMb->uiMbType;
  if (uiType == MB_TYPE_INTRA4x4) {
    BsWriteUE(pBs, uiOffset);
    for (int32_t i = 0; i < 16; ++i) {
      const bool bPrev = pMbCache->pPrevIntra4x4PredModeFlag[i] != 0;
      BsWriteOneBit(pBs, bPrev ? 1u : 0u);
      if (!bPrev) BsWriteBits(pBs, 3, static_cast<uint32_t>(pMbCache->pRemIntra4x4PredModeFlag[i]) & 7u);
    }
    BsWriteUE(pBs, static_cast<uint32_t>(pCurMb->uiChromPredMode));
  } else if (uiType == MB_TYPE_INTRA16x16) {
    // Table 7-11: 1 + predictor + 4 x chroma pattern + 12 with luma AC.
    const uint32_t uiPred = static_cast<uint32_t>(g_kiMapModeI16x16[pMbCache->uiLumaI16x16Mode]);
    const uint32_t uiChromaCbp = (pCurMb->uiCbp >> 4) & 3u;
    BsWriteUE(pBs, uiOffset + 1 + uiPred + 4 * uiChromaCbp + ((pCurMb->uiCbp & 15u) ? 12u : 0u));
    BsWriteUE(pBs, static_cast<uint32_t>(pCurMb->uiChromPredMode));
  } else {
    const int32_t iActive = ActiveRefCount(pSlice);
    const TagMV* kpMvp = pMbCache->sMvp;
    switch (uiType) {
      case MB_TYPE_16x16:
        BsWriteUE(pBs, 0);
        WriteRefIdx(pBs, iActive, pCurMb->pRefIndex[0]);
        WriteMvd(pBs, pCurMb->sMv[0], kpMvp[0]);
        break;
      case MB_TYPE_16x8:
        BsWriteUE(pBs, 1);
        WriteRefIdx(pBs, iActive, pCurMb->pRefIndex[0]);
        WriteRefIdx(pBs, iActive, pCurMb->pRefIndex[2]);
        WriteMvd(pBs, pCurMb->sMv[0], kpMvp[0]);
        WriteMvd(pBs, pCurMb->sMv[8], kpMvp[1]);
        break;
      case MB_TYPE_8x16:
        BsWriteUE(pBs, 2);
        WriteRefIdx(pBs, iActive, pCurMb->pRefIndex[0]);
        WriteRefIdx(pBs, iActive, pCurMb->pRefIndex[1]);
        WriteMvd(pBs, pCurMb->sMv[0], kpMvp[0]);
        WriteMvd(pBs, pCurMb->sMv[2], kpMvp[1]);
        break;
      default:
        break;
    }
  }
}

void QuelSpatialWriteSubMbPred(TagQuelEncCtx* /*pCtx*/, TagSlice* pSlice, TagMB* pCurMb) {
  TagBitStringAux* pBs = pSlice->pSliceBsWriter;
  const TagMV* kpMvp = pSlice->sMbCacheInfo.sMvp;
  const int32_t iActive = ActiveRefCount(pSlice);
  const bool bAllRef0 =
      pCurMb->pRefIndex[0] == 0 && pCurMb->pRefIndex[1] == 0 && pCurMb->pRefIndex[2] == 0 && pCurMb->pRefIndex[3] == 0;
  BsWriteUE(pBs, bAllRef0 ? 4u : 3u);  // P_8x8ref0 or P_8x8
  for (int32_t q = 0; q < 4; ++q) {
    switch (pCurMb->uiSubMbType[q]) {
      case SUB_MB_TYPE_8x4:
        BsWriteUE(pBs, 1);
        break;
      case SUB_MB_TYPE_4x8:
        BsWriteUE(pBs, 2);
        break;
      case SUB_MB_TYPE_4x4:
        BsWriteUE(pBs, 3);
        break;
      default:
        BsWriteUE(pBs, 0);
        break;
    }
  }
  if (!bAllRef0)
    for (int32_t q = 0; q < 4; ++q) WriteRefIdx(pBs, iActive, pCurMb->pRefIndex[q]);
  for (int32_t q = 0; q < 4; ++q) {
    const int32_t b = ((q & 1) << 1) + ((q >> 1) << 3);  // raster index of the quadrant's top-left 4x4 block
    switch (pCurMb->uiSubMbType[q]) {
      case SUB_MB_TYPE_8x4:
        WriteMvd(pBs, pCurMb->sMv[b], kpMvp[b]);
        WriteMvd(pBs, pCurMb->sMv[b + 4], kpMvp[b + 4]);
        break;
      case SUB_MB_TYPE_4x8:
        WriteMvd(pBs, pCurMb->sMv[b], kpMvp[b]);
        WriteMvd(pBs, pCurMb->sMv[b + 1], kpMvp[b + 1]);
        break;
      case SUB_MB_TYPE_4x4:
        WriteMvd(pBs, pCurMb->sMv[b], kpMvp[b]);
        WriteMvd(pBs, pCurMb->sMv[b + 1], kpMvp[b + 1]);
        WriteMvd(pBs, pCurMb->sMv[b + 4], kpMvp[b + 4]);
        WriteMvd(pBs, pCurMb->sMv[b + 5], kpMvp[b + 5]);
        break;
      default:
        WriteMvd(pBs, pCurMb->sMv[b], kpMvp[b]);
        break;
    }
  }
}

int32_t QuelWriteMbResidual(TagQuelFuncPointerList* pFuncList, TagMbCache* pMbCache, TagMB* pCurMb,
                            TagBitStringAux* pBs) {
  PCavlcParamCalFunc pfnCal = pFuncList && pFuncList->pfnCavlcParamCal ? pFuncList->pfnCavlcParamCal : CavlcParamCal_c;
  int16_t* pLevel = pMbCache->pDct;
  const int8_t* kpNzc = pMbCache->iNonZeroCoeffCount;
  const uint8_t uiCbp = pCurMb->uiCbp;
  if (pCurMb->uiMbType == MB_TYPE_INTRA16x16) {
    if (WriteBlockResidualCavlc(pfnCal, pLevel + 256, 15, true, 0, PredNc(kpNzc, 0), pBs))
      return ENC_RESULT_VLC_OVERFLOW;
    if (uiCbp & 15) {
      for (int32_t k = 0; k < 16; ++k)
        if (WriteBlockResidualCavlc(pfnCal, pLevel + 16 * k, 14, BlockHasCoeffs(kpNzc, k), 0, PredNc(kpNzc, k), pBs))
          return ENC_RESULT_VLC_OVERFLOW;
    }
  } else {
    for (int32_t q = 0; q < 4; ++q) {
      if (!(uiCbp & (1 << q))) continue;
      for (int32_t k = 4 * q; k < 4 * q + 4; ++k)
        if (WriteBlockResidualCavlc(pfnCal, pLevel + 16 * k, 15, BlockHasCoeffs(kpNzc, k), 0, PredNc(kpNzc, k), pBs))
          return ENC_RESULT_VLC_OVERFLOW;
    }
  }
  const uint32_t uiChromaCbp = (uiCbp >> 4) & 3u;
  if (uiChromaCbp == 1 || uiChromaCbp == 2) {
    if (WriteBlockResidualCavlc(pfnCal, pLevel + 400, 3, true, kiCavlcChromaDcCat, kiCavlcChromaDcNc, pBs) ||
        WriteBlockResidualCavlc(pfnCal, pLevel + 404, 3, true, kiCavlcChromaDcCat, kiCavlcChromaDcNc, pBs))
      return ENC_RESULT_VLC_OVERFLOW;
  }
  if (uiChromaCbp == 2) {
    for (int32_t k = 16; k < 24; ++k) {
      int16_t* pAc = pLevel + 272 + 16 * (k - 16);
      if (WriteBlockResidualCavlc(pfnCal, pAc, 14, BlockHasCoeffs(kpNzc, k), 0, PredNc(kpNzc, k), pBs))
        return ENC_RESULT_VLC_OVERFLOW;
    }
  }
  return 0;
}

int32_t QuelSpatialWriteMbSyn(TagQuelEncCtx* pCtx, TagSlice* pSlice, TagMB* pCurMb) {
  TagBitStringAux* pBs = pSlice->pSliceBsWriter;
  const int32_t iChromaOffset = ChromaQpOffset(pCtx);
  if (pCurMb->uiMbType == MB_TYPE_SKIP) {
    pCurMb->uiLumaQp = pSlice->uiLastMbQp;
    pCurMb->uiChromaQp = ChromaQp(pCurMb->uiLumaQp, iChromaOffset);
    ++pSlice->iMbSkipRun;
    return 0;
  }
  if (pBs->pBufEnd - pBs->pBufCur < kiCavlcMaxMbHeaderBytes) return ENC_RESULT_VLC_OVERFLOW;
  if (pSlice->sSliceHeaderExt.sSliceHeader.eSliceType != I_SLICE) {
    BsWriteUE(pBs, static_cast<uint32_t>(pSlice->iMbSkipRun));
    pSlice->iMbSkipRun = 0;
  }
  if (pCurMb->uiMbType == MB_TYPE_8x8 || pCurMb->uiMbType == MB_TYPE_8x8_REF0)
    QuelSpatialWriteSubMbPred(pCtx, pSlice, pCurMb);
  else
    QuelSpatialWriteMbPred(pCtx, pSlice, pCurMb);

  const uint8_t uiCbp = pCurMb->uiCbp;
  const bool bI16 = pCurMb->uiMbType == MB_TYPE_INTRA16x16;
  if (pCurMb->uiMbType == MB_TYPE_INTRA4x4)
    BsWriteUE(pBs, g_kuiIntra4x4CbpMap[uiCbp % 48]);
  else if (!bI16)
    BsWriteUE(pBs, g_kuiInterCbpMap[uiCbp % 48]);

  if (uiCbp != 0 || bI16) {
    // 7.4.5: mb_qp_delta lies in [-26, 25]; QP wraps modulo 52.
    int32_t iDelta = static_cast<int32_t>(pCurMb->uiLumaQp) - static_cast<int32_t>(pSlice->uiLastMbQp);
    if (iDelta > 25) iDelta -= 52;
    if (iDelta < -26) iDelta += 52;
    BsWriteSE(pBs, iDelta);
    pSlice->uiLastMbQp = pCurMb->uiLumaQp;
    if (QuelWriteMbResidual(pCtx ? pCtx->pFuncList : nullptr, &pSlice->sMbCacheInfo, pCurMb, pBs) != 0)
      return ENC_RESULT_VLC_OVERFLOW;
  } else {
    pCurMb->uiLumaQp = pSlice->uiLastMbQp;
    pCurMb->uiChromaQp = ChromaQp(pCurMb->uiLumaQp, iChromaOffset);
  }
  return CheckBitstreamBuffer(pBs);
}

}  // namespace QuelEnc
