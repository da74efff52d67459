// Zorvan. Licensed under the BSD 2-Clause licence.
// test_host.h: a media host for tests: loads the built plug-in with dlopen and gives it a platform
// record, threads, a main-thread queue, mutexes, frames and callbacks that check how they are used
#ifndef ZORVAN_TESTS_PLUGIN_TEST_HOST_H
#define ZORVAN_TESTS_PLUGIN_TEST_HOST_H

#include <stdint.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "plugin/gmp-api/gmp_platform.h"
#include "plugin/gmp-api/gmp_video_decoder.h"
#include "plugin/gmp-api/gmp_video_encoder.h"

namespace QuelTest {

/// Refusals the host can be told to make; each applies to every later call until cleared.
struct HostFaults {
  std::atomic<bool> bRefuseThread{false};        // createthread fails
  std::atomic<bool> bThreadNeverStarts{false};   // Post drops the task (neither runs nor destroys it)
  std::atomic<bool> bRefuseMutex{false};         // createmutex fails
  std::atomic<bool> bRefuseSyncRun{false};       // syncrunonmainthread refuses
  std::atomic<bool> bRefuseFrame{false};         // GMPVideoHost::CreateFrame fails
  std::atomic<bool> bRefuseFrameBuffer{false};   // CreateFrame / CreateEmptyFrame on a frame fails
  std::atomic<bool> bJoinDestroysQueued{false};  // Join destroys the queued tasks without running them
};

/// What the host saw go wrong; every count must stay 0.
struct HostViolations {
  std::atomic<int> iCallbackOffMain{0};        // a callback, frame creation or destruction off the main thread
  std::atomic<int> iResultInsideCall{0};       // a result delivered inside the host's own call (posted inline)
  std::atomic<int> iCallbackAfterComplete{0};  // a callback after DecodingComplete / EncodingComplete
  std::atomic<int> iFrameDestroyedTwice{0};
  std::atomic<int> iDeadFrameUsed{0};
  std::atomic<int> iBadFrameCall{0};  // a frame call the real host refuses or does not expect
};

/// One result a callback received, in order.
struct HostEvent {
  enum Kind { kDecoded, kInputExhausted, kDrainComplete, kResetComplete, kError, kEncoded };
  explicit HostEvent(Kind eWhat) : eKind(eWhat) {}
  Kind eKind;
  int iError = 0;
  std::string sMd5;            // decoded: MD5 of the visible I420 rows
  std::vector<uint8_t> vData;  // encoded: the frame's bytes
  int iWidth = 0, iHeight = 0;
  uint64_t uiTimestamp = 0, uiUpdatedTimestamp = 0;
  int iFrameType = -1, iBufferType = -1;
  bool bComplete = false;
  uint32_t uiInfoLength = 0;
  std::vector<uint8_t> vInfo;
};

class TestHostFrameFactory;

/// The host. One per process (the platform record holds plain function pointers); the thread that
/// calls Reset is the main thread.
class TestHost {
 public:
  static TestHost& Get();
  /// Loads the plug-in library and calls GMPInit. Empty string on success, else the reason.
  std::string Load();
  /// Forgets all state of the previous test; the calling thread becomes the main thread.
  void Reset();

  GMPErr Init();                     // GMPInit again with the host's platform record
  void Shutdown();                   // GMPShutdown
  void* GetApi(const char* kpName);  // GMPGetAPI; null on failure
  int GetApiResult(const char* kpName, void** ppOut);

  /// Runs queued main-thread tasks until kPred is true or iTimeoutMs passed; returns kPred().
  bool PumpUntil(const std::function<bool()>& kPred, int iTimeoutMs = 20000);
  /// Runs queued main-thread tasks for a while (until none arrived for iQuietMs).
  void PumpQuiet(int iQuietMs = 100);

  /// Runs a call into the plug-in, marking results delivered during it as inline.
  void Call(const std::function<void()>& kCall);

