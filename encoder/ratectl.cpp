// Zorvan. Licensed under the BSD 2-Clause licence.
// ratectl.cpp: rate control: layer records, picture budgets over the VGOP, the IDR and P-picture QP models, GOM QP
// adaptation, frame skipping, the maximum-bit-rate windows, the time-stamp mode and padding
#include "encoder/ratectl.h"

#include <math.h>
#include <string.h>

#include "common/dequant.h"
#include "common/memory_align.h"
#include "common/quelCodecTrace.h"
#include "encoder/dq_layer.h"
#include "encoder/encoder_context.h"
#include "encoder/function_table.h"
#include "encoder/param_svc.h"
#include "encoder/quel_preprocess.h"
#include "encoder/slicing.h"

namespace QuelEnc {

const int32_t g_kiQpToQstepTable[52] = {
    63,   71,   79,   89,   100,  112,  126,  141,  159,  178,  200,  224,   252,   283,   317,   356,   400,   449,
    504,  566,  635,  713,  800,  898,  1008, 1131, 1270, 1425, 1600, 1796,  2016,  2263,  2540,  2851,  3200,  3592,
    4032, 4525, 5080, 5702, 6400, 7184, 8063, 9051, 10159, 11404, 12800, 14368, 16127, 18102, 20319, 22807};

namespace {

const int32_t kiWeightTable[4][4] = {{2000, 0, 0, 0}, {1200, 800, 0, 0}, {800, 600, 300, 0}, {500, 300, 250, 175}};
const double kdBppThreshold[4][4] = {{0.25, 0.5, 0.75, 1.0}, {0.1, 0.2, 0.3, 0.4}, {0.03, 0.05, 0.09, 0.13},
                                     {0.01, 0.03, 0.06, 0.1}};
const int32_t kiInitialIdrQp[4][5] = {{34, 28, 26, 24, 22}, {36, 30, 28, 26, 24}, {36, 32, 30, 28, 26},
                                      {36, 34, 32, 30, 28}};
const int32_t kiIdrQpRange[5][2] = {{40, 28}, {37, 25}, {36, 24}, {35, 23}, {34, 22}};  // upper, lower
const int32_t kiIntraMaxCount = 255;
const char kTemporalTag[] = "pQuelSvcRc->pTemporalOverRc";

inline int32_t Clip3(int32_t iMin, int32_t iMax, int32_t v) { return v < iMin ? iMin : (v > iMax ? iMax : v); }
inline int64_t Clip3L(int64_t iMin, int64_t iMax, int64_t v) { return v < iMin ? iMin : (v > iMax ? iMax : v); }
inline int32_t ToInt32(int64_t v) { return static_cast<int32_t>(Clip3L(INT32_MIN, INT32_MAX, v)); }

TagQuelSvcRc* CurRc(TagQuelEncCtx* pCtx) { return &pCtx->pQuelSvcRc[pCtx->uiDependencyId]; }

int32_t LayerStages(const TagQuelEncCtx* kpCtx, int32_t iDid) {
  return Clip3(0, 3, kpCtx->pSvcParam->sDLayers[iDid].iLayerGopStages);
}

int32_t ChromaQp(const TagSlice* kpSlice, int32_t iQp) {
  const TagQuelPPS* kpPps = kpSlice ? kpSlice->sSliceHeaderExt.sSliceHeader.pPps : nullptr;
  const int32_t kiOffset = kpPps ? kpPps->uiChromaQpIndexOffset : 0;
  return QuelCommon::g_kuiChromaQpTable[Clip3(0, 51, iQp + kiOffset)];
}

// The picture complexity the pre-processing measured for the current layer picture (Part of the VAA record).
int64_t FrameComplexity(const TagQuelEncCtx* kpCtx) {
  if (!kpCtx->pVaa) return 0;
  return kpCtx->pSvcParam->iUsageType == SCREEN_CONTENT_USAGE ? kpCtx->pVaa->sScreenComplexityParam.iFrameComplexity
                                                              : kpCtx->pVaa->sComplexityParam.iFrameComplexity;
}

// Adaptive quantisation applies to P pictures only: its map is measured against the previous input.
bool AqActive(const TagQuelEncCtx* kpCtx) {
  return kpCtx->pSvcParam->bEnableAdaptiveQuant && kpCtx->eSliceType == P_SLICE && kpCtx->pVaa &&
         kpCtx->pVaa->sAdaptiveQuantParam.pMotionTextureIndexToDeltaQp;
}

// Average QP offset of the adaptive-quantisation map, in hundredths of a QP step.
int64_t AqAverageDelta(const TagQuelEncCtx* kpCtx) {
  return kpCtx->pVaa->sAdaptiveQuantParam.iAverMotionTextureIndexToDeltaQp;
}

// The layer's QP range (the parameters' range when the records are absent).
int32_t LayerMinQp(const TagQuelEncCtx* kpCtx) {
  return kpCtx->pQuelSvcRc ? kpCtx->pQuelSvcRc[kpCtx->uiDependencyId].iMinQp : kpCtx->pSvcParam->iMinQp;
}
int32_t LayerMaxQp(const TagQuelEncCtx* kpCtx) {
  return kpCtx->pQuelSvcRc ? kpCtx->pQuelSvcRc[kpCtx->uiDependencyId].iMaxQp : kpCtx->pSvcParam->iMaxQp;
}

// Weights, temporal QP ranges and the temporal id of each VGOP position for the layer's prediction structure.
void RcInitTlWeight(TagQuelEncCtx* pCtx, int32_t iDid) {
  TagQuelSvcRc* pRc = &pCtx->pQuelSvcRc[iDid];
  const int32_t S = LayerStages(pCtx, iDid);
  const int32_t kiTop = pCtx->pSvcParam->sDLayers[iDid].iTopTemporalId;
  for (int32_t i = 0; i <= kiTop && i < 4; ++i) {
    TagRcTemporal* pTl = &pRc->pTemporalOverRc[i];
    pTl->iWeight = kiWeightTable[S][i];
    pTl->iMinQpTl = Clip3(0, 51, pRc->iMinQp + 2 * i);
    pTl->iMaxQpTl = pRc->iMaxQp + 2 * i < 51 ? pRc->iMaxQp + 2 * i : 51;
    if (pTl->iMaxQpTl < pTl->iMinQpTl) pTl->iMaxQpTl = pTl->iMinQpTl;
  }
  const int32_t kiGop = 1 << S;
  memset(pRc->uiVGopTidList, 0, sizeof(pRc->uiVGopTidList));
  for (int32_t n = 0; n < VGOP_SIZE; n += kiGop) {
    for (int32_t t = 1; t <= S; ++t) {
      for (int32_t k = 1 << (S - t); k < kiGop; k += 1 << (S - t + 1))
        pRc->uiVGopTidList[n + k] = static_cast<uint8_t>(t);
    }
  }
  pRc->iGopLength = kiGop;
  pRc->iGopsPerVGop = VGOP_SIZE >> S;
}

// Budgets and buffer sizes for the layer's current bit rate and frame rate; the VGOP's remaining bits follow.
void RcUpdateBitrateFps(TagQuelEncCtx* pCtx, int32_t iDid) {
  TagQuelSvcRc* pRc = &pCtx->pQuelSvcRc[iDid];
  const TagQuelSvcCodingParam* kpParam = pCtx->pSvcParam;
  const int64_t B = kpParam->sSpatialLayers[iDid].iSpatialBitrate;
  const int64_t M = kpParam->sSpatialLayers[iDid].iMaxSpatialBitrate;
  const float F = kpParam->sDLayers[iDid].fOutputFrameRate;
  const int64_t b = F > 0 ? static_cast<int64_t>((static_cast<float>(B) + 0.5f * F) / F) : B;
  pRc->iBitRate = B;
  pRc->dFrameRate = F;
  const int32_t S = LayerStages(pCtx, iDid);
  const int32_t g = 100 - ((100 - pRc->iVaryRatio) >> 1);
  const int32_t kiTop = kpParam->sDLayers[iDid].iTopTemporalId;
  for (int32_t i = 0; i <= kiTop && i < 4; ++i) {
    TagRcTemporal* pTl = &pRc->pTemporalOverRc[i];
    const int64_t G = b << S;
    pTl->iMinBits = ToInt32((G * pTl->iWeight * g + 100000) / 200000);
    pTl->iMaxBits = ToInt32((G * pTl->iWeight * 150 + 100000) / 200000);
  }
  pRc->iBufferSizeSkip = (B * pRc->iSkipBufferRatio + 50) / 100;
  pRc->iBufferSizePadding = (B * 50 + 50) / 100;
  const int64_t kiOld = pRc->iBitsPerFrame;
  // (remaining x b + old / 2) / old, split so that the product stays inside 64 bits at any public rate.
  if (kiOld > 1) {
    const int64_t kiWhole = pRc->iRemainingBits / kiOld;
    const int64_t kiPart = pRc->iRemainingBits % kiOld;
    pRc->iRemainingBits = kiWhole * b + (kiPart * b + kiOld / 2) / kiOld;
  }
  pRc->iBitsPerFrame = b;
  pRc->iMaxBitsPerFrame = F > 0 ? static_cast<int64_t>((static_cast<float>(M) + 0.5f * F) / F) : M;
}

void RcInitVGop(TagQuelEncCtx* pCtx, int32_t iDid) {
  TagQuelSvcRc* pRc = &pCtx->pQuelSvcRc[iDid];
  if (pCtx->pSvcParam->bLimitRcOvershoot) {
    const int64_t kiPerGop = pRc->iGopsPerVGop > 0 ? pRc->iVGopStartBits / pRc->iGopsPerVGop : 0;
    const int64_t u = pRc->iRemainingBits - kiPerGop * (pRc->iGopsPerVGop - pRc->iGopsInVGop);
    pRc->iRemainingBits = pRc->iVGopStartBits = (u < 0 ? u : 0) + VGOP_SIZE * pRc->iBitsPerFrame;
  } else {
    pRc->iRemainingBits = VGOP_SIZE * pRc->iBitsPerFrame;
  }
  pRc->iRemainingWeights = pRc->iGopsPerVGop * 2000;
  pRc->iCodedInVGop = 0;
  pRc->iGopsInVGop = 0;
}

void RcInitRefreshParameter(TagQuelEncCtx* pCtx, int32_t iDid) {
  TagQuelSvcRc* pRc = &pCtx->pQuelSvcRc[iDid];
  const TagQuelSvcCodingParam* kpParam = pCtx->pSvcParam;
  pRc->iIntraCmplx = 0;
  pRc->iIdrMbCount = 0;
  pRc->iIntraCmplxMean = 0;
  for (int32_t i = 0; i <= kpParam->sDLayers[iDid].iTopTemporalId && i < 4; ++i) {
    pRc->pTemporalOverRc[i].iLinearCmplx = 0;
    pRc->pTemporalOverRc[i].iPFrameCount = 0;
    pRc->pTemporalOverRc[i].iFrameCmplxMean = 0;
  }
  pRc->iBufferFullnessSkip = 0;
  pRc->iMaxBrFullness[0] = pRc->iMaxBrFullness[1] = 0;
  pRc->iPredFrameBits = 0;
  pRc->iBufferFullnessPadding = 0;
  pRc->iGopsInVGop = 0;
  pRc->iVGopStartBits = 0;
  pRc->iRemainingBits = 0;
  pRc->iBitsPerFrame = 0;
  pRc->iPrevBitRate = kpParam->sSpatialLayers[iDid].iSpatialBitrate;
  pRc->dPrevFrameRate = kpParam->sDLayers[iDid].fOutputFrameRate;
  if (pRc->pGomComplexity) memset(pRc->pGomComplexity, 0, sizeof(int32_t) * pRc->iGomCount);
  RcInitTlWeight(pCtx, iDid);
  RcUpdateBitrateFps(pCtx, iDid);
  RcInitVGop(pCtx, iDid);
  pRc->bRecordsValid = true;
}

void RcJudgeBitrateFpsUpdate(TagQuelEncCtx* pCtx, int32_t iDid) {
  TagQuelSvcRc* pRc = &pCtx->pQuelSvcRc[iDid];
  const int32_t kiBr = pCtx->pSvcParam->sSpatialLayers[iDid].iSpatialBitrate;
  const float kfFr = pCtx->pSvcParam->sDLayers[iDid].fOutputFrameRate;
  if (kiBr != pRc->iPrevBitRate || fabs(pRc->dPrevFrameRate - kfFr) > 1e-6) {
    pRc->iPrevBitRate = kiBr;
    pRc->dPrevFrameRate = kfFr;
    RcUpdateBitrateFps(pCtx, iDid);
  }
}

void RcUpdateTemporalZero(TagQuelEncCtx* pCtx, int32_t iDid) {
  TagQuelSvcRc* pRc = &pCtx->pQuelSvcRc[iDid];
  if (pRc->iGopLength != (1 << LayerStages(pCtx, iDid))) {
    RcInitTlWeight(pCtx, iDid);
    RcInitVGop(pCtx, iDid);
  } else if (pRc->iGopsInVGop == pRc->iGopsPerVGop || pCtx->eSliceType == I_SLICE) {
    RcInitVGop(pCtx, iDid);
  }
  ++pRc->iGopsInVGop;
}

void RcDecideTargetBits(TagQuelEncCtx* pCtx) {
  TagQuelSvcRc* pRc = CurRc(pCtx);
  const TagRcTemporal* kpTl = &pRc->pTemporalOverRc[pCtx->uiTemporalId];
  const int32_t w = kpTl->iWeight;
  const int32_t W = pRc->iRemainingWeights;
  pRc->iBitsLevel = 0;
  if (pCtx->eSliceType == I_SLICE) {
    pRc->iTargetBits = pRc->iIdrCount == 0 ? 4 * pRc->iBitsPerFrame : pRc->iBitsPerFrame * 400 / 100;
  } else {
    if (W > w || (pCtx->pSvcParam->bLimitRcOvershoot && W == w && W > 0))
      pRc->iTargetBits = (w * pRc->iRemainingBits + W / 2) / W;
    else
      pRc->iTargetBits = pRc->iRemainingBits;
    if (pRc->iTargetBits < 1 && pCtx->pSvcParam->iRCMode == RC_BITRATE_MODE && !pCtx->pSvcParam->bEnableFrameSkip)
      pRc->iBitsLevel = 2;
    pRc->iTargetBits = Clip3L(kpTl->iMinBits, kpTl->iMaxBits, pRc->iTargetBits);
  }
  pRc->iRemainingWeights -= w;
}

void RcDecideTargetBitsTimestamp(TagQuelEncCtx* pCtx) {
  TagQuelSvcRc* pRc = CurRc(pCtx);
  const TagRcTemporal* kpTl = &pRc->pTemporalOverRc[pCtx->uiTemporalId];
  const int32_t kiDid = pCtx->uiDependencyId;
  const double F = pCtx->pSvcParam->sSpatialLayers[kiDid].fFrameRate;
  const double B = pCtx->pSvcParam->sSpatialLayers[kiDid].iSpatialBitrate;
  const int64_t s = pRc->iBufferSizeSkip - pRc->iBufferFullnessSkip;
  pRc->iBitsLevel = 0;
  if (s < 1) {
    pRc->iBitsLevel = 2;
    pRc->iTargetBits = kpTl->iMinBits;
    return;
  }
  const int64_t m = F >= 8 ? static_cast<int64_t>(2 * s / F) : static_cast<int64_t>(s * 0.25);
  int64_t M;
  int64_t iTarget;
  const double kdF = F > 0 ? F : 1;
  if (pCtx->eSliceType == I_SLICE) {
    M = (3 * s) / 4;
    iTarget = kdF < 5 ? static_cast<int64_t>(B / kdF) : static_cast<int64_t>(4 * B / kdF);
  } else {
    M = s / 2;
    iTarget = ((static_cast<int64_t>(B / kdF) << LayerStages(pCtx, kiDid)) * kpTl->iWeight + 1000) / 2000;
  }
  pRc->iTargetBits = iTarget < M ? iTarget : M;
  if (iTarget < m) pRc->iTargetBits = m;
}

// Resolution class and bits-per-pixel index of the layer at its current rates.
void RcIdrQpIndex(const TagQuelEncCtx* kpCtx, int32_t iDid, int32_t* pClass, int32_t* pJ) {
  const TagQuelSvcCodingParam* kpParam = kpCtx->pSvcParam;
  const double w = kpParam->sSpatialLayers[iDid].iVideoWidth;
  const double h = kpParam->sSpatialLayers[iDid].iVideoHeight;
  const double F = kpParam->sDLayers[iDid].fOutputFrameRate;
  const double bpp = (F > 1e-6 && w > 0 && h > 0) ? kpParam->sSpatialLayers[iDid].iSpatialBitrate / (F * w * h) : 0.1;
  const double P = w * h;
  const int32_t c = P <= 28800 ? 0 : (P <= 115200 ? 1 : (P <= 460800 ? 2 : 3));
  int32_t j = 4;
  for (int32_t k = kpParam->bLimitRcOvershoot ? 0 : 1; k < 4; ++k) {
    if (bpp <= kdBppThreshold[c][k]) {
      j = k;
      break;
    }
  }
  *pClass = c;
  *pJ = j;
}

void RcCalculateIdrQp(TagQuelEncCtx* pCtx) {
  TagQuelSvcRc* pRc = CurRc(pCtx);
  int32_t c, j;
  RcIdrQpIndex(pCtx, pCtx->uiDependencyId, &c, &j);
  const int32_t kiLower = Clip3(pRc->iMinQp, pRc->iMaxQp, kiIdrQpRange[j][1]);
  const int32_t kiUpper = Clip3(pRc->iMinQp, pRc->iMaxQp, kiIdrQpRange[j][0]);
  int32_t iQp;
  if (pRc->iIdrCount == 0) {
    iQp = kiInitialIdrQp[c][j];
  } else {
    if (pRc->iMbCount != pRc->iIdrMbCount && pRc->iIdrMbCount > 0)
      pRc->iIntraCmplx = pRc->iMbCount * pRc->iIntraCmplx / pRc->iIdrMbCount;
    const int64_t kiC = FrameComplexity(pCtx);
    const int64_t kiRatio =
        Clip3L(80, 120, pRc->iIntraCmplxMean ? (kiC * 100 + pRc->iIntraCmplxMean / 2) / pRc->iIntraCmplxMean : kiC * 100);
    const int64_t T = 100 * pRc->iTargetBits;
    const int64_t kiQStep = T ? (kiRatio * pRc->iIntraCmplx + T / 2) / T : kiRatio * pRc->iIntraCmplx;
    iQp = RcConvertQStep2Qp(ToInt32(kiQStep));
  }
  iQp = Clip3(kiLower, kiUpper, iQp);
  pRc->iIdrQp = pCtx->iPictureQp = pRc->iLastQp = iQp;
  pRc->iQStep = g_kiQpToQstepTable[iQp];
  pRc->iMinFrameQp = Clip3(kiLower, kiUpper, iQp - 3);
  pRc->iMaxFrameQp = Clip3(kiLower, kiUpper, iQp + 3);
}

void RcCalculatePictureQp(TagQuelEncCtx* pCtx) {
  TagQuelSvcRc* pRc = CurRc(pCtx);
  const int32_t t = pCtx->uiTemporalId;
  const TagRcTemporal* kpTl = &pRc->pTemporalOverRc[t];
  const int32_t kiPrev = pRc->uiVGopTidList[(pRc->iCodedInVGop + VGOP_SIZE - 1) % VGOP_SIZE];
  int32_t d = t - kiPrev;
  if (kiPrev == 0 && t > 0) ++d;
  if (kiPrev > 0 && t == 0) --d;
  int32_t iQp;
  if (kpTl->iPFrameCount == 0) {
    iQp = pRc->iIdrQp;
    d = 0;
  } else if (pRc->iBitsLevel == 2) {
    iQp = pRc->iLastQp + 3;
  } else {
    const int64_t kiC = FrameComplexity(pCtx);
    const int64_t kiRatio = Clip3L(
        80, 120, kpTl->iFrameCmplxMean ? (kiC * 100 + kpTl->iFrameCmplxMean / 2) / kpTl->iFrameCmplxMean : kiC * 100);
    const int64_t T = 100 * pRc->iTargetBits;
    const int64_t kiQStep = T ? (kpTl->iLinearCmplx * kiRatio + T / 2) / T : kpTl->iLinearCmplx * kiRatio;
    iQp = RcConvertQStep2Qp(ToInt32(kiQStep));
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_DEBUG,
            "iCmplxRatio = %d,frameComplexity = %lld,iFrameCmplxMean = %lld,iQStep = %d,iLumaQp = %d",
            static_cast<int32_t>(kiRatio), static_cast<long long>(kiC), static_cast<long long>(kpTl->iFrameCmplxMean),
            ToInt32(kiQStep), iQp);
  }
  pRc->iMinFrameQp = Clip3(kpTl->iMinQpTl, kpTl->iMaxQpTl, pRc->iLastQp - pRc->iDeltaQpLower + d);
  pRc->iMaxFrameQp = Clip3(kpTl->iMinQpTl, kpTl->iMaxQpTl, pRc->iLastQp + d + pRc->iDeltaQpUpper);
  iQp = Clip3(pRc->iMinFrameQp, pRc->iMaxFrameQp, iQp);
  // Adaptive quantisation moves the macroblocks by their offsets and the picture by minus their average, so that
  // the macroblocks average the QP chosen here. The picture's move is kept apart and added per macroblock: clipped
  // into the picture's QP range here (or at a GOM step) it would be lost while the offsets stay, and the
  // macroblocks would no longer average the chosen QP.
  pRc->iAqPictureShift =
      AqActive(pCtx) ? static_cast<int32_t>((iQp * 100LL - AqAverageDelta(pCtx) + 50) / 100) - iQp : 0;
  pRc->iQStep = g_kiQpToQstepTable[iQp];
  pRc->iLastQp = pCtx->iPictureQp = iQp;
}

// Learned bits x QStep and mean complexity: the first picture sets them, later ones move them by a fifth.
void RcLearn(int64_t* pCmplx, int64_t* pMean, int32_t* pCount, int64_t x, int64_t c) {
  if (*pCount == 0) {
    *pCmplx = x;
    *pMean = c;
  } else {
    *pCmplx = (80 * *pCmplx + 20 * x + 50) / 100;
    *pMean = (80 * *pMean + 20 * c + 50) / 100;
  }
  if (*pCount < kiIntraMaxCount) ++*pCount;
}

void RcVBufferCalculationSkip(TagQuelEncCtx* pCtx, int64_t iBits) {
  TagQuelSvcRc* pRc = CurRc(pCtx);
  pRc->iBufferFullnessSkip += iBits - pRc->iBitsPerFrame;
  pRc->iMaxBrFullness[0] += iBits - pRc->iMaxBitsPerFrame;
  pRc->iMaxBrFullness[1] += iBits - pRc->iMaxBitsPerFrame;
  QuelLog(&pCtx->sLogCtx, LOG_LEVEL_DEBUG, "[Rc] bits in buffer = %lld, bits in Max bitrate buffer = %lld",
          static_cast<long long>(pRc->iBufferFullnessSkip), static_cast<long long>(pRc->iMaxBrFullness[0]));
  int64_t iPredicted = 0;
  for (int32_t i = pRc->iCodedInVGop + 1; i < VGOP_SIZE; ++i)
    iPredicted += pRc->pTemporalOverRc[pRc->uiVGopTidList[i]].iMinBits;
  const double kdInc = pRc->iBitsPerFrame > 0
                           ? static_cast<double>(iPredicted - pRc->iRemainingBits) * 100 / (8.0 * pRc->iBitsPerFrame) - 5
                           : 0.0;
  if ((pRc->iBufferFullnessSkip > pRc->iBufferSizeSkip && pRc->iAverageFrameQp > pRc->iSkipQp) ||
      kdInc > pRc->iRcVaryPercentage)
    pRc->bSkipFlag = true;
  QuelLog(&pCtx->sLogCtx, LOG_LEVEL_DEBUG,
          "[Rc] VBV_Skip,dIncPercent = %f,iRcVaryPercentage = %d,pQuelSvcRc->bSkipFlag = %d", kdInc,
          pRc->iRcVaryPercentage, pRc->bSkipFlag);
}

// Padding owed when the picture came in below its share; what the stream still owes is carried to the next picture,
// at most one padding buffer of it.
void RcVBufferCalculationPadding(TagQuelEncCtx* pCtx, int64_t iBits) {
  TagQuelSvcRc* pRc = CurRc(pCtx);
  const int64_t x = iBits - pRc->iBitsPerFrame + pRc->iBufferFullnessPadding;
  if (x >= (50 - 5 * pRc->iBufferSizePadding) / 100) {
    pRc->iBufferFullnessPadding = x;
  } else {
    pRc->iBufferFullnessPadding = 0;
    const int64_t kiOwed = static_cast<int64_t>(pRc->iPaddingSize) + ((-x) >> 3);
    pRc->iPaddingSize = ToInt32(Clip3L(0, (pRc->iBufferSizePadding >> 3) + 1, kiOwed));
  }
}

void PictureUpdateGom(TagQuelEncCtx* pCtx, int32_t iLayerSize, bool bTimeStamp) {
  TagQuelSvcRc* pRc = CurRc(pCtx);
  TagDqLayer* pCurDq = pCtx->pCurDqLayer;
  const int64_t kiBits = 8LL * iLayerSize;
  int32_t iAverage = pCtx->iPictureQp;
  if (pCtx->eSliceType == P_SLICE && pCurDq) {
    int64_t iSum = 0, iCount = 0;
    const int32_t kiSlices = GetCurrentSliceNum(pCurDq);
    for (int32_t s = 0; s < kiSlices && s < pCurDq->iMaxSliceNum; ++s) {
      iSum += pCurDq->ppSliceInLayer[s]->sSlicingOverRc.iQpSum;
      iCount += pCurDq->ppSliceInLayer[s]->sSlicingOverRc.iCodedMbCount;
    }
    if (iCount > 0) iAverage = static_cast<int32_t>((iSum * 100 + iCount * 100 / 2) / (iCount * 100));
  }
  iAverage = Clip3(0, 51, iAverage);
  pRc->iAverageFrameQp = pRc->iLastQp = iAverage;
  pRc->iFrameDqBits = kiBits;
  const int64_t x = static_cast<int64_t>(g_kiQpToQstepTable[iAverage]) * kiBits;
  const int64_t c = FrameComplexity(pCtx);
  if (pCtx->eSliceType == P_SLICE) {
    TagRcTemporal* pTl = &pRc->pTemporalOverRc[pCtx->uiTemporalId];
    RcLearn(&pTl->iLinearCmplx, &pTl->iFrameCmplxMean, &pTl->iPFrameCount, x, c);
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_DEBUG,
            "RcUpdateFrameComplexity iFrameDqBits = %d,iQStep= %d,pQuelSvcRc->iQStep= %d,pTOverRc->iLinearCmplx = %lld",
            ToInt32(kiBits), g_kiQpToQstepTable[iAverage], pRc->iQStep, static_cast<long long>(pTl->iLinearCmplx));
  } else {
    RcLearn(&pRc->iIntraCmplx, &pRc->iIntraCmplxMean, &pRc->iIdrCount, x, c);
    pRc->iIdrMbCount = pRc->iMbCount;
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_DEBUG, "RcUpdateIntraComplexity iFrameDqBits = %d,iQStep= %d,iIntraCmplx = %lld",
            ToInt32(kiBits), g_kiQpToQstepTable[iAverage], static_cast<long long>(pRc->iIntraCmplx));
  }
  pRc->iRemainingBits -= kiBits;
  if (bTimeStamp)
    pRc->iBufferFullnessSkip += kiBits;
  else if (pCtx->pSvcParam->bEnableFrameSkip)
    RcVBufferCalculationSkip(pCtx, kiBits);
  if (pCtx->pSvcParam->iPaddingFlag) RcVBufferCalculationPadding(pCtx, kiBits);
  ++pRc->iCodedInVGop;
}

