#pragma once
// A search strategy run by the worker's search engine: each `step` makes the next decision (or
// finds a leaf) and says whether the search progresses, fails here or must stop. Strategies are
// members of the worker, built by its constructor and destroyed by its destructor; a strategy
// owns the accounted arrays it allocates and frees them in its destructor.
#include "engine/step_result.h"

namespace morvane::worker {

class SearchStrategy {
public:
  virtual StepResult step() = 0;
  virtual ~SearchStrategy() = default;
};

}  // namespace morvane::worker
