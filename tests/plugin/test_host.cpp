// Zorvan. Licensed under the BSD 2-Clause licence.
// test_host.cpp: a media host for tests: loads the built plug-in with dlopen and gives it a platform
// record, threads, a main-thread queue, mutexes, frames and callbacks that check how they are used
#include "tests/plugin/test_host.h"

#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tests/support/test_support.h"

namespace QuelTest {

namespace {

// Set while the host makes its own input frames: refusals apply to the plug-in's requests only.
thread_local bool t_bHostMaking = false;

bool RefuseBuffer() {
  return TestHost::Get().sFaults.bRefuseFrameBuffer && !t_bHostMaking;
}

// A host thread: a FIFO queue served by one OS thread that starts at the first Post, as in the real host.
class TestThread : public GMPThread {
 public:
  TestThread() { TestHost::Get().ThreadMade(); }
  ~TestThread() override { TestHost::Get().ThreadGone(); }
  void Post(GMPTask* pTask) override {
    if (TestHost::Get().sFaults.bThreadNeverStarts) {
      TestHost::Get().PostDropped();
      return;
    }
    std::lock_guard<std::mutex> guard(m_cLock);
    if (!m_cThread.joinable()) m_cThread = std::thread([this] { Loop(); });
    m_dQueue.push_back(pTask);
    m_cWake.notify_one();
  }
  // Runs what was posted before the call, then stops the thread and deletes the object.
  void Join() override {
    std::deque<GMPTask*> dDropped;
    {
      std::lock_guard<std::mutex> guard(m_cLock);
      if (TestHost::Get().sFaults.bJoinDestroysQueued) dDropped.swap(m_dQueue);
      m_bQuit = true;
      m_cWake.notify_one();
    }
    if (m_cThread.joinable()) m_cThread.join();
    for (GMPTask* pTask : dDropped) pTask->Destroy();
    delete this;
  }

 private:
  void Loop() {
    for (;;) {
      GMPTask* pTask;
      {
        std::unique_lock<std::mutex> lock(m_cLock);
        m_cWake.wait(lock, [this] { return m_bQuit || !m_dQueue.empty(); });
        if (m_dQueue.empty()) return;
        pTask = m_dQueue.front();
        m_dQueue.pop_front();
      }
      pTask->Run();
      pTask->Destroy();
    }
  }
  std::mutex m_cLock;
  std::condition_variable m_cWake;
  std::deque<GMPTask*> m_dQueue;
  bool m_bQuit = false;
  std::thread m_cThread;
};

class TestMutex : public GMPMutex {
 public:
  TestMutex() { TestHost::Get().MutexMade(); }
  ~TestMutex() override { TestHost::Get().MutexGone(); }
  void Acquire() override { m_cMutex.lock(); }
  void Release() override { m_cMutex.unlock(); }
  void Destroy() override { delete this; }

 private:
  std::recursive_mutex m_cMutex;  // re-entrant like the real host's
};

GMPErr CreateThread(GMPThread** ppThread) {
  if (!ppThread || TestHost::Get().sFaults.bRefuseThread) return GMPGenericErr;
  *ppThread = new TestThread();
  return GMPNoErr;
}
GMPErr RunOnMainThread(GMPTask* pTask) {
  return TestHost::Get().AsyncRun(pTask);
}
GMPErr SyncRunOnMainThread(GMPTask* pTask) {
  return TestHost::Get().SyncRun(pTask);
}
GMPErr CreateMutex(GMPMutex** ppMutex) {
  if (!ppMutex || TestHost::Get().sFaults.bRefuseMutex) return GMPGenericErr;
  *ppMutex = new TestMutex();
  return GMPNoErr;
}
GMPErr CreateRecord(const char*, uint32_t, GMPRecord**, GMPRecordClient*) {
  return GMPNotImplementedErr;
}
GMPErr SetTimer(GMPTask*, int64_t) {
  return GMPNotImplementedErr;
}
GMPErr GetCurrentTime(GMPTimestamp* pTime) {
  if (!pTime) return GMPGenericErr;
  *pTime = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
               .count();
  return GMPNoErr;
}

// Shared bookkeeping of both frame kinds: main-thread creation and destruction, double destruction,
// use after destruction (dead frames are kept until the next test).
class FrameLife {
 public:
  FrameLife() {
    TestHost& rHost = TestHost::Get();
    if (!rHost.OnMain()) ++rHost.sViolations.iCallbackOffMain;
    rHost.FrameMade();
  }
  void Use() const {
    if (m_bDead) ++TestHost::Get().sViolations.iDeadFrameUsed;
  }
  // True when the frame was alive.
  bool Kill() {
    TestHost& rHost = TestHost::Get();
    if (!rHost.OnMain()) ++rHost.sViolations.iCallbackOffMain;
    if (m_bDead) {
      ++rHost.sViolations.iFrameDestroyedTwice;
      return false;
    }
    m_bDead = true;
    rHost.FrameGone();
    return true;
  }

