// A chain of 1,000 precedences end(x[i]) <= start(x[i + 1]): each iteration raises the first
// start under a choice, propagates the push along the whole chain and undoes it.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker.h"

namespace {

using namespace morvane::worker;

void BM_EndBeforeStartChain(benchmark::State& state) {
  const uint32_t n = uint32_t(state.range(0));
  createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  std::vector<IntervalVar*> chain;
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t length = 1 + int32_t(i % 5);
    chain.push_back(createIntervalVar(i, Present, 0, 1000000, length, 1000000 + length, length, length, nullptr));
  }
  for (uint32_t i = 0; i + 1 < n; ++i) postPrecedence(chain[i], false, false, false, chain[i + 1], true, false, 0);
  w.finishModel();
  if (runInitialPropagation() != 0) state.SkipWithError("root propagation failed");
  int32_t raise = 1;
  for (auto _ : state) {
    const TrailMark m = w.pushChoice();
    raise = raise % 97 + 1;
    if (!chain[0]->setAttributeRange(AttrStart, packRange(chain[0]->startMin + raise, INT32_MAX), Optional,
                                     kReasonSearch) ||
        w.propagate() != 0) {
      state.SkipWithError("the chain failed");
      break;
    }
    benchmark::DoNotOptimize(chain[n - 1]->startMin);
    w.undoTo(m);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
  destroyWorker();
}

BENCHMARK(BM_EndBeforeStartChain)->Arg(1000);

}  // namespace
