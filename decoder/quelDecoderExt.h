// Zorvan. Licensed under the BSD 2-Clause licence.
// quelDecoderExt.h: the decoder object CQuelDecoder behind ISVCDecoder (calls, options, statistics, reorder)
#ifndef ZORVAN_DECODER_QUEL_DECODER_EXT_H
#define ZORVAN_DECODER_QUEL_DECODER_EXT_H

#include <stdint.h>

#include "common/quelCodecTrace.h"
#include "decoder/decoder_context.h"
#include "decoder/frame_thread.h"
#include "decoder/output_queue.h"
#include "decoder/pic_reorder.h"
#include "zorvan/zorvan_decoder.h"

namespace QuelDec {

/// Worker threads at most.
enum { kMaxDecoderThreads = 3, kMaxCpuCount = 16 };

/// One thread slot: the context it decodes with. Slot 0's context is the only one in single-threaded use.
struct TagThreadSlot {
  PQuelDecoderContext pCtx;
  int32_t iSlotIndex;
};

/// Use counts of a context's pool pictures, for the reorder stage.
class CCtxPicturePool : public IReorderPicturePool {
 public:
  explicit CCtxPicturePool(PQuelDecoderContext pCtx) : m_pCtx(pCtx) {}
  void HoldPicture(void* pPicture, int32_t iPicBufIndex) override;
  void ReleasePicture(void* pPicture, int32_t iPicBufIndex) override;

 private:
  PQuelDecoderContext m_pCtx;
};

/// The decoder object. Every interface method is guarded: nothing is thrown out of it.
class CQuelDecoder : public ISVCDecoder {
 public:
  CQuelDecoder();
  ~CQuelDecoder() override;

  int Initialize(const SDecodingParam* pParam) override;
  int Uninitialize() override;
  DECODING_STATE DecodeFrame(const unsigned char* pSrc, const int iSrcLen, unsigned char** ppDst, int* pStride,
                             int& iWidth, int& iHeight) override;
  DECODING_STATE DecodeFrameNoDelay(const unsigned char* pSrc, const int iSrcLen, unsigned char** ppDst,
                                    SBufferInfo* pDstInfo) override;
  DECODING_STATE DecodeFrame2(const unsigned char* pSrc, const int iSrcLen, unsigned char** ppDst,
                              SBufferInfo* pDstInfo) override;
  DECODING_STATE FlushFrame(unsigned char** ppDst, SBufferInfo* pDstInfo) override;
  DECODING_STATE DecodeParser(const unsigned char* pSrc, const int iSrcLen, SParserBsInfo* pDstInfo) override;
  DECODING_STATE DecodeFrameEx(const unsigned char* pSrc, const int iSrcLen, unsigned char* pDst, int iDstStride,
                               int& iDstLen, int& iWidth, int& iHeight, int& iColorFormat) override;
  int SetOption(DECODER_OPTION eOptionId, void* pOption) override;
  int GetOption(DECODER_OPTION eOptionId, void* pOption) override;

  // Internal views for tests and for the threaded path.
  PQuelDecoderContext SlotContext(int32_t iSlot) const;
  CPicReorder& Reorder() { return m_sReorder; }
  quelCodecTrace* Trace() const { return m_pTrace; }
  int32_t ThreadCount() const { return m_iThreadCount; }
  int32_t CtxCount() const { return m_iCtxCount; }
  int32_t CpuCount() const { return m_iCpuCount; }
  /// Replaces the processor count used by option 19 (tests of the thread-count rule).
  void SetCpuCountForTest(int32_t iCount) { m_iCpuCount = iCount; }
  const SDecoderStatistics& Statistics() const { return m_sDecoderStatistics; }

  /// Logs the statistics line when the frame count is a multiple of the interval.
  void OutputStatisticsLog(const SDecoderStatistics& kStats);

