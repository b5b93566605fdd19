/*
 * Checks the product propagators, the absolute-value propagators and IntRange::restrictToQuotient
 * by posting one constraint on fresh variables, running the first propagation with start() and
 * comparing the narrowed ranges. start() returns 0 when propagation succeeds and 1 when the posted
 * model fails, and ranges are compared only after a 0. The table-driven tests destroy and recreate
 * the worker after each row, so every row starts from an empty model. The IntRange tests call the
 * quotient narrowing directly, with no worker.
 */
#include "propagators/expr/times.h"

#include "expr_fixture.h"
#include "propagators/expr/abs.h"
#include "search/search_worker.h"

namespace morvane::worker {
namespace {

class TimesTest : public ExprFixture {};

// r == x1 * x2 over present operands: ranges after the first propagation.
struct TimesVarVarCase {
  const char* what;
  int32_t r[2], x1[2], x2[2];
  // Passed as the constraint's single extra parameter; the rows set it to 1 only where both
  // factors already have non-negative ranges.
  uint8_t nonNegative;
  // Expected start() result: 0 for success and 1 for failure; the three After ranges are read only
  // for 0, so failing rows leave them empty.
  int result;
  int32_t rAfter[2], x1After[2], x2After[2];
};

TEST_F(TimesTest, ProductOfTwoVariables) {
  // First row traced: r >= 7 rules out mixed signs, and two negative factors reach at most
  // (-3)*(-2) = 6 < 7, so both factors turn positive; then x1 >= ceil(7/4) = 2, x2 >= ceil(7/5) =
  // 2 and r <= 5*4 = 20. In the overflow rows, corner products such as 50000*50000 exceed 32 bits,
  // so the bounds must be computed without wrapping.
  const TimesVarVarCase cases[] = {
      {"signs then quotients", {7, 100}, {-3, 5}, {-2, 4}, 0, 0, {7, 20}, {2, 5}, {2, 4}},
      {"no factor left", {5, 5}, {2, 2}, {0, 10}, 0, 1, {}, {}, {}},
      {"non-negative factors", {0, 12}, {0, 10}, {3, 10}, 1, 0, {0, 12}, {0, 4}, {3, 10}},
      {"no quadrant excluded", {1, 25}, {-5, 5}, {-5, 5}, 0, 0, {1, 25}, {-5, 5}, {-5, 5}},
      {"clamped, not empty", {-L, L}, {-L, L}, {2, 2}, 0, 0, {-L + 1, L - 1}, {-536870911, 536870911}, {2, 2}},
      {"negative product", {-12, -7}, {-4, 6}, {-3, 3}, 0, 0, {-12, -7}, {-4, 6}, {-3, 3}},
      {"beyond 32 bits is empty", {-L, L}, {40000, 50000}, {40000, 50000}, 0, 1, {}, {}, {}},
      {"beyond 32 bits, non-negative", {-L, L}, {40000, 50000}, {40000, 50000}, 1, 1, {}, {}, {}},
      {"large corners clamp", {-L, L}, {-50000, 50000}, {-50000, 50000}, 0, 0, {-L, L}, {-50000, 50000},
       {-50000, 50000}},
  };
  for (const TimesVarVarCase& c : cases) {
    SCOPED_TRACE(c.what);
    IntVar* r = var(c.r[0], c.r[1]);
    IntVar* x1 = var(c.x1[0], c.x1[1]);
    IntVar* x2 = var(c.x2[0], c.x2[1]);
    post(Times_PR_PR::postPropagateVarVar, {ref(r), ref(x1), ref(x2)}, {c.nonNegative});
    ASSERT_EQ(start(), c.result);
    if (c.result == 0) {
      expectRange(r, c.rAfter[0], c.rAfter[1]);
      expectRange(x1, c.x1After[0], c.x1After[1]);
      expectRange(x2, c.x2After[0], c.x2After[1]);
    }
    // Without a fresh worker, the next row's variables and constraint would join this row's model.
    destroyWorker();
    createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  }
}

TEST_F(TimesTest, OptionalProductLosesItsOperandsOneRunAtATime) {
  IntVar* r = var(5, 5, Optional);
  IntVar* x1 = var(2, 2, Optional);
  IntVar* x2 = var(0, 10, Optional);
  post(Times_OR_OR::postPropagateVarVar, {ref(r), ref(x1), ref(x2)}, {0, 1});
  ASSERT_EQ(start(), 0);
  EXPECT_TRUE(r->isOptional());
  EXPECT_TRUE(x1->isOptional());
  EXPECT_TRUE(x2->isOptional());
  // Once x1 is present, 2 * x2 == 5 has no integer solution; because r and x2 are optional,
  // propagation makes them absent rather than failing.
  ASSERT_TRUE(x1->setRange(2, 2, Present));
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_TRUE(x2->isAbsent());
  EXPECT_TRUE(r->isAbsent());
  EXPECT_TRUE(x1->isPresent());
}

TEST_F(TimesTest, ProductWithAConstantRoundsInward) {
  struct Case {
    int32_t c, x[2], r[2], xAfter[2];
  };
  // Bounds of x round toward the inside: 3*x in [4, 10] gives x in [ceil(4/3), floor(10/3)] = [2,
  // 3], and -7*x in [-20, 20] gives |x| <= floor(20/7) = 2.
  const Case cases[] = {{3, {0, 10}, {4, 10}, {2, 3}}, {-3, {-10, 0}, {4, 10}, {-3, -2}},
                        {2, {-L, L}, {-L, L}, {-536870911, 536870911}}, {-7, {-5, 5}, {-20, 20}, {-2, 2}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.c);
    IntVar* r = var(c.r[0], c.r[1]);
    IntVar* x = var(c.x[0], c.x[1]);
    post(Times_C_PR::postPropagateConstVar, {ref(r), word(c.c), ref(x)});
    ASSERT_EQ(start(), 0);
    expectRange(x, c.xAfter[0], c.xAfter[1]);
    destroyWorker();
    createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  }
}

TEST_F(TimesTest, ProductWithAConstantWhollyBeyondTheValueRangeFails) {
  IntVar* r = var(-L, L);
  IntVar* x = var(500000000, 600000000);
  post(Times_C_PR::postPropagateConstVar, {ref(r), word(3), ref(x)});
  // Even 3 * 500000000 lies outside r's range, so the first propagation fails.
  EXPECT_EQ(start(), 1);
}

TEST_F(TimesTest, BooleanProductDecidesTheBoolean) {
  struct Case {
    int32_t r[2];
    int32_t bAfter[2], xAfter[2];
  };
  // With x in [4, 9], r in [-2, 2] cannot hold b*x for b = 1, so b becomes 0 and x stays as it is;
  // r in [5, 6] excludes the 0 that b = 0 would give, so b becomes 1 and x is cut to r's range.
  const Case cases[] = {{{-2, 2}, {0, 0}, {4, 9}}, {{5, 6}, {1, 1}, {5, 6}}};
  for (const Case& c : cases) {
    IntVar* r = var(c.r[0], c.r[1]);
    IntVar* b = var(0, 1);
    IntVar* x = var(4, 9);
    post(Times_PB_PR::postPropagateVarVar, {ref(r), ref(b), ref(x)});
    ASSERT_EQ(start(), 0);
    expectRange(b, c.bAfter[0], c.bAfter[1]);
    expectRange(x, c.xAfter[0], c.xAfter[1]);
    destroyWorker();
    createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  }
}

TEST_F(TimesTest, PresenceLiteralAsBooleanFactor) {
  IntVar* r = var(5, 6);
  IntervalVar* a = interval(0, 5, 1, 1, Optional);
  IntVar* x = var(4, 9);
  // The interval's presence takes the place of the 0/1 factor: r in [5, 6] excludes 0, so the
  // interval must be present.
  post(Times_PB_PR::postPropagatePresVar, {ref(r), ref(a), ref(x)});
  ASSERT_EQ(start(), 0);
  EXPECT_TRUE(a->isPresent());
  expectRange(x, 5, 6);
}

TEST_F(TimesTest, ZeroTimesAnOptionalOperandCarriesPresence) {
  IntVar* r = var(-5, 5);
  IntVar* x = var(-3, 8, Optional);
  // The product is forced to 0 whatever x holds, and x, being one of its operands, is made present
  // with its range left intact.
  post(TimesZero_OR::postPropagateVar, {ref(r), ref(x)});
  ASSERT_EQ(start(), 0);
  EXPECT_TRUE(x->isPresent());
  expectRange(x, -3, 8);
  expectRange(r, 0, 0);
}

TEST_F(TimesTest, AbsoluteValueCutsBandsOnlyAtTheEnds) {
  struct Case {
    int32_t x[2], r[2], xAfter[2];
  };
  // Only the bounds of x move: from [-10, 10] with |x| in [3, 4] the result is [-4, 4], because
  // the inner band [-2, 2] is a hole in the middle and is kept; from [-1, 10] the low end -1 is
  // cut up to 3.
  const Case cases[] = {{{-10, 10}, {3, 4}, {-4, 4}}, {{-1, 10}, {3, 4}, {3, 4}}, {{-10, 1}, {3, 4}, {-4, -3}}};
  for (const Case& c : cases) {
    IntVar* r = var(c.r[0], c.r[1]);
    IntVar* x = var(c.x[0], c.x[1]);
    post(Abs_PR::postPropagateVar, {ref(r), ref(x)});
    ASSERT_EQ(start(), 0);
    expectRange(x, c.xAfter[0], c.xAfter[1]);
    destroyWorker();
    createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  }
}

TEST_F(TimesTest, AbsoluteDifference) {
  IntVar* r = var(3, 9);
  IntVar* x1 = var(3, 10);
  IntVar* x2 = var(5, 5);
  // x1 - 5 lies in [-2, 5], so |x1 - 5| >= 3 is possible only on the positive side: x1 in [8, 10],
  // and then r <= 10 - 5 = 5.
  post(Abs_PR::postPropagateMinusVarVar, {ref(r), ref(x1), ref(x2)});
  ASSERT_EQ(start(), 0);
  expectRange(r, 3, 5);
  expectRange(x1, 8, 10);
}

TEST_F(TimesTest, ConstantTimesAbsoluteValue) {
  IntVar* r = var(5, 8);
  IntVar* x = var(-1, 10);
  // 2*|x| in [5, 8] gives |x| in [ceil(5/2), 4] = [3, 4]; since x >= -1, only x in [3, 4] remains,
  // and r becomes [6, 8].
  post(Times_C_PR::postPropagateConstAbsVar, {ref(r), word(2), ref(x)});
  ASSERT_EQ(start(), 0);
  expectRange(r, 6, 8);
  expectRange(x, 3, 4);
}

TEST_F(TimesTest, ConstantTimesMaximumOfAShiftedAttribute) {
  // r == 2 * max(start + 1, 4): a start in [0, 10]; r in [12, 14] gives start in [5, 6].
  IntVar* r = var(12, 14);
  IntervalVar* a = interval(0, 10, 0, 0, Present);
  post(Times_C_PR::postPropagateConstMaxPlusConstAttrConst, {ref(r), word(2), word(1), ref(a), word(4)});
  ASSERT_EQ(start(), 0);
  EXPECT_EQ(a->startMin, 5);
  EXPECT_EQ(a->startMax, 6);
}

TEST_F(TimesTest, FactorNarrowingOfThreeFactors) {
  // r == (x1 * x2) * x3 with r = 24 and x3 = 4: x1 * x2 = 6.
  IntVar* r = var(24, 24);
  IntVar* x1 = var(2, 10);
  IntVar* x2 = var(3, 10);
  IntVar* x3 = var(4, 4);
  // x1 * x2 = 6 with x1 >= 2 and x2 >= 3 leaves x1 <= 6/3 = 2 and x2 <= 6/2 = 3, which fixes both
  // factors.
  post(Times_PR_PR::postPropagateTimesVarVarVar, {ref(r), ref(x1), ref(x2), ref(x3)}, {1, 1});
  ASSERT_EQ(start(), 0);
  expectRange(x1, 2, 2);
  expectRange(x2, 3, 3);
}

TEST(IntRangeTest, QuotientWithADivisorAcrossZeroMovesOneStep) {
  IntRange x{-6, 6};
  EXPECT_TRUE(x.restrictToQuotient({-5, 5}, {7, 7}));
  EXPECT_EQ(x.min, -3);
  EXPECT_EQ(x.max, 3);
  IntRange y{-6, 6};
  EXPECT_TRUE(y.restrictToQuotient({-5, 5}, {-7, -7}));
  EXPECT_EQ(y.min, -3);
  EXPECT_EQ(y.max, 3);
  IntRange z{-6, 6};
  // Both the divisor and the dividend hold 0 here, so nothing is learned and z keeps [-6, 6].
  EXPECT_TRUE(z.restrictToQuotient({-5, 5}, {-1, 4}));
  EXPECT_EQ(z.min, -6);
  EXPECT_EQ(z.max, 6);
}

TEST(IntRangeTest, QuotientBySignedDivisors) {
  IntRange x{-100, 100};
  // Positive divisors: x in [ceil(7/4), floor(20/2)] = [2, 10]; the negative divisors in the next
  // call mirror this to [-10, -2].
  EXPECT_TRUE(x.restrictToQuotient({2, 4}, {7, 20}));
  EXPECT_EQ(x.min, 2);
  EXPECT_EQ(x.max, 10);
  IntRange y{-100, 100};
  EXPECT_TRUE(y.restrictToQuotient({-4, -2}, {7, 20}));
  EXPECT_EQ(y.min, -10);
  EXPECT_EQ(y.max, -2);
  IntRange z{3, 100};
  // ceil(7/6) = 2 exceeds floor(9/5) = 1, so no x is left and the call reports false.
  EXPECT_FALSE(z.restrictToQuotient({5, 6}, {7, 9}));
}

// The narrowing of one factor by the other's range and the product's, case by case.
TEST(IntRangeTest, QuotientExamples) {
  struct Example {
    IntRange r;
    IntRange divisor;
    IntRange dividend;
    bool result;
    IntRange after;
  };
  const Example examples[] = {
      {{-100, 100}, {2, 4}, {6, 20}, true, {2, 10}},
      {{-100, 100}, {-4, -2}, {6, 20}, true, {-10, -2}},
      // Divisor and product both hold 0: nothing to learn.
      {{-100, 100}, {-1, 1}, {-5, 5}, true, {-100, 100}},
      // |y| >= 1 leaves |x| <= 5; 3 and 4 have no multiple in [5, 5].
      {{-4, 4}, {-3, 3}, {5, 5}, true, {-2, 2}},
      // Emptied by the magnitude cut alone: reported by the bound update that applies it.
      {{5, 9}, {0, 5}, {3, 4}, true, {5, 4}},
  };
  for (const Example& e : examples) {
    IntRange r = e.r;
    EXPECT_EQ(r.restrictToQuotient(e.divisor, e.dividend), e.result)
        << "[" << e.r.min << ", " << e.r.max << "] by [" << e.divisor.min << ", " << e.divisor.max
        << "] into [" << e.dividend.min << ", " << e.dividend.max << "]";
    EXPECT_EQ(r.min, e.after.min);
    EXPECT_EQ(r.max, e.after.max);
  }
}

}  // namespace
}  // namespace morvane::worker
