// Propagation of boolean expressions: n independent r == x1 and x2 kept by root demons, n clauses
// x1 or x2 posted as constraints, and the same two forms of the fused range test x1 + x2 in
// [5, 12]. Each iteration makes one choice over every instance (r fixed to 1, x1 fixed to 0, or
// x1 narrowed to [8, 10]), propagates to the fixpoint and undoes.
#include <benchmark/benchmark.h>

#include <initializer_list>
#include <vector>

#include "engine/int_var.h"
#include "engine/worker.h"
#include "propagators/expr/bool_connectives.h"
#include "propagators/expr/range_tests.h"
#include "search/search_worker.h"

namespace {

using namespace morvane::worker;

void postNode(ExprPostFn post, std::initializer_list<uint32_t> words) {
  alignas(8) unsigned char buffer[sizeof(ExprNode) + 32] = {};
  auto* node = reinterpret_cast<ExprNode*>(buffer);
  node->extraOffset = uint16_t(4 * words.size());
  uint32_t* out = node->words();
  for (uint32_t w : words) *out++ = w;
  post(node);
}

IntVar* variable(Worker& w, int32_t lo, int32_t hi) {
  return w.createIntVar(w.nextIntId_++, true, lo, hi, nullptr);
}

enum class Family { AndRoot, OrConstraint, InRangeSumRoot, InRangeSumConstraint };

// Posts one instance of the family and returns the variable the choice narrows.
IntVar* postInstance(Worker& w, Family family) {
  constexpr uint32_t lo = 5;
  constexpr uint32_t hi = 12;
  const bool boolean = family == Family::AndRoot || family == Family::OrConstraint;
  IntVar* x1 = boolean ? variable(w, 0, 1) : variable(w, 0, 10);
  IntVar* x2 = boolean ? variable(w, 0, 1) : variable(w, 0, 10);
  switch (family) {
    case Family::OrConstraint:
      postNode(Or_PB_PB::postEnforceVarVar, {w.refOf(x1), w.refOf(x2)});
      return x1;
    case Family::InRangeSumConstraint:
      postNode(InRange_PR::postEnforcePlusVarVar, {w.refOf(x1), w.refOf(x2), lo, hi});
      return x1;
    case Family::AndRoot: {
      IntVar* r = variable(w, 0, 1);
      postNode(And_PB_PB::postPropagateVarVar, {w.refOf(r), w.refOf(x1), w.refOf(x2)});
      return r;
    }
    case Family::InRangeSumRoot: {
      IntVar* r = variable(w, 0, 1);
      postNode(InRange_PR::postPropagatePlusVarVar,
               {w.refOf(r), w.refOf(x1), w.refOf(x2), lo, hi});
      return r;
    }
  }
  return nullptr;
}

void runFamily(benchmark::State& state, Family family) {
  const uint32_t n = uint32_t(state.range(0));
  createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  std::vector<IntVar*> chosen;
  for (uint32_t i = 0; i < n; ++i) chosen.push_back(postInstance(w, family));
  w.finishModel();
  if (w.propagate() != 0) state.SkipWithError("root propagation failed");
  int32_t lo = 1;
  int32_t hi = 1;
  if (family == Family::OrConstraint) lo = hi = 0;
  if (family == Family::InRangeSumConstraint) {
    lo = 8;
    hi = 10;
  }
  for (auto _ : state) {
    TrailMark m = w.pushChoice();
    for (IntVar* v : chosen) {
      if (!v->setRange(lo, hi, Present)) state.SkipWithError("narrowing failed");
    }
    if (w.propagate() != 0) state.SkipWithError("propagation failed");
    benchmark::DoNotOptimize(chosen[0]->min);
    w.undoTo(m);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
  destroyWorker();
}

void BM_AndRoot(benchmark::State& state) { runFamily(state, Family::AndRoot); }
void BM_OrConstraint(benchmark::State& state) { runFamily(state, Family::OrConstraint); }
void BM_InRangeSumRoot(benchmark::State& state) { runFamily(state, Family::InRangeSumRoot); }
void BM_InRangeSumConstraint(benchmark::State& state) {
  runFamily(state, Family::InRangeSumConstraint);
}
BENCHMARK(BM_AndRoot)->Arg(1000);
BENCHMARK(BM_OrConstraint)->Arg(1000);
BENCHMARK(BM_InRangeSumRoot)->Arg(1000);
BENCHMARK(BM_InRangeSumConstraint)->Arg(1000);

}  // namespace
