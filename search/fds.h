#pragma once
// Failure-directed search. Its generator starts from RandomSeed jumped once per worker index. It
// owns three accounted arrays (variable records of 40 bytes, rated choices of 20 bytes, and the
// choice stack of 20 bytes), counted in the worker's big-page allocator and freed by its
// destructor, which the worker runs at a fixed point of its teardown.
#include <cstdint>

#include "engine/allocators.h"
#include "engine/random.h"
#include "params/parameters.h"
#include "search/search_strategy.h"

namespace morvane::worker {

struct FdsVariableRecord {
  uint32_t words[10];
};
struct FdsChoice {
  uint32_t words[5];
};
static_assert(sizeof(FdsVariableRecord) == 40 && sizeof(FdsChoice) == 20);

class FDS : public SearchStrategy {
public:
  FDS(const WorkerParameters& params, uint32_t workerId, AllocatorHeader& accounting)
      : accounting_(&accounting) {
    random_.seed(params.randomSeed, workerId);
  }
  ~FDS() override { release(); }
  // The failure-directed decisions are not installed yet: a run stops at once, claiming nothing.
  StepResult step() override { return StepStop; }
  // Frees the three arrays, subtracting their lengths; a second call does nothing.
  void release() {
    variables_.release(*accounting_);
    choices_.release(*accounting_);
    stack_.release(*accounting_);
  }

  Random random_;
  AccountedArray<FdsVariableRecord> variables_;
  AccountedArray<FdsChoice> choices_;
  AccountedArray<FdsChoice> stack_;
  AllocatorHeader* accounting_;
};

}  // namespace morvane::worker
