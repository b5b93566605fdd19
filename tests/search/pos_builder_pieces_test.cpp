/*
 * Exercises the pieces that build partial-order arcs: transition arcs on a sequence resource,
 * PosEvent::postBefore between interval and constant nodes, overload resolution and task
 * collection for a pulse resource, and the matching, chain and shuffle helpers for reservoir
 * events. Every fixture test takes a temporary-allocator mark in SetUp and releases it in
 * TearDown. Solutions made through solution() are destroyed in TearDown. scratchArcs() renders the
 * packer's arc list as text such as "0.e->1.s", so expected arcs compare as plain strings.
 * Parameterised tests call restart before each case and empty the arc list after it.
 */
#include "search/pos/builders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "model/solution.h"
#include "propagators/resource/no_overlap.h"
#include "resource/resource_fixture.h"
#include "search/search_worker.h"

namespace morvane::worker {
namespace {

class PosBuilderPiecesTest : public ResourceFixture {
protected:
  // Frees the temporary allocations made since the SetUp mark, and the solutions, while the worker
  // is still up; the base TearDown comes last.
  void TearDown() override {
    w().temporaryAllocator_.release(mark_);
    for (Solution* s : solutions_) Solution::destroy(s);
    solutions_.clear();
    ResourceFixture::TearDown();
  }
  void SetUp() override {
    ResourceFixture::SetUp();
    // The mark is taken after the base SetUp, so releasing it drops only what the test itself
    // allocated.
    mark_ = w().temporaryAllocator_.mark();
  }
  // The id goes in the second field and data in the third. In these tests data is the transition
  // type, and a constant node's id is used as its time. The remaining fields stay zero.
  static PosEvent node(int32_t id, bool isInterval, int32_t data = 0) {
    return PosEvent{0, id, data, uint8_t(isInterval ? 1 : 0), 0, 0, 0};
  }
  uint32_t chainLength(const IntervalVar* v) {
    uint32_t n = 0;
    // Follows the next links from firstCallback until kNoCallback, so a rise in the count shows
    // that a post attached a callback to the variable.
    for (uint32_t c = v->header.firstCallback; c != kNoCallback; c = w().callbackAllocator_.at<VarCallback>(c)->next) ++n;
    return n;
  }
  std::vector<std::string> scratchArcs() {
    std::vector<std::string> out;
    const AccountedArray<PosArc>& a = thisSearchWorker().posPacker_.arcs_;
    auto name = [](uint32_t node, int32_t time, uint8_t point) {
      // A constant node prints as "c" plus its time. Any other node prints as its index plus ".s"
      // when point is nonzero and ".e" otherwise.
      return node == kPosConstantNode ? "c" + std::to_string(time) : std::to_string(node) + (point ? ".s" : ".e");
    };
    for (uint32_t i = 0; i < a.size; ++i) out.push_back(name(a[i].nodeA, a[i].timeA, a[i].pointA) + "->" + name(a[i].nodeB, a[i].timeB, a[i].pointB));
    return out;
  }
  Solution* solution(const std::vector<std::pair<int32_t, int32_t>>& times) {
    Solution* s = Solution::create(0, uint32_t(times.size()), ObjectiveValue::none(true));
    // Interval j of the solution receives times[j] as (start, end), so the vector index matches
    // the resource's task index.
    for (uint32_t j = 0; j < times.size(); ++j) s->setInterval(j, times[j].first, times[j].second);
    solutions_.push_back(s);
    return s;
  }
  TemporaryMark mark_;
  std::vector<Solution*> solutions_;
};

TEST_F(PosBuilderPiecesTest, TransitionArcPostsOnlyWhatDoesNotHoldWithTheMatrixDelay) {
  // interval(presence, startMin, startMax, length) here: a has start [0, 10] and end [5, 15], b
  // has start [0, 15] and end [5, 20], and c starts in [40, 50].
  IntervalVar* a = interval(Present, 0, 10, 5);
  IntervalVar* b = interval(Present, 0, 15, 5);
  IntervalVar* c = interval(Present, 40, 50, 5);
  // Types 0 and 1; 0 followed by 1 needs 7, 1 followed by 0 needs 2.
  const int32_t times[] = {0, 7, 2, 0};
  const int32_t types[] = {0, 1, 0};
  IntervalVar* all[] = {a, b, c};
  Resource* r = createSequenceResource(all, 3, types, 2);
  r->transitions_ = makeTransitionMatrix(2, times);
  w().finishModel();
  w().varEventQueue_.clear();
  // The entry for from-type 0 to to-type 1 lies 2 * (1 + 0 * 2 + 1) = 4 int32 slots past the start
  // of the matrix.
  EXPECT_EQ(r->transitions_->entry(0, 1), reinterpret_cast<const int32_t*>(r->transitions_) + 2 * (1 + 0 * 2 + 1));
  // The data fields 0, 1, 0 repeat the types array, so the arc reads the matrix with each node's
  // own type.
  PosEvent na = node(0, true, 0), nb = node(1, true, 1), nc = node(2, true, 0);
  // b ends by 20, then type 1 -> 0 needs 2: 22 <= 40 holds, nothing appended.
  const uint32_t cBefore = chainLength(c);
  const uint32_t packed = kPosStart << 1;  // end -> start
  EXPECT_TRUE(postTransitionArcPacked(r, &nb, &packed, &nc));
  // The arc already holds, so c gains no callback and no event is queued.
  EXPECT_EQ(chainLength(c), cBefore);
  EXPECT_TRUE(w().varEventQueue_.empty());
  // a.end + 7 <= b.start does not hold yet: a precedence, both queued.
  EXPECT_TRUE(postTransitionArc(r, &na, kPosEnd, &nb, kPosStart));
  // Only b's callback chain is checked; it gains one entry for the new precedence.
  EXPECT_EQ(chainLength(b), 1u);
  EXPECT_TRUE(a->header.has(FlagInEventQueue));
  EXPECT_TRUE(b->header.has(FlagInEventQueue));
  ASSERT_EQ(w().propagate(), 0);
  // a.endMin 5 + 7 gives b.startMin 12, and b.startMax 15 - 7 gives a.endMax 8.
  EXPECT_EQ(b->startMin, 5 + 7);
  EXPECT_EQ(a->endMax, 15 - 7);
}

TEST_F(PosBuilderPiecesTest, PostBefore) {
  struct Case {
    const char* name;
    bool sourceInterval;
    uint8_t sourcePoint;
    int32_t constant;  // the other node's time
    PresenceStatus presence;
    bool ok;
    // Expected interval afterwards: absent, or {startMin, startMax, endMin, endMax}.
    bool absent;
    int32_t bounds[4];
  };
  // The interval: start [0, 5], length 10, end [10, 15].
  const Case cases[] = {
      {"constant 10 to the start of a present interval with startMax 5", false, kPosStart, 10, Present, false, false, {0, 5, 10, 15}},
      {"the same on an optional interval makes it absent", false, kPosStart, 10, Optional, true, true, {}},
      {"constant 3 to the start raises startMin", false, kPosStart, 3, Present, true, false, {3, 5, 13, 15}},
      {"constant 0 to the start holds", false, kPosStart, 0, Present, true, false, {0, 5, 10, 15}},
      {"constant 12 to the end raises endMin", false, kPosEnd, 12, Present, true, false, {2, 5, 12, 15}},
      {"start to constant 2 lowers startMax", true, kPosStart, 2, Present, true, false, {0, 2, 10, 12}},
      {"end to constant 9 cannot hold for a present interval", true, kPosEnd, 9, Present, false, false, {0, 5, 10, 15}},
      {"end to constant 9 makes an optional interval absent", true, kPosEnd, 9, Optional, true, true, {}},
      {"end to constant 20 holds", true, kPosEnd, 20, Present, true, false, {0, 5, 10, 15}},
      {"an absent interval is left alone", true, kPosEnd, 0, Absent, true, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart(WorkerParameters{});
    // restart clears the worker, so the single variable made per case has index 0, matching
    // node(0, true).
    IntervalVar* v = c.presence == Absent ? createAbsentIntervalVar(0, nullptr) : interval(c.presence, 0, 5, 10);
    w().finishModel();
    PosEvent iv = node(0, true), k = node(c.constant, false);
    // The order of arguments decides whether the interval point must come before or after the
    // constant. For example, constant 12 before the end lifts endMin to 12, which lifts startMin
    // to 12 - 10 = 2.
    const bool ok = c.sourceInterval ? PosEvent::postBefore(&iv, c.sourcePoint, &k, kPosEnd)
                                     : PosEvent::postBefore(&k, kPosEnd, &iv, c.sourcePoint);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(v->isAbsent(), c.absent);
    if (!c.absent) {
      EXPECT_EQ((std::vector<int32_t>{v->startMin, v->startMax, v->endMin, v->endMax}),
                (std::vector<int32_t>(c.bounds, c.bounds + 4)));
    }
  }
  // Two constants: nothing to do.
  PosEvent x = node(5, false), y = node(1, false);
  // This returns true even though 5 is above 1, because neither side is an interval.
  EXPECT_TRUE(PosEvent::postBefore(&x, kPosEnd, &y, kPosEnd));
}

TEST_F(PosBuilderPiecesTest, ResolveOverload) {
  struct Case {
    const char* name;
    std::vector<int32_t> heights;
    int32_t capacity;
    bool weaker;
    std::vector<std::string> arcs;
    uint32_t groupsSetAside;
  };
  // Tasks i on [10 i, 10 i + 10] (so each starts where the previous ends) except task 1, which
  // starts at 11 and carries no startsAtEnd flag.
  const Case cases[] = {
      {"every two of 3, 3, 3 overload 5: a chain", {3, 3, 3}, 5, false, {"0.e->1.s", "1.e->2.s"}, 0},
      {"under LNSWeakerPOS only into tasks that start at an end", {3, 3, 3}, 5, true, {"1.e->2.s"}, 0},
      {"1, 2, 3 on 4: set aside", {1, 2, 3}, 4, false, {}, 1},
      {"the heights fit", {1, 2, 3}, 6, false, {}, 0},
      {"one task", {9}, 1, false, {}, 0},
      {"sums beyond 32 bits", {2000000000, 2000000000}, 2147483647, false, {"0.e->1.s"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart(WorkerParameters{});
    // The mark is taken again after restart, so TearDown releases back to a mark in the current
    // worker state.
    mark_ = w().temporaryAllocator_.mark();
    std::vector<PosTask> tasks;
    for (uint32_t i = 0; i < c.heights.size(); ++i) {
      // Task 0 runs [0, 9], task 1 runs [11, 20] and task 2 runs [20, 29]. Only task 2 carries
      // kStartsAtEnd, set inside the index field, and it starts where task 1 ends.
      const int32_t start = i == 1 ? 11 : 10 * int32_t(i);
      tasks.push_back({i | (i == 2 ? kStartsAtEnd : 0u), start, start + 9, c.heights[i]});
    }
    CumulPosState state;
    state.packer = &thisSearchWorker().posPacker_;
    state.weakerPos = c.weaker;
    // Worked cases. Under the weaker setting only the arc into the flagged task 2 remains. For
    // heights {1, 2, 3} on capacity 4, no arc is made and one group keeps all three tasks. For
    // 2000000000 twice, the sum of 4000000000 must still count as above 2147483647.
    CumulPosState::resolveOverload(state, c.capacity, tasks.data(), uint32_t(tasks.size()));
    EXPECT_EQ(scratchArcs(), c.arcs);
    EXPECT_EQ(state.groupCount, c.groupsSetAside);
    if (state.groupCount) {
      CumulPosGroup* g = state.popGroup();
      EXPECT_EQ(g->count, 3u);
      EXPECT_EQ(g->capacity, c.capacity);
      // The task copied into the group keeps its kStartsAtEnd flag.
      EXPECT_EQ(g->tasks()[2].index, 2u | kStartsAtEnd);
    }
    // The arc list is emptied here, so the next case's scratchArcs() sees only its own arcs.
    thisSearchWorker().posPacker_.arcs_.size = 0;
  }
}

TEST_F(PosBuilderPiecesTest, InitCollectsPresentTasksWithAHeightAndMarksStartsAtEnds) {
  // Task intervals: 0 [0, 4], 1 [4, 4] (zero length), 2 absent in the solution, 3 height 0,
  // 4 [4, 9]; capacity 10 holds them all, so nothing more happens.
  std::vector<IntervalVar*> v;
  for (int i = 0; i < 5; ++i) v.push_back(interval(Optional, 0, 10, 0, 10));
  const int32_t heights[] = {2, 3, 4, 0, 5};
  Resource* r = createPulseResource(v.data(), 5, heights, nullptr);
  r->capacity_ = 10;
  // Task 2 is absent and task 3 has height 0, so only tasks 0, 1 and 4 are collected.
  Solution* s = solution({{0, 4}, {4, 4}, {Solution::AbsentIntervalStart, Solution::AbsentIntervalEnd}, {0, 9}, {4, 9}});
  CumulPosState state;
  CumulPosState::init(state, &thisSearchWorker().posPacker_, r, s);
  ASSERT_EQ(state.taskCount, 3u);
  EXPECT_EQ(state.tasks[0].index, 0u);
  // Tasks 1 and 4 start at 4, where task 0 ends, so they are marked. Task 0 starts at 0, which is
  // the end of no collected task.
  EXPECT_EQ(state.tasks[1].index, 1u | kStartsAtEnd);
  // The index stays the resource's task index 4, not the position 2 in the collected list.
  EXPECT_EQ(state.tasks[2].index, 4u | kStartsAtEnd);
  EXPECT_EQ(state.tasks[1].height, 3);
  EXPECT_EQ(state.groupCount, 0u);
  // The heights 2 + 3 + 5 = 10 fit capacity 10, so no group and no arc are made.
  EXPECT_EQ(thisSearchWorker().posPacker_.arcs_.size, 0u);
}

class ReservoirHelpersTest : public PosBuilderPiecesTest {
protected:
  static ReservoirEvent at(int32_t time, uint8_t kind, uint32_t interval, int32_t height) {
    // For a constant event the interval field holds the event time instead of an interval index.
    return {time, kind, kind == EventAtConstant ? uint32_t(time) : interval, height};
  }
};

TEST_F(ReservoirHelpersTest, MatchingArcs) {
  struct Case {
    const char* name;
    int32_t levelMin;
    int32_t levelMax;
    std::vector<ReservoirEvent> events;
    std::vector<std::string> arcs;
  };
  // kTimeMin and kTimeMax stand for an unbounded level on that side.
  const int32_t kMin = kTimeMin;
  const int32_t kMax = kTimeMax;
  const Case cases[] = {
      {"no level bounds: the initial entries cover everything", kMin, kMax,
       {at(0, EventAtStart, 0, 5), at(1, EventAtEnd, 0, -5), at(2, EventAtStart, 1, -3)}, {}},
      {"bounded above only", kMin, 10, {at(0, EventAtStart, 0, 5), at(1, EventAtStart, 1, 5)}, {}},
      {"bounded below by 0: consumptions after the productions that cover them", 0, kMax,
       {at(0, EventAtStart, 0, 2), at(1, EventAtStart, 1, 3), at(2, EventAtEnd, 0, -4), at(3, EventAtEnd, 1, -1)},
       {"0.s->0.e", "1.s->0.e", "1.s->1.e"}},
      {"within one time, an event takes from a later one of its group", 0, kMax,
       {at(5, EventAtStart, 0, -2), at(5, EventAtStart, 1, 2)}, {"1.s->0.s"}},
      {"a constant step is a constant node; constant to constant is left out", 0, kMax,
       {at(3, EventAtConstant, 0, 4), at(4, EventAtStart, 0, -2), at(6, EventAtConstant, 0, -2)}, {"c3->0.s"}},
      {"a list that runs dry stops taking", 0, kMax, {at(0, EventAtStart, 0, 1), at(1, EventAtEnd, 0, -5)}, {"0.s->0.e"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Trace of the case bounded below by 0: the -4 at 0.e takes 2 from 0.s and then 2 from 1.s,
    // and the -1 at 1.e takes the last 1 left at 1.s.
    appendReservoirMatchingArcs(&thisSearchWorker().posPacker_, c.events.data(), uint32_t(c.events.size()), c.levelMin, c.levelMax);
    EXPECT_EQ(scratchArcs(), c.arcs);
    thisSearchWorker().posPacker_.arcs_.size = 0;
  }
}

TEST_F(ReservoirHelpersTest, ChainsKeepProductionsAndConsumptionsInOrder) {
  const std::vector<ReservoirEvent> events{at(0, EventAtStart, 0, 2), at(1, EventAtStart, 1, -1),
                                           at(2, EventAtEnd, 0, 3), at(3, EventAtEnd, 1, -4), at(4, EventAtStart, 2, 1)};
  // Productions 0.s (2), 0.e (3) and 2.s (1) form one chain, and consumptions 1.s and 1.e form
  // another. Each arc is emitted when its later event is reached, which gives the expected order.
  appendReservoirChainArcs(&thisSearchWorker().posPacker_, events.data(), uint32_t(events.size()));
  EXPECT_EQ(scratchArcs(), (std::vector<std::string>{"0.s->0.e", "1.s->1.e", "0.e->2.s"}));
}

TEST_F(ReservoirHelpersTest, ShuffleDecidesTheOrderOfEqualTimesOnly) {
  std::vector<ReservoirEvent> events;
  // i % 3 puts four events at each of times 0, 1 and 2, so only the order of ties can vary.
  for (uint32_t i = 0; i < 12; ++i) events.push_back(at(int32_t(i % 3), EventAtStart, i, 1));
  std::vector<std::vector<uint32_t>> orders;
  for (int round = 0; round < 4; ++round) {
    std::vector<ReservoirEvent> e = events;
    shuffleAndSortEvents(thisSearchWorker().posPacker_.random_, e.data(), uint32_t(e.size()));
    EXPECT_TRUE(std::is_sorted(e.begin(), e.end(), posEventTimeLess));
    std::vector<uint32_t> order;
    for (const ReservoirEvent& x : e) order.push_back(x.interval);
    orders.push_back(order);
  }
  // The generator advances, so the tie order changes between rounds.
  EXPECT_TRUE(orders[0] != orders[1] || orders[1] != orders[2] || orders[2] != orders[3]);
  // A single event draws nothing.
  Random before = thisSearchWorker().posPacker_.random_;
  shuffleAndSortEvents(thisSearchWorker().posPacker_.random_, events.data(), 1);
  // The generator state s0 is unchanged after a call with a single event.
  EXPECT_EQ(before.s0, thisSearchWorker().posPacker_.random_.s0);
}

}  // namespace
}  // namespace morvane::worker
