// Zorvan. Licensed under the BSD 2-Clause licence.
// zorvan_decoder.h: the decoder's public records, option identifiers, interface and factory functions
#ifndef ZORVAN_DECODER_H
#define ZORVAN_DECODER_H

#ifndef __cplusplus
#include <stdbool.h>
#endif

#include "zorvan_types.h"

/// Error concealment methods (TagSVCDecodingParam::eErrorConMethod, DECODER_OPTION_ERROR_CON_IDC).
/// Values outside 0..7 are replaced by ERROR_CON_SLICE_MV_COPY_CROSS_IDR_FREEZE_RES_CHANGE (7).
typedef enum {
  ERROR_CON_DISABLE = 0,                                   ///< no concealment
  ERROR_CON_FRAME_COPY = 1,                                ///< whole picture copied from the previous one
  ERROR_CON_SLICE_COPY = 2,                                ///< missing slices copied from the previous picture
  ERROR_CON_FRAME_COPY_CROSS_IDR = 3,                      ///< as 1, also across an IDR
  ERROR_CON_SLICE_COPY_CROSS_IDR = 4,                      ///< as 2, also across an IDR
  ERROR_CON_SLICE_COPY_CROSS_IDR_FREEZE_RES_CHANGE = 5,    ///< as 4, output frozen across a size change
  ERROR_CON_SLICE_MV_COPY_CROSS_IDR = 6,                   ///< slice copy with motion-vector copy
  ERROR_CON_SLICE_MV_COPY_CROSS_IDR_FREEZE_RES_CHANGE = 7  ///< as 6, output frozen across a size change
} ERROR_CON_IDC;

/// Stream kinds for TagVideoProperty::eVideoType.
typedef enum {
  VIDEO_BITSTREAM_AVC = 0,  ///< a plain single-layer stream
  VIDEO_BITSTREAM_SVC = 1   ///< a stream that may carry scalable-extension NAL units (any nonzero value)
} VIDEO_BITSTREAM_TYPE;

/// Properties the caller declares about the stream.
typedef struct TagVideoProperty {
  unsigned int uiPropertySize;  ///< carried along; not read
  int eVideoType;               ///< VIDEO_BITSTREAM_TYPE: 0 single layer, nonzero may be scalable
} SVideoProperty;

/// Decoder configuration handed to ISVCDecoder::Initialize. The decoder keeps its own copy.
typedef struct TagSVCDecodingParam {
  char* pReserved;                 ///< carried along; not read
  unsigned int uiReserved1;        ///< carried along; not read
  unsigned char uiTargetDqLimit;   ///< highest layer decoded (DQId = 16 x dependency_id + quality_id); 255 = all
  int eErrorConMethod;             ///< ERROR_CON_IDC 0..7; other values become 7 (warning); 0 in parse-only mode
  bool bParseOnly;                 ///< parse-only mode: DecodeParser is the only decoding call allowed
  SVideoProperty sStreamProperty;  ///< what the caller declares about the stream
} SDecodingParam;

/// Option identifiers of ISVCDecoder::SetOption / GetOption. The argument points to the type given.
typedef enum {
  DECODER_OPTION_STREAM_END = 1,                 ///< int; set: nonzero marks the end of the stream; get: 0 or 1
  DECODER_OPTION_VCL_NAL_FEEDBACK = 2,           ///< int, get only: 0 no slice data, 1 slice data, 2 unknown
  DECODER_OPTION_TEMPORAL_ID_FEEDBACK = 3,       ///< int, get only: temporal id of the last slice NAL unit, -1 none
  DECODER_OPTION_FRAME_NUM_FEEDBACK = 4,         ///< int, get only: frame_num of the last decoded picture, -1 none
  DECODER_OPTION_IDR_PIC_ID_FEEDBACK = 5,        ///< int, get only: idr_pic_id of the last IDR picture
  DECODER_OPTION_LTR_MARKING_FEEDBACK = 6,       ///< int, get only: 1 when the last picture marked a long-term ref
  DECODER_OPTION_LTR_MARKED_FRAME_FEEDBACK = 7,  ///< int, get only: frame_num of the picture so marked
  DECODER_OPTION_ERROR_CON_IDC = 8,              ///< int: concealment method, clamped to 0..7; only 0 in parse-only
  DECODER_OPTION_LOG_LEVEL = 9,                  ///< int, set only: trace level
  DECODER_OPTION_TRACE_CALLBACK = 10,            ///< QuelTraceCallback*, set only: the trace callback (null silences)
  DECODER_OPTION_TRACE_CALLBACK_CTX = 11,        ///< void**, set only: the first argument of the trace callback
  DECODER_OPTION_GET_STATISTICS = 12,            ///< SDecoderStatistics, get only: a copy with both speeds computed
  DECODER_OPTION_GET_SAR_INFO = 13,              ///< SSarInfo, get only: sample aspect ratio of the active SPS
  DECODER_OPTION_PROFILE = 14,                   ///< int, get only: profile_idc of the active SPS
  DECODER_OPTION_LEVEL = 15,                     ///< int, get only: level_idc of the active SPS
  DECODER_OPTION_STATISTICS_LOG_INTERVAL = 16,   ///< int: statistics log interval in frames (1000; 0 = off)
  DECODER_OPTION_REF_PIC_FEEDBACK = 17,  ///< int, get only: nal_ref_idc of the last slice clipped to 1 (-1 none)
  DECODER_OPTION_BUFFERED_FRAMES = 18,   ///< int, get only: pictures waiting to be handed out (held in the
                                         ///< reorder list or queued by a call that completed several)
  DECODER_OPTION_THREAD_COUNT = 19       ///< int: worker threads (set before Initialize; 0 or 1 = none)
} DECODER_OPTION;

