// LNS steps per second on ft10 (10 jobs on 10 machines), one worker, RandomSeed 1: each iteration
// loads the presolved model into a fresh worker and runs the default LNS until 2,000 steps are
// counted (items are steps). Loading and tearing down are not timed. The instance is read from
// CORVALA_BENCH_DATA, else from shared/bench-data beside the repository or a folder above it.
#include <benchmark/benchmark.h>

#include "base/json.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/reporter.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "model/model.h"
#include "model/presolve/presolve.h"
#include "model/reader/model_reader.h"
#include "params/parameters.h"
#include "translate/load_into_worker.h"
#include "silent_reporter.h"

namespace {

using namespace morvane;

using bench::SilentReporter;

std::string findInstance(const std::string& name) {
  namespace fs = std::filesystem;
  std::vector<fs::path> roots;
  if (const char* env = std::getenv("CORVALA_BENCH_DATA")) roots.emplace_back(env);
  for (fs::path dir = fs::path(CORVALA_SOURCE_DIR); !dir.empty(); dir = dir.parent_path()) {
    roots.push_back(dir / "shared" / "bench-data");
    if (dir == dir.parent_path()) break;
  }
  for (const fs::path& root : roots) {
    const fs::path p = root / "jsplib" / "instances" / name;
    if (fs::exists(p)) return p.string();
  }
  return "";
}

// The job-shop document: one interval per operation, precedences along each job, one noOverlap
// per machine, the makespan minimised.
std::string jobShopDocument(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::vector<std::vector<int>> rows;
  int jobs = -1, machines = -1;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream s(line);
    std::vector<int> row;
    for (int x; s >> x;) row.push_back(x);
    if (row.empty()) continue;
    if (jobs < 0) {
      jobs = row[0];
      machines = row[1];
    } else {
      rows.push_back(row);
    }
  }
  std::ostringstream model, refs, ends;
  std::vector<std::vector<int>> onMachine(size_t(machines > 0 ? machines : 0));
  int ref = 0;
  for (int j = 0; j < jobs && j < int(rows.size()); ++j) {
    for (int k = 0; k < machines; ++k) {
      const int m = rows[j][2 * k];
      const int d = rows[j][2 * k + 1];
      if (ref) refs << ",";
      refs << R"({"func":"intervalVar","args":[],"lengthMin":)" << d << R"(,"lengthMax":)" << d << "}";
      onMachine[size_t(m)].push_back(ref);
      if (k) {
        if (model.tellp() > 0) model << ",";
        model << R"({"func":"endBeforeStart","args":[{"ref":)" << ref - 1 << R"(},{"ref":)" << ref << "}]}";
      }
      ++ref;
    }
    if (j) ends << ",";
    ends << R"({"func":"endOf","args":[{"ref":)" << ref - 1 << "}]}";
  }
  for (const std::vector<int>& ops : onMachine) {
    model << R"(,{"func":"noOverlap","args":[{"func":"sequenceVar","args":[[)";
    for (size_t i = 0; i < ops.size(); ++i) model << (i ? "," : "") << R"({"ref":)" << ops[i] << "}";
    model << "]]}]}";
  }
  return R"({"name":"ft10","model":[)" + model.str() + R"(],"refs":[)" + refs.str() +
         R"(],"objective":{"func":"minimize","args":[{"func":"intMax","args":[[)" + ends.str() + "]]}]}}";
}

void BM_LnsStepsFt10(benchmark::State& state) {
  const std::string path = findInstance("ft10");
  if (path.empty()) {
    state.SkipWithError("ft10 not found: set CORVALA_BENCH_DATA");
    return;
  }
  rapidjson::Document document;
  document.Parse(jobShopDocument(path).c_str());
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
