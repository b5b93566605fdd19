// Presolve and solution verification (on a copy per check, and as the master checks, on one
// copy put back in place) of a 10x10 job-shop model (seeded durations and machine
// orders, ten noOverlap sequences, the makespan minimised), read from a document built in code;
// presolve of two instances of the shared data (ft10, a 10x10 job shop, and J30_1, a 30-activity
// project with four renewable resources); verification of a solution of 10^5 values of a model of
// as many variables. Presolve runs with its root propagation installed, as
// the master runs it: one conversion into an engine and one propagation at the root included.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/reporter.h"
#include "model/model.h"
#include "model/presolve/presolve.h"
#include "model/presolve/solution_checker.h"
#include "model/reader/model_reader.h"
#include "model/solution.h"
#include "params/parameters.h"
#include "instance_documents.h"
#include "translate/presolve_root_propagation.h"

namespace {

using namespace morvane;
using namespace morvane::model;

constexpr int kJobs = 10;
constexpr int kMachines = 10;


struct JobShop {
  std::vector<int> duration;  // by operation j * kMachines + k
  std::vector<int> machine;
  std::unique_ptr<rapidjson::Document> document = std::make_unique<rapidjson::Document>();
  std::unique_ptr<Model> model = std::make_unique<Model>();
  Parameters parameters;
  VariableIds ids;

  JobShop() {
    std::mt19937 random(7);
    std::string refs;
    std::string constraints;
    std::string ends;
    for (int j = 0; j < kJobs; ++j) {
      std::vector<int> order(kMachines);
      for (int k = 0; k < kMachines; ++k) order[k] = k;
      std::shuffle(order.begin(), order.end(), random);
      for (int k = 0; k < kMachines; ++k) {
        const int id = j * kMachines + k;
        duration.push_back(1 + int(random() % 99));
        machine.push_back(order[k]);
        if (id > 0) refs += ",";
        refs += R"({"func":"intervalVar","args":[],"lengthMin":)" + std::to_string(duration[id]) +
                R"(,"lengthMax":)" + std::to_string(duration[id]) + "}";
        if (k > 0) {
          constraints += R"({"func":"endBeforeStart","args":[{"ref":)" + std::to_string(id - 1) +
                         R"(},{"ref":)" + std::to_string(id) + "}]},";
        }
      }
      if (j > 0) ends += ",";
      ends += R"({"func":"endOf","args":[{"ref":)" + std::to_string(j * kMachines + kMachines - 1) +
              "}]}";
    }
    for (int m = 0; m < kMachines; ++m) {
      std::string members;
      for (int id = 0; id < kJobs * kMachines; ++id) {
        if (machine[id] != m) continue;
        if (!members.empty()) members += ",";
        members += R"({"ref":)" + std::to_string(id) + "}";
      }
      if (m > 0) constraints += ",";
      constraints +=
          R"({"func":"noOverlap","args":[{"func":"sequenceVar","args":[[)" + members + "]]}]}";
    }
    const std::string text =
        R"({"model":[)" + constraints + R"(],"refs":[)" + refs +
        R"(],"objective":{"func":"minimize","args":[{"func":"intMax","args":[[)" + ends + "]]}]}}";
    document->Parse(text.c_str());
    readModel(*document, *model, parameters, ids);
  }

