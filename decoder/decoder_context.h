// Zorvan. Licensed under the BSD 2-Clause licence.
// decoder_context.h: the decoder context, the layer record and the per-macroblock arrays
#ifndef ZORVAN_DECODER_DECODER_CONTEXT_H
#define ZORVAN_DECODER_DECODER_CONTEXT_H

#include <stdint.h>

#include "common/bit_stream.h"
#include "common/deblocking_common.h"
#include "common/mc.h"
#include "common/quelCodecTrace.h"
#include "decoder/cavlc_residual.h"
#include "decoder/dec_cabac.h"
#include "decoder/block_func.h"
#include "common/intra_pred.h"
#include "decoder/fmo.h"
#include "decoder/manage_dec_ref.h"
#include "decoder/nal_unit.h"
#include "decoder/parameter_sets.h"
#include "decoder/picture.h"
#include "decoder/poc.h"
#include "zorvan/zorvan_decoder.h"

namespace QuelCommon {
class CMemoryAlign;
}

namespace QuelDec {

enum {
  MAX_LAYER_NUM = 8,               ///< dependency layers
  LAYER_NUM_EXCHANGEABLE = 1,      ///< sets of per-macroblock arrays (layers share one set)
  MB_BLOCK4x4_NUM = 16,
  MAX_ACCESS_UNIT_CAPACITY = 7077888,  ///< bytes of one call's input, and of parse-only output
  MAX_BUFFERED_NUM = 3,
  NAL_LIST_INITIAL_COUNT = 32,
  NAL_LIST_GROW_COUNT = 16,
  MAX_NAL_UNITS_IN_LAYER = 36864,  ///< parse-only length array limit (ExpandBsLenBuffer)
  PARSER_NAL_LEN_INITIAL = 130,
  RAW_BUFFER_INITIAL_SIZE = 65536,     ///< input and parse-only buffers start here and grow as needed
  PARSER_DST_INITIAL_SIZE = 65536,     ///< parse-only output; grows up to MAX_ACCESS_UNIT_CAPACITY
  NAL_PADDING_BYTES = 4,           ///< zero bytes kept after every unit in the raw buffer
  MAX_QUEUED_PARAM_SETS = 64
};

/// Internal error numbers of the NAL, parameter-set and slice layers (level x 65536 + detail, and
/// the plain numbers from 10017 up).
enum {
  ERR_LEVEL_AU = 1,
  ERR_LEVEL_NAL_UNIT_HEADER = 2,
  ERR_LEVEL_PARAM_SETS = 3,
  ERR_LEVEL_SLICE_HEADER = 4,
  ERR_LEVEL_SLICE_DATA = 5,
  ERR_LEVEL_MB_DATA = 6
};
inline int32_t GenerateErrorCode(int32_t iLevel, int32_t iInfo) { return (iLevel << 16) | (iInfo & 0xFFFF); }

enum {
  ERR_INFO_OUT_OF_MEMORY = 1,
  ERR_INFO_INVALID_ACCESS = 2,
  ERR_INFO_NO_PARAM_SETS = 10,
  ERR_INFO_PARAM_SETS_NOT_INTEGRATED = 11,
  ERR_INFO_SPS_ID_OVERFLOW = 12,
  ERR_INFO_PPS_ID_OVERFLOW = 13,
  ERR_INFO_INVALID_PROFILE_IDC = 14,
  ERR_INFO_UNMATCHED_LEVEL_IDC = 15,
  ERR_INFO_INVALID_SPS_ID = 16,
  ERR_INFO_INVALID_PPS_ID = 17,
  ERR_INFO_INVALID_SUBSET_SPS_ID = 18,
  ERR_INFO_INVALID_SLICEGROUP = 19,
  ERR_INFO_INVALID_FRAME_NUM = 20,
  ERR_INFO_INVALID_IDR_PIC_ID = 21,
  ERR_INFO_INVALID_REDUNDANT_PIC_CNT = 22,
  ERR_INFO_INVALID_MAX_NUM_REF_FRAMES = 23,
  ERR_INFO_INVALID_FIRST_MB_IN_SLICE = 24,
  ERR_INFO_INVALID_NUM_REF_IDX_OVERRIDE = 25,
  ERR_INFO_INVALID_SLICE_ALPHA_C0_OFFSET_DIV2 = 26,
  ERR_INFO_INVALID_SLICE_BETA_OFFSET_DIV2 = 27,
  ERR_INFO_FMO_INIT_FAIL = 28,
  ERR_INFO_SLICE_TYPE_OVERFLOW = 29,
  ERR_INFO_INVALID_QP = 30,
  ERR_INFO_INVALID_PIC_INIT_QS = 31,
  ERR_INFO_INVALID_CHROMA_QP_INDEX_OFFSET = 32,
  ERR_INFO_INVALID_PIC_INIT_QP = 33,
  ERR_INFO_INVALID_LOG2_MAX_FRAME_NUM_MINUS4 = 34,
  ERR_INFO_INVALID_LOG2_MAX_PIC_ORDER_CNT_LSB_MINUS4 = 35,
  ERR_INFO_INVALID_NUM_REF_FRAME_IN_PIC_ORDER_CNT_CYCLE = 36,
  ERR_INFO_INVALID_DBLOCKING_IDC = 37,
  ERR_INFO_INVALID_MB_TYPE = 38,
  ERR_INFO_INVALID_SPS_FRAME_CROPPING = 39,
  ERR_INFO_INVALID_WIDTH_OR_HEIGHT = 40,
  ERR_INFO_INVALID_CABAC_INIT_IDC = 41,
  ERR_INFO_INVALID_REF_REORDERING = 42,
  ERR_INFO_INVALID_MMCO_OPCODE = 43,
  ERR_INFO_INVALID_MMCO_NUM = 44,
  ERR_INFO_INVALID_MMCO_LONG_TERM_IDX_EXCEED_MAX = 45,
  ERR_INFO_INVALID_PRED_WEIGHT = 46,
  ERR_INFO_INVALID_VUI = 47,
  ERR_INFO_INVALID_SCALING_LIST = 48,
  ERR_INFO_INVALID_POC_TYPE = 49,
  ERR_INFO_INVALID_CHROMA_FORMAT = 50,
  ERR_INFO_INVALID_BIT_DEPTH = 51,
  ERR_INFO_UNSUPPORTED_INTERLACE = 52,
  ERR_INFO_UNSUPPORTED_FMO_SLICE_GROUP_TYPE = 53,
  ERR_INFO_UNSUPPORTED_ESS = 54,
  ERR_INFO_UNSUPPORTED_MGS = 55,
  ERR_INFO_UNSUPPORTED_REDUNDANT_PIC = 56,
  ERR_INFO_UNSUPPORTED_SP_SI = 57,
  ERR_INFO_UNSUPPORTED_ILP = 58,
  ERR_INFO_UNSUPPORTED_NUM_REF_ZERO = 59,
  ERR_INFO_PARSE_ONLY_TOO_LARGE = 60,
  ERR_INFO_REFERENCE_OVERFLOW = 61,
  ERR_INFO_INVALID_SLICE_TYPE_IDR = 62
};

/// Plain internal results of the access-unit driver.
enum {
  ERR_INFO_MB_RECON_FAIL = 10017,
  ERR_INFO_MB_NUM_EXCEED_FAIL = 10018,
  ERR_INFO_MB_NUM_INADEQUATE = 10019,
  ERR_INFO_MB_RECON_INCOMPLETE = 10021,   ///< picture incomplete, nothing handed out
  ERR_INFO_PARSEONLY_PENDING = 10022,     ///< parse-only: slices do not cover the picture yet
  ERR_INFO_PARSEONLY_ERROR = 10023        ///< parse-only: output dropped after an error
};

/// Raw byte buffer with a moving write position.
struct TagDataBuffer {
  uint8_t* pHead;
  uint8_t* pBufLimit;   ///< pHead + size
  uint8_t* pDataStart;
  uint8_t* pWritePos;   ///< where the next NAL unit is copied
};

/// Per-macroblock arrays, one set per exchangeable layer, each with one entry per macroblock.
/// The names are the allocation tags.
struct TagMbArrays {
  uint32_t* pMbType[LAYER_NUM_EXCHANGEABLE];
  int16_t (*pMv[LAYER_NUM_EXCHANGEABLE][LIST_A])[MB_BLOCK4x4_NUM][2];
  int8_t (*pRefIndex[LAYER_NUM_EXCHANGEABLE][LIST_A])[MB_BLOCK4x4_NUM];
  int8_t (*pDirect[LAYER_NUM_EXCHANGEABLE])[MB_BLOCK4x4_NUM];
  int8_t* pLumaQp[LAYER_NUM_EXCHANGEABLE];
  int8_t (*pChromaQp[LAYER_NUM_EXCHANGEABLE])[2];
  bool* pNoSubMbPartSizeLessThan8x8Flag[LAYER_NUM_EXCHANGEABLE];
  bool* pTransformSize8x8Flag[LAYER_NUM_EXCHANGEABLE];
  int16_t (*pMvd[LAYER_NUM_EXCHANGEABLE][LIST_A])[MB_BLOCK4x4_NUM][2];
  uint16_t* pCbfDc[LAYER_NUM_EXCHANGEABLE];
  int8_t (*pNzc[LAYER_NUM_EXCHANGEABLE])[24];
  int8_t (*pNzcRs[LAYER_NUM_EXCHANGEABLE])[24];
  int16_t (*pScaledTCoeff[LAYER_NUM_EXCHANGEABLE])[384];
  int8_t (*pIntraPredMode[LAYER_NUM_EXCHANGEABLE])[8];
  int8_t (*pIntra4x4FinalMode[LAYER_NUM_EXCHANGEABLE])[MB_BLOCK4x4_NUM];
  uint8_t* pIntraNxNAvailFlag[LAYER_NUM_EXCHANGEABLE];
  int8_t* pChromaPredMode[LAYER_NUM_EXCHANGEABLE];
  uint8_t* pCbp[LAYER_NUM_EXCHANGEABLE];
  uint32_t (*pSubMbType[LAYER_NUM_EXCHANGEABLE])[4];
  int32_t* pSliceIdc[LAYER_NUM_EXCHANGEABLE];
  int8_t* pResidualPredFlag[LAYER_NUM_EXCHANGEABLE];
  int8_t* pInterPredictionDoneFlag[LAYER_NUM_EXCHANGEABLE];
  bool* pMbCorrectlyDecodedFlag[LAYER_NUM_EXCHANGEABLE];
  bool* pMbRefConcealedFlag[LAYER_NUM_EXCHANGEABLE];
};

/// Slice being decoded in a layer: its header copy and the macroblock-loop working state.
struct TagSliceWork {
  TagSliceHeaders sSliceHeader;
  TagSliceHeaderExt sSliceHeaderExt;
  int32_t iSliceIdc;            ///< first_mb_in_slice x 128 + uiLayerDqId
  int32_t iTotalMbInCurSlice;   ///< macroblocks of the slice parsed so far
  int32_t iMbSkipRun;           ///< -1 = not read
  int32_t iLastMbQp;            ///< starts at the slice QP
  int32_t iLastDeltaQp;         ///< CABAC mb_qp_delta of the previous macroblock
  bool bEntropyCodingModeFlag;  ///< CABAC
  int32_t eSliceType;
  uint32_t uiScanIdxStart;      ///< 0
  uint32_t uiScanIdxEnd;        ///< 15
  bool bAdaptiveBaseModeFlag;
  bool bDefaultBaseModeFlag;
  bool bAdaptiveMotionPredFlag;
  bool bDefaultMotionPredFlag;
  bool bAdaptiveResidualPredFlag;
  bool bDefaultResidualPredFlag;
};

/// Layer record (one per dependency layer).
struct TagDqLayer {
  TagSliceWork sLayerInfo;          ///< current slice of the layer
  TagNalUnitHeaderExt sNalHeaderExt;  ///< header of the current slice's NAL unit
  TagBitStringAux* pBitStringAux;   ///< the current slice's reader (in its NAL unit)

