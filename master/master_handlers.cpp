// The master's handlers of its inbox messages. All run on the master's thread, one at a time,
// with the inbox unlocked.
//
// Objective comparisons treat an absent (NaN) level two ways: as the worst value of a solution,
// and as the strongest bound when merging bounds (it replaces any number and never changes); a
// proof's bound is merged as any other.
#include <algorithm>
#include <cmath>

#include "base/reporter.h"
#include "master/master.h"

namespace morvane::master {

namespace {

// Whether the objective `a` is strictly better than `b`, level by level in `a`'s sense; the first
// level that differs decides, an absent level being the worst value.
bool isStrictlyBetter(const ObjectiveValue& a, const ObjectiveValue& b) {
  for (uint32_t i = 0; i < a.count(); ++i) {
    const double x = a.level(i);
    const double y = b.levelOrAbsent(i);
    if (std::isnan(x) || std::isnan(y)) {
      if (std::isnan(x) && std::isnan(y)) continue;
      return std::isnan(y);
    }
    if (x != y) return a.minimize() ? x < y : x > y;
  }
  return false;
}

// Tightens `bound` with `offered` level by level; true when a level changed.
bool tightenBound(ObjectiveValue& bound, const ObjectiveValue& offered) {
  const bool minimize = bound.minimize();
  bool changed = false;
  for (uint32_t i = 0; i < bound.count() && i < offered.count(); ++i) {
    const double current = bound.level(i);
    const double b = offered.level(i);
    if (std::isnan(current)) continue;
    if (std::isnan(b) || (minimize ? b > current : b < current)) {
      bound.setLevel(i, b);
      changed = true;
    }
  }
  return changed;
}

// The log's worker number: -1 (external, tolerance) widened to 64 bits.
uint64_t logWorker(int64_t workerId) { return uint64_t(workerId); }

}  // namespace

template <class Make>
void Master::passOn(int64_t sender, Make&& make) {
  for (size_t i = 0; i < workers_.size(); ++i) {
    WorkerSlot& slot = workers_[i];
    if (int64_t(i) == sender || !slot.isLive()) continue;
    slot.queue.push(make());
  }
}

void Master::dispatch(ToMasterMessage& message) {
  std::visit(
      [this](auto& m) {
        using M = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<M, ToMasterWorkerRunning>) onWorkerRunning(m);
        else if constexpr (std::is_same_v<M, ToMasterWorkerDestroying>) onWorkerDestroying(m);
        else if constexpr (std::is_same_v<M, ToMasterWorkerFinished>) onWorkerFinished(m);
        else if constexpr (std::is_same_v<M, ToMasterSolutionFound>) {
          onSolutionFound(m);
          // Whatever became of it, the worker may send its next one.
          if (m.workerId >= 0) workers_[m.workerId].queue.markSolutionHandled();
        }
        else if constexpr (std::is_same_v<M, ToMasterNoGoodFound>) onNoGoodFound(m);
        else if constexpr (std::is_same_v<M, ToMasterProofFound>) onProofFound(m);
        else if constexpr (std::is_same_v<M, ToMasterLowerBound>) onLowerBound(m);
        else if constexpr (std::is_same_v<M, ToMasterAbort>) onAbort(m);
        else onError(m);
      },
      message);
}

void Master::onWorkerRunning(ToMasterWorkerRunning& message) {
  WorkerSlot& slot = workers_[message.workerId];
  // A worker that announces itself after the stop is stopped before it searches.
  if (slot.state != WorkerState::NotStarted) message.stopFlag->store(1, std::memory_order_relaxed);
  slot.stopFlag = message.stopFlag;
  slot.statistics = message.statistics;
  slot.allocators = message.allocators;
  slot.state = WorkerState::Running;
}

void Master::onWorkerDestroying(ToMasterWorkerDestroying& message) {
  WorkerSlot& slot = workers_[message.workerId];
  slot.state = WorkerState::Destroying;
  workersMemory_ += message.memoryUsed;
  totalBranches_ += message.nbBranches;
  totalFails_ += message.nbFails;
  totalLNSSteps_ += message.nbLNSSteps;
  totalRestarts_ += message.nbRestarts;
  // A worker that ended at its own limit while the solve went on: the log says why it stopped,
  // for a solve whose every worker ends so ends without a claim.
  if (message.limit != WorkerLimit::None && !stopping_) {
    log_.printWorkerLimit(message.workerId, message.limit, parameters_.forWorker(message.workerId),
                          elapsed());
  }
  // The last worker has ended by itself (its own limit, its search run out without a proof): the
  // search is over, and the solve ends as it does when stopped, so that the client's solutions
  // still queued are checked for a moment only (`checksAtTheEnd`), not each one in turn.
  if (!stopping_ &&
      std::none_of(workers_.begin(), workers_.end(), [](const WorkerSlot& s) { return s.isLive(); })) {
    stopAllWorkers();
  }
  slot.queue.push(ToWorkerDestroyAck{});
}

