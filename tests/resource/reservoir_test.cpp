/*
 * Tests of the reservoir propagator's posting, live-item upkeep and level pass, all driven through
 * the fixture's model builders. Each test adds intervals and integer variables, then builds steps
 * whose `time` and `height` fields index them in the order they were added, unless the kind is
 * constant. The reservoir acts only after `restrictLevel` and `finish`; `refreshSteps` or
 * `runLevelPass` then exposes its live items, settled prefix and deduction list. Choices pushed
 * with `pushChoice` and rolled back by `undoTo` show which of that state is trailed. The last test
 * runs the same random instances with limits 128 and 0 and requires identical lists.
 */
#include "propagators/resource/reservoir.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/infeasibility_exception.h"
#include "reservoir_fixture.h"
#include "test_scale.h"

namespace morvane::worker {
namespace {

// Each test starts from the fresh reservoir worker that `SetUp` makes; tests that loop over cases
// call `restartReservoir` again for each one, so no case sees another's variables.
class ReservoirTest : public ReservoirFixture {
protected:
  void SetUp() override {
    ReservoirFixture::SetUp();
    restartReservoir();
  }
  // (stepIndex, orientation) of the live items in order.
  static std::vector<std::pair<uint32_t, uint8_t>> order(const Reservoir* r) {
    // Each step shows up as two items with orientations 0 and 1, so the pairs read the item order
    // that the last refresh left in the first `liveCount_` slots.
    std::vector<std::pair<uint32_t, uint8_t>> out;
    for (uint32_t i = 0; i < r->liveCount_; ++i) out.emplace_back(r->steps_[i].stepIndex, r->steps_[i].orientation);
    return out;
  }
};

// Subscriptions come from the first finite bound alone: x carries two steps and so two entries,
// each height variable carries one, and the constant step adds none. A later restriction on the
// other side adds none.
TEST_F(ReservoirTest, LevelRestrictionsSubscribeOnceAndOnlyStepVariables) {
  IntervalVar* x = addInterval(Present, 0, 10, 0, 20);
  IntVar* h0 = addInt(Present, 1, 3);
  IntVar* h1 = addInt(Present, 1, 3);
  Reservoir* r = build({{StepAtStart, 0, ReservoirStepInput::kInputVariable, 0},
                        {StepAtEnd, 0, ReservoirStepInput::kInputConstant, -2},
                        {StepAtConstant, 4, ReservoirStepInput::kInputNegated, 1},
                        constantStep(3, 5)});
  // A range that is unbounded on both sides restricts nothing, so the reservoir stays
  // unsubscribed.
  r->restrictLevel(packRange(kInt32Min, kInt32Max));
  EXPECT_FALSE(r->subscribed());
  EXPECT_EQ(chainLength(x->header) + chainLength(h0->header) + chainLength(h1->header), 0u);

  r->restrictLevel(packRange(kInt32Min, 8));
  // The lower bound `kInt32Min` is stored as `kReservoirLevelMin`, not as itself.
  EXPECT_EQ(r->levelMin_, kReservoirLevelMin);
  EXPECT_EQ(r->levelMax_, 8);
  // Two steps stand on x; the constant step carries nothing.
  EXPECT_EQ(chainLength(x->header), 2u);
  EXPECT_EQ(chainLength(h0->header), 1u);
  EXPECT_EQ(chainLength(h1->header), 1u);

  r->restrictLevel(packRange(-3, kInt32Max));
  EXPECT_EQ(r->levelMin_, -3);
  // Tightening only the lower bound keeps the upper bound already set.
  EXPECT_EQ(r->levelMax_, 8);
  EXPECT_EQ(chainLength(x->header), 2u);
  EXPECT_EQ(chainLength(h0->header), 1u);
}

TEST_F(ReservoirTest, AnEmptyLevelRangeIsInfeasibleAtPosting) {
  addInterval(Present, 0, 10, 0, 20);
  Reservoir* r = build({{StepAtStart, 0, ReservoirStepInput::kInputConstant, 2}});
  r->restrictLevel(packRange(kInt32Min, 5));
  // [kInt32Min, 5] met with [7, kInt32Max] is empty, and the throw happens at posting, before any
  // propagation.
  EXPECT_THROW(r->restrictLevel(packRange(7, kInt32Max)), InfeasibilityException);
}

// The idle reservoir is never restricted, so its pass never runs and its largest height stays 0.
TEST_F(ReservoirTest, OnlyARestrictedReservoirRunsItsPass) {
  addInterval(Present, 0, 10, 0, 20);
  addInterval(Present, 0, 10, 0, 20);
  Reservoir* idle = build({{StepAtStart, 0, ReservoirStepInput::kInputConstant, 2}});
  Reservoir* active = build({{StepAtStart, 1, ReservoirStepInput::kInputConstant, 3}});
  active->restrictLevel(packRange(0, 10));
  w().finishModel();
  ASSERT_EQ(w().propagate(), 0);
  // The refresh of a run sets the largest height.
  EXPECT_EQ(idle->maxAbsHeight_, 0);
  EXPECT_EQ(active->maxAbsHeight_, 3);
  // The active reservoir is left unqueued once propagation ends.
  EXPECT_EQ(active->header.queued, 0u);
}

TEST_F(ReservoirTest, RefreshDropsStepsThatCannotCountUntilUndone) {
  struct Case {
    const char* name;
    void (*change)(IntervalVar* x, IntVar* h);
  };
  // Each change makes step 1 unable to move the level: a zero height, an absent interval or an
  // absent height.
  const Case cases[] = {
      {"height fixed to 0", [](IntervalVar*, IntVar* h) { h->saveAndEnqueue(); h->min = h->max = 0; }},
      {"interval absent", [](IntervalVar* x, IntVar*) { x->assignAbsent(); }},
      {"height absent", [](IntervalVar*, IntVar* h) { h->assignAbsent(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    restartReservoir();
    IntervalVar* x = addInterval(Optional, 0, 10, 0, 20);
    IntVar* h = addInt(Optional, 0, 3);
    Reservoir* r = build({constantStep(5, 1), {StepAtEnd, 0, ReservoirStepInput::kInputVariable, 0}, constantStep(2, -1)});
    finish();
    r->refreshSteps();
    // Three steps with two items each give 6 live items before the change.
    ASSERT_EQ(r->liveCount_, 6u);
    const TrailMark mark = w().pushChoice();
    c.change(x, h);
    r->refreshSteps();
    // Only step 1's two items leave; the constant steps stay live.
    EXPECT_EQ(r->liveCount_, 4u);
    for (uint32_t i = 0; i < r->liveCount_; ++i) EXPECT_NE(r->steps_[i].stepIndex, 1u);
    // The drop is undone with the domains, so the next refresh counts 6 again.
    w().undoTo(mark);
    r->refreshSteps();
    EXPECT_EQ(r->liveCount_, 6u);
    // Back in key order: the end of x from 0, step 2 at 2, step 0 at 5, the end of x until 20; the
    // items of step 0 came back in the slots the drop left them in.
    std::vector<int32_t> keys;
    for (uint32_t i = 0; i < r->liveCount_; ++i) keys.push_back(r->steps_[i].key);
    EXPECT_EQ(keys, (std::vector<int32_t>{0, 2, 2, 5, 5, 20}));
  }
}

TEST_F(ReservoirTest, EqualKeysKeepTheirOrder) {
  IntervalVar* x = addInterval(Present, 0, 10, 0, 20);
  // Step 0's items take keys 0 and 10 from its start range, so they bracket both constant steps at
  // 5.
  Reservoir* r = build({{StepAtStart, 0, ReservoirStepInput::kInputConstant, 1}, constantStep(5, 2), constantStep(5, -1)});
  finish();
  r->refreshSteps();
  EXPECT_EQ(order(r), (std::vector<std::pair<uint32_t, uint8_t>>{{0, 0}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {0, 1}}));
  // Every key becomes 5: nothing moves past an equal key.
  x->assignStartRange(5, 5);
  // With every key at 5, the refresh keeps the previous order instead of reordering equal keys.
  r->refreshSteps();
  EXPECT_EQ(order(r), (std::vector<std::pair<uint32_t, uint8_t>>{{0, 0}, {1, 0}, {1, 1}, {2, 0}, {2, 1}, {0, 1}}));
}

TEST_F(ReservoirTest, SettledPrefixTakesWholeFixedGroupsButNeverTheLast) {
  // The start of x is fixed at 3, so the groups at 0 and 3 are fixed. The prefix level is 4 - 1 +
  // 2 = 5 over 3 steps, or 6 items, and the group at 7 stays out because it is the last.
  addInterval(Present, 3, 3, 3, 9);
  Reservoir* r = build({constantStep(0, 4), {StepAtStart, 0, ReservoirStepInput::kInputConstant, -1},
                        constantStep(3, 2), constantStep(7, -5)});
  r->restrictLevel(packRange(0, 10));
  finish();
  const TrailMark mark = w().pushChoice();
  ASSERT_TRUE(runLevelPass(r).ok);
  // Groups at 0 and 3 are fixed; the group at 7 is the last.
  EXPECT_EQ(r->settledCount_, 6u);
  EXPECT_EQ(r->settledLevel_, 5);
  // The settled prefix is trailed: undoing the choice resets both the count and the level.
  w().undoTo(mark);
  EXPECT_EQ(r->settledCount_, 0u);
  EXPECT_EQ(r->settledLevel_, 0);
}

// After x becomes absent, only step 0 remains live and it is all settled, so the pass still
// returns a list, with the level reason but no items.
TEST_F(ReservoirTest, AnAllSettledReservoirGivesAnEmptyList) {
  IntervalVar* x = addInterval(Optional, 4, 4, 4, 9);
  Reservoir* r = build({constantStep(0, 4), {StepAtStart, 0, ReservoirStepInput::kInputConstant, 3}});
  r->restrictLevel(packRange(0, 10));
  finish();
  ASSERT_TRUE(runLevelPass(r).ok);
  EXPECT_EQ(r->settledCount_, 2u);
  x->assignAbsent();
  const LevelOutcome out = runLevelPass(r);
  EXPECT_TRUE(out.ok);
  EXPECT_TRUE(out.items.empty());
  EXPECT_EQ(w().boundUpdateList_->reason, kReasonReservoirLevel);
  EXPECT_EQ(r->liveCount_, 2u);
  EXPECT_EQ(r->settledCount_, 2u);
}

// The deductions of the level pass, in list order.
TEST_F(ReservoirTest, LevelPassDeductions) {
  // Short names for the three height kinds used in the table below.
  constexpr uint8_t V = ReservoirStepInput::kInputVariable;
  constexpr uint8_t N = ReservoirStepInput::kInputNegated;
  constexpr uint8_t C = ReservoirStepInput::kInputConstant;
  struct Case {
    const char* name;
    int32_t levelMin, levelMax;
    // Interval 0: presence, start range, end range; integer 0: presence and range.
    PresenceStatus presence;
    int32_t sMin, sMax, eMin, eMax;
    PresenceStatus heightPresence;
    int32_t hMin, hMax;
    std::vector<StepSpec> steps;
    bool ok;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"a production at an end must come before a consumption", 0, kInt32Max, Present, 0, 20, 0, 20, Present, 0, 0,
       {constantStep(10, -5), {StepAtEnd, 0, C, 5}}, true, {"endMax x0 10"}},
      {"a consumption at a start must wait for a production", 0, kInt32Max, Present, 0, 20, 0, 40, Present, 0, 0,
       {constantStep(10, 5), {StepAtStart, 0, C, -5}}, true, {"startMin x0 10"}},
      {"a needed optional production becomes present", 0, kInt32Max, Optional, 0, 20, 0, 40, Present, 0, 0,
       {constantStep(10, -5), {StepAtStart, 0, C, 5}}, true,
       // Needed by the latest time and again by the height bound at the latest time.
       {"startMax x0 10", "intervalPresent x0 0", "intervalPresent x0 0"}},
      {"a variable height is bounded by the level", kInt32Min, 10, Present, 5, 5, 5, 9, Present, 0, 20,
       {{StepAtStart, 0, V, 0}}, true, {"intMax h0 10"}},
      {"a negated height is bounded on its variable", kInt32Min, 10, Present, 5, 5, 5, 9, Present, -20, 0,
       {{StepAtStart, 0, N, 0}}, true, {"intMin h0 -10"}},
      {"an optional constant height that cannot fit removes its interval", kInt32Min, 10, Optional, 5, 5, 5, 9, Present,
       0, 0, {constantStep(0, 8), {StepAtStart, 0, C, 5}}, true, {"startMin x0 2147483647"}},
      {"a fixed step above the maximum fails", kInt32Min, 5, Present, 0, 0, 0, 9, Present, 0, 0,
       {{StepAtStart, 0, C, 8}}, false, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case must give the same outcome under limit 0 and limit 128; items are compared only
    // for passes that succeed.
    for (int32_t limit : {0, 128}) {
      SCOPED_TRACE(limit);
      restartReservoir(limit);
      addInterval(c.presence, c.sMin, c.sMax, c.eMin, c.eMax);
      addInt(c.heightPresence, c.hMin, c.hMax);
      Reservoir* r = build(c.steps);
      r->restrictLevel(packRange(c.levelMin, c.levelMax));
      finish();
      const LevelOutcome out = runLevelPass(r);
      EXPECT_EQ(out.ok, c.ok);
      if (c.ok) {
        EXPECT_EQ(out.items, c.items);
      }
    }
  }
}

// The optional +5 at 5 cannot fit under 10 after +8, but that does not stop the fixed group at 0
// from settling at level 8.
TEST_F(ReservoirTest, AnOptionalStepThatCannotFitLeavesTheFixedPrefixSettled) {
  addInterval(Optional, 5, 5, 5, 9);
  Reservoir* r = build({constantStep(0, 8), {StepAtStart, 0, ReservoirStepInput::kInputConstant, 5}});
  r->restrictLevel(packRange(kInt32Min, 10));
  finish();
  ASSERT_TRUE(runLevelPass(r).ok);
  EXPECT_EQ(r->settledCount_, 2u);
  EXPECT_EQ(r->settledLevel_, 8);
}

// Random reservoirs: the tables (limit 128) and the staircases (limit 0) give the same lists.
TEST_F(ReservoirTest, TablesAndStaircasesAgree) {
  // The seed count scales with the test size; every seed gives one instance.
  const uint64_t seeds = test_scale::scaledCount(300);
  uint32_t deduced = 0;
  uint32_t failed = 0;
  for (uint32_t seed = 1; seed <= seeds; ++seed) {
    LevelOutcome outcomes[2];
    std::string instance;
    for (int variant = 0; variant < 2; ++variant) {
      restartReservoir(variant == 0 ? 128 : 0);
      // The generator is reseeded for each variant, so both limits see exactly the same draws and
      // build the same instance.
      std::mt19937 rng(seed);
      auto draw = [&](int32_t lo, int32_t hi) { return std::uniform_int_distribution<int32_t>(lo, hi)(rng); };
      const int32_t steps = draw(1, 10);
      std::vector<StepSpec> specs;
      instance.clear();
      for (int32_t i = 0; i < steps; ++i) {
        const auto presence = PresenceStatus(draw(0, 3) == 0 ? Optional : Present);
        const int32_t s = draw(0, 20);
        const int32_t e = s + draw(0, 10);
        // Starts lie in 0..28 and ends 0..10 after the earliest start, each with up to 8 of slack.
        addInterval(presence, s, s + draw(0, 8), e, e + draw(0, 8));
        const int32_t lo = draw(-20, 20);
        addInt(draw(0, 4) == 0 ? Optional : Present, lo, lo + draw(0, 10));
        const uint8_t timeKind = uint8_t(draw(0, 2));
        const uint8_t heightKind = uint8_t(draw(0, 2));
        // Step i uses interval i and integer i; every step still adds both variables, so the
        // indices stay aligned whatever kinds are drawn.
        specs.push_back({timeKind, timeKind == StepAtConstant ? draw(0, 30) : i, heightKind,
                         heightKind == ReservoirStepInput::kInputConstant ? draw(-20, 20) : i});
        instance += " step(" + std::to_string(timeKind) + "," + std::to_string(specs.back().time) + "," +
                    std::to_string(heightKind) + "," + std::to_string(specs.back().height) + ")";
      }
      Reservoir* r = build(specs);
      const int32_t levelMin = draw(-30, 0);
      // The level range has its minimum in -30..0 and a width of 0..60.
      r->restrictLevel(packRange(levelMin, levelMin + draw(0, 60)));
      finish();
      outcomes[variant] = runLevelPass(r);
    }
    ASSERT_EQ(outcomes[0].ok, outcomes[1].ok) << "seed " << seed << instance;
    ASSERT_EQ(outcomes[0].items, outcomes[1].items) << "seed " << seed << instance;
    // These counts check that random instances give both deductions and failures, not just empty
    // successful lists.
    deduced += !outcomes[0].items.empty();
    failed += !outcomes[0].ok;
  }
  // The instances exercise both deductions and failures.
  EXPECT_GT(deduced, seeds / 10);
  EXPECT_GT(failed, seeds / 30);
}

}  // namespace
}  // namespace morvane::worker