/// Sample aspect ratio of the active sequence parameter set (DECODER_OPTION_GET_SAR_INFO).
typedef struct TagSarInfo {
  unsigned int uiAspectWidth;   ///< sar_width (or the width of the aspect_ratio_idc entry); 0 when absent
  unsigned int uiAspectHeight;  ///< sar_height (or the height of the entry); 0 when absent
  bool bOverscanAppropriate;    ///< the VUI's overscan_appropriate_flag
} SarInfo, SSarInfo;

/// Decoding statistics of one decoder object (DECODER_OPTION_GET_STATISTICS).
typedef struct TagVideoDecoderStatistics {
  unsigned int uiWidth;                  ///< width of the last output picture (kept when concealment is on)
  unsigned int uiHeight;                 ///< height of the last output picture (kept when concealment is on)
  float fAverageFrameSpeedInMs;          ///< decoding time per handed-out picture, in milliseconds
  float fActualAverageFrameSpeedInMs;    ///< decoding time per picture, frozen pictures included, in ms
  unsigned int uiDecodedFrameCount;      ///< pictures handed out (decoded or concealed)
  unsigned int uiResolutionChangeTimes;  ///< changes of output size (kept when concealment is on)
  unsigned int uiIDRCorrectNum;          ///< IDR pictures decoded completely
  unsigned int uiAvgEcRatio;             ///< mean percentage of concealed macroblocks over concealed frames
  unsigned int uiAvgEcPropRatio;         ///< the same for macroblocks concealed by propagation only
  unsigned int uiEcIDRNum;               ///< IDR pictures that needed concealment
  unsigned int uiEcFrameNum;             ///< frames that needed concealment
  unsigned int uiIDRLostNum;             ///< access units without a key frame while one was awaited
  unsigned int uiFreezingIDRNum;         ///< IDR pictures withheld while output was frozen
  unsigned int uiFreezingNonIDRNum;      ///< other pictures withheld while output was frozen
  int iAvgLumaQp;                        ///< running mean luma QP of output pictures; -1 before the first
  int iSpsReportErrorNum;                ///< slices naming an unavailable sequence parameter set
  int iSubSpsReportErrorNum;             ///< slices naming an unavailable subset sequence parameter set
  int iPpsReportErrorNum;                ///< slices naming an unavailable picture parameter set
  int iSpsNoExistNalNum;                 ///< NAL units that arrived before any sequence parameter set
  int iSubSpsNoExistNalNum;              ///< reset with the others; not otherwise updated
  int iPpsNoExistNalNum;                 ///< NAL units that arrived before any picture parameter set
  unsigned int uiProfile;                ///< profile_idc of the active sequence parameter set
  unsigned int uiLevel;                  ///< level_idc of the active sequence parameter set
  int iCurrentActiveSpsId;               ///< id of the active sequence parameter set
  int iCurrentActivePpsId;               ///< id of the active picture parameter set
  int iStatisticsLogInterval;            ///< statistics log interval in frames; 0 = off
} SDecoderStatistics;

/// Parse-only output (ISVCDecoder::DecodeParser). The arrays belong to the decoder and stay valid
/// until the next call on the same object.
typedef struct TagParserBsInfo {
  int iNalCount;                         ///< number of NAL units re-emitted
  int* pNalLenInByte;                    ///< length in bytes of each re-emitted NAL unit
  unsigned char* pDstBuff;               ///< the re-emitted bytes, NAL units one after the other
  int iSpsWidth;                         ///< picture width from the active sequence parameter set
  int iSpsHeight;                        ///< picture height from the active sequence parameter set
  unsigned long long uiInputTimeStamp;   ///< given by the caller
  unsigned long long uiOutputTimeStamp;  ///< time stamp of the re-emitted access unit
} SParserBsInfo;

/// Constant capability of the decoder (QuelGetDecoderCapability).
typedef struct TagDecoderCapability {
  int iProfile;               ///< 66
  int iConstraintFlags;       ///< 0xE0
  int iLevel;                 ///< 32
  int iMaxMbPerSec;           ///< 216000
  int iMaxFrameMbs;           ///< 5120
  int iMaxCpbSize;            ///< 20000
  int iMaxDpbSize;            ///< 20480
  int iMaxBitRate;            ///< 20000
  bool bRedundantPicSupport;  ///< false
} DecoderCapability, SDecoderCapability;