 private:
  std::atomic<bool> m_bDead{false};
};

class TestI420Frame final : public GMPVideoi420Frame {
 public:
  GMPVideoFrameFormat GetFrameFormat() override { return kGMPI420VideoFrame; }
  void Destroy() override {
    if (m_cLife.Kill()) TestHost::Get().Bury(this);
  }
  GMPErr CreateEmptyFrame(int32_t iWidth, int32_t iHeight, int32_t iStrideY, int32_t iStrideU,
                          int32_t iStrideV) override {
    m_cLife.Use();
    if (RefuseBuffer() || iWidth < 1 || iHeight < 1 || iStrideY < iWidth || iStrideU < (iWidth + 1) / 2 ||
        iStrideV < (iWidth + 1) / 2)
      return GMPGenericErr;
    const int kChromaRows = (iHeight + 1) / 2;
    m_vPlane[0].assign(static_cast<size_t>(iStrideY) * iHeight, 0);
    m_vPlane[1].assign(static_cast<size_t>(iStrideU) * kChromaRows, 0);
    m_vPlane[2].assign(static_cast<size_t>(iStrideV) * kChromaRows, 0);
    m_iWidth = iWidth;
    m_iHeight = iHeight;
    m_iStride[0] = iStrideY;
    m_iStride[1] = iStrideU;
    m_iStride[2] = iStrideV;
    return GMPNoErr;
  }
  // Refuses exactly what the real host refuses.
  GMPErr CreateFrame(int32_t iSizeY, const uint8_t* kpY, int32_t iSizeU, const uint8_t* kpU, int32_t iSizeV,
                     const uint8_t* kpV, int32_t iWidth, int32_t iHeight, int32_t iStrideY, int32_t iStrideU,
                     int32_t iStrideV) override {
    m_cLife.Use();
    if (RefuseBuffer()) return GMPGenericErr;
    const int64_t kChromaRows = (iHeight + 1) / 2;
    if (iWidth < 1 || iHeight < 1 || iStrideY < iWidth || iStrideU < (iWidth + 1) / 2 || iStrideV < (iWidth + 1) / 2 ||
        iSizeY < 1 || iSizeU < 1 || iSizeV < 1 || iSizeY < static_cast<int64_t>(iStrideY) * iHeight ||
        iSizeU < iStrideU * kChromaRows || iSizeV < iStrideV * kChromaRows || !kpY || !kpU || !kpV) {
      ++TestHost::Get().sViolations.iBadFrameCall;
      return GMPGenericErr;
    }
    m_vPlane[0].assign(kpY, kpY + iSizeY);
    m_vPlane[1].assign(kpU, kpU + iSizeU);
    m_vPlane[2].assign(kpV, kpV + iSizeV);
    m_iWidth = iWidth;
    m_iHeight = iHeight;
    m_iStride[0] = iStrideY;
    m_iStride[1] = iStrideU;
    m_iStride[2] = iStrideV;
    return GMPNoErr;
  }
  GMPErr CopyFrame(const GMPVideoi420Frame&) override { return GMPNotImplementedErr; }
  void SwapFrame(GMPVideoi420Frame*) override { ++TestHost::Get().sViolations.iBadFrameCall; }
  uint8_t* Buffer(GMPPlaneType eType) override {
    m_cLife.Use();
    return eType >= 0 && eType < 3 && !m_vPlane[eType].empty() ? m_vPlane[eType].data() : nullptr;
  }
  const uint8_t* Buffer(GMPPlaneType eType) const override {
    m_cLife.Use();
    return eType >= 0 && eType < 3 && !m_vPlane[eType].empty() ? m_vPlane[eType].data() : nullptr;
  }
  int32_t AllocatedSize(GMPPlaneType eType) const override {
    return eType >= 0 && eType < 3 ? static_cast<int32_t>(m_vPlane[eType].size()) : 0;
  }
  int32_t Stride(GMPPlaneType eType) const override {
    m_cLife.Use();
    return eType >= 0 && eType < 3 ? m_iStride[eType] : 0;
  }
  GMPErr SetWidth(int32_t iWidth) override {
    m_iWidth = iWidth;
    return GMPNoErr;
  }
  GMPErr SetHeight(int32_t iHeight) override {
    m_iHeight = iHeight;
    return GMPNoErr;
  }
  int32_t Width() const override {
    m_cLife.Use();
    return m_iWidth;
  }
  int32_t Height() const override {
    m_cLife.Use();
    return m_iHeight;
  }
  void SetTimestamp(uint64_t uiTimestamp) override { m_uiTimestamp = uiTimestamp; }
  uint64_t Timestamp() const override {
    m_cLife.Use();
    return m_uiTimestamp;
  }
  void SetDuration(uint64_t uiDuration) override { m_uiDuration = uiDuration; }
  uint64_t Duration() const override { return m_uiDuration; }
  bool IsZeroSize() const override { return m_vPlane[0].empty(); }
  void ResetSize() override {}
  void SetUpdatedTimestamp(uint64_t uiTimestamp) override {
    m_uiUpdated = uiTimestamp;
    m_bUpdated = true;
  }
  uint64_t UpdatedTimestamp() const override { return m_bUpdated ? m_uiUpdated : m_uiTimestamp; }

