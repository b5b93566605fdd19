/*
 * Runs large neighbourhood search over a pool of solutions. findFirstSolution tries every
 * set-times heuristic with growing fail limits, and dive then runs a few whole-problem steps.
 * After that, each step draws a start from the tiered pool, a fail limit, a heuristic and a freed
 * portion from two bandits, repairs the freed part with a bounded nested run under a cut, and
 * judges the result. Every step is undone back to rootMark_, which prepare takes and
 * prepareNextStep renews once pending no-goods are posted. Whole-problem steps under the improving
 * cut end the search with a proof when they are exhausted.
 */
#include "search/lns.h"

#include <cassert>
#include <cmath>
#include <optional>
#include <ostream>
#include <utility>
#include <variant>

#include "base/saturating.h"
#include "engine/message_queue.h"
#include "engine/nested_run.h"
#include "engine/objective.h"
#include "engine/worker.h"
#include "model/solution.h"
#include "search/pos/packer.h"
#include "search/restart_cutoff.h"
#include "search/search_worker.h"

namespace morvane::worker {

namespace {

// Printed by printStep, indexed by the heuristic's number.
constexpr const char* kHeuristicNames[kSetTimesHeuristicCount] = {
    "StartMinEndMaxHeuristics", "StartMinStartMaxHeuristics", "StartMinLengthMinHeuristics",
    "StartMinCombinedHeuristics", "StartMinOnlyHeuristics", "StartMaxEndMinHeuristics",
    "MinSlackHeuristics", "PriorityHeuristics", "EndMinHeuristics"};

// Marks the last pass of findFirstSolution as not yet fixed.
constexpr int64_t kNoLastPass = 2147483647;

// Arm i of the portion bandit draws its portion between bounds i and i + 1. Bound i is
// kPortionIntervals[i] / m for m model intervals, but never below kPortionFloors[i] nor above 1.
constexpr uint32_t kPortionBoundCount = LNS::kPortionArms + 1;
// For m = 200 intervals, bound 0 is 5 / 200 = 0.025 (above its floor of 0.01), and bound 6 is 100
// / 200 = 0.5, lifted to its floor of 2/3; for m = 1000, bound 0 falls to its floor of 0.01.
constexpr double kPortionIntervals[kPortionBoundCount] = {5, 10, 20, 40, 50, 70, 100};
constexpr double kPortionFloors[kPortionBoundCount] = {0.01, 0.025, 0.05, 0.1, 0.2, 0.5, 2.0 / 3.0};

// c(x, lo): lo unless x > lo, else min(x, 1).
double portionBound(double x, double lo) {
  // A NaN x fails the comparison and also yields lo.
  if (!(x > lo)) return lo;
  return x < 1 ? x : 1;
}

// Strictly better level by level in the objective's sense, without tolerance; a level with a
// value beats an absent one; values without levels are never better.
bool strictlyBetterThanStart(const ObjectiveValue& a, const ObjectiveValue& b) {
  // Values with different level counts, or with no level, are never better.
  if (a.count() == 0 || a.count() != b.count()) return false;
  return isStrictlyBetter(a, b);
}

}  // namespace

LNS::LNS(const WorkerParameters& params, uint32_t workerId)
    : sameStartPeriod_(params.lnsSameSolutionPeriod - 1) {
  random_.seed(params.randomSeed, workerId);
  heuristicBandit_.init(params.lnsHeuristicsEpsilon, params.lnsHeuristicsAlpha, params.lnsHeuristicsInitialQ);
  portionBandit_.init(params.lnsPortionEpsilon, params.lnsPortionAlpha, params.lnsPortionInitialQ);
}

void LNS::release(AllocatorHeader& accounting) {
  PartialOrderSchedule::destroy(startPos_);
  startPos_ = nullptr;
  startSolution_ = nullptr;
  pool_.release(accounting);
}

PoolOrder LNS::poolOrder() const {
  return PoolOrder{};
}

void LNS::insertSolution(Solution* solution, SolutionTag origin) {
  // Clearing the start makes the next regular step draw its start from the updated pool, and
  // setStartSolution rebuilds the schedule even when the same solution is drawn again.
  sameStartLeft_ = 0;
  startSolution_ = nullptr;
  pool_.insert(solution, origin, poolOrder(), tierEnd_[2], thisWorker().bigPageAllocator_);
}

void LNS::setPortionArms(uint32_t m) {
  const WorkerParameters& p = thisWorker().params_;
  // With 0 or 1 model interval every bound is 1, so chooseStep turns every step into a
  // whole-problem step.
  if (m > 1) {
    const double md = m;
    for (uint32_t i = 0; i < kPortionBoundCount; ++i) {
      portionBounds_[i] = portionBound(kPortionIntervals[i] / md, kPortionFloors[i]);
    }
  } else {
    for (double& b : portionBounds_) b = 1;
  }
  portionBandit_.totalWeight = 0;
  for (uint32_t i = 0; i < kPortionArms; ++i) {
    // An arm whose lower bound lies below the handicap limit weighs 100; the others take the
    // handicap weight and the handicap initial q.
    if (portionBounds_[i] < p.lnsPortionHandicapLimit) {
      portionBandit_.weight[i] = 100;
    } else {
      portionBandit_.weight[i] = p.lnsPortionHandicapValue;
      portionBandit_.q[i] = p.lnsPortionHandicapInitialQ;
    }
    portionBandit_.totalWeight += portionBandit_.weight[i];
  }
}

void LNS::setPoolTiers() {
  const WorkerParameters& p = thisWorker().params_;
  // An effort counts when it is not 0 (NaN included).
  const bool tier2 = p.lnsTier2Size > 0 && p.lnsTier2Effort != 0;
  const bool tier3 = p.lnsTier3Size > 0 && p.lnsTier3Effort != 0;
  uint32_t size2 = 0, size3 = 0;
  double effort2 = 0, effort3 = 0;
  if (tier2) {
    size2 = p.lnsTier2Size;
    effort2 = p.lnsTier2Effort;
    if (tier3) {
      size3 = p.lnsTier3Size;
      effort3 = p.lnsTier3Effort;
    }
  } else if (tier3) {
    size2 = p.lnsTier3Size;
    effort2 = p.lnsTier3Effort;
  }
  tierEnd_[0] = p.lnsTier1Size;
  tierEnd_[1] = p.lnsTier1Size + size2;
  tierEnd_[2] = p.lnsTier1Size + size2 + size3;
  if (!tier2 && !tier3) {
    // Every draw then lies at or below the first threshold, so the first tier is always drawn.
    tierThreshold_[0] = tierThreshold_[1] = 4294967295u;
  } else {
    // a is the first tier's share. Efforts of 0.2 and 0.1 give a = 0.7, with thresholds at 0.7 and
    // 0.9 of the draw's range; when a is not positive, the first tier keeps only the draw 0.
    const double a = 1 - effort2 - effort3;
    if (a > 0) {
      tierThreshold_[0] = Random::threshold(a);
      tierThreshold_[1] = Random::threshold(a + effort2);
    } else {
      tierThreshold_[0] = 0;
      tierThreshold_[1] = Random::threshold(effort2);
    }
  }
  acceptThreshold_ = Random::threshold(p.lnsProbabilityAcceptSameObjective);
}

void LNS::failLimitMenu(uint32_t m, uint32_t menu[7]) const {
  const WorkerParameters& p = thisWorker().params_;
  // The base grows with the cube root of the interval count. For m = 1000 and a product of
  // coefficients of 100 it gives a = 1000, and the menu is 1000, 500, 250, 125, 63, 32, 0.
  const double a = std::cbrt(double(m > 1 ? m : 1)) * p.lnsFailLimitCoefficient * p.lnsStepFailLimitFactor;
  double d = a;
  for (int i = 0; i < 6; ++i, d /= 2) menu[i] = saturateU32(std::ceil(d));
  // A limit of 0 makes runRepair dive once instead of running a bounded search.
  menu[6] = 0;
}

void LNS::setStartSolution(uint32_t k) {
  sameStartLeft_ = sameStartPeriod_;
  startEntry_ = k;
  const Solution* s = pool_[k].solution;
  // The schedule built for the same solution is kept.
  if (s == startSolution_ && startPos_) return;
  startSolution_ = s;
  PartialOrderSchedule::destroy(startPos_);
  startPos_ = nullptr;
  startPos_ = thisSearchWorker().posPacker_.buildPos(s);
}

void LNS::setStartSolutionWithoutPos(uint32_t k) {
  startEntry_ = k;
  startSolution_ = pool_[k].solution;
  PartialOrderSchedule::destroy(startPos_);
  startPos_ = nullptr;
}

void LNS::chooseStartSolution() {
  const uint32_t n = pool_.size();
  assert(n > 0);
  uint32_t begin = 0;
  uint32_t end = n;
  // All three tiers are in play only when the pool reaches past the end of tier 2.
  if (tierEnd_[1] < n) {
    const uint32_t r = random_.next();
    if (r <= tierThreshold_[0]) {
      begin = 0, end = tierEnd_[0];
    } else if (r > tierThreshold_[1]) {
      begin = tierEnd_[1], end = n;
    } else {
      begin = tierEnd_[0], end = tierEnd_[1];
    }
  } else if (tierEnd_[0] < n) {
    // A second threshold of 0 leaves nothing to draw below: the first tier.
    const uint32_t r = tierThreshold_[1] ? random_.uniformInt(tierThreshold_[1]) : 0;
    // With two tiers filled, r is uniform below the second threshold, so the tiers split the draws
    // in the ratio of their thresholds.
    if (r <= tierThreshold_[0]) {
      begin = 0, end = tierEnd_[0];
    } else {
      begin = tierEnd_[0], end = tierEnd_[1];
    }
  }
  if (end > n) end = n;
  // The range then extends past its end while its last entry is not better than the next one, so
  // tied solutions are never split across tiers.
  const PoolOrder order = poolOrder();
  while (end < n && end > 0 && !order.better(*pool_[end - 1].solution, *pool_[end].solution)) ++end;
  if (begin >= end) begin = 0;  // an empty tier (efforts without sizes): the whole pool
  const uint32_t length = end - begin;
  // Any entry of the range is equally likely.
  const uint32_t index = length == 1 ? begin : begin + random_.uniformInt(length);
  setStartSolution(index);
}

// The limit grows from the last one, or from 1 before any limit was set.
uint64_t LNS::nextWholeProblemLimit() const {
  return RestartCutoff::grownCount(lastFailLimit_ > 0 ? lastFailLimit_ : 1,
                                   thisWorker().params_.lnsFailLimitGrowthFactor);
}

void LNS::chooseStep() {
  Worker& w = thisWorker();
  // The first bound reaches 1 once 5 / m >= 1: with m = 5 the bound is 5 / 5 = 1.
  if (w.nbModelIntervals_ == 0 || portionBounds_[0] >= 1) {
    // No interval, or so few that every portion frees them all: a neighbourhood has nothing to
    // keep from a solution and a step's bounded search would repeat the same subtree. Every step
    // searches the whole problem under the improving cut of the best solution instead, with a
    // fail limit that grows from step to step, so that the search ends in a proof.
    lastFailLimit_ = nextWholeProblemLimit();
    setWholeProblemStep();
    return;
  }
  if (sameStartLeft_ > 0) {
    --sameStartLeft_;
  } else {
    chooseStartSolution();
  }
  uint32_t menu[7];
  failLimitMenu(w.nbModelIntervals_, menu);
  // Each of the seven menu entries is equally likely, the no-limit dive included.
  step_.failLimit = menu[random_.uniformInt(7)];
  step_.heuristic = SetTimesHeuristic(heuristicBandit_.choose(random_));
  const uint32_t g = portionBandit_.choose(random_);
  const double r = random_.next();
  // Scaling r by kProbabilityScale places the portion between arm g's two bounds.
  const double portion = portionBounds_[g] + r * (portionBounds_[g + 1] - portionBounds_[g]) / Random::kProbabilityScale;
  // The strictly improving cut is applied with probability lnsApplyCutProbability; otherwise
  // setStepCut uses the not-worse cut.
  step_.applyCut = random_.next() <= Random::threshold(w.params_.lnsApplyCutProbability);
  step_.neighbourhood.kind = StructuralNH{portion, 1.0, 1};
  step_.prioritySolution = nullptr;
  portionArm_ = int32_t(g);
  // A portion of 1 frees every interval: such a step may as well search the whole problem, absent
  // intervals included, under the improving cut of the best solution, and prove when its repair
  // is exhausted. Its fail limit grows from one such step to the next, as above, but only once
  // the other steps have spent as many fails as it may, so that the whole problem never takes
  // more than half of the effort. The portion bandit learns from it as from its arm's steps.
  const uint64_t wholeLimit = nextWholeProblemLimit();
  // Partial steps must have spent the whole-problem fails plus the coming limit. With partial
  // 5000, whole 2000 and limit 3000, 5000 >= 5000 gives a whole-problem step.
  if (portion >= 1 && partialStepFails_ >= saturatingAdd(wholeProblemFails_, wholeLimit)) {
    lastFailLimit_ = wholeLimit;
    setWholeProblemStep();
    // setWholeProblemStep clears the arm; it is restored so that the portion bandit learns from
    // this step, while countStepFails adds its fails to wholeProblemFails_.
    portionArm_ = int32_t(g);
    // The step starts from the best solution without its schedule: the next one draws its start.
    sameStartLeft_ = 0;
  }
}

void LNS::countStepFails(uint64_t failsBefore) {
  // Only the regular steps of a model whose steps may keep intervals share the effort.
  if (portionArm_ < 0) return;
  const uint64_t spent = thisWorker().search_.nbFails() - failsBefore;
  // A step that relaxes everything counts towards the whole-problem effort, and any other step
  // towards the partial effort.
  uint64_t& total = step_.neighbourhood.relaxesAll() ? wholeProblemFails_ : partialStepFails_;
  total = saturatingAdd(total, spent);
}

void LNS::updateBandits() {
  // An improved or different solution is rewarded 1; the same solution or none is rewarded 0.
  const double reward =
      lastOutcome_ == LnsOutcome::OtherSolution || lastOutcome_ == LnsOutcome::Improved ? 1 : 0;
  heuristicBandit_.update(step_.heuristic, reward);
  // The first-solution steps and the dives carry no arm, so only the heuristic bandit learns from
  // them.
  if (portionArm_ >= 0) portionBandit_.update(uint32_t(portionArm_), reward);
}

void LNS::prepare() {
  Worker& w = thisWorker();
  thisSearchWorker().posPacker_.prepare();
  w.search_.pollMaster_ = 0;
  thisSearchWorker().setTimes_.prepare();
  // The stamp is bumped before the root mark is taken, as is done again when no-goods are posted.
  ++w.stamp_;
  rootMark_ = w.trail_.mark();
  setPortionArms(w.nbModelIntervals_);
  setPoolTiers();
}

void LNS::run() {
  Worker& w = thisWorker();
  prepare();
  // A false return, from a stop, a limit, a proof or a solution without objective, ends the LNS.
  if (!findFirstSolution()) return;
  if (!dive()) return;
  SetTimes& setTimes = thisSearchWorker().setTimes_;
  setTimes.violationThreshold_ = Random::threshold(w.params_.lnsViolateHeuristicsProbability);
  // trustExhaustion_ records whether the model itself allows the dominance rule, before
  // lnsAggressiveDominance may force the rule on.
  trustExhaustion_ = setTimes.dominanceFlags_ & SetTimes::kDominanceAllowed;
  if (w.params_.lnsAggressiveDominance) setTimes.dominanceFlags_ |= SetTimes::kDominanceAllowed;
  sameStartLeft_ = sameStartPeriod_;
  startEntry_ = 0;
  // The first regular start is pool entry 0, with its schedule built.
  startSolution_ = pool_[0].solution;
  PartialOrderSchedule::destroy(startPos_);
  startPos_ = nullptr;
  startPos_ = thisSearchWorker().posPacker_.buildPos(startSolution_);
  do {
    chooseStep();
  } while (doStep());
}

bool LNS::findFirstSolution() {
  const WorkerParameters& p = thisWorker().params_;
  // With f < 0, the pass ends at the first heuristic that finds a solution and no later pass runs.
  // With f >= 0, f more passes follow the one that fills the pool, and when f > 0 the last of them
  // runs each heuristic under the improving cut.
  const int64_t f = p.lnsIterationsAfterFirstSolution;
  uint32_t order[kSetTimesHeuristicCount];
  bool found[kSetTimesHeuristicCount];
  for (uint32_t j = 0; j < kSetTimesHeuristicCount; ++j) order[j] = j;
  uint32_t active = kSetTimesHeuristicCount;
  int64_t lastPass = kNoLastPass;
  step_.neighbourhood.kind = RelaxAllNH{};
  portionArm_ = -1;
  step_.prioritySolution = nullptr;
  step_.applyCut = false;
  uint64_t limit = 0;
  for (int64_t pass = 0; pass <= lastPass; ++pass) {
    // Pass 0 has a limit of 0, so each heuristic only dives; pass 1 takes lnsFirstFailLimit, and
    // each later pass grows the limit.
    if (pass == 1) {
      limit = p.lnsFirstFailLimit;
    } else if (pass > 1) {
      limit = RestartCutoff::grownCount(limit, p.lnsFailLimitGrowthFactor);
    }
    step_.failLimit = limit;
    // A Fisher–Yates shuffle of the active heuristics only.
    if (active > 1) {
      for (uint32_t i = active - 1; i >= 1; --i) std::swap(order[i], order[random_.uniformInt(i + 1)]);
    }
    for (bool& b : found) b = false;
    const bool finalPass = pass == lastPass && f > 0;
    for (uint32_t j = 0; j < kSetTimesHeuristicCount; ++j) {
      step_.heuristic = SetTimesHeuristic(order[j]);
      if (finalPass) {
        step_.applyCut = true;
        // On the final pass each heuristic starts from pool entry 0 without its schedule, which a
        // step that relaxes everything does not need.
        setStartSolutionWithoutPos(0);
      }
      if (!doStep()) return false;
      found[j] = lastOutcome_ != LnsOutcome::NoSolution;
      // Without objective no solution is better than another: the first one ends the LNS.
      if (found[j] && thisWorker().objective_.count == 0) return false;
      if (!finalPass && f < 0 && found[j] && lastPass == kNoLastPass) {
        lastPass = pass + f;
        break;
      }
    }
    // Once the pool holds a solution, the heuristics that found none move past active. Later
    // passes shuffle only the heuristics that found one and still run the others after them, in a
    // fixed order.
    if (pool_.size() != 0 && lastPass == kNoLastPass) {
      lastPass = pass + f;
      bool any = false;
      for (bool b : found) any |= b;
      if (any) {
        for (uint32_t j = 0; j < active;) {
          if (found[j]) {
            ++j;
            continue;
          }
          std::swap(order[j], order[active - 1]);
          std::swap(found[j], found[active - 1]);
          --active;
        }
      }
    }
  }
  // Dives and whole-problem steps grow from the limit of the last pass.
  lastFailLimit_ = limit;
  return true;
}

void LNS::setWholeProblemStep() {
  step_.neighbourhood.kind = RelaxAllNH{};
  portionArm_ = -1;
  step_.failLimit = lastFailLimit_;
  step_.prioritySolution = nullptr;
  step_.applyCut = true;
  step_.heuristic = SetTimesHeuristic(heuristicBandit_.choose(random_));
  // Pool entry 0 gives the objective that the cut improves.
  setStartSolutionWithoutPos(0);
}

bool LNS::dive() {
  const WorkerParameters& p = thisWorker().params_;
  // The saturating conversion keeps the scaled limit within uint64.
  lastFailLimit_ = saturateU64(double(lastFailLimit_) * p.lnsDivingFailLimitRatio);
  for (uint32_t i = 0; i < p.lnsDivingLimit; ++i) {
    setWholeProblemStep();
    if (!doStep()) return false;
  }
  return true;
}

int LNS::applyStepNeighbourhood() {
  Worker& w = thisWorker();
  int r = 0;
  // A step that relaxes everything keeps nothing of a start solution, so no neighbourhood is
  // applied; r follows propagate's codes: 0 go on, 1 failed, 2 stop.
  if (!step_.neighbourhood.relaxesAll()) {
    assert(startSolution_);
    r = step_.neighbourhood.apply(*startSolution_, startPos_, random_);
  }
  if (r != 0) {
    w.varEventQueue_.clear();
    return r;
  }
  // A cut that cannot be applied counts as a failed root; the queued events are cleared because
  // nothing will propagate them.
  if (!w.search_.cut_.apply()) {
    w.varEventQueue_.clear();
    return 1;
  }
  return w.propagate();
}

bool LNS::proveWholeProblem() {
  const ObjectiveValue* best = pool_.size() ? &pool_[0].solution->objectiveValue() : nullptr;
  return thisWorker().proveExhaustedCut(best) == Worker::CutProof::Whole;
}

bool LNS::doStep() {
  Worker& w = thisWorker();
  if (w.stopRequested()) return false;
  const uint64_t failsBefore = w.search_.nbFails();
  setStepCut();
  const int result = applyStepNeighbourhood();
  if (result == 2 || w.search_.workerLimitReached(w.params_)) return false;
  if (result == 1) {
    if (!closeFailedRoot()) return false;
  } else {
    bool exhausted = false;
    Solution* found = runRepair(exhausted);
    if (!closeStep(found)) return false;
    if (!judgeRepair(found, exhausted)) return false;
  }
  // Fails are counted whether the root failed or the repair ran.
  countStepFails(failsBefore);
  return prepareNextStep();
}

void LNS::setStepCut() {
  Worker& w = thisWorker();
  SearchEngine& search = w.search_;
  // The reference objective lasts for the repair only: runRepair clears it.
  search.referenceObjective_ = pool_.size() ? &pool_[0].solution->objectiveValue() : nullptr;
  if (step_.applyCut && startSolution_) {
    // With the cut, only a strictly better solution is searched; otherwise one of equal objective
    // is admitted too, which judgeRepair may accept as another solution.
    search.cut_ = makeProvingImprovingCut(w.objective_, startSolution_->objectiveValue());
  } else if (startSolution_) {
    search.cut_ = makeNotWorseCut(w.objective_, startSolution_->objectiveValue());
  } else {
    search.cut_ = ObjectiveCut();
  }
  search.cutGeneration_ = search.appliedGeneration_ = 0;
  // The search stack is emptied before the step starts.
  search.stackTop_ = search.stackBottom_ = 0;
}

bool LNS::closeFailedRoot() {
  Worker& w = thisWorker();
  // A failed root under the improving cut over the whole problem is a proof, which ends the LNS.
  if (step_.neighbourhood.relaxesAll() && proveWholeProblem()) return false;
  if (SearchStatistics::bump(w.search_.statistics.nbLNSSteps) >= w.search_.lnsStepLimit_) return false;
  w.undoTo(rootMark_);
  clearRelaxedMarks();
  lastOutcome_ = LnsOutcome::NoSolution;
  return true;
}

Solution* LNS::runRepair(bool& exhausted) {
  Worker& w = thisWorker();
  SearchEngine& search = w.search_;
  NestedRun repair(search);
  repair.limitFails(step_.failLimit);
  SetTimes& setTimes = thisSearchWorker().setTimes_;
  if (step_.prioritySolution) {
    setTimes.usePrioritiesFromSolution(*step_.prioritySolution);
  } else {
    setTimes.useDefaultPriorities();
  }
  setTimes.setHeuristic(step_.heuristic);
  // The aggressive dominance rule that the model does not allow prunes solutions: a step over the
  // whole problem, whose exhausted repair would prove, runs without it.
  const uint8_t dominanceFlags = setTimes.dominanceFlags_;
  if (step_.neighbourhood.relaxesAll() && !trustExhaustion_) {
    setTimes.dominanceFlags_ &= uint8_t(~SetTimes::kDominanceAllowed);
  }
  if (step_.failLimit > 0) {
    // The repair's solutions take the start entry's origin, or set-times' own tag when there is no
    // start.
    exhausted = repair.run(&setTimes, startSolution_ ? SolutionTag{pool_[startEntry_].origin,
                                                                   pool_[startEntry_].originData}
                                                     : setTimes.tag_);
    // Only a whole-problem step has the rule cleared, so in any other step run with the rule
    // forced on, exhaustion does not count.
    if ((setTimes.dominanceFlags_ & SetTimes::kDominanceAllowed) && !trustExhaustion_) exhausted = false;
  } else {
    // exhausted stays false after a dive.
    setTimes.dive();
  }
  setTimes.dominanceFlags_ = dominanceFlags;
  Solution* found = search.best_;
  // The caller owns the solution from here on.
  search.best_ = nullptr;
  search.referenceObjective_ = nullptr;
  return found;
}

bool LNS::closeStep(Solution* found) {
  Worker& w = thisWorker();
  // Reaching the step limit destroys the step's solution and ends the LNS.
  if (SearchStatistics::bump(w.search_.statistics.nbLNSSteps) >= w.search_.lnsStepLimit_) {
    Solution::destroy(found);
    return false;
  }
  w.undoTo(rootMark_);
  clearRelaxedMarks();
  return true;
}

bool LNS::judgeRepair(Solution* found, bool exhausted) {
  if (found && startSolution_) {
    const PoolOrder order = poolOrder();
    if (order.better(*found, *startSolution_)) {
      lastOutcome_ = LnsOutcome::Improved;
    } else if (found->equals(*startSolution_)) {
      lastOutcome_ = LnsOutcome::SameSolution;
    } else {
      lastOutcome_ = LnsOutcome::OtherSolution;
    }
    // An improvement always replaces the start entry. A different solution replaces it only with
    // probability lnsProbabilityAcceptSameObjective, and only when the start is not better than
    // it.
    if (lastOutcome_ == LnsOutcome::Improved ||
        (lastOutcome_ == LnsOutcome::OtherSolution && random_.next() <= acceptThreshold_ &&
         !order.better(*startSolution_, *found))) {
      pool_.replaceSolution(startEntry_, found, order);
      sameStartLeft_ = 0;
      startSolution_ = nullptr;
    } else {
      Solution::destroy(found);
    }
  } else if (found) {
    lastOutcome_ = LnsOutcome::Improved;
    insertSolution(found, thisSearchWorker().setTimes_.tag_);
  } else if (exhausted && step_.neighbourhood.relaxesAll() && proveWholeProblem()) {
    return false;
  } else {
    lastOutcome_ = LnsOutcome::NoSolution;
  }
  return true;
}

bool LNS::prepareNextStep() {
  Worker& w = thisWorker();
  updateBandits();
  // The callback references are compacted every 256 steps.
  if (w.search_.nbLNSSteps() % 256 == 0) w.callbackRefs_.compact();
  pollMaster();
  // Posting pending no-goods changes the root, so the root mark is taken again after it.
  if (w.noGoodPoster_ && w.nbPostedNoGoods_ < w.pendingNoGoods_.size) {
    if (w.postPendingNoGoods() != 0) return false;
    ++w.stamp_;
    rootMark_ = w.trail_.mark();
  }
  return true;
}

void LNS::pollMaster() {
  Worker& w = thisWorker();
  if (!w.toWorkerQueue_) return;
  if (!w.readInbox() || !w.incomingSolution_) return;
  Solution* incoming = w.incomingSolution_;
  w.incomingSolution_ = nullptr;
  const SolutionTag origin{w.incomingOrigin_, w.incomingOriginData_};
  if (incoming->objectiveValue().count() != w.objective_.count) {
    // Not a solution of this objective: its levels cannot be read against ours.
    ++w.nbDiscardedValues_;
    Solution::destroy(incoming);
    return;
  }
  // A solution from the master enters the pool only when there is no start or it is strictly
  // better than the start; otherwise it is destroyed.
  if (!startSolution_ ||
      strictlyBetterThanStart(incoming->objectiveValue(), startSolution_->objectiveValue())) {
    insertSolution(incoming, origin);
  } else {
    Solution::destroy(incoming);
  }
}

std::ostream& LNS::printStep(std::ostream& out, const LnsStep& step) {
  step.neighbourhood.print(out);
  if (!step.neighbourhood.relaxesAll()) out << ", ";
  // A heuristic number outside the table prints no name.
  if (step.heuristic < kSetTimesHeuristicCount) out << kHeuristicNames[step.heuristic];
  if (step.applyCut) out << ", Cut";
  if (step.prioritySolution) out << ", prioritesFromSolution";
  out << ", failLimit=" << step.failLimit;
  return out;
}

}  // namespace morvane::worker
