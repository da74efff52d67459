// Zorvan. Licensed under the BSD 2-Clause licence.
// gmp_entry.h: the platform record the host handed to GMPInit, as the adapter objects read it
#ifndef ZORVAN_PLUGIN_GMP_ENTRY_H
#define ZORVAN_PLUGIN_GMP_ENTRY_H

#include "plugin/gmp-api/gmp_platform.h"
#include "zorvan/zorvan_export.h"

/// Keeps the host's platform record (valid until GMPShutdown). Always GMPNoErr: any other result
/// makes the host end the plug-in process.
ZORVAN_EXTERN_C ZORVAN_API GMPErr GMPInit(const GMPPlatformAPI* kpPlatform);
/// Makes a new decoder ("decode-video") or encoder ("encode-video") object for the host's video host
/// object pHostApi and stores it in *ppPluginApi: GMPNoErr. Any other name: GMPGenericErr, *ppPluginApi
/// untouched. Main thread.
ZORVAN_EXTERN_C ZORVAN_API GMPErr GMPGetAPI(const char* kpApiName, void* pHostApi, void** ppPluginApi);
/// Forgets the platform record; called after the last object is gone.
ZORVAN_EXTERN_C ZORVAN_API void GMPShutdown(void);

/// The host's platform record between GMPInit and GMPShutdown, else null. Safe on any thread.
const GMPPlatformAPI* PluginPlatform();

#endif
