// Times the phases of one solve of a model document on one worker, the way `corvala` runs them:
// read (JSON parse and model building), presolve, conversion into the worker, root propagation,
// the simple lower bound (when this worker is the one that computes it), then a SetTimes search to
// its first solution. The solver's log shows none of the worker's own phases, so
// bench/scale/run.py runs this program beside `corvala`.
//
//     phase_times MODEL.json [engine options]
//
// Engine options (`--randomSeed`, `--noOverlapPropagationLevel`, ...) are read as `corvala` reads
// them; the search is always SetTimes. A line of JSON goes to standard output as each phase ends
// ({"phase": "read", "seconds": 1.25}), so that a run killed by a timeout still shows the phases
// it finished; the last line holds every phase, the branches and fails of the search, the peak
// resident memory in MB and the status ("solution", "no solution", "infeasible", "error").
#include "base/json.h"  // before anything that includes RapidJSON

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "base/mrv_exception.h"
#include "base/reporter.h"
#include "engine/model_building.h"
#include "engine/worker.h"
#include "model/model.h"
#include "model/presolve/presolve.h"
#include "model/presolve/propagation_transformer.h"
#include "model/reader/model_reader.h"
#include "params/parameters.h"
#include "search/search_worker.h"
#include "search/simple_lower_bound.h"
#include "translate/load_into_worker.h"
#include "translate/presolve_root_propagation.h"

namespace {

using namespace morvane;
using Clock = std::chrono::steady_clock;

// SetTimes until the search has its first solution. The engine stops only on limits, and a fail
// limit set in advance would also stop on a dead end before any solution; the step that finds the
// solution returns to this wrapper before the engine backtracks, and from then on every fail stops.
class UntilFirstSolution : public worker::SearchStrategy {
public:
  explicit UntilFirstSolution(worker::SearchStrategy& inner, worker::SearchEngine& search)
      : inner_(inner), search_(search) {}
  worker::StepResult step() override {
    const worker::StepResult r = search_.nbSolutions_ != 0 ? worker::StepStop : inner_.step();
    if (search_.nbSolutions_ == 0) return r;
    search_.failLimit_ = 0;
    return worker::StepStop;
  }

private:
  worker::SearchStrategy& inner_;
  worker::SearchEngine& search_;
};

double peakMegabytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_maxrss) / 1024.0;  // kilobytes on Linux
}

class PhaseClock {
public:
  // Ends the running phase under `name` and starts the next one.
  void end(const char* name) {
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - start_).count();
    start_ = now;
    phases_.push_back({name, seconds});
    std::printf("{\"phase\":\"%s\",\"seconds\":%.6f}\n", name, seconds);
    std::fflush(stdout);
  }

  void summary(const char* status, uint64_t branches = 0, uint64_t fails = 0) const {
    std::printf("{");
    for (const auto& [name, seconds] : phases_) std::printf("\"%s\":%.6f,", name.c_str(), seconds);
    std::printf("\"branches\":%llu,\"fails\":%llu,\"peakMB\":%.1f,\"status\":\"%s\"}\n",
                static_cast<unsigned long long>(branches), static_cast<unsigned long long>(fails),
                peakMegabytes(), status);
    std::fflush(stdout);
  }

private:
  Clock::time_point start_ = Clock::now();
  std::vector<std::pair<std::string, double>> phases_;
};

int run(int argc, char** argv) {
  Parameters parameters;
  parameters.workerTemplate.searchType = SearchType::SetTimes;
  parameters.parseCommandLine(argc, argv);
  if (argc != 2) {
    std::cerr << "Usage: phase_times MODEL.json [engine options]\n";
    return 2;
  }

  // Presolve's root propagation runs in the engine, reached through the hook the solver installs.
  model::installRootPropagator(&worker::propagateForPresolve);

  PhaseClock clock;
  model::Model input;
  {
    // As `corvala --model` reads: the file through JsonFile, the DOM gone once the model is read.
    JsonFile file;
    const JsonFileStatus read = file.read(argv[1]);
    if (read == JsonFileStatus::CannotOpen) {
      std::cerr << "Cannot open file '" << argv[1] << "'.\n";
      return 1;
    }
    if (read == JsonFileStatus::InvalidJson) {
      std::cerr << "Invalid JSON model.\n";
      return 1;
    }
    model::VariableIds ids;
    model::readModel(file.document(), input, parameters, ids);
  }
  clock.end("read");

  NullReporter reporter;
  const model::Deadline deadline = model::NoDeadline;
  const model::PresolveResult presolved = model::presolve(input, parameters, &reporter, &deadline);
  clock.end("presolve");
  if (presolved.status_ != PresolveStatus::Ok) {
    clock.summary(presolved.status_ == PresolveStatus::Infeasible ? "infeasible" : "error");
    return 0;
  }

  worker::createWorker(0, parameters.forWorker(0), &presolved, &reporter, nullptr, nullptr);
  int status = worker::loadIntoWorker(presolved);
  if (status == 0) worker::finishWorkerModel();
  clock.end("conversion");
  if (status == 0) status = worker::runInitialPropagation();
  clock.end("rootPropagation");
  if (status != 0) {
    worker::destroyWorker();
    clock.summary("infeasible");
    return 0;
  }

  // As the worker does before its search: the one named by SimpleLBWorker probes the objective.
  worker::Worker& w = worker::thisWorker();
  if (w.objective_.count != 0 && w.params_.simpleLBWorker == 0) {
    worker::computeSimpleLowerBound(false);
    if (w.params_.simpleLBShavingRounds != 0) worker::computeSimpleLowerBound(true);
  }
  clock.end("lowerBound");

  worker::SearchEngine& search = w.search_;
  worker::thisSearchWorker().setTimes_.prepare();
  UntilFirstSolution strategy(worker::thisSearchWorker().setTimes_, search);
  search.strategy_ = &strategy;
  search.tag_ = worker::thisSearchWorker().setTimes_.tag_;
  search.run();
  const bool found = search.nbSolutions_ != 0;
  search.strategy_ = nullptr;
  clock.end("firstSolution");
  const uint64_t branches = search.nbBranches(), fails = search.nbFails();
  worker::destroyWorker();
  clock.summary(found ? "solution" : "no solution", branches, fails);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const MrvException& error) {
    std::cerr << error.message() << '\n';
  } catch (const std::exception& error) {
    std::cerr << error.what() << '\n';
  }
  return 1;
}
