#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "propagators/expr/leaf_demons.h"
#include "search/search_worker.h"
#include "set_times_fixture.h"

namespace morvane::worker {
namespace {

using testing::SetTimesFixture;

constexpr int32_t kMax = 2147483647;

TEST(SetTimesWindowCount, SaturatesWhereTheConversionWouldBeUndefined) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    double coef;
    uint32_t n;
    uint32_t windows;
  } cases[] = {
      {0.8, 100, 8},          {3.9, 4, 7},       {0.5, 1, 1},   {0, 100, 1},
      {-3, 100, 1},           {nan, 100, 1},     {1e30, 4, 4294967295u},
      {inf, 1, 4294967295u},  {inf, 0, 1},  // infinity times 0 is NaN
      {4294967295.0, 1, 4294967295u},     {4294967294.5, 1, 4294967294u},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetTimes::windowCount(c.coef, c.n), c.windows) << c.coef << " x sqrt(" << c.n << ")";
  }
}

TEST_F(SetTimesFixture, FirstWindowHoldsTheEarliestStarts) {
  WorkerParameters params;
  params.setTimesExtendsCoef = 0.8;
  start(params);
  std::vector<IntervalVar*> all;
  // Created in a scrambled order so that the window, not the slot order, decides.
  for (int32_t i = 0; i < 100; ++i) all.push_back(interval((i * 37) % 100, 1000, 1, 1));
  prepare();
  EXPECT_EQ(SetTimes::windowCount(0.8, 100), 8u);
  EXPECT_EQ(st().windowsLeft_, 7u);
  EXPECT_EQ(st().windowBound_, 14);  // ceil(1.1 * 99 / 8)
  std::set<IntervalVar*> expected;
  for (IntervalVar* v : all) {
    if (v->startMin <= 14) expected.insert(v);
  }
  EXPECT_EQ(expected.size(), 15u);
  EXPECT_EQ(eligible(), expected);
  EXPECT_EQ(st().orderedEnd_, 15u);
  EXPECT_EQ(st().liveEnd_, 100u);
  EXPECT_EQ(st().tag_.code, 3);
  for (uint32_t s = 0; s < 100; ++s) EXPECT_NE(st().candidates_[s].key, 0xFFFFFFFFu);
}

TEST_F(SetTimesFixture, WithoutDecisionIntervalsTheStepsCompleteAndRecordTheSolution) {
  start();
  // Fixed, absent and implied intervals are no decision intervals.
  interval(3, 3, 2, 2);
  interval(0, 10, 1, 1, Absent);
  interval(4, 10, 1, 1)->clearNotImpliedFlags();
  prepare();
  EXPECT_EQ(st().candidateCount_, 0u);
  EXPECT_EQ(st().windowsLeft_, 0u);  // one window, opened by prepare
  EXPECT_EQ(st().windowBound_, kMax);
  w().search_.tag_ = st().tag_;
  // Nothing is left for SetTimes, but the implied start is open: the completion fixes it first.
  EXPECT_EQ(st().step(), StepProgress);
  EXPECT_EQ(w().search_.nbSolutions_, 0u);
  EXPECT_EQ(st().step(), StepFailure);  // the solution's fail
  EXPECT_EQ(w().search_.nbSolutions_, 1u);
  std::vector<ToMasterMessage> messages = drain();
  auto solutions = ofKind<ToMasterSolutionFound>(messages);
  ASSERT_EQ(solutions.size(), 1u);
  EXPECT_EQ(solutions[0]->origin, 3);
  EXPECT_EQ(solutions[0]->solution->intervalStart(2), 4);
}

