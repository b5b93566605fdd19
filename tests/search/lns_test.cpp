#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

#include "lns_fixture.h"

namespace morvane::worker {
namespace {

using testing::LnsFixture;

class LnsTest : public LnsFixture {
protected:
  // Three chained intervals of lengths 2, 3 and 4 in [0, 100] under a makespan: optimum 9, which
  // the improving cut refutes at the root.
  void chain(WorkerParameters params = WorkerParameters{}) {
    start(params);
    IntervalVar* a = interval(0, 100, 2, 2);
    IntervalVar* b = interval(0, 100, 3, 3);
    IntervalVar* c = interval(0, 100, 4, 4);
    endBeforeStart(a, b);
    endBeforeStart(b, c);
    makespan({a, b, c});
    finish();
  }
  // A chain of n intervals of length 1 in [0, 1000] under a makespan. From 71 intervals on, no
  // portion frees them all, so no regular step searches the whole problem.
  void longChain(uint32_t n, WorkerParameters params = WorkerParameters{}) {
    start(params);
    std::vector<IntervalVar*> tasks;
    for (uint32_t i = 0; i < n; ++i) tasks.push_back(interval(0, 1000, 1, 1));
    for (uint32_t i = 1; i < n; ++i) endBeforeStart(tasks[i - 1], tasks[i]);
    makespan({tasks.back()});
    finish();
  }
  // Four free intervals and no objective: nothing is ever proved.
  void freeIntervals(WorkerParameters params = WorkerParameters{}) {
    start(params);
    for (int i = 0; i < 4; ++i) interval(0, 20, 1, 3);
    finish();
  }
};

TEST_F(LnsTest, ChainIsSolvedAndProvedWithTheMergedBound) {
  chain();
  lns().run();
  std::vector<ToMasterMessage> messages = drain();
  auto solutions = ofKind<ToMasterSolutionFound>(messages);
  auto proofs = ofKind<ToMasterProofFound>(messages);
  ASSERT_FALSE(solutions.empty());
  EXPECT_EQ(solutions.back()->solution->objectiveValue().level(0), 9);
  ASSERT_EQ(proofs.size(), 1u);
  EXPECT_EQ(proofs[0]->bound.level(0), 9);
  EXPECT_EQ(w().objectiveBound_.level(0), 9);
  // One entry per heuristic that found the optimum, best first.
  ASSERT_GE(lns().pool_.size(), 1u);
  EXPECT_EQ(lns().pool_[0].solution->objectiveValue().level(0), 9);
  // The whole run left the root as it found it.
  EXPECT_EQ(w().trail_.mark(), lns().rootMark_);
}

TEST_F(LnsTest, StepsAfterTheFirstSolutionFollowTheParameter) {
  // The first dive finds the optimum 9: -1 ends the phase after that step, 0 after its pass, 2
  // runs one more pass and a final one from the best solution under the improving cut, whose
  // first step fails at the root and proves.
  struct Case {
    int32_t after;
    uint64_t steps;
    bool goesOn;
  } cases[] = {{-1, 1, true}, {0, 9, true}, {2, 18, false}};
  for (const Case& c : cases) {
    WorkerParameters params;
    params.lnsIterationsAfterFirstSolution = c.after;
    chain(params);
    lns().prepare();
    EXPECT_EQ(lns().findFirstSolution(), c.goesOn) << c.after;
    EXPECT_EQ(lnsSteps(), c.steps) << c.after;
    EXPECT_EQ(lns().pool_.size() > 0, true);
    std::vector<ToMasterMessage> messages = drain();
    EXPECT_EQ(ofKind<ToMasterProofFound>(messages).size(), c.goesOn ? 0u : 1u) << c.after;
    stop();
  }
}

TEST_F(LnsTest, WithoutObjectiveTheFirstSolutionEndsTheRun) {
  freeIntervals();
  lns().run();
  EXPECT_EQ(lnsSteps(), 1u);
  std::vector<ToMasterMessage> messages = drain();
  EXPECT_EQ(ofKind<ToMasterSolutionFound>(messages).size(), 1u);
  EXPECT_TRUE(ofKind<ToMasterProofFound>(messages).empty());
}

TEST_F(LnsTest, WithoutSolutionsThePassesGrowTheirFailLimit) {
  // An interval whose every start fails: no pass finds anything; a worker fail limit ends it.
  WorkerParameters params;
  params.workerFailLimit = 2000;
  start(params);
  IntervalVar* a = interval(0, 3, 1, 1);
  for (int32_t s = 0; s <= 3; ++s) forbidStart(a, s);
  interval(0, 3, 1, 1);
  finish();
  lns().prepare();
  EXPECT_FALSE(lns().findFirstSolution());
  EXPECT_EQ(lns().pool_.size(), 0u);
  // Pass 0 dives; later passes search their tree to the end, which proves infeasibility.
  std::vector<ToMasterMessage> messages = drain();
  EXPECT_EQ(ofKind<ToMasterProofFound>(messages).size(), 1u);
}

TEST_F(LnsTest, StepLimitEndsTheRunAfterExactlyThatManySteps) {
  // One first-solution step, no dive, then regular steps, which never prove.
  WorkerParameters params;
  params.workerLNSStepLimit = 10;
  params.lnsIterationsAfterFirstSolution = -1;
  params.lnsDivingLimit = 0;
  longChain(71, params);
  lns().run();
  EXPECT_EQ(lnsSteps(), 10u);
  std::vector<ToMasterMessage> messages = drain();
  EXPECT_TRUE(ofKind<ToMasterProofFound>(messages).empty());
}

TEST_F(LnsTest, InfiniteFailLimitFactorsRunClean) {
  // Every fail count and budget saturates instead of overflowing.
  const double inf = std::numeric_limits<double>::infinity();
  WorkerParameters params;
  params.workerLNSStepLimit = 60;
  params.lnsFailLimitCoefficient = inf;
  params.lnsStepFailLimitFactor = inf;
  params.lnsFailLimitGrowthFactor = inf;
  params.lnsDivingFailLimitRatio = inf;
  params.lnsIterationsAfterFirstSolution = -1;
  params.lnsDivingLimit = 0;
  longChain(71, params);
  lns().run();
  EXPECT_EQ(lnsSteps(), 60u);
  // The dive's limit from a nonzero last limit, and a step's budget on top of the fail count.
  stop();
  params.lnsDivingLimit = 1;
  chain(params);
  lns().prepare();
  lns().insertSolution(solution({{0, 2}, {4, 7}, {10, 14}}, 14), SolutionTag{5, 0});
  lns().lastFailLimit_ = 100;
  EXPECT_TRUE(lns().dive());
  EXPECT_EQ(lns().lastFailLimit_, ~uint64_t(0));
  EXPECT_EQ(lns().step_.failLimit, ~uint64_t(0));
  EXPECT_EQ(w().search_.failLimit_, ~uint64_t(0));  // restored after the step
  EXPECT_EQ(lns().pool_[0].solution->objectiveValue().level(0), 9);
}

TEST_F(LnsTest, AnotherSolutionWithTheStartObjectiveEarnsARewardEvenWhenNotPooled) {
  WorkerParameters params;
  params.lnsProbabilityAcceptSameObjective = 0;
  start(params);
  IntervalVar* a = interval(0, 0, 1, 1);  // fixed at [0, 1]
  interval(0, 5, 1, 1);
  makespan({a});  // the objective is the end of a: every solution has 1
  finish();
  lns().prepare();
  Solution* s = solution({{0, 1}, {3, 4}}, 1);
  lns().insertSolution(s, SolutionTag{7, 0});
  lns().setStartSolution(0);
  lns().step_ = LnsStep{Neighbourhood{StructuralNH{1.0, 1.0, 1}}, StartMinEndMaxHeuristics, 0, false, nullptr};
  lns().portionArm_ = 2;
  lns().heuristicBandit_.q[0] = 0.5;
  lns().portionBandit_.q[2] = 0.5;
  ASSERT_TRUE(lns().doStep());
  EXPECT_EQ(lns().lastOutcome_, LnsOutcome::OtherSolution);
  EXPECT_EQ(lns().heuristicBandit_.q[0], std::fma(0.1, 1.0, 0.9 * 0.5));
  EXPECT_EQ(lns().portionBandit_.q[2], std::fma(0.1, 1.0, 0.9 * 0.5));
  ASSERT_EQ(lns().pool_.size(), 1u);
  EXPECT_EQ(lns().pool_[0].solution, s);  // not accepted
  EXPECT_EQ(lnsSteps(), 1u);
  // Repeating the step finds the same other solution again; the start is still the pooled one.
  lns().setStartSolution(0);
  ASSERT_TRUE(lns().doStep());
  EXPECT_EQ(lns().lastOutcome_, LnsOutcome::OtherSolution);
}

TEST_F(LnsTest, ReceivedSolutionsArePooledOnlyWhenStrictlyBetterThanTheStart) {
  chain();
  lns().prepare();
  lns().insertSolution(solution({{0, 2}, {2, 5}, {6, 10}}, 10), SolutionTag{5, 0});
  lns().setStartSolution(0);
  inbox_.push(ToWorkerSolution{SolutionPtr(solution({{0, 2}, {3, 6}, {6, 10}}, 10)), 1, 0});
  lns().pollMaster();
  EXPECT_EQ(lns().pool_.size(), 1u);  // equal to the start's objective: freed
  EXPECT_NE(lns().startSolution_, nullptr);
  inbox_.push(ToWorkerSolution{SolutionPtr(solution({{0, 2}, {2, 5}, {5, 9}}, 9)), 1, 0});
  lns().pollMaster();
  ASSERT_EQ(lns().pool_.size(), 2u);
  EXPECT_EQ(lns().pool_[0].origin, 1);
  EXPECT_EQ(lns().startSolution_, nullptr);  // the next step draws its start again
  // A received bound is merged.
  inbox_.push(ToWorkerObjectiveBound{ObjectiveValue::single(8, true)});
  lns().pollMaster();
  EXPECT_EQ(w().objectiveBound_.level(0), 8);
}

TEST_F(LnsTest, RelaxAllRootFailureUnderTheImprovingCutProves) {
  chain();
  lns().prepare();
  lns().insertSolution(solution({{0, 2}, {2, 5}, {5, 9}}, 9), SolutionTag{5, 0});
  lns().setStartSolutionWithoutPos(0);
  lns().step_ = LnsStep{Neighbourhood{}, StartMinEndMaxHeuristics, 100, true, nullptr};
  EXPECT_FALSE(lns().doStep());
  std::vector<ToMasterMessage> messages = drain();
  auto proofs = ofKind<ToMasterProofFound>(messages);
  ASSERT_EQ(proofs.size(), 1u);
  EXPECT_EQ(proofs[0]->bound.level(0), 9);
  EXPECT_EQ(lnsSteps(), 0u);
}

TEST_F(LnsTest, StructuralRootFailureIsAFailedStepNotAProof) {
  chain();
  lns().prepare();
  lns().insertSolution(solution({{0, 2}, {2, 5}, {5, 9}}, 9), SolutionTag{5, 0});
  lns().setStartSolution(0);
  lns().step_ = LnsStep{Neighbourhood{StructuralNH{0.4, 1.0, 1}}, StartMinEndMaxHeuristics, 100, true, nullptr};
  EXPECT_TRUE(lns().doStep());
  EXPECT_EQ(lns().lastOutcome_, LnsOutcome::NoSolution);
  EXPECT_EQ(lnsSteps(), 1u);
  std::vector<ToMasterMessage> messages = drain();
  EXPECT_TRUE(ofKind<ToMasterProofFound>(messages).empty());
  EXPECT_EQ(w().trail_.mark(), lns().rootMark_);
}

TEST_F(LnsTest, ImprovingRepairReplacesTheStartEntry) {
  chain();
  lns().prepare();
  Solution* s = solution({{0, 2}, {4, 7}, {10, 14}}, 14);
  lns().insertSolution(s, SolutionTag{5, 0});
  lns().setStartSolution(0);
  lns().step_ = LnsStep{Neighbourhood{StructuralNH{1.0, 1.0, 1}}, StartMinEndMaxHeuristics, 50, false, nullptr};
  ASSERT_TRUE(lns().doStep());
  EXPECT_EQ(lns().lastOutcome_, LnsOutcome::Improved);
  ASSERT_EQ(lns().pool_.size(), 1u);
  EXPECT_EQ(lns().pool_[0].origin, 5);
  EXPECT_EQ(lns().pool_[0].solution->objectiveValue().level(0), 9);
  EXPECT_EQ(lns().startSolution_, nullptr);
  // The repair's solutions carry the origin of the entry it started from.
  std::vector<ToMasterMessage> messages = drain();
  auto solutions = ofKind<ToMasterSolutionFound>(messages);
  ASSERT_FALSE(solutions.empty());
  EXPECT_EQ(solutions.back()->origin, 5);
}

TEST_F(LnsTest, AStepFreeingEveryIntervalSearchesTheWholeProblemOnceTheOtherStepsPaidForIt) {
  // Six intervals: the first portion arm keeps some, the last frees them all. With the last arm
  // exploited, its step is an ordinary structural one until the other steps have spent as many
  // fails as it may; then it searches the whole problem under the best solution's improving
  // cut, its limit grown, and (the best being optimal) proves at the root.
  WorkerParameters params;
  params.lnsPortionEpsilon = 0;
  longChain(6, params);
  lns().prepare();
  ASSERT_LT(lns().portionBounds_[0], 1);
  lns().insertSolution(solution({{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 5}, {5, 6}}, 6), SolutionTag{5, 0});
  for (double& q : lns().portionBandit_.q) q = 0;
  lns().portionBandit_.q[LNS::kPortionArms - 1] = 1;
  lns().lastFailLimit_ = 100;
  lns().chooseStep();
  EXPECT_FALSE(lns().step_.neighbourhood.relaxesAll());
  // A structural step adds its fails to what the whole problem may spend.
  const uint64_t failsBefore = w().search_.nbFails();
  ASSERT_TRUE(lns().doStep());
  EXPECT_EQ(lns().partialStepFails_, w().search_.nbFails() - failsBefore);
  lns().partialStepFails_ = 200;
  lns().chooseStep();
  EXPECT_TRUE(lns().step_.neighbourhood.relaxesAll());
  EXPECT_TRUE(lns().step_.applyCut);
  EXPECT_EQ(lns().step_.failLimit, 200u);
  EXPECT_EQ(lns().portionArm_, int32_t(LNS::kPortionArms - 1));
  EXPECT_EQ(lns().sameStartLeft_, 0u);  // the next step draws its start and schedule again
  EXPECT_FALSE(lns().doStep());
  std::vector<ToMasterMessage> messages = drain();
  auto proofs = ofKind<ToMasterProofFound>(messages);
  ASSERT_EQ(proofs.size(), 1u);
  EXPECT_EQ(proofs[0]->bound.level(0), 6);
}

TEST_F(LnsTest, AnExhaustedWholeProblemStepProvesUnderDominanceTheModelDoesNotAllow) {
  // a in [0, 3] of length 1 may not start at 0 or 1: the makespan 3 is optimal, and only a search
  // that tries both starts shows it. The aggressive dominance rule is on without the model's
  // leave: the whole-problem step runs without it, so its exhaustion proves; the rule is back on
  // afterwards.
  start(WorkerParameters{});
  IntervalVar* a = interval(0, 3, 1, 1);
  forbidStart(a, 0);
  forbidStart(a, 1);
  makespan({a});
  finish();
  lns().prepare();
  lns().insertSolution(solution({{2, 3}}, 3), SolutionTag{5, 0});
  lns().trustExhaustion_ = false;
  SetTimes& setTimes = thisSearchWorker().setTimes_;
  setTimes.dominanceFlags_ |= SetTimes::kDominanceAllowed;
  lns().setWholeProblemStep();
  lns().step_.failLimit = 100;
  EXPECT_FALSE(lns().doStep());
  std::vector<ToMasterMessage> messages = drain();
  auto proofs = ofKind<ToMasterProofFound>(messages);
  ASSERT_EQ(proofs.size(), 1u);
  EXPECT_EQ(proofs[0]->bound.level(0), 3);
  EXPECT_TRUE(setTimes.dominanceFlags_ & SetTimes::kDominanceAllowed);
}

TEST(LnsPrintStep, WritesTheStep) {
  struct Case {
    LnsStep step;
    const char* text;
  } cases[] = {
      {{Neighbourhood{}, StartMinOnlyHeuristics, 0, false, nullptr}, "RelaxAllNH()StartMinOnlyHeuristics, failLimit=0"},
      {{Neighbourhood{StructuralNH{0.5, 1, 1}}, EndMinHeuristics, 42, true, nullptr},
       "StructuralNH(0.5, 1, 1), EndMinHeuristics, Cut, failLimit=42"},
      {{Neighbourhood{}, SetTimesHeuristic(9), 7, false, nullptr}, "RelaxAllNH(), failLimit=7"},
  };
  for (const Case& c : cases) {
    std::ostringstream out;
    LNS::printStep(out, c.step);
    EXPECT_EQ(out.str(), c.text);
  }
}

}  // namespace
}  // namespace morvane::worker
