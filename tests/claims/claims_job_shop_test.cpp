// The claims oracle on lexicographic job shops: random job shops of 12 to 20 operations (lengths
// 1..99, every job visiting every machine once), minimising [makespan; sum of job ends] or
// [makespan; end of job 0; sum of job ends], go through the whole program path (reader, presolve,
// translation, workers, master) under FDS and FDSLB with the smallest restart limit, no-goods on
// and off, alone and beside LNS and SetTimes on 2 and 4 workers, at the default tolerances and
// with a relative one; two workers also run LNS beside FDS at 1 % on three levels, with and
// without a step limit for LNS; and a right warm start short of the optimum seeds runs under an
// absolute tolerance, and on three levels LNS beside FDS at 1 %. Every claim of a run is held
// against the optimum that the test enumerates itself: every printed bound, level by level (level
// i bounds level i of the optimum), every "Reached optimality in ... objective" line, "(optimal)"
// and "(in tolerance)". A run that ends before its time limit without a proof fails; so does one
// that reaches the limit where the same settings prove the shop at once with one worker or
// without the warm start; and a suite fails when more than one run in 50 reaches the limit (a
// loaded machine reaches it seldom, a search that loses its proofs often).
//
// The optimum comes from every active schedule (Giffler and Thompson's branching on the machine
// of the earliest completion): each level is a non-decreasing function of the job ends, and every
// schedule has an active one whose operations all end no later, so an active schedule is
// lexicographically optimal. Models with more active schedules than the enumeration allows are
// drawn again.
//
// Each run is checked from its log, as a user reads it, and its solutions against the job shop.
// The one-worker reproductions that found FDS's restart bounds past the optimum (the cases
// js-300187, js-300114 and la16 with its warm start) are whole-program rows: build/corvala on
// their documents (tests/data/models), deterministic.
//
// Environment, for long runs: CORVALA_CLAIMS_COUNT (models per suite), CORVALA_CLAIMS_SEED (the
// first model seed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"  // before anything that includes RapidJSON

#include "base/mrv_exception.h"
#include "base/reporter.h"
#include "claims/claims_model.h"
#include "claims/claims_run.h"
#include "master/master.h"
#include "model/model.h"
#include "model/objective_value.h"
#include "model/reader/model_reader.h"
#include "model/solution.h"
#include "params/parameters.h"
#include "test_scale.h"
#include "tests/cli/program_run.h"

// A namespace of its own: the unity build puts this file in one unit with the other claims tests.
namespace morvane::claims::job_shop {
namespace {

uint64_t envNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

// ---- Job shops and their optima ----

struct JobShop {
  uint32_t jobs = 0;
  uint32_t machines = 0;
  uint32_t levels = 3;  // 2: [makespan; sum of job ends]; 3: [makespan; end of job 0; sum]
  std::vector<std::vector<uint32_t>> machine;   // machine[j][k]: job j's k-th operation's machine
  std::vector<std::vector<int32_t>> length;
};

Levels objectiveOf(const JobShop& shop, const std::vector<int64_t>& jobEnds) {
  int64_t makespan = 0, sum = 0;
  for (int64_t end : jobEnds) {
    makespan = std::max(makespan, end);
    sum += end;
  }
  if (shop.levels == 2) return {double(makespan), double(sum)};
  return {double(makespan), double(jobEnds[0]), double(sum)};
}

// A schedule: the start of job j's k-th operation at [j * machines + k], and its levels.
struct Schedule {
  std::vector<int32_t> starts;
  Levels levels;
};

// Every active schedule, by Giffler and Thompson: of the operations next in their jobs, the one
// that would complete first fixes a machine; each operation next on that machine that could
// start before that completion is scheduled first in turn. Stops past `limit` schedules. Keeps a
// few schedules drawn at random with `rng` (a reservoir), for warm starts.
class ActiveSchedules {
public:
  ActiveSchedules(const JobShop& shop, uint64_t limit, std::mt19937* rng = nullptr)
      : shop_(shop), limit_(limit), next_(shop.jobs, 0), jobReady_(shop.jobs, 0),
        machineReady_(shop.machines, 0), starts_(size_t(shop.jobs) * shop.machines, 0), rng_(rng) {}

