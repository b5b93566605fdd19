#pragma once
// The partial-order relinker of LNS. Its generator is seeded with RandomSeed and never jumped, so
// every worker's relinker starts from the same state. It owns accounted arrays, freed by `release`.
//
// Resource posting registers one `PosBuilder` per resource, in posting order: the record of the
// resource and the function that turns a solution into that resource's part of a partial-order
// schedule. The builder functions come with the LNS schedules; until then an entry names its
// resource with a null builder.
#include <cstdint>

#include "engine/allocators.h"
#include "engine/random.h"
#include "params/parameters.h"

namespace morvane {
class Solution;
}  // namespace morvane

namespace morvane::worker {

struct PosPart;
struct PosRelinker;
using PosBuildFn = PosPart* (*)(PosRelinker* relinker, void* resource, const Solution* solution);

struct PosBuilder {
  void* resource;
  PosBuildFn builder;
};

struct PosRelinker {
  PosRelinker(const WorkerParameters& params, AllocatorHeader& accounting) : accounting_(&accounting) {
    random_.seed(params.randomSeed, 0);
  }
  void release() {
    order_.release(*accounting_);
    builders_.release(*accounting_);
  }
  void registerBuilder(void* resource, PosBuildFn builder) {
    builders_.push(*accounting_, PosBuilder{resource, builder});
  }

  Random random_;
  AccountedArray<uint32_t> order_;
  AccountedArray<PosBuilder> builders_;
  AllocatorHeader* accounting_;
};

}  // namespace morvane::worker
