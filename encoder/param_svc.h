// Zorvan. Licensed under the BSD 2-Clause licence.
// param_svc.h: the internal coding parameters, their defaults, translation from the public records, validation and
// run-time changes
#ifndef ZORVAN_ENCODER_PARAM_SVC_H
#define ZORVAN_ENCODER_PARAM_SVC_H

#include <stdint.h>

#include "common/quelCodecTrace.h"
#include "zorvan/zorvan_encoder.h"

namespace QuelEnc {

struct TagQuelEncCtx;

/// Internal result codes of the encoder (0 or one bit each).
enum EEncResult {
  ENC_RESULT_SUCCESS = 0,
  ENC_RESULT_NO_MEMORY = 1,       ///< allocation failed; the context is released
  ENC_RESULT_UNSUPPORTED = 2,     ///< unsupported parameter or too many output layers
  ENC_RESULT_UNEXPECTED = 4,      ///< inconsistent slice state; reported as success
  ENC_RESULT_CORRECTED = 8,       ///< inconsistent reference or pre-processing state; an IDR follows
  ENC_RESULT_INVALID_INPUT = 16,  ///< invalid parameters
  ENC_RESULT_MEM_OVERFLOW = 32,   ///< a slice overran its buffer; the context is released
  ENC_RESULT_VLC_OVERFLOW = 64    ///< a syntax writer ran out of room; the context is released
};

/// Largest layer area in samples (3072 x 3072).
const int32_t kiMaxLayerArea = 9437184;
/// Smallest macroblock count for which fixed-count slicing is kept.
const int32_t kiMinNumMbPerSlice = 49;
/// Room for one macroblock in a size-limited slice, bytes.
const uint32_t kuiMaxMacroblockSizeInByte = 400;
/// NAL header and start code reserve in a size-limited slice, bytes.
const uint32_t kuiNalHeaderAddBytes = 20;

/// Part of the input picture that is coded.
struct TagRect {
  int32_t iLeft;
  int32_t iTop;
  int32_t iWidth;
  int32_t iHeight;
};

/// Derived settings and frame counters of one spatial layer.
struct TagDLayerParam {
  int32_t iCodedWidth;                  ///< layer width as configured (before rounding to macroblocks)
  int32_t iCodedHeight;                 ///< layer height as configured
  int32_t iTemporalRateShift;           ///< log2(fMaxFrameRate / fOutputFrameRate)
  int32_t iLayerGopStages;              ///< iGopStages - iTemporalRateShift
  uint8_t uiTemporalIdByCodingIdx[17];  ///< temporal_id per position of the prediction structure; 255 = not coded
  uint8_t iTopTemporalId;               ///< largest temporal_id used by the layer
  float fInputFrameRate;                ///< rate at which pictures arrive (= fMaxFrameRate)
  float fOutputFrameRate;               ///< frame rate of the layer
  // Frame counters, owned by the frame driver.
  uint16_t uiIdrPicId;       ///< idr_pic_id of the next IDR
  int32_t iGopPosition;      ///< position in the prediction structure; 0 at IDR
  int32_t iFrameIndex;       ///< P pictures since the last IDR
  bool bEncCurFrmAsIdrFlag;  ///< the next picture of the layer must be an IDR
  int32_t iFrameNum;         ///< frame_num of the picture being coded
  int32_t iPicOrderCnt;      ///< picture order count of the picture being coded
};

/// The encoder's coding parameters: the public extended record, then the derived fields.
struct TagQuelSvcCodingParam : public TagEncParamExt {
  TagDLayerParam sDLayers[MAX_SPATIAL_LAYER_NUM];
  uint32_t uiGopSize;           ///< 1 << (iTemporalLayerNum - 1)
  TagRect sUsedPicRect;         ///< (0, 0, width & ~1, height & ~1)
  void* pUserPathPtr;           ///< stored by ENCODER_OPTION_WORK_PATH; never read
  bool bMultiThreadCoding;      ///< iMultipleThreadIdc is not 1
  int32_t iBitsVaryPercentage;  ///< allowed overshoot of the maximum bit rate, percent
  uint8_t iGopStages;           ///< log2(uiGopSize)
  int32_t iMaxNumRefFrame;      ///< max_num_ref_frames of the SPS

  TagQuelSvcCodingParam() { FillDefault(); }