  // Every operation after the previous one of all jobs: feasible, makespan the sum of durations.
  Solution* serialSolution() const {
    Solution* s = Solution::create(0, kJobs * kMachines, ObjectiveValue::none());
    int time = 0;
    for (int id = 0; id < kJobs * kMachines; ++id) {
      const auto index = std::find(ids.intervalVars.begin(), ids.intervalVars.end(), id) -
                         ids.intervalVars.begin();
      s->setInterval(uint32_t(index), time, time + duration[id]);
      time += duration[id];
    }
    s->objectiveValue() = ObjectiveValue::single(time, true);
    return s;
  }
};

void BM_PresolveJobShop10x10(benchmark::State& state) {
  installRootPropagator(&worker::propagateForPresolve);
  JobShop shop;
  NullReporter reporter;
  const Deadline deadline = NoDeadline;
  for (auto _ : state) {
    PresolveResult result = presolve(*shop.model, shop.parameters, &reporter, &deadline);
    if (result.status_ != PresolveStatus::Ok) state.SkipWithError("presolve failed");
    benchmark::DoNotOptimize(result.nodeOrder_.data());
  }
}
BENCHMARK(BM_PresolveJobShop10x10);

void BM_VerifySolutionJobShop10x10(benchmark::State& state) {
  JobShop shop;
  NullReporter reporter;
  Solution* solution = shop.serialSolution();
  for (auto _ : state) {
    const PresolveStatus status = verifySolution(*shop.model, *solution, shop.parameters, reporter);
    if (status != PresolveStatus::Ok) state.SkipWithError("solution refused");
  }
  Solution::destroy(solution);
}
BENCHMARK(BM_VerifySolutionJobShop10x10);

// As the master verifies: one verifier for all solutions, its copy put back before each check.
void BM_VerifySolutionReusedJobShop10x10(benchmark::State& state) {
  JobShop shop;
  NullReporter reporter;
  Solution* solution = shop.serialSolution();
  SolutionVerifier verifier(*shop.model);
  for (auto _ : state) {
    const PresolveStatus status = verifier.verify(*solution, shop.parameters, reporter);
    if (status != PresolveStatus::Ok) state.SkipWithError("solution refused");
  }
  Solution::destroy(solution);
}
BENCHMARK(BM_VerifySolutionReusedJobShop10x10);

// As the master verifies a solution of a model of N values: one interval whose end is maximised
// and N - 1 integers in 0..10, each under x <= 10; the interval's end 342, every integer 5.
void BM_VerifySolutionReusedFreeIntegers(benchmark::State& state) {
  const int integers = int(state.range(0)) - 1;
  std::string refs = R"({"func":"intervalVar","args":[]})";
  std::string constraints;
  for (int i = 0; i < integers; ++i) {
    refs += R"(,{"func":"intVar","args":[],"min":0,"max":10})";
    constraints += std::string(i ? "," : "") + R"({"func":"intLe","args":[{"ref":)" +
                   std::to_string(i + 1) + "},10]}";
  }
  const std::string text =
      R"({"model":[)" + constraints + R"(],"refs":[)" + refs +
      R"(],"objective":{"func":"maximize","args":[{"func":"endOf","args":[{"ref":0}]}]}})";
  rapidjson::Document document;
  document.Parse(text.c_str());
  Model model;
  Parameters parameters;
  VariableIds ids;
  readModel(document, model, parameters, ids);
  Solution* solution =
      Solution::create(uint32_t(integers), 1, ObjectiveValue::single(342, false));
  for (int i = 0; i < integers; ++i) solution->setIntValue(uint32_t(i), 5);
  solution->setInterval(0, 0, 342);
  NullReporter reporter;
  SolutionVerifier verifier(model);
  for (auto _ : state) {
    const PresolveStatus status = verifier.verify(*solution, parameters, reporter);
    if (status != PresolveStatus::Ok) state.SkipWithError("solution refused");
  }
  Solution::destroy(solution);
}
BENCHMARK(BM_VerifySolutionReusedFreeIntegers)->Arg(100000)->Unit(benchmark::kMillisecond);

// `relative` in the shared data, read with its format's document builder; argument 0 runs
// presolve without its root propagation, to show what that costs.
void presolveInstance(benchmark::State& state, const std::string& relative, bool jobShop) {
  installRootPropagator(state.range(0) != 0 ? &worker::propagateForPresolve : nullptr);
  const std::string path = bench::findBenchInstance(relative);
  if (path.empty()) {
    state.SkipWithError("instance not found: set CORVALA_BENCH_DATA");
    return;
  }
  const std::string text =
      jobShop ? bench::jobShopDocument(path, relative) : bench::pattersonDocument(path, relative);
  rapidjson::Document document;
  document.Parse(text.c_str());
  Parameters parameters;
  Model model;
  VariableIds ids;
  readModel(document, model, parameters, ids);
  NullReporter reporter;
  const Deadline deadline = NoDeadline;
  for (auto _ : state) {
    PresolveResult result = presolve(model, parameters, &reporter, &deadline);
    if (result.status_ != PresolveStatus::Ok) state.SkipWithError("presolve failed");
    benchmark::DoNotOptimize(result.nodeOrder_.data());
  }
}

void BM_PresolveFt10(benchmark::State& state) {
  presolveInstance(state, "jsplib/instances/ft10", true);
}
BENCHMARK(BM_PresolveFt10)->Arg(1)->Arg(0);

void BM_PresolveJ30(benchmark::State& state) { presolveInstance(state, "psplib/J30_1.txt", false); }
BENCHMARK(BM_PresolveJ30)->Arg(1)->Arg(0);

}  // namespace
