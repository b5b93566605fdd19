#pragma once
// The large-neighbourhood-search driver (not a strategy itself: it repairs with SetTimes). Its
// generator starts from RandomSeed jumped once per worker index.
#include <cstdint>

#include "engine/random.h"
#include "params/parameters.h"

namespace morvane::worker {

class LNS {
public:
  LNS(const WorkerParameters& params, uint32_t workerId) { random_.seed(params.randomSeed, workerId); }

  Random random_;
};

}  // namespace morvane::worker
