// Zorvan. Licensed under the BSD 2-Clause licence.
// zorvan_encoder.h: the encoder's public records, options, enumerations, the ISVCEncoder interface and its factory
#ifndef ZORVAN_ENCODER_H
#define ZORVAN_ENCODER_H

#ifndef __cplusplus
#include <stdbool.h>
#endif
#include <stdint.h>

#include "zorvan_export.h"
#include "zorvan_types.h"

/// Largest number of spatial layers of one stream.
#define MAX_SPATIAL_LAYER_NUM 4
/// Largest number of temporal layers of one stream.
#define MAX_TEMPORAL_LAYER_NUM 4
/// Largest number of slices of one layer picture.
#define MAX_SLICES_NUM_TMP 35
/// Largest number of output layers (SLayerBSInfo) in one access unit.
#define MAX_LAYER_NUM_OF_FRAME 128
/// Largest number of NAL units in one output layer.
#define MAX_NAL_UNITS_IN_LAYER 128
/// A bit rate of 0 means "not specified".
#define UNSPECIFIED_BIT_RATE 0

/// What the encoder is tuned for.
typedef enum {
  CAMERA_VIDEO_USAGE = 0,   ///< camera video in real time
  SCREEN_CONTENT_USAGE = 1  ///< screen content in real time
} EUsageType;

/// Rate-control modes.
typedef enum {
  RC_DISABLED_MODE = -1,         ///< fixed QP per layer (iDLayerQp)
  RC_QUALITY_MODE = 0,           ///< quality first
  RC_BITRATE_MODE = 1,           ///< bit rate first
  RC_BUFFER_MODE = 2,            ///< bit rate by buffer fullness
  RC_TIMESTAMP_MODE = 3,         ///< bit rate by input time stamps
  RC_BITRATE_SKIPCHECK_MODE = 4  ///< bit-rate mode that may drop a frame after coding it (run-time option only)
} RC_MODES;

/// How the encoder numbers its parameter sets.
typedef enum {
  CONSTANT_ID = 0,
  INCREASING_ID = 1,
  SPS_LIST_ID = 2,
  SPS_LIST_PPS_INCREASING_ID = 3,
  SPS_PPS_LIST_ID = 6
} EParameterSetStrategy;

/// How a layer picture is cut into slices.
typedef enum {
  SM_SINGLE_SLICE = 0,       ///< one slice per picture
  SM_FIXEDSLCNUM_SLICE = 1,  ///< uiSliceNum slices of about equal size
  SM_RASTER_SLICE = 2,       ///< slices of uiSliceMbNum[i] macroblocks in raster order (0: one per macroblock row)
  SM_SIZELIMITED_SLICE = 3,  ///< slices of at most uiSliceSizeConstraint bytes
  SM_RESERVED = 4
} SliceModeEnum;

