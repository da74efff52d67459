// Zorvan. Licensed under the BSD 2-Clause licence.
// codec_version.h: the library version constant and the version text of start and end messages
#ifndef ZORVAN_COMMON_CODEC_VERSION_H
#define ZORVAN_COMMON_CODEC_VERSION_H

#include "zorvan/zorvan_types.h"

extern const CodecVersion g_stCodecVersion;
extern const char* const g_strCodecVersionText;

#endif
