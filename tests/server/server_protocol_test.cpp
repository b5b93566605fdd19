// The program as a server: build/corvala without --model, fed JSON lines on standard input.
// Covers the handshake and command errors with their final line and status, the answers of the
// four commands, client messages during a solve and during a long presolve or propagation,
// colours, and the end of the run when the client goes away or reads slowly from a non-blocking
// pipe.
#include "base/json.h"  // before anything that includes RapidJSON

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <limits>
#include <memory>
#include <sstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "master/server.h"
#include "params/parameters.h"
#include "tests/server/server_process.h"
#include "tests/writer/node_check.h"

namespace morvane::testing {
namespace {

const std::string kHandshake = "{\"msg\":\"handshake\",\"version\":\"2024.1.0\"}";
const std::string kReply = "{\"msg\":\"handshake\",\"version\":\"2024.1.0\"}";

std::string finalError(const std::string& text) {
  return "{\"msg\":\"error\",\"data\":\"" + text + "\"}";
}

// A command line: `msg` with the members of a model document.
std::string command(const std::string& msg, const std::string& members) {
  return "{\"msg\":\"" + msg + "\"," + members + "}\n";
}

// Two intervals of lengths 3 and 4 ending by 10 (the second by `endMax1`), the first before the
// second.
std::string precedence(int endMax1) {
  return "\"model\":[{\"func\":\"endBeforeStart\",\"args\":[{\"ref\":0},{\"ref\":1}]}],"
         "\"refs\":[{\"func\":\"intervalVar\",\"args\":[],\"lengthMin\":3,\"lengthMax\":3,"
         "\"endMax\":10},{\"func\":\"intervalVar\",\"args\":[],\"lengthMin\":4,\"lengthMax\":4,"
         "\"endMax\":" +
         std::to_string(endMax1) + "}]";
}

// Eight unit intervals on one noOverlap within [0, 1000], without a time limit: SetTimes
// enumerates their orders and positions, far longer than any test waits, so the solve ends only
// when it is told to.
const std::string kLongSolve =
    "\"model\":[{\"func\":\"noOverlap\",\"args\":[{\"func\":\"sequenceVar\",\"args\":[["
    "{\"ref\":0},{\"ref\":1},{\"ref\":2},{\"ref\":3},{\"ref\":4},{\"ref\":5},{\"ref\":6},"
    "{\"ref\":7}]]}]}],\"refs\":["
    "{\"func\":\"intervalVar\",\"args\":[],\"lengthMin\":1,\"lengthMax\":1,\"endMax\":1000},"
    "{\"func\":\"intervalVar\",\"args\":[],\"lengthMin\":1,\"lengthMax\":1,\"endMax\":1000},"
    "{\"func\":\"intervalVar\",\"args\":[],\"lengthMin\":1,\"lengthMax\":1,\"endMax\":1000},"
    "{\"func\":\"intervalVar\",\"args\":[],\"lengthMin\":1,\"lengthMax\":1,\"endMax\":1000},"
    "{\"func\":\"intervalVar\",\"args\":[],\"lengthMin\":1,\"lengthMax\":1,\"endMax\":1000},"
    "{\"func\":\"intervalVar\",\"args\":[],\"lengthMin\":1,\"lengthMax\":1,\"endMax\":1000},"
    "{\"func\":\"intervalVar\",\"args\":[],\"lengthMin\":1,\"lengthMax\":1,\"endMax\":1000},"
    "{\"func\":\"intervalVar\",\"args\":[],\"lengthMin\":1,\"lengthMax\":1,\"endMax\":1000}],"
    "\"parameters\":{\"searchType\":\"SetTimes\",\"nbWorkers\":1,\"logLevel\":0}";

// x < y and y < x over 0..1073741823, without a time limit: root propagation walks both bounds
// up one at a time for seconds (twelve on a quick machine) before it finds the cycle infeasible.
const std::string kLongCycle =
    R"("model":[{"func":"intLt","args":[{"ref":0},{"ref":1}]},)"
    R"({"func":"intLt","args":[{"ref":1},{"ref":0}]}],)"
    R"("refs":[{"func":"intVar","args":[],"min":0,"max":1073741823},)"
    R"({"func":"intVar","args":[],"min":0,"max":1073741823}],"parameters":{"nbWorkers":1})";

// Eight unit intervals on one noOverlap within [0, 1000] and an integer at most 3, maximising
// the integer, then the sum of the starts: SetTimes does not prove it in any time a test waits.
// `parameters`: more members of its "parameters", each after a comma.
std::string maxStarts(const std::string& parameters) {
  std::string refs, starts;
  for (int k = 0; k < 8; ++k) {
    refs += R"({"func":"intervalVar","args":[],"lengthMin":1,"lengthMax":1,"endMax":1000},)";
    starts += std::string(k == 0 ? "" : ",") + R"({"func":"startOf","args":[{"ref":)" +
              std::to_string(k) + "}]}";
  }
  return R"("model":[{"func":"noOverlap","args":[{"func":"sequenceVar","args":[[)"
         R"({"ref":0},{"ref":1},{"ref":2},{"ref":3},{"ref":4},{"ref":5},{"ref":6},{"ref":7}]]}]},)"
         R"({"func":"intLe","args":[{"ref":8},3]}],"refs":[)" + refs +
         R"({"func":"intVar","args":[],"min":0,"max":5}],"objective":{"func":"maximizeConsecutively",)"
         R"("args":[[{"ref":8},{"func":"intSum","args":[[)" + starts + R"(]]}]]},)"
         R"("parameters":{"searchType":"SetTimes","nbWorkers":1)" + parameters + "}";
}

// The values of the eight intervals of `maxStarts` placed one after the other from 0, each
// followed by a comma.
std::string maxStartsValues() {
  std::string values;
  for (int k = 0; k < 8; ++k) {
    values += R"({"id":)" + std::to_string(k) + R"(,"value":{"start":)" + std::to_string(k) +
              R"(,"end":)" + std::to_string(k + 1) + "}},";
  }
  return values;
}

rapidjson::Document parse(const std::string& line) {
  rapidjson::Document document;
  document.Parse(line.c_str());
  return document;
}

std::string msgOf(const std::string& line) {
  const rapidjson::Document d = parse(line);
  if (d.HasParseError() || !d.IsObject() || !d.HasMember("msg") || !d["msg"].IsString()) return "";
  return d["msg"].GetString();
}

// The lines whose "msg" is `msg`.
std::vector<std::string> linesWith(const std::vector<std::string>& lines, const std::string& msg) {
  std::vector<std::string> found;
  for (const std::string& line : lines) {
    if (msgOf(line) == msg) found.push_back(line);
  }
  return found;
}

// The "data" text of each line whose "msg" is `msg`.
std::vector<std::string> dataOf(const std::vector<std::string>& lines, const std::string& msg) {
  std::vector<std::string> texts;
  for (const std::string& line : linesWith(lines, msg)) {
    texts.push_back(parse(line)["data"].GetString());
  }
  return texts;
}

std::string compact(const rapidjson::Value& value) {
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  value.Accept(writer);
  return buffer.GetString();
}

class ServerProtocolTest : public ScratchDirTest {};

TEST_F(ServerProtocolTest, ErrorsThatEndTheRunGiveOneFinalLineAndStatusOne) {
  struct Case {
    std::string input;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {finalError("Communication protocol error: unexpected EOF while reading input stream.")}},
      {kHandshake + "\n",
       {kReply, finalError("Communication protocol error: unexpected EOF while reading input stream.")}},
      {"\n", {finalError("Communication protocol error: invalid JSON message.")}},
      // A NUL byte after the value used to end the text there: the junk behind it went unread.
      {kHandshake + std::string(1, '\0') + "garbage{{{\n",
       {finalError("Communication protocol error: invalid JSON message.")}},
      {kHandshake + "\n" + command("toText", precedence(10)).insert(10, 1, '\0'),
       {kReply, finalError("Communication protocol error: invalid JSON message.")}},
      {"[1,2]\n",
       {finalError("Communication protocol error: 'msg' field in the message is missing or is not "
                   "a string.")}},
      {"{\"msg\":\"hello\"}\n",
       {finalError("Communication protocol error: expected 'handshake' message, got 'hello'.")}},
      // A client's text comes back as written, its control characters JSON-escaped: it was
      // sent as the text \x01, which a client decoded as four characters.
      {"{\"msg\":\"he\\\"llo\\u0001\"}\n",
       {finalError("Communication protocol error: expected 'handshake' message, got "
                   "'he\\\"llo\\u0001'.")}},
      // A NUL inside a name used to end the error text there: the name comes whole, the NUL
      // written as an escape.
      {"{\"msg\":\"hand\\u0000shake\"}\n",
       {finalError("Communication protocol error: expected 'handshake' message, got "
                   "'hand\\\\u0000shake'.")}},
      {kHandshake + "\n" +
           command("solve", "\"model\":[{\"func\":\"ab\\u0000cd\",\"args\":[]}],\"refs\":[]"),
       {kReply, finalError("Unknown function 'ab\\\\u0000cd'.")}},
      {"{\"msg\":\"handshake\",\"version\":2024}\n",
       {finalError("Communication protocol error: Invalid version number in handshake message.")}},
      {"{\"msg\":\"handshake\"}\n",
       {finalError("Communication protocol error: Invalid version number in handshake message.")}},
      {"{\"msg\":\"handshake\",\"version\":\"2023.9.0\"}\n",
       {finalError("Version mismatch. Server version is 2024.1.0, client version is 2023.9.0.")}},
      {kHandshake + "\n" + command("Solve", precedence(10)),
       {kReply, finalError("Communication protocol error: unknown command message, got 'Solve'.")}},
      {kHandshake + "\n{\"msg\":\"solve\",\"refs\":[]}\n",
       {kReply, finalError("Missing field 'model'.")}},
      // An integer beyond 64 bits in the command: quoted as written in the range message. Was
      // described as "floating-point value 1e+23".
      {kHandshake + "\n" +
           command("solve",
                   "\"model\":[{\"func\":\"intLe\",\"args\":[{\"func\":\"intPlus\","
                   "\"args\":[{\"ref\":0},1]},100000000000000000000000]}],"
                   "\"refs\":[{\"func\":\"intVar\",\"args\":[]}]"),
       {kReply, finalError("intLe: parameter 2: Value 100000000000000000000000 of an integer "
                           "constant is out of range -2147483648..2147483647.")}},
      // Too long for a double: was "invalid JSON message".
      {kHandshake + "\n" +
           command("solve",
                   "\"model\":[{\"func\":\"intLe\",\"args\":[{\"func\":\"intPlus\","
                   "\"args\":[{\"ref\":0},1]}," + std::string(400, '9') + "]}],"
                   "\"refs\":[{\"func\":\"intVar\",\"args\":[]}]"),
       {kReply, finalError("intLe: parameter 2: Value " + std::string(400, '9') +
                           " of an integer constant is out of range -2147483648..2147483647.")}},
      // A decimal whose nearest double is infinite, as 1e309 is: was a time limit of infinity.
      {kHandshake + "\n" +
           command("solve", precedence(10) + ",\"parameters\":{\"timeLimit\":1.8e308}"),
       {kReply, finalError("Communication protocol error: invalid JSON message.")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    const ServerOutcome run = serve(scratch_, c.input);
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.lines, c.lines);
    EXPECT_EQ(run.errors, "");
  }
}

// A standard exception from the command (here the parameters' consistency check: a NaN
// tolerance differs from itself in the worker's override) is an error of the run like any other;
// it used to leave the client without a final line. No option or document gives a NaN tolerance
// any more, so the run is served in this process with the NaN written into the template.
TEST_F(ServerProtocolTest, StandardExceptionFromTheCommandGivesTheFinalLine) {
  const std::string document = precedence(10) + ",\"parameters\":{\"workers\":[{}]}";
  std::string input = kHandshake + "\n" + command("solve", document);
  Parameters parameters;
  parameters.workerTemplate.relativeGapTolerance = std::numeric_limits<double>::quiet_NaN();
  std::FILE* in = fmemopen(input.data(), input.size(), "r");
  ASSERT_NE(in, nullptr);
  std::ostringstream out;
  std::shared_future<void> readerEnd;
  EXPECT_FALSE(runServer(parameters, in, out, &readerEnd));
  if (readerEnd.valid()) readerEnd.wait();
  std::fclose(in);
  const std::vector<std::string> lines = linesOf(out.str());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines.front(), kReply);
  EXPECT_EQ(lines.back(),
            finalError("Parameter RelativeGapTolerance has different values for different workers."));
}

TEST_F(ServerProtocolTest, ToTextAnswersOneTextModel) {
  const ServerOutcome run = serve(scratch_, kHandshake + "\n" + command("toText", precedence(10)));
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), 2u);
  EXPECT_EQ(run.lines[0], kReply);
  const rapidjson::Document answer = parse(run.lines[1]);
  ASSERT_EQ(msgOf(run.lines[1]), "textModel") << run.lines[1];
  const std::string text = answer["data"].GetString();
  EXPECT_NE(text.find("endBeforeStart("), std::string::npos) << text;
  EXPECT_EQ(text.back(), '\n');
}

