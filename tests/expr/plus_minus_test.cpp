/*
 * Exercises the plus, minus and guard propagators on tiny models built through the fixture. Each
 * test creates variables or intervals, posts one propagator, and runs the first propagation with
 * start(), which returns 0 on success and 1 on failure. Table-driven tests loop over their cases
 * and call reset() after each one, so the next case starts from an empty worker. Some tests then
 * push a choice, change one variable and call propagate() to check the narrowing that follows.
 */
#include "propagators/expr/plus_minus.h"

#include "expr_fixture.h"
#include "propagators/expr/guard.h"
#include "search/search_worker.h"

namespace morvane::worker {
namespace {

class PlusMinusTest : public ExprFixture {
protected:
  // Replaces the worker with a fresh one built with default parameters and null hooks, dropping
  // every variable and propagator of the previous case.
  void reset() {
    destroyWorker();
    createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  }
};

TEST_F(PlusMinusTest, SumOfPresentVariables) {
  struct Case {
    const char* what;
    int32_t r[2], x1[2], x2[2];
    int result;
    int32_t rAfter[2], x1After[2], x2After[2];
  };
  // In the first row x1 + x2 is at most 20, so r drops to [15, 20]; x1 then needs at least 15 - 10
  // = 5, and likewise x2. In the clamped row the sum's lower bound is L - 100 - 2000 = L - 2100,
  // and its upper bound L + 100 is held at L. With x2 at 1000 or more the lower bound passes L and
  // the post fails.
  const Case cases[] = {
      {"narrowed both ways", {15, 30}, {0, 10}, {0, 10}, 0, {15, 20}, {5, 10}, {5, 10}},
      {"lower bound beyond the value range", {-L, L}, {L - 100, L}, {1000, 2000}, 1, {}, {}, {}},
      {"upper bound clamped, not wrapped", {-L, L}, {L - 100, L}, {-2000, 100}, 0, {L - 2100, L}, {L - 100, L},
       {-2000, 100}},
      {"r outside the sum", {21, 30}, {0, 10}, {0, 10}, 1, {}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IntVar* r = var(c.r[0], c.r[1]);
    IntVar* x1 = var(c.x1[0], c.x1[1]);
    IntVar* x2 = var(c.x2[0], c.x2[1]);
    post(Plus_PR_PR::postPropagateVarVar, {ref(r), ref(x1), ref(x2)});
    ASSERT_EQ(start(), c.result);
    // Ranges are compared only for cases expected to succeed.
    if (c.result == 0) {
      expectRange(r, c.rAfter[0], c.rAfter[1]);
      expectRange(x1, c.x1After[0], c.x1After[1]);
      expectRange(x2, c.x2After[0], c.x2After[1]);
    }
    reset();
  }
}

// Lengths reach 1431655764: their sum does not fit 32 bits and must not wrap to a negative value.
TEST_F(PlusMinusTest, SumOfTwoLongLengthsFailsInsteadOfWrapping) {
  IntVar* r = var(-L, L);
  // Both lengths are at least 1431655000, so their sum is at least 2863310000, above INT32_MAX
  // (2147483647); a 32-bit sum would come out negative and fit inside r.
  IntervalVar* a = w().createIntervalVar(w().nextIntervalId_++, Present, 0, 0, 1431655000, 1431655764,
                                         1431655000, 1431655764, nullptr);
  IntervalVar* b = w().createIntervalVar(w().nextIntervalId_++, Present, 0, 0, 1431655000, 1431655764,
                                         1431655000, 1431655764, nullptr);
  // Or-ing an attribute tag into the reference makes the interval's length the operand.
  post(Plus_PR_PR::postPropagateAttrAttr, {ref(r), ref(a) | AttrLength, ref(b) | AttrLength});
  EXPECT_EQ(start(), 1);
}

// Presence of optional operands: statuses after the first propagation (2 absent, 1 present, 0
// optional) or failure.
TEST_F(PlusMinusTest, OptionalOperandsFollowThePresenceRules) {
  enum Shape { PlusPrOr, PlusOrOr, MinusOrPr };
  struct Case {
    const char* what;
    Shape shape;
    int32_t r[2];
    unsigned rStatus;
    int32_t x1[2];
    unsigned s1;
    int32_t x2[2];
    unsigned s2;
    int result;
    unsigned rAfter, s1After, s2After;
    int32_t x1After[2];
  };
  // In the first two rows x1 + x2 reaches at most 10, short of r's [20, 30]. An optional r can be
  // dropped together with the optional x2, while a present r leaves no way out. In the last row r
  // is fixed at 5 and x2 at 3, so the optional x1 is made present and fixed at 8 = 5 + 3.
  const Case cases[] = {
      {"sum out of r's reach: r and x2 absent", PlusPrOr, {20, 30}, Optional, {0, 5}, Present, {0, 5}, Optional,
       0, Absent, Present, Absent, {0, 5}},
      {"the same with r present", PlusPrOr, {20, 30}, Present, {0, 5}, Present, {0, 5}, Optional, 1, 0, 0, 0, {}},
      {"r absent, x1 present: x2 absent", PlusOrOr, {0, 9}, Absent, {0, 5}, Present, {0, 5}, Optional, 0, Absent,
       Present, Absent, {0, 5}},
      {"r absent, both present", PlusOrOr, {0, 9}, Absent, {0, 5}, Present, {0, 5}, Present, 1, 0, 0, 0, {}},
      {"r present forces the optional operand", MinusOrPr, {5, 5}, Present, {0, 10}, Optional, {3, 3}, Present,
       0, Present, Present, Present, {8, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IntVar* r = var(c.r[0], c.r[1], c.rStatus);
    IntVar* x1 = var(c.x1[0], c.x1[1], c.s1);
    IntVar* x2 = var(c.x2[0], c.x2[1], c.s2);
    switch (c.shape) {
      case PlusPrOr:
        post(Plus_PR_OR::postPropagateVarVar, {ref(r), ref(x1), ref(x2)});
        break;
      case PlusOrOr:
        post(Plus_OR_OR::postPropagateVarVar, {ref(r), ref(x1), ref(x2)}, {0});
        break;
      case MinusOrPr:
        // The operands go in as x2 then x1, so the table's x2 fills the first operand slot after
        // r.
        post(Minus_OR_PR::postPropagateVarVar, {ref(r), ref(x2), ref(x1)});
        break;
    }
    ASSERT_EQ(start(), c.result);
    if (c.result == 0) {
      EXPECT_EQ(r->header.presence(), c.rAfter);
      EXPECT_EQ(x1->header.presence(), c.s1After);
      EXPECT_EQ(x2->header.presence(), c.s2After);
      expectRange(x1, c.x1After[0], c.x1After[1]);
    }
    reset();
  }
}

// While all three are optional nothing narrows. Once x1 is present, x2 is cut to [0, 3], which is
// r's maximum 3 minus x1's minimum 0. x1 keeps [0, 5] because its partner x2 is still optional,
// and neither x2 nor r is forced present.
TEST_F(PlusMinusTest, OptionalSumNarrowsAnOperandOnceItsPartnerIsPresent) {
  IntVar* r = var(0, 3, Optional);
  IntVar* x1 = var(0, 5, Optional);
  IntVar* x2 = var(0, 5, Optional);
  post(Plus_OR_OR::postPropagateVarVar, {ref(r), ref(x1), ref(x2)}, {0});
  ASSERT_EQ(start(), 0);
  expectRange(r, 0, 3);
  expectRange(x1, 0, 5);
  expectRange(x2, 0, 5);
  // The choice point makes the following change undoable before propagate() reacts to it.
  w().pushChoice();
  ASSERT_TRUE(x1->setRange(0, 5, Present));
  ASSERT_EQ(w().propagate(), 0);
  expectRange(x1, 0, 5);
  expectRange(x2, 0, 3);
  EXPECT_TRUE(x2->isOptional());
  EXPECT_TRUE(r->isOptional());
}

// With r in [0, 3] and x in [5, 9], only the default 0 can match r, so x is made absent and r is
// fixed at 0. When r is [1, 3], neither x nor the default fits and the post fails.
TEST_F(PlusMinusTest, GuardMakesItsOperandAbsentWhenOnlyTheDefaultFits) {
  IntVar* r = var(0, 3);
  IntVar* x = var(5, 9, Optional);
  post(Guard_OR_C::postPropagateVar, {ref(r), ref(x), word(0)});
  ASSERT_EQ(start(), 0);
  EXPECT_TRUE(x->isAbsent());
  expectRange(r, 0, 0);
  reset();
  r = var(1, 3);
  x = var(5, 9, Optional);
  post(Guard_OR_C::postPropagateVar, {ref(r), ref(x), word(0)});
  EXPECT_EQ(start(), 1);
}

// The default -1 lies outside r's [4, 6], so the start attribute must supply r: the interval
// becomes present and its start is cut to [4, 6].
TEST_F(PlusMinusTest, GuardRequiresItsOperandWhenTheDefaultDoesNotFit) {
  IntVar* r = var(4, 6);
  IntervalVar* a = interval(0, 10, 2, 2, Optional);
  post(Guard_OR_C::postPropagateAttr, {ref(r), ref(a) | AttrStart, word(-1)});
  ASSERT_EQ(start(), 0);
  EXPECT_TRUE(a->isPresent());
  EXPECT_EQ(a->startMin, 4);
  EXPECT_EQ(a->startMax, 6);
}

// With x in [-5, 5], x / 2 truncates toward zero into [-2, 2], so 10 minus it lies in [8, 12].
// Fixing r at 12 needs x / 2 = -2, which only -5 and -4 give, since -3 / 2 is -1.
TEST_F(PlusMinusTest, QuotientChainNarrowsToExactDividends) {
  IntVar* r = var(-L, L);
  IntVar* x = var(-5, 5);
  post(Minus_PR_PR::postPropagateConstDivVar, {ref(r), word(10), ref(x), word(2)});
  ASSERT_EQ(start(), 0);
  expectRange(r, 8, 12);
  w().pushChoice();
  ASSERT_TRUE(r->setRange(12, 12, Present));
  ASSERT_EQ(w().propagate(), 0);
  expectRange(x, -5, -4);
}

// -3 * start in [-7, -4] needs start in [4/3, 7/3]; rounding both bounds inward leaves only 2.
TEST_F(PlusMinusTest, ScaledAttributeRoundsInward) {
  IntVar* r = var(-7, -4);
  IntervalVar* a = interval(0, 10, 0, 0, Present);
  post(Plus_PR_PR::postPropagateTimesConstAttrConst, {ref(r), word(-3), ref(a) | AttrStart, word(0)});
  ASSERT_EQ(start(), 0);
  EXPECT_EQ(a->startMin, 2);
  EXPECT_EQ(a->startMax, 2);
}

// 10 - |x2| = 5 needs x2 = 5 or -5. With x2 in [-3, 9] only 5 remains, while [-9, 9] keeps both
// values and so the bounds [-5, 5].
TEST_F(PlusMinusTest, DifferenceWithAnAbsoluteValueCutsTheGapAtOneEnd) {
  struct Case {
    int32_t x2[2];
    int32_t x2After[2];
  };
  const Case cases[] = {{{-3, 9}, {5, 5}}, {{-9, 9}, {-5, 5}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x2[0]);
    IntVar* r = var(5, 5);
    IntVar* x1 = var(10, 10);
    IntVar* x2 = var(c.x2[0], c.x2[1]);
    post(Minus_PR_PR::postPropagateVarAbsVar, {ref(r), ref(x1), ref(x2)});
    ASSERT_EQ(start(), 0);
    expectRange(x2, c.x2After[0], c.x2After[1]);
    reset();
  }
}

}  // namespace
}  // namespace morvane::worker