  int32_t iMbWidth;                 ///< layer size in macroblocks
  int32_t iMbHeight;
  int32_t iMbX;                     ///< current macroblock
  int32_t iMbY;
  int32_t iMbXyIndex;
  uint8_t uiLayerDqId;
  uint8_t uiDependencyId;
  uint8_t uiQualityId;
  uint32_t uiRefLayerDqId;          ///< 255 without inter-layer prediction
  uint32_t uiRefLayerChromaPhaseXPlus1Flag;
  uint32_t uiRefLayerChromaPhaseYPlus1;
  bool bChromaPhaseXPlus1Flag;
  uint8_t uiChromaPhaseYPlus1;
  bool bTCoeffLevelPredFlag;
  bool bStoreRefBasePicFlag;
  bool bUseRefBasePicFlag;
  bool bDefaultBaseModeFlag;        ///< inter-layer defaults of the slice
  bool bDefaultMotionPredFlag;
  bool bDefaultResidualPredFlag;
  int32_t iInterLayerSliceType;
  int32_t iSliceGroupChangeCycle;

  TagSps* pSps;
  TagPps* pPps;
  TagSubsetSps* pSubsetSps;
  SPicture* pDec;                   ///< picture being reconstructed (the context's pCurPicture)
  SPicture* pRef;                   ///< reference picture of the co-located block (temporal direct)

