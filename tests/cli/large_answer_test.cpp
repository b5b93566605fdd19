// A served solve of a model of many variables (one interval maximised and 300,000 integers) next
// to the same solve with --model, both ended by a solution limit: the server reports the same
// solutions, and holds no more than a few of its lines beside what the --model run holds. Was:
// each "solution" message was first built as a document of one object per value, about 25 times
// its line: 165 MB more than the --model run for lines of 7 MB, and as many CPU-seconds more
// as the master had to give. Memory, unlike time, does not depend on the machine's load. Likewise
// a served enumeration of many integers keeps no more than a few megabytes beside the --model run.
//
// The counts of solutions themselves cannot show the cost without a clock: with an objective the
// master handles only the best of the solutions waiting, so how many it reports depends on how
// fast each thread runs.
#include "base/json.h"  // before anything that includes RapidJSON

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/solver_reports.h"
#include "tests/server/server_process.h"
#include "tests/test_scale.h"

namespace morvane::testing {
namespace {

constexpr int kLargeIntegers = 300000;
constexpr int kLargeSolutions = 3;

// A --model run of a document and a served "solve" of the same members, one worker, each with
// the same search and solution limit, to their ends: their outputs and their peaks.
struct TwoRuns {
  std::string log;
  long modelPeak = -1;
  std::string served;
  long servedPeak = -1;
};

class LargeAnswerTest : public ScratchDirTest {
protected:
  void runBothWays(const std::string& members, const std::string& search, int solutionLimit,
                   TwoRuns& runs) {
    const std::string path = scratch_.file("large.json");
    std::ofstream(path) << "{" << members << "}";
    // The time limit only guards against a hang: the solution limit ends both runs.
    ServerProcess modelRun(scratch_, {{"--model", path, "--nbWorkers", "1", "--searchType", search,
                                       "--solutionLimit", std::to_string(solutionLimit),
                                       "--timeLimit", "600", "--color", "Never"}});
    ASSERT_TRUE(modelRun.started());
    ASSERT_EQ(modelRun.wait(std::chrono::seconds(900)), 0) << modelRun.errors();
    runs.log = modelRun.output();
    runs.modelPeak = modelRun.peakResidentBytesAtEnd();

    ServerProcess served(scratch_, {{}});
    ASSERT_TRUE(served.started());
    ASSERT_TRUE(served.send(
        "{\"msg\":\"handshake\",\"version\":\"2024.1.0\"}\n{\"msg\":\"solve\"," + members +
        ",\"parameters\":{\"nbWorkers\":1,\"searchType\":\"" + search + "\",\"solutionLimit\":" +
        std::to_string(solutionLimit) + ",\"timeLimit\":600}}\n"));
    served.endInput();
    ASSERT_EQ(served.wait(std::chrono::seconds(900)), 0) << served.errors();
    runs.served = served.output();
    runs.servedPeak = served.peakResidentBytesAtEnd();
  }
};

TEST_F(LargeAnswerTest, AServedSolveHoldsAFewLinesMoreThanTheSameModelRun) {
  if (test_scale::kSanitizedTests) {
    GTEST_SKIP() << "a sanitizer's allocator keeps what is freed: the peaks compare its caches";
  }
  TwoRuns runs;
  ASSERT_NO_FATAL_FAILURE(
      runBothWays(freeIntegerMembers(kLargeIntegers), "LNS", kLargeSolutions, runs));
  const std::vector<std::string> lines = linesOf(runs.served);
  const Reported reported = fromServerLines(lines, true);
  size_t longest = 0;
  for (const std::string& line : lines) longest = std::max(longest, line.size() + 1);

  EXPECT_EQ(fromLog(runs.log).summaryCount, kLargeSolutions);
  EXPECT_EQ(reported.solutions, kLargeSolutions);
  EXPECT_EQ(reported.summaryCount, kLargeSolutions);
  EXPECT_EQ(reported.problem, "");
  ASSERT_GT(runs.modelPeak, 0);
  // The line being built, the one the writer holds, and room for the string's growth.
  EXPECT_LE(runs.servedPeak, runs.modelPeak + 6 * long(longest))
      << "the --model run peaked at " << runs.modelPeak << " bytes; the longest line has "
      << longest;
}

// A served enumeration of a wide model on one worker, the client sending nothing, next to the
// same enumeration through --model, both ended by a solution limit: the server keeps each answer
// so that a client's solution repeating one is caught, and this costs no more than a few
// megabytes beside the --model run, which keeps none. Was: every answer kept whole, 8 KB each
// here, so that the served run peaked 32 MB above the --model run (and grew by about 50 MB a
// second, 960 MB after 20 s).
TEST_F(LargeAnswerTest, AServedEnumerationOnOneWorkerKeepsItsMemoryLevel) {
  if (test_scale::kSanitizedTests) {
    GTEST_SKIP() << "a sanitizer's allocator keeps what is freed: the peaks compare its caches";
  }
  constexpr int kWidth = 2000;
  constexpr int kAnswers = 4000;
  std::string refs, constraints;
  for (int i = 0; i < kWidth; ++i) {
    refs += std::string(i ? "," : "") + R"({"func":"intVar","args":[],"min":0,"max":1})";
    constraints += std::string(i ? "," : "") + R"({"func":"intLe","args":[{"ref":)" +
                   std::to_string(i) + "},1]}";
  }
  TwoRuns runs;
  ASSERT_NO_FATAL_FAILURE(runBothWays(R"("model":[)" + constraints + R"(],"refs":[)" + refs + "]",
                                      "FDS", kAnswers, runs));
  const Reported reported = fromServer(runs.served);
  EXPECT_EQ(fromLog(runs.log).summaryCount, kAnswers);
  EXPECT_EQ(reported.solutions, kAnswers);
  EXPECT_EQ(reported.assignments.size(), size_t(kAnswers));
  EXPECT_EQ(reported.summaryCount, kAnswers);
  EXPECT_EQ(reported.problem, "");
  ASSERT_GT(runs.modelPeak, 0);
  EXPECT_LE(runs.servedPeak, runs.modelPeak + (long(4) << 20))
      << "the --model run peaked at " << runs.modelPeak << " bytes";
}

}  // namespace
}  // namespace morvane::testing
