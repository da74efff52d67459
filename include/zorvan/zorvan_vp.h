// Zorvan. Licensed under the BSD 2-Clause licence.
// zorvan_vp.h: the exported pre-processing interface, its method numbers and parameter records
#ifndef ZORVAN_VP_H
#define ZORVAN_VP_H

#include <stdint.h>

#include "zorvan_export.h"

#ifndef __cplusplus
#include <stdbool.h>
#endif

/// Version word of QuelCreateVpInterface / QuelDestroyVpInterface: bit 0x8000 asks for the
/// object interface (IQuelVP); a non-zero low part (bits 0..14) alone asks for the
/// function-table interface (IQuelVPc). The encoder passes ZORVAN_VP_INTERFACE_VERSION.
#define ZORVAN_VP_OBJECT_INTERFACE 0x8000
#define ZORVAN_VP_INTERFACE_VERSION 0x8101

/// Results of every pre-processing call (32-bit).
typedef enum {
  RET_SUCCESS = 0,         ///< done
  RET_FAILED = -1,         ///< the operation failed for another reason
  RET_INVALIDPARAM = -2,   ///< bad pixel map, null or inconsistent parameter, unknown interface version
  RET_OUTOFMEMORY = -3,    ///< an allocation failed
  RET_NOTSUPPORTED = -4,   ///< the method number has no strategy
  RET_UNEXPECTED = -5      ///< an internal failure was caught at the boundary
} EResult;

/// Method numbers. A call uses the low 8 bits, clamped to 1..12.
typedef enum {
  METHOD_NULL = 0,                          ///< treated as 1
  METHOD_COLORSPACE_CONVERT = 1,            ///< no strategy: Process gives RET_NOTSUPPORTED
  METHOD_DENOISE = 2,                       ///< in-place denoising of the source (three planes)
  METHOD_SCENE_CHANGE_DETECTION_VIDEO = 3,  ///< camera video scene change (SSceneChangeResult)
  METHOD_SCENE_CHANGE_DETECTION_SCREEN = 4, ///< screen content block classes (SSceneChangeResult)
  METHOD_DOWNSAMPLE = 5,                    ///< source scaled down into the destination (three planes)
  METHOD_VAA_STATISTICS = 6,                ///< per-block statistics (SVAACalcParam)
  METHOD_BACKGROUND_DETECTION = 7,          ///< background macroblock map (SBGDInterface)
  METHOD_ADAPTIVE_QUANT = 8,                ///< QP offset per macroblock (SAdaptiveQuantizationParam)
  METHOD_COMPLEXITY_ANALYSIS = 9,           ///< rate-control complexity (SComplexityAnalysisParam)
  METHOD_COMPLEXITY_ANALYSIS_SCREEN = 10,   ///< screen complexity (SComplexityAnalysisScreenParam)
  METHOD_IMAGE_ROTATE = 11,                 ///< rotated copy of the three planes (SImageRotateParam)
  METHOD_SCROLL_DETECTION = 12,             ///< vertical scroll (SScrollDetectionParam)
  METHOD_MASK = 0xff
} EMethods;

/// Sample formats of a pixel map.
typedef enum {
  VIDEO_FORMAT_I420 = 23,  ///< planar 4:2:0, 8-bit
  VIDEO_FORMAT_YV12 = 24   ///< accepted as planar 4:2:0 as well
} EVpVideoFormat;

/// Region of a pixel map to process, in luma samples.
typedef struct {
  int32_t iRectTop;     ///< first row, 0 <= top < height
  int32_t iRectLeft;    ///< first column, 0 <= left < width
  int32_t iRectWidth;   ///< > 0; left + width must fit the luma line size
  int32_t iRectHeight;  ///< > 0; width x height <= 0x900000
} SRect;

/// A picture passed to Process. The planes start at the picture's top-left sample; the
/// strategies process the rectangle's width and height from there. Null planes mark an absent
/// picture (allowed only where a method takes none). The caller owns the planes.
typedef struct {
  void* pPixel[3];       ///< Y, U, V planes
  int32_t iSizeInBits;   ///< bits per sample; 8
  int32_t iStride[3];    ///< line size of Y, U, V in bytes
  SRect sRect;           ///< region to process
  int32_t eFormat;       ///< EVpVideoFormat: 23 or 24
} SPixMap;

