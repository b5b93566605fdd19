/*
 * Tests the alternative-cost constraint: a cost equals the weight of the present option when main
 * is present, and 0 when main is absent. The fixture builds one main interval, one optional option
 * per weight and a full-range cost, and posts them together. The tests then decide presences or
 * narrow the cost and propagate again. Each behaviour runs twice: once with few enough options to
 * be stored inline, and once padded with absent options into the array form. Another test reads
 * the first callback record of each variable to check which propagate function posting attached.
 * An oracle case checks random instances against the plain definition.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/infeasibility_exception.h"
#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/model_building.h"
#include "engine/worker_fixture.h"
#include "oracle.h"
#include "propagators/interval/alternative_cost.h"

namespace morvane::worker {
namespace {

class AlternativeCostTest : public WorkerFixture {
public:
  IntervalVar* interval(PresenceStatus p) {
    // Each call takes the next variable index, so the intervals of one model are numbered in
    // creation order.
    return createIntervalVar(nextIndex_++, p, 0, 50, 0, 100, 5, 20, nullptr);
  }
  // Main, then one option per weight; `padding` absent options after them push the list past
  // the inline limit without changing what the constraint means.
  void post(PresenceStatus mainPresence, const std::vector<int32_t>& weights, uint32_t padding) {
    main_ = interval(mainPresence);
    options_.clear();
    std::vector<int32_t> all = weights;
    for (size_t i = 0; i < weights.size(); ++i) options_.push_back(interval(Optional));
    for (uint32_t i = 0; i < padding; ++i) {
      options_.push_back(interval(Absent));
      // Padding weights start at 1000, well apart from the test weights; since the padding options
      // are absent, their weights never reach the cost.
      all.push_back(1000 + int32_t(i));
    }
    // The cost starts with the whole value range, so every bound seen afterwards comes from the
    // constraint.
    cost_ = createAuxIntVar(packRange(kValueMin, kValueMax), Present);
    IntAlternativeCost::post(cost_, main_, options_.data(), uint32_t(options_.size()), all.data());
    // The model is finished only after posting, so runInitialPropagation in the steps sees the
    // constraint.
    finishWorkerModel();
  }
  void expectCost(int32_t lo, int32_t hi) {
    EXPECT_EQ(cost_->min, lo);
    EXPECT_EQ(cost_->max, hi);
  }
  static void decidePresence(IntervalVar* v, PresenceStatus p) {
    // Re-sets the start to its current bounds, so only the presence changes; it carries a search
    // reason and must report a change (1).
    ASSERT_EQ(v->setAttributeRange(AttrStart, packRange(v->startMin, v->startMax), p, kReasonSearch), 1);
  }
  void narrowCost(int32_t lo, int32_t hi) { ASSERT_EQ(cost_->setRange(lo, hi, Optional), 1); }
  // Returns the record of the first callback attached to a variable; the tests compare its
  // function pointer with the expected propagate function, or with nullptr once the callback is
  // switched off.
  VarCallback* firstRecord(VarHeader& h) { return w().callbackAllocator_.at<VarCallback>(h.firstCallback); }

  uint32_t nextIndex_ = 0;
  IntervalVar* main_ = nullptr;
  std::vector<IntervalVar*> options_;
  IntVar* cost_ = nullptr;
};

// Every behaviour once in the inline form (3 options) and once in the array form (the same
// options and 6 absent ones: 9 in all).
TEST_F(AlternativeCostTest, BehavesAlikeInlineAndInTheArray) {
  struct Case {
    const char* name;
    PresenceStatus main;
    std::vector<int32_t> weights;
    std::function<void(AlternativeCostTest&)> steps;
  };
  // Weights 3, 7 and 5 are out of order, so "first in list order" (option 1, weight 7, before
  // option 2, weight 5) differs from the smallest or largest weight.
  const Case cases[] = {
      {"present main: the cost lies within the weights", Present, {3, 7, 5},
       [](AlternativeCostTest& t) {
         ASSERT_EQ(runInitialPropagation(), 0);
         t.expectCost(3, 7);
       }},
      {"a cost range that excludes weights makes those options absent", Present, {3, 7, 5},
       [](AlternativeCostTest& t) {
         ASSERT_EQ(runInitialPropagation(), 0);
         t.narrowCost(4, 6);
         ASSERT_EQ(thisWorker().propagate(), 0);
         EXPECT_TRUE(t.options_[0]->isAbsent());
         EXPECT_TRUE(t.options_[1]->isAbsent());
         EXPECT_TRUE(t.options_[2]->isOptional());
         t.expectCost(5, 5);
       }},
      {"bounds of the cost range are inclusive", Present, {3, 7, 5},
       [](AlternativeCostTest& t) {
         ASSERT_EQ(runInitialPropagation(), 0);
         t.narrowCost(3, 5);
         ASSERT_EQ(thisWorker().propagate(), 0);
         EXPECT_TRUE(t.options_[0]->isOptional());
         EXPECT_TRUE(t.options_[1]->isAbsent());
         EXPECT_TRUE(t.options_[2]->isOptional());
         t.expectCost(3, 5);
       }},
      {"a present option fixes the cost and switches its callback off until an undo", Present, {3, 7, 5},
       [](AlternativeCostTest& t) {
         ASSERT_EQ(runInitialPropagation(), 0);
         // The choice mark lets undoTo roll back both the cost and the disabled callback of the
         // present option.
         const TrailMark m = thisWorker().pushChoice();
         decidePresence(t.options_[2], Present);
         ASSERT_EQ(thisWorker().propagate(), 0);
         t.expectCost(5, 5);
         EXPECT_EQ(t.firstRecord(t.options_[2]->header)->function, nullptr);
         thisWorker().undoTo(m);
         EXPECT_NE(t.firstRecord(t.options_[2]->header)->function, nullptr);
         t.expectCost(3, 7);
       }},
      {"two present options: the first in list order decides", Present, {3, 7, 5},
       [](AlternativeCostTest& t) {
         ASSERT_EQ(runInitialPropagation(), 0);
         decidePresence(t.options_[2], Present);
         // Two present options do not fail here; the cost takes the weight of the earlier one in
         // the list, 7. The oracle rules such states out through its assumed predicate.
         decidePresence(t.options_[1], Present);
         ASSERT_EQ(thisWorker().propagate(), 0);
         t.expectCost(7, 7);
       }},
      {"a present option whose weight the cost excludes fails", Present, {3, 7, 5},
       [](AlternativeCostTest& t) {
         ASSERT_EQ(runInitialPropagation(), 0);
         t.narrowCost(4, 6);
         decidePresence(t.options_[0], Present);
         EXPECT_EQ(thisWorker().propagate(), 1);
       }},
      {"present main with every option absent fails", Present, {3, 7},
       [](AlternativeCostTest& t) {
         ASSERT_EQ(runInitialPropagation(), 0);
         decidePresence(t.options_[0], Absent);
         decidePresence(t.options_[1], Absent);
         EXPECT_EQ(thisWorker().propagate(), 1);
       }},
      {"optional main: 0 stays possible; a cost without 0 makes main present", Optional, {3, 7},
       [](AlternativeCostTest& t) {
         ASSERT_EQ(runInitialPropagation(), 0);
         // An optional main can still be absent, which would give cost 0, so 0 joins the weights'
         // range [3, 7].
         t.expectCost(0, 7);
         t.narrowCost(2, 9);
         ASSERT_EQ(thisWorker().propagate(), 0);
         EXPECT_TRUE(t.main_->isPresent());
         t.expectCost(3, 7);
       }},
      {"optional main made absent: the cost is 0", Optional, {3, 7},
       [](AlternativeCostTest& t) {
         ASSERT_EQ(runInitialPropagation(), 0);
         decidePresence(t.main_, Absent);
         ASSERT_EQ(thisWorker().propagate(), 0);
         t.expectCost(0, 0);
       }},
      {"absent main at posting: the cost is 0", Absent, {3, 7},
       [](AlternativeCostTest& t) {
         ASSERT_EQ(runInitialPropagation(), 0);
         t.expectCost(0, 0);
       }},
      {"optional main, every option absent: cost 0, main left optional", Optional, {3, 7},
       [](AlternativeCostTest& t) {
         ASSERT_EQ(runInitialPropagation(), 0);
         decidePresence(t.options_[0], Absent);
         decidePresence(t.options_[1], Absent);
         ASSERT_EQ(thisWorker().propagate(), 0);
         t.expectCost(0, 0);
         EXPECT_TRUE(t.main_->isOptional());
       }},
      {"optional main, a present option makes main present", Optional, {3, 7},
       [](AlternativeCostTest& t) {
         ASSERT_EQ(runInitialPropagation(), 0);
         decidePresence(t.options_[1], Present);
         ASSERT_EQ(thisWorker().propagate(), 0);
         EXPECT_TRUE(t.main_->isPresent());
         t.expectCost(7, 7);
       }},
  };
  for (uint32_t padding : {0u, 6u}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (padding ? " (array)" : " (inline)"));
      // A fresh fixture per row and per form, so no variable, constraint or trail entry carries
      // over between rows.
      TearDown();
      SetUp();
      post(c.main, c.weights, padding);
      c.steps(*this);
    }
  }
}

TEST_F(AlternativeCostTest, PostingChoosesTheFormAndMakesTheCostPresent) {
  struct Case {
    PresenceStatus main;
    uint32_t options;
    CallbackFn onCost, onOption;
  };
  // Up to 7 options use the inline callbacks (suffix I) and 8 use the array ones (A). P is chosen
  // only for a main present at posting; an optional or absent main gets O, and the main's own
  // callback is then the option one.
  const Case cases[] = {
      {Present, 0, IntAlternativeCost::propagateFromCost_PI, nullptr},
      {Present, 7, IntAlternativeCost::propagateFromCost_PI, IntAlternativeCost::propagateFromOption_PI},
      {Present, 8, IntAlternativeCost::propagateFromCost_PA, IntAlternativeCost::propagateFromOption_PA},
      {Optional, 0, IntAlternativeCost::propagateFromCost_OI, IntAlternativeCost::propagateFromOption_OI},
      {Optional, 7, IntAlternativeCost::propagateFromCost_OI, IntAlternativeCost::propagateFromOption_OI},
      {Absent, 8, IntAlternativeCost::propagateFromCost_OA, IntAlternativeCost::propagateFromOption_OA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.options) + " options, main presence " + std::to_string(c.main));
    TearDown();
    SetUp();
    main_ = interval(c.main);
    options_.clear();
    std::vector<int32_t> weights;
    for (uint32_t i = 0; i < c.options; ++i) {
      options_.push_back(interval(Optional));
      weights.push_back(int32_t(i));
    }
    // Created optional on purpose: posting must make the cost present.
    cost_ = createAuxIntVar(packRange(-5, 50), Optional);
    IntAlternativeCost::post(cost_, main_, options_.data(), c.options, weights.data());
    EXPECT_TRUE(cost_->isPresent());
    EXPECT_EQ(firstRecord(cost_->header)->function, c.onCost);
    for (IntervalVar* o : options_) EXPECT_EQ(firstRecord(o->header)->function, c.onOption);
    if (c.main == Present) {
      // A main that is present at posting gets no callback at all.
      EXPECT_EQ(main_->header.firstCallback, kNoCallback);
    } else {
      EXPECT_EQ(firstRecord(main_->header)->function, c.onOption);
    }
    if (c.options == 7) {
      // The whole list inline: the record of the last option holds its own weight.
      const auto* r = reinterpret_cast<const AlternativeCostData*>(firstRecord(options_[6]->header));
      EXPECT_EQ(r->count, 7u);
      // Weights here equal option indices, so the last inline entry holding weight 6 shows the
      // list was stored in full.
      EXPECT_EQ(r->options[6].weight, 6);
    }
  }
}

TEST_F(AlternativeCostTest, AnAbsentCostMakesTheModelInfeasible) {
  main_ = interval(Present);
  IntervalVar* option = interval(Optional);
  const int32_t weight = 4;
  IntVar* cost = createAuxIntVar(packRange(0, 9), Absent);
  // Posting makes the cost present, so an already absent cost cannot be satisfied and posting
  // throws.
  EXPECT_THROW(IntAlternativeCost::post(cost, main_, &option, 1, &weight), InfeasibilityException);
}

}  // namespace

namespace interval_oracle {
namespace {

// Interval 0 is main, 1..n the options; the integer is the cost. Posted on each instance's
// domains, so that both families (main present or not at posting) are checked.
Case alternativeCostCase(uint32_t n) {
  // Weights span -2 to 6, which equals the int range below, so every weight is a possible cost; 3
  // appears twice, so options can share a weight.
  static const int32_t kWeights[] = {3, -1, 3, 0, 5, 2, 4, 1, 6, -2};
  Case c;
  c.name = "alternative cost over " + std::to_string(n);
  c.intervals = n + 1;
  c.randomIntervals = n + 1;
  c.ints = 1;
  c.intMin = -2;
  c.intMax = 6;
  // The constraint is posted on each instance's own domains, so both a main present at posting and
  // one that is not are checked.
  c.postOnDomains = true;
  c.randomInstances = 60;
  c.randomTimeMax = 10;
  c.budget = 300;
  c.fixedBudget = 400;
  c.searchInstances = 10;
  // With four or more options, the time and length bounds shrink and the budgets and search
  // instances drop.
  if (n >= 4) {
    c.timeMax = 3;
    c.lengthMax = 1;
    c.budget = 150;
    c.searchInstances = 5;
  }
  c.post = [n](const std::vector<IntervalVar*>& v, const std::vector<IntVar*>& ints) {
    IntAlternativeCost::post(ints[0], v[0], v.data() + 1, n, kWeights);
  };
  // The alternative beside it: an option present makes main present, and only one can be.
  c.assumed = [n](const Assignment& a) {
    uint32_t present = 0;
    for (uint32_t i = 1; i <= n; ++i) present += a.intervals[i].present;
    // Allows at most one present option, and none when main is absent.
    return present <= (a.intervals[0].present ? 1u : 0u);
  };
  c.holds = [n](const Assignment& a) {
    const int32_t cost = a.ints[0].value;
    // An absent main requires cost 0; otherwise the first present option's weight decides. A
    // present main with no present option never holds, which matches the failure case above.
    if (!a.intervals[0].present) return cost == 0;
    for (uint32_t i = 1; i <= n; ++i) {
      if (a.intervals[i].present) return cost == kWeights[i - 1];
    }
    return false;
  };
  return c;
}

class AlternativeCostOracleTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(AlternativeCostOracleTest, CostOfThePresentOption) { checkOracle(alternativeCostCase(GetParam())); }

// 1 to 3 options inline; 8 in the array.
INSTANTIATE_TEST_SUITE_P(Sizes, AlternativeCostOracleTest, ::testing::Values(1u, 2u, 3u, 8u));

}  // namespace
}  // namespace interval_oracle
}  // namespace morvane::worker
