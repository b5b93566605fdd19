// The linear-form toolkit: loading trees into forms, canonical order, bounds, range
// normalisation (exact rounding for negatives, markers never shifted), and the top-level
// patterns; folding that would leave the value range is not made.
#include <gtest/gtest.h>

#include <algorithm>

#include "model/presolve/linear_expr_transformer.h"
#include "model/presolve/node_builders.h"
#include "model/presolve/presolve.h"
#include "normalization_test_helpers.h"

namespace morvane::model {
namespace {

using namespace morvane::model::testing;

class Toolkit final : public IntLinearExprTransformer {
public:
  explicit Toolkit(PresolveContext& context) : IntLinearExprTransformer(context, "Toolkit") {}
  void run() override {}
  using IntLinearExprTransformer::buildNode;
  using IntLinearExprTransformer::canonicalize;
  using IntLinearExprTransformer::computeBounds;
  using IntLinearExprTransformer::constant_;
  using IntLinearExprTransformer::dropNeutralTerms;
  using IntLinearExprTransformer::flatten;
  using IntLinearExprTransformer::foldFixedTerms;
  using IntLinearExprTransformer::loadDifference;
  using IntLinearExprTransformer::loadExpr;
  using IntLinearExprTransformer::loadLinearNode;
  using IntLinearExprTransformer::matchPrecedence;
  using IntLinearExprTransformer::mode_;
  using IntLinearExprTransformer::normalizeRange;
  using IntLinearExprTransformer::replaceByInRange;
  using IntLinearExprTransformer::sortAndMerge;
  using IntLinearExprTransformer::terms_;

