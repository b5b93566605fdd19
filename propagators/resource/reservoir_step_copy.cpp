/*
 * Keeps a reservoir step's two sources (an interval and a height variable) and their two optional
 * copies consistent. Each of the four records runs `propagate` until the copies are decided, then
 * hands itself, and the event that woke it, to `propagatePresent` or `propagateAbsent` by
 * rewriting its own function word. A record is disabled once the rules can no longer be broken.
 * Present copies and sources are narrowed to shared bounds both ways; open copies are only
 * narrowed to the sources.
 */
#include "propagators/resource/reservoir_step_copy.h"

#include <algorithm>

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/worker.h"

namespace morvane::worker {

namespace {

constexpr UpdateReason kCopyReason = kReasonReservoirStepCopy;

struct CopyVars {
  IntervalVar* i;
  IntVar* h;
  IntervalVar* ci;
  IntVar* ch;
};

// Resolves the four `VarRef`s kept in the record to live variables on every call, so no state is
// cached between events.
CopyVars copyVarsOf(const VarCallback* record) {
  const auto* d = reinterpret_cast<const ReservoirStepCopyData*>(record);
  const Worker& w = thisWorker();
  return {w.intervalVarAt(d->interval), w.intVarAt(d->height), w.intervalVarAt(d->copyInterval),
          w.intVarAt(d->copyHeight)};
}

template <class Var>
void markAbsent(Var* v) {
  v->assignAbsent();
  v->countChange(kCopyReason);
}

// v within [lo, hi]: an empty range fails a present variable and makes any other absent.
[[nodiscard]] bool narrowRange(IntVar* v, int32_t lo, int32_t hi) {
  if (lo == v->min && hi == v->max) return true;
  if (lo > hi) {
    if (v->isPresent()) return false;
    markAbsent(v);
    return true;
  }
  v->saveAndEnqueue();
  v->min = lo;
  v->max = hi;
  v->countChange(kCopyReason);
  return true;
}

[[nodiscard]] bool narrowRangeTo(IntVar* v, const IntVar* to) {
  return narrowRange(v, std::max(v->min, to->min), std::min(v->max, to->max));
}

// Checks whether any of the six bounds of `a` is strictly tighter than the matching bound of `b`.
// This lets `propagate` skip `intersectBounds` when the source adds nothing to the copy.
bool boundsTighter(const IntervalVar* a, const IntervalVar* b) {
  return a->startMin > b->startMin || a->endMin > b->endMin || a->lengthMin > b->lengthMin ||
         a->startMax < b->startMax || a->endMax < b->endMax || a->lengthMax < b->lengthMax;
}

// The new function runs at once on the same event, so the state change takes effect within this
// callback.
int32_t switchState(VarCallback* record, VarHeader* var, CallbackFn next) {
  setCallbackFunction(record, next);
  return next(record, var);
}

void disableRecord(VarCallback* record) { setCallbackFunction(record, nullptr); }

}  // namespace

void ReservoirStepCopy::post(IntervalVar* interval, IntVar* height, IntervalVar* copyInterval, IntVar* copyHeight) {
  const Worker& w = thisWorker();
  const ReservoirStepCopyData record{propagate, kNoCallback, w.refOf(interval), w.refOf(height),
                                     w.refOf(copyInterval), w.refOf(copyHeight)};
  interval->addCallback(&record, sizeof record);
  height->addCallback(&record, sizeof record);
  copyInterval->addCallback(&record, sizeof record);
  copyHeight->addCallback(&record, sizeof record);
}

int32_t ReservoirStepCopy::propagate(VarCallback* record, VarHeader* var) {
  const CopyVars v = copyVarsOf(record);
  // An absent copy forces the other copy absent, or returns 1 if that copy is present. Either way
  // the record moves to the Absent state.
  if (v.ci->isAbsent() || v.ch->isAbsent()) {
    if (!v.ch->isAbsent()) {
      if (v.ch->isPresent()) return 1;
      markAbsent(v.ch);
    }
    if (!v.ci->isAbsent()) {
      if (v.ci->isPresent()) return 1;
      markAbsent(v.ci);
    }
    return switchState(record, var, propagateAbsent);
  }
  // One present copy makes both copies and both sources present; a failed `setVarPresent` returns
  // 1.
  if (v.ch->isPresent() || v.ci->isPresent()) {
    if (!setVarPresent(v.ch, kCopyReason) || !setVarPresent(v.ci, kCopyReason)) return 1;
    if (!setVarPresent(v.h, kCopyReason) || !setVarPresent(v.i, kCopyReason)) return 1;
    return switchState(record, var, propagatePresent);
  }
  // An absent source means the step can never count, so both copies become absent. The rules then
  // hold for good, and the record is disabled rather than moved to Absent.
  if (v.i->isAbsent() || v.h->isAbsent()) {
    markAbsent(v.ch);
    markAbsent(v.ci);
    disableRecord(record);
    return 0;
  }
  if (v.i->isPresent() && v.h->isPresent()) {
    if (!setVarPresent(v.ch, kCopyReason) || !setVarPresent(v.ci, kCopyReason)) return 1;
    return switchState(record, var, propagatePresent);
  }
  // Both copies open: they follow the sources, not the reverse. Neither copy is present, so
  // neither narrowing can fail.
  if (!narrowRangeTo(v.ch, v.h)) return 1;
  if (boundsTighter(v.i, v.ci) &&
      !v.ci->intersectBounds(v.i->startMin, v.i->startMax, v.i->endMin, v.i->endMax, v.i->lengthMin,
                             v.i->lengthMax, kCopyReason)) {
    return 1;
  }
  // Narrowing an open copy to an empty range makes it absent, not failed. Its twin must then
  // follow it, as in the first branch.
  if (v.ci->isAbsent() || v.ch->isAbsent()) {
    if (!v.ch->isAbsent()) markAbsent(v.ch);
    if (!v.ci->isAbsent()) markAbsent(v.ci);
    return switchState(record, var, propagateAbsent);
  }
  return 0;
}

// While the copies are absent, the sources may not both be present. A present source makes the
// other absent, and both present returns 1. Once a source is absent the record is disabled.
int32_t ReservoirStepCopy::propagateAbsent(VarCallback* record, VarHeader*) {
  const CopyVars v = copyVarsOf(record);
  if (v.i->isPresent()) {
    if (v.h->isPresent()) return 1;
    if (!v.h->isAbsent()) markAbsent(v.h);
  } else if (v.h->isPresent()) {
    if (!v.i->isAbsent()) markAbsent(v.i);
  } else if (!v.i->isAbsent() && !v.h->isAbsent()) {
    // Neither source decided: wait.
    return 0;
  }
  disableRecord(record);
  return 0;
}

int32_t ReservoirStepCopy::propagatePresent(VarCallback* record, VarHeader*) {
  const CopyVars v = copyVarsOf(record);
  // One round makes the two ranges equal or fails: both variables are present here.
  while (v.ch->min != v.h->min || v.ch->max != v.h->max) {
    if (v.ch->isAbsent() || v.h->isAbsent()) return 1;
    if (!narrowRangeTo(v.ch, v.h)) return 1;
    if (!narrowRangeTo(v.h, v.ch)) return 1;
  }
  const IntervalVar* i = v.i;
  const IntervalVar* ci = v.ci;
  // The bounds are intersected and then closed under end = start + length, in 64 bits. For
  // example, start [0,10], end [5,12] and length [3,4] give sMax2 = 9 and sMin2 = 1, so start
  // becomes [1,9] and end stays [5,12]. The same bounds are then assigned to both intervals.
  const int64_t sMin = std::max(i->startMin, ci->startMin);
  const int64_t sMax = std::min(i->startMax, ci->startMax);
  const int64_t eMin = std::max(i->endMin, ci->endMin);
  const int64_t eMax = std::min(i->endMax, ci->endMax);
  const int64_t lMin = std::max<int64_t>({i->lengthMin, ci->lengthMin, eMin - sMax});
  const int64_t lMax = std::min<int64_t>({i->lengthMax, ci->lengthMax, eMax - sMin});
  const int64_t eMin2 = std::max(eMin, sMin + lMin);
  const int64_t sMax2 = std::min(sMax, eMax - lMin);
  const int64_t eMax2 = std::min(eMax, sMax2 + lMax);
  const int64_t sMin2 = std::max(sMin, eMin2 - lMax);
  const int64_t lMin2 = std::max(lMin, eMin2 - sMax2);
  if (sMin2 > sMax2 || eMin2 > eMax2 || lMin2 > lMax) return 1;
  v.ci->assignBounds(int32_t(sMin2), int32_t(sMax2), int32_t(eMin2), int32_t(eMax2), int32_t(lMin2),
                     int32_t(lMax), kCopyReason);
  v.i->assignBounds(int32_t(sMin2), int32_t(sMax2), int32_t(eMin2), int32_t(eMax2), int32_t(lMin2),
                    int32_t(lMax), kCopyReason);
  return 0;
}

}  // namespace morvane::worker