  // False when the schedules were more than the limit.
  bool run() {
    descend();
    return count_ <= limit_;
  }
  const Levels& optimum() const { return optimum_; }
  uint64_t count() const { return count_; }
  // Of the schedules kept, one that is not optimal, preferably one optimal at the first level
  // only (the levels after it then weigh against each other); none when every one kept is
  // optimal.
  std::optional<Schedule> warmStart() const {
    std::optional<Schedule> chosen;
    for (const Schedule& s : kept_) {
      if (s.levels == optimum_) continue;
      if (!chosen || (s.levels[0] == optimum_[0] && chosen->levels[0] != optimum_[0])) chosen = s;
    }
    return chosen;
  }

private:
  int64_t earliestStart(uint32_t j) const {
    return std::max(jobReady_[j], machineReady_[shop_.machine[j][next_[j]]]);
  }

  void descend() {
    if (count_ > limit_) return;
    int64_t firstEnd = std::numeric_limits<int64_t>::max();
    uint32_t machine = 0;
    for (uint32_t j = 0; j < shop_.jobs; ++j) {
      if (next_[j] == shop_.machines) continue;
      const int64_t end = earliestStart(j) + shop_.length[j][next_[j]];
      if (end < firstEnd) {
        firstEnd = end;
        machine = shop_.machine[j][next_[j]];
      }
    }
    if (firstEnd == std::numeric_limits<int64_t>::max()) {
      ++count_;
      const Levels levels = objectiveOf(shop_, jobReady_);
      if (optimum_.empty() || betterLevels(levels, optimum_, true)) optimum_ = levels;
      if (rng_ && kept_.size() < kKept) {
        kept_.push_back({starts_, levels});
      } else if (rng_ && (*rng_)() % count_ < kKept) {
        kept_[(*rng_)() % kKept] = {starts_, levels};
      }
      return;
    }
    for (uint32_t j = 0; j < shop_.jobs; ++j) {
      if (next_[j] == shop_.machines || shop_.machine[j][next_[j]] != machine) continue;
      const int64_t start = earliestStart(j);
      if (start >= firstEnd) continue;
      const int64_t jobReady = jobReady_[j], machineReady = machineReady_[machine];
      jobReady_[j] = machineReady_[machine] = start + shop_.length[j][next_[j]];
      starts_[size_t(j) * shop_.machines + next_[j]] = int32_t(start);
      ++next_[j];
      descend();
      --next_[j];
      jobReady_[j] = jobReady;
      machineReady_[machine] = machineReady;
    }
  }

