// Zorvan. Licensed under the BSD 2-Clause licence.
// stream_harness.h: helpers of the NAL-layer and parameter-set tests: NAL splitting, parse-only
// re-emission through the public decoder, a context on a private allocator, captured log lines
#ifndef ZORVAN_TESTS_DECODER_STREAM_HARNESS_H
#define ZORVAN_TESTS_DECODER_STREAM_HARNESS_H

#include <stdint.h>
#include <string.h>

#include <string>
#include <vector>

#include "common/memory_align.h"
#include "decoder/au_parser.h"
#include "decoder/decoder.h"
#include "decoder/decoder_context.h"
#include "zorvan/zorvan_decoder.h"

namespace QuelTest {

/// Byte ranges of the NAL units of an Annex B stream, each starting at its start code.
inline std::vector<std::pair<size_t, size_t>> SplitAnnexB(const std::vector<uint8_t>& kData) {
  std::vector<size_t> vStarts;
  for (size_t i = 0; i + 2 < kData.size(); i++) {
    if (kData[i] == 0 && kData[i + 1] == 0 && kData[i + 2] == 1) {
      size_t s = i;
      while (s > 0 && kData[s - 1] == 0 && (vStarts.empty() || s - 1 > vStarts.back())) s--;
      vStarts.push_back(s);
      i += 2;
    }
  }
  std::vector<std::pair<size_t, size_t>> vOut;
  for (size_t k = 0; k < vStarts.size(); k++) {
    const size_t e = k + 1 < vStarts.size() ? vStarts[k + 1] : kData.size();
    vOut.push_back({vStarts[k], e - vStarts[k]});
  }
  return vOut;
}

/// Runs a stream through DecodeParser of a parse-only decoder, one NAL unit per call, then the
/// end of the stream; returns the concatenated re-emitted units. pStates collects the OR of all
/// call results.
inline bool ParseOnlyReEmit(const std::vector<uint8_t>& kData, std::vector<uint8_t>* pOut, int* pStates,
                            int* pSpsWidth = nullptr, int* pSpsHeight = nullptr) {
  ISVCDecoder* pDec = nullptr;
  if (QuelCreateDecoder(&pDec) != 0 || !pDec) return false;
  int iLevel = 0;
  pDec->SetOption(DECODER_OPTION_LOG_LEVEL, &iLevel);
  SDecodingParam sParam;
  memset(&sParam, 0, sizeof(sParam));
  sParam.bParseOnly = true;
  sParam.uiTargetDqLimit = 255;
  sParam.eErrorConMethod = 0;
  if (pDec->Initialize(&sParam) != 0) {
    QuelDestroyDecoder(pDec);
    return false;
  }
  pOut->clear();
  int iStates = 0;
  auto Take = [&](const SParserBsInfo& kInfo) {
    const uint8_t* p = kInfo.pDstBuff;
    for (int i = 0; i < kInfo.iNalCount; i++) {
      pOut->insert(pOut->end(), p, p + kInfo.pNalLenInByte[i]);
      p += kInfo.pNalLenInByte[i];
    }
    if (kInfo.iNalCount > 0 && pSpsWidth) *pSpsWidth = kInfo.iSpsWidth;
    if (kInfo.iNalCount > 0 && pSpsHeight) *pSpsHeight = kInfo.iSpsHeight;
  };
  for (const auto& kUnit : SplitAnnexB(kData)) {
    SParserBsInfo sInfo;
    memset(&sInfo, 0, sizeof(sInfo));
    iStates |= pDec->DecodeParser(kData.data() + kUnit.first, static_cast<int>(kUnit.second), &sInfo);
    Take(sInfo);
  }
  SParserBsInfo sInfo;
  memset(&sInfo, 0, sizeof(sInfo));
  iStates |= pDec->DecodeParser(nullptr, 0, &sInfo);
  Take(sInfo);
  pDec->Uninitialize();
  QuelDestroyDecoder(pDec);
  if (pStates) *pStates = iStates;
  return true;
}

/// MSB-first bit writer for hand-made parameter sets and headers.
class BitWriter {
 public:
  void Bits(uint64_t v, int n) {
    for (int i = n - 1; i >= 0; i--) Bit((v >> i) & 1);
  }
  void Bit(int b) {
    if ((m_iBits & 7) == 0) m_vBytes.push_back(0);
    if (b) m_vBytes.back() |= static_cast<uint8_t>(0x80 >> (m_iBits & 7));
    m_iBits++;
  }
  void Ue(uint64_t v) {
    const uint64_t x = v + 1;
    int n = 0;
    while ((x >> n) > 1) n++;
    Bits(0, n);
    Bits(x, n + 1);
  }
  void Se(int64_t v) { Ue(v > 0 ? 2 * static_cast<uint64_t>(v) - 1 : static_cast<uint64_t>(-2 * v)); }
  /// rbsp_trailing_bits, then the NAL unit with header byte and emulation prevention, behind a
  /// four-byte start code.
  std::vector<uint8_t> Nal(uint8_t uiHeader) {
    Bit(1);
    while (m_iBits & 7) Bit(0);
    std::vector<uint8_t> vOut = {0, 0, 0, 1, uiHeader};
    int iZeros = 0;
    for (uint8_t b : m_vBytes) {
      if (iZeros == 2 && b <= 3) {
        vOut.push_back(3);
        iZeros = 0;
      }
      vOut.push_back(b);
      iZeros = b == 0 ? iZeros + 1 : 0;
    }
    return vOut;
  }

