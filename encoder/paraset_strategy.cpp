// Zorvan. Licensed under the BSD 2-Clause licence.
// paraset_strategy.cpp: parameter-set id strategies (constant, increasing, SPS listing, SPS listing with increasing
// PPS ids, SPS and PPS listing) and the derivation of a context's sets
#include "encoder/paraset_strategy.h"

#include <string.h>

#include <new>

#include "encoder/au_set.h"
#include "encoder/encoder_context.h"

namespace QuelEnc {

namespace {

bool IsListing(int32_t eStrategy) {
  return eStrategy == SPS_LIST_ID || eStrategy == SPS_LIST_PPS_INCREASING_ID || eStrategy == SPS_PPS_LIST_ID;
}

// CONSTANT_ID: every id as made, no offsets.
class CQuelParametersetIdConstant : public IQuelParametersetStrategy {
 public:
  CQuelParametersetIdConstant(bool bSimulcastAVC, int32_t iSpatialLayerNum)
      : m_bSimulcastAVC(bSimulcastAVC),
        m_iSpatialLayerNum(iSpatialLayerNum < 1
                               ? 1
                               : (iSpatialLayerNum > MAX_SPATIAL_LAYER_NUM ? MAX_SPATIAL_LAYER_NUM : iSpatialLayerNum)),
        m_iBasicNeededSpsNum(1),
        m_iBasicNeededPpsNum(m_iSpatialLayerNum + 1) {
    memset(m_sOffset, 0, sizeof(m_sOffset));
    memset(m_bPpsIdMappingIntoSubsetsps, 0, sizeof(m_bPpsIdMappingIntoSubsetsps));
    for (int32_t j = 0; j < MAX_PPS_COUNT; ++j)
      for (int32_t k = 0; k < MAX_PPS_COUNT; ++k) m_iPpsIdList[j][k] = j;
  }

  int32_t GetPpsIdOffset(int32_t) override { return 0; }
  int32_t GetSpsIdOffset(int32_t, int32_t) override { return 0; }
  int32_t* GetSpsIdOffsetList(int32_t iParasetType) override {
    return m_sOffset[ClampType(iParasetType)].iParaSetIdDelta;
  }
  uint32_t GetAllNeededParasetNum() override { return GetNeededSpsNum() + GetNeededSubsetSpsNum() + GetNeededPpsNum(); }
  uint32_t GetNeededSpsNum() override {
    return static_cast<uint32_t>((m_bSimulcastAVC ? m_iSpatialLayerNum : 1) * m_iBasicNeededSpsNum);
  }
  uint32_t GetNeededSubsetSpsNum() override {
    return m_bSimulcastAVC ? 0u : static_cast<uint32_t>(m_iSpatialLayerNum - 1);
  }
  uint32_t GetNeededPpsNum() override {
    return static_cast<uint32_t>((m_bSimulcastAVC ? m_iSpatialLayerNum : 1) * m_iBasicNeededPpsNum);
  }
  void LoadPrevious(TagExistingParasetList*, TagQuelSPS*, TagSubsetSps*, TagQuelPPS*) override {}
  void Update(uint32_t, int32_t) override { memset(m_sOffset, 0, sizeof(m_sOffset)); }
  void UpdatePpsList(TagQuelEncCtx*) override {}
  bool CheckParamCompatibility(TagQuelSvcCodingParam*, TagLogContext*) override { return true; }

