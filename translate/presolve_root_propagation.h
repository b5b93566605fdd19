#pragma once
// The engine side of presolve's root propagation: the function the master installs as the
// presolve hook (model/presolve/propagation_transformer.h). It builds the calling thread's worker
// over the borrowed model, loads it, propagates once at the root, copies the domains out and
// destroys the worker on every way out. A model the conversion cannot take yet is not an error
// here: presolve learns nothing from it and the workers report it when they load the model.
#include "model/presolve/propagation_transformer.h"

namespace morvane::worker {

int propagateForPresolve(const model::PresolveResult& borrowed, const WorkerParameters& parameters,
                         Reporter* reporter, model::RootDomains& domains);

}  // namespace morvane::worker
