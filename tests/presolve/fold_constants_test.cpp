// Constant folding and syntax-sugar removal: decided roots go or make the model infeasible,
// decided sub-expressions become constants for their users, linear expressions fold their fixed
// terms, lexicographic arrays keep the positions that matter; attribute defaults, comparisons of
// booleans and forbidStart/forbidEnd become basic kinds.
#include <gtest/gtest.h>

#include "model/presolve/node_builders.h"
#include "normalization_test_helpers.h"

namespace morvane::model {
namespace {

using namespace morvane::model::testing;

std::string intVarRef(int lo, int hi, int status = 1) {
  return R"({"func":"intVar","args":[],"min":)" + std::to_string(lo) + R"(,"max":)" +
         std::to_string(hi) + R"(,"status":)" + std::to_string(status) + "}";
}
const std::string kBool = R"({"func":"boolVar","args":[],"min":false,"max":true})";

TEST(FoldConstantsTest, DecidedRoots) {
  struct Case {
    std::string x;
    PresolveStatus status;
    size_t roots;
  };
  const Case cases[] = {
      {intVarRef(3, 3), PresolveStatus::Ok, 0},
      {intVarRef(7, 7), PresolveStatus::Infeasible, 1},
      // Optional and false when present: the variable is absent and the root goes (below).
      {intVarRef(7, 7, 0), PresolveStatus::Ok, 0},
      {intVarRef(0, 9), PresolveStatus::Ok, 1},
  };
  for (const Case& c : cases) {
    Normalizing n(R"({"func":"intLe","args":[)" + ref(0) + ",5]}", c.x);
    EXPECT_EQ(n.run<FoldConstants>(), c.status) << c.x;
    EXPECT_EQ(n.roots().size(), c.roots) << c.x << "\n" << n.text();
  }
  // A root over an absent interval goes.
  Normalizing n(R"({"func":"endBeforeStart","args":[)" + ref(0) + "," + ref(1) + "]}",
                R"({"func":"intervalVar","args":[],"status":2},{"func":"intervalVar","args":[]})");
  EXPECT_EQ(n.run<FoldConstants>(), PresolveStatus::Ok);
  EXPECT_TRUE(n.roots().empty()) << n.text();
}

// A root that is false whenever it is present must be absent: where one optional variable alone
// may make it so, that variable is absent and the root goes. Was: the root stayed for the engine,
// which has no conversion for a square ("Conversion not implemented: square(x_0)").
TEST(FoldConstantsTest, AnOptionalRootFalseWhenPresentMakesItsOneOptionalVariableAbsent) {
  const std::string x = ref(0);
  const std::string y = ref(1);
  const std::string optionalX = intVarRef(0, 10, 0);
  const std::string interval = R"({"func":"intervalVar","args":[],"startMin":5,"startMax":5})";
  struct Case {
    std::string constraint;
    std::string refs;
    size_t absent;  // variables absent after the pass (an optional one at most)
    size_t roots;
  } cases[] = {
      {R"({"func":"intLe","args":[)" + x + ",-1]}", optionalX, 1, 0},
      {R"({"func":"intLt","args":[{"func":"intSquare","args":[)" + x + "]},0]}", optionalX, 1, 0},
      // Beneath a negation and beside a present variable.
      {R"({"func":"intLt","args":[{"func":"intPlus","args":[{"func":"intAbs","args":[)" + x +
           "]}," + y + "]},0]}",
       optionalX + "," + intVarRef(0, 3), 1, 0},
      // An optional interval that cannot end before a present one starts.
      {R"({"func":"endBeforeStart","args":[)" + x + "," + y + "]}",
       R"({"func":"intervalVar","args":[],"startMin":7,"status":0},)" + interval, 1, 0},
      // Two optional variables: either may be the absent one, and the root stays.
      {R"({"func":"intLt","args":[{"func":"intPlus","args":[)" + x + "," + y + "]},0]}",
       optionalX + "," + optionalX, 0, 1},
  };
  for (const Case& c : cases) {
    Normalizing n(c.constraint, c.refs);
    ASSERT_EQ(n.run<FoldConstants>(), PresolveStatus::Ok) << c.constraint;
    EXPECT_EQ(n.roots().size(), c.roots) << c.constraint << "\n" << n.text();
    // The harness numbers the variables its own way: the optional ones are told by their count.
    size_t absent = 0;
    for (const AstNode* v : n.model.nodes()) {
      absent += v != nullptr && v->hasFlag(AstNode::NumberedVarFlag) &&
                v->presenceStatus() == PresenceStatus::Absent;
    }
    EXPECT_EQ(absent, c.absent) << c.constraint << "\n" << n.text();
  }
}

TEST(FoldConstantsTest, DecidedExpressionsBecomeConstantsForTheirUsers) {
  // x (ref 0) fixed to 4 in intPlus(x, y); a root (ref 2, a boolOr) decided true and also used
  // in intPlus(y, ref 2) under another root.
  const std::string model =
      R"({"func":"intLe","args":[{"func":"intPlus","args":[)" + ref(0) + "," + ref(1) +
      R"(]},8]},)" + ref(2) + "," + R"({"func":"intLe","args":[{"func":"intPlus","args":[)" +
      ref(1) + "," + ref(2) + "]},5]}";
  Normalizing n(model, intVarRef(4, 4) + "," + intVarRef(0, 9) + "," +
                           R"({"func":"boolOr","args":[)" + ref(3) + ",true]}," + kBool);
  // A shared expression given in "refs" is read as a reusable wrapper.
  ASSERT_EQ(n.roots(AstKind::ReusableBoolExpr).size(), 1u) << n.text();
  ASSERT_EQ(n.run<FoldConstants>(), PresolveStatus::Ok);
  const std::vector<AstNode*> roots = n.roots();
  ASSERT_EQ(roots.size(), 2u) << n.text();
  AstNode* first = roots[0]->arg(0);
  ASSERT_EQ(first->kind, AstKind::IntPlus);
  EXPECT_EQ(first->arg(0)->kind, AstKind::IntConst);
  EXPECT_EQ(rangeOf(first->arg(0)).min, 4);
  AstNode* second = roots[1]->arg(0);
  ASSERT_EQ(second->kind, AstKind::IntPlus);
  EXPECT_EQ(second->arg(1)->kind, AstKind::BoolConst);
  EXPECT_EQ(rangeOf(second->arg(1)).min, 1);
  // The variable itself stays, numbered.
  EXPECT_EQ(n.count(AstKind::IntVar), 2u);
}

// A sum or a plus whose range passes the value range's end is not folded even when its clamped
// range is one value; its decided arguments are, integer and float comparisons alike. Was: the
// arguments were left for the sum to fold, so that a float comparison stayed in the model and
// ended the solve in "Conversion not implemented".
TEST(FoldConstantsTest, ArgumentsOfANodeThatMayLeaveTheRangeAreFolded) {
  const std::string x = ref(0);
  for (const char* comparison : {"intLt", "floatLt"}) {
    const std::string decided =
        R"({"func":")" + std::string(comparison) + R"(","args":[-5,)" + x + "]}";
    for (const std::string& operation :
         {R"({"func":"intSum","args":[[)" + x + "," + decided + "]]}",
          R"({"func":"intPlus","args":[)" + x + "," + decided + "]}"}) {
      Normalizing n(R"({"func":"intGe","args":[)" + operation + ",0]}",
                    intVarRef(1073741822, 1073741823));
      ASSERT_EQ(n.run<FoldConstants>(), PresolveStatus::Ok) << operation;
      AstNode* top = n.root()->arg(0);
      ASSERT_TRUE(top->kind == AstKind::IntSum || top->kind == AstKind::IntPlus) << n.text();
      AstNode* folded = top->kind == AstKind::IntSum ? top->arg(0)->arg(1) : top->arg(1);
      EXPECT_EQ(folded->kind, AstKind::BoolConst) << operation << "\n" << n.text();
      EXPECT_EQ(rangeOf(folded).min, 1) << operation;
    }
  }
}

// What an expression that may leave the value range demands still holds once the comparison
// above it is decided and goes: with x in 0..40000 the roots left refuse x = 32768 (x * x is
// 2^30, one past the range) and accept x = 32767. Was: the square went with the comparison, and
// every x was accepted.
TEST(FoldConstantsTest, TheRangeOfAnExpressionHoldsUnderADecidedComparison) {
  const std::string x = ref(0);
  for (const std::string& e : {R"({"func":"intTimes","args":[)" + x + "," + x + "]}",
                               R"({"func":"intSquare","args":[)" + x + "]}"}) {
    Normalizing n(R"({"func":"intGe","args":[)" + e + ",-5]}", intVarRef(0, 40000));
    ASSERT_EQ((n.run<RestrictOperands, FoldConstants>()), PresolveStatus::Ok) << e;
    for (const int32_t value : {32767, 32768, 40000}) {
      n.first(AstKind::IntVar)->as<AstVarNode>()->setIntRange(value, value);
      n.evaluateAll();
      bool refused = n.probe.infeasible();
      for (const AstNode* root : n.roots()) {
        refused = refused || (isBoolType(root->type) && maxOf(root) == 0);
      }
      EXPECT_EQ(refused, value != 32767) << e << ", x = " << value << "\n" << n.text();
    }
  }
}

// A comparison over a square whose operand passes 32767 is decided by its bounds (the operand's
// own bound, x in -32767..32767, stays for the engine), and an optional product that overflows
// whenever it is present makes its operand absent. Was: the comparison stayed, and with it the
// square, which the engine does not convert ("Conversion not implemented: square(x_0)").
TEST(FoldConstantsTest, AComparisonOverASquarePastTheRangeIsDecided) {
  const std::string square = R"({"func":"intSquare","args":[)" + ref(0) + "]}";
  const std::string plus = R"({"func":"intPlus","args":[)" + square + ",5]}";
  const std::string sum = R"({"func":"intSum","args":[[)" + square + ",5]]}";
  const std::string times = R"({"func":"intTimes","args":[)" + square + ",2]}";
  struct Case {
    std::string e;
    int status;  // of x, in 32765..32770
    PresenceStatus after;
  };
  const Case cases[] = {
      {plus, 1, Present}, {plus, 0, Optional}, {sum, 1, Present},
      {sum, 0, Optional}, {times, 0, Absent},
  };
  for (const Case& c : cases) {
    Normalizing n(R"({"func":"intGe","args":[)" + c.e + ",0]}", intVarRef(32765, 32770, c.status));
    ASSERT_EQ((n.run<RestrictOperands, FoldConstants>()), PresolveStatus::Ok) << c.e;
    EXPECT_EQ(n.count(AstKind::IntSquare), 0u) << c.e << ", status " << c.status << "\n"
                                               << n.text();
    EXPECT_EQ(n.first(AstKind::IntVar)->presenceStatus(), c.after) << c.e << "\n" << n.text();
  }
}

TEST(FoldConstantsTest, LinearExpressionsFoldFixedTerms) {
  const std::string model = R"({"func":"intLe","args":[{"func":"intPresentLinearExpr","args":[)"
                            R"([2,3],[)" + ref(0) + "," + ref(1) + "],1]},20]}";
  Normalizing n(model, intVarRef(4, 4) + "," + intVarRef(0, 9));
  ASSERT_EQ(n.run<FoldConstants>(), PresolveStatus::Ok);
  // 2*4 + 3y + 1: one term left, so a product over y plus a constant.
  AstNode* linear = n.root()->arg(0);
  ASSERT_EQ(linear->kind, AstKind::LinearExpr) << n.text();
  EXPECT_EQ(linear->as<AstLinearExpr>()->constant, 9);
  EXPECT_EQ(linear->arg(1)->argCount, 1u);
}

TEST(FoldConstantsTest, LexicographicArraysKeepThePositionsThatMatter) {
  // intLexLe([1, u, a, b], [1, v, c, d]) with a fixed below c: (u, v) and (a, c) are kept; the
  // equal constants go, and nothing after the strictly decided pair matters.
  const std::string model = R"({"func":"intLexLe","args":[[1,)" + ref(4) + "," + ref(0) + "," +
                            ref(1) + "],[1," + ref(5) + "," + ref(2) + "," + ref(3) + "]]}";
  Normalizing n(model, intVarRef(1, 1) + "," + intVarRef(0, 9) + "," + intVarRef(2, 5) + "," +
                           intVarRef(0, 9) + "," + intVarRef(0, 9) + "," + intVarRef(0, 9));
  ASSERT_EQ(n.run<FoldConstants>(), PresolveStatus::Ok);
  AstNode* lex = n.root();
  ASSERT_EQ(lex->kind, AstKind::IntLexLe);
  ASSERT_EQ(lex->arg(0)->argCount, 2u);
  ASSERT_EQ(lex->arg(1)->argCount, 2u);
  EXPECT_EQ(rangeOf(lex->arg(0)->arg(1)).min, 1);
  EXPECT_EQ(rangeOf(lex->arg(1)->arg(1)).min, 2);
  EXPECT_EQ(rangeOf(lex->arg(1)->arg(1)).max, 5);

  // Nothing to drop: the node stays as it was.
  Normalizing kept(R"({"func":"intLexLe","args":[[)" + ref(0) + "],[" + ref(1) + "]]}",
                   intVarRef(0, 9) + "," + intVarRef(0, 9));
  const uint32_t id = kept.root()->id;
  ASSERT_EQ(kept.run<FoldConstants>(), PresolveStatus::Ok);
  EXPECT_EQ(kept.root()->id, id);
}

TEST(RemoveSyntaxSugarTest, AttributeDefaultsBecomeGuards) {
  for (const int status : {2, 1}) {
    const std::string model =
        R"({"func":"intEq","args":[{"func":"endOr","args":[)" + ref(0) + ",-1]}," + ref(1) + "]}";
    Normalizing n(model, R"({"func":"intervalVar","args":[],"startMin":3,"startMax":3,)"
                         R"("lengthMin":2,"lengthMax":2,"status":)" +
                             std::to_string(status) + "}," + intVarRef(-5, 9));
    ASSERT_EQ(n.run<RemoveSyntaxSugar>(), PresolveStatus::Ok);
    AstNode* guard = n.root()->arg(0);
    ASSERT_EQ(guard->kind, AstKind::IntGuard);
    EXPECT_EQ(guard->as<AstIntGuard>()->absentValue, -1);
    EXPECT_EQ(guard->arg(0)->kind, AstKind::AttributeOf);
    EXPECT_EQ(guard->arg(0)->as<AstAttributeOf>()->attribute, 1);
    const int32_t want = status == 2 ? -1 : 5;
    EXPECT_EQ(rangeOf(guard).min, want);
    EXPECT_EQ(rangeOf(guard).max, want);
    EXPECT_EQ(n.count(AstKind::AttributeOr), 0u);
  }
}

TEST(RemoveSyntaxSugarTest, ComparisonsOfBooleans) {
  struct Case {
    std::string op;
    std::string second;  // the second operand
    AstKind kind;        // after
    bool swapped;
  };
  const Case cases[] = {
      {"intLe", ref(1), AstKind::BoolImplies, false},
      {"intGe", ref(1), AstKind::BoolImplies, true},
      {"intEq", ref(1), AstKind::BoolEq, false},
      {"intNe", ref(1), AstKind::BoolNe, false},
      {"intLt", ref(1), AstKind::IntLt, false},
      {"intEq", "3", AstKind::IntEq, false},  // 3 is no boolean
  };
  for (const Case& c : cases) {
    Normalizing n(R"({"func":")" + c.op + R"(","args":[)" + ref(0) + "," + c.second + "]}",
                  kBool + "," + kBool);
    AstNode* a = n.root()->arg(0);
    AstNode* b = n.root()->arg(1);
    ASSERT_EQ(n.run<RemoveSyntaxSugar>(), PresolveStatus::Ok);
    AstNode* root = n.root();
    EXPECT_EQ(root->kind, c.kind) << c.op;
    EXPECT_EQ(root->arg(0), c.swapped ? b : a) << c.op;
    EXPECT_EQ(root->arg(1), c.swapped ? a : b) << c.op;
  }
}

TEST(RemoveSyntaxSugarTest, ForbidEndBecomesAStepFunctionTest) {
  const std::string f = R"({"func":"intStepFunction","args":[],"values":[[10,0],[20,1]]})";
  Normalizing n(R"({"func":"forbidEnd","args":[)" + ref(0) + "," + f + "]}",
                R"({"func":"intervalVar","args":[],"status":0})");
  ASSERT_EQ(n.run<RemoveSyntaxSugar>(), PresolveStatus::Ok);
  AstNode* root = n.root();
  ASSERT_EQ(root->kind, AstKind::StepFunctionEvalNotInRange);
  EXPECT_EQ(root->as<AstRangeConstraintNode>()->lo, 0);
  EXPECT_EQ(root->as<AstRangeConstraintNode>()->hi, 0);
  EXPECT_EQ(root->arg(0)->kind, AstKind::StepFunction);
  ASSERT_EQ(root->arg(1)->kind, AstKind::AttributeOf);
  EXPECT_EQ(root->arg(1)->as<AstAttributeOf>()->attribute, 1);
  EXPECT_EQ(n.count(AstKind::ForbidEnd), 0u);
}

}  // namespace
}  // namespace morvane::model
