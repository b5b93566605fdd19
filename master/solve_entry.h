#pragma once
// The entries that wrap a master with a `StandardReporter` for a caller outside the server: a
// solve (the program's `--model` mode), a root propagation and a presolve alone. A solve installs
// the Ctrl-C handler for its duration, and a failed write of its log stops it (an error of the
// solve; standard output keeps its failed state). Each returns once its whole log is written. The
// client protocol mode is master/server.h.
#include "master/propagate_result.h"
#include "master/solve_result.h"
#include "model/model.h"
#include "model/presolve/presolve_result.h"
#include "params/parameters.h"

namespace morvane {

SolveResult solveModel(const model::Model& model, const Parameters& parameters);
PropagateResult propagateModel(const model::Model& model, const Parameters& parameters);
model::PresolveResult presolveModel(const model::Model& model, const Parameters& parameters);

}  // namespace morvane
