// Zorvan. Licensed under the BSD 2-Clause licence.
// zorvan_types.h: records, numbers and return codes shared by the encoder and the decoder
#ifndef ZORVAN_TYPES_H
#define ZORVAN_TYPES_H

#include <stdarg.h>
#include <stdint.h>

#include "zorvan_export.h"

/// Frame type reported per encoded frame. Stored as an int.
typedef enum {
  videoFrameTypeNone = 0,     ///< no valid frame (initial value, error)
  videoFrameTypeIDR = 1,      ///< IDR picture (decoder refresh point)
  videoFrameTypeIntra = 2,    ///< intra picture that is not an IDR
  videoFrameTypeInter = 3,    ///< predicted (P) picture
  videoFrameTypeSkipped = 4,  ///< the encoder produced nothing for this input
  videoFrameTypeMixed = 5,    ///< the layers of one access unit carry different frame types
  videoFrameTypeInvalid = videoFrameTypeNone
} EVideoFrameType;

/// Picture formats. Only planar I420 is in use.
typedef enum {
  videoFormatPlanarI420 = 23  ///< planar 8-bit Y, U, V; chroma subsampled by two both ways
} EVideoFormatType;

/// Return codes of the public encoder calls and of the decoder's control calls.
typedef enum {
  cmSuccess = 0,           ///< done
  cmInitParaError = 1,     ///< an argument or parameter is invalid
  cmUnknownError = 2,      ///< unexpected internal result
  cmMemoryError = 3,       ///< allocation failed, or the object is not usable
  cmNotInitialized = 4,    ///< the call needs an initialised object, or the information is not there yet
  cmUnsupportedInput = 5   ///< input the codec does not support
} CodecReturn;

/// Decoder state bits: the decoding calls return the OR of these; 0 means no error.
typedef enum {
  DS_NO_ERROR = 0x0000,          ///< nothing went wrong
  DS_FRAME_PENDING = 0x0001,     ///< parse-only: the slices so far do not cover the picture
  DS_REF_LOST = 0x0002,          ///< a reference picture the current picture needs is missing
  DS_BITSTREAM_ERROR = 0x0004,   ///< a syntax element is out of range or the stream is damaged
  DS_DEP_LAYER_LOST = 0x0008,    ///< a layer the target layer depends on is missing
  DS_NO_PARAM_SETS = 0x0010,     ///< a parameter set that was referred to has not been received
  DS_DATA_CONCEALED = 0x0020,    ///< the returned picture was completed by error concealment
  DS_REF_LIST_NULL = 0x0040,     ///< a reference list had empty entries; the decoder resets itself
  DS_INVALID_ARGUMENT = 0x1000,  ///< the call does not fit the mode, or an argument is invalid
  DS_INIT_EXPECTED = 0x2000,     ///< the decoder was not initialised
  DS_OUT_OF_MEMORY = 0x4000      ///< an allocation failed or a size limit was exceeded
} DECODING_STATE;

/// Profile numbers as written in profile_idc.
typedef enum {
  PRO_UNKNOWN = 0,
  PRO_BASELINE = 66,
  PRO_MAIN = 77,
  PRO_EXTENDED = 88,
  PRO_HIGH = 100,
  PRO_HIGH10 = 110,
  PRO_HIGH422 = 122,
  PRO_HIGH444 = 144,
  PRO_CAVLC444 = 244,
  PRO_SCALABLE_BASELINE = 83,
  PRO_SCALABLE_HIGH = 86
} EProfileIdc;

/// Level numbers as written in level_idc (level x.y is 10x + y; 9 is level 1b).
typedef enum {
  LEVEL_UNKNOWN = 0,
  LEVEL_1_B = 9,
  LEVEL_1_0 = 10,
  LEVEL_1_1 = 11,
  LEVEL_1_2 = 12,
  LEVEL_1_3 = 13,
  LEVEL_2_0 = 20,
  LEVEL_2_1 = 21,
  LEVEL_2_2 = 22,
  LEVEL_3_0 = 30,
  LEVEL_3_1 = 31,
  LEVEL_3_2 = 32,
  LEVEL_4_0 = 40,
  LEVEL_4_1 = 41,
  LEVEL_4_2 = 42,
  LEVEL_5_0 = 50,
  LEVEL_5_1 = 51,
  LEVEL_5_2 = 52
} ELevelIdc;

/// Trace levels: a message passes when the trace level is >= the message level.
enum {
  LOG_LEVEL_QUIET = 0,     ///< as a trace level: nothing passes
  LOG_LEVEL_ERROR = 1,     ///< prefix "Error:"
  LOG_LEVEL_WARNING = 2,   ///< prefix "Warning:"
  LOG_LEVEL_INFO = 4,      ///< prefix "Info:"
  LOG_LEVEL_DEBUG = 8,     ///< prefix "Debug:"
  LOG_LEVEL_DETAIL = 16    ///< prefix "Detail:" (also for any other message level)
};

/// The user's message sink: receives each finished message with its level.
/// May be called concurrently from several codec threads.
typedef void (*QuelTraceCallback)(void* pCtx, int iLevel, const char* pMessage);

/// Layout of a decoded picture in memory.
typedef struct TagSysMemBuffer {
  int iWidth;      ///< visible width in pixels (after cropping)
  int iHeight;     ///< visible height in pixels (after cropping)
  int iFormat;     ///< always videoFormatPlanarI420 (23)
  int iStride[2];  ///< luma stride, then the stride shared by both chroma planes, in bytes
} SSysMEMBuffer;

/// Decoded-picture record filled by every decoding call.
typedef struct TagBufferInfo {
  int iFrameReady;               ///< 1 when this call returns a picture in this record
  unsigned long long uiInputTimeStamp;   ///< time stamp the caller attached to the data it passed in
  unsigned long long uiOutputTimeStamp;  ///< time stamp of the returned picture
  SSysMEMBuffer sPlaneLayout;    ///< layout of the returned picture
  unsigned char* pPlanes[3];     ///< first visible sample of Y, U, V; owned by the decoder
} SBufferInfo;

/// Input picture for the encoder.
typedef struct Source_Picture_s {
  int iColorFormat;          ///< picture format; must be videoFormatPlanarI420 (23)
  int iStride[4];            ///< strides in bytes of planes 0..3 (the fourth is 0 for I420)
  unsigned char* pData[4];   ///< first sample of Y, U, V and a fourth plane (null for I420)
  int iPicWidth;             ///< width in pixels
  int iPicHeight;            ///< height in pixels
  long long uiTimeStamp;     ///< presentation time in milliseconds
} SSourcePicture;

/// Library version.
typedef struct TagVersion {
  unsigned int uiMajor;
  unsigned int uiMinor;
  unsigned int uiRevision;
  unsigned int uiBuild;
} CodecVersion;

/// Returns the library version (2, 5, 0, 2411) by value. Thread-safe.
ZORVAN_EXTERN_C ZORVAN_API CodecVersion QuelGetCodecVersion(void);
/// Copies the library version to *pVersion, which must be valid. Thread-safe.
ZORVAN_EXTERN_C ZORVAN_API void QuelGetCodecVersionEx(CodecVersion* pVersion);

#endif