TEST_F(SetTimesFixture, FailedStartIsPostponedInPlaceAndReleasedWhenItsStartMoves) {
  start();
  IntervalVar* a = interval(0, 10, 2, 2);
  forbidStart(a, 0);
  prepare();
  EXPECT_EQ(st().step(), StepProgress);
  EXPECT_EQ(branches(), 2u);
  EXPECT_EQ(fails(), 1u);
  EXPECT_EQ(w().search_.stackTop_, 0u);  // no choice point left behind
  EXPECT_TRUE(a->header.has(FlagStartPostponed));
  EXPECT_EQ(st().postponedCount_, 1u);
  EXPECT_EQ(a->startMin, 0);

  // Propagation raises the start: the next step releases a and fixes it at 1.
  ++w().stamp_;
  a->assignStartMin(1);
  ASSERT_EQ(w().propagate(), 0);
  EXPECT_EQ(st().step(), StepProgress);
  EXPECT_FALSE(a->header.has(FlagStartPostponed));
  EXPECT_EQ(st().postponedCount_, 0u);
  EXPECT_EQ(a->startMin, 1);
  EXPECT_EQ(a->startMax, 1);
  EXPECT_GT(w().search_.stackTop_, 0u);
}

// The alternatives taken on backtracking: an optional interval made present and started at 0 is
// left optional and postponed at 0; a present end decision is postponed at the end minimum; and
// once only the postponed optional interval is left, its presence is tried, then its absence.
TEST_F(SetTimesFixture, ContinuationsPostponeAndThenTryAbsence) {
  start();
  IntervalVar* x = interval(0, 10, 2, 2, Optional);
  IntervalVar* e = interval(20, 20, 1, 10);  // start fixed: an end candidate, end minimum 21
  prepare();
  EXPECT_EQ(st().step(), StepProgress);
  EXPECT_TRUE(x->isPresent());
  EXPECT_EQ(x->startMax, 0);
  EXPECT_EQ(backtrack(), StepProgress);
  EXPECT_TRUE(x->isOptional());
  EXPECT_TRUE(x->header.has(FlagStartPostponed));

  EXPECT_EQ(st().step(), StepProgress);
  EXPECT_EQ(e->endMax, 21);
  EXPECT_EQ(backtrack(), StepProgress);
  EXPECT_EQ(e->endMax, 30);
  EXPECT_TRUE(e->header.has(FlagEndPostponed));
  EXPECT_EQ(st().postponedCount_, 2u);

  // Only postponed entries: x (start bound 0) comes first and its presence is decided.
  EXPECT_EQ(st().step(), StepProgress);
  EXPECT_TRUE(x->isPresent());
  const uint64_t before = branches();
  EXPECT_EQ(backtrack(), StepProgress);
  EXPECT_TRUE(x->isAbsent());
  EXPECT_EQ(branches(), before + 1);
  EXPECT_EQ(w().search_.stackTop_, 0u);
}

// Every remaining interval postponed: the smallest bound is raised by 1; a start entry wins only
// when strictly smaller, an end entry when smaller or equal.
TEST_F(SetTimesFixture, OnlyPostponedLeftRaisesTheSmallestBound) {
  struct Entry {
    bool atStart;
    int32_t bound;
  };
  struct Case {
    std::vector<Entry> entries;
    size_t raised;
  } cases[] = {
      {{{true, 5}, {true, 5}}, 0},
      {{{true, 5}, {false, 5}}, 1},
      {{{false, 5}, {true, 5}}, 0},
      {{{true, 4}, {false, 5}}, 0},
      {{{false, 5}, {false, 5}}, 1},
      {{{false, 6}, {true, 5}, {false, 5}}, 2},
  };
  for (size_t c = 0; c < std::size(cases); ++c) {
    SCOPED_TRACE(c);
    start();
    std::vector<IntervalVar*> vars;
    for (const Entry& e : cases[c].entries) {
      // An end entry: start fixed, end open from its bound.
      vars.push_back(e.atStart ? interval(e.bound, 50, 1, 1) : interval(e.bound - 1, e.bound - 1, 1, 20));
    }
    prepare();
    for (size_t i = 0; i < vars.size(); ++i) {
      if (cases[c].entries[i].atStart) {
        st().postponeAtStart(vars[i], vars[i]->startMin);
      } else {
        st().postponeAtEnd(vars[i], vars[i]->endMin);
      }
    }
    EXPECT_EQ(st().step(), StepProgress);
    EXPECT_EQ(w().search_.stackTop_, 0u);
    for (size_t i = 0; i < vars.size(); ++i) {
      const Entry& e = cases[c].entries[i];
      const int32_t now = e.atStart ? vars[i]->startMin : vars[i]->endMin;
      EXPECT_EQ(now, e.bound + (i == cases[c].raised ? 1 : 0)) << "entry " << i;
    }
    TearDown();
  }
  started_ = false;
}

