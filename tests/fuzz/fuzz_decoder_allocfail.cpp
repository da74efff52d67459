// Zorvan. Licensed under the BSD 2-Clause licence.
// fuzz_decoder_allocfail.cpp: the decoder with its Nth allocation failing; every failure must be
// reported as a code and release everything
#include <stdint.h>
#include <string.h>

#include "common/memory_align.h"
#include "zorvan/zorvan_decoder.h"

namespace {
// Takes the last two input bytes as the number of the allocation to fail and feeds the bytes
// before them to one decoder, from creation to destruction. Decoding and flushing are reached only
// when creation and initialization both succeed. The global memory counter is read before the
// decoder exists and again after it is destroyed, and any difference traps, which the fuzzer
// reports as a crash.
void Silent(void*, int, const char*) {}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The result lies between 1 and 400: bytes 0x90 0x01 make 400, and 1 + 400 % 400 = 1.
  const int iFailAt = 1 + (data[size - 2] | (data[size - 1] << 8)) % 400;
  const size_t n = size - 2;
  const uint64_t uiBefore = QuelCommon::QuelGetGlobalMemoryUsage();
  ISVCDecoder* pDec = nullptr;
  QuelCommon::QuelSetAllocFailAfter(iFailAt);
  if (QuelCreateDecoder(&pDec) == 0 && pDec) {
    QuelTraceCallback pCb = Silent;
    pDec->SetOption(DECODER_OPTION_TRACE_CALLBACK, &pCb);
    SDecodingParam sParam;
    memset(&sParam, 0, sizeof(sParam));
    sParam.uiTargetDqLimit = 255;
    sParam.eErrorConMethod = 0;
    if (pDec->Initialize(&sParam) == 0) {
      unsigned char* pDst[3] = {nullptr, nullptr, nullptr};
      SBufferInfo sInfo;
      memset(&sInfo, 0, sizeof(sInfo));
      pDec->DecodeFrameNoDelay(data, static_cast<int>(n), pDst, &sInfo);
      int iEnd = 1;
      pDec->SetOption(DECODER_OPTION_STREAM_END, &iEnd);
      for (int i = 0; i < 40; i++) {
        memset(&sInfo, 0, sizeof(sInfo));
        pDec->FlushFrame(pDst, &sInfo);
        if (!sInfo.iFrameReady) break;
      }
      pDec->Uninitialize();
    }
    QuelDestroyDecoder(pDec);
  }
  QuelCommon::QuelSetAllocFailAfter(0);
  if (QuelCommon::QuelGetGlobalMemoryUsage() != uiBefore) __builtin_trap();
  return 0;
}
