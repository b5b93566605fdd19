#pragma once
// Verification of a solution against the input model, independent of presolve and of the engine.
// `verifySolution` imposes the solution's values on a private copy of the model (phase 1), then
// evaluates every node arguments first (node evaluation) and requires every root constraint to be
// certainly satisfied and the objective to equal the solution's objective value (phase 2).
//
// The first problem is reported through Reporter::error and ends the check; every reported problem
// gives Error. Infeasible comes only from an evaluation that overflowed on a present node without
// any report. A solution is never answered Ok when it violates a root constraint or misstates the
// objective: a value that is not finite or does not fit 32 bits after truncation is a mismatch.
// Precedence-energy roots are decided by their meaning (every present task before the target's
// start, or after its end), so that models that hold them can be verified.
#include "model/presolve/transformer.h"

namespace morvane {
class Solution;
}

namespace morvane::model {

class SolutionChecker final : public Transformer {
public:
  // The solution is not owned; it uses the input model's numbering.
  SolutionChecker(PresolveContext& context, const Solution& solution)
      : Transformer(context, "SolutionChecker"), solution_(&solution) {}
  void run() override;

private:
  // Phase 1; false after a report.
  bool imposeValues();
  bool imposeAbsent(AstNode* node);
  bool imposeIntValue(AstNode* node, int32_t value);
  bool imposeInterval(AstNode* node, int32_t start, int32_t end);
  // Phase 2 for one evaluated root; false after a report.
  bool checkRoot(AstNode* node);
  bool checkObjective(AstNode* objective);

  const Solution* solution_;
};

// Ok (verified), Infeasible or Error; the model is only read.
PresolveStatus verifySolution(const Model& model, const Solution& solution,
                              const Parameters& parameters, Reporter& reporter);

}  // namespace morvane::model