/// Option identifiers of ISVCEncoder::SetOption and GetOption.
typedef enum {
  ENCODER_OPTION_DATAFORMAT = 0,             ///< int: colour-format word (stored and returned only)
  ENCODER_OPTION_IDR_INTERVAL = 1,           ///< int: IDR period in frames (negative: 0)
  ENCODER_OPTION_SVC_ENCODE_PARAM_BASE = 2,  ///< TagEncParamBase: reconfiguration
  ENCODER_OPTION_SVC_ENCODE_PARAM_EXT = 3,   ///< TagEncParamExt: reconfiguration
  ENCODER_OPTION_FRAME_RATE = 4,             ///< float: maximum input frame rate, clamped to [1, 60]
  ENCODER_OPTION_BITRATE = 5,                ///< SLayerBitrate: target bit rate of a layer or (iLayer 4) the stream
  ENCODER_OPTION_MAX_BITRATE = 6,            ///< SLayerBitrate: maximum bit rate of a layer or the stream
  ENCODER_OPTION_INTER_SPATIAL_PRED = 7,     ///< not supported; accepted without effect
  ENCODER_OPTION_RC_MODE = 8,                ///< int: RC_MODES
  ENCODER_OPTION_RC_FRAME_SKIP = 9,          ///< bool: rate control may skip frames
  ENCODER_PADDING_PADDING = 10,              ///< int: emit filler data
  ENCODER_OPTION_PROFILE = 11,               ///< SLayerProfile
  ENCODER_OPTION_LEVEL = 12,                 ///< SLayerLevel
  ENCODER_OPTION_NUMBER_REF = 13,            ///< int: number of reference frames
  ENCODER_OPTION_DELIVERY_STATUS = 14,       ///< SDeliveryState
  ENCODER_OPTION_LTR_RECOVERY = 15,          ///< SLTRRecoverRequest
  ENCODER_OPTION_LTR_MARK_CONFIRM = 16,      ///< SLTRMarkingFeedback
  ENCODER_LTR_MARKING_PERIOD = 17,           ///< unsigned int: frames between LTR markings
  ENCODER_OPTION_LTR = 18,                   ///< SLTRConfig
  ENCODER_OPTION_COMPLEXITY = 19,            ///< int: complexity mode
  ENCODER_OPTION_SSEI_FLAG = 20,             ///< bool: stored only
  ENCODER_OPTION_PREFIX_NAL = 21,            ///< bool: prefix NAL units ahead of base-layer slices
  ENCODER_OPTION_PARAMSET_ID_MODE = 22,      ///< int: EParameterSetStrategy
  ENCODER_OPTION_WORK_PATH = 23,             ///< pointer: stored, never read
  ENCODER_OPTION_RECON_DUMP = 24,            ///< accepted without effect
  ENCODER_OPTION_LOG_LEVEL = 25,             ///< int: trace level (works before initialisation)
  ENCODER_OPTION_TRACE_CALLBACK = 26,        ///< QuelTraceCallback*: trace sink (works before initialisation)
  ENCODER_OPTION_TRACE_CALLBACK_CTX = 27,    ///< void**: first argument of the trace sink (works before initialisation)
  ENCODER_OPTION_GET_STATISTICS = 28,        ///< SEncoderStats: get only
  ENCODER_OPTION_STATISTICS_LOG_INTERVAL = 29,  ///< int: milliseconds between statistics log lines
  ENCODER_OPTION_IS_LOSSLESS_LINK = 30,         ///< bool: the transport is lossless
  ENCODER_OPTION_BITS_VARY_PERCENTAGE = 31      ///< int: allowed overshoot of the maximum bit rate, percent [0, 100]
} ENCODER_OPTION;

/// Basic encoding parameters.
typedef struct TagEncParamBase {
  int iUsageType;       ///< EUsageType
  int iPicWidth;        ///< input picture width in pixels
  int iPicHeight;       ///< input picture height in pixels
  int iTargetBitrate;   ///< total target bit rate, bits per second
  int iRCMode;          ///< RC_MODES
  float fMaxFrameRate;  ///< maximum input frame rate, frames per second (used clamped to [1, 60])
} SEncParamBase;

/// Slicing of one spatial layer.
typedef struct {
  int uiSliceMode;                                ///< SliceModeEnum
  unsigned int uiSliceNum;                        ///< slice count (SM_FIXEDSLCNUM_SLICE; 0: one per processor)
  unsigned int uiSliceMbNum[MAX_SLICES_NUM_TMP];  ///< macroblocks per slice (SM_RASTER_SLICE)
  unsigned int uiSliceSizeConstraint;             ///< bytes per slice (SM_SIZELIMITED_SLICE), default 1500
} SSliceArgument;

