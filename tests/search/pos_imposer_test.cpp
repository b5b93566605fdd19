/*
 * Tests how a packed partial-order schedule is imposed. Builders pack fixed arc lists whose
 * callbacks log each direct or relinked arc and can refuse one to make the imposition fail. Arcs
 * leaving a relaxed interval are not posted; an arc into one starts a walk through relaxed
 * intervals that posts one relinked arc per non-relaxed point reached. After each impose, every
 * node mark and the walk's stack and visited storage must be cleared again. The second fixture
 * checks criticality weights derived from interval slacks by a probe that leaves the domains as
 * they were.
 */
#include "search/pos/imposer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/model_building.h"
#include "engine/objective.h"
#include "pos_fixture.h"
#include "propagators/interval/precedence.h"
#include "propagators/resource/no_overlap.h"
#include "propagators/resource/resource.h"
#include "search/search_worker.h"

namespace morvane::worker::testing {
namespace {

// What the recording callbacks saw, and the arc they refuse ("" for none).
std::vector<std::string> calls;
std::string refused;

// Names a point as the fixture's arcsOf does, so logged calls read like packed arcs.
std::string pointName(const PosEvent* n, uint8_t point) {
  return (n->isInterval & 1) ? std::to_string(n->id) + (point ? ".s" : ".e") : "c" + std::to_string(n->id);
}
// The direct form gets the packed arc word and reads both points from it. Returning false for the
// refused arc makes impose report failure.
bool recordDirect(void*, PosEvent* s, const uint32_t* w, PosEvent* t) {
  std::string a = pointName(s, posArcSourcePoint(*w)) + "->" + pointName(t, posArcTargetPoint(*w));
  calls.push_back("d " + a);
  return a != refused;
}
// The relinked form receives the two points explicitly, as the walk chooses them, rather than a
// packed word.
bool recordRelinked(void*, PosEvent* s, uint8_t sp, PosEvent* t, uint8_t tp) {
  std::string a = pointName(s, sp) + "->" + pointName(t, tp);
  calls.push_back("r " + a);
  return a != refused;
}

// A builder that packs the arcs of the vector its resource points to.
PosPart* fromTable(PosPacker* r, void* resource, const Solution*) {
  // The resource pointer is the arc vector itself. Arcs are sorted before packPart, which records
  // the two callbacks for the part.
  for (const PosArc& a : *static_cast<std::vector<PosArc>*>(resource)) r->addArc(a);
  r->sortArcs();
  return r->packPart(resource, recordDirect, recordRelinked);
}

class PosImposerTest : public PosFixture {
protected:
  void SetUp() override {
    // The globals persist across tests, so each test starts with an empty log and no refused arc.
    PosFixture::SetUp();
    calls.clear();
    refused.clear();
  }
  // Builds the schedule of the given parts (arc lists) over 8 intervals with `relaxed` marked.
  void build(std::vector<std::vector<PosArc>>& parts, std::vector<uint32_t> relaxed) {
    // Eight intervals are made only when the test has none, so a test that made its own, such as
    // the 103 of the hint test, keeps them. Relaxed marks are set after buildPos.
    if (w().intervalVars_.size == 0) intervals(8);
    // Each arc list is registered as its own resource, giving one part per list in the order
    // given.
    for (auto& part : parts) packer().registerBuilder(&part, fromTable);
    schedule_ = packer().buildPos(nullptr);
    for (uint32_t i : relaxed) setRelaxed(i);
  }
  void expectNoMarks() {
    for (uint32_t i = 0; i < schedule_->partCount; ++i) {
      PosPart* p = schedule_->parts()[i];
      for (PosEvent* n = p->firstNode(); n != p->endNode(); n = PosPart::nextNode(n)) {
        EXPECT_EQ(n->startReached | n->endReached, 0) << "node " << n->id;
      }
    }
    // Null entries show that the walk's scratch storage was released after imposing.
    EXPECT_EQ(thisSearchWorker().posImposer_.stack_.entries, nullptr);
    EXPECT_EQ(thisSearchWorker().posImposer_.visited_.entries, nullptr);
  }
  void clearAllRelaxed() {
    for (uint32_t i = 0; i < w().intervalVars_.size; ++i) clearRelaxed(i);
  }
};

// An end-to-start arc whose times equal the indices, so sorting keeps index order.
PosArc es(uint32_t a, uint32_t b) { return PosFixture::arc(a, kPosEnd, b, kPosStart, int32_t(a), int32_t(b)); }

TEST_F(PosImposerTest, WithoutRelaxedIntervalsEveryArcIsDirect) {
  std::vector<std::vector<PosArc>> parts{{es(0, 1), es(1, 2)}, {}, {es(3, 4)}};
  build(parts, {});
  EXPECT_TRUE(schedule_->impose());
  // The empty second part adds no call, and the third part's arc follows those of the first.
  EXPECT_EQ(calls, (std::vector<std::string>{"d 0.e->1.s", "d 1.e->2.s", "d 3.e->4.s"}));
  expectNoMarks();
}

TEST_F(PosImposerTest, RelinkingThroughRelaxedIntervals) {
  struct Case {
    const char* name;
    std::vector<PosArc> arcs;
    std::vector<uint32_t> relaxed;
    bool dontRelink;
    std::vector<std::string> expected;
  };
  // In the first case the walk enters 1 at its start, leaves its end for 2's start, and leaves 2's
  // end for 3's end, so a single arc 0.s->3.e is posted. In the sixth case 3.s is reached through
  // both 1 and 2 but posted once.
  const Case cases[] = {
      {"a -> r1 -> r2 -> b: a's point from the first arc, b's from the last",
       {arc(0, kPosStart, 1, kPosStart, 0, 1), arc(1, kPosEnd, 2, kPosStart, 1, 2), arc(2, kPosEnd, 3, kPosEnd, 2, 3)},
       {1, 2}, false, {"r 0.s->3.e"}},
      {"the same without relinking drops the arc",
       {arc(0, kPosStart, 1, kPosStart, 0, 1), arc(1, kPosEnd, 2, kPosStart, 1, 2), arc(2, kPosEnd, 3, kPosEnd, 2, 3)},
       {1, 2}, true, {}},
      {"a relaxed interval without out-arcs ends the path", {es(0, 1)}, {1}, false, {}},
      {"reached only at its end, r2 does not pass on what leaves its start",
       {arc(0, kPosEnd, 1, kPosEnd, 0, 1), arc(1, kPosStart, 2, kPosEnd, 1, 2), arc(2, kPosStart, 3, kPosStart, 2, 3),
        arc(2, kPosEnd, 4, kPosStart, 2, 4)},
       {1, 2}, false, {"r 0.e->4.s"}},
      {"reached later at its start, r2 does",
       {arc(0, kPosEnd, 1, kPosEnd, 0, 1), arc(1, kPosStart, 2, kPosEnd, 1, 2), arc(1, kPosEnd, 2, kPosStart, 1, 3),
        arc(2, kPosStart, 3, kPosStart, 2, 3), arc(2, kPosEnd, 4, kPosStart, 2, 4)},
       {1, 2}, false, {"r 0.e->4.s", "r 0.e->3.s"}},
      {"one relinked arc per kept point from one source; kept arcs stay direct",
       {es(0, 1), es(0, 2), es(1, 3), es(2, 3), es(3, 4)},
       {1, 2}, false, {"r 0.e->3.s", "d 3.e->4.s"}},
      {"a relaxed source posts nothing", {es(1, 2), es(0, 1)}, {1}, false, {"r 0.e->2.s"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkerParameters params;
    params.lnsDontRelinkPOS = c.dontRelink;
    restart(params);
    calls.clear();
    std::vector<std::vector<PosArc>> parts{c.arcs};
    build(parts, c.relaxed);
    EXPECT_TRUE(schedule_->impose());
    EXPECT_EQ(calls, c.expected);
    expectNoMarks();
    // Marks are cleared before the next restart.
    clearAllRelaxed();
  }
}

TEST_F(PosImposerTest, AFailingArcLetsItsPartFinishAndStopsLaterParts) {
  std::vector<std::vector<PosArc>> parts{{es(0, 1), es(1, 2), es(2, 3), es(0, 5), es(5, 6)}, {es(6, 7)}};
  build(parts, {5});
  refused = "1.e->2.s";
  EXPECT_FALSE(schedule_->impose());
  // With 5 relaxed, the arc 0.e->5.s starts a walk that posts 0.e->6.s right after 0.e->1.s, and
  // 5.e->6.s is not posted because its source is relaxed. Refusing 1.e->2.s still lets 2.e->3.s
  // through, but the second part's 6.e->7.s is never called.
  EXPECT_EQ(calls, (std::vector<std::string>{"d 0.e->1.s", "r 0.e->6.s", "d 1.e->2.s", "d 2.e->3.s"}));
  expectNoMarks();
  // A failing relinked arc stops its walk at once; the part still goes on.
  calls.clear();
  refused = "0.e->6.s";
  EXPECT_FALSE(schedule_->impose());
  // The calls match the first run: the refused relinked arc ends only its own walk, and the rest
  // of the part still runs.
  EXPECT_EQ(calls, (std::vector<std::string>{"d 0.e->1.s", "r 0.e->6.s", "d 1.e->2.s", "d 2.e->3.s"}));
  expectNoMarks();
  clearAllRelaxed();
}

TEST_F(PosImposerTest, AnEmptyScheduleImposes) {
  intervals(1);
  schedule_ = packer().buildPos(nullptr);
  // One interval and no registered builder give zero parts, which impose accepts.
  EXPECT_EQ(schedule_->partCount, 0u);
  EXPECT_TRUE(schedule_->impose());
}

TEST_F(PosImposerTest, HintsKeepTheLargestCapacityReached) {
  // 0 -> r1 -> r2..r101 -> 102, all r relaxed: r1's walk stacks 100 nodes and visits 102.
  intervals(103);
  std::vector<PosArc> arcs{es(0, 1)};
  std::vector<uint32_t> relaxed{1};
  for (uint32_t i = 2; i <= 101; ++i) {
    arcs.push_back(es(1, i));
    arcs.push_back(es(i, 102));
    relaxed.push_back(i);
  }
  std::vector<std::vector<PosArc>> parts{arcs};
  build(parts, relaxed);
  EXPECT_TRUE(schedule_->impose());
  EXPECT_EQ(calls, (std::vector<std::string>{"r 0.e->102.s"}));
  // The storage itself is freed, as expectNoMarks checks, but the hints keep at least the 100
  // stacked and 102 visited nodes of this walk.
  EXPECT_GE(thisSearchWorker().posImposer_.stackHint_, 100u);
  EXPECT_GE(thisSearchWorker().posImposer_.visitedHint_, 102u);
  expectNoMarks();
  clearAllRelaxed();
}

TEST_F(PosImposerTest, RelaxedMarksLiveInBitZeroOfTheCallbackSlot) {
  intervals(3);
  // The slot's other bits must come back unchanged after the mark is set and cleared.
  const uint32_t before = w().intervalCallbackPages_[1];
  EXPECT_FALSE(anyRelaxedMark());
  setRelaxed(1);
  EXPECT_TRUE(isRelaxed(1));
  EXPECT_FALSE(isRelaxed(0));
  EXPECT_EQ(w().intervalCallbackPages_[1], before | 1u);
  EXPECT_TRUE(anyRelaxedMark());
  clearRelaxed(1);
  EXPECT_EQ(w().intervalCallbackPages_[1], before);
  EXPECT_FALSE(anyRelaxedMark());
}

#ifndef NDEBUG
TEST_F(PosImposerTest, CompactionRefusesALiveRelaxedMark) {
  intervals(2);
  setRelaxed(1);
  // In debug builds finishModel aborts while a relaxed mark is set; the mark is cleared afterwards
  // for teardown.
  EXPECT_DEATH(w().finishModel(), "");
  clearRelaxed(1);
}
#endif

// computeCriticalityWeights on a noOverlap of a and b, c alone and d optional.
class CriticalityWeightsTest : public PosFixture {
protected:
  // A snapshot of one interval's presence and six bounds, compared before and after the probe.
  struct Bounds {
    uint16_t presence;
    int32_t b[6];
    bool operator==(const Bounds&) const = default;
  };
  std::vector<Bounds> domains() {
    std::vector<Bounds> out;
    for (uint32_t j = 0; j < w().intervalVars_.size; ++j) {
      const IntervalVar* v = intervalVarByIndex(j);
      out.push_back({uint16_t(v->header.presence()), {v->startMin, v->startMax, v->endMin, v->endMax, v->lengthMin, v->lengthMax}});
    }
    return out;
  }
  std::vector<uint32_t> weights() {
    const PosCountedList* list = schedule_->criticalityWeights;
    return std::vector<uint32_t>(list->values(), list->values() + list->count);
  }
};

TEST_F(CriticalityWeightsTest, SlackDecidesTheWeights) {
  IntervalVar* a = interval(Present, 0, 100, 10, 10);
  IntervalVar* b = interval(Present, 0, 100, 10, 10);
  interval(Present, 0, 100, 5, 5);
  interval(Optional, 0, 100, 5, 5);
  IntervalVar* pair[] = {a, b};
  noOverlap(pair, 2);
  w().finishModel();
  ASSERT_EQ(w().propagate(), 0);
  Solution* s = solution({{0, 10}, {10, 20}, {0, 5}, {Solution::AbsentIntervalStart, Solution::AbsentIntervalEnd}});
  schedule_ = packer().buildPos(s);
  const std::vector<Bounds> before = domains();
  const TrailMark mark = w().trail_.mark();
  schedule_->computeCriticalityWeights(s);
  EXPECT_EQ(domains(), before);
  // A trail mark no higher than before the probe shows that everything the probe pushed was
  // undone.
  EXPECT_LE(w().trail_.mark(), mark);
  // a before b: slacks 90 and 90; c: 100 (the largest); d absent: 0.
  const uint32_t eleven = uint32_t(121.0 * 4080218930.25 / 243.0);
  EXPECT_EQ(weights(), (std::vector<uint32_t>{eleven, eleven, uint32_t(4080218930.25 / 243.0), 0}));
}

TEST_F(CriticalityWeightsTest, EqualSlacksShareTheWeightEvenly) {
  for (int i = 0; i < 3; ++i) interval(Present, 0, 100, 10, 10);
  w().finishModel();
  Solution* s = solution({{0, 10}, {0, 10}, {0, 10}});
  schedule_ = packer().buildPos(s);
  schedule_->computeCriticalityWeights(s);
  // With no resource all three have equal slack, so each gets a third of the same total.
  EXPECT_EQ(weights(), (std::vector<uint32_t>(3, uint32_t(4080218930.25 / 3))));
}

TEST_F(CriticalityWeightsTest, AFailedProbeGivesWeightOneEverywhere) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> times;
    PresenceStatus lastPresence;
    double objective;  // NaN: no objective
  };
  // The Case comment gives NaN for no objective, so this level is tested with std::isnan below.
  const double none = ObjectiveValue::absentLevel();
  const Case cases[] = {
      {"the schedule contradicts a precedence", {{10, 20}, {0, 10}, {Solution::AbsentIntervalStart, Solution::AbsentIntervalEnd}}, Optional, none},
      {"the solution has present what the engine has absent", {{0, 10}, {10, 20}, {0, 5}}, Absent, none},
      {"the not-worse cut fails", {{0, 10}, {10, 20}, {Solution::AbsentIntervalStart, Solution::AbsentIntervalEnd}}, Optional, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restart(WorkerParameters{});
    IntervalVar* a = interval(Present, 0, 100, 10, 10);
    IntervalVar* b = interval(Present, 0, 100, 10, 10);
    if (c.lastPresence == Absent) {
      w().createAbsentIntervalVar(w().nextIntervalId_++, nullptr);
      w().nbModelIntervals_ = w().nextIntervalId_;
    } else {
      interval(c.lastPresence, 0, 100, 5, 5);
    }
    // a's end must precede b's start, which the first case breaks by placing b at {0, 10} and a at
    // {10, 20}.
    postPrecedence(a, false, true, false, b, true, true, 0);
    // The objective variable ranges over [50, 100], while the third case's solution claims the
    // value 10.
    if (!std::isnan(c.objective)) setObjective(true, w().createIntVar(w().nextIntId_++, true, 50, 100, nullptr));
    IntervalVar* pair[] = {a, b};
    noOverlap(pair, 2);
    w().finishModel();
    ASSERT_EQ(w().propagate(), 0);
    Solution* s = solution(c.times);
    if (!std::isnan(c.objective)) s->objectiveValue() = ObjectiveValue::single(c.objective, true);
    schedule_ = packer().buildPos(s);
    const std::vector<Bounds> before = domains();
    schedule_->computeCriticalityWeights(s);
    EXPECT_EQ(domains(), before);
    // Every interval, the optional or absent third one included, gets weight 1 after a failed
    // probe.
    EXPECT_EQ(weights(), (std::vector<uint32_t>{1, 1, 1}));
    EXPECT_TRUE(w().varEventQueue_.empty());
    PartialOrderSchedule::destroy(schedule_);
    schedule_ = nullptr;
  }
}

TEST_F(CriticalityWeightsTest, NoIntervalsGiveAnEmptyList) {
  w().finishModel();
  Solution* s = solution({});
  schedule_ = packer().buildPos(s);
  schedule_->computeCriticalityWeights(s);
  // Even with no intervals the list is allocated, with count 0.
  ASSERT_NE(schedule_->criticalityWeights, nullptr);
  EXPECT_EQ(schedule_->criticalityWeights->count, 0u);
}

}  // namespace
}  // namespace morvane::worker::testing
