// Zorvan. Licensed under the BSD 2-Clause licence.
// codec_version.cpp: the library version constant and its exported getters
#include "common/codec_version.h"

const CodecVersion g_stCodecVersion = {2, 5, 0, 2411};
const char* const g_strCodecVersionText = "";

ZORVAN_EXTERN_C ZORVAN_API CodecVersion QuelGetCodecVersion(void) { return g_stCodecVersion; }

ZORVAN_EXTERN_C ZORVAN_API void QuelGetCodecVersionEx(CodecVersion* pVersion) {
  if (pVersion) *pVersion = g_stCodecVersion;
}
