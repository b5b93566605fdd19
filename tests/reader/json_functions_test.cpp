// The expression functions of the model document: what each row builds, and its argument
// checks.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "model/model.h"
#include "model/reader/json_function_table.h"
#include "read_helpers.h"

namespace morvane::model {
namespace {

using testing::lastNode;
using testing::readObjective;
using testing::readText;

using namespace testing::presence_names;

enum class Range { Int, Float, Truth, None };

// One expression row: the JSON call, then the kind, type, presence status, range group and
// argument count expected on the node the call builds.
struct FunctionRowCase {
  const char* call;
  AstKind kind;
  AstType type;
  PresenceStatus presence;
  Range range;
  // Counts node arguments, not JSON args: literals kept as payload fields, such as intInRange's
  // bounds, intCount's counted value or a linear constant, add none, so three JSON args can give
  // one argument.
  uint32_t argCount;
};

// Every expression row once, with the set-up it leaves on its node.
const FunctionRowCase kRowCases[] = {
    {R"({"func":"reusableBoolExpr","args":[true]})", AstKind::ReusableBoolExpr, AstType::BoolExpr, Optional, Range::Int, 1},
    {R"({"func":"reusableIntExpr","args":[1]})", AstKind::ReusableIntExpr, AstType::IntExpr, Optional, Range::Int, 1},
    {R"({"func":"reusableFloatExpr","args":[1.5]})", AstKind::ReusableFloatExpr, AstType::FloatExpr, Optional, Range::Float, 1},
    {R"({"func":"boolNot","args":[true]})", AstKind::BoolNot, AstType::BoolExpr, Optional, Range::Int, 1},
    {R"({"func":"boolOr","args":[true,false]})", AstKind::BoolOr, AstType::BoolExpr, Optional, Range::Int, 2},
    {R"({"func":"boolAnd","args":[true,false]})", AstKind::BoolAnd, AstType::BoolExpr, Optional, Range::Int, 2},
    {R"({"func":"boolImplies","args":[true,false]})", AstKind::BoolImplies, AstType::BoolExpr, Optional, Range::Int, 2},
    {R"({"func":"boolEq","args":[true,false]})", AstKind::BoolEq, AstType::BoolExpr, Optional, Range::Int, 2},
    {R"({"func":"boolNe","args":[true,false]})", AstKind::BoolNe, AstType::BoolExpr, Optional, Range::Int, 2},
    {R"({"func":"boolNand","args":[true,false]})", AstKind::BoolNand, AstType::BoolExpr, Optional, Range::Int, 2},
    {R"({"func":"intPresenceOf","args":[1]})", AstKind::IntPresenceOf, AstType::BoolExpr, Present, Range::Int, 1},
    {R"({"func":"intGuard","args":[1]})", AstKind::IntGuard, AstType::IntExpr, Present, Range::Int, 1},
    {R"({"func":"intNeg","args":[1]})", AstKind::IntNeg, AstType::IntExpr, Optional, Range::Int, 1},
    {R"({"func":"intPlus","args":[1,true]})", AstKind::IntPlus, AstType::IntExpr, Optional, Range::Int, 2},
    {R"({"func":"intMinus","args":[1,2]})", AstKind::IntMinus, AstType::IntExpr, Optional, Range::Int, 2},
    {R"({"func":"intTimes","args":[1,2]})", AstKind::IntTimes, AstType::IntExpr, Optional, Range::Int, 2},
    {R"({"func":"intDiv","args":[1,2]})", AstKind::IntDiv, AstType::IntExpr, Optional, Range::Int, 2},
    {R"({"func":"modulo","args":[1,2]})", AstKind::Modulo, AstType::IntExpr, Optional, Range::Int, 2},
    {R"({"func":"intIdentity","args":[1,2]})", AstKind::IntIdentity, AstType::Constraint, Optional, Range::Truth, 2},
    {R"({"func":"intEq","args":[1,2]})", AstKind::IntEq, AstType::BoolExpr, Optional, Range::Int, 2},
    {R"({"func":"intNe","args":[1,2]})", AstKind::IntNe, AstType::BoolExpr, Optional, Range::Int, 2},
    {R"({"func":"intLt","args":[1,2]})", AstKind::IntLt, AstType::BoolExpr, Optional, Range::Int, 2},
    {R"({"func":"intLe","args":[1,2]})", AstKind::IntLe, AstType::BoolExpr, Optional, Range::Int, 2},
    {R"({"func":"intGt","args":[1,2]})", AstKind::IntGt, AstType::BoolExpr, Optional, Range::Int, 2},
    {R"({"func":"intGe","args":[1,2]})", AstKind::IntGe, AstType::BoolExpr, Optional, Range::Int, 2},
    {R"({"func":"intInRange","args":[1,2,3]})", AstKind::IntInRange, AstType::BoolExpr, Optional, Range::Int, 1},
    {R"({"func":"intNotInRange","args":[1,2,3]})", AstKind::IntNotInRange, AstType::BoolExpr, Optional, Range::Int, 1},
    {R"({"func":"intAbs","args":[1]})", AstKind::IntAbs, AstType::IntExpr, Optional, Range::Int, 1},
    {R"({"func":"intMin2","args":[1,2]})", AstKind::IntMin2, AstType::IntExpr, Optional, Range::Int, 2},
    {R"({"func":"intMax2","args":[1,2]})", AstKind::IntMax2, AstType::IntExpr, Optional, Range::Int, 2},
    {R"({"func":"intSquare","args":[1]})", AstKind::IntSquare, AstType::IntExpr, Optional, Range::Int, 1},
    {R"({"func":"intSum","args":[[1,2]]})", AstKind::IntSum, AstType::IntExpr, Present, Range::Int, 1},
    {R"({"func":"intMax","args":[[1,2]]})", AstKind::IntMax, AstType::IntExpr, Optional, Range::Int, 1},
    {R"({"func":"intMin","args":[[1,2]]})", AstKind::IntMin, AstType::IntExpr, Optional, Range::Int, 1},
    {R"({"func":"intPresentLinearExpr","args":[[1,2],[3,4]]})", AstKind::LinearExpr, AstType::IntExpr, Optional, Range::Int, 2},
    {R"({"func":"intOptionalLinearExpr","args":[[1],[3],7]})", AstKind::LinearExpr, AstType::IntExpr, Optional, Range::Int, 2},
    {R"({"func":"intCount","args":[[1,2],2]})", AstKind::IntCount, AstType::IntExpr, Optional, Range::Int, 1},
    {R"({"func":"intElement","args":[[1,2],0]})", AstKind::IntElement, AstType::IntExpr, Optional, Range::Int, 2},
    {R"({"func":"intExprElement","args":[[1,2],0]})", AstKind::IntExprElement, AstType::IntExpr, Optional, Range::Int, 2},
    {R"({"func":"floatNeg","args":[1.5]})", AstKind::FloatNeg, AstType::FloatExpr, Optional, Range::Float, 1},
    {R"({"func":"floatPlus","args":[1.5,2]})", AstKind::FloatPlus, AstType::FloatExpr, Optional, Range::Float, 2},
    {R"({"func":"floatMinus","args":[1.5,2]})", AstKind::FloatMinus, AstType::FloatExpr, Optional, Range::Float, 2},
    {R"({"func":"floatTimes","args":[1.5,true]})", AstKind::FloatTimes, AstType::FloatExpr, Optional, Range::Float, 2},
    {R"({"func":"floatDiv","args":[1.5,2]})", AstKind::FloatDiv, AstType::FloatExpr, Optional, Range::Float, 2},
    {R"({"func":"floatEq","args":[1.5,2]})", AstKind::FloatEq, AstType::BoolExpr, Optional, Range::Int, 2},
    {R"({"func":"floatNe","args":[1.5,2]})", AstKind::FloatNe, AstType::BoolExpr, Optional, Range::Int, 2},
    {R"({"func":"floatLt","args":[1.5,2]})", AstKind::FloatLt, AstType::BoolExpr, Optional, Range::Int, 2},
    {R"({"func":"floatLe","args":[1.5,2]})", AstKind::FloatLe, AstType::BoolExpr, Optional, Range::Int, 2},
    {R"({"func":"floatGt","args":[1.5,2]})", AstKind::FloatGt, AstType::BoolExpr, Optional, Range::Int, 2},
    {R"({"func":"floatGe","args":[1.5,2]})", AstKind::FloatGe, AstType::BoolExpr, Optional, Range::Int, 2},
    {R"({"func":"floatAbs","args":[1.5]})", AstKind::FloatAbs, AstType::FloatExpr, Optional, Range::Float, 1},
    {R"({"func":"floatSquare","args":[1.5]})", AstKind::FloatSquare, AstType::FloatExpr, Optional, Range::Float, 1},
    {R"({"func":"floatMin2","args":[1.5,2]})", AstKind::FloatMin2, AstType::FloatExpr, Optional, Range::Float, 2},
    {R"({"func":"floatMax2","args":[1.5,2]})", AstKind::FloatMax2, AstType::FloatExpr, Optional, Range::Float, 2},
    {R"({"func":"floatSum","args":[[1.5,2]]})", AstKind::FloatSum, AstType::FloatExpr, Optional, Range::Float, 1},
    {R"({"func":"floatMax","args":[[1.5,2]]})", AstKind::FloatMax, AstType::FloatExpr, Optional, Range::Float, 1},
    {R"({"func":"floatMin","args":[[1.5,2]]})", AstKind::FloatMin, AstType::FloatExpr, Optional, Range::Float, 1},
    {R"({"func":"floatPresentLinearExpr","args":[[1.5],[2],0.5]})", AstKind::FloatLinearExpr, AstType::FloatExpr, Optional, Range::Float, 2},
    {R"({"func":"floatOptionalLinearExpr","args":[[1],[2],1]})", AstKind::FloatLinearExpr, AstType::FloatExpr, Optional, Range::Float, 2},
    {R"({"func":"floatElement","args":[[1.5,2],0]})", AstKind::FloatElement, AstType::FloatExpr, Optional, Range::Float, 2},
    {R"({"func":"intLexLe","args":[[1],[2]]})", AstKind::IntLexLe, AstType::Constraint, Optional, Range::Truth, 2},
    {R"({"func":"intLexLt","args":[[1],[2]]})", AstKind::IntLexLt, AstType::Constraint, Optional, Range::Truth, 2},
    {R"({"func":"intLexGe","args":[[1],[2]]})", AstKind::IntLexGe, AstType::Constraint, Optional, Range::Truth, 2},
    {R"({"func":"intLexGt","args":[[1],[2]]})", AstKind::IntLexGt, AstType::Constraint, Optional, Range::Truth, 2},
    {R"({"func":"minimize","args":[1]})", AstKind::Optimize, AstType::Objective, Present, Range::None, 1},
    {R"({"func":"maximize","args":[1]})", AstKind::Optimize, AstType::Objective, Present, Range::None, 1},
    {R"({"func":"minimizeConsecutively","args":[[1,2]]})", AstKind::OptimizeConsecutively, AstType::Objective, Present, Range::None, 1},
    {R"({"func":"maximizeConsecutively","args":[[1,2]]})", AstKind::OptimizeConsecutively, AstType::Objective, Present, Range::None, 1},
};

// The test takes the model's last node as the one the row's function built, so every argument node
// must have been created before it; the row's expectations are then compared field by field.
TEST(JsonFunctionsTest, EveryExpressionRowBuildsItsNode) {
  for (const FunctionRowCase& c : kRowCases) {
    // SCOPED_TRACE adds the call text to any failure inside this iteration, because every row runs
    // the same assertions and the failure line alone would not tell which row broke.
    SCOPED_TRACE(c.call);
    auto result = readObjective(c.call);
    // ASSERT ends the whole test at the first row that fails to read, since lastNode on a failed
    // read would give a node unrelated to the row.
    ASSERT_EQ(result.error, "");
    AstNode* node = lastNode(*result.model);
    EXPECT_EQ(node->kind, c.kind);
    EXPECT_EQ(node->type, c.type);
    EXPECT_EQ(node->presenceStatus(), c.presence);
    EXPECT_EQ(node->argCount, c.argCount);
    // Each argument slot the node counts must hold a node; a null here means argCount and the
    // attached arguments disagree.
    for (uint32_t i = 0; i < node->argCount; ++i) {
      EXPECT_NE(node->arg(i), nullptr);
    }
    // Only Constraint and Objective nodes carry RootFlag, so intIdentity must have it while intEq,
    // a BoolExpr built from the same literals, must not.
    const bool root = c.type == AstType::Constraint || c.type == AstType::Objective;
    EXPECT_EQ(node->hasFlag(AstNode::RootFlag), root);
    switch (c.range) {
      // Integer and bool results keep the full integer constant range -1073741823..1073741823, the
      // same bounds the intPlus range error names, even when every input is a literal such as 1
      // and 2.
      case Range::Int:
        EXPECT_FALSE(node->hasFloatRange());
        EXPECT_EQ(node->as<AstExprNode>()->intMin(), -1073741823);
        EXPECT_EQ(node->as<AstExprNode>()->intMax(), 1073741823);
        break;
      // Float results keep an unbounded range from -INFINITY to INFINITY rather than one computed
      // from their literal inputs.
      case Range::Float:
        EXPECT_TRUE(node->hasFloatRange());
        EXPECT_EQ(node->as<AstExprNode>()->floatMin(), -INFINITY);
        EXPECT_EQ(node->as<AstExprNode>()->floatMax(), INFINITY);
        break;
      // Constraints start with the whole 0..1 truth range.
      case Range::Truth:
        EXPECT_EQ(node->as<AstConstraintNode>()->truthMin, 0);
        EXPECT_EQ(node->as<AstConstraintNode>()->truthMax, 1);
        break;
      // Objectives have no range to check.
      case Range::None:
        break;
    }
  }
}

// Checks the literal values each function stores in its own node fields instead of as argument
// nodes.
TEST(JsonFunctionsTest, PayloadFields) {
  // Reads one call as an objective, reports the call text if it fails, and returns the result so
  // each block can inspect its last node.
  auto payload = [](const char* call) {
    auto result = readObjective(call);
    EXPECT_EQ(result.error, "") << call;
    return result;
  };
  {
    // intGuard takes an optional second argument for the value used when absent; with only one
    // argument absentValue is 0, with -4 it is -4.
    auto r = payload(R"({"func":"intGuard","args":[1]})");
    EXPECT_EQ(lastNode(*r.model)->as<AstIntGuard>()->absentValue, 0);
    r = payload(R"({"func":"intGuard","args":[1,-4]})");
    EXPECT_EQ(lastNode(*r.model)->as<AstIntGuard>()->absentValue, -4);
  }
  {
    // intNotInRange reads lo and hi after the expression, and a bool counts as an integer literal,
    // so true gives hi = 1.
    auto r = payload(R"({"func":"intNotInRange","args":[1,-2,true]})");
    EXPECT_EQ(lastNode(*r.model)->as<AstRangeTestNode>()->lo, -2);
    EXPECT_EQ(lastNode(*r.model)->as<AstRangeTestNode>()->hi, 1);
  }
  {
    // The present int form has no constant argument, so constant is 0; coefficients come first as
    // arg 0 and the expressions follow as arg 1.
    auto r = payload(R"({"func":"intPresentLinearExpr","args":[[1,2],[3,4]]})");
    auto* linear = lastNode(*r.model)->as<AstLinearExpr>();
    EXPECT_EQ(linear->isOptional, 0);
    EXPECT_EQ(linear->constant, 0);
    EXPECT_EQ(linear->arg(0)->kind, AstKind::IntArray) << "coefficients first";
    EXPECT_EQ(linear->arg(1)->kind, AstKind::IntExprArray);
    // The optional int form takes a third argument, here 7, as its constant and sets isOptional.
    r = payload(R"({"func":"intOptionalLinearExpr","args":[[1],[3],7]})");
    EXPECT_EQ(lastNode(*r.model)->as<AstLinearExpr>()->isOptional, 1);
    EXPECT_EQ(lastNode(*r.model)->as<AstLinearExpr>()->constant, 7);
  }
  {
    // The float linear form stores an integer coefficient list such as [1] as a FloatArray and
    // keeps 0.25 as a double constant.
    auto r = payload(R"({"func":"floatOptionalLinearExpr","args":[[1],[2],0.25]})");
    auto* linear = lastNode(*r.model)->as<AstFloatLinearExpr>();
    EXPECT_EQ(linear->isOptional, 1);
    EXPECT_EQ(linear->constant, 0.25);
    EXPECT_EQ(linear->arg(0)->kind, AstKind::FloatArray) << "integer coefficients as doubles";
  }
  {
    auto r = payload(R"({"func":"intCount","args":[[1,2],-9]})");
    EXPECT_EQ(lastNode(*r.model)->as<AstIntCount>()->countedValue, -9);
  }
  {
    // sense is 1 for the maximize forms and 0 for minimize; single and consecutive objectives
    // share the field.
    auto r = payload(R"({"func":"maximizeConsecutively","args":[[1,2]]})");
    EXPECT_EQ(lastNode(*r.model)->as<AstObjectiveNode>()->sense, 1);
    r = payload(R"({"func":"minimize","args":[1]})");
    EXPECT_EQ(lastNode(*r.model)->as<AstObjectiveNode>()->sense, 0);
  }
}

// A constant narrows its integer range to its own value, so intMin and intMax both equal it; a
// bool constant uses 1 for true and 0 for false.
TEST(JsonFunctionsTest, Constants) {
  struct Case {
    const char* call;
    PresenceStatus presence;
    int32_t value;
  } cases[] = {
      {R"({"func":"boolConst","args":[true]})", Present, 1},
      {R"({"func":"boolConst","args":[false]})", Present, 0},
      {R"({"func":"intConst","args":[true]})", Present, 1},
      {R"({"func":"intConst","args":[-5]})", Present, -5},
  };
  for (const Case& c : cases) {
    auto r = readObjective(c.call);
    ASSERT_EQ(r.error, "") << c.call;
    auto* node = lastNode(*r.model)->as<AstExprNode>();
    EXPECT_EQ(node->presenceStatus(), c.presence);
    EXPECT_FALSE(node->hasFloatRange());
    EXPECT_EQ(node->intMin(), c.value);
    EXPECT_EQ(node->intMax(), c.value);
  }
  // boolConst also accepts no argument and then builds an absent BoolConst that keeps the full
  // default integer range instead of a fixed value.
  auto absent = readObjective(R"({"func":"boolConst","args":[]})");
  auto* node = lastNode(*absent.model)->as<AstExprNode>();
  EXPECT_EQ(node->kind, AstKind::BoolConst);
  EXPECT_EQ(node->presenceStatus(), Absent);
  EXPECT_EQ(node->intMin(), -1073741823);
  EXPECT_EQ(node->intMax(), 1073741823);

  // floatConst accepts the integer literal 3 and gives a float range of exactly 3.0..3.0.
  auto floating = readObjective(R"({"func":"floatConst","args":[3]})");
  node = lastNode(*floating.model)->as<AstExprNode>();
  EXPECT_TRUE(node->hasFloatRange());
  EXPECT_EQ(node->floatMin(), 3.0);
  EXPECT_EQ(node->floatMax(), 3.0);
  EXPECT_EQ(node->presenceStatus(), Present);
}

// Each malformed call must fail with exactly this text, which names the function, the 1-based
// parameter number, and the expected and found type or literal.
TEST(JsonFunctionsTest, ArgumentErrors) {
  // These calls go into "refs" so that {"ref":0} passes an IntExpr or FloatExpr node rather than a
  // literal.
  const std::string intVar = R"({"func":"intVar","args":[]})";
  const std::string floatVar = R"({"func":"reusableFloatExpr","args":[1.5]})";
  // call is the model expression, refs is spliced into the "refs" list (empty for none), and
  // message is the exact error expected.
  struct Case {
    std::string call;
    std::string refs;
    const char* message;
  } cases[] = {
      {R"({"func":"boolConst","args":[1]})", "",
       "boolConst: parameter 1: Expected bool, got integer value 1."},
      {R"({"func":"boolConst","args":[true,true]})", "",
       "boolConst: Invalid number of arguments. Expected 1, received 2."},
      {R"({"func":"intConst","args":[2.5]})", "",
       "intConst: parameter 1: Expected int, got floating-point value 2.5."},
      {R"({"func":"intConst","args":[{"func":"intConst","args":[1]}]})", "",
       "intConst: parameter 1: Expected int, got IntExpr."},
      {R"({"func":"floatConst","args":[[]]})", "",
       "floatConst: parameter 1: Expected floating-point number, got an empty array []."},
      {R"({"func":"intPlus","args":[1.5,2.5]})", "",
       "intPlus: parameter 2: Expected IntExpr, got floating-point value 2.5."},
      {R"({"func":"intPlus","args":[3000000000,1]})", "",
       "intPlus: parameter 1: Value 3000000000 of an integer constant is out of range "
       "-1073741823..1073741823."},
      {R"({"func":"boolAnd","args":[{"ref":0},true]})", intVar,
       "boolAnd: parameter 1: Expected BoolExpr, got IntExpr."},
      {R"({"func":"boolNot","args":[1]})", "",
       "boolNot: parameter 1: Expected BoolExpr, got integer value 1."},
      {R"({"func":"floatPlus","args":[[1],1]})", "",
       "floatPlus: parameter 1: Expected FloatExpr, got IntArray."},
      {R"({"func":"intSum","args":[[1.5]]})", "",
       "intSum: parameter 1: Expected IntExprArray, got FloatArray."},
      {R"({"func":"intSum","args":[5]})", "",
       "intSum: parameter 1: Expected IntExprArray, got integer value 5."},
      {R"({"func":"floatSum","args":[true]})", "",
       "floatSum: parameter 1: Expected FloatExprArray, got boolean value true."},
      {R"({"func":"intElement","args":[[{"ref":0}],0]})", intVar,
       "intElement: parameter 1: Expected IntArray, got IntExprArray."},
      {R"({"func":"floatElement","args":[1,0]})", "",
       "floatElement: parameter 1: Expected array of floating-point numbers, got integer value 1."},
      {R"({"func":"floatPresentLinearExpr","args":[[1.5],[1]]})", "",
       "floatPresentLinearExpr: Invalid number of arguments. Expected 3, received 2."},
      {R"({"func":"intPresentLinearExpr","args":[[1]]})", "",
       "intPresentLinearExpr: Invalid number of arguments. Expected 2 to 3, received 1."},
      {R"({"func":"intPresentLinearExpr","args":[[1],[1],0.5]})", "",
       "intPresentLinearExpr: parameter 3: Expected int, got floating-point value 0.5."},
      {R"({"func":"intGuard","args":[]})", "",
       "intGuard: Invalid number of arguments. Expected 1 to 2, received 0."},
      {R"({"func":"minimize","args":[{"ref":0}]})", floatVar,
       "minimize: parameter 1: Expected IntExpr, got FloatExpr."},
      {R"({"func":"intLexLe","args":[[1],{"func":"intLexLe","args":[[],[]]}]})", "",
       "intLexLe: parameter 2: Expected IntExprArray, got Constraint."},
  };
  // EXPECT rather than ASSERT lets every case report; no case expects an empty error, so each call
  // must fail.
  for (const Case& c : cases) {
    auto result = readObjective(c.call, c.refs);
    EXPECT_EQ(result.error, c.message) << c.call;
  }
}

TEST(JsonFunctionsTest, ConvertersMakeFreshNodesFromLiteralsAndArrays) {
  // intSum over a literal array: the IntArray node stays without users and a new array of
  // constants becomes the argument.
  auto sum = readObjective(R"({"func":"intSum","args":[[4,5]]})");
  ASSERT_EQ(sum.error, "");
  AstNode* node = lastNode(*sum.model);
  // intSum's argument is a new IntExprArray holding one IntConst per literal, so the element for 5
  // has intMin 5.
  AstNode* elements = node->arg(0);
  EXPECT_EQ(elements->kind, AstKind::IntExprArray);
  ASSERT_EQ(elements->argCount, 2u);
  EXPECT_EQ(elements->arg(0)->kind, AstKind::IntConst);
  EXPECT_EQ(elements->arg(1)->as<AstExprNode>()->intMin(), 5);
  // The literal array read first is node 0 and stays in the model after conversion, so converting
  // adds nodes without reusing or removing existing ones.
  EXPECT_EQ(sum.model->node(0)->kind, AstKind::IntArray);
  EXPECT_EQ(sum.model->node(0)->useCount, 0u);

  // An empty literal array still converts, to an IntExprArray with no elements.
  auto empty = readObjective(R"({"func":"intSum","args":[[]]})");
  ASSERT_EQ(empty.error, "");
  EXPECT_EQ(lastNode(*empty.model)->arg(0)->kind, AstKind::IntExprArray);
  EXPECT_EQ(lastNode(*empty.model)->arg(0)->argCount, 0u);

  // floatSum picks the array kind from the elements: integer literals or integer expressions give
  // IntExprArray, any float literal or float expression gives FloatExprArray, and an empty array
  // gives FloatExprArray.
  struct FloatSumCase {
    const char* call;
    AstKind arrayKind;
    AstKind elementKind;
  } floatSums[] = {
      {R"({"func":"floatSum","args":[[1,2]]})", AstKind::IntExprArray, AstKind::IntConst},
      {R"({"func":"floatSum","args":[[1.5,2]]})", AstKind::FloatExprArray, AstKind::FloatConst},
      {R"({"func":"floatSum","args":[[{"func":"intConst","args":[1]}]]})",
       AstKind::IntExprArray, AstKind::IntConst},
      {R"({"func":"floatSum","args":[[{"func":"floatConst","args":[1]},2]]})",
       AstKind::FloatExprArray, AstKind::FloatConst},
      {R"({"func":"floatSum","args":[[]]})", AstKind::FloatExprArray, AstKind::FloatConst},
  };
  for (const FloatSumCase& c : floatSums) {
    auto r = readObjective(c.call);
    ASSERT_EQ(r.error, "") << c.call;
    AstNode* array = lastNode(*r.model)->arg(0);
    EXPECT_EQ(array->kind, c.arrayKind) << c.call;
    // An empty array has no first element to check.
    if (array->argCount > 0) {
      EXPECT_EQ(array->arg(0)->kind, c.elementKind) << c.call;
    }
  }

  // The same literal used twice gives two constant nodes.
  auto twice = readObjective(R"({"func":"intPlus","args":[7,7]})");
  AstNode* plus = lastNode(*twice.model);
  // The pointers must differ even though both nodes hold 7.
  EXPECT_NE(plus->arg(0), plus->arg(1));
}

// A shared BoolExpr used as an argument reaches it through a ReusableBoolExpr node, while a shared
// Constraint at the top level is used as the node itself.
TEST(JsonFunctionsTest, SharedConstraintIsNotWrappedAndKeepsItsRootFlag) {
  auto result = readText(R"({"model":[{"func":"boolNot","args":[{"ref":0}]}],
                             "refs":[{"func":"intLt","args":[1,2]}]})");
  ASSERT_EQ(result.error, "");
  EXPECT_EQ(lastNode(*result.model)->arg(0)->kind, AstKind::ReusableBoolExpr);

