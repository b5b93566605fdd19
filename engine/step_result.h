#pragma once
// The outcome of a search step, of a choice point's continuation and of the engine's own steps:
// progress (go on), failure (backtrack), or stop (a limit was reached or the worker must stop).
#include <cstdint>

#include "engine/solution_origin.h"

namespace morvane::worker {

enum StepResult : int { StepProgress = 0, StepFailure = 1, StepStop = 2 };

// What a strategy attaches to its solutions: its code and a data word, carried unchanged by the
// search engine and the master.
struct SolutionTag {
  int32_t code = OriginUnset;
  int64_t data = 0;
};

}  // namespace morvane::worker
