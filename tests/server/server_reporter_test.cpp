// ServerReporter: the lines each Reporter call queues, the writer thread's order and its end on
// an output failure, and writeLine's stream states.
#include "base/json.h"  // before anything that includes RapidJSON

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "master/server_reporter.h"
#include "model/objective_value.h"
#include "model/solution.h"
#include "params/parameters.h"
#include "tests/server/reporter_output.h"

namespace morvane::master {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

Parameters colors(ColorMode color, bool terminal) {
  Parameters parameters;
  parameters.color = color;
  parameters.terminalSupportsColor = terminal;
  return parameters;
}

// The lines written for what `calls` queues on a started reporter, once it is destroyed.
template <class Calls>
std::string written(Calls&& calls, const Parameters& parameters = colors(ColorMode::Never, false),
                    model::VariableIds ids = {}) {
  return reporterOutput(calls, std::move(ids), parameters);
}

TEST(ServerReporterTest, TextMessagesCarryTheirPrefixAndLineFeed) {
  struct Case {
    ColorMode color;
    bool terminal;
    std::string expected;
  } cases[] = {
      {ColorMode::Never, true,
       "{\"msg\":\"log\",\"data\":\"a\"}\n"
       "{\"msg\":\"trace\",\"data\":\"b\\n\"}\n"
       "{\"msg\":\"warning\",\"data\":\"w\\n\",\"prefix\":\"Warning: \"}\n"
       "{\"msg\":\"error\",\"data\":\"e\\n\",\"prefix\":\"Error: \"}\n"},
      // The server's warning colour is 31, unlike the log's 33.
      {ColorMode::Auto, true,
       "{\"msg\":\"log\",\"data\":\"a\"}\n"
       "{\"msg\":\"trace\",\"data\":\"b\\n\"}\n"
       "{\"msg\":\"warning\",\"data\":\"w\\n\",\"prefix\":\"\\u001B[31mWarning: \\u001B[0m\"}\n"
       "{\"msg\":\"error\",\"data\":\"e\\n\",\"prefix\":\"\\u001B[91mError: \\u001B[0m\"}\n"},
      {ColorMode::Auto, false,
       "{\"msg\":\"log\",\"data\":\"a\"}\n"
       "{\"msg\":\"trace\",\"data\":\"b\\n\"}\n"
       "{\"msg\":\"warning\",\"data\":\"w\\n\",\"prefix\":\"Warning: \"}\n"
       "{\"msg\":\"error\",\"data\":\"e\\n\",\"prefix\":\"Error: \"}\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.color));
    EXPECT_EQ(written(
                  [](ServerReporter& r) {
                    r.log("a");
                    r.trace("b\n");
                    r.warning("w");
                    r.error("e");
                  },
                  colors(c.color, c.terminal)),
              c.expected);
  }
}

TEST(ServerReporterTest, TextsAreEscapedAndCutAtTheirFirstNul) {
  const std::string text = std::string("q\"b\\\x01\x1f\x7f\t\b\f\r\xc3\xa9 /", 15) + '\0' + "lost";
  EXPECT_EQ(written([&](ServerReporter& r) { r.log(text); }),
            "{\"msg\":\"log\",\"data\":\"q\\\"b\\\\\\u0001\\u001F\x7f\\t\\b\\f\\r\xc3\xa9 /\"}\n");
  // An empty warning still has its line feed.
  EXPECT_EQ(written([](ServerReporter& r) { r.warning(""); }),
            "{\"msg\":\"warning\",\"data\":\"\\n\",\"prefix\":\"Warning: \"}\n");
}

TEST(ServerReporterTest, LinesQueuedBeforeTheWriterStartsAreWrittenUnprefixed) {
  std::ostringstream out;
  MessageQueue<ToMasterMessage> inbox;
  {
    ServerReporter reporter({}, out);
    reporter.warning("early");
    reporter.init(&inbox, colors(ColorMode::Always, false));
    reporter.warning("late");
  }
  EXPECT_EQ(out.str(),
            "{\"msg\":\"warning\",\"data\":\"early\\n\",\"prefix\":\"\"}\n"
            "{\"msg\":\"warning\",\"data\":\"late\\n\",\"prefix\":\"\\u001B[31mWarning: \\u001B[0m\"}\n");
}

TEST(ServerReporterTest, DestructorWritesEveryQueuedLineInOrder) {
  std::string expected;
  const std::string out = written([&](ServerReporter& r) {
    for (int i = 0; i < 2000; ++i) {
      r.queueLine(std::to_string(i));
      expected += std::to_string(i) + "\n";
    }
  });
  EXPECT_EQ(out, expected);
}

// A buffer whose flushes (one per line written) wait until the test opens it: the writer thread
// then holds its first line while the caller queues more.
class GatedBuffer : public std::stringbuf {
public:
  void open() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }

protected:
  int sync() override {
    std::unique_lock<std::mutex> lock(mutex_);
    opened_.wait(lock, [&] { return open_; });
    return 0;
  }

private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
};

// A caller queues lines of 1000 bytes, three times what the queue holds, while the writer holds
// its first; `whileWaiting` runs once the caller waits for room. Returns how many lines the caller
// had queued by then; every line must be written, in order.
template <class WhileWaiting>
int queueBehindAHeldWriter(WhileWaiting&& whileWaiting) {
  constexpr int kLength = 1000;
  const int count = 3 * int(ServerReporter::kMaxQueuedBytes / kLength);
  auto lineOf = [](int i) {
    std::string line = std::to_string(i);
    return line + std::string(kLength - line.size(), '.');
  };
  GatedBuffer buffer;
  std::ostream out(&buffer);
  MessageQueue<ToMasterMessage> inbox;
  std::atomic<int> queued{0};
  int queuedWhenWaiting = -1;
  {
    ServerReporter reporter({}, out);
    reporter.init(&inbox, colors(ColorMode::Never, false));
    std::thread caller([&] {
      for (int i = 0; i < count; ++i) {
        reporter.queueLine(lineOf(i));
        ++queued;
      }
    });
    // Either the caller comes to wait for room, or it queues every line without ever waiting.
    while (!reporter.callerWaitsForRoom() && queued < count) std::this_thread::yield();
    EXPECT_TRUE(reporter.callerWaitsForRoom()) << "every line queued while the writer was held";
    queuedWhenWaiting = queued;
    whileWaiting(reporter, queued);
    buffer.open();
    caller.join();
  }
  std::string expected;
  for (int i = 0; i < count; ++i) expected += lineOf(i) + "\n";
  EXPECT_EQ(buffer.str(), expected);
  return queuedWhenWaiting;
}

// Was: the queue had no bound, and a client that read slowly left a flooding solve's lines in
// memory (130 MB) and the process alive long after its limit.
TEST(ServerReporterTest, AFullQueueHoldsTheCallerUntilTheWriterMakesRoom) {
  const int queued = queueBehindAHeldWriter([](ServerReporter&, std::atomic<int>&) {});
  // The writer holds one line; the queue at most its bound.
  EXPECT_LE(size_t(queued) * 1000, ServerReporter::kMaxQueuedBytes + 1000);
}

// The client's "stop" reaches the master even while the client reads nothing.
TEST(ServerReporterTest, AStopLetsTheCallerOnWhileTheWriterIsHeld) {
  queueBehindAHeldWriter([](ServerReporter& reporter, std::atomic<int>& queued) {
    reporter.stopWaiting();
    while (queued < 3 * int(ServerReporter::kMaxQueuedBytes / 1000)) std::this_thread::yield();
    EXPECT_FALSE(reporter.callerWaitsForRoom());
  });
}

// A solution over integer variables with ids 7, 3 and interval variables with ids 0, 12.
Solution* makeSolution(ObjectiveValue objective) {
  Solution* s = Solution::create(2, 2, std::move(objective));
  s->setIntValue(0, -4);
  s->setIntValue(1, Solution::AbsentIntValue);
  s->setInterval(0, 2, 5);
  s->setInterval(1, Solution::AbsentIntervalStart, Solution::AbsentIntervalEnd);
  return s;
}

TEST(ServerReporterTest, SolutionMessages) {
  const std::string values =
      "\"values\":[{\"id\":7,\"value\":-4},{\"id\":3,\"value\":null},"
      "{\"id\":0,\"value\":{\"start\":2,\"end\":5}},{\"id\":12,\"value\":null}]";
  const double twoLevels[] = {3, NaN};
  struct Case {
    const char* name;
    ObjectiveValue objective;
    bool verified;
    std::string data;
  } cases[] = {
      {"no objective, not verified", ObjectiveValue::none(), false,
       "{\"solveTime\":0.5," + values + "}"},
      {"integral objective, verified", ObjectiveValue::single(3, true), true,
       "{\"solveTime\":0.5,\"verifiedOK\":true,\"objective\":3.0," + values + "}"},
      {"absent objective", ObjectiveValue::single(NaN, false), true,
       "{\"solveTime\":0.5,\"verifiedOK\":true,\"objective\":null," + values + "}"},
      {"two levels, the second absent", ObjectiveValue::levels(twoLevels, true), false,
       "{\"solveTime\":0.5,\"objective\":[3.0,null]," + values + "}"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    Solution* s = makeSolution(c.objective);
    EXPECT_EQ(written([&](ServerReporter& r) { r.solution(*s, c.verified, true, 0.5); },
                      colors(ColorMode::Never, false), model::VariableIds{{7, 3}, {0, 12}}),
              "{\"msg\":\"solution\",\"data\":" + c.data + "}\n");
    Solution::destroy(s);
  }
  Solution* empty = Solution::create(0, 0, ObjectiveValue::none());
  EXPECT_EQ(written([&](ServerReporter& r) { r.solution(*empty, false, true, 2); }),
            "{\"msg\":\"solution\",\"data\":{\"solveTime\":2.0,\"values\":[]}}\n");
  Solution::destroy(empty);
}

TEST(ServerReporterTest, LowerBoundMessages) {
  const double twoLevels[] = {1.25, NaN};
  struct Case {
    ObjectiveValue bound;
    std::string data;
  } cases[] = {
      {ObjectiveValue::none(), "{\"solveTime\":1.5}"},
      {ObjectiveValue::single(10, true), "{\"solveTime\":1.5,\"value\":10.0}"},
      {ObjectiveValue::single(NaN, false), "{\"solveTime\":1.5,\"value\":null}"},
      {ObjectiveValue::levels(twoLevels, true), "{\"solveTime\":1.5,\"lowerBound\":[1.25,null]}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    EXPECT_EQ(written([&](ServerReporter& r) { r.lowerBound(c.bound, 1.5); }),
              "{\"msg\":\"lowerBound\",\"data\":" + c.data + "}\n");
  }
}

TEST(ServerReporterTest, TextModelMessage) {
  EXPECT_EQ(written([](ServerReporter& r) { r.sendTextModel("x = 1;\n"); }),
            "{\"msg\":\"textModel\",\"data\":\"x = 1;\\n\"}\n");
}

// Fails every flush after the first `good` ones; what is written stays in the buffer.
class FailingBuffer : public std::stringbuf {
public:
  explicit FailingBuffer(int good) : good_(good) {}

protected:
  int sync() override { return good_-- > 0 ? 0 : -1; }

private:
  int good_;
};

TEST(ServerReporterTest, FirstFailedWriteEndsTheWriterAndReachesTheMaster) {
  FailingBuffer buffer(2);
  std::ostream out(&buffer);
  MessageQueue<ToMasterMessage> inbox;
  {
    ServerReporter reporter({}, out);
    reporter.init(&inbox, colors(ColorMode::Never, false));
    for (const char* line : {"a", "b", "c", "d", "e"}) reporter.queueLine(line);
    // The error the master then reports is queued; the destructor still returns.
    std::optional<ToMasterMessage> message = inbox.pop(MessageQueue<ToMasterMessage>::Clock::time_point::max());
    ASSERT_TRUE(message.has_value());
    ASSERT_TRUE(std::holds_alternative<ToMasterError>(*message));
    EXPECT_EQ(std::get<ToMasterError>(*message).text,
              "Communication protocol error: error writing to output stream.");
    reporter.error("not written");
  }
  // The third line reached the buffer before its flush failed; nothing after it.
  EXPECT_EQ(buffer.str(), "a\nb\nc\n");
  EXPECT_FALSE(inbox.pop(MessageQueue<ToMasterMessage>::Clock::time_point::min()).has_value());
}

// The run destroys the master before the reporter, whose writer then still writes the result
// message: a failure of that write was pushed into the destroyed inbox (a use after free).
TEST(ServerReporterTest, FailureAfterTheInboxClosedReachesNobody) {
  FailingBuffer buffer(0);
  std::ostream out(&buffer);
  auto inbox = std::make_unique<MessageQueue<ToMasterMessage>>();
  {
    ServerReporter reporter({}, out);
    reporter.init(inbox.get(), colors(ColorMode::Never, false));
    reporter.closeInbox();
    inbox.reset();
    reporter.queueLine("summary");
  }
  EXPECT_EQ(buffer.str(), "summary\n");
}

TEST(ServerReporterTest, WriteLineReportsTheStreamState) {
  struct Case {
    std::ios::iostate state;
    const char* error;  // null: no error
  } cases[] = {
      {std::ios::goodbit, nullptr},
      {std::ios::eofbit, "Communication protocol error: unexpected EOF on output stream."},
      {std::ios::badbit, "Communication protocol error: error writing to output stream."},
      {std::ios::failbit, "Communication protocol error: error writing to output stream."},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    out.setstate(c.state);
    if (c.error == nullptr) {
      writeLine(out, "x");
      EXPECT_EQ(out.str(), "x\n");
      continue;
    }
    try {
      writeLine(out, "x");
      ADD_FAILURE() << "no error for state " << c.state;
    } catch (const MrvException& e) {
      EXPECT_EQ(e.message(), c.error);
    }
  }
}

}  // namespace
}  // namespace morvane::master
