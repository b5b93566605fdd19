// N-ary sums of 15 terms: one demon pass at the fixpoint (the early exit), and n independent sums
// whose results are narrowed under a new choice each iteration, propagated to the fixpoint (every
// term narrowed) and undone.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/int_var.h"
#include "engine/worker.h"
#include "propagators/expr/sum_r.h"
#include "search/search_worker.h"

namespace {

using namespace morvane::worker;

constexpr uint32_t kTerms = 15;

// n sums r == x1 + ... + x15 with every x in [0, 100]; returns the results.
std::vector<IntVar*> buildSums(uint32_t n) {
  Worker& w = thisWorker();
  std::vector<IntVar*> rs;
  for (uint32_t i = 0; i < n; ++i) {
    IntVar* r = w.createIntVar(w.nextIntId_++, true, 0, 1500, nullptr);
    uint32_t words[kTerms];
    for (uint32_t t = 0; t < kTerms; ++t) {
      words[t] = w.refOf(w.createIntVar(w.nextIntId_++, true, 0, 100, nullptr));
    }
    postSumTree(SumShape::Var, r, words, nullptr, kTerms);
    rs.push_back(r);
  }
  w.finishModel();
  return rs;
}

void BM_SumR15EarlyExit(benchmark::State& state) {
  createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  std::vector<IntVar*> rs = buildSums(1);
  if (w.propagate() != 0) state.SkipWithError("root propagation failed");
  VarCallback* record = w.callbackAllocator_.at<VarCallback>(rs[0]->header.firstCallback);
  for (auto _ : state) {
    benchmark::DoNotOptimize(SumR::propagateVar(record, &rs[0]->header));
  }
  destroyWorker();
}

void BM_SumR15Propagate(benchmark::State& state) {
  const uint32_t n = uint32_t(state.range(0));
  createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  std::vector<IntVar*> rs = buildSums(n);
  if (w.propagate() != 0) state.SkipWithError("root propagation failed");
  int32_t shift = 0;
  for (auto _ : state) {
    TrailMark m = w.pushChoice();
    shift = (shift + 1) % 5;
    for (IntVar* r : rs) {
      if (!r->setRange(1400 + shift, 1450 + shift, 0)) state.SkipWithError("narrowing failed");
    }
    if (w.propagate() != 0) state.SkipWithError("propagation failed");
    benchmark::DoNotOptimize(rs[0]->min);
    w.undoTo(m);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
  destroyWorker();
}

BENCHMARK(BM_SumR15EarlyExit);
BENCHMARK(BM_SumR15Propagate)->Arg(1000);

}  // namespace
