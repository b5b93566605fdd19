// x <=lex y over 1,000 pairs of integer variables in [0, 9]. Each iteration, under one choice,
// fixes the pairs equal one after the other from the front, propagating after each pair, so the
// watch moves over every position; then it undoes everything. Items: pairs passed by the watch.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/int_var.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "propagators/interval/lex.h"
#include "search/search_worker.h"

namespace {

using namespace morvane::worker;

void BM_LexWatchMoves(benchmark::State& state) {
  const uint32_t n = uint32_t(state.range(0));
  createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  std::vector<IntVar*> xs, ys;
  std::vector<LexOperandPair> pairs;
  for (uint32_t i = 0; i < n; ++i) {
    xs.push_back(w.createIntVar(2 * i, true, 0, 9, nullptr));
    ys.push_back(w.createIntVar(2 * i + 1, true, 0, 9, nullptr));
    pairs.push_back({LexVar, reinterpret_cast<uintptr_t>(xs.back()), LexVar, reinterpret_cast<uintptr_t>(ys.back())});
  }
  LexPairs* r = IntLex::post(pairs.data(), n);
  w.finishModel();
  if (runInitialPropagation() != 0) state.SkipWithError("root propagation failed");
  int32_t value = 0;
  for (auto _ : state) {
    const TrailMark m = w.pushChoice();
    value = (value + 1) % 10;
    for (uint32_t i = 0; i < n; ++i) {
      if (!xs[i]->setValue(value) || !ys[i]->setValue(value) || w.propagate() != 0) {
        state.SkipWithError("the order failed");
        break;
      }
    }
    benchmark::DoNotOptimize(r->watch_);
    w.undoTo(m);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
  destroyWorker();
}

BENCHMARK(BM_LexWatchMoves)->Arg(1000);

}  // namespace