/// Settings of one spatial layer.
typedef struct {
  int iVideoWidth;                     ///< layer width; 0: the picture width (single layer)
  int iVideoHeight;                    ///< layer height; 0: the picture height (single layer)
  float fFrameRate;                    ///< output frame rate of the layer
  int iSpatialBitrate;                 ///< target bit rate of the layer, bits per second
  int iMaxSpatialBitrate;              ///< maximum bit rate of the layer; 0: from the level
  int uiProfileIdc;                    ///< EProfileIdc; 0: chosen by the encoder
  int uiLevelIdc;                      ///< ELevelIdc; 0: not set
  int iDLayerQp;                       ///< fixed QP when rate control is off
  SSliceArgument sSliceArgument;       ///< slicing of the layer
  bool bVuiSignalTypeFlag;             ///< VUI video_signal_type_present_flag
  unsigned char uiVuiVideoFormat;      ///< VUI video_format (5 = unspecified)
  bool bVuiFullRange;                  ///< VUI video_full_range_flag
  bool bVuiColourDescFlag;             ///< VUI colour_description_present_flag
  unsigned char uiVuiColourPrimaries;  ///< VUI colour_primaries (2 = unspecified)
  unsigned char uiVuiTransfer;         ///< VUI transfer_characteristics (2 = unspecified)
  unsigned char uiVuiMatrix;           ///< VUI matrix_coefficients (2 = unspecified)
  bool bVuiAspectRatioFlag;            ///< VUI aspect_ratio_info_present_flag
  int eAspectRatio;                    ///< aspect_ratio_idc
  unsigned short uiSarWidth;           ///< sar_width (extended aspect ratio)
  unsigned short uiSarHeight;          ///< sar_height (extended aspect ratio)
} SSpatialLayerConfig;

/// Extended encoding parameters: the basic six, then the rest. ISVCEncoder::GetDefaultParams fills the defaults.
typedef struct TagEncParamExt {
  int iUsageType;                                             ///< EUsageType
  int iPicWidth;                                              ///< input picture width in pixels
  int iPicHeight;                                             ///< input picture height in pixels
  int iTargetBitrate;                                         ///< total target bit rate, bits per second
  int iRCMode;                                                ///< RC_MODES
  float fMaxFrameRate;                                        ///< maximum input frame rate (default 60)
  int iTemporalLayerNum;                                      ///< temporal layers, 1..4 (default 1)
  int iSpatialLayerNum;                                       ///< spatial layers, 1..4 (default 1)
  SSpatialLayerConfig sSpatialLayers[MAX_SPATIAL_LAYER_NUM];  ///< per-spatial-layer settings
  int iComplexityMode;                                        ///< encoder complexity, 0 lowest
  unsigned int uiIntraPeriod;                                 ///< IDR period in frames; 0: only the first frame
  int iNumRefFrame;                                           ///< reference frames; -1: automatic
  int eSpsPpsIdStrategy;                                      ///< EParameterSetStrategy (default INCREASING_ID)
  bool bPrefixNalAddingCtrl;                                  ///< prefix NAL units ahead of base-layer slices
  bool bEmitScalableSei;                                      ///< stored only
  bool bSimulcastAVC;                 ///< each spatial layer as an independent single-layer stream
  int iPaddingFlag;                   ///< filler data when rate control asks for padding
  int iEntropyCodingModeFlag;         ///< 0 CAVLC, 1 CABAC
  bool bEnableFrameSkip;              ///< rate control may skip frames (default true)
  int iMaxBitrate;                    ///< maximum total bit rate; 0: unspecified
  int iMaxQp;                         ///< largest QP (default 51)
  int iMinQp;                         ///< smallest QP (default 0)
  unsigned int uiMaxNalSize;          ///< NAL size limit in bytes; 0: none
  bool bEnableLongTermReference;      ///< long-term reference feature
  int iLTRRefNum;                     ///< long-term references (recomputed at initialisation)
  unsigned int iLtrMarkPeriod;        ///< frames between LTR markings (default 30)
  unsigned short iMultipleThreadIdc;  ///< encoding threads; 0: one per processor (default 1)
  bool bBalanceSliceLoad;             ///< balance slice sizes between threads (default true)
  int iLoopFilterDisableIdc;          ///< disable_deblocking_filter_idc, 0..2
  int iLoopFilterAlphaC0Offset;       ///< deblocking offset, [-6, 6]
  int iLoopFilterBetaOffset;          ///< deblocking offset, [-6, 6]
  bool bEnableDenoise;                ///< pre-processing denoiser
  bool bEnableBackgroundDetection;    ///< background detection (default true)
  bool bEnableAdaptiveQuant;          ///< adaptive quantisation of camera P pictures (default false)
  bool bWriteCropWindow;              ///< cropping window in the SPS for sizes not a multiple of 16 (default true)
  bool bEnableSceneChangeDetect;      ///< scene-change detection (default true)
  bool bIsLosslessLink;               ///< the transport is lossless
  bool bLimitRcOvershoot;             ///< rate-control overshoot limiting (default true)
  int iIdrBudgetPercent;              ///< IDR budget relative to a P frame, percent (default 400)
} SEncParamExt;

