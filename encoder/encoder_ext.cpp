// Zorvan. Licensed under the BSD 2-Clause licence.
// encoder_ext.cpp: encoder context construction and release (function table, memory budgets and buffers, layer
// records), frame counters and IDR requests
#include "encoder/encoder_ext.h"

#include <string.h>

#include <new>

#include "common/intra_pred.h"
#include "common/mc.h"
#include "common/sad_common.h"
#include "encoder/cabac_encoder.h"
#include "encoder/cavlc_block_writer.h"
#include "encoder/mt_resource.h"
#include "encoder/paraset_strategy.h"
#include "encoder/quel_preprocess.h"
#include "encoder/ratectl.h"
#include "encoder/ref_list.h"
#include "encoder/screen_feature_search.h"
#include "encoder/slicing.h"
#include "encoder/svc_encode_slice.h"
#include "encoder/svc_motion_estimate.h"
#include "encoder/transform_quant.h"

namespace QuelEnc {

namespace {

const int32_t kiFrameNumRange = 1 << 15;
const int32_t kiPocRange = 1 << 16;
/// Bytes per macroblock of the context's macroblock-level blocks.
const int32_t kiIntraModeBytesPerMb = 8;
const int32_t kiNonZeroBytesPerMb = 24;
const int32_t kiMvBytesPerMb = 128;
const int32_t kiRefIdxBytesPerMb = 8;
/// The RBSP staging buffer holds this many times the layers' budgets.
const int32_t kiRbspBudgetFactor = 2;

void SetMemZero_c(void* pDst, int32_t iSize) { memset(pDst, 0, static_cast<size_t>(iSize)); }

template <typename T>
void FreeBlock(QuelCommon::CMemoryAlign* pMa, T*& p, const char* kpTag) {
  if (p) pMa->QuelFree(p, kpTag);
  p = nullptr;
}

// Deletes the allocator before the record that holds its pointer. Blocks taken from the allocator
// must already be returned. A null pMemAlign is fine, which lets the failed-allocator path in
// QuelInitEncoderExt use this too.
void ReleaseContextRecord(TagQuelEncCtx* pCtx) {
  delete pCtx->pMemAlign;
  pCtx->pMemAlign = nullptr;
  QuelCommon::QuelFree(pCtx, "TagQuelEncCtx");
}

// Fills the function table: the kernels of the processor, the per-mode entries, the id strategy.
int32_t InitFunctionPointers(TagQuelEncCtx* pCtx, TagQuelSvcCodingParam* pParam, uint32_t uiCpuFlags) {
  TagQuelFuncPointerList* pFunc = pCtx->pFuncList;
  pFunc->pfnSetMemZeroSize8 = SetMemZero_c;
  pFunc->pfnSetMemZeroSize64Aligned16 = SetMemZero_c;
  pFunc->pfnSetMemZeroSize64 = SetMemZero_c;
  QuelCommon::InitExpandPictureFunc(&pFunc->sExpandPicFunc, uiCpuFlags);
  QuelCommon::InitMcFunc(&pFunc->sMcFuncs, uiCpuFlags);
  QuelCommon::QuelInitSampleSadFunc(&pFunc->sSampleDealingFuncs, uiCpuFlags);
  QuelCommon::DeblockingInit(&pFunc->sDeblockingFunc, uiCpuFlags);
  TagIntraPredPackedFunc sIntra;
  QuelInitIntraPredFuncs(&sIntra, uiCpuFlags);
  memcpy(pFunc->pfnGetLumaI16x16Pred, sIntra.pfnGetLumaI16x16Pred, sizeof(pFunc->pfnGetLumaI16x16Pred));
  memcpy(pFunc->pfnGetLumaI4x4Pred, sIntra.pfnGetLumaI4x4Pred, sizeof(pFunc->pfnGetLumaI4x4Pred));
  memcpy(pFunc->pfnGetChromaPred, sIntra.pfnGetChromaPred, sizeof(pFunc->pfnGetChromaPred));
  QuelInitTransformQuantFuncs(&pFunc->sTransformQuantFuncs, uiCpuFlags);
  QuelInitFeatureSearchFuncs(&pFunc->sFeatureSearchFuncs, uiCpuFlags);
  pFunc->pfnCavlcParamCal = QuelGetCavlcParamCalFunc(uiCpuFlags);
  InitCoeffFunc(pFunc, pParam->iEntropyCodingModeFlag);
  QuelRcInitFuncPointers(pCtx, pParam->iRCMode);
  pFunc->pParametersetStrategy = IQuelParametersetStrategy::CreateParametersetStrategy(
      pParam->eSpsPpsIdStrategy, pParam->bSimulcastAVC, pParam->iSpatialLayerNum);
  return pFunc->pParametersetStrategy ? 0 : 1;
}

// NAL units of one access unit: parameter sets, prefix NAL units and slices of every layer.
int32_t AcquireLayersNals(TagQuelEncCtx* pCtx, int32_t* pCountNals) {
  TagQuelSvcCodingParam* pParam = pCtx->pSvcParam;
  if (!pCtx->pFuncList || !pCtx->pFuncList->pParametersetStrategy) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR,
            "AcquireLayersNals(), pFuncList and pParametersetStrategy needed to be initialized first!");
    return 1;
  }
  int32_t iSliceNals = 0;
  const int32_t kiLayers = pParam->iSpatialLayerNum;
  for (int32_t d = 0; d < kiLayers; ++d) {
    const SSliceArgument* kpArg = &pParam->sSpatialLayers[d].sSliceArgument;
    const int32_t kiSlices = GetInitialSliceNum(kpArg);
    if (kiSlices > MAX_SLICES_NUM) {
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR,
              "AcquireLayersNals(), num_of_slice(%d) > MAX_SLICES_NUM(%d) per (iDid= %d, qid= %d) settings!", kiSlices,
              MAX_SLICES_NUM, d, 0);
      return 1;
    }
    int32_t iNals;
    if (kpArg->uiSliceMode == SM_SIZELIMITED_SLICE)
      iNals = d == 0 ? 2 * MAX_SLICES_NUM : MAX_SLICES_NUM;
    else
      iNals = d == 0 ? 2 * kiSlices : kiSlices;
    if (iNals > MAX_NAL_UNITS_IN_LAYER) {
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR,
              "AcquireLayersNals(), num_of_nals(%d) > MAX_NAL_UNITS_IN_LAYER(%d) per (iDid= %d, qid= %d) settings!",
              iNals, MAX_NAL_UNITS_IN_LAYER, d, 0);
      return 1;
    }
    iSliceNals += iNals;
  }
  if (kiLayers > MAX_LAYER_NUM_OF_FRAME) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR, "AcquireLayersNals(), iCountNumLayers(%d) > MAX_LAYER_NUM_OF_FRAME(%d)!",
            kiLayers, MAX_LAYER_NUM_OF_FRAME);
    return 1;
  }
  const int32_t kiParasets = static_cast<int32_t>(pCtx->pFuncList->pParametersetStrategy->GetAllNeededParasetNum());
  *pCountNals = kiParasets + 1 + kiLayers + 3 * kiLayers + iSliceNals;
  return 0;
}

