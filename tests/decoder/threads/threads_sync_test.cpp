// Zorvan. Licensed under the BSD 2-Clause licence.
// threads_sync_test.cpp: row-ready events of pictures, the reference rows a block waits for, and the
// thread slots: hand-over order, events posted on every exit path, closing with work in flight
#include <stdint.h>
#include <string.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/memory_align.h"
#include "decoder/decoder_thread.h"
#include "decoder/pic_queue.h"

using namespace QuelDec;

namespace {

// Runs fn on another thread and reports whether it returned within the limit (for calls that must
// not block; a caller that expects a block unblocks it afterwards).
template <typename Fn>
bool ReturnsWithin(std::future<void>* pFuture, Fn fn, int iMs) {
  *pFuture = std::async(std::launch::async, fn);
  return pFuture->wait_for(std::chrono::milliseconds(iMs)) == std::future_status::ready;
}

// Ends the whole test program with a message when the guarded scope does not finish in time: a hang
// becomes a failure instead of a stuck suite.
class Watchdog {
 public:
  Watchdog(int iMs, const char* kpWhat) : m_kpWhat(kpWhat) {
    m_sThread = std::thread([this, iMs] {
      std::unique_lock<std::mutex> sLock(m_sMutex);
      if (!m_sCond.wait_for(sLock, std::chrono::milliseconds(iMs), [this] { return m_bDone; })) {
        fprintf(stderr, "watchdog: %s did not return within %d ms\n", m_kpWhat, iMs);
        fflush(stderr);
        std::abort();
      }
    });
  }
  ~Watchdog() {
    {
      std::lock_guard<std::mutex> sLock(m_sMutex);
      m_bDone = true;
    }
    m_sCond.notify_all();
    m_sThread.join();
  }

 private:
  const char* m_kpWhat;
  std::mutex m_sMutex;
  std::condition_variable m_sCond;
  bool m_bDone = false;
  std::thread m_sThread;
};

class RowEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    m_pMa = new QuelCommon::CMemoryAlign(16);
    m_pPic = AllocPictureCore(m_pMa, 64, 80, false, QuelPicRowCount(80));
    ASSERT_NE(m_pPic, nullptr);
  }
  void TearDown() override {
    FreePicture(m_pPic, m_pMa);
    EXPECT_EQ(m_pMa->QuelGetMemoryUsage(), 0u) << "row events leaked";
    delete m_pMa;
  }
  QuelCommon::CMemoryAlign* m_pMa = nullptr;
  SPicture* m_pPic = nullptr;
};

TEST_F(RowEvents, PictureNobodyDecodesIsReadyAndResetRowsBlock) {
  ASSERT_EQ(QuelPicRowEventCount(m_pPic), 5);
  for (int r = 0; r < 5; ++r) EXPECT_TRUE(QuelPicRowReady(m_pPic, r)) << r;
  QuelPicRowEventsReset(m_pPic);
  for (int r = 0; r < 5; ++r) EXPECT_FALSE(QuelPicRowReady(m_pPic, r)) << r;
  QuelPicRowPost(m_pPic, 2);
  EXPECT_TRUE(QuelPicRowReady(m_pPic, 2));
  EXPECT_FALSE(QuelPicRowReady(m_pPic, 3));
  QuelPicRowEventsPostAll(m_pPic);
  for (int r = 0; r < 5; ++r) EXPECT_TRUE(QuelPicRowReady(m_pPic, r)) << r;
}

TEST_F(RowEvents, RowsOutsideThePictureAreClamped) {
  QuelPicRowEventsReset(m_pPic);
  QuelPicRowPost(m_pPic, -7);  // row 0
  EXPECT_TRUE(QuelPicRowReady(m_pPic, 0));
  QuelPicRowPost(m_pPic, 1000);  // last row
  EXPECT_TRUE(QuelPicRowReady(m_pPic, 4));
  EXPECT_FALSE(QuelPicRowReady(m_pPic, 1));
  // A wait for a row above the picture waits for row 0 (posted): it returns.
  Watchdog sGuard(10000, "a wait for a row above the picture");
  QuelPicRowWait(m_pPic, -100);
}

