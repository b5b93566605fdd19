#pragma once
// What a root propagation hands back: the status of the step that ended it (0 done, 1 infeasible
// in presolve, loading or propagation, 2 stopped by the time limit, 3 presolve error), the input
// model's sizes and, only when the status is 0, the domains of the input model's variables
// (owned; freed with the result).
#include <cstdint>
#include <memory>

#include "engine/domain_snapshot.h"

namespace morvane {

struct DomainSnapshotDeleter {
  void operator()(worker::DomainSnapshot* snapshot) const { worker::DomainSnapshot::destroy(snapshot); }
};

struct PropagateResult {
  int32_t status = 0;
  double duration = 0;      // seconds since the master's start
  uint64_t memoryUsed = 0;  // bytes of the engine after its last step; 0 when none was built
  uint32_t nbIntVars = 0;
  uint32_t nbIntervalVars = 0;
  uint32_t nbConstraints = 0;
  std::unique_ptr<worker::DomainSnapshot, DomainSnapshotDeleter> domains;
};

}  // namespace morvane