  // Pointers into the per-macroblock arrays (sMb of the context, or the picture's own arrays for
  // pMbType, pMv and pRefIndex while a picture is decoded).
  uint32_t* pMbType;
  int16_t (*pMv[LIST_A])[MB_BLOCK4x4_NUM][2];
  int8_t (*pRefIndex[LIST_A])[MB_BLOCK4x4_NUM];
  int8_t (*pDirect)[MB_BLOCK4x4_NUM];
  int8_t* pLumaQp;
  int8_t (*pChromaQp)[2];
  bool* pNoSubMbPartSizeLessThan8x8Flag;
  bool* pTransformSize8x8Flag;
  int16_t (*pMvd[LIST_A])[MB_BLOCK4x4_NUM][2];
  uint16_t* pCbfDc;
  int8_t (*pNzc)[24];
  int8_t (*pNzcRs)[24];
  int16_t (*pScaledTCoeff)[384];
  int8_t (*pIntraPredMode)[8];
  int8_t (*pIntra4x4FinalMode)[MB_BLOCK4x4_NUM];
  uint8_t* pIntraNxNAvailFlag;
  int8_t* pChromaPredMode;
  uint8_t* pCbp;
  uint32_t (*pSubMbType)[4];
  int32_t* pSliceIdc;
  int8_t* pResidualPredFlag;
  int8_t* pInterPredictionDoneFlag;
  bool* pMbCorrectlyDecodedFlag;
  bool* pMbRefConcealedFlag;

