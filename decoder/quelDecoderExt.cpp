// Zorvan. Licensed under the BSD 2-Clause licence.
// quelDecoderExt.cpp: the decoder object CQuelDecoder behind ISVCDecoder (calls, options, statistics, reorder)
#include "decoder/quelDecoderExt.h"

#include <string.h>

#include <new>

#include "common/codec_version.h"
#include "common/cpu.h"
#include "common/crt_util.h"
#include "common/memory_align.h"
#include "decoder/decoder.h"
#include "decoder/pic_queue.h"

namespace QuelDec {

namespace {

// Implements the decoder object that callers drive through ISVCDecoder, plus the C functions that
// create, destroy and describe it. Initialize builds a context in slot 0 and, when threads are
// requested, opens workers with contexts of their own; the contexts built here share one
// statistics record and one record of the last picture. A decoding call checks its arguments,
// hands the bytes to QuelDecodeFrameCore, counts and logs the outcome, then sends a finished
// picture through the reorder list, which decides what the caller receives. FlushFrame drains that
// list one picture per call. Pictures in the list belong to slot 0's pool, so workers are stopped
// and the list is emptied before that context is freed.
enum { kSliceTypeB = 1 };

// The option id as the int the caller passed, read without loading it as an enumeration value (a C
// caller may pass any int, and ids outside the enumeration are refused by the switches).
int OptionIdBits(const DECODER_OPTION& kId) {
  static_assert(sizeof(DECODER_OPTION) == sizeof(int), "option ids travel as int");
  int iBits;
  memcpy(&iBits, &kId, sizeof(iBits));
  return iBits;
}

// Expects lo <= hi; a value already inside the range comes back unchanged.
int32_t Clamp(int32_t v, int32_t lo, int32_t hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

// Start-code prefixes in a byte-stream buffer (2 means two or more).
int32_t CountNalUnits(const unsigned char* kpSrc, int iSrcLen) {
  // A null source counts as no units, which DecodeFrameNoDelay turns into a finishing call.
  if (kpSrc == nullptr) return 0;
  int32_t iCount = 0;
  // The bound keeps three bytes readable at i, so a buffer shorter than 3 bytes gives 0. A
  // four-byte prefix 00 00 00 01 is counted once: i = 0 sees 00 00 00 and moves on, i = 1 matches.
  for (int i = 0; i + 2 < iSrcLen; ++i) {
    if (kpSrc[i] != 0 || kpSrc[i + 1] != 0 || kpSrc[i + 2] != 1) continue;
    // The caller needs just none, one or several, so the scan stops at the second prefix instead
    // of reading the whole buffer.
    if (++iCount == 2) break;
    // Together with the loop's ++i this steps over the three prefix bytes just matched.
    i += 2;
  }
  return iCount;
}

// A picture decoded at once but still waiting for slices, or units not decoded yet.
bool HasOpenPicture(const QuelDec::TagQuelDecoderContext* kpCtx) {
  // The first half finds a picture with at least one decoded macroblock, the second finds units
  // queued but not yet decoded. Either one makes FlushFrameImpl run a finishing call and makes the
  // buffered-frames option report one more picture.
  return (kpCtx->pCurPicture != nullptr && kpCtx->iTotalNumMbRec > 0) ||
         (kpCtx->pAccessUnitList != nullptr && kpCtx->pAccessUnitList->uiListUnitCount > 0);
}

}  // namespace

// Adds one hold, to be matched by one ReleasePicture call. The count stops at 127 instead of
// growing further.
void CCtxPicturePool::HoldPicture(void* pPicture, int32_t) {
  SPicture* pPic = static_cast<SPicture*>(pPicture);
  if (pPic->iUseCount < 127) ++pPic->iUseCount;
}

// Drops one hold. While others remain nothing else happens; at the last one the picture's release
// action runs, and then retired pictures may be swept from the pool.
void CCtxPicturePool::ReleasePicture(void* pPicture, int32_t) {
  SPicture* pPic = static_cast<SPicture*>(pPicture);
  --pPic->iUseCount;
  if (pPic->iUseCount > 0) return;
  // A release without a matching hold would leave the count negative, so it is brought back to 0
  // before the picture can be held again.
  pPic->iUseCount = 0;
  if (pPic->pReleaseAction != nullptr) pPic->pReleaseAction(pPic);
  // A picture marked as retired while still held cannot be swept at that moment, so the sweep is
  // triggered here, when its last hold is gone. Without a context, pool or allocator there is
  // nothing to sweep from.
  if (pPic->bRetired && m_pCtx != nullptr && m_pCtx->pPicBuff != nullptr && m_pCtx->pAllocator != nullptr)
    QuelSweepRetiredPictures(m_pCtx->pPicBuff, m_pCtx->pAllocator);
}

// Builds an object that can take options but cannot decode yet. Allocation failures are not
// thrown: they leave a null pointer, which InitializeImpl and QuelCreateDecoder test for.
CQuelDecoder::CQuelDecoder()
    : m_pTrace(nullptr),
      m_uiDecodeCounter(0),
      m_iCpuCount(1),
      m_iThreadCount(0),
      m_iCtxCount(1),
      m_pThreadSlots(nullptr),
      m_pSharedPicBuff(nullptr),
      m_bParamSetsLostFlag(false),
      m_bFreezeOutput(false),
      m_iLastBufferedSlot(-1) {
  memset(&m_sLastDecPicInfo, 0, sizeof(m_sLastDecPicInfo));
  memset(&m_sDecoderStatistics, 0, sizeof(m_sDecoderStatistics));
  // frame_num is never negative in H.264, so -1 stands for no previous picture. InitDecoder and
  // ResetDecoder set the same value again.
  m_sLastDecPicInfo.iPrevFrameNum = -1;
  // The trace object comes first so that the steps after it can log.
  m_pTrace = new (std::nothrow) quelCodecTrace();
  if (m_pTrace != nullptr) {
    m_pTrace->SetCodecInstance(this);
    m_pTrace->SetTraceLevel(LOG_LEVEL_ERROR);
    QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_INFO, "CQuelDecoder::CQuelDecoder() entry");
  }
  m_sReorder.Reset(true);
  m_iCpuCount = GetCPUCount();
  // Keeps the CPU count between 1 and kMaxCpuCount; SetThreadCount later uses it as an upper limit
  // for the thread count.
  if (m_iCpuCount > kMaxCpuCount) m_iCpuCount = kMaxCpuCount;
  if (m_iCpuCount < 1) m_iCpuCount = 1;
  // The trailing () zeroes the single slot, so its context pointer is null and decoding calls
  // return DS_INIT_EXPECTED until Initialize has run.
  m_pThreadSlots = new (std::nothrow) TagThreadSlot[1]();
}

// Tears down in dependency order: UninitDecoder needs both the slot table and the trace object, so
// these are deleted after it. The try block is there because an exception leaving a destructor
// would end the program.
CQuelDecoder::~CQuelDecoder() {
  try {
    if (m_pTrace != nullptr) QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_INFO, "CQuelDecoder::~CQuelDecoder()");
    UninitDecoder();
  } catch (...) {
  }
  delete[] m_pThreadSlots;
  m_pThreadSlots = nullptr;
  delete m_pTrace;
  m_pTrace = nullptr;
}

// Called from the catch blocks of the public methods, possibly on an object whose trace could not
// be allocated, hence the null test.
void CQuelDecoder::LogCaught(const char* kpWhere) {
  if (m_pTrace != nullptr) QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_ERROR, "%s: unexpected internal failure", kpWhere);
}

// Returns null for a missing table, an index outside 0..m_iCtxCount-1 or a slot not initialized
// yet, so callers need just one null test.
PQuelDecoderContext CQuelDecoder::SlotContext(int32_t iSlot) const {
  if (m_pThreadSlots == nullptr || iSlot < 0 || iSlot >= m_iCtxCount) return nullptr;
  return m_pThreadSlots[iSlot].pCtx;
}

// Scans the slots in order and returns the first context found, or null when none is built.
// SetOptionImpl uses it to find the context whose settings it changes.
PQuelDecoderContext CQuelDecoder::FirstContext() const {
  if (m_pThreadSlots == nullptr) return nullptr;
  for (int32_t i = 0; i < m_iCtxCount; ++i) {
    if (m_pThreadSlots[i].pCtx != nullptr) return m_pThreadSlots[i].pCtx;
  }
  return nullptr;
}

// Pictures waiting in the reorder list live in a context's pool; before that pool goes away their holds
// are dropped and the list is emptied, so that no entry points into freed memory.
void CQuelDecoder::DropReorderedPictures() {
  PQuelDecoderContext pCtx = SlotContext(0);
  // The pool object is a thin adapter around the context: it lets the list release holds without
  // knowing the context type. With no context the list gets null and has no pool to release into.
  CCtxPicturePool sPool(pCtx);
  m_sReorder.DropAll(pCtx != nullptr ? &sPool : nullptr);
}

