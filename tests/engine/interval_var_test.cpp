/*
 * Tests interval variables, whose start, end and length bounds the assign operations keep
 * consistent with each other, so moving one attribute derives the others. setAttributeRange and
 * intersectBounds narrow under the presence rules, trySetAbsent and setAbsent empty an optional
 * interval, and the factor limits keep an attribute's product in range. The make helper creates a
 * variable with a callback and starts a new stamp. bounds returns the six values as start min,
 * start max, end min, end max, length min, length max, so a test can compare them as one array.
 */
#include "engine/interval_var.h"

#include <gtest/gtest.h>

#include <array>

#include "engine/infeasibility_exception.h"
#include "worker_fixture.h"

namespace morvane::worker {
namespace {

using Bounds = std::array<int32_t, 6>;

int32_t intervalVarNoop(VarCallback*, VarHeader*) { return 0; }

class IntervalVarTest : public WorkerFixture {
protected:
  IntervalVar* make(PresenceStatus p, Bounds b) {
    IntervalVar* v =
        w().createIntervalVar(w().nextIntervalId_++, p, b[0], b[1], b[2], b[3], b[4], b[5], nullptr);
    VarCallback record{intervalVarNoop, kNoCallback};
    v->addCallback(&record, 16);
    w().stamp_ += 1;
    return v;
  }
  static Bounds bounds(const IntervalVar* v) {
    return {v->startMin, v->startMax, v->endMin, v->endMax, v->lengthMin, v->lengthMax};
  }
};

// These are the bounds an interval gets when it becomes absent after creation. They differ from
// those of an interval created absent, which the last test checks.
const Bounds kLaterAbsent = {715827883, -715827883, 715827883, -715827883, 1431655765, 0};

TEST_F(IntervalVarTest, AssignOperationsDeriveTheOtherAttributes) {
  struct Case {
    const char* what;
    void (*op)(IntervalVar*);
    Bounds expected;
  };
  // Start [0, 10], end [5, 20], length [5, 5] unless the case says otherwise.
  const Case cases[] = {
      {"startMin 3", [](IntervalVar* v) { v->assignStartMin(3); }, {3, 10, 8, 20, 5, 5}},
      {"startMax 4", [](IntervalVar* v) { v->assignStartMax(4); }, {0, 4, 5, 9, 5, 5}},
      {"endMin 12", [](IntervalVar* v) { v->assignEndMin(12); }, {7, 10, 12, 20, 5, 5}},
      {"endMax 9", [](IntervalVar* v) { v->assignEndMax(9); }, {0, 4, 5, 9, 5, 5}},
      {"start 2..6", [](IntervalVar* v) { v->assignStartRange(2, 6); }, {2, 6, 7, 11, 5, 5}},
      {"end 8..12", [](IntervalVar* v) { v->assignEndRange(8, 12); }, {3, 7, 8, 12, 5, 5}},
  };
  // Each case has a fixed length of 5, so the moved side drags the other by 5. startMin 3 gives
  // endMin 8, endMin 12 gives startMin 7, and endMax 9 gives startMax 4.
  for (const Case& c : cases) {
    IntervalVar* v = make(Present, {0, 10, 5, 20, 5, 5});
    c.op(v);
    EXPECT_EQ(bounds(v), c.expected) << c.what;
  }
  // With length free in 0..100, a length bound moves only the end. lengthMin 15 lifts endMin to 0
  // + 15. lengthMax 20 leaves endMax at 30, since startMax 10 + 20 is already 30. The range 16..18
  // gives endMin 16 and endMax 10 + 18 = 28.
  IntervalVar* v = make(Present, {0, 10, 0, 30, 0, 100});
  v->assignLengthMin(15);
  EXPECT_EQ(bounds(v), (Bounds{0, 10, 15, 30, 15, 100}));
  v->assignLengthMax(20);
  EXPECT_EQ(bounds(v), (Bounds{0, 10, 15, 30, 15, 20}));
  v->assignLengthRange(16, 18);
  EXPECT_EQ(bounds(v), (Bounds{0, 10, 16, 28, 16, 18}));
}

TEST_F(IntervalVarTest, SetAttributeRangeFollowsThePresenceRules) {
  IntervalVar* opt = make(Optional, {0, 10, 5, 20, 5, 5});
  TrailMark m = trailPosition();
  // End 0..30 contains 5..20, so nothing is saved, queued or counted.
  EXPECT_EQ(opt->setAttributeRange(AttrEnd, packRange(0, 30), 0, 15), 1);
  EXPECT_EQ(trailPosition(), m);
  EXPECT_TRUE(w().varEventQueue_.empty());
  EXPECT_EQ(w().nbChangedVars_, 0u);

  // The empty start range 10..5 turns the optional interval absent with the later-absent bounds
  // and counts it once. After that, requiring presence fails, while making it absent again and
  // plain narrowing both succeed.
  EXPECT_EQ(opt->setAttributeRange(AttrStart, packRange(10, 5), 0, 15), 1);
  EXPECT_TRUE(opt->isAbsent());
  EXPECT_EQ(bounds(opt), kLaterAbsent);
  EXPECT_EQ(w().nbChangedVars_, 1u);
  EXPECT_EQ(opt->setAttributeRange(AttrStart, packRange(0, 5), 1, 15), 0);
  EXPECT_EQ(opt->setAttributeRange(AttrStart, packRange(0, 5), 2, 15), 1);
  EXPECT_EQ(opt->setAttributeRange(AttrLength, packRange(0, 5), 0, 15), 1);

  IntervalVar* pre = make(Present, {0, 10, 5, 20, 5, 5});
  // A present interval fails both on an empty range and when asked to become absent.
  EXPECT_EQ(pre->setAttributeRange(AttrStart, packRange(10, 5), 0, 15), 0);
  EXPECT_EQ(pre->setAttributeRange(AttrStart, packRange(0, 5), 2, 15), 0);

  IntervalVar* req = make(Optional, {0, 10, 5, 20, 5, 5});
  // Requirement 1 with a range that contains the start makes the optional interval present. endMin
  // 12 then pulls startMin to 12 - 5 = 7. The end range 30..40 is disjoint from 12..20, so it
  // fails now that the interval is present.
  EXPECT_EQ(req->setAttributeRange(AttrStart, packRange(0, 10), 1, 15), 1);
  EXPECT_TRUE(req->isPresent());
  EXPECT_EQ(req->setAttributeRange(AttrEnd, packRange(12, 100), 0, 15), 1);
  EXPECT_EQ(bounds(req), (Bounds{7, 10, 12, 20, 5, 5}));
  EXPECT_EQ(req->setAttributeRange(AttrEnd, packRange(30, 40), 0, 15), 0);
}

TEST_F(IntervalVarTest, IntersectBoundsSavesEvenWhenNothingMovesAndEmptiesOptionals) {
  IntervalVar* v = make(Optional, {0, 10, 5, 20, 5, 5});
  TrailMark m = trailPosition();
  // Every given range contains the bounds, yet the call advances the trail by 12 and counts the
  // interval. The intersection still derives endMax 15 from startMax 10 plus length 5.
  EXPECT_EQ(v->intersectBounds(-100, 100, -100, 100, 0, 100, 2), 1);
  EXPECT_EQ(trailPosition(), m + 12);
  EXPECT_EQ(w().nbChangedVars_, 1u);
  EXPECT_EQ(bounds(v), (Bounds{0, 10, 5, 15, 5, 5}));

  // A length of at least 6 against the fixed 5 empties the optional interval, which becomes
  // absent. The same call on a present interval returns 0.
  EXPECT_EQ(v->intersectBounds(-100, 100, -100, 100, 6, 100, 2), 1);
  EXPECT_TRUE(v->isAbsent());
  EXPECT_EQ(bounds(v), kLaterAbsent);
  IntervalVar* p = make(Present, {0, 10, 5, 20, 5, 5});
  EXPECT_EQ(p->intersectBounds(-100, 100, -100, 100, 6, 100, 2), 0);
}

TEST_F(IntervalVarTest, TrySetAbsentLeavesPresentAndAbsentIntervalsAlone) {
  IntervalVar* opt = make(Optional, {0, 10, 5, 20, 5, 5});
  IntervalVar* pre = make(Present, {0, 10, 5, 20, 5, 5});
  // On a present interval, trySetAbsent reports false and changes nothing.
  EXPECT_FALSE(pre->trySetAbsent());
  EXPECT_TRUE(pre->isPresent());
  EXPECT_EQ(bounds(pre), (Bounds{0, 10, 5, 20, 5, 5}));
  EXPECT_TRUE(opt->trySetAbsent());
  EXPECT_TRUE(opt->isAbsent());
  EXPECT_TRUE(opt->header.has(FlagChanged));
  EXPECT_EQ(bounds(opt), kLaterAbsent);
  const TrailMark m = trailPosition();
  // On an interval that is already absent, the call succeeds again with no trail entry and no new
  // count.
  EXPECT_TRUE(opt->trySetAbsent());
  EXPECT_EQ(trailPosition(), m);
  EXPECT_EQ(w().nbChangedVars_, 1u);
}

// Lengths reach 1431655764: sums of a start and a length, and any sum over the empty bounds of an
// absent interval, pass 32 bits unless computed wider.
TEST_F(IntervalVarTest, DerivationsAtTheLimitsDoNotOverflow) {
  IntervalVar* v = make(Optional, {-715827882, 715827882, -715827882, 715827882, 0, 1431655764});
  // Fixing the start at its top value pins the end to the same value, because end reaches only
  // 715827882, and this leaves length 0.
  v->assignStartMin(715827882);
  EXPECT_EQ(bounds(v), (Bounds{715827882, 715827882, 715827882, 715827882, 0, 0}));
  IntervalVar* a = make(Optional, {-715827882, 715827882, -715827882, 715827882, 0, 1431655764});
  ASSERT_EQ(a->setAbsent(), 1);
  // Operations on an absent interval return before touching its empty bounds.
  EXPECT_EQ(a->intersectBounds(-715827882, 715827882, -715827882, 715827882, 0, 1431655764, 2), 1);
  a->assignMins(0, 0, 2);
  a->assignBounds(0, 1, 0, 1, 0, 1, 2);
  EXPECT_EQ(bounds(a), kLaterAbsent);
  // Raw writes of extreme values saturate instead of wrapping around.
  IntervalVar* b = make(Optional, {0, 0, 0, 0, 0, 1431655764});
  b->assignLengthMin(1431655765);
  b->assignEndMin(2147483647);
  b->assignStartMin(2147483647);
  EXPECT_EQ(b->endMin, 2147483647);
  EXPECT_EQ(b->lengthMax, -2147483647);
  EXPECT_EQ(b->setAttributeRange(AttrLength, packRange(1431655764, 1431655764), 0, 15), 1);
  EXPECT_TRUE(b->isAbsent());
}

TEST_F(IntervalVarTest, LimitAttributeForFactor) {
  IntervalVar* v = make(Optional, {-715827882, 715827882, -715827882, 715827882, 0, 1431655764});
  VarRef start = w().refOf(v) | AttrStart;
  // Factor 2 limits start to 1073741823 / 2 = 536870911 on each side.
  limitIntervalAttributeForFactor(2, &start);
  EXPECT_EQ(v->startMin, -536870911);
  EXPECT_EQ(v->startMax, 536870911);
  IntervalVar* l = make(Present, {0, 100, 0, 200, 0, 100});
  VarRef length = w().refOf(l) | AttrLength;
  // 3 × 100 is far inside the range, so the length is left as it is.
  limitIntervalAttributeForFactor(3, &length);
  EXPECT_EQ(bounds(l), (Bounds{0, 100, 0, 200, 0, 100}));
  IntervalVar* p = make(Present, {600000000, 700000000, 600000000, 700000000, 0, 0});
  VarRef pstart = w().refOf(p) | AttrStart;
  // 600000000 × 2 is above 1073741823, so the present interval cannot be narrowed and the call
  // throws.
  EXPECT_THROW(limitIntervalAttributeForFactor(2, &pstart), InfeasibilityException);

  // A factor of 1 holds a length to the value range, which times never leave.
  IntervalVar* wide = make(Present, {-715827882, 0, 0, 715827882, 0, 1431655764});
  VarRef wideStart = w().refOf(wide) | AttrStart;
  limitIntervalAttributeForFactor(1, &wideStart);
  EXPECT_EQ(bounds(wide), (Bounds{-715827882, 0, 0, 715827882, 0, 1431655764}));
  VarRef wideLength = w().refOf(wide) | AttrLength;
  limitIntervalAttributeForFactor(1, &wideLength);
  // The start is already within range, but the length is cut from 1431655764 to 1073741823.
  EXPECT_EQ(bounds(wide), (Bounds{-715827882, 0, 0, 715827882, 0, 1073741823}));
  const Bounds longestBounds = {-715827882, -715827881, 715827882, 715827882, 1431655763, 1431655764};
  // Length min 1431655763 is above that cap, so the optional interval becomes absent and the
  // present one throws.
  IntervalVar* longest = make(Optional, longestBounds);
  VarRef longestLength = w().refOf(longest) | AttrLength;
  limitIntervalAttributeForFactor(1, &longestLength);
  EXPECT_TRUE(longest->isAbsent());
  IntervalVar* presentLongest = make(Present, longestBounds);
  VarRef presentLength = w().refOf(presentLongest) | AttrLength;
  EXPECT_THROW(limitIntervalAttributeForFactor(1, &presentLength), InfeasibilityException);
}

TEST_F(IntervalVarTest, AbsentAtCreationHasTheCreationEmptyBounds) {
  // An interval created absent ignores the given bounds and gets start and end 715827882 and
  // length min 715827882, not the later-absent values.
  IntervalVar* v = make(Absent, {0, 0, 0, 0, 0, 0});
  EXPECT_EQ(bounds(v), (Bounds{715827882, -715827882, 715827882, -715827882, 715827882, 0}));
  EXPECT_TRUE(v->header.has(FlagInterval));
  EXPECT_FALSE(v->header.has(FlagStartNotImplied));
}

}  // namespace
}  // namespace morvane::worker
