// Propagation to a fixpoint over a chain of 10,000 equalities x[i] = x[i+1], started by fixing
// the first variable, then undone.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/int_var.h"
#include "engine/worker.h"
#include "search/search_worker.h"

namespace {

using namespace morvane::worker;

// x == y, bounds consistency; one record on each side, naming the other variable.
struct EqualityRecord {
  // propagateEquality reinterprets the VarCallback it receives as this struct, so these fields
  // must keep this order.
  CallbackFn function;
  uint32_t next;
  VarRef other;
};

// Copies the changed variable's bounds onto the other variable; returns 0 when they fit and 1 when
// setRange refuses them.
int32_t propagateEquality(VarCallback* record, VarHeader* changed) {
  auto* r = reinterpret_cast<EqualityRecord*>(record);
  auto* x = reinterpret_cast<IntVar*>(changed);
  IntVar* y = thisWorker().intVarAt(r->other);
  return y->setRange(x->min, x->max, 0) ? 0 : 1;
}

void BM_EqualityChainFixpoint(benchmark::State& state) {
  const uint32_t n = uint32_t(state.range(0));
  createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  std::vector<IntVar*> x;
  for (uint32_t i = 0; i < n; ++i) x.push_back(w.createIntVar(i, true, 0, 1000000, nullptr));
  for (uint32_t i = 0; i + 1 < n; ++i) {
    // Two records per link, so a bound change travels both ways: from x[i] to x[i+1] and back.
    EqualityRecord a{propagateEquality, kNoCallback, w.refOf(x[i + 1])};
    EqualityRecord b{propagateEquality, kNoCallback, w.refOf(x[i])};
    x[i]->addCallback(&a, sizeof a);
    x[i + 1]->addCallback(&b, sizeof b);
  }
  w.finishModel();
  if (w.propagate() != 0) state.SkipWithError("root propagation failed");
  int32_t value = 0;
  for (auto _ : state) {
    TrailMark m = w.pushChoice();
    // Steps by 7 modulo 10^6, so each iteration fixes x[0] to a new value inside 0..1000000 (7,
    // 14, 21, ...).
    value = (value + 7) % 1000000;
    if (!x[0]->setRange(value, value, 0) || w.propagate() != 0) state.SkipWithError("failed");
    benchmark::DoNotOptimize(x[n - 1]->min);
    w.undoTo(m);
  }
  // Every variable started at 0..1000000, so after the last undoTo the chain's end must again have
  // min 0.
  if (x[n - 1]->min != 0) state.SkipWithError("undo did not restore the chain");
  // One item per variable that the fix of x[0] reaches.
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
  destroyWorker();
}
BENCHMARK(BM_EqualityChainFixpoint)->Arg(10000);

}  // namespace