TEST_F(ServerProtocolTest, ToJSAnswersAProgramThatParses) {
  ASSERT_TRUE(nodeAvailable()) << "node is needed for this test: scripts/setup.sh installs it";
  // Names that start with a digit, alone or once their other characters are dropped; the model's
  // own name lives inside a string.
  const std::string document =
      "\"name\":\"9 lives\",\"model\":[{\"func\":\"endBeforeStart\",\"args\":[{\"ref\":0},"
      "{\"ref\":1}]},{\"func\":\"endBeforeStart\",\"args\":[{\"ref\":1},{\"ref\":2}]}],"
      "\"refs\":[{\"func\":\"intervalVar\",\"args\":[],\"name\":\"1abc\"},"
      "{\"func\":\"intervalVar\",\"args\":[],\"name\":\"-2 x\"},"
      "{\"func\":\"intervalVar\",\"args\":[],\"name\":\"ok\"}],"
      "\"parameters\":{\"timeLimit\":5}";
  const ServerOutcome run = serve(scratch_, kHandshake + "\n" + command("toJS", document));
  EXPECT_EQ(run.status, 0);
  ASSERT_EQ(run.lines.size(), 2u);
  ASSERT_EQ(msgOf(run.lines[1]), "textModel") << run.lines[1];
  const std::string program = parse(run.lines[1])["data"].GetString();
  EXPECT_EQ(nodeCheck(program), "") << program;
  EXPECT_NE(program.find("let _1abc$"), std::string::npos) << program;
  EXPECT_NE(program.find("let _2x$"), std::string::npos) << program;
  EXPECT_NE(program.find("m.setName(\"9lives\")"), std::string::npos) << program;
  EXPECT_NE(program.find(".setName(\"1abc\")"), std::string::npos) << program;
}

