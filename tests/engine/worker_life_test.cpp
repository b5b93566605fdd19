/*
 * Tests of a worker's life. createWorker builds a worker for the calling thread, which thisWorker
 * and thisSearchWorker reach until destroyWorker. Without queues nothing is sent, and
 * destroyWorker unmaps the blocks and unlinks the allocator headers. With a master queue and an
 * inbox, the worker reports Running, then Destroying with its memory and counters, and Finished
 * only after a ToWorkerDestroyAck arrives. Its random generators are seeded from the parameters
 * and the worker id.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include "engine/int_var.h"
#include "engine/message_queue.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "search/fds_test_access.h"
#include "search/search_worker.h"

namespace morvane::worker {
namespace {

using Clock = std::chrono::steady_clock;

// msync fails with ENOMEM on an unmapped page, so success or any other error counts as mapped. The
// address is only passed to msync and never read.
bool isMapped(const void* address) {
  return msync(const_cast<void*>(address), size_t(sysconf(_SC_PAGESIZE)), MS_ASYNC) == 0 || errno != ENOMEM;
}

TEST(WorkerLifeTest, WithoutMasterNothingIsSentAndEveryBlockIsUnmapped) {
  createWorker(3, WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  EXPECT_EQ(w.workerId_, 3u);
  w.createIntVar(0, true, 0, 5, "x");
  w.finishModel();  // compaction swaps the callback block for a fresh one
  std::vector<const void*> blocks{w.variableAllocator_.base, w.callbackAllocator_.base,
                                  w.constraintAllocator_.base};
  std::vector<AllocatorHeader*> headers;
  for (AllocatorHeader* h = w.allocators_.first; h; h = h->next) headers.push_back(h);
  // After finishModel the worker lists six allocator headers.
  EXPECT_EQ(headers.size(), 6u);
  for (const void* b : blocks) EXPECT_TRUE(isMapped(b));
  destroyWorker();
  for (const void* b : blocks) EXPECT_FALSE(isMapped(b));
  // The storage outlives the worker: every header it listed has lost its links.
  for (AllocatorHeader* h : headers) {
    EXPECT_EQ(h->next, nullptr);
    EXPECT_EQ(h->prev, nullptr);
  }
}

TEST(WorkerLifeTest, StrategyGeneratorsAreJumpedPerWorkerAndThePackerIsNot) {
  WorkerParameters params;
  params.randomSeed = 11;
  Random expected[3];
  // Each worker's expected state comes from the same seed 11 and its own id, so workers 0 to 2
  // start from three different states.
  for (uint32_t id = 0; id < 3; ++id) expected[id].seed(11, id);
  Random packer;
  // The packer is always seeded with 0, whatever the worker id, so it starts from the same state
  // in every worker.
  packer.seed(11, 0);
  for (uint32_t id = 0; id < 3; ++id) {
    createWorker(id, params, nullptr, nullptr, nullptr, nullptr);
    SearchWorker& w = thisSearchWorker();
    for (const Random* r : {&w.setTimes_.random_, &w.lns_.random_, &FdsTestAccess{w.fds_}.random()}) {
      EXPECT_EQ(r->s0, expected[id].s0);
      EXPECT_EQ(r->s1, expected[id].s1);
      EXPECT_EQ(r->s2, expected[id].s2);
      EXPECT_EQ(r->s3, expected[id].s3);
    }
    EXPECT_EQ(w.posPacker_.random_.s0, packer.s0);
    EXPECT_EQ(w.posPacker_.random_.s2, packer.s2);
    destroyWorker();
  }
}

// The life of a worker thread as the master sees it: Running, Destroying with the memory summed
// before anything was released, then, only after the acknowledgement, Finished. A solution queued
// before the acknowledgement is dropped and freed while the worker waits.
TEST(WorkerLifeTest, MasterSeesRunningDestroyingAndFinishedAfterTheAck) {
  MessageQueue<ToMasterMessage> master;
  ToWorkerQueue inbox;
  uint64_t memoryBeforeTeardown = 0;
  std::atomic<bool> destroyed{false};
  // The worker runs on its own thread because destroyWorker waits for the acknowledgement, which
  // this thread sends after reading the master queue.
  std::thread thread([&] {
    WorkerParameters params;
    createWorker(2, params, nullptr, nullptr, &master, &inbox);
    for (uint32_t i = 0; i < 50; ++i) thisWorker().createIntVar(i, true, 0, 9, nullptr);
    finishWorkerModel();
    // Taken before destroyWorker, so the Destroying message must carry this same figure.
    memoryBeforeTeardown = workerMemoryUsage();
    destroyWorker();
    destroyed = true;
  });
  auto running = master.pop(Clock::now() + std::chrono::seconds(30));
  ASSERT_TRUE(running && std::holds_alternative<ToMasterWorkerRunning>(*running));
  const auto& r = std::get<ToMasterWorkerRunning>(*running);
  EXPECT_EQ(r.workerId, 2u);
  EXPECT_NE(r.stopFlag, nullptr);
  EXPECT_NE(r.statistics, nullptr);
  EXPECT_NE(r.allocators, nullptr);

  auto destroying = master.pop(Clock::now() + std::chrono::seconds(30));
  ASSERT_TRUE(destroying && std::holds_alternative<ToMasterWorkerDestroying>(*destroying));
  const auto& d = std::get<ToMasterWorkerDestroying>(*destroying);
  EXPECT_EQ(d.workerId, 2u);
  EXPECT_EQ(d.memoryUsed, memoryBeforeTeardown);
  EXPECT_GT(d.memoryUsed, 0u);
  // No search has run, so all four counters are zero.
  EXPECT_EQ(d.nbBranches + d.nbFails + d.nbLNSSteps + d.nbRestarts, 0u);

  // The worker waits: no Finished before the acknowledgement.
  inbox.push(ToWorkerSolution{SolutionPtr(Solution::create(3, 1, ObjectiveValue::single(4.0, true))), 1, 0});
  // A short wait with no message shows the worker is still holding back Finished.
  EXPECT_FALSE(master.pop(Clock::now() + std::chrono::milliseconds(20)).has_value());
  EXPECT_FALSE(destroyed.load());
  inbox.push(ToWorkerDestroyAck{});
  auto finished = master.pop(Clock::now() + std::chrono::seconds(30));
  ASSERT_TRUE(finished && std::holds_alternative<ToMasterWorkerFinished>(*finished));
  EXPECT_EQ(std::get<ToMasterWorkerFinished>(*finished).workerId, 2u);
  thread.join();
  EXPECT_TRUE(destroyed.load());
  EXPECT_FALSE(inbox.tryPop().has_value());  // the solution was taken (and freed) by the worker
  // A deadline of time_point::min makes pop return at once; Finished was the last message.
  EXPECT_FALSE(master.pop(Clock::time_point::min()).has_value());
}

}  // namespace
}  // namespace morvane::worker
