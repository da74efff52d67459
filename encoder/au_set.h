// Zorvan. Licensed under the BSD 2-Clause licence.
// au_set.h: SPS, subset SPS and PPS contents (profile, level, cropping, VUI) and their RBSP writers
#ifndef ZORVAN_ENCODER_AU_SET_H
#define ZORVAN_ENCODER_AU_SET_H

#include <stdint.h>

#include "common/bit_stream.h"
#include "encoder/param_svc.h"
#include "encoder/parameter_sets.h"

namespace QuelEnc {

class IQuelParametersetStrategy;

/// Level chosen for a layer of iMbWidth x iMbHeight macroblocks at fFrameRate with iNumRefFrames
/// references and iBitrate bits/s (0: not given): the first row of the level table whose frame
/// size, macroblock rate, picture dimensions, picture buffer and (when given) bit rate fit; 51
/// when none does. Level 1b comes out as 9.
uint8_t QuelChooseLevel(int32_t iMbWidth, int32_t iMbHeight, float fFrameRate, int32_t iNumRefFrames, int32_t iBitrate);

/// Fills an SPS for a layer: size in macroblocks from pLayerCfg's iVideoWidth/iVideoHeight, the
/// cropping window to kpLayerParam's iCodedWidth/iCodedHeight (rounded down to even) when
/// bWriteCropWindow, profile (66 when 0), constraint flags, level and VUI. A layer whose level is
/// unset or below the level its size and rate need takes that level (pLayerCfg->uiLevelIdc is
/// updated). Returns 0.
int32_t QuelInitSps(TagQuelSPS* pSps, SSpatialLayerConfig* pLayerCfg, const TagDLayerParam* kpLayerParam,
                    uint32_t uiIntraPeriod, int32_t iNumRefFrame, uint32_t uiSpsId, bool bWriteCropWindow,
                    bool bEnableRc, int32_t iDlayerCount, bool bSvcBaseLayer);
/// Fills a subset SPS: the SPS part as QuelInitSps with the layer's own profile, then the SVC
/// extension (slice_header_restriction_flag 1, the other values 0). Returns 0.
int32_t QuelInitSubsetSps(TagSubsetSps* pSubsetSps, SSpatialLayerConfig* pLayerCfg, const TagDLayerParam* kpLayerParam,
                          uint32_t uiIntraPeriod, int32_t iNumRefFrame, uint32_t uiSpsId, bool bWriteCropWindow,
                          bool bEnableRc, int32_t iDlayerCount, bool bSvcBaseLayer);
/// Fills a PPS referring to kpSps (or, with bUseSubsetSps, to kpSubsetSps). 0, or 1 when pPps or
/// the SPS it needs is null.
int32_t QuelInitPps(TagQuelPPS* pPps, const TagQuelSPS* kpSps, const TagSubsetSps* kpSubsetSps, uint32_t uiPpsId,
                    bool bDeblockingFilterControlPresent, bool bUseSubsetSps, bool bEntropyCodingModeFlag);

/// SPS RBSP with VUI and trailing bits. The id written is uiSpsId + kpSpsIdDeltas[uiSpsId]
/// (kpSpsIdDeltas null: no delta). Returns 0.
int32_t QuelWriteSpsNal(const TagQuelSPS* kpSps, TagBitStringAux* pBs, const int32_t* kpSpsIdDeltas);
/// Subset SPS RBSP with the SVC extension and trailing bits. Returns 0.
int32_t QuelWriteSubsetSpsSyntax(const TagSubsetSps* kpSubsetSps, TagBitStringAux* pBs, const int32_t* kpSpsIdDeltas);
/// PPS RBSP with trailing bits; the ids written carry the strategy's offsets (pStrategy null: none).
/// Returns 0.
int32_t QuelWritePpsSyntax(const TagQuelPPS* kpPps, TagBitStringAux* pBs, IQuelParametersetStrategy* pStrategy);

/// True when two SPS are equal in every field but the id.
bool QuelSpsEqualButId(const TagQuelSPS& kA, const TagQuelSPS& kB);

/// Index of an SPS (or subset SPS) in use equal, but for its id, to the one layer iLayerIdx needs,
/// or -1. pParam->sSpatialLayers is not changed.
int32_t FindExistingSps(const TagQuelSvcCodingParam* kpParam, bool bUseSubsetSps, int32_t iLayerIdx,
                        int32_t iDlayerCount, int32_t iSpsNumInUse, const TagQuelSPS* kpSpsArray,
                        const TagSubsetSps* kpSubsetArray, bool bSvcBaseLayer);
/// Index of a PPS in use with the same SPS id, entropy mode, QP values, chroma offset and
/// deblocking flag as the one that would be made, or -1.
int32_t FindExistingPps(const TagQuelSPS* kpSps, const TagSubsetSps* kpSubsetSps, bool bUseSubsetSps, uint32_t uiSpsId,
                        bool bEntropyCabac, int32_t iPpsNumInUse, const TagQuelPPS* kpPpsArray);

}  // namespace QuelEnc

#endif