// Frees one context with everything it owns and sets the caller's pointer to null. A null context
// is accepted, so failure paths may call it again after an earlier teardown.
void CQuelDecoder::UninitDecoderCtx(PQuelDecoderContext& pCtx) {
  if (pCtx == nullptr) return;
  // The waiting pictures belong to slot 0's pool, so tearing down a worker context must leave the
  // list alone.
  if (pCtx == SlotContext(0)) DropReorderedPictures();
  QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_INFO, "CQuelDecoder::UninitDecoderCtx(), zorvan codec version = %s.",
          g_strCodecVersionText);
  QuelEndDecoder(pCtx);
  // The allocator can go only after the memory taken from it: QuelEndDecoder runs first, then the
  // parameter copy is freed, then the usage is logged, then the allocator is deleted. The context
  // itself was allocated outside it and is freed last.
  QuelCommon::CMemoryAlign* pMa = pCtx->pAllocator;
  if (pMa != nullptr) {
    // The parameter copy belongs to the static memory; free it here if the teardown left it.
    if (pCtx->pParam != nullptr) {
      pMa->QuelFree(pCtx->pParam, "SDecodingParam");
      pCtx->pParam = nullptr;
    }
    QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_INFO,
            "CQuelDecoder::UninitDecoder(), verify memory usage (%d bytes) after free..",
            static_cast<int32_t>(pMa->QuelGetMemoryUsage()));
    delete pMa;
    pCtx->pAllocator = nullptr;
  }
  // Worked out before the free, because pCtx may be a reference to the slot or a separate copy of
  // the same pointer. In the second case the slot has to be cleared as well, or it would keep
  // pointing to freed memory.
  const bool kSlot0 = m_iCtxCount == 1 && m_pThreadSlots != nullptr && m_pThreadSlots[0].pCtx == pCtx;
  QuelCommon::QuelFree(pCtx, "m_pDecContext");
  pCtx = nullptr;
  if (kSlot0) m_pThreadSlots[0].pCtx = nullptr;
}

// Callback that QuelFrameThreadingOpen receives for building worker contexts; pArg is the decoder
// that opened the threads. It depends on m_pWorkerParam, which is set just for the duration of
// that open call, and returns null outside it or when initialization fails.
TagQuelDecoderContext* CQuelDecoder::MakeWorkerCtx(void* pArg) {
  CQuelDecoder* pSelf = static_cast<CQuelDecoder*>(pArg);
  PQuelDecoderContext pCtx = nullptr;
  if (pSelf->m_pWorkerParam == nullptr || pSelf->InitDecoderCtx(pCtx, pSelf->m_pWorkerParam, false) != cmSuccess)
    return nullptr;
  return pCtx;
}

// Counterpart of MakeWorkerCtx. UninitDecoderCtx takes its pointer by reference and sets it to
// null, so a local copy is passed.
void CQuelDecoder::FreeWorkerCtx(TagQuelDecoderContext* pCtx, void* pArg) {
  CQuelDecoder* pSelf = static_cast<CQuelDecoder*>(pArg);
  PQuelDecoderContext p = pCtx;
  pSelf->UninitDecoderCtx(p);
}

// Starts the workers for the context in slot 0, closing any earlier set first. It does nothing
// with a thread count of 0, without an initialized context or in parse-only mode; the reorder
// minimum then stays at the 0 that CloseFrameThreads set.
void CQuelDecoder::OpenFrameThreads() {
  CloseFrameThreads();
  PQuelDecoderContext pCtx = SlotContext(0);
  if (m_iThreadCount < 1 || pCtx == nullptr || pCtx->pParam == nullptr || pCtx->pParam->bParseOnly) return;
  // The pointer is lent to MakeWorkerCtx for the open call and cleared right after, so that it
  // cannot outlive slot 0's parameter copy.
  m_pWorkerParam = pCtx->pParam;
  m_pFrameThreading = QuelFrameThreadingOpen(pCtx, m_iThreadCount, MakeWorkerCtx, FreeWorkerCtx, this);
  m_pWorkerParam = nullptr;
  // Failing to start threads is not an error for the caller: decoding goes on without workers, and
  // InitDecoder still returns its own result.
  if (m_pFrameThreading == nullptr) {
    QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_WARNING, "frame threading could not start, decoding on the calling thread");
    m_sReorder.SetMinBuffered(0);
    return;
  }
  pCtx->pFrameThreading = m_pFrameThreading;
  // The list is told to keep at least as many pictures as there are workers, for example 3 with
  // three threads.
  m_sReorder.SetMinBuffered(m_iThreadCount);
  QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_INFO, "frame threading on %d worker threads", m_iThreadCount);
}

// May be called with no threads open; it then just sets the reorder minimum back to 0.
void CQuelDecoder::CloseFrameThreads() {
  m_sReorder.SetMinBuffered(0);
  if (m_pFrameThreading == nullptr) return;
  QuelFrameThreadingClose(&m_pFrameThreading);
  m_pFrameThreading = nullptr;
}

void CQuelDecoder::UninitDecoder() {
  CloseFrameThreads();
  if (m_pThreadSlots == nullptr) return;
  for (int32_t i = 0; i < m_iCtxCount; ++i) {
    if (i > 0 && m_pThreadSlots[i].pCtx != nullptr) QuelResetRefPicWithoutUnRef(m_pThreadSlots[i].pCtx);
    UninitDecoderCtx(m_pThreadSlots[i].pCtx);
  }
  m_sReorder.Reset(true);
  m_sOutputQueue.Clear();
}

int32_t CQuelDecoder::InitDecoderCtx(PQuelDecoderContext& pCtx, const SDecodingParam* kpParam, bool bSlot0) {
  QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_INFO, "CQuelDecoder::init_decoder(), zorvan codec version = %s, ParseOnly = %d",
          g_strCodecVersionText, static_cast<int32_t>(kpParam->bParseOnly));
  UninitDecoderCtx(pCtx);

  pCtx = static_cast<PQuelDecoderContext>(QuelCommon::QuelMallocz(sizeof(TagQuelDecoderContext), "m_pDecContext"));
  if (pCtx == nullptr) return cmMemoryError;
  pCtx->pAllocator = new (std::nothrow) QuelCommon::CMemoryAlign(16);
  if (pCtx->pAllocator == nullptr) {
    QuelCommon::QuelFree(pCtx, "m_pDecContext");
    pCtx = nullptr;
    return cmMemoryError;
  }
  if (bSlot0 && m_iCtxCount == 1) m_pThreadSlots[0].pCtx = pCtx;

  pCtx->pLastDecodedInfo = &m_sLastDecPicInfo;
  pCtx->pStatistics = &m_sDecoderStatistics;

  QuelDecoderDefaults(pCtx, &m_pTrace->sLogCtx);
  QuelDecoderSpsPpsDefaults(&pCtx->sParamSetTables);
  pCtx->pParam = static_cast<SDecodingParam*>(pCtx->pAllocator->QuelMallocz(sizeof(SDecodingParam), "SDecodingParam"));
  if (pCtx->pParam == nullptr) {
    UninitDecoderCtx(pCtx);
    return cmMemoryError;
  }
  const int32_t kConfig = DecoderConfigParam(pCtx, kpParam);
  if (kConfig != 0) {
    UninitDecoderCtx(pCtx);
    return kConfig;
  }
  pCtx->bWorkerContext = !bSlot0;
  if (bSlot0) {
    pCtx->pfnHandOverPicture = &CQuelDecoder::HandOverPicture;
    pCtx->pHandOverArg = this;
  }
  if (QuelInitDecoder(pCtx, &m_pTrace->sLogCtx) == 0) {
    pCtx->pPicBuff = nullptr;
    return cmSuccess;
  }
  UninitDecoderCtx(pCtx);
  return cmMemoryError;
}

