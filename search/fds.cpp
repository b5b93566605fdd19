#include "search/fds.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>

#include "base/saturating.h"
#include "engine/int_var.h"
#include "engine/interval_var.h"
#include "engine/literal.h"
#include "engine/nested_run.h"
#include "engine/worker.h"
#include "propagators/interval/no_good.h"
#include "search/completion.h"
#include "search/fds_no_goods.h"
#include "search/search_worker.h"

namespace morvane::worker {

namespace {

constexpr uint32_t kNoIndex = 0xFFFFFFFF;

// Reallocates `a` to exactly `n` elements, keeping what it holds, when its capacity is below n.
template <typename T>
void reserveExactly(AccountedArray<T>& a, AllocatorHeader& accounting, uint64_t n) {
  if (a.capacity >= n) return;
  if (n > UINT32_MAX) throw mrv_bad_alloc(accounting.name);
  T* fresh = static_cast<T*>(allocateBigPage(accounting, AccountedArray<T>::bytesFor(uint32_t(n))));
  if (a.size) std::memcpy(static_cast<void*>(fresh), a.data, size_t(a.size) * sizeof(T));
  if (a.data) freeBigPage(accounting, a.data, AccountedArray<T>::bytesFor(a.capacity));
  a.data = fresh;
  a.capacity = uint32_t(n);
}

// The presence bits and the range [lo, hi] that a kind names.
literal_detail::BoundRange rangeOf(const FdsChoice& c) {
  const void* x = literalVariable(LiteralKind(c.kind), c.var);
  if (isPresenceKind(c.kind)) return {static_cast<const VarHeader*>(x)->presence(), 0, 0};
  return literal_detail::spanOf(LiteralKind(c.kind), x);
}

// Makes the literal hold as a search decision and propagates: 0 fixpoint, 1 failure, 2 stopped.
// The reduction is the worker's change count afterwards.
int applyAndPropagate(uint8_t kind, VarRef var, int32_t value) {
  Worker& w = thisWorker();
  w.nbChangedVars_ = 0;
  if (!applyLiteral(LiteralKind(kind), literalVariable(LiteralKind(kind), var), value, kReasonSearch)) {
    w.varEventQueue_.clear();
    return 1;
  }
  return w.propagate();
}

}  // namespace

FDS::FDS(const WorkerParameters& params, uint32_t workerId, AllocatorHeader& accounting)
    : choices_(accounting), generator_(choices_, random_), accounting_(&accounting) {
  random_.seed(params.randomSeed, workerId);
}

void FDS::release() {
  choices_.release();
  closedChoices_.release(*accounting_);
  history_.release(*accounting_);
}

// ---------------------------------------------------------------------------------------------
// Preparation.

void FDS::prepare() {
  Worker& w = thisWorker();
  const WorkerParameters& p = w.params_;
  choices_.clear();
  closedChoices_.size = 0;
  depth_ = 0;
  hasPendingChoice_ = false;
  pendingIndex_ = -1;
  reserveExactly(choices_.array(), *accounting_, 512);
  reserveExactly(closedChoices_, *accounting_, 1024);
  reserveExactly(history_, *accounting_, 128);

  epsilonThreshold_ = Random::threshold(p.fdsEpsilon);
  fixedAlpha_ = float(p.fdsFixedAlpha);
  initialRating_ = float(p.fdsInitialRating);
  // A length of 0 would divide by a count of 0: it averages like a length of 1.
  ratingAverageLength_ = uint8_t(p.fdsRatingAverageLength < 1 ? 1 : p.fdsRatingAverageLength);
  reductionWeight_ = float(p.fdsReductionWeight);
  bothFailRewardFactor_ = float(p.fdsBothFailRewardFactor);
  reuseClosing_ = p.fdsReuseClosing;
  lbStrategy_ = p.fdsLBStrategy;
  strongBranchingDepth_ = p.fdsStrongBranchingDepth;
  strongBranchingSize_ = p.fdsStrongBranchingSize;
  ratingAverageComparison_ = p.fdsRatingAverageComparison;
  reductionFactor_ = p.fdsReductionFactor;

  generator_.prepare(p);
  generator_.buildChoices();
  choiceBudget_ = uint32_t(std::clamp<uint64_t>(uint64_t(choices_.size()) * kChoiceBudgetFactor, kMinChoiceBudget,
                                                UINT32_MAX / 2));
  thisSearchWorker().setTimes_.prepare();
  // Without objective a run's no-good takes the completion's decisions (`extractNoGoods`): room
  // for a few decisions per variable the stage decides, so that the path grows only when deeper.
  const uint64_t leaves = uint64_t(w.solutionIntCount()) + 2 * uint64_t(w.solutionIntervalCount());
  const uint32_t steps = uint32_t(std::min<uint64_t>(4 * leaves + 16, 1u << 20));
  thisSearchWorker().completionPath_.record(w.objective_.count == 0, *accounting_, steps);
  cutoff_.start(p);
}

// ---------------------------------------------------------------------------------------------
// The heap.

bool FDS::isOpenByRange(const FdsChoice& c) const {
  const literal_detail::BoundRange r = rangeOf(c);
  if (r.presence == Absent) return false;
  if (isPresenceKind(c.kind)) return r.presence == Optional;
  if (isLeSplitKind(c.kind)) return r.lo <= c.value && c.value < r.hi;
  return r.lo < c.value && c.value <= r.hi;
}

bool FDS::isClosedPresenceAware(const FdsChoice& c) const {
  const literal_detail::BoundRange r = rangeOf(c);
  if (r.presence == Absent) return true;
  if (isPresenceKind(c.kind)) return r.presence == Present;
  const bool present = r.presence == Present;
  if (isLeSplitKind(c.kind)) return c.value < r.lo || (c.value >= r.hi && present);
  return c.value > r.hi || (c.value <= r.lo && present);
}

bool FDS::popBestCandidate(FdsChoice& out) {
  for (;;) {
    while (choices_.size() > 0) {
      const FdsChoice c = choices_.popTop();
      if (isOpenByRange(c)) {
        out = c;
        return true;
      }
      closedChoices_.push(*accounting_, c);
    }
    forgetChoicesOverBudget();
    if (!generator_.addSplitChoices()) return false;
  }
}

void FDS::forgetChoicesOverBudget() {
  const uint32_t heapSize = choices_.size();
  const uint32_t closedSize = closedChoices_.size;
  if (uint64_t(heapSize) + closedSize < choiceBudget_) return;
  const uint32_t keep = choiceBudget_ / 2;
  // The key of the last choice kept: fewer than `keep` choices lie below it.
  float threshold;
  {
    const TemporaryScope scope(thisWorker().temporaryAllocator_);
    const uint32_t n = heapSize + closedSize;
    auto* keys = static_cast<float*>(thisWorker().temporaryAllocator_.allocate(uint64_t(n) * sizeof(float)));
    for (uint32_t i = 0; i < closedSize; ++i) keys[i] = closedChoices_[i].key();
    for (uint32_t i = 0; i < heapSize; ++i) keys[closedSize + i] = choices_[i].key();
    std::nth_element(keys, keys + (keep - 1), keys + n);
    threshold = keys[keep - 1];
  }
  uint32_t below = 0;
  uint32_t ties = 0;
  const auto count = [&](const FdsChoice& c) {
    const float k = c.key();
    below += k < threshold;
    ties += k == threshold;
  };
  for (uint32_t i = 0; i < closedSize; ++i) count(closedChoices_[i]);
  for (uint32_t i = 0; i < heapSize; ++i) count(choices_[i]);
  // Of the choices at the threshold, the first ones met (parked nearest the root) go.
  uint32_t tiesToDrop = ties - (keep - below);
  const auto kept = [&](const FdsChoice& c) {
    const float k = c.key();
    if (k < threshold) return true;
    if (k > threshold) return false;
    if (tiesToDrop == 0) return true;
    --tiesToDrop;
    return false;
  };
  // The parked choices keep their order; each closed mark of the path moves to the number of
  // choices kept before it.
  uint32_t out = 0;
  uint32_t slot = 0;
  for (uint32_t i = 0; i < closedSize; ++i) {
    while (slot < depth_ && history_[slot].closedMark <= i) history_[slot++].closedMark = out;
    if (kept(closedChoices_[i])) closedChoices_[out++] = closedChoices_[i];
  }
  while (slot < depth_) history_[slot++].closedMark = out;
  closedChoices_.size = out;
  choices_.removeIf([&](const FdsChoice& c) { return !kept(c); }, [](const FdsChoice&) {});
}

// ---------------------------------------------------------------------------------------------
// Ratings.

uint32_t FDS::ensureSlot(uint32_t d) {
  while (history_.size <= d) {
    FdsHistoryEntry e{};
    e.choice.kind = 255;
    e.choice.var = 0xFFFFFFFF;
    e.choice.rating0 = e.choice.rating1 = 1.0f;
    history_.push(*accounting_, e);
  }
  return d;
}

float FDS::localRating(bool succeeded, uint32_t reduction, uint32_t slot) {
  float rho = 0.0f;
  if (succeeded) {
    float factor = 0.0f;
    switch (reductionFactor_) {
      case FDSReductionFactor::Normal:
        factor = std::exp2(-float(reduction));
        break;
      case FDSReductionFactor::Zero:
        break;
      case FDSReductionFactor::Random:
        factor = randomFraction();
        break;
    }
    rho = std::fma(reductionWeight_, factor, 1.0f);
  }
  FdsHistoryEntry& d = history_[slot];
  ratingSum_ += rho;
  ratingCount_ += 1;
  d.depthRatingSum += rho;
  d.depthRatingCount += 1;
  if (succeeded && rho != 0.0f && ratingAverageComparison_ != FDSRatingAverageComparison::Off) {
    const double average = ratingAverageComparison_ == FDSRatingAverageComparison::Global
                               ? ratingSum_ / ratingCount_
                               : d.depthRatingSum / d.depthRatingCount;
    rho = float(double(rho) / average);
  }
  return rho;
}

void FDS::averageInto(FdsChoice& c, bool second, float rho) const {
  uint8_t& count = second ? c.count1 : c.count0;
  float& rating = second ? c.rating1 : c.rating0;
  const uint32_t n = uint32_t(count) + 1 < ratingAverageLength_ ? uint32_t(count) + 1 : ratingAverageLength_;
  count = uint8_t(n);
  if (fixedAlpha_ <= 0x1p-23f) {
    rating = std::fma(float(n - 1), rating, rho) / float(n);
  } else if (!second) {
    rating = (1.0f - fixedAlpha_) * rating + fixedAlpha_ * rho;
  } else {
    // For the second branch alpha weighs the old value.
    rating = fixedAlpha_ * rating + (1.0f - fixedAlpha_) * rho;
  }
}

void FDS::updateRatingAfterBranch(uint32_t reduction, const FdsChoice& c) {
  const uint32_t d = ensureSlot(depth_);
  FdsHistoryEntry& slot = history_[d];
  slot.choice = c;
  slot.choice.flags = uint8_t(c.flags & ~0x0F) | FirstOpen;
  slot.closedMark = closedChoices_.size;
  ++depth_;
  const float rho = localRating(true, reduction, d);
  averageInto(history_[d].choice, false, rho);
}

void FDS::updateRating(const FdsChoice& c) {
  const uint32_t d = ensureSlot(depth_);
  FdsHistoryEntry& slot = history_[d];
  slot.choice = c;
  slot.choice.flags = uint8_t(c.flags & ~0x0F) | FirstRefuted | kFdsFailedAtOnce;
  slot.closedMark = closedChoices_.size;
  ++depth_;
  const float rho = localRating(false, 0, d);
  averageInto(history_[d].choice, false, rho);
}

void FDS::updateRatingAfterOpposite(uint32_t reduction) {
  const uint32_t d = depth_ - 1;
  FdsChoice& c = history_[d].choice;
  c.flags = uint8_t(c.flags & ~kFdsStateMask) | FirstRefuted;
  const float rho = localRating(true, reduction, d);
  averageInto(history_[d].choice, true, rho);
}

void FDS::closeChoice() {
  const uint32_t d = depth_ - 1;
  const uint8_t before = history_[d].choice.flags;
  history_[d].choice.flags = uint8_t(before & ~kFdsStateMask) | BothRefuted;
  const float rho = localRating(false, 0, d);
  FdsChoice& c = history_[d].choice;
  averageInto(c, true, rho);
  if (before & kFdsFailedAtOnce) {
    c.rating0 *= bothFailRewardFactor_;
    c.rating1 *= bothFailRewardFactor_;
    if (reuseClosing_) {
      pendingChoice_ = c;
      hasPendingChoice_ = true;
      pendingIndex_ = int32_t(d);
    }
  }
}

void FDS::normalise(FdsChoice& c) {
  if (c.rating0 > c.rating1) {
    c.kind = negatedKind(c.kind);
    std::swap(c.rating0, c.rating1);
  }
}

// ---------------------------------------------------------------------------------------------
// Path bookkeeping.

void FDS::backtrackTo(uint32_t a) {
  const uint32_t m = history_[a].closedMark;
  reserveExactly(choices_.array(), *accounting_,
                 uint64_t(choices_.size()) + depth_ + closedChoices_.size - (a + 1) - m);
  const uint32_t skip = pendingIndex_ >= 0 && uint32_t(pendingIndex_) + 1 == depth_ ? 1 : 0;
  for (uint32_t k = depth_ - skip; k-- > a + 1;) {
    FdsChoice c = history_[k].choice;
    normalise(c);
    choices_.push(c);
  }
  depth_ = a + 1;
  uint32_t kept = m;
  for (uint32_t i = m; i < closedChoices_.size; ++i) {
    const FdsChoice c = closedChoices_[i];
    if (isOpenByRange(c)) {
      choices_.push(c);
    } else {
      closedChoices_[kept++] = c;
    }
  }
  closedChoices_.size = kept;
  history_[a].closedMark = kept;
}

void FDS::returnAllChoices() {
  reserveExactly(choices_.array(), *accounting_,
                 uint64_t(choices_.size()) + depth_ + closedChoices_.size + (hasPendingChoice_ ? 1 : 0));
  const uint32_t skip = pendingIndex_ >= 0 && uint32_t(pendingIndex_) + 1 == depth_ ? 1 : 0;
  for (uint32_t k = depth_ - skip; k-- > 0;) {
    FdsChoice c = history_[k].choice;
    normalise(c);
    choices_.push(c);
  }
  depth_ = 0;
  for (uint32_t i = 0; i < closedChoices_.size; ++i) choices_.push(closedChoices_[i]);
  closedChoices_.size = 0;
  if (hasPendingChoice_) {
    FdsChoice c = pendingChoice_;
    normalise(c);
    choices_.push(c);
    hasPendingChoice_ = false;
    pendingIndex_ = -1;
  }
}

void FDS::dropEntailedChoices() {
  choices_.removeIf([this](const FdsChoice& c) { return !isOpenByRange(c); }, [](const FdsChoice&) {});
}

void FDS::parkEntailedChoices() {
  choices_.removeIf([this](const FdsChoice& c) { return !isOpenByRange(c); },
                    [this](const FdsChoice& c) { closedChoices_.push(*accounting_, c); });
}

void FDS::truncateCounters(uint32_t m) {
  for (uint32_t i = 0; i < choices_.size(); ++i) {
    FdsChoice& c = choices_[i];
    if (c.count0 > m) c.count0 = uint8_t(m);
    if (c.count1 > m) c.count1 = uint8_t(m);
  }
}

void FDS::resetRatings() {
  for (uint32_t i = 0; i < choices_.size(); ++i) {
    FdsChoice& c = choices_[i];
    c.count0 = c.count1 = 0;
    c.rating0 = c.rating1 = initialRating_;
  }
  choices_.shuffle(random_);
}

// ---------------------------------------------------------------------------------------------
// The search step.

StepResult FDS::branchOn(const FdsChoice& c) {
  Worker& w = thisWorker();
  SearchEngine& search = w.search_;
  // The completion runs only where FDS has nothing left to decide: its decisions follow FDS's
  // path, as the no-good lists them.
  assert(thisSearchWorker().completionPath_.size() == 0 &&
         "an FDS choice below the completion's decisions");
  ++w.stamp_;
  if (search.countBranch()) return StepStop;
  const TrailMark mark = w.trail_.mark();
  int r = applyAndPropagate(c.kind, c.var, c.value);
  if (r == 0) {
    updateRatingAfterBranch(w.nbChangedVars_, c);
    ChoicePoint* cp = search.pushChoicePoint(tryOpposite, sizeof(uint64_t), mark);
    *cp->payload<uint64_t>() = depth_ - 1;
    return StepProgress;
  }
  if (r == 2) return StepStop;
  // The first literal failed at once: its negation is taken here, without a choice point.
  updateRating(c);
  if (search.countFail() == StepStop) return StepStop;
  w.undoTo(mark);
  if (search.countBranch()) return StepStop;
  return takeSecondBranch(c);
}

StepResult FDS::takeSecondBranch(const FdsChoice& c) {
  Worker& w = thisWorker();
  const int r = applyAndPropagate(negatedKind(c.kind), c.var, c.value);
  if (r == 0) {
    updateRatingAfterOpposite(w.nbChangedVars_);
    return StepProgress;
  }
  if (r == 2) return StepStop;
  closeChoice();
  return w.search_.countFail();
}

StepResult FDS::tryOpposite(ChoicePoint* record) {
  const uint64_t index = *record->payload<uint64_t>();
  Worker& w = thisWorker();
  FDS& fds = thisSearchWorker().fds_;
  if (w.search_.countBranch()) return StepStop;
  fds.backtrackTo(uint32_t(index));
  const FdsChoice c = fds.history_[uint32_t(index)].choice;
  return fds.takeSecondBranch(c);
}

FDS::StrongBranchResult FDS::strongBranch(FdsChoice& c) {
  Worker& w = thisWorker();
  SearchEngine& search = w.search_;
  const auto status = [](StepResult s) { return StrongBranchResult{false, s, 0, 0}; };
  // Tries the literal `c.kind` and undoes it: 0 with its reduction, 1 failed (left undone for
  // the caller), 2 stop (`c` back in the heap).
  TrailMark mark{};
  uint32_t reduction = 0;
  const auto probe = [&]() -> int {
    ++w.stamp_;
    if (search.countBranch()) {
      choices_.push(c);
      return 2;
    }
    mark = w.trail_.mark();
    const int r = applyAndPropagate(c.kind, c.var, c.value);
    if (r == 1) return 1;
    reduction = w.nbChangedVars_;
    w.undoTo(mark);
    if (r == 2) choices_.push(c);
    return r;
  };
  // After the literal `c.kind` failed: `c` goes on the path refuted, its negation is committed.
  const auto refuted = [&]() -> StrongBranchResult {
    if (search.countFail() == StepStop) {
      w.undoTo(mark);
      if (keepsEndingRefutation_) {
        updateRating(c);
      } else {
        choices_.push(c);
      }
      return status(StepStop);
    }
    w.undoTo(mark);
    updateRating(c);
    if (search.countBranch()) return status(StepStop);
    return status(takeSecondBranch(c));
  };

  int r = probe();
  if (r == 1) return refuted();
  if (r == 2) return status(StepStop);
  const uint32_t left = reduction;
  c.kind = negatedKind(c.kind);
  r = probe();
  if (r == 1) return refuted();
  if (r == 2) return status(StepStop);
  c.kind = negatedKind(c.kind);
  return StrongBranchResult{true, StepProgress, left, reduction};
}

StepResult FDS::pickRandomChoice() {
  while (choices_.size() > 0) {
    FdsChoice c = choices_.removeAt(random_.uniformInt(choices_.size()));
    if (isClosedPresenceAware(c)) {
      closedChoices_.push(*accounting_, c);
      continue;
    }
    const StrongBranchResult s = strongBranch(c);
    if (!s.propagated) return s.status;
    // Both sides rated as succeeded against the slot of this depth, which is not taken.
    const uint32_t d = ensureSlot(depth_);
    averageInto(c, false, localRating(true, s.left, d));
    averageInto(c, true, localRating(true, s.right, d));
    normalise(c);
    choices_.push(c);
    return StepProgress;
  }
  return StepProgress;
}

// The choices of FDS leave some variables aside (integers it does not branch on, an objective
// expression, points implied by other intervals): the completion decides them.
StepResult FDS::completeNode() {
  StepResult r;
  do {
    r = completeOrRecord();
  } while (r == StepProgress);
  return r;
}

StepResult FDS::onNoChoiceLeft() {
  Worker& w = thisWorker();
  SearchEngine& search = w.search_;
  if (generator_.nodeDecided()) return completeNode();
  if (w.objective_.count == 0) return StepProgress;
  // Complete the node with a SetTimes dive that stops at its first failure or solution.
  StepResult result = StepProgress;
  {
    NestedRun dive(search);
    dive.limitSolutions(1);
    dive.limitFails(1);
    const uint64_t solutionsBefore = search.nbSolutions_;
    SetTimes& setTimes = thisSearchWorker().setTimes_;
    (void)runNested(dive, &setTimes, search.tag_.code == OriginUnset ? setTimes.tag_ : search.tag_);
    if (search.nbSolutions_ > solutionsBefore) {
      // The solution tightened the cut: this node must now beat it.
      w.trail_.save32(&search.appliedGeneration_);
      search.appliedGeneration_ = search.cutGeneration_;
      if (!search.cut_.apply()) {
        w.varEventQueue_.clear();
        result = StepFailure;
      } else {
        result = StepResult(w.propagate());
      }
    }
  }
  // The cut of the dive's solution may have decided what was left open here: then this node is
  // a solution (or its completion's refutation), not a dead end.
  if (result == StepProgress && generator_.nodeDecided()) return completeNode();
  return result;
}

StepResult FDS::chooseByStrongBranching(FdsChoice& out, bool& chosen) {
  Worker& w = thisWorker();
  const TemporaryScope scope(w.temporaryAllocator_);
  // Sized for the usual number of candidates; a huge size grows by doubling instead.
  uint32_t capacity = std::clamp<uint32_t>(strongBranchingSize_, 4, 256);
  auto* candidates = static_cast<FdsChoice*>(
      w.temporaryAllocator_.allocate(uint64_t(capacity) * sizeof(FdsChoice)));
  float bestScore = std::numeric_limits<float>::infinity();
  uint32_t best = kNoIndex;
  uint32_t count = 0;
  const auto pushBack = [&]() {
    for (uint32_t i = 0; i < count; ++i) choices_.push(candidates[i]);
    count = 0;
    best = kNoIndex;
    bestScore = std::numeric_limits<float>::infinity();
  };
  FdsChoice candidate;
  while (popBestCandidate(candidate)) {
    const StrongBranchResult s = strongBranch(candidate);
    if (!s.propagated) {
      pushBack();
      if (s.status == StepProgress) continue;
      return s.status;
    }
    float score;
    switch (w.params_.fdsStrongBranchingCriterion) {
      case FDSStrongBranchingCriterion::Both:
        score = std::exp2(-float(s.left)) + std::exp2(-float(s.right));
        break;
      case FDSStrongBranchingCriterion::Left:
        score = std::exp2(-float(s.left));
        break;
      default:
        score = std::exp2(-float(s.right));
        break;
    }
    if (score < bestScore) {
      bestScore = score;
      best = count;
    }
    if (count == capacity) {
      auto* grown = static_cast<FdsChoice*>(
          w.temporaryAllocator_.allocate(uint64_t(capacity) * 2 * sizeof(FdsChoice)));
      std::memcpy(grown, candidates, uint64_t(count) * sizeof(FdsChoice));
      candidates = grown;
      capacity *= 2;
    }
    candidates[count++] = candidate;
    if (count >= strongBranchingSize_) break;
  }
  if (best != kNoIndex) {
    out = candidates[best];
    candidates[best] = candidates[--count];
    chosen = true;
  }
  for (uint32_t i = 0; i < count; ++i) choices_.push(candidates[i]);
  return StepProgress;
}

StepResult FDS::step() {
  Worker& w = thisWorker();
  SearchEngine& search = w.search_;
  for (;;) {
    FdsChoice c{};
    bool chosen = false;
    if (hasPendingChoice_) {
      c = pendingChoice_;
      normalise(c);
      hasPendingChoice_ = false;
      pendingIndex_ = -1;
      if (depth_ < strongBranchingDepth_) {
        choices_.push(c);
      } else if (isClosedPresenceAware(c)) {
        closedChoices_.push(*accounting_, c);
      } else {
        chosen = true;
      }
    }
    if (!chosen) {
      // One draw per pass, whatever the probability.
      if (random_.next() < epsilonThreshold_) {
        const StepResult r = pickRandomChoice();
        if (r != StepProgress) return r;
      }
      if (depth_ < strongBranchingDepth_) {
        const StepResult r = chooseByStrongBranching(c, chosen);
        if (r != StepProgress) return r;
      }
      if (!chosen) chosen = popBestCandidate(c);
      if (!chosen) {
        const StepResult r = onNoChoiceLeft();
        if (r != StepProgress) return r;
        if (w.stopRequested() || search.nbFails() >= w.params_.workerFailLimit ||
            search.nbBranches() >= w.params_.workerBranchLimit) {
          return StepStop;
        }
        // Nothing left to split, yet the node is not decided: the completion stage decides what is
        // open through choice points of this tree, so the subtree is searched, never refuted
        // unexplored.
        forgetChoicesOverBudget();
        if (!generator_.refreshChoices()) return completeNode();
        continue;
      }
    }
    return branchOn(c);
  }
}

// ---------------------------------------------------------------------------------------------
// The run, restarts and no-goods.

bool FDS::runTree() {
  Worker& w = thisWorker();
  SearchEngine& search = w.search_;
  // Solutions found under FDS keep its origin for the rest of the worker's life.
  if (search.tag_.code == OriginUnset) search.tag_ = SolutionTag{int32_t(origin_), int64_t(originData_)};
  NestedRun tree(search);
  tree.limitFails(cutoff_.failBudget());
  return runNested(tree, this, search.tag_, &completionEnd_);
}

bool FDS::runNested(NestedRun& nested, SearchStrategy* strategy, SolutionTag tag,
                    uint32_t* completionSteps) {
  Worker& w = thisWorker();
  ++w.stamp_;
  const TrailMark mark = w.trail_.mark();
  const bool exhausted = nested.runAboveTop(strategy, tag);
  if (completionSteps) *completionSteps = thisSearchWorker().completionPath_.size();
  w.undoTo(mark);
  return exhausted;
}

void FDS::run() {
  prepare();
  runPrepared();
}

void FDS::runPrepared() {
  Worker& w = thisWorker();
  SearchEngine& search = w.search_;
  const TrailMark base = w.pushChoice();
  for (;;) {
    if (w.stopRequested()) return;
    const uint32_t generation = search.cutGeneration_;
    // The next limit is set after the restart that ends this run.
    keepsEndingRefutation_ = cutoff_.nextIsNoLarger(w.params_, search.nbRestarts() + 1);
    bool exhausted = runTree();
    if (!exhausted) {
      if (w.stopRequested() || search.workerLimitReached(w.params_)) return;
      const StepResult m = onRestart(RestartNoGood::PathUnderCut);
      if (m == StepStop) return;
      exhausted = m == StepFailure;
      if (!exhausted) {
        const bool afterSolution = search.cutGeneration_ != generation;
        truncateAfterRestart(afterSolution);
        nextRestartLimit(afterSolution);
      }
    }
    // A lexicographic cut that left levels free proved only its own levels: the search goes on
    // under the cut of the next level, from a root without the exhausted cut.
    while (exhausted) {
      if (w.settleExhaustedCut()) return;
      const StepResult r = reopenRoot(base);
      if (r == StepStop) return;
      exhausted = r == StepFailure;
    }
  }
}

StepResult FDS::reopenRoot(TrailMark base) {
  Worker& w = thisWorker();
  // Restarts applied the exhausted cut at the root; only the undo to `base` takes it away. That
  // undo is always allowed: nothing FDS runs moves trailed memory above `base` (variables are
  // registered while the model is built, callback compaction belongs to LNS, and SetTimes's
  // arrays are prepared again only below, once the trail is back at `base`).
  assert(w.trail_.floor <= base && "trailed memory moved while FDS held its root");
  w.undoTo(base);
  ++w.stamp_;
  // The choices dropped as entailed at the old root may be open again.
  prepare();
  // No-goods posted above `base` went inert with the undo: those received are posted again (this
  // worker's own were conditioned on exhausted cuts).
  w.nbPostedNoGoods_ = 0;
  if (w.params_.fdsUseNogoods) {
    const StepResult r = StepResult(w.postPendingNoGoods());
    if (r != StepProgress) return r;
  }
  return w.search_.applyObjectiveCut();
}

void FDS::nextRestartLimit(bool afterSolution) {
  Worker& w = thisWorker();
  cutoff_.next(w.params_, w.search_.nbRestarts(), afterSolution);
}

void FDS::truncateAfterRestart(bool afterSolution) {
  const WorkerParameters& p = thisWorker().params_;
  uint32_t cap = p.fdsMaxCounterAfterRestart;
  if (afterSolution && p.fdsMaxCounterAfterSolution > cap) cap = p.fdsMaxCounterAfterSolution;
  if (cap < ratingAverageLength_) truncateCounters(cap);
}

void FDS::reportObjectiveBound() {
  Worker& w = thisWorker();
  if (w.objective_.count == 0) return;
  // Under a lexicographic cut the root's domains bound the optimum on fewer levels than they
  // show (`Worker::boundUnderCut`).
  const ObjectiveValue bound = w.boundUnderCut();
  if (bound.count() != 0) w.sendLowerBound(bound);
}

StepResult FDS::onRestart(RestartNoGood kind) {
  Worker& w = thisWorker();
  if (w.params_.fdsUseNogoods) {
    StepResult r = extractNoGoods(kind);
    if (r != StepProgress) return r;
    r = StepResult(w.postPendingNoGoods());
    if (r != StepProgress) return r;
  }
  // Dropped even when no no-good recorded it: a probe's cut left in force would let a bound read
  // at the restart below pass for the proof of the whole search.
  if (dropsCut(kind)) {
    w.search_.cut_ = ObjectiveCut();
    w.search_.cutGeneration_ = w.search_.appliedGeneration_ = 0;
  }
  const StepResult r = w.search_.restart();
  if (r != StepProgress) return r;
  reportObjectiveBound();
  returnAllChoices();
  dropEntailedChoices();
  return StepProgress;
}

StepResult FDS::extractNoGoods(RestartNoGood kind) {
  const Worker& w = thisWorker();
  PathEnd end = keepsEndingRefutation_ ? PathEnd::ClosedIsRefuted : PathEnd::Open;
  if (w.objective_.count != 0) return postPathNoGood(history_.data, depth_, nullptr, 0, kind, end);
  // Without objective a solution tightens no cut, so the no-good is all that keeps a later run
  // from the solutions of this one: it takes the completion's decisions below FDS's path, and the
  // whole path when the run ended on the fail that closed its node. Such a fail is the
  // completion's (a solution, or an alternative refuted), or, with no decision of the completion
  // on the path, the second side of FDS's deepest choice.
  const CompletionPath& completion = thisSearchWorker().completionPath_;
  const bool closedByFds =
      completionEnd_ == 0 && depth_ > 0 && history_[depth_ - 1].choice.state() == BothRefuted;
  if (closedByFds || w.search_.nbFails() == completion.closedAtFails()) end = PathEnd::Searched;
  return postPathNoGood(history_.data, depth_, completion.steps(), completionEnd_, kind, end);
}

}  // namespace morvane::worker
