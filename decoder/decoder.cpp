// Zorvan. Licensed under the BSD 2-Clause licence.
// decoder.cpp: opening, configuring and closing a decoder context, and the glue to the byte-stream decoder
#include "decoder/decoder.h"

#include <string.h>

#include "common/cpu.h"
#include "common/deblocking_common.h"
#include "common/intra_pred.h"
#include "common/mc.h"
#include "common/memory_align.h"
#include "decoder/au_parser.h"
#include "decoder/block_func.h"
#include "decoder/cavlc_residual.h"
#include "decoder/deblocking.h"
#include "decoder/decoder_core.h"
#include "decoder/dq_layer.h"
#include "decoder/manage_dec_ref.h"
#include "decoder/parameter_sets.h"
#include "decoder/pic_queue.h"

namespace QuelDec {

// Sets up, configures, feeds and tears down a decoder context. QuelDecoderDefaults comes first,
// because it detects the CPU flags by which QuelInitDecoder binds the kernel tables before
// allocating static memory. DecoderConfigParam needs pParam to exist; it stores the caller's
// settings and derives the concealment kernels from them. Input then goes through
// QuelDecodeFrameCore to the byte-stream decoder, while UpdateDecStat keeps the statistics.
// Closing releases dynamic memory before static memory.
void InitDecFuncs(PQuelDecoderContext pCtx, uint32_t uiCpuFlag) {
  if (pCtx == nullptr) return;
  InitBlockFunc(&pCtx->sBlockFunc, uiCpuFlag);
  InitPredFunc(&pCtx->sIntraPredFunc, uiCpuFlag);
  QuelCommon::InitMcFunc(&pCtx->sMcFunc, uiCpuFlag);
  QuelCommon::InitWeightPredFunc(&pCtx->sWeightPredFunc, uiCpuFlag);
  QuelCommon::InitCopyFunc(&pCtx->sCopyFunc, uiCpuFlag);
  QuelCommon::InitExpandPictureFunc(&pCtx->sExpandPicFunc, uiCpuFlag);
  QuelCommon::DeblockingInit(&pCtx->sDeblockingFunc, uiCpuFlag);
}

// Has to run again whenever the method changes, since it caches the method and copies the kernel
// pointers. Methods outside both groups below get kernels but leave bOutputFrozen as it was.
void QuelBindErrorConKernels(PQuelDecoderContext pCtx) {
  if (pCtx == nullptr || pCtx->pParam == nullptr) return;
  const int32_t kMethod = pCtx->pParam->eErrorConMethod;
  pCtx->iErrorConMethod = kMethod;
  // Methods 2, 4 and 6 conceal every picture they hand out and never freeze the output.
  if (kMethod == ERROR_CON_SLICE_COPY || kMethod == ERROR_CON_SLICE_COPY_CROSS_IDR ||
      kMethod == ERROR_CON_SLICE_MV_COPY_CROSS_IDR) {
    pCtx->bOutputFrozen = false;
  }
  if (kMethod == ERROR_CON_DISABLE || kMethod == ERROR_CON_FRAME_COPY || kMethod == ERROR_CON_FRAME_COPY_CROSS_IDR) {
    // These methods copy no single macroblocks, so the pointers are cleared and nothing from an
    // earlier configuration lingers.
    pCtx->pfnCopyLuma16x16 = nullptr;
    pCtx->pfnCopyChroma8x8 = nullptr;
    return;
  }
  // The copy table was filled by InitDecFuncs for the context's CPU flags (reference kernels first).
  if (pCtx->sCopyFunc.pfnCopy16x16 == nullptr) QuelCommon::InitCopyFunc(&pCtx->sCopyFunc, pCtx->uiCpuFlag);
  pCtx->pfnCopyLuma16x16 = pCtx->sCopyFunc.pfnCopy16x16;
  pCtx->pfnCopyChroma8x8 = pCtx->sCopyFunc.pfnCopy8x8;
}

void QuelDecoderDefaults(PQuelDecoderContext pCtx, TagLogContext* pLogCtx) {
  if (pCtx == nullptr) return;
  if (pLogCtx != nullptr) pCtx->sLogCtx = *pLogCtx;
  pCtx->uiCpuFlag = QuelCPUFeatureDetect(nullptr);
  pCtx->iDecodeState = 0;
  // Output starts frozen; QuelBindErrorConKernels lifts this for some methods, so the defaults
  // have to be set before the configuration.
  pCtx->bOutputFrozen = true;
  pCtx->iFrameNumFeedback = -1;
  if (pCtx->pLastDecodedInfo != nullptr) pCtx->pLastDecodedInfo->iPrevFrameNum = -1;
  QuelResetRefState(&pCtx->sRefPic, false);
  if (pCtx->pStatistics != nullptr) {
    // -1 means no average exists yet; UpdateDecStat treats it as 0.
    pCtx->pStatistics->iAvgLumaQp = -1;
    pCtx->pStatistics->iStatisticsLogInterval = 1000;
  }
  pCtx->iNalRefIdcFeedback = -1;
  pCtx->iTemporalIdFeedback = -1;
}

QuelCommon::QuelStatus DecoderConfigParam(PQuelDecoderContext pCtx, const SDecodingParam* kpParam) {
  if (pCtx == nullptr || kpParam == nullptr || pCtx->pParam == nullptr) return cmNotInitialized;
  memcpy(pCtx->pParam, kpParam, sizeof(SDecodingParam));
  const int32_t kMethod = pCtx->pParam->eErrorConMethod;
  if (kMethod < kErrorConMethodMin || kMethod > kErrorConMethodMax) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING,
            "eErrorConMethod (%d) not in range: (%d - %d). Set as default value: (%d).", kMethod, kErrorConMethodMin,
            kErrorConMethodMax, kErrorConMethodMax);
    pCtx->pParam->eErrorConMethod = kErrorConMethodMax;
  }
  if (pCtx->pParam->bParseOnly) pCtx->pParam->eErrorConMethod = ERROR_CON_DISABLE;
  QuelBindErrorConKernels(pCtx);
  pCtx->bStreamMayBeScalable = pCtx->pParam->sStreamProperty.eVideoType != VIDEO_BITSTREAM_AVC;
  QuelLog(&pCtx->sLogCtx, LOG_LEVEL_INFO, "eVideoType: %d", pCtx->bStreamMayBeScalable ? 1 : 0);
  return cmSuccess;
}

