// One pulse cumul pass over n tasks whose orders are dirty: each iteration takes a choice, raises the
// startMin of two rotating tasks (so the orders need a refresh and a little sorting), runs the
// timetable (discrete variant at capacity 10, general at capacity 1000) or the disjunctive pass
// directly, hands the deduction list back unapplied and undoes the choice. The model is not
// propagated beforehand, so every run makes the deductions of the root again (the counter
// `deductions` gives their number per run). `BM_Dive` runs whole propagations through the task
// events instead.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/bound_update_list.h"
#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "propagators/resource/cumul.h"
#include "resource_dive.h"
#include "search/search_worker.h"

namespace {

using namespace morvane::worker;

struct Layout {
  int32_t spacing;
  int32_t window;
  int32_t capacity;
  int32_t heightUnit;
  // Heights cycle through {7, 4, 3} units (the first one with a compulsory part, which the next
  // task cannot overlap) or, for the disjunctive pass, {6, 5}.
  bool tall;
};

// Tasks `spacing` apart with start windows of `window` (lengths 3 to 10), every third one with a
// compulsory part.
Resource* buildTasks(uint32_t n, const Layout& layout, std::vector<IntervalVar*>& tasks) {
  std::vector<int32_t> heights;
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t start = int32_t(layout.spacing * i);
    const int32_t length = 3 + int32_t((i * 7) % 8);
    const int32_t width = i % 3 == 0 ? 2 : layout.window;
    tasks.push_back(createIntervalVar(i, Present, start, start + width, start + length,
                                      start + width + length, length, length, nullptr));
    heights.push_back(layout.tall ? 6 - int32_t(i % 2) : layout.heightUnit * (i % 3 == 0 ? 7 : 5 - int32_t(i % 3)));
  }
  Resource* r = createPulseResource(tasks.data(), n, heights.data(), nullptr);
  Cumul::postCapacity(r, layout.capacity);
  return r;
}

void runPass(benchmark::State& state, PassFn pass, const Layout& layout, uint32_t level) {
  const uint32_t n = uint32_t(state.range(0));
  morvane::WorkerParameters params;
  params.cumulPropagationLevel = level;
  createWorker(0, params, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  std::vector<IntervalVar*> tasks;
  Resource* r = buildTasks(n, layout, tasks);
  w.finishModel();
  // Not propagated first: each run finds the deductions of the root again.
  if (!w.runStartCallbacks()) state.SkipWithError("height limits failed");
  w.varEventQueue_.clear();
  uint32_t k = 0;
  uint64_t deductions = 0;
  for (auto _ : state) {
    const TrailMark m = w.pushChoice();
    k = (k + 5) % n;
    for (uint32_t t : {k, (k + n / 2) % n}) {
      IntervalVar* v = tasks[t];
      if (v->startMin < v->startMax) v->assignStartMin(v->startMin + 1);
    }
    w.varEventQueue_.clear();
    r->dirty_ |= kDirtyAll;
    PassResult p = pass(&r->header);
    const auto* list = static_cast<BoundUpdateList*>(p.argument);
    if (!list->ok) state.SkipWithError("the pass failed");
    deductions += list->size;
    w.boundUpdateList_ = static_cast<BoundUpdateList*>(p.argument);
    w.undoTo(m);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
  state.counters["deductions"] = double(deductions) / double(state.iterations());
  destroyWorker();
}

void BM_TimetableDiscretePass(benchmark::State& state) {
  runPass(state, Cumul::timetableDiscretePass, {4, 20, 10, 1, false}, 1);
}
void BM_TimetablePass(benchmark::State& state) { runPass(state, Cumul::timetablePass, {4, 20, 1000, 100, false}, 1); }
void BM_DisjunctivePass(benchmark::State& state) { runPass(state, Cumul::disjunctivePass, {9, 12, 10, 1, true}, 3); }

// n tasks of heights 1 to 5 and lengths 1 to 20 under capacity 8, feasible by construction: two
// sequences side by side (heights 4 and 5 on the first, 1 to 3 shared), each with random gaps of
// a fifth of its load, every start window widened by up to 10 on each side. Seeded.
Resource* buildEnergy(uint32_t n, std::vector<IntervalVar*>& tasks) {
  std::mt19937 rng(n);
  int32_t end[2] = {0, 0};
  std::vector<int32_t> heights;
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t h = 1 + int32_t(rng() % 5);
    const int32_t length = 1 + int32_t(rng() % 20);
    const int lane = h >= 4 ? 0 : (end[0] <= end[1] ? 0 : 1);
    const int32_t start = end[lane] + int32_t(rng() % 5);
    end[lane] = start + length;
    const int32_t sMin = std::max(0, start - int32_t(rng() % 11));
    const int32_t sMax = start + int32_t(rng() % 11);
    tasks.push_back(createIntervalVar(i, Present, sMin, sMax, sMin + length, sMax + length, length, length, nullptr));
    heights.push_back(h);
  }
  Resource* r = createPulseResource(tasks.data(), n, heights.data(), nullptr);
  Cumul::postCapacity(r, 8);
  return r;
}

// The energy pass at the root (it deduces) or at the fixpoint of level 2 (it deduces nothing).
void BM_EnergyPass(benchmark::State& state) {
  const uint32_t n = uint32_t(state.range(0));
  const bool fixpoint = state.range(1) != 0;
  morvane::WorkerParameters params;
  params.cumulPropagationLevel = 2;
  createWorker(0, params, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  std::vector<IntervalVar*> tasks;
  Resource* r = buildEnergy(n, tasks);
  w.finishModel();
  if (fixpoint) {
    if (runInitialPropagation() != 0) state.SkipWithError("root propagation failed");
  } else {
    if (!w.runStartCallbacks()) state.SkipWithError("height limits failed");
    w.varEventQueue_.clear();
  }
  uint64_t deductions = 0;
  for (auto _ : state) {
    r->dirty_ |= kDirtyAll;
    PassResult p = Cumul::energyPass(&r->header);
    auto* list = static_cast<BoundUpdateList*>(p.argument);
    if (!list->ok) state.SkipWithError("the pass failed");
    deductions += list->size;
    w.boundUpdateList_ = list;
    // The pass queues itself after a deduction; the bench runs it directly instead.
    PropagatorQueue& q = w.propagatorQueues_[QueueLowest];
    while (!q.empty()) q.pop().propagator->queued = 0;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
  state.counters["deductions"] = double(deductions) / double(state.iterations());
  destroyWorker();
}

// The dive of resource_dive.h on the energy instance. Arguments: n and the
// CumulPropagationLevel.
void BM_Dive(benchmark::State& state) {
  morvane::WorkerParameters params;
  params.cumulPropagationLevel = uint32_t(state.range(1));
  runResourceDive(state, params,
                  [&](std::vector<IntervalVar*>& tasks) { return buildEnergy(uint32_t(state.range(0)), tasks); });
}

BENCHMARK(BM_TimetableDiscretePass)->Arg(30)->Arg(120);
BENCHMARK(BM_TimetablePass)->Arg(30)->Arg(120);
BENCHMARK(BM_DisjunctivePass)->Arg(120);
// Second argument: 0 at the root, 1 at the fixpoint.
BENCHMARK(BM_EnergyPass)->Args({50, 0})->Args({50, 1})->Args({200, 0})->Args({200, 1});
BENCHMARK(BM_Dive)->Args({50, 2})->Args({200, 2})->Args({50, 3})->Args({200, 3});

}  // namespace
