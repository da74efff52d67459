// Zorvan. Licensed under the BSD 2-Clause licence.
// crt_util.h: small wrappers of the system runtime library (bounded strings, time, files)
#ifndef ZORVAN_COMMON_CRT_UTIL_H
#define ZORVAN_COMMON_CRT_UTIL_H

#include <stdarg.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <time.h>

/// Seconds and milliseconds of a wall-clock time.
typedef struct TagQuelTime {
  int64_t iSeconds;
  int iMillisecond;
} SQuelTime;

int QuelSnprintf(char* pBuf, size_t iSize, const char* kpFormat, ...) __attribute__((format(printf, 3, 4)));
int QuelVsnprintf(char* pBuf, size_t iSize, const char* kpFormat, va_list vl);
/// Copies at most iSize bytes and terminates at iSize - 1; does nothing for iSize 0.
char* QuelStrncpy(char* pDst, size_t iSize, const char* kpSrc);
/// Appends within iSize bytes; the last byte stays zero; does nothing for iSize 0.
char* QuelStrcat(char* pDst, size_t iSize, const char* kpSrc);
/// Formats local time; empty text when nothing fits. Returns the length written.
size_t QuelStrftime(char* pBuf, size_t iSize, const char* kpFormat, const SQuelTime* kpTime);
/// 0 on success, -1 on failure.
int QuelGetTimeOfDay(SQuelTime* pTime);
int QuelGetMillisecond(const SQuelTime* kpTime);
/// Monotonic clock in microseconds, for statistics and timing.
int64_t QuelTimeMicroseconds();

FILE* QuelFopen(const char* kpName, const char* kpMode);
int QuelFclose(FILE* pFile);
size_t QuelFwrite(const void* kpBuf, size_t iSize, size_t iCount, FILE* pFile);
int QuelFseek(FILE* pFile, long iOffset, int iOrigin);
int QuelFflush(FILE* pFile);

#endif