 private:
  std::vector<uint8_t> m_vBytes;
  int m_iBits = 0;
};

/// A decoder context on a private allocator, so that a test can see that teardown returns every
/// byte. Log lines are captured.
class StreamContext {
 public:
  explicit StreamContext(bool bParseOnly, int iErrorCon = 0) {
    m_pMa = new QuelCommon::CMemoryAlign(16);
    m_pCtx = static_cast<QuelDec::TagQuelDecoderContext*>(
        QuelCommon::QuelMallocz(sizeof(QuelDec::TagQuelDecoderContext), "test context"));
    memset(&m_sLast, 0, sizeof(m_sLast));
    memset(&m_sStats, 0, sizeof(m_sStats));
    memset(&m_sParam, 0, sizeof(m_sParam));
    m_sParam.bParseOnly = bParseOnly;
    m_sParam.uiTargetDqLimit = 255;
    m_sParam.eErrorConMethod = iErrorCon;
    m_sLog.pLogFunc = &StreamContext::Capture;
    m_sLog.pLogTarget = this;
    m_sLog.pCodecObject = this;
    m_pCtx->pAllocator = m_pMa;
    m_pCtx->pLastDecodedInfo = &m_sLast;
    m_pCtx->pStatistics = &m_sStats;
    QuelDec::QuelDecoderDefaults(m_pCtx, &m_sLog);
    m_pCtx->pParam = static_cast<SDecodingParam*>(m_pMa->QuelMallocz(sizeof(SDecodingParam), "SDecodingParam"));
    m_iOpen = QuelDec::DecoderConfigParam(m_pCtx, &m_sParam);
    if (m_iOpen == 0) m_iOpen = QuelDec::QuelInitDecoder(m_pCtx, &m_sLog);
  }
  ~StreamContext() { Close(); }

  /// Frees everything; returns the allocator's remaining byte count (0 when nothing leaked).
  unsigned int Close() {
    if (m_pCtx) {
      QuelDec::QuelEndDecoder(m_pCtx);
      if (m_pCtx->pParam) m_pMa->QuelFree(m_pCtx->pParam, "SDecodingParam");
      QuelCommon::QuelFree(m_pCtx, "test context");
      m_pCtx = nullptr;
      m_uiLeft = m_pMa->QuelGetMemoryUsage();
      delete m_pMa;
      m_pMa = nullptr;
    }
    return m_uiLeft;
  }

  bool Opened() const { return m_iOpen == 0; }
  QuelDec::TagQuelDecoderContext* Ctx() { return m_pCtx; }

  /// One decoding call of the byte-stream decoder (end of stream when kpData is null).
  int Decode(const uint8_t* kpData, int iLen, SBufferInfo* pInfo) {
    m_pCtx->iDecodeState = 0;
    m_pCtx->bStreamEnded = kpData == nullptr;
    m_pCtx->bDecodeNow = kpData == nullptr;
    memset(pInfo, 0, sizeof(*pInfo));
    uint8_t* pDst[3] = {nullptr, nullptr, nullptr};
    if (kpData && QuelDec::CheckBsBuffer(m_pCtx, iLen) != 0) return m_pCtx->iDecodeState | DS_BITSTREAM_ERROR;
    if (m_pCtx->pParam->bParseOnly && m_pCtx->pParserBsInfo && m_pCtx->bFrameFinish)
      m_pCtx->pParserBsInfo->iNalCount = 0;
    return QuelDec::QuelDecodeBs(m_pCtx, kpData, iLen, pDst, pInfo, m_pCtx->pParserBsInfo);
  }

  /// Feeds a whole stream one NAL unit per call, then the end; counts pictures handed out.
  int DecodeStream(const std::vector<uint8_t>& kData, int* pFrames) {
    int iStates = 0, iFrames = 0;
    SBufferInfo sInfo;
    for (const auto& kUnit : SplitAnnexB(kData)) {
      iStates |= Decode(kData.data() + kUnit.first, static_cast<int>(kUnit.second), &sInfo);
      iFrames += sInfo.iFrameReady == 1;
    }
    iStates |= Decode(nullptr, 0, &sInfo);
    iFrames += sInfo.iFrameReady == 1;
    if (pFrames) *pFrames = iFrames;
    return iStates;
  }

  const std::vector<std::string>& Log() const { return m_vLog; }
  bool LogHas(const std::string& kText) const {
    for (const auto& s : m_vLog)
      if (s.find(kText) != std::string::npos) return true;
    return false;
  }

 private:
  static void Capture(void* pTarget, int iLevel, const char* kpFormat, va_list vl) {
    char cBuf[1024];
    vsnprintf(cBuf, sizeof(cBuf), kpFormat, vl);
    StreamContext* pSelf = static_cast<StreamContext*>(pTarget);
    if (pSelf->m_vLog.size() < 4096) pSelf->m_vLog.push_back(std::to_string(iLevel) + ":" + cBuf);
  }

  QuelCommon::CMemoryAlign* m_pMa = nullptr;
  QuelDec::TagQuelDecoderContext* m_pCtx = nullptr;
  QuelDec::TagLastDecPicInfo m_sLast;
  SDecoderStatistics m_sStats;
  SDecodingParam m_sParam;
  TagLogContext m_sLog;
  std::vector<std::string> m_vLog;
  int m_iOpen = -1;
  unsigned int m_uiLeft = 0;
};

}  // namespace QuelTest

#endif
