#pragma once
// The partial-order relinker of LNS. Its generator is seeded with RandomSeed and never jumped, so
// every worker's relinker starts from the same state. It owns accounted arrays, freed by `release`.
#include <cstdint>

#include "engine/allocators.h"
#include "engine/random.h"
#include "params/parameters.h"

namespace morvane::worker {

struct PosRelinker {
  PosRelinker(const WorkerParameters& params, AllocatorHeader& accounting) : accounting_(&accounting) {
    random_.seed(params.randomSeed, 0);
  }
  void release() { order_.release(*accounting_); }

  Random random_;
  AccountedArray<uint32_t> order_;
  AllocatorHeader* accounting_;
};

}  // namespace morvane::worker
