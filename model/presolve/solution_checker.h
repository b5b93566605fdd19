#pragma once
// Verification of a solution against the input model, independent of presolve and of the engine.
// The check imposes the solution's values on a private copy of the model (phase 1), then
// evaluates every node arguments first (node evaluation) and requires every root constraint to be
// certainly satisfied and the objective to equal the solution's objective value (phase 2), level
// by level for a lexicographic one; a model without objective takes a solution without levels,
// or with its absent objective (one absent level). On Ok the checker gives the objective the
// values give, which a verified solution carries in place of the one it stated.
//
// The first problem is reported through Reporter::error and ends the check; every reported problem
// gives Error. Infeasible comes only from an evaluation that overflowed on a present node without
// any report. A solution is never answered Ok when it violates a root constraint or misstates the
// objective: a value that is not finite or does not fit 32 bits after truncation is a mismatch.
// Precedence-energy roots are decided by their meaning (every present task before the target's
// start, or after its end), so that models that hold them can be verified.
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "model/objective_value.h"
#include "model/presolve/transformer.h"

namespace morvane {
class Solution;
}

namespace morvane::model {

// A bound on one check, for a caller that must not wait for a long one whole: the check stops,
// answered TimeLimit, once the calling thread's own clock (`threadTime`, base/thread_time.h) has
// reached `threadTime` or the steady clock `*deadline`, which its owner may move from another
// thread. It looks at both between the model's nodes, every `kNodesPerTest` of them, so a check
// overruns its bound by the evaluation of that many nodes at most.
struct CheckLimit {
  static constexpr uint32_t kNodesPerTest = 64;
  std::chrono::nanoseconds threadTime = std::chrono::nanoseconds::max();
  const Deadline* deadline = &NoDeadline;
  bool passed() const;
};

class SolutionChecker final : public Transformer {
public:
  // The solution and the limit (null: none) are not owned; the solution uses the input model's
  // numbering. `order`, when given, is the model's topological order (Model::topologicalOrder),
  // which the check then does not walk again.
  SolutionChecker(PresolveContext& context, const Solution& solution,
                  const CheckLimit* limit = nullptr, const std::vector<AstNode*>* order = nullptr)
      : Transformer(context, "SolutionChecker"), solution_(&solution), limit_(limit),
        order_(order) {}
  void run() override;
  // After a run without report: the objective the values give, level by level as the model
  // states it (absent levels NaN), in the solution's sense; no level for a model without one.
  const ObjectiveValue& checkedObjective() const { return checked_; }
  // The limit ended the run before it could tell.
  bool limitReached() const { return limitReached_; }

private:
  // Phase 1; false after a report.
  bool imposeValues();
  bool imposeAbsent(AstNode* node);
  bool imposeIntValue(AstNode* node, int32_t value);
  // A present interval: start <= end.
  bool imposeInterval(AstNode* node, int32_t start, int32_t end);
  // Phase 2 for one evaluated root; false after a report.
  bool checkRoot(AstNode* node);
  // An Optimize or OptimizeConsecutively root: every level against the solution's.
  bool checkObjective(AstNode* objective);
  // A level that is absent or has one value; reports otherwise.
  bool isDetermined(AstNode* level);
  // `written`: the level as the solution object wrote it, or null.
  bool checkLevel(AstNode* level, double stated, const std::string* written);

  const Solution* solution_;
  const CheckLimit* limit_;
  const std::vector<AstNode*>* order_;
  bool limitReached_ = false;
  bool objectiveSeen_ = false;
  ObjectiveValue checked_;
};

// Verifies solutions of one input model one after another. The check changes the model it runs
// on: it imposes the solution's values on the variables and evaluates every node into the node
// itself (presence, ranges, truth flags, cached cumulative profiles). So it runs on a working
// copy, made at the first check and put back to the input's state before each later one, in
// place (Model::resetNodesFrom): no node is allocated again, and no argument changes, so the
// copy's topological order, found once, serves every check. The input must outlive the verifier
// and stay unchanged; an exception out of a check drops the copy, the next makes one.
class SolutionVerifier {
public:
  explicit SolutionVerifier(const Model& input) : input_(&input) {}

  // Ok (verified), Infeasible or Error, or TimeLimit when `limit` (when given) ended the check
  // before it could tell; the input model is only read. On Ok, `checked` (when given) receives
  // the objective the values give: a level the solution states as a fraction agrees with the
  // value it truncates to, and only the value is any solution's objective.
  PresolveStatus verify(const Solution& solution, const Parameters& parameters,
                        Reporter& reporter, ObjectiveValue* checked = nullptr,
                        const CheckLimit* limit = nullptr);
  // The copy the checks run on: null before the first check.
  const Model* workingCopy() const { return work_.get(); }

private:
  const Model* input_;
  std::unique_ptr<Model> work_;
  std::vector<AstNode*> order_;  // work_'s topological order
  bool used_ = false;  // a check has run on work_ since it was copied or reset
};

// One verification on a copy of its own; the model is only read.
PresolveStatus verifySolution(const Model& model, const Solution& solution,
                              const Parameters& parameters, Reporter& reporter,
                              ObjectiveValue* checked = nullptr);

}  // namespace morvane::model
