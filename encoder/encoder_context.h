// Zorvan. Licensed under the BSD 2-Clause licence.
// encoder_context.h: the state of one running encoder (TagQuelEncCtx)
#ifndef ZORVAN_ENCODER_ENCODER_CONTEXT_H
#define ZORVAN_ENCODER_ENCODER_CONTEXT_H

#include <stdint.h>

#include "common/QuelThreadLib.h"
#include "common/memory_align.h"
#include "common/quelCodecTrace.h"
#include "encoder/dq_layer.h"
#include "encoder/function_table.h"
#include "encoder/parameter_sets.h"
#include "encoder/param_svc.h"
#include "encoder/picture.h"
#include "encoder/ref_list.h"
#include "zorvan/zorvan_encoder.h"

namespace QuelEnc {

class CQuelPreProcess;
class IQuelReferenceStrategy;
class IQuelTaskManage;
struct SSliceThreading;
struct TagVAAFrameInfo;
struct TagQuelSvcRc;

/// One coded spatial picture of the current input (from pre-processing).
struct TagSpatialPicIndex {
  TagPicture* pSrc;  ///< the layer's input picture
  int32_t iDid;      ///< spatial layer
};

/// Offsets of the 16 luma 4x4 blocks (quadrant order) and 4 chroma blocks of each plane, per layer.
struct SStrideTables {
  int32_t* pStrideDecBlockOffset[MAX_SPATIAL_LAYER_NUM][2];  ///< reconstruction: [layer][0 luma 16, 1 chroma 8]
  int32_t* pStrideEncBlockOffset[MAX_SPATIAL_LAYER_NUM];     ///< input: 24 offsets
  int16_t* pMbIndexX[MAX_SPATIAL_LAYER_NUM];
  int16_t* pMbIndexY[MAX_SPATIAL_LAYER_NUM];
};

/// State of one running encoder (`QuelInitEncoderExt` builds it, `QuelUninitEncoderExt` releases it).
struct TagQuelEncCtx {
  TagLogContext sLogCtx;                  ///< copy of the owner's log context; first member
  TagQuelSvcCodingParam* pSvcParam;       ///< running parameters (from pMemAlign)
  TagQuelFuncPointerList* pFuncList;      ///< function table ("SQuelFuncPtrList")
  QuelCommon::CMemoryAlign* pMemAlign;    ///< allocator of every block of the context
  uint32_t uiCpuFlags;                    ///< CPU flags found at construction
  IQuelReferenceStrategy* pRefListStrategy;  ///< reference-list strategy
  IQuelTaskManage* pSliceTaskManager;       ///< slice task manager (more than one thread)
  SSliceThreading* pSliceThreading;         ///< thread resources (more than one thread); null otherwise
  QuelCommon::QUEL_MUTEX mutexEncoderError; ///< guards iCodingError while slice tasks run (with pSliceThreading)
  CQuelPreProcess* pVpp;                  ///< pre-processing object
  TagVAAFrameInfo* pVaa;                  ///< pre-processing analysis results
  TagQuelSvcRc* pQuelSvcRc;               ///< rate-control records, one per spatial layer
  TagLTRState* pLtr;                      ///< long-term state, one per spatial layer

  TagDqLayer** ppDqLayerList;             ///< one working layer record per spatial layer
  TagRefList** ppRefPicListExt;           ///< one reference list per spatial layer
  TagDqLayer* pCurDqLayer;                ///< layer record of the layer being coded (`pCurrentLayer`)
  TagPicture* pEncPic;                    ///< input picture of the current layer (`pInputPic`)
  TagPicture* pDecPic;                    ///< reconstruction of the current layer (`pReconPic`)
  TagPicture* pRefPic;                    ///< first reference of the current P picture; null for IDR
  TagPicture* pRefList0[MAX_REF_PIC_COUNT + 1];  ///< references of the current picture, index 0 first
  uint8_t iNumRef0;                       ///< entries of pRefList0 in use
  TagPicture* pLastRecon;                 ///< reconstruction of the last coded picture (deblocked), for tests and tools
  int32_t iLastReconDid;                  ///< its spatial layer; -1 before the first picture
  /// Per spatial layer, the reconstruction of that layer's picture in the last access unit; null for a layer that
  /// coded no picture in it.
  TagPicture* pLayerRecon[MAX_SPATIAL_LAYER_NUM];