void RcCalculateGomQp(TagQuelSvcRc* pRc, TagRCSlicing* pSOverRc) {
  const int64_t L = static_cast<int64_t>(pSOverRc->iSliceTargetBits) - pSOverRc->iSliceBits;
  if (L < 1) {
    pSOverRc->iSliceQp += 2;
  } else {
    const int64_t E = pSOverRc->iGomBits + L - pSOverRc->iGomTargetBits;
    if (E < 1) {
      pSOverRc->iSliceQp += 2;
    } else {
      const uint64_t r = static_cast<uint64_t>(L) * 10000 / static_cast<uint64_t>(E + 1);
      if (r < 8409)
        pSOverRc->iSliceQp += 2;
      else if (r < 9439)
        pSOverRc->iSliceQp += 1;
      else if (r > 10600)
        pSOverRc->iSliceQp -= 1;
    }
  }
  pSOverRc->iSliceQp = Clip3(pRc->iMinFrameQp, pRc->iMaxFrameQp, pSOverRc->iSliceQp);
  pSOverRc->iGomBits = 0;
}

void RcGomTargetBits(TagQuelSvcRc* pRc, TagRCSlicing* pSOverRc) {
  const int64_t L = static_cast<int64_t>(pSOverRc->iSliceTargetBits) - pSOverRc->iSliceBits;
  const int32_t g = pSOverRc->iGomIndex;
  const int32_t kiLast = pRc->iMbPerGom > 0 ? pSOverRc->iLastMb / pRc->iMbPerGom : 0;
  if (L < 1) {
    pSOverRc->iGomTargetBits = 0;
    return;
  }
  if (g >= kiLast) {
    pSOverRc->iGomTargetBits = ToInt32(L);
    return;
  }
  int64_t iSum = 0;
  for (int32_t i = g + 1; i <= kiLast && i < pRc->iGomCount; ++i) iSum += pRc->pGomComplexity[i];
  if (iSum == 0)
    pSOverRc->iGomTargetBits = ToInt32((L + (kiLast - g) / 2) / (kiLast - g));
  else
    pSOverRc->iGomTargetBits = ToInt32((pRc->pGomComplexity[g + 1] * L + iSum / 2) / iSum);
}