 private:
  int InitializeImpl(const SDecodingParam* pParam);
  int32_t InitDecoder(const SDecodingParam* pParam);
  int32_t InitDecoderCtx(PQuelDecoderContext& pCtx, const SDecodingParam* pParam, bool bSlot0 = true);
  /// Frame threading: opens the workers for slot 0's context when the thread count asks for them.
  void OpenFrameThreads();
  void CloseFrameThreads();
  static TagQuelDecoderContext* MakeWorkerCtx(void* pArg);
  static void FreeWorkerCtx(TagQuelDecoderContext* pCtx, void* pArg);
  /// Frame threading: waits for the picture an output record points into; returns the state bits its
  /// worker reported, and withholds the picture when its decoding failed without concealment.
  int32_t WaitOutputPicture(PQuelDecoderContext pCtx, unsigned char** ppDst, SBufferInfo* pDstInfo);
  void UninitDecoder();
  void UninitDecoderCtx(PQuelDecoderContext& pCtx);
  int32_t ResetDecoder(PQuelDecoderContext& pCtx);
  // bPendingOnly (no data): decode the units already received, keeping an unfinished picture open.
  DECODING_STATE DecodeFrame2Impl(const unsigned char* pSrc, int iSrcLen, unsigned char** ppDst, SBufferInfo* pDstInfo,
                                  bool bPendingOnly = false);
  DECODING_STATE DecodeParserImpl(const unsigned char* pSrc, int iSrcLen, SParserBsInfo* pDstInfo);
  DECODING_STATE FlushFrameImpl(unsigned char** ppDst, SBufferInfo* pDstInfo);
  // The option id is taken as the caller's int: a C caller may pass any value, which is no valid
  // enumeration value to load.
  int SetOptionImpl(int iOptionId, void* pOption);
  int GetOptionImpl(int iOptionId, void* pOption);
  int32_t ReorderPicturesInDisplay(PQuelDecoderContext pCtx, unsigned char** ppDst, SBufferInfo* pDstInfo);
  /// A picture completed within a call before its last one: counted, passed through the reorder stage,
  /// and what that releases queued for the following calls.
  static void HandOverPicture(void* pArg, TagQuelDecoderContext* pCtx, uint8_t** ppDst, SBufferInfo* pDstInfo);
  void QueueCompletedPicture(PQuelDecoderContext pCtx, unsigned char** ppDst, SBufferInfo* pDstInfo);
  /// Ends a call's output: with pictures queued, the one in *pDstInfo goes behind them and the oldest
  /// is handed out. Returns the state bits gathered by the queued pictures of this call.
  int32_t HandOutQueuedPicture(unsigned char** ppDst, SBufferInfo* pDstInfo);
  /// Counts a picture handed out in the statistics: as decoded when iState is 0, as concealed when
  /// concealment is on. Returns DS_DATA_CONCEALED for a concealed picture, else 0.
  int32_t CountOutputPicture(PQuelDecoderContext pCtx, int32_t iState);
  void CountDecodedFrame(PQuelDecoderContext pCtx);
  void AddElapsed(PQuelDecoderContext pCtx, int64_t iStartUs);
  void ReportError(PQuelDecoderContext pCtx, int32_t iState);
  void DropReorderedPictures();
  PQuelDecoderContext FirstContext() const;
  void SetThreadCount(int32_t iRequested);
  void LogCaught(const char* kpWhere);

  quelCodecTrace* m_pTrace;
  uint32_t m_uiDecodeCounter;
  int32_t m_iCpuCount;
  int32_t m_iThreadCount;
  int32_t m_iCtxCount;
  TagThreadSlot* m_pThreadSlots;
  TagPicBuff* m_pSharedPicBuff;
  bool m_bParamSetsLostFlag;  ///< thread hand-over flags
  bool m_bFreezeOutput;
  CPicReorder m_sReorder;
  COutputQueue m_sOutputQueue;  ///< pictures released within a call behind the one it hands out
  int32_t m_iQueuedState = 0;   ///< state bits of the pictures queued during the current call
  int32_t m_iLastBufferedSlot;
  bool m_bWholeAccessUnits = false;  ///< DecodeFrameNoDelay has been given several NAL units in one call
  int32_t m_iMmco5Sequences = 0;  ///< output sequences begun by pictures with memory_management_control_operation 5
  TagLastDecPicInfo m_sLastDecPicInfo;
  SDecoderStatistics m_sDecoderStatistics;
  TagFrameThreading* m_pFrameThreading = nullptr;
  const SDecodingParam* m_pWorkerParam = nullptr;  ///< parameters for the worker contexts being made
};

}  // namespace QuelDec

#endif