  // MD5 of the visible rows as planar I420.
  std::string VisibleMd5() const {
    std::vector<uint8_t> vRows;
    const int kCw = (m_iWidth + 1) / 2, kCh = (m_iHeight + 1) / 2;
    for (int y = 0; y < m_iHeight; ++y)
      vRows.insert(vRows.end(), m_vPlane[0].begin() + static_cast<size_t>(y) * m_iStride[0],
                   m_vPlane[0].begin() + static_cast<size_t>(y) * m_iStride[0] + m_iWidth);
    for (int p = 1; p < 3; ++p)
      for (int y = 0; y < kCh; ++y)
        vRows.insert(vRows.end(), m_vPlane[p].begin() + static_cast<size_t>(y) * m_iStride[p],
                     m_vPlane[p].begin() + static_cast<size_t>(y) * m_iStride[p] + kCw);
    return Md5Hex(vRows.data(), vRows.size());
  }

 private:
  FrameLife m_cLife;
  std::vector<uint8_t> m_vPlane[3];
  int32_t m_iWidth = 0, m_iHeight = 0;
  int32_t m_iStride[3] = {0, 0, 0};
  uint64_t m_uiTimestamp = 0, m_uiDuration = 0, m_uiUpdated = 0;
  bool m_bUpdated = false;
};

class TestEncodedFrame final : public GMPVideoEncodedFrame {
 public:
  GMPVideoFrameFormat GetFrameFormat() override { return kGMPEncodedVideoFrame; }
  void Destroy() override {
    if (m_cLife.Kill()) TestHost::Get().Bury(this);
  }
  GMPErr CreateEmptyFrame(uint32_t uiSize) override {
    m_cLife.Use();
    if (RefuseBuffer()) return GMPGenericErr;
    m_vData.assign(uiSize, 0);
    m_uiSize = uiSize;
    return GMPNoErr;
  }
  GMPErr CopyFrame(const GMPVideoEncodedFrame&) override { return GMPNotImplementedErr; }
  void SetEncodedWidth(uint32_t uiWidth) override { m_uiWidth = uiWidth; }
  uint32_t EncodedWidth() override { return m_uiWidth; }
  void SetEncodedHeight(uint32_t uiHeight) override { m_uiHeight = uiHeight; }
  uint32_t EncodedHeight() override { return m_uiHeight; }
  void SetTimeStamp(uint64_t uiTimestamp) override { m_uiTimestamp = uiTimestamp; }
  uint64_t TimeStamp() override {
    m_cLife.Use();
    return m_uiTimestamp;
  }
  void SetDuration(uint64_t uiDuration) override { m_uiDuration = uiDuration; }
  uint64_t Duration() const override {
    m_cLife.Use();
    return m_uiDuration;
  }
  void SetFrameType(GMPVideoFrameType eType) override { m_eType = eType; }
  GMPVideoFrameType FrameType() override { return m_eType; }
  void SetAllocatedSize(uint32_t uiSize) override {
    if (uiSize > m_vData.size()) m_vData.resize(uiSize, 0);
  }
  uint32_t AllocatedSize() override { return static_cast<uint32_t>(m_vData.size()); }
  void SetSize(uint32_t uiSize) override { m_uiSize = uiSize <= m_vData.size() ? uiSize : m_uiSize; }
  uint32_t Size() override {
    m_cLife.Use();
    return m_uiSize;
  }
  void SetCompleteFrame(bool bComplete) override { m_bComplete = bComplete; }
  bool CompleteFrame() override { return m_bComplete; }
  const uint8_t* Buffer() const override {
    m_cLife.Use();
    return m_vData.empty() ? nullptr : m_vData.data();
  }
  uint8_t* Buffer() override {
    m_cLife.Use();
    return m_vData.empty() ? nullptr : m_vData.data();
  }
  GMPBufferType BufferType() const override {
    m_cLife.Use();
    return m_eBufferType;
  }
  void SetBufferType(GMPBufferType eType) override { m_eBufferType = eType; }