void RcInitSequenceParameter(TagQuelEncCtx* pCtx, int32_t iDid) {
  TagQuelSvcRc* pRc = &pCtx->pQuelSvcRc[iDid];
  const TagQuelSvcCodingParam* kpParam = pCtx->pSvcParam;
  const int32_t p = kpParam->iBitsVaryPercentage;
  const int32_t w = kpParam->sSpatialLayers[iDid].iVideoWidth;
  const int32_t h = kpParam->sSpatialLayers[iDid].iVideoHeight;
  pRc->iMbCount = (w / 16) * (h / 16);
  pRc->iRcVaryPercentage = pRc->iVaryRatio = p;
  pRc->iBufferFullnessSkip = 0;
  pRc->iLastTimeStamp = 0;
  pRc->iSkipBufferRatio = 50;
  pRc->iContinualSkipFrames = 0;
  pRc->iSkipFrameNum = 0;
  pRc->bEnableGomQp = 1;
  int32_t iRows;
  if (w < 496) {
    pRc->iSkipQp = 24;
    iRows = 1 + p / 100;
  } else {
    pRc->iSkipQp = 31;
    iRows = 2 + (2 * p) / 100;
  }
  pRc->iMbPerGom = iRows * (w / 16);
  if (pRc->iMbPerGom < 1) pRc->iMbPerGom = 1;
  pRc->iGomCount = (pRc->iMbCount + pRc->iMbPerGom - 1) / pRc->iMbPerGom;
  pRc->iMinQp = kpParam->iMinQp;
  pRc->iMaxQp = kpParam->iMaxQp;
  pRc->iDeltaQpUpper = 5 - (2 * p) / 100;
  pRc->iDeltaQpLower = 3 - p / 100;
  const uint32_t kuiSlice = kpParam->sSpatialLayers[iDid].sSliceArgument.uiSliceMode;
  if (kuiSlice == SM_RASTER_SLICE || kuiSlice == SM_SIZELIMITED_SLICE) pRc->iMbPerGom = pRc->iMbCount;
}

}  // namespace

