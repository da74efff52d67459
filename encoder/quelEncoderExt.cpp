// Zorvan. Licensed under the BSD 2-Clause licence.
// quelEncoderExt.cpp: the encoder object: initialisation, options, the encoding calls, statistics and the factory
#include "encoder/quelEncoderExt.h"

#include <stddef.h>
#include <string.h>

#include <new>

#include "common/codec_version.h"
#include "common/crt_util.h"
#include "encoder/paraset_output.h"
#include "encoder/quel_preprocess.h"
#include "encoder/ratectl.h"
#include "encoder/ref_list.h"

namespace QuelEnc {

namespace {

// Does nothing with its arguments. It gives the fallback log context a real function to hold, so
// that logging calls don't have to test whether a trace object exists.
void SilentLog(void* /*pTarget*/, int /*iLevel*/, const char* /*kpFormat*/, va_list /*vl*/) {}

// Used only when the trace object could not be created.
TagLogContext g_sSilentLogCtx = {SilentLog, nullptr, nullptr};

// An output record that reports nothing: no layers, frame type invalid.
void ClearOutput(SFrameBSInfo* pBsInfo, const SSourcePicture* kpSrcPic) {
  // Callers on error paths pass on whatever they were given, so both pointers may be null here.
  // The memset also clears the NAL length pointers and the layer count, and it must run before the
  // two assignments below, which it would otherwise wipe out. A known source picture passes its
  // timestamp on, so the caller can still match the empty record to its input.
  if (!pBsInfo) return;
  memset(pBsInfo, 0, sizeof(*pBsInfo));
  pBsInfo->eFrameType = videoFrameTypeInvalid;
  pBsInfo->uiTimeStamp = kpSrcPic ? kpSrcPic->uiTimeStamp : 0;
}

// Limits v to lo..hi and expects lo <= hi. A floating-point NaN fails both comparisons and comes
// back unchanged, so a caller that can receive one has to reject it first, as the frame-rate
// option does.
template <typename T>
T Clip3(T v, T lo, T hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

}  // namespace

// Expands to a call of the member LogCtx(), so it can be used only inside methods of the encoder
// class. LogCtx() gives a context even without a trace object, which lets early and failing paths
// log without a check.
#define ENC_LOG(level, ...) QuelLog(LogCtx(), level, __VA_ARGS__)

// Guard for every interface method: nothing may leave the library as an exception.
#define ENC_GUARD_BEGIN try {
// Closes the try block opened by ENC_GUARD_BEGIN and turns an exception into the given return
// value. The two macros must be used as a pair in the same function body, and `failure` has to
// suit that method's return codes: EncodeParameterSets passes an ENC_RESULT value, the other
// methods cm codes.
#define ENC_GUARD_END(failure) \
  }                            \
  catch (...) {                \
    return failure;            \
  }

// Only the trace object is created here; the coding context stays null until initialisation
// succeeds. A constructor can't return a code, so a failed allocation just leaves m_pQuelTrace
// null, and InitializeInner later reports it as cmMemoryError.
CQuelH264SVCEncoder::CQuelH264SVCEncoder()
    : m_pEncContext(nullptr),
      m_pQuelTrace(nullptr),
      m_iCurPicWidth(0),
      m_iCurPicHeight(0),
      m_iCspInternal(0),
      m_bInitialFlag(false) {
  m_pQuelTrace = new (std::nothrow) quelCodecTrace();
  if (m_pQuelTrace) m_pQuelTrace->SetCodecInstance(this);
}

// The order matters. The coding context was given the address returned by LogCtx(), which lies
// inside the trace object, so the context has to be released before the trace object is deleted.
// Exceptions are swallowed because one leaving a destructor would end the program.
CQuelH264SVCEncoder::~CQuelH264SVCEncoder() {
  try {
    QuelLog(LogCtx(), LOG_LEVEL_INFO, "CQuelH264SVCEncoder::~CQuelH264SVCEncoder()");
    Uninitialize();
    ReleaseContext();
  } catch (...) {
  }
  delete m_pQuelTrace;
  m_pQuelTrace = nullptr;
}

// Returns a pointer into the trace object, or to the static silent context when there is none. The
// pointer into the trace object is valid only as long as that object lives, which is until the end
// of the destructor.
TagLogContext* CQuelH264SVCEncoder::LogCtx() {
  return m_pQuelTrace ? &m_pQuelTrace->sLogCtx : &g_sSilentLogCtx;
}

// May be called repeatedly: the null test skips the release when no context is held, and the
// pointer is null afterwards in either case. It leaves m_bInitialFlag alone, so a caller that
// wants the encoder to count as uninitialised must clear the flag itself.
void CQuelH264SVCEncoder::ReleaseContext() {
  if (m_pEncContext) QuelUninitEncoderExt(&m_pEncContext);
  m_pEncContext = nullptr;
}

// ---------------------------------------------------------------------------
// Initialisation

int CQuelH264SVCEncoder::Initialize(const TagEncParamBase* pParam) {
  // The basic and extended entry points share InitializeInner; the flag tells it which record type
  // the untyped pointer refers to.
  ENC_GUARD_BEGIN
  return InitializeInner(pParam, false);
  ENC_GUARD_END(cmUnknownError)
}

int CQuelH264SVCEncoder::InitializeExt(const TagEncParamExt* pParam) {
  ENC_GUARD_BEGIN
  return InitializeInner(pParam, true);
  ENC_GUARD_END(cmUnknownError)
}

int CQuelH264SVCEncoder::InitializeInner(const void* kpParam, bool bExt) {
  ENC_LOG(LOG_LEVEL_INFO, "CQuelH264SVCEncoder::InitEncoder(), zorvan codec version = %s", g_strCodecVersionText);
  if (!m_pQuelTrace) return cmMemoryError;
  if (!kpParam) {
    if (bExt)
      ENC_LOG(LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::InitializeExt(), invalid argv= 0x%p", kpParam);
    else
      ENC_LOG(LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::Initialize(), invalid argv= 0x%p", kpParam);
    return cmInitParaError;
  }
  // The record holds four spatial layers: a request for more cannot be met, and is refused rather than coded with
  // four.
  if (bExt && static_cast<const TagEncParamExt*>(kpParam)->iSpatialLayerNum > MAX_SPATIAL_LAYER_NUM) {
    ENC_LOG(LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::Initialize(), invalid iSpatialLayerNum= %d, valid at range of [1, %d].",
            static_cast<const TagEncParamExt*>(kpParam)->iSpatialLayerNum, MAX_SPATIAL_LAYER_NUM);
    Uninitialize();
    return cmInitParaError;
  }
  TagQuelSvcCodingParam sConfig;
  const int32_t iRet = bExt ? sConfig.ParamTranscode(*static_cast<const TagEncParamExt*>(kpParam))
                            : sConfig.ParamBaseTranscode(*static_cast<const TagEncParamBase*>(kpParam));
  if (iRet != 0) {
    if (bExt)
      ENC_LOG(LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::InitializeExt(), parameter_translation failed.");
    else
      ENC_LOG(LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::Initialize(), parameter_translation failed.");
    TraceParamInfo(&sConfig);
    Uninitialize();
    return cmInitParaError;
  }
  return InitializeInternal(&sConfig);
}

// Checks the structural limits, fills in the automatic values, and only then builds the context.
// The record is modified in place, so what gets traced and passed on are the effective settings,
// not the requested ones. Each refusal goes through Uninitialize, which leaves the encoder with no
// context and the flag cleared.
int CQuelH264SVCEncoder::InitializeInternal(TagQuelSvcCodingParam* pCfg) {
  if (!pCfg) {
    ENC_LOG(LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::Initialize(), invalid argv= 0x%p.", static_cast<void*>(pCfg));
    return cmInitParaError;
  }
  // The running context is torn down before the new record has been checked. A second
  // initialisation with bad parameters therefore leaves the encoder uninitialised instead of still
  // running with its old settings.
  if (m_bInitialFlag) {
    ENC_LOG(LOG_LEVEL_WARNING, "CQuelH264SVCEncoder::Initialize(), reinitialize, m_bInitialFlag= %d.", m_bInitialFlag);
    Uninitialize();
  }
  if (pCfg->iSpatialLayerNum < 1 || pCfg->iSpatialLayerNum > MAX_SPATIAL_LAYER_NUM) {
    ENC_LOG(LOG_LEVEL_ERROR,
            "CQuelH264SVCEncoder::Initialize(), invalid iSpatialLayerNum= %d, valid at range of [1, %d].",
            pCfg->iSpatialLayerNum, MAX_SPATIAL_LAYER_NUM);
    Uninitialize();
    return cmInitParaError;
  }
  // A temporal layer count below 1 is raised to 1, while one above the maximum is refused. The
  // spatial count gets no such correction and is refused on both sides.
  if (pCfg->iTemporalLayerNum < 1) pCfg->iTemporalLayerNum = 1;
  if (pCfg->iTemporalLayerNum > MAX_TEMPORAL_LAYER_NUM) {
    ENC_LOG(LOG_LEVEL_ERROR,
            "CQuelH264SVCEncoder::Initialize(), invalid iTemporalLayerNum= %d, valid at range of [1, %d].",
            pCfg->iTemporalLayerNum, MAX_TEMPORAL_LAYER_NUM);
    Uninitialize();
    return cmInitParaError;
  }
  const uint32_t uiGop = pCfg->uiGopSize;
  // Rejecting 0 here matters for the next test as well: 0 & (0 - 1) is 0, so a zero size would
  // otherwise pass as a power of two.
  if (uiGop < 1 || uiGop > 8) {
    ENC_LOG(LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::Initialize(), invalid uiGopSize= %d, valid at range of [1, %d].",
            uiGop, 8);
    Uninitialize();
    return cmInitParaError;
  }
  // A power of two has a single bit set, so clearing its lowest set bit leaves 0. For 4, 4 & 3 = 0
  // is accepted; for 6, 6 & 5 = 4 is refused. The base-2 logarithm taken further down relies on
  // this.
  if ((uiGop & (uiGop - 1)) != 0) {
    ENC_LOG(LOG_LEVEL_ERROR,
            "CQuelH264SVCEncoder::Initialize(), invalid uiGopSize= %d, valid at range of [1, %d] and yield to power "
            "of 2.",
            uiGop, 8);
    Uninitialize();
    return cmInitParaError;
  }
  // Zero means no periodic intra picture and must be excluded first, since it is smaller than any
  // group size. The multiple test below would refuse these short periods too (2 % 4 = 2); the
  // separate test gives them their own message.
  if (pCfg->uiIntraPeriod != 0 && pCfg->uiIntraPeriod < uiGop) {
    ENC_LOG(LOG_LEVEL_ERROR,
            "CQuelH264SVCEncoder::Initialize(), invalid uiIntraPeriod= %d, valid in case it equals to 0 for unlimited "
            "intra period or exceeds specified uiGopSize= %d.",
            pCfg->uiIntraPeriod, uiGop);
    Uninitialize();
    return cmInitParaError;
  }
  // An intra period has to end on a group boundary. With a group size of 4, a period of 30 leaves
  // a remainder of 2 and is refused, while 32 is accepted.
  if (pCfg->uiIntraPeriod != 0 && (pCfg->uiIntraPeriod % uiGop) != 0) {
    ENC_LOG(LOG_LEVEL_ERROR,
            "CQuelH264SVCEncoder::Initialize(), invalid uiIntraPeriod= %d, valid in case it equals to 0 for unlimited "
            "intra period or exceeds specified uiGopSize= %d also multiple of it.",
            pCfg->uiIntraPeriod, uiGop);
    Uninitialize();
    return cmInitParaError;
  }

  // Integer base-2 logarithm: the count rises while the next power still fits. For uiGop = 8 the
  // values 2, 4 and 8 fit and 16 does not, giving 3; for uiGop = 1 it stays 0.
  int32_t iGopLog2 = 0;
  while ((1u << (iGopLog2 + 1)) <= uiGop) ++iGopLog2;
  // Half the group size, but at least 1: sizes 1 and 2 both give 1, 4 gives 2 and 8 gives 4. It
  // serves below as the number of short-term references in the automatic setting.
  const int32_t iHalfGop = uiGop / 2 > 1 ? static_cast<int32_t>(uiGop / 2) : 1;
  // The long-term count is set from the usage type and the enable switch, overwriting any value
  // the caller gave. iNumRefFrame is filled in only when it is -1, so an explicit number survives.
  // For a group size of 8 with long-term references on, screen content gets 4 + 3 = 7 references
  // and other content 4 + 2 = 6; with them off, both get 4.
  if (pCfg->iUsageType == SCREEN_CONTENT_USAGE) {
    if (!pCfg->bEnableLongTermReference) {
      pCfg->iLTRRefNum = 0;
      if (pCfg->iNumRefFrame == -1) pCfg->iNumRefFrame = iHalfGop;
    } else {
      pCfg->iLTRRefNum = 4;
      // The logarithm is raised to at least 1, so that some reference remains beside the four
      // long-term ones. Group sizes 1 and 2 both give 4 + 1 = 5.
      if (pCfg->iNumRefFrame == -1) pCfg->iNumRefFrame = 4 + (iGopLog2 > 1 ? iGopLog2 : 1);
    }
  } else {
    pCfg->iLTRRefNum = pCfg->bEnableLongTermReference ? 2 : 0;
    if (pCfg->iNumRefFrame == -1) pCfg->iNumRefFrame = iHalfGop + pCfg->iLTRRefNum;
  }
  if (pCfg->iLtrMarkPeriod == 0) pCfg->iLtrMarkPeriod = 30;
  // The layer count is recomputed from the group size, which therefore has the last word if the
  // two disagree. Group size 8 gives 3 + 1 = 4 temporal layers.
  pCfg->iTemporalLayerNum = iGopLog2 + 1;
  // Out-of-range filter offsets are limited rather than refused, so an offset of 10 becomes 6 and
  // initialisation carries on.
  pCfg->iLoopFilterAlphaC0Offset = Clip3(pCfg->iLoopFilterAlphaC0Offset, -6, 6);
  pCfg->iLoopFilterBetaOffset = Clip3(pCfg->iLoopFilterBetaOffset, -6, 6);

  m_iCurPicWidth = pCfg->iPicWidth;
  m_iCurPicHeight = pCfg->iPicHeight;
  // Traced after all adjustments above, so the log shows the settings that the context is really
  // built from.
  TraceParamInfo(pCfg);

  // The context keeps the log context it is handed here. On failure m_bInitialFlag is still false,
  // so Uninitialize skips its log line but still releases whatever context m_pEncContext may hold.
  if (QuelInitEncoderExt(&m_pEncContext, pCfg, LogCtx(), nullptr) != 0) {
    ENC_LOG(LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::Initialize(), QuelInitEncoderExt failed.");
    ENC_LOG(LOG_LEVEL_DEBUG,
            "Problematic Input Base Param: iUsageType=%d, Resolution=%dx%d, FR=%f, TLayerNum=%d, DLayerNum=%d",
            pCfg->iUsageType, pCfg->iPicWidth, pCfg->iPicHeight, pCfg->fMaxFrameRate, pCfg->iTemporalLayerNum,
            pCfg->iSpatialLayerNum);
    Uninitialize();
    return cmInitParaError;
  }
  // Set last, once the context exists. EncodeFrame, ForceIntraFrame and most options test this
  // flag before they touch the context.
  m_bInitialFlag = true;
  return cmSuccess;
}

int CQuelH264SVCEncoder::GetDefaultParams(TagEncParamExt* pParam) {
  ENC_GUARD_BEGIN
  if (!pParam) return cmInitParaError;
  // Uses a static function and no encoder state, so defaults can be fetched before initialisation
  // and then edited for InitializeExt.
  TagQuelSvcCodingParam::FillDefault(*pParam);
  return cmSuccess;
  ENC_GUARD_END(cmUnknownError)
}

// Can be called at any time, also before initialisation or twice in a row, and returns success in
// each case. The flag only decides whether the shutdown is logged; the context is released
// regardless of it.
int CQuelH264SVCEncoder::Uninitialize() {
  ENC_GUARD_BEGIN
  if (m_bInitialFlag) {
    ENC_LOG(LOG_LEVEL_INFO, "CQuelH264SVCEncoder::Uninitialize(), zorvan codec version = %s.", g_strCodecVersionText);
    m_bInitialFlag = false;
  }
  // After a fatal coding error the context is already gone.
  ReleaseContext();
  return cmSuccess;
  ENC_GUARD_END(cmSuccess)
}

// ---------------------------------------------------------------------------
// Encoding

int CQuelH264SVCEncoder::EncodeFrame(const SSourcePicture* kpSrcPic, SFrameBSInfo* pBsInfo) {
  // The checks on state and picture format are in EncodeFrameInner; the picture size, the coding
  // call and the translation of its result are in EncodeFrameInternal.
  ENC_GUARD_BEGIN
  return EncodeFrameInner(kpSrcPic, pBsInfo);
  ENC_GUARD_END(cmUnknownError)
}

int CQuelH264SVCEncoder::EncodeFrameInner(const SSourcePicture* kpSrcPic, SFrameBSInfo* pBsInfo) {
  // All three conditions share one code. ClearOutput copes with either pointer being null, so the
  // caller gets an empty record whenever there is one to write to, and never reads results left
  // over from an earlier frame.
  if (!kpSrcPic || !pBsInfo || !m_bInitialFlag) {
    ENC_LOG(LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::EncodeFrame(), cmInitParaError.");
    ClearOutput(pBsInfo, kpSrcPic);
    return cmInitParaError;
  }
  // Planar I420 is the single layout accepted; nothing here converts other formats.
  if (kpSrcPic->iColorFormat != videoFormatPlanarI420) {
    ENC_LOG(LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::EncodeFrame(), wrong iColorFormat %d", kpSrcPic->iColorFormat);
    ClearOutput(pBsInfo, kpSrcPic);
    return cmInitParaError;
  }
  const int iRet = EncodeFrameInternal(kpSrcPic, pBsInfo);
  if (iRet != cmSuccess) ENC_LOG(LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::EncodeFrame(), kiEncoderReturn %d", iRet);
  return iRet;
}

int CQuelH264SVCEncoder::EncodeFrameInternal(const SSourcePicture* kpSrcPic, SFrameBSInfo* pBsInfo) {
  if (!kpSrcPic || !pBsInfo) {
    ClearOutput(pBsInfo, kpSrcPic);
    return cmInitParaError;
  }
  if (kpSrcPic->iPicWidth < 16 || kpSrcPic->iPicHeight < 16) {
    ENC_LOG(LOG_LEVEL_ERROR, "Don't support width(%d) or height(%d) which is less than 16!", kpSrcPic->iPicWidth,
            kpSrcPic->iPicHeight);
    ClearOutput(pBsInfo, kpSrcPic);
    return cmUnsupportedInput;
  }
  // An input is scaled into the layers, so a layer configured below 16 samples a side would be coded from a
  // larger input; its stream would show less than one macroblock, which decoders refuse.
  if (m_pEncContext && m_pEncContext->pSvcParam) {
    const TagQuelSvcCodingParam* kpParam = m_pEncContext->pSvcParam;
    for (int32_t d = 0; d < kpParam->iSpatialLayerNum && d < MAX_SPATIAL_LAYER_NUM; ++d) {
      const TagDLayerParam& kLayer = kpParam->sDLayers[d];
      if (kLayer.iCodedWidth < 16 || kLayer.iCodedHeight < 16) {
        ENC_LOG(LOG_LEVEL_ERROR, "Don't support width(%d) or height(%d) which is less than 16!", kLayer.iCodedWidth,
                kLayer.iCodedHeight);
        ClearOutput(pBsInfo, kpSrcPic);
        return cmUnsupportedInput;
      }
    }
  }
  // The picture is checked before anything is coded: a picture that cannot be copied must not leave the
  // previous picture's samples to be coded in its place.
  if (!QuelInputPictureCopyable(kpSrcPic)) {
    ENC_LOG(LOG_LEVEL_ERROR,
            "CQuelH264SVCEncoder::EncodeFrame(), the picture cannot be read: planes (%p, %p, %p), luma stride %d for "
            "width %d, size %dx%d (at most %d samples).",
            static_cast<void*>(kpSrcPic->pData[0]), static_cast<void*>(kpSrcPic->pData[1]),
            static_cast<void*>(kpSrcPic->pData[2]), kpSrcPic->iStride[0], kpSrcPic->iPicWidth, kpSrcPic->iPicWidth,
            kpSrcPic->iPicHeight, kiMaxInputPictureArea);
    ClearOutput(pBsInfo, kpSrcPic);
    return cmInitParaError;
  }
  const int64_t iStart = QuelTimeMicroseconds();
  const int32_t iCode = QuelEncoderEncodeExt(m_pEncContext, pBsInfo, kpSrcPic);
  const int64_t iEnd = QuelTimeMicroseconds();
  switch (iCode) {
    case ENC_RESULT_SUCCESS:
      UpdateStatistics(pBsInfo, (iEnd - iStart) / 1000);
      return cmSuccess;
    case ENC_RESULT_NO_MEMORY:
      ENC_LOG(LOG_LEVEL_DEBUG, "CQuelH264SVCEncoder::EncodeFrame() not succeed, err=%d", iCode);
      ReleaseContext();  // m_bInitialFlag stays set: the caller must initialise again
      ClearOutput(pBsInfo, kpSrcPic);
      return cmMemoryError;
    default:
      // Every other failure (a picture that did not fit its buffers even at a coarser QP, an inconsistent
      // slice or reference state, too many layers) drops the picture: the output record is empty, the
      // context stays, and the frame driver has made the next picture an IDR.
      ENC_LOG(LOG_LEVEL_ERROR, "unexpected return(%d) from EncodeFrameInternal()!", iCode);
      ClearOutput(pBsInfo, kpSrcPic);
      return cmUnknownError;
  }
}

// Unlike the neighbouring calls, this one returns internal ENC_RESULT values, so a caller must
// compare with 0 and not with cm codes. It checks the context itself and not m_bInitialFlag, which
// also covers the state after a fatal coding error.
int CQuelH264SVCEncoder::EncodeParameterSets(SFrameBSInfo* pBsInfo) {
  ENC_GUARD_BEGIN
  if (!pBsInfo || !m_pEncContext) {
    ClearOutput(pBsInfo, nullptr);
    return ENC_RESULT_UNEXPECTED;
  }
  const int32_t iRet = QuelEncoderEncodeParameterSets(m_pEncContext, pBsInfo);
  if (iRet == 0) {
    // Labels the output as a single layer without picture data. Kind 0 is what separates it from
    // coded slices: UpdateStatistics counts bytes for kind 1 alone.
    SLayerBSInfo& l = pBsInfo->sLayerBsInfo[0];
    l.uiTemporalId = 0;
    l.uiSpatialId = 0;
    l.uiQualityId = 0;
    l.eFrameType = videoFrameTypeInvalid;
    l.uiLayerKind = 0;
    l.iSubSeqId = 0;
    pBsInfo->iLayerNum = 1;
    pBsInfo->eFrameType = videoFrameTypeInvalid;
  }
  return iRet;
  ENC_GUARD_END(ENC_RESULT_UNEXPECTED)
}

// With bIDR false the call succeeds before the state is looked at, even on an encoder that was
// never initialised. A real request needs both the context and the flag, and just asks for an IDR;
// no picture is coded here.
int CQuelH264SVCEncoder::ForceIntraFrame(bool bIDR, int iLayerId) {
  ENC_GUARD_BEGIN
  if (!bIDR) {
    ENC_LOG(LOG_LEVEL_INFO, "CQuelH264SVCEncoder::ForceIntraFrame(),nothing to do as bIDR set to false");
    return cmSuccess;
  }
  if (m_pEncContext && m_bInitialFlag) {
    ForceCodingIDR(m_pEncContext, iLayerId);
    return cmSuccess;
  }
  return cmInitParaError;
  ENC_GUARD_END(cmUnknownError)
}

// ---------------------------------------------------------------------------
// Statistics

void CQuelH264SVCEncoder::UpdateStatistics(const SFrameBSInfo* kpBsInfo, int64_t iElapsedMs) {
  // Runs after a coded picture and updates one record per spatial layer. Counters and averages
  // grow over the life of the context, while bytes are gathered per log window and set back to 0
  // when a window closes. The clock is the picture timestamp in milliseconds, so the rates follow
  // the caller's timestamps and not the wall clock.
  TagQuelEncCtx* pCtx = m_pEncContext;
  if (!pCtx || !pCtx->pSvcParam || !kpBsInfo) return;
  const TagQuelSvcCodingParam* p = pCtx->pSvcParam;
  const int64_t iNow = kpBsInfo->uiTimeStamp;
  // Both counts are limited to the sizes of the arrays they index, so the loops stay within bounds
  // whatever the records contain.
  const int32_t iLayers = Clip3(p->iSpatialLayerNum, 1, MAX_SPATIAL_LAYER_NUM);
  const int32_t iOutLayers = Clip3(kpBsInfo->iLayerNum, 0, MAX_LAYER_NUM_OF_FRAME);
  // A negative start marks "no picture seen yet". The first timestamp becomes the origin of the
  // average frame rate.
  if (pCtx->iStartTimestamp < 0) pCtx->iStartTimestamp = iNow;
  bool bLogNow = false;
  // Taken once before the loop, and the stored time is moved on only after it. Otherwise the first
  // layer to close a window would leave an interval of 0 for the layers after it.
  const int64_t iSinceLastLog = iNow - pCtx->iLastStatisticsLogTs;
  for (int32_t d = 0; d < iLayers; ++d) {
    SEncoderStats& s = pCtx->sEncoderStatistics[d];
    int64_t iBytes = 0;
    // Skipped is the assumption until a layer with picture data turns up, so a spatial layer that
    // produced no slices for this picture counts as a skipped frame.
    int eType = videoFrameTypeSkipped;
    for (int32_t k = 0; k < iOutLayers; ++k) {
      const SLayerBSInfo& l = kpBsInfo->sLayerBsInfo[k];
      // A spatial layer can have several output layers; their NAL lengths are summed, and the
      // frame type comes from the last match. Entries without picture data, such as parameter
      // sets, are left out of the byte count.
      if (l.uiLayerKind != 1 || l.uiSpatialId != d) continue;
      for (int n = 0; n < l.iNalCount && l.pNalLengths; ++n) iBytes += l.pNalLengths[n];
      eType = l.eFrameType;
    }
    const uint32_t uiW = static_cast<uint32_t>(p->sSpatialLayers[d].iVideoWidth);
    const uint32_t uiH = static_cast<uint32_t>(p->sSpatialLayers[d].iVideoHeight);
    // A stored size of 0 x 0 means this is the layer's first picture, which must not count as a
    // change of resolution.
    if ((s.uiWidth != 0 || s.uiHeight != 0) && (s.uiWidth != uiW || s.uiHeight != uiH)) s.uiResolutionChangeTimes++;
    s.uiWidth = uiW;
    s.uiHeight = uiH;
    s.uiInputFrameCount++;
    if (eType == videoFrameTypeSkipped) s.uiSkippedFrameCount++;
    // Running mean without a stored sum: the mean moves by (new - mean) / n, where n is the number
    // of coded frames including this one. With a mean of 10 ms over two frames, a third of 16 ms
    // gives 10 + 6 / 3 = 12. Both counters must be updated first, or n would be wrong. The time is
    // that of the whole call, so every coded layer is credited with the full duration.
    if (eType != videoFrameTypeSkipped && s.uiInputFrameCount != s.uiSkippedFrameCount)
      s.fAverageFrameSpeedInMs += (static_cast<float>(iElapsedMs) - s.fAverageFrameSpeedInMs) /
                                  static_cast<float>(s.uiInputFrameCount - s.uiSkippedFrameCount);
    // The first picture has an elapsed time of 0, and very short spans would give wild rates, so
    // the average is left as it is until more than 800 ms have passed. After that, 30 pictures in
    // 1000 ms give 30.0.
    if (iNow - pCtx->iStartTimestamp > 800)
      s.fAverageFrameRate = static_cast<float>(s.uiInputFrameCount * 1000.0 / (iNow - pCtx->iStartTimestamp));
    // Intra pictures that are not IDR are counted here as well, despite the counter's name.
    if (eType == videoFrameTypeIDR || eType == videoFrameTypeIntra) s.uIDRSentNum++;
    s.iTotalEncodedBytes += iBytes;
    s.iStatisticsTs = iNow;

    // Pictures received since this layer's last window closed, skipped ones included.
    const int64_t iFrames = static_cast<int64_t>(s.uiInputFrameCount) - s.iLastStatisticsFrameCount;
    // A window closes when it has both enough pictures and enough time. At 30 frames per second it
    // needs more than 60 pictures, so at least 61. The test against 0 is separate because the
    // interval is set by the caller and may be 0 or negative; without it the division below could
    // be by zero.
    if (iFrames > 2 * p->fMaxFrameRate && iSinceLastLog >= pCtx->iStatisticsLogInterval && iSinceLastLog > 0) {
      // With 150 pictures and 625000 bytes over 5000 ms, dSeconds is 5, the frame rate 150 / 5 =
      // 30 and the bit rate 8 x 625000 / 5 = 1000000 bits per second.
      const double dSeconds = iSinceLastLog / 1000.0;
      s.fLatestFrameRate = static_cast<float>(iFrames / dSeconds);
      const double dBitRate = 8.0 * static_cast<double>(s.iTotalEncodedBytes) / dSeconds;
      // The rate is computed as a double and limited before the conversion, since converting a
      // value that doesn't fit in 32 unsigned bits is undefined in C++.
      s.uiBitRate = dBitRate >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<uint32_t>(dBitRate > 0 ? dBitRate : 0);
      const float fDiff = s.fLatestFrameRate - p->fMaxFrameRate;
      const float fAbsDiff = fDiff < 0 ? -fDiff : fDiff;
      // Two thresholds on the same difference. With 30 configured, a measured 38 differs by 8 and
      // can trigger only the second warning, which applies to the rate control modes below
      // RC_BUFFER_MODE. A measured 65 differs by 35 and triggers the first in any mode.
      if (fAbsDiff > 30)
        ENC_LOG(LOG_LEVEL_WARNING,
                "Actual input fLatestFrameRate = %f is quite different from framerate in setting %f, please check "
                "setting or timestamp unit (ms), cur_Ts = %lld start_Ts = %lld",
                s.fLatestFrameRate, p->fMaxFrameRate, static_cast<long long>(iNow),
                static_cast<long long>(pCtx->iLastStatisticsLogTs));
      if (p->iRCMode < RC_BUFFER_MODE && fAbsDiff > 5)
        ENC_LOG(LOG_LEVEL_WARNING,
                "Actual input framerate %f is different from framerate in setting %f, suggest to use other rate "
                "control modes",
                s.fLatestFrameRate, p->fMaxFrameRate);
      // Marks the start of the next window. uiInputFrameCount itself is never reset here, because
      // the running averages depend on it.
      s.iLastStatisticsBytes = s.iTotalEncodedBytes;
      s.iLastStatisticsFrameCount = s.uiInputFrameCount;
      bLogNow = true;
    }
  }
  // LogStatistics prints the byte totals, so they are zeroed after it and not inside the loop.
  // Zeroing is also what makes the next bit rate cover a single window.
  if (bLogNow) {
    pCtx->iLastStatisticsLogTs = iNow;
    LogStatistics(iNow, iLayers - 1);
    for (int32_t d = 0; d < iLayers; ++d) pCtx->sEncoderStatistics[d].iTotalEncodedBytes = 0;
  }
}

// iMaxDid is the highest layer index and is included, not a count. A negative value logs nothing,
// and the second condition keeps a large one within the array.
void CQuelH264SVCEncoder::LogStatistics(int64_t iCurrentTs, int32_t iMaxDid) {
  if (!m_pEncContext) return;
  for (int32_t d = 0; d <= iMaxDid && d < MAX_SPATIAL_LAYER_NUM; ++d) {
    const SEncoderStats& s = m_pEncContext->sEncoderStatistics[d];
    ENC_LOG(LOG_LEVEL_INFO,
            "EncoderStatistics: SpatialId = %d,%dx%d, SpeedInMs: %f, fAverageFrameRate=%f, LastFrameRate=%f, "
            "LatestBitRate=%d, LastFrameQP=%d, uiInputFrameCount=%d, uiSkippedFrameCount=%d, "
            "uiResolutionChangeTimes=%d, uIDRReqNum=%d, uIDRSentNum=%d, uLTRSentNum=NA, iTotalEncodedBytes=%lu at Ts = "
            "%lld",
            d, s.uiWidth, s.uiHeight, s.fAverageFrameSpeedInMs, s.fAverageFrameRate, s.fLatestFrameRate, s.uiBitRate,
            s.uiAverageFrameQP, s.uiInputFrameCount, s.uiSkippedFrameCount, s.uiResolutionChangeTimes, s.uIDRReqNum,
            s.uIDRSentNum, static_cast<unsigned long>(s.iTotalEncodedBytes), static_cast<long long>(iCurrentTs));
  }
}

// Takes the public record type, so it serves both the internal parameters, which derive from it,
// and a caller's own record.
void CQuelH264SVCEncoder::TraceParamInfo(const TagEncParamExt* kpParam) {
  if (!kpParam) return;
  const TagEncParamExt& p = *kpParam;
  ENC_LOG(LOG_LEVEL_INFO,
          "iUsageType = %d,iPicWidth= %d;iPicHeight= %d;iTargetBitrate= %d;iMaxBitrate= %d;iRCMode= %d;iPaddingFlag= "
          "%d;iTemporalLayerNum= %d;iSpatialLayerNum= %d;fFrameRate= %.6ff;uiIntraPeriod= %d;eSpsPpsIdStrategy = "
          "%d;bPrefixNalAddingCtrl = %d;bSimulcastAVC=%d;bEnableDenoise= %d;bEnableBackgroundDetection= "
          "%d;bEnableSceneChangeDetect = %d;bEnableAdaptiveQuant= %d;bEnableFrameSkip= "
          "%d;bEnableLongTermReference= %d;iLtrMarkPeriod= %d, bIsLosslessLink=%d;iComplexityMode = %d;iNumRefFrame "
          "= %d;iEntropyCodingModeFlag = %d;uiMaxNalSize = %d;iLTRRefNum = %d;iMultipleThreadIdc = "
          "%d;iLoopFilterDisableIdc = %d (offset(alpha/beta): %d,%d;iComplexityMode = %d,iMaxQp = %d;iMinQp = %d)",
          p.iUsageType, p.iPicWidth, p.iPicHeight, p.iTargetBitrate, p.iMaxBitrate, p.iRCMode, p.iPaddingFlag,
          p.iTemporalLayerNum, p.iSpatialLayerNum, p.fMaxFrameRate, p.uiIntraPeriod, p.eSpsPpsIdStrategy,
          p.bPrefixNalAddingCtrl, p.bSimulcastAVC, p.bEnableDenoise, p.bEnableBackgroundDetection,
          p.bEnableSceneChangeDetect, p.bEnableAdaptiveQuant, p.bEnableFrameSkip, p.bEnableLongTermReference,
          p.iLtrMarkPeriod, p.bIsLosslessLink, p.iComplexityMode, p.iNumRefFrame, p.iEntropyCodingModeFlag,
          p.uiMaxNalSize, p.iLTRRefNum, p.iMultipleThreadIdc, p.iLoopFilterDisableIdc, p.iLoopFilterAlphaC0Offset,
          p.iLoopFilterBetaOffset, p.iComplexityMode, p.iMaxQp, p.iMinQp);
  // ReconfigureFromRecord traces the caller's record before its layer count has been checked, so
  // the count is limited here. A zero or negative count logs no layers.
  const int32_t iLayers = p.iSpatialLayerNum < MAX_SPATIAL_LAYER_NUM ? p.iSpatialLayerNum : MAX_SPATIAL_LAYER_NUM;
  for (int32_t i = 0; i < iLayers; ++i) {
    const SSpatialLayerConfig& l = p.sSpatialLayers[i];
    ENC_LOG(LOG_LEVEL_INFO,
            "sSpatialLayers[%d]: .iVideoWidth= %d; .iVideoHeight= %d; .fFrameRate= %.6ff; .iSpatialBitrate= %d; "
            ".iMaxSpatialBitrate= %d; .sSliceArgument.uiSliceMode= %d; .sSliceArgument.iSliceNum= %d; "
            ".sSliceArgument.uiSliceSizeConstraint= %d;uiProfileIdc = %d;uiLevelIdc = %d;iDLayerQp = %d",
            i, l.iVideoWidth, l.iVideoHeight, l.fFrameRate, l.iSpatialBitrate, l.iMaxSpatialBitrate,
            l.sSliceArgument.uiSliceMode, l.sSliceArgument.uiSliceNum, l.sSliceArgument.uiSliceSizeConstraint,
            l.uiProfileIdc, l.uiLevelIdc, l.iDLayerQp);
  }
}

// ---------------------------------------------------------------------------
// Options

int CQuelH264SVCEncoder::SetOption(ENCODER_OPTION eOptionId, void* pOption) {
  ENC_GUARD_BEGIN
  return SetOptionInner(eOptionId, pOption);
  ENC_GUARD_END(cmUnknownError)
}

int CQuelH264SVCEncoder::GetOption(ENCODER_OPTION eOptionId, void* pOption) {
  ENC_GUARD_BEGIN
  return GetOptionInner(eOptionId, pOption);
  ENC_GUARD_END(cmUnknownError)
}

// Switches a running encoder to a complete new record: translate, derive the temporal fields, then
// let QuelEncoderParamAdjust update or rebuild the context. A refusal before that last call leaves
// the running context untouched. bExt must match the record's type, as in InitializeInner.
int CQuelH264SVCEncoder::ReconfigureFromRecord(const void* kpRecord, bool bExt) {
  TagQuelSvcCodingParam sConfig;
  if (!bExt) {
    if (sConfig.ParamBaseTranscode(*static_cast<const TagEncParamBase*>(kpRecord)) != 0) {
      ENC_LOG(LOG_LEVEL_ERROR,
              "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_SVC_ENCODE_PARAM_BASE, ParamTranscode failed!");
      return cmInitParaError;
    }
  } else {
    const TagEncParamExt* kpExt = static_cast<const TagEncParamExt*>(kpRecord);
    TraceParamInfo(kpExt);
    if (kpExt->iSpatialLayerNum < 1 || kpExt->iSpatialLayerNum > MAX_SPATIAL_LAYER_NUM) {
      ENC_LOG(LOG_LEVEL_ERROR,
              "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, iSpatialLayerNum(%d) failed!",
              kpExt->iSpatialLayerNum);
      return cmInitParaError;
    }
    if (sConfig.ParamTranscode(*kpExt) != 0) {
      ENC_LOG(LOG_LEVEL_ERROR,
              "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, ParamTranscode failed!");
      return cmInitParaError;
    }
  }
  m_iCurPicWidth = sConfig.iPicWidth;
  m_iCurPicHeight = sConfig.iPicHeight;
  // Must follow the translation, which supplies the rates and layer counts it works on, and
  // precede the adjustment, which is handed the finished record. Rates that don't fit the temporal
  // structure stop the change here.
  if (sConfig.DetermineTemporalSettings() != 0) {
    if (bExt)
      ENC_LOG(
          LOG_LEVEL_ERROR,
          "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, DetermineTemporalSettings failed!");
    else
      ENC_LOG(LOG_LEVEL_ERROR,
              "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_SVC_ENCODE_PARAM_BASE, DetermineTemporalSettings "
              "failed!");
    return cmInitParaError;
  }
  if (!bExt)
    ENC_LOG(LOG_LEVEL_INFO,
            "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_SVC_ENCODE_PARAM_BASE iUsageType = %d,iPicWidth= "
            "%d;iPicHeight= %d;iTargetBitrate= %d;fMaxFrameRate=  %.6ff;iRCMode= %d",
            sConfig.iUsageType, sConfig.iPicWidth, sConfig.iPicHeight, sConfig.iTargetBitrate, sConfig.fMaxFrameRate,
            sConfig.iRCMode);
  // The address of the member is passed because a rebuild can replace the context. Any pointer
  // into the old context, including its pSvcParam, must be treated as stale after this call.
  if (QuelEncoderParamAdjust(&m_pEncContext, &sConfig) != 0) return cmInitParaError;
  if (bExt)
    ENC_LOG(LOG_LEVEL_INFO,
            "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, LogStatisticsBeforeNewEncoding");
  else
    ENC_LOG(LOG_LEVEL_INFO,
            "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_SVC_ENCODE_PARAM_BASE, LogStatisticsBeforeNewEncoding");
  // The context is tested again after the adjustment before its timestamp is read. The second
  // argument is the highest layer index: a basic record describes one spatial layer, hence 0.
  if (m_pEncContext) LogStatistics(m_pEncContext->iLastStatisticsLogTs, bExt ? sConfig.iSpatialLayerNum - 1 : 0);
  return cmSuccess;
}

int CQuelH264SVCEncoder::SetOptionInner(ENCODER_OPTION eOptionId, void* pOption) {
  if (!pOption) return cmInitParaError;
  const bool bTraceOption = eOptionId == ENCODER_OPTION_LOG_LEVEL || eOptionId == ENCODER_OPTION_TRACE_CALLBACK ||
                            eOptionId == ENCODER_OPTION_TRACE_CALLBACK_CTX;
  if ((!m_pEncContext || !m_bInitialFlag) && !bTraceOption) return cmNotInitialized;
  switch (eOptionId) {
    case ENCODER_OPTION_LOG_LEVEL:
      if (m_pQuelTrace) m_pQuelTrace->SetTraceLevel(*static_cast<int*>(pOption));
      return cmSuccess;
    case ENCODER_OPTION_TRACE_CALLBACK: {
      QuelTraceCallback pCallback = *static_cast<QuelTraceCallback*>(pOption);
      if (m_pQuelTrace) m_pQuelTrace->SetTraceCallback(pCallback);
      ENC_LOG(LOG_LEVEL_INFO, "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_TRACE_CALLBACK callback = %p.",
              reinterpret_cast<void*>(pCallback));
      return cmSuccess;
    }
    case ENCODER_OPTION_TRACE_CALLBACK_CTX:
      if (m_pQuelTrace) m_pQuelTrace->SetTraceCallbackContext(*static_cast<void**>(pOption));
      return cmSuccess;
    default:
      break;
  }

  TagQuelSvcCodingParam* p = m_pEncContext->pSvcParam;
  switch (eOptionId) {
    case ENCODER_OPTION_DATAFORMAT: {
      const int32_t iValue = *static_cast<int32_t*>(pOption);
      if (iValue == 0) return cmInitParaError;
      m_iCspInternal = iValue;
      ENC_LOG(LOG_LEVEL_INFO, "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_DATAFORMAT, m_iCspInternal = 0x%x",
              m_iCspInternal);
      return cmSuccess;
    }
    case ENCODER_OPTION_IDR_INTERVAL: {
      int32_t iValue = *static_cast<int32_t*>(pOption);
      ENC_LOG(LOG_LEVEL_INFO, "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_IDR_INTERVAL iValue = %d", iValue);
      if (iValue < 0) iValue = 0;
      if (static_cast<uint32_t>(iValue) != p->uiIntraPeriod) {
        p->uiIntraPeriod = static_cast<uint32_t>(iValue);
        ENC_LOG(LOG_LEVEL_INFO,
                "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_IDR_INTERVAL uiIntraPeriod updated to %d",
                p->uiIntraPeriod);
      }
      return cmSuccess;
    }
    case ENCODER_OPTION_SVC_ENCODE_PARAM_BASE:
      return ReconfigureFromRecord(pOption, false);
    case ENCODER_OPTION_SVC_ENCODE_PARAM_EXT:
      return ReconfigureFromRecord(pOption, true);
    case ENCODER_OPTION_FRAME_RATE: {
      const float fValue = *static_cast<float*>(pOption);
      if (!(fValue > 0.0f)) return cmInitParaError;
      p->fMaxFrameRate = Clip3(fValue, 1.0f, 60.0f);
      QuelEncoderApplyFrameRate(p);
      ENC_LOG(LOG_LEVEL_INFO,
              "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_FRAME_RATE,m_pEncContext->pSvcParam->fMaxFrameRate= %f",
              p->fMaxFrameRate);
      return cmSuccess;
    }
    case ENCODER_OPTION_BITRATE:
    case ENCODER_OPTION_MAX_BITRATE: {
      const bool bMax = eOptionId == ENCODER_OPTION_MAX_BITRATE;
      const SLayerBitrate* kpBr = static_cast<const SLayerBitrate*>(pOption);
      if (kpBr->iBitrate <= 0) {
        if (bMax)
          ENC_LOG(LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_MAX_BITRATE,iBitrate = %d",
                  kpBr->iBitrate);
        else
          ENC_LOG(LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_BITRATE,iBitrate = %d",
                  kpBr->iBitrate);
        return cmInitParaError;
      }
      if (kpBr->iLayer < 0 || kpBr->iLayer > MAX_SPATIAL_LAYER_NUM) {
        if (bMax)
          ENC_LOG(LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_MAX_BITRATE,iLayer = %d",
                  kpBr->iLayer);
        else
          ENC_LOG(LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_BITRATE,iLayer = %d", kpBr->iLayer);
        return cmInitParaError;
      }
      // Applied to a copy: a refused rate leaves the running parameters as they were.
      TagQuelSvcCodingParam sTrial = *p;
      const int32_t iLayer = kpBr->iLayer;
      if (iLayer < MAX_SPATIAL_LAYER_NUM) {
        if (bMax)
          sTrial.sSpatialLayers[iLayer].iMaxSpatialBitrate = kpBr->iBitrate;
        else
          sTrial.sSpatialLayers[iLayer].iSpatialBitrate = kpBr->iBitrate;
      } else if (bMax) {
        sTrial.iMaxBitrate = kpBr->iBitrate;
      } else {
        sTrial.iTargetBitrate = kpBr->iBitrate;
      }
      const int32_t iRet = QuelEncoderApplyBitRate(LogCtx(), &sTrial, iLayer);
      const int32_t iShown = iLayer < MAX_SPATIAL_LAYER_NUM ? (bMax ? sTrial.sSpatialLayers[iLayer].iMaxSpatialBitrate
                                                                    : sTrial.sSpatialLayers[iLayer].iSpatialBitrate)
                                                            : (bMax ? sTrial.iMaxBitrate : sTrial.iTargetBitrate);
      const int iLevel = iRet == 0 ? LOG_LEVEL_INFO : LOG_LEVEL_ERROR;
      if (bMax)
        ENC_LOG(iLevel, "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_BITRATE layerId= %d,iMaxSpatialBitrate = %d",
                iLayer, iShown);
      else
        ENC_LOG(iLevel, "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_BITRATE layerId= %d,iSpatialBitrate = %d",
                iLayer, iShown);
      if (iRet != 0) return cmInitParaError;
      *p = sTrial;
      return cmSuccess;
    }
    case ENCODER_OPTION_INTER_SPATIAL_PRED:
      ENC_LOG(LOG_LEVEL_INFO, "ENCODER_OPTION_INTER_SPATIAL_PRED, this feature not supported at present.");
      return cmSuccess;
    case ENCODER_OPTION_RC_MODE:
      p->iRCMode = *static_cast<int32_t*>(pOption);
      QuelRcInitFuncPointers(m_pEncContext, p->iRCMode);
      ENC_LOG(LOG_LEVEL_INFO,
              "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_RC_MODE iRCMode= %d (Note: not suggest changing "
              "RC-mode in middle of encoding)",
              p->iRCMode);
      return cmSuccess;
    case ENCODER_OPTION_RC_FRAME_SKIP: {
      const bool bSkip = *static_cast<bool*>(pOption);
      if (p->iRCMode == RC_DISABLED_MODE) {
        ENC_LOG(LOG_LEVEL_INFO,
                "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_RC_FRAME_SKIP, rc off, frame-skip setting(%d) "
                "un-useful",
                bSkip);
      } else {
        p->bEnableFrameSkip = bSkip;
        ENC_LOG(LOG_LEVEL_INFO, "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_RC_FRAME_SKIP, frame-skip setting(%d)",
                bSkip);
      }
      return cmSuccess;
    }
    case ENCODER_PADDING_PADDING:
      p->iPaddingFlag = *static_cast<int32_t*>(pOption);
      ENC_LOG(LOG_LEVEL_INFO, "CQuelH264SVCEncoder::SetOption():ENCODER_PADDING_PADDING iPaddingFlag= %d ",
              p->iPaddingFlag);
      return cmSuccess;
    case ENCODER_OPTION_PROFILE: {
      const SLayerProfile* kpProfile = static_cast<const SLayerProfile*>(pOption);
      if (kpProfile->iLayer < 0 || kpProfile->iLayer >= MAX_SPATIAL_LAYER_NUM) {
        ENC_LOG(LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_PROFILE,iLayer = %d(rang0-3)",
                kpProfile->iLayer);
        return cmInitParaError;
      }
      CheckProfileSetting(LogCtx(), p, kpProfile->iLayer, kpProfile->uiProfileIdc);
      ENC_LOG(LOG_LEVEL_INFO,
              "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_PROFILE,layerId = %d,expected profile = %d,actual "
              "profile = %d",
              kpProfile->iLayer, kpProfile->uiProfileIdc, p->sSpatialLayers[kpProfile->iLayer].uiProfileIdc);
      return cmSuccess;
    }
    case ENCODER_OPTION_LEVEL: {
      const SLayerLevel* kpLevel = static_cast<const SLayerLevel*>(pOption);
      if (kpLevel->iLayer < 0 || kpLevel->iLayer >= MAX_SPATIAL_LAYER_NUM) {
        ENC_LOG(LOG_LEVEL_ERROR, "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_LEVEL,iLayer = %d(rang0-3)",
                kpLevel->iLayer);
        return cmInitParaError;
      }
      CheckLevelSetting(LogCtx(), p, kpLevel->iLayer, kpLevel->uiLevelIdc);
      ENC_LOG(LOG_LEVEL_INFO,
              "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_LEVEL,layerId = %d,expected level = %d,actual level = "
              "%d",
              kpLevel->iLayer, kpLevel->uiLevelIdc, p->sSpatialLayers[kpLevel->iLayer].uiLevelIdc);
      return cmSuccess;
    }
    case ENCODER_OPTION_NUMBER_REF: {
      const int32_t iValue = *static_cast<int32_t*>(pOption);
      CheckReferenceNumSetting(LogCtx(), p, iValue);
      ENC_LOG(LOG_LEVEL_INFO,
              "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_NUMBER_REF,expected refNum = %d,actual refnum = %d",
              iValue, p->iNumRefFrame);
      return cmSuccess;
    }
    case ENCODER_OPTION_DELIVERY_STATUS:
      m_pEncContext->bDeliveryFlag = static_cast<const SDeliveryState*>(pOption)->bDeliveryFlag;
      ENC_LOG(LOG_LEVEL_DEBUG, "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_DELIVERY_STATUS,bDeliveryFlag = %d",
              m_pEncContext->bDeliveryFlag);
      return cmSuccess;
    case ENCODER_OPTION_LTR_RECOVERY:
      FilterLTRRecoveryRequest(m_pEncContext, static_cast<const SLTRRecoverRequest*>(pOption));
      return cmSuccess;
    case ENCODER_OPTION_LTR_MARK_CONFIRM:
      FilterLTRMarkingFeedback(m_pEncContext, static_cast<const SLTRMarkingFeedback*>(pOption));
      return cmSuccess;
    case ENCODER_LTR_MARKING_PERIOD:
      p->iLtrMarkPeriod = *static_cast<uint32_t*>(pOption);
      ENC_LOG(LOG_LEVEL_INFO, "CQuelH264SVCEncoder::SetOption():ENCODER_LTR_MARKING_PERIOD iLtrMarkPeriod= %d ",
              p->iLtrMarkPeriod);
      return cmSuccess;
    case ENCODER_OPTION_LTR: {
      SLTRConfig* pLtr = static_cast<SLTRConfig*>(pOption);
      if (QuelEncoderApplyLTR(LogCtx(), &m_pEncContext, pLtr) != 0 || !m_pEncContext) return cmInitParaError;
      ENC_LOG(LOG_LEVEL_INFO,
              "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_LTR,expected bEnableLongTermReference = %d,expeced "
              "iLTRRefNum = %d,actual bEnableLongTermReference = %d,actual iLTRRefNum = %d",
              pLtr->bEnableLongTermReference, pLtr->iLTRRefNum, m_pEncContext->pSvcParam->bEnableLongTermReference,
              m_pEncContext->pSvcParam->iLTRRefNum);
      return cmSuccess;
    }
    case ENCODER_OPTION_COMPLEXITY:
      p->iComplexityMode = *static_cast<int32_t*>(pOption);
      ENC_LOG(LOG_LEVEL_INFO, "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_COMPLEXITY,iComplexityMode = %d",
              p->iComplexityMode);
      return cmSuccess;
    case ENCODER_OPTION_SSEI_FLAG:
      p->bEmitScalableSei = *static_cast<bool*>(pOption);
      ENC_LOG(LOG_LEVEL_INFO, " CQuelH264SVCEncoder::SetOption enable SSEI = %d -- this is not supported yet",
              p->bEmitScalableSei);
      return cmSuccess;
    case ENCODER_OPTION_PREFIX_NAL:
      p->bPrefixNalAddingCtrl = *static_cast<bool*>(pOption);
      ENC_LOG(LOG_LEVEL_INFO, " CQuelH264SVCEncoder::SetOption bPrefixNalAddingCtrl = %d ", p->bPrefixNalAddingCtrl);
      return cmSuccess;
    case ENCODER_OPTION_PARAMSET_ID_MODE: {
      const int32_t iValue = *static_cast<int32_t*>(pOption);
      const int32_t iCurrent = p->eSpsPpsIdStrategy;
      const bool bValid = iValue == CONSTANT_ID || iValue == INCREASING_ID || iValue == SPS_LIST_ID ||
                          iValue == SPS_LIST_PPS_INCREASING_ID || iValue == SPS_PPS_LIST_ID;
      if (!bValid) {
        ENC_LOG(LOG_LEVEL_ERROR,
                " CQuelH264SVCEncoder::SetOption eSpsPpsIdStrategy(%d) not in valid range, unchanged! existing=%d",
                iValue, iCurrent);
        return cmInitParaError;
      }
      const bool bListing = iValue > INCREASING_ID || iCurrent > INCREASING_ID;
      if (bListing && iValue != iCurrent) {
        ENC_LOG(LOG_LEVEL_ERROR,
                " CQuelH264SVCEncoder::SetOption eSpsPpsIdStrategy changing in the middle of call is NOT allowed for "
                "eSpsPpsIdStrategy>INCREASING_ID: existing setting is %d and the new one is %d",
                iCurrent, iValue);
        return cmInitParaError;
      }
      TagQuelSvcCodingParam sConfig = *p;
      sConfig.eSpsPpsIdStrategy = iValue;
      ENC_LOG(LOG_LEVEL_INFO, " CQuelH264SVCEncoder::SetOption eSpsPpsIdStrategy = %d ", iValue);
      return QuelEncoderParamAdjust(&m_pEncContext, &sConfig) == 0 ? cmSuccess : cmInitParaError;
    }
    case ENCODER_OPTION_WORK_PATH:
      p->pUserPathPtr = pOption;
      return cmSuccess;
    case ENCODER_OPTION_RECON_DUMP:
      return cmSuccess;
    case ENCODER_OPTION_GET_STATISTICS:
      ENC_LOG(LOG_LEVEL_WARNING,
              "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_GET_STATISTICS: this option is get-only!");
      return cmSuccess;
    case ENCODER_OPTION_STATISTICS_LOG_INTERVAL:
      m_pEncContext->iStatisticsLogInterval = *static_cast<int32_t*>(pOption);
      ENC_LOG(LOG_LEVEL_INFO,
              "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_STATISTICS_LOG_INTERVAL,iStatisticsLogInterval = %d",
              m_pEncContext->iStatisticsLogInterval);
      return cmSuccess;
    case ENCODER_OPTION_IS_LOSSLESS_LINK:
      p->bIsLosslessLink = *static_cast<bool*>(pOption);
      ENC_LOG(LOG_LEVEL_INFO, "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_IS_LOSSLESS_LINK,bIsLosslessLink = %d",
              p->bIsLosslessLink);
      return cmSuccess;
    case ENCODER_OPTION_BITS_VARY_PERCENTAGE: {
      const int32_t iValue = Clip3(*static_cast<int32_t*>(pOption), 0, 100);
      TagQuelSvcCodingParam sTrial = *p;
      sTrial.iBitsVaryPercentage = iValue;
      if (QuelEncoderApplyBitVaryRang(LogCtx(), &sTrial, iValue) != 0) return cmInitParaError;
      *p = sTrial;
      ENC_LOG(LOG_LEVEL_INFO,
              "CQuelH264SVCEncoder::SetOption():ENCODER_OPTION_BITS_VARY_PERCENTAGE,iBitsVaryPercentage = %d",
              p->iBitsVaryPercentage);
      return cmSuccess;
    }
    default:
      return cmInitParaError;
  }
}

// Each case writes through pOption with the type that belongs to the option, so the caller must
// supply storage of exactly that type. The trace options cannot be read back: they need an
// initialised encoder here too, and then end in the default branch.
int CQuelH264SVCEncoder::GetOptionInner(ENCODER_OPTION eOptionId, void* pOption) {
  if (!pOption) return cmInitParaError;
  if (!m_pEncContext || !m_bInitialFlag) return cmNotInitialized;
  const TagQuelSvcCodingParam* p = m_pEncContext->pSvcParam;
  switch (eOptionId) {
    case ENCODER_OPTION_DATAFORMAT:
      *static_cast<int32_t*>(pOption) = m_iCspInternal;
      ENC_LOG(LOG_LEVEL_INFO, "CQuelH264SVCEncoder::GetOption():ENCODER_OPTION_DATAFORMAT, m_iCspInternal= 0x%x",
              m_iCspInternal);
      return cmSuccess;
    case ENCODER_OPTION_IDR_INTERVAL:
      *static_cast<int32_t*>(pOption) = static_cast<int32_t>(p->uiIntraPeriod);
      ENC_LOG(LOG_LEVEL_INFO, "CQuelH264SVCEncoder::GetOption():ENCODER_OPTION_IDR_INTERVAL, uiIntraPeriod= %d",
              p->uiIntraPeriod);
      return cmSuccess;
    case ENCODER_OPTION_SVC_ENCODE_PARAM_BASE: {
      TagEncParamBase* pBase = static_cast<TagEncParamBase*>(pOption);
      pBase->iUsageType = p->iUsageType;
      pBase->iPicWidth = p->iPicWidth;
      pBase->iPicHeight = p->iPicHeight;
      pBase->iTargetBitrate = p->iTargetBitrate;
      pBase->iRCMode = p->iRCMode;
      pBase->fMaxFrameRate = p->fMaxFrameRate;
      ENC_LOG(LOG_LEVEL_INFO, "CQuelH264SVCEncoder::GetOption():ENCODER_OPTION_SVC_ENCODE_PARAM_BASE");
      return cmSuccess;
    }
    // The cast to the public base copies that part alone. The derived fields stay behind, and the
    // caller's buffer, sized for the public record, is not overrun. The values are the effective
    // ones after all corrections.
    case ENCODER_OPTION_SVC_ENCODE_PARAM_EXT:
      *static_cast<TagEncParamExt*>(pOption) = *static_cast<const TagEncParamExt*>(p);
      ENC_LOG(LOG_LEVEL_INFO, "CQuelH264SVCEncoder::GetOption():ENCODER_OPTION_SVC_ENCODE_PARAM_EXT");
      return cmSuccess;
    case ENCODER_OPTION_FRAME_RATE:
      *static_cast<float*>(pOption) = p->fMaxFrameRate;
      ENC_LOG(LOG_LEVEL_INFO, "CQuelH264SVCEncoder::GetOption():ENCODER_OPTION_FRAME_RATE, fMaxFrameRate = %.6ff",
              p->fMaxFrameRate);
      return cmSuccess;
    case ENCODER_OPTION_BITRATE:
    case ENCODER_OPTION_MAX_BITRATE: {
      const bool bMax = eOptionId == ENCODER_OPTION_MAX_BITRATE;
      SLayerBitrate* pBr = static_cast<SLayerBitrate*>(pOption);
      // iLayer is an input even though this is a read: the caller must set it before the call,
      // with MAX_SPATIAL_LAYER_NUM again meaning the total. Only iBitrate is written.
      if (pBr->iLayer < 0 || pBr->iLayer > MAX_SPATIAL_LAYER_NUM) return cmInitParaError;
      if (pBr->iLayer < MAX_SPATIAL_LAYER_NUM)
        pBr->iBitrate =
            bMax ? p->sSpatialLayers[pBr->iLayer].iMaxSpatialBitrate : p->sSpatialLayers[pBr->iLayer].iSpatialBitrate;
      else
        pBr->iBitrate = bMax ? p->iMaxBitrate : p->iTargetBitrate;
      if (bMax)
        ENC_LOG(LOG_LEVEL_INFO,
                "CQuelH264SVCEncoder::GetOption():ENCODER_OPTION_MAX_BITRATE,, layerId =%d,iBitrate = %d", pBr->iLayer,
                pBr->iBitrate);
      else
        ENC_LOG(LOG_LEVEL_INFO, "CQuelH264SVCEncoder::GetOption():ENCODER_OPTION_BITRATE, layerId =%d,iBitrate = %d",
                pBr->iLayer, pBr->iBitrate);
      return cmSuccess;
    }
    case ENCODER_OPTION_INTER_SPATIAL_PRED:
      ENC_LOG(LOG_LEVEL_INFO, "ENCODER_OPTION_INTER_SPATIAL_PRED, this feature not supported at present.");
      return cmSuccess;
    case ENCODER_OPTION_COMPLEXITY:
      *static_cast<int32_t*>(pOption) = p->iComplexityMode;
      return cmSuccess;
    case ENCODER_OPTION_GET_STATISTICS: {
      // Reports the highest spatial layer alone; with three layers that is index 2. The count is
      // limited before 1 is subtracted, so the index can't become negative.
      const int32_t iTop = Clip3(p->iSpatialLayerNum, 1, MAX_SPATIAL_LAYER_NUM) - 1;
      // The first thirteen fields, up to and including uLTRSentNum; the 64-bit fields are left alone.
      memcpy(pOption, &m_pEncContext->sEncoderStatistics[iTop], offsetof(SEncoderStats, iStatisticsTs));
      return cmSuccess;
    }
    case ENCODER_OPTION_STATISTICS_LOG_INTERVAL:
      *static_cast<int32_t*>(pOption) = m_pEncContext->iStatisticsLogInterval;
      return cmSuccess;
    default:
      return cmInitParaError;
  }
}

}  // namespace QuelEnc

using QuelEnc::CQuelH264SVCEncoder;

// The output pointer is nulled before the allocation, so a failed call leaves null and not an old
// value. Success does not yet mean that the trace object exists; a failure there shows up at
// initialisation. The caller owns the encoder and gives it back through QuelDestroySVCEncoder.
ZORVAN_EXTERN_C ZORVAN_API int QuelCreateSVCEncoder(ISVCEncoder** ppEncoder) {
  try {
    if (!ppEncoder) return cmInitParaError;
    *ppEncoder = nullptr;
    CQuelH264SVCEncoder* pEncoder = new (std::nothrow) CQuelH264SVCEncoder();
    if (!pEncoder) return cmMemoryError;
    *ppEncoder = pEncoder;
    return cmSuccess;
  } catch (...) {
    return cmMemoryError;
  }
}

// The destructor uninitialises and releases the context, so a prior Uninitialize call is optional.
// A null argument does nothing. The pointer is passed by value, so the caller's own copy still
// holds the old address and must not be used again.
ZORVAN_EXTERN_C ZORVAN_API void QuelDestroySVCEncoder(ISVCEncoder* pEncoder) {
  try {
    delete pEncoder;
  } catch (...) {
  }
}
