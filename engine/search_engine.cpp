/*
 * Drives the depth-first search: a strategy steps until it fails or stops, then `run` pops choice
 * points, undoes the trail, compacts repeated saves, polls the master and reapplies a newer
 * objective cut before each continuation. Found and received solutions become `best_` when they
 * beat it, and may tighten `cut_`, bumping `cutGeneration_`. Because `appliedGeneration_` is
 * trailed, backtracking above the point a cut was applied makes `run` or `restart` apply it again.
 */
#include "engine/search_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <variant>

#include "engine/message_queue.h"
#include "engine/search_strategy.h"
#include "engine/worker.h"

namespace morvane::worker {

bool isStrictlyBetter(const ObjectiveValue& a, const ObjectiveValue& b) {
  return isStrictlyBetter(a, b, a.minimize());
}

// The first level where the two differ decides: minimising, (3, 7) against (3, 9) ties on level 0
// and wins on 7 < 9; (3, NaN) against (3, 9) loses at level 1.
bool isStrictlyBetter(const ObjectiveValue& a, const ObjectiveValue& b, bool minimize) {
  for (uint32_t i = 0; i < a.count(); ++i) {
    const double x = a.level(i);
    const double y = b.level(i);
    const bool xAbsent = std::isnan(x);
    const bool yAbsent = std::isnan(y);
    if (xAbsent && yAbsent) continue;
    if (xAbsent) return false;
    if (yAbsent) return true;
    if (x == y) continue;
    return minimize ? x < y : x > y;
  }
  return false;
}

void SearchEngine::init(const WorkerParameters& params, uint32_t nbVariables,
                        AllocatorHeader& accounting) {
  if (stack_) freeBigPage(*accounting_, stack_, stackCapacity_);
  accounting_ = &accounting;
  // 32 bytes per variable, rounded up to 64: 100 variables give 3200 bytes, raised to the 4096
  // minimum.
  uint64_t bytes = roundUp(uint64_t(32) * nbVariables, 64);
  if (bytes < kMinStackBytes) bytes = kMinStackBytes;
  stack_ = static_cast<char*>(allocateBigPage(accounting, bytes));
  stackCapacity_ = bytes;
  stackTop_ = stackBottom_ = 0;
  cut_ = ObjectiveCut();
  branchLimit_ = params.workerBranchLimit;
  failLimit_ = params.workerFailLimit;
  solutionLimit_ = params.workerSolutionLimit;
  lnsStepLimit_ = params.workerLNSStepLimit;
  restartLimit_ = params.workerRestartLimit;
}

void SearchEngine::destroy() {
  if (stack_) freeBigPage(*accounting_, stack_, stackCapacity_);
  stack_ = nullptr;
  stackCapacity_ = stackTop_ = stackBottom_ = 0;
  Solution::destroy(best_);
  best_ = nullptr;
  referenceObjective_ = nullptr;
  cut_ = ObjectiveCut();
}

void SearchEngine::growChoiceStack(uint64_t bytes) {
  // Doubles until the push fits: capacity 4096, top 4000 and 10000 bytes needed give 8192, then
  // 16384.
  uint64_t capacity = stackCapacity_ < kMinStackBytes ? kMinStackBytes : stackCapacity_ * 2;
  while (capacity < stackTop_ + bytes) capacity *= 2;
  // Without an init the worker's big-page allocator is used and remembered for the later free.
  AllocatorHeader& accounting = accounting_ ? *accounting_ : thisWorker().bigPageAllocator_;
  auto* fresh = static_cast<char*>(allocateBigPage(accounting, capacity));
  if (stack_) {
    std::memcpy(fresh, stack_, stackCapacity_);
    freeBigPage(accounting, stack_, stackCapacity_);
  }
  accounting_ = &accounting;
  stack_ = fresh;
  stackCapacity_ = capacity;
}

bool SearchEngine::run() {
  Worker& w = thisWorker();
  StepResult r = strategy_->step();
  for (;;) {
    while (r == StepProgress) r = strategy_->step();
    if (r == StepStop) return false;
    // Backtrack until a continuation takes the search somewhere new.
    for (;;) {
      if (stackTop_ == stackBottom_) return true;
      // The tail's size covers continuation and payload, so subtracting it after the tail lands on
      // the record's start.
      const auto* tail = reinterpret_cast<const ChoicePointTail*>(stack_ + stackTop_ - sizeof(ChoicePointTail));
      const TrailMark mark = tail->mark;
      stackTop_ -= sizeof(ChoicePointTail) + tail->size;
      auto* record = reinterpret_cast<ChoicePoint*>(stack_ + stackTop_);
      w.undoTo(mark);
      // Only while a record of this run remains on top, since compaction measures the saves above
      // its mark.
      if (stackTop_ > stackBottom_) compactAboveTop();
      // A bound showing the cut unreachable ends the run as exhausted.
      if (pollMaster_ && !pollMaster()) return true;
      // The undo restored the generation in force at this mark, so a cut tightened deeper is
      // applied again; its failure pops the next record.
      if (appliedGeneration_ < cutGeneration_) {
        const StepResult c = applyObjectiveCut();
        if (c == StepStop) return false;
        if (c == StepFailure) continue;
      }
      r = record->continuation(record);
      if (r != StepFailure) break;
    }
  }
}

void SearchEngine::compactAboveTop() {
  Worker& w = thisWorker();
  Trail& trail = w.trail_;
  auto* tail = reinterpret_cast<ChoicePointTail*>(stack_ + stackTop_ - sizeof(ChoicePointTail));
  const TrailMark from = std::max(tail->mark, trail.floor);
  const auto keptWords = [&]() {
    return uint32_t(std::min<uint64_t>(trail.mark() - from, ChoicePointTail::kNotReturned - 1));
  };
  // The first return: what lies above the mark was saved once, on the way down.
  if (tail->kept == ChoicePointTail::kNotReturned) {
    tail->kept = keptWords();
    return;
  }
  const uint64_t words = trail.mark() - from;
  // Example: 20000 words kept at the last return and 30000 now is under 40000, so nothing happens;
  // from 40000 on it compacts.
  if (words < kCompactWords || words < 2 * uint64_t(tail->kept)) return;
  trail.compactAbove(from, w.temporaryAllocator_);
  tail->kept = keptWords();
}

StepResult SearchEngine::applyObjectiveCut() {
  Worker& w = thisWorker();
  w.trail_.save32(&appliedGeneration_);
  appliedGeneration_ = cutGeneration_;
  if (cut_.apply()) {
    // Propagation's result is returned unless it is 1; then, as after a failed apply, one fail is
    // counted, which becomes a stop at the fail limit.
    const int p = w.propagate();
    if (p != 1) return StepResult(p);
  } else {
    w.varEventQueue_.clear();
  }
  return countFail();
}

void SearchEngine::updateObjectiveCut(const ObjectiveValue& value) {
  // Only a strictly tighter cut replaces the current one, so a solution no better than the cut's
  // target leaves the generation unchanged.
  if (value.count() == 0) return;
  ObjectiveCut cut = makeImprovingCut(thisWorker().objective_, value);
  if (!cut.isTighterThan(cut_)) return;
  cut_ = std::move(cut);
  ++cutGeneration_;
}

bool SearchEngine::narrowCutToNextLevel() {
  if (!best_ || best_->objectiveValue().count() == 0) return false;
  ObjectiveCut next = makeImprovingCut(thisWorker().objective_, best_->objectiveValue());
  // Example: on three levels, a cut restricting only level 0 gives way to one restricting levels 0
  // and 1.
  if (next.restrictedLevels() <= cut_.restrictedLevels()) return false;
  cut_ = std::move(next);
  ++cutGeneration_;
  return true;
}

StepResult SearchEngine::onSolution() {
  Worker& w = thisWorker();
  Solution* s = w.makeSolution();
  const ObjectiveValue& value = s->objectiveValue();
  // The cut tightens from every solution, even one rejected below.
  updateObjectiveCut(value);
  // The engine's own solutions have the objective's level count; a best of another count (which
  // the inbox never lets in) cannot be compared and gives way.
  const bool better = !best_ || value.count() == 0 ||
                      !sameLevelCount(value, best_->objectiveValue()) ||
                      isStrictlyBetter(value, best_->objectiveValue());
  if (!better) {
    Solution::destroy(s);
    return countFail();
  }
  // Without levels every solution is an answer of its own, as the master counts it: a pooled
  // solution (a warm start, a client's, another worker's) silences none of LNS's, and the master
  // drops the repeats.
  const bool send = !referenceObjective_ || value.count() == 0 ||
                    !sameLevelCount(value, *referenceObjective_) ||
                    isStrictlyBetter(value, *referenceObjective_);
  // A sent solution becomes the reference to beat; with no reference every better solution is
  // sent.
  if (send) {
    w.sendSolution(s, tag_.code, tag_.data);
    if (referenceObjective_) referenceObjective_ = &value;
  } else if (best_ && referenceObjective_ == &best_->objectiveValue()) {
    referenceObjective_ = &value;
  }
  Solution::destroy(best_);
  ++nbSolutions_;
  best_ = s;
  bestTag_ = tag_;
  const StepResult r = countFail();
  return nbSolutions_ >= solutionLimit_ ? StepStop : r;
}

void SearchEngine::takeIncoming(Solution* incoming, SolutionTag tag) {
  if (best_ && referenceObjective_ == &best_->objectiveValue()) {
    referenceObjective_ = &incoming->objectiveValue();
  }
  Solution::destroy(best_);
  best_ = incoming;
  bestTag_ = tag;
  updateObjectiveCut(incoming->objectiveValue());
}

bool SearchEngine::pollMaster() {
  Worker& w = thisWorker();
  if (!w.toWorkerQueue_) return true;
  const uint64_t updatesBefore = w.nbBoundUpdates_;
  if (!w.readInbox()) return true;
  Solution* incoming = w.incomingSolution_;
  w.incomingSolution_ = nullptr;
  const SolutionTag tag{w.incomingOrigin_, w.incomingOriginData_};
  const bool changed = w.nbBoundUpdates_ != updatesBefore;
  // A new bound rebuilds the improving cut from best_, since that cut holds levels against the
  // known bound; adopting an incoming solution rebuilds it anyway.
  bool cutFromBest = changed && best_;
  if (incoming) {
    const ObjectiveValue& value = incoming->objectiveValue();
    if (value.count() != w.objective_.count) {
      // Not a solution of this objective: reading its levels would misread the value.
      ++w.nbDiscardedValues_;
      Solution::destroy(incoming);
    } else if (!best_) {
      takeIncoming(incoming, tag);
      cutFromBest = false;
    } else if (best_->objectiveValue().count() == 0) {
      Solution::destroy(incoming);
    } else if (sameLevelCount(value, best_->objectiveValue()) &&
               isStrictlyBetter(value, best_->objectiveValue(),
                                best_->objectiveValue().minimize())) {
      takeIncoming(incoming, tag);
      cutFromBest = false;
    } else {
      Solution::destroy(incoming);
    }
  }
  if (cutFromBest) updateObjectiveCut(best_->objectiveValue());
  // Only a changed bound can show the cut unreachable; false ends run as exhausted and fails a
  // restart.
  if (changed) return !cut_.isViolatedBy(w.objectiveBound_);
  return true;
}

StepResult SearchEngine::restart() {
  stackTop_ = 0;
  // This restart counts first: with restartLimit_ 3, the third restart stops.
  if (SearchStatistics::bump(statistics.nbRestarts) >= restartLimit_) return StepStop;
  if (pollMaster_ && !pollMaster()) return StepFailure;
  // A root state from before the newest cut gets it now, and that result is returned.
  if (appliedGeneration_ < cutGeneration_) return applyObjectiveCut();
  if (thisWorker().stopRequested()) return StepStop;
  return StepProgress;
}

}  // namespace morvane::worker
