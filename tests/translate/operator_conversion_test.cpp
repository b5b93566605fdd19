// Operators converted by the driver: linear expressions as sums or chains of binary nodes,
// precedences whose delay is an expression, and a shape that no pattern fits.
#include <optional>
#include <sstream>
#include <vector>

#include "model/writer/model_writer.h"
#include "propagators/expr/optional_sum.h"
#include "propagators/expr/sum_r.h"
#include "translate/conversion_error.h"
#include "translate/convert_fixture.h"
#include "translate/model_converter.h"

namespace morvane::worker::testing {
namespace {

class OperatorConversionTest : public ConvertFixture {
protected:
  AstNode* linear(int32_t mode, int32_t k, const std::vector<int32_t>& coefficients,
                  const std::vector<AstNode*>& terms) {
    AstNode* const args[] = {
        model().createIntArray(coefficients),
        model().createNode<AstNode>(AstKind::IntExprArray, AstType::IntExprArray, terms)};
    auto* n = model().createNode<model::AstLinearExpr>(AstKind::LinearExpr, AstType::IntExpr, args);
    n->isOptional = mode;
    n->constant = k;
    n->setIntRange(kValueMin, kValueMax);
    return n;
  }
  // The first record on the chain of the variable of a leaf.
  VarCallback* firstRecord(const ExprNode* leaf) {
    EXPECT_EQ(leaf->patternId, kVarLeaf);
    const IntVar* v = ExprNode::leafVar(leaf);
    if (v->header.firstCallback == kNoCallback) return nullptr;
    return w().callbackAllocator_.at<VarCallback>(v->header.firstCallback);
  }
};

// Terms t_i = i + 1 fixed by their domains, so the value of each expression is known.
TEST_F(OperatorConversionTest, LinearExpressionsAreSumsOrChains) {
  enum Form { Sum, Chain, TermItself };
  struct Case {
    const char* what;
    int32_t mode;
    int32_t k;
    std::vector<int32_t> coefficients;
    std::vector<bool> optional;
    Form form;
    PatternId chainId;  // the pattern of a chain's last node
    int32_t value;
  };
  const Case cases[] = {
      {"4 present terms: one sum of 4", 0, 0, {1, 1, 1, 1}, {0, 0, 0, 0}, Sum, 0, 10},
      {"3 present terms: a chain", 0, 0, {1, 1, 1}, {0, 0, 0}, Chain, 12, 6},
      {"3 terms, one optional: a sum", 0, 0, {1, 1, 1}, {0, 1, 0}, Sum, 0, 6},
      {"k first in a sum", 0, 5, {1, 2, 1, 1}, {0, 0, 0, 0}, Sum, 0, 5 + 1 + 4 + 3 + 4},
      {"first coefficient -1: k - t0", 0, 7, {-1}, {0}, Chain, 50, 7 - 1},
      {"first coefficient -1 and k 0: 0 - t0", 0, 0, {-1}, {0}, Chain, 50, -1},
      {"a later -1 subtracts", 0, 0, {1, -1}, {0, 0}, Chain, 48, 1 - 2},
      {"coefficient and constant in a chain", 0, 3, {2, 1}, {0, 0}, Chain, 0, 2 + 3 + 2},
      {"optional mode, one term of coefficient 1, k 0", 1, 0, {1}, {1}, TermItself, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    std::vector<AstNode*> terms;
    for (size_t i = 0; i < c.coefficients.size(); ++i) {
      terms.push_back(build().intVar(int32_t(i) + 1, int32_t(i) + 1, true,
                                     c.optional[i] ? model::PresenceStatus::Optional
                                                   : model::PresenceStatus::Present));
    }
    AstNode* node = linear(c.mode, c.k, c.coefficients, terms);

    ModelConverter& conv = convertAll();
    const ExprNode* e = conv.exprOf(node);
    switch (c.form) {
      case Sum: {
        VarCallback* top = firstRecord(e);
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->function, SumR::propagateVar);
        EXPECT_EQ(reinterpret_cast<SumRCallback*>(top)->count,
                  c.coefficients.size() + (c.k != 0 ? 1 : 0));
        break;
      }
      case Chain:
        if (c.chainId != 0) {
          EXPECT_EQ(e->patternId, c.chainId);
        }
        EXPECT_NE(e->patternId, kVarLeaf);
        break;
      case TermItself:
        EXPECT_EQ(e, conv.exprOf(terms[0]));
        break;
    }
    // Every optional term made present, the value is the formula's.
    for (size_t i = 0; i < terms.size(); ++i) {
      ASSERT_TRUE(intVar(uint32_t(i))->setRange(int32_t(i) + 1, int32_t(i) + 1, Present));
    }
    IntVar* v = conv.varOf(node);
    finishWorkerModel();
    ASSERT_EQ(runInitialPropagation(), 0);
    EXPECT_EQ(v->min, c.value);
    EXPECT_EQ(v->max, c.value);
  }
}

// a + b - c - d, d optional, over wide terms: every chain has a partial sum that may pass the
// range while the whole stays in it, so the expression is one optional sum. It takes the values
// the whole takes, and is absent with d whatever a + b is.
TEST_F(OperatorConversionTest, OptionalLinearExpressionWithoutASafeChainIsOneOptionalSum) {
  constexpr int32_t kAbsent = 99;
  struct Case {
    const char* what;
    int32_t a, b, c, d;
    bool present;
    int32_t value;
  };
  const Case cases[] = {
      {"present, a + b past the range", 1000000000, 1000000000, 600000000, 400000000, true, 1000000000},
      {"present, below 0", 700000000, 700000000, 1000000000, 1000000000, true, -600000000},
      {"d absent while a + b passes the range", 1000000000, 1000000000, 0, kAbsent, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    std::vector<AstNode*> terms = {build().intVar(700000000, 1000000000),
                                   build().intVar(700000000, 1000000000), build().intVar(0, 1000000000),
                                   build().intVar(0, 1000000000, true, model::PresenceStatus::Optional)};
    AstNode* node = linear(1, 0, {1, 1, -1, -1}, terms);
    ModelConverter& conv = convertAll();
    VarCallback* top = firstRecord(conv.exprOf(node));
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->function, OptionalSum::propagate);
    const int32_t values[] = {c.a, c.b, c.c, c.d};
    for (uint32_t i = 0; i < 4; ++i) {
      ASSERT_TRUE(values[i] == kAbsent ? intVar(i)->setAbsent()
                                       : intVar(i)->setRange(values[i], values[i], Present));
    }
    IntVar* v = conv.varOf(node);
    finishWorkerModel();
    ASSERT_EQ(runInitialPropagation(), 0);
    EXPECT_EQ(v->isPresent(), c.present);
    if (c.present) {
      EXPECT_EQ(v->min, c.value);
      EXPECT_EQ(v->max, c.value);
    } else {
      EXPECT_TRUE(v->isAbsent());
    }
  }
}

// Every operator through the driver, over variables fixed to known values: the value its node
// takes tells the builder called and the order of the arguments.
TEST_F(OperatorConversionTest, EachOperatorKindConvertsWithItsArguments) {
  struct Case {
    const char* what;
    AstKind kind;
    std::vector<int32_t> args;  // values of the argument variables; a value 99 is an absent one
    int32_t value;
    int32_t c1 = 0;  // guard default, range low
    int32_t c2 = 0;  // range high
    bool array = false;  // the arguments form one expression array
  };
  const Case cases[] = {
      {"not", AstKind::BoolNot, {1}, 0},
      {"or", AstKind::BoolOr, {0, 1}, 1},
      {"and", AstKind::BoolAnd, {1, 0}, 0},
      {"implies", AstKind::BoolImplies, {1, 0}, 0},
      {"implies backwards", AstKind::BoolImplies, {0, 1}, 1},
      {"eq", AstKind::BoolEq, {1, 0}, 0},
      {"ne", AstKind::BoolNe, {1, 0}, 1},
      {"nand", AstKind::BoolNand, {1, 1}, 0},
      {"presenceOf an absent variable", AstKind::IntPresenceOf, {99}, 0},
      {"guard of an absent variable", AstKind::IntGuard, {99}, 7, 7},
      {"guard of a present one", AstKind::IntGuard, {3}, 3, 7},
      {"plus", AstKind::IntPlus, {3, 4}, 7},
      {"minus", AstKind::IntMinus, {7, 2}, 5},
      {"times", AstKind::IntTimes, {3, -2}, -6},
      {"div", AstKind::IntDiv, {7, 2}, 3},
      {"abs", AstKind::IntAbs, {-4}, 4},
      {"min", AstKind::IntMin2, {3, 5}, 3},
      {"max", AstKind::IntMax2, {3, 5}, 5},
      {"inRange", AstKind::IntInRange, {4}, 1, 2, 5},
      {"notInRange", AstKind::IntNotInRange, {4}, 0, 2, 5},
      {"sum", AstKind::IntSum, {1, 2, 3, 99}, 6, 0, 0, true},
      {"maximum", AstKind::IntMax, {1, 5, 99, 3}, 5, 0, 0, true},
      {"minimum", AstKind::IntMin, {4, 99, 2, 3}, 2, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    std::vector<AstNode*> args;
    for (int32_t v : c.args) {
      args.push_back(v == 99 ? build().intVar(0, 0, true, model::PresenceStatus::Absent)
                             : build().intVar(v, v));
    }
    if (c.array) {
      args = {model().createNode<AstNode>(AstKind::IntExprArray, AstType::IntExprArray, args)};
    }
    AstNode* node;
    if (c.kind == AstKind::IntGuard) {
      auto* g = model().createNode<model::AstIntGuard>(c.kind, AstType::IntExpr, args);
      g->absentValue = c.c1;
      node = g;
    } else if (c.kind == AstKind::IntInRange || c.kind == AstKind::IntNotInRange) {
      auto* r = model().createNode<model::AstRangeTestNode>(c.kind, AstType::BoolExpr, args);
      r->lo = c.c1;
      r->hi = c.c2;
      node = r;
    } else {
      node = model().createNode<model::AstExprNode>(c.kind, AstType::IntExpr, args);
    }
    ModelConverter& conv = convertAll();
    IntVar* v = conv.varOf(node);
    finishWorkerModel();
    ASSERT_EQ(runInitialPropagation(), 0);
    EXPECT_TRUE(v->isPresent());
    EXPECT_EQ(v->min, c.value);
    EXPECT_EQ(v->max, c.value);
  }
}

// A relation between two presences posted as a constraint is a pair of presence demons and
// records no node; used as a value the same relation has one.
TEST_F(OperatorConversionTest, RootPresenceRelationRecordsNoNode) {
  AstNode* a = build().interval(0, 10, 1, model::PresenceStatus::Optional);
  AstNode* bi = build().interval(0, 10, 1, model::PresenceStatus::Optional);
  AstNode* const pa[] = {a};
  AstNode* const pb[] = {bi};
  AstNode* const pres[] = {
      model().createNode<model::AstIntervalPresenceOf>(AstKind::IntervalPresenceOf, AstType::BoolExpr, pa),
      model().createNode<model::AstIntervalPresenceOf>(AstKind::IntervalPresenceOf, AstType::BoolExpr, pb)};
  AstNode* rootOr = model().createNode<model::AstBoolOr>(AstKind::BoolOr, AstType::BoolExpr, pres);
  rootOr->setFlag(AstNode::RootFlag);
  AstNode* valueOr = model().createNode<model::AstBoolOr>(AstKind::BoolOr, AstType::BoolExpr, pres);
  ModelConverter& conv = convertAll();
  EXPECT_THROW(conv.exprOf(rootOr), ConversionError);
  EXPECT_EQ(conv.exprOf(valueOr)->patternId, 268);
  ASSERT_TRUE(interval(0)->setAbsent());
  finishWorkerModel();
  ASSERT_EQ(runInitialPropagation(), 0);
  EXPECT_TRUE(interval(1)->header.isPresent());
}

// pa + d <= pb (or ==) through pb - pa - d in [0, 2147483647] (or [0, 0]) when d is not fixed.
TEST_F(OperatorConversionTest, PrecedenceWithADelayExpression) {
  struct Case {
    const char* what;
    int32_t type;
    int32_t startMin, startMax;  // of b once propagated
  };
  // a starts at 4 and lasts 2; d is in [1, 3].
  const Case cases[] = {
      {"endBeforeStart", 1, 7, 30},
      {"endAtStart", 5, 7, 9},
      {"startBeforeStart", 3, 5, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    restart();
    AstNode* a = build().interval(4, 4, 2);
    AstNode* bi = build().interval(0, 30, 1);
    AstNode* d = build().intVar(1, 3);
    build().precedence(a, bi, c.type, d);
    ASSERT_EQ(loadAndPropagate(), 0);
    expectStart(interval(1), c.startMin, c.startMax);
    // With the delay decided the relation is exact.
    ASSERT_TRUE(intVar(0)->setValue(3));
    ASSERT_EQ(w().propagate(), 0);
    EXPECT_EQ(interval(1)->startMin, c.startMin + 2);
  }
}

TEST_F(OperatorConversionTest, APrecedenceWithAnAbsentIntervalPostsNothingEvenWithADelay) {
  AstNode* a = build().interval(4, 4, 2, model::PresenceStatus::Absent);
  AstNode* bi = build().interval(0, 30, 1);
  build().precedence(a, bi, 1, build().intVar(1, 3));
  ASSERT_EQ(loadAndPropagate(), 0);
  EXPECT_EQ(interval(1)->header.firstCallback, kNoCallback);
  expectStart(interval(1), 0, 30);
}

// A shape no pattern fits (a product of two constants beyond the value range, which presolve
// finds infeasible) used to be recorded as nothing: the constraint was dropped and its users
// found no node. It ends the conversion with an internal error naming the node. (A product of
// two constants within the range is built as its value.)
TEST_F(OperatorConversionTest, AShapeNoPatternFitsIsAnInternalErrorNamingTheNode) {
  AstNode* const args[] = {build().intConst(2), build().intConst(kValueMax)};
  auto* product = model().createNode<model::AstIntTimes>(AstKind::IntTimes, AstType::IntExpr, args);
  product->setIntRange(kValueMax, kValueMax);
  AstNode* const rangeArgs[] = {product};
  auto* test = model().createNode<model::AstIntInRange>(AstKind::IntInRange, AstType::BoolExpr,
                                                           rangeArgs);
  test->lo = 0;
  test->hi = 5;
  test->setIntRange(0, 1);
  test->setFlag(AstNode::RootFlag);
  std::ostringstream printed;
  model::printExpression(printed, product);
  try {
    load();
    ADD_FAILURE() << "the conversion went on";
  } catch (const ConversionError& e) {
    const std::string what = e.what();
    EXPECT_EQ(what.rfind("Internal error: no expression pattern", 0), 0u) << what;
    EXPECT_NE(what.find(printed.str()), std::string::npos) << what;
  }
}

}  // namespace
}  // namespace morvane::worker::testing