// The macroblock records of a layer, pointing into the context's macroblock-level blocks from iMbOffset on.
int32_t InitMbInfo(TagQuelEncCtx* pCtx, TagDqLayer* pDq, int32_t iMbOffset) {
  const int32_t kiMbs = pDq->iMbWidth * pDq->iMbHeight;
  pDq->sMbDataP = static_cast<TagMB*>(pCtx->pMemAlign->QuelMallocz(static_cast<uint32_t>(sizeof(TagMB) * kiMbs), "sMbDataP"));
  if (!pDq->sMbDataP) return 1;
  for (int32_t i = 0; i < kiMbs; ++i) {
    TagMB* pMb = &pDq->sMbDataP[i];
    const int32_t k = iMbOffset + i;
    pMb->iMbXY = i;
    pMb->iMbX = static_cast<int16_t>(i % pDq->iMbWidth);
    pMb->iMbY = static_cast<int16_t>(i / pDq->iMbWidth);
    pMb->pIntra4x4PredMode = pCtx->pIntra4x4PredModeBlocks + k * kiIntraModeBytesPerMb;
    pMb->pNonZeroCount = pCtx->pNonZeroCountBlocks + k * kiNonZeroBytesPerMb;
    pMb->sMv = pCtx->pMvUnitBlock4x4 + k * (kiMvBytesPerMb / static_cast<int32_t>(sizeof(TagMV)));
    pMb->pRefIndex = pCtx->pRefIndexBlock4x4 + k * kiRefIdxBytesPerMb;
    pMb->pSadCost = pCtx->pSadCostMb + k;
  }
  return 0;
}

