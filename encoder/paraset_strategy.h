// Zorvan. Licensed under the BSD 2-Clause licence.
// paraset_strategy.h: the five parameter-set id strategies (which ids the stream carries, which sets are reused)
#ifndef ZORVAN_ENCODER_PARASET_STRATEGY_H
#define ZORVAN_ENCODER_PARASET_STRATEGY_H

#include <stdint.h>

#include "common/quelCodecTrace.h"
#include "encoder/param_svc.h"
#include "encoder/parameter_sets.h"

namespace QuelEnc {

struct TagQuelEncCtx;

/// Set types of the offset records.
enum EParasetType { PARA_SET_TYPE_AVCSPS = 0, PARA_SET_TYPE_SUBSETSPS = 1, PARA_SET_TYPE_PPS = 2, PARA_SET_TYPE = 3 };

/// Id offsets of one set type: the delta added to each internal id when it is written, the
/// bit-stream ids handed out, and the next one to hand out.
struct TagParaSetOffsetVariable {
  int32_t iParaSetIdDelta[MAX_PPS_COUNT];
  bool bUsedParaSetIdInBs[MAX_PPS_COUNT];
  uint32_t uiNextParaSetIdToUseInBs;
};

/// What a strategy keeps across a rebuild of the context (OutputCurrentStructure fills it,
/// LoadPreviousStructure reads it).
struct TagParasetStrategyState {
  TagParaSetOffsetVariable sParaSetOffsetVariable[PARA_SET_TYPE];
  int32_t iPpsIdList[MAX_PPS_COUNT][MAX_PPS_COUNT];
};

/// An id strategy; one per context (eSpsPpsIdStrategy). Not thread-safe: called on the caller's
/// thread only.
class IQuelParametersetStrategy {
 public:
  virtual ~IQuelParametersetStrategy() {}

  /// Delta added to a PPS id when it is written.
  virtual int32_t GetPpsIdOffset(int32_t iPpsId) = 0;
  /// Delta added to the SPS id written inside PPS iPpsId.
  virtual int32_t GetSpsIdOffset(int32_t iPpsId, int32_t iSpsId) = 0;
  /// The delta array of a set type (EParasetType), MAX_PPS_COUNT entries.
  virtual int32_t* GetSpsIdOffsetList(int32_t iParasetType) = 0;
  virtual uint32_t GetAllNeededParasetNum() = 0;
  virtual uint32_t GetNeededSpsNum() = 0;
  virtual uint32_t GetNeededSubsetSpsNum() = 0;
  virtual uint32_t GetNeededPpsNum() = 0;
  /// Takes over the sets of a previous context (listing strategies).
  virtual void LoadPrevious(TagExistingParasetList* pExisting, TagQuelSPS* pSpsArray, TagSubsetSps* pSubsetArray,
                            TagQuelPPS* pPpsArray) = 0;
  /// Called before set uiId of a type is written: hands out its bit-stream id.
  virtual void Update(uint32_t uiId, int32_t iParasetType) = 0;
  /// Called after the SPS are written and before the PPS.
  virtual void UpdatePpsList(TagQuelEncCtx* pCtx) = 0;
  /// Corrects settings the strategy cannot serve; true when nothing was changed.
  virtual bool CheckParamCompatibility(TagQuelSvcCodingParam* pCodingParam, TagLogContext* pLogCtx) = 0;
  /// Makes (or finds) the SPS or subset SPS of layer iDlayerIndex; returns its index in the
  /// context's array (pSps / pSubsetSps point at it), or -1 when no id is left.
  virtual int32_t GenerateNewSps(TagQuelEncCtx* pCtx, bool bUseSubsetSps, int32_t iDlayerIndex, int32_t iDlayerCount,
                                 uint32_t uiSpsNum, TagQuelSPS*& pSps, TagSubsetSps*& pSubsetSps,
                                 bool bSvcBaseLayer) = 0;
  /// Makes (or finds) a PPS referring to SPS uiSpsId; returns its index, or -1 when no id is left.
  virtual int32_t InitPps(TagQuelEncCtx* pCtx, uint32_t uiSpsId, TagQuelSPS* pSps, TagSubsetSps* pSubsetSps,
                          uint32_t uiPpsId, bool bDeblockingFilterControlPresent, bool bUseSubsetSps,
                          bool bEntropyCodingModeFlag) = 0;
  virtual void SetUseSubsetFlag(uint32_t uiPpsId, bool bUseSubsetSps) = 0;
  /// Copies the strategy's counts into the context (listing strategies).
  virtual void UpdateParaSetNum(TagQuelEncCtx* pCtx) = 0;
  /// PPS index a slice of the layer using PPS iPpsIndex refers to in IDR round iRound.
  virtual int32_t GetCurrentPpsId(int32_t iPpsIndex, int32_t iRound) = 0;
  /// Saves the state before a rebuild (pExisting receives the sets of a listing strategy).
  virtual void OutputCurrentStructure(TagParaSetOffsetVariable* pParaSetOffsetVariable, int32_t* pPpsIdList,
                                      TagQuelEncCtx* pCtx, TagExistingParasetList* pExisting) = 0;
  /// Restores the state after a rebuild.
  virtual void LoadPreviousStructure(TagParaSetOffsetVariable* pParaSetOffsetVariable, int32_t* pPpsIdList) = 0;
  /// Index of the i-th SPS to write.
  virtual int32_t GetSpsIdx(int32_t iIdx) = 0;
  virtual void LoadPreviousSps(TagExistingParasetList* pExisting, TagQuelSPS* pSpsArray,
                               TagSubsetSps* pSubsetArray) = 0;
  virtual void LoadPreviousPps(TagExistingParasetList* pExisting, TagQuelPPS* pPpsArray) = 0;
  /// True while another PPS can be made.
  virtual bool CheckPpsGenerating() = 0;
  /// Clears the SPS (or subset SPS) list when its ids run out; 0, or -1 when the strategy cannot.
  virtual int32_t SpsReset(TagQuelEncCtx* pCtx, bool bUseSubsetSps) = 0;

  /// The strategy object of eSpsPpsIdStrategy (any unknown value: CONSTANT_ID), or null when out of
  /// memory. Released with delete.
  static IQuelParametersetStrategy* CreateParametersetStrategy(int32_t eSpsPpsIdStrategy, bool bSimulcastAVC,
                                                               int32_t iSpatialLayerNum);
};

/// Derives the parameter sets of every layer of a new context: allocates the SPS, subset SPS and
/// PPS arrays from pCtx->pMemAlign, takes over pExisting (listing strategies, may be null), makes
/// the sets through the strategy and fills pCtx->sSpsPpsIdMap, the counts and each layer's
/// sLayerInfo set pointers. 0, or 1 (out of memory, no id left, missing strategy or layers).
int32_t QuelInitParameterSets(TagQuelEncCtx* pCtx, TagExistingParasetList* pExisting);
/// Releases the arrays of QuelInitParameterSets; safe on a partly built context.
void QuelFreeParameterSets(TagQuelEncCtx* pCtx);

}  // namespace QuelEnc

#endif