int32_t RcConvertQStep2Qp(int32_t iQStep) {
  if (iQStep < g_kiQpToQstepTable[0] + 1) return 0;
  const double kdQp = static_cast<double>(logf(static_cast<float>(iQStep) / 100.0f)) * 6.0 / log(2.0) + 4.0 + 0.5;
  const int32_t kiQp = static_cast<int32_t>(kdQp);
  return kiQp > 51 ? 51 : kiQp;
}

int32_t RcCalculateCascadingQp(int32_t iQp, int32_t iGopStages, int32_t iTid) {
  return Clip3(1, 51, iQp - iGopStages + (iTid > 0 ? iTid : -2));
}

int32_t QuelRcInitModule(TagQuelEncCtx* pCtx, int32_t iRCMode) {
  QuelRcInitFuncPointers(pCtx, iRCMode);
  const TagQuelSvcCodingParam* kpParam = pCtx->pSvcParam;
  QuelCommon::CMemoryAlign* pMa = pCtx->pMemAlign;
  pCtx->pQuelSvcRc = static_cast<TagQuelSvcRc*>(
      pMa->QuelMallocz(sizeof(TagQuelSvcRc) * MAX_SPATIAL_LAYER_NUM, "pQuelSvcRc"));
  if (!pCtx->pQuelSvcRc) return ENC_RESULT_NO_MEMORY;
  for (int32_t d = 0; d < kpParam->iSpatialLayerNum; ++d) {
    TagQuelSvcRc* pRc = &pCtx->pQuelSvcRc[d];
    RcInitSequenceParameter(pCtx, d);
    const int32_t kiTl = 4;  // every temporal id a layer can take, so a later change of structure fits
    const uint32_t kuiSize = sizeof(TagRcTemporal) * kiTl + sizeof(int32_t) * pRc->iGomCount;
    uint8_t* pBlock = static_cast<uint8_t*>(pMa->QuelMallocz(kuiSize, kTemporalTag));
    if (!pBlock) {
      QuelRcFreeMemory(pCtx);
      return ENC_RESULT_NO_MEMORY;
    }
    pRc->pTemporalOverRc = reinterpret_cast<TagRcTemporal*>(pBlock);
    pRc->pGomComplexity = reinterpret_cast<int32_t*>(pBlock + sizeof(TagRcTemporal) * kiTl);
    pRc->bRecordsValid = iRCMode != RC_DISABLED_MODE;
    RcInitTlWeight(pCtx, d);
  }
  return 0;
}

