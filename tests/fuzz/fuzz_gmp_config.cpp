// Zorvan. Licensed under the BSD 2-Clause licence.
// fuzz_gmp_config.cpp: the plug-in's codec-specific block (a decoder configuration record) and a
// length-prefixed frame from the input, walked and handed to the decoder as the plug-in does
#include <stdint.h>
#include <string.h>

#include <vector>

#include "plugin/gmp_nal_repack.h"
#include "zorvan/zorvan_decoder.h"

namespace {
void Silent(void*, int, const char*) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The first byte splits the rest into the codec-specific block and one length-prefixed frame.
  const size_t iSplit = 1 + data[0] % (size - 1);
  std::vector<uint8_t> vConfig(data + 1, data + iSplit);
  std::vector<uint8_t> vFrame(data + iSplit, data + size);
  std::vector<uint8_t> vBlock;
  ParameterSetsFromConfig(vConfig.data(), vConfig.size(), &vBlock);
  if (!vFrame.empty() && !StartsWithStartCode(vFrame.data(), vFrame.size()))
    LengthPrefixToStartCodes(vFrame.data(), vFrame.size());

  ISVCDecoder* pDec = nullptr;
  if (QuelCreateDecoder(&pDec) != 0 || !pDec) return 0;
  QuelTraceCallback pfnSilent = Silent;
  pDec->SetOption(DECODER_OPTION_TRACE_CALLBACK, &pfnSilent);
  SDecodingParam sParam;
  memset(&sParam, 0, sizeof(sParam));
  sParam.uiTargetDqLimit = 255;
  sParam.eErrorConMethod = ERROR_CON_SLICE_MV_COPY_CROSS_IDR_FREEZE_RES_CHANGE;
  sParam.sStreamProperty.eVideoType = VIDEO_BITSTREAM_SVC;
  if (pDec->Initialize(&sParam) == 0) {
    unsigned char* pPlanes[3] = {nullptr, nullptr, nullptr};
    SBufferInfo sInfo;
    memset(&sInfo, 0, sizeof(sInfo));
    static const unsigned char kEmpty = 0;
    (void)pDec->DecodeFrame2(vBlock.empty() ? &kEmpty : vBlock.data(), static_cast<int>(vBlock.size()), pPlanes,
                             &sInfo);
    if (!vFrame.empty()) {
      memset(&sInfo, 0, sizeof(sInfo));
      (void)pDec->DecodeFrameNoDelay(vFrame.data(), static_cast<int>(vFrame.size()), pPlanes, &sInfo);
    }
  }
  QuelDestroyDecoder(pDec);
  return 0;
}
