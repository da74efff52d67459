// Zorvan. Licensed under the BSD 2-Clause licence.
// gmp_entry.cpp: the three entry points a media host looks up by name
#include "plugin/gmp_entry.h"

#include <string.h>

#include <atomic>
#include <new>

#include "plugin/gmp-api/gmp_video_decoder.h"
#include "plugin/gmp-api/gmp_video_encoder.h"
#include "plugin/zorvan_video_decoder.h"
#include "plugin/zorvan_video_encoder.h"

namespace {
// Written on the host's main thread, read by the workers before every main-thread run.
std::atomic<const GMPPlatformAPI*> g_pPlatform{nullptr};
}  // namespace

const GMPPlatformAPI* PluginPlatform() {
  return g_pPlatform.load(std::memory_order_acquire);
}

ZORVAN_EXTERN_C ZORVAN_API GMPErr GMPInit(const GMPPlatformAPI* kpPlatform) {
  g_pPlatform.store(kpPlatform, std::memory_order_release);
  return GMPNoErr;
}

ZORVAN_EXTERN_C ZORVAN_API GMPErr GMPGetAPI(const char* kpApiName, void* pHostApi, void** ppPluginApi) {
  if (!kpApiName || !ppPluginApi) return GMPGenericErr;
  GMPVideoHost* pHost = static_cast<GMPVideoHost*>(pHostApi);
  // The host casts the result straight to its interface: store it converted to that base.
  if (strcmp(kpApiName, GMP_API_VIDEO_DECODER) == 0) {
    ZorvanVideoDecoder* pDecoder = new (std::nothrow) ZorvanVideoDecoder(pHost);
    if (!pDecoder) return GMPAllocErr;
    *ppPluginApi = static_cast<GMPVideoDecoder*>(pDecoder);
    return GMPNoErr;
  }
  if (strcmp(kpApiName, GMP_API_VIDEO_ENCODER) == 0) {
    ZorvanVideoEncoder* pEncoder = new (std::nothrow) ZorvanVideoEncoder(pHost);
    if (!pEncoder) return GMPAllocErr;
    *ppPluginApi = static_cast<GMPVideoEncoder*>(pEncoder);
    return GMPNoErr;
  }
  return GMPGenericErr;
}

ZORVAN_EXTERN_C ZORVAN_API void GMPShutdown(void) {
  g_pPlatform.store(nullptr, std::memory_order_release);
}
