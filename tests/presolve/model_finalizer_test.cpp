// The model finalizer: linear expressions lowered to the small trees the translation has patterns
// for (guards only around optional terms of a present expression), the rest left linear, and root
// range tests over step functions fused into the dedicated constraints.
#include <gtest/gtest.h>

#include <string>

#include "model/presolve/model_finalizer.h"
#include "model/presolve/node_builders.h"
#include "normalization_test_helpers.h"

namespace morvane::model {
namespace {

using namespace morvane::model::testing;

// A compact form of the lowered tree: variables by name, constants by value.
std::string finalizerShape(const Model& model, AstNode* node) {
  auto binary = [&](const char* name) {
    return std::string(name) + "(" + finalizerShape(model, node->arg(0)) + "," +
           finalizerShape(model, node->arg(1)) + ")";
  };
  switch (node->kind) {
    case AstKind::IntConst:
      return std::to_string(minOf(node));
    case AstKind::IntVar:
      return *model.nodeName(node);
    case AstKind::BoolConst:
      return isAbsentNode(node) ? "absent" : std::to_string(minOf(node));
    case AstKind::IntPlus:
      return binary("plus");
    case AstKind::IntMinus:
      return binary("minus");
    case AstKind::IntTimes:
      return binary("times");
    case AstKind::IntGuard:
      return "guard(" + finalizerShape(model, node->arg(0)) + ")";
    case AstKind::IntSum: {
      std::string out = "sum[";
      AstNode* terms = node->arg(0);
      for (uint32_t i = 0; i < terms->argCount; ++i) {
        out += (i ? "," : "") + finalizerShape(model, terms->arg(i));
      }
      return out + "]";
    }
    case AstKind::LinearExpr:
      return "linear";
    default:
      return "?";
  }
}

// x, z present 0..10; y optional 0..10; w absent.
const std::string kFinalizerRefs =
    R"({"func":"intVar","args":[],"name":"x","min":0,"max":10},)"
    R"({"func":"intVar","args":[],"name":"y","min":0,"max":10,"status":0},)"
    R"({"func":"intVar","args":[],"name":"z","min":0,"max":10},)"
    R"({"func":"intVar","args":[],"name":"w","min":0,"max":10,"status":2})";

// A linear expression over the refs numbered in terms, "[0,2]" for refs 0 and 2.
std::string finalizerLinear(const char* func, const char* coefficients, const char* termRefs,
                            int constant) {
  std::string terms = "[";
  for (const char* t = termRefs + 1; *t != ']'; ++t) {
    if (*t == ',') terms += ",";
    else terms += ref(*t - '0');
  }
  terms += "]";
  return R"({"func":")" + std::string(func) + R"(","args":[)" + coefficients + "," + terms +
         "," + std::to_string(constant) + "]}";
}

TEST(ModelFinalizerTest, LinearExpressionsAreLowered) {
  struct Case {
    const char* func;
    const char* coefficients;
    const char* terms;
    int constant;
    const char* expected;
  };
  const Case cases[] = {
      {"intPresentLinearExpr", "[3]", "[0]", 0, "times(3,x)"},
      {"intPresentLinearExpr", "[3]", "[0]", 2, "plus(times(3,x),2)"},
      {"intPresentLinearExpr", "[1]", "[0]", 0, "x"},
      {"intPresentLinearExpr", "[1]", "[0]", 4, "plus(x,4)"},
      {"intPresentLinearExpr", "[-1]", "[0]", 0, "minus(0,x)"},
      {"intPresentLinearExpr", "[-1]", "[1]", 3, "minus(3,guard(y))"},
      {"intPresentLinearExpr", "[1,-1]", "[0,2]", 0, "minus(x,z)"},
      {"intPresentLinearExpr", "[-1,2]", "[0,2]", 0, "minus(times(2,z),x)"},
      {"intPresentLinearExpr", "[-1,1]", "[0,2]", 7, "plus(minus(7,x),z)"},
      {"intPresentLinearExpr", "[2,-1]", "[0,2]", 7, "plus(minus(7,z),times(2,x))"},
      {"intPresentLinearExpr", "[-1,-1]", "[0,2]", 5, "minus(minus(5,x),z)"},
      {"intPresentLinearExpr", "[-1,-1]", "[0,2]", 0, "minus(times(-1,z),x)"},
      {"intPresentLinearExpr", "[1,1]", "[0,1]", 0, "plus(x,guard(y))"},
      {"intPresentLinearExpr", "[2,3]", "[0,2]", 1, "plus(plus(times(2,x),times(3,z)),1)"},
      {"intOptionalLinearExpr", "[1,1]", "[0,1]", 0, "plus(x,y)"},
      {"intPresentLinearExpr", "[1,1,1]", "[0,1,2]", 0, "sum[x,y,z]"},
      {"intPresentLinearExpr", "[1,1,1]", "[0,1,2]", 3, "plus(sum[x,y,z],3)"},
      {"intPresentLinearExpr", "[-1,-1,-1]", "[0,1,2]", 4, "minus(4,sum[x,y,z])"},
      {"intPresentLinearExpr", "[-1,-1,-1]", "[0,1,2]", 0, "minus(0,sum[x,y,z])"},
      {"intPresentLinearExpr", "[2,1,1]", "[0,1,2]", 0, "linear"},
      {"intOptionalLinearExpr", "[1,1,1]", "[0,1,2]", 0, "linear"},
      {"intOptionalLinearExpr", "[1,1,1]", "[0,2,0]", 0, "sum[x,z,x]"},
      {"intOptionalLinearExpr", "[1,1]", "[0,3]", 0, "absent"},
  };
  for (const Case& c : cases) {
    const std::string linear = finalizerLinear(c.func, c.coefficients, c.terms, c.constant);
    Normalizing n(R"({"func":"intLe","args":[)" + linear + ",100]}", kFinalizerRefs);
    AstNode* before = n.root()->arg(0);
    ASSERT_EQ(before->kind, AstKind::LinearExpr) << linear;
    AstNode* termArray = before->arg(1);
    ASSERT_EQ(n.run<ModelFinalizer>(), PresolveStatus::Ok);
    AstNode* after = n.root()->arg(0);
    EXPECT_EQ(finalizerShape(n.model, after), c.expected) << linear << "\n" << n.text();
    if (after->kind == AstKind::IntSum) {
      EXPECT_EQ(after->arg(0), termArray) << linear;
    }
    if (after->kind == AstKind::IntMinus && after->arg(1)->kind == AstKind::IntSum) {
      EXPECT_EQ(after->arg(1)->arg(0), termArray) << linear;
    }
    // A second run finds nothing to change.
    const size_t nodes = n.model.nodes().size();
    ASSERT_EQ(n.run<ModelFinalizer>(), PresolveStatus::Ok);
    EXPECT_EQ(n.model.nodes().size(), nodes) << linear;
    EXPECT_EQ(n.root()->arg(0), after) << linear;
  }
}

// Each inner node of a lowered tree is clamped on its own: where it may leave the value range
// while the whole stays in it, the tree would refuse values the expression accepts.
TEST(ModelFinalizerTest, InnerSumsThatMayLeaveTheValueRangeStayLinear) {
  // a 0..1073741823, b -2..3, c -1073741823..1073741823.
  const std::string refs = R"({"func":"intVar","args":[],"name":"a","min":0,"max":1073741823},)"
                           R"({"func":"intVar","args":[],"name":"b","min":-2,"max":3},)"
                           R"({"func":"intVar","args":[],"name":"c",)"
                           R"("min":-1073741823,"max":1073741823})";
  const struct {
    const char* coefficients;
    const char* terms;
    int constant;
    const char* expected;
  } cases[] = {
      // a + 2b may pass 1073741823 (a = 1073741822, b = 1) where a + 2b - 6e8 does not.
      {"[1,2]", "[0,1]", -600000000, "linear"},
      {"[1,2]", "[0,1]", 0, "plus(a,times(2,b))"},
      {"[-1,1]", "[0,1]", 600000000, "plus(minus(600000000,a),b)"},
      // 6e8 - c may pass the range; c + b - 6e8 may too, so the whole is judged as one.
      {"[-1,1]", "[2,1]", 600000000, "linear"},
      {"[1,1,1]", "[0,1,1]", -600000000, "linear"},
      {"[1,1,1]", "[1,1,1]", -600000000, "plus(sum[b,b,b],-600000000)"},
  };
  for (const auto& c : cases) {
    const std::string linear =
        finalizerLinear("intPresentLinearExpr", c.coefficients, c.terms, c.constant);
    Normalizing n(R"({"func":"intLe","args":[)" + linear + ",100]}", refs);
    ASSERT_EQ(n.root()->arg(0)->kind, AstKind::LinearExpr) << linear;
    ASSERT_EQ(n.run<ModelFinalizer>(), PresolveStatus::Ok);
    EXPECT_EQ(finalizerShape(n.model, n.root()->arg(0)), c.expected) << linear << "\n" << n.text();
  }
}

TEST(ModelFinalizerTest, RootRangeTestsOverStepFunctionsAreFused) {
  const std::string f = R"({"func":"intStepFunction","args":[],"values":[[0,1],[5,2]]})";
  const std::string refs =
      R"({"func":"intervalVar","args":[],"name":"a","endMax":20},)"
      R"({"func":"intVar","args":[],"name":"x","min":0,"max":10})";
  const std::string sum = R"({"func":"intStepFunctionSum","args":[)" + f + "," + ref(0) + "]}";
  const std::string eval = R"({"func":"intStepFunctionEval","args":[)" + f + "," + ref(1) + "]}";
  struct Case {
    std::string model;
    AstKind expected;  // the root's kind afterwards
  };
  const Case cases[] = {
      {R"({"func":"intInRange","args":[)" + sum + ",0,10]}", AstKind::StepFunctionSumInRange},
      {R"({"func":"intInRange","args":[)" + eval + ",1,1]}", AstKind::StepFunctionEvalInRange},
      {R"({"func":"intNotInRange","args":[)" + eval + ",1,1]}",
       AstKind::StepFunctionEvalNotInRange},
      // No fused kind over a sum outside a range.
      {R"({"func":"intNotInRange","args":[)" + sum + ",0,3]}", AstKind::IntNotInRange},
      // Not a root: compiled as an ordinary range test.
      {R"({"func":"boolOr","args":[{"func":"intInRange","args":[)" + sum +
           R"(,0,10]},{"func":"intInRange","args":[)" + eval + ",1,1]}]}",
       AstKind::BoolOr},
  };
  for (const Case& c : cases) {
    Normalizing n(c.model, refs);
    AstNode* test = n.root();
    const AstNode* inner = test->kind == AstKind::BoolOr ? nullptr : test->arg(0);
    AstNode* function = inner != nullptr ? resolveArgReadOnly(inner->argSlot(0)) : nullptr;
    AstNode* operand = inner != nullptr ? resolveArgReadOnly(inner->argSlot(1)) : nullptr;
    const int32_t lo = test->kind == AstKind::BoolOr ? 0 : test->as<AstRangeTestNode>()->lo;
    const int32_t hi = test->kind == AstKind::BoolOr ? 0 : test->as<AstRangeTestNode>()->hi;
    ASSERT_EQ(n.run<ModelFinalizer>(), PresolveStatus::Ok);
    AstNode* root = n.root();
    ASSERT_EQ(root->kind, c.expected) << c.model << "\n" << n.text();
    if (root->type != AstType::Constraint) continue;
    EXPECT_TRUE(root->hasFlag(AstNode::RootFlag));
    EXPECT_EQ(root->arg(0), function);
    EXPECT_EQ(root->arg(1), operand);
    EXPECT_EQ(root->as<AstRangeConstraintNode>()->lo, lo);
    EXPECT_EQ(root->as<AstRangeConstraintNode>()->hi, hi);
    // A second run changes nothing.
    ASSERT_EQ(n.run<ModelFinalizer>(), PresolveStatus::Ok);
    EXPECT_EQ(n.root(), root);
  }
}

}  // namespace
}  // namespace morvane::model
