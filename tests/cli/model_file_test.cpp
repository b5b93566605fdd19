// The model file as the program reads it: the messages on standard error and the exit status of
// build/corvala for documents that cannot be read, and the one line of a document that can.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "master/cpu_cores.h"
#include "tests/cli/program_run.h"

namespace {

using morvane::testing::ProgramRun;
using morvane::testing::slurp;

std::string quote(const std::string& text) { return morvane::testing::shellQuote(text); }
std::string data(const std::string& name) { return morvane::testing::savedModel(name); }

using ModelFileTest = morvane::testing::ProgramRunTest;

// The last lines of every solve's summary.
const char* const kSummaryEnd = "Total duration:";

TEST_F(ModelFileTest, FileAndJsonErrors) {
  struct Case {
    std::vector<std::string> arguments;
    const char* err;
  } cases[] = {
      {{"--model", "/nonexistent.json"}, "Cannot open file '/nonexistent.json'.\n"},
      {{"--model=/nonexistent.json"}, "Cannot open file '/nonexistent.json'.\n"},
      {{"--model", data("empty.json")}, "Invalid JSON model.\n"},
      {{"--model", data("trailing_text.json")}, "Invalid JSON model.\n"},
      // Was solved with status 0: the NUL byte hid the junk behind it.
      {{"--model", writeModel("nul.json", std::string(R"({"model":[],"refs":[]})") + '\0' +
                                              "garbage{{{")},
       "Invalid JSON model.\n"},
      // A decimal whose nearest double is infinite, as 1e309 is: a float constant was solved as
      // infinity, a time limit was none, a warm start's level was quoted "inf" by the checker.
      {{"--model", writeModel("beyond_constant.json",
                              R"({"model":[{"func":"floatLe","args":[{"ref":0},)"
                              R"(1.7976931348623159e308]}],)"
                              R"("refs":[{"func":"intVar","args":[]}]})")},
       "Invalid JSON model.\n"},
      {{"--model", writeModel("beyond_parameter.json",
                              R"({"model":[],"refs":[],"parameters":{"timeLimit":-1.8e308}})")},
       "Invalid JSON model.\n"},
      {{"--model",
        writeModel("beyond_warm_start.json",
                   R"({"model":[{"ref":0}],"refs":[{"func":"intVar","args":[],"max":3}],)"
                   R"("objective":{"func":"minimize","args":[{"ref":0}]},)"
                   R"("warmStart":{"values":[{"id":0,"value":2}],"objective":1.8e308}})")},
       "Invalid JSON model.\n"},
  };
  for (const Case& c : cases) {
    ProgramRun r = run(c.arguments);
    EXPECT_EQ(r.status, 1) << c.arguments.back();
    EXPECT_EQ(r.err, c.err) << c.arguments.back();
    EXPECT_EQ(r.out, "");
  }
}

TEST_F(ModelFileTest, ModelErrorsAreReportedWithErrorPrefix) {
  struct Case {
    const char* name;
    std::string text;  // empty: the fixture of that name
    const char* err;
  } cases[] = {
      {"object.json", "{}", "Error: Missing field 'model'.\n"},
      {"no_refs.json", R"({"model":[]})", "Error: Missing field 'refs'.\n"},
      {"not_object.json", "[1]", "Error: Invalid type of the model document (expecting object).\n"},
      {"max2.json", R"({"model":[{"func":"intMax2","args":[1.5,2]}],"refs":[]})",
       "Error: intMax2: parameter 1: Expected IntExpr, got floating-point value 1.5.\n"},
      {"max2_count.json", R"({"model":[{"func":"intMax2","args":[1.5,2,3]}],"refs":[]})",
       "Error: intMax2: Invalid number of arguments. Expected 2, received 3.\n"},
      {"misspelt.json", R"({"model":[{"func":"nope","args":[]}],"refs":[]})",
       "Error: Unknown function 'nope'.\n"},
      {"misspelt_deeper.json",
       R"({"model":[{"func":"boolNot","args":[{"func":"nope","args":[]}]}],"refs":[]})",
       "Error: boolNot: Unknown function 'nope'.\n"},
      {"int_top.json", R"({"model":[{"func":"intPlus","args":[1,2]}],"refs":[]})",
       "Error: Invalid expression on the top level: IntExpr.\n"},
      {"inline_var.json",
       R"({"model":[{"func":"intEq","args":[{"func":"intVar","args":[]},1]}],"refs":[]})",
       "Error: intVar: Error parsing IntVar: JSON format error: variable not passed as a "
       "reference.\n"},
      {"self_reference.json", "", "Error: boolAnd: Circular reference.\n"},
      {"ragged_matrix.json", "", "Error: Matrix: JSON format error: not a square matrix.\n"},
      {"shared_empty_array.json", "",
       "Error: intSum: Invalid type of reference 0 (empty array).\n"},
      {"mixed_array.json", "",
       "Error: Array: Incompatible types in an array: integer expressions with floating-point "
       "values.\n"},
      {"arg_not_object.json", "", "Error: boolNot: Field 'arg' is not an object.\n"},
  };
  for (const Case& c : cases) {
    const std::string path = c.text.empty() ? data(c.name) : writeModel(c.name, c.text);
    ProgramRun r = run({"--model", path});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

TEST_F(ModelFileTest, ReadModelIsSolvedToItsSummary) {
  for (const char* name : {"minimal.json", "two_variables.json"}) {
    ProgramRun r = run({"--model", data(name), "--searchType", "SetTimes", "--nbWorkers", "2"});
    EXPECT_EQ(r.status, 0) << name;
    EXPECT_EQ(r.err, "") << name;
    EXPECT_NE(r.out.find("Starting search using 2 workers (nbWorkers parameter)."),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find(kSummaryEnd), std::string::npos) << r.out;
  }
}

TEST_F(ModelFileTest, ModelIsReadFromAPipeAsFromAFile) {
  // A pipe has no size to plan the read with: it is read on to its end.
  const std::string model = data("two_variables.json");
  const std::string pipe = scratch_.file("model.pipe");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  ProgramRun r = run({"--model", pipe, "--searchType", "SetTimes"},
                     "cat " + quote(model) + " >" + quote(pipe) + " & ");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find(kSummaryEnd), std::string::npos) << r.out;
}

TEST_F(ModelFileTest, DeeplyNestedModelNeedsNoDeepStack) {
  constexpr int depth = 100000;
  std::string text = R"({"model":[)";
  for (int i = 0; i < depth; ++i) text += R"({"func":"boolNot","args":[)";
  text += "true";
  for (int i = 0; i < depth; ++i) text += "]}";
  text += R"(],"refs":[]})";
  // A small stack shows any recursion in the parser or the reader.
  ProgramRun r = run({"--model", writeModel("deep.json", text)}, "ulimit -s 1024; ");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
}

TEST_F(ModelFileTest, OutOfMemoryIsAnErrorNotACrash) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's shadow memory does not fit under an address-space limit";
#else
  // Four million constants parse in a few tens of megabytes but make hundreds of megabytes of
  // nodes once intSum turns them into expressions.
  std::string text = R"({"model":[{"func":"intLe","args":[{"func":"intSum","args":[[)";
  const int count = 4000000;
  text.reserve(count * 2 + 100);
  for (int i = 0; i < count; ++i) text += i == 0 ? "1" : ",1";
  text += R"(]]},1]}],"refs":[]})";
  ProgramRun r = run({"--model", writeModel("huge.json", text)}, "ulimit -v 400000; ");
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: std::bad_alloc\n");
#endif
}

TEST_F(ModelFileTest, SampleJobShopIsSolvedToOptimality) {
  // The default search (LNS) and SetTimes alone both prove the optimum; the simple lower bound of
  // worker 0 may prove it before the solution arrives, and then the master ends the search.
  for (std::vector<std::string> search : {std::vector<std::string>{},
                                          std::vector<std::string>{"--searchType", "SetTimes"}}) {
    std::vector<std::string> arguments = {"--model",
                                          std::string(CORVALA_EXAMPLES_DIR) + "/jobshop_3x3.json",
                                          "--nbWorkers", "1", "--color", "Never"};
    arguments.insert(arguments.end(), search.begin(), search.end());
    ProgramRun r = run(arguments);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find("Input: jobshop_3x3"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Starting search using 1 worker (nbWorkers parameter)."), std::string::npos);
    EXPECT_NE(r.out.find(kSummaryEnd), std::string::npos) << r.out;
    // The demo's model must convert: a refusal here is the fault this test guards against.
    ASSERT_EQ(r.out.find("Conversion not implemented"), std::string::npos) << r.out;
    for (const char* line : {"Solution 11 [Verified] Worker 0", "Current best solution is optimal.",
                             "   Objective value: 11 (optimal)\n", "       Lower bound: 11\n"}) {
      EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
    }
  }
}

// Both used to end in "Conversion not implemented".
TEST_F(ModelFileTest, AlternativeCostsAndPrecedenceEnergyAreSolved) {
  struct Case {
    const char* name;
    const char* text;
    const char* optimum;
  } cases[] = {
      // The cheapest option plus main's end: a costs 5 and ends at 2, b 3 and 6, c 8 and 3.
      {"alternative cost", R"({"model": [{"func": "alternative", "args": [{"ref": 0}, [{"ref": 1}, {"ref": 2}, {"ref": 3}]]}],
        "objective": {"func": "minimize", "args": [{"func": "intPlus", "args": [
          {"func": "intAlternativeCost", "args": [{"ref": 0}, [{"ref": 1}, {"ref": 2}, {"ref": 3}], [5, 3, 8]]},
          {"func": "endOf", "args": [{"ref": 0}]}]}]},
        "refs": [{"func": "intervalVar", "args": [], "lengthMin": 2, "lengthMax": 2, "name": "m"},
                 {"func": "intervalVar", "args": [], "status": 0, "lengthMin": 2, "lengthMax": 2, "name": "a"},
                 {"func": "intervalVar", "args": [], "status": 0, "startMin": 4, "lengthMin": 2, "lengthMax": 2, "name": "b"},
                 {"func": "intervalVar", "args": [], "status": 0, "startMin": 1, "lengthMin": 2, "lengthMax": 2, "name": "c"}]})",
       "   Objective value: 7 (optimal)\n"},
      // Three tasks of height 2 under capacity 3 before t: they run one after another.
      {"precedence energy", R"({"model": [
          {"func": "endBeforeStart", "args": [{"ref": 1}, {"ref": 0}]},
          {"func": "endBeforeStart", "args": [{"ref": 2}, {"ref": 0}]},
          {"func": "endBeforeStart", "args": [{"ref": 3}, {"ref": 0}]},
          {"func": "cumulLe", "args": [{"func": "cumulSum", "args": [[{"func": "pulse", "args": [{"ref": 1}, 2]},
            {"func": "pulse", "args": [{"ref": 2}, 2]}, {"func": "pulse", "args": [{"ref": 3}, 2]}]]}, 3]},
          {"func": "precedenceEnergyBefore", "args": [{"ref": 0}, [{"ref": 1}, {"ref": 2}, {"ref": 3}], [2, 2, 2], 3]}],
        "objective": {"func": "minimize", "args": [{"func": "startOf", "args": [{"ref": 0}]}]},
        "refs": [{"func": "intervalVar", "args": [], "lengthMin": 1, "lengthMax": 1, "name": "t"},
                 {"func": "intervalVar", "args": [], "lengthMin": 4, "lengthMax": 4, "name": "a"},
                 {"func": "intervalVar", "args": [], "lengthMin": 5, "lengthMax": 5, "name": "b"},
                 {"func": "intervalVar", "args": [], "lengthMin": 6, "lengthMax": 6, "name": "c"}]})",
       "   Objective value: 15 (optimal)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProgramRun r = run({"--model", writeModel("interval_constraints.json", c.text), "--nbWorkers", "1", "--color",
                        "Never"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.find("Conversion not implemented"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(c.optimum), std::string::npos) << r.out;
  }
}