// Starts a new decoding session: old threads and contexts go, the statistics and the last-picture
// record are cleared, slot 0 gets a new context, and the workers are opened last because they are
// built from that context's parameters.
int32_t CQuelDecoder::InitDecoder(const SDecodingParam* kpParam) {
  QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_INFO, "CQuelDecoder::init_decoder(), zorvan codec version = %s, ParseOnly = %d",
          g_strCodecVersionText, static_cast<int32_t>(kpParam->bParseOnly));
  // Parsing does not use worker threads. This has to come before slot 0 is used below, since
  // SetThreadCount may replace the slot table.
  if (m_iThreadCount > 0 && kpParam->bParseOnly) SetThreadCount(0);
  UninitDecoder();
  memset(&m_sDecoderStatistics, 0, sizeof(m_sDecoderStatistics));
  // Forgets how the previous stream was fed, so DecodeFrameNoDelay judges the new one afresh.
  m_bWholeAccessUnits = false;
  memset(&m_sLastDecPicInfo, 0, sizeof(m_sLastDecPicInfo));
  m_sLastDecPicInfo.iPrevFrameNum = -1;
  m_sLastDecPicInfo.pPreviousDecodedPictureInDpb = nullptr;

  // The decoding calls run on slot 0's context; the other slots get theirs with the worker threads.
  const int32_t kRet = InitDecoderCtx(m_pThreadSlots[0].pCtx, kpParam);
  m_bParamSetsLostFlag = false;
  m_bFreezeOutput = false;
  if (kRet == cmSuccess) OpenFrameThreads();
  return kRet;
}

int CQuelDecoder::InitializeImpl(const SDecodingParam* kpParam) {
  // Both objects come from non-throwing allocations in the constructor and may be null. The code
  // below uses them without further tests.
  if (m_pTrace == nullptr || m_pThreadSlots == nullptr) return cmMemoryError;
  if (kpParam == nullptr) {
    QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_ERROR, "CQuelDecoder::Initialize(), invalid input argument.");
    return cmInitParaError;
  }
  InitDecoder(kpParam);
  return cmSuccess;
}

// As in the other public calls, the work is done in an Impl method and this wrapper turns an
// exception into an error code, so none crosses the interface.
int CQuelDecoder::Initialize(const SDecodingParam* kpParam) {
  try {
    return InitializeImpl(kpParam);
  } catch (...) {
    LogCaught("CQuelDecoder::Initialize()");
    return cmMemoryError;
  }
}

// Safe to repeat, as contexts that are already gone are skipped. The object stays usable:
// Initialize may follow.
int CQuelDecoder::Uninitialize() {
  try {
    if (m_pTrace != nullptr) UninitDecoder();
  } catch (...) {
    LogCaught("CQuelDecoder::Uninitialize()");
  }
  return cmSuccess;
}

// Rebuilds a context with its own old settings after an error it cannot continue from. Callers
// pass the slot itself, not a copy, so that the slot receives the new pointer. Any other pointer
// to the old context is invalid afterwards.
int32_t CQuelDecoder::ResetDecoder(PQuelDecoderContext& pCtx) {
  if (pCtx == nullptr) {
    QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_ERROR, "ResetDecoder() failed as decoder context null");
    return cmInitParaError;
  }
  QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_INFO, "ResetDecoder(), context error code is %d", pCtx->iDecodeState);
  SDecodingParam sPrevParam;
  // InitDecoderCtx frees the old context together with pParam, so the settings must be saved
  // outside it first.
  memcpy(&sPrevParam, pCtx->pParam, sizeof(sPrevParam));
  // The workers hold pictures of the old pool: they stop first.
  const bool kThreads = m_pFrameThreading != nullptr;
  CloseFrameThreads();
  // The rebuilt context has a new pool: the record of the last picture must not point into the old one.
  DropReorderedPictures();
  const int32_t kPrevFrameNum = -1;
  memset(&m_sLastDecPicInfo, 0, sizeof(m_sLastDecPicInfo));
  m_sLastDecPicInfo.iPrevFrameNum = kPrevFrameNum;
  if (InitDecoderCtx(pCtx, &sPrevParam) != cmSuccess) {
    UninitDecoderCtx(pCtx);
    return cmInitParaError;
  }
  m_sReorder.Reset(false);
  if (kThreads && pCtx == SlotContext(0)) OpenFrameThreads();
  return 13;  // the context was rebuilt
}

// Counts one output frame. When the unsigned counter wraps round to 0, the statistics are reset
// and the count restarts at 1, because 0 is read elsewhere as nothing decoded yet.
void CQuelDecoder::CountDecodedFrame(PQuelDecoderContext pCtx) {
  SDecoderStatistics* pStats = pCtx->pStatistics;
  ++pStats->uiDecodedFrameCount;
  if (pStats->uiDecodedFrameCount == 0) {
    ResetDecStatNums(pStats);
    ++pStats->uiDecodedFrameCount;
  }
}

void CQuelDecoder::AddElapsed(PQuelDecoderContext pCtx, int64_t iStartUs) {
  const int64_t kElapsed = QuelTimeMicroseconds() - iStartUs;
  // Converts microseconds to milliseconds: 2500 us adds 2.5. A clock that went backwards adds 0,
  // so the total never shrinks. The sum feeds the averages that GetOptionImpl computes.
  pCtx->dDecodeTimeMs += (kElapsed > 0 ? kElapsed : 0) / 1000.0;
}

// Limits the log to one line for a run of errors: the first is logged and clears the flag, the
// following ones are just counted until the flag is set again.
void CQuelDecoder::ReportError(PQuelDecoderContext pCtx, int32_t iState) {
  if (pCtx->bReportNextError) {
    QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_INFO, "decode failed, failure type:%d \n", iState);
    pCtx->bReportNextError = false;
  } else {
    ++pCtx->iIgnoredErrorCount;
    // Going back to 0 here keeps the next increment from overflowing a signed integer.
    if (pCtx->iIgnoredErrorCount == 2147483647) {
      QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_WARNING, "continuous error reached INT_MAX! Restart as 0.");
      pCtx->iIgnoredErrorCount = 0;
    }
  }
}

// Logs on multiples of the interval: with 100, after frames 100, 200 and so on. An interval of 0
// or less turns the log off, and that test must come before the remainder, which would otherwise
// divide by zero.
void CQuelDecoder::OutputStatisticsLog(const SDecoderStatistics& kS) {
  if (kS.uiDecodedFrameCount == 0 || kS.iStatisticsLogInterval <= 0) return;
  if (kS.uiDecodedFrameCount % static_cast<uint32_t>(kS.iStatisticsLogInterval) != 0) return;
  QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_INFO,
          "DecoderStatistics: uiWidth=%d, uiHeight=%d, fAverageFrameSpeedInMs=%.1f, fActualAverageFrameSpeedInMs=%.1f,"
          "               uiDecodedFrameCount=%d, uiResolutionChangeTimes=%d, uiIDRCorrectNum=%d,"
          "               uiAvgEcRatio=%d, uiAvgEcPropRatio=%d, uiEcIDRNum=%d, uiEcFrameNum=%d,"
          "               uiIDRLostNum=%d, uiFreezingIDRNum=%d, uiFreezingNonIDRNum=%d, iAvgLumaQp=%d,"
          "               iSpsReportErrorNum=%d, iSubSpsReportErrorNum=%d, iPpsReportErrorNum=%d, iSpsNoExistNalNum=%d,"
          " iSubSpsNoExistNalNum=%d, iPpsNoExistNalNum=%d,"
          "               uiProfile=%d, uiLevel=%d,"
          "               iCurrentActiveSpsId=%d, iCurrentActivePpsId=%d,",
          static_cast<int>(kS.uiWidth), static_cast<int>(kS.uiHeight), static_cast<double>(kS.fAverageFrameSpeedInMs),
          static_cast<double>(kS.fActualAverageFrameSpeedInMs), static_cast<int>(kS.uiDecodedFrameCount),
          static_cast<int>(kS.uiResolutionChangeTimes), static_cast<int>(kS.uiIDRCorrectNum),
          static_cast<int>(kS.uiAvgEcRatio), static_cast<int>(kS.uiAvgEcPropRatio), static_cast<int>(kS.uiEcIDRNum),
          static_cast<int>(kS.uiEcFrameNum), static_cast<int>(kS.uiIDRLostNum), static_cast<int>(kS.uiFreezingIDRNum),
          static_cast<int>(kS.uiFreezingNonIDRNum), kS.iAvgLumaQp, kS.iSpsReportErrorNum, kS.iSubSpsReportErrorNum,
          kS.iPpsReportErrorNum, kS.iSpsNoExistNalNum, kS.iSubSpsNoExistNalNum, kS.iPpsNoExistNalNum,
          static_cast<int>(kS.uiProfile), static_cast<int>(kS.uiLevel), kS.iCurrentActiveSpsId, kS.iCurrentActivePpsId);
}