// Layer records: macroblocks, segmentation, slices, reconstruction buffers; then the parameter sets.
int32_t InitDqLayers(TagQuelEncCtx* pCtx, TagExistingParasetList* pExisting) {
  TagQuelSvcCodingParam* pParam = pCtx->pSvcParam;
  QuelCommon::CMemoryAlign* pMa = pCtx->pMemAlign;
  int32_t iMbOffset = 0;
  for (int32_t d = 0; d < pParam->iSpatialLayerNum; ++d) {
    SSpatialLayerConfig* pLayerCfg = &pParam->sSpatialLayers[d];
    const int32_t kiW = pLayerCfg->iVideoWidth;
    const int32_t kiH = pLayerCfg->iVideoHeight;

    TagRefList* pRefList = static_cast<TagRefList*>(pMa->QuelMallocz(sizeof(TagRefList), "pRefList"));
    if (!pRefList) return 1;
    pCtx->ppRefPicListExt[d] = pRefList;
    int32_t iBuffers = (pParam->iMaxNumRefFrame > 0 ? pParam->iMaxNumRefFrame : 1) + 1;
    if (iBuffers > MAX_REF_PIC_COUNT + 1) iBuffers = MAX_REF_PIC_COUNT + 1;
    // Screen content searches its references by block features: each reconstruction buffer keeps its own.
    const int32_t kiFeatureControl = pParam->iUsageType == SCREEN_CONTENT_USAGE ? kiScreenFeatureStorageControl : 0;
    for (int32_t i = 0; i < iBuffers; ++i) {
      pRefList->pRefBuffers[i] = AllocPicture(pMa, kiW, kiH, true, kiFeatureControl);
      if (!pRefList->pRefBuffers[i]) return 1;
    }
    pRefList->pNextRecBuffer = pRefList->pRefBuffers[0];

    TagDqLayer* pDq = static_cast<TagDqLayer*>(pMa->QuelMallocz(sizeof(TagDqLayer), "pDqLayer"));
    if (!pDq) return 1;
    pCtx->ppDqLayerList[d] = pDq;
    pDq->iMbWidth = static_cast<int16_t>((kiW + 15) >> 4);
    pDq->iMbHeight = static_cast<int16_t>((kiH + 15) >> 4);
    pDq->iMbNumInFrame = pDq->iMbWidth * pDq->iMbHeight;
    if (kiFeatureControl) {
      TagFeatureSearchPreparation* pPrep = static_cast<TagFeatureSearchPreparation*>(
          pMa->QuelMallocz(sizeof(TagFeatureSearchPreparation), "pFeatureSearchPreparation"));
      if (!pPrep) return 1;
      pDq->pFeatureSearchPreparation = pPrep;
      if (RequestFeatureSearchPreparation(pMa, kiW, kiH, kiFeatureControl, pPrep) == 1) return 1;
    }
    pDq->uiSpatialId = static_cast<uint8_t>(d);
    pDq->uiLayerType = (d > 0 && !pParam->bSimulcastAVC) ? 1 : 0;
    pDq->iLoopFilterDisableIdc = pParam->iLoopFilterDisableIdc;
    pDq->iLoopFilterAlphac0Offset = pParam->iLoopFilterAlphaC0Offset * 2;
    pDq->iLoopFilterBetaOffset = pParam->iLoopFilterBetaOffset * 2;
    // Slices coded in parallel are deblocked in their own tasks: only with filtering that stops at slice edges
    // (the thread-count settings turn mode 0 into mode 2 for several threads).
    pDq->bDeblockingParallelFlag = pParam->iMultipleThreadIdc > 1 && pDq->iLoopFilterDisableIdc != 0;
    if (InitMbInfo(pCtx, pDq, iMbOffset) != 0) return 1;
    iMbOffset += pDq->iMbNumInFrame;

    int32_t iRet = InitSlicePEncCtx(pDq, pMa, false, pDq->iMbWidth, pDq->iMbHeight, &pLayerCfg->sSliceArgument, nullptr);
    if (iRet != 0) {
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING, "InitDqLayers(), InitSlicePEncCtx failed(%d)!", iRet);
      return 1;
    }
    const int32_t kiInitial = GetInitialSliceNum(&pLayerCfg->sSliceArgument);
    pDq->iMaxSliceNum = kiInitial < 1 ? 1 : kiInitial;
    iRet = InitSliceInLayer(pCtx, pDq, d, pMa);
    if (iRet != 0) {
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING, "InitDqLayers(), InitSliceInLayer failed(%d)!", iRet);
      return iRet;
    }
    // A layer left with one slice (a small lower layer, say) is coded on the driver's thread and deblocked there
    // with the whole picture, like any layer coded without threads.
    if (!pDq->bSliceBsBuffers) pDq->bDeblockingParallelFlag = false;
    for (int32_t i = 0; i < pDq->iMbNumInFrame; ++i)
      UpdateMbNeighbor(pDq, &pDq->sMbDataP[i], pDq->iMbWidth, QuelMbToSliceIdc(pDq, i));
  }
  return QuelInitParameterSets(pCtx, pExisting);
}