  TagQuelSPS* pSpsArray;                  ///< parameter sets (Part of the id strategies)
  TagSubsetSps* pSubsetArray;
  TagQuelPPS* pPPSArray;
  int32_t iSpsNum;                        ///< SPS in use
  int32_t iSubsetSpsNum;
  int32_t iPpsNum;
  /// Per spatial layer: the SPS (or subset SPS) index and the PPS index it uses.
  struct {
    uint8_t iSpsId;
    uint8_t iPpsId;
    bool bUseSubsetSps;
  } sSpsPpsIdMap[MAX_SPATIAL_LAYER_NUM];  ///< `pDqIdcMap`

  SQuelEncoderOutput* pOut;               ///< NAL output record ("SQuelEncoderOutput")
  uint8_t* pFrameBs;                      ///< access-unit buffer of encapsulated NAL units ("pFrameBs")
  int32_t iFrameBsSize;                   ///< its size in bytes
  int32_t iPosBsBuffer;                   ///< write position in pFrameBs
  uint8_t* pDynamicBsBuffer[MAX_THREADS_NUM];  ///< "DynamicSliceBs" (size-limited slicing with CABAC)
  int32_t iDynamicBsSize;
  int32_t iSliceBufferSize[MAX_SPATIAL_LAYER_NUM];  ///< slice buffer size of each layer
  int32_t iLayerBudget[MAX_SPATIAL_LAYER_NUM];      ///< layer budget B of each layer

  EQuelSliceType eSliceType;              ///< slice type of the picture being coded (0 P, 2 I)
  int32_t eLayerNalType;                  ///< nal_unit_type of the picture being coded
  int32_t eLayerNalRefIdc;                ///< nal_ref_idc of the picture being coded
  int32_t eLastNalPriority[MAX_SPATIAL_LAYER_NUM];  ///< nal_ref_idc of each layer's previous picture
  uint8_t uiDependencyId;                 ///< spatial layer being coded
  uint8_t uiTemporalId;                   ///< temporal id being coded
  bool bWithPrefixNal;                    ///< the current layer's slices follow prefix NAL units
  bool bCurFrameMarkedAsSceneLtr;         ///< the current picture is a scene long-term reference
  TagSpatialPicIndex sSpatialIndexMap[MAX_SPATIAL_LAYER_NUM];  ///< coded spatial pictures of the input

  int32_t iPictureQp;                     ///< QP of the picture being coded; 26 after set-up
  int32_t iOverflowQpBoost;               ///< QP added to a picture coded again after its output did not fit
  // Maximum-bit-rate window of the rate control.
  bool bMaxBrWindowStarted;
  int64_t iMaxBrWindowStart;
  int64_t iMaxBrWindowLast;
  int32_t iMaxBrWindowElapsed[2];
  bool bMaxBrWindowShifted;
  bool bCheckWindowStatusRefreshFlag;     ///< the window restarts

  int16_t iSliceCapacity;                 ///< largest slice count of any layer
  int32_t iMaxSliceCount[MAX_SPATIAL_LAYER_NUM];  ///< per layer
  int32_t iSliceThreadsInUse;             ///< threads used for the current layer
  int32_t iCodingError;                   ///< error code of the picture being coded (0 or an EEncResult)
  bool bForceIdrAfterFailure;             ///< a failed picture leaves the next one to be an IDR

  SEncoderStats sEncoderStatistics[MAX_SPATIAL_LAYER_NUM];  ///< per spatial layer
  int64_t iStartTimestamp;                ///< time stamp of the first frame (-1: none yet)
  int32_t iStatisticsLogInterval;         ///< ms between statistics log lines (default 5000)
  int64_t iLastStatisticsLogTs;           ///< time stamp of the last statistics log
  bool bDeliveryFlag;                     ///< last delivery state reported by the host (default true)
  int64_t iLastRcTimeStamp;               ///< time stamp of the previous input (-1: none)

  // Macroblock-level blocks, sized for the largest layer.
  int8_t* pIntra4x4PredModeBlocks;        ///< 8 bytes per macroblock
  int8_t* pNonZeroCountBlocks;            ///< 24 per macroblock
  TagMV* pMvUnitBlock4x4;                 ///< 128 bytes per macroblock
  int8_t* pRefIndexBlock4x4;              ///< 8 per macroblock
  int32_t* pSadCostMb;                    ///< 4 per macroblock
  uint16_t* pMvdCostTable;                ///< motion-vector-difference cost table
  int32_t iMvdCostTableSize;
  int32_t iMvdCostTableStride;
  int32_t iMvRange;
  TagMB*** ppMbListD;                     ///< per layer, per macroblock the neighbour list
  SStrideTables* pStrideTab;              ///< block offsets per layer
};

}  // namespace QuelEnc

#endif
