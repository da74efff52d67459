// Zorvan. Licensed under the BSD 2-Clause licence.
// fuzz_decoder_fast.cpp: the decoder over arbitrary Annex B input at a high rate: one decoder serves
// every input (building one costs more than decoding a small input), without worker threads; each
// input is fed one NAL unit per call and ends the stream. The last byte chooses the concealment
// method. A finding is confirmed with fuzz_decoder, which builds a decoder per input.
#include <stdint.h>
#include <string.h>

#include "tests/fuzz/nal_mutator.h"
#include "zorvan/zorvan_decoder.h"

namespace {

void Silent(void*, int, const char*) {}

ISVCDecoder* SharedDecoder() {
  static ISVCDecoder* s_pDec = [] {
    ISVCDecoder* pDec = nullptr;
    if (QuelCreateDecoder(&pDec) != 0 || pDec == nullptr) return static_cast<ISVCDecoder*>(nullptr);
    QuelTraceCallback pCb = Silent;
    pDec->SetOption(DECODER_OPTION_TRACE_CALLBACK, &pCb);
    SDecodingParam sParam;
    memset(&sParam, 0, sizeof(sParam));
    sParam.uiTargetDqLimit = 255;
    sParam.eErrorConMethod = 7;
    if (pDec->Initialize(&sParam) != 0) {
      QuelDestroyDecoder(pDec);
      return static_cast<ISVCDecoder*>(nullptr);
    }
    return pDec;
  }();
  return s_pDec;
}

}  // namespace

ZORVAN_NAL_MUTATOR(1)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  ISVCDecoder* pDec = SharedDecoder();
  if (pDec == nullptr) return 0;
  int iConceal = data[size - 1] % 8;
  pDec->SetOption(DECODER_OPTION_ERROR_CON_IDC, &iConceal);
  const size_t n = size - 1;
  unsigned char* pDst[3] = {nullptr, nullptr, nullptr};
  SBufferInfo sInfo;
  size_t iStart = 0;
  for (size_t i = 3; i + 3 <= n; i++) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      memset(&sInfo, 0, sizeof(sInfo));
      pDec->DecodeFrameNoDelay(data + iStart, static_cast<int>(i - iStart), pDst, &sInfo);
      iStart = i;
    }
  }
  memset(&sInfo, 0, sizeof(sInfo));
  if (iStart < n) pDec->DecodeFrameNoDelay(data + iStart, static_cast<int>(n - iStart), pDst, &sInfo);
  memset(&sInfo, 0, sizeof(sInfo));
  pDec->DecodeFrame2(nullptr, 0, pDst, &sInfo);
  for (int i = 0; i < 20; i++) {
    memset(&sInfo, 0, sizeof(sInfo));
    pDec->FlushFrame(pDst, &sInfo);
    if (!sInfo.iFrameReady) break;
  }
  return 0;
}