// Budgets, output buffers, macroblock-level blocks, layers and parameter sets of a new context.
int32_t RequestMemorySvc(TagQuelEncCtx** ppCtx, TagExistingParasetList* pExisting) {
  TagQuelEncCtx* pCtx = *ppCtx;
  TagQuelSvcCodingParam* pParam = pCtx->pSvcParam;
  QuelCommon::CMemoryAlign* pMa = pCtx->pMemAlign;
  const int32_t kiLayers = pParam->iSpatialLayerNum;
  if (kiLayers < 1 || kiLayers > MAX_SPATIAL_LAYER_NUM) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING, "RequestMemorySvc() failed due to invalid iNumDependencyLayers(%d)!",
            kiLayers);
    return 1;
  }
  if (pParam->uiGopSize == 0 || (pParam->uiIntraPeriod != 0 && (pParam->uiIntraPeriod % pParam->uiGopSize) != 0)) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING,
            "RequestMemorySvc() failed due to invalid uiIntraPeriod(%d) (=multipler of uiGopSize(%d)!",
            pParam->uiIntraPeriod, pParam->uiGopSize);
    return 1;
  }
  int32_t iCountNals = 0;
  int32_t iRet = AcquireLayersNals(pCtx, &iCountNals);
  if (iRet != 0) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING, "RequestMemorySvc(), AcquireLayersNals failed(%d)!", iRet);
    return 1;
  }

  // Layer budgets and slice buffer sizes.
  int32_t iTotalBudget = 0;
  int32_t iTotalMbs = 0;
  int32_t iMaxSliceBuffer = 0;
  for (int32_t d = 0; d < kiLayers; ++d) {
    const SSpatialLayerConfig* kpLayer = &pParam->sSpatialLayers[d];
    const int32_t kiW = (kpLayer->iVideoWidth + 15) & ~15;
    const int32_t kiH = (kpLayer->iVideoHeight + 15) & ~15;
    const int32_t kiBudget = ((kiW * kiH * 3 / 2) + 803) & ~3;
    const SSliceArgument* kpArg = &kpLayer->sSliceArgument;
    int32_t iSize;
    int32_t iSlices;
    if (kpArg->uiSliceMode == SM_SIZELIMITED_SLICE) {
      const int32_t kiConstraint = static_cast<int32_t>(kpArg->uiSliceSizeConstraint > 0 ? kpArg->uiSliceSizeConstraint : 1);
      iSlices = kiBudget / kiConstraint + 1;
      if (iSlices > MAX_SLICES_NUM) iSlices = MAX_SLICES_NUM;
      const int32_t kiPer = kiBudget / iSlices;
      iSize = 2 * (kiConstraint > kiPer ? kiConstraint : kiPer) + 800;
    } else {
      iSlices = kpArg->uiSliceNum > 0 ? static_cast<int32_t>(kpArg->uiSliceNum) : 1;
      iSize = 2 * (kiBudget / iSlices) + 800;
    }
    pCtx->iLayerBudget[d] = kiBudget;
    pCtx->iSliceBufferSize[d] = iSize;
    pCtx->iMaxSliceCount[d] = iSlices;
    if (iSlices > pCtx->iSliceCapacity) pCtx->iSliceCapacity = static_cast<int16_t>(iSlices);
    if (iSize > iMaxSliceBuffer) iMaxSliceBuffer = iSize;
    iTotalBudget += kiBudget;
    iTotalMbs += (kiW >> 4) * (kiH >> 4);
  }
  pCtx->iDynamicBsSize = iMaxSliceBuffer < pCtx->iLayerBudget[kiLayers - 1] ? iMaxSliceBuffer : pCtx->iLayerBudget[kiLayers - 1];

  // NAL output record: the RBSP staging buffer, and the access-unit buffer sized for the worst growth
  // by emulation prevention (1.5 x the RBSP) plus every NAL unit's header and start code. The staging
  // buffer takes twice the layer budgets: CAVLC noise at QP 0 comes to about one byte per sample, the
  // budget itself, and a picture that does not fit is coded coarser towards its end.
  IQuelParametersetStrategy* pStrategy = pCtx->pFuncList->pParametersetStrategy;
  const int32_t kiRbspSize = kiRbspBudgetFactor * iTotalBudget +
                             32 * static_cast<int32_t>(pStrategy->GetAllNeededParasetNum()) +
                             16 * static_cast<int32_t>(pStrategy->GetNeededPpsNum()) + 128;
  pCtx->pOut = static_cast<SQuelEncoderOutput*>(pMa->QuelMallocz(sizeof(SQuelEncoderOutput), "SQuelEncoderOutput"));
  if (!pCtx->pOut) return 1;
  // The two byte buffers are sized for the worst case and not cleared: every byte is written before it is read,
  // and the pages a picture never reaches are never touched.
  pCtx->pOut->pBsBuffer = static_cast<uint8_t*>(pMa->QuelMalloc(static_cast<uint32_t>(kiRbspSize), "pOut->pBsBuffer"));
  if (!pCtx->pOut->pBsBuffer) return 1;
  pCtx->pOut->uiSize = kiRbspSize;
  pCtx->iFrameBsSize = kiRbspSize + kiRbspSize / 2 + 16 * iCountNals + 64;
  pCtx->pFrameBs = static_cast<uint8_t*>(pMa->QuelMalloc(static_cast<uint32_t>(pCtx->iFrameBsSize), "pFrameBs"));
  if (!pCtx->pFrameBs) return 1;
  pCtx->pOut->sNalList = static_cast<TagQuelNalRaw*>(
      pMa->QuelMallocz(static_cast<uint32_t>(sizeof(TagQuelNalRaw) * iCountNals), "pOut->sNalList"));
  if (!pCtx->pOut->sNalList) return 1;
  pCtx->pOut->pNalLen =
      static_cast<int32_t*>(pMa->QuelMallocz(static_cast<uint32_t>(sizeof(int32_t) * iCountNals), "pOut->pNalLen"));
  if (!pCtx->pOut->pNalLen) return 1;
  pCtx->pOut->iCountNals = iCountNals;
  pCtx->pOut->iNalIndex = 0;
  pCtx->pOut->iLayerBsIndex = 0;

  // Macroblock-level blocks for the macroblocks of all layers.
  const uint32_t kuiMbs = static_cast<uint32_t>(iTotalMbs);
  pCtx->pIntra4x4PredModeBlocks =
      static_cast<int8_t*>(pMa->QuelMallocz(kuiMbs * kiIntraModeBytesPerMb, "pIntra4x4PredModeBlocks"));
  pCtx->pNonZeroCountBlocks = static_cast<int8_t*>(pMa->QuelMallocz(kuiMbs * kiNonZeroBytesPerMb, "pNonZeroCountBlocks"));
  pCtx->pMvUnitBlock4x4 = static_cast<TagMV*>(pMa->QuelMallocz(kuiMbs * kiMvBytesPerMb, "pMvUnitBlock4x4"));
  pCtx->pRefIndexBlock4x4 = static_cast<int8_t*>(pMa->QuelMallocz(kuiMbs * kiRefIdxBytesPerMb, "pRefIndexBlock4x4"));
  pCtx->pSadCostMb = static_cast<int32_t*>(pMa->QuelMallocz(kuiMbs * sizeof(int32_t), "pSadCostMb"));
  if (!pCtx->pIntra4x4PredModeBlocks || !pCtx->pNonZeroCountBlocks || !pCtx->pMvUnitBlock4x4 ||
      !pCtx->pRefIndexBlock4x4 || !pCtx->pSadCostMb)
    return 1;
  if (QuelInitMvdCostTable(pCtx) != 0) return 1;
  pCtx->iPictureQp = 26;

  pCtx->pLtr = static_cast<TagLTRState*>(pMa->QuelMallocz(sizeof(TagLTRState) * kiLayers, "pLtr"));
  if (!pCtx->pLtr) return 1;
  for (int32_t d = 0; d < kiLayers; ++d) {
    TagLTRState* pL = &pCtx->pLtr[d];
    pL->uiLtrMarkState = 3;
    pL->iLtrMarkFbFrameNum = -1;
    pL->iLastCorrectFrameNum = -1;
    pL->iCurDecFrameNum = -1;
  }
  pCtx->pVaa = static_cast<TagVAAFrameInfo*>(pMa->QuelMallocz(sizeof(TagVAAFrameInfo), "pVaa"));
  if (!pCtx->pVaa) return 1;
  if (QuelAllocVaaBuffers(pCtx) != 0) return 1;

  pCtx->ppRefPicListExt =
      static_cast<TagRefList**>(pMa->QuelMallocz(sizeof(TagRefList*) * MAX_SPATIAL_LAYER_NUM, "ppRefPicListExt"));
  pCtx->ppDqLayerList =
      static_cast<TagDqLayer**>(pMa->QuelMallocz(sizeof(TagDqLayer*) * MAX_SPATIAL_LAYER_NUM, "ppDqLayerList"));
  if (!pCtx->ppRefPicListExt || !pCtx->ppDqLayerList) return 1;
  iRet = InitDqLayers(pCtx, pExisting);
  if (iRet != 0) {
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING, "RequestMemorySvc(), InitDqLayers failed(%d)!", iRet);
    return 1;
  }
  if (pParam->iMultipleThreadIdc >= 2) {
    iRet = RequestMtResource(ppCtx, pParam, pCtx->iFrameBsSize, iCountNals, false);
    if (iRet != 0) {
      QuelLog(&pCtx->sLogCtx, LOG_LEVEL_WARNING, "RequestMemorySvc(), RequestMtResource failed(%d)!", iRet);
      return 1;
    }
  }
  pCtx->iLastReconDid = -1;
  return 0;
}

}  // namespace

