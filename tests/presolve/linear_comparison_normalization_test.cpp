// Linear and comparison normalisation: the tops of arithmetic sub-trees become one linear node,
// and every comparison becomes a range test of a canonical linear form, a boolean operator or a
// precedence.
#include <gtest/gtest.h>

#include "normalization_test_helpers.h"

namespace morvane::model {
namespace {

using namespace morvane::model::testing;

const std::string kXY =
    R"({"func":"intVar","args":[],"max":10},{"func":"intVar","args":[],"max":10})";
const std::string kBools = R"({"func":"boolVar","args":[],"min":false,"max":true},)"
                           R"({"func":"boolVar","args":[],"min":false,"max":true})";

std::string comparisonCall(const char* func, const std::string& a, const std::string& b) {
  return R"({"func":")" + std::string(func) + R"(","args":[)" + a + "," + b + "]}";
}

// (coefficient, node) of a linear node.
std::vector<std::pair<int32_t, AstNode*>> termsOf(AstNode* linear) {
  std::vector<std::pair<int32_t, AstNode*>> out;
  const AstIntArray* coefficients = linear->arg(0)->as<AstIntArray>();
  for (uint32_t i = 0; i < coefficients->count; ++i) {
    out.push_back({coefficients->values()[i], linear->arg(1)->arg(i)});
  }
  return out;
}

TEST(NormalizeLinearExpressionsTest, SumsBecomeOneSortedLinearNode) {
  Normalizing n(R"({"func":"intLe","args":[{"func":"intPlus","args":[)" + ref(1) +
                    R"(,{"func":"intTimes","args":[2,)" + ref(0) + "]}]},10]}",
                kXY);
  ASSERT_EQ(n.run<NormalizeLinearExpressions>(), PresolveStatus::Ok);
  AstNode* linear = n.root()->arg(0);
  ASSERT_EQ(linear->kind, AstKind::LinearExpr) << n.text();
  const auto terms = termsOf(linear);
  ASSERT_EQ(terms.size(), 2u);
  EXPECT_LT(terms[0].second->id, terms[1].second->id);
  EXPECT_EQ(n.count(AstKind::IntPlus), 0u);
  EXPECT_EQ(n.count(AstKind::IntTimes), 0u);
  // The pass mark is cleared before the pass ends.
  for (AstNode* node : n.model.nodes()) {
    if (node != nullptr) {
      EXPECT_FALSE(node->hasFlag(AstNode::PassMark)) << node->id;
    }
  }

  ASSERT_EQ(n.run<NormalizeComparisons>(), PresolveStatus::Ok);
  AstNode* test = n.root();
  ASSERT_EQ(test->kind, AstKind::IntInRange);
  EXPECT_EQ(test->as<AstRangeTestNode>()->lo, NoLowerBound);
  EXPECT_EQ(test->as<AstRangeTestNode>()->hi, 10);
}

TEST(NormalizeLinearExpressionsTest, TrivialFormsAndNestedSums) {
  // intPlus(x, 0) is x itself; intMinus(x, x) the constant 0; a sum in a sum is absorbed.
  const std::string model =
      R"({"func":"intLe","args":[{"func":"intPlus","args":[)" + ref(0) + R"(,0]},)" + ref(1) +
      R"(]},{"func":"intLe","args":[{"func":"intMinus","args":[)" + ref(0) + "," + ref(0) +
      R"(]},)" + ref(1) + R"(]},{"func":"intLe","args":[{"func":"intSum","args":[[)" + ref(0) +
      R"(,{"func":"intSum","args":[[)" + ref(1) + "," + ref(0) + "]]}]]},15]}";
  Normalizing n(model, kXY);
  ASSERT_EQ(n.run<NormalizeLinearExpressions>(), PresolveStatus::Ok);
  const std::vector<AstNode*> roots = n.roots();
  ASSERT_EQ(roots.size(), 3u);
  EXPECT_EQ(roots[0]->arg(0)->kind, AstKind::IntVar) << n.text();
  EXPECT_EQ(roots[1]->arg(0)->kind, AstKind::IntConst);
  EXPECT_EQ(rangeOf(roots[1]->arg(0)).min, 0);
  AstNode* linear = roots[2]->arg(0);
  ASSERT_EQ(linear->kind, AstKind::LinearExpr);
  const auto terms = termsOf(linear);
  ASSERT_EQ(terms.size(), 2u);
  EXPECT_EQ(terms[0].first + terms[1].first, 3);
  EXPECT_EQ(n.count(AstKind::IntSum), 0u);
}

TEST(NormalizeComparisonsTest, NoComparisonSurvives) {
  struct Case {
    std::string model;
    AstKind kind;
    int32_t lo, hi;
  };
  const std::string xy = ref(0) + "," + ref(1);
  const Case cases[] = {
      {R"({"func":"intEq","args":[)" + xy + "]}", AstKind::IntInRange, 0, 0},
      {R"({"func":"intNe","args":[)" + xy + "]}", AstKind::IntNotInRange, 0, 0},
      {R"({"func":"intLt","args":[)" + xy + "]}", AstKind::IntInRange, NoLowerBound, -1},
      {R"({"func":"intGe","args":[)" + xy + "]}", AstKind::IntInRange, 0, NoUpperBound},
      // x in 0..10 outside 0..4 is x above 4.
      {R"({"func":"intNotInRange","args":[)" + ref(0) + ",0,4]}", AstKind::IntInRange, 5,
       NoUpperBound},
      {R"({"func":"intNotInRange","args":[)" + ref(0) + ",6,12]}", AstKind::IntInRange,
       NoLowerBound, 5},
      {R"({"func":"intNotInRange","args":[)" + ref(0) + ",3,4]}", AstKind::IntNotInRange, 3, 4},
      {R"({"func":"intLexLt","args":[[)" + ref(0) + "],[" + ref(1) + "]]}", AstKind::IntInRange,
       NoLowerBound, -1},
      {R"({"func":"intLexGe","args":[[)" + ref(0) + "],[" + ref(1) + "]]}", AstKind::IntInRange,
       0, NoUpperBound},
      // A constant beyond the value range is compared exactly: a range test of the other operand
      // (whose values lie in the range), the bounds moved by the constant. Past the range a bound
      // on the closed side excludes every value, on the open side it is none.
      {comparisonCall("intLe", ref(0), "2000000000"), AstKind::IntInRange, NoLowerBound, 2000000000},
      {comparisonCall("intLe", "2000000000", ref(0)), AstKind::IntInRange, 1073741824, NoUpperBound},
      {comparisonCall("intLt", ref(0), "-2147483648"), AstKind::IntInRange, NoLowerBound, -1073741824},
      {comparisonCall("intGt", ref(0), "2147483647"), AstKind::IntInRange, 1073741824, NoUpperBound},
      {comparisonCall("intGe", "-2147483648", ref(0)), AstKind::IntInRange, NoLowerBound, -1073741824},
      {comparisonCall("intEq", ref(0), "2000000000"), AstKind::IntInRange, 1073741824, 2000000000},
      // x != c over 0..10: never equal, so true wherever x lies.
      {comparisonCall("intNe", "2000000000", ref(0)), AstKind::IntInRange, NoLowerBound, 1073741823},
      {comparisonCall("intGe", R"({"func":"intPlus","args":[)" + xy + "]}", "-2000000000"),
       AstKind::IntInRange, -2000000000, NoUpperBound},
      // Was: the bound moved by the constant wrapped around 32 bits, to 1694967296, and the
      // test held for every x.
      {R"({"func":"intInRange","args":[{"func":"intPlus","args":[)" + ref(0) +
           R"(,600000000]},-1073741824,-2000000000]})",
       AstKind::IntInRange, -1673741824, -1073741824},
  };
  for (const Case& c : cases) {
    Normalizing n(c.model, kXY);
    ASSERT_EQ(n.run<NormalizeComparisons>(), PresolveStatus::Ok);
    AstNode* root = n.root();
    ASSERT_EQ(root->kind, c.kind) << c.model << "\n" << n.text();
    EXPECT_EQ(root->as<AstRangeTestNode>()->lo, c.lo) << c.model;
    EXPECT_EQ(root->as<AstRangeTestNode>()->hi, c.hi) << c.model;
    EXPECT_NE(root->arg(0)->kind, AstKind::IntConst) << c.model << "\n" << n.text();
    for (AstKind k : {AstKind::IntEq, AstKind::IntNe, AstKind::IntLt, AstKind::IntLe,
                      AstKind::IntGt, AstKind::IntGe}) {
      EXPECT_EQ(n.count(k), 0u);
    }
  }
}

TEST(NormalizeComparisonsTest, BooleansAndPrecedences) {
  // intGt(p, q) between booleans: p - q in 1..none, no boolean pattern.
  Normalizing gt(R"({"func":"intGt","args":[)" + ref(0) + "," + ref(1) + "]}", kBools);
  ASSERT_EQ(gt.run<NormalizeComparisons>(), PresolveStatus::Ok);
  ASSERT_EQ(gt.root()->kind, AstKind::IntInRange);
  EXPECT_EQ(gt.root()->as<AstRangeTestNode>()->lo, 1);
  EXPECT_EQ(gt.root()->as<AstRangeTestNode>()->hi, NoUpperBound);

  // intEq(endOf(a), startOf(b)) at the top level: an equality precedence.
  Normalizing eq(R"({"func":"intEq","args":[{"func":"endOf","args":[)" + ref(0) +
                     R"(]},{"func":"startOf","args":[)" + ref(1) + "]}]}",
                 R"({"func":"intervalVar","args":[]},{"func":"intervalVar","args":[]})");
  ASSERT_EQ(eq.run<NormalizeComparisons>(), PresolveStatus::Ok);
  AstNode* p = eq.root();
  ASSERT_EQ(p->kind, AstKind::Precedence) << eq.text();
  EXPECT_EQ(p->as<AstPrecedence>()->precedenceType, 5);
  EXPECT_EQ(p->arg(2), nullptr);
}

// Two operands in the value range may lie further apart than it: their difference, posted as a
// node, would be held to the range. Was: x < y over x, y in +-1073741823 became x - y in
// none..-1, which refused x = -1073741823, y = 1 and the like.
TEST(NormalizeComparisonsTest, OperandsFartherApartThanTheRangeCompareOverASaturatedDifference) {
  const std::string wide = R"({"func":"intVar","args":[],"min":-1073741823,"max":1073741823},)"
                           R"({"func":"intVar","args":[],"min":-1073741823,"max":1073741823})";
  Normalizing lt(R"({"func":"intLt","args":[)" + ref(0) + "," + ref(1) + "]}", wide);
  ASSERT_EQ(lt.run<NormalizeComparisons>(), PresolveStatus::Ok);
  AstNode* test = lt.root();
  ASSERT_EQ(test->kind, AstKind::IntInRange) << lt.text();
  EXPECT_EQ(test->as<AstRangeTestNode>()->lo, NoLowerBound);
  EXPECT_EQ(test->as<AstRangeTestNode>()->hi, -1);
  AstNode* d = test->arg(0);
  ASSERT_EQ(d->kind, AstKind::IntMinus) << lt.text();
  EXPECT_EQ(d->arg(0)->kind, AstKind::IntMin2) << lt.text();
  EXPECT_EQ(lt.count(AstKind::LinearExpr), 0u) << lt.text();

  // Within the range, the difference stays the form: x < y + 5 over x, y in 0..10.
  Normalizing narrow(R"({"func":"intLt","args":[)" + ref(0) + R"(,{"func":"intPlus","args":[)" +
                         ref(1) + ",5]}]}",
                     kXY);
  ASSERT_EQ(narrow.run<NormalizeComparisons>(), PresolveStatus::Ok);
  EXPECT_EQ(narrow.count(AstKind::IntMin2), 0u) << narrow.text();

  // A precedence posts no difference: endOf(a) + 5 <= startOf(b) over intervals of the default
  // range (whose difference may pass the value range) keeps 5 as its delay.
  Normalizing precedence(R"({"func":"intLe","args":[{"func":"intPlus","args":[{"func":"endOf",)"
                         R"("args":[)" + ref(0) + R"(]},5]},{"func":"startOf","args":[)" +
                             ref(1) + "]}]}",
                         R"({"func":"intervalVar","args":[]},{"func":"intervalVar","args":[]})");
  const PresolveStatus status = precedence.run<NormalizeLinearExpressions, NormalizeComparisons>();
  ASSERT_EQ(status, PresolveStatus::Ok);
  AstNode* p = precedence.root();
  ASSERT_EQ(p->kind, AstKind::Precedence) << precedence.text();
  ASSERT_NE(p->arg(2), nullptr);
  EXPECT_EQ(rangeOf(p->arg(2)).min, 5);
}

// Two constants beyond the value range: the comparison is decided on them.
TEST(NormalizeComparisonsTest, TwoConstantsBeyondTheRangeDecideTheComparison) {
  for (const auto& [model, truth] :
       {std::pair{comparisonCall("intLe", "2000000000", "2147483647"), 1},
        std::pair{comparisonCall("intGt", "-2000000000", "2147483647"), 0}}) {
    Normalizing n(model, kXY);
    ASSERT_EQ(n.run<NormalizeComparisons>(), PresolveStatus::Ok);
    ASSERT_EQ(n.root()->kind, AstKind::BoolConst) << model << "\n" << n.text();
    EXPECT_EQ(rangeOf(n.root()).min, truth) << model;
  }
}

// A float comparison that its operands' bounds decide, over integer-valued operands, takes the
// path of the integer comparison it equals, a float constant rounded to the integer that keeps
// its truth; any other float comparison stays. Was: every float comparison stayed, and one kept
// in the model (at the root over an expression that may leave the value range, or over an
// optional operand) ended the solve in "Conversion not implemented".
TEST(NormalizeComparisonsTest, ADecidedFloatComparisonOverIntegersIsTheIntegerComparison) {
  // x and y in 0..10, z optional in 0..10.
  const std::string refs = kXY + R"(,{"func":"intVar","args":[],"max":10,"status":0})";
  const std::string x = ref(0);
  const std::string z = ref(2);
  const std::string yPlus11 = R"({"func":"intPlus","args":[)" + ref(1) + ",11]}";
  const std::pair<std::string, std::string> equal[] = {
      {comparisonCall("floatLt", "-5", x), comparisonCall("intLt", "-5", x)},
      {comparisonCall("floatGe", z, "2000000000"), comparisonCall("intGe", z, "2000000000")},
      {comparisonCall("floatGt", x, "-0.5"), comparisonCall("intGt", x, "-1")},
      {comparisonCall("floatLe", x, "10.5"), comparisonCall("intLe", x, "10")},
      {comparisonCall("floatGe", "-0.5", x), comparisonCall("intGe", "-1", x)},
      {comparisonCall("floatLt", "10.5", x), comparisonCall("intLt", "10", x)},
      {comparisonCall("floatEq", x, "20.5"), comparisonCall("intEq", x, "2147483647")},
      {comparisonCall("floatNe", "-3000000000", x), comparisonCall("intNe", "-2147483648", x)},
      {comparisonCall("floatLt", x, "1e300"), comparisonCall("intLt", x, "2147483647")},
      {comparisonCall("floatLt", x, yPlus11), comparisonCall("intLt", x, yPlus11)},
  };
  for (const auto& [floatModel, intModel] : equal) {
    Normalizing f(floatModel, refs);
    Normalizing i(intModel, refs);
    ASSERT_EQ(f.run<NormalizeComparisons>(), PresolveStatus::Ok);
    ASSERT_EQ(i.run<NormalizeComparisons>(), PresolveStatus::Ok);
    EXPECT_EQ(f.text(), i.text()) << floatModel;
  }
  // Undecided, or over a float-valued operand: left for folding or the conversion's refusal.
  for (const std::string& model :
       {comparisonCall("floatLe", x, "3.5"), comparisonCall("floatLt", x, ref(1)),
        comparisonCall("floatEq", x, "2.5"), comparisonCall("floatLe", "0.5", "1.5"),
        comparisonCall("floatLe", R"({"func":"floatPlus","args":[)" + x + ",0.5]}", "30")}) {
    Normalizing n(model, refs);
    const AstKind kind = n.root()->kind;
    ASSERT_EQ(n.run<NormalizeComparisons>(), PresolveStatus::Ok);
    EXPECT_EQ(n.root()->kind, kind) << model << "\n" << n.text();
  }
}

// Was: intLexLt([x], [y]) with x optional became x < y, void when x is absent, while the
// lexicographic order calls two arrays that compare nothing equal, so not less.
TEST(NormalizeComparisonsTest, StrictLexOverAnOptionalElementStays) {
  for (const char* func : {"intLexLt", "intLexGt"}) {
    Normalizing n(R"({"func":")" + std::string(func) + R"(","args":[[)" + ref(0) + "],[" +
                      ref(1) + "]]}",
                  R"({"func":"intVar","args":[],"max":10,"status":0},)"
                  R"({"func":"intVar","args":[],"max":10})");
    ASSERT_EQ(n.run<NormalizeComparisons>(), PresolveStatus::Ok);
    EXPECT_NE(n.root()->kind, AstKind::IntInRange) << func;
  }
  // Two positions are left to the translation.
  Normalizing two(R"({"func":"intLexLt","args":[[)" + ref(0) + "," + ref(1) + "],[" + ref(1) +
                      "," + ref(0) + "]]}",
                  kXY);
  ASSERT_EQ(two.run<NormalizeComparisons>(), PresolveStatus::Ok);
  EXPECT_EQ(two.root()->kind, AstKind::IntLexLt);
}

}  // namespace
}  // namespace morvane::model
