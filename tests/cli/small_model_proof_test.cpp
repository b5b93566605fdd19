// Whole solves through build/corvala of small models under the default search: LNS must end
// them with a proof after a handful of steps, as SetTimes and FDS do, rather than step until the
// time limit.
#include <gtest/gtest.h>

#include <string>

#include "tests/cli/program_run.h"

namespace {

using morvane::testing::ProgramRun;
using morvane::testing::ProgramRunTest;
using morvane::testing::savedModel;

// The number written after "LNS steps: " in the summary, or -1.
long long smallModelLnsSteps(const std::string& log) {
  const std::string key = "LNS steps: ";
  const size_t at = log.find(key);
  return at == std::string::npos ? -1 : std::stoll(log.substr(at + key.size()));
}

class SmallModelProofTest : public ProgramRunTest {};

// Four optional intervals of lengths 0 to 2 whose pulses of heights 1 to 3 share a capacity of
// 1, maximising presences plus lengths: 4 is optimal. Was: every regular LNS step kept the start
// solution's absent intervals, the steps that freed everything had small fail limits and their
// exhaustion was not trusted, so LNS stepped to the time limit with the bound at 6.
TEST_F(SmallModelProofTest, LnsProvesOptionalPulsesUnderCapacityOne) {
  for (const char* searchType : {"LNS", "SetTimes", "FDS"}) {
    for (const char* seed : {"1", "2", "3"}) {
      const ProgramRun r = run({"--model", savedModel("optional_pulses_capacity_one.json"),
                                "--searchType", searchType, "--nbWorkers", "1", "--randomSeed",
                                seed, "--timeLimit", "60", "--color", "Never"});
      const std::string label = std::string(searchType) + " seed " + seed + "\n" + r.out;
      ASSERT_EQ(r.status, 0) << label;
      EXPECT_NE(r.out.find("Objective value: 4 (optimal)"), std::string::npos) << label;
      // The first solutions and the dive take 38 steps; the proof follows at once.
      if (std::string(searchType) == "LNS") {
        EXPECT_LE(smallModelLnsSteps(r.out), 100) << label;
      }
    }
  }
}

}  // namespace