/// Scene-change level.
typedef enum {
  SIMILAR_SCENE = 0,  ///< no change
  MEDIUM_CHANGED_SCENE = 1,
  LARGE_CHANGED_SCENE = 2
} ESceneChangeIdc;

/// Record of method 12 (Set / Get, 32 bytes).
typedef struct {
  int32_t iRegionTop;     ///< test region, used only with bRegionGiven
  int32_t iRegionLeft;
  int32_t iRegionWidth;
  int32_t iRegionHeight;
  bool bRegionGiven;      ///< the four region fields are valid
  int32_t iMvX;           ///< detected scroll: always 0
  int32_t iMvY;           ///< row in the reference minus row in the current picture
  bool bScrolled;         ///< a scroll was found
} SScrollDetectionParam;

/// Record of methods 3 and 4 (Set / Get, 56 bytes).
typedef struct {
  int32_t eSceneChangeIdc;    ///< ESceneChangeIdc (output)
  int32_t iMotionBlockNum;    ///< 8x8 blocks with SAD above 320 (output)
  int64_t iFrameComplexity;   ///< method 4: sum of the SADs of changed blocks; method 3: 0
  uint8_t* pStaticBlockIdc;   ///< method 4: caller's map, one byte per 8x8 block: 0 changed, 1 static, 2 scrolled
  SScrollDetectionParam sScrollResult;  ///< method 4: scroll compensated when classifying blocks
} SSceneChangeResult;

/// Per-macroblock statistics written by method 6 into caller-owned arrays (one entry per
/// macroblock of the (height / 16) x (width / 16) grid, raster order).
typedef struct {
  uint8_t* pCurY;                ///< current luma the arrays belong to (set by the caller)
  uint8_t* pRefY;                ///< reference luma the arrays belong to (set by the caller)
  int32_t (*sad8x8)[4];          ///< SAD of the four 8x8 blocks (top-left, top-right, bottom-left, bottom-right)
  int32_t* pSsd16x16;            ///< sum of squared differences
  int32_t* pSum16x16;            ///< sum of current samples
  int32_t* pSumOfSquare16x16;    ///< sum of squared current samples
  int32_t (*pSumOfDiff8x8)[4];   ///< signed sum of (current - reference) per 8x8 block
  uint8_t (*pMad8x8)[4];         ///< largest absolute difference per 8x8 block
  int32_t iFrameSad;             ///< sum of all 8x8 SADs, saturated to INT32_MAX
} SVAACalcResult;

/// Parameter of method 6 (Set). pCalcResult must not be null.
typedef struct {
  int32_t iCalcVar;   ///< fill sums and sums of squares
  int32_t iCalcBgd;   ///< fill signed sums and MADs
  int32_t iCalcSsd;   ///< fill SSD, sums and sums of squares
  int32_t iReserved;
  SVAACalcResult* pCalcResult;
} SVAACalcParam;

/// Parameter of method 7 (Set): the output map (one byte per macroblock) and the statistics of
/// method 6 for the same pair of pictures.
typedef struct {
  int8_t* pBackgroundMbFlag;
  SVAACalcResult* pCalcRes;
} SBGDInterface;

/// Adaptive quantisation modes.
typedef enum {
  AQ_QUALITY_MODE = 0,  ///< the encoder's mode
  AQ_BITRATE_MODE = 1
} EAQModes;

/// Motion and texture index of a macroblock.
typedef struct {
  uint16_t uiMotionIndex;
  uint16_t uiTextureIndex;
} SMotionTextureUnit;

/// Record of method 8: Set copies the first four fields, Get returns the average.
typedef struct {
  int32_t iAdaptiveQuantMode;                   ///< EAQModes
  SVAACalcResult* pCalcResult;                  ///< statistics of method 6, or null
  SMotionTextureUnit* pMotionTextureUnit;       ///< output, one per macroblock
  int8_t* pMotionTextureIndexToDeltaQp;         ///< output: QP offset per macroblock
  int64_t iAverMotionTextureIndexToDeltaQp;     ///< output: average offset in hundredths of a QP step
} SAdaptiveQuantizationParam;

/// Kinds of method 9.
typedef enum {
  FRAME_SAD = 0,  ///< frame complexity by SAD
  GOM_SAD = -1,   ///< per-GOM complexity by SAD
  GOM_VAR = -2    ///< per-GOM complexity by variance (I pictures)
} EComplexityAnalysisMode;