  const JobShop& shop_;
  const uint64_t limit_;
  std::vector<uint32_t> next_;
  std::vector<int64_t> jobReady_;
  std::vector<int64_t> machineReady_;
  std::vector<int32_t> starts_;
  std::mt19937* rng_;
  static constexpr size_t kKept = 16;
  std::vector<Schedule> kept_;
  uint64_t count_ = 0;
  Levels optimum_;
};

constexpr uint64_t kMaxActiveSchedules = 20000;

struct DrawnShop {
  JobShop shop;
  Levels optimum;
  uint64_t activeSchedules = 0;
  std::optional<Schedule> warmStart;  // a right one, not optimal
};

// The job shop of one seed: 12 to 20 operations, two levels for odd seeds and three for even
// ones, drawn again while its active schedules are too many to enumerate.
DrawnShop drawJobShop(uint64_t seed) {
  static constexpr std::pair<uint32_t, uint32_t> kShapes[] = {{4, 3}, {3, 4}, {5, 3}, {3, 5},
                                                              {4, 4}, {5, 4}, {4, 5}};
  std::mt19937 rng(uint32_t(seed * 7919 + 101));
  for (;;) {
    DrawnShop d;
    JobShop& s = d.shop;
    const auto [jobs, machines] = kShapes[rng() % std::size(kShapes)];
    s.jobs = jobs;
    s.machines = machines;
    s.levels = seed % 2 == 1 ? 2 : 3;
    for (uint32_t j = 0; j < jobs; ++j) {
      std::vector<uint32_t> order(machines);
      for (uint32_t m = 0; m < machines; ++m) order[m] = m;
      std::shuffle(order.begin(), order.end(), rng);
      s.machine.push_back(order);
      std::vector<int32_t> lengths(machines);
      for (int32_t& p : lengths) p = int32_t(1 + rng() % 99);
      s.length.push_back(lengths);
    }
    // Its own generator: the shops drawn stay those of the seeds before warm starts were kept.
    std::mt19937 pick(uint32_t(seed * 31 + 7));
    ActiveSchedules all(s, kMaxActiveSchedules, &pick);
    if (!all.run()) continue;
    d.optimum = all.optimum();
    d.activeSchedules = all.count();
    d.warmStart = all.warmStart();
    return d;
  }
}

// The job shop as a claims model: each operation an interval of its length starting within the
// sum of all lengths (every active schedule does), endBeforeStart along each job, a noOverlap per
// machine, the levels over the last operations' ends.
ClaimModel jobShopModel(const JobShop& shop) {
  ClaimModel m;
  int32_t horizon = 0;
  for (const auto& lengths : shop.length) {
    for (int32_t p : lengths) horizon += p;
  }
  std::vector<std::vector<Interval>> ops(shop.jobs);
  std::vector<std::vector<Interval>> onMachine(shop.machines);
  for (uint32_t j = 0; j < shop.jobs; ++j) {
    for (uint32_t k = 0; k < shop.machines; ++k) {
      const int32_t p = shop.length[j][k];
      ops[j].push_back(m.interval(0, horizon - p, p, p, false));
      onMachine[shop.machine[j][k]].push_back(ops[j].back());
      if (k > 0) m.constrain(precedence(1, ops[j][k - 1], ops[j][k], std::nullopt));
    }
  }
  for (const auto& machine : onMachine) m.constrain(noOverlap(machine));
  std::vector<Expr> jobEnds;
  for (const auto& job : ops) jobEnds.push_back(endOf(job.back()));
  if (shop.levels == 2) {
    m.setObjective({{maxOf(jobEnds), sum(jobEnds)}, true, true});
  } else {
    m.setObjective({{maxOf(jobEnds), jobEnds[0], sum(jobEnds)}, true, true});
  }
  return m;
}

std::string describeShop(const DrawnShop& d) {
  std::ostringstream out;
  out << d.shop.jobs << " jobs x " << d.shop.machines << " machines, " << d.activeSchedules
      << " active schedules, optimum " << printLevels(d.optimum) << "; jobs (machine:length):";
  for (uint32_t j = 0; j < d.shop.jobs; ++j) {
    out << (j ? " |" : "");
    for (uint32_t k = 0; k < d.shop.machines; ++k) {
      out << ' ' << d.shop.machine[j][k] << ':' << d.shop.length[j][k];
    }
  }
  return out.str();
}

// ---- The claims of a log ----

// The levels written at `at` ("[a; b]" or a single value, "absent" for NaN); empty when none.
Levels levelsAt(const std::string& text, size_t at) {
  Levels levels;
  at = text.find_first_not_of(": ", at);
  if (at == std::string::npos || !(text[at] == '[' || text[at] == '-' || text[at] == 'a' ||
                                   std::isdigit(static_cast<unsigned char>(text[at])))) {
    return levels;
  }
  const bool list = text[at] == '[';
  const size_t end = list ? text.find(']', at) : text.find_first_of(" \n", at);
  std::string body = text.substr(list ? at + 1 : at, end == std::string::npos ? std::string::npos
                                                                              : end - at - (list ? 1 : 0));
  std::replace(body.begin(), body.end(), ';', ' ');
  std::istringstream in(body);
  for (std::string word; in >> word;) {
    levels.push_back(word == "absent" ? std::numeric_limits<double>::quiet_NaN() : std::stod(word));
  }
  return levels;
}

struct Tolerances {
  double relative;
  double absolute;
};

// Whether `value`, as a whole, lies within tolerance of the optimum in the lexicographic sense:
// level by level while equal; the first level that differs lies within the tolerance (the larger
// one, or both when `both`) and ends the test.
bool withinOfOptimum(const Levels& value, const Levels& optimum, const Tolerances& t, bool both) {
  for (size_t i = 0; i < value.size() && i < optimum.size(); ++i) {
    if (value[i] == optimum[i]) continue;
    return both ? isWithinTolerance(true, optimum[i], value[i], t.relative, t.absolute)
                : isWithinLargerTolerance(true, optimum[i], value[i], t.relative, t.absolute);
  }
  return true;
}

// Every claim of a log of a minimised lexicographic objective, held against its optimum: each
// solution is no better than the optimum; each printed bound ("Lower bound" lines and the
// summary's) lies at or below the optimum at every level; "Reached optimality in Nth objective:
// v" names the current best's level N (the last "Solution" line's) and that best's first N levels
// lie within both tolerances of the optimum's (the master's own test); "(optimal)" is the
// optimum, "(in tolerance)" lies within the larger tolerance of it.
std::vector<std::string> falseClaims(const std::string& log, const Levels& optimum,
                                     const Tolerances& t) {
  std::vector<std::string> problems;
  const std::string opt = printLevels(optimum);
  Levels best;
  bool summary = false;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    size_t at;
    const size_t solution = line.find("Solution ");
    const size_t external = line.find("External solution ");
    if (solution != std::string::npos || external != std::string::npos) {
      const Levels value = levelsAt(line, solution != std::string::npos ? solution + 9 : external + 18);
      if (value.empty()) continue;
      best = value;
      if (betterLevels(best, optimum, true)) {
        problems.push_back("solution " + printLevels(best) + " beats the enumerated optimum " + opt);
      }
    } else if ((at = line.find("Lower bound")) != std::string::npos) {
      const Levels bound = levelsAt(line, at + 11);
      for (size_t i = 0; i < bound.size() && i < optimum.size(); ++i) {
        if (std::isnan(optimum[i]) || !(std::isnan(bound[i]) || bound[i] > optimum[i])) continue;
        problems.push_back("\"" + line.substr(line.find_first_not_of(' ')) + "\": level " +
                           std::to_string(i + 1) + " passes the optimum " + opt);
        break;
      }
    } else if ((at = line.find("Reached optimality in ")) != std::string::npos) {
      const uint32_t n = uint32_t(std::stoul(line.substr(at + 22)));
      const Levels value = levelsAt(line, line.find(':', at) + 1);
      const Levels prefix(best.begin(), best.begin() + std::min<size_t>(n, best.size()));
      if (n == 0 || best.size() < n || value.size() != 1 || !(value[0] == best[n - 1]) ||
          !withinOfOptimum(prefix, optimum, t, true)) {
        problems.push_back("\"" + line.substr(line.find_first_not_of(' ')) + "\" with best " +
                           printLevels(best) + ", optimum " + opt);
      }
    } else if ((at = line.find("Objective value:")) != std::string::npos) {
      const Levels value = levelsAt(line, at + 16);
      summary = true;
      const bool optimal = line.find("(optimal)") != std::string::npos;
      const bool inTolerance = line.find("(in tolerance)") != std::string::npos;
      if ((optimal && value != optimum) ||
          (inTolerance && !withinOfOptimum(value, optimum, t, false))) {
        problems.push_back("\"" + line.substr(line.find_first_not_of(' ')) + "\", optimum " + opt);
      }
    }
  }
  if (!summary) problems.push_back("the log has no \"Objective value\" line");
  return problems;
}

// ---- One run through the whole program path ----

// The solver's solution as an assignment of the claims model (every interval present).
Assignment assignmentOf(const Solution& s, const ClaimModel& model, const model::VariableIds& ids) {
  Assignment x;
  x.intervals.assign(model.intervals().size(), IntervalValue{});
  for (uint32_t j = 0; j < s.nbIntervalVars() && j < ids.intervalVars.size(); ++j) {
    if (s.isIntervalAbsent(j)) continue;
    x.intervals[model.declarationOf(ids.intervalVars[j])] = {true, s.intervalStart(j), s.intervalEnd(j)};
  }
  return x;
}

constexpr double kTimeLimit = 30;

// How a run ended.
struct RunEnd {
  bool proof = false;
  bool reachedLimit = false;  // without a proof
  double duration = 0;
};

// The problems of one run under the options (command-line engine options), empty when every
// claim holds; the log follows them.
std::vector<std::string> runJobShop(const ClaimModel& claimModel, const std::string& document,
                                    const Levels& optimum, const std::vector<std::string>& options,
                                    std::string& log, RunEnd& end, double timeLimit = kTimeLimit) {
  std::vector<std::string> problems;
  Parameters p;
  {
    std::vector<std::string> words = options;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    p.parseCommandLineStrict(int(argv.size()), argv.data());
  }
  p.timeLimit = timeLimit;
  p.verifySolutions = true;
  p.color = ColorMode::Never;
  p.updateUseColor();
  model::VariableIds ids;
  SolveResult result;
  ClaimsReporter reporter;
  if (std::string refused = solveDocument(document, p, reporter, ids, result); !refused.empty()) {
    problems.push_back(std::move(refused));
    return problems;
  }
  log = reporter.transcript;
  if (result.error) problems.push_back("the solve ended in an error");
  for (const std::string& e : reporter.errors) problems.push_back("reported error: " + e);
  if (reporter.unverified != 0) problems.push_back("a solution was reported unverified");
  for (const SolutionPtr& s : reporter.solutions) {
    const Assignment x = assignmentOf(*s, claimModel, ids);
    const ObjectiveValue& stated = s->objectiveValue();
    Levels statedLevels;
    for (uint32_t i = 0; i < stated.count(); ++i) statedLevels.push_back(stated.level(i));
    if (!claimModel.feasible(x)) {
      problems.push_back("solution violates the job shop: " + claimModel.describe(x));
    } else if (claimModel.levels(x) != statedLevels) {
      problems.push_back("solution states " + printLevels(statedLevels) + ", its value is " +
                         printLevels(claimModel.levels(x)));
    }
  }
  // A job shop this small is proved long before the limit on an idle machine; on a loaded one the
  // limit may come first (the caller counts such runs), but a run that ended before it without a
  // proof gave up its answer. (No configuration limits every worker of a run.)
  end = {result.proof, !result.proof && result.duration >= timeLimit, result.duration};
  if (!result.proof && !end.reachedLimit) {
    problems.push_back("no proof, and the run ended before its limit of " +
                       std::to_string(timeLimit) + " s");
  }
  const std::vector<std::string> claims =
      falseClaims(log, optimum, {p.getRelativeGapTolerance(), p.getAbsoluteGapTolerance()});
  problems.insert(problems.end(), claims.begin(), claims.end());
  return problems;
}

std::vector<std::string> splitWords(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// An LNS worker beside an FDS worker at a relative tolerance of 1 %, on three levels: a solution
// of LNS better at the second level but worse at the third could not replace the cut FDS was
// exhausting, and FDS then gave up; LNS sat at the optimum until the time limit, or ended at its
// step limit, and the run ended without a claim. With an LNS step limit the FDS worker alone must
// prove.
constexpr const char* kLnsBesideFds = "--searchType LNS --worker1.searchType FDS";
constexpr const char* kLnsStepLimit = " --worker0.workerLNSStepLimit 200";

struct JobShopRun {
  std::string options;
  // With the shop's warm start: a right one, not optimal, stating its levels.
  bool warmStart = false;
};

// The runs of one model, as engine options: the smallest restart limit always; one worker runs
// FDS and FDSLB each with no-goods on and off, at the default tolerances and at the model's
// relative one (0.01 or 0.03); two and four workers mix them with LNS and SetTimes, no-goods and
// the relative tolerance taking turns; on three levels two workers also run LNS beside FDS at
// 1 %, with and without a step limit for LNS. A shop with a warm start adds runs from it under an
// absolute tolerance (2, 5 or 10 by turns), and on three levels LNS beside FDS at 1 % from it: a
// warm start better at an earlier level than a worker's own first solution and worse at a later
// one is what LNS's solution was to FDS. Every run has a seed of its own.
std::vector<JobShopRun> configurations(uint32_t workers, uint64_t seed, uint32_t levels,
                                       bool warmStart) {
  static const char* const kOne[] = {"--searchType FDS", "--searchType FDSLB"};
  static const char* const kTwo[] = {"--searchType LNS --worker1.searchType FDS",
                                     "--searchType SetTimes --worker1.searchType FDSLB",
                                     "--searchType FDS --worker1.searchType FDSLB"};
  static const char* const kFour[] = {
      "--searchType LNS --worker1.searchType FDS --worker2.searchType SetTimes "
      "--worker3.searchType FDSLB",
      "--searchType LNS --worker1.searchType FDSLB --worker3.searchType FDS"};
  static const char* const kAbsoluteGaps[] = {"2", "5", "10"};
  std::vector<JobShopRun> out;
  // `gap`: none, the model's relative tolerance (0.01 or 0.03), or the option given.
  enum class Gap { None, Relative, OnePercent, Absolute };
  const auto add = [&](const std::string& searches, bool noGoods, Gap gap, bool warm = false) {
    std::ostringstream c;
    c << "--nbWorkers " << workers << " --randomSeed " << seed + out.size()
      << " --fdsInitialRestartLimit 1"
      << " --fdsUseNogoods " << (noGoods ? "true" : "false");
    if (gap == Gap::Relative) c << " --relativeGapTolerance " << (seed % 4 < 2 ? "0.01" : "0.03");
    if (gap == Gap::OnePercent) c << " --relativeGapTolerance 0.01";
    if (gap == Gap::Absolute) c << " --absoluteGapTolerance " << kAbsoluteGaps[(seed + out.size()) % 3];
    c << ' ' << searches;
    out.push_back({c.str(), warm});
  };
  const auto relativeIf = [](bool relative) { return relative ? Gap::Relative : Gap::None; };
  if (workers == 1) {
    // Each of FDS and FDSLB with no-goods on and off, at the default tolerances and at a relative
    // one.
    for (const char* s : kOne) {
      for (bool noGoods : {true, false}) {
        for (bool relative : {false, true}) add(s, noGoods, relativeIf(relative));
      }
    }
    // (SetTimes alone, which never restarts, may search a job shop of 20 operations for long.)
    if (warmStart) {
      for (const char* s : kOne) add(s, seed % 4 < 2, Gap::Absolute, true);
    }
  } else if (workers == 2) {
    for (size_t k = 0; k < std::size(kTwo); ++k) {
      add(kTwo[k], (seed + k) % 2 == 0, relativeIf(k % 2 == seed % 2));
    }
    if (levels == 3) {
      add(kLnsBesideFds, seed % 4 == 0, Gap::OnePercent);
      add(std::string(kLnsBesideFds) + kLnsStepLimit, seed % 4 != 0, Gap::OnePercent);
      if (warmStart) add(kLnsBesideFds, seed % 4 != 0, Gap::OnePercent, true);
    }
    if (warmStart) add(kTwo[seed % 3], seed % 4 < 2, Gap::Absolute, true);
  } else {
    for (size_t k = 0; k < std::size(kFour); ++k) {
      add(kFour[k], (seed + k) % 2 == 1, relativeIf(k % 2 == seed % 2));
    }
    if (warmStart) add(kFour[seed % 2], seed % 4 < 2, Gap::Absolute, true);
  }
  return out;
}

// The share of a suite's runs that may reach the time limit (at least one run may): only a loaded
// machine makes a run of such small job shops last that long (once in 800 four-worker runs was
// seen), while a search that loses its proofs reaches it on many.
constexpr uint64_t kLimitShareDivisor = 50;

// The options of one worker with the same settings: worker 0 of the portfolio alone.
std::vector<std::string> oneWorker(const std::string& options) {
  std::vector<std::string> words = splitWords(options);
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == "--nbWorkers") words[i + 1] = "1";
  }
  return words;
}

