// Whole solves of small models where deciding the intervals does not decide everything: free
// integer variables, an objective read from an expression, an optional interval whose points are
// implied by another one. Every search type, with one worker and with two, must prove the known
// optimum with every reported solution verified.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "master/master.h"
#include "master/master_fixture.h"

namespace morvane::master {
namespace {

struct SolveOutcome {
  bool error;
  bool proof;
  double objective;  // NaN without a solution
  uint32_t solutions;
  std::string log;
};

SolveOutcome solve(const std::string& text, const Parameters& p) {
  auto m = testing::readModelText(text);
  testing::OrderedReporter reporter;
  Master master(&reporter, p);
  const SolveResult result = master.solve(*m, -1);
  const double objective = result.bestSolution ? result.bestSolution->objectiveValue().level(0) : std::nan("");
  // A solution that fails verification shows as an error line.
  return {result.error || reporter.count("error ") != 0, result.proof, objective, result.nbSolutions, reporter.all()};
}

struct Reproduction {
  const char* name;
  std::string text;
  double optimum;
};

// sum of c[i] * x[i] over the variables of refs 0, 1, ...
std::string weightedSum(const std::vector<int>& c) {
  std::string text = R"({"func": "intSum", "args": [[)";
  for (size_t i = 0; i < c.size(); ++i) {
    text += std::string(i ? ", " : "") + R"({"func": "intTimes", "args": [{"ref": )" + std::to_string(i) +
            "}, " + std::to_string(c[i]) + "]}";
  }
  return text + "]]}";
}

// A 0/1 knapsack: one boolean variable per item.
std::string knapsack(const std::vector<int>& values, const std::vector<int>& weights, int capacity) {
  std::string refs;
  for (size_t i = 0; i < values.size(); ++i) {
    refs += std::string(i ? ", " : "") + R"({"func": "boolVar", "args": [], "min": false, "max": true})";
  }
  return R"({"refs": [)" + refs + R"(], "model": [{"func": "intLe", "args": [)" + weightedSum(weights) + ", " +
         std::to_string(capacity) + R"(]}], "objective": {"func": "maximize", "args": [)" + weightedSum(values) +
         "]}}";
}

std::vector<Reproduction> reproductions() {
  return {
    // Was declared optimal at 0 by SetTimes: the variable was read at its minimum.
    {"maximised free integer",
     R"({"refs": [{"func": "intVar", "args": [], "min": 0, "max": 2}], "model": [],
         "objective": {"func": "maximize", "args": [{"ref": 0}]}})",
     2},
    // Reported -10 (x and y read at 0 beside an objective expression at its minimum): no solution.
    {"difference of two ordered integers",
     R"({"refs": [{"func": "intVar", "args": [], "min": 0, "max": 10},
                  {"func": "intVar", "args": [], "min": 0, "max": 10}],
         "model": [{"func": "intLe", "args": [{"ref": 0}, {"ref": 1}]}],
         "objective": {"func": "minimize", "args": [{"func": "intMinus", "args": [{"ref": 1}, {"ref": 0}]}]}})",
     0},
    // The default search stayed at the empty selection (values 6 5 8 9 6 7, weights 2 3 6 7 5
    // 9, capacity 15) without ever improving it.
    {"knapsack",
     knapsack({6, 5, 8, 9, 6, 7}, {2, 3, 6, 7, 5, 9}, 15), 23},
    // An integer term beside a makespan: the solution's objective disagreed with its values.
    {"integer term beside a noOverlap",
     R"({"refs": [{"func": "intervalVar", "args": [], "lengthMin": 5, "lengthMax": 5, "startMax": 100, "endMax": 100},
                  {"func": "intervalVar", "args": [], "lengthMin": 5, "lengthMax": 5, "startMax": 100, "endMax": 100},
                  {"func": "intVar", "args": [], "min": 0, "max": 3}],
         "model": [{"func": "noOverlap", "args": [{"func": "sequenceVar", "args": [[{"ref": 0}, {"ref": 1}]]}]}],
         "objective": {"func": "minimize", "args": [{"func": "intMinus", "args": [
           {"func": "intMax2", "args": [{"func": "endOf", "args": [{"ref": 0}]}, {"func": "endOf", "args": [{"ref": 1}]}]},
           {"ref": 2}]}]}})",
     7},
    // Both points of the optional interval are implied by the present one, so no search decided
    // its presence: a solution was sent with it neither present nor absent, and FDS proved 2.
    {"optional interval with implied points",
     R"({"refs": [{"func": "intervalVar", "args": [], "lengthMin": 1, "lengthMax": 1, "startMax": 10},
                  {"func": "intervalVar", "args": [], "status": 0, "lengthMin": 3, "lengthMax": 3, "startMax": 100, "endMax": 100}],
         "model": [{"func": "startAtStart", "args": [{"ref": 0}, {"ref": 1}, 3]}],
         "objective": {"func": "minimize", "args": [{"func": "intPlus", "args": [
           {"func": "endOf", "args": [{"ref": 0}]},
           {"func": "intTimes", "args": [{"func": "intervalPresenceOf", "args": [{"ref": 1}]}, 6]}]}]}})",
     1},
    // FDS built 10^8 choices for x (of the default domain) before its first step and ran on past
    // the time limit; the other searches proved 3 at once.
    {"unbounded integer above an interval's end",
     R"({"refs": [{"func": "intVar", "args": []},
                  {"func": "intervalVar", "args": [], "lengthMin": 3, "lengthMax": 3}],
         "model": [{"func": "intGe", "args": [{"ref": 0}, {"func": "endOf", "args": [{"ref": 1}]}]}],
         "objective": {"func": "minimize", "args": [{"ref": 0}]}})",
     3},
  };
}

