#pragma once
// The engine side of presolve's root propagation: the function the master installs as the
// presolve hook (model/presolve/propagation_transformer.h). It builds the calling thread's worker
// over the borrowed model, loads it, propagates once at the root, copies the domains out and
// destroys the worker on every way out. A model the conversion does not take, and an engine
// that cannot be built or runs out of memory, are not errors here: presolve learns nothing, and
// every worker meets and reports the same failure through the master, with the solve's summary
// (presolve runs on the master's thread, outside that reporting).
#include "model/presolve/propagation_transformer.h"

namespace morvane::worker {

int propagateForPresolve(const model::PresolveResult& borrowed, const WorkerParameters& parameters,
                         Reporter* reporter, const model::Deadline* deadline,
                         model::RootDomains& domains);

}  // namespace morvane::worker
