// FDSLB: failure-directed search spent on proving bounds. Each iteration probes one cut at the
// root ("objective at most v", at least v when maximising) with FDS under the restart limit; a
// probe whose tree is exhausted proves v + 1 (v - 1), which is sent to the master and recorded as
// a cut-only no-good; a probe cut off by the limit grows the limit. The proof is sent once the
// proven bound meets the best solution. A lexicographic objective, whose probes would bound
// level 0 alone, is searched by plain FDS.
#include <cmath>

#include "engine/objective.h"
#include "engine/worker.h"
#include "model/solution.h"
#include "propagators/interval/no_good.h"
#include "search/fds.h"

namespace morvane::worker {

ObjectiveCut FDS::chooseLowerBoundCut() {
  Worker& w = thisWorker();
  const Objective& objective = w.objective_;
  const ObjectiveValue& bound = w.objectiveBound_;
  const Solution* best = w.search_.best_;
  if (lbStrategy_ == FDSLBStrategy::Minimum) {
    ObjectiveCut probe = makeMinimumProbeCut(objective, bound);
    // No room left between the bound and the best solution.
    if (best && !probe.isTighterThan(makeNotWorseCut(objective, best->objectiveValue()))) return ObjectiveCut();
    return probe;
  }
  if (!best) return makeMinimumProbeCut(objective, bound);
  const int64_t s = objective.minimize ? 1 : -1;
  // An absent bound level lies on the near side of every value; an absent best level is the worst
  // value, on the far side.
  const int64_t l = clampedFirstLevel(bound, int32_t(-s * kFarObjectiveLevel));
  const int64_t h = clampedFirstLevel(best->objectiveValue(), int32_t(s * kFarObjectiveLevel));
  const int64_t span = (h - l) * s;
  if (span <= 0) return ObjectiveCut();
  int64_t value;
  if (lbStrategy_ == FDSLBStrategy::Random) {
    value = l + s * int64_t(random_.uniformInt(uint32_t(span)));
  } else {
    value = (l + h) / 2;
  }
  return makeCutAtValue(objective, int32_t(value));
}

void FDS::runLowerBound() {
  Worker& w = thisWorker();
  SearchEngine& search = w.search_;
  const WorkerParameters& p = w.params_;
  // The probes bound level 0 alone, and a solution found under one builds a lexicographic cut
  // that never replaces it: a probe would count as refuted while a solution at its value exists.
  // A lexicographic objective is searched as plain FDS, as a model without objective.
  if (w.objective_.count != 1) {
    run();
    return;
  }
  prepare();
  for (;;) {
    if (w.stopRequested()) return;
    // An absent bound is final: no probe lies between it and a solution (the probe would be the
    // same refuted cut again and again), so what is left is to find and prove one, as FDS does.
    if (w.objectiveBound_.count() != 0 && std::isnan(w.objectiveBound_.level(0))) {
      run();
      return;
    }
    const ObjectiveCut probe = chooseLowerBoundCut();
    if (probe.tag() == 0) {
      // No room left between the bound and the best: the known bound is all there is to prove.
      // A cut in force now was never searched: it came in with a solution received at the last
      // restart, after the probe's cut was dropped, and its bound may lie past the bound (under
      // gap tolerances the best's improving cut asks for more than the probe admitted).
      search.cut_ = ObjectiveCut();
      break;
    }
    ++w.stamp_;
    const TrailMark root = w.trail_.mark();
    const bool applied = probe.apply();
    // The engine applies only what tightens the probe from now on.
    search.cut_ = probe;
    search.cutGeneration_ = search.appliedGeneration_ = 0;
    bool refuted;
    if (!applied) {
      w.varEventQueue_.clear();
      refuted = true;
    } else {
      const int r = w.propagate();
      if (r == 0) {
        parkEntailedChoices();
        // The next limit is set before the restart that ends this probe.
        keepsEndingRefutation_ = cutoff_.nextIsNoLarger(p, search.nbRestarts());
        refuted = runTree();
      } else {
        refuted = r == 1;
      }
    }
    w.undoTo(root);
    if (refuted) {
      // The cut in force may be tighter than the probe: a solution found or received replaced it.
      w.sendLowerBound(search.cut_.provenBound());
      if (p.fdsLBResetRatings) resetRatings();
    } else {
      nextRestartLimit(false);
    }
    if (w.stopRequested() || search.workerLimitReached(p)) return;
    const StepResult m = onRestart(refuted ? RestartNoGood::RefutedProbe : RestartNoGood::PathUnderProbe);
    if (m == StepFailure) break;
    if (m == StepStop) return;
    if (p.fdsMaxCounterAfterRestart < ratingAverageLength_) truncateCounters(p.fdsMaxCounterAfterRestart);
    // Every probe starts from this root and is undone back to it; nothing goes below it again. What
    // the no-goods and bounds settled here holds for good, so the trail forgets it, the no-goods
    // it entailed (a refuted probe's, once its bound is known; the paths under probes the bound
    // has passed) give their memory back, and the received ones posted here need not be kept for
    // posting again: one probe per value of the objective must not grow either.
    w.trail_.commit();
    reclaimSettledNoGoods();
    w.forgetPostedNoGoods();
  }
  w.sendProofWithBound();
}

}  // namespace morvane::worker
