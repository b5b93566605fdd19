#include "master/solve_entry.h"

#include "master/master.h"
#include "master/standard_reporter.h"
#include "model/presolve/presolve.h"

namespace morvane {

SolveResult solveModel(const model::Model& model, const Parameters& parameters) {
  StandardReporter reporter(parameters);
  master::Master master(&reporter, parameters);
  reporter.reportOutputFailureTo(&master.inbox_);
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

}  // namespace morvane
