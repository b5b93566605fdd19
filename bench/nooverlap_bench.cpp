// One noOverlap pass over n tasks whose orders are dirty: each iteration takes a choice, raises the
// startMin of two rotating tasks (so the orders need a refresh and a little sorting), runs the
// timetable or detectable-precedence pass directly, hands the deduction list back unapplied and
// undoes the choice.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/interval_update_list.h"
#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "propagators/resource/no_overlap.h"

namespace {

using namespace morvane::worker;

// Tasks about 12 apart with windows of 30, every third one with a compulsory part; feasible in
// start order.
Resource* buildTasks(uint32_t n, std::vector<IntervalVar*>& tasks) {
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t start = int32_t(12 * i);
    const int32_t length = 3 + int32_t((i * 7) % 8);
    const int32_t width = i % 3 == 0 ? 2 : 30;
    tasks.push_back(createIntervalVar(i, Present, start, start + width, start + length,
                                      start + width + length, length, length, nullptr));
  }
  Resource* r = createSequenceResource(tasks.data(), n, nullptr, 0);
  NoOverlap::post(r, nullptr);
  return r;
}

template <PassResult (*Pass)(Propagator*)>
void runPass(benchmark::State& state, uint32_t level) {
  const uint32_t n = uint32_t(state.range(0));
  morvane::WorkerParameters params;
  params.noOverlapPropagationLevel = level;
  createWorker(0, params, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  std::vector<IntervalVar*> tasks;
  Resource* r = buildTasks(n, tasks);
  w.finishModel();
  if (runInitialPropagation() != 0) state.SkipWithError("root propagation failed");
  uint32_t k = 0;
  for (auto _ : state) {
    const TrailMark m = w.pushChoice();
    k = (k + 5) % n;
    for (uint32_t t : {k, (k + n / 2) % n}) {
      IntervalVar* v = tasks[t];
      if (v->startMin < v->startMax) v->assignStartMin(v->startMin + 1);
    }
    w.varEventQueue_.clear();
    r->dirty_ |= kDirtyAll;
    PassResult p = Pass(&r->header);
    benchmark::DoNotOptimize(static_cast<IntervalUpdateList*>(p.argument)->size);
    w.intervalUpdateList_ = static_cast<IntervalUpdateList*>(p.argument);
    w.undoTo(m);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
  destroyWorker();
}

void BM_TimetablePass(benchmark::State& state) { runPass<NoOverlap::timetablePass>(state, 1); }
void BM_DetectablePrecedencesPass(benchmark::State& state) {
  runPass<NoOverlap::detectablePrecedencesPass>(state, 2);
}

BENCHMARK(BM_TimetablePass)->Arg(10)->Arg(50)->Arg(200);
BENCHMARK(BM_DetectablePrecedencesPass)->Arg(10)->Arg(50)->Arg(200);

}  // namespace