/// One output layer of an access unit.
typedef struct {
  unsigned char uiTemporalId;  ///< temporal_id of the layer's pictures
  unsigned char uiSpatialId;   ///< spatial layer (dependency_id)
  unsigned char uiQualityId;   ///< quality layer, always 0
  int eFrameType;              ///< EVideoFrameType
  unsigned char uiLayerKind;   ///< 0: parameter sets and other non-VCL data, 1: coded video
  int iSubSeqId;               ///< sub-sequence: 0 IDR, 1 I, 2 scene long-term reference, 3 + temporal_id for P
  int iNalCount;               ///< NAL units in this layer
  int* pNalLengths;            ///< length of each NAL unit including its start code; owned by the encoder
  unsigned char* pBsBuf;       ///< first byte of the layer's NAL units (back to back); owned by the encoder
} SLayerBSInfo;

/// Output of one encoding call. The pointers stay valid until the next encoding call.
typedef struct {
  int iLayerNum;                                      ///< layers filled
  SLayerBSInfo sLayerBsInfo[MAX_LAYER_NUM_OF_FRAME];  ///< layers 0 .. iLayerNum - 1
  int eFrameType;                                     ///< EVideoFrameType of the access unit
  int iFrameBytes;                                    ///< bytes of all layers
  long long uiTimeStamp;                              ///< milliseconds, from the input picture
} SFrameBSInfo;

/// Statistics of one spatial layer (ENCODER_OPTION_GET_STATISTICS).
typedef struct {
  unsigned int uiWidth;                  ///< layer width at the last update
  unsigned int uiHeight;                 ///< layer height at the last update
  float fAverageFrameSpeedInMs;          ///< mean encoding time per coded frame, ms
  float fAverageFrameRate;               ///< input frames per second since the first frame
  float fLatestFrameRate;                ///< input frames per second over the last statistics interval
  unsigned int uiBitRate;                ///< bits per second over the last statistics interval
  unsigned int uiAverageFrameQP;         ///< QP of the last coded frame
  unsigned int uiInputFrameCount;        ///< frames passed to the encoder
  unsigned int uiSkippedFrameCount;      ///< frames skipped
  unsigned int uiResolutionChangeTimes;  ///< changes of layer size
  unsigned int uIDRReqNum;               ///< IDR requests
  unsigned int uIDRSentNum;              ///< IDR and I frames coded
  unsigned int uLTRSentNum;              ///< frames coded while a long-term marking was pending
  long long iStatisticsTs;               ///< time stamp of the statistics (not written by GetOption)
  long long iTotalEncodedBytes;          ///< bytes since the last statistics log (not written by GetOption)
  long long iLastStatisticsBytes;        ///< bytes of the last interval (not written by GetOption)
  long long iLastStatisticsFrameCount;   ///< input count at the last log (not written by GetOption)
} SEncoderStats;

/// Bit rate of one layer (0..3) or of the whole stream (4).
typedef struct {
  int iLayer;    ///< 0..3: spatial layer; 4: the whole stream
  int iBitrate;  ///< bits per second
} SLayerBitrate;

/// Profile of one spatial layer (0..3).
typedef struct {
  int iLayer;        ///< spatial layer, 0..3
  int uiProfileIdc;  ///< EProfileIdc
} SLayerProfile;