TEST_F(RowEvents, WaiterWakesOnlyForItsRow) {
  QuelPicRowEventsReset(m_pPic);
  std::atomic<bool> bDone(false);
  std::thread t([&] {
    QuelPicRowWait(m_pPic, 3);
    bDone = true;
  });
  QuelPicRowPost(m_pPic, 2);
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_FALSE(bDone.load()) << "woke for an earlier row";
  QuelPicRowPost(m_pPic, 3);
  t.join();
  EXPECT_TRUE(bDone.load());
}

TEST(RowEventsNone, PictureWithoutEventsNeverBlocks) {
  QuelCommon::CMemoryAlign sMa(16);
  SPicture* pPic = AllocPictureCore(&sMa, 32, 32, false, 0);
  ASSERT_NE(pPic, nullptr);
  EXPECT_EQ(pPic->pReadyEvent, nullptr);
  EXPECT_EQ(QuelPicRowEventCount(pPic), 0);
  QuelPicRowEventsReset(pPic);
  EXPECT_TRUE(QuelPicRowReady(pPic, 1));
  QuelPicRowWait(pPic, 1);
  FreePicture(pPic, &sMa);
}

// The lowest luma row a block reads is (top >> 2) + height + 19 (six-tap filter plus deblocking of
// the row below), turned into a macroblock row inside the picture.
struct RowCase {
  const char* kpName;
  int32_t iPosYQuarter;
  int32_t iHeight;
  int32_t iMbRows;
  int32_t iExpected;
};
const RowCase kRowCases[] = {
    // The lowest luma row read is the block's last row plus the three rows below it that the
    // six-tap filter takes; a row's event means the row is final (filtered, borders extended).
    {"top_block_no_motion", 0, 16, 9, 1},            // 0 + 16 + 2 = 18 -> 1
    {"small_block_at_top", 0, 4, 9, 0},              // 6 -> 0
    {"last_read_row_15", 0, 13, 9, 0},               // 15 -> 0
    {"last_read_row_16", 0, 14, 9, 1},               // 16 -> 1
    {"just_below_edge", 4 * 12, 4, 9, 1},            // 12 + 4 + 2 = 18 -> 1
    {"quarter_motion_floor", 4 * 13 - 1, 16, 9, 1},  // 12 + 16 + 2 = 30 -> 1
    {"far_above_the_picture", -4 * 400, 16, 9, 0},   // never below row 0
    {"far_below_the_picture", 4 * 5000, 16, 9, 8},   // never past the last row
    {"int_min_motion", INT32_MIN, 16, 9, 0},
    {"int_max_motion", INT32_MAX, 16, 9, 8},
    {"one_row_picture", 4 * 40, 16, 1, 0},
};
// Test output names the case, not the bytes of the record.
void PrintTo(const RowCase& kCase, std::ostream* pOs) {
  *pOs << kCase.kpName;
}

class RefRowNeeded : public ::testing::TestWithParam<RowCase> {};
TEST_P(RefRowNeeded, Row) {
  const RowCase& c = GetParam();
  EXPECT_EQ(QuelRefRowNeeded(c.iPosYQuarter, c.iHeight, c.iMbRows), c.iExpected);
}
INSTANTIATE_TEST_SUITE_P(Cases, RefRowNeeded, ::testing::ValuesIn(kRowCases),
                         [](const ::testing::TestParamInfo<RowCase>& i) { return std::string(i.param.kpName); });

