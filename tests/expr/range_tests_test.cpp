// Range tests as values and as constraints.
#include "expr_fixture.h"
#include "propagators/expr/range_tests.h"
#include "search/search_worker.h"

namespace morvane::worker {
namespace {

// restart() gives each case an empty worker. disabled() tells whether a demon record has been
// switched off by having its function cleared.
class RangeTestsTest : public ExprFixture {
protected:
  void restart() {
    destroyWorker();
    createWorker(0, morvane::WorkerParameters{}, nullptr, nullptr, nullptr, nullptr);
  }
  static bool disabled(VarCallback* rec) { return rec->function == nullptr; }
};


// Bounds are compared only when the expected status is not Absent, so rows for absent variables
// can leave lo and hi at 0.
void expectState(const IntVar* v, VarState s) {
  EXPECT_EQ(v->header.presence(), s.status);
  if (s.status != Absent) {
    EXPECT_EQ(v->min, s.lo);
    EXPECT_EQ(v->max, s.hi);
  }
}

// r == (x test [lo, hi]) on one variable: states after the first propagation.
TEST_F(RangeTestsTest, ValueOfATestOnAVariable) {
  struct Case {
    const char* what;
    void (*post)(const ExprNode*);
    VarState r, x;
    int32_t lo, hi;
    int result;
    VarState rAfter, xAfter;
  };
  // For x in [15, 25] and r = 0, x cannot fall below 10, so it must pass 20 and becomes [21, 25].
  // With x in [0, 30] the range sits strictly inside, and cutting it out would leave a hole that
  // bounds cannot show, so x stays. An hi of INT32_MAX leaves the upper side open, so r = 0 then
  // means x < 10. In the last row the false "not in" puts x inside, so [15, 30] becomes [15, 20],
  // and both stay optional.
  const Case cases[] = {
      {"r = 0 raises the minimum past hi", InRange_PR::postPropagateVar, {P, 0, 0}, {P, 15, 25}, 10, 20, 0,
       {P, 0, 0}, {P, 21, 25}},
      {"r = 0 lowers the maximum below lo", InRange_PR::postPropagateVar, {P, 0, 0}, {P, 0, 15}, 10, 20, 0,
       {P, 0, 0}, {P, 0, 9}},
      {"r = 0 with the range strictly inside x", InRange_PR::postPropagateVar, {P, 0, 0}, {P, 0, 30}, 10, 20,
       0, {P, 0, 0}, {P, 0, 30}},
      {"x fixed inside: r = 1", InRange_PR::postPropagateVar, {O, 0, 1}, {P, 12, 12}, 10, 20, 0, {P, 1, 1},
       {P, 12, 12}},
      {"x fixed inside, r = 0: failure", InRange_PR::postPropagateVar, {P, 0, 0}, {P, 12, 12}, 10, 20, 1, {},
       {}},
      {"not in range, r = 0: x inside", NotInRange_PR::postPropagateVar, {P, 0, 0}, {P, 0, 30}, 10, 20, 0,
       {P, 0, 0}, {P, 10, 20}},
      {"open upper side", InRange_PR::postPropagateVar, {P, 0, 0}, {P, 0, 30}, 10, INT32_MAX, 0, {P, 0, 0},
       {P, 0, 9}},
      {"open lower side, x wholly inside: r = 0 fails", NotInRange_PR::postPropagateVar, {P, 1, 1},
       {P, -L, 5}, INT32_MIN, 5, 1, {}, {}},
      {"optional x fixed inside, r present: x present", InRange_OR::postPropagateVar, {P, 0, 1},
       {O, 12, 12}, 10, 20, 0, {P, 1, 1}, {P, 12, 12}},
      {"optional x outside, optional r = 1: both absent", InRange_OR::postPropagateVar, {O, 1, 1},
       {O, 0, 5}, 10, 20, 0, {A, 0, 0}, {A, 0, 0}},
      {"optional x outside, present r = 1: failure", InRange_OR::postPropagateVar, {P, 1, 1}, {O, 0, 5},
       10, 20, 1, {}, {}},
      {"absent r: x absent", InRange_OR::postPropagateVar, {A, 0, 1}, {O, 0, 5}, 10, 20, 0, {A, 0, 0},
       {A, 0, 0}},
      {"optional both, r = 0: x narrowed, both optional", NotInRange_OR::postPropagateVar, {O, 0, 0},
       {O, 15, 30}, 10, 20, 0, {O, 0, 0}, {O, 15, 20}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IntVar* r = var(c.r.lo, c.r.hi, c.r.status);
    IntVar* x = var(c.x.lo, c.x.hi, c.x.status);
    post(c.post, {ref(r), ref(x), word(c.lo), word(c.hi)});
    ASSERT_EQ(start(), c.result);
    if (c.result == 0) {
      expectState(r, c.rAfter);
      expectState(x, c.xAfter);
    }
    restart();
  }
}

TEST_F(RangeTestsTest, ValueOfATestOnAPresenceLiteral) {
  struct Case {
    const char* what;
    void (*post)(const ExprNode*);
    int32_t r, lo, hi;
    unsigned status;
    int result;
    unsigned statusAfter;
    int32_t rAfter[2];
  };
  // Rows read the literal as 0 for absent and 1 for present. In [1, 5] with r = 0 rules out 1, so
  // the interval is absent; in [0, 0] with r = 0 rules out 0, so it is present. In [2, 5] neither
  // value fits, so the test is false whatever the status and r is fixed at 0. With r = 1, "not in
  // [1, 1]" fails for a present interval, whose literal 1 lies in [1, 1].
  const Case cases[] = {
      {"in [1, 5], r = 0: absent", InRange_PR::postPropagatePres, 0, 1, 5, Optional, 0, Absent, {0, 0}},
      {"in [0, 0], r = 0: present", InRange_PR::postPropagatePres, 0, 0, 0, Optional, 0, Present, {0, 0}},
      {"in [2, 5]: r = 0, untouched", InRange_PR::postPropagatePres, -1, 2, 5, Optional, 0, Optional, {0, 0}},
      {"not in [1, 1], r = 1, present: failure", NotInRange_PR::postPropagatePres, 1, 1, 1, Present, 1, 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A negative r in the table means r is left free in [0, 1].
    IntVar* r = c.r < 0 ? var(0, 1) : var(c.r, c.r);
    IntervalVar* a = interval(0, 10, 1, 1, PresenceStatus(c.status));
    post(c.post, {ref(r), ref(a), word(c.lo), word(c.hi)});
    ASSERT_EQ(start(), c.result);
    if (c.result == 0) {
      EXPECT_EQ(a->header.presence(), c.statusAfter);
      expectRange(r, c.rAfter[0], c.rAfter[1]);
    }
    restart();
  }
}

TEST_F(RangeTestsTest, ValueOfFusedSums) {
  // r == (x1 + x2) in [10, 20], x1 in [0, 10], x2 in [0, 5].
  const int32_t rs[][2] = {{0, 1}, {1, 1}, {0, 0}};
  // With r = 1 the sum must reach 10, so x1 needs at least 10 - 5 = 5. With r = 0 the sum, at most
  // 15, must stay below 10, so x1 is at most 9. x2 keeps [0, 5] in every row because x1's range
  // still allows each of its values.
  const int32_t x1After[][2] = {{0, 10}, {5, 10}, {0, 9}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    IntVar* r = var(rs[i][0], rs[i][1]);
    IntVar* x1 = var(0, 10);
    IntVar* x2 = var(0, 5);
    post(InRange_PR::postPropagatePlusVarVar, {ref(r), ref(x1), ref(x2), word(10), word(20)});
    ASSERT_EQ(start(), 0);
    expectRange(x1, x1After[i][0], x1After[i][1]);
    expectRange(x2, 0, 5);
    restart();
  }
  // r == ((10 - x1) + start(a) / 2) in [12, 20]: the sum lies in [6, 14].
  for (int32_t rv : {-1, 1}) {
    IntVar* r = rv < 0 ? var(0, 1) : var(1, 1);
    IntVar* x1 = var(0, 4);
    IntervalVar* a = interval(0, 9, 0, 0, Present);
    post(InRange_PR::postPropagatePlusMinusConstVarDivAttr,
         {ref(r), word(10), ref(x1), ref(a) | AttrStart, word(2), word(12), word(20)});
    ASSERT_EQ(start(), 0);
    // When r = 1 the sum must reach 12: x1 can be at most 10 + 4 - 12 = 2, and start(a) / 2 must
    // be at least 2, so the start rises to 4. When r is free nothing moves.
    expectRange(r, rv < 0 ? 0 : 1, 1);
    expectRange(x1, 0, rv < 0 ? 4 : 2);
    EXPECT_EQ(a->startMin, rv < 0 ? 0 : 4);
    EXPECT_EQ(a->startMax, 9);
    restart();
  }
  // Against [15, 20] the test is false and nothing else changes.
  IntVar* r = var(0, 1);
  IntVar* x1 = var(0, 4);
  IntervalVar* a = interval(0, 9, 0, 0, Present);
  post(InRange_PR::postPropagatePlusMinusConstVarDivAttr,
       {ref(r), word(10), ref(x1), ref(a) | AttrStart, word(2), word(15), word(20)});
  ASSERT_EQ(start(), 0);
  // The sum's maximum 14 is below 15, so the test can never hold and r goes to 0.
  expectRange(r, 0, 0);
  expectRange(x1, 0, 4);
  EXPECT_EQ(a->startMin, 0);
  EXPECT_EQ(a->startMax, 9);
}

// After finishModel and clearing the queue, the demon is called directly inside a choice. It
// narrows x to [10, 20] but leaves its record on, and the record is switched off only after
// propagate() has run. The second half posts on [21, 30], disjoint from [10, 20], which fails at
// start().
TEST_F(RangeTestsTest, ConstraintOnAVariableNarrowsThenSwitchesOff) {
  IntVar* x = var(0, 30);
  post(InRange_PR::postEnforceVar, {ref(x), word(10), word(20)});
  w().finishModel();
  w().varEventQueue_.clear();
  w().pushChoice();
  VarCallback* rec = firstRecord(x->header);
  ASSERT_EQ(rec->function(rec, &x->header), 0);
  expectRange(x, 10, 20);
  EXPECT_FALSE(disabled(rec));
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_TRUE(disabled(rec));
  restart();
  x = var(21, 30);
  post(InRange_PR::postEnforceVar, {ref(x), word(10), word(20)});
  EXPECT_EQ(start(), 1);
}

TEST_F(RangeTestsTest, ConstraintOnASingleLeaf) {
  struct Case {
    const char* what;
    void (*post)(const ExprNode*);
    VarState x;
    int result;
    VarState xAfter;
    bool disabled;
  };
  // Under the optional-kind propagator, a present x outside the range still fails. In the "not in"
  // rows the record is switched off once x lies wholly on one side of the range. When the range
  // sits strictly inside x, no bound can move and the demon stays on.
  const Case cases[] = {
      {"optional x outside: absent", InRange_OR::postEnforceVar, {O, 21, 30}, 0, {A, 0, 0}, true},
      {"optional x across: narrowed, optional", InRange_OR::postEnforceVar, {O, 5, 25}, 0, {O, 10, 20}, true},
      {"present optional-kind x outside: failure", InRange_OR::postEnforceVar, {P, 21, 30}, 1, {}, false},
      {"not in: range strictly inside x stays on", NotInRange_PR::postEnforceVar, {P, 0, 30}, 0, {P, 0, 30},
       false},
      {"not in: maximum below lo", NotInRange_PR::postEnforceVar, {P, 0, 15}, 0, {P, 0, 9}, true},
      {"not in: minimum past hi", NotInRange_PR::postEnforceVar, {P, 20, 30}, 0, {P, 21, 30}, true},
      {"not in: x wholly inside fails", NotInRange_PR::postEnforceVar, {P, 12, 18}, 1, {}, false},
      {"not in: optional x wholly inside is absent", NotInRange_OR::postEnforceVar, {O, 10, 20}, 0,
       {A, 0, 0}, true},
      {"not in: optional x [0, 15] becomes [0, 9]", NotInRange_OR::postEnforceVar, {O, 0, 15}, 0, {O, 0, 9},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IntVar* x = var(c.x.lo, c.x.hi, c.x.status);
    post(c.post, {ref(x), word(10), word(20)});
    ASSERT_EQ(start(), c.result);
    if (c.result == 0) {
      expectState(x, c.xAfter);
      EXPECT_EQ(disabled(firstRecord(x->header)), c.disabled);
    }
    restart();
  }
}

TEST_F(RangeTestsTest, ConstraintOnAnAttributeKeepsTheIntervalStatus) {
  IntervalVar* a = interval(0, 30, 0, 0, Optional);
  // AttrEnd makes the interval's end the operand; the end is cut to [10, 20] while the interval
  // stays optional.
  post(InRange_PR::postEnforceAttr, {ref(a) | AttrEnd, word(10), word(20)});
  ASSERT_EQ(start(), 0);
  EXPECT_TRUE(a->isOptional());
  EXPECT_EQ(a->endMin, 10);
  EXPECT_EQ(a->endMax, 20);
  restart();
  // An optional attribute of an absent interval: the constraint holds.
  IntervalVar* b = interval(0, 30, 0, 0, Absent);
  // With b absent, nothing is demanded of its start, so start() succeeds and the demon is switched
  // off.
  post(InRange_OR::postEnforceAttr, {ref(b) | AttrStart, word(40), word(50)});
  ASSERT_EQ(start(), 0);
  EXPECT_TRUE(disabled(firstRecord(b->header)));
}

TEST_F(RangeTestsTest, ConstraintOnAPresenceLiteral) {
  struct Case {
    void (*post)(const ExprNode*);
    int32_t lo, hi;
    unsigned status;
    int result;
    unsigned after;
  };
  // With the literal as 0 or 1: [1, 5] admits only 1, making v present; [0, 1] admits both and
  // changes nothing; [2, 5] admits neither and fails. Not in [1, 1] fails for a present v and
  // makes an optional one absent. Not in [0, 1] excludes both values and fails.
  const Case cases[] = {
      {InRange_PR::postEnforcePres, 1, 5, Optional, 0, Present},
      {InRange_PR::postEnforcePres, 0, 1, Optional, 0, Optional},
      {InRange_PR::postEnforcePres, 2, 5, Optional, 1, 0},
      {NotInRange_PR::postEnforcePres, 1, 1, Present, 1, 0},
      {NotInRange_PR::postEnforcePres, 1, 1, Optional, 0, Absent},
      {NotInRange_PR::postEnforcePres, 0, 1, Optional, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << '[' << c.lo << ',' << c.hi << "] status " << c.status);
    IntVar* v = var(3, 4, c.status);
    // Or-ing 1 into the reference makes the operand v's presence literal, so the rows reason about
    // 0 and 1 rather than v's range [3, 4].
    post(c.post, {ref(v) | 1, word(c.lo), word(c.hi)});
    ASSERT_EQ(start(), c.result);
    if (c.result == 0) {
      EXPECT_EQ(v->header.presence(), c.after);
    }
    restart();
  }
}

TEST_F(RangeTestsTest, ConstraintsOnFusedChains) {
  struct Case {
    const char* what;
    void (*post)(const ExprNode*);
    int32_t x[3][2];
    int nVars;
    int32_t lo, hi;
    int result;
    int32_t after[3][2];
  };
  // For x1 + x2 in [10, 20] with both in [0, 8], each needs at least 10 - 8 = 2. In the clamped
  // rows the open side still keeps the sum inside [-L, L]. With x1 = -600000000, x2 gets at least
  // -L + 600000000; with x1 = 600000000, x2 gets at most L - 600000000.
  const Case cases[] = {
      {"x1 + x2", InRange_PR::postEnforcePlusVarVar, {{0, 8}, {0, 8}}, 2, 10, 20, 0, {{2, 8}, {2, 8}}},
      {"x1 + x2 beyond the value range", InRange_PR::postEnforcePlusVarVar, {{L - 100, L}, {1000, 2000}}, 2,
       0, L, 1, {}},
      // Was switched off as entailed on the clamped sum, letting x1 + x2 pass below the range.
      {"x1 + x2 clamped below", InRange_PR::postEnforcePlusVarVar,
       {{-600000000, -600000000}, {-600000000, 600000000}}, 2, INT32_MIN, 7, 0,
       {{-600000000, -600000000}, {-L + 600000000, 600000000}}},
      {"x1 + x2 clamped above", InRange_PR::postEnforcePlusVarVar,
       {{600000000, 600000000}, {-600000000, 600000000}}, 2, -7, INT32_MAX, 0,
       {{600000000, 600000000}, {-600000000, L - 600000000}}},
      {"x1 - x2", InRange_PR::postEnforceMinusVarVar, {{0, 10}, {0, 10}}, 2, 8, 20, 0, {{8, 10}, {0, 2}}},
      {"x1 - abs(x2), one band", InRange_PR::postEnforceMinusVarAbsVar, {{10, 10}, {-3, 9}}, 2, 5, 5, 0,
       {{10, 10}, {5, 5}}},
      {"x1 - abs(x2), both bands", InRange_PR::postEnforceMinusVarAbsVar, {{10, 10}, {-9, 9}}, 2, 5, 5, 0,
       {{10, 10}, {-5, 5}}},
      {"(x1 + x2) - abs(x3)", InRange_PR::postEnforceMinusPlusVarVarAbsVar, {{0, 5}, {0, 5}, {-4, 2}}, 3, 9,
       20, 0, {{4, 5}, {4, 5}, {-1, 1}}},
      {"x1 - x2 * x3", InRange_PR::postEnforceMinusVarTimesVarVar, {{0, 10}, {0, 5}, {2, 3}}, 3, 9, 20, 0,
       {{9, 10}, {0, 0}, {2, 3}}},
      {"x1 - x2 * x3 disjoint", InRange_PR::postEnforceMinusVarTimesVarVar, {{0, 3}, {2, 5}, {2, 3}}, 3, 0,
       20, 1, {}},
  };
  // For x1 - x2 in [8, 20], x1 needs at least 8 and x2 at most 10 - 8 = 2. For (x1 + x2) - abs(x3)
  // in [9, 20], the sum is at most 10, so |x3| is at most 1 and x1, x2 each need 9 - 5 = 4. For x1
  // - x2 * x3 the product is at least 0, so x1 needs 9 and the product at most 1, which with x3 >=
  // 2 leaves x2 = 0. In the disjoint row x1 <= 3 and the product >= 4, so the difference stays
  // below 0.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IntVar* v[3] = {};
    for (int i = 0; i < c.nVars; ++i) v[i] = var(c.x[i][0], c.x[i][1]);
    if (c.nVars == 2) {
      post(c.post, {ref(v[0]), ref(v[1]), word(c.lo), word(c.hi)});
    } else {
      post(c.post, {ref(v[0]), ref(v[1]), ref(v[2]), word(c.lo), word(c.hi)}, {0});
    }
    ASSERT_EQ(start(), c.result);
    if (c.result == 0) {
      for (int i = 0; i < c.nVars; ++i) expectRange(v[i], c.after[i][0], c.after[i][1]);
    }
    restart();
  }
}

TEST_F(RangeTestsTest, ConstraintOnQuotientChains) {
  // (10 - x1) + start(a) / 2 in [12, 20] with x1 in [0, 4], start(a) in [0, 9].
  IntVar* x1 = var(0, 4);
  IntervalVar* a = interval(0, 9, 0, 0, Present);
  post(InRange_PR::postEnforcePlusMinusConstVarDivAttr,
       {word(10), ref(x1), ref(a) | AttrStart, word(2), word(12), word(20)});
  // With x1 in [0, 4] and start(a) / 2 in [0, 4], the sum reaches at most 14. Reaching 12
  // therefore leaves x1 at most 2 and start(a) / 2 at least 2, which puts start(a) at 4 or more.
  ASSERT_EQ(start(), 0);
  expectRange(x1, 0, 2);
  EXPECT_EQ(a->startMin, 4);
  restart();
  // (20 - (1 + start(a)) / 3) + end(b) / -2 in [15, 15], start(a) in [0, 20], end(b) in [0, 4]:
  // 20 - [0, 7] + [-2, 0] = [11, 20]; 15 leaves (1 + start) / 3 in [3, 5], so start in [8, 16];
  // end / -2 in [-2, 0] can reach 15 from any of those, so end keeps [0, 4].
  IntervalVar* s = interval(0, 20, 0, 0, Present);
  IntervalVar* e = interval(0, 4, 0, 0, Present);
  // word(uint32_t(-2)) passes the divisor -2 through its 32-bit two's-complement pattern.
  post(InRange_PR::postEnforcePlusMinusConstDivPlusConstAttrDivAttr,
       {word(20), word(1), ref(s) | AttrStart, word(3), ref(e) | AttrEnd, word(uint32_t(-2)), word(15),
        word(15)});
  ASSERT_EQ(start(), 0);
  EXPECT_EQ(s->startMin, 8);
  EXPECT_EQ(s->startMax, 16);
  EXPECT_EQ(e->endMin, 0);
  EXPECT_EQ(e->endMax, 4);
  restart();
  // A chain over an absent interval fails.
  IntVar* y = var(0, 4);
  IntervalVar* gone = interval(0, 9, 0, 0, Absent);
  // The bounds [-L, L] exclude no sum, so the failure comes from the absent interval alone.
  post(InRange_PR::postEnforcePlusMinusConstVarDivAttr,
       {word(0), ref(y), ref(gone) | AttrStart, word(1), word(-L), word(L)});
  EXPECT_EQ(start(), 1);
}

}  // namespace
}  // namespace morvane::worker
