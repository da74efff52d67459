// Zorvan. Licensed under the BSD 2-Clause licence.
// param_svc.cpp: coding-parameter defaults, translation, validation, run-time changes and the new-sequence decision
#include "encoder/param_svc.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <new>

#include "common/cpu.h"
#include "encoder/encoder_context.h"
#include "encoder/encoder_ext.h"
#include "encoder/paraset_strategy.h"
#include "encoder/screen_feature_search.h"

namespace QuelEnc {

namespace {

// Level ids in lookup order and their MaxBR for Baseline and Main (H.264 Table A-1,
// units of 1000 bits/s). Only this column is needed by the parameter checks.
struct TagLevelBitrate {
  uint32_t uiLevelIdc;
  uint32_t uiMaxBR;
};
// The entries rise in uiMaxBR though not in id (10 stands before 9), and QuelBitRateVerification
// relies on that: it walks up from a layer's own entry and takes the first one whose rate is high
// enough. A new entry must keep the rates in rising order.
const TagLevelBitrate kLevelBitrates[] = {
    {10, 64},    {9, 128},    {11, 192},    {12, 384},    {13, 768},    {20, 2000},
    {21, 4000},  {22, 4000},  {30, 10000},  {31, 14000},  {32, 20000},  {40, 20000},
    {41, 50000}, {42, 50000}, {50, 135000}, {51, 240000}, {52, 240000},
};
const int kiLevelCount = static_cast<int>(sizeof(kLevelBitrates) / sizeof(kLevelBitrates[0]));
// Factor that turns a uiMaxBR value into the bits per second used by the parameter checks: 10000
// for level id 30 gives 12000000. The largest product, 240000 * 1200 = 288000000, still fits in 32
// bits.
const uint32_t kuiCpbBrFactor = 1200;

// Index of a level id in kLevelBitrates; the level 5.2 entry when none matches.
int LevelIndex(int32_t uiLevelIdc) {
  // The last entry needs no test of its own, because it is also the answer when nothing matches.
  // An id that is not in the table therefore gets the most generous ceiling and not an error.
  for (int i = 0; i < kiLevelCount - 1; ++i)
    if (static_cast<int32_t>(kLevelBitrates[i].uiLevelIdc) == uiLevelIdc) return i;
  return kiLevelCount - 1;
}

// Indexed by DetermineTemporalSettings as [log2 of the GOP size][coding index]. The index runs
// from 0 up to and including the GOP size, so a GOP of 8 reads nine columns. Four rows limit the
// GOP to three halvings.
const uint8_t g_kuiTemporalIdListTable[4][9] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 1, 0, 0, 0, 0, 0, 0, 0},
    {0, 2, 1, 2, 0, 0, 0, 0, 0},
    {0, 3, 2, 3, 1, 3, 2, 3, 0},
};