  // Reconstruction: plane positions of the current macroblock and the strides (rec_mb).
  uint8_t* pPred[3];
  int32_t iLumaStride;
  int32_t iChromaStride;
  int32_t iBlockOffset[24];         ///< GetI4LumaIChromaAddrTable
  bool bRefListIncomplete;          ///< building the reference lists failed for this slice

  // Deblocking parameters of the current slice.
  int32_t iLumaQp;
  int32_t iChromaQp[2];
  int32_t iSliceAlphaC0Offset;
  int32_t iSliceBetaOffset;
  int32_t uiDisableDeblockingFilterIdc;

  // Co-located data of the current B macroblock (temporal and spatial direct).
  int16_t iColocMv[LIST_A][MB_BLOCK4x4_NUM][2];
  int8_t iColocRefIndex[LIST_A][MB_BLOCK4x4_NUM];
  bool iColocIntra[MB_BLOCK4x4_NUM];
};
typedef TagDqLayer* PDqLayer;

/// What the decoder remembers of the last decoded picture (shared by the contexts of one decoder).
struct TagLastDecPicInfo {
  int32_t iPrevFrameNum;              ///< -1 at the start
  int32_t iPrevPicOrderCntMsb;        ///< POC type 0
  int32_t iPrevPicOrderCntLsb;
  TagPocState sPocState;              ///< full state for the POC functions (types 0, 1, 2)
  SPicture* pPreviousDecodedPictureInDpb;
  bool bLastHasMmco5;
  TagNalUnitHeaderExt sLastNalHdrExt;
  TagSliceHeaders sLastSliceHeader;
  TagSliceHeaderExt sLastSliceHeaderExt;
  /// Copies of the parameter sets the last picture used (extended boundary rule).
  TagSps sLastSps;
  TagPps sLastPps;
  bool bLastValid;                    ///< the record holds a decoded picture's headers
  uint32_t uiDecodingTimeStamp;
};
typedef TagLastDecPicInfo* PLastDecPicInfo;

/// Function that fills the layer's per-macroblock arrays for one macroblock (slice loop).
typedef int32_t (*PDecodeMbSliceFunc)(struct TagQuelDecoderContext* pCtx, TagNalUnit* pNalCur, uint32_t* pEosFlag);

/// Decoder context (one per decoding thread; zero-initialised).
struct TagQuelDecoderContext {
  TagLogContext sLogCtx;             ///< first: the context can be passed as a log context
  SDecodingParam* pParam;
  uint32_t uiCpuFlag;
  QuelCommon::CMemoryAlign* pAllocator;