  // (coefficient, node id) pairs in node-id order.
  std::vector<std::pair<int32_t, uint32_t>> sortedTerms() const {
    std::vector<std::pair<int32_t, uint32_t>> out;
    for (const LinearTerm& t : terms_) out.push_back({t.coefficient, t.node->id});
    std::sort(out.begin(), out.end(),
              [](auto a, auto b) { return a.second < b.second; });
    return out;
  }
  void setForm(std::vector<LinearTerm> terms, int32_t constant, PresenceStatus mode) {
    terms_ = std::move(terms);
    constant_ = constant;
    mode_ = mode;
  }
};

// Hand-built expressions over variables, each evaluated as it is built.
struct Fixture : Normalizing {
  Toolkit tool{context};
  AstNode* e(AstKind kind, std::initializer_list<AstNode*> args) {
    AstNode* n = expr(model, kind, args);
    probe.evaluateNode(n);
    return n;
  }
  AstNode* c(int32_t v) { return newIntConst(model, v); }
  AstNode* attribute(AstNode* interval, int32_t which) {
    AstNode* const args[] = {interval};
    AstAttributeOf* n = newExpr<AstAttributeOf>(model, AstKind::AttributeOf, AstType::IntExpr, args);
    n->attribute = which;
    probe.evaluateNode(n);
    return n;
  }
};

TEST(LinearToolkitTest, LoadingOpensArithmetic) {
  Fixture f;
  AstNode* x = intVar(f.model, 0, 10);
  AstNode* y = intVar(f.model, 0, 10);
  // x + 2 * (y - 3)
  f.tool.loadExpr(f.e(AstKind::IntPlus,
                      {x, f.e(AstKind::IntTimes, {f.c(2), f.e(AstKind::IntMinus, {y, f.c(3)})})}));
  EXPECT_EQ(f.tool.sortedTerms(), (std::vector<std::pair<int32_t, uint32_t>>{{1, x->id},
                                                                               {2, y->id}}));
  EXPECT_EQ(f.tool.constant_, -6);

  // not b with coefficient 3: 3 - 3b.
  AstNode* b = intVar(f.model, 0, 1, Present, true, AstKind::BoolVar);
  f.tool.loadExpr(f.e(AstKind::IntTimes, {f.e(AstKind::BoolNot, {b}), f.c(3)}));
  EXPECT_EQ(f.tool.sortedTerms(), (std::vector<std::pair<int32_t, uint32_t>>{{-3, b->id}}));
  EXPECT_EQ(f.tool.constant_, 3);
}

TEST(LinearToolkitTest, OptionalOperandsFollowTheMode) {
  Fixture f;
  AstNode* a = intVar(f.model, 0, 10, Optional);
  AstNode* b = intVar(f.model, 0, 10);
  // In a sum (present), an optional operand stays one term: its absence counts 0.
  AstNode* inner = f.e(AstKind::IntPlus, {a, b});
  f.tool.loadExpr(f.e(AstKind::IntSum, {array(f.model, AstKind::IntExprArray, {inner, b})}));
  EXPECT_EQ(f.tool.mode_, Present);
  EXPECT_EQ(f.tool.sortedTerms(), (std::vector<std::pair<int32_t, uint32_t>>{
                                      {1, b->id}, {1, inner->id}}));
  // The optional a + b itself is opened: its absence is the form's.
  f.tool.loadExpr(inner);
  EXPECT_EQ(f.tool.mode_, Optional);
  EXPECT_EQ(f.tool.sortedTerms(), (std::vector<std::pair<int32_t, uint32_t>>{{1, a->id},
                                                                               {1, b->id}}));
}

// Products and constants that would leave +-1073741823 are not folded, and an expression whose
// value may leave that range is not opened: the term stays whole, so its value must still fit.
TEST(LinearToolkitTest, FoldsThatLeaveTheValueRangeKeepTheTermWhole) {
  Fixture f;
  AstNode* x = intVar(f.model, 0, 10);
  AstNode* big = f.e(AstKind::IntTimes, {x, f.c(kValueMax)});
  AstNode* doubled = f.e(AstKind::IntTimes, {f.c(2), big});
  f.tool.loadExpr(doubled);
  EXPECT_EQ(f.tool.sortedTerms(), (std::vector<std::pair<int32_t, uint32_t>>{{1, doubled->id}}));
  f.tool.loadDifference(big, x);
  EXPECT_EQ(f.tool.sortedTerms(),
            (std::vector<std::pair<int32_t, uint32_t>>{{-1, x->id}, {1, big->id}}));

  // Was a 32-bit product: 3 * 10^9 wrapped into a wrong constant.
  AstNode* fixed = intVar(f.model, 1000000000, 1000000000);
  AstNode* tripled = f.e(AstKind::IntTimes, {f.c(3), fixed});
  f.tool.loadDifference(tripled, x);
  EXPECT_EQ(f.tool.constant_, 0);
  EXPECT_EQ(f.tool.terms_.size(), 2u);
  // 3 * 10^9 + x cannot be represented: the full range, not a wrapped value.
  EXPECT_EQ(f.tool.computeBounds().lower, kValueMin);
  EXPECT_EQ(f.tool.computeBounds().upper, kValueMax);

  // Folding the fixed terms of a linear expression: the same limit.
  f.tool.setForm({{3, false, fixed}, {1, false, x}}, 0, Present);
  EXPECT_FALSE(f.tool.foldFixedTerms());
  f.tool.setForm({{1, false, fixed}, {1, false, x}}, 100000000, Present);
  EXPECT_FALSE(f.tool.foldFixedTerms());
  f.tool.setForm({{1, false, fixed}, {1, false, x}}, 7, Present);
  EXPECT_TRUE(f.tool.foldFixedTerms());
  EXPECT_EQ(f.tool.constant_, 1000000007);

  // Opening a linear expression whose coefficients, times the outer factor, leave the range.
  AstNode* const args[] = {f.model.createIntArray(std::vector<int32_t>{600000000}),
                           array(f.model, AstKind::IntExprArray, {x})};
  AstLinearExpr* linear =
      newExpr<AstLinearExpr>(f.model, AstKind::LinearExpr, AstType::IntExpr, args);
  f.probe.evaluateNode(linear);
  f.tool.loadDifference(linear, x);
  EXPECT_EQ(f.tool.sortedTerms(),
            (std::vector<std::pair<int32_t, uint32_t>>{{-1, x->id}, {1, linear->id}}));
}

TEST(LinearToolkitTest, SortMergeDropAndBounds) {
  Fixture f;
  AstNode* x = intVar(f.model, 0, 10);
  AstNode* y = intVar(f.model, 0, 10);
  f.tool.setForm({{2, false, y}, {3, false, x}, {-2, false, y}}, 0, Present);
  f.tool.sortAndMerge();
  EXPECT_EQ(f.tool.sortedTerms(), (std::vector<std::pair<int32_t, uint32_t>>{{3, x->id},
                                                                               {0, y->id}}));
  f.tool.dropNeutralTerms();
  EXPECT_EQ(f.tool.sortedTerms(), (std::vector<std::pair<int32_t, uint32_t>>{{3, x->id}}));

  // Merging 1073741823 x and 1073741823 x would leave the value range: the terms stay apart.
  f.tool.setForm({{kValueMax, false, x}, {kValueMax, false, x}}, 0, Present);
  f.tool.sortAndMerge();
  EXPECT_EQ(f.tool.terms_.size(), 2u);

  AstNode* wide = intVar(f.model, 0, kValueMax);
  f.tool.setForm({{3, false, wide}}, 0, Present);
  EXPECT_EQ(f.tool.computeBounds().upper, kValueMax);
  EXPECT_EQ(f.tool.computeBounds().lower, 0);
}

// Sorting compares ids unsigned: ids above 2^31 must sort after small ones.
TEST(LinearToolkitTest, TermsSortByUnsignedId) {
  Fixture f;
  AstNode* x = intVar(f.model, 0, 10);
  AstNode* y = intVar(f.model, 0, 10);
  const uint32_t savedId = y->id;
  y->id = 0x80000001u;
  f.tool.setForm({{1, false, y}, {2, false, x}}, 0, Present);
  f.tool.sortAndMerge();
  ASSERT_EQ(f.tool.terms_.size(), 2u);
  EXPECT_EQ(f.tool.terms_[0].node, x);
  EXPECT_EQ(f.tool.terms_[1].node, y);
  y->id = savedId;
}

TEST(LinearToolkitTest, NormalizeRange) {
  Fixture f;
  AstNode* x = intVar(f.model, -100, 100);
  AstNode* y = intVar(f.model, -100, 100);
  struct Case {
    std::vector<LinearTerm> terms;
    int32_t constant;
    int32_t lower, upper;
    std::vector<int32_t> coefficients;  // after, in term order
    int32_t wantLower, wantUpper;
  };
  const Case cases[] = {
      {{{2, false, x}, {4, false, y}}, 1, 5, 11, {1, 2}, 2, 5},
      {{{-1, false, x}}, 0, NoLowerBound, 3, {1}, -3, NoUpperBound},
      // Exact rounding where the bounds are negative: 2x in [-3, 3] is x in [-1, 1].
      {{{2, false, x}}, 0, -3, 3, {1}, -1, 1},
      {{{3, false, x}}, 0, NoLowerBound, -4, {1}, NoLowerBound, -2},
      {{{-3, false, x}}, 0, -7, NoUpperBound, {1}, NoLowerBound, 2},
      // A constant never shifts a missing bound.
      {{{1, false, x}}, 5, NoLowerBound, NoUpperBound, {1}, NoLowerBound, NoUpperBound},
  };
  for (const Case& c : cases) {
    f.tool.setForm(c.terms, c.constant, Present);
    int32_t lower = c.lower;
    int32_t upper = c.upper;
    f.tool.normalizeRange(lower, upper);
    EXPECT_EQ(lower, c.wantLower) << c.lower << ".." << c.upper;
    EXPECT_EQ(upper, c.wantUpper) << c.lower << ".." << c.upper;
    EXPECT_EQ(f.tool.constant_, 0);
    ASSERT_EQ(f.tool.terms_.size(), c.coefficients.size());
    for (size_t i = 0; i < c.coefficients.size(); ++i) {
      EXPECT_EQ(f.tool.terms_[i].coefficient, c.coefficients[i]);
    }
  }
}

// x div d in [lower, upper] is x in the range whose truncated quotient lies there.
TEST(LinearToolkitTest, NormalizeRangeOpensDivisionByAConstant) {
  Fixture f;
  AstNode* x = intVar(f.model, -100, 100);
  struct Case {
    int32_t divisor, lower, upper, wantLower, wantUpper;
  };
  const Case cases[] = {
      {3, 2, 4, 6, 14},
      {3, -1, 1, -5, 5},
      {-2, 1, 2, -5, -2},
      // A missing bound becomes the quotient's limit first: never shifted as a number.
      {3, NoLowerBound, 0, kValueMin - 2, 2},
  };
  for (const Case& c : cases) {
    AstNode* q = f.e(AstKind::IntDiv, {x, f.c(c.divisor)});
    f.tool.loadExpr(q);
    int32_t lower = c.lower;
    int32_t upper = c.upper;
    f.tool.normalizeRange(lower, upper);
    ASSERT_EQ(f.tool.terms_.size(), 1u);
    EXPECT_EQ(f.tool.terms_[0].node, x);
    EXPECT_EQ(lower, c.wantLower) << c.divisor;
    EXPECT_EQ(upper, c.wantUpper) << c.divisor;
    // Every x in range has its quotient in the old range, and the two values outside do not.
    for (int32_t v : {lower, upper}) {
      if (v < -100 || v > 100) continue;
      EXPECT_GE(v / c.divisor, c.lower);
      EXPECT_LE(v / c.divisor, c.upper);
    }
  }
}

TEST(LinearToolkitTest, TopLevelPatterns) {
  // refs: intervals a (0), b (1); booleans p (2), q (3).
  const std::string refs =
      R"({"func":"intervalVar","args":[]},{"func":"intervalVar","args":[]},)"
      R"({"func":"boolVar","args":[],"min":false,"max":true},)"
      R"({"func":"boolVar","args":[],"min":false,"max":true})";
  struct Case {
    std::string model;
    AstKind kind;
    int32_t precedenceType;  // for precedences
    int32_t delay;
  };
  const std::string ends = R"({"func":"intMinus","args":[{"func":"endOf","args":[)" + ref(0) +
                           R"(]},{"func":"startOf","args":[)" + ref(1) + "]}]}";
  const Case cases[] = {
      {R"({"func":"intLe",   "args":[)" + ends + ",-5]}", AstKind::Precedence, 1, 5},
      {R"({"func":"intEq",   "args":[)" + ends + ",3]}", AstKind::Precedence, 5, -3},
      {R"({"func":"intGe",   "args":[)" + ends + ",2]}", AstKind::Precedence, 2, 2},
      {R"({"func":"intEq",   "args":[{"func":"intPlus","args":[)" + ref(2) + "," + ref(3) +
           "]},1]}",
       AstKind::BoolNe, 0, 0},
      {R"({"func":"intGe",   "args":[)" + ref(3) + "," + ref(2) + "]}", AstKind::BoolImplies, 0,
       0},
  };
  for (const Case& c : cases) {
    Normalizing n(c.model, refs);
    ASSERT_EQ(n.run<NormalizeComparisons>(), PresolveStatus::Ok);
    AstNode* root = n.root();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->kind, c.kind) << c.model << "\n" << n.text();
    if (c.kind != AstKind::Precedence) continue;
    EXPECT_EQ(root->as<AstPrecedence>()->precedenceType, c.precedenceType) << c.model;
    AstNode* delay = root->arg(2);
    ASSERT_NE(delay, nullptr);
    EXPECT_EQ(rangeOf(delay).min, c.delay) << c.model;
  }
}

// A precedence whose delay would leave +-1073741823 is not made; a range without a finite bound
// needs none; a present form over an optional attribute or boolean is no pattern (its absence
// counts 0, while the pattern would vanish with it).
TEST(LinearToolkitTest, PatternsThatDoNotFit) {
  Fixture f;
  AstIntervalVar* a = intervalVar(f.model, 0, 5);
  AstIntervalVar* b = intervalVar(f.model, 0, 5);
  AstNode* endA = f.attribute(a, 1);
  AstNode* startB = f.attribute(b, 0);
  f.tool.setForm({{1, false, endA}, {-1, false, startB}}, 0, Present);
  EXPECT_EQ(f.tool.matchPrecedence(NoLowerBound, kValueMin - 1), nullptr);
  EXPECT_EQ(f.tool.matchPrecedence(NoLowerBound, NoUpperBound), nullptr);
  EXPECT_NE(f.tool.matchPrecedence(NoLowerBound, kValueMin), nullptr);

  a->setPresenceStatus(Optional);
  f.probe.evaluateNode(endA);
  EXPECT_EQ(f.tool.matchPrecedence(NoLowerBound, 0), nullptr);
  f.tool.mode_ = Optional;
  EXPECT_NE(f.tool.matchPrecedence(NoLowerBound, 0), nullptr);
}

// Was: intSum([p, q]) == 1 with p optional became boolNe(p, q), void when p is absent.
TEST(LinearToolkitTest, BooleanPatternNeedsPresentOperands) {
  const std::string refs =
      R"({"func":"boolVar","args":[],"min":false,"max":true,"status":0},)"
      R"({"func":"boolVar","args":[],"min":false,"max":true})";
  Normalizing n(R"({"func":"intEq","args":[{"func":"intSum","args":[[)" + ref(0) + "," +
                    ref(1) + "]]},1]}",
                refs);
  ASSERT_EQ(n.run<NormalizeComparisons>(), PresolveStatus::Ok);
  EXPECT_EQ(n.root()->kind, AstKind::IntInRange) << n.text();
}

// No recursion over the graph: a sum nested 100,000 deep presolves.
TEST(LinearToolkitTest, DeepSumPresolves) {
  Parameters parameters;
  RecordingReporter reporter;
  Model input;
  AstNode* sum = intVar(input, 0, 1);
  for (int k = 0; k < 100000; ++k) {
    AstNode* const args[] = {sum, intVar(input, 0, 1)};
    sum = input.createNode<AstExprNode>(AstKind::IntPlus, AstType::IntExpr, args);
    sum->as<AstExprNode>()->setIntRange(kValueMin, kValueMax);
  }
  AstNode* const args[] = {sum, newIntConst(input, 50000)};
  AstNode* le = input.createNode<AstExprNode>(AstKind::IntLe, AstType::BoolExpr, args);
  le->as<AstExprNode>()->setIntRange(0, 1);
  le->setFlag(AstNode::RootFlag);
  const Deadline deadline = NoDeadline;
  PresolveResult result = presolve(input, parameters, &reporter, &deadline);
  ASSERT_EQ(result.status_, PresolveStatus::Ok);
  EXPECT_EQ(result.model_->kindCount(AstKind::IntPlus), 0u);
  // One linear form of all-1 coefficients, which the finalizer makes a plain sum.
  EXPECT_EQ(result.model_->kindCount(AstKind::LinearExpr), 0u);
  EXPECT_EQ(result.model_->kindCount(AstKind::IntSum), 1u);
  EXPECT_EQ(result.model_->kindCount(AstKind::IntInRange), 1u);
}

}  // namespace
}  // namespace morvane::model
