// Propagation of the conjunction family: n independent r == x1 and x2 kept by root demons, and n
// clauses x1 or x2 posted as constraints. Each iteration makes one choice over every instance
// (r fixed to 1, or x1 fixed to 0), propagates to the fixpoint and undoes.
#include <benchmark/benchmark.h>

#include <initializer_list>
#include <vector>

#include "engine/int_var.h"
#include "engine/worker.h"
#include "propagators/expr/bool_connectives.h"

namespace {

using namespace morvane::worker;

void postNode(ExprPostFn post, std::initializer_list<uint32_t> words) {
  alignas(8) unsigned char buffer[sizeof(ExprNode) + 16] = {};
  auto* node = reinterpret_cast<ExprNode*>(buffer);
  node->extraOffset = uint16_t(4 * words.size());
  uint32_t* out = node->words();
  for (uint32_t w : words) *out++ = w;
  post(node);
}

IntVar* boolean(Worker& w) { return w.createIntVar(w.nextIntId_++, true, 0, 1, nullptr); }

// `constraint` false: r == x1 and x2 with r set to 1; true: x1 or x2 with x1 set to 0.
void runFamily(benchmark::State& state, bool constraint) {
  const uint32_t n = uint32_t(state.range(0));
  createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  std::vector<IntVar*> chosen;
  for (uint32_t i = 0; i < n; ++i) {
    IntVar* x1 = boolean(w);
    IntVar* x2 = boolean(w);
    if (constraint) {
      postNode(Or_PB_PB::postEnforceVarVar, {w.refOf(x1), w.refOf(x2)});
      chosen.push_back(x1);
    } else {
      IntVar* r = boolean(w);
      postNode(And_PB_PB::postPropagateVarVar, {w.refOf(r), w.refOf(x1), w.refOf(x2)});
      chosen.push_back(r);
    }
  }
  w.finishModel();
  if (w.propagate() != 0) state.SkipWithError("root propagation failed");
  const int32_t value = constraint ? 0 : 1;
  for (auto _ : state) {
    TrailMark m = w.pushChoice();
    for (IntVar* v : chosen) {
      if (!v->setRange(value, value, Present)) state.SkipWithError("narrowing failed");
    }
    if (w.propagate() != 0) state.SkipWithError("propagation failed");
    benchmark::DoNotOptimize(chosen[0]->min);
    w.undoTo(m);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
  destroyWorker();
}

void BM_AndRoot(benchmark::State& state) { runFamily(state, false); }
void BM_OrConstraint(benchmark::State& state) { runFamily(state, true); }
BENCHMARK(BM_AndRoot)->Arg(1000);
BENCHMARK(BM_OrConstraint)->Arg(1000);

}  // namespace
