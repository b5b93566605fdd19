// A client that streams its own solutions on a model whose solution check costs milliseconds,
// reading everything the server writes, and then lets the time limit pass, writes "stop" or
// presses Ctrl-C, during presolve or during the search. Once the solve was ending the master still
// checked every client solution it held, one by one, before the workers' end and the summary
// (each answer freed room for another line of the client's): the end came seconds after the
// limit, the stop or the Ctrl-C, and the summary's duration counted them. Now the master checks
// no client solution once the solve is ending: the ones it holds are counted in one log line.
//
// What tells the two apart is a count, not a time: how many of the client's solutions the master
// answered (none in presolve, where it answers nothing before the end; in the search those before
// the end only, against all of them before). The time from the end to the summary is bounded
// too, generously for a loaded machine: the new end takes a fraction of a second.
#include "base/json.h"  // before anything that includes RapidJSON

#include <gtest/gtest.h>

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
// How soon after the end the summary must come, in seconds.
constexpr double kFloodSoonSeconds = 5;
constexpr int kFloodLimitSeconds = 1;

const std::string kFloodHandshake = "{\"msg\":\"handshake\",\"version\":\"2024.1.0\"}\n";

// `kFloodConstraints` constraints `intLe(ref, top - i)`, comma-separated, that hold for every
// value the solutions give.
std::string floodConstraints(int ref, int top) {
  std::string model;
  for (int i = 0; i < kFloodConstraints; ++i) {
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
std::string floodClimbMembers() {
  return "\"model\":[" + floodConstraints(1, 1000000) +
         R"(],"refs":[{"func":"intervalVar","args":[]},)"
         R"({"func":"intVar","args":[],"min":0,"max":10}],)"
         R"("objective":{"func":"maximize","args":[{"func":"endOf","args":[{"ref":0}]}]})";
}
const std::string kFloodClimbSolution =
    R"({"msg":"solution","data":{"values":[{"id":0,"value":{"start":0,"end":5}},)"
    R"({"id":1,"value":0}],"objective":5}})"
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

  // Waits until a "log" line holds `text`; false when the output ended first.
  bool waitForLog(const std::string& text) {
    for (size_t seen = 0;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        for (; seen < lines_.size(); ++seen) {
          std::string data;
          if (floodData(lines_[seen].second, "log", data) && data.find(text) != std::string::npos) {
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

class ClientFloodThreadsTest : public ScratchDirTest {};

TEST_F(ClientFloodThreadsTest, TheEndOfASolveChecksNoFurtherClientSolution) {
  enum class End { Limit, Stop, CtrlC };
  struct Case {
    const char* label;
    bool climb;  // the climb, else the long presolve
    bool early;  // the flood comes with the command, else once the search has started
    End end;
    int floods = 1;  // copies of the flood sent, four of them more than the server holds
  } cases[] = {
      // The master answers nothing before presolve has ended, which the limit or the stop ends.
      {"presolve, time limit", false, true, End::Limit},
      {"presolve, stop", false, true, End::Stop},
      // Presolve ends at once: the master checks the solutions one by one until the limit.
      {"search, time limit", true, true, End::Limit},
      {"search, stop", true, false, End::Stop},
      {"search, Ctrl-C", true, false, End::CtrlC},
      // The server read no further line while it held a megabyte, so the stop waited for the
      // checks of every solution ahead of it; now the ones it has no room for are dropped.
      {"search, stop behind more than the server holds", true, false, End::Stop, 4},
  };
  std::string cycleFlood, climbFlood;
  for (int i = 0; i < kFloodSolutions; ++i) {
    cycleFlood += kFloodCycleSolution;
    climbFlood += kFloodClimbSolution;
  }
  const std::string cycle = floodCycleMembers();
  const std::string climb = floodClimbMembers();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string parameters = R"("parameters":{"nbWorkers":1)";
    if (c.climb) parameters += R"(,"relativeGapTolerance":0)";
    if (c.end == End::Limit) parameters += ",\"timeLimit\":" + std::to_string(kFloodLimitSeconds);
    std::string flood;
    for (int i = 0; i < c.floods; ++i) flood += c.climb ? climbFlood : cycleFlood;
    if (c.end == End::Stop) flood += "{\"msg\":\"stop\",\"reason\":\"enough\"}\n";
    const std::string command =
        "{\"msg\":\"solve\"," + (c.climb ? climb : cycle) + "," + parameters + "}}\n";
    // Destroyed after the server, which a failed assertion leaves running: its end ends the
    // reading thread.
    std::optional<FloodLines> reading;
    ServerProcess run(scratch_, {{"--color", "Never"}, true});
    ASSERT_TRUE(run.started());
    FloodLines& lines = reading.emplace(run);
    if (c.early) {
      // On a slow machine the limit may end the solve before the server has read the whole flood:
      // the rest is not read, and the write fails.
      run.send(kFloodHandshake + command + flood);
    }
    FloodClock::time_point endAt = FloodClock::now();
    if (!c.early) {
      ASSERT_TRUE(run.send(kFloodHandshake + command));
      ASSERT_TRUE(lines.waitForLog("Starting search"));
      // The stop is written behind the flood: the end begins when the flood does.
      endAt = FloodClock::now();
      ASSERT_TRUE(run.send(flood));
    }
    if (c.end == End::CtrlC) {
      // Once the master answers the client, the flood is in its hands.
      ASSERT_TRUE(lines.waitForLog("xternal solution 5"));
      endAt = FloodClock::now();
      ASSERT_TRUE(run.interrupt());
    }
    const auto received = lines.all();
    EXPECT_EQ(run.wait(), 0);
    ASSERT_FALSE(received.empty());
    size_t answered = 0, answeredAfterLimit = 0, unchecked = 0, dropped = 0, warnings = 0;
    bool limitSeen = false;
    double duration = -1;
    FloodClock::time_point summaryAt{};
    for (const auto& [at, line] : received) {
      std::string data;
      if (floodData(line, "warning", data)) {
        ++warnings;
        EXPECT_EQ(data, c.end == End::Stop ? "Abort requested (enough)\n"
                                           : "Abort requested (Ctrl-C)\n");
      } else if (floodData(line, "summary", data)) {
        duration = std::stod(data);
        summaryAt = at;
      } else if (floodData(line, "log", data)) {
        if (data.find("Time limit reached") != std::string::npos) limitSeen = true;
        const bool answer = data.find("Ignoring user-supplied solution") != std::string::npos ||
                            data.find("xternal solution 5") != std::string::npos;
        answered += answer;
        answeredAfterLimit += answer && limitSeen;
        if (data.find(" external solutions (not checked: the solve was ending).") !=
            std::string::npos) {
          unchecked += std::stoul(data.substr(data.find("Ignoring ") + 9));
        }
        if (data.find(" external solutions (sent beyond the input bound).") != std::string::npos) {
          dropped += std::stoul(data.substr(data.find("Ignoring ") + 9));
        }
      }
    }
    const std::string& last = received.back().second;
    ASSERT_NE(last.find("{\"msg\":\"summary\""), std::string::npos) << last;
    EXPECT_EQ(warnings, c.end == End::Limit ? 0u : 1u);
    EXPECT_EQ(limitSeen, c.end == End::Limit);
    EXPECT_GT(unchecked, 0u) << "no solution was left unchecked";
    if (c.floods > 1) {
      EXPECT_GT(dropped, 0u) << "every solution was held";
    }
    if (c.climb) {
      // Some answered before the end began, none after it.
      EXPECT_LT(answered, size_t(kFloodSolutions / 2)) << unchecked << " unchecked";
      EXPECT_EQ(answeredAfterLimit, 0u);
    } else {
      EXPECT_EQ(answered, 0u) << unchecked << " unchecked";
    }
    if (c.end == End::Limit) {
      EXPECT_LT(duration, kFloodLimitSeconds + kFloodSoonSeconds) << last;
    } else {
      EXPECT_LT(std::chrono::duration<double>(summaryAt - endAt).count(), kFloodSoonSeconds);
    }
  }
}

}  // namespace
}  // namespace morvane::testing
