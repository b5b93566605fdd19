// One reservoir pass over n steps: n / 2 producers adding their amount at the end of their
// interval and n / 2 consumers taking the same amount at their start, each consumer's window
// opening a little before its producer's, under the level range [0, 400]. Heights lie in 20..99,
// so the level pass's lookups are tables with DiscreteLowCapacityLimit 128 and staircases with 0;
// the strong level pass has one variant. Each iteration takes a choice, raises the startMin of two
// rotating intervals (the refresh re-sorts a little), runs the pass directly, hands its list back
// unapplied and undoes the choice. Nothing settles: the root deductions (counter `deductions`) are
// made again on every run.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/bound_update_list.h"
#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "propagators/resource/reservoir.h"
#include "search/search_worker.h"

namespace {

using namespace morvane::worker;

Reservoir* buildSteps(uint32_t n, std::vector<IntervalVar*>& intervals) {
  std::vector<ReservoirStepInput> steps;
  for (uint32_t i = 0; i < n; ++i) {
    const bool producer = i % 2 == 0;
    const int32_t base = int32_t(10 * (i / 2)) + (producer ? 4 : 0);
    const int32_t length = 3 + int32_t(i % 4);
    IntervalVar* x = createIntervalVar(i, Present, base, base + 12, base + length, base + 12 + length, length,
                                       length, nullptr);
    intervals.push_back(x);
    const int32_t amount = 20 + int32_t(((i / 2) * 37) % 80);
    ReservoirStepInput in{};
    in.timeKind = producer ? StepAtEnd : StepAtStart;
    in.time = reinterpret_cast<uint64_t>(x);
    in.heightKind = ReservoirStepInput::kInputConstant;
    in.height = uint64_t(uint32_t(producer ? amount : -amount));
    steps.push_back(in);
  }
  Reservoir* r = Reservoir::post(steps.data(), n);
  r->restrictLevel(packRange(0, 400));
  return r;
}

void runPass(benchmark::State& state, PassFn pass, int32_t limit) {
  const uint32_t n = uint32_t(state.range(0));
  morvane::WorkerParameters params;
  params.discreteLowCapacityLimit = limit;
  createWorker(0, params, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  std::vector<IntervalVar*> intervals;
  Reservoir* r = buildSteps(n, intervals);
  w.finishModel();
  w.varEventQueue_.clear();
  uint32_t k = 0;
  uint64_t deductions = 0;
  for (auto _ : state) {
    const TrailMark m = w.pushChoice();
    k = (k + 5) % n;
    for (uint32_t t : {k, (k + n / 2) % n}) {
      IntervalVar* v = intervals[t];
      if (v->startMin < v->startMax) v->assignStartMin(v->startMin + 1);
    }
    w.varEventQueue_.clear();
    PassResult p = pass(&r->header);
    auto* list = static_cast<BoundUpdateList*>(p.argument);
    if (!list->ok) state.SkipWithError("the pass failed");
    deductions += list->size;
    w.boundUpdateList_ = list;
    w.undoTo(m);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
  state.counters["deductions"] = double(deductions) / double(state.iterations());
  destroyWorker();
}

void BM_ReservoirLevelPassTables(benchmark::State& state) { runPass(state, Reservoir::levelPass, 128); }
void BM_ReservoirLevelPassStaircases(benchmark::State& state) { runPass(state, Reservoir::levelPass, 0); }
void BM_ReservoirStrongLevelPass(benchmark::State& state) { runPass(state, Reservoir::strongLevelPass, 0); }

}  // namespace

BENCHMARK(BM_ReservoirLevelPassTables)->Arg(100)->Arg(1000);
BENCHMARK(BM_ReservoirLevelPassStaircases)->Arg(100)->Arg(1000);
BENCHMARK(BM_ReservoirStrongLevelPass)->Arg(100)->Arg(1000);