  // Running state and flags.
  int32_t iDecodeState;              ///< DECODING_STATE bits of the current call
  bool bStreamEnded;
  bool bDecodeNow;                   ///< finish the pending access unit within this call
  bool bAuComplete;
  bool bParamSetsLost;
  bool bNewSequence;
  bool bNextNewSeqBegin;             ///< the next access unit starts a new sequence
  bool bReportNextError;
  int32_t iIgnoredErrorCount;
  bool bOutputFrozen;
  bool bReferenceLostAtT0;
  bool bStreamMayBeScalable;
  int32_t iCurNalType;
  bool bPrintFrameErrorTraceFlag;
  int32_t iErrorConMethod;           ///< the configured concealment method (0..7)

  // Feedback fields (options of the decoder object).
  int32_t iVclNalFeedback;
  int32_t iTemporalIdFeedback;
  int32_t iNalRefIdcFeedback;
  int32_t iFrameNumFeedback;
  uint32_t uiIdrPicIdFeedback;
  bool bLtrMarkingFeedback;
  int32_t iLtrMarkedFrameNumFeedback;

  // NAL layer: buffers, the access-unit list and the prefix record.
  TagDataBuffer sRawData;
  TagDataBuffer sSavedData;          ///< parse-only re-emission
  SParserBsInfo* pParserBsInfo;      ///< parse-only output record of the context
  int32_t* pParserNalLen;            ///< its length array (iUnitCapacity entries)
  int32_t iUnitCapacity;             ///< entries of pParserNalLen
  int32_t iMaxNalNum;
  int32_t iParserNalCount;           ///< units re-emitted for the pending access unit
  uint8_t* pParserDst;               ///< parse-only output (iParserDstCap bytes)
  int32_t iParserDstCap;
  int32_t iParserDstLen;             ///< bytes written into pParserDst
  bool bFrameFinish;                 ///< parse-only: the last access unit covered its picture
  int32_t iParserTotalMbNum;         ///< parse-only: macroblocks of the slices counted so far
  TagAccessUnits* pAccessUnitList;
  /// Parse-only: parameter sets received and not yet re-emitted, in stream order; each is written
  /// out right before the first slice unit that followed it in the input.
  TagParamSetBsInfo sPsQueue[MAX_QUEUED_PARAM_SETS];
  uint32_t uiPsQueueTag[MAX_QUEUED_PARAM_SETS];  ///< slice units received before the set
  int32_t iPsQueueCount;
  uint32_t uiSliceUnitsReceived;     ///< slice units seen so far (the queue's clock)
  TagPrefixNalUnit sLastPrefixNal;
  TagNalUnitHeaderExt sCurNalHead;   ///< header of the unit being routed
  uint8_t uiLastDecodedDqId[2];      ///< 255, 255: no layer decoded yet

  // Parameter sets.
  TagParamSetTables sParamSetTables;
  TagSps* pSps;                      ///< of the access unit being decoded
  TagPps* pPps;
  TagSubsetSps* pSubsetSps;
  bool bSpsLatePps;
  int32_t iSequenceNo;               ///< grows at every new coded video sequence
  bool bNewSeqBegin;

  // Layers.
  uint8_t uiAuTargetDqId;            ///< highest DQId of the access unit being decoded
  uint8_t uiTargetDqId;              ///< layer being decoded
  TagDqLayer* pDqLayersList[MAX_LAYER_NUM];
  TagDqLayer* pCurrentLayer;
  bool bInitialDqLayersMem;
  int32_t iImgWidthInPixel;
  int32_t iImgHeightInPixel;
  int32_t iLastImgWidthInPixel;
  int32_t iLastImgHeightInPixel;
  int32_t iMbWidthAllocated;         ///< size the layer arrays were built for
  int32_t iMbHeightAllocated;
  bool bUsedAsRef;                   ///< the picture in progress is a reference
  bool bLastHasMmco5;

  // Pictures and references.
  TagPicBuff* pPicBuff;
  SPicture* pCurPicture;             ///< picture being decoded (null when none)
  SPicture* pSparePicture;           ///< list-1 prediction scratch
  SPicture* pTempDec;
  bool bHaveGotMemory;
  int32_t iPicQueueNumber;           ///< pool size
  TagRefPic sRefPic;
  TagLastDecPicInfo* pLastDecodedInfo;
  SPicture* pPreviousDecodedPictureInDpb;