namespace {

// True when the output plane pointer lies inside the picture's visible luma plane.
bool PictureHoldsPlane(const SPicture* kpPic, const unsigned char* kpPlane) {
  // Null pictures and empty pool entries are accepted here, so FindOutputPicture can pass its
  // candidates without testing them.
  if (kpPic == nullptr || kpPlane == nullptr || kpPic->pData[0] == nullptr || kpPic->iStrides[0] <= 0) return false;
  const unsigned char* kpStart = kpPic->pData[0];
  // The end is exclusive: stride 64 and height 48 give 3072 bytes, so offset 3071 matches and 3072
  // does not. Testing a range rather than the start address also matches an output pointer that
  // begins further inside the plane.
  const unsigned char* kpEnd = kpStart + static_cast<ptrdiff_t>(kpPic->iStrides[0]) * kpPic->iHeight;
  return kpPlane >= kpStart && kpPlane < kpEnd;
}

// The pool picture that an output record points into: the last decoded picture when it matches, else a
// search of the pool; null when none matches.
SPicture* FindOutputPicture(PQuelDecoderContext pCtx, const SBufferInfo* kpInfo) {
  // The last pictures are tried first because they are the likely match and spare the pool search.
  SPicture* pLast = pCtx->pLastDecodedInfo != nullptr ? pCtx->pLastDecodedInfo->pPreviousDecodedPictureInDpb : nullptr;
  if (PictureHoldsPlane(pLast, kpInfo->pPlanes[0])) return pLast;
  if (PictureHoldsPlane(pCtx->pPreviousDecodedPictureInDpb, kpInfo->pPlanes[0]))
    return pCtx->pPreviousDecodedPictureInDpb;
  const TagPicBuff* kpPool = pCtx->pPicBuff;
  if (kpPool != nullptr && kpPool->ppPictures != nullptr) {
    for (int32_t i = 0; i < kpPool->iCapacity; ++i) {
      if (PictureHoldsPlane(kpPool->ppPictures[i], kpInfo->pPlanes[0])) return kpPool->ppPictures[i];
    }
  }
  return pLast;
}

// How many pictures may still come before a picture in output order (C.4.5.3): none for POC type 2
// (output order is decoding order), max_num_reorder_frames when the VUI gives it, else the DPB size of
// the level (at most 15, so that the 16-entry list never fills up).
int32_t ReorderDepth(const TagSps* kpSps) {
  if (kpSps->uiPocType == 2) return 0;
  // Used when neither the VUI nor the level limits give a number. Assuming the maximum may delay
  // output but does not break its order.
  int32_t iDepth = 15;
  if (kpSps->bVuiParamPresentFlag && kpSps->sVui.bBitstreamRestrictionFlag) {
    iDepth = static_cast<int32_t>(kpSps->sVui.uiMaxNumReorderFrames > 15 ? 15 : kpSps->sVui.uiMaxNumReorderFrames);
  } else if (kpSps->pSLevelLimits != nullptr && kpSps->uiTotalMbCount > 0) {
    // The DPB limit is in macroblocks: 32768 of them with 8160 per frame (1920x1088) give 4
    // frames. A result of 0 is raised to 1.
    const uint32_t kFrames = kpSps->pSLevelLimits->uiMaxDPBMbs / kpSps->uiTotalMbCount;
    iDepth = static_cast<int32_t>(kFrames < 1 ? 1 : (kFrames > 15 ? 15 : kFrames));
  }
  return iDepth;
}

}  // namespace

int32_t CQuelDecoder::WaitOutputPicture(PQuelDecoderContext pCtx, unsigned char** ppDst, SBufferInfo* pDstInfo) {
  if (m_pFrameThreading == nullptr || pCtx == nullptr || pDstInfo == nullptr || pDstInfo->iFrameReady != 1) return 0;
  SPicture* pPic = FindOutputPicture(pCtx, pDstInfo);
  int32_t iState = QuelFrameWaitPicture(pPic);
  const bool kConceal = pCtx->pParam != nullptr && pCtx->pParam->eErrorConMethod != ERROR_CON_DISABLE;
  // Without threads a reference picture that fails is dropped, and the decoder then refuses every
  // picture up to the next IDR one (references lost, 0x12): so are they here.
  if (QuelFrameWithheldAfterFailure(pCtx, pPic, !kConceal) && !kConceal) iState |= DS_REF_LOST | DS_NO_PARAM_SETS;
  const int32_t kUnreported = QuelFrameTakeUnreported(pCtx);
  if ((iState & kFrameStateIncomplete) != 0 && !kConceal) {
    // Short of macroblocks without concealment: reported as without threads, where a reference
    // picture so given up also says that references are missing from then on.
    if ((iState & DS_BITSTREAM_ERROR) == 0 && pPic != nullptr && pPic->bThreadReference) iState |= DS_NO_PARAM_SETS;
    iState |= DS_BITSTREAM_ERROR;
  }
  iState &= ~kFrameStateIncomplete;
  iState |= kUnreported;
  // With concealment a picture handed out after any damage is marked concealed, as the decoding call
  // that finished it would mark it without threads.
  if (kConceal && pPic != nullptr && (iState != 0 || pPic->iThreadFrontState != 0)) iState |= DS_DATA_CONCEALED;
  if ((iState & (DS_OUT_OF_MEMORY | DS_NO_PARAM_SETS)) != 0 || ((iState & DS_BITSTREAM_ERROR) != 0 && !kConceal) ||
      (pPic != nullptr && pPic->bWithheldAfterFailure)) {
    // A picture its worker could not decode at all, or without concealment one whose decoding
    // failed, is not handed out.
    pDstInfo->iFrameReady = 0;
    if (ppDst != nullptr) ppDst[0] = ppDst[1] = ppDst[2] = nullptr;
  }
  // A slice dropped from a complete picture is reported; the picture comes out.
  if (iState & kFrameStateSliceDropped) iState = (iState & ~kFrameStateSliceDropped) | DS_BITSTREAM_ERROR;
  if (iState != 0) ReportError(pCtx, iState);
  return iState;
}

// Passes the picture just decoded into the reorder list and lets the list decide which picture, if
// any, the caller gets in pDstInfo. It does nothing unless a picture is ready, so both the success
// and the error path of DecodeFrame2Impl can call it.
int32_t CQuelDecoder::ReorderPicturesInDisplay(PQuelDecoderContext pCtx, unsigned char** ppDst, SBufferInfo* pDstInfo) {
  if (pCtx->pSps == nullptr || pDstInfo->iFrameReady != 1) return 0;
  SPicture* pPic = FindOutputPicture(pCtx, pDstInfo);
  ReorderPicture sPic = {};
  sPic.iPoc = pPic != nullptr ? pPic->iPoc : 0;
  // A picture with memory_management_control_operation 5 has its POC reset after marking: it starts
  // a new output sequence, so the pictures decoded before it are output first (C.4.4).
  if (pPic != nullptr && pCtx->bLastHasMmco5 && pPic == pCtx->pPreviousDecodedPictureInDpb) ++m_iMmco5Sequences;
  sPic.iSequenceNo = pCtx->iSequenceNo + m_iMmco5Sequences;
  // The order stored in the picture is preferred, as the context's value belongs to the current
  // call. 0 means that none was stored; DecodeFrame2Impl numbers its calls from 1.
  sPic.uiDecodeOrder = pPic != nullptr && pPic->uiDecodeOrder != 0 ? pPic->uiDecodeOrder : pCtx->uiDecodeOrder;
  sPic.iPicBufIndex = pPic != nullptr ? pPic->iPicBufIndex : -1;
  sPic.pPicture = pPic;
  sPic.iProfileIdc = pCtx->pSps->uiProfileIdc;
  sPic.bBSlice = pPic != nullptr ? pPic->eSliceType == kSliceTypeB : pCtx->eSliceType == kSliceTypeB;
  sPic.iReorderDepth = ReorderDepth(pCtx->pSps);
  CCtxPicturePool sPool(pCtx);
  m_sReorder.ReorderPicturesInDisplay(true, sPic, ppDst, pDstInfo, &sPool);
  m_iLastBufferedSlot = m_sReorder.LastBufferedSlot();
  // The list may have replaced pDstInfo with an older picture, so the wait looks the picture up
  // again from the output record instead of using pPic.
  return WaitOutputPicture(pCtx, ppDst, pDstInfo);
}

