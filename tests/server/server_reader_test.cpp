// The input side of the server: reading one message per line, what a client line becomes for the
// master, and the reading thread with its gate.
#include "base/json.h"  // before anything that includes RapidJSON

#include <gtest/gtest.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "master/master.h"
#include "master/master_fixture.h"
#include "master/server.h"
#include "model/solution.h"
#include "params/parameters.h"

namespace morvane::master {
namespace {

using Clock = std::chrono::steady_clock;
// How long a test waits for the reading thread: a bound on a hang only, met at once unless the
// thread is stuck (a sanitizer build on busy cores takes far longer than a quick machine).
constexpr auto kReaderWait = std::chrono::seconds(60);

struct CloseFile {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// A stream reading `text` (fmemopen cannot take an empty buffer, so an empty text is /dev/null).
File input(const std::string& text) {
  if (text.empty()) return File(std::fopen("/dev/null", "r"));
  return File(fmemopen(const_cast<char*>(text.data()), text.size(), "r"));
}

// The error of reading the first message of `text`, or "" when there is none.
std::string readError(const std::string& text, bool* read = nullptr) {
  File file = input(text);
  rapidjson::Document document;
  try {
    const bool got = Reader::tryReadMessage(file.get(), document);
    if (read) *read = got;
  } catch (const MrvException& e) {
    return e.message();
  }
  return "";
}

TEST(ServerReaderTest, OneMessagePerLine) {
  const std::string invalid = "Communication protocol error: invalid JSON message.";
  const std::string noMsg =
      "Communication protocol error: 'msg' field in the message is missing or is not a string.";
  struct Case {
    std::string text;
    bool read;
    std::string error;
  } cases[] = {
      {"", false, ""},
      // A line ends with its line feed: text that the end of the input ends instead is the end
      // of the input, whole or half a line (it was read as a line, half a one an error).
      {"{\"msg\":\"stop\"}", false, ""},
      {"{\"msg\":\"sto", false, ""},
      {" \t\r", false, ""},
      {"{\"msg\":\"stop\"}\n", true, ""},
      {" \t{\"msg\":\"stop\"} \r\n", true, ""},
      {"\n", false, invalid},
      {"   \n", false, invalid},
      {"{\"msg\":\"stop\"} {}\n", false, invalid},
      {"{\"msg\":\"stop\"}" + std::string(1, '\0') + "garbage{{{\n", false, invalid},
      {"{\"msg\":\"stop\"} " + std::string(1, '\0') + "\n", false, invalid},
      {"{\"msg\":\"stop\",}\n", false, invalid},
      // A decimal whose nearest double is infinite, as 1e309 is: was read as infinity.
      {"{\"msg\":\"solution\",\"data\":{\"values\":[],\"objective\":1.7976931348623159e308}}\n",
       false, invalid},
      {"{\"msg\":\"stop\",\"x\":1e309}\n", false, invalid},
      {"[1,2]\n", false, noMsg},
      {"{}\n", false, noMsg},
      {"{\"msg\":3}\n", false, noMsg},
      {"\"stop\"\n", false, noMsg},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bool read = false;
    EXPECT_EQ(readError(c.text, &read), c.error);
    EXPECT_EQ(read, c.read);
  }
}

TEST(ServerReaderTest, DeepNestingIsReadWithoutRecursion) {
  const std::string text = "{\"msg\":\"stop\",\"x\":" + std::string(200000, '[') +
                           std::string(200000, ']') + "}\n";
  bool read = false;
  EXPECT_EQ(readError(text, &read), "");
  EXPECT_TRUE(read);
}

TEST(ServerReaderTest, ReadMessageTakesEndOfInputForAnError) {
  File file = input("");
  rapidjson::Document document;
  try {
    Reader::readMessage(file.get(), document);
    FAIL() << "no error at end of input";
  } catch (const MrvException& e) {
    EXPECT_EQ(e.message(), "Communication protocol error: unexpected EOF while reading input stream.");
  }
}

// The lookup of a model with integer variables of ref ids 4, 9 and an interval variable of id 2.
model::VariableIdLookup lookup() { return model::VariableIdLookup(model::VariableIds{{4, 9}, {2}}); }

ToMasterMessage clientMessage(const std::string& line, bool minimize = true) {
  rapidjson::Document document;
  document.Parse(line.c_str());
  return Reader::clientMessage(document, lookup(), minimize);
}

TEST(ServerReaderTest, StopBecomesAnAbortWithItsReason) {
  struct Case {
    const char* line;
    const char* reason;
  } cases[] = {
      {"{\"msg\":\"stop\",\"reason\":\"user\"}", "user"},
      {"{\"msg\":\"stop\"}", ""},
      {"{\"msg\":\"stop\",\"reason\":7}", ""},
  };
  for (const Case& c : cases) {
    const ToMasterMessage message = clientMessage(c.line);
    ASSERT_TRUE(std::holds_alternative<ToMasterAbort>(message)) << c.line;
    EXPECT_EQ(std::get<ToMasterAbort>(message).reason, c.reason);
  }
}

TEST(ServerReaderTest, SolutionBecomesAnExternalSolutionInVariableNumbering) {
  ToMasterMessage message = clientMessage(
      "{\"msg\":\"solution\",\"data\":{\"values\":[{\"id\":9,\"value\":6},{\"id\":4,\"value\":null},"
      "{\"id\":2,\"value\":{\"start\":1,\"end\":3}}],\"objective\":5}}",
      false);
  ASSERT_TRUE(std::holds_alternative<ToMasterSolutionFound>(message));
  const ToMasterSolutionFound& found = std::get<ToMasterSolutionFound>(message);
  EXPECT_EQ(found.workerId, -1);
  EXPECT_EQ(found.origin, 2);
  EXPECT_EQ(found.originData, 0);
  const Solution& s = *found.solution;
  EXPECT_TRUE(s.isIntAbsent(0));
  EXPECT_EQ(s.intValue(1), 6);
  EXPECT_EQ(s.intervalStart(0), 1);
  EXPECT_EQ(s.intervalEnd(0), 3);
  ASSERT_EQ(s.objectiveValue().count(), 1u);
  EXPECT_EQ(s.objectiveValue().level(0), 5);
  EXPECT_FALSE(s.objectiveValue().minimize());
}

TEST(ServerReaderTest, OtherClientMessagesAreErrors) {
  struct Case {
    const char* line;
    const char* error;  // the whole text, or its beginning when it ends with ": "
  } cases[] = {
      {"{\"msg\":\"solve\",\"model\":[]}",
       "Communication protocol error: Unknown type of message 'solve'."},
      {"{\"msg\":\"handshake\",\"version\":\"2024.1.0\"}",
       "Communication protocol error: Unknown type of message 'handshake'."},
      {"{\"msg\":\"solution\",\"data\":[]}",
       "Communication protocol error: 'data' field in the 'solution' message is missing or is not "
       "an object."},
      {"{\"msg\":\"solution\"}",
       "Communication protocol error: 'data' field in the 'solution' message is missing or is not "
       "an object."},
      {"{\"msg\":\"solution\",\"data\":{\"values\":[{\"id\":77,\"value\":1}]}}",
       "Error parsing solution: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    try {
      clientMessage(c.line);
      ADD_FAILURE() << "no error";
    } catch (const MrvException& e) {
      const std::string expected = c.error;
      if (expected.ends_with(": ")) {
        EXPECT_EQ(e.message().substr(0, expected.size()), expected) << e.message();
      } else {
        EXPECT_EQ(e.message(), expected);
      }
    }
  }
}

// A line read while the command runs takes at most the bound: one of exactly the bound is read,
// one a byte longer is a protocol error once the byte past the bound is read, and nothing after it.
TEST(ServerReaderTest, ALineLongerThanItsBoundIsAnErrorReadNoFurther) {
  const std::string stop = "{\"msg\":\"stop\"}";
  const std::string text = stop + "\n" + stop + "\n";
  {
    File file = input(text);
    rapidjson::Document document;
    size_t lineBytes = 0;
    EXPECT_TRUE(Reader::tryReadMessage(file.get(), document, nullptr, &lineBytes, stop.size()));
    EXPECT_EQ(lineBytes, stop.size() + 1);
  }
  File file = input(text);
  rapidjson::Document document;
  try {
    Reader::tryReadMessage(file.get(), document, nullptr, nullptr, stop.size() - 1);
    ADD_FAILURE() << "read a line past its bound";
  } catch (const MrvException& e) {
    EXPECT_EQ(e.message(), "Communication protocol error: message longer than " +
                               std::to_string(stop.size() - 1) + " bytes.");
  }
  EXPECT_EQ(std::ftell(file.get()), long(stop.size()));
}

// A handshake or a command read from an input left non-blocking (one descriptor handed down for
// both streams, say), coming late or in pieces: the read waits for the rest. It failed with
// "failed to read input message." as soon as a read found nothing yet. The reading thread's
// lines: `ReaderThreadTest.ANonBlockingInputIsWaitedFor`.
TEST(ServerReaderTest, ANonBlockingInputIsWaitedFor) {
  const std::string big = "{\"msg\":\"solve\",\"x\":\"" + std::string(300000, 'a') + "\"}\n";
  struct Case {
    std::string line;
    size_t pieces;
  } cases[] = {{"{\"msg\":\"handshake\"}\n", 1}, {big, 7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line.substr(0, 20));
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(fcntl(fds[0], F_SETFL, fcntl(fds[0], F_GETFL) | O_NONBLOCK), 0);
    File read(fdopen(fds[0], "r"));
    // Each piece after a pause, so that the reader first finds nothing to read.
    std::thread writer([&] {
      const size_t piece = (c.line.size() + c.pieces - 1) / c.pieces;
      for (size_t at = 0; at < c.line.size(); at += piece) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const std::string part = c.line.substr(at, piece);
        for (size_t done = 0; done < part.size();) {
          const ssize_t n = ::write(fds[1], part.data() + done, part.size() - done);
          if (n <= 0) return;
          done += size_t(n);
        }
      }
      ::close(fds[1]);
    });
    rapidjson::Document document;
    std::string error;
    try {
      Reader::readMessage(read.get(), document);
    } catch (const MrvException& e) {
      error = e.message();
    }
    // What the read left, to the end of the input: the writer must not wait on a full pipe.
    for (pollfd ready{fds[0], POLLIN, 0}; ::poll(&ready, 1, -1) >= 0;) {
      char rest[4096];
      if (::read(fds[0], rest, sizeof rest) == 0) break;
    }
    writer.join();
    EXPECT_EQ(error, "");
    if (error.empty()) {
      EXPECT_EQ(std::string(document["msg"].GetString()), c.line.substr(8, c.line.find('"', 8) - 8));
    }
  }
}

// Whether a thread of this process is in system call `call` (from /proc), with `fd` as its
// first argument when one is given.
bool aThreadIsIn(long call, int fd = -1) {
  DIR* tasks = opendir("/proc/self/task");
  if (tasks == nullptr) return false;
  bool in = false;
  for (dirent* task = readdir(tasks); task != nullptr && !in; task = readdir(tasks)) {
    if (task->d_name[0] == '.') continue;
    std::ifstream status(std::string("/proc/self/task/") + task->d_name + "/syscall");
    long number = -1;
    std::string first;
    status >> number >> first;
    in = number == call &&
         (fd < 0 || (first.size() > 2 && std::stol(first, nullptr, 16) == fd));
  }
  closedir(tasks);
  return in;
}

// Whether a thread of this process waits in a read of descriptor `fd`.
bool aThreadReads(int fd) { return aThreadIsIn(SYS_read, fd); }

// Waits until a thread of this process waits for input in `poll` (the reading thread's wait for
// its next line; no other thread of a test polls).
bool aThreadPolls() {
  const auto limit = Clock::now() + kReaderWait;
  while (!aThreadIsIn(SYS_poll)) {
    if (Clock::now() > limit) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A pipe whose read end the reader takes as its input.
class ReaderThreadTest : public ::testing::Test {
protected:
  void SetUp() override {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    readEnd_ = File(fdopen(fds[0], "r"));
    writeFd_ = fds[1];
  }
  void TearDown() override {
    if (writeFd_ >= 0) ::close(writeFd_);
  }
  void send(const std::string& text) {
    ASSERT_EQ(::write(writeFd_, text.data(), text.size()), ssize_t(text.size()));
  }
  void endInput() {
    ::close(writeFd_);
    writeFd_ = -1;
  }
  // Waits until the thread has ended.
  static bool ended(const std::shared_future<void>& end) {
    return end.wait_for(kReaderWait) == std::future_status::ready;
  }
  static std::optional<ToMasterMessage> next(MessageQueue<ToMasterMessage>& inbox) {
    return inbox.pop(Clock::now() + kReaderWait);
  }

  File readEnd_;
  int writeFd_ = -1;
};

TEST_F(ReaderThreadTest, PassesMessagesInOrderAndEndsAtItsFirstError) {
  MessageQueue<ToMasterMessage> inbox;
  std::shared_future<void> end;
  {
    Reader reader(lookup(), true, readEnd_.get());
    end = reader.threadEnd();
    reader.start(&inbox);
    send("{\"msg\":\"stop\",\"reason\":\"a\"}\n{\"msg\":\"stop\",\"reason\":\"b\"}\n{\"msg\":\"again\"}\n"
         "{\"msg\":\"stop\"}\n");
    for (const char* reason : {"a", "b"}) {
      std::optional<ToMasterMessage> message = next(inbox);
      ASSERT_TRUE(message && std::holds_alternative<ToMasterAbort>(*message));
      EXPECT_EQ(std::get<ToMasterAbort>(*message).reason, reason);
    }
    std::optional<ToMasterMessage> error = next(inbox);
    ASSERT_TRUE(error && std::holds_alternative<ToMasterError>(*error));
    EXPECT_EQ(std::get<ToMasterError>(*error).text,
              "Communication protocol error: Unknown type of message 'again'.");
  }
  // The line after the error is never read: the thread has ended without waiting for input.
  EXPECT_TRUE(ended(end));
  EXPECT_FALSE(inbox.pop(Clock::time_point::min()).has_value());
}

// A client's objective level is read as written: an integer beyond 64 bits, which only the text
// the parse kept tells from the double that holds it, is refused beyond the range of a double
// (was read as 1.797e+308), and one a double holds keeps its digits for the checker's messages;
// so does a level with a fraction or an exponent (1.50 and 6e8 were quoted 1.5 and 6e+08), and a
// level written -0 (was quoted 0).
TEST_F(ReaderThreadTest, ObjectiveLevelsKeepTheirWrittenDigits) {
  const std::string nines(400, '9');
  const std::string seventeen = "99999999999999999999";  // beyond 64 bits, not a double's value
  MessageQueue<ToMasterMessage> inbox;
  Reader reader(lookup(), true, readEnd_.get());
  reader.start(&inbox);
  send("{\"msg\":\"solution\",\"data\":{\"values\":[],\"objective\":[1," + seventeen +
       ",1.50,6e8,-0]}}\n{\"msg\":\"solution\",\"data\":{\"values\":[],\"objective\":" + nines +
       "}}\n");
  std::optional<ToMasterMessage> first = next(inbox);
  ASSERT_TRUE(first && std::holds_alternative<ToMasterSolutionFound>(*first));
  const Solution& s = *std::get<ToMasterSolutionFound>(*first).solution;
  EXPECT_EQ(s.writtenLevel(0), nullptr);
  const std::string written[] = {seventeen, "1.50", "6e8", "-0"};
  for (uint32_t level = 1; level < 5; ++level) {
    ASSERT_NE(s.writtenLevel(level), nullptr) << level;
    EXPECT_EQ(*s.writtenLevel(level), written[level - 1]);
  }
  std::optional<ToMasterMessage> second = next(inbox);
  ASSERT_TRUE(second && std::holds_alternative<ToMasterError>(*second));
  EXPECT_EQ(std::get<ToMasterError>(*second).text,
            "Error parsing solution: Value " + nines +
                " of the 'objective' field in the 'solution' message is beyond the range of a "
                "double.");
}

// The server destroys the master while the reading thread may still be blocked on its input. A
// line read after that must neither reach the destroyed inbox nor the reader's destroyed tables
// (under AddressSanitizer both were a use after free). The input may be closed once the thread's
// end is ready: the thread's last read comes before (the thread sanitizer saw the two unordered
// when the thread's share of the reader told its end).
TEST_F(ReaderThreadTest, LineReadAfterTheGateClosedIsDropped) {
  auto inbox = std::make_unique<MessageQueue<ToMasterMessage>>();
  std::shared_future<void> end;
  {
    Reader reader(lookup(), true, readEnd_.get());
    end = reader.threadEnd();
    reader.start(inbox.get());
    send("{\"msg\":\"stop\"}\n");
    std::optional<ToMasterMessage> first = next(*inbox);
    ASSERT_TRUE(first && std::holds_alternative<ToMasterAbort>(*first));
    // The gate closes once the thread waits for its next line (closed before, it ends at once).
    ASSERT_TRUE(aThreadPolls()) << "the thread never waited for its next line";
  }
  inbox.reset();
  EXPECT_NE(end.wait_for(std::chrono::seconds(0)), std::future_status::ready)
      << "the thread still waits for its next line";
  send("{\"msg\":\"solution\",\"data\":{\"values\":[{\"id\":9,\"value\":1}]}}\n");
  EXPECT_TRUE(ended(end));
  readEnd_.reset();
}

// The lines a client writes with its command come in the same read: the server's input holds them
// read ahead when the reading thread starts, and a solve that ended within milliseconds (a proof)
// left them uncounted. Once the solve asks for the end of the input, the thread delivers every
// whole line read ahead, leaves the line whose rest has not come, and ends without waiting for it.
TEST_F(ReaderThreadTest, TheEndOfTheInputTakesTheLinesReadAheadAndNothingMore) {
  MessageQueue<ToMasterMessage> inbox;
  send("{\"msg\":\"solve\"}\n{\"msg\":\"stop\",\"reason\":\"a\"}\n"
       "{\"msg\":\"stop\",\"reason\":\"b\"}\n{\"msg\":\"stop\",\"rea");
  // The command, read as the server reads it: the rest of the write is read ahead.
  rapidjson::Document command;
  Reader::readMessage(readEnd_.get(), command);
  int unread = -1;
  ASSERT_EQ(ioctl(writeFd_, FIONREAD, &unread), 0);
  ASSERT_EQ(unread, 0);
  std::shared_future<void> end;
  {
    Reader reader(lookup(), true, readEnd_.get());
    end = reader.threadEnd();
    reader.start(&inbox);
    reader.endInput();
    for (const char* reason : {"a", "b"}) {
      std::optional<ToMasterMessage> message = inbox.pop(Clock::time_point::min());
      ASSERT_TRUE(message && std::holds_alternative<ToMasterAbort>(*message));
      EXPECT_EQ(std::get<ToMasterAbort>(*message).reason, reason);
    }
    EXPECT_FALSE(inbox.pop(Clock::time_point::min()).has_value());
    // The rest of the last line comes too late: nothing more is taken.
    send("son\":\"c\"}\n{\"msg\":\"stop\"}\n");
  }
  EXPECT_TRUE(ended(end));
  EXPECT_FALSE(inbox.pop(Clock::time_point::min()).has_value());
  ASSERT_EQ(ioctl(writeFd_, FIONREAD, &unread), 0);
  EXPECT_EQ(unread, 25);
}

// The lines a client writes with its command are taken from the input with it, before any end
// of the solve, however late the reading thread gets to them: a search that ended within
// milliseconds, before the thread had delivered them, counted them unchecked as read after the
// end.
TEST_F(ReaderThreadTest, LinesTakenWithTheCommandCountAsTakenBeforeTheThreadRuns) {
  MessageQueue<ToMasterMessage> inbox;
  const std::string solution =
      "{\"msg\":\"solution\",\"data\":{\"values\":[{\"id\":4,\"value\":1}]}}\n";
  send("{\"msg\":\"solve\"}\n" + solution + solution);
  rapidjson::Document command;
  Reader::readMessage(readEnd_.get(), command);
  Reader reader(lookup(), true, readEnd_.get());
  // The end of the solve comes before the thread has delivered anything.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const Clock::time_point end = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  reader.start(&inbox);
  reader.endInput();
  for (int i = 0; i < 2; ++i) {
    std::optional<ToMasterMessage> message = inbox.pop(Clock::time_point::min());
    ASSERT_TRUE(message && std::holds_alternative<ToMasterSolutionFound>(*message));
    const InputCredit& credit = std::get<ToMasterSolutionFound>(*message).credit;
    ASSERT_NE(credit, nullptr);
    EXPECT_LT(credit->readAt, end) << "taken with the command, before the end";
  }
  // A line the thread takes from the file later counts from then on.
  MessageQueue<ToMasterMessage> later;
  Reader second(lookup(), true, readEnd_.get());
  second.start(&later);
  send(solution);
  std::optional<ToMasterMessage> message = next(later);
  ASSERT_TRUE(message && std::holds_alternative<ToMasterSolutionFound>(*message));
  EXPECT_GT(std::get<ToMasterSolutionFound>(*message).credit->readAt, end);
  // The thread ends before the fixture closes its input.
  second.endInput();
}

// What the server took before the solve began is checked at every end but a proof, however soon
// it comes: the document's warm start, and the client's lines that the command's read took
// along. A served run makes its master, whose start fixes the deadline, before its reader; at a
// time limit of 0 the end came at the master's start, before the reader's, so the lines, stamped
// with the reader's start, and the warm start, stamped with the master's, counted as taken after
// the end: "Ignoring 3 external solutions (not checked: the solve was ending).", no solution.
TEST_F(ReaderThreadTest, WhatCameWithTheCommandIsCheckedAtAnEndAtTheStart) {
  model::testing::ReadResult chain = model::testing::readText(testing::kChainModel);
  ASSERT_EQ(chain.error, "");
  Parameters parameters;
  parameters.timeLimit = 0;
  parameters.nbWorkers = 1;
  testing::OrderedReporter reporter;
  Master master(&reporter, parameters);
  // The optimum, then a worse one, each as the chain's intervals (ids 0 and 1) placed from a.
  const auto solution = [](int bStart) {
    return "{\"msg\":\"solution\",\"data\":{\"values\":[{\"id\":0,\"value\":{\"start\":0,"
           "\"end\":3}},{\"id\":1,\"value\":{\"start\":" +
           std::to_string(bStart) + ",\"end\":" + std::to_string(bStart + 4) +
           "}}],\"objective\":" + std::to_string(bStart + 4) + "}}\n";
  };
  send("{\"msg\":\"solve\"}\n" + solution(3) + solution(10));
  rapidjson::Document command;
  Reader::readMessage(readEnd_.get(), command);
  Reader reader(model::VariableIdLookup(chain.ids), true, readEnd_.get());
  reader.start(&master.inbox_, nullptr, &master);
  master.servesClient();
  master.setClientInputEnd([&reader] { reader.endInput(); });
  const SolveResult result = master.solve(*chain.model, -1);
  EXPECT_EQ(reporter.count("not checked"), 0u) << reporter.all();
  const long warmStart = reporter.indexOf("External solution 11 [Verified]");
  const long optimum = reporter.indexOf("External solution 7 [Verified]");
  const long worse = reporter.indexOf("Ignoring external solution 14 (does not improve");
  EXPECT_GE(warmStart, 0) << reporter.all();
  EXPECT_GT(optimum, warmStart) << reporter.all();
  EXPECT_GT(worse, optimum) << reporter.all();
  ASSERT_NE(result.bestSolution, nullptr);
  EXPECT_EQ(result.bestSolution->objectiveValue().level(0), 7);
  EXPECT_EQ(result.nbSolutions, 2u);
}

// Another reader of the same input (three `cat` on the server's pipe, say) may take the bytes
// that made the input look readable: the thread's read then waits for more. The end of the
// input waited for that read, past the time limit, until the client wrote again or closed its
// end; it now cuts the read short and returns at once.
TEST_F(ReaderThreadTest, TheEndOfTheInputCutsShortAReadLeftWaitingByAnotherReader) {
  const int fd = ::fileno(readEnd_.get());
  std::vector<pid_t> others;
  for (int i = 0; i < 3; ++i) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, writeFd_);
    char cat[] = "cat";
    char* argv[] = {cat, nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, "cat", &actions, nullptr, argv, environ) == 0) others.push_back(pid);
    posix_spawn_file_actions_destroy(&actions);
  }
  ASSERT_EQ(others.size(), 3u);
  struct Reap {
    std::vector<pid_t>& pids;
    ~Reap() {
      for (pid_t pid : pids) waitpid(pid, nullptr, 0);
    }
  } reap{others};
  MessageQueue<ToMasterMessage> inbox;
  Reader reader(lookup(), true, readEnd_.get());
  reader.start(&inbox);
  // Lines, until one the others took has left the thread waiting in its read. Where the cats
  // wake slower than the thread (on cores busy with other work) the thread may take a thousand
  // lines or more in a row before one slips past it: 2,000 tries failed 2 runs in 40 beside busy
  // processes.
  bool waits = false;
  for (int i = 0; i < 20000 && !waits; ++i) {
    send("{\"msg\":\"stop\"}\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    waits = aThreadReads(fd);
    if (waits) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      waits = aThreadReads(fd);
    }
  }
  std::atomic<bool> returned{false};
  std::thread end([&] {
    reader.endInput();
    returned = true;
  });
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(10);
  while (!returned && Clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const bool endedInTime = returned;
  // Lets a read that still waits go, and the others end: the end of the input.
  endInput();
  end.join();
  EXPECT_TRUE(waits) << "no line left the thread waiting in its read";
  EXPECT_TRUE(endedInTime) << "the end of the input waited for a read";
}

// The end of the input ends the thread without a word after its last line: a "stop" after the
// last line feed, which the end of the input ends instead, is no line (it acted).
TEST_F(ReaderThreadTest, EndOfInputEndsTheThreadAfterItsLastLine) {
  MessageQueue<ToMasterMessage> inbox;
  Reader reader(lookup(), true, readEnd_.get());
  reader.start(&inbox);
  send("{\"msg\":\"stop\",\"reason\":\"last\"}\n{\"msg\":\"stop\",\"reason\":\"cut\"}");
  endInput();
  std::optional<ToMasterMessage> stop = next(inbox);
  ASSERT_TRUE(stop && std::holds_alternative<ToMasterAbort>(*stop));
  EXPECT_EQ(std::get<ToMasterAbort>(*stop).reason, "last");
  // The reader object still lives; the thread ends by itself.
  EXPECT_TRUE(ended(reader.threadEnd()));
  EXPECT_FALSE(inbox.pop(Clock::time_point::min()).has_value());
}

// The reading thread on an input left non-blocking, its lines coming in pieces while the command
// runs: each read that finds nothing yet is waited for, and every line is delivered whole, in
// order; the end of the input then ends the thread without an error.
TEST_F(ReaderThreadTest, ANonBlockingInputIsWaitedFor) {
  const int fd = ::fileno(readEnd_.get());
  ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0);
  MessageQueue<ToMasterMessage> inbox;
  Reader reader(lookup(), true, readEnd_.get());
  reader.start(&inbox);
  // The last longer than a read of the input takes.
  const std::string reasons[] = {"a", "b", std::string(10000, 'c')};
  for (const std::string& reason : reasons) {
    const std::string line = "{\"msg\":\"stop\",\"reason\":\"" + reason + "\"}\n";
    // Each piece after a pause, so that the thread's read first finds nothing.
    const size_t piece = line.size() / 3 + 1;
    for (size_t at = 0; at < line.size(); at += piece) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
      send(line.substr(at, piece));
    }
  }
  for (const std::string& reason : reasons) {
    std::optional<ToMasterMessage> message = next(inbox);
    ASSERT_TRUE(message && std::holds_alternative<ToMasterAbort>(*message))
        << (message && std::holds_alternative<ToMasterError>(*message)
                ? std::get<ToMasterError>(*message).text
                : "");
    // A reason of more than a thousand bytes is quoted by its first thousand.
    const std::string quoted =
        reason.size() > Reader::kReasonQuoteBytes
            ? reason.substr(0, Reader::kReasonQuoteBytes) + "..."
            : reason;
    EXPECT_EQ(std::get<ToMasterAbort>(*message).reason, quoted);
  }
  endInput();
  EXPECT_TRUE(ended(reader.threadEnd()));
  EXPECT_FALSE(inbox.pop(Clock::time_point::min()).has_value());
}

}  // namespace
}  // namespace morvane::master
