/*
 * Tests the text dump and the script program writers on small models, comparing either whole
 * outputs or telling substrings. textModel and scriptModel run the complete writers, while
 * scriptBody drives a Script-mode ModelPrinter through printDeclarations and then
 * printStartingSolution, so its expectations hold only the indented lines inside the program's
 * function. Names get an id suffix, "_" in the text dump and "$" in the script. Several tests pad
 * the model with extra nodes so that the ids in the expected strings come out as written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <string_view>

#include "model/solution.h"
#include "params/parameters.h"
#include "writer_test_helpers.h"

namespace morvane::model {
namespace {

using namespace morvane::model::testing;

std::string textModel(Model& model) {
  std::ostringstream out;
  writeTextModel(out, model);
  return out.str();
}

std::string scriptModel(Model& model, const Parameters& parameters = Parameters()) {
  std::ostringstream out;
  writeScriptModel(out, model, parameters);
  return out.str();
}

// The lines between the program's frame: what printDeclarations and the warm start wrote.
std::string scriptBody(Model& model) {
  // The program's head and tail are left out, so the expected strings list only declarations and
  // warm-start lines.
  std::ostringstream out;
  ModelPrinter printer(out, PrintMode::Script);
  printer.printDeclarations(model);
  printer.printStartingSolution(model);
  return out.str();
}

// This is the frame every program starts with, ending just before the first declaration.
// ScriptTail is the last line after the parameters.
constexpr const char* ScriptHead =
    "import * as Zy from '@brimwell/corvala';\n\n"
    "function defineProblem() {\n"
    "  let m = new Zy.Model();\n\n";
constexpr const char* ScriptTail =
    "\nZy.benchmark(defineProblem, [1], Zy.parseBenchmarkParameters(parameters));\n";

TEST(ModelWriterTest, PrintExpressionNamesOnlyANamedNode) {
  Model model;
  AstNode* x = intVar(model, 0, 10, "x");
  AstNode* sum = expr(model, AstKind::IntPlus, {x, intConst(model, 1)});
  std::ostringstream out;
  // The unnamed sum is printed inline, while the named variable below is printed as its
  // declaration.
  printExpression(out, sum);
  EXPECT_EQ(out.str(), "x_0 + 1");
  std::ostringstream named;
  printExpression(named, x);
  EXPECT_EQ(named.str(), "x_0 = intVar(0..10)");
}

// The root line right after the declaration uses it: it was marked "// UNUSED" all the same.
TEST(ModelWriterTest, NamedRootIsDeclaredAndThenPosted) {
  Model model;
  AstNode* x = intVar(model, 0, 10, "x");
  AstNode* y = intVar(model, 0, 10, "y");
  // Three constants take ids 2 to 4, so the constraint gets id 5.
  intConst(model, 0);
  intConst(model, 0);
  intConst(model, 0);
  AstNode* c = boolExpr(model, AstKind::IntLe, {x, y});
  c->setFlag(AstNode::RootFlag);
  model.setNodeName(c, "c");
  ASSERT_EQ(c->id, 5u);
  const std::string text = textModel(model);
  // The named root is declared once and then posted by name on the next line, in the text dump and
  // in the script alike.
  EXPECT_NE(text.find("c_5 = x_0 <= y_1;\nc_5;\n"), std::string::npos) << text;
  const std::string script = scriptBody(model);
  EXPECT_NE(script.find("  let c$5 = m.le(x$0, y$1);\n  m.constraint(c$5);\n"),
            std::string::npos)
      << script;
}

TEST(ModelWriterTest, DeclarationsFollowTheTopologicalOrder) {
  Model model;
  AstNode* x = intVar(model, 0, 10, "x");
  // Left unnamed, y is written with its kind as the name: IntExpr_1.
  AstNode* y = intVar(model, 0, 10);
  AstNode* shared = expr(model, AstKind::IntPlus, {x, y});
  // The constant 2 is made before the product, taking id 3; the product gets id 4 and is inlined
  // as "IntExpr_1*2" because only c1 uses it.
  AstNode* single = expr(model, AstKind::IntTimes, {y, intConst(model, 2)});
  AstNode* c1 = boolExpr(model, AstKind::IntLe, {shared, single});
  AstNode* c2 = boolExpr(model, AstKind::IntGe, {shared, y});
  c1->setFlag(AstNode::RootFlag);
  c2->setFlag(AstNode::RootFlag);
  // Nothing references this variable, so it gets id 7 and is declared with the "// UNUSED" mark.
  AstNode* unused = intVar(model, 3, 4);
  (void)unused;
  // The objective has no root flag, yet it is written last as minimize, without the UNUSED mark.
  AstNode* objective = node<AstOptimize>(model, AstKind::Optimize, AstType::Objective, {y});
  (void)objective;
  // c1 (id 5) is the first node nothing uses; its last argument's part comes first, so the
  // unnamed variable of the product is declared before x.
  EXPECT_EQ(textModel(model),
            "IntExpr_1 = intVar(0..10);\n"
            "x_0 = intVar(0..10);\n"
            "IntExpr_2 = x_0 + IntExpr_1;\n"
            "IntExpr_2 <= IntExpr_1*2;\n"
            "IntExpr_2 >= IntExpr_1;\n"
            "IntExpr_7 = intVar(3..4); // UNUSED\n"
            "minimize(IntExpr_1);\n");
  // The order is the same in the script. A named variable repeats its name in a name field, while
  // unnamed ones carry only their range.
  EXPECT_EQ(scriptBody(model),
            "  let IntExpr$1 = m.intVar({range: [0, 10]});\n"
            "  let x$0 = m.intVar({name: \"x\", range: [0, 10]});\n"
            "  let IntExpr$2 = m.plus(x$0, IntExpr$1);\n"
            "  m.constraint(m.le(IntExpr$2, m.times(IntExpr$1, 2)));\n"
            "  m.constraint(m.ge(IntExpr$2, IntExpr$1));\n"
            "  let IntExpr$7 = m.intVar({range: [3, 4]}); // UNUSED\n"
            "  m.minimize(IntExpr$1);\n");
}

TEST(ModelWriterTest, UnusedExpressionIsDeclaredAndNothingIsWrittenForDeletedIds) {
  Model model;
  AstNode* x = intVar(model, 0, 10);
  AstNode* gone = expr(model, AstKind::IntNeg, {x});
  AstNode* loose = expr(model, AstKind::IntAbs, {x});
  (void)loose;
  // Releasing the node leaves id 1 empty. The abs expression keeps id 2 and still uses x, so x is
  // not marked UNUSED.
  model.releaseNode(gone);
  ASSERT_EQ(model.node(1), nullptr);
  EXPECT_EQ(textModel(model),
            "IntExpr_0 = intVar(0..10);\n"
            "IntExpr_2 = abs(IntExpr_0); // UNUSED\n");
}

TEST(ModelWriterTest, ModelNameLine) {
  // Each case pairs a name with its text-dump line and its setName line. The dump quotes a name
  // that is not a single plain word and escapes line breaks, quotes and NUL. In every case shown,
  // the script's setName keeps only the letters.
  const std::pair<std::string_view, std::pair<const char*, const char*>> cases[] = {
      {"jobshop", {"// Model name: jobshop\n", "  m.setName(\"jobshop\");\n"}},
      {"job shop", {"// Model name: \"job shop\"\n", "  m.setName(\"jobshop\");\n"}},
      // A line break in the name cannot start a line of its own in the dump or the program.
      {"a\n// b\"", {"// Model name: \"a\\n// b\\\"\"\n", "  m.setName(\"ab\");\n"}},
      // A NUL is part of the name (it ended there: "my").
      {std::string_view("my\0model", 8),
       {"// Model name: \"my\\u0000model\"\n", "  m.setName(\"mymodel\");\n"}},
  };
  for (const auto& [name, expected] : cases) {
    Model model;
    model.setName(name);
    EXPECT_EQ(textModel(model), expected.first);
    EXPECT_EQ(scriptBody(model), expected.second);
  }
  // A model with no name and no nodes produces no text at all.
  Model unnamed;
  EXPECT_EQ(textModel(unnamed), "");
}

TEST(ModelWriterTest, ProgramWithoutWarmStartReturnsTheModel) {
  Model model;
  AstNode* x = intVar(model, 1, 2, "x");
  (void)x;
  Parameters parameters;
  parameters.timeLimit = 60;
  // Without a warm start the function returns m, and parameters is declared at top level after it,
  // with one line per parameter set. Its opening line has no semicolon.
  EXPECT_EQ(scriptModel(model, parameters),
            std::string(ScriptHead) +
                "  let x$0 = m.intVar({name: \"x\", range: [1, 2]}); // UNUSED\n"
                "\n  return m;\n"
                "}\n\n"
                "let parameters = {}\n"
                "parameters.timeLimit = 60;\n" +
                ScriptTail);
  EXPECT_EQ(textModel(model), "x_0 = intVar(1..2); // UNUSED\n");
}

// x (int, id 0), b (bool, id 1), i (interval, id 2), an auxiliary int (id 3), then j (interval
// numbered 1, id 4), all declared as unused.
struct WarmStartModel {
  WarmStartModel() {
    x = intVar(model, 0, 10, "x");
    b = boolVar(model, "b");
    i = intervalVar(model, "i");
    AstVarNode* aux = intVar(model, 0, 5);
    // A varIndex of -1 makes this an auxiliary variable: written _intVar in the dump and
    // auxiliaryIntVar in the script.
    aux->varIndex = -1;
    j = intervalVar(model, "j");
  }
  // The solution is sized from the model's counts. Int slots 0 and 1 are x and b, interval slot 0
  // is i, and j's slot is left unset.
  void attach(ObjectiveValue objective) {
    Solution* s =
        Solution::create(model.intVarCount(), model.intervalVarCount(), std::move(objective));
    s->setIntValue(0, 4);
    s->setIntValue(1, 1);
    s->setInterval(0, 2, 7);
    model.setWarmStart(s);
  }
  Model model;
  AstNode* x;
  AstNode* b;
  AstNode* i;
  AstNode* j;
};

TEST(ModelWriterTest, WarmStartValuesInBothForms) {
  WarmStartModel w;
  // The NaN level becomes null in the script, and the text dump has no objective line at all.
  const double levels[] = {12.5, std::numeric_limits<double>::quiet_NaN()};
  w.attach(ObjectiveValue::levels(levels, true));
  // j is left absent by Solution::create.
  EXPECT_EQ(textModel(w.model),
            "x_0 = intVar(0..10); // UNUSED\n"
            "b_1 = boolVar(false..true); // UNUSED\n"
            "i_2 = intervalVar(); // UNUSED\n"
            "IntExpr_3 = _intVar(0..5); // UNUSED\n"
            "j_4 = intervalVar(); // UNUSED\n"
            "\nstartingPoint {\n"
            "  x_0 = 4;\n"
            "  b_1 = 1;\n"
            "  i_2 = (start=2, end=7);\n"
            "  j_4 = absent;\n"
            "}\n");
  EXPECT_EQ(scriptBody(w.model),
            "  let x$0 = m.intVar({name: \"x\", range: [0, 10]}); // UNUSED\n"
            "  let b$1 = m.boolVar({name: \"b\", range: [false, true]}); // UNUSED\n"
            "  let i$2 = m.intervalVar().setEnd(-715827882, 715827882).setName(\"i\"); // UNUSED\n"
            "  let IntExpr$3 = m.auxiliaryIntVar({range: [0, 5]}); // UNUSED\n"
            "  let j$4 = m.intervalVar().setEnd(-715827882, 715827882).setName(\"j\"); // UNUSED\n"
            "  warmStart.setObjective([12.5, null]);\n"
            "  warmStart.setValue(x$0, 4);\n"
            "  warmStart.setValue(b$1, true);\n"
            "  warmStart.setValue(i$2, 2, 7);\n"
            "  warmStart.setAbsent(j$4);\n");
}

TEST(ModelWriterTest, WarmStartAbsentAndBooleanValues) {
  WarmStartModel w;
  // A single objective value is written as a plain number: setObjective(3).
  w.attach(ObjectiveValue::single(3, false));
  Solution* s = w.model.warmStart();
  // AbsentIntValue writes x as absent. A boolean 0 stays 0 in the dump but becomes false in the
  // script.
  s->setIntValue(0, Solution::AbsentIntValue);
  s->setIntValue(1, 0);
  s->setInterval(0, 5, 4);  // a start after the end is absent whatever the values
  // A zero-length interval at 0..0 is still present and gets its values.
  s->setInterval(1, 0, 0);
  const std::string text = textModel(w.model);
  EXPECT_NE(text.find("  x_0 = absent;\n  b_1 = 0;\n  i_2 = absent;\n  j_4 = (start=0, end=0);\n"),
            std::string::npos)
      << text;
  const std::string script = scriptBody(w.model);
  EXPECT_NE(script.find("  warmStart.setObjective(3);\n"
                        "  warmStart.setAbsent(x$0);\n"
                        "  warmStart.setValue(b$1, false);\n"
                        "  warmStart.setAbsent(i$2);\n"
                        "  warmStart.setValue(j$4, 0, 0);\n"),
            std::string::npos)
      << script;
}

TEST(ModelWriterTest, WarmStartWithoutObjectiveAndWithoutSlotsWritesNoLine) {
  WarmStartModel w;
  // A solution made for fewer variables than the model numbers: no slot, no line, no read.
  w.model.setWarmStart(Solution::create(1, 0, ObjectiveValue::none()));
  // Only x has a slot. It is written absent, while b and i get no line at all.
  const std::string script = scriptBody(w.model);
  EXPECT_EQ(script.find("setObjective"), std::string::npos);
  EXPECT_NE(script.find("  warmStart.setAbsent(x$0);\n"), std::string::npos);
  EXPECT_EQ(script.find("b$1)"), std::string::npos);
  EXPECT_EQ(script.find("warmStart.setAbsent(i$2)"), std::string::npos);
}

TEST(ModelWriterTest, ProgramWithWarmStartBuildsParametersInsideTheFunction) {
  WarmStartModel w;
  // With no objective value no setObjective line is written, as the test above checks.
  w.attach(ObjectiveValue::none());
  Parameters parameters;
  parameters.logLevel = 3;
  const std::string program = scriptModel(w.model, parameters);
  // With a warm start, parameters are built inside the function with an indent and returned in an
  // object with the model and the solution. The top-level parameters is then only an empty object,
  // closed by a semicolon.
  const std::string expectedEnd =
      "  warmStart.setAbsent(j$4);\n"
      "\n"
      "  let parameters = {}\n"
      "  parameters.logLevel = 3;\n"
      "\n  return {model: m, warmStart: warmStart, parameters: parameters};\n"
      "}\n\n"
      "let parameters = {};\n" +
      std::string(ScriptTail);
  ASSERT_GE(program.size(), expectedEnd.size());
  EXPECT_EQ(program.substr(program.size() - expectedEnd.size()), expectedEnd);
  EXPECT_EQ(program.substr(0, std::string(ScriptHead).size()), ScriptHead);
  // A blank line separates the last declaration from the creation of the warm-start solution.
  EXPECT_NE(program.find(
                "// UNUSED\n\n  let warmStart = new Zy.Solution;\n  warmStart.setValue(x$0, 4);\n"),
            std::string::npos);
}

TEST(ModelWriterTest, DoublesOfTheModelSetThePrecisionOfWhatFollows) {
  Model model;
  // Once the model holds a double, later doubles are written with 17 significant digits: 0.1
  // becomes 0.10000000000000001 and 0.3 becomes 0.29999999999999999. The constant 1.0 itself is
  // written as 1.
  AstNode* c = floatConst(model, 0.25);
  AstNode* root = node(model, AstKind::FloatLe, AstType::BoolExpr, {c, floatConst(model, 1.0)});
  root->setFlag(AstNode::RootFlag);
  model.setWarmStart(Solution::create(0, 0, ObjectiveValue::single(0.1, true)));
  Parameters parameters;
  parameters.workerTemplate.lnsTier2Effort = 0.3;
  const std::string program = scriptModel(model, parameters);
  EXPECT_NE(program.find("  m.constraint(m._floatLe(0.25, 1));\n"), std::string::npos) << program;
  EXPECT_NE(program.find("  warmStart.setObjective(0.10000000000000001);\n"), std::string::npos);
  EXPECT_NE(program.find("  parameters.lnsTier2Effort = 0.29999999999999999;\n"),
            std::string::npos);

  // Without a double in the model the stream keeps its own precision.
  Model plain;
  plain.setWarmStart(Solution::create(0, 0, ObjectiveValue::single(0.1, true)));
  // Here 0.1 and 0.3 print at an ostringstream's default precision of 6.
  const std::string plainProgram = scriptModel(plain, parameters);
  EXPECT_NE(plainProgram.find("  warmStart.setObjective(0.1);\n"), std::string::npos);
  EXPECT_NE(plainProgram.find("  parameters.lnsTier2Effort = 0.3;\n"), std::string::npos);
}

TEST(ModelWriterTest, GapToleranceErrorLeavesTheProgramWrittenSoFar) {
  Model model;
  intVar(model, 0, 1, "x");
  Parameters parameters;
  parameters.workerTemplate.relativeGapTolerance = std::nan("");
  // The override is a copy of the template, so both hold the same NaN; the writer still reports
  // that the workers differ.
  parameters.workerOverrides.push_back(parameters.workerTemplate);
  std::ostringstream out;
  try {
    writeScriptModel(out, model, parameters);
    FAIL() << "a NaN gap tolerance with overrides has no single value";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "Parameter RelativeGapTolerance has different values for different workers.");
  }
  const std::string written = out.str();
  // The text written before the throw stays in the stream. It ends right after the top-level
  // parameters opener, so no parameter line was written before the error.
  const std::string expectedEnd = "}\n\nlet parameters = {}\n";
  ASSERT_GE(written.size(), expectedEnd.size());
  EXPECT_EQ(written.substr(written.size() - expectedEnd.size()), expectedEnd);
}

}  // namespace
}  // namespace morvane::model