  int32_t GenerateNewSps(TagQuelEncCtx* pCtx, bool bUseSubsetSps, int32_t iDlayerIndex, int32_t iDlayerCount,
                         uint32_t uiSpsNum, TagQuelSPS*& pSps, TagSubsetSps*& pSubsetSps, bool bSvcBaseLayer) override {
    if (!MakeSps(pCtx, bUseSubsetSps, iDlayerIndex, iDlayerCount, uiSpsNum, pSps, pSubsetSps, bSvcBaseLayer)) return -1;
    return static_cast<int32_t>(uiSpsNum);
  }
  int32_t InitPps(TagQuelEncCtx* pCtx, uint32_t uiSpsId, TagQuelSPS* pSps, TagSubsetSps* pSubsetSps, uint32_t uiPpsId,
                  bool bDeblockingFilterControlPresent, bool bUseSubsetSps, bool bEntropyCodingModeFlag) override {
    if (uiPpsId >= static_cast<uint32_t>(MAX_PPS_COUNT)) return -1;
    if (QuelInitPps(&pCtx->pPPSArray[uiPpsId], pSps, pSubsetSps, uiPpsId, bDeblockingFilterControlPresent,
                    bUseSubsetSps, bEntropyCodingModeFlag) != 0)
      return -1;
    pCtx->pPPSArray[uiPpsId].iSpsId = uiSpsId;
    SetUseSubsetFlag(uiPpsId, bUseSubsetSps);
    return static_cast<int32_t>(uiPpsId);
  }
  void SetUseSubsetFlag(uint32_t uiPpsId, bool bUseSubsetSps) override {
    if (uiPpsId < static_cast<uint32_t>(MAX_PPS_COUNT)) m_bPpsIdMappingIntoSubsetsps[uiPpsId] = bUseSubsetSps;
  }
  void UpdateParaSetNum(TagQuelEncCtx*) override {}
  int32_t GetCurrentPpsId(int32_t iPpsIndex, int32_t) override { return iPpsIndex; }
  void OutputCurrentStructure(TagParaSetOffsetVariable* pOffsets, int32_t* pPpsIdList, TagQuelEncCtx*,
                              TagExistingParasetList*) override {
    if (pOffsets) memcpy(pOffsets, m_sOffset, sizeof(m_sOffset));
    if (pPpsIdList) memcpy(pPpsIdList, m_iPpsIdList, sizeof(m_iPpsIdList));
  }
  void LoadPreviousStructure(TagParaSetOffsetVariable* pOffsets, int32_t*) override {
    if (pOffsets) memcpy(m_sOffset, pOffsets, sizeof(m_sOffset));
  }
  int32_t GetSpsIdx(int32_t iIdx) override { return iIdx; }
  void LoadPreviousSps(TagExistingParasetList*, TagQuelSPS*, TagSubsetSps*) override {}
  void LoadPreviousPps(TagExistingParasetList*, TagQuelPPS*) override {}
  bool CheckPpsGenerating() override { return true; }
  int32_t SpsReset(TagQuelEncCtx*, bool) override { return 0; }

 protected:
  static int32_t ClampType(int32_t t) { return t < 0 ? 0 : (t >= PARA_SET_TYPE ? PARA_SET_TYPE - 1 : t); }

  // Makes SPS (or subset SPS) number uiSpsNum of the context from layer iDlayerIndex.
  static bool MakeSps(TagQuelEncCtx* pCtx, bool bUseSubsetSps, int32_t iDlayerIndex, int32_t iDlayerCount,
                      uint32_t uiSpsNum, TagQuelSPS*& pSps, TagSubsetSps*& pSubsetSps, bool bSvcBaseLayer) {
    if (uiSpsNum >= static_cast<uint32_t>(MAX_SPS_COUNT) || iDlayerIndex < 0 || iDlayerIndex >= MAX_SPATIAL_LAYER_NUM)
      return false;
    TagQuelSvcCodingParam* p = pCtx->pSvcParam;
    SSpatialLayerConfig* pLayer = &p->sSpatialLayers[iDlayerIndex];
    const TagDLayerParam* kpDlayer = &p->sDLayers[iDlayerIndex];
    const bool bRc = p->iRCMode != RC_DISABLED_MODE;
    if (bUseSubsetSps) {
      pSubsetSps = &pCtx->pSubsetArray[uiSpsNum];
      pSps = &pSubsetSps->pSps;
      QuelInitSubsetSps(pSubsetSps, pLayer, kpDlayer, p->uiIntraPeriod, p->iMaxNumRefFrame, uiSpsNum,
                        p->bWriteCropWindow, bRc, iDlayerCount, bSvcBaseLayer);
    } else {
      pSubsetSps = nullptr;
      pSps = &pCtx->pSpsArray[uiSpsNum];
      QuelInitSps(pSps, pLayer, kpDlayer, p->uiIntraPeriod, p->iMaxNumRefFrame, uiSpsNum, p->bWriteCropWindow, bRc,
                  iDlayerCount, bSvcBaseLayer);
    }
    return true;
  }

