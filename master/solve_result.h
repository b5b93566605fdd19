#pragma once
// What a solve hands back to its caller, and what the final statistics of the log and the
// server's summary are written from. The result owns its best solution and its bound; moving it
// moves both.
//
// The model counts are those of the input model (before presolve), as `countModel` takes them;
// the search counters are the totals of the workers that have been destroyed.
#include <cstdint>
#include <optional>

#include "engine/messages.h"
#include "model/objective_value.h"

namespace morvane {

namespace model {
class Model;
}

struct SolveResult {
  double duration = 0;      // seconds from the master's start to the building of the result
  SolutionPtr bestSolution;  // input numbering; none when no solution was accepted
  uint32_t nbSolutions = 0;
  ObjectiveValue bound;  // a lower bound when minimising, an upper one when maximising
  bool proof = false;    // optimality or infeasibility proved (or the optimality tolerance met)
  bool error = false;
  uint64_t nbBranches = 0;
  uint64_t nbFails = 0;
  uint64_t nbLNSSteps = 0;
  uint64_t nbRestarts = 0;
  uint64_t memoryUsed = 0;  // bytes: the master's estimate and the destroyed workers'
  uint32_t nbIntVars = 0;
  uint32_t nbIntervalVars = 0;
  uint32_t nbConstraints = 0;
  uint32_t nbWorkers = 0;
  std::optional<int32_t> objectiveSense;  // 0 minimise, 1 maximise; none without objective
};

// The sizes of a model the log and the result show: boolean and integer variables together,
// interval variables, and the live root nodes of a constraint type (BoolExpr, Bool, Constraint).
struct ModelCounts {
  uint32_t nbIntVars = 0;
  uint32_t nbIntervalVars = 0;
  uint32_t nbConstraints = 0;
};
ModelCounts countModel(const model::Model& model);

}  // namespace morvane
