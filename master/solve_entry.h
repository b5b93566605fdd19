#pragma once
// The two modes the program runs in after its command line: solving a model file, and serving
// the client protocol on standard input and output. This build has neither the solver nor the
// server yet, so both entries say so plainly instead of pretending to work.
#include "master/solve_result.h"
#include "model/model.h"
#include "params/parameters.h"

namespace morvane {

// Reports on standard output that solving is not available in this build and returns an empty
// result (no solution, no bound).
SolveResult solveModel(model::Model& model, Parameters& parameters);

// Reports on standard error that the server is not available in this build; returns false, the
// answer of a server that ended with an error.
bool runServer(Parameters& parameters);

}  // namespace morvane
