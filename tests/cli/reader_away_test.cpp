// A reader that reads nothing for a while, in both modes: `--model` writing its log into a pipe
// or onto a terminal, and the server over its standard streams. The master's output then waits
// for room (its writer thread waits on the pipe or the terminal, and the bounded queue in front of
// it fills), and the time limit, a first Ctrl-C and a client's "stop" must stop the search all the
// same. They used to wait with the output: the workers searched on at full CPU until the reader
// came back, and the summary's duration counted the reader's absence. On a terminal the master
// itself waited inside a write, which took less than a line while the terminal reported room.
//
// The tests count, never time: a search that has stopped uses (almost) no CPU, so the test waits
// until the process's CPU time stays flat while it reads nothing, and a search that goes on never
// gets there. Only then does it read, and everything must arrive: every line whole, the time
// limit's line or the abort's warning once, the summary last, counting every solution printed,
// with a duration that leaves out the wait.
#include "base/json.h"  // before anything that includes RapidJSON

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli/solver_reports.h"
#include "tests/server/server_process.h"

namespace morvane::testing {
namespace {

using std::chrono::seconds;
using Clock = std::chrono::steady_clock;

// The output pipe's capacity: two pages, full after a hundred lines of the log. (A pipe of one
// page tells a writer that waits for room that it has none once it holds anything at all.)
constexpr int kAwayPipeBytes = 8192;
// How long the CPU time must stay flat, and by how much it may grow meanwhile: a search that goes
// on uses a whole core per worker, a stopped one a few wake-ups a second.
constexpr seconds kQuietWindow{2};
constexpr double kQuietCpuSeconds = 0.5;
// The CPU time the search must use, once the output is full, before the test stops it: by then
// the master waits for room (the server's queue fills behind its writer, which waits on the pipe).
constexpr double kSearchingCpuSeconds = 0.5;

// The same climb with 1,500 integers fixed by the model: each server solution line lists them all
// (about 30 KB), so the server's queue of about a megabyte fills after a few dozen solutions.
std::string wideClimbMembers() {
  std::string model;
  std::string refs = R"({"func":"intervalVar","args":[]})";
  for (int i = 1; i <= 1500; ++i) {
    refs += R"(,{"func":"intVar","args":[],"min":0,"max":0})";
    model += std::string(i > 1 ? "," : "") + R"({"func":"intLe","args":[{"ref":)" +
             std::to_string(i) + "},0]}";
  }
  return R"("model":[)" + model + R"(],"refs":[)" + refs +
         R"(],"objective":{"func":"maximize","args":[{"func":"endOf","args":[{"ref":0}]}]})";
}

const std::string kAwayHandshake = "{\"msg\":\"handshake\",\"version\":\"2024.1.0\"}\n";

class ReaderAwayThreadsTest : public ScratchDirTest {
public:
  enum class Mode { Model, Terminal, Server };
  enum class Stop { TimeLimit, CtrlC, ClientStop };

protected:

  // Runs the climb with `workers` workers and its output read by nobody, stops it by `stop` while
  // the master waits for room, waits until the search has stopped, and only then reads. Under the
  // time limit (`limitSeconds`) a run that ended before its output filled tested nothing: it sets
  // `endedBeforeFull_`, and the caller tries again under a longer limit (a loaded machine may give
  // the search too little of a core to fill the output within a short one).
  void runAway(Mode mode, Stop stop, int workers, int limitSeconds = 2) {
    const int limit = stop == Stop::TimeLimit ? limitSeconds : 1000000000;
    endedBeforeFull_ = false;
    ServerProcess::Options options;
    options.pipeOutput = mode != Mode::Terminal;
    options.terminalOutput = mode == Mode::Terminal;
    options.outputPipeBytes = kAwayPipeBytes;
    std::string input;
    if (mode != Mode::Server) {
      const std::string path = scratch_.file("away.json");
      std::ofstream(path) << "{" << kClimbMembers << "}";
      options.args = {"--model", path, "--color", "Never", "--nbWorkers", std::to_string(workers),
                      "--relativeGapTolerance", "0", "--timeLimit", std::to_string(limit)};
    } else {
      input = kAwayHandshake + "{\"msg\":\"solve\"," + wideClimbMembers() +
              R"(,"parameters":{"relativeGapTolerance":0,"nbWorkers":)" +
              std::to_string(workers) + R"(,"timeLimit":)" + std::to_string(limit) + "}}\n";
    }
    const Clock::time_point started = Clock::now();
    ServerProcess run(scratch_, options);
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.send(input));
    const bool full = run.waitForFullOutput();
    if (!full && stop == Stop::TimeLimit && limit < kLongestLimit && run.cpuSeconds() < 0) {
      endedBeforeFull_ = true;
      return;
    }
    ASSERT_TRUE(full);
    int threadsWhileSearching = -1;
    if (stop == Stop::TimeLimit) {
      // The quiet window must come after the stop: on a busy machine the workers may get so
      // little CPU that a window before it looks quiet too.
      std::this_thread::sleep_until(started + seconds(limit));
    } else {
      const double full = run.cpuSeconds();
      const Clock::time_point end = Clock::now() + seconds(60);
      while (run.cpuSeconds() < full + kSearchingCpuSeconds) {
        ASSERT_TRUE(run.cpuSeconds() >= 0 && Clock::now() < end) << "the search is not running";
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      threadsWhileSearching = run.threadCount();
      ASSERT_TRUE(stop == Stop::CtrlC ? run.interrupt() : run.send("{\"msg\":\"stop\"}\n"));
    }
    EXPECT_TRUE(waitUntilQuiet(run)) << "the workers searched on while the reader was away";
    if (stop == Stop::ClientStop) {
      // The run has ended but for its writer, which waits for the reader: the workers are gone.
      EXPECT_TRUE(run.waitForThreads(threadsWhileSearching - workers, seconds(60)))
          << "the workers have not ended";
    }
    // The reader comes back.
    const double away = std::chrono::duration<double>(Clock::now() - started).count();
    const std::string output = run.readAll();
    EXPECT_EQ(run.wait(), 0) << run.errors();
    const Reported r = mode == Mode::Server ? fromServer(output) : fromLog(output);
    const std::string end = output.substr(output.size() > 600 ? output.size() - 600 : 0);
    EXPECT_EQ(r.problem, "");
    EXPECT_TRUE(r.summaryLast) << end;
    EXPECT_GT(r.solutions, 0);
    EXPECT_EQ(r.summaryCount, r.solutions);
    EXPECT_EQ(r.limitLines, stop == Stop::TimeLimit ? 1 : 0) << end;
    EXPECT_EQ(r.abortWarnings, stop == Stop::TimeLimit ? 0 : 1) << end;
    // The search stopped before the quiet window that the test waited out: that wait is the
    // reader's, not the search's.
    EXPECT_GE(r.duration, 0) << end;
    EXPECT_LT(r.duration, away - std::chrono::duration<double>(kQuietWindow).count() / 2)
        << "the summary counts the reader's absence";
  }

  // Waits until the CPU time grows by less than `kQuietCpuSeconds` over `kQuietWindow`; false
  // when it has not after a minute, or the process has ended.
  static bool waitUntilQuiet(const ServerProcess& run) {
    const Clock::time_point end = Clock::now() + seconds(60);
    for (double before = run.cpuSeconds(); before >= 0 && Clock::now() < end;) {
      std::this_thread::sleep_for(kQuietWindow);
      const double after = run.cpuSeconds();
      if (after >= 0 && after - before < kQuietCpuSeconds) return true;
      before = after;
    }
    return false;
  }