void QuelRcFreeMemory(TagQuelEncCtx* pCtx) {
  if (!pCtx || !pCtx->pQuelSvcRc || !pCtx->pMemAlign) return;
  for (int32_t d = 0; d < MAX_SPATIAL_LAYER_NUM; ++d) {
    TagQuelSvcRc* pRc = &pCtx->pQuelSvcRc[d];
    if (pRc->pTemporalOverRc) pCtx->pMemAlign->QuelFree(pRc->pTemporalOverRc, kTemporalTag);
    pRc->pTemporalOverRc = nullptr;
    pRc->pGomComplexity = nullptr;
  }
  pCtx->pMemAlign->QuelFree(pCtx->pQuelSvcRc, "pQuelSvcRc");
  pCtx->pQuelSvcRc = nullptr;
}

void QuelRcPictureInitDisable(TagQuelEncCtx* pCtx, int64_t /*iTimeStamp*/) {
  const TagQuelSvcCodingParam* kpParam = pCtx->pSvcParam;
  int32_t iQp = kpParam->sSpatialLayers[pCtx->uiDependencyId].iDLayerQp;
  if (kpParam->iGopStages != 0) iQp = RcCalculateCascadingQp(iQp, kpParam->iGopStages, pCtx->uiTemporalId);
  if (AqActive(pCtx))
    pCtx->iPictureQp = Clip3(LayerMinQp(pCtx), LayerMaxQp(pCtx),
                             static_cast<int32_t>((iQp * 100LL - AqAverageDelta(pCtx)) / 100));
  else
    pCtx->iPictureQp = Clip3(0, 51, iQp);
  if (pCtx->pQuelSvcRc) {
    TagQuelSvcRc* pRc = CurRc(pCtx);
    pRc->iAverageFrameQp = pRc->iMinFrameQp = pRc->iMaxFrameQp = pCtx->iPictureQp;
  }
}

void QuelRcMbInitDisable(TagQuelEncCtx* pCtx, TagMB* pCurMb, TagSlice* pSlice) {
  const int32_t iQp = AqActive(pCtx) ? Clip3(LayerMinQp(pCtx), LayerMaxQp(pCtx),
                                             pCtx->iPictureQp + QuelAqDeltaQp(pCtx->pVaa, pCurMb->iMbXY))
                                     : Clip3(0, 51, pCtx->iPictureQp);
  pCurMb->uiLumaQp = static_cast<uint8_t>(iQp);
  pCurMb->uiChromaQp = static_cast<uint8_t>(ChromaQp(pSlice, iQp));
}

void QuelRcMbInfoUpdateDisable(TagQuelEncCtx* /*pCtx*/, TagMB* /*pCurMb*/, int32_t /*iCostLuma*/, TagSlice* /*pSlice*/) {}

void QuelRcPictureInfoUpdateDisable(TagQuelEncCtx* /*pCtx*/, int32_t /*iLayerSize*/) {}