  // Frames the host makes for the plug-in's input.
  GMPVideoEncodedFrame* NewEncodedFrame(const std::vector<uint8_t>& kData, GMPBufferType eType, uint64_t uiTimestamp);
  GMPVideoi420Frame* NewI420Frame(int iWidth, int iHeight, const uint8_t* kpY, const uint8_t* kpU, const uint8_t* kpV,
                                  uint64_t uiTimestamp);

  GMPVideoDecoderCallback* DecoderCallback();
  GMPVideoEncoderCallback* EncoderCallback();
  GMPVideoHost* VideoHost();
  /// After DecodingComplete / EncodingComplete returns: any later callback is a violation.
  void CloseCallbacks() { m_bClosed = true; }

  std::vector<HostEvent> Events();
  size_t EventCount();
  int LiveFrames() const { return m_iLiveFrames.load(); }
  int LiveThreads() const { return m_iLiveThreads.load(); }
  int LiveMutexes() const { return m_iLiveMutexes.load(); }
  int DroppedPosts() const { return m_iDroppedPosts.load(); }
  bool OnMain() const { return std::this_thread::get_id() == m_cMainId; }

  HostFaults sFaults;
  HostViolations sViolations;

  // Used by the host's own objects.
  void AddEvent(HostEvent sEvent);
  void CheckCallback(bool bResult);
  void FrameMade() { ++m_iLiveFrames; }
  void FrameGone() { --m_iLiveFrames; }
  void ThreadMade() { ++m_iLiveThreads; }
  void ThreadGone() { --m_iLiveThreads; }
  void MutexMade() { ++m_iLiveMutexes; }
  void MutexGone() { --m_iLiveMutexes; }
  void PostDropped() { ++m_iDroppedPosts; }
  GMPErr SyncRun(GMPTask* pTask);
  GMPErr AsyncRun(GMPTask* pTask);
  void Bury(GMPVideoFrame* pFrame);

 private:
  TestHost();
  bool RunOneTask(std::chrono::steady_clock::time_point tUntil);
  struct MainTask {
    GMPTask* pTask;
    bool bSync;
    bool* pDone;
  };
  GMPPlatformAPI m_sPlatform;
  void* m_pLibrary = nullptr;
  GMPErr (*m_pfnGetApi)(const char*, void*, void**) = nullptr;
  GMPErr (*m_pfnInit)(const GMPPlatformAPI*) = nullptr;
  void (*m_pfnShutdown)() = nullptr;
  std::thread::id m_cMainId;
  std::mutex m_cLock;  // guards the queue, the events and the graveyard
  std::condition_variable m_cMainWake;
  std::condition_variable m_cSyncDone;
  std::deque<MainTask> m_dMain;
  std::vector<HostEvent> m_vEvents;
  std::vector<GMPVideoFrame*> m_vGraveyard;
  std::atomic<bool> m_bInCall{false};
  std::atomic<bool> m_bClosed{false};
  std::atomic<int> m_iLiveFrames{0}, m_iLiveThreads{0}, m_iLiveMutexes{0}, m_iDroppedPosts{0};
  TestHostFrameFactory* m_pVideoHost;
  GMPVideoDecoderCallback* m_pDecoderCallback;
  GMPVideoEncoderCallback* m_pEncoderCallback;
};

/// Fails the process when a test runs longer than its limit, so that a deadlock fails instead of
/// hanging: construct one at the start of every test.
class Watchdog {
 public:
  explicit Watchdog(int iSeconds = 60);
  ~Watchdog();

 private:
  std::mutex m_cLock;
  std::condition_variable m_cWake;
  bool m_bDone = false;
  std::thread m_cThread;
};

/// The codec settings record as the host fills it.
GMPVideoCodec HostCodecSettings(uint32_t uiApiVersion, uint32_t uiWidth, uint32_t uiHeight);

}  // namespace QuelTest

#endif