  // The longest time limit a run is given to fill its output, in seconds; the tests try 2, 8 and
  // then this.
  static constexpr int kLongestLimit = 32;
  bool endedBeforeFull_ = false;
};

const char* modeName(ReaderAwayThreadsTest::Mode mode) {
  switch (mode) {
    case ReaderAwayThreadsTest::Mode::Model: return "--model into a pipe, workers ";
    case ReaderAwayThreadsTest::Mode::Terminal: return "--model on a terminal, workers ";
    case ReaderAwayThreadsTest::Mode::Server: break;
  }
  return "server, workers ";
}

// Was: the master waited for room in its output with nothing else in view, and the limit acted
// only once the reader was back. On a terminal it was still so: the master waited in a write
// that the terminal had reported room for (the search ran on for as long as the reader was away).
TEST_F(ReaderAwayThreadsTest, TheTimeLimitStopsTheSearchWhileTheOutputWaits) {
  for (Mode mode : {Mode::Model, Mode::Terminal, Mode::Server}) {
    for (int workers : {1, 2}) {
      for (int limit = 2;; limit *= 4) {
        SCOPED_TRACE(modeName(mode) + std::to_string(workers) + ", time limit " +
                     std::to_string(limit));
        runAway(mode, Stop::TimeLimit, workers, limit);
        if (!endedBeforeFull_) break;
      }
    }
  }
}

TEST_F(ReaderAwayThreadsTest, ACtrlCStopsTheSearchWhileTheOutputWaits) {
  for (Mode mode : {Mode::Model, Mode::Terminal, Mode::Server}) {
    for (int workers : {1, 2}) {
      SCOPED_TRACE(modeName(mode) + std::to_string(workers));
      runAway(mode, Stop::CtrlC, workers);
    }
  }
}

// The client's "stop" reaches the master through its inbox, which the master does not read while
// it waits for room: the stop lifts the queue's bound instead.
TEST_F(ReaderAwayThreadsTest, AStopFromAClientThatReadsNothingEndsTheSearch) {
  runAway(Mode::Server, Stop::ClientStop, 1);
}

// A client that sends "solution" messages as fast as the server takes them and reads nothing: the
// server took them all, each waiting in the master's inbox behind answers that could not leave
// (65 MB sent, 80 MB resident), answered every one after the time limit and counted that in the
// summary's duration. Now it stops reading once its answers wait, so the client's writes wait:
// its memory stays bounded, and the limit still stops the search.
TEST_F(ReaderAwayThreadsTest, AClientThatWritesWithoutReadingWaitsOnItsOwnWrites) {
  // What the server may grow by while the client floods it; what the client sends at most (the
  // old server took it all and grew by more).
  constexpr long kMemoryBound = 24L << 20;
  constexpr size_t kFloodBytes = size_t(32) << 20;
  const int limit = 2;
  ServerProcess::Options options;
  options.pipeOutput = true;
  options.outputPipeBytes = kAwayPipeBytes;
  options.nonBlockingInput = true;
  // AddressSanitizer keeps freed memory in quarantine (256 MB): the server's turnover of
  // messages would read as growth.
  const char* asan = std::getenv("ASAN_OPTIONS");
  options.environment = {std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                         ":quarantine_size_mb=0"};
  const Clock::time_point started = Clock::now();
  ServerProcess run(scratch_, options);
  ASSERT_TRUE(run.started());
  std::string command = kAwayHandshake + "{\"msg\":\"solve\"," + kClimbMembers +
                        R"(,"parameters":{"relativeGapTolerance":0,"nbWorkers":2,"timeLimit":)" +
                        std::to_string(limit) + "}}\n";
  while (!command.empty()) {
    command.erase(0, run.sendSome(command));
    ASSERT_TRUE(command.empty() || run.waitForInputRoom(std::chrono::seconds(60)));
  }
  ASSERT_TRUE(run.waitForFullOutput());
  const long before = run.residentBytes();
  ASSERT_GT(before, 0);
  // A solution that does not improve the climb's, answered by one "Ignoring" line: 90 bytes.
  const std::string solution =
      R"({"msg":"solution","data":{"values":[{"id":0,"value":{"start":0,"end":5}}],"objective":5}})"
      "\n";
  std::string block;
  for (int i = 0; i < 64; ++i) block += solution;
  // Sends until the input has stayed full while the server was quiet (it reads no more and
  // searches no more: the time limit has passed), or until the whole flood has gone.
  size_t sent = 0;
  std::string pending;
  bool stalled = false;
  while (sent < kFloodBytes && !stalled) {
    if (pending.empty()) pending = block;
    const size_t n = run.sendSome(pending);
    pending.erase(0, n);
    sent += n;
    if (n != 0) continue;
    const double cpu = run.cpuSeconds();
    ASSERT_GE(cpu, 0) << "the server has ended";
    if (run.waitForInputRoom(kQuietWindow)) continue;
    const double after = run.cpuSeconds();
    stalled = after >= 0 && after - cpu < kQuietCpuSeconds;
  }
  EXPECT_TRUE(stalled) << "the server took all " << sent << " bytes";
  std::this_thread::sleep_until(started + seconds(limit));
  EXPECT_TRUE(waitUntilQuiet(run)) << "the search or the answers went on while the client was away";
  const long grown = run.peakResidentBytes() - before;
  EXPECT_LT(grown, kMemoryBound) << sent << " bytes sent";
  // The client comes back and reads.
  const double away = std::chrono::duration<double>(Clock::now() - started).count();
  const std::string output = run.readAll();
  EXPECT_EQ(run.wait(), 0) << run.errors();
  const Reported r = fromServer(output);
  const std::string end = output.substr(output.size() > 600 ? output.size() - 600 : 0);
  EXPECT_EQ(r.problem, "");
  EXPECT_TRUE(r.summaryLast) << end;
  EXPECT_TRUE(r.limitReached) << end;
  EXPECT_EQ(r.summaryCount, r.solutions);
  EXPECT_NE(output.find("Ignoring external solution 5"), std::string::npos)
      << "the client's solutions were not answered";
  EXPECT_GE(r.duration, 0) << end;
  EXPECT_LT(r.duration, away - std::chrono::duration<double>(kQuietWindow).count() / 2)
      << "the summary counts the client's absence";
}

}  // namespace
}  // namespace morvane::testing
