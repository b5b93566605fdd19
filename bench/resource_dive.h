#pragma once
// A SetTimes-like dive on one resource through the real event path, shared by the noOverlap and
// cumul benchmarks: each iteration takes a choice, fixes the start of the unfixed task with the
// smallest startMin to that value and propagates to the fixpoint, so the task callbacks dirty the
// orders and the queued passes refresh the ones they read. When every start is fixed, or a choice
// fails, the dive is undone to the root and starts again (counter `dives`). Unlike the pass
// benchmarks, which dirty every order by hand, this measures the refreshes the events cause.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "search/search_worker.h"

namespace morvane::worker {

// `build(tasks)` creates and posts the resource on the fresh worker.
template <class Build>
void runResourceDive(benchmark::State& state, const WorkerParameters& params, Build build) {
  createWorker(0, params, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  std::vector<IntervalVar*> tasks;
  build(tasks);
  w.finishModel();
  if (runInitialPropagation() != 0) state.SkipWithError("root propagation failed");
  const TrailMark root = w.pushChoice();
  uint64_t dives = 0;
  for (auto _ : state) {
    IntervalVar* next = nullptr;
    for (IntervalVar* v : tasks) {
      if (v->startMin < v->startMax && (next == nullptr || v->startMin < next->startMin)) next = v;
    }
    bool over = next == nullptr;
    if (!over) {
      w.pushChoice();
      over = next->setAttributeRange(AttrStart, packRange(next->startMin, next->startMin), Optional, kReasonSearch) == 0;
      if (over) w.varEventQueue_.clear();
      over = over || w.propagate() != 0;
    }
    if (over) {
      w.undoTo(root);
      ++dives;
    }
  }
  state.counters["dives"] = double(dives);
  destroyWorker();
}

}  // namespace morvane::worker
