// The claims oracle on lexicographic job shops: random job shops of 12 to 20 operations (lengths
// 1..99, every job visiting every machine once), minimising [makespan; sum of job ends] or
// [makespan; end of job 0; sum of job ends], go through the whole program path (reader, presolve,
// translation, workers, master) under FDS and FDSLB with the smallest restart limit, no-goods on
// and off, alone and beside LNS and SetTimes on 2 and 4 workers, at the default tolerances and
// with a relative one. Every claim of a run is held against the optimum that the test enumerates
// itself: every printed bound, level by level (level i bounds level i of the optimum), every
// "Reached optimality in ... objective" line, "(optimal)" and "(in tolerance)".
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

// Every active schedule, by Giffler and Thompson: of the operations next in their jobs, the one
// that would complete first fixes a machine; each operation next on that machine that could
// start before that completion is scheduled first in turn. Stops past `limit` schedules.
class ActiveSchedules {
public:
  ActiveSchedules(const JobShop& shop, uint64_t limit)
      : shop_(shop), limit_(limit), next_(shop.jobs, 0), jobReady_(shop.jobs, 0),
        machineReady_(shop.machines, 0) {}

  // False when the schedules were more than the limit.
  bool run() {
    descend();
    return count_ <= limit_;
  }
  const Levels& optimum() const { return optimum_; }
  uint64_t count() const { return count_; }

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
      return;
    }
    for (uint32_t j = 0; j < shop_.jobs; ++j) {
      if (next_[j] == shop_.machines || shop_.machine[j][next_[j]] != machine) continue;
      const int64_t start = earliestStart(j);
      if (start >= firstEnd) continue;
      const int64_t jobReady = jobReady_[j], machineReady = machineReady_[machine];
      jobReady_[j] = machineReady_[machine] = start + shop_.length[j][next_[j]];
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
  uint64_t count_ = 0;
  Levels optimum_;
};

constexpr uint64_t kMaxActiveSchedules = 20000;

struct DrawnShop {
  JobShop shop;
  Levels optimum;
  uint64_t activeSchedules = 0;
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
    ActiveSchedules all(s, kMaxActiveSchedules);
    if (!all.run()) continue;
    d.optimum = all.optimum();
    d.activeSchedules = all.count();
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

// The problems of one run under the options (command-line engine options), empty when every
// claim holds; the log follows them.
std::vector<std::string> runJobShop(const ClaimModel& claimModel, const std::string& document,
                                    const Levels& optimum, const std::vector<std::string>& options,
                                    std::string& log) {
  std::vector<std::string> problems;
  Parameters p;
  {
    std::vector<std::string> words = options;
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    p.parseCommandLineStrict(int(argv.size()), argv.data());
  }
  p.timeLimit = kTimeLimit;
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
  // limit may come first, but a run that ended before it without a proof claimed nothing.
  if (!result.proof && result.duration < kTimeLimit) {
    problems.push_back("no proof, and the run ended before its limit of " +
                       std::to_string(kTimeLimit) + " s");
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

// The runs of one model, as engine options: the smallest restart limit always; one worker runs
// FDS and FDSLB each with no-goods on and off, at the default tolerances and at the model's
// relative one (0.01 or 0.03); two and four workers mix them with LNS and SetTimes, no-goods and
// the relative tolerance taking turns. Every run has a seed of its own.
std::vector<std::string> configurations(uint32_t workers, uint64_t seed) {
  static const char* const kOne[] = {"--searchType FDS", "--searchType FDSLB"};
  static const char* const kTwo[] = {"--searchType LNS --worker1.searchType FDS",
                                     "--searchType SetTimes --worker1.searchType FDSLB",
                                     "--searchType FDS --worker1.searchType FDSLB"};
  static const char* const kFour[] = {
      "--searchType LNS --worker1.searchType FDS --worker2.searchType SetTimes "
      "--worker3.searchType FDSLB",
      "--searchType LNS --worker1.searchType FDSLB --worker3.searchType FDS"};
  std::vector<std::string> out;
  const auto add = [&](const char* searches, bool noGoods, bool relative) {
    std::ostringstream c;
    c << "--nbWorkers " << workers << " --randomSeed " << seed + out.size()
      << " --fdsInitialRestartLimit 1"
      << " --fdsUseNogoods " << (noGoods ? "true" : "false");
    if (relative) c << " --relativeGapTolerance " << (seed % 4 < 2 ? "0.01" : "0.03");
    c << ' ' << searches;
    out.push_back(c.str());
  };
  if (workers == 1) {
    // Each of FDS and FDSLB with no-goods on and off, at the default tolerances and at a relative
    // one.
    for (const char* s : kOne) {
      for (bool noGoods : {true, false}) {
        for (bool relative : {false, true}) add(s, noGoods, relative);
      }
    }
  } else if (workers == 2) {
    for (size_t k = 0; k < std::size(kTwo); ++k) add(kTwo[k], (seed + k) % 2 == 0, k % 2 == seed % 2);
  } else {
    for (size_t k = 0; k < std::size(kFour); ++k) add(kFour[k], (seed + k) % 2 == 1, k % 2 == seed % 2);
  }
  return out;
}

void runJobShops(uint32_t workers, uint64_t fullCount) {
  const uint64_t count = envNumber("CORVALA_CLAIMS_COUNT", test_scale::scaledCount(fullCount, 2));
  const uint64_t first = envNumber("CORVALA_CLAIMS_SEED", 1);
  uint64_t runs = 0, failingRuns = 0, failingModels = 0;
  for (uint64_t seed = first; seed < first + count; ++seed) {
    const DrawnShop d = drawJobShop(seed);
    const ClaimModel model = jobShopModel(d.shop);
    const std::string document = model.document();
    std::ostringstream failures;
    bool logShown = false;
    for (const std::string& options : configurations(workers, seed)) {
      std::string log;
      const std::vector<std::string> problems =
          runJobShop(model, document, d.optimum, splitWords(options), log);
      ++runs;
      if (problems.empty()) continue;
      ++failingRuns;
      failures << "  " << options << ":\n";
      for (const std::string& p : problems) failures << "    " << p << "\n";
      if (!logShown) failures << "    log:\n" << log << "\n";
      logShown = true;
    }
    if (!failures.str().empty() && ++failingModels <= 3) {
      ADD_FAILURE() << "job shop seed " << seed << ": " << describeShop(d) << "\ndocument: "
                    << document << "\n" << failures.str();
    }
  }
  EXPECT_EQ(failingModels, 0u) << failingModels << " of " << count << " job shops and "
                               << failingRuns << " of " << runs
                               << " runs made claims the enumerated optima contradict";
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

}  // namespace
}  // namespace morvane::claims::job_shop