void QuelRcPictureInitGom(TagQuelEncCtx* pCtx, int64_t iTimeStamp) {
  TagQuelSvcRc* pRc = CurRc(pCtx);
  const int32_t kiDid = pCtx->uiDependencyId;
  const TagQuelSvcCodingParam* kpParam = pCtx->pSvcParam;
  pRc->iContinualSkipFrames = 0;
  if (pCtx->eSliceType == I_SLICE && pRc->iIdrCount == 0) {
    RcInitRefreshParameter(pCtx, kiDid);
  } else if (!pRc->bRecordsValid) {
    // The records were kept for fixed QP: they start again here, and a P picture starts from the QP the IDR
    // tables give for the layer's rates instead of the unset IDR QP.
    RcInitRefreshParameter(pCtx, kiDid);
    int32_t c, j;
    RcIdrQpIndex(pCtx, kiDid, &c, &j);
    pRc->iIdrQp = pRc->iLastQp = Clip3(pRc->iMinQp, pRc->iMaxQp, kiInitialIdrQp[c][j]);
  }
  RcJudgeBitrateFpsUpdate(pCtx, kiDid);
  if (pCtx->uiTemporalId == 0) RcUpdateTemporalZero(pCtx, kiDid);
  if (kpParam->iRCMode == RC_TIMESTAMP_MODE) {
    RcDecideTargetBitsTimestamp(pCtx);
    pRc->iLastTimeStamp = iTimeStamp;
  } else {
    RcDecideTargetBits(pCtx);
  }
  TagDqLayer* pCurDq = pCtx->pCurDqLayer;
  const bool kbSizeLimited = kpParam->sSpatialLayers[kiDid].sSliceArgument.uiSliceMode == SM_SIZELIMITED_SLICE;
  const bool kbOneSlice = !kbSizeLimited && GetCurrentSliceNum(pCurDq) < 2;
  pRc->bEnableGomQp = (kbOneSlice && !(pCtx->eSliceType == I_SLICE && kpParam->iRCMode == RC_BITRATE_MODE)) ? 1 : 0;
  if (pCtx->eSliceType == I_SLICE)
    RcCalculateIdrQp(pCtx);
  else
    RcCalculatePictureQp(pCtx);
  pRc->iBitsPerMb = pRc->iMbCount > 0 ? (pRc->iTargetBits * 100 + pRc->iMbCount / 2) / pRc->iMbCount : 0;
  pRc->bGomRc = kpParam->iRCMode != RC_BUFFER_MODE && kpParam->iRCMode != RC_DISABLED_MODE;
  for (int32_t s = 0; s < pCurDq->iMaxSliceNum; ++s) {
    TagRCSlicing* pSOverRc = &pCurDq->ppSliceInLayer[s]->sSlicingOverRc;
    memset(pSOverRc, 0, sizeof(*pSOverRc));
    pSOverRc->iSliceQp = pCtx->iPictureQp;
  }
  pRc->iAverageFrameQp = 0;
}

void QuelRcPictureInfoUpdateGom(TagQuelEncCtx* pCtx, int32_t iLayerSize) { PictureUpdateGom(pCtx, iLayerSize, false); }

void QuelRcPictureInfoUpdateGomTimeStamp(TagQuelEncCtx* pCtx, int32_t iLayerSize) {
  PictureUpdateGom(pCtx, iLayerSize, true);
}

void GomRCInitForOneSlice(TagSlice* pSlice, int64_t iBitsPerMb) {
  TagRCSlicing* pSOverRc = &pSlice->sSlicingOverRc;
  const int32_t kiFirst = pSlice->sSliceHeaderExt.sSliceHeader.iFirstMbInSlice;
  const int32_t kiCount = pSlice->iMbsInSlice > 0 ? pSlice->iMbsInSlice : 1;
  pSOverRc->iFirstMb = kiFirst;
  pSOverRc->iLastMb = kiFirst + kiCount - 1;
  pSOverRc->iSliceTargetBits = ToInt32((iBitsPerMb * kiCount + 50) / 100);
}

void QuelRcMbInitGom(TagQuelEncCtx* pCtx, TagMB* pCurMb, TagSlice* pSlice) {
  TagQuelSvcRc* pRc = CurRc(pCtx);
  TagRCSlicing* pSOverRc = &pSlice->sSlicingOverRc;
  pSOverRc->iMbStartBits = pCtx->pFuncList->pfnBsPosition(pSlice);
  if (!pRc->bEnableGomQp) {
    const int32_t kiQp = Clip3(0, 51, pCtx->iPictureQp);
    pCurMb->uiLumaQp = static_cast<uint8_t>(kiQp);
    pCurMb->uiChromaQp = static_cast<uint8_t>(ChromaQp(pSlice, kiQp));
    return;
  }
  if (pRc->iMbPerGom > 0 && pCurMb->iMbXY % pRc->iMbPerGom == 0) {
    if (pCurMb->iMbXY != pSOverRc->iFirstMb) {
      ++pSOverRc->iGomIndex;
      RcCalculateGomQp(pRc, pSOverRc);
    }
    RcGomTargetBits(pRc, pSOverRc);
  }
  int32_t iQp = Clip3(0, 51, pSOverRc->iSliceQp);
  if (AqActive(pCtx))
    iQp = Clip3(pRc->iMinQp, pRc->iMaxQp,
                iQp + pRc->iAqPictureShift + QuelAqDeltaQp(pCtx->pVaa, pCurMb->iMbXY));
  pCurMb->uiLumaQp = static_cast<uint8_t>(iQp);
  pCurMb->uiChromaQp = static_cast<uint8_t>(ChromaQp(pSlice, iQp));
}

void QuelRcMbInfoUpdateGom(TagQuelEncCtx* pCtx, TagMB* pCurMb, int32_t /*iCostLuma*/, TagSlice* pSlice) {
  TagRCSlicing* pSOverRc = &pSlice->sSlicingOverRc;
  const int32_t n = pCtx->pFuncList->pfnBsPosition(pSlice) - pSOverRc->iMbStartBits;
  pSOverRc->iSliceBits += n;
  pSOverRc->iGomBits += n;
  if (n > 0) {
    // With adaptive quantisation the model learns the picture's QP before the offsets: the coded macroblocks
    // are those the offsets raised more often, and their own QPs would pull the model's QP range upwards.
    pSOverRc->iQpSum += AqActive(pCtx) ? Clip3(0, 51, pSOverRc->iSliceQp) : pCurMb->uiLumaQp;
    ++pSOverRc->iCodedMbCount;
  }
}

void RcPictureInitBufferBasedQp(TagQuelEncCtx* pCtx, int64_t /*iTimeStamp*/) {
  TagQuelSvcRc* pRc = CurRc(pCtx);
  int32_t iLower = pCtx->pSvcParam->iMinQp;
  const int32_t kiScene = pCtx->pVaa ? pCtx->pVaa->eSceneChangeIdc : SIMILAR_SCENE;
  if (kiScene == MEDIUM_CHANGED_SCENE) iLower += 1;
  if (kiScene == LARGE_CHANGED_SCENE) iLower += 2;
  pCtx->iPictureQp += pCtx->bDeliveryFlag ? -1 : 2;
  pCtx->iPictureQp = Clip3(iLower, pRc->iMaxQp > iLower ? pRc->iMaxQp : iLower, pCtx->iPictureQp);
  pRc->iMinFrameQp = pRc->iMaxFrameQp = pRc->iAverageFrameQp = pCtx->iPictureQp;
}

