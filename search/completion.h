#pragma once
// The completion stage: what every search does once its own rules leave nothing to decide. A
// strategy's rules cover only part of the model (SetTimes decides decision intervals, FDS its
// choices), yet a solution reads every model variable and the objective: an integer variable
// beside the intervals, an optional interval whose two points are implied by another one, or an
// objective expression propagation left open would otherwise be read at a bound it never took.
//
// The stage decides what is still open through ordinary choice points of the search engine, so
// that an exhausted tree still proves and undo restores everything:
//   - a presence first (present, then absent), over integer variables, then intervals, then the
//     objective's variables, the first open one in that order;
//   - then a value: the open variable (integer, interval start, interval end, objective) with the
//     smallest domain, ties to the first in the same order; a narrow domain is tried at its
//     minimum and then above it, a wide one split at its middle, the lower half first. An
//     integer that the objective reads so that raising it improves the objective
//     (`FlagObjectiveUp` alone, translate/objective_directions.h) is tried from the top: at its
//     maximum then below, or the upper half first. A climb to a maximum then starts at the top
//     instead of taking one solution per step up.
// Each decision is a literal (engine/literal.h) and its alternative the negation,
// so both sides are plain bound writes. The fixed order keeps a seed's search reproducible. The
// next decision is read from a tournament tree over the variables (search/completion_index.h),
// not found by a scan of them all: a dive over n open variables would otherwise cost n squared.
// Both forms poll the stop before each decision, since propagation sees it only when it has
// events, and no variable that nothing watches gives any.
#include <cstdint>

#include "engine/allocators.h"
#include "engine/literal.h"
#include "engine/step_result.h"
#include "engine/var_header.h"

namespace morvane::worker {

// One decision of the stage: the literal to try first; its negation is the alternative.
struct CompletionDecision {
  LiteralKind kind;
  VarRef var;
  int32_t value;
};

// The decisions the stage took on the way to the current node, in order, each with the side
// taken: its literal, or the negation once the literal was refuted (failed at once, or its
// subtree searched). A search that records its abandoned path as a no-good (FDS) needs them: a
// solution the stage reached lies below them, and without them the no-good would forbid less
// than the run searched, so a later run would report that solution again. The count of steps is
// saved on the trail, so backtracking pops them; the steps themselves are written only at the
// top, so those below the count are those of the current node. Only a search that asks for them
// records them (`record`); the others take their decisions as before, with nothing saved. Owned by
// the search worker (`SearchWorker::completionPath_`), its array counted in the worker's big-page
// allocator, sized when recording starts and grown by doubling when a path outgrows it.
struct CompletionStep {
  LiteralKind kind;  // the literal tried first
  bool refuted;      // the negation is the side taken
  VarRef var;
  int32_t value;
};

class CompletionPath {
public:
  uint32_t size() const { return steps_.size; }
  const CompletionStep* steps() const { return steps_.data; }
  // The fail count just after the last fail that closed a node of the stage: a solution
  // recorded, or an alternative refuted, so that nothing below that node is left to search.
  uint64_t closedAtFails() const { return closedAtFails_; }

  // From now on records the decisions (`on`), room made for `capacity` of them, or records none.
  void record(bool on, AllocatorHeader& accounting, uint32_t capacity);
  // Takes the decision `d` (refuted: its negation) at the current node.
  void push(const CompletionDecision& d, bool refuted);
  // The decision just pushed failed at once.
  void refuteTop() {
    if (recording_) steps_.data[steps_.size - 1].refuted = true;
  }
  void closedAt(uint64_t fails) { closedAtFails_ = fails; }
  void release(AllocatorHeader& accounting) { steps_.release(accounting); }

private:
  AccountedArray<CompletionStep> steps_;
  uint64_t closedAtFails_ = UINT64_MAX;
  bool recording_ = false;
};

// Domains this wide or wider are split at their middle rather than walked value by value.
inline constexpr int64_t kCompletionSplitWidth = 16;

// The stage's next decision on the current node; false when every variable a solution reads
// (model integers and intervals, the objective's variables) is absent or fixed, as
// `Worker::hasOpenVariable` tells. Advances the stamp (see search/completion_index.h).
bool findCompletionDecision(CompletionDecision& decision);

// Under the search engine, in place of `SearchEngine::onSolution`: records the solution when
// nothing is open, else takes one decision and returns progress (a choice point holds the
// alternative) or, when the decision fails at once, takes the alternative in place. Failure and
// stop are counted as every strategy step counts them; a stop requested ends it first.
[[nodiscard]] StepResult completeOrRecord();

// Without backtracking (a dive): takes first branches until nothing is open and records the
// solution; a failure is counted and ends the dive, as a limit and a stop requested do. Leaves
// its changes for the caller's undo.
void completeByDive();

}  // namespace morvane::worker
