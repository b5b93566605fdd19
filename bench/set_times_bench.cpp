// SetTimes: a search to its first solution over 1,000 intervals in 50 precedence chains (each
// iteration undoes the dive it measured; items are branches), and one selection over 500
// eligible candidates under StartMinEndMax and MinSlack (items are candidates scanned).
#include <benchmark/benchmark.h>

#include <random>

#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "propagators/interval/precedence.h"
#include "search/search_worker.h"
#include "search/set_times.h"
#include "search/set_times_scan.h"

namespace {

using namespace morvane;
using namespace morvane::worker;

// Builds a present interval of fixed length whose start lies in [sMin, sMax] and whose end range
// is that window shifted by the length; nbModelIntervals_ becomes index + 1, so callers must
// create intervals in index order.
IntervalVar* makeInterval(uint32_t index, int32_t sMin, int32_t sMax, int32_t length) {
  Worker& w = thisWorker();
  IntervalVar* v = w.createIntervalVar(index, Present, sMin, sMax, sMin + length, sMax + length,
                                       length, length, nullptr);
  w.nbModelIntervals_ = index + 1;
  return v;
}

void BM_SetTimesFirstSolution(benchmark::State& state) {
  constexpr uint32_t kChains = 50;
  constexpr uint32_t kPerChain = 20;
  createWorker(0, WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  // A fixed seed gives every run the same lengths, each in 1..10.
  std::mt19937 rng(7);
  uint32_t index = 0;
  for (uint32_t c = 0; c < kChains; ++c) {
    IntervalVar* previous = nullptr;
    for (uint32_t k = 0; k < kPerChain; ++k) {
      const int32_t length = int32_t(rng() % 10) + 1;
      IntervalVar* v = makeInterval(index++, 0, 100000, length);
      // Each interval after the first of its chain is linked by a precedence to the one before it,
      // so the 50 chains of 20 make the 1,000 intervals.
      if (previous) postPrecedence(previous, false, false, false, v, true, false, 0);
      previous = v;
    }
  }
  w.finishModel();
  if (runInitialPropagation() != 0) state.SkipWithError("root propagation failed");
  SetTimes& st = thisSearchWorker().setTimes_;
  st.prepare();
  SearchEngine& search = w.search_;
  search.strategy_ = &st;
  search.tag_ = st.tag_;
  uint64_t branches = 0;
  for (auto _ : state) {
    const TrailMark mark = w.pushChoice();
    const uint64_t before = search.nbBranches();
    // Both stack positions are set back to zero, so each run begins with an empty stack rather
    // than with what the previous iteration left there.
    search.stackTop_ = search.stackBottom_ = 0;
    search.failLimit_ = search.nbFails() + 1;  // the first solution's fail stops the run
    search.run();
    branches += search.nbBranches() - before;
    w.undoTo(mark);
  }
  // nbSolutions_ accumulates across iterations, so it equals the iteration count only if every run
  // stopped at exactly one solution.
  if (search.nbSolutions_ != uint64_t(state.iterations())) state.SkipWithError("a run found no solution");
  search.strategy_ = nullptr;
  state.SetItemsProcessed(int64_t(branches));
  destroyWorker();
}
BENCHMARK(BM_SetTimesFirstSolution)->Unit(benchmark::kMicrosecond);

void BM_SetTimesSelect(benchmark::State& state) {
  constexpr uint32_t kCandidates = 500;
  WorkerParameters params;
  params.setTimesExtendsCoef = 0;  // one window: every candidate eligible
  createWorker(0, params, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  std::mt19937 rng(11);
  for (uint32_t i = 0; i < kCandidates; ++i) {
    const int32_t s = int32_t(rng() % 1000);
    // Starts fall in 0..999 with up to 499 of slack and lengths in 1..20.
    makeInterval(i, s, s + int32_t(rng() % 500), int32_t(rng() % 20) + 1);
  }
  w.finishModel();
  if (runInitialPropagation() != 0) state.SkipWithError("root propagation failed");
  SetTimes& st = thisSearchWorker().setTimes_;
  st.prepare();
  st.setHeuristic(SetTimesHeuristic(state.range(0)));
  // The selection is never applied, so every iteration scans the same 500 candidates from the same
  // state.
  for (auto _ : state) benchmark::DoNotOptimize(st.select_(st, true));
  // The eligible range [firstActive_, eligibleEnd_) must cover all 500 candidates, or the items
  // count would overstate the scan.
  if (st.eligibleEnd_ - st.firstActive_ != kCandidates) state.SkipWithError("not all candidates eligible");
  state.SetItemsProcessed(int64_t(state.iterations()) * kCandidates);
  state.SetLabel(state.range(0) == StartMinEndMaxHeuristics ? "StartMinEndMax" : "MinSlack");
  destroyWorker();
}
BENCHMARK(BM_SetTimesSelect)->Arg(StartMinEndMaxHeuristics)->Arg(MinSlackHeuristics);

}  // namespace
