// LNS steps per second on ft10 (10 jobs on 10 machines), one worker, RandomSeed 1: each iteration
// loads the presolved model into a fresh worker and runs the default LNS until 2,000 steps are
// counted (items are steps). Loading and tearing down are not timed. The instance is read from
// CORVALA_BENCH_DATA, else from shared/bench-data beside the repository or a folder above it.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/model_building.h"
#include "engine/worker.h"
#include "model/presolve/presolve.h"
#include "params/parameters.h"
#include "presolved_instance.h"
#include "search/search_worker.h"
#include "translate/load_into_worker.h"

namespace {

using namespace morvane;

void BM_LnsStepsFt10(benchmark::State& state) {
  const std::string path = bench::findBenchInstance("jsplib/instances/ft10");
  if (path.empty()) {
    state.SkipWithError("ft10 not found: set CORVALA_BENCH_DATA");
    return;
  }
  const std::unique_ptr<bench::PresolvedInstance> shop = bench::presolveJobShop(path, "ft10");
  const model::PresolveResult& result = *shop->result;
  const Parameters& parameters = shop->parameters;
  WorkerParameters params = parameters.workerTemplate;
  params.randomSeed = 1;
  params.workerLNSStepLimit = 2000;
  uint64_t steps = 0;
  for (auto _ : state) {
    state.PauseTiming();
    worker::createWorker(0, params, &result, nullptr, nullptr, nullptr);
    if (worker::loadIntoWorker(result) != 0) state.SkipWithError("loading failed");
    worker::finishWorkerModel();
    state.ResumeTiming();
    worker::runSearch();
    steps += worker::thisWorker().search_.nbLNSSteps();
    state.PauseTiming();
    worker::destroyWorker();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(steps));
}
BENCHMARK(BM_LnsStepsFt10)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