void Master::onWorkerFinished(ToMasterWorkerFinished& message) {
  WorkerSlot& slot = workers_[message.workerId];
  drainWorkerQueue(slot);
  if (slot.thread.joinable()) slot.thread.join();
  slot.state = WorkerState::Finished;
  slot.stopFlag = nullptr;
  slot.statistics = nullptr;
  slot.allocators = nullptr;
  --nbRunning_;
}

void Master::drainWorkerQueue(WorkerSlot& slot) {
  // Each popped message frees its payload as it goes out of scope.
  while (slot.queue.tryPop()) {
  }
}

void Master::onSolutionFound(ToMasterSolutionFound& message) {
  const bool external = message.workerId == -1;
  const ObjectiveValue& objective = message.solution->objectiveValue();
  if (nbSolutions_ >= parameters_.solutionLimit) {
    if (external) {
      log_.printExternalAfterLimit(objective, elapsed(), message.solution->writtenLevels());
    }
    return;
  }
  // Once the solve is ending the client's solutions are checked for a moment only
  // (`checksAtTheEnd`); the others are counted, and the log says how many before the summary.
  if (message.credit != nullptr) reportDroppedClientSolutions(false);
  if (message.credit != nullptr && solveEnding() && !checksAtTheEnd(message.credit->readAt)) {
    ++uncheckedClientSolutions_;
    return;
  }
  bool verified = false;
  if (parameters_.verifySolutions || external) {
    if (!verifier_) verifier_.emplace(*model_);
    ObjectiveValue checked;
    // A client's check stops where the search ends (the deadline) or, once it is ending, where
    // the end's bound runs out (`clientCheckLimit`): one check may take seconds on a large model.
    // One the end cut short starts again under the end's bound when it qualifies; what that
    // leaves is counted as the rest are.
    PresolveStatus status = PresolveStatus::Ok;
    for (;;) {
      const bool ending = endedAt_.has_value();
      const model::CheckLimit limit = clientCheckLimit();
      status = verifier_->verify(*message.solution, parameters_, *reporter_, &checked,
                                 message.credit != nullptr ? &limit : nullptr);
      if (message.credit == nullptr || status != PresolveStatus::TimeLimit) break;
      if (!ending && solveEnding() && checksAtTheEnd(message.credit->readAt)) continue;
      ++uncheckedClientSolutions_;
      return;
    }
    if (status != PresolveStatus::Ok) {
      log_.printUnverifiedSolution(logWorker(message.workerId), objective, uint32_t(status),
                                   elapsed(), message.solution->writtenLevels());
      // A user's solution may simply be wrong, and a check cut short by its limit says
      // nothing; a worker's solution refused by the checker is an error of the solve.
      if (!external && status != PresolveStatus::TimeLimit) {
        verificationFailed_ = true;
        error_ = true;
      }
      return;
    }
    // A stated level agrees with the value it truncates to: from here on the solution carries
    // the value, which the best, the workers' cuts and every report compare and print.
    message.solution->setCheckedObjective(std::move(checked));
    verified = true;
  }
  // After the check: a solution object may state a level for a model without objective (null),
  // and the checked objective, the one compared, has none.
  if (objective.count() == 0 && isReportedAgain(*message.solution)) {
    if (external) log_.printExternalNotImproving(objective, elapsed());
    return;
  }
  // Once the search is proved, a solution replaces the best only where the claim still holds
  // for it: a lexicographically better value may lie beyond the tolerance on a later level.
  const bool claimHolds = !proved_ || objective.count() == 0 || bound_.count() == 0 ||
                          objective.isWithinLargerTolerance(bound_, relativeGapTolerance_,
                                                            absoluteGapTolerance_);
  const bool better = bestSolution_ == nullptr || objective.count() == 0 ||
                      (claimHolds && isStrictlyBetter(objective, bestSolution_->objectiveValue()));
  if (!better) {
    if (external) log_.printExternalNotImproving(objective, elapsed());
    return;
  }
  bestSolution_ = std::move(message.solution);
  ++nbSolutions_;
  const bool limitReached = nbSolutions_ == parameters_.solutionLimit;
  if (!limitReached) {
    passOn(message.workerId, [&] {
      return ToWorkerSolution{SolutionPtr(Solution::clone(bestSolution_.get())), message.origin,
                              message.originData};
    });
  }
  const double t = elapsed();
  reporter_->solution(*bestSolution_, verified, true, t);
  log_.printSolution(logWorker(message.workerId), bestSolution_->objectiveValue(), verified, t);
  if (limitReached) {
    log_.printSolutionLimit(elapsed());
    stopAllWorkers();
    setDeadline(Clock::time_point::max());
    return;
  }
  reportProvenLevels();
  checkOptimalityTolerance();
}

