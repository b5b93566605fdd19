#include <gtest/gtest.h>

#include <vector>

#include "set_times_fixture.h"

namespace morvane::worker {
namespace {

class SetTimesHeuristicsTest : public testing::SetTimesFixture {
protected:
  void setKey(IntervalVar* v, uint32_t key) {
    for (uint32_t s = 0; s < st().candidateCount_; ++s) {
      if (st().intervalAt(s) == v) st().candidates_[s].key = key;
    }
  }
  IntervalVar* select(SetTimesHeuristic h, bool maintain = true) {
    st().setHeuristic(h);
    return st().select_(st(), maintain);
  }
};

// An end decision at t comes before a start decision at t (keys 20 and 21), whatever the slots
// and tie-break keys say.
TEST_F(SetTimesHeuristicsTest, StartMinOnlyTakesAnEndAtTenBeforeAStartAtTen) {
  start();
  IntervalVar* s = interval(10, 20, 1, 1);
  IntervalVar* e = interval(8, 8, 2, 5);  // start fixed: an end candidate with end minimum 10
  prepare();
  setKey(s, 1);
  setKey(e, 2);
  EXPECT_EQ(select(StartMinOnlyHeuristics), e);
  EXPECT_EQ(select(StartMinOnlyHeuristics, false), e);
}

TEST_F(SetTimesHeuristicsTest, StartMinLengthMinTakesTheLongerMinimumLength) {
  start();
  IntervalVar* shortOne = interval(0, 20, 3, 9);
  IntervalVar* longOne = interval(0, 20, 7, 9);
  prepare();
  setKey(shortOne, 1);
  setKey(longOne, 2);
  EXPECT_EQ(select(StartMinLengthMinHeuristics), longOne);
}

// With no violation threshold equal first and second keys fall back to the smaller key, then to
// the earlier slot.
TEST_F(SetTimesHeuristicsTest, EqualKeysFallBackToTheKeyThenTheSlot) {
  start();
  IntervalVar* a = interval(0, 20, 3, 3);
  IntervalVar* b = interval(0, 20, 3, 3);
  prepare();
  setKey(a, 9);
  setKey(b, 4);
  EXPECT_EQ(select(StartMinEndMaxHeuristics), b);
  setKey(b, 9);
  EXPECT_EQ(select(StartMinEndMaxHeuristics), st().intervalAt(st().firstActive_));
}

// 100 long intervals starting at 0..99 and one short one starting at 90: the window first holds
// starts up to 14, and EndMin raises it until the short one's end (91) lies inside.
TEST_F(SetTimesHeuristicsTest, EndMinReturnsTheSmallestEndOfAllLiveCandidates) {
  start();
  for (int32_t i = 0; i < 100; ++i) interval(i, 1000, 1000, 1000);
  IntervalVar* shortOne = interval(90, 1000, 1, 1);
  prepare();
  ASSERT_EQ(st().windowBound_, 14);
  EXPECT_EQ(select(EndMinHeuristics), shortOne);
  EXPECT_GE(st().windowBound_, 91);
}

// A (start in [0, 2]) and B (start in [0, 100]) must both start before time 1, the end of A's
// and B's earliest execution; C starts at 5 at the earliest and is outside the conflict set
// although its key and its slack are the smallest.
TEST_F(SetTimesHeuristicsTest, ConflictSetHeuristicsStayInsideTheConflictSet) {
  start();
  IntervalVar* a = interval(0, 2, 1, 1);
  IntervalVar* b = interval(0, 100, 1, 1);
  IntervalVar* c = interval(5, 6, 1, 1);
  for (int32_t i = 0; i < 20; ++i) interval(100 + i, 200, 1, 1);  // several windows
  prepare();
  setKey(a, 30);
  setKey(b, 20);
  setKey(c, 10);
  struct Case {
    SetTimesHeuristic h;
    IntervalVar* expected;
  } cases[] = {{StartMaxEndMinHeuristics, a}, {MinSlackHeuristics, a}, {PriorityHeuristics, b}};
  for (const Case& k : cases) {
    EXPECT_EQ(select(k.h), k.expected) << k.h;
    EXPECT_EQ(select(k.h, false), k.expected) << k.h;
  }
}

// A single candidate beyond the first window: the limit is its start maximum + 1, the window is
// raised to reach it, and the candidate is returned.
TEST_F(SetTimesHeuristicsTest, ConflictSetRaisesTheWindowToItsLimit) {
  for (const SetTimesHeuristic h : {StartMaxEndMinHeuristics, MinSlackHeuristics, PriorityHeuristics}) {
    SCOPED_TRACE(h);
    start();
    std::vector<IntervalVar*> fixed;
    for (int32_t i = 0; i < 30; ++i) fixed.push_back(interval(i, 100, 1, 1));
    IntervalVar* late = interval(500, 520, 0, 0);
    prepare();
    // Everything but `late` becomes decided: fixed starts and lengths.
    ++w().stamp_;
    for (IntervalVar* v : fixed) v->assignStartRange(v->startMin, v->startMin);
    ASSERT_EQ(w().propagate(), 0);
    EXPECT_EQ(select(h), late);
    EXPECT_GE(st().windowBound_, 521);  // its start maximum + 1
    TearDown();
  }
  started_ = false;
}

// A and B leave the first window (bound 14) and A and C become fixed at 40: the advance drops
// both from the live region below the ordered part. The new window (bound 40) must end within
// the live region; computed past it, C's stale slot was taken for eligible and retired, leaving
// the eligible region beyond the live one.
TEST_F(SetTimesHeuristicsTest, WindowAdvanceStaysInsideAShrunkLiveRegion) {
  WorkerParameters params;
  params.setTimesExtendsCoef = 2;  // three windows for three intervals
  start(params);
  IntervalVar* a = interval(0, 50, 1, 1);
  IntervalVar* b = interval(0, 50, 1, 1);
  IntervalVar* c = interval(38, 200, 1, 1);
  prepare();
  ASSERT_EQ(st().windowBound_, 14);
  ASSERT_EQ(st().orderedEnd_, 2u);
  ++w().stamp_;
  a->assignStartRange(40, 40);
  b->assignStartMin(40);
  c->assignStartRange(40, 40);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(select(StartMinEndMaxHeuristics), b);
  EXPECT_EQ(st().windowBound_, 40);
  EXPECT_EQ(st().liveEnd_, 1u);
  EXPECT_LE(st().firstActive_, st().eligibleEnd_);
  EXPECT_LE(st().eligibleEnd_, st().liveEnd_);
}

// With no candidate and no advance left nothing is returned, and only StartMinCombined draws (once
// per call); PriorityHeuristics never draws, whatever the threshold.
TEST_F(SetTimesHeuristicsTest, EmptySelectionDrawsOnlyForCombined) {
  start();
  IntervalVar* a = interval(0, 20, 1, 1);
  IntervalVar* b = interval(0, 20, 1, 1);
  prepare();
  st().postponeAtStart(a, 0);
  st().postponeAtStart(b, 0);
  st().violationThreshold_ = 0xFFFFFFFF;
  for (uint32_t h = 0; h < kSetTimesHeuristicCount; ++h) {
    Random expected = st().random_;
    if (h == StartMinCombinedHeuristics) expected.next();
    for (const bool maintain : {true, false}) {
      EXPECT_EQ(select(SetTimesHeuristic(h), maintain), nullptr) << h;
      if (h == StartMinCombinedHeuristics && !maintain) expected.next();
    }
    EXPECT_EQ(st().random_.s0, expected.s0) << h;
    EXPECT_EQ(st().random_.s3, expected.s3) << h;
  }
  // With two equal candidates Priority still never draws.
  ++w().stamp_;
  st().postponedCount_.set(0);
  a->header.clearFlags(FlagStartPostponed);
  b->header.clearFlags(FlagStartPostponed);
  const Random before = st().random_;
  EXPECT_NE(select(PriorityHeuristics), nullptr);
  EXPECT_EQ(st().random_.s0, before.s0);
}

}  // namespace
}  // namespace morvane::worker