// The shop's warm start as an assignment of its model, and its levels as the document states them.
std::string documentWithWarmStart(const ClaimModel& model, const DrawnShop& d) {
  Assignment x;
  for (uint32_t j = 0; j < d.shop.jobs; ++j) {
    for (uint32_t k = 0; k < d.shop.machines; ++k) {
      const int32_t start = d.warmStart->starts[size_t(j) * d.shop.machines + k];
      x.intervals.push_back({true, start, start + d.shop.length[j][k]});
    }
  }
  std::string stated;
  for (double level : d.warmStart->levels) {
    stated += (stated.empty() ? "[" : ",") + std::to_string(int64_t(level));
  }
  return model.documentWithWarmStart(x, stated + "]");
}

// Whether the same settings prove the shop at once (within a tenth of the limit, which they are
// given) with one worker or without the warm start, when the run reached the limit: then the run
// lost a proof, however loaded the machine.
std::string lostProof(const ClaimModel& model, const std::string& document, const DrawnShop& d,
                      const JobShopRun& run, uint32_t workers) {
  struct Variant {
    bool applies;
    const char* what;
    std::string document;
    std::vector<std::string> options;
  } variants[] = {
      {workers > 1, "worker 0 alone", document, oneWorker(run.options)},
      {run.warmStart, "the same run without the warm start", model.document(),
       splitWords(run.options)},
  };
  for (const Variant& v : variants) {
    std::string log;
    RunEnd end;
    if (!v.applies ||
        !runJobShop(model, v.document, d.optimum, v.options, log, end, kTimeLimit / 10).empty()) {
      continue;
    }
    if (end.proof) {
      return "reached the limit of " + std::to_string(kTimeLimit) + " s, where " + v.what +
             " proves in " + std::to_string(end.duration) + " s";
    }
  }
  return {};
}

