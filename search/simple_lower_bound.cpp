#include "search/simple_lower_bound.h"

#include <algorithm>

#include "engine/interval_var.h"
#include "engine/literal.h"
#include "engine/objective.h"
#include "engine/worker.h"
#include "model/objective_value.h"
#include "model/solution.h"

namespace morvane::worker {

namespace {

// Where `unrefuted` and `proven` start; an absent level is read one beyond, the worst value.
constexpr int32_t kStartValue = 1073741823;

// A literal applied (update reason 1) and propagated: an application that fails counts as a
// failed propagation, the event queue emptied.
int lowerBoundApplyAndPropagate(Worker& w, LiteralKind kind, IntervalVar* var, int32_t value) {
  if (!applyLiteral(kind, var, value, kReasonSearch)) {
    w.varEventQueue_.clear();
    return 1;
  }
  return w.propagate();
}

enum class ShaveTest : uint8_t {
  Stands,        // the literal propagates to a fixpoint: nothing learnt
  Refuted,       // its negation now holds for the rest of the probe
  ProbeRefuted,  // its negation fails too: the probe cannot hold
  Stop,          // the stop flag or a branch or fail limit
};

// Tries the literal under a mark of its own; when propagation refutes it, applies its negation in
// place of it.
ShaveTest testLiteral(Worker& w, LiteralKind kind, IntervalVar* var, int32_t value) {
  SearchEngine& search = w.search_;
  const TrailMark m = w.pushChoice();
  if (search.countBranch()) {
    w.undoTo(m);
    return ShaveTest::Stop;
  }
  const int r = lowerBoundApplyAndPropagate(w, kind, var, value);
  if (r != 1) {
    w.undoTo(m);
    return r == 0 ? ShaveTest::Stands : ShaveTest::Stop;
  }
  if (search.countFail() == StepStop) {
    w.undoTo(m);
    return ShaveTest::Stop;
  }
  w.undoTo(m);
  if (search.countBranch()) return ShaveTest::Stop;
  const int n = lowerBoundApplyAndPropagate(w, negation(kind), var, value);
  if (n == 0) return ShaveTest::Refuted;
  if (n == 2) return ShaveTest::Stop;
  return search.countFail() == StepStop ? ShaveTest::Stop : ShaveTest::ProbeRefuted;
}

// A pass result for a test that ended the pass.
int passResult(ShaveTest t) { return t == ShaveTest::ProbeRefuted ? 1 : 2; }
bool endsPass(ShaveTest t) { return t == ShaveTest::ProbeRefuted || t == ShaveTest::Stop; }

// Raises startMin to the first start whose "start <= startMin + g" stands (`atStart`), or lowers
// endMax to the first end whose "end >= endMax - g" stands, with a step that grows while tests
// are refuted and halves while they stand. -1 when the interval became absent, else the pass
// result so far (0 go on).
int shaveBound(Worker& w, IntervalVar* v, bool atStart) {
  const LiteralKind kind = atStart ? LiteralKind::StartLe : LiteralKind::EndGe;
  int64_t g = 0;
  for (;;) {
    if (const int d = drainMasterMessages()) return d;
    const int64_t value = atStart ? v->startMin + g : v->endMax - g;
    const ShaveTest t = testLiteral(w, kind, v, int32_t(value));
    if (endsPass(t)) return passResult(t);
    if (t == ShaveTest::Refuted) {
      if (v->isAbsent()) return -1;
      const int64_t width = atStart ? int64_t(v->startMax) - v->startMin : int64_t(v->endMax) - v->endMin;
      if (width == 0) return 0;
      g = std::min(width, 2 * g + 1);
    } else {
      if (g == 0) return 0;
      g /= 2;
    }
  }
}

}  // namespace

int drainMasterMessages() {
  Worker& w = thisWorker();
  if (w.toWorkerQueue_) w.readInbox();
  if (w.stopRequested()) return 2;
  if (w.search_.cut_.isViolatedBy(w.objectiveBound_)) return 1;
  return 0;
}

int shaveIntervals() {
  Worker& w = thisWorker();
  for (uint32_t j = 0; j < w.intervalVars_.size; ++j) {
    if (w.intervalVars_[j] == kNoVar) continue;
    IntervalVar* v = w.intervalVarAt(w.intervalVars_[j]);
    if (v->isAbsent()) continue;
    if (v->isOptional()) {
      // Absence refuted makes it present; absence standing and presence refuted makes it absent.
      ShaveTest t = testLiteral(w, LiteralKind::IntervalAbsent, v, 0);
      if (endsPass(t)) return passResult(t);
      if (t == ShaveTest::Stands) {
        t = testLiteral(w, LiteralKind::IntervalPresent, v, 0);
        if (endsPass(t)) return passResult(t);
        if (t == ShaveTest::Refuted) continue;
      }
    }
    // Only the earliest start and the latest end are shaved; the others move by propagation.
    if (v->startMin != v->startMax) {
      const int r = shaveBound(w, v, true);
      if (r < 0) continue;
      if (r > 0) return r;
    }
    if (v->endMin != v->endMax) {
      const int r = shaveBound(w, v, false);
      if (r > 0) return r;
    }
  }
  return 0;
}

bool SimpleLowerBound::tightenFromIncumbent() {
  const Worker& w = thisWorker();
  if (w.incomingSolution_ && w.incomingSolution_->objectiveValue().count() != 0) {
    const int32_t u = clampedFirstLevel(w.incomingSolution_->objectiveValue(), direction * kFarObjectiveLevel);
    if (int64_t(direction) * u < int64_t(direction) * unrefuted) unrefuted = u;
  }
  if (w.objectiveBound_.count() != 0) {
    const int32_t b = clampedFirstLevel(w.objectiveBound_, direction * kFarObjectiveLevel);
    if (int64_t(direction) * b > int64_t(direction) * proven) proven = b;
  }
  return true;
}

bool SimpleLowerBound::probe(int32_t v) {
  Worker& w = thisWorker();
  const ObjectiveCut cut = makeCutAtValue(w.objective_, v);
  int r;
  if (!cut.apply()) {
    w.varEventQueue_.clear();
    r = 1;
  } else {
    r = w.propagate();
    for (uint32_t i = 0; r == 0 && i < shavingRounds; ++i) r = shaveIntervals();
  }
  if (r == 0) {
    // Every solution satisfies the cut, where the domains bound it, or lies beyond v.
    w.sendLowerBound(w.objective_.currentBound());
    w.undoTo(mark);
    unrefuted = v;
    return true;
  }
  w.undoTo(mark);
  if (r == 2) return false;
  w.sendLowerBound(cut.provenBound());
  return true;
}

void SimpleLowerBound::run(bool withShaving) {
  Worker& w = thisWorker();
  if (w.objective_.count != 1) return;
  ++w.stamp_;
  mark = w.trail_.mark();
  direction = w.objective_.minimize ? 1 : -1;
  unrefuted = direction * kStartValue;
  proven = -direction * kStartValue;
  iterations = 0;
  maxIterations = w.params_.simpleLBMaxIterations;
  shavingRounds = withShaving ? w.params_.simpleLBShavingRounds : 0;
  if (maxIterations == 0) return;
  const int64_t dir = direction;

  // Galloping: probes at proven + s with s = 0, ±1, ±2, ±4, ... until the step passes the best.
  int64_t s = 0;
  for (;;) {
    if (drainMasterMessages() == 2) return;
    tightenFromIncumbent();
    if (dir * (proven + s) >= dir * unrefuted) break;
    ++iterations;
    if (w.search_.countBranch()) return;
    if (!probe(int32_t(proven + s))) return;
    s = s == 0 ? dir : 2 * s;
    if (iterations >= maxIterations) return;
  }
  // Bisection of what lies between the proven bound and the nearest standing value.
  while (iterations < maxIterations) {
    if (drainMasterMessages() == 2) return;
    tightenFromIncumbent();
    if (dir * proven >= dir * unrefuted) return;
    // The half taken toward minus infinity (an arithmetic shift floors).
    int64_t m = proven + ((int64_t(unrefuted) - proven) >> 1);
    if (m == unrefuted) m = unrefuted - dir;
    ++iterations;
    if (!probe(int32_t(m))) return;
  }
}

void computeSimpleLowerBound(bool withShaving) {
  SimpleLowerBound state;
  state.run(withShaving);
}

}  // namespace morvane::worker
