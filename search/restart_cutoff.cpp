/*
 * Computes each run's fail limit from the parameters passed at every call: `start` sets the first
 * limit, and each `next` derives the following one from the current limit, the outer limit and the
 * restart count.
 */
#include "search/restart_cutoff.h"

#include <limits>

#include "base/saturating.h"

namespace morvane::worker {

void RestartCutoff::start(const WorkerParameters& p) {
  limit_ = double(p.fdsInitialRestartLimit);
  // Geometric gets an infinite outer limit, so its sequence never starts over at u.
  outerLimit_ = p.fdsRestartStrategy == FDSRestartStrategy::Nested ? limit_ * p.fdsRestartGrowthFactor
                                                                   : std::numeric_limits<double>::infinity();
}

void RestartCutoff::next(const WorkerParameters& p, uint64_t restartsDone, bool afterSolution) {
  const uint64_t u = p.fdsInitialRestartLimit;
  if (p.fdsRestartStrategy == FDSRestartStrategy::Luby) {
    const uint64_t k = luby(uint32_t(restartsDone + 1));
    limit_ = double(saturatingMul(u, k));
    return;
  }
  if (afterSolution && p.fdsResetRestartsAfterSolution) {
    limit_ = double(u);
    return;
  }
  const double next = limit_ * p.fdsRestartGrowthFactor;
  // With u = 10 and g = 2, start gives 10 with outer 20. Then 20; then 40 > 20 resets to 10 with
  // outer 40; then 20, 40; then 80 resets again.
  if (next > outerLimit_) {
    limit_ = double(u);
    outerLimit_ = next;
  } else {
    limit_ = next;
  }
}

bool RestartCutoff::nextIsNoLarger(const WorkerParameters& p, uint64_t restartsDone) const {
  RestartCutoff following = *this;
  following.next(p, restartsDone, false);
  return following.failBudget() <= failBudget();
}

uint64_t RestartCutoff::failBudget() const { return saturateU64(limit_); }

uint64_t RestartCutoff::grownCount(uint64_t count, double factor) {
  return saturateU64(double(count) * factor);
}

uint64_t RestartCutoff::luby(uint32_t i) {
  uint64_t k = i;
  for (;;) {
    if (k <= 2) return 1;
    // A position k = 2^j - 1 ends a block and gives 2^(j-1). Any other k drops the largest power
    // of two at or below it and adds one: 6 becomes 3, which gives 2.
    if (((k + 1) & k) == 0) return (k + 1) / 2;
    uint64_t high = 1;
    while (high * 2 <= k) high *= 2;
    k = k - high + 1;
  }
}

}  // namespace morvane::worker