  bool m_bSimulcastAVC;
  int32_t m_iSpatialLayerNum;
  int32_t m_iBasicNeededSpsNum;
  int32_t m_iBasicNeededPpsNum;
  TagParaSetOffsetVariable m_sOffset[PARA_SET_TYPE];
  bool m_bPpsIdMappingIntoSubsetsps[MAX_PPS_COUNT];
  int32_t m_iPpsIdList[MAX_PPS_COUNT][MAX_PPS_COUNT];
};

// Base of the strategies whose written ids may differ from the internal ones: the offsets apply.
class CQuelParametersetIdNonConstant : public CQuelParametersetIdConstant {
 public:
  CQuelParametersetIdNonConstant(bool bSimulcastAVC, int32_t iSpatialLayerNum)
      : CQuelParametersetIdConstant(bSimulcastAVC, iSpatialLayerNum) {}

  int32_t GetPpsIdOffset(int32_t iPpsId) override {
    return InRange(iPpsId) ? m_sOffset[PARA_SET_TYPE_PPS].iParaSetIdDelta[iPpsId] : 0;
  }
  int32_t GetSpsIdOffset(int32_t iPpsId, int32_t iSpsId) override {
    if (!InRange(iPpsId) || !InRange(iSpsId)) return 0;
    const int32_t iType = m_bPpsIdMappingIntoSubsetsps[iPpsId] ? PARA_SET_TYPE_SUBSETSPS : PARA_SET_TYPE_AVCSPS;
    return m_sOffset[iType].iParaSetIdDelta[iSpsId];
  }
  void Update(uint32_t, int32_t) override {}

 protected:
  static bool InRange(int32_t iId) { return iId >= 0 && iId < MAX_PPS_COUNT; }

  // Hands out the next bit-stream id of a type (wrapping at 32 for SPS, 57 for PPS).
  void IncreaseId(uint32_t uiId, int32_t iParasetType) {
    if (uiId >= static_cast<uint32_t>(MAX_PPS_COUNT)) return;
    TagParaSetOffsetVariable& v = m_sOffset[ClampType(iParasetType)];
    const uint32_t uiLimit = iParasetType == PARA_SET_TYPE_PPS ? MAX_PPS_COUNT : MAX_SPS_COUNT;
    const uint32_t uiNext = v.uiNextParaSetIdToUseInBs;
    v.iParaSetIdDelta[uiId] = static_cast<int32_t>(uiNext) - static_cast<int32_t>(uiId);
    if (uiNext < static_cast<uint32_t>(MAX_PPS_COUNT)) v.bUsedParaSetIdInBs[uiNext] = true;
    v.uiNextParaSetIdToUseInBs = uiNext + 1 >= uiLimit ? 0 : uiNext + 1;
  }
};

// INCREASING_ID: every emission of a set carries the next id in turn.
class CQuelParametersetIdIncreasing : public CQuelParametersetIdNonConstant {
 public:
  CQuelParametersetIdIncreasing(bool bSimulcastAVC, int32_t iSpatialLayerNum)
      : CQuelParametersetIdNonConstant(bSimulcastAVC, iSpatialLayerNum) {}
  void Update(uint32_t uiId, int32_t iParasetType) override { IncreaseId(uiId, iParasetType); }
};

// SPS_LIST_ID: an SPS equal to one already in use is reused with its id, across rebuilds too.
class CQuelParametersetSpsListing : public CQuelParametersetIdNonConstant {
 public:
  CQuelParametersetSpsListing(bool bSimulcastAVC, int32_t iSpatialLayerNum)
      : CQuelParametersetIdNonConstant(bSimulcastAVC, iSpatialLayerNum),
        m_uiInUseSpsNum(0),
        m_uiInUseSubsetSpsNum(0),
        m_uiInUsePpsNum(0) {
    m_iBasicNeededSpsNum = MAX_SPS_COUNT;
    m_iBasicNeededPpsNum = 1;
  }