DECODING_STATE CQuelDecoder::DecodeFrame2Impl(const unsigned char* kpSrc, int iSrcLen, unsigned char** ppDst,
                                              SBufferInfo* pDstInfo, bool bPendingOnly) {
  PQuelDecoderContext pCtx = SlotContext(0);
  if (pCtx == nullptr || pCtx->pParam == nullptr) {
    if (m_pTrace != nullptr) QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_ERROR, "Call DecodeFrame2 without Initialize.\n");
    return DS_INIT_EXPECTED;
  }
  if (pCtx->pParam->bParseOnly) {
    QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_ERROR, "bParseOnly should be false for this API calling! \n");
    pCtx->iDecodeState |= DS_INVALID_ARGUMENT;
    return DS_INVALID_ARGUMENT;
  }
  if (ppDst == nullptr || pDstInfo == nullptr) {
    QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_ERROR, "CQuelDecoder::DecodeFrame2(), invalid output argument (null).");
    return DS_INVALID_ARGUMENT;
  }
  const bool kHasData = kpSrc != nullptr && iSrcLen > 0;
  if (QuelCheckInputSize(pCtx, kHasData ? iSrcLen : 0) != 0) {
    ResetDecoder(m_pThreadSlots[0].pCtx);
    pDstInfo->iFrameReady = 0;
    return DS_OUT_OF_MEMORY;
  }
  if (kHasData) {
    pCtx->bStreamEnded = false;
    ++m_uiDecodeCounter;
    pCtx->uiDecodeOrder = m_uiDecodeCounter;
  } else if (bPendingOnly) {
    // Decode now: the units received so far are decoded in this call, but a picture they leave
    // incomplete waits for the rest of its access unit (7.4.1.2.4) instead of being finished.
    pCtx->bKeepPicOpen = true;
  } else {
    pCtx->bStreamEnded = true;
    pCtx->bDecodeNow = true;
  }
  const int64_t kStart = QuelTimeMicroseconds();
  ppDst[0] = ppDst[1] = ppDst[2] = nullptr;
  // The picture handed out by the previous call is no longer the caller's.
  m_sOutputQueue.Recycle();
  m_iQueuedState = 0;
  pCtx->iDecodeState = DS_NO_ERROR;
  pCtx->iVclNalFeedback = 2;
  const unsigned long long kInputTs = pDstInfo->uiInputTimeStamp;
  memset(pDstInfo, 0, sizeof(*pDstInfo));
  pDstInfo->uiInputTimeStamp = kInputTs;
  pCtx->bLtrMarkingFeedback = false;
  pCtx->iLtrMarkedFrameNumFeedback = 0;
  pCtx->iFrameNumFeedback = -1;
  pCtx->iTemporalIdFeedback = -1;
  pCtx->iNalRefIdcFeedback = -1;
  pDstInfo->uiOutputTimeStamp = 0;
  pCtx->uiInputTimeStamp = kInputTs;

  QuelDecodeFrameCore(pCtx, kHasData ? kpSrc : nullptr, kHasData ? iSrcLen : 0, ppDst, pDstInfo, nullptr);
  pCtx->bDecodeNow = false;
  pCtx->bKeepPicOpen = false;
  int32_t iState = pCtx->iDecodeState;

  if (iState == DS_NO_ERROR) {
    if (pDstInfo->iFrameReady == 1) {
      CountOutputPicture(pCtx, iState);
      OutputStatisticsLog(*pCtx->pStatistics);
    }
    AddElapsed(pCtx, kStart);
    iState = ReorderPicturesInDisplay(pCtx, ppDst, pDstInfo);
    return static_cast<DECODING_STATE>(iState | HandOutQueuedPicture(ppDst, pDstInfo));
  }
  if (iState & (DS_OUT_OF_MEMORY | DS_REF_LIST_NULL)) {
    const int32_t kBit = (iState & DS_OUT_OF_MEMORY) ? DS_OUT_OF_MEMORY : DS_REF_LIST_NULL;
    ResetDecoder(m_pThreadSlots[0].pCtx);
    pDstInfo->iFrameReady = 0;
    ppDst[0] = ppDst[1] = ppDst[2] = nullptr;
    return static_cast<DECODING_STATE>(kBit);
  }

  const bool kConceal = pCtx->pParam->eErrorConMethod != ERROR_CON_DISABLE;
  const int32_t kNal = pCtx->iCurNalType;
  if ((kNal == 5 || kNal == 7 || kNal == 8 || kNal == 15 || !pCtx->bStreamMayBeScalable) && !kConceal)
    pCtx->bParamSetsLost = true;
  ReportError(pCtx, iState);
  if (kConceal && pDstInfo->iFrameReady == 1) {
    const int32_t kConcealed = CountOutputPicture(pCtx, iState);
    pCtx->iDecodeState |= kConcealed;
    iState |= kConcealed;
  }
  AddElapsed(pCtx, kStart);
  OutputStatisticsLog(*pCtx->pStatistics);
  iState |= ReorderPicturesInDisplay(pCtx, ppDst, pDstInfo);
  iState |= HandOutQueuedPicture(ppDst, pDstInfo);
  return static_cast<DECODING_STATE>(iState);
}

int32_t CQuelDecoder::CountOutputPicture(PQuelDecoderContext pCtx, int32_t iState) {
  if (iState == DS_NO_ERROR) {
    CountDecodedFrame(pCtx);
    return 0;
  }
  if (pCtx->pParam == nullptr || pCtx->pParam->eErrorConMethod == ERROR_CON_DISABLE) return 0;
  CountDecodedFrame(pCtx);
  SDecoderStatistics* pStats = pCtx->pStatistics;
  const uint32_t kE = static_cast<uint32_t>(pCtx->iMbEcedNum > 0 ? pCtx->iMbEcedNum : 0);
  const uint32_t kP = static_cast<uint32_t>(pCtx->iMbEcedPropNum > 0 ? pCtx->iMbEcedPropNum : 0);
  const uint32_t kN = static_cast<uint32_t>(pCtx->iMbNum > 0 ? pCtx->iMbNum : 0);
  pStats->uiAvgEcRatio = pStats->uiEcFrameNum * pStats->uiAvgEcRatio + (kN > 0 ? (kE + kP) * 100 / kN : 0);
  pStats->uiAvgEcPropRatio = pStats->uiEcFrameNum * pStats->uiAvgEcPropRatio + (kN > 0 ? kP * 100 / kN : 0);
  if (kE + kP != 0) ++pStats->uiEcFrameNum;
  pStats->uiAvgEcRatio = pStats->uiEcFrameNum != 0 ? pStats->uiAvgEcRatio / pStats->uiEcFrameNum : 0;
  pStats->uiAvgEcPropRatio = pStats->uiEcFrameNum != 0 ? pStats->uiAvgEcPropRatio / pStats->uiEcFrameNum : 0;
  return DS_DATA_CONCEALED;
}

void CQuelDecoder::HandOverPicture(void* pArg, TagQuelDecoderContext* pCtx, uint8_t** ppDst, SBufferInfo* pDstInfo) {
  static_cast<CQuelDecoder*>(pArg)->QueueCompletedPicture(pCtx, ppDst, pDstInfo);
}

void CQuelDecoder::QueueCompletedPicture(PQuelDecoderContext pCtx, unsigned char** ppDst, SBufferInfo* pDstInfo) {
  // Counted with the state of the call so far, as the call's end counts its last picture.
  const int32_t kConcealed = CountOutputPicture(pCtx, pCtx->iDecodeState);
  pCtx->iDecodeState |= kConcealed;
  OutputStatisticsLog(*pCtx->pStatistics);
  SBufferInfo sInfo = *pDstInfo;
  unsigned char* pDst[3] = {sInfo.pPlanes[0], sInfo.pPlanes[1], sInfo.pPlanes[2]};
  pDstInfo->iFrameReady = 0;
  if (ppDst != nullptr) ppDst[0] = ppDst[1] = ppDst[2] = nullptr;
  m_iQueuedState |= ReorderPicturesInDisplay(pCtx, pDst, &sInfo);
  // Whatever the reorder stage releases now is copied: the pool may reuse its picture for the access
  // units that follow within this call.
  if (sInfo.iFrameReady == 1 && !m_sOutputQueue.Push(sInfo)) {
    QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_ERROR,
            "CQuelDecoder: no memory to keep a picture completed within the call; it is lost.");
    m_iQueuedState |= DS_OUT_OF_MEMORY;
  }
}

int32_t CQuelDecoder::HandOutQueuedPicture(unsigned char** ppDst, SBufferInfo* pDstInfo) {
  int32_t iState = m_iQueuedState;
  m_iQueuedState = 0;
  if (m_sOutputQueue.Count() == 0) return iState;
  if (pDstInfo->iFrameReady == 1 && !m_sOutputQueue.Push(*pDstInfo)) {
    QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_ERROR,
            "CQuelDecoder: no memory to keep a picture behind the queued ones; it is lost.");
    iState |= DS_OUT_OF_MEMORY;
  }
  const unsigned long long kInputTs = pDstInfo->uiInputTimeStamp;
  m_sOutputQueue.Pop(ppDst, pDstInfo);
  pDstInfo->uiInputTimeStamp = kInputTs;
  return iState;
}