  // Macroblock counts and concealment.
  int32_t iTotalNumMbRec;            ///< macroblocks of the current picture decoded so far
  /// The first macroblocks of the slices taken into the picture in progress (one bit per address): a
  /// slice starting where one of them started repeats it and begins another picture.
  uint8_t uiPicSliceStarts[MAX_MB_SIZE / 8];
  bool bPicSliceStartsUsed;
  bool bLastPicComplete;             ///< the last picture finished had every macroblock decoded
  int32_t iCropLeft;                 ///< crop offsets of the active SPS (units of two samples)
  int32_t iCropTop;
  int32_t iCropRight;
  int32_t iCropBottom;
  bool bFrameCropping;
  int32_t iMbEcedNum;
  int32_t iMbEcedPropNum;
  int32_t iMbNum;
  int32_t iConcealMvs[16][2];
  SPicture* pConcealRefs[16];
  QuelCommon::PCopyFunc pfnCopyLuma16x16;        ///< concealment copies
  QuelCommon::PCopyFunc pfnCopyChroma8x8;

  // Per-macroblock arrays and slice groups.
  TagMbArrays sMb;
  TagFmo sFmoList[FMO_LIST_SIZE];
  int32_t iActiveFmoNum;

  // Function tables.
  TagBlockFunc sBlockFunc;
  TagIntraPredFunc sIntraPredFunc;   ///< intra predictors and inverse transforms
  QuelCommon::TagMcFunc sMcFunc;
  QuelCommon::TagWeightPredFunc sWeightPredFunc;
  QuelCommon::TagCopyFunc sCopyFunc;
  QuelCommon::TagExpandPicFunc sExpandPicFunc;
  QuelCommon::TagDeblockingFunc sDeblockingFunc;
  const TagVlcTable* pVlcTable;
  TagDequantTables sDequantTables;
  PDecodeMbSliceFunc pDecodeMbFunc;  ///< per-macroblock function of the current slice
  int32_t eSliceType;                ///< slice type of the slice being decoded

  // CABAC.
  SQuelCabacDecEngine* pCabacDecEngine;  ///< "pCtx->pCabacDecEngine", made on the first access unit
  SQuel_Cabac_Element sCabacCtx[kiCabacCtxCount];  ///< the contexts of the current slice
  bool bCabacInited;

  // Timing, statistics and threads.
  uint32_t uiDecodeOrder;
  uint32_t uiLastPicDecodeOrder;     ///< decoding-order number of the last picture started
  uint64_t uiInputTimeStamp;
  double dDecodeTimeMs;
  SDecoderStatistics* pStatistics;
  void* pThreadSlot;                 ///< worker threads: this context's slot
  void* pPrevSlot;                   ///< worker threads: slot of the previous access unit
  int32_t* pSharedSequenceNo;        ///< worker threads: shared sequence counter (else null)
  bool bThreadActive;
  // fields added for deblocking
  struct TagDeblockPicState* pDeblockState;  ///< per-picture deblocking records (deblocking.h)
  // fields added for mb
  bool bMbRefConcealed;              ///< the current macroblock's prediction read a missing/concealed reference
  int32_t iImplicitWeight[16][16];   ///< implicit bi-prediction list-0 weights of the current B slice
  int32_t iBipredIdc;                ///< current slice: 0 average, 1 explicit, 2 implicit bi-prediction weights
  // fields added for front
  bool bKeepPicOpen;                 ///< decode the pending units now; a picture they leave incomplete stays open
  // fields added for frame threading
  void* pFrameThreading;              ///< calling thread's context with workers: its TagFrameThreading (else null)
  struct TagAwaitedRows* pAwaitedRows;  ///< worker context: reference rows already awaited (else null)
  struct TagFrameRowProgress* pRowProgress;  ///< worker context: row-by-row filtering and posting (else null)
  bool bWorkerContext;                ///< a worker's context: it never receives NAL units (small input buffer)
  // Output of several pictures completed within one decoding call.
  /// Takes a picture still waiting in the call's output record before the next access unit reuses the
  /// record (the decoder object queues it); null: nothing is handed over.
  void (*pfnHandOverPicture)(void* pArg, TagQuelDecoderContext* pCtx, uint8_t** ppDst, SBufferInfo* pDstInfo);
  void* pHandOverArg;
};
typedef TagQuelDecoderContext* PQuelDecoderContext;

}  // namespace QuelDec

#endif