  uint32_t GetNeededSubsetSpsNum() override { return m_bSimulcastAVC ? 0u : static_cast<uint32_t>(MAX_SPS_COUNT); }

  bool CheckParamCompatibility(TagQuelSvcCodingParam* pCodingParam, TagLogContext* pLogCtx) override {
    if (pCodingParam->iSpatialLayerNum > 1 && !pCodingParam->bSimulcastAVC) {
      QuelLog(pLogCtx, LOG_LEVEL_WARNING,
              "ParamValidationExt(), eSpsPpsIdStrategy setting (%d) with multiple svc SpatialLayers (%d) not "
              "supported! eSpsPpsIdStrategy adjusted to CONSTANT_ID",
              pCodingParam->eSpsPpsIdStrategy, pCodingParam->iSpatialLayerNum);
      pCodingParam->eSpsPpsIdStrategy = CONSTANT_ID;
      return false;
    }
    return true;
  }

  int32_t GenerateNewSps(TagQuelEncCtx* pCtx, bool bUseSubsetSps, int32_t iDlayerIndex, int32_t iDlayerCount, uint32_t,
                         TagQuelSPS*& pSps, TagSubsetSps*& pSubsetSps, bool bSvcBaseLayer) override {
    uint32_t& uiInUse = bUseSubsetSps ? m_uiInUseSubsetSpsNum : m_uiInUseSpsNum;
    const int32_t iFound =
        FindExistingSps(pCtx->pSvcParam, bUseSubsetSps, iDlayerIndex, iDlayerCount, static_cast<int32_t>(uiInUse),
                        pCtx->pSpsArray, pCtx->pSubsetArray, bSvcBaseLayer);
    if (iFound >= 0) {
      // The layer's level may have been raised by its first derivation; keep the configuration
      // consistent with the set that is reused.
      if (bUseSubsetSps) {
        pSubsetSps = &pCtx->pSubsetArray[iFound];
        pSps = &pSubsetSps->pSps;
      } else {
        pSubsetSps = nullptr;
        pSps = &pCtx->pSpsArray[iFound];
      }
      SSpatialLayerConfig sCopy = pCtx->pSvcParam->sSpatialLayers[iDlayerIndex];
      TagQuelSPS sScratch;
      QuelInitSps(&sScratch, &sCopy, &pCtx->pSvcParam->sDLayers[iDlayerIndex], 0, pCtx->pSvcParam->iMaxNumRefFrame, 0,
                  pCtx->pSvcParam->bWriteCropWindow, false, iDlayerCount, bSvcBaseLayer);
      pCtx->pSvcParam->sSpatialLayers[iDlayerIndex].uiLevelIdc = sCopy.uiLevelIdc;
      return iFound;
    }
    if (uiInUse >= static_cast<uint32_t>(MAX_SPS_COUNT)) {
      if (SpsReset(pCtx, bUseSubsetSps) != 0) return -1;
    }
    const uint32_t uiId = uiInUse;
    if (!MakeSps(pCtx, bUseSubsetSps, iDlayerIndex, iDlayerCount, uiId, pSps, pSubsetSps, bSvcBaseLayer)) return -1;
    ++uiInUse;
    return static_cast<int32_t>(uiId);
  }