// Intervals of length 0 under forbidExtent and noOverlap, and kinds the engine never sees: the
// checker, presolve and the engine give each document one meaning.
TEST_F(ModelFileTest, ZeroLengthIntervalsAndFoldedKindsHaveOneMeaning) {
  // f = 1 on [0, 10), 0 on [10, 20), 1 from 20; one interval of length 0 (ref 0).
  const std::string f = R"({"func":"intStepFunction","args":[],"values":[[0,1],[10,0],[20,1]]})";
  auto point = [](int start, int startMax) {
    return R"({"func":"intervalVar","args":[],"startMin":)" + std::to_string(start) +
           R"(,"startMax":)" + std::to_string(startMax) + R"(,"lengthMax":0})";
  };
  const std::string startOf = R"({"func":"startOf","args":[{"ref":0}]})";
  // Ref 1 is fixed at [0, 2), ref 0 is a point that may not lie strictly inside it.
  const std::string noOverlap =
      R"({"func":"noOverlap","args":[{"func":"sequenceVar","args":[[{"ref":0},{"ref":1}]]}]})";
  const std::string fixedTwo = R"({"func":"intervalVar","args":[],"startMax":0,"lengthMin":2,"lengthMax":2})";
  struct Case {
    std::string label;
    std::string text;
    const char* optimum;
    bool warmStartRefused;
  };
  auto document = [](const std::string& model, const std::string& refs, const std::string& objective,
                     const std::string& warmStart = "") {
    return R"({"model":[)" + model + R"(],"refs":[)" + refs + R"(],"objective":)" + objective +
           (warmStart.empty() ? "" : R"(,"warmStart":)" + warmStart) + "}";
  };
  auto objective = [](const char* sense, const std::string& e) {
    return R"({"func":")" + std::string(sense) + R"(","args":[)" + e + "]}";
  };
  const std::string forbid = R"({"func":"forbidExtent","args":[{"ref":0},)" + f + "]}";
  std::vector<Case> cases = {
      // Was "infeasible" in presolve and refused by the checker: the point 8 counted the zero step.
      {"forbidExtent point", document(forbid, point(8, 30), objective("minimize", startOf)),
       "Objective value: 8 (optimal)", false},
      {"forbidExtent point, warm start", document(forbid, point(8, 30), objective("minimize", startOf),
                                                  R"({"values":[{"id":0,"value":{"start":8,"end":8}}],"objective":8})"),
       "Objective value: 8 (optimal)", false},
      // Was refused at 1 to 9: the last point before the zero step is 9, 10 lies on it.
      {"forbidExtent latest point", document(forbid, point(0, 15), objective("maximize", startOf)),
       "Objective value: 9 (optimal)", false},
      // forbidEnd tests f at the end itself: 10 is on the zero step.
      {"forbidEnd", document(R"({"func":"forbidEnd","args":[{"ref":0},)" + f + "]}", point(0, 15),
                             objective("maximize", R"({"func":"endOf","args":[{"ref":0}]})")),
       "Objective value: 9 (optimal)", false},
      // Was verified: a point at 1 inside [0, 2); the engine keeps it out, so 2 is the optimum.
      {"noOverlap point", document(noOverlap, point(1, 5) + "," + fixedTwo, objective("minimize", startOf),
                                   R"({"values":[{"id":0,"value":{"start":1,"end":1}},)"
                                   R"({"id":1,"value":{"start":0,"end":2}}],"objective":1})"),
       "Objective value: 2 (optimal)", true},
  };
  // Was refused by the checker as an overflow the engine let through, and never proved: x + y
  // may leave the integer range, but a solution whose values and sum fit is judged by them.
  const std::string wide = R"({"func":"intVar","args":[],"min":-600000000,"max":600000000})";
  const std::string sum = R"({"func":"intPlus","args":[{"ref":0},{"ref":1}]})";
  cases.push_back({"sum beyond the range, maximised",
                   document(R"({"func":"intLe","args":[)" + sum + ",7]}", wide + "," + wide,
                            objective("maximize", R"({"ref":0})")),
                   "Objective value: 600000000 (optimal)", false});
  cases.push_back({"sum beyond the range, minimised",
                   document(R"({"func":"intGe","args":[)" + sum + ",-7]}", wide + "," + wide,
                            objective("minimize", R"({"ref":1})")),
                   "Objective value: -600000000 (optimal)", false});
  // Was "No solution found." for the square: the comparison its range decides went, and with it
  // the bound that x * x keeps within the range; the workers' x = 40000 was refused as an overflow.
  for (const char* e : {R"({"func":"intSquare","args":[{"ref":0}]})",
                        R"({"func":"intTimes","args":[{"ref":0},{"ref":0}]})"}) {
    cases.push_back({std::string("a decided comparison over ") + e,
                     document(R"({"func":"intGe","args":[)" + std::string(e) + ",-5]}",
                              R"({"func":"intVar","args":[],"min":0,"max":40000})",
                              objective("maximize", R"({"ref":0})")),
                     "Objective value: 32767 (optimal)", false});
  }
  // Integers near the range's ends. Was -1073741822: x < y was posted over x - y, which the
  // engine held to the range.
  const std::string full = R"({"func":"intVar","args":[],"min":-1073741823,"max":1073741823})";
  cases.push_back({"comparison of operands farther apart than the range",
                   document(R"({"func":"intLt","args":[{"ref":0},{"ref":1}]})",
                            full + R"(,{"func":"intVar","args":[],"min":1,"max":1073741823})",
                            objective("minimize", R"({"ref":0})")),
                   "Objective value: -1073741823 (optimal)", false});
  // Was "infeasible": x != 600000000 became x - 600000000 in [-1073741823, -1].
  cases.push_back({"a value excluded near the range's end",
                   document(R"({"func":"intNe","args":[{"ref":0},600000000]})", wide,
                            objective("minimize", R"({"ref":0})")),
                   "Objective value: -600000000 (optimal)", false});
  // Was refused by the checker: x0 + 1 cannot fit, so x0 is absent and so is the comparison,
  // whose other side x2 + x2 must fit all the same; presolve dropped it with the comparison.
  cases.push_back({"a sum beneath an absent comparison",
                   document(R"({"func":"intEq","args":[{"func":"intPlus","args":[{"ref":0},1]},)"
                            R"({"func":"intPlus","args":[{"ref":1},{"ref":1}]}]})",
                            R"({"func":"intVar","args":[],"min":1073741823,"max":1073741823,)"
                            R"("status":0},{"func":"intVar","args":[]})",
                            objective("maximize", R"({"ref":1})")),
                   "Objective value: 536870911 (optimal)", false});
  // Was "infeasible": x0 + (x0 - 1073741823) fits where 2 * x0, which presolve merged it into,
  // cannot.
  cases.push_back({"a term twice",
                   document(R"({"func":"intLt","args":[{"func":"intSum","args":[[{"ref":0},)"
                            R"({"func":"intMinus","args":[{"ref":0},1073741823]}]]},)"
                            R"({"func":"intPlus","args":[{"ref":0},1]}]})",
                            R"({"func":"intVar","args":[],"min":1073741821,"max":1073741823})",
                            objective("maximize", R"({"ref":0})")),
                   "Objective value: 1073741822 (optimal)", false});
  // Interval bounds beyond the time and length ranges are clamped to them. Was: refused with
  // "out of range".
  cases.push_back({"an interval end beyond the time range",
                   document("", R"({"func":"intervalVar","args":[],"lengthMin":3,"lengthMax":3,)"
                                R"("endMax":1000000000})",
                            objective("minimize", R"({"func":"endOf","args":[{"ref":0}]})")),
                   "Objective value: 3 (optimal)", false});
  const std::string generous = R"({"func":"intervalVar","args":[],"startMin":-2000000000,)"
                               R"("lengthMin":-5,"lengthMax":4})";
  cases.push_back({"a start before the time range",
                   document(R"({"func":"intGe","args":[{"func":"endOf","args":[{"ref":0}]},0]})",
                            generous,
                            objective("minimize", R"({"func":"startOf","args":[{"ref":0}]})")),
                   "Objective value: -4 (optimal)", false});
  cases.push_back({"a negative lengthMin",
                   document("", generous,
                            objective("minimize", R"({"func":"lengthOf","args":[{"ref":0}]})")),
                   "Objective value: 0 (optimal)", false});
  // A constant beyond the integer range that is only compared, on either side. Was: refused with
  // "out of range".
  const std::string x10 = R"({"func":"intVar","args":[],"min":0,"max":10})";
  cases.push_back({"a constant beyond the range, compared",
                   document(R"({"func":"intLe","args":[{"ref":0},2000000000]})", x10,
                            objective("maximize", R"({"ref":0})")),
                   "Objective value: 10 (optimal)", false});
  // Under an operator, over an optional operand: x = 2000000000 never holds, so x is absent or
  // at most 3.
  cases.push_back(
      {"a constant beyond the range, never equal",
       document(R"({"func":"boolOr","args":[{"func":"intEq","args":[2000000000,{"ref":0}]},)"
                R"({"func":"intLe","args":[{"ref":0},3]}]})",
                R"({"func":"intVar","args":[],"min":0,"max":10,"status":0})",
                objective("maximize", R"({"func":"intGuard","args":[{"ref":0},-1]})")),
       "Objective value: 3 (optimal)", false});
  // The same in the float comparisons. Was: refused with "out of range".
  for (const auto& [label, comparison, optimum] :
       {std::tuple{"a float comparison with a constant beyond the range",
                   R"({"func":"floatLe","args":[{"ref":0},2000000000]})",
                   "Objective value: 10 (optimal)"},
        std::tuple{"a float comparison with a constant beyond the range, on the left",
                   R"({"func":"floatLt","args":[-2147483648,{"ref":0}]})",
                   "Objective value: 10 (optimal)"},
        std::tuple{"a float comparison with a constant beyond the range, never equal",
                   R"({"func":"boolOr","args":[{"func":"floatEq","args":[{"ref":0},)"
                   R"({"func":"intConst","args":[2147483647]}]},)"
                   R"({"func":"intLe","args":[{"ref":0},3]}]})",
                   "Objective value: 3 (optimal)"}}) {
    cases.push_back({label,
                     document(comparison, x10, objective("maximize", R"({"ref":0})")),
                     optimum, false});
  }
  // A float comparison its operands' bounds decide is folded as the integer comparison is: inside
  // a sum or a plus that may pass the range's end (x = 1073741823 makes it overflow), at the root
  // over an expression that may leave the range, and over an optional operand (which must then
  // be absent). Each was "Error: Conversion not implemented: ...".
  const std::string high = R"({"func":"intVar","args":[],"min":1073741822,"max":1073741823})";
  const std::string x = R"({"ref":0})";
  auto call = [](const char* f, const std::string& args) {
    return R"({"func":")" + std::string(f) + R"(","args":[)" + args + "]}";
  };
  for (const std::string& comparison :
       {call("floatLt", "-5," + x), call("floatLt", x + ",2000000000")}) {
    for (const std::string& operation :
         {call("intSum", "[" + x + "," + comparison + "]"), call("intPlus", x + "," + comparison)}) {
      cases.push_back({"a decided float comparison in " + operation,
                       document(call("intGe", operation + ",0"), high, objective("maximize", x)),
                       "Objective value: 1073741822 (optimal)", false});
    }
  }
  cases.push_back(
      {"a decided float comparison over an expression that may leave the range",
       document(call("floatGt", call("intOptionalLinearExpr", "[1,-1],[" + x + "," + x +
                                                                  "],1073741823") +
                                    ",-1073741823.5"),
                high, objective("maximize", x)),
       "Objective value: 1073741823 (optimal)", false});
  const std::string never = call("floatGe", x + ",2000000000");
  for (const std::string& constraint :
       {never, call("boolEq", never + R"(,{"func":"boolConst","args":[true]})")}) {
    cases.push_back({"a float comparison that an optional operand never meets: " + constraint,
                     document(constraint, R"({"func":"intVar","args":[],"max":10,"status":0})",
                              objective("maximize", call("intGuard", x + ",-1"))),
                     "Objective value: -1 (optimal)", false});
  }
  // Was: every solution refused by the checker; presolve moved the bounds -1073741824 and
  // -2000000000 by the constant 600000000, and the second wrapped around 32 bits.
  cases.push_back(
      {"range test bounds moved past 32 bits",
       document(R"({"func":"boolNe","args":[{"func":"intInRange","args":[{"ref":0},5,4]},)"
                R"({"func":"intInRange","args":[{"func":"intPlus","args":[600000000,{"ref":0}]},)"
                R"(-1073741824,-2000000000]}]})",
                R"({"func":"intVar","args":[],"min":-2,"max":3,"status":0})",
                objective("maximize", R"({"func":"intGuard","args":[{"ref":0},-100]})")),
       "Objective value: -100 (optimal)", false});
  // A square of an optional operand under a comparison its bounds decide false, or under one
  // over squares beyond the range: no value fits, so the operand is absent. Each was "Error:
  // Conversion not implemented: square(x_0)".
  const std::string square = R"({"func":"intSquare","args":[{"ref":0}]})";
  auto optionalX = [](int lo, int hi) {
    return R"({"func":"intVar","args":[],"status":0,"min":)" + std::to_string(lo) + R"(,"max":)" +
           std::to_string(hi) + "}";
  };
  const std::string guardedX = objective("maximize", R"({"func":"intGuard","args":[{"ref":0},-1]})");
  cases.push_back({"the square of an optional operand below 0",
                   document(R"({"func":"intLt","args":[)" + square + ",0]}", optionalX(0, 10), guardedX),
                   "Objective value: -1 (optimal)", false});
  cases.push_back({"the square of an optional operand beyond the range, at least -5",
                   document(R"({"func":"intGe","args":[)" + square + ",-5]}", optionalX(46335, 46340),
                            guardedX),
                   "Objective value: -1 (optimal)", false});
  cases.push_back(
      {"the square of an optional operand beyond the range, implied in a range",
       document(R"({"func":"boolImplies","args":[{"ref":1},{"func":"intInRange","args":[)" + square +
                    ",-10,2147483647]}]}",
                optionalX(46329, 46353) + R"(,{"func":"boolVar","args":[],"min":false,"max":true})",
                objective("minimizeConsecutively", R"([{"ref":1},{"ref":0}])")),
       "Objective value: [0; absent] (optimal)", false});
  // A comparison its bounds decide over a square whose operand passes 32767, present or optional;
  // an optional product that overflows whenever present makes the operand absent. Each was
  // "Error: Conversion not implemented: square(x_0)". The objective, x - 32760 or -1 when x is
  // absent, is small enough for the default gap tolerances to prove it.
  const std::string present = R"({"func":"intVar","args":[],"min":32765,"max":32770})";
  const std::string shifted = objective("maximize", call("intGuard", call("intMinus", x + ",32760") +
                                                                         ",-1"));
  for (const auto& [label, e, refs, optimum] :
       {std::tuple{"x^2 + 5 >= 0", call("intPlus", square + ",5"), present,
                   "Objective value: 7 (optimal)"},
        std::tuple{"x^2 + 5 >= 0, x optional", call("intPlus", square + ",5"),
                   optionalX(32765, 32770), "Objective value: 7 (optimal)"},
        std::tuple{"sum(x^2, 5) >= 0", call("intSum", "[" + square + ",5]"), present,
                   "Objective value: 7 (optimal)"},
        std::tuple{"sum(x^2, 5) >= 0, x optional", call("intSum", "[" + square + ",5]"),
                   optionalX(32765, 32770), "Objective value: 7 (optimal)"},
        std::tuple{"2x^2 >= 0, x optional", call("intTimes", square + ",2"),
                   optionalX(32765, 32770), "Objective value: -1 (optimal)"}}) {
    cases.push_back({std::string("a square past the range: ") + label,
                     document(call("intGe", e + ",0"), refs, shifted), optimum, false});
  }
  // Was "unbound" in the checker: the constraint holds through its second operand, and presolve
  // folds the first away, so only the checker evaluates these kinds.
  for (const char* e : {R"({"func":"intSquare","args":[{"ref":0}]})",
                        R"({"func":"modulo","args":[{"ref":0},2]})",
                        R"({"func":"intCount","args":[[{"ref":0},{"ref":0}],1]})",
                        R"({"func":"intElement","args":[[4,5,6,7],{"ref":0}]})",
                        R"({"func":"intExprElement","args":[[{"ref":0},1,2,3],{"ref":0}]})",
                        R"({"func":"overlapLength","args":[{"ref":1},{"ref":1}]})"}) {
    const std::string model = R"({"func":"boolOr","args":[{"func":"intEq","args":[)" + std::string(e) +
                              R"(,5]},{"func":"intEq","args":[{"ref":0},{"ref":0}]}]})";
    const std::string refs = R"({"func":"intVar","args":[],"min":1,"max":3},)"
                             R"({"func":"intervalVar","args":[],"startMax":5,"lengthMin":1,"lengthMax":3})";
    cases.push_back({e, document(model, refs, objective("minimize", R"({"ref":0})")),
                     "Objective value: 1 (optimal)", false});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    ProgramRun r = run({"--model", writeModel("one_meaning.json", c.text), "--nbWorkers", "1",
                        "--timeLimit", "60", "--color", "Never"});
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(c.optimum), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Ignoring solution"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Ignoring user-supplied solution") != std::string::npos, c.warmStartRefused)
        << r.out;
  }
}