TEST_F(SetTimesFixture, PresenceThatMovesTheStartKeepsTheImpliedBoundsWithoutAChoice) {
  start();
  IntervalVar* x = interval(0, 10, 2, 2, Optional);
  forbidStart(x, 3, testing::presentStartsLateOnChange);
  prepare();
  EXPECT_EQ(st().step(), StepProgress);
  EXPECT_TRUE(x->isOptional());
  EXPECT_EQ(x->startMin, 3);
  EXPECT_EQ(x->endMin, 5);
  EXPECT_EQ(w().search_.stackTop_, 0u);
  EXPECT_EQ(branches(), 2u);
  // The next step chooses it again: present, then its start fixed at 3 under a choice point.
  EXPECT_EQ(st().step(), StepProgress);
  EXPECT_TRUE(x->isPresent());
  EXPECT_EQ(x->startMax, 3);
  EXPECT_GT(w().search_.stackTop_, 0u);
}

// A start-postponed interval ending by the earliest decision time of the candidates: the
// aggressive rule removes it at once, the basic one only once its start is fixed.
TEST_F(SetTimesFixture, DominanceRulesRemoveTheGapMaker) {
  struct Case {
    bool aggressive;
    PresenceStatus presence;
    bool fixStart;
    StepResult result;
    bool absent;
    bool postponed;
    uint64_t failsCounted;
  } cases[] = {
      {true, Optional, false, StepProgress, true, false, 0},
      {true, Present, false, StepFailure, false, true, 1},
      {false, Optional, false, StepProgress, false, true, 0},
      {false, Present, false, StepProgress, false, true, 0},
      {false, Optional, true, StepProgress, true, false, 0},
      {false, Present, true, StepFailure, false, true, 0},
  };
  for (size_t c = 0; c < std::size(cases); ++c) {
    SCOPED_TRACE(c);
    const Case& k = cases[c];
    WorkerParameters params;
    params.setTimesAggressiveDominance = k.aggressive;
    start(params);
    IntervalVar* p = interval(0, 20, 2, 2, k.presence);
    IntervalVar* q = interval(5, 20, 3, 3);
    prepare();
    st().postponeAtStart(p, 0);
    if (k.fixStart) {
      ++w().stamp_;
      p->assignStartRange(0, 0);
      ASSERT_EQ(w().propagate(), 0);
    }
    const uint32_t changedBefore = w().nbChangedVars_;
    EXPECT_EQ(st().step(), k.result);
    EXPECT_EQ(p->isAbsent(), k.absent);
    EXPECT_EQ(st().postponedCount_ == 1, k.postponed);
    EXPECT_EQ(fails(), k.failsCounted);
    if (k.absent) {
      EXPECT_TRUE(p->header.has(FlagChanged));
      EXPECT_EQ(w().nbChangedVars_, changedBefore + 1);
    }
    if (k.result == StepProgress) {
      EXPECT_EQ(q->startMax, 5);  // the step went on to branch on q
    }
    TearDown();
  }
  started_ = false;
}

// Under the aggressive rule an end-postponed interval is dominated only when its end maximum
// lies strictly before the earliest decision time (10 here).
TEST_F(SetTimesFixture, AggressiveRuleRemovesAnEndPostponedIntervalEndingStrictlyBefore) {
  for (const int32_t endMax : {10, 9}) {
    SCOPED_TRACE(endMax);
    WorkerParameters params;
    params.setTimesAggressiveDominance = true;
    start(params);
    IntervalVar* e = interval(0, 0, 1, endMax, Optional);  // end in [1, endMax]
    IntervalVar* q = interval(10, 20, 3, 3);
    prepare();
    st().postponeAtEnd(e, 1);
    EXPECT_EQ(st().step(), StepProgress);
    EXPECT_EQ(e->isAbsent(), endMax < 10);
    EXPECT_EQ(q->startMax, 10);
    TearDown();
  }
  started_ = false;
}