void runJobShops(uint32_t workers, uint64_t fullCount) {
  const uint64_t count = envNumber("CORVALA_CLAIMS_COUNT", test_scale::scaledCount(fullCount, 2));
  const uint64_t first = envNumber("CORVALA_CLAIMS_SEED", 1);
  uint64_t runs = 0, failingRuns = 0, failingModels = 0, limitRuns = 0, warmRuns = 0;
  std::ostringstream limited;
  for (uint64_t seed = first; seed < first + count; ++seed) {
    const DrawnShop d = drawJobShop(seed);
    const ClaimModel model = jobShopModel(d.shop);
    const std::string document = model.document();
    const std::string warmDocument = d.warmStart ? documentWithWarmStart(model, d) : std::string();
    std::ostringstream failures;
    bool logShown = false;
    for (const JobShopRun& run : configurations(workers, seed, d.shop.levels, d.warmStart.has_value())) {
      const std::string& runDocument = run.warmStart ? warmDocument : document;
      std::string log;
      RunEnd end;
      std::vector<std::string> problems =
          runJobShop(model, runDocument, d.optimum, splitWords(run.options), log, end);
      ++runs;
      warmRuns += run.warmStart ? 1 : 0;
      if (run.warmStart && log.find("External solution") == std::string::npos) {
        problems.push_back("the right warm start was not taken");
      }
      if (end.reachedLimit) {
        ++limitRuns;
        limited << "  seed " << seed << ": " << run.options << (run.warmStart ? " (warm start)" : "")
                << "\n";
        if (std::string lost = lostProof(model, runDocument, d, run, workers); !lost.empty()) {
          problems.push_back(std::move(lost));
        }
      }
      if (problems.empty()) continue;
      ++failingRuns;
      failures << "  " << run.options << (run.warmStart ? ", from the warm start" : "") << ":\n";
      for (const std::string& p : problems) failures << "    " << p << "\n";
      if (!logShown) failures << "    log:\n" << log << "\n";
      logShown = true;
    }
    if (!failures.str().empty() && ++failingModels <= 3) {
      ADD_FAILURE() << "job shop seed " << seed << ": " << describeShop(d) << "\ndocument: "
                    << (warmDocument.empty() ? document : warmDocument) << "\n" << failures.str();
    }
  }
  EXPECT_EQ(failingModels, 0u) << failingModels << " of " << count << " job shops and "
                               << failingRuns << " of " << runs
                               << " runs made claims the enumerated optima contradict";
  EXPECT_LE(limitRuns, std::max<uint64_t>(1, runs / kLimitShareDivisor))
      << limitRuns << " of " << runs << " runs reached the time limit of " << kTimeLimit
      << " s without a proof; at most one in " << kLimitShareDivisor << " may:\n"
      << limited.str();
  EXPECT_GT(warmRuns, 0u) << "no shop had a warm start";
}