TEST_F(RowEvents, AwaitedRowsWaitOnceAndConcealmentNeverWaits) {
  TagAwaitedRows sRows;
  QuelAwaitedRowsReset(&sRows);
  EXPECT_EQ(sRows.iRow[0][0], -1);
  EXPECT_EQ(sRows.iColocatedRow, -1);
  QuelPicRowEventsReset(m_pPic);
  // Reference index -1 (concealment copies) and indices outside a list never wait.
  {
    Watchdog sGuard(10000, "a wait that must not block");
    QuelWaitRefRow(&sRows, 0, -1, m_pPic, 4);
    QuelWaitRefRow(&sRows, 0, kMaxRefListEntries, m_pPic, 4);
    QuelWaitRefRow(&sRows, 2, 0, m_pPic, 4);
  }
  QuelPicRowPost(m_pPic, 3);
  {
    Watchdog sGuard(10000, "a wait for a posted row");
    QuelWaitRefRow(&sRows, 1, 2, m_pPic, 3);
  }
  EXPECT_EQ(sRows.iRow[1][2], 3);
  // Rows 0..3 were already awaited for (1, 2): no wait even though row 1 itself is not posted.
  {
    Watchdog sGuard(10000, "a wait for a row already awaited");
    QuelWaitRefRow(&sRows, 1, 2, m_pPic, 1);
  }
  // A lower row blocks until it is posted.
  std::future<void> f;
  const bool kReturned = ReturnsWithin(&f, [&] { QuelWaitRefRow(&sRows, 1, 2, m_pPic, 4); }, 50);
  EXPECT_FALSE(kReturned);
  QuelPicRowPost(m_pPic, 4);
  f.wait();
  EXPECT_EQ(sRows.iRow[1][2], 4);
  // Co-located reads keep their own running row.
  QuelPicRowEventsReset(m_pPic);
  QuelPicRowPost(m_pPic, 0);
  {
    Watchdog sGuard(10000, "a co-located wait above the picture");
    QuelWaitColocatedRow(&sRows, m_pPic, -3);
  }
  EXPECT_EQ(sRows.iColocatedRow, 0);
}

// ---------------------------------------------------------------------------------------------
// Thread slots with a scripted job in place of the decoding.

enum class JobKind { kNormal, kFailEarly, kThrow, kSlow, kOrdered };

struct JobLog {
  std::atomic<int> iRunning{0};
  std::atomic<int> iMaxRunning{0};
  std::atomic<int> iDone{0};
  std::vector<uint32_t> sStartOrder;  // appended under the start chain: one job at a time
  std::atomic<bool> bChainBroken{false};
  std::vector<JobKind> sKinds;        // by decode order (1-based order - 1)
  std::vector<SPicture*> sPictures;   // picture of each access unit (null: none)
  SPicture* pWaitFor = nullptr;       // every job waits for the last row of this picture
  std::atomic<int> bReturned[64] = {};  // by decode order: the job has returned
  std::atomic<bool> bOrderBroken{false};
};

int32_t ScriptedJob(tagSQuelDecThreadCtx* pSlot, void* pArg) {
  JobLog* pLog = static_cast<JobLog*>(pArg);
  const uint32_t kOrder = pSlot->uiDecodeOrder;
  const JobKind kKind = kOrder - 1 < pLog->sKinds.size() ? pLog->sKinds[kOrder - 1] : JobKind::kNormal;
  const int kNow = ++pLog->iRunning;
  int iMax = pLog->iMaxRunning.load();
  while (kNow > iMax && !pLog->iMaxRunning.compare_exchange_weak(iMax, kNow)) {
  }
  // The previous access unit's start was awaited before this job ran, so starts come in order.
  if (!pLog->sStartOrder.empty() && pLog->sStartOrder.back() + 1 != kOrder) pLog->bChainBroken = true;
  pLog->sStartOrder.push_back(kOrder);
  if (kOrder - 1 < pLog->sPictures.size() && pLog->sPictures[kOrder - 1] != nullptr) {
    pSlot->pPicture = pLog->sPictures[kOrder - 1];
    QuelPicRowEventsReset(pSlot->pPicture);
  }
  if (kKind == JobKind::kFailEarly) {
    --pLog->iRunning;
    ++pLog->iDone;
    if (kOrder < 64) pLog->bReturned[kOrder] = 1;
    return 0x4;  // before the started event and before any row
  }
  if (kKind == JobKind::kThrow) {
    --pLog->iRunning;
    ++pLog->iDone;
    if (kOrder < 64) pLog->bReturned[kOrder] = 1;
    throw 1;
  }
  QuelThreadSignalStarted(pSlot);
  if (pLog->pWaitFor != nullptr) QuelPicRowWait(pLog->pWaitFor, 1 << 20);
  if (kKind == JobKind::kOrdered) {
    // The earlier access units take longer; once the wait returns every one of them has finished.
    std::this_thread::sleep_for(std::chrono::milliseconds(kOrder % 3 == 1 ? 60 : 1));
    QuelThreadWaitEarlierFinished(pSlot);
    for (uint32_t k = 1; k < kOrder && k < 64; ++k) {
      if (!pLog->bReturned[k].load()) pLog->bOrderBroken = true;
    }
  } else {
    std::this_thread::sleep_for(std::chrono::milliseconds(kKind == JobKind::kSlow ? 40 : 5));
  }
  if (pSlot->pPicture != nullptr) QuelPicRowPost(pSlot->pPicture, 0);
  --pLog->iRunning;
  ++pLog->iDone;
  if (kOrder < 64) pLog->bReturned[kOrder] = 1;
  return 0;
}

