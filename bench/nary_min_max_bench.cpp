// Propagation of an n-ary maximum over optional operands: each iteration takes a choice, applies a
// sequence of bound changes (r's outer bound lowered, operands made absent or present, a watched
// operand's max lowered), propagates after each and undoes the whole choice.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/limits.h"
#include "engine/int_var.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "propagators/expr/expr_callback.h"
#include "propagators/expr/nary_min_max.h"

namespace {

using namespace morvane::worker;

// Operands are integer variables that the body later makes absent or present, under a result `r`
// that is itself optional; the function reports items and a `failedChoices` counter.
void BM_NaryMaxOptional(benchmark::State& state) {
  const uint32_t n = uint32_t(state.range(0));
  createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  std::vector<IntVar*> ops;
  // Each operand gets its own block of four zeroed words in `nodes`, and `nodePtrs` points into
  // those blocks, so `nodes` must stay alive for as long as the propagator uses them.
  std::vector<uint64_t> nodes(n * 4, 0);
  std::vector<const ExprNode*> nodePtrs;
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t lo = int32_t((i * 37) % 50);
    // Ranges overlap but differ: for i = 3, lo = 111 % 50 = 11 and the max is 11 + 20 + 3 = 34.
    IntVar* x = w.createIntVar(w.nextIntId_++, false, lo, lo + 20 + int32_t(i % 30), nullptr);
    ops.push_back(x);
    auto* node = reinterpret_cast<ExprNode*>(&nodes[i * 4]);
    node->extraOffset = 4;
    node->words()[0] = w.refOf(x);
    nodePtrs.push_back(node);
  }
  // Packs kValueMin into the low 32 bits and kValueMax into the high 32, so `r` starts unbounded.
  IntVar* r = createAuxIntVar(uint64_t(uint32_t(morvane::kValueMin)) | (uint64_t(morvane::kValueMax) << 32), Optional);
  NaryMaxRVar::post(r, nodePtrs.data(), n);
  w.finishModel();
  if (w.propagate() != 0) state.SkipWithError("root propagation failed");
  uint32_t shift = 0;
  int64_t failures = 0;
  for (auto _ : state) {
    const TrailMark m = w.pushChoice();
    // Moving by 7 each iteration spreads the touched operands over the whole list rather than
    // reusing the same ones.
    shift = (shift + 7) % n;
    bool ok = r->setMax(int32_t(r->max) - 3) && w.propagate() == 0;
    // Removes n/4 operands at stride 3 from `shift`; for n = 64 that is 16 operands up to shift +
    // 45, all distinct.
    for (uint32_t k = 0; ok && k < n / 4; ++k) {
      IntVar* x = ops[(shift + 3 * k) % n];
      ok = x->setAbsent() && w.propagate() == 0;
    }
    // shift + 1 is never one of the operands just made absent, because 3k ≡ 1 needs k = 43 for n =
    // 64 and k = 171 for n = 512, both past n/4.
    ok = ok && setVarPresent(ops[(shift + 1) % n], kReasonChecked) && w.propagate() == 0;
    ok = ok && r->setMax(int32_t(r->max) - 5) && w.propagate() == 0;
    ok = ok && r->setMin(int32_t(r->min) + 10) && w.propagate() == 0;
    // A failed step can leave events queued, so they are dropped here before the undo rather than
    // being processed by a later iteration.
    if (!ok) {
      w.varEventQueue_.clear();
      ++failures;
    }
    benchmark::DoNotOptimize(r->min);
    w.undoTo(m);
  }
  // Counts n/4 absences plus the three changes to `r` and one presence, so 20 per iteration for n
  // = 64, even when a choice fails early.
  state.SetItemsProcessed(int64_t(state.iterations()) * (n / 4 + 4));
  state.counters["failedChoices"] = double(failures);
  destroyWorker();
}

BENCHMARK(BM_NaryMaxOptional)->Arg(64)->Arg(512);

}  // namespace