// An exception is reported as out of memory, with no frame marked ready, so that the caller does
// not use a half-filled record.
DECODING_STATE CQuelDecoder::DecodeFrame2(const unsigned char* kpSrc, const int iSrcLen, unsigned char** ppDst,
                                          SBufferInfo* pDstInfo) {
  try {
    return DecodeFrame2Impl(kpSrc, iSrcLen, ppDst, pDstInfo);
  } catch (...) {
    LogCaught("CQuelDecoder::DecodeFrame2()");
    if (pDstInfo != nullptr) pDstInfo->iFrameReady = 0;
    return DS_OUT_OF_MEMORY;
  }
}

// Feeds the data and then makes a second, empty call, so that a picture can come out without
// waiting for the next input. The states of both calls are combined.
DECODING_STATE CQuelDecoder::DecodeFrameNoDelay(const unsigned char* kpSrc, const int iSrcLen, unsigned char** ppDst,
                                                SBufferInfo* pDstInfo) {
  try {
    const DECODING_STATE kFirst = DecodeFrame2Impl(kpSrc, iSrcLen, ppDst, pDstInfo);
    // A picture already handed out by the first call would be wiped by the finishing call: the pending
    // access unit then finishes with the next call instead.
    if (pDstInfo == nullptr || ppDst == nullptr || pDstInfo->iFrameReady == 1 ||
        (kFirst & (DS_INIT_EXPECTED | DS_INVALID_ARGUMENT)) != 0)
      return kFirst;
    // The units just received are decoded now. A caller passing one NAL unit per call feeds the
    // stream unit by unit: a picture whose other slices are still to come stays open until its
    // access unit ends (7.4.1.2.4). A caller that has passed several units in one call passes whole
    // access units: each is finished and handed out (or reported damaged) in its own call, even
    // when damage has left it a single slice.
    const int32_t kiUnits = CountNalUnits(kpSrc, iSrcLen);
    // Once set, this stays set until the next InitDecoder, so a later call with a single unit is
    // still treated as a whole access unit.
    if (kiUnits >= 2) m_bWholeAccessUnits = true;
    // One unit from a unit-by-unit caller keeps its picture open; no units, several, or a caller
    // known to pass whole access units finish it. A finishing call also marks the stream as ended,
    // a mark that the next call with data removes.
    const bool kOneUnit = kiUnits == 1 && !m_bWholeAccessUnits;
    const DECODING_STATE kSecond = DecodeFrame2Impl(nullptr, 0, ppDst, pDstInfo, kOneUnit);
    return static_cast<DECODING_STATE>(kFirst | kSecond);
  } catch (...) {
    LogCaught("CQuelDecoder::DecodeFrameNoDelay()");
    if (pDstInfo != nullptr) pDstInfo->iFrameReady = 0;
    return DS_OUT_OF_MEMORY;
  }
}

// Variant for callers that take strides and size through separate arguments. It runs the same
// decoding call on a local record.
DECODING_STATE CQuelDecoder::DecodeFrame(const unsigned char* kpSrc, const int iSrcLen, unsigned char** ppDst,
                                         int* pStride, int& iWidth, int& iHeight) {
  try {
    if (pStride == nullptr) {
      if (m_pTrace != nullptr)
        QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_ERROR, "CQuelDecoder::DecodeFrame(), invalid stride argument (null).");
      return DS_INVALID_ARGUMENT;
    }
    SBufferInfo sInfo;
    memset(&sInfo, 0, sizeof(sInfo));
    sInfo.sPlaneLayout.iStride[0] = pStride[0];
    sInfo.sPlaneLayout.iStride[1] = pStride[1];
    sInfo.sPlaneLayout.iWidth = iWidth;
    sInfo.sPlaneLayout.iHeight = iHeight;
    const DECODING_STATE kRet = DecodeFrame2Impl(kpSrc, iSrcLen, ppDst, &sInfo);
    // On any other state, including a concealed picture, the caller's stride and size variables
    // keep their values.
    if (kRet == DS_NO_ERROR) {
      pStride[0] = sInfo.sPlaneLayout.iStride[0];
      pStride[1] = sInfo.sPlaneLayout.iStride[1];
      iWidth = sInfo.sPlaneLayout.iWidth;
      iHeight = sInfo.sPlaneLayout.iHeight;
    }
    return kRet;
  } catch (...) {
    LogCaught("CQuelDecoder::DecodeFrame()");
    return DS_OUT_OF_MEMORY;
  }
}

DECODING_STATE CQuelDecoder::FlushFrameImpl(unsigned char** ppDst, SBufferInfo* pDstInfo) {
  if (ppDst == nullptr || pDstInfo == nullptr) {
    if (m_pTrace != nullptr)
      QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_ERROR, "CQuelDecoder::FlushFrame(), invalid output argument (null).");
    return DS_INVALID_ARGUMENT;
  }
  pDstInfo->iFrameReady = 0;
  m_sOutputQueue.Recycle();
  PQuelDecoderContext pFirst = SlotContext(0);
  if (pFirst != nullptr && pFirst->pParam != nullptr && !pFirst->pParam->bParseOnly && pFirst->bStreamEnded &&
      HasOpenPicture(pFirst)) {
    // The end of the stream finishes a picture still waiting for the rest of its slices.
    const DECODING_STATE kState = DecodeFrame2Impl(nullptr, 0, ppDst, pDstInfo);
    if (pDstInfo->iFrameReady == 1 || m_sReorder.BufferedCount() == 0) return kState;
    pDstInfo->iFrameReady = 0;
  }
  // Pictures queued by a call that completed several are already in output order: they come first,
  // whether or not the stream has ended.
  if (m_sOutputQueue.Pop(ppDst, pDstInfo)) return DS_NO_ERROR;
  // Without worker threads the list drains only once every context saw the end of the stream.
  bool bAct = true;
  bool bAnyContext = false;
  for (int32_t i = 0; m_pThreadSlots != nullptr && i < m_iCtxCount; ++i) {
    PQuelDecoderContext pCtx = m_pThreadSlots[i].pCtx;
    if (pCtx == nullptr) continue;
    bAnyContext = true;
    if (!pCtx->bStreamEnded) bAct = false;
  }
  if (!bAnyContext) bAct = m_sReorder.BufferedCount() > 0;
  // With two or more workers a flush hands out a picture whether or not the stream has ended.
  if (m_pFrameThreading != nullptr && m_iThreadCount >= 2) bAct = true;
  int32_t iState = DS_NO_ERROR;
  // A picture withheld at its hand-out (its worker failed) gives its turn to the next one.
  while (bAct && m_sReorder.BufferedCount() > 0 && pDstInfo->iFrameReady != 1) {
    PQuelDecoderContext pCtx = SlotContext(0);
    CCtxPicturePool sPool(pCtx);
    m_sReorder.FlushOne(ppDst, pDstInfo, pCtx != nullptr ? &sPool : nullptr);
    if (pDstInfo->iFrameReady != 1) break;
    iState |= WaitOutputPicture(pCtx, ppDst, pDstInfo);
  }
  return static_cast<DECODING_STATE>(iState);
}

DECODING_STATE CQuelDecoder::FlushFrame(unsigned char** ppDst, SBufferInfo* pDstInfo) {
  try {
    return FlushFrameImpl(ppDst, pDstInfo);
  } catch (...) {
    LogCaught("CQuelDecoder::FlushFrame()");
    return DS_OUT_OF_MEMORY;
  }
}