  void LoadPrevious(TagExistingParasetList* pExisting, TagQuelSPS* pSpsArray, TagSubsetSps* pSubsetArray,
                    TagQuelPPS*) override {
    LoadPreviousSps(pExisting, pSpsArray, pSubsetArray);
  }
  void LoadPreviousSps(TagExistingParasetList* pExisting, TagQuelSPS* pSpsArray, TagSubsetSps* pSubsetArray) override {
    if (!pExisting) return;
    m_uiInUseSpsNum =
        pExisting->uiInUseSpsNum > static_cast<uint32_t>(MAX_SPS_COUNT) ? MAX_SPS_COUNT : pExisting->uiInUseSpsNum;
    m_uiInUseSubsetSpsNum = pExisting->uiInUseSubsetSpsNum > static_cast<uint32_t>(MAX_SPS_COUNT)
                                ? MAX_SPS_COUNT
                                : pExisting->uiInUseSubsetSpsNum;
    if (pSpsArray) memcpy(pSpsArray, pExisting->sSps, sizeof(TagQuelSPS) * m_uiInUseSpsNum);
    if (pSubsetArray) memcpy(pSubsetArray, pExisting->sSubsetSps, sizeof(TagSubsetSps) * m_uiInUseSubsetSpsNum);
  }
  void UpdateParaSetNum(TagQuelEncCtx* pCtx) override {
    pCtx->iSpsNum = static_cast<int32_t>(m_uiInUseSpsNum);
    pCtx->iSubsetSpsNum = static_cast<int32_t>(m_uiInUseSubsetSpsNum);
  }
  void OutputCurrentStructure(TagParaSetOffsetVariable* pOffsets, int32_t* pPpsIdList, TagQuelEncCtx* pCtx,
                              TagExistingParasetList* pExisting) override {
    CQuelParametersetIdNonConstant::OutputCurrentStructure(pOffsets, pPpsIdList, pCtx, pExisting);
    if (!pExisting || !pCtx) return;
    pExisting->uiInUseSpsNum = m_uiInUseSpsNum;
    pExisting->uiInUseSubsetSpsNum = m_uiInUseSubsetSpsNum;
    if (pCtx->pSpsArray) memcpy(pExisting->sSps, pCtx->pSpsArray, sizeof(TagQuelSPS) * m_uiInUseSpsNum);
    if (pCtx->pSubsetArray)
      memcpy(pExisting->sSubsetSps, pCtx->pSubsetArray, sizeof(TagSubsetSps) * m_uiInUseSubsetSpsNum);
    pExisting->uiInUsePpsNum = 0;
  }
  int32_t SpsReset(TagQuelEncCtx*, bool bUseSubsetSps) override {
    (bUseSubsetSps ? m_uiInUseSubsetSpsNum : m_uiInUseSpsNum) = 0;
    return 0;
  }

 protected:
  uint32_t m_uiInUseSpsNum;
  uint32_t m_uiInUseSubsetSpsNum;
  uint32_t m_uiInUsePpsNum;
};

// SPS_LIST_PPS_INCREASING_ID: SPS as the listing, PPS ids increasing at every emission.
class CQuelParametersetSpsListingPpsIncreasing : public CQuelParametersetSpsListing {
 public:
  CQuelParametersetSpsListingPpsIncreasing(bool bSimulcastAVC, int32_t iSpatialLayerNum)
      : CQuelParametersetSpsListing(bSimulcastAVC, iSpatialLayerNum) {}
  void Update(uint32_t uiId, int32_t iParasetType) override {
    if (iParasetType == PARA_SET_TYPE_PPS) IncreaseId(uiId, iParasetType);
  }
};

// SPS_PPS_LIST_ID: SPS and PPS listed; the PPS array is filled with copies so that successive IDR
// periods of a layer refer to different copies of its PPS.
class CQuelParametersetSpsPpsListing : public CQuelParametersetSpsListing {
 public:
  CQuelParametersetSpsPpsListing(bool bSimulcastAVC, int32_t iSpatialLayerNum)
      : CQuelParametersetSpsListing(bSimulcastAVC, iSpatialLayerNum), m_uiDistinctPpsNum(0) {
    m_iBasicNeededPpsNum = MAX_PPS_COUNT;
  }

