/*
 * Exercises the pool of solutions that the LNS part of the worker keeps, through the worker
 * fixture: insertion that keeps each origin's best, ordering and replacement of the worst, tier
 * sizes and thresholds computed from the parameters, the draw of a start solution, the bandit's
 * choices and learning, the saturating conversions and the fail-limit menu, and a golden trace of
 * step choice. Every fixture test builds an empty model and sets the tiers before it inserts
 * anything. The helpers read the pool front to back, best first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "lns_fixture.h"

namespace morvane::worker {
namespace {

using testing::LnsFixture;

class SolutionPoolTest : public LnsFixture {
protected:
  // start and finish build an empty model; setPoolTiers runs before any insertion, since the tier
  // ends it computes bound the pool (the full-pool test sees it hold at most tierEnd_[2] entries).
  void SetUp() override {
    start();
    finish();
    lns().setPoolTiers();
  }
  // A single-level solution of that value, tagged with the given origin and 0 as the tag's second
  // field.
  void add(double value, int32_t origin) { lns().insertSolution(valued(value), SolutionTag{origin, 0}); }
  std::vector<double> values() {
    std::vector<double> out;
    for (uint32_t k = 0; k < lns().pool_.size(); ++k) {
      out.push_back(lns().pool_[k].solution->objectiveValue().level(0));
    }
    return out;
  }
  std::vector<int32_t> origins() {
    std::vector<int32_t> out;
    for (uint32_t k = 0; k < lns().pool_.size(); ++k) out.push_back(lns().pool_[k].origin);
    return out;
  }
};

TEST_F(SolutionPoolTest, OneEntryPerOriginKeepsItsBestSolution) {
  add(10, 1);
  add(20, 2);
  add(30, 3);
  EXPECT_EQ(values(), (std::vector<double>{10, 20, 30}));
  add(30, 2);  // not better than its origin's 20: freed
  EXPECT_EQ(values(), (std::vector<double>{10, 20, 30}));
  add(5, 3);  // replaces 30 in place and moves up to the front
  EXPECT_EQ(values(), (std::vector<double>{5, 10, 20}));
  EXPECT_EQ(origins(), (std::vector<int32_t>{3, 1, 2}));
  // Inserting does not choose a start: no start solution is set and no repeats of one are pending.
  EXPECT_EQ(lns().sameStartLeft_, 0u);
  EXPECT_EQ(lns().startSolution_, nullptr);
}

TEST_F(SolutionPoolTest, FullPoolReplacesItsWorstByOneNotWorse) {
  // With the default parameters the last tier ends at 18, so 18 distinct origins fill the pool.
  ASSERT_EQ(lns().tierEnd_[2], 18u);
  for (int32_t i = 0; i < 18; ++i) add(100 + i, i);
  add(200, 100);  // worse than the worst: freed
  EXPECT_EQ(lns().pool_.size(), 18u);
  EXPECT_EQ(values().back(), 117);
  add(117, 101);  // as good as the worst: takes its place with its own origin
  EXPECT_EQ(values().back(), 117);
  EXPECT_EQ(origins().back(), 101);
  add(50, 102);  // replaces the worst and moves to the front
  EXPECT_EQ(values().front(), 50);
  EXPECT_EQ(origins().front(), 102);
  EXPECT_EQ(lns().pool_.size(), 18u);
}

// Equal values keep their insertion order: each new tie goes behind the ones already there.
TEST_F(SolutionPoolTest, SiftUpIsOnePassThatKeepsTiesInPlace) {
  add(10, 1);
  add(10, 2);
  add(10, 3);
  EXPECT_EQ(origins(), (std::vector<int32_t>{1, 2, 3}));
  add(10, 4);
  EXPECT_EQ(origins(), (std::vector<int32_t>{1, 2, 3, 4}));
}

// Several levels: the pool orders as the master keeps its best, level by level, whether or not
// the tied earlier levels lie within tolerance of the known bound (here 4 is far above 2).
TEST_F(SolutionPoolTest, LexicographicValuesOrderedLevelByLevel) {
  w().objectiveBound_ = ObjectiveValue::levels(std::vector<double>{2, 2, 0}, true);
  const double absent = ObjectiveValue::absentLevel();
  auto addLevels = [&](std::vector<double> levels, int32_t origin) {
    lns().insertSolution(Solution::create(0, 0, ObjectiveValue::levels(levels, true)), SolutionTag{origin, 0});
  };
  auto level = [&](uint32_t k, uint32_t i) { return lns().pool_[k].solution->objectiveValue().level(i); };
  addLevels({4, 3, 0}, 1);
  addLevels({4, 2, 2}, 1);  // better at the second level: replaces its origin's entry
  addLevels({4, 2, absent}, 2);  // an absent level is worst
  addLevels({4, 1, 9}, 3);
  addLevels({5, 0, 0}, 4);
  ASSERT_EQ(lns().pool_.size(), 4u);
  // Worked order: origin 3 leads with 1 at the second level; origin 1's {4, 2, 2} beats origin 2's
  // {4, 2, absent} at the third; origin 4's 5 at the first level is worst.
  EXPECT_EQ(origins(), (std::vector<int32_t>{3, 1, 2, 4}));
  EXPECT_EQ(level(1, 1), 2);
  EXPECT_EQ(level(1, 2), 2);
  addLevels({4, 2, 3}, 1);  // worse than its origin's entry: freed
  EXPECT_EQ(level(1, 2), 2);
}

TEST_F(SolutionPoolTest, TiersAndPortionArmsFromDefaults) {
  EXPECT_EQ(lns().tierEnd_[0], 1u);
  EXPECT_EQ(lns().tierEnd_[1], 8u);
  EXPECT_EQ(lns().tierEnd_[2], 18u);
  // Thresholds are 32-bit draw limits; the acceptance threshold stands at the largest 32-bit
  // value.
  EXPECT_EQ(lns().tierThreshold_[0], 3650722200u);
  EXPECT_EQ(lns().tierThreshold_[1], 4080218930u);
  EXPECT_EQ(lns().acceptThreshold_, 4294967295u);
  // With 100 intervals, six arms over seven bounds: the first two arms weigh 100 with q 1.0 and
  // the other four weigh 10 with q 0, totalling 100 + 100 + 4 × 10 = 240.
  lns().setPortionArms(100);
  const double bounds[7] = {0.05, 0.1, 0.2, 0.4, 0.5, 0.7, 1.0};
  for (int i = 0; i < 7; ++i) EXPECT_DOUBLE_EQ(lns().portionBounds_[i], bounds[i]) << i;
  const uint32_t weights[6] = {100, 100, 10, 10, 10, 10};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(lns().portionBandit_.weight[i], weights[i]) << i;
    EXPECT_EQ(lns().portionBandit_.q[i], i < 2 ? 1.0 : 0.0) << i;
  }
  EXPECT_EQ(lns().portionBandit_.totalWeight, 240u);
  for (uint32_t m : {0u, 1u}) {
    // With 0 or 1 intervals every bound collapses to 1.0 and each of the six arms weighs 10, 60 in
    // all.
    lns().setPortionArms(m);
    for (double b : lns().portionBounds_) EXPECT_EQ(b, 1.0);
    EXPECT_EQ(lns().portionBandit_.totalWeight, 60u);  // every arm handicapped
  }
  uint32_t menu[7];
  // From 1000 the first entry is 600 and each of the next five halves its predecessor, 37.5
  // rounding to 38; the seventh is 0.
  lns().failLimitMenu(1000, menu);
  const uint32_t expected[7] = {600, 300, 150, 75, 38, 19, 0};
  for (int i = 0; i < 7; ++i) EXPECT_EQ(menu[i], expected[i]) << i;
}

TEST_F(SolutionPoolTest, TierRules) {
  struct Case {
    uint32_t size2, size3;
    double effort2, effort3;
    uint32_t end[3];
    uint32_t threshold[2];
  } cases[] = {
      {7, 10, 0.1, 0.05, {1, 8, 18}, {3650722200u, 4080218930u}},
      {0, 0, 0.1, 0.05, {1, 1, 1}, {4294967295u, 4294967295u}},
      {0, 10, 0.1, 0.05, {1, 11, 11}, {4080218930u, 4294967295u}},  // tier 3 becomes the second
      {7, 10, 0, 0.05, {1, 11, 11}, {4080218930u, 4294967295u}},
      {7, 10, 0.6, 0.5, {1, 8, 18}, {0u, 2576980377u}},              // no effort left for tier 1
      {7, 10, std::numeric_limits<double>::quiet_NaN(), 0, {1, 8, 8}, {0u, 0u}},
  };
  // Each case rewrites the four tier parameters and recomputes; ends are cumulative, for example
  // 1, 1 + 7 = 8, 8 + 10 = 18. A zero size or zero effort for tier 2 lets tier 3 take its place
  // (end 1 + 10 = 11); efforts summing past 1 leave tier 1 a threshold of 0.
  for (const Case& c : cases) {
    WorkerParameters& p = w().params_;
    p.lnsTier2Size = c.size2;
    p.lnsTier3Size = c.size3;
    p.lnsTier2Effort = c.effort2;
    p.lnsTier3Effort = c.effort3;
    lns().setPoolTiers();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lns().tierEnd_[i], c.end[i]) << c.size2 << " " << c.size3;
    for (int i = 0; i < 2; ++i) EXPECT_EQ(lns().tierThreshold_[i], c.threshold[i]) << c.effort2;
  }
}

TEST_F(SolutionPoolTest, WithoutSecondAndThirdTiersTheStartIsDrawnUniformly) {
  w().params_.lnsTier1Size = 4;
  w().params_.lnsTier2Size = 0;
  w().params_.lnsTier3Size = 0;
  lns().setPoolTiers();
  // Six origins into a four-entry pool: only the values 10 to 13 remain, so each of the 4000 draws
  // should land near 1000 times per entry.
  for (int32_t i = 0; i < 6; ++i) add(10 + i, i);
  EXPECT_EQ(lns().pool_.size(), 4u);
  uint32_t counts[4] = {};
  for (int i = 0; i < 4000; ++i) {
    lns().chooseStartSolution();
    ++counts[lns().startEntry_];
  }
  for (uint32_t c : counts) EXPECT_NEAR(c, 1000, 150);
}

TEST_F(SolutionPoolTest, EntriesTiedWithATiersLastJoinIt) {
  // Tier 1 is entry 0 alone; entries 1 and 2 tie with it and join its draw; 3 never does.
  w().params_.lnsTier2Effort = 0.000001;
  w().params_.lnsTier3Effort = 0.000001;
  lns().setPoolTiers();
  add(10, 1);
  add(10, 2);
  add(10, 3);
  add(11, 4);
  std::set<uint32_t> starts;
  for (int i = 0; i < 300; ++i) {
    lns().chooseStartSolution();
    starts.insert(lns().startEntry_);
  }
  EXPECT_EQ(starts, (std::set<uint32_t>{0, 1, 2}));
}

TEST_F(SolutionPoolTest, SecondThresholdZeroPicksTheFirstTier) {
  lns().tierThreshold_[1] = 0;  // nothing to draw below: the first tier
  add(10, 1);
  add(11, 2);
  for (int i = 0; i < 50; ++i) {
    lns().chooseStartSolution();
    EXPECT_EQ(lns().startEntry_, 0u);
  }
}

// The first init argument 0 makes choose exploit only; update blends q as 0.1 × reward + 0.9 × q,
// so arm 0 starting at 1.0 with reward 0 drops to 0.9 and arm 1, still at 1.0, wins next.
TEST(LnsBanditTest, ExploitationAndLearning) {
  LnsBandit<3> b;
  b.init(0.0, 0.1, 1.0);
  Random r;
  r.seed(1, 0);
  EXPECT_EQ(b.choose(r), 0u);  // ties go to arm 0
  b.update(0, 0);
  EXPECT_EQ(b.q[0], 0.9);
  EXPECT_EQ(b.choose(r), 1u);
  b.q[0] = -5;  // arm 0 counts as -1
  b.q[1] = -1;
  b.q[2] = -2;
  EXPECT_EQ(b.choose(r), 0u);
  b.q[2] = -0.5;
  EXPECT_EQ(b.choose(r), 2u);
  // Reward 1 on q −0.5 gives 0.1 + 0.9 × (−0.5) = −0.35; fma is used so the expected value rounds
  // as a fused multiply-add does.
  b.update(2, 1);
  EXPECT_EQ(b.q[2], std::fma(0.1, 1.0, 0.9 * -0.5));
  // Always exploring, with every weight 0: nothing to explore, so the choice exploits.
  b.init(1.0, 0.1, 0.5);
  b.q[1] = 0.7;
  for (uint32_t& wgt : b.weight) wgt = 0;
  b.totalWeight = 0;
  EXPECT_EQ(b.choose(r), 1u);
  // Always exploring with one weighted arm.
  b.weight[2] = 5;
  b.totalWeight = 5;
  EXPECT_EQ(b.choose(r), 2u);
}

// Infinity saturates to the maximum, NaN and negatives map to 0, fractions truncate (37.9 gives
// 37), and the 64-bit sum clamps instead of wrapping.
TEST(LnsSaturation, DoubleCountsNeverOverflow) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(saturateU32(inf), 4294967295u);
  EXPECT_EQ(saturateU32(nan), 0u);
  EXPECT_EQ(saturateU32(-3), 0u);
  EXPECT_EQ(saturateU32(37.9), 37u);
  EXPECT_EQ(saturateU64(inf), ~uint64_t(0));
  EXPECT_EQ(saturateU64(nan), 0u);
  EXPECT_EQ(saturateU64(1e30), ~uint64_t(0));
  EXPECT_EQ(saturatingAdd(~uint64_t(0) - 1, 5), ~uint64_t(0));
  EXPECT_EQ(saturatingAdd(3, 5), 8u);
}

TEST_F(SolutionPoolTest, InfiniteFailLimitFactorsSaturateTheMenu) {
  const double inf = std::numeric_limits<double>::infinity();
  w().params_.lnsFailLimitCoefficient = inf;
  uint32_t menu[7];
  lns().failLimitMenu(100, menu);
  // The infinite coefficient saturates the first six entries; the seventh stays 0 as in the
  // default menu.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(menu[i], 4294967295u);
  EXPECT_EQ(menu[6], 0u);
  // Infinity times 0 is NaN under IEEE arithmetic, and every entry then comes out 0.
  w().params_.lnsStepFailLimitFactor = 0;  // infinity times 0
  lns().failLimitMenu(100, menu);
  for (uint32_t m : menu) EXPECT_EQ(m, 0u);
}

// Pins the draw order of step choice (fail-limit index, heuristic epsilon and arm, portion
// epsilon and arm, portion position, cut): 20 steps from seed 1 with rewards on every third.
// Each line: start entry, portion arm, step.
TEST_F(SolutionPoolTest, ChooseStepGolden) {
  // 100 intervals give the portion arms distinct bounds, and two entries let the start be 0 or 1;
  // any change to the number or order of random draws shifts every later golden line.
  w().nbModelIntervals_ = 100;
  lns().setPortionArms(100);
  add(10, 1);
  add(12, 2);
  const char* const golden[] = {
      "0 0 StructuralNH(0.0573603, 1, 1), StartMinEndMaxHeuristics, failLimit=9",
      "0 0 StructuralNH(0.077681, 1, 1), StartMinEndMaxHeuristics, Cut, failLimit=70",
      "0 1 StructuralNH(0.152358, 1, 1), StartMaxEndMinHeuristics, failLimit=140",
      "0 0 StructuralNH(0.0699888, 1, 1), StartMinStartMaxHeuristics, failLimit=9",
      "0 0 StructuralNH(0.0930754, 1, 1), StartMinStartMaxHeuristics, failLimit=18",
      "1 1 StructuralNH(0.139938, 1, 1), StartMinLengthMinHeuristics, failLimit=35",
      "1 0 StructuralNH(0.0563874, 1, 1), StartMinCombinedHeuristics, Cut, failLimit=18",
      "1 0 StructuralNH(0.0737735, 1, 1), StartMinCombinedHeuristics, Cut, failLimit=0",
      "1 1 StructuralNH(0.151314, 1, 1), StartMinOnlyHeuristics, Cut, failLimit=35",
      "1 0 StructuralNH(0.05607, 1, 1), MinSlackHeuristics, Cut, failLimit=9",
      "0 0 StructuralNH(0.0660455, 1, 1), MinSlackHeuristics, failLimit=70",
      "0 1 StructuralNH(0.150708, 1, 1), PriorityHeuristics, failLimit=9",
      "0 0 StructuralNH(0.0938359, 1, 1), EndMinHeuristics, failLimit=70",
      "0 0 StructuralNH(0.0706501, 1, 1), EndMinHeuristics, failLimit=140",
      "0 0 StructuralNH(0.0863684, 1, 1), StartMinEndMaxHeuristics, failLimit=9",
      "0 1 StructuralNH(0.124963, 1, 1), StartMinStartMaxHeuristics, Cut, failLimit=140",
      "0 0 StructuralNH(0.092867, 1, 1), StartMinStartMaxHeuristics, Cut, failLimit=9",
      "0 1 StructuralNH(0.176393, 1, 1), StartMinLengthMinHeuristics, failLimit=18",
      "0 4 StructuralNH(0.596574, 1, 1), StartMinCombinedHeuristics, failLimit=9",
      "0 1 StructuralNH(0.1018, 1, 1), StartMinCombinedHeuristics, failLimit=70",
  };
  for (int i = 0; i < 20; ++i) {
    lns().chooseStep();
    std::ostringstream out;
    // Each line prints the chosen start entry, the portion arm, then the step as printStep writes
    // it.
    out << lns().startEntry_ << " " << lns().portionArm_ << " ";
    LNS::printStep(out, lns().step_);
    EXPECT_EQ(out.str(), golden[i]) << "step " << i;
    // Steps 0, 3, 6 and so on count as improvements and the rest found no solution; updating the
    // bandits after every step feeds that outcome into the next choice, so the golden lines depend
    // on it.
    lns().lastOutcome_ = i % 3 == 0 ? LnsOutcome::Improved : LnsOutcome::NoSolution;
    lns().updateBandits();
  }
}

}  // namespace
}  // namespace morvane::worker
