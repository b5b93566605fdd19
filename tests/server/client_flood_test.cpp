// A client that streams its own solutions, reading everything the server writes, and then lets
// the time limit pass, writes "stop", breaks the protocol or presses Ctrl-C, during presolve or
// during the search, or whose flood is still waiting when the search's only worker ends at its
// own limit. On a model whose solution check costs milliseconds the master once checked
// every client solution it held before the end, and the reader, short of room, left a "stop"
// behind every check ahead of it: the end came seconds late. A later mend went too far the other
// way: it dropped every solution that found the room full and checked none once the solve was
// ending, so a stream the checks kept pace with lost solutions, a solution written just before a
// "stop" went unchecked, and the log said so in dozens of lines. Now the reader waits for room
// while the master keeps pace and drops only behind a backlog that has stood a second, the
// master checks for a moment the solutions read before the end, and the drop lines come at most
// once a second and once before the summary.
//
// The server read lines it never counted: those it had read ahead into its input's buffer, or
// was reading, when the solve ended (the flood's own end at a worker's limit, a proof within
// milliseconds of the start). And the solutions read during presolve held the workers back: the
// master checked every one before it started the first worker, whose own limit then ended the
// solve tens of seconds late.
//
// What tells the faults apart is counts, not times: every solution sent is answered, dropped or
// counted unchecked, exactly, but the lines the server never took from its input (not written
// when it ended, or left in the pipe); how many are answered (a few before and at the end,
// against all of them when the end waited for the checks); how many are dropped (none in a
// stream the checks keep pace with); how many drop lines the log holds for the run's duration.
// The time from the end to the summary is bounded too, generously for a sanitizer build on a
// loaded machine: the faults it guards against took tens of seconds.
#include "base/json.h"  // before anything that includes RapidJSON

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/server/server_process.h"

namespace morvane::testing {
namespace {

using FloodClock = std::chrono::steady_clock;

// The constraints that make a check cost some 2.5 ms on a quick machine (the checker evaluates
// each one), and the client's solutions sent: they take some three quarters of the room (about
// a megabyte) the server gives the client's messages, so the server holds them all, and the old
// one checked them all, 6 s of checks on a quick machine.
constexpr int kFloodConstraints = 50000;
constexpr int kFloodSolutions = 2500;
// Under a time limit: a check of twice the cost, so that the flood outlasts the limit on a quick
// machine many times over.
constexpr int kFloodLimitConstraints = 2 * kFloodConstraints;
// How soon after the end the summary must come, in seconds: a second's backlog and a moment's
// checks on a quick machine, many times that for a sanitizer build on busy cores.
constexpr double kFloodSoonSeconds = 20;
// Long enough for a loaded machine to read the whole flood before the limit: the server counts
// only what it has read, and a sanitizer build beside other work on two cores took more than 2 s
// to read it.
constexpr int kFloodLimitSeconds = 5;

const std::string kFloodHandshake = "{\"msg\":\"handshake\",\"version\":\"2024.1.0\"}\n";

// `count` constraints `intLe(ref, top - i)`, comma-separated, that hold for every value the
// solutions give.
std::string floodConstraints(int ref, int top, int count = kFloodConstraints) {
  std::string model;
  for (int i = 0; i < count; ++i) {
    model += std::string(i ? "," : "") + R"({"func":"intLe","args":[{"ref":)" +
             std::to_string(ref) + "}," + std::to_string(top - i) + "]}";
  }
  return model;
}

// x < y and y < x over 0..1073741823 behind the constraints: root propagation walks both bounds
// up for seconds before it finds the cycle infeasible, so presolve outlasts the test's end.
// x = 5, y = 6 breaks y < x: a check refuses it.
const std::string kFloodCycleRefs =
    R"("refs":[{"func":"intVar","args":[],"min":0,"max":1073741823},)"
    R"({"func":"intVar","args":[],"min":0,"max":1073741823}])";
std::string floodCycleMembers() {
  return "\"model\":[" + floodConstraints(0, 1073741823) +
         R"(,{"func":"intLt","args":[{"ref":0},{"ref":1}]},)"
         R"({"func":"intLt","args":[{"ref":1},{"ref":0}]}],)" +
         kFloodCycleRefs;
}
const std::string kFloodCycleSolution =
    R"({"msg":"solution","data":{"values":[{"id":0,"value":5},{"id":1,"value":6}]}})"
    "\n";

// One interval whose end is maximised, with a relative tolerance of 0 so that the search climbs
// until it is stopped, and x in 0..10 behind the constraints. The client's solution is valid and
// does not improve the climb: "Ignoring external solution 5 (does not improve ...)".
std::string floodClimbMembers(int constraints = kFloodConstraints) {
  return "\"model\":[" + floodConstraints(1, 1000000, constraints) +
         R"(],"refs":[{"func":"intervalVar","args":[]},)"
         R"({"func":"intVar","args":[],"min":0,"max":10}],)"
         R"("objective":{"func":"maximize","args":[{"func":"endOf","args":[{"ref":0}]}]})";
}
const std::string kFloodClimbSolution =
    R"({"msg":"solution","data":{"values":[{"id":0,"value":{"start":0,"end":5}},)"
    R"({"id":1,"value":0}],"objective":5}})"
    "\n";

// One interval whose end is maximised, nothing else: a check takes microseconds. The client's
// solution with end 5 does not improve the climb; the one with end 715827882, the largest end,
// beats everything the search finds before it is stopped. A "pad" member, which the server
// ignores, makes each line of the stream the checks keep pace with take 4 kB: the reader's room
// holds a few hundred of them, whose answers take a fraction of a second even on a loaded machine.
const std::string kQuickClimbMembers =
    R"("model":[],"refs":[{"func":"intervalVar","args":[]}],)"
    R"("objective":{"func":"maximize","args":[{"func":"endOf","args":[{"ref":0}]}]})";
const std::string kPacedSolution =
    R"({"msg":"solution","pad":")" + std::string(4000, 'x') +
    R"(","data":{"values":[{"id":0,"value":{"start":0,"end":5}}],"objective":5}})"
    "\n";
