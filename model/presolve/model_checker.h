#pragma once
// The first pass of presolve: checks what the reader cannot express by types. Related arrays must
// have matching sizes (linear expressions, lexicographic constraints, alternative costs, sequence
// types), step-function breakpoints must increase and lie within the expression range, transition
// matrices must cover every type, step functions summed over time must not be negative, and search
// decisions on integer values must name a variable.
//
// Nodes are visited in id order and the first violation is reported (message, line break, three
// spaces and the node) and ends the pass, so a model with several faults reports the one with the
// lowest id. A valid model passes unchanged. Counts are compared in 64 bits: the number of types
// of a sequence is its largest type + 1, which does not fit 32 bits for the largest type.
#include "model/presolve/transformer.h"

namespace morvane::model {

class ModelChecker final : public Transformer {
public:
  explicit ModelChecker(PresolveContext& context) : Transformer(context, "ModelChecker") {}
  void run() override;

  // True when the node is valid or of a kind that is not checked; false after a report.
  bool checkNode(AstNode* node);

private:
  bool checkStepFunction(AstNode* node);
  bool checkLinearExpr(AstNode* node);
  bool checkLexArity(AstNode* node, const char* name);
  bool checkAlternativeCost(AstNode* node);
  bool checkSequenceVar(AstNode* sequence);
  bool checkNoOverlap(AstNode* node);
  bool checkStepFunctionSum(AstNode* node);
  bool checkDecisionVariable(AstNode* node);
};

}  // namespace morvane::model
