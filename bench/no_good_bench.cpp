// No-good propagation and literal application.
// - BM_NoGoodDive: 1,000 no-goods of 8 literals (seven positive bounds, the last one refuted)
//   over 200 integer variables; each iteration fixes the variables one by one to their minimum,
//   propagating after each, then undoes the whole dive. Items are the fixes.
// - BM_ApplyLiteral/k: applying one literal of kind k (on an optional variable, so that it
//   changes presence or a bound) and undoing it.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "propagators/interval/no_good.h"
#include "search/search_worker.h"

namespace {

using namespace morvane::worker;

uint64_t range(int32_t lo, int32_t hi) { return uint64_t(uint32_t(lo)) | (uint64_t(uint32_t(hi)) << 32); }

void BM_NoGoodDive(benchmark::State& state) {
  constexpr uint32_t kVars = 200;
  constexpr uint32_t kNoGoods = 1000;
  constexpr uint32_t kLiterals = 8;
  createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  setModelIntVarCount(kVars);
  std::vector<IntVar*> vars;
  for (uint32_t i = 0; i < kVars; ++i) vars.push_back(createIntVar(i, range(0, 9), Present, nullptr));
  std::mt19937 rng(7);
  Literal literals[kLiterals];
  for (uint32_t g = 0; g < kNoGoods; ++g) {
    for (uint32_t j = 0; j < kLiterals; ++j) {
      const bool upper = rng() & 1;
      literals[j] = {upper ? LiteralKind::IntLe : LiteralKind::IntGe, vars[rng() % kVars],
                     int32_t(upper ? 3 + rng() % 5 : 2 + rng() % 5), uint8_t(j + 1 < kLiterals ? 1 : 0)};
    }
    NoGood::post(literals, kLiterals);
  }
  w.finishModel();
  if (runInitialPropagation() != 0) state.SkipWithError("root propagation failed");
  int64_t fixes = 0;
  int64_t failedDives = 0;
  for (auto _ : state) {
    const TrailMark m = w.pushChoice();
    for (IntVar* x : vars) {
      ++w.stamp_;
      ++fixes;
      if (x->isFixed()) continue;
      if (!applyLiteral(LiteralKind::IntLe, x, x->min, kReasonSearch) || w.propagate() != 0) {
        ++failedDives;
        break;
      }
    }
    w.undoTo(m);
  }
  state.SetItemsProcessed(fixes);
  state.counters["failedDives"] = double(failedDives);
  destroyWorker();
}

void BM_ApplyLiteral(benchmark::State& state) {
  const auto kind = LiteralKind(state.range(0));
  createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  setModelIntVarCount(1);
  setModelIntervalVarCount(1);
  IntVar* x = createIntVar(0, range(0, 100), Optional, nullptr);
  IntervalVar* t = createIntervalVar(0, Optional, 0, 100, 10, 110, 10, 10, nullptr);
  void* var = isIntLiteralKind(kind) ? static_cast<void*>(x) : static_cast<void*>(t);
  w.finishModel();
  for (auto _ : state) {
    const TrailMark m = w.pushChoice();
    benchmark::DoNotOptimize(applyLiteral(kind, var, 50, kReasonNoGood));
    w.undoTo(m);
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  destroyWorker();
}

BENCHMARK(BM_NoGoodDive);
BENCHMARK(BM_ApplyLiteral)->DenseRange(0, 15);

}  // namespace
