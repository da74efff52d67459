// Zorvan. Licensed under the BSD 2-Clause licence.
// thread_pool_test.cpp: pointer lists, events, semaphores and the worker pool
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/QuelList.h"
#include "common/QuelSync.h"
#include "common/QuelThreadPool.h"

using namespace QuelCommon;

namespace {

TEST(QuelList, GrowsPastCapacityKeepingOrder) {
  CQuelList<int> list;
  std::vector<int> values(120);
  for (int i = 0; i < 120; i++) {
    values[i] = i;
    ASSERT_TRUE(list.push_back(&values[i]));
  }
  EXPECT_EQ(list.size(), 120);
  EXPECT_GE(list.capacity(), 120);
  for (int i = 0; i < 120; i++) EXPECT_EQ(list.getNode(i), &values[i]);
  EXPECT_FALSE(list.push_back(nullptr));
}

TEST(QuelList, RemovalFromFrontMiddleAndEndReusesNodes) {
  CQuelList<int> list(4);
  int v[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  for (int i = 0; i < 4; i++) list.push_back(&v[i]);
  EXPECT_TRUE(list.erase(&v[3]));  // last node of a full list
  EXPECT_TRUE(list.erase(&v[1]));  // middle
  list.pop_front();                // v[0]
  EXPECT_EQ(list.size(), 1);
  EXPECT_EQ(list.begin(), &v[2]);
  for (int i = 4; i < 7; i++) EXPECT_TRUE(list.push_back(&v[i]));
  EXPECT_EQ(list.capacity(), 4);  // no growth: freed nodes were reused
  const int expected[] = {2, 4, 5, 6};
  for (int i = 0; i < 4; i++) EXPECT_EQ(*list.getNode(i), expected[i]);
  EXPECT_FALSE(list.erase(&v[7]));
  while (list.size()) list.pop_front();
  EXPECT_EQ(list.begin(), nullptr);
}

TEST(QuelList, NonDuplicatedRefusesRepeats) {
  CQuelNonDuplicatedList<int> list;
  int a = 1, b = 2;
  EXPECT_TRUE(list.push_back(&a));
  EXPECT_FALSE(list.push_back(&a));
  EXPECT_TRUE(list.push_back(&b));
  EXPECT_EQ(list.size(), 2);
}

TEST(DecEvent, ZeroWaitTestsWithoutClearing) {
  SDecEvent e;
  ASSERT_EQ(EventCreate(&e, 0, 0), 0);
  EXPECT_EQ(EventWait(&e, 0), QUEL_WAIT_TIMEOUT);
  EventPost(&e);
  EXPECT_EQ(EventWait(&e, 0), QUEL_WAIT_SIGNALED);
  EXPECT_EQ(EventWait(&e, 0), QUEL_WAIT_SIGNALED);  // still signalled
  EXPECT_EQ(EventWait(&e, -1), QUEL_WAIT_SIGNALED);  // auto-reset clears it now
  EXPECT_EQ(EventWait(&e, 0), QUEL_WAIT_TIMEOUT);
  EXPECT_EQ(EventWait(&e, 20), QUEL_WAIT_TIMEOUT);
  EventDestroy(&e);
}

TEST(DecEvent, ManualResetStaysSignalledAndWakesWaiters) {
  SDecEvent e;
  ASSERT_EQ(EventCreate(&e, 1, 0), 0);
  std::atomic<int> woke{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; i++)
    waiters.emplace_back([&] {
      if (EventWait(&e, -1) == QUEL_WAIT_SIGNALED) woke++;
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(woke.load(), 0);
  EventPost(&e);
  for (auto& t : waiters) t.join();
  EXPECT_EQ(woke.load(), 3);
  EXPECT_EQ(EventWait(&e, 0), QUEL_WAIT_SIGNALED);
  EventReset(&e);
  EXPECT_EQ(EventWait(&e, 0), QUEL_WAIT_TIMEOUT);
  EventDestroy(&e);
}

TEST(DecSemaphore, CountIsCappedAtMaximum) {
  SDecSemaphore s;
  ASSERT_EQ(SemCreate(&s, 0, 1), 0);
  int64_t prev = -1;
  SemRelease(&s, &prev);
  EXPECT_EQ(prev, 0);
  SemRelease(&s, &prev);
  EXPECT_EQ(prev, 1);
  EXPECT_EQ(SemWait(&s, 0), QUEL_WAIT_SIGNALED);
  EXPECT_EQ(SemWait(&s, 0), QUEL_WAIT_TIMEOUT);
  EXPECT_EQ(SemWait(&s, 10), QUEL_WAIT_TIMEOUT);
  std::thread t([&] { SemRelease(&s, nullptr); });
  EXPECT_EQ(SemWait(&s, -1), QUEL_WAIT_SIGNALED);
  t.join();
  SemDestroy(&s);
}

// A task that blocks until released, and counts how it ended.
class GateTask : public IQuelTask, public IQuelTaskSink {
 public:
  explicit GateTask(SDecSemaphore* pGate) : IQuelTask(this), m_pGate(pGate) {}
  int32_t Execute() override {
    started++;
    SemWait(m_pGate, -1);
    return 0;
  }
  int32_t OnTaskExecuted() override {
    executed++;
    return 0;
  }
  int32_t OnTaskCancelled() override {
    cancelled++;
    return 0;
  }
  std::atomic<int> started{0}, executed{0}, cancelled{0};

 private:
  SDecSemaphore* m_pGate;
};

bool WaitFor(const std::function<bool()>& cond) {
  for (int i = 0; i < 500; i++) {
    if (cond()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return cond();
}

TEST(ThreadPool, FifthTaskWaitsForAFreeThread) {
  ASSERT_EQ(CQuelThreadPool::SetThreadNum(4), 0);
  CQuelThreadPool* pool = CQuelThreadPool::AddReference();
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->GetThreadNum(), 4);
  EXPECT_EQ(CQuelThreadPool::SetThreadNum(3), -1);  // refused while referenced
  SDecSemaphore gate;
  ASSERT_EQ(SemCreate(&gate, 0, 100), 0);
  std::vector<std::unique_ptr<GateTask>> tasks;
  for (int i = 0; i < 5; i++) {
    tasks.emplace_back(new GateTask(&gate));
    ASSERT_EQ(pool->QueueTask(tasks.back().get()), 0);
  }
  auto started = [&] {
    int n = 0;
    for (auto& t : tasks) n += t->started;
    return n;
  };
  EXPECT_TRUE(WaitFor([&] { return started() == 4; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  EXPECT_EQ(started(), 4);
  EXPECT_EQ(tasks[4]->started, 0);
  SemRelease(&gate, nullptr);
  EXPECT_TRUE(WaitFor([&] { return started() == 5; }));
  for (int i = 0; i < 4; i++) SemRelease(&gate, nullptr);
  EXPECT_TRUE(WaitFor([&] {
    int n = 0;
    for (auto& t : tasks) n += t->executed;
    return n == 5;
  }));
  pool->RemoveInstance();
  EXPECT_FALSE(CQuelThreadPool::IsReferenced());
  SemDestroy(&gate);
}

TEST(ThreadPool, ReleaseWaitsForRunningAndCancelsWaiting) {
  ASSERT_EQ(CQuelThreadPool::SetThreadNum(0), 0);  // becomes one worker
  CQuelThreadPool* pool = CQuelThreadPool::AddReference();
  ASSERT_NE(pool, nullptr);
  EXPECT_EQ(pool->GetThreadNum(), 1);
  SDecSemaphore gate;
  ASSERT_EQ(SemCreate(&gate, 0, 10), 0);
  GateTask running(&gate), waiting(&gate);
  ASSERT_EQ(pool->QueueTask(&running), 0);
  ASSERT_TRUE(WaitFor([&] { return running.started == 1; }));
  ASSERT_EQ(pool->QueueTask(&waiting), 0);
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    SemRelease(&gate, nullptr);
  });
  pool->RemoveInstance();  // blocks until the running task ends
  releaser.join();
  EXPECT_EQ(running.executed, 1);
  EXPECT_EQ(waiting.started, 0);
  EXPECT_EQ(waiting.cancelled, 1);
  EXPECT_FALSE(CQuelThreadPool::IsReferenced());
  SemDestroy(&gate);
  CQuelThreadPool::SetThreadNum(CQuelThreadPool::DEFAULT_THREAD_NUM);
}

TEST(ThreadPool, ManyShortTasksAllRun) {
  CQuelThreadPool* pool = CQuelThreadPool::AddReference();
  ASSERT_NE(pool, nullptr);
  struct Counter : IQuelTask, IQuelTaskSink {
    Counter() : IQuelTask(this) {}
    int32_t Execute() override { return 0; }
    int32_t OnTaskExecuted() override { done++; return 0; }
    int32_t OnTaskCancelled() override { return 0; }
    std::atomic<int> done{0};
  };
  std::vector<std::unique_ptr<Counter>> tasks;
  for (int round = 0; round < 50; round++) {
    tasks.clear();
    for (int i = 0; i < 8; i++) tasks.emplace_back(new Counter);
    for (auto& t : tasks) ASSERT_EQ(pool->QueueTask(t.get()), 0);
    ASSERT_TRUE(WaitFor([&] {
      for (auto& t : tasks)
        if (t->done != 1) return false;
      return true;
    })) << "round " << round;
  }
  pool->RemoveInstance();
}

}  // namespace
