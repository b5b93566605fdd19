/*
 * Tests the neighbourhood kinds that pick which intervals an LNS step relaxes: a draw per
 * interval, a window over the event order, weighted sampling, resource parts, solution differences
 * and criticality. The fixture adds optional intervals and a solution, then registers arc tables
 * as packer builders to get a partial-order schedule. Most tests copy the fixture's generator
 * before the call and replay the expected draws on the copy. That checks both which intervals end
 * up marked relaxed and exactly how many draws the selection used. Tests that loop over cases call
 * TearDown and reset started_ themselves, so start can run again for the next case.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <vector>

#include "lns_fixture.h"
#include "search/neighbourhood.h"
#include "search/pos/imposer.h"
#include "search/pos/packer.h"
#include "search/search_worker.h"

namespace morvane::worker {
namespace {

using testing::LnsFixture;

// Arcs "hold" without touching the engine.
bool nhkDirect(void*, PosEvent*, const uint32_t*, PosEvent*) { return true; }
bool nhkRelinked(void*, PosEvent*, uint8_t, PosEvent*, uint8_t) { return true; }

// A builder packing the arcs of the vector its resource points to (an interval node b, or a
// constant time when b is kPosConstantNode).
PosPart* nhkFromTable(PosPacker* r, void* resource, const Solution*) {
  // The resource is the std::vector<PosArc> that scheduleOf registered, so the caller's parts
  // vector must still be alive when buildPos runs. Its arcs are added and sorted before packPart,
  // and the vector's address is the part's resource.
  for (const PosArc& a : *static_cast<std::vector<PosArc>*>(resource)) r->addArc(a);
  r->sortArcs();
  return r->packPart(resource, nhkDirect, nhkRelinked);
}
// Links the end of interval a to the start of interval b. nhkToConstant instead links a's end to
// the end of the constant node, with the given time in place of b.
PosArc nhkArc(uint32_t a, uint32_t b) { return PosArc{int32_t(a), a, int32_t(b), b, 0, 0, kPosEnd, kPosStart}; }
PosArc nhkToConstant(uint32_t a, int32_t time) {
  return PosArc{int32_t(a), a, time, kPosConstantNode, 0, 0, kPosEnd, kPosEnd};
}

class NeighbourhoodKindsTest : public LnsFixture {
protected:
  // Clears the marks, the schedule and the solutions before the fixture's own teardown. It resets
  // schedule_ and empties solutions_, so a second call, as in the looping tests, does not destroy
  // the same objects again.
  void TearDown() override {
    clearRelaxedMarks();
    PartialOrderSchedule::destroy(schedule_);
    schedule_ = nullptr;
    for (Solution* s : solutions_) Solution::destroy(s);
    solutions_.clear();
    LnsFixture::TearDown();
  }
  // Collects the index of every interval whose relaxed mark is set. Tests compare this with sets
  // rebuilt from the replayed draws.
  std::set<uint32_t> relaxedSet() {
    std::set<uint32_t> out;
    for (uint32_t j = 0; j < w().intervalVars_.size; ++j) {
      if (isRelaxed(j)) out.insert(j);
    }
    return out;
  }
  // n optional intervals of length 1 in [0, 1000], the solution holding interval j at
  // places[j] (absent when end < start).
  Solution* intervalsAt(const std::vector<std::pair<int32_t, int32_t>>& places) {
    for (size_t j = 0; j < places.size(); ++j) interval(0, 1000, 0, 1000, Optional);
    finish();
    ++w().stamp_;
    // The solution goes into solutions_, so TearDown destroys it.
    Solution* s = solution(places, 0);
    solutions_.push_back(s);
    return s;
  }
  // Interval j is placed at [10j, 10j+1], so n = 3 gives [0,1], [10,11] and [20,21]: all present,
  // disjoint and in index order.
  Solution* spread(uint32_t n) {
    std::vector<std::pair<int32_t, int32_t>> places;
    for (uint32_t j = 0; j < n; ++j) places.push_back({int32_t(10 * j), int32_t(10 * j + 1)});
    return intervalsAt(places);
  }
  // The schedule of `s` over the parts given as arc tables.
  PartialOrderSchedule* scheduleOf(const Solution* s, std::vector<std::vector<PosArc>>& parts) {
    // Each table is registered with nhkFromTable and its own address as the resource. prepare runs
    // before buildPos, and schedule_ keeps the result for TearDown.
    for (auto& part : parts) thisSearchWorker().posPacker_.registerBuilder(&part, nhkFromTable);
    thisSearchWorker().posPacker_.prepare();
    schedule_ = thisSearchWorker().posPacker_.buildPos(s);
    return schedule_;
  }
  Random& random() { return lns().random_; }

  PartialOrderSchedule* schedule_ = nullptr;
  std::vector<Solution*> solutions_;
};

// With probability 1 every draw is under the threshold, so all 20 intervals are relaxed. With 0
// the expected set is whatever the copied generator gives.
TEST_F(NeighbourhoodKindsTest, RandomTakesOneDrawPerIntervalAgainstTheThreshold) {
  for (double probability : {1.0, 0.0}) {
    SCOPED_TRACE(probability);
    start();
    const Solution* s = spread(20);
    Random copy = random();
    EXPECT_EQ(selectRelaxed(RandomNH{probability, 1.0}, *s, nullptr, random()), 0);
    std::set<uint32_t> expected;
    for (uint32_t j = 0; j < 20; ++j) {
      // Interval j is relaxed when its own draw is at most the threshold: one draw per interval,
      // in index order.
      if (copy.next() <= Random::threshold(probability)) expected.insert(j);
    }
    EXPECT_EQ(relaxedSet(), expected);
    if (probability == 1.0) {
      EXPECT_EQ(expected.size(), 20u);
    }
    // Equal next values prove selectRelaxed took exactly 20 draws.
    EXPECT_EQ(random().next(), copy.next());
    TearDown();
    started_ = false;
  }
}

// windowRange shifts the window [center-below, center+above] into [0, count-1] and clips it when
// it is wider. For example, count 4, center 3, below 1, above 3 gives [2,6]. Shifting it left by 3
// gives [-1,3], which is stopped at the start as [0,3].
TEST_F(NeighbourhoodKindsTest, WindowIsShiftedBackIntoTheEventList) {
  struct Case {
    uint32_t count, center, below, above, lo, hi;
  } cases[] = {
      {10, 4, 2, 1, 2, 5},  // inside: as drawn
      {10, 1, 3, 2, 0, 5},  // past the start by 2: shifted right
      {10, 8, 1, 3, 5, 9},  // past the end by 2: shifted left
      {4, 3, 1, 3, 0, 3},   // shifted left, stopped at the start
      {10, 5, 6, 6, 0, 9},  // wider than the list: all of it
      {10, 9, 0, 0, 9, 9},
  };
  for (const Case& c : cases) {
    const WindowRange r = windowRange(c.count, c.center, c.below, c.above);
    EXPECT_EQ(r.lo, c.lo) << c.count << ' ' << c.center << ' ' << c.below << ' ' << c.above;
    EXPECT_EQ(r.hi, c.hi) << c.count << ' ' << c.center << ' ' << c.below << ' ' << c.above;
  }
}

TEST_F(NeighbourhoodKindsTest, EventOrderListsEachPresentIntervalAtItsStartAndItsEnd) {
  start();
  // Interval 1 ends at 2, before its start at 4, so it is absent and adds no events. The other
  // three give six events, and each event lists the interval's index.
  const Solution* s = intervalsAt({{5, 9}, {4, 2}, {0, 3}, {3, 4}});
  std::vector<std::vector<PosArc>> parts;
  PartialOrderSchedule* schedule = scheduleOf(s, parts);
  schedule->buildEventOrder(*s);
  ASSERT_NE(schedule->eventOrder, nullptr);
  const uint32_t* events = schedule->eventOrder->values();
  std::vector<uint32_t> order(events, events + schedule->eventOrder->count);
  ASSERT_EQ(order.size(), 6u);
  // Times 0 (2), 3 (2 ends, 3 starts), 4 (3), 5 and 9 (0); interval 1 is absent.
  EXPECT_EQ(order[0], 2u);
  // At time 3, interval 2 ends and interval 3 starts, so these two are checked as a multiset: the
  // test does not fix their order.
  EXPECT_EQ(std::multiset<uint32_t>(order.begin() + 1, order.begin() + 3), (std::multiset<uint32_t>{2, 3}));
  EXPECT_EQ(std::vector<uint32_t>(order.begin() + 3, order.end()), (std::vector<uint32_t>{3, 0, 0}));
}

TEST_F(NeighbourhoodKindsTest, WindowRelaxesTheIntervalsAroundARandomEvent) {
  enum Shape { NothingPresent, ProbabilityZero, ProbabilityOne };
  for (Shape shape : {NothingPresent, ProbabilityZero, ProbabilityOne}) {
    SCOPED_TRACE(int(shape));
    start();
    const Solution* s = shape == NothingPresent ? intervalsAt({{5, 1}, {7, 2}}) : spread(12);
    std::vector<std::vector<PosArc>> parts;
    PartialOrderSchedule* schedule = scheduleOf(s, parts);
    Random copy = random();
    const double probability = shape == ProbabilityOne ? 1.0 : 0.0;
    // selectRelaxed fills eventOrder itself; the test reads it afterwards without calling
    // buildEventOrder.
    EXPECT_EQ(selectRelaxed(WindowNH{probability, 1.0}, *s, schedule, random()), 0);
    const uint32_t c = schedule->eventOrder->count;
    if (shape == NothingPresent) {
      EXPECT_EQ(c, 0u);
      EXPECT_TRUE(relaxedSet().empty());
    } else if (shape == ProbabilityZero) {
      ASSERT_EQ(c, 24u);
      // The window's center is the first draw, uniform over the 24 events of 12 present intervals.
      // With probability 0 only that event's interval is relaxed.
      const uint32_t center = copy.uniformInt(c);
      EXPECT_EQ(relaxedSet(), (std::set<uint32_t>{schedule->eventOrder->values()[center]}));
    } else {
      // With probability 1 all 12 intervals are relaxed, whatever the center.
      EXPECT_EQ(relaxedSet().size(), 12u);
    }
    TearDown();
    started_ = false;
  }
}

TEST_F(NeighbourhoodKindsTest, WeightedSamplingDrawsWithoutReplacementUntilTheWeightsRunOut) {
  start();
  const Solution* s = spread(4);
  // 4 intervals and portion 0.875: h = 3.5, trunc(3.675) = trunc(3.325) = 3, no draw for it.
  const uint32_t weights[] = {0, 5, 0, 1};
  Random copy = random();
  EXPECT_EQ(sampleWeightedIntervals(weights, 4, *s, 0.875, 1.0, random()), 0);
  // Only intervals 1 and 3 carry weight, so these two are drawn without replacement before the
  // weights run out.
  EXPECT_EQ(relaxedSet(), (std::set<uint32_t>{1, 3}));
  // Two draws, then the root held 0 and the third pick took none.
  copy.next();
  copy.next();
  EXPECT_EQ(random().next(), copy.next());
  // The marks are cleared between calls, so the second check sees only what the all-zero weights
  // relaxed.
  clearRelaxedMarks();
  const uint32_t none[] = {0, 0, 0, 0};
  EXPECT_EQ(sampleWeightedIntervals(none, 4, *s, 1.0, 1.0, random()), 0);
  EXPECT_TRUE(relaxedSet().empty());
}

TEST_F(NeighbourhoodKindsTest, SampleTargetStaysWithinFivePercent) {
  start();
  std::set<uint32_t> seen;
  for (int i = 0; i < 300; ++i) {
    const uint32_t t = sampleTarget(200, 0.1, random());
    // The target is 200 × 0.1 = 20, allowed to vary by 5%; all three values 19, 20 and 21 appear
    // over 300 calls.
    EXPECT_GE(t, 19u);
    EXPECT_LE(t, 21u);
    seen.insert(t);
  }
  EXPECT_EQ(seen, (std::set<uint32_t>{19, 20, 21}));
  // Equal ends take no draw; NaN and negative portions relax nothing.
  Random copy = random();
  EXPECT_EQ(sampleTarget(4, 0.875, random()), 3u);
  EXPECT_EQ(sampleTarget(4, -1.0, random()), 0u);
  // Equal next values show that neither the equal-ends case nor the negative portion took a draw.
  EXPECT_EQ(random().next(), copy.next());
}

TEST_F(NeighbourhoodKindsTest, ResourcePicksDistinctPartsAndDrawsForEveryNode) {
  struct Case {
    uint32_t resourceCount;
    size_t parts;
  } cases[] = {{5, 3}, {1, 1}, {2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resourceCount);
    start();
    const Solution* s = spread(6);
    // Parts over {0, 1}, {2, 3} with a constant node, {4, 5}: 2, 3 and 2 nodes.
    std::vector<std::vector<PosArc>> parts{{nhkArc(0, 1)}, {nhkArc(2, 3), nhkToConstant(3, 500)}, {nhkArc(4, 5)}};
    PartialOrderSchedule* schedule = scheduleOf(s, parts);
    Random copy = random();
    EXPECT_EQ(selectRelaxed(ResourceNH{c.resourceCount, 1.0, 1.0}, *s, schedule, random()), 0);
    // Replay the picks: the i-th is the k-th part not yet picked.
    std::vector<uint32_t> picked;
    const uint32_t sizes[] = {2, 3, 2};
    uint32_t draws = 0;
    for (uint32_t i = 0; i < c.parts; ++i) {
      // Replays the pick: the i-th draw is uniform over the 3 - i parts not yet taken.
      uint32_t k = copy.uniformInt(3 - i);
      // The draw is shifted past each picked part at or below it. picked is kept sorted, so one
      // pass is enough. For example, with picked {0, 1}, k = 0 becomes 1, then 2.
      for (uint32_t p : picked) k += p <= k;
      picked.push_back(k);
      std::sort(picked.begin(), picked.end());
    }
    std::set<uint32_t> expected;
    for (uint32_t p : picked) {
      // Part p holds intervals 2p and 2p + 1, so these are the relaxed ones.
      expected.insert(2 * p);
      expected.insert(2 * p + 1);
      draws += sizes[p];
    }
    EXPECT_EQ(std::set<uint32_t>(picked.begin(), picked.end()).size(), c.parts);
    EXPECT_EQ(relaxedSet(), expected);
    // After the picks, selection draws once per node of each picked part. Part 1 counts 3 nodes
    // because of its constant node.
    for (uint32_t i = 0; i < draws; ++i) copy.next();
    EXPECT_EQ(random().next(), copy.next());
    TearDown();
    started_ = false;
  }
}

TEST_F(NeighbourhoodKindsTest, DifferenceWeightsCountTheOrderingsTheOtherSolutionBreaks) {
  start();
  // Start solution: 0 before 1 before 2, 0 before 2, 3 before 0.
  const Solution* s = intervalsAt({{0, 1}, {2, 3}, {4, 5}, {-2, -1}});
  std::vector<std::vector<PosArc>> parts{{nhkArc(0, 1), nhkArc(1, 2), nhkArc(0, 2)}, {nhkArc(3, 0)}};
  PartialOrderSchedule* schedule = scheduleOf(s, parts);
  // The other solution starts 1 before 0 ends and leaves 3 out.
  Solution* other = solution({{0, 2}, {1, 3}, {5, 6}, {1, 0}}, 0);
  solutions_.push_back(other);
  // An arc's ordering is broken when the other solution does not keep it, and an absent endpoint
  // counts as broken. Interval 0 gets 2: 0→1, since 0 ends at 2 after 1 starts at 1, and 3→0,
  // since 3 is absent. Intervals 1 and 3 get 1 each, and interval 2 gets 0.
  schedule->buildDifferenceWeights(*other);
  const uint32_t* weights = schedule->differenceWeights->values();
  EXPECT_EQ(std::vector<uint32_t>(weights, weights + schedule->differenceWeights->count),
            (std::vector<uint32_t>{2, 1, 0, 1}));
  EXPECT_EQ(schedule->differenceSolution, other);
}

TEST_F(NeighbourhoodKindsTest, SolutionDifferenceBuildsItsWeightsOncePerOtherSolution) {
  start();
  const Solution* s = intervalsAt({{0, 1}, {2, 3}, {4, 5}});
  std::vector<std::vector<PosArc>> parts{{nhkArc(0, 1), nhkArc(1, 2)}};
  PartialOrderSchedule* schedule = scheduleOf(s, parts);
  Solution* other = solution({{2, 3}, {0, 1}, {4, 5}}, 0);
  solutions_.push_back(other);
  // Portion 1 of 3 intervals: up to 3 draws, weights 1, 1, 0.
  EXPECT_EQ(selectRelaxed(SolutionDiffNH{other, 1.0, 1.0}, *s, schedule, random()), 0);
  EXPECT_EQ(relaxedSet(), (std::set<uint32_t>{0, 1}));
  clearRelaxedMarks();
  // Kept weights are used again as they are: emptied, they relax nothing.
  std::fill_n(schedule->differenceWeights->values(), schedule->differenceWeights->count, 0u);
  EXPECT_EQ(selectRelaxed(SolutionDiffNH{other, 1.0, 1.0}, *s, schedule, random()), 0);
  EXPECT_TRUE(relaxedSet().empty());
  // Another solution object, even an equal one, computes them again.
  Solution* copy = Solution::clone(other);
  solutions_.push_back(copy);
  EXPECT_EQ(selectRelaxed(SolutionDiffNH{copy, 1.0, 1.0}, *s, schedule, random()), 0);
  EXPECT_EQ(relaxedSet(), (std::set<uint32_t>{0, 1}));
  EXPECT_EQ(schedule->differenceSolution, copy);
}

TEST_F(NeighbourhoodKindsTest, CriticalSamplesTheCriticalityWeightsBuiltOnce) {
  start();
  const Solution* s = intervalsAt({{0, 10}, {20, 30}, {5, 1}});
  std::vector<std::vector<PosArc>> parts{{nhkArc(0, 1)}};
  PartialOrderSchedule* schedule = scheduleOf(s, parts);
  EXPECT_EQ(selectRelaxed(CriticalNH{1.0, 1.0}, *s, schedule, random()), 0);
  ASSERT_NE(schedule->criticalityWeights, nullptr);
  // The pointer is kept, so the second call can be checked to reuse the same list instead of
  // building a new one.
  const PosCountedList* built = schedule->criticalityWeights;
  // The interval absent in the solution has weight 0 and is never drawn.
  EXPECT_EQ(built->values()[2], 0u);
  EXPECT_EQ(relaxedSet().count(2), 0u);
  EXPECT_FALSE(relaxedSet().empty());
  clearRelaxedMarks();
  EXPECT_EQ(selectRelaxed(CriticalNH{1.0, 1.0}, *s, schedule, random()), 0);
  EXPECT_EQ(schedule->criticalityWeights, built);
}

// apply selects, fixes the intervals not relaxed and clears the marks. Relaxed intervals stay
// optional, so optionalAfter counts them. A window or resource over the single part covering all
// four relaxes every interval.
TEST_F(NeighbourhoodKindsTest, ApplyRunsEachKindsSelectionThenFixesTheOthers) {
  struct Case {
    Neighbourhood nh;
    uint32_t optionalAfter;  // relaxed intervals keep their presence open
  } cases[] = {
      {{RandomNH{1.0, 1.0}}, 4},
      {{RandomNH{0.0, 1.0}}, 0},
      {{WindowNH{1.0, 1.0}}, 4},
      {{ResourceNH{1, 1.0, 1.0}}, 4},
  };
  for (const Case& c : cases) {
    std::ostringstream text;
    c.nh.print(text);
    SCOPED_TRACE(text.str());
    start();
    const Solution* s = spread(4);
    std::vector<std::vector<PosArc>> parts{{nhkArc(0, 1), nhkArc(1, 2), nhkArc(2, 3)}};
    PartialOrderSchedule* schedule = scheduleOf(s, parts);
    // The choice pushed here is undone after the checks, restoring the engine for the next case.
    const TrailMark mark = w().pushChoice();
    EXPECT_EQ(c.nh.apply(*s, schedule, random()), 0);
    // apply clears the marks itself, so afterwards only optional presence shows what was relaxed.
    EXPECT_TRUE(relaxedSet().empty());
    uint32_t optional = 0;
    for (uint32_t j = 0; j < 4; ++j) optional += w().intervalVarAt(w().intervalVars_[j])->isOptional();
    EXPECT_EQ(optional, c.optionalAfter);
    w().undoTo(mark);
    TearDown();
    started_ = false;
  }
}

}  // namespace
}  // namespace morvane::worker
