// A model of many integers that nothing watches once presolve has removed their constraints: one
// interval whose end is maximised and 150,000 integers in 0..10, each under x <= 10. Every search
// type completes its nodes by deciding such integers one after the other, and the first solution
// of any of them is one long dive. That dive scanned every integer for each decision (its cost
// the square of its length: tens of seconds here) and polled no stop, since propagation sees the
// stop only when it has events: the time limit and a client's "stop" waited until the dive had
// ended, and SetTimes found no solution in any time a user waits. Now the summary follows a
// limit or a stop at once, and the first solution comes within a few branches per integer: the
// run is given that many as its worker's branch limit, and a time limit far beyond what they
// take, even in a sanitized build on a loaded machine. No gap tolerance lets the bound of FDSLB end
// a run before its limit or stop.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <fstream>
#include <string>

#include "tests/cli/solver_reports.h"
#include "tests/server/server_process.h"

namespace morvane::testing {
namespace {

constexpr int kIntegers = 150000;

// The processor time, user and system, of the children this process has waited for.
double waitedChildrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Reads the output into `log` until `marker` appears in it after position `from`, or to its end,
// in large reads: the server's solutions are megabytes each.
void readPast(ServerProcess& run, std::string& log, size_t from, const std::string& marker) {
  while (log.find(marker, from) == std::string::npos) {
    const std::string more = run.readSome(size_t(1) << 16);
    if (more.empty()) return;
    from = log.size() < marker.size() ? 0 : log.size() - marker.size();
    log += more;
  }
}

// The processor time a run may use once it is asked to end (its threads together, its exit
// included): far more than the end of a search takes, in any build; far less than the dive that
// used to hold it back. Processor time, not time on the clock: a loaded machine stretches the
// latter however soon the run ends.
constexpr double kEndCpuSeconds = 6;
// Beside it, the time on the clock the same end may take: an end held back by a wait (a blocked
// queue, a join) uses no processor time, and only the clock sees it. A minute: far more than a
// loaded machine stretches a quick end to.
constexpr std::chrono::seconds kEndClock{60};
using EndClock = std::chrono::steady_clock;

class FreeIntegersSolveTest : public ScratchDirTest,
                              public ::testing::WithParamInterface<const char*> {
protected:
  std::string writeDocument() {
    const std::string path = scratch_.file("free_integers.json");
    std::ofstream(path) << "{" << freeIntegerMembers(kIntegers) << "}";
    return path;
  }
};

TEST_P(FreeIntegersSolveTest, LimitAndStopEndTheFirstDiveWhichFindsItsSolutionWithinFewBranches) {
  const std::string searchType = GetParam();
  const std::string document = writeDocument();
  {
    SCOPED_TRACE("time limit");
    const double waitedBefore = waitedChildrenCpuSeconds();
    ServerProcess run(scratch_, {{"--model", document, "--nbWorkers", "1", "--searchType",
                                  searchType, "--timeLimit", "2", "--relativeGapTolerance", "0",
                                  "--color", "Never"},
                                 true});
    ASSERT_TRUE(run.started());
    std::string log;
    readPast(run, log, 0, "Time limit reached");
    // -1 when the run has ended already: then it did not go on after its limit.
    const double atLimit = run.cpuSeconds();
    const EndClock::time_point limitSeen = EndClock::now();
    log += run.readAll();
    ASSERT_EQ(run.wait(), 0) << log;
    EXPECT_LT(EndClock::now() - limitSeen, kEndClock) << log;
    const double after = waitedChildrenCpuSeconds() - waitedBefore - atLimit;
    // FDSLB may prove the optimum before its limit: its log then ends without the limit.
    EXPECT_TRUE(log.find("Time limit reached") != std::string::npos ||
                log.find("(optimal)") != std::string::npos)
        << log;
    if (atLimit >= 0) {
      EXPECT_LT(after, kEndCpuSeconds) << log;
    }
  }
  {
    SCOPED_TRACE("stop");
    const double waitedBefore = waitedChildrenCpuSeconds();
    ServerProcess run(scratch_, {{}, true});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.send("{\"msg\":\"handshake\",\"version\":\"2024.1.0\"}\n{\"msg\":\"solve\"," +
                         freeIntegerMembers(kIntegers) +
                         ",\"parameters\":{\"nbWorkers\":1,\"relativeGapTolerance\":0,"
                         "\"searchType\":\"" + searchType + "\"}}\n"));
    std::string log;
    readPast(run, log, 0, "Starting search");
    // Inside the first dive, which read no stop (a stop that comes before it ends the search at
    // its start); a run that ended sooner has answered already.
    (void)run.waitForCpuTime(std::chrono::milliseconds(500));
    const double atStop = run.cpuSeconds();
    const EndClock::time_point stopSent = EndClock::now();
    ASSERT_TRUE(run.send("{\"msg\":\"stop\",\"reason\":\"enough\"}\n"));
    readPast(run, log, 0, "\"msg\":\"summary\"");
    EXPECT_LT(EndClock::now() - stopSent, kEndClock);
    run.endInput();
    log += run.readAll();
    ASSERT_EQ(run.wait(), 0) << log.substr(0, 4000);
    EXPECT_NE(log.find("\"msg\":\"summary\""), std::string::npos) << log.substr(0, 4000);
    if (atStop >= 0) {
      EXPECT_LT(waitedChildrenCpuSeconds() - waitedBefore - atStop, kEndCpuSeconds);
    }
  }
  {
    SCOPED_TRACE("first solution");
    ServerProcess run(scratch_, {{"--model", document, "--nbWorkers", "1", "--searchType",
                                  searchType, "--workerBranchLimit", std::to_string(6 * kIntegers),
                                  "--timeLimit", "40", "--relativeGapTolerance", "0", "--color",
                                  "Never"},
                                 true});
    ASSERT_TRUE(run.started());
    const std::string log = run.readAll();
    ASSERT_EQ(run.wait(), 0) << log;
    EXPECT_EQ(log.find("Time limit reached"), std::string::npos) << log;
    EXPECT_EQ(log.find("No solution found."), std::string::npos) << log;
    EXPECT_NE(log.find("Objective value:"), std::string::npos) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(SearchTypes, FreeIntegersSolveTest,
                         ::testing::Values("LNS", "SetTimes", "FDS", "FDSLB"));

}  // namespace
}  // namespace morvane::testing
