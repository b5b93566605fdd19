// Two worker threads convert one presolve result at the same time, as the master's workers do:
// both end with the same domains and the shared model is not written (its argument slots keep
// their words). Run it under ThreadSanitizer to check that reading is all they do.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/domain_snapshot.h"
#include "search/search_worker.h"
#include "translate/convert_fixture.h"

namespace morvane::worker::testing {
namespace {

struct Outcome {
  int loaded = -1;
  int propagated = -1;
  DomainSnapshot* domains = nullptr;
};

void convertOnThisThread(const model::PresolveResult& result, Outcome& out) {
  createWorker(0, WorkerParameters{}, &result, nullptr, nullptr, nullptr);
  out.loaded = loadIntoWorker(result);
  if (out.loaded == 0) {
    finishWorkerModel();
    out.propagated = runInitialPropagation();
    out.domains = snapshotWorkerDomains();
  }
  destroyWorker();
}

std::vector<uint64_t> slotWords(const model::Model& m) {
  std::vector<uint64_t> words;
  for (const AstNode* node : m.nodes()) {
    if (!node) continue;
    for (uint32_t i = 0; i < node->argCount; ++i) words.push_back(*node->argSlot(i));
  }
  return words;
}

TEST(ConcurrentLoadTest, TwoThreadsConvertOneResultAlike) {
  model::PresolveResult result;
  result.model_ = std::make_unique<model::Model>();
  ModelBuilder b{*result.model_};
  std::vector<AstNode*> jobs;
  for (int i = 0; i < 12; ++i) jobs.push_back(b.interval(0, 100, 3 + i % 4));
  for (int i = 0; i + 1 < 12; i += 2) b.precedence(jobs[i], jobs[i + 1], 1, b.intConst(i % 3));
  b.noOverlap({jobs[0], jobs[3], jobs[5], jobs[8]});
  b.noOverlap({jobs[1], jobs[2], jobs[9]});
  b.objective(AstKind::Optimize, b.attribute(jobs[11], 1), 0);
  b.boolConst(1, /*root=*/true);
  // As presolve leaves it: slots linked through their nodes' home cells, chains one link long.
  result.model_->initializeParentLinks();
  result.model_->shortenLinkChains();
  result.nodeOrder_ = result.model_->topologicalOrder();
  const std::vector<uint64_t> before = slotWords(*result.model_);

  Outcome first;
  Outcome second;
  std::thread t1(convertOnThisThread, std::cref(result), std::ref(first));
  std::thread t2(convertOnThisThread, std::cref(result), std::ref(second));
  t1.join();
  t2.join();

  EXPECT_EQ(slotWords(*result.model_), before);
  ASSERT_EQ(first.loaded, 0);
  ASSERT_EQ(second.loaded, 0);
  EXPECT_EQ(first.propagated, 0);
  EXPECT_EQ(second.propagated, 0);
  ASSERT_TRUE(first.domains && second.domains);
  ASSERT_EQ(first.domains->nbIntervalVars(), 12u);
  ASSERT_EQ(second.domains->nbIntervalVars(), 12u);
  for (uint32_t j = 0; j < 12; ++j) {
    const IntervalDomainEntry& x = first.domains->intervalEntry(j);
    const IntervalDomainEntry& y = second.domains->intervalEntry(j);
    EXPECT_EQ(x.status, y.status) << j;
    EXPECT_EQ(x.startMin, y.startMin) << j;
    EXPECT_EQ(x.startMax, y.startMax) << j;
    EXPECT_EQ(x.endMin, y.endMin) << j;
    EXPECT_EQ(x.endMax, y.endMax) << j;
  }
  // The precedences did act: the second job of each pair starts after the first ends.
  EXPECT_GE(first.domains->intervalEntry(1).startMin, 3);
  DomainSnapshot::destroy(first.domains);
  DomainSnapshot::destroy(second.domains);
}

}  // namespace
}  // namespace morvane::worker::testing
