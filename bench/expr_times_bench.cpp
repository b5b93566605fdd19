// Propagation of expression demons: n independent products r == x * y (signed factors, or
// non-negative ones) and quotients r == x / y, each iteration narrowing every r under a new choice,
// propagating to the fixpoint and undoing.
#include <benchmark/benchmark.h>

#include <vector>

#include "base/limits.h"
#include "engine/int_var.h"
#include "engine/worker.h"
#include "propagators/expr/div.h"
#include "propagators/expr/times.h"
#include "search/search_worker.h"

namespace {

using namespace morvane::worker;

// Builds a node in a zeroed stack buffer: three reference words r, x, y (12 bytes, hence
// extraOffset 12) followed by one flag byte at byte 12, within the 16 spare bytes.
void postNode(ExprPostFn post, uint32_t r, uint32_t x, uint32_t y, uint8_t byte) {
  alignas(8) unsigned char buffer[sizeof(ExprNode) + 16] = {};
  auto* node = reinterpret_cast<ExprNode*>(buffer);
  node->extraOffset = 12;
  node->words()[0] = r;
  node->words()[1] = x;
  node->words()[2] = y;
  reinterpret_cast<uint8_t*>(node->words())[12] = byte;
  post(node);
}

// `kind` 0: signed product, 1: non-negative product, 2: quotient.
void runFamily(benchmark::State& state, int kind) {
  const uint32_t n = uint32_t(state.range(0));
  createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  std::vector<IntVar*> rs;
  for (uint32_t i = 0; i < n; ++i) {
    // Signed families get x in [-100, 100] and y in [-50, 50], so the quotient's divisor includes
    // 0; the non-negative product gets x in [0, 100] and y in [0, 50].
    int32_t lo = kind == 1 ? 0 : -100;
    // r starts at the full value range and is left for root propagation to narrow.
    IntVar* r = w.createIntVar(w.nextIntId_++, true, morvane::kValueMin, morvane::kValueMax, nullptr);
    IntVar* x = w.createIntVar(w.nextIntId_++, true, lo, 100, nullptr);
    IntVar* y = w.createIntVar(w.nextIntId_++, true, lo / 2, 50, nullptr);
    ExprPostFn post = kind == 2 ? Div_PR_PR::postPropagateVarVar : Times_PR_PR::postPropagateVarVar;
    // The flag byte is 1 only for the non-negative product.
    postNode(post, w.refOf(r), w.refOf(x), w.refOf(y), kind == 1);
    rs.push_back(r);
  }
  w.finishModel();
  if (w.propagate() != 0) state.SkipWithError("root propagation failed");
  int32_t shift = 0;
  for (auto _ : state) {
    TrailMark m = w.pushChoice();
    // shift cycles 1, 2, 3, 4, 0, so r is narrowed to [8, 41], then [9, 42], up to [11, 44], then
    // [7, 40].
    shift = (shift + 1) % 5;
    for (IntVar* r : rs) {
      if (!r->setRange(7 + shift, 40 + shift, 0)) state.SkipWithError("narrowing failed");
    }
    if (w.propagate() != 0) state.SkipWithError("propagation failed");
    benchmark::DoNotOptimize(rs[0]->min);
    // Undoing to the mark restores the root domains, so every iteration narrows from the same
    // state.
    w.undoTo(m);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
  destroyWorker();
}

void BM_TimesSigned(benchmark::State& state) { runFamily(state, 0); }
void BM_TimesNonNegative(benchmark::State& state) { runFamily(state, 1); }
void BM_DivVarVar(benchmark::State& state) { runFamily(state, 2); }
BENCHMARK(BM_TimesSigned)->Arg(1000);
BENCHMARK(BM_TimesNonNegative)->Arg(1000);
BENCHMARK(BM_DivVarVar)->Arg(1000);

}  // namespace
