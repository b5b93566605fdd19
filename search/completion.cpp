#include "search/completion.h"

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/search_engine.h"
#include "engine/worker.h"
#include "search/completion_index.h"
#include "search/search_worker.h"

namespace morvane::worker {

namespace {

// The value decision on the open range [lo, hi] (lo < hi) of `var`, bounded from above by the
// literal kind `le`, tried from the top when `up`.
CompletionDecision valueDecision(LiteralKind le, VarRef var, int32_t lo, int32_t hi, bool up) {
  const int64_t w = int64_t(hi) - int64_t(lo);
  // The middle rounds down: the lower half [lo, mid] is never empty and the upper one
  // [mid + 1, hi] starts above it.
  const int64_t mid = (int64_t(lo) + int64_t(hi)) >> 1;
  if (up) {
    // At least the maximum, or at least the bottom of the upper half (kind le + 2 is the
    // matching lower bound).
    const int64_t v = w < kCompletionSplitWidth ? hi : mid + 1;
    return {LiteralKind(uint8_t(le) + 2), var, int32_t(v)};
  }
  // At most the minimum, or at most the middle.
  return {le, var, int32_t(w < kCompletionSplitWidth ? lo : mid)};
}

// The objective improves when the variable rises, and it is not read the other way too.
bool objectiveImprovesUp(const VarHeader& header) {
  return header.has(FlagObjectiveUp) && !header.has(FlagObjectiveDown);
}

// Makes the literal hold and propagates: 0 fixpoint, 1 failure, 2 stopped.
int decide(LiteralKind kind, VarRef var, int32_t value) {
  Worker& w = thisWorker();
  if (!applyLiteral(kind, literalVariable(kind, var), value, kReasonSearch)) {
    w.varEventQueue_.clear();
    return 1;
  }
  return w.propagate();
}


struct CompletionPayload {
  VarRef var;
  int32_t value;
  uint64_t kind;
};
static_assert(sizeof(CompletionPayload) == 16);

// The alternative of the decision `d`, taken where the decision was, without a choice point: on
// the path as refuted. Its failure is counted, and closes the decision's node.
StepResult takeAlternative(const CompletionDecision& d) {
  CompletionPath& path = thisSearchWorker().completionPath_;
  path.push(d, true);
  const int p = decide(negation(d.kind), d.var, d.value);
  if (p != 1) return StepResult(p);
  SearchEngine& search = thisWorker().search_;
  const StepResult r = search.countFail();
  path.closedAt(search.nbFails());
  return r;
}

StepResult resumeAlternative(ChoicePoint* record) {
  const CompletionPayload p = *record->payload<CompletionPayload>();
  if (thisWorker().search_.countBranch()) return StepStop;
  return takeAlternative({LiteralKind(p.kind), p.var, p.value});
}

}  // namespace

void CompletionPath::record(bool on, AllocatorHeader& accounting, uint32_t capacity) {
  recording_ = on;
  if (on && capacity > 0) steps_.reserveIndex(accounting, capacity - 1);
}

void CompletionPath::push(const CompletionDecision& d, bool refuted) {
  if (!recording_) return;
  Worker& w = thisWorker();
  w.trail_.save32(&steps_.size);
  steps_.push(w.bigPageAllocator_, {d.kind, refuted, d.var, d.value});
}

bool findCompletionDecision(CompletionDecision& decision) {
  Worker& w = thisWorker();
  CompletionIndex& index = thisSearchWorker().completion_;
  const uint32_t leaf = index.first(w);
  if (leaf == CompletionIndex::kNoLeaf) return false;
  const bool presence = index.key(leaf) == 0;
  const auto intDecision = [&](VarRef ref) -> CompletionDecision {
    if (presence) return {LiteralKind::IntPresent, ref, 0};
    const IntVar* v = w.intVarAt(ref);
    return valueDecision(LiteralKind::IntLe, ref, v->min, v->max, objectiveImprovesUp(v->header));
  };
  if (leaf < index.intervalsFrom()) {
    decision = intDecision(w.intVars_[leaf]);
  } else if (leaf < index.objectiveFrom()) {
    const uint32_t j = (leaf - index.intervalsFrom()) / 2;
    const VarRef ref = w.intervalVars_[j];
    const IntervalVar* v = w.intervalVarAt(ref);
    if (presence) {
      decision = {LiteralKind::IntervalPresent, ref, 0};
    } else if ((leaf - index.intervalsFrom()) % 2 == 0) {
      decision = valueDecision(LiteralKind::StartLe, ref, v->startMin, v->startMax, false);
    } else {
      decision = valueDecision(LiteralKind::EndLe, ref, v->endMin, v->endMax, false);
    }
  } else {
    decision = intDecision(w.refOf(w.objective_.vars[leaf - index.objectiveFrom()]));
  }
  return true;
}

StepResult completeOrRecord() {
  Worker& w = thisWorker();
  SearchEngine& search = w.search_;
  // Propagation sees the stop only when it has events to dispatch, and a decision on a variable
  // nothing watches gives none: the stage polls it itself.
  if (w.stopRequested()) return StepStop;
  CompletionPath& path = thisSearchWorker().completionPath_;
  CompletionDecision d;
  if (!findCompletionDecision(d)) {
    const StepResult r = search.onSolution();
    path.closedAt(search.nbFails());
    return r;
  }
  const TrailMark mark = w.pushChoice();
  if (search.countBranch()) return StepStop;
  path.push(d, false);
  const int p = decide(d.kind, d.var, d.value);
  if (p == 0) {
    ChoicePoint* cp = search.pushChoicePoint(resumeAlternative, sizeof(CompletionPayload), mark);
    *cp->payload<CompletionPayload>() = {d.var, d.value, uint64_t(d.kind)};
    return StepProgress;
  }
  if (p == 2) return StepStop;
  // The decision failed at once: its alternative is taken here, without a choice point.
  path.refuteTop();
  if (search.countFail() == StepStop) return StepStop;
  w.undoTo(mark);
  if (search.countBranch()) return StepStop;
  return takeAlternative(d);
}

void completeByDive() {
  Worker& w = thisWorker();
  SearchEngine& search = w.search_;
  CompletionDecision d;
  while (findCompletionDecision(d)) {
    // As in `completeOrRecord`: nothing else would see a stop between two decisions.
    if (w.stopRequested() || search.countBranch()) return;
    const int p = decide(d.kind, d.var, d.value);
    if (p == 1) (void)search.countFail();
    if (p != 0) return;
  }
  (void)search.onSolution();
}

}  // namespace morvane::worker