  /// Writes the public defaults into a public record.
  static void FillDefault(TagEncParamExt& param);
  /// Public defaults and internal defaults (uiGopSize 1, iMaxNumRefFrame -1, iBitsVaryPercentage 10, rest 0).
  void FillDefault();
  /// Takes a basic record as one spatial and one temporal layer. Returns 0.
  int32_t ParamBaseTranscode(const TagEncParamBase& kParam);
  /// Takes an extended record. Returns 0.
  int32_t ParamTranscode(const TagEncParamExt& kParam);
  /// Derives the temporal fields of every spatial layer. 0, or ENC_RESULT_INVALID_INPUT when a
  /// layer's rates are not power-of-two steps the temporal structure can give.
  int32_t DetermineTemporalSettings();
};

/// Checks and corrects the whole record, ending with ParamValidation. 0, 2 or 16.
int32_t ParamValidationExt(TagLogContext* pLogCtx, TagQuelSvcCodingParam* pCodingParam);
/// Usage-type, resolution, deblocking, frame-rate, bit-rate, QP and reference checks. 0, 2 or 16.
int32_t ParamValidation(TagLogContext* pLogCtx, TagQuelSvcCodingParam* pCodingParam);
/// Checks one layer's bit rates against each other and its level. 0 or 2.
int32_t QuelBitRateVerification(TagLogContext* pLogCtx, SSpatialLayerConfig* pLayer, int32_t iLayerId);
/// Long-term and total reference counts. 0.
int32_t QuelCheckRefFrameLimitation(TagLogContext* pLogCtx, TagQuelSvcCodingParam* pParam);
/// Stores a layer's profile after checking that the layer can use it.
void CheckProfileSetting(TagLogContext* pLogCtx, TagQuelSvcCodingParam* pParam, int32_t iLayer, int32_t uiProfileIdc);
/// Stores a layer's level: one of the seventeen level ids, else 0.
void CheckLevelSetting(TagLogContext* pLogCtx, TagQuelSvcCodingParam* pParam, int32_t iLayer, int32_t uiLevelIdc);
/// Stores iNumRefFrame when it is in range for the usage type, else -1 (automatic).
void CheckReferenceNumSetting(TagLogContext* pLogCtx, TagQuelSvcCodingParam* pParam, int32_t iNumRef);
/// Fixed-count slicing of a layer of iPicWidth x iPicHeight samples. 0 or 2.
int32_t SliceArgumentValidationFixedSliceMode(TagLogContext* pLogCtx, SSliceArgument* pSliceArgument, int32_t iRCMode,
                                              int32_t iPicWidth, int32_t iPicHeight);
/// Normalises a raster slice list for iMbNumInFrame macroblocks; false when it cannot.
bool CheckRasterMultiSliceSetting(int32_t iMbNumInFrame, SSliceArgument* pSliceArgument);

/// Takes a new fMaxFrameRate into every layer's frame rates.
void QuelEncoderApplyFrameRate(TagQuelSvcCodingParam* pParam);
/// Checks a changed bit rate of layer iLayer (0..3), or rescales all layers to a new total (4). 0 or 2.
int32_t QuelEncoderApplyBitRate(TagLogContext* pLogCtx, TagQuelSvcCodingParam* pParam, int32_t iLayer);
/// Limits every layer's maximum bit rate to iPercent over its target. 0 or 2.
int32_t QuelEncoderApplyBitVaryRang(TagLogContext* pLogCtx, TagQuelSvcCodingParam* pParam, int32_t iPercent);
/// Applies a long-term reference change through QuelEncoderParamAdjust.
int32_t QuelEncoderApplyLTR(TagLogContext* pLogCtx, TagQuelEncCtx** ppCtx, SLTRConfig* pLtrConfig);

/// True when going from kpOld to kpNew needs a new sequence (new context, IDR, parameter sets);
/// false when the change can be applied to the running context.
bool QuelNeedNewSequence(TagLogContext* pLogCtx, const TagQuelSvcCodingParam* kpOld,
                         const TagQuelSvcCodingParam* kpNew);
/// Validates a complete new record and updates the running context in place or rebuilds it.
/// 0; 1 (null argument, thread settings or rebuild failed: then *ppCtx is null); 2 or 16 (validation).
int32_t QuelEncoderParamAdjust(TagQuelEncCtx** ppCtx, TagQuelSvcCodingParam* pNewParam);

/// Thread count (limited to 1..4 and to the slice count), cache-line size and CPU flags; 0 or 1.
int32_t GetMultipleThreadIdc(TagLogContext* pLogCtx, TagQuelSvcCodingParam* pCodingParam, int16_t& iSliceNum,
                             int32_t& iCacheLineSize, uint32_t& uiCpuFlags);
/// Validates fixed-count slicing and returns the largest slice count of the layers; 0 or 2.
int32_t InitSliceSettings(TagLogContext* pLogCtx, TagQuelSvcCodingParam* pCodingParam, int32_t iMultipleThreadIdc,
                          int16_t* pSliceNum);

/// Largest bit rate of a level in bits per second (Table A-1 MaxBR x 1200); level 5.2's for unknown ids.
uint32_t QuelLevelMaxBitrate(int32_t uiLevelIdc);

}  // namespace QuelEnc

#endif