// The enumeration finds every active schedule of a job shop worked out by hand, and the optima
// of the two small reproductions below (found apart by an enumeration of their own).
TEST(JobShopClaimsTest, ActiveSchedulesGiveKnownOptima) {
  // Two jobs on two machines in opposite orders, lengths (3, 2) and (4, 1): job 0 starts machine
  // 0; machine 1 then takes job 1 first (job 0 waits: ends 6 and 5) or job 0 first (job 1 ends
  // at 10).
  const JobShop crossed{2, 2, 3, {{0, 1}, {1, 0}}, {{3, 2}, {4, 1}}};
  ActiveSchedules all(crossed, 100);
  ASSERT_TRUE(all.run());
  EXPECT_EQ(all.count(), 2u);
  EXPECT_EQ(all.optimum(), (Levels{6, 6, 11}));

  const JobShop js300114{4, 3, 3,
                         {{2, 0, 1}, {2, 0, 1}, {1, 0, 2}, {2, 1, 0}},
                         {{63, 5, 35}, {97, 53, 94}, {76, 74, 95}, {14, 97, 99}}};
  ActiveSchedules a(js300114, kMaxActiveSchedules);
  ASSERT_TRUE(a.run());
  EXPECT_EQ(a.count(), 151u);
  EXPECT_EQ(a.optimum(), (Levels{326, 111, 1027}));

  const JobShop js300187{4, 4, 3,
                         {{0, 3, 2, 1}, {0, 3, 2, 1}, {0, 2, 1, 3}, {2, 1, 0, 3}},
                         {{19, 22, 92, 36}, {56, 30, 74, 77}, {33, 99, 55, 77}, {97, 62, 26, 67}}};
  ActiveSchedules b(js300187, kMaxActiveSchedules);
  ASSERT_TRUE(b.run());
  EXPECT_EQ(b.count(), 128u);
  EXPECT_EQ(b.optimum(), (Levels{398, 398, 1326}));
}

