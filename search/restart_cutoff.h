#pragma once
// The fail limit of each run of a restarting search, by the restart strategy of the parameters:
//   Geometric  u, u*g, u*g^2, ...
//   Nested     an inner geometric sequence that starts again at u each time it would pass the
//              outer limit, which then grows to that value: u, ug, u, ug, ug^2, u, ...
//   Luby       u times the Luby sequence 1, 1, 2, 1, 1, 2, 4, 1, ... (indexed by restarts done)
// After a solution, `FDSResetRestartsAfterSolution` puts a geometric or nested sequence back
// at u. The limit is a double: it grows without rounding and may reach +infinity, and a run
// receives it as a count of fails truncated and saturating at 2^64 - 1 (`failBudget`).
//
// The parameters are read at each call, as the caller passes them; the cutoff keeps only the
// current limit and the outer limit of the nested strategy.
#include <cstdint>

#include "params/parameters.h"

namespace morvane::worker {

class RestartCutoff {
public:
  // The limit of the first run.
  void start(const WorkerParameters& p);
  // The limit of the next run, after `restartsDone` restarts (this one counted); `afterSolution`
  // when the run that ended found a solution.
  void next(const WorkerParameters& p, uint64_t restartsDone, bool afterSolution);
  double limit() const { return limit_; }
  // The limit as a number of fails, truncated, saturating.
  uint64_t failBudget() const;
  // The Luby sequence at position i (from 1).
  static uint64_t luby(uint32_t i);
  // The budget `next` would give after `restartsDone` restarts, without a solution, is no larger
  // than the current one: a factor of 1, or one just above it (the budget stays the same integer
  // for millions of runs), a nested sequence starting over, a Luby term followed by a smaller or
  // equal one.
  bool nextIsNoLarger(const WorkerParameters& p, uint64_t restartsDone) const;
  // One geometric growth of a limit kept as a whole count of fails, as LNS grows the limits of
  // its first-solution passes and of its whole-problem steps: `count` times `factor`, truncated
  // and saturating. Rounding at every step makes it a different sequence from `next`'s, which
  // keeps the fraction (337 * 1.5 gives 505 here, where `next` goes on from 505.5).
  static uint64_t grownCount(uint64_t count, double factor);

private:
  double limit_ = 0;
  double outerLimit_ = 0;
};

}  // namespace morvane::worker