int32_t QuelInitEncoderExt(TagQuelEncCtx** ppCtx, TagQuelSvcCodingParam* pCodingParam, TagLogContext* pLogCtx,
                           TagExistingParasetList* pExistingParasets) {
  if (!ppCtx || !pCodingParam) {
    QuelLog(pLogCtx, LOG_LEVEL_ERROR, "QuelInitEncoderExt(), NULL == ppCtx(0x%p) or NULL == pCodingParam(0x%p).",
            static_cast<void*>(ppCtx), static_cast<void*>(pCodingParam));
    return ENC_RESULT_NO_MEMORY;
  }
  int32_t iRet = ParamValidationExt(pLogCtx, pCodingParam);
  if (iRet != 0) {
    QuelLog(pLogCtx, LOG_LEVEL_ERROR, "QuelInitEncoderExt(), ParamValidationExt failed return %d.", iRet);
    return iRet;
  }
  iRet = pCodingParam->DetermineTemporalSettings();
  if (iRet != 0) {
    QuelLog(pLogCtx, LOG_LEVEL_ERROR,
            "QuelInitEncoderExt(), DetermineTemporalSettings failed return %d (check in/out frame rate and temporal "
            "layer setting! -- in/out = 2^x, x <= temppral_layer_num)",
            iRet);
    return iRet;
  }
  int16_t iSliceNum = 1;
  int32_t iCacheLineSize = 16;
  uint32_t uiCpuFlags = 0;
  iRet = GetMultipleThreadIdc(pLogCtx, pCodingParam, iSliceNum, iCacheLineSize, uiCpuFlags);
  if (iRet != 0) {
    QuelLog(pLogCtx, LOG_LEVEL_ERROR, "QuelInitEncoderExt(), GetMultipleThreadIdc failed return %d.", iRet);
    return ENC_RESULT_NO_MEMORY;
  }

  TagQuelEncCtx* pCtx = static_cast<TagQuelEncCtx*>(QuelCommon::QuelMallocz(sizeof(TagQuelEncCtx), "TagQuelEncCtx"));
  if (!pCtx) return ENC_RESULT_NO_MEMORY;
  pCtx->sLogCtx = *pLogCtx;
  pCtx->pMemAlign = new (std::nothrow) QuelCommon::CMemoryAlign(static_cast<unsigned int>(iCacheLineSize));
  if (!pCtx->pMemAlign) {
    ReleaseContextRecord(pCtx);
    return ENC_RESULT_NO_MEMORY;
  }
  void* pParamBlock = pCtx->pMemAlign->QuelMallocz(sizeof(TagQuelSvcCodingParam), "SQuelSvcCodingParam");
  if (!pParamBlock) {
    ReleaseContextRecord(pCtx);
    return ENC_RESULT_NO_MEMORY;
  }
  pCtx->pSvcParam = new (pParamBlock) TagQuelSvcCodingParam(*pCodingParam);
  pCtx->uiCpuFlags = uiCpuFlags;
  pCtx->iStatisticsLogInterval = 5000;
  pCtx->iLastRcTimeStamp = -1;
  pCtx->iStartTimestamp = -1;
  pCtx->iLastStatisticsLogTs = 0;
  pCtx->bDeliveryFlag = true;
  for (int i = 0; i < MAX_SPATIAL_LAYER_NUM; ++i) pCtx->pSvcParam->sDLayers[i].bEncCurFrmAsIdrFlag = true;

  pCtx->pFuncList =
      static_cast<TagQuelFuncPointerList*>(pCtx->pMemAlign->QuelMallocz(sizeof(TagQuelFuncPointerList), "SQuelFuncPtrList"));
  if (!pCtx->pFuncList || InitFunctionPointers(pCtx, pCtx->pSvcParam, uiCpuFlags) != 0) {
    QuelUninitEncoderExt(&pCtx);
    return ENC_RESULT_NO_MEMORY;
  }
  pCtx->iSliceThreadsInUse = pCodingParam->iMultipleThreadIdc;
  pCtx->iSliceCapacity = iSliceNum;
  if (pCtx->pSvcParam->iEntropyCodingModeFlag) QuelCabacInit(pCtx);

  iRet = RequestMemorySvc(&pCtx, pExistingParasets);
  if (iRet != 0) {
    QuelLog(pLogCtx, LOG_LEVEL_ERROR, "QuelInitEncoderExt(), RequestMemorySvc failed return %d.", iRet);
    QuelUninitEncoderExt(&pCtx);
    return iRet;
  }
  iRet = QuelRcInitModule(pCtx, pCtx->pSvcParam->iRCMode);
  if (iRet != 0) {
    QuelLog(pLogCtx, LOG_LEVEL_ERROR, "QuelInitEncoderExt(), the rate-control records could not be allocated.");
    QuelUninitEncoderExt(&pCtx);
    return ENC_RESULT_NO_MEMORY;
  }
  pCtx->pVpp = CreatePreProcess(pCtx);
  if (!pCtx->pVpp) {
    QuelLog(pLogCtx, LOG_LEVEL_ERROR, "QuelInitEncoderExt(), pOut of memory in case new CQuelPreProcess().");
    QuelUninitEncoderExt(&pCtx);
    return ENC_RESULT_NO_MEMORY;
  }
  iRet = pCtx->pVpp->AllocSpatialPictures(pCtx, pCtx->pSvcParam);
  if (iRet != 0) {
    QuelLog(pLogCtx, LOG_LEVEL_ERROR, "QuelInitEncoderExt(), pVPP alloc spatial pictures failed");
    QuelUninitEncoderExt(&pCtx);
    return iRet;
  }
  pCtx->pRefListStrategy = CreateReferenceStrategy(pCtx, pCtx->pSvcParam->iUsageType,
                                                   pCtx->pSvcParam->bEnableLongTermReference);
  if (!pCtx->pRefListStrategy) {
    QuelUninitEncoderExt(&pCtx);
    return ENC_RESULT_NO_MEMORY;
  }

  QuelLog(pLogCtx, LOG_LEVEL_INFO, "QuelInitEncoderExt() exit, overall memory usage: %llu bytes",
          static_cast<unsigned long long>(pCtx->pMemAlign->QuelGetMemoryUsage() + sizeof(TagQuelEncCtx)));
  *ppCtx = pCtx;
  QuelLog(pLogCtx, LOG_LEVEL_INFO, "QuelInitEncoderExt(), pCtx= 0x%p.", static_cast<void*>(pCtx));
  return 0;
}

