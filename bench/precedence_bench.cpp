// Chains of precedences end(x[i]) <= start(x[i + 1]).
// BM_EndBeforeStartChain: 1,000 links; each iteration raises the first start under a choice,
// propagates the push along the whole chain and undoes it.
// BM_RootChain/n/pass: the first propagation of a fresh engine holding a chain of n intervals of
// lengths 1 to 5 under a horizon of 4n (every earliest and latest point moves), with the pass over
// the precedence graph (1) or the event queue alone (0: n(n+1)/2 callback runs; minutes at 10^5).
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

void BM_RootChain(benchmark::State& state) {
  const uint32_t n = uint32_t(state.range(0));
  const bool pass = state.range(1) != 0;
  const int32_t horizon = int32_t(4 * n);
  std::vector<IntervalVar*> chain(n);
  for (auto _ : state) {
    state.PauseTiming();
    createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
    Worker& w = thisWorker();
    w.precedenceGraphPass_ = pass;
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t length = 1 + int32_t(i % 5);
      chain[i] = createIntervalVar(i, Present, 0, horizon - length, length, horizon, length, length,
                                   nullptr);
    }
    for (uint32_t i = 0; i + 1 < n; ++i) {
      postPrecedence(chain[i], false, false, false, chain[i + 1], true, false, 0);
    }
    w.finishModel();
    state.ResumeTiming();
    if (runInitialPropagation() != 0) state.SkipWithError("root propagation failed");
    benchmark::DoNotOptimize(chain[n - 1]->startMin);
    state.PauseTiming();
    destroyWorker();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_RootChain)
    ->Args({10000, 1})
    ->Args({100000, 1})
    ->Args({1000000, 1})
    ->Unit(benchmark::kMillisecond);
// The queue alone, for comparison; single runs, since 10^5 takes minutes.
BENCHMARK(BM_RootChain)->Args({10000, 0})->Args({100000, 0})->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
