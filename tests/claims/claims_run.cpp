#include "claims/claims_run.h"

#include "base/json.h"  // before anything that includes RapidJSON

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <iomanip>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <string_view>
#include <thread>

#include "base/limits.h"
#include "base/mrv_exception.h"
#include "base/reporter.h"
#include "engine/messages.h"
#include "master/master.h"
#include "model/model.h"
#include "model/objective_value.h"
#include "model/reader/model_reader.h"
#include "model/solution.h"
#include "params/parameters.h"

namespace morvane::claims {

namespace {

// The processor time of this process, all its threads, in seconds.
double processCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// The processor time of this process once `deadline` has passed on the clock, read by a thread of
// its own; -1 when `end` came first.
class CpuAtDeadline {
public:
  explicit CpuAtDeadline(std::chrono::steady_clock::time_point deadline)
      : thread_([this, deadline] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!ended_.wait_until(lock, deadline, [this] { return end_; })) {
            seconds_ = processCpuSeconds();
          }
        }) {}
  ~CpuAtDeadline() { end(); }
  CpuAtDeadline(const CpuAtDeadline&) = delete;
  CpuAtDeadline& operator=(const CpuAtDeadline&) = delete;

  double end() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      end_ = true;
    }
    ended_.notify_one();
    if (thread_.joinable()) thread_.join();
    return seconds_;
  }

private:
  std::mutex mutex_;
  std::condition_variable ended_;
  bool end_ = false;
  double seconds_ = -1;
  std::thread thread_;  // last: it uses the members above
};

const char* searchName(SearchType type) {
  switch (type) {
    case SearchType::LNS: return "LNS";
    case SearchType::FDS: return "FDS";
    case SearchType::FDSLB: return "FDSLB";
    case SearchType::SetTimes: return "SetTimes";
  }
  return "?";
}

Levels levelsOf(const ObjectiveValue& value) {
  Levels out;
  for (uint32_t i = 0; i < value.count(); ++i) out.push_back(value.level(i));
  return out;
}

// The bound is at most the optimum (at least when maximising), level by level while the levels
// before are equal; an absent bound level knows nothing.
bool boundHolds(const Levels& bound, const Levels& optimum, bool minimize) {
  for (size_t i = 0; i < bound.size() && i < optimum.size(); ++i) {
    if (std::isnan(bound[i]) || std::isnan(optimum[i])) return true;
    if (bound[i] != optimum[i]) return minimize ? bound[i] < optimum[i] : bound[i] > optimum[i];
  }
  return true;
}

// A value claimed optimal (or in tolerance) lies within the larger of the two tolerances of the
// optimum, level by level while the levels before are equal: best - optimum is at most
// max(absolute, relative x |best|) when minimising, mirrored when maximising.
bool provedValueHolds(const Levels& value, const Levels& optimum, bool minimize,
                      double relative, double absolute) {
  for (size_t i = 0; i < value.size() && i < optimum.size(); ++i) {
    if (std::isnan(value[i]) || std::isnan(optimum[i])) {
      if (std::isnan(value[i]) != std::isnan(optimum[i])) return false;
      continue;
    }
    if (!isWithinLargerTolerance(minimize, optimum[i], value[i], relative, absolute)) return false;
    if (value[i] != optimum[i]) return true;
  }
  return true;
}

// The solver's solution in the model's own declaration order.
Assignment toAssignment(const Solution& s, const ClaimModel& model, const model::VariableIds& ids) {
  Assignment x;
  x.ints.assign(model.intVars().size(), std::nullopt);
  x.intervals.assign(model.intervals().size(), IntervalValue{});
  // Variables the document never reaches do not exist for the solver; any value serves them.
  for (size_t i = 0; i < model.intVars().size(); ++i) x.ints[i] = model.intVars()[i].min;
  for (uint32_t i = 0; i < s.nbIntVars() && i < ids.intVars.size(); ++i) {
    const uint32_t k = model.declarationOf(ids.intVars[i]);
    x.ints[k] = s.isIntAbsent(i) ? std::nullopt : std::optional<int64_t>(s.intValue(i));
  }
  for (uint32_t j = 0; j < s.nbIntervalVars() && j < ids.intervalVars.size(); ++j) {
    const uint32_t k = model.declarationOf(ids.intervalVars[j]);
    if (s.isIntervalAbsent(j) || s.intervalStart(j) > s.intervalEnd(j)) continue;
    x.intervals[k] = {true, s.intervalStart(j), s.intervalEnd(j)};
  }
  return x;
}