void FreeMemorySvc(TagQuelEncCtx** ppCtx) {
  if (!ppCtx || !*ppCtx) return;
  TagQuelEncCtx* pCtx = *ppCtx;
  QuelCommon::CMemoryAlign* pMa = pCtx->pMemAlign;
  if (!pMa) return;
  // The tasks go first: nothing runs on the pool once the records they code are freed.
  ReleaseMtResource(ppCtx);
  delete pCtx->pVpp;
  pCtx->pVpp = nullptr;
  delete pCtx->pRefListStrategy;
  pCtx->pRefListStrategy = nullptr;
  if (pCtx->ppDqLayerList) {
    for (int32_t d = 0; d < MAX_SPATIAL_LAYER_NUM; ++d) {
      TagDqLayer* pDq = pCtx->ppDqLayerList[d];
      if (!pDq) continue;
      FreeSliceInLayer(pDq, pMa);
      UninitSlicePEncCtx(pDq, pMa);
      FreeBlock(pMa, pDq->sMbDataP, "sMbDataP");
      if (pDq->pFeatureSearchPreparation) {
        TagFeatureSearchPreparation* pPrep = static_cast<TagFeatureSearchPreparation*>(pDq->pFeatureSearchPreparation);
        if (pPrep->pFeatureOfBlock) (void)ReleaseFeatureSearchPreparation(pMa, pPrep);
        pMa->QuelFree(pPrep, "pFeatureSearchPreparation");
        pDq->pFeatureSearchPreparation = nullptr;
      }
      pMa->QuelFree(pDq, "pDqLayer");
      pCtx->ppDqLayerList[d] = nullptr;
    }
  }
  QuelFreeParameterSets(pCtx);
  if (pCtx->ppRefPicListExt) {
    for (int32_t d = 0; d < MAX_SPATIAL_LAYER_NUM; ++d) {
      TagRefList* pRefList = pCtx->ppRefPicListExt[d];
      if (!pRefList) continue;
      for (int32_t i = 0; i < MAX_REF_PIC_COUNT + 1; ++i) FreePicture(pMa, &pRefList->pRefBuffers[i]);
      pMa->QuelFree(pRefList, "pRefList");
      pCtx->ppRefPicListExt[d] = nullptr;
    }
  }
  FreeBlock(pMa, pCtx->ppDqLayerList, "ppDqLayerList");
  FreeBlock(pMa, pCtx->ppRefPicListExt, "ppRefPicListExt");
  QuelRcFreeMemory(pCtx);
  QuelFreeVaaBuffers(pCtx);
  FreeBlock(pMa, pCtx->pVaa, "pVaa");
  FreeBlock(pMa, pCtx->pLtr, "pLtr");
  FreeBlock(pMa, pCtx->pIntra4x4PredModeBlocks, "pIntra4x4PredModeBlocks");
  FreeBlock(pMa, pCtx->pNonZeroCountBlocks, "pNonZeroCountBlocks");
  FreeBlock(pMa, pCtx->pMvUnitBlock4x4, "pMvUnitBlock4x4");
  FreeBlock(pMa, pCtx->pRefIndexBlock4x4, "pRefIndexBlock4x4");
  FreeBlock(pMa, pCtx->pSadCostMb, "pSadCostMb");
  QuelFreeMvdCostTable(pCtx);
  if (pCtx->pOut) {
    FreeBlock(pMa, pCtx->pOut->pNalLen, "pOut->pNalLen");
    FreeBlock(pMa, pCtx->pOut->sNalList, "pOut->sNalList");
    FreeBlock(pMa, pCtx->pOut->pBsBuffer, "pOut->pBsBuffer");
    FreeBlock(pMa, pCtx->pOut, "SQuelEncoderOutput");
  }
  FreeBlock(pMa, pCtx->pFrameBs, "pFrameBs");
  pCtx->pLastRecon = nullptr;
  if (pCtx->pFuncList) {
    delete pCtx->pFuncList->pParametersetStrategy;
    pCtx->pFuncList->pParametersetStrategy = nullptr;
    FreeBlock(pMa, pCtx->pFuncList, "SQuelFuncPtrList");
  }
  if (pCtx->pSvcParam) {
    pCtx->pSvcParam->~TagQuelSvcCodingParam();
    pMa->QuelFree(pCtx->pSvcParam, "SQuelSvcCodingParam");
    pCtx->pSvcParam = nullptr;
  }
  const unsigned int uiLeft = pMa->QuelGetMemoryUsage();
  if (uiLeft != 0)
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_ERROR, "FreeMemorySvc(), verify memory usage (%d bytes) after free..",
            static_cast<int>(uiLeft));
}

