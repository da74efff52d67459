// Zorvan. Licensed under the BSD 2-Clause licence.
// quelCodecTrace.cpp: message prefixes, level filtering and the default stderr sink
#include "common/quelCodecTrace.h"

#include <stdio.h>
#include <string.h>

#include "common/crt_util.h"

namespace {
// Turns a printf-style log call into one finished message for a user callback, in two formatting
// stages. QuelLog expands the level prefix, puts the caller's format behind it and passes that
// string with the untouched arguments through the log context. StaticCodecTrace recovers the trace
// object from the target pointer, and CodecTrace filters by level, expands the arguments and calls
// the callback.
const int kMessageBufferSize = 1024;

const char* PrefixForLevel(int iLevel) {
  switch (iLevel) {
    case LOG_LEVEL_ERROR: return "[Zorvan] this = 0x%p, Error:";
    case LOG_LEVEL_WARNING: return "[Zorvan] this = 0x%p, Warning:";
    case LOG_LEVEL_INFO: return "[Zorvan] this = 0x%p, Info:";
    case LOG_LEVEL_DEBUG: return "[Zorvan] this = 0x%p, Debug:";
    default: return "[Zorvan] this = 0x%p, Detail:";
  }
}
}  // namespace

void QuelLog(TagLogContext* pCtx, int iLevel, const char* kpFormat, ...) {
  char szBuf[kMessageBufferSize];
  QuelSnprintf(szBuf, sizeof(szBuf), PrefixForLevel(iLevel), pCtx->pCodecObject);
  // Appended as text, not expanded: its conversions have to survive until CodecTrace pairs them
  // with vl.
  QuelStrcat(szBuf, sizeof(szBuf), kpFormat);
  va_list vl;
  va_start(vl, kpFormat);
  pCtx->pLogFunc(pCtx->pLogTarget, iLevel, szBuf, vl);
  va_end(vl);
}

void quelStderrTrace(void* /*pCtx*/, int /*iLevel*/, const char* kpMessage) {
  fprintf(stderr, "%s\n", kpMessage);
}

quelCodecTrace::quelCodecTrace()
    : iTraceLevel(LOG_LEVEL_WARNING), pTraceCallback(quelStderrTrace), pTraceCallbackCtx(nullptr) {
  // The context points back at this object, so a member-wise copy of it would still log through
  // the original.
  sLogCtx.pLogFunc = StaticCodecTrace;
  sLogCtx.pLogTarget = this;
  sLogCtx.pCodecObject = nullptr;
}

quelCodecTrace::~quelCodecTrace() { pTraceCallback = nullptr; }

void quelCodecTrace::SetCodecInstance(void* pCodec) { sLogCtx.pCodecObject = pCodec; }

void quelCodecTrace::SetTraceLevel(int iLevel) {
  if (iLevel >= 0) iTraceLevel = iLevel;
}

void quelCodecTrace::SetTraceCallback(QuelTraceCallback pCallback) { pTraceCallback = pCallback; }

void quelCodecTrace::SetTraceCallbackContext(void* pCtx) { pTraceCallbackCtx = pCtx; }

void quelCodecTrace::CodecTrace(int iLevel, const char* kpFormat, va_list vl) {
  // A higher number means more detail: with iTraceLevel 2, a level 2 message passes and a level 4
  // message is dropped. QuelLog has built the prefix by then, so dropped messages still cost that
  // work.
  if (iTraceLevel < iLevel) return;
  char szBuf[kMessageBufferSize];
  memset(szBuf, 0, sizeof(szBuf));
  QuelVsnprintf(szBuf, sizeof(szBuf), kpFormat, vl);
  // A null callback silences the object.
  if (pTraceCallback) pTraceCallback(pTraceCallbackCtx, iLevel, szBuf);
}

void quelCodecTrace::StaticCodecTrace(void* pTraceObject, int iLevel, const char* kpFormat, va_list vl) {
  static_cast<quelCodecTrace*>(pTraceObject)->CodecTrace(iLevel, kpFormat, vl);
}