// Parse-only counterpart of DecodeFrame2Impl: the core collects the units of a frame in the
// context's own record, and the caller's record is filled once the frame is complete. Until then
// the caller sees iNalCount 0.
DECODING_STATE CQuelDecoder::DecodeParserImpl(const unsigned char* kpSrc, int iSrcLen, SParserBsInfo* pDstInfo) {
  PQuelDecoderContext pCtx = SlotContext(0);
  if (pCtx == nullptr || pCtx->pParam == nullptr) {
    if (m_pTrace != nullptr) QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_ERROR, "Call DecodeParser without Initialize.\n");
    return DS_INIT_EXPECTED;
  }
  if (!pCtx->pParam->bParseOnly) {
    QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_ERROR, "bParseOnly should be true for this API calling! \n");
    pCtx->iDecodeState |= DS_INVALID_ARGUMENT;
    return DS_INVALID_ARGUMENT;
  }
  if (pDstInfo == nullptr) {
    QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_ERROR, "CQuelDecoder::DecodeParser(), invalid output argument (null).");
    return DS_INVALID_ARGUMENT;
  }
  const int64_t kStart = QuelTimeMicroseconds();
  const bool kHasData = kpSrc != nullptr && iSrcLen > 0;
  if (QuelCheckInputSize(pCtx, kHasData ? iSrcLen : 0) != 0) {
    ResetDecoder(m_pThreadSlots[0].pCtx);
    return DS_OUT_OF_MEMORY;
  }
  if (!kHasData) {
    pCtx->bStreamEnded = true;
    pCtx->bDecodeNow = true;
  } else {
    pCtx->bStreamEnded = false;
  }
  pCtx->iDecodeState = DS_NO_ERROR;
  // Nothing is reconstructed in this mode, so concealment is switched off on each call.
  pCtx->pParam->eErrorConMethod = ERROR_CON_DISABLE;
  pCtx->iNalRefIdcFeedback = -1;
  SParserBsInfo* pOwn = pCtx->pParserBsInfo;
  // A frame can span several calls. While one is unfinished, the units and lengths gathered so far
  // must be kept; they are cleared only when a new frame begins.
  const bool kPendingBefore = !pCtx->bFrameFinish;
  if (!kPendingBefore && pOwn != nullptr) {
    pOwn->iNalCount = 0;
    if (pOwn->pNalLenInByte != nullptr) {
      const int32_t kClear = pCtx->iUnitCapacity < 32 ? pCtx->iUnitCapacity : 32;
      for (int32_t i = 0; i < kClear; ++i) pOwn->pNalLenInByte[i] = 0;
    }
  }
  pDstInfo->iNalCount = 0;
  pDstInfo->iSpsWidth = 0;
  pDstInfo->iSpsHeight = 0;
  pDstInfo->uiOutputTimeStamp = 0;
  pCtx->uiInputTimeStamp = pDstInfo->uiInputTimeStamp;
  if (pOwn != nullptr) pOwn->uiInputTimeStamp = pDstInfo->uiInputTimeStamp;

  QuelDecodeFrameCore(pCtx, kHasData ? kpSrc : nullptr, kHasData ? iSrcLen : 0, nullptr, nullptr, pOwn);
  const int32_t kState = pCtx->iDecodeState;
  if (kState & DS_OUT_OF_MEMORY) {
    ResetDecoder(m_pThreadSlots[0].pCtx);
    return DS_OUT_OF_MEMORY;
  }
  if (pCtx->bFrameFinish && pOwn != nullptr && pOwn->iNalCount > 0) {
    // Copies the structure but not the arrays behind its pointers. The caller's pNalLenInByte thus
    // refers to the decoder's own array, whose entries are cleared when the next frame begins, so
    // the data has to be used before that.
    memcpy(pDstInfo, pOwn, sizeof(*pDstInfo));
    if (kState == DS_NO_ERROR) CountDecodedFrame(pCtx);
  }
  if (kState != DS_NO_ERROR) {
    pCtx->bDecodeNow = false;
    ReportError(pCtx, kState);
  }
  AddElapsed(pCtx, kStart);
  return static_cast<DECODING_STATE>(kState);
}

DECODING_STATE CQuelDecoder::DecodeParser(const unsigned char* kpSrc, const int iSrcLen, SParserBsInfo* pDstInfo) {
  try {
    return DecodeParserImpl(kpSrc, iSrcLen, pDstInfo);
  } catch (...) {
    LogCaught("CQuelDecoder::DecodeParser()");
    return DS_OUT_OF_MEMORY;
  }
}

// Ignores its arguments, writes no output and reports no error.
DECODING_STATE CQuelDecoder::DecodeFrameEx(const unsigned char*, const int, unsigned char*, int, int&, int&, int&,
                                           int&) {
  return DS_NO_ERROR;
}

// Limits the request to 0..m_iCpuCount and to kMaxDecoderThreads, then rebuilds the slot table. A
// real change releases the contexts, so decoding calls return DS_INIT_EXPECTED until Initialize is
// called again. Asking for the current count changes nothing and keeps the session alive.
void CQuelDecoder::SetThreadCount(int32_t iRequested) {
  int32_t iCount = iRequested < 0 ? 0 : iRequested;
  if (iCount > m_iCpuCount) iCount = m_iCpuCount;
  if (iCount > kMaxDecoderThreads) iCount = kMaxDecoderThreads;
  if (iCount == m_iThreadCount && m_pThreadSlots != nullptr) return;
  // Slot 0 is needed even without threads: counts of 0 and 1 both give one slot, 3 gives three.
  const int32_t kSlots = iCount > 1 ? iCount : 1;
  // Allocated before the old table is touched, so a failure here leaves the decoder as it was.
  TagThreadSlot* pNewSlots = new (std::nothrow) TagThreadSlot[kSlots]();
  if (pNewSlots == nullptr) return;
  // Contexts built for the old table cannot be carried over: release them (Initialize builds new ones).
  UninitDecoder();
  delete[] m_pThreadSlots;
  m_pThreadSlots = pNewSlots;
  for (int32_t i = 0; i < kSlots; ++i) m_pThreadSlots[i].iSlotIndex = i;
  m_iThreadCount = iCount;
  m_iCtxCount = kSlots;
}

int CQuelDecoder::SetOptionImpl(int iOptionId, void* pOption) {
  if (m_pTrace == nullptr) return cmMemoryError;
  switch (iOptionId) {
    case DECODER_OPTION_LOG_LEVEL:
      if (pOption == nullptr) return cmInitParaError;
      m_pTrace->SetTraceLevel(*static_cast<int*>(pOption));
      return cmSuccess;
    case DECODER_OPTION_TRACE_CALLBACK: {
      if (pOption == nullptr) return cmInitParaError;
      QuelTraceCallback pCallback = *static_cast<QuelTraceCallback*>(pOption);
      m_pTrace->SetTraceCallback(pCallback);
      QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_INFO,
              "CQuelDecoder::SetOption():DECODER_OPTION_TRACE_CALLBACK callback = %p.",
              reinterpret_cast<void*>(pCallback));
      return cmSuccess;
    }
    case DECODER_OPTION_TRACE_CALLBACK_CTX:
      if (pOption == nullptr) return cmInitParaError;
      m_pTrace->SetTraceCallbackContext(*static_cast<void**>(pOption));
      return cmSuccess;
    case DECODER_OPTION_THREAD_COUNT:
      if (pOption == nullptr) return cmSuccess;
      SetThreadCount(*static_cast<int*>(pOption));
      return cmSuccess;
    case DECODER_OPTION_GET_STATISTICS:
      QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_WARNING,
              "CQuelDecoder::SetOption():DECODER_OPTION_GET_STATISTICS: this option is get-only!");
      return cmInitParaError;
    case DECODER_OPTION_GET_SAR_INFO:
      QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_WARNING,
              "CQuelDecoder::SetOption():DECODER_OPTION_GET_SAR_INFO: this option is get-only!");
      return cmInitParaError;
    case DECODER_OPTION_STREAM_END:
    case DECODER_OPTION_ERROR_CON_IDC:
    case DECODER_OPTION_STATISTICS_LOG_INTERVAL:
      break;
    default:
      return cmInitParaError;  // get-only and unknown options
  }

  PQuelDecoderContext pCtx = FirstContext();
  if (pCtx == nullptr) return DS_INIT_EXPECTED;
  if (pOption == nullptr) return cmInitParaError;
  const int kValue = *static_cast<int*>(pOption);
  switch (iOptionId) {
    case DECODER_OPTION_STREAM_END:
      pCtx->bStreamEnded = kValue != 0;
      return cmSuccess;
    case DECODER_OPTION_ERROR_CON_IDC: {
      if (pCtx->pParam == nullptr) return DS_INIT_EXPECTED;
      if (pCtx->pParam->bParseOnly && kValue > 0) {
        QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_INFO,
                "CQuelDecoder::SetOption for ERROR_CON_IDC = %d not allowd for parse only!.", kValue);
        return cmInitParaError;
      }
      const int32_t kMethod = Clamp(kValue, kErrorConMethodMin, kErrorConMethodMax);
      pCtx->pParam->eErrorConMethod = kMethod;
      QuelBindErrorConKernels(pCtx);
      QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_INFO, "CQuelDecoder::SetOption for ERROR_CON_IDC = %d.", kMethod);
      return cmSuccess;
    }
    case DECODER_OPTION_STATISTICS_LOG_INTERVAL:
      if (pCtx->pStatistics != nullptr) pCtx->pStatistics->iStatisticsLogInterval = kValue;
      return cmSuccess;
    default:
      return cmInitParaError;
  }
}

int CQuelDecoder::SetOption(DECODER_OPTION eOptionId, void* pOption) {
  try {
    const int kId = OptionIdBits(eOptionId);
    const int kRet = SetOptionImpl(kId, pOption);
    if (kRet != cmSuccess && m_pTrace != nullptr) {
      if (pOption == nullptr && kRet == cmInitParaError) {
        QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_ERROR, "CQuelDecoder::SetOption(): null argument for option %d.", kId);
      } else if (kRet == cmInitParaError && kId != DECODER_OPTION_ERROR_CON_IDC &&
                 kId != DECODER_OPTION_GET_STATISTICS && kId != DECODER_OPTION_GET_SAR_INFO) {
        QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_WARNING, "CQuelDecoder::SetOption(): option %d cannot be set.", kId);
      } else if (kRet == DS_INIT_EXPECTED) {
        QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_WARNING, "CQuelDecoder::SetOption(): option %d needs Initialize first.",
                kId);
      }
    }
    return kRet;
  } catch (...) {
    LogCaught("CQuelDecoder::SetOption()");
    return cmUnknownError;
  }
}