// Clears *ppCtx at the end, so a second call through the same pointer returns at the first test.
void QuelUninitEncoderExt(TagQuelEncCtx** ppCtx) {
  if (!ppCtx || !*ppCtx) return;
  TagQuelEncCtx* pCtx = *ppCtx;
  // Logged first, while pSvcParam can still be read.
  QuelLog(&pCtx->sLogCtx, LOG_LEVEL_INFO, "QuelUninitEncoderExt(), pCtx= %p, iMultipleThreadIdc= %d.",
          static_cast<void*>(pCtx), pCtx->pSvcParam ? pCtx->pSvcParam->iMultipleThreadIdc : 0);
  // Must precede ReleaseContextRecord, since the parameter block goes back through pMemAlign.
  FreeMemorySvc(ppCtx);
  ReleaseContextRecord(pCtx);
  *ppCtx = nullptr;
}

int32_t ForceCodingIDR(TagQuelEncCtx* pCtx, int32_t iLayerId) {
  if (!pCtx || !pCtx->pSvcParam) return 1;
  TagQuelSvcCodingParam* p = pCtx->pSvcParam;
  pCtx->bMaxBrWindowStarted = false;
  auto ResetLayer = [p](int32_t d) {
    TagDLayerParam& l = p->sDLayers[d];
    l.iFrameIndex = 0;
    l.iFrameNum = 0;
    l.iPicOrderCnt = 0;
    l.iGopPosition = 0;
    l.bEncCurFrmAsIdrFlag = true;
  };
  if (p->bSimulcastAVC && iLayerId >= 0 && iLayerId < MAX_SPATIAL_LAYER_NUM) {
    ResetLayer(iLayerId);
    pCtx->sEncoderStatistics[iLayerId].uIDRReqNum++;
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_INFO, "ForceCodingIDR(iDid %d)at InputFrameCount=%d\n", iLayerId,
            pCtx->sEncoderStatistics[iLayerId].uiInputFrameCount);
  } else {
    const int32_t iLayers = p->iSpatialLayerNum < MAX_SPATIAL_LAYER_NUM ? p->iSpatialLayerNum : MAX_SPATIAL_LAYER_NUM;
    for (int32_t d = 0; d < iLayers; ++d) {
      ResetLayer(d);
      pCtx->sEncoderStatistics[0].uIDRReqNum++;
    }
    QuelLog(&pCtx->sLogCtx, LOG_LEVEL_INFO, "ForceCodingIDR(iDid 0-%d)at InputFrameCount=%d\n", p->iSpatialLayerNum - 1,
            pCtx->sEncoderStatistics[0].uiInputFrameCount);
  }
  pCtx->bCheckWindowStatusRefreshFlag = true;
  return 0;
}