TEST(CompletedSolutionsThreadsTest, EverySearchTypeProvesTheOptimumOfTheReproductions) {
  const SearchType types[] = {SearchType::LNS, SearchType::FDS, SearchType::FDSLB, SearchType::SetTimes};
  for (const Reproduction& r : reproductions()) {
    for (SearchType type : types) {
      for (uint32_t workers : {1u, 2u}) {
        for (uint32_t seed : {1u, 2u, 3u}) {
          SCOPED_TRACE(std::string(r.name) + ", search type " + std::to_string(int(type)) + ", " +
                       std::to_string(workers) + " workers, seed " + std::to_string(seed));
          Parameters p;
          p.nbWorkers = workers;
          // A safety net only: each of these is proved in milliseconds.
          p.timeLimit = 60;
          p.workerTemplate.searchType = type;
          p.workerTemplate.randomSeed = seed;
          const SolveOutcome o = solve(r.text, p);
          EXPECT_FALSE(o.error) << o.log;
          EXPECT_TRUE(o.proof) << o.log;
          EXPECT_EQ(o.objective, r.optimum) << o.log;
        }
      }
    }
  }
}

// The completion stage tried every integer from its minimum, so a climb to a maximum took one
// solution per small step: 35,980 for the sum below, 121,619 for one integer of the default
// domain, before the gap tolerance ended it. A variable that the objective reads is now tried
// from its improving side first. FDS and FDSLB branch on their own choices and may climb, but
// must end with a proof within the gap tolerance.
TEST(CompletedSolutionsThreadsTest, AClimbToTheOptimumTakesAFewSolutions) {
  const std::vector<Reproduction> climbs = {
      {"sum of two integers maximised",
       R"({"refs": [{"func": "intVar", "args": [], "min": 0, "max": 100000},
                    {"func": "intVar", "args": [], "min": 0, "max": 100000}],
           "model": [], "objective": {"func": "maximize", "args": [{"func": "intPlus", "args": [{"ref": 0}, {"ref": 1}]}]}})",
       200000},
      {"integer of the default domain maximised",
       R"({"refs": [{"func": "intVar", "args": []}], "model": [],
           "objective": {"func": "maximize", "args": [{"ref": 0}]}})",
       1073741823},
      {"difference minimised, one operand doubled",
       R"({"refs": [{"func": "intVar", "args": [], "min": -1000, "max": 1000},
                    {"func": "intVar", "args": [], "min": -1000, "max": 1000}],
           "model": [], "objective": {"func": "minimize", "args": [{"func": "intMinus", "args": [
             {"ref": 1}, {"func": "intTimes", "args": [{"ref": 0}, 2]}]}]}})",
       -3000},
  };
  const SearchType types[] = {SearchType::LNS, SearchType::SetTimes, SearchType::FDS, SearchType::FDSLB};
  for (const Reproduction& r : climbs) {
    for (SearchType type : types) {
      for (uint32_t seed : {1u, 2u}) {
        SCOPED_TRACE(std::string(r.name) + ", search type " + std::to_string(int(type)) + ", seed " +
                     std::to_string(seed));
        Parameters p;
        p.nbWorkers = 1;
        p.timeLimit = 60;  // a safety net: each ends in milliseconds
        p.workerTemplate.searchType = type;
        p.workerTemplate.randomSeed = seed;
        const SolveOutcome o = solve(r.text, p);
        EXPECT_FALSE(o.error) << o.log;
        EXPECT_TRUE(o.proof) << o.log;
        if (type == SearchType::LNS || type == SearchType::SetTimes) {
          EXPECT_EQ(o.objective, r.optimum) << o.log;
          EXPECT_LE(o.solutions, 3u) << o.log;
        } else {
          EXPECT_NEAR(o.objective, r.optimum, 1e-4 * std::fabs(r.optimum)) << o.log;
        }
      }
    }
  }
}

// Without intervals every LNS step used to search the same bounded subtree and none could prove:
// random knapsacks stayed below their optimum for 10 s. Optima by dynamic programming.
TEST(CompletedSolutionsThreadsTest, DefaultSearchProvesRandomKnapsacks) {
  for (uint32_t seed = 1; seed <= 4; ++seed) {
    std::mt19937 gen(seed);
    const int n = 12 + int(seed);
    std::vector<int> values(n), weights(n);
    int total = 0;
    for (int i = 0; i < n; ++i) {
      values[i] = 1 + int(gen() % 30);
      weights[i] = 1 + int(gen() % 30);
      total += weights[i];
    }
    const int capacity = total / 2;
    std::vector<int> best(capacity + 1, 0);
    for (int i = 0; i < n; ++i) {
      for (int c = capacity; c >= weights[i]; --c) best[c] = std::max(best[c], best[c - weights[i]] + values[i]);
    }
    const std::string text = knapsack(values, weights, capacity);
    SCOPED_TRACE("seed " + std::to_string(seed) + "\n" + text);
    Parameters p;
    p.nbWorkers = 1;
    p.timeLimit = 60;  // a safety net: proved in well under a second
    const SolveOutcome o = solve(text, p);
    EXPECT_FALSE(o.error) << o.log;
    EXPECT_TRUE(o.proof) << o.log;
    EXPECT_EQ(o.objective, best[capacity]) << o.log;
  }
}

}  // namespace
}  // namespace morvane::master
