/*
 * Runs the SetTimes branching. Each step takes a decision interval and either makes it present or
 * fixes its start or end at the earliest value; the alternative postpones that bound until it
 * moves, or makes the interval absent. Candidates share one array, split by firstActive_,
 * eligibleEnd_ and liveEnd_ into retired slots, the slots eligible in the current start-time
 * window, and live slots waiting for a later window. `prepare` must run before `step` or `dive`:
 * it allocates the arrays, draws each candidate's key and opens the first window. A decision that
 * fails at once takes its alternative in place, with no choice point.
 */
#include "base/limits.h"
#include "search/search_worker.h"
#include "search/set_times.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/saturating.h"
#include "engine/interval_var.h"
#include "engine/worker.h"
#include "model/solution.h"
#include "search/completion.h"
#include "search/set_times_scan.h"

namespace morvane::worker {

namespace {

constexpr uint32_t kSetTimesNoKey = 0xFFFFFFFF;

// Redraws until the key differs from kSetTimesNoKey, so no drawn key takes that reserved value.
uint32_t drawKey(Random& random) {
  uint32_t k = random.next();
  while (k == kSetTimesNoKey) k = random.next();
  return k;
}

// Allocates exactly `n` entries (none when n is 0), freeing what the array held.
template <typename T>
void allocateExactly(AccountedArray<T>& a, AllocatorHeader& accounting, uint32_t n) {
  // Releasing first keeps a second `prepare` from leaking the old block; size and capacity both
  // become n, so the caller must write every slot.
  a.release(accounting);
  if (n == 0) return;
  a.data = static_cast<T*>(allocateBigPage(accounting, AccountedArray<T>::bytesFor(n)));
  a.capacity = n;
  a.size = n;
}

// `prepare` counts with this test and then fills slots with it, so both passes must agree or the
// slots filled would differ from n. A present interval fixed in both start and end needs no
// decision.
bool isDecisionInterval(const IntervalVar* v) {
  if (v->isAbsent()) return false;
  if (v->isPresent() && v->startMin == v->startMax && v->endMin == v->endMax) return false;
  return v->header.has(FlagStartNotImplied | FlagEndNotImplied);
}

// Postponement bits change only after the record is saved under the current stamp.
void setPostponement(IntervalVar* v, uint16_t set, uint16_t clear) {
  v->saveOnce();
  v->header.clearFlags(clear);
  v->header.setFlags(set);
}

// After a failure found without propagating: the queued events belong to the failed node.
StepResult failNode() {
  Worker& w = thisWorker();
  // Events queued by the failed node would otherwise be dispatched by the next propagation.
  w.varEventQueue_.clear();
  return w.search_.countFail();
}

// Propagates after a decision that pushes no choice point: a failure is counted.
StepResult propagateCounted() {
  Worker& w = thisWorker();
  // A failure (1) is counted; 0 and 2 are cast straight to StepResult.
  const int p = w.propagate();
  if (p == 1) return w.search_.countFail();
  return StepResult(p);
}

// Makes r absent after its presence failed: the alternative of a presence decision.
StepResult absentAfterFailure(IntervalVar* r) {
  // An interval already absent needs no assignment; a present one cannot be made absent, so the
  // node fails.
  if (!r->isAbsent()) {
    if (r->isPresent()) return failNode();
    r->assignAbsent();
  }
  return propagateCounted();
}

// After a decision failed at once: counts the fail, undoes it and counts the alternative as a
// branch taken in place; false when a limit stops the search.
bool undoFailedDecision(TrailMark mark) {
  Worker& w = thisWorker();
  // countFail yields StepStop and countBranch true when a limit is reached; either one gives
  // false, the first before anything is undone.
  if (w.search_.countFail() == StepStop) return false;
  w.undoTo(mark);
  return !w.search_.countBranch();
}

struct BranchPayload {
  VarRef interval;
  int32_t value;
};
static_assert(sizeof(BranchPayload) == 8);

// Indexed by SetTimesHeuristic, so the order must follow that enumeration; setHeuristic also adds
// the index to OriginSetTimes for the tag.
constexpr SetTimes::SelectFn kSelectFunctions[kSetTimesHeuristicCount] = {
    SetTimes::selectStartMinEndMax, SetTimes::selectStartMinStartMax,
    SetTimes::selectStartMinLengthMin, SetTimes::selectStartMinCombined,
    SetTimes::selectStartMinOnly, SetTimes::selectStartMaxEndMin,
    SetTimes::selectMinSlack, SetTimes::selectPriority,
    SetTimes::selectEndMin};

}  // namespace

SetTimes::SetTimes(const WorkerParameters& params, uint32_t workerId, AllocatorHeader& accounting)
    : accounting_(&accounting) {
  random_.seed(params.randomSeed, workerId);
  if (params.setTimesAggressiveDominance) dominanceFlags_ |= kDominanceAllowed;
}

void SetTimes::release() {
  candidates_.release(*accounting_);
  postponed_.release(*accounting_);
  candidateCount_ = postponedCapacity_ = 0;
}

// Gives at least one window: with coef 2 and n = 100, x = 20; with coef 0.05, x = 0.5 and the
// result is 1.
uint32_t SetTimes::windowCount(double coef, uint32_t n) {
  const double x = coef * std::sqrt(double(n));
  return x >= 1 ? saturateU32(x) : 1;  // NaN too
}

void SetTimes::prepare() {
  Worker& w = thisWorker();
  uint32_t n = 0;
  for (uint32_t i = 0; i < w.intervalVars_.size; ++i) {
    if (w.intervalVars_[i] != kNoVar && isDecisionInterval(w.intervalVarAt(w.intervalVars_[i]))) ++n;
  }
  // Trail entries of an earlier search would point into the arrays freed here.
  if (candidates_.data || postponed_.data) w.trail_.raiseFloor();
  allocateExactly(candidates_, *accounting_, n);
  allocateExactly(postponed_, *accounting_, n);
  candidateCount_ = postponedCapacity_ = n;
  // Every region starts empty except the live one, which covers all n slots.
  firstActive_ = {w.stamp_, 0};
  eligibleEnd_ = {w.stamp_, 0};
  liveEnd_ = {w.stamp_, n};
  postponedCount_ = {w.stamp_, 0};
  orderedEnd_ = 0;
  windowBound_ = kTimeMin;
  windowsLeft_ = 0;
  uint32_t slot = 0;
  for (uint32_t i = 0; i < w.intervalVars_.size; ++i) {
    if (w.intervalVars_[i] == kNoVar) continue;
    if (!isDecisionInterval(w.intervalVarAt(w.intervalVars_[i]))) continue;
    candidates_[slot++] = {w.intervalVars_[i], drawKey(random_)};
  }
  // The first window opens with no lower bound; when only one window is allowed, its bound is
  // kInt32Max and every candidate is eligible at once.
  windowsLeft_ = windowCount(w.params_.setTimesExtendsCoef, n);
  advanceWindow(kInt32Min);
  setHeuristic(StartMinEndMaxHeuristics);
}

void SetTimes::setHeuristic(SetTimesHeuristic h) {
  select_ = kSelectFunctions[h];
  tag_ = SolutionTag{OriginSetTimes + int32_t(h), 0};
}

void SetTimes::saveSlot(uint32_t slot) { thisWorker().trail_.save<2>(&candidates_[slot]); }

// Scans the live slots past the eligible ones, drops those that are absent or fixed, and sets the
// bound to lo + 1.1 * (hi - lo) / windowsLeft_, rounded up, where lo and hi are the smallest and
// largest earliest starts. With lo = 0, hi = 100 and 4 windows left, the bound is 28. The last
// window, or one with no live entry, gets kInt32Max; false once no window is left.
bool SetTimes::advanceWindow(int32_t lowerBound) {
  if (windowsLeft_ == 0) return false;
  Worker& w = thisWorker();
  int32_t bound = kInt32Max;
  if (windowsLeft_ != 1) {
    int32_t lo = kInt32Max;
    int32_t hi = INT32_MIN;
    bool any = false;
    uint32_t s = eligibleEnd_;
    while (s < liveEnd_) {
      const IntervalVar* v = intervalAt(s);
      if (v->isAbsent() || (v->isPresent() && v->startMin == v->startMax && v->endMin == v->endMax)) {
        // s is not advanced: dropLive may put another entry in slot s.
        dropLive(s);
        continue;
      }
      lo = min32(lo, v->startMin);
      hi = max32(hi, v->startMin);
      any = true;
      ++s;
    }
    if (any) {
      const double value = std::ceil(1.1 * (double(hi) - double(lo)) / double(windowsLeft_) + lo);
      if (value >= 2147483647.0) {
        bound = kInt32Max;
      } else if (value <= -2147483647.0) {
        bound = kInt32Min;
      } else {
        bound = int32_t(value);
      }
    }
  }
  bound = max32(bound, lowerBound);
  // Both fields are saved before they change, so backtracking restores the window.
  w.trail_.save32(&windowBound_);
  windowBound_ = bound;
  w.trail_.save32(&windowsLeft_);
  --windowsLeft_;
  // When every live entry lies below `orderedEnd_` all of them become eligible.
  uint32_t i = std::min(std::max<uint32_t>(orderedEnd_, firstActive_), liveEnd_.value);
  uint32_t end = liveEnd_;
  // Partitions [i, end): absent entries and those starting by the bound stay in front and become
  // eligible, and later ones go behind. These swaps are not saved, since slots from orderedEnd_ up
  // carry no order that backtracking must keep.
  while (i < end) {
    const IntervalVar* v = intervalAt(i);
    if (v->isAbsent() || v->startMin <= bound) {
      ++i;
    } else {
      std::swap(candidates_[i], candidates_[--end]);
    }
  }
  eligibleEnd_.set(i);
  if (i > orderedEnd_) {
    w.trail_.save32(&orderedEnd_);
    orderedEnd_ = i;
  }
  return true;
}

// The entry at firstActive_ is copied over slot and the active range then starts one later; only
// slot is saved, because the copied-from slot keeps its content.
void SetTimes::retireCandidate(uint32_t slot) {
  if (slot != firstActive_) {
    saveSlot(slot);
    candidates_[slot] = candidates_[firstActive_];
  }
  firstActive_.set(firstActive_ + 1);
}

// Shrinks the eligible region by one by swapping slot with its last entry; lastSavedSlot skips a
// second save of a slot already saved through it.
void SetTimes::dropFromWindow(uint32_t slot, uint32_t& lastSavedSlot) {
  const uint32_t end = eligibleEnd_ - 1;
  eligibleEnd_.set(end);
  if (slot == end) return;
  if (slot != lastSavedSlot) {
    saveSlot(slot);
    lastSavedSlot = slot;
  }
  saveSlot(end);
  std::swap(candidates_[slot], candidates_[end]);
}

// Below orderedEnd_ the order must survive backtracking, so the last live entry is copied over the
// saved slot; above it, a plain swap is enough.
void SetTimes::dropLive(uint32_t slot) {
  const uint32_t end = liveEnd_ - 1;
  liveEnd_.set(end);
  if (slot == end) return;
  if (slot < orderedEnd_) {
    saveSlot(slot);
    candidates_[slot] = candidates_[end];
  } else {
    std::swap(candidates_[slot], candidates_[end]);
  }
}

// The recorded value is what releasePostponed compares the watched bound with.
void SetTimes::postpone(IntervalVar* r, int32_t value, uint16_t flag) {
  setPostponement(r, flag, 0);
  postponed_[postponedCount_] = {thisWorker().refOf(r), value};
  postponedCount_.set(postponedCount_ + 1);
}

void SetTimes::postponeAtStart(IntervalVar* r, int32_t value) { postpone(r, value, FlagStartPostponed); }
void SetTimes::postponeAtEnd(IntervalVar* r, int32_t value) { postpone(r, value, FlagEndPostponed); }

// Swaps entry i with the last one, saving both, so postponed_ does not keep its order.
void SetTimes::removePostponed(uint32_t i) {
  Worker& w = thisWorker();
  const uint32_t last = postponedCount_ - 1;
  w.trail_.save<2>(&postponed_[i]);
  w.trail_.save<2>(&postponed_[last]);
  std::swap(postponed_[i], postponed_[last]);
  postponedCount_.set(last);
}

void SetTimes::releasePostponed() {
  Worker& w = thisWorker();
  uint32_t i = 0;
  // After a removal, i is not advanced: the swapped-in entry now sits at i.
  while (i < postponedCount_) {
    const PostponedInterval e = postponed_[i];
    IntervalVar* v = w.intervalVarAt(e.interval);
    if (v->isAbsent()) {
      removePostponed(i);
      continue;
    }
    // The start is watched when its flag is set, otherwise the end. Once that bound moves off the
    // recorded value, both flags clear and the entry leaves the list.
    const int32_t current = v->header.has(FlagStartPostponed) ? v->startMin : v->endMin;
    if (current == e.recordedValue) {
      ++i;
      continue;
    }
    setPostponement(v, 0, FlagStartPostponed | FlagEndPostponed);
    removePostponed(i);
  }
}

// Releases postponements whose bound moved, then applies dominance: the aggressive rules when
// allowed, the basic ones only when something is postponed. A pick that is not present branches on
// presence at its earliest start; a present one branches on its start when that is open and not
// implied, otherwise on its end at endMin.
StepResult SetTimes::step() {
  releasePostponed();
  bool maintain = true;
  if (dominanceFlags_ & kDominanceAllowed) {
    const Upkeep u = runAggressiveDominance();
    if (u.finished) return u.result;
    maintain = u.maintain;
  } else if (postponedCount_ > 0) {
    const Upkeep u = runBasicDominance();
    if (u.finished) return u.result;
    maintain = u.maintain;
  }
  IntervalVar* r = select_(*this, maintain);
  if (!r) return branchOnPostponed();
  const int32_t value = r->startMin;
  const TrailMark mark = thisWorker().trail_.mark();
  if (!r->isPresent()) return presenceBranch(r, value, mark);
  if (r->header.has(FlagStartNotImplied) && r->startMin != r->startMax) {
    return timeBranch(r, value, mark, true);
  }
  return timeBranch(r, r->endMin, mark, false);
}

// A new stamp opens the node, so saveOnce records again under it. The bound is fixed only when it
// is below its maximum; on success the choice point's alternative postpones that same bound at the
// same value.
StepResult SetTimes::timeBranch(IntervalVar* r, int32_t value, TrailMark mark, bool atStart) {
  Worker& w = thisWorker();
  SearchEngine& search = w.search_;
  ++w.stamp_;
  if (search.countBranch()) return StepStop;
  if (!r->isAbsent()) {
    if (atStart && value < r->startMax) r->assignStartRange(value, value);
    if (!atStart && value < r->endMax) r->assignEndRange(value, value);
  }
  const int p = w.propagate();
  if (p == 0) {
    ChoicePoint* cp = search.pushChoicePoint(atStart ? postponeStart : postponeEnd,
                                             sizeof(BranchPayload), mark);
    *cp->payload<BranchPayload>() = {w.refOf(r), value};
    return StepProgress;
  }
  if (p == 2) return StepStop;
  // The decision failed at once: its alternative is taken in place, without a choice point.
  if (!undoFailedDecision(mark)) return StepStop;
  postpone(r, value, atStart ? FlagStartPostponed : FlagEndPostponed);
  return propagateCounted();
}

// Makes r present, and on failure takes absence in place. If the start stayed at value, the choice
// point is pushed and the start fixed there, so presence and start form one decision whose
// alternative postpones the start.
StepResult SetTimes::presenceBranch(IntervalVar* r, int32_t value, TrailMark mark) {
  Worker& w = thisWorker();
  SearchEngine& search = w.search_;
  ++w.stamp_;
  if (search.countBranch()) return StepStop;
  bool failed = r->isAbsent();
  if (failed) {
    w.varEventQueue_.clear();
  } else {
    r->assignPresent();
    const int p = w.propagate();
    if (p == 2) return StepStop;
    failed = p == 1;
  }
  if (failed) return undoFailedDecision(mark) ? absentAfterFailure(r) : StepStop;
  if (r->startMin == value) {
    ChoicePoint* cp = search.pushChoicePoint(postponeStart, sizeof(BranchPayload), mark);
    *cp->payload<BranchPayload>() = {w.refOf(r), value};
    if (r->startMin != value || r->startMax != value) {
      const int32_t lo = max32(value, r->startMin);
      const int32_t hi = min32(value, r->startMax);
      if (lo > hi) {
        if (r->isPresent()) return failNode();
        r->assignAbsent();
      } else {
        r->assignStartRange(lo, hi);
      }
    }
    return propagateCounted();
  }
  // Presence moved the start: keep what presence implies on the still optional interval, without
  // a decision, so that the next step sees its real earliest start.
  const IntervalVar implied = *r;
  w.undoTo(mark);
  if (search.countBranch()) return StepStop;
  // Say value is 10 and presence raises the start to 15: the undone r starts at 10 again, is not
  // within, and the intersection lifts its start to 15.
  const bool within = r->startMin >= implied.startMin && r->startMax <= implied.startMax &&
                      r->endMin >= implied.endMin && r->endMax <= implied.endMax &&
                      r->lengthMin >= implied.lengthMin && r->lengthMax <= implied.lengthMax;
  if (!within && !r->intersectBounds(implied.startMin, implied.startMax, implied.endMin,
                                     implied.endMax, implied.lengthMin, implied.lengthMax, kReasonSetTimesRestore)) {
    return failNode();
  }
  return propagateCounted();
}

StepResult SetTimes::branchOnPostponed() {
  Worker& w = thisWorker();
  SearchEngine& search = w.search_;
  // The stop is polled here, once per node that has no candidate left: propagation sees it only
  // when it has events to dispatch, and the decisions below (an integer's value, a postponed bound
  // raised by one) may touch variables that nothing watches. Without objective every leaf is a
  // solution and every solution a backtrack, so such a tree would otherwise be walked to its end
  // after a time limit or a Ctrl-C, across a domain of two billion values.
  if (w.stopRequested()) return StepStop;
  // Every decision interval is decided: what the intervals leave open is the completion's.
  if (postponedCount_ == 0) return completeOrRecord();
  IntervalVar* r = nullptr;
  int32_t best = 0;
  // Picks the postponed entry with the smallest watched bound, with start and end bounds compared
  // alike; an end bound wins ties, while a start bound must be strictly smaller.
  for (uint32_t i = 0; i < postponedCount_; ++i) {
    IntervalVar* v = w.intervalVarAt(postponed_[i].interval);
    if (v->header.has(FlagStartPostponed)) {
      if (!r || v->startMin < best) {
        r = v;
        best = v->startMin;
      }
    } else if (!r || v->endMin <= best) {
      r = v;
      best = v->endMin;
    }
  }
  // A non-optional pick has its watched bound raised by one without a choice point; an absent one
  // is left as it is, and a bound past the maximum fails a present interval.
  if (!r->isOptional()) {
    if (search.countBranch()) return StepStop;
    if (!r->isAbsent()) {
      const bool atStart = r->header.has(FlagStartNotImplied) && r->startMin != r->startMax;
      const int32_t bound = (atStart ? r->startMin : r->endMin) + 1;
      if (bound > (atStart ? r->startMax : r->endMax)) {
        if (r->isPresent()) return failNode();
        r->assignAbsent();
      } else if (atStart) {
        r->assignStartMin(bound);
      } else {
        r->assignEndMin(bound);
      }
    }
    return propagateCounted();
  }
  // An optional interval branches on presence, with absence as the alternative.
  ++w.stamp_;
  if (search.countBranch()) return StepStop;
  const TrailMark mark = w.trail_.mark();
  r->assignPresent();
  const int p = w.propagate();
  if (p == 0) {
    ChoicePoint* cp = search.pushChoicePoint(tryAbsent, sizeof(BranchPayload), mark);
    *cp->payload<BranchPayload>() = {w.refOf(r), 0};
    return StepProgress;
  }
  if (p == 2) return StepStop;
  return undoFailedDecision(mark) ? absentAfterFailure(r) : StepStop;
}

namespace {

// The alternative of a start or end decision: the interval waits until its bound moves.
StepResult resumePostponed(ChoicePoint* record, uint16_t flag) {
  const BranchPayload b = *record->payload<BranchPayload>();
  Worker& w = thisWorker();
  if (w.search_.countBranch()) return StepStop;
  thisSearchWorker().setTimes_.postpone(w.intervalVarAt(b.interval), b.value, flag);
  return propagateCounted();
}

}  // namespace

StepResult SetTimes::postponeStart(ChoicePoint* record) { return resumePostponed(record, FlagStartPostponed); }
StepResult SetTimes::postponeEnd(ChoicePoint* record) { return resumePostponed(record, FlagEndPostponed); }

StepResult SetTimes::tryAbsent(ChoicePoint* record) {
  const BranchPayload b = *record->payload<BranchPayload>();
  Worker& w = thisWorker();
  if (w.search_.countBranch()) return StepStop;
  return absentAfterFailure(w.intervalVarAt(b.interval));
}

// A greedy descent with no choice points. Each pick is made present or fixed at its earliest start
// or end, then propagated, until no candidate is left (then completeByDive), a limit is hit, an
// absent interval is picked or propagation does not succeed. Undoing to the mark leaves the state
// as it was, and search.tag_ holds this heuristic's tag only during the dive.
void SetTimes::dive() {
  Worker& w = thisWorker();
  SearchEngine& search = w.search_;
  ++w.stamp_;
  const TrailMark mark = w.trail_.mark();
  search.tag_ = tag_;
  for (;;) {
    IntervalVar* r = select_(*this, true);
    if (!r) {
      completeByDive();
      break;
    }
    if (search.countBranch()) break;
    if (r->isPresent()) {
      if (r->header.has(FlagStartNotImplied) && r->startMin != r->startMax) {
        r->assignStartRange(r->startMin, r->startMin);
      } else if (r->endMin < r->endMax) {
        r->assignEndRange(r->endMin, r->endMin);
      }
    } else if (r->isAbsent()) {
      (void)search.countFail();
      break;
    } else {
      r->assignPresent();
    }
    const int p = w.propagate();
    if (p == 1) (void)search.countFail();
    if (p != 0) break;
  }
  w.undoTo(mark);
  search.tag_ = SolutionTag{};
}

// Draws fresh random keys for the slots from firstActive_ to liveEnd_.
void SetTimes::useDefaultPriorities() {
  for (uint32_t s = firstActive_; s < liveEnd_; ++s) candidates_[s].key = drawKey(random_);
}

void SetTimes::usePrioritiesFromSolution(const Solution& solution) {
  Worker& w = thisWorker();
  const uint32_t count = solution.nbIntervalVars();
  auto present = [&](uint32_t index) {
    return index < count && solution.isIntervalPresent(index);
  };
  int32_t lo = kInt32Max;
  int32_t hi = INT32_MIN;
  for (uint32_t j = 0; j < count; ++j) {
    if (!present(j)) continue;
    lo = min32(lo, solution.intervalStart(j));
    hi = max32(hi, solution.intervalStart(j));
  }
  const uint32_t spread = lo <= hi ? uint32_t(int64_t(hi) - lo) : 2;
  // With every present interval starting together the order carries nothing: plain draws.
  uint32_t shift = 32;
  if (spread != 0) {
    shift = 0;
    while (shift < 31 && (uint64_t(spread) << (shift + 1)) <= 0xFFFFFFFFu) ++shift;
  }
  for (uint32_t s = firstActive_; s < liveEnd_; ++s) {
    const uint32_t index = w.intervalVarAt(candidates_[s].interval)->header.index;
    if (!present(index)) {
      // Intervals absent from the solution, or beyond its count, all get the same fixed key.
      candidates_[s].key = 0x7FFFFFFF;
      continue;
    }
    // The key is the start offset shifted up, plus the top shift bits of a draw, so start order
    // comes first and draws only break ties. With shift 32, every offset is 0 and the key is the
    // whole draw.
    const uint64_t base = (uint64_t(uint32_t(solution.intervalStart(index) - lo)) << shift);
    const uint32_t draw = random_.next();
    const uint32_t key = uint32_t(base + (shift == 0 ? 0 : draw >> (32 - shift)));
    candidates_[s].key = key == kSetTimesNoKey ? kSetTimesNoKey - 1 : key;
  }
}

}  // namespace morvane::worker