// Small documents and the root domains "propagate" answers for them, by variable id. Every
// propagator that converts today is checked end to end here.
TEST_F(ServerProtocolTest, PropagateAnswersTheRootDomains) {
  const std::string interval = "{\"func\":\"intervalVar\",\"args\":[]";
  struct Case {
    const char* name;
    std::string document;
    std::map<unsigned, std::string> domains;  // empty: infeasible
  } cases[] = {
      {"precedence", precedence(10),
       {{0, R"({"presence":1,"startMin":0,"startMax":3,"endMin":3,"endMax":6,"lengthMin":3,"lengthMax":3})"},
        {1, R"({"presence":1,"startMin":3,"startMax":6,"endMin":7,"endMax":10,"lengthMin":4,"lengthMax":4})"}}},
      {"infeasible precedence", precedence(6), {}},
      {"optional interval that cannot precede",
       R"("model":[{"func":"endBeforeStart","args":[{"ref":0},{"ref":1}]}],"refs":[)" + interval +
           R"(,"status":0,"lengthMin":5,"lengthMax":5},)" + interval +
           R"(,"lengthMin":1,"lengthMax":1,"endMax":4}])",
       {{0, R"({"presence":2})"},
        {1, R"({"presence":1,"startMin":0,"startMax":3,"endMin":1,"endMax":4,"lengthMin":1,"lengthMax":1})"}}},
      {"absent interval, bounds at their defaults left out",
       R"("model":[{"func":"endBeforeStart","args":[{"ref":0},{"ref":1}]}],"refs":[)" + interval +
           R"(,"status":2},)" + interval + "}]",
       {{0, R"({"presence":2})"}, {1, R"({"presence":1,"startMin":0,"endMin":0,"lengthMax":715827882})"}}},
      {"noOverlap orders the intervals",
       R"("model":[{"func":"noOverlap","args":[{"func":"sequenceVar","args":[[{"ref":0},{"ref":1}]]}]}],"refs":[)" +
           interval + R"(,"lengthMin":3,"lengthMax":3,"startMax":1},)" + interval +
           R"(,"lengthMin":4,"lengthMax":4,"endMax":8}])",
       {{0, R"({"presence":1,"startMin":0,"startMax":1,"endMin":3,"endMax":4,"lengthMin":3,"lengthMax":3})"},
        {1, R"({"presence":1,"startMin":3,"startMax":4,"endMin":7,"endMax":8,"lengthMin":4,"lengthMax":4})"}}},
      {"alternative with one candidate left",
       R"("model":[{"func":"alternative","args":[{"ref":0},[{"ref":1},{"ref":2}]]}],"refs":[)" +
           interval + "}," + interval + R"(,"status":0,"startMin":5,"lengthMin":2,"lengthMax":3},)" +
           interval + R"(,"status":2}])",
       {{0, R"({"presence":1,"startMin":5,"startMax":715827880,"endMin":7,"lengthMin":2,"lengthMax":3})"},
        {1, R"({"presence":1,"startMin":5,"startMax":715827880,"endMin":7,"lengthMin":2,"lengthMax":3})"},
        {2, R"({"presence":2})"}}},
      {"span covers its intervals",
       R"("model":[{"func":"span","args":[{"ref":0},[{"ref":1},{"ref":2}]]}],"refs":[)" + interval +
           "}," + interval + R"(,"startMin":2,"startMax":2,"lengthMin":2,"lengthMax":2},)" +
           interval + R"(,"startMin":6,"startMax":6,"lengthMin":1,"lengthMax":1}])",
       {{0, R"({"presence":1,"startMin":2,"startMax":2,"endMin":7,"endMax":7,"lengthMin":5,"lengthMax":5})"},
        {1, R"({"presence":1,"startMin":2,"startMax":2,"endMin":4,"endMax":4,"lengthMin":2,"lengthMax":2})"},
        {2, R"({"presence":1,"startMin":6,"startMax":6,"endMin":7,"endMax":7,"lengthMin":1,"lengthMax":1})"}}},
      {"pulses under a capacity push the later one",
       R"("model":[{"func":"cumulLe","args":[{"func":"cumulSum","args":[[{"func":"pulse","args":)"
       R"([{"ref":0},2]},{"func":"pulse","args":[{"ref":1},2]}]]},3]}],"refs":[)" + interval +
           R"(,"startMax":0,"lengthMin":5,"lengthMax":5},)" + interval +
           R"(,"lengthMin":5,"lengthMax":5,"endMax":20}])",
       {{0, R"({"presence":1,"startMin":0,"startMax":0,"endMin":5,"endMax":5,"lengthMin":5,"lengthMax":5})"},
        {1, R"({"presence":1,"startMin":5,"startMax":15,"endMin":10,"endMax":20,"lengthMin":5,"lengthMax":5})"}}},
      {"integer variables below a constant and below an interval's start",
       R"("model":[{"func":"intLe","args":[{"ref":0},3]},{"func":"intLe","args":[{"ref":2},)"
       R"({"func":"startOf","args":[{"ref":1}]}]}],"refs":[{"func":"intVar","args":[],"min":1,)"
       R"("max":9},)" + interval + R"(,"startMax":4},{"func":"intVar","args":[]}])",
       {{0, R"({"presence":1,"min":1,"max":3})"},
        {1, R"({"presence":1,"startMin":0,"startMax":4,"endMin":0,"lengthMax":715827882})"},
        {2, R"({"presence":1,"min":0,"max":4})"}}},
      // Was infeasible: the points lie 1200000100 apart, beyond the value range, and only the
      // optional delay's absence lets the precedence hold.
      {"an optional delay between points too far apart",
       R"("model":[{"func":"endBeforeStart","args":[{"ref":0},{"ref":1},{"ref":2}]}],"refs":[)" +
           interval + R"(,"startMin":600000000,"startMax":600000000,"lengthMin":100,"lengthMax":100},)" +
           interval + R"(,"startMin":-600000000,"startMax":-600000000,"lengthMin":1,"lengthMax":1},)"
           R"({"func":"intVar","args":[],"min":0,"max":1,"status":0}])",
       {{0, R"({"presence":1,"startMin":600000000,"startMax":600000000,"endMin":600000100,"endMax":600000100,"lengthMin":100,"lengthMax":100})"},
        {1, R"({"presence":1,"startMin":-600000000,"startMax":-600000000,"endMin":-599999999,"endMax":-599999999,"lengthMin":1,"lengthMax":1})"},
        {2, R"({"presence":2})"}}},
      // Was the error "Conversion not implemented: square(x_0)".
      {"the square of an optional operand below 0",
       R"("model":[{"func":"intLt","args":[{"func":"intSquare","args":[{"ref":0}]},0]}],)"
       R"("refs":[{"func":"intVar","args":[],"min":0,"max":10,"status":0}])",
       {{0, R"({"presence":2})"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ServerOutcome run = serve(scratch_, kHandshake + "\n" + command("propagate", c.document));
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), 2u) << (run.lines.empty() ? "" : run.lines.back());
    ASSERT_EQ(msgOf(run.lines[1]), "domains") << run.lines[1];
    const rapidjson::Document answer = parse(run.lines[1]);
    const rapidjson::Value& data = answer["data"];
    EXPECT_FALSE(data["error"].GetBool());
    EXPECT_FALSE(data["limitHit"].GetBool());
    if (c.domains.empty()) {
      EXPECT_TRUE(data["infeasible"].GetBool());
      EXPECT_TRUE(data["domains"].IsNull());
      continue;
    }
    EXPECT_FALSE(data["infeasible"].GetBool());
    ASSERT_TRUE(data["domains"].IsArray()) << run.lines[1];
    std::map<unsigned, std::string> domains;
    for (const rapidjson::Value& entry : data["domains"].GetArray()) {
      domains[entry["id"].GetUint()] = compact(entry["domain"]);
    }
    EXPECT_EQ(domains, c.domains);
  }
}

TEST_F(ServerProtocolTest, SolveOfTheJobShopExample) {
  const std::string example = slurp(CORVALA_EXAMPLES_DIR "/jobshop_3x3.json");
  ASSERT_FALSE(example.empty());
  rapidjson::Document document = parse(example);
  document.AddMember("msg", "solve", document.GetAllocator());
  const ServerOutcome run = serve(scratch_, kHandshake + "\n" + compact(document) + "\n",
                                  {"--searchType", "SetTimes", "--nbWorkers", "1"});
  // The example must convert: any error line here is the fault this test guards against.
  EXPECT_EQ(linesWith(run.lines, "error"), std::vector<std::string>{});
  EXPECT_EQ(run.status, 0);
  EXPECT_FALSE(linesWith(run.lines, "log").empty());
  const std::vector<std::string> solutions = linesWith(run.lines, "solution");
  ASSERT_FALSE(solutions.empty());
  const rapidjson::Document best = parse(solutions.back());
  EXPECT_TRUE(best["data"]["verifiedOK"].GetBool());
  EXPECT_NE(solutions.back().find("\"objective\":11.0,"), std::string::npos) << solutions.back();
  const rapidjson::Value& values = best["data"]["values"];
  ASSERT_EQ(values.Size(), 9u);
  for (const rapidjson::Value& v : values.GetArray()) {
    EXPECT_TRUE(v["value"].IsObject() && v["value"].HasMember("start") && v["value"].HasMember("end"));
  }
  ASSERT_EQ(msgOf(run.lines.back()), "summary");
  const rapidjson::Document summary = parse(run.lines.back());
  const rapidjson::Value& data = summary["data"];
  EXPECT_TRUE(data["proof"].GetBool());
  EXPECT_FALSE(data["error"].GetBool());
  EXPECT_EQ(std::string(data["solver"].GetString()), "Corvala 2024.1.0");
  EXPECT_EQ(std::string(data["objectiveSense"].GetString()), "minimize");
  EXPECT_NE(run.lines.back().find("\"lowerBound\":11.0"), std::string::npos) << run.lines.back();
}

TEST_F(ServerProtocolTest, SolveEndsOnItsOwnWhenInputEnds) {
  // One solution, then the proof that there are no more (presolve finds the SetTimes dominance
  // rule valid for this model, so the search keeps only the earliest schedule); end of input
  // right after the command changes nothing.
  const ServerOutcome run = serve(
      scratch_, kHandshake + "\n" + command("solve", precedence(10)),
      {"--searchType", "SetTimes", "--nbWorkers", "1", "--logLevel", "0"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(linesWith(run.lines, "solution").size(), 1u);
  EXPECT_TRUE(linesWith(run.lines, "error").empty());
  EXPECT_TRUE(linesWith(run.lines, "warning").empty());
  ASSERT_EQ(msgOf(run.lines.back()), "summary");
  EXPECT_NE(run.lines.back().find("\"nbSolutions\":1,\"proof\":true,"), std::string::npos);
}

// A "stop" ends the solve with its warning, which quotes the reason; a reason of megabytes is
// quoted by its first thousand bytes, cut before a character rather than inside it (the whole
// reason went into the warning, holding the summary back for seconds); a NUL in it is written as
// the text \u0000, as in every quoted client text (the warning ended at the NUL: "Abort requested
// (ab"). Any other character of a reason or of the model's name comes back as the client wrote
// it: an ESC, U+0001 and a line break came back as the texts \x1b, \x01 and \n, an ESC and the
// typed \x1b alike.
TEST_F(ServerProtocolTest, StopDuringASolveAbortsIt) {
  std::string euros;
  for (int i = 0; i < 1000000; ++i) euros += "\u20ac";  // three bytes each
  const std::string quoted = euros.substr(0, 999) + "...";
  const std::string controls = R"(\u001b\u0001\n\\x1b\u0000)";  // as a JSON string writes them
  const std::string decoded = "\x1b\x01\n\\x1b\\u0000";        // as a client decodes them back
  struct Case {
    std::string reason;  // as the client's line writes it
    std::string warning;
    std::string name = "";   // the model's name as the command writes it, if any
    std::string input = "";  // then the log's "Input:" line as the client decodes it
  } cases[] = {{"r", "Abort requested (r)\\n"},
               {euros, "Abort requested (" + quoted + ")\\n"},
               {R"(ab\u0000cd)", R"(Abort requested (ab\\u0000cd)\n)"},
               {"a" + controls + "z", R"(Abort requested (a\u001B\u0001\n\\x1b\\u0000z)\n)",
                "m" + controls + "n", "Input: m" + decoded + "n\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason.size());
    std::string document = kLongSolve;
    if (!c.name.empty()) {
      // The log's "Input:" line quotes the name; the other rows keep the log off.
      document = "\"name\":\"" + c.name + "\"," + document;
      document.replace(document.find("\"logLevel\":0"), 12, "\"logLevel\":1");
    }
    const ServerOutcome run =
        serve(scratch_, kHandshake + "\n" + command("solve", document) +
                            "{\"msg\":\"stop\",\"reason\":\"" + c.reason + "\"}\n");
    EXPECT_EQ(run.status, 0);
    const std::vector<std::string> warnings = linesWith(run.lines, "warning");
    ASSERT_EQ(warnings.size(), 1u);
    const std::string expected =
        R"({"msg":"warning","data":")" + c.warning + R"(","prefix":"Warning: "})";
    EXPECT_TRUE(warnings[0] == expected)
        << warnings[0].substr(0, 100) << "... (" << warnings[0].size() << " bytes)";
    if (!c.input.empty()) {
      const std::vector<std::string> logs = dataOf(run.lines, "log");
      const auto input = std::find_if(logs.begin(), logs.end(), [](const std::string& text) {
        return text.rfind("Input:", 0) == 0;
      });
      ASSERT_NE(input, logs.end());
      EXPECT_EQ(input->substr(0, c.input.size()), c.input);
    }
    EXPECT_TRUE(linesWith(run.lines, "error").empty());
    ASSERT_EQ(msgOf(run.lines.back()), "summary");
    EXPECT_NE(run.lines.back().find("\"error\":false"), std::string::npos) << run.lines.back();
  }
}

// A client's "solution" with a misstated lexicographic objective is refused and logged, the
// refusal quoting the level as the client wrote it; one beyond the range of a double is an error
// of the solve. Each was "External solution [7; 28] [Verified]" and became the best solution, the
// 400-digit level read as 1.797e+308. The solve (eight unit intervals whose starts are
// maximised, which SetTimes does not prove in any time a test waits) ends at the client's stop,
// sent once the solution is answered.
TEST_F(ServerProtocolTest, ClientSolutionWithAMisstatedLexicographicObjectiveIsRefused) {
  const std::string solve = command("solve", maxStarts(""));
  const std::string values = maxStartsValues();
  const std::string nines(400, '9');
  struct Case {
    std::string objective;
    std::string error;  // the "data" of the error line
  } cases[] = {
      {"[7,28]", "Objective value 7 in the solution is incorrect. Correct value is 2.\\n"},
      {"[2,29]", "Objective value 29 in the solution is incorrect. Correct value is 28.\\n"},
      {"[2]", "Invalid objective size in the solution.\\n"},
      {"[99999999999999999,28]",
       "Objective value 99999999999999999 in the solution is incorrect. Correct value is 2.\\n"},
      {"[" + nines + ",28]", "Error parsing solution: Value " + nines +
                                  " of item 0 of the 'objective' field in the 'solution' message "
                                  "is beyond the range of a double.\\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.objective.substr(0, 30));
    ServerProcess run(scratch_, {{}, true});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.send(kHandshake + "\n" + solve + R"({"msg":"solution","data":{"values":[)" +
                         values + R"({"id":8,"value":2}],"objective":)" + c.objective + "}}\n"));
    // The stop once the solution is answered: a stop read before the master reaches it ends the
    // solve, and a solve that is ending checks no further client solution.
    std::vector<std::string> lines;
    for (std::string line = run.readLine(); !line.empty(); line = run.readLine()) {
      lines.push_back(line);
      if (msgOf(line) == "error") break;
    }
    run.send(R"({"msg":"stop"})" "\n");  // the error of a solution that cannot be read ends it
    for (const std::string& line : linesOf(run.readAll())) lines.push_back(line);
    EXPECT_EQ(run.wait(), 0);
    const std::vector<std::string> errors = linesWith(lines, "error");
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors[0].substr(0, errors[0].find("\\n") + 2),
              R"({"msg":"error","data":")" + c.error);
    bool external = false;
    for (const std::string& line : linesWith(lines, "log")) {
      external = external || line.find("External solution") != std::string::npos;
    }
    EXPECT_FALSE(external);
  }
}

// A line ends with its line feed: text that the end of the input ends instead is the end of the
// input. A handshake or a command written so is an unexpected end of the input (the command was
// solved); during a solve such text is neither acted on, answered, counted nor an error, and the
// solve runs to its own end, here its time limit: a "stop" written so stopped the solve, a fifth
// solution was answered or counted in some runs and missing in others, and half a line from a
// client that died while writing it ended the solve at once in error.
TEST_F(ServerProtocolTest, TextAfterTheLastLineFeedIsTheEndOfTheInput) {
  // A solution of objective [2, 28]: the first is answered as the best or as not improving, the
  // others as not improving.
  const std::string solution = R"({"msg":"solution","data":{"values":[)" + maxStartsValues() +
                               R"({"id":8,"value":2}],"objective":[2,28]}})";
  std::string fourSolutions;
  for (int i = 0; i < 4; ++i) fourSolutions += solution + "\n";
  const std::string solve = command("solve", maxStarts(",\"timeLimit\":1"));
  const std::string eof =
      finalError("Communication protocol error: unexpected EOF while reading input stream.");
  struct Case {
    const char* name;
    std::string input;
    // The run's lines when it ends in error; none when it ends with a summary.
    std::vector<std::string> failed;
    size_t answers;
  } cases[] = {
      {"handshake", kHandshake, {eof}, 0},
      {"command", kHandshake + "\n" + solve.substr(0, solve.size() - 1), {kReply, eof}, 0},
      {"stop", kHandshake + "\n" + solve + R"({"msg":"stop","reason":"r"})", {}, 0},
      {"solution", kHandshake + "\n" + solve + fourSolutions + solution, {}, 4},
      {"half a line", kHandshake + "\n" + solve + fourSolutions + solution.substr(0, 40), {}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ServerOutcome run = serve(scratch_, c.input, {"--color", "Never"});
    if (!c.failed.empty()) {
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(run.lines, c.failed);
      continue;
    }
    EXPECT_EQ(run.status, 0);
    ASSERT_FALSE(run.lines.empty());
    ASSERT_EQ(msgOf(run.lines.back()), "summary") << run.lines.back();
    EXPECT_NE(run.lines.back().find("\"error\":false"), std::string::npos) << run.lines.back();
    EXPECT_TRUE(linesWith(run.lines, "warning").empty());
    EXPECT_TRUE(linesWith(run.lines, "error").empty());
    size_t answers = 0;
    bool timeLimit = false;
    for (const std::string& log : dataOf(run.lines, "log")) {
      timeLimit = timeLimit || log.find("Time limit reached") != std::string::npos;
      const size_t ignoring = log.find("Ignoring ");
      if (log.find("xternal solution ") != std::string::npos) {
        ++answers;
      } else if (ignoring != std::string::npos && log.find(" external solutions") != std::string::npos) {
        answers += std::stoul(log.substr(ignoring + 9));
      }
    }
    EXPECT_TRUE(timeLimit) << "the solve did not run to its own end";
    EXPECT_EQ(answers, c.answers);
  }
}

TEST_F(ServerProtocolTest, SecondCommandDuringASolveIsAnErrorOfTheSolve) {
  // The "stop" after it is never read.
  const ServerOutcome run = serve(scratch_, kHandshake + "\n" + command("solve", kLongSolve) +
                                                command("solve", kLongSolve) +
                                                "{\"msg\":\"stop\",\"reason\":\"r\"}\n");
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(linesWith(run.lines, "error"),
            std::vector<std::string>{
                R"({"msg":"error","data":"Communication protocol error: Unknown type of message 'solve'.\n","prefix":"Error: "})"});
  EXPECT_TRUE(linesWith(run.lines, "warning").empty());
  ASSERT_EQ(msgOf(run.lines.back()), "summary");
  EXPECT_NE(run.lines.back().find("\"error\":true"), std::string::npos) << run.lines.back();
}

// A client line or a Ctrl-C while the server is inside a long presolve or a long "propagate": both
// run on the main thread and watch the deadline, not the inbox, so a "stop" waited for the end of
// presolve and had no effect on "propagate", and a line that broke the protocol went unanswered,
// until the document's time limit (here none: the cycle's end) ended the command. The reader now
// ends the deadline as a first Ctrl-C does, and the master answers the line once the command has
// stopped. The test waits for processor time, never for a fixed time, so the line lands inside
// the root propagation on any machine.
TEST_F(ServerProtocolTest, AClientLineOrACtrlCStopsALongPresolveOrPropagation) {
  struct Case {
    const char* label;
    const char* command;
    const char* line;                  // what the client sends; null: a Ctrl-C
    std::vector<std::string> warnings;  // "warning" texts expected
    std::vector<std::string> errors;    // "error" texts expected
    bool error;                         // the result's "error"
    bool limitHit;                      // "domains" only
  } cases[] = {
      {"propagate, stop", "propagate", "{\"msg\":\"stop\",\"reason\":\"enough\"}",
       {"Abort requested (enough)\n"}, {}, false, true},
      {"propagate, a line that is not JSON", "propagate", "not JSON",
       {}, {"Communication protocol error: invalid JSON message.\n"}, true, false},
      {"propagate, a second command", "propagate", "{\"msg\":\"propagate\"}",
       {}, {"Communication protocol error: Unknown type of message 'propagate'.\n"}, true, false},
      // A propagation has nothing to do with a solution, but one it cannot read is an error.
      {"propagate, a solution that cannot be read", "propagate",
       R"({"msg":"solution","data":{"values":[{"id":7,"value":1}]}})",
       {}, {"Error parsing solution: invalid id of a variable in solution message.\n"}, true, false},
      {"propagate, Ctrl-C", "propagate", nullptr, {}, {}, false, true},
      {"presolve of a solve, stop", "solve", "{\"msg\":\"stop\",\"reason\":\"enough\"}",
       {"Abort requested (enough)\n"}, {}, false, false},
      {"presolve of a solve, a line that is not JSON", "solve", "not JSON",
       {}, {"Communication protocol error: invalid JSON message.\n"}, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ServerProcess run(scratch_, {{"--color", "Never"}, true});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.send(kHandshake + "\n" + command(c.command, kLongCycle)));
    // Once the handshake is answered (the program has started, a sanitizer's start-up
    // included), reading the document and the passes before root propagation take microseconds
    // here: a third of a second of processor time later the server is inside it.
    const std::string reply = run.readLine();
    ASSERT_EQ(reply, kReply);
    ASSERT_TRUE(run.waitForCpuTime(std::chrono::milliseconds(300)));
    ASSERT_TRUE(c.line ? run.send(std::string(c.line) + "\n") : run.interrupt());
    // A server that did not stop runs to the cycle's end and answers "infeasible".
    const std::vector<std::string> lines = linesOf(reply + "\n" + run.readAll());
    EXPECT_EQ(run.wait(), 0);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(dataOf(lines, "warning"), c.warnings);
    EXPECT_EQ(dataOf(lines, "error"), c.errors);
    const rapidjson::Document last = parse(lines.back());
    ASSERT_TRUE(last.IsObject() && last.HasMember("data")) << lines.back();
    const rapidjson::Value& data = last["data"];
    EXPECT_EQ(data["error"].GetBool(), c.error) << lines.back();
    if (std::string(c.command) == "propagate") {
      ASSERT_EQ(msgOf(lines.back()), "domains");
      EXPECT_FALSE(data["infeasible"].GetBool());
      EXPECT_EQ(data["limitHit"].GetBool(), c.limitHit) << lines.back();
      EXPECT_TRUE(data["domains"].IsNull());
    } else {
      ASSERT_EQ(msgOf(lines.back()), "summary");
      EXPECT_FALSE(data["proof"].GetBool()) << lines.back();
      for (const std::string& log : dataOf(lines, "log")) {
        EXPECT_EQ(log.find("infeasible during presolve"), std::string::npos) << log;
        EXPECT_EQ(log.find("Starting search"), std::string::npos) << log;
        EXPECT_EQ(log.find("Time limit"), std::string::npos) << log;
      }
    }
  }
}

// A client that reads everything the server writes and sends, during a long presolve or a long
// "propagate", half a megabyte of small "solution" lines and then a "stop". The master answers no
// client message before presolve has ended (and none at all in a propagation), and the reader
// waited for the room in its input budget that only answers give back: the "stop" behind the
// solutions was never read, and the command ran to the cycle's end ("infeasible"). Now the reader
// reads on, keeps what the budget holds and drops the rest of the solutions, which the log counts
// once presolve has ended; since the stop has ended the solve, the ones kept are checked for a
// moment only and the rest counted unchecked, and every solution sent is counted.
TEST_F(ServerProtocolTest, AStopBehindManySolutionsIsHeardDuringPresolveOrPropagation) {
  const std::string solution =
      R"({"msg":"solution","data":{"values":[{"id":0,"value":5},{"id":1,"value":6}]}})" "\n";
  const size_t sent = (size_t(512) << 10) / solution.size();
  std::string solutions;
  for (size_t i = 0; i < sent; ++i) solutions += solution;
  for (const char* commandName : {"propagate", "solve"}) {
    SCOPED_TRACE(commandName);
    const bool propagate = std::string(commandName) == "propagate";
    ServerProcess run(scratch_, {{"--color", "Never"}, true});
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.send(kHandshake + "\n" + command(commandName, kLongCycle)));
    const std::string reply = run.readLine();
    ASSERT_EQ(reply, kReply);
    std::string received;
    std::thread reader([&] { received = run.readAll(); });
    // Inside the root propagation, as in the test above (a server that has ended reads nothing).
    const bool propagating = run.waitForCpuTime(std::chrono::milliseconds(300));
    const bool written = run.send(solutions + "{\"msg\":\"stop\",\"reason\":\"enough\"}\n");
    // A server that never read the stop ends at the cycle's end and answers "infeasible".
    reader.join();
    ASSERT_TRUE(propagating);
    EXPECT_EQ(run.wait(), 0);
    EXPECT_TRUE(written) << "the server stopped reading before the stop";
    const std::vector<std::string> lines = linesOf(reply + "\n" + received);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(dataOf(lines, "warning"), std::vector<std::string>{"Abort requested (enough)\n"});
    const rapidjson::Document last = parse(lines.back());
    ASSERT_TRUE(last.IsObject() && last.HasMember("data")) << lines.back();
    const rapidjson::Value& data = last["data"];
    size_t refused = 0, dropped = 0, unchecked = 0;
    for (const std::string& log : dataOf(lines, "log")) {
      EXPECT_EQ(log.find("infeasible"), std::string::npos) << log;
      EXPECT_EQ(log.find("Starting search"), std::string::npos) << log;
      if (log.find("Ignoring user-supplied solution") != std::string::npos) ++refused;
      const size_t at = log.find("Ignoring ");
      if (log.find(" (sent during presolve beyond the input bound).") != std::string::npos) {
        dropped += std::stoul(log.substr(at + 9));
      }
      if (log.find(" (not checked: the solve was ending).") != std::string::npos) {
        unchecked += std::stoul(log.substr(at + 9));
      }
    }
    if (propagate) {
      ASSERT_EQ(msgOf(lines.back()), "domains");
      EXPECT_FALSE(data["infeasible"].GetBool());
      EXPECT_TRUE(data["limitHit"].GetBool());
      EXPECT_FALSE(data["error"].GetBool());
      EXPECT_TRUE(linesWith(lines, "error").empty());
      // A propagation has nothing to do with a solution: none is answered.
      EXPECT_EQ(refused + dropped + unchecked, 0u);
    } else {
      ASSERT_EQ(msgOf(lines.back()), "summary");
      EXPECT_FALSE(data["proof"].GetBool()) << lines.back();
      // The stop has ended the solve before the master answers anything: it checks those kept
      // for a moment (each is refused, with its error: x = 5, y = 6 breaks y < x), and all are
      // counted.
      EXPECT_GT(dropped, 0u);
      EXPECT_EQ(refused + dropped + unchecked, sent);
      EXPECT_EQ(linesWith(lines, "error").size(), refused);
      EXPECT_FALSE(data["error"].GetBool());
    }
  }
}

// One "solution" line of 64 MB while a solve runs, written as fast as the server takes it: the
// server held the whole line, and the document parsed from it, in memory (a 200 MB line: 1 GB
// resident). No message for eight intervals takes more than the margin and 128 bytes a variable,
// so the server reads no more of the line than that: a protocol error that ends the solve, with
// its resident memory grown by a few megabytes at most.
TEST_F(ServerProtocolTest, ALineLongerThanAnyMessageOfTheModelIsAProtocolError) {
  const size_t bound = master::Reader::kLineMarginBytes + 8 * master::Reader::kLineBytesPerVariable;
  // The largest growth allowed: the bound, read once, with room for the allocator and the search;
  // under ThreadSanitizer, whose shadow takes several bytes for each byte the server touches,
  // four times that (still far below what holding the line takes).
#if defined(__SANITIZE_THREAD__)
  constexpr long kGrowthBytes = 96L << 20;
#else
  constexpr long kGrowthBytes = 24L << 20;
#endif
  ServerProcess::Options options{{}, true};
  options.nonBlockingInput = true;
  // Under AddressSanitizer memory freed by the search stays resident in its quarantine, which
  // would grow as the search runs whatever the line: a small one keeps the measure steady.
  const char* sanitizerOptions = std::getenv("ASAN_OPTIONS");
  options.environment = {std::string("ASAN_OPTIONS=") +
                         (sanitizerOptions != nullptr ? sanitizerOptions : "") +
                         ":quarantine_size_mb=4:thread_local_quarantine_size_kb=64"};
  ServerProcess run(scratch_, options);
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(run.send(kHandshake + "\n" + command("solve", kLongSolve)));
  ASSERT_EQ(run.readLine(), kReply);
  // Everything the server writes is read as it comes (the search's solutions among it).
  std::atomic<bool> answered{false};
  std::string received;
  std::thread reader([&] {
    const std::string marker = "\"msg\":\"error\"";
    for (std::string more = run.readSome(1 << 16); !more.empty(); more = run.readSome(1 << 16)) {
      const size_t from = received.size() < marker.size() ? 0 : received.size() - marker.size();
      received += more;
      answered = answered || received.find(marker, from) != std::string::npos;
    }
    answered = true;
  });
  // The solve has started: its search runs at a constant size from here.
  const bool searching = run.waitForCpuTime(std::chrono::milliseconds(300));
  const long before = run.residentBytes();
  if (!searching || before <= 0) {
    run.send("{\"msg\":\"stop\"}\n");
    reader.join();
    FAIL() << "the solve did not run";
  }
  // The line, written piece by piece: its head, the same run of values again and again, its end.
  const std::string value = R"({"id":0,"value":{"start":0,"end":1}})";
  std::string values;
  while (values.size() < (size_t(1) << 16)) values += value + ",";
  const std::string head = R"({"msg":"solution","data":{"values":[)";
  const std::string end = value + "]}}\n{\"msg\":\"stop\"}\n";
  const size_t runs = (size_t(64) << 20) / values.size();
  auto pieceAt = [&](size_t i) -> const std::string& {
    return i == 0 ? head : i <= runs ? values : end;
  };
  long peak = 0;
  // Written until the server answers; a server that reads the whole line gets all of it.
  size_t piece = 0, done = 0;
  while (!answered && piece <= runs + 1) {
    const size_t n = run.sendSome(pieceAt(piece).substr(done));
    done += n;
    if (done == pieceAt(piece).size()) ++piece, done = 0;
    if (n == 0) run.waitForInputRoom(std::chrono::milliseconds(100));
    peak = std::max(peak, run.peakResidentBytes());
  }
  while (!answered) {
    peak = std::max(peak, run.peakResidentBytes());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  peak = std::max(peak, run.peakResidentBytes());
  reader.join();
  EXPECT_EQ(run.wait(), 0);
  EXPECT_LT(peak - before, kGrowthBytes) << "resident before " << before << ", peak " << peak;
  const std::vector<std::string> lines = linesOf(received);
  EXPECT_EQ(dataOf(lines, "error"),
            std::vector<std::string>{"Communication protocol error: message longer than " +
                                     std::to_string(bound) + " bytes.\n"});
  ASSERT_FALSE(lines.empty());
  ASSERT_EQ(msgOf(lines.back()), "summary");
  EXPECT_NE(lines.back().find("\"error\":true"), std::string::npos) << lines.back();
}

TEST_F(ServerProtocolTest, ColoursOnlyForTheLiteralTrue) {
  // A warning (an override for a worker that does not exist) and an error (a sequence with too
  // few types), both sent before the answer.
  const std::string document =
      R"("model":[{"func":"noOverlap","args":[{"func":"sequenceVar","args":[[{"ref":0},{"ref":1}],[1]]}]}],)"
      R"("refs":[{"func":"intervalVar","args":[]},{"func":"intervalVar","args":[]}],)"
      R"("parameters":{"nbWorkers":1,"workers":[{},{}]})";
  const std::string coloured[] = {R"("prefix":"\u001B[31mWarning: \u001B[0m")",
                                  R"("prefix":"\u001B[91mError: \u001B[0m")"};
  const std::string plain[] = {R"("prefix":"Warning: ")", R"("prefix":"Error: ")"};
  struct Case {
    const char* colors;  // the handshake's member, or null
    std::vector<std::string> args;
    const std::string* prefixes;
  } cases[] = {
      {"true", {}, coloured},
      {"\"yes\"", {}, plain},
      {"1", {}, plain},
      {nullptr, {}, plain},
      {"true", {"--color", "Never"}, plain},
      {nullptr, {"--color", "Always"}, coloured},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.colors ? c.colors : "no colors");
    const std::string handshake =
        c.colors ? "{\"msg\":\"handshake\",\"version\":\"2024.1.0\",\"colors\":" + std::string(c.colors) + "}"
                 : kHandshake;
    const ServerOutcome run = serve(scratch_, handshake + "\n" + command("propagate", document), c.args);
    EXPECT_EQ(run.status, 0);
    ASSERT_EQ(run.lines.size(), 4u);
    EXPECT_EQ(run.lines[0], kReply);
    EXPECT_NE(run.lines[1].find(c.prefixes[0]), std::string::npos) << run.lines[1];
    EXPECT_NE(run.lines[2].find(c.prefixes[1]), std::string::npos) << run.lines[2];
    EXPECT_NE(run.lines[3].find("\"error\":true"), std::string::npos) << run.lines[3];
  }
}

// A client that closes its end of standard output: where SIGPIPE is ignored the failed write
// stops the search, and the run ends with the status of lost output (it used to be 0, as for an
// answer), the one a shell shows when the default action ends the process at the first write.
// Standard output closed from the start fails the handshake reply, with the same status.
TEST_F(ServerProtocolTest, ClientClosingTheOutputEndsTheRun) {
  const std::string lost = "Error: Writing to standard output failed.\n";
  struct Case {
    bool closedFromTheStart;
    bool inheritIgnoredSigpipe;
    std::string errors;
  } cases[] = {{false, true, lost}, {false, false, ""}, {true, true, lost}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.closedFromTheStart) + std::to_string(c.inheritIgnoredSigpipe));
    ServerProcess::Options options{{}, !c.closedFromTheStart, c.inheritIgnoredSigpipe};
    options.closedOutput = c.closedFromTheStart;
    ServerProcess server(scratch_, options);
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(server.send(kHandshake + "\n"));
    if (!c.closedFromTheStart) {
      EXPECT_EQ(server.readLine(), kReply);
      server.closeOutput();
    }
    server.send(command("solve", kLongSolve));
    // The solve has no time limit: only the failed write can have stopped it.
    EXPECT_EQ(server.wait(), 128 + SIGPIPE);
    EXPECT_EQ(server.errors(), c.errors);
  }
}

// A client that leaves the server's output non-blocking and reads it slowly: once the pipe was
// full a write failed with EAGAIN, and the run ended with status 141 in the middle of a line while
// the client was still reading. The solution lines here outgrow the pipe's 64 KiB; the test reads
// a little each time the writer waits for room, and gets every line whole.
TEST_F(ServerProtocolTest, NonBlockingOutputWaitsForASlowClient) {
  ServerProcess::Options options{{"--solutionLimit", "300"}, true};
  options.nonBlockingOutput = true;
  ServerProcess server(scratch_, options);
  ASSERT_TRUE(server.started());
  ASSERT_TRUE(server.send(kHandshake + "\n" + command("solve", kLongSolve)));
  int waits = 0;
  const std::string received = server.readSlowly(waits);
  EXPECT_EQ(server.wait(), 0) << server.errors();
  EXPECT_EQ(server.errors(), "");
  EXPECT_GT(waits, 0) << "the writer never waited for room in the pipe";
  ASSERT_GT(received.size(), size_t(64 * 1024));
  const std::vector<std::string> lines = linesOf(received);
  EXPECT_EQ(lines.front(), kReply);
  for (const std::string& line : lines) {
    ASSERT_NE(msgOf(line), "") << line.substr(0, 200) << " (" << line.size() << " bytes)";
  }
  EXPECT_FALSE(linesWith(lines, "solution").empty());
  EXPECT_EQ(msgOf(lines.back()), "summary");
}

// A client that keeps sending "stop" while a short solve ends: lines read after the master is
// gone must not reach it (under AddressSanitizer this was a use after free in the reading thread).
TEST_F(ServerProtocolTest, StopsReadAsTheSolveEndsAreHarmless) {
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    ServerProcess server(scratch_, {{"--searchType", "SetTimes", "--nbWorkers", "1", "--logLevel", "0"}});
    ASSERT_TRUE(server.started());
    ASSERT_TRUE(server.send(kHandshake + "\n" + command("solve", precedence(10))));
    // Stops keep coming while the run ends; a bounded count keeps a slow (sanitized) build from
    // spending its time reading and warning about them.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (int sent = 0; sent < 2000 && std::chrono::steady_clock::now() < limit &&
                       server.send("{\"msg\":\"stop\"}\n");
         ++sent) {
    }
    EXPECT_EQ(server.wait(), 0);
    EXPECT_EQ(server.errors(), "");
    const std::vector<std::string> lines = linesOf(server.output());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(msgOf(lines.back()), "summary");
  }
}

}  // namespace
}  // namespace morvane::testing
