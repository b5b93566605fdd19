// Searches that find solutions faster than the master verifies and reports them, in both modes.
// The master once verified and printed every solution queued behind the time limit, ending
// seconds late with all of them in memory; the mend of that kept only the latest waiting solution
// of each worker, which without objective threw away distinct answers (an enumeration got a few
// hundred of its 2,520). The runs must end by themselves (the tests wait on the process, never on
// a clock), count in the summary exactly the solutions they printed, and print no more than one
// solution per worker after the time limit's line. How late they end and how much memory they
// take are measured in bench/flood/run.py.
#include "base/json.h"  // before anything that includes RapidJSON

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "tests/cli/solver_reports.h"
#include "tests/server/server_process.h"

namespace morvane::testing {
namespace {

// Two integers in 0..10^6 that differ, without objective: more answers than any run prints.
const std::string kEnumerateMembers =
    R"("model":[{"func":"intNe","args":[{"ref":0},{"ref":1}]}],)"
    R"("refs":[{"func":"intVar","args":[],"min":0,"max":1000000},)"
    R"({"func":"intVar","args":[],"min":0,"max":1000000}])";

// Five integers in 0..6, pairwise different, without objective: 7·6·5·4·3 = 2,520 answers.
std::string fiveDifferentMembers() {
  std::string model, refs;
  for (int i = 0; i < 5; ++i) {
    refs += std::string(i ? "," : "") + R"({"func":"intVar","args":[],"min":0,"max":6})";
    for (int j = i + 1; j < 5; ++j) {
      if (!model.empty()) model += ",";
      model += R"({"func":"intNe","args":[{"ref":)" + std::to_string(i) + R"(},{"ref":)" +
               std::to_string(j) + "}]}";
    }
  }
  return R"("model":[)" + model + R"(],"refs":[)" + refs + "]";
}

class SolutionFloodTest : public ScratchDirTest {
protected:
  // The document's members solved with --model, then the log read.
  Reported solveModel(const std::string& members, const std::vector<std::string>& options) {
    const std::string path = scratch_.file("flood.json");
    std::ofstream(path) << "{" << members << "}";
    std::vector<std::string> args{"--model", path, "--color", "Never"};
    args.insert(args.end(), options.begin(), options.end());
    ServerProcess run(scratch_, {args});
    EXPECT_TRUE(run.started());
    EXPECT_EQ(run.wait(), 0) << run.errors();
    log_ = run.output();
    const Reported r = fromLog(log_);
    EXPECT_EQ(r.unverified, 0) << log_;
    return r;
  }
  // The same members in a "solve" with these parameters (a JSON object's members).
  Reported solveServed(const std::string& members, const std::string& parameters) {
    const ServerOutcome outcome = serve(
        scratch_, "{\"msg\":\"handshake\",\"version\":\"2024.1.0\"}\n{\"msg\":\"solve\"," + members +
                      R"(,"parameters":{)" + parameters + "}}\n");
    EXPECT_EQ(outcome.status, 0) << outcome.errors;
    log_ = outcome.lines.empty() ? std::string() : outcome.lines.back();
    const Reported r = fromServerLines(outcome.lines, true);
    EXPECT_EQ(r.problem, "");
    EXPECT_EQ(r.unverified, 0) << log_;
    return r;
  }
  // What a run that floods until its limit must show: solutions, the limit, at most one solution
  // per worker after it (a stopped worker adds nothing new), and a summary that counts them all.
  void expectFloodEnd(const Reported& r, int64_t workers) {
    EXPECT_GT(r.solutions, 0) << log_.substr(log_.size() > 900 ? log_.size() - 900 : 0);
    EXPECT_TRUE(r.limitReached);
    EXPECT_LE(r.afterLimit, workers) << "was the whole backlog";
    EXPECT_EQ(r.summaryCount, r.solutions);
  }
  // The run `solve` makes under a time limit (its text), tried again under a limit four times as
  // long while it printed no solution: what is tested is the end of a flood, and a loaded machine
  // may give the worker too little of a core to find its first solution within half a second (a
  // run saw 93 branches, where FDS's first solution here takes some 150). A run that never finds
  // one still fails, after the last limit.
  template <class Solve>
  Reported untilFlooded(Solve solve) {
    for (const char* limit : {"0.5", "2", "8", "32"}) {
      const Reported r = solve(std::string(limit));
      if (r.solutions > 0 || std::string(limit) == "32") return r;
    }
    return {};
  }
  std::string log_;
};

TEST_F(SolutionFloodTest, AClimbEndsAtItsLimitAndReportsItsBest) {
  const Reported model = untilFlooded([&](const std::string& limit) {
    return solveModel(kClimbMembers,
                      {"--timeLimit", limit, "--nbWorkers", "1", "--relativeGapTolerance", "0"});
  });
  expectFloodEnd(model, 1);
  EXPECT_EQ(model.summaryBest, model.last);
  const Reported served = untilFlooded([&](const std::string& limit) {
    return solveServed(kClimbMembers,
                       R"("timeLimit":)" + limit + R"(,"nbWorkers":1,"relativeGapTolerance":0)");
  });
  expectFloodEnd(served, 1);
  EXPECT_EQ(served.summaryBest, served.last);
}

// Without objective every solution sent is reported: the worker waits for the master instead.
// One SetTimes worker enumerates one integer at 0 and the other from 1 up, so the answers printed
// are 1 to their count when none was dropped. Was: a worker's waiting solution gave way to its
// next one, and the answers printed skipped most of those found (13,334 printed, the largest
// 551,578), though the summary counted what was printed.
TEST_F(SolutionFloodTest, AnEnumerationEndsAtItsLimitReportingEverySolutionSent) {
  for (const char* search : {"FDS", "SetTimes"}) {
    for (const char* workers : {"1", "2"}) {
      SCOPED_TRACE(std::string(search) + ", workers " + workers);
      expectFloodEnd(untilFlooded([&](const std::string& limit) {
                       return solveModel(kEnumerateMembers, {"--timeLimit", limit, "--nbWorkers",
                                                             workers, "--searchType", search});
                     }),
                     std::stoi(workers));
      const Reported served = untilFlooded([&](const std::string& limit) {
        return solveServed(kEnumerateMembers, R"("timeLimit":)" + limit + R"(,"nbWorkers":)" +
                                                  std::string(workers) + R"(,"searchType":")" +
                                                  search + "\"");
      });
      expectFloodEnd(served, std::stoi(workers));
      if (std::string(search) == "SetTimes" && std::string(workers) == "1") {
        EXPECT_EQ(served.largestValue, served.solutions) << "an answer found was not printed";
      }
    }
  }
}

// One integer over a billion values that no constraint watches (intLe(x, 0) is folded away),
// without objective: SetTimes leaves it to the completion, which takes one value per solution.
// Propagation alone saw the stop, and nothing here wakes it: once stopped, the worker's solutions
// were dropped without waiting for the master and it walked the whole domain, about ten million
// branches a second for minutes, after its time limit or a first Ctrl-C. The test reads the log
// as it comes and gives up at the first progress line after the stop that shows that many
// branches; a stopped run ends with far fewer.
TEST_F(SolutionFloodTest, AWideIntegerNothingWatchesStopsAtTheLimitOrCtrlC) {
  constexpr int64_t kFar = 10000000;
  const std::string path = scratch_.file("wide.json");
  std::ofstream(path) << R"({"model":[{"func":"intLe","args":[{"ref":0},0]}],)"
                         R"("refs":[{"func":"intVar","args":[],"min":-1073741823,"max":0}]})";
  // The branches a log line counts, or -1: a progress line's number before "Br ", the
  // summary's after "Branches: ".
  const auto branchesOf = [](const std::string& line) {
    size_t at = line.find("Br ");
    if (at != std::string::npos) return int64_t(std::stoll(line.substr(line.rfind(' ', at) + 1)));
    at = line.find("Branches: ");
    if (at != std::string::npos) return int64_t(std::stoll(line.substr(at + 10)));
    return int64_t(-1);
  };
  for (const bool byCtrlC : {false, true}) {
    SCOPED_TRACE(byCtrlC ? "first Ctrl-C" : "time limit");
    std::vector<std::string> args{"--model", path, "--searchType", "SetTimes", "--nbWorkers", "1",
                                  "--color", "Never"};
    if (!byCtrlC) args.insert(args.end(), {"--timeLimit", "0.5"});
    ServerProcess run(scratch_, {args, true});
    ASSERT_TRUE(run.started());
    bool stopped = false;
    int64_t afterStop = 0;
    int64_t summary = -1;
    std::string pending;
    for (std::string chunk; afterStop < kFar && !(chunk = run.readSome(1 << 16)).empty();) {
      pending += chunk;
      for (size_t end; afterStop < kFar && (end = pending.find('\n')) != std::string::npos;) {
        const std::string line = pending.substr(0, end);
        pending.erase(0, end + 1);
        if (!stopped && byCtrlC && line.find(" Solution ") != std::string::npos) {
          ASSERT_TRUE(run.interrupt());
          stopped = true;
        }
        stopped = stopped || line.find("Time limit reached") != std::string::npos;
        if (!stopped) continue;
        const int64_t branches = branchesOf(line);
        if (line.find("Branches: ") != std::string::npos) summary = branches;
        afterStop = std::max(afterStop, branches);
      }
    }
    EXPECT_LT(afterStop, kFar) << "the worker went on after the stop";
    if (afterStop >= kFar) continue;  // the run is killed as `run` goes
    EXPECT_EQ(run.wait(), 0) << run.errors();
    EXPECT_TRUE(stopped);
    EXPECT_GE(summary, 0);
    EXPECT_LT(summary, kFar);
  }
}

// Was: 67 to 778 of the 2,520 answers printed, a different count every run.
TEST_F(SolutionFloodTest, EveryAnswerOfAnEnumerationArrives) {
  const std::string members = fiveDifferentMembers();
  for (const char* workers : {"1", "2"}) {
    SCOPED_TRACE(std::string("workers ") + workers);
    const Reported model =
        solveModel(members, {"--searchType", "FDS", "--nbWorkers", workers});
    // The log shows no values: FDS's restarts may find an answer twice, never drop one.
    EXPECT_GE(model.solutions, 2520);
    EXPECT_EQ(model.summaryCount, model.solutions);
    EXPECT_NE(log_.find("Search space completely explored."), std::string::npos) << log_;
    const Reported served =
        solveServed(members, R"("searchType":"FDS","nbWorkers":)" + std::string(workers));
    EXPECT_EQ(served.assignments.size(), 2520u);
    EXPECT_EQ(served.summaryCount, served.solutions);
  }
}

}  // namespace
}  // namespace morvane::testing