namespace {

// Binds the tables and allocates the static buffers of a context.
int32_t QuelOpenDecoder(PQuelDecoderContext pCtx) {
  InitDecFuncs(pCtx, pCtx->uiCpuFlag);
  pCtx->pVlcTable = QuelGetCavlcTables();
  // On failure the out-of-memory bit is set and the function returns before the sequence flags and
  // parameter-set defaults below are initialised.
  const int32_t kRet = QuelInitStaticMemory(pCtx);
  if (kRet != 0) {
    pCtx->iDecodeState |= DS_OUT_OF_MEMORY;
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR, "QuelInitStaticMemory() failed in QuelOpenDecoder().");
    return kRet;
  }
  pCtx->bParamSetsLost = true;
  pCtx->bNewSequence = true;
  pCtx->bReportNextError = true;
  pCtx->iIgnoredErrorCount = 0;
  pCtx->iSequenceNo = 0;
  pCtx->bFrameFinish = true;  // parse-only: no access unit pending yet
  QuelDecoderSpsPpsDefaults(&pCtx->sParamSetTables);
  return 0;
}

}  // namespace

QuelCommon::QuelStatus QuelInitDecoder(PQuelDecoderContext pCtx, TagLogContext* pLogCtx) {
  if (pCtx == nullptr) return cmMemoryError;
  if (pLogCtx != nullptr && pCtx->sLogCtx.pLogFunc == nullptr) pCtx->sLogCtx = *pLogCtx;
  return QuelOpenDecoder(pCtx);
}

// Leaves the context itself and its static memory in place. The picture pointers are cleared
// afterwards, so a second call finds no pictures to free.
void QuelFreeDynamicMemory(PQuelDecoderContext pCtx) {
  if (pCtx == nullptr) return;
  QuelCommon::CMemoryAlign* pMa = pCtx->pAllocator;
  // Layers, slice-group maps and the CABAC engine belong to the access-unit driver.
  QuelFreeDecoderCoreMemory(pCtx);
  // References are dropped while the pictures still exist; the buffer that holds them is destroyed
  // only afterwards.
  QuelResetRefPic(pCtx);
  if (pCtx->pPicBuff != nullptr && pMa != nullptr) DestroyPicBuff(pCtx, &pCtx->pPicBuff, pMa);
  pCtx->pPicBuff = nullptr;
  pCtx->pCurPicture = nullptr;
  if (pCtx->pSparePicture != nullptr && pMa != nullptr) FreePicture(pCtx->pSparePicture, pMa);
  pCtx->pSparePicture = nullptr;
  pCtx->bHaveGotMemory = false;
  QuelDeblockingUninitState(pCtx);
}

void QuelEndDecoder(PQuelDecoderContext pCtx) {
  if (pCtx == nullptr) return;
  QuelFreeDynamicMemory(pCtx);
  QuelFreeStaticMemory(pCtx);
  pCtx->bParamSetsLost = false;
  pCtx->bNewSequence = false;
  pCtx->bReportNextError = false;
}

void QuelCloseDecoder(PQuelDecoderContext pCtx) {
  QuelEndDecoder(pCtx);
}

QuelCommon::QuelStatus QuelCheckInputSize(PQuelDecoderContext pCtx, int32_t iSrcLen) {
  if (pCtx == nullptr) return 1;
  if (iSrcLen <= 0) return 0;
  return CheckBsBuffer(pCtx, iSrcLen);
}

