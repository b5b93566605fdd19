// Partial-order schedules as LNS uses them at every step. Job shop: a 20 x 15 instance (300
// intervals, 15 noOverlaps, job precedences) and a greedy solution of it; building its schedule,
// and imposing it (then undoing) with no interval relaxed and with 10 % relaxed, so that arcs are
// relinked. Cumul: both builders on 120 pulses of heights 1..5 under capacity 10, placed greedily.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/random.h"
#include "engine/worker.h"
#include "model/solution.h"
#include "propagators/interval/precedence.h"
#include "propagators/resource/no_overlap.h"
#include "propagators/resource/resource.h"
#include "search/pos/builders.h"
#include "search/pos/imposer.h"
#include "search/search_worker.h"

namespace {

using namespace morvane::worker;
using morvane::ObjectiveValue;
using morvane::Solution;

// 20 jobs of 15 steps give 300 intervals; kHorizon bounds every start window.
constexpr uint32_t kJobs = 20;
constexpr uint32_t kMachines = 15;
constexpr int32_t kHorizon = 100000;

// Interval j * kMachines + k is step k of job j; the model and a greedy schedule of it.
Solution* buildJobShop() {
  // A fixed seed yields the same instance and greedy solution on every run.
  Random random;
  random.seed(7, 0);
  std::vector<IntervalVar*> ops;
  std::vector<std::vector<IntervalVar*>> machines(kMachines);
  std::vector<int32_t> jobReady(kJobs, 0), machineReady(kMachines, 0);
  std::vector<uint32_t> machineOf(kJobs * kMachines);
  std::vector<int32_t> length(kJobs * kMachines);
  for (uint32_t j = 0; j < kJobs; ++j) {
    std::vector<uint32_t> order(kMachines);
    for (uint32_t k = 0; k < kMachines; ++k) order[k] = k;
    // Only swaps are applied, so each job visits every machine exactly once, in a random order.
    for (uint32_t k = 0; k < kMachines; ++k) std::swap(order[k], order[random.uniformInt(kMachines)]);
    for (uint32_t k = 0; k < kMachines; ++k) {
      const uint32_t i = j * kMachines + k;
      machineOf[i] = order[k];
      length[i] = 1 + int32_t(random.uniformInt(99));
      IntervalVar* v = createIntervalVar(i, Present, 0, kHorizon, length[i], kHorizon + length[i], length[i],
                                         length[i], nullptr);
      ops.push_back(v);
      machines[order[k]].push_back(v);
      // ops[i - 1] is step k - 1 of the same job, because i = j * kMachines + k and k > 0.
      if (k > 0) postPrecedence(ops[i - 1], false, true, false, v, true, true, 0);
    }
  }
  // Each machine registers its builder as the translation registers it.
  for (auto& m : machines) {
    Resource* r = createSequenceResource(m.data(), uint32_t(m.size()), nullptr, 0);
    // The builder is registered only when posting returns true.
    if (NoOverlap::post(r, nullptr)) thisSearchWorker().posPacker_.registerBuilder(r, buildNoOverlapPos);
  }
  setModelIntervalVarCount(kJobs * kMachines);
  // Steps in round-robin order of the jobs, each as early as its job and machine allow.
  Solution* s = Solution::create(0, kJobs * kMachines, ObjectiveValue::none(true));
  for (uint32_t k = 0; k < kMachines; ++k) {
    for (uint32_t j = 0; j < kJobs; ++j) {
      const uint32_t i = j * kMachines + k;
      // Round-robin by step means a job's earlier steps are always placed before its later ones;
      // for example, with jobReady 40 and machineReady 55 the step starts at 55, and both clocks
      // then move to its end.
      const int32_t start = std::max(jobReady[j], machineReady[machineOf[i]]);
      s->setInterval(i, start, start + length[i]);
      jobReady[j] = machineReady[machineOf[i]] = start + length[i];
    }
  }
  return s;
}

// Owns the worker for the length of one benchmark function: the constructor creates it with the
// chosen discrete POS algorithm, and the destructor frees the solution before destroying the
// worker, so teardown also happens on skipped runs.
struct JobShop {
  Solution* solution = nullptr;
  explicit JobShop(uint32_t discrete = 0) {
    morvane::WorkerParameters params;
    params.lnsDiscretePOSAlgorithm = discrete;
    createWorker(0, params, nullptr, nullptr, nullptr, nullptr);
  }
  ~JobShop() {
    Solution::destroy(solution);
    destroyWorker();
  }
};

void BM_BuildJobShopPos(benchmark::State& state) {
  JobShop shop;
  shop.solution = buildJobShop();
  Worker& w = thisWorker();
  w.finishModel();
  // prepare runs after finishModel and before any buildPos.
  thisSearchWorker().posPacker_.prepare();
  for (auto _ : state) {
    PartialOrderSchedule* s = thisSearchWorker().posPacker_.buildPos(shop.solution);
    benchmark::DoNotOptimize(s->parts()[0]);
    // Each schedule is freed in the same iteration, so the timing covers one build and one
    // destroy.
    PartialOrderSchedule::destroy(s);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kJobs * kMachines);
}
BENCHMARK(BM_BuildJobShopPos);

// Arg: percent of the intervals relaxed.
void BM_ImposeJobShopPos(benchmark::State& state) {
  JobShop shop;
  shop.solution = buildJobShop();
  Worker& w = thisWorker();
  w.finishModel();
  if (runInitialPropagation() != 0) state.SkipWithError("root propagation failed");
  thisSearchWorker().posPacker_.prepare();
  PartialOrderSchedule* schedule = thisSearchWorker().posPacker_.buildPos(shop.solution);
  Random random;
  random.seed(11, 0);
  std::vector<uint32_t> relaxed;
  const uint32_t n = kJobs * kMachines;
  for (uint32_t i = 0; i < n; ++i) {
    // With argument 0 nothing is chosen, since no unsigned value is below 0; with 10, roughly 30
    // of the 300 intervals are chosen, and the same set is used in every iteration.
    if (random.uniformInt(100) < uint32_t(state.range(0))) relaxed.push_back(i);
  }
  for (auto _ : state) {
    const TrailMark m = w.pushChoice();
    // The relaxed marks apply only around impose and are cleared before the undo, so each
    // iteration starts from the same state.
    for (uint32_t i : relaxed) setRelaxed(i);
    const bool ok = schedule->impose();
    for (uint32_t i : relaxed) clearRelaxed(i);
    if (!ok) state.SkipWithError("imposing failed");
    // impose leaves its events unpropagated; they are dropped so the undo starts from an empty
    // queue.
    w.varEventQueue_.clear();
    w.undoTo(m);
  }
  PartialOrderSchedule::destroy(schedule);
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
}
BENCHMARK(BM_ImposeJobShopPos)->Arg(0)->Arg(10);

// 120 pulses of heights 1..5 under capacity 10, each placed at the earliest time it fits.
Resource* buildCumul(Solution*& solution) {
  constexpr uint32_t n = 120;
  constexpr int32_t capacity = 10;
  Random random;
  random.seed(5, 0);
  std::vector<IntervalVar*> tasks;
  std::vector<int32_t> heights, lengths, starts;
  for (uint32_t i = 0; i < n; ++i) {
    lengths.push_back(1 + int32_t(random.uniformInt(20)));
    heights.push_back(1 + int32_t(random.uniformInt(5)));
    tasks.push_back(createIntervalVar(i, Present, 0, kHorizon, lengths[i], kHorizon + lengths[i], lengths[i],
                                      lengths[i], nullptr));
  }
  // Sums the heights of the pulses placed so far that cover time t; the placement loop calls it
  // once per time point tried.
  auto usage = [&](int32_t t) {
    int32_t u = 0;
    for (uint32_t k = 0; k < starts.size(); ++k) {
      if (starts[k] <= t && t < starts[k] + lengths[k]) u += heights[k];
    }
    return u;
  };
  // Scans start times upward until every point of [s, s + length) keeps usage + height ≤ 10; this
  // always ends, because heights are at most 5 and usage falls to 0 past the last placed pulse.
  for (uint32_t i = 0; i < n; ++i) {
    int32_t s = 0;
    for (;;) {
      bool fits = true;
      for (int32_t t = s; t < s + lengths[i] && fits; ++t) fits = usage(t) + heights[i] <= capacity;
      if (fits) break;
      ++s;
    }
    starts.push_back(s);
  }
  Resource* r = createPulseResource(tasks.data(), n, heights.data(), nullptr);
  // The capacity is set directly on the resource, since createPulseResource does not receive it
  // here.
  r->capacity_ = capacity;
  setModelIntervalVarCount(n);
  solution = Solution::create(0, n, ObjectiveValue::none(true));
  for (uint32_t i = 0; i < n; ++i) solution->setInterval(i, starts[i], starts[i] + lengths[i]);
  return r;
}

// Arg: LNSDiscretePOSAlgorithm (0 flow, 1 splitting).
void BM_BuildCumulPos(benchmark::State& state) {
  // JobShop only holds the worker here, with the argument selecting the discrete algorithm; the
  // solution comes from buildCumul.
  JobShop engine(uint32_t(state.range(0)));
  Resource* r = buildCumul(engine.solution);
  Worker& w = thisWorker();
  w.finishModel();
  thisSearchWorker().posPacker_.prepare();
  for (auto _ : state) {
    PosPart* part = buildCumulPos(&thisSearchWorker().posPacker_, r, engine.solution);
    benchmark::DoNotOptimize(part->totalSize);
    // The part is freed with its size rounded up to a multiple of 64, so a totalSize of 100 frees
    // 128.
    freeBigPage(w.bigPageAllocator_, part, (uint64_t(part->totalSize) + 63) / 64 * 64);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * 120);
}
BENCHMARK(BM_BuildCumulPos)->Arg(0)->Arg(1);

}  // namespace
