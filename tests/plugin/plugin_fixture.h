// Zorvan. Licensed under the BSD 2-Clause licence.
// plugin_fixture.h: the fixture of the tests that drive the plug-in through the test host
#ifndef ZORVAN_TESTS_PLUGIN_PLUGIN_FIXTURE_H
#define ZORVAN_TESTS_PLUGIN_PLUGIN_FIXTURE_H

#include <gtest/gtest.h>

#include <memory>

#include "tests/plugin/test_host.h"

namespace QuelTest {

/// Loads the plug-in, guards the test with a watchdog, and at the end checks that the host saw no
/// misuse: every callback on the main thread, no result inside the host's own call, nothing after
/// DecodingComplete / EncodingComplete, no frame destroyed twice or used after destruction.
class PluginHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pWatchdog.reset(new Watchdog(90));
    TestHost::Get().Reset();
    const std::string kError = TestHost::Get().Load();
    ASSERT_EQ(kError, "");
  }
  void TearDown() override {
    const HostViolations& kV = TestHost::Get().sViolations;
    EXPECT_EQ(kV.iCallbackOffMain.load(), 0) << "host calls off the main thread";
    EXPECT_EQ(kV.iResultInsideCall.load(), 0) << "results delivered inside the host's call (inline posting)";
    EXPECT_EQ(kV.iCallbackAfterComplete.load(), 0) << "callbacks after DecodingComplete / EncodingComplete";
    EXPECT_EQ(kV.iFrameDestroyedTwice.load(), 0);
    EXPECT_EQ(kV.iDeadFrameUsed.load(), 0);
    EXPECT_EQ(kV.iBadFrameCall.load(), 0) << "frame calls the real host refuses";
    m_pWatchdog.reset();
  }
  TestHost& Host() { return TestHost::Get(); }
  GMPVideoDecoder* NewDecoder() { return static_cast<GMPVideoDecoder*>(Host().GetApi("decode-video")); }
  GMPVideoEncoder* NewEncoder() { return static_cast<GMPVideoEncoder*>(Host().GetApi("encode-video")); }
  /// DecodingComplete, then the main loop runs on; afterwards no frame may be alive.
  void Complete(GMPVideoDecoder* pDecoder) {
    Host().Call([&] { pDecoder->DecodingComplete(); });
    Host().CloseCallbacks();
    Host().PumpQuiet(150);
    EXPECT_EQ(Host().LiveFrames(), 0) << "frames leaked";
    EXPECT_EQ(Host().LiveThreads(), 0) << "worker threads not joined";
  }
  void Complete(GMPVideoEncoder* pEncoder) {
    Host().Call([&] { pEncoder->EncodingComplete(); });
    Host().CloseCallbacks();
    Host().PumpQuiet(150);
    EXPECT_EQ(Host().LiveFrames(), 0) << "frames leaked";
    EXPECT_EQ(Host().LiveThreads(), 0) << "worker threads not joined";
    EXPECT_EQ(Host().LiveMutexes(), 0) << "mutexes not destroyed";
  }

 private:
  std::unique_ptr<Watchdog> m_pWatchdog;
};

}  // namespace QuelTest

#endif
