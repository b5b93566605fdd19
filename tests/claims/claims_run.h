#pragma once
// Runs one claims model through the whole program path (the JSON reader, presolve, translation,
// the workers and the master, as the program's --model mode does, but with a reporter that keeps
// every call) under one configuration, and lists every claim of the run that the enumerated truth
// contradicts: a refused solution or an error, a solution the model's own meaning rejects or
// whose objective is misstated, a bound past the optimum, a proof at a value that is not the
// optimum (within the tolerances), "infeasible" on a feasible model, or no proof at all of a
// tiny model: neither at the time limit nor, worse, in a run that ended before it without a
// claim or a reason to stop.
#include <cstdint>
#include <string>
#include <vector>

#include "claims/claims_model.h"
#include "params/enums.h"

namespace morvane::claims {

struct RunConfig {
  SearchType searchType = SearchType::LNS;
  uint32_t workers = 1;
  uint32_t seed = 1;
  // Presolve's optional passes and the propagation they feed: precedence energy on, structure
  // extraction for LNS off.
  bool optionalPasses = false;
  // Gap tolerances let a run stop "in tolerance" short of the optimum; every level claimed must
  // then lie within the larger of them, of the optimum and of the printed bound. Zero: the
  // defaults.
  double absoluteGapTolerance = 0;
  double relativeGapTolerance = 0;
  double timeLimit = 10;
  // The limit may end a run before its proof; a run that ends earlier without one still fails.
  bool limitMayEndTheRun = false;
  // The document's warm start states its objective wrongly: the run must refuse it, with the
  // checker's one error and the line "Ignoring user-supplied solution", and claim nothing of it.
  bool misstatedWarmStart = false;
  // Where not empty, the objective that refusal line must quote, as the warm start wrote it.
  std::string quotedObjective = {};
  // Where not empty, worker i searches with mixedTypes[i % size] (searchType is not used).
  std::vector<SearchType> mixedTypes = {};
};

// How far past its time limit a run may end: the workers see the limit between steps, and the
// master then stops them and reports.
inline constexpr double kTimeLimitMargin = 2.0;

std::string describe(const RunConfig& config);

struct RunOutcome {
  std::vector<std::string> problems;  // empty when every claim agrees with the truth
  std::string log;                    // the solve's log and every other call of the reporter
};

RunOutcome runClaims(const ClaimModel& model, const std::string& document, const Truth& truth,
                     const RunConfig& config);

}  // namespace morvane::claims
