// Zorvan. Licensed under the BSD 2-Clause licence.
// pool_thread_test.cpp: dedicated pool threads (the decoder's frame workers): they run while every task thread is
// busy, they hold the pool until joined, and a join waits for the procedure to return
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "common/QuelPoolThread.h"
#include "common/QuelSync.h"
#include "common/QuelThreadPool.h"

using namespace QuelCommon;

namespace {

struct Gate {
  SDecSemaphore sOpen;
  std::atomic<int> iRan{0};
  std::atomic<int> iDone{0};
};

void* GatedProcedure(void* pArg) {
  Gate* pGate = static_cast<Gate*>(pArg);
  pGate->iRan++;
  SemWait(&pGate->sOpen, -1);
  pGate->iDone++;
  return nullptr;
}

class BlockingTask : public IQuelTask {
 public:
  explicit BlockingTask(SDecSemaphore* pGate) : IQuelTask(nullptr), m_pGate(pGate) {}
  int32_t Execute() override {
    SemWait(m_pGate, -1);
    return 0;
  }

 private:
  SDecSemaphore* m_pGate;
};

TEST(PoolThread, RunsBesideBusyTaskThreadsAndJoinsAfterItsProcedure) {
  ASSERT_EQ(CQuelThreadPool::SetThreadNum(2), 0);
  CQuelThreadPool* pPool = CQuelThreadPool::AddReference();
  ASSERT_NE(pPool, nullptr);
  SDecSemaphore sTaskGate;
  ASSERT_EQ(SemCreate(&sTaskGate, 0, 100), 0);
  // Both task threads are held by tasks that wait.
  BlockingTask t1(&sTaskGate), t2(&sTaskGate);
  ASSERT_EQ(pPool->QueueTask(&t1), 0);
  ASSERT_EQ(pPool->QueueTask(&t2), 0);

  Gate gates[3];
  SDecThread hThreads[3] = {};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(SemCreate(&gates[i].sOpen, 0, 1), 0);
    ASSERT_EQ(ThreadCreate(&hThreads[i], GatedProcedure, &gates[i]), 0);
    ASSERT_NE(hThreads[i], nullptr);
  }
  // Three long-lived workers run at once although both task threads are busy.
  for (int k = 0; k < 400 && (gates[0].iRan + gates[1].iRan + gates[2].iRan) < 3; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(gates[0].iRan + gates[1].iRan + gates[2].iRan, 3);
  EXPECT_EQ(pPool->DedicatedCount(), 3);
  EXPECT_EQ(pPool->GetThreadNum(), 2) << "dedicated threads are not task threads";

  // The join returns only once the procedure has returned.
  std::atomic<bool> bJoined{false};
  std::thread joiner([&] {
    ThreadWait(hThreads[1]);
    bJoined = true;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(bJoined);
  SemRelease(&gates[1].sOpen, nullptr);
  joiner.join();
  EXPECT_EQ(gates[1].iDone, 1);
  EXPECT_EQ(pPool->DedicatedCount(), 2);

  SemRelease(&gates[0].sOpen, nullptr);
  SemRelease(&gates[2].sOpen, nullptr);
  EXPECT_EQ(ThreadWait(hThreads[0]), 0);
  EXPECT_EQ(ThreadWait(hThreads[2]), 0);
  EXPECT_EQ(pPool->DedicatedCount(), 0);
  SemRelease(&sTaskGate, nullptr);
  SemRelease(&sTaskGate, nullptr);
  pPool->RemoveInstance();
  EXPECT_FALSE(CQuelThreadPool::IsReferenced()) << "every thread gave its pool reference back";
  for (Gate& g : gates) SemDestroy(&g.sOpen);
  SemDestroy(&sTaskGate);
}

TEST(PoolThread, FirstWorkerCreatesThePoolAndTheLastJoinReleasesIt) {
  EXPECT_FALSE(CQuelThreadPool::IsReferenced());
  Gate gate;
  ASSERT_EQ(SemCreate(&gate.sOpen, 1, 1), 0);  // opens at once
  SDecThread h = nullptr;
  ASSERT_EQ(ThreadCreate(&h, GatedProcedure, &gate), 0);
  EXPECT_TRUE(CQuelThreadPool::IsReferenced());
  EXPECT_EQ(ThreadWait(h), 0);
  EXPECT_EQ(gate.iDone, 1);
  EXPECT_FALSE(CQuelThreadPool::IsReferenced());
  EXPECT_EQ(ThreadWait(nullptr), 1);
  EXPECT_EQ(ThreadCreate(&h, nullptr, nullptr), 1);
  EXPECT_EQ(h, nullptr);
  SemDestroy(&gate.sOpen);
}

}  // namespace