/// Record of method 9: Set copies it, Get returns it with the frame complexity.
typedef struct {
  int32_t iComplexityAnalysisMode;   ///< EComplexityAnalysisMode
  int32_t iCalcBgd;                  ///< leave out background macroblocks (unless the reference MB was intra)
  int32_t iMbNumInGom;               ///< macroblocks per GOM, > 0 for the GOM kinds
  int64_t iFrameComplexity;          ///< output
  int32_t* pGomComplexity;           ///< per-GOM complexity (GOM kinds)
  int32_t* pGomForegroundBlockNum;   ///< per-GOM macroblocks used
  int8_t* pBackgroundMbFlag;         ///< background map of method 7 (with iCalcBgd)
  uint32_t* uiRefMbType;             ///< reference's macroblock types (with iCalcBgd), or null
  SVAACalcResult* pCalcResult;       ///< statistics of method 6
} SComplexityAnalysisParam;

/// Record of method 10: Set copies it, Get returns it with the outputs.
typedef struct {
  int32_t iMbRowInGom;               ///< macroblock rows per GOM; nothing is done when not positive
  int32_t* pGomComplexity;           ///< per-GOM cost (output)
  int32_t iGomNumInFrame;            ///< output
  int64_t iFrameComplexity;          ///< output
  int32_t iIdrFlag;                  ///< I picture: no reference needed
  SScrollDetectionParam sScrollResult;  ///< optional scroll vector (bScrolled)
} SComplexityAnalysisScreenParam;

/// Record of method 11 (Set): the angle of the rotation, 0, 90, 180 or 270 degrees clockwise.
typedef struct {
  int32_t iAngle;
} SImageRotateParam;

#ifdef __cplusplus
/// Object interface. Every call is serialised by one mutex of the object, so an object may be
/// shared by threads. Method arguments use EMethods numbers. Nothing is thrown.
class IQuelVP {
 public:
  virtual ~IQuelVP() {}
  /// Resets the method's strategy, then initialises it with pCfg (may be null).
  virtual EResult Init(int32_t iType, void* pCfg) = 0;
  virtual EResult Uninit(int32_t iType) = 0;
  /// No operation: RET_SUCCESS.
  virtual EResult Flush(int32_t iType) = 0;
  /// Runs the method on pSrc (current / source) and pDst (reference / destination).
  /// RET_INVALIDPARAM for a bad pixel map, RET_NOTSUPPORTED for a method without strategy.
  virtual EResult Process(int32_t iType, SPixMap* pSrc, SPixMap* pDst) = 0;
  /// Copies the method's record out to pParam (RET_INVALIDPARAM for null).
  virtual EResult Get(int32_t iType, void* pParam) = 0;
  /// Copies the method's record in from pParam (RET_INVALIDPARAM for null).
  virtual EResult Set(int32_t iType, void* pParam) = 0;
  /// No operation: RET_SUCCESS.
  virtual EResult SpecialFeature(int32_t iType, void* pIn, void* pOut) = 0;
};
#endif

/// Function-table interface: each entry forwards to the object's method of the same name and
/// gives RET_INVALIDPARAM when h is null. h is the record's pCtx.
typedef struct IQuelVPc_s {
  void* pCtx;
  EResult (*Init)(void* h, int32_t iType, void* pCfg);
  EResult (*Uninit)(void* h, int32_t iType);
  EResult (*Flush)(void* h, int32_t iType);
  EResult (*Process)(void* h, int32_t iType, SPixMap* pSrc, SPixMap* pDst);
  EResult (*Get)(void* h, int32_t iType, void* pParam);
  EResult (*Set)(void* h, int32_t iType, void* pParam);
  EResult (*SpecialFeature)(void* h, int32_t iType, void* pIn, void* pOut);
} IQuelVPc;

/// Creates a pre-processing object. With bit 0x8000 of iVersion *ppCtx receives an IQuelVP*,
/// otherwise (non-zero low part) an IQuelVPc*. RET_INVALIDPARAM for a null ppCtx or a zero
/// version, RET_OUTOFMEMORY when allocation fails. Destroy only with QuelDestroyVpInterface
/// and the same version.
ZORVAN_EXTERN_C ZORVAN_API EResult QuelCreateVpInterface(void** ppCtx, int iVersion);
/// Destroys an object made by QuelCreateVpInterface with the same version; null is accepted.
/// RET_INVALIDPARAM for a zero version.
ZORVAN_EXTERN_C ZORVAN_API EResult QuelDestroyVpInterface(void* pCtx, int iVersion);

#endif