  // Used directly as a top-level item, the shared intIdentity is the last node and still carries
  // RootFlag.
  auto constraint = readText(R"({"model":[{"ref":0}],
                                 "refs":[{"func":"intIdentity","args":[1,2]}]})");
  ASSERT_EQ(constraint.error, "");
  AstNode* node = lastNode(*constraint.model);
  EXPECT_EQ(node->kind, AstKind::IntIdentity);
  EXPECT_TRUE(node->hasFlag(AstNode::RootFlag));
}

// Every row must be found by its own name and resolve to that very entry, so two rows with the
// same name would fail here.
TEST(JsonFunctionTableTest, FindsEveryRowExactly) {
  for (const JsonFunctionEntry& entry : jsonFunctions()) {
    const JsonFunctionEntry* found = findJsonFunction(entry.view());
    ASSERT_NE(found, nullptr) << entry.name;
    EXPECT_EQ(found, &entry);
  }
  // Lookup is exact and case-sensitive: a changed case, trailing space, prefix, extension or the
  // empty string all miss, as do names such as Array and Matrix, which appear only as error
  // prefixes.
  for (const char* name : {"", "intplus", "IntPlus", "intPlus ", "intPlu", "intPlusX", "int",
                           "EndBeforeStart", "Array", "Matrix"}) {
    EXPECT_EQ(findJsonFunction(name), nullptr) << name;
  }
  // The view is 8 bytes long with an embedded NUL, so a lookup that stopped at the NUL would match
  // intPlus; lookup must compare the full length.
  EXPECT_EQ(findJsonFunction(std::string_view("intPlus\0", 8)), nullptr);
}

// Fixes the table at 136 rows and checks sample rows at set positions, so adding, removing or
// reordering a row requires updating this test along with the table.
TEST(JsonFunctionTableTest, RowsFollowTheLanguageOrder) {
  auto rows = jsonFunctions();
  ASSERT_EQ(rows.size(), 136u);
  EXPECT_EQ(rows[0].view(), "_boolVar");
  EXPECT_EQ(rows[9].view(), "intStepFunction");
  EXPECT_EQ(rows[39].view(), "intMax2");
  EXPECT_EQ(rows[69].view(), "floatElement");
  EXPECT_EQ(rows[77].view(), "maximizeConsecutively");
  EXPECT_EQ(rows[78].view(), "intervalPresenceOf");
  EXPECT_EQ(rows[98].view(), "noOverlap");
  EXPECT_EQ(rows[110].view(), "precedenceEnergyAfter");
  EXPECT_EQ(rows[135].view(), "noGood");
}

}  // namespace
}  // namespace morvane::model