// The bounds must satisfy lo <= hi; the low bound is tested first. All three arguments share one
// type, so a call that mixes int and float does not compile without a cast.
template <typename T>
T Clip3(T v, T lo, T hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// Counts how often v can be halved before it reaches 1: 8 gives 3, 5 gives 2. Both 0 and 1 give 0,
// so a GOP size of 1 means no temporal stage.
int32_t Log2Floor(uint32_t v) {
  int32_t n = 0;
  while (v > 1) {
    v >>= 1;
    ++n;
  }
  return n;
}

// Truncates toward zero into the int32 range (out-of-range conversions are undefined).
int32_t ClampToInt32(double d) {
  // The negated comparison catches NaN as well as values that are too small, since every ordered
  // comparison with NaN is false. NaN is then told apart by d != d and becomes 0, while the rest
  // become INT32_MIN.
  if (!(d > -2147483648.0)) return d != d ? 0 : INT32_MIN;
  if (d >= 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(d);
}

// Upper limit of reference frames for the usage type. CheckReferenceNumSetting tests a requested
// number against it, QuelCheckRefFrameLimitation caps the computed need with it, and ApplyInPlace
// clips to it, so the three agree.
int32_t MaxRefForUsage(int32_t iUsageType) {
  return iUsageType == SCREEN_CONTENT_USAGE ? 8 : 6;
}

// Groups the strategies that ParamValidationExt replaces for spatial SVC layers, screen content
// and simulcast. A new listing strategy has to be added here to be covered by those replacements
// and to be accepted by IsValidStrategy.
bool IsListingStrategy(int32_t eStrategy) {
  return eStrategy == SPS_LIST_ID || eStrategy == SPS_LIST_PPS_INCREASING_ID || eStrategy == SPS_PPS_LIST_ID;
}

bool IsValidStrategy(int32_t eStrategy) {
  return eStrategy == CONSTANT_ID || eStrategy == INCREASING_ID || IsListingStrategy(eStrategy);
}

// Puts the whole argument into the single-slice state, not just the mode. The count of 1 is what
// InitSliceSettings and QuelNeedNewSequence read later, and clearing the macroblock list leaves no
// sizes behind from a multi-slice request.
void SetSingleSlice(SSliceArgument* pArg) {
  pArg->uiSliceMode = SM_SINGLE_SLICE;
  pArg->uiSliceNum = 1;
  pArg->uiSliceSizeConstraint = 0;
  memset(pArg->uiSliceMbNum, 0, sizeof(pArg->uiSliceMbNum));
}

// log2 of a rate ratio as the encoder computes it, and whether it is within 0.0001 of a whole number.
bool WholeLog2(float fRatio, int32_t* pResult) {
  // Dividing by log10(2) turns the decimal logarithm into a binary one. A ratio of 60/15 = 4 gives
  // 2 and passes; 30/25 = 1.2 gives about 0.263, rounds to 0 and fails. The ratio must be above
  // zero.
  const double dLog = log10(static_cast<double>(fRatio)) / 0.3010299956639812;
  const int32_t iRounded = static_cast<int32_t>(floor(dLog + 0.5));
  // The rounded value is stored even when the function returns false, so a caller may use it only
  // after checking the result. Callers that need just the yes or no pass null.
  if (pResult) *pResult = iRounded;
  return fabs(dLog - iRounded) <= 0.0001;
}

}  // namespace

// Gives the ceiling in bits per second by the same lookup as QuelBitRateVerification, so both
// treat an unknown level id alike. Id 31 gives 14000 * 1200 = 16800000.
uint32_t QuelLevelMaxBitrate(int32_t uiLevelIdc) {
  return kLevelBitrates[LevelIndex(uiLevelIdc)].uiMaxBR * kuiCpbBrFactor;
}

// ---------------------------------------------------------------------------
// Defaults and translation

void TagQuelSvcCodingParam::FillDefault(TagEncParamExt& param) {
  memset(&param, 0, sizeof(param));
  param.iUsageType = CAMERA_VIDEO_USAGE;
  param.iRCMode = RC_QUALITY_MODE;
  param.fMaxFrameRate = 60.0f;
  param.iTemporalLayerNum = 1;
  param.iSpatialLayerNum = 1;
  param.iComplexityMode = 0;
  param.uiIntraPeriod = 0;
  param.iNumRefFrame = -1;
  param.eSpsPpsIdStrategy = INCREASING_ID;
  param.bPrefixNalAddingCtrl = false;
  param.bEmitScalableSei = false;
  param.bSimulcastAVC = false;
  param.iPaddingFlag = 0;
  param.iEntropyCodingModeFlag = 0;
  param.bEnableFrameSkip = true;
  param.iMaxBitrate = UNSPECIFIED_BIT_RATE;
  param.iMaxQp = 51;
  param.iMinQp = 0;
  param.uiMaxNalSize = 0;
  param.bEnableLongTermReference = false;
  param.iLTRRefNum = 0;
  param.iLtrMarkPeriod = 30;
  param.iMultipleThreadIdc = 1;
  param.bBalanceSliceLoad = true;
  param.iLoopFilterDisableIdc = 0;
  param.iLoopFilterAlphaC0Offset = 0;
  param.iLoopFilterBetaOffset = 0;
  param.bEnableDenoise = false;
  param.bEnableBackgroundDetection = true;
  param.bEnableAdaptiveQuant = false;  // opt-in: it trades PSNR for fewer bits on flat and still areas
  param.bWriteCropWindow = true;
  param.bEnableSceneChangeDetect = true;
  param.bIsLosslessLink = false;
  param.bLimitRcOvershoot = true;
  param.iIdrBudgetPercent = 400;
  for (int i = 0; i < MAX_SPATIAL_LAYER_NUM; ++i) {
    SSpatialLayerConfig& l = param.sSpatialLayers[i];
    l.fFrameRate = param.fMaxFrameRate;
    l.iSpatialBitrate = UNSPECIFIED_BIT_RATE;
    l.iMaxSpatialBitrate = UNSPECIFIED_BIT_RATE;
    l.uiProfileIdc = PRO_UNKNOWN;
    l.uiLevelIdc = LEVEL_UNKNOWN;
    l.iDLayerQp = 26;
    l.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
    l.sSliceArgument.uiSliceNum = 0;
    l.sSliceArgument.uiSliceSizeConstraint = 1500;
    l.uiVuiVideoFormat = 5;
    l.uiVuiColourPrimaries = 2;
    l.uiVuiTransfer = 2;
    l.uiVuiMatrix = 2;
  }
}

// Fills the public part through the static overload and then the fields this class adds. The two
// parts have to agree: one temporal layer goes with a GOP size of 1 and no GOP stages.
void TagQuelSvcCodingParam::FillDefault() {
  FillDefault(*static_cast<TagEncParamExt*>(this));
  memset(sDLayers, 0, sizeof(sDLayers));
  uiGopSize = 1;
  memset(&sUsedPicRect, 0, sizeof(sUsedPicRect));
  pUserPathPtr = nullptr;
  bMultiThreadCoding = false;
  iBitsVaryPercentage = 10;
  iGopStages = 0;
  // Starts below any real need, so the first reference check raises it. ParamTranscode and the
  // reference checks only let this number grow, and QuelNeedNewSequence rebuilds the encoder when
  // it does.
  iMaxNumRefFrame = -1;
}

// Transfers the short parameter set into layer 0 and overwrites only what that set carries.
// Everything else, including the layer counts, the entropy mode and the GOP size, keeps its
// present value, so the record has to be filled with defaults beforehand. The result is always 0;
// bad values are found by validation.
int32_t TagQuelSvcCodingParam::ParamBaseTranscode(const TagEncParamBase& kParam) {
  fMaxFrameRate = Clip3(kParam.fMaxFrameRate, 1.0f, 60.0f);
  iTargetBitrate = kParam.iTargetBitrate;
  iUsageType = kParam.iUsageType;
  iPicWidth = kParam.iPicWidth;
  iPicHeight = kParam.iPicHeight;
  iRCMode = kParam.iRCMode;
  sUsedPicRect.iLeft = 0;
  sUsedPicRect.iTop = 0;
  // Clearing the lowest bit makes the used area even in both directions, 641 becoming 640. Chroma
  // in 4:2:0 has half the resolution, so an odd luma size would have no whole number of chroma
  // samples.
  sUsedPicRect.iWidth = iPicWidth & ~1;
  sUsedPicRect.iHeight = iPicHeight & ~1;

  SSpatialLayerConfig& l = sSpatialLayers[0];
  TagDLayerParam& d = sDLayers[0];
  l.iVideoWidth = iPicWidth;
  l.iVideoHeight = iPicHeight;
  // The coded size keeps the real picture size, while the layer size is rounded up to whole
  // macroblocks at the end of this method. For a height of 1080 the record holds 1080 here and
  // 1088 in the layer.
  d.iCodedWidth = iPicWidth;
  d.iCodedHeight = iPicHeight;
  l.fFrameRate = fMaxFrameRate;
  d.fInputFrameRate = fMaxFrameRate;
  d.fOutputFrameRate = fMaxFrameRate;
  l.iSpatialBitrate = iTargetBitrate;
  l.iMaxSpatialBitrate = UNSPECIFIED_BIT_RATE;
  l.iDLayerQp = 26;
  l.uiLevelIdc = LEVEL_UNKNOWN;
  // An unknown profile is not final: ParamValidationExt fills it in once the layer's role and the
  // entropy mode are settled. Main is named directly here because the entropy flag set beforehand
  // asks for CABAC, which Baseline does not have.
  l.uiProfileIdc = iEntropyCodingModeFlag ? PRO_MAIN : PRO_UNKNOWN;
  // Rounds up to the next multiple of 16, the macroblock size: 1080 + 15 = 1095, and clearing the
  // low four bits gives 1088. ParamValidationExt rejects layer sizes that are not such multiples.
  l.iVideoWidth = (l.iVideoWidth + 15) & ~15;
  l.iVideoHeight = (l.iVideoHeight + 15) & ~15;
  return 0;
}

// Transfers the full parameter set and brings related values into line with each other. Later
// steps read members assigned earlier, not the input, so the order matters: the bit rate limit
// needs the target, the layer rates need the clipped maximum, and the GOP size needs the clipped
// temporal layer count. The result is always 0; rejecting is left to ParamValidationExt.
int32_t TagQuelSvcCodingParam::ParamTranscode(const TagEncParamExt& kParam) {
  fMaxFrameRate = Clip3(kParam.fMaxFrameRate, 1.0f, 60.0f);
  iUsageType = kParam.iUsageType;
  iPicWidth = kParam.iPicWidth;
  iPicHeight = kParam.iPicHeight;
  iComplexityMode = kParam.iComplexityMode;
  iMultipleThreadIdc = kParam.iMultipleThreadIdc;
  bBalanceSliceLoad = kParam.bBalanceSliceLoad;
  iLoopFilterDisableIdc = kParam.iLoopFilterDisableIdc;
  iLoopFilterAlphaC0Offset = kParam.iLoopFilterAlphaC0Offset;
  iLoopFilterBetaOffset = kParam.iLoopFilterBetaOffset;
  iEntropyCodingModeFlag = kParam.iEntropyCodingModeFlag;
  bWriteCropWindow = kParam.bWriteCropWindow;
  iRCMode = kParam.iRCMode;
  bSimulcastAVC = kParam.bSimulcastAVC;
  iPaddingFlag = kParam.iPaddingFlag;
  iTargetBitrate = kParam.iTargetBitrate;
  iMaxQp = kParam.iMaxQp;
  iMinQp = kParam.iMinQp;
  uiMaxNalSize = kParam.uiMaxNalSize;
  bEnableDenoise = kParam.bEnableDenoise;
  bEnableSceneChangeDetect = kParam.bEnableSceneChangeDetect;
  bEnableBackgroundDetection = kParam.bEnableBackgroundDetection;
  bEnableAdaptiveQuant = kParam.bEnableAdaptiveQuant;
  bEnableFrameSkip = kParam.bEnableFrameSkip;
  bEnableLongTermReference = kParam.bEnableLongTermReference;
  iLtrMarkPeriod = kParam.iLtrMarkPeriod;
  bIsLosslessLink = kParam.bIsLosslessLink;
  bLimitRcOvershoot = kParam.bLimitRcOvershoot;
  iIdrBudgetPercent = kParam.iIdrBudgetPercent;
  bEmitScalableSei = kParam.bEmitScalableSei;
  bPrefixNalAddingCtrl = kParam.bPrefixNalAddingCtrl;
  sUsedPicRect.iLeft = 0;
  sUsedPicRect.iTop = 0;
  sUsedPicRect.iWidth = iPicWidth & ~1;
  sUsedPicRect.iHeight = iPicHeight & ~1;

  // A limit below the target is raised to the target: a target of 1000000 with a limit of 800000
  // gives 1000000. The unspecified marker is tested first so that it is passed on unchanged and
  // not compared as if it were a rate.
  if (kParam.iMaxBitrate == UNSPECIFIED_BIT_RATE)
    iMaxBitrate = UNSPECIFIED_BIT_RATE;
  else if (kParam.iMaxBitrate < iTargetBitrate)
    iMaxBitrate = iTargetBitrate;
  else
    iMaxBitrate = kParam.iMaxBitrate;

  // Long-term references for screen content are kept only on a lossless link. This has to happen
  // before iLTRRefNum is taken over below, because a disabled flag makes that count 0.
  if (iUsageType == SCREEN_CONTENT_USAGE && bEnableLongTermReference && !bIsLosslessLink)
    bEnableLongTermReference = false;

  iSpatialLayerNum = Clip3(kParam.iSpatialLayerNum, 1, MAX_SPATIAL_LAYER_NUM);
  iTemporalLayerNum = Clip3(kParam.iTemporalLayerNum, 1, MAX_TEMPORAL_LAYER_NUM);
  // Each temporal layer beyond the first doubles the GOP: one layer gives 1, three layers give 4
  // with two stages. DetermineTemporalSettings takes the logarithm of this power of two again.
  uiGopSize = 1u << (iTemporalLayerNum - 1);
  iGopStages = static_cast<uint8_t>(iTemporalLayerNum - 1);

  uiIntraPeriod = kParam.uiIntraPeriod;
  // All bits set is -1 in an unsigned field and is treated like 0, the value that the period
  // checks of ParamValidationExt skip.
  if (uiIntraPeriod == 0xFFFFFFFFu) uiIntraPeriod = 0;
  // Rounds the period up to a whole number of GOPs, since ParamValidationExt refuses anything
  // else. With a GOP of 4, a period of 30 becomes (30 / 4 + 1) * 4 = 32.
  if (uiIntraPeriod % uiGopSize != 0) uiIntraPeriod = (uiIntraPeriod / uiGopSize + 1) * uiGopSize;

  // Numbers from 1 to 16 are taken, -1 returns to automatic choice, and any other value leaves the
  // present setting alone. The tighter limit for the usage type is not applied at this point.
  if (kParam.iNumRefFrame >= 1 && kParam.iNumRefFrame <= 16)
    iNumRefFrame = kParam.iNumRefFrame;
  else if (kParam.iNumRefFrame == -1 && iNumRefFrame != -1)
    iNumRefFrame = -1;
  if (iNumRefFrame != -1 && iNumRefFrame > iMaxNumRefFrame) iMaxNumRefFrame = iNumRefFrame;

  iLTRRefNum = bEnableLongTermReference ? kParam.iLTRRefNum : 0;
  // An unknown strategy is ignored and the one already in the record stays, so the value passed on
  // is one that the later checks can handle.
  if (IsValidStrategy(kParam.eSpsPpsIdStrategy)) eSpsPpsIdStrategy = kParam.eSpsPpsIdStrategy;

  int32_t uiDefaultProfile = iEntropyCodingModeFlag ? PRO_HIGH : PRO_BASELINE;
  for (int i = 0; i < iSpatialLayerNum; ++i) {
    SSpatialLayerConfig& l = sSpatialLayers[i];
    const SSpatialLayerConfig& s = kParam.sSpatialLayers[i];
    TagDLayerParam& d = sDLayers[i];
    l.uiProfileIdc = s.uiProfileIdc != PRO_UNKNOWN ? s.uiProfileIdc : uiDefaultProfile;
    // Comes after the assignment above on purpose: layer 0 gets the plain AVC default and the
    // layers over it get scalable baseline. With simulcast each layer is a stream of its own, so
    // all of them keep the AVC default.
    if (!bSimulcastAVC) uiDefaultProfile = PRO_SCALABLE_BASELINE;
    l.uiLevelIdc = s.uiLevelIdc;
    l.iDLayerQp = s.iDLayerQp;
    d.fInputFrameRate = fMaxFrameRate;
    // Uses the clipped maximum as its upper bound, so a layer never runs faster than the input. As
    // that maximum is at least 1 for an ordinary number, the two bounds cannot cross.
    const float fLayerRate = Clip3(s.fFrameRate, 1.0f, fMaxFrameRate);
    l.fFrameRate = fLayerRate;
    d.fOutputFrameRate = fLayerRate;
    // A layer cannot be larger than the picture. A picture size that is zero or negative makes the
    // upper bound 0, which keeps the clip range valid; the resulting 0 is refused by validation.
    l.iVideoWidth = Clip3(s.iVideoWidth, 0, iPicWidth > 0 ? iPicWidth : 0);
    l.iVideoHeight = Clip3(s.iVideoHeight, 0, iPicHeight > 0 ? iPicHeight : 0);
    l.iSpatialBitrate = s.iSpatialBitrate;
    l.iMaxSpatialBitrate = s.iMaxSpatialBitrate;
    // A lone layer stands for the whole picture, so its missing sizes and rates come from the
    // general settings. With several layers there is no such obvious source: a size of 0 stays 0
    // and fails in ParamValidationExt.
    if (iSpatialLayerNum == 1) {
      if (l.iVideoWidth == 0) l.iVideoWidth = iPicWidth;
      if (l.iVideoHeight == 0) l.iVideoHeight = iPicHeight;
      if (l.iSpatialBitrate == 0) l.iSpatialBitrate = iTargetBitrate;
      if (l.iMaxSpatialBitrate == 0) l.iMaxSpatialBitrate = iMaxBitrate;
    }
    l.sSliceArgument = s.sSliceArgument;
    l.bVuiSignalTypeFlag = s.bVuiSignalTypeFlag;
    l.uiVuiVideoFormat = s.uiVuiVideoFormat;
    l.bVuiFullRange = s.bVuiFullRange;
    l.bVuiColourDescFlag = s.bVuiColourDescFlag;
    l.uiVuiColourPrimaries = s.uiVuiColourPrimaries;
    l.uiVuiTransfer = s.uiVuiTransfer;
    l.uiVuiMatrix = s.uiVuiMatrix;
    l.bVuiAspectRatioFlag = s.bVuiAspectRatioFlag;
    l.eAspectRatio = s.eAspectRatio;
    l.uiSarWidth = s.uiSarWidth;
    l.uiSarHeight = s.uiSarHeight;
  }
  // The coded size has to be copied before the rounding below, or the real picture size would be
  // lost. A layer of 1920 x 1080 ends with 1080 as coded height and 1088 as layer height.
  for (int i = 0; i < iSpatialLayerNum; ++i) {
    SSpatialLayerConfig& l = sSpatialLayers[i];
    sDLayers[i].iCodedWidth = l.iVideoWidth;
    sDLayers[i].iCodedHeight = l.iVideoHeight;
    l.iVideoWidth = (l.iVideoWidth + 15) & ~15;
    l.iVideoHeight = (l.iVideoHeight + 15) & ~15;
  }
  return 0;
}

// Works out, for each spatial layer, which coding positions of a GOP it codes and with what
// temporal id. Expects uiGopSize to be a power of two and the layer frame rates to be set, as
// ParamTranscode leaves them. A failure returns at once, with the earlier layers already updated.
int32_t TagQuelSvcCodingParam::DetermineTemporalSettings() {
  const int32_t iDecStages = Log2Floor(uiGopSize);
  if (iDecStages > 3) return ENC_RESULT_INVALID_INPUT;
  for (int i = 0; i < iSpatialLayerNum && i < MAX_SPATIAL_LAYER_NUM; ++i) {
    TagDLayerParam& d = sDLayers[i];
    if (d.fOutputFrameRate <= 0.0f || d.fInputFrameRate <= 0.0f) return ENC_RESULT_INVALID_INPUT;
    int32_t a = 0, b = 0;
    // The shift counts the halvings from the maximum rate down to the layer's output rate, in two
    // parts: input to output and maximum to input. At 60, 60 and 30 frames per second a is 1, b is
    // 0 and the shift is 1. Ratios that are not powers of two cannot be made by dropping pictures
    // regularly and are refused.
    if (!WholeLog2(d.fInputFrameRate / d.fOutputFrameRate, &a)) return ENC_RESULT_INVALID_INPUT;
    if (!WholeLog2(fMaxFrameRate / d.fInputFrameRate, &b)) return ENC_RESULT_INVALID_INPUT;
    d.iTemporalRateShift = a + b;
    if (d.iTemporalRateShift < 0) return ENC_RESULT_INVALID_INPUT;
    // 255 marks the coding positions this layer leaves out. The loop below overwrites just the
    // positions that it codes.
    memset(d.uiTemporalIdByCodingIdx, 255, sizeof(d.uiTemporalIdByCodingIdx));
    d.iTopTemporalId = 0;
    // The mask keeps every 2^shift-th position: a shift of 1 gives mask 1 and so the even ones.
    // The separate case for 31 and above avoids shifting a 32-bit value by its full width, which
    // is undefined.
    const uint32_t uiMask = d.iTemporalRateShift >= 31 ? 0xFFFFFFFFu : ((1u << d.iTemporalRateShift) - 1u);
    // With a GOP of 8 and a shift of 1 the positions 0, 2, 4, 6 and 8 receive the ids 0, 2, 1, 2
    // and 0, so the top id is 2. The end position is included because it opens the next GOP.
    for (uint32_t k = 0; k <= uiGopSize && k < 17; ++k) {
      if ((k & uiMask) != 0) continue;
      const uint8_t uiTid = g_kuiTemporalIdListTable[iDecStages][k];
      d.uiTemporalIdByCodingIdx[k] = uiTid;
      if (uiTid > d.iTopTemporalId) d.iTopTemporalId = uiTid;
    }
    // Stages left for this layer after the rate reduction: 3 - 1 = 2 in a GOP of 8 at half rate. A
    // negative number means that the layer asks for more halvings than the GOP has, such as half
    // rate with a GOP of 1.
    d.iLayerGopStages = iDecStages - d.iTemporalRateShift;
    if (d.iLayerGopStages < 0) return ENC_RESULT_INVALID_INPUT;
  }
  iGopStages = static_cast<uint8_t>(iDecStages);
  return 0;
}

// ---------------------------------------------------------------------------
// Single settings

void CheckProfileSetting(TagLogContext* pLogCtx, TagQuelSvcCodingParam* pParam, int32_t iLayer, int32_t uiProfileIdc) {
  // Stores the requested profile and then replaces it if the layer cannot carry it. The base
  // layer, and each simulcast layer, must be plain AVC and otherwise falls back to unknown, which
  // ParamValidationExt later resolves. Upper SVC layers must be scalable and fall back to scalable
  // baseline.
  SSpatialLayerConfig& l = pParam->sSpatialLayers[iLayer];
  l.uiProfileIdc = uiProfileIdc;
  const bool bAvcProfile = uiProfileIdc == PRO_BASELINE || uiProfileIdc == PRO_MAIN || uiProfileIdc == PRO_HIGH;
  if (pParam->bSimulcastAVC || iLayer == 0) {
    if (!bAvcProfile) {
      // An unknown profile is the normal "choose for me" request on these layers, so it passes
      // without a warning.
      if (uiProfileIdc != PRO_UNKNOWN)
        QuelLog(pLogCtx, LOG_LEVEL_WARNING, "layerId(%d) doesn't support profile(%d), change to UNSPECIFIC profile",
                iLayer, uiProfileIdc);
      l.uiProfileIdc = PRO_UNKNOWN;
    }
  } else if (uiProfileIdc != PRO_SCALABLE_BASELINE && uiProfileIdc != PRO_SCALABLE_HIGH) {
    QuelLog(pLogCtx, LOG_LEVEL_WARNING, "layerId(%d) doesn't support profile(%d), change to scalable baseline profile",
            iLayer, uiProfileIdc);
    l.uiProfileIdc = PRO_SCALABLE_BASELINE;
  }
}

// Accepts an id only if kLevelBitrates has it and otherwise stores LEVEL_UNKNOWN without a
// message. Later bit rate checks can therefore rely on a stored level being either a table entry
// or that one marker.
void CheckLevelSetting(TagLogContext* /*pLogCtx*/, TagQuelSvcCodingParam* pParam, int32_t iLayer, int32_t uiLevelIdc) {
  int32_t uiResult = LEVEL_UNKNOWN;
  for (int i = 0; i < kiLevelCount; ++i)
    if (static_cast<int32_t>(kLevelBitrates[i].uiLevelIdc) == uiLevelIdc) uiResult = uiLevelIdc;
  pParam->sSpatialLayers[iLayer].uiLevelIdc = uiResult;
}

// Takes a requested number within 1 to 6 for camera video, or 1 to 8 for screen content, and turns
// anything else into automatic choice. iMaxNumRefFrame is left alone; QuelCheckRefFrameLimitation
// brings it up to date.
void CheckReferenceNumSetting(TagLogContext* pLogCtx, TagQuelSvcCodingParam* pParam, int32_t iNumRef) {
  const int32_t iMax = MaxRefForUsage(pParam->iUsageType);
  if (iNumRef >= 1 && iNumRef <= iMax) {
    pParam->iNumRefFrame = iNumRef;
  } else {
    QuelLog(pLogCtx, LOG_LEVEL_WARNING, "doesn't support the number of reference frame(%d) change to auto select mode",
            iNumRef);
    pParam->iNumRefFrame = -1;
  }
}

// Settles how many reference frames the stream uses from the GOP size, the long-term references
// and the usage type. iNumRefFrame always ends as the computed need, while a larger request
// survives only in iMaxNumRefFrame. It corrects and never refuses, so the result is always 0.
int32_t QuelCheckRefFrameLimitation(TagLogContext* pLogCtx, TagQuelSvcCodingParam* pParam) {
  const bool bScreen = pParam->iUsageType == SCREEN_CONTENT_USAGE;
  if (!pParam->bEnableLongTermReference) {
    pParam->iLTRRefNum = 0;
  } else {
    // The long-term count is not free: it is 4 for screen content and 2 for camera video, and
    // other values are overwritten.
    const int32_t iSupported = bScreen ? 4 : 2;
    if (pParam->iLTRRefNum != iSupported) {
      QuelLog(pLogCtx, LOG_LEVEL_WARNING, "iLTRRefNum(%d) does not equal to currently supported %d, will be reset",
              pParam->iLTRRefNum, iSupported);
      pParam->iLTRRefNum = iSupported;
    }
  }
  const int32_t iGop = static_cast<int32_t>(pParam->uiGopSize);
  int32_t iTemporalNeed;
  // Screen content with long-term references needs one short-term reference per temporal stage,
  // other streams need half the GOP, and both need at least one. For a GOP of 8 that is 3 + 4 = 7
  // against 4 + 2 = 6 for camera video with long-term references, within the caps of 8 and 6.
  if (bScreen && pParam->bEnableLongTermReference)
    iTemporalNeed = Log2Floor(pParam->uiGopSize) > 1 ? Log2Floor(pParam->uiGopSize) : 1;
  else
    iTemporalNeed = iGop / 2 > 1 ? iGop / 2 : 1;
  int32_t iNeeded;
  // A period of 1 makes every picture intra, so neither temporal layers nor long-term references
  // add to the need.
  if (pParam->uiIntraPeriod == 1) {
    iNeeded = 1;
  } else {
    iNeeded = pParam->iLTRRefNum + iTemporalNeed;
    const int32_t iMax = MaxRefForUsage(pParam->iUsageType);
    if (iNeeded > iMax) iNeeded = iMax;
  }
  // Automatic choice has no request to compare, so only the maximum is raised to the need. The
  // maximum is never lowered in this function, which keeps a smaller need from causing a new
  // sequence.
  if (pParam->iNumRefFrame == -1) {
    if (pParam->iMaxNumRefFrame < iNeeded) pParam->iMaxNumRefFrame = iNeeded;
  } else if (pParam->iNumRefFrame < iNeeded) {
    QuelLog(pLogCtx, LOG_LEVEL_WARNING,
            "iNumRefFrame(%d) setting does not support the temporal and LTR setting, will be reset to %d",
            pParam->iNumRefFrame, iNeeded);
    if (pParam->iMaxNumRefFrame < iNeeded) pParam->iMaxNumRefFrame = iNeeded;
  } else if (pParam->iMaxNumRefFrame < pParam->iNumRefFrame) {
    pParam->iMaxNumRefFrame = pParam->iNumRefFrame;
  }
  // Overwrites the request in every case. With a need of 1 and a request of 5 the record ends with
  // iNumRefFrame 1 and iMaxNumRefFrame 5.
  pParam->iNumRefFrame = iNeeded;
  return 0;
}

// Checks one layer's target and maximum rate against its level, and completes them: a missing
// maximum comes from the level, and a maximum too high for the level raises the level. The layer
// may thus be changed even when the function goes on to fail.
int32_t QuelBitRateVerification(TagLogContext* pLogCtx, SSpatialLayerConfig* pLayer, int32_t iLayerId) {
  // The target has to allow at least one bit per frame: at 30 frames per second, 29 bits per
  // second is refused and 30 passes.
  if (pLayer->iSpatialBitrate <= 0 || static_cast<float>(pLayer->iSpatialBitrate) < pLayer->fFrameRate) {
    QuelLog(pLogCtx, LOG_LEVEL_ERROR, "Invalid bitrate settings in layer %d, bitrate= %d at FrameRate(%f)", iLayerId,
            pLayer->iSpatialBitrate, pLayer->fFrameRate);
    return ENC_RESULT_UNSUPPORTED;
  }
  const int iLevel = LevelIndex(pLayer->uiLevelIdc);
  const int64_t iLevelMax = static_cast<int64_t>(kLevelBitrates[iLevel].uiMaxBR) * kuiCpbBrFactor;
  const int64_t iTopMax = static_cast<int64_t>(kLevelBitrates[kiLevelCount - 1].uiMaxBR) * kuiCpbBrFactor;
  // A missing or impossible maximum is replaced by the limit of the layer's own level, not of the
  // highest one. At level id 10 this gives 64 * 1200 = 76800, so a target of 100000 is then
  // refused by the comparison at the end.
  if (pLayer->iMaxSpatialBitrate == UNSPECIFIED_BIT_RATE || pLayer->iMaxSpatialBitrate > iTopMax) {
    pLayer->iMaxSpatialBitrate = static_cast<int32_t>(iLevelMax);
    QuelLog(pLogCtx, LOG_LEVEL_INFO,
            "Current MaxSpatialBitrate is invalid (UNSPECIFIED_BIT_RATE or larger than LEVEL5_2) but level setting "
            "is valid, set iMaxSpatialBitrate to %d from level (%d)",
            pLayer->iMaxSpatialBitrate, pLayer->uiLevelIdc);
  } else if (pLayer->iMaxSpatialBitrate > iLevelMax) {
    // Searches upward from the current level for the lowest that allows the maximum: 15000000 is
    // over the 12000000 of id 30 and leads to id 31 with 16800000. The search need not reach the
    // last entry, since the one before it has the same rate and the maximum was already held below
    // that.
    int32_t uiNewLevel = pLayer->uiLevelIdc;
    for (int i = iLevel; i < kiLevelCount - 1; ++i) {
      if (static_cast<int64_t>(kLevelBitrates[i].uiMaxBR) * kuiCpbBrFactor >= pLayer->iMaxSpatialBitrate) {
        uiNewLevel = static_cast<int32_t>(kLevelBitrates[i].uiLevelIdc);
        break;
      }
    }
    QuelLog(pLogCtx, LOG_LEVEL_INFO, "LevelIdc is changed from (%d) to (%d) according to the iMaxSpatialBitrate(%d)",
            pLayer->uiLevelIdc, uiNewLevel, pLayer->iMaxSpatialBitrate);
    pLayer->uiLevelIdc = uiNewLevel;
  }
  // Equality is allowed but logged, as it leaves rate control no room above the target. A maximum
  // below the target contradicts itself and is an error.
  if (pLayer->iMaxSpatialBitrate == pLayer->iSpatialBitrate) {
    QuelLog(pLogCtx, LOG_LEVEL_INFO,
            "Setting MaxSpatialBitrate (%d) the same at SpatialBitrate (%d) will make the actual bit rate lower than "
            "SpatialBitrate",
            pLayer->iMaxSpatialBitrate, pLayer->iSpatialBitrate);
  } else if (pLayer->iMaxSpatialBitrate < pLayer->iSpatialBitrate) {
    QuelLog(pLogCtx, LOG_LEVEL_ERROR,
            "MaxSpatialBitrate (%d) should be larger than SpatialBitrate (%d), considering it as error setting",
            pLayer->iMaxSpatialBitrate, pLayer->iSpatialBitrate);
    return ENC_RESULT_UNSUPPORTED;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Slicing

int32_t SliceArgumentValidationFixedSliceMode(TagLogContext* pLogCtx, SSliceArgument* pArg, int32_t iRCMode,
                                              int32_t iPicWidth, int32_t iPicHeight) {
  // Counts macroblocks with partial ones included, so a height of 1080 gives 68 rows. The slice
  // sizes computed below add up to iMbNum in each path that keeps several slices.
  const int32_t iMbWidth = (iPicWidth + 15) >> 4;
  const int32_t iMbHeight = (iPicHeight + 15) >> 4;
  const int32_t iMbNum = iMbWidth * iMbHeight;
  pArg->uiSliceSizeConstraint = 0;
  // No count given means one slice per core. The count from CPU detection is preferred and
  // GetCPUCount serves as the fallback when detection reports none.
  if (pArg->uiSliceNum == 0) {
    int iCores = 0;
    QuelCPUFeatureDetect(&iCores);
    if (iCores <= 0) iCores = GetCPUCount();
    pArg->uiSliceNum = static_cast<uint32_t>(iCores);
  }
  // A single slice, or a frame too small to divide, is not an error: the argument is switched to
  // single-slice mode and 0 is returned. Callers therefore have to read the mode again afterwards.
  if (pArg->uiSliceNum < 2 || iMbNum < kiMinNumMbPerSlice) {
    if (pArg->uiSliceNum < 2)
      QuelLog(pLogCtx, LOG_LEVEL_INFO,
              "SliceArgumentValidationFixedSliceMode(), uiSliceNum(%d) you set for SM_FIXEDSLCNUM_SLICE, now turn to "
              "SM_SINGLE_SLICE type!",
              pArg->uiSliceNum);
    if (iMbNum < kiMinNumMbPerSlice)
      QuelLog(pLogCtx, LOG_LEVEL_INFO,
              "SliceArgumentValidationFixedSliceMode(), uiSliceNum(%d) you set for SM_FIXEDSLCNUM_SLICE, now turn to "
              "SM_SINGLE_SLICE type as CountMbNum less than MIN_NUM_MB_PER_SLICE!",
              pArg->uiSliceNum);
    SetSingleSlice(pArg);
    return 0;
  }
  if (pArg->uiSliceNum > MAX_SLICES_NUM_TMP) {
    QuelLog(pLogCtx, LOG_LEVEL_WARNING,
            "SliceArgumentValidationFixedSliceMode(), uiSliceNum exceed MAX_SLICES_NUM! So setting slice num eqaul to "
            "MAX_SLICES_NUM(%d)!",
            MAX_SLICES_NUM_TMP);
    pArg->uiSliceNum = MAX_SLICES_NUM_TMP;
  }
  int32_t iCount = static_cast<int32_t>(pArg->uiSliceNum);
  if (iRCMode != RC_DISABLED_MODE) {
    // With rate control on, every slice but the last is a whole multiple of iGom macroblocks,
    // which is two macroblock rows in narrow pictures and four from a width of 31 macroblocks. A
    // picture 40 macroblocks wide gives 160.
    const int32_t iGom = iMbWidth * (iMbWidth < 31 ? 2 : 4);
    const int32_t iRequested = iCount;
    // Lowers the count until each slice can hold one iGom, going down to even numbers. With 1200
    // macroblocks and an iGom of 160, eight slices need 1280, so the count becomes 6, which needs
    // 960. From 2 the step gives 0, which the next line lifts to 1.
    while (iCount > 1 && iCount * iGom > iMbNum) {
      iCount = (iCount - 1) & ~1;
      if (iCount < 1) iCount = 1;
    }
    if (iCount != iRequested)
      QuelLog(pLogCtx, LOG_LEVEL_WARNING,
              "SliceArgumentValidationFixedSliceMode(), unsupported setting with Resolution and uiSliceNum combination "
              "under RC on! So uiSliceNum is changed to %d!",
              iCount);
    if (iCount == 1) {
      SetSingleSlice(pArg);
      return 0;
    }
    // Rounds the average slice length to the nearest whole number of units. For 1200 macroblocks,
    // four slices and an iGom of 160 the average is 1.875 units, which gives 2 units or 320
    // macroblocks per slice.
    int32_t iGomsPerSlice = static_cast<int32_t>(static_cast<double>(iMbNum) / iCount / iGom + 0.5);
    if (iGomsPerSlice < 1) iGomsPerSlice = 1;
    int32_t iAssigned = 0;
    bool bOk = true;
    for (int32_t i = 0; i < iCount - 1; ++i) {
      // Reserves one unit for each later slice, so that rounding up cannot use up the picture
      // early. In the example the first slice has room for 1200 - 3 * 160 = 720, cut to 640, and
      // takes 320.
      int32_t iRoom = (iMbNum - iAssigned) - (iCount - 1 - i) * iGom;
      iRoom = iRoom / iGom * iGom;
      const int32_t n = iGomsPerSlice * iGom < iRoom ? iGomsPerSlice * iGom : iRoom;
      if (n <= 0) {
        bOk = false;
        break;
      }
      pArg->uiSliceMbNum[i] = static_cast<uint32_t>(n);
      iAssigned += n;
    }
    // The last slice takes what is left, whole units or not: 1200 - 3 * 320 = 240 in the example.
    // Fewer than one unit there, or no room for an earlier slice, means that the combination
    // cannot work and is refused.
    const int32_t iLast = iMbNum - iAssigned;
    if (!bOk || iLast < iGom) {
      QuelLog(pLogCtx, LOG_LEVEL_ERROR,
              "SliceArgumentValidationFixedSliceMode(), unsupported setting with Resolution and uiSliceNum (%d) "
              "combination  under RC on! Consider setting single slice with this resolution!",
              iCount);
      return ENC_RESULT_UNSUPPORTED;
    }
    pArg->uiSliceMbNum[iCount - 1] = static_cast<uint32_t>(iLast);
    // Clears the unused tail so that sizes from an earlier, larger slice count do not remain in
    // the record.
    for (int32_t i = iCount; i < MAX_SLICES_NUM_TMP; ++i) pArg->uiSliceMbNum[i] = 0;
    pArg->uiSliceNum = static_cast<uint32_t>(iCount);
    return 0;
  }
  // Without rate control the units do not matter and the macroblocks are shared evenly, with the
  // remainder in the last slice: 1200 in seven slices gives six of 171 and one of 174. More slices
  // than macroblocks makes iPer 0 and leads to a single slice.
  const int32_t iPer = iMbNum / iCount;
  const int32_t iLast = iMbNum - iPer * (iCount - 1);
  if (iPer == 0 || iLast <= 0) {
    QuelLog(pLogCtx, LOG_LEVEL_WARNING,
            "SliceArgumentValidationFixedSliceMode(), invalid uiSliceMbNum (%d) settings!,now turn to "
            "SM_SINGLE_SLICE type",
            iPer);
    SetSingleSlice(pArg);
    return 0;
  }
  for (int32_t i = 0; i < iCount - 1; ++i) pArg->uiSliceMbNum[i] = static_cast<uint32_t>(iPer);
  pArg->uiSliceMbNum[iCount - 1] = static_cast<uint32_t>(iLast);
  for (int32_t i = iCount; i < MAX_SLICES_NUM_TMP; ++i) pArg->uiSliceMbNum[i] = 0;
  pArg->uiSliceNum = static_cast<uint32_t>(iCount);
  return 0;
}

// Makes a caller's list of slice sizes cover the frame exactly and derives the slice count from
// it. For 100 macroblocks, 40, 40, 40 becomes 40, 40, 20, and 40, 40 gains a third slice of 20. A
// zero entry ends the list.
bool CheckRasterMultiSliceSetting(int32_t iMbNumInFrame, SSliceArgument* pArg) {
  int32_t iSum = 0;
  int32_t iCount = 0;
  while (iCount < MAX_SLICES_NUM_TMP && iSum < iMbNumInFrame && pArg->uiSliceMbNum[iCount] > 0) {
    const uint32_t uiEntry = pArg->uiSliceMbNum[iCount];
    // Compared as unsigned, so a huge entry is cut down to the rest and does not turn negative.
    // The loop condition keeps the remainder above zero, which makes the cast valid.
    if (uiEntry >= static_cast<uint32_t>(iMbNumInFrame - iSum)) {
      pArg->uiSliceMbNum[iCount] = static_cast<uint32_t>(iMbNumInFrame - iSum);
      iSum = iMbNumInFrame;
    } else {
      iSum += static_cast<int32_t>(uiEntry);
    }
    ++iCount;
  }
  if (iSum < iMbNumInFrame) {
    // The leftover needs a slice of its own. If all entries are in use there is nowhere to put it,
    // so the list is refused and uiSliceNum stays unchanged.
    if (iCount >= MAX_SLICES_NUM_TMP) return false;
    pArg->uiSliceMbNum[iCount++] = static_cast<uint32_t>(iMbNumInFrame - iSum);
  }
  for (int32_t i = iCount; i < MAX_SLICES_NUM_TMP; ++i) pArg->uiSliceMbNum[i] = 0;
  pArg->uiSliceNum = static_cast<uint32_t>(iCount);
  return true;
}

// ---------------------------------------------------------------------------
// Validation

int32_t ParamValidationExt(TagLogContext* pLogCtx, TagQuelSvcCodingParam* pCodingParam) {
  // Main entry to validation: checks the general settings, then each layer's size, profile, level
  // and slicing, then resolves open profiles, and ends in ParamValidation. Many conflicts are
  // corrected in the record with a log line, and only those that have no sensible correction
  // return a code. The record may be partly corrected when a code is returned.
  if (!pCodingParam) return ENC_RESULT_INVALID_INPUT;
  TagQuelSvcCodingParam* p = pCodingParam;
  if (p->iUsageType != CAMERA_VIDEO_USAGE && p->iUsageType != SCREEN_CONTENT_USAGE) {
    QuelLog(pLogCtx, LOG_LEVEL_ERROR, "ParamValidationExt(),Invalid usage type = %d", p->iUsageType);
    return ENC_RESULT_UNSUPPORTED;
  }
  // ParamTranscode makes the same correction, but a record can also reach this point after single
  // settings were changed in it, as QuelEncoderApplyLTR does.
  if (p->iUsageType == SCREEN_CONTENT_USAGE && !p->bIsLosslessLink && p->bEnableLongTermReference) {
    QuelLog(pLogCtx, LOG_LEVEL_WARNING,
            "ParamValidationExt(), setting lossy link for LTR under screen, which is not supported yet! Auto disabled "
            "LTR!");
    p->bEnableLongTermReference = false;
  }
  if (p->iSpatialLayerNum < 1 || p->iSpatialLayerNum > MAX_SPATIAL_LAYER_NUM) {
    QuelLog(pLogCtx, LOG_LEVEL_ERROR, "ParamValidationExt(), monitor invalid pCodingParam->iSpatialLayerNum: %d!",
            p->iSpatialLayerNum);
    return ENC_RESULT_UNSUPPORTED;
  }
  if (p->iTemporalLayerNum < 1 || p->iTemporalLayerNum > MAX_TEMPORAL_LAYER_NUM) {
    QuelLog(pLogCtx, LOG_LEVEL_ERROR, "ParamValidationExt(), monitor invalid pCodingParam->iTemporalLayerNum: %d!",
            p->iTemporalLayerNum);
    return ENC_RESULT_UNSUPPORTED;
  }
  if (p->uiGopSize < 1 || p->uiGopSize > 8) {
    QuelLog(pLogCtx, LOG_LEVEL_ERROR, "ParamValidationExt(), monitor invalid pCodingParam->uiGopSize: %d!",
            p->uiGopSize);
    return ENC_RESULT_UNSUPPORTED;
  }
  // A period of 0 skips both period tests. Otherwise an intra picture has to fall on a GOP
  // boundary, so the period must be at least one GOP and a whole multiple of it.
  if (p->uiIntraPeriod != 0 && p->uiIntraPeriod < p->uiGopSize) {
    QuelLog(pLogCtx, LOG_LEVEL_ERROR,
            "ParamValidationExt(), uiIntraPeriod(%d) should be not less than that of uiGopSize(%d) or -1 specified!",
            p->uiIntraPeriod, p->uiGopSize);
    return ENC_RESULT_UNSUPPORTED;
  }
  if (p->uiIntraPeriod != 0 && (p->uiIntraPeriod % p->uiGopSize) != 0) {
    QuelLog(pLogCtx, LOG_LEVEL_ERROR,
            "ParamValidationExt(), uiIntraPeriod(%d) should be multiple of uiGopSize(%d) or -1 specified!",
            p->uiIntraPeriod, p->uiGopSize);
    return ENC_RESULT_UNSUPPORTED;
  }
  // Any request but exactly one thread counts as multi-threaded here, including 0, which
  // GetMultipleThreadIdc later resolves from the number of cores.
  p->bMultiThreadCoding = p->iMultipleThreadIdc != 1;

  if (IsListingStrategy(p->eSpsPpsIdStrategy)) {
    if (p->iSpatialLayerNum > 1 && !p->bSimulcastAVC) {
      QuelLog(pLogCtx, LOG_LEVEL_WARNING,
              "ParamValidationExt(), eSpsPpsIdStrategy setting (%d) with multiple svc SpatialLayers (%d) not "
              "supported! eSpsPpsIdStrategy adjusted to CONSTANT_ID",
              p->eSpsPpsIdStrategy, p->iSpatialLayerNum);
      p->eSpsPpsIdStrategy = CONSTANT_ID;
    }
    if (p->iUsageType == SCREEN_CONTENT_USAGE) {
      QuelLog(pLogCtx, LOG_LEVEL_WARNING,
              "ParamValidationExt(), eSpsPpsIdStrategy setting (%d) with iUsageType (%d) not supported! "
              "eSpsPpsIdStrategy adjusted to CONSTANT_ID",
              p->eSpsPpsIdStrategy, p->iUsageType);
      p->eSpsPpsIdStrategy = CONSTANT_ID;
    }
    // Asks again whether the strategy is a listing one, because the two corrections above may
    // already have replaced it by CONSTANT_ID. Only a strategy that is still unsupported is turned
    // into INCREASING_ID.
    if (p->bSimulcastAVC && IsListingStrategy(p->eSpsPpsIdStrategy)) {
      QuelLog(pLogCtx, LOG_LEVEL_INFO,
              "ParamValidationExt(), eSpsPpsIdStrategy(%d) under bSimulcastAVC(%d) not supported yet, adjusted to "
              "INCREASING_ID",
              p->eSpsPpsIdStrategy, p->bSimulcastAVC);
      p->eSpsPpsIdStrategy = INCREASING_ID;
    }
  }
  if (p->bSimulcastAVC && p->bPrefixNalAddingCtrl) {
    QuelLog(pLogCtx, LOG_LEVEL_INFO,
            "ParamValidationExt(), bSimulcastAVC(%d) is not compatible with bPrefixNalAddingCtrl(%d) true, adjusted "
            "bPrefixNalAddingCtrl to false",
            p->bSimulcastAVC, p->bPrefixNalAddingCtrl);
    p->bPrefixNalAddingCtrl = false;
  }

  for (int i = 0; i < p->iSpatialLayerNum; ++i) {
    SSpatialLayerConfig& l = p->sSpatialLayers[i];
    // Fills in the picture size only when the single layer has neither dimension. The size is
    // taken without rounding, so the test for multiples of 16 below applies to it as well.
    if (l.iVideoWidth == 0 && l.iVideoHeight == 0 && p->iPicWidth > 0 && p->iPicHeight > 0 &&
        p->iSpatialLayerNum == 1) {
      l.iVideoWidth = p->iPicWidth;
      l.iVideoHeight = p->iPicHeight;
      QuelLog(pLogCtx, LOG_LEVEL_DEBUG,
              "ParamValidationExt(), layer resolution is not set, set to general resolution %d x %d", p->iPicWidth,
              p->iPicHeight);
    }
    // Multiplied in 64 bits, since two large int values would overflow before the comparison. The
    // signs are tested separately because two negative sizes would give a positive area.
    const int64_t iArea = static_cast<int64_t>(l.iVideoWidth) * l.iVideoHeight;
    if (l.iVideoWidth <= 0 || l.iVideoHeight <= 0 || iArea > kiMaxLayerArea) {
      QuelLog(pLogCtx, LOG_LEVEL_ERROR,
              "ParamValidationExt(), width > 0, height > 0, width * height <= %d, invalid %d x %d in dependency layer "
              "settings!",
              kiMaxLayerArea, l.iVideoWidth, l.iVideoHeight);
      return ENC_RESULT_UNSUPPORTED;
    }
    if ((l.iVideoWidth & 15) != 0 || (l.iVideoHeight & 15) != 0) {
      QuelLog(pLogCtx, LOG_LEVEL_ERROR,
              "ParamValidationExt(), in layer #%d iWidth x iHeight(%d x %d) both should be multiple of 16, can not "
              "support with arbitrary size currently!",
              i, l.iVideoWidth, l.iVideoHeight);
      return ENC_RESULT_UNSUPPORTED;
    }
    SSliceArgument& arg = l.sSliceArgument;
    if (arg.uiSliceMode < SM_SINGLE_SLICE || arg.uiSliceMode > SM_SIZELIMITED_SLICE) {
      QuelLog(pLogCtx, LOG_LEVEL_ERROR, "ParamValidationExt(), invalid uiSliceMode (%d) settings!", arg.uiSliceMode);
      return ENC_RESULT_UNSUPPORTED;
    }
    if (p->uiMaxNalSize != 0 && arg.uiSliceMode != SM_SIZELIMITED_SLICE)
      QuelLog(pLogCtx, LOG_LEVEL_WARNING,
              "ParamValidationExt(), current layer %d uiSliceMode (%d) settings may not fulfill MaxNalSize = %d", i,
              arg.uiSliceMode, p->uiMaxNalSize);
    CheckProfileSetting(pLogCtx, p, i, l.uiProfileIdc);
    CheckLevelSetting(pLogCtx, p, i, l.uiLevelIdc);

    const int32_t iMbWidth = l.iVideoWidth >> 4;
    const int32_t iMbHeight = l.iVideoHeight >> 4;
    const int32_t iMbNum = iMbWidth * iMbHeight;
    // A layer of one macroblock cannot be divided, whatever mode was asked for. For it and for
    // single-slice requests the other slice fields are reset and the remaining slice checks are
    // skipped.
    if ((l.iVideoWidth <= 16 && l.iVideoHeight <= 16) || arg.uiSliceMode == SM_SINGLE_SLICE) {
      SetSingleSlice(&arg);
      continue;
    }
    if (arg.uiSliceMode == SM_FIXEDSLCNUM_SLICE) {
      if (SliceArgumentValidationFixedSliceMode(pLogCtx, &arg, p->iRCMode, l.iVideoWidth, l.iVideoHeight) != 0)
        return ENC_RESULT_UNSUPPORTED;
      continue;
    }
    if (arg.uiSliceMode == SM_RASTER_SLICE) {
      arg.uiSliceSizeConstraint = 0;
      // A zero first entry asks for one slice per macroblock row. This works only while the rows
      // fit into the slice table, hence the height limit of 16 times its length. A 640 x 480 layer
      // would get 30 slices of 40 macroblocks.
      if (arg.uiSliceMbNum[0] == 0) {
        if (l.iVideoHeight > MAX_SLICES_NUM_TMP * 16) {
          QuelLog(pLogCtx, LOG_LEVEL_ERROR, "ParamValidationExt(), invalid uiSliceNum (%d) settings more than MAX(%d)!",
                  iMbHeight, MAX_SLICES_NUM_TMP);
          return ENC_RESULT_UNSUPPORTED;
        }
        arg.uiSliceNum = static_cast<uint32_t>(iMbHeight);
        for (int32_t k = 0; k < MAX_SLICES_NUM_TMP; ++k)
          arg.uiSliceMbNum[k] = k < iMbHeight ? static_cast<uint32_t>(iMbWidth) : 0u;
      } else if (!CheckRasterMultiSliceSetting(iMbNum, &arg)) {
        QuelLog(pLogCtx, LOG_LEVEL_ERROR, "ParamValidationExt(), invalid uiSliceMbNum (%d) settings!",
                arg.uiSliceMbNum[0]);
        return ENC_RESULT_UNSUPPORTED;
      }
      if (arg.uiSliceNum < 1 || arg.uiSliceNum > MAX_SLICES_NUM_TMP) {
        QuelLog(pLogCtx, LOG_LEVEL_ERROR, "ParamValidationExt(), invalid uiSliceNum (%d) in SM_RASTER_SLICE settings!",
                arg.uiSliceNum);
        return ENC_RESULT_UNSUPPORTED;
      }
      if (arg.uiSliceNum == 1) {
        QuelLog(pLogCtx, LOG_LEVEL_WARNING,
                "ParamValidationExt(), pSlice setting for SM_RASTER_SLICE now turn to SM_SINGLE_SLICE!");
        SetSingleSlice(&arg);
        continue;
      }
      // Raster slices follow the caller's sizes and need not match the units of the rate control.
      // This is reported, but the setting is kept and validation goes on.
      if (p->iRCMode != RC_DISABLED_MODE)
        QuelLog(pLogCtx, LOG_LEVEL_ERROR,
                "ParamValidationExt(), WARNING: GOM based RC do not support SM_RASTER_SLICE!");
      // Frames of up to 48 macroblocks are coded as one slice even if the list was valid, so the
      // mode can change here without a message.
      if (iMbNum <= 48) SetSingleSlice(&arg);
      continue;
    }
    // SM_SIZELIMITED_SLICE
    if (arg.uiSliceSizeConstraint <= kuiMaxMacroblockSizeInByte) {
      QuelLog(pLogCtx, LOG_LEVEL_ERROR,
              "ParamValidationExt(), invalid iSliceSize (%d) settings!should be larger than  "
              "MAX_MACROBLOCK_SIZE_IN_BYTE(%d)",
              arg.uiSliceSizeConstraint, kuiMaxMacroblockSizeInByte);
      return ENC_RESULT_UNSUPPORTED;
    }
    if (p->uiMaxNalSize != 0) {
      if (p->uiMaxNalSize < kuiMaxMacroblockSizeInByte + kuiNalHeaderAddBytes) {
        QuelLog(pLogCtx, LOG_LEVEL_ERROR,
                "ParamValidationExt(), invalid uiMaxNalSize (%d) settings! should be larger than "
                "(NAL_HEADER_ADD_0X30BYTES + MAX_MACROBLOCK_SIZE_IN_BYTE)(%d)",
                p->uiMaxNalSize, kuiMaxMacroblockSizeInByte + kuiNalHeaderAddBytes);
        return ENC_RESULT_UNSUPPORTED;
      }
      // A slice has to fit into one NAL unit together with its header reserve. If the slice limit
      // is the larger of the two, the NAL limit wins; the test before it keeps this subtraction
      // above the macroblock minimum.
      if (p->uiMaxNalSize - kuiNalHeaderAddBytes < arg.uiSliceSizeConstraint) {
        QuelLog(pLogCtx, LOG_LEVEL_WARNING,
                "ParamValidationExt(), slice mode = SM_SIZELIMITED_SLICE, uiSliceSizeConstraint = %d ,uiMaxNalsize = "
                "%d, will take uiMaxNalsize!",
                arg.uiSliceSizeConstraint, p->uiMaxNalSize);
        arg.uiSliceSizeConstraint = p->uiMaxNalSize - kuiNalHeaderAddBytes;
      }
    }
    // From here on the limit stands for the slice payload without the header reserve. Each run of
    // this function takes the reserve off again, so a record must not be validated twice from its
    // own result.
    arg.uiSliceSizeConstraint -= kuiNalHeaderAddBytes;
  }

  // Needs a loop of its own after the layer checks, because CheckProfileSetting may leave a
  // profile unknown. The choice follows the layer's role: AVC for the base and simulcast layers,
  // scalable baseline for the others.
  for (int i = 0; i < p->iSpatialLayerNum; ++i) {
    SSpatialLayerConfig& l = p->sSpatialLayers[i];
    if (l.uiProfileIdc == PRO_UNKNOWN) {
      if (i == 0 || p->bSimulcastAVC)
        l.uiProfileIdc = p->iEntropyCodingModeFlag ? PRO_HIGH : PRO_BASELINE;
      else
        l.uiProfileIdc = PRO_SCALABLE_BASELINE;
    }
    // The entropy mode belongs to the whole stream, so one baseline layer switches CABAC off for
    // all layers. Layers resolved after it then default to baseline instead of high.
    if ((l.uiProfileIdc == PRO_BASELINE || l.uiProfileIdc == PRO_SCALABLE_BASELINE) && p->iEntropyCodingModeFlag) {
      QuelLog(pLogCtx, LOG_LEVEL_WARNING, "layerId(%d) Profile is baseline, Change CABAC to CAVLC", i);
      p->iEntropyCodingModeFlag = 0;
    }
  }
  return ParamValidation(pLogCtx, p);
}

int32_t ParamValidation(TagLogContext* pLogCtx, TagQuelSvcCodingParam* pCodingParam) {
  TagQuelSvcCodingParam* p = pCodingParam;
  if (p->iUsageType == SCREEN_CONTENT_USAGE) {
    if (p->iSpatialLayerNum > 1) {
      QuelLog(pLogCtx, LOG_LEVEL_ERROR, "ParamValidation(),Invalid the number of Spatial layer(%d)for screen content",
              p->iSpatialLayerNum);
      return ENC_RESULT_UNSUPPORTED;
    }
    // The block-feature search keeps positions as 16-bit quarter-sample coordinates, which wrap above 16383.
    const int32_t kiW = p->sSpatialLayers[0].iVideoWidth > p->iPicWidth ? p->sSpatialLayers[0].iVideoWidth : p->iPicWidth;
    const int32_t kiH =
        p->sSpatialLayers[0].iVideoHeight > p->iPicHeight ? p->sSpatialLayers[0].iVideoHeight : p->iPicHeight;
    if (kiW > kiMaxFeatureSearchPictureSide || kiH > kiMaxFeatureSearchPictureSide) {
      QuelLog(pLogCtx, LOG_LEVEL_ERROR,
              "ParamValidation(), picture size %dx%d is not supported for screen content (at most %d samples a side)",
              kiW, kiH, kiMaxFeatureSearchPictureSide);
      return ENC_RESULT_UNSUPPORTED;
    }
    if (p->bEnableAdaptiveQuant) {
      QuelLog(pLogCtx, LOG_LEVEL_WARNING,
              "ParamValidation(), AdaptiveQuant(%d) is not supported yet for screen content, auto turned off",
              p->bEnableAdaptiveQuant);
      p->bEnableAdaptiveQuant = false;
    }
    if (p->bEnableBackgroundDetection) {
      QuelLog(pLogCtx, LOG_LEVEL_WARNING,
              "ParamValidation(), BackgroundDetection(%d) is not supported yet for screen content, auto turned off",
              p->bEnableBackgroundDetection);
      p->bEnableBackgroundDetection = false;
    }
    if (!p->bEnableSceneChangeDetect) {
      p->bEnableSceneChangeDetect = true;
      QuelLog(pLogCtx, LOG_LEVEL_WARNING,
              "ParamValidation(), screen change detection should be turned on, change bEnableSceneChangeDetect as "
              "true");
    }
  }
  for (int i = 0; i + 1 < p->iSpatialLayerNum; ++i) {
    const SSpatialLayerConfig& l = p->sSpatialLayers[i];
    const SSpatialLayerConfig& u = p->sSpatialLayers[i + 1];
    if (l.iVideoWidth > u.iVideoWidth || l.iVideoHeight > u.iVideoHeight) {
      QuelLog(pLogCtx, LOG_LEVEL_ERROR,
              "ParamValidation,Invalid resolution layer(%d) resolution(%d x %d) should be less than the upper spatial "
              "layer resolution(%d x %d) ",
              i, l.iVideoWidth, l.iVideoHeight, u.iVideoWidth, u.iVideoHeight);
      return ENC_RESULT_UNSUPPORTED;
    }
  }
  if (p->iLoopFilterDisableIdc < 0 || p->iLoopFilterDisableIdc > 2 || p->iLoopFilterAlphaC0Offset < -6 ||
      p->iLoopFilterAlphaC0Offset > 6 || p->iLoopFilterBetaOffset < -6 || p->iLoopFilterBetaOffset > 6) {
    QuelLog(pLogCtx, LOG_LEVEL_ERROR,
            "ParamValidation, Invalid iLoopFilterDisableIdc(%d) or iLoopFilterAlphaC0Offset(%d) or "
            "iLoopFilterBetaOffset(%d)!",
            p->iLoopFilterDisableIdc, p->iLoopFilterAlphaC0Offset, p->iLoopFilterBetaOffset);
    return ENC_RESULT_UNSUPPORTED;
  }
  for (int i = 0; i < p->iSpatialLayerNum; ++i) {
    TagDLayerParam& d = p->sDLayers[i];
    if (d.fInputFrameRate < d.fOutputFrameRate || fabsf(d.fInputFrameRate) <= 1e-6f ||
        fabsf(d.fOutputFrameRate) <= 1e-6f) {
      QuelLog(pLogCtx, LOG_LEVEL_ERROR,
              "Invalid settings in input frame rate(%.6f) or output frame rate(%.6f) of layer #%d config file..",
              d.fInputFrameRate, d.fOutputFrameRate, i);
      return ENC_RESULT_INVALID_INPUT;
    }
    if (!WholeLog2(d.fInputFrameRate / d.fOutputFrameRate, nullptr)) {
      QuelLog(pLogCtx, LOG_LEVEL_WARNING,
              "AUTO CORRECT: Invalid settings in input frame rate(%.6f) and output frame rate(%.6f) of layer #%d "
              "config file: iResult of output frame rate divided by input frame rate should be power of 2(i.e,in/"
              "pOut=2^n). \n Auto correcting Output Framerate to Input Framerate %f!\n",
              d.fInputFrameRate, d.fOutputFrameRate, i, d.fInputFrameRate);
      d.fOutputFrameRate = d.fInputFrameRate;
      p->sSpatialLayers[i].fFrameRate = d.fInputFrameRate;
    }
  }
  if (p->iRCMode != RC_DISABLED_MODE) {
    if (p->iRCMode < RC_QUALITY_MODE || p->iRCMode > RC_TIMESTAMP_MODE) {
      QuelLog(pLogCtx, LOG_LEVEL_ERROR, "ParamValidation(),Invalid iRCMode = %d", p->iRCMode);
      return ENC_RESULT_UNSUPPORTED;
    }
    if (p->iTargetBitrate <= 0) {
      QuelLog(pLogCtx, LOG_LEVEL_ERROR, "Invalid bitrate settings in total configure, bitrate= %d", p->iTargetBitrate);
      return ENC_RESULT_INVALID_INPUT;
    }
    int64_t iSum = 0;
    for (int i = 0; i < p->iSpatialLayerNum; ++i) {
      if (QuelBitRateVerification(pLogCtx, &p->sSpatialLayers[i], i) != 0) return ENC_RESULT_INVALID_INPUT;
      iSum += p->sSpatialLayers[i].iSpatialBitrate;
    }
    if (iSum > p->iTargetBitrate) {
      QuelLog(pLogCtx, LOG_LEVEL_ERROR,
              "Invalid settings in bitrate. the sum of each layer bitrate(%d) is larger than total bitrate "
              "setting(%d)",
              static_cast<int32_t>(iSum > 0x7FFFFFFF ? 0x7FFFFFFF : iSum), p->iTargetBitrate);
      return ENC_RESULT_INVALID_INPUT;
    }
    if ((p->iRCMode == RC_QUALITY_MODE || p->iRCMode == RC_BITRATE_MODE || p->iRCMode == RC_TIMESTAMP_MODE) &&
        !p->bEnableFrameSkip)
      QuelLog(pLogCtx, LOG_LEVEL_WARNING,
              "bEnableFrameSkip = %d,bitrate can't be controlled for RC_QUALITY_MODE,RC_BITRATE_MODE and "
              "RC_TIMESTAMP_MODE without enabling skip frame.",
              p->bEnableFrameSkip);
    if (p->iMaxQp <= 0 || p->iMinQp <= 0) {
      const int32_t iNewMin = p->iUsageType == SCREEN_CONTENT_USAGE ? 26 : 12;
      const int32_t iNewMax = p->iUsageType == SCREEN_CONTENT_USAGE ? 35 : 42;
      QuelLog(pLogCtx, LOG_LEVEL_INFO, "Change QP Range from(%d,%d) to (%d,%d)", p->iMinQp, p->iMaxQp, iNewMin,
              iNewMax);
      p->iMinQp = iNewMin;
      p->iMaxQp = iNewMax;
    }
    p->iMinQp = Clip3(p->iMinQp, 12, 51);
    p->iMaxQp = Clip3(p->iMaxQp, p->iMinQp, 51);
  }
  if (QuelCheckRefFrameLimitation(pLogCtx, p) != 0) {
    QuelLog(pLogCtx, LOG_LEVEL_ERROR, "QuelCheckRefFrameLimitation failed");
    return ENC_RESULT_INVALID_INPUT;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Run-time changes

void QuelEncoderApplyFrameRate(TagQuelSvcCodingParam* pParam) {
  // Carries a new maximum frame rate into the layers while keeping each layer's ratio of output to
  // input. Expects fMaxFrameRate to hold the new value already, and does not clip it. Layers whose
  // input rate already equals it are skipped.
  const float fNewMax = pParam->fMaxFrameRate;
  for (int i = 0; i < pParam->iSpatialLayerNum && i < MAX_SPATIAL_LAYER_NUM; ++i) {
    TagDLayerParam& d = pParam->sDLayers[i];
    if (fabsf(d.fInputFrameRate - fNewMax) <= 1e-6f) continue;
    // The old input rate is still needed here, so the fields are overwritten only afterwards.
    // Going from 60 in and 30 out to a maximum of 30 gives 15. A maximum of 10 would give 5, which
    // is below 6, so the layer then runs at the full 10.
    float fOutput = d.fInputFrameRate > 0.0f ? fNewMax * d.fOutputFrameRate / d.fInputFrameRate : fNewMax;
    if (fOutput < 6.0f) fOutput = fNewMax;
    d.fInputFrameRate = fNewMax;
    d.fOutputFrameRate = fOutput;
    pParam->sSpatialLayers[i].fFrameRate = fOutput;
  }
}

// With a valid layer index it only verifies the rate that the caller has already stored in that
// layer. Any other index means all layers, and the new iTargetBitrate is divided among them. On
// failure the layers handled before keep their new rates.
int32_t QuelEncoderApplyBitRate(TagLogContext* pLogCtx, TagQuelSvcCodingParam* pParam, int32_t iLayer) {
  if (iLayer >= 0 && iLayer < MAX_SPATIAL_LAYER_NUM)
    return QuelBitRateVerification(pLogCtx, &pParam->sSpatialLayers[iLayer], iLayer) == 0 ? 0 : ENC_RESULT_UNSUPPORTED;
  const int32_t iNum = Clip3(pParam->iSpatialLayerNum, 1, MAX_SPATIAL_LAYER_NUM);
  int64_t iSum = 0;
  // The sum has to be taken before the loop that rewrites the rates, or the shares would shift
  // from layer to layer. Layers at 300000 and 700000 with a new total of 2000000 become 600000 and
  // 1400000.
  for (int i = 0; i < iNum; ++i) iSum += pParam->sSpatialLayers[i].iSpatialBitrate;
  for (int i = 0; i < iNum; ++i) {
    SSpatialLayerConfig& l = pParam->sSpatialLayers[i];
    // Layers keep their share of the total; with no rates to share from, the total is split evenly.
    if (iSum > 0)
      l.iSpatialBitrate =
          ClampToInt32(static_cast<double>(l.iSpatialBitrate) / static_cast<double>(iSum) * pParam->iTargetBitrate);
    else
      l.iSpatialBitrate = pParam->iTargetBitrate / iNum;
    if (QuelBitRateVerification(pLogCtx, &l, i) != 0) return ENC_RESULT_UNSUPPORTED;
  }
  return 0;
}

// Limits how far each layer's maximum may lie above its target, in percent, and verifies the
// result. A negative percentage puts the maximum below the target, which the verification refuses.
int32_t QuelEncoderApplyBitVaryRang(TagLogContext* pLogCtx, TagQuelSvcCodingParam* pParam, int32_t iPercent) {
  for (int i = 0; i < pParam->iSpatialLayerNum && i < MAX_SPATIAL_LAYER_NUM; ++i) {
    SSpatialLayerConfig& l = pParam->sSpatialLayers[i];
    const double dVary = static_cast<double>(l.iSpatialBitrate) * (1.0 + iPercent / 100.0);
    const int32_t iVary = ClampToInt32(dVary);
    // Only ever lowers the maximum. A target of 1000000 and 10 percent give 1100000: a maximum of
    // 1500000 comes down to that, while one of 1050000 stays.
    if (iVary < l.iMaxSpatialBitrate) l.iMaxSpatialBitrate = iVary;
    if (QuelBitRateVerification(pLogCtx, &l, i) != 0) return ENC_RESULT_UNSUPPORTED;
    QuelLog(pLogCtx, LOG_LEVEL_INFO, "QuelEncoderApplyBitVaryRang:UpdateMaxBitrate layerId= %d,iMaxSpatialBitrate = %d",
            i, l.iMaxSpatialBitrate);
  }
  return 0;
}

// Switches long-term references on or off in a running encoder. It prepares a changed copy of the
// parameters and hands it to QuelEncoderParamAdjust, so the running record is untouched until that
// copy has been validated. The context behind ppCtx may be replaced, and pointers into it must be
// fetched again.
int32_t QuelEncoderApplyLTR(TagLogContext* pLogCtx, TagQuelEncCtx** ppCtx, SLTRConfig* pLtrConfig) {
  if (!ppCtx || !*ppCtx || !(*ppCtx)->pSvcParam || !pLtrConfig) return ENC_RESULT_NO_MEMORY;
  // A copy is required, not just convenient: QuelEncoderParamAdjust compares it with the running
  // record and still reads it after the old context has been released.
  TagQuelSvcCodingParam sConfig = *(*ppCtx)->pSvcParam;
  sConfig.bEnableLongTermReference = pLtrConfig->bEnableLongTermReference;
  const int32_t iGop = static_cast<int32_t>(sConfig.uiGopSize);
  const int32_t iHalfGop = iGop / 2 > 1 ? iGop / 2 : 1;
  int32_t iRequired;
  if (sConfig.iUsageType == SCREEN_CONTENT_USAGE) {
    const int32_t iLog = Log2Floor(sConfig.uiGopSize) > 1 ? Log2Floor(sConfig.uiGopSize) : 1;
    sConfig.iLTRRefNum = sConfig.bEnableLongTermReference ? 4 : 0;
    // Mirrors the need computed by QuelCheckRefFrameLimitation. For a GOP of 8 with long-term
    // references on, this is 4 + 3 = 7 for screen content and 4 + 2 = 6 for camera video; the two
    // places have to be changed together.
    iRequired = sConfig.bEnableLongTermReference ? 4 + iLog : iHalfGop;
  } else {
    sConfig.iLTRRefNum = sConfig.bEnableLongTermReference ? 2 : 0;
    iRequired = iHalfGop + sConfig.iLTRRefNum;
    if (iRequired > 6) iRequired = 6;
  }
  // Both reference numbers are only raised here. Switching long-term references off thus leaves
  // the maximum as it was.
  if (sConfig.iMaxNumRefFrame < iRequired) {
    QuelLog(pLogCtx, LOG_LEVEL_WARNING,
            " CQuelH264SVCEncoder::SetOption LTR flag = %d and number = %d: Required number of reference increased "
            "to %d and iMaxNumRefFrame is adjusted (from %d)",
            sConfig.bEnableLongTermReference, sConfig.iLTRRefNum, iRequired, sConfig.iMaxNumRefFrame);
    sConfig.iMaxNumRefFrame = iRequired;
  }
  if (sConfig.iNumRefFrame < iRequired) {
    QuelLog(pLogCtx, LOG_LEVEL_WARNING,
            " CQuelH264SVCEncoder::SetOption LTR flag = %d and number = %d, Required number of reference increased "
            "from Old = %d to New = %d because of LTR setting",
            sConfig.bEnableLongTermReference, sConfig.iLTRRefNum, sConfig.iNumRefFrame, iRequired);
    sConfig.iNumRefFrame = iRequired;
  }
  QuelLog(pLogCtx, LOG_LEVEL_INFO, "CQuelH264SVCEncoder::SetOption enable LTR = %d,ltrnum = %d",
          sConfig.bEnableLongTermReference, sConfig.iLTRRefNum);
  return QuelEncoderParamAdjust(ppCtx, &sConfig);
}

// ---------------------------------------------------------------------------
// Reconfiguration

bool QuelNeedNewSequence(TagLogContext* pLogCtx, const TagQuelSvcCodingParam* kpOld,
                         const TagQuelSvcCodingParam* kpNew) {
  // Decides whether the running encoder can take the new parameters as they are or has to be
  // rebuilt. Both records must be validated first, since validation settles values compared here,
  // such as profiles and slice counts. The references count only when the maximum grows, because a
  // smaller need fits into what exists.
  const TagQuelSvcCodingParam& o = *kpOld;
  const TagQuelSvcCodingParam& n = *kpNew;
  if (o.bSimulcastAVC != n.bSimulcastAVC || o.iSpatialLayerNum != n.iSpatialLayerNum || o.iPicWidth != n.iPicWidth ||
      o.iPicHeight != n.iPicHeight || o.sUsedPicRect.iWidth != n.sUsedPicRect.iWidth ||
      o.sUsedPicRect.iHeight != n.sUsedPicRect.iHeight || o.bEnableLongTermReference != n.bEnableLongTermReference ||
      o.iLTRRefNum != n.iLTRRefNum || o.iMultipleThreadIdc != n.iMultipleThreadIdc ||
      o.bEnableBackgroundDetection != n.bEnableBackgroundDetection ||
      o.bEnableAdaptiveQuant != n.bEnableAdaptiveQuant || o.eSpsPpsIdStrategy != n.eSpsPpsIdStrategy ||
      n.iMaxNumRefFrame > o.iMaxNumRefFrame ||
      (o.iMaxNumRefFrame == 1 && o.iTemporalLayerNum == 1 && n.iTemporalLayerNum == 2))
    return true;
  // The layer counts are equal at this point, as a difference has already returned true. One loop
  // bound therefore serves both records.
  const int32_t iLayers = Clip3(n.iSpatialLayerNum, 1, MAX_SPATIAL_LAYER_NUM);
  for (int i = 0; i < iLayers; ++i) {
    const SSpatialLayerConfig& ol = o.sSpatialLayers[i];
    const SSpatialLayerConfig& nl = n.sSpatialLayers[i];
    const TagDLayerParam& od = o.sDLayers[i];
    const TagDLayerParam& nd = n.sDLayers[i];
    // Both sizes are compared because different pictures can round to the same layer size: heights
    // of 1080 and 1088 both give 1088, yet the coded size differs.
    if (ol.iVideoWidth != nl.iVideoWidth || ol.iVideoHeight != nl.iVideoHeight || od.iCodedWidth != nd.iCodedWidth ||
        od.iCodedHeight != nd.iCodedHeight) {
      QuelLog(pLogCtx, LOG_LEVEL_INFO,
              "QuelEncoderParamAdjust(),iIndexD = %d,sSpatialLayers.wxh_old(%d,%d),sSpatialLayers.wxh_new(%d,%d),"
              "iActualwxh_old(%d,%d),iActualwxh_new(%d,%d)",
              i, ol.iVideoWidth, ol.iVideoHeight, nl.iVideoWidth, nl.iVideoHeight, od.iCodedWidth, od.iCodedHeight,
              nd.iCodedWidth, nd.iCodedHeight);
      return true;
    }
    if (ol.sSliceArgument.uiSliceMode != nl.sSliceArgument.uiSliceMode ||
        ol.sSliceArgument.uiSliceNum != nl.sSliceArgument.uiSliceNum) {
      QuelLog(pLogCtx, LOG_LEVEL_INFO, "QuelEncoderParamAdjust(),iIndexD = %d,uiSliceMode (%d,%d),uiSliceNum(%d,%d)", i,
              ol.sSliceArgument.uiSliceMode, nl.sSliceArgument.uiSliceMode, ol.sSliceArgument.uiSliceNum,
              nl.sSliceArgument.uiSliceNum);
      return true;
    }
    // Compares ratios, not rates, so a uniform change of speed needs no new sequence: 60, 60, 30
    // and 30, 30, 15 both give 0.5 and 2. A change of ratio alters the temporal structure and
    // does. A rate of zero gives 0 instead of a division by zero.
    const double dOldOutIn = od.fInputFrameRate > 0 ? static_cast<double>(od.fOutputFrameRate) / od.fInputFrameRate : 0;
    const double dNewOutIn = nd.fInputFrameRate > 0 ? static_cast<double>(nd.fOutputFrameRate) / nd.fInputFrameRate : 0;
    const double dOldMaxOut = od.fOutputFrameRate > 0 ? static_cast<double>(o.fMaxFrameRate) / od.fOutputFrameRate : 0;
    const double dNewMaxOut = nd.fOutputFrameRate > 0 ? static_cast<double>(n.fMaxFrameRate) / nd.fOutputFrameRate : 0;
    if (fabs(dOldOutIn - dNewOutIn) > 1e-6 || fabs(dOldMaxOut - dNewMaxOut) > 1e-6) {
      QuelLog(pLogCtx, LOG_LEVEL_INFO,
              "QuelEncoderParamAdjust() iIndexD = %d,fInputFrameRate(%f,%f),fOutputFrameRate(%f,%f),"
              "fMaxFrameRate(%f,%f)",
              i, od.fInputFrameRate, nd.fInputFrameRate, od.fOutputFrameRate, nd.fOutputFrameRate, o.fMaxFrameRate,
              n.fMaxFrameRate);
      return true;
    }
    if (ol.uiProfileIdc != nl.uiProfileIdc) {
      QuelLog(pLogCtx, LOG_LEVEL_INFO, "QuelEncoderParamAdjust(),iIndexD = %d,uiProfileIdc(%d,%d)", i, ol.uiProfileIdc,
              nl.uiProfileIdc);
      return true;
    }
    // Only a higher level calls for a new sequence. A stream that would fit a lower level still
    // meets the higher one already announced, and ApplyInPlace leaves the old level in the record.
    if (nl.uiLevelIdc > ol.uiLevelIdc) {
      QuelLog(pLogCtx, LOG_LEVEL_INFO, "QuelEncoderParamAdjust(),iIndexD = %d,uiLevelIdc(%d,%d)", i, ol.uiLevelIdc,
              nl.uiLevelIdc);
      return true;
    }
  }
  return false;
}

namespace {

// Copies the fields a running encoder can take without a new sequence.
void ApplyInPlace(TagQuelSvcCodingParam* pOld, TagQuelSvcCodingParam* pNew) {
  // Updates the running record field by field and does not copy it whole, so that running state
  // such as uiIdrPicId and the pending IDR flag survives. The new record is clipped first and is
  // thus changed too. Valid only after QuelNeedNewSequence has returned false.
  TagQuelSvcCodingParam& o = *pOld;
  TagQuelSvcCodingParam& n = *pNew;
  n.iNumRefFrame = Clip3(n.iNumRefFrame, 1, MaxRefForUsage(n.iUsageType));
  n.iLoopFilterDisableIdc = Clip3(n.iLoopFilterDisableIdc, 0, 6);
  n.iLoopFilterAlphaC0Offset = Clip3(n.iLoopFilterAlphaC0Offset, -6, 6);
  n.iLoopFilterBetaOffset = Clip3(n.iLoopFilterBetaOffset, -6, 6);
  n.fMaxFrameRate = Clip3(n.fMaxFrameRate, 1.0f, 60.0f);

  o.fMaxFrameRate = n.fMaxFrameRate;
  o.iComplexityMode = n.iComplexityMode;
  o.uiIntraPeriod = n.uiIntraPeriod;
  o.eSpsPpsIdStrategy = n.eSpsPpsIdStrategy;
  o.bPrefixNalAddingCtrl = n.bPrefixNalAddingCtrl;
  o.iNumRefFrame = n.iNumRefFrame;
  o.uiGopSize = n.uiGopSize;
  // A different number of temporal layers changes the pattern of the GOP, so the frame index of
  // every layer starts again at 0. Without such a change the indices run on.
  if (o.iTemporalLayerNum != n.iTemporalLayerNum) {
    o.iTemporalLayerNum = n.iTemporalLayerNum;
    for (int i = 0; i < MAX_SPATIAL_LAYER_NUM; ++i) o.sDLayers[i].iFrameIndex = 0;
  }
  o.iGopStages = n.iGopStages;
  o.bEnableDenoise = n.bEnableDenoise;
  o.bEnableBackgroundDetection = n.bEnableBackgroundDetection;
  o.bEnableAdaptiveQuant = n.bEnableAdaptiveQuant;
  o.bEnableLongTermReference = n.bEnableLongTermReference;
  o.iLtrMarkPeriod = n.iLtrMarkPeriod;
  o.bEmitScalableSei = n.bEmitScalableSei;
  o.bSimulcastAVC = n.bSimulcastAVC;
  o.bWriteCropWindow = n.bWriteCropWindow;
  o.iLoopFilterDisableIdc = n.iLoopFilterDisableIdc;
  o.iLoopFilterAlphaC0Offset = n.iLoopFilterAlphaC0Offset;
  o.iLoopFilterBetaOffset = n.iLoopFilterBetaOffset;
  o.iRCMode = n.iRCMode;
  o.iTargetBitrate = n.iTargetBitrate;
  o.iPaddingFlag = n.iPaddingFlag;
  for (int i = 0; i < o.iSpatialLayerNum && i < MAX_SPATIAL_LAYER_NUM; ++i) {
    SSpatialLayerConfig& ol = o.sSpatialLayers[i];
    const SSpatialLayerConfig& nl = n.sSpatialLayers[i];
    TagDLayerParam& od = o.sDLayers[i];
    const TagDLayerParam& nd = n.sDLayers[i];
    od.fInputFrameRate = nd.fInputFrameRate;
    od.fOutputFrameRate = nd.fOutputFrameRate;
    ol.fFrameRate = nl.fFrameRate;
    ol.iSpatialBitrate = nl.iSpatialBitrate;
    ol.iMaxSpatialBitrate = nl.iMaxSpatialBitrate;
    ol.uiProfileIdc = nl.uiProfileIdc;
    ol.iDLayerQp = nl.iDLayerQp;
    // The temporal results are copied together with the frame rates and the GOP size, as they were
    // derived from them. Mixing old ids with a new GOP size would give pictures the wrong temporal
    // id.
    od.iTemporalRateShift = nd.iTemporalRateShift;
    od.iLayerGopStages = nd.iLayerGopStages;
    memcpy(od.uiTemporalIdByCodingIdx, nd.uiTemporalIdByCodingIdx, 16);
    od.iTopTemporalId = nd.iTopTemporalId;
  }
}

}  // namespace

int32_t QuelEncoderParamAdjust(TagQuelEncCtx** ppCtx, TagQuelSvcCodingParam* pNewParam) {
  if (!ppCtx || !*ppCtx || !pNewParam || !(*ppCtx)->pSvcParam) return ENC_RESULT_NO_MEMORY;
  TagQuelEncCtx* pCtx = *ppCtx;
  TagLogContext* pLogCtx = &pCtx->sLogCtx;
  // A rebuild validates again; it starts from the record as given, so that
  // corrections that are not idempotent (the NAL header reserve taken off a
  // slice size limit) are applied once.
  const TagQuelSvcCodingParam sAsGiven = *pNewParam;
  const int32_t iValidation = ParamValidationExt(pLogCtx, pNewParam);
  if (iValidation != 0) return iValidation;
  int16_t iSliceNum = 1;
  int32_t iCacheLineSize = 16;
  uint32_t uiCpuFlags = 0;
  const int32_t iThreads = GetMultipleThreadIdc(pLogCtx, pNewParam, iSliceNum, iCacheLineSize, uiCpuFlags);
  if (iThreads != 0) {
    QuelLog(pLogCtx, LOG_LEVEL_ERROR, "QuelEncoderParamAdjust(), GetMultipleThreadIdc failed return %d.", iThreads);
    return ENC_RESULT_NO_MEMORY;
  }
  TagQuelSvcCodingParam* pOld = pCtx->pSvcParam;
  if (pOld->iUsageType != pNewParam->iUsageType) {
    QuelLog(pLogCtx, LOG_LEVEL_ERROR,
            "QuelEncoderParamAdjust(), does not expect in-middle change of iUsgaeType from %d to %d", pOld->iUsageType,
            pNewParam->iUsageType);
    return ENC_RESULT_UNSUPPORTED;
  }
  if (!QuelNeedNewSequence(pLogCtx, pOld, pNewParam)) {
    ApplyInPlace(pOld, pNewParam);
    return 0;
  }

  QuelLog(pLogCtx, LOG_LEVEL_INFO,
          "QuelEncoderParamAdjust(),bSimulcastAVC(%d,%d),iSpatialLayerNum(%d,%d),iPicWidth(%d,%d),iPicHeight(%d,%d),"
          "Rect.iWidth(%d,%d),Rect.iHeight(%d,%d)",
          pOld->bSimulcastAVC, pNewParam->bSimulcastAVC, pOld->iSpatialLayerNum, pNewParam->iSpatialLayerNum,
          pOld->iPicWidth, pNewParam->iPicWidth, pOld->iPicHeight, pNewParam->iPicHeight, pOld->sUsedPicRect.iWidth,
          pNewParam->sUsedPicRect.iWidth, pOld->sUsedPicRect.iHeight, pNewParam->sUsedPicRect.iHeight);
  QuelLog(pLogCtx, LOG_LEVEL_INFO,
          "QuelEncoderParamAdjust(),bEnableLongTermReference(%d,%d),iLTRRefNum(%d,%d),iMultipleThreadIdc(%d,%d),"
          "bEnableBackgroundDetection(%d,%d),bEnableAdaptiveQuant(%d,%d),eSpsPpsIdStrategy(%d,%d),"
          "iMaxNumRefFrame(%d,%d),iTemporalLayerNum(%d,%d)",
          pOld->bEnableLongTermReference, pNewParam->bEnableLongTermReference, pOld->iLTRRefNum, pNewParam->iLTRRefNum,
          pOld->iMultipleThreadIdc, pNewParam->iMultipleThreadIdc, pOld->bEnableBackgroundDetection,
          pNewParam->bEnableBackgroundDetection, pOld->bEnableAdaptiveQuant, pNewParam->bEnableAdaptiveQuant,
          pOld->eSpsPpsIdStrategy, pNewParam->eSpsPpsIdStrategy, pOld->iMaxNumRefFrame, pNewParam->iMaxNumRefFrame,
          pOld->iTemporalLayerNum, pNewParam->iTemporalLayerNum);

  // Carried over the rebuild: log context, statistics, time stamps, log interval and the idr_pic_id.
  const TagLogContext sLogCtx = pCtx->sLogCtx;
  SEncoderStats sStats[MAX_SPATIAL_LAYER_NUM];
  memcpy(sStats, pCtx->sEncoderStatistics, sizeof(sStats));
  const int64_t iStartTimestamp = pCtx->iStartTimestamp;
  const int32_t iLogInterval = pCtx->iStatisticsLogInterval;
  const int64_t iLastLogTs = pCtx->iLastStatisticsLogTs;
  uint16_t uiMaxIdrPicId = 0;
  for (int i = 0; i < MAX_SPATIAL_LAYER_NUM; ++i)
    if (pOld->sDLayers[i].uiIdrPicId > uiMaxIdrPicId) uiMaxIdrPicId = pOld->sDLayers[i].uiIdrPicId;

  // The id strategy keeps its offsets (ids go on increasing) when neither strategy is constant, and
  // the sets in use when both are listing strategies.
  IQuelParametersetStrategy* pOldStrategy = pCtx->pFuncList ? pCtx->pFuncList->pParametersetStrategy : nullptr;
  const bool bKeepIds =
      pOldStrategy && pOld->eSpsPpsIdStrategy != CONSTANT_ID && pNewParam->eSpsPpsIdStrategy != CONSTANT_ID;
  const bool bKeepSets =
      bKeepIds && IsListingStrategy(pOld->eSpsPpsIdStrategy) && IsListingStrategy(pNewParam->eSpsPpsIdStrategy);
  std::unique_ptr<TagParasetStrategyState> pIdState;
  std::unique_ptr<TagExistingParasetList> pExisting;
  if (bKeepIds) {
    pIdState.reset(new (std::nothrow) TagParasetStrategyState());
    pExisting.reset(new (std::nothrow) TagExistingParasetList());
    if (!pIdState || !pExisting) return ENC_RESULT_NO_MEMORY;
    pOldStrategy->OutputCurrentStructure(pIdState->sParaSetOffsetVariable, &pIdState->iPpsIdList[0][0], pCtx,
                                         pExisting.get());
  }

  QuelUninitEncoderExt(ppCtx);
  TagLogContext sLogCopy = sLogCtx;
  *pNewParam = sAsGiven;
  if (QuelInitEncoderExt(ppCtx, pNewParam, &sLogCopy, bKeepSets ? pExisting.get() : nullptr) != 0 || !*ppCtx)
    return ENC_RESULT_NO_MEMORY;
  pCtx = *ppCtx;
  if (bKeepIds && pCtx->pFuncList && pCtx->pFuncList->pParametersetStrategy)
    pCtx->pFuncList->pParametersetStrategy->LoadPreviousStructure(pIdState->sParaSetOffsetVariable,
                                                                  &pIdState->iPpsIdList[0][0]);
  for (int i = 0; i < MAX_SPATIAL_LAYER_NUM; ++i) {
    pCtx->pSvcParam->sDLayers[i].uiIdrPicId = uiMaxIdrPicId;
    pCtx->pSvcParam->sDLayers[i].bEncCurFrmAsIdrFlag = true;
  }
  memcpy(pCtx->sEncoderStatistics, sStats, sizeof(sStats));
  pCtx->iStartTimestamp = iStartTimestamp;
  pCtx->iStatisticsLogInterval = iLogInterval;
  pCtx->iLastStatisticsLogTs = iLastLogTs;
  return 0;
}

// ---------------------------------------------------------------------------
// Threads and slice counts

int32_t InitSliceSettings(TagLogContext* pLogCtx, TagQuelSvcCodingParam* pCodingParam, int32_t iMultipleThreadIdc,
                          int16_t* pSliceNum) {
  // Finds the largest slice count of any layer, limits the threads to it and reports it through
  // pSliceNum. Fixed-slice layers are validated again first; their own earlier result passes
  // unchanged, and it makes the counts valid for callers that have not validated them yet.
  const int32_t iLayers = Clip3(pCodingParam->iSpatialLayerNum, 1, MAX_SPATIAL_LAYER_NUM);
  int32_t iMaxSlices = 1;
  for (int i = 0; i < iLayers; ++i) {
    SSpatialLayerConfig& l = pCodingParam->sSpatialLayers[i];
    SSliceArgument& arg = l.sSliceArgument;
    if (arg.uiSliceMode == SM_FIXEDSLCNUM_SLICE &&
        SliceArgumentValidationFixedSliceMode(pLogCtx, &arg, pCodingParam->iRCMode, l.iVideoWidth, l.iVideoHeight) != 0)
      return ENC_RESULT_UNSUPPORTED;
    // In size-limited mode the number of slices depends on the content and is unknown in advance,
    // so the largest possible number is assumed.
    const int32_t iSlices =
        arg.uiSliceMode == SM_SIZELIMITED_SLICE ? MAX_SLICES_NUM_TMP : static_cast<int32_t>(arg.uiSliceNum);
    if (iSlices > iMaxSlices) iMaxSlices = iSlices;
  }
  // A thread works on a slice of its own, so more threads than slices would have nothing to do:
  // four threads with at most two slices become two.
  const int32_t iThreads = iMaxSlices < iMultipleThreadIdc ? iMaxSlices : iMultipleThreadIdc;
  pCodingParam->iMultipleThreadIdc = static_cast<uint16_t>(iThreads);
  // Filtering across slice edges would make slices coded at the same time depend on each other. In
  // H.264 the value 2 keeps the loop filter but leaves out slice boundaries; an explicit 1 or 2
  // stays as it is.
  if (iThreads != 1 && pCodingParam->iLoopFilterDisableIdc == 0) pCodingParam->iLoopFilterDisableIdc = 2;
  *pSliceNum = static_cast<int16_t>(iMaxSlices);
  return 0;
}

// Reads the CPU properties, logs them and settles thread and slice counts in the parameters.
// Returns 1 when the slice settings fail and 0 otherwise. iCacheLineSize keeps the caller's value
// when the CPU reports no size, so it must be set before the call.
int32_t GetMultipleThreadIdc(TagLogContext* pLogCtx, TagQuelSvcCodingParam* pCodingParam, int16_t& iSliceNum,
                             int32_t& iCacheLineSize, uint32_t& uiCpuFlags) {
  int iCores = 0;
  uiCpuFlags = QuelCPUFeatureDetect(&iCores);
  // Tested from large to small, so that the largest size wins if several flags are set.
  if (uiCpuFlags & CPU_CACHELINE_128)
    iCacheLineSize = 128;
  else if (uiCpuFlags & CPU_CACHELINE_64)
    iCacheLineSize = 64;
  else if (uiCpuFlags & CPU_CACHELINE_32)
    iCacheLineSize = 32;
  else if (uiCpuFlags & CPU_CACHELINE_16)
    iCacheLineSize = 16;

  struct {
    const char* kpName;
    uint32_t uiFlag;
  } const kFeatures[] = {{"HTT", 0x2000},  {"MMX", 0x1},        {"MMXEX", 0x2},   {"SSE", 0x4},      {"SSE2", 0x8},
                         {"SSE3", 0x10},   {"SSSE3", 0x200},    {"SSE4.1", 0x20}, {"SSE4.2", 0x400}, {"AVX", 0x800},
                         {"FMA", 0x20000}, {"X87-FPU", 0x1000}, {"3DNOW", 0x40},  {"3DNOWEX", 0x80}, {"ALTIVEC", 0x100},
                         {"CMOV", 0x4000}, {"MOVBE", 0x8000},   {"AES", 0x10000}};
  char szText[512];
  int iPos = snprintf(szText, sizeof(szText), "QUEL CPU features/capacities (0x%x) detected: \t", uiCpuFlags);
  // snprintf returns the length it would have needed, so iPos can pass the end of the buffer. The
  // loop condition stops before such a value is used as an offset, and the text is then merely cut
  // off.
  for (size_t i = 0; i < sizeof(kFeatures) / sizeof(kFeatures[0]) && iPos > 0 && iPos < (int)sizeof(szText); ++i) {
    char szName[16];
    snprintf(szName, sizeof(szName), "%s:", kFeatures[i].kpName);
    iPos += snprintf(szText + iPos, sizeof(szText) - iPos, "%s%-10s%c", i ? ", " : "", szName,
                     (uiCpuFlags & kFeatures[i].uiFlag) ? 'Y' : 'N');
  }
  QuelLog(pLogCtx, LOG_LEVEL_INFO, "%s, NUMBER OF LOGIC PROCESSORS ON CHIP: %d, CPU CACHE LINE SIZE (BYTES):        %d",
          szText, iCores, iCacheLineSize);

  int32_t iThreads = pCodingParam->iMultipleThreadIdc;
  // 0 asks for one thread per core, with GetCPUCount as the fallback when detection gave no
  // number. An unknown or single core leads to one thread.
  if (iThreads == 0) {
    iThreads = iCores > 0 ? iCores : GetCPUCount();
    if (iThreads < 2) iThreads = 1;
  }
  // At most four threads are used, so automatic choice on 16 cores gives 4. InitSliceSettings may
  // lower the number further if there are fewer slices.
  iThreads = Clip3(iThreads, 1, 4);
  pCodingParam->iMultipleThreadIdc = static_cast<uint16_t>(iThreads);
  if (InitSliceSettings(pLogCtx, pCodingParam, iThreads, &iSliceNum) != 0) {
    QuelLog(pLogCtx, LOG_LEVEL_ERROR, "GetMultipleThreadIdc(), InitSliceSettings failed.");
    return 1;
  }
  return 0;
}

}  // namespace QuelEnc
