// Zorvan. Licensed under the BSD 2-Clause licence.
// dq_layer.cpp: the layer records and the per-macroblock arrays they point at
#include "decoder/dq_layer.h"

#include <string.h>

#include "common/memory_align.h"
#include "decoder/deblocking.h"

namespace QuelDec {

namespace {

template <typename T>
bool AllocArray(QuelCommon::CMemoryAlign* pMa, T** pp, int32_t iCount, const char* kpTag) {
  const uint64_t uiBytes = static_cast<uint64_t>(sizeof(T)) * static_cast<uint64_t>(iCount);
  if (uiBytes > 0x7FFFFFF0) return false;
  *pp = static_cast<T*>(pMa->QuelMallocz(static_cast<uint32_t>(uiBytes), kpTag));
  return *pp != nullptr;
}

template <typename T>
void FreeArray(QuelCommon::CMemoryAlign* pMa, T** pp, const char* kpTag) {
  if (*pp) pMa->QuelFree(*pp, kpTag);
  *pp = nullptr;
}

void FreeMbArrays(TagQuelDecoderContext* pCtx) {
  QuelCommon::CMemoryAlign* pMa = pCtx->pAllocator;
  TagMbArrays* pMb = &pCtx->sMb;
  for (int32_t i = 0; i < LAYER_NUM_EXCHANGEABLE; i++) {
    FreeArray(pMa, &pMb->pMbType[i], "pCtx->sMb.pMbType[]");
    FreeArray(pMa, &pMb->pMv[i][0], "pCtx->sMb.pMv[][]");
    FreeArray(pMa, &pMb->pMv[i][1], "pCtx->sMb.pMv[][]");
    FreeArray(pMa, &pMb->pRefIndex[i][0], "pCtx->sMb.pRefIndex[][]");
    FreeArray(pMa, &pMb->pRefIndex[i][1], "pCtx->sMb.pRefIndex[][]");
    FreeArray(pMa, &pMb->pDirect[i], "pCtx->sMb.pDirect[]");
    FreeArray(pMa, &pMb->pLumaQp[i], "pCtx->sMb.pLumaQp[]");
    FreeArray(pMa, &pMb->pChromaQp[i], "pCtx->sMb.pChromaQp[]");
    FreeArray(pMa, &pMb->pNoSubMbPartSizeLessThan8x8Flag[i], "pCtx->sMb.pNoSubMbPartSizeLessThan8x8Flag[]");
    FreeArray(pMa, &pMb->pTransformSize8x8Flag[i], "pCtx->sMb.pTransformSize8x8Flag[]");
    FreeArray(pMa, &pMb->pMvd[i][0], "pCtx->sMb.pMvd[][]");
    FreeArray(pMa, &pMb->pMvd[i][1], "pCtx->sMb.pMvd[][]");
    FreeArray(pMa, &pMb->pCbfDc[i], "pCtx->sMb.pCbfDc[]");
    FreeArray(pMa, &pMb->pNzc[i], "pCtx->sMb.pNzc[]");
    FreeArray(pMa, &pMb->pNzcRs[i], "pCtx->sMb.pNzcRs[]");
    FreeArray(pMa, &pMb->pScaledTCoeff[i], "pCtx->sMb.pScaledTCoeff[]");
    FreeArray(pMa, &pMb->pIntraPredMode[i], "pCtx->sMb.pIntraPredMode[]");
    FreeArray(pMa, &pMb->pIntra4x4FinalMode[i], "pCtx->sMb.pIntra4x4FinalMode[]");
    FreeArray(pMa, &pMb->pIntraNxNAvailFlag[i], "pCtx->sMb.pIntraNxNAvailFlag[]");
    FreeArray(pMa, &pMb->pChromaPredMode[i], "pCtx->sMb.pChromaPredMode[]");
    FreeArray(pMa, &pMb->pCbp[i], "pCtx->sMb.pCbp[]");
    FreeArray(pMa, &pMb->pSubMbType[i], "pCtx->sMb.pSubMbType[]");
    FreeArray(pMa, &pMb->pSliceIdc[i], "pCtx->sMb.pSliceIdc[]");
    FreeArray(pMa, &pMb->pResidualPredFlag[i], "pCtx->sMb.pResidualPredFlag[]");
    FreeArray(pMa, &pMb->pInterPredictionDoneFlag[i], "pCtx->sMb.pInterPredictionDoneFlag[]");
    FreeArray(pMa, &pMb->pMbCorrectlyDecodedFlag[i], "pCtx->sMb.pMbCorrectlyDecodedFlag[]");
    FreeArray(pMa, &pMb->pMbRefConcealedFlag[i], "pCtx->sMb.pMbRefConcealedFlag[]");
  }
}

bool AllocMbArrays(TagQuelDecoderContext* pCtx, int32_t n) {
  QuelCommon::CMemoryAlign* pMa = pCtx->pAllocator;
  TagMbArrays* pMb = &pCtx->sMb;
  bool b = true;
  for (int32_t i = 0; i < LAYER_NUM_EXCHANGEABLE && b; i++) {
    b = b && AllocArray(pMa, &pMb->pMbType[i], n, "pCtx->sMb.pMbType[]");
    b = b && AllocArray(pMa, &pMb->pMv[i][0], n, "pCtx->sMb.pMv[][]");
    b = b && AllocArray(pMa, &pMb->pMv[i][1], n, "pCtx->sMb.pMv[][]");
    b = b && AllocArray(pMa, &pMb->pRefIndex[i][0], n, "pCtx->sMb.pRefIndex[][]");
    b = b && AllocArray(pMa, &pMb->pRefIndex[i][1], n, "pCtx->sMb.pRefIndex[][]");
    b = b && AllocArray(pMa, &pMb->pDirect[i], n, "pCtx->sMb.pDirect[]");
    b = b && AllocArray(pMa, &pMb->pLumaQp[i], n, "pCtx->sMb.pLumaQp[]");
    b = b && AllocArray(pMa, &pMb->pChromaQp[i], n, "pCtx->sMb.pChromaQp[]");
    b = b && AllocArray(pMa, &pMb->pNoSubMbPartSizeLessThan8x8Flag[i], n, "pCtx->sMb.pNoSubMbPartSizeLessThan8x8Flag[]");
    b = b && AllocArray(pMa, &pMb->pTransformSize8x8Flag[i], n, "pCtx->sMb.pTransformSize8x8Flag[]");
    b = b && AllocArray(pMa, &pMb->pMvd[i][0], n, "pCtx->sMb.pMvd[][]");
    b = b && AllocArray(pMa, &pMb->pMvd[i][1], n, "pCtx->sMb.pMvd[][]");
    b = b && AllocArray(pMa, &pMb->pCbfDc[i], n, "pCtx->sMb.pCbfDc[]");
    b = b && AllocArray(pMa, &pMb->pNzc[i], n, "pCtx->sMb.pNzc[]");
    b = b && AllocArray(pMa, &pMb->pNzcRs[i], n, "pCtx->sMb.pNzcRs[]");
    b = b && AllocArray(pMa, &pMb->pScaledTCoeff[i], n, "pCtx->sMb.pScaledTCoeff[]");
    b = b && AllocArray(pMa, &pMb->pIntraPredMode[i], n, "pCtx->sMb.pIntraPredMode[]");
    b = b && AllocArray(pMa, &pMb->pIntra4x4FinalMode[i], n, "pCtx->sMb.pIntra4x4FinalMode[]");
    b = b && AllocArray(pMa, &pMb->pIntraNxNAvailFlag[i], n, "pCtx->sMb.pIntraNxNAvailFlag[]");
    b = b && AllocArray(pMa, &pMb->pChromaPredMode[i], n, "pCtx->sMb.pChromaPredMode[]");
    b = b && AllocArray(pMa, &pMb->pCbp[i], n, "pCtx->sMb.pCbp[]");
    b = b && AllocArray(pMa, &pMb->pSubMbType[i], n, "pCtx->sMb.pSubMbType[]");
    b = b && AllocArray(pMa, &pMb->pSliceIdc[i], n, "pCtx->sMb.pSliceIdc[]");
    b = b && AllocArray(pMa, &pMb->pResidualPredFlag[i], n, "pCtx->sMb.pResidualPredFlag[]");
    b = b && AllocArray(pMa, &pMb->pInterPredictionDoneFlag[i], n, "pCtx->sMb.pInterPredictionDoneFlag[]");
    b = b && AllocArray(pMa, &pMb->pMbCorrectlyDecodedFlag[i], n, "pCtx->sMb.pMbCorrectlyDecodedFlag[]");
    b = b && AllocArray(pMa, &pMb->pMbRefConcealedFlag[i], n, "pCtx->sMb.pMbRefConcealedFlag[]");
    if (b) memset(pMb->pSliceIdc[i], 0xFF, sizeof(int32_t) * n);
  }
  return b;
}

// Points a layer record at the per-macroblock arrays (set 0; the three motion arrays are pointed
// at the picture's own arrays when a picture is decoded).
void BindLayerArrays(TagQuelDecoderContext* pCtx, TagDqLayer* pL) {
  TagMbArrays* pMb = &pCtx->sMb;
  pL->pMbType = pMb->pMbType[0];
  for (int32_t k = 0; k < LIST_A; k++) {
    pL->pMv[k] = pMb->pMv[0][k];
    pL->pRefIndex[k] = pMb->pRefIndex[0][k];
    pL->pMvd[k] = pMb->pMvd[0][k];
  }
  pL->pDirect = pMb->pDirect[0];
  pL->pLumaQp = pMb->pLumaQp[0];
  pL->pChromaQp = pMb->pChromaQp[0];
  pL->pNoSubMbPartSizeLessThan8x8Flag = pMb->pNoSubMbPartSizeLessThan8x8Flag[0];
  pL->pTransformSize8x8Flag = pMb->pTransformSize8x8Flag[0];
  pL->pCbfDc = pMb->pCbfDc[0];
  pL->pNzc = pMb->pNzc[0];
  pL->pNzcRs = pMb->pNzcRs[0];
  pL->pScaledTCoeff = pMb->pScaledTCoeff[0];
  pL->pIntraPredMode = pMb->pIntraPredMode[0];
  pL->pIntra4x4FinalMode = pMb->pIntra4x4FinalMode[0];
  pL->pIntraNxNAvailFlag = pMb->pIntraNxNAvailFlag[0];
  pL->pChromaPredMode = pMb->pChromaPredMode[0];
  pL->pCbp = pMb->pCbp[0];
  pL->pSubMbType = pMb->pSubMbType[0];
  pL->pSliceIdc = pMb->pSliceIdc[0];
  pL->pResidualPredFlag = pMb->pResidualPredFlag[0];
  pL->pInterPredictionDoneFlag = pMb->pInterPredictionDoneFlag[0];
  pL->pMbCorrectlyDecodedFlag = pMb->pMbCorrectlyDecodedFlag[0];
  pL->pMbRefConcealedFlag = pMb->pMbRefConcealedFlag[0];
}

}  // namespace

QuelCommon::QuelStatus InitialDqLayersContext(TagQuelDecoderContext* pCtx, int32_t iWidth, int32_t iHeight) {
  if (!pCtx || !pCtx->pAllocator || iWidth <= 0 || iHeight <= 0) return ERR_INFO_INVALID_PTR;
  const int32_t iMbW = (iWidth + 15) >> 4, iMbH = (iHeight + 15) >> 4;
  if (iMbW > MAX_MB_SIZE || iMbH > MAX_MB_SIZE || static_cast<int64_t>(iMbW) * iMbH > 36864 * 16) {
    return ERR_INFO_OUT_OF_MEMORY;
  }
  if (pCtx->bInitialDqLayersMem && pCtx->iMbWidthAllocated == iMbW && pCtx->iMbHeightAllocated == iMbH) return 0;
  UninitialDqLayersContext(pCtx);
  const int32_t n = iMbW * iMbH;
  if (!AllocMbArrays(pCtx, n)) {
    UninitialDqLayersContext(pCtx);
    return ERR_INFO_OUT_OF_MEMORY;
  }
  for (int32_t i = 0; i < MAX_LAYER_NUM; i++) {
    TagDqLayer* pL = static_cast<TagDqLayer*>(pCtx->pAllocator->QuelMallocz(sizeof(TagDqLayer), "PDqLayer"));
    if (!pL) {
      UninitialDqLayersContext(pCtx);
      return ERR_INFO_OUT_OF_MEMORY;
    }
    pL->iMbWidth = iMbW;
    pL->iMbHeight = iMbH;
    BindLayerArrays(pCtx, pL);
    pCtx->pDqLayersList[i] = pL;
  }
  if (QuelDeblockingInitState(pCtx, n) != 0) {
    UninitialDqLayersContext(pCtx);
    return ERR_INFO_OUT_OF_MEMORY;
  }
  pCtx->iMbWidthAllocated = iMbW;
  pCtx->iMbHeightAllocated = iMbH;
  pCtx->bInitialDqLayersMem = true;
  pCtx->pCurrentLayer = pCtx->pDqLayersList[0];
  return 0;
}

void UninitialDqLayersContext(TagQuelDecoderContext* pCtx) {
  if (!pCtx || !pCtx->pAllocator) return;
  for (int32_t i = 0; i < MAX_LAYER_NUM; i++) {
    if (pCtx->pDqLayersList[i]) pCtx->pAllocator->QuelFree(pCtx->pDqLayersList[i], "PDqLayer");
    pCtx->pDqLayersList[i] = nullptr;
  }
  FreeMbArrays(pCtx);
  QuelDeblockingUninitState(pCtx);
  pCtx->pCurrentLayer = nullptr;
  pCtx->bInitialDqLayersMem = false;
  pCtx->iMbWidthAllocated = pCtx->iMbHeightAllocated = 0;
}

void QuelFreeDecoderCoreMemory(TagQuelDecoderContext* pCtx) {
  if (!pCtx || !pCtx->pAllocator) return;
  UninitialDqLayersContext(pCtx);
  UninitFmoList(pCtx->sFmoList, FMO_LIST_SIZE, pCtx->iActiveFmoNum, pCtx->pAllocator);
  pCtx->iActiveFmoNum = 0;
  if (pCtx->pCabacDecEngine) pCtx->pAllocator->QuelFree(pCtx->pCabacDecEngine, "pCtx->pCabacDecEngine");
  pCtx->pCabacDecEngine = nullptr;
}

void QuelSetupLayerForSlice(TagQuelDecoderContext* pCtx, TagDqLayer* pL, TagNalUnit* pNal, SPicture* pPic) {
  pL->sLayerInfo.sSliceHeader = pNal->sSliceHeader;
  pL->sLayerInfo.sSliceHeaderExt = pNal->sSliceHeaderExt;
  pL->sLayerInfo.eSliceType = pNal->sSliceHeader.eSliceType;
  pL->sLayerInfo.bEntropyCodingModeFlag = pNal->sSliceHeader.pPps->bEntropyCodingModeFlag;
  pL->sLayerInfo.iLastMbQp = pNal->sSliceHeader.iSliceQp;
  pL->sLayerInfo.iMbSkipRun = -1;
  pL->sLayerInfo.iTotalMbInCurSlice = 0;
  pL->sLayerInfo.uiScanIdxStart = pNal->sSliceHeaderExt.uiScanIdxStart;
  pL->sLayerInfo.uiScanIdxEnd = pNal->sSliceHeaderExt.uiScanIdxEnd;
  pL->sLayerInfo.bAdaptiveBaseModeFlag = pNal->sSliceHeaderExt.bAdaptiveBaseModeFlag;
  pL->sLayerInfo.bDefaultBaseModeFlag = pNal->sSliceHeaderExt.bDefaultBaseModeFlag;
  pL->sLayerInfo.bAdaptiveMotionPredFlag = pNal->sSliceHeaderExt.bAdaptiveMotionPredFlag;
  pL->sLayerInfo.bDefaultMotionPredFlag = pNal->sSliceHeaderExt.bDefaultMotionPredFlag;
  pL->sLayerInfo.bAdaptiveResidualPredFlag = pNal->sSliceHeaderExt.bAdaptiveResidualPredFlag;
  pL->sLayerInfo.bDefaultResidualPredFlag = pNal->sSliceHeaderExt.bDefaultResidualPredFlag;
  pL->sLayerInfo.iSliceIdc = (pNal->sSliceHeader.iFirstMbInSlice << 7) + pNal->sNalHeaderExt.uiLayerDqId;
  pL->sNalHeaderExt = pNal->sNalHeaderExt;
  pL->pBitStringAux = &pNal->sSliceBitsRead;
  pL->iMbWidth = pNal->sSliceHeader.iMbWidth;
  pL->iMbHeight = pNal->sSliceHeader.iMbHeight;
  pL->iMbX = pNal->sSliceHeader.iFirstMbInSlice % pL->iMbWidth;
  pL->iMbY = pNal->sSliceHeader.iFirstMbInSlice / pL->iMbWidth;
  pL->iMbXyIndex = pNal->sSliceHeader.iFirstMbInSlice;
  pL->uiLayerDqId = pNal->sNalHeaderExt.uiLayerDqId;
  pL->uiDependencyId = pNal->sNalHeaderExt.uiDependencyId;
  pL->uiQualityId = pNal->sNalHeaderExt.uiQualityId;
  pL->uiRefLayerDqId = pNal->sSliceHeaderExt.uiRefLayerDqId;
  pL->bStoreRefBasePicFlag = pNal->sSliceHeaderExt.bStoreRefBasePicFlag;
  pL->bUseRefBasePicFlag = pNal->sNalHeaderExt.bUseRefBasePicFlag;
  pL->bTCoeffLevelPredFlag = pNal->sSliceHeaderExt.bTCoeffLevelPredFlag;
  pL->pSps = pNal->sSliceHeader.pSps;
  pL->pPps = pNal->sSliceHeader.pPps;
  pL->pSubsetSps = pNal->sSliceHeader.pSubsetSps;
  pL->iSliceAlphaC0Offset = pNal->sSliceHeader.iSliceAlphaC0Offset;
  pL->iSliceBetaOffset = pNal->sSliceHeader.iSliceBetaOffset;
  pL->uiDisableDeblockingFilterIdc = pNal->sSliceHeader.uiDisableDeblockingFilterIdc;
  pL->bRefListIncomplete = false;
  pL->pDec = pPic;
  BindLayerArrays(pCtx, pL);
  if (pPic && pPic->pMbType) {
    pL->pMbType = pPic->pMbType;
    for (int32_t k = 0; k < LIST_A; k++) {
      pL->pMv[k] = pPic->pMv[k];
      pL->pRefIndex[k] = pPic->pRefIndex[k];
    }
  }
  pCtx->eSliceType = pNal->sSliceHeader.eSliceType;
}

}  // namespace QuelDec