bool Master::isReportedAgain(const Solution& solution) {
  return reportsEachSolutionOnce_ && !reportedSolutions_.insert(solution);
}

void Master::onNoGoodFound(ToMasterNoGoodFound& message) {
  const uint32_t count = message.noGood[0];
  passOn(message.workerId, [&] {
    NoGoodPtr copy = makeNoGood(count);
    std::copy(message.noGood.get() + 1, message.noGood.get() + 1 + uint64_t(count) * 3,
              copy.get() + 1);
    return ToWorkerNoGood{std::move(copy)};
  });
}

void Master::onLowerBound(ToMasterLowerBound& message) {
  ObjectiveValue& b = message.bound;
  if (proved_ && !keepsClaim(b)) return;
  if (bound_.count() == 0) {
    bound_ = std::move(b);
  } else if (b.count() == 0 || !tightenBound(bound_, b)) {
    return;
  }
  passOn(message.workerId, [&] { return ToWorkerObjectiveBound{bound_}; });
  const double t = elapsed();
  log_.printBound(message.workerId, bound_, t);
  reportProvenLevels();
  checkOptimalityTolerance();
  reporter_->lowerBound(bound_, t);
}

void Master::onProofFound(ToMasterProofFound& message) {
  if (proved_) return;
  if (!keepsClaim(message.bound)) {
    // The proof bounds the objective without reaching the best solution (only the leading levels
    // of a lexicographic objective were proven): a bound, not the end. The prover waits for the
    // best, passed on to it before; after a refused solution the best may be no better than its
    // own, and nothing can be claimed anyway: it is stopped.
    if (verificationFailed_) stopWorker(workers_[message.workerId]);
    ToMasterLowerBound bound{message.workerId, std::move(message.bound)};
    onLowerBound(bound);
    return;
  }
  proved_ = true;
  stopAllWorkers();
  if (verificationFailed_) {
    log_.printUnverifiedSearchEnd(message.workerId, elapsed());
    return;
  }
  // Level by level, as `keepsClaim` merged it: the claim holds against the bound printed.
  bool tightened = false;
  if (message.bound.count() != 0) {
    if (bound_.count() == 0) {
      bound_ = message.bound;
      tightened = true;
    } else {
      tightened = tightenBound(bound_, message.bound);
    }
  }
  if (tightened) {
    const double t = elapsed();
    reporter_->lowerBound(bound_, t);
    log_.printBound(message.workerId, bound_, t);
  }
  log_.printSearchEnd(message.workerId, bestSolution_.get(), bound_, elapsed());
}

bool Master::keepsClaim(const ObjectiveValue& offered) const {
  if (bestSolution_ == nullptr || offered.count() == 0) return true;
  const ObjectiveValue& best = bestSolution_->objectiveValue();
  if (best.count() == 0 || offered.count() != best.count()) return true;
  ObjectiveValue merged = bound_.count() == 0 ? offered : bound_;
  tightenBound(merged, offered);
  return best.isWithinLargerTolerance(merged, relativeGapTolerance_, absoluteGapTolerance_);
}

void Master::onAbort(ToMasterAbort& message) { abort(message.reason); }

void Master::abort(const std::string& reason) {
  if (parameters_.warningLevel != 0) {
    reporter_->warning(reason.empty() ? std::string("Abort requested")
                                      : "Abort requested (" + reason + ")");
  }
  stopAllWorkers();
}

void Master::onError(ToMasterError& message) {
  // Every worker converts the same model and meets the same error: it is reported once.
  if (!reportedErrors_.insert(message.text).second) return;
  reporter_->error(message.text);
  error_ = true;
  stopAllWorkers();
}

void Master::checkOptimalityTolerance() {
  if (proved_ || verificationFailed_ || bound_.count() == 0 || bestSolution_ == nullptr) return;
  if (!bestSolution_->objectiveValue().isWithinTolerance(bound_, relativeGapTolerance_,
                                                         absoluteGapTolerance_)) {
    return;
  }
  proved_ = true;
  stopAllWorkers();
  log_.printSearchEnd(-1, bestSolution_.get(), bound_, elapsed());
}

void Master::reportProvenLevels() {
  // Before any bound every level of `bound_` reads absent, which an absent level of the best
  // would pass: "Reached optimality in 1st objective: absent" came from a warm start alone.
  if (bestSolution_ == nullptr || bound_.count() == 0) return;
  const ObjectiveValue& objective = bestSolution_->objectiveValue();
  if (objective.count() <= 1) return;
  const uint32_t k = objective.countLevelsWithinTolerance(bound_, relativeGapTolerance_,
                                                          absoluteGapTolerance_);
  if (k < objective.count() && k > nbProvenLevels_) {
    for (uint32_t i = nbProvenLevels_; i < k; ++i) {
      log_.printProvenLevel(i + 1, objective.level(i), elapsed());
    }
  }
  nbProvenLevels_ = k;
}

}  // namespace morvane::master