TEST_F(ModelFileTest, DefaultSearchAndOneFdsWorkerProveTheMakespanOfThreeIntervalsOnOneMachine) {
  const std::string text = R"({"model": [
    {"func": "noOverlap", "args": [{"func": "sequenceVar", "args": [[{"ref": 0}, {"ref": 1}, {"ref": 2}]]}]}],
   "refs": [{"func": "intervalVar", "args": [], "lengthMin": 2, "lengthMax": 2, "name": "a"},
            {"func": "intervalVar", "args": [], "lengthMin": 3, "lengthMax": 3, "name": "b"},
            {"func": "intervalVar", "args": [], "lengthMin": 4, "lengthMax": 4, "name": "c"}],
   "objective": {"func": "minimize", "args": [{"func": "intMax", "args": [[
     {"func": "endOf", "args": [{"ref": 0}]}, {"func": "endOf", "args": [{"ref": 1}]},
     {"func": "endOf", "args": [{"ref": 2}]}]]}]}})";
  ProgramRun r = run({"--model", writeModel("three.json", text), "--color", "Never"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("   Objective value: 9 (optimal)\n"), std::string::npos) << r.out;
  // The root bound stays below 9: one FDS worker proves it by search (the simple lower bound,
  // which would prove it first, is off).
  r = run({"--model", writeModel("three.json", text), "--color", "Never", "--searchType", "FDS",
           "--nbWorkers", "1", "--simpleLBWorker", "-1"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const char* line : {"Worker 0: Current best solution is optimal.", "   Objective value: 9 (optimal)\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
}

// LNS without objective on the eight queens, one worker: its first step with a solution, a SetTimes
// search of the whole problem under 1,000 fails, lists all 92 and ends the worker, with a warm
// start as without (the master reports the warm start and drops the worker's repeat of it). With
// the warm start in its pool the worker reported none of its own: "Solutions: 1".
TEST_F(ModelFileTest, LnsWithoutObjectiveReportsItsFirstFindingStepWhateverItsPoolHolds) {
  const std::string queens = slurp(CORVALA_EXAMPLES_DIR "/queens_8.json");
  const std::string warmStart =
      R"({"warmStart":{"values":[{"id":0,"value":0},{"id":1,"value":4},{"id":2,"value":7},)"
      R"({"id":3,"value":5},{"id":4,"value":2},{"id":5,"value":6},{"id":6,"value":1},)"
      R"({"id":7,"value":3}]},)";
  const struct {
    const char* name;
    std::string document;
    int external;
  } rows[] = {{"no warm start", queens, 0},
              {"a warm start", warmStart + queens.substr(queens.find('{') + 1), 1}};
  for (const auto& row : rows) {
    const ProgramRun r = run({"--model", writeModel("queens.json", row.document), "--nbWorkers",
                              "1", "--lnsFirstFailLimit", "1000", "--color", "Never"});
    EXPECT_EQ(r.status, 0) << row.name << "\n" << r.err;
    int workerLines = 0;
    for (size_t at = r.out.find("Solution [Verified] Worker 0\n"); at != std::string::npos;
         at = r.out.find("Solution [Verified] Worker 0\n", at + 1)) {
      ++workerLines;
    }
    EXPECT_EQ(workerLines, 92 - row.external) << row.name << "\n" << r.out;
    EXPECT_NE(r.out.find("Solutions: 92\n"), std::string::npos) << row.name << "\n" << r.out;
    EXPECT_EQ(r.out.find("Search space completely explored."), std::string::npos) << row.name;
  }
}

// Two intervals on a noOverlap whose first type is negative: the model reads, presolve refuses it.
const char* const kPresolveError =
    R"({"model":[{"func":"noOverlap","args":[{"func":"sequenceVar","args":[[{"ref":0},{"ref":1}],)"
    R"([-1,0]]},[[0,0],[0,0]]]}],"refs":[{"func":"intervalVar","args":[]},)"
    R"({"func":"intervalVar","args":[]}]})";

// Was 0 whatever the solve found: a script could not tell an error from an answer.
TEST_F(ModelFileTest, StatusIsOneExactlyWhenTheSolveEndsInAnError) {
  const std::string jobShop = std::string(CORVALA_EXAMPLES_DIR) + "/jobshop_3x3.json";
  const std::string infeasible = writeModel(
      "infeasible.json",
      R"({"model":[{"func":"intGe","args":[{"ref":0},5]}],"refs":[{"func":"intVar","args":[],)"
      R"("min":0,"max":3}]})");
  const std::string presolveError = writeModel("presolve_error.json", kPresolveError);
  // x in 0..2 without objective: three answers.
  const std::string threeAnswers = writeModel(
      "three_answers.json",
      R"({"model":[{"ref":0}],"refs":[{"func":"intVar","args":[],"min":0,"max":2}]})");
  struct Case {
    const char* name;
    std::vector<std::string> arguments;  // after SetTimes on one worker, which they may override
    std::string prefix;
    int status;
    std::string shown;  // a line of the log that shows how the solve ended
    const char* absent = nullptr;  // a line that must not appear
  };
  std::vector<Case> cases = {
      {"optimal", {"--model", jobShop}, "", 0, "(optimal)"},
      {"infeasible", {"--model", infeasible}, "", 0, "The problem is infeasible."},
      // (The job shop's document sets its own time limit.)
      {"time limit", {"--model", data("two_variables.json"), "--timeLimit", "0"}, "", 0,
       "Time limit reached (0 seconds)."},
      {"solution limit", {"--model", jobShop, "--solutionLimit", "1"}, "", 0,
       "Solution limit reached (1)."},
      // Was "The problem is infeasible.": every solution dropped, then a worker's proof.
      {"solution limit 0", {"--model", jobShop, "--solutionLimit", "0"}, "", 0,
       "Solution limit reached (0).\n---"},
      // Was "Worker 0: Search space completely explored." after the limit: the worker's third
      // answer, dropped at the stop, then its exhausted search sent a proof.
      {"solution limit without objective",
       {"--model", threeAnswers, "--solutionLimit", "2", "--searchType", "FDS"}, "", 0,
       "Solution limit reached (2).\n" + std::string(80, '-') + "\n         Solutions: 2\n",
       "completely explored"},
      // A worker's own limit ended the search without a line that said so.
      {"worker branch limit", {"--model", jobShop, "--workerBranchLimit", "5"}, "", 0,
       "Worker 0: branch limit reached (5).\n" + std::string(80, '-'), "optimal"},
      {"worker LNS step limit",
       {"--model", data("la16_lex2_warm.json"), "--searchType", "LNS",
        "--workerLNSStepLimit", "10"},
       "", 0, "Worker 0: LNS step limit reached (10).\n" + std::string(80, '-'), "optimal"},
      {"presolve error", {"--model", presolveError}, "", 1,
       "Error: NoOverlap: type of interval 0 is negative (-1)."},
  };
#if !defined(__SANITIZE_ADDRESS__)
  // A worker cannot reserve its engine's memory under 1 GB of address space; the master, which
  // reads and presolves the model, can. (The sanitizer's shadow memory does not fit there.)
  cases.push_back({"worker error", {"--model", jobShop}, "ulimit -v 1000000; ", 1,
                   "Error: Reserving virtual memory failed"});
#endif
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {"--searchType", "SetTimes", "--nbWorkers", "1", "--color",
                                          "Never"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProgramRun r = run(arguments, c.prefix);
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_NE(r.out.find(c.shown), std::string::npos) << r.out;
    if (c.absent != nullptr) {
      EXPECT_EQ(r.out.find(c.absent), std::string::npos) << r.out;
    }
    EXPECT_NE(r.out.find(kSummaryEnd), std::string::npos) << r.out;
  }
}

TEST_F(ModelFileTest, TheServerEndsWithStatusZeroAfterASolveThatFailed) {
  // The same refused model as a "solve" command: the summary carries the error, and the run of
  // the command itself went well.
  const std::string document = kPresolveError;
  const std::string input = writeModel(
      "input.jsonl", "{\"msg\":\"handshake\",\"version\":\"2024.1.0\"}\n{\"msg\":\"solve\"," +
                         document.substr(1) + "\n");
  const ProgramRun r = run({"--nbWorkers", "1"}, "", input);
  EXPECT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("NoOverlap: type of interval 0 is negative (-1)."), std::string::npos)
      << r.out;
  const size_t last = r.out.rfind("{\"msg\":");
  ASSERT_NE(last, std::string::npos) << r.out;
  const std::string summary = "{\"msg\":\"summary\"";
  EXPECT_EQ(r.out.compare(last, summary.size(), summary), 0) << r.out;
  EXPECT_NE(r.out.find("\"error\":true", last), std::string::npos) << r.out;
}

// Was 1 worker and "(1 physical cores)" on an 8-core virtual machine where cpuinfo saw one core.
TEST_F(ModelFileTest, DefaultWorkerCountIsThePhysicalCoreCountTheBannerShows) {
  const ProgramRun r =
      run({"--model", std::string(CORVALA_EXAMPLES_DIR) + "/jobshop_3x3.json", "--searchType",
           "SetTimes", "--color", "Never"},
          "unset CORVALA_NB_WORKERS; ");
  EXPECT_EQ(r.status, 0) << r.out;
  const uint32_t cores = morvane::machineCpuCores().count;
  const std::string start = "Starting search using " + std::to_string(cores) +
                            (cores == 1 ? " worker" : " workers") + " (physical cores count).";
  EXPECT_NE(r.out.find(start), std::string::npos) << r.out;
  // The banner's package lines add up to the same number.
  uint32_t banner = 0;
  bool anyPackage = false;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    const size_t open = line.rfind(" (");
    if (line.find("CPU: ") == std::string::npos || open == std::string::npos) continue;
    banner += uint32_t(std::stoul(line.substr(open + 2)));
    anyPackage = true;
  }
  if (anyPackage) {
    EXPECT_EQ(banner, cores) << r.out;
  }
}

// A float comparison presolve cannot decide stays in the model and meets the conversion's
// refusal; one its operands' bounds decide is folded. Was: dropped as satisfied, so that the
// checker refused the solution and the run ended "The problem is infeasible.", or without
// verification the constraint was simply ignored.
TEST_F(ModelFileTest, FloatComparisonsAreKeptOrDecidedNeverDropped) {
  struct Case {
    const char* constraint;
    const char* expected;
  } cases[] = {
      {R"({"func":"floatLe","args":[{"ref":0},3]})", "Error: Conversion not implemented: x_0 <= 3"},
      {R"({"func":"floatGe","args":[{"ref":0},3]})", "Error: Conversion not implemented: x_0 >= 3"},
      {R"({"func":"floatLe","args":[{"func":"floatPlus","args":[{"ref":0},0.5]},3]})",
       "Error: Conversion not implemented: "},
      {R"({"func":"floatLe","args":[{"ref":0},4.5]})", "Solution [Verified] Worker 0"},
      {R"({"func":"floatGt","args":[{"ref":0},4]})", "Problem found infeasible during presolve."},
  };
  for (const Case& c : cases) {
    const std::string text = std::string(R"({"model":[)") + c.constraint +
                             R"(],"refs":[{"func":"intVar","args":[],"max":4,"name":"x"}]})";
    const std::string path = writeModel("float.json", text);
    for (const char* verify : {"true", "false"}) {
      ProgramRun r = run({"--model", path, "--searchType", "SetTimes", "--nbWorkers", "1",
                          "--verifySolutions", verify, "--color", "Never"});
      const std::string label = std::string(c.constraint) + " verifySolutions " + verify;
      const std::string expected =
          std::string(c.expected) == "Solution [Verified] Worker 0" && verify[0] == 'f'
              ? "Solution Worker 0"
              : c.expected;
      EXPECT_NE(r.out.find(expected), std::string::npos) << label << "\n" << r.out;
      const bool infeasible = r.out.find("infeasible") != std::string::npos;
      EXPECT_EQ(infeasible, std::string(c.constraint).find("floatGt") != std::string::npos)
          << label << "\n" << r.out;
      EXPECT_EQ(r.out.find("not verified"), std::string::npos) << label << "\n" << r.out;
      // A refused conversion is an error, never an answer.
      EXPECT_EQ(r.status, std::string(c.expected).rfind("Error:", 0) == 0 ? 1 : 0)
          << label << "\n" << r.out;
    }
  }
}

// A NUL in the model's name and in a variable's name: the log quotes both whole, the NUL written
// as its escape. Were "Input: my" and "square(x_1)", the names cut at the NUL. Any other control
// character is written as its escape too: an ESC in the model's name reached the terminal as it
// was, and began an escape sequence there. A backslash stays as it is in the log, so the typed
// \x1b reads as the ESC does; the text form's literal, which a reader parses back, doubles it.
TEST_F(ModelFileTest, NamesAreQuotedWholeTheirControlCharactersEscaped) {
  const std::string text =
      R"({"name":"my\u0000mo\u001b[31mdel\t\\x1b",)"
      R"("model":[{"func":"intLe","args":[{"func":"intSquare","args":[{"ref":0}]},{"ref":1}]}],)"
      R"("refs":[{"func":"intVar","args":[],"min":0,"max":10,)"
      R"("name":"x\u0000\\y"},{"func":"intVar","args":[],"min":0,"max":50,"name":"z"}]})";
  ProgramRun r = run({"--model", writeModel("nul_names.json", text), "--nbWorkers", "1",
                      "--color", "Never"});
  EXPECT_EQ(r.status, 1) << r.out;
  for (const char* line : {"Input: my\\u0000mo\\x1b[31mdel\\t\\x1b\n",
                           "Error: Conversion not implemented: square(\"x\\u0000\\\\y_1\")\n"}) {
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
  }
  EXPECT_EQ(r.out.find('\033'), std::string::npos) << r.out;
}

// A backslash in each text of the document that the log or an error quotes comes out as it is,
// as every version before the control characters' escapes wrote it (scripts match these lines):
// each was doubled, "Input: C:\\jobs\\a1" and "Unknown function 'my\\func'.".
TEST_F(ModelFileTest, BackslashesAreQuotedAsTheyAre) {
  const struct {
    const char* name;
    const char* document;  // a backslash written \\ in its JSON strings
    std::string ProgramRun::*stream;
    const char* line;
  } rows[] = {
      {"model name", R"({"name":"C:\\jobs\\a1","model":[],)"
                     R"("refs":[{"func":"intVar","args":[],"min":0,"max":1}]})",
       &ProgramRun::out, "Input: C:\\jobs\\a1\n"},
      {"function", R"({"model":[{"func":"my\\func","args":[]}],"refs":[]})", &ProgramRun::err,
       "Error: Unknown function 'my\\func'.\n"},
      {"parameter", R"({"model":[],"refs":[],"parameters":{"time\\Limit":3}})", &ProgramRun::err,
       "Error: Unknown parameter 'time\\Limit'.\n"},
      {"worker parameter",
       R"({"model":[],"refs":[],"parameters":{"workers":[{"time\\Limit":3}]}})",
       &ProgramRun::err, "Error: Unknown worker parameter 'time\\Limit'.\n"},
      {"parameter value", R"({"model":[],"refs":[],"parameters":{"searchType":"F\\DS"}})",
       &ProgramRun::err,
       "Error: Invalid value for parameter SearchType: expected LNS, FDS, FDSLB or SetTimes, got "
       "string value \"F\\DS\".\n"},
  };
  for (const auto& row : rows) {
    const ProgramRun r = run({"--model", writeModel("backslash.json", row.document),
                              "--nbWorkers", "1", "--color", "Never"});
    EXPECT_NE((r.*row.stream).find(row.line), std::string::npos)
        << row.name << "\n" << r.out << r.err;
  }
}

// Producers on one machine each add their amount at their end, consumers on another take theirs
// at their start; the level stays within [0, 10]. The optimum comes from plain enumeration.
TEST_F(ModelFileTest, ProducerConsumerReservoirIsSolvedToItsOptimum) {
  struct Job {
    int length;
    int amount;
  };
  // Jobs 0 and 1 produce, 2 to 4 consume.
  const Job jobs[] = {{3, 4}, {2, 4}, {2, 3}, {3, 2}, {1, 3}};
  auto joined = [](int from, int to, const std::function<std::string(int)>& item) {
    std::string out;
    for (int i = from; i < to; ++i) out += (i > from ? "," : "") + item(i);
    return out;
  };
  auto ref = [](int i) { return R"({"ref":)" + std::to_string(i) + "}"; };
  auto step = [&](int i) {
    return std::string(R"({"func":")") + (i < 2 ? "stepAtEnd" : "stepAtStart") + R"(","args":[)" + ref(i) + "," +
           std::to_string(jobs[i].amount) + "]}";
  };
  auto machine = [&](int from, int to) {
    return R"({"func":"noOverlap","args":[{"func":"sequenceVar","args":[[)" + joined(from, to, ref) + "]]}]}";
  };
  const std::string level = R"({"func":"cumulMinus","args":[{"func":"cumulSum","args":[[)" + joined(0, 2, step) +
                            R"(]]},{"func":"cumulSum","args":[[)" + joined(2, 5, step) + "]]}]}";
  const std::string text =
      R"({"model":[{"func":"cumulGe","args":[)" + level + R"(,0]},{"func":"cumulLe","args":[)" + level + R"(,10]},)" +
      machine(0, 2) + "," + machine(2, 5) + R"(],"refs":[)" +
      joined(0, 5,
             [&](int i) {
               const std::string l = std::to_string(jobs[i].length);
               return R"({"func":"intervalVar","args":[],"lengthMin":)" + l + R"(,"lengthMax":)" + l + "}";
             }) +
      R"(],"objective":{"func":"minimize","args":[{"func":"intMax","args":[[)" +
      joined(0, 5, [&](int i) { return R"({"func":"endOf","args":[)" + ref(i) + "]}"; }) + "]]}]}}";

  // Every start in 0..11 (the jobs take 11 in all, one after the other).
  int best = 1 << 30;
  int start[5];
  for (int code = 0; code < 12 * 12 * 12 * 12 * 12; ++code) {
    for (int i = 0, c = code; i < 5; ++i, c /= 12) start[i] = c % 12;
    bool ok = true;
    for (int a = 0; a < 5 && ok; ++a) {
      for (int b = a + 1; b < 5 && ok; ++b) {
        const bool sameMachine = (a < 2) == (b < 2);
        ok = !sameMachine || start[a] + jobs[a].length <= start[b] || start[b] + jobs[b].length <= start[a];
      }
    }
    if (!ok) continue;
    int change[24] = {};
    for (int i = 0; i < 5; ++i) {
      if (i < 2) {
        change[start[i] + jobs[i].length] += jobs[i].amount;
      } else {
        change[start[i]] -= jobs[i].amount;
      }
    }
    int stock = 0;
    for (int t = 0; t < 24 && ok; ++t) {
      stock += change[t];
      ok = stock >= 0 && stock <= 10;
    }
    if (!ok) continue;
    int makespan = 0;
    for (int i = 0; i < 5; ++i) makespan = std::max(makespan, start[i] + jobs[i].length);
    best = std::min(best, makespan);
  }

  ProgramRun r = run({"--model", writeModel("reservoir.json", text), "--searchType", "SetTimes", "--nbWorkers", "1",
                      "--color", "Never"});
  EXPECT_EQ(r.status, 0) << r.err << r.out;
  EXPECT_NE(r.out.find("   Objective value: " + std::to_string(best) + " (optimal)\n"), std::string::npos) << r.out;
}

// A pulse in a sum of steps has no conversion: an orderly error, never an abort or a solve
// without the constraint.
TEST_F(ModelFileTest, APulseInAReservoirSumIsAnError) {
  const std::string text =
      R"({"model":[{"func":"cumulLe","args":[{"func":"cumulMinus","args":[{"func":"pulse","args":[{"ref":0},6]},)"
      R"({"func":"pulse","args":[{"ref":1},3]}]},4]}],"refs":[{"func":"intervalVar","args":[],"lengthMin":2,)"
      R"("lengthMax":2},{"func":"intervalVar","args":[],"lengthMin":2,"lengthMax":2}]})";
  ProgramRun r = run({"--model", writeModel("mixed.json", text), "--nbWorkers", "1", "--color", "Never"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("Error: Not implemented reservoir feature."), std::string::npos) << r.out;
}

}  // namespace
