#pragma once
// The depth-first search engine every strategy runs under. This holds what the worker's life needs
// of it: the live counters the master reads for its statistics while the worker runs (relaxed
// atomics: a slightly stale value is fine, a torn one is not), the five limits loaded from the
// worker's parameters, and whether backtracks poll the master's messages.
#include <atomic>
#include <cstdint>

#include "params/parameters.h"

namespace morvane::worker {

// The outcome of a search step: progress, failure, or stop (limit or stop flag).
enum StepResult : int { StepProgress = 0, StepFailure = 1, StepStop = 2 };

// What a strategy attaches to its solutions: its code and a data word, carried unchanged by the
// search engine and the master.
struct SolutionTag {
  int32_t code = 0;
  int64_t data = 0;
};

struct SearchStatistics {
  std::atomic<uint64_t> nbBranches{0};
  std::atomic<uint64_t> nbFails{0};
  std::atomic<uint64_t> nbLNSSteps{0};
  std::atomic<uint64_t> nbRestarts{0};

  static uint64_t read(const std::atomic<uint64_t>& c) { return c.load(std::memory_order_relaxed); }
  static void bump(std::atomic<uint64_t>& c) {
    c.store(c.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
  }
};

struct SearchEngine {
  static constexpr uint64_t kNoLimit = ~uint64_t(0);

  SearchStatistics statistics;
  uint64_t branchLimit = kNoLimit;
  uint64_t failLimit = kNoLimit;
  uint64_t solutionLimit = kNoLimit;
  uint64_t lnsStepLimit = kNoLimit;
  uint64_t restartLimit = kNoLimit;
  uint32_t nbVars = 0;
  uint8_t pollMaster = 1;

  // Loads the limits once the model is finished, for `nbVariables` engine variables.
  void init(const WorkerParameters& params, uint32_t nbVariables) {
    branchLimit = params.workerBranchLimit;
    failLimit = params.workerFailLimit;
    solutionLimit = params.workerSolutionLimit;
    lnsStepLimit = params.workerLNSStepLimit;
    restartLimit = params.workerRestartLimit;
    nbVars = nbVariables;
  }
};

}  // namespace morvane::worker
