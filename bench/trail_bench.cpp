// A mark/undo cycle over 1,000 changes of distinct variables.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/int_var.h"
#include "engine/worker.h"
#include "search/search_worker.h"

namespace {

using namespace morvane::worker;

// Builds 1,000 integer variables with bounds 0 to 1000, then times choice, bound change and undo.
// Because undoTo returns every min to its value at the mark, the `+ 1` never builds up across
// iterations.
void BM_MarkUndoCycle1000Changes(benchmark::State& state) {
  createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  std::vector<IntVar*> vars;
  for (uint32_t i = 0; i < 1000; ++i) vars.push_back(w.createIntVar(i, true, 0, 1000, nullptr));
  // The model is finished before any mark is taken, so every mark timed in the loop lies above
  // whatever trail floor finishing sets.
  w.finishModel();
  for (auto _ : state) {
    TrailMark m = w.pushChoice();
    for (IntVar* v : vars) benchmark::DoNotOptimize(v->setMin(v->min + 1));
    w.undoTo(m);
  }
  // One item per bound change, so the reported rate is changes per second.
  state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
  // Releases the worker, so the next benchmark's createWorker starts from a fresh worker.
  destroyWorker();
}
BENCHMARK(BM_MarkUndoCycle1000Changes);

// Raw one-word saves, which cross chunks, and their undo.
void BM_Save32AndUndo(benchmark::State& state) {
  createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  uint32_t word = 0;
  for (auto _ : state) {
    TrailMark m = w.trail_.mark();
    // Every entry saves the same word; only the entry count (100,000) matters.
    for (int i = 0; i < 100000; ++i) w.trail_.save32(&word);
    w.undoTo(m);
  }
  // One item per saved word.
  state.SetItemsProcessed(int64_t(state.iterations()) * 100000);
  destroyWorker();
}
BENCHMARK(BM_Save32AndUndo);

}  // namespace
