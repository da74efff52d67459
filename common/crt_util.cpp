// Zorvan. Licensed under the BSD 2-Clause licence.
// crt_util.cpp: bounded string helpers, clocks and file wrappers
#include "common/crt_util.h"

#include <string.h>
#include <sys/time.h>

// Puts a stateless layer over the C runtime in which text goes into buffers whose total size the
// caller passes, and long copies and appends are cut to fit. The printf wrappers return the
// library's result, so a value of iSize or more means the text was truncated. Wall-clock time is
// first fetched into an SQuelTime, which the formatting and millisecond helpers then read;
// intervals use a separate monotonic clock.
int QuelSnprintf(char* pBuf, size_t iSize, const char* kpFormat, ...) {
  va_list vl;
  va_start(vl, kpFormat);
  int iRet = vsnprintf(pBuf, iSize, kpFormat, vl);
  va_end(vl);
  return iRet;
}

int QuelVsnprintf(char* pBuf, size_t iSize, const char* kpFormat, va_list vl) {
  return vsnprintf(pBuf, iSize, kpFormat, vl);
}

char* QuelStrncpy(char* pDst, size_t iSize, const char* kpSrc) {
  if (iSize == 0) return pDst;
  strncpy(pDst, kpSrc, iSize);
  // strncpy leaves no terminator when the source fills the buffer.
  pDst[iSize - 1] = '\0';
  return pDst;
}

char* QuelStrcat(char* pDst, size_t iSize, const char* kpSrc) {
  if (iSize == 0) return pDst;
  size_t iLen = strnlen(pDst, iSize);
  // No terminator was found within iSize, so one is forced and nothing is appended.
  if (iLen >= iSize) {
    pDst[iSize - 1] = '\0';
    return pDst;
  }
  // One byte is reserved for the terminator: appending "world" to "hello" with iSize 8 leaves room
  // for 2 and gives "hellowo".
  size_t iRoom = iSize - 1 - iLen;
  size_t iSrcLen = strlen(kpSrc);
  size_t iCopy = iSrcLen < iRoom ? iSrcLen : iRoom;
  memcpy(pDst + iLen, kpSrc, iCopy);
  pDst[iLen + iCopy] = '\0';
  return pDst;
}

size_t QuelStrftime(char* pBuf, size_t iSize, const char* kpFormat, const SQuelTime* kpTime) {
  if (iSize == 0) return 0;
  time_t t = static_cast<time_t>(kpTime->iSeconds);
  struct tm sTm;
  if (!localtime_r(&t, &sTm)) {
    pBuf[0] = '\0';
    return 0;
  }
  size_t n = strftime(pBuf, iSize, kpFormat, &sTm);
  // strftime leaves the buffer contents unspecified when it returns 0.
  if (n == 0) pBuf[0] = '\0';
  return n;
}

int QuelGetTimeOfDay(SQuelTime* pTime) {
  struct timeval tv;
  if (gettimeofday(&tv, nullptr) != 0) return -1;
  pTime->iSeconds = tv.tv_sec;
  pTime->iMillisecond = static_cast<int>(tv.tv_usec / 1000);
  return 0;
}

int QuelGetMillisecond(const SQuelTime* kpTime) { return kpTime->iMillisecond; }

int64_t QuelTimeMicroseconds() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

FILE* QuelFopen(const char* kpName, const char* kpMode) { return fopen(kpName, kpMode); }
int QuelFclose(FILE* pFile) { return fclose(pFile); }
size_t QuelFwrite(const void* kpBuf, size_t iSize, size_t iCount, FILE* pFile) {
  return fwrite(kpBuf, iSize, iCount, pFile);
}
int QuelFseek(FILE* pFile, long iOffset, int iOrigin) { return fseek(pFile, iOffset, iOrigin); }
int QuelFflush(FILE* pFile) { return fflush(pFile); }