  int32_t InitPps(TagQuelEncCtx* pCtx, uint32_t uiSpsId, TagQuelSPS* pSps, TagSubsetSps* pSubsetSps, uint32_t,
                  bool bDeblockingFilterControlPresent, bool bUseSubsetSps, bool bEntropyCodingModeFlag) override {
    const int32_t iFound = FindExistingPps(pSps, pSubsetSps, bUseSubsetSps, uiSpsId, bEntropyCodingModeFlag,
                                           static_cast<int32_t>(m_uiInUsePpsNum), pCtx->pPPSArray);
    if (iFound >= 0) return iFound;
    if (!CheckPpsGenerating()) return -1;
    const uint32_t uiId = m_uiInUsePpsNum;
    TagQuelPPS* pPps = &pCtx->pPPSArray[uiId];
    if (QuelInitPps(pPps, pSps, pSubsetSps, uiId, bDeblockingFilterControlPresent, bUseSubsetSps,
                    bEntropyCodingModeFlag) != 0)
      return -1;
    pPps->iSpsId = uiSpsId;
    SetUseSubsetFlag(uiId, bUseSubsetSps);
    ++m_uiInUsePpsNum;
    m_uiDistinctPpsNum = m_uiInUsePpsNum;
    return static_cast<int32_t>(uiId);
  }
  bool CheckPpsGenerating() override { return m_uiInUsePpsNum < static_cast<uint32_t>(MAX_PPS_COUNT); }
  int32_t SpsReset(TagQuelEncCtx*, bool) override { return -1; }

  // Copies: entry s (N <= s < 57) repeats entry s mod N with id s. PPS j of round k is its
  // (k mod copies)-th copy, j + N x (k mod copies): always a copy of PPS j itself.
  void UpdatePpsList(TagQuelEncCtx* pCtx) override {
    const uint32_t uiN = m_uiDistinctPpsNum;
    if (uiN == 0 || uiN >= static_cast<uint32_t>(MAX_PPS_COUNT) || !pCtx->pPPSArray) return;
    for (uint32_t j = 0; j < uiN; ++j) {
      const uint32_t uiCopies = (static_cast<uint32_t>(MAX_PPS_COUNT) - j + uiN - 1) / uiN;
      for (uint32_t k = 0; k < static_cast<uint32_t>(MAX_PPS_COUNT); ++k)
        m_iPpsIdList[j][k] = static_cast<int32_t>(j + uiN * (k % uiCopies));
    }
    for (uint32_t s = uiN; s < static_cast<uint32_t>(MAX_PPS_COUNT); ++s) {
      pCtx->pPPSArray[s] = pCtx->pPPSArray[s % uiN];
      pCtx->pPPSArray[s].iPpsId = s;
      m_bPpsIdMappingIntoSubsetsps[s] = m_bPpsIdMappingIntoSubsetsps[s % uiN];
    }
    m_uiInUsePpsNum = MAX_PPS_COUNT;
    pCtx->iPpsNum = MAX_PPS_COUNT;
  }
  int32_t GetCurrentPpsId(int32_t iPpsIndex, int32_t iRound) override {
    if (!InRange(iPpsIndex)) return iPpsIndex;
    const int32_t k = iRound < 0 ? 0 : iRound % MAX_PPS_COUNT;
    return m_iPpsIdList[iPpsIndex][k];
  }
  void UpdateParaSetNum(TagQuelEncCtx* pCtx) override {
    CQuelParametersetSpsListing::UpdateParaSetNum(pCtx);
    pCtx->iPpsNum = static_cast<int32_t>(m_uiInUsePpsNum);
  }
  void LoadPrevious(TagExistingParasetList* pExisting, TagQuelSPS* pSpsArray, TagSubsetSps* pSubsetArray,
                    TagQuelPPS* pPpsArray) override {
    LoadPreviousSps(pExisting, pSpsArray, pSubsetArray);
    LoadPreviousPps(pExisting, pPpsArray);
  }
  void LoadPreviousPps(TagExistingParasetList* pExisting, TagQuelPPS* pPpsArray) override {
    if (!pExisting) return;
    m_uiInUsePpsNum =
        pExisting->uiInUsePpsNum > static_cast<uint32_t>(MAX_PPS_COUNT) ? MAX_PPS_COUNT : pExisting->uiInUsePpsNum;
    m_uiDistinctPpsNum = m_uiInUsePpsNum;
    if (pPpsArray) memcpy(pPpsArray, pExisting->sPps, sizeof(TagQuelPPS) * m_uiInUsePpsNum);
  }
  // Only the distinct PPS are carried over: the copies are made again after the rebuild, so a
  // new configuration can still add its own PPS.
  void OutputCurrentStructure(TagParaSetOffsetVariable* pOffsets, int32_t* pPpsIdList, TagQuelEncCtx* pCtx,
                              TagExistingParasetList* pExisting) override {
    CQuelParametersetSpsListing::OutputCurrentStructure(pOffsets, pPpsIdList, pCtx, pExisting);
    if (!pExisting || !pCtx) return;
    pExisting->uiInUsePpsNum = m_uiDistinctPpsNum;
    if (pCtx->pPPSArray) memcpy(pExisting->sPps, pCtx->pPPSArray, sizeof(TagQuelPPS) * m_uiDistinctPpsNum);
  }
  void LoadPreviousStructure(TagParaSetOffsetVariable* pOffsets, int32_t* pPpsIdList) override {
    CQuelParametersetSpsListing::LoadPreviousStructure(pOffsets, pPpsIdList);
    if (pPpsIdList) memcpy(m_iPpsIdList, pPpsIdList, sizeof(m_iPpsIdList));
  }

