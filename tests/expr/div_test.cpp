/*
 * Checks the division propagators on small domains by building variables, posting one demon
 * through the fixture, running the first propagation and comparing bounds or the failure code with
 * hand-derived values. The expected ranges follow truncation toward zero, as the traced cases
 * show. Loops over cases destroy and recreate the worker between cases, so each case starts from
 * an empty model.
 */
#include "propagators/expr/div.h"

#include "expr_fixture.h"
#include "search/search_worker.h"

namespace morvane::worker {
namespace {

class DivTest : public ExprFixture {};

TEST_F(DivTest, ConstantDivisorGivesExactDividends) {
  struct Case {
    int32_t k, r[2], xAfter[2];
  };
  // Each x range is the set of dividends whose quotient lands in r. With k = 3 and r in [-2, 0],
  // -8 / 3 = -2 and 2 / 3 = 0 while -9 and 3 fall outside, giving [-8, 2]. With k = -3 and r in
  // [1, 2] the range becomes [-8, -3].
  const Case cases[] = {{3, {1, 2}, {3, 8}}, {3, {-2, 0}, {-8, 2}}, {-3, {1, 2}, {-8, -3}}, {1, {-4, 4}, {-4, 4}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "k " << c.k << " r [" << c.r[0] << ',' << c.r[1] << ']');
    IntVar* r = var(c.r[0], c.r[1]);
    IntVar* x = var(-10, 10);
    post(Div_PR_C::postPropagateVar, {ref(r), ref(x), word(c.k)});
    ASSERT_EQ(start(), 0);
    expectRange(x, c.xAfter[0], c.xAfter[1]);
    destroyWorker();
    createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  }
}

TEST_F(DivTest, ExtremeConstantDivisorStaysWithinRange) {
  // Dividend reach with |k| = 1073741823: the reach beyond the last multiple must not wrap; only
  // -1073741823 (quotient 1) is cut.
  IntVar* r = var(-1, 0);
  IntVar* x = var(-1073741823, 1073741823);
  post(Div_PR_C::postPropagateVar, {ref(r), ref(x), word(-1073741823)});
  ASSERT_EQ(start(), 0);
  expectRange(r, -1, 0);
  expectRange(x, -1073741822, 1073741823);
}

struct DivVarVarCase {
  const char* what;
  int32_t r[2], x1[2], x2[2];
  int result;
  int32_t rAfter[2], x1After[2], x2After[2];
};

TEST_F(DivTest, DivisionByARange) {
  constexpr int32_t W = 1000;
  // For "quotient one", x1 / x2 == 1 needs x2 <= x1 < 2 * x2 on positives, so x2 at most 10 caps
  // x1 at 19 and x1 at least 3 lifts x2 to 2. In the first case the zero inside x2 stays; only a
  // zero bound is moved in, as in the third case.
  const DivVarVarCase cases[] = {
      {"divisor across zero", {-W, W}, {7, 20}, {-3, 3}, 0, {-20, 20}, {7, 20}, {-3, 3}},
      {"divisor fixed to zero", {-W, W}, {10, 10}, {0, 0}, 1, {}, {}, {}},
      {"zero bound moved in", {-W, W}, {0, 20}, {0, 4}, 0, {0, 20}, {0, 20}, {1, 4}},
      {"quotient two", {2, 2}, {7, 9}, {-5, 5}, 0, {2, 2}, {7, 9}, {3, 4}},
      {"quotient one", {1, 1}, {3, 100}, {-10, 10}, 0, {1, 1}, {3, 19}, {2, 10}},
      {"quotient minus five", {-5, -5}, {10, 30}, {-10, 10}, 0, {-5, -5}, {10, 30}, {-6, -2}},
      {"positive bounds", {-W, W}, {10, 17}, {2, 5}, 0, {2, 8}, {10, 17}, {2, 5}},
  };
  for (const DivVarVarCase& c : cases) {
    SCOPED_TRACE(c.what);
    IntVar* r = var(c.r[0], c.r[1]);
    IntVar* x1 = var(c.x1[0], c.x1[1]);
    IntVar* x2 = var(c.x2[0], c.x2[1]);
    post(Div_PR_PR::postPropagateVarVar, {ref(r), ref(x1), ref(x2)});
    ASSERT_EQ(start(), c.result);
    if (c.result == 0) {
      expectRange(r, c.rAfter[0], c.rAfter[1]);
      expectRange(x1, c.x1After[0], c.x1After[1]);
      expectRange(x2, c.x2After[0], c.x2After[1]);
    }
    destroyWorker();
    createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  }
}

TEST_F(DivTest, ZeroDividedByAVariableIsZero) {
  IntVar* r = var(1, 5);
  IntVar* x = var(-3, 3);
  post(Div_PR_PR::postPropagateConstVar, {ref(r), word(0), ref(x)});
  // 0 / x is 0 for every nonzero x, and 0 lies outside r's range [1, 5], so the first propagation
  // fails.
  EXPECT_EQ(start(), 1);
}

TEST_F(DivTest, OptionalDividendGoesFirstThenTheResult) {
  IntVar* r = var(5, 5, Optional);
  IntVar* x2 = var(-5, 5);
  IntVar* x1 = var(7, 9, Optional);
  post(Div_OR_PR::postPropagateVarVar, {ref(r), ref(x2), ref(x1)});
  ASSERT_EQ(start(), 0);
  // No x2 in [-5, 5] gives a quotient of 5 for x1 in [7, 9]; even x2 = 1 gives 7 to 9. So the
  // optional x1 ends absent, r follows, and the present x2 keeps its range.
  EXPECT_TRUE(x1->isAbsent());
  EXPECT_TRUE(r->isAbsent());
  expectRange(x2, -5, 5);
}

TEST_F(DivTest, OptionalDividendWithAPresentResultFails) {
  IntVar* r = var(5, 5);
  IntVar* x2 = var(-5, 5);
  IntVar* x1 = var(7, 9, Optional);
  post(Div_OR_PR::postPropagateVarVar, {ref(r), ref(x2), ref(x1)});
  // With the same empty support but r present, r cannot be made absent, so propagation fails.
  EXPECT_EQ(start(), 1);
}

TEST_F(DivTest, ShiftedAttributeOverAConstant) {
  // r == (start + 3) / -2 with r in [-4, -3]: start + 3 in [6, 9], start in [3, 6].
  IntVar* r = var(-4, -3);
  IntervalVar* a = interval(-10, 20, 0, 0, Present);
  post(Div_PR_C::postPropagatePlusConstAttr, {ref(r), word(3), ref(a), word(-2)});
  ASSERT_EQ(start(), 0);
  EXPECT_EQ(a->startMin, 3);
  EXPECT_EQ(a->startMax, 6);
}

}  // namespace
}  // namespace morvane::worker