constexpr int kPacedSolutions = 1000;
// x <= y over 0..2, x maximised: one FDS worker proves x = 2 within milliseconds of its start,
// while the server still reads the stream of solutions that came with the command.
const std::string kTinyMembers =
    R"("model":[{"func":"intLe","args":[{"ref":0},{"ref":1}]}],)"
    R"("refs":[{"func":"intVar","args":[],"min":0,"max":2},)"
    R"({"func":"intVar","args":[],"min":0,"max":2}],)"
    R"("objective":{"func":"maximize","args":[{"ref":0}]})";
const std::string kTinySolution =
    R"({"msg":"solution","data":{"values":[{"id":0,"value":0},{"id":1,"value":1}],"objective":0}})"
    "\n";
constexpr int kTinySolutions = 20000;
const std::string kBestSolution =
    R"({"msg":"solution","data":{"values":[{"id":0,"value":{"start":0,"end":715827882}}],)"
    R"("objective":715827882}})"
    "\n";

// The "data" text of a line whose "msg" is `msg`, or nothing.
bool floodData(const std::string& line, const char* msg, std::string& data) {
  rapidjson::Document d;
  d.Parse(line.c_str(), line.size());
  if (d.HasParseError() || !d.IsObject() || !d.HasMember("msg") || !d["msg"].IsString() ||
      std::string(d["msg"].GetString()) != msg || !d.HasMember("data")) {
    return false;
  }
  if (d["data"].IsString()) {
    data = d["data"].GetString();
  } else if (d["data"].IsObject() && d["data"].HasMember("duration")) {
    data = std::to_string(d["data"]["duration"].GetDouble());
  }
  return true;
}

// The "solution" lines of `text` that the server never took whole when it took only its first
// `takenBytes` bytes: a line is taken with its line feed.
size_t solutionLinesNotTaken(const std::string& text, size_t takenBytes) {
  size_t count = 0;
  for (size_t begin = 0; begin < text.size();) {
    const size_t end = text.find('\n', begin);
    if (end == std::string::npos) break;
    static const std::string kSolution = "{\"msg\":\"solution\"";
    if (end >= takenBytes && text.compare(begin, kSolution.size(), kSolution) == 0) ++count;
    begin = end + 1;
  }
  return count;
}

