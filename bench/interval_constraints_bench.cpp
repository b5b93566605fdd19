// The callbacks of precedence energy and alternative costs over long lists.
//  - EnergyGeneral/50: the general precedence-energy callback (Before) over 50 present tasks of
//    heights 1 to 4 on a capacity of 10, called directly on a task's record: one sort of an
//    already sorted work list and one walk, the bound already pushed.
//  - EnergyGeneralMoved/50: a choice that moves one task's startMin, propagates (the callback
//    re-sorts from the order the last run left) and is undone.
//  - CostScan/20: the cost callback of an alternative cost with a present main over 20 optional
//    options, called directly: one scan, the cost already narrowed.
//  - CostOptionAbsent/20: a choice that makes one option absent and propagates (the option's and
//    the cost's callbacks run), then is undone.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "propagators/interval/alternative_cost.h"
#include "propagators/interval/precedence_energy.h"
#include "search/search_worker.h"

namespace {

using namespace morvane::worker;

struct EnergySetup {
  IntervalVar* target = nullptr;
  std::vector<IntervalVar*> tasks;
};

EnergySetup buildEnergy(Worker& w, uint32_t n) {
  EnergySetup s;
  s.target = w.createIntervalVar(w.nextIntervalId_++, Optional, 0, 100000, 0, 100010, 0, 10, nullptr);
  std::vector<int32_t> heights;
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t start = int32_t((i * 37) % 300);
    const int32_t length = 5 + int32_t(i % 7);
    s.tasks.push_back(w.createIntervalVar(w.nextIntervalId_++, Present, start, start + 500, start + length,
                                          start + 500 + length, length, length, nullptr));
    heights.push_back(1 + int32_t(i % 4));
  }
  postPrecedenceEnergy(true, s.target, s.tasks.data(), n, heights.data(), 10);
  w.finishModel();
  return s;
}

void BM_EnergyGeneral(benchmark::State& state) {
  const uint32_t n = uint32_t(state.range(0));
  createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  EnergySetup s = buildEnergy(w, n);
  if (w.propagate() != 0) state.SkipWithError("root propagation failed");
  VarCallback* record = w.callbackAllocator_.at<VarCallback>(s.tasks[0]->header.firstCallback);
  for (auto _ : state) {
    benchmark::DoNotOptimize(PrecedenceEnergyBefore::propagate(record, &s.tasks[0]->header));
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  destroyWorker();
}

void BM_EnergyGeneralMoved(benchmark::State& state) {
  const uint32_t n = uint32_t(state.range(0));
  createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  EnergySetup s = buildEnergy(w, n);
  if (w.propagate() != 0) state.SkipWithError("root propagation failed");
  uint32_t k = 0;
  for (auto _ : state) {
    const TrailMark m = w.pushChoice();
    IntervalVar* t = s.tasks[k];
    k = (k + 7) % n;
    const int ok = t->setAttributeRange(AttrStart, packRange(t->startMin + 150, t->startMax), Optional, kReasonSearch);
    benchmark::DoNotOptimize(ok && w.propagate() == 0);
    w.undoTo(m);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  destroyWorker();
}

struct CostSetup {
  IntVar* cost = nullptr;
  std::vector<IntervalVar*> options;
};

CostSetup buildCost(Worker& w, uint32_t n) {
  CostSetup s;
  IntervalVar* main = w.createIntervalVar(w.nextIntervalId_++, Present, 0, 1000, 0, 2000, 10, 40, nullptr);
  std::vector<int32_t> weights;
  for (uint32_t i = 0; i < n; ++i) {
    s.options.push_back(w.createIntervalVar(w.nextIntervalId_++, Optional, 0, 1000, 10, 1040, 10, 40, nullptr));
    weights.push_back(int32_t((i * 13) % 50));
  }
  s.cost = createAuxIntVar(packRange(-1073741823, 1073741823), Present);
  IntAlternativeCost::post(s.cost, main, s.options.data(), n, weights.data());
  w.finishModel();
  return s;
}

void BM_CostScan(benchmark::State& state) {
  const uint32_t n = uint32_t(state.range(0));
  createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  CostSetup s = buildCost(w, n);
  if (w.propagate() != 0) state.SkipWithError("root propagation failed");
  VarCallback* record = w.callbackAllocator_.at<VarCallback>(s.cost->header.firstCallback);
  for (auto _ : state) {
    benchmark::DoNotOptimize(record->function(record, &s.cost->header));
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  destroyWorker();
}

void BM_CostOptionAbsent(benchmark::State& state) {
  const uint32_t n = uint32_t(state.range(0));
  createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  CostSetup s = buildCost(w, n);
  if (w.propagate() != 0) state.SkipWithError("root propagation failed");
  uint32_t k = 0;
  for (auto _ : state) {
    const TrailMark m = w.pushChoice();
    IntervalVar* o = s.options[k];
    k = (k + 3) % n;
    benchmark::DoNotOptimize(o->setAbsent() && w.propagate() == 0);
    w.undoTo(m);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  destroyWorker();
}

BENCHMARK(BM_EnergyGeneral)->Arg(50);
BENCHMARK(BM_EnergyGeneralMoved)->Arg(50);
BENCHMARK(BM_CostScan)->Arg(20);
BENCHMARK(BM_CostOptionAbsent)->Arg(20);

}  // namespace
