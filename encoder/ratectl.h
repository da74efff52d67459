// Zorvan. Licensed under the BSD 2-Clause licence.
// ratectl.h: rate control: the per-layer and per-temporal-layer records, the function-table hooks by mode, the
// picture and macroblock QP decisions, frame skipping, the maximum-bit-rate windows and padding
#ifndef ZORVAN_ENCODER_RATECTL_H
#define ZORVAN_ENCODER_RATECTL_H

#include <stdint.h>

#include "encoder/mb_cache.h"
#include "encoder/slice.h"

namespace QuelEnc {

struct TagQuelEncCtx;

/// Pictures of one VGOP, the window over which bit budgets are planned.
const int32_t VGOP_SIZE = 8;

/// QStep x 100 by QP: round(100 x 2^((qp - 4) / 6)).
extern const int32_t g_kiQpToQstepTable[52];

/// Rate-control state of one temporal id of a layer.
struct TagRcTemporal {
  int32_t iMinBits;         ///< lower bound of a picture budget, bits
  int32_t iMaxBits;         ///< upper bound, bits
  int32_t iWeight;          ///< share of the GOP budget, 1/2000 of a GOP
  int64_t iLinearCmplx;     ///< learned bits x QStep of P pictures
  int32_t iPFrameCount;     ///< P pictures learned, at most 255
  int64_t iFrameCmplxMean;  ///< mean picture complexity of those pictures
  int32_t iMaxQpTl;
  int32_t iMinQpTl;
};

/// Rate-control state of one spatial layer (zeroed when the context is built). Budgets and bit counts that grow
/// with the bit rate are 64-bit so that rates up to the public maximum never wrap.
struct TagQuelSvcRc {
  int32_t iRcVaryPercentage;
  int32_t iVaryRatio;
  int32_t iIdrQp;
  int64_t iBitRate;
  int32_t iPrevBitRate;
  int32_t iGopLength;
  double dFrameRate;
  int64_t iBitsPerFrame;
  int64_t iMaxBitsPerFrame;
  double dPrevFrameRate;
  int64_t iVGopStartBits;
  int64_t iRemainingBits;
  int64_t iBitsPerMb;  ///< x 100
  int64_t iTargetBits;
  int32_t iBitsLevel;  ///< 0 normal, 2 budget exhausted
  int32_t iIdrCount;
  int64_t iIntraCmplx;
  int32_t iIdrMbCount;
  int64_t iIntraCmplxMean;
  uint8_t uiVGopTidList[VGOP_SIZE];
  int32_t iRemainingWeights;
  int64_t iFrameDqBits;
  bool bGomRc;
  int32_t* pGomComplexity;  ///< one per GOM
  int32_t bEnableGomQp;
  int32_t iAverageFrameQp;
  int32_t iMinFrameQp;
  int32_t iMaxFrameQp;
  int32_t iMbCount;
  int32_t iMbPerGom;
  int32_t iGomCount;
  int32_t iSkipFrameNum;
  int32_t iCodedInVGop;
  int32_t iGopsPerVGop;
  int32_t iGopsInVGop;
  int32_t iSkipQp;
  int32_t iMinQp;
  int32_t iMaxQp;
  int32_t iSkipBufferRatio;
  int32_t iQStep;
  int32_t iDeltaQpUpper;
  int32_t iDeltaQpLower;
  int32_t iLastQp;
  int64_t iBufferSizeSkip;
  int64_t iBufferFullnessSkip;
  int64_t iMaxBrFullness[2];
  int64_t iPredFrameBits;
  bool bMaxBrCheck[2];
  int64_t iBufferSizePadding;
  int64_t iBufferFullnessPadding;
  int32_t iPaddingSize;  ///< filler bytes the frame driver still owes the stream
  bool bSkipFlag;
  int32_t iContinualSkipFrames;
  TagRcTemporal* pTemporalOverRc;  ///< one per temporal id 0..iTopTemporalId
  int64_t iLastTimeStamp;
  bool bRecordsValid;  ///< the records were set up under a rate-control mode (false: set up for fixed QP)
  int32_t iAqPictureShift;  ///< QP added to every macroblock of the current P picture with adaptive quantisation
};

/// Installs the entries of iRCMode and sets up every layer record. ENC_RESULT_NO_MEMORY when the temporal records
/// cannot be allocated (nothing is left allocated then).
[[nodiscard]] int32_t QuelRcInitModule(TagQuelEncCtx* pCtx, int32_t iRCMode);
/// Installs the rate-control entries of the function table for iRCMode (unknown values take quality mode). A switch
/// from rate control off to a rate-controlled mode refreshes the layer records at the next picture.
void QuelRcInitFuncPointers(TagQuelEncCtx* pCtx, int32_t iRCMode);
/// Releases every layer's temporal records and GOM arrays.
void QuelRcFreeMemory(TagQuelEncCtx* pCtx);
/// True when the current input is to be skipped (the maximum-bit-rate, skip-buffer and time-stamp checks).
bool QuelRcCheckFrameStatus(TagQuelEncCtx* pCtx, int64_t iTimeStamp, int32_t iSpatialNum, int32_t iCurDid);
/// Per slice before coding: the slice's macroblock range and budget.
void GomRCInitForOneSlice(TagSlice* pSlice, int64_t iBitsPerMb);
/// After each coded layer picture: the smoothed picture size and the debug trace.
void RcTraceFrameBits(TagQuelEncCtx* pCtx, int64_t iTimeStamp, int32_t iFrameSize);

/// QStep (x 100) to QP: below 64 gives 0, else truncate(ln(QStep / 100) x 6 / ln 2 + 4.5), at most 51.
int32_t RcConvertQStep2Qp(int32_t iQStep);
/// Cascaded QP of temporal id iTid with iGopStages stages (rate control off).
int32_t RcCalculateCascadingQp(int32_t iQp, int32_t iGopStages, int32_t iTid);

void QuelRcPictureInitDisable(TagQuelEncCtx* pCtx, int64_t iTimeStamp);
void QuelRcMbInitDisable(TagQuelEncCtx* pCtx, TagMB* pCurMb, TagSlice* pSlice);
void QuelRcMbInfoUpdateDisable(TagQuelEncCtx* pCtx, TagMB* pCurMb, int32_t iCostLuma, TagSlice* pSlice);
void QuelRcPictureInfoUpdateDisable(TagQuelEncCtx* pCtx, int32_t iLayerSize);
void QuelRcPictureInitGom(TagQuelEncCtx* pCtx, int64_t iTimeStamp);
void QuelRcPictureInfoUpdateGom(TagQuelEncCtx* pCtx, int32_t iLayerSize);
void QuelRcPictureInfoUpdateGomTimeStamp(TagQuelEncCtx* pCtx, int32_t iLayerSize);
void QuelRcMbInitGom(TagQuelEncCtx* pCtx, TagMB* pCurMb, TagSlice* pSlice);
void QuelRcMbInfoUpdateGom(TagQuelEncCtx* pCtx, TagMB* pCurMb, int32_t iCostLuma, TagSlice* pSlice);
void RcPictureInitBufferBasedQp(TagQuelEncCtx* pCtx, int64_t iTimeStamp);
bool QuelRcFrameDelayJudgeTimeStamp(TagQuelEncCtx* pCtx, int64_t iTimeStamp, int32_t iDid);
void CheckFrameSkipBasedMaxbr(TagQuelEncCtx* pCtx, int64_t iTimeStamp, int32_t iDid);
void UpdateBufferWhenFrameSkipped(TagQuelEncCtx* pCtx, int32_t iDid);
void UpdateMaxBrCheckWindowStatus(TagQuelEncCtx* pCtx, int32_t iSpatialNum, int64_t iTimeStamp);
bool QuelRcPostFrameSkipping(TagQuelEncCtx* pCtx, int32_t iDid, int64_t iTimeStamp);

}  // namespace QuelEnc

#endif
