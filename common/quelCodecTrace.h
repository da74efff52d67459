// Zorvan. Licensed under the BSD 2-Clause licence.
// quelCodecTrace.h: the trace object, the log context and QuelLog
#ifndef ZORVAN_COMMON_QUEL_CODEC_TRACE_H
#define ZORVAN_COMMON_QUEL_CODEC_TRACE_H

#include <stdarg.h>

#include "zorvan/zorvan_types.h"

/// Function that receives one message: (target, level, format, arguments).
typedef void (*PQuelLogFunc)(void* pTarget, int iLevel, const char* kpFormat, va_list vl);

/// Passed to every log call; names the trace object and the codec object.
typedef struct TagLogContext {
  PQuelLogFunc pLogFunc;
  void* pLogTarget;
  void* pCodecObject;
} TagLogContext;

/// Builds the level prefix for the message and hands it to ctx->pLogFunc.
/// ctx and its pLogFunc must be valid.
void QuelLog(TagLogContext* pCtx, int iLevel, const char* kpFormat, ...)
    __attribute__((format(printf, 3, 4)));

/// Default sink: one line on standard error.
void quelStderrTrace(void* pCtx, int iLevel, const char* kpMessage);

/// One per codec object: level filter and the user's callback.
class quelCodecTrace {
 public:
  quelCodecTrace();
  ~quelCodecTrace();

  void SetCodecInstance(void* pCodec);
  void SetTraceLevel(int iLevel);
  void SetTraceCallback(QuelTraceCallback pCallback);
  void SetTraceCallbackContext(void* pCtx);
  void CodecTrace(int iLevel, const char* kpFormat, va_list vl);
  static void StaticCodecTrace(void* pTraceObject, int iLevel, const char* kpFormat, va_list vl);

  int iTraceLevel;
  QuelTraceCallback pTraceCallback;
  void* pTraceCallbackCtx;
  TagLogContext sLogCtx;
};

#endif