/// Level of one spatial layer (0..3).
typedef struct {
  int iLayer;      ///< spatial layer, 0..3
  int uiLevelIdc;  ///< ELevelIdc
} SLayerLevel;

/// Long-term reference configuration.
typedef struct {
  bool bEnableLongTermReference;  ///< switch the feature on or off
  int iLTRRefNum;                 ///< requested count (the encoder sets 2 for camera video, 4 for screen content)
} SLTRConfig;

/// Recovery request from the receiver.
typedef struct {
  unsigned int uiFeedbackType;  ///< 1: recovery request
  unsigned int uiIdrPicId;      ///< idr_pic_id of the stream the receiver decodes
  int iLastCorrectFrameNum;     ///< -1: none
  int iCurrentFrameNum;         ///< -1: none
  int iLayerId;                 ///< spatial layer
} SLTRRecoverRequest;

/// Result of a long-term marking at the receiver.
typedef struct {
  unsigned int uiFeedbackType;  ///< 4 or 5: marking results
  unsigned int uiIdrPicId;      ///< idr_pic_id of the marked picture
  int iLTRFrameNum;             ///< frame_num of the marked picture
  int iLayerId;                 ///< spatial layer
} SLTRMarkingFeedback;

/// Delivery state of the transport; only the first field is read.
typedef struct {
  bool bDeliveryFlag;  ///< false while the transport drops data
  int iDropFrameType;  ///< not read
  int iDropFrameSize;  ///< not read
} SDeliveryState;

#ifdef __cplusplus
/// The encoder interface. Not thread-safe: call one object from one thread at a time.
/// Every method returns a CodecReturn code unless stated otherwise; no method throws.
class ISVCEncoder {
 public:
  /// Initialises from basic parameters. 0, 1 (invalid parameters), 3 (no trace object).
  virtual int Initialize(const TagEncParamBase* pParam) = 0;
  /// Initialises from extended parameters. 0, 1 (invalid parameters), 3 (no trace object).
  virtual int InitializeExt(const TagEncParamExt* pParam) = 0;
  /// Fills *pParam with the defaults. 0, or 1 for a null pointer.
  virtual int GetDefaultParams(TagEncParamExt* pParam) = 0;
  /// Releases the encoding context; the object can be initialised again. Always 0.
  virtual int Uninitialize() = 0;
  /// Encodes one I420 picture into *pBsInfo. 0, 1 (argument or state), 2 (unexpected), 3 (memory;
  /// initialise again), 5 (unsupported picture size). On failure *pBsInfo reports no layers.
  virtual int EncodeFrame(const SSourcePicture* kpSrcPic, SFrameBSInfo* pBsInfo) = 0;
  /// Writes the current parameter sets into layer 0 of *pBsInfo. Internal code: 0, or 4 when missing.
  virtual int EncodeParameterSets(SFrameBSInfo* pBsInfo) = 0;
  /// Asks for an IDR picture (bIDR true) on layer iLayerId (simulcast) or all layers. 0, or 1 when not initialised.
  virtual int ForceIntraFrame(bool bIDR, int iLayerId = -1) = 0;
  /// Sets one option (ENCODER_OPTION). 0, 1 (invalid), 4 (needs an initialised object).
  virtual int SetOption(ENCODER_OPTION eOptionId, void* pOption) = 0;
  /// Reads one option. 0, 1 (invalid), 4 (needs an initialised object).
  virtual int GetOption(ENCODER_OPTION eOptionId, void* pOption) = 0;
  virtual ~ISVCEncoder() {}
};
#else
typedef struct ISVCEncoder ISVCEncoder;
#endif

/// Creates an encoder object and stores it in *ppEncoder. 0; 1 for a null pointer; 3 when out of memory.
ZORVAN_EXTERN_C ZORVAN_API int QuelCreateSVCEncoder(ISVCEncoder** ppEncoder);
/// Destroys an encoder made by QuelCreateSVCEncoder; null is ignored.
ZORVAN_EXTERN_C ZORVAN_API void QuelDestroySVCEncoder(ISVCEncoder* pEncoder);

#endif
