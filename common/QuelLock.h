// Zorvan. Licensed under the BSD 2-Clause licence.
// QuelLock.h: a mutex object and its scope guard
#ifndef ZORVAN_COMMON_QUEL_LOCK_H
#define ZORVAN_COMMON_QUEL_LOCK_H

#include "common/QuelThreadLib.h"

namespace QuelCommon {

class CQuelLock {
 public:
  CQuelLock() { QuelMutexInit(&m_cMutex); }
  virtual ~CQuelLock() { QuelMutexDestroy(&m_cMutex); }
  int Lock() { return QuelMutexLock(&m_cMutex); }
  int Unlock() { return QuelMutexUnlock(&m_cMutex); }
  QUEL_MUTEX* Mutex() { return &m_cMutex; }

 private:
  CQuelLock(const CQuelLock&) = delete;
  CQuelLock& operator=(const CQuelLock&) = delete;
  QUEL_MUTEX m_cMutex;
};

/// Holds a lock for the rest of the scope.
class CQuelAutoLock {
 public:
  explicit CQuelAutoLock(CQuelLock& rLock) : m_rLock(rLock) { m_rLock.Lock(); }
  ~CQuelAutoLock() { m_rLock.Unlock(); }

 private:
  CQuelAutoLock(const CQuelAutoLock&) = delete;
  CQuelAutoLock& operator=(const CQuelAutoLock&) = delete;
  CQuelLock& m_rLock;
};

}  // namespace QuelCommon

#endif
