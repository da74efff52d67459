// Zorvan. Licensed under the BSD 2-Clause licence.
// cabac_bin_writer.h: the encoder's CABAC coder behind the small interface the decoder's CABAC tests code their
// bins with (decision on a context record, bypass, terminate, the finished bytes)
#ifndef ZORVAN_TESTS_DECODER_CABAC_BIN_WRITER_H
#define ZORVAN_TESTS_DECODER_CABAC_BIN_WRITER_H

#include <stdint.h>

#include <vector>

#include "common/cabac_tables.h"
#include "encoder/cabac_encoder.h"

namespace QuelTest {

/// Codes bins with QuelEnc's arithmetic coder into a buffer of its own. Terminate(1) ends the data (end_of_slice
/// or the bin before I_PCM samples) with the coder's flush, whose last bit is the stop bit and whose last byte is
/// padded with zero bits.
class CabacBinWriter {
 public:
  explicit CabacBinWriter(size_t uiCapacity = 1 << 20) : m_vBuf(uiCapacity) {
    QuelEnc::QuelCabacEncodeInit(&m_sCabac, m_vBuf.data(), m_vBuf.data() + m_vBuf.size());
  }
  /// One bin with the context *pCtx, which is updated as the coder updates it.
  void Decision(QuelCommon::SQuel_Cabac_Element* pCtx, uint32_t uiBin) {
    m_sCabac.uiCtxState[0] = static_cast<uint8_t>((pCtx->uiState << 1) | (pCtx->uiMPS & 1u));
    QuelEnc::QuelCabacEncodeDecision(&m_sCabac, 0, uiBin);
    pCtx->uiState = static_cast<uint8_t>(m_sCabac.uiCtxState[0] >> 1);
    pCtx->uiMPS = static_cast<uint8_t>(m_sCabac.uiCtxState[0] & 1u);
  }
  void Bypass(uint32_t uiBin) { QuelEnc::QuelCabacEncodeBypass(&m_sCabac, uiBin ? 1u : 0u); }
  void Terminate(uint32_t uiBin) {
    if (uiBin) {
      QuelEnc::QuelCabacEncodeFlush(&m_sCabac);
      m_bFlushed = true;
    } else {
      QuelEnc::QuelCabacEncodeTerminate(&m_sCabac, 0);
    }
  }
  /// The coded bytes; with bEnd a final terminate bin 1 is coded first (unless one already ended the data).
  std::vector<uint8_t> Finish(bool bEnd = true) {
    if (bEnd && !m_bFlushed) Terminate(1);
    return std::vector<uint8_t>(m_vBuf.data(), QuelEnc::QuelCabacEncodeGetPtr(&m_sCabac));
  }

 private:
  std::vector<uint8_t> m_vBuf;
  QuelEnc::TagCabacCtx m_sCabac;
  bool m_bFlushed = false;
};

}  // namespace QuelTest

#endif
