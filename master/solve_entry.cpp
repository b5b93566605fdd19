#include "master/solve_entry.h"

#include <iostream>

#include "master/master.h"
#include "master/reporter.h"
#include "model/presolve/presolve.h"

namespace morvane {

SolveResult solveModel(const model::Model& model, const Parameters& parameters) {
  StandardReporter reporter(parameters);
  master::Master master(&reporter, parameters);
  master.enableCtrlCHandler();
  return master.solve(model, -1);
}

PropagateResult propagateModel(const model::Model& model, const Parameters& parameters) {
  StandardReporter reporter(parameters);
  master::Master master(&reporter, parameters);
  master.enableCtrlCHandler();
  return master.propagate(model);
}

model::PresolveResult presolveModel(const model::Model& model, const Parameters& parameters) {
  StandardReporter reporter(parameters);
  master::Master master(&reporter, parameters);
  return model::presolve(model, parameters, &reporter, &master.deadline_);
}

bool runServer(Parameters& /*parameters*/) {
  std::cerr << "The client protocol server is not available in this build yet." << std::endl;
  return false;
}

}  // namespace morvane
