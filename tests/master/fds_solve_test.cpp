// Failure-directed search in whole solves: random small job shops whose optimum FDS proves (alone, with or without no-goods, several FDS workers sharing no-goods, or
// beside the default workers) against the optimum SetTimes proves.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "master/master.h"
#include "master/master_fixture.h"

namespace morvane::master {
namespace {

// A job shop of `jobs` jobs on `machines` machines, each job visiting the machines in a random
// order with random durations in 1..6, minimising the makespan.
std::string fdsRandomJobShop(uint32_t seed, int jobs, int machines) {
  // Seeding the generator makes the model text depend only on the seed, so a failure can be
  // replayed from the trace.
  std::mt19937 gen(seed);
  std::ostringstream model;
  std::ostringstream refs;
  std::vector<std::vector<int>> onMachine(machines);
  model << R"({"name": "shop", "model": [)";
  // This tracks the comma between precedences. The noOverlap entries below always begin with ", ",
  // so they depend on at least one precedence being written here (machines >= 2).
  bool first = true;
  for (int j = 0; j < jobs; ++j) {
    std::vector<int> order(machines);
    for (int m = 0; m < machines; ++m) order[m] = m;
    std::shuffle(order.begin(), order.end(), gen);
    for (int k = 0; k < machines; ++k) {
      // Operation ids run job by job: with 3 machines, job 1's operations are 3, 4 and 5. Job j's
      // last operation is therefore j * machines + machines - 1, which is what the objective
      // reads.
      const int id = j * machines + k;
      const int length = 1 + int(gen() % 6);
      refs << (id ? ", " : "") << R"({"func": "intervalVar", "args": [], "lengthMin": )" << length
           << R"(, "lengthMax": )" << length << "}";
      onMachine[order[k]].push_back(id);
      // Each operation after a job's first must start after the previous one ends.
      if (k > 0) {
        model << (first ? "" : ", ") << R"({"func": "endBeforeStart", "args": [{"ref": )" << id - 1
              << R"(}, {"ref": )" << id << "}]}";
        first = false;
      }
    }
  }
  for (const std::vector<int>& ids : onMachine) {
    model << R"(, {"func": "noOverlap", "args": [{"func": "sequenceVar", "args": [[)";
    for (size_t i = 0; i < ids.size(); ++i) model << (i ? ", " : "") << R"({"ref": )" << ids[i] << "}";
    model << "]]}]}";
  }
  // The objective minimises the largest end among the jobs' last operations, that is, the
  // makespan.
  model << R"(], "refs": [)" << refs.str() << R"(], "objective": {"func": "minimize", "args": [{"func": "intMax", "args": [[)";
  for (int j = 0; j < jobs; ++j) {
    model << (j ? ", " : "") << R"({"func": "endOf", "args": [{"ref": )" << j * machines + machines - 1 << "}]}";
  }
  model << "]]}]}}";
  return model.str();
}

struct FdsSolveOutcome {
  double objective;
  bool proof;
  bool error;
  std::string log;
};

FdsSolveOutcome fdsSolve(const std::string& text, const Parameters& p) {
  auto m = testing::readModelText(text);
  testing::OrderedReporter reporter;
  Master master(&reporter, p);
  SolveResult result = master.solve(*m, -1);
  // -1 marks a solve without a solution.
  const double objective = result.bestSolution ? result.bestSolution->objectiveValue().level(0) : -1;
  return {objective, result.proof, result.error, reporter.all()};
}

TEST(FdsSolveTest, RandomJobShopsProveTheOptimumSetTimesProves) {
  struct Shape {
    const char* name;
    uint32_t workers;
    bool noGoods;
    int fdsWorker;  // -1: every worker runs FDS; else that one only, the others the default
  } shapes[] = {
      {"1 FDS", 1, true, -1},
      {"1 FDS without no-goods", 1, false, -1},
      {"3 FDS sharing no-goods", 3, true, -1},
      {"2 default workers and FDS", 3, true, 2},
  };
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    // Jobs alternate between 4 (odd seeds) and 3 (even seeds), always on 3 machines.
    const std::string text = fdsRandomJobShop(seed, 3 + seed % 2, 3);
    Parameters reference;
    reference.nbWorkers = 1;
    reference.workerTemplate.searchType = SearchType::SetTimes;
    // SetTimes with one worker must first prove an optimum, which each shape must then match.
    const FdsSolveOutcome expected = fdsSolve(text, reference);
    ASSERT_TRUE(expected.proof) << "seed " << seed << "\n" << text;
    for (const Shape& s : shapes) {
      SCOPED_TRACE(std::string(s.name) + ", seed " + std::to_string(seed) + "\n" + text);
      Parameters p;
      p.nbWorkers = s.workers;
      p.workerTemplate.fdsUseNogoods = s.noGoods;
      p.workerTemplate.randomSeed = seed;
      if (s.fdsWorker < 0) {
        p.workerTemplate.searchType = SearchType::FDS;
      } else {
        // Overrides copy the template after fdsUseNogoods and the seed are set, so they carry both
        // settings. Only one worker switches to FDS; the others keep the template's search type.
        p.workerOverrides.assign(s.workers, p.workerTemplate);
        p.workerOverrides[s.fdsWorker].searchType = SearchType::FDS;
      }
      const FdsSolveOutcome r = fdsSolve(text, p);
      EXPECT_FALSE(r.error) << r.log;
      EXPECT_TRUE(r.proof) << r.log;
      EXPECT_EQ(r.objective, expected.objective) << r.log;
    }
  }
}

}  // namespace
}  // namespace morvane::master
