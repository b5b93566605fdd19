// Alternatives and spans under search-like changes, inline (3 options or members) and array
// form (8 and 32). Each iteration takes a choice, narrows main or the span, makes a quarter of the
// options or members absent one by one, tightens one of those left, then makes one present,
// propagating after each change, and undoes the whole choice.
#include <benchmark/benchmark.h>

#include <vector>

#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "propagators/interval/alternative.h"
#include "propagators/interval/span.h"
#include "search/search_worker.h"

namespace {

using namespace morvane::worker;

enum class Kind { Alternative, Span };

template <Kind K>
void BM_Constraint(benchmark::State& state) {
  const uint32_t n = uint32_t(state.range(0));
  createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  IntervalVar* whole = w.createIntervalVar(w.nextIntervalId_++, Optional, 0, 1000, 0, 2000, 0, 2000, nullptr);
  std::vector<IntervalVar*> parts;
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t s = int32_t((i * 37) % 200);
    parts.push_back(w.createIntervalVar(w.nextIntervalId_++, Optional, s, s + 500, s + 20, s + 900, 20,
                                        40 + int32_t(i % 30), nullptr));
  }
  if (K == Kind::Alternative) {
    postAlternative(whole, parts.data(), n);
  } else {
    Span::post(whole, parts.data(), n);
  }
  w.finishModel();
  if (w.propagate() != 0) state.SkipWithError("root propagation failed");
  uint32_t shift = 0;
  int64_t failures = 0;
  for (auto _ : state) {
    const TrailMark m = w.pushChoice();
    shift = (shift + 5) % n;
    bool ok = whole->setAttributeRange(AttrStart, packRange(whole->startMin + 3, whole->startMax), Optional,
                                       kReasonSearch) &&
              w.propagate() == 0;
    for (uint32_t k = 0; ok && k < (n + 3) / 4; ++k) {
      ok = parts[(shift + 2 * k) % n]->setAbsent() && w.propagate() == 0;
    }
    IntervalVar* left = parts[(shift + 1) % n];
    ok = ok && left->setAttributeRange(AttrEnd, packRange(left->endMin, left->endMax - 7), Optional, kReasonSearch) &&
         w.propagate() == 0;
    ok = ok && left->setAttributeRange(AttrStart, packRange(left->startMin, left->startMax), Present,
                                       kReasonSearch) &&
         w.propagate() == 0;
    if (!ok) {
      w.varEventQueue_.clear();
      ++failures;
    }
    benchmark::DoNotOptimize(whole->startMin);
    w.undoTo(m);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * ((n + 3) / 4 + 3));
  state.counters["failedChoices"] = double(failures);
  destroyWorker();
}

BENCHMARK_TEMPLATE(BM_Constraint, Kind::Alternative)->Arg(3)->Arg(8)->Arg(32);
BENCHMARK_TEMPLATE(BM_Constraint, Kind::Span)->Arg(3)->Arg(8)->Arg(32);

}  // namespace