bool QuelRcFrameDelayJudgeTimeStamp(TagQuelEncCtx* pCtx, int64_t iTimeStamp, int32_t iDid) {
  TagQuelSvcRc* pRc = &pCtx->pQuelSvcRc[iDid];
  const TagQuelSvcCodingParam* kpParam = pCtx->pSvcParam;
  const int64_t B = kpParam->sSpatialLayers[iDid].iSpatialBitrate;
  const float F = kpParam->sSpatialLayers[iDid].fFrameRate;
  int32_t e = pRc->iLastTimeStamp == 0
                  ? 0
                  : static_cast<int32_t>(static_cast<uint32_t>(iTimeStamp) - static_cast<uint32_t>(pRc->iLastTimeStamp));
  if (static_cast<uint32_t>(e) > 1000) {
    e = static_cast<int32_t>(1000 / (F > 0 ? F : 1.0f));
    pRc->iLastTimeStamp = iTimeStamp - e;
  }
  pRc->iBufferSizeSkip = (B * pRc->iSkipBufferRatio + 50) / 100;
  pRc->iBufferSizePadding = (B * 50 + 50) / 100;
  int64_t iSent = static_cast<int64_t>(B * e * 0.001 + 0.5);
  if (iSent < 0) iSent = 0;
  pRc->iBufferFullnessSkip -= iSent;
  if (pRc->iBufferFullnessSkip < -(B / 4)) pRc->iBufferFullnessSkip = -(B / 4);
  if (kpParam->bEnableFrameSkip) {
    pRc->bSkipFlag = pRc->iBufferSizeSkip <= pRc->iBufferFullnessSkip;
    if (pRc->bSkipFlag) {
      ++pRc->iSkipFrameNum;
      pRc->iLastTimeStamp = iTimeStamp;
    }
  }
  QuelLog(&pCtx->sLogCtx, LOG_LEVEL_DEBUG,
          "QuelRcFrameDelayJudgeTimeStamp iDidIdx = %d,iSkipFrameNum = %d,buffer = %lld,threadhold = %d,bitrate = "
          "%d,iSentBits = %d,lasttimestamp = %lld,timestamp=%lld",
          iDid, pRc->iSkipFrameNum, static_cast<long long>(pRc->iBufferFullnessSkip), ToInt32(pRc->iBufferSizeSkip),
          ToInt32(B), ToInt32(iSent), static_cast<long long>(pRc->iLastTimeStamp), static_cast<long long>(iTimeStamp));
  return pRc->bSkipFlag;
}

void CheckFrameSkipBasedMaxbr(TagQuelEncCtx* pCtx, int64_t /*iTimeStamp*/, int32_t iDid) {
  TagQuelSvcRc* pRc = &pCtx->pQuelSvcRc[iDid];
  const TagQuelSvcCodingParam* kpParam = pCtx->pSvcParam;
  if (!kpParam->bEnableFrameSkip) return;
  const int64_t b = pRc->iBitsPerFrame;
  const int64_t m = pRc->iMaxBitsPerFrame;
  const int64_t R = kpParam->sSpatialLayers[iDid].iMaxSpatialBitrate;
  const int64_t e0 = pCtx->iMaxBrWindowElapsed[0];
  const int64_t e1 = pCtx->iMaxBrWindowElapsed[1];
  const int64_t A0 = ((5000 - e0) * R + 500) / 1000;
  const int64_t A1 = ((5000 - e1) * R + 500) / 1000;
  const int64_t P = pRc->iPredFrameBits;
  const int64_t C = pRc->iContinualSkipFrames;
  const int64_t k1 = b ? (((pRc->iBufferFullnessSkip + b / 2) / b + 1) >> 1) : ((pRc->iBufferFullnessSkip + 1) >> 1);
  const int64_t q = m ? (pRc->iMaxBrFullness[0] + m / 2) / m : pRc->iMaxBrFullness[0];
  const int64_t k2 = q > 0 ? (q + 1) >> 1 : 0;
  pRc->bSkipFlag = (k1 >= C && pRc->iBufferFullnessSkip > pRc->iBufferSizeSkip) ||
                   (k2 >= C && e0 > 2500 && pRc->iMaxBrFullness[0] - A0 + P > 0) ||
                   (e0 > 2500 && pRc->bMaxBrCheck[0] && pRc->iMaxBrFullness[0] + m - A0 + P > 0) ||
                   (e1 > 2500 && pRc->bMaxBrCheck[1] && pRc->iMaxBrFullness[1] + m - A1 + P > 0);
  if (pRc->bSkipFlag && !kpParam->bLimitRcOvershoot) {
    ++pRc->iSkipFrameNum;
    pRc->iBufferFullnessSkip -= b;
    pRc->iRemainingBits += b;
    pRc->iMaxBrFullness[0] -= m;
    pRc->iMaxBrFullness[1] -= m;
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_DEBUG,
            "[Rc] bits in buffer = %lld, bits in Max bitrate buffer = %lld, Predict skip frames = %d and %d",
            static_cast<long long>(pRc->iBufferFullnessSkip), static_cast<long long>(pRc->iMaxBrFullness[0]),
            ToInt32(k1), ToInt32(k2));
    if (pRc->iBufferFullnessSkip < 0) pRc->iBufferFullnessSkip = 0;
  }
}

void UpdateBufferWhenFrameSkipped(TagQuelEncCtx* pCtx, int32_t iDid) {
  TagQuelSvcRc* pRc = &pCtx->pQuelSvcRc[iDid];
  pRc->iBufferFullnessSkip -= pRc->iBitsPerFrame;
  pRc->iMaxBrFullness[0] -= pRc->iMaxBitsPerFrame;
  pRc->iMaxBrFullness[1] -= pRc->iMaxBitsPerFrame;
  QuelLog(&pCtx->sLogCtx, LOG_LEVEL_DEBUG, "[Rc] iDid = %d,bits in buffer = %lld, bits in Max bitrate buffer = %lld",
          iDid, static_cast<long long>(pRc->iBufferFullnessSkip), static_cast<long long>(pRc->iMaxBrFullness[0]));
  if (pRc->iBufferFullnessSkip < 0) pRc->iBufferFullnessSkip = 0;
  pRc->iRemainingBits += pRc->iBitsPerFrame;
  ++pRc->iSkipFrameNum;
  if (pRc->iContinualSkipFrames % 3 == 0)
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING, "[Rc] iDid = %d,iContinualSkipFrames(%d) is large", iDid,
            pRc->iContinualSkipFrames);
}

void UpdateMaxBrCheckWindowStatus(TagQuelEncCtx* pCtx, int32_t iSpatialNum, int64_t iTimeStamp) {
  const int32_t kiLayers = iSpatialNum < MAX_SPATIAL_LAYER_NUM ? iSpatialNum : MAX_SPATIAL_LAYER_NUM;
  if (!pCtx->bMaxBrWindowStarted) {
    pCtx->iMaxBrWindowStart = pCtx->iMaxBrWindowLast = iTimeStamp;
    pCtx->bMaxBrWindowStarted = true;
    for (int32_t d = 0; d < kiLayers; ++d) {
      TagQuelSvcRc* pRc = &pCtx->pQuelSvcRc[pCtx->sSpatialIndexMap[d].iDid];
      pRc->iBufferFullnessSkip = 0;
      pRc->iMaxBrFullness[0] = pRc->iMaxBrFullness[1] = 0;
      pRc->bMaxBrCheck[0] = pRc->bMaxBrCheck[1] = false;
    }
  } else {
    pCtx->iMaxBrWindowLast = iTimeStamp;
  }
  int32_t e0 = static_cast<int32_t>(static_cast<uint32_t>(iTimeStamp) - static_cast<uint32_t>(pCtx->iMaxBrWindowStart));
  if (e0 >= 2500 && !pCtx->bMaxBrWindowShifted) {
    pCtx->bMaxBrWindowShifted = true;
    for (int32_t d = 0; d < kiLayers; ++d) {
      TagQuelSvcRc* pRc = &pCtx->pQuelSvcRc[pCtx->sSpatialIndexMap[d].iDid];
      pRc->bMaxBrCheck[0] = pRc->iMaxBrFullness[1] > 0 && pRc->iMaxBrFullness[1] != pRc->iMaxBrFullness[0];
      pRc->iMaxBrFullness[1] = 0;
    }
  }
  int32_t e1 = e0 >= 2500 ? e0 - 2500 : e0 + 2500;
  if (e0 >= 5000 || e0 == 0) {
    pCtx->iMaxBrWindowStart = pCtx->iMaxBrWindowLast;
    e0 = 0;
    pCtx->bMaxBrWindowShifted = false;
    for (int32_t d = 0; d < kiLayers; ++d) {
      TagQuelSvcRc* pRc = &pCtx->pQuelSvcRc[pCtx->sSpatialIndexMap[d].iDid];
      pRc->bMaxBrCheck[1] = pRc->iMaxBrFullness[0] > 0;
      pRc->iMaxBrFullness[0] = 0;
    }
  }
  pCtx->iMaxBrWindowElapsed[0] = e0;
  pCtx->iMaxBrWindowElapsed[1] = e1;
}

