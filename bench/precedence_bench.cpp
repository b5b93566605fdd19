// Chains of precedences end(x[i]) <= start(x[i + 1]).
// BM_EndBeforeStartChain: 1,000 links; each iteration raises the first start under a choice,
// propagates the push along the whole chain and undoes it.
// BM_RootChain/n/pass/at: the first propagation of a fresh engine holding a chain of n intervals
// of lengths 1 to 5 under a horizon of 4n (every earliest and latest point moves), with the pass
// over the precedence graph (pass 1) or the event queue alone (pass 0: n(n+1)/2 callback runs;
// minutes at 10^5); at 1 links the chain by end(x[i]) == start(x[i + 1]) instead.
// BM_PresolveChain/n/root: presolve of the same chain read from a model document (makespan
// minimised), with its root propagation in an engine (1) or without it (0): the difference is what
// the root propagation costs presolve.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "base/json.h"
#include "base/reporter.h"
#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "model/model.h"
#include "model/presolve/presolve.h"
#include "model/reader/model_reader.h"
#include "params/parameters.h"
#include "propagators/interval/precedence.h"
#include "search/search_worker.h"
#include "translate/presolve_root_propagation.h"

namespace {

using namespace morvane::worker;
namespace model = morvane::model;

void BM_EndBeforeStartChain(benchmark::State& state) {
  const uint32_t n = uint32_t(state.range(0));
  createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  Worker& w = thisWorker();
  std::vector<IntervalVar*> chain;
  for (uint32_t i = 0; i < n; ++i) {
    const int32_t length = 1 + int32_t(i % 5);
    chain.push_back(createIntervalVar(i, Present, 0, 1000000, length, 1000000 + length, length, length, nullptr));
  }
  for (uint32_t i = 0; i + 1 < n; ++i) postPrecedence(chain[i], false, false, false, chain[i + 1], true, false, 0);
  w.finishModel();
  if (runInitialPropagation() != 0) state.SkipWithError("root propagation failed");
  int32_t raise = 1;
  for (auto _ : state) {
    const TrailMark m = w.pushChoice();
    raise = raise % 97 + 1;
    if (!chain[0]->setAttributeRange(AttrStart, packRange(chain[0]->startMin + raise, INT32_MAX), Optional,
                                     kReasonSearch) ||
        w.propagate() != 0) {
      state.SkipWithError("the chain failed");
      break;
    }
    benchmark::DoNotOptimize(chain[n - 1]->startMin);
    w.undoTo(m);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * n);
  destroyWorker();
}

BENCHMARK(BM_EndBeforeStartChain)->Arg(1000);

void BM_RootChain(benchmark::State& state) {
  const uint32_t n = uint32_t(state.range(0));
  const bool pass = state.range(1) != 0;
  const bool atForm = state.range(2) != 0;
  const int32_t horizon = int32_t(4 * n);
  std::vector<IntervalVar*> chain(n);
  for (auto _ : state) {
    state.PauseTiming();
    createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
    Worker& w = thisWorker();
    w.precedenceGraphPass_ = pass;
    for (uint32_t i = 0; i < n; ++i) {
      const int32_t length = 1 + int32_t(i % 5);
      chain[i] = createIntervalVar(i, Present, 0, horizon - length, length, horizon, length, length,
                                   nullptr);
    }
    for (uint32_t i = 0; i + 1 < n; ++i) {
      postPrecedence(chain[i], false, false, atForm, chain[i + 1], true, false, 0);
    }
    w.finishModel();
    state.ResumeTiming();
    if (runInitialPropagation() != 0) state.SkipWithError("root propagation failed");
    benchmark::DoNotOptimize(chain[n - 1]->startMin);
    state.PauseTiming();
    destroyWorker();
    state.ResumeTiming();
  }
}

BENCHMARK(BM_RootChain)
    ->Args({10000, 1, 0})
    ->Args({100000, 1, 0})
    ->Args({1000000, 1, 0})
    ->Args({100000, 1, 1})
    ->Unit(benchmark::kMillisecond);
// The queue alone, for comparison; single runs, since 10^5 takes minutes.
BENCHMARK(BM_RootChain)
    ->Args({10000, 0, 0})
    ->Args({100000, 0, 0})
    ->Args({10000, 0, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

void BM_PresolveChain(benchmark::State& state) {
  const int n = int(state.range(0));
  model::installRootPropagator(state.range(1) != 0 ? &propagateForPresolve : nullptr);
  std::string text = R"({"model":[)";
  for (int i = 0; i + 1 < n; ++i) {
    if (i > 0) text += ",";
    text += R"({"func":"endBeforeStart","args":[{"ref":)" + std::to_string(i) + R"(},{"ref":)" +
            std::to_string(i + 1) + "}]}";
  }
  text += R"(],"refs":[)";
  for (int i = 0; i < n; ++i) {
    const std::string length = std::to_string(1 + i % 5);
    if (i > 0) text += ",";
    text += R"({"func":"intervalVar","args":[],"lengthMin":)" + length + R"(,"lengthMax":)" + length + "}";
  }
  text += R"(],"objective":{"func":"minimize","args":[{"func":"endOf","args":[{"ref":)" +
          std::to_string(n - 1) + "}]}]}}";
  rapidjson::Document document;
  document.Parse(text.c_str());
  morvane::Parameters parameters;
  model::Model chainModel;
  model::VariableIds ids;
  model::readModel(document, chainModel, parameters, ids);
  morvane::NullReporter reporter;
  const model::Deadline deadline = model::NoDeadline;
  for (auto _ : state) {
    model::PresolveResult result = model::presolve(chainModel, parameters, &reporter, &deadline);
    if (result.status_ != morvane::PresolveStatus::Ok) state.SkipWithError("presolve failed");
    benchmark::DoNotOptimize(result.nodeOrder_.data());
  }
}

BENCHMARK(BM_PresolveChain)
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->Unit(benchmark::kMillisecond);

}  // namespace
