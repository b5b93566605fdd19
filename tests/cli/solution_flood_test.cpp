// A search whose every solution beats the one before by one, in both modes: the master once
// verified and printed every solution queued behind the time limit, ending seconds late with
// all of them in memory. The run must end by itself (the tests wait on the process, never on a
// clock) and report as its result the best solution it printed, counting only the solutions it
// printed. How late it ends and how much memory it takes are measured in bench/flood/run.py.
#include "base/json.h"  // before anything that includes RapidJSON

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/server/server_process.h"

namespace morvane::testing {
namespace {

// One interval with default bounds, its end maximised without a relative gap tolerance: the
// search climbs by one at each solution.
const std::string kFloodMembers =
    R"("model":[],"refs":[{"func":"intervalVar","args":[]}],)"
    R"("objective":{"func":"maximize","args":[{"func":"endOf","args":[{"ref":0}]}]})";

class SolutionFloodTest : public ScratchDirTest {};

TEST_F(SolutionFloodTest, TheModelRunEndsAndReportsItsBest) {
  const std::string path = scratch_.file("flood.json");
  std::ofstream(path) << "{" << kFloodMembers << "}";
  ServerProcess run(scratch_, {{"--model", path, "--timeLimit", "0.5", "--nbWorkers", "1",
                                "--relativeGapTolerance", "0", "--color", "Never"}});
  ASSERT_TRUE(run.started());
  ASSERT_EQ(run.wait(), 0) << run.errors();
  const std::string log = run.output();
  long solutions = 0;
  std::string last;
  for (const std::string& line : linesOf(log)) {
    const size_t at = line.find(" Solution ");
    if (at == std::string::npos) continue;
    ++solutions;
    last = line.substr(at + 10, line.find(' ', at + 10) - (at + 10));
    EXPECT_NE(line.find("[Verified] Worker 0"), std::string::npos) << line;
  }
  ASSERT_GT(solutions, 0) << log;
  EXPECT_NE(log.find("Time limit reached (0.5 seconds)."), std::string::npos) << log;
  EXPECT_NE(log.find("Objective value: " + last + "\n"), std::string::npos) << log.substr(log.size() - 900);
  EXPECT_NE(log.find("Solutions: " + std::to_string(solutions) + "\n"), std::string::npos)
      << log.substr(log.size() - 900);
}

TEST_F(SolutionFloodTest, TheServerSolveEndsAndReportsItsBest) {
  const ServerOutcome outcome = serve(
      scratch_, "{\"msg\":\"handshake\",\"version\":\"2024.1.0\"}\n{\"msg\":\"solve\"," +
                    kFloodMembers + R"(,"parameters":{"timeLimit":0.5,"nbWorkers":1,"relativeGapTolerance":0}})" + "\n");
  ASSERT_EQ(outcome.status, 0) << outcome.errors;
  ASSERT_FALSE(outcome.lines.empty());
  int64_t solutions = 0;
  double last = -1;
  rapidjson::Document summary;
  for (const std::string& line : outcome.lines) {
    rapidjson::Document message;
    message.Parse(line.c_str());
    ASSERT_FALSE(message.HasParseError()) << line;
    const std::string msg = message["msg"].GetString();
    if (msg == "solution") {
      ++solutions;
      last = message["data"]["objective"].GetDouble();
      EXPECT_TRUE(message["data"]["verifiedOK"].GetBool()) << line;
    } else if (msg == "summary") {
      summary.Swap(message);
    }
  }
  ASSERT_TRUE(summary.IsObject()) << outcome.lines.back();
  ASSERT_GT(solutions, 0);
  EXPECT_EQ(summary["data"]["objective"].GetDouble(), last) << outcome.lines.back();
  EXPECT_EQ(summary["data"]["nbSolutions"].GetInt64(), solutions) << outcome.lines.back();
}

}  // namespace
}  // namespace morvane::testing