// Keys follow the starts of a solution (absent intervals get 0x7FFFFFFF); with every present
// interval starting together they are plain draws.
TEST_F(SetTimesFixture, PrioritiesFromASolutionOrderTheEntriesByStart) {
  start();
  IntervalVar* a = interval(0, 100, 1, 1);
  IntervalVar* b = interval(0, 100, 1, 1);
  IntervalVar* c = interval(0, 100, 1, 1, Optional);
  prepare();
  auto keyOf = [&](IntervalVar* v) {
    for (uint32_t s = st().firstActive_; s < st().liveEnd_; ++s) {
      if (st().intervalAt(s) == v) return st().candidates_[s].key;
    }
    return 0xFFFFFFFFu;
  };
  Solution* solution = Solution::create(0, 3, ObjectiveValue::none(true));
  solution->setInterval(0, 40, 41);
  solution->setInterval(1, 10, 11);
  solution->setInterval(2, Solution::AbsentIntervalStart, Solution::AbsentIntervalEnd);
  st().usePrioritiesFromSolution(*solution);
  EXPECT_LT(keyOf(b), keyOf(a));
  EXPECT_EQ(keyOf(c), 0x7FFFFFFFu);
  solution->setInterval(1, 40, 41);
  st().usePrioritiesFromSolution(*solution);
  EXPECT_NE(keyOf(a), keyOf(b));
  EXPECT_NE(keyOf(a), 0xFFFFFFFFu);
  Solution::destroy(solution);
}

// A hand-built chain A(2) -> B(3) -> C(4) minimising C's end.
class SetTimesRunTest : public SetTimesFixture {
protected:
  IntervalVar* chain() {
    IntervalVar* a = interval(0, 100, 2, 2);
    IntervalVar* b = interval(0, 100, 3, 3);
    IntervalVar* c = interval(0, 100, 4, 4);
    endBeforeStart(a, b);
    endBeforeStart(b, c);
    IntVar* o = var(-1000, 1000);
    // o == end(c): a root node holding o, then c's end.
    uint64_t buffer[5] = {};
    auto* node = reinterpret_cast<ExprNode*>(buffer);
    node->extraOffset = 8;
    node->words()[0] = w().refOf(o);
    node->words()[1] = w().refOf(c) | AttrEnd;
    IntervalVarAttributeAdaptor::postPropagate(node);
    setObjective(true, o);
    return c;
  }
};

TEST_F(SetTimesRunTest, RunSearchSendsTheChainsOptimumAndItsProof) {
  WorkerParameters params;
  params.searchType = SearchType::SetTimes;
  params.relativeGapTolerance = 0;
  start(params);
  chain();
  w().finishModel();
  runSearch();
  std::vector<ToMasterMessage> messages = drain();
  auto solutions = ofKind<ToMasterSolutionFound>(messages);
  ASSERT_EQ(solutions.size(), 1u);
  EXPECT_EQ(solutions[0]->solution->objectiveValue().level(0), 9);
  EXPECT_EQ(solutions[0]->origin, 3);
  EXPECT_EQ(solutions[0]->originData, 0);
  ASSERT_TRUE(std::holds_alternative<ToMasterProofFound>(messages.back()));
  EXPECT_EQ(std::get<ToMasterProofFound>(messages.back()).bound.level(0), 9);
  EXPECT_EQ(w().search_.tag_.code, 0);
}

TEST_F(SetTimesRunTest, DiveLeavesTheTrailAndTheOriginAsItFoundThem) {
  start();
  IntervalVar* c = chain();
  prepare();
  st().setHeuristic(EndMinHeuristics);
  const TrailMark before = w().trail_.mark();
  st().dive();
  EXPECT_EQ(w().trail_.mark(), before);
  EXPECT_EQ(w().search_.tag_.code, 0);
  EXPECT_EQ(w().search_.tag_.data, 0);
  EXPECT_EQ(c->startMax, 100);  // undone
  ASSERT_EQ(w().search_.nbSolutions_, 1u);
  EXPECT_EQ(w().search_.best_->objectiveValue().level(0), 9);
  EXPECT_EQ(w().search_.bestTag_.code, 3 + EndMinHeuristics);
}

}  // namespace
}  // namespace morvane::worker
