// The exit status of a --model run that a signal or its output interrupts: Ctrl-C as the run
// returns, Ctrl-C while the document is still read, and a log that cannot be written. The tests
// run build/corvala on pipes and wait for lines and threads, never for a fixed time.
#include <gtest/gtest.h>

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

// Ctrl-C while the document is still read (from a pipe the test has half written): it used to
// end the process with the default action. It is the solve's first Ctrl-C: once the document is
// read whole the solve stops at once and ends with its summary and status 0.
TEST_F(ExitStatusTest, CtrlCWhileTheDocumentIsReadStopsTheSolve) {
  const std::string document = exitStatusLongSolve();
  ServerProcess run(scratch_, {{"--model", "/dev/stdin"}});
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.send(document.substr(0, document.size() / 2)));
  // The Ctrl-C dispatcher beside the main thread: the program has taken SIGINT over.
  ASSERT_TRUE(run.waitForThreadsAtLeast(2));
  ASSERT_TRUE(run.interrupt());
  ASSERT_TRUE(run.send(document.substr(document.size() / 2)));
  run.endInput();
  EXPECT_EQ(run.wait(), 0) << run.errors();
  EXPECT_EQ(run.errors(), "");
  const std::string log = run.output();
  EXPECT_NE(log.find("Total duration:"), std::string::npos) << log;
  EXPECT_EQ(log.find("Time limit"), std::string::npos) << log;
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

}  // namespace
}  // namespace morvane::testing