TEST(JobShopClaimsTest, EveryClaimOfOneWorkerHolds) { runJobShops(1, 96); }
TEST(JobShopClaimsThreadsTest, EveryClaimOfTwoWorkersHolds) { runJobShops(2, 64); }
TEST(JobShopClaimsThreadsTest, EveryClaimOfFourWorkersHolds) { runJobShops(4, 48); }

// ---- The reproductions, as whole-program rows ----

struct ProgramRow {
  const char* name;
  const char* model;    // in tests/data/models
  const char* options;  // besides --model, --nbWorkers 1 and --color Never
  Levels optimum;
  Tolerances tolerances;
};
void PrintTo(const ProgramRow& row, std::ostream* out) { *out << row.name; }

class JobShopProgramTest : public testing::ProgramRunTest,
                           public ::testing::WithParamInterface<ProgramRow> {};

// Each was deterministic and false: FDS sent at its restarts the root's minimum of every level
// under its lexicographic cut, which bounds only the solutions the cut admits.
TEST_P(JobShopProgramTest, EveryClaimHolds) {
  const ProgramRow& row = GetParam();
  std::vector<std::string> arguments = {"--model", testing::savedModel(row.model), "--nbWorkers",
                                        "1", "--color", "Never"};
  for (const std::string& w : splitWords(row.options)) arguments.push_back(w);
  const testing::ProgramRun r = run(arguments);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::vector<std::string> problems = falseClaims(r.out, row.optimum, row.tolerances);
  std::string listed;
  for (const std::string& p : problems) listed += "  " + p + "\n";
  EXPECT_TRUE(problems.empty()) << listed << r.out;
  EXPECT_TRUE(r.out.find("(optimal)") != std::string::npos ||
              r.out.find("(in tolerance)") != std::string::npos)
      << r.out;
}