int32_t QuelDecodeFrameCore(PQuelDecoderContext pCtx, const uint8_t* kpSrc, int32_t iSrcLen, uint8_t** ppDst,
                            SBufferInfo* pDstInfo, SParserBsInfo* pDstBsInfo) {
  if (pCtx == nullptr) return DS_INIT_EXPECTED;
  // Reduces every form of empty input to one, a null pointer with length 0. A valid pointer with
  // length 0 and a null pointer with length 50 reach QuelDecodeBs identically.
  if (kpSrc == nullptr || iSrcLen <= 0) {
    kpSrc = nullptr;
    iSrcLen = 0;
  }
  return QuelDecodeBs(pCtx, kpSrc, iSrcLen, ppDst, pDstInfo, pDstBsInfo);
}

// Clears the counters but carries over the stream properties, the QP average and the log interval.
// UpdateDecStat calls it when the frame count reaches its maximum.
void ResetDecStatNums(SDecoderStatistics* pStats) {
  if (pStats == nullptr) return;
  const int32_t kAvgLumaQp = pStats->iAvgLumaQp;
  const uint32_t kProfile = pStats->uiProfile, kLevel = pStats->uiLevel;
  const uint32_t kWidth = pStats->uiWidth, kHeight = pStats->uiHeight;
  const int32_t kInterval = pStats->iStatisticsLogInterval;
  memset(pStats, 0, sizeof(*pStats));
  pStats->iAvgLumaQp = kAvgLumaQp;
  pStats->uiProfile = kProfile;
  pStats->uiLevel = kLevel;
  pStats->uiWidth = kWidth;
  pStats->uiHeight = kHeight;
  pStats->iStatisticsLogInterval = kInterval;
}

void UpdateDecStat(PQuelDecoderContext pCtx, bool bOutput) {
  if (pCtx == nullptr || pCtx->pStatistics == nullptr) return;
  SDecoderStatistics* pStats = pCtx->pStatistics;
  const SPicture* kpPic = pCtx->pCurPicture;
  // Falls back to the layer's picture when the context has no current one.
  if (kpPic == nullptr && pCtx->pCurrentLayer != nullptr) kpPic = pCtx->pCurrentLayer->pDec;
  const bool kIdr = kpPic != nullptr && kpPic->bIdrFlag;
  // While output is frozen only the freeze counters move, whatever bOutput says.
  if (pCtx->bOutputFrozen) {
    if (kIdr)
      ++pStats->uiFreezingIDRNum;
    else
      ++pStats->uiFreezingNonIDRNum;
    return;
  }
  if (!bOutput) return;
  const bool kConceal = pCtx->pParam != nullptr && pCtx->pParam->eErrorConMethod != ERROR_CON_DISABLE;
  const int32_t kPrevMean = pStats->iAvgLumaQp == -1 ? 0 : pStats->iAvgLumaQp;
  int32_t iQp = kPrevMean;
  const TagDqLayer* kpLayer = pCtx->pCurrentLayer;
  if (kpLayer != nullptr && kpLayer->pLumaQp != nullptr && kpLayer->iMbWidth > 0 && kpLayer->iMbHeight > 0) {
    // Widened before multiplying, so the product cannot overflow 32 bits.
    const int64_t kMbCount = static_cast<int64_t>(kpLayer->iMbWidth) * kpLayer->iMbHeight;
    int64_t iSum = 0, iCount = 0;
    for (int64_t i = 0; i < kMbCount; ++i) {
      // With concealment on, only macroblocks marked as correctly decoded enter the average;
      // without the flag array none do.
      if (kConceal && (kpLayer->pMbCorrectlyDecodedFlag == nullptr || !kpLayer->pMbCorrectlyDecodedFlag[i])) continue;
      iSum += kpLayer->pLumaQp[i];
      ++iCount;
    }
    // If nothing was counted, iQp keeps the previous mean and the average does not move.
    if (iCount > 0) iQp = static_cast<int32_t>(iSum / iCount);
  }
  // At the maximum, kCount + 1 would wrap to 0 and become the divisor, so the counters restart and
  // this picture's QP is left out.
  if (pStats->uiDecodedFrameCount == 0xFFFFFFFFu) {
    ResetDecStatNums(pStats);
  } else {
    // Unsigned arithmetic, as the running mean has always been kept.
    const uint32_t kCount = pStats->uiDecodedFrameCount;
    pStats->iAvgLumaQp =
        static_cast<int32_t>((static_cast<uint32_t>(iQp) + static_cast<uint32_t>(kPrevMean) * kCount) / (kCount + 1));
  }
  if (kIdr) {
    // An incomplete IDR picture counts as concealed only if concealment is on; otherwise neither
    // counter changes.
    if (kpPic->bComplete)
      ++pStats->uiIDRCorrectNum;
    else if (kConceal)
      ++pStats->uiEcIDRNum;
  }
}

}  // namespace QuelDec
