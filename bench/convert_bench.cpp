// Conversion of a presolved model into a worker: 10,000 intervals of seeded lengths and a
// precedence (with a seeded fixed delay) from each interval to one of the next ten. Each iteration
// converts into a fresh worker; building and destroying the worker are not timed.
#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

#include "engine/model_building.h"
#include "engine/worker.h"
#include "model/model.h"
#include "model/presolve/presolve_result.h"
#include "search/search_worker.h"
#include "translate/load_into_worker.h"

namespace {

using namespace morvane;
using namespace morvane::model;

constexpr int kIntervals = 10000;

std::unique_ptr<PresolveResult> makeResult() {
  auto result = std::make_unique<PresolveResult>();
  result->model_ = std::make_unique<Model>();
  Model& m = *result->model_;
  // The fixed seed 11 makes every run build the same lengths, targets and delays.
  std::mt19937 random(11);
  std::vector<AstNode*> intervals;
  for (int i = 0; i < kIntervals; ++i) {
    auto* v = m.createNode<AstIntervalVar>(AstKind::IntervalVar, AstType::IntervalVar);
    v->startMin = 0;
    v->startMax = 1000000;
    // Minimum and maximum length are equal, so each interval has a fixed length from 1 to 50.
    v->lengthMin = v->lengthMax = 1 + int32_t(random() % 50);
    v->varIndex = m.numberIntervalVar();
    v->setFlag(AstNode::NumberedVarFlag);
    v->normalizeIntervalDomain();
    intervals.push_back(v);
  }
  for (int i = 0; i + 1 < kIntervals; ++i) {
    // The target lies 1 to 10 intervals ahead, clamped to the last one, so every precedence points
    // forward: for i = 9995 and a draw of 7, i + 8 = 10003 becomes 9999.
    const int j = std::min(kIntervals - 1, i + 1 + int(random() % 10));
    auto* delay = m.createNode<AstIntConst>(AstKind::IntConst, AstType::IntExpr);
    const int32_t d = int32_t(random() % 5);
    delay->setIntRange(d, d);
    AstNode* const args[] = {intervals[i], intervals[j], delay};
    auto* p = m.createNode<AstPrecedence>(AstKind::Precedence, AstType::Constraint, args);
    p->precedenceType = 1;
    p->setFlag(AstNode::RootFlag);
  }
  // Parent links, link shortening and the node order run once, after every node exists; the order
  // is kept in the result for loading.
  m.initializeParentLinks();
  m.shortenLinkChains();
  result->nodeOrder_ = m.topologicalOrder();
  return result;
}

// The model is built once, outside the timing loop, and shared by every iteration; only loading
// and, when asked, finishing and initial propagation are timed.
void runConversion(benchmark::State& state, bool propagate) {
  const std::unique_ptr<PresolveResult> result = makeResult();
  for (auto _ : state) {
    state.PauseTiming();
    worker::createWorker(0, WorkerParameters{}, result.get(), nullptr, nullptr, nullptr);
    state.ResumeTiming();
    int status = worker::loadIntoWorker(*result);
    // Propagation is attempted only when loading returned 0, so a failed load reports its own
    // status.
    if (propagate && status == 0) {
      worker::finishWorkerModel();
      status = worker::runInitialPropagation();
    }
    benchmark::DoNotOptimize(status);
    state.PauseTiming();
    if (status != 0) state.SkipWithError("the model did not load and propagate");
    worker::destroyWorker();
    state.ResumeTiming();
  }
  // Items count every node of the order, delays and precedences included, not only the intervals.
  state.SetItemsProcessed(state.iterations() * int64_t(result->nodeOrder_.size()));
}

void BM_ConvertIntervalsAndPrecedences(benchmark::State& state) { runConversion(state, false); }
void BM_ConvertAndPropagate(benchmark::State& state) { runConversion(state, true); }

BENCHMARK(BM_ConvertIntervalsAndPrecedences)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertAndPropagate)->Unit(benchmark::kMillisecond);

}  // namespace