const ProgramRow kProgramRows[] = {
    // Was "Objective value: [402; 398; 1300] (optimal)" and "Reached optimality in 1st objective:
    // 402": the first level held within the tolerance of its bound, the root read under the cut.
    {"Js300187RelativeTolerance", "js300187_lex3.json",
     "--searchType FDS --fdsInitialRestartLimit 1 --relativeGapTolerance 0.01", {398, 398, 1326},
     {0.01, 0}},
    // Was "Lower bound: [326; 111; 1031]" above its own "[326; 111; 1027] (in tolerance)": the
    // third level read under a cut on the first alone.
    {"Js300114", "js300114_lex3.json", "--searchType FDS --fdsInitialRestartLimit 1",
     {326, 111, 1027}, {0.0001, 0}},
    {"Js300114Fdslb", "js300114_lex3.json", "--searchType FDSLB --fdsInitialRestartLimit 1",
     {326, 111, 1027}, {0.0001, 0}},
    // Was "[945; 744] (in tolerance)" and "Lower bound: [945; 763]" at the default options, from a
    // warm start.
    {"La16WarmStart", "la16_lex2_warm.json", "--searchType FDS", {945, 733}, {0.0001, 0}},
};

INSTANTIATE_TEST_SUITE_P(Reproductions, JobShopProgramTest, ::testing::ValuesIn(kProgramRows),
                         [](const ::testing::TestParamInfo<ProgramRow>& info) { return std::string(info.param.name); });

class JobShopProgramThreadsTest : public testing::ProgramRunTest {};

// la05 (10 jobs x 5 machines, [makespan; end of job 0; sum of job ends]) with LNS beside FDS at
// 1 %: LNS's solutions, better at the second level and worse at the third than the one whose cut
// FDS was exhausting, left FDS without a cut after a partial proof, and about one run in three
// ended when LNS reached its step limit, at 0.7 s, without a claim or a line saying why (without
// the step limit LNS sat at the optimum until the time limit). The race is a matter of timing:
// every run of several must claim.
TEST_F(JobShopProgramThreadsTest, LnsBesideFdsAtOnePercentEndsWithAClaim) {
  const uint64_t repeats = test_scale::scaledCount(8, 2);
  for (uint64_t k = 0; k < repeats; ++k) {
    const testing::ProgramRun r =
        run({"--model", testing::savedModel("la05_lex3.json"), "--nbWorkers", "2", "--color",
             "Never", "--worker1.searchType", "FDS", "--relativeGapTolerance", "0.01",
             "--worker0.workerLNSStepLimit", "6000", "--timeLimit", "60"});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    const std::vector<std::string> problems = falseClaims(r.out, {593, 406, 4543}, {0.01, 0});
    std::string listed;
    for (const std::string& p : problems) listed += "  " + p + "\n";
    EXPECT_TRUE(problems.empty()) << listed << r.out;
    EXPECT_TRUE(r.out.find("(optimal)") != std::string::npos ||
                r.out.find("(in tolerance)") != std::string::npos)
        << "run " << k + 1 << " of " << repeats << ":\n" << r.out;
  }
}

}  // namespace
}  // namespace morvane::claims::job_shop
