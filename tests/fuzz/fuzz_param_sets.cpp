// Zorvan. Licensed under the BSD 2-Clause licence.
// fuzz_param_sets.cpp: sequence and picture parameter sets built from the input, then the reported
// stream properties read back
#include <stdint.h>
#include <string.h>

#include <vector>

#include "zorvan/zorvan_decoder.h"

namespace {
void Silent(void*, int, const char*) {}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte splits the rest into an SPS payload and a PPS payload.
  const size_t iSplit = size > 1 ? 1 + data[0] % (size - 1) : 1;
  std::vector<uint8_t> bs;
  const uint8_t kStart[4] = {0, 0, 0, 1};
  bs.insert(bs.end(), kStart, kStart + 4);
  bs.push_back(0x67);
  bs.insert(bs.end(), data + 1, data + iSplit);
  bs.insert(bs.end(), kStart, kStart + 4);
  bs.push_back(0x68);
  bs.insert(bs.end(), data + iSplit, data + size);
  ISVCDecoder* pDec = nullptr;
  if (QuelCreateDecoder(&pDec) != 0 || !pDec) return 0;
  QuelTraceCallback pCb = Silent;
  pDec->SetOption(DECODER_OPTION_TRACE_CALLBACK, &pCb);
  SDecodingParam sParam;
  memset(&sParam, 0, sizeof(sParam));
  sParam.uiTargetDqLimit = 255;
  sParam.bParseOnly = (data[0] & 0x80) != 0;
  if (pDec->Initialize(&sParam) == 0) {
    if (sParam.bParseOnly) {
      SParserBsInfo sParser;
      memset(&sParser, 0, sizeof(sParser));
      pDec->DecodeParser(bs.data(), static_cast<int>(bs.size()), &sParser);
    } else {
      unsigned char* pDst[3] = {nullptr, nullptr, nullptr};
      SBufferInfo sInfo;
      memset(&sInfo, 0, sizeof(sInfo));
      pDec->DecodeFrameNoDelay(bs.data(), static_cast<int>(bs.size()), pDst, &sInfo);
    }
    int iValue = 0;
    pDec->GetOption(DECODER_OPTION_PROFILE, &iValue);
    pDec->GetOption(DECODER_OPTION_LEVEL, &iValue);
    SSarInfo sSar;
    pDec->GetOption(DECODER_OPTION_GET_SAR_INFO, &sSar);
    pDec->Uninitialize();
  }
  QuelDestroyDecoder(pDec);
  return 0;
}
