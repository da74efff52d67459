// Zorvan. Licensed under the BSD 2-Clause licence.
// gmp_platform.h: the host's platform services: tasks, threads, mutexes and the platform record
#ifndef ZORVAN_PLUGIN_GMP_API_GMP_PLATFORM_H
#define ZORVAN_PLUGIN_GMP_API_GMP_PLATFORM_H

#include <stdint.h>

#include "plugin/gmp-api/gmp_errors.h"

/// A unit of work handed to the host. The host runs every task it accepts and then calls Destroy();
/// a task it refuses is neither run nor destroyed.
class GMPTask {
 public:
  virtual void Destroy() = 0;  ///< deletes the object
  virtual ~GMPTask() {}
  virtual void Run() = 0;
};

/// A host thread. Posted tasks run one at a time in posting order.
class GMPThread {
 public:
  virtual ~GMPThread() {}
  virtual void Post(GMPTask* pTask) = 0;
  virtual void Join() = 0;  ///< stops the thread and deletes the object
};

/// A host mutex (re-entrant in the real host).
class GMPMutex {
 public:
  virtual ~GMPMutex() {}
  virtual void Acquire() = 0;
  virtual void Release() = 0;
  virtual void Destroy() = 0;  ///< deletes the object
};

class GMPRecord;
class GMPRecordClient;

/// Milliseconds since 1970 UTC.
typedef int64_t GMPTimestamp;

typedef GMPErr (*GMPCreateThreadPtr)(GMPThread** ppThread);
typedef GMPErr (*GMPRunOnMainThreadPtr)(GMPTask* pTask);
typedef GMPErr (*GMPSyncRunOnMainThreadPtr)(GMPTask* pTask);
typedef GMPErr (*GMPCreateMutexPtr)(GMPMutex** ppMutex);
typedef GMPErr (*GMPCreateRecordPtr)(const char* kpName, uint32_t uiNameLength, GMPRecord** ppRecord,
                                     GMPRecordClient* pClient);
typedef GMPErr (*GMPSetTimerOnMainThreadPtr)(GMPTask* pTask, int64_t iTimeoutMs);
typedef GMPErr (*GMPGetCurrentTimePtr)(GMPTimestamp* pTime);

/// The host's services, given to GMPInit; valid until GMPShutdown. Members are only ever appended.
struct GMPPlatformAPI {
  uint16_t version;                               ///< 0 in the current host
  GMPCreateThreadPtr createthread;                ///< a new thread in *ppThread
  GMPRunOnMainThreadPtr runonmainthread;          ///< runs a task on the main thread later
  GMPSyncRunOnMainThreadPtr syncrunonmainthread;  ///< runs a task on the main thread and waits; refused there
  GMPCreateMutexPtr createmutex;                  ///< a new mutex in *ppMutex
  GMPCreateRecordPtr createrecord;                ///< storage records (not used by this plug-in)
  GMPSetTimerOnMainThreadPtr settimer;            ///< a task after a delay (not used)
  GMPGetCurrentTimePtr getcurrenttime;            ///< wall-clock time (not used)
};

#endif