// "nan" as a word of the log (not inside one such as "Dominance").
bool writesNan(const std::string& log) {
  auto letter = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; };
  for (size_t at = log.find("nan"); at != std::string::npos; at = log.find("nan", at + 1)) {
    const bool before = at > 0 && letter(log[at - 1]);
    const bool after = at + 3 < log.size() && letter(log[at + 3]);
    if (!before && !after) return true;
  }
  return false;
}

// The first line "Reached optimality in Nth objective: v" that the optimum contradicts, or
// nothing. The line claims level N (and the levels before it, which earlier lines named) within
// tolerance of the optimum's; an absent value claims an absent optimum.
std::string provenLevelsContradicted(const std::string& log, const Levels& optimum, bool minimize,
                                     double relative, double absolute) {
  static const std::string kLine = "Reached optimality in ";
  Levels claimed(optimum.size(), std::nan(""));
  for (size_t at = log.find(kLine); at != std::string::npos; at = log.find(kLine, at + 1)) {
    const size_t end = log.find('\n', at);
    const std::string line = log.substr(at, end - at);
    const size_t level = std::strtoul(line.c_str() + kLine.size(), nullptr, 10);
    const size_t colon = line.find(": ");
    if (level == 0 || level > optimum.size() || colon == std::string::npos) return line;
    const std::string value = line.substr(colon + 2);
    claimed[level - 1] = value == "absent" ? std::nan("") : std::strtod(value.c_str(), nullptr);
    const Levels upTo(claimed.begin(), claimed.begin() + std::ptrdiff_t(level));
    if (!provedValueHolds(upTo, optimum, minimize, relative, absolute)) return line;
  }
  return "";
}

}  // namespace

std::string describe(const RunConfig& config) {
  std::ostringstream out;
  if (config.mixedTypes.empty()) out << "--searchType " << searchName(config.searchType);
  for (size_t i = 0; i < config.mixedTypes.size() && i < config.workers; ++i) {
    out << (i == 0 ? "" : " ") << "--worker" << i << ".searchType "
        << searchName(config.mixedTypes[i]);
  }
  out << " --nbWorkers " << config.workers
      << " --randomSeed " << config.seed << " --timeLimit " << config.timeLimit;
  if (config.optionalPasses) {
    out << " --usePrecedenceEnergy 1 --lnsSmallStructureLimit 0 --lnsStructureAlternativeLimit 8";
  }
  if (config.absoluteGapTolerance != 0) out << " --absoluteGapTolerance " << config.absoluteGapTolerance;
  if (config.relativeGapTolerance != 0) out << " --relativeGapTolerance " << config.relativeGapTolerance;
  if (config.fdsBranchOnObjective) out << " --fdsBranchOnObjective true";
  if (config.fdsSameBudget != 0) {
    out << " --fdsInitialRestartLimit " << config.fdsSameBudget << " --fdsRestartGrowthFactor "
        << std::setprecision(10) << config.fdsGrowthFactor;
  }
  if (config.fdsNestedBudget != 0) {
    out << " --fdsRestartStrategy Nested --fdsInitialRestartLimit " << config.fdsNestedBudget;
  }
  if (!config.clientSolutions.empty()) {
    out << ", served: " << config.clientSolutions.size() << " client solutions"
        << (config.clientStops ? " and a stop" : "");
  }
  return out.str();
}

std::string solveDocument(const std::string& document, Parameters& p, ClaimsReporter& reporter,
                          model::VariableIds& ids, SolveResult& result, const ClientLines* client) {
  rapidjson::Document json;
  json.Parse<rapidjson::kParseIterativeFlag>(document.c_str());
  if (json.HasParseError()) return "the document is not JSON";
  model::Model model;
  try {
    model::readModel(json, model, p, ids);
  } catch (const MrvException& error) {
    return "the reader refused the document: " + error.message();
  }
  master::Master master(&reporter, p);
  if (client != nullptr) {
    master.servesClient();
    // Each holds what a line the server read with the command holds: taken before the solve
    // began, which puts it in the client's lane and under the end's rules.
    const auto read = [] {
      return std::make_shared<const ClientInput>(ClientInput{ClientInput::kBeforeTheSolve});
    };
    for (const SolutionPtr& s : client->solutions) {
      ToMasterSolutionFound found{-1, SolutionPtr(Solution::clone(s.get())), OriginExternal, 0};
      found.credit = read();
      master.inbox_.push(std::move(found));
    }
    if (client->stop) {
      ToMasterAbort stop{};
      stop.credit = read();
      master.inbox_.push(std::move(stop));
      master.interrupt();
    }
  }
  result = master.solve(model, -1);
  return {};
}

