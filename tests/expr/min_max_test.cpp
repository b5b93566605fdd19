/*
 * Tests binary min and max demons over present and optional operands, constants, offsets and
 * scaled attributes, checking bounds and presence after the first propagation. The last test then
 * pushes a choice, makes an operand present and propagates again, to show what is pruned only
 * after that.
 */
#include "propagators/expr/min_max.h"

#include "expr_fixture.h"
#include "search/search_worker.h"

namespace morvane::worker {
namespace {

class MinMaxTest : public ExprFixture {
protected:
  void reset() {
    destroyWorker();
    createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  }
};

// r == min(x1, x2) or max(x1, x2) over present variables.
TEST_F(MinMaxTest, BoundsOfTheExtremeAndOfTheOperandThatCarriesIt) {
  struct Case {
    const char* what;
    bool isMax;
    int32_t r[2], x1[2], x2[2];
    int32_t rAfter[2], x1After[2], x2After[2];
  };
  // In the second case x2's minimum 15 exceeds r's maximum 8, so x2 cannot be the minimum and x1
  // must equal r, taking r's range [0, 8]. The third case mirrors this for the maximum, with x2
  // below r's minimum 5.
  const Case cases[] = {
      {"both operands at least r's minimum", false, {7, 30}, {0, 10}, {5, 20}, {7, 10}, {7, 10}, {7, 20}},
      {"x2 cannot be the minimum", false, {0, 8}, {0, 10}, {15, 20}, {0, 8}, {0, 8}, {15, 20}},
      {"x2 cannot be the maximum", true, {5, 30}, {0, 10}, {-5, 3}, {5, 10}, {5, 10}, {-5, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IntVar* r = var(c.r[0], c.r[1]);
    IntVar* x1 = var(c.x1[0], c.x1[1]);
    IntVar* x2 = var(c.x2[0], c.x2[1]);
    post(c.isMax ? Max_PR_PR::postPropagateVarVar : Min_PR_PR::postPropagateVarVar, {ref(r), ref(x1), ref(x2)});
    ASSERT_EQ(start(), 0);
    expectRange(r, c.rAfter[0], c.rAfter[1]);
    expectRange(x1, c.x1After[0], c.x1After[1]);
    expectRange(x2, c.x2After[0], c.x2After[1]);
    reset();
  }
}

TEST_F(MinMaxTest, MinimumWithAConstant) {
  struct Case {
    int32_t r[2];
    int32_t rAfter[2], xAfter[2];
  };
  // With r in [0, 3] the constant 5 can never be the minimum, so x is tied to r. With r in [5, 9]
  // the minimum is at most 5, so r is fixed to 5 and x must be at least 5.
  const Case cases[] = {{{0, 3}, {0, 3}, {0, 3}}, {{5, 9}, {5, 5}, {5, 10}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.r[0]);
    IntVar* r = var(c.r[0], c.r[1]);
    IntVar* x = var(0, 10);
    post(Min_PR_PR::postPropagateConstVar, {ref(r), word(5), ref(x)});
    ASSERT_EQ(start(), 0);
    expectRange(r, c.rAfter[0], c.rAfter[1]);
    expectRange(x, c.xAfter[0], c.xAfter[1]);
    reset();
  }
}

TEST_F(MinMaxTest, MaximumOfOffsetVariableAndConstant) {
  IntVar* r = var(12, 100);
  IntVar* x = var(0, 10);
  // The expected ranges match r == max(x + 5, 8): 8 is below r's minimum 12, so x + 5 >= 12 gives
  // x >= 7, and x at most 10 caps r at 15.
  post(Max_PR_PR::postPropagatePlusConstVarConst, {ref(r), word(5), ref(x), word(8)});
  ASSERT_EQ(start(), 0);
  expectRange(r, 12, 15);
  expectRange(x, 7, 10);
}

TEST_F(MinMaxTest, MaximumOfScaledAttributeAndConstant) {
  IntVar* r = var(5, 100);
  IntervalVar* a = interval(0, 10, 0, 0, Present);
  post(Max_PR_PR::postPropagateConstPlusTimesConstAttrConst, {ref(r), word(2), word(-3), ref(a) | AttrStart,
                                                              word(20)});
  ASSERT_EQ(start(), 0);
  // 20 - 3a >= 5 while the constant 2 cannot reach 5: a <= 5.
  expectRange(r, 5, 20);
  EXPECT_EQ(a->startMin, 0);
  EXPECT_EQ(a->startMax, 5);
}

TEST_F(MinMaxTest, DisjunctionOfPresencesMakesTheOtherPresent) {
  IntVar* r = var(1, 1);
  IntVar* p1 = var(0, 0, Absent);
  IntervalVar* p2 = interval(0, 5, 1, 1, Optional);
  // With r fixed to 1 and p1 absent, p2 is the only operand left to satisfy the disjunction.
  post(Max_PR_PR::postPropagatePresPres, {ref(r), ref(p1) | 1, ref(p2)});
  ASSERT_EQ(start(), 0);
  EXPECT_TRUE(p2->isPresent());
}

TEST_F(MinMaxTest, OptionalOperandsFollowThePresenceRules) {
  // x2 absent: r becomes absent.
  IntVar* r = var(0, 10, Optional);
  IntVar* x1 = var(0, 10);
  IntVar* x2 = var(0, 0, Absent);
  post(Min_PR_OR::postPropagateVarVar, {ref(r), ref(x1), ref(x2)});
  ASSERT_EQ(start(), 0);
  EXPECT_TRUE(r->isAbsent());
  reset();
  // r absent: x2 becomes absent, x1 keeps its range.
  r = var(0, 0, Absent);
  x1 = var(0, 10);
  x2 = var(0, 10, Optional);
  post(Min_PR_OR::postPropagateVarVar, {ref(r), ref(x1), ref(x2)});
  ASSERT_EQ(start(), 0);
  EXPECT_TRUE(x2->isAbsent());
  expectRange(x1, 0, 10);
  reset();
  // Both optional: only r is narrowed until one operand is present.
  r = var(7, 30, Optional);
  x1 = var(0, 10, Optional);
  x2 = var(5, 20, Optional);
  post(Min_OR_OR::postPropagateVarVar, {ref(r), ref(x1), ref(x2)}, {0});
  ASSERT_EQ(start(), 0);
  expectRange(r, 7, 10);
  expectRange(x1, 0, 10);
  expectRange(x2, 5, 20);
  // After x1 is made present under a new choice, the test expects x2 raised to r's minimum 7 while
  // x1 keeps [0, 10].
  w().pushChoice();
  ASSERT_TRUE(x1->setRange(0, 10, Present));
  ASSERT_EQ(w().propagate(), 0);
  expectRange(x1, 0, 10);
  expectRange(x2, 7, 20);
}

}  // namespace
}  // namespace morvane::worker
