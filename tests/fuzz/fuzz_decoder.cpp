// Zorvan. Licensed under the BSD 2-Clause licence.
// fuzz_decoder.cpp: the decoder over arbitrary Annex B input; the last 4 bytes choose the options and,
// read as one int, an option id over the whole int range
#include <stdint.h>
#include <string.h>

#include "common/cpu.h"
#include "common/memory_align.h"
#include "tests/fuzz/nal_mutator.h"
#include "zorvan/zorvan_decoder.h"

namespace {

void Silent(void*, int, const char*) {}

// Feeds [p, p + n) in the chosen way: whole, one NAL unit per call, or chunks of varying size.
void Feed(ISVCDecoder* pDec, const uint8_t* p, size_t n, int iMode, bool bParseOnly, uint32_t uiSeed) {
  unsigned char* pDst[3] = {nullptr, nullptr, nullptr};
  SBufferInfo sInfo;
  SParserBsInfo sParser;
  auto call = [&](const uint8_t* q, size_t len) {
    memset(&sInfo, 0, sizeof(sInfo));
    memset(&sParser, 0, sizeof(sParser));
    if (bParseOnly) pDec->DecodeParser(q, static_cast<int>(len), &sParser);
    else pDec->DecodeFrameNoDelay(q, static_cast<int>(len), pDst, &sInfo);
  };
  if (iMode == 0) {
    call(p, n);
  } else if (iMode == 1) {
    size_t iStart = 0;
    for (size_t i = 3; i + 3 <= n; i++) {
      if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) {
        call(p + iStart, i - iStart);
        iStart = i;
      }
    }
    if (iStart < n) call(p + iStart, n - iStart);
  } else {
    size_t iPos = 0;
    while (iPos < n) {
      uiSeed = uiSeed * 1103515245u + 12345u;
      size_t iLen = 1 + (uiSeed >> 16) % 512;
      if (iLen > n - iPos) iLen = n - iPos;
      call(p + iPos, iLen);
      iPos += iLen;
    }
  }
  int iEnd = 1;
  pDec->SetOption(DECODER_OPTION_STREAM_END, &iEnd);
  if (bParseOnly) {
    call(nullptr, 0);
  } else {
    for (int i = 0; i < 40; i++) {
      memset(&sInfo, 0, sizeof(sInfo));
      pDec->FlushFrame(pDst, &sInfo);
      if (!sInfo.iFrameReady) break;
    }
  }
}

#if defined(__clang__)
#define ZORVAN_AS_C_CALLER __attribute__((no_sanitize("enum")))
#else
#define ZORVAN_AS_C_CALLER
#endif

// Sets and reads option iId the way a C caller may: any int, into a zeroed record large enough for
// every option's argument.
ZORVAN_AS_C_CALLER void ProbeOption(ISVCDecoder* pDec, int32_t iId) {
  DECODER_OPTION eId;
  memcpy(&eId, &iId, sizeof(eId));
  union {
    SDecoderStatistics sStats;
    SSarInfo sSar;
    void* pPtr;
    int iInt;
  } uArg;
  memset(&uArg, 0, sizeof(uArg));
  if (eId != DECODER_OPTION_THREAD_COUNT) pDec->SetOption(eId, &uArg);
  memset(&uArg, 0, sizeof(uArg));
  pDec->GetOption(eId, &uArg);
}

}  // namespace

ZORVAN_NAL_MUTATOR(4)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t* kpOpt = data + size - 4;
  const size_t n = size - 4;
  const int iThreads = kpOpt[0] % 4;
  const int iMode = kpOpt[1] % 3;
  const bool bParseOnly = (kpOpt[1] & 0x80) != 0;
  const int iConceal = kpOpt[2] % 8;
  const uint32_t uiMask = (kpOpt[3] & 1) ? 0u : 0xFFFFFFFFu;
  QuelSetCpuFlagMask(uiMask);

  const uint64_t uiBefore = QuelCommon::QuelGetGlobalMemoryUsage();
  ISVCDecoder* pDec = nullptr;
  if (QuelCreateDecoder(&pDec) != 0 || !pDec) return 0;
  QuelTraceCallback pCb = Silent;
  pDec->SetOption(DECODER_OPTION_TRACE_CALLBACK, &pCb);
  pDec->SetOption(DECODER_OPTION_THREAD_COUNT, const_cast<int*>(&iThreads));
  SDecodingParam sParam;
  memset(&sParam, 0, sizeof(sParam));
  sParam.uiTargetDqLimit = 255;
  sParam.eErrorConMethod = iConceal;
  sParam.bParseOnly = bParseOnly;
  if (pDec->Initialize(&sParam) == 0) {
    int32_t iOptionId;
    memcpy(&iOptionId, kpOpt, sizeof(iOptionId));
    ProbeOption(pDec, iOptionId);
    Feed(pDec, data, n, iMode, bParseOnly, kpOpt[0] | (kpOpt[2] << 8));
    pDec->Uninitialize();
  }
  QuelDestroyDecoder(pDec);
  QuelSetCpuFlagMask(0xFFFFFFFFu);
  if (QuelCommon::QuelGetGlobalMemoryUsage() != uiBefore) __builtin_trap();  // leaked context memory
  return 0;
}
