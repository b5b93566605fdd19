// The exit status of a --model run that a signal or its output interrupts: Ctrl-C as the run
// returns, Ctrl-C while the document is still read, during presolve and once the solve runs, a
// log that cannot be written, and one that a slow reader takes from a non-blocking pipe. The
// tests run build/corvala on pipes and wait for lines, threads, system calls and processor time,
// never for a fixed time.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>
#include <vector>

#include "tests/server/server_process.h"

namespace morvane::testing {
namespace {

// Eight unit intervals on one noOverlap within [0, 1000], without a time limit: SetTimes goes on
// finding solutions far longer than any test waits, so the run ends only when it is stopped.
std::string exitStatusLongSolve() {
  std::string refs;
  std::string sequence;
  for (int i = 0; i < 8; ++i) {
    refs += std::string(i ? "," : "") +
            R"({"func":"intervalVar","args":[],"lengthMin":1,"lengthMax":1,"endMax":1000})";
    sequence += std::string(i ? "," : "") + "{\"ref\":" + std::to_string(i) + "}";
  }
  return R"({"model":[{"func":"noOverlap","args":[{"func":"sequenceVar","args":[[)" + sequence +
         "]]}]}],\"refs\":[" + refs +
         R"(],"parameters":{"searchType":"SetTimes","nbWorkers":1,"color":"Never"}})";
}

// The summary's last line, which ends every solve's log.
const std::string kExitStatusLogEnd = std::string(80, '-') + "\n";

class ExitStatusTest : public ScratchDirTest {};

// A first Ctrl-C that lands as the summary is written: the run used to be killed by SIGINT about
// half the time, once the master had removed its handler and before the process ended. It now
// ends with the solve's own status and its log whole.
// Several tries, since the moment is a race: one try used to fail about half the time.
TEST_F(ExitStatusTest, CtrlCAsTheRunReturnsKeepsItsStatusAndItsLog) {
  for (int attempt = 0; attempt < 10; ++attempt) {
    SCOPED_TRACE("attempt " + std::to_string(attempt));
    ServerProcess run(scratch_, {{"--model", CORVALA_EXAMPLES_DIR "/jobshop_3x3.json", "--color",
                                  "Never", "--nbWorkers", "1"},
                                 true});
    ASSERT_TRUE(run.started());
    std::string log = run.readThrough("Total duration:");
    ASSERT_TRUE(run.interrupt());
    log += run.readAll();
    ASSERT_EQ(run.wait(), 0) << log;
    EXPECT_NE(log.find("(optimal)"), std::string::npos) << log;
    ASSERT_GE(log.size(), kExitStatusLogEnd.size());
    EXPECT_EQ(log.substr(log.size() - kExitStatusLogEnd.size()), kExitStatusLogEnd) << log;
  }
}

// Ctrl-C while no run is in progress ends the program at once, by SIGINT's default action: while
// the document is still read (from a pipe the test has half written) it used to wait for the rest
// and then solve. Once the solve has started, the first Ctrl-C stops it in order, with its
// summary and status 0.
TEST_F(ExitStatusTest, CtrlCEndsAnIdleProgramAndStopsASolve) {
  const std::string document = exitStatusLongSolve();
  for (const bool solving : {false, true}) {
    SCOPED_TRACE(solving ? "solving" : "reading the document");
    ServerProcess run(scratch_, {{"--model", "/dev/stdin", "--warningLevel", "2"}, true});
    ASSERT_TRUE(run.started());
    std::string log;
    if (solving) {
      ASSERT_TRUE(run.send(document));
      run.endInput();
      log = run.readThrough("Starting search");
    } else {
      ASSERT_TRUE(run.send(document.substr(0, document.size() / 2)));
      ASSERT_TRUE(run.waitForBlockedRead());
    }
    ASSERT_TRUE(run.interrupt());
    if (!solving) {
      // Waited on before the output is read: a program that went on reading would keep its
      // output open for good. The bound only guards against that hang.
      EXPECT_EQ(run.wait(std::chrono::seconds(60)), 128 + SIGINT);
      EXPECT_TRUE(run.endedBySignal());
      EXPECT_EQ(run.readAll(), "");
      EXPECT_EQ(run.errors(), "");
      continue;
    }
    log += run.readAll();
    EXPECT_EQ(run.wait(), 0) << log;
    EXPECT_EQ(run.errors(), "");
    EXPECT_NE(log.find("Abort requested"), std::string::npos) << log;
    ASSERT_GE(log.size(), kExitStatusLogEnd.size());
    EXPECT_EQ(log.substr(log.size() - kExitStatusLogEnd.size()), kExitStatusLogEnd) << log;
  }
}

// Two integers over a billion values, each below the other: presolve's root propagation walks
// their bounds down a step at a time, for seconds, before it finds the model infeasible. A first
// Ctrl-C there ends presolve with or without a time limit: no worker starts, the summary says
// "No solution found.", status 0. Without a limit the propagation used to run on to its end and
// report the model infeasible.
TEST_F(ExitStatusTest, CtrlCEndsALongRootPropagationInPresolve) {
  const std::string model = scratch_.file("cycle.json");
  std::ofstream(model)
      << R"({"model":[{"func":"intLt","args":[{"ref":0},{"ref":1}]},)"
         R"({"func":"intLt","args":[{"ref":1},{"ref":0}]}],)"
         R"("refs":[{"func":"intVar","args":[],"min":0,"max":1073741823},)"
         R"({"func":"intVar","args":[],"min":0,"max":1073741823}]})";
  for (const bool limited : {true, false}) {
    SCOPED_TRACE(limited ? "with a time limit" : "without a time limit");
    std::vector<std::string> args{"--model", model, "--nbWorkers", "1", "--color", "Never"};
    if (limited) args.insert(args.end(), {"--timeLimit", "300"});
    ServerProcess run(scratch_, {args, true});
    ASSERT_TRUE(run.started());
    std::string log = run.readThrough("Presolving");
    // The passes before root propagation take microseconds on this model: a third of a second
    // of processor time later the run is inside it.
    ASSERT_TRUE(run.waitForCpuTime(std::chrono::milliseconds(300))) << log;
    ASSERT_TRUE(run.interrupt());
    log += run.readAll();
    EXPECT_EQ(run.wait(), 0) << log;
    EXPECT_NE(log.find("No solution found."), std::string::npos) << log;
    EXPECT_EQ(log.find("infeasible during presolve"), std::string::npos) << log;
    EXPECT_EQ(log.find("Starting search"), std::string::npos) << log;
  }
}

// A log that nobody can read, SIGPIPE being ignored: the run solved on to its time limit and
// ended with status 0. The first failed write now stops the search, and the status says that
// the output was lost.
TEST_F(ExitStatusTest, LostLogStopsTheSolveWithItsOwnStatus) {
  const std::string model = scratch_.file("long.json");
  std::ofstream(model) << exitStatusLongSolve();
  for (const bool closedFromTheStart : {true, false}) {
    SCOPED_TRACE(closedFromTheStart ? "standard output closed" : "the reader goes away");
    ServerProcess::Options options{{"--model", model}, !closedFromTheStart, true, 0};
    options.closedOutput = closedFromTheStart;
    ServerProcess run(scratch_, options);
    ASSERT_TRUE(run.started());
    if (!closedFromTheStart) {
      run.readThrough("Presolving");
      run.closeOutput();
    }
    EXPECT_EQ(run.wait(), 141);
    EXPECT_EQ(run.errors(), "Error: Writing to standard output failed.\n");
  }
}

// A refused warm start of `n` variables 0..1 whose sum is at most 10: the log names the broken
// constraint, with every variable, on one line of about 12 bytes a variable. Without an
// objective the search then ends at its first solution.
std::string exitStatusRefusedWarmStart(int n) {
  std::string refs;
  std::string all;
  std::string values;
  for (int i = 0; i < n; ++i) {
    const std::string comma = i ? "," : "";
    refs += comma + R"({"func":"intVar","args":[],"min":0,"max":1,"name":"x)" +
            std::to_string(i) + "\"}";
    all += comma + "{\"ref\":" + std::to_string(i) + "}";
    values += comma + "{\"id\":" + std::to_string(i) + ",\"value\":1}";
  }
  return R"({"model":[{"func":"intLe","args":[{"func":"intSum","args":[[)" + all +
         "]]},10]}],\"refs\":[" + refs + "],\"warmStart\":{\"values\":[" + values +
         R"(]},"parameters":{"nbWorkers":1,"color":"Never"}})";
}

// A standard output that the parent left non-blocking, read slowly: once the pipe was full a
// write failed with EAGAIN, and the run ended with status 141 in the middle of a line while its
// reader was still there. The log here outgrows the pipe's 64 KiB within one line; the test reads
// a little of it each time the program waits for room, and gets the log whole.
TEST_F(ExitStatusTest, NonBlockingOutputWaitsForASlowReader) {
  const std::string model = scratch_.file("refused.json");
  std::ofstream(model) << exitStatusRefusedWarmStart(6000);
  const auto constraintLine = [](const std::string& log) {
    const std::vector<std::string> lines = linesOf(log);
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i] == "Error: Constraint is violated in the solution:") return lines[i + 1];
    }
    return std::string();
  };
  ServerProcess reference(scratch_, {{"--model", model}});  // into a file
  ASSERT_TRUE(reference.started());
  ASSERT_EQ(reference.wait(), 0) << reference.errors();
  const std::string expected = constraintLine(reference.output());
  ASSERT_GT(expected.size(), size_t(64 * 1024));

  ServerProcess::Options options{{"--model", model}, true};
  options.nonBlockingOutput = true;
  ServerProcess run(scratch_, options);
  ASSERT_TRUE(run.started());
  int waits = 0;
  const std::string log = run.readSlowly(waits);
  EXPECT_EQ(run.wait(), 0) << run.errors();
  EXPECT_EQ(run.errors(), "");
  EXPECT_GT(waits, 0) << "the program never waited for room in the pipe";
  EXPECT_EQ(constraintLine(log), expected);
  ASSERT_GE(log.size(), kExitStatusLogEnd.size());
  EXPECT_EQ(log.substr(log.size() - kExitStatusLogEnd.size()), kExitStatusLogEnd);
}

}  // namespace
}  // namespace morvane::testing