int32_t GetTemporalLevel(const TagDLayerParam* kpLayerParam, int32_t iGopPosition, int32_t iGopSize) {
  const int32_t kiMask = iGopSize > 0 ? iGopSize - 1 : 0;
  return kpLayerParam->uiTemporalIdByCodingIdx[iGopPosition & kiMask];
}

void InitFrameCoding(TagQuelEncCtx* pCtx, EVideoFrameType eType, int32_t iDid) {
  TagDLayerParam* pLayer = &pCtx->pSvcParam->sDLayers[iDid];
  if (eType == videoFrameTypeIDR) {
    pLayer->iFrameNum = 0;
    pLayer->iPicOrderCnt = 0;
    pLayer->iFrameIndex = 0;
    pLayer->iGopPosition = 0;
    pLayer->bEncCurFrmAsIdrFlag = false;
    pCtx->eSliceType = I_SLICE;
    pCtx->eLayerNalType = 5;
    pCtx->eLayerNalRefIdc = 3;
    return;
  }
  ++pLayer->iFrameIndex;
  pLayer->iPicOrderCnt = pLayer->iPicOrderCnt >= kiPocRange - 2 ? 0 : pLayer->iPicOrderCnt + 2;
  if (pCtx->eLastNalPriority[iDid] != 0) {
    pLayer->iFrameNum = pLayer->iFrameNum >= kiFrameNumRange - 1 ? 0 : pLayer->iFrameNum + 1;
    pCtx->eLastNalPriority[iDid] = 0;
  }
  pCtx->eSliceType = eType == videoFrameTypeIntra ? I_SLICE : P_SLICE;
  pCtx->eLayerNalType = 1;
  pCtx->eLayerNalRefIdc = 2;
}

void UpdateFrameNum(TagQuelEncCtx* pCtx, int32_t iDid) {
  TagDLayerParam* pLayer = &pCtx->pSvcParam->sDLayers[iDid];
  if (pCtx->eLastNalPriority[iDid] != 0)
    pLayer->iFrameNum = pLayer->iFrameNum >= kiFrameNumRange - 1 ? 0 : pLayer->iFrameNum + 1;
}

void LoadBackFrameNum(TagQuelEncCtx* pCtx, int32_t iDid) {
  TagDLayerParam* pLayer = &pCtx->pSvcParam->sDLayers[iDid];
  if (pCtx->eLastNalPriority[iDid] != 0) pLayer->iFrameNum = pLayer->iFrameNum == 0 ? kiFrameNumRange - 1 : pLayer->iFrameNum - 1;
}

int32_t GetSubSequenceId(const TagQuelEncCtx* kpCtx, EVideoFrameType eType) {
  switch (eType) {
    case videoFrameTypeIDR:
      return 0;
    case videoFrameTypeIntra:
      return 1;
    case videoFrameTypeInter:
      return kpCtx->bCurFrameMarkedAsSceneLtr ? 2 : kpCtx->uiTemporalId + 3;
    default:
      return 7;
  }
}

}  // namespace QuelEnc