class Slots : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { QuelDecThreadsInit(&m_sThreads); }
  void TearDown() override { CloseDecoderThreads(&m_sThreads); }
  // Hands n access units over; a call that hangs ends the program (watchdog).
  bool HandOver(int n) {
    for (int i = 0; i < n; ++i) {
      SBufferInfo sInfo;
      memset(&sInfo, 0, sizeof(sInfo));
      sInfo.uiInputTimeStamp = static_cast<unsigned long long>(i);
      Watchdog sGuard(20000, "a hand-over");
      if (ThreadDecodeFrameInternal(&m_sThreads, nullptr, 0, nullptr, &sInfo, nullptr, nullptr) == nullptr)
        return false;
    }
    return true;
  }
  TagDecThreads m_sThreads;
  JobLog m_sLog;
};

TEST_P(Slots, AccessUnitsStartInDecodeOrderAndRunConcurrently) {
  const int kThreads = GetParam();
  ASSERT_EQ(OpenDecoderThreads(&m_sThreads, kThreads, ScriptedJob, &m_sLog), 0);
  m_sLog.sKinds.assign(12, JobKind::kSlow);
  ASSERT_TRUE(HandOver(12));
  QuelDecThreadsWaitIdle(&m_sThreads);
  EXPECT_EQ(m_sLog.iDone.load(), 12);
  EXPECT_FALSE(m_sLog.bChainBroken.load());
  ASSERT_EQ(m_sLog.sStartOrder.size(), 12u);
  EXPECT_EQ(m_sLog.sStartOrder.front(), 1u);
  EXPECT_EQ(m_sLog.sStartOrder.back(), 12u);
  EXPECT_LE(m_sLog.iMaxRunning.load(), kThreads);
  if (kThreads >= 2) {
    EXPECT_GE(m_sLog.iMaxRunning.load(), 2) << "the slots never overlapped";
  }
}

// An access unit that fails before its first slice (or throws) still posts its started event, its
// rows and its finished event: the next access unit, and a later one waiting for the failed picture's
// rows, go on.
TEST_P(Slots, FailedAccessUnitsReleaseEveryWaiter) {
  const int kThreads = GetParam();
  QuelCommon::CMemoryAlign sMa(16);
  SPicture* pFailed = AllocPictureCore(&sMa, 32, 64, false, QuelPicRowCount(64));
  ASSERT_NE(pFailed, nullptr);
  ASSERT_EQ(OpenDecoderThreads(&m_sThreads, kThreads, ScriptedJob, &m_sLog), 0);
  m_sLog.sKinds = {JobKind::kFailEarly, JobKind::kNormal, JobKind::kThrow, JobKind::kNormal, JobKind::kFailEarly,
                   JobKind::kNormal, JobKind::kNormal, JobKind::kFailEarly};
  m_sLog.sPictures.assign(8, nullptr);
  m_sLog.sPictures[0] = pFailed;  // the first access unit takes the picture and fails at once
  m_sLog.pWaitFor = pFailed;      // every other one waits for its last row
  ASSERT_TRUE(HandOver(8)) << "a hand-over hung behind a failed access unit";
  {
    Watchdog sGuard(20000, "waiting for idle workers");
    QuelDecThreadsWaitIdle(&m_sThreads);
  }
  EXPECT_EQ(m_sLog.iDone.load(), 8);
  EXPECT_FALSE(m_sLog.bChainBroken.load());
  for (int r = 0; r < 4; ++r) EXPECT_TRUE(QuelPicRowReady(pFailed, r)) << r;
  // The failure is kept with the slot of the access unit that failed (the last one here).
  const tagSQuelDecThreadCtx* kpLast = nullptr;
  for (int i = 0; i < kThreads; ++i)
    if (m_sThreads.sSlots[i].uiDecodeOrder == 8) kpLast = &m_sThreads.sSlots[i];
  ASSERT_NE(kpLast, nullptr);
  EXPECT_EQ(kpLast->iResult & 0x4, 0x4);
  CloseDecoderThreads(&m_sThreads);
  FreePicture(pFailed, &sMa);
}

