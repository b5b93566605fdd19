// Whole solves of small models where deciding the intervals does not decide everything: free
// integer variables, an objective read from an expression, an optional interval whose points are
// implied by another one. Every search type, with one worker and with two, must prove the known
// optimum with every reported solution verified.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "master/master.h"
#include "master/master_fixture.h"

namespace morvane::master {
namespace {

struct Reproduction {
  const char* name;
  std::string text;
  double optimum;
};

// sum of c[i] * x[i] over the six variables of refs 0 to 5.
std::string weightedSum(const int (&c)[6]) {
  std::string text = R"({"func": "intSum", "args": [[)";
  for (int i = 0; i < 6; ++i) {
    text += std::string(i ? ", " : "") + R"({"func": "intTimes", "args": [{"ref": )" + std::to_string(i) +
            "}, " + std::to_string(c[i]) + "]}";
  }
  return text + "]]}";
}

// A 0/1 knapsack of six items: values 6 5 8 9 6 7, weights 2 3 6 7 5 9, capacity 15.
std::string knapsack() {
  std::string refs;
  for (int i = 0; i < 6; ++i) refs += std::string(i ? ", " : "") + R"({"func": "boolVar", "args": [], "min": false, "max": true})";
  return R"({"refs": [)" + refs + R"(], "model": [{"func": "intLe", "args": [)" + weightedSum({2, 3, 6, 7, 5, 9}) +
         R"(, 15]}], "objective": {"func": "maximize", "args": [)" + weightedSum({6, 5, 8, 9, 6, 7}) + "]}}";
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
    // The default search stayed at the empty selection without ever improving it.
    {"knapsack",
     knapsack(), 23},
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
          auto m = testing::readModelText(r.text);
          testing::OrderedReporter reporter;
          Parameters p;
          p.nbWorkers = workers;
          // A safety net only: each of these is proved in milliseconds.
          p.timeLimit = 60;
          p.workerTemplate.searchType = type;
          p.workerTemplate.randomSeed = seed;
          Master master(&reporter, p);
          const SolveResult result = master.solve(*m, -1);
          EXPECT_FALSE(result.error) << reporter.all();
          EXPECT_EQ(reporter.count("error "), 0u) << reporter.all();
          EXPECT_TRUE(result.proof) << reporter.all();
          EXPECT_TRUE(result.bestSolution) << reporter.all();
          if (result.bestSolution) {
            EXPECT_EQ(result.bestSolution->objectiveValue().level(0), r.optimum) << reporter.all();
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace morvane::master
