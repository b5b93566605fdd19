// One noOverlap pass over n tasks whose orders are dirty: each iteration takes a choice, raises the
// startMin of two rotating tasks (so the orders need a refresh and a little sorting), runs the
// timetable or detectable-precedence pass directly, hands the deduction list back unapplied and
// undoes the choice. `BM_Dive` runs whole propagations through the task events instead.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "engine/bound_update_list.h"
#include "engine/interval_update_list.h"
#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "propagators/resource/no_overlap.h"
#include "resource_dive.h"
#include "search/search_worker.h"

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

// n tasks of lengths 1 to 20 on a horizon 1.2 times their sum: a schedule in random order with
// random gaps, each start window widened around it by up to 30 on each side. Seeded, so
// every run measures the same instance.
Resource* buildLoose(uint32_t n, std::vector<IntervalVar*>& tasks) {
  std::mt19937 rng(n);
  std::vector<int32_t> lengths(n), order(n);
  int32_t sum = 0;
  for (uint32_t i = 0; i < n; ++i) {
    lengths[i] = 1 + int32_t(rng() % 20);
    sum += lengths[i];
    order[i] = int32_t(i);
  }
  std::shuffle(order.begin(), order.end(), rng);
  const int32_t horizon = sum + sum / 5;
  std::vector<int32_t> starts(n);
  int32_t t = 0, slack = horizon - sum;
  for (int32_t i : order) {
    const int32_t gap = slack > 0 ? int32_t(rng() % uint32_t(2 * slack / int32_t(n) + 1)) : 0;
    const int32_t g = std::min(gap, slack);
    t += g;
    slack -= g;
    starts[size_t(i)] = t;
    t += lengths[size_t(i)];
  }
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t w = 30;
    const int32_t sMin = std::max(0, starts[i] - int32_t(rng() % uint32_t(w + 1)));
    const int32_t sMax = std::min(horizon - lengths[i], starts[i] + int32_t(rng() % uint32_t(w + 1)));
    tasks.push_back(createIntervalVar(i, Present, sMin, sMax, sMin + lengths[i], sMax + lengths[i], lengths[i],
                                      lengths[i], nullptr));
  }
  Resource* r = createSequenceResource(tasks.data(), n, nullptr, 0);
  NoOverlap::post(r, nullptr);
  return r;
}

// One run of a pass on the loose instance, at the root (it deduces) or after propagation to the
// fixpoint (it deduces nothing); `deductions` counts the items of a run.
template <class List, PassResult (*Pass)(Propagator*)>
void runLoose(benchmark::State& state, uint32_t level, List* Worker::*slot) {
  const uint32_t n = uint32_t(state.range(0));
  const bool fixpoint = state.range(1) != 0;
  morvane::WorkerParameters params;
  params.noOverlapPropagationLevel = level;
  createWorker(0, params, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  std::vector<IntervalVar*> tasks;
  Resource* r = buildLoose(n, tasks);
  w.finishModel();
  if (fixpoint) {
    if (runInitialPropagation() != 0) state.SkipWithError("root propagation failed");
  } else {
    w.varEventQueue_.clear();
  }
  uint64_t deductions = 0;
  for (auto _ : state) {
    r->dirty_ |= kDirtyAll;
    PassResult p = Pass(&r->header);
    auto* list = static_cast<List*>(p.argument);
    if (!list->ok) state.SkipWithError("the pass failed");
    deductions += list->size;
    w.*slot = list;
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
  state.counters["deductions"] = double(deductions) / double(state.iterations());
  destroyWorker();
}

void BM_NotFirstNotLastPass(benchmark::State& state) {
  runLoose<BoundUpdateList, NoOverlap::notFirstNotLastPass>(state, 3, &Worker::boundUpdateList_);
}
void BM_EdgeFindingPass(benchmark::State& state) {
  runLoose<IntervalUpdateList, NoOverlap::edgeFindingPass>(state, 4, &Worker::intervalUpdateList_);
}

// The dive of resource_dive.h on the loose instance. Arguments: n and the
// NoOverlapPropagationLevel.
void BM_Dive(benchmark::State& state) {
  morvane::WorkerParameters params;
  params.noOverlapPropagationLevel = uint32_t(state.range(1));
  runResourceDive(state, params,
                  [&](std::vector<IntervalVar*>& tasks) { return buildLoose(uint32_t(state.range(0)), tasks); });
}

BENCHMARK(BM_TimetablePass)->Arg(10)->Arg(50)->Arg(200);
BENCHMARK(BM_Dive)->Args({50, 2})->Args({200, 2})->Args({50, 4})->Args({200, 4});
BENCHMARK(BM_DetectablePrecedencesPass)->Arg(10)->Arg(50)->Arg(200);
// Second argument: 0 at the root (deduces), 1 at the fixpoint.
BENCHMARK(BM_NotFirstNotLastPass)->Args({50, 0})->Args({50, 1})->Args({200, 0})->Args({200, 1});
BENCHMARK(BM_EdgeFindingPass)->Args({50, 0})->Args({50, 1})->Args({200, 0})->Args({200, 1});

}  // namespace
