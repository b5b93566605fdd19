// The end-to-end claims oracle: random small models, written as JSON documents, go through the
// whole program (reader, presolve, translation, workers, master) under every search type, one
// and two workers, two seeds, and with and without presolve's optional passes; every claim of
// each run (solutions, bounds, "optimal", "in tolerance", "infeasible", no proof) is held against
// the optimum found by enumerating every assignment with the model's own meaning. A run that ends
// before its time limit without a claim fails, and so does one of two workers that reaches a
// family's short limit where worker 0 alone proves the model at once. Two workers also run LNS
// beside FDS at 1 % on objectives of three levels, and right warm starts short of the optimum
// seed runs under an absolute tolerance.
//
// Environment, for long runs:
//   CORVALA_CLAIMS_COUNT   models per family (default: a few, fewer under the sanitizers);
//   CORVALA_CLAIMS_SEED    the first model seed (default 1);
//   CORVALA_CLAIMS_FAMILY  comma-separated family names to run, switched-off ones included;
//   CORVALA_CLAIMS_ALL=1   run the switched-off families too;
//   CORVALA_CLAIMS_SHOW    how many failing models are printed in full (default 5).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <random>
#include <span>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "claims/claims_families.h"
#include "claims/claims_run.h"
#include "presolve/misstated_objectives.h"
#include "test_scale.h"
#include "tests/cli/program_run.h"

