#pragma once
// The schedule-or-postpone strategy. Its generator starts from RandomSeed jumped once per worker
// index, so workers with one seed break ties differently. Bit 0 of `dominanceFlags_` allows the
// dominance rule; it is set while the model is loaded, when presolve's analysis proved it safe.
#include <cstdint>

#include "engine/random.h"
#include "engine/step_result.h"
#include "params/parameters.h"
#include "search/search_strategy.h"

namespace morvane::worker {

class SetTimes : public SearchStrategy {
public:
  static constexpr uint8_t kDominanceAllowed = 1;

  SetTimes(const WorkerParameters& params, uint32_t workerId) { random_.seed(params.randomSeed, workerId); }

  // The schedule-or-postpone decisions are not installed yet: a run stops at once, so nothing is
  // ever reported as proven by it.
  StepResult step() override { return StepStop; }

  Random random_;
  SolutionTag tag_;
  uint8_t dominanceFlags_ = 0;
};

}  // namespace morvane::worker
