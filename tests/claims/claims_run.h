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
#include <string_view>
#include <vector>

#include "base/reporter.h"
#include "claims/claims_model.h"
#include "engine/messages.h"
#include "master/solve_result.h"
#include "model/objective_value.h"
#include "model/reader/model_reader.h"
#include "model/solution.h"
#include "params/enums.h"
#include "params/parameters.h"

namespace morvane::claims {

// Keeps every call: the log for the failure message, solutions and bounds for the checks.
class ClaimsReporter : public Reporter {
public:
  void log(std::string_view text) override { transcript += text; }
  void warning(std::string_view text) override { transcript += "warning: " + std::string(text) + "\n"; }
  void error(std::string_view text) override {
    errors.emplace_back(text);
    transcript += "error: " + std::string(text) + "\n";
  }
  void trace(std::string_view) override {}
  void solution(const Solution& s, bool verified, bool, double) override {
    solutions.emplace_back(Solution::clone(&s));
    unverified += verified ? 0 : 1;
  }
  void lowerBound(const ObjectiveValue& bound, double) override { bounds.push_back(bound); }

  std::string transcript;
  std::vector<std::string> errors;
  std::vector<SolutionPtr> solutions;
  std::vector<ObjectiveValue> bounds;
  int unverified = 0;
};

// What a server's client sends behind its "solve": its solutions, all queued before presolve
// ends (as a client writes them at once behind its command), then a "stop" or not. A solve given
// one is served, as the server's are.
struct ClientLines {
  std::vector<SolutionPtr> solutions;
  bool stop = false;
};

// Reads the document into `p` (its "parameters" win) and solves it with `reporter`, as the program's --model mode does.
// Empty when the solve ran, else why it could not: the document is not JSON or the reader refused
// it. `ids` maps the document's ids to the solution's variables.
std::string solveDocument(const std::string& document, Parameters& p, ClaimsReporter& reporter,
                          model::VariableIds& ids, SolveResult& result,
                          const ClientLines* client = nullptr);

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
  // A guard only: these models are proved in milliseconds, and a sanitized build on a loaded
  // machine is given many times what it needs.
  double timeLimit = 30;
  // The limit may end a run before its proof; a run that ends earlier without one still fails, and
  // so does a run of several workers that reaches it where worker 0 alone, with the same settings,
  // proves the model within a tenth of the limit.
  bool limitMayEndTheRun = false;
  // The document's warm start states its objective wrongly: the run must refuse it, with the
  // checker's one error and the line "Ignoring user-supplied solution", and claim nothing of it.
  bool misstatedWarmStart = false;
  // Where not empty, the objective that refusal line must quote, as the warm start wrote it.
  std::string quotedObjective = {};
  // Where not empty, worker i searches with mixedTypes[i % size] (searchType is not used).
  std::vector<SearchType> mixedTypes = {};
  // FDS's options beside its defaults (the other searches ignore them): choices on the objective's
  // levels, and a first budget of this many fails (0: the default restarts) that grows by
  // `fdsGrowthFactor`: 1, every run the same budget, or just above 1, a budget that stays the same
  // integer for millions of runs.
  bool fdsBranchOnObjective = false;
  uint64_t fdsSameBudget = 0;
  double fdsGrowthFactor = 1;
  // Where not empty, the run is served and its client sends these solutions (a repeat among them,
  // say), and a "stop" behind them where `clientStops`: the stop is read during presolve and no
  // search runs. Each solution the checker accepts is reported once, and with the stop nothing
  // else is.
  std::vector<Assignment> clientSolutions = {};
  bool clientStops = false;
  // Where not 0, FDS's Nested restarts from a first budget of this many fails, growing by the
  // default factor: short runs, each larger than the last until a cycle starts over.
  uint64_t fdsNestedBudget = 0;
};

// The processor time (all threads together) a run may use once its time limit has passed on the
// clock: the workers see the limit between steps, and the master then stops them and reports,
// which takes a fraction of a second even in a sanitized build. Processor time, not time on the
// clock, which a loaded machine stretches however soon the run ends. The overruns this catches
// ran on for the whole of a propagation or a dive that polled no stop: a walk of bounds over a
// billion values takes half a minute of processor time in the Release build.
inline constexpr double kTimeLimitMargin = 5.0;
// Beside it, the time on the clock a run may take past its limit: an end held back by a wait (a
// blocked queue, a join) uses no processor time, and only the clock sees it. A minute: far more
// than a loaded machine stretches a quick end to.
inline constexpr double kTimeLimitClockMargin = 60.0;

std::string describe(const RunConfig& config);

struct RunOutcome {
  std::vector<std::string> problems;  // empty when every claim agrees with the truth
  std::string log;                    // the solve's log and every other call of the reporter
};

RunOutcome runClaims(const ClaimModel& model, const std::string& document, const Truth& truth,
                     const RunConfig& config);

}  // namespace morvane::claims
