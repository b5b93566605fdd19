// The exact lines of the messages the server writes straight from the values, byte for byte as
// they were when each message was a document serialised afterwards: solutions (absent values,
// intervals, extreme values and ids, objectives of no, one and several levels, absent and
// non-finite levels, fractions), bounds, domains (each bound left out at its default or shown),
// summaries and texts (escapes, a cut at NUL, an ill-formed byte). The expected lines were taken
// from that earlier writer.
#include "base/json.h"  // before anything that includes RapidJSON

#include <cpuinfo.h>
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <string>

#include "master/propagate_result.h"
#include "master/server_reporter.h"
#include "master/solve_result.h"
#include "model/objective_value.h"
#include "model/solution.h"
#include "params/parameters.h"
#include "tests/server/reporter_output.h"

namespace morvane::master {
namespace message_lines {

// Non-finite values that the cases pass as objective or bound levels; in each expected line below
// such a level is written as null.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Five integers (0, both extremes, absent, 7) and four intervals (empty at 0, the whole time
// range, absent, 3..10).
Solution* solutionOf(ObjectiveValue objective) {
  // Five integer values and four intervals, in the order the id lists of solutionIds() give them;
  // the objective is moved into the solution.
  Solution* s = Solution::create(5, 4, std::move(objective));
  const int32_t ints[] = {0, -1073741823, 1073741823, Solution::AbsentIntValue, 7};
  for (uint32_t i = 0; i < 5; ++i) s->setIntValue(i, ints[i]);
  s->setInterval(0, 0, 0);
  s->setInterval(1, -715827882, 715827882);
  // These start and end values mark the interval as absent, and the writer prints the whole value
  // as null instead of a start/end pair.
  s->setInterval(2, Solution::AbsentIntervalStart, Solution::AbsentIntervalEnd);
  s->setInterval(3, 3, 10);
  return s;
}

// Ids are matched to values by position: integer value 1 gets 4294967295, interval 2 gets
// 4294967294. The ids are unsorted and include the largest 32-bit values, so they must be written
// unsigned and in this order.
model::VariableIds solutionIds() {
  return {{0, 4294967295u, 17, 2, 100000}, {3, 9, 4294967294u, 1}};
}

// The tail shared by every solution case, since only the objective and the flags differ between
// cases.
const char* const kValues =
    R"("values":[{"id":0,"value":0},{"id":4294967295,"value":-1073741823},)"
    R"({"id":17,"value":1073741823},{"id":2,"value":null},{"id":100000,"value":7},)"
    R"({"id":3,"value":{"start":0,"end":0}},)"
    R"({"id":9,"value":{"start":-715827882,"end":715827882}},{"id":4294967294,"value":null},)"
    R"({"id":1,"value":{"start":3,"end":10}}])";

TEST(MessageLinesTest, SolutionLines) {
  const double two[] = {3, kNaN};
  const double three[] = {kNaN, -2.5, 1e-7};
  // Each level must come out in its shortest round-tripping form: 1e21 in exponent form, -0.0
  // keeping its sign, and 123456789012.0 keeping its ".0".
  const double fractions[] = {0.1, 1e21, -0.0, 123456789012.0};
  // When verified is false, no "verifiedOK" key is written at all; when it is true, passed becomes
  // its value.
  struct Case {
    const char* name;
    ObjectiveValue objective;
    bool verified;
    bool passed;
    double time;
    std::string data;  // before the values
  } cases[] = {
      {"no objective, not verified", ObjectiveValue::none(), false, true, 0, R"("solveTime":0.0,)"},
      {"one level, verified", ObjectiveValue::single(42, false), true, true, 0.000123,
       R"("solveTime":0.000123,"verifiedOK":true,"objective":42.0,)"},
      {"verification failed", ObjectiveValue::single(-5, true), true, false, 1234.5678,
       R"("solveTime":1234.5678,"verifiedOK":false,"objective":-5.0,)"},
      {"absent level", ObjectiveValue::single(kNaN, true), false, true, 7,
       R"("solveTime":7.0,"objective":null,)"},
      {"infinite level", ObjectiveValue::single(kInf, true), false, true, 7,
       R"("solveTime":7.0,"objective":null,)"},
      {"fraction", ObjectiveValue::single(1.25, true), false, true, 7,
       R"("solveTime":7.0,"objective":1.25,)"},
      {"two levels, the second absent", ObjectiveValue::levels(two, true), true, true, 2.5,
       R"("solveTime":2.5,"verifiedOK":true,"objective":[3.0,null],)"},
      {"three levels, lexicographic", ObjectiveValue::levels(three, false), false, true, 2.5,
       R"("solveTime":2.5,"objective":[null,-2.5,1e-7],)"},
      {"levels in their shortest forms", ObjectiveValue::levels(fractions, true), false, true,
       1e-9, R"("solveTime":1e-9,"objective":[0.1,1e21,-0.0,123456789012.0],)"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh solution for each case; the parameter is by value, so c.objective is copied and left
    // intact.
    Solution* s = solutionOf(c.objective);
    // The lambda uses s by reference. reporterOutput returns only once its reporter is destroyed
    // and everything is written, so destroying s afterwards is in order.
    EXPECT_EQ(reporterOutput(
                  [&](ServerReporter& r) { r.solution(*s, c.verified, c.passed, c.time); },
                  solutionIds()),
              R"({"msg":"solution","data":{)" + c.data + kValues + "}}\n");
    Solution::destroy(s);
  }
}

TEST(MessageLinesTest, BoundAndTextLines) {
  // The first level is absent, so the two-level bound expects [null,8.0].
  const double two[] = {kNaN, 8};
  struct Case {
    const char* name;
    // A std::function, so lambdas that capture `two` and those that capture nothing fit the same
    // field. A one-level bound is written under "value", several levels under "lowerBound", and no
    // levels leave only "solveTime".
    std::function<void(ServerReporter&)> send;
    std::string line;
  } cases[] = {
      {"bound of one level",
       [](ServerReporter& r) { r.lowerBound(ObjectiveValue::single(-3.5, true), 0.75); },
       R"({"msg":"lowerBound","data":{"solveTime":0.75,"value":-3.5}})"},
      {"bound of two levels",
       [&](ServerReporter& r) { r.lowerBound(ObjectiveValue::levels(two, false), 3); },
       R"({"msg":"lowerBound","data":{"solveTime":3.0,"lowerBound":[null,8.0]}})"},
      {"bound without levels",
       [](ServerReporter& r) { r.lowerBound(ObjectiveValue::none(), 1e-3); },
       R"({"msg":"lowerBound","data":{"solveTime":0.001}})"},
      {"text model",
       [](ServerReporter& r) {
         r.sendTextModel(std::string("a\t\"b\"\\\x1b\n\xff\xc3\xa9\0c", 13));
       },
       R"({"msg":"textModel","data":"a\t\"b\"\\\u001B\n)" "\xef\xbf\xbd\xc3\xa9" R"("})"},
      {"error", [](ServerReporter& r) { r.error("bad \x01 input"); },
       R"({"msg":"error","data":"bad \u0001 input\n","prefix":"Error: "})"},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // These messages carry no values, so no ids are needed. Every line ends in "\n", and the error
    // case also gets its own "\n" inside the text plus a "prefix" key.
    EXPECT_EQ(reporterOutput(c.send, {}), c.line + "\n");
  }
}

TEST(MessageLinesTest, DomainLines) {
  // Four integer domains and eight interval domains, later named by position through the id lists
  // given to reporterOutput.
  worker::DomainSnapshot* snapshot = worker::DomainSnapshot::create(4, 8);
  // Entries read {min, max, presence}. A bound equal to its default is left out (here only
  // "max":4), and presence 2, as in entry 3, leaves out both bounds.
  snapshot->intEntry(0) = {-1073741823, 4, 1};
  snapshot->intEntry(1) = {-4, 1073741823, 0};
  snapshot->intEntry(2) = {-1073741822, 1073741822, 1};
  snapshot->intEntry(3) = {9, 1, 2};
  // Defaults in the order startMin, startMax, endMin, endMax, lengthMin, lengthMax, matching the
  // keys of the expected line.
  const int32_t defaults[6] = {-715827882, 715827882, -715827882, 715827882, 0, 1431655764};
  // Intervals 0..5 each move one bound off its default; 6 moves them all; 7 is absent.
  for (uint32_t j = 0; j < 8; ++j) {
    int32_t b[6];
    for (int k = 0; k < 6; ++k) {
      // A moved bound is -5+k for even k and 5+k for odd k: k=0 gives -5, k=1 gives 6, k=2 gives
      // -3, up to k=5 giving 10.
      b[k] = j == 6 || j == uint32_t(k) ? (k % 2 ? 5 : -5) + k : defaults[k];
    }
    // Presence comes first and alternates 0, 1 by index; interval 7 gets 2 and so shows no bounds.
    snapshot->intervalEntry(j) = {uint8_t(j == 7 ? 2 : j % 2), b[0], b[1], b[2], b[3], b[4], b[5]};
  }
  PropagateResult result;
  result.duration = 12.5;
  result.memoryUsed = 123456789012ull;
  result.nbIntVars = 4;
  result.nbIntervalVars = 8;
  result.nbConstraints = 4294967295u;
  // The result takes ownership of the snapshot, so the test does not free it.
  result.domains.reset(snapshot);
  // The "error", "infeasible" and "limitHit" flags are never set above, and the expected line
  // writes all three as false.
  EXPECT_EQ(reporterOutput([&](ServerReporter& r) { r.sendDomains(result); },
                 {{0, 4294967295u, 5, 6}, {10, 11, 12, 13, 14, 15, 16, 4294967294u}}),
            R"({"msg":"domains","data":{"error":false,"infeasible":false,"limitHit":false,)"
            R"("duration":12.5,"memoryUsed":123456789012,"nbIntVars":4,"nbIntervalVars":8,)"
            R"("nbConstraints":4294967295,"domains":[{"id":0,"domain":{"presence":1,"max":4}},)"
            R"({"id":4294967295,"domain":{"presence":0,"min":-4}},)"
            R"({"id":5,"domain":{"presence":1,"min":-1073741822,"max":1073741822}},)"
            R"({"id":6,"domain":{"presence":2}},{"id":10,"domain":{"presence":0,"startMin":-5}},)"
            R"({"id":11,"domain":{"presence":1,"startMax":6}},)"
            R"({"id":12,"domain":{"presence":0,"endMin":-3}},)"
            R"({"id":13,"domain":{"presence":1,"endMax":8}},)"
            R"({"id":14,"domain":{"presence":0,"lengthMin":-1}},)"
            R"({"id":15,"domain":{"presence":1,"lengthMax":10}},)"
            R"({"id":16,"domain":{"presence":0,"startMin":-5,"startMax":6,"endMin":-3,"endMax":8,)"
            R"("lengthMin":-1,"lengthMax":10}},{"id":4294967294,"domain":{"presence":2}}]}})"
            "\n");
}

TEST(MessageLinesTest, SummaryLine) {
  const double two[] = {1.5, kNaN};
  SolveResult result;
  result.duration = 8.241565102;
  result.nbSolutions = 4294967295u;
  result.proof = false;
  // The largest 64-bit count must be printed exactly as an integer, not through a double.
  result.nbBranches = 18446744073709551615ull;
  result.nbFails = 1;
  result.nbLNSSteps = 0;
  result.nbRestarts = 3;
  result.error = true;
  result.memoryUsed = 88872176;
  result.nbIntVars = 100000;
  result.nbIntervalVars = 1;
  result.nbConstraints = 7;
  result.nbWorkers = 1;
  // Sense 1 is expected to print as "maximize".
  result.objectiveSense = 1;
  // The best solution has no values and only carries the objective levels, written as [1.5,null].
  result.bestSolution.reset(Solution::create(0, 0, ObjectiveValue::levels(two, false)));
  result.bound = ObjectiveValue::single(kNaN, false);
  // cpuinfo must be initialised for the summary's cpu field and is released right after the line
  // is written.
  ASSERT_TRUE(cpuinfo_initialize());
  const std::string line = reporterOutput([&](ServerReporter& r) { r.sendSummary(result); }, {});
  cpuinfo_deinitialize();
  // The processor's name is the machine's.
  const size_t cpu = line.find(R"(,"cpu":")");
  // The cpu value depends on the machine, so the line is checked in two pieces around it.
  ASSERT_NE(cpu, std::string::npos) << line;
  EXPECT_EQ(line.substr(0, cpu),
            R"({"msg":"summary","data":{"duration":8.241565102,"nbSolutions":4294967295,)"
            R"("proof":false,"nbBranches":18446744073709551615,"nbFails":1,"nbLNSSteps":0,)"
            R"("nbRestarts":3,"error":true,"memoryUsed":88872176,"nbIntVars":100000,)"
            R"("nbIntervalVars":1,"nbConstraints":7,"solver":"Corvala 2024.1.0","nbWorkers":1,)"
            R"("objectiveSense":"maximize")");
  // cpu + 8 is just past `,"cpu":"`, so the next quote closes the processor's name, and the rest
  // is compared from that quote on.
  EXPECT_EQ(line.substr(line.find('"', cpu + 8)),
            R"(","objective":[1.5,null],"lowerBound":null}})" "\n");
}

}  // namespace message_lines
}  // namespace morvane::master