namespace morvane::claims {
namespace {

// Families and reproductions whose known faults are not mended yet: they stay in the suite,
// switched off with the reason, and run with CORVALA_CLAIMS_ALL=1 or when named in
// CORVALA_CLAIMS_FAMILY.
const std::map<std::string, std::string> kSwitchedOff = {};

constexpr uint64_t kMaxAssignments = 20000;

uint64_t envNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  return text != nullptr && *text != '\0' ? std::strtoull(text, nullptr, 10) : fallback;
}

bool named(const std::string& family) {
  const char* text = std::getenv("CORVALA_CLAIMS_FAMILY");
  if (text == nullptr || *text == '\0') return false;
  std::stringstream list(text);
  for (std::string item; std::getline(list, item, ',');) {
    if (item == family) return true;
  }
  return false;
}

bool selected(const std::string& family) {
  const char* text = std::getenv("CORVALA_CLAIMS_FAMILY");
  return text == nullptr || *text == '\0' || named(family);
}

// The model of one seed, redrawn from the same generator while enumeration would be too long.
ClaimModel draw(const Family& family, uint64_t seed) {
  std::mt19937 rng(uint32_t(seed * 7919 + 17));
  ClaimModel model = family.generate(rng);
  while (model.assignmentCount() > kMaxAssignments) model = family.generate(rng);
  return model;
}

// Switched off unless the environment asks for it; the reason is the test's skip message.
bool switchedOff(const std::string& name, std::string& reason) {
  const auto off = kSwitchedOff.find(name);
  if (off == kSwitchedOff.end() || named(name) || envNumber("CORVALA_CLAIMS_ALL", 0) != 0) return false;
  reason = off->second;
  return true;
}

struct Tally {
  uint64_t runs = 0;
  uint64_t failingRuns = 0;
};

// The gap tolerances of a run that may end "in tolerance" short of the optimum: both gaps (a gap
// of one where the relative tolerance allows it too, for values of 2 and more), or the relative
// one alone (the absolute tolerance at its default 0), where the master's own test (both gaps at
// once) never ends the search and only an exhausted cut does.
struct GapTolerances {
  double absolute;
  double relative;
};
constexpr GapTolerances kBothGaps{1, 0.5};
constexpr GapTolerances kRelativeGapAlone{0, 0.5};
constexpr GapTolerances kEveryGapKind[] = {kBothGaps, kRelativeGapAlone};

// FDS's options that a user may set, in turn by the model's seed: the defaults, choices on the
// objective, a first budget of 1 fail, and of 2, each growing by a factor of 1 (every run the same
// budget) or, every other time, by one just above 1 (the same integer for millions of runs).
void drawFdsOptions(RunConfig& config, uint64_t modelSeed) {
  switch (modelSeed % 4) {
    case 1: config.fdsBranchOnObjective = true; break;
    case 2: config.fdsSameBudget = 1; break;
    case 3: config.fdsSameBudget = 2; break;
    default: break;
  }
  if (modelSeed / 4 % 2 == 1) config.fdsGrowthFactor = 1.0000001;
}

// Every search type, each with seed 1 and the default presolve and with seed 2 and its optional
// passes (with the first gap tolerances on lexicographic objectives), and on an objective once
// more with each further gap tolerances, seeds 3 and on; at seed 2 FDS and FDSLB draw their
// options by the model's seed. With several workers an objective of three levels or more is also
// searched by LNS beside FDS at a relative tolerance of 1 % (each once proved a level that the
// other's solutions then left open). The problems of the failing runs, empty when all agree with
// the truth. A family's short time limit (0: the default) may end a run before its proof; its
// relative gap tolerance (0: the default) holds for every run without gap tolerances.
std::string runEveryConfig(const ClaimModel& model, const std::string& document, const Truth& truth,
                           uint32_t workers, bool withLogs, Tally& tally,
                           std::span<const GapTolerances> gaps, uint64_t modelSeed,
                           double timeLimit = 0, double relativeGapTolerance = 0) {
  const SearchType searches[] = {SearchType::LNS, SearchType::SetTimes, SearchType::FDS,
                                 SearchType::FDSLB};
  std::ostringstream failures;
  const bool hasObjective = !model.objective().levels.empty();
  // The first variant with gap tolerances.
  const uint32_t firstGaps = model.objective().lexicographic ? 1 : 2;
  const uint32_t variants = hasObjective ? firstGaps + uint32_t(gaps.size()) : 2;
  std::vector<RunConfig> configs;
  for (SearchType search : searches) {
    for (uint32_t variant = 0; variant < variants; ++variant) {
      RunConfig config{search, workers, 1 + variant, variant == 1};
      if ((search == SearchType::FDS || search == SearchType::FDSLB) && variant == 1) {
        drawFdsOptions(config, modelSeed);
      }
      if (relativeGapTolerance != 0) config.relativeGapTolerance = relativeGapTolerance;
      if (hasObjective && variant >= firstGaps) {
        config.absoluteGapTolerance = gaps[variant - firstGaps].absolute;
        config.relativeGapTolerance = gaps[variant - firstGaps].relative;
      }
      configs.push_back(config);
    }
  }
  // Without objective FDS and FDSLB also enumerate under short Nested runs, which end often on
  // the fail that closes a choice whose first side held solutions (a first budget of 2 reported
  // two solutions twice on three intervals of lengths from 0 on a noOverlap).
  if (!hasObjective) {
    for (SearchType search : {SearchType::FDS, SearchType::FDSLB}) {
      RunConfig config{search, workers, 1, false};
      config.fdsNestedBudget = 2;
      configs.push_back(config);
    }
  }
  if (workers > 1 && model.objective().levels.size() >= 3) {
    RunConfig portfolio{SearchType::LNS, workers, 1, false};
    portfolio.mixedTypes = {SearchType::LNS, SearchType::FDS};
    portfolio.relativeGapTolerance = 0.01;
    configs.push_back(portfolio);
  }
  for (RunConfig& config : configs) {
    if (timeLimit != 0) {
      config.timeLimit = timeLimit;
      config.limitMayEndTheRun = true;
    }
    const RunOutcome outcome = runClaims(model, document, truth, config);
    ++tally.runs;
    if (outcome.problems.empty()) continue;
    ++tally.failingRuns;
    failures << "  " << describe(config) << ":\n";
    for (const std::string& p : outcome.problems) failures << "    " << p << "\n";
    if (withLogs) failures << "    log:\n" << outcome.log << "\n";
    withLogs = false;
  }
  return failures.str();
}

std::string header(const std::string& document, const Truth& truth) {
  return "document: " + document + "\nenumerated: " + std::to_string(truth.feasible) + " of " +
         std::to_string(truth.assignments) + " assignments feasible, optimum " +
         printLevels(truth.optimum) + (truth.feasible ? " at " + truth.witness : std::string()) +
         "\n";
}

void runFamily(const Family& family, uint32_t workers) {
  std::string reason;
  if (!selected(family.name)) GTEST_SKIP() << "not in CORVALA_CLAIMS_FAMILY";
  if (switchedOff(family.name, reason)) GTEST_SKIP() << "switched off: " << reason;
  const uint64_t count = envNumber("CORVALA_CLAIMS_COUNT", test_scale::scaledCount(16, 4));
  const uint64_t first = envNumber("CORVALA_CLAIMS_SEED", 1);
  const uint64_t shown = envNumber("CORVALA_CLAIMS_SHOW", 5);
  uint64_t failingModels = 0;
  Tally tally;
  for (uint64_t seed = first; seed < first + count; ++seed) {
    const ClaimModel model = draw(family, seed);
    const std::string document = model.document();
    const Truth truth = model.enumerate();
    // The models of a family take the two kinds of gap tolerances in turn.
    const std::span<const GapTolerances> gaps(&kEveryGapKind[seed % 2], 1);
    const std::string failures =
        runEveryConfig(model, document, truth, workers, failingModels == 0, tally, gaps, seed,
                       family.timeLimit, family.relativeGapTolerance);
    // The first few failing models in full; the count of the others at the end.
    if (!failures.empty() && ++failingModels <= shown) {
      ADD_FAILURE() << "family " << family.name << ", model seed " << seed << "\n"
                    << header(document, truth) << failures;
    }
  }
  EXPECT_EQ(failingModels, 0u) << "family " << family.name << ": " << failingModels << " of "
                               << count << " models and " << tally.failingRuns << " of "
                               << tally.runs << " runs contradicted the enumerated truth";
}

// The checks bite: a model whose stated meaning differs from its document by one unit, so that
// the enumerated truth is off by one, must fail in the way the planted error predicts.
TEST(ClaimsOracleTest, PlantedMeaningErrorsAreCaught) {
  struct Case {
    bool minimize;          // minimise x under x >= bound, or maximise it under x <= bound
    int32_t documentBound;  // the bound the document states
    int32_t meaningBound;   // the bound the evaluator believes
    const char* expected;   // a problem the run must report
  } cases[] = {
      {false, 3, 2, "solution violates the model: x0=3"},
      {false, 2, 3, "claims [2] optimal"},
      {true, 1, 0, "lower bound [1] is past the optimum [0]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    ClaimModel m;
    Expr x = m.intVar(-1, 3);
    auto bound = [&](int32_t b) { return c.minimize ? ge(x, constant(b)) : le(x, constant(b)); };
    Expr planted = bound(c.documentBound);
    planted.eval = bound(c.meaningBound).eval;
    m.constrain(planted);
    m.setObjective({{x}, c.minimize, false});
    const RunOutcome outcome =
        runClaims(m, m.document(), m.enumerate(), RunConfig{SearchType::FDS, 1, 1, false});
    bool found = false;
    for (const std::string& p : outcome.problems) found = found || p.find(c.expected) != std::string::npos;
    EXPECT_TRUE(found) << outcome.log;
  }
}

// ---- Reproductions: the smallest models found failing, each a claim the fix must make right ----

struct Reproduction {
  const char* name;
  ClaimModel (*build)();
};
void PrintTo(const Reproduction& r, std::ostream* out) { *out << r.name; }

// Optional linear expressions whose partial sums may pass the integer range while the whole, when
// present, does not: each was compiled as a chain of binary sums held to the range one by one,
// and each comes in the order of the terms that failed and in another one.

// a + b - c - d == 10^9, d optional, over wide domains whose ends enumeration walks (the engine
// keeps the whole domains), maximising d's presence. With a, b from 7*10^8 presolve called it
// infeasible; from 0, every search claimed 0 optimal where 1 is (a = b = c = 10^9, d = 0).
ClaimModel wideSumLessAnOptionalTerm(int32_t abMin, int32_t cMin, bool reordered) {
  constexpr int32_t kTop = 1000000000;
  ClaimModel m;
  auto wide = [&](int32_t lo, bool optional) {
    return m.splitIntVar(std::make_pair(lo, kTop), lo, lo + 1, kTop - 1, kTop, optional);
  };
  Expr a = wide(abMin, false), b = wide(abMin, false), c = wide(cMin, false), d = wide(0, true);
  m.constrain(eq(reordered ? optionalLinear({1, -1, 1, -1}, {a, c, b, d}, 0)
                           : optionalLinear({1, 1, -1, -1}, {a, b, c, d}, 0),
                 constant(kTop)));
  m.setObjective({{presenceOf(d)}, false, false});
  return m;
}

// (x0 + 2 x1 + x1) - x0 * x1 - 536870911 == 2, x1 optional: x1 present overflows the product, x1
// absent leaves x0 - 536870911 past the range under an absent whole. Was "infeasible".
ClaimModel constantPastTheRange(bool reordered) {
  ClaimModel m;
  Expr x0 = m.intVar(-1073741822, -1073741818), x1 = m.intVar(-600000001, -599999999, true);
  const Expr inner = linear({1, 2, 1}, {x0, x1, x1}, 0), product = times(x0, x1);
  m.constrain(eq(reordered ? optionalLinear({-1, 1}, {product, inner}, -536870911)
                           : optionalLinear({1, -1}, {inner, product}, -536870911),
                 constant(2)));
  m.setObjective({{x0}, false, false});
  return m;
}

// x0 + x1 + x0 - 1073741822 != 0, both optional, maximising x0's presence: x1 absent makes the
// whole absent, so x0 present is a solution (was "0 (optimal)").
ClaimModel repeatedTermPastTheRange(bool reordered) {
  ClaimModel m;
  Expr x0 = m.intVar(-536870912, -536870911, true), x1 = m.intVar(-600000000, -600000000, true);
  m.constrain(ne(optionalLinear({1, 1, 1}, reordered ? std::vector<Expr>{x1, x0, x0}
                                                     : std::vector<Expr>{x0, x1, x0},
                                -1073741822),
                 constant(0)));
  m.setObjective({{presenceOf(x0)}, false, false});
  return m;
}

// -x0 + x0 + x0 - 600000000 >= 0 near the top of the range, maximising x0's presence: the whole
// is about 4.7*10^8 and every assignment a solution (was "0 (optimal)").
ClaimModel oneTermThricePastTheRange(bool reordered) {
  ClaimModel m;
  Expr x0 = m.intVar(1073741821, 1073741822, true);
  m.constrain(ge(optionalLinear(reordered ? std::vector<int32_t>{1, 1, -1} : std::vector<int32_t>{-1, 1, 1},
                                {x0, x0, x0}, -600000000),
                 constant(0)));
  m.setObjective({{presenceOf(x0)}, false, false});
  return m;
}

// x1 - 2 (x1 * x0) + 600000000 != 0, x0 optional: x0 present overflows the product, x0 absent
// leaves the whole absent. Was "infeasible".
ClaimModel productPastTheRange(bool reordered) {
  ClaimModel m;
  Expr x0 = m.intVar(536870909, 536870911, true), x1 = m.intVar(599999999, 600000002);
  const Expr product = times(x1, x0);
  m.constrain(ne(reordered ? optionalLinear({-2, 1}, {product, x1}, 600000000)
                           : optionalLinear({1, -2}, {x1, product}, 600000000),
                 constant(0)));
  m.setObjective({{x1}, false, false});
  return m;
}

// startOf(a) + startOf(b) - x == 10^9, a and b starting in 6*10^8..7*10^8, x in 0..10^9 (the
// starts and x at the ends of windows that enumeration walks), maximising a's start: the two
// starts were summed as a group of their own, held to the range, and presolve called the model
// infeasible where a = b = 7*10^8, x = 4*10^8 is the optimum.
ClaimModel startsPastTheRange(bool reordered) {
  ClaimModel m;
  const Interval a = m.splitInterval(600000000, 700000000, 1, 0, 1, false);
  const Interval b = m.splitInterval(600000000, 700000000, 1, 0, 1, false);
  const Expr x = m.splitIntVar(std::make_pair(0, 1000000000), 0, 1, 399999999, 400000001, false);
  m.constrain(eq(reordered ? linear({-1, 1, 1}, {x, startOf(a), startOf(b)}, 0)
                           : linear({1, 1, -1}, {startOf(a), startOf(b), x}, 0),
                 constant(1000000000)));
  m.setObjective({{startOf(a)}, false, false});
  return m;
}

// 9 x - 9 y == 0 written as 18 terms, x's first, x and y in 5*10^8..6*10^8: a sum of more than
// 15 terms was cut into groups, each held to the range, and the group of x's refused every value
// (was "infeasible"). Maximising x gives 6*10^8.
ClaimModel longSumPastTheRange(bool reordered) {
  ClaimModel m;
  const Expr x = m.splitIntVar(std::make_pair(500000000, 600000000), 500000000, 500000001,
                               599999999, 600000000, false);
  const Expr y = m.splitIntVar(std::make_pair(500000000, 600000000), 500000000, 500000001,
                               599999999, 600000000, false);
  std::vector<int32_t> coefficients;
  std::vector<Expr> terms;
  for (int k = 0; k < 18; ++k) {
    const bool first = reordered ? k % 2 == 0 : k < 9;
    coefficients.push_back(first ? 1 : -1);
    terms.push_back(first ? x : y);
  }
  m.constrain(eq(linear(coefficients, terms, 0), constant(0)));
  m.setObjective({{x}, false, false});
  return m;
}

// A length read as a value must fit the value range, while an interval's length reaches
// 1431655764: the longest length maximised, over starts at the time range's beginning or near 0
// and ends near 0, where the length from the earliest start reaches 1073741823 and one past it,
// or at the range's end.
ClaimModel longestLength() {
  constexpr int32_t T = kTimeEnd;
  const int32_t fits = kRangeEnd - T;
  ClaimModel m;
  const Interval i = m.windowedInterval({-T, 0}, {0, T}, 0, 1431655764, {{-T, -T + 1}, {-1, 0}},
                                        {{0, 1}, {fits - 1, fits + 1}, {T - 1, T}}, false);
  m.setObjective({{lengthOf(i)}, false, false});
  return m;
}

// Every length of a present interval passes the range: read as a value, none is a solution.
// Minimising it printed a verified 1431655764 beside "Lower bound: absent".
ClaimModel everyLengthPastTheRange() {
  constexpr int32_t T = kTimeEnd;
  ClaimModel m;
  const Interval i = m.windowedInterval({-T, -T + 1}, {T, T}, 0, 1431655764, {{-T, -T + 1}},
                                        {{T, T}}, false);
  m.setObjective({{lengthOf(i)}, true, false});
  return m;
}

const Reproduction kReproductions[] = {
    // x in 0..1 is free beside y: SetTimes proved 0 where 1 is optimal.
    {"FreeIntegerBesideConstrainedOne",
     [] {
       ClaimModel m;
       Expr x = m.intVar(0, 1), y = m.intVar(1, 3);
       m.constrain(inRange(plus(constant(2), y), 3, 4));
       m.setObjective({{x}, false, false});
       return m;
     }},
    // LNS and SetTimes refused their own solutions and ended without one.
    {"UndecidedIntegersRefused",
     [] {
       ClaimModel m;
       Expr x = m.intVar(-2, -1), y = m.intVar(-2, 0);
       m.constrain(boolEq(inRange(x, -1, 1), lt(sum({x, y, y}), minOf({x, constant(-1)}))));
       m.setObjective({{x}, true, false});
       return m;
     }},
    // A lexicographic objective is not checked against the values: LNS and SetTimes reported
    // solutions whose levels belong to other values.
    {"LexicographicLevelsMisstated",
     [] {
       ClaimModel m;
       Expr x = m.intVar(0, 2), y = m.intVar(0, 3), z = m.intVar(0, 3);
       m.constrain(gt(linear({2, 0}, {abs(y), minOf({y, constant(-2)})}, -2), y));
       m.constrain(le(sum({x, y, z}), constant(4)));
       m.setObjective({{neg(x), plus(constant(-1), y)}, true, true});
       return m;
     }},
    // Integer terms of the objective beside a makespan: LNS and SetTimes misstated the objective
    // and ended without a solution.
    {"IntegerTermsBesideMakespan",
     [] {
       ClaimModel m;
       Interval a = m.interval(0, 2, 2, 2, false), b = m.interval(0, 2, 2, 3, false);
       Expr x = m.intVar(0, 3), y = m.intVar(0, 2);
       m.constrain(noOverlap({a, b}));
       m.constrain(le(x, plus(y, constant(1))));
       m.setObjective({{sum({maxOf({endOf(a), endOf(b)}), times(constant(-1), x), y})}, true, false});
       return m;
     }},
    // Optional intervals placed by "At" precedences from a present one: their presences were
    // never decided and solutions were refused.
    {"ImpliedPresencesUndecided",
     [] {
       ClaimModel m;
       Interval b = m.interval(0, 2, 2, 2, false);
       Interval a1 = m.interval(0, 6, 1, 1, true), a2 = m.interval(0, 6, 1, 1, true);
       m.constrain(precedence(6, b, a1, constant(3)));
       m.constrain(precedence(5, b, a2, constant(1)));
       m.constrain(boolOr(presenceOf(a1), presenceOf(a2)));
       m.setObjective({{sum({presenceOf(a1), startOr(a1, 3), times(constant(-2), presenceOf(a2)),
                             startOr(a2, 4)})},
                       true, false});
       return m;
     }},
    // presence(x) implies presence(y) was read backwards: x was forced present (bound 1, optimum 0).
    {"PresenceRelationDirection",
     [] {
       ClaimModel m;
       Interval x = m.interval(1, 2, 1, 2, true), y = m.interval(0, 4, 1, 1, true);
       m.constrain(implies(presenceOf(x), presenceOf(y)));
       m.constrain(precedence(2, x, y, constant(1)));
       m.constrain(presenceOf(y));
       m.setObjective({{sum({startOr(y, 0), presenceOf(x)})}, true, false});
       return m;
     }},
    // precedenceEnergyBefore written in the document: the engine did not enforce the precedences
    // and the checker refused its solutions.
    {"PrecedenceEnergyInDocument",
     [] {
       ClaimModel m;
       Interval target = m.interval(0, 5, 1, 1, false);
       Interval a = m.interval(0, 2, 2, 2, false), b = m.interval(0, 3, 1, 1, false);
       m.constrain(precedenceEnergy(false, target, {a, b}, {2, 1}, 3));
       m.constrain(cumulLe(cumulSum({pulse(a, constant(2)), pulse(b, constant(1))}), 3));
       m.setObjective({{sum({startOf(target), maxOf({endOf(a), endOf(b)})})}, true, false});
       return m;
     }},
    // A zero-length interval at 1, before a zero step at 2: presolve called it infeasible and the
    // checker refused it.
    {"ForbidExtentZeroLength",
     [] {
       ClaimModel m;
       Interval i = m.interval(0, 6, 0, 2, false);
       m.constrain(forbidExtent(i, {{0, 1}, {2, 0}, {5, 1}}));
       m.setObjective({{sum({lengthOr(i, -1), neg(startOr(i, 0))})}, true, false});
       return m;
     }},
    // A pulse of length 0 adds nothing: its height is not capped by the capacity.
    {"ZeroLengthPulseHeight",
     [] {
       ClaimModel m;
       Interval i = m.interval(0, 3, 0, 2, false);
       Expr h = m.intVar(0, 3);
       m.constrain(cumulLe(pulse(i, h), 1));
       m.setObjective({{sum({neg(h), endOf(i)})}, true, false});
       return m;
     }},
    // Every solution leaves the objective absent, and presolve bounds it so: FDSLB probed the same
    // refuted cut forever, without a branch, and ended with "No solution found".
    {"AbsentObjectiveBound",
     [] {
       ClaimModel m;
       Expr x = m.intVar(0, 1, true);
       m.intVar(-2, 2);
       m.constrain(ge(plus(constant(-1), minus(x, x)), x));
       m.setObjective({{abs(x)}, true, false});
       return m;
     }},
    // Exhausting a tree cut on the first level only proved the whole lexicographic objective.
    {"LexicographicPartialProof",
     [] {
       ClaimModel m;
       Interval a = m.interval(0, 3, 2, 2, false), b = m.interval(0, 2, 2, 3, false),
                c = m.interval(0, 4, 2, 3, false);
       m.constrain(noOverlap({a, b, c}));
       m.setObjective({{maxOf({endOf(a), endOf(b), endOf(c)}), endOf(a)}, true, true});
       return m;
     }},
    // An alternative of one option, both on one machine beside a third task: presolve merged the
    // two, the engine let the merged interval overlap its twin, and every solution was refused
    // where the model is infeasible.
    {"MainAndOptionOnOneMachine",
     [] {
       ClaimModel m;
       Interval main = m.interval(0, 2, 0, 1, false), option = m.interval(0, 2, 1, 1, false),
                other = m.interval(0, 3, 1, 2, false);
       m.constrain(alternative(main, {option}));
       m.constrain(noOverlap({option, other, main}));
       return m;
     }},
    // An element whose index may leave its array, under an operator that holds anyway: presolve
    // dropped the operator with the element, the checker refused every index past the array, and
    // the searches lost their answers. The index rule holds wherever the element sits.
    {"ElementIndexUnderDecidedOperator",
     [] {
       ClaimModel m;
       Expr i = m.intVar(0, 5);
       const Expr element{R"({"func":"intElement","args":[[1,2,3],)" + i.json + "]}",
                          [](const Assignment&) -> Value { return std::nullopt; }};
       Expr held = boolOr(eq(element, constant(5)), ge(i, constant(-1)));
       held.eval = [index = i.eval](const Assignment& x) -> Value { return *index(x) <= 2; };
       m.constrain(held);
       m.setObjective({{i}, false, false});
       return m;
     }},
    // With gap tolerances of one, an exhausted cut on the first level raised its bound to the best
    // value (2) where 1 is reachable, and "Reached optimality in 1st objective: 2" was logged.
    {"LexicographicToleranceBound",
     [] {
       ClaimModel m;
       Interval a = m.interval(0, 3, 1, 1, false), b = m.interval(0, 4, 1, 2, false),
                c = m.interval(0, 3, 1, 2, false);
       m.constrain(noOverlap({a, b, c}));
       m.setObjective({{endOf(a), maxOf({endOf(a), endOf(b), endOf(c)})}, true, true});
       return m;
     }},
    // The optimum leaves the second level absent: the refuted cut that asked only for presence
    // proved the bound 1073741824, and no search claimed anything.
    {"AbsentSecondLevel",
     [] {
       ClaimModel m;
       Interval a = m.interval(0, 5, 1, 1, true);
       m.setObjective({{presenceOf(a), endOf(a)}, true, true});
       return m;
     }},
    // The first level can never be present (a is crowded out): the cut kept asking for it,
    // SetTimes stopped at [absent; 5] without a claim and the log read "Reached optimality in 1st
    // objective: nan".
    {"AbsentFirstLevel",
     [] {
       ClaimModel m;
       Interval a = m.interval(0, 2, 3, 3, true), b = m.interval(0, 1, 4, 4, false),
                c = m.interval(0, 8, 1, 1, false);
       m.constrain(noOverlap({a, b, c}));
       m.setObjective({{endOf(a), endOf(c)}, true, true});
       return m;
     }},
    // Three levels behind an absent one: LNS ran to the time limit, asking again and again for the
    // absent level.
    {"LevelAfterAnAbsentOne",
     [] {
       ClaimModel m;
       Interval a = m.interval(0, 5, 1, 1, true), b = m.interval(2, 5, 1, 1, false);
       m.setObjective({{presenceOf(a), endOf(a), endOf(b)}, true, true});
       return m;
     }},
    {"WideSumLessAnOptionalTerm", [] { return wideSumLessAnOptionalTerm(700000000, 0, false); }},
    {"WideSumLessAnOptionalTermReordered",
     [] { return wideSumLessAnOptionalTerm(700000000, 0, true); }},
    {"WideSumLessAnOptionalTermFromZero",
     [] { return wideSumLessAnOptionalTerm(0, 200000000, false); }},
    {"WideSumLessAnOptionalTermFromZeroReordered",
     [] { return wideSumLessAnOptionalTerm(0, 200000000, true); }},
    {"ConstantPastTheRange", [] { return constantPastTheRange(false); }},
    {"ConstantPastTheRangeReordered", [] { return constantPastTheRange(true); }},
    {"RepeatedTermPastTheRange", [] { return repeatedTermPastTheRange(false); }},
    {"RepeatedTermPastTheRangeReordered", [] { return repeatedTermPastTheRange(true); }},
    {"OneTermThricePastTheRange", [] { return oneTermThricePastTheRange(false); }},
    {"OneTermThricePastTheRangeReordered", [] { return oneTermThricePastTheRange(true); }},
    {"ProductPastTheRange", [] { return productPastTheRange(false); }},
    {"ProductPastTheRangeReordered", [] { return productPastTheRange(true); }},
    {"StartsPastTheRange", [] { return startsPastTheRange(false); }},
    {"StartsPastTheRangeReordered", [] { return startsPastTheRange(true); }},
    {"LongSumPastTheRange", [] { return longSumPastTheRange(false); }},
    {"LongSumPastTheRangeInterleaved", [] { return longSumPastTheRange(true); }},
    // Ended at 1073652657 beside "Upper bound: 1431655764", without a claim.
    {"LongestLengthThatFits", longestLength},
    {"EveryLengthPastTheRange", everyLengthPastTheRange},
};

class ClaimsReproductionTest : public ::testing::TestWithParam<Reproduction> {};

TEST_P(ClaimsReproductionTest, EveryClaimAgreesWithEnumeration) {
  const Reproduction& r = GetParam();
  std::string reason;
  if (switchedOff(r.name, reason)) GTEST_SKIP() << "switched off: " << reason;
  const ClaimModel model = r.build();
  const std::string document = model.document();
  const Truth truth = model.enumerate();
  Tally tally;
  const std::string failures = runEveryConfig(model, document, truth, 1, false, tally, kEveryGapKind, 0);
  EXPECT_TRUE(failures.empty()) << header(document, truth) << failures;
}

// ---- Warm starts: a stated objective is a claim of the client's ----

// A level of a warm start's "objective": null when absent, an integer as one (or, spelled, as
// 2.0 or 3e0), another number as a stream writes it (2.5).
std::string levelText(double level, bool spelled = false) {
  if (std::isnan(level)) return "null";
  if (level != std::trunc(level)) {
    std::ostringstream out;
    out << level;
    return out.str();
  }
  const std::string whole = std::to_string(int64_t(level));
  if (!spelled) return whole;
  return int64_t(level) % 2 == 0 ? whole + ".0" : whole + "e0";
}

// The "objective" of a solution object stating `levels`.
std::string statedObjective(const Levels& levels, bool spelled = false) {
  std::string text;
  for (double level : levels) text += (text.empty() ? "" : ",") + levelText(level, spelled);
  return "[" + text + "]";
}

// One warm start's "objective" (empty: none) and what the run must make of it.
struct Statement {
  std::string objective;
  bool misstated = false;
  std::string quoted;  // what the refusal quotes, where a level is written beyond a double's digits
};

// The statements of one assignment's true levels: right in every form (as integers, spelled
// otherwise, as fractions that truncate to them, a single level as a number alone; without
// objective nothing, [], null and [null]), and each misstatement, one of them written with more
// digits than a double holds.
std::vector<Statement> statements(const Levels& levels) {
  std::vector<Statement> out;
  if (levels.empty()) {
    out = {{"", false, ""}, {"[]", false, ""}, {"null", false, ""}};
  } else {
    out = {{statedObjective(levels), false, ""}, {statedObjective(levels, true), false, ""}};
  }
  for (const Levels& right : model::testing::restatedObjectives(levels)) {
    out.push_back({statedObjective(right), false, ""});
    if (right.size() == 1) out.push_back({levelText(right[0]), false, ""});
  }
  for (const Levels& wrong : model::testing::misstatedObjectives(levels)) {
    out.push_back({statedObjective(wrong), true, ""});
  }
  if (levels.empty()) return out;
  const std::string digits = "-12345678901234567";
  std::string objective = "[" + digits;
  std::string quoted = digits;
  for (size_t i = 1; i < levels.size(); ++i) {
    objective += "," + levelText(levels[i]);
    quoted += "; " + (std::isnan(levels[i]) ? std::string("absent") : levelText(levels[i]));
  }
  out.push_back({objective + "]", true, levels.size() > 1 ? "[" + quoted + "]" : quoted});
  return out;
}

// The configurations warm starts take turns at: every search type, and with two workers mixed
// types beside each other.
std::vector<RunConfig> warmStartConfigs(uint32_t workers) {
  std::vector<RunConfig> configs;
  for (SearchType type : {SearchType::LNS, SearchType::FDS, SearchType::FDSLB, SearchType::SetTimes}) {
    configs.push_back(RunConfig{type, workers, 1, false});
  }
  if (workers > 1) {
    for (std::vector<SearchType> mixed : {std::vector<SearchType>{SearchType::FDS, SearchType::LNS},
                                          {SearchType::FDSLB, SearchType::SetTimes},
                                          {SearchType::LNS, SearchType::FDSLB}}) {
      RunConfig config{SearchType::LNS, workers, 1, false};
      config.mixedTypes = mixed;
      configs.push_back(config);
    }
  }
  return configs;
}

// Small models on which warm starts showed faults from outside, run as the families' models are.
std::vector<std::pair<std::string, ClaimModel>> warmStartModels() {
  std::vector<std::pair<std::string, ClaimModel>> models;
  // Minimise [startOf(a); x], a optional: the first assignment (a absent, x = 0) made the master
  // report "Reached optimality in 1st objective: absent" before any bound; the optimum is [0; 0].
  ClaimModel absentFirst;
  const Interval a = absentFirst.interval(0, 2, 1, 1, true);
  const Expr x = absentFirst.intVar(0, 2);
  absentFirst.setObjective({{startOf(a), x}, true, true});
  models.emplace_back("absentFirstLevel", std::move(absentFirst));
  // [x; y] in -2..2, both senses: stated as fractions, the levels of a warm start stayed the best.
  for (bool minimize : {true, false}) {
    ClaimModel free;
    const Expr u = free.intVar(-2, 2), v = free.intVar(-2, 2);
    free.setObjective({{u, v}, minimize, true});
    models.emplace_back(minimize ? "twoFreeLevelsMinimised" : "twoFreeLevelsMaximised",
                        std::move(free));
  }
  // Under an absolute tolerance a warm start right but short of the optimum ended the search at
  // once, with neither the optimum nor a claim: the worker's own first solution, worse at the
  // first level, made the cut in force, which the warm start's could not replace, and once it was
  // exhausted no cut was left (the documents as found: tests/data/models/lex*_warm_absolute_gap).
  // Maximising [presences; latest end] (optimum [2; 4]; the warm start was [2; 2]).
  ClaimModel twoLevels;
  const Interval a2 = twoLevels.interval(0, 3, 0, 1, false), b2 = twoLevels.interval(0, 2, 0, 2, true);
  const Expr x2 = twoLevels.intVar(0, 1);
  twoLevels.constrain(precedence(1, a2, b2, std::nullopt));
  twoLevels.constrain(le(plus(x2, startOr(a2, 0)), constant(3)));
  twoLevels.setObjective(
      {{sum({presenceOf(a2), presenceOf(b2)}), maxOf({endOr(a2, 0), endOr(b2, 0)})}, false, true});
  models.emplace_back("twoLevelsPastAnAbsoluteGap", std::move(twoLevels));
  // Maximising [presence of b; start of b; endOr(c, 0)] under a capacity (optimum [1; 2; 3]; the
  // warm start was [1; 1; 0]).
  ClaimModel threeLevels;
  const Interval a3 = threeLevels.interval(0, 2, 0, 2, true), b3 = threeLevels.interval(0, 2, 0, 2, false),
                 c3 = threeLevels.interval(0, 2, 1, 1, true);
  threeLevels.constrain(cumulLe(
      cumulSum({pulse(a3, constant(1)), pulse(b3, constant(1)), pulse(c3, constant(2))}), 2));
  threeLevels.constrain(precedence(1, a3, c3, std::nullopt));
  threeLevels.setObjective({{presenceOf(b3), startOf(b3), endOr(c3, 0)}, false, true});
  models.emplace_back("threeLevelsPastAnAbsoluteGap", std::move(threeLevels));
  return models;
}

// Models of the lexicographic families and of plain integer ones get warm starts at their first
// feasible assignment and at an optimal one, stating the true levels and each misstatement of
// them, under every search type by turns: stated right, in whatever form, the warm start is
// verified and the run's claims hold as ever; misstated, it is refused and no claim comes of it.
// Each misstatement was verified, and the run then claimed the stated levels; levels stated as
// fractions became the run's best ([0.5; 1]: the optimum lost); a first solution with an absent
// level led to "Reached optimality in 1st objective: absent" where the optimum is a number.
void runWarmStarts(uint32_t workers) {
  const uint64_t count = envNumber("CORVALA_CLAIMS_COUNT", test_scale::scaledCount(6, 2));
  const std::vector<RunConfig> configs = warmStartConfigs(workers);
  uint64_t misstatedRuns = 0;
  uint64_t turn = 0;
  std::vector<std::tuple<std::string, uint64_t, ClaimModel>> models;
  for (auto& [name, model] : warmStartModels()) models.emplace_back(name, 1, std::move(model));
  for (const Family& family : families()) {
    const std::string name = family.name;
    if (name != "lexicographic" && name != "lexicographicAbsentLevels" && name != "integer") continue;
    for (uint64_t seed = 1; seed <= count; ++seed) models.emplace_back(name, seed, draw(family, seed));
  }
  for (const auto& [name, seed, model] : models) {
    const Truth truth = model.enumerate();
    for (const Assignment& start : truth.examples) {
      for (const Statement& statement : statements(model.levels(start))) {
        RunConfig config = configs[turn++ % configs.size()];
        config.seed = uint32_t(seed);
        config.misstatedWarmStart = statement.misstated;
        config.quotedObjective = statement.quoted;
        const std::string document = model.documentWithWarmStart(start, statement.objective);
        RunOutcome outcome = runClaims(model, document, truth, config);
        if (!statement.misstated && outcome.log.find("External solution") == std::string::npos) {
          outcome.problems.push_back("the warm start stating its true objective was refused");
        }
        std::string problems;
        for (const std::string& p : outcome.problems) problems += "    " + p + "\n";
        EXPECT_TRUE(outcome.problems.empty())
            << name << ", model seed " << seed << ", " << describe(config)
            << ", warm start " << model.describe(start) << "stating "
            << (statement.objective.empty() ? "nothing" : statement.objective) << "\n"
            << header(document, truth) << problems << "    log:\n" << outcome.log;
        misstatedRuns += statement.misstated ? 1 : 0;
      }
    }
  }
  EXPECT_GT(misstatedRuns, 0u) << "no model had a solution";
}

// Right warm starts between the first solution and the optimum, under an absolute tolerance (1 or 2
// by turns), on the lexicographic models: every search type, and with two workers mixed types;
// every run must end with a claim the truth bears out. Up to four warm starts per model, spread
// over its values in the order enumeration meets them.
void runWarmStartsUnderAbsoluteGaps(uint32_t workers) {
  const uint64_t count = envNumber("CORVALA_CLAIMS_COUNT", test_scale::scaledCount(6, 2));
  const std::vector<RunConfig> configs = warmStartConfigs(workers);
  const size_t kStartsPerModel = test_scale::kSanitizedTests ? 2 : 4;
  uint64_t turn = 0;
  std::vector<std::tuple<std::string, uint64_t, ClaimModel>> models;
  for (auto& [name, model] : warmStartModels()) {
    if (model.objective().lexicographic) models.emplace_back(name, 1, std::move(model));
  }
  for (const Family& family : families()) {
    const std::string name = family.name;
    if (name != "lexicographic" && name != "lexicographicAbsentLevels") continue;
    for (uint64_t seed = 1; seed <= count; ++seed) models.emplace_back(name, seed, draw(family, seed));
  }
  for (const auto& [name, seed, model] : models) {
    const Truth truth = model.enumerate();
    std::vector<Assignment> starts;
    for (const Assignment& x : truth.distinctValues) {
      if (!sameLevels(model.levels(x), truth.optimum)) starts.push_back(x);
    }
    const size_t step = (starts.size() + kStartsPerModel - 1) / kStartsPerModel;
    for (size_t k = 0; k < starts.size(); k += step) {
      const Assignment& start = starts[k];
      const std::string document =
          model.documentWithWarmStart(start, statedObjective(model.levels(start)));
      for (RunConfig config : configs) {
      config.seed = uint32_t(seed);
      config.absoluteGapTolerance = double(1 + turn % 2);
      ++turn;
      RunOutcome outcome = runClaims(model, document, truth, config);
      if (outcome.log.find("External solution") == std::string::npos) {
        outcome.problems.push_back("the right warm start was not taken");
      }
      std::string problems;
      for (const std::string& p : outcome.problems) problems += "    " + p + "\n";
      EXPECT_TRUE(outcome.problems.empty())
          << name << ", model seed " << seed << ", " << describe(config) << ", warm start "
          << model.describe(start) << "\n" << header(document, truth) << problems
          << "    log:\n" << outcome.log;
      }
    }
  }
  EXPECT_GT(turn, 0u) << "no model had a warm start short of its optimum";
}

// ---- A client's solutions on models without objective: each answer once ----

// The models without objective of every family, enumerated FDS and FDSLB by turns (the seed
// picks one), served to a client that sends a solution twice and another once: every solution is
// reported once and the enumeration completes (the client's solutions take turns with the
// worker's messages, and a proof that comes first leaves the rest unchecked). Then a client that sends its solution twice and a
// "stop", read during presolve: the solution alone, once. One worker reported the client's
// solution again when its search found it (863 of 861 on x <= y over 0..40), and two workers
// stopped in presolve reported the client's two equal solutions both: the answers were kept only
// from the end of a presolve that ended normally, and on one worker not at all.
void runClientRepeats(uint32_t workers) {
  const uint64_t count = envNumber("CORVALA_CLAIMS_COUNT", test_scale::scaledCount(64, 16));
  uint64_t runs = 0;
  for (const Family& family : families()) {
    for (uint64_t seed = 1; seed <= count; ++seed) {
      const ClaimModel model = draw(family, seed);
      if (!model.objective().levels.empty()) continue;
      const Truth truth = model.enumerate();
      if (truth.examples.empty()) continue;
      const std::string document = model.document();
      for (bool stop : {false, true}) {
        RunConfig config{seed % 2 == 0 ? SearchType::FDS : SearchType::FDSLB, workers,
                         uint32_t(seed), false};
        const Assignment& first = truth.examples.front();
        config.clientSolutions = {first, first};
        if (!stop) config.clientSolutions.push_back(truth.examples.back());
        config.clientStops = stop;
        if (family.timeLimit != 0) {
          config.timeLimit = family.timeLimit;
          config.limitMayEndTheRun = true;
        }
        if (family.relativeGapTolerance != 0) config.relativeGapTolerance = family.relativeGapTolerance;
        RunOutcome outcome = runClaims(model, document, truth, config);
        ++runs;
        // A proof that ends the search before the master comes to the repeat leaves it
        // unchecked, as it leaves any client solution then.
        if (outcome.log.find("Ignoring external solution [none] (does not improve the best "
                             "solution).") == std::string::npos &&
            outcome.log.find("(not checked: the solve was ending).") == std::string::npos) {
          outcome.problems.push_back("the client's repeat was not answered as one");
        }
        std::string problems;
        for (const std::string& p : outcome.problems) problems += "    " + p + "\n";
        EXPECT_TRUE(outcome.problems.empty())
            << family.name << ", model seed " << seed << ", " << describe(config) << "\n"
            << header(document, truth) << problems << "    log:\n" << outcome.log;
      }
    }
  }
  EXPECT_GT(runs, 0u) << "no model without objective had a solution";
}

TEST(ClaimsOracleTest, AClientsRepeatsAreReportedOnce) { runClientRepeats(1); }
TEST(ClaimsOracleThreadsTest, AClientsRepeatsOnTwoWorkersAreReportedOnce) { runClientRepeats(2); }

TEST(ClaimsOracleTest, WarmStartsAreHeldToTheirStatedObjectives) { runWarmStarts(1); }
TEST(ClaimsOracleThreadsTest, WarmStartsOfTwoWorkersAreHeldToTheirStatedObjectives) {
  runWarmStarts(2);
}
TEST(ClaimsOracleTest, RightWarmStartsUnderAnAbsoluteGapEndWithAClaim) {
  runWarmStartsUnderAbsoluteGaps(1);
}
TEST(ClaimsOracleThreadsTest, RightWarmStartsOfTwoWorkersUnderAnAbsoluteGapEndWithAClaim) {
  runWarmStartsUnderAbsoluteGaps(2);
}

// The two documents that showed the fault, as they were found, through the program under every
// search type on 1, 2 and 4 workers: each run claims a value within the absolute gap of the
// optimum (FDS and FDSLB ended at once on the first, SetTimes on the second, with no claim).
struct FoundWarmStart {
  const char* model;  // in tests/data/models
  const char* gap;    // the absolute gap tolerance
  Levels optimum;     // maximised
};

class WarmStartProgramThreadsTest : public testing::ProgramRunTest {};

TEST_F(WarmStartProgramThreadsTest, FoundWarmStartsUnderAnAbsoluteGapEndWithAClaim) {
  const FoundWarmStart cases[] = {{"lex2_warm_absolute_gap.json", "1", {2, 4}},
                                  {"lex3_warm_absolute_gap.json", "2", {1, 2, 3}}};
  for (const FoundWarmStart& c : cases) {
    for (const char* workers : {"1", "2", "4"}) {
      for (const char* type : {"FDS", "FDSLB", "SetTimes", "LNS"}) {
        SCOPED_TRACE(std::string(c.model) + " --searchType " + type + " --nbWorkers " + workers);
        const testing::ProgramRun r =
            run({"--model", testing::savedModel(c.model), "--color", "Never", "--timeLimit", "60",
                 "--searchType", type, "--nbWorkers", workers, "--absoluteGapTolerance", c.gap});
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const size_t at = r.out.find("Objective value: [");
        ASSERT_NE(at, std::string::npos) << r.out;
        const size_t end = r.out.find('\n', at);
        const std::string line = r.out.substr(at, end - at);
        EXPECT_TRUE(line.find("(optimal)") != std::string::npos ||
                    line.find("(in tolerance)") != std::string::npos)
            << r.out;
        // Level by level while equal, the first level that differs within the gap of the optimum.
        std::string levels = line.substr(line.find('[') + 1, line.find(']') - line.find('[') - 1);
        std::replace(levels.begin(), levels.end(), ';', ' ');
        std::istringstream in(levels);
        Levels value;
        for (double v; in >> v;) value.push_back(v);
        ASSERT_EQ(value.size(), c.optimum.size()) << line;
        size_t i = 0;
        while (i < value.size() && value[i] == c.optimum[i]) ++i;
        if (i < value.size()) {
          EXPECT_TRUE(value[i] < c.optimum[i] && c.optimum[i] - value[i] <= std::stod(c.gap)) << line;
        }
      }
    }
  }
}

class ClaimsTest : public ::testing::TestWithParam<Family> {};
class ClaimsThreadsTest : public ::testing::TestWithParam<Family> {};

TEST_P(ClaimsTest, EveryClaimOfOneWorkerAgreesWithEnumeration) { runFamily(GetParam(), 1); }
TEST_P(ClaimsThreadsTest, EveryClaimOfTwoWorkersAgreesWithEnumeration) { runFamily(GetParam(), 2); }

}  // namespace

// Test names show the family, not the bytes of the record.
void PrintTo(const Family& family, std::ostream* out) { *out << family.name; }

namespace {

template <class T>
std::string caseName(const ::testing::TestParamInfo<T>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Families, ClaimsTest, ::testing::ValuesIn(families().begin(), families().end()),
                         caseName<Family>);
INSTANTIATE_TEST_SUITE_P(Families, ClaimsThreadsTest,
                         ::testing::ValuesIn(families().begin(), families().end()), caseName<Family>);

INSTANTIATE_TEST_SUITE_P(Models, ClaimsReproductionTest, ::testing::ValuesIn(kReproductions),
                         caseName<Reproduction>);

}  // namespace
}  // namespace morvane::claims
