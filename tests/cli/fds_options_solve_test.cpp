// Whole solves through build/corvala of small job shops under FDS options a user may set, each
// held to a proof within a limit on branches or fails rather than on time.
#include <gtest/gtest.h>

#include <string>

#include "tests/cli/program_run.h"

namespace {

using morvane::testing::ProgramRun;
using morvane::testing::ProgramRunTest;
using morvane::testing::savedModel;

class FdsOptionsSolveTest : public ProgramRunTest {};

// js-400355: 3 jobs x 5 machines without a horizon, minimising [makespan; sum of job ends; sum
// of starts], optimum [378; 996; 1989]; and the same maximising the negated levels. Choices on
// the objective split its levels' domains of a billion values evenly: a branch at 5/9 of one made
// the first solution [596522469; ...], and each later choice on a level closed against it a few
// units per propagation round, so one worker stalled at 727 branches while memory grew by 16 MB
// a second. Each of these four runs reached 20000 branches without a proof (seed 1 minimising
// after 16 s and with 481 MB). Without the option it proves in 179 branches; with it, now in
// about 2000.
TEST_F(FdsOptionsSolveTest, ChoicesOnTheObjectiveProveWithinABranchLimit) {
  const struct {
    const char* model;
    const char* optimal;
  } cases[] = {{"js400355_lex3.json", "Objective value: [378; 996; 1989] (optimal)"},
               {"js400355_lex3_max.json", "Objective value: [-378; -996; -1989] (optimal)"}};
  for (const auto& c : cases) {
    for (const char* seed : {"1", "2"}) {
      const ProgramRun r = run({"--model", savedModel(c.model), "--nbWorkers", "1", "--searchType",
                                "FDS", "--fdsBranchOnObjective", "true", "--fdsInitialRestartLimit",
                                "10", "--randomSeed", seed, "--workerBranchLimit", "20000",
                                "--timeLimit", "120", "--color", "Never"});
      const std::string label = std::string(c.model) + " seed " + seed + "\n" + r.out;
      ASSERT_EQ(r.status, 0) << label << r.err;
      EXPECT_NE(r.out.find(c.optimal), std::string::npos) << label;
    }
  }
}

// js-300114: 4 jobs x 3 machines, minimising [makespan; end of job 0; sum of job ends], optimum
// [326; 111; 1027]. A restart growth factor of 1 gives every run the same fail budget; with 1 or 2
// fails a run ended on a literal refuted by strong branching (put back untried) or on a choice
// refuted on both sides, its no-good kept neither, and the next run did the same: 1.4 million
// restarts in 3 s without a proof, FDS and FDSLB alike. Each run now keeps that refutation.
TEST_F(FdsOptionsSolveTest, RunsOfOneUnchangingBudgetProveWithinAFailLimit) {
  for (const char* search : {"FDS", "FDSLB"}) {
    for (const char* budget : {"1", "2"}) {
      const ProgramRun r = run({"--model", savedModel("js300114_lex3.json"), "--nbWorkers", "1",
                                "--searchType", search, "--fdsInitialRestartLimit", budget,
                                "--fdsRestartGrowthFactor", "1", "--workerFailLimit", "100000",
                                "--timeLimit", "120", "--color", "Never"});
      const std::string label = std::string(search) + " budget " + budget + "\n" + r.out;
      ASSERT_EQ(r.status, 0) << label << r.err;
      EXPECT_NE(r.out.find("Objective value: [326; 111; 1027] (optimal)"), std::string::npos) << label;
    }
  }
}

}  // namespace
