// Step functions of 1,000 steps: y = f(x) while x narrows one step at a time (each iteration
// raises x's minimum step by step under one choice, propagating after each raise, then undoes),
// and the earliest plus latest placement of an interval whose sum must lie in a range, from
// bounds that span the whole function.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "model/ast_node.h"
#include "propagators/interval/step_function.h"
#include "propagators/interval/step_function_sum.h"
#include "search/search_worker.h"

namespace {

using namespace morvane::worker;

constexpr int32_t kSteps = 1000;
constexpr int32_t kWidth = 10;

// Values (7 k) mod 13, or a ridge 0 .. 9 .. 0 peaking in the middle of the time line.
std::vector<morvane::model::StepPoint> steps(bool ridge) {
  std::vector<morvane::model::StepPoint> p;
  for (int32_t k = 0; k < kSteps; ++k) {
    const int32_t distance = k < kSteps / 2 ? kSteps / 2 - k : k - kSteps / 2;
    p.push_back({k * kWidth, ridge ? 9 - distance / 56 : (k * 7) % 13});
  }
  return p;
}

void BM_EvalWhileArgumentNarrows(benchmark::State& state) {
  createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  const auto p = steps(false);
  const StepFunction* f = makeStepFunction(p.data(), uint32_t(p.size()));
  IntVar* x = createIntVar(0, packRange(0, kSteps * kWidth - 1), Present, nullptr);
  IntVar* y = createIntVar(1, packRange(0, 12), Present, nullptr);
  IntStepFunctionEval::post(f, x, y);
  w.finishModel();
  if (runInitialPropagation() != 0) state.SkipWithError("root propagation failed");
  for (auto _ : state) {
    const TrailMark m = w.pushChoice();
    for (int32_t k = 1; k < kSteps; ++k) {
      if (!x->setMin(k * kWidth) || w.propagate() != 0) {
        state.SkipWithError("narrowing failed");
        break;
      }
    }
    benchmark::DoNotOptimize(y->min);
    w.undoTo(m);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * (kSteps - 1));
  destroyWorker();
}
BENCHMARK(BM_EvalWhileArgumentNarrows);

void BM_PlaceEarliestAndLatest(benchmark::State& state) {
  createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  const auto p = steps(true);
  const StepFunctionIntegral* f = makeStepFunctionIntegral(p.data(), uint32_t(p.size()));
  const int32_t end = kSteps * kWidth;
  IntervalVar* a = createIntervalVar(0, Optional, 0, end, 0, end + 400, 0, 400, nullptr);
  StepFunctionSumCallbackData d{};
  d.integral = f;
  d.lastStep = f->count - 1;
  for (auto _ : state) {
    const TrailMark m = w.pushChoice();
    // Only windows near the ridge reach the sum: both searches cross half of the steps.
    if (!d.placeEarliest(a, 3500, 3510)) {
      state.SkipWithError("no placement");
      break;
    }
    d.placeLatest(a, 3500, 3510);
    benchmark::DoNotOptimize(a->startMax);
    w.undoTo(m);
  }
  destroyWorker();
}
BENCHMARK(BM_PlaceEarliestAndLatest);

}  // namespace
