// Search steps per second: a depth-first enumeration of every solution of a chain of
// not-equal constraints, labelling each variable from its minimum, with the engine doing all
// backtracking. Items are branches taken. And a climb: x maximised one value at a time under a
// first choice on y, each solution coming back to that choice, so that the trail's compaction of
// the repeated saves there is paid within; items are solutions, and the counter gives the highest
// trail position reached in words. And the dive of the completion stage over n integers that
// nothing watches, items being its decisions: each costs the same whatever n, a dive its length.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "engine/int_var.h"
#include "engine/objective.h"
#include "engine/search_engine.h"
#include "engine/search_strategy.h"
#include "engine/worker.h"
#include "search/completion.h"
#include "search/search_worker.h"

namespace {

using namespace morvane::worker;

struct PairRecord {
  CallbackFn function;
  uint32_t next;
  IntVar* self;
  IntVar* other;
};

// x != y on the bounds once x is fixed.
int32_t notEqual(VarCallback* record, VarHeader*) {
  auto* r = reinterpret_cast<PairRecord*>(record);
  if (!r->self->isFixed()) return 0;
  const int32_t v = r->self->min;
  if (r->other->min == v && !r->other->setMin(v + 1)) return 1;
  if (r->other->max == v && !r->other->setMax(v - 1)) return 1;
  return 0;
}

class Labelling : public SearchStrategy {
public:
  explicit Labelling(std::vector<IntVar*> vars) : vars_(std::move(vars)) {}
  StepResult step() override {
    Worker& w = thisWorker();
    IntVar* var = nullptr;
    for (IntVar* v : vars_) {
      if (!v->isFixed()) {
        var = v;
        break;
      }
    }
    if (!var) return w.search_.onSolution();
    const int32_t value = var->min;
    const TrailMark mark = w.pushChoice();
    if (w.search_.countBranch()) return StepStop;
    if (var->setRange(value, value, Optional) && w.propagate() == 0) {
      auto* record = w.search_.pushChoicePoint(right, 16, mark);
      record->payload<IntVar*>()[0] = var;
      record->payload<int64_t>()[1] = value;
      return StepProgress;
    }
    if (w.search_.countFail() == StepStop) return StepStop;
    w.undoTo(mark);
    return applyRight(var, value);
  }

private:
  static StepResult right(ChoicePoint* record) {
    return applyRight(record->payload<IntVar*>()[0], int32_t(record->payload<int64_t>()[1]));
  }
  static StepResult applyRight(IntVar* var, int32_t value) {
    if (var->setMin(value + 1)) {
      const int r = thisWorker().propagate();
      if (r != 1) return StepResult(r);
    }
    return thisWorker().search_.countFail();
  }
  std::vector<IntVar*> vars_;
};

void BM_EnumerateNotEqualChain(benchmark::State& state) {
  const uint32_t n = uint32_t(state.range(0));
  createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  std::vector<IntVar*> vars;
  for (uint32_t i = 0; i < n; ++i) vars.push_back(w.createIntVar(i, true, 0, 3, nullptr));
  w.nbModelInts_ = n;
  for (uint32_t i = 0; i + 1 < n; ++i) {
    PairRecord a{notEqual, kNoCallback, vars[i], vars[i + 1]};
    PairRecord b{notEqual, kNoCallback, vars[i + 1], vars[i]};
    vars[i]->addCallback(&a, sizeof a);
    vars[i + 1]->addCallback(&b, sizeof b);
  }
  w.finishModel();
  if (w.propagate() != 0) state.SkipWithError("root failed");
  Labelling strategy(vars);
  w.search_.strategy_ = &strategy;
  const uint64_t before = w.search_.nbBranches();
  for (auto _ : state) {
    const TrailMark root = w.pushChoice();
    benchmark::DoNotOptimize(w.search_.run());
    w.undoTo(root);
  }
  state.SetItemsProcessed(int64_t(w.search_.nbBranches() - before));
  state.counters["solutions"] = double(w.search_.nbSolutions_) / double(state.iterations());
  w.search_.strategy_ = nullptr;
  destroyWorker();
}
BENCHMARK(BM_EnumerateNotEqualChain)->Arg(6)->Arg(9);

// Labels as `Labelling` does and notes the highest trail position.
class WatchedLabelling : public Labelling {
public:
  using Labelling::Labelling;
  StepResult step() override {
    highest = std::max(highest, thisWorker().trail_.mark());
    return Labelling::step();
  }
  uint64_t highest = 0;
};

void BM_ClimbUnderOneChoice(benchmark::State& state) {
  const int32_t top = int32_t(state.range(0));
  morvane::WorkerParameters params;
  params.relativeGapTolerance = 0;
  createWorker(0, params, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  IntVar* y = w.createIntVar(0, true, 0, 1, nullptr);
  IntVar* x = w.createIntVar(1, true, 0, top, nullptr);
  w.nbModelInts_ = 2;
  setObjective(false, x);
  w.finishModel();
  if (w.propagate() != 0) state.SkipWithError("root failed");
  WatchedLabelling strategy({y, x});
  w.search_.strategy_ = &strategy;
  const uint64_t before = w.search_.nbSolutions_;
  uint64_t highest = 0;
  for (auto _ : state) {
    const TrailMark root = w.pushChoice();
    // Each run climbs from the bottom again.
    w.search_.cut_ = ObjectiveCut();
    w.search_.cutGeneration_ = w.search_.appliedGeneration_ = 0;
    morvane::Solution::destroy(w.search_.best_);
    w.search_.best_ = nullptr;
    strategy.highest = root;
    benchmark::DoNotOptimize(w.search_.run());
    highest = std::max(highest, strategy.highest - root);
    w.undoTo(root);
  }
  state.SetItemsProcessed(int64_t(w.search_.nbSolutions_ - before));
  state.counters["trailWords"] = double(highest);
  w.search_.strategy_ = nullptr;
  destroyWorker();
}
BENCHMARK(BM_ClimbUnderOneChoice)->Arg(1000000)->Unit(benchmark::kMillisecond);

void BM_CompletionDiveOverFreeIntegers(benchmark::State& state) {
  const uint32_t n = uint32_t(state.range(0));
  createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  for (uint32_t i = 0; i < n; ++i) w.createIntVar(i, true, 0, 10, nullptr);
  w.nbModelInts_ = n;
  w.finishModel();
  if (w.propagate() != 0) state.SkipWithError("root failed");
  const uint64_t before = w.search_.nbBranches();
  for (auto _ : state) {
    const TrailMark root = w.pushChoice();
    completeByDive();
    w.undoTo(root);
  }
  if (w.search_.nbSolutions_ != uint64_t(state.iterations())) state.SkipWithError("a dive failed");
  state.SetItemsProcessed(int64_t(w.search_.nbBranches() - before));
  destroyWorker();
}
BENCHMARK(BM_CompletionDiveOverFreeIntegers)
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond);

}  // namespace