// Output construction waits for every earlier access unit in the other slots, even when those take
// longer than the later ones.
TEST_P(Slots, LaterAccessUnitsWaitForEarlierOnesToFinish) {
  const int kThreads = GetParam();
  ASSERT_EQ(OpenDecoderThreads(&m_sThreads, kThreads, ScriptedJob, &m_sLog), 0);
  m_sLog.sKinds.assign(12, JobKind::kOrdered);
  m_sLog.sKinds[4] = JobKind::kFailEarly;  // a failed one counts as finished as well
  ASSERT_TRUE(HandOver(12));
  {
    Watchdog sGuard(20000, "waiting for idle workers");
    QuelDecThreadsWaitIdle(&m_sThreads);
  }
  EXPECT_EQ(m_sLog.iDone.load(), 12);
  EXPECT_FALSE(m_sLog.bOrderBroken.load()) << "an access unit went on before an earlier one had finished";
  EXPECT_EQ(m_sThreads.uiFinishedThrough, 12u);
}

TEST_P(Slots, CloseWaitsForWorkInFlightAndCanReopen) {
  const int kThreads = GetParam();
  ASSERT_EQ(OpenDecoderThreads(&m_sThreads, kThreads, ScriptedJob, &m_sLog), 0);
  EXPECT_NE(OpenDecoderThreads(&m_sThreads, kThreads, ScriptedJob, &m_sLog), 0) << "opened twice";
  m_sLog.sKinds.assign(5, JobKind::kSlow);
  ASSERT_TRUE(HandOver(kThreads));
  CloseDecoderThreads(&m_sThreads);
  EXPECT_FALSE(QuelDecThreadsOpen(&m_sThreads));
  EXPECT_EQ(m_sLog.iDone.load(), kThreads) << "closed before the workers were idle";
  CloseDecoderThreads(&m_sThreads);  // closing twice is harmless
  ASSERT_EQ(OpenDecoderThreads(&m_sThreads, kThreads, ScriptedJob, &m_sLog), 0);
  m_sLog.sStartOrder.clear();
  ASSERT_TRUE(HandOver(2));
  QuelDecThreadsWaitIdle(&m_sThreads);
  EXPECT_EQ(m_sLog.iDone.load(), kThreads + 2);
}

TEST(SlotsOpen, RefusesCountsOutsideOneToThree) {
  TagDecThreads sThreads;
  QuelDecThreadsInit(&sThreads);
  EXPECT_NE(OpenDecoderThreads(&sThreads, 0, ScriptedJob, nullptr), 0);
  EXPECT_NE(OpenDecoderThreads(&sThreads, kMaxFrameThreads + 1, ScriptedJob, nullptr), 0);
  EXPECT_FALSE(QuelDecThreadsOpen(&sThreads));
  EXPECT_EQ(ThreadDecodeFrameInternal(&sThreads, nullptr, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
  QuelDecThreadsWaitIdle(&sThreads);  // closed: returns at once
  CloseDecoderThreads(&sThreads);
}

INSTANTIATE_TEST_SUITE_P(Threads, Slots, ::testing::Values(1, 2, 3),
                         [](const ::testing::TestParamInfo<int>& i) { return std::to_string(i.param); });

}  // namespace