 private:
  uint32_t m_uiDistinctPpsNum;
};

}  // namespace

IQuelParametersetStrategy* IQuelParametersetStrategy::CreateParametersetStrategy(int32_t eSpsPpsIdStrategy,
                                                                                 bool bSimulcastAVC,
                                                                                 int32_t iSpatialLayerNum) {
  switch (eSpsPpsIdStrategy) {
    case INCREASING_ID:
      return new (std::nothrow) CQuelParametersetIdIncreasing(bSimulcastAVC, iSpatialLayerNum);
    case SPS_LIST_ID:
      return new (std::nothrow) CQuelParametersetSpsListing(bSimulcastAVC, iSpatialLayerNum);
    case SPS_LIST_PPS_INCREASING_ID:
      return new (std::nothrow) CQuelParametersetSpsListingPpsIncreasing(bSimulcastAVC, iSpatialLayerNum);
    case SPS_PPS_LIST_ID:
      return new (std::nothrow) CQuelParametersetSpsPpsListing(bSimulcastAVC, iSpatialLayerNum);
    default:
      return new (std::nothrow) CQuelParametersetIdConstant(bSimulcastAVC, iSpatialLayerNum);
  }
}

void QuelFreeParameterSets(TagQuelEncCtx* pCtx) {
  if (!pCtx || !pCtx->pMemAlign) return;
  if (pCtx->pSpsArray) pCtx->pMemAlign->QuelFree(pCtx->pSpsArray, "pSpsArray");
  if (pCtx->pSubsetArray) pCtx->pMemAlign->QuelFree(pCtx->pSubsetArray, "pSubsetArray");
  if (pCtx->pPPSArray) pCtx->pMemAlign->QuelFree(pCtx->pPPSArray, "pPPSArray");
  pCtx->pSpsArray = nullptr;
  pCtx->pSubsetArray = nullptr;
  pCtx->pPPSArray = nullptr;
  pCtx->iSpsNum = pCtx->iSubsetSpsNum = pCtx->iPpsNum = 0;
}

int32_t QuelInitParameterSets(TagQuelEncCtx* pCtx, TagExistingParasetList* pExisting) {
  if (!pCtx || !pCtx->pSvcParam || !pCtx->pMemAlign || !pCtx->pFuncList) return 1;
  IQuelParametersetStrategy* pStrategy = pCtx->pFuncList->pParametersetStrategy;
  if (!pStrategy) return 1;
  TagQuelSvcCodingParam* p = pCtx->pSvcParam;
  const int32_t iLayers = p->iSpatialLayerNum;
  if (iLayers < 1 || iLayers > MAX_SPATIAL_LAYER_NUM) return 1;
  const bool bListing = IsListing(p->eSpsPpsIdStrategy);
  auto Count = [](uint32_t n, int32_t iListing) {
    return iListing > 0 ? iListing : (n > 0 ? static_cast<int32_t>(n) : 1);
  };
  const int32_t iSpsCap = Count(pStrategy->GetNeededSpsNum(), bListing ? MAX_SPS_COUNT : 0);
  const int32_t iSubsetCap = Count(pStrategy->GetNeededSubsetSpsNum(), bListing ? MAX_SPS_COUNT : 0);
  const int32_t iPpsCap = Count(pStrategy->GetNeededPpsNum(), bListing ? MAX_PPS_COUNT : 0);
  QuelFreeParameterSets(pCtx);
  pCtx->pSpsArray = static_cast<TagQuelSPS*>(pCtx->pMemAlign->QuelMallocz(sizeof(TagQuelSPS) * iSpsCap, "pSpsArray"));
  pCtx->pSubsetArray =
      static_cast<TagSubsetSps*>(pCtx->pMemAlign->QuelMallocz(sizeof(TagSubsetSps) * iSubsetCap, "pSubsetArray"));
  pCtx->pPPSArray = static_cast<TagQuelPPS*>(pCtx->pMemAlign->QuelMallocz(sizeof(TagQuelPPS) * iPpsCap, "pPPSArray"));
  if (!pCtx->pSpsArray || !pCtx->pSubsetArray || !pCtx->pPPSArray) return 1;
  if (pExisting && bListing) pStrategy->LoadPrevious(pExisting, pCtx->pSpsArray, pCtx->pSubsetArray, pCtx->pPPSArray);

  int32_t iSpsCount = 0, iSubsetCount = 0, iPpsCount = 0;
  for (int32_t d = 0; d < iLayers; ++d) {
    const bool bUseSubsetSps = !p->bSimulcastAVC && d > 0;
    const bool bSvcBaseLayer = !p->bSimulcastAVC && d == 0;
    if (bUseSubsetSps ? iSubsetCount >= iSubsetCap : iSpsCount >= iSpsCap) return 1;
    TagQuelSPS* pSps = nullptr;
    TagSubsetSps* pSubsetSps = nullptr;
    const int32_t iSpsId = pStrategy->GenerateNewSps(pCtx, bUseSubsetSps, d, iLayers,
                                                     static_cast<uint32_t>(bUseSubsetSps ? iSubsetCount : iSpsCount),
                                                     pSps, pSubsetSps, bSvcBaseLayer);
    if (iSpsId < 0) return 1;
    if (bUseSubsetSps)
      ++iSubsetCount;
    else
      ++iSpsCount;
    if (d >= iPpsCap) return 1;
    const int32_t iPpsId =
        pStrategy->InitPps(pCtx, static_cast<uint32_t>(iSpsId), pSps, pSubsetSps, static_cast<uint32_t>(d), true,
                           bUseSubsetSps, p->iEntropyCodingModeFlag != 0);
    if (iPpsId < 0 || iPpsId >= iPpsCap) return 1;
    pCtx->sSpsPpsIdMap[d].iSpsId = static_cast<uint8_t>(iSpsId);
    pCtx->sSpsPpsIdMap[d].iPpsId = static_cast<uint8_t>(iPpsId);
    pCtx->sSpsPpsIdMap[d].bUseSubsetSps = bUseSubsetSps;
    if (iPpsId + 1 > iPpsCount) iPpsCount = iPpsId + 1;
    if (pCtx->ppDqLayerList && pCtx->ppDqLayerList[d]) {
      TagLayerInfo& li = pCtx->ppDqLayerList[d]->sLayerInfo;
      li.pSpsP = pSps;
      li.pSubsetSpsP = pSubsetSps;
      li.pPpsP = &pCtx->pPPSArray[iPpsId];
    }
  }
  pCtx->iSpsNum = iSpsCount;
  pCtx->iSubsetSpsNum = iSubsetCount;
  pCtx->iPpsNum = iPpsCount;
  pStrategy->UpdateParaSetNum(pCtx);
  return 0;
}

}  // namespace QuelEnc
