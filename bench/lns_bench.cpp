// LNS steps per second on ft10 (10 jobs on 10 machines), one worker, RandomSeed 1: each iteration
// loads the presolved model into a fresh worker and runs the default LNS until 2,000 steps are
// counted (items are steps). Loading and tearing down are not timed. The instance is read from
// CORVALA_BENCH_DATA, else from shared/bench-data beside the repository or a folder above it.
#include <benchmark/benchmark.h>

#include "base/json.h"

#include <string>

#include "base/reporter.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "model/model.h"
#include "model/presolve/presolve.h"
#include "model/reader/model_reader.h"
#include "params/parameters.h"
#include "translate/load_into_worker.h"
#include "instance_documents.h"
#include "silent_reporter.h"

namespace {

using namespace morvane;

using bench::SilentReporter;

void BM_LnsStepsFt10(benchmark::State& state) {
  const std::string path = bench::findBenchInstance("jsplib/instances/ft10");
  if (path.empty()) {
    state.SkipWithError("ft10 not found: set CORVALA_BENCH_DATA");
    return;
  }
  rapidjson::Document document;
  document.Parse(bench::jobShopDocument(path, "ft10").c_str());
  Parameters parameters;
  model::Model model;
  model::VariableIds ids;
  model::readModel(document, model, parameters, ids);
  SilentReporter reporter;
  const model::Deadline deadline = model::NoDeadline;
  model::PresolveResult result = model::presolve(model, parameters, &reporter, &deadline);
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
