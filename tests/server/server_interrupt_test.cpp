// What the server writes, and its exit status, when the client's side misbehaves: Ctrl-C while
// the input is awaited, once a solve has ended, two Ctrl-C in a row, and client text that is not
// UTF-8. Every test here runs build/corvala on a pipe and waits for lines or for the server's
// threads, never for a fixed time: the server's own writer waits on the test's small output
// pipe, so the test decides when the output moves on.
#include "base/json.h"  // before anything that includes RapidJSON

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "tests/server/server_process.h"

namespace morvane::testing {
namespace {

const std::string kInterruptHandshake = "{\"msg\":\"handshake\",\"version\":\"2024.1.0\"}\n";
const std::string kInterruptSolutionStart = "{\"msg\":\"solution\"";
// The output pipe's capacity: far less than one solution line of the model below.
constexpr int kInterruptPipeBytes = 4096;
// The server's threads once its one worker has ended: main, writer, reader (input stays open) and
// the Ctrl-C dispatcher.
constexpr int kInterruptThreadsAfterTheWorker = 4;

// `n` unit intervals on one noOverlap, solved by SetTimes with one worker: each solution line
// holds every interval (about 45 bytes each), and SetTimes keeps finding solutions until a limit
// or a stop.
std::string interruptSolveCommand(int n, const std::string& extraParameters) {
  std::string refs;
  std::string sequence;
  for (int i = 0; i < n; ++i) {
    refs += std::string(i ? "," : "") +
            R"({"func":"intervalVar","args":[],"lengthMin":1,"lengthMax":1,"endMax":100000})";
    sequence += std::string(i ? "," : "") + "{\"ref\":" + std::to_string(i) + "}";
  }
  return R"({"msg":"solve","model":[{"func":"noOverlap","args":[{"func":"sequenceVar","args":[[)" +
         sequence + "]]}]}],\"refs\":[" + refs +
         R"(],"parameters":{"searchType":"SetTimes","nbWorkers":1)" + extraParameters + "}}\n";
}

// A strict reader: JSON whose strings are valid UTF-8, an object with a string "msg".
std::string strictInterruptMsgOf(const std::string& line) {
  rapidjson::Document d;
  d.Parse<rapidjson::kParseValidateEncodingFlag>(line.c_str(), line.size());
  if (d.HasParseError() || !d.IsObject() || !d.HasMember("msg") || !d["msg"].IsString()) return "";
  return d["msg"].GetString();
}

size_t countInterruptMsg(const std::vector<std::string>& lines, const std::string& msg) {
  size_t n = 0;
  for (const std::string& line : lines) n += strictInterruptMsgOf(line) == msg;
  return n;
}

class ServerInterruptTest : public ScratchDirTest {};

// Ctrl-C while the server waits for its handshake or its command: no run is in progress, so it
// ends the server at once by SIGINT's default action. It used to wait for the input, run the
// command it brought and stop it, and a server waiting for a client that never wrote could not
// be ended by one Ctrl-C at all.
TEST_F(ServerInterruptTest, CtrlCWhileTheInputIsAwaitedEndsTheServer) {
  const std::string solve = interruptSolveCommand(400, "");
  struct Case {
    const char* label;
    std::string input;  // what the client has sent when the interrupt comes
  } cases[] = {
      {"before the handshake", ""},
      {"before the command", kInterruptHandshake},
      {"in the middle of the command", kInterruptHandshake + solve.substr(0, solve.size() / 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ServerProcess server(scratch_, {{}, true, false, 0});
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(server.send(c.input));
    std::string received;
    if (!c.input.empty()) received = server.readLine() + "\n";  // the reply: input is read
    ASSERT_TRUE(server.waitForBlockedRead());
    ASSERT_TRUE(server.interrupt());
    // Waited on before the output is read: a server that went on waiting for its input would
    // keep its output open for good. The bound only guards against that hang.
    EXPECT_EQ(server.wait(), 128 + SIGINT);
    EXPECT_TRUE(server.endedBySignal());
    EXPECT_EQ(received + server.readAll(), c.input.empty() ? "" : kInterruptHandshake);
  }
}

// Ctrl-C once the solve has ended, while its lines are still being written: it used to end the
// process with the default action (the master's handler was gone), cutting a solution line at
// the pipe's size and losing the summary.
TEST_F(ServerInterruptTest, CtrlCAfterTheSolveLeavesEveryLineWhole) {
  constexpr int kSolutions = 20;
  ServerProcess server(scratch_, {{}, true, false, kInterruptPipeBytes});
  ASSERT_TRUE(server.started());
  const std::string limit = ",\"solutionLimit\":" + std::to_string(kSolutions);
  ASSERT_TRUE(server.send(kInterruptHandshake + interruptSolveCommand(400, limit)));
  std::string received;
  for (int i = 0; i < kSolutions; ++i) received += server.readThrough(kInterruptSolutionStart);
  // The last solution line has begun; the worker ends at the solution limit and the master with
  // it, while most of that line waits for the test to read it.
  ASSERT_TRUE(server.waitForThreads(kInterruptThreadsAfterTheWorker));
  ASSERT_TRUE(server.interrupt());
  received += server.readAll();
  EXPECT_EQ(server.wait(), 0);
  const std::vector<std::string> lines = linesOf(received);
  for (const std::string& line : lines) {
    ASSERT_NE(strictInterruptMsgOf(line), "")
        << line.substr(0, 200) << " (" << line.size() << " bytes)";
  }
  EXPECT_EQ(countInterruptMsg(lines, "solution"), size_t(kSolutions));
  EXPECT_EQ(countInterruptMsg(lines, "warning"), 0u)
      << "the solve had ended: there was nothing to abort";
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(strictInterruptMsgOf(lines.back()), "summary");
  EXPECT_NE(lines.back().find("\"nbSolutions\":20,"), std::string::npos) << lines.back();
}

// A second Ctrl-C once the first has been handled (its solve has stopped: it has no limit, so
// only the first Ctrl-C can have ended its worker) ends the process at once, and no summary
// follows, although the master is gone and the output is still being written.
TEST_F(ServerInterruptTest, SecondCtrlCOnceTheFirstIsHandledEndsTheProcess) {
  ServerProcess server(scratch_, {{}, true, false, kInterruptPipeBytes});
  ASSERT_TRUE(server.started());
  ASSERT_TRUE(server.send(kInterruptHandshake + interruptSolveCommand(400, ",\"warningLevel\":2")));
  // Solving: solutions flood the pipe and wait there, queued behind it.
  server.readThrough(kInterruptSolutionStart);
  ASSERT_TRUE(server.interrupt());
  ASSERT_TRUE(server.waitForThreads(kInterruptThreadsAfterTheWorker));
  ASSERT_TRUE(server.interrupt());
  // Not read until the server has ended: on a busy machine the kernel may deliver the interrupt
  // late, and output read meanwhile would let the run finish first. A lost interrupt leaves the
  // server waiting on the pipe for good, and the bounded wait ends it (status -1).
  EXPECT_EQ(server.wait(), 130);
  const std::vector<std::string> lines = linesOf(server.readAll());
  std::string shape;  // what was received, for a failure message
  for (const std::string& line : lines) {
    shape += strictInterruptMsgOf(line) + "(" + std::to_string(line.size()) + ") ";
  }
  EXPECT_EQ(countInterruptMsg(lines, "summary"), 0u) << shape;
}

// Bytes that are not UTF-8 in client text that the server quotes: the handshake's "msg" in the
// final error line, an unknown message during a solve in a streamed "error", the document's names
// in "log" lines and in "textModel". Each answer must be JSON to a strict reader, with U+FFFD in
// place of the bad bytes.
TEST_F(ServerInterruptTest, ClientTextThatIsNotUtf8IsAnsweredInUtf8) {
  const std::string bad = "\xFF\xC3(";
  const std::string fffd = "\xEF\xBF\xBD";
  const std::string smallModel = R"("model":[{"func":"intLe","args":[{"ref":0},3]}],)"
                                 R"("refs":[{"func":"intVar","args":[],"min":0,"max":5,"name":"x)" +
                                 bad + R"("}],"name":"m)" + bad + "\"";
  struct Case {
    const char* label;
    std::string input;
    std::string answer;  // the "msg" of the line that quotes the text
    int status;
  } cases[] = {
      {"handshake", "{\"msg\":\"hello" + bad + "\"}\n", "error", 1},
      {"message during a solve",
       kInterruptHandshake + interruptSolveCommand(8, "") + "{\"msg\":\"stop" + bad + "\"}\n",
       "error", 0},
      {"names in the log", kInterruptHandshake + "{\"msg\":\"solve\"," + smallModel + "}\n",
       "log", 0},
      {"names in the text model", kInterruptHandshake + "{\"msg\":\"toText\"," + smallModel + "}\n",
       "textModel", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const ServerOutcome run = serve(scratch_, c.input);
    EXPECT_EQ(run.status, c.status);
    bool quoted = false;
    for (const std::string& line : run.lines) {
      ASSERT_NE(strictInterruptMsgOf(line), "") << line;
      quoted = quoted || (strictInterruptMsgOf(line) == c.answer &&
                          line.find(fffd + "(") != std::string::npos);
    }
    EXPECT_TRUE(quoted) << "no \"" << c.answer << "\" line quotes the text";
  }
}

}  // namespace
}  // namespace morvane::testing