namespace {

// The solution object the solver reads for `x`: the document's own warm start.
SolutionPtr solutionOf(const ClaimModel& claimModel, const Assignment& x) {
  rapidjson::Document json;
  json.Parse<rapidjson::kParseIterativeFlag>(claimModel.documentWithWarmStart(x, "").c_str());
  model::Model model;
  model::VariableIds ids;
  Parameters p;
  model::readModel(json, model, p, ids);
  return SolutionPtr(Solution::clone(model.warmStart()));
}

}  // namespace

RunOutcome runClaims(const ClaimModel& claimModel, const std::string& document, const Truth& truth,
                     const RunConfig& config) {
  RunOutcome outcome;
  std::vector<std::string>& problems = outcome.problems;

  Parameters p;
  p.timeLimit = config.timeLimit;
  p.nbWorkers = config.workers;
  p.verifySolutions = true;
  p.workerTemplate.searchType = config.searchType;
  p.workerTemplate.randomSeed = config.seed;
  if (config.optionalPasses) {
    p.workerTemplate.usePrecedenceEnergy = 1;
    p.workerTemplate.lnsSmallStructureLimit = 0;
    p.workerTemplate.lnsStructureAlternativeLimit = 8;
  }
  if (config.absoluteGapTolerance != 0) p.workerTemplate.absoluteGapTolerance = config.absoluteGapTolerance;
  if (config.relativeGapTolerance != 0) p.workerTemplate.relativeGapTolerance = config.relativeGapTolerance;
  p.workerTemplate.fdsBranchOnObjective = config.fdsBranchOnObjective;
  if (config.fdsSameBudget != 0) {
    p.workerTemplate.fdsInitialRestartLimit = config.fdsSameBudget;
    p.workerTemplate.fdsRestartGrowthFactor = config.fdsGrowthFactor;
  }
  if (config.fdsNestedBudget != 0) {
    p.workerTemplate.fdsRestartStrategy = FDSRestartStrategy::Nested;
    p.workerTemplate.fdsInitialRestartLimit = config.fdsNestedBudget;
  }
  for (uint32_t i = 0; !config.mixedTypes.empty() && i < config.workers; ++i) {
    p.workerOverrides.push_back(p.workerTemplate);
    p.workerOverrides.back().searchType = config.mixedTypes[i % config.mixedTypes.size()];
  }

  model::VariableIds ids;
  SolveResult result;
  ClaimsReporter reporter;
  ClientLines client;
  client.stop = config.clientStops;
  for (const Assignment& x : config.clientSolutions) client.solutions.push_back(solutionOf(claimModel, x));
  const auto started = std::chrono::steady_clock::now();
  CpuAtDeadline atLimit(started + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(config.timeLimit)));
  if (std::string refused = solveDocument(document, p, reporter, ids, result,
                                          config.clientSolutions.empty() ? nullptr : &client);
      !refused.empty()) {
    problems.push_back(std::move(refused));
    return outcome;
  }
  const double cpuAtLimit = atLimit.end();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  outcome.log = reporter.transcript;
  if (cpuAtLimit >= 0 && processCpuSeconds() - cpuAtLimit > kTimeLimitMargin) {
    problems.push_back("the run used " + std::to_string(processCpuSeconds() - cpuAtLimit) +
                       " s of processor time past its limit of " +
                       std::to_string(config.timeLimit) + " s");
  }
  if (cpuAtLimit >= 0 && seconds - config.timeLimit > kTimeLimitClockMargin) {
    problems.push_back("the run ended " + std::to_string(seconds - config.timeLimit) +
                       " s on the clock past its limit of " + std::to_string(config.timeLimit) +
                       " s");
  }
  const bool stoppedByTheLimit = config.limitMayEndTheRun && seconds >= config.timeLimit;

  const bool minimize = claimModel.objective().minimize;
  const bool hasObjective = !claimModel.objective().levels.empty();
  const bool feasible = truth.feasible > 0;
  const std::string optimum = printLevels(truth.optimum);

  if (result.error) problems.push_back("the solve ended in an error");
  std::vector<std::string> errors = reporter.errors;
  if (config.misstatedWarmStart) {
    if (errors.empty() || outcome.log.find("Ignoring user-supplied solution") == std::string::npos) {
      problems.push_back("the warm start's misstated objective was not refused");
    } else {
      errors.erase(errors.begin());
    }
    const std::string quoted = "Ignoring user-supplied solution " + config.quotedObjective + " ";
    if (!config.quotedObjective.empty() && outcome.log.find(quoted) == std::string::npos) {
      problems.push_back("the refusal does not quote the objective as written, " +
                         config.quotedObjective);
    }
  }
  for (const std::string& e : errors) problems.push_back("reported error: " + e);
  if (reporter.unverified != 0) problems.push_back("a solution was reported unverified");

  for (const SolutionPtr& s : reporter.solutions) {
    const Assignment x = toAssignment(*s, claimModel, ids);
    if (!claimModel.feasible(x)) {
      problems.push_back("solution violates the model: " + claimModel.describe(x));
      continue;
    }
    const Levels solverLevels = levelsOf(s->objectiveValue());
    const Levels trueLevels = claimModel.levels(x);
    if (hasObjective && !sameLevels(solverLevels, trueLevels)) {
      problems.push_back("solution " + claimModel.describe(x) + "claims objective " +
                         printLevels(solverLevels) + ", its true value is " + printLevels(trueLevels));
    }
    if (hasObjective && betterLevels(trueLevels, truth.optimum, minimize)) {
      problems.push_back("solution " + claimModel.describe(x) + "beats the enumerated optimum " +
                         optimum + ": the oracle's meaning disagrees");
    }
  }

  // Without objective every solution is an answer of its own, reported once, however many workers
  // find it and whether or not it is the warm start. An enumeration of FDS must complete, with
  // every solution when the document reaches every variable (the others do not exist for the
  // solver). SetTimes enumerates only the schedules its dominance rules leave.
  if (!hasObjective) {
    std::map<std::string, uint32_t> times;
    for (const SolutionPtr& s : reporter.solutions) ++times[claimModel.describe(toAssignment(*s, claimModel, ids))];
    for (const auto& [solution, count] : times) {
      if (count > 1) {
        problems.push_back("solution " + solution + "reported " + std::to_string(count) + " times by " +
                           std::to_string(config.workers) + " worker(s)");
        break;
      }
    }
    const bool fds = config.mixedTypes.empty() &&
                     (config.searchType == SearchType::FDS || config.searchType == SearchType::FDSLB);
    const bool everyVariable = ids.intVars.size() == claimModel.intVars().size() &&
                               ids.intervalVars.size() == claimModel.intervals().size();
    if (fds && result.proof && everyVariable && times.size() != truth.feasible) {
      problems.push_back("the enumeration completed with " + std::to_string(times.size()) +
                         " distinct solutions of the " + std::to_string(truth.feasible) + " that exist");
    }
    if (fds && !result.proof && !stoppedByTheLimit && !config.clientStops) {
      problems.push_back("the enumeration did not complete (" + std::to_string(reporter.solutions.size()) +
                         " solutions reported)");
    }
    // Stopped during presolve, the run reports the client's solutions alone, each once.
    if (config.clientStops) {
      std::set<std::string> sent;
      for (const Assignment& x : config.clientSolutions) {
        if (claimModel.feasible(x)) sent.insert(claimModel.describe(x));
      }
      if (times.size() != sent.size() || reporter.solutions.size() != sent.size()) {
        problems.push_back("stopped during presolve, " + std::to_string(reporter.solutions.size()) +
                           " solutions reported of the client's " + std::to_string(sent.size()));
      }
    }
  }

  std::vector<ObjectiveValue> bounds = reporter.bounds;
  if (result.bound.count() != 0) bounds.push_back(result.bound);
  // An absent level is written "absent": never NaN as a number, never a value past the range
  // (a refuted cut that asked only for presence once printed 1073741824).
  for (const ObjectiveValue& b : bounds) {
    const Levels levels = levelsOf(b);
    if (std::any_of(levels.begin(), levels.end(), [](double l) { return std::fabs(l) > kValueMax; })) {
      problems.push_back("bound " + printLevels(levels) + " lies past the value range");
      break;
    }
  }
  if (writesNan(outcome.log)) problems.push_back("the log writes a level as \"nan\"");
  if (hasObjective && feasible) {
    const std::string wrong = provenLevelsContradicted(
        outcome.log, truth.optimum, minimize, p.getRelativeGapTolerance(), p.getAbsoluteGapTolerance());
    if (!wrong.empty()) problems.push_back("\"" + wrong + "\" contradicts the optimum " + optimum);
  }
  if (hasObjective && feasible) {
    for (const ObjectiveValue& b : bounds) {
      if (!boundHolds(levelsOf(b), truth.optimum, minimize)) {
        problems.push_back(std::string(minimize ? "lower" : "upper") + " bound " +
                           printLevels(levelsOf(b)) + " is past the optimum " + optimum);
        break;
      }
    }
  }

  if (!result.proof && stoppedByTheLimit) {
    // Ended by its limit: the claims it made are checked above and below, a proof is not owed,
    // unless worker 0 alone proves the model at once: then the portfolio lost a proof, however
    // loaded the machine.
    if (result.bestSolution && !feasible) problems.push_back("a solution on a model that has none");
    if (config.workers > 1) {
      // Given a tenth of the limit: proving at once is what counts.
      RunConfig alone = config;
      alone.workers = 1;
      if (!alone.mixedTypes.empty()) alone.mixedTypes.resize(1);
      alone.timeLimit = config.timeLimit / 10;
      const auto before = std::chrono::steady_clock::now();
      const RunOutcome single = runClaims(claimModel, document, truth, alone);
      const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - before).count();
      // Without problems and before its limit, the run alone ended with its proof.
      if (single.problems.empty() && took < alone.timeLimit) {
        problems.push_back("reached the time limit, where worker 0 alone proves the model in " +
                           std::to_string(took) + " s");
      }
    }
  } else if (!result.proof && (hasObjective || !result.bestSolution)) {
    // A tiny model is proved long before the limit on any machine: a run that ends without a
    // proof has given up, and one that ended before its limit (nothing else stops these runs)
    // lost its answer. Without objective any solution ends the search.
    std::ostringstream end;
    if (result.duration < config.timeLimit) {
      end << " after " << result.duration << " s of its " << config.timeLimit
          << " s limit, with no claim and no reason to stop,";
    } else {
      end << " before the time limit";
    }
    problems.push_back(std::string(result.bestSolution ? "no proof of optimality"
                                                       : "\"No solution found\"") +
                       end.str() + " on a " + (feasible ? "feasible" : "infeasible") + " model (" +
                       (feasible ? "optimum " + optimum : "no solution") + ")");
  } else if (!result.bestSolution) {
    if (feasible) {
      problems.push_back("claims \"infeasible\"; " + std::to_string(truth.feasible) +
                         " solutions exist, optimum " + optimum + " at " + truth.witness);
    }
  } else if (!feasible) {
    problems.push_back("a solution on a model that has none");
  } else if (hasObjective) {
    const Levels claimed = levelsOf(result.bestSolution->objectiveValue());
    if (!provedValueHolds(claimed, truth.optimum, minimize, p.getRelativeGapTolerance(),
                          p.getAbsoluteGapTolerance())) {
      problems.push_back("claims " + printLevels(claimed) + " optimal (or in tolerance); the optimum is " +
                         optimum + " at " + truth.witness);
    }
    // "optimal" or "in tolerance" holds against the bound the summary prints, at every level.
    if (!result.bestSolution->objectiveValue().isWithinLargerTolerance(
            result.bound, p.getRelativeGapTolerance(), p.getAbsoluteGapTolerance())) {
      problems.push_back("claims " + printLevels(claimed) + " optimal or in tolerance against the bound " +
                         printLevels(levelsOf(result.bound)) + ", which it is not");
    }
  }
  return outcome;
}

}  // namespace morvane::claims