#ifdef __cplusplus

/// The decoder object's interface. Not safe for concurrent calls on one object; distinct objects are
/// independent. No call throws. Objects come from QuelCreateDecoder and go back through
/// QuelDestroyDecoder only.
class ISVCDecoder {
 public:
  /// Builds the decoding contexts from *pParam (copied). Returns 0, 1 for a null pParam, 3 when the
  /// object is unusable. May be called again: every context is rebuilt.
  virtual int Initialize(const SDecodingParam* pParam) = 0;
  /// Releases every context. Returns 0.
  virtual int Uninitialize() = 0;
  /// Older form of DecodeFrame2: ppDst receives three plane pointers, pStride two strides; the strides,
  /// width and height are written back only when the result is 0. Returns DECODING_STATE bits.
  virtual DECODING_STATE DecodeFrame(const unsigned char* pSrc, const int iSrcLen, unsigned char** ppDst, int* pStride,
                                     int& iWidth, int& iHeight) = 0;
  /// Decodes pSrc and finishes the pending access unit at once. pSrc is an H.264 Annex B byte stream
  /// holding one or more whole NAL units, each after a start code (00 00 01 or 00 00 00 01); bytes before
  /// the first start code are skipped. The end of the call's data ends its last NAL unit, and so do three
  /// zero bytes: a NAL unit split over two calls is not joined (each part is decoded as a damaged unit),
  /// so feed whole units, a whole access unit, or the whole stream in one call. ppDst receives three
  /// plane pointers (owned by the decoder, valid until the next call); pDstInfo->iFrameReady tells
  /// whether a picture came out. Returns DECODING_STATE bits.
  virtual DECODING_STATE DecodeFrameNoDelay(const unsigned char* pSrc, const int iSrcLen, unsigned char** ppDst,
                                            SBufferInfo* pDstInfo) = 0;
  /// Decodes pSrc (whole NAL units as for DecodeFrameNoDelay); an access unit is finished when the next
  /// one starts, or by a call with no data (which also marks the end of the stream). A call hands out at
  /// most one picture; every other picture it completes is kept and comes out of the following calls and
  /// FlushFrame, in output order (DECODER_OPTION_BUFFERED_FRAMES counts those waiting). Returns
  /// DECODING_STATE bits.
  virtual DECODING_STATE DecodeFrame2(const unsigned char* pSrc, const int iSrcLen, unsigned char** ppDst,
                                      SBufferInfo* pDstInfo) = 0;
  /// Hands out one waiting picture: one queued by a call that completed several (at any time), else,
  /// after the end of the stream, one still held for reordering. Repeat while
  /// DECODER_OPTION_BUFFERED_FRAMES reports pictures. Returns DECODING_STATE bits.
  virtual DECODING_STATE FlushFrame(unsigned char** ppDst, SBufferInfo* pDstInfo) = 0;
  /// Parse-only mode: splits pSrc into NAL units and re-emits whole access units into *pDstInfo.
  /// Returns DECODING_STATE bits (0x2000 before Initialize, 0x1000 when not in parse-only mode).
  virtual DECODING_STATE DecodeParser(const unsigned char* pSrc, const int iSrcLen, SParserBsInfo* pDstInfo) = 0;
  /// Kept for compatibility: does nothing and returns 0.
  virtual DECODING_STATE DecodeFrameEx(const unsigned char* pSrc, const int iSrcLen, unsigned char* pDst,
                                       int iDstStride, int& iDstLen, int& iWidth, int& iHeight, int& iColorFormat) = 0;
  /// Sets an option (DECODER_OPTION); pOption points to the option's type. Returns a CodecReturn, or
  /// 0x2000 when the option needs an initialised object.
  virtual int SetOption(DECODER_OPTION eOptionId, void* pOption) = 0;
  /// Reads an option (DECODER_OPTION) into *pOption. Returns a CodecReturn.
  virtual int GetOption(DECODER_OPTION eOptionId, void* pOption) = 0;
  virtual ~ISVCDecoder() {}
};

#else
typedef struct ISVCDecoder ISVCDecoder;
#endif

/// Creates a decoder object in *ppDecoder. Returns 0, or 1 when ppDecoder is null (or 3 when the object
/// cannot be built). Thread-safe.
ZORVAN_EXTERN_C ZORVAN_API int QuelCreateDecoder(ISVCDecoder** ppDecoder);
/// Destroys a decoder object made by QuelCreateDecoder; null is ignored.
ZORVAN_EXTERN_C ZORVAN_API void QuelDestroyDecoder(ISVCDecoder* pDecoder);
/// Fills *pDecCapability with the decoder's constant capability. Returns 0, or 1 for a null pointer.
ZORVAN_EXTERN_C ZORVAN_API int QuelGetDecoderCapability(SDecoderCapability* pDecCapability);

#endif
