#include "search/completion.h"

#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/search_engine.h"
#include "engine/worker.h"

namespace morvane::worker {

namespace {

// The value decision on the smallest open domain seen so far in a scan; the first seen wins ties.
struct ValuePick {
  uint64_t width = ~uint64_t(0);
  CompletionDecision decision{};

  // An open range [lo, hi] (lo < hi) of `var` bounded from above by the literal kind `le`, tried
  // from the top when `up`.
  void offer(LiteralKind le, VarRef var, int32_t lo, int32_t hi, bool up = false) {
    const int64_t w = int64_t(hi) - int64_t(lo);
    if (uint64_t(w) >= width) return;
    width = uint64_t(w);
    // The middle rounds down: the lower half [lo, mid] is never empty and the upper one
    // [mid + 1, hi] starts above it.
    const int64_t mid = (int64_t(lo) + int64_t(hi)) >> 1;
    if (up) {
      // At least the maximum, or at least the bottom of the upper half (kind le + 2 is the
      // matching lower bound).
      const int64_t v = w < kCompletionSplitWidth ? hi : mid + 1;
      decision = {LiteralKind(uint8_t(le) + 2), var, int32_t(v)};
    } else {
      // At most the minimum, or at most the middle.
      decision = {le, var, int32_t(w < kCompletionSplitWidth ? lo : mid)};
    }
  }
};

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

// The alternative of a decision, taken without a choice point: a failure is counted.
StepResult decideCounted(LiteralKind kind, VarRef var, int32_t value) {
  const int p = decide(kind, var, value);
  if (p == 1) return thisWorker().search_.countFail();
  return StepResult(p);
}

struct CompletionPayload {
  VarRef var;
  int32_t value;
  uint64_t kind;
};
static_assert(sizeof(CompletionPayload) == 16);

StepResult takeAlternative(ChoicePoint* record) {
  const CompletionPayload p = *record->payload<CompletionPayload>();
  if (thisWorker().search_.countBranch()) return StepStop;
  return decideCounted(negation(LiteralKind(p.kind)), p.var, p.value);
}

}  // namespace

bool findCompletionDecision(CompletionDecision& decision) {
  const Worker& w = thisWorker();
  ValuePick pick;
  // An open presence is decided at once; an open value is offered to the pick.
  const auto presenceOpen = [&](LiteralKind present, VarRef ref, const VarHeader& header) {
    if (!header.isOptional()) return false;
    decision = {present, ref, 0};
    return true;
  };
  const auto intOpen = [&](VarRef ref) {
    const IntVar* v = w.intVarAt(ref);
    if (presenceOpen(LiteralKind::IntPresent, ref, v->header)) return true;
    if (v->isPresent() && v->min < v->max) {
      pick.offer(LiteralKind::IntLe, ref, v->min, v->max, objectiveImprovesUp(v->header));
    }
    return false;
  };
  const uint32_t n = w.solutionIntCount();
  for (uint32_t i = 0; i < n; ++i) {
    if (w.intVars_[i] != kNoVar && intOpen(w.intVars_[i])) return true;
  }
  const uint32_t m = w.solutionIntervalCount();
  for (uint32_t j = 0; j < m; ++j) {
    const VarRef ref = w.intervalVars_[j];
    if (ref == kNoVar) continue;
    const IntervalVar* v = w.intervalVarAt(ref);
    if (presenceOpen(LiteralKind::IntervalPresent, ref, v->header)) return true;
    if (!v->isPresent()) continue;
    if (v->startMin < v->startMax) pick.offer(LiteralKind::StartLe, ref, v->startMin, v->startMax);
    if (v->endMin < v->endMax) pick.offer(LiteralKind::EndLe, ref, v->endMin, v->endMax);
  }
  // The objective may be read from an expression no model variable pins down exactly.
  for (uint32_t k = 0; k < w.objective_.count; ++k) {
    if (intOpen(w.refOf(w.objective_.vars[k]))) return true;
  }
  if (pick.width == ~uint64_t(0)) return false;
  decision = pick.decision;
  return true;
}

StepResult completeOrRecord() {
  Worker& w = thisWorker();
  SearchEngine& search = w.search_;
  CompletionDecision d;
  if (!findCompletionDecision(d)) return search.onSolution();
  const TrailMark mark = w.pushChoice();
  if (search.countBranch()) return StepStop;
  const int p = decide(d.kind, d.var, d.value);
  if (p == 0) {
    ChoicePoint* cp = search.pushChoicePoint(takeAlternative, sizeof(CompletionPayload), mark);
    *cp->payload<CompletionPayload>() = {d.var, d.value, uint64_t(d.kind)};
    return StepProgress;
  }
  if (p == 2) return StepStop;
  // The decision failed at once: its alternative is taken here, without a choice point.
  if (search.countFail() == StepStop) return StepStop;
  w.undoTo(mark);
  if (search.countBranch()) return StepStop;
  return decideCounted(negation(d.kind), d.var, d.value);
}

void completeByDive() {
  SearchEngine& search = thisWorker().search_;
  CompletionDecision d;
  while (findCompletionDecision(d)) {
    if (search.countBranch()) return;
    const int p = decide(d.kind, d.var, d.value);
    if (p == 1) (void)search.countFail();
    if (p != 0) return;
  }
  (void)search.onSolution();
}

}  // namespace morvane::worker