bool QuelRcPostFrameSkipping(TagQuelEncCtx* /*pCtx*/, int32_t /*iDid*/, int64_t /*iTimeStamp*/) { return false; }

bool QuelRcCheckFrameStatus(TagQuelEncCtx* pCtx, int64_t iTimeStamp, int32_t iSpatialNum, int32_t iCurDid) {
  if (!pCtx->pQuelSvcRc) return false;
  const TagQuelSvcCodingParam* kpParam = pCtx->pSvcParam;
  TagQuelFuncPointerList* pFunc = pCtx->pFuncList;
  int32_t iDids[MAX_SPATIAL_LAYER_NUM];
  int32_t iCount = 0;
  if (kpParam->bSimulcastAVC) {
    iDids[iCount++] = iCurDid;
  } else {
    for (int32_t i = 0; i < iSpatialNum && i < MAX_SPATIAL_LAYER_NUM; ++i) iDids[iCount++] = pCtx->sSpatialIndexMap[i].iDid;
  }
  bool bSkip = false;
  for (int32_t i = 0; i < iCount && !bSkip; ++i) {
    const int32_t d = iDids[i];
    TagQuelSvcRc* pRc = &pCtx->pQuelSvcRc[d];
    if (pFunc->pfnRcFrameDelayJudge) pFunc->pfnRcFrameDelayJudge(pCtx, iTimeStamp, d);
    if (pRc->bSkipFlag) {
      bSkip = true;
    } else if (pFunc->pfnRcCheckMaxBrSkip && kpParam->sSpatialLayers[d].iMaxSpatialBitrate != 0) {
      pFunc->pfnRcCheckMaxBrSkip(pCtx, iTimeStamp, d);
      bSkip = pRc->bSkipFlag;
    }
  }
  if (!bSkip) return false;
  for (int32_t i = 0; i < iCount; ++i) {
    TagQuelSvcRc* pRc = &pCtx->pQuelSvcRc[iDids[i]];
    pRc->iLastTimeStamp = iTimeStamp;
    pRc->bSkipFlag = false;
    ++pRc->iContinualSkipFrames;
  }
  return true;
}

void RcTraceFrameBits(TagQuelEncCtx* pCtx, int64_t iTimeStamp, int32_t iFrameSize) {
  if (!pCtx->pQuelSvcRc) return;
  TagQuelSvcRc* pRc = CurRc(pCtx);
  if (pRc->iPredFrameBits == 0)
    pRc->iPredFrameBits = pRc->iFrameDqBits;
  else
    pRc->iPredFrameBits = static_cast<int64_t>(0.5 * pRc->iFrameDqBits + 0.5 * pRc->iPredFrameBits);
  const int32_t kiDid = pCtx->uiDependencyId;
  QuelLog(&pCtx->sLogCtx, LOG_LEVEL_DEBUG,
          "[Rc]Layer %d: Frame timestamp = %lld, Frame type = %d, encoding_qp = %d, average qp = %d, max qp = %d, min qp "
          "= %d, index = %d, iTid = %d, used = %d, bitsperframe = %d, target = %d, remainingbits = %d, skipbuffersize = "
          "%d",
          kiDid, static_cast<long long>(iTimeStamp), pCtx->eSliceType, pCtx->iPictureQp, pRc->iAverageFrameQp,
          pRc->iMaxFrameQp, pRc->iMinFrameQp, pCtx->pSvcParam->sDLayers[kiDid].iFrameIndex, pCtx->uiTemporalId,
          pRc->iFrameDqBits ? ToInt32(pRc->iFrameDqBits) : 8 * iFrameSize, ToInt32(pRc->iBitsPerFrame),
          ToInt32(pRc->iTargetBits), ToInt32(pRc->iRemainingBits), ToInt32(pRc->iBufferSizeSkip));
}

void QuelRcInitFuncPointers(TagQuelEncCtx* pCtx, int32_t iRCMode) {
  TagQuelFuncPointerList* pFunc = pCtx->pFuncList;
  const bool kbWasDisabled = pFunc->pfnRcPictureInit == QuelRcPictureInitDisable ||
                             pFunc->pfnRcPictureInit == RcPictureInitBufferBasedQp;
  pFunc->pfnRcFrameDelayJudge = nullptr;
  pFunc->pfnRcCheckMaxBrSkip = nullptr;
  pFunc->pfnRcSkippedFrameUpdate = nullptr;
  pFunc->pfnRcMaxBrWindowUpdate = nullptr;
  pFunc->pfnRcPostFrameSkipping = nullptr;
  switch (iRCMode) {
    case RC_DISABLED_MODE:
      pFunc->pfnRcPictureInit = QuelRcPictureInitDisable;
      pFunc->pfnRcPictureUpdate = QuelRcPictureInfoUpdateDisable;
      pFunc->pfnRcMbInit = QuelRcMbInitDisable;
      pFunc->pfnRcMbUpdate = QuelRcMbInfoUpdateDisable;
      break;
    case RC_BUFFER_MODE:
      pFunc->pfnRcPictureInit = RcPictureInitBufferBasedQp;
      pFunc->pfnRcPictureUpdate = QuelRcPictureInfoUpdateDisable;
      pFunc->pfnRcMbInit = QuelRcMbInitDisable;
      pFunc->pfnRcMbUpdate = QuelRcMbInfoUpdateDisable;
      break;
    case RC_TIMESTAMP_MODE:
      pFunc->pfnRcPictureInit = QuelRcPictureInitGom;
      pFunc->pfnRcFrameDelayJudge = QuelRcFrameDelayJudgeTimeStamp;
      pFunc->pfnRcPictureUpdate = QuelRcPictureInfoUpdateGomTimeStamp;
      pFunc->pfnRcMbInit = QuelRcMbInitGom;
      pFunc->pfnRcMbUpdate = QuelRcMbInfoUpdateGom;
      break;
    default:  // quality, bit rate, bit rate with skip check and unknown values
      pFunc->pfnRcPictureInit = QuelRcPictureInitGom;
      pFunc->pfnRcPictureUpdate = QuelRcPictureInfoUpdateGom;
      pFunc->pfnRcMbInit = QuelRcMbInitGom;
      pFunc->pfnRcMbUpdate = QuelRcMbInfoUpdateGom;
      pFunc->pfnRcCheckMaxBrSkip = CheckFrameSkipBasedMaxbr;
      pFunc->pfnRcSkippedFrameUpdate = UpdateBufferWhenFrameSkipped;
      pFunc->pfnRcMaxBrWindowUpdate = UpdateMaxBrCheckWindowStatus;
      if (iRCMode == RC_BITRATE_SKIPCHECK_MODE) pFunc->pfnRcPostFrameSkipping = QuelRcPostFrameSkipping;
      break;
  }
  // Records kept from fixed-QP or buffer coding were never fed by a GOM mode: they start again at the next picture.
  if (kbWasDisabled && pFunc->pfnRcPictureInit == QuelRcPictureInitGom && pCtx->pQuelSvcRc) {
    for (int32_t d = 0; d < MAX_SPATIAL_LAYER_NUM; ++d) pCtx->pQuelSvcRc[d].bRecordsValid = false;
  }
}

}  // namespace QuelEnc
