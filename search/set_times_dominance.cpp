// The dominance upkeep of SetTimes, run at the start of every step after the released
// postponements. A postponed interval is dominated when scheduling it where it waits would leave
// a useless gap: the basic rule only sees a postponed bound that became fixed; the aggressive rule
// also compares each postponed interval with the earliest time at which any candidate can still
// be decided. A dominated optional interval is made absent (a deduction: marked changed), a
// dominated present one fails the node. The aggressive upkeep counts a fail for each failure it
// finds, so the fail limit can stop the search there; the basic one counts none. Neither counts a
// branch.
#include "base/limits.h"
#include "engine/interval_var.h"
#include "engine/worker.h"
#include "search/set_times.h"
#include "search/set_times_scan.h"

namespace morvane::worker {

namespace {

constexpr int32_t kNoTime = kInt32Max;

// When a candidate is decided: at its start minimum while its presence or its start is open, at
// its end maximum when only its end is left.
int32_t decisionTime(const IntervalVar* v, bool isStart) { return isStart ? v->startMin : v->endMax; }

}  // namespace

SetTimes::Earliest SetTimes::findEarliest() {
  Earliest e{nullptr, kNoTime};
  maintainingScan([&](const SetTimesCandidate&, IntervalVar* v, bool isStart) {
    const int32_t t = decisionTime(v, isStart);
    if (t < e.time || !e.interval) {
      e.interval = v;
      e.time = t;
    }
  });
  return e;
}

SetTimes::Dominance SetTimes::applyDominance(int32_t earliest) {
  Worker& w = thisWorker();
  bool changed = false;
  uint32_t i = 0;
  while (i < postponedCount_) {
    IntervalVar* v = w.intervalVarAt(postponed_[i].interval);
    const bool dominated =
        v->header.has(FlagStartPostponed)
            ? v->startMin == v->startMax || min32(v->startMax, v->endMin) <= earliest
            : v->endMin == v->endMax || v->endMax < earliest;
    if (!dominated) {
      ++i;
      continue;
    }
    if (!v->trySetAbsent()) {
      w.varEventQueue_.clear();
      return {changed, w.search_.countFail()};
    }
    removePostponed(i);
    changed = true;
  }
  return {changed, StepProgress};
}

SetTimes::Upkeep SetTimes::runAggressiveDominance() {
  Worker& w = thisWorker();
  for (;;) {
    const Earliest e = findEarliest();
    bool changed = false;
    for (;;) {
      const Dominance d = applyDominance(e.time);
      if (d.result != StepProgress) return {true, d.result, true};
      changed = changed || d.changed;
      if (w.varEventQueue_.empty()) {
        if (!changed) return {false, StepProgress, false};
        break;
      }
      const int p = w.propagate();
      if (p == 1) return {true, w.search_.countFail(), true};
      if (p == 2) return {true, StepStop, true};
      changed = true;
      if (postponedCount_ == 0) break;  // the queue is empty now
      releasePostponed();
    }
    releasePostponed();
    if (!e.interval) return {false, StepProgress, true};
    const CandidateKind kind = candidateKind(e.interval);
    if (kind != CandidateKind::Start && kind != CandidateKind::End) continue;
    if (decisionTime(e.interval, kind == CandidateKind::Start) == e.time) {
      return {false, StepProgress, true};
    }
  }
}

SetTimes::Upkeep SetTimes::runBasicDominance() {
  Worker& w = thisWorker();
  for (;;) {
    uint32_t i = 0;
    while (i < postponedCount_) {
      IntervalVar* v = w.intervalVarAt(postponed_[i].interval);
      const bool dominated = v->header.has(FlagStartPostponed) ? v->startMin == v->startMax
                                                               : v->endMin == v->endMax;
      if (!dominated) {
        ++i;
        continue;
      }
      if (!v->trySetAbsent()) {
        w.varEventQueue_.clear();
        return {true, StepFailure, true};
      }
      removePostponed(i);
    }
    for (;;) {
      if (w.varEventQueue_.empty()) return {false, StepProgress, true};
      const int p = w.propagate();
      if (p != 0) return {true, StepResult(p), true};
      releasePostponed();
      if (postponedCount_ > 0) break;
    }
  }
}

}  // namespace morvane::worker