 private:
  FrameLife m_cLife;
  std::vector<uint8_t> m_vData;
  uint32_t m_uiSize = 0, m_uiWidth = 0, m_uiHeight = 0;
  uint64_t m_uiTimestamp = 0, m_uiDuration = 0;
  GMPVideoFrameType m_eType = kGMPDeltaFrame;
  GMPBufferType m_eBufferType = GMP_BufferSingle;
  bool m_bComplete = false;
};

class TestDecoderCallback : public GMPVideoDecoderCallback {
 public:
  void Decoded(GMPVideoi420Frame* pFrame) override {
    TestHost& rHost = TestHost::Get();
    rHost.CheckCallback(true);
    HostEvent sEvent(HostEvent::kDecoded);
    TestI420Frame* pOurs = static_cast<TestI420Frame*>(pFrame);
    sEvent.sMd5 = pOurs->VisibleMd5();
    sEvent.iWidth = pFrame->Width();
    sEvent.iHeight = pFrame->Height();
    sEvent.uiTimestamp = pFrame->Timestamp();
    sEvent.uiUpdatedTimestamp = pFrame->UpdatedTimestamp();
    rHost.AddEvent(sEvent);
    pFrame->Destroy();
  }
  void ReceivedDecodedReferenceFrame(uint64_t) override {}
  void ReceivedDecodedFrame(uint64_t) override {}
  void InputDataExhausted() override {
    TestHost::Get().CheckCallback(true);
    TestHost::Get().AddEvent(HostEvent(HostEvent::kInputExhausted));
  }
  void DrainComplete() override {
    TestHost::Get().CheckCallback(false);
    TestHost::Get().AddEvent(HostEvent(HostEvent::kDrainComplete));
  }
  void ResetComplete() override {
    TestHost::Get().CheckCallback(false);
    TestHost::Get().AddEvent(HostEvent(HostEvent::kResetComplete));
  }
  void Error(GMPErr eError) override {
    TestHost::Get().CheckCallback(false);
    HostEvent sEvent(HostEvent::kError);
    sEvent.iError = eError;
    TestHost::Get().AddEvent(sEvent);
  }
};

class TestEncoderCallback : public GMPVideoEncoderCallback {
 public:
  void Encoded(GMPVideoEncodedFrame* pFrame, const uint8_t* kpInfo, uint32_t uiInfoLength) override {
    TestHost& rHost = TestHost::Get();
    rHost.CheckCallback(true);
    HostEvent sEvent(HostEvent::kEncoded);
    const uint8_t* kpData = pFrame->Buffer();
    if (kpData) sEvent.vData.assign(kpData, kpData + pFrame->Size());
    sEvent.iWidth = static_cast<int>(pFrame->EncodedWidth());
    sEvent.iHeight = static_cast<int>(pFrame->EncodedHeight());
    sEvent.uiTimestamp = pFrame->TimeStamp();
    sEvent.iFrameType = pFrame->FrameType();
    sEvent.iBufferType = pFrame->BufferType();
    sEvent.bComplete = pFrame->CompleteFrame();
    sEvent.uiInfoLength = uiInfoLength;
    if (kpInfo) sEvent.vInfo.assign(kpInfo, kpInfo + uiInfoLength);
    rHost.AddEvent(sEvent);
    pFrame->Destroy();
  }
  void Error(GMPErr eError) override {
    TestHost::Get().CheckCallback(false);
    HostEvent sEvent(HostEvent::kError);
    sEvent.iError = eError;
    TestHost::Get().AddEvent(sEvent);
  }
};

}  // namespace

class TestHostFrameFactory : public GMPVideoHost {
 public:
  GMPErr CreateFrame(GMPVideoFrameFormat eFormat, GMPVideoFrame** ppFrame) override {
    TestHost& rHost = TestHost::Get();
    if (!rHost.OnMain()) ++rHost.sViolations.iCallbackOffMain;
    if (!ppFrame || rHost.sFaults.bRefuseFrame) return GMPGenericErr;
    if (eFormat == kGMPI420VideoFrame) {
      *ppFrame = new TestI420Frame();
    } else if (eFormat == kGMPEncodedVideoFrame) {
      *ppFrame = new TestEncodedFrame();
    } else {
      return GMPGenericErr;
    }
    return GMPNoErr;
  }
  GMPErr CreatePlane(GMPPlane**) override { return GMPNotImplementedErr; }
};

TestHost& TestHost::Get() {
  static TestHost* s_pHost = new TestHost();  // never destroyed: plug-in threads may outlive a failed test
  return *s_pHost;
}

TestHost::TestHost() {
  memset(&m_sPlatform, 0, sizeof(m_sPlatform));
  m_sPlatform.version = 0;
  m_sPlatform.createthread = CreateThread;
  m_sPlatform.runonmainthread = RunOnMainThread;
  m_sPlatform.syncrunonmainthread = SyncRunOnMainThread;
  m_sPlatform.createmutex = CreateMutex;
  m_sPlatform.createrecord = CreateRecord;
  m_sPlatform.settimer = SetTimer;
  m_sPlatform.getcurrenttime = GetCurrentTime;
  m_pVideoHost = new TestHostFrameFactory();
  m_pDecoderCallback = new TestDecoderCallback();
  m_pEncoderCallback = new TestEncoderCallback();
  m_cMainId = std::this_thread::get_id();
}

std::string TestHost::Load() {
  if (m_pLibrary) return "";
  m_pLibrary = dlopen(ZORVAN_PLUGIN_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  if (!m_pLibrary) return std::string("dlopen failed: ") + dlerror();
  m_pfnInit = reinterpret_cast<GMPErr (*)(const GMPPlatformAPI*)>(dlsym(m_pLibrary, "GMPInit"));
  m_pfnGetApi = reinterpret_cast<GMPErr (*)(const char*, void*, void**)>(dlsym(m_pLibrary, "GMPGetAPI"));
  m_pfnShutdown = reinterpret_cast<void (*)()>(dlsym(m_pLibrary, "GMPShutdown"));
  if (!m_pfnInit || !m_pfnGetApi || !m_pfnShutdown) return "entry points missing";
  if (Init() != GMPNoErr) return "GMPInit failed";
  return "";
}

GMPErr TestHost::Init() {
  return m_pfnInit ? m_pfnInit(&m_sPlatform) : GMPGenericErr;
}

void TestHost::Shutdown() {
  if (m_pfnShutdown) m_pfnShutdown();
}

void TestHost::Reset() {
  m_cMainId = std::this_thread::get_id();
  sFaults.bRefuseThread = sFaults.bThreadNeverStarts = sFaults.bRefuseMutex = false;
  sFaults.bRefuseSyncRun = sFaults.bRefuseFrame = sFaults.bRefuseFrameBuffer = false;
  sFaults.bJoinDestroysQueued = false;
  sViolations.iCallbackOffMain = sViolations.iResultInsideCall = sViolations.iCallbackAfterComplete = 0;
  sViolations.iFrameDestroyedTwice = sViolations.iDeadFrameUsed = sViolations.iBadFrameCall = 0;
  m_bClosed = false;
  m_iDroppedPosts = 0;
  std::lock_guard<std::mutex> guard(m_cLock);
  m_vEvents.clear();
  for (GMPVideoFrame* pFrame : m_vGraveyard) {
    if (pFrame->GetFrameFormat() == kGMPI420VideoFrame)
      delete static_cast<TestI420Frame*>(pFrame);
    else
      delete static_cast<TestEncodedFrame*>(pFrame);
  }
  m_vGraveyard.clear();
}

void* TestHost::GetApi(const char* kpName) {
  void* pOut = nullptr;
  return GetApiResult(kpName, &pOut) == GMPNoErr ? pOut : nullptr;
}

int TestHost::GetApiResult(const char* kpName, void** ppOut) {
  return m_pfnGetApi ? m_pfnGetApi(kpName, m_pVideoHost, ppOut) : GMPGenericErr;
}

GMPErr TestHost::SyncRun(GMPTask* pTask) {
  if (!pTask || OnMain() || sFaults.bRefuseSyncRun) return GMPGenericErr;
  bool bDone = false;
  std::unique_lock<std::mutex> lock(m_cLock);
  m_dMain.push_back(MainTask{pTask, true, &bDone});
  m_cMainWake.notify_all();
  m_cSyncDone.wait(lock, [&] { return bDone; });
  return GMPNoErr;
}

GMPErr TestHost::AsyncRun(GMPTask* pTask) {
  if (!pTask) return GMPGenericErr;
  std::lock_guard<std::mutex> guard(m_cLock);
  m_dMain.push_back(MainTask{pTask, false, nullptr});
  m_cMainWake.notify_all();
  return GMPNoErr;
}

bool TestHost::RunOneTask(std::chrono::steady_clock::time_point tUntil) {
  MainTask sTask;
  {
    std::unique_lock<std::mutex> lock(m_cLock);
    if (!m_cMainWake.wait_until(lock, tUntil, [this] { return !m_dMain.empty(); })) return false;
    sTask = m_dMain.front();
    m_dMain.pop_front();
  }
  sTask.pTask->Run();
  sTask.pTask->Destroy();
  if (sTask.bSync) {
    std::lock_guard<std::mutex> guard(m_cLock);
    *sTask.pDone = true;
    m_cSyncDone.notify_all();
  }
  return true;
}

bool TestHost::PumpUntil(const std::function<bool()>& kPred, int iTimeoutMs) {
  const auto kEnd = std::chrono::steady_clock::now() + std::chrono::milliseconds(iTimeoutMs);
  while (!kPred()) {
    if (!RunOneTask(kEnd)) return kPred();
  }
  return true;
}

void TestHost::PumpQuiet(int iQuietMs) {
  while (RunOneTask(std::chrono::steady_clock::now() + std::chrono::milliseconds(iQuietMs))) {
  }
}

void TestHost::Call(const std::function<void()>& kCall) {
  m_bInCall = true;
  kCall();
  m_bInCall = false;
}

GMPVideoEncodedFrame* TestHost::NewEncodedFrame(const std::vector<uint8_t>& kData, GMPBufferType eType,
                                                uint64_t uiTimestamp) {
  t_bHostMaking = true;
  TestEncodedFrame* pFrame = new TestEncodedFrame();
  (void)pFrame->CreateEmptyFrame(static_cast<uint32_t>(kData.size()));
  if (!kData.empty()) memcpy(pFrame->Buffer(), kData.data(), kData.size());
  pFrame->SetBufferType(eType);
  pFrame->SetTimeStamp(uiTimestamp);
  pFrame->SetCompleteFrame(true);
  t_bHostMaking = false;
  return pFrame;
}

GMPVideoi420Frame* TestHost::NewI420Frame(int iWidth, int iHeight, const uint8_t* kpY, const uint8_t* kpU,
                                          const uint8_t* kpV, uint64_t uiTimestamp) {
  t_bHostMaking = true;
  TestI420Frame* pFrame = new TestI420Frame();
  const int kCw = (iWidth + 1) / 2, kCh = (iHeight + 1) / 2;
  (void)pFrame->CreateFrame(iWidth * iHeight, kpY, kCw * kCh, kpU, kCw * kCh, kpV, iWidth, iHeight, iWidth, kCw, kCw);
  pFrame->SetTimestamp(uiTimestamp);
  t_bHostMaking = false;
  return pFrame;
}

GMPVideoDecoderCallback* TestHost::DecoderCallback() {
  return m_pDecoderCallback;
}
GMPVideoEncoderCallback* TestHost::EncoderCallback() {
  return m_pEncoderCallback;
}
GMPVideoHost* TestHost::VideoHost() {
  return m_pVideoHost;
}

std::vector<HostEvent> TestHost::Events() {
  std::lock_guard<std::mutex> guard(m_cLock);
  return m_vEvents;
}

size_t TestHost::EventCount() {
  std::lock_guard<std::mutex> guard(m_cLock);
  return m_vEvents.size();
}

void TestHost::AddEvent(HostEvent sEvent) {
  std::lock_guard<std::mutex> guard(m_cLock);
  m_vEvents.push_back(std::move(sEvent));
}

void TestHost::CheckCallback(bool bResult) {
  if (!OnMain()) ++sViolations.iCallbackOffMain;
  if (bResult && m_bInCall) ++sViolations.iResultInsideCall;
  if (m_bClosed) ++sViolations.iCallbackAfterComplete;
}

void TestHost::Bury(GMPVideoFrame* pFrame) {
  std::lock_guard<std::mutex> guard(m_cLock);
  m_vGraveyard.push_back(pFrame);
}

Watchdog::Watchdog(int iSeconds) {
  m_cThread = std::thread([this, iSeconds] {
    std::unique_lock<std::mutex> lock(m_cLock);
    if (!m_cWake.wait_for(lock, std::chrono::seconds(iSeconds), [this] { return m_bDone; })) {
      fprintf(stderr, "watchdog: the test did not finish within %d s (deadlock?)\n", iSeconds);
      fflush(stderr);
      _Exit(3);
    }
  });
}

Watchdog::~Watchdog() {
  {
    std::lock_guard<std::mutex> guard(m_cLock);
    m_bDone = true;
  }
  m_cWake.notify_all();
  m_cThread.join();
}

GMPVideoCodec HostCodecSettings(uint32_t uiApiVersion, uint32_t uiWidth, uint32_t uiHeight) {
  GMPVideoCodec sCodec;
  memset(&sCodec, 0, sizeof(sCodec));
  sCodec.mGMPApiVersion = uiApiVersion;
  sCodec.mCodecType = kGMPVideoCodecH264;
  sCodec.mWidth = uiWidth;
  sCodec.mHeight = uiHeight;
  sCodec.mStartBitrate = 500;
  sCodec.mMaxBitrate = 1000;
  sCodec.mMinBitrate = 100;
  sCodec.mMaxFramerate = 30;
  sCodec.mMode = kGMPRealtimeVideo;
  sCodec.mLogLevel = kGMPLogQuiet;
  return sCodec;
}

}  // namespace QuelTest
