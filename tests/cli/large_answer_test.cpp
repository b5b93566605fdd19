// A served solve of a model of many variables (one interval maximised and 300,000 integers) next
// to the same solve with --model, both ended by a solution limit: the server reports the same
// solutions, and holds no more than a few of its lines beside what the --model run holds. Was:
// each "solution" message was first built as a document of one object per value, about 25 times
// its line: 165 MB more than the --model run for lines of 7 MB, and as many CPU-seconds more
// as the master had to give. Memory, unlike time, does not depend on the machine's load.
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

class LargeAnswerTest : public ScratchDirTest {};

TEST_F(LargeAnswerTest, AServedSolveHoldsAFewLinesMoreThanTheSameModelRun) {
  if (test_scale::kSanitizedTests) {
    GTEST_SKIP() << "a sanitizer's allocator keeps what is freed: the peaks compare its caches";
  }
  const std::string members = freeIntegerMembers(kLargeIntegers);
  const std::string path = scratch_.file("large.json");
  std::ofstream(path) << "{" << members << "}";
  // The time limit only guards against a hang: the solution limit ends both runs.
  const std::vector<std::string> options = {"--nbWorkers", "1", "--searchType", "LNS",
                                            "--solutionLimit", std::to_string(kLargeSolutions),
                                            "--timeLimit", "600", "--color", "Never"};
  std::vector<std::string> args = {"--model", path};
  args.insert(args.end(), options.begin(), options.end());
  ServerProcess modelRun(scratch_, {args});
  ASSERT_TRUE(modelRun.started());
  ASSERT_EQ(modelRun.wait(std::chrono::seconds(900)), 0) << modelRun.errors();
  const Reported logged = fromLog(modelRun.output());
  const long modelPeak = modelRun.peakResidentBytesAtEnd();

  ServerProcess served(scratch_, {{}});
  ASSERT_TRUE(served.started());
  ASSERT_TRUE(served.send(
      "{\"msg\":\"handshake\",\"version\":\"2024.1.0\"}\n{\"msg\":\"solve\"," + members +
      ",\"parameters\":{\"nbWorkers\":1,\"searchType\":\"LNS\",\"solutionLimit\":" +
      std::to_string(kLargeSolutions) + ",\"timeLimit\":600}}\n"));
  served.endInput();
  ASSERT_EQ(served.wait(std::chrono::seconds(900)), 0) << served.errors();
  const std::vector<std::string> lines = linesOf(served.output());
  const Reported reported = fromServerLines(lines, true);
  size_t longest = 0;
  for (const std::string& line : lines) longest = std::max(longest, line.size() + 1);

  EXPECT_EQ(logged.summaryCount, kLargeSolutions);
  EXPECT_EQ(reported.solutions, kLargeSolutions);
  EXPECT_EQ(reported.summaryCount, kLargeSolutions);
  EXPECT_EQ(reported.problem, "");
  ASSERT_GT(modelPeak, 0);
  // The line being built, the one the writer holds, and room for the string's growth.
  EXPECT_LE(served.peakResidentBytesAtEnd(), modelPeak + 6 * long(longest))
      << "the --model run peaked at " << modelPeak << " bytes; the longest line has " << longest;
}

}  // namespace
}  // namespace morvane::testing