int CQuelDecoder::GetOptionImpl(int iOptionId, void* pOption) {
  if (iOptionId == DECODER_OPTION_THREAD_COUNT) {
    if (pOption == nullptr) return cmInitParaError;
    *static_cast<int*>(pOption) = m_iThreadCount;
    return cmSuccess;
  }
  PQuelDecoderContext pCtx = SlotContext(0);
  if (pCtx == nullptr) return cmNotInitialized;
  if (pOption == nullptr) return cmInitParaError;
  int* pInt = static_cast<int*>(pOption);
  switch (iOptionId) {
    case DECODER_OPTION_STREAM_END:
      *pInt = pCtx->bStreamEnded ? 1 : 0;
      return cmSuccess;
    case DECODER_OPTION_VCL_NAL_FEEDBACK:
      *pInt = pCtx->iVclNalFeedback;
      return cmSuccess;
    case DECODER_OPTION_TEMPORAL_ID_FEEDBACK:
      *pInt = pCtx->iTemporalIdFeedback;
      return cmSuccess;
    case DECODER_OPTION_FRAME_NUM_FEEDBACK:
      *pInt = pCtx->iFrameNumFeedback;
      return cmSuccess;
    case DECODER_OPTION_IDR_PIC_ID_FEEDBACK:
      *pInt = static_cast<int>(pCtx->uiIdrPicIdFeedback & 0xFFFF);
      return cmSuccess;
    case DECODER_OPTION_LTR_MARKING_FEEDBACK:
      *pInt = pCtx->bLtrMarkingFeedback ? 1 : 0;
      return cmSuccess;
    case DECODER_OPTION_LTR_MARKED_FRAME_FEEDBACK:
      *pInt = pCtx->iLtrMarkedFrameNumFeedback;
      return cmSuccess;
    case DECODER_OPTION_ERROR_CON_IDC:
      *pInt = pCtx->pParam != nullptr ? pCtx->pParam->eErrorConMethod : 0;
      return cmSuccess;
    case DECODER_OPTION_GET_STATISTICS: {
      SDecoderStatistics* pStats = pCtx->pStatistics;
      if (pStats == nullptr) return cmNotInitialized;
      const double kTotalMs = pCtx->dDecodeTimeMs;
      if (pStats->uiDecodedFrameCount != 0)
        pStats->fAverageFrameSpeedInMs = static_cast<float>(kTotalMs / pStats->uiDecodedFrameCount);
      const double kAll =
          static_cast<double>(pStats->uiDecodedFrameCount) + pStats->uiFreezingIDRNum + pStats->uiFreezingNonIDRNum;
      if (kAll > 0) pStats->fActualAverageFrameSpeedInMs = static_cast<float>(kTotalMs / kAll);
      memcpy(pOption, pStats, sizeof(SDecoderStatistics));
      return cmSuccess;
    }
    case DECODER_OPTION_GET_SAR_INFO: {
      if (pCtx->pSps == nullptr) return cmNotInitialized;
      SarInfo* pSar = static_cast<SarInfo*>(pOption);
      memset(pSar, 0, sizeof(*pSar));
      const TagVui& kVui = pCtx->pSps->sVui;
      if (pCtx->pSps->bVuiParamPresentFlag && kVui.bAspectRatioInfoPresentFlag) {
        pSar->uiAspectWidth = kVui.uiSarWidth;
        pSar->uiAspectHeight = kVui.uiSarHeight;
      }
      pSar->bOverscanAppropriate = pCtx->pSps->bVuiParamPresentFlag && kVui.bOverscanAppropriateFlag;
      return cmSuccess;
    }
    case DECODER_OPTION_PROFILE:
      if (pCtx->pSps == nullptr) return cmNotInitialized;
      *pInt = pCtx->pSps->uiProfileIdc;
      return cmSuccess;
    case DECODER_OPTION_LEVEL:
      if (pCtx->pSps == nullptr) return cmNotInitialized;
      *pInt = pCtx->pSps->uiLevelIdc;
      return cmSuccess;
    case DECODER_OPTION_STATISTICS_LOG_INTERVAL:
      *pInt = pCtx->pStatistics != nullptr ? pCtx->pStatistics->iStatisticsLogInterval : 0;
      return cmSuccess;
    case DECODER_OPTION_REF_PIC_FEEDBACK:
      *pInt = pCtx->iNalRefIdcFeedback > 1 ? 1 : pCtx->iNalRefIdcFeedback;
      return cmSuccess;
    case DECODER_OPTION_BUFFERED_FRAMES: {
      // A picture still open for more slices counts once the stream has ended (FlushFrame finishes it).
      PQuelDecoderContext pFirst = SlotContext(0);
      const bool kOpen = pFirst != nullptr && pFirst->bStreamEnded && HasOpenPicture(pFirst);
      *pInt = m_sReorder.BufferedCount() + m_sOutputQueue.Count() + (kOpen ? 1 : 0);
      return cmSuccess;
    }
    default:
      return cmInitParaError;  // set-only and unknown options
  }
}

int CQuelDecoder::GetOption(DECODER_OPTION eOptionId, void* pOption) {
  try {
    const int kId = OptionIdBits(eOptionId);
    const int kRet = GetOptionImpl(kId, pOption);
    if (kRet != cmSuccess && m_pTrace != nullptr) {
      if (kRet == cmNotInitialized) {
        QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_INFO,
                "CQuelDecoder::GetOption(): option %d needs Initialize or an active sequence parameter set.", kId);
      } else if (pOption == nullptr) {
        QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_ERROR, "CQuelDecoder::GetOption(): null argument for option %d.", kId);
      } else {
        QuelLog(&m_pTrace->sLogCtx, LOG_LEVEL_WARNING, "CQuelDecoder::GetOption(): option %d cannot be read.", kId);
      }
    }
    return kRet;
  } catch (...) {
    LogCaught("CQuelDecoder::GetOption()");
    return cmUnknownError;
  }
}

}  // namespace QuelDec

using QuelDec::CQuelDecoder;

// Creates a decoder that still needs Initialize. The caller owns it and gives it back through
// QuelDestroyDecoder. On failure, *ppDecoder is set to null.
ZORVAN_EXTERN_C ZORVAN_API int QuelCreateDecoder(ISVCDecoder** ppDecoder) {
  if (ppDecoder == nullptr) return cmInitParaError;
  try {
    CQuelDecoder* pDecoder = new (std::nothrow) CQuelDecoder();
    if (pDecoder == nullptr) {
      *ppDecoder = nullptr;
      return cmMemoryError;
    }
    // The constructor cannot return an error, so a missing trace object is checked here; without
    // it Initialize would fail anyway.
    if (pDecoder->Trace() == nullptr) {
      delete pDecoder;
      *ppDecoder = nullptr;
      return cmMemoryError;
    }
    *ppDecoder = pDecoder;
    return cmSuccess;
  } catch (...) {
    *ppDecoder = nullptr;
    return cmMemoryError;
  }
}

// Accepts null. The destructor closes the threads and frees the contexts, so Uninitialize need not
// be called first.
ZORVAN_EXTERN_C ZORVAN_API void QuelDestroyDecoder(ISVCDecoder* pDecoder) {
  if (pDecoder == nullptr) return;
  try {
    delete pDecoder;
  } catch (...) {
  }
}

// Reports fixed values without needing a decoder object; they do not reflect the settings of any
// open one. Fields not assigned below stay 0 from the memset.
ZORVAN_EXTERN_C ZORVAN_API int QuelGetDecoderCapability(SDecoderCapability* pDecCapability) {
  if (pDecCapability == nullptr) return cmInitParaError;
  memset(pDecCapability, 0, sizeof(*pDecCapability));
  pDecCapability->iProfile = PRO_BASELINE;
  pDecCapability->iConstraintFlags = 0xE0;
  pDecCapability->iLevel = LEVEL_3_2;
  pDecCapability->iMaxMbPerSec = 216000;
  pDecCapability->iMaxFrameMbs = 5120;
  pDecCapability->iMaxCpbSize = 20000;
  pDecCapability->iMaxDpbSize = 20480;
  pDecCapability->iMaxBitRate = 20000;
  pDecCapability->bRedundantPicSupport = false;
  return cmSuccess;
}
