#include "master/solve_entry.h"

#include "master/master.h"
#include "master/standard_reporter.h"
#include "model/presolve/presolve.h"

namespace morvane {

SolveResult solveModel(const model::Model& model, const Parameters& parameters) {
  StandardReporter reporter(parameters);
  master::Master master(&reporter, parameters);
  reporter.reportOutputFailureTo(&master.inbox_);
  // Before the master goes, whichever way the solve ends: its writer reports a failed write into
  // the master's inbox, and the whole log, the summary last, is written while the master's
  // Ctrl-C handler still takes a first interrupt.
  struct OutputFinished {
    StandardReporter& reporter;
    ~OutputFinished() { reporter.finishOutput(); }
  } finished{reporter};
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