// The server's lines as they arrive, each with its time, read by a thread of their own.
class FloodLines {
public:
  using Line = std::pair<FloodClock::time_point, std::string>;

  explicit FloodLines(ServerProcess& run)
      : thread_([this, &run] {
          for (std::string line = run.readLine(); !line.empty(); line = run.readLine()) {
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.emplace_back(FloodClock::now(), std::move(line));
          }
          std::lock_guard<std::mutex> lock(mutex_);
          ended_ = true;
        }) {}
  ~FloodLines() {
    if (thread_.joinable()) thread_.join();
  }
  FloodLines(const FloodLines&) = delete;
  FloodLines& operator=(const FloodLines&) = delete;

  // Waits until `count` "log" lines hold `text`; false when the output ended first.
  bool waitForLog(const std::string& text, int count = 1) {
    for (size_t seen = 0;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (; seen < lines_.size(); ++seen) {
          std::string data;
          if (floodData(lines_[seen].second, "log", data) && data.find(text) != std::string::npos &&
              --count == 0) {
            return true;
          }
        }
        if (ended_) return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  // Every line, once the output has ended.
  std::vector<Line> all() {
    thread_.join();
    return lines_;
  }

private:
  std::mutex mutex_;
  std::vector<Line> lines_;
  bool ended_ = false;
  std::thread thread_;  // last: it uses the members above
};

// What the log says of the client's solutions, by the server's counts.
struct FloodTally {
  size_t answered = 0;       // checked and answered: verified, not improving, or refused
  size_t answeredAfterLimit = 0;
  size_t dropped = 0;        // dropped by the reader, during presolve or beyond the input bound
  size_t dropLines = 0;
  size_t unchecked = 0;      // left unchecked at the end
  bool bestVerified = false;
  bool limitSeen = false;
  bool workerLimitSeen = false;  // the worker's own limit's line
  size_t warnings = 0;
  std::string warning;
  bool protocolError = false;
  double duration = -1;
  FloodClock::time_point summaryAt{};
};

FloodTally tallyFlood(const std::vector<FloodLines::Line>& received) {
  FloodTally t;
  for (const auto& [at, line] : received) {
    std::string data;
    if (floodData(line, "warning", data)) {
      ++t.warnings;
      t.warning = data;
    } else if (floodData(line, "error", data)) {
      t.protocolError |= data.find("Unknown type of message 'bogus'") != std::string::npos;
    } else if (floodData(line, "summary", data)) {
      t.duration = std::stod(data);
      t.summaryAt = at;
    } else if (floodData(line, "log", data)) {
      if (data.find("Time limit reached") != std::string::npos) t.limitSeen = true;
      if (data.find("Worker 0: ") != std::string::npos &&
          data.find(" limit reached (") != std::string::npos) {
        t.workerLimitSeen = true;
      }
      const bool answer = data.find("External solution ") != std::string::npos ||
                          data.find("Ignoring external solution ") != std::string::npos ||
                          data.find("Ignoring user-supplied solution") != std::string::npos;
      t.answered += answer;
      t.answeredAfterLimit += answer && (t.limitSeen || t.workerLimitSeen);
      t.bestVerified |= data.find("External solution 715827882 [Verified]") != std::string::npos;
      const size_t count = data.find("Ignoring ") + 9;
      if (data.find(" (not checked: the solve was ending).") != std::string::npos) {
        t.unchecked += std::stoul(data.substr(count));
      }
      if (data.find("beyond the input bound).") != std::string::npos) {
        t.dropped += std::stoul(data.substr(count));
        ++t.dropLines;
      }
    }
  }
  return t;
}

class ClientFloodThreadsTest : public ScratchDirTest {};

TEST_F(ClientFloodThreadsTest, ClientSolutionsAreDroppedOrLeftUncheckedOnlyToKeepTheEndOnTime) {
  enum class Model { Cycle, Climb, QuickClimb, Tiny };
  // `WorkerLimit`: the worker's own limit, which ends the search however the flood stands (five
  // LNS steps, or with `fdsFailLimit` the first fail of an FDS worker); `Proof`: the worker proves
  // the optimum within milliseconds.
  enum class End { Limit, Stop, ProtocolError, CtrlC, WorkerLimit, Proof };
  // The costly flood: `floods` copies of `kFloodSolutions`; the paced stream of
  // `kPacedSolutions`; the best solution alone; the tiny model's stream of `kTinySolutions`.
  enum class Flood { Costly, Paced, Best, Tiny };
  struct Case {
    const char* label;
    Model model;
    bool early;  // the flood comes with the command, else once the search has started
    End end;
    Flood flood = Flood::Costly;
    int floods = 1;  // copies of the costly flood, four of them more than the server holds
    int pieces = 1;  // written in so many pieces, `kPiecePause` apart
    int runs = 1;    // runs of a row whose outcome depends on timing
    bool fdsFailLimit = false;  // with `End::WorkerLimit`: one FDS worker ended by its first fail
  } cases[] = {
      // The master answers nothing before presolve has ended, which the limit or the stop ends:
      // it checks a moment's worth of what it holds, and counts the rest.
      {"presolve, time limit", Model::Cycle, true, End::Limit},
      {"presolve, stop", Model::Cycle, true, End::Stop},
      // Presolve ends at once: the master checks the solutions one by one until the end.
      {"search, time limit", Model::Climb, true, End::Limit},
      {"search, stop", Model::Climb, false, End::Stop},
      {"search, Ctrl-C", Model::Climb, false, End::CtrlC},
      // The worker ends at its own limit (a few LNS steps, so that it is most likely done before
      // the master has answered much of the flood) while the flood waits: the master checked
      // every solution it held before the summary, thousands of checks after the limit's line,
      // and the lines it had read ahead, or was reading, when the solve ended went uncounted.
      {"search, a worker's own limit", Model::Climb, false, End::WorkerLimit, Flood::Costly, 1, 1,
       3},
      // More than the server holds, read while presolve runs: the master checked every solution
      // it held before it started the worker, which then ended at its first fail, the summary
      // seconds (on a larger model tens of seconds) after the search's start.
      {"presolve, more than the server holds, then a worker's own limit", Model::Climb, true,
       End::WorkerLimit, Flood::Costly, 2, 1, 1, true},
      // The proof comes while the server reads the stream that came with the command: what it had
      // read ahead or was reading went uncounted.
      {"search, a proof while the client's lines are read", Model::Tiny, true, End::Proof,
       Flood::Tiny, 1, 1, 3},
      // The server read no further line while it held a megabyte, so the stop waited for the
      // checks of every solution ahead of it; now once the backlog has stood a second the ones
      // it has no room for are dropped.
      {"search, stop behind more than the server holds", Model::Climb, false, End::Stop,
       Flood::Costly, 4},
      {"search, protocol error behind more than the server holds", Model::Climb, false,
       End::ProtocolError, Flood::Costly, 4},
      // Dropped over seconds, with answers in between: a drop line came before each answer that
      // followed drops.
      {"search, a stream the checks cannot follow, written over seconds", Model::Climb, false,
       End::Stop, Flood::Costly, 4, 16},
      // The checks keep pace: the reader dropped what found the room full all the same.
      {"search, a stream the checks keep pace with", Model::QuickClimb, false, End::Stop,
       Flood::Paced},
      // The stop is read at once behind the solution, which was left unchecked when the master
      // came to it after the stop had been read.
      {"search, a better solution then a stop in one write", Model::QuickClimb, false, End::Stop,
       Flood::Best, 1, 1, 5},
  };
  constexpr auto kPiecePause = std::chrono::milliseconds(200);
  std::string cycleFlood, climbFlood, pacedFlood, tinyFlood;
  for (int i = 0; i < kFloodSolutions; ++i) {
    cycleFlood += kFloodCycleSolution;
    climbFlood += kFloodClimbSolution;
  }
  for (int i = 0; i < kPacedSolutions; ++i) pacedFlood += kPacedSolution;
  for (int i = 0; i < kTinySolutions; ++i) tinyFlood += kTinySolution;
  const std::string cycle = floodCycleMembers();
  const std::string climb = floodClimbMembers();
  const std::string limitedClimb = floodClimbMembers(kFloodLimitConstraints);
  for (const Case& c : cases) {
    for (int attempt = 0; attempt < c.runs; ++attempt) {
      SCOPED_TRACE(std::string(c.label) + ", run " + std::to_string(attempt));
      std::string parameters = R"("parameters":{"nbWorkers":1)";
      if (c.model == Model::Climb || c.model == Model::QuickClimb) {
        parameters += R"(,"relativeGapTolerance":0)";
      }
      if (c.end == End::Limit) {
        parameters += ",\"timeLimit\":" + std::to_string(kFloodLimitSeconds);
      }
      if (c.end == End::WorkerLimit) {
        parameters += c.fdsFailLimit ? R"(,"searchType":"FDS","workerFailLimit":1)"
                                     : R"(,"workerLNSStepLimit":5)";
      }
      if (c.end == End::Proof) parameters += R"(,"searchType":"FDS")";
      std::string flood;
      size_t sent = 0;
      if (c.flood == Flood::Costly) {
        const std::string& one = c.model == Model::Cycle ? cycleFlood : climbFlood;
        for (int i = 0; i < c.floods; ++i) flood += one;
        sent = size_t(c.floods) * kFloodSolutions;
      } else if (c.flood == Flood::Paced) {
        flood = pacedFlood;
        sent = kPacedSolutions;
      } else if (c.flood == Flood::Tiny) {
        flood = tinyFlood;
        sent = kTinySolutions;
      } else {
        flood = kBestSolution;
        sent = 1;
      }
      if (c.end == End::Stop) flood += "{\"msg\":\"stop\",\"reason\":\"enough\"}\n";
      if (c.end == End::ProtocolError) flood += "{\"msg\":\"bogus\"}\n";
      const std::string& members = c.model == Model::Cycle        ? cycle
                                   : c.model == Model::QuickClimb ? kQuickClimbMembers
                                   : c.model == Model::Tiny       ? kTinyMembers
                                   : c.end == End::Limit          ? limitedClimb
                                                                  : climb;
      const std::string command = "{\"msg\":\"solve\"," + members + "," + parameters + "}}\n";
      // Destroyed after the server, which a failed assertion leaves running: its end ends the
      // reading thread.
      std::optional<FloodLines> reading;
      ServerProcess run(scratch_, {{"--color", "Never"}, true});
      ASSERT_TRUE(run.started());
      FloodLines& lines = reading.emplace(run);
      FloodClock::time_point endAt = FloodClock::now();
      // What the server was sent, and how much of it was written: a solve that ends by itself
      // may end before the server has read the whole flood, and the rest is then never written.
      std::string written;
      size_t writtenBytes = 0;
      if (c.early) {
        written = kFloodHandshake + command + flood;
        writtenBytes = run.sendCounted(written);
        if (c.end != End::WorkerLimit && c.end != End::Proof) {
          ASSERT_EQ(writtenBytes, written.size());
        }
        // The worker's own end comes within moments of the search's start.
        if (c.end == End::WorkerLimit && lines.waitForLog("Starting search")) {
          endAt = FloodClock::now();
        }
      } else {
        ASSERT_TRUE(run.send(kFloodHandshake + command));
        ASSERT_TRUE(lines.waitForLog("Starting search"));
        // The end is written behind the flood: it begins when the flood does.
        endAt = FloodClock::now();
        written = flood;
        const size_t piece = (flood.size() + c.pieces - 1) / c.pieces;
        for (size_t at = 0; at < flood.size(); at += piece) {
          if (at != 0) std::this_thread::sleep_for(kPiecePause);
          const std::string part = flood.substr(at, piece);
          const size_t done = run.sendCounted(part);
          writtenBytes += done;
          if (done < part.size()) break;
        }
        if (c.end != End::WorkerLimit) {
          ASSERT_EQ(writtenBytes, written.size());
        }
      }
      if (c.end == End::CtrlC) {
        // Once the master answers the client, and has answered a few, the flood is in its hands:
        // the reader reads a line in far less time than a check takes.
        ASSERT_TRUE(lines.waitForLog("xternal solution 5", 20));
        endAt = FloodClock::now();
        ASSERT_TRUE(run.interrupt());
      }
      const auto received = lines.all();
      EXPECT_EQ(run.wait(), 0);
      ASSERT_FALSE(received.empty());
      const std::string& last = received.back().second;
      ASSERT_NE(last.find("{\"msg\":\"summary\""), std::string::npos) << last;
      const FloodTally t = tallyFlood(received);
      // Every solution the server took from its input, read ahead into its buffer or not, is
      // accounted for, exactly. What it never took (never written, or left in the pipe, which
      // stays open after the server has ended) is neither answered nor counted.
      const size_t takenBytes = writtenBytes - std::min(writtenBytes, run.unreadInputBytes());
      const size_t neverTaken = solutionLinesNotTaken(written, takenBytes);
      EXPECT_EQ(t.answered + t.dropped + t.unchecked + neverTaken, sent)
          << t.answered << " answered, " << t.dropped << " dropped, " << t.unchecked
          << " unchecked, " << neverTaken << " never taken (" << takenBytes << " of "
          << written.size() << " bytes taken)";
      // At most one drop line a second, and one before the summary.
      EXPECT_LE(double(t.dropLines), t.duration + 2) << t.dropLines << " drop lines";
      EXPECT_EQ(t.warnings, c.end == End::Stop || c.end == End::CtrlC ? 1u : 0u);
      if (c.end == End::Stop) {
        EXPECT_EQ(t.warning, "Abort requested (enough)\n");
      } else if (c.end == End::CtrlC) {
        EXPECT_EQ(t.warning, "Abort requested (Ctrl-C)\n");
      }
      EXPECT_EQ(t.protocolError, c.end == End::ProtocolError);
      EXPECT_EQ(t.limitSeen, c.end == End::Limit);
      EXPECT_EQ(t.workerLimitSeen, c.end == End::WorkerLimit);
      switch (c.flood) {
        case Flood::Costly:
          // A worker that ends by itself may do so only once the master has answered the whole
          // flood, on a machine that gave it little time: then nothing is left to count.
          if (c.end != End::WorkerLimit) {
            EXPECT_GT(t.unchecked, 0u) << "no solution was left unchecked";
          }
          // (A worker that ends by itself may end the solve before the flood has filled the
          // room.)
          if (c.floods > 1 && c.end != End::WorkerLimit) {
            EXPECT_GT(t.dropped, 0u) << "every solution was held";
          }
          // A few checked before the end and at the end, against all of them when the end
          // waited for their checks (a stream written over seconds is checked meanwhile, and a
          // time limit leaves seconds of checks before it: the answers after it tell). A worker
          // that starts only once the solutions read during presolve are checked ends after
          // them all.
          if (c.pieces == 1 && c.end != End::Limit &&
              (c.end != End::WorkerLimit || c.fdsFailLimit)) {
            EXPECT_LT(t.answered, size_t(c.floods > 1 ? kFloodSolutions : kFloodSolutions / 2));
          }
          EXPECT_LT(t.answeredAfterLimit, size_t(kFloodSolutions / 2));
          break;
        case Flood::Paced:
          EXPECT_EQ(t.answered, sent) << t.dropped << " dropped, " << t.unchecked << " unchecked";
          break;
        case Flood::Best:
          EXPECT_TRUE(t.bestVerified) << t.unchecked << " unchecked";
          break;
        case Flood::Tiny:
          break;
      }
      if (c.flood == Flood::Paced || c.end == End::Proof) continue;  // each ends by itself
      if (c.end == End::Limit) {
        EXPECT_LT(t.duration, kFloodLimitSeconds + kFloodSoonSeconds) << last;
      } else if (c.end != End::WorkerLimit || c.fdsFailLimit) {
        // LNS's steps may end only once all are answered.
        EXPECT_LT(std::chrono::duration<double>(t.summaryAt - endAt).count(), kFloodSoonSeconds);
      }
    }
  }
}

}  // namespace
}  // namespace morvane::testing
